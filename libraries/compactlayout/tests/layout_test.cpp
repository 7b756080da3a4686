// Grid layout: cell texts that overflow into empty neighbours and stop at cells with content, numbers too
// wide for their column shown as '#', centred merges, right-to-left sheets, sheared fills and borders, and
// the grid object behind the texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "../../layout/tests/font_fixture.h"
#include "compactlayout/compactlayout.h"
#include "compacttable/borderlines.h"
#include "compacttable/cellformat.h"
#include "compacttable/compacttable.h"
#include "compacttable/fill.h"
#include "compacttable/grid.h"
#include "compacttable/workbook.h"
#include "display/services.h"
#include "display/staticobject.h"
#include "edr/docprops.h"
#include "edr/primitives.h"
#include "edr/services.h"
#include "layout/iter.h"
#include "layout/services.h"
#include "layout/textattrs.h"
#include "layoutstore/displaylist.h"
#include "pal/arraylist.h"
#include "pal/ustr.h"
#include "testsupport/testsupport.h"

namespace {

namespace cl = compact_layout;

// Columns one inch wide (with the margin), rows a quarter inch high.
constexpr int32_t kCharWidth = 6554;
// Stored widths count 256ths of a character. An inch of 65536 units comes to a little under 65536
// * 256 / 6554 = 2559, less the margin, which fits 16 bits. The division rounds down, so the real
// column is slightly narrower than an inch, and the tests take their positions from columnX
// instead of multiples of kInch.
constexpr uint16_t kStoredWidth = static_cast<uint16_t>((kInch - CompactTable_ColumnMargin) * 256 / kCharWidth);

// Only the destroy entry is filled, and the others stay null. It lets the document free a grid
// through the service when the object holding it is released.
const Edr_CompactTableServices kGrids = [] {
  Edr_CompactTableServices t = {};
  t.destroy = CompactTable_destroy;
  return t;
}();

// SetUp builds a workbook with one empty sheet of six rows and four columns. A test adds rules,
// cells, borders or fills, then calls lay() once, which puts the grid into the document and lays
// it out into list_; texts() or a walk over the list reads the result. Until lay() the fixture
// owns the grid, and afterwards the document object does, which TearDown tells apart by object_.
// Positions in y grow upwards from 0 at the top of the sheet, so everything on the grid lies at
// negative y.
class GridLayout : public FontStyleTest {
 protected:
  void SetUp() override {
    FontStyleTest::SetUp();
    Edr_Services_installCompactTable(&kGrids);
    CompactLayout_installServices();
    // Layout's measuring, which cropping trims texts with.
    Layout_installServices();
    ASSERT_EQ(CompactTable_Workbook_create(1, &wb_), 0);
    // The default XF every cell starts from.
    CompactTable_XF plain = {};
    ASSERT_EQ(CompactTable_Workbook_XF_getIndex(wb_, &plain, 0), 0);
    ASSERT_EQ(CompactTable_Workbook_addToEdr(wb_, doc_), 0);
    auto *info = static_cast<CompactTable_RowColInfo *>(Pal_Mem_calloc(1, sizeof(CompactTable_RowColInfo)));
    info->rowCount = 6;
    info->columnCount = 4;
    info->characterWidth = kCharWidth;
    // The arrays have one entry more than the grid has columns or rows, zeroed by the allocation;
    // rowCapacity below states the size of the row arrays with the spare entry included.
    info->columnWidths = static_cast<uint16_t *>(Pal_Mem_calloc(5, sizeof(uint16_t)));
    info->columnWidthsFixed = static_cast<int32_t *>(Pal_Mem_calloc(5, sizeof(int32_t)));
    info->rows = static_cast<CompactTable_RowInfo *>(Pal_Mem_calloc(7, sizeof(CompactTable_RowInfo)));
    info->rowFlags = static_cast<uint16_t *>(Pal_Mem_calloc(7, sizeof(uint16_t)));
    info->rowCapacity = 7;
    for (int32_t c = 0; c < 4; ++c) info->columnWidths[c] = kStoredWidth;
    // The first number is the row's bottom measured from the top of the sheet, the second its
    // height. Bottoms accumulate, so a test that makes one row higher must also move the bottoms
    // of the rows after it.
    for (int32_t r = 0; r < 6; ++r) info->rows[r] = {kInch / 4 * (r + 1), kInch / 4, 4, 4};
    ASSERT_EQ(CompactTable_create(doc_, &info, &grid_), 0);
    // Turns the stored widths into document units. columnX adds up those results, so the tests'
    // expected positions depend on this call.
    CompactTable_setColumnWidths(grid_);
    ASSERT_EQ(CompactTable_Workbook_addTable(wb_, grid_, u"Sheet1", nullptr), 0);
    list_ = Edr_Layout_List_create();
    ASSERT_NE(list_, nullptr);
    // Layout writes its objects into this list, which the fixture owns and destroys itself;
    // TearDown clears the pointer so that the state does not keep a destroyed list.
    state_->inlineList = list_;
  }
  void TearDown() override {
    if (list_ != nullptr) {
      // The content goes first, since it is reached through the list.
      Edr_Layout_List_destroyContent(list_);
      Edr_Layout_List_destroy(list_);
    }
    state_->inlineList = nullptr;
    // The grid is freed exactly once. After lay() it belongs to the object, and destroying it here
    // as well would free it twice; in a test that never got that far no object holds it.
    if (object_ != nullptr) Edr_Obj_releaseHandle(doc_, object_);
    else CompactTable_destroy(grid_);
    FontStyleTest::TearDown();
    // The service is removed last, because the base class's teardown may still release document
    // objects whose grids are destroyed through it.
    Edr_Services_installCompactTable(nullptr);
  }

