// The font stream: frames over a font file, big-endian values, bounded block reads.
#include "font/font_stream.h"

#include <cstdint>
#include <cstring>

#include "font/font_errors.h"
#include "fs/file.h"
#include "pal/mem.h"
#include "url/url.h"

namespace {

// Read access with random access wanted: the readers jump between tables.
constexpr uint32_t kOpenFlags = File_Flag_Read | File_Flag_RandomAccess;
// A read that misses the bytes held fills the window with this much of the file from where it starts: a
// system call costs far more than copying a few KB, and the next frame often lies in the same stretch.
constexpr uint64_t kWindowSize = 4096;
// A block read at least this long goes straight to its destination in one read.
constexpr uint64_t kDirectRead = kWindowSize;
// Read-ahead ranges at most this far apart share one read, for the same reason.
constexpr uint64_t kMergeGap = 4096;
// The most one read-ahead block holds; a longer range is left to its frame.
constexpr uint64_t kMaxBlock = 256 * 1024;

// Resetting the count is enough to retire the entries, because the block array is never read past
// it.
void dropBlocks(Font_Stream *s) {
  for (uint32_t i = 0; i < s->blockCount; i++) Pal_Mem_free(s->blocks[i].bytes);
  s->blockCount = 0;
}

void dropHeld(Font_Stream *s) {
  // frameBytes may point into the window or a block, so it must be cleared before they are freed.
  s->frameBytes = nullptr;
  dropBlocks(s);
  Pal_Mem_free(s->window.bytes);
  s->window = {};
  s->windowCapacity = 0;
}

// Compares by subtraction so that at + n is never formed and cannot wrap. For a block at 1000 of
// length 4096, a request at 5000 is 4000 in: 96 bytes still fit, 97 do not.
bool covers(const Font_Stream_Block &b, uint64_t at, uint64_t n) {
  return b.bytes != nullptr && at >= b.start && at - b.start <= b.length && n <= b.length - (at - b.start);
}

// The held bytes [at, at + n), or NULL when they must come from the file.
const uint8_t *held(const Font_Stream *s, uint64_t at, uint64_t n) {
  // The range has to lie wholly in the window or in one block; one split between two pieces counts
  // as not held. The pointer is good until that piece is refilled or freed.
  if (covers(s->window, at, n)) return s->window.bytes + (at - s->window.start);
  for (uint32_t i = 0; i < s->blockCount; i++)
    if (covers(s->blocks[i], at, n)) return s->blocks[i].bytes + (at - s->blocks[i].start);
  return nullptr;
}

// Reads n bytes at the file offset in one request; a file that ends early is a read beyond the frame.
long readFile(Font_Stream *s, uint64_t at, uint8_t *dst, uint64_t n) {
  if (n > SIZE_MAX) return Font_Err_ReadBeyond;
  // Reads that follow one another skip the seek, as the position after the last read is known.
  if (!s->filePosKnown || s->filePos != at) {
    // Marked unknown before the seek, so a failed seek cannot leave a stale position to be relied
    // on by the next read.
    s->filePosKnown = 0;
    long err = File_setPos(s->file, at);
    if (err != 0) return err;
    s->filePos = at;
    s->filePosKnown = 1;
  }
  size_t got = 0;
  long err = File_readBuffer(s->file, dst, static_cast<size_t>(n), &got);
  if (err != 0) {
    s->filePosKnown = 0;
    return err;
  }
  // A short read still moves the file by the bytes it got, so the position stays exact even when
  // an error is returned.
  s->filePos += got;
  return got < n ? Font_Err_ReadBeyond : 0;
}

// Reads up to 4096 bytes from at into the window; at must not lie past the file's end, or the
// subtraction below would wrap. With a file of 10000 bytes and at 8000, the remaining 2000 are
// read.
long fillWindow(Font_Stream *s, uint64_t at) {
  if (s->windowCapacity < kWindowSize) {
    auto *bytes = static_cast<uint8_t *>(Pal_Mem_realloc(s->window.bytes, kWindowSize));
    if (bytes == nullptr) return Font_Err_NoMemory;
    s->window.bytes = bytes;
    s->windowCapacity = kWindowSize;
  }
  uint64_t length = s->fileSize - at < kWindowSize ? s->fileSize - at : kWindowSize;
  // The read overwrites the old bytes, so the window is emptied first. If the read fails, held
  // cannot hand out a mixture under the old range.
  s->window.length = 0;
  long err = readFile(s, at, s->window.bytes, length);
  if (err != 0) return err;
  s->window.start = at;
  s->window.length = length;
  return 0;
}

// The common path of the value and block reads. It tries the frame's held bytes, then any held
// piece, then the file, and moves framePos only on success, so a failed read can be repeated from
// the same place.
long readValue(Font_Stream *s, uint8_t *bytes, uint64_t n) {
  // A frame size of 0 means no open frame. The position is checked before the subtraction because
  // changeFrameSize may have shrunk the frame behind it.
  if (s->frameSize == 0 || s->framePos > s->frameSize || n > s->frameSize - s->framePos) return Font_Err_ReadBeyond;
  if (s->frameBytes != nullptr) {
    memcpy(bytes, s->frameBytes + s->framePos, n);
    s->framePos += n;
    return 0;
  }
  uint64_t at = s->frameStart + s->framePos;
  long err = 0;
  if (const uint8_t *p = held(s, at, n)) {
    memcpy(bytes, p, n);
  } else if (n >= kDirectRead) {
    // A long read goes past the window, which keeps its contents for later short reads.
    err = readFile(s, at, bytes, n);
  } else {
    err = fillWindow(s, at);
    // The window now starts at the wanted offset. The value is shorter than 4096 bytes and the
    // frame lies inside the file, so all of it is there.
    if (err == 0) memcpy(bytes, s->window.bytes, n);
  }
  if (err != 0) return err;
  s->framePos += n;
  return 0;
}

}  // namespace

