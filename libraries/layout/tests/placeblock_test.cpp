// Block placement through the walk: a scripted line filler puts fixed boxes into each line and answers the
// stop codes a test chooses, and the laid-out boxes are checked where they ended up.
#include <gtest/gtest.h>

#include <deque>
#include <iterator>
#include <string>
#include <vector>

#include "display/clip.h"
#include "display/displaycont.h"
#include "display/staticobject.h"
#include "edr/sections.h"
#include "font/font_state.h"
#include "url/url.h"
#include "layout/floats.h"
#include "layoutstore/container.h"
#include "layoutstore/displaylist.h"
#include "layout/linespace.h"
#include "layout/margin.h"
#include "layout/placeblock.h"
#include "layout/state.h"
#include "wasp/path.h"
#include "edr/traverse.h"
#include "walk_fixture.h"

namespace {

using walktest::kInch;
using walktest::keyword;
using walktest::length;

struct Step {
  int32_t width;
  int32_t ascent;
  int32_t descent;
  long code;
  int32_t runFontSize = 0;  // the largest font size of the line's text, as placing text records it; 0 none
};

struct Placed {
  Edr_Layout_StaticObject *object;
  int32_t page;
};

std::deque<Step> &script() {
  static std::deque<Step> s;
  return s;
}
std::vector<Placed> &placed() {
  static std::vector<Placed> p;
  return p;
}
std::vector<int32_t> &lineStarts() {
  static std::vector<int32_t> v;
  return v;
}
// The indent the page record says a block still owes, as each line is filled (INT_MIN: none).
std::vector<int32_t> &pendingIndents() {
  static std::vector<int32_t> v;
  return v;
}
// Whether each line was filled under a table cell's explicit-width mark.
std::vector<bool> &cellMarks() {
  static std::vector<bool> v;
  return v;
}

// Takes the inline items up to the next block-level one and puts the script's next box on the line.
long scriptedSegment(Layout_State *state, Layout_LineTabs *, Layout_Iter *iter, int32_t *lineStart, int32_t *lineEnd,
                     int32_t, int *, int32_t) {
  // One inline item per line: the block ends when they are used up.
  ObjInfo item{};
  if (long err = Layout_Iter_getNextObj(iter, &item); err != 0) return err;
  if (item.object == nullptr) return kLayout_LineBlockEnd;
  if (Layout_isBlockLevel(item.style, item.object) || Layout_isLineBreak(item.style, item.object)) {
    Layout_Iter_requeueFrom(iter, &item);
    return kLayout_LineBlockEnd;
  }
  // Wrapping objects are the block's to lay out: they and what they hold are passed over, as line filling does.
  const uint16_t wrapping = Edr_Style_getProperty(item.style, Edr_Style_PropertyType_WenaxTextWrapping, nullptr, nullptr);
  if (wrapping != 0 && wrapping != Edr_Style_PropertyValue_Inline) {
    Edr_Object *wrapped = item.object;
    for (;;) {
      if (long err = Layout_Iter_getNextObj(iter, &item); err != 0) return err;
      if (item.object == nullptr) return kLayout_LineBlockEnd;
      if (!Edr_Object_isAncestor(item.object, wrapped) && item.object != Edr_Iterator_wrappingPlaceholder()) break;
    }
  }
  if (script().empty()) return kLayout_LineBlockEnd;
  Step step = script().front();
  script().pop_front();
  lineStarts().push_back(*lineStart);
  cellMarks().push_back((state->blockFlags & layout_block::kCellWidthGiven) != 0);
  pendingIndents().push_back(state->pageDesc != nullptr && state->pageDesc->indentPending ? state->pageDesc->pendingIndent
                                                                                           : INT32_MIN);
  if (step.runFontSize > 0) state->largestFontSize = step.runFontSize;
  if (step.width > 0) {
    Edr_Layout_StaticObject *o = Edr_Layout_StaticObject_create(state, LayoutObject_Box, nullptr, nullptr, 0);
    if (o == nullptr) return 1;
    o->box = {0, -step.descent, step.width, step.ascent};
    int32_t start = *lineStart, end = *lineEnd;
    Layout_Utils_placeInlineObject(o, 0, &start, &end, 0, 0);
    *lineStart = start;
    Edr_Layout_List_addToEnd(state->inlineList, o);
    placed().push_back({o, state->pageDesc != nullptr ? state->pageDesc->page : -1});
  }
  return step.code;
}

class PlaceBlockTest : public walktest::WalkTest {
 protected:
  void beforeDocument() override {
    walktest::WalkTest::beforeDocument();
    // Empty lines take the height of their font: the engine gets the compiled-in font library.
    startFonts();
    Layout_getHooks()->placeBlock = Layout_placeBlock;
    Layout_getHooks()->placeLineSegment = scriptedSegment;
    script().clear();
    placed().clear();
    lineStarts().clear();
    cellMarks().clear();
    pendingIndents().clear();
  }
  void afterDocument() override {
    stopFonts();
  }
  Edr_Object *section(int32_t height) {
    return group(root_, {length(Edr_Style_PropertyType_Height, height)});
  }
  Edr_Object *paragraph(Edr_Object *parent, std::initializer_list<Edr_Style_Property> more = {}) {
    Edr_Object *g = group(parent, more);
    std::vector<Edr_Style_Property> props = {keyword(Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_Block)};
    props.insert(props.end(), more.begin(), more.end());
    Edr_StyleRule *rule = nullptr;
    EXPECT_EQ(Edr_StyleRule_create(&rule), 0);
    for (const Edr_Style_Property &p : props) EXPECT_EQ(Edr_StyleRule_addProperty(rule, &p), 0);
    EXPECT_EQ(Edr_Obj_setGroupInlineStyleRule(doc_, g, rule), 0);
    return g;
  }
  // A paragraph with n inline items, one for each line of the script.
  Edr_Object *lines(Edr_Object *parent, int n, std::initializer_list<Edr_Style_Property> more = {}) {
    Edr_Object *p = paragraph(parent, more);
    for (int i = 0; i < n; i++) group(p, {keyword(Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_Inline)});
    return p;
  }
  // The top of a placed object on its page.
  static int32_t top(const Placed &p) { return p.object->box.y1 + p.object->offsetY; }
  static int32_t left(const Placed &p) { return p.object->box.x0 + p.object->offsetX; }
};

TEST_F(PlaceBlockTest, LinesStackDownThePageAndATallOneMovesToTheNext) {
  Edr_Object *s = section(3 * kInch);
  lines(s, 4);
  // Two lines of one inch, then one of 1.5 inches that no longer fits, then another.
  script() = {{kInch, kInch / 2, kInch / 2, 0}, {kInch, kInch / 2, kInch / 2, 0},
              {kInch, 3 * kInch / 4, 3 * kInch / 4, 0}, {kInch, 3 * kInch / 4, 3 * kInch / 4, 0},
              {kInch, kInch / 2, kInch / 2, kLayout_LineBlockEnd}};
  ASSERT_EQ(walk(), 0);
  ASSERT_EQ(placed().size(), 5u) << "the thrown-away line is filled again on the next page";
  EXPECT_EQ(top(placed()[0]), 0);
  EXPECT_EQ(placed()[0].page, 0);
  EXPECT_EQ(top(placed()[1]), -kInch);
  EXPECT_EQ(placed()[3].page, 1) << "the line too tall for the rest of the page goes to the next";
  EXPECT_EQ(top(placed()[3]), 0);
  EXPECT_EQ(top(placed()[4]), -3 * kInch / 2);
  EXPECT_EQ(pages().size(), 2u);
}

TEST_F(PlaceBlockTest, LinesFlowBesideAPictureTheTextWrapsAround) {
  Edr_Object *s = section(11 * kInch);
  Edr_Object *p = paragraph(s);
  // A 3 by 2 inch picture at the paragraph's top-left corner, the text to its right and below it.
  Edr_Object *w = group(p, {keyword(Edr_Style_PropertyType_WenaxTextWrapping, Edr_Style_PropertyValue_Square),
                            keyword(Edr_Style_PropertyType_WenaxImageAnchorHorizontal, Edr_Style_PropertyValue_Paragraph),
                            keyword(Edr_Style_PropertyType_WenaxImageAnchorVertical, Edr_Style_PropertyValue_Paragraph),
                            length(Edr_Style_PropertyType_Width, 3 * kInch),
                            length(Edr_Style_PropertyType_Height, 2 * kInch)});
  const std::u16string caption = u"picture";
  ASSERT_EQ(Edr_Primitive_text(doc_, w, Edr_InsertPosition_LastChild, nullptr, caption.data(), caption.size()), 0);
  for (int i = 0; i < 3; i++) group(p, {keyword(Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_Inline)});
  script() = {{kInch, kInch / 2, kInch / 2, 0}, {kInch, kInch / 2, kInch / 2, 0},
              {kInch, kInch / 2, kInch / 2, kLayout_LineBlockEnd}};
  ASSERT_EQ(walk(), 0);
  ASSERT_EQ(lineStarts().size(), 3u);
  EXPECT_EQ(lineStarts()[0], 3 * kInch) << "beside the picture";
  EXPECT_EQ(lineStarts()[1], 3 * kInch);
  EXPECT_EQ(lineStarts()[2], 0) << "below it the line starts at the edge again";
  EXPECT_EQ(top(placed()[2]), -2 * kInch);
}

TEST_F(PlaceBlockTest, EachLineHangsFromItsTopBelowThePagesTopMargin) {
  // Lines taller above their baseline than below, and the other way round: each object's top meets the
  // top of its line, and the first line's top is the page's top margin.
  struct Case {
    const char *name;
    int32_t ascent, descent;
  };
  const Case cases[] = {
      {"mostly above the baseline", 3 * kInch / 4, kInch / 4},
      {"mostly below the baseline", kInch / 4, 3 * kInch / 4},
  };
  for (const Case &c : cases) {
    Edr_Object *s = group(root_, {length(Edr_Style_PropertyType_Height, 4 * kInch),
                                  length(Edr_Style_PropertyType_MarginTop, kInch)});
    lines(s, 2);
    script().push_back({kInch, c.ascent, c.descent, 0});
    script().push_back({kInch, c.ascent, c.descent, kLayout_LineBlockEnd});
  }
  ASSERT_EQ(walk(), 0);
  ASSERT_EQ(placed().size(), 2 * std::size(cases));
  for (size_t i = 0; i < std::size(cases); i++) {
    EXPECT_EQ(top(placed()[2 * i]), -kInch) << cases[i].name;
    EXPECT_EQ(top(placed()[2 * i + 1]), -2 * kInch) << cases[i].name;
  }
}

constexpr int32_t kPt = kInch / 72;

Edr_Style_Property edge(int32_t id, int32_t value) { return length(id, value); }

// The gap between two one-line paragraphs with the first's bottom and the second's top margin.
TEST_F(PlaceBlockTest, VerticalMarginsCollapse) {
  struct Case {
    int32_t bottom;
    int32_t top;
    bool border;
    int32_t gap;
  };
  const Case cases[] = {
      {12 * kPt, 18 * kPt, false, 18 * kPt},
      {12 * kPt, -4 * kPt, false, 8 * kPt},
      {-12 * kPt, 4 * kPt, false, 0},
      // A border between the blocks: its width and both margins.
      {12 * kPt, 18 * kPt, true, 31 * kPt},
  };
  // One section (and so one page) for each case.
  for (const Case &c : cases) {
    Edr_Object *s = section(10 * kInch);
    lines(s, 1);
    if (c.border) {
      // The outer block's top border lies between its margin and its first child's.
      Edr_Object *outer = paragraph(s, {edge(Edr_Style_PropertyType_MarginTop, c.bottom),
                                        keyword(Edr_Style_PropertyType_BorderTopStyle, Edr_Style_PropertyValue_Solid),
                                        edge(Edr_Style_PropertyType_BorderTopWidth, kPt)});
      lines(outer, 1, {edge(Edr_Style_PropertyType_MarginTop, c.top)});
    } else {
      lines(s, 1, {edge(Edr_Style_PropertyType_MarginBottom, c.bottom)});
      lines(s, 1, {edge(Edr_Style_PropertyType_MarginTop, c.top)});
    }
    for (int i = 0; i < (c.border ? 2 : 3); i++) script().push_back({kInch, kInch / 2, kInch / 2, kLayout_LineBlockEnd});
  }
  ASSERT_EQ(walk(), 0);
  // Each case places a leading paragraph's line, then (without a border) the first block's and the second's.
  size_t at = 0;
  for (const Case &c : cases) {
    if (!c.border) at++;
    ASSERT_LT(at + 1, placed().size());
    EXPECT_EQ(top(placed()[at]) - kInch - top(placed()[at + 1]), c.gap) << c.bottom << " then " << c.top;
    at += 2;
  }
}

TEST_F(PlaceBlockTest, TheFirstLineOfAnEmptyPageIsPlacedEvenWhenTallerThanThePage) {
  Edr_Object *s = section(2 * kInch);
  lines(s, 2);
  script() = {{kInch, 3 * kInch / 2, 3 * kInch / 2, 0}, {kInch, kInch / 4, kInch / 4, kLayout_LineBlockEnd}};
  ASSERT_EQ(walk(), 0);
  ASSERT_EQ(placed().size(), 2u);
  EXPECT_EQ(placed()[0].page, 0);
  EXPECT_EQ(top(placed()[0]), 0);
  EXPECT_EQ(placed()[1].page, 1) << "nothing is left of the first page";
}

TEST_F(PlaceBlockTest, AnEmptyParagraphTakesItsFontsHeightAndAFullWidthStrip) {
  Edr_Object *s = section(5 * kInch);
  lines(s, 1);
  lines(s, 1);
  // A lone forced break, then a line of the next paragraph.
  script() = {{0, 0, 0, kLayout_LineForcedBreak}, {kInch, kInch / 4, kInch / 4, kLayout_LineBlockEnd}};
  ASSERT_EQ(walk(), 0);
  ASSERT_EQ(placed().size(), 1u);
  EXPECT_LT(top(placed()[0]), 0) << "the empty line keeps its font's height";
  EXPECT_GT(top(placed()[0]), -kInch / 2);
}

// A block whose nested blocks run on to the next page claims there only what it placed there: the block
// after it follows on the same page.
TEST_F(PlaceBlockTest, ABlockWhoseChildrenMoveToTheNextPageClaimsOnlyWhatItPlacedThere) {
  // Half an inch stays free on the first page, too little for the second child's line.
  Edr_Object *s = section(7 * kInch / 2);
  lines(s, 2);
  Edr_Object *outer = paragraph(s);
  Edr_Object *first = group(outer, {keyword(Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_TableCell)});
  lines(first, 1);
  Edr_Object *second = group(outer, {keyword(Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_TableCell)});
  lines(second, 1);
  lines(s, 1);
  // The second child's line is filled twice: thrown away on the first page, placed on the second.
  for (int i = 0; i < 6; i++) script().push_back({kInch, kInch / 2, kInch / 2, i == 0 ? 0 : kLayout_LineBlockEnd});
  ASSERT_EQ(walk(), 0);
  ASSERT_EQ(placed().size(), 6u);
  EXPECT_EQ(placed()[2].page, 0);
  EXPECT_EQ(top(placed()[2]), -2 * kInch);
  EXPECT_EQ(placed()[4].page, 1) << "the second child does not fit on the first page";
  EXPECT_EQ(top(placed()[4]), 0);
  EXPECT_EQ(placed()[5].page, 1) << "the paragraph after the block follows on the same page";
  EXPECT_EQ(top(placed()[5]), -kInch);
  EXPECT_EQ(pages().size(), 2u);
}

// A line that goes on beside an aligned tab's text goes on where that text ends, also when the first line
// hangs left of the block's content.
TEST_F(PlaceBlockTest, ALineGoesOnWhereItsAlignedTextEnds) {
  struct Case {
    const char *name;
    int32_t marginLeft;
    int32_t indent;
  };
  const Case cases[] = {
      {"no indent", 0, 0},
      {"hanging first line", kInch, -kInch},
      {"indented first line", 0, kInch / 4},
  };
  for (const Case &c : cases) {
    Edr_Object *s = section(10 * kInch);
    lines(s, 2, {edge(Edr_Style_PropertyType_MarginLeft, c.marginLeft), edge(Edr_Style_PropertyType_TextIndent, c.indent)});
    script().push_back({kInch / 2, kInch / 4, kInch / 4, kLayout_LineAlignedTab});
    script().push_back({kInch / 2, kInch / 4, kInch / 4, kLayout_LineBlockEnd});
  }
  ASSERT_EQ(walk(), 0);
  ASSERT_EQ(placed().size(), 2 * std::size(cases));
  for (size_t i = 0; i < std::size(cases); i++) {
    const Case &c = cases[i];
    const Placed &first = placed()[2 * i], &second = placed()[2 * i + 1];
    EXPECT_EQ(left(first), c.marginLeft + c.indent) << c.name;
    EXPECT_EQ(left(second), c.marginLeft + c.indent + kInch / 2) << c.name << ": beside the first part";
    EXPECT_EQ(top(second), top(first)) << c.name << ": on the same line";
  }
}

// A first line that moves to the next page keeps its indent there, and the page record says so.
TEST_F(PlaceBlockTest, AnIndentNotYetSpentTravelsToTheNextPage) {
  Edr_Object *s = section(2 * kInch);
  lines(s, 1);
  lines(s, 1, {edge(Edr_Style_PropertyType_TextIndent, kInch / 2)});
  script() = {{kInch, 3 * kInch / 4, 3 * kInch / 4, kLayout_LineBlockEnd},
              {kInch, kInch / 2, kInch / 2, kLayout_LineBlockEnd},
              {kInch, kInch / 2, kInch / 2, kLayout_LineBlockEnd}};
  ASSERT_EQ(walk(), 0);
  ASSERT_EQ(placed().size(), 3u);
  EXPECT_EQ(placed()[2].page, 1);
  EXPECT_EQ(left(placed()[2]), kInch / 2) << "the indent is applied on the new page";
  ASSERT_EQ(pendingIndents().size(), 3u);
  EXPECT_EQ(pendingIndents()[1], INT32_MIN);
  EXPECT_EQ(pendingIndents()[2], kInch / 2);
}

// A list label that cannot be made ends the block with that error, and nothing of the block is left over.
long failLabel(Layout_State *, Layout_Iter *, Edr_Style_Context *, int32_t *, Layout_Label *) { return 8; }

TEST_F(PlaceBlockTest, ALabelThatCannotBeMadeEndsTheBlockWithItsError) {
  Layout_getHooks()->makeLabel = failLabel;
  Edr_Object *s = section(2 * kInch);
  Edr_Object *item = group(s, {keyword(Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_ListItem)});
  group(item, {keyword(Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_Inline)});
  script() = {{kInch, kInch / 4, kInch / 4, kLayout_LineBlockEnd}};
  EXPECT_EQ(walk(), 8);
  EXPECT_TRUE(placed().empty());
}

TEST_F(PlaceBlockTest, AColumnBreakUsesUpTheRestOfTheColumn) {
  Edr_Object *s = section(5 * kInch);
  lines(s, 2);
  script() = {{kInch, kInch / 2, kInch / 2, kLayout_LineColumnBreak}, {kInch, kInch / 2, kInch / 2, kLayout_LineBlockEnd}};
  ASSERT_EQ(walk(), 0);
  ASSERT_EQ(placed().size(), 2u);
  EXPECT_EQ(placed()[1].page, 1);
  EXPECT_EQ(top(placed()[1]), 0);
}

TEST_F(PlaceBlockTest, AFirstLineIndentMovesOnlyTheFirstLine) {
  Edr_Object *s = section(5 * kInch);
  lines(s, 2, {edge(Edr_Style_PropertyType_TextIndent, kInch / 2)});
  script() = {{kInch, kInch / 4, kInch / 4, 0}, {kInch, kInch / 4, kInch / 4, kLayout_LineBlockEnd}};
  ASSERT_EQ(walk(), 0);
  ASSERT_EQ(placed().size(), 2u);
  EXPECT_EQ(left(placed()[0]), kInch / 2);
  EXPECT_EQ(left(placed()[1]), 0);
}

TEST_F(PlaceBlockTest, CentredLinesShareTheirSpareWidth) {
  Edr_Object *s = section(5 * kInch);
  lines(s, 1, {keyword(Edr_Style_PropertyType_TextAlign, Edr_Style_PropertyValue_Center)});
  script() = {{kInch, kInch / 4, kInch / 4, kLayout_LineBlockEnd}};
  ASSERT_EQ(walk(), 0);
  ASSERT_EQ(placed().size(), 1u);
  EXPECT_EQ(left(placed()[0]), (540672 - kInch) / 2);
}

// The border boxes the block border hook is asked for, with the border widths it is given.
struct BorderSeen {
  int32_t top;
  int32_t bottom;
};
std::vector<BorderSeen> &bordersSeen() {
  static std::vector<BorderSeen> v;
  return v;
}
long recordBorder(Layout_State *, Edr_Layout_List *, Edr_Object *, Edr_Style_Context *, const BoundingBox *,
                  const Layout_Edges *borders, const Layout_Edges *, Edr_Layout_StaticObject **object) {
  *object = nullptr;
  bordersSeen().push_back({borders->top, borders->bottom});
  return 0;
}

TEST_F(PlaceBlockTest, SlideTextIsSpacedByTheLargestTextOfItsLine) {
  ASSERT_EQ(Edr_setDocType(doc_, edr_doctype::kPptml), 0);
  const int32_t pt = kInch / 72;
  Edr_Style_LineHeight *single = nullptr;
  ASSERT_EQ(Edr_Style_LineHeight_create(&single, kLayout_LineMultiple, 100 << 16, 0), 0);
  Edr_Style_Property spacing;
  Edr_Style_initialiseProperty(&spacing);
  Edr_Style_setPropertyLineHeight(&spacing, Edr_Style_PropertyType_WenaxLineHeight, single);
  // A paragraph styled at 32 points whose text is 16 points, then one whose text is of its own size.
  struct Case {
    int32_t runFontSize;
    int32_t spacedBy;
  };
  const Case cases[] = {{16 * pt, 16 * pt}, {0, 32 * pt}};
  for (const Case &c : cases) {
    Edr_Object *s = section(10 * kInch);
    lines(s, 2, {length(Edr_Style_PropertyType_FontSize, 32 * pt), spacing});
    script().push_back({kInch, 12 * pt, 4 * pt, 0, c.runFontSize});
    script().push_back({kInch, 12 * pt, 4 * pt, kLayout_LineBlockEnd, c.runFontSize});
  }
  Edr_Style_destroyProperty(&spacing);
  ASSERT_EQ(walk(), 0);
  ASSERT_EQ(placed().size(), 2 * std::size(cases));
  for (size_t i = 0; i < std::size(cases); i++) {
    const int32_t pitch = top(placed()[2 * i]) - top(placed()[2 * i + 1]);
    EXPECT_NEAR(pitch, 1.198 * cases[i].spacedBy, 4) << i;
  }
}

TEST_F(PlaceBlockTest, WordParagraphsWithTheSameBordersDrawOneBox) {
  ASSERT_EQ(Edr_setDocType(doc_, edr_doctype::kWordml), 0);
  Layout_getHooks()->makeBlockBorderObject = recordBorder;
  const int32_t w = kInch / 72;
  auto bordered = [&](Edr_Object *parent) {
    return lines(parent, 1,
                 {keyword(Edr_Style_PropertyType_BorderTopStyle, Edr_Style_PropertyValue_Solid),
                  edge(Edr_Style_PropertyType_BorderTopWidth, w),
                  keyword(Edr_Style_PropertyType_BorderBottomStyle, Edr_Style_PropertyValue_Solid),
                  edge(Edr_Style_PropertyType_BorderBottomWidth, w)});
  };
  struct Case {
    uint16_t outerDisplay;
    std::vector<BorderSeen> expected;
  };
  const Case cases[] = {
      {Edr_Style_PropertyValue_Block, {{w, 0}, {0, 0}, {0, w}}},
      {Edr_Style_PropertyValue_TableCell, {{w, w}, {w, w}, {w, w}}},
  };
  for (const Case &c : cases) {
    Edr_Object *s = section(10 * kInch);
    Edr_Object *outer = group(s, {keyword(Edr_Style_PropertyType_Display, c.outerDisplay)});
    for (int i = 0; i < 3; i++) {
      bordered(outer);
      script().push_back({kInch, kInch / 4, kInch / 4, kLayout_LineBlockEnd});
    }
  }
  ASSERT_EQ(walk(), 0);
  // The outer blocks have no borders of their own: only the paragraphs' are counted.
  std::vector<BorderSeen> seen;
  for (const BorderSeen &b : bordersSeen())
    if (!seen.empty() || b.top != 0 || b.bottom != 0) seen.push_back(b);
  ASSERT_GE(seen.size(), 3u);
  size_t at = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.outerDisplay);
    for (size_t i = 0; i < 3; i++, at++) {
      while (at < seen.size() && seen[at].top == 0 && seen[at].bottom == 0 && c.expected[i].top + c.expected[i].bottom != 0)
        at++;
      ASSERT_LT(at, seen.size());
      EXPECT_EQ(seen[at].top, c.expected[i].top) << "paragraph " << i;
      EXPECT_EQ(seen[at].bottom, c.expected[i].bottom) << "paragraph " << i;
    }
  }
}

