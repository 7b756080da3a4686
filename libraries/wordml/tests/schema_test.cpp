// The simple-type parsers: one case table over every parser, then the colour and unit conversions.
#include "wordml/schema.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// The shape shared by the parsers in the table: text in, number out. Schema_ParseSt_hexColor has
// two more outputs and so gets a test of its own.
typedef int32_t (*Parser)(const char *);

struct Case {
  // Only used in the failure message, to tell which of the many parsers went wrong.
  const char *parser;
  Parser parse;
  // May be null, which the cnfStyle parser reads as 0. That parser wants twelve binary digits with
  // the leftmost highest, so a leading 1 gives 0x800. Eleven digits give 0, and a stray character
  // ends the reading: "1010x0000000" keeps 1010, which is 0xA.
  const char *value;
  // Measures come out in units of 65536 to the inch, with the fraction dropped. 1440 twips make
  // 65536, one twip is 45.5 and gives 45, and 24 half points are a sixth of an inch, 10922. Text
  // after the digits is ignored, so "12pt" is read as 12 twips, 546. Numbers too large stop at the
  // ends of int32_t.
  int32_t expected;
};

// Expands to two initialisers, the function's name as text and the function itself, so that a row
// cannot name one parser and call another.
#define P(f) #f, f
// Keywords match in exact case: "Center" is unknown to the jc parser, and "OFF" counts as on,
// since onOff takes everything but "0", "false" and "off" as on. An unknown word mostly gives the
// number after the last known one, such as 3 for a line spacing rule, but some parsers fall back
// to 0, as merge and theme do. Callers must know which kind they have.
constexpr Case kCases[] = {
    {P(Schema_ParseSt_onOff), "0", 0},
    {P(Schema_ParseSt_onOff), "false", 0},
    {P(Schema_ParseSt_onOff), "off", 0},
    {P(Schema_ParseSt_onOff), "On", 1},
    {P(Schema_ParseSt_onOff), "True", 1},
    {P(Schema_ParseSt_onOff), "", 1},
    {P(Schema_ParseSt_onOff), "OFF", 1},
    {P(Schema_ParseSt_hexColorRGB), "FF8000", 0xFF8000},
    {P(Schema_ParseSt_shortHexNumber), "00A1", 0xA1},
    {P(Schema_ParseSt_cnfStyle), "100000000000", 0x800},
    {P(Schema_ParseSt_cnfStyle), "000000000001", 1},
    {P(Schema_ParseSt_cnfStyle), "10000000000", 0},
    {P(Schema_ParseSt_cnfStyle), "1010x0000000", 0xA},
    {P(Schema_ParseSt_cnfStyle), nullptr, 0},
    {P(Schema_ParseSt_signedTwipsMeasure), "1440", 65536},
    {P(Schema_ParseSt_signedTwipsMeasure), "0x5A0", 65536},
    {P(Schema_ParseSt_signedTwipsMeasure), "-720", -32768},
    {P(Schema_ParseSt_signedTwipsMeasure), "1", 45},
    {P(Schema_ParseSt_signedTwipsMeasure), "32768", 1491308},
    {P(Schema_ParseSt_signedTwipsMeasure), "99999999999999999999", INT32_MAX},
    {P(Schema_ParseSt_signedTwipsMeasure), "-99999999999999999999", INT32_MIN},
    {P(Schema_ParseSt_signedTwipsMeasure), "12pt", 546},
    {P(Schema_ParseSt_signedTwipsMeasure), "x", 0},
    {P(Schema_ParseSt_hpsMeasure), "24", 10922},
    {P(Schema_ParseSt_pointMeasure), "72", 65536},
    {P(Schema_ParseSt_eighthPointMeasure), "8", 910},
    {P(Schema_ParseSt_eighthPointMeasure), "-8", -910},
    {P(Schema_ParseSt_levelSuffix), "nothing", 2},
    {P(Schema_ParseSt_levelSuffix), "x", 3},
    {P(Schema_ParseSt_numberFormat), "chicago", 10},
    {P(Schema_ParseSt_numberFormat), "ordinal", 11},
    {P(Schema_ParseSt_multiLevelType), "singleLevel", 2},
    {P(Schema_ParseSt_multiLevelType), "x", 0},
    {P(Schema_ParseSt_styleType), "numbering", 3},
    {P(Schema_ParseSt_styleType), "x", 4},
    {P(Schema_ParseSt_jc), "left", 1},
    {P(Schema_ParseSt_jc), "start", 4},
    {P(Schema_ParseSt_jc), "end", 4},
    {P(Schema_ParseSt_jc), "Center", 4},
    {P(Schema_ParseSt_lineSpacingRule), "exact", 2},
    {P(Schema_ParseSt_lineSpacingRule), "x", 3},
    {P(Schema_ParseSt_tabTlc), "middleDot", 5},
    {P(Schema_ParseSt_tabTlc), "x", 6},
    {P(Schema_ParseSt_tabJc), "clear", 6},
    {P(Schema_ParseSt_tabJc), "start", 7},
    {P(Schema_ParseSt_underline), "wavyDouble", 16},
    {P(Schema_ParseSt_underline), "wavyHeavy", 15},
    {P(Schema_ParseSt_underline), "x", 18},
    {P(Schema_ParseSt_vertAlign), "baseline", 2},
    {P(Schema_ParseSt_vertAlign), "x", 6},
    {P(Schema_ParseSt_theme), "minorHAnsi", 132},
    {P(Schema_ParseSt_theme), "x", 0},
    {P(Schema_ParseSt_themeColor), "text2", 16},
    {P(Schema_ParseSt_themeColor), "x", 17},
    {P(Schema_ParseSt_tblStyleOverrideType), "swCell", 12},
    {P(Schema_ParseSt_tblStyleOverrideType), "x", 13},
    {P(Schema_ParseSt_tableWidth), "pct", 3},
    {P(Schema_ParseSt_tableWidth), "x", 4},
    {P(Schema_ParseSt_brType), "textWrapping", 2},
    {P(Schema_ParseSt_brType), "x", 3},
    {P(Schema_ParseSt_borderStyle), "single", 0},
    {P(Schema_ParseSt_borderStyle), "thinThickThinLargeGap", 16},
    {P(Schema_ParseSt_borderStyle), "none", 25},
    {P(Schema_ParseSt_borderStyle), "nil", 26},
    {P(Schema_ParseSt_shadingPattern), "clear", 0},
    {P(Schema_ParseSt_shadingPattern), "thinReverseDiagStripe", 34},
    {P(Schema_ParseSt_shadingPattern), "vertStripe", 37},
    {P(Schema_ParseSt_shadingPattern), "x", 38},
    {P(Schema_ParseSt_merge), "restart", 1},
    {P(Schema_ParseSt_merge), "x", 0},
    {P(Schema_ParseSt_fldCharType), "separate", 1},
    {P(Schema_ParseSt_fldCharType), "x", 3},
    {P(Schema_ParseSt_hint), "eastAsia", 2},
    {P(Schema_ParseSt_hint), "x", 3},
    {P(Schema_ParseSt_tblLayoutType), "fixed", 1},
    {P(Schema_ParseSt_tblLayoutType), "x", 0},
    {P(Schema_ParseSt_xAlign), "right", 4},
    {P(Schema_ParseSt_xAlign), "x", 5},
    {P(Schema_ParseSt_yAlign), "inline", 2},
    {P(Schema_ParseSt_yAlign), "top", 5},
    {P(Schema_ParseSt_yAlign), "x", 6},
    {P(Schema_ParseSt_verticalJc), "top", 3},
    {P(Schema_ParseSt_verticalJc), "x", 4},
    {P(Schema_ParseSt_hAnchor), "text", 2},
    {P(Schema_ParseSt_hAnchor), "x", 3},
    {P(Schema_ParseSt_vAnchor), "page", 1},
    {P(Schema_ParseSt_vAnchor), "x", 3},
    {P(Schema_ParseSt_restartNumber), "eachSect", 2},
    {P(Schema_ParseSt_restartNumber), "x", 3},
    {P(Schema_ParseSt_footnotePos), "sectEnd", 3},
    {P(Schema_ParseSt_footnotePos), "x", 4},
    {P(Schema_ParseSt_endnotePos), "sectEnd", 1},
    {P(Schema_ParseSt_endnotePos), "x", 2},
    {P(Schema_ParseSt_noteType), "normal", 3},
    {P(Schema_ParseSt_noteType), "separator", 2},
    {P(Schema_ParseSt_noteType), "x", 4},
    {P(Schema_ParseSt_textDirection), "tbRlV", 5},
    {P(Schema_ParseSt_textDirection), "x", 6},
};
#undef P

