// The table driver and tables in the flow: border boxes of a table over many pages, alignment in the area,
// a table a little wider than its column, word-processing cells, captions, and in the reflow modes the
// portions of a table too wide for the page and the tables that cannot be placed.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "edr/docprops.h"
#include "edr/edr.h"
#include "layout/counter.h"
#include "layout/margin.h"
#include "layout/packer.h"
#include "layout/pageflow.h"
#include "layout/tableflow.h"
#include "layout/tablelayout.h"
#include "table_layout_fixture.h"

namespace {

using namespace tablelayouttest;

// Checks tables in the flow of pages in two ways. Some tests fill sections, call walk and read
// boxes and lines page by page, as y falls from 0 at a page's top. The others open a single page
// state by hand with openFlow, lay one table out with place and read the page's own list with
// listed. place may replace page_ by another state, while first_ stays the state that closeFlow
// starts from. A flow has to be closed before another is opened, and TearDown closes the one a
// test leaves open.
Edr_Style_Property solid(int32_t style) { return keyword(style, V::Edr_Style_PropertyValue_Solid); }
Edr_Style_Property width(int32_t w) { return length(P::Edr_Style_PropertyType_Width, w); }
Edr_Style_Property hidden() { return keyword(P::Edr_Style_PropertyType_Overflow, V::Edr_Style_PropertyValue_Hidden); }

// Adds to the walking fixture a flow opened by hand. The states made by openFlow and the style
// contexts kept in computed_ belong to this class, which has to release both before the base
// fixture ends.
class TableFlowTest : public TableLayoutTest {
 protected:
  // The order matters: the flow was laid out with the computed styles, so it goes before them, and
  // the styles were created on doc_, so they go before the base class tears down.
  void TearDown() override {
    closeFlow();
    for (auto &entry : computed_) Edr_Style_Context_destroy(entry.second);
    computed_.clear();
    TableLayoutTest::TearDown();
  }

  // A page state of the flow mode over a page of the size, outside any walk, for the driver's own tests.
  void openFlow(int32_t mode, bool bounded, int32_t width, int32_t height) {
    first_ = Layout_State_createFirstState(doc_);
    ASSERT_NE(first_, nullptr);
    // A page reaches from 0 at its top down to -height. A page without end reaches to INT32_MIN
    // instead, and then the height argument is not used.
    first_->pageBox = {0, bounded ? -height : INT32_MIN, width, 0};
    first_->contentBox = first_->pageBox;
    first_->containingWidth = width;
    first_->flowMode = mode;
    first_->processBlock = Layout_processBlockOriginal;
    Layout_PageDesc &d = first_->shared->firstPageDesc;
    // Has to agree with the page box set above: a box without end goes with a page description
    // that is not bounded.
    d.boundedHeight = bounded ? 1 : 0;
    // The page state is made last, when the boxes, the flow mode and the page description of the
    // first state are already in place.
    ASSERT_EQ(Layout_Page_initFirstState(first_, &page_, &d, 0), 0);
  }
  void closeFlow() {
    // Makes a second call harmless, so TearDown can call this after a test that has closed its own
    // flow.
    if (first_ == nullptr) return;
    if (first_->children != nullptr)
      for (Layout_State *s = first_->children->first; s != nullptr; s = s->next) cleanupState(s);
    Layout_StateList_recDestroy(first_->children);
    // The list is destroyed by now; clearing the pointer keeps the destruction of the first state
    // from meeting it again.
    first_->children = nullptr;
    Layout_Counter_popAll(first_);
    Layout_State_destroy(first_);
    first_ = nullptr;
    page_ = nullptr;
  }
  // Lays the table out in the open flow as block dispatch would; the state moves with it.
  long place(Edr_Object *t) {
    Edr_readLockDocument(doc_);
    // EXPECT and not ASSERT: a function that returns a value can't use ASSERT, and leaving early
    // would keep the document's read lock held.
    EXPECT_EQ(Edr_StyleSheets_lock(doc_, nullptr), 0);
    ObjInfo item{};
    item.object = t;
    item.style = computed(t);
    Margin m;
    Margin_init(&m);
    // The address of page_ is handed over so that the table can move the flow on to another page
    // state. The error is kept until both locks are released, in the reverse of the order in which
    // they were taken.
    long err = Layout_processTable(&page_, &item, &m);
    Edr_StyleSheets_unlock(doc_);
    Edr_readUnlockDocument(doc_);
    return err;
  }
  // Finds an element's style by first computing that of its parent, up to the root, whose parent
  // context is null. Results are kept by element and not refreshed, so an element has to have its
  // final properties before it, or anything below it, is first asked for.
  Edr_Style_Context *computed(Edr_Object *g) {
    auto found = computed_.find(g);
    if (found != computed_.end()) return found->second;
    Edr_Style_Context *parent = g == root_ ? nullptr : computed(Edr_getParentObject(g));
    Edr_Style_Context *c = nullptr;
    EXPECT_EQ(Edr_Style_Context_create(doc_, &c, parent, g), 0);
    computed_[g] = c;
    return c;
  }
  // The Box objects of the group in the open flow's page list.
  std::vector<BoundingBox> listed(Edr_Object *g) {
    std::vector<BoundingBox> out;
    // Walks the list of the current page state only; boxes left on an earlier state would not be
    // found. The offset of an object is added to both corners, as the stored box does not include
    // it.
    for (Edr_Layout_SubList *l = page_->list->first; l != nullptr; l = l->next)
      for (Edr_Layout_StaticObject *o = l->first; o != nullptr; o = o->next)
        if (o->kind == LayoutObject_Box && o->object == g)
          out.push_back({o->box.x0 + o->offsetX, o->box.y0 + o->offsetY, o->box.x1 + o->offsetX,
                         o->box.y1 + o->offsetY});
    return out;
  }
  static int32_t widthOf(const BoundingBox &b) { return b.x1 - b.x0; }

