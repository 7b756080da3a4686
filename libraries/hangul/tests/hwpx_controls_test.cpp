// The HWPX page controls over small packages: the master pages of page numbers, headers and footers with
// their ids, types and margins, automatic numbers by kind, new numbers and column changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "edr/edr.h"
#include "edr/groupstyle.h"
#include "edr/sections.h"
#include "edr/style.h"
#include "hangul/builder.h"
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

// The master pages of the document, "number/kind: text" in the iteration's order, with their type flags.
std::vector<std::string> masterPages(Edr *doc) {
  std::vector<std::string> out;
  Edr_iterateMasterPages(
      doc,
      [](Edr *d, Edr_Object *g, uint32_t n, int32_t kind, int *, void *data) -> long {
        int32_t flags = 0;
        Edr_getMasterPageType(d, n, &flags);
        static_cast<std::vector<std::string> *>(data)->push_back(std::to_string(n) + "/" + std::to_string(kind) + " " +
                                                                 std::to_string(flags) + ": " +
                                                                 hangul_test::subtreeText(d, g));
        return 0;
      },
      &out);
  std::sort(out.begin(), out.end());
  return out;
}

class HwpxControlsTest : public hwpx_test::HwpxTest {
 protected:
  void TearDown() override {
    for (Edr_Object *g : held_) Edr_Obj_releaseHandle(doc_, g);
    held_.clear();
    HwpxTest::TearDown();
  }
  long import(const std::string &controls) { return importBody(body(controls)); }
  long importBody(const std::string &paragraphs) {
    Parts parts = hwpx_test::basicPackage();
    hwpx_test::setPart(parts, "Contents/header.xml", head());
    hwpx_test::setPart(parts, "Contents/section0.xml", hwpx_test::section(paragraphs));
    return translate(parts);
  }
  // A fresh document for the next import.
  void renew() {
    TearDown();
    SetUp();
  }
  // The i-th child of a group, held until the test ends; null when there is none.
  Edr_Object *child(Edr_Object *group, int i) {
    Edr_Object *c = nullptr;
    if (group == nullptr || Edr_Obj_getFirstChild(doc_, group, &c) != 0) return nullptr;
    while (c != nullptr && i-- > 0) {
      Edr_Object *next = nullptr;
      Edr_Obj_getNextSibling(doc_, c, &next);
      Edr_Obj_releaseHandle(doc_, c);
      c = next;
    }
    if (c != nullptr) held_.push_back(c);
    return c;
  }
  Edr_Object *master(uint32_t number, int32_t kind) {
    Edr_Object *g = nullptr;
    EXPECT_EQ(Edr_getMasterPageGroup(doc_, number, kind, &g), 0);
    if (g != nullptr) held_.push_back(g);
    return g;
  }
  int32_t number(Edr_Object *g, int32_t id) {
    int32_t n = 0;
    EXPECT_EQ(Edr_Obj_getStyleNumber(doc_, g, id, &n), 0);
    return n;
  }
  int32_t length(Edr_Object *g, int32_t id) {
    int32_t n = 0;
    EXPECT_EQ(Edr_Obj_getStyleLength(doc_, g, id, &n), 0);
    return n;
  }
  uint16_t value(Edr_Object *g, int32_t id) {
    uint16_t v = 0;
    EXPECT_EQ(Edr_Obj_getStyleValue(doc_, g, id, &v), 0);
    return v;
  }

  std::vector<Edr_Object *> held_;
};

TEST_F(HwpxControlsTest, PageNumbersHeadersAndFootersBuildMasterPages) {
  ASSERT_EQ(import("<hp:pageNum pos=\"BOTTOM_CENTER\" formatType=\"ROMAN_SMALL\" sideChar=\"-\"/>"
                   "<hp:footer applyPageType=\"BOTH\"><hp:subList><hp:p paraPrIDRef=\"0\"><hp:run charPrIDRef=\"0\">"
                   "<hp:t>foot</hp:t></hp:run></hp:p></hp:subList></hp:footer>"
                   "<hp:header applyPageType=\"ODD\"><hp:subList><hp:p paraPrIDRef=\"0\"><hp:run charPrIDRef=\"0\">"
                   "<hp:t>head</hp:t></hp:run></hp:p></hp:subList></hp:header>"),
            0);
  // The counter runs across the controls: the number's masters are 1 << 8 with variants 0 and 3, the footer
  // 2 << 8 for both page kinds (56), the odd-page header (3 << 8) | 2 (5).
  EXPECT_EQ(masterPages(doc_),
            (std::vector<std::string>{"256/3 0: -0-", "259/3 0: -0-", "512/1 56: foot", "770/0 5: head"}));
  Edr_Object *paragraph = child(child(root_, 0), 0);
  ASSERT_NE(paragraph, nullptr);
  EXPECT_EQ(number(paragraph, Edr_Style_PropertyType_WenaxFooterId), 512);
  EXPECT_EQ(number(paragraph, Edr_Style_PropertyType_WenaxHeaderId), 770);
  EXPECT_NE(number(paragraph, Edr_Style_PropertyType_WenaxPageNumberId), 0);
  // The groups keep out of the page's margins: the footer its bottom, the header its top.
  EXPECT_EQ(length(master(512, 1), Edr_Style_PropertyType_MarginBottom), Hangul_Edr_unitsToLength(4252));
  EXPECT_EQ(length(master(770, 0), Edr_Style_PropertyType_MarginTop), Hangul_Edr_unitsToLength(5668));
  // The number is centred at the bottom of the page's master.
  Edr_Object *cell = child(child(child(master(256, 3), 0), 0), 0);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(value(cell, Edr_Style_PropertyType_VerticalAlign), Edr_Style_PropertyValue_Bottom);
  EXPECT_EQ(value(cell, Edr_Style_PropertyType_TextAlign), Edr_Style_PropertyValue_Center);
  renew();
  ASSERT_EQ(import("<hp:pageNum pos=\"NONE\" formatType=\"DIGIT\" sideChar=\"-\"/>"), 0);
  EXPECT_TRUE(masterPages(doc_).empty()) << "a number shown nowhere";
}

