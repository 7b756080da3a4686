// The DOC save's header and footer scan, and the paragraph queries the save shares with the editing.
#include "../src/export_internal.h"
#include "doc_fixture.h"
#include "msword/list_records.h"
#include "msword/model.h"

namespace {

using K = EdrParser_HeaderScan;

// Builds small documents of section and paragraph groups under the root and checks what the save's
// scan and queries make of them. The tests that run the scan share scan_: section() adds groups,
// the run fills its rows, and rows() copies them out for comparison. TearDown finalises scan_ even
// after a test that never ran it, which is why it starts zeroed.
class ExportStoriesTest : public doc_test::DocTest {
 protected:
  void TearDown() override {
    EdrParser_HeaderScan_finalise(&scan_);
    DocTest::TearDown();
  }
  // A section group whose first style carries the six master-page ids in row order (0: none).
  Edr_Object *section(const std::array<int32_t, 6> &ids, uint32_t type = msword_model::kSection) {
    // This order fixes what the columns of ids mean: even header, odd header, even footer, odd
    // footer, first header, first footer. It has to match the order of the scan's rows, since the
    // tests compare the two position by position.
    static constexpr int32_t kProperties[6] = {
        Edr_Style_PropertyType_WenaxHeaderEven, Edr_Style_PropertyType_WenaxHeaderOdd,
        Edr_Style_PropertyType_WenaxFooterEven, Edr_Style_PropertyType_WenaxFooterOdd,
        Edr_Style_PropertyType_WenaxHeaderFirst, Edr_Style_PropertyType_WenaxFooterFirst};
    Edr_Object *g = group(root_, type);
    Edr_StyleRule *rule = nullptr;
    EXPECT_EQ(Edr_StyleRule_create(&rule), 0);
    for (int k = 0; k < 6; k++) {
      // An id of 0 leaves the property out of the rule altogether instead of storing the number 0.
      if (ids[k] == 0) continue;
      Edr_Style_Property p;
      Edr_Style_initialiseProperty(&p);
      Edr_Style_setPropertyNumber(&p, kProperties[k], ids[k]);
      EXPECT_EQ(Edr_StyleRule_addProperty(rule, &p), 0);
    }
    uint32_t atom = 0;
    EXPECT_EQ(Word_Style_addRule(doc_, record_.styles->sheet, record_.styles, nullptr, &rule, &atom), 0);
    const uint32_t atoms[2] = {atom, 0};
    EXPECT_EQ(Edr_Obj_setGroupStyles(doc_, g, atoms, 2), 0);
    return g;
  }
  std::vector<std::array<int32_t, 6>> rows() {
    std::vector<std::array<int32_t, 6>> out;
    for (int32_t i = 0; i < scan_.rowCount; i++) {
      std::array<int32_t, 6> row{};
      for (int k = 0; k < 6; k++) row[k] = scan_.rows[i][k];
      out.push_back(row);
    }
    return out;
  }
  EdrParser_HeaderScan scan_{};
};

// An even or first-page story with the same id as the odd one becomes 0. An even story that
// differs is kept and sets facingPages; a first-page story that differs is kept without setting
// it.
TEST_F(ExportStoriesTest, TheScanDropsStoriesThatRepeatTheOddOnes) {
  struct Case {
    const char *what;
    std::array<int32_t, 6> ids;
    std::array<int32_t, 6> row;
    int facing;
  };
  const Case cases[] = {
      {"even header and footer equal to the odd ones", {5, 5, 6, 6, 0, 0}, {0, 5, 0, 6, 0, 0}, 0},
      {"a differing even header", {4, 5, 6, 6, 0, 0}, {4, 5, 0, 6, 0, 0}, 1},
      {"a differing even footer", {0, 0, 7, 6, 0, 0}, {0, 0, 7, 6, 0, 0}, 1},
      {"first-page stories equal to the odd ones", {5, 5, 6, 6, 5, 6}, {0, 5, 0, 6, 0, 0}, 0},
      {"first-page stories of their own", {5, 5, 6, 6, 8, 9}, {0, 5, 0, 6, 8, 9}, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh scan for each case, so that facingPages set by one can't carry over into the next.
    EdrParser_HeaderScan scan{};
    int32_t row[6];
    for (int k = 0; k < 6; k++) row[k] = c.ids[k];
    // The row is changed in place, so the case's ids were copied first. For example {4, 5, 6, 6,
    // 0, 0} keeps header 4, which differs from 5, and loses even footer 6.
    EdrParser_HeaderScan_normaliseRow(&scan, row);
    for (int k = 0; k < 6; k++) EXPECT_EQ(row[k], c.row[k]) << "kind " << k;
    EXPECT_EQ(scan.facingPages, c.facing);
  }
}

TEST_F(ExportStoriesTest, SectionsSharingAHeaderWriteItOnce) {
  // Without facing pages the import gives the even and first-page stories the odd ones' ids.
  section({5, 5, 6, 6, 5, 6});
  // A column section gets a row of its own, like a plain one.
  section({5, 5, 7, 7, 5, 7}, msword_model::kColumnSection);
  // The paragraph between the sections must add no row.
  Edr_Object *paragraph = group(root_, msword_model::kParagraph);
  group(paragraph, msword_model::kTextGroup);
  // A master section without ids still gives a row, all zeros, and so separates the sections
  // around it.
  section({0, 0, 0, 0, 0, 0}, msword_model::kMasterSection);
  section({5, 5, 0, 0, 5, 0});
  ASSERT_EQ(EdrParser_HeaderScan_run(doc_, &scan_), 0);
  ASSERT_EQ(rows(), (std::vector<std::array<int32_t, 6>>{
                        {0, 5, 0, 6, 0, 0}, {0, 5, 0, 7, 0, 0}, {0, 0, 0, 0, 0, 0}, {0, 5, 0, 0, 0, 0}}));
  EXPECT_EQ(scan_.facingPages, 0);
  // A later section with an even footer of its own turns facing pages on.
  section({5, 5, 8, 7, 5, 7});
  // scan_ is used again, so the rows of the first run are released before the second fills it.
  EdrParser_HeaderScan_finalise(&scan_);
  ASSERT_EQ(EdrParser_HeaderScan_run(doc_, &scan_), 0);
  EXPECT_EQ(scan_.facingPages, 1);
  // A story is written when its id isn't 0 and differs from the one in the row directly before;
  // the first row has nothing to repeat.
  EXPECT_TRUE(EdrParser_HeaderScan_writes(&scan_, 0, K::kOddHeader));
  EXPECT_FALSE(EdrParser_HeaderScan_writes(&scan_, 1, K::kOddHeader)) << "the same header as the row before";
  EXPECT_TRUE(EdrParser_HeaderScan_writes(&scan_, 1, K::kOddFooter));
  EXPECT_FALSE(EdrParser_HeaderScan_writes(&scan_, 2, K::kOddHeader)) << "none";
  // Row 1 had header 5 as well, but the comparison is with row 2, which holds 0.
  EXPECT_TRUE(EdrParser_HeaderScan_writes(&scan_, 3, K::kOddHeader)) << "again after a row without it";
  // The fifth section's row is {0, 5, 8, 7, 0, 0}: its even footer 8 differs from the odd 7 and
  // survives.
  EXPECT_TRUE(EdrParser_HeaderScan_writes(&scan_, 4, K::kEvenFooter));
  EXPECT_FALSE(EdrParser_HeaderScan_writes(&scan_, 5, K::kOddHeader)) << "past the rows";
}

TEST_F(ExportStoriesTest, APageBreakIsFoundThroughAnchorGroups) {
  struct Case {
    const char *what;
    std::vector<uint32_t> chain;  // last-child chain under the paragraph
    int expected;
  };
  const Case cases[] = {
      {"a page break", {msword_model::kPageBreak}, 1},
      {"inside anchor groups", {msword_model::kAnchorGroup, msword_model::kAnchorGroup, msword_model::kPageBreak}, 1},
      {"a run last", {msword_model::kTextGroup}, 0},
      {"inside a run", {msword_model::kTextGroup, msword_model::kPageBreak}, 0},
      {"an empty anchor group", {msword_model::kAnchorGroup}, 0},
      {"no children", {}, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Edr_Object *paragraph = group(root_, msword_model::kParagraph);
    Edr_Object *parent = paragraph;
    // Each group goes inside the one before, so the chain grows downwards with a single child per
    // level.
    for (uint32_t type : c.chain) parent = group(parent, type);
    EXPECT_EQ(EdrParser_Paragraph_containsPageBreak(doc_, paragraph), c.expected);
  }
  EXPECT_EQ(EdrParser_Paragraph_containsPageBreak(doc_, nullptr), 0);
}

TEST_F(ExportStoriesTest, AParagraphListComesFromItsOwnRecordOnly) {
  Edr_Object *listed = group(root_, msword_model::kParagraph);
  // Zeroed memory leaves the fields of the record that the test doesn't set empty.
  auto *priv = static_cast<Export_ParagraphPrivData *>(Pal_Mem_calloc(1, sizeof(Export_ParagraphPrivData)));
  ASSERT_NE(priv, nullptr);
  ASSERT_EQ(Export_Lst_create(&priv->list), 0);
  ASSERT_EQ(Edr_Obj_setPrivData(doc_, listed, priv, Export_copyParagraphPrivData, Export_dumpParagraphPrivData,
                                Export_releaseParagraphPrivData),
            0);
  Export_Lst *list = nullptr;
  EXPECT_EQ(EdrParser_Paragraph_getList(doc_, listed, &list), 0);
  EXPECT_EQ(list, priv->list);
  Edr_Object *plain = group(root_, msword_model::kParagraph);
  EXPECT_EQ(EdrParser_Paragraph_getList(doc_, plain, &list), 0);
  // list still held the first paragraph's pointer, so this shows that the query clears its result
  // when there is no record.
  EXPECT_EQ(list, nullptr);
  // The root's record is another kind of carry-over data.
  EXPECT_EQ(EdrParser_Paragraph_getList(doc_, root_, &list), 0);
  EXPECT_EQ(list, nullptr);
}

}  // namespace
