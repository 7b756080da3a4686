// The drawing builder: sorted property tables, groups and anchors, gradient stops and focus, freeforms,
// shared pictures, emission by extent and type, and the text boxes of emitted shapes.
#include "drml_harness.h"

#include "autoshape/drml_escher.h"
#include "autoshape/limits.h"

#include "display/graphics_services.h"
#include "drawingml/drawingml_hooks.h"
#include "edr/edr.h"
#include "edr/groupstyle.h"
#include "edr/primitives.h"
#include "edr/services.h"
#include "edr/style.h"
#include "edr/stylesheet.h"
#include "pal/fixedmath.h"
#include "pal/mem.h"
#include "vml/escher.h"
#include "vml/escher_drawing.h"
#include "vml/escher_gradient.h"
#include "vml/escher_properties.h"
#include "vml/escher_propids.h"
#include "wasp/types.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using drml_test::DrmlPartTest;
using drml_test::NodeTree;

constexpr int32_t kEmu = 914400;  // an inch
// 1.0 in 16.16 fixed point. It serves as an inch in positions, a degree in rotations and the full
// side of the group's frame in child anchors.
constexpr int32_t kOne = 0x10000;

// A 2 by 1 pixel PNG.
const std::string kPng(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x02\x00\x00\x00\x01\x08\x02"
    "\x00\x00\x00\x7b\x40\xe8\xdd\x00\x00\x00\x0f\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\xc0\xc0\xf0\x9f\x01\x00"
    "\x07\xff\x01\xff\x01\x7f\x89\xa7\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    72);

// Each test starts with an empty drawing in b_, built on the base fixture's package state, and a
// document to emit into. The helpers read the current shape's properties back, and target() keeps
// the handles of the groups that were emitted into.
class DrmlEscher : public DrmlPartTest {
 protected:
  void SetUp() override {
    DrmlPartTest::SetUp();
    // Style and path primitives, as the engine installs them.
    Edr_Style_installServices();
    Edr_Services_installGraphics(Display_graphicsServices());
    ASSERT_EQ(Drawingml_Escher_createDrawing(&b_, &ooxml_), 1);
  }
  // Handles go first, while the document they belong to still exists. Destroying the drawing must
  // also null the pointer, and the services are cleared only after the base fixture is down.
  void TearDown() override {
    release();
    Drawingml_Escher_destroyDrawing(&b_);
    EXPECT_EQ(b_, nullptr);
    DrmlPartTest::TearDown();
    Edr_Services_installGraphics(nullptr);
    Edr_Services_installStyle(nullptr);
  }
  // Asked for afresh at each use, because adding a shape, resetting or emitting changes which
  // shape is current.
  Escher_Shape *shape() { return Drawingml_Escher_currentShape(b_); }
  // The current shape's property ids in table order.
  std::vector<uint32_t> ids() {
    std::vector<uint32_t> out;
    // A shape that was given no property has no table at all, which reads here as no ids.
    const Escher_Properties *set = shape()->properties;
    for (uint32_t i = 0; set != nullptr && i < set->count; ++i) out.push_back(set->entries[i].id);
    return out;
  }
  // A missing property fails the test but still returns a value that stands out, so the caller's
  // comparison runs without touching a null entry.
  uint32_t number(uint32_t id) {
    const Escher_PropertyEntry *e = Drawingml_Escher_getShapeProperty(b_, id);
    EXPECT_NE(e, nullptr) << id;
    return e != nullptr ? e->number : 0xDEADBEEF;
  }
  // The elements of an array property as 32-bit words (vertices: y << 16 | x) or 16-bit segment words.
  std::vector<int64_t> words(uint32_t id) {
    std::vector<int64_t> out;
    const Escher_PropertyEntry *e = Drawingml_Escher_getShapeProperty(b_, id);
    if (e == nullptr || e->kind != Escher_PropKind_Array || e->array == nullptr) return out;
    // Elements are read two bytes at a time, low byte first, whatever their size. A segment word
    // gives one entry, and a vertex of four bytes gives two, x and then y.
    const uint8_t *p = Escher_PropertyArray_elements(e->array);
    for (int32_t i = 0; i < e->array->count * e->array->elementSize; i += 2)
      out.push_back(int64_t(uint16_t(p[i] | p[i + 1] << 8)));
    return out;
  }
  // The gradient stops as {colour word, position}.
  std::vector<std::pair<uint32_t, int32_t>> stops() {
    std::vector<std::pair<uint32_t, int32_t>> out;
    // A stop takes four 16-bit words: the colour's low and high half, then the position's. A
    // position of one half, 0x8000, comes as the words 0x8000 and 0. The loop bound drops an
    // incomplete stop at the end.
    std::vector<int64_t> w = words(Escher_Prop_fillShadeColors);
    for (size_t i = 0; i + 3 < w.size(); i += 4)
      out.push_back({uint32_t(w[i] | w[i + 1] << 16), int32_t(uint32_t(w[i + 2] | w[i + 3] << 16))});
    return out;
  }

  // A fresh group under the root to emit into, as a slide's shape tree is; released with the fixture.
  Edr_Object *target() {
    Edr_Object *g = nullptr;
    EXPECT_EQ(Edr_Primitive_group(doc_, root_, Edr_InsertPosition_LastChild, 0, &g), 0);
    // The document is kept with the handle, since tests that replace doc_ must release the group
    // in the document it came from.
    held_.push_back({doc_, g});
    return g;
  }

  // Also called by the tests that loop over documents, each time before newDocument(), so that no
  // handle outlives its document.
  void release() {
    for (auto [doc, g] : held_) Edr_Obj_releaseHandle(doc, g);
    held_.clear();
  }

  std::vector<std::pair<Edr *, Edr_Object *>> held_;
  Drawingml_Escher *b_ = nullptr;
  NodeTree tree_{ooxml_.dictionaries};
};

TEST_F(DrmlEscher, PropertiesAreKeptSortedAndReplacedByTheirId) {
  EXPECT_EQ(Drawingml_Escher_addShapeProperty(b_, 459, 1), 0);  // no shape yet
  ASSERT_EQ(Drawingml_Escher_addShape(b_), 1);
  ASSERT_EQ(Drawingml_Escher_addShapeProperty(b_, 459, 12700), 1);
  ASSERT_EQ(Drawingml_Escher_addShapeProperty(b_, 4, 90 << 16), 1);
  EXPECT_EQ(ids(), (std::vector<uint32_t>{4, 459}));
  // The same id again replaces the value in place: the table stays at two entries.
  ASSERT_EQ(Drawingml_Escher_addShapeProperty(b_, 459, 25400), 1);
  EXPECT_EQ(ids(), (std::vector<uint32_t>{4, 459}));
  EXPECT_EQ(number(459), 25400u);
  // A colour value is an owned copy, and replacing it frees the old copy.
  Edr_Style_Property red;
  Edr_Style_initialiseProperty(&red);
  const Edr_Style_Color c{255, 0, 0, 255};
  Edr_Style_setPropertyColor(&red, Edr_Style_PropertyType_Color, &c);
  ASSERT_EQ(Drawingml_Escher_addShapeColor(b_, Escher_Prop_fillColor, &red), 1);
  // Added a second time to go through the replacing of an owned value.
  ASSERT_EQ(Drawingml_Escher_addShapeColor(b_, Escher_Prop_fillColor, &red), 1);
  const Escher_PropertyEntry *fill = Drawingml_Escher_getShapeProperty(b_, Escher_Prop_fillColor);
  ASSERT_NE(fill, nullptr);
  EXPECT_EQ(fill->kind, Escher_PropKind_Style);
  EXPECT_EQ(Edr_Style_getPropertyColor(fill->style).r, 255);
  // The table grows past its first 32 entries with its ids in order.
  for (uint32_t id = 1999; id > 1900; --id) ASSERT_EQ(Drawingml_Escher_addShapeProperty(b_, id, id), 1);
  std::vector<uint32_t> all = ids();
  // The loop adds the 99 ids from 1999 down to 1901, each smaller than the one before and so
  // inserted in front of it. With 4, 459 and the fill colour that makes 102.
  EXPECT_EQ(all.size(), 102u);
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
  EXPECT_EQ(number(1950), 1950u);
}

// Positions mean two things here: outside groups they are inches, inside a group they are
// fractions of its child space. The test walks into two nested groups and back out.
TEST_F(DrmlEscher, GroupsGiveDepthsAndRelativeAnchors) {
  ASSERT_EQ(Drawingml_Escher_addShape(b_), 1);
  ASSERT_EQ(Drawingml_Escher_setShapePosition(b_, kEmu, 2 * kEmu, 4 * kEmu, kEmu / 3), 1);
  // Outside groups: 16.16 inches, rounded.
  EXPECT_EQ(shape()->x, kOne);
  EXPECT_EQ(shape()->y, 2 * kOne);
  EXPECT_EQ(shape()->width, 4 * kOne);
  // 304800 EMU is a third of an inch, and 65536 / 3 is 21845.33, which rounds to 21845.
  EXPECT_EQ(shape()->height, 21845);
  // Turns the current shape into a group whose child space starts at (0, 0) and measures 1000 by
  // 2000. Shapes added from now on are its children until closeGroup().
  ASSERT_EQ(Drawingml_Escher_setGroupDimension(b_, 0, 0, 1000, 2000), 1);
  EXPECT_EQ(shape()->type, Drawingml_Escher_NoPreset);
  EXPECT_NE(shape()->flags & Escher_ShapeFlag_Group, 0);
  ASSERT_EQ(Drawingml_Escher_addShape(b_), 1);
  EXPECT_EQ(shape()->depth, 1);
  // A group in the group, with its child space starting at (100, 100), no width and a height of
  // 400.
  ASSERT_EQ(Drawingml_Escher_setGroupDimension(b_, 100, 100, 0, 400), 1);
  ASSERT_EQ(Drawingml_Escher_addShape(b_), 1);
  EXPECT_EQ(shape()->depth, 2);
  // Fractions of the innermost frame; a zero divisor gives 0.
  ASSERT_EQ(Drawingml_Escher_setShapePosition(b_, 300, 200, 50, 100), 1);
  EXPECT_EQ(shape()->x, 0);
  // The origin comes off first: (200 - 100) / 400 is a quarter. The same division by the width of
  // 0 gives x and width 0 instead of failing.
  EXPECT_EQ(shape()->y, kOne / 4);
  EXPECT_EQ(shape()->width, 0);
  EXPECT_EQ(shape()->height, kOne / 4);
  // With the inner group closed, the next shape is a child of the outer one again and is measured
  // against 1000 by 2000.
  ASSERT_EQ(Drawingml_Escher_closeGroup(b_), 1);
  ASSERT_EQ(Drawingml_Escher_addShape(b_), 1);
  EXPECT_EQ(shape()->depth, 1);
  // A rotation between 45 and 135 degrees (or a half turn on) anchors the box turned about its centre.
  struct Case {
    int32_t degrees;
    bool swapped;
  } cases[] = {{0, false}, {44, false}, {45, true}, {134, true}, {135, false}, {225, true}, {-90, true}, {315, false}};
  // The limits are 45 inclusive to 135 exclusive, and the same half a turn on: 225 is 45 past 180
  // and swaps, 315 is 135 past it and does not. -90 counts as 270.
  for (const Case &c : cases) {
    // The rotation has to be in the table before the position is set, because the position is what
    // takes it into account.
    ASSERT_EQ(Drawingml_Escher_addShapeProperty(b_, Escher_Prop_rotation, uint32_t(c.degrees * kOne)), 1);
    ASSERT_EQ(Drawingml_Escher_setShapePosition(b_, 100, 200, 400, 200), 1);
    if (c.swapped) {
      // The box at (100, 200) of 400 by 200 has its centre at (300, 300). Turned about it, it is
      // 200 by 400 and starts at (200, 100), and those are the numbers divided by the group's 1000
      // and 2000.
      EXPECT_EQ(shape()->x, FixedMath_divRounded(200, 1000)) << c.degrees;
      EXPECT_EQ(shape()->y, FixedMath_divRounded(100, 2000)) << c.degrees;
      EXPECT_EQ(shape()->width, FixedMath_divRounded(200, 1000)) << c.degrees;
      EXPECT_EQ(shape()->height, FixedMath_divRounded(400, 2000)) << c.degrees;
    } else {
      EXPECT_EQ(shape()->x, FixedMath_divRounded(100, 1000)) << c.degrees;
      EXPECT_EQ(shape()->width, FixedMath_divRounded(400, 1000)) << c.degrees;
    }
  }
  ASSERT_EQ(Drawingml_Escher_closeGroup(b_), 1);
  // Both groups are closed by now, and closing with none open is refused.
  EXPECT_EQ(Drawingml_Escher_closeGroup(b_), 0);
}

TEST_F(DrmlEscher, FlipsTurnTheRotationAndAFlippedOuterGroupMirrorsItsChildren) {
  ASSERT_EQ(Drawingml_Escher_addShape(b_), 1);
  ASSERT_EQ(Drawingml_Escher_addShapeProperty(b_, Escher_Prop_rotation, 30 * kOne), 1);
  // The first flag is the vertical flip and the second the horizontal one, as the flags checked
  // below show.
  ASSERT_EQ(Drawingml_Escher_setShapeTransformation(b_, 0, 1), 1);
  // One flip turns the rotation the other way round: 360 - 30 is 330.
  EXPECT_EQ(int32_t(number(Escher_Prop_rotation)), 330 * kOne);
  EXPECT_EQ(shape()->flags & (Escher_ShapeFlag_FlipH | Escher_ShapeFlag_FlipV), Escher_ShapeFlag_FlipH);
  ASSERT_EQ(Drawingml_Escher_setGroupDimension(b_, 0, 0, 1000, 1000), 1);
  ASSERT_EQ(Drawingml_Escher_addShape(b_), 1);
  ASSERT_EQ(Drawingml_Escher_addShapeProperty(b_, Escher_Prop_rotation, 30 * kOne), 1);
  ASSERT_EQ(Drawingml_Escher_setShapeTransformation(b_, 1, 1), 1);
  // Flipped both ways inside a flipped group, the shape gets -330. That is the same direction as
  // 30, and the value is stored as it falls out, without being brought into 0 to 360.
  EXPECT_EQ(int32_t(number(Escher_Prop_rotation)), -330 * kOne);
  ASSERT_EQ(Drawingml_Escher_setShapePosition(b_, 100, 0, 200, 500), 1);
  // Mirroring is a step of its own and needs the position to be set already.
  ASSERT_EQ(Drawingml_Escher_adjustGroupShapePosition(b_), 1);
  // The mirrored left edge is the full frame less the old left edge and the width: 1 - 0.1 - 0.2
  // is 0.7. Each quotient is rounded by itself, so the expectation subtracts them one by one.
  EXPECT_EQ(shape()->x, kOne - FixedMath_divRounded(100, 1000) - FixedMath_divRounded(200, 1000));
  ASSERT_EQ(Drawingml_Escher_closeGroup(b_), 1);
  // Closing the group hands the outer flip to the children's positions.
  EXPECT_EQ(b_->drawing->shapes[0].flags & Escher_ShapeFlag_FlipH, 0);
}

TEST_F(DrmlEscher, GraphicFramesAreAnchoredInTheirGroupAndPlacedInItsSpace) {
  ASSERT_EQ(Drawingml_Escher_addShape(b_), 1);
  BoundingBox box{-1, -1, -1, -1};
  // Without an open group the call is refused and the box keeps what the caller put in it, which
  // is why it starts out as -1.
  EXPECT_EQ(Drawingml_setGraphicFramePosition(b_, 0, 0, 10, 10, &box), 0);  // no group
  EXPECT_EQ(box.x0, -1);
  ASSERT_EQ(Drawingml_Escher_setShapePosition(b_, kEmu, kEmu, 4 * kEmu, 2 * kEmu), 1);
  // The group sits at (1, 1) and measures 4 by 2 inches, while its child space is 2000000000 units
  // each way.
  ASSERT_EQ(Drawingml_Escher_setGroupDimension(b_, 0, 0, 2000000000, 2000000000), 1);
  ASSERT_EQ(Drawingml_Escher_addShape(b_), 1);
  // Products past 32 bits: a frame over the right half of a huge child space.
  ASSERT_EQ(Drawingml_setGraphicFramePosition(b_, 1000000000, 0, 1000000000, 2000000000, &box), 1);
  EXPECT_EQ(shape()->x, kOne / 2);
  EXPECT_EQ(shape()->width, kOne / 2);
  // The anchor is a fraction of the group, the box is in inches: the left edge is 1 + 4 * 1/2 = 3
  // and the right edge 1 + 4 = 5. Vertically the frame fills the group, from 1 to 3.
  EXPECT_EQ(box.x0, kOne + 2 * kOne);
  EXPECT_EQ(box.y0, kOne);
  EXPECT_EQ(box.x1, kOne + 4 * kOne);
  EXPECT_EQ(box.y1, 3 * kOne);
}

// Stops are given out of order, with positions in thousandths of a percent, and the colour word
// serves as a tag that shows where each one went.
TEST_F(DrmlEscher, GradientStopsAreClampedAndInsertedAfterEqualPositions) {
  ASSERT_EQ(Drawingml_Escher_addShape(b_), 1);
  ASSERT_EQ(Drawingml_Escher_Gradient_create(b_), 1);
  EXPECT_EQ(number(Escher_Prop_fillShadePreset), 1u);
  EXPECT_EQ(number(Escher_Prop_fillFocus), 100u);
  EXPECT_EQ(number(Escher_Prop_fNoFillHitTest), Drawingml_Escher_Filled);
  // 150000 is above 100000 and is stored as a full 1.0; the -5 below is stored as 0.
  ASSERT_EQ(Drawingml_Escher_Gradient_setStop(b_, 1, 150000), 1);
  ASSERT_EQ(Drawingml_Escher_Gradient_setStop(b_, 2, -5), 1);
  ASSERT_EQ(Drawingml_Escher_Gradient_setStop(b_, 3, 50000), 1);
  ASSERT_EQ(Drawingml_Escher_Gradient_setStop(b_, 4, 50000), 1);
  ASSERT_EQ(Drawingml_Escher_Gradient_setStop(b_, 5, 0), 1);
  using S = std::pair<uint32_t, int32_t>;
  // Stop 5 comes after stop 2 at position 0, and 4 after 3 at one half, so equal positions keep
  // the order in which they were given.
  EXPECT_EQ(stops(), (std::vector<S>{{2, 0}, {5, 0}, {3, kOne / 2}, {4, kOne / 2}, {1, kOne}}));
  ASSERT_EQ(Drawingml_Escher_Gradient_setLinearFill(b_, 5400000), 1);
  EXPECT_EQ(number(Escher_Prop_fillType), 10u);
  // Angles are given in 60000ths of a degree and stored as 16.16 degrees: 5400000 / 60000 is 90.
  EXPECT_EQ(number(Escher_Prop_fillAngle), uint32_t(90 * kOne));
  // A gradient takes stops up to its limit and refuses the next.
  for (int32_t i = 5; i < Drawingml_Escher_MaxGradientStops; ++i)
    ASSERT_EQ(Drawingml_Escher_Gradient_setStop(b_, uint32_t(i), (i * 37) % 100000), 1) << i;
  // Five stops were there already and the loop added the rest, so the table is exactly full and
  // this one has no room.
  EXPECT_EQ(Drawingml_Escher_Gradient_setStop(b_, 0, 0), 0);
  std::vector<std::pair<uint32_t, int32_t>> all = stops();
  ASSERT_EQ(all.size(), size_t(Drawingml_Escher_MaxGradientStops));
  // Only positions are compared; colours may come in any order.
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end(), [](auto &a, auto &b) { return a.second < b.second; }));
}

