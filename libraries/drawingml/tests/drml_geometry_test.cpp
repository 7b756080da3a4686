// Geometry: the adjust values of presets, and custom paths as vertices and segment words, with the escapes
// of unfilled and unstroked paths, quadratic curves and arcs as cubic curves, and the path-list end of
// OpenDocument shapes.
#include "drml_harness.h"

#include "drawingml/drawingml_hooks.h"
#include "drawingml/drml_geometry.h"
#include "drawingml/drml_records.h"

#include "edr/edr.h"
#include "edr/edrinternalapi.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "pal/mem.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

using drml_test::Host;
using Points = std::vector<std::pair<int32_t, int32_t>>;
using Words = std::vector<uint16_t>;

// Parses a small slide with one shape and compares the geometry stored in the shape's inline style
// rule with expected numbers. Each test wraps its XML with slide() and custom(), and parseShape()
// leaves the rule in rule_, from which number(), has(), vertices() and words() read, so it has to
// run first. A path is stored as two arrays: the vertices, and 16-bit segment words that say how
// many of them each step takes. The last test fills a path collector by hand and reads the rule
// from there.
constexpr const char *kNs =
    "xmlns:a='http://schemas.openxmlformats.org/drawingml/2006/main' "
    "xmlns:p='http://schemas.openxmlformats.org/presentationml/2006/main'";

// The shape ends up as the first child of the root's first child, which is the way parseShape
// walks to find it.
std::string slide(const std::string &spPr) {
  return std::string("<p:cSld ") + kNs + "><p:spTree><p:sp><p:spPr>" + spPr + "</p:spPr></p:sp></p:spTree></p:cSld>";
}

std::string custom(const std::string &paths) { return "<a:custGeom><a:pathLst>" + paths + "</a:pathLst></a:custGeom>"; }

// The 100 by 200 path of three points, closed.
std::string triangle(const std::string &attributes = "") {
  // The attributes follow the closing quote of h directly, so a non-empty argument must begin with
  // a space.
  return "<a:path w='100' h='200'" + attributes +
         "><a:moveTo><a:pt x='0' y='0'/></a:moveTo><a:lnTo><a:pt x='100' y='0'/></a:lnTo>"
         "<a:lnTo><a:pt x='100' y='200'/></a:lnTo><a:close/></a:path>";
}

// The points the segment words draw from: one per move or line, three per cubic curve.
size_t consumed(const Words &words) {
  size_t points = 0;
  for (uint16_t word : words) {
    // The top three bits are the type and the low 13 the count: 0x2001 is type 1 with count 1, a
    // single cubic curve that takes three points. Closes (0x6001), ends (0x8000) and the escapes
    // (0xAA00, 0xAB00) are types 3, 4 and 5 and take none.
    unsigned type = word >> 13, count = word & 0x1FFF;
    if (type == 0) points += count;
    if (type == 1) points += 3 * static_cast<size_t>(count);
    // A move is written as 0x4000, with a count of 0, yet takes one point, so the count is not
    // used here.
    if (type == 2) points += 1;
  }
  return points;
}

