// Compound-file streams as read: open streams of a document, positions, block reads page by page through
// the sector layer, and typed and string reads on top of them.
#include <algorithm>
#include <cstring>

#include "ole_internal.h"
#include "pal/error.h"

namespace {

// Reads n bytes for a typed value; the value is assembled little-endian from what came.
long readTyped(Ole_stream *stream, uint8_t *bytes, uint32_t n, uint32_t *value) {
  // Bytes that never arrive stay zero, so the value is defined even on failure: a four-byte read
  // with only the bytes 34 12 left in the stream gives 0x1234 with Ole_Err_EndOfStream, and the
  // position has moved by two.
  std::memset(bytes, 0, n);
  uint32_t got = 0;
  long err = Ole_stream_readBlock(stream, n, &got, bytes);
  uint32_t v = 0;
  for (uint32_t i = n; i-- > 0;) v = v << 8 | bytes[i];
  *value = v;
  if (err != 0) return err;
  return got < n ? Ole_Err_ReadShort : 0;
}

}  // namespace

long Ole_stream_open(Ole_docFile *doc, Ole_stream **stream, int32_t entry) {
  *stream = nullptr;
  Ole_ppsentry *e = nullptr;
  long err = Ole_ppsentry_getPpsPointer(doc, entry, &e);
  if (err != 0) return err;
  if (e->tooLarge) return Ole_Err_StreamTooLarge;
  auto *s = static_cast<Ole_stream *>(Pal_Mem_calloc(1, sizeof(Ole_stream)));
  if (s == nullptr) return Ole_Err_NoMemory;
  s->doc = doc;
  s->entryIndex = entry;
  s->entry = e;
  // The list in the document is what Ole_stream_close searches and Ole_stream_closeAll frees, so a
  // stream must be linked here before it is handed out.
  s->next = doc->streams;
  doc->streams = s;
  *stream = s;
  return 0;
}

long Ole_stream_openByName(Ole_docFile *doc, Ole_stream **stream, int32_t storage, const char16_t *name) {
  *stream = nullptr;
  int32_t entry = 0;
  long err = Ole_entry_find(doc, storage, &entry, name);
  if (err != 0) return err;
  return Ole_stream_open(doc, stream, entry);
}

// Walks the links rather than the streams, so removing the newest one needs no special case. A
// null pointer counts as closed already. The caller's pointer is cleared only after the stream was
// found and freed; otherwise it keeps its value and Ole_Err_StreamNotOpen comes back.
long Ole_stream_close(Ole_stream **stream) {
  if (stream == nullptr || *stream == nullptr) return 0;
  Ole_stream *s = *stream;
  for (Ole_stream **link = &s->doc->streams; *link != nullptr; link = &(*link)->next) {
    if (*link == s) {
      *link = s->next;
      Pal_Mem_free(s);
      *stream = nullptr;
      return 0;
    }
  }
  return Ole_Err_StreamNotOpen;
}

long Ole_stream_closeAll(Ole_docFile *doc) {
  Ole_stream *s = doc->streams;
  while (s != nullptr) {
    // The link has to be read before the stream that holds it is freed.
    Ole_stream *next = s->next;
    Pal_Mem_free(s);
    s = next;
  }
  doc->streams = nullptr;
  return 0;
}

uint32_t Ole_stream_tell(const Ole_stream *stream) { return stream->position; }

uint32_t Ole_stream_size(const Ole_stream *stream) { return stream->entry->size; }

long Ole_stream_seek(Ole_stream *stream, int64_t offset, int whence) {
  int64_t target;
  switch (whence) {
    case 0:
      target = offset;
      break;
    case 1:
      target = int64_t(stream->position) + offset;
      break;
    case 2:
      stream->position = stream->entry->size;
      return 0;
    default:
      return pal_err::kBadState;
  }
  // A target equal to the size is accepted: it is the end position that Ole_stream_eof reports.
  if (target < 0 || target > int64_t(stream->entry->size)) return Ole_Err_SeekBeyondEnd;
  stream->position = uint32_t(target);
  return 0;
}

