// Inflate and deflate streams over zlib on the engine heap, with the gzip framing of inflate streams.
#include "zlib_internal.h"

#include "pal/cursor.h"
#include "pal/error.h"
#include "pal/mem.h"

#include <algorithm>
#include <climits>
#include <cstring>

using namespace zlib_internal;

// Wraps zlib's inflate and deflate in streams that work a step at a time on Pal_Mem memory. An
// init function has makeStream allocate the stream and pick its framing; steps then move data, and
// the matching Fin call releases everything. An inflate step passes its input through
// consumeHeader, zlib's inflate and consumeTrailer in that order, with headerState saying which
// part is due and counter how far that part has got, so input may be cut at any byte. A deflate
// step instead allocates its own output block and hands it to the caller.
voidpf zlib_internal::inflateAlloc(voidpf, uInt items, uInt size) { return Pal_Mem_malloc(size_t{items} * size); }
// Deflate's blocks come zeroed, unlike those of inflateAlloc, which widens to size_t before
// multiplying so that two uInt factors don't wrap where size_t has 64 bits.
voidpf zlib_internal::deflateAlloc(voidpf, uInt items, uInt size) { return Pal_Mem_calloc(items, size); }
void zlib_internal::zlibFree(voidpf, voidpf address) { Pal_Mem_free(address); }