  // The left edge of column c, which is also the right edge of the column before it. With c = 4 it
  // gives the right edge of the grid, the largest value allowed.
  int32_t columnX(int32_t c) const {
    int32_t x = 0;
    for (int32_t k = 0; k < c; ++k) x += grid_->info->columnWidthsFixed[k];
    return x;
  }
  // A workbook rule with the alignment; its index.
  uint16_t rule(uint16_t align, uint16_t whiteSpace = Edr_Style_PropertyValue_Nowrap) {
    Edr_StyleRule *r = nullptr;
    EXPECT_EQ(Edr_StyleRule_create(&r), 0);
    Edr_Style_Property p = keyword(Edr_Style_PropertyType_TextAlign, align);
    EXPECT_EQ(Edr_StyleRule_addProperty(r, &p), 0);
    p = keyword(Edr_Style_PropertyType_WhiteSpace, whiteSpace);
    EXPECT_EQ(Edr_StyleRule_addProperty(r, &p), 0);
    // Ten points, as spreadsheets write, within the quarter-inch rows.
    p = length(Edr_Style_PropertyType_FontSize, 10 * kPoint);
    EXPECT_EQ(Edr_StyleRule_addProperty(r, &p), 0);
    EXPECT_EQ(ArrayListPtr_add(wb_->styleRules, r), 0);
    // The new rule was added at the end, so its index is the size less one. The list keeps the
    // pointer, not a copy, which lets tests fetch the rule by index later and add colour, rotation
    // or direction to it before laying out.
    return static_cast<uint16_t>(ArrayListPtr_size(wb_->styleRules) - 1);
  }
  // Creates the cell if it is not there yet. The returned pointer serves to chain pieces or to set
  // the XF index and should be used before another cell is added, since that can move the cells.
  CompactTable_CellData *text(int32_t row, int32_t column, const char16_t *t, uint16_t ruleIndex) {
    CompactTable_CellAddress a = {row, column};
    CompactTable_CellData *c = CompactTable_getCellAtAddress(grid_, &a, 1);
    c->type = CompactTable_CellType_Text;
    c->text = ustrdup(t);
    c->rule = ruleIndex;
    return c;
  }
  // Marks the address as holding a number. The characters shown still come from text(), so a
  // number needs both calls; this one alone leaves an entry without a cell.
  void number(int32_t row, int32_t column) {
    auto *e = static_cast<CompactTable_CellFormat *>(Pal_Mem_calloc(1, sizeof(CompactTable_CellFormat)));
    e->row = static_cast<uint32_t>(row);
    e->column = static_cast<uint32_t>(column);
    e->kind = CompactTable_Value_Double;
    e->sharedString = -1;
    int changed = 0;
    ASSERT_EQ(CompactTable_appendFormat(&grid_->cellFormats, e, &changed), 0);
  }

  // A font rule of the workbook with the property; its 1-based index, as pieces name it.
  uint16_t fontRule(const Edr_Style_Property &property) {
    Edr_StyleRule *font = nullptr;
    EXPECT_EQ(Edr_StyleRule_create(&font), 0);
    EXPECT_EQ(Edr_StyleRule_addProperty(font, &property), 0);
    // The array grows by one pointer per call. The workbook's field is replaced straight
    // afterwards, because the old block is no longer valid once it has been moved.
    auto *fonts = static_cast<Edr_StyleRule **>(Pal_Mem_realloc(wb_->fonts, (wb_->fontCount + 1u) * sizeof(void *)));
    EXPECT_NE(fonts, nullptr);
    wb_->fonts = fonts;
    wb_->fonts[wb_->fontCount++] = font;
    // The count has already been raised, so the first font gets 1.
    return wb_->fontCount;
  }
  // A piece of text after the cell's others, in the font rule.
  static void piece(CompactTable_CellData *cell, const char16_t *t, uint16_t font) {
    while (cell->next != nullptr) cell = cell->next;
    // A new piece starts as a copy of the one before it, so it shares the cell's address, type and
    // rule. What must differ is replaced below.
    cell->next = static_cast<CompactTable_CellData *>(Pal_Mem_calloc(1, sizeof(CompactTable_CellData)));
    *cell->next = *cell;
    // The struct copy was made after the link was set, so the new piece points at itself at this
    // moment. Without the reset, walking the chain would never end.
    cell->next->next = nullptr;
    // The copy also took over the previous piece's text pointer. A text of its own keeps two
    // pieces from freeing the same string.
    cell->next->text = ustrdup(t);
    cell->next->font = font;
  }

  // Inserting the grid hands it to the document, so this may run once per test. The pointer grid_
  // stays usable for reading positions until TearDown.
  long lay() {
    ObjInfo item{};
    item.style = style({});
    EXPECT_EQ(Edr_Primitive_compactTable(doc_, root_, Edr_InsertPosition_LastChild, &object_, grid_), 0);
    item.object = object_;
    return Layout_processCompactTable(state_, &item);
  }

  struct Shown {
    std::string text;
    int32_t x0, x1;
  };
  // The text objects of the list with their page extents, left to right, and the grid object.
  std::vector<Shown> texts(Edr_Layout_StaticObject **gridObject = nullptr) {
    std::vector<Shown> out;
    for (Edr_Layout_SubList *l = list_->first; l != nullptr; l = l->next)
      for (Edr_Layout_StaticObject *o = l->first; o != nullptr; o = o->next) {
        if (o->kind == LayoutObject_CompactTable && gridObject != nullptr) *gridObject = o;
        if (o->kind != LayoutObject_Text) continue;
        // Built from pointer and count, because a text object can show just a part of a longer
        // string, as a wrapped line does, and need not end in a zero.
        std::u16string t(o->u.text.characters, o->u.text.count);
        // The box is relative to the object's offset, so the two are added to get a position on
        // the page.
        out.push_back({qz_test::utf8(t.c_str()), o->offsetX + o->box.x0, o->offsetX + o->box.x1});
      }
    // The order is by left edge alone, whatever row a text is in. Tests that need rows or layers
    // walk the list themselves.
    std::sort(out.begin(), out.end(), [](const Shown &a, const Shown &b) { return a.x0 < b.x0; });
    return out;
  }

