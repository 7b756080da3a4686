// A Graphics2D that draws nothing and counts what it is given, for measuring and checking the kit.
#pragma once

#include <cmath>
#include <initializer_list>
#include <string>

#include "mathkit/tex.h"

namespace tex {

// Keeps two totals while the kit draws: shapes go through shape, which counts one and checks its
// numbers, and translate and scale go through check alone. Colour, stroke and font are stored only
// to be handed back by their getters. Nothing resets the totals, so use a new object for each
// measurement.
class CountingGraphics final : public Graphics2D {
 public:
  int drawn = 0;      // characters, texts, lines and rectangles
  int nonFinite = 0;  // coordinates that were not finite numbers

  void setColor(color c) override { colour_ = c; }
  color getColor() const override { return colour_; }
  void setStroke(const Stroke &s) override { stroke_ = s; }
  const Stroke &getStroke() const override { return stroke_; }
  void setStrokeWidth(float w) override { stroke_.lineWidth = w; }
  const Font *getFont() const override { return font_; }
  void setFont(const Font *font) override { font_ = font; }
  void translate(float dx, float dy) override { check({dx, dy}); }
  void scale(float sx, float sy) override { check({sx, sy}); }
  void rotate(float) override {}
  void rotate(float, float, float) override {}
  void reset() override {}
  // Stays 1 whatever was passed to scale, which checks its factors but does not store them.
  float sx() const override { return 1; }
  float sy() const override { return 1; }
  // The position is not checked: the kit draws glyphs at (0, 0) after a translate, where a bad
  // coordinate is caught.
  void drawChar(wchar_t, float, float) override { ++drawn; }
  void drawText(const std::wstring &, float, float) override { ++drawn; }
  void drawLine(float x1, float y1, float x2, float y2) override { shape({x1, y1, x2, y2}); }
  void drawRect(float x, float y, float w, float h) override { shape({x, y, w, h}); }
  void fillRect(float x, float y, float w, float h) override { shape({x, y, w, h}); }
  void drawRoundRect(float x, float y, float w, float h, float, float) override { shape({x, y, w, h}); }
  void fillRoundRect(float x, float y, float w, float h, float, float) override { shape({x, y, w, h}); }

 private:
  // Counts values, not calls: a rectangle with a NaN x and an infinite w adds 2 to nonFinite and 1
  // to drawn.
  void check(std::initializer_list<float> values) {
    for (float v : values)
      if (!std::isfinite(v)) ++nonFinite;
  }
  void shape(std::initializer_list<float> values) {
    ++drawn;
    check(values);
  }

  color colour_ = 0;
  Stroke stroke_;
  const Font *font_ = nullptr;
};

}  // namespace tex
