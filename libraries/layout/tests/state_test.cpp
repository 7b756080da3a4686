// Layout states: the first state and children, block frames, current-block initialisation with the
// automatic margins and positioned boxes, state lists and comment elements.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "edr/services.h"
#include "layout/box.h"
#include "layout/context.h"
#include "layout/counter.h"
#include "layout/hooks.h"
#include "layout/packer.h"
#include "layout/state.h"
#include "layout_fixture.h"
#include "pal/arraylist.h"

namespace {

using namespace layout_block;

// Checks the state layout works in: how states form a family with shared data, how block frames
// are pushed and popped, and how comment elements are gathered. The block tests send a style
// through Layout_State_CurrentBlock_init and read the result back from state_->current, contentBox
// and blockFlags. The fixture supplies a first state with a page and a packer, and takes them down
// again in a set order. Init works on the same state_ from case to case, so the table loops first
// reset fields that an earlier case may have changed. A last test, outside this fixture, follows
// the layout context of a new document.
class StateTest : public StyleTest {
 protected:
  void SetUp() override {
    StyleTest::SetUp();
    state_ = Layout_State_createFirstState(doc_);
    ASSERT_NE(state_, nullptr);
    // Boxes are written x0, y0, x1, y1, and y grows upwards. The page top is at 0 and the bottom
    // at -11 inches, so the second figure is the bottom edge and a lower position is more
    // negative.
    state_->pageBox = {0, -11 * kInch, 8 * kInch, 0};
    state_->contentBox = state_->pageBox;
    state_->containingWidth = 8 * kInch;
    ASSERT_EQ(Packer_create(&state_->pageBox, &state_->packer), 0);
  }
  void TearDown() override {
    // The packer, the counters and the child list are all reached through state_, so they go first
    // and the state itself last. The list takes linked children such as a and b with it; an
    // unlinked child has to be destroyed by the test that made it.
    Packer_destroy(state_->packer);
    Layout_Counter_popAll(state_);
    Layout_StateList_recDestroy(state_->children);
    Layout_State_destroy(state_);
    StyleTest::TearDown();
  }
  Layout_State *state_ = nullptr;
};

TEST_F(StateTest, TheFirstStateStartsAFamily) {
  EXPECT_EQ(state_->document, doc_);
  EXPECT_EQ(state_->engine, ctx_);
  EXPECT_EQ(state_->blockFlags, kFirstState);
  // A new state has laid nothing out, and an invalid box stands for that empty extent.
  EXPECT_FALSE(Layout_Box_valid(&state_->extentBox));
  EXPECT_EQ(state_->shared->referenceCount, 1);
  EXPECT_EQ(state_->pageDesc, &state_->shared->firstPageDesc);
  // INT32_MAX means that no page has changed yet, because a real page number compares lower.
  EXPECT_EQ(state_->shared->lowestChangedPage, INT32_MAX);
  ASSERT_NE(state_->counterHead, nullptr);
  EXPECT_EQ(state_->counters, &state_->counterHead);

  Layout_State *a = nullptr, *b = nullptr, *loose = nullptr;
  ASSERT_EQ(Layout_State_newChild(state_, &a, 1), 0);
  ASSERT_EQ(Layout_State_newChild(state_, &b, 1), 0);
  // The last argument decides whether the child is linked into state_->children. With 0 it stays
  // out of the list but still counts as a user of the shared data: one first state and three
  // children make 4.
  ASSERT_EQ(Layout_State_newChild(state_, &loose, 0), 0);
  EXPECT_EQ(state_->shared->referenceCount, 4);
  ASSERT_NE(state_->children, nullptr);
  EXPECT_EQ(state_->children->first, a);
  EXPECT_EQ(state_->children->last, b);
  EXPECT_EQ(a->next, b);
  EXPECT_EQ(b->previous, a);
  EXPECT_EQ(a->children, nullptr);
  // Children reach the family's counters and flags through the first state.
  EXPECT_EQ(a->counters, &state_->counterHead);
  Layout_Counter_increment(a);
  EXPECT_EQ(Layout_Counter_getCounter(state_), 1);
  // Nothing else would free the unlinked child. Destroying it gives back its use of the shared
  // data, so the count falls from 4 to 3.
  Layout_State_destroy(loose);
  EXPECT_EQ(state_->shared->referenceCount, 3);

  // Finishing runs in list order, keeping the first error.
  static std::vector<Layout_State *> order;
  // The finishPage callbacks are lambdas without captures, which can reach a local of the test
  // only if it is static. A static outlives the test, so it is emptied here in case the test runs
  // more than once in a process.
  order.clear();
  a->finishPage = [](Layout_State *s, long) -> long {
    order.push_back(s);
    return 7;
  };
  b->finishPage = [](Layout_State *s, long) -> long {
    order.push_back(s);
    return 9;
  };
  // The error 7 from a does not stop the walk: b is finished too, and its 9 is dropped in favour
  // of the earlier result.
  EXPECT_EQ(Layout_StateList_finish(state_->children), 7);
  EXPECT_EQ(order, (std::vector<Layout_State *>{a, b}));
  Layout_StateList_remove(state_->children, a);
  EXPECT_EQ(state_->children->first, b);
  EXPECT_EQ(b->previous, nullptr);
  // Adding appends, so the order is now b, a. It also puts a back where the recursive destroy in
  // TearDown will reach it.
  Layout_StateList_add(state_->children, a);
  EXPECT_EQ(state_->children->last, a);
}

TEST_F(StateTest, PopRestoresThePushedBlock) {
  // These values differ from those the inner block sets below, so a field that the pop failed to
  // restore would show up. The extents are chosen so that the inner block exceeds one limit (80
  // over 50) and not the other (-20 against -50).
  state_->current.margins = {1, 2, 3, 4, 0};
  state_->current.width = 5 * kInch;
  state_->current.display = Edr_Style_PropertyValue_Block;
  state_->blockFlags |= kWidthGiven;
  state_->containingWidth = 6 * kInch;
  state_->contentBox = {kInch, -10 * kInch, 7 * kInch, 0};
  state_->maxExtent = 50;
  state_->minExtent = -50;
  state_->extentBox = {0, -kInch, kInch, 0};
  Layout_CurrentBlock saved = state_->current;
  uint32_t flags = state_->blockFlags;
  BoundingBox content = state_->contentBox;

  ASSERT_EQ(Layout_State_pushBlock(state_), 0);
  // The push starts the inner block with an empty extent, so that only what the inner block covers
  // is joined to the outer extent at the pop.
  EXPECT_FALSE(Layout_Box_valid(&state_->extentBox));
  Layout_State_CurrentBlock_init(state_,
                                 style({length(Edr_Style_PropertyType_MarginLeft, kInch / 2),
                                        length(Edr_Style_PropertyType_MarginRight, kInch / 4)}),
                                 0, 0);
  state_->contentBox = {0, 0, 1, 1};
  state_->containingWidth = 1;
  state_->maxExtent = 80;
  state_->minExtent = -20;
  state_->extentBox = {2 * kInch, -3 * kInch, 3 * kInch, -2 * kInch};
  // The empty frame must leave the extent as it was. If this pop also added the side margins, x1
  // would end a further quarter inch to the right than expected below.
  ASSERT_EQ(Layout_State_pushBlock(state_), 0);  // a nested frame, popped at once
  Layout_State_popBlock(state_);

  Layout_State_popBlock(state_);
  // The comparison covers the whole structure byte for byte, so the pop has to bring back the
  // saved block exactly, including the fields this test never names.
  EXPECT_EQ(std::memcmp(&state_->current, &saved, sizeof(saved)), 0);
  EXPECT_EQ(state_->blockFlags, flags);
  EXPECT_EQ(state_->containingWidth, 6 * kInch);
  EXPECT_EQ(std::memcmp(&state_->contentBox, &content, sizeof(content)), 0);
  // Unlike the fields above, the extents are merged and not restored: the larger maximum, 80, and
  // the smaller minimum, -50, survive.
  EXPECT_EQ(state_->maxExtent, 80);
  EXPECT_EQ(state_->minExtent, -50);
  // The inner extent, widened by the inner block's side margins, joined with the saved one.
  EXPECT_EQ(state_->extentBox.x0, 0);
  // The inner extent runs from 2 to 3 inches. The margins of 1/2 and 1/4 inch widen it to 1 1/2
  // and 3 1/4, and joining it with the saved 0 to 1 gives 0 to 3 1/4.
  EXPECT_EQ(state_->extentBox.x1, 3 * kInch + kInch / 4);
  EXPECT_EQ(state_->extentBox.y0, -3 * kInch);
  EXPECT_EQ(state_->extentBox.y1, 0);
  EXPECT_EQ(state_->shared->top, nullptr);
  EXPECT_EQ(Layout_State_popBlock(state_), nullptr);  // nothing left to pop
}

// An automatic margin takes up the free space, so the block moves to the opposite side: a left one
// gives Right and a right one gives Left. A block that would land on its start edge, left or right
// by direction, gets 0. For absolute boxes the offsets also count: two automatic margins centre
// the box only when left, right and width are all given, since without a width the two offsets
// already fix the box's size.
TEST_F(StateTest, AutomaticMarginAlignment) {
  const Edr_Style_Property autoLeft = keyword(Edr_Style_PropertyType_MarginLeft, Edr_Style_PropertyValue_Auto);
  const Edr_Style_Property autoRight = keyword(Edr_Style_PropertyType_MarginRight, Edr_Style_PropertyValue_Auto);
  const Edr_Style_Property rtl = keyword(Edr_Style_PropertyType_Direction, Edr_Style_PropertyValue_Rtl);
  const Edr_Style_Property absolute = keyword(Edr_Style_PropertyType_Position, Edr_Style_PropertyValue_Absolute);
  const Edr_Style_Property left = length(Edr_Style_PropertyType_Left, kInch);
  const Edr_Style_Property right = length(Edr_Style_PropertyType_Right, kInch);
  const Edr_Style_Property width = length(Edr_Style_PropertyType_Width, 2 * kInch);
  const struct {
    const char *name;
    std::vector<Edr_Style_Property> props;
    uint16_t align;
  } cases[] = {
      {"both auto", {autoLeft, autoRight}, Edr_Style_PropertyValue_Center},
      {"both auto, rtl", {autoLeft, autoRight, rtl}, Edr_Style_PropertyValue_Center},
      {"left auto", {autoLeft}, Edr_Style_PropertyValue_Right},
      {"right auto: the start edge", {autoRight}, 0},
      {"left auto, rtl: the start edge", {autoLeft, rtl}, 0},
      {"right auto, rtl", {autoRight, rtl}, Edr_Style_PropertyValue_Left},
      {"absolute, both auto, no offsets: the start edge", {absolute, autoLeft, autoRight}, 0},
      {"absolute, both auto, right", {absolute, autoLeft, autoRight, right}, Edr_Style_PropertyValue_Right},
      {"absolute, both auto, both offsets and a width",
       {absolute, autoLeft, autoRight, left, right, width},
       Edr_Style_PropertyValue_Center},
      {"absolute, both auto, both offsets, no width", {absolute, autoLeft, autoRight, left, right}, 0},
      {"absolute, left auto, right given", {absolute, autoLeft, right}, Edr_Style_PropertyValue_Right},
      {"absolute, left auto, rtl", {absolute, autoLeft, rtl}, Edr_Style_PropertyValue_Left},
      {"absolute, right auto, right given", {absolute, autoRight, right}, Edr_Style_PropertyValue_Right},
      {"absolute, right auto, both given, rtl", {absolute, autoRight, left, right, rtl}, Edr_Style_PropertyValue_Left},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Edr_Style_Context *s = style({});
    // The call takes the address of s and may replace the context, so the entry in contexts_ is
    // then set to the pointer now in use.
    ASSERT_EQ(Edr_Style_Context_copyAndRelease(&s), 0);
    contexts_.back() = s;
    for (const Edr_Style_Property &p : c.props) ASSERT_EQ(Edr_Style_applyProperty(s, &p), 0);
    // Init narrows contentBox for positioned blocks, so without this reset an absolute case would
    // shrink the area the next case starts from.
    state_->contentBox = state_->pageBox;
    Layout_State_CurrentBlock_init(state_, s, 0, 0);
    EXPECT_EQ(state_->current.autoMarginAlign, c.align);
  }
}

TEST_F(StateTest, AlignmentIsInheritedFromTheEnclosingBlock) {
  Layout_State_CurrentBlock_init(state_,
                                 style({keyword(Edr_Style_PropertyType_MarginLeft, Edr_Style_PropertyValue_Auto),
                                        keyword(Edr_Style_PropertyType_MarginRight, Edr_Style_PropertyValue_Auto)}),
                                 0, 0);
  // The push makes the centred block the enclosing one. The next init names no margins and takes
  // Center from it, whereas the relatively positioned block after that does not inherit and ends
  // at 0.
  ASSERT_EQ(Layout_State_pushBlock(state_), 0);
  Layout_State_CurrentBlock_init(state_, style({}), 0, 0);
  EXPECT_EQ(state_->current.autoMarginAlign, Edr_Style_PropertyValue_Center);
  Layout_State_CurrentBlock_init(
      state_, style({keyword(Edr_Style_PropertyType_Position, Edr_Style_PropertyValue_Relative)}), 0, 0);
  EXPECT_EQ(state_->current.autoMarginAlign, 0);
  Layout_State_popBlock(state_);
}

// The box is worked out inside an 8 by 11 inch area with a static x of 1 inch. With right at 1
// inch and a width of 2, x1 is 8 - 1 = 7 and x0 is 7 - 2 = 5. With bottom at 1 and a height of 2,
// y0 is -11 + 1 = -10 and y1 is -8. An absolute box without a horizontal offset begins at the
// static x, while the relative one begins at the area's own left edge.
TEST_F(StateTest, PositionedBoxes) {
  const Edr_Style_Property absolute = keyword(Edr_Style_PropertyType_Position, Edr_Style_PropertyValue_Absolute);
  const struct {
    const char *name;
    std::vector<Edr_Style_Property> props;
    BoundingBox box;
    // A bit set: 1 when left or right placed the box, 2 when top or bottom did. A width or height
    // alone sets neither.
    int32_t offsets;
  } cases[] = {
      {"no offsets, no width: static x to the free area's right", {absolute}, {kInch, -11 * kInch, 8 * kInch, 0}, 0},
      {"left and width",
       {absolute, length(Edr_Style_PropertyType_Left, kInch), length(Edr_Style_PropertyType_Width, 2 * kInch)},
       {kInch, -11 * kInch, 3 * kInch, 0},
       1},
      {"right and width",
       {absolute, length(Edr_Style_PropertyType_Right, kInch), length(Edr_Style_PropertyType_Width, 2 * kInch)},
       {5 * kInch, -11 * kInch, 7 * kInch, 0},
       1},
      {"left and right",
       {absolute, length(Edr_Style_PropertyType_Left, kInch), length(Edr_Style_PropertyType_Right, kInch)},
       {kInch, -11 * kInch, 7 * kInch, 0},
       1},
      {"top and height",
       {absolute, length(Edr_Style_PropertyType_Top, kInch), length(Edr_Style_PropertyType_Height, 2 * kInch)},
       {kInch, -3 * kInch, 8 * kInch, -kInch},
       2},
      {"bottom and height",
       {absolute, length(Edr_Style_PropertyType_Bottom, kInch), length(Edr_Style_PropertyType_Height, 2 * kInch)},
       {kInch, -10 * kInch, 8 * kInch, -8 * kInch},
       2},
      {"margins and borders come off",
       {absolute, length(Edr_Style_PropertyType_Left, kInch), length(Edr_Style_PropertyType_Width, 2 * kInch),
        length(Edr_Style_PropertyType_MarginLeft, kInch / 4), length(Edr_Style_PropertyType_MarginTop, kInch / 2)},
       {kInch + kInch / 4, -11 * kInch, 3 * kInch + kInch / 4, -kInch / 2},
       1},
      {"relative with a width and height",
       {keyword(Edr_Style_PropertyType_Position, Edr_Style_PropertyValue_Relative),
        length(Edr_Style_PropertyType_Width, 2 * kInch), length(Edr_Style_PropertyType_Height, kInch)},
       {0, -kInch, 2 * kInch, 0},
       0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Edr_Style_Context *s = style({});
    for (const Edr_Style_Property &p : c.props) ASSERT_EQ(Edr_Style_applyProperty(s, &p), 0);
    state_->contentBox = state_->pageBox;
    state_->containingWidth = 8 * kInch;
    // The last two arguments are the static position, used where the style gives no offset. The x
    // differs from the area's left edge, so the cases can tell the two apart.
    Layout_State_CurrentBlock_init(state_, s, kInch, 0);
    const BoundingBox &b = state_->contentBox;
    EXPECT_EQ(b.x0, c.box.x0);
    EXPECT_EQ(b.y0, c.box.y0);
    EXPECT_EQ(b.x1, c.box.x1);
    EXPECT_EQ(b.y1, c.box.y1);
    EXPECT_EQ(state_->current.positionedOffsets, c.offsets);
  }
  // An unbounded containing block ends a page height below the bottom offset.
  state_->contentBox = {0, INT32_MIN, 8 * kInch, 0};
  Layout_State_CurrentBlock_init(state_, style({absolute}), 0, 0);
  EXPECT_EQ(state_->contentBox.y0, -kLayout_DefaultPageHeight);
}

// The flags depend on the style, on flowMode and on the containing width. A width of 9 inches
// exceeds the 8 inch container, which sets kWiderThanContainer and calls for a packer when
// flowMode is 0 but does neither when it is 1. A float takes its width from its content unless the
// style gives one, so kWidthFromContent and kWidthGiven exclude each other there.
TEST_F(StateTest, BlockFlags) {
  const struct {
    const char *name;
    std::vector<Edr_Style_Property> props;
    int32_t flowMode;
    uint32_t set, clear;
    bool needsPacker;
  } cases[] = {
      {"float",
       {keyword(Edr_Style_PropertyType_Float, Edr_Style_PropertyValue_Left)},
       0,
       kFloated | kWidthFromContent,
       kWidthGiven,
       true},
      {"float with a width",
       {keyword(Edr_Style_PropertyType_Float, Edr_Style_PropertyValue_Left),
        length(Edr_Style_PropertyType_Width, kInch)},
       0,
       kFloated | kWidthGiven,
       kWidthFromContent,
       true},
      {"too wide", {length(Edr_Style_PropertyType_Width, 9 * kInch)}, 0, kWidthGiven | kWiderThanContainer, 0, true},
      {"too wide in reflow",
       {length(Edr_Style_PropertyType_Width, 9 * kInch)},
       1,
       kWidthGiven,
       kWiderThanContainer,
       false},
      {"marquee",
       {keyword(Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_Kind_Wap_Marquee)},
       0,
       kWidthGiven | kMarquee,
       0,
       true},
      {"list reset",
       {keyword(Edr_Style_PropertyType_CounterReset, Edr_Style_PropertyValue_ListItem)},
       0,
       kResetsListCounter,
       0,
       false},
      {"new context",
       {keyword(Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_WenaxNewContextBlock)},
       0,
       0,
       0,
       true},
      {"float none",
       {keyword(Edr_Style_PropertyType_Float, Edr_Style_PropertyValue_None)},
       0,
       0,
       kFloated | kWidthFromContent,
       false},
      {"overflow",
       {keyword(Edr_Style_PropertyType_Overflow, Edr_Style_PropertyValue_Hidden)},
       0,
       kOverflowHidden,
       0,
       true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Edr_Style_Context *s = style({});
    for (const Edr_Style_Property &p : c.props) ASSERT_EQ(Edr_Style_applyProperty(s, &p), 0);
    state_->flowMode = c.flowMode;
    // kFirstState describes the state and not the block, so it has to survive the init, as checked
    // below.
    state_->blockFlags = kFirstState | kMarquee;  // stale bits of an earlier block go
    Layout_State_CurrentBlock_init(state_, s, 0, 0);
    // All the bits in set must be present and none of those in clear. Bits named in neither are
    // left unchecked, so a new flag does not break the older cases.
    EXPECT_EQ(state_->blockFlags & c.set, c.set);
    EXPECT_EQ(state_->blockFlags & c.clear, 0u);
    EXPECT_TRUE(state_->blockFlags & kFirstState);
    EXPECT_EQ(Layout_State_blockNeedsPacker(state_), c.needsPacker);
  }
  state_->flowMode = 0;
  Layout_State_CurrentBlock_init(
      state_, style({keyword(Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_Kind_Wap_Marquee)}), 0, 0);
  // The style names no width, so the marquee default is used. It counts as a given width, which is
  // why the marquee case above expects kWidthGiven.
  EXPECT_EQ(state_->current.width, kLayout_MarqueeWidth);
}

TEST_F(StateTest, CommentElementsCompleteASelection) {
  // The hook is a lambda without captures and can report back only through statics. The counter is
  // set to 0 before use because it keeps its value between runs.
  static int calls;
  static Edr_Object *from, *to;
  calls = 0;
  Layout_getHooks()->addCommentSelection = [](Edr *, Edr_Object *s, int32_t, Edr_Object *e, int32_t) -> long {
    calls++;
    from = s;
    to = e;
    return 0;
  };
  Layout_StateShared *shared = state_->shared;
  Edr_Object *start = root_, *end = root_, *ref = root_;
  EXPECT_EQ(Layout_StateShared_addCommentElement(shared, doc_, 3, Edr_Style_PropertyType_WenaxCommentRangeStart, start),
            0);
  // Comment 4 has a reference and no range, so it must not trigger the hook, nor help to complete
  // comment 3.
  EXPECT_EQ(Layout_StateShared_addCommentElement(shared, doc_, 4, Edr_Style_PropertyType_WenaxCommentReference, ref),
            0);
  EXPECT_EQ(Layout_StateShared_addCommentElement(shared, doc_, 3, Edr_Style_PropertyType_WenaxCommentRangeStart, end),
            0);
  EXPECT_EQ(calls, 0);  // the reference has not arrived
  EXPECT_EQ(Layout_StateShared_addCommentElement(shared, doc_, 3, Edr_Style_PropertyType_WenaxCommentReference, ref),
            0);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(from, start);
  EXPECT_EQ(to, end);
  // Elements are gathered by comment id: four calls with the ids 3 and 4 leave two entries.
  EXPECT_EQ(shared->comments->count, 2);
  // The hook table outlives this test, so the lambda is taken out before other tests use it. The
  // checks above are EXPECTs, which carry on after a failure, so this line is still reached.
  Layout_getHooks()->addCommentSelection = nullptr;
}

}  // namespace

namespace {

// Documents made while layout's table is installed carry a layout context for their whole life.
TEST_F(StyleTest, DocumentsGetALayoutContext) {
  // The table has to be in place before Edr_create, since that is when the document gets its
  // layout context.
  Edr_Services_installLayout(Layout_services());
  Edr *doc = nullptr;
  Edr_Object *root = nullptr;
  ASSERT_EQ(Edr_create(ctx_, &doc, &root), 0);
  Layout_Context *lc = Edr_getLayoutContext(doc);
  ASSERT_NE(lc, nullptr);
  EXPECT_EQ(lc->fonts, nullptr);
  EXPECT_EQ(lc->textAttrs.head, nullptr);
  Layout_State *first = Layout_State_createFirstState(doc);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->layoutContext, lc);
  // The same order as in the fixture: counters, then the state, then the document they belong to.
  // The table is removed last, so it is still installed while the document is destroyed.
  Layout_Counter_popAll(first);
  Layout_State_destroy(first);
  Edr_Obj_releaseHandle(doc, root);
  Edr_destroy(doc);
  Edr_Services_installLayout(nullptr);
}

}  // namespace
