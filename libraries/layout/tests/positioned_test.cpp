// Positioned content: items at the origin plus the latest offset, text aligned on its anchor, clips pushed
// and popped around what they hold, transforms, z-order, images hung from their position, and the inline
// positions that start such walks in the block flow.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layout/block.h"
#include "layout/floats.h"
#include "layout/images.h"
#include "layout/positioned.h"
#include "positioned_fixture.h"

namespace {

using V = Edr_Style_PropertyValue;
using P = Edr_Style_PropertyType;
using positioned_test::PositionedTest;

// The tests fill a group with style and content objects, send it through a positioned walk, an
// inline position or a text box, and compare the static objects and layers left in the state's
// display list with places worked out by hand. Offsets given to a group grow downwards while page
// coordinates grow upwards, so an offset of 2 inches down is expected as -2 inches. A test that
// lays out several groups empties the list in between, because placed() returns whatever the list
// holds. Counts are asserted before the vector is indexed, so a missing object ends the test
// instead of reading past the end.
TEST_F(PositionedTest, ItemsSitAtTheOriginPlusTheLatestOffset) {
  Edr_Object *g = group();
  position(g, kInch, 2 * kInch);
  compactRect(g, {0, -kInch, kInch, 0});
  // This offset replaces the earlier one and is not added to it: the text lands at 3 + 1/2 = 3.5
  // inches across, where a sum would give 4.5.
  position(g, 3 * kInch, kInch);
  text(g, u"Hi");
  ASSERT_EQ(walk(g, kInch / 2, kInch / 4), 0);
  std::vector<Placed> p = placed();
  ASSERT_EQ(p.size(), 2u);
  const Edr_Layout_StaticObject *cp = p[0].object;
  ASSERT_EQ(cp->kind, LayoutObject_CompactPath);
  EXPECT_EQ(cp->offsetX, kInch + kInch / 2);
  EXPECT_EQ(cp->offsetY, -(2 * kInch + kInch / 4)) << "offsets run downwards, the page upwards";
  // The box is relative to the object's offset, so its left edge stays near 0 although the object
  // sits 1.5 inches across. The comparisons leave room for a box somewhat larger than the path.
  EXPECT_LE(cp->box.x0, 0);
  EXPECT_GE(cp->box.x1, kInch);
  ASSERT_NE(cp->u.compactPath.data, nullptr);
  EXPECT_EQ(cp->u.compactPath.ownsData, 1) << "the page keeps its own copy of the model's path";
  const Edr_Layout_StaticObject *t = p[1].object;
  ASSERT_EQ(t->kind, LayoutObject_Text);
  EXPECT_EQ(t->offsetX, 3 * kInch + kInch / 2);
  EXPECT_EQ(t->offsetY, -(kInch + kInch / 4)) << "a baseline-aligned text sits on its anchor";
  EXPECT_EQ(t->u.text.count, 2u);
  // Both joined the state's extent.
  EXPECT_LE(state_->extentBox.x0, kInch + kInch / 2);
  // The rectangle reaches from 1.5 to 2.5 inches, so an extent of at least 3.5 inches shows that
  // the text was joined too.
  EXPECT_GE(state_->extentBox.x1, 3 * kInch + kInch / 2);
}

TEST_F(PositionedTest, TextIsAlignedOnItsAnchor) {
  struct Case {
    uint16_t horizontal, vertical;
  } cases[] = {{V::Edr_Style_PropertyValue_Left, V::Edr_Style_PropertyValue_Top},
               {V::Edr_Style_PropertyValue_Right, V::Edr_Style_PropertyValue_Bottom},
               {V::Edr_Style_PropertyValue_Center, V::Edr_Style_PropertyValue_Baseline}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(Edr_Style_valueString(c.horizontal)) + " " + Edr_Style_valueString(c.vertical));
    // Without emptying the list, the second case would find two texts and fail the count below.
    // Groups of earlier cases stay in the document, but the walk starts at the new group and does
    // not meet them.
    Edr_Layout_List_destroyContent(state_->list);
    Edr_Layout_List_clear(state_->list);
    Edr_Object *g = group();
    add(g, keyword(P::Edr_Style_PropertyType_TextAlign, c.horizontal));
    add(g, keyword(P::Edr_Style_PropertyType_VerticalAlign, c.vertical));
    position(g, 2 * kInch, kInch);
    text(g, u"Wide text");
    ASSERT_EQ(walk(g, 0, 0), 0);
    std::vector<Placed> p = placed();
    ASSERT_EQ(p.size(), 1u);
    const Edr_Layout_StaticObject *t = p[0].object;
    // A text without width would have its left, right and middle in one place, and the horizontal
    // check would then pass for any alignment.
    ASSERT_GT(t->box.x1, 0);
    const int32_t x = 2 * kInch, y = -kInch;
    // The anchor is the text's left, right or middle, and its top, bottom or baseline.
    int32_t across = t->offsetX + t->box.x0;
    if (c.horizontal == V::Edr_Style_PropertyValue_Right) across = t->offsetX + t->box.x1;
    if (c.horizontal == V::Edr_Style_PropertyValue_Center) across = t->offsetX + (t->box.x0 + t->box.x1) / 2;
    // The offset itself lies on the baseline, so the baseline case needs no correction. The box
    // runs upwards from there: y1 is the top and y0 the bottom.
    int32_t up = t->offsetY;
    if (c.vertical == V::Edr_Style_PropertyValue_Top) up = t->offsetY + t->box.y1;
    if (c.vertical == V::Edr_Style_PropertyValue_Bottom) up = t->offsetY + t->box.y0;
    // Halving the width for the centred case can round, hence one unit of slack across; the
    // vertical anchor involves no division and is compared exactly.
    EXPECT_NEAR(across, x, 1);
    EXPECT_EQ(up, y);
  }
}

