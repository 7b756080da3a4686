// A whole-file import: one section of the page's style holding the text, the characters the scanner rewrites,
// text blocks, the style sheet and its margins, the document's type and classes, and errors.
#include <gtest/gtest.h>

#include <cstring>

#include "edr/docprops.h"
#include "edr/stylerule.h"
#include "edr/stylesheet.h"
#include "fs/file.h"
#include "txt_fixture.h"

namespace {

using txt_test::Section;
using txt_test::TxtTest;

class Import : public TxtTest {};

// The input mixes a lone LF with a CR LF pair, and both come out as one line feed. This load is
// not on demand, so the document has no agent context to build pages from later.
TEST_F(Import, TheTextGoesIntoOneSectionOfThePageStyle) {
  ASSERT_EQ(import("one\ntwo\r\nthree"), 0);
  std::vector<Section> s = sections();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].text, u"one\ntwo\nthree");
  EXPECT_FALSE(s[0].placeholder);
  Edr_Object *section = Edr_getSectionGroup(doc_, 0);
  ASSERT_NE(section, nullptr);
  EXPECT_EQ(firstStyle(section), Txt_Style_Page);
  Edr_Obj_releaseHandle(doc_, section);
  EXPECT_EQ(Edr_getAgentContext(doc_), nullptr);
  int32_t type = 0;
  EXPECT_EQ(Edr_getDocType(doc_, &type), 0);
  EXPECT_EQ(type, Txt_DocType);
  // One bit at a time, so a failure names the class that is absent.
  for (int32_t bit : {edr_class::kFlowDocument, edr_class::kPaged, edr_class::kMarkup, edr_class::kEditableText})
    EXPECT_TRUE(Edr_Class_test(doc_, bit)) << bit;
}

TEST_F(Import, AnEmptyFileIsOneEmptySection) {
  ASSERT_EQ(import(""), 0);
  std::vector<Section> s = sections();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].text, u"");
}

// Only the first space of a line changes: "  two" keeps its second one. A NUL counts as a space,
// so at the start of a line it becomes a no-break space and elsewhere a plain one. The string with
// NULs is given its length of 4, since it would otherwise end at the first of them.
TEST_F(Import, NulsAndLeadingSpacesAreRewritten) {
  struct Case {
    std::string in;
    std::u16string text;
  } cases[] = {
      {"  two", u"\u00A0 two"},
      {std::string("\0a\0b", 4), u"\u00A0a b"},
      {"a\n b\r\n c", u"a\n\u00A0b\n\u00A0c"},
      {"x  y", u"x  y"},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(import(c.in), 0);
    EXPECT_EQ(sections().at(0).text, c.text) << c.in;
  }
}

// The CR is the last byte of the first 4,096-byte block and the LF the first of the second, so the
// scanner must remember the CR between blocks. The result is 4,095 letters, one line feed and the
// "b": 4,097 characters.
TEST_F(Import, ACrLfCutByABlockBoundaryStaysOneLineBreak) {
  std::string text(4095, 'a');
  text += "\r\nb";
  ASSERT_EQ(import(text), 0);
  std::u16string got = sections().at(0).text;
  EXPECT_EQ(got.size(), 4097u);
  EXPECT_EQ(got.substr(4094), u"a\nb");
}

// The first space ends the first block and the second one starts the next. The start of a block is
// not the start of a line, so neither becomes a no-break space.
TEST_F(Import, ASpaceAtABlockBoundaryInsideALineStaysASpace) {
  std::string text(4095, 'a');
  text += "  b";
  ASSERT_EQ(import(text), 0);
  EXPECT_EQ(sections().at(0).text.substr(4095), u"  b");
}

TEST_F(Import, TextBlocksEndAtALineFeedAfterMoreThan128Characters) {
  setInt(Txt_TextBlocksKey, 1);
  std::string line128(128, 'a'), line129(129, 'b');
  ASSERT_EQ(import(line128 + "\n" + line129 + "\nc\n"), 0);
  Section s = sections().at(0);
  // The first line feed comes after 128 pending characters, the second after 258: it ends the block and
  // is dropped.
  EXPECT_EQ(s.text, qz_test::utf16(line128 + "\n" + line129 + "c\n"));
  // The first block holds 128 + 1 + 129 = 258 characters, the second the "c" and its line feed,
  // which stays because only one character was pending.
  EXPECT_EQ(s.blocks, 2);
  // A block ended at the LF of a CR LF pair: a blank line after it stays.
  ASSERT_EQ(import(line129 + "\r\n\nc"), 0);
  s = sections().at(0);
  EXPECT_EQ(s.text, qz_test::utf16(line129 + "\n\nc"));
  EXPECT_EQ(s.blocks, 2);
}

