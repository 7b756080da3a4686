// The hand-built outline families: the shape of every outline at the default adjusts (subpaths, vertices,
// closed or open, extra paths), the adjusts each family reads, the cases the geometry is pinned by, extra
// paths that cannot be made, and extreme boxes and adjusts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "escher_path_fixture.h"
#include "pal/memfault.h"
#include "vml/escher_path.h"
#include "vml/escher_shapetypes.h"
#include "wasp/path.h"

namespace {

using escher_test::Adjusts;
using escher_test::describe;
using escher_test::Element;
using escher_test::Outline;

// What an outline is made of: its subpaths, the end points of its elements, and whether every subpath is
// closed (1), none is (0) or some are (−1).
struct Shape {
  // Counted by the moves, so a move with nothing drawn after it would count as a subpath as well.
  int subpaths;
  // Elements that carry points, one each: a cubic counts once although it has three points, and a
  // close without points adds nothing. The edge a close draws is therefore not counted, and a
  // triangle has 3 vertices, not 4.
  int vertices;
  int closed;
  bool operator==(const Shape &o) const = default;
};

// Reduces an element list to counts that do not depend on coordinates, so the same expectation
// would hold for any box size. The positions are pinned by the tests further down.
Shape shapeOf(const std::vector<Element> &elements) {
  Shape s = {0, 0, 0};
  int closedOnes = 0;
  for (size_t i = 0; i < elements.size(); ++i) {
    if (elements[i].tag == Wasp_Path_Move) ++s.subpaths;
    if (!elements[i].points.empty()) ++s.vertices;
    if (elements[i].tag == Wasp_Path_Close) ++closedOnes;
  }
  // Compares totals only. Sun's 9 moves and 9 closes give 1, a connector's one move without a
  // close gives 0, and 1 close for 2 moves gives -1. An empty list has 0 of both and so counts as
  // closed.
  s.closed = closedOnes == s.subpaths ? 1 : closedOnes == 0 ? 0 : -1;
  return s;
}

// The tests compare these strings instead of the structs, so a failure reads "1 subpaths, 3
// vertices, closed" and not a dump of raw bytes.
std::string text(const Shape &s) {
  return std::to_string(s.subpaths) + " subpaths, " + std::to_string(s.vertices) + " vertices, " +
         (s.closed == 1   ? "closed"
          : s.closed == 0 ? "open"
                          : "mixed");
}

// What is expected of one extra path. The kind and shade are compared exactly, the path itself
// only by its shape.
struct Extra {
  int32_t kind;
  int32_t shade;
  Shape shape;
};

// One row per shape type. An empty extras list is an expectation too: the type must then produce
// no extra path at all.
struct FamilyCase {
  uint32_t type;
  Shape main;
  std::vector<Extra> extras;  // in creation order
};

// The two values of Shape::closed that the table uses; no row expects the mixed value -1.
constexpr int kClosed = 1, kOpen = 0;
// The shades of the unit 65536 times 1.1, 1.2, 0.9 and 0.8.
constexpr int32_t k11 = 72089, k12 = 78643, k09 = 58982, k08 = 52428;
// Four closed quadrilaterals, listed in the order they are created because they are matched by
// index. The shades are cut off, not rounded: 1.1 times 65536 is 72089.6 and is expected as 72089.
// This must stay defined above kFamilies, whose rows copy it while they are being initialised.
const std::vector<Extra> kBevelExtras = {
    {0, k11, {1, 4, kClosed}}, {0, k12, {1, 4, kClosed}}, {0, k09, {1, 4, kClosed}}, {0, k08, {1, 4, kClosed}}};

// Drives the default, box-filling and extreme-value tests, so a new row is covered by all three.
// The vertex counts follow the rule of shapeOf: RoundRect has 8 because its last straight side is
// drawn by the close, while Sun's 29 are 5 for the disc (a move and four quarters) and 8 times 3
// for the rays.
const FamilyCase kFamilies[] = {
    // Inset polygons.
    {Escher_ShapeType_Triangle, {1, 3, kClosed}, {}},
    {Escher_ShapeType_Parallelogram, {1, 4, kClosed}, {}},
    {Escher_ShapeType_FlowChartInputOutput, {1, 4, kClosed}, {}},
    {Escher_ShapeType_Trapezoid, {1, 4, kClosed}, {}},
    {Escher_ShapeType_Hexagon, {1, 6, kClosed}, {}},
    {Escher_ShapeType_FlowChartPreparation, {1, 6, kClosed}, {}},
    {Escher_ShapeType_Octagon, {1, 8, kClosed}, {}},
    {Escher_ShapeType_Plus, {1, 12, kClosed}, {}},
    {Escher_ShapeType_HomePlate, {1, 5, kClosed}, {}},
    {Escher_ShapeType_Chevron, {1, 6, kClosed}, {}},
    // Block arrows; the two-way ones end with a line back to their first point.
    {Escher_ShapeType_Arrow, {1, 7, kClosed}, {}},
    {Escher_ShapeType_LeftArrow, {1, 7, kClosed}, {}},
    {Escher_ShapeType_UpArrow, {1, 7, kClosed}, {}},
    {Escher_ShapeType_DownArrow, {1, 7, kClosed}, {}},
    {Escher_ShapeType_LeftRightArrow, {1, 11, kOpen}, {}},
    {Escher_ShapeType_UpDownArrow, {1, 11, kOpen}, {}},
    {Escher_ShapeType_StripedRightArrow, {3, 15, kClosed}, {}},
    {Escher_ShapeType_NotchedRightArrow, {1, 8, kClosed}, {}},
    {Escher_ShapeType_QuadArrow, {1, 24, kClosed}, {}},
    {Escher_ShapeType_QuadArrowCallout, {1, 32, kClosed}, {}},
    // Bent arrows.
    {Escher_ShapeType_BentUpArrow, {1, 9, kClosed}, {}},
    {Escher_ShapeType_LeftUpArrow, {1, 12, kClosed}, {}},
    {Escher_ShapeType_BentArrow, {1, 11, kClosed}, {}},
    {Escher_ShapeType_LeftRightUpArrow, {1, 17, kClosed}, {}},
    // Arrow callouts.
    {Escher_ShapeType_LeftArrowCallout, {1, 11, kClosed}, {}},
    {Escher_ShapeType_RightArrowCallout, {1, 11, kClosed}, {}},
    {Escher_ShapeType_UpArrowCallout, {1, 11, kClosed}, {}},
    {Escher_ShapeType_DownArrowCallout, {1, 11, kClosed}, {}},
    {Escher_ShapeType_LeftRightArrowCallout, {1, 19, kClosed}, {}},
    {Escher_ShapeType_UpDownArrowCallout, {1, 19, kClosed}, {}},
    // Rounded and cut corners.
    {Escher_ShapeType_RoundRect, {1, 8, kClosed}, {}},
    {Escher_ShapeType_FlowChartAlternateProcess, {1, 8, kClosed}, {}},
    {Escher_ShapeType_Plaque, {1, 8, kClosed}, {}},
    {Escher_ShapeType_FoldedCorner, {1, 5, kClosed}, {{0, k08, {1, 4, kOpen}}}},
    // Pseudo-3-D shapes.
    {Escher_ShapeType_Cube, {1, 4, kClosed}, {{0, k11, {1, 4, kClosed}}, {0, k08, {1, 4, kClosed}}}},
    {Escher_ShapeType_Can, {1, 6, kClosed}, {{0, k11, {1, 5, kClosed}}}},
    {Escher_ShapeType_Bevel, {1, 4, kClosed}, kBevelExtras},
    {Escher_ShapeType_ActionButtonBlank, {1, 4, kClosed}, kBevelExtras},
    {Escher_ShapeType_ActionButtonHome, {1, 4, kClosed}, kBevelExtras},
    {Escher_ShapeType_ActionButtonHelp, {1, 4, kClosed}, kBevelExtras},
    {Escher_ShapeType_ActionButtonInformation, {1, 4, kClosed}, kBevelExtras},
    {Escher_ShapeType_ActionButtonForwardNext, {1, 4, kClosed}, kBevelExtras},
    {Escher_ShapeType_ActionButtonBackPrevious, {1, 4, kClosed}, kBevelExtras},
    {Escher_ShapeType_ActionButtonEnd, {1, 4, kClosed}, kBevelExtras},
    {Escher_ShapeType_ActionButtonBeginning, {1, 4, kClosed}, kBevelExtras},
    {Escher_ShapeType_ActionButtonReturn, {1, 4, kClosed}, kBevelExtras},
    {Escher_ShapeType_ActionButtonDocument, {1, 4, kClosed}, kBevelExtras},
    {Escher_ShapeType_ActionButtonSound, {1, 4, kClosed}, kBevelExtras},
    {Escher_ShapeType_ActionButtonMovie, {1, 4, kClosed}, kBevelExtras},
    // Stars and Sun: a disc of four quarters and eight triangular rays.
    {Escher_ShapeType_Star4, {1, 8, kClosed}, {}},
    {Escher_ShapeType_Star8, {1, 16, kClosed}, {}},
    {Escher_ShapeType_Star16, {1, 32, kClosed}, {}},
    {Escher_ShapeType_Star24, {1, 48, kClosed}, {}},
    {Escher_ShapeType_Star32, {1, 64, kClosed}, {}},
    {Escher_ShapeType_Sun, {9, 29, kClosed}, {}},
    // Connectors.
    {Escher_ShapeType_BentConnector2, {1, 3, kOpen}, {}},
    {Escher_ShapeType_BentConnector3, {1, 4, kOpen}, {}},
    {Escher_ShapeType_BentConnector4, {1, 5, kOpen}, {}},
    {Escher_ShapeType_BentConnector5, {1, 6, kOpen}, {}},
    {Escher_ShapeType_CurvedConnector2, {1, 2, kOpen}, {}},
    {Escher_ShapeType_CurvedConnector3, {1, 3, kOpen}, {}},
    {Escher_ShapeType_CurvedConnector4, {1, 4, kOpen}, {}},
    {Escher_ShapeType_CurvedConnector5, {1, 5, kOpen}, {}},
};

TEST(EscherFamiliesTest, EveryOutlineAtTheDefaultsHasItsSubpathsVerticesAndExtraPaths) {
  for (const FamilyCase &c : kFamilies) {
    // Names the type in the message of a failure, which would otherwise show only numbers.
    SCOPED_TRACE(Escher_shape_name(int32_t(c.type)));
    Outline o;
    escher_test::build(&o, c.type, 21600, 21600);
    // An assertion, unlike an expectation, leaves the whole test, so the types after a failing one
    // are not checked in that run.
    ASSERT_EQ(o.result, 0);
    EXPECT_EQ(text(shapeOf(o.elements())), text(c.main)) << describe(o.elements());
    // The table lists the extra paths in creation order, so the list is brought into that order
    // before the two are paired by index.
    auto extras = escher_test::inCreationOrder(o.extras);
    // Has to stop the test on a mismatch, since the loop below indexes both lists with the same i.
    ASSERT_EQ(extras.size(), c.extras.size());
    for (size_t i = 0; i < extras.size(); ++i) {
      EXPECT_EQ(extras[i]->kind, c.extras[i].kind) << i;
      EXPECT_EQ(extras[i]->shade, c.extras[i].shade) << i;
      EXPECT_EQ(text(shapeOf(escher_test::elementsOf(extras[i]->path))), text(c.extras[i].shape)) << i;
    }
  }
}

// The outline with its extra paths fills its box at the defaults, whatever the box's signs.
TEST(EscherFamiliesTest, OutlinesAtTheDefaultsFillTheirBox) {
  // A square box, one with unequal sides, and one with a negative extent on each axis. The unequal
  // sides show whether the axes are mixed up, the negative ones whether the outline grows from 0
  // towards the signed extent.
  const int32_t boxes[][2] = {{21600, 21600}, {43200, 10800}, {-5000, 20000}, {7000, -3000}};
  for (const FamilyCase &c : kFamilies) {
    for (const auto &box : boxes) {
      int32_t w = box[0], h = box[1];
      SCOPED_TRACE(std::string(Escher_shape_name(int32_t(c.type))) + " " + std::to_string(w) + " x " +
                   std::to_string(h));
      Outline o;
      escher_test::build(&o, c.type, w, h);
      ASSERT_EQ(o.result, 0);
      // Starts as the main path's box and is widened by the extra paths, because the main path
      // alone need not reach the edges. Cube's front face in a 43200 x 21600 box ends at 37800 and
      // 16200, and its extra faces have to cover the remaining 5400.
      BoundingBox all;
      ASSERT_EQ(Wasp_Path_getRawBoundingBox(nullptr, o.path.get(), &all), 0);
      for (const Escher_ExtraPath *e = o.extras; e != nullptr; e = e->next) {
        BoundingBox more;
        ASSERT_EQ(Wasp_Path_getRawBoundingBox(nullptr, e->path, &more), 0);
        // The right side is built completely from the old values before it is assigned, so the
        // four corners cannot disturb one another.
        all = {std::min(all.x0, more.x0), std::min(all.y0, more.y0), std::max(all.x1, more.x1),
               std::max(all.y1, more.y1)};
      }
      // A negative extent is the lower bound and 0 the upper one: a width of -5000 must give x
      // from -5000 to 0. The tolerance of 1 leaves room for integer rounding.
      EXPECT_NEAR(all.x0, std::min(0, w), 1);
      EXPECT_NEAR(all.x1, std::max(0, w), 1);
      EXPECT_NEAR(all.y0, std::min(0, h), 1);
      EXPECT_NEAR(all.y1, std::max(0, h), 1);
    }
  }
}

// The vertices of an outline, in order.
std::vector<Wasp_Point> verticesOf(const Outline &o) {
  // Takes the last point of each element, which is the end point for a curve as well as for a
  // line, so control points do not appear. Its size equals the vertices that shapeOf counts, and
  // the tests below rely on these indexes.
  std::vector<Wasp_Point> out;
  for (const Element &e : o.elements())
    if (!e.points.empty()) out.push_back(e.points.back());
  return out;
}

// Makes two point lists comparable as one string, so a difference in length, order or any
// coordinate fails and the message shows both lists in full.
std::string text(const std::vector<Wasp_Point> &points) {
  std::string s;
  for (const Wasp_Point &p : points) s += "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ") ";
  return s;
}