// A table cell with a width of its own marks itself and the blocks inside it, and only while they last.
TEST_F(PlaceBlockTest, ACellWithALengthForItsWidthMarksTheLinesInsideIt) {
  Edr_Style_Property percent;
  Edr_Style_clearProperty(&percent);
  Edr_Style_setPropertyRelLen(&percent, Edr_Style_PropertyType_Width, Edr_Style_PropertyValue_Kind_Percent, 50);
  struct Case {
    const char *name;
    uint16_t display;
    Edr_Style_Property width;
    bool marked;
  };
  const Case cases[] = {
      {"cell with a length", Edr_Style_PropertyValue_TableCell, length(Edr_Style_PropertyType_Width, 2 * kInch), true},
      {"cell with a percentage", Edr_Style_PropertyValue_TableCell, percent, false},
      {"cell without a width", Edr_Style_PropertyValue_TableCell,
       keyword(Edr_Style_PropertyType_Width, Edr_Style_PropertyValue_Auto), false},
      {"block with a length", Edr_Style_PropertyValue_Block, length(Edr_Style_PropertyType_Width, 2 * kInch), false},
  };
  for (const Case &c : cases) {
    Edr_Object *s = section(10 * kInch);
    Edr_Object *outer = group(s, {keyword(Edr_Style_PropertyType_Display, c.display), c.width});
    lines(outer, 1);
    lines(s, 1);
    script().push_back({kInch, kInch / 4, kInch / 4, kLayout_LineBlockEnd});
    script().push_back({kInch, kInch / 4, kInch / 4, kLayout_LineBlockEnd});
  }
  ASSERT_EQ(walk(), 0);
  ASSERT_EQ(cellMarks().size(), 2 * std::size(cases));
  for (size_t i = 0; i < std::size(cases); i++) {
    EXPECT_EQ(cellMarks()[2 * i], cases[i].marked) << cases[i].name << ": the paragraph inside";
    EXPECT_FALSE(cellMarks()[2 * i + 1]) << cases[i].name << ": the paragraph after it";
  }
}

