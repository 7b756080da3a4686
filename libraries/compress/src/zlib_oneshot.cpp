// One-shot inflate of whole buffers, CRC-32 and the module's start-up and shut-down hooks.
#include "zlib_internal.h"

#include "pal/mem.h"

#include <algorithm>
#include <climits>

using namespace zlib_internal;

namespace {

constexpr size_t kMaxZlibCount = UINT_MAX;

// Ends an inflate stream that lives on the stack, whatever way the one-shot leaves.
struct InflateEnder {
  z_stream *z;
  ~InflateEnder() { inflateEnd(z); }
};

// The raw inflate's growth rule: start at the input's length plus its remainder modulo 8, then one and a
// half times the size plus the new size's remainder modulo 8, never beyond the module's limit.
size_t initialRawSize(size_t inputLength, size_t limit) {
  if (inputLength >= limit) return limit;
  return std::min(inputLength + inputLength % 8, limit);
}
size_t grownRawSize(size_t size, size_t limit) {
  if (size >= limit / 2) return limit;
  size_t grown = size + size / 2;
  return std::min(grown + grown % 8, limit);
}

}  // namespace

long Zlib_initialise(void) { return 0; }
void Zlib_finalise(void) {}

long ZLib_inflateStream(const unsigned char *input, size_t inputLength, unsigned char *output, size_t outputLength) {
  if ((input == nullptr && inputLength != 0) || (output == nullptr && outputLength != 0)) return ZLib_Err_Inflate;
  z_stream z{};
  z.zalloc = inflateAlloc;
  z.zfree = zlibFree;
  int rc = inflateInit_(&z, kZlibVersion, sizeof(z_stream));
  if (rc == Z_MEM_ERROR) return ZLib_Err_NoMemory;
  if (rc != Z_OK) return ZLib_Err_InflateInit;
  InflateEnder ender{&z};

  size_t inLeft = inputLength, outLeft = outputLength;
  z.next_in = const_cast<Bytef *>(input);
  z.next_out = output;
  for (;;) {
    // zlib counts in uInt; buffers beyond that are handed over in pieces.
    if (z.avail_in == 0 && inLeft > 0) {
      z.avail_in = static_cast<uInt>(std::min(inLeft, kMaxZlibCount));
      inLeft -= z.avail_in;
    }
    if (z.avail_out == 0 && outLeft > 0) {
      z.avail_out = static_cast<uInt>(std::min(outLeft, kMaxZlibCount));
      outLeft -= z.avail_out;
    }
    rc = inflate(&z, Z_FINISH);
    if (rc == Z_STREAM_END) return 0;
    if (rc == Z_MEM_ERROR) return ZLib_Err_NoMemory;
    if (rc != Z_OK && rc != Z_BUF_ERROR) return ZLib_Err_Inflate;
    // Out of input or out of room with nothing left to hand over: truncated, or the buffer is too small.
    if ((z.avail_in == 0 && inLeft == 0) || (z.avail_out == 0 && outLeft == 0)) return ZLib_Err_Inflate;
  }
}

long zlib_internal::inflateRawWithin(const unsigned char *input, size_t inputLength, unsigned char **output,
                                     size_t *outputLength, size_t limit) {
  if (input == nullptr || output == nullptr || outputLength == nullptr || inputLength == 0 || limit == 0)
    return ZLib_Err_InflateRawArg;
  *output = nullptr;
  *outputLength = 0;

  size_t size = initialRawSize(inputLength, limit);
  pal::MemPtr<unsigned char> buffer(static_cast<unsigned char *>(Pal_Mem_malloc(size)));
  if (!buffer) return ZLib_Err_NoMemory;
  ZLib *stream = nullptr;
  long err = ZLib_inflateRawInit(&stream);
  if (err != 0) return err;

  size_t consumed = 0, used = 0;
  for (;;) {
    size_t inLeft = inputLength - consumed, outLeft = size - used;
    int finished = 0;
    err = ZLib_inflateStep(input + consumed, &inLeft, buffer.get() + used, &outLeft, &finished, stream);
    size_t took = inputLength - consumed - inLeft, gave = size - used - outLeft;
    consumed += took, used += gave;
    if (err != 0 || finished) break;
    if (used == size) {
      if (size == limit) {
        err = ZLib_Err_Inflate;
        break;
      }
      size_t grown = grownRawSize(size, limit);
      auto *bigger = static_cast<unsigned char *>(Pal_Mem_realloc(buffer.get(), grown));
      if (bigger == nullptr) {
        err = ZLib_Err_NoMemory;
        break;
      }
      buffer.release();
      buffer.reset(bigger);
      size = grown;
    } else if (took == 0 && gave == 0) {
      // Room remains and nothing moved: the input ended before the deflate stream did.
      err = ZLib_Err_Inflate;
      break;
    }
  }
  long finErr = ZLib_inflateFin(stream);
  if (err == 0) err = finErr;
  if (err != 0) return err;
  *output = buffer.release();
  *outputLength = used;
  return 0;
}

long ZLib_inflateRaw(const unsigned char *input, size_t inputLength, unsigned char **output, size_t *outputLength) {
  return inflateRawWithin(input, inputLength, output, outputLength, kMaxInflateRawBytes);
}

void ZLib_inflateRawReleaseBuffer(unsigned char *buffer) { Pal_Mem_free(buffer); }

uint32_t Zlib_crc32(uint32_t crc, const unsigned char *data, size_t length) {
  if (data == nullptr) return static_cast<uint32_t>(crc32(0, Z_NULL, 0));
  uLong value = crc;
  while (length > 0) {
    uInt piece = static_cast<uInt>(std::min(length, kMaxZlibCount));
    value = crc32(value, data, piece);
    data += piece, length -= piece;
  }
  return static_cast<uint32_t>(value);
}
