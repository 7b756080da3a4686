// The value maps: every code goes back through the import side's parser to itself, the special rows of
// each map, and the number formatters (rounding of twips, padding, cut buffers).
#include "wordexport/schema_maps.h"

#include "odt/properties.h"
#include "wordml/schema.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// Each map is paired with the import parser that undoes it, so one loop can send a code out as
// text and demand the same number back. Maps that cannot take part in that loop, because several
// codes share a text or the codes have gaps, get tests of their own with fixed expectations. The
// number formatters write into a buffer supplied by the caller and return it, which lets a call
// sit directly inside an expectation. Null is the sign of refusal throughout: a code the map does
// not hold, no buffer, or too little room for a text that must not be cut.
struct MapCase {
  const char *name;
  const char *(*map)(int32_t);
  int32_t (*parse)(const char *);
  int32_t codes;  // codes 0 .. codes-1 are held by the map
};

TEST(SchemaMaps, EveryCodeReadsBackAsItself) {
  const MapCase cases[] = {
      {"numberFormat", Export_Schema_MapSt_numberFormat, Schema_ParseSt_numberFormat, 11},
      {"multiLevelType", Export_Schema_MapSt_multiLevelType, Schema_ParseSt_multiLevelType, 3},
      {"levelSuffix", Export_Schema_MapSt_levelSuffix, Schema_ParseSt_levelSuffix, 3},
      {"jc", Export_Schema_MapSt_jc, Schema_ParseSt_jc, 4},
      {"underline", Export_Schema_MapSt_underline, Schema_ParseSt_underline, 18},
      {"verticalAlign", Export_Schema_MapSt_verticalAlign, Schema_ParseSt_vertAlign, 3},
      {"tabJc", Export_Schema_MapSt_tabJc, Schema_ParseSt_tabJc, 7},
      {"tabTlc", Export_Schema_MapSt_tabTlc, Schema_ParseSt_tabTlc, 6},
      {"lineSpacingRule", Export_Schema_MapSt_lineSpacingRule, Schema_ParseSt_lineSpacingRule, 3},
      {"tblLayoutType", Export_Schema_MapSt_tblLayoutType, Schema_ParseSt_tblLayoutType, 2},
      {"hAnchor", Export_Schema_MapSt_hAnchor, Schema_ParseSt_hAnchor, 3},
      {"vAnchor", Export_Schema_MapSt_vAnchor, Schema_ParseSt_vAnchor, 3},
      {"xAlign", Export_Schema_MapSt_xAlign, Schema_ParseSt_xAlign, 5},
      {"yAlign", Export_Schema_MapSt_yAlign, Schema_ParseSt_yAlign, 6},
      {"tblWidth", Export_Schema_MapSt_tblWidth, Schema_ParseSt_tableWidth, 4},
      {"border", Export_Schema_MapSt_border, Schema_ParseSt_borderStyle, 26},
      {"themeColor", Export_Schema_MapSt_themeColor, Schema_ParseSt_themeColor, 17},
      {"hint", Export_Schema_MapSt_hint, Schema_ParseSt_hint, 3},
      {"Shd", Export_Schema_MapSt_Shd, Schema_ParseSt_shadingPattern, 38},
      {"verticalJc", Export_Schema_MapSt_verticalJc, Schema_ParseSt_verticalJc, 4},
      {"textDirection", Export_Schema_MapSt_textDirection, Schema_ParseSt_textDirection, 6},
      {"odt jc", OdtExport_Schema_MapSt_jc, OdtSchema_ParseSt_jc, 4},
  };
  for (const MapCase &c : cases) {
    for (int32_t code = 0; code < c.codes; ++code) {
      const char *text = c.map(code);
      // Stops the test here, because a null text would next be handed to the parser and streamed
      // into the message.
      ASSERT_NE(text, nullptr) << c.name << " " << code;
      EXPECT_EQ(c.parse(text), code) << c.name << " " << code << " \"" << text << "\"";
    }
    EXPECT_EQ(c.map(-1), nullptr) << c.name;
    // These two maps still answer one past their codes: border gives "none" for 26 and
    // verticalAlign gives "" for 3. The other maps must return null there, so a row added to a map
    // without raising its count in the table fails on this line.
    if (c.map != Export_Schema_MapSt_border && c.map != Export_Schema_MapSt_verticalAlign) {
      EXPECT_EQ(c.map(c.codes), nullptr) << c.name;
    }
  }
}

