// The debug channel: pieces of formatted text and the two hex dumps, seen through the channel's observer.
#include "pal/debug.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "debug_internal.h"

namespace {

// Captures what the debug channel emits and compares it with the exact expected text. The fixture
// installs record as observer, which appends one entry to this vector for each piece it is given.
// Tests look at single pieces or join them with all(), and clear the vector between steps. The
// observer is removed after each test, so later output does not land here.
std::vector<std::string> seen;

void record(const char *text) { seen.emplace_back(text); }

class DebugChannel : public ::testing::Test {
 protected:
  void SetUp() override {
    seen.clear();
    pal_debug::setObserver(record);
  }
  void TearDown() override { pal_debug::setObserver(nullptr); }
  static std::string all() {
    std::string s;
    for (const std::string &piece : seen) s += piece;
    return s;
  }
};

TEST_F(DebugChannel, LongTextGoesOutInPiecesOf511Bytes) {
  // With the "!" there are 1201 bytes: 511 + 511 + 179.
  std::string text(1200, 'z');
  Debug_printf("%s!", text.c_str());
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].size(), 511u);
  EXPECT_EQ(seen[1].size(), 511u);
  EXPECT_EQ(seen[2].size(), 179u);
  EXPECT_EQ(all(), text + "!");
  seen.clear();
  Debug_stackFriendlyPrintf("%d-%s", 7, "x");
  EXPECT_EQ(all(), "7-x");
  seen.clear();
  Debug_printf("");
  EXPECT_TRUE(seen.empty());
}

TEST_F(DebugChannel, PutsPrintsAtMostTheLength) {
  const char text[] = {'a', 'b', 'c', 'd'};  // not terminated
  Debug_puts(text, 3);
  // A negative length prints nothing, so the joined output is still "abc".
  Debug_puts(text, -1);
  EXPECT_EQ(all(), "abc");
}

TEST_F(DebugChannel, ConciseHexDump) {
  const unsigned char bytes[17] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,
                                   0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0xff, 0x10};
  Debug_conciseHexDump(bytes, 17);
  EXPECT_EQ(all(), " 00010203 04050607 08090a0b 0c0d0eff 10\n");
  seen.clear();
  Debug_conciseHexDump(nullptr, 4);
  EXPECT_TRUE(seen.empty());
}

TEST_F(DebugChannel, HexDumpWithHeaderAndPaddedLine) {
  unsigned char bytes[24];
  for (int i = 0; i < 24; ++i) bytes[i] = static_cast<unsigned char>('A' + i);
  bytes[4] = 0x01;
  // The dump starts at offset 4 and covers 20 bytes: a full row of 16, then a row of 4 at offset
  // 20.
  Debug_hexDump(bytes, 4, 20, 1);
  std::string out = all();
  std::vector<std::string> lines;
  for (size_t start = 0, nl; (nl = out.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(out.substr(start, nl - start));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "   Address   Offset Data");
  char address[32];
  std::snprintf(address, sizeof address, "%10lx %8u ", reinterpret_cast<unsigned long>(bytes + 4), 4u);
  // Byte 4 was set to 0x01, which is not printable and shows as a dot in the text column.
  EXPECT_EQ(lines[1], std::string(address) + "01464748 494a4b4c 4d4e4f50 51525354    \".FGHIJKLMNOPQRST\"");
  std::snprintf(address, sizeof address, "%10lx %8u ", reinterpret_cast<unsigned long>(bytes + 20), 20u);
  // The missing hex groups are filled with blanks to keep the text column aligned.
  EXPECT_EQ(lines[2], std::string(address) + "55565758                               \"UVWX\"");
  seen.clear();
  // A length of zero still prints the header line.
  Debug_hexDump(bytes, 0, 0, 1);
  EXPECT_EQ(all(), "   Address   Offset Data\n");
}

TEST_F(DebugChannel, InitialiseAndFinaliseDoNothing) {
  Pal_Debug_initialise();
  Pal_Debug_finalise();
  EXPECT_TRUE(seen.empty());
}

}  // namespace