// Swaps the two bytes: 0x1234 becomes 0x3412.
uint16_t rev_s(uint16_t value) { return static_cast<uint16_t>((value >> 8) | (value << 8)); }

// Swaps in place, with n counting 16-bit values, not bytes. Working bytewise, it needs no
// alignment of the array.
void rev_s_block(void *array, size_t n) {
  auto *p = static_cast<uint8_t *>(array);
  for (size_t i = 0; i < n; i++, p += 2) {
    uint8_t t = p[0];
    p[0] = p[1];
    p[1] = t;
  }
}

// Reverses each 4-byte word in place, so 12 34 56 78 becomes 78 56 34 12; n counts words.
void rev_l_block(void *words, size_t n) {
  auto *p = static_cast<uint8_t *>(words);
  for (size_t i = 0; i < n; i++, p += 4) {
    uint8_t a = p[0], b = p[1];
    p[0] = p[3];
    p[1] = p[2];
    p[2] = b;
    p[3] = a;
  }
}

namespace {

// With a URL, file and size are ignored: the file is opened to learn its size, then kept if
// keepOpen is set or closed until a frame needs it. Without one, the stream takes over the given
// file, which Font_Stream_destroy closes. The context is kept for reopening and must outlive that
// use.
long create(WenaxContext *ctx, const Url *url, File *file, uint64_t size, uint32_t byteOrder, bool keepOpen,
            Font_Stream **stream) {
  *stream = nullptr;
  auto *s = static_cast<Font_Stream *>(Pal_Mem_calloc(1, sizeof(Font_Stream)));
  if (s == nullptr) return Font_Err_NoMemory;
  s->byteOrder = byteOrder;
  s->context = ctx;
  if (url != nullptr) {
    File *f = nullptr;
    uint32_t outFlags = 0;
    long err = File_open(url, kOpenFlags, &f, &outFlags, ctx);
    if (err == 0) err = File_getInfo(f, File_Info_Size, &s->fileSize);
    if (err == 0) {
      s->url = Url_copy(url);
      if (s->url == nullptr) err = Font_Err_NoMemory;
    }
    if (err == 0 && keepOpen) {
      s->file = f;
      s->open = 1;
      // Makes the first read seek, whatever asking for the size did to the position. A file handed
      // in by the caller gets the same treatment through the zeroed structure.
      s->filePosKnown = 0;
    } else {
      File_close(f);
    }
    if (err != 0) {
      Url_destroy(s->url);
      Pal_Mem_free(s);
      return err;
    }
  } else {
    s->file = file;
    s->fileSize = size;
    s->open = 1;
  }
  *stream = s;
  return 0;
}

}  // namespace

