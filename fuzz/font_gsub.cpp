// Fuzzes the OpenType layout readers, glyph substitution and positioning: the input loaded as a
// document-embedded font, then a fixed Latin and Arabic text mapped, substituted and positioned with it, as
// measuring does, in both directions.
#include <cstdint>
#include <cstring>

#include "font/font_object.h"
#include "font/font_truetype.h"
#include "font_fuzz_context.h"
#include "pal/mem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  WenaxContext *ctx = fontFuzzContext();
  Font_Object *font = fontFuzzFromInput(ctx, data, size, 1);
  if (font == nullptr) return 0;
  static const char16_t kText[] = u"office affix fi ffi axb ace ad ! \u0628\u0628\u0628 \u0644\u064E\u0627 "
                                  u"\u0628\u064E\u0628 \u0628\u200D\u0628 \u0627\u0644\u0644\u0647 \u0628\u064E\u064E\u200D";
  constexpr int32_t n = static_cast<int32_t>(sizeof kText / sizeof kText[0]) - 1;
  char16_t chars[n];
  uint16_t glyphs[n], cells[n], advances[n];
  int16_t x[n], y[n];
  // Twice: the second run finds the tables read by the first.
  for (int run = 0; run < 2; run++) {
    memcpy(chars, kText, sizeof chars);
    memset(glyphs, 0, sizeof glyphs);
    memset(cells, 0, sizeof cells);
    int32_t remaining = n;
    font->methods.mapCharsToGlyphs(font, chars, n, 0, glyphs, cells, &remaining);
    if (font->methods.glyphSubst != nullptr) font->methods.glyphSubst(font, 0, chars, glyphs, cells, n);
    for (int32_t i = 0; i < n; i++) advances[i] = 8192;
    memset(x, 0, sizeof x);
    memset(y, 0, sizeof y);
    if (font->methods.glyphPosition != nullptr)
      font->methods.glyphPosition(font, 0, run, chars, glyphs, cells, advances, x, y, n);
  }
  Font_Embedded_destroy(ctx, font);
  return 0;
}