TEST_F(HwpxControlsTest, OnlyAPageNumberInsertsAField) {
  for (const char *kind : {"PAGE", "TABLE", "PICTURE", "TOTAL_PAGE"}) {
    SCOPED_TRACE(kind);
    renew();
    ASSERT_EQ(import(std::string("<hp:autoNum num=\"1\" numType=\"") + kind +
                     "\"><hp:autoNumFormat type=\"CIRCLED_DIGIT\" prefixChar=\"(\" suffixChar=\")\"/></hp:autoNum>"
                     "<hp:newNum num=\"7\" numType=\"PAGE\"/>"),
              0);
    Edr_Object *paragraph = child(child(root_, 0), 0);
    ASSERT_NE(paragraph, nullptr);
    const bool page = std::string(kind) == "PAGE";
    EXPECT_EQ(hangul_test::subtreeText(doc_, paragraph), page ? "(0)x" : "x");
    if (page) {
      Edr_Object *inner = child(child(paragraph, 0), 1);
      ASSERT_NE(inner, nullptr);
      EXPECT_EQ(value(inner, Edr_Style_PropertyType_WenaxInsertPageNumber), Edr_Style_PropertyValue_CircleNumber);
    }
    EXPECT_EQ(number(paragraph, Edr_Style_PropertyType_WenaxPageNumberStart), 7);
  }
}

TEST_F(HwpxControlsTest, ColumnDefinitions) {
  const std::string one =
      "<hp:colPr id=\"\" type=\"NEWSPAPER\" layout=\"LEFT\" colCount=\"1\" sameSz=\"1\" sameGap=\"0\"/>";
  const std::string two =
      "<hp:colPr colCount=\"2\" sameSz=\"0\"><hp:colSz width=\"100\" gap=\"10\"/><hp:colSz width=\"100\" "
      "gap=\"0\"/><hp:colSz width=\"5\" gap=\"5\"/></hp:colPr>";
  // One column on the section's first paragraph leaves the section as it is.
  ASSERT_EQ(import(one), 0);
  EXPECT_EQ(Edr_Obj_countChildren(doc_, root_), 1);
  EXPECT_NE(value(child(root_, 0), Edr_Style_PropertyType_Display), Edr_Style_PropertyValue_WenaxMultiColumn);
  // Two columns there (a size past the count ignored) make the section a multi-column one.
  renew();
  ASSERT_EQ(import(two), 0);
  EXPECT_EQ(Edr_Obj_countChildren(doc_, root_), 1);
  EXPECT_EQ(value(child(root_, 0), Edr_Style_PropertyType_Display), Edr_Style_PropertyValue_WenaxMultiColumn);
  // Further down the section they start a new section, which the reading moves on to.
  renew();
  ASSERT_EQ(importBody(body("") + "<hp:p paraPrIDRef=\"0\"><hp:run charPrIDRef=\"0\"><hp:ctrl>" + two +
                       "</hp:ctrl><hp:t>y</hp:t></hp:run></hp:p><hp:p paraPrIDRef=\"0\"><hp:run charPrIDRef=\"0\">"
                       "<hp:t>z</hp:t></hp:run></hp:p>"),
            0);
  ASSERT_EQ(Edr_Obj_countChildren(doc_, root_), 2);
  EXPECT_EQ(hangul_test::subtreeText(doc_, child(root_, 0)), "x");
  EXPECT_EQ(hangul_test::subtreeText(doc_, child(root_, 1)), "yz");
  EXPECT_NE(value(child(root_, 0), Edr_Style_PropertyType_Display), Edr_Style_PropertyValue_WenaxMultiColumn);
  EXPECT_EQ(value(child(root_, 1), Edr_Style_PropertyType_Display), Edr_Style_PropertyValue_WenaxMultiColumn);
  renew();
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
