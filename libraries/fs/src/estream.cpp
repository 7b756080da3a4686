// The calls every stream shares, the memory source and the plain memory cursor.
#include "fs/estream.h"

#include <cstring>

#include "pal/error.h"
#include "pal/mem.h"

namespace {

// The stream sits first so that a pointer to it and a pointer to the whole block can be cast into
// each other; memoryOf and memoryDestroy both depend on that. The bytes are borrowed, neither
// copied nor freed here, so they must outlive the stream.
struct MemorySource {
  EStream base;
  const uint8_t *start;
};

MemorySource *memoryOf(EStream *s) { return reinterpret_cast<MemorySource *>(s); }

// The whole block is the window from the start: there is never anything more to fill.
int memoryFill(EStream *) { return EStream_End; }

long memorySeek(EStream *s, int64_t position) {
  MemorySource *m = memoryOf(s);
  // A position equal to the length is accepted: cur then meets end and the next fill reports the
  // end.
  if (position < 0 || position > s->length) return EStream_Err_OutOfRange;
  s->cur = m->start + position;
  return 0;
}

long memoryMeta(EStream *s, int key, void *value) {
  switch (key) {
    case EStream_Meta_Position:
      *static_cast<uint32_t *>(value) = static_cast<uint32_t>(s->cur - memoryOf(s)->start);
      return 0;
    case EStream_Meta_RandomCheap:
      *static_cast<int32_t *>(value) = 1;
      return 0;
    default:
      return EStream_Err_UnknownMeta;
  }
}

void memoryDestroy(EStream *s) { Pal_Mem_free(s); }

}  // namespace

int EStream_fillBuffer(EStream *stream, int nonBlocking) {
  int c;
  while ((c = stream->fill(stream)) == EStream_Again) {
    if (nonBlocking) return EStream_Again;
  }
  // A negative result, end or failure alike, counts as zero bytes available.
  if (c < 0) return 0;
  // fill has already consumed the byte it returned, so one step back makes it readable again. With
  // a fresh window of 10 bytes, cur stands at 1 and the result is 10, not 9.
  --stream->cur;
  return static_cast<int>(stream->end - stream->cur);
}

long EStream_seek(EStream *stream, int64_t position) {
  return stream->seek != nullptr ? stream->seek(stream, position) : EStream_Err_CannotSeek;
}

uint64_t EStream_length(EStream *stream) {
  // Zero stands for an unknown length as well as an empty stream, so the source is asked before 0
  // is returned.
  if (stream->length != 0) return static_cast<uint64_t>(stream->length);
  uint64_t length = 0;
  return stream->meta != nullptr && stream->meta(stream, EStream_Meta_Length, &length) == 0 ? length : 0;
}

uint32_t EStream_length32(EStream *stream) { return static_cast<uint32_t>(EStream_length(stream)); }

long EStream_meta(EStream *stream, int key, void *value) {
  return stream->meta != nullptr ? stream->meta(stream, key, value) : EStream_Err_UnknownMeta;
}

// Reading the error also clears it. The file sources refuse to fill while one is set, so this call
// is what lets them go on.
long EStream_lastError(EStream *stream) {
  long err = static_cast<long>(stream->lastError);
  stream->lastError = 0;
  return err;
}

void EStream_destroy(EStream *stream) {
  if (stream != nullptr) stream->destroy(stream);
}

EStream *EStream_fromMemory(const void *data, size_t length) {
  auto *m = static_cast<MemorySource *>(Pal_Mem_calloc(1, sizeof(MemorySource)));
  if (m == nullptr) return nullptr;
  m->start = static_cast<const uint8_t *>(data);
  m->base.fill = memoryFill;
  m->base.seek = memorySeek;
  m->base.length = static_cast<int64_t>(length);
  m->base.destroy = memoryDestroy;
  m->base.meta = memoryMeta;
  m->base.cur = m->start;
  m->base.end = m->start + length;
  return &m->base;
}

void Memory_stream_open(Memory_stream *cursor, const void *data, uint32_t size) {
  cursor->data = static_cast<const uint8_t *>(data);
  cursor->position = 0;
  cursor->size = size;
}

uint32_t Memory_stream_tell(const Memory_stream *cursor) { return cursor->position; }

uint32_t Memory_stream_size(const Memory_stream *cursor) { return cursor->size; }

long Memory_stream_seek(Memory_stream *cursor, int64_t offset, int whence) {
  int64_t target;
  switch (whence) {
    case 0:
      target = offset;
      break;
    case 1:
      // Offsets beyond the block's size in either direction can only miss it (and must not overflow).
      if (offset > static_cast<int64_t>(cursor->size) || offset < -static_cast<int64_t>(cursor->size))
        return Memory_stream_Err_End;
      target = static_cast<int64_t>(cursor->position) + offset;
      break;
    case 2:
      target = cursor->size;
      break;
    default:
      return pal_err::kBadArgument;
  }
  // A target equal to size is valid and leaves the cursor at the end.
  if (target < 0 || target > static_cast<int64_t>(cursor->size)) return Memory_stream_Err_End;
  cursor->position = static_cast<uint32_t>(target);
  return 0;
}

long Memory_stream_readGeneric(Memory_stream *cursor, void *buffer, uint32_t n) {
  // The sum is made in 64 bits so that a huge n cannot wrap past the check. A read that does not
  // fit copies nothing and leaves the position alone.
  if (static_cast<uint64_t>(cursor->position) + n > cursor->size) return Memory_stream_Err_End;
  // A cursor over an empty block may hold a null pointer, which memcpy must not be given even for
  // zero bytes.
  if (n != 0) std::memcpy(buffer, cursor->data + cursor->position, n);
  cursor->position += n;
  return 0;
}
