// Text boxes as small flows of their own (their width, the state they replace and give back, vertical
// alignment, hidden overflow and rotation), the soft-mask kinds and clips pushed for positioned content, and
// the access-key hint beside the first leaf of a focusable group.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "edr/services.h"
#include "layout/errors.h"
#include "layout/hooks.h"
#include "layout/packer.h"
#include "layout/pageflow.h"
#include "layout/positioned.h"
#include "layout/texthooks.h"
#include "layout/utils.h"
#include "pal/memfault.h"
#include "positioned_fixture.h"

namespace {

using V = Edr_Style_PropertyValue;
using P = Edr_Style_PropertyType;
using positioned_test::PositionedTest;

// What the block placement saw of the text box's flow, and how tall a content it puts there.
struct Flow {
  // Copied by value, because the packer it comes from serves the text box alone and the state gets
  // its own back afterwards.
  BoundingBox area{};
  int32_t containingWidth = 0;
  int32_t inTextBox = 0;
  int32_t turnedItem = 0;
  Layout_NextPageFn nextPage = nullptr;
  // From here on the test sets the values before the layout and the placement reads them; the
  // fields above are written by the placement.
  int32_t contentHeight = kInch;
  int32_t contentWidth = kInch;
  int32_t lineHeight = 0;  // the content is lines of this height; 0: one piece
  int calls = 0;
};
// The placement hook is a plain function with no argument for the test's own data, so the two meet
// in this static record. Setting up a test resets it.
Flow &flow() {
  static Flow f;
  return f;
}

// Puts Boxes of the content's size (one, or one a line) at the top left of the text box's area.
long placeContent(Layout_State **state, Edr_Object *, Layout_Iter *, Edr_Style_Context *, Margin *) {
  Layout_State *s = *state;
  Flow &f = flow();
  f.calls++;
  f.area = *Packer_getLayoutArea(s->packer);
  f.containingWidth = s->containingWidth;
  f.inTextBox = s->inTextBox;
  f.turnedItem = s->turnedItem;
  f.nextPage = s->nextPage;
  // With no line height the step is the whole content height, so the loop runs once.
  const int32_t step = f.lineHeight > 0 ? f.lineHeight : f.contentHeight;
  // The y axis points up, so going down the page means subtracting. A content of 2 inches in lines
  // of a quarter inch gives eight Boxes.
  for (int32_t top = f.area.y1; top > f.area.y1 - f.contentHeight; top -= step) {
    Edr_Layout_StaticObject *o = Edr_Layout_StaticObject_create(nullptr, LayoutObject_Box, nullptr, nullptr, 0);
    // Boxes added before a failure stay in the list; dropping them is left to the text box code,
    // and the out-of-memory test checks that it does so.
    if (o == nullptr) return 1;
    // The sum is made in 64 bits because a text box near the right end of the coordinates, at
    // 0x7FFF0000, would overflow 32. It is then limited to the right edge of the area.
    const int64_t right = std::min<int64_t>(int64_t{f.area.x0} + f.contentWidth, f.area.x1);
    o->box = {f.area.x0, top - step, static_cast<int32_t>(right), top};
    Edr_Layout_List_addToEnd(s->list, o);
    // The extent has to be grown by hand, as block placement does it; the growth of the outer
    // extent checked below starts from this box.
    Layout_Box_join(&s->extentBox, &o->box);
  }
  return 0;
}

// Replaces block placement by the function above, so the tests see what the text box hands to its
// flow and get content of a known size, independent of fonts and line breaking.
class TextBoxTest : public PositionedTest {
 protected:
  void SetUp() override {
    PositionedTest::SetUp();
    // The hook table is shared by the whole process, so it is copied before the change and put
    // back after the test.
    saved_ = *Layout_getHooks();
    Layout_getHooks()->placeBlock = placeContent;
    flow() = Flow{};
  }
  void TearDown() override {
    *Layout_getHooks() = saved_;
    PositionedTest::TearDown();
  }

