// The HWPX page controls over small packages, with the page-setup operations replaced by recorders: master-
// page ids, page types and margins, automatic numbers by kind, new numbers and column definitions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "edr/sections.h"
#include "edr/style.h"
#include "hangul/hwpx.h"
#include "hangul/hwpx_controls.h"
#include "hwpx_package.h"
#include "table_walk.h"

namespace {

using hwpx_test::Parts;

const std::string kNs = "xmlns:hh=\"" + hwpx_test::kHeadNs + "\" xmlns:hp=\"" + hwpx_test::kParagraphNs + "\"";

std::string head() {
  return "<hh:head " + kNs +
         "><hh:refList><hh:fontfaces itemCnt=\"1\"><hh:fontface lang=\"HANGUL\" fontCnt=\"1\"><hh:font id=\"0\" "
         "face=\"F\"/></hh:fontface></hh:fontfaces><hh:charProperties itemCnt=\"1\"><hh:charPr id=\"0\" "
         "height=\"1000\"/></hh:charProperties><hh:paraProperties itemCnt=\"1\"><hh:paraPr id=\"0\"/>"
         "</hh:paraProperties></hh:refList></hh:head>";
}

// A paragraph whose run holds the controls; the section's page is 59528 wide with margins of 8504.
std::string body(const std::string &controls) {
  return "<hp:p paraPrIDRef=\"0\"><hp:run charPrIDRef=\"0\"><hp:secPr><hp:pagePr landscape=\"WIDELY\" "
         "width=\"59528\" height=\"84186\"><hp:margin header=\"4252\" footer=\"4252\" gutter=\"0\" left=\"8504\" "
         "right=\"8504\" top=\"5668\" bottom=\"4252\"/></hp:pagePr></hp:secPr><hp:ctrl>" +
         controls + "</hp:ctrl><hp:t>x</hp:t></hp:run></hp:p>";
}

struct Calls {
  std::vector<std::string> log;
  std::vector<uint32_t> widths;
};
Calls gCalls;

long pageNumber(Edr *, Edr_StyleSheet *, uint32_t, const Hwpx_PageDef *, Edr_Object *, uint32_t counter,
                const Hwpx_PageNumber *n) {
  gCalls.log.push_back("pageNum " + std::to_string(counter) + " " + std::to_string(n->attributes) + " " +
                       std::to_string(n->prefixChar));
  return 0;
}
long headerStyle(Edr *, Edr_StyleSheet *, Edr_Object *, uint32_t type, uint32_t id, uint32_t *masterType) {
  gCalls.log.push_back("header " + std::to_string(type) + " " + std::to_string(id));
  *masterType = 1;
  return 0;
}
long footerStyle(Edr *, Edr_StyleSheet *, Edr_Object *, uint32_t type, uint32_t id, uint32_t *masterType) {
  gCalls.log.push_back("footer " + std::to_string(type) + " " + std::to_string(id));
  *masterType = 2;
  return 0;
}
long headerGroup(Edr *, Edr_StyleSheet *, Edr_Object *, int32_t margin, uint32_t) {
  gCalls.log.push_back("header margin " + std::to_string(margin));
  return 0;
}
long footerGroup(Edr *, Edr_StyleSheet *, Edr_Object *, int32_t margin, uint32_t) {
  gCalls.log.push_back("footer margin " + std::to_string(margin));
  return 0;
}
long addNumber(Edr *, Edr_StyleSheet *, uint32_t, Edr_Object *, uint32_t format, char16_t prefix, char16_t suffix) {
  gCalls.log.push_back("field " + std::to_string(format) + " " + std::to_string(prefix) + " " + std::to_string(suffix));
  return 0;
}
long numberStart(Edr *, Edr_StyleSheet *, Edr_Object *, uint16_t number) {
  gCalls.log.push_back("start " + std::to_string(number));
  return 0;
}
long columns(Edr *, Edr_Object *, Edr_Object *, Edr_StyleSheet *, uint32_t count, Edr_Style_Columns *value) {
  gCalls.log.push_back("columns " + std::to_string(count) + (value != nullptr ? " value" : " none"));
  return 0;
}

class HwpxControlsTest : public hwpx_test::HwpxTest {
 protected:
  void SetUp() override {
    HwpxTest::SetUp();
    saved_ = *Hwpx_pageControlHooks();
    *Hwpx_pageControlHooks() = {pageNumber,  headerStyle, footerStyle, headerGroup,
                                footerGroup, addNumber,   numberStart, columns};
    gCalls = {};
  }
  void TearDown() override {
    *Hwpx_pageControlHooks() = saved_;
    HwpxTest::TearDown();
  }
  long import(const std::string &controls) {
    Parts parts = hwpx_test::basicPackage();
    hwpx_test::setPart(parts, "Contents/header.xml", head());
    hwpx_test::setPart(parts, "Contents/section0.xml", hwpx_test::section(body(controls)));
    return translate(parts);
  }