// The inset is 3600 in all three boxes because their smaller side is 21600 each time. Scaled by
// the longer side of 43200 it would be 7200, and the smaller of the two must win on both axes,
// which keeps the corners circular.
TEST(EscherFamiliesTest, RoundRectCornersTakeTheSmallerScaledAdjust) {
  for (auto [w, h] : {std::pair{21600, 21600}, {43200, 21600}, {21600, 43200}}) {
    Outline o;
    escher_test::build(&o, Escher_ShapeType_RoundRect, w, h);
    ASSERT_EQ(o.result, 0);
    auto v = verticesOf(o);
    ASSERT_EQ(v.size(), 8u);
    // Starting on the right edge 3600 below the top, then the top edge 3600 in from the right.
    EXPECT_EQ(text({v[0], v[1], v[2], v[3]}), text({{w, h - 3600}, {w - 3600, h}, {3600, h}, {0, h - 3600}}));
    // The outline runs on counterclockwise and ends at (w, 3600), below its starting point; the
    // close then draws the right edge.
    EXPECT_EQ(text({v[4], v[5], v[6], v[7]}), text({{0, 3600}, {3600, 0}, {w - 3600, 0}, {w, 3600}}));
  }
  // A mirrored box keeps the corners inside it.
  Outline mirrored;
  escher_test::build(&mirrored, Escher_ShapeType_RoundRect, 43200, -21600);
  auto v = verticesOf(mirrored);
  ASSERT_EQ(v.size(), 8u);
  // With a height of -21600 the inset has to point back towards 0, giving y = -18000 for the first
  // vertex. Subtracting 3600 as for a positive height would give -25200, outside the box.
  EXPECT_EQ(text({v[0], v[1]}), text({{43200, -21600 + 3600}, {43200 - 3600, -21600}}));
}