  CompactTable_Workbook *wb_ = nullptr;
  CompactTable *grid_ = nullptr;
  Edr_Object *object_ = nullptr;
  Edr_Layout_List *list_ = nullptr;
};

TEST_F(GridLayout, ALongLeftTextOverflowsTheEmptyCellAndStopsAtTheNextValue) {
  uint16_t left = rule(Edr_Style_PropertyValue_Left);
  text(0, 0, u"A rather long text that would run across several columns", left);
  // With B1 empty and C1 filled, the text has two columns of room, from A1's left edge to C1's.
  text(0, 2, u"C", left);
  ASSERT_EQ(lay(), 0);
  std::vector<Shown> shown = texts();
  ASSERT_GE(shown.size(), 2u);
  EXPECT_EQ(shown[0].x0, cl::kTextInset) << "starts inside A1's left edge";
  EXPECT_GT(shown[0].x1, columnX(1)) << "it runs on over the empty B1";
  // Trimmed to the nearest whole character at C1's left edge less the inset.
  EXPECT_NEAR(shown[0].x1, columnX(2) - cl::kTextInset, 2300);
  EXPECT_EQ(shown.back().text, "C");
}

// A merge area over the row stops the overflow at its first column, also one that began rows above and one
// added after others that lie elsewhere; the rows below it overflow freely again.
TEST_F(GridLayout, OverflowStopsAtAMergeAreaOverTheRow) {
  uint16_t left = rule(Edr_Style_PropertyValue_Left);
  const char16_t *longText = u"A rather long text that would run across several columns";
  for (int32_t row : {0, 1, 3}) text(row, 0, longText, left);
  // A merge area lists first column, first row, last column, last row, so the column comes first,
  // the reverse of a cell address. {0, 5, 1, 5} is therefore one row and two columns.
  CompactTable_MergeArea elsewhere = {0, 5, 1, 5};  // A6:B6
  CompactTable_MergeArea tall = {2, 0, 3, 2};       // C1:D3
  ASSERT_EQ(CompactTable_storeMergeArea(grid_, &elsewhere), 0);
  ASSERT_EQ(CompactTable_storeMergeArea(grid_, &tall), 0);
  ASSERT_EQ(lay(), 0);
  // The ends are collected in list order, which follows the rows here. texts() would not do, as
  // all three texts start at the same x and its sort leaves their order open.
  std::vector<int32_t> ends;
  for (Edr_Layout_SubList *l = list_->first; l != nullptr; l = l->next)
    for (Edr_Layout_StaticObject *o = l->first; o != nullptr; o = o->next)
      if (o->kind == LayoutObject_Text) ends.push_back(o->offsetX + o->box.x1);
  ASSERT_EQ(ends.size(), 3u);
  EXPECT_NEAR(ends[0], columnX(2) - cl::kTextInset, 2300) << "row 1 stops at the merge";
  EXPECT_NEAR(ends[1], columnX(2) - cl::kTextInset, 2300) << "row 2 too";
  // Row index 3 lies just below the merge, which ends at row index 2. C4 and D4 are empty, so the
  // text passes the left edge of the fourth column.
  EXPECT_GT(ends[2], columnX(3)) << "row 4 runs on past the merge's columns";
}

TEST_F(GridLayout, ARightTextReachesBackToTheValueOnItsLeft) {
  uint16_t right = rule(Edr_Style_PropertyValue_Right);
  text(0, 0, u"A", right);
  text(0, 2, u"A rather long text that would run across several columns", right);
  ASSERT_EQ(lay(), 0);
  std::vector<Shown> shown = texts();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].text, "A");
  // A right-aligned text grows leftward, so its limit is the filled cell on its left, and the cut
  // takes characters from that side.
  EXPECT_GE(shown[1].x0, columnX(1) + cl::kTextInset) << "cut at A1's right edge plus the inset";
  EXPECT_LT(shown[1].x0, columnX(2)) << "over the empty B1";
  EXPECT_LE(shown[1].x1, columnX(3) - cl::kTextInset + 1) << "ending at its own right edge less the inset";
}

TEST_F(GridLayout, ANumberTooWideShowsOnlyHashesAndATextIsCut) {
  uint16_t right = rule(Edr_Style_PropertyValue_Right);
  // The same kind of overlong content is laid out twice: here with a format entry that makes it a
  // number, and in the row below without one, as plain text. A number cut short would read as a
  // different value, so it must turn into hashes.
  text(1, 1, u"123456789012345678901234567890", right);
  number(1, 1);
  text(1, 0, u"x", right);
  text(1, 2, u"y", right);
  text(2, 1, u"abcdefghijklmnopqrstuvwxyzabcdef", right);
  text(2, 0, u"x", right);
  ASSERT_EQ(lay(), 0);
  bool hashes = false, cutText = false;
  for (const Shown &s : texts()) {
    // The test for emptiness is needed because an empty string also has no character other than
    // '#' and would count as a run of hashes.
    if (!s.text.empty() && s.text.find_first_not_of('#') == std::string::npos) {
      hashes = true;
      EXPECT_LE(s.text.size(), 16u);
      EXPECT_LE(s.x1, columnX(2) - cl::kTextInset);
    }
    EXPECT_EQ(s.text.find("1234"), std::string::npos) << "no cut-off number: " << s.text;
    // Either end of the text may survive the cut, so a piece that begins with "abc" or contains
    // "xyz" is accepted.
    if (s.text.rfind("abc", 0) == 0 || s.text.find("xyz") != std::string::npos) cutText = true;
  }
  EXPECT_TRUE(hashes);
  EXPECT_TRUE(cutText);
}

// Each cell's format entry is found whatever order the entries were stored in: numbers too wide show '#',
// texts of digits without an entry are cut. An entry of an address without a cell is passed over.
class GridFormats : public GridLayout, public ::testing::WithParamInterface<bool> {};

TEST_P(GridFormats, EveryCellFindsItsOwnFormatEntry) {
  const bool inOrder = GetParam();
  uint16_t right = rule(Edr_Style_PropertyValue_Right);
  for (int32_t row = 0; row < 5; row++) {
    text(row, 0, u"x", right);
    // The text is one digit repeated 30 times, '1' for the first row up to '5' for the fifth, so a
    // single surviving character tells which row a cut text came from.
    text(row, 1, std::u16string(30, static_cast<char16_t>(u'1' + row)).c_str(), right);
  }
  if (inOrder) {
    number(0, 1);
    // Row 2 has no cell in column D, so this entry belongs to nothing. It sorts between the
    // others, where the pass over cells and entries has to skip it without losing its place.
    number(1, 3);
    number(2, 1);
    number(3, 1);
  } else {
    // Added as they came, without the sorted insert.
    number(3, 1);
    // With the entry for row index 3 stored first and those for 0 and 2 appended behind it, the
    // list is out of order.
    for (int32_t row : {0, 2}) {
      auto *e = static_cast<CompactTable_CellFormat *>(Pal_Mem_calloc(1, sizeof(CompactTable_CellFormat)));
      e->row = static_cast<uint32_t>(row);
      e->column = 1;
      e->kind = CompactTable_Value_Double;
      e->sharedString = -1;
      ASSERT_EQ(ArrayListPtr_add(grid_->cellFormats, e), 0);
    }
  }
  // What the list's own search finds for each row's number.
  int found = 0;
  for (int32_t row : {0, 2, 3}) {
    CompactTable_CellAddress at = {row, 1};
    // The list's own search is the measure for the layout. On an unsorted list it may find fewer
    // than three entries, so the exact count is demanded only when the entries are in order.
    found += CompactTable_findCellFormat(grid_->cellFormats, &at) != nullptr ? 1 : 0;
  }
  if (inOrder) {
    EXPECT_EQ(found, 3);
  }
  ASSERT_EQ(lay(), 0);
  int hashes = 0;
  std::string digits;
  for (const Shown &shown : texts()) {
    if (!shown.text.empty() && shown.text.find_first_not_of('#') == std::string::npos)
      hashes++;
    else if (shown.text != "x")
      digits += shown.text.substr(0, 1);
  }
  // Cells shown as hashes must match what the search finds in either order, so the layout and the
  // search cannot disagree about which cells are numbers.
  EXPECT_EQ(hashes, found);
  std::sort(digits.begin(), digits.end());
  if (inOrder) {
    // Rows with index 1 and 4 have no entry at column B, so their digits '2' and '5' are what is
    // left. The digits were sorted before, which makes the comparison independent of the order of
    // the objects.
    EXPECT_EQ(digits, "25") << "rows 2 and 5 have no entry";
  }
  EXPECT_EQ(digits.size(), 5u - static_cast<size_t>(found));
}

