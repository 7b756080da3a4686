// Glyph outlines: both byte codes, the joins of composite glyphs, the missing-glyph box and the conversion
// of each kind to an engine path.
#include <cstring>

#include "font/font_errors.h"
#include "font/font_outline.h"
#include "font_test_support.h"
#include "wasp/path.h"
#include "wasp/transform.h"

using namespace font_test;

namespace {

// Builds small outlines point by point, turns them into engine paths and compares these with
// points worked out by hand. Outline owns the Font_Outline under test, toPath runs the conversion,
// and elements unpacks the path buffer into Element values that the test framework can compare and
// print. The usual order is points first, then createDone or endOutline, then a join, a shift or
// the conversion. Code sizes are checked as well, because the same move can be stored in a short
// or a wide form.
struct Element {
  int32_t tag;
  std::vector<int32_t> points;
  bool operator==(const Element &o) const { return tag == o.tag && points == o.points; }
};

// The test framework finds this operator through the namespace of Element and uses it to print
// both sides of a failed comparison, which would otherwise appear as raw bytes.
std::ostream &operator<<(std::ostream &out, const Element &e) {
  out << e.tag << "(";
  for (int32_t v : e.points) out << v << " ";
  return out << ")";
}

// Walks the flat int32 buffer, where a tag is followed directly by its coordinates. The step size
// comes from the tag alone, so a misread tag would throw off the elements after it.
std::vector<Element> elements(const Wasp_Path *path) {
  std::vector<Element> out;
  for (const int32_t *p = path->buffer; p < path->end;) {
    int32_t tag = *p++;
    // The low two bits of a tag give its number of points: a cubic has 3, so 6 coordinates follow,
    // and a close has 0.
    int n = 2 * (tag & 3);
    // Bits above the low four are dropped, so that the tag compares equal to the plain Wasp_Path
    // constants.
    out.push_back({tag & 15, std::vector<int32_t>(p, p + n)});
    p += n;
  }
  return out;
}

// Ties the outline to the scope of the test, so an ASSERT that leaves early still destroys it.
struct Outline {
  Font_Outline *o = nullptr;
  explicit Outline(int32_t kind) { EXPECT_EQ(Font_Outline_create(&o, kind), 0); }
  ~Outline() { Font_Outline_destroy(o); }
  // The last element is kept apart from the bytes before it, so the full length of the code is the
  // sum of the two.
  int32_t used() const { return o->usedBeforeLast + o->lastSize; }
};

// Takes ownership of the path it gets and destroys it. The returned elements are copies and
// outlive both the path and the outline.
std::vector<Element> toPath(Font_Outline *o) {
  Wasp_Path *path = nullptr;
  EXPECT_EQ(Font_Outline_toPath(o, &path), 0);
  // An outline without code succeeds but yields a null path, which becomes an empty list here.
  std::vector<Element> out = path != nullptr ? elements(path) : std::vector<Element>{};
  Wasp_Path_destroy(path);
  return out;
}

TEST(FontOutline, ValuesThatFitAByteAreWrittenShort) {
  // The sizes are one tag byte plus two values of one or two bytes each: 1 + 2 = 3 or 1 + 4 = 5.
  // The cases sit on both edges of the signed byte, and one value out of range widens both.
  const struct {
    int32_t dx, dy;
    int32_t bytes;
  } cases[] = {{100, -5, 3}, {200, -5, 5}, {-128, 127, 3}, {-129, 0, 5}, {0, 128, 5}};
  for (const auto &c : cases) {
    Outline a(Font_Outline_Bezier);
    ASSERT_EQ(Font_Outline_Bezier_rMoveTo(a.o, c.dx, c.dy), 0);
    EXPECT_EQ(a.used(), c.bytes) << c.dx << "," << c.dy;
    EXPECT_EQ((a.o->code[0] & Font_Element_Wide) != 0, c.bytes == 5);
  }
  Outline curve(Font_Outline_Bezier);
  ASSERT_EQ(Font_Outline_Bezier_rMoveTo(curve.o, 0, 0), 0);
  ASSERT_EQ(Font_Outline_Bezier_rCurveTo(curve.o, 1, 2, 3, 4, 5, 6), 0);
  EXPECT_EQ(curve.o->lastSize, 7);
  // Width is chosen per element, not per value: 600 alone turns 1 + 6 = 7 bytes into 1 + 12 = 13.
  ASSERT_EQ(Font_Outline_Bezier_rCurveTo(curve.o, 1, 2, 3, 4, 5, 600), 0);
  EXPECT_EQ(curve.o->lastSize, 13);
}

TEST(FontOutline, CubicCodeBecomesAPathOfAccumulatedPoints) {
  Outline a(Font_Outline_Bezier);
  ASSERT_EQ(Font_Outline_Bezier_rLineTo(a.o, 10, 0), 0);  // a line first brings a move of (0, 0)
  // Each pair is relative to the point before it, control points included: from (10, 0) the curve
  // runs through (10, 10) and (20, 10) to (20, 0).
  ASSERT_EQ(Font_Outline_Bezier_rCurveTo(a.o, 0, 10, 10, 0, 0, -10), 0);
  ASSERT_EQ(Font_Outline_Bezier_close(a.o), 0);
  ASSERT_EQ(Font_Outline_Bezier_rMoveTo(a.o, 300, 0), 0);
  ASSERT_EQ(Font_Outline_Bezier_rLineTo(a.o, 0, 300), 0);
  ASSERT_EQ(Font_Outline_createDone(a.o), 0);
  EXPECT_EQ(a.o->code[a.used() - 1], Font_Element_End);
  Font_Outline_Info info{};
  ASSERT_EQ(Font_Outline_getInfo(a.o, &info), 0);
  EXPECT_EQ(info.count, 7);
  EXPECT_EQ(info.length, a.used());
  // Closing leaves the current point at (20, 0), not at the start of the contour, so the move by
  // 300 lands on 320.
  EXPECT_EQ(info.box.xMax, 320);
  EXPECT_EQ(info.box.yMax, 300);
  std::vector<Element> expected = {
      {Wasp_Path_Move, {0, 0}},   {Wasp_Path_Line, {10, 0}}, {Wasp_Path_Cubic, {10, 10, 20, 10, 20, 0}},
      {Wasp_Path_Close, {}},      {Wasp_Path_Move, {320, 0}}, {Wasp_Path_Line, {320, 300}},
      {Wasp_Path_Close, {}}};
  EXPECT_EQ(toPath(a.o), expected);
  Outline empty(Font_Outline_Bezier);
  EXPECT_TRUE(toPath(empty.o).empty());
  EXPECT_TRUE(toPath(nullptr).empty());
}

TEST(FontOutline, FourOffCurvePointsGiveFourQuadraticCurves) {
  Outline a(Font_Outline_Bspline);
  ASSERT_EQ(Font_Outline_Bspline_addPoint(a.o, Font_Point_Absolute, 0, 0), 0);
  ASSERT_EQ(Font_Outline_Bspline_addPoint(a.o, 0, 100, 0), 0);
  ASSERT_EQ(Font_Outline_Bspline_addPoint(a.o, 0, 0, 100), 0);
  ASSERT_EQ(Font_Outline_Bspline_addPoint(a.o, Font_Point_EndContour, -100, 0), 0);
  ASSERT_EQ(Font_Outline_createDone(a.o), 0);
  // With no on-curve point to begin from, the contour starts halfway between the first two points,
  // (0, 0) and (100, 0). Every further curve ends halfway to the next point, and the first point
  // serves last, as the control point of the closing curve.
  std::vector<Element> expected = {{Wasp_Path_Move, {50, 0}},
                                   {Wasp_Path_Quadratic, {100, 0, 100, 50}},
                                   {Wasp_Path_Quadratic, {100, 100, 50, 100}},
                                   {Wasp_Path_Quadratic, {0, 100, 0, 50}},
                                   {Wasp_Path_Quadratic, {0, 0, 50, 0}},
                                   {Wasp_Path_Close, {}}};
  EXPECT_EQ(toPath(a.o), expected);
  // On-curve points join by lines, an off-curve point between them by a curve, and the contour closes.
  Outline b(Font_Outline_Bspline);
  ASSERT_EQ(Font_Outline_Bspline_addPoint(b.o, Font_Point_OnCurve | Font_Point_Absolute, 0, 0), 0);
  ASSERT_EQ(Font_Outline_Bspline_addPoint(b.o, Font_Point_OnCurve, 1000, 0), 0);
  ASSERT_EQ(Font_Outline_Bspline_addPoint(b.o, Font_Point_EndContour, 0, 1000), 0);
  ASSERT_EQ(Font_Outline_createDone(b.o), 0);
  // The last point is off the curve at (1000, 1000), so the closing piece is a curve back to the
  // start instead of a line.
  std::vector<Element> second = {{Wasp_Path_Move, {0, 0}},
                                 {Wasp_Path_Line, {1000, 0}},
                                 {Wasp_Path_Quadratic, {1000, 1000, 0, 0}},
                                 {Wasp_Path_Close, {}}};
  EXPECT_EQ(toPath(b.o), second);
}

TEST(FontOutline, JoinedComponentsMoveByTheirTranslation) {
  Outline glyph(Font_Outline_Bspline), part(Font_Outline_Bspline);
  ASSERT_EQ(Font_Outline_Bspline_addPoint(glyph.o, Font_Point_OnCurve | Font_Point_Absolute, 0, 0), 0);
  ASSERT_EQ(Font_Outline_Bspline_addPoint(glyph.o, Font_Point_OnCurve | Font_Point_EndContour, 10, 0), 0);
  ASSERT_EQ(Font_Outline_createDone(glyph.o), 0);
  ASSERT_EQ(Font_Outline_Bspline_addPoint(part.o, Font_Point_OnCurve | Font_Point_Absolute, 1, 2), 0);
  ASSERT_EQ(Font_Outline_Bspline_addPoint(part.o, Font_Point_OnCurve, 3, 4), 0);
  ASSERT_EQ(Font_Outline_Bspline_addPoint(part.o, Font_Point_OnCurve | Font_Point_EndContour, 0, 10), 0);
  ASSERT_EQ(Font_Outline_createDone(part.o), 0);
  Wasp_Transform shift;
  Wasp_Transform_setId(&shift);
  shift.tx = 500;
  ASSERT_EQ(Font_Outline_join(glyph.o, part.o, &shift), 0);
  std::vector<Element> path = toPath(glyph.o);
  // The glyph's own contour gives a move, a line and a close, so the part begins at index 3.
  ASSERT_EQ(path.size(), 7u);
  EXPECT_EQ(path[3], (Element{Wasp_Path_Move, {501, 2}}));
  // Only the first point carries the shift of 500. The part's later points are steps from it: 501
  // + 3 = 504 and 2 + 4 = 6.
  EXPECT_EQ(path[4], (Element{Wasp_Path_Line, {504, 6}}));
  EXPECT_EQ(path[5], (Element{Wasp_Path_Line, {504, 16}}));
  EXPECT_EQ(path[6], (Element{Wasp_Path_Close, {}}));
  // The joined code must still end in an element that carries the end mark. The mask is needed
  // because the byte holds other flags too.
  EXPECT_EQ(glyph.o->code[glyph.o->usedBeforeLast] & Font_Point_EndOutline, Font_Point_EndOutline);

  Outline cubic(Font_Outline_Bezier), accent(Font_Outline_Bezier);
  ASSERT_EQ(Font_Outline_Bezier_rMoveTo(cubic.o, 10, 10), 0);
  ASSERT_EQ(Font_Outline_Bezier_rLineTo(cubic.o, 5, 0), 0);
  ASSERT_EQ(Font_Outline_Bezier_endOutline(cubic.o), 0);
  ASSERT_EQ(Font_Outline_Bezier_rMoveTo(accent.o, 1, 1), 0);
  ASSERT_EQ(Font_Outline_Bezier_rLineTo(accent.o, 0, 7), 0);
  ASSERT_EQ(Font_Outline_Bezier_endOutline(accent.o), 0);
  ASSERT_EQ(Font_Outline_Bezier_join(cubic.o, accent.o, 500, 0, 1), 0);
  // The accent is placed from the origin, 500 + 1 = 501, and not from (15, 10) where the base
  // stopped. The base's end gives no close of its own; the single close comes at the end of the
  // joined code.
  std::vector<Element> joined = {{Wasp_Path_Move, {10, 10}}, {Wasp_Path_Line, {15, 10}},
                                 {Wasp_Path_Move, {501, 1}}, {Wasp_Path_Line, {501, 8}}, {Wasp_Path_Close, {}}};
  EXPECT_EQ(toPath(cubic.o), joined);
  Outline none(Font_Outline_Bezier);
  int32_t before = cubic.used();
  // Joining an outline without code succeeds and leaves the target's length alone, whatever the
  // transform.
  ASSERT_EQ(Font_Outline_join(cubic.o, none.o, &shift), 0);
  EXPECT_EQ(cubic.used(), before);
}

TEST(FontOutline, TheMissingGlyphIsABoxWithAHole) {
  Font_Outline *zero = nullptr;
  ASSERT_EQ(Font_Outline_createGlyphZero(16384, &zero), 0);
  std::vector<Element> path = toPath(zero);
  Font_Outline_destroy(zero);
  // The outer contour goes up first and the inner one goes right first, so they wind in opposite
  // directions and a winding fill leaves the middle open. The rim is 32 units wide on each side:
  // 256 to 288 and 1248 to 1280.
  std::vector<Element> expected = {
      {Wasp_Path_Move, {256, 0}},    {Wasp_Path_Line, {256, 1280}}, {Wasp_Path_Line, {1280, 1280}},
      {Wasp_Path_Line, {1280, 0}},   {Wasp_Path_Close, {}},         {Wasp_Path_Move, {288, 32}},
      {Wasp_Path_Line, {1248, 32}},  {Wasp_Path_Line, {1248, 1248}}, {Wasp_Path_Line, {288, 1248}},
      {Wasp_Path_Close, {}}};
  EXPECT_EQ(path, expected);
  EXPECT_EQ(Font_Outline_glyphZeroMetrics(16384), 12744);
  // In proportion to the first result this would be 777.8; the fraction is cut off, not rounded.
  EXPECT_EQ(Font_Outline_glyphZeroMetrics(1000), 777);
}

TEST(FontOutline, MovesTheFirstElementAndCopiesWholeCodes) {
  Outline a(Font_Outline_Bezier);
  ASSERT_EQ(Font_Outline_Bezier_rMoveTo(a.o, 10, 20), 0);
  ASSERT_EQ(Font_Outline_Bezier_rLineTo(a.o, 1, 1), 0);
  ASSERT_EQ(Font_Outline_Bezier_endOutline(a.o), 0);
  // The start moves from 10 to 310, which no longer fits the short form, so this also covers a
  // first element that has to grow. The line after it is relative and follows without change.
  ASSERT_EQ(Font_Outline_moveHorz(a.o, 300), 0);
  std::vector<Element> moved = {{Wasp_Path_Move, {310, 20}}, {Wasp_Path_Line, {311, 21}}, {Wasp_Path_Close, {}}};
  EXPECT_EQ(toPath(a.o), moved);

  Outline b(Font_Outline_Bspline);
  // The steps in y are 0, 300, 600 and 900, which puts values inside and outside the byte range
  // into the code to be copied.
  for (int i = 0; i < 4; i++) ASSERT_EQ(Font_Outline_Bspline_addPoint(b.o, Font_Point_OnCurve, i, 300 * i), 0);
  ASSERT_EQ(Font_Outline_createDone(b.o), 0);
  Font_Outline *copy = nullptr;
  ASSERT_EQ(Font_Outline_Bspline_dump(b.o, &copy), 0);
  // Must hold before the memcmp below, which reads b.used() bytes from both buffers.
  ASSERT_EQ(copy->usedBeforeLast + copy->lastSize, b.used());
  EXPECT_EQ(memcmp(copy->code, b.o->code, static_cast<size_t>(b.used())), 0);
  EXPECT_EQ(toPath(copy), toPath(b.o));
  Font_Outline_destroy(copy);
}

TEST(FontOutline, APathOutlineHandsItsPathOver) {
  Outline a(Font_Outline_Path);
  ASSERT_NE(a.o->path, nullptr);
  ASSERT_EQ(Wasp_Path_moveTo(a.o->path, 1, 2), 0);
  ASSERT_EQ(Wasp_Path_lineTo(a.o->path, 3, 4), 0);
  // Kept aside because the conversion clears the field, and the test needs the old pointer to show
  // that no copy was made.
  Wasp_Path *owned = a.o->path;
  Wasp_Path *path = nullptr;
  ASSERT_EQ(Font_Outline_toPath(a.o, &path), 0);
  EXPECT_EQ(path, owned);
  // The outline gives up its pointer, so its destructor cannot free the path a second time after
  // the test destroys it.
  EXPECT_EQ(a.o->path, nullptr);
  EXPECT_EQ(path->resolution, 0x10000);
  Wasp_Path_destroy(path);
}

}  // namespace
