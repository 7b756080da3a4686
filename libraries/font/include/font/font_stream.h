// The font stream: a framed reader over a font file reached by URL (opened per frame when closed) or over
// an owned open file. Every read happens inside a frame opened on one table; no read passes its end.
#pragma once

#include <cstddef>
#include <cstdint>

struct WenaxContext;
struct Url;
struct File;

// Byte orders: 24 swaps 16- and 32-bit values of a big-endian file, 23 takes them as stored.
constexpr uint32_t Font_Stream_BigEndian = 24;
constexpr uint32_t Font_Stream_AsStored = 23;

struct Font_Stream {
  Url *url;  // NULL for a stream over an owned file
  uint32_t open;
  File *file;
  uint32_t byteOrder;
  uint64_t fileSize;
  uint64_t frameStart;
  uint64_t frameSize;  // 0 when no frame is open
  uint64_t framePos;   // relative to the frame start
  WenaxContext *context;
};

long Font_Stream_create(WenaxContext *ctx, const Url *url, File *file, uint64_t size, uint32_t byteOrder,
                        Font_Stream **stream);
void Font_Stream_destroy(Font_Stream *stream);
long Font_Stream_open(Font_Stream *stream);
long Font_Stream_close(Font_Stream *stream);
long Font_Stream_openFrame(WenaxContext *ctx, Font_Stream *stream, uint64_t start, uint64_t size);
long Font_Stream_closeFrame(Font_Stream *stream);
long Font_Stream_jumpFrame(Font_Stream *stream, uint64_t n);
long Font_Stream_changeFrameSize(Font_Stream *stream, uint64_t size);
long Font_Stream_increaseFrameSize(Font_Stream *stream, uint64_t n);
long Font_Stream_getUint8(uint8_t *out, Font_Stream *stream);
long Font_Stream_getUint16(uint16_t *out, Font_Stream *stream);
long Font_Stream_getUint32(uint32_t *out, Font_Stream *stream);
long Font_Stream_getBlock(Font_Stream *stream, void *destination, uint64_t n);
// A big-endian u16 count and that many u16 values, growing the frame to hold them; the list is the caller's.
long Font_Stream_loadUint16List(Font_Stream *stream, uint16_t *count, uint16_t **list);
uint64_t Font_Stream_getFramePos(const Font_Stream *stream);
uint64_t Font_Stream_getFrameSize(const Font_Stream *stream);
uint64_t Font_Stream_getSize(const Font_Stream *stream);
const Url *Font_Stream_getUrl(const Font_Stream *stream);
long Font_Stream_getDuplicateFileHandle(WenaxContext *ctx, Font_Stream *stream, File **file);

// Byte-order helpers of the font readers.
uint16_t rev_s(uint16_t value);
void rev_s_block(void *array, size_t n);
void rev_l_block(void *words, size_t n);