INSTANTIATE_TEST_SUITE_P(Order, GridFormats, ::testing::Bool());

TEST_F(GridLayout, AWrappedCellOfManyLinesKeepsEveryWordInOrder) {
  // Each word fills a line of the narrow column: more runs and lines than a cell keeps without the heap.
  uint16_t wrap = rule(Edr_Style_PropertyValue_Left, Edr_Style_PropertyValue_Wrap);
  // Row 1 becomes four inches high to give the lines room. The bottoms of the other rows follow
  // from it: the second ends at 4 1/4 inches, the third at 4 1/2, and so on.
  grid_->info->rows[0] = {4 * kInch, 4 * kInch, 4, 4};
  for (int32_t r = 1; r < 6; ++r) grid_->info->rows[r].bottom = 4 * kInch + kInch / 4 * r;
  text(0, 0, u"alpha bravo charlie delta echo foxtrot golf hotel india juliet", wrap);
  ASSERT_EQ(lay(), 0);
  std::vector<std::pair<int32_t, std::string>> lines;
  for (Edr_Layout_SubList *l = list_->first; l != nullptr; l = l->next)
    for (Edr_Layout_StaticObject *o = l->first; o != nullptr; o = o->next)
      if (o->kind == LayoutObject_Text)
        lines.push_back({-o->offsetY, qz_test::utf8(std::u16string(o->u.text.characters, o->u.text.count).c_str())});
  std::stable_sort(lines.begin(), lines.end());
  // The spaces where the lines break are not shown.
  std::string joined;
  // One space is put back at each line break. Spaces between words on the same line are part of
  // that line's text already.
  for (const auto &[y, words] : lines) joined += (joined.empty() ? "" : " ") + words;
  EXPECT_GT(lines.size(), 2u);
  EXPECT_EQ(joined, "alpha bravo charlie delta echo foxtrot golf hotel india juliet");
}

TEST_F(GridLayout, CellsOfRulesInTurnEachShowTheirOwnRulesLook) {
  // Cells of three rules in turn, among them turned ones, a number shown as '#', a text cut by its
  // neighbour and a piece in a font of its own colour: each text object takes the colour, side and turn of
  // its own cell's rule (or its piece's font), whatever cell was laid before it.
  struct Look {
    uint16_t align;
    uint32_t rgba;
    int32_t rotation;
  };
  const Look looks[] = {{Edr_Style_PropertyValue_Left, 0xC00000FFu, 0},
                        {Edr_Style_PropertyValue_Right, 0x0000C0FFu, 0},
                        {Edr_Style_PropertyValue_Left, 0x00A000FFu, 90}};
  uint16_t rules[3];
  for (int i = 0; i < 3; ++i) {
    // One rule per look, extended through the pointer in the workbook's list. Rotation is added
    // only where it is not zero, so the other rules carry no such property at all.
    rules[i] = rule(looks[i].align);
    Edr_StyleRule *r = nullptr;
    ArrayListPtr_get(wb_->styleRules, rules[i], reinterpret_cast<void **>(&r));
    Edr_Style_Property p;
    Edr_Style_Color c;
    Edr_Style_Color_setRgba(&c, looks[i].rgba);
    Edr_Style_setPropertyColor(&p, Edr_Style_PropertyType_Color, &c);
    ASSERT_EQ(Edr_StyleRule_addProperty(r, &p), 0);
    if (looks[i].rotation != 0) {
      Edr_Style_setPropertyNumber(&p, Edr_Style_PropertyType_WenaxCellRotation, looks[i].rotation);
      ASSERT_EQ(Edr_StyleRule_addProperty(r, &p), 0);
    }
  }
  struct Placed {
    int32_t row, column;
    const char16_t *text;
    int look;
  };
  const Placed cells[] = {
      {0, 0, u"a1", 0}, {0, 1, u"b1", 2},
      {0, 2, u"c1", 1}, {1, 0, u"123456789012345678901234567890", 1},
      {1, 1, u"b2", 0}, {2, 0, u"a rather long text cut by its neighbour", 0},
      {2, 1, u"x", 1},  {2, 2, u"c3", 2},
      {3, 0, u"a4", 1}, {3, 1, u"b4", 0},
  };
  for (const Placed &c : cells) text(c.row, c.column, c.text, rules[c.look]);
  number(1, 0);
  // A second piece in a font rule of its own colour, after the cell's own piece.
  constexpr uint32_t kPieceColour = 0x808080FFu;
  {
    Edr_Style_Property p;
    Edr_Style_Color c;
    Edr_Style_Color_setRgba(&c, kPieceColour);
    Edr_Style_setPropertyColor(&p, Edr_Style_PropertyType_Color, &c);
    // The piece is chained directly onto the returned cell, before the next text() call adds
    // another.
    piece(text(4, 0, u"own ", rules[0]), u"grey", fontRule(p));
  }
  text(4, 1, u"b5", rules[1]);
  ASSERT_EQ(lay(), 0);

  auto rgba = [](const Edr_Style_Color &c) {
    // Each channel is widened before the shift: a byte is promoted to int, and 0xC0 shifted by 24
    // would not fit a signed 32-bit value. The order matches the constants given to
    // Edr_Style_Color_setRgba.
    return uint32_t{c.r} << 24 | uint32_t{c.g} << 16 | uint32_t{c.b} << 8 | c.a;
  };
  struct Seen {
    uint32_t rgba;
    bool turned;
    int32_t x0, x1, y;
    int32_t zOrder;
  };
  // The map is keyed by the shown text, so the texts of this test must all be different; two equal
  // ones would overwrite each other and the check would see one of them.
  std::map<std::string, Seen> seen;
  for (Edr_Layout_SubList *l = list_->first; l != nullptr; l = l->next)
    for (Edr_Layout_StaticObject *o = l->first; o != nullptr; o = o->next)
      if (o->kind == LayoutObject_Text)
        seen[qz_test::utf8(std::u16string(o->u.text.characters, o->u.text.count).c_str())] = {rgba(o->u.text.colour),
                                                                                              o->transform != nullptr,
                                                                                              o->offsetX + o->box.x0,
                                                                                              o->offsetX + o->box.x1,
                                                                                              -o->offsetY,
                                                                                              l->zOrder};
  // An ASSERT in here leaves the lambda, not the test, so a text that was not found is reported
  // and the remaining cells are still checked.
  auto expectLook = [&](const std::string &shown, const Placed &c, uint32_t colour) {
    ASSERT_EQ(seen.count(shown), 1u) << shown;
    const Seen &s = seen[shown];
    const Look &look = looks[c.look];
    EXPECT_EQ(s.rgba, colour) << shown;
    EXPECT_EQ(s.turned, look.rotation != 0) << shown;
    EXPECT_EQ(s.zOrder, cl::kTextZorder) << shown << " among the texts";
    EXPECT_GE(s.y, c.row * kInch / 4) << shown << " in its row";
    EXPECT_LE(s.y, (c.row + 1) * kInch / 4) << shown;
    // A turned object's box is in its own coordinates before the transform, so its x range says
    // nothing about the side of the cell it lies on.
    if (look.rotation != 0) return;
    if (look.align == Edr_Style_PropertyValue_Left)
      EXPECT_NEAR(s.x0, columnX(c.column) + cl::kTextInset, 300) << shown << " at the left";
    else
      EXPECT_NEAR(s.x1, columnX(c.column + 1) - cl::kTextInset, 300) << shown << " at the right";
  };
  for (const Placed &c : cells) {
    std::string shown = qz_test::utf8(c.text);
    if (c.row == 1 && c.column == 0) {
      // The number too wide for its column.
      auto hashes = std::find_if(seen.begin(), seen.end(), [](const auto &e) {
        return !e.first.empty() && e.first.find_first_not_of('#') == std::string::npos;
      });
      ASSERT_NE(hashes, seen.end());
      shown = hashes->first;
    } else if (c.row == 2 && c.column == 0) {
      // The text is cut where the next cell begins.
      auto cut =
          std::find_if(seen.begin(), seen.end(), [](const auto &e) { return e.first.rfind("a rather", 0) == 0; });
      ASSERT_NE(cut, seen.end());
      shown = cut->first;
      EXPECT_LE(seen[shown].x1, columnX(1) + 300) << shown;
    }
    expectLook(shown, c, looks[c.look].rgba);
  }
  // This cell is not in the table above, so it is described here. Its first piece keeps the rule's
  // colour, which shows that the second piece's font colour does not spread backwards.
  expectLook("own ", {4, 0, u"own ", 0}, looks[0].rgba);
  ASSERT_EQ(seen.count("grey"), 1u);
  EXPECT_EQ(seen["grey"].rgba, kPieceColour) << "the piece's font colours it";
  expectLook("b5", {4, 1, u"b5", 1}, looks[1].rgba);
}