class DrmlGeometry : public drml_test::DrmlPartTest {
 protected:
  void TearDown() override {
    // One test installs a hook that hands out a global collector. Removing it here, which also
    // happens after a failed assertion, keeps it from reaching later tests.
    Drawingml_installHooks(nullptr);
    Edr_StyleRule_destroy(rule_);
    DrmlPartTest::TearDown();
  }
  // Parses the slide and keeps a copy of its shape's inline rule.
  void parseShape(const std::string &spPr) {
    newDocument();
    Edr_StyleRule_destroy(rule_);
    // Cleared at once, because a failing assertion below returns early and TearDown would
    // otherwise destroy the same rule a second time.
    rule_ = nullptr;
    // A fatal failure here leaves only parseShape, and the test goes on. That is why the readers
    // below accept a null rule_.
    ASSERT_EQ(parsePart(&tables_->gSp, slide(spPr), Host::Shape), 0);
    Edr_Object *tree = nullptr, *shape = nullptr;
    ASSERT_EQ(Edr_Obj_getFirstChild(doc_, root_, &tree), 0);
    ASSERT_NE(tree, nullptr);
    ASSERT_EQ(Edr_Obj_getFirstChild(doc_, tree, &shape), 0);
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(Edr_Obj_getGroupInlineStyleRule(doc_, shape, &rule_), 0);
    Edr_Obj_releaseHandle(doc_, shape);
    Edr_Obj_releaseHandle(doc_, tree);
  }
  int32_t number(int32_t id) {
    const Edr_Style_Property *p = rule_ != nullptr ? Edr_StyleRule_getProperty(rule_, id) : nullptr;
    // -1 stands for a missing property as well as for one that is not a number, so a case should
    // not expect -1 as its value.
    return p != nullptr && p->value == Edr_Style_PropertyValue_Kind_Number ? p->data.number : -1;
  }
  bool has(int32_t id) { return rule_ != nullptr && Edr_StyleRule_getProperty(rule_, id) != nullptr; }
  Points vertices() { return arrayOf<Drml_PathVertex, Points>(Edr_Style_PropertyType_Drawing_pVertices); }
  Words words() { return arrayOf<uint16_t, Words>(Edr_Style_PropertyType_Drawing_pSegmentInfo); }

  Edr_StyleRule *rule_ = nullptr;

 private:
  template <class E, class Out>
  Out arrayOf(int32_t id) {
    Out out;
    const Edr_Style_Property *p = rule_ != nullptr ? Edr_StyleRule_getProperty(rule_, id) : nullptr;
    int64_t count = 0, size = 0;
    const auto *data = p != nullptr ? static_cast<const E *>(Edr_Style_getPropertyArray(p, &count, &size)) : nullptr;
    // A missing property and an empty array both come out empty; a test that must tell them apart
    // asks has() as well.
    if (data == nullptr) return out;
    EXPECT_EQ(size, static_cast<int64_t>(sizeof(E)));
    for (int64_t i = 0; i < count; i++) {
      // The branch is chosen at compile time, since a vertex cannot be pushed into a vector of
      // words, nor a word be read as x and y.
      if constexpr (std::is_same_v<E, Drml_PathVertex>)
        out.emplace_back(data[i].x, data[i].y);
      else
        out.push_back(data[i]);
    }
    return out;
  }
};

TEST_F(DrmlGeometry, AdjustValuesOfPresetsFillTheirSlots) {
  struct Case {
    const char *guide;
    int32_t property;  // 0: nothing is added
    int32_t value;
  } cases[] = {
      {"name='adj' fmla='val 25000'", 368, 25000},
      {"name='adj2' fmla='val -7'", 369, -7},
      {"name='adj8' fmla='val 1'", 375, 1},
      {"name='adj9' fmla='val 1'", 0, 0},
      {"name='adj0' fmla='val 1'", 0, 0},
      {"name='adj1' fmla='*/ 100000 1 2'", 0, 0},
      {"name='adj1'", 0, 0},
      {"name='vf' fmla='val 3'", 811, 3},
      {"name='vf8' fmla='val 4'", 818, 4},
      {"name='len' fmla='val 4'", 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.guide);
    parseShape(std::string("<a:prstGeom prst='rect'><a:avLst><a:gd ") + c.guide + "/></a:avLst></a:prstGeom>");
    // Both ranges are checked in full, so a value that lands in a wrong slot fails as well as one
    // that is missing. The number in the name picks the slot: adj2 goes to 367 + 2 = 369 and vf8
    // to 810 + 8 = 818, while a bare adj or vf takes the first. With property 0, no slot may be
    // set.
    for (int32_t id = 368; id <= 375; id++) EXPECT_EQ(has(id), id == c.property) << id;
    for (int32_t id = 811; id <= 818; id++) EXPECT_EQ(has(id), id == c.property) << id;
    if (c.property != 0) {
      EXPECT_EQ(number(c.property), c.value);
    }
  }
  // Guides of a custom geometry are not adjust values.
  parseShape(
      "<a:custGeom><a:avLst><a:gd name='adj' fmla='val 5'/></a:avLst><a:gdLst><a:gd name='adj' "
      "fmla='val 5'/></a:gdLst><a:pathLst/></a:custGeom>");
  EXPECT_FALSE(has(368));
}