// Each block pins exact integer coordinates for one shape, mostly at the defaults in a 21600 x
// 21600 box. There is no tolerance, so a changed order of scaling and rounding shows up here even
// when the drawing looks the same.
TEST(EscherFamiliesTest, TheFamiliesKeepTheirPinnedGeometry) {
  {
    Outline o;  // Octagon's insets scale per axis.
    escher_test::build(&o, Escher_ShapeType_Octagon, 43200, 21600);
    // The inset is a quarter of each side: 10800 of 43200 across and 5400 of 21600 upwards.
    EXPECT_EQ(text(verticesOf(o)), text({{10800, 0},
                                         {32400, 0},
                                         {43200, 5400},
                                         {43200, 16200},
                                         {32400, 21600},
                                         {10800, 21600},
                                         {0, 16200},
                                         {0, 5400}}));
  }
  {
    Outline o;  // Cube's depth is the smaller scaled adjust on both axes.
    escher_test::build(&o, Escher_ShapeType_Cube, 43200, 21600);
    // Both differences from the box are 5400: 43200 - 37800 and 21600 - 16200. A depth scaled per
    // axis would take 10800 off the width.
    EXPECT_EQ(text(verticesOf(o)), text({{0, 0}, {37800, 0}, {37800, 16200}, {0, 16200}})) << "the front face";
  }
  {
    Outline o;  // BentUpArrow's horizontal arm.
    escher_test::build(&o, Escher_ShapeType_BentUpArrow, 21600, 21600);
    auto v = verticesOf(o);
    ASSERT_GE(v.size(), 9u);
    // The expected value is 7199 and not the rounder 7200; both ends of the arm must agree on it
    // or its edge would slant.
    EXPECT_EQ(v[7].y, 7199);
    EXPECT_EQ(v[8].y, 7199);
  }
  {
    Outline o;
    escher_test::build(&o, Escher_ShapeType_RightArrowCallout, 21600, 21600);
    // Starts at the tip and passes the lower half first. The four default adjusts appear directly
    // as coordinates: 14400 and 18000 in x, 8100 and 5400 in y. The upper half mirrors the lower
    // one, so 21600 - 8100 = 13500 and 21600 - 5400 = 16200.
    EXPECT_EQ(text(verticesOf(o)), text({{21600, 10800},
                                         {18000, 5400},
                                         {18000, 8100},
                                         {14400, 8100},
                                         {14400, 0},
                                         {0, 0},
                                         {0, 21600},
                                         {14400, 21600},
                                         {14400, 13500},
                                         {18000, 13500},
                                         {18000, 16200}}));
  }
  {
    Outline o;  // LeftRightArrowCallout visits its right tip twice in a row.
    escher_test::build(&o, Escher_ShapeType_LeftRightArrowCallout, 21600, 21600);
    auto v = verticesOf(o);
    ASSERT_GE(v.size(), 11u);
    // The repeated point is counted as a vertex of its own and is part of the 19 in kFamilies, so
    // merging the two would fail that test as well.
    EXPECT_EQ(text({v[9], v[10]}), text({{21600, 10800}, {21600, 10800}}));
  }
  for (uint32_t type : {Escher_ShapeType_LeftRightArrow, Escher_ShapeType_UpDownArrow}) {
    Outline o;  // The two-way arrows end on their first point without a close.
    escher_test::build(&o, type, 21600, 21600);
    auto e = o.elements();
    ASSERT_FALSE(e.empty());
    // A line in last place, and no close, is why kFamilies lists these two as open, with the
    // starting point counted a second time among the 11 vertices.
    EXPECT_EQ(e.back().tag, Wasp_Path_Line);
    EXPECT_EQ(text({e.back().points[0]}), text({e.front().points[0]}));
  }
  {
    Outline o;  // BentArrow's quarter ellipses take their control points from the corners.
    escher_test::build(&o, Escher_ShapeType_BentArrow, 21600, 21600);
    std::vector<Wasp_Point> controls;
    for (const Element &e : o.elements())
      if (e.tag == Wasp_Path_Cubic) controls.insert(controls.end(), e.points.begin(), e.points.begin() + 2);
    // Two controls for each of the two curves. The first pair lies on the lines that meet in the
    // corner (0, 18720), the second on those that meet in (6480, 12240), so each curve leaves and
    // arrives along an edge.
    EXPECT_EQ(text(controls), text({{0, 14530}, {5480, 18720}, {9058, 12240}, {6480, 10951}}));
  }
  {
    Outline o;  // LeftRightUpArrow's side heads, at the Part's figures.
    escher_test::build(&o, Escher_ShapeType_LeftRightUpArrow, 21600, 21600);
    auto v = verticesOf(o);
    ASSERT_GE(v.size(), 9u);
    // Walks round the left head: from the shaft's upper edge at 9257 out to 12342, to the tip at
    // (0, 6171), down to 0 and back to the shaft's lower edge at 3085. The tip lies halfway up the
    // head, at half of 12342.
    EXPECT_EQ(text({v[3], v[4], v[5], v[6], v[7], v[8]}),
              text({{8640, 9257}, {4536, 9257}, {4536, 12342}, {0, 6171}, {4536, 0}, {4536, 3085}}));
  }
  {
    Outline o;  // Plaque's concave corners.
    escher_test::build(&o, Escher_ShapeType_Plaque, 21600, 21600);
    auto e = o.elements();
    ASSERT_GE(e.size(), 2u);
    // A cubic is described by its two controls and then its end. Both controls lie towards (18000,
    // 18000), inside the box, which makes the corner concave; a rounded corner would have them
    // towards (21600, 21600).
    EXPECT_EQ(describe({e[1]}), "B 19611,18000 18000,19611 18000,21600; ");
  }
  {
    Outline o;  // Sun's first axis ray and first diagonal ray.
    escher_test::build(&o, Escher_ShapeType_Sun, 21600, 21600);
    auto v = verticesOf(o);
    // Vertices 0 to 4 belong to the disc. The four axis rays take three each from 5 to 16, so the
    // first diagonal ray starts at 17.
    ASSERT_EQ(v.size(), 29u);
    EXPECT_EQ(text({v[5], v[6], v[7]}), text({{10800, 0}, {9554, 4517}, {12046, 4517}}));
    // The diagonal tip lies on the circle of radius 10800: 10800 - 10800/sqrt(2) = 3163. The two
    // base points are each other's coordinates swapped, so the ray is symmetrical about the
    // diagonal.
    EXPECT_EQ(text({v[17], v[18], v[19]}), text({{3163, 3163}, {5475, 7242}, {7242, 5475}}));
  }
}

