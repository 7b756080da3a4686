// What the compression sources share: the stream record, its header states and the module's limits.
#pragma once

#include "compress/zlib_glue.h"

#include <zlib.h>

#include <cstddef>
#include <cstdint>

namespace zlib_internal {

// The largest buffer ZLib_inflateRaw grows to. Deflate expands by at most about a thousand to one, so
// without a bound a few hundred kilobytes of hostile input could claim gigabytes.
constexpr size_t kMaxInflateRawBytes = size_t{256} << 20;

// Deflate's settings, for every deflate stream of the module.
constexpr int kLevel = 9;
constexpr int kWindowBits = 15;
constexpr int kMemLevel = 8;

// Parallel deflate: at most this many worker threads per stream, and this many pieces in flight (queued,
// being deflated or waiting to be taken), which bounds the memory a stream holds to a few hundred kilobytes.
constexpr int kParallelDeflateThreads = 4;
constexpr uint32_t kParallelDeflateSlots = 2 * kParallelDeflateThreads;

// The zlib version the glue is written against; zlib checks that its major version matches.
constexpr const char kZlibVersion[] = "1.2.12";

// Where an inflate stream is in its gzip framing. Streams without a gzip header start at kDeflateData;
// only gzip streams go on to the trailer.
enum HeaderState : int32_t {
  kFixedHeader = 0,  // the fixed 10-byte header
  kExtraField = 1,   // FEXTRA: XLEN and its bytes
  kFileName = 2,     // FNAME: up to a zero byte
  kComment = 3,      // FCOMMENT: up to a zero byte
  kHeaderCrc = 4,    // FHCRC: two bytes
  kDeflateData = 5,
  kTrailer = 6,     // CRC-32 and length of the inflated data, 8 bytes little-endian
  kEnded = 7,       // trailer read and matched
  kBadTrailer = 8,  // trailer read and not matched
  kBadHeader = 9,   // a header that is not a gzip member's: no deflate data is read after it
};

// The fixed header's first bytes: the gzip magic and the one compression method there is, deflate.
constexpr uint8_t kMagic0 = 0x1F;
constexpr uint8_t kMagic1 = 0x8B;
constexpr uint8_t kMethodDeflate = 8;
constexpr int32_t kMethodByteIndex = 2;

// Gzip header flag bits; the top three are reserved and must be clear.
constexpr uint8_t kFlagHeaderCrc = 0x02;
constexpr uint8_t kFlagExtra = 0x04;
constexpr uint8_t kFlagName = 0x08;
constexpr uint8_t kFlagComment = 0x10;
constexpr uint8_t kFlagsReserved = 0xE0;

constexpr int32_t kFixedHeaderSize = 10;
constexpr int32_t kFlagByteIndex = 3;
constexpr int32_t kTrailerSize = 8;

// zlib's allocation hooks over the engine heap; deflate's memory is cleared, as zlib asks of it.
voidpf inflateAlloc(voidpf, uInt items, uInt size);
voidpf deflateAlloc(voidpf, uInt items, uInt size);
void zlibFree(voidpf, voidpf address);

// ZLib_inflateRaw with its output bounded by limit bytes instead of kMaxInflateRawBytes.
long inflateRawWithin(const unsigned char *input, size_t inputLength, unsigned char **output, size_t *outputLength,
                      size_t limit);

}  // namespace zlib_internal

struct ZLib {
  z_stream z;
  // Inflate streams only.
  int32_t headerState;
  uint8_t flags;        // FLG of the gzip header
  int32_t counter;      // bytes of the current header field or of the trailer seen so far
  int32_t extraLength;  // XLEN
  uint32_t headerCrc;   // CRC-32 of the header bytes before FHCRC, which holds its low 16 bits
  uint16_t storedHeaderCrc;
  bool checksTrailer;     // a gzip member: its trailer follows the deflate data
  uint32_t crc;           // CRC-32 of what was inflated since the start or the last reset
  uint32_t inflatedSize;  // bytes inflated since then, modulo 2^32 as the trailer keeps them
  unsigned char trailer[zlib_internal::kTrailerSize];
};