long Font_Stream_create(WenaxContext *ctx, const Url *url, File *file, uint64_t size, uint32_t byteOrder,
                        Font_Stream **stream) {
  return create(ctx, url, file, size, byteOrder, false, stream);
}

long Font_Stream_createOpen(WenaxContext *ctx, const Url *url, uint32_t byteOrder, Font_Stream **stream) {
  // In create a null URL means that a file is handed over, and there is none here, so it is
  // refused first.
  if (url == nullptr) {
    *stream = nullptr;
    return Font_Err_BadState;
  }
  return create(ctx, url, nullptr, 0, byteOrder, true, stream);
}

// Opens nothing, so a wrong size goes unnoticed until a read runs past the file's real end. The
// stream owns the URL only on success; after an error it is still the caller's, which is why
// Font_Stream_createSized destroys its copy then.
long Font_Stream_createSizedTaking(WenaxContext *ctx, Url *url, uint64_t size, uint32_t byteOrder, Font_Stream **stream) {
  *stream = nullptr;
  if (url == nullptr) return Font_Err_BadState;
  auto *s = static_cast<Font_Stream *>(Pal_Mem_calloc(1, sizeof(Font_Stream)));
  if (s == nullptr) return Font_Err_NoMemory;
  s->byteOrder = byteOrder;
  s->context = ctx;
  s->fileSize = size;
  s->url = url;
  *stream = s;
  return 0;
}

long Font_Stream_createSized(WenaxContext *ctx, const Url *url, uint64_t size, uint32_t byteOrder,
                             Font_Stream **stream) {
  *stream = nullptr;
  if (url == nullptr) return Font_Err_BadState;
  Url *copy = Url_copy(url);
  if (copy == nullptr) return Font_Err_NoMemory;
  long err = Font_Stream_createSizedTaking(ctx, copy, size, byteOrder, stream);
  if (err != 0) Url_destroy(copy);
  return err;
}

void Font_Stream_destroy(Font_Stream *stream) {
  if (stream == nullptr) return;
  dropHeld(stream);
  if (stream->open) File_close(stream->file);
  Url_destroy(stream->url);
  Pal_Mem_free(stream);
}

// Does nothing on an open stream. One without a URL has nothing to open from.
long Font_Stream_open(Font_Stream *stream) {
  if (stream->open) return 0;
  if (stream->url == nullptr) return Font_Err_BadState;
  uint32_t outFlags = 0;
  File *f = nullptr;
  long err = File_open(stream->url, kOpenFlags, &f, &outFlags, stream->context);
  if (err != 0) return err;
  stream->file = f;
  stream->open = 1;
  // A fresh handle stands at offset 0, so a first read there needs no seek.
  stream->filePos = 0;
  stream->filePosKnown = 1;
  return 0;
}

long Font_Stream_close(Font_Stream *stream) {
  // The held bytes go in any case: a closed stream keeps only what reopens it.
  dropHeld(stream);
  // A stream over an owned file keeps it: there is nothing to reopen it from.
  if (!stream->open || stream->url == nullptr) return 0;
  long err = File_close(stream->file);
  stream->file = nullptr;
  stream->open = 0;
  // Ends the frame, so reads are refused until Font_Stream_openFrame reopens the file. The stream
  // counts as closed even if File_close returned an error.
  stream->frameSize = 0;
  return err;
}

long Font_Stream_openFrame(WenaxContext *ctx, Font_Stream *stream, uint64_t start, uint64_t size) {
  (void)ctx;
  // Cleared before anything can fail, so after an error the previous frame cannot be read by
  // mistake.
  stream->frameSize = 0;
  stream->framePos = 0;
  stream->frameBytes = nullptr;
  bool opened = false;
  if (!stream->open) {
    long err = Font_Stream_open(stream);
    if (err != 0) return err;
    opened = true;
  }
  // Written without start + size, which could wrap. In a file of 1000 bytes, a frame at 900 has
  // room for 100, so a size of 200 is refused.
  if (start > stream->fileSize || size > stream->fileSize - start) {
    // Only a file opened by this call is closed again; one that was open before stays open with
    // its held bytes.
    if (opened) Font_Stream_close(stream);
    return Font_Err_FrameBeyond;
  }
  // Nothing is read yet: a frame whose bytes are held reads from them, any other fetches them when read.
  stream->frameStart = start;
  stream->frameSize = size;
  stream->frameBytes = size > 0 ? held(stream, start, size) : nullptr;
  return 0;
}

