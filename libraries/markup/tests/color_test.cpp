// Colour keywords and hexadecimal colours: the table against python3-webcolors' values, look-ups, and the
// digit forms of Markup_getColor.
#include "markup/color.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

struct Rgb {
  int r, g, b;
};

// Starts from a colour with four different odd values, so a channel left unwritten shows up. Alpha
// is checked here for each text that yields a colour, which spares the callers that check.
Rgb read(const std::u16string &text, int *answer = nullptr) {
  Edr_Style_Color c{1, 2, 3, 4};
  int got = Markup_getColor(text.data(), text.size(), &c);
  if (answer != nullptr) *answer = got;
  if (got) {
    EXPECT_EQ(c.a, 255) << "alpha of " << std::string(text.begin(), text.end());
  }
  return {c.r, c.g, c.b};
}

TEST(MarkupColour, TableIsSortedAndHoldsTheKeywords) {
  ASSERT_EQ(Markup_colorCount, 169);
  for (int i = 1; i < Markup_colorCount; i++) {
    std::string a(colourName + Markup_colors[i - 1].offset, Markup_colors[i - 1].length);
    std::string b(colourName + Markup_colors[i].offset, Markup_colors[i].length);
    // A strict comparison of neighbours proves the order and also rules out duplicate names.
    EXPECT_LT(a, b);
  }
  // A few rows against the CSS3 keyword values and the fixed system colours.
  struct Case {
    const char16_t *name;
    uint32_t rgb;
  } cases[] = {{u"aliceblue", 0xF0F8FF}, {u"rebeccapurple", 0xFFFFFFFF}, {u"lightgrey", 0xD3D3D3},
               {u"lightgray", 0xD3D3D3}, {u"yellowgreen", 0x9ACD32},   {u"infobackground", 0xFFFFE5},
               {u"activecaption", 0x0033FF}};
  for (const Case &c : cases) {
    Edr_Style_Color colour{9, 9, 9, 9};
    std::u16string name(c.name);
    int found = Markup_getStandardColor(name.data(), name.size(), &colour);
    // 0xFFFFFFFF can't be a 24-bit colour, so it marks a name the table must not hold. Such a
    // look-up answers 0 and leaves the colour alone.
    if (c.rgb == 0xFFFFFFFF) {
      EXPECT_EQ(found, 0);
      EXPECT_EQ(colour.r, 9);  // untouched
      continue;
    }
    ASSERT_EQ(found, 1) << std::string(name.begin(), name.end());
    EXPECT_EQ(uint32_t(colour.r) << 16 | colour.g << 8 | colour.b, c.rgb);
  }
}

// Text that is no keyword is still read as digits, with other characters counting as 0. "grey"
// splits into "gr" and "ey", giving 0 and 14 * 16 = 224. In "#FF001" the last pair is a lone "1",
// which counts as the high digit: 16.
TEST(MarkupColour, ReadsNamesAndDigits) {
  struct Case {
    std::u16string text;
    Rgb expected;
  } cases[] = {
      {u"red", {255, 0, 0}},          {u"RED", {255, 0, 0}},         {u"rEd", {255, 0, 0}},
      {u"#ff0000", {255, 0, 0}},      {u"ff0000", {255, 0, 0}},      {u"#F00", {0, 0, 0}},
      {u"#FF00", {255, 0, 0}},        {u"#FF001", {255, 0, 16}},     {u"1234567", {0x23, 0x45, 0x67}},
      {u"zz12345", {0, 0x12, 0x34}},  {u"lightgrey", {211, 211, 211}}, {u"lightgray", {211, 211, 211}},
      {u"grey", {0, 224, 0}},         {u"darkgrey", {0, 0, 224}},   {u"", {0, 0, 0}},
      {u"#", {0, 0, 0}},              {u"windowtext", {0, 0, 0}},    {u"#abcdef", {0xAB, 0xCD, 0xEF}},
  };
  for (const Case &c : cases) {
    Rgb got = read(c.text);
    EXPECT_EQ(got.r, c.expected.r) << std::string(c.text.begin(), c.text.end());
    EXPECT_EQ(got.g, c.expected.g) << std::string(c.text.begin(), c.text.end());
    EXPECT_EQ(got.b, c.expected.b) << std::string(c.text.begin(), c.text.end());
  }
}

TEST(MarkupColour, TransparentPaintsNothing) {
  for (std::u16string t : {u"transparent", u"TRANSPARENT", u"Transparent"}) {
    int answer = 1;
    // Alpha starts at 4, so the 0 expected below must have been written by the call.
    Edr_Style_Color c{1, 2, 3, 4};
    answer = Markup_getColor(t.data(), t.size(), &c);
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(c.a, 0);
  }
  int answer = 0;
  // One extra letter stops the keyword from matching; the text is then read as digits and yields
  // an opaque colour.
  read(u"transparentx", &answer);
  EXPECT_EQ(answer, 1);
}

TEST(MarkupColour, DigitHelpers) {
  // The "G" counts as 0, so the result is 7 * 16 = 112.
  EXPECT_EQ(Markup_getTwoDigitColor(u"7G"), 112);
  EXPECT_EQ(Markup_getTwoDigitColor(u"ff"), 255);
  // A missing second digit counts as 0 and the first keeps its high place: 15 * 16 = 240.
  EXPECT_EQ(Markup_getTwoDigitColor(u"f"), 240);
  EXPECT_EQ(Markup_getOneDigitColor(u"c"), 12);
  EXPECT_EQ(Markup_getOneDigitColor(u"x"), 0);
  EXPECT_EQ(Markup_getOneDigitColor(nullptr), 0);
}

}  // namespace