// The same insets are given to the rectangular and the radial fill on one shape, each call
// replacing the fill type of the one before.
TEST_F(DrmlEscher, PathGradientsTakeTheirFocusFromTheInsets) {
  struct Case {
    int32_t b, t, l, r;
    uint32_t toBottom, toRight;
  } cases[] = {
      {50000, 50000, 50000, 50000, 0x8000, 0x8000}, {0, 0, 100000, 0, 65536, 65536}, {50000, 50000, 50000, 50001, 0, 0},
      {100000, 100000, 0, 100000, 65536, 0},        {1, 0, 0, -1, 0, 65536},
  };
  ASSERT_EQ(Drawingml_Escher_addShape(b_), 1);
  for (const Case &c : cases) {
    // Insets of 50000 all round put the focus in the middle, 0x8000 on both axes. A single inset
    // of 50001 among them is enough to move it to a corner, 0 and 0.
    ASSERT_EQ(Drawingml_Escher_Gradient_setRectFill(b_, c.b, c.t, c.l, c.r), 1);
    EXPECT_EQ(number(Escher_Prop_fillType), 12u);
    EXPECT_EQ(number(Escher_Prop_fillToBottom), c.toBottom) << c.b << " " << c.t << " " << c.l << " " << c.r;
    EXPECT_EQ(number(Escher_Prop_fillToRight), c.toRight) << c.b << " " << c.t << " " << c.l << " " << c.r;
    ASSERT_EQ(Drawingml_Escher_Gradient_setRadialFill(b_, c.b, c.t, c.l, c.r), 1);
    EXPECT_EQ(number(Escher_Prop_fillType), 13u);
    EXPECT_EQ(number(Escher_Prop_fillToBottom), c.toBottom);
  }
  // The gradient that follows the shape takes no insets and only sets its type.
  ASSERT_EQ(Drawingml_Escher_Gradient_setShapeFill(b_), 1);
  EXPECT_EQ(number(Escher_Prop_fillType), 11u);
}

