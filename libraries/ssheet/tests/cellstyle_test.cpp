// Fonts and cell formats into style rules, and the built-in and locale number formats.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compacttable/workbook.h"
#include "ssheet/cellstyle.h"
#include "ssheet/errors.h"
#include "ssheet/palette.h"
#include "ssheet_fixture.h"

namespace {

using sstest::properties;
using sstest::Rule;
using Props = std::vector<std::string>;

// Gives each test its own copy of the default palette and two helpers that run a conversion into a
// fresh rule and return its properties as "Name=value" strings, in the order they were added.
// Comparing whole lists therefore checks order and absence as well as values.
class CellStyle : public ::testing::Test {
 protected:
  // A failed ASSERT here keeps the test body from running with an unfilled palette.
  void SetUp() override { ASSERT_EQ(SSheet_Palette_copyDefault(SSheet_PaletteBytes, palette_), 0); }
  Props fontRule(const Excel_Font &font) {
    Rule rule;
    // EXPECT rather than ASSERT, because the ASSERT macros return without a value and cannot be
    // used in a function that returns one.
    EXPECT_EQ(SSheet_Style_createFontRule(&font, palette_, rule.get()), 0);
    return properties(rule.get());
  }
  Props styleRule(const CompactTable_XF &xf) {
    Rule rule;
    EXPECT_EQ(SSheet_Style_createStyleRule(&xf, palette_, rule.get()), 0);
    return properties(rule.get());
  }
  uint32_t palette_[SSheet_PaletteEntries] = {};
};

TEST_F(CellStyle, AFontGivesItsPropertiesInOrder) {
  char16_t name[] = u"Arial";
  Excel_Font font = {};
  // The height is in twentieths of a point, 1440 to the inch, and the length in 65536ths of an
  // inch: 200 * 65536 / 1440 = 9102.2, giving L9102.
  font.height = 200;
  font.weight = 700;
  // Index 10 is entry 2 of the palette, by the same offset of 8 that makes 13 entry 5 in the
  // colour cases below.
  font.colourIndex = 10;
  font.escapement = excel_font::kSuperscript;
  font.underline = excel_font::kUnderlineDoubleAccounting;
  font.options = Excel_Font_Italic | Excel_Font_StrikeOut;
  font.name = name;
  EXPECT_EQ(fontRule(font),
            (Props{"FontFamily=Arial", "Color=#FF0000FF", "FontSize=L9102", "FontWeight=700", "FontStyle=Italic",
                   "TextDecoration=LineThrough", "WenaxUnderlineType=DoubleAccounting", "VerticalAlign=Super"}));
  // Nothing asked for: only the weight, which is always given.
  Excel_Font plain = {};
  plain.weight = 400;
  plain.colourIndex = 100;  // no colour
  EXPECT_EQ(fontRule(plain), (Props{"FontWeight=400"}));
}

TEST_F(CellStyle, FontWeightsColoursUnderlinesAndEscapements) {
  struct Weight {
    int16_t weight;
    const char *property;
  };
  // Whole hundreds from 100 to 900 come through unchanged. Of the others here, 31 gives 400, while
  // 401 and 1000 fall back to 100.
  const Weight weights[] = {{401, "FontWeight=100"}, {100, "FontWeight=100"}, {200, "FontWeight=200"},
                            {900, "FontWeight=900"}, {31, "FontWeight=400"},  {1000, "FontWeight=100"}};
  for (const Weight &w : weights) {
    Excel_Font f = {};
    f.weight = w.weight;
    f.colourIndex = 100;
    EXPECT_EQ(fontRule(f), (Props{w.property})) << w.weight;
  }
  struct Colour {
    uint8_t icv;
    uint32_t direct;
    const char *property;  // null: none
  };
  // Indexes 5 and 13 reach the same entry, 64, 65 and 67 give fixed colours, and 100 gives no
  // property at all. Index 240 takes the direct colour, whose lowest byte is printed first:
  // 0x80402010 becomes #10204080.
  const Colour colours[] = {
      {5, 0, "Color=#FFFF00FF"},  // entry 5 of the palette, as icv 13
      {13, 0, "Color=#FFFF00FF"}, {64, 0, "Color=#000000FF"}, {65, 0, "Color=#FFFFFFFF"},
      {67, 0, "Color=#C0C0C0FF"}, {100, 0, nullptr},          {240, 0x80402010u, "Color=#10204080"},
  };
  for (const Colour &c : colours) {
    Excel_Font f = {};
    f.colourIndex = c.icv;
    f.directColour = c.direct;
    Props expected;
    if (c.property != nullptr) expected.push_back(c.property);
    // The weight is left at 0 in these fonts, which still yields a FontWeight of 100.
    expected.push_back("FontWeight=100");
    EXPECT_EQ(fontRule(f), expected) << int{c.icv};
  }
  // The unlisted value 3 gives an explicit None, whereas an underline of 0, as in the fonts above,
  // adds no property.
  const std::pair<int32_t, const char *> underlines[] = {
      {1, "Underline"}, {2, "Double"}, {0x21, "SingleAccounting"}, {0x22, "DoubleAccounting"}, {3, "None"}};
  for (const auto &[u, name] : underlines) {
    Excel_Font f = {};
    f.colourIndex = 100;
    f.underline = u;
    EXPECT_EQ(fontRule(f), (Props{"FontWeight=100", std::string("WenaxUnderlineType=") + name})) << u;
  }
  Excel_Font sub = {};
  sub.colourIndex = 100;
  sub.escapement = excel_font::kSubscript;
  EXPECT_EQ(fontRule(sub), (Props{"FontWeight=100", "VerticalAlign=Sub"}));
  Rule rule;
  EXPECT_EQ(SSheet_Style_createFontRule(nullptr, palette_, rule.get()), ssheet_err::kMissingArgument);
  EXPECT_EQ(SSheet_Style_createFontRule(&sub, nullptr, rule.get()), ssheet_err::kMissingArgument);
}

TEST_F(CellStyle, ACellFormatGivesItsFontThenItsAlignment) {
  Excel_Font font = {};
  font.weight = 700;
  font.colourIndex = 100;
  CompactTable_XF xf = {};
  xf.fontRecord = &font;
  // The low three bits hold the horizontal alignment, the bit worth 8 the wrapping, and the bits
  // from the fourth up the vertical alignment, so this value is 2 + 8 + 16 = 26.
  xf.grbit2 = 2 | 8 | (1 << 4);  // centred, wrapped, middle
  xf.cIndent = 2;
  // An order of 128 gives right to left; the next test shows 64 giving left to right and 0 adding
  // no Direction.
  xf.order = 128;
  EXPECT_EQ(styleRule(xf), (Props{"FontWeight=700", "TextAlign=Center", "WenaxTextBoxVerticalAlignment=Center",
                                  "TextIndent=L1536", "WhiteSpace=Wrap", "Direction=Rtl"}));
}

// No font record is set here, so the lists start at the alignment.
TEST_F(CellStyle, AlignmentsOfCellFormats) {
  struct Case {
    uint16_t grbit2;
    uint16_t format;
    int32_t order;
    Props properties;
  };
  // General alignment turns into Left when the number format is 49, the text format "@". Vertical
  // value 3 wraps the text although the wrap bit is clear in 4 + 48 = 52. Values outside the usual
  // ones still map to something: horizontal 7 to Right and vertical 4 to Bottom. A high byte of
  // 255 means stacked vertical text, not an angle.
  const Case cases[] = {
      {0, 0, 0, {"TextAlign=General", "WenaxTextBoxVerticalAlignment=Top", "WhiteSpace=Nowrap"}},
      {0, 49, 0, {"TextAlign=Left", "WenaxTextBoxVerticalAlignment=Top", "WhiteSpace=Nowrap"}},
      {1, 49, 0, {"TextAlign=Left", "WenaxTextBoxVerticalAlignment=Top", "WhiteSpace=Nowrap"}},
      {3 | (2 << 4),
       0,
       64,
       {"TextAlign=Right", "WenaxTextBoxVerticalAlignment=Bottom", "WhiteSpace=Nowrap", "Direction=Ltr"}},
      {4 | (3 << 4), 0, 0, {"TextAlign=Filled", "WenaxTextBoxVerticalAlignment=Justify", "WhiteSpace=Wrap"}},
      {5 | (4 << 4), 0, 0, {"TextAlign=Justify", "WenaxTextBoxVerticalAlignment=Bottom", "WhiteSpace=Nowrap"}},
      {6, 0, 0, {"TextAlign=Selection", "WenaxTextBoxVerticalAlignment=Top", "WhiteSpace=Nowrap"}},
      {7, 0, 0, {"TextAlign=Right", "WenaxTextBoxVerticalAlignment=Top", "WhiteSpace=Nowrap"}},
      {uint16_t(255 << 8),
       0,
       0,
       {"TextAlign=General", "WenaxTextBoxVerticalAlignment=Top", "WhiteSpace=Nowrap", "WenaxVerticalText=On"}},
  };
  for (const Case &c : cases) {
    CompactTable_XF xf = {};
    xf.grbit2 = c.grbit2;
    xf.ifmt = c.format;
    xf.order = c.order;
    EXPECT_EQ(styleRule(xf), c.properties) << c.grbit2;
  }
}

TEST_F(CellStyle, RotatedTextTurnsAndAligns) {
  struct Case {
    int32_t degrees;
    const char *align;
    const char *transform;
  };
  // The matrix is cosine, sine, minus sine, cosine and two zero offsets, with 65536 standing for
  // 1. For -30 degrees the sine is -0.5, hence -32768 and then 32768.
  const Case cases[] = {
      {90, "TextAlign=Right", "WenaxTransform=[0,65536,-65536,0,0,0]"},
      {45, "TextAlign=Left", "WenaxTransform=[46340,46340,-46340,46340,0,0]"},
      {-90, "TextAlign=Left", "WenaxTransform=[0,-65536,65536,0,0,0]"},
      {-30, "TextAlign=Right", "WenaxTransform=[56756,-32768,32768,56756,0,0]"},
  };
  for (const Case &c : cases) {
    CompactTable_XF xf = {};
    CompactTable_XF_setRotationAngle(&xf, c.degrees);
    // ORed in after the angle is set, so that bits already in grbit2 survive.
    xf.grbit2 |= 2;  // centred, which rotation overrides
    EXPECT_EQ(styleRule(xf), (Props{c.align, "WenaxTextBoxVerticalAlignment=Top", "WhiteSpace=Nowrap", c.transform,
                                    "WenaxCellRotation=N" + std::to_string(c.degrees)}))
        << c.degrees;
  }
  // These pin the edges: 90 itself goes right while 89 goes left, and -90 goes left while -1 goes
  // right.
  EXPECT_EQ(SSheet_Style_getAlignment(90), Edr_Style_PropertyValue_Right);
  EXPECT_EQ(SSheet_Style_getAlignment(-1), Edr_Style_PropertyValue_Right);
  EXPECT_EQ(SSheet_Style_getAlignment(-90), Edr_Style_PropertyValue_Left);
  EXPECT_EQ(SSheet_Style_getAlignment(89), Edr_Style_PropertyValue_Left);
}

class Formats : public sstest::Context {
 protected:
  std::string format(CompactTable_Workbook *wb, int32_t id) {
    const char16_t *s = CompactTable_Workbook_getFormatStringByIndex(wb, id);
    return s != nullptr ? qz_test::utf8(s) : "<none>";
  }
  std::string key(const char *name) {
    char16_t *v = Pal_Properties_getString(ctx_, ctx_->properties, name, nullptr);
    std::string s = v != nullptr ? qz_test::utf8(v) : "<none>";
    // The property string is this helper's to free once copied, unlike the format string above,
    // which is only borrowed from the workbook.
    Pal_Mem_free(v);
    return s;
  }
};

TEST_F(Formats, TheBuiltInFormatsWithTheDefaultLocaleDates) {
  CompactTable_Workbook *wb = nullptr;
  ASSERT_EQ(CompactTable_Workbook_create(0, &wb), 0);
  ASSERT_EQ(SSheet_Format_setDefaultFormats(wb, ctx_), 0);
  EXPECT_EQ(format(wb, 0), "General");
  EXPECT_EQ(format(wb, 12), "# ?/?");
  EXPECT_EQ(format(wb, 13), "# ?\?/?\?");
  EXPECT_EQ(format(wb, 14), "dd/mm/yyyy");
  EXPECT_EQ(format(wb, 21), "h:mm:ss");
  EXPECT_EQ(format(wb, 22), "dd/mm/yyyy hh:mm");
  // Ids 23 to 36 are expected to stay unset, so a lookup there finds nothing.
  for (int32_t id = 23; id <= 36; id++) EXPECT_EQ(format(wb, id), "<none>") << id;
  EXPECT_EQ(format(wb, 37), "#,##0_);(#,##0)");
  EXPECT_EQ(format(wb, 44), "_($* #,##0.00_);_($* (#,##0.00);_($* \"-\"??_);_(@_)");
  EXPECT_EQ(format(wb, 48), "##0.0E+0");
  EXPECT_EQ(format(wb, 49), "@");
  // Setting the formats also writes the default date and time strings into the context's
  // properties, which held none before.
  EXPECT_EQ(key(SSheet_Key_DateShort), "dd/mm/yyyy");
  EXPECT_EQ(key(SSheet_Key_DateLong), "dd mmmm yyyy");
  EXPECT_EQ(key(SSheet_Key_DateAndTime), "dd/mm/yyyy hh:mm");
  EXPECT_EQ(key(SSheet_Key_Time), "hh:mm:ss");
  CompactTable_Workbook_destroy(wb);
}

TEST_F(Formats, TheLocalesDateFormatsReplaceFormats14And22) {
  // The locale's strings must be in place before the formats are set, since formats 14 and 22 are
  // taken from them during that call.
  Pal_Properties_setString(ctx_, ctx_->properties, SSheet_Key_DateShort, u"m/d/yyyy", 0);
  Pal_Properties_setString(ctx_, ctx_->properties, SSheet_Key_DateAndTime, u"m/d/yyyy hh:mm AM/PM", 0);
  CompactTable_Workbook *wb = nullptr;
  ASSERT_EQ(CompactTable_Workbook_create(1, &wb), 0);
  ASSERT_EQ(SSheet_Format_setDefaultFormats(wb, ctx_), 0);
  EXPECT_EQ(format(wb, 14), "m/d/yyyy");
  EXPECT_EQ(format(wb, 22), "m/d/yyyy hh:mm AM/PM");
  EXPECT_EQ(key(SSheet_Key_Time), "hh:mm:ss") << "the absent ones still get their defaults";
  EXPECT_EQ(SSheet_Format_setDefaultFormats(nullptr, ctx_), ssheet_err::kMissingArgument);
  EXPECT_EQ(SSheet_Format_setDefaultFormats(wb, nullptr), ssheet_err::kMissingArgument);
  EXPECT_EQ(SSheet_setupExcelLocaleDateStrings(nullptr), ssheet_err::kMissingArgument);
  CompactTable_Workbook_destroy(wb);
}

}  // namespace