// Lengths are inches in 16.16 fixed point, so 65536 is one inch. The 2 inches given replace both
// the left and the right margin, while the -1 leaves top and bottom at 1 inch. The font size is 8
// points: 8/72 of 65536 is 7281.8, cut to 7281.
TEST_F(Import, TheStyleSheetStylesPagesLinksAndMargins) {
  Wenax_AgentLoadData options{};
  int32_t margins[2] = {2 * 65536, -1};  // horizontal 2 in, vertical not given
  // The two 32-bit values are copied as raw bytes from data1 on, the horizontal margin first.
  std::memcpy(&options.data1, margins, sizeof margins);
  ASSERT_EQ(import("x", false, &options), 0);
  Edr_StyleRule *page = nullptr;
  ASSERT_EQ(Edr_StyleSheet_findRuleBySelector(doc_, Txt_Style_Page, &page), 0);
  ASSERT_NE(page, nullptr);
  struct Expect {
    int32_t id;
    int32_t length;
  } lengths[] = {
      {Edr_Style_PropertyType_Width, 541983},        {Edr_Style_PropertyType_Height, 786432},
      {Edr_Style_PropertyType_WenaxTabstopOffset, 81920}, {Edr_Style_PropertyType_FontSize, 7281},
      {Edr_Style_PropertyType_MarginTop, 65536},     {Edr_Style_PropertyType_MarginBottom, 65536},
      {Edr_Style_PropertyType_MarginLeft, 131072},   {Edr_Style_PropertyType_MarginRight, 131072},
  };
  for (const Expect &e : lengths) {
    Edr_Style_Property *p = Edr_StyleRule_getProperty(page, e.id);
    ASSERT_NE(p, nullptr) << e.id;
    EXPECT_EQ(Edr_Style_getPropertyLength(p), e.length) << e.id;
  }
  EXPECT_EQ(Edr_StyleRule_getProperty(page, Edr_Style_PropertyType_MinHeight), nullptr);
  // Eight digits of the monospaced font at 8 points: 8 × 0.6 em of 8/72 in.
  Edr_Style_Property *tab = Edr_StyleRule_getProperty(page, Edr_Style_PropertyType_WenaxTabstopWidth);
  ASSERT_NE(tab, nullptr);
  // The product starts with 8 * 0.6, which makes the whole of it floating point; 8 / 72 alone
  // would be an integer zero. It comes to about 34,953, and the tolerance of 200 is some 0.003
  // inch.
  EXPECT_NEAR(Edr_Style_getPropertyLength(tab), 8 * 0.6 * 8 / 72 * 65536, 200);
  EXPECT_EQ(Edr_StyleRule_getPropertyValue(page, Edr_Style_PropertyType_WhiteSpace), Edr_Style_PropertyValue_Wrap);
  EXPECT_EQ(Edr_StyleRule_getPropertyValue(page, Edr_Style_PropertyType_Display), Edr_Style_PropertyValue_Block);
  Edr_Style_Property *height = Edr_StyleRule_getProperty(page, Edr_Style_PropertyType_WenaxDefaultLineHeight);
  ASSERT_NE(height, nullptr);
  Edr_Style_LineHeight *lh = Edr_Style_getPropertyLineHeight(height);
  ASSERT_NE(lh, nullptr);
  EXPECT_EQ(lh->kind, 1);
  EXPECT_EQ(lh->value, 120 << 16);
  EXPECT_EQ(lh->leading, 100 << 16);
  // Destroyed last, after the final use of the properties read from the rule.
  Edr_StyleRule_destroy(page);
}

// A whole-file load fixes the page's height, an on-demand load sets only a least height, and
// single page sets neither, whatever the load asked for.
TEST_F(Import, SinglePageAndOnDemandChooseTheHeightProperty) {
  struct Case {
    bool singlePage;
    bool onDemand;
    bool height;
    bool minHeight;
  } cases[] = {{false, false, true, false}, {false, true, false, true}, {true, false, false, false},
               {true, true, false, false}};
  for (const Case &c : cases) {
    // Set before the import, because the style sheet checked below is made during it.
    setInt(Txt_SinglePageKey, c.singlePage ? 1 : 0);
    ASSERT_EQ(import("text", c.onDemand), 0);
    Edr_StyleRule *page = nullptr;
    ASSERT_EQ(Edr_StyleSheet_findRuleBySelector(doc_, Txt_Style_Page, &page), 0);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(Edr_StyleRule_getProperty(page, Edr_Style_PropertyType_Height) != nullptr, c.height);
    EXPECT_EQ(Edr_StyleRule_getProperty(page, Edr_Style_PropertyType_MinHeight) != nullptr, c.minHeight);
    Edr_StyleRule_destroy(page);
    // Single page never loads on demand.
    EXPECT_EQ(Edr_getAgentContext(doc_) != nullptr, c.onDemand && !c.singlePage);
  }
}

TEST_F(Import, BadArgumentsAreRefusedAndTheFileClosed) {
  newDocument(false);
  // Txt_Parse is called directly, not through the fixture's import, so that one argument at a time
  // can be null: first the file, then the root.
  EXPECT_EQ(Txt_Parse(ctx_, nullptr, doc_, root_, nullptr), Txt_Err_BadArgument);
  File *file = fileWith("x", "bad.txt");
  ASSERT_NE(file, nullptr);
  // The file is closed by the importer; the sanitizer build reports it otherwise.
  EXPECT_EQ(Txt_Parse(ctx_, file, doc_, nullptr, nullptr), Txt_Err_BadArgument);
  EXPECT_EQ(Txt_Parse_translatePage(nullptr, 0), Txt_Err_BadArgument);
  EXPECT_EQ(DA_Txt_translatePage(nullptr, nullptr), Txt_Err_BadArgument);
}

}  // namespace