// Where a block's border box starts, and what the block's end records for the block laying it out.
struct EdgeSeen {
  int32_t borderLeft;
  int32_t shrinkOffset;
};
std::vector<EdgeSeen> &edgesSeen() {
  static std::vector<EdgeSeen> v;
  return v;
}
long recordEdge(Layout_State *state, Edr_Layout_List *, Edr_Object *, Edr_Style_Context *, const BoundingBox *box,
                const Layout_Edges *, const Layout_Edges *, Edr_Layout_StaticObject **object) {
  *object = nullptr;
  edgesSeen().push_back({box->x0, state->shrinkLeftOffset});
  return 0;
}

TEST_F(PlaceBlockTest, AShrinkToFitBlockAlignedRightOrCentredKeepsWhereItsContentStarts) {
  Layout_getHooks()->makeBlockBorderObject = recordEdge;
  edgesSeen().clear();
  const int32_t page = kLayout_DefaultPageWidth;
  struct Case {
    const char *name;
    uint16_t floated;
    uint16_t align;
    int32_t offset;  // of the content from the content start
  };
  const Case cases[] = {
      {"floated, right", Edr_Style_PropertyValue_Left, Edr_Style_PropertyValue_Right, page - kInch},
      {"floated, centred", Edr_Style_PropertyValue_Left, Edr_Style_PropertyValue_Center, (page - kInch) / 2},
      {"floated, left", Edr_Style_PropertyValue_Left, Edr_Style_PropertyValue_Left, 0},
      {"in the flow, right", Edr_Style_PropertyValue_None, Edr_Style_PropertyValue_Right, 0},
  };
  for (const Case &c : cases) {
    Edr_Object *s = section(10 * kInch);
    lines(s, 1, {keyword(Edr_Style_PropertyType_Float, c.floated), keyword(Edr_Style_PropertyType_TextAlign, c.align)});
    script().push_back({kInch, kInch / 4, kInch / 4, kLayout_LineBlockEnd});
  }
  ASSERT_EQ(walk(), 0);
  // Sections get no border box: every one seen is a paragraph's.
  const std::vector<EdgeSeen> &paragraphs = edgesSeen();
  ASSERT_EQ(paragraphs.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); i++) {
    EXPECT_EQ(paragraphs[i].shrinkOffset, cases[i].offset) << cases[i].name;
    EXPECT_EQ(paragraphs[i].borderLeft, cases[i].offset) << cases[i].name;
  }
}

