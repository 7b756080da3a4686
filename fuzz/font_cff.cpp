// Fuzzes the CFF readers and the Type 2 interpreter: the bytes read as a CFF table (every glyph outlined,
// the names, custom strings and encoding read), then wrapped as the "CFF " table of an ".otf" loaded as a
// document-embedded font whose glyphs are outlined through the OpenType layer and exported as a subset.
#include <cstdint>
#include <cstring>
#include <string>

#include "font/font_cff.h"
#include "font/font_object.h"
#include "font/font_outline.h"
#include "font/font_truetype.h"
#include "font_fuzz_context.h"
#include "fs/estream.h"
#include "pal/mem.h"
#include "wasp/path.h"

namespace {
// Enough glyphs for every FDSelect range form without letting one input run long.
constexpr uint32_t kMaxGlyphs = 512;
// This one number is the glyph count written to maxp, the bound of the outline loop and the length
// of the export list. It does not depend on how many glyphs the CFF bytes hold, and it must stay
// above 26, the highest glyph the cmap gives.
constexpr uint16_t kWrappedGlyphs = 64;

// Sink for the export: it adds up the lengths and drops the bytes. The user pointer must be a
// size_t.
long countBytes(void *user, const void *, size_t length) {
  *static_cast<size_t *>(user) += length;
  return 0;
}

// Appends numbers high byte first, as sfnt tables store them: u16(static_cast<uint16_t>(-200))
// adds FF 38.
struct Out {
  std::string b;
  void u8(uint32_t v) { b.push_back(static_cast<char>(v & 0xFF)); }
  void u16(uint32_t v) {
    u8(v >> 8);
    u8(v);
  }
  void u32(uint32_t v) {
    u16(v >> 16);
    u16(v & 0xFFFF);
  }
};

// An OpenType font around the CFF bytes: head, hhea, maxp, one horizontal metric and a cmap of A to Z.
std::string wrap(const uint8_t *data, size_t size) {
  Out head, hhea, maxp, hmtx, cmap;
  head.u32(0x00010000);
  head.u32(0x00010000);
  head.u32(0);
  head.u32(0x5F0F3CF5);
  head.u16(0);
  head.u16(1000);
  for (int i = 0; i < 16; i++) head.u8(0);
  head.u16(0);
  head.u16(static_cast<uint16_t>(-200));
  head.u16(1000);
  head.u16(900);
  head.u16(0);
  head.u16(8);
  head.u16(2);
  head.u16(0);
  head.u16(0);
  hhea.u32(0x00010000);
  hhea.u16(800);
  hhea.u16(static_cast<uint16_t>(-200));
  for (int i = 0; i < 13; i++) hhea.u16(0);
  hhea.u16(1);
  maxp.u32(0x00010000);
  maxp.u16(kWrappedGlyphs);
  for (int i = 0; i < 13; i++) maxp.u16(0);
  hmtx.u16(500);
  hmtx.u16(0);
  cmap.u16(0);
  cmap.u16(1);
  cmap.u16(3);
  cmap.u16(1);
  // The subtable starts at 12, after the 4-byte header and one 8-byte record; its own length of 32
  // covers the sixteen 16-bit values from the format on.
  cmap.u32(12);
  cmap.u16(4);
  cmap.u16(32);
  cmap.u16(0);
  cmap.u16(4);
  cmap.u16(4);
  cmap.u16(1);
  cmap.u16(0);
  cmap.u16(0x5A);
  cmap.u16(0xFFFF);
  cmap.u16(0);
  cmap.u16(0x41);
  cmap.u16(0xFFFF);
  // The delta is added to the character code modulo 65536, so A (0x41) gives glyph 1 and Z (0x5A)
  // glyph 26.
  cmap.u16(static_cast<uint16_t>(1 - 0x41));
  cmap.u16(1);
  cmap.u16(0);
  cmap.u16(0);
  struct Table {
    const char *tag;
    std::string bytes;
  } tables[] = {{"CFF ", std::string(reinterpret_cast<const char *>(data), size)},
                {"cmap", cmap.b},
                {"head", head.b},
                {"hhea", hhea.b},
                {"hmtx", hmtx.b},
                {"maxp", maxp.b}};
  constexpr uint32_t n = sizeof tables / sizeof tables[0];
  Out font;
  font.u32(0x4F54544F);
  font.u16(n);
  // The search fields follow from six tables: the largest power of two is 4, so 4 * 16 = 64, its
  // log is 2, and 96 - 64 = 32 remains. Another table count needs new values here.
  font.u16(64);
  font.u16(2);
  font.u16(n * 16 - 64);
  uint32_t at = 12 + 16 * n;
  // Offsets are fixed before any table is written, so this loop and the next must keep the same
  // order and rounding. The first table lies at 12 + 16 * 6 = 108; if it has 5 bytes, the second
  // lies at 116.
  for (const Table &t : tables) {
    font.b.append(t.tag, 4);
    font.u32(0);
    font.u32(at);
    font.u32(static_cast<uint32_t>(t.bytes.size()));
    at += (static_cast<uint32_t>(t.bytes.size()) + 3) & ~3u;
  }
  for (const Table &t : tables) {
    font.b += t.bytes;
    // The outer remainder keeps an aligned table from gaining four bytes: 5 bytes get 3 zeros, 8
    // get none.
    font.b.append((4 - t.bytes.size() % 4) % 4, '\0');
  }
  return font.b;
}

void readDirectly(const uint8_t *data, size_t size) {
  EStream *s = EStream_fromMemory(data, size);
  if (s == nullptr) return;
  CFF *cff = nullptr;
  if (CFF_create(s, &cff) == 0) {
    const char *const *names = nullptr;
    int32_t count = 0;
    CFF_fontList(cff, &names, &count);
    // A CFF has 391 standard strings, 0 to 390, so these are the first five ids looked up in the
    // font's own strings.
    for (uint32_t sid = 391; sid < 396; sid++) {
      char *text = nullptr;
      if (sid2string(cff, sid, &text) == 0) Pal_Mem_free(text);
    }
    if (CFF_loadTable(cff) == 0) {
      char16_t unicode[256];
      CFF_Encoding *encoding = CFF_TopDict_getEncoding(cff->top);
      if (encoding != nullptr) CFF_Encoding_fillArray(encoding, &cff->strings, nullptr, unicode);
      int32_t glyphs = CFF_Index_count(cff->charStrings);
      for (int32_t g = 0; g < glyphs && g < static_cast<int32_t>(kMaxGlyphs); g++) {
        Font_Outline *outline = nullptr;
        int32_t x = 0, advance = 0;
        if (CFF_getOutlineMetrics(cff, static_cast<uint16_t>(g), &outline, &x, &advance) != 0) continue;
        Wasp_Path *path = nullptr;
        if (Font_Outline_toPath(outline, &path) == 0) Wasp_Path_destroy(path);
        Font_Outline_destroy(outline);
      }
    }
    CFF_destroy(cff);
  }
  // The stream goes last, after the CFF created on it.
  EStream_destroy(s);
}
}  // namespace

