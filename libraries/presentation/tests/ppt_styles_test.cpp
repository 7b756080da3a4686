// PPT text styles: the character and paragraph records, style runs with their extension entries, the ruler,
// master styles, the sheet's completion, and the styles as model properties.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "edr/style.h"
#include "edr/stylerule.h"
#include "ppt_fixture.h"

namespace {

using namespace ppt_test;
using P = Edr_Style_PropertyType;
using V = Edr_Style_PropertyValue;

// Each case starts with a 32-bit mask, and the fields it names follow without gaps. For 0x00010001
// that is a 2-byte style word and a 2-byte font index, so 4 + 2 + 2 = 8 bytes are used. The third
// case has bits 16 and 21 set, and the font index 4 must be taken before the old East Asian one,
// 9, which is skipped over.
TEST(PptCharStyle, FieldsFollowTheirMaskBitsInFileOrder) {
  struct Case {
    std::string bytes;
    size_t consumed;
    uint8_t flags;
    uint8_t fontStyle;
    uint16_t fontRef;
  } cases[] = {
      {le32(0x00010001) + le16(0x0003) + le16(2), 8, ppt_cf::kStyle | ppt_cf::kFont, 3, 2},
      // oldEAFontRef is read but reports nothing
      {le32(0x00200000) + le16(9), 6, 0, 0, 0},
      {le32(0x00210000) + le16(4) + le16(9), 8, ppt_cf::kFont, 0, 4},
      // a field that does not fit gives nothing
      {le32(0x00040000) + le16(1), 0, 0, 0, 0},
      {std::string("\x01\x00", 2), 0, 0, 0, 0},
  };
  for (const Case &c : cases) {
    PPT_CharStyle style{};
    size_t used = PPT_readCharStyle(bytesOf(c.bytes), c.bytes.size(), &style);
    EXPECT_EQ(used, c.consumed);
    // Zero bytes used means failure, as with the colour whose 4 bytes are cut to 2 or the mask cut
    // to 2 bytes. The record's content is not specified then, so only the count is checked.
    if (used == 0) continue;
    EXPECT_EQ(style.flags, c.flags);
    EXPECT_EQ(style.fontStyle, c.fontStyle);
    EXPECT_EQ(style.fontRef, c.fontRef);
  }
}

TEST(PptParaStyle, AlignmentKeepsTwoBitsAndTabStopsAreCountedAgainstTheRest) {
  PPT_ParaStyle style{};
  // Mask 0x800 brings one alignment word. Of the value 7 just the low two bits count, so 7 & 3
  // gives 3, and the higher bit must not reach the lookup of an alignment.
  std::string bytes = le32(0x800) + le16(7);
  EXPECT_EQ(PPT_readParaStyle(bytesOf(bytes), bytes.size(), &style), 6u);
  EXPECT_EQ(style.alignment, 3);
  PPT_ParaStyle tabs{};
  // The count claims 1000 tab stops of 4 bytes each while 4 bytes are left. The count has to be
  // held against the remaining bytes before the stops are walked, and the whole record fails
  // instead of keeping one stop.
  std::string many = le32(0x100000) + le16(1000) + le32(0);
  EXPECT_EQ(PPT_readParaStyle(bytesOf(many), many.size(), &tabs), 0u);
  PPT_ParaStyle bullets{};
  // Bits 0 to 3 share a single flags word, so mask 0x8F brings two words and not five: the flags
  // word 1 and then the character 0x2022 for bit 7, 4 + 2 + 2 = 8 bytes.
  std::string b = le32(0x8F) + le16(1) + le16(0x2022);
  EXPECT_EQ(PPT_readParaStyle(bytesOf(b), b.size(), &bullets), 8u);
  EXPECT_EQ(bullets.mask, 0x8Fu);
  EXPECT_EQ(bullets.bulletChar, 0x2022);
}

TEST(PptStyleRuns, CountsWithBit31AndBadExtensionEntriesFail) {
  // The text length passed below is 4, and a run count includes the end of the text, hence 5. A
  // paragraph run has a level word between count and mask, which a character run lacks.
  std::string paragraph = le32(5) + le16(0) + le32(0);
  std::string character = le32(5) + le32(0);
  struct Case {
    std::string body;
    std::string extension;
    long result;
  } cases[] = {
      {paragraph + character, "", 0},
      {le32(0x80000001) + le16(0) + le32(0), "", 0x1800},
      {paragraph + le32(0x80000001) + le32(0), "", 0x1800},
      {paragraph + character, le32(1) + le32(0) + le32(0), 0x1800},                   // pf9 bit 0
      {paragraph + character, le32(0x1000000) + le16(3) + le16(1) + le32(0) + le32(0), 0},
      {paragraph + character, le32(0) + le32(0) + le32(0) + "x", 0x1800},             // no exact end
      {paragraph + character, le32(0) + le32(0x100000) + le32(0), 0x1800},           // cf9 bit 20 without its bytes
  };
  // An extension entry is three masks in a row, each followed by the fields it names. With pf9 bit
  // 24 set, two 16-bit values stand between the first and second mask, and the entry still ends
  // exactly at the last byte.
  for (const Case &c : cases) {
    PPT_ParaRuns paras;
    PPT_CharRuns chars;
    long err = PPT_translateStyleTextPropAtom(bytesOf(c.body), c.body.size(),
                                              c.extension.empty() ? nullptr : bytesOf(c.extension),
                                              c.extension.size(), 4, &paras, &chars);
    EXPECT_EQ(err, c.result);
    // Both lists are freed after failed translations too, so a failure has to leave them in a
    // state that the free functions accept.
    PPT_ParaRuns_free(&paras);
    PPT_CharRuns_free(&chars);
  }
}

TEST(PptStyleRuns, TheRulerWinsForTheLevelsItNames) {
  std::string body = le32(3) + le16(1) + le32(0x1400) + le16(0) + le16(100) + le16(50);
  PPT_ParaRuns paras;
  PPT_CharRuns chars;
  // The two paragraph runs cover 3 + 3 = 6 positions, the text length 5 and its end. The first is
  // at level 0 with an indent of its own, 10, which the ruler has to replace; the second is at
  // level 6 and sets nothing.
  std::string runs = le32(3) + le16(0) + le32(0x400) + le16(10) + le32(3) + le16(6) + le32(0) + le32(4) + le32(0);
  ASSERT_EQ(PPT_translateStyleTextPropAtom(bytesOf(runs), runs.size(), nullptr, 0, 5, &paras, &chars), 0);
  ASSERT_EQ(paras.count, 2u);
  // leftMargin1 and indent1 given; level 6 (an index past the five) is left alone.
  std::string ruler = le32(0x108) + le16(72) + le16(36);
  // Bits 3 and 8 of 0x108 name the margin and the indent of the first level, so 72 and 36 are read
  // in that order. The ruler is applied to runs already translated, since it overwrites the values
  // they hold.
  PPT_applyTextRuler(bytesOf(ruler), ruler.size(), &paras);
  EXPECT_EQ(paras.runs[0].style.leftMargin, 72);
  EXPECT_EQ(paras.runs[0].style.indent, 36);
  EXPECT_EQ(paras.runs[1].style.mask & (ppt_pf::kIndent | ppt_pf::kLeftMargin), 0u);
  (void)body;
  PPT_ParaRuns_free(&paras);
  PPT_CharRuns_free(&chars);
}

TEST(PptStyleRuns, TheRulerTabSizeHoldsForEveryLevel) {
  PPT_ParaRuns paras;
  PPT_CharRuns chars;
  // The first run is at level 0 with a tab size of 576, the second at level 2 with none. The ruler
  // must therefore both replace a value and add one where the mask bit was clear.
  std::string runs = le32(3) + le16(0) + le32(0x8000) + le16(576) + le32(3) + le16(2) + le32(0) + le32(7) + le32(0);
  ASSERT_EQ(PPT_translateStyleTextPropAtom(bytesOf(runs), runs.size(), nullptr, 0, 6, &paras, &chars), 0);
  ASSERT_EQ(paras.count, 2u);
  // cLevels, defaultTabSize and one tab stop come before leftMargin1.
  std::string ruler = le32(0x0F) + le16(5) + le16(108) + le16(1) + le16(540) + le16(0) + le16(72);
  // After the flags 0x0F the words are 5 for cLevels, 108 for the tab size, 1 for the number of
  // stops, 540 and 0 for that stop, and 72 for the margin. Skipping the stop wrongly would put 540
  // or 0 into the margin.
  PPT_applyTextRuler(bytesOf(ruler), ruler.size(), &paras);
  for (uint32_t i = 0; i < 2; ++i) {
    EXPECT_NE(paras.runs[i].style.mask & ppt_pf::kDefaultTab, 0u);
    EXPECT_EQ(paras.runs[i].style.defaultTabSize, 108);
  }
  EXPECT_EQ(paras.runs[0].style.leftMargin, 72);
  // The margin belongs to the first level alone, so the run at level 2 gets the tab size but no
  // margin bit.
  EXPECT_EQ(paras.runs[1].style.mask & ppt_pf::kLeftMargin, 0u);
  // A ruler that ends before its tab size changes nothing.
  std::string cut = le32(0x01);
  PPT_ParaRuns_free(&paras);
  PPT_CharRuns_free(&chars);
  // The runs are translated again because the first ruler has already changed them; 576 can only
  // be expected from fresh ones.
  ASSERT_EQ(PPT_translateStyleTextPropAtom(bytesOf(runs), runs.size(), nullptr, 0, 6, &paras, &chars), 0);
  PPT_applyTextRuler(bytesOf(cut), cut.size(), &paras);
  EXPECT_EQ(paras.runs[0].style.defaultTabSize, 576);
  EXPECT_EQ(paras.runs[1].style.mask & ppt_pf::kDefaultTab, 0u);
  PPT_ParaRuns_free(&paras);
  PPT_CharRuns_free(&chars);
}

// The table ends at scheme 40. The first number past it, 41, must give the default and not an
// element beyond the table.
TEST(PptAutoNumbers, SchemesAboveTheTableAreArabicPeriod) {
  EXPECT_EQ(listTypeFromScheme(0), V::Edr_Style_PropertyValue_AlphaLcPeriod);
  EXPECT_EQ(listTypeFromScheme(40), V::Edr_Style_PropertyValue_HindiAlpha1Period);
  EXPECT_EQ(listTypeFromScheme(41), V::Edr_Style_PropertyValue_ArabicPeriod);
}

class PptStyleRules : public PptFixture {};

TEST_F(PptStyleRules, LineSpacingIsPercentOrLength) {
  struct Case {
    int16_t value;
    int32_t kind;
    int32_t amount;
  } cases[] = {{120, 1, 120 * 65536}, {-288, 0, 32767}, {0, 1, 0}};
  for (const Case &c : cases) {
    PPT_ParaStyle style{};
    style.mask = ppt_pf::kLineSpacing;
    style.lineSpacing = c.value;
    RulePtr rule;
    ASSERT_EQ(PPT_addParaStyle(reader(), &style, rule.get()), 0);
    Edr_Style_Property *p = Edr_StyleRule_getProperty(rule.get(), P::Edr_Style_PropertyType_WenaxLineHeight);
    ASSERT_NE(p, nullptr);
    Edr_Style_LineHeight *height = Edr_Style_getPropertyLineHeight(p);
    ASSERT_NE(height, nullptr);
    EXPECT_EQ(height->kind, c.kind) << c.value;
    EXPECT_EQ(height->value, c.amount) << c.value;
  }
}

TEST_F(PptStyleRules, AMarginGivenIsAddedOnItsSideEvenWhenZero) {
  struct Case {
    uint32_t mask;
    int16_t margin;
    uint16_t direction;
    int32_t side;  // the property expected; 0: none
    int32_t length;
  } cases[] = {
      {ppt_pf::kLeftMargin, 576, 0, P::Edr_Style_PropertyType_MarginLeft, 65536},
      {ppt_pf::kLeftMargin, 0, 0, P::Edr_Style_PropertyType_MarginLeft, 0},  // a master's margin is overridden
      {ppt_pf::kLeftMargin | ppt_pf::kDirection, 288, 1, P::Edr_Style_PropertyType_MarginRight, 32768},
      {0, 576, 0, 0, 0},
  };
  // Lengths are inches in 16.16 fixed point: 576 master units give 65536 and 288 give 32768. The
  // mask decides whether a margin exists, not its value, so the last case holds 576 with a clear
  // mask and must yield no property.
  for (const Case &c : cases) {
    PPT_ParaStyle style{};
    style.mask = c.mask;
    style.leftMargin = c.margin;
    style.textDirection = c.direction;
    RulePtr rule;
    ASSERT_EQ(PPT_addParaStyle(reader(), &style, rule.get()), 0);
    // Both sides are looked up for each case, which shows that a right-to-left margin is moved to
    // the right and not set on both sides.
    for (int32_t side : {P::Edr_Style_PropertyType_MarginLeft, P::Edr_Style_PropertyType_MarginRight}) {
      Edr_Style_Property *p = Edr_StyleRule_getProperty(rule.get(), side);
      if (side != c.side) {
        EXPECT_EQ(p, nullptr) << c.margin;
        continue;
      }
      ASSERT_NE(p, nullptr) << c.margin;
      EXPECT_EQ(Edr_Style_getPropertyLength(p), c.length) << c.margin;
    }
  }
}

TEST_F(PptStyleRules, ABulletCharacterWithoutFontMakesAPlainMarker) {
  PPT_ParaStyle style{};
  // The low four mask bits say that the bullet flags are given, and the flags word then turns on
  // the bullet alone. No bullet font, size or colour is given.
  style.mask = 0x0F | ppt_pf::kBulletChar | ppt_pf::kAlign;
  style.bulletFlags = ppt_pf::kHasBullet;
  style.bulletChar = 0x2022;
  style.alignment = 3;
  RulePtr rule;
  ASSERT_EQ(PPT_addParaStyle(reader(), &style, rule.get()), 0);
  EXPECT_EQ(Edr_StyleRule_getPropertyValue(rule.get(), P::Edr_Style_PropertyType_TextAlign),
            V::Edr_Style_PropertyValue_Justify);
  Edr_Style_Property *marker = Edr_StyleRule_getProperty(rule.get(), P::Edr_Style_PropertyType_ListStyleType);
  ASSERT_NE(marker, nullptr);
  Edr_StyleRule *inner = nullptr;
  // The marker is a rule nested in the list style property. The test receives it through a pointer
  // and destroys it itself at the end, apart from the outer rule.
  ASSERT_EQ(Edr_Style_getPropertyRule(marker, &inner), 0);
  ASSERT_NE(inner, nullptr);
  Edr_Style_Property *content = Edr_StyleRule_getProperty(inner, P::Edr_Style_PropertyType_Content);
  ASSERT_NE(content, nullptr);
  char16_t *text = Edr_Style_getPropertyString(content);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text[0], 0x2022);
  EXPECT_EQ(text[1], 0);
  Pal_Mem_free(text);
  // Weight, style and decoration are stated as normal or none instead of being left out. The font
  // family is the one left out, because the paragraph names no bullet font.
  EXPECT_EQ(Edr_StyleRule_getPropertyValue(inner, P::Edr_Style_PropertyType_FontWeight),
            V::Edr_Style_PropertyValue_Normal);
  EXPECT_EQ(Edr_StyleRule_getPropertyValue(inner, P::Edr_Style_PropertyType_FontStyle),
            V::Edr_Style_PropertyValue_Normal);
  EXPECT_EQ(Edr_StyleRule_getProperty(inner, P::Edr_Style_PropertyType_FontFamily), nullptr);
  EXPECT_EQ(Edr_StyleRule_getPropertyValue(inner, P::Edr_Style_PropertyType_TextDecoration),
            V::Edr_Style_PropertyValue_None);
  Edr_StyleRule_destroy(inner);
}

