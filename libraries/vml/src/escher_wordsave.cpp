// The copy of a DOC file's Office Art content into the streams of a new file: records copied as they are,
// except for the blips, which move to the end of the new data stream, and the OLE and picture marks, which
// the new file does not carry.
#include <cstring>

#include "escher_internal.h"
#include "package/ole.h"
#include "pal/mem.h"
#include "vml/escher.h"
#include "vml/escher_propids.h"
#include "vml/limits.h"

using namespace escher;
using namespace escher_err;

namespace {

// Bodies are copied through a buffer of this many bytes.
constexpr uint32_t kChunkBytes = 64 * 1024;
constexpr uint32_t kOptEntryBytes = 6;
// Property ids whose entries are written as zeros: the picture ids and the OLE icon mark, which point at
// objects of the source file.
constexpr uint32_t kZeroedIds[] = {0x0000, 0x010B, 0x013F, 0x033A};
// lTxid: the text box's id, whose low half counts within the source file.
constexpr uint32_t kTextIdProperty = 0x0080;
// The shape record's OLE-shape flag.
constexpr uint32_t kOleShapeFlag = 0x10;
constexpr uint32_t kFspBytes = 8;

struct Copy {
  Ole_stream *sourceData;
  Ole_stream *source;
  Ole_stream *targetData;
  Ole_stream *target;
  uint8_t *chunk;
};

long copyBytes(Ole_stream *from, Ole_stream *to, uint8_t *chunk, uint64_t n) {
  while (n > 0) {
    uint32_t part = n < kChunkBytes ? uint32_t(n) : kChunkBytes;
    if (long err = Ole_stream_readGeneric(from, chunk, part); err != 0) return err;
    if (long err = Ole_stream_writeGeneric(to, chunk, part); err != 0) return err;
    n -= part;
  }
  return 0;
}

// 0 when the stream holds n more bytes from its position.
bool holds(const Ole_stream *stream, uint64_t n) {
  uint32_t size = Ole_stream_size(stream), at = Ole_stream_tell(stream);
  return at <= size && n <= uint64_t(size - at);
}

bool isZeroed(uint32_t id) {
  for (uint32_t z : kZeroedIds)
    if (id == z) return true;
  return false;
}

// An FBSE: its blip appended to the target data stream and its foDelay pointed there. A blip the source
// data stream does not hold leaves the entry as it was.
long copyBse(Copy &c, const Escher_RecordHeader &h) {
  if (h.length < kBseFixedBytes) return copyBytes(c.source, c.target, c.chunk, h.length);
  uint8_t fbse[kBseFixedBytes];
  if (long err = Ole_stream_readGeneric(c.source, fbse, sizeof fbse); err != 0) return err;
  uint32_t size = le32(fbse + kBseSizeAt), offset = le32(fbse + kBseOffsetAt);
  if (size != 0 && offset != kNoBlipOffset && Ole_stream_seek(c.sourceData, offset, 0) == 0 &&
      holds(c.sourceData, size)) {
    uint32_t moved = Ole_stream_tell(c.targetData);
    if (long err = copyBytes(c.sourceData, c.targetData, c.chunk, size); err != 0) return err;
    putLe32(fbse + kBseOffsetAt, moved);
  }
  if (long err = Ole_stream_writeGeneric(c.target, fbse, sizeof fbse); err != 0) return err;
  return copyBytes(c.source, c.target, c.chunk, h.length - kBseFixedBytes);
}

// A property table: the zeroed entries first, then the others with lTxid's low half cleared, then the
// complex data. Entries the instance announces beyond the body are none.
long copyOpt(Copy &c, const Escher_RecordHeader &h) {
  if (!holds(c.source, h.length)) return Ole_Err_EndOfStream;
  pal::MemPtr<uint8_t> body(static_cast<uint8_t *>(Pal_Mem_malloc(h.length != 0 ? h.length : 1)));
  if (!body) return kNoMemory;
  if (long err = Ole_stream_readGeneric(c.source, body.get(), h.length); err != 0) return err;
  pal::MemPtr<uint8_t> out(static_cast<uint8_t *>(Pal_Mem_calloc(1, h.length != 0 ? h.length : 1)));
  if (!out) return kNoMemory;
  uint32_t n = h.instance, held = h.length / kOptEntryBytes;
  if (n > held) n = held;
  uint32_t at = 0;
  for (uint32_t i = 0; i < n; ++i)
    if (isZeroed(le16(body.get() + i * kOptEntryBytes) & Escher_PropertyIdMask)) at += kOptEntryBytes;
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t *entry = body.get() + i * kOptEntryBytes;
    uint32_t id = le16(entry) & Escher_PropertyIdMask;
    if (isZeroed(id)) continue;
    std::memcpy(out.get() + at, entry, kOptEntryBytes);
    if (id == kTextIdProperty) putLe32(out.get() + at + 2, le32(entry + 2) & 0xFFFF0000u);
    at += kOptEntryBytes;
  }
  std::memcpy(out.get() + at, body.get() + at, h.length - at);
  return Ole_stream_writeGeneric(c.target, out.get(), h.length);
}

