// Fuzzes building a font from a whole CFF font: the bytes read as a CFF table and every glyph made a glyph of
// a built font (through the glyph-name map, and as a CID font also through the charset of its ordering),
// whose characters, widths and outline copies are then read.
#include <cstdint>
#include <cstring>

#include "font/font_cff.h"
#include "font/font_cidcmap.h"
#include "font/font_forge.h"
#include "font/font_object.h"
#include "font/font_outline.h"
#include "font_fuzz_context.h"
#include "fs/estream.h"
#include "pal/mem.h"
#include "wasp/path.h"

namespace {
constexpr int32_t kMaxOutlines = 512;

void readForge(Font_Object *forge) {
  char16_t chars[512];
  uint16_t glyphs[512], cells[512], advances[512];
  int16_t bearings[512];
  for (uint32_t start = 0; start < 0x10000; start += 0x2000) {
    for (int i = 0; i < 512; i++) chars[i] = static_cast<char16_t>(start + i);
    memset(glyphs, 0, sizeof glyphs);
    memset(cells, 0, sizeof cells);
    int32_t remaining = 512;
    forge->methods.mapCharsToGlyphs(forge, chars, 512, 0, glyphs, cells, &remaining);
    forge->methods.getWidths(forge, glyphs, 512, 0, cells, bearings, advances, nullptr);
    forge->methods.applyKerns(forge, glyphs, 512, 0, cells, advances);
  }
  int32_t count = Font_Object_getNumberOfGlyphs(forge);
  for (int32_t g = 0; g < count && g < kMaxOutlines; g++) {
    Font_Outline *outline = nullptr;
    if (forge->methods.getOutline(forge, static_cast<uint16_t>(g), &outline) != 0) continue;
    Wasp_Path *path = nullptr;
    if (Font_Outline_toPath(outline, &path) == 0) Wasp_Path_destroy(path);
    Font_Outline_destroy(outline);
  }
  int32_t used = Font_getFontUsedCharsCount(forge);
  for (int32_t i = 0; i < used; i++) Font_getFontUsedChar(forge, i);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  WenaxContext *ctx = fontFuzzContext();
  for (int useCidCharset = 0; useCidCharset < 2; useCidCharset++) {
    EStream *s = EStream_fromMemory(data, size);
    if (s == nullptr) return 0;
    CFF *cff = nullptr;
    PDF2UnicodeMap *names = nullptr;
    if (CFF_create(s, &cff) == 0 && PDF2UnicodeMap_create(&names) == 0) {
      Font_Object *forge = nullptr;
      char16_t *unicode = nullptr;
      if (CFF_interpret(cff, 0, ctx, 0, names, &forge, &unicode, useCidCharset) == 0) {
        readForge(forge);
        Pal_Mem_free(unicode);
        Font_Embedded_destroy(ctx, forge);
        Font_Object_destroy(forge);
      }
    }
    PDF2UnicodeMap_destroy(names);
    CFF_destroy(cff);
    EStream_destroy(s);
  }
  return 0;
}
