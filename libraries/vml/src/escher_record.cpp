// Office Art record streams, the record header, the container iterator and the record writers.
#include "vml/escher_record.h"

#include "package/ole.h"
#include "pal/pack.h"
#include "pal/thread.h"
#include "vml/limits.h"

namespace {

using namespace escher_err;

// Record type 0 keeps only the low 16 bits of its length; 0x0428 is never a container.
constexpr uint32_t kShortLengthType = 0x0000;
constexpr uint32_t kNeverContainerType = 0x0428;

// Lowers the stream's nesting count on every way out of an iteration.
class NestingGuard {
 public:
  // The count belongs to the stream, not to one iterator, so iterations started from inside a
  // callback on the same stream add up towards the shared bound.
  explicit NestingGuard(Escher_stream *stream) : stream_(stream) { ++stream_->nesting; }
  ~NestingGuard() { --stream_->nesting; }
  // A copy would lower the count a second time when destroyed, so copying is ruled out.
  NestingGuard(const NestingGuard &) = delete;
  NestingGuard &operator=(const NestingGuard &) = delete;

 private:
  Escher_stream *stream_;
};

// Moves to the container's end, wherever the last callback left the stream; callers that leave through here
// have their own result to report.
void seekToEnd(const Escher_Iterator &it) {
  // The end is computed in 64 bits, so a length near the 32-bit limit does not wrap. The result of
  // the seek is dropped.
  uint64_t end = it.start + it.length;
  if (Escher_stream_tell(it.stream) != end) Escher_stream_seek(it.stream, int64_t(end), 0);
}

}  // namespace

void Escher_stream_from_memory(Escher_stream *stream, const void *buffer, uint32_t length) {
  *stream = Escher_stream{};
  stream->kind = Escher_StreamKind_Memory;
  // A null buffer is opened with length 0, whatever length the caller gave.
  Memory_stream_open(&stream->memory, buffer, buffer != nullptr ? length : 0);
}

void Escher_stream_from_ole(Escher_stream *stream, Ole_stream *ole) {
  *stream = Escher_stream{};
  // A null OLE stream turns into kind none, which lets callers pass on an optional stream without
  // a test of their own. Reading from it gives kBadStream.
  stream->kind = ole != nullptr ? Escher_StreamKind_Ole : Escher_StreamKind_None;
  stream->ole = ole;
}

void Escher_stream_none(Escher_stream *stream) {
  *stream = Escher_stream{};
  stream->kind = Escher_StreamKind_None;
}

uint32_t Escher_stream_tell(const Escher_stream *stream) {
  switch (stream->kind) {
    case Escher_StreamKind_Memory:
      return Memory_stream_tell(&stream->memory);
    case Escher_StreamKind_Ole:
      return Ole_stream_tell(stream->ole);
    default:
      // A stream of kind none reports position 0 and size 0, so a test for the end of the stream
      // holds at once.
      return 0;
  }
}

uint32_t Escher_stream_size(const Escher_stream *stream) {
  switch (stream->kind) {
    case Escher_StreamKind_Memory:
      return Memory_stream_size(&stream->memory);
    case Escher_StreamKind_Ole:
      return Ole_stream_size(stream->ole);
    default:
      return 0;
  }
}

// The unsigned count widens to the signed 64-bit offset, so a skip of 2 GB or more still goes
// forward. Origin 1 counts from the current position and origin 0 from the start.
long Escher_stream_skip(Escher_stream *stream, uint32_t n) { return Escher_stream_seek(stream, n, 1); }

long Escher_stream_seek(Escher_stream *stream, int64_t offset, int origin) {
  switch (stream->kind) {
    case Escher_StreamKind_Memory:
      return Memory_stream_seek(&stream->memory, offset, origin);
    case Escher_StreamKind_Ole:
      return Ole_stream_seek(stream->ole, offset, origin);
    default:
      return kBadStream;
  }
}

long Escher_stream_read(Escher_stream *stream, void *destination, uint32_t n) {
  // Reading nothing succeeds for a stream of kind none too.
  if (n == 0) return 0;
  switch (stream->kind) {
    case Escher_StreamKind_Memory:
      return Memory_stream_readGeneric(&stream->memory, destination, n);
    case Escher_StreamKind_Ole:
      return Ole_stream_readGeneric(stream->ole, destination, n);
    default:
      return kBadStream;
  }
}

