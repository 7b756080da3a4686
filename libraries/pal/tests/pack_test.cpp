// Binary record pack and unpack: widths, repeats, counted arrays, byte orders and bad items.
#include "pal/pack.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

TEST(PackTest, UnpackChoosesTheByteOrder) {
  const uint8_t data[] = {0x12, 0x34, 0x56, 0x78};
  struct Case {
    const char *format;
    uint32_t expected;
  };
  // With ">" the first byte is the most significant. The other three forms expect it to be the
  // least significant, so 12 34 56 78 reads as 0x78563412.
  const Case cases[] = {{">l", 0x12345678u}, {"l", 0x78563412u}, {"<l", 0x78563412u}, {"=l", 0x78563412u}};
  for (const Case &c : cases) {
    uint32_t v = 0;
    EXPECT_EQ(unpack(data, c.format, &v), 4) << c.format;
    EXPECT_EQ(v, c.expected) << c.format;
  }
}

TEST(PackTest, UnpackRepeatsBigEndianShorts) {
  const uint8_t data[] = {0x00, 0x01, 0x02, 0x03, 0xFF, 0xFE, 0x80, 0x00};
  uint16_t v[4] = {};
  EXPECT_EQ(unpack(data, ">4s", &v[0], &v[1], &v[2], &v[3]), 8);
  EXPECT_EQ(v[0], 0x0001);
  EXPECT_EQ(v[1], 0x0203);
  EXPECT_EQ(v[2], 0xFFFE);
  EXPECT_EQ(v[3], 0x8000);
}

TEST(PackTest, PackStoresTheLowBitsOfEachInt) {
  uint8_t out[8] = {};
  // An "s" item keeps 16 bits: 0x10203 is cut to 0x0203 and stored low byte first as 03 02.
  EXPECT_EQ(pack(out, "2s", 1, 0x10203), 4);
  EXPECT_EQ(Bytes(out, out + 4), (Bytes{0x01, 0x00, 0x03, 0x02}));
  // "c" keeps 0xFF of 0x1FF, and -2 as a four-byte item is FE FF FF FF, which gives 1 + 4 = 5
  // bytes.
  EXPECT_EQ(pack(out, "cl", 0x1FF, -2), 5);
  EXPECT_EQ(Bytes(out, out + 5), (Bytes{0xFF, 0xFE, 0xFF, 0xFF, 0xFF}));
}