  // A text box item: a block group with the properties as its style.
  ObjInfo box(std::vector<Edr_Style_Property> props) {
    // The list is taken by value so that the display property can be added without touching the
    // caller's copy. The properties go straight into the item's style; the group itself stays
    // without them.
    props.push_back(keyword(P::Edr_Style_PropertyType_Display, V::Edr_Style_PropertyValue_Block));
    Edr_Object *g = group();
    text(g, u"inside");
    ObjInfo item{};
    item.object = g;
    item.style = style({});
    // A failure is recorded without leaving the function: the fatal form of the check cannot be
    // used in one that returns a value.
    for (const Edr_Style_Property &p : props) EXPECT_EQ(Edr_Style_applyProperty(item.style, &p), 0);
    return item;
  }
  // The callee may exchange the state pointer while it works, so it gets a local copy, and the
  // check confirms that it ends on the same state, on failure as well.
  long layOut(const ObjInfo &item, int32_t x, int32_t y) {
    Layout_State *s = state_;
    long err = Layout_processTextBox(&s, &item, x, y);
    EXPECT_EQ(s, state_);
    return err;
  }
  // The bounds of the whole content of the list, so a test that lays out several times has to
  // empty the list between rounds.
  BoundingBox placedBox() const {
    BoundingBox b{};
    Edr_Layout_List_getBoundingBox(state_->list, &b);
    return b;
  }
  static Edr_Style_Property quarterTurn() {
    // The matrix is allocated because the property keeps the pointer; destroying the property
    // after use releases it. It maps x to y and y to -x, a quarter turn with no movement of its
    // own.
    auto *m = static_cast<Edr_Style_Matrix *>(Pal_Mem_malloc(sizeof(Edr_Style_Matrix)));
    *m = {0, 0x10000, -0x10000, 0, 0, 0};
    Edr_Style_Property t;
    Edr_Style_clearProperty(&t);
    Edr_Style_setPropertyTransform(&t, P::Edr_Style_PropertyType_WenaxTransform, m);
    return t;
  }

