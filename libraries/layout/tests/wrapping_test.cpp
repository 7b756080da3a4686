// Wrapping objects: the place an anchored picture takes from its anchor and alignment, what becomes of a
// negative offset, the layer of pictures behind the text and the room the flowed kinds take from the text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drawing/picture.h"
#include "edr/docprops.h"
#include "layout/packer.h"
#include "layout/wrapping.h"
#include "positioned_fixture.h"

namespace {

using V = Edr_Style_PropertyValue;
using P = Edr_Style_PropertyType;

// A US Letter page, 8.5 by 11 inches. The y axis points up and the page's top is 0, so heights on
// the page are negative, down to -11 inches.
constexpr int32_t kPageWidth = 8 * kInch + kInch / 2;
constexpr int32_t kPageHeight = 11 * kInch;

class WrappingTest : public positioned_test::PositionedTest {
 protected:
  // The base fixture goes first because state_ and doc_ are used right after it. The packer is
  // built from the page box, so each test starts with the whole page free for text.
  void SetUp() override {
    PositionedTest::SetUp();
    state_->pageBox = {0, -kPageHeight, kPageWidth, 0};
    state_->containingWidth = kPageWidth;
    ASSERT_EQ(Packer_create(&state_->pageBox, &state_->packer), 0);
    // The document type decides whether a picture behind the text may keep a negative top, so it
    // is fixed here; the test of that rule sets its own type for each case.
    ASSERT_EQ(Edr_setDocType(doc_, edr_doctype::kWordml), 0);
  }
  void TearDown() override {
    // The packer was made by this class, so it is destroyed here, before the base tears down the
    // state that points to it; the pointer is then cleared so that nothing later sees a freed
    // packer.
    Packer_destroy(state_->packer);
    state_->packer = nullptr;
    PositionedTest::TearDown();
  }
  // A paragraph holding one wrapping group of the properties, which shows a 3 by 1 inch bitmap.
  Edr_Object *paragraph(std::initializer_list<Edr_Style_Property> props) {
    Edr_Object *p = group();
    Edr_Object *w = group(props, p);
    bitmap(w, 192, 64, 64);
    return p;
  }
  // Runs one layout pass over the group with the flow standing at x, y, and returns 0 on success.
  // Pass 0 places pictures behind or in front of the text; pass 1 places the flowed kinds, which
  // take room from the packer.
  long wrap(Edr_Object *p, int32_t pass, int32_t x = 0, int32_t y = 0) {
    return Layout_handleWrappingObjects(state_, style({}), p, x, y, pass);
  }
  // The free areas of the packer that reach into the band between the two heights.
  std::vector<BoundingBox> freeIn(int32_t bottom, int32_t top) {
    // The comparisons are strict: an area that only touches the band's edge is left out, and so is
    // one without width. The boxes are copied, so the result does not depend on the packer
    // afterwards.
    std::vector<BoundingBox> out;
    BoundingBox *area = nullptr;
    for (Packer_firstFreeArea(state_->packer, &area, kPacker_TopLeft); area != nullptr;
         Packer_nextFreeArea(state_->packer, &area))
      if (area->y0 < top && area->y1 > bottom && area->x0 < area->x1) out.push_back(*area);
    return out;
  }
  static Edr_Style_Property wrapping(uint16_t v) { return keyword(P::Edr_Style_PropertyType_WenaxTextWrapping, v); }
  static Edr_Style_Property anchorH(uint16_t v) {
    return keyword(P::Edr_Style_PropertyType_WenaxImageAnchorHorizontal, v);
  }
  static Edr_Style_Property anchorV(uint16_t v) { return keyword(P::Edr_Style_PropertyType_WenaxImageAnchorVertical, v); }
};

// Each case runs pass 1 with the flow at 1 inch, -1 inch, and an axis without an anchor keeps that
// position. Page-anchored, a left of 7 inches plus a width of 3 would reach 10 on an 8.5 inch
// page, so the picture moves back to 5.5. Paragraph-anchored, 1 + 1 gives a left edge of 2 inches
// and -1 - 1 a top of -2.
TEST_F(WrappingTest, AnchorsAndAlignmentsPlaceTheObject) {
  struct Case {
    const char *name;
    std::vector<Edr_Style_Property> props;
    int32_t x, top;  // the picture's left edge and top, y up
  } cases[] = {
      {"kept on the page",
       {anchorH(V::Edr_Style_PropertyValue_Page), length(P::Edr_Style_PropertyType_Left, 7 * kInch)},
       kPageWidth - 3 * kInch,
       -kInch},
      {"from the paragraph",
       {anchorH(V::Edr_Style_PropertyValue_Paragraph), length(P::Edr_Style_PropertyType_Left, kInch),
        anchorV(V::Edr_Style_PropertyValue_Paragraph), length(P::Edr_Style_PropertyType_Top, kInch)},
       2 * kInch,
       -2 * kInch},
      {"centred on the page",
       {anchorH(V::Edr_Style_PropertyValue_Page),
        keyword(P::Edr_Style_PropertyType_WenaxImagePositionHorizontal, V::Edr_Style_PropertyValue_Center)},
       (kPageWidth - 3 * kInch) / 2,
       -kInch},
      {"at the page's right",
       {anchorH(V::Edr_Style_PropertyValue_Page), length(P::Edr_Style_PropertyType_Right, kInch / 2),
        keyword(P::Edr_Style_PropertyType_WenaxImagePositionHorizontal, V::Edr_Style_PropertyValue_Right)},
       kPageWidth - kInch / 2 - 3 * kInch,
       -kInch},
      {"at the page's bottom",
       {anchorV(V::Edr_Style_PropertyValue_Page),
        keyword(P::Edr_Style_PropertyType_WenaxImagePositionVertical, V::Edr_Style_PropertyValue_Bottom)},
       kInch,
       -kPageHeight + kInch},
      {"a negative top of a flowed object counts as none",
       {anchorV(V::Edr_Style_PropertyValue_Page), length(P::Edr_Style_PropertyType_Top, -kInch)},
       kInch,
       0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The order matters: clear empties the remaining layer without destroying its objects, so they
    // must be destroyed first.
    Edr_Layout_List_destroyContent(state_->list);
    Edr_Layout_List_clear(state_->list);
    Edr_Object *p = group();
    Edr_Object *w = group({}, p);
    Edr_StyleRule *rule = nullptr;
    ASSERT_EQ(Edr_StyleRule_create(&rule), 0);
    // The properties shared by all cases come first and the case's own are appended. The list is
    // only known at run time, so the rule is built by hand instead of through paragraph(), which
    // takes an initializer list.
    std::vector<Edr_Style_Property> props = {wrapping(V::Edr_Style_PropertyValue_Square),
                                             length(P::Edr_Style_PropertyType_Width, 3 * kInch),
                                             length(P::Edr_Style_PropertyType_Height, kInch)};
    props.insert(props.end(), c.props.begin(), c.props.end());
    for (const Edr_Style_Property &prop : props) ASSERT_EQ(Edr_StyleRule_addProperty(rule, &prop), 0);
    ASSERT_EQ(Edr_Obj_setGroupInlineStyleRule(doc_, w, rule), 0);
    bitmap(w, 192, 64, 64);
    ASSERT_EQ(wrap(p, 1, kInch, -kInch), 0);
    std::vector<Placed> placedObjects = placed();
    ASSERT_EQ(placedObjects.size(), 1u);
    const Edr_Layout_StaticObject *o = placedObjects[0].object;
    // The object's box is relative to its offset, so the position on the page is the sum of the
    // two.
    EXPECT_EQ(o->offsetX + o->box.x0, c.x);
    EXPECT_EQ(o->offsetY + o->box.y1, c.top);
  }
}

// With a top of -1 inch from the page, the picture's top edge lies 1 inch above the page (y = +1
// inch) for kWordml, and is held at the page's top, 0, for kMsWord.
TEST_F(WrappingTest, ABehindPictureKeepsANegativeTopOnlyInOfficeXmlDocuments) {
  struct Case {
    int32_t type;
    int32_t top;
  } cases[] = {{edr_doctype::kWordml, kInch}, {edr_doctype::kMsWord, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.type);
    Edr_Layout_List_destroyContent(state_->list);
    Edr_Layout_List_clear(state_->list);
    ASSERT_EQ(Edr_setDocType(doc_, c.type), 0);
    Edr_Object *p = paragraph({wrapping(V::Edr_Style_PropertyValue_Behind), anchorV(V::Edr_Style_PropertyValue_Page),
                               length(P::Edr_Style_PropertyType_Top, -kInch)});
    // The flowed pass runs first, on an empty list, to show that it skips this picture; pass 0
    // then places it.
    ASSERT_EQ(wrap(p, 1), 0);
    EXPECT_TRUE(placed().empty()) << "pictures behind the text belong to the first pass";
    ASSERT_EQ(wrap(p, 0), 0);
    std::vector<Placed> objects = placed();
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0].object->offsetY + objects[0].object->box.y1, c.top);
    EXPECT_EQ(objects[0].layer->zOrder, edr_zorder::kBehindText);
    EXPECT_EQ(freeIn(-kPageHeight, 0).size(), 1u) << "the text keeps the whole page";
  }
}