// A workbook has many more rules than a sheet's cells use: each cell shows the rule it names, and one that
// names no rule of the workbook the default format's.
TEST_F(GridLayout, OfAWorkbookOfManyRulesEachCellShowsItsOwn) {
  uint16_t first = 0;
  for (uint32_t i = 0; i < 300; ++i) {
    uint16_t index = rule(Edr_Style_PropertyValue_Left);
    // The workbook may hold rules before these, so the indices are counted from the first one
    // returned and not from 0.
    if (i == 0) first = index;
    Edr_StyleRule *r = nullptr;
    ArrayListPtr_get(wb_->styleRules, index, reinterpret_cast<void **>(&r));
    Edr_Style_Property p;
    Edr_Style_Color c;
    // Each rule gets a colour of its own: i fills the middle bytes and the last byte stays 0xFF.
    // For i = 299, or 0x12B, the colour is 0x10012BFF, so a wrong rule shows up in the result.
    Edr_Style_Color_setRgba(&c, 0x10000000u + i * 0x100u + 0xFFu);
    Edr_Style_setPropertyColor(&p, Edr_Style_PropertyType_Color, &c);
    ASSERT_EQ(Edr_StyleRule_addProperty(r, &p), 0);
  }
  auto colourOf = [&](uint32_t i) { return 0x10000000u + i * 0x100u + 0xFFu; };
  // The cell a4 names rule 5000, far past the end of the list, and must take the colour of rule
  // first + 42 through this default. No other cell uses that rule, so the colour can have come
  // from nowhere else.
  wb_->defaultXf = first + 42;
  struct Placed {
    int32_t row, column;
    const char16_t *text;
    int32_t rule;  // past the last one: the default format's
    uint32_t colour;
  } cells[] = {
      {0, 0, u"a1", first + 299, colourOf(299)}, {0, 2, u"c1", first + 7, colourOf(7)},
      {1, 0, u"a2", first + 150, colourOf(150)}, {2, 0, u"a3", first + 7, colourOf(7)},
      {3, 0, u"a4", 5000, colourOf(42)},         {4, 0, u"a5", first + 1, colourOf(1)},
      {5, 2, u"c6", first + 298, colourOf(298)},
  };
  for (const Placed &c : cells) text(c.row, c.column, c.text, static_cast<uint16_t>(c.rule));
  ASSERT_EQ(lay(), 0);
  std::map<std::string, uint32_t> seen;
  for (Edr_Layout_SubList *l = list_->first; l != nullptr; l = l->next)
    for (Edr_Layout_StaticObject *o = l->first; o != nullptr; o = o->next)
      if (o->kind == LayoutObject_Text) {
        const Edr_Style_Color &c = o->u.text.colour;
        seen[qz_test::utf8(std::u16string(o->u.text.characters, o->u.text.count).c_str())] =
            uint32_t{c.r} << 24 | uint32_t{c.g} << 16 | uint32_t{c.b} << 8 | c.a;
      }
  for (const Placed &c : cells) {
    std::string shown = qz_test::utf8(c.text);
    ASSERT_EQ(seen.count(shown), 1u) << shown;
    EXPECT_EQ(seen[shown], c.colour) << shown;
  }
}

TEST_F(GridLayout, APieceInALargerFontRaisesItsBaselineAndNoOtherCells) {
  // Bottom-aligned lines sit on their descent: a cell with a piece in a larger font has its baseline higher
  // above the row's bottom, and both its pieces share it; cells of the same rule before and after keep the
  // rule font's own.
  uint16_t left = rule(Edr_Style_PropertyValue_Left);
  // Fourteen points against the ten of the cell's rule, so the piece has the larger descent and
  // decides where the line sits.
  uint16_t large = fontRule(length(Edr_Style_PropertyType_FontSize, 14 * kPoint));
  text(0, 0, u"before", left);
  piece(text(1, 0, u"small ", left), u"LARGE", large);
  text(2, 0, u"after", left);
  ASSERT_EQ(lay(), 0);
  std::map<std::string, int32_t> aboveBottom;
  for (Edr_Layout_SubList *l = list_->first; l != nullptr; l = l->next)
    for (Edr_Layout_StaticObject *o = l->first; o != nullptr; o = o->next)
      if (o->kind == LayoutObject_Text) {
        std::string t = qz_test::utf8(std::u16string(o->u.text.characters, o->u.text.count).c_str());
        int32_t row = t == "before" ? 0 : t == "after" ? 2 : 1;
        // Offsets are negative below the top, so adding the row's bottom gives the height of the
        // baseline above it. For the second row the bottom is 2 * 65536 / 4 = 32768 down, and a
        // baseline at -30000 would be 2768 above it.
        aboveBottom[t] = o->offsetY + (row + 1) * kInch / 4;
      }
  // Checked first, since the [] of a map would add an entry of 0 for a text that was not laid out,
  // and the comparisons below would then compare zeros.
  ASSERT_EQ(aboveBottom.size(), 4u);
  EXPECT_EQ(aboveBottom["small "], aboveBottom["LARGE"]);
  EXPECT_GT(aboveBottom["LARGE"], aboveBottom["before"]);
  EXPECT_EQ(aboveBottom["before"], aboveBottom["after"]);
}

