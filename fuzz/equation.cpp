// Fuzz target of the equation road: the bytes as a UTF-8 equation script, converted to LaTeX and typeset by
// the math-typesetting kit, which draws through a graphics that only checks what it is given.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "equation/HanEqToLatex.h"
#include "mathkit/tex.h"
#include "text/utf8.h"

namespace {

class CheckingGraphics final : public tex::Graphics2D {
 public:
  void setColor(tex::color c) override { colour_ = c; }
  tex::color getColor() const override { return colour_; }
  void setStroke(const tex::Stroke &s) override { stroke_ = s; }
  const tex::Stroke &getStroke() const override { return stroke_; }
  void setStrokeWidth(float w) override { stroke_.lineWidth = w; }
  const tex::Font *getFont() const override { return font_; }
  void setFont(const tex::Font *font) override { font_ = font; }
  void translate(float dx, float dy) override { check(dx), check(dy); }
  void scale(float sx, float sy) override { check(sx), check(sy); }
  void rotate(float) override {}
  void rotate(float, float, float) override {}
  void reset() override {}
  float sx() const override { return 1; }
  float sy() const override { return 1; }
  void drawChar(wchar_t, float, float) override {}
  void drawText(const std::wstring &, float, float) override {}
  void drawLine(float a, float b, float c, float d) override { check(a), check(b), check(c), check(d); }
  void drawRect(float x, float y, float w, float h) override { check(x), check(y), check(w), check(h); }
  void fillRect(float x, float y, float w, float h) override { drawRect(x, y, w, h); }
  void drawRoundRect(float x, float y, float w, float h, float, float) override { drawRect(x, y, w, h); }
  void fillRoundRect(float x, float y, float w, float h, float, float) override { drawRect(x, y, w, h); }

 private:
  // The kit never hands out a coordinate that is not a number.
  static void check(float v) {
    if (std::isnan(v)) std::abort();
  }
  tex::color colour_ = 0;
  tex::Stroke stroke_;
  const tex::Font *font_ = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string bytes(reinterpret_cast<const char *>(data), size);
  std::wstring script;
  for (const char *p = bytes.c_str(); *p != '\0';) {
    uint32_t cp = 0;
    p = Ustring_getUtf32FromUtf8(p, &cp);
    script += static_cast<wchar_t>(cp);
  }
  std::wstring latex = equation::convertHanEQtoLaTeX(script);
  for (const std::wstring &text : {latex, script}) {
    try {
      auto render = tex::LaTeX::parse(text, 720, 10.0f, 10.0f / 3, 0xFF424242);
      CheckingGraphics g;
      render->draw(g, 0, 0);
    } catch (const tex::ParseError &) {
    }
  }
  return 0;
}