TEST_F(DrmlEscher, AGroupFillCopiesTheParentsFillDeeply) {
  // A group with the fill given, and a child in it taking the group's fill.
  const auto childOf = [this](const std::function<void()> &parentFill) {
    // The round before leaves its group open. Closing until the call is refused, and then
    // resetting, makes the next parent shapes[0] again, which the checks below rely on.
    while (Drawingml_Escher_closeGroup(b_)) {
    }
    Drawingml_Escher_resetDrawing(b_);
    ASSERT_EQ(Drawingml_Escher_addShape(b_), 1);
    // The fill goes on while the parent is the current shape; once the child is added, every
    // property call goes to the child.
    parentFill();
    ASSERT_EQ(Drawingml_Escher_setGroupDimension(b_, 0, 0, 100, 100), 1);
    ASSERT_EQ(Drawingml_Escher_addShape(b_), 1);
    ASSERT_EQ(Drawingml_Escher_setGroupShapeColor(b_), 1);
  };
  childOf([] {});
  // With no fill on the parent nothing is copied, and the child does not even get a table.
  EXPECT_EQ(shape()->properties, nullptr);
  childOf([this] { Drawingml_Escher_addShapeProperty(b_, Escher_Prop_fNoFillHitTest, Drawingml_Escher_NotFilled); });
  EXPECT_EQ(ids(), (std::vector<uint32_t>{Escher_Prop_fNoFillHitTest}));
  EXPECT_EQ(number(Escher_Prop_fNoFillHitTest), Drawingml_Escher_NotFilled);
  childOf([this] {
    Edr_Style_Property blue;
    Edr_Style_initialiseProperty(&blue);
    const Edr_Style_Color c{0, 0, 255, 255};
    Edr_Style_setPropertyColor(&blue, Edr_Style_PropertyType_Color, &c);
    Drawingml_Escher_addShapeColor(b_, Escher_Prop_fillColor, &blue);
    Drawingml_Escher_addShapeProperty(b_, Escher_Prop_fNoFillHitTest, Drawingml_Escher_Filled);
  });
  const Escher_PropertyEntry *colour = Drawingml_Escher_getShapeProperty(b_, Escher_Prop_fillColor);
  ASSERT_NE(colour, nullptr);
  EXPECT_EQ(Edr_Style_getPropertyColor(colour->style).b, 255);
  // The parent has just two properties and the colour has the lower id, so it is entry 0. The
  // pointers must differ because each table frees the colours it owns.
  EXPECT_NE(colour->style, b_->drawing->shapes[0].properties->entries[0].style);
  EXPECT_EQ(number(Escher_Prop_fNoFillHitTest), Drawingml_Escher_Filled);
  childOf([this] {
    Drawingml_Escher_Gradient_create(b_);
    Drawingml_Escher_Gradient_setStop(b_, 0x11, 0);
    Drawingml_Escher_Gradient_setStop(b_, 0x22, 100000);
    Drawingml_Escher_Gradient_setRadialFill(b_, 0, 0, 100000, 0);
  });
  // The child takes over the type, focus and stops as they were worked out on the parent: the
  // insets 0, 0, 100000, 0 had given 65536 on both axes.
  EXPECT_EQ(number(Escher_Prop_fillType), 13u);
  EXPECT_EQ(number(Escher_Prop_fillToBottom), 65536u);
  EXPECT_EQ(number(Escher_Prop_fillToRight), 65536u);
  EXPECT_EQ(number(Escher_Prop_fillShadePreset), 1u);
  using S = std::pair<uint32_t, int32_t>;
  EXPECT_EQ(stops(), (std::vector<S>{{0x11, 0}, {0x22, kOne}}));
  const Escher_PropertyEntry *own = Drawingml_Escher_getShapeProperty(b_, Escher_Prop_fillShadeColors);
  // The parent is no longer the current shape, so its table is searched directly.
  const Escher_PropertyEntry *theirs =
      Escher_Properties_findProp(Escher_Prop_fillShadeColors, b_->drawing->shapes[0].properties);
  ASSERT_NE(own, nullptr);
  ASSERT_NE(theirs, nullptr);
  // Equal stops in separate arrays: a shared one would change or go away with the parent's.
  EXPECT_NE(own->array, theirs->array);
  childOf([this] {
    Drawingml_Escher_Gradient_create(b_);
    Drawingml_Escher_Gradient_setLinearFill(b_, 2700000);
  });
  EXPECT_EQ(number(Escher_Prop_fillAngle), uint32_t(45 * kOne));
  // A linear gradient has an angle but no focus, and the copy does not make up properties the
  // parent lacks.
  EXPECT_EQ(Drawingml_Escher_getShapeProperty(b_, Escher_Prop_fillToBottom), nullptr);
}