TEST(SchemaMaps, SpecialRows) {
  EXPECT_STREQ(Export_Schema_MapSt_levelSuffix(1), "space");
  EXPECT_STREQ(Export_Schema_MapSt_border(25), "none");
  // Codes past the end fall back to "none", the text of code 25, so 26 and 400 would both read
  // back as 25.
  EXPECT_STREQ(Export_Schema_MapSt_border(26), "none");
  EXPECT_STREQ(Export_Schema_MapSt_border(400), "none");
  // 3 and 5 are accepted but have no text; null starts at 6. A caller has to tell the empty text
  // from null.
  EXPECT_STREQ(Export_Schema_MapSt_verticalAlign(3), "");
  EXPECT_STREQ(Export_Schema_MapSt_verticalAlign(5), "");
  EXPECT_EQ(Export_Schema_MapSt_verticalAlign(6), nullptr);
  EXPECT_STREQ(Export_Schema_MapSt_onOff(0), "0");
  // Anything but zero is on, negative numbers included. 7 would therefore read back as 1, which
  // keeps this map out of the round-trip table.
  EXPECT_STREQ(Export_Schema_MapSt_onOff(7), "1");
  EXPECT_STREQ(Export_Schema_MapSt_onOff(-1), "1");
  EXPECT_STREQ(Export_Schema_MapSt_merge(1), "restart");
  EXPECT_STREQ(Export_Schema_MapSt_merge(0), "continue");
  EXPECT_STREQ(Export_Schema_MapSt_merge(9), "continue");
  EXPECT_EQ(Schema_ParseSt_onOff(Export_Schema_MapSt_onOff(1)), 1);
  EXPECT_EQ(Schema_ParseSt_onOff(Export_Schema_MapSt_onOff(0)), 0);
  EXPECT_EQ(Schema_ParseSt_merge(Export_Schema_MapSt_merge(1)), 1);
  // Compared with the parser's own answer for "continue", so the test does not fix which number
  // that is.
  EXPECT_EQ(Schema_ParseSt_merge(Export_Schema_MapSt_merge(0)), Schema_ParseSt_merge("continue"));
}

TEST(SchemaMaps, ThemeFontSlots) {
  // The codes form two runs, 9 to 12 for the major fonts and 129 to 132 for the minor ones, each
  // in the order ascii, bidi, eastAsia, hAnsi. The gaps rule out the loop from 0 used above.
  const int32_t codes[] = {9, 10, 11, 12, 129, 130, 131, 132};
  const char *texts[] = {"majorAscii", "majorBidi", "majorEastAsia", "majorHAnsi",
                         "minorAscii", "minorBidi", "minorEastAsia", "minorHAnsi"};
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_STREQ(Export_Schema_MapSt_theme(codes[i]), texts[i]);
    EXPECT_EQ(Schema_ParseSt_theme(texts[i]), codes[i]) << texts[i];
  }
  EXPECT_EQ(Export_Schema_MapSt_theme(0), nullptr);
  // 3 is what remains of 11 less 8 or of 131 less 128: a slot number without its major or minor
  // part, which has no text.
  EXPECT_EQ(Export_Schema_MapSt_theme(3), nullptr);
}

TEST(SchemaMaps, OdtUnderlineReadsBackAsItself) {
  for (int32_t code = 0; code <= 17; ++code) {
    // Reset on each pass, so that a code the map leaves untouched shows up as a null type instead
    // of passing with the texts of the code before.
    const char *type = nullptr, *style = nullptr, *width = nullptr;
    OdtExport_Schema_MapSt_underline(code, &type, &style, &width);
    ASSERT_NE(type, nullptr);
    // The empty text stands for an attribute that is not written.
    EXPECT_EQ(OdtSchema_ParseSt_underline(type, *style != '\0' ? style : nullptr, *width != '\0' ? width : nullptr),
              code)
        << code << " " << type << " " << style << " " << width;
  }
  // 18 is one past the last code. The map reports nothing and leaves the three outputs alone, so a
  // caller must preset them.
  const char *type = "kept", *style = "kept", *width = "kept";
  OdtExport_Schema_MapSt_underline(18, &type, &style, &width);
  EXPECT_STREQ(type, "kept");
  EXPECT_STREQ(style, "kept");
  EXPECT_STREQ(width, "kept");
}

