// A Graphics2D that records the kit's drawing in absolute coordinates, for tests.
#pragma once

#include "mathkit/tex.h"

#include <string>
#include <vector>

namespace mathkit_test {

// One thing drawn, in the coordinates of the graphics before the kit's first translate.
struct Drawn {
  enum Kind { Char, Text, Fill, Frame, Line } kind;
  std::string family;  // of a character: the base name of the font file, "cmmi10"
  std::wstring text;   // the character or the text
  float x = 0, y = 0;  // a character's or text's origin, a rectangle's corner, a line's start
  float w = 0, h = 0;  // a rectangle's size, a line's end; for a character or text its scale in x and y
};

class RecordingGraphics final : public tex::Graphics2D {
 public:
  std::vector<Drawn> drawn;
  std::vector<std::string> calls;  // every call by name, in order

  void setColor(tex::color c) override;
  tex::color getColor() const override { return colour_; }
  void setStroke(const tex::Stroke &s) override;
  const tex::Stroke &getStroke() const override { return stroke_; }
  void setStrokeWidth(float w) override;
  const tex::Font *getFont() const override { return font_; }
  void setFont(const tex::Font *font) override;
  void translate(float dx, float dy) override;
  void scale(float sx, float sy) override;
  void rotate(float angle) override;
  void rotate(float angle, float px, float py) override;
  void reset() override;
  float sx() const override { return a_; }
  float sy() const override { return d_; }
  void drawChar(wchar_t c, float x, float y) override;
  void drawText(const std::wstring &text, float x, float y) override;
  void drawLine(float x1, float y1, float x2, float y2) override;
  void drawRect(float x, float y, float w, float h) override;
  void fillRect(float x, float y, float w, float h) override;
  void drawRoundRect(float x, float y, float w, float h, float rx, float ry) override;
  void fillRoundRect(float x, float y, float w, float h, float rx, float ry) override;

  // The characters drawn, in order.
  std::wstring chars() const;

 private:
  tex::color colour_ = 0;
  tex::Stroke stroke_;
  const tex::Font *font_ = nullptr;
  float a_ = 1, d_ = 1, e_ = 0, f_ = 0;  // the kit only translates and scales
};

// The family a font of the recording factories was made with ("" for Font::_create).
std::string familyOf(const tex::Font *font);

// How many text layouts the factories have made.
int textLayoutsMade();

}  // namespace mathkit_test
