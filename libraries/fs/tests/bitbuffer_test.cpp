// The bit reader: fields most significant bit first, 1 bits past the end with the position held there,
// and positioning.
#include <gtest/gtest.h>

#include "estream_test_support.h"
#include "fs/bitbuffer.h"
#include "fs/estream.h"

namespace {

using estream_test::ChunkStream;

// Checks the bit reader against fields worked out by hand from short byte lists, which bytes turns
// into the contents of a ChunkStream. Each reader is constructed on a stream, then read and
// repositioned. Its position counts bits from the start of the stream, and its end stays -1 until
// a read meets the end of the data.
std::string bytes(std::initializer_list<int> v) {
  std::string s;
  for (int b : v) s.push_back(static_cast<char>(b));
  return s;
}

TEST(BitBuffer, FieldsAndPaddingPastTheEnd) {
  ChunkStream source(bytes({0xA5, 0x0F}), 1);
  BitBuffer bits;
  ASSERT_EQ(BitBuffer_construct(&bits, source.stream()), 0);
  EXPECT_EQ(bits.position, 0u);
  EXPECT_EQ(bits.end, -1);
  // The bits are 1010 0101 0000 1111, so reads of 4, 8 and 4 give 1010, 0101 0000 and 1111.
  EXPECT_EQ(BitBuffer_readBits(&bits, 4), 0xAu);
  EXPECT_EQ(BitBuffer_readBits(&bits, 8), 0x50u);
  EXPECT_EQ(BitBuffer_readBits(&bits, 4), 0xFu);
  EXPECT_EQ(bits.position, 16u);
  EXPECT_EQ(BitBuffer_readBits(&bits, 8), 0xFFu);
  EXPECT_EQ(bits.position, 16u);
  EXPECT_EQ(bits.end, 16);
  EXPECT_EQ(BitBuffer_readBits(&bits, 25), 0x1FFFFFFu);
  EXPECT_EQ(bits.position, 16u);
}

TEST(BitBuffer, AReadAcrossTheEndStopsThePositionAtTheEnd) {
  ChunkStream source(bytes({0x12}), 4);
  BitBuffer bits;
  ASSERT_EQ(BitBuffer_construct(&bits, source.stream()), 0);
  EXPECT_EQ(BitBuffer_readBits(&bits, 4), 0x1u);
  EXPECT_EQ(BitBuffer_readBits(&bits, 8), 0x2Fu);  // four real bits, then ones
  EXPECT_EQ(bits.end, 8);
  // Four bits read and eight more would make 12, but the position is held at the end, 8.
  EXPECT_EQ(bits.position, 8u);
  EXPECT_EQ(BitBuffer_readBits(&bits, 2), 0x3u);
  EXPECT_EQ(bits.position, 8u);
}

// A read that fetches whole bytes before it meets the end counts them as data.
TEST(BitBuffer, TheEndCountsBytesFetchedByTheSameRead) {
  ChunkStream source(bytes({0x01, 0x80}), 1);
  BitBuffer bits;
  ASSERT_EQ(BitBuffer_construct(&bits, source.stream()), 0);
  EXPECT_EQ(BitBuffer_readBits(&bits, 7), 0x0u);
  EXPECT_EQ(BitBuffer_readBits(&bits, 13), 0x180Fu);  // bit 7, the whole second byte, then ones
  EXPECT_EQ(bits.end, 16);
  EXPECT_EQ(bits.position, 16u);
  ASSERT_EQ(BitBuffer_setPos(&bits, 9), 0);
  EXPECT_EQ(bits.position, 9u);
}

TEST(BitBuffer, WideReadsAndPositions) {
  ChunkStream source(bytes({0x12, 0x34, 0x56, 0x78, 0x9A}), 2);
  BitBuffer bits;
  ASSERT_EQ(BitBuffer_construct(&bits, source.stream()), 0);
  EXPECT_EQ(BitBuffer_readBits(&bits, 7), 0x09u);
  // The last bit of 0x12 is 0, and the next three bytes supply the other 24 bits.
  EXPECT_EQ(BitBuffer_readBits(&bits, 25), 0x345678u);
  EXPECT_EQ(bits.position, 32u);
  ASSERT_EQ(BitBuffer_setPos(&bits, 12), 0);
  EXPECT_EQ(BitBuffer_readBits(&bits, 4), 0x4u);  // the low half of the second byte
  ASSERT_EQ(BitBuffer_setPos(&bits, 33), 0);
  EXPECT_EQ(BitBuffer_readBits(&bits, 7), 0x1Au);
  EXPECT_EQ(BitBuffer_readBits(&bits, 0), 0u);
  // A read past the end would give ones, so the 0 shows that 26 bits are refused. The widest read
  // served here is 25.
  EXPECT_EQ(BitBuffer_readBits(&bits, 26), 0u);
  // Once the end is known, positions beyond it are the end.
  EXPECT_EQ(BitBuffer_readBits(&bits, 9), 0x1FFu);
  EXPECT_EQ(bits.end, 40);
  ASSERT_EQ(BitBuffer_setPos(&bits, 100), 0);
  EXPECT_EQ(bits.position, 40u);
  EXPECT_EQ(BitBuffer_readBits(&bits, 3), 0x7u);
}

TEST(BitBuffer, StartsAtTheStreamsBytePosition) {
  ChunkStream source(bytes({0xFF, 0x80}), 2);
  EXPECT_EQ(EStream_getByte(source.stream()), 0xFF);
  BitBuffer bits;
  ASSERT_EQ(BitBuffer_construct(&bits, source.stream()), 0);
  // One byte was taken from the stream before construction, so the reader starts at bit 8.
  EXPECT_EQ(bits.position, 8u);
  EXPECT_EQ(BitBuffer_readBits(&bits, 1), 1u);
  EXPECT_EQ(BitBuffer_readBits(&bits, 7), 0u);
}

TEST(BitBuffer, StreamErrors) {
  ChunkStream noPosition("ab", 1);
  noPosition.withMeta = false;
  BitBuffer bits;
  EXPECT_EQ(BitBuffer_construct(&bits, noPosition.stream()), EStream_Err_UnknownMeta);
  EXPECT_EQ(bits.stream, nullptr);

  ChunkStream failing("abcd", 1);
  ASSERT_EQ(BitBuffer_construct(&bits, failing.stream()), 0);
  // The failure is switched on only after construction, so that it meets the repositioning.
  failing.failWith = 785;
  EXPECT_EQ(BitBuffer_setPos(&bits, 8), 785);
  ChunkStream unseekable("abcd", 1, false);
  ASSERT_EQ(BitBuffer_construct(&bits, unseekable.stream()), 0);
  EXPECT_EQ(BitBuffer_setPos(&bits, 8), EStream_Err_CannotSeek);
}

}  // namespace
