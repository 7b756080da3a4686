// The bounds-checked cursor and the checked conversions: values in both byte orders, the end of the data in
// every operation, sub-spans and positions, and conversions that would truncate or wrap.
#include "pal/checked.h"
#include "pal/cursor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

// Drives pal::Cursor over one nine-byte array, then the helpers that convert, add, multiply and
// range-check integers. A cursor built here takes the bytes, their length, the code to return on
// failure and, if not little-endian, the byte order. Its operations return 0 or that code and hand
// values out through pointers, while the checked helpers return a bool.
constexpr long kShort = 4242;
// Each byte is its offset plus one, so a value read shows which offsets it came from.
constexpr uint8_t kBytes[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09};

TEST(CursorTest, ReadsValuesInEitherByteOrder) {
  pal::Cursor le(kBytes, sizeof kBytes, kShort);
  uint8_t a = 0;
  uint16_t b = 0;
  uint32_t c = 0;
  // One call reads fields of 1, 2 and 4 bytes in order: c comes from offsets 3 to 6, and the
  // position ends at 7.
  ASSERT_EQ(le.read(&a, &b, &c), 0);
  EXPECT_EQ(a, 0x01);
  EXPECT_EQ(b, 0x0302);
  EXPECT_EQ(c, 0x07060504u);
  EXPECT_EQ(le.position(), 7u);

  pal::Cursor be(kBytes, sizeof kBytes, kShort, pal::Endian::Big);
  uint64_t d = 0;
  ASSERT_EQ(be.u64(&d), 0);
  EXPECT_EQ(d, 0x0102030405060708ull);
  int16_t e = 0;
  static constexpr uint8_t kMinus2[] = {0xFE, 0xFF};
  pal::Cursor signedCursor(kMinus2, 2, kShort);
  ASSERT_EQ(signedCursor.read(&e), 0);
  EXPECT_EQ(e, -2);
}

TEST(CursorTest, EveryOperationStopsAtTheEndWithTheReadersCode) {
  struct Case {
    const char *what;
    long (*run)(pal::Cursor &);
  };
  // Each case starts at offset 8 with one byte left. In the two-field read the first field would
  // fit, yet the position must stay at 8, so a partial read may not advance. For the huge offset,
  // SIZE_MAX + 1 wraps to 0, which a check on the plain sum would accept.
  const Case cases[] = {
      {"u32 with 1 left", [](pal::Cursor &c) { uint32_t v; return c.u32(&v); }},
      {"fields with one short", [](pal::Cursor &c) { uint8_t a; uint32_t b; return c.read(&a, &b); }},
      {"skip past the end", [](pal::Cursor &c) { return c.skip(4); }},
      {"seek past the end", [](pal::Cursor &c) { return c.seek(10); }},
      {"bytes", [](pal::Cursor &c) { std::span<const uint8_t> s; return c.bytes(3, &s); }},
      {"copy", [](pal::Cursor &c) { uint8_t out[4]; return c.copy(out, 4); }},
      {"sub", [](pal::Cursor &c) { pal::Cursor s; return c.sub(2, &s); }},
      {"window", [](pal::Cursor &c) { pal::Cursor s; return c.window(8, 2, &s); }},
      {"window at a huge offset", [](pal::Cursor &c) { pal::Cursor s; return c.window(SIZE_MAX, 1, &s); }},
      {"peek past the end", [](pal::Cursor &c) { uint16_t v; return c.peekAt(8, &v); }},
      {"need", [](pal::Cursor &c) { return c.need(2); }},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    pal::Cursor c(kBytes, sizeof kBytes, kShort);
    ASSERT_EQ(c.seek(8), 0);
    EXPECT_EQ(k.run(c), kShort);
    EXPECT_EQ(c.position(), 8u);  // a failed operation does not move
  }
}

TEST(CursorTest, SubSpansKeepTheirOwnBounds) {
  pal::Cursor c(kBytes, sizeof kBytes, kShort, pal::Endian::Big);
  ASSERT_EQ(c.skip(2), 0);
  pal::Cursor part;
  ASSERT_EQ(c.sub(3, &part), 0);
  EXPECT_EQ(c.position(), 5u);
  EXPECT_EQ(part.size(), 3u);
  EXPECT_EQ(part.endian(), pal::Endian::Big);
  uint16_t v = 0;
  ASSERT_EQ(part.u16(&v), 0);
  EXPECT_EQ(v, 0x0304);
  EXPECT_EQ(part.u16(&v), kShort);  // only one byte of the part is left, though the whole has more
  uint8_t last = 0;
  // Reading 0x05 here shows that the failed u16 consumed nothing.
  ASSERT_EQ(part.u8(&last), 0);
  EXPECT_EQ(last, 0x05);
  EXPECT_TRUE(part.atEnd());

  pal::Cursor w;
  // The offset counts from the start of the data, not from position 5, and taking a window leaves
  // the position alone.
  ASSERT_EQ(c.window(0, 2, &w), 0);
  EXPECT_EQ(c.position(), 5u);
  EXPECT_EQ(w.rest()[1], 0x02);
  EXPECT_EQ(c.seek(sizeof kBytes), 0);  // the end itself is a position
  EXPECT_TRUE(c.atEnd());
}

TEST(CheckedTest, ConversionsFailInsteadOfTruncatingOrWrapping) {
  uint16_t small = 7;
  EXPECT_FALSE(pal::narrow(70000, &small));
  EXPECT_EQ(small, 7);
  EXPECT_TRUE(pal::narrow(65535u, &small));
  EXPECT_EQ(small, 65535);
  uint32_t u = 0;
  EXPECT_FALSE(pal::narrow(-1, &u));  // "-1" is no 4 GiB
  int32_t i = 0;
  EXPECT_FALSE(pal::narrow(uint32_t{0x80000000u}, &i));

  size_t bytes = 0;
  EXPECT_TRUE(pal::sizeOf(uint32_t{1000}, 8, &bytes));
  EXPECT_EQ(bytes, 8000u);
  EXPECT_FALSE(pal::sizeOf(SIZE_MAX / 2, 3, &bytes));
  EXPECT_FALSE(pal::sizeOf(-1, 8, &bytes));
  uint32_t sum = 0;
  // The true sum is 0x100000010, which would wrap to 0x10.
  EXPECT_FALSE(pal::add(0xFFFFFFF0u, 0x20u, &sum));
  EXPECT_TRUE(pal::mul(0x10000u, 0xFFFFu, &sum));

  EXPECT_TRUE(pal::fits(10, 5, 15));
  EXPECT_FALSE(pal::fits(10, 6, 15));
  // UINT64_MAX + 2 wraps to 1, which would seem to lie inside the size.
  EXPECT_FALSE(pal::fits(UINT64_MAX, 2, UINT64_MAX));
  EXPECT_FALSE(pal::fits(-1, 1, 10));
}

}  // namespace
