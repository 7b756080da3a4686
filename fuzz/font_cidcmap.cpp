// Fuzzes the PostScript token reader and the CMap and charset text readers: the bytes read as tokens, as a
// CMap text whose result converts the input in both modes, and as a ToUnicode-style charset text.
#include <cstdint>

#include "font/font_cidcmap.h"
#include "font_fuzz_context.h"
#include "fs/estream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  WenaxContext *ctx = fontFuzzContext();
  EStream *s = EStream_fromMemory(data, size);
  if (s == nullptr) return 0;
  PSType1_ObjectStream *tokens = nullptr;
  if (PSType1_ObjectStream_createFromEStream(s, &tokens) == 0) {
    while (PSType1_Object *t = PSType1_ObjectStream_next(tokens)) PSType1_Object_destroy(t);
    (void)PSType1_ObjectStream_lastError(tokens);
    PSType1_ObjectStream_destroy(tokens);
  }
  EStream_destroy(s);

  s = EStream_fromMemory(data, size);
  if (s == nullptr) return 0;
  Font_CMap *cmap = nullptr;
  if (Font_CMap_loadFromEStream(ctx, nullptr, s, &cmap) == 0) {
    for (int mode = 0; mode < 2; mode++) {
      char16_t *out = nullptr;
      (void)Font_CMap_toCharacterCode(cmap, mode, data, size, &out, ctx);
      Pal_Mem_free(out);
    }
    Font_CMap_destroy(cmap);
  }
  EStream_destroy(s);

  s = EStream_fromMemory(data, size);
  if (s == nullptr) return 0;
  Font_Charset *charset = nullptr;
  if (Font_Charset_loadFromEStream(s, &charset) == 0) Font_Charset_destroy(charset);
  EStream_destroy(s);
  return 0;
}
