// Inflate streams: the three framings, the gzip header fed in pieces, the checked trailer, reset and the
// set-up and finish rules.
#include "compress/zlib_glue.h"
#include "compress_test_support.h"
#include "zlib_internal.h"

#include <gtest/gtest.h>

namespace {

using namespace compress_test;

// Drives inflate streams over data that zlib itself compressed and checks the output, the end flag
// and the bytes left over. Most cases go through inflateInPieces, which repeats steps until the
// stream finishes, fails or stalls; direct ZLib_inflateStep calls follow where a later call's
// answer matters. Running the same input in tiny and in whole pieces shows that the state kept
// between steps doesn't depend on where the input is cut. InflatePtr takes over each raw handle,
// so the variable can be used again for another stream.
TEST(ZLibInflate, EachFramingRoundTrips) {
  Bytes data = sampleText(50000);
  struct Case {
    const char *name;
    long (*init)(ZLib **);
    Bytes input;
  };
  const Case cases[] = {
      {"zlib", ZLib_inflateInit, reference(data, 15)},
      {"raw", ZLib_inflateRawInit, reference(data, -15)},
      {"pkzip", ZLib_inflatePkzipInit, reference(data, -15)},
      {"gzip", ZLib_inflateGzipInit, reference(data, 31)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The largest piece exceeds the compressed input, so all of it is offered at once and the
    // output room becomes the limit. One-byte pieces are paired with 3 bytes of room to starve
    // both sides.
    for (size_t piece : {size_t{1}, size_t{7}, size_t{1} << 20}) {
      ZLib *raw = nullptr;
      ASSERT_EQ(c.init(&raw), 0);
      InflatePtr s(raw);
      Inflated r = inflateInPieces(s.get(), c.input, piece, piece == 1 ? 3 : 4096);
      EXPECT_EQ(r.err, 0);
      EXPECT_TRUE(r.finished);
      EXPECT_EQ(r.data, data);
      EXPECT_EQ(r.leftOver, 0u);
    }
  }
}

TEST(ZLibInflate, GzipHeaderFieldsInAnyPiecesInflateTheSame) {
  Bytes data = sampleText(3000);
  // Each optional field alone, then 0x1E = 0x02 | 0x04 | 0x08 | 0x10 for all four together. 0x02
  // alone gives a header CRC over just the ten fixed bytes.
  for (uint8_t flags : {0x00, 0x02, 0x04, 0x08, 0x10, 0x1E}) {
    SCOPED_TRACE(flags);
    Bytes member = gzipMember(data, flags);
    // Pieces of 1 split the two-byte length and CRC fields, and each text field from its
    // terminator.
    for (size_t piece : {size_t{1}, size_t{2}, size_t{5}, member.size()}) {
      ZLib *raw = nullptr;
      ASSERT_EQ(ZLib_inflateGzipInit(&raw), 0);
      InflatePtr s(raw);
      Inflated r = inflateInPieces(s.get(), member, piece);
      EXPECT_EQ(r.err, 0);
      EXPECT_TRUE(r.finished);
      EXPECT_EQ(r.data, data);
    }
  }
}

TEST(ZLibInflate, GzipHeadersThatAreNotAMembersAreRefused) {
  Bytes data = bytesOf("framed as gzip, but not by its rules");
  struct Case {
    const char *name;
    Bytes input;
  };
  Bytes badMethod = gzipMember(data, 0);
  badMethod[2] = 7;
  // 0x0A = 0x08 | 0x02: a name followed by a header CRC.
  Bytes badCrc = gzipMember(data, 0x0A);
  // Ten fixed bytes plus 9 for the name with its zero give index 19, the low byte of the stored
  // CRC.
  badCrc[10 + sizeof "name.txt"] ^= 0x01;
  const Case cases[] = {
      {"zip magic", gzipMember(data, 0x08, 'P', 'K')},
      {"second magic byte", gzipMember(data, 0, 0x1F, 0x8C)},
      {"a method other than deflate", badMethod},
      {"reserved flag 0x20", gzipMember(data, 0x20)},
      {"reserved flag 0x80", gzipMember(data, 0x88)},
      {"a header CRC that does not match", badCrc},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    for (size_t piece : {size_t{1}, c.input.size()}) {
      ZLib *raw = nullptr;
      ASSERT_EQ(ZLib_inflateGzipInit(&raw), 0);
      InflatePtr s(raw);
      Inflated r = inflateInPieces(s.get(), c.input, piece);
      EXPECT_EQ(r.err, ZLib_Err_Inflate);
      EXPECT_TRUE(r.finished);
      // The refusal comes before any byte reaches zlib, so there is no output to discard.
      EXPECT_TRUE(r.data.empty());
      // The refusal sticks, a reset included: what follows was never a member's deflate data.
      ASSERT_EQ(ZLib_inflateReset(s.get()), 0);
      // Starts after the fixed header, where a member without optional fields has its deflate
      // data. A stream that had forgotten the refusal could inflate it.
      size_t left = c.input.size() - 10, room = 64;
      int finished = 0;
      unsigned char out[64];
      EXPECT_EQ(ZLib_inflateStep(c.input.data() + 10, &left, out, &room, &finished, s.get()), ZLib_Err_Inflate);
      EXPECT_EQ(finished, 1);
      // Unchanged room means nothing was written.
      EXPECT_EQ(room, 64u);
    }
  }
}

TEST(ZLibInflate, GzipTrailerMismatchIsReported) {
  Bytes data = sampleText(2000);
  Bytes good = gzipMember(data, 0);
  struct Case {
    const char *name;
    size_t offsetFromEnd;  // byte of the trailer to change
  };
  // The trailer is a four-byte CRC and then a four-byte length, low byte first, so offsets 8 and 5
  // are the ends of the CRC and 4 and 1 those of the length.
  const Case cases[] = {{"crc low byte", 8}, {"crc high byte", 5}, {"length low byte", 4}, {"length high byte", 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bad = good;
    // For the low length byte, 2000 is 0x7D0, so 0xD0 becomes 0xD1 and the trailer claims 2001
    // bytes.
    bad[bad.size() - c.offsetFromEnd] ^= 0x01;
    for (size_t piece : {size_t{1}, bad.size()}) {
      ZLib *raw = nullptr;
      ASSERT_EQ(ZLib_inflateGzipInit(&raw), 0);
      InflatePtr s(raw);
      Inflated r = inflateInPieces(s.get(), bad, piece);
      EXPECT_EQ(r.err, ZLib_Err_Inflate);
      EXPECT_TRUE(r.finished);
      // The failure sticks.
      size_t none = 0, room = 16;
      int finished = 0;
      unsigned char out[16];
      // A null input of length 0 is valid, so the error comes from the kept trailer state and not
      // from the argument check.
      EXPECT_EQ(ZLib_inflateStep(nullptr, &none, out, &room, &finished, s.get()), ZLib_Err_Inflate);
      EXPECT_EQ(finished, 1);
    }
  }
}

TEST(ZLibInflate, GzipTrailerSplitAcrossStepsAndBytesAfterIt) {
  Bytes data = sampleText(1000);
  Bytes member = gzipMember(data, 0);
  Bytes body(member.begin(), member.end() - 8);
  ZLib *raw = nullptr;
  ASSERT_EQ(ZLib_inflateGzipInit(&raw), 0);
  InflatePtr s(raw);
  // With no trailer the stream never finishes; the helper gives up after three steps that neither
  // take nor give anything.
  Inflated r = inflateInPieces(s.get(), body, body.size());
  EXPECT_EQ(r.err, 0);
  EXPECT_FALSE(r.finished) << "the stream is not over before its trailer";
  EXPECT_EQ(r.data, data);

  unsigned char out[8];
  size_t room = sizeof out;
  int finished = 0;
  // Three of the eight trailer bytes, which ends the step inside the CRC.
  size_t three = 3;
  ASSERT_EQ(ZLib_inflateStep(member.data() + body.size(), &three, out, &room, &finished, s.get()), 0);
  EXPECT_EQ(three, 0u);
  EXPECT_EQ(finished, 0);
  // The rest of the trailer and a following member: only the trailer is taken.
  Bytes tail(member.end() - 5, member.end());
  // Five trailer bytes and four of the next member make nine, so four must be left.
  tail.insert(tail.end(), {0x1F, 0x8B, 8, 0});
  size_t left = tail.size();
  ASSERT_EQ(ZLib_inflateStep(tail.data(), &left, out, &room, &finished, s.get()), 0);
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(left, 4u);
  // An ended stream stays ended.
  left = tail.size();
  EXPECT_EQ(ZLib_inflateStep(tail.data(), &left, out, &room, &finished, s.get()), 0);
  EXPECT_EQ(finished, 1);
  // Nothing is consumed after the end, which lets a caller pass the same bytes to a new stream.
  EXPECT_EQ(left, tail.size());
}

TEST(ZLibInflate, ResetStartsTheDeflateDataOver) {
  Bytes data = sampleText(5000);
  Bytes zlibData = reference(data, 15);
  ZLib *raw = nullptr;
  ASSERT_EQ(ZLib_inflateInit(&raw), 0);
  InflatePtr s(raw);
  // Stopping halfway leaves zlib in the middle of a stream. Without the reset, the full data would
  // be read as a continuation of this half.
  Bytes half(zlibData.begin(), zlibData.begin() + static_cast<long>(zlibData.size() / 2));
  inflateInPieces(s.get(), half, half.size());
  ASSERT_EQ(ZLib_inflateReset(s.get()), 0);
  Inflated r = inflateInPieces(s.get(), zlibData, 100);
  EXPECT_EQ(r.err, 0);
  EXPECT_TRUE(r.finished);
  EXPECT_EQ(r.data, data);

  // A gzip stream keeps its place after the header: the deflate data and trailer follow the reset.
  Bytes member = gzipMember(data, 0x08);
  ASSERT_EQ(ZLib_inflateGzipInit(&raw), 0);
  InflatePtr g(raw);
  Inflated first = inflateInPieces(g.get(), member, member.size());
  ASSERT_TRUE(first.finished);
  ASSERT_EQ(ZLib_inflateReset(g.get()), 0);
  // Skips the ten fixed bytes and the 9 of "name.txt" with its zero, because the reset stream
  // expects deflate data first.
  Bytes deflateAndTrailer(member.begin() + 10 + 9, member.end());
  Inflated again = inflateInPieces(g.get(), deflateAndTrailer, 64);
  // Also shows that the CRC and size were cleared: totals carried over from the first pass would
  // fail the trailer.
  EXPECT_EQ(again.err, 0);
  EXPECT_TRUE(again.finished);
  EXPECT_EQ(again.data, data);

  EXPECT_EQ(ZLib_inflateReset(nullptr), 0);
}

TEST(ZLibInflate, SetUpAndFinishArguments) {
  for (auto init : {ZLib_inflateInit, ZLib_inflateGzipInit, ZLib_inflateRawInit, ZLib_inflatePkzipInit,
                    ZLib_deflateInit, ZLib_deflatePkzipInit}) {
    // With nowhere to put the handle, init must fail before it allocates anything.
    EXPECT_NE(init(nullptr), 0);
  }
  EXPECT_EQ(ZLib_inflateFin(nullptr), 0);
  EXPECT_EQ(ZLib_deflateFin(nullptr), 0);
  EXPECT_EQ(Zlib_initialise(), 0);
  Zlib_finalise();

  ZLib *raw = nullptr;
  ASSERT_EQ(ZLib_inflateInit(&raw), 0);
  InflatePtr s(raw);
  size_t len = 4, room = 4;
  int finished = 0;
  unsigned char out[4];
  // A null input is refused here because its length is 4; the same pointer with length 0 is
  // accepted below.
  EXPECT_NE(ZLib_inflateStep(nullptr, &len, out, &room, &finished, s.get()), 0);
  EXPECT_NE(ZLib_inflateStep(out, nullptr, out, &room, &finished, s.get()), 0);
  EXPECT_NE(ZLib_inflateStep(out, &len, out, &room, &finished, nullptr), 0);
  // No input is not an error: the stream waits for more.
  len = 0;
  EXPECT_EQ(ZLib_inflateStep(nullptr, &len, out, &room, &finished, s.get()), 0);
  EXPECT_EQ(finished, 0);
  EXPECT_EQ(room, 4u);
}

}  // namespace
