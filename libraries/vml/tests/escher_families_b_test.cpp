// The second half of the hand-built outline families: line, wedge and cloud callouts, brackets and braces,
// the circular shapes, the waves, the curved arrows, the scrolls and the ribbons.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "escher_path_fixture.h"
#include "pal/memfault.h"
#include "vml/escher_path.h"
#include "vml/escher_shapetypes.h"
#include "wasp/path.h"

namespace {

using escher_test::Adjusts;
using escher_test::Element;
using escher_test::elementsOf;
using escher_test::inCreationOrder;
using escher_test::Outline;

// A path's shape in brief: per subpath its element count and whether it is closed ("5c 3o").
std::string summary(const Wasp_Path *path) {
  std::string s;
  int count = 0;
  auto flush = [&](char state) {
    if (count == 0) return;
    if (!s.empty()) s += ' ';
    s += std::to_string(count) + state;
    count = 0;
  };
  for (const Element &e : elementsOf(path)) {
    if (e.tag == Wasp_Path_Move) flush('o');
    ++count;
    if (e.tag == Wasp_Path_Close) flush('c');
  }
  flush('o');
  return s;
}

// The outline and each extra path's kind, shade and summary, in creation order.
std::string summary(const Outline &o) {
  std::string s = summary(o.path.get());
  for (const Escher_ExtraPath *e : inCreationOrder(o.extras))
    s += " | " + std::to_string(e->kind) + "," + std::to_string(e->shade) + ": " + summary(e->path);
  return s;
}

// Every type of these families at 21600 x 21600 with the default adjusts: per subpath of the outline its
// element count and closed (c) or open (o) state, then each extra path's kind, shade and subpaths.
struct ShapeCase {
  uint32_t type;
  const char *summary;
};
const ShapeCase kShapeCases[] = {
    {Escher_ShapeType_Arc, "3o"},
    {Escher_ShapeType_Donut, "6c 5o"},
    {Escher_ShapeType_Callout1, "4o | 1,-1: 2o"},
    {Escher_ShapeType_Callout2, "4o | 1,-1: 3o"},
    {Escher_ShapeType_Callout3, "4o | 1,-1: 4o"},
    {Escher_ShapeType_AccentCallout1, "4o 3c | 1,-1: 2o"},
    {Escher_ShapeType_AccentCallout2, "4o 3c | 1,-1: 3o"},
    {Escher_ShapeType_AccentCallout3, "4o 3c | 1,-1: 4o"},
    {Escher_ShapeType_BorderCallout1, "5c | 1,-1: 2o"},
    {Escher_ShapeType_BorderCallout2, "5c | 1,-1: 3o"},
    {Escher_ShapeType_BorderCallout3, "5c | 1,-1: 4o"},
    {Escher_ShapeType_AccentBorderCallout1, "5c 3c | 1,-1: 2o"},
    {Escher_ShapeType_AccentBorderCallout2, "5c 3c | 1,-1: 3o"},
    {Escher_ShapeType_AccentBorderCallout3, "5c 3c | 1,-1: 4o"},
    {Escher_ShapeType_Ribbon, "26o | 0,52428: 7c 7c"},
    {Escher_ShapeType_Ribbon2, "26o | 0,52428: 7c 7c"},
    {Escher_ShapeType_NoSmoking, "6c 4c 4c"},
    {Escher_ShapeType_WedgeRectCallout, "8c"},
    {Escher_ShapeType_WedgeRoundRectCallout, "11c"},
    {Escher_ShapeType_WedgeEllipseCallout, "7c"},
    {Escher_ShapeType_Wave, "5c"},
    {Escher_ShapeType_LeftBracket, "4o"},
    {Escher_ShapeType_RightBracket, "4o"},
    {Escher_ShapeType_LeftBrace, "7o"},
    {Escher_ShapeType_RightBrace, "7o"},
    {Escher_ShapeType_BlockArc, "7c"},
    {Escher_ShapeType_SmileyFace, "6c 4c | 0,52428: 6c 6c"},
    {Escher_ShapeType_VerticalScroll, "19c | 0,52428: 7c 5c"},
    {Escher_ShapeType_HorizontalScroll, "19c | 0,52428: 7c 5c"},
    {Escher_ShapeType_CircularArrow, "10c"},
    {Escher_ShapeType_CurvedRightArrow, "8c | 0,52428: 6c"},
    {Escher_ShapeType_CurvedLeftArrow, "8c | 0,52428: 6c"},
    {Escher_ShapeType_CurvedUpArrow, "8c | 0,52428: 6c"},
    {Escher_ShapeType_CurvedDownArrow, "8c | 0,52428: 6c"},
    {Escher_ShapeType_CloudCallout, "35c | 2,-1: 6c | 2,-1: 6c | 2,-1: 6c"},
    {Escher_ShapeType_EllipseRibbon, "17c | 0,52428: 4c 4c"},
    {Escher_ShapeType_EllipseRibbon2, "17c | 0,52428: 4c 4c"},
    {Escher_ShapeType_Callout90, "4o | 1,-1: 2o"},
    {Escher_ShapeType_AccentCallout90, "4o | 1,-1: 2o"},
    {Escher_ShapeType_BorderCallout90, "5c | 1,-1: 2o"},
    {Escher_ShapeType_AccentBorderCallout90, "5c | 1,-1: 2o"},
    {Escher_ShapeType_Moon, "6o"},
    {Escher_ShapeType_BracketPair, "8o"},
    {Escher_ShapeType_BracePair, "14o"},
    {Escher_ShapeType_DoubleWave, "7c"},
};

TEST(EscherFamiliesBTest, EveryTypeAtTheDefaults) {
  for (const ShapeCase &c : kShapeCases) {
    Outline o;
    escher_test::build(&o, c.type, 21600, 21600);
    EXPECT_EQ(o.result, 0) << c.type;
    EXPECT_EQ(summary(o), c.summary) << c.type << ": " << escher_test::describe(o.elements());
  }
}

// A getter that answers every adjust with its default draws what no getter draws, and is asked.
TEST(EscherFamiliesBTest, TheTypesWithAGetterAtItsDefaultsDrawAsWithout) {
  for (const ShapeCase &c : kShapeCases) {
    Outline plain, asked;
    Adjusts none;
    escher_test::build(&plain, c.type, 43200, 21600);
    escher_test::build(&asked, c.type, 43200, 21600, Adjusts::get, &none);
    EXPECT_EQ(escher_test::describe(plain.elements()), escher_test::describe(asked.elements())) << c.type;
    EXPECT_GT(none.calls, 0) << c.type;
  }
}

TEST(EscherFamiliesBTest, LineCalloutsMapTheLeaderLineFromOfficeArtCoordinates) {
  // Callout2's adjust 5 is read but does not move the line.
  Outline plain, moved;
  Adjusts five;
  five.put(5, 9000);
  escher_test::build(&plain, Escher_ShapeType_Callout2, 43200, 21600);
  escher_test::build(&moved, Escher_ShapeType_Callout2, 43200, 21600, Adjusts::get, &five);
  ASSERT_NE(plain.extras, nullptr);
  ASSERT_NE(moved.extras, nullptr);
  EXPECT_EQ(escher_test::describe(elementsOf(plain.extras->path)), escher_test::describe(elementsOf(moved.extras->path)));
  EXPECT_EQ(five.asked.size(), 7u);  // adjust 0 up front, then 0 to 5
  // The leader's first point (-10088, 24188) lies left of and below the box: y counts downwards.
  EXPECT_EQ(escher_test::describe(elementsOf(plain.extras->path)),
            "M -20176,-2588; L -7050,18900; L -2700,18900; ");
  // AccentCallout3's bar stands at its last point's x, a6 = 22950.
  Outline accent;
  escher_test::build(&accent, Escher_ShapeType_AccentCallout3, 21600, 21600);
  std::vector<Element> e = accent.elements();
  ASSERT_EQ(e.size(), 7u);
  EXPECT_EQ(escher_test::describe({e.begin() + 4, e.end()}), "M 22950,0; L 22950,21600; Z; ");
}

TEST(EscherFamiliesBTest, WedgeCalloutsPutTheWedgeOnTheSideFacingTheTip) {
  struct Case {
    int32_t a0, a1;
    int32_t x, y;  // the wedge base's side: x or y of both its corners
    bool onX;
  };
  const Case cases[] = {{27000, 1300, 21600, 0, true},  // right
                        {1300, 27000, 0, 0, false},      // bottom
                        {-5000, 12000, 0, 0, true},      // left
                        {12000, -5000, 0, 21600, false}}; // top
  for (const Case &c : cases) {
    Adjusts a;
    a.put(0, c.a0);
    a.put(1, c.a1);
    Outline o;
    escher_test::build(&o, Escher_ShapeType_WedgeRectCallout, 21600, 21600, Adjusts::get, &a);
    std::vector<Element> e = o.elements();
    ASSERT_EQ(e.size(), 8u);
    // The line to the tip leaves from one corner of the base; the close returns to the other, the start.
    Wasp_Point from = e[5].points[0], tip = e[6].points[0], back = e[0].points[0];
    EXPECT_EQ(tip.x, c.a0) << c.a0;
    EXPECT_EQ(tip.y, 21600 - c.a1) << c.a0;
    if (c.onX) {
      EXPECT_EQ(from.x, c.x) << c.a0;
      EXPECT_EQ(back.x, c.x) << c.a0;
    } else {
      EXPECT_EQ(from.y, c.y) << c.a0;
      EXPECT_EQ(back.y, c.y) << c.a0;
    }
  }
}

TEST(EscherFamiliesBTest, WedgeEllipseCalloutsArcTheLongWayBetweenTheTurnedRays) {
  Outline o;
  escher_test::build(&o, Escher_ShapeType_WedgeEllipseCallout, 21600, 21600);
  std::vector<Element> e = o.elements();
  ASSERT_GE(e.size(), 4u);
  // The rays through (-6234, -17715) and (-12416, -14090) about the centre meet the circle of radius 10800.
  EXPECT_EQ(escher_test::describe({e[0], e[1]}), "M 1300,-5400; L 7215,612; ");
  Wasp_Point end = e[e.size() - 2].points.back();
  EXPECT_EQ(end.x, 3660);
  EXPECT_EQ(end.y, 2697);
}

TEST(EscherFamiliesBTest, CloudCalloutsCreaseEachLobeAndBlowThreeBubblesTowardsTheMiddle) {
  Outline o;
  escher_test::build(&o, Escher_ShapeType_CloudCallout, 21600, 21600);
  std::vector<Element> e = o.elements();
  // The first lobe's crease spur, with its controls, mirrored into the upward frame.
  EXPECT_EQ(escher_test::describe({e[2], e[3]}),
            "B 7186,18812 7413,18598 7620,18360; B 7413,18598 7186,18812 6940,19000; ");
  // The bubbles' centres (1300, 26100), (2357, 24398) and (4047, 21677), diameters 1200, 2400 and 3600.
  const int32_t expected[3][3] = {{1300, 26100, 1200}, {2357, 24398, 2400}, {4047, 21677, 3600}};
  std::vector<const Escher_ExtraPath *> bubbles = inCreationOrder(o.extras);
  ASSERT_EQ(bubbles.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    BoundingBox box;
    ASSERT_EQ(Wasp_Path_getRawBoundingBox(nullptr, bubbles[i]->path, &box), 0);
    EXPECT_EQ((box.x0 + box.x1) / 2, expected[i][0]) << i;
    EXPECT_EQ(21600 - (box.y0 + box.y1) / 2, expected[i][1]) << i;
    EXPECT_NEAR(box.x1 - box.x0, expected[i][2], 1) << i;
  }
}

TEST(EscherFamiliesBTest, BlockArcAtMinusNinetyDegreesIsAWholeRing) {
  Adjusts a;
  a.put(0, -90 * 65536);
  a.put(1, 3000);
  Outline o;
  escher_test::build(&o, Escher_ShapeType_BlockArc, 21600, 21600, Adjusts::get, &a);
  int outer = 0, inner = 0;
  for (const Element &e : o.elements()) {
    if (e.tag != Wasp_Path_Cubic) continue;
    double r = std::hypot(e.points[2].x - 10800.0, e.points[2].y - 10800.0);
    if (std::abs(r - 10800) <= 2) ++outer;
    if (std::abs(r - 3000) <= 2) ++inner;
  }
  EXPECT_EQ(outer, 4);
  EXPECT_EQ(inner, 4);
}

TEST(EscherFamiliesBTest, WaveEdgesShiftWithAdjustOne) {
  Adjusts a;
  a.put(1, 13000);
  Outline o;
  escher_test::build(&o, Escher_ShapeType_Wave, 21600, 21600, Adjusts::get, &a);
  std::vector<Element> e = o.elements();
  ASSERT_EQ(e.size(), 5u);
  EXPECT_EQ(escher_test::describe({e[0]}), "M 0,18900; ");
  EXPECT_EQ(e[1].points[2].x, 17200);
  EXPECT_EQ(escher_test::describe({e[2]}), "L 21600,2700; ");
  EXPECT_EQ(e[3].points[2].x, 4400);
}

TEST(EscherFamiliesBTest, CurvedArrowsTurnTheCanonicalRightArrow) {
  Outline right;
  escher_test::build(&right, Escher_ShapeType_CurvedRightArrow, 21600, 21600);
  std::vector<Element> e = right.elements();
  ASSERT_EQ(e.size(), 8u);
  EXPECT_EQ(escher_test::describe({e.begin() + 2, e.begin() + 5}), "L 14400,9422; L 21600,4500; L 14400,422; ");
  EXPECT_EQ(escher_test::describe({e[0]}), "M 0,14220; ");
  EXPECT_EQ(e[1].points[2].x, 14400);
  EXPECT_EQ(e[1].points[2].y, 7262);
  // The underside starts where the two ellipses cross.
  ASSERT_NE(right.extras, nullptr);
  EXPECT_EQ(escher_test::describe({elementsOf(right.extras->path)[0]}), "M 1115,11880; ");

  // The left arrow is the mirror image; its adjust 2 counts from the other side.
  Adjusts a;
  a.put(2, 7200);
  Outline left;
  escher_test::build(&left, Escher_ShapeType_CurvedLeftArrow, 21600, 21600, Adjusts::get, &a);
  std::vector<Element> l = left.elements();
  ASSERT_EQ(l.size(), 8u);
  EXPECT_EQ(escher_test::describe({l.begin() + 2, l.begin() + 5}), "L 7200,9422; L 0,4500; L 7200,422; ");
  // The up arrow's head points up, the down arrow's down.
  Outline up, down;
  escher_test::build(&up, Escher_ShapeType_CurvedUpArrow, 21600, 21600);
  escher_test::build(&down, Escher_ShapeType_CurvedDownArrow, 21600, 21600);
  EXPECT_EQ(up.elements().at(3).points[0].y, 21600);
  EXPECT_EQ(down.elements().at(3).points[0].y, 0);
}

TEST(EscherFamiliesBTest, MoonsInnerCurvePassesThroughTheHornsAtTheDefaults) {
  // ry = 10800/sqrt(1 - 0.25) = 12470 puts the inner curve's ends on the horns (10800, ±10800).
  Outline o;
  escher_test::build(&o, Escher_ShapeType_Moon, 21600, 21600);
  std::vector<Element> e = o.elements();
  ASSERT_EQ(e.size(), 6u);
  EXPECT_NEAR(e[3].points[0].y, 0, 1);
  EXPECT_NEAR(e[5].points[2].x, 21600, 1);
  EXPECT_NEAR(e[5].points[2].y, 21600, 1);
  // The inner curve's middle lies at a0 - 10800 = 0 in polar units: the shape's middle.
  EXPECT_NEAR(e[4].points[2].x, 13693, 1);
}

TEST(EscherFamiliesBTest, HorizontalScrollIsTheVerticalOneReflectedAcrossTheAntiDiagonal) {
  Outline v, h;
  escher_test::build(&v, Escher_ShapeType_VerticalScroll, 21600, 43200);
  escher_test::build(&h, Escher_ShapeType_HorizontalScroll, 43200, 21600);
  std::vector<Wasp_Point> pv = escher_test::pointsOf(v.elements()), ph = escher_test::pointsOf(h.elements());
  ASSERT_EQ(pv.size(), ph.size());
  for (size_t i = 0; i < pv.size(); ++i) {
    EXPECT_EQ(ph[i].x, 43200 - pv[i].y) << i;
    EXPECT_EQ(ph[i].y, 21600 - pv[i].x) << i;
  }
}

// A failed extra path ends the shape with 1, but SmileyFace with 0.
TEST(EscherFamiliesBTest, AnExtraPathThatCannotBeMadeEndsTheShape) {
  const uint32_t types[] = {Escher_ShapeType_Callout1,        Escher_ShapeType_CloudCallout,
                            Escher_ShapeType_VerticalScroll,  Escher_ShapeType_Ribbon,
                            Escher_ShapeType_EllipseRibbon2,  Escher_ShapeType_CurvedDownArrow,
                            Escher_ShapeType_SmileyFace};
  for (uint32_t type : types) {
    Outline o;
    o.result = Escher_makePath(nullptr, type, 21600, 21600, nullptr, nullptr, 65536, o.path.get(), nullptr);
    EXPECT_EQ(o.result, type == Escher_ShapeType_SmileyFace ? 0 : 1) << type;
  }
}

// Every allocation of every type can fail: the shape stops with an error or 0 and leaks nothing.
TEST(EscherFamiliesBTest, FailingAllocationsEndTheShapeCleanly) {
  for (const ShapeCase &c : kShapeCases) {
    for (uint64_t failAt = 1;; ++failAt) {
      uint64_t before = Pal_MemFault_liveBytes();
      uint64_t asked;
      {
        Outline o;
        Pal_MemFault_arm(failAt);
        escher_test::build(&o, c.type, 21600, 21600);
        asked = Pal_MemFault_disarm();
        if (asked >= failAt) {
          EXPECT_TRUE(o.result == 0 || o.result == 1) << c.type << " " << failAt;
        }
      }
      EXPECT_EQ(Pal_MemFault_liveBytes(), before) << c.type << " " << failAt;
      if (asked < failAt) break;
    }
  }
}

// Boxes of every sign and size and adjusts far outside their range give an answer, never a fault.
TEST(EscherFamiliesBTest, ExtremeBoxesAndAdjustsAreSurvived) {
  const int32_t sizes[][2] = {{0, 0}, {-21600, 10800}, {1, 2147483647}, {-2147483647, -2147483647}};
  const double values[] = {0, -1e12, 1e12, 21600, -21600, NAN};
  for (const ShapeCase &c : kShapeCases) {
    for (const auto &size : sizes) {
      for (double v : values) {
        Adjusts a;
        for (int i = 0; i < Adjusts::kCount; ++i) a.put(i, v);
        Outline o;
        escher_test::build(&o, c.type, size[0], size[1], Adjusts::get, &a);
        EXPECT_TRUE(o.result == 0 || o.result == 1) << c.type;
      }
    }
  }
}

}  // namespace
