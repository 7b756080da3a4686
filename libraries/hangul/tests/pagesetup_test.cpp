// Page setup and the HWP page controls: borders and fills on master pages, page-number masters and fields,
// column changes, and the section, column, header, footer, number and hiding controls; and three corpus
// documents with headers, new numbers and hidden numbers.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "edr/edr.h"
#include "edr/groupdata.h"
#include "edr/sections.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "edr/stylesheet.h"
#include "edr/text.h"
#include "fs/file.h"
#include "hangul/builder.h"
#include "hangul/import.h"
#include "hangul/pagecontrols.h"
#include "hangul/pagesetup.h"
#include "hangul/records.h"
#include "hangul/text.h"
#include "hangul_fixture.h"
#include "hwp_bytes.h"
#include "hwp_document.h"

namespace {

using hangul_test::Bytes;
using hangul_test::le16;
using hangul_test::le32;
using hangul_test::record;
using P = Edr_Style_PropertyType;
using V = Edr_Style_PropertyValue;

// The master pages of the document: by (number, kind) the group's child count.
std::map<std::pair<uint32_t, int32_t>, int> masterPages(Edr *doc) {
  // The callback captures nothing, so the map travels through the data pointer. The kind is part
  // of the key because a master page is looked up by number and kind together. Returning 0 lets
  // the iteration go on.
  std::map<std::pair<uint32_t, int32_t>, int> out;
  Edr_iterateMasterPages(
      doc,
      [](Edr *d, Edr_Object *g, uint32_t n, int32_t kind, int *, void *data) -> long {
        (*static_cast<std::map<std::pair<uint32_t, int32_t>, int> *>(data))[{n, kind}] = Edr_Obj_countChildren(d, g);
        return 0;
      },
      &out);
  return out;
}

// Adds a paragraph in the section group, a page definition and a list of handles to release to the
// body fixture. The helpers read the built result back from the style sheet and the group tree.
class PageTest : public hangul_test::HangulBodyTest {
 protected:
  PageTest() : HangulBodyTest(Hangul_Group_Section, 2) {}
  void SetUp() override {
    HangulBodyTest::SetUp();
    // Paper width and height, the left, right, top and bottom margins, then header and footer.
    // With 7200 units to the inch, 59528 by 84188 is A4 and 8504 is 30 mm.
    page_ = {59528, 84188, 8504, 8504, 5668, 4252, 4252, 4252, 0, 0, 0, 0};
    info_.pageDef = page_;
    // info_ gets a handle of its own beside group_, which TearDown releases separately.
    // ColumnDefinitions swaps it for another section.
    ASSERT_EQ(Edr_Obj_claimHandle(doc_, group_, &info_.section), 0);
    ASSERT_EQ(Hangul_Edr_createGroup(doc_, group_, &paragraph_, Hangul_Group_Paragraph, 0), 0);
  }
  void TearDown() override {
    // The handles need the document, so they are released before the base fixture is taken down.
    releaseHeld();
    if (paragraph_ != nullptr) Edr_Obj_releaseHandle(doc_, paragraph_);
    if (info_.section != nullptr) Edr_Obj_releaseHandle(doc_, info_.section);
    HangulBodyTest::TearDown();
  }

  // The property of the group's rules, kept until the test ends; null when none has it.
  const Edr_Style_Property *property(Edr_Object *group, int32_t id) {
    // Searches by style name in the group's order, then by rule order, and returns the first hit.
    // If two rules set the same property the later one stays hidden, so a test for a second
    // setting has to walk the rules itself. The pointer leads into the sheet's own rule and must
    // not be freed.
    for (uint32_t name : styleNames(group))
      for (const Edr_StyleRule *r = builder_->sheet->firstRule; r != nullptr; r = r->next) {
        if (Edr_StyleRule_getSimpleSelector(r) != name) continue;
        if (const Edr_Style_Property *p = Edr_StyleRule_getProperty(r, id)) return p;
      }
    return nullptr;
  }
  // An empty result means that no rule sets the property, which keeps it apart from a stored 0.
  // value() and length() return 0 in both cases.
  std::optional<int32_t> number(Edr_Object *group, int32_t id) {
    const Edr_Style_Property *p = property(group, id);
    if (p == nullptr) return std::nullopt;
    return Edr_Style_getPropertyNumber(p);
  }
  uint16_t value(Edr_Object *group, int32_t id) {
    const Edr_Style_Property *p = property(group, id);
    return p == nullptr ? 0 : Edr_Style_getPropertyValue(p);
  }
  int32_t length(Edr_Object *group, int32_t id) {
    const Edr_Style_Property *p = property(group, id);
    return p == nullptr ? 0 : Edr_Style_getPropertyLength(p);
  }
  // The handle is kept in held_, so callers don't release it. A failed lookup stores null, which
  // releaseHeld() skips.
  Edr_Object *master(uint32_t number, int32_t kind) {
    Edr_Object *g = nullptr;
    EXPECT_EQ(Edr_getMasterPageGroup(doc_, number, kind, &g), 0);
    held_.push_back(g);
    return g;
  }
  Edr_Object *firstChild(Edr_Object *g) {
    Edr_Object *c = nullptr;
    EXPECT_EQ(Edr_Obj_getFirstChild(doc_, g, &c), 0);
    if (c != nullptr) held_.push_back(c);
    return c;
  }
  // The texts under a group, in order.
  std::vector<std::u16string> texts(Edr_Object *g) {
    // Goes down into nested groups where they stand, so the texts come out in reading order at
    // whatever depth they lie.
    std::vector<std::u16string> out;
    eachChild(g, [&](Edr_Object *c) {
      if (Edr_Obj_isText(doc_, c)) {
        char16_t *t = nullptr;
        if (Edr_Obj_getText(doc_, c, &t) == 0 && t != nullptr) out.emplace_back(t);
        // The text is a buffer owned by the caller. It is freed on each path, and the string in
        // the list is a copy.
        Pal_Mem_free(t);
      } else if (Edr_Obj_isGroup(doc_, c)) {
        for (auto &s : texts(c)) out.push_back(s);
      }
    });
    return out;
  }
  // Decoration master ids are derived from this count, so a test has to read it when the root has
  // the same children as during the call under test.
  uint32_t rootChildren() {
    Edr_Object *root = nullptr;
    EXPECT_EQ(Edr_getRoot(doc_, &root), 0);
    uint32_t n = static_cast<uint32_t>(Edr_Obj_countChildren(doc_, root));
    Edr_Obj_releaseHandle(doc_, root);
    return n;
  }
  // Makes the group the paragraph that headers attach to. It releases the former handle and raises
  // the count, because header master ids are made from that count.
  void anchorAt(Edr_Object *g) {
    if (info_.lastHeaderGroup != nullptr) Edr_Obj_releaseHandle(doc_, info_.lastHeaderGroup);
    ASSERT_EQ(Edr_Obj_claimHandle(doc_, g, &info_.lastHeaderGroup), 0);
    info_.headerGroupCount++;
  }
  void releaseHeld() {
    for (Edr_Object *g : held_)
      if (g != nullptr) Edr_Obj_releaseHandle(doc_, g);
    // Clearing the list lets a test release early, as the loop over page number cases does,
    // without a second release in TearDown.
    held_.clear();
  }