TEST_F(GridLayout, ACentredMergeIsCentredOverTheRange) {
  uint16_t centre = rule(Edr_Style_PropertyValue_Center);
  text(4, 0, u"Centred", centre);
  // Columns A to C of the fifth row. The text belongs to A5, and the middle is that of all three
  // columns, half of columnX(3).
  CompactTable_MergeArea area = {0, 4, 2, 4};
  ASSERT_EQ(CompactTable_storeMergeArea(grid_, &area), 0);
  ASSERT_EQ(lay(), 0);
  std::vector<Shown> shown = texts();
  ASSERT_EQ(shown.size(), 1u);
  int32_t middle = (shown[0].x0 + shown[0].x1) / 2;
  EXPECT_NEAR(middle, columnX(3) / 2, 200) << "the middle of A5:C5";
}

TEST_F(GridLayout, ARightToLeftSheetPutsColumnAAtTheRight) {
  // Set before lay(), since positions are mirrored during layout. Column A then takes the place
  // the fourth column has on a left-to-right sheet, from columnX(3) to columnX(4).
  grid_->rightToLeft = 1;
  uint16_t left = rule(Edr_Style_PropertyValue_Left);
  text(0, 0, u"A1", left);
  CompactTable_FillInfo fill = {{0, 0}, nullptr, 0, 0xFF0000FFu, CompactTable_Pattern_Solid,
                                CompactTable_ColourIndex_Direct, CompactTable_ColourIndex_Direct};
  ASSERT_EQ(CompactTable_setCellFillColour(grid_, &fill), 0);
  ASSERT_EQ(lay(), 0);
  Edr_Layout_StaticObject *g = nullptr;
  // Called just to find the grid object; the returned texts are dropped.
  texts(&g);
  ASSERT_NE(g, nullptr);
  const Layout_CompactTable_Background *bg = g->u.compactTable.background;
  ASSERT_NE(bg, nullptr);
  ASSERT_EQ(bg->count, 1);
  // Corners 0 and 1 are the left and right ends of one edge, and they keep that order on a
  // mirrored sheet: 0 is at the smaller x.
  EXPECT_EQ(bg->records[0].corners[1].x, columnX(4)) << "A1's fill at the right edge";
  EXPECT_EQ(bg->records[0].corners[0].x, columnX(3));
  // Its text goes with it.
  std::vector<Shown> shown = texts();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_GE(shown[0].x0, columnX(3)) << "A1's text in the rightmost column";
  EXPECT_LE(shown[0].x1, columnX(4));
}

TEST_F(GridLayout, TheGridObjectLiesBehindTheTextsOverTheWholeGrid) {
  uint16_t left = rule(Edr_Style_PropertyValue_Left);
  text(0, 0, u"x", left);
  CompactTable_CellBorder border = {};
  for (int k = 0; k < 4; ++k) {
    // The bottom edge alone is double, so a double line found at another height or from another
    // column on would belong to the wrong edge.
    border.style[k] = k == CompactTable_Border_Bottom ? CompactTable_LineStyle_Double : CompactTable_LineStyle_Thin;
    border.colourIndex[k] = CompactTable_ColourIndex_Direct;
    border.colour[k] = 0xFF000000u;
  }
  CompactTable_CellAddress b2 = {1, 1};
  ASSERT_EQ(CompactTable_setCellBorder(ctx_, grid_, &b2, &border, 1), 0);
  ASSERT_EQ(lay(), 0);
  Edr_Layout_StaticObject *g = nullptr;
  texts(&g);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(list_->first->zOrder, cl::kGridZorder) << "the grid's layer comes first";
  EXPECT_EQ(g->box.x1, columnX(4));
  // The six rows of a quarter inch end 1 1/2 inches below the top, so the object covers the whole
  // grid although just A1 and B2 have something to show.
  EXPECT_EQ(g->box.y0, -6 * kInch / 4);
  const Layout_CompactTable_Borders *b = g->u.compactTable.borders;
  ASSERT_NE(b, nullptr);
  bool doubled = false;
  for (int32_t i = 0; i < b->horizontalCount; ++i)
    if (b->horizontal[i].style >> 4 == CompactTable_LineStyle_Double) {
      doubled = true;
      EXPECT_EQ(b->horizontal[i].width, cl::kStraightDoubleWidth);
      EXPECT_EQ(b->horizontal[i].y, -2 * kInch / 4) << "the bottom of row 2";
      EXPECT_EQ(b->horizontal[i].x0, columnX(1));
    }
  EXPECT_TRUE(doubled);
  // The extent must cover the grid's right edge too, not just the short text in A1.
  EXPECT_GE(state_->maxExtent, columnX(4));
}

