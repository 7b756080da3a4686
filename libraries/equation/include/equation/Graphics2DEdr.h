// The math-typesetting kit's graphics, font and text-layout interfaces implemented over the drawing API.
#pragma once

#include "equation/EdrAPI.h"
#include "mathkit/tex.h"

#include <memory>
#include <string>

struct WenaxContext;

namespace tex {

// Six doubles mapping (x, y) to (a·x + c·y + e, b·x + d·y + f).
struct AffineTransform {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
};

// T × U.
AffineTransform operator*(const AffineTransform &t, const AffineTransform &u);

// A font of the kit: its size and family name (at most 511 UTF-16 units).
class Font_Edr final : public Font {
 public:
  static constexpr std::size_t kMaxFamily = 511;

  Font_Edr(std::u16string family, float size);
  float getSize() const override { return size_; }
  std::shared_ptr<Font> deriveFont(int style) const override;
  bool operator==(const Font &other) const override;
  bool operator!=(const Font &other) const override;
  ~Font_Edr() override = default;

  const std::u16string &getFamilyName() const { return family_; }

 private:
  std::u16string family_;
  float size_;
};

// Text the kit sets outside its TeX fonts: kept with its font, measured with the document's fonts and drawn
// as a text primitive in its font's family at the current transform.
class TextLayout_Edr final : public TextLayout {
 public:
  TextLayout_Edr(std::wstring text, std::shared_ptr<Font> font);
  // The text's box at its font's size, in the kit's units (y is minus the ascent), measured with the fonts of
  // the engine that the current TextMeasureScope names; without one, or when the text cannot be measured,
  // the box is left as it was.
  void getBounds(Rect &bounds) override;
  void draw(Graphics2D &g, float x, float y) override;
  ~TextLayout_Edr() override = default;

  const std::wstring &text() const { return text_; }

 private:
  std::wstring text_;
  std::shared_ptr<Font> font_;
};

// While one lives, the text layouts the kit measures on this thread use the fonts of the given engine context
// (the document's): the kit's factories take no context of their own.
class TextMeasureScope {
 public:
  explicit TextMeasureScope(WenaxContext *context);
  ~TextMeasureScope();
  TextMeasureScope(const TextMeasureScope &) = delete;
  TextMeasureScope &operator=(const TextMeasureScope &) = delete;

 private:
  WenaxContext *previous_;
};

// The kit's graphics over one equation group. Colours and strokes are remembered, not drawn: every path is
// stroked black at the equation's fixed width and text takes the group's text colour.
class Graphics2D_Edr final : public Graphics2D {
 public:
  explicit Graphics2D_Edr(EdrAPI *api);

  void setColor(color c) override;
  color getColor() const override;
  void setStroke(const Stroke &s) override;
  const Stroke &getStroke() const override;
  void setStrokeWidth(float w) override;
  const Font *getFont() const override;
  void setFont(const Font *font) override;
  void translate(float dx, float dy) override;
  void scale(float sx, float sy) override;
  void rotate(float angle) override;
  void rotate(float angle, float px, float py) override;
  void reset() override;
  float sx() const override;
  float sy() const override;
  void drawChar(wchar_t c, float x, float y) override;
  void drawText(const std::wstring &text, float x, float y) override;
  void drawLine(float x1, float y1, float x2, float y2) override;
  void drawRect(float x, float y, float w, float h) override;
  void fillRect(float x, float y, float w, float h) override;
  void drawRoundRect(float x, float y, float w, float h, float rx, float ry) override;
  void fillRoundRect(float x, float y, float w, float h, float rx, float ry) override;

  const AffineTransform &transform() const { return transform_; }

 private:
  // Appends the current transform as the model's: all six values in 16.16, so that the translation is in
  // the model's lengths as the paths' points are, with its vertical part negated.
  void setCurrentTransform();

  color colour_ = 0;
  const Font *font_ = nullptr;
  Stroke stroke_;
  float sx_ = 1, sy_ = 1;
  EdrAPI *api_;
  AffineTransform transform_;
};

}  // namespace tex
