// Loading page on demand: the page finder's rule of 66 lines of at most 86 characters, the first page built
// by the first pass and the others left as placeholders, and pages built later in any order from their
// stored starts, with the decoder state of their block.
#include <gtest/gtest.h>

#include <string>

#include "txt_fixture.h"

namespace {

using txt_test::Section;
using txt_test::TxtTest;

std::string lines(int count, const std::string &line = "a") {
  std::string out;
  for (int i = 0; i < count; i++) out += line + "\n";
  return out;
}

class OnDemand : public TxtTest {
 protected:
  // Builds every page, in the order given, and answers each page's text.
  std::vector<std::u16string> pagesInOrder(const std::vector<int32_t> &order) {
    for (int32_t p : order) EXPECT_EQ(translatePage(p), 0) << p;
    std::vector<std::u16string> texts;
    for (const Section &s : sections()) texts.push_back(s.text);
    return texts;
  }
};

TEST_F(OnDemand, PagesAreCountedBy66LinesOf86Characters) {
  struct Case {
    const char *name;
    std::string text;
    uint32_t pages;
    std::u16string secondPage;  // the text of page 2 once built
  } cases[] = {
      {"65 lines", lines(65), 1, u""},
      {"66 lines", lines(66), 2, u"\n"},
      {"66 lines without a final line feed", lines(65) + "a", 1, u""},
      {"63 lines and a line of 200", lines(63) + std::string(200, 'b') + "\n", 2, u"\n"},
      {"64 lines and a line of 200", lines(64) + std::string(200, 'b') + "\n", 2,
       std::u16string(29, u'b') + u"\n"},
      {"carriage returns count nothing", lines(70, "a\r").substr(0, 65 * 3) + "\r\r\r", 1, u""},
      {"an empty file", "", 1, u""},
      {"66 CR LF lines: the pair stays on page 2", lines(66, "a\r"), 2, u"\n"},
      {"132 lines", lines(132), 3, u"\n" + qz_test::utf16(lines(65) + "a")},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(import(c.text, true), 0) << c.name;
    Txt_ParseContext *pc = parseContext();
    ASSERT_NE(pc, nullptr) << c.name;
    EXPECT_EQ(pc->pageCount, c.pages) << c.name;
    std::vector<Section> s = sections();
    ASSERT_EQ(s.size(), c.pages) << c.name;
    EXPECT_FALSE(s[0].placeholder) << c.name;
    for (size_t p = 1; p < s.size(); p++) {
      EXPECT_TRUE(s[p].placeholder) << c.name;
      EXPECT_EQ(s[p].text, u"") << c.name;
    }
    if (c.pages > 1) {
      EXPECT_NE(s[0].text.back(), u'\n') << c.name;
      ASSERT_EQ(translatePage(1), 0) << c.name;
      EXPECT_EQ(sections()[1].text, c.secondPage) << c.name;
      EXPECT_FALSE(sections()[1].placeholder) << c.name;
    }
    EXPECT_EQ(Txt_Parse_translatePage(pc, c.pages), Txt_Err_BadIndex) << c.name;
  }
}

TEST_F(OnDemand, PagesBuiltInAnyOrderHoldTheTextInOrder) {
  // Long lines of varied length so that pages start at many places inside their blocks.
  std::string text;
  for (int i = 0; i < 900; i++) text += std::string(static_cast<size_t>(i * 37 % 170), static_cast<char>('a' + i % 26)) + "\n";
  ASSERT_EQ(import(text, true), 0);
  uint32_t count = parseContext()->pageCount;
  ASSERT_GT(count, 20u);
  std::vector<int32_t> reverse, forward;
  for (int32_t p = static_cast<int32_t>(count) - 1; p >= 0; p--) reverse.push_back(p);
  for (int32_t p = 0; p < static_cast<int32_t>(count); p++) forward.push_back(p);
  std::vector<std::u16string> backwards = pagesInOrder(reverse);
  std::vector<std::u16string> again = pagesInOrder(forward);
  EXPECT_EQ(backwards, again);
  std::u16string joined;
  for (const std::u16string &page : again) joined += page;
  EXPECT_EQ(joined, qz_test::utf16(text));
}

TEST_F(OnDemand, TheFirstPageKeepsNoMarkAndPageStartsSkipIt) {
  std::string text = "\xEF\xBB\xBF" + lines(70, "caf\xC3\xA9");
  ASSERT_EQ(import(text, true), 0);
  EXPECT_EQ(parseContext()->pageCount, 2u);
  std::u16string first = sections()[0].text;
  ASSERT_EQ(translatePage(0), 0);
  EXPECT_EQ(sections()[0].text, first);
  EXPECT_EQ(first.substr(0, 5), u"caf\u00e9\n");
}

TEST_F(OnDemand, AStatefulEncodingDecodesOnDemandAsInOnePass) {
  // 65 lines of 60 characters, then a run of JIS X 0208 that crosses the first block boundary: page 2
  // starts after 86 of its characters, in the second block, which begins in the shifted state.
  setInt(Txt_AutoDetectKey, 0);
  setString(Txt_DefaultCharsetKey, "ISO-2022-JP");
  std::string text = lines(65, std::string(60, 'a')) + "\x1B$B";
  for (int i = 0; i < 200; i++) text += "\x30\x21";
  text += "\x1B(B\nend\n";
  ASSERT_EQ(import(text, true), 0);
  ASSERT_EQ(parseContext()->pageCount, 2u);
  ASSERT_EQ(translatePage(1), 0);
  EXPECT_EQ(sections()[1].text, std::u16string(200 - 85, u'\u4E9C') + u"\nend\n");
  ASSERT_EQ(import(text, false), 0);
  EXPECT_EQ(sections()[0].text, qz_test::utf16(lines(65, std::string(60, 'a'))) + std::u16string(200, u'\u4E9C') + u"\nend\n");
}

TEST_F(OnDemand, TheFirstPageLinksOnlyUpToABlockBoundary) {
  std::string text = std::string(4085, 'x') + " http://example.com/x\n";
  ASSERT_EQ(import(text, true), 0);
  Section first = sections()[0];
  ASSERT_EQ(first.links.size(), 1u);
  EXPECT_EQ(first.links[0].text, u"http://exa");
  // Built again later, the page holds the address across the boundary as one link.
  ASSERT_EQ(translatePage(0), 0);
  Section again = sections()[0];
  ASSERT_EQ(again.links.size(), 1u);
  EXPECT_EQ(again.links[0].text, u"http://example.com/x");
  EXPECT_EQ(again.text, first.text);
}

TEST_F(OnDemand, TheAgentRefusesSectionsThatAreNoPages) {
  ASSERT_EQ(import(lines(70), true), 0);
  Edr_Object *orphan = nullptr;
  ASSERT_EQ(Edr_Primitive_group(doc_, nullptr, 0, 0, &orphan), 0);
  EXPECT_NE(DA_Txt_translatePage(doc_, orphan), 0);
  Edr_Obj_releaseHandle(doc_, orphan);
  // A document without the importer's context.
  ASSERT_EQ(import(lines(70), false), 0);
  EXPECT_EQ(translatePage(0), Txt_Err_BadIndex);
}

}  // namespace