// Rows whose positions reached the cap have no height: a sheet that runs on to its last row draws the line at
// the cap once, and no column line segment in the rows past it.
TEST_F(GridLayout, RowsPastThePositionCapDrawTheCapsLineOnce) {
  // The third row runs from the second row's bottom to the cap and still has a height. The three
  // rows after it start and end at the cap, so they have none.
  for (int32_t r = 2; r < 6; ++r) grid_->info->rows[r].bottom = CompactTable_MaxRowBottom;
  CompactTable_CellBorder border = {};
  for (int k = 0; k < 4; ++k) {
    border.style[k] = CompactTable_LineStyle_Thin;
    border.colourIndex[k] = CompactTable_ColourIndex_Direct;
    border.colour[k] = 0xFF000000u;
  }
  // Every row gets a border in column B, so the flat rows ask for lines as well, and all of those
  // would fall on the one y at the cap.
  for (int32_t r = 0; r < 6; ++r) {
    CompactTable_CellAddress a = {r, 1};
    ASSERT_EQ(CompactTable_setCellBorder(ctx_, grid_, &a, &border, 1), 0);
  }
  ASSERT_EQ(lay(), 0);
  Edr_Layout_StaticObject *g = nullptr;
  texts(&g);
  ASSERT_NE(g, nullptr);
  const Layout_CompactTable_Borders *b = g->u.compactTable.borders;
  ASSERT_NE(b, nullptr);
  std::map<int32_t, int> linesAt;
  for (int32_t i = 0; i < b->horizontalCount; ++i) linesAt[b->horizontal[i].y]++;
  // The line between the first two rows is the yardstick and must exist. Otherwise two counts of 0
  // would agree and the comparison below would prove nothing.
  ASSERT_GT(linesAt[-kInch / 4], 0);
  EXPECT_EQ(linesAt[-CompactTable_MaxRowBottom], linesAt[-kInch / 4])
      << "as many segments at the cap as in the line between the first two rows";
  // A vertical segment for a flat row would have its top at the cap and no length. The rows above
  // start higher, so their segments pass.
  for (int32_t i = 0; i < b->verticalCount; ++i)
    EXPECT_GT(b->vertical[i].top, -CompactTable_MaxRowBottom) << "a segment starts above the cap";
}

TEST_F(GridLayout, A45DegreeCellShearsItsFillAndBorders) {
  CompactTable_XF xf = {};
  // At 45 degrees the sideways shift over a row equals the row's height, as the tangent is 1. For
  // these rows that is a quarter inch, the number expected of both the fill and the sloped edge.
  CompactTable_XF_setRotationAngle(&xf, 45);
  xf.fls = 1;
  xf.icvFore = CompactTable_ColourIndex_Direct;
  xf.rgbFore = 0xFF00FF00u;
  for (int k = 0; k < 4; ++k) {
    xf.borderStyle[k] = CompactTable_LineStyle_Thin;
    xf.icvBorder[k] = CompactTable_ColourIndex_Direct;
  }
  uint16_t index = CompactTable_Workbook_XF_getIndex(wb_, &xf, 1);
  ASSERT_NE(index, CompactTable_XF_NoIndex);
  // The XF goes straight into the cell, past any function that would keep the border lines up to
  // date.
  text(2, 1, u"45", rule(Edr_Style_PropertyValue_Left))->xfIndex = index;
  // The row and column lines are therefore rebuilt from the cells' formats here, before layout;
  // the borders expected below come from the XF and were not set through
  // CompactTable_setCellBorder.
  ASSERT_EQ(CompactTable_recalcRowLines(nullptr, grid_, CompactTable_Rebuild_Now), 0);
  ASSERT_EQ(CompactTable_recalcColumnLines(nullptr, grid_, CompactTable_Rebuild_Now), 0);
  ASSERT_EQ(lay(), 0);
  Edr_Layout_StaticObject *g = nullptr;
  texts(&g);
  ASSERT_NE(g, nullptr);
  const Layout_CompactTable_Background *bg = g->u.compactTable.background;
  ASSERT_NE(bg, nullptr);
  ASSERT_GE(bg->count, 1);
  const Layout_CompactTable_BackgroundRecord &r = bg->records[0];
  // Corner 0 is at the bottom left and stays on the column's edge; corner 3 is at the top left and
  // is the one that moves.
  EXPECT_EQ(r.corners[0].x, columnX(1));
  EXPECT_EQ(r.corners[3].x - r.corners[0].x, kInch / 4) << "the top-left corner moves by the row height";
  const Layout_CompactTable_Borders *b = g->u.compactTable.borders;
  ASSERT_NE(b, nullptr);
  ASSERT_GE(b->slopedCount, 1) << "the cell's left edge slopes with its text";
  // The sloped line is shifted by the same quarter inch as the fill, so the border keeps to the
  // fill's slanted side.
  EXPECT_EQ(b->sloped[0].x1 - b->sloped[0].x0, kInch / 4);
}

}  // namespace

namespace {

// Text turned a quarter either way: up (90) starts on the bottom edge and the cell's Left keeps it at the
// left; down (-90) starts at the top and stacks leftward from the right edge, so Left puts it at the left.
struct Turned {
  // The angle is in degrees, positive for text that runs upwards. rightHalf says on which side of
  // the column's middle the object's offset must fall.
  int32_t angle;
  uint16_t align;
  bool rightHalf;
};

class TurnedText : public GridLayout, public ::testing::WithParamInterface<Turned> {};

TEST_P(TurnedText, LiesInItsCellTurnedByItsAlignment) {
  const Turned &c = GetParam();
  uint16_t index = rule(c.align);
  Edr_StyleRule *r = nullptr;
  ArrayListPtr_get(wb_->styleRules, index, reinterpret_cast<void **>(&r));
  Edr_Style_Property p;
  Edr_Style_setPropertyNumber(&p, Edr_Style_PropertyType_WenaxCellRotation, c.angle);
  ASSERT_EQ(Edr_StyleRule_addProperty(r, &p), 0);
  text(2, 1, u"Up", index);
  ASSERT_EQ(lay(), 0);
  int found = 0;
  for (Edr_Layout_SubList *l = list_->first; l != nullptr; l = l->next)
    for (Edr_Layout_StaticObject *o = l->first; o != nullptr; o = o->next) {
      if (o->kind != LayoutObject_Text) continue;
      ++found;
      ASSERT_NE(o->transform, nullptr) << "the text is drawn turned";
      // The transform's entries are 16.16 fixed point, so 65536 is 1, the sine of 90 degrees, and
      // a turn the other way has -65536.
      EXPECT_EQ(o->transform->b, c.angle > 0 ? 65536 : -65536);
      EXPECT_GT(o->offsetX, columnX(1));
      EXPECT_LT(o->offsetX, columnX(2));
      // The offset is compared with the middle of the column, not with an exact position, so the
      // check does not depend on the font's measures.
      EXPECT_EQ(o->offsetX > (columnX(1) + columnX(2)) / 2, c.rightHalf) << o->offsetX;
      // The third row lies between -2/4 and -3/4 inch. The offset must be inside it at either
      // angle, though one text starts at the bottom of the cell and the other at the top.
      EXPECT_GE(o->offsetY, -3 * kInch / 4) << "within row 3";
      EXPECT_LE(o->offsetY, -2 * kInch / 4);
    }
  EXPECT_EQ(found, 1);
}

// Left gives the left half and Right the right half at both angles, so the alignment alone decides
// the side.
INSTANTIATE_TEST_SUITE_P(Quarter, TurnedText,
                         ::testing::Values(Turned{90, Edr_Style_PropertyValue_Left, false},
                                           Turned{90, Edr_Style_PropertyValue_Right, true},
                                           Turned{-90, Edr_Style_PropertyValue_Left, false},
                                           Turned{-90, Edr_Style_PropertyValue_Right, true}));

}  // namespace