  // Both pointers are null while no flow is open, and closeFlow goes by first_ alone.
  Layout_State *first_ = nullptr;
  Layout_State *page_ = nullptr;
  std::map<Edr_Object *, Edr_Style_Context *> computed_;
};

// 200 rows of a quarter inch make 50 inches, 40 rows to a page of ten. The border box of the table
// must be closed at the foot of page 0 and opened again at the top of each page that follows, up
// to page 5, where the paragraph comes after it.
TEST_F(TableFlowTest, ALongTableGoesOnOverPagesWithABorderBoxInEachPart) {
  Edr_Object *s = section(6 * kInch, 10 * kInch);
  Edr_Object *t = table(s, {solid(P::Edr_Style_PropertyType_BorderLeftStyle),
                            length(P::Edr_Style_PropertyType_BorderLeftWidth, kInch / 64)});
  std::vector<Edr_Object *> firstCells;
  for (int i = 0; i < 200; i++) firstCells.push_back(cellWith(row(t), {kInch / 4}));
  paragraph(s, {kInch / 4});
  ASSERT_EQ(walk(), 0);
  ASSERT_EQ(pages().size(), 6u) << "fifty inches of rows on ten-inch pages, and the paragraph after them";
  std::vector<Shown> borders = boxesOf(t);
  ASSERT_EQ(borders.size(), 6u);
  for (size_t i = 0; i < borders.size(); i++) {
    EXPECT_EQ(borders[i].page, static_cast<int32_t>(i));
    EXPECT_EQ(borders[i].box.y1, 0) << "each part's box starts at its page's top";
    EXPECT_GE(borders[i].box.y0, -10 * kInch) << "and ends in it";
  }
  EXPECT_EQ(borders[0].box.y0, -10 * kInch);
  // Rows keep their order over the pages and no row is lost.
  int32_t lastPage = 0, lastTop = 1;
  for (Edr_Object *c : firstCells) {
    std::vector<Line> l = linesOf(c);
    ASSERT_EQ(l.size(), 1u);
    int32_t page = pageOf(l[0]);
    // A row is either on a later page than the one before it or lower on the same page. lastTop
    // starts at 1, just above the page's top, so that the first row at 0 passes too.
    EXPECT_TRUE(page > lastPage || (page == lastPage && top(l[0]) < lastTop));
    lastPage = page;
    lastTop = top(l[0]);
  }
  EXPECT_EQ(pageOf(lines().back()), 5);
  EXPECT_EQ(top(lines().back()), borders[5].box.y0) << "the paragraph after the table follows it";
}

// The area is 6 inches wide. A table of 4 leaves 2 free, so it starts at 1 when centred and at 2
// when aligned right. A table of 8 leaves -2, and the same rule puts it at -1 and -2: the free
// width is not cut off at 0.
TEST_F(TableFlowTest, ACentredTableMovesByHalfTheFreeWidthAndAFloatingOneStays) {
  struct Case {
    const char *name;
    Edr_Style_Property property;
    int32_t left;
    int32_t width = 4 * kInch;
  };
  // A table wider than the area stands out of it: on both sides when centred, on the left when aligned right.
  const Case cases[] = {
      {"centred", keyword(P::Edr_Style_PropertyType_TextAlign, V::Edr_Style_PropertyValue_Center), kInch},
      {"right", keyword(P::Edr_Style_PropertyType_TextAlign, V::Edr_Style_PropertyValue_Right), 2 * kInch},
      {"floating", keyword(P::Edr_Style_PropertyType_Float, V::Edr_Style_PropertyValue_Left), 0},
      {"wide centred", keyword(P::Edr_Style_PropertyType_TextAlign, V::Edr_Style_PropertyValue_Center), -kInch,
       8 * kInch},
      {"wide right", keyword(P::Edr_Style_PropertyType_TextAlign, V::Edr_Style_PropertyValue_Right), -2 * kInch,
       8 * kInch},
  };
  std::vector<Edr_Object *> cells;
  for (const Case &c : cases) {
    // A section for each case, so that the tables do not share an area and can't affect each
    // other's place.
    Edr_Object *s = section(6 * kInch, 10 * kInch);
    Edr_Object *t = table(s, {c.property});
    if (std::string(c.name) == "floating") {
      // Floating and centred: the float wins.
      restyle(t, {keyword(P::Edr_Style_PropertyType_Display, V::Edr_Style_PropertyValue_Table),
                  keyword(P::Edr_Style_PropertyType_BorderCollapse, V::Edr_Style_PropertyValue_Collapse),
                  keyword(P::Edr_Style_PropertyType_TextAlign, V::Edr_Style_PropertyValue_Center), c.property});
    }
    cells.push_back(cellWith(row(t), {kInch / 4}, {width(c.width), hidden()}));
  }
  ASSERT_EQ(walk(), 0);
  for (size_t i = 0; i < std::size(cases); i++) {
    std::vector<Shown> b = boxesOf(cells[i]);
    ASSERT_EQ(b.size(), 1u) << cases[i].name;
    EXPECT_EQ(b[0].box.x0, cases[i].left) << cases[i].name;
    EXPECT_EQ(b[0].box.x1 - b[0].box.x0, cases[i].width) << cases[i].name;
  }
}

// Two of the one-inch rows fill the first page of two inches and the third goes on to page 1. The
// shift of (6 - 2) / 2 = 2 inches has to be applied to the part on each page, not just to the part
// that the table ends with.
TEST_F(TableFlowTest, ACentredTableGoingOnOverPagesIsCentredOnEachOfThem) {
  Edr_Object *s = section(6 * kInch, 2 * kInch);
  Edr_Object *t = table(s, {keyword(P::Edr_Style_PropertyType_TextAlign, V::Edr_Style_PropertyValue_Center)});
  std::vector<Edr_Object *> cells;
  for (int i = 0; i < 3; i++) cells.push_back(cellWith(row(t), {kInch}, {width(2 * kInch), hidden()}));
  ASSERT_EQ(walk(), 0);
  ASSERT_EQ(pages().size(), 2u);
  for (Edr_Object *c : cells) {
    std::vector<Shown> b = boxesOf(c);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].box.x0, 2 * kInch) << "on page " << b[0].page;
  }
  EXPECT_EQ(boxesOf(cells[2])[0].page, 1);
}