  Layout_Hooks saved_{};
};

TEST_F(TextBoxTest, ATextBoxIsAFlowOfItsWidthThatNeverBreaksAndGivesTheStateBack) {
  // The box order is left, bottom, right, top. The extent starts non-empty so that the check can
  // tell growing it from overwriting it.
  const BoundingBox before = {kInch, -kInch, 2 * kInch, 0};
  state_->extentBox = before;
  Packer *packer = state_->packer;
  const int32_t width = state_->containingWidth;
  ObjInfo item = box({length(P::Edr_Style_PropertyType_Width, 2 * kInch)});
  ASSERT_EQ(layOut(item, 3 * kInch, -kInch), 0);
  EXPECT_EQ(flow().area.x0, 3 * kInch);
  EXPECT_EQ(flow().area.x1, 5 * kInch);
  EXPECT_EQ(flow().area.y1, -kInch);
  EXPECT_EQ(flow().area.y0, INT32_MIN) << "unbounded below";
  EXPECT_EQ(flow().containingWidth, 2 * kInch);
  EXPECT_EQ(flow().inTextBox, 1);
  EXPECT_EQ(flow().turnedItem, 0);
  // With no lower bound the content cannot run out of room, and the page function installed for
  // the flow refuses breaks as well.
  EXPECT_EQ(flow().nextPage, Layout_Page_neverBreak);
  // The state is as it was, its extent grown by the text box's content.
  EXPECT_EQ(state_->packer, packer);
  EXPECT_EQ(state_->containingWidth, width);
  EXPECT_EQ(state_->inTextBox, 0);
  EXPECT_EQ(state_->extentBox.x0, kInch);
  // The extent grows by the content, 1 inch wide from 3 inches, and not by the 2 inch text box,
  // which would end at 5. The old left edge at 1 inch remains.
  EXPECT_EQ(state_->extentBox.x1, 4 * kInch);
  EXPECT_EQ(state_->extentBox.y0, -2 * kInch);
  std::vector<Placed> p = placed();
  ASSERT_EQ(p.size(), 1u);
  // The content ends up in the caller's list, on the layer of the normal flow.
  EXPECT_EQ(p[0].layer->zOrder, edr_zorder::kFlow);
}

// An inch to the right of 0x7FFF0000 does not fit in 32 bits, so the edge stops at 0x7FFFFFFF. The
// containing width follows from the edges, 0x7FFFFFFF - 0x7FFF0000 = 0xFFFF, and is not the width
// of the style.
TEST_F(TextBoxTest, AnUnsetWidthIsUnboundedAndTheRightEdgeSaturates) {
  ObjInfo item = box({length(P::Edr_Style_PropertyType_Width, kInch)});
  ASSERT_EQ(layOut(item, 0x7FFF0000, 0), 0);
  EXPECT_EQ(flow().area.x1, 0x7FFFFFFF);
  EXPECT_EQ(flow().containingWidth, 0xFFFF);
  ASSERT_EQ(layOut(box({}), 0, 0), 0);
  EXPECT_EQ(flow().area.x1, kLayout_TextBoxUnbounded);
  EXPECT_EQ(flow().calls, 2);
}

TEST_F(TextBoxTest, ContentIsAlignedVerticallyInTheHeight) {
  struct Case {
    const char *name;
    uint16_t align;
    std::vector<Edr_Style_Property> more;
    // The content takes 1 of 3 inches and leaves 2 to share out: the middle moves it down by 1 and
    // the bottom by 2. A top margin of half an inch is taken off first, so the bottom then moves
    // it by 1.5.
    int32_t top;  // of the content, placed 1 inch tall at a box top of 0
  } cases[] = {
      {"top", V::Edr_Style_PropertyValue_Top, {}, 0},
      {"middle", V::Edr_Style_PropertyValue_Middle, {}, -kInch},
      {"bottom", V::Edr_Style_PropertyValue_Bottom, {}, -2 * kInch},
      {"bottom with a top margin",
       V::Edr_Style_PropertyValue_Bottom,
       {length(P::Edr_Style_PropertyType_MarginTop, kInch / 2)},
       -3 * kInch / 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The objects are destroyed before the list lets go of them; clearing first would lose them.
    // What the last case placed would otherwise count in the bounds of this one.
    Edr_Layout_List_destroyContent(state_->list);
    Edr_Layout_List_clear(state_->list);
    std::vector<Edr_Style_Property> props = {length(P::Edr_Style_PropertyType_Width, 2 * kInch),
                                             length(P::Edr_Style_PropertyType_Height, 3 * kInch),
                                             keyword(P::Edr_Style_PropertyType_WenaxTextBoxVerticalAlignment, c.align)};
    props.insert(props.end(), c.more.begin(), c.more.end());
    ASSERT_EQ(layOut(box(props), 0, 0), 0);
    EXPECT_EQ(placedBox().y1, c.top);
  }
  // Without a height there is nothing to align in: the content stays where it was put.
  Edr_Layout_List_destroyContent(state_->list);
  Edr_Layout_List_clear(state_->list);
  ASSERT_EQ(
      layOut(box({keyword(P::Edr_Style_PropertyType_WenaxTextBoxVerticalAlignment, V::Edr_Style_PropertyValue_Middle)}),
             0, 0),
      0);
  EXPECT_EQ(placedBox().y1, 0);
}

TEST_F(TextBoxTest, HiddenOverflowIsCutALineBelowTheHeight) {
  // Eight lines of a quarter inch.
  flow().contentHeight = 2 * kInch;
  flow().lineHeight = kInch / 4;
  const std::vector<Edr_Style_Property> props = {
      length(P::Edr_Style_PropertyType_Width, 2 * kInch), length(P::Edr_Style_PropertyType_Height, kInch),
      keyword(P::Edr_Style_PropertyType_Overflow, V::Edr_Style_PropertyValue_Hidden)};
  ObjInfo item = box(props);
  int32_t ascent = 0, descent = 0;
  // The position of the cut depends on the font, so the assertions after this hold the expected
  // count to its conditions: another font whose line is not between an eighth and a quarter of an
  // inch fails here and not in the count.
  ASSERT_EQ(Layout_getFontHeight(state_, item.style, &ascent, &descent), 0);
  ASSERT_GT(ascent + descent, 0);
  ASSERT_GT(ascent + descent, kInch / 8) << "the cut falls inside the fifth line";
  ASSERT_LT(ascent + descent, kInch / 4);
  ASSERT_EQ(layOut(item, 0, -kInch), 0);
  // The cut lies at 2 inches and one line's height of the font down the page: the four lines inside the
  // height stay, and so does the fifth, mostly above the cut; the three below it go.
  EXPECT_EQ(placed().size(), 5u);
  const BoundingBox b = placedBox();
  // Five lines of a quarter inch below the box top at -1 inch end at -2.25 inches, a quarter inch
  // beyond the height of the box.
  EXPECT_EQ(b.y0, -kInch - 5 * kInch / 4);
  EXPECT_EQ(b.y1, -kInch);
  // Content that fits is left whole.
  Edr_Layout_List_destroyContent(state_->list);
  Edr_Layout_List_clear(state_->list);
  // Two lines now, half an inch in a height of one, so the cut lies below them and both stay.
  flow().contentHeight = kInch / 2;
  ASSERT_EQ(layOut(box(props), 0, -kInch), 0);
  EXPECT_EQ(placedBox().y0, -3 * kInch / 2);
}

TEST_F(TextBoxTest, ARotatedBoxTurnsAboutItsCentre) {
  // Content 2 inches wide and 1 inch tall at the top left of a box 2 inches wide.
  flow().contentWidth = 2 * kInch;
  struct Case {
    const char *name;
    std::vector<Edr_Style_Property> height;
    // The turn maps an offset (x, y) from the centre to (-y, x). With a height of 3 the centre is
    // (1, -1.5) and the content lies 0.5 to 1.5 above it. It turns to between 1.5 and 0.5 left of
    // the centre, so x runs from -0.5 to 0.5 and y from -2.5 to -0.5. Without a height the centre
    // is (1, -0.5), the content's own.
    BoundingBox turned;
  } cases[] = {
      {"without a height, about the middle of its content", {}, {kInch / 2, -3 * kInch / 2, 3 * kInch / 2, kInch / 2}},
      {"with a height of 3 inches, about the middle of that",
       {length(P::Edr_Style_PropertyType_Height, 3 * kInch)},
       {-kInch / 2, -5 * kInch / 2, kInch / 2, -kInch / 2}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Edr_Layout_List_destroyContent(state_->list);
    Edr_Layout_List_clear(state_->list);
    Edr_Style_Property t = quarterTurn();
    std::vector<Edr_Style_Property> props = {length(P::Edr_Style_PropertyType_Width, 2 * kInch), t};
    props.insert(props.end(), c.height.begin(), c.height.end());
    ObjInfo item = box(props);
    // The copies in the list share the matrix with this property, so it is released once, and not
    // before the style has been given it.
    Edr_Style_destroyProperty(&t);
    ASSERT_EQ(layOut(item, 0, 0), 0);
    // The flow is told that it is turned while it is laid out, and the mark is gone from the state
    // afterwards.
    EXPECT_EQ(flow().turnedItem, 1);
    EXPECT_EQ(state_->turnedItem, 0);
    const BoundingBox b = placedBox();
    // Two units are allowed for the rounding of the fixed-point transform.
    EXPECT_NEAR(b.x0, c.turned.x0, 2);
    EXPECT_NEAR(b.y0, c.turned.y0, 2);
    EXPECT_NEAR(b.x1, c.turned.x1, 2);
    EXPECT_NEAR(b.y1, c.turned.y1, 2);
  }
}

TEST_F(TextBoxTest, RunningOutOfMemoryGivesTheStateBackAndLeavesNothingBehind) {
  // A turned box whose hidden overflow is cropped: its packer, list, content, crop and transform.
  flow().contentHeight = 2 * kInch;
  flow().lineHeight = kInch / 4;
  Edr_Style_Property t = quarterTurn();
  ObjInfo item =
      box({length(P::Edr_Style_PropertyType_Width, 2 * kInch), length(P::Edr_Style_PropertyType_Height, kInch),
           keyword(P::Edr_Style_PropertyType_Overflow, V::Edr_Style_PropertyValue_Hidden), t});
  Edr_Style_destroyProperty(&t);
  auto clearList = [this] {
    Edr_Layout_List_destroyContent(state_->list);
    Edr_Layout_List_clear(state_->list);
  };
  // A run without failures comes first. It shows that the set-up works and lets the engine
  // allocate what it keeps after a first layout, which would otherwise look like a leak in the
  // byte counts.
  ASSERT_EQ(layOut(item, 0, -kInch), 0);
  clearList();
  Packer *packer = state_->packer;
  Edr_Layout_List *list = state_->list;
  const int32_t width = state_->containingWidth;
  const Layout_NextPageFn nextPage = state_->nextPage;
  // Fails the first allocation, then the second and so on, until a run finishes before its failure
  // comes up. This walks through the points at which the layout can run out of memory without
  // knowing their number.
  for (uint64_t n = 1;; ++n) {
    const uint64_t live = Pal_MemFault_liveBytes();
    Pal_MemFault_arm(n);
    const long err = layOut(item, 0, -kInch);
    // Disarmed before anything is checked, so the failure cannot strike in the test itself. The
    // number returned tells whether the layout got as far as the chosen allocation.
    const bool reached = Pal_MemFault_disarm() >= n;
    // Noted before the list is emptied, since afterwards it would be true in any case.
    const bool nothingPlaced = placed().empty();
    const bool restored = state_->packer == packer && state_->list == list && state_->containingWidth == width &&
                          state_->nextPage == nextPage && state_->inTextBox == 0 && state_->turnedItem == 0;
    clearList();
    const uint64_t after = Pal_MemFault_liveBytes();
    // The byte count means something only in builds that count the engine's memory; the other
    // checks hold in the rest too.
    if (positioned_test::kCountsEngineBytes) {
      EXPECT_EQ(after, live) << "failure " << n;
    }
    EXPECT_TRUE(err == 0 || err == layout_err::kNoMemory) << "failure " << n << ": " << err;
    // A failed text box adds nothing to the caller's list, not even the lines it had finished.
    if (err != 0) {
      EXPECT_TRUE(nothingPlaced) << "failure " << n;
    }
    EXPECT_TRUE(restored) << "the state is given back at failure " << n;
    // The failure was not reached, so this was an undisturbed run: it must succeed, and higher
    // numbers would add nothing.
    if (!reached) {
      EXPECT_EQ(err, 0);
      break;
    }
  }
}

TEST_F(TextBoxTest, SoftMaskKindsAreTheThreeDefinitionsOrAPop) {
  // Each step follows a luminosity definition (mask code 2): a definition nests two bits deeper, an end
  // marks the masked content, and a pop goes back out.
  struct Case {
    uint16_t value;
    // The mask is a stack of two-bit codes with the innermost lowest. From 2, an alpha definition
    // gives 2 * 4 + 1 = 9 and a luminosity one 2 * 4 + 2 = 10. An end replaces the code with 3 at
    // the same depth, and a pop drops it, leaving 0. None acts like a pop.
    uint32_t mask;
  } cases[] = {
      {V::Edr_Style_PropertyValue_AlphaDefinition, (2u << 2) | 1u},
      {V::Edr_Style_PropertyValue_LuminosityDefinition, (2u << 2) | 2u},
      {V::Edr_Style_PropertyValue_EndDefinition, 3u},
      {V::Edr_Style_PropertyValue_Pop, 0u},
      {V::Edr_Style_PropertyValue_None, 0u},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(Edr_Style_valueString(c.value));
    Edr_Layout_List_destroyContent(state_->list);
    // The list is replaced and not just emptied, so that no mask from the last case is left on its
    // current layer.
    Edr_Layout_List_destroy(state_->list);
    state_->list = Edr_Layout_List_create();
    ASSERT_NE(state_->list, nullptr);
    Edr_Object *g = group();
    // The first child brings the list to code 2 and the last child holds the case's value. They
    // are processed one after the other on the same list, since a definition nests in the mask
    // that is current.
    add(g, keyword(P::Edr_Style_PropertyType_WenaxSoftMask, V::Edr_Style_PropertyValue_LuminosityDefinition));
    add(g, keyword(P::Edr_Style_PropertyType_WenaxSoftMask, c.value));
    ASSERT_EQ(Layout_processSoftMask(state_, Edr_getGroupData(g)->firstChild), 0);
    ASSERT_EQ(state_->list->current->softMask, 2u);
    ASSERT_EQ(Layout_processSoftMask(state_, Edr_getGroupData(g)->lastChild), 0);
    EXPECT_EQ(state_->list->current->softMask, c.mask);
  }
}

TEST_F(TextBoxTest, AClipPushesItsPathAtThePositionAndGivesItsBox) {
  Wasp_Path *path = nullptr;
  ASSERT_EQ(Wasp_Path_create(&path, Wasp_Path_DefaultResolution), 0);
  const BoundingBox square = {0, -kInch, kInch, 0};
  ASSERT_EQ(Wasp_Path_box(path, &square), 0);
  // One path serves both rounds and is destroyed after the loop. The two kinds differ in the fill
  // rule that the clip records.
  for (uint16_t kind : {V::Edr_Style_PropertyValue_Kind_PushNonZero, V::Edr_Style_PropertyValue_Kind_PushEvenOdd}) {
    SCOPED_TRACE(kind);
    Edr_Layout_List_destroyContent(state_->list);
    Edr_Layout_List_clear(state_->list);
    Edr_Object *g = group();
    Edr_Style_Property p;
    Edr_Style_clearProperty(&p);
    Edr_Style_setPropertyClipPath(&p, kind, path);
    add(g, p);
    pop(g);
    Edr_Object *push = Edr_getGroupData(g)->firstChild;
    BoundingBox b{};
    // The path is an inch square with its top left at the origin, so at this position its box runs
    // from 2 to 3 inches across with its top at -1 inch.
    ASSERT_EQ(Layout_processClip(state_, push, nullptr, {2 * kInch, -kInch}, &b), 0);
    const Edr_Layout_Clip *clip = state_->list->current->clipList;
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->evenOdd, kind == V::Edr_Style_PropertyValue_Kind_PushNonZero ? 0 : 1);
    // The position is not kept as a transform of the clip, so it must already be in the path that
    // was pushed.
    EXPECT_EQ(clip->transform, nullptr);
    EXPECT_EQ(b.x0, 2 * kInch);
    EXPECT_EQ(b.y1, -kInch);
    // The right edge may lie a little outside the square, so it is checked as a lower bound and
    // not for equality.
    EXPECT_GE(b.x1, 3 * kInch);
    // The last child is the pop. It takes the clip off again whatever position it is given.
    ASSERT_EQ(Layout_processClip(state_, Edr_getGroupData(g)->lastChild, nullptr, {0, 0}, &b), 0);
    EXPECT_EQ(state_->list->current->clipList, nullptr) << "popped";
  }
  Wasp_Path_destroy(path);
}

// Only the group that holds an access key takes the focus here.
Edr_Object *&focusable() {
  // Static for the same reason as the flow record: the focus callback has no argument through
  // which a test could reach it.
  static Edr_Object *g = nullptr;
  return g;
}
int mayReceiveFocus(Edr *, Edr_Object *g) { return g == focusable() ? 1 : 0; }

class AccessKeyTest : public TextBoxTest {
 protected:
  void SetUp() override {
    TextBoxTest::SetUp();
    // The other services stay null, as the member is zeroed; the hint code gets by with this one.
    visual_.mayReceiveFocus = mayReceiveFocus;
    Edr_Services_installVisual(&visual_);
  }
  // The services are installed by pointer to a member of the fixture, so they are removed before
  // the fixture goes. The group belongs to the test's document and is forgotten too, so that no
  // later test compares against a stale pointer.
  void TearDown() override {
    Edr_Services_installVisual(nullptr);
    focusable() = nullptr;
    TextBoxTest::TearDown();
  }
  // The key goes into the leaf's own style, where it would otherwise arrive from the group.
  ObjInfo leaf(Edr_Object *object, const Edr_Style_Property &key) {
    ObjInfo item{};
    item.object = object;
    item.style = style({key});
    return item;
  }
  Edr_VisualServices visual_{};
};

TEST_F(AccessKeyTest, TheFirstLeafOfAFocusableGroupWithAKeyGetsABlueSquareAtItsTopLeft) {
  ASSERT_EQ(Layout_getTextHooks()->addAccessKeyHint, Layout_addAccessKeyHint) << "installed with layout's services";
  Edr_Object *link = group();
  focusable() = link;
  text(link, u"first");
  text(link, u"second");
  Edr_Object *first = Edr_getGroupData(link)->firstChild;
  Edr_Object *second = Edr_getGroupData(link)->lastChild;
  // The text box is relative to the position. Its top left is (1/8, 1/4) inch, so with a position
  // of (2, -1) the hint is expected at (2 1/8, -3/4).
  const BoundingBox textBox = {kInch / 8, -kInch / 16, kInch, kInch / 4};
  struct Case {
    const char *name;
    Edr_Object *object;
    // A key counts if it is a string or a number. The length has the same value as the number, so
    // the kind of the property makes the difference.
    Edr_Style_Property key;
    bool hint;
  } cases[] = {
      {"a string key on the first leaf", first, string(P::Edr_Style_PropertyType_WapAccessKey, u"k"), true},
      {"a number key", first, number(P::Edr_Style_PropertyType_WapAccessKey, 3), true},
      {"a key of any other kind", first, length(P::Edr_Style_PropertyType_WapAccessKey, 3), false},
      {"a later leaf", second, string(P::Edr_Style_PropertyType_WapAccessKey, u"k"), false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Edr_Layout_List_destroyContent(state_->list);
    Edr_Layout_List_clear(state_->list);
    ObjInfo item = leaf(c.object, c.key);
    ASSERT_EQ(Layout_addAccessKeyHint(state_, &item, state_->list, {2 * kInch, -kInch}, &textBox), 0);
    std::vector<Placed> p = placed();
    ASSERT_EQ(p.size(), c.hint ? 1u : 0u);
    if (!c.hint) continue;
    const Edr_Layout_StaticObject *h = p[0].object;
    EXPECT_EQ(h->kind, LayoutObject_Box);
    EXPECT_EQ(h->flags & edr_layout_flag::kHidden, 0u);
    EXPECT_EQ(h->box.x0, 0);
    // The square hangs down from its own origin, and the offsets then move that origin to the top
    // left of the text.
    EXPECT_EQ(h->box.y0, -kLayout_AccessKeyHintSize);
    EXPECT_EQ(h->box.x1, kLayout_AccessKeyHintSize);
    EXPECT_EQ(h->box.y1, 0);
    EXPECT_EQ(h->offsetX, 2 * kInch + kInch / 8);
    EXPECT_EQ(h->offsetY, -kInch + kInch / 4);
    EXPECT_EQ(h->u.box.fill.kind, edr_layout_fill::kSolid);
    const Edr_Style_Color c2 = h->u.box.fill.value.colour;
    EXPECT_EQ(c2.r, 0);
    EXPECT_EQ(c2.g, 0);
    EXPECT_EQ(c2.b, 255);
    // 128 of 255 is about half opaque, so the text under the square stays readable.
    EXPECT_EQ(c2.a, 128);
    EXPECT_EQ(h->u.box.left.style, 0) << "no borders";
  }
}

TEST_F(AccessKeyTest, AGroupWhoseFirstLeafIsAnImageGetsNoHintBesideLaterText) {
  Edr_Object *link = group();
  focusable() = link;
  bitmap(link, 8, 8, 96);
  text(link, u"after the picture");
  // The text is the first one in the group but not the first leaf. The image before it counts as a
  // leaf, so the hint is not passed on to the text.
  ObjInfo item = leaf(Edr_getGroupData(link)->lastChild, string(P::Edr_Style_PropertyType_WapAccessKey, u"k"));
  const BoundingBox textBox = {0, 0, kInch, kInch / 4};
  ASSERT_EQ(Layout_addAccessKeyHint(state_, &item, state_->list, {0, 0}, &textBox), 0);
  EXPECT_TRUE(placed().empty());
  // Without a focusable group there is no hint either.
  focusable() = nullptr;
  // The item is now the first leaf and still has its key, so its place in the group no longer
  // rules out a hint.
  item.object = Edr_getGroupData(link)->firstChild;
  ASSERT_EQ(Layout_addAccessKeyHint(state_, &item, state_->list, {0, 0}, &textBox), 0);
  EXPECT_TRUE(placed().empty());
}

}  // namespace