long copySp(Copy &c, const Escher_RecordHeader &h) {
  if (h.length < kFspBytes) return copyBytes(c.source, c.target, c.chunk, h.length);
  uint8_t fsp[kFspBytes];
  if (long err = Ole_stream_readGeneric(c.source, fsp, sizeof fsp); err != 0) return err;
  putLe32(fsp + 4, le32(fsp + 4) & ~kOleShapeFlag);
  if (long err = Ole_stream_writeGeneric(c.target, fsp, sizeof fsp); err != 0) return err;
  return copyBytes(c.source, c.target, c.chunk, h.length - kFspBytes);
}

// The records of `length` bytes from the source's position; a drawing group or drawing that does not end
// the range is followed by the next drawing's one-byte label. What is no record of the range (bytes too few
// for a header, a record running past the range's end, containers nested past the reader's bound) is copied
// as it stands, so that the copy reads as the source does.
long copyRange(Copy &c, uint64_t length, int32_t depth) {
  if (depth >= Escher_MaxIteratorNesting) return copyBytes(c.source, c.target, c.chunk, length);
  uint64_t consumed = 0;
  while (consumed < length) {
    if (length - consumed < Escher_RecordHeaderBytes) return copyBytes(c.source, c.target, c.chunk, length - consumed);
    uint8_t bytes[Escher_RecordHeaderBytes];
    if (long err = Ole_stream_readGeneric(c.source, bytes, sizeof bytes); err != 0) return err;
    if (long err = Ole_stream_writeGeneric(c.target, bytes, sizeof bytes); err != 0) return err;
    Escher_RecordHeader h;
    Escher_translateRecordHeader(bytes, &h);
    uint64_t left = length - consumed - Escher_RecordHeaderBytes;
    if (h.length > left) return copyBytes(c.source, c.target, c.chunk, left);
    consumed += Escher_RecordHeaderBytes + uint64_t(h.length);
    long err = 0;
    if (h.type >= kDggContainer && h.type <= kSpContainer) {
      err = copyRange(c, h.length, depth + 1);
      if (err == 0 && (h.type == kDggContainer || h.type == kDgContainer) && consumed < length) {
        err = copyBytes(c.source, c.target, c.chunk, 1);
        ++consumed;
      }
    } else if (h.type == kBse) {
      err = copyBse(c, h);
    } else if (h.type == kOpt) {
      err = copyOpt(c, h);
    } else if (h.type == kSp) {
      err = copySp(c, h);
    } else {
      err = copyBytes(c.source, c.target, c.chunk, h.length);
    }
    if (err != 0) return err;
  }
  return 0;
}

}  // namespace

long Escher_saveMSWordPicture(Ole_stream *sourceData, Ole_stream *sourceRecords, Ole_stream *targetData,
                              Ole_stream *targetRecords, uint32_t offset, uint32_t length) {
  if (sourceData == nullptr || sourceRecords == nullptr || targetData == nullptr || targetRecords == nullptr)
    return kBadStream;
  if (long err = Ole_stream_seek(sourceRecords, offset, 0); err != 0) return err;
  if (long err = Ole_stream_seek(targetData, 0, 2); err != 0) return err;
  pal::MemPtr<uint8_t> chunk(static_cast<uint8_t *>(Pal_Mem_malloc(kChunkBytes)));
  if (!chunk) return kNoMemory;
  Copy c{sourceData, sourceRecords, targetData, targetRecords, chunk.get()};
  return copyRange(c, length, 0);
}