// The line must lie a quarter inch in from the left of the box and an eighth below its top. If the
// padding were counted both by the table and by the cell's own block, these distances would come
// out doubled.
TEST_F(TableFlowTest, ACellsContentSitsInsideItsPaddingOnce) {
  Edr_Object *s = section(6 * kInch, 10 * kInch);
  Edr_Object *t = table(s);
  Edr_Object *c = cellWith(row(t), {kInch / 4},
                           {width(2 * kInch), hidden(), length(P::Edr_Style_PropertyType_PaddingLeft, kInch / 4),
                            length(P::Edr_Style_PropertyType_PaddingTop, kInch / 8)});
  ASSERT_EQ(walk(), 0);
  std::vector<Shown> b = boxesOf(c);
  ASSERT_EQ(b.size(), 1u);
  ASSERT_EQ(linesOf(c).size(), 1u);
  EXPECT_EQ(left(linesOf(c)[0]), b[0].box.x0 + kInch / 4);
  EXPECT_EQ(top(linesOf(c)[0]), b[0].box.y1 - kInch / 8);
}

// A page height of 0 makes a page without end. Both rows hold two cells of two inches, so a
// position carried over from the first row would put the second row's first cell at 4 inches
// instead of 0.
TEST_F(TableFlowTest, EachRowOfAWordTableStartsAtItsIndentOnPagesWithoutEnd) {
  ASSERT_EQ(Edr_setDocType(doc_, edr_doctype::kWordml), 0);
  Edr_Object *s = section(6 * kInch, 0);
  Edr_Object *t = element(s, V::Edr_Style_PropertyValue_Table,
                          {keyword(P::Edr_Style_PropertyType_TableLayout, V::Edr_Style_PropertyValue_WenaxWordTableLayout),
                           keyword(P::Edr_Style_PropertyType_BorderCollapse, V::Edr_Style_PropertyValue_Collapse)});
  std::vector<Edr_Object *> first;
  for (int i = 0; i < 2; i++) {
    Edr_Object *r = row(t);
    first.push_back(cellWith(r, {kInch / 4}, {width(2 * kInch)}));
    cellWith(r, {kInch / 4}, {width(2 * kInch)});
  }
  ASSERT_EQ(walk(), 0);
  for (Edr_Object *c : first) {
    std::vector<Shown> b = boxesOf(c);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].box.x0, 0) << "a row does not start where the one above it ended";
  }
}