TEST_F(PositionedTest, AClipHoldsWhatLiesBetweenItsPushAndItsPop) {
  Edr_Object *g = group();
  position(g, kInch, kInch);
  clip(g, {0, -kInch, kInch, 0});
  // The rectangle is twice as wide and high as the clip and is still placed as one object: the
  // clip is carried by the layer it lies in, not cut into the path.
  compactRect(g, {0, -2 * kInch, 2 * kInch, 0});
  pop(g);
  compactRect(g, {0, -kInch, kInch, 0});
  pop(g);  // nothing left to pop: no effect
  ASSERT_EQ(walk(g, 0, 0), 0);
  std::vector<Placed> p = placed();
  ASSERT_EQ(p.size(), 2u);
  const Edr_Layout_Clip *clipped = p[0].layer->clipList;
  ASSERT_NE(clipped, nullptr);
  // A single push gives a chain of one clip.
  EXPECT_EQ(clipped->next, nullptr);
  EXPECT_EQ(clipped->evenOdd, 0) << "pushed by the non-zero rule";
  EXPECT_EQ(clipped->offsetX, kInch);
  EXPECT_EQ(clipped->offsetY, -kInch) << "the clip sits at the item's position";
  // The second rectangle comes after the first pop, so its layer carries no clip. The surplus pop
  // comes after it and shows only in the walk still returning 0.
  EXPECT_EQ(p[1].layer->clipList, nullptr);
}

TEST_F(PositionedTest, ATransformTurnsTheTextAndTheShiftOfItsAlignment) {
  Edr_Object *g = group();
  position(g, 2 * kInch, 2 * kInch);
  // The inner group sets no position of its own; the 2 by 2 inch offset of the outer group carries
  // into it.
  Edr_Object *turned = group({}, g);
  // The matrix is allocated on the heap because the property takes it as its payload and
  // Edr_Style_destroyProperty releases it below, once the style object has been added.
  auto *m = static_cast<Edr_Style_Matrix *>(Pal_Mem_malloc(sizeof(Edr_Style_Matrix)));
  *m = {0, 0x10000, -0x10000, 0, 0, 0};  // a quarter turn anticlockwise
  Edr_Style_Property t;
  Edr_Style_clearProperty(&t);
  Edr_Style_setPropertyTransform(&t, P::Edr_Style_PropertyType_WenaxTransform, m);
  add(turned, t);
  Edr_Style_destroyProperty(&t);
  add(turned, keyword(P::Edr_Style_PropertyType_TextAlign, V::Edr_Style_PropertyValue_Right));
  text(turned, u"up");
  ASSERT_EQ(walk(g, 0, 0), 0);
  std::vector<Placed> p = placed();
  ASSERT_EQ(p.size(), 1u);
  const Edr_Layout_StaticObject *o = p[0].object;
  ASSERT_NE(o->transform, nullptr);
  EXPECT_EQ(o->transform->b, 0x10000);
  // Ending at the anchor along the turned line: the shift left becomes a shift down.
  EXPECT_EQ(o->offsetX, 2 * kInch);
  // Right alignment moves an unturned text of width w by (-w, 0). The quarter turn maps that to
  // (0, -w), so x stays at 2 inches and y ends at -2 inches - w. As w depends on the font, the
  // test asks only for a value below -2 inches.
  EXPECT_LT(o->offsetY, -2 * kInch);
}

