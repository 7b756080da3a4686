// Fuzzes the sfnt loader and the lazily read tables: bytes loaded as a document-embedded font, then every
// character map, metric and kerning reader run over them, and the font given codes of its own (from the
// input's first bytes) that go to glyphs with outlines.
#include <cstdint>
#include <cstring>

#include "font/font_embedded.h"
#include "font/font_object.h"
#include "font/font_truetype.h"
#include "font_fuzz_context.h"
#include "pal/mem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  WenaxContext *ctx = fontFuzzContext();
  Font_Object *font = fontFuzzFromInput(ctx, data, size, 1);
  if (font == nullptr) return 0;
  char16_t chars[512];
  uint16_t glyphs[512], cells[512], advances[512];
  int16_t bearings[512];
  for (uint32_t start = 0; start < 0x10000; start += 0x1000) {
    for (int i = 0; i < 512; i++) chars[i] = static_cast<char16_t>(start + i * 8);
    memset(glyphs, 0, sizeof glyphs);
    memset(cells, 0, sizeof cells);
    int32_t remaining = 512;
    font->methods.mapCharsToGlyphs(font, chars, 512, 0, glyphs, cells, &remaining);
    font->methods.getWidths(font, glyphs, 512, 0, cells, bearings, advances, nullptr);
    font->methods.applyKerns(font, glyphs, 512, 0, cells, advances);
  }
  char names[256];
  int32_t attributes = 0;
  Font_TrueType_getCharacteristics(font, names, &attributes);
  uint16_t *range = nullptr;
  int32_t count = 0, n = 0;
  if (Font_Embedded_TrueType_getEncArraySymbolRange(font, &range, &count, &n) == 0) Pal_Mem_free(range);
  uint16_t codes[256];
  for (int i = 0; i < 256; i++) codes[i] = static_cast<uint16_t>(i < static_cast<int>(size) ? 0x20 + data[i] % 64 : 0);
  if (Font_Embedded_TrueType_setEncArray(font, codes, 256) == 0) {
    for (int i = 0; i < 512; i++) chars[i] = static_cast<char16_t>(0x20 + i % 64);
    memset(glyphs, 0, sizeof glyphs);
    memset(cells, 0, sizeof cells);
    int32_t remaining = 512;
    font->methods.mapCharsToGlyphs(font, chars, 512, 0, glyphs, cells, &remaining);
    int32_t used = Font_getFontUsedCharsCount(font);
    for (int32_t i = 0; i < used; i++) Font_getFontUsedChar(font, i);
  }
  Font_Embedded_destroy(ctx, font);
  return 0;
}