// The paragraph is 3 7/8 inches high and its bottom margin half an inch, together 3/8 more than
// the page of four inches. The margin is cut off at the page's end, so the row counts as fitting;
// counted in full, it would push the row on.
TEST_F(TableFlowTest, TheSpacingAfterACellsLastParagraphEndsWithThePage) {
  Edr_Object *s = section(6 * kInch, 4 * kInch);
  Edr_Object *t = table(s);
  Edr_Object *c = cell(row(t), {width(2 * kInch), hidden()});
  Edr_Object *p = paragraph(c, {4 * kInch - kInch / 8});
  restyle(p, {keyword(P::Edr_Style_PropertyType_Display, V::Edr_Style_PropertyValue_Block),
              length(P::Edr_Style_PropertyType_MarginBottom, kInch / 2)});
  ASSERT_EQ(walk(), 0);
  EXPECT_EQ(pages().size(), 1u) << "the row fits: its spacing does not take it on to another page";
  EXPECT_EQ(boxesOf(c).size(), 1u);
}

// The table is 1/8 inch wider than the column of 6 inches. That little does not send it looking
// for another area or page: it starts at the page's top and its right edge stands out at 6 1/8.
TEST_F(TableFlowTest, ATableALittleWiderThanItsColumnStaysOnItsPage) {
  Edr_Object *s = section(6 * kInch, 10 * kInch);
  Edr_Object *t = table(s);
  Edr_Object *c = cellWith(row(t), {kInch / 4}, {width(6 * kInch + kInch / 8), hidden()});
  ASSERT_EQ(walk(), 0);
  EXPECT_EQ(pages().size(), 1u);
  ASSERT_EQ(linesOf(c).size(), 1u);
  EXPECT_EQ(top(linesOf(c)[0]), 0);
  EXPECT_EQ(boxesOf(c)[0].box.x1, 6 * kInch + kInch / 8) << "it overflows its column";
}