TEST(PackTest, CountedArraysCopyTheirItems) {
  const uint8_t abc[] = {0x61, 0x62, 0x63};
  uint8_t out[8] = {};
  // A "*" item takes two arguments, the count and then a pointer to the items. The plain "c" after
  // it takes its value directly, so the size is 3 + 1.
  EXPECT_EQ(pack(out, "*cc", 3, abc, 0x64), 4);
  EXPECT_EQ(Bytes(out, out + 4), (Bytes{0x61, 0x62, 0x63, 0x64}));

  uint8_t arr[3] = {}, after = 0;
  EXPECT_EQ(unpack(out, "*cc", 3, arr, &after), 4);
  EXPECT_EQ(Bytes(arr, arr + 3), (Bytes{0x61, 0x62, 0x63}));
  EXPECT_EQ(after, 0x64);

  // Counted arrays of wider items turn around in big-endian data, item by item.
  const uint8_t be[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
  uint16_t shorts[2] = {};
  uint32_t longs[1] = {};
  EXPECT_EQ(unpack(be, ">*s*l", 2, shorts, 1, longs), 8);
  EXPECT_EQ(shorts[0], 0x0102);
  EXPECT_EQ(shorts[1], 0x0304);
  EXPECT_EQ(longs[0], 0x05060708u);
  // Without ">" the same bytes 01 02 read as 0x0201.
  EXPECT_EQ(unpack(be, "*s", 2, shorts), 4);
  EXPECT_EQ(shorts[0], 0x0201);

  // A negative count names no items.
  EXPECT_EQ(pack(out, "*cc", -4, abc, 0x11), 1);
  // The count and the pointer are still consumed when no items are copied; otherwise "c" would not
  // find 0x11 as its argument.
  EXPECT_EQ(out[0], 0x11);
}

TEST(PackTest, ZeroRepeatTakesNoArgument) {
  uint8_t out[4] = {};
  // If "0s" consumed an argument, 0x7A would be gone before "c" asked for it.
  EXPECT_EQ(pack(out, "0sc", 0x7A), 1);
  EXPECT_EQ(out[0], 0x7A);
  uint8_t v = 0;
  EXPECT_EQ(unpack(out, "0lc", &v), 1);
  EXPECT_EQ(v, 0x7A);
  EXPECT_EQ(pack(out, ""), 0);
  EXPECT_EQ(unpack(out, ">"), 0);
}

TEST(PackTest, UnknownItemsFailAfterTheFieldsBeforeThem) {
  uint8_t out[4] = {};
  // The result is -1 and not the number of bytes done so far, yet 0x41 has already been written.
  // After a failure the output may be partly filled.
  EXPECT_EQ(pack(out, "cx", 0x41), -1);
  EXPECT_EQ(out[0], 0x41);
  // A space is an unknown item, not a separator.
  EXPECT_EQ(pack(out, "c s", 1, 2), -1);
  // A repeat count with no letter after it fails too.
  EXPECT_EQ(pack(out, "3"), -1);
  uint8_t a = 0, b = 0;
  const uint8_t data[] = {0x05, 0x06};
  EXPECT_EQ(unpack(data, "cx", &a), -1);
  EXPECT_EQ(a, 0x05);
  EXPECT_EQ(unpack(data, ">c?c", &a, &b), -1);
  EXPECT_EQ(unpack(data, "<<c", &a), -1);  // only the first byte chooses the order
}

// Random records of mixed items written with pack and read back in both byte orders.
TEST(PackTest, RandomRecordsRoundTrip) {
  // The fixed seed gives the same 300 records on each run, so a failure can be repeated.
  std::mt19937 rng(5);
  for (int round = 0; round < 300; ++round) {
    // Three fields of random widths, then a counted byte array; pack writes little-endian here.
    const char letters[] = {'c', 's', 'l'};
    const unsigned widths[] = {1, 2, 4};
    unsigned w[3];
    char format[16];
    int pos = 0;
    for (unsigned &x : w) {
      unsigned k = rng() % 3;
      x = widths[k];
      format[pos++] = letters[k];
    }
    format[pos++] = '*';
    format[pos++] = 'c';
    format[pos] = '\0';
    uint32_t values[3];
    for (uint32_t &v : values) v = static_cast<uint32_t>(rng());
    uint8_t array[16], back[16] = {};
    // The count is 0 to 15, which fits the 16-byte arrays and includes the empty case. The largest
    // record is 3 * 4 + 15 = 27 bytes, well inside the buffer.
    int count = static_cast<int>(rng() % 16);
    for (uint8_t &b : array) b = static_cast<uint8_t>(rng());

    uint8_t buffer[64] = {};
    int size = pack(buffer, format, static_cast<int>(values[0]), static_cast<int>(values[1]),
                    static_cast<int>(values[2]), count, array);
    ASSERT_EQ(size, static_cast<int>(w[0] + w[1] + w[2]) + count);

    // unpack stores only as many bytes as the item is wide, so the rest of each uint32_t has to be
    // zero beforehand for the masked comparison to hold.
    uint32_t got[3] = {};
    ASSERT_EQ(unpack(buffer, format, &got[0], &got[1], &got[2], count, back), size);
    for (int i = 0; i < 3; ++i) {
      // Width 1 gives (1 << 8) - 1 = 0xFF and width 2 gives 0xFFFF. Width 4 is handled apart
      // because shifting a 32-bit value by 32 is undefined.
      uint32_t mask = w[i] == 4 ? 0xFFFFFFFFu : (1u << (8 * w[i])) - 1;
      EXPECT_EQ(got[i], values[i] & mask) << format;
    }
    EXPECT_EQ(std::memcmp(array, back, static_cast<size_t>(count)), 0);

    // The same record turned into big-endian order reads back through ">".
    uint8_t swapped[64];
    std::memcpy(swapped, buffer, sizeof(buffer));
    unsigned at = 0;
    for (unsigned x : w) {
      // Reverses the bytes inside one field: for a four-byte field at 0, swapped[0] takes
      // buffer[3]. The counted array consists of single bytes, so the plain copy above already has
      // it right.
      for (unsigned i = 0; i < x; ++i) swapped[at + i] = buffer[at + x - 1 - i];
      at += x;
    }
    std::string be = std::string(">") + format;
    uint32_t gotBe[3] = {};
    ASSERT_EQ(unpack(swapped, be.c_str(), &gotBe[0], &gotBe[1], &gotBe[2], count, back), size);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(gotBe[i], got[i]) << format;
  }
}

}  // namespace
