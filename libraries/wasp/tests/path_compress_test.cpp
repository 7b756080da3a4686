// Compressed paths: the bit stream word for word, the widths at each threshold, and walks that match the
// uncompressed form.
#include "path_test_support.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using namespace wasp_test;

// Pins down the compressed form of a path and checks that it can stand in for the plain one. A
// compressed element is a byte, with the field width divided by four in the high half and the tag
// in the low half, followed by the coordinate differences from the preceding point; a zero byte
// ends the stream. Literal words fix that layout first, then the width chosen at each limit.
// Random paths are afterwards compressed, walked and expanded again, with the recorded calls of
// the plain path as the reference.
constexpr int32_t M = Wasp_Path_Move, L = Wasp_Path_Line, G = Wasp_Path_Gap, Q = Wasp_Path_Quadratic,
                  C = Wasp_Path_Cubic, Z = Wasp_Path_Close;

// Reads the size in use, not the capacity, and turns the words unsigned so that they compare with
// hex literals whose top bit may be set.
std::vector<uint32_t> wordsOf(const Wasp_Path *p) {
  const int32_t *w = Wasp_Path_getInternalData(p);
  std::vector<uint32_t> out;
  for (int32_t i = 0; i < Wasp_Path_getInternalDataSize(p); ++i) out.push_back(static_cast<uint32_t>(w[i]));
  return out;
}

TEST(WaspPathCompress, StreamsWordForWord) {
  struct Case {
    const char *name;
    std::vector<El> script;
    std::vector<uint32_t> words;
  };
  // Traced for the second case: 0x19 is a move with 4-bit fields 1 and 2. The line's x difference
  // is 9 - 1 = 8, too large for four signed bits, so 0x25 announces 8-bit fields 08 and 00. 0x14
  // is the close, and the zero bits behind it end the stream.
  const Case cases[] = {
      {"an empty path is one zero word", {}, {0}},
      {"4- and 8-bit fields, the end byte in the last word",
       {{M, {1, 2}}, {L, {9, 2}}, {Z, {}}},
       {0x19122508, 0x00140000}},
      {"a full last word is followed by a zero word", {{M, {0, 0}}, {L, {0, 0}}}, {0x19001500, 0}},
      {"12-bit fields fill words exactly", {{M, {0x100, 0}}, {L, {0x100, 0x100}}}, {0x39100000, 0x35000100, 0}},
      {"a 24-bit field that does not fit starts a new word",
       {{M, {0x100000, 0}}, {L, {0x100000, 1}}},
       {0x69100000, 0x00000015, 0x01000000}},
      {"a trailing lone move is dropped first",
       {{M, {1, 2}}, {L, {9, 2}}, {Z, {}}, {M, {5, 5}}},
       {0x19122508, 0x00140000}},
  };
  for (const Case &c : cases) {
    PathPtr p = build(c.script);
    ASSERT_EQ(Wasp_Path_compress(p.get()), 0) << c.name;
    EXPECT_EQ(p->state, Wasp_Path_StateCompressed) << c.name;
    EXPECT_EQ(wordsOf(p.get()), c.words) << c.name;
    // Compressing also fits the buffer to the stream, including the extra zero word where there is
    // one.
    EXPECT_EQ(p->capacity, static_cast<int32_t>(c.words.size())) << c.name;
  }
}

TEST(WaspPathCompress, FieldWidthsAtEachThreshold) {
  struct Case {
    int32_t d;
    int width;
  };
  // Fields are signed, so four bits hold -8 to 7 and the limits are one apart on the two sides of
  // zero. There is no 20-bit width: 0x8000 no longer fits 16 bits and goes straight to 24.
  const Case cases[] = {{0, 4},          {7, 4},          {8, 8},         {-8, 4},        {-9, 8},
                        {0x7F, 8},       {0x80, 12},      {-0x80, 8},     {0x7FF, 12},    {0x800, 16},
                        {0x7FFF, 16},    {0x8000, 24},    {0x7FFFFF, 24}, {0x800000, 32}, {-0x800000, 24},
                        {-0x800001, 32}, {INT32_MAX, 32}, {INT32_MIN, 32}};
  for (const Case &c : cases) {
    PathPtr p = build({{M, {0, 0}}, {L, {c.d, 0}}});
    ASSERT_EQ(Wasp_Path_compress(p.get()), 0);
    // The second element byte follows the move's 16 bits in the first word.
    uint32_t byte = (static_cast<uint32_t>(p->buffer[0]) >> 8) & 0xFF;
    // The high half counts in units of four bits: a byte of 0x65 means 6 * 4 = 24-bit fields for a
    // line.
    EXPECT_EQ(static_cast<int>(byte >> 4) * 4, c.width) << "difference " << c.d;
    EXPECT_EQ(byte & 15, 5u);
    std::vector<Call> calls = walk(p.get());
    // The move, the line and the open end.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[1].points, (std::vector<int32_t>{c.d, 0})) << "difference " << c.d;
  }
}