  Hangul_PageDef page_{};
  Edr_Object *paragraph_ = nullptr;
  std::vector<Edr_Object *> held_;
};

// ---- The builder ------------------------------------------------------------------------------------------

Hangul_BorderFill solidFill() {
  // The rest stays zero, so this fill has no border lines and should give a single box.
  Hangul_BorderFill f{};
  f.fillKinds = Hangul_Fill_Solid;
  f.fillColour = 0x00FF0000;
  return f;
}

TEST_F(PageTest, PageBordersAndFillsGoOnMasterPagesNamedByTheWatermarkRules) {
  Hangul_BorderFill lined{};
  lined.left.kind = lined.right.kind = lined.top.kind = lined.bottom.kind = 1;
  // Border fill ids count from 1: id 2 is the solid fill at index 1, id 0 means none, and id 4 is
  // past the three entries.
  const Hangul_BorderFill fills[] = {Hangul_BorderFill{}, solidFill(), lined};
  struct Case {
    const char *what;
    uint16_t id;
    uint32_t pageType;
    int boxes;  // -1: no master page at all
    bool first, odd, even;
  } cases[] = {
      {"border fill 0 adds nothing", 0, Hangul_PageType_Both, -1, false, false, false},
      {"an id past the table adds nothing", 4, Hangul_PageType_Both, -1, false, false, false},
      {"no fill and no lines: an empty master, no rule", 1, Hangul_PageType_Both, 0, false, false, false},
      {"odd pages name first and odd", 2, Hangul_PageType_Odd, 1, true, true, false},
      {"even pages name even", 2, Hangul_PageType_Even, 1, false, false, true},
      {"lines alone: one box named for all three", 3, Hangul_PageType_Both, 1, true, true, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // A new section for each case starts without watermark rules, and it raises the root's child
    // count, which gives the case its own master id.
    Edr_Object *section = nullptr;
    ASSERT_EQ(Hangul_Edr_createGroup(doc_, root_, &section, Hangul_Group_Section, 0), 0);
    // Computed after the section is made and before the call, so that both see the same number of
    // root children.
    const uint32_t id = Hangul_Edr_decorationMasterId(rootChildren(), c.pageType);
    Hangul_PageBorderFill b{};
    b.borderFillId = c.id;
    auto before = masterPages(doc_);
    EXPECT_EQ(Hangul_Edr_addPageFillAndBorder(doc_, section, builder_->sheet, &page_, fills, 3, &b, c.pageType), 0);
    auto after = masterPages(doc_);
    if (c.boxes < 0) {
      EXPECT_EQ(after, before);
    } else {
      // The count is checked first, because the index operator on the next line would insert a
      // missing key with 0 and make an absent master look like an empty one.
      ASSERT_TRUE((after.count({id, Hangul_Master_Background})));
      EXPECT_EQ((after[{id, Hangul_Master_Background}]), c.boxes);
    }
    // The watermark rules must hold this very master id for the page kinds named, and be missing
    // for the others.
    EXPECT_EQ(number(section, P::Edr_Style_PropertyType_WenaxWatermarkFirst),
              c.first ? std::optional<int32_t>(id) : std::nullopt);
    EXPECT_EQ(number(section, P::Edr_Style_PropertyType_WenaxWatermarkOdd),
              c.odd ? std::optional<int32_t>(id) : std::nullopt);
    EXPECT_EQ(number(section, P::Edr_Style_PropertyType_WenaxWatermarkEven),
              c.even ? std::optional<int32_t>(id) : std::nullopt);
    Edr_Obj_releaseHandle(doc_, section);
  }
  // A fill with lines is placed twice: the background box and the border box.
  Edr_Object *another = nullptr;
  // This section is not the one decorated below. Its use is to raise the root's child count, so
  // the new master doesn't share the count of the last case.
  ASSERT_EQ(Hangul_Edr_createGroup(doc_, root_, &another, Hangul_Group_Section, 0), 0);
  held_.push_back(another);
  Hangul_BorderFill both = lined;
  both.fillKinds = Hangul_Fill_Solid;
  Hangul_PageBorderFill b{};
  b.borderFillId = 1;
  b.attributes = 1u << 3;  // the fill inside the margins
  const uint32_t id = Hangul_Edr_decorationMasterId(rootChildren(), 0);
  ASSERT_EQ(Hangul_Edr_addPageFillAndBorder(doc_, group_, builder_->sheet, &page_, &both, 1, &b, 0), 0);
  Edr_Object *m = master(id, Hangul_Master_Background);
  // A solid fill without lines gave one box above, and so did lines without a fill; with both
  // there are two.
  ASSERT_EQ(Edr_Obj_countChildren(doc_, m), 2);
  // Three nested groups; the middle one carries the offsets, the inner one the box.
  Edr_Object *outer = firstChild(m);
  Edr_Object *inner = nullptr;
  // The outer group may hold other children than groups, so the first child that is a group is
  // taken.
  eachChild(outer, [&](Edr_Object *c) {
    if (Edr_Obj_isGroup(doc_, c) && inner == nullptr) {
      Edr_Obj_claimHandle(doc_, c, &inner);
      held_.push_back(inner);
    }
  });
  ASSERT_NE(inner, nullptr);
  // The fill inside the margins starts below the header: 5668 of top margin plus 4252 of header
  // make 9920 units.
  EXPECT_EQ(length(inner, P::Edr_Style_PropertyType_MarginTop), Hangul_Edr_unitsToLength(5668 + 4252));
  EXPECT_EQ(length(inner, P::Edr_Style_PropertyType_MarginLeft), Hangul_Edr_unitsToLength(8504));
  Edr_Object *box = firstChild(inner);
  // The box takes the paper width less both side margins: 59528 - 2 * 8504 = 42520 units.
  EXPECT_EQ(length(box, P::Edr_Style_PropertyType_Width), Hangul_Edr_unitsToLength(59528 - 2 * 8504));
  EXPECT_EQ(value(box, P::Edr_Style_PropertyType_Display), V::Edr_Style_PropertyValue_Block);
}

TEST_F(PageTest, PageNumberMastersTakeTheirVariantsAlignmentsAndWorkingMargins) {
  struct Cell {
    // One of six masters, 0 to 5, that a page number can have. The alignments beside it are those
    // of the cell that holds the number; 0 means that no rule sets one.
    uint32_t variant;
    uint16_t vertical, horizontal;
  };
  struct Case {
    const char *what;
    // The position code, which the page number attributes carry from bit 8 up: 7 becomes 0x700.
    uint32_t position;
    uint32_t header;
    std::vector<Cell> cells;
    int32_t top, bottom;  // the first variant's master margins
  } cases[] = {
      {"outside top: variants 2, 5, 1, 4",
       7,
       4252,
       {{1, V::Edr_Style_PropertyValue_Top, V::Edr_Style_PropertyValue_Left},
        {2, V::Edr_Style_PropertyValue_Top, V::Edr_Style_PropertyValue_Right},
        {4, V::Edr_Style_PropertyValue_Top, 0},
        {5, V::Edr_Style_PropertyValue_Top, 0}},
       5668,
       4252},
      {"no header: top centre moves to the bottom centre",
       2,
       0,
       {{0, V::Edr_Style_PropertyValue_Bottom, V::Edr_Style_PropertyValue_Center},
        {3, V::Edr_Style_PropertyValue_Bottom, V::Edr_Style_PropertyValue_Center}},
       0,
       5668},
  };
  uint32_t index = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Master ids are made from this index and the variant, so a new index for each case keeps the
    // masters of the two apart.
    index++;
    Hangul_PageDef page = page_;
    // The header height alone decides the second case. With 0 the number leaves the top, and the
    // margins expected for its master change from 5668 and 4252 to 0 and 5668.
    page.header = c.header;
    Hangul_PageNumPos pos{c.position << 8, 0, 0, 0, u'-', 0};
    ASSERT_EQ(Hangul_Edr_createMasterPageForPageNumber(doc_, builder_->sheet, 100, &page, group_, index, &pos), 0);
    auto pages = masterPages(doc_);
    // Goes through all six variants, so a master made without need fails as much as a missing one.
    for (uint32_t v = 0; v < 6; v++) {
      bool wanted = false;
      for (const Cell &cell : c.cells) wanted = wanted || cell.variant == v;
      EXPECT_EQ(pages.count({Hangul_Edr_pageNumberMasterId(index, v), Hangul_Master_PageNumber}) != 0, wanted) << v;
    }
    for (const Cell &cell : c.cells) {
      SCOPED_TRACE(cell.variant);
      Edr_Object *m = master(Hangul_Edr_pageNumberMasterId(index, cell.variant), Hangul_Master_PageNumber);
      if (cell.variant == c.cells.front().variant) {
        EXPECT_EQ(length(m, P::Edr_Style_PropertyType_MarginTop), Hangul_Edr_unitsToLength(c.top));
        EXPECT_EQ(length(m, P::Edr_Style_PropertyType_MarginBottom), Hangul_Edr_unitsToLength(c.bottom));
      }
      Edr_Object *table = firstChild(m);
      ASSERT_NE(table, nullptr);
      // The number sits in a table on the master: the first child is the row, and the row's first
      // child is the cell with the alignments.
      Edr_Object *cellGroup = firstChild(firstChild(table));
      ASSERT_NE(cellGroup, nullptr);
      EXPECT_EQ(value(cellGroup, P::Edr_Style_PropertyType_VerticalAlign), cell.vertical);
      EXPECT_EQ(value(cellGroup, P::Edr_Style_PropertyType_TextAlign), cell.horizontal);
      // Prefix and suffix 0 with the dash "-": three texts.
      EXPECT_EQ(texts(cellGroup), (std::vector<std::u16string>{u"-", u"0", u"-"}));
    }
    releaseHeld();
  }
  // The last variant made names its master on the section group; a master with content is not remade.
  EXPECT_TRUE(number(group_, P::Edr_Style_PropertyType_WenaxPageNumberId).has_value());
  auto before = masterPages(doc_);
  // Index 2 was used by the second case, so its masters already have content. The brackets asked
  // for here must not add to them: the number of children stays the same.
  Hangul_PageNumPos pos{2u << 8, 0, u'(', u')', 0, 0};
  ASSERT_EQ(Hangul_Edr_createMasterPageForPageNumber(doc_, builder_->sheet, 100, &page_, group_, 2, &pos), 0);
  EXPECT_EQ(masterPages(doc_), before);
  // Position 0 shows the number nowhere: no master is made.
  Hangul_PageNumPos none{0, 0, 0, 0, u'-', 0};
  ASSERT_EQ(Hangul_Edr_createMasterPageForPageNumber(doc_, builder_->sheet, 100, &page_, group_, 9, &none), 0);
  EXPECT_EQ(masterPages(doc_), before);
}

TEST_F(PageTest, PageNumberFieldsAndFormats) {
  struct Case {
    // Format 20 stands for a number outside the known list; it falls back to decimal, the same as
    // format 0.
    uint32_t format;
    uint16_t keyword;
  } cases[] = {{0, V::Edr_Style_PropertyValue_Decimal},         {1, V::Edr_Style_PropertyValue_CircleNumber},
               {8, V::Edr_Style_PropertyValue_KoreanGanada},    {11, V::Edr_Style_PropertyValue_KoreanChosung},
               {13, V::Edr_Style_PropertyValue_CjkIdeographic}, {20, V::Edr_Style_PropertyValue_Decimal}};
  for (const Case &c : cases) EXPECT_EQ(Hangul_Edr_pageNumberFormat(c.format), c.keyword) << c.format;
  // With prefix 0 and suffix "." just two texts follow, the number's own text and the suffix. The
  // field takes the style name 101 passed in, while the number format lies on the group inside it.
  ASSERT_EQ(Hangul_Edr_addPageNumber(doc_, builder_->sheet, 101, paragraph_, 13, 0, u'.'), 0);
  Edr_Object *field = firstChild(paragraph_);
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(styleNames(field), std::vector<uint32_t>{101});
  EXPECT_EQ(texts(field), (std::vector<std::u16string>{u"0", u"."}));
  Edr_Object *inner = firstChild(field);
  EXPECT_EQ(value(inner, P::Edr_Style_PropertyType_WenaxInsertPageNumber), V::Edr_Style_PropertyValue_CjkIdeographic);
}

TEST_F(PageTest, SectionSwitches) {
  // The start number is cut to its low 16 bits, so 0x10005 gives 5.
  EXPECT_EQ(Hangul_Edr_setPageNumberStart(doc_, builder_->sheet, paragraph_, 0x10005), 0);
  EXPECT_EQ(number(paragraph_, P::Edr_Style_PropertyType_WenaxPageNumberStart), 5);
  // Just the low byte counts here: 0x100 leaves 0, which writes no rule, and 0x103 leaves 3.
  EXPECT_EQ(Hangul_Edr_setShowFromPageNumber(doc_, group_, builder_->sheet, 0x100), 0);
  EXPECT_FALSE(number(group_, P::Edr_Style_PropertyType_WenaxShowFromPageNumber).has_value());
  EXPECT_EQ(Hangul_Edr_setShowFromPageNumber(doc_, group_, builder_->sheet, 0x103), 0);
  EXPECT_EQ(number(group_, P::Edr_Style_PropertyType_WenaxShowFromPageNumber), 3);
  // A missing group, rule or column set is refused with an error rather than ignored.
  EXPECT_EQ(Hangul_Edr_setShowFromPageNumber(doc_, nullptr, builder_->sheet, 3), Hangul_Err_BadArgument);
  EXPECT_EQ(Hangul_Edr_setMultiColumn(doc_, group_, nullptr, nullptr), Hangul_Err_BadArgument);
  EXPECT_EQ(Hangul_Edr_handleNewMulCol(doc_, group_, nullptr, builder_->sheet, 2, nullptr), Hangul_Err_BadArgument);
}

// The caller owns the result and destroys it. The second column has a space of 0, since no column
// follows it.
Edr_Style_Columns *twoColumns(int32_t width) {
  Edr_Style_Columns *c = nullptr;
  Edr_Style_Columns_create(&c, 2, 1, width);
  for (int32_t i = 0; i < 2; i++) {
    Edr_Style_ColumnPair pair{width, i == 0 ? 100 : 0};
    Edr_Style_Columns_fill(c, i, &pair);
  }
  return c;
}

TEST_F(PageTest, AColumnChangeSplitsTheSectionUnlessTheColumnsAreTheSame) {
  Edr_Style_Columns *columns = twoColumns(3000);
  // The section has no columns yet, so it takes these itself and is not split.
  ASSERT_EQ(Hangul_Edr_handleNewMulCol(doc_, group_, paragraph_, builder_->sheet, 2, columns), 0);
  EXPECT_EQ(value(group_, P::Edr_Style_PropertyType_Display), V::Edr_Style_PropertyValue_WenaxMultiColumn);
  // A second paragraph with the same columns again changes nothing.
  Edr_Object *second = nullptr;
  ASSERT_EQ(Hangul_Edr_createGroup(doc_, group_, &second, Hangul_Group_Paragraph, 0), 0);
  // Taken after the first change, so the two counts below measure the second and third calls
  // alone.
  const uint32_t sections = rootChildren();
  ASSERT_EQ(Hangul_Edr_handleNewMulCol(doc_, group_, second, builder_->sheet, 2, columns), 0);
  EXPECT_EQ(rootChildren(), sections);
  EXPECT_EQ(Edr_Obj_countChildren(doc_, group_), 2);
  // Other columns start a section after this one that takes the paragraph, the columns and the rest.
  Edr_Style_Columns *wider = twoColumns(4000);
  ASSERT_EQ(Hangul_Edr_handleNewMulCol(doc_, group_, second, builder_->sheet, 2, wider), 0);
  EXPECT_EQ(rootChildren(), sections + 1);
  // The split moves the second paragraph out: the old section keeps one child and the new one
  // starts with the other.
  EXPECT_EQ(Edr_Obj_countChildren(doc_, group_), 1);
  Edr_Object *next = nullptr;
  ASSERT_EQ(Edr_Obj_getNextSibling(doc_, group_, &next), 0);
  ASSERT_NE(next, nullptr);
  held_.push_back(next);
  EXPECT_EQ(Edr_Obj_countChildren(doc_, next), 1);
  const Edr_Style_Property *p = property(next, P::Edr_Style_PropertyType_WenaxColumns);
  ASSERT_NE(p, nullptr);
  // Compared by content, not by address, since the test still owns its column object.
  EXPECT_TRUE(Edr_Style_Columns_equal(Edr_Style_getPropertyColumns(p), wider));
  Edr_Obj_releaseHandle(doc_, second);
  // The calls did not take over the column sets. The first was passed in twice, and both are
  // destroyed here.
  Edr_Style_Columns_destroy(&columns);
  Edr_Style_Columns_destroy(&wider);
}

// ---- The controls -----------------------------------------------------------------------------------------

Bytes control(uint32_t id, uint16_t level, const Bytes &fields) {
  return record(Hangul_Tag_CtrlHeader, level, le32(id) + fields);
}

// Each value takes 32 bits, and the tenth holds the attributes, where bit 0 turns the page to
// landscape.
Bytes pageDefRecord(uint16_t level, const std::vector<uint32_t> &v) {
  Bytes b;
  for (uint32_t x : v) b += le32(x);
  return record(Hangul_Tag_PageDef, level, b);
}

Bytes borderRecord(uint16_t level, uint16_t id) {
  // Just the border fill id varies. The record has 16 bytes: 4 of attributes, four 16-bit offsets,
  // the id and two bytes after it.
  return record(Hangul_Tag_PageBorderFill, level, le32(0) + le16(0) + le16(0) + le16(0) + le16(0) + le16(id) + le16(0));
}

const uint32_t kSecd = Hangul_ctrlId('s', 'e', 'c', 'd');
const uint32_t kCold = Hangul_ctrlId('c', 'o', 'l', 'd');
const uint32_t kHead = Hangul_ctrlId('h', 'e', 'a', 'd');

// Feeds handmade records to the control parsers, which take a start and an end pointer together
// with info_.
class ControlTest : public PageTest {
 protected:
  long page(const Bytes &b) {
    // The parser gets pointers into this buffer, so the bytes are kept in a member that outlives
    // the call instead of in a temporary.
    bytes_ = b;
    auto *p = reinterpret_cast<const uint8_t *>(bytes_.data());
    return Hangul_Page_parse(p, p + bytes_.size(), &info_);
  }
  template <typename Fn>
  long run(const Bytes &b, Fn fn) {
    // The same rule holds for parsers with other parameters: the lambda receives the range and
    // adds its own arguments.
    bytes_ = b;
    auto *p = reinterpret_cast<const uint8_t *>(bytes_.data());
    return fn(p, p + bytes_.size());
  }
  Bytes bytes_;
};

TEST_F(ControlTest, SectionDefinitionsSetThePageAndItsBorders) {
  const std::vector<uint32_t> a4 = {59528, 84188, 8504, 8504, 5668, 4252, 4252, 4252, 0, 0};
  // The control has 16 bytes of fields, and the last two tell from which page the number is shown;
  // 0 sets nothing.
  const Bytes secd = control(kSecd, 1, Bytes(14, '\0') + le16(0));
  // In a cell nothing changes.
  ASSERT_EQ(page(control(kSecd, 2, Bytes(16, '\0')) + pageDefRecord(3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 1})), 0);
  // The control stood at level 2 instead of 1, as it does inside a cell, so its odd page size of 1
  // by 2 must not reach the section.
  EXPECT_EQ(info_.pageDef.paperWidth, page_.paperWidth);
  EXPECT_TRUE(styleNames(group_).empty());
  // Without a page definition the control is malformed.
  EXPECT_EQ(page(secd), Hangul_Err_Malformed);
  // Landscape swaps the size; the margins take the header and footer.
  std::vector<uint32_t> turned = a4;
  // The tenth value is the attributes; bit 0 is landscape. The width expected below is therefore
  // the 84188 given as height.
  turned[9] = 1;
  ASSERT_EQ(page(secd + pageDefRecord(2, turned)), 0);
  EXPECT_EQ(length(group_, P::Edr_Style_PropertyType_Width), Hangul_Edr_unitsToLength(84188));
  EXPECT_EQ(length(group_, P::Edr_Style_PropertyType_Height), Hangul_Edr_unitsToLength(59528));
  EXPECT_EQ(length(group_, P::Edr_Style_PropertyType_MarginTop), Hangul_Edr_unitsToLength(5668 + 4252));
  EXPECT_EQ(length(group_, P::Edr_Style_PropertyType_MarginLeft), Hangul_Edr_unitsToLength(8504));
  EXPECT_EQ(value(group_, P::Edr_Style_PropertyType_WhiteSpace), V::Edr_Style_PropertyValue_Wrap);
  const Edr_Style_Property *lh = property(group_, P::Edr_Style_PropertyType_WenaxLineHeight);
  ASSERT_NE(lh, nullptr);
  // Border records 0, 2, 3: the even and odd pages get their borders.
  Hangul_BorderFill fills[3] = {solidFill(), solidFill(), solidFill()};
  // info_ only points at this local array, so the parse has to happen while it is in scope.
  info_.tables.borderFills = fills;
  info_.tables.borderFillCount = 3;
  const Bytes shown = control(kSecd, 1, Bytes(14, '\0') + le16(0x102));
  ASSERT_EQ(page(shown + pageDefRecord(2, a4) + borderRecord(2, 0) + borderRecord(2, 2) + borderRecord(2, 3)), 0);
  // The record with fill id 0 adds nothing. The second and third records stand for the even and
  // the odd pages, so their order in the control matters, not the ids 2 and 3 in them.
  const uint32_t n = rootChildren();
  EXPECT_EQ(number(group_, P::Edr_Style_PropertyType_WenaxWatermarkEven), Hangul_Edr_decorationMasterId(n, 1));
  EXPECT_EQ(number(group_, P::Edr_Style_PropertyType_WenaxWatermarkOdd), Hangul_Edr_decorationMasterId(n, 2));
  // The low byte of 0x102 is 2, the same cut as in SectionSwitches.
  EXPECT_EQ(number(group_, P::Edr_Style_PropertyType_WenaxShowFromPageNumber), 2);
}

