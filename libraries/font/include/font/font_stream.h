// The font stream: a framed reader over a font file reached by URL (opened per frame when closed) or over
// an owned open file. Every read happens inside a frame opened on one table; no read passes its end. The
// bytes come from the file a table (or a read-ahead block) at a time, not value by value.
#pragma once

#include <cstddef>
#include <cstdint>

struct WenaxContext;
struct Url;
struct File;

// Byte orders: 24 swaps 16- and 32-bit values of a big-endian file, 23 takes them as stored.
constexpr uint32_t Font_Stream_BigEndian = 24;
constexpr uint32_t Font_Stream_AsStored = 23;

// File bytes held in memory: [start, start + length).
struct Font_Stream_Block {
  uint64_t start;
  uint64_t length;
  uint8_t *bytes;
};

// Read-ahead blocks one stream keeps at most; further ranges are read when their frames are.
constexpr uint32_t Font_Stream_MaxBlocks = 8;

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
  // The last bytes read for a frame (capacity in windowCapacity), and the blocks read ahead; all are
  // dropped when the stream closes.
  Font_Stream_Block window;
  uint64_t windowCapacity;
  Font_Stream_Block blocks[Font_Stream_MaxBlocks];
  uint32_t blockCount;
  uint64_t filePos;        // where the file stands, when filePosKnown
  uint32_t filePosKnown;
  const uint8_t *frameBytes;  // the whole frame among the bytes held, or NULL
};

// A file range for Font_Stream_readAhead.
struct Font_Stream_Range {
  uint64_t start;
  uint64_t length;
};

long Font_Stream_create(WenaxContext *ctx, const Url *url, File *file, uint64_t size, uint32_t byteOrder,
                        Font_Stream **stream);
// As Font_Stream_create with a URL, but the file stays open for the frames that follow at once, which saves
// opening it twice; whoever creates it so closes it (Font_Stream_close) when done.
long Font_Stream_createOpen(WenaxContext *ctx, const Url *url, uint32_t byteOrder, Font_Stream **stream);
// A stream over the file at url whose size the caller has just learnt (the font catalogue, from its check of
// the file): nothing is opened until the first frame.
long Font_Stream_createSized(WenaxContext *ctx, const Url *url, uint64_t size, uint32_t byteOrder,
                             Font_Stream **stream);
// Font_Stream_createSized that takes the URL over instead of copying it; on failure it stays the caller's.
long Font_Stream_createSizedTaking(WenaxContext *ctx, Url *url, uint64_t size, uint32_t byteOrder, Font_Stream **stream);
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
// Reads the ranges (clipped to the file) into blocks kept until the stream closes, ranges that lie close
// together in one read, so that the frames later opened on them read no more from the file. Opens the file
// when it is closed. Ranges beyond the block limit are left to their frames.
long Font_Stream_readAhead(Font_Stream *stream, const Font_Stream_Range *ranges, uint32_t count);
// Bytes kept by read-ahead blocks and the frame window, for the tests and the benches.
uint64_t Font_Stream_heldBytes(const Font_Stream *stream);

// Byte-order helpers of the font readers.
uint16_t rev_s(uint16_t value);
void rev_s_block(void *array, size_t n);
void rev_l_block(void *words, size_t n);