// The content boxes handed to the border objects.
std::vector<BoundingBox> &contentBoxesSeen() {
  static std::vector<BoundingBox> v;
  return v;
}
long recordContentBox(Layout_State *, Edr_Layout_List *, Edr_Object *, Edr_Style_Context *, const BoundingBox *box,
                      const Layout_Edges *, const Layout_Edges *, Edr_Layout_StaticObject **object) {
  *object = nullptr;
  contentBoxesSeen().push_back(*box);
  return 0;
}

TEST_F(PlaceBlockTest, TheBorderOfABlockKeepsInsideItsMargins) {
  // The content box lies inside the margins, borders and padding on both sides, so that the border drawn
  // around it meets the margins instead of running past the right one.
  Layout_getHooks()->makeBlockBorderObject = recordContentBox;
  contentBoxesSeen().clear();
  const int32_t page = kLayout_DefaultPageWidth;
  Edr_Object *s = section(10 * kInch);
  lines(s, 1,
        {edge(Edr_Style_PropertyType_MarginLeft, kInch), edge(Edr_Style_PropertyType_MarginRight, kInch / 2),
         edge(Edr_Style_PropertyType_PaddingLeft, kInch / 4), edge(Edr_Style_PropertyType_PaddingRight, kInch / 4),
         keyword(Edr_Style_PropertyType_BorderLeftStyle, Edr_Style_PropertyValue_Solid),
         edge(Edr_Style_PropertyType_BorderLeftWidth, kPt),
         keyword(Edr_Style_PropertyType_BorderRightStyle, Edr_Style_PropertyValue_Solid),
         edge(Edr_Style_PropertyType_BorderRightWidth, kPt)});
  lines(s, 1);
  script().push_back({kInch, kInch / 4, kInch / 4, kLayout_LineBlockEnd});
  script().push_back({kInch, kInch / 4, kInch / 4, kLayout_LineBlockEnd});
  ASSERT_EQ(walk(), 0);
  ASSERT_EQ(contentBoxesSeen().size(), 2u);
  EXPECT_EQ(contentBoxesSeen()[0].x0, kInch + kPt + kInch / 4);
  EXPECT_EQ(contentBoxesSeen()[0].x1, page - kInch / 2 - kPt - kInch / 4);
  // A block without edges spans the page.
  EXPECT_EQ(contentBoxesSeen()[1].x0, 0);
  EXPECT_EQ(contentBoxesSeen()[1].x1, page);
}