namespace {

// Cell text in bidirectional display order: right-to-left fragments drawn reversed, placed by their levels.
struct BidiCase {
  // The text is in logical order, the order in which it is read. rtlCell sets the cell's base
  // direction, which decides the order of the fragments as a whole.
  const char16_t *text;
  bool rtlCell;
  std::vector<std::string> shown;  // the text objects, left to right
  std::vector<bool> reversed;
};

class CellBidi : public GridLayout, public ::testing::WithParamInterface<BidiCase> {};

TEST_P(CellBidi, FragmentsComeInDisplayOrder) {
  const BidiCase &c = GetParam();
  uint16_t index = rule(Edr_Style_PropertyValue_Left);
  if (c.rtlCell) {
    Edr_StyleRule *r = nullptr;
    ArrayListPtr_get(wb_->styleRules, index, reinterpret_cast<void **>(&r));
    // The direction is added to the rule before layout, while the alignment stays Left, so the
    // cases with and without it differ in base direction alone.
    Edr_Style_Property p = keyword(Edr_Style_PropertyType_Direction, Edr_Style_PropertyValue_Rtl);
    ASSERT_EQ(Edr_StyleRule_addProperty(r, &p), 0);
  }
  text(0, 0, c.text, index);
  ASSERT_EQ(lay(), 0);
  std::vector<std::pair<int32_t, Edr_Layout_StaticObject *>> objects;
  for (Edr_Layout_SubList *l = list_->first; l != nullptr; l = l->next)
    for (Edr_Layout_StaticObject *o = l->first; o != nullptr; o = o->next)
      if (o->kind == LayoutObject_Text) objects.push_back({o->offsetX, o});
  // The list need not hold the fragments in display order, so they are sorted by where they start
  // on the page.
  std::stable_sort(objects.begin(), objects.end(),
                   [](const auto &a, const auto &b) { return a.first < b.first; });
  std::vector<std::string> shown;
  std::vector<bool> reversed;
  for (auto &[x, o] : objects) {
    shown.push_back(qz_test::utf8(std::u16string(o->u.text.characters, o->u.text.count).c_str()));
    // Right-to-left fragments keep their characters in logical order and carry a flag that has
    // them drawn reversed. That is why the expected strings are not turned round themselves.
    reversed.push_back((o->u.text.attrs->textFlags & layout_text::kRightToLeft) != 0);
  }
  EXPECT_EQ(shown, c.shown);
  EXPECT_EQ(reversed, c.reversed);
}

// In the third case the digits stand between two Hebrew letters in a left-to-right cell. The whole
// stretch runs right to left, so the second letter comes out leftmost and the first rightmost, but
// the number inside keeps its own direction and still reads 12.
INSTANTIATE_TEST_SUITE_P(
    Order, CellBidi,
    ::testing::Values(BidiCase{u"ab \u05D0\u05D1 cd", false, {"ab ", "\u05D0\u05D1", " cd"}, {false, true, false}},
                      BidiCase{u"abc \u05D0\u05D1", true, {"\u05D0\u05D1", "abc "}, {true, false}},
                      BidiCase{u"\u05D0 12 \u05D1", false, {" \u05D1", "12", "\u05D0 "}, {true, false, true}},
                      BidiCase{u"plain", false, {"plain"}, {false}},
                      // More fragments than a cell keeps without the heap.
                      BidiCase{u"a \u05D0 b \u05D1 c \u05D2 d",
                               false,
                               {"a ", "\u05D0", " b ", "\u05D1", " c ", "\u05D2", " d"},
                               {false, true, false, true, false, true, false}}));

}  // namespace

namespace {

// Vertical text stacks its characters, one under another and centred in the column (General turns Center),
// only in spreadsheet documents.
class StackedText : public GridLayout, public ::testing::WithParamInterface<int32_t> {};

// The same cell is laid out under three document types. With the parameter 0 the type is not set
// at all, and the vertical property must then have no effect.
TEST_P(StackedText, PutsEachCharacterUnderTheLastInSpreadsheetsOnly) {
  const int32_t docType = GetParam();
  {
    if (docType != 0) {
      ASSERT_EQ(Edr_setDocType(doc_, docType), 0);
    }
    // A last row an inch high.
    grid_->info->rows[5] = {kInch / 4 * 5 + kInch, kInch, 4, 4};
    // General is used because it leaves the side open: for stacked text it has to end up centred,
    // which the last check measures.
    uint16_t index = rule(Edr_Style_PropertyValue_General);
    Edr_StyleRule *r = nullptr;
    ArrayListPtr_get(wb_->styleRules, index, reinterpret_cast<void **>(&r));
    Edr_Style_Property p = keyword(Edr_Style_PropertyType_WenaxVerticalText, Edr_Style_PropertyValue_On);
    ASSERT_EQ(Edr_StyleRule_addProperty(r, &p), 0);
    text(5, 1, u"AB", index);
    ASSERT_EQ(lay(), 0);
    std::vector<Edr_Layout_StaticObject *> objects;
    for (Edr_Layout_SubList *l = list_->first; l != nullptr; l = l->next)
      for (Edr_Layout_StaticObject *o = l->first; o != nullptr; o = o->next)
        if (o->kind == LayoutObject_Text) objects.push_back(o);
    if (docType == 0) {
      // Without stacking both characters stay together in one object with a count of 2, and none
      // of the checks for stacked text apply.
      ASSERT_EQ(objects.size(), 1u) << "laid on one line";
      EXPECT_EQ(objects[0]->u.text.count, 2u);
      return;
    }
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[0]->u.text.characters[0], u'A');
    // Positions below the top are negative, so the larger offset belongs to the character that is
    // higher up.
    EXPECT_GT(objects[0]->offsetY, objects[1]->offsetY) << "B under A";
    // The last row starts 5/4 inch below the top and is an inch high, so both characters must lie
    // between -5/4 and -9/4 inch.
    EXPECT_LT(objects[0]->offsetY, -5 * kInch / 4) << "within the last row";
    EXPECT_GT(objects[1]->offsetY, -5 * kInch / 4 - kInch);
    // The middle of column B. Characters differ in width, so each object's own middle is compared
    // with it and not its left edge; the tolerance is 1/32 inch.
    const int32_t middle = (columnX(1) + columnX(2)) / 2;
    for (Edr_Layout_StaticObject *o : objects)
      EXPECT_NEAR(o->offsetX + (o->box.x1 - o->box.x0) / 2, middle, kInch / 32) << "centred";
  }
}

INSTANTIATE_TEST_SUITE_P(DocTypes, StackedText, ::testing::Values(331, 324, 0));

}  // namespace