// The first two bytes share two fields: the low 4 bits are the version and the upper 12 the
// instance. Bytes 33 01 0B F0 12 00 00 00 give version 3, instance 0x013, type 0xF00B and length
// 18.
void Escher_translateRecordHeader(const uint8_t bytes[Escher_RecordHeaderBytes], Escher_RecordHeader *header) {
  uint32_t type = uint32_t(bytes[2]) | uint32_t(bytes[3]) << 8;
  // The bytes are widened to unsigned before the shift, as a top byte of 0x80 or more would not
  // fit a signed int when shifted by 24.
  uint32_t length = uint32_t(bytes[4]) | uint32_t(bytes[5]) << 8 | uint32_t(bytes[6]) << 16 | uint32_t(bytes[7]) << 24;
  header->version = type == kNeverContainerType ? 0 : uint8_t(bytes[0] & 0x0F);
  header->instance = uint16_t(bytes[0] >> 4 | uint32_t(bytes[1]) << 4);
  header->type = type;
  header->length = type == kShortLengthType ? length & 0xFFFF : length;
}

long Escher_readRecordHeader(Escher_stream *stream, Escher_RecordHeader *header) {
  uint8_t bytes[Escher_RecordHeaderBytes];
  long err = Escher_stream_read(stream, bytes, sizeof bytes);
  if (err != 0) return err;
  Escher_translateRecordHeader(bytes, header);
  return 0;
}

long Escher_writeRecordHeader(Ole_stream *stream, const Escher_RecordHeader *header) {
  if (stream == nullptr) return kBadStream;
  uint8_t bytes[Escher_RecordHeaderBytes];
  // The inverse of the split in Escher_translateRecordHeader: version 15 with instance 3 goes out
  // as 0x003F.
  pack(bytes, "ssl", int(header->version | header->instance << 4), int(header->type), int(header->length));
  return Ole_stream_writeGeneric(stream, bytes, sizeof bytes);
}

long Escher_writeRecord(Ole_stream *stream, const Escher_RecordHeader *header, const void *body) {
  long err = Escher_writeRecordHeader(stream, header);
  // The body may be null when the header's length is 0. Otherwise it must hold at least that many
  // bytes.
  if (err == 0 && header->length != 0) err = Ole_stream_writeGeneric(stream, body, header->length);
  return err;
}

// Calls the callback for each child record in turn. The callback may read as much or as little of
// the body as it likes, since the position is set afresh from the counted lengths afterwards. With
// a container of 40 bytes at 100, a first child of length 12 makes consumed 20 and the next header
// is read at 120.
long Escher_iteratorStart(Escher_stream *stream, uint32_t containerLength, Escher_IteratorFn callback, void *user) {
  if (stream->nesting >= Escher_MaxIteratorNesting) return kBadStream;
  NestingGuard nesting(stream);
  Escher_Iterator it{stream, Escher_stream_tell(stream), 0, containerLength, 0, callback, user};
  if (it.length == 0) return 0;
  while (it.stop == 0 && it.consumed < it.length) {
    Pal_Thread_allowYield();
    Escher_RecordHeader header;
    long err = Escher_readRecordHeader(stream, &header);
    if (err != 0) return err;
    // Both parts are added in 64 bits, so a length of 0xFFFFFFFF plus the header does not wrap to
    // a small number and keep the loop going.
    it.consumed += uint64_t(header.length) + Escher_RecordHeaderBytes;
    err = it.callback(it.user, &it, &header);
    if (err != 0) {
      // The stream is moved past the container before the error goes up, whereas a header that
      // cannot be read returns with the position as it is.
      seekToEnd(it);
      return err;
    }
    // A child that runs past the container ends the iteration at the container's end: the place its
    // length names may not exist at all.
    if (it.consumed > it.length) break;
    uint64_t next = it.start + it.consumed;
    if (Escher_stream_tell(stream) != next) {
      err = Escher_stream_seek(stream, int64_t(next), 0);
      if (err != 0) return err;
    }
  }
  // Reached after the last child, after a stop and after a child that ran over, so a successful
  // return leaves the stream just behind the container.
  seekToEnd(it);
  return 0;
}

// Takes effect once the running callback has returned. The iteration then ends as a success if
// that callback returned 0.
void Escher_iteratorStop(Escher_Iterator *iterator) {
  if (iterator != nullptr) iterator->stop = 1;
}
