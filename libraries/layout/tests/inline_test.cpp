// Inline objects and line segments: the dispatch of items by kind, inline groups and inline-scale groups,
// vertical text, and the stop codes of a line segment over a real inline iterator.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/clip.h"
#include "display/staticobject.h"
#include "edr/docprops.h"
#include "edr/edr.h"
#include "edr/groupstyle.h"
#include "edr/primitives.h"
#include "edr/stylerule.h"
#include "font/font_measure.h"
#include "font_fixture.h"
#include "layout/hooks.h"
#include "layout/inline.h"
#include "layout/iter.h"
#include "layout/linespace.h"
#include "layout/placeblock.h"
#include "layout/text.h"
#include "layout/textattrs.h"
#include "layout/texthooks.h"
#include "layoutstore/displaylist.h"

namespace {

using V = Edr_Style_PropertyValue;
using P = Edr_Style_PropertyType;

// Fixture for laying single items or whole line segments on a four inch line. Tests either call
// the item functions directly with an ObjInfo of their own, or build a small tree and run
// segment() over it. In both cases the results are the objects in the inline list, the line
// position in state_->current and, for segments, what is left in iter_.
class InlineTest : public FontStyleTest {
 protected:
  void SetUp() override {
    FontStyleTest::SetUp();
    // The hooks are shared by everything that calls Layout_getTextHooks, so they are copied here
    // and written back in TearDown. A test may then replace them without affecting later ones.
    saved_ = *Layout_getTextHooks();
    state_->inlineList = Edr_Layout_List_create();
    ASSERT_NE(state_->inlineList, nullptr);
    state_->current.lineStartX = 0;
    state_->current.lineEndX = 4 * kInch;
  }
  // The iterator goes before the handles are released, because it walks the objects behind them.
  void TearDown() override {
    Edr_Layout_List_destroyContent(state_->inlineList);
    Edr_Layout_List_destroy(state_->inlineList);
    state_->inlineList = nullptr;
    if (iter_ != nullptr) Layout_Iter_destroy(iter_);
    for (Edr_Object *o : objects_) Edr_Obj_releaseHandle(doc_, o);
    objects_.clear();
    *Layout_getTextHooks() = saved_;
    FontStyleTest::TearDown();
  }

  // The new group becomes the last child of its parent, so the order of calls is the order of
  // layout. Its handle is kept in objects_ for TearDown. Without properties the group gets no
  // style rule at all, not an empty one.
  Edr_Object *groupUnder(Edr_Object *parent, std::initializer_list<Edr_Style_Property> props = {}) {
    Edr_Object *g = nullptr;
    EXPECT_EQ(Edr_Primitive_group(doc_, parent, Edr_InsertPosition_LastChild, 0, &g), 0);
    objects_.push_back(g);
    if (props.size() != 0) {
      Edr_StyleRule *rule = nullptr;
      EXPECT_EQ(Edr_StyleRule_create(&rule), 0);
      for (const Edr_Style_Property &p : props) EXPECT_EQ(Edr_StyleRule_addProperty(rule, &p), 0);
      EXPECT_EQ(Edr_Obj_setGroupInlineStyleRule(doc_, g, rule), 0);
    }
    return g;
  }
  Edr_Object *textUnder(Edr_Object *parent, const std::u16string &text) {
    Edr_Object *o = nullptr;
    // The length is in UTF-16 units and leaves out the terminating null.
    EXPECT_EQ(Edr_Primitive_text(doc_, parent, Edr_InsertPosition_LastChild, &o, text.data(), text.size()), 0);
    objects_.push_back(o);
    return o;
  }

  // The objects in list order, across all sublists. The pointers are borrowed and end with the
  // list's content.
  std::vector<Edr_Layout_StaticObject *> objects() {
    std::vector<Edr_Layout_StaticObject *> out;
    for (Edr_Layout_SubList *l = state_->inlineList->first; l != nullptr; l = l->next)
      for (Edr_Layout_StaticObject *o = l->first; o != nullptr; o = o->next) out.push_back(o);
    return out;
  }

  // A line segment over the items of the group.
  long segment(Edr_Object *group, Edr_Style_Context *style, int32_t width, int32_t *start, int32_t *end) {
    // The last segment's iterator is dropped only now and not at the end of the call that made it,
    // so that a test can still ask iter_ what was left over or deferred.
    if (iter_ != nullptr) Layout_Iter_destroy(iter_);
    iter_ = nullptr;
    EXPECT_EQ(Layout_Iter_create(&iter_, state_, group, style, 0), 0);
    // Set for the length of the call only. The next segment() or TearDown destroys the iterator,
    // and the state would otherwise keep a dangling pointer.
    state_->iterator = iter_;
    *start = 0;
    *end = width;
    int skip = 0;
    Layout_LineTabs tabs{};
    tabs.tab.nextPosition = INT32_MIN;
    // start and end go in as the free range, 0 to width, and are narrowed as the items are placed.
    long code = Layout_placeLineSegment(state_, &tabs, iter_, start, end, width, &skip, 0);
    state_->iterator = nullptr;
    return code;
  }