TEST(WaspPathCompress, AFullBufferGetsTheWordTheStreamMayNeed) {
  // Two 32-bit wide elements end the stream on a full word, which the zero word must follow: one word more
  // than the elements take. complete() leaves the buffer exactly full.
  PathPtr p = build({{M, {0x40000000, 0x40000000}}, {L, {-0x40000000, -0x40000000}}});
  ASSERT_EQ(Wasp_Path_complete(p.get()), 0);
  ASSERT_EQ(p->capacity, 6);
  ASSERT_EQ(Wasp_Path_compress(p.get()), 0);
  // Three words for each of the two elements and one for the zero word, against six in the plain
  // form.
  EXPECT_EQ(Wasp_Path_getInternalDataSize(p.get()), 7);
  std::vector<Call> calls = walk(p.get());
  ASSERT_EQ(calls.size(), 3u);
  // The stored difference here is -0x80000000, the lowest value that 32 bits can hold.
  EXPECT_EQ(calls[1].points, (std::vector<int32_t>{-0x40000000, -0x40000000}));
}

// Differences drawn from the values on both sides of every width threshold, and a few anywhere.
int32_t randomDelta(std::mt19937 &rng) {
  static const int32_t edges[] = {0, 1, 7, 8, 0x7F, 0x80, 0x7FF, 0x800, 0x7FFF, 0x8000, 0x7FFFFF, 0x800000, 0x3FFFFFFF};
  // One draw decides everything: the low three bits choose an unrestricted value one time in
  // eight, the bits above them pick the edge, and bit 8 sets the sign.
  uint32_t r = rng();
  int32_t v = (r & 7) == 0 ? static_cast<int32_t>(rng()) : edges[(r >> 3) % std::size(edges)];
  return (r & 0x100) ? -v : v;
}

// elements counts builder calls, not stored elements: closes and repeated moves can remove some,
// and implicit moves add others.
PathPtr randomPath(std::mt19937 &rng, int elements) {
  PathPtr p = newPath();
  int32_t x = 0, y = 0;
  auto next = [&](int32_t &cx, int32_t &cy) {
    // Added as unsigned so that the running point wraps around at 32 bits instead of overflowing a
    // signed integer. Control points advance it too, so the steps between neighbouring points are
    // the drawn differences.
    cx = static_cast<int32_t>(static_cast<uint32_t>(x) + static_cast<uint32_t>(randomDelta(rng)));
    cy = static_cast<int32_t>(static_cast<uint32_t>(y) + static_cast<uint32_t>(randomDelta(rng)));
    x = cx, y = cy;
  };
  for (int i = 0; i < elements; ++i) {
    int32_t a, b, c, d, e, f;
    // Values 5 and 6 both reach default, which makes lines twice as likely as any other call.
    switch (rng() % 7) {
      case 0:
        next(a, b);
        Wasp_Path_moveTo(p.get(), a, b);
        break;
      case 1:
        next(a, b);
        Wasp_Path_gapTo(p.get(), a, b);
        break;
      case 2:
        next(a, b), next(c, d);
        Wasp_Path_quadraticTo(p.get(), a, b, c, d);
        break;
      case 3:
        next(a, b), next(c, d), next(e, f);
        Wasp_Path_bezierTo(p.get(), a, b, c, d, e, f);
        break;
      case 4:
        Wasp_Path_close(p.get());
        break;
      default:
        next(a, b);
        Wasp_Path_lineTo(p.get(), a, b);
        break;
    }
  }
  return p;
}