namespace {

enum class Kind { InflateZlib, InflateGzip, InflateRaw, DeflateZlib, DeflateRaw };

// Deflate's output block for a step: the input's length plus this, or kDeflateBlockWithoutInput.
constexpr size_t kDeflateBlockSlack = 128;
constexpr size_t kDeflateBlockWithoutInput = 640;
// zlib counts in uInt; larger lengths are handed over a piece at a time.
constexpr size_t kMaxZlibCount = UINT_MAX;
// Leaves room for the slack: the largest step plus 128 is exactly UINT_MAX, so the block size
// still fits avail_out.
constexpr size_t kMaxDeflateStepInput = kMaxZlibCount - kDeflateBlockSlack;

bool isInflate(Kind kind) { return kind == Kind::InflateZlib || kind == Kind::InflateGzip || kind == Kind::InflateRaw; }

// Writes *out only on success; on failure the caller's pointer keeps its old value.
long makeStream(ZLib **out, Kind kind) {
  if (out == nullptr) return pal_err::kBadArgument;
  // Zeroing matters: zlib reads next_in, avail_in and opaque during init, and the header counter,
  // flags and CRCs all start from 0.
  auto *s = static_cast<ZLib *>(Pal_Mem_calloc(1, sizeof(ZLib)));
  if (s == nullptr) return ZLib_Err_NoMemory;
  s->z.zfree = zlibFree;
  int rc;
  switch (kind) {
    case Kind::InflateZlib:
      s->z.zalloc = inflateAlloc;
      rc = inflateInit_(&s->z, kZlibVersion, sizeof(z_stream));
      break;
    case Kind::InflateGzip:
    case Kind::InflateRaw:
      s->z.zalloc = inflateAlloc;
      // Negative window bits select raw deflate, so zlib looks for no wrapper and the gzip header
      // and trailer are left to consumeHeader and consumeTrailer.
      rc = inflateInit2_(&s->z, -kWindowBits, kZlibVersion, sizeof(z_stream));
      break;
    case Kind::DeflateZlib:
    case Kind::DeflateRaw:
      s->z.zalloc = deflateAlloc;
      rc = deflateInit2_(&s->z, kLevel, Z_DEFLATED, kind == Kind::DeflateZlib ? kWindowBits : -kWindowBits, kMemLevel,
                         Z_DEFAULT_STRATEGY, kZlibVersion, sizeof(z_stream));
      break;
  }
  // A failed zlib init has already released its own state, so just the wrapper is freed.
  if (rc != Z_OK) {
    Pal_Mem_free(s);
    if (rc == Z_MEM_ERROR) return ZLib_Err_NoMemory;
    return isInflate(kind) ? ZLib_Err_InflateInit : ZLib_Err_DeflateInit;
  }
  if (kind == Kind::InflateGzip) {
    s->headerState = kFixedHeader;
    s->checksTrailer = true;
  } else {
    s->headerState = kDeflateData;
  }
  *out = s;
  return 0;
}

// Adds header bytes to the running CRC that an FHCRC field checks.
void addToHeaderCrc(ZLib *s, const uint8_t *bytes, size_t n) {
  // Skipping empty pieces keeps a possibly null data pointer out of the CRC call.
  if (n != 0) s->headerCrc = Zlib_crc32(s->headerCrc, bytes, n);
}

// Whether a byte of the fixed header may stand where it stands: the magic, deflate as the method and no
// reserved flag, so that data that is not a gzip member is refused instead of inflated as one.
bool fixedByteIsValid(int32_t index, uint8_t byte) {
  switch (index) {
    case 0:
      return byte == kMagic0;
    case 1:
      return byte == kMagic1;
    case kMethodByteIndex:
      return byte == kMethodDeflate;
    case kFlagByteIndex:
      return (byte & kFlagsReserved) == 0;
    default:
      return true;
  }
}

// Runs the header state machine over the input, one byte at a time; states whose flag is clear pass on
// without taking a byte. The cursor ends where the header (or the input) ends; a header that cannot be a
// gzip member's leaves the stream in kBadHeader.
void consumeHeader(ZLib *s, pal::Cursor &in) {
  // Relies on the header states being numbered below kDeflateData. A return for lack of input
  // leaves state and counter as they are, and the next call resumes at that byte.
  while (s->headerState < kDeflateData) {
    switch (s->headerState) {
      case kFixedHeader: {
        uint8_t byte = 0;
        if (in.u8(&byte) != 0) return;
        if (!fixedByteIsValid(s->counter, byte)) {
          s->headerState = kBadHeader;
          return;
        }
        addToHeaderCrc(s, &byte, 1);
        if (s->counter == kFlagByteIndex) s->flags = byte;
        if (++s->counter == kFixedHeaderSize) s->headerState = kExtraField, s->counter = 0;
        break;
      }
      case kExtraField:
        if ((s->flags & kFlagExtra) == 0) {
          s->headerState = kFileName, s->counter = 0;
          break;
        }
        if (s->counter < 2) {
          uint8_t byte = 0;
          if (in.u8(&byte) != 0) return;
          addToHeaderCrc(s, &byte, 1);
          // The length is little-endian: bytes 0x34, 0x12 give 0x1234, or 4660.
          s->extraLength |= int32_t{byte} << (8 * s->counter);
          ++s->counter;
          break;
        }
        {
          // The counter includes the two length bytes. With a length of 8 and 3 payload bytes
          // taken it stands at 5, so 8 - (5 - 2) = 5 are still wanted. A length of 0 wants nothing
          // and moves on at once.
          size_t want = static_cast<size_t>(s->extraLength - (s->counter - 2));
          size_t take = std::min(want, in.remaining());
          addToHeaderCrc(s, in.rest().data(), take);
          in.skip(take);
          s->counter += static_cast<int32_t>(take);
          if (take < want) return;
          s->headerState = kFileName, s->counter = 0;
        }
        break;
      case kFileName:
      case kComment: {
        uint8_t flag = s->headerState == kFileName ? kFlagName : kFlagComment;
        if ((s->flags & flag) != 0) {
          std::span<const uint8_t> rest = in.rest();
          const void *zero = rest.empty() ? nullptr : std::memchr(rest.data(), 0, rest.size());
          // Without a terminator the whole piece is consumed and the state kept. Nothing is
          // buffered, so a long name costs no memory.
          if (zero == nullptr) {
            addToHeaderCrc(s, rest.data(), rest.size());
            in.skip(rest.size());
            return;
          }
          // Counts the terminating zero, which the header CRC covers too: "name.txt" gives 8 + 1 =
          // 9.
          size_t through = static_cast<size_t>(static_cast<const uint8_t *>(zero) - rest.data()) + 1;
          addToHeaderCrc(s, rest.data(), through);
          in.skip(through);
        }
        // Needs kFileName, kComment and kHeaderCrc to be consecutive values in that order.
        s->headerState = s->headerState + 1, s->counter = 0;
        break;
      }
      case kHeaderCrc:
        if ((s->flags & kFlagHeaderCrc) != 0) {
          // These two bytes are not added to headerCrc, since the field covers just the bytes
          // before it.
          while (s->counter < 2) {
            uint8_t byte = 0;
            if (in.u8(&byte) != 0) return;
            s->storedHeaderCrc |= static_cast<uint16_t>(byte << (8 * s->counter));
            ++s->counter;
          }
          if (s->storedHeaderCrc != (s->headerCrc & 0xFFFF)) {
            s->headerState = kBadHeader;
            return;
          }
        }
        s->headerState = kDeflateData, s->counter = 0;
        break;
      default:
        return;
    }
  }
}

// Gathers the trailer, which may arrive in pieces, and compares it with what was inflated.
void consumeTrailer(ZLib *s, pal::Cursor &in) {
  while (s->counter < kTrailerSize && in.u8(&s->trailer[s->counter]) == 0) ++s->counter;
  // A short trailer keeps its bytes in the stream, and the next step appends to them.
  if (s->counter < kTrailerSize) return;
  uint32_t crc = 0, size = 0;
  pal::Cursor(s->trailer, kTrailerSize, ZLib_Err_Inflate).read(&crc, &size);
  // The size is compared modulo 2^32, as gzip stores it; inflatedSize wraps the same way.
  s->headerState = crc == s->crc && size == s->inflatedSize ? kEnded : kBadTrailer;
}

}  // namespace