// Line spacing by family, record and grid.
TEST(LineSpacing, ByFamilyRecordAndGrid) {
  struct Case {
    const char *name;
    Layout_LineMetrics m;
    int32_t above;
    int32_t below;
  };
  const int32_t in = kInch;
  const Case cases[] = {
      {"Word exact 0.25 in",
       {kLayout_FamilyWord, in / 10, in / 20, 0, edr_layout_kindbit::kText, {1, kLayout_LineExact, in / 4}, 0, 0, 0, 0},
       in / 4 * 4 / 5 - in / 10, in / 4 - (in / 10 + in / 20) - (in / 4 * 4 / 5 - in / 10)},
      {"at least below the natural height",
       {kLayout_FamilyWord, in / 10, in / 20, 0, edr_layout_kindbit::kText, {1, kLayout_LineAtLeast, in / 20}, 0, 0, 0, 0},
       0, 0},
      {"text on a grid",
       {kLayout_FamilyOther, in / 10, in / 10, 0, edr_layout_kindbit::kText, {0, 0, 0}, in / 4, 0, 0, 0},
       (in / 4 - in / 5 + 1) / 2, (in / 4 - in / 5 + 1) / 2},
      {"extra space",
       {kLayout_FamilyOther, in / 10, in / 10, 0, edr_layout_kindbit::kText, {1, kLayout_LineExtra, in / 10}, 0, 0, 0, 0},
       in / 20, in / 20},
  };
  for (const Case &c : cases) {
    int32_t above = -1, below = -1;
    Layout_spaceLine(&c.m, &above, &below);
    EXPECT_EQ(above, c.above) << c.name;
    EXPECT_EQ(below, c.below) << c.name;
  }
  // Word exact: the baseline at 80% of the height below the top.
  Layout_LineMetrics w = cases[0].m;
  int32_t above = 0, below = 0;
  Layout_spaceLine(&w, &above, &below);
  EXPECT_EQ(above + w.ascent, in / 4 * 4 / 5);
  EXPECT_EQ(below + w.descent + above + w.ascent, in / 4);
}