TEST(WaspPathCompress, RandomPathsWalkAlikeInBothForms) {
  // A fixed seed, so a failing path number names the same path on the next run.
  std::mt19937 rng(2024);
  for (int i = 0; i < 10000; ++i) {
    PathPtr p = randomPath(rng, i % 10 == 0 ? 300 : static_cast<int>(rng() % 40));
    // compress() drops a trailing lone move. Completing the path first removes it from the
    // reference walk and count as well.
    ASSERT_EQ(Wasp_Path_complete(p.get()), 0);
    std::vector<Call> plain = walk(p.get());
    int32_t count = p->count;
    PathPtr c(Wasp_Path_copy(p.get()));
    ASSERT_EQ(Wasp_Path_compress(c.get()), 0);
    // The stream may exceed the plain form by the closing zero word, but by no more.
    ASSERT_LE(Wasp_Path_getInternalDataSize(c.get()), Wasp_Path_getInternalDataSize(p.get()) + 1);
    // The calls include the words three before the points, so the compressed walk has to provide
    // the previous point there too.
    ASSERT_EQ(walk(c.get()), plain) << "path " << i;
    // Expanded again, into a destination with no room and into the compressed path itself.
    PathPtr e = newPath();
    ASSERT_EQ(Wasp_Path_copyUncompressed(e.get(), c.get()), 0);
    ASSERT_EQ(walk(e.get()), plain) << "path " << i;
    ASSERT_EQ(e->count, count);
    ASSERT_EQ(e->state, 0);
    ASSERT_EQ(Wasp_Path_copyUncompressed(c.get(), c.get()), 0);
    ASSERT_EQ(walk(c.get()), plain) << "path " << i;
  }
}

TEST(WaspPathCompress, TransformExpandsACompressedSource) {
  PathPtr p = build({{M, {1, 2}}, {L, {3, 4}}, {Q, {5, 6, 7, 8}}, {Z, {}}});
  ASSERT_EQ(Wasp_Path_compress(p.get()), 0);
  const Wasp_Transform t = {0x10000, 0, 0, 0x10000, 10, 20};
  // The destination is the source itself, and a path whose buffer is far too small.
  PathPtr small(Wasp_Path_copy(p.get()));
  // This must come before the in-place call below, which overwrites the shared source p with
  // expanded, moved points.
  ASSERT_EQ(Wasp_Path_transform(small.get(), p.get(), &t), 0);
  ASSERT_EQ(Wasp_Path_transform(p.get(), p.get(), &t), 0);
  for (const Wasp_Path *d : {small.get(), p.get()}) {
    EXPECT_EQ(elementsOf(d), (std::vector<El>{{M, {11, 22}}, {L, {13, 24}}, {Q, {15, 26, 17, 28}}, {Z, {}}}));
    EXPECT_EQ(d->state, 0);
    EXPECT_EQ(d->count, 4);
  }
  PathPtr roomy = newPath();
  PathPtr q = build({{M, {1, 2}}, {L, {3, 4}}});
  ASSERT_EQ(Wasp_Path_compress(q.get()), 0);
  ASSERT_EQ(Wasp_Path_ensureSpaceForCopy(roomy.get(), q.get()), 0);
  // A null transform leaves the points as they are, so the call amounts to an expanding copy.
  ASSERT_EQ(Wasp_Path_transform(roomy.get(), q.get(), nullptr), 0);
  EXPECT_EQ(elementsOf(roomy.get()), (std::vector<El>{{M, {1, 2}}, {L, {3, 4}}}));
}

TEST(WaspPathCompress, EmptyCompressedPath) {
  PathPtr p = newPath();
  ASSERT_EQ(Wasp_Path_compress(p.get()), 0);
  EXPECT_TRUE(Wasp_Path_isEmpty(p.get()));
  EXPECT_TRUE(walk(p.get()).empty());
  BoundingBox box;
  ASSERT_EQ(Wasp_Path_getRawBoundingBox(nullptr, p.get(), &box), 0);
  // The box of no points is inverted, with its minimum at the largest value and its maximum at the
  // smallest.
  EXPECT_EQ(box.x0, 0x7FFFFFFF);
  EXPECT_EQ(box.x1, INT32_MIN);
  PathPtr copy(Wasp_Path_copy(p.get()));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->state, Wasp_Path_StateCompressed);
  EXPECT_TRUE(walk(copy.get()).empty());
}

}  // namespace