TEST(SchemaMaps, SignedTwipsRoundHalfUpAndDoNotWrap) {
  // Lengths are in 1/65536 inch and an inch has 1440 twips, so a twip is about 45.5 units: 32
  // gives 0.70 and rounds to 1, 22 gives 0.48 and rounds to 0. Already at 30 inches the product
  // 1966080 * 1440 is 2831155200, more than a signed 32-bit number holds, so the conversion needs
  // wider arithmetic.
  const struct {
    int32_t length;
    const char *twips;
  } cases[] = {{65536, "1440"},
               {32, "1"},
               {22, "0"},
               {-32, "-1"},
               {-22, "0"},
               {0, "0"},
               {30 * 65536, "43200"},
               {-30 * 65536, "-43200"},
               {INT32_MAX, "47185920"},
               {INT32_MIN, "-47185920"}};
  for (const auto &c : cases) {
    char buffer[16];
    EXPECT_STREQ(Export_Schema_MapSt_signedTwipsMeasure(c.length, buffer, sizeof buffer), c.twips) << c.length;
  }
  // Written twips read back to within one twip's length.
  for (int32_t length : {65536, 1000, -70000, 30 * 65536}) {
    char buffer[16];
    int32_t back = Schema_ParseSt_signedTwipsMeasure(Export_Schema_MapSt_signedTwipsMeasure(length, buffer, 16));
    // The integer division gives 45, plus 1 for the fraction it drops. For example 1000 becomes 22
    // twips, which is about 1001 again.
    EXPECT_LE(std::abs(back - length), 65536 / 1440 + 1) << length;
  }
}

TEST(SchemaMaps, Formatters) {
  char buffer[32];
  EXPECT_STREQ(Export_Schema_MapSt_decimalNumber(-42, buffer, sizeof buffer), "-42");
  EXPECT_STREQ(Export_Schema_MapSt_uCharHexNumber(0xF0B7, buffer, sizeof buffer), "F0B7");
  EXPECT_STREQ(Export_Schema_MapSt_hexColor(0, 0xFF8000, buffer, sizeof buffer), "FF8000");
  EXPECT_STREQ(Export_Schema_MapSt_hexColor(0, 255, buffer, sizeof buffer), "0000FF");
  // The first argument marks the colour as automatic and wins over the value: the 255 is ignored.
  EXPECT_STREQ(Export_Schema_MapSt_hexColor(1, 255, buffer, sizeof buffer), "auto");
  EXPECT_STREQ(Export_Schema_MapSt_inches(buffer, sizeof buffer, 0.25f), "0.250000in");
  // Twelve binary digits, highest bit first: 5 is 4 + 1, so the third digit from the end and the
  // last are set. 4095 fills all twelve.
  EXPECT_STREQ(Export_Schema_MapSt_cnf(5, buffer, sizeof buffer), "000000000101");
  EXPECT_STREQ(Export_Schema_MapSt_cnf(4095, buffer, sizeof buffer), "111111111111");
  EXPECT_EQ(Schema_ParseSt_cnfStyle(Export_Schema_MapSt_cnf(0x5A3, buffer, sizeof buffer)), 0x5A3);

  // Cut to the buffer, always terminated; no buffer, nothing written.
  char small[4] = {'x', 'x', 'x', 'x'};
  // Four bytes hold three digits and the terminator, so the number loses its tail without any sign
  // of it in the result.
  EXPECT_STREQ(Export_Schema_MapSt_decimalNumber(123456, small, sizeof small), "123");
  EXPECT_EQ(Export_Schema_MapSt_decimalNumber(1, nullptr, 10), nullptr);
  EXPECT_EQ(Export_Schema_MapSt_signedTwipsMeasure(1, nullptr, 10), nullptr);

  char cnf[13] = "unchanged";
  // 4096 needs a thirteenth digit and is refused before the buffer is touched.
  EXPECT_EQ(Export_Schema_MapSt_cnf(4096, cnf, sizeof cnf), nullptr);
  EXPECT_STREQ(cnf, "unchanged");
  // Twelve digits need 13 bytes with the terminator. Unlike the decimal number, this text is
  // refused and not cut when the buffer is one byte short.
  EXPECT_EQ(Export_Schema_MapSt_cnf(1, cnf, 12), nullptr);
  EXPECT_STREQ(cnf, "unchanged");
}

}  // namespace
