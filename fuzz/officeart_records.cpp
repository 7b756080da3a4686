// Office Art record streams in memory: the input walked as the children of one container, every container
// iterated on the same stream, bodies read in part or not at all, property tables parsed, written and
// parsed again, and each shape's properties looked up through the master shapes of those seen before.
#include <cstddef>
#include <cstdint>

#include "officeart_checks.h"
#include "pal/growth.h"
#include "vml/escher_record.h"

namespace {

// The shapes whose property tables were seen, as a drawing that later lookups search for masters.
struct Walk {
  Escher_Drawing drawing{};
  uint32_t nextId = 1024;
  ~Walk() {
    for (int32_t i = 0; i < drawing.shapeCount; ++i) Escher_Properties_destroy(drawing.shapes[i].properties);
    Pal_Mem_free(drawing.shapes);
  }
  void keep(Escher_Properties *set) {
    if (uint32_t(drawing.shapeCount) == drawing.shapeCapacity) {
      uint32_t grown = uint32_t(Pal_grownCapacity(drawing.shapeCapacity, 8));
      auto *shapes = static_cast<Escher_Shape *>(Pal_Mem_realloc(drawing.shapes, grown * sizeof(Escher_Shape)));
      if (shapes == nullptr) {
        Escher_Properties_destroy(set);
        return;
      }
      drawing.shapes = shapes;
      drawing.shapeCapacity = grown;
    }
    Escher_Shape &shape = drawing.shapes[drawing.shapeCount++];
    shape = Escher_Shape{};
    shape.id = ++nextId;
    shape.properties = set;
  }
};

long child(void *user, Escher_Iterator *it, const Escher_RecordHeader *h) {
  auto *walk = static_cast<Walk *>(user);
  if (h->type == 0xF00B || h->type == 0xF121 || h->type == 0xF122) {
    uint32_t length = h->length;
    uint32_t left = Escher_stream_size(it->stream) - Escher_stream_tell(it->stream);
    if (length > left) length = left;
    auto *body = static_cast<uint8_t *>(Pal_Mem_malloc(length + 1));
    if (body == nullptr) return 1;
    long err = Escher_stream_read(it->stream, body, length);
    if (err == 0) {
      Escher_Properties *set = qz_fuzz::checkPropertyTable(body, length, h->instance, &walk->drawing);
      if (set != nullptr) walk->keep(set);
    }
    Pal_Mem_free(body);
    return err;
  }
  if (h->version == Escher_ContainerVersion) return Escher_iteratorStart(it->stream, h->length, child, user);
  // Other records: part of the body read, the stream moved past it, or the walk of this container ended.
  uint8_t head[16];
  switch (h->instance & 3) {
    case 0:
      return 0;
    case 1:
      return Escher_stream_read(it->stream, head, h->length < sizeof head ? h->length : uint32_t(sizeof head));
    case 2:
      Escher_stream_skip(it->stream, h->length + 3);
      return 0;
    default:
      Escher_iteratorStop(it);
      return 0;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > UINT32_MAX) return 0;
  Escher_stream stream;
  Escher_stream_from_memory(&stream, data, uint32_t(size));
  Walk walk;
  Escher_iteratorStart(&stream, uint32_t(size), child, &walk);
  if (stream.nesting != 0) __builtin_trap();
  return 0;
}