TEST_F(ControlTest, ColumnDefinitions) {
  // A page 900 wide with margins of 100.
  info_.pageDef = {900, 2000, 100, 100, 0, 0, 0, 0, 0, 0, 0, 0};
  // The number of columns sits from bit 2 up, below it the flags; the gap follows as a 16-bit
  // value. Two columns therefore give 8 together with the flag for equal widths.
  auto equal = [](uint32_t n, uint32_t gap) { return le16(n << 2 | Hangul_Cold_EqualWidths) + le16(gap); };
  // Without the flag the record lists shares in the order width, gap, width and so on, which are
  // scaled to the space between the margins.
  auto relative = [](uint32_t n, std::vector<uint32_t> v) {
    Bytes b = le16(n << 2) + le16(0);
    for (uint32_t x : v) b += le16(x);
    return b;
  };
  // Two equal columns: 900 less margins of 200 leaves 700, less a gap of 100, halved, gives 300.
  // Shares 1, 1, 2 over 400 make 100 each, so 100, 100 and 200. Three columns with gaps of 600
  // have 700 - 1200 left, which is held at 0.
  struct Case {
    const char *what;
    Bytes fields;
    uint32_t left, right;                              // 0: the page width
    std::vector<std::pair<int32_t, int32_t>> columns;  // units; none: one column
  } cases[] = {
      {"two equal", equal(2, 100), 100, 100, {{300, 100}, {300, 0}}},
      {"relative 1, 1, 2 over 400", relative(2, {1, 1, 2}), 250, 250, {{100, 100}, {200, 0}}},
      {"a record too short for its pairs", relative(3, {1, 1, 2}), 100, 100, {}},
      {"relative values that sum to 0", relative(2, {0, 0, 0}), 100, 100, {}},
      {"equal columns narrower than 0", equal(3, 600), 100, 100, {{0, 600}, {0, 600}, {0, 0}}},
      {"one column", equal(1, 100), 100, 100, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    info_.pageDef.marginLeft = c.left;
    info_.pageDef.marginRight = c.right;
    Edr_Object *section = nullptr, *paragraph = nullptr;
    ASSERT_EQ(Hangul_Edr_createGroup(doc_, root_, &section, Hangul_Group_Section, 0), 0);
    ASSERT_EQ(Hangul_Edr_createGroup(doc_, section, &paragraph, Hangul_Group_Paragraph, 0), 0);
    // The fixture's handle is replaced by this section's, and info_ owns it from here on. So the
    // loop releases just the paragraph, and the last section is left to TearDown.
    Edr_Obj_releaseHandle(doc_, info_.section);
    info_.section = section;
    ASSERT_EQ(run(control(kCold, 1, c.fields),
                  [&](const uint8_t *p, const uint8_t *e) { return Hangul_MulCol_parse(paragraph, p, e, &info_); }),
              0);
    const Edr_Style_Property *p = property(section, P::Edr_Style_PropertyType_WenaxColumns);
    // A single column is the normal layout, so malformed or useless definitions end without an
    // error and without a column rule.
    if (c.columns.empty()) {
      EXPECT_EQ(p, nullptr);
    } else {
      ASSERT_NE(p, nullptr);
      const Edr_Style_Columns *cols = Edr_Style_getPropertyColumns(p);
      int32_t count = 0;
      Edr_Style_Columns_getParams(cols, &count, nullptr, nullptr);
      ASSERT_EQ(count, static_cast<int32_t>(c.columns.size()));
      for (int32_t i = 0; i < count; i++) {
        Edr_Style_ColumnPair pair{};
        ASSERT_EQ(Edr_Style_Columns_getColumn(cols, i, &pair), 0);
        EXPECT_EQ(pair.width, Hangul_Edr_unitsToLength(c.columns[i].first)) << i;
        // The space belongs to the column before it, so the last column is expected to have 0.
        EXPECT_EQ(pair.space, Hangul_Edr_unitsToLength(c.columns[i].second)) << i;
      }
    }
    Edr_Obj_releaseHandle(doc_, paragraph);
  }
}

TEST_F(ControlTest, HeadersShareTheMasterOfTheirParagraph) {
  // A header belongs to the last anchored paragraph. Both headers below therefore arrive with the
  // same count and aim at one master id.
  anchorAt(paragraph_);
  auto header = [&](const std::u16string &text) {
    // The list header says that one paragraph follows. Its attribute bit 5 is what comes out as
    // the middle alignment checked further down.
    return control(kHead, 1, le32(0)) + record(Hangul_Tag_ListHeader, 2, le16(1) + le16(0) + le32(1u << 5)) +
           hangul_test::paragraphRecords(hangul_test::para(text), 2);
  };
  auto parse = [&](const Bytes &b) {
    return run(b, [&](const uint8_t *p, const uint8_t *e) { return Hangul_Header_parse(p, e, &info_); });
  };
  ASSERT_EQ(parse(header(u"first\r")), 0);
  ASSERT_EQ(parse(header(u"second\r")), 0);
  // The count takes the bits from 8 up, so a count of 1 gives the id 256.
  const uint32_t id = info_.headerGroupCount << 8;
  auto pages = masterPages(doc_);
  ASSERT_EQ(pages.size(), 1u);
  // One child after two headers: the second found the master filled and added nothing, which the
  // texts below confirm.
  EXPECT_EQ((pages[{id, Hangul_Master_Header}]), 1);
  int32_t types = 0;
  EXPECT_EQ(Edr_getMasterPageType(doc_, id, &types), 0);
  // The three low bits are all set, so the header applies to all pages.
  EXPECT_EQ(types, 7);
  EXPECT_EQ(number(paragraph_, P::Edr_Style_PropertyType_WenaxHeaderId), static_cast<int32_t>(id));
  Edr_Object *m = master(id, Hangul_Master_Header);
  EXPECT_EQ(value(m, P::Edr_Style_PropertyType_VerticalAlign), V::Edr_Style_PropertyValue_Middle);
  EXPECT_EQ(value(m, P::Edr_Style_PropertyType_WenaxVerticalText), V::Edr_Style_PropertyValue_Off);
  EXPECT_EQ(length(m, P::Edr_Style_PropertyType_MarginTop), Hangul_Edr_unitsToLength(page_.marginTop));
  // The paragraph end "\r" of the record turns into "\n" in the text.
  EXPECT_EQ(texts(m), std::vector<std::u16string>{u"first\n"});
  // Without its list header the header is malformed.
  EXPECT_EQ(parse(control(kHead, 1, le32(0))), Hangul_Err_Malformed);
}

TEST_F(ControlTest, NumbersAndHiding) {
  const uint32_t kAtno = Hangul_ctrlId('a', 't', 'n', 'o'), kNwno = Hangul_ctrlId('n', 'w', 'n', 'o'),
                 kPghd = Hangul_ctrlId('p', 'g', 'h', 'd');
  // Zeroed, so the first control runs with character shape 0 and the tests below change just that
  // field.
  Hangul_Span span{};
  // An automatic number of kind 1 adds nothing; kind 0 adds the field in the span's character style.
  ASSERT_EQ(
      run(control(kAtno, 1, le32(1) + le32(0) + le16(0) + le16(0)),
          [&](const uint8_t *p, const uint8_t *e) { return Hangul_AutoNum_parse(paragraph_, &span, p, e, &info_); }),
      0);
  // The first 32-bit field is the kind, and kinds other than 0 are not page numbers; here 1 leaves
  // the paragraph empty and still returns 0.
  EXPECT_EQ(Edr_Obj_countChildren(doc_, paragraph_), 0);
  span.charShape = 1;
  ASSERT_EQ(
      run(control(kAtno, 1, le32(0) + le32(0) + le16(0) + le16(0)),
          [&](const uint8_t *p, const uint8_t *e) { return Hangul_AutoNum_parse(paragraph_, &span, p, e, &info_); }),
      0);
  Edr_Object *field = firstChild(paragraph_);
  ASSERT_NE(field, nullptr);
  // Character shape 1 gives the style name 101, that is 100 plus the shape.
  EXPECT_EQ(styleNames(field), std::vector<uint32_t>{101});
  // Shape 1 was accepted and shape 2 is refused, so the index is checked before a style name is
  // made from it.
  span.charShape = 2;
  EXPECT_EQ(
      run(control(kAtno, 1, le32(0) + le32(0) + le16(0) + le16(0)),
          [&](const uint8_t *p, const uint8_t *e) { return Hangul_AutoNum_parse(paragraph_, &span, p, e, &info_); }),
      Hangul_Err_Malformed);
  // A new number and page hiding with bit 5 clear.
  ASSERT_EQ(run(control(kNwno, 1, le32(0) + le16(7)),
                [&](const uint8_t *p, const uint8_t *e) { return Hangul_NewNumber_parse(paragraph_, p, e, &info_); }),
            0);
  EXPECT_EQ(number(paragraph_, P::Edr_Style_PropertyType_WenaxPageNumberStart), 7);
  // A new number also writes hiding as off, so a paragraph that restarts the count shows its
  // number.
  EXPECT_EQ(value(paragraph_, P::Edr_Style_PropertyType_WenaxHidePageNumber), V::Edr_Style_PropertyValue_Off);
  // paragraph_ already carries that setting, so hiding is tried on a paragraph without rules.
  Edr_Object *other = nullptr;
  ASSERT_EQ(Hangul_Edr_createGroup(doc_, group_, &other, Hangul_Group_Paragraph, 0), 0);
  held_.push_back(other);
  ASSERT_EQ(run(control(kPghd, 1, le32(0)),
                [&](const uint8_t *p, const uint8_t *e) { return Hangul_PageHiding_parse(other, p, e, &info_); }),
            0);
  EXPECT_EQ(value(other, P::Edr_Style_PropertyType_WenaxHidePageNumber), V::Edr_Style_PropertyValue_Off);
  ASSERT_EQ(run(control(kPghd, 1, le32(1u << 5)),
                [&](const uint8_t *p, const uint8_t *e) { return Hangul_PageHiding_parse(other, p, e, &info_); }),
            0);
  // The earlier rule with the value off is still on this paragraph and property() would return it
  // first, so each rule is searched for the value on.
  bool on = false;
  for (uint32_t name : styleNames(other))
    for (const Edr_StyleRule *r = builder_->sheet->firstRule; r != nullptr; r = r->next)
      if (Edr_StyleRule_getSimpleSelector(r) == name &&
          Edr_StyleRule_getPropertyValue(r, P::Edr_Style_PropertyType_WenaxHidePageNumber) ==
              V::Edr_Style_PropertyValue_On)
        on = true;
  EXPECT_TRUE(on);
  // Another control's id, or a null document information, is refused or passed over.
  EXPECT_EQ(run(control(kPghd, 1, le32(0)),
                [&](const uint8_t *p, const uint8_t *e) { return Hangul_NewNumber_parse(paragraph_, p, e, &info_); }),
            0);
  EXPECT_EQ(run(control(kPghd, 1, le32(0)),
                [&](const uint8_t *p, const uint8_t *e) { return Hangul_PageHiding_parse(paragraph_, p, e, nullptr); }),
            Hangul_Err_BadArgument);
}

// ---- Corpus documents -------------------------------------------------------------------------------------

class PageCorpusTest : public hangul_test::HangulTest {
 protected:
  // Returns -1 when the document is missing or does not open, which fails the caller's check for
  // 0.
  long translate(const std::string &name) {
    std::string p = qz_test::corpusPath("hangul/hwplib--sample_hwp_basic_" + name + ".hwp");
    if (!std::filesystem::exists(p)) return -1;
    File *file = openFile(p, File_Flag_Read);
    if (file == nullptr) return -1;
    return Hangul_translateFile(ctx_, nullptr, nullptr, file, doc_, root_);
  }
  // The numbers or keywords that groups of the document carry for the property, walking the whole tree.
  std::vector<int32_t> carried(Edr_Object *group, int32_t id, bool keyword) {
    // Collects the group's own values first, then those of its children in document order, so the
    // result can be compared as a list. Groups without the property add nothing.
    std::vector<int32_t> out;
    uint32_t *names = nullptr;
    // The names come as an array that ends with 0 and belongs to the caller, who frees it after
    // the loop.
    if (Edr_Obj_getGroupStyles(doc_, group, &names) == 0 && names != nullptr)
      for (uint32_t *n = names; *n != 0; n++) {
        Edr_StyleRule *copy = nullptr;
        if (Edr_StyleSheet_findRuleBySelector(doc_, *n, &copy) == 0 && copy != nullptr) {
          if (const Edr_Style_Property *p = Edr_StyleRule_getProperty(copy, id))
            out.push_back(keyword ? Edr_Style_getPropertyValue(p) : Edr_Style_getPropertyNumber(p));
          // The rule is a copy made for the caller, so the value is read before it is destroyed.
          Edr_StyleRule_destroy(copy);
        }
      }
    Pal_Mem_free(names);
    Edr_Object *child = nullptr;
    Edr_Obj_getFirstChild(doc_, group, &child);
    while (child != nullptr) {
      if (Edr_Obj_isGroup(doc_, child))
        for (int32_t v : carried(child, id, keyword)) out.push_back(v);
      // The next sibling is fetched while the current handle is still held, and just then is the
      // current one released.
      Edr_Object *next = nullptr;
      Edr_Obj_getNextSibling(doc_, child, &next);
      Edr_Obj_releaseHandle(doc_, child);
      child = next;
    }
    return out;
  }
};

TEST_F(PageCorpusTest, HeadersFootersNewNumbersAndHiddenNumbers) {
  if (!std::filesystem::is_directory(qz_test::corpusPath("hangul"))) GTEST_SKIP() << "no corpus";
  ASSERT_EQ(translate("머리글꼬리글"), 0);
  // The header applies to all pages, the footer to odd pages; both hold their paragraphs.
  auto pages = masterPages(doc_);
  std::vector<uint32_t> headers, footers;
  for (const auto &[key, children] : pages) {
    int32_t types = 0;
    EXPECT_EQ(Edr_getMasterPageType(doc_, key.first, &types), 0);
    if (key.second == Hangul_Master_Header) {
      // Bits 0 to 2 are the header's page kinds, and all three are set.
      EXPECT_EQ(types & 7, 7);
      EXPECT_GT(children, 0);
      headers.push_back(key.first);
    }
    if (key.second == Hangul_Master_Footer) {
      // The mask 56 covers bits 3 to 5, the footer's page kinds. 40 is 8 + 32, so the middle one
      // is clear.
      EXPECT_EQ(types & 56, 40);
      EXPECT_GT(children, 0);
      footers.push_back(key.first);
    }
  }
  ASSERT_EQ(headers.size(), 1u);
  ASSERT_EQ(footers.size(), 1u);
  // A list of one value shows two things: the paragraph names the master that was found, and no
  // other group names a header.
  EXPECT_EQ(carried(root_, P::Edr_Style_PropertyType_WenaxHeaderId, false),
            std::vector<int32_t>{static_cast<int32_t>(headers[0])});
  EXPECT_EQ(carried(root_, P::Edr_Style_PropertyType_WenaxFooterId, false),
            std::vector<int32_t>{static_cast<int32_t>(footers[0])});
  // Every section has its page rule: A4 with margins of 30 mm.
  for (int32_t w : carried(root_, P::Edr_Style_PropertyType_Width, false))
    EXPECT_EQ(w, Hangul_Edr_unitsToLength(59528));
}

TEST_F(PageCorpusTest, NewNumbersAndHiddenNumbersStandOnTheirParagraphs) {
  if (!std::filesystem::is_directory(qz_test::corpusPath("hangul"))) GTEST_SKIP() << "no corpus";
  ASSERT_EQ(translate("새번호지정"), 0);
  EXPECT_EQ(carried(root_, P::Edr_Style_PropertyType_WenaxPageNumberStart, false), std::vector<int32_t>{4});
  // The document has a new number and no hiding control, so the one value off comes from the new
  // number, as in NumbersAndHiding.
  EXPECT_EQ(carried(root_, P::Edr_Style_PropertyType_WenaxHidePageNumber, true),
            std::vector<int32_t>{V::Edr_Style_PropertyValue_Off});
}

TEST_F(PageCorpusTest, HiddenPageNumbers) {
  if (!std::filesystem::is_directory(qz_test::corpusPath("hangul"))) GTEST_SKIP() << "no corpus";
  ASSERT_EQ(translate("페이지숨김"), 0);
  std::vector<int32_t> hidden = carried(root_, P::Edr_Style_PropertyType_WenaxHidePageNumber, true);
  // The list may also hold off values, since the new number in this document writes one, so the
  // test looks for on anywhere in it.
  EXPECT_NE(std::find(hidden.begin(), hidden.end(), V::Edr_Style_PropertyValue_On), hidden.end());
  EXPECT_EQ(carried(root_, P::Edr_Style_PropertyType_WenaxPageNumberStart, false), std::vector<int32_t>{33});
  // The bottom-centre number of format 4 has its portrait and landscape masters.
  auto pages = masterPages(doc_);
  // Just masters with children are counted, so an empty one would not stand in for the portrait or
  // landscape master.
  int numbers = 0;
  for (const auto &[key, children] : pages)
    if (key.second == Hangul_Master_PageNumber && children > 0) numbers++;
  EXPECT_EQ(numbers, 2);
  EXPECT_FALSE(carried(root_, P::Edr_Style_PropertyType_WenaxPageNumberId, false).empty());
}

}  // namespace
