// qzshape FONT TEXT: prints the glyph ids measuring gives for the UTF-8 text in the font file, in logical
// order (after the script shaper's reordering), separated by spaces; deleted glyphs are left out.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "font/font_object.h"
#include "font/font_shaper.h"
#include "font/font_state.h"
#include "font/font_truetype.h"
#include "fs/fss.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "text/uconv.h"

namespace {

// Expects well-formed UTF-8 and does not check it. Code points from U+10000 become two units, so
// the result can be longer than the number of characters.
std::u16string utf16(const char *utf8) {
  std::u16string out;
  for (size_t i = 0, n = strlen(utf8); i < n;) {
    auto b = static_cast<uint8_t>(utf8[i]);
    int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for two, three or four
    // bytes. D7 90 gives 0x17, then 0x17 << 6 | 0x10 = 0x5D0.
    uint32_t cp = len == 1 ? b : b & (0x3F >> (len - 1));
    // The test against n keeps a sequence cut off at the end of the text from being read past it.
    for (int k = 1; k < len && i + k < n; k++) cp = cp << 6 | (static_cast<uint8_t>(utf8[i + k]) & 0x3F);
    if (cp >= 0x10000) {
      // Splits the code point into a surrogate pair: U+1F600 leaves 0xF600, which gives D83D and
      // DE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += len;
  }
  return out;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: qzshape FONT TEXT\n");
    return 2;
  }
  std::ifstream f(argv[1], std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (bytes.empty()) {
    fprintf(stderr, "qzshape: cannot read %s\n", argv[1]);
    return 1;
  }
  WenaxContext *ctx = Wenax_newContext();
  // The pieces start in this order, and the first failure skips the rest. The end of main
  // finalises them in reverse.
  if (ctx == nullptr || Pal_Thread_initialise(ctx) != 0 || Fs_initialise(ctx, Fs_Systems_registerLegacy) != 0 ||
      Uconv_initialise(ctx) != 0 || Font_initialise_pre(ctx) != 0) {
    fprintf(stderr, "qzshape: the font engine did not start\n");
    return 1;
  }
  // The font is read from a copy in the engine's own memory. After the hand-over main does not
  // free the copy, it only destroys the font.
  auto *copy = static_cast<uint8_t *>(Pal_Mem_malloc(bytes.size()));
  if (copy == nullptr) return 1;
  memcpy(copy, bytes.data(), bytes.size());
  Font_Object *font = nullptr;
  long err = Font_Embedded_TrueType_interpret(copy, bytes.size(), ctx, 0, &font, 0, Font_Prefer_Unicode);
  if (err != 0) {
    fprintf(stderr, "qzshape: %s is not a font the engine reads (%ld)\n", argv[1], err);
    return 1;
  }
  std::u16string text = utf16(argv[2]);
  auto n = static_cast<int32_t>(text.size());
  // The script shapers measuring asks first (start-up's second stage registers them).
  Shaper_Registry *shapers = ctx->font->shaperRegistry;
  (void)Shaper_Hebr_register(shapers);
  (void)Shaper_Deva_register(shapers);
  std::u16string chars = text;
  std::vector<uint16_t> glyphs(n), cells(n);
  // Without a shaper for the text, the block is skipped and the characters go to the mapping
  // unchanged, one glyph slot for each UTF-16 unit.
  if (const Shaper_Block *shaper = Shaper_getBlock(shapers, text.data(), n)) {
    // reorder answers the length it needs. If that exceeds the capacity, the buffers are cleared,
    // enlarged and filled again: with n = 4 and an answer of 6, the second round has room for 6
    // and n becomes 6. Until then n has to stay the source length, as it is passed in with the
    // text.
    for (int32_t capacity = n;;) {
      chars.assign(static_cast<size_t>(capacity), u'\0');
      glyphs.assign(static_cast<size_t>(capacity), 0);
      cells.assign(static_cast<size_t>(capacity), 0);
      int32_t glyphCount = n;
      int32_t answer = shaper->reorder(shaper, text.data(), chars.data(), glyphs.data(), n, &glyphCount, cells.data(),
                                       capacity);
      if (answer <= capacity) {
        n = answer;
        break;
      }
      capacity = answer;
    }
    // The capacity may be larger than the accepted length, and the print loop walks the whole
    // vector, so the unused tail is cut off.
    glyphs.resize(static_cast<size_t>(n));
  }
  int32_t remaining = n;
  err = font->methods.mapCharsToGlyphs(font, chars.data(), n, 0, glyphs.data(), cells.data(), &remaining);
  // Substitution is optional for a font and works on the glyphs just mapped, so it runs only when
  // the mapping succeeded.
  if (err == 0 && font->methods.glyphSubst != nullptr)
    err = font->methods.glyphSubst(font, 0, chars.data(), glyphs.data(), cells.data(), n);
  if (err != 0) {
    fprintf(stderr, "qzshape: shaping failed (%ld)\n", err);
    return 1;
  }
  const char *separator = "";
  for (uint16_t g : glyphs) {
    // 0xFFFF marks a deleted glyph. The separator changes only after a glyph is printed, so
    // 0xFFFF, 5, 7 prints "5 7" without a leading space.
    if (g == 0xFFFF) continue;
    printf("%s%u", separator, g);
    separator = " ";
  }
  printf("\n");
  // The font goes while the font engine is still up, and the context is freed last because the
  // finalisers need it.
  Font_Embedded_destroy(ctx, font);
  Font_finalise(ctx);
  Uconv_finalise(ctx);
  Fs_finalise(ctx, Fs_Systems_registerLegacy);
  Pal_Thread_finalise(ctx);
  Pal_Mem_free(ctx);
  return 0;
}
