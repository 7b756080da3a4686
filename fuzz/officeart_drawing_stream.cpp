// The streamed Office Art reader of presentations over memory callbacks: the input read as a drawing group
// and then as one drawing into a document's groups, with client callbacks that skip their bodies. Every
// delivered buffer must come back and every container must be left again.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "drawing/drawinginfo.h"
#include "edr/edr.h"
#include "edr/primitives.h"
#include "image_engine.h"
#include "pal/mem.h"
#include "text/ustrdict.h"
#include "vml/escher_callbacks.h"

namespace {

// Feeds the whole input twice to the streamed readers through memory callbacks, first as a drawing
// group and then as one drawing under a new group of the same document. Each read gets a fresh
// source and so starts at byte 0. The source keeps the position and two balances, the buffers
// handed out and the container depth, and both must be zero after a read, failed or not, or the
// process aborts.
struct Source {
  const uint8_t *data;
  size_t size;
  size_t at;
  int32_t depth;
  int32_t live;
};

long readFn(void *user, uint8_t **buffer, uint32_t n) {
  auto *s = static_cast<Source *>(user);
  // The position never passes the size, so the subtraction cannot wrap. A read that does not fit
  // is refused whole: with 10 bytes and position 8, asking for 3 fails and nothing moves.
  if (n > s->size - s->at) return 0x3A00;
  // A null buffer pointer means skip: the position moves but nothing is allocated or counted. A
  // read of zero bytes still gets a one-byte block, which keeps null for a failed allocation.
  if (buffer != nullptr) {
    *buffer = static_cast<uint8_t *>(Pal_Mem_malloc(n == 0 ? 1 : n));
    if (*buffer == nullptr) return 1;
    std::memcpy(*buffer, s->data + s->at, n);
    ++s->live;
  }
  s->at += n;
  return 0;
}
void releaseFn(void *user, uint8_t *buffer) {
  --static_cast<Source *>(user)->live;
  Pal_Mem_free(buffer);
}
void depthFn(void *user, int32_t delta) { static_cast<Source *>(user)->depth += delta; }
long seekFn(void *user, uint64_t offset) {
  auto *s = static_cast<Source *>(user);
  // An offset equal to the size is allowed and stands at the end, where any read of one byte or
  // more fails.
  if (offset > s->size) return 0x3A00;
  s->at = size_t(offset);
  return 0;
}
// Steps over exactly the body's length, so that reading goes on right behind it.
long skipBody(void *user, uint32_t length, Edr_Object *, uint8_t **, int32_t *) { return readFn(user, nullptr, length); }
long skipAnchor(void *user, uint32_t length, Edr_StyleRule *) { return readFn(user, nullptr, length); }
long noteShape(void *, Edr *, Edr_Object *, int32_t, int32_t) { return 0; }

void check(const Source &s) {
  if (s.depth != 0 || s.live != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  WenaxContext *ctx = qz_fuzz::engineWithImages();
  if (ctx == nullptr) return 0;
  Edr *doc = nullptr;
  Edr_Object *root = nullptr;
  if (Edr_create(ctx, &doc, &root) != 0) return 0;
  if (Edr_setStringDictionary(doc, Ustrdict_create(nullptr)) == 0) {
    Source group{data, size, 0, 0, 0};
    Escher_readDrawingGroup(readFn, releaseFn, depthFn, readFn, releaseFn, seekFn, &group, doc);
    check(group);
    // Made only if the document has none by now, whatever the group read did.
    if (Edr_DrawingInfo_get(doc) == nullptr) Edr_DrawingInfo_create(doc, nullptr, 0);
    uint32_t type = 0;
    Edr_Object *drawing = nullptr;
    if (Edr_Dict_addCharString(doc, "Drawing", &type) == 0 &&
        Edr_Primitive_group(doc, root, Edr_InsertPosition_LastChild, type, &drawing) == 0) {
      Source source{data, size, 0, 0, 0};
      Escher_readDrawingToEdr(readFn, releaseFn, depthFn, skipAnchor, skipBody, skipBody, noteShape, &source, doc,
                              drawing);
      check(source);
      Edr_Obj_releaseHandle(doc, drawing);
    }
  }
  Edr_Obj_releaseHandle(doc, root);
  Edr_destroy(doc);
  return 0;
}
