// Saved drawing-group records: the bytes seed a document's drawing registry and are written back, before and
// after the registry hands out ids of a new drawing. An accepted record must come back byte for byte.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "drawing/drawinginfo.h"
#include "edr/edr.h"
#include "edr/primitives.h"
#include "fuzz_support.h"
#include "pal/mem.h"
#include "text/ustrdict.h"

namespace {

// Writes the registry back into a copy of the bytes; the copy is freed.
long writeBack(Edr *doc, const uint8_t *data, size_t size, bool mustMatch) {
  auto *buffer = static_cast<uint8_t *>(Pal_Mem_malloc(size));
  if (buffer == nullptr) return 1;
  std::memcpy(buffer, data, size);
  size_t length = size;
  long err = Edr_Drawing_updateDrawingGroup(doc, &buffer, &length);
  if (mustMatch && (err != 0 || length != size || std::memcmp(buffer, data, size) != 0)) std::abort();
  Pal_Mem_free(buffer);
  return err;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  WenaxContext *ctx = QzExercise_engine();
  if (ctx == nullptr) return 0;
  Edr *doc = nullptr;
  Edr_Object *root = nullptr;
  if (Edr_create(ctx, &doc, &root) != 0) return 0;
  if (Edr_setStringDictionary(doc, Ustrdict_create(nullptr)) == 0 &&
      Edr_DrawingInfo_create(doc, size > 0 ? data : nullptr, size) == 0) {
    writeBack(doc, data, size, true);
    uint32_t type = 0;
    Edr_Object *drawing = nullptr, *shape = nullptr;
    if (Edr_Dict_addCharString(doc, "Drawing", &type) == 0 &&
        Edr_Primitive_group(doc, root, Edr_InsertPosition_LastChild, type, &drawing) == 0) {
      if (Edr_Drawing_registerDrawing(doc, drawing, 0, 0, 0) == 0) {
        for (int i = 0; i < 3 && Edr_Primitive_group(doc, drawing, Edr_InsertPosition_LastChild, 0, &shape) == 0; ++i) {
          Edr_Drawing_assignShapeId(doc, nullptr, shape);
          Edr_Obj_releaseHandle(doc, shape);
        }
        Edr_Drawing_duplicateDrawingInfo(doc, drawing, root);
      }
      Edr_Obj_releaseHandle(doc, drawing);
    }
    writeBack(doc, data, size, false);
  }
  Edr_Obj_releaseHandle(doc, root);
  Edr_destroy(doc);
  return 0;
}