// Ends just the frame: the file stays open and the held bytes remain for the next one.
long Font_Stream_closeFrame(Font_Stream *stream) {
  stream->frameSize = 0;
  stream->frameBytes = nullptr;
  return 0;
}

// Moves the position without reading. Landing exactly on the end is allowed: at 4 in a frame of
// 10, a jump of 6 works and 7 fails.
long Font_Stream_jumpFrame(Font_Stream *stream, uint64_t n) {
  if (n == 0) return 0;
  if (stream->framePos > stream->frameSize || n > stream->frameSize - stream->framePos) return Font_Err_FrameJump;
  stream->framePos += n;
  return 0;
}

// The position is kept. If the new size falls short of it, reads and jumps fail until the frame
// grows again.
long Font_Stream_changeFrameSize(Font_Stream *stream, uint64_t size) {
  if (size > stream->fileSize - stream->frameStart) return Font_Err_FrameBeyond;
  stream->frameSize = size;
  // Looked up again because the bytes held for the old size may not cover the new one.
  stream->frameBytes = size > 0 ? held(stream, stream->frameStart, size) : nullptr;
  return 0;
}

// Extends the frame at its end and leaves the position alone, so a reader can take a count first
// and then make room for what it counts.
long Font_Stream_increaseFrameSize(Font_Stream *stream, uint64_t n) {
  uint64_t room = stream->fileSize - stream->frameStart;
  if (stream->frameSize > room || n > room - stream->frameSize) return Font_Err_FrameBeyond;
  stream->frameSize += n;
  stream->frameBytes = held(stream, stream->frameStart, stream->frameSize);
  return 0;
}

long Font_Stream_getUint8(uint8_t *out, Font_Stream *stream) { return readValue(stream, out, 1); }

// In any byte order but big-endian, the bytes are copied as they stand and so read in the host's
// order. On an error *out is left untouched.
long Font_Stream_getUint16(uint16_t *out, Font_Stream *stream) {
  uint8_t b[2];
  long err = readValue(stream, b, 2);
  if (err != 0) return err;
  if (stream->byteOrder == Font_Stream_BigEndian) {
    *out = static_cast<uint16_t>(b[0] << 8 | b[1]);
  } else {
    memcpy(out, b, 2);
  }
  return 0;
}

// The bytes are widened to 32 bits before shifting, as a top byte of 0x80 or more shifted by 24
// would overflow a signed int.
long Font_Stream_getUint32(uint32_t *out, Font_Stream *stream) {
  uint8_t b[4];
  long err = readValue(stream, b, 4);
  if (err != 0) return err;
  if (stream->byteOrder == Font_Stream_BigEndian) {
    *out = static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 | static_cast<uint32_t>(b[2]) << 8 |
           b[3];
  } else {
    memcpy(out, b, 4);
  }
  return 0;
}

// Copies raw bytes without regard to the stream's byte order. A length of 0 succeeds even with no
// frame open.
long Font_Stream_getBlock(Font_Stream *stream, void *destination, uint64_t n) {
  if (n == 0) return 0;
  return readValue(stream, static_cast<uint8_t *>(destination), n);
}

// Expects the position at the frame's end, since it grows the frame by just what it reads: for a
// count of 3, first 2 bytes, then 6. On success the caller owns the list and releases it with
// Pal_Mem_free.
long Font_Stream_loadUint16List(Font_Stream *stream, uint16_t *count, uint16_t **list) {
  *count = 0;
  *list = nullptr;
  long err = Font_Stream_increaseFrameSize(stream, 2);
  uint8_t b[2];
  if (err == 0) err = Font_Stream_getBlock(stream, b, 2);
  if (err != 0) return err;
  uint16_t n = static_cast<uint16_t>(b[0] << 8 | b[1]);
  err = Font_Stream_increaseFrameSize(stream, 2ull * n);
  // The room in the file is checked before any memory is allocated. A count of 0 is a success with
  // a null list.
  if (err != 0 || n == 0) return err;
  auto *values = static_cast<uint16_t *>(Pal_Mem_malloc(2ull * n));
  if (values == nullptr) return Font_Err_NoMemory;
  err = Font_Stream_getBlock(stream, values, 2ull * n);
  if (err != 0) {
    Pal_Mem_free(values);
    return err;
  }
  // The list is big-endian whatever the stream's byte order.
  for (uint16_t i = 0; i < n; i++) {
    auto *p = reinterpret_cast<uint8_t *>(&values[i]);
    values[i] = static_cast<uint16_t>(p[0] << 8 | p[1]);
  }
  *count = n;
  *list = values;
  return 0;
}

