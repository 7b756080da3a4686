// The private data that the PPT import leaves on slide and shape groups for the save and for editing.
#include <cstdio>
#include <cstring>

#include "edr/privdata.h"
#include "pal/mem.h"
#include "presentation/ppt.h"

namespace {

// The dump text has 33 fixed characters. Two ids of up to 11 characters and a one-digit flag bring
// it to 56, or 57 with the terminator, so it fits in 64. A longer value is cut short by snprintf.
constexpr size_t kDumpSize = 64;
constexpr size_t kShapeDumpSize = 96;

// Duplicates a record byte for byte, then lets mark adjust the copy, so T must stay plain data
// that memcpy may copy. Callers name T explicitly because a lambda converts to the function
// pointer only when T is not being deduced. On failure *copy is left untouched.
template <typename T>
long copyRecord(void *data, void **copy, void (*mark)(T *)) {
  if (data == nullptr || copy == nullptr) return 8;
  auto *c = static_cast<T *>(Pal_Mem_malloc(sizeof(T)));
  if (c == nullptr) return 1;
  std::memcpy(c, data, sizeof(T));
  mark(c);
  *copy = c;
  return 0;
}

// On success the group holds the record, with destroy to free it, and *data is a borrowed pointer
// for the caller to fill in. On failure the record is freed here and *data stays null.
template <typename T>
long attach(Edr *document, Edr_Object *group, T **data, const T &initial, Edr_PrivCopyFn copy, Edr_PrivDumpFn dump,
            Edr_PrivDestroyFn destroy) {
  *data = nullptr;
  auto *record = static_cast<T *>(Pal_Mem_malloc(sizeof(T)));
  if (record == nullptr) return 1;
  *record = initial;
  long err = Edr_Obj_setPrivData(document, group, record, copy, dump, destroy);
  if (err != 0) {
    Pal_Mem_free(record);
    return err;
  }
  *data = record;
  return 0;
}

}  // namespace

// A copy keeps its slideId and persistId, so the save can still find the source slide list record.
// isNew makes the save give it a persist id of its own. The address of this function also
// identifies the record: collectSections compares it before casting.
long slidePrivateDataCopier(void *data, void **copy) {
  return copyRecord<PPT_SlidePrivData>(data, copy, [](PPT_SlidePrivData *c) {
    c->isNew = 1;
    c->outputPersistId = -1;
    c->lastShapeId = -1;
  });
}

char *slidePrivateDataDumper(void *data, Edr_Object *) {
  auto *d = static_cast<PPT_SlidePrivData *>(data);
  if (d == nullptr) return nullptr;
  auto *text = static_cast<char *>(Pal_Mem_malloc(kDumpSize));
  if (text != nullptr) std::snprintf(text, kDumpSize, "slideId = %d, persistRef = %d, isNew=%d", d->slideId, d->persistId, d->isNew);
  return text;
}

void slidePrivateDataDestroy(void *data) { Pal_Mem_free(data); }

long shapePrivateDataCopier(void *data, void **copy) {
  return copyRecord<PPT_ShapePrivData>(data, copy, [](PPT_ShapePrivData *c) { c->isNew = 1; });
}

char *shapePrivateDataDumper(void *data, Edr_Object *) {
  auto *d = static_cast<PPT_ShapePrivData *>(data);
  if (d == nullptr) return nullptr;
  auto *text = static_cast<char *>(Pal_Mem_malloc(kShapeDumpSize));
  if (text != nullptr)
    std::snprintf(text, kShapeDumpSize, "slideId = %d, groupOffset = %d, shapeOffset = %d, isNew = %d", d->slideId,
                  d->groupOffset, d->shapeOffset, d->isNew);
  return text;
}

void shapePrivateDataDestroy(void *data) { Pal_Mem_free(data); }

// The initial values are positional, so they must be kept in step with the field order of the
// struct.
long PPT_attachSlidePrivData(Edr *document, Edr_Object *group, PPT_SlidePrivData **data) {
  return attach<PPT_SlidePrivData>(document, group, data, {-1, -1, 0, -1, -1}, slidePrivateDataCopier,
                                   slidePrivateDataDumper, slidePrivateDataDestroy);
}

long PPT_attachShapePrivData(Edr *document, Edr_Object *group, PPT_ShapePrivData **data) {
  return attach<PPT_ShapePrivData>(document, group, data, {-1, 0, 0, 0, 0, 0}, shapePrivateDataCopier,
                                   shapePrivateDataDumper, shapePrivateDataDestroy);
}
