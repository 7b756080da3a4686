// Hostile input: gzip members cut at every length, headers that never end, corrupt deflate data. Each
// answer is an error or a stream still waiting for input, never a crash, a hang or a leak.
#include "compress/zlib_glue.h"
#include "compress_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace compress_test;

TEST(ZLibHostile, GzipCutAtEveryLengthNeverFinishes) {
  Bytes data = sampleText(400);
  Bytes member = gzipMember(data, 0x1E);
  for (size_t cut = 0; cut < member.size(); ++cut) {
    SCOPED_TRACE(cut);
    Bytes part(member.begin(), member.begin() + static_cast<long>(cut));
    ZLib *raw = nullptr;
    ASSERT_EQ(ZLib_inflateGzipInit(&raw), 0);
    InflatePtr s(raw);
    Inflated r = inflateInPieces(s.get(), part, cut % 2 == 0 ? part.size() : 3);
    EXPECT_EQ(r.err, 0);
    EXPECT_FALSE(r.finished);
    EXPECT_LE(r.data.size(), data.size());
  }
}

TEST(ZLibHostile, BadGzipHeaders) {
  Bytes data = sampleText(100);
  struct Case {
    const char *name;
    Bytes input;
  };
  Bytes nameWithoutEnd = {0x1F, 0x8B, 8, 0x08, 0, 0, 0, 0, 0, 3};
  nameWithoutEnd.insert(nameWithoutEnd.end(), 5000, 'n');
  Bytes hugeExtra = {0x1F, 0x8B, 8, 0x04, 0, 0, 0, 0, 0, 3, 0xFF, 0xFF, 1, 2, 3};
  const Case waiting[] = {{"a name that never ends", nameWithoutEnd},
                          {"an extra field longer than the data", hugeExtra}};
  for (const Case &c : waiting) {
    SCOPED_TRACE(c.name);
    ZLib *raw = nullptr;
    ASSERT_EQ(ZLib_inflateGzipInit(&raw), 0);
    InflatePtr s(raw);
    Inflated r = inflateInPieces(s.get(), c.input, 64);
    EXPECT_EQ(r.err, 0);
    EXPECT_FALSE(r.finished);
    EXPECT_TRUE(r.data.empty());
    EXPECT_EQ(r.leftOver, 0u) << "header bytes are consumed";
  }

  // Flags claiming fields that are not there make the deflate data read as header, then garbage.
  Bytes lying = gzipMember(data, 0);
  lying[3] = 0x04;
  ZLib *raw = nullptr;
  ASSERT_EQ(ZLib_inflateGzipInit(&raw), 0);
  InflatePtr s(raw);
  Inflated r = inflateInPieces(s.get(), lying, lying.size());
  EXPECT_FALSE(r.finished && r.err == 0 && r.data == data);

}

TEST(ZLibHostile, CorruptDeflateDataEndsWithAnError) {
  Bytes data = sampleText(20000);
  Bytes packed = reference(data, 15);
  uint32_t x = 7;
  int errors = 0;
  for (int trial = 0; trial < 200; ++trial) {
    Bytes bad = packed;
    for (int k = 0; k < 4; ++k) {
      x = x * 1103515245u + 12345u;
      bad[x % bad.size()] ^= static_cast<unsigned char>(1u << (x >> 29));
    }
    ZLib *raw = nullptr;
    ASSERT_EQ(ZLib_inflateInit(&raw), 0);
    InflatePtr s(raw);
    Inflated r = inflateInPieces(s.get(), bad, 777);
    if (r.err != 0) {
      EXPECT_EQ(r.err, ZLib_Err_Inflate);
      EXPECT_TRUE(r.finished);
      ++errors;
    }
    // The one-shot helpers see the same bytes.
    Bytes out(data.size());
    long oneShot = ZLib_inflateStream(bad.data(), bad.size(), out.data(), out.size());
    EXPECT_TRUE(oneShot == 0 || oneShot == ZLib_Err_Inflate);
    unsigned char *grown = nullptr;
    size_t grownLength = 0;
    long rawErr = ZLib_inflateRaw(bad.data() + 2, bad.size() - 2, &grown, &grownLength);
    EXPECT_TRUE(rawErr == 0 || rawErr == ZLib_Err_Inflate);
    ZLib_inflateRawReleaseBuffer(grown);
  }
  // The Adler-32 check catches what the deflate data alone lets through.
  EXPECT_GT(errors, 150);
}

}  // namespace