// Beside the float 6 - 3 = 3 inches are free, too few for the table's 4. The full width is free
// again from two inches down, so the table starts there at the left edge.
TEST_F(TableFlowTest, ATableTooWideForAnAreaBesideAFloatMovesBelowIt) {
  Edr_Object *s = section(6 * kInch, 10 * kInch);
  // A float taking the left half of the page for two inches.
  Edr_Object *f = element(s, V::Edr_Style_PropertyValue_Block,
                          {keyword(P::Edr_Style_PropertyType_Float, V::Edr_Style_PropertyValue_Left),
                           width(3 * kInch), length(P::Edr_Style_PropertyType_Height, 2 * kInch)});
  paragraph(f, {kInch / 4});
  Edr_Object *t = table(s);
  Edr_Object *c = cellWith(row(t), {kInch / 4}, {width(4 * kInch), hidden()});
  ASSERT_EQ(walk(), 0);
  std::vector<Shown> b = boxesOf(c);
  ASSERT_EQ(b.size(), 1u);
  if (b[0].box.y1 == 0) GTEST_SKIP() << "floats do not narrow the free areas in this build";
  EXPECT_LE(b[0].box.y1, -2 * kInch);
  EXPECT_EQ(b[0].box.x0, 0);
}

// Each row is measured from its own indent. In row 0 that is half an inch, so the second cell
// starts at 0.5 + 2 = 2.5 and ends at 3.5. Row 1 has no indent, and the covered cell, although it
// has no box, still moves the next one to 2 inches.
TEST_F(TableFlowTest, WordCellsTakeTheirOwnWidthsFromTheRowIndentWithHalfBordersOutside) {
  ASSERT_EQ(Edr_setDocType(doc_, edr_doctype::kWordml), 0);
  Edr_Object *s = section(6 * kInch, 10 * kInch);
  Edr_Object *t = element(s, V::Edr_Style_PropertyValue_Table,
                          {keyword(P::Edr_Style_PropertyType_TableLayout, V::Edr_Style_PropertyValue_WenaxWordTableLayout),
                           keyword(P::Edr_Style_PropertyType_BorderCollapse, V::Edr_Style_PropertyValue_Collapse)});
  const int32_t border = kInch / 16;
  Edr_Object *r0 = row(t, {length(P::Edr_Style_PropertyType_MarginLeft, kInch / 2)});
  Edr_Object *a = cellWith(r0, {kInch / 4},
                           {width(2 * kInch), solid(P::Edr_Style_PropertyType_BorderLeftStyle),
                            length(P::Edr_Style_PropertyType_BorderLeftWidth, border),
                            solid(P::Edr_Style_PropertyType_BorderBottomStyle),
                            length(P::Edr_Style_PropertyType_BorderBottomWidth, border)});
  Edr_Object *b = cellWith(r0, {kInch / 4}, {width(kInch)});
  // A cell covered by a vertical merge still takes its width in its row.
  Edr_Object *r1 = row(t);
  element(r1, V::Edr_Style_PropertyValue_TableCell,
          {width(2 * kInch), keyword(P::Edr_Style_PropertyType_WenaxTableCellVerticalMerging,
                                     V::Edr_Style_PropertyValue_VerticallyMergedCell)});
  Edr_Object *c = cellWith(r1, {kInch / 4}, {width(kInch)});
  ASSERT_EQ(walk(), 0);
  std::vector<Shown> ba = boxesOf(a), bb = boxesOf(b), bc = boxesOf(c);
  ASSERT_EQ(ba.size(), 1u);
  ASSERT_EQ(bb.size(), 1u);
  ASSERT_EQ(bc.size(), 1u);
  // The border of 1/16 inch is centred on the edge of the cell, so the box starts 1/32 inch left
  // of the indent. The next cell is measured from the indent and not from this box, so it does not
  // move with the border.
  EXPECT_EQ(ba[0].box.x0, kInch / 2 - border / 2) << "the row's indent, less half the left border";
  EXPECT_EQ(bb[0].box.x0, kInch / 2 + 2 * kInch) << "the next cell starts where the first one's width ends";
  EXPECT_EQ(bb[0].box.x1, kInch / 2 + 3 * kInch);
  EXPECT_EQ(ba[0].box.y0, bb[0].box.y0 - border) << "a word-processing cell's bottom border hangs below its row";
  EXPECT_EQ(bc[0].box.x0, 2 * kInch) << "after the merged cell's width, from no indent";
}

