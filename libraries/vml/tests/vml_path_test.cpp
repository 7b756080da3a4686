// The VML shape path language: each command over a recording appender, the scaling of finished subpaths,
// fill and stroke switches, formula references, numbers separated by white space, relative commands
// without a current point, the arcs and quadrants, and out-of-memory at every allocation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "edr/style.h"
#include "pal/mem.h"
#include "pal/memfault.h"
#include "vml/vml_formula.h"
#include "vml/vml_obj.h"
#include "vml/vml_path.h"
#include "wasp/path.h"

namespace {

struct Recorded {
  int32_t style;
  std::string elements;
  std::vector<int32_t> words;  // the points of every element in order
};

// Writes each element as its letter and points; consumes the path.
long record(void *user, Wasp_Path *path, int32_t style, Vml_Obj *) {
  auto *out = static_cast<std::vector<Recorded> *>(user);
  Recorded r{style, "", {}};
  for (const int32_t *w = path->buffer; w < path->end;) {
    int32_t tag = *w++ & 15;
    r.elements += tag == Wasp_Path_Move        ? "M"
                  : tag == Wasp_Path_Line      ? "L"
                  : tag == Wasp_Path_Cubic     ? "C"
                  : tag == Wasp_Path_Quadratic ? "Q"
                  : tag == Wasp_Path_Close     ? "Z"
                                               : "?";
    for (int32_t i = 0; i < (tag & 3) * 2; ++i) r.words.push_back(*w++);
  }
  out->push_back(r);
  Wasp_Path_destroy(path);
  return 0;
}

struct Shape {
  Vml_Obj *o = nullptr;
  // A shape of 1 by 1 inch on coordinates of the given size.
  Shape(const char *path, int32_t coordinates = 21600) {
    EXPECT_EQ(Vml_Obj_create(Vml_Kind_Shape, &o), 0);
    o->u.shape.path = static_cast<char *>(Pal_Mem_malloc(std::strlen(path) + 1));
    std::strcpy(o->u.shape.path, path);
    o->width = o->height = 0x10000;
    o->coordWidth = o->coordHeight = coordinates;
  }
  ~Shape() { Vml_Obj_cleanup(nullptr, o); }
  std::vector<Recorded> draw() {
    std::vector<Recorded> out;
    EXPECT_EQ(Vml_drawShapePath(o, record, &out), 0);
    return out;
  }
};

// Words within one unit of the expected ones.
void near(const std::vector<int32_t> &got, const std::vector<int32_t> &expected, const char *what) {
  ASSERT_EQ(got.size(), expected.size()) << what;
  for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], expected[i], 1) << what << " word " << i;
}

TEST(VmlPath, UnitSquare) {
  Shape s("m0,0l21600,0,21600,21600,0,21600xe");
  std::vector<Recorded> r = s.draw();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].style, Edr_Style_PropertyValue_FilledAndStroked);
  EXPECT_EQ(r[0].elements, "MLLLZ");
  near(r[0].words, {0, 0, 0x10000, 0, 0x10000, -0x10000, 0, -0x10000}, "square");
}

TEST(VmlPath, FlagsAndStyles) {
  Shape s("m0,0l100,100nfe m0,100l100,0e", 100);
  std::vector<Recorded> r = s.draw();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].style, Edr_Style_PropertyValue_Stroked);
  EXPECT_EQ(r[1].style, Edr_Style_PropertyValue_FilledAndStroked);

  Shape g("m0,0l1,1nse m0,0l1,1nfnse m0,0l1,1", 100);
  g.o->fill.type = Vml_FillType_GradientRadial;
  r = g.draw();
  ASSERT_EQ(r.size(), 3u);  // the text's end finishes the last subpath
  EXPECT_EQ(r[0].style, Edr_Style_PropertyValue_GradientFilled);
  EXPECT_EQ(r[1].style, 0);
  EXPECT_EQ(r[2].style, Edr_Style_PropertyValue_GradientFilledAndStroked);

  Shape off("m0,0l1,1e", 100);
  off.o->fill.on = 0;
  off.o->stroked = 0;
  r = off.draw();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].style, 0);
  EXPECT_EQ(Vml_pathStyle(off.o, true, false), Edr_Style_PropertyValue_Stroked);
  EXPECT_EQ(Vml_pathStyle(off.o, false, true), Edr_Style_PropertyValue_Filled);

  Shape empty("e e nf x", 100);
  r = empty.draw();
  EXPECT_EQ(r.size(), 0u);  // empty subpaths are not handed on
}

