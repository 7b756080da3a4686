// Deflate streams: blocks handed to the caller, finishing, round trips through both framings and ending
// an unfinished stream.
#include "compress/zlib_glue.h"
#include "compress_test_support.h"

#include "pal/mem.h"

#include <gtest/gtest.h>

namespace {

using namespace compress_test;

// Deflates data in pieces with sync flushes, then finishes with empty steps until one produces nothing.
Bytes deflateAll(ZLib *s, const Bytes &data, size_t piece, int *finishSteps = nullptr) {
  Bytes out;
  size_t pos = 0;
  while (pos < data.size()) {
    size_t give = std::min(piece, data.size() - pos), left = give;
    unsigned char *block = nullptr;
    size_t produced = 0;
    EXPECT_EQ(ZLib_deflateStep(data.data() + pos, &left, &block, &produced, 0, s), 0);
    pos += give - left;
    if (block != nullptr) out.insert(out.end(), block, block + produced);
    Pal_Mem_free(block);
  }
  int steps = 0;
  for (;;) {
    size_t none = 0;
    unsigned char *block = nullptr;
    size_t produced = 7;
    EXPECT_EQ(ZLib_deflateStep(nullptr, &none, &block, &produced, 1, s), 0);
    ++steps;
    if (block == nullptr) {
      EXPECT_EQ(produced, 0u);
      break;
    }
    out.insert(out.end(), block, block + produced);
    Pal_Mem_free(block);
    if (steps > 10000) break;
  }
  if (finishSteps != nullptr) *finishSteps = steps;
  return out;
}

TEST(ZLibDeflate, RoundTripsThroughBothFramings) {
  struct Case {
    const char *name;
    long (*makeDeflate)(ZLib **);
    long (*makeInflate)(ZLib **);
    int windowBits;  // for zlib's own inflate as a second opinion
  };
  const Case cases[] = {{"zlib", ZLib_deflateInit, ZLib_inflateInit, 15},
                        {"pkzip", ZLib_deflatePkzipInit, ZLib_inflatePkzipInit, -15}};
  // Incompressible bytes too, where a block can hold less than its input.
  Bytes noise(300000);
  uint32_t x = 12345;
  for (auto &b : noise) b = static_cast<unsigned char>((x = x * 1103515245u + 12345u) >> 24);
  for (const Case &c : cases) {
    for (const Bytes &data : {Bytes{}, bytesOf("a"), sampleText(100000), noise}) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(data.size()));
      ZLib *raw = nullptr;
      ASSERT_EQ(c.makeDeflate(&raw), 0);
      int finishSteps = 0;
      Bytes packed = deflateAll(raw, data, 4096, &finishSteps);
      EXPECT_EQ(ZLib_deflateFin(raw), 0) << "a finished stream ends cleanly";
      EXPECT_GE(finishSteps, 2);

      ASSERT_EQ(c.makeInflate(&raw), 0);
      InflatePtr s(raw);
      Inflated r = inflateInPieces(s.get(), packed, 1000);
      EXPECT_EQ(r.err, 0);
      EXPECT_TRUE(r.finished);
      EXPECT_EQ(r.data, data);

      z_stream z{};
      ASSERT_EQ(inflateInit2(&z, c.windowBits), Z_OK);
      Bytes check(data.size() + 1);
      z.next_in = packed.data();
      z.avail_in = static_cast<uInt>(packed.size());
      z.next_out = check.data();
      z.avail_out = static_cast<uInt>(check.size());
      EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
      EXPECT_EQ(z.total_out, data.size());
      inflateEnd(&z);
    }
  }
}

TEST(ZLibDeflate, StepHandsOverOnlyWhatItProduced) {
  ZLib *raw = nullptr;
  ASSERT_EQ(ZLib_deflateInit(&raw), 0);
  DeflatePtr s(raw);
  Bytes data = sampleText(1000);
  size_t left = data.size();
  unsigned char *block = nullptr;
  size_t produced = 0;
  ASSERT_EQ(ZLib_deflateStep(data.data(), &left, &block, &produced, 0, s.get()), 0);
  EXPECT_EQ(left, 0u);
  ASSERT_NE(block, nullptr);
  EXPECT_GT(produced, 0u);
  EXPECT_LT(produced, data.size());
  Pal_Mem_free(block);
  // A second sync flush with nothing new: zlib can make no progress, which is not an error.
  left = 0;
  ASSERT_EQ(ZLib_deflateStep(nullptr, &left, &block, &produced, 0, s.get()), 0);
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(produced, 0u);
  // No input length at all is taken as no input.
  ASSERT_EQ(ZLib_deflateStep(nullptr, nullptr, &block, &produced, 1, s.get()), 0);
  ASSERT_NE(block, nullptr);
  Pal_Mem_free(block);
  // After the end, only finishing is allowed.
  left = data.size();
  EXPECT_EQ(ZLib_deflateStep(data.data(), &left, &block, &produced, 0, s.get()), ZLib_Err_Deflate);
  EXPECT_EQ(block, nullptr);
  EXPECT_NE(ZLib_deflateStep(data.data(), &left, nullptr, &produced, 0, s.get()), 0);
  EXPECT_NE(ZLib_deflateStep(data.data(), &left, &block, &produced, 0, nullptr), 0);
}

TEST(ZLibDeflate, EndingAnUnfinishedStreamIsReported) {
  ZLib *raw = nullptr;
  ASSERT_EQ(ZLib_deflatePkzipInit(&raw), 0);
  Bytes data = sampleText(5000);
  size_t left = data.size();
  unsigned char *block = nullptr;
  size_t produced = 0;
  ASSERT_EQ(ZLib_deflateStep(data.data(), &left, &block, &produced, 0, raw), 0);
  Pal_Mem_free(block);
  EXPECT_EQ(ZLib_deflateFin(raw), ZLib_Err_DeflateEnd);
}

}  // namespace