TEST_F(DrmlGeometry, APathBecomesVerticesAndSegmentWords) {
  parseShape(custom(triangle()));
  EXPECT_EQ(vertices(), (Points{{0, 0}, {100, 0}, {100, 200}}));
  // A move, two lines with a word each, the close and the end. The close adds no vertex, so three
  // points go with five words.
  EXPECT_EQ(words(), (Words{0x4000, 0x0001, 0x0001, 0x6001, 0x8000}));
  EXPECT_EQ(number(Edr_Style_PropertyType_Drawing_geoRight), 100);
  EXPECT_EQ(number(Edr_Style_PropertyType_Drawing_geoBottom), 200);
}

TEST_F(DrmlGeometry, UnfilledAndUnstrokedPathsEscapeAfterTheirFirstMove) {
  struct Case {
    const char *attributes;
    Words words;
  } cases[] = {
      {" fill='none'", {0x4000, 0xAA00, 0x0001, 0x0001, 0x6001, 0x8000}},
      {" stroke='0'", {0x4000, 0xAB00, 0x0001, 0x0001, 0x6001, 0x8000}},
      {" fill='none' stroke='0'", {0x4000, 0xAA00, 0xAB00, 0x0001, 0x0001, 0x6001, 0x8000}},
      {" stroke='false' fill='norm'", {0x4000, 0x0001, 0x0001, 0x6001, 0x8000}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.attributes);
    parseShape(custom(triangle(c.attributes)));
    // The escapes come right after the move word, fill before stroke when both apply. Of the
    // stroke values tried, '0' turns the stroke off, while 'false' leaves the words of a plain
    // path.
    EXPECT_EQ(words(), c.words);
  }
}

TEST_F(DrmlGeometry, PathsOfOneListShareTheArraysEachEndedByItsOwnWord) {
  parseShape(custom(triangle() +
                    "<a:path w='10' h='20'><a:moveTo><a:pt x='1' y='2'/></a:moveTo><a:cubicBezTo><a:pt x='3' y='4'/>"
                    "<a:pt x='5' y='6'/><a:pt x='7'/></a:cubicBezTo></a:path>"));
  // The last point has no y and gets 0 for it, so it is stored as (7, 0).
  EXPECT_EQ(vertices(), (Points{{0, 0}, {100, 0}, {100, 200}, {1, 2}, {3, 4}, {5, 6}, {7, 0}}));
  EXPECT_EQ(words(), (Words{0x4000, 0x0001, 0x0001, 0x6001, 0x8000, 0x4000, 0x2001, 0x8000}));
  // The later path's space wins.
  EXPECT_EQ(number(Edr_Style_PropertyType_Drawing_geoRight), 10);
  EXPECT_EQ(number(Edr_Style_PropertyType_Drawing_geoBottom), 20);
  // An empty list still stores both arrays.
  parseShape("<a:custGeom><a:pathLst/></a:custGeom>");
  // vertices() would be empty for a missing property too, so presence is checked separately.
  EXPECT_TRUE(has(Edr_Style_PropertyType_Drawing_pVertices));
  EXPECT_TRUE(vertices().empty());
  EXPECT_TRUE(has(Edr_Style_PropertyType_Drawing_pSegmentInfo));
  EXPECT_TRUE(words().empty());
}