// Path coordinates are scaled from the path's own space to a box of 21600 by 21600 as they are
// added, so the space has to be set before the first point.
TEST_F(DrmlEscher, FreeformsScaleToTheShapeBoxAndMergeTheirSegments) {
  ASSERT_EQ(Drawingml_Escher_addShape(b_), 1);
  // A space with no size in either direction is refused, while one of 200 by 0 is accepted just
  // below.
  EXPECT_EQ(Drawingml_Escher_FreeForm_setGeometry(b_, 0, 0), 0);
  EXPECT_EQ(Drawingml_Escher_FreeForm_moveTo(b_, 0, 0), 0);  // no path space
  ASSERT_EQ(Drawingml_Escher_FreeForm_setGeometry(b_, 200, 0), 1);
  // x becomes 100 * 21600 / 200 = 10800. The 7 is divided by the height of 0 and becomes 0.
  ASSERT_EQ(Drawingml_Escher_FreeForm_moveTo(b_, 100, 7), 1);
  ASSERT_EQ(Drawingml_Escher_FreeForm_lineTo(b_, 200, 0), 1);
  ASSERT_EQ(Drawingml_Escher_FreeForm_bezierTo(b_, 0, 0, 50, 0, 100, 0), 1);
  ASSERT_EQ(Drawingml_Escher_FreeForm_close(b_), 1);
  ASSERT_EQ(Drawingml_Escher_FreeForm_end(b_), 1);
  // Vertices as {x, y} halves: the height 0 divides to 0.
  EXPECT_EQ(words(Escher_Prop_pVertices), (std::vector<int64_t>{10800, 0, 21600, 0, 0, 0, 5400, 0, 10800, 0}));
  // The high bits hold the kind and the low ones a count: a move, a line, a curve, the close and
  // the end. The curve adds three vertices but counts as one.
  EXPECT_EQ(words(Escher_Prop_pSegmentInfo), (std::vector<int64_t>{0x4001, 0x0001, 0x2001, 0x6001, 0x8001}));
  EXPECT_EQ(number(Escher_Prop_fNoFillHitTest), Drawingml_Escher_Filled);
  // A run of lines is one segment until its count reaches 255.
  for (int i = 0; i < 300; ++i) ASSERT_EQ(Drawingml_Escher_FreeForm_lineTo(b_, i, i), 1);
  std::vector<int64_t> segments = words(Escher_Prop_pSegmentInfo);
  ASSERT_EQ(segments.size(), 7u);
  // The 300 lines come after the end segment, so they start a new word. That one fills up to 255
  // and a second takes the other 45, which makes seven words with the five from before.
  EXPECT_EQ(segments[5], 0x00FF);
  EXPECT_EQ(segments[6], 300 - 255);
  // The product is 64-bit: a large path space does not wrap.
  ASSERT_EQ(Drawingml_Escher_FreeForm_setGeometry(b_, 2000000000, 2000000000), 1);
  ASSERT_EQ(Drawingml_Escher_FreeForm_lineTo(b_, 1000000000, 2000000000), 1);
  std::vector<int64_t> vertices = words(Escher_Prop_pVertices);
  // 1000000000 * 21600 is about 2e13, far beyond 32 bits; halfway across the space has to come out
  // as 10800.
  EXPECT_EQ(vertices[vertices.size() - 2], 10800);
  EXPECT_EQ(vertices.back(), 21600);
}