long Ole_stream_rewind(Ole_stream *stream) {
  stream->position = 0;
  return 0;
}

long Ole_stream_eof(const Ole_stream *stream) {
  return stream->position == stream->entry->size ? Ole_Err_EndOfStream : 0;
}

namespace {

// Reads one piece through the page: from `into` inside the page at `at`, at most `left` bytes.
long readThroughPage(Ole_ppsentry *e, Ole_depot *d, uint32_t sector, uint32_t into, uint32_t left, uint8_t *out,
                     uint32_t *piece) {
  uint8_t *page = nullptr;
  uint32_t pageLength = 0;
  long err = e->regular ? Ole_depot_readBigPage(d, sector, &page, &pageLength)
                        : Ole_depot_readLittlePage(d, sector, &page, &pageLength);
  if (err != 0) return err;
  *piece = e->pageSize - into < left ? e->pageSize - into : left;
  // The file may end inside a sector, so the cached length can be below the page size. With
  // 512-byte pages, into 500 and left 100 the piece is 12, and the page must hold all 512 bytes or
  // the copy would run past its data.
  if (pageLength < into + *piece) {
    err = Ole_Err_SectorCut;
  } else {
    std::memcpy(out, page + into, *piece);
  }
  // The page goes back even when it was too short to copy from. The read error takes precedence
  // over an error from the release.
  long released =
      e->regular ? Ole_depot_releaseBigPage(d, sector, &page) : Ole_depot_releaseLittlePage(d, sector, &page);
  return err != 0 ? err : released;
}

// Counts the pages after the one at `at` whose sectors follow it in the file, as far as `left` bytes reach.
long runLength(Ole_ppsentry *e, Ole_depot *d, uint32_t at, uint32_t sector, uint32_t left, uint32_t *count,
               uint32_t *bytes) {
  uint32_t into = oleRemainder(at, e->pageSize);
  *count = 1;
  *bytes = e->pageSize - into < left ? e->pageSize - into : left;
  while (*bytes < left) {
    uint32_t next = 0;
    long err = Ole_ppsentry_readPage(e, d, at + *bytes, &next);
    if (err != 0) return err;
    // With 512-byte pages, at 700 and left 1500, the first page gives 324 bytes; if the next three
    // sectors follow on, they add 512, 512 and 152, so count ends at 4 and bytes at 1500. The
    // first sector out of line ends the run without an error.
    if (next != sector + *count) break;
    uint32_t more = e->pageSize < left - *bytes ? e->pageSize : left - *bytes;
    ++*count;
    *bytes += more;
  }
  return 0;
}

}  // namespace

// Clips the request to what is left of the stream, then loops over pages, taking a run of adjacent
// sectors in one read where it can. A request past the end still copies the available bytes and
// then returns Ole_Err_EndOfStream, so callers must look at bytesRead as well as the result.
long Ole_stream_readBlock(Ole_stream *stream, uint32_t length, uint32_t *bytesRead, void *buffer) {
  *bytesRead = 0;
  Ole_ppsentry *e = stream->entry;
  Ole_depot *d = stream->doc->depot;
  uint32_t available = e->size > stream->position ? e->size - stream->position : 0;
  uint32_t want = length < available ? length : available;
  auto *out = static_cast<uint8_t *>(buffer);
  uint32_t done = 0;
  long err = 0;
  while (done < want) {
    uint32_t at = stream->position + done;
    uint32_t sector = 0;
    err = Ole_ppsentry_readPage(e, d, at, &sector);
    if (err != 0) break;
    // Numbers from Ole_Sector_Fat upward are chain markers, not sectors; meeting one here means
    // that the chain is shorter than the entry's size promises.
    if (sector >= Ole_Sector_Fat) {
      err = Ole_Err_ChainEnded;
      break;
    }
    // Sectors that follow each other in the file are read together, straight into the caller's buffer.
    if (e->regular && d->randomAccess && want - done > e->pageSize - at % e->pageSize) {
      uint32_t count = 0, bytes = 0;
      err = runLength(e, d, at, sector, want - done, &count, &bytes);
      if (err != 0) break;
      // A failed run read is not reported. Since done has not moved, the page path below reads the
      // first page again, overwrites any partial bytes and returns its own error if it fails too.
      if (count > 1 && Ole_depot_readRun(d, sector, count, at % e->pageSize, bytes, out + done) == 0) {
        done += bytes;
        continue;
      }
    }
    uint32_t piece = 0;
    err = readThroughPage(e, d, sector, at % e->pageSize, want - done, out + done, &piece);
    if (err != 0) break;
    done += piece;
  }
  // Pieces copied before an error still count, so the position and bytesRead agree with what the
  // buffer holds.
  stream->position += done;
  *bytesRead = done;
  if (err != 0) return err;
  return length > available ? Ole_Err_EndOfStream : 0;
}