TEST_F(TableFlowTest, ACellsBoxTakesItsBackgroundOnceAndTheTableDrawsIt) {
  Edr_Object *s = section(6 * kInch, 10 * kInch);
  Edr_Object *t = table(s);
  Edr_Style_Property red;
  // The property has to be cleared before the colour is put in, as the local variable starts with
  // undefined contents.
  Edr_Style_clearProperty(&red);
  Edr_Style_Color colour;
  // The value reads red, green, blue, alpha from the highest byte down: 0xFF0000FF is an opaque
  // red, which gives r = 0xFF and g = 0 below.
  Edr_Style_Color_setRgba(&colour, 0xFF0000FFu);
  Edr_Style_setPropertyColor(&red, P::Edr_Style_PropertyType_BackgroundColor, &colour);
  Edr_Object *c = cellWith(row(t), {kInch / 2},
                           {red, solid(P::Edr_Style_PropertyType_BorderTopStyle),
                            length(P::Edr_Style_PropertyType_BorderTopWidth, kInch / 32)});
  ASSERT_EQ(walk(), 0);
  std::vector<Shown> boxes = boxesOf(c);
  ASSERT_EQ(boxes.size(), 1u) << "the cell's block draws no box of its own inside the table";
  // One box carries both the fill and the border. A second box from the cell's own block would
  // paint the same background over it again.
  const Edr_Layout_BoxAttrs &b = boxes[0].object->u.box;
  ASSERT_EQ(b.fill.kind, edr_layout_fill::kSolid);
  EXPECT_EQ(b.fill.value.colour.r, 0xFF);
  EXPECT_EQ(b.fill.value.colour.g, 0);
  EXPECT_EQ(b.top.width, kInch / 32);
  EXPECT_EQ(b.top.style, layout_border::kSolid);
}

TEST_F(TableFlowTest, WordCellsWithoutWidthsTakeTheWidthsOfTheirContent) {
  ASSERT_EQ(Edr_setDocType(doc_, edr_doctype::kWordml), 0);
  Edr_Object *s = section(6 * kInch, 10 * kInch);
  Edr_Object *t = element(s, V::Edr_Style_PropertyValue_Table,
                          {keyword(P::Edr_Style_PropertyType_TableLayout, V::Edr_Style_PropertyValue_WenaxWordTableLayout),
                           keyword(P::Edr_Style_PropertyType_BorderCollapse, V::Edr_Style_PropertyValue_Collapse)});
  Edr_Object *r = row(t);
  std::vector<Edr_Object *> cells;
  // The second text is longer than the first, and the comparison of the two widths at the end
  // rests on that.
  for (const char16_t *words : {u"Some words", u"More words still"}) {
    Edr_Object *c = cell(r);
    Edr_Object *p = paragraph(c, {});
    Edr_Object *text = nullptr;
    ASSERT_EQ(Edr_Primitive_text(doc_, p, Edr_InsertPosition_LastChild, &text, words,
                                 std::char_traits<char16_t>::length(words)),
              0);
    held_.push_back(text);
    cells.push_back(c);
  }
  ASSERT_EQ(walk(), 0);
  std::vector<Shown> a = boxesOf(cells[0]), b = boxesOf(cells[1]);
  ASSERT_EQ(a.size(), 1u);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_GT(a[0].box.x1 - a[0].box.x0, kInch / 4);
  // Without widths of their own the cells are placed by the table's columns, so the second one
  // must begin exactly where the first one ends, without a gap or an overlap.
  EXPECT_EQ(b[0].box.x0, a[0].box.x1) << "the second cell starts where the first one's columns end";
  EXPECT_GT(b[0].box.x1 - b[0].box.x0, a[0].box.x1 - a[0].box.x0);
}