uint64_t Font_Stream_getFramePos(const Font_Stream *stream) { return stream->framePos; }
uint64_t Font_Stream_getFrameSize(const Font_Stream *stream) { return stream->frameSize; }
uint64_t Font_Stream_getSize(const Font_Stream *stream) { return stream->fileSize; }
const Url *Font_Stream_getUrl(const Font_Stream *stream) { return stream->url; }

// The caller gets a handle of its own to close. A stream with a URL opens the file anew, so this
// works while the stream is closed; one without duplicates its file.
long Font_Stream_getDuplicateFileHandle(WenaxContext *ctx, Font_Stream *stream, File **file) {
  *file = nullptr;
  if (stream->url != nullptr) {
    uint32_t outFlags = 0;
    return File_open(stream->url, kOpenFlags, file, &outFlags, ctx);
  }
  return File_duplicateHandle(stream->file, file);
}

// Fetches the given ranges in few reads, so that later frames find their bytes held. Ranges it
// leaves out are no error; their frames read them from the file as usual.
long Font_Stream_readAhead(Font_Stream *stream, const Font_Stream_Range *ranges, uint32_t count) {
  if (stream == nullptr || ranges == nullptr || count == 0) return 0;
  if (!stream->open) {
    long err = Font_Stream_open(stream);
    if (err != 0) return err;
  }
  // The ranges in file order, clipped to the file and without those held already.
  Font_Stream_Range sorted[2 * Font_Stream_MaxBlocks];
  uint32_t n = 0;
  for (uint32_t i = 0; i < count && n < 2 * Font_Stream_MaxBlocks; i++) {
    uint64_t start = ranges[i].start;
    if (start >= stream->fileSize || ranges[i].length == 0) continue;
    uint64_t length = ranges[i].length < stream->fileSize - start ? ranges[i].length : stream->fileSize - start;
    if (held(stream, start, length) != nullptr) continue;
    uint32_t k = n++;
    // An insertion sort by start: larger starts move up one place until the new range fits. The
    // merging below relies on this order.
    for (; k > 0 && sorted[k - 1].start > start; k--) sorted[k] = sorted[k - 1];
    sorted[k] = {start, length};
  }
  for (uint32_t i = 0; i < n && stream->blockCount < Font_Stream_MaxBlocks;) {
    uint64_t start = sorted[i].start, end = start + sorted[i].length;
    uint32_t next = i + 1;
    // Joins ranges while the gap is small. From 1000 to 1500, a range at 3000 of length 200 starts
    // before 1500 + 4096, so one block of 2200 bytes covers both.
    for (; next < n && sorted[next].start <= end + kMergeGap; next++) {
      uint64_t e = sorted[next].start + sorted[next].length;
      uint64_t grown = e > end ? e : end;
      // end is still unchanged here, so the range that would make the block too large starts the
      // next one.
      if (grown - start > kMaxBlock) break;
      end = grown;
    }
    i = next;
    if (end - start > kMaxBlock) continue;
    auto *bytes = static_cast<uint8_t *>(Pal_Mem_malloc(static_cast<size_t>(end - start)));
    if (bytes == nullptr) return Font_Err_NoMemory;
    long err = readFile(stream, start, bytes, end - start);
    // Blocks stored by earlier turns of the loop stay valid and in use; only the one that failed
    // is freed.
    if (err != 0) {
      Pal_Mem_free(bytes);
      return err;
    }
    stream->blocks[stream->blockCount++] = {start, end - start, bytes};
  }
  return 0;
}

// Counts bytes in use, not the window's capacity. A stretch held by both the window and a block
// counts twice.
uint64_t Font_Stream_heldBytes(const Font_Stream *stream) {
  uint64_t total = stream->window.length;
  for (uint32_t i = 0; i < stream->blockCount; i++) total += stream->blocks[i].length;
  return total;
}