// The angle of a point about the centre, in degrees clockwise from the top.
double bearing(Wasp_Point p, double cx, double cy) {
  // The arguments are x before y, the reverse of the usual order, which measures from the upward
  // axis and clockwise. A point straight to the right gives atan2(10800, 0), or 90 degrees.
  double a = std::atan2(p.x - cx, p.y - cy) * 180 / M_PI;
  // atan2 gives negative angles for the left half: a point straight to the left comes out as -90
  // and becomes 270.
  return a < 0 ? a + 360 : a;
}

// Checks each vertex by its distance and direction from the centre (10800, 10800) instead of by
// listed coordinates, so one loop serves all five stars.
TEST(EscherFamiliesTest, StarsAlternateOuterAndInnerVerticesClockwiseFromTheTop) {
  const struct {
    uint32_t type;
    int points;
    double inner;
  } stars[] = {{Escher_ShapeType_Star4, 4, 2700},
               {Escher_ShapeType_Star8, 8, 8100},
               {Escher_ShapeType_Star16, 16, 8100},
               {Escher_ShapeType_Star24, 24, 8100},
               {Escher_ShapeType_Star32, 32, 8100}};
  for (const auto &star : stars) {
    SCOPED_TRACE(Escher_shape_name(int32_t(star.type)));
    Outline o;
    escher_test::build(&o, star.type, 21600, 21600);
    auto v = verticesOf(o);
    // Each point of the star contributes an outer and an inner vertex. The size must be certain
    // before the loop below indexes the list.
    ASSERT_EQ(int(v.size()), 2 * star.points);
    EXPECT_EQ(o.elements().back().tag, Wasp_Path_Close);
    EXPECT_EQ(text({v[0]}), text({{10800, 21600}}));
    std::set<long> directions;
    for (int i = 0; i < 2 * star.points; ++i) {
      double radius = std::hypot(v[i].x - 10800, v[i].y - 10800);
      // Even indexes are the outer points and odd ones the notches. The tolerance of 2.5 absorbs
      // the rounding of both coordinates.
      EXPECT_NEAR(radius, i % 2 == 0 ? 10800 : star.inner, 2.5) << i;
      double step = 180.0 / star.points;
      // The vertices are evenly spaced: Star4 advances 45 degrees each time, so v[1] is a notch at
      // 45 and v[2] a point at 90. Star32 advances only 5.625, still far more than the tolerance
      // of 0.05.
      EXPECT_NEAR(bearing(v[i], 10800, 10800), i * step, 0.05) << i;
      // Stored in whole hundredths of a degree so that equal directions fall together in the set.
      // Neighbours are at least about 562 hundredths apart, so distinct vertices do not merge
      // through rounding.
      directions.insert(std::lround(bearing(v[i], 10800, 10800) * 100));
    }
    EXPECT_EQ(int(directions.size()), 2 * star.points) << "no direction is visited twice";
  }
}