TEST(LineSpacing, APowerPointMultipleFollowsTheFontSizeNotTheGlyphs) {
  const int32_t f = 20 * kPt;
  for (int32_t ascent : {kInch / 10, kInch / 5}) {
    Layout_LineMetrics m{kLayout_FamilyPowerPoint, ascent, kInch / 30, f, edr_layout_kindbit::kText,
                         {1, kLayout_LineMultiple, 0x10000}, 0, 0, 0, 0};
    int32_t above = 0, below = 0;
    Layout_spaceLine(&m, &above, &below);
    int32_t h = below + m.descent + above + m.ascent;
    EXPECT_NEAR(h, 1.198 * f, 2) << ascent;
  }
}

TEST(LineSpacing, AGridMultipleOfZeroStillMakesOneGridLine) {
  Layout_LineMetrics m{kLayout_FamilyOther, kInch / 10, kInch / 20, 12 * kPt, edr_layout_kindbit::kText,
                       {1, kLayout_LineMultiple, 0}, kInch / 4, 0, 0, 0};
  int32_t above = -1, below = -1;
  Layout_spaceLine(&m, &above, &below);
  EXPECT_GE(above, 0);
  EXPECT_GE(below, 0);
}

// Floats into free areas of a packer of their own.
class FloatTest : public testing::Test {
 protected:
  void SetUp() override {
    state_ = Layout_State_create();
    ASSERT_NE(state_, nullptr);
  }
  void TearDown() override {
    if (state_->packer != nullptr) Packer_destroy(state_->packer);
    state_->packer = nullptr;
    Layout_State_destroy(state_);
  }
  void area(int32_t width) {
    BoundingBox box = {0, -10 * kInch, width, 0};
    ASSERT_EQ(Packer_create(&box, &state_->packer), 0);
  }
  Layout_State *state_ = nullptr;
};

TEST_F(FloatTest, ALeftFloatTakesAnAreaWithinTheToleranceOnly) {
  struct Case {
    int32_t areaWidth;
    long result;
  };
  const Case cases[] = {{131071, 0}, {kInch * 19 / 10, kLayout_DoesNotFit}};
  for (const Case &c : cases) {
    TearDown();
    SetUp();
    area(c.areaWidth);
    state_->current.floatValue = Edr_Style_PropertyValue_Left;
    BoundingBox f = {0, -kInch, 2 * kInch, 0};
    EXPECT_EQ(floatObjects(&state_, &f), c.result) << c.areaWidth;
  }
}

TEST_F(FloatTest, LinesBesideALeftFloatStartRightOfItAndBelowItAtTheEdge) {
  area(6 * kInch);
  state_->current.floatValue = Edr_Style_PropertyValue_Left;
  BoundingBox f = {0, -kInch, 2 * kInch, 0};
  ASSERT_EQ(floatObjects(&state_, &f), 0);
  BoundingBox *a = nullptr;
  ASSERT_NE(Packer_firstFreeArea(state_->packer, &a, kPacker_TopLeft), nullptr);
  EXPECT_EQ(a->x0, 2 * kInch);
  EXPECT_EQ(a->y1, 0);
  BoundingBox line = {2 * kInch, -kInch, 6 * kInch, INT32_MAX};
  ASSERT_EQ(Packer_place(state_->packer, &line), 0);
  ASSERT_NE(Packer_firstFreeArea(state_->packer, &a, kPacker_TopLeft), nullptr);
  EXPECT_EQ(a->x0, 0) << "below the float the line starts at the area's edge";
  EXPECT_EQ(a->y1, -kInch);
}

