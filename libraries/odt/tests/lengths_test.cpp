// ODF lengths and the value enumerations.
#include "odt/odt.h"
#include "odt/properties.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct LengthCase {
  const char *text;
  int32_t factor;
  int converted;
  int32_t units;
};

TEST(OdtLengths, ConvertsTheUnitsOfOdf) {
  const LengthCase cases[] = {
      {"2.54cm", 1440, 1, 1440}, {"72pt", 1440, 1, 1440}, {"1in", 1440, 1, 1440}, {"25.4mm", 1440, 1, 1440},
      {"0.5cm", 1440, 1, 283},   {"1pc", 1440, 1, 240},   {"1in", 65536, 1, 65536}, {"0.06pt", 576, 1, 0},
      {"-0.1in", 1440, 1, -144}, {"12px", 1440, 0, -1},   {"1i", 1440, 0, -1},     {"cm", 1440, 0, -1},
      {"in", 1440, 0, -1},       {"xxin", 1440, 0, -1},   {"1e300in", 1440, 0, -1}, {"nanin", 1440, 0, -1},
  };
  for (const LengthCase &c : cases) {
    // The conversion gets a copy, not the literal, so a write into the buffer would show up as a
    // difference from c.text.
    std::string text = c.text;
    int32_t out = -1;
    EXPECT_EQ(Odt_inchesToUnits(nullptr, text.c_str(), nullptr, &out, c.factor), c.converted) << c.text;
    EXPECT_EQ(out, c.units) << c.text;
    EXPECT_EQ(text, c.text) << "the text is left as it was";
  }
}

TEST(OdtLengths, ReadsTheNamedAttributeEveryTime) {
  // Names and values alternate up to a closing null. The same lookup runs twice with out reset in
  // between, so a first read that altered the stored value would spoil the second.
  const char *attributes[] = {"fo:margin-left", "0.5cm", nullptr};
  int32_t out = -1;
  EXPECT_EQ(Odt_inchesToUnits(attributes, nullptr, "fo:margin-left", &out, 1440), 1);
  EXPECT_EQ(out, 283);
  out = -1;
  EXPECT_EQ(Odt_inchesToUnits(attributes, nullptr, "fo:margin-left", &out, 1440), 1);
  EXPECT_EQ(out, 283);
  EXPECT_STREQ(attributes[1], "0.5cm");
  out = -1;
  EXPECT_EQ(Odt_inchesToUnits(attributes, nullptr, "fo:margin-right", &out, 1440), 0);
  EXPECT_EQ(out, -1);
  EXPECT_EQ(Odt_inchesToUnits(nullptr, nullptr, "fo:margin-right", &out, 1440), 0);
}

// Matching is exact: Center with a capital lands on 4, the same value as margins, and not on the 0
// of center.
TEST(OdtEnumerations, GiveTheirValuesAndTheOtherValue) {
  EXPECT_EQ(OdtSchema_ParseSt_jc("center"), 0);
  EXPECT_EQ(OdtSchema_ParseSt_jc("end"), 2);
  EXPECT_EQ(OdtSchema_ParseSt_jc("start"), 1);
  EXPECT_EQ(OdtSchema_ParseSt_jc("justify"), 3);
  EXPECT_EQ(OdtSchema_ParseSt_jc("margins"), 4);
  EXPECT_EQ(OdtSchema_ParseSt_jc("Center"), 4);
  EXPECT_EQ(OdtSchema_ParseSt_vertAlign("baseline"), 2);
  EXPECT_EQ(OdtSchema_ParseSt_vertAlign("bottom"), 5);
  EXPECT_EQ(OdtSchema_ParseSt_vertAlign(nullptr), 6);
  EXPECT_EQ(OdtSchema_ParseSt_tabJc("char"), 1);
  EXPECT_EQ(OdtSchema_ParseSt_tabJc("right"), 2);
  EXPECT_EQ(OdtSchema_ParseSt_tabJc("decimal"), 7);
  EXPECT_EQ(OdtSchema_ParseSt_lineType("double"), 1);
  EXPECT_EQ(OdtSchema_ParseSt_lineType("dotted"), 3);
  EXPECT_EQ(OdtSchema_ParseSt_styleType("table-cell"), 2);
  EXPECT_EQ(OdtSchema_ParseSt_styleType("graphic"), 4);
  EXPECT_EQ(OdtSchema_ParseSt_numberFormat("I"), 6);
  EXPECT_EQ(OdtSchema_ParseSt_numberFormat("a"), 8);
  EXPECT_EQ(OdtSchema_ParseSt_numberFormat(""), 11);
  EXPECT_EQ(OdtSchema_ParseSt_borderStyle("solid"), 0);
  EXPECT_EQ(OdtSchema_ParseSt_borderStyle("double"), 26);
  EXPECT_EQ(OdtSchema_ParseSt_boldOnOff("bold"), 1);
  EXPECT_EQ(OdtSchema_ParseSt_boldOnOff("700"), 0);
  EXPECT_EQ(OdtSchema_ParseSt_onOff("none"), 0);
  EXPECT_EQ(OdtSchema_ParseSt_onOff("true"), 1);
}

// The three attributes are judged together. In these cases a type of none or words settles the
// kind by itself, while single and double also depend on style and width; a combination without a
// kind of its own, such as double solid bold, gives 18.
TEST(OdtEnumerations, Underline) {
  struct Case {
    const char *type, *style, *width;
    int32_t kind;
  } cases[] = {
      {"single", "solid", "auto", 12}, {"double", "solid", "auto", 10},  {"single", "solid", "bold", 13},
      {"single", "wave", "bold", 15},  {"double", "wave", "auto", 16},   {"single", "dot-dot-dash", "bold", 1},
      {"none", "solid", "bold", 11},   {"words", "anything", "auto", 17}, {"double", "solid", "bold", 18},
      {"single", "solid", "1pt", 18},
  };
  for (const Case &c : cases)
    EXPECT_EQ(OdtSchema_ParseSt_underline(c.type, c.style, c.width), c.kind) << c.type << ' ' << c.style << ' ' << c.width;
}

TEST(OdtCellBorders, ReadWidthStyleAndColour) {
  int32_t width = -1, style = -1;
  // Starting at 1 makes the 0 read from #000000 visible as a write.
  uint32_t colour = 1;
  EXPECT_EQ(Odt_getTblBorder("0.06pt solid #000000", &width, &style, &colour), 0);
  // Widths count eighths of a point, so 1pt gives 8. 0.06pt would be 0.48, but a border with some
  // width keeps at least 1; only the 0pt below gives 0.
  EXPECT_EQ(width, 1);
  EXPECT_EQ(style, 0);
  EXPECT_EQ(colour, 0u);
  EXPECT_EQ(Odt_getTblBorder("1pt double #ff0000", &width, &style, &colour), 0);
  EXPECT_EQ(width, 8);
  EXPECT_EQ(style, 0) << "every style is single";
  EXPECT_EQ(colour, 0xFF0000u);
  EXPECT_EQ(Odt_getTblBorder("0pt solid #000000", &width, &style, &colour), 0);
  EXPECT_EQ(width, 0);
  // Exactly one space separates the three parts, nothing may follow the colour, and px is not
  // accepted as a unit. Each of these returns 32000 instead of 0.
  for (const char *bad : {"0.06pt solid", "", "1px solid #000000", "1pt  solid #000000", "1pt solid #000000 x"})
    EXPECT_EQ(Odt_getTblBorder(bad, &width, &style, &colour), 32000) << bad;
}

}  // namespace