TEST_F(PositionedTest, AZindexFoldsTheWalkIntoItsLayer) {
  Edr_Object *g = group();
  position(g, 0, 0);
  compactRect(g, {0, -kInch, kInch, 0});
  // The z-index comes in through the style given to the walk, not through an object in the group,
  // and so applies to the layer that the whole walk fills.
  Edr_Style_Context *walkStyle = style({number(P::Edr_Style_PropertyType_Zindex, 2)});
  ASSERT_EQ(walk(g, 0, 0, walkStyle), 0);
  std::vector<Placed> p = placed();
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].layer->zOrder, 2 + edr_zorder::kFirstCss);
}

TEST_F(PositionedTest, ImagesTakeTheirStyleSizeAndCanHangFromTheirPosition) {
  struct Case {
    const char *name;
    int imagePlacement;
    int32_t top;  // of the image's page box, relative to the anchor
  } cases[] = {{"standing on the anchor", 0, 2 * kInch}, {"hanging from the anchor", 1, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Edr_Layout_List_destroyContent(state_->list);
    Edr_Layout_List_clear(state_->list);
    Edr_Object *g = group();
    // The position is set on the outer group and the width on the inner one, so the image takes
    // its place from one and its size from the other.
    position(g, kInch, kInch);
    // 128 by 64 pixels at 64 dpi: 2 by 1 inches, shown 4 inches wide.
    Edr_Object *sized = group({length(P::Edr_Style_PropertyType_Width, 4 * kInch)}, g);
    bitmap(sized, 128, 64, 64);
    ASSERT_EQ(walk(g, 0, 0, nullptr, c.imagePlacement), 0);
    std::vector<Placed> p = placed();
    ASSERT_EQ(p.size(), 1u);
    const Edr_Layout_StaticObject *o = p[0].object;
    ASSERT_EQ(o->kind, LayoutObject_Image);
    EXPECT_EQ(o->box.x1 - o->box.x0, 4 * kInch);
    // The natural proportions are 2 to 1, so a width of 4 inches gives a height of 2.
    EXPECT_EQ(o->box.y1 - o->box.y0, 2 * kInch) << "the width alone keeps the proportions";
    EXPECT_EQ(o->offsetX, kInch);
    // With the anchor at -1 inch, the standing image has its top at -1 + 2 = 1 inch and its bottom
    // on the anchor; the hanging one has its top at -1 inch and reaches down from there.
    EXPECT_EQ(o->offsetY + o->box.y1, -kInch + c.top);
  }
}

TEST_F(PositionedTest, AnInlinePositionReadsItsOffsetAndBoxFromItsOwnObjects) {
  Edr_Object *g = group();
  position(g, kInch, 3 * kInch);
  compactRect(g, {0, -kInch, kInch, 0});
  Edr_Object *first = Edr_getGroupData(g)->firstChild;
  // The iterator is made by hand instead of through walk(), because the inline position is handled
  // from an iterator that has already stepped onto it. Keeping it in iter_ lets TearDown destroy
  // it.
  EXPECT_EQ(Layout_Iter_create(&iter_, state_, g, style({}), 0), 0);
  ObjInfo item{};
  // This step consumes the position object, so the iterator is left in front of the rectangle that
  // the call below has to place.
  ASSERT_EQ(Layout_Iter_getNextObj(iter_, &item), 0);
  ASSERT_EQ(item.object, first);
  Layout_State *s = state_;
  // A content box that starts half an inch in and an inch down makes its influence visible: x is
  // 1/2 + 1 = 1.5 inches and y is -1 - 3 = -4 inches.
  state_->contentBox = {kInch / 2, -11 * kInch, 8 * kInch, -kInch};
  ASSERT_EQ(Layout_processInlinePosition(&s, iter_, item.style, item.object), 0);
  std::vector<Placed> p = placed();
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].object->offsetX, kInch / 2 + kInch) << "from the content box's left edge";
  EXPECT_EQ(p[0].object->offsetY, -kInch - 3 * kInch) << "and from its top";
}