TEST_F(DrmlEscher, AdjustValuesGoToThePresetsGuides) {
  ASSERT_EQ(Drawingml_Escher_addShape(b_), 1);
  ASSERT_EQ(Drawingml_Escher_setShapeType(b_, 152), 1);  // roundRect: one guide, adj
  ASSERT_EQ(Drawingml_Escher_setShapeAdjustment(b_, "adj", 30000), 1);
  // A name that is not one of the preset's guides is passed over: the call still answers 1, but
  // the table gets nothing.
  ASSERT_EQ(Drawingml_Escher_setShapeAdjustment(b_, "adj9", 1), 1);
  EXPECT_EQ(ids(), (std::vector<uint32_t>{Escher_Prop_adjustValue}));
  EXPECT_EQ(number(Escher_Prop_adjustValue), 30000u);
  // Groups take none.
  ASSERT_EQ(Drawingml_Escher_addShape(b_), 1);
  ASSERT_EQ(Drawingml_Escher_setGroupDimension(b_, 0, 0, 1, 1), 1);
  ASSERT_EQ(Drawingml_Escher_setShapeAdjustment(b_, "adj", 30000), 1);
  // On a group the call answers 1 as well and stores nothing.
  EXPECT_EQ(shape()->properties, nullptr);
}

TEST_F(DrmlEscher, ShapesOfOnePictureUrlShareItsPicture) {
  ASSERT_EQ(makePackage({}), 0);
  qz_test::writeFile(path("beside.png"), kPng);
  const std::string text = "file://" + path("beside.png");
  std::u16string url(text.begin(), text.end());
  ASSERT_EQ(Drawingml_Escher_addShape(b_), 1);
  ASSERT_EQ(Drawingml_Escher_setBlipFill(b_, url.c_str()), 1);
  // The picture number counts from 1, so shape property 1 stands for blips[0].
  EXPECT_EQ(number(Escher_Prop_pib), 1u);
  ASSERT_EQ(Drawingml_Escher_addShape(b_), 1);
  ASSERT_EQ(Drawingml_Escher_setBlipFill(b_, url.c_str()), 1);
  EXPECT_EQ(number(Escher_Prop_pib), 1u);
  // Two shapes ask for the same URL and one entry is stored.
  EXPECT_EQ(b_->reader->blipCount, 1);
  ASSERT_NE(b_->reader->blips[0].image, nullptr);
  // A picture that cannot be read leaves the shape without one.
  ASSERT_EQ(Drawingml_Escher_addShape(b_), 1);
  const std::string missing = "file://" + path("missing.png");
  std::u16string none(missing.begin(), missing.end());
  // The failed read reports 0 and uses up no entry, which is why the next stored picture below is
  // number 2.
  EXPECT_EQ(Drawingml_Escher_setBlipFill(b_, none.c_str()), 0);
  EXPECT_EQ(Drawingml_Escher_getShapeProperty(b_, Escher_Prop_pib), nullptr);
  // A picture stored without a URL takes the next entry; a URL read after it gets the one after that.
  ASSERT_EQ(Drawingml_Escher_addShape(b_), 1);
  auto *bytes = static_cast<uint8_t *>(Pal_Mem_malloc(4));
  ASSERT_NE(bytes, nullptr);
  // The bytes pass to the drawing, and so the test allocates them with Pal_Mem_malloc and does not
  // free them.
  ASSERT_EQ(Drawingml_Escher_setBlip(b_, nullptr, bytes, 4, Escher_BlipKind_Other), 1);
  EXPECT_EQ(number(Escher_Prop_pib), 2u);
  qz_test::writeFile(path("other.png"), kPng);
  const std::string other = "file://" + path("other.png");
  std::u16string second(other.begin(), other.end());
  ASSERT_EQ(Drawingml_Escher_addShape(b_), 1);
  ASSERT_EQ(Drawingml_Escher_setBlipFill(b_, second.c_str()), 1);
  EXPECT_EQ(number(Escher_Prop_pib), 3u);
  ASSERT_EQ(Drawingml_Escher_addShape(b_), 1);
  ASSERT_EQ(Drawingml_Escher_setBlipFill(b_, second.c_str()), 1);
  // Sharing by URL still works with an entry in between that has none.
  EXPECT_EQ(number(Escher_Prop_pib), 3u);
  EXPECT_EQ(b_->reader->blipCount, 3);
  // Stored bytes need a size; a refused picture is freed.
  EXPECT_EQ(Drawingml_Escher_setBlip(b_, nullptr, nullptr, 0, Escher_BlipKind_Other), 0);
  EXPECT_EQ(b_->reader->blipCount, 3);
}

