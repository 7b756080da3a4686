// Fuzzes the metric-only alias reader: bytes read as an ".ef2" file through a font stream over memory.
#include <cstdint>

#include "font/font_object.h"
#include "font/font_stream.h"
#include "font_fuzz_context.h"
#include "fs/file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  WenaxContext *ctx = fontFuzzContext();
  File *file = nullptr;
  uint32_t flags = 0;
  if (File_openMemFss(data, size, 0, File_Flag_Read, &file, &flags, ctx) != 0) return 0;
  Font_Object *font = nullptr;
  if (Font_Object_create(ctx, Font_Kind_MetricAlias, 0, nullptr, &font) != 0) {
    File_close(file);
    return 0;
  }
  if (Font_Stream_create(ctx, nullptr, file, size, Font_Stream_AsStored, &font->stream) != 0) {
    File_close(file);
  } else {
    Font_AlterFont_loadFont(font);
  }
  Font_Object_destroy(font);
  return 0;
}