TEST_F(PositionedTest, AnEmptyAbsoluteBoxPassesOverItsItems) {
  Edr_Object *g = group();
  add(g, keyword(P::Edr_Style_PropertyType_Position, V::Edr_Style_PropertyValue_Absolute));
  // A zero width is enough to make the box empty, although its height is an inch.
  add(g, length(P::Edr_Style_PropertyType_Width, 0));
  add(g, length(P::Edr_Style_PropertyType_Height, kInch));
  text(g, u"unseen");
  // This second inline position ends the items of the empty box; the checks at the end look for
  // it.
  position(g, 0, 0);
  EXPECT_EQ(Layout_Iter_create(&iter_, state_, g, style({}), 0), 0);
  ObjInfo item{};
  ASSERT_EQ(Layout_Iter_getNextObj(iter_, &item), 0);
  Layout_State *s = state_;
  ASSERT_EQ(Layout_processInlinePosition(&s, iter_, item.style, item.object), 0);
  EXPECT_TRUE(placed().empty());
  // The walk stopped at the next inline position, which is next in line.
  ObjInfo next{};
  ASSERT_EQ(Layout_Iter_getNextObj(iter_, &next), 0);
  // The object is checked first because the iterator may have run out, and the next line passes it
  // on.
  ASSERT_NE(next.object, nullptr);
  EXPECT_TRUE(Layout_isInlinePosition(next.object));
}

TEST_F(PositionedTest, ATextBoxAtTheUnboundedTopOrWithoutWidthLaysOutNothing) {
  Edr_Object *box = group({keyword(P::Edr_Style_PropertyType_Display, V::Edr_Style_PropertyValue_Block),
                           length(P::Edr_Style_PropertyType_Width, kInch)});
  text(box, u"inside");
  ObjInfo item{};
  item.object = box;
  item.style = style({keyword(P::Edr_Style_PropertyType_Display, V::Edr_Style_PropertyValue_Block),
                      length(P::Edr_Style_PropertyType_Width, kInch)});
  Layout_State *s = state_;
  // The width is a full inch here, so the unbounded top alone accounts for nothing being laid out;
  // the second call turns this round, with a usable top and no width.
  EXPECT_EQ(Layout_processTextBox(&s, &item, 0, INT32_MIN), 0);
  // The group's own rule still says one inch: the zero width reaches the call through the item's
  // style.
  item.style = style({keyword(P::Edr_Style_PropertyType_Display, V::Edr_Style_PropertyValue_Block),
                      length(P::Edr_Style_PropertyType_Width, 0)});
  EXPECT_EQ(Layout_processTextBox(&s, &item, 0, 0), 0);
  EXPECT_TRUE(placed().empty());
}