// The shapes an emission leaves under the root, as the dump shows them.
TEST_F(DrmlEscher, OnlyShapesWithAnExtentOrOfTheLineKindsAreEmitted) {
  // Type 152 needs a width and a height above zero: 0 and a negative height both keep it out.
  // Types 120, 21, 170 and 187 are emitted even where a side, or both, is 0.
  struct Case {
    uint32_t type;
    int32_t width, height;
    bool drawn;
  } cases[] = {
      {152, kEmu, kEmu, true}, {152, 0, kEmu, false}, {152, kEmu, -kEmu, false}, {120, 0, kEmu, true},
      {21, 0, 0, true},        {170, 0, kEmu, true},  {187, 0, 0, true},
  };
  for (const Case &c : cases) {
    // The group from the round before belongs to the document that newDocument() is about to
    // replace.
    release();
    newDocument();
    ASSERT_EQ(Drawingml_Escher_addShape(b_), 1);
    ASSERT_EQ(Drawingml_Escher_setShapeType(b_, c.type), 1);
    ASSERT_EQ(Drawingml_Escher_setShapePosition(b_, 0, 0, c.width, c.height), 1);
    ASSERT_EQ(Drawingml_Escher_addShapeProperty(b_, Escher_Prop_fNoLineDrawDash, Drawingml_Escher_LineOn), 1);
    EXPECT_EQ(Drawingml_Escher_emitDrawing(b_, doc_, target()), 0) << c.type << " " << c.width;
    // Emission answers 0 for a skipped shape too, so the result shows only in the model. Two bare
    // groups, the root and the empty target, mean that nothing was drawn.
    EXPECT_EQ(dump() != "group\n  group\n", c.drawn) << c.type << " " << c.width << " " << dump();
    // Reset either way.
    EXPECT_EQ(b_->drawing->shapeCount, 0);
  }
  // A drawing without shapes is emitted without an error.
  EXPECT_EQ(Drawingml_Escher_emitDrawing(b_, doc_, root_), 0);
}

}  // namespace