TEST_F(PptStyleRules, CharacterStylesGiveFontSizeWeightAndColour) {
  PPT_CharStyle style{};
  style.flags = ppt_cf::kStyle | ppt_cf::kSize | ppt_cf::kColor | ppt_cf::kFont;
  // Bits 0 and 2 of the style word are bold and underline. The size 36 is in points, so the length
  // expected is 36 * 65536 / 72 = 32768, half an inch.
  style.fontStyle = 0x05;
  style.fontSize = 36;
  style.color = 0xFE0000FF;  // an explicit RGB colour
  style.fontRef = 9;         // beyond the font table: no family
  RulePtr rule;
  ASSERT_EQ(PPT_addCharStyle(reader(), &style, rule.get()), 0);
  Edr_Style_Property *size = Edr_StyleRule_getProperty(rule.get(), P::Edr_Style_PropertyType_FontSize);
  ASSERT_NE(size, nullptr);
  EXPECT_EQ(Edr_Style_getPropertyLength(size), 36 * 65536 / 72);
  EXPECT_EQ(Edr_StyleRule_getPropertyValue(rule.get(), P::Edr_Style_PropertyType_FontWeight),
            V::Edr_Style_PropertyValue_Bold);
  EXPECT_EQ(Edr_StyleRule_getPropertyValue(rule.get(), P::Edr_Style_PropertyType_WenaxUnderlineType),
            V::Edr_Style_PropertyValue_Underline);
  Edr_Style_Property *color = Edr_StyleRule_getProperty(rule.get(), P::Edr_Style_PropertyType_Color);
  ASSERT_NE(color, nullptr);
  // Red is the lowest byte of the colour word. The high byte 0xFE marks the kind of colour and
  // must not end up as alpha, which is expected to be opaque.
  Edr_Style_Color rgba = Edr_Style_getPropertyColor(color);
  EXPECT_EQ(rgba.r, 0xFF);
  EXPECT_EQ(rgba.a, 0xFF);
  EXPECT_EQ(Edr_StyleRule_getProperty(rule.get(), P::Edr_Style_PropertyType_FontFamily), nullptr);
}