TEST_F(PositionedTest, AnItemsTransformMapsTheOffsetsItSetsOnlyWhenAsked) {
  for (int transformOrigins : {0, 1}) {
    SCOPED_TRACE(transformOrigins);
    Edr_Layout_List_destroyContent(state_->list);
    Edr_Layout_List_clear(state_->list);
    Edr_Object *g = group();
    Edr_Object *turnedGroup = group({}, g);
    auto *m = static_cast<Edr_Style_Matrix *>(Pal_Mem_malloc(sizeof(Edr_Style_Matrix)));
    *m = {0, 0x10000, -0x10000, 0, 0, 0};  // a quarter turn: (x, y) becomes (-y, x)
    Edr_Style_Property t;
    Edr_Style_clearProperty(&t);
    Edr_Style_setPropertyTransform(&t, P::Edr_Style_PropertyType_WenaxTransform, m);
    add(turnedGroup, t);
    Edr_Style_destroyProperty(&t);
    // The position stands inside the turned group, after the transform, so it is an offset that
    // the turned item sets itself and the flag decides whether the matrix applies to it.
    position(turnedGroup, 2 * kInch, 0);
    text(turnedGroup, u"t");
    ASSERT_EQ(walk(g, 0, 0, nullptr, 0, transformOrigins), 0);
    std::vector<Placed> p = placed();
    ASSERT_EQ(p.size(), 1u);
    const Edr_Layout_StaticObject *o = p[0].object;
    ASSERT_NE(o->transform, nullptr) << "the text itself is turned either way";
    if (transformOrigins) {
      EXPECT_EQ(o->offsetX, 0);
      // Mapped, the offset (2, 0) inches becomes (0, 2). It still runs downwards at that point, so
      // the page shows it as -2 inches.
      EXPECT_EQ(o->offsetY, -2 * kInch);
    } else {
      EXPECT_EQ(o->offsetX, 2 * kInch);
      EXPECT_EQ(o->offsetY, 0);
    }
  }
}

TEST_F(PositionedTest, GroupAlphaAndSoftMasksLayerWhatFollowsThem) {
  {
    SCOPED_TRACE("group alpha");
    Edr_Object *g = group();
    position(g, 0, 0);
    compactRect(g, {0, -kInch, kInch, 0});
    add(g, number(P::Edr_Style_PropertyType_WenaxGroupAlpha, 128));
    compactRect(g, {0, -kInch, kInch, 0});
    // Group alpha given as anything but a number is passed over.
    add(g, length(P::Edr_Style_PropertyType_WenaxGroupAlpha, 64));
    compactRect(g, {0, -kInch, kInch, 0});
    ASSERT_EQ(walk(g, 0, 0), 0);
    std::vector<Placed> p = placed();
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0].layer->alpha, 255);
    EXPECT_EQ(p[1].layer->alpha, 128);
    // Comparing the layers themselves, and not just their alpha, shows that the ignored value did
    // not start a new layer.
    EXPECT_EQ(p[2].layer, p[1].layer);
  }
  // The three rectangles of the first block would otherwise be counted with the four of the
  // second.
  Edr_Layout_List_destroyContent(state_->list);
  Edr_Layout_List_clear(state_->list);
  {
    SCOPED_TRACE("soft masks");
    Edr_Object *g = group();
    position(g, 0, 0);
    add(g, keyword(P::Edr_Style_PropertyType_WenaxSoftMask, V::Edr_Style_PropertyValue_LuminosityDefinition));
    compactRect(g, {0, -kInch, kInch, 0});
    add(g, keyword(P::Edr_Style_PropertyType_WenaxSoftMask, V::Edr_Style_PropertyValue_EndDefinition));
    compactRect(g, {0, -kInch, kInch, 0});
    // A soft-mask keyword that names no step is passed over.
    add(g, keyword(P::Edr_Style_PropertyType_WenaxSoftMask, V::Edr_Style_PropertyValue_None));
    compactRect(g, {0, -kInch, kInch, 0});
    add(g, keyword(P::Edr_Style_PropertyType_WenaxSoftMask, V::Edr_Style_PropertyValue_Pop));
    compactRect(g, {0, -kInch, kInch, 0});
    ASSERT_EQ(walk(g, 0, 0), 0);
    std::vector<Placed> p = placed();
    ASSERT_EQ(p.size(), 4u);
    EXPECT_EQ(p[0].layer->softMask, 2) << "a luminosity mask is being defined";
    EXPECT_EQ(p[1].layer->softMask, 3) << "the masked content follows its definition";
    // As with group alpha, an ignored keyword leaves the current layer in use.
    EXPECT_EQ(p[2].layer, p[1].layer);
    EXPECT_EQ(p[3].layer->softMask, 0) << "and ends with the pop";
  }
}

}  // namespace
