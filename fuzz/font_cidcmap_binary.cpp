// Fuzzes the binary CMap and charset readers: the bytes read as a binary CMap whose result converts the
// input in both modes, and as a binary charset.
#include <cstdint>

#include "font/font_cidcmap.h"
#include "font_fuzz_context.h"
#include "fs/estream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  WenaxContext *ctx = fontFuzzContext();
  EStream *s = EStream_fromMemory(data, size);
  if (s == nullptr) return 0;
  Font_CMap *cmap = nullptr;
  if (Font_CMap_loadFromBinaryEStream(ctx, nullptr, s, &cmap) == 0) {
    for (int mode = 0; mode < 2; mode++) {
      char16_t *out = nullptr;
      (void)Font_CMap_toCharacterCode(cmap, mode, data, size < 4096 ? size : 4096, &out, ctx);
      Pal_Mem_free(out);
    }
    Font_CMap_destroy(cmap);
  }
  EStream_destroy(s);

  s = EStream_fromMemory(data, size);
  if (s == nullptr) return 0;
  Font_Charset_destroy(Font_Charset_loadFromBinaryEStream(s));
  EStream_destroy(s);
  return 0;
}