TEST(SimpleTypes, EveryParserOnItsCases) {
  // A null value is replaced by a marker in the message, because streaming a null char pointer is
  // undefined.
  for (const Case &c : kCases)
    EXPECT_EQ(c.parse(c.value), c.expected) << c.parser << "(\"" << (c.value ? c.value : "<null>") << "\")";
}

// The word "auto" is matched whole and in any case, unlike the keywords in the table above. In
// "autox" the match fails and the text is read as hexadecimal: "a" gives 10 and "u" ends the
// number.
TEST(SimpleTypes, HexColourKnowsAutoInAnyCaseOnly) {
  struct {
    const char *value;
    int32_t isAuto;
    int32_t colour;
  } const cases[] = {{"auto", 1, 0}, {"AUTO", 1, 0}, {"AuTo", 1, 0}, {"autox", 0, 10}, {"00FF00", 0, 0xFF00}};
  for (const auto &c : cases) {
    // Neither output can properly be -1, so a parser that leaves one unwritten fails the checks.
    int32_t isAuto = -1, colour = -1;
    int32_t result = Schema_ParseSt_hexColor(c.value, &isAuto, &colour);
    EXPECT_EQ(isAuto, c.isAuto) << c.value;
    EXPECT_EQ(colour, c.colour) << c.value;
    // The return value repeats the colour and does not say whether it was automatic; that is known
    // only from isAuto.
    EXPECT_EQ(result, c.colour) << c.value;
  }
}

TEST(SimpleTypes, UnitConversionsHoldToTheLengthRange) {
  EXPECT_EQ(Wordml_twipsToLength(-1), -45);  // toward zero, not down
  // Scaling this number by 65536 would overflow even 64 bits, so the limit cannot be left to a
  // check on the finished product.
  EXPECT_EQ(Wordml_twipsToLength(INT64_MAX), INT32_MAX);
  EXPECT_EQ(Wordml_twipsToLength(INT64_MIN), INT32_MIN);
  // 144 half points, 72 points and 576 eighths of a point are each one inch, hence 65536 in all
  // three, with the sign kept.
  EXPECT_EQ(Wordml_halfPointsToLength(144), 65536);
  EXPECT_EQ(Wordml_pointsToLength(-72), -65536);
  EXPECT_EQ(Wordml_eighthPointsToLength(576), 65536);
}

}  // namespace
