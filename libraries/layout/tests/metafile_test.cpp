// Metafile output into layout: stored pictures opened within their claimed size, and metafiles played into a
// shape's containers.
#include <gtest/gtest.h>

#include <string>

#include "freeform_fixture.h"
#include "layout/metafile.h"
#include "pal/memfault.h"

namespace {

using freeform_test::le16;
using freeform_test::le32;

// 100 bytes of "0123456789" deflated.
const std::string kDeflated("\x78\x9c\x33\x30\x34\x32\x36\x31\x35\x33\xb7\xb0\x34\xa0\x19\x0b\x00\x09\x0c\x14\x83", 21);
std::string digits(size_t n) {
  std::string s;
  while (s.size() < n) s += "0123456789";
  return s.substr(0, n);
}

// A stored header: size, bounds, compression byte, then the data.
std::string stored(uint32_t size, uint8_t compression, const std::string &data, uint32_t left = 0, uint32_t top = 0,
                   uint32_t right = 1000, uint32_t bottom = 500) {
  std::string h = le32(size) + le32(left) + le32(top) + le32(right) + le32(bottom) + std::string(12, '\0');
  h += char(compression);
  h += '\0';
  return h + data;
}

std::string opened(const std::string &bytes, int32_t *bounds = nullptr) {
  Layout_StoredMetafile m;
  EXPECT_EQ(Layout_openStoredMetafile(nullptr, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), &m), 0);
  std::string out =
      m.data != nullptr ? std::string(reinterpret_cast<const char *>(m.data), size_t(m.length)) : "<none>";
  if (bounds != nullptr) std::memcpy(bounds, m.bounds, sizeof(m.bounds));
  Layout_closeStoredMetafile(&m);
  return out;
}

TEST(StoredMetafileTest, HeaderSizeAndCompression) {
  EXPECT_EQ(opened(stored(100, 0, kDeflated)), digits(100));
  // An uncompressed picture plays from offset 34.
  EXPECT_EQ(opened(stored(0, 0xFE, digits(30))), digits(30));
  // A deflated picture claiming 0 bytes draws nothing.
  EXPECT_EQ(opened(stored(0, 0, kDeflated)), "<none>");
  // Inflation stops at the claimed size.
  EXPECT_EQ(opened(stored(40, 0, kDeflated)), digits(40));
  // A claim of 4 GiB allocates nothing and draws nothing.
  uint64_t before = Pal_MemFault_liveBytes();
  EXPECT_EQ(opened(stored(0xFFFFFFFF, 0, kDeflated)), "<none>");
  EXPECT_EQ(Pal_MemFault_liveBytes(), before);
  // Data that do not inflate draw what came before the fault, here nothing.
  EXPECT_EQ(opened(stored(100, 0, "garbage!")), "<none>");
  // Shorter than the header: nothing, whatever it claims.
  for (size_t n = 0; n < kLayout_StoredMetafileHeaderBytes; ++n)
    EXPECT_EQ(opened(stored(100, 0, kDeflated).substr(0, n)), "<none>") << n;
  EXPECT_EQ(opened(stored(100, 0, "")), "<none>");
  EXPECT_EQ(opened(stored(100, 1, "")), "<none>");
  // The bounds are the signed low 16 bits of their fields.
  int32_t bounds[4];
  opened(stored(0, 1, "x", 0xFFFF8000, 0x00010005, 0x7FFF, 0xABCDFFFF), bounds);
  EXPECT_EQ(bounds[0], -32768);
  EXPECT_EQ(bounds[1], 5);
  EXPECT_EQ(bounds[2], 32767);
  EXPECT_EQ(bounds[3], -1);
}

TEST(StoredMetafileTest, OutOfMemoryWhileInflatingLeavesNothing) {
  std::string bytes = stored(100, 0, kDeflated);
  for (uint64_t n = 1;; ++n) {
    uint64_t before = Pal_MemFault_liveBytes();
    Pal_MemFault_arm(n);
    Layout_StoredMetafile m;
    long err = Layout_openStoredMetafile(nullptr, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), &m);
    uint64_t asked = Pal_MemFault_disarm();
    Layout_closeStoredMetafile(&m);
    EXPECT_EQ(Pal_MemFault_liveBytes(), before) << n;
    if (asked < n) {
      EXPECT_EQ(err, 0);
      break;
    }
    EXPECT_EQ(err, 1) << n;
  }
}

}  // namespace
