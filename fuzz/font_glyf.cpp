// Fuzzes the glyph outline reader: bytes loaded as a document-embedded font, then the loca table and the
// outline of every glyph (simple and composite) decoded and turned into a path, and the outlines of the
// first glyphs exported as a subset with its ToUnicode map.
#include <cstdint>
#include <cstring>

#include "font/font_object.h"
#include "font/font_outline.h"
#include "font/font_truetype.h"
#include "font_fuzz_context.h"
#include "pal/mem.h"
#include "wasp/path.h"

namespace {
// Enough glyphs to reach every block form of the loca table without letting one input run long.
constexpr uint32_t kMaxGlyphs = 2048;
constexpr uint32_t kExported = 64;

long countBytes(void *user, const void *, size_t length) {
  *static_cast<size_t *>(user) += length;
  return 0;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  WenaxContext *ctx = fontFuzzContext();
  Font_Object *font = fontFuzzFromInput(ctx, data, size, 0);
  if (font == nullptr) return 0;
  uint32_t glyphs = static_cast<uint32_t>(Font_Object_getNumberOfGlyphs(font));
  if (glyphs > kMaxGlyphs) glyphs = kMaxGlyphs;
  for (uint32_t g = 0; g < glyphs && font->methods.getOutline != nullptr; g++) {
    Font_Outline *outline = nullptr;
    if (font->methods.getOutline(font, static_cast<uint16_t>(g), &outline) != 0) continue;
    Wasp_Path *path = nullptr;
    if (Font_Outline_toPath(outline, &path) == 0) Wasp_Path_destroy(path);
    Font_Outline_destroy(outline);
  }
  Font_Export_Options *options = Font_Export_Options_create();
  if (options != nullptr) {
    Font_Export_Options_setFormat(options, Font_Export_TrueType);
    uint16_t first[kExported];
    for (uint32_t g = 0; g < kExported; g++) first[g] = static_cast<uint16_t>(g);
    Font_Export_Options_setRequiredGlyphs(options, first, kExported);
    size_t bytes = 0;
    Font_Object_export(font, options, countBytes, &bytes);
    Font_Object_exportCMap(font, countBytes, &bytes, nullptr, nullptr);
    Font_Export_Options_destroy(options);
  }
  Font_TrueType_minimise(font);
  Font_Embedded_destroy(ctx, font);
  return 0;
}
