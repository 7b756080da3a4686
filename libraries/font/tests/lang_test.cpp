// Language coverage sets: feeding characters, the hexadecimal form of the map files, the East-Asian test and
// ranking.
#include "font/font_lang.h"

#include <gtest/gtest.h>

namespace {

TEST(FontLang, FeedsTheRangeBitOfEveryCharacter) {
  Font_Lang lang{};
  const char16_t text[] = {u'A', 0x0E01, 0x4E00, 0xAC00, 0x0378, 0xFFF0, u'B'};
  Font_Lang_feed(&lang, text, 7);
  EXPECT_EQ(lang.words[0], (1u << 0) | (1u << 7) | (1u << 24));  // Basic Latin, Greek (also U+0378), Thai
  // Word w holds bits 32w to 32w+31, so bit 59 (U+4E00) lands in word 1 at position 27 and bit 56
  // (U+AC00) at position 24.
  EXPECT_EQ(lang.words[1], (1u << (56 - 32)) | (1u << (59 - 32)));
  EXPECT_EQ(lang.words[2], 1u << (69 - 64));
  // Each range must end before the next begins, so the table is sorted and no character belongs to
  // two ranges.
  for (int i = 1; i < Font_Lang_rangeCount; i++) EXPECT_LT(Font_Lang_ranges[i - 1].last, Font_Lang_ranges[i].first);
}

TEST(FontLang, ReadsThirtyTwoHexadecimalDigitsOrNothing) {
  const struct {
    const char *text;
    // The words run opposite to the text: the last eight digits make words[0], so
    // "...1000000281000003" gives 0x81000003, then 0x10000002.
    uint32_t words[4];
  } cases[] = {
      {"00000000000000001000000281000003", {0x81000003, 0x10000002, 0, 0}},
      {"0000000000000000500078fba00002af", {0xA00002AF, 0x500078FB, 0, 0}},
      {"f", {0, 0, 0, 0}},
      {"0000000000000000500078fba00002a", {0, 0, 0, 0}},
      {"0000000000000000500078fba00002ag", {0, 0, 0, 0}},
  };
  for (const auto &c : cases) {
    Font_Lang lang{};
    // A stale value shows that malformed text clears the set instead of leaving it as it was.
    lang.words[2] = 99;
    Font_Lang_fromOs2String(&lang, c.text);
    for (int w = 0; w < 4; w++) EXPECT_EQ(lang.words[w], c.words[w]) << c.text << " word " << w;
  }
}

TEST(FontLang, TestsTheEastAsianBitsAndRanks) {
  Font_Lang cjk{}, latin{}, both{};
  const uint32_t cjkWords[4] = {0, (1u << 3) | (1u << 21) | (1u << 23) | (1u << 27) | (1u << 29), 0, 0};
  Font_Lang_fromOs2(&cjk, cjkWords);
  EXPECT_TRUE(Font_Lang_supports(&cjk, 0, 0));
  // Bit 59 alone fails when the last argument is 0 and passes when it is 1.
  const uint32_t one[4] = {0, 1u << 27, 0, 0};
  Font_Lang_fromOs2(&both, one);
  EXPECT_FALSE(Font_Lang_supports(&both, 0, 0));
  EXPECT_TRUE(Font_Lang_supports(&both, 0, 1));
  EXPECT_FALSE(Font_Lang_supports(&latin, 0, 1));
  EXPECT_TRUE(Font_Lang_empty(&latin));
  EXPECT_TRUE(Font_Lang_equal(&cjk, &cjk));
  EXPECT_FALSE(Font_Lang_equal(&cjk, &both));
  const char16_t thai = 0x0E01;
  Font_Lang wanted{};
  Font_Lang_feed(&wanted, &thai, 1);
  Font_Lang thaiFont{}, wide{};
  Font_Lang_fromOs2String(&thaiFont, "00000000000000000000000001000003");
  Font_Lang_fromOs2String(&wide, "000000000000000000000001ff000003");
  Font_Lang *sets[3] = {&thaiFont, &cjk, &wide};
  int ranks[3];
  // A set lacking the wanted bit 24 ranks 0, as cjk does despite its five bits. The others rank by
  // their number of set bits: 0x01000003 has 3, and 0xff000003 plus one bit in words[1] has 11.
  Font_Lang_rank(&wanted, sets, 3, ranks);
  EXPECT_EQ(ranks[0], 3);
  EXPECT_EQ(ranks[1], 0);
  EXPECT_EQ(ranks[2], 11);
  Font_Lang_reset(&wide);
  EXPECT_TRUE(Font_Lang_empty(&wide));
}

}  // namespace
