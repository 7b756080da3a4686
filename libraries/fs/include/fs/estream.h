// Pull streams: a reader takes bytes straight out of the window between cur and end and asks the stream
// to refill it only when it is empty. Sources make streams over a memory block, an open file (directly
// or fully buffered), a range of another stream, a shared source read by several readers (tee), a source
// that can hold a requested run of bytes contiguous (bufferable) and a queue that producers fill while
// one consumer reads (byte queue).
//
// A stream is used by one reader at a time; only tee readers and the byte queue's producer side may be
// used from other threads.
#pragma once

#include <cstddef>
#include <cstdint>

struct WenaxContext;
struct File;

// Error codes.
constexpr long EStream_Err_CannotSeek = 0x3C00;   // 15360: the stream has no seek
constexpr long EStream_Err_OutOfRange = 0x3C01;   // 15361: outside a memory block, or any byte-queue seek
constexpr long EStream_Err_UnknownMeta = 0x3C02;  // 15362: a meta key the stream does not serve
constexpr long Memory_stream_Err_End = 0x3B00;    // 15104: the memory cursor would leave its block

// Resource limits. A buffered file source sizes its first buffer by the file's announced length, but
// never above this, so a length that a container merely claims cannot make it allocate at once.
constexpr size_t EStream_BufferedFirstAllocationLimit = size_t{1} << 20;
// The windows that file sources ask for, the tee readers' buffers and the bit-reversed substream's.
constexpr size_t EStream_FileWindow = 4096;
constexpr size_t EStream_TeeBuffer = 256;
constexpr size_t EStream_ReversedBuffer = 1024;

// Results of fill besides a byte.
constexpr int EStream_End = -1;    // end of the data, or an error was met (see lastError)
constexpr int EStream_Again = -2;  // no data yet: try again

// Meta keys.
enum : int {
  EStream_Meta_SetNotify = 1,    // byte queue, in: EStream_Notify
  EStream_Meta_DropAll = 3,      // byte queue
  EStream_Meta_DropToSync = 4,   // byte queue
  EStream_Meta_Counters = 5,     // byte queue, out: EStream_QueueCounters
  EStream_Meta_Position = 6,     // out: uint32_t, the position of the next byte to be read
  EStream_Meta_GiveBack = 7,     // file source: give the unread window back, or let go of the file
  EStream_Meta_Flush = 8,        // none
  EStream_Meta_RandomCheap = 9,  // out: int32_t 0 or 1
  EStream_Meta_Length = 10,      // out: uint64_t
  EStream_Meta_Url = 11,         // out: Url *, new, destroyed by the caller
  EStream_Meta_FileType = 12,    // out: int32_t
  EStream_Meta_Header = 13,      // in and out: EStream_HeaderQuery
};

struct EStream {
  int (*fill)(EStream *stream);  // the window's first byte (cur just past it), EStream_End or EStream_Again
  long (*seek)(EStream *stream, int64_t position);  // NULL for a stream that cannot seek
  int64_t length;                                   // 0 when not known
  int64_t lastError;                                // first error met while filling; 0 none
  void (*destroy)(EStream *stream);
  long (*meta)(EStream *stream, int key, void *value);
  const uint8_t *cur;  // next unread byte of the window
  const uint8_t *end;  // end of the window
};

// The next byte, or what fill answers once the window is empty.
inline int EStream_getByte(EStream *stream) {
  return stream->cur < stream->end ? *stream->cur++ : stream->fill(stream);
}

struct EStream_Notify {
  void (*callback)(EStream *stream, void *userData);
  void *userData;
};

struct EStream_QueueCounters {
  uint32_t sinceSync;  // bytes queued since the reader last passed a sync point
  uint32_t unread;     // bytes queued and not yet read
};

struct EStream_HeaderQuery {
  const char *name;  // in
  char *value;       // out: new, freed by the caller; NULL when there is none
};

// For a stream whose window is empty: fills until fill stops answering EStream_Again (at once with
// nonBlocking), then steps back onto the returned byte. The bytes now in the window; 0 at the end;
// EStream_Again only when nonBlocking.
int EStream_fillBuffer(EStream *stream, int nonBlocking);
long EStream_seek(EStream *stream, int64_t position);
// length when known, else meta key 10; 0 when that fails.
uint64_t EStream_length(EStream *stream);
uint32_t EStream_length32(EStream *stream);
long EStream_meta(EStream *stream, int key, void *value);
// Hands out lastError and clears it.
long EStream_lastError(EStream *stream);
void EStream_destroy(EStream *stream);

// The block stays the caller's and must outlive the stream. NULL when memory runs out.
EStream *EStream_fromMemory(const void *data, size_t length);

// File sources. The stream closes the file in destroy when closeFile is set; a failed creation leaves
// the file to the caller.
long EStream_createFromFs(File *file, EStream **stream, int buffered, int closeFile);
// offset and length bytes of a file opened for random access (8 otherwise); the stream ends there.
long EStream_createFromFsPart(File *file, uint64_t offset, uint64_t length, EStream **stream, int closeFile);
// Puts newFile (possibly NULL) in place of a file source's handle and hands the old one back, for the
// caller to close; NULL for any other stream.
File *EStream_changeFileHandle(EStream *stream, File *newFile);

// length bytes of source from its current position on; the source must outlive the substream. With
// reverseBits each byte comes with its bit order reversed.
long EStream_createSubstream(EStream *source, uint32_t length, int reverseBits, EStream **stream);

// A shared source that several readers read independently; the tee owns the source (destroyed at once
// when the tee cannot be made) and lives while the tee handle or a reader holds it.
struct EStream_Tee;
long EStream_createTee(WenaxContext *ctx, EStream *source, int multiThreaded, EStream_Tee **tee);
long EStream_createEStreamFromTee(EStream_Tee *tee, EStream **stream);
void EStream_destroyTee(EStream_Tee *tee);

// A stream over source that can make a requested run of bytes contiguous. NULL when memory runs out
// (the source is then destroyed when destroySource is set).
EStream *EStream_createBufferable(EStream *source, int destroySource);
// Makes at least n bytes contiguous in the window, or as many as the source still has; the bytes now in
// the window, 0 at the end or after an error.
size_t EStream_Bufferable_requestInternal(EStream *stream, size_t n);

// A queue of byte blocks and sync points; its reader answers EStream_Again at each sync point.
long EStream_createByteQueue(WenaxContext *ctx, EStream **stream);
// Without copy the bytes are borrowed until the reader has passed them. Blocks of 4 GiB or more are
// refused (16).
long ByteQueue_queueBytes(EStream *stream, const void *data, size_t length, int copy);
long ByteQueue_queueSyncPoint(EStream *stream);

// A plain read cursor over a block (not a stream).
struct Memory_stream {
  const uint8_t *data;
  uint32_t position;
  uint32_t size;
};

void Memory_stream_open(Memory_stream *cursor, const void *data, uint32_t size);
uint32_t Memory_stream_tell(const Memory_stream *cursor);
uint32_t Memory_stream_size(const Memory_stream *cursor);
// whence 0 from the start, 1 from the position, 2 to the end (offset unused); 15104 when the target
// lies outside the block, 16 for another whence.
long Memory_stream_seek(Memory_stream *cursor, int64_t offset, int whence);
// 15104 and nothing copied when fewer than n bytes are left.
long Memory_stream_readGeneric(Memory_stream *cursor, void *buffer, uint32_t n);
