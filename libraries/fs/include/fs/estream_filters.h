// Stream filters: streams that read another stream, their source, and expose transformed bytes through
// their own window. LZW decoding (the PDF form and the TIFF forms), run-length (PackBits) decoding, zlib
// inflate and deflate, pixel replication of rows (expand) and 1-bit to 8-bit unpacking.
//
// No filter can seek; every filter passes meta keys to its source. The LZW, run-length, inflate and deflate
// filters leave their source to the caller, who must keep it alive; expand and unpack own theirs and destroy
// it with themselves. A filter that fails to be made leaves its source as it was.
//
// What LZW and inflate filters may produce is bounded. A caller that knows the decoded size declares it in
// the filter's `length` field: bytes past it end the data with EStream_Err_Expansion. Otherwise the output
// may not pass a floor of EStream_FilterRatioFloor bytes plus the ratio property times the compressed bytes
// consumed, so that a small input cannot expand without limit.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fs/estream.h"

struct ZLib_ParallelDeflate;

// Error codes of the filters; errors of the compression layer pass through as they come.
constexpr long EStream_Err_BadLzwCode = 0x3C03;  // 15363: an LZW code that cannot occur
constexpr long EStream_Err_Expansion = 0x3C04;   // 15364: more decoded bytes than declared or allowed
constexpr long EStream_Err_RleEnd = 0x3C05;      // 15365: the end of run-length data

// The most decoded bytes an LZW or inflate filter without a declared size may give per compressed byte
// consumed, read from the calling thread's engine context when the filter is made. The default sits above
// what either format can reach on real data (deflate tops out near 1,032 to 1, LZW with its table cleared
// near 1,400 to 1), so valid data is never refused; a deployment tightens it through the property.
inline constexpr const char *EStream_FilterMaxRatioKey = "StreamFilterMaxRatio";
constexpr uint32_t EStream_FilterDefaultMaxRatio = 2048;
// Bytes any filter may give before the ratio applies: short inputs that decode to small outputs.
constexpr uint64_t EStream_FilterRatioFloor = uint64_t{1} << 20;
// Output blocks of the LZW, run-length and inflate filters.
constexpr size_t EStream_FilterBlock = 1024;

// Strict LZW with codes packed most significant bit first, as PDF's LZWDecode; earlyChange 0 or 1.
long EStream_createLZWDecode(EStream *source, EStream **stream, int earlyChange);
// LZW with least-significant-bit-first packing and lenient decoding when asked: old-style TIFF LZW asks for
// both (codes above the next code and codes after the table has filled are taken rather than refused).
long EStream_createLZWDecodeGeneral(EStream *source, EStream **stream, int earlyChange, int lsbFirst, int lenient);
// PackBits: a length byte n below 128 is followed by n + 1 literal bytes, above 128 by one byte repeated
// 257 - n times; 128 ends the data, which records EStream_Err_RleEnd unless the source has an error.
long EStream_createRLEDecode(EStream *source, EStream **stream);
// zlib-wrapped inflate and deflate (level 9); the zlib state is made first and its error returned. Deflate
// cuts its input into pieces of 32,767 bytes, each ended by a sync flush and deflated on worker threads; its
// output lags its input by the pieces in flight, and an EStream_Again of the source only returns
// EStream_Again once every output that is done has been handed out.
// The deflate filter's piece: one byte less than a power of two keeps its flushes off the boundaries of
// readers' power-of-two output buffers, which some readers take for a damaged stream.
constexpr size_t EStream_DeflatePiece = 32767;
long EStream_createInflate(EStream *source, EStream **stream);
long EStream_createDeflate(EStream *source, EStream **stream);
// Deflate over the compressor in the caller's slot, made there when the slot is empty, so that the streams
// one after another of a writer share one: a stream that ends cleanly leaves it ready for the next, any
// other destroys it and empties the slot. The caller destroys what the slot holds at the end
// (ZLib_ParallelDeflate_destroy); the bytes are those of EStream_createDeflate.
long EStream_createDeflateKept(EStream *source, ZLib_ParallelDeflate **kept, EStream **stream);
// Rows of rowLength bytes in which every source byte stands 2^shift times, each row delivered 2^shift times;
// 16 for a shift outside 0 to 15 or a row length below 1.
long EStream_createExpand(EStream *source, int shift, int rowLength, EStream **stream);
// One output byte per bit of rows of width pixels, most significant bit first: a set bit gives 0x00, a
// clear one 0xFF; the unused bits of each row's last byte are dropped. 16 for a width below 1.
long EStream_createUnpack1to8(EStream *source, int width, EStream **stream);