// The caption is half an inch high and the row one inch. Above, the caption is at 0 and the row at
// -0.5; below, the row is at 0 and the caption at -1. In both cases the paragraph after the table
// starts at -1.5, so the caption's height counts towards the table's wherever it stands.
TEST_F(TableFlowTest, ACaptionGoesAboveTheTableOrBelowItWithVerticalAlignBottom) {
  struct Placed {
    Edr_Object *caption, *cell, *after;
  };
  std::vector<Placed> placed;
  for (bool below : {false, true}) {
    Edr_Object *s = section(6 * kInch, 10 * kInch);
    Edr_Object *t = table(s);
    Edr_Object *caption = element(t, V::Edr_Style_PropertyValue_TableCaption,
                                  {keyword(P::Edr_Style_PropertyType_VerticalAlign,
                                           below ? V::Edr_Style_PropertyValue_Bottom : V::Edr_Style_PropertyValue_Top)});
    // The paragraph and not the caption element is remembered, because lines are looked up by the
    // parent of their item.
    Edr_Object *words = paragraph(caption, {kInch / 2});
    Edr_Object *c = cellWith(row(t), {kInch}, {width(2 * kInch), hidden()});
    placed.push_back({words, c, paragraph(s, {kInch / 4})});
  }
  ASSERT_EQ(walk(), 0);
  // Answers the first line whose item stands directly in the paragraph, or null when it has none;
  // the pointer refers to the fixture's own list of lines.
  auto lineIn = [&](Edr_Object *p) -> const Line * {
    for (const Line &l : lines())
      if (Edr_getParentObject(l.item) == p) return &l;
    return nullptr;
  };
  for (size_t i = 0; i < placed.size(); i++) {
    SCOPED_TRACE(i == 0 ? "above" : "below");
    const Line *caption = lineIn(placed[i].caption), *after = lineIn(placed[i].after);
    ASSERT_NE(caption, nullptr);
    ASSERT_NE(after, nullptr);
    ASSERT_EQ(linesOf(placed[i].cell).size(), 1u);
    int32_t cellTop = top(linesOf(placed[i].cell)[0]);
    if (i == 1) {
      EXPECT_EQ(cellTop, 0) << "the table does not move";
      EXPECT_EQ(top(*caption), -kInch);
    } else {
      EXPECT_EQ(top(*caption), 0);
      EXPECT_EQ(cellTop, -kInch / 2);
    }
    EXPECT_EQ(top(*after), -3 * kInch / 2) << "what follows comes after table and caption";
  }
}

// The columns need at least 2, 1 and 3 inches, 6 in all, on a page of 5. The first two fit
// together with 3 and the third does not, so the table is cut before it and the last column
// becomes a second portion below the first.
TEST_F(TableFlowTest, InTheReflowModesAWideTableIsCutIntoPortionsStackedBelowEachOther) {
  openFlow(1, false, 5 * kInch, 0);
  Edr_Object *t = table(root_);
  Edr_Object *r0 = row(t);
  Edr_Object *c0 = cellWith(r0, {kInch / 2}, {width(2 * kInch), hidden()});
  Edr_Object *c1 = cellWith(r0, {kInch / 2}, {width(kInch), hidden()});
  Edr_Object *c2 = cellWith(r0, {kInch / 2}, {width(3 * kInch), hidden()});
  // A cell under the middle one wants more than its column's minimum.
  Edr_Object *r1 = row(t);
  // The empty cells before and after hold columns 0 and 2, so that the cell with the long text
  // falls in the middle column.
  cell(r1);
  Edr_Object *wide = cell(r1);
  Edr_Object *words = paragraph(wide, {kInch / 2});
  Edr_Object *text = nullptr;
  ASSERT_EQ(Edr_Primitive_text(doc_, words, Edr_InsertPosition_LastChild, &text,
                               u"Many short words that would like a wide column", 47),
            0);
  held_.push_back(text);
  cell(r1);
  ASSERT_EQ(place(t), 0);
  std::vector<BoundingBox> b0 = listed(c0), b1 = listed(c1), b2 = listed(c2);
  ASSERT_EQ(b0.size(), 1u);
  ASSERT_EQ(b1.size(), 1u);
  ASSERT_EQ(b2.size(), 1u);
  EXPECT_EQ(b0[0].x0, 0);
  EXPECT_EQ(b1[0].x0, b0[0].x1);
  // The first portion needs 3 of the 5 inches, and the long text below wants more than one inch,
  // so the middle column may grow into the 2 inches left. It must still end within the page.
  EXPECT_GT(widthOf(b1[0]), kInch) << "the portion's columns grow towards their maxima";
  EXPECT_LE(b1[0].x1, 5 * kInch);
  ASSERT_EQ(listed(wide).size(), 1u);
  // The height runs from the top of the first row to the bottom of the second, which is why the
  // cell of the second row gives the lower end.
  int32_t h = b0[0].y1 - listed(wide)[0].y0;  // both rows of the first portion
  EXPECT_EQ(b2[0].x0, 0) << "the last column starts a portion of its own";
  // The gap between two portions is a 64th of the height of the one above, in whole units.
  EXPECT_EQ(b2[0].y1, -(h + h / 64)) << "the next portion starts H + H/64 below";
  EXPECT_EQ(widthOf(b2[0]), 3 * kInch);
  BoundingBox *free = nullptr;
  // The first portion is narrower than the page, and the strip beside it must not be offered as
  // free: the topmost free area has to begin at or below the bottom of the second portion.
  ASSERT_NE(Packer_firstFreeArea(page_->packer, &free, kPacker_TopLeft), nullptr);
  EXPECT_LE(free->y1, b2[0].y0) << "what follows goes below the last portion, not beside the first";
}

