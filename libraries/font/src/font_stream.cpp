// The font stream: frames over a font file, big-endian values, bounded block reads.
#include "font/font_stream.h"

#include <cstring>

#include "font/font_errors.h"
#include "fs/file.h"
#include "pal/mem.h"
#include "url/url.h"

namespace {

// Read access with random access wanted: the readers jump between tables.
constexpr uint32_t kOpenFlags = File_Flag_Read | File_Flag_RandomAccess;
// Block reads go through the file in pieces of at most this many bytes.
constexpr uint64_t kBlockPiece = 4096;

// Reads exactly n bytes at the file's position; a file that ends early is a read beyond the frame.
long readRaw(Font_Stream *s, uint8_t *dst, uint64_t n) {
  while (n > 0) {
    size_t want = static_cast<size_t>(n < kBlockPiece ? n : kBlockPiece);
    const uint8_t *window = nullptr;
    size_t got = 0;
    long err = File_read(s->file, want, &window, &got);
    if (err != 0) return err;
    size_t take = got < want ? got : want;
    if (take > 0) memcpy(dst, window, take);
    err = File_readDone(s->file, take);
    if (err != 0) return err;
    if (take == 0) return Font_Err_ReadBeyond;
    dst += take;
    n -= take;
  }
  return 0;
}

long readValue(Font_Stream *s, uint8_t *bytes, uint64_t n) {
  if (s->frameSize == 0 || s->framePos > s->frameSize || n > s->frameSize - s->framePos) return Font_Err_ReadBeyond;
  long err = readRaw(s, bytes, n);
  if (err != 0) return err;
  s->framePos += n;
  return 0;
}

}  // namespace

uint16_t rev_s(uint16_t value) { return static_cast<uint16_t>((value >> 8) | (value << 8)); }

void rev_s_block(void *array, size_t n) {
  auto *p = static_cast<uint8_t *>(array);
  for (size_t i = 0; i < n; i++, p += 2) {
    uint8_t t = p[0];
    p[0] = p[1];
    p[1] = t;
  }
}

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

long Font_Stream_create(WenaxContext *ctx, const Url *url, File *file, uint64_t size, uint32_t byteOrder,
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
    File_close(f);
    if (err == 0) {
      s->url = Url_copy(url);
      if (s->url == nullptr) err = Font_Err_NoMemory;
    }
    if (err != 0) {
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

void Font_Stream_destroy(Font_Stream *stream) {
  if (stream == nullptr) return;
  if (stream->open) File_close(stream->file);
  Url_destroy(stream->url);
  Pal_Mem_free(stream);
}

long Font_Stream_open(Font_Stream *stream) {
  if (stream->open) return 0;
  if (stream->url == nullptr) return Font_Err_BadState;
  uint32_t outFlags = 0;
  File *f = nullptr;
  long err = File_open(stream->url, kOpenFlags, &f, &outFlags, stream->context);
  if (err != 0) return err;
  stream->file = f;
  stream->open = 1;
  return 0;
}

long Font_Stream_close(Font_Stream *stream) {
  // A stream over an owned file keeps it: there is nothing to reopen it from.
  if (!stream->open || stream->url == nullptr) return 0;
  long err = File_close(stream->file);
  stream->file = nullptr;
  stream->open = 0;
  stream->frameSize = 0;
  return err;
}

long Font_Stream_openFrame(WenaxContext *ctx, Font_Stream *stream, uint64_t start, uint64_t size) {
  (void)ctx;
  stream->frameSize = 0;
  stream->framePos = 0;
  bool opened = false;
  if (!stream->open) {
    long err = Font_Stream_open(stream);
    if (err != 0) return err;
    opened = true;
  }
  if (start > stream->fileSize || size > stream->fileSize - start) {
    if (opened) Font_Stream_close(stream);
    return Font_Err_FrameBeyond;
  }
  long err = File_setPos(stream->file, start);
  if (err != 0) return err;
  stream->frameStart = start;
  stream->frameSize = size;
  return 0;
}

long Font_Stream_closeFrame(Font_Stream *stream) {
  stream->frameSize = 0;
  return 0;
}

long Font_Stream_jumpFrame(Font_Stream *stream, uint64_t n) {
  if (n == 0) return 0;
  if (stream->framePos > stream->frameSize || n > stream->frameSize - stream->framePos) return Font_Err_FrameJump;
  long err = File_setPos(stream->file, stream->frameStart + stream->framePos + n);
  if (err != 0) return err;
  stream->framePos += n;
  return 0;
}

long Font_Stream_changeFrameSize(Font_Stream *stream, uint64_t size) {
  if (size > stream->fileSize - stream->frameStart) return Font_Err_FrameBeyond;
  stream->frameSize = size;
  return 0;
}

long Font_Stream_increaseFrameSize(Font_Stream *stream, uint64_t n) {
  uint64_t room = stream->fileSize - stream->frameStart;
  if (stream->frameSize > room || n > room - stream->frameSize) return Font_Err_FrameBeyond;
  stream->frameSize += n;
  return 0;
}

long Font_Stream_getUint8(uint8_t *out, Font_Stream *stream) { return readValue(stream, out, 1); }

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

long Font_Stream_getBlock(Font_Stream *stream, void *destination, uint64_t n) {
  if (n == 0) return 0;
  return readValue(stream, static_cast<uint8_t *>(destination), n);
}

long Font_Stream_loadUint16List(Font_Stream *stream, uint16_t *count, uint16_t **list) {
  *count = 0;
  *list = nullptr;
  long err = Font_Stream_increaseFrameSize(stream, 2);
  uint8_t b[2];
  if (err == 0) err = Font_Stream_getBlock(stream, b, 2);
  if (err != 0) return err;
  uint16_t n = static_cast<uint16_t>(b[0] << 8 | b[1]);
  err = Font_Stream_increaseFrameSize(stream, 2ull * n);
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

long Font_Stream_getDuplicateFileHandle(WenaxContext *ctx, Font_Stream *stream, File **file) {
  *file = nullptr;
  if (stream->url != nullptr) {
    uint32_t outFlags = 0;
    return File_open(stream->url, kOpenFlags, file, &outFlags, ctx);
  }
  return File_duplicateHandle(stream->file, file);
}