TEST_F(WrappingTest, APictureInFrontOfTheTextLiesAboveTheFlow) {
  Edr_Object *p = paragraph({wrapping(V::Edr_Style_PropertyValue_Front)});
  ASSERT_EQ(wrap(p, 0), 0);
  std::vector<Placed> objects = placed();
  ASSERT_EQ(objects.size(), 1u);
  // Only the order relative to the flow layer is checked, not an exact layer number.
  EXPECT_GT(objects[0].layer->zOrder, edr_zorder::kFlow);
}

TEST_F(WrappingTest, FlowedKindsTakeTheirSidesFromTheText) {
  // The picture covers 3 to 6 inches across, leaving 3 inches on its left and 2.5 on its right,
  // which is why the larger side is the left one.
  const int32_t x0 = 3 * kInch, x1 = 6 * kInch, top = -kInch, bottom = -2 * kInch;
  struct Case {
    const char *name;
    std::vector<Edr_Style_Property> props;
    bool left, right;  // whether the text keeps room on that side of the picture
  } cases[] = {
      {"both sides", {wrapping(V::Edr_Style_PropertyValue_Square)}, true, true},
      {"right side only",
       {wrapping(V::Edr_Style_PropertyValue_Square),
        keyword(P::Edr_Style_PropertyType_WenaxTextWrappingType, V::Edr_Style_PropertyValue_RightSide)},
       false,
       true},
      {"left side only",
       {wrapping(V::Edr_Style_PropertyValue_Tight),
        keyword(P::Edr_Style_PropertyType_WenaxTextWrappingType, V::Edr_Style_PropertyValue_LeftSide)},
       true,
       false},
      {"the larger side",
       {wrapping(V::Edr_Style_PropertyValue_Through),
        keyword(P::Edr_Style_PropertyType_WenaxTextWrappingType, V::Edr_Style_PropertyValue_LargestSide)},
       true,
       false},
      {"top and bottom", {wrapping(V::Edr_Style_PropertyValue_TopAndBottom)}, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Every case takes room from the packer, so each needs a fresh one. The display list is not
    // emptied, since only free areas are checked here.
    Packer_destroy(state_->packer);
    ASSERT_EQ(Packer_create(&state_->pageBox, &state_->packer), 0);
    std::vector<Edr_Style_Property> props = {anchorH(V::Edr_Style_PropertyValue_Page),
                                             length(P::Edr_Style_PropertyType_Left, x0),
                                             anchorV(V::Edr_Style_PropertyValue_Page),
                                             length(P::Edr_Style_PropertyType_Top, kInch),
                                             length(P::Edr_Style_PropertyType_Width, x1 - x0),
                                             length(P::Edr_Style_PropertyType_Height, top - bottom)};
    props.insert(props.end(), c.props.begin(), c.props.end());
    Edr_Object *p = group();
    Edr_Object *w = group({}, p);
    Edr_StyleRule *rule = nullptr;
    ASSERT_EQ(Edr_StyleRule_create(&rule), 0);
    for (const Edr_Style_Property &prop : props) ASSERT_EQ(Edr_StyleRule_addProperty(rule, &prop), 0);
    ASSERT_EQ(Edr_Obj_setGroupInlineStyleRule(doc_, w, rule), 0);
    bitmap(w, 192, 64, 64);
    ASSERT_EQ(wrap(p, 0), 0);
    EXPECT_EQ(freeIn(bottom, top).size(), 1u) << "the first pass leaves the flowed kinds alone";
    ASSERT_EQ(wrap(p, 1), 0);
    bool left = false, right = false;
    // Several areas may lie on one side, so the flags are gathered with or. Any area in the band
    // that clears the picture sets one of them, so the top and bottom case passes only when the
    // band has no free area at all.
    for (const BoundingBox &a : freeIn(bottom, top)) {
      EXPECT_TRUE(a.x1 <= x0 || a.x0 >= x1) << "no text over the picture";
      left |= a.x1 <= x0 && a.x0 < x0;
      right |= a.x0 >= x1 && a.x1 > x1;
    }
    EXPECT_EQ(left, c.left);
    EXPECT_EQ(right, c.right);
  }
}

TEST_F(WrappingTest, TheWrapOfThePicturePropertiesPlacesThePicture) {
  // The picture properties keep the wrap in the group's attribute rule, not in its inline rule.
  Edr_Object *p = group();
  Edr_Object *w = group({}, p);
  ASSERT_EQ(Edr_Obj_setPictureTextWrap(doc_, w, V::Edr_Style_PropertyValue_Square, 0, 0), 0);
  ASSERT_EQ(Edr_Obj_setPictureSize(doc_, w, 3 * kInch, kInch, 0), 0);
  bitmap(w, 192, 64, 64);
  ASSERT_EQ(wrap(p, 0), 0);
  EXPECT_TRUE(placed().empty()) << "a flowed picture belongs to the second pass";
  ASSERT_EQ(wrap(p, 1), 0);
  EXPECT_EQ(placed().size(), 1u);
  // With the flow at 0, 0 and no anchor, the picture fills the first 3 inches of the band, so one
  // area remains, to its right.
  EXPECT_EQ(freeIn(-kInch, 0).size(), 1u) << "the text keeps the room beside the picture only";
}

// An inline picture is not a wrapping object, so both passes succeed without placing it.
TEST_F(WrappingTest, AGroupWithoutWrappingObjectsLaysOutNothing) {
  Edr_Object *p = group();
  Edr_Object *inline_ = group({wrapping(V::Edr_Style_PropertyValue_Inline)}, p);
  bitmap(inline_, 192, 64, 64);
  ASSERT_EQ(wrap(p, 0), 0);
  ASSERT_EQ(wrap(p, 1), 0);
  EXPECT_TRUE(placed().empty());
}

// Searches remember the groups that hold no wrapping object below them: a group found empty below still counts
// as a wrapping object of the groups around it, and a picture put in later is found.
TEST_F(WrappingTest, EveryGroupAboveAWrappingObjectFindsItWhateverWasSearchedBefore) {
  // The search looks below the given group, not at the group itself: w has nothing wrapping below
  // it and places 0, although it is a wrapping object for a and p. The list is never emptied, so
  // the counts add up: a places the picture once, and p places it again for a total of 2.
  Edr_Object *p = group();
  Edr_Object *a = group({}, p);
  Edr_Object *w = group({wrapping(V::Edr_Style_PropertyValue_Behind)}, a);
  bitmap(w, 192, 64, 64);
  Edr_Object *b = group({}, p);
  const struct {
    Edr_Object *group;
    size_t placed;  // in the list so far
  } steps[] = {{w, 0}, {b, 0}, {a, 1}, {p, 2}};
  for (const auto &step : steps) {
    ASSERT_EQ(wrap(step.group, 0), 0);
    EXPECT_EQ(placed().size(), step.placed) << &step - steps;
  }
  // The earlier search found b empty. Adding a wrapping group must undo that remembered result, or
  // the count would stay at 2.
  Edr_Object *later = group({wrapping(V::Edr_Style_PropertyValue_Behind)}, b);
  bitmap(later, 192, 64, 64);
  ASSERT_EQ(wrap(b, 0), 0);
  EXPECT_EQ(placed().size(), 3u);
}

}  // namespace