  Layout_TextHooks saved_{};
  Layout_Iter *iter_ = nullptr;
  std::vector<Edr_Object *> objects_;
};

// The group has no picture, yet its size must still take up room, so a box with a fill of alpha 0
// stands in for it: one inch by a half. The line moves on by the inch.
TEST_F(InlineTest, AnEmptyInlineScaleGroupIsATransparentBoxOfItsSize) {
  Edr_Object *g = groupUnder(root_);
  ObjInfo item{};
  item.object = g;
  // A style with a parent: a parentless one turns its display into a block.
  Edr_Style_Context *parent = style({});
  item.style = style({keyword(P::Edr_Style_PropertyType_Display, V::Edr_Style_PropertyValue_WenaxInlineScale),
                      length(P::Edr_Style_PropertyType_Width, kInch), length(P::Edr_Style_PropertyType_Height, kInch / 2)},
                     0, parent);
  int atLineStart = 1, skip = 0;
  ASSERT_EQ(Layout_processInlineObject(state_, nullptr, nullptr, 0, &item, 4 * kInch, &atLineStart, &skip, 0), 0);
  std::vector<Edr_Layout_StaticObject *> o = objects();
  ASSERT_EQ(o.size(), 1u);
  EXPECT_EQ(o[0]->kind, LayoutObject_Box);
  EXPECT_EQ(o[0]->box.x1 - o[0]->box.x0, kInch);
  EXPECT_EQ(o[0]->box.y1 - o[0]->box.y0, kInch / 2);
  EXPECT_EQ(o[0]->u.box.fill.kind, edr_layout_fill::kSolid);
  EXPECT_EQ(o[0]->u.box.fill.value.colour.a, 0) << "transparent";
  EXPECT_EQ(state_->current.lineStartX, kInch);
  EXPECT_EQ(atLineStart, 0) << "the line no longer starts here";

  // Without a height nothing is added.
  item.style = style({keyword(P::Edr_Style_PropertyType_Display, V::Edr_Style_PropertyValue_WenaxInlineExpand),
                      length(P::Edr_Style_PropertyType_Width, kInch)},
                     0, parent);
  // A missing height is no error: the call returns 0 while the object count and the line position
  // stay as the first part left them.
  ASSERT_EQ(Layout_processInlineObject(state_, nullptr, nullptr, 0, &item, 4 * kInch, &atLineStart, &skip, 0), 0);
  EXPECT_EQ(objects().size(), 1u);
  EXPECT_EQ(state_->current.lineStartX, kInch);
}

// Opening a group uses up only the edges on its start side. Left to right, margin and padding of
// an eighth each move the line start to a quarter inch and leave the end alone. Right to left, two
// quarters on the right bring the end down from 4 to 3.5 inches and leave the start alone.
TEST_F(InlineTest, AnInlineGroupOpensWithItsEdgesFromTheStartSide) {
  Edr_Object *g = groupUnder(root_);
  ObjInfo item{};
  item.object = g;
  item.style = style({keyword(P::Edr_Style_PropertyType_Display, V::Edr_Style_PropertyValue_Inline),
                      length(P::Edr_Style_PropertyType_MarginLeft, kInch / 8), length(P::Edr_Style_PropertyType_PaddingLeft, kInch / 8),
                      length(P::Edr_Style_PropertyType_MarginRight, kInch / 4), length(P::Edr_Style_PropertyType_PaddingRight, kInch / 4)},
                     0, style({}));
  int atLineStart = 1, skip = 0;
  ASSERT_EQ(Layout_processInlineObject(state_, nullptr, nullptr, 0, &item, 4 * kInch, &atLineStart, &skip, 0), 0);
  EXPECT_EQ(state_->current.lineStartX, kInch / 4);
  EXPECT_EQ(state_->current.lineEndX, 4 * kInch);
  // In a right-to-left block the right side opens it, from the line end.
  state_->current.lineStartX = 0;
  // The side is chosen by the direction of the current block, held in the state; the item's own
  // style is the same in both calls.
  state_->current.direction = V::Edr_Style_PropertyValue_Rtl;
  ASSERT_EQ(Layout_processInlineObject(state_, nullptr, nullptr, 0, &item, 4 * kInch, &atLineStart, &skip, 0), 0);
  EXPECT_EQ(state_->current.lineStartX, 0);
  EXPECT_EQ(state_->current.lineEndX, 4 * kInch - kInch / 2);
}

TEST_F(InlineTest, VerticalTextStacksDownTheLineAndStopsWhereItIsFull) {
  Edr_Style_Context *s = style({length(P::Edr_Style_PropertyType_FontSize, 12 * kPoint)});
  Edr_Object *o = textUnder(root_, u"A B C D E F G H I J K L M");
  ObjInfo item{};
  item.object = o;
  item.style = s;
  // Thirteen letters and twelve spaces. At 12 points, a sixth of an inch, the stacked letters need
  // well over the inch given, so the text is sure to be split.
  item.length = 25;
  item.flags = layout_item::kVerticalText;
  Layout_TextAttrs attrs{};
  ASSERT_EQ(Layout_getTextAttrs(state_, s, &attrs), 0);
  // Down the line: from y = 0 to one inch below.
  state_->current.lineStartX = 0;
  // For vertical text the two line positions are heights. Y falls going down, so the end lies
  // below the start and is the smaller number.
  state_->current.lineEndX = -kInch;
  int atLineStart = 1, skip = 0, more = 0;
  long r = Layout_processText(state_, &attrs, nullptr, &item, kInch, &atLineStart, &skip, 0, &more);
  EXPECT_EQ(r, kLayout_TextLineFull);
  EXPECT_EQ(more, 1);
  std::vector<Edr_Layout_StaticObject *> objs = objects();
  ASSERT_EQ(objs.size(), 1u);
  // The lowest edge of the piece: y0 is the lower side of the box, taken relative to the object's
  // offset.
  int32_t bottom = objs[0]->offsetY + objs[0]->box.y0;
  EXPECT_GE(bottom, -kInch) << "the piece stays within the line";
  // The offset lies strictly inside the text, so some of it was placed and the next line has a
  // rest to go on from.
  EXPECT_GT(item.offset, 0u);
  EXPECT_LT(item.offset, 25u);
  EXPECT_EQ(state_->current.lineStartX, bottom) << "the line position moves down past the piece";
}

// The two ways of laying out rotated cell text differ in what limits them. Stacked glyphs run down
// the 2 inches of boxWidth and are moved across the cell in a second step. Text that is not
// stacked runs along the line, which is cut to the cell's width.
TEST_F(InlineTest, RotatedCellTextIsStackedOrRunsAlongTheCell) {
  Edr_Style_Context *s = style({length(P::Edr_Style_PropertyType_FontSize, 12 * kPoint)});
  // Stacked glyphs: the line runs down the cell's text box, and the finish centres it across.
  {
    Edr_Object *o = textUnder(root_, u"AB");
    ObjInfo item{};
    item.object = o;
    item.style = s;
    item.length = 2;
    // Cleared as a whole first, so that no field from earlier layout mixes with the ones set here.
    state_->rotated = {};
    state_->rotated.mode = 1;
    state_->rotated.vertical = 1;
    state_->rotated.sign = 0;
    state_->rotated.boxWidth = 2 * kInch;
    state_->rotated.cellAlign = V::Edr_Style_PropertyValue_General;
    int atLineStart = 1, skip = 0;
    ASSERT_EQ(processInlineText(state_, nullptr, nullptr, 0, &item, kInch, &atLineStart, &skip, 0), 0);
    // The item did not ask for vertical text itself; the call marks it from the state's rotated
    // settings.
    EXPECT_NE(item.flags & layout_item::kVerticalText, 0u);
    EXPECT_EQ(state_->rotated.lineAlign, V::Edr_Style_PropertyValue_Center);
    // The centring is still to be done at this point. Layout_postProcessRotatedText has to follow
    // once the line's box is known, and it clears the mark again.
    EXPECT_EQ(state_->rotated.pending, 1);
    std::vector<Edr_Layout_StaticObject *> objs = objects();
    ASSERT_EQ(objs.size(), 1u);
    EXPECT_LE(objs[0]->offsetY + objs[0]->box.y1, 0);
    EXPECT_GE(objs[0]->offsetY + objs[0]->box.y0, -2 * kInch) << "within the cell's text box";
    int32_t x = objs[0]->offsetX;
    BoundingBox line = {0, -2 * kInch, kInch, 0};
    ASSERT_EQ(Layout_postProcessRotatedText(state_, &line, 1, 0, nullptr, 0, V::Edr_Style_PropertyValue_Center), 0);
    // Half the width of the line's box, which is one inch: the finish shifts the object sideways
    // from where the stacking left it.
    EXPECT_EQ(objs[0]->offsetX, x + kInch / 2);
    EXPECT_EQ(state_->rotated.pending, 0);
    Edr_Layout_List_destroyContent(state_->inlineList);
  }
  // Rotated without stacking: the line ends where the cell's width is used up.
  {
    Edr_Object *o = textUnder(root_, u"one two three four five six seven eight nine ten eleven twelve");
    ObjInfo item{};
    item.object = o;
    item.style = s;
    // The whole text of 62 units, far more than an inch holds at 12 points.
    item.length = 62;
    state_->rotated = {};
    state_->rotated.mode = 1;
    state_->rotated.sign = 1;
    state_->rotated.boxWidth = kInch;
    state_->rotated.boxHeight = kInch / 2;
    state_->current.lineStartX = 0;
    state_->current.lineEndX = 4 * kInch;
    int atLineStart = 1, skip = 0;
    long r = processInlineText(state_, nullptr, nullptr, 0, &item, 4 * kInch, &atLineStart, &skip, 0);
    EXPECT_EQ(r, 0) << "the rest of an item that does not fit the cell is dropped";
    EXPECT_LE(state_->current.lineStartX, kInch);
    // The end offered was 4 inches; the call itself brings it down to boxWidth, so a caller must
    // read the end back and not rely on the one it set.
    EXPECT_EQ(state_->current.lineEndX, kInch);
    EXPECT_EQ(state_->rotated.runningOffset, 0);
    state_->rotated = {};
  }
}

// Each part builds a paragraph of its own and checks the stop code together with what the iterator
// hands out next. The code alone is not enough: kLayout_LineBlockEnd is returned both when the
// items run out and when a block-level item stands in the way.
TEST_F(InlineTest, ALineSegmentStopsAtBreaksBlocksAndFloats) {
  Edr_Style_Context *para = style({keyword(P::Edr_Style_PropertyType_Display, V::Edr_Style_PropertyValue_Block),
                                   length(P::Edr_Style_PropertyType_FontSize, 12 * kPoint)});
  int32_t start = 0, end = 0;
  // Text that fits, then the items run out.
  {
    Edr_Object *p = groupUnder(root_);
    textUnder(p, u"one two");
    EXPECT_EQ(segment(p, para, 4 * kInch, &start, &end), kLayout_LineBlockEnd);
    EXPECT_GT(start, 0);
    EXPECT_EQ(objects().size(), 1u);
    Edr_Layout_List_destroyContent(state_->inlineList);
  }
  // Text longer than the line: the line is full and the rest waits in the iterator.
  {
    Edr_Object *p = groupUnder(root_);
    textUnder(p, u"one two three four five six seven eight nine ten");
    // A full line is reported as 0. The iterator then gives out the text again with an offset
    // above 0, which is where the next line starts.
    EXPECT_EQ(segment(p, para, kInch, &start, &end), 0);
    ObjInfo next{};
    ASSERT_EQ(Layout_Iter_getNextObj(iter_, &next), 0);
    ASSERT_NE(next.object, nullptr);
    EXPECT_GT(next.offset, 0u);
    Edr_Layout_List_destroyContent(state_->inlineList);
  }
  // A block-level item ends the line and is put back for the block.
  {
    Edr_Object *p = groupUnder(root_);
    textUnder(p, u"before");
    Edr_Object *inner = groupUnder(p, {keyword(P::Edr_Style_PropertyType_Display, V::Edr_Style_PropertyValue_Block)});
    textUnder(inner, u"inside");
    EXPECT_EQ(segment(p, para, 4 * kInch, &start, &end), kLayout_LineBlockEnd);
    ObjInfo next{};
    // The inner group comes out of the iterator again, so the block layout that follows can take
    // it up without searching for it.
    ASSERT_EQ(Layout_Iter_getNextObj(iter_, &next), 0);
    EXPECT_EQ(next.object, inner);
    Edr_Layout_List_destroyContent(state_->inlineList);
  }
  // A vertical tab lays out, then breaks the line.
  {
    Edr_Object *p = groupUnder(root_);
    // The vertical tab is the first character, so the break is met before the word behind it.
    textUnder(p, u"\vafter");
    EXPECT_EQ(segment(p, para, 4 * kInch, &start, &end), kLayout_LineForcedBreak);
    Edr_Layout_List_destroyContent(state_->inlineList);
  }
  // A float on an empty line is set aside and the line asks to be filled again.
  {
    // The float is added before the text, so the line is still empty when it is met.
    Edr_Object *p = groupUnder(root_);
    Edr_Object *f = groupUnder(p, {keyword(P::Edr_Style_PropertyType_Float, V::Edr_Style_PropertyValue_Left),
                                   length(P::Edr_Style_PropertyType_Width, kInch)});
    textUnder(f, u"floated");
    textUnder(p, u"text");
    EXPECT_EQ(segment(p, para, 4 * kInch, &start, &end), kLayout_LineFloatDeferred);
    ObjInfo deferred{};
    // The float is waiting in the iterator's deferred items, to be fetched by a call of its own
    // before the line is filled again.
    ASSERT_EQ(Layout_Iter_getNextDeferred(iter_, &deferred), 0);
    EXPECT_EQ(deferred.object, f);
  }
}

}  // namespace
