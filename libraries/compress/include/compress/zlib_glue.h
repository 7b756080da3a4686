// The engine's only road to zlib: inflate and deflate streams on the engine heap with engine error codes, a
// gzip header and trailer reader for inflate streams, one-shot inflate helpers and CRC-32.
//
// A stream is made by one of the init functions (the caller's pointer is set only on success) and freed by
// the matching finish function. Every result is 0 for success, 1 when memory runs out (the engine heap's
// or zlib's own report) or one of the codes below.
#pragma once

#include <cstddef>
#include <cstdint>

struct ZLib;

constexpr long ZLib_Err_NoMemory = 1;
constexpr long ZLib_Err_InflateInit = 0x1600;    // inflate set-up failed
constexpr long ZLib_Err_Inflate = 0x1601;        // bad or truncated data, or a one-shot output too small
constexpr long ZLib_Err_InflateEnd = 0x1602;     // inflateEnd reported an error
constexpr long ZLib_Err_InflateReset = 0x1603;   // inflateReset failed
constexpr long ZLib_Err_DeflateInit = 0x1604;    // deflate set-up failed
constexpr long ZLib_Err_Deflate = 0x1605;        // deflate reported a stream error
constexpr long ZLib_Err_DeflateEnd = 0x1606;     // deflateEnd reported an error (the stream was not finished)
constexpr long ZLib_Err_InflateRawArg = 0x1607;  // bad argument to the whole-buffer inflate

// Start-up and shut-down hooks of the module; it keeps no state, so both do nothing.
long Zlib_initialise(void);
void Zlib_finalise(void);

// Inflate streams: zlib-wrapped data, a gzip member (header and trailer checked, raw deflate data between
// them), raw deflate data, and raw deflate data of a ZIP member.
long ZLib_inflateInit(ZLib **stream);
long ZLib_inflateGzipInit(ZLib **stream);
long ZLib_inflateRawInit(ZLib **stream);
long ZLib_inflatePkzipInit(ZLib **stream);

// Consumes what it can of the input into the output with a sync flush. On return *inputLength holds the
// input bytes not consumed and *outputLength the output space not used; *finished is 1 when the stream
// ended (for a gzip member: once its trailer has been read and matched). 0, 1, or 0x1601 for bad data, a
// gzip header that is not a member's (magic, method, reserved flags or header CRC wrong) or a gzip trailer
// that does not match what was inflated (*finished is then 1, and the stream answers 0x1601 from then on).
long ZLib_inflateStep(const unsigned char *input, size_t *inputLength, unsigned char *output, size_t *outputLength,
                      int *finished, ZLib *stream);
// Starts the deflate data over; a gzip stream keeps its place after the header. A NULL stream gives 0.
long ZLib_inflateReset(ZLib *stream);
// Ends and frees the stream; a NULL stream gives 0.
long ZLib_inflateFin(ZLib *stream);

// Deflate streams, level 9: zlib-wrapped, or raw for ZIP members.
long ZLib_deflateInit(ZLib **stream);
long ZLib_deflatePkzipInit(ZLib **stream);

// Runs deflate once over the input (with finish when finish is non-zero) into a new block of
// *inputLength + 128 bytes (640 without input) and hands over the block shrunk to what was produced, or
// NULL and a length of 0 when nothing was. *inputLength becomes the input not consumed. The caller frees
// the block with Pal_Mem_free.
long ZLib_deflateStep(const unsigned char *input, size_t *inputLength, unsigned char **output, size_t *outputLength,
                      int finish, ZLib *stream);
// Ends and frees the stream; 0x1606 when it was not finished, and it is freed all the same.
long ZLib_deflateFin(ZLib *stream);

// Parallel deflate: one zlib-wrapped stream, level 9 with a 32 KB window, whose input comes in pieces that
// are deflated on worker threads, each with the 32 KB of input before it as its dictionary and ended by a
// sync flush (the last also by a final block); their outputs come back in order, the zlib header before the
// first and the Adler-32 of all the input after the last. The bytes depend only on the input and on where it
// was cut into pieces, never on the threads. A stream of one piece starts no thread and gives the same bytes
// as a deflate stream given that piece with a sync flush and then finished.
struct ZLib_ParallelDeflate;

// The longest piece that ZLib_ParallelDeflate_queue takes.
constexpr size_t ZLib_ParallelDeflate_MaxPiece = size_t{1} << 20;

// Makes a stream that uses up to the module's bound of threads, fewer on a machine with few processors.
long ZLib_ParallelDeflate_create(ZLib_ParallelDeflate **stream);
// The same with at most `threads` worker threads; 0 deflates every piece on the caller's thread.
long ZLib_ParallelDeflate_createWithThreads(ZLib_ParallelDeflate **stream, int threads);
// Whether a piece can be queued now; when not, outputs have to be taken first (the slot of an output is
// free again once the next take has let go of it).
int ZLib_ParallelDeflate_hasRoom(const ZLib_ParallelDeflate *stream);
// Queues a copy of a piece of at most ZLib_ParallelDeflate_MaxPiece bytes; `last` ends the stream (the
// last piece may be empty). 16 for a bad argument, a piece after the last or a stream without room, 1 out
// of memory.
long ZLib_ParallelDeflate_queue(ZLib_ParallelDeflate *stream, const unsigned char *piece, size_t length, int last);
// Hands out the next piece's output, valid until the next call or the stream's end: waits for it when `wait`
// is non-zero, else gives a length of 0 while it is not ready, and also when nothing is queued. *ended is 1
// from the call that hands out the last output on. The first error of a piece (1 out of memory, 0x1605) is
// returned from then on.
long ZLib_ParallelDeflate_take(ZLib_ParallelDeflate *stream, int wait, const unsigned char **output,
                               size_t *outputLength, int *ended);
// Makes a stream whose last output has been handed out ready for a new zlib stream, as a new one would be
// but keeping its compressors, threads and buffers: a writer of many small streams then sets deflate up once.
// 16 for a stream that has not ended or has failed.
long ZLib_ParallelDeflate_restart(ZLib_ParallelDeflate *stream);
// Stops the threads once their current piece is done, and frees the stream; NULL is ignored.
void ZLib_ParallelDeflate_destroy(ZLib_ParallelDeflate *stream);

// Inflates a whole zlib-wrapped buffer into a caller buffer of the size the caller expects; 0x1601 unless
// the stream ends inside it.
long ZLib_inflateStream(const unsigned char *input, size_t inputLength, unsigned char *output, size_t outputLength);
// Inflates a whole raw deflate buffer into a buffer it allocates, freed with ZLib_inflateRawReleaseBuffer;
// nothing is handed back on error. Output beyond the module's limit on inflated bytes is refused with
// 0x1601, so a small hostile stream cannot claim unbounded memory.
long ZLib_inflateRaw(const unsigned char *input, size_t inputLength, unsigned char **output, size_t *outputLength);
void ZLib_inflateRawReleaseBuffer(unsigned char *buffer);

// The CRC-32 of ZIP and gzip, continued from crc over length bytes; NULL data gives the initial value.
uint32_t Zlib_crc32(uint32_t crc, const unsigned char *data, size_t length);