// The bare table is read first, so those readers run even when the wrapped font is refused.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  readDirectly(data, size);
  WenaxContext *ctx = fontFuzzContext();
  std::string otf = wrap(data, size);
  Font_Object *font = fontFuzzFromInput(ctx, reinterpret_cast<const uint8_t *>(otf.data()), otf.size(), 0);
  if (font == nullptr) return 0;
  for (uint16_t g = 0; g < kWrappedGlyphs && font->methods.getOutline != nullptr; g++) {
    Font_Outline *outline = nullptr;
    if (font->methods.getOutline(font, g, &outline) == 0) Font_Outline_destroy(outline);
  }
  // Minimising comes before the export, so the export works on an already minimised font.
  Font_TrueType_minimise(font);
  Font_Export_Options *options = Font_Export_Options_create();
  if (options != nullptr) {
    Font_Export_Options_setFormat(options, Font_Export_TrueType);
    uint16_t first[kWrappedGlyphs];
    for (uint16_t g = 0; g < kWrappedGlyphs; g++) first[g] = g;
    Font_Export_Options_setRequiredGlyphs(options, first, kWrappedGlyphs);
    size_t bytes = 0;
    Font_Object_export(font, options, countBytes, &bytes);
    Font_Export_Options_destroy(options);
  }
  Font_Embedded_destroy(ctx, font);
  return 0;
}