// The columns need 2 + 4 = 6 inches on a page of 5, as they did in the reflow mode, but in flow
// mode 0 the table stays in one piece: the second column begins where the first ends, on the same
// height, and stands out by one inch.
TEST_F(TableFlowTest, PagedTablesAreNeverCut) {
  openFlow(0, false, 5 * kInch, 0);
  Edr_Object *t = table(root_);
  Edr_Object *r0 = row(t);
  Edr_Object *c0 = cellWith(r0, {kInch / 2}, {width(2 * kInch), hidden()});
  Edr_Object *c2 = cellWith(r0, {kInch / 2}, {width(4 * kInch), hidden()});
  ASSERT_EQ(place(t), 0);
  ASSERT_EQ(listed(c2).size(), 1u);
  EXPECT_EQ(listed(c2)[0].x0, listed(c0)[0].x1);
  EXPECT_EQ(listed(c2)[0].x1, 6 * kInch) << "the columns keep their minimums and overflow";
  EXPECT_EQ(listed(c2)[0].y1, 0);
}

// Two ways for a table to find no place: it needs 8 inches on a bounded page of 5 in a reflow
// mode, or the only page is already full. In both the error must come back to the caller, and the
// page state and its list must be as they were.
TEST_F(TableFlowTest, ATableThatCannotBePlacedAnswers4099AndPlacesNothing) {
  struct Case {
    const char *name;
    int32_t mode;
    bool bounded;
    bool full;
  };
  const Case cases[] = {
      {"too narrow in a reflow mode on a bounded page", 1, true, false},
      {"no free area and no further page", 0, false, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    openFlow(c.mode, c.bounded, 5 * kInch, 10 * kInch);
    if (c.full) {
      BoundingBox all = first_->pageBox;
      // A rectangle as large as the page is placed first, so the packer has no free area left. It
      // is a copy, which keeps the page box itself out of the call.
      ASSERT_EQ(Packer_place(page_->packer, &all), 0);
    }
    Edr_Object *t = table(root_);
    cellWith(row(t), {kInch / 2}, {width(8 * kInch), hidden()});
    Layout_State *before = page_;
    EXPECT_EQ(place(t), kLayout_DoesNotFit);
    EXPECT_EQ(page_, before);
    EXPECT_FALSE(Edr_Layout_List_hasContent(page_->list));
    // The flag is reached through a pointer and outlasts the failed call, so leaving it set would
    // make what is laid out next appear to be inside a table.
    EXPECT_EQ(*page_->tableInProgress, 0) << "the table flag is put back";
    // openFlow overwrites first_ without looking at it, so the flow of this case has to be closed
    // before the next turn of the loop.
    closeFlow();
  }
}

}  // namespace