// Lends a pointer into the file's image instead of copying. A result of 0 with null data means the
// bytes cannot be viewed in place and the position is unchanged, so the caller has to fall back to
// a copying read. The position moves only when a view is given.
long Ole_stream_view(Ole_stream *stream, uint32_t length, const uint8_t **data) {
  *data = nullptr;
  Ole_ppsentry *e = stream->entry;
  Ole_depot *d = stream->doc->depot;
  if (length == 0 || !e->regular || d->image == nullptr || e->size < stream->position ||
      e->size - stream->position < length)
    return 0;
  uint32_t at = stream->position;
  // Records read one after another mostly lie in the sectors the view before checked.
  if (stream->window != nullptr && stream->windowConsumed == d->consumed && at >= stream->windowStart &&
      at < stream->windowEnd && length <= stream->windowEnd - at) {
    *data = stream->window + (at - stream->windowStart);
    stream->position += length;
    return 0;
  }
  uint32_t first = oleDivide(at, e->pageSize), last = oleDivide(at + (length - 1), e->pageSize);
  uint32_t sector = 0, count = 1;
  const OleArray<uint32_t> &chain = e->chain;
  // Entry 0 is the root, whose chain is also the depot's mini-stream chain, so it takes the
  // look-up path below instead of using its own chain array.
  if (e->index != 0 && last < chain.count) {
    // Pages whose sectors the chain already holds need no look-up: they only have to follow each other.
    sector = chain.items[first];
    count = last - first + 1;
    for (uint32_t i = 1; i < count; ++i)
      if (chain.items[first + i] != sector + i) return 0;
  } else {
    if (Ole_ppsentry_readPage(e, d, at, &sector) != 0) return 0;
    uint32_t bytes = e->pageSize - oleRemainder(at, e->pageSize);
    // The run is measured only when the first page does not cover the record. A run that stops
    // before length means the bytes are not contiguous, so no view is possible.
    if (sector < Ole_Sector_Fat && bytes < length &&
        (runLength(e, d, at, sector, length, &count, &bytes) != 0 || bytes < length))
      return 0;
  }
  if (sector >= Ole_Sector_Fat) return 0;
  const uint8_t *view = nullptr;
  uint32_t into = oleRemainder(at, e->pageSize);
  if (Ole_depot_viewRun(d, sector, count, into, length, &view) != 0) return 0;
  // The window is the checked sectors as far as the stream and the image reach.
  const uint8_t *run = view - into;
  // The window starts at the page boundary. With 512-byte pages, at 1300 and length 300, into is
  // 276, two sectors are checked and the window covers 1024 up to 2048 if size and image allow.
  // The next record at 1600 can then be served without any chain look-up if it has at most 448
  // bytes.
  uint32_t start = at - into;
  uint64_t end = uint64_t(start) + uint64_t(count) * e->pageSize;
  end = std::min<uint64_t>(end, e->size);
  end = std::min<uint64_t>(end, uint64_t(start) + uint64_t(d->image + d->imageLength - run));
  stream->window = run;
  stream->windowStart = start;
  stream->windowEnd = uint32_t(end);
  stream->windowConsumed = d->consumed;
  stream->position += length;
  *data = view;
  return 0;
}

