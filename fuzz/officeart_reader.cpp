// The Office Art reader over a buffer, as the spreadsheet importer drives it: the input's drawing group with
// its blip store, every blip loaded and decoded, then the drawings that follow it read one after another.
// An input that is no drawing group is read as drawings with a reader over an empty one.
#include <cstddef>
#include <cstdint>

#include "image_engine.h"
#include "vml/escher.h"
#include "vml/limits.h"

namespace {

// A drawing group container of no children.
constexpr uint8_t kEmptyGroup[] = {0x0F, 0x00, 0x00, 0xF0, 0x00, 0x00, 0x00, 0x00};

void readDrawings(Escher *reader, const uint8_t *data, size_t size, uint32_t from) {
  Escher_stream_from_memory(&reader->stream, data, uint32_t(size));
  if (Escher_stream_seek(&reader->stream, from, 0) != 0) return;
  while (Escher_stream_tell(&reader->stream) < size) {
    uint32_t at = Escher_stream_tell(&reader->stream);
    Escher_Drawing *drawing = nullptr;
    long err = Escher_readDrawing(reader, &drawing);
    if (err != 0 && drawing != nullptr) __builtin_trap();
    if (drawing != nullptr) {
      for (int32_t i = 0; i < drawing->shapeCount; ++i)
        if (drawing->shapes[i].depth < -1 || drawing->shapes[i].depth > Escher_MaxGroupDepth) __builtin_trap();
      Escher_OnDemandPage_Drawing_destroy(reader, drawing);
    }
    if (err != 0 || Escher_stream_tell(&reader->stream) <= at) return;
  }
  if (reader->stream.nesting != 0) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  WenaxContext *ctx = qz_fuzz::engineWithImages();
  if (ctx == nullptr || size > UINT32_MAX) return 0;
  Escher *reader = nullptr;
  if (Escher_createFromMemory(ctx, nullptr, data, size, &reader, nullptr, nullptr, nullptr) == 0) {
    for (int32_t i = 0; i < reader->blipCount; ++i) {
      Escher_BStoreEntry *entry = &reader->blips[i];
      Escher_readImageData(reader, entry, entry->kind != Escher_BlipKind_Other);
    }
    uint32_t end = Escher_stream_tell(&reader->stream);
    Escher_BStore_destroyBlip(reader, 0);
    readDrawings(reader, data, size, end);
    Escher_destroy(reader);
    return 0;
  }
  if (reader != nullptr) __builtin_trap();
  if (Escher_createFromMemory(ctx, nullptr, kEmptyGroup, sizeof kEmptyGroup, &reader, nullptr, nullptr, nullptr) != 0)
    return 0;
  readDrawings(reader, data, size, 0);
  Escher_destroy(reader);
  return 0;
}