// The adjusts each family reads, in order, with the defaults it gives the getter.
TEST(EscherFamiliesTest, FamiliesReadTheirAdjustsInOrderWithTheirDefaults) {
  using Reads = std::vector<std::pair<int32_t, double>>;
  // The order and the repeats are part of the expectation: QuadArrow reads adjust 1 both first and
  // last, and UpDownArrow reads 1 before 0, the reverse of LeftRightArrow. An empty list means
  // that the type reads nothing beyond the opening read of adjust 0.
  const struct {
    uint32_t type;
    Reads reads;  // after the first read of adjust 0
  } cases[] = {
      {Escher_ShapeType_Arrow, {{0, 16200}, {1, 5400}}},
      {Escher_ShapeType_LeftArrow, {{0, 5400}, {1, 5400}}},
      {Escher_ShapeType_DownArrow, {{0, 16200}, {1, 5400}}},
      {Escher_ShapeType_LeftRightArrow, {{0, 4320}, {1, 5400}}},
      {Escher_ShapeType_UpDownArrow, {{1, 4320}, {0, 5400}}},
      {Escher_ShapeType_QuadArrow, {{1, 8640}, {0, 6480}, {2, 4320}, {1, 8640}}},
      {Escher_ShapeType_QuadArrowCallout, {{0, 5400}, {1, 8100}, {2, 2700}, {3, 9400}}},
      {Escher_ShapeType_BentUpArrow, {{1, 18514}, {2, 6171}}},
      {Escher_ShapeType_LeftUpArrow, {{1, 18514}, {2, 6171}}},
      {Escher_ShapeType_BentArrow, {{1, 2880}}},
      {Escher_ShapeType_StripedRightArrow, {{1, 5400}}},
      {Escher_ShapeType_NotchedRightArrow, {{1, 5400}}},
      {Escher_ShapeType_LeftRightUpArrow, {{1, 8640}, {2, 6480}}},
      {Escher_ShapeType_LeftArrowCallout, {{0, 7200}, {1, 5400}, {2, 3600}, {3, 8100}}},
      {Escher_ShapeType_RightArrowCallout, {{0, 14400}, {1, 5400}, {2, 18000}, {3, 8100}}},
      {Escher_ShapeType_UpDownArrowCallout, {{0, 5400}, {1, 5400}, {2, 2700}, {3, 8100}}},
      {Escher_ShapeType_BentConnector4, {{1, 10800}}},
      {Escher_ShapeType_CurvedConnector4, {{1, 10800}}},
      {Escher_ShapeType_BentConnector5, {{2, 10800}, {1, 10800}}},
      {Escher_ShapeType_CurvedConnector5, {{2, 10800}, {1, 10800}}},
      {Escher_ShapeType_Octagon, {}},
      {Escher_ShapeType_Star8, {}},
      {Escher_ShapeType_Bevel, {}},
  };
  for (const auto &c : cases) {
    // Nothing is put in, so the getter hands back the defaults it is given while recording each
    // request.
    Adjusts adjusts;
    Outline o;
    escher_test::build(&o, c.type, 21600, 21600, Adjusts::get, &adjusts);
    // Guards the next line, where begin() + 1 would run past the end of an empty list.
    ASSERT_FALSE(adjusts.asked.empty());
    // Drops the opening read, so its index and default are not compared here.
    Reads after(adjusts.asked.begin() + 1, adjusts.asked.end());
    EXPECT_EQ(after, c.reads) << Escher_shape_name(int32_t(c.type));
  }
}