TEST_F(FloatTest, ClearLeftGoesBelowALeftFloatAndClearRightDoesNot) {
  struct Case {
    int32_t mode;
    int32_t top;
  };
  const Case cases[] = {{kPacker_ClearLeft, -kInch}, {kPacker_ClearRight, 0}};
  for (const Case &c : cases) {
    TearDown();
    SetUp();
    area(6 * kInch);
    state_->current.floatValue = Edr_Style_PropertyValue_Left;
    BoundingBox f = {0, -kInch, 2 * kInch, 0};
    ASSERT_EQ(floatObjects(&state_, &f), 0);
    ASSERT_EQ(Packer_clear(state_->packer, c.mode), 0);
    BoundingBox *a = nullptr;
    ASSERT_NE(Packer_firstFreeArea(state_->packer, &a, kPacker_TopLeft), nullptr);
    EXPECT_EQ(a->y1, c.top) << c.mode;
  }
}

TEST_F(FloatTest, AFloatBelowEarlierContentMovesByItsOffsetsAndLeavesThatContentInPlace) {
  area(6 * kInch);
  BoundingBox earlierLine = {0, -kInch, 6 * kInch, INT32_MAX};
  ASSERT_EQ(Packer_place(state_->packer, &earlierLine), 0);
  state_->list = Edr_Layout_List_create();
  ASSERT_NE(state_->list, nullptr);
  Edr_Layout_StaticObject *earlier = Edr_Layout_StaticObject_create(state_, LayoutObject_Box, nullptr, nullptr, 0);
  ASSERT_NE(earlier, nullptr);
  earlier->box = {0, -kInch, 6 * kInch, 0};
  Edr_Layout_List_addToEnd(state_->list, earlier);
  state_->current.floatValue = Edr_Style_PropertyValue_Left;
  BoundingBox f = {kInch / 4, -kInch, 2 * kInch, 0};
  ASSERT_EQ(floatObjects(&state_, &f), 0);
  EXPECT_EQ(f.y1, -kInch) << "the float goes below the earlier line";
  EXPECT_EQ(state_->listOffsetX, -kInch / 4);
  EXPECT_EQ(state_->listOffsetY, -kInch);
  EXPECT_EQ(earlier->offsetX, 0) << "content laid out before the float keeps its place";
  EXPECT_EQ(earlier->offsetY, 0);
  Edr_Layout_List_destroyContent(state_->list);
  Edr_Layout_List_destroy(state_->list);
  state_->list = nullptr;
}

// A block's display list holding one box, as its lines would leave it.
void giveBlockABox(Layout_State *state, const BoundingBox &box) {
  state->list = Edr_Layout_List_create();
  ASSERT_NE(state->list, nullptr);
  Edr_Layout_StaticObject *o = Edr_Layout_StaticObject_create(state, LayoutObject_Box, nullptr, nullptr, 0);
  ASSERT_NE(o, nullptr);
  o->box = box;
  Edr_Layout_List_addToEnd(state->list, o);
}

void dropBlockList(Layout_State *state) {
  Edr_Layout_List_destroyContent(state->list);
  Edr_Layout_List_destroy(state->list);
  state->list = nullptr;
}

TEST(ClipBlock, AClippingBlockIsCroppedToItsPaddingBox) {
  Layout_State *state = Layout_State_create();
  ASSERT_NE(state, nullptr);
  state->pageBox = {0, -11 * kInch, 8 * kInch, 0};
  state->current.padding = {0, 0, kInch / 10, kInch / 10, 0};
  ASSERT_NO_FATAL_FAILURE(giveBlockABox(state, {0, -kInch, 2 * kInch, 0}));
  BoundingBox box = {0, -kInch, 2 * kInch, 0};
  ASSERT_EQ(Layout_clipBlock(state, nullptr, nullptr, &box, kInch, -1), 0);
  EXPECT_EQ(box.x1, kInch);
  BoundingBox clipped{};
  Edr_Layout_List_getBoundingBox(state->list, &clipped);
  EXPECT_LE(clipped.x1, kInch + kInch / 10);
  dropBlockList(state);
  Layout_State_destroy(state);
}

TEST(ClipBlock, AMarqueeMovesItsContentIntoAContainerClippedToItsBox) {
  Layout_State *state = Layout_State_create();
  ASSERT_NE(state, nullptr);
  state->pageBox = {0, -11 * kInch, 8 * kInch, 0};
  state->blockFlags = layout_block::kMarquee;
  state->current.padding = {kInch / 10, kInch / 10, kInch / 10, kInch / 10, 0};
  ASSERT_NO_FATAL_FAILURE(giveBlockABox(state, {0, -kInch, 3 * kInch, 0}));
  BoundingBox box = {kInch, -kInch, 4 * kInch, 0};
  ASSERT_EQ(Layout_clipBlock(state, nullptr, nullptr, &box, 3 * kInch, kInch), 0);
  DisplayCont *container = state->rootContainer;
  ASSERT_NE(container, nullptr);
  // Without a width of its own the marquee is as wide as the view; the clip takes in the padding.
  const BoundingBox expected = {kInch - kInch / 10, -kInch - kInch / 10, 9 * kInch + kInch / 10, kInch / 10};
  EXPECT_EQ(container->box.x0, expected.x0);
  EXPECT_EQ(container->box.x1, expected.x1);
  EXPECT_EQ(container->box.y0, expected.y0);
  EXPECT_EQ(container->box.y1, expected.y1);
  ASSERT_NE(container->clipList, nullptr) << "the container clips what scrolls through it";
  EXPECT_EQ(container->clipList->next, nullptr);
  BoundingBox clip{};
  Edr_Layout_Clip_getListBBox(nullptr, container->clipList, &clip);
  EXPECT_EQ(clip.x0, expected.x0);
  EXPECT_EQ(clip.x1, expected.x1);
  EXPECT_EQ(clip.y0, expected.y0);
  EXPECT_EQ(clip.y1, expected.y1);
  EXPECT_EQ(container->clipList->path->resolution, Wasp_Path_DefaultResolution);
  // The block's list keeps only the box standing for the container.
  Edr_Layout_StaticObject *first = Edr_Layout_List_getStart(state->list);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->u.box.subContainer, container);
  dropBlockList(state);
  DisplayCont_destroy(state->rootContainer);
  state->rootContainer = nullptr;
  Layout_State_destroy(state);
}