// The numbers of one command may be separated by white space.
TEST(VmlPath, NumbersSeparatedBySpaces) {
  Shape s("m0,0 l10,10 20,20 e", 65536);
  s.o->width = s.o->height = 65536;
  std::vector<Recorded> r = s.draw();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].elements, "MLL");
  near(r[0].words, {0, 0, 10, -10, 20, -20}, "spaces");
}

TEST(VmlPath, FormulaReferences) {
  Shape s("m @0,@1 l @2,@1 e", 65536);
  s.o->width = s.o->height = 65536;
  ASSERT_EQ(Vml_createFormulas(s.o), 0);
  for (const char *eqn : {"val 5", "val 7", "sum @0 10 0"}) {
    const char *atts[] = {"eqn", eqn, nullptr};
    Vml_parseSingleFormula(s.o, atts);
  }
  std::vector<Recorded> r = s.draw();
  ASSERT_EQ(r.size(), 1u);
  near(r[0].words, {5, -7, 15, -7}, "formulas");
}

TEST(VmlPath, RelativeCommands) {
  Shape s("m10,10 r5,5,10,0 t1,1 v1,1,2,2,3,3 e", 65536);
  s.o->width = s.o->height = 65536;
  std::vector<Recorded> r = s.draw();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].elements, "MLLMC");
  // Every pair relative to where the command started.
  near(r[0].words, {10, -10, 15, -15, 20, -10, 21, -11, 22, -12, 23, -13, 24, -14}, "relative");
  // Without a current point the numbers are skipped.
  Shape none("r5,5l1,1e", 65536);
  none.o->width = none.o->height = 65536;
  r = none.draw();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].elements, "ML");
}

TEST(VmlPath, CurvesAndIgnoredCommands) {
  Shape s("m0,0c1,1,2,2,3,3,4,4 qb0,0,5,5,6,6 hahb ax aq zz l1 e", 65536);
  s.o->width = s.o->height = 65536;
  std::vector<Recorded> r = s.draw();
  ASSERT_EQ(r.size(), 1u);
  // The surplus numbers of c are ignored, a one-number l does nothing.
  EXPECT_EQ(r[0].elements, "MCQQ");
  near(r[0].words, {0, 0, 1, -1, 2, -2, 3, -3, 0, 0, 5, -5, 5, -5, 6, -6}, "curves");
}

// The last point of each element, in coordinates.
std::pair<int32_t, int32_t> last(const Recorded &r) {
  return {r.words[r.words.size() - 2], r.words[r.words.size() - 1]};
}

TEST(VmlPath, ArcsGiveTheTwoHalves) {
  Shape wa("m100,50wa0,0,100,100,100,50,50,0e", 65536);
  Shape at("m100,50at0,0,100,100,100,50,50,0e", 65536);
  for (Shape *s : {&wa, &at}) s->o->width = s->o->height = 65536;
  std::vector<Recorded> a = wa.draw();
  std::vector<Recorded> b = at.draw();
  ASSERT_EQ(a.size(), 1u);
  ASSERT_EQ(b.size(), 1u);
  // Both end at (50, 0); one goes a quarter round, the other three quarters.
  EXPECT_NEAR(last(a[0]).first, 50, 1);
  EXPECT_NEAR(last(a[0]).second, 0, 1);
  EXPECT_NEAR(last(b[0]).first, 50, 1);
  EXPECT_NEAR(last(b[0]).second, 0, 1);
  size_t cubicsA = std::count(a[0].elements.begin(), a[0].elements.end(), 'C');
  size_t cubicsB = std::count(b[0].elements.begin(), b[0].elements.end(), 'C');
  EXPECT_EQ(cubicsA + cubicsB, 4u);
  EXPECT_NE(cubicsA, cubicsB);
  // The three-quarter way passes the bottom (50, -100), the quarter does not.
  auto passesBottom = [](const Recorded &r) {
    for (size_t i = 0; i + 1 < r.words.size(); i += 2)
      if (std::abs(r.words[i] - 50) <= 1 && std::abs(r.words[i + 1] + 100) <= 1) return true;
    return false;
  };
  EXPECT_NE(passesBottom(a[0]), passesBottom(b[0]));
}

