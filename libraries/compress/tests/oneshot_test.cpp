// One-shot inflates of whole buffers and CRC-32.
#include "compress/zlib_glue.h"
#include "compress_test_support.h"
#include "zlib_internal.h"

#include "pal/heap.h"

#include <gtest/gtest.h>

namespace {

using namespace compress_test;

// The call reports no output length, only success or failure, so the caller must already know the
// size. Output room of exactly the data's size is enough, and 100 bytes to spare is no error
// either.
TEST(ZLibInflateStream, NeedsTheWholeStreamAndRoomForAllOfIt) {
  Bytes data = sampleText(20000);
  Bytes packed = reference(data, 15);
  Bytes out(data.size());
  EXPECT_EQ(ZLib_inflateStream(packed.data(), packed.size(), out.data(), out.size()), 0);
  EXPECT_EQ(out, data);
  Bytes roomy(data.size() + 100);
  EXPECT_EQ(ZLib_inflateStream(packed.data(), packed.size(), roomy.data(), roomy.size()), 0);

  // One byte too little on either side fails: a full output buffer does not count as success
  // unless the stream also reached its end.
  EXPECT_EQ(ZLib_inflateStream(packed.data(), packed.size(), out.data(), out.size() - 1), ZLib_Err_Inflate);
  EXPECT_EQ(ZLib_inflateStream(packed.data(), packed.size() - 1, out.data(), out.size()), ZLib_Err_Inflate);
  EXPECT_EQ(ZLib_inflateStream(packed.data(), 0, out.data(), out.size()), ZLib_Err_Inflate);
  Bytes raw = reference(data, -15);
  EXPECT_EQ(ZLib_inflateStream(raw.data(), raw.size(), out.data(), out.size()), ZLib_Err_Inflate)
      << "raw data has no zlib header";
  // A zlib stream ends with the Adler-32 of its data, so flipping the last byte leaves the
  // compressed data intact and only the checksum wrong.
  Bytes badCheck = packed;
  badCheck.back() ^= 0xFF;
  EXPECT_EQ(ZLib_inflateStream(badCheck.data(), badCheck.size(), out.data(), out.size()), ZLib_Err_Inflate);
}

TEST(ZLibInflateRaw, InflatesIntoABufferItGrows) {
  // Size 0 matters because empty data still packs to a non-empty stream: the call must succeed
  // with a non-null buffer and a length of 0.
  for (size_t size : {size_t{0}, size_t{1}, size_t{9}, size_t{100000}}) {
    SCOPED_TRACE(size);
    Bytes data = sampleText(size);
    Bytes packed = reference(data, -15);
    unsigned char *out = nullptr;
    size_t outLength = 0;
    ASSERT_EQ(ZLib_inflateRaw(packed.data(), packed.size(), &out, &outLength), 0);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(Bytes(out, out + outLength), data);
    ZLib_inflateRawReleaseBuffer(out);
  }
}

TEST(ZLibInflateRaw, ErrorsHandNothingBack) {
  Bytes data = sampleText(10000);
  Bytes packed = reference(data, -15);
  // Starting from a non-null pointer means the null found after a failed inflate must have been
  // written by the call.
  unsigned char sentinel = 0;
  unsigned char *out = &sentinel;
  size_t outLength = 99;
  EXPECT_EQ(ZLib_inflateRaw(nullptr, 5, &out, &outLength), ZLib_Err_InflateRawArg);
  EXPECT_EQ(ZLib_inflateRaw(packed.data(), 0, &out, &outLength), ZLib_Err_InflateRawArg);
  EXPECT_EQ(ZLib_inflateRaw(packed.data(), packed.size(), nullptr, &outLength), ZLib_Err_InflateRawArg);
  EXPECT_EQ(ZLib_inflateRaw(packed.data(), packed.size(), &out, nullptr), ZLib_Err_InflateRawArg);

  // Raw deflate has no trailer, so losing even the last byte cuts into the final block and the end
  // is never reached.
  for (size_t cut : {size_t{1}, packed.size() / 2, packed.size() - 1}) {
    out = &sentinel;
    EXPECT_EQ(ZLib_inflateRaw(packed.data(), cut, &out, &outLength), ZLib_Err_Inflate) << cut;
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(outLength, 0u);
  }
  // Bits are read from the lowest up: 0x07 sets the final-block bit, then gives block type 3,
  // which deflate reserves.
  const unsigned char reservedBlockType[] = {0x07, 0x00};
  EXPECT_EQ(ZLib_inflateRaw(reservedBlockType, sizeof reservedBlockType, &out, &outLength), ZLib_Err_Inflate);
}

TEST(ZLibInflateRaw, OutputBeyondTheLimitIsRefused) {
  // Zeros from a small input: independent 1 MiB segments, one more than the limit holds, then a final
  // empty block.
  z_stream z{};
  ASSERT_EQ(deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  Bytes zeros(1 << 20, 0), segment(1 << 16), tail(64);
  z.next_in = zeros.data();
  z.avail_in = static_cast<uInt>(zeros.size());
  z.next_out = segment.data();
  z.avail_out = static_cast<uInt>(segment.size());
  // A full flush ends on a byte boundary and forgets earlier data, so copies of this segment can
  // be joined end to end. Window bits of -15 keep headers and trailers out of the joins.
  ASSERT_EQ(deflate(&z, Z_FULL_FLUSH), Z_OK);
  segment.resize(segment.size() - z.avail_out);
  z.next_out = tail.data();
  z.avail_out = static_cast<uInt>(tail.size());
  ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  tail.resize(tail.size() - z.avail_out);
  deflateEnd(&z);
  auto streamOf = [&](size_t segments) {
    Bytes packed;
    for (size_t i = 0; i < segments; ++i) packed.insert(packed.end(), segment.begin(), segment.end());
    packed.insert(packed.end(), tail.begin(), tail.end());
    return packed;
  };
  // The bound is tried at a small scale; the real one is the same code with the module's constant.
  const size_t limit = 4 * zeros.size();
  // With a limit of 4 MiB, three segments stay below it and four meet it exactly, so the limit
  // itself is still allowed.
  for (size_t segments : {size_t{3}, size_t{4}}) {
    Bytes fits = streamOf(segments);
    unsigned char *out = nullptr;
    size_t outLength = 0;
    ASSERT_EQ(zlib_internal::inflateRawWithin(fits.data(), fits.size(), &out, &outLength, limit), 0);
    EXPECT_EQ(outLength, segments * zeros.size());
    ZLib_inflateRawReleaseBuffer(out);
  }
  // Five segments make 5 MiB, past the 4 MiB limit.
  Bytes beyond = streamOf(5);
  unsigned char *out = nullptr;
  size_t outLength = 0;
  EXPECT_EQ(zlib_internal::inflateRawWithin(beyond.data(), beyond.size(), &out, &outLength, limit), ZLib_Err_Inflate);
  EXPECT_EQ(out, nullptr);
}

#ifndef QZ_SANITIZE_BUILD
TEST(ZLibInflateRaw, NoRoomForTheOutputGivesOutOfMemory) {
  // The first buffer is as large as the input, which the heap cannot grow to while the limit holds.
  Bytes packed = reference(sampleText(1000), -15);
  packed.resize(8 << 20, 0);
  unsigned char *out = nullptr;
  size_t outLength = 0;
  Heap_setLimit(1);
  long err = ZLib_inflateRaw(packed.data(), packed.size(), &out, &outLength);
  // Reset before the checks, so that neither they nor later tests run under the tiny limit.
  Heap_setLimit(0);
  EXPECT_EQ(err, ZLib_Err_NoMemory);
  EXPECT_EQ(out, nullptr);
}
#endif

TEST(ZlibCrc32, MatchesTheKnownValuesAndContinues) {
  const Bytes check = bytesOf("123456789");
  EXPECT_EQ(Zlib_crc32(0, check.data(), check.size()), 0xCBF43926u);
  // A null buffer yields the starting value, from which the 4-byte and 5-byte parts continue to
  // the one-shot result.
  uint32_t crc = Zlib_crc32(0, nullptr, 0);
  EXPECT_EQ(crc, 0u);
  crc = Zlib_crc32(crc, check.data(), 4);
  crc = Zlib_crc32(crc, check.data() + 4, 5);
  EXPECT_EQ(crc, 0xCBF43926u);
  // Null gives 0 whatever the running value and length, while a real pointer with length 0 keeps
  // the running value.
  EXPECT_EQ(Zlib_crc32(0x12345678u, nullptr, 100), 0u);
  EXPECT_EQ(Zlib_crc32(0xCBF43926u, check.data(), 0), 0xCBF43926u);
}

}  // namespace