TEST(EscherFamiliesTest, AdjustsMoveTheirEdges) {
  {
    // Arrow's second read of adjust 0 decides the head's base.
    Adjusts a;
    a.put(0, 12000);
    a.put(1, 3000);
    Outline o;
    escher_test::build(&o, Escher_ShapeType_Arrow, 21600, 21600, Adjusts::get, &a);
    // Adjust 0 places the head's base at x = 12000. Adjust 1 is the shaft's distance from both
    // edges: 3000 below, and 21600 - 3000 = 18600 above. The tip stays at half the height.
    EXPECT_EQ(text(verticesOf(o)),
              text({{21600, 10800}, {12000, 0}, {12000, 3000}, {0, 3000}, {0, 18600}, {12000, 18600}, {12000, 21600}}));
  }
  {
    // RightArrowCallout's even adjusts count from the left, as stored.
    Adjusts a;
    a.put(0, 15000);
    a.put(2, 19000);
    Outline o;
    escher_test::build(&o, Escher_ShapeType_RightArrowCallout, 21600, 21600, Adjusts::get, &a);
    auto v = verticesOf(o);
    ASSERT_GE(v.size(), 5u);
    // The head's base moves to 19000 and the box's edge to 15000 unchanged, while 5400 and 8100
    // are still the defaults of the two adjusts that were not put.
    EXPECT_EQ(text({v[1], v[3], v[4]}), text({{19000, 5400}, {15000, 8100}, {15000, 0}}));
  }
  {
    // DownArrowCallout: the box's lower edge in the upward frame is 21600 less the stored adjust 0.
    Adjusts a;
    a.put(0, 15000);
    Outline o;
    escher_test::build(&o, Escher_ShapeType_DownArrowCallout, 21600, 21600, Adjusts::get, &a);
    auto v = verticesOf(o);
    ASSERT_GE(v.size(), 5u);
    // 21600 - 15000 = 6600. The tip stays at y = 0, the bottom of the upward frame.
    EXPECT_EQ(text({v[0], v[4]}), text({{10800, 0}, {21600, 6600}}));
  }
}

