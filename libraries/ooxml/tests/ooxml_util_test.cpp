// The colour helpers against worked values, and the packed-list lookup.
#include <gtest/gtest.h>

#include "ooxml/ooxml_util.h"
#include "pal/mem.h"
#include "testsupport/testsupport.h"

namespace {

// Fixed inputs are run through the tint, HLS, alpha, hex and list helpers, and the results are
// compared with exact integers, so a change in rounding shows up as a failure. The colour helpers
// change the caller's colour in place, which is why cases start from a fresh one. Success is not
// uniform: the tint call returns 0 when it works, the alpha call 1.
TEST(OoxmlUtilTest, TintsLightenDarkenAndSaturate) {
  struct Case {
    const char *tint;
    Ooxml_Colour expected;
  } cases[] = {
      {"0.5", {160, 184, 226, 9}}, {"-0.5", {32, 57, 100, 9}}, {"1", {255, 255, 255, 9}},      {"-1", {0, 0, 0, 9}},
      {"0", {68, 114, 196, 9}},    {"", {68, 114, 196, 9}},    {"0.00001", {68, 114, 196, 9}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.tint);
    // Rebuilt for each case, since a tint left over from the previous row would be compounded.
    Ooxml_Colour colour{68, 114, 196, 9};
    ASSERT_EQ(Ooxml_Util_Colour_addTint(&colour, c.tint), 0);
    EXPECT_EQ(colour.red, c.expected.red);
    EXPECT_EQ(colour.green, c.expected.green);
    EXPECT_EQ(colour.blue, c.expected.blue);
    EXPECT_EQ(colour.alpha, 9);
  }
  Ooxml_Colour colour{1, 2, 3, 4};
  EXPECT_EQ(Ooxml_Util_Colour_addTint(&colour, nullptr), 0);
  EXPECT_EQ(colour.red, 1);
  EXPECT_EQ(Ooxml_Util_Colour_addTint(nullptr, "0.5"), Ooxml_Util_Err_BadArgument);
}

// A host with a comma decimal point must not turn a tint of "0.5" into 0 or lose its decimals.
TEST(OoxmlUtilTest, TintsReadAlikeUnderACommaDecimalLocale) {
  qz_test::NumericLocale host("de_DE.UTF-8");
  // Without the locale the decimal point stays a dot and the test would prove nothing.
  if (!host.made()) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
  Ooxml_Colour colour{68, 114, 196, 9};
  ASSERT_EQ(Ooxml_Util_Colour_addTint(&colour, "0.5"), 0);
  EXPECT_EQ(colour.red, 160);
  EXPECT_EQ(colour.green, 184);
  EXPECT_EQ(colour.blue, 226);
}

TEST(OoxmlUtilTest, HlsConversionsFollowTheIntegerSteps) {
  const Ooxml_Colour red{255, 0, 0, 0}, grey{128, 128, 128, 0};
  uint8_t *hls = Ooxml_Util_rgb2hls(&red);
  ASSERT_NE(hls, nullptr);
  // Pure red gets hue 255, not 0; lightness is (255 + 0) / 2, cut to 127.
  EXPECT_EQ(hls[0], 255);
  EXPECT_EQ(hls[1], 127);
  EXPECT_EQ(hls[2], 255);
  Ooxml_Colour back{1, 1, 1, 7};
  Ooxml_Util_hls2rgb(hls[0], hls[1], hls[2], &back);
  // The halving lost a bit, so red returns as 2 * 127 = 254, not 255.
  EXPECT_EQ(back.red, 254);
  EXPECT_EQ(back.green, 0);
  EXPECT_EQ(back.blue, 0);
  EXPECT_EQ(back.alpha, 7);
  // The caller owns the returned array and must free it before the pointer is reused.
  Pal_Mem_free(hls);
  hls = Ooxml_Util_rgb2hls(&grey);
  ASSERT_NE(hls, nullptr);
  EXPECT_EQ(hls[0], 0);
  EXPECT_EQ(hls[1], 128);
  EXPECT_EQ(hls[2], 0);
  Pal_Mem_free(hls);
  // No lightness leaves the colour as it was.
  Ooxml_Colour kept{5, 6, 7, 8};
  Ooxml_Util_hls2rgb(10, 0, 200, &kept);
  EXPECT_EQ(kept.red, 5);
  EXPECT_EQ(Ooxml_Util_rgb2hls(nullptr), nullptr);
}

TEST(OoxmlUtilTest, AlphaAndHexColours) {
  Ooxml_Colour c{0, 0, 0, 0};
  EXPECT_EQ(Ooxml_Util_Colour_addAlpha(&c, "50000"), 1);
  // 50000 of 100000 is half of 255, 127.5, cut to 127; larger inputs stop at 255.
  EXPECT_EQ(c.alpha, 127);
  EXPECT_EQ(Ooxml_Util_Colour_addAlpha(&c, "100000"), 1);
  EXPECT_EQ(c.alpha, 255);
  EXPECT_EQ(Ooxml_Util_Colour_addAlpha(&c, "200000"), 1);
  EXPECT_EQ(c.alpha, 255);
  EXPECT_EQ(Ooxml_Util_Colour_addAlpha(&c, nullptr), 0);
  EXPECT_EQ(Ooxml_Util_Colour_addAlpha(nullptr, "1"), 0);
  // Red lands in the lowest byte and blue in the third, under a fixed top byte of 0xFE.
  EXPECT_EQ(Ooxml_Util_rgbToBgrColour("FF0000"), 0xFE0000FFu);
  EXPECT_EQ(Ooxml_Util_rgbToBgrColour("4472c4"), 0xFEC47244u);
}

TEST(OoxmlUtilTest, FindStrIsOneBasedAndCaseBlind) {
  // The literal's own terminator follows the last name's NUL, giving the empty name that ends the
  // list.
  const char list[] = "a\0b\0";
  EXPECT_EQ(Ooxml_Util_findStr("B", list), 2);
  EXPECT_EQ(Ooxml_Util_findStr("a", list), 1);
  EXPECT_EQ(Ooxml_Util_findStr("c", list), 0);
  EXPECT_EQ(Ooxml_Util_findStr(nullptr, list), 0);
  EXPECT_EQ(Ooxml_Util_findStr("", list), 0);
}

}  // namespace