TEST(VmlPath, Quadrant) {
  Shape s("m0,0qx100,100e", 65536);
  s.o->width = s.o->height = 65536;
  std::vector<Recorded> r = s.draw();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].elements, "MC");
  // A quarter of the circle about (0, -100): its control points keep to the quarter's square.
  near(r[0].words, {0, 0, 55, 0, 100, -45, 100, -100}, "quadrant");
  Shape y("m0,0qy100,100e", 65536);
  y.o->width = y.o->height = 65536;
  r = y.draw();
  ASSERT_EQ(r.size(), 1u);
  near(r[0].words, {0, 0, 0, -55, 45, -100, 100, -100}, "qy");
  Shape none("qx100,100e", 65536);
  EXPECT_EQ(none.draw().size(), 0u);
}

TEST(VmlPath, AngleEllipse) {
  Shape s("m0,0ae50,50,50,50,0,5898240e", 65536);  // a quarter from 0 to 90 degrees
  s.o->width = s.o->height = 65536;
  std::vector<Recorded> r = s.draw();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].elements.substr(0, 2), "ML");  // a line from the current point to the arc's start
  EXPECT_NEAR(last(r[0]).first, 50, 1);
  EXPECT_NEAR(last(r[0]).second, 0, 1);
}

TEST(VmlPath, ScaleAndZeroSize) {
  Shape s("m0,0l1000,500e", 1000);
  s.o->width = 0x20000;
  s.o->coordHeight = 500;
  std::vector<Recorded> r = s.draw();
  near(r[0].words, {0, 0, 0x20000, -0x10000}, "scaled");
  Shape zero("m10,10l1000,500e", 0);
  r = zero.draw();
  ASSERT_EQ(r.size(), 1u);
  near(r[0].words, {0, 0, 0, 0}, "zero");

  Vml_Obj *rect = nullptr;
  ASSERT_EQ(Vml_Obj_create(Vml_Kind_Rect, &rect), 0);
  std::vector<Recorded> out;
  EXPECT_EQ(Vml_drawShapePath(rect, record, &out), 0);
  EXPECT_EQ(Vml_drawShapePath(rect, nullptr, &out), 16);
  Vml_Obj_cleanup(nullptr, rect);
}

long refuse(void *, Wasp_Path *path, int32_t, Vml_Obj *) {
  Wasp_Path_destroy(path);
  return 19;
}

long discard(void *, Wasp_Path *path, int32_t, Vml_Obj *) {
  Wasp_Path_destroy(path);
  return 0;
}

TEST(VmlPath, ErrorsStopTheReading) {
  Shape s("m0,0l1,1e m0,0l2,2e");
  EXPECT_EQ(Vml_drawShapePath(s.o, refuse, nullptr), 19);
  for (uint64_t n = 1;; ++n) {
    Shape big("m0,0l1,1,2,2,3,3,4,4,5,5,6,6,7,7,8,8,9,9,10,10,11,11 at0,0,9,9,1,1,2,2 e qx5,5,6,9 x e");
    // Only the engine's bytes count: the sanitizer builds count the recorder's strings too, so it keeps none.
    uint64_t before = Pal_MemFault_liveBytes();
    Pal_MemFault_arm(n);
    long err = Vml_drawShapePath(big.o, discard, nullptr);
    uint64_t asked = Pal_MemFault_disarm();
    EXPECT_EQ(Pal_MemFault_liveBytes(), before) << n;
    if (asked < n) {
      EXPECT_EQ(err, 0);
      break;
    }
    EXPECT_EQ(err, 1) << n;
  }
}

}  // namespace