// A shape whose extra path cannot be made stops there and answers 0, giving back what it took.
TEST(EscherFamiliesTest, AnExtraPathThatCannotBeMadeEndsTheShapeWithZero) {
  for (uint32_t type : {Escher_ShapeType_Cube, Escher_ShapeType_Can, Escher_ShapeType_FoldedCorner,
                        Escher_ShapeType_Bevel, Escher_ShapeType_ActionButtonMovie}) {
    // The number of extra paths when nothing fails, the mark that the failing runs below have to
    // stay under.
    size_t full = 0;
    {
      Outline o;
      escher_test::build(&o, type, 21600, 21600);
      for (const Escher_ExtraPath *e = o.extras; e != nullptr; e = e->next) ++full;
    }
    // Fails the first allocation, then the second, and so on, each time with a fresh outline. The
    // loop ends itself once a run asks for fewer allocations than failAt, so no count of
    // allocations is written down here.
    for (uint64_t failAt = 1;; ++failAt) {
      // Taken before the outline exists and compared after it is gone, so the outline's own memory
      // cancels out and only a leak remains.
      uint64_t before = Pal_MemFault_liveBytes();
      size_t made = 0;
      uint64_t asked = 0;
      long result = 0;
      {
        Outline o;
        // The main path is given room first, so that only the extra paths allocate.
        for (int i = 0; i < 200; ++i) ASSERT_EQ(Wasp_Path_lineTo(o.path.get(), i, i), 0);
        Wasp_Path_clear(o.path.get());
        // Armed only after the path has been prepared, so that the preparation does not use up the
        // count; disarming straight after the build returns how many allocations the build asked
        // for.
        Pal_MemFault_arm(failAt);
        escher_test::build(&o, type, 21600, 21600);
        asked = Pal_MemFault_disarm();
        // Copied out because the outline is destroyed at the end of this block, before the leak
        // check.
        result = o.result;
        for (const Escher_ExtraPath *e = o.extras; e != nullptr; e = e->next) ++made;
      }
      EXPECT_EQ(Pal_MemFault_liveBytes(), before) << Escher_shape_name(int32_t(type)) << " " << failAt;
      // The armed failure was not reached, so this run was complete and has all its extra paths;
      // the two checks below would be wrong for it. The leak check above still applies.
      if (asked < failAt) break;
      EXPECT_EQ(result, 0) << Escher_shape_name(int32_t(type)) << " failing allocation " << failAt;
      // Strictly fewer, since a shape that carried on after the failure without noticing it could
      // otherwise pass.
      EXPECT_LT(made, full) << Escher_shape_name(int32_t(type)) << " failing allocation " << failAt;
    }
  }
}