TEST(ClipBlock, AMarqueeLaidOutInAChildStateStaysWithThePage) {
  // A table cell is laid out in a state of its own that shares the page's container chain: the marquee's
  // container must reach the page's chain, which outlives the cell's state.
  Layout_State *page = Layout_State_create();
  ASSERT_NE(page, nullptr);
  page->pageBox = {0, -11 * kInch, 8 * kInch, 0};
  DisplayCont_Header header{};
  header.box = page->pageBox;
  ASSERT_EQ(Layout_Container_create(&page->rootContainer, &header, nullptr), 0);
  DisplayCont *root = page->rootContainer;
  Layout_State *cell = nullptr;
  ASSERT_EQ(Layout_State_newChild(page, &cell, 0), 0);
  cell->blockFlags = layout_block::kMarquee;
  ASSERT_NO_FATAL_FAILURE(giveBlockABox(cell, {0, -kInch, 3 * kInch, 0}));
  BoundingBox box = {0, -kInch, 3 * kInch, 0};
  ASSERT_EQ(Layout_clipBlock(cell, nullptr, nullptr, &box, 3 * kInch, kInch), 0);
  EXPECT_EQ(cell->rootContainer, root) << "the page's container stays first in the chain";
  ASSERT_NE(root->next, nullptr);
  Edr_Layout_StaticObject *first = Edr_Layout_List_getStart(cell->list);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->u.box.subContainer, root->next) << "the box standing for the marquee refers to the page's";
  dropBlockList(cell);
  Layout_State_destroy(cell);
  // The page frees its whole chain, the marquee's container and content with it.
  DisplayCont_destroy(page->rootContainer);
  page->rootContainer = nullptr;
  Layout_State_destroy(page);
}

// Where a block's content starts: below the collapsed margin, or where a resumed block left off.
TEST(ContentStart, AResumedBlockStartsNoHigherThanItsTopOffset) {
  struct Case {
    const char *name;
    int resuming;
    int32_t resumeTop;
    int32_t used;  // already taken at the top of the area
    int32_t contentTop;
  };
  const Case cases[] = {
      {"not resuming: below the margin", 0, 0, 0, -kInch / 2},
      {"not resuming, below earlier content", 0, 2 * kInch, kInch, -3 * kInch / 2},
      {"resuming at the top: the margin is not repeated", 1, 0, 0, 0},
      {"resuming below the top offset", 1, kInch / 4, kInch, -kInch},
      {"resuming at the top offset", 1, 2 * kInch, kInch, -2 * kInch},
  };
  for (const Case &c : cases) {
    Layout_State *state = Layout_State_create();
    ASSERT_NE(state, nullptr);
    Layout_StateShared shared{};
    shared.resumePending = c.resuming;
    shared.resumeTopOffset = c.resumeTop;
    state->shared = &shared;
    BoundingBox area = {0, -10 * kInch, 6 * kInch, 0};
    ASSERT_EQ(Packer_create(&area, &state->packer), 0);
    if (c.used > 0) {
      BoundingBox taken = {0, -c.used, 6 * kInch, 0};
      ASSERT_EQ(Packer_place(state->packer, &taken), 0);
    }
    state->current.margins.top = kInch / 2;
    Margin m;
    Margin_init(&m);
    int32_t top = 0;
    ASSERT_EQ(Layout_getContentStart(&state, &m, &top), 0) << c.name;
    EXPECT_EQ(top, c.contentTop) << c.name;
    Packer_destroy(state->packer);
    state->packer = nullptr;
    state->shared = nullptr;
    Layout_State_destroy(state);
  }
}

TEST(Margins, CollapseToTheLargestPlusTheMostNegative) {
  struct Case {
    int32_t a, b, value;
  };
  const Case cases[] = {{12, 18, 18}, {12, -4, 8}, {-12, 4, 0}};
  for (const Case &c : cases) {
    Margin m;
    Margin_init(&m);
    Margin_collapse(&m, c.a);
    Margin_collapse(&m, c.b);
    EXPECT_EQ(Margin_value(&m), c.value) << c.a << " " << c.b;
  }
}

TEST(PenPlacement, InlineObjectsAdvanceThePenOnTheirSide) {
  Edr_Layout_StaticObject o{};
  o.box = {0, 0, 100, 50};
  int32_t start = 10, end = 1000;
  EXPECT_EQ(Layout_Utils_placeInlineObject(&o, 0, &start, &end, 5, 7), 100);
  EXPECT_EQ(o.offsetX, 15);
  EXPECT_EQ(start, 122);
  EXPECT_EQ(Layout_Utils_placeInlineObject(&o, 1, &start, &end, 5, 7), 100);
  EXPECT_EQ(o.offsetX, 893);
  EXPECT_EQ(end, 888);
  int32_t t = 0, b = -500;
  EXPECT_EQ(Layout_Utils_placeInlineObjectV(&o, 0, &t, &b, 2, 3), -55);
  EXPECT_EQ(o.offsetY, -52);
  EXPECT_EQ(t, -55);
}

}  // namespace

namespace {

// A run list is placed at the pen as one piece and takes its width from the line at that edge only; a list
// without extent is dropped with its objects (the sanitizer build finds them otherwise).
TEST(PenPlacement, AnInlineListMovesToThePenOrIsDroppedWhenItHasNoExtent) {
  struct Case {
    int32_t width;
    uint16_t direction;
    int32_t offsetX, start, end;
    bool joined;
  } cases[] = {
      {100, 0, 10, 110, 1000, true},
      {100, Edr_Style_PropertyValue_Rtl, 900, 10, 900, true},
      {0, 0, 0, 10, 1000, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.width);
    SCOPED_TRACE(c.direction);
    Edr_Layout_List *line = Edr_Layout_List_create();
    Edr_Layout_List *run = Edr_Layout_List_create();
    ASSERT_NE(line, nullptr);
    ASSERT_NE(run, nullptr);
    Edr_Layout_StaticObject *o = Edr_Layout_StaticObject_create(nullptr, LayoutObject_Box, nullptr, nullptr, 0);
    ASSERT_NE(o, nullptr);
    o->box = {0, 0, c.width, 20};
    Edr_Layout_List_addToEnd(run, o);
    int32_t start = 10, end = 1000;
    Layout_Utils_placeInlineList(line, &run, c.direction, &start, &end);
    EXPECT_EQ(run, nullptr);
    EXPECT_EQ(start, c.start);
    EXPECT_EQ(end, c.end);
    Edr_Layout_StaticObject *first = Edr_Layout_List_getStart(line);
    EXPECT_EQ(first != nullptr, c.joined);
    if (first != nullptr) {
      EXPECT_EQ(first->offsetX, c.offsetX);
    }
    Edr_Layout_List_destroyContent(line);
    Edr_Layout_List_destroy(line);
  }
}

}  // namespace