long ZLib_inflateInit(ZLib **stream) { return makeStream(stream, Kind::InflateZlib); }
long ZLib_inflateGzipInit(ZLib **stream) { return makeStream(stream, Kind::InflateGzip); }
long ZLib_inflateRawInit(ZLib **stream) { return makeStream(stream, Kind::InflateRaw); }
// The same framing as ZLib_inflateRawInit: bare deflate data with no checksum, so nothing is
// compared at the end.
long ZLib_inflatePkzipInit(ZLib **stream) { return makeStream(stream, Kind::InflateRaw); }
long ZLib_deflateInit(ZLib **stream) { return makeStream(stream, Kind::DeflateZlib); }
long ZLib_deflatePkzipInit(ZLib **stream) { return makeStream(stream, Kind::DeflateRaw); }

// Both lengths go in as what is available and come back as what is left: unread input and unused
// room. A data error sets *finished as well, so callers must look at the result before taking it
// as a good end.
long ZLib_inflateStep(const unsigned char *input, size_t *inputLength, unsigned char *output, size_t *outputLength,
                      int *finished, ZLib *stream) {
  if (stream == nullptr || inputLength == nullptr || outputLength == nullptr || finished == nullptr)
    return pal_err::kBadArgument;
  if ((input == nullptr && *inputLength != 0) || (output == nullptr && *outputLength != 0))
    return pal_err::kBadArgument;
  *finished = 0;
  pal::Cursor cursor(input, *inputLength, ZLib_Err_Inflate);
  long result = 0;

  consumeHeader(stream, cursor);
  if (stream->headerState == kBadHeader) {
    *finished = 1;
    *inputLength = cursor.remaining();
    return ZLib_Err_Inflate;
  }
  // The input ran out inside the header. This is success without output, and the caller is
  // expected to come back with more.
  if (stream->headerState < kDeflateData) {
    *inputLength = cursor.remaining();
    return 0;
  }
  const unsigned char *in = cursor.rest().data();
  size_t inLeft = cursor.remaining();

  // Once the deflate data has ended, the remaining input belongs to the trailer or to whatever
  // follows the member, and zlib must not see it.
  if (stream->headerState != kTrailer && stream->headerState != kEnded && stream->headerState != kBadTrailer) {
    z_stream &z = stream->z;
    z.next_in = const_cast<Bytef *>(in);
    z.avail_in = static_cast<uInt>(std::min(inLeft, kMaxZlibCount));
    z.next_out = output;
    z.avail_out = static_cast<uInt>(std::min(*outputLength, kMaxZlibCount));
    uInt inGiven = z.avail_in, outGiven = z.avail_out;
    int rc = inflate(&z, Z_SYNC_FLUSH);
    size_t consumed = inGiven - z.avail_in, produced = outGiven - z.avail_out;
    in += consumed, inLeft -= consumed;
    *outputLength -= produced;
    // This has to happen before the trailer is compared further down. The check for output also
    // protects the running CRC: crc32 returns its initial value when given a null buffer, which is
    // allowed here when there is no room.
    if (stream->checksTrailer && produced > 0) {
      stream->crc = static_cast<uint32_t>(crc32(stream->crc, output, static_cast<uInt>(produced)));
      stream->inflatedSize += static_cast<uint32_t>(produced);
    }
    switch (rc) {
      case Z_OK:
      case Z_BUF_ERROR:  // no progress was possible: more input or more room is needed
        break;
      case Z_STREAM_END:
        // The end of the deflate data is not yet the end of a gzip stream; *finished waits for the
        // trailer.
        if (stream->checksTrailer) {
          stream->headerState = kTrailer, stream->counter = 0;
        } else {
          *finished = 1;
        }
        break;
      case Z_MEM_ERROR:
        result = ZLib_Err_NoMemory;
        break;
      // Covers corrupt data and a preset dictionary request. Output produced before the error is
      // still counted in *outputLength.
      default:
        result = ZLib_Err_Inflate;
        *finished = 1;
        break;
    }
  }

  // Not an else branch, so a step that reaches the end of the deflate data can check the trailer
  // from the same input.
  if (stream->headerState == kTrailer) {
    pal::Cursor trailer(in, inLeft, ZLib_Err_Inflate);
    consumeTrailer(stream, trailer);
    inLeft = trailer.remaining();
  }
  // Both end states persist, so later calls repeat the answer and consume nothing.
  if (stream->headerState == kEnded) *finished = 1;
  if (stream->headerState == kBadTrailer) {
    *finished = 1;
    result = ZLib_Err_Inflate;
  }
  *inputLength = inLeft;
  return result;
}