namespace {

// The leading space lets this follow an element name directly.
constexpr const char *kBodyNamespaces =
    " xmlns:a='http://schemas.openxmlformats.org/drawingml/2006/main'"
    " xmlns:p='http://schemas.openxmlformats.org/presentationml/2006/main'";

// What the emission put in the target: its objects' kinds ("path", "style", "group"), and the position
// the style just before the text group gives.
struct Emitted {
  std::vector<std::string> kinds;
  // Both stay 0 when no position style comes before the group.
  int32_t x = 0, y = 0;
};

// Builds one shape with a text body, emits it, and then looks at the result either as the dump or
// as the list of objects directly under the target.
class DrmlEscherText : public DrmlEscher {
 protected:
  // A preset shape of 4 by 2 inches at (1, 1) filled with a colour, with a text body of the paragraphs.
  void shapeWithText(const std::string &paragraphs, const std::vector<std::pair<uint32_t, uint32_t>> &properties = {}) {
    // The whole p:sp is parsed although only its txBody is handed over, because the shape id that
    // the callback test expects is the one in cNvPr.
    body_ = tree_.parse(std::string("<p:sp") + kBodyNamespaces +
                        "><p:nvSpPr><p:cNvPr id='7' name='Box'/></p:nvSpPr><p:txBody><a:bodyPr/>" + paragraphs +
                        "</p:txBody></p:sp>");
    ASSERT_NE(body_, nullptr);
    body_ = NodeMngr_findChildNode(const_cast<NodeMngr_Node *>(body_),
                                   Ooxml_getBuiltInTagId(Ooxml_Ns_PresentationMain, "txBody"));
    ASSERT_NE(body_, nullptr);
    ASSERT_EQ(Drawingml_Escher_addShape(b_), 1);
    ASSERT_EQ(Drawingml_Escher_setShapeType(b_, 152), 1);
    ASSERT_EQ(Drawingml_Escher_setShapePosition(b_, kEmu, kEmu, 4 * kEmu, 2 * kEmu), 1);
    Edr_Style_Property green;
    Edr_Style_initialiseProperty(&green);
    const Edr_Style_Color c{0, 255, 0, 255};
    Edr_Style_setPropertyColor(&green, Edr_Style_PropertyType_Color, &c);
    ASSERT_EQ(Drawingml_Escher_addShapeColor(b_, Escher_Prop_fillColor, &green), 1);
    ASSERT_EQ(Drawingml_Escher_addShapeProperty(b_, Escher_Prop_fNoFillHitTest, Drawingml_Escher_Filled), 1);
    // These come after the fixed properties, so a test can also replace one of those by giving its
    // id.
    for (auto [id, value] : properties) ASSERT_EQ(Drawingml_Escher_addShapeProperty(b_, id, value), 1);
    uint32_t type = 0;
    // The type is an entry of the current document's dictionary and has to be added again after
    // each newDocument().
    ASSERT_EQ(Edr_Dict_addCharString(doc_, "TxBody", &type), 0);
    // Answers 0 for success, unlike the other builder calls. The 3 is the page number, and the two
    // zeros leave out the style and id names.
    ASSERT_EQ(Drawingml_Escher_setShapeText(b_, nullptr, 3, body_, type, 0, 0), 0);
  }
  // The model after emitting the drawing into a fresh group.
  std::string emitted() {
    EXPECT_EQ(Drawingml_Escher_emitDrawing(b_, doc_, target()), 0);
    return dump();
  }
  // The objects emitted into the last target group.
  Emitted contents() {
    Emitted e;
    // The group that the last target() call made, so emitted() has to run first.
    Edr_Object *g = held_.back().second;
    Edr_Object *child = nullptr;
    Edr_Obj_getFirstChild(doc_, g, &child);
    // Holds the property of the latest style object passed. A style applies to what follows it, so
    // at a group this is the one that places it.
    Edr_Style_Property last;
    Edr_Style_initialiseProperty(&last);
    while (child != nullptr) {
      if (Edr_Obj_isGroup(doc_, child)) {
        e.kinds.push_back("group");
        if (last.id == Edr_Style_PropertyType_Position) {
          e.x = last.data.position[0];
          e.y = last.data.position[1];
        }
      } else if (Edr_Obj_isPath(doc_, child)) {
        e.kinds.push_back("path");
      } else if (Edr_Obj_isStyle(doc_, child)) {
        e.kinds.push_back("style");
        // A property may own memory, so the old one is destroyed and set up anew before the next
        // is read into it.
        Edr_Style_destroyProperty(&last);
        Edr_Style_initialiseProperty(&last);
        Edr_Obj_getStyleProperty(doc_, child, &last);
      } else {
        e.kinds.push_back("other");
      }
      Edr_Object *next = nullptr;
      Edr_Obj_getNextSibling(doc_, child, &next);
      Edr_Obj_releaseHandle(doc_, child);
      child = next;
    }
    Edr_Style_destroyProperty(&last);
    return e;
  }
  const NodeMngr_Node *body_ = nullptr;
};

TEST_F(DrmlEscherText, APresetWithTextGivesItsOutlineAndOneTextGroup) {
  // The field carries a placeholder as its text, and the dump must show the page number in its
  // place.
  shapeWithText("<a:p><a:r><a:t>Hello</a:t></a:r></a:p><a:p><a:fld type='slidenum'><a:t>&lt;#&gt;</a:t></a:fld></a:p>");
  const std::string out = emitted();
  Emitted e = contents();
  EXPECT_EQ(std::count(e.kinds.begin(), e.kinds.end(), "path"), 1) << out;
  EXPECT_EQ(std::count(e.kinds.begin(), e.kinds.end(), "group"), 1) << out;
  EXPECT_EQ(e.kinds.back(), "group");
  // The box less the default insets of 0.1 and 0.05 inch.
  EXPECT_EQ(e.x, kOne + 6553);
  // A twentieth of an inch is 3276.8 and a tenth 6553.6 in 16.16, and both are cut off rather than
  // rounded.
  EXPECT_EQ(e.y, kOne + 3276);
  // Width 101 is 262144 - 2 * 6553 = 249038 and height 63 is 131072 - 2 * 3276 = 124520. With no
  // colour given the text is black.
  EXPECT_NE(out.find("    group TxBody inline{198=@256 173=#000000FF 126=@171 101=249038L 63=124520L 61=@46}\n"
                     "      group TxLevel-1\n        group\n          text \"Hello\"\n"),
            std::string::npos)
      << out;
  // The page number reaches the slide-number field.
  EXPECT_NE(out.find("text \"3\""), std::string::npos) << out;
}

TEST_F(DrmlEscherText, TheTextFlowTurnsTheBoxAndItsInsets) {
  struct Case {
    std::vector<std::pair<uint32_t, uint32_t>> properties;
    uint16_t flip;
    // For turned text the box of 4 by 2 inches at (1, 1) is turned about its centre (3, 2), giving
    // 2 by 4 inches at (2, 0). The insets turn with it: 3276 comes off at the left and 6553 at the
    // top.
    int32_t x, y, width, height;
    bool transformed;
  } cases[] = {
      // Horizontal text: the box less its insets.
      {{}, 0, kOne + 6553, kOne + 3276, 4 * kOne - 13106, 2 * kOne - 6552, false},
      // Text flow 1 without flip: a quarter turn the other way (d = 3), the box turned about its centre.
      {{{Drawingml_Escher_Prop_textFlow, 1}}, 0, 2 * kOne + 3276, 6553, 2 * kOne - 6552, 4 * kOne - 13106, true},
      // A vertical flip turns it by a half (d = 2), a text flow of 1 then by a quarter more (d = 1).
      {{}, Escher_ShapeFlag_FlipV, kOne + 6553, kOne + 3276, 4 * kOne - 13106, 2 * kOne - 6552, true},
      {{{Drawingml_Escher_Prop_textFlow, 2}}, 0, 2 * kOne + 3276, 6553, 2 * kOne - 6552, 4 * kOne - 13106, true},
      // Insets that do not fit the box are not applied; those that do are.
      {{{Drawingml_Escher_Prop_textLeft, 3 * kOne},
        {Drawingml_Escher_Prop_textRight, kOne},
        {Drawingml_Escher_Prop_textTop, 0},
        {Drawingml_Escher_Prop_textBottom, kOne / 2}},
       0,
       kOne,
       kOne,
       4 * kOne,
       2 * kOne - kOne / 2,
       false},
  };
  // In the last case left and right insets of 3 and 1 inches use up the whole width of 4 and are
  // both dropped, while 0 and 1/2 fit the height of 2 and leave 1.5.
  for (const Case &c : cases) {
    release();
    newDocument();
    shapeWithText("<a:p/>", c.properties);
    // Set on the shape itself, because setShapeTransformation() would change the rotation as well.
    shape()->flags |= c.flip;
    const std::string out = emitted();
    Emitted e = contents();
    EXPECT_EQ(e.x, c.x) << out;
    EXPECT_EQ(e.y, c.y) << out;
    EXPECT_NE(out.find(" 101=" + std::to_string(c.width) + "L 63=" + std::to_string(c.height) + "L"), std::string::npos)
        << out;
    // A turned box has its transform on the same line as the text group. The search is held to
    // that line, so a transform further down in the dump does not count.
    EXPECT_EQ(out.find("group TxBody inline{") != std::string::npos &&
                  out.find("<kind", out.find("group TxBody")) < out.find('\n', out.find("group TxBody")),
              c.transformed)
        << out;
  }
}

TEST_F(DrmlEscherText, TheBoxRuleFollowsTheDocumentAnchorWrapScaleAndLineHeight) {
  // Each property shows up in the rule: the scale of 50 as 254=3276800%, and the line height
  // 6553600 - 1310720 = 5242880, which is 80 in 16.16, inside 113. No wrap changes 198 from @256
  // to @132.
  shapeWithText("<a:p/>", {{Drawingml_Escher_Prop_textAnchor, 2},
                           {Drawingml_Escher_Prop_wrapText, Drawingml_Escher_NoWrap},
                           {Drawingml_Escher_Prop_fontScale, 50 << 16},
                           {Drawingml_Escher_Prop_lineHeight, 6553600 - (20 << 16)}});
  std::string out = drml_test::sortedRules(emitted());
  EXPECT_NE(out.find("group TxBody inline{61=@46 63=124520L 101=249038L 113=lh(1,5242880,6553600) 126=@116 173=#000000FF 198=@132 "
                     "254=3276800%8}"),
            std::string::npos)
      << out;
  // Word-processing documents give black text at the top whatever the anchor.
  release();
  newDocument();
  // The document kind is read when the drawing is emitted. Under 47 an anchor of 1 gives 126=@171,
  // the same as a shape with no anchor.
  ooxml_.mimeCode = 47;
  shapeWithText("<a:p/>", {{Drawingml_Escher_Prop_textAnchor, 1}});
  out = drml_test::sortedRules(emitted());
  EXPECT_NE(out.find("group TxBody inline{61=@46 63=124520L 101=249038L 126=@171 173=#000000FF 198=@256}"),
            std::string::npos)
      << out;
  release();
  newDocument();
  // Under 51 the same anchor of 1 does take effect and gives 126=@50.
  ooxml_.mimeCode = 51;
  shapeWithText("<a:p/>", {{Drawingml_Escher_Prop_textAnchor, 1}});
  out = drml_test::sortedRules(emitted());
  EXPECT_NE(out.find("group TxBody inline{61=@46 63=124520L 101=249038L 126=@50 173=#000000FF 198=@256}"), std::string::npos) << out;
}

TEST_F(DrmlEscherText, TheFontReferenceColourReachesParagraphsWithoutAColour) {
  // The first paragraph names no colour and the second brings its own through defRPr, so one
  // emission shows both the fallback and what overrides it.
  shapeWithText(
      "<a:p><a:r><a:t>plain</a:t></a:r></a:p>"
      "<a:p><a:pPr><a:defRPr><a:solidFill><a:srgbClr val='0000FF'/></a:solidFill></a:defRPr></a:pPr>"
      "<a:r><a:t>blue</a:t></a:r></a:p>");
  Edr_Style_Property red;
  Edr_Style_initialiseProperty(&red);
  const Edr_Style_Color c{255, 0, 0, 255};
  Edr_Style_setPropertyColor(&red, Edr_Style_PropertyType_Color, &c);
  // The colour sits among the shape's properties, so it has to be added before emission, while the
  // shape is still current.
  ASSERT_EQ(Drawingml_Escher_addShapeColor(b_, Drawingml_Escher_Prop_fontRefColor, &red), 1);
  const std::string out = drml_test::sortedRules(emitted());
  EXPECT_NE(out.find("      group TxLevel-1 inline{173=#FF0000FF}\n        group\n          text \"plain\""),
            std::string::npos)
      << out;
  // The second paragraph keeps its blue; the red of the font reference does not replace it.
  EXPECT_NE(out.find("      group TxLevel-1 inline{61=@46 173=#0000FFFF 201=65536L}\n"), std::string::npos) << out;
}

TEST_F(DrmlEscherText, TheCallbackRefusesNoGroupAndPassesOverShapesWithoutText) {
  ASSERT_EQ(Drawingml_Escher_addShape(b_), 1);
  const Escher_Rect r{0, 0, kOne, kOne};
  Edr_Object *group = target();
  // A shape without a text record is no error: the call answers 0 and the target stays empty.
  EXPECT_EQ(DrawingML_AutoShape_text(b_, group, shape(), &r, 0), 0);
  EXPECT_EQ(dump(), "group\n  group\n");
  Edr_Object *text = nullptr;
  ASSERT_EQ(Edr_Primitive_text(doc_, group, Edr_InsertPosition_LastChild, &text, u"x", 1), 0);
  held_.push_back({doc_, text});
  // A text object cannot hold the text box, so this target is refused with an error code.
  EXPECT_EQ(DrawingML_AutoShape_text(b_, text, shape(), &r, 0), 32769);
  // The slide shape's private data, with its id, when the text record names an id.
  static std::u16string seen;
  // The hook is a plain function pointer, so its lambda cannot capture and writes to a static
  // instead. That outlives the test and is cleared in case the test runs more than once.
  seen.clear();
  // The hooks are shared by the whole process. A copy is changed and installed, and the saved one
  // goes back before the results are checked.
  const Drawingml_Hooks saved = *Drawingml_getHooks();
  Drawingml_Hooks hooks = saved;
  hooks.attachSpPrivData = [](Edr *, Edr_Object *, const char16_t *id) -> long {
    seen = id != nullptr ? id : u"(none)";
    return 0;
  };
  Drawingml_installHooks(&hooks);
  // Removes the shape without text added above, so that the emission holds only the new one.
  Drawingml_Escher_resetDrawing(b_);
  shapeWithText("<a:p/>");
  uint32_t atoms[3] = {};
  ASSERT_EQ(Edr_Dict_addCharString(doc_, "TxOther", &atoms[0]), 0);
  ASSERT_EQ(Edr_Dict_addCharString(doc_, "Style", &atoms[1]), 0);
  ASSERT_EQ(Edr_Dict_addCharString(doc_, "Box7", &atoms[2]), 0);
  // Replaces the text record that shapeWithText() made with one that names a type, a style and an
  // id, in that order. The dump shows them as TxOther, .Style and #Box7.
  ASSERT_EQ(Drawingml_Escher_setShapeText(b_, nullptr, 1, body_, atoms[0], atoms[1], atoms[2]), 0);
  const std::string out = emitted();
  Drawingml_installHooks(&saved);
  // The hook gets the id from the shape's cNvPr, not the name Box7 given to the text record.
  EXPECT_EQ(seen, u"7");
  EXPECT_NE(out.find("group TxOther .Style #Box7 inline{"), std::string::npos) << out;
}

}  // namespace