TEST_F(PptStyleRules, TheEnvironmentsOtherStyleWinsOverAMastersAndResetKeepsTheFirstLevel) {
  PPT_Reader *state = reader();
  // One level of character properties: size 20, for text type 4.
  std::string level = le32(0) + le32(0x20000) + le16(20);
  std::string atom = le16(1) + level;
  auto readAtom = [&](uint32_t instance, const std::string &body) {
    // The stream reads straight from this local string, so the atom has to be read completely
    // before the lambda returns. The instance in the header is the text type and selects the row
    // of the sheet.
    std::string bytes = body;
    Escher_stream_from_memory(&state->records, bytes.data(), uint32_t(bytes.size()));
    Escher_RecordHeader h{0, uint16_t(instance), 0x0FA3, uint32_t(bytes.size())};
    return PPT_readTxMasterStyleAtom(state, &h);
  };
  ASSERT_EQ(readAtom(4, atom), 0);
  EXPECT_EQ(state->sheet[4][0].chars.fontSize, 20);
  std::string other = le16(1) + le32(0) + le32(0x20000) + le16(44);
  // A second atom for type 4 asks for size 44, but the first one read keeps its 20. The order in
  // which the atoms are read therefore decides the result.
  ASSERT_EQ(readAtom(4, other), 0);
  EXPECT_EQ(state->sheet[4][0].chars.fontSize, 20);
  EXPECT_EQ(readAtom(1, std::string(351, '\0')), 0x1800);
  // One level is announced but only two bytes follow, too few for even its first mask.
  EXPECT_EQ(readAtom(1, le16(1) + le16(0)), 0x1800);
  state->sheet[1][0].chars.flags = ppt_cf::kSize;
  state->sheet[1][2].chars.flags = ppt_cf::kSize;
  PPT_StyleSheet_reset(state);
  EXPECT_EQ(state->sheet[1][0].chars.flags, ppt_cf::kSize);
  EXPECT_EQ(state->sheet[1][2].chars.flags, 0);
  // Completion relies on the first level surviving the reset: type 4 still has its 20 there, which
  // reaches type 0 and from there type 6. Type 1 has its size bit set, so its value 0 counts as
  // given and is not filled.
  PPT_StyleSheet_complete(state);
  EXPECT_EQ(state->sheet[1][0].chars.fontSize, 0);  // its own level-1 value stays
  EXPECT_EQ(state->sheet[0][3].chars.fontSize, 20);  // from type 4 down the levels
  EXPECT_EQ(state->sheet[6][0].chars.fontSize, 20);  // the centred title from the title
}

}  // namespace