long Ole_stream_readBlockFrom(Ole_stream *stream, uint32_t position, uint32_t length, uint32_t *bytesRead,
                              void *buffer) {
  *bytesRead = 0;
  // The check comes before the assignment, so a refused position leaves the stream where it was.
  if (position > stream->entry->size) return Ole_Err_SeekBeyondEnd;
  stream->position = position;
  return Ole_stream_readBlock(stream, length, bytesRead, buffer);
}

long Ole_stream_readUInt8(Ole_stream *stream, uint8_t *value) {
  uint8_t b[1];
  uint32_t v = 0;
  long err = readTyped(stream, b, 1, &v);
  *value = uint8_t(v);
  return err;
}

long Ole_stream_readInt8(Ole_stream *stream, int8_t *value) {
  uint8_t b[1];
  uint32_t v = 0;
  long err = readTyped(stream, b, 1, &v);
  *value = int8_t(uint8_t(v));
  return err;
}

long Ole_stream_readUInt16(Ole_stream *stream, uint16_t *value) {
  uint8_t b[2];
  uint32_t v = 0;
  long err = readTyped(stream, b, 2, &v);
  *value = uint16_t(v);
  return err;
}

long Ole_stream_readInt16(Ole_stream *stream, int16_t *value) {
  uint8_t b[2];
  uint32_t v = 0;
  long err = readTyped(stream, b, 2, &v);
  *value = int16_t(uint16_t(v));
  return err;
}

long Ole_stream_readUInt32(Ole_stream *stream, uint32_t *value) {
  uint8_t b[4];
  return readTyped(stream, b, 4, value);
}

long Ole_stream_readInt32(Ole_stream *stream, int32_t *value) {
  uint8_t b[4];
  uint32_t v = 0;
  long err = readTyped(stream, b, 4, &v);
  *value = int32_t(v);
  return err;
}

long Ole_stream_readGeneric(Ole_stream *stream, void *buffer, uint32_t length) {
  uint32_t got = 0;
  long err = Ole_stream_readBlock(stream, length, &got, buffer);
  if (err != 0) return err;
  return got < length ? Ole_Err_ReadShort : 0;
}

long Ole_stream_readStrNUInt8(Ole_stream *stream, char *buffer, uint32_t max, uint32_t *count) {
  *count = 0;
  // The terminator is stored but not counted: with max 4, "abc" and its zero give count 3 and
  // result 0. Four units without a zero give count 4 and Ole_Err_StringTooLong, and the buffer
  // then has no terminator.
  for (uint32_t i = 0; i < max; ++i) {
    uint8_t c = 0;
    uint32_t got = 0;
    long err = Ole_stream_readBlock(stream, 1, &got, &c);
    if (err != 0) return err;
    if (got < 1) return Ole_Err_ReadShort;
    buffer[i] = char(c);
    if (c == 0) return 0;
    *count = i + 1;
  }
  *count = max;
  return Ole_Err_StringTooLong;
}

long Ole_stream_readStrNUnicode(Ole_stream *stream, char16_t *buffer, uint32_t max, uint32_t *count) {
  *count = 0;
  for (uint32_t i = 0; i < max; ++i) {
    uint16_t unit = 0;
    long err = Ole_stream_readUInt16(stream, &unit);
    if (err != 0) return err;
    buffer[i] = char16_t(unit);
    if (unit == 0) return 0;
    *count = i + 1;
  }
  *count = max;
  return Ole_Err_StringTooLong;
}