long ZLib_inflateReset(ZLib *stream) {
  if (stream == nullptr) return 0;
  if (inflateReset(&stream->z) != Z_OK) return ZLib_Err_InflateReset;
  // The header is not read again: a reset gzip stream goes on with deflate data, then a fresh trailer. A
  // refused header stays refused, since what follows it was never a member's deflate data.
  if (stream->headerState > kDeflateData && stream->headerState != kBadHeader)
    stream->headerState = kDeflateData, stream->counter = 0;
  // Otherwise the next trailer would be compared with totals that include the data before the
  // reset.
  stream->crc = 0;
  stream->inflatedSize = 0;
  return 0;
}

long ZLib_inflateFin(ZLib *stream) {
  if (stream == nullptr) return 0;
  // Must come before the free, because z lives inside the stream. The stream is gone afterwards
  // even if an error is returned.
  int rc = inflateEnd(&stream->z);
  Pal_Mem_free(stream);
  return rc == Z_OK ? 0 : ZLib_Err_InflateEnd;
}

// The caller owns *output and frees it with Pal_Mem_free. One step may not empty zlib's pending
// output, so finishing means repeating the call with finish set until *output comes back null.
long ZLib_deflateStep(const unsigned char *input, size_t *inputLength, unsigned char **output, size_t *outputLength,
                      int finish, ZLib *stream) {
  if (stream == nullptr || output == nullptr || outputLength == nullptr) return pal_err::kBadArgument;
  size_t inLen = inputLength != nullptr ? *inputLength : 0;
  if (input == nullptr && inLen != 0) return pal_err::kBadArgument;
  *output = nullptr;
  *outputLength = 0;
  size_t take = std::min(inLen, kMaxDeflateStepInput);
  // 1000 bytes of input get a block of 1128. Output that doesn't fit stays inside zlib for the
  // next step.
  size_t blockSize = take > 0 ? take + kDeflateBlockSlack : kDeflateBlockWithoutInput;
  pal::MemPtr<unsigned char> block(static_cast<unsigned char *>(Pal_Mem_malloc(blockSize)));
  if (!block) return ZLib_Err_NoMemory;

  z_stream &z = stream->z;
  z.next_in = const_cast<Bytef *>(input);
  z.avail_in = static_cast<uInt>(take);
  z.next_out = block.get();
  z.avail_out = static_cast<uInt>(blockSize);
  // A sync flush ends on a byte boundary, so what has been handed out so far can be inflated
  // without waiting for the finish.
  int rc = deflate(&z, finish != 0 ? Z_FINISH : Z_SYNC_FLUSH);
  size_t consumed = take - z.avail_in, produced = blockSize - z.avail_out;
  if (inputLength != nullptr) *inputLength = inLen - consumed;
  // Z_BUF_ERROR is deliberately let through: it means no progress was possible, and ends as
  // success with a null block below.
  if (rc == Z_STREAM_ERROR) return ZLib_Err_Deflate;
  if (produced == 0) return 0;
  auto *shrunk = static_cast<unsigned char *>(Pal_Mem_realloc(block.get(), produced));
  if (shrunk == nullptr) return ZLib_Err_NoMemory;
  // Released only after the realloc succeeded, since the old pointer is then no longer ours to
  // free. On failure the MemPtr still owns the block and frees it.
  block.release();
  *output = shrunk;
  *outputLength = produced;
  return 0;
}

long ZLib_deflateFin(ZLib *stream) {
  if (stream == nullptr) return 0;
  // zlib reports an error here when the stream is ended before it was finished; the memory is
  // released all the same.
  int rc = deflateEnd(&stream->z);
  Pal_Mem_free(stream);
  return rc == Z_OK ? 0 : ZLib_Err_DeflateEnd;
}