// Extreme boxes and adjusts give self-intersecting or empty outlines, never a fault.
TEST(EscherFamiliesTest, ExtremeBoxesAndAdjustsBuildWithoutFault) {
  // Includes empty and one-unit sides, where scaled insets collapse to nothing, and both ends of
  // the range. INT32_MIN matters on its own because its negation does not fit in 32 bits.
  const int32_t extents[] = {0, 1, -1, 2, 21599, INT32_MAX, INT32_MIN, -21600};
  // 1e15 lies far outside the range of int32_t, so scaling and conversion have to cope with it.
  // 10800 is half of 21600, where insets from opposite sides meet.
  const double adjusts[] = {0, 21600, -21600, 1e15, -1e15, 10800, 1};
  for (const FamilyCase &c : kFamilies) {
    for (int32_t w : extents) {
      for (int32_t h : {1, 0, INT32_MIN, 21600}) {
        for (double value : adjusts) {
          Adjusts a;
          // Gives adjusts 0 to 7 the same value, so those that are normally ordered, such as a
          // head's base and a box's edge, coincide.
          for (int32_t i = 0; i < 8; ++i) a.put(i, value);
          Outline o;
          escher_test::build(&o, c.type, w, h, Adjusts::get, &a);
          // Only the result is checked, since the outline may be degenerate. Each type is built 8
          // x 4 x 7 = 224 times.
          EXPECT_EQ(o.result, 0) << Escher_shape_name(int32_t(c.type));
        }
      }
    }
  }
}

}  // namespace