  Hwpx_PageControlHooks saved_{};
};

TEST_F(HwpxControlsTest, MasterPagesCountAcrossControls) {
  ASSERT_EQ(import("<hp:pageNum pos=\"BOTTOM_CENTER\" formatType=\"ROMAN_SMALL\" sideChar=\"-\"/>"
                   "<hp:footer applyPageType=\"BOTH\"><hp:subList><hp:p paraPrIDRef=\"0\"><hp:run charPrIDRef=\"0\">"
                   "<hp:t>foot</hp:t></hp:run></hp:p></hp:subList></hp:footer>"
                   "<hp:header applyPageType=\"ODD\"><hp:subList><hp:p paraPrIDRef=\"0\"/></hp:subList></hp:header>"),
            0);
  EXPECT_EQ(gCalls.log, (std::vector<std::string>{"pageNum 1 1283 45", "footer 0 512", "footer margin 4252",
                                                  "header 2 770", "header margin 5668"}));
  // The footer's paragraph lies in its master-page group.
  Edr_Object *group = nullptr;
  ASSERT_EQ(Edr_getMasterPageGroup(doc_, 2 << 8, 1, &group), 0);
  EXPECT_EQ(hangul_test::subtreeText(doc_, group), "foot");
  Edr_Obj_releaseHandle(doc_, group);
}

TEST_F(HwpxControlsTest, OnlyAPageNumberInsertsAField) {
  for (const char *kind : {"PAGE", "TABLE", "PICTURE", "TOTAL_PAGE"}) {
    gCalls = {};
    ASSERT_EQ(import(std::string("<hp:autoNum num=\"1\" numType=\"") + kind +
                     "\"><hp:autoNumFormat type=\"CIRCLED_DIGIT\" prefixChar=\"(\" suffixChar=\")\"/></hp:autoNum>"
                     "<hp:newNum num=\"7\" numType=\"PAGE\"/>"),
              0);
    std::vector<std::string> expected;
    if (std::string(kind) == "PAGE") expected.push_back("field 1 40 41");
    expected.push_back("start 7");
    EXPECT_EQ(gCalls.log, expected) << kind;
  }
}

TEST_F(HwpxControlsTest, ColumnDefinitions) {
  ASSERT_EQ(import("<hp:colPr id=\"\" type=\"NEWSPAPER\" layout=\"LEFT\" colCount=\"1\" sameSz=\"1\" sameGap=\"0\"/>"),
            0);
  EXPECT_EQ(gCalls.log, (std::vector<std::string>{"columns 1 none"}));
  gCalls = {};
  ASSERT_EQ(import("<hp:colPr colCount=\"2\" sameSz=\"0\"><hp:colSz width=\"100\" gap=\"10\"/><hp:colSz width=\"100\" "
                   "gap=\"0\"/><hp:colSz width=\"5\" gap=\"5\"/></hp:colPr>"),
            0)
      << "a size past the count is ignored";
  EXPECT_EQ(gCalls.log, (std::vector<std::string>{"columns 2 value"}));
  EXPECT_EQ(import("<hp:colSz width=\"1\"/>"), Hwpx_Err_Value) << "a size outside a definition";
  EXPECT_EQ(import("<hp:colPr colCount=\"70000\" sameSz=\"1\"/>"), Hwpx_Err_Value) << "more columns than addressable";
}

TEST(HwpxColumnWidths, EqualGivenAndDegenerate) {
  Hwpx_ColumnSize sizes[3] = {{100, 10}, {200, 20}, {100, 0}};
  Hwpx_ColumnDef d{};
  d.count = 3;
  d.sizes = sizes;
  uint32_t w[3], g[3];
  struct Case {
    uint32_t same, gap;
    int64_t available;
    std::vector<uint32_t> widths, gaps;
  } cases[] = {
      // Three equal columns of (W - 2g) / 3, truncated; the last has no gap.
      {1, 567, 42520, {13795, 13795, 13795}, {567, 567, 0}},
      // Given sizes scaled by W over the sum 430.
      {0, 0, 43000, {10000, 20000, 10000}, {1000, 2000, 0}},
      // Gaps wider than the page, and a negative width, give no width.
      {1, 30000, 42520, {0, 0, 0}, {30000, 30000, 0}},
      {0, 0, -500, {0, 0, 0}, {0, 0, 0}},
  };
  for (const Case &c : cases) {
    d.sameSize = c.same;
    d.sameGap = c.gap;
    Hwpx_columnWidths(&d, c.available, w, g);
    EXPECT_EQ(std::vector<uint32_t>(w, w + 3), c.widths) << c.available;
    EXPECT_EQ(std::vector<uint32_t>(g, g + 3), c.gaps) << c.available;
  }
  // Sizes that sum to 0 give equal columns.
  Hwpx_ColumnSize zero[2] = {};
  Hwpx_ColumnDef z{};
  z.count = 2;
  z.sizes = zero;
  z.sameGap = 100;
  Hwpx_columnWidths(&z, 1100, w, g);
  EXPECT_EQ(w[0], 500u);
  EXPECT_EQ(w[1], 500u);
  EXPECT_EQ(g[0], 100u);
}

TEST(HwpxFirstChar, FirstCharacterOfUtf8) {
  EXPECT_EQ(Hwpx_firstChar(nullptr), 0);
  EXPECT_EQ(Hwpx_firstChar(""), 0);
  EXPECT_EQ(Hwpx_firstChar("-x"), '-');
  EXPECT_EQ(Hwpx_firstChar("\xEA\xB0\x80"), 0xAC00);
}

}  // namespace