TEST_F(DrmlGeometry, QuadraticCurvesBecomeCubicCurvesFromThePen) {
  struct Case {
    const char *what;
    const char *path;
    Points vertices;
    Words words;
  } cases[] = {
      {"after a move",
       "<a:moveTo><a:pt x='0' y='0'/></a:moveTo><a:quadBezTo><a:pt x='30' y='60'/><a:pt x='90' y='0'/>"
       "</a:quadBezTo><a:lnTo><a:pt x='90' y='90'/></a:lnTo>",
       {{0, 0}, {20, 40}, {50, 40}, {90, 0}, {90, 90}},
       {0x4000, 0x2001, 0x0001, 0x8000}},
      {"after a close, from the figure's start",
       "<a:moveTo><a:pt x='10' y='10'/></a:moveTo><a:lnTo><a:pt x='40' y='10'/></a:lnTo><a:close/>"
       "<a:quadBezTo><a:pt x='10' y='40'/><a:pt x='40' y='40'/></a:quadBezTo>",
       {{10, 10}, {40, 10}, {10, 30}, {20, 40}, {40, 40}},
       {0x4000, 0x0001, 0x6001, 0x2001, 0x8000}},
      {"with one point",
       "<a:moveTo><a:pt x='0' y='0'/></a:moveTo><a:quadBezTo><a:pt x='30' y='60'/></a:quadBezTo>"
       "<a:lnTo><a:pt x='5' y='5'/></a:lnTo>",
       {{0, 0}, {5, 5}},
       {0x4000, 0x0001, 0x8000}},
      {"without a pen", "<a:quadBezTo><a:pt x='30' y='60'/><a:pt x='90' y='0'/></a:quadBezTo>", {}, {0x8000}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    parseShape(custom(std::string("<a:path w='100' h='100'>") + c.path + "</a:path>"));
    // Each control point lies two thirds of the way from an end of the curve to the quadratic one.
    // From (0, 0) over (30, 60) to (90, 0) that gives (20, 40) and (50, 40). After a close the pen
    // is back at (10, 10), so the first control point is (10, 30); from (40, 10) it would be (20,
    // 30).
    EXPECT_EQ(vertices(), c.vertices);
    EXPECT_EQ(words(), c.words);
    // A curve that is left out must leave neither a word nor points behind, or later segments
    // would draw from the wrong vertices.
    EXPECT_EQ(consumed(words()), vertices().size());
  }
}

TEST_F(DrmlGeometry, ArcsBecomeCubicCurvesOfAtMostAQuarterTurn) {
  struct Case {
    const char *what;
    const char *arc;
    Points vertices;  // after the move's
    size_t curves;
  } cases[] = {
      // A quarter of the circle about (50, 50), clockwise on the page from its right end to its bottom.
      {"a quarter circle", "wR='50' hR='50' stAng='0' swAng='5400000'", {{100, 78}, {78, 100}, {50, 100}}, 1},
      // Angles are seen from the centre: 45 degrees on an ellipse twice as wide as high.
      {"back from 45 degrees to 0", "wR='100' hR='50' stAng='2700000' swAng='-2700000'", {}, 1},
      {"half an ellipse", "wR='100' hR='50' stAng='0' swAng='10800000'", {}, 2},
      {"a whole circle", "wR='50' hR='50' stAng='0' swAng='21600000'", {}, 4},
      {"more than a turn", "wR='50' hR='50' stAng='0' swAng='2147483647'", {}, 4},
      {"no sweep", "wR='50' hR='50' stAng='0' swAng='0'", {}, 0},
      {"radii from guides", "wR='w' hR='h' stAng='0' swAng='5400000'", {}, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    parseShape(custom(std::string("<a:path w='200' h='200'><a:moveTo><a:pt x='100' y='50'/></a:moveTo><a:arcTo ") +
                      c.arc + "/><a:lnTo><a:pt x='0' y='0'/></a:lnTo></a:path>"));
    Points all = vertices();
    Words segments = words();
    // One vertex for the move, one for the line and three per curve. Angles are in 60000ths of a
    // degree, so 10800000 is 180 degrees and takes two curves; a sweep beyond a full turn stops at
    // four.
    ASSERT_EQ(all.size(), 2 + 3 * c.curves);
    EXPECT_EQ(consumed(segments), all.size());
    // The move, the line and the end make three words, and each curve adds one of its own.
    ASSERT_EQ(segments.size(), 3 + c.curves);
    for (size_t i = 0; i < c.curves; i++) EXPECT_EQ(segments[1 + i], 0x2001);
    if (!c.vertices.empty()) {
      // Index 0 is the move's point, so the curve is at 1 to 3. Its control points lie about
      // 0.5523 of the radius along the tangents: 50 + 27.6 rounds to 78.
      EXPECT_EQ(Points(all.begin() + 1, all.begin() + 4), c.vertices);
    }
  }
  // The ends of the arcs from their angles.
  parseShape(
      custom("<a:path><a:moveTo><a:pt x='0' y='0'/></a:moveTo><a:arcTo wR='100' hR='50' stAng='2700000' "
             "swAng='-2700000'/></a:path>"));
  // Seen from the centre at 45 degrees, the ellipse has x = y = 44.7, which puts the centre at
  // (-44.7, -44.7) when the pen is at (0, 0). The end at angle 0 is 100 to the right of it, (55.3,
  // -44.7), rounded to (55, -45).
  EXPECT_EQ(vertices().back(), (std::pair<int32_t, int32_t>{55, -45}));
  parseShape(
      custom("<a:path><a:moveTo><a:pt x='200' y='50'/></a:moveTo><a:arcTo wR='100' hR='50' stAng='0' "
             "swAng='10800000'/></a:path>"));
  Points half = vertices();
  ASSERT_EQ(half.size(), 7u);
  // The centre is (100, 50). Index 3 ends the first quarter at the bottom of the ellipse, and
  // index 6 ends the second at its left.
  EXPECT_EQ(half[3], (std::pair<int32_t, int32_t>{100, 100}));
  EXPECT_EQ(half[6], (std::pair<int32_t, int32_t>{0, 50}));
}

TEST_F(DrmlGeometry, PointsAndElementsOutsideTheirPlaceAreLeftOut) {
  parseShape(
      custom("<a:path><a:pt x='1' y='1'/><a:moveTo><a:lnTo><a:pt x='2' y='2'/></a:lnTo></a:moveTo>"
             "</a:path>"));
  EXPECT_EQ(vertices(), Points{});
  // The move writes its word even though it received no point of its own; the line nested in it
  // adds neither word nor vertex.
  EXPECT_EQ(words(), (Words{0x4000, 0x8000}));
}

// Global because the hook receives only the parser and has no other way to reach the test's
// collector.
Drml_PathCollector g_odt{};
Drml_PathCollector *odtPaths(Drml_Parser *) { return &g_odt; }

TEST_F(DrmlGeometry, OpenDocumentShapesEndTheImportersOwnPath) {
  Drawingml_Hooks hooks{};
  hooks.odtPathLstParser = odtPaths;
  Drawingml_installHooks(&hooks);
  Edr_setIsOdt(doc_, 1);
  g_odt = Drml_PathCollector{};
  ASSERT_EQ(Edr_StyleRule_create(&g_odt.rule), 0);
  g_odt.vertices = static_cast<Drml_PathVertex *>(Pal_Mem_malloc(sizeof(Drml_PathVertex)));
  ASSERT_NE(g_odt.vertices, nullptr);
  g_odt.vertices[0] = Drml_PathVertex{3, 4};
  // Count and capacity must match the single vertex allocated above, as the two entries below
  // match theirs.
  g_odt.vertexCount = g_odt.vertexCapacity = 1;
  g_odt.commands.entries = static_cast<Drml_PathCommand *>(Pal_Mem_malloc(2 * sizeof(Drml_PathCommand)));
  ASSERT_NE(g_odt.commands.entries, nullptr);
  // The second field becomes the high byte of the word: 0x40 gives 0x4000, the move, and 0x80
  // gives 0x8000, the end.
  g_odt.commands.entries[0] = Drml_PathCommand{0, 0x40};
  g_odt.commands.entries[1] = Drml_PathCommand{0, 0x80};
  g_odt.commands.length = g_odt.commands.capacity = 2;
  // The frame's own path is dropped with it.
  ASSERT_EQ(parsePart(&tables_->gSp, slide(custom(triangle())), Host::Shape), 0);
  // The parse takes the arrays out of the collector and leaves null pointers, so the test has
  // nothing of them to free.
  EXPECT_EQ(g_odt.vertices, nullptr);
  EXPECT_EQ(g_odt.commands.entries, nullptr);
  // Moves the finished rule into the fixture, where vertices() and words() can read it and
  // TearDown destroys it. The collector gets the null that rule_ still held, as parseShape did not
  // run here.
  std::swap(rule_, g_odt.rule);
  EXPECT_EQ(vertices(), (Points{{3, 4}}));
  EXPECT_EQ(words(), (Words{0x4000, 0x8000}));
}

}  // namespace
