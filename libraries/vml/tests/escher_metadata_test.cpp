// The compiled DrawingML presets: every program read back and drawn against an evaluation of its definition
// made on its own (tests/data/preset_reference.bin.gz, from tools/preset_reference.py), the drawing rules
// that differ from a plain reading (the frame, arcs, dashes and arrowheads, fill modes), the adjusts of
// Office Art shapes, the names and adjust-guide properties, and the text rectangles of shape types.
#include <gtest/gtest.h>
#include <zlib.h>

#include <strings.h>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "display/graphics_services.h"
#include "edr/edrinternalapi.h"
#include "edr/primitives.h"
#include "edr/services.h"
#include "edr/style.h"
#include "escher_metadata_internal.h"
#include "escher_reader_fixture.h"
#include "testsupport/testsupport.h"
#include "vml/escher.h"
#include "vml/escher_metadata.h"
#include "vml/escher_properties.h"
#include "vml/escher_propids.h"
#include "vml/escher_shapetypes.h"
#include "wasp/path.h"

namespace {

// ---- The reference -----------------------------------------------------------------------------------------

struct Element {
  char tag;  // M L Q C Z, A for the end of an arc
  // How many there are follows from the tag: one for M, L and A, two for Q, three for C and none
  // for Z. The last one is where the element ends.
  std::vector<Wasp_Point> points;
};
// The outline test expects a path object only when one of the low four bits of flags is set and
// the element list isn't empty.
struct RefPath {
  uint8_t flags;
  std::vector<Element> elements;
};
// One preset at one size with one set of adjusts. A preset can occur in several cases, so tests
// that need each program once filter on preset.
struct RefCase {
  int32_t preset, formulas, width, height;
  std::vector<int32_t> adjusts;
  // Compared slot by slot with the rectangle that Escher_Metadata_createShape writes, so the order
  // has to stay the same as there.
  int32_t rect[4];
  std::vector<RefPath> paths;
};

// Unpacks the whole file into a string first and then walks it with take(). A file that can't be
// opened, has another magic or ends early gives an empty list, which is why the callers assert
// that the list isn't empty: a loop over no cases would pass without testing a thing.
std::vector<RefCase> readReference() {
  std::vector<RefCase> out;
  gzFile f = gzopen((qz_test::sourceDir() + "/libraries/vml/tests/data/preset_reference.bin.gz").c_str(), "rb");
  if (f == nullptr) return out;
  std::string d;
  char buffer[65536];
  // gzread gives 0 at the end and a negative number on an error, and both stop the loop. Data cut
  // short inside the records by an error is caught later by the bounds check in take().
  for (int n; (n = gzread(f, buffer, sizeof buffer)) > 0;) d.append(buffer, size_t(n));
  gzclose(f);
  const std::string magic = "QZPRESET 1\n";
  if (d.compare(0, magic.size(), magic) != 0) return out;
  size_t at = magic.size();
  bool bad = false;
  // Reads n bytes as a little-endian number and moves on, so the bytes 10 27 (hex) give 0x2710 =
  // 10000. Past the end it sets bad, returns 0 and stays where it is; as a count, that 0 ends the
  // loop that asked for it.
  auto take = [&](size_t n) {
    uint32_t v = 0;
    if (at + n > d.size()) {
      bad = true;
      return v;
    }
    // The cast to uint8_t has to come before the widening: where char is signed, a byte such as
    // 0xFF would otherwise spread ones over the higher bytes.
    for (size_t i = 0; i < n; ++i) v |= uint32_t(uint8_t(d[at + i])) << (8 * i);
    at += n;
    return v;
  };
  const uint32_t count = take(4);
  // Testing bad here keeps a damaged count from running the loop up to four billion times on data
  // that has already ended.
  for (uint32_t c = 0; c < count && !bad; ++c) {
    RefCase r{};
    r.preset = int32_t(take(2));
    r.formulas = int32_t(take(2));
    r.width = int32_t(take(4));
    r.height = int32_t(take(4));
    // The count is read once, in the initialiser, ahead of the values. The values are stored as
    // unsigned bit patterns, and the cast brings back negative ones: 0xFFFFFFFF becomes -1.
    for (uint32_t n = take(1), i = 0; i < n; ++i) r.adjusts.push_back(int32_t(take(4)));
    for (int32_t &v : r.rect) v = int32_t(take(4));
    for (uint32_t n = take(1), i = 0; i < n; ++i) {
      RefPath p{uint8_t(take(1)), {}};
      for (uint32_t m = take(2), k = 0; k < m && !bad; ++k) {
        Element e{char(take(1)), {}};
        // A tag outside this list takes no points, just as Z does, so a new kind of element needs
        // its count added here or the reader loses its place in the stream.
        const int points = e.tag == 'M' || e.tag == 'L' || e.tag == 'A' ? 1 : e.tag == 'Q' ? 2 : e.tag == 'C' ? 3 : 0;
        for (int q = 0; q < points; ++q) {
          const int32_t x = int32_t(take(4));
          e.points.push_back({x, int32_t(take(4))});
        }
        p.elements.push_back(std::move(e));
      }
      r.paths.push_back(std::move(p));
    }
    out.push_back(std::move(r));
  }
  // One short read discards the cases before it too, so a truncated file can't pass as a smaller
  // reference.
  return bad ? std::vector<RefCase>{} : out;
}

// ---- The model's paths -------------------------------------------------------------------------------------

std::vector<Element> elementsOf(const Wasp_Path *path) {
  // Lets the path library walk the path and call one function per kind of element. The lambdas
  // capture nothing, as they must to become plain function pointers, so the output vector travels
  // through the user pointer u.
  std::vector<Element> out;
  // The braces clear the table, so kinds of element without a function below stay null. The slots
  // are indexed by the low four bits of the element constants.
  Wasp_Path_ElementFns fns{};
  fns.fns[Wasp_Path_Move & 15] = [](const int32_t *p, void *u, const int32_t *, const int32_t *) -> long {
    static_cast<std::vector<Element> *>(u)->push_back({'M', {{p[0], p[1]}}});
    return 0;
  };
  fns.fns[Wasp_Path_Line & 15] = [](const int32_t *p, void *u, const int32_t *, const int32_t *) -> long {
    static_cast<std::vector<Element> *>(u)->push_back({'L', {{p[0], p[1]}}});
    return 0;
  };
  fns.fns[Wasp_Path_Quadratic & 15] = [](const int32_t *p, void *u, const int32_t *, const int32_t *) -> long {
    static_cast<std::vector<Element> *>(u)->push_back({'Q', {{p[0], p[1]}, {p[2], p[3]}}});
    return 0;
  };
  fns.fns[Wasp_Path_Cubic & 15] = [](const int32_t *p, void *u, const int32_t *, const int32_t *) -> long {
    static_cast<std::vector<Element> *>(u)->push_back({'C', {{p[0], p[1]}, {p[2], p[3]}, {p[4], p[5]}}});
    return 0;
  };
  fns.fns[Wasp_Path_Close & 15] = [](const int32_t *, void *u, const int32_t *, const int32_t *) -> long {
    static_cast<std::vector<Element> *>(u)->push_back({'Z', {}});
    return 0;
  };
  EXPECT_EQ(Wasp_Path_processElements(path, &fns, &out), 0);
  return out;
}

// The tolerance holds for each axis on its own: with 1, (10,10) and (11,9) are near. Widening to
// 64 bits before the subtraction keeps coordinates at opposite ends of the 32-bit range from
// overflowing.
bool near(Wasp_Point a, Wasp_Point b, int32_t tolerance) {
  return std::llabs(int64_t{a.x} - b.x) <= tolerance && std::llabs(int64_t{a.y} - b.y) <= tolerance;
}

// Whether the model's elements from j on follow the expected ones from i on. An arc stands for any run of
// lines and curves that ends at its end point; the graphics library may add a line to the arc's start.
bool matches(const std::vector<Element> &want, size_t i, const std::vector<Element> &got, size_t j,
             std::set<std::pair<size_t, size_t>> &failed) {
  // Both lists must run out together; elements left over in the drawn path are a mismatch.
  if (i == want.size()) return j == got.size();
  // An arc can be matched in several ways, so the same pair of positions may come up again through
  // another split. Remembering the failed pairs means each is worked out once; without that, a
  // path with many arcs could take exponential time.
  if (failed.count({i, j}) != 0) return false;
  const Element &w = want[i];
  bool ok = false;
  if (w.tag == 'A') {
    // Tries the shortest run first and lengthens it while the rest of the path doesn't match. For
    // M A Z against M C C Z, the arc starts at j = 1: k = 1 tests the point of M, k = 2 the end of
    // the first curve and k = 3 the end of the second, after which Z matches.
    for (size_t k = j; k <= got.size() && !ok; ++k) {
      // Zero elements: the arc ends where it starts.
      if (k > j && got[k - 1].tag != 'L' && got[k - 1].tag != 'C') break;
      // With no elements used, the current point is the last point of the element before. That
      // needs an element there which has points, so an arc can't be empty at the very start or
      // straight after a Z.
      const bool ends = k == j ? j > 0 && !got[j - 1].points.empty() && near(got[j - 1].points.back(), w.points[0], 1)
                               : near(got[k - 1].points.back(), w.points[0], 1);
      // Reaching the end point isn't enough, as a curve inside the arc may pass within one unit of
      // it. The run is accepted only if everything after it matches too.
      if (ends) ok = matches(want, i + 1, got, k, failed);
    }
  } else if (j < got.size() && got[j].tag == w.tag && got[j].points.size() == w.points.size()) {
    bool same = true;
    // Control points are compared as well as end points, each within one unit to allow for
    // rounding.
    for (size_t q = 0; q < w.points.size(); ++q) same = same && near(got[j].points[q], w.points[q], 1);
    ok = same && matches(want, i + 1, got, j + 1, failed);
  }
  // Successes need no record, because the first one is returned straight up through the callers.
  if (!ok) failed.insert({i, j});
  return ok;
}

// Gives text such as "M 0,0; L 5,0; Z; " for the failure messages.
std::string describe(const std::vector<Element> &els) {
  std::string s;
  for (const Element &e : els) {
    s += e.tag;
    for (Wasp_Point p : e.points) s += " " + std::to_string(p.x) + "," + std::to_string(p.y);
    s += "; ";
  }
  return s;
}

// ---- Fixture -----------------------------------------------------------------------------------------------

class PresetTest : public escher_test::ReaderTest {
 protected:
  // The base class goes first because ctx_ and doc_ come from it.
  void SetUp() override {
    ReaderTest::SetUp();
    // A fatal assertion in the base SetUp returns from that function alone, so it has to be asked
    // for here before the context and document are used.
    if (HasFatalFailure()) return;
    Edr_Services_installGraphics(Display_graphicsServices());
    reader_.ctx = ctx_;
    reader_.document = doc_;
    // With 1, a shape's type is taken as an index into the preset table. Tests of Office Art type
    // numbers set it to 0 themselves.
    reader_.drawingML = 1;
    Edr_Style_initialiseProperty(&stroke_);
    const Edr_Style_Color black{0, 0, 0, 255};
    Edr_Style_setPropertyColor(&stroke_, Edr_Style_PropertyType_WenaxStrokeColor, &black);
    // A scheme colour keeps its transforms on the property.
    Edr_Style_initialiseProperty(&fill_);
    // contents() reads the transforms from this kind of property, which is how the fill mode test
    // can tell a tinted fill from the plain one.
    Edr_Style_setPropertyColorIndex(&fill_, Edr_Style_PropertyType_Color, 4, 255);
  }
  void TearDown() override {
    // The shapes hold bare pointers to these sets, so the sets live until the test body is over
    // and are released here.
    for (Escher_Properties *p : properties_) Escher_Properties_destroy(p);
    Edr_Style_destroyProperty(&fill_);
    Edr_Style_destroyProperty(&stroke_);
    ReaderTest::TearDown();
    Edr_Services_installGraphics(nullptr);
  }

  // Builds a shape of the given type with numeric properties. The fixture owns the property set,
  // so the returned shape can be copied freely but mustn't be used after TearDown.
  Escher_Shape shape(uint32_t type, const std::vector<std::pair<uint32_t, uint32_t>> &props = {}) {
    Escher_Shape s{};
    s.type = type;
    // The extra slot keeps the requested size above zero when no properties are given.
    Escher_Properties *set = Escher_Properties_allocate(uint32_t(props.size()) + 1);
    EXPECT_NE(set, nullptr);
    for (const auto &[id, value] : props) EXPECT_EQ(Escher_Properties_addPropertyNumber(set, id, value), 0);
    properties_.push_back(set);
    s.properties = set;
    return s;
  }

  // The group's objects: "path" with the path's elements kept, "style:<path style>", "caps:<value>",
  // "stroke", "fill", "fill:<transform kind>:<value>".
  std::vector<std::string> contents(Edr_Object *group, std::vector<std::vector<Element>> *paths = nullptr) {
    // Entries come out in the order of the group, so tests can check that a style stands ahead of
    // the path it applies to. Objects and style properties of other kinds are left out.
    std::vector<std::string> out;
    for (Edr_Object *c = Edr_getFirstObjectInGroup(group); c != nullptr; c = Edr_getNextObjectInGroup(c)) {
      if (Edr_getObjectType(c) == Edr_ObjectType_Path) {
        out.push_back("path");
        if (paths != nullptr) paths->push_back(elementsOf(static_cast<const Wasp_Path *>(Edr_getPathData(c))));
        continue;
      }
      if (Edr_getObjectType(c) != Edr_ObjectType_Style) continue;
      const Edr_Style_Property *p = Edr_getStyleData(c);
      if (p->id == Edr_Style_PropertyType_WenaxPathStyle) {
        out.push_back("style:" + std::to_string(p->value));
      } else if (p->id == Edr_Style_PropertyType_WenaxStartCapStyle) {
        out.push_back("caps:" + std::to_string(p->value));
      } else if (p->id == Edr_Style_PropertyType_WenaxStrokeColor) {
        out.push_back("stroke");
      } else if (p->id == Edr_Style_PropertyType_Color) {
        const Edr_Style_ColorTransform *t =
            p->value == Edr_Style_PropertyValue_Kind_ColorIndex ? p->data.colorIndex.transforms : nullptr;
        // Only the first transform is reported, as its kind and its parameter.
        out.push_back(t == nullptr ? "fill" : "fill:" + std::to_string(t->kind) + ":" + std::to_string(t->parameter));
      }
    }
    return out;
  }

  Escher reader_{};
  Edr_Style_Property stroke_, fill_;
  // The sets made by shape(), owned by the fixture and destroyed in TearDown.
  std::vector<Escher_Properties *> properties_;
};

constexpr int32_t kInch = 0x10000;
// These three are spelled the way contents() writes a path style, so that expected lists can be
// compared with its result directly.
const std::string kFilledAndStroked = "style:" + std::to_string(Edr_Style_PropertyValue_FilledAndStroked);
const std::string kFilled = "style:" + std::to_string(Edr_Style_PropertyValue_Filled);
const std::string kStroked = "style:" + std::to_string(Edr_Style_PropertyValue_Stroked);

// The comparison is case-sensitive, so names need the table's own spelling: "roundRect", not
// "RoundRect". An unknown name gives -1, which turns into a huge type number when cast to
// uint32_t.
int32_t presetOf(const char *name) {
  for (int32_t i = 0; i < Escher_Metadata_PresetCount; ++i)
    if (std::strcmp(Escher_Metadata_shapeTypes[i], name) == 0) return i;
  return -1;
}

// ---- Programs against their definitions ----------------------------------------------------------------------

TEST_F(PresetTest, EveryProgramReadsBackWithItsDefinitionsGuidesAndPaths) {
  const std::vector<RefCase> cases = readReference();
  ASSERT_FALSE(cases.empty());
  std::set<int32_t> seen;
  for (const RefCase &r : cases) {
    // The counts belong to the program and not to a size or adjust set, so the first case of each
    // preset is enough.
    if (!seen.insert(r.preset).second) continue;
    escher::PresetCounts counts{};
    ASSERT_EQ(escher::presetDecode(r.preset, &counts), 0) << r.preset;
    EXPECT_EQ(counts.adjusts, int32_t(r.adjusts.size())) << Escher_Metadata_shapeTypes[r.preset];
    EXPECT_EQ(counts.formulas, r.formulas) << Escher_Metadata_shapeTypes[r.preset];
    EXPECT_EQ(counts.paths, int32_t(r.paths.size())) << Escher_Metadata_shapeTypes[r.preset];
    EXPECT_TRUE(counts.endsAtNext) << Escher_Metadata_shapeTypes[r.preset];
  }
  // Proves that the reference covers the whole table; a preset missing from it would otherwise go
  // untested here and in the outline test.
  EXPECT_EQ(seen.size(), size_t(Escher_Metadata_PresetCount));
  escher::PresetCounts none{};
  // Valid indices end at 186, so 187 is the first one that has to be refused.
  EXPECT_EQ(escher::presetDecode(187, &none), 16);
}

// Draws each reference case into a fresh group and compares the text rectangle, the number of
// paths and then each path element by element through matches().
TEST_F(PresetTest, EveryPresetDrawsTheOutlineItsDefinitionGivesAtEachSizeAndAdjustSet) {
  const std::vector<RefCase> cases = readReference();
  ASSERT_FALSE(cases.empty());
  int failures = 0;
  for (const RefCase &r : cases) {
    std::vector<std::pair<uint32_t, uint32_t>> props;
    // Adjust number i goes under the property id i places after the first, as the ids are
    // consecutive.
    for (size_t i = 0; i < r.adjusts.size(); ++i)
      props.push_back({Escher_Prop_adjustValue + uint32_t(i), uint32_t(r.adjusts[i])});
    Escher_Shape s = shape(uint32_t(r.preset), props);
    Edr_Object *g = group(root_);
    int32_t rect[4] = {};
    ASSERT_EQ(
        Escher_Metadata_createShape(&reader_, &s, doc_, g, r.width, r.height, 0, 0, &stroke_, nullptr, &fill_, rect), 0)
        << Escher_Metadata_shapeTypes[r.preset];
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(rect[k], r.rect[k], 1) << Escher_Metadata_shapeTypes[r.preset] << " " << k;
    std::vector<std::vector<Element>> got;
    contents(g, &got);
    // Keeps just the reference paths that should leave an object behind. Their order is kept, so
    // that the two lists can be walked side by side.
    std::vector<const RefPath *> want;
    for (const RefPath &p : r.paths)
      if (((p.flags & 7) != 0 || (p.flags & 8) != 0) && !p.elements.empty()) want.push_back(&p);
    // Has to be fatal, because the loop below uses one index for both lists.
    ASSERT_EQ(got.size(), want.size()) << Escher_Metadata_shapeTypes[r.preset];
    for (size_t i = 0; i < got.size(); ++i) {
      // The remembered positions are valid for one pair of lists only, so each path starts with an
      // empty set.
      std::set<std::pair<size_t, size_t>> failed;
      const bool ok = matches(want[i]->elements, 0, got[i], 0, failed);
      // Prints the first five mismatches in full and just counts the others; the check after the
      // loop still fails the test with the total.
      if (!ok && ++failures <= 5) {
        ADD_FAILURE() << Escher_Metadata_shapeTypes[r.preset] << " " << r.width << "x" << r.height << " path " << i
                      << "\nwant " << describe(want[i]->elements) << "\ngot  " << describe(got[i]);
      }
    }
  }
  EXPECT_EQ(failures, 0);
}

// ---- Drawing rules -------------------------------------------------------------------------------------------

TEST_F(PresetTest, RectIsOneClosedFourPointPathFilledAndStrokedWithYUpward) {
  const int32_t rect = presetOf("rect");
  // Pins the index itself, since shapes and reference cases store presets by number and a shifted
  // table would change what they mean.
  ASSERT_EQ(rect, 142);
  struct Case {
    int32_t width, height;
    std::vector<Wasp_Point> points;
  };
  const int32_t w = 2 * kInch, h = kInch;
  const Case cases[] = {
      {w, h, {{0, 0}, {w, 0}, {w, -h}, {0, -h}}},
      // A negative height keeps y downward.
      {w, -h, {{0, 0}, {w, 0}, {w, h}, {0, h}}},
      // A negative width mirrors x.
      {-w, h, {{w, 0}, {0, 0}, {0, -h}, {w, -h}}},
  };
  for (const Case &c : cases) {
    Escher_Shape s = shape(uint32_t(rect));
    Edr_Object *g = group(root_);
    ASSERT_EQ(
        Escher_Metadata_createShape(&reader_, &s, doc_, g, c.width, c.height, 0, 0, &stroke_, nullptr, &fill_, nullptr),
        0);
    std::vector<std::vector<Element>> paths;
    // The stroke and fill properties come first, then the path style, then the single path that
    // serves for both filling and stroking.
    const std::vector<std::string> expected = {"stroke", "fill", kFilledAndStroked, "path"};
    EXPECT_EQ(contents(g, &paths), expected);
    ASSERT_EQ(paths.size(), 1u);
    const std::vector<Element> &e = paths[0];
    // A move, three lines and a close: the fourth side comes from the Z and has no line of its
    // own.
    ASSERT_EQ(e.size(), 5u) << describe(e);
    EXPECT_EQ(e[0].tag, 'M');
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(e[i].points[0].x, c.points[i].x) << c.width << " " << i;
      EXPECT_EQ(e[i].points[0].y, c.points[i].y) << c.height << " " << i;
    }
    EXPECT_EQ(e[4].tag, 'Z');
  }
}

// The first argument is the number of the operation, the next three are its operands, and the last
// chooses the rules for text rectangles over those for drawing.
TEST_F(PresetTest, FormulaTestsAndDivisorsFollowTheDrawingRules) {
  // "?:" takes its second operand for 0, and for a first operand above 0 only in text rectangles.
  EXPECT_EQ(escher::presetFormula(3, 0.0, 7, 9, false), 7);
  // There is no tolerance around 0: even the smallest negative operand takes the third operand.
  EXPECT_EQ(escher::presetFormula(3, -1e-300, 7, 9, false), 9);
  EXPECT_EQ(escher::presetFormula(3, 0.0, 7, 9, true), 9);
  EXPECT_EQ(escher::presetFormula(3, 1e-300, 7, 9, true), 7);
  // "+/" with a divisor of magnitude below the double epsilon gives 0.
  EXPECT_EQ(escher::presetFormula(2, 5, 6, 1e-17, false), 0);
  // Adds first and divides after: (5 + 7) / 2 = 6.
  EXPECT_EQ(escher::presetFormula(2, 5, 7, 2, false), 6);
  // "pin" and the angles in 60,000ths of a degree.
  EXPECT_EQ(escher::presetFormula(11, 0, 60000, 50000, false), 50000);
  // The middle operand is held between the outer two, so -5 rises to 0, as 60000 above falls to
  // 50000.
  EXPECT_EQ(escher::presetFormula(11, 0, -5, 50000, false), 0);
  // 5400000 / 60000 is 90 degrees, whose sine is 1, so 100 stays 100. In the next line, equal
  // operands give 45 degrees, which is 45 * 60000 = 2700000.
  EXPECT_NEAR(escher::presetFormula(13, 100, 5400000, 0, false), 100, 1e-9);
  EXPECT_NEAR(escher::presetFormula(5, 1, 1, 0, false), 2700000, 1e-6);
  // at2 of the text rectangles keeps whole 60,000ths.
  EXPECT_EQ(escher::presetFormula(5, 3, 1, 0, true), std::trunc(std::atan2(1.0, 3.0) / 2.9088820866572157e-7));
}

// An arc is given by its radii, start angle and sweep; its centre follows from the current point.
// That is why an empty path is refused with 8.
TEST_F(PresetTest, ArcsSweepAtMost359DegreesMirrorNegativeSweepsAndNeedACurrentPoint) {
  Wasp_Path *path = nullptr;
  ASSERT_EQ(Wasp_Path_create(&path, 0x10000), 0);
  EXPECT_EQ(escher::presetArc(path, kInch, kInch, 0, 5400000), 8);
  ASSERT_EQ(Wasp_Path_moveTo(path, 2 * kInch, kInch), 0);
  // A whole turn asked for: 359 degrees drawn, ending one degree short of the start.
  ASSERT_EQ(escher::presetArc(path, kInch, kInch, 0, 21600000), 0);
  Wasp_Point end{};
  ASSERT_EQ(Wasp_Path_endPoint(path, &end), 1);
  // Starting at (2, 1) inches at angle 0 with a radius of 1 puts the centre at (1, 1). The cosine
  // of 359 degrees is 0.99985, so x ends at about 131062 units, ten short of the start at 131072.
  EXPECT_NEAR(end.x, kInch + std::cos(359 * M_PI / 180) * kInch, 2);
  EXPECT_NEAR(end.y, kInch + std::sin(359 * M_PI / 180) * kInch, 2);
  // Negative sweeps go the other way round: a quarter back from the right reaches the top (y downward).
  Wasp_Path_clear(path);
  ASSERT_EQ(Wasp_Path_moveTo(path, 2 * kInch, kInch), 0);
  ASSERT_EQ(escher::presetArc(path, kInch, kInch, 0, -5400000), 0);
  ASSERT_EQ(Wasp_Path_endPoint(path, &end), 1);
  EXPECT_NEAR(end.x, kInch, 2);
  EXPECT_NEAR(end.y, 0, 2);
  // An ellipse takes the parameter of the angle: 45 degrees on a 2 by 1 ellipse.
  Wasp_Path_clear(path);
  ASSERT_EQ(Wasp_Path_moveTo(path, 4 * kInch, kInch), 0);
  ASSERT_EQ(escher::presetArc(path, 2 * kInch, kInch, 0, 2700000), 0);
  ASSERT_EQ(Wasp_Path_endPoint(path, &end), 1);
  // The parameter comes to atan(2), about 63.4 degrees, with cosine 0.447 and sine 0.894. Radii of
  // 2 and 1 then give offsets of 0.894 and 0.894 inches, which does lie on the 45 degree line;
  // using 45 degrees directly would miss it.
  const double t = std::atan2(std::sin(M_PI / 4) * 2, std::cos(M_PI / 4));
  EXPECT_NEAR(end.x, 2 * kInch + std::trunc(std::cos(t) * 2 * kInch), 2);
  EXPECT_NEAR(end.y, kInch + std::trunc(std::sin(t) * kInch), 2);
  // An empty sweep leaves the path where it is.
  const int32_t count = path->count;
  ASSERT_EQ(escher::presetArc(path, kInch, kInch, 0, 0), 0);
  EXPECT_EQ(path->count, count);
  Wasp_Path_destroy(path);
}

TEST_F(PresetTest, DashesApplyWithoutArrowheadsAndFilledPathsGetASeparateDashedOutline) {
  const uint32_t rect = uint32_t(presetOf("rect"));
  const uint32_t line = uint32_t(presetOf("line"));
  // The filled case expects round caps ahead of its two paths and a change to butt caps after
  // them.
  const std::string dashedCaps = "caps:" + std::to_string(Edr_Style_PropertyValue_Round);
  const std::string butt = "caps:" + std::to_string(Edr_Style_PropertyValue_Butt);
  struct Case {
    const char *what;
    uint32_t preset;
    std::vector<std::pair<uint32_t, uint32_t>> props;
    bool filled;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"dashed, filled and stroked",
       rect,
       {{Escher_Prop_lineDashing, 1}, {Escher_Prop_lineEndCapStyle, 0}},
       true,
       {"stroke", "fill", dashedCaps, kFilled, "path", kStroked, "path", butt}},
      {"dashed line", line, {{Escher_Prop_lineDashing, 1}}, false, {"stroke", kStroked, "path"}},
      {"dashed line with a start arrowhead",
       line,
       {{Escher_Prop_lineDashing, 1}, {Escher_Prop_lineStartArrowhead, 1}},
       false,
       {"stroke", kStroked, "path"}},
  };
  // Unfilled cases pass no fill property, so their expected lists have no "fill" entry.
  for (const Case &c : cases) {
    Escher_Shape s = shape(c.preset, c.props);
    Edr_Object *g = group(root_);
    ASSERT_EQ(Escher_Metadata_createShape(&reader_, &s, doc_, g, 2 * kInch, kInch, 0, 0, &stroke_, nullptr,
                                          c.filled ? &fill_ : nullptr, nullptr),
              0)
        << c.what;
    std::vector<std::vector<Element>> paths;
    EXPECT_EQ(contents(g, &paths), c.expected) << c.what;
    // The labels steer the checks as well as naming the cases: one that is reworded here or in the
    // table falls through to the last branch, which wants two paths.
    if (std::string(c.what) == "dashed line") {
      // Dashes of 3W and gaps of W at the default width: more than one subpath.
      ASSERT_EQ(paths.size(), 1u);
      // Each dash is a subpath of its own and starts with a move, so more than one M shows that
      // the line was broken up.
      EXPECT_GT(std::count_if(paths[0].begin(), paths[0].end(), [](const Element &e) { return e.tag == 'M'; }), 1);
    } else if (std::string(c.what) == "dashed line with a start arrowhead") {
      ASSERT_EQ(paths.size(), 1u);
      // One move and one line: with an arrowhead the line stays whole although dashing is set.
      EXPECT_EQ(paths[0].size(), 2u) << describe(paths[0]);
    } else {
      // The filled path and its outline share the outline's corners.
      ASSERT_EQ(paths.size(), 2u);
      EXPECT_EQ(paths[0].front().points[0].x, paths[1].front().points[0].x);
    }
  }
}

TEST_F(PresetTest, LighterAndDarkerFillModesTintAndShadeTheFill) {
  // can: a normal body, then a lightened top (mode lighten: tint 60000).
  Escher_Shape s = shape(uint32_t(presetOf("can")));
  Edr_Object *g = group(root_);
  ASSERT_EQ(
      Escher_Metadata_createShape(&reader_, &s, doc_, g, kInch, 2 * kInch, 0, 0, &stroke_, nullptr, &fill_, nullptr),
      0);
  const std::vector<std::string> got = contents(g);
  // Built like the entries of contents(), which writes a fill without transforms as plain "fill".
  // The test looks for the entry anywhere in the list and leaves its position open.
  const std::string tinted = "fill:" + std::to_string(Edr_Style_ColorTransform_Tint) + ":" + std::to_string(60000);
  EXPECT_NE(std::find(got.begin(), got.end(), tinted), got.end());
}

// The two lengths after the size are cut from the start and the end of the line. A line from 0 to
// 131072 loses 16384 and 32768 units, so it runs from 16384 to 98304.
TEST_F(PresetTest, ArrowheadsShortenStrokedPaths) {
  Escher_Shape s = shape(uint32_t(presetOf("line")));
  Edr_Object *g = group(root_);
  ASSERT_EQ(Escher_Metadata_createShape(&reader_, &s, doc_, g, 2 * kInch, 0, kInch / 4, kInch / 2, &stroke_, nullptr,
                                        nullptr, nullptr),
            0);
  std::vector<std::vector<Element>> paths;
  contents(g, &paths);
  ASSERT_EQ(paths.size(), 1u);
  ASSERT_EQ(paths[0].size(), 2u);
  EXPECT_EQ(paths[0][0].points[0].x, kInch / 4);
  EXPECT_EQ(paths[0][1].points[0].x, 2 * kInch - kInch / 2);
}

// With drawingML at 0 the type is an Office Art number that goes through a map. A type with no
// preset is no error: the call returns 0 and leaves the group empty.
TEST_F(PresetTest, OfficeArtTypesMapToTheirPresetsOrDrawNothing) {
  reader_.drawingML = 0;
  struct Case {
    uint32_t type;
    bool draws;
  };
  const Case cases[] = {{Escher_ShapeType_Rect, true},
                        {Escher_ShapeType_TextBox, true},
                        {12 /* Star */, true},
                        {Escher_ShapeType_NotPrimitive, false},
                        {18 /* Star5 */, false},
                        {75 /* PictureFrame */, false},
                        {129 /* FlowChartOfflineStorage */, false},
                        {203, false}};
  for (const Case &c : cases) {
    Escher_Shape s = shape(c.type);
    Edr_Object *g = group(root_);
    ASSERT_EQ(
        Escher_Metadata_createShape(&reader_, &s, doc_, g, kInch, kInch, 0, 0, &stroke_, nullptr, &fill_, nullptr), 0)
        << c.type;
    EXPECT_EQ(Edr_getFirstObjectInGroup(g) != nullptr, c.draws) << c.type;
  }
  // The type is now a preset index again, and 187 is one past the last. That also succeeds without
  // drawing, unlike presetDecode, which reports an error for it.
  reader_.drawingML = 1;
  Escher_Shape beyond = shape(187);
  Edr_Object *g = group(root_);
  EXPECT_EQ(
      Escher_Metadata_createShape(&reader_, &beyond, doc_, g, kInch, kInch, 0, 0, &stroke_, nullptr, &fill_, nullptr),
      0);
  EXPECT_EQ(Edr_getFirstObjectInGroup(g), nullptr);
}

// ---- Adjusts of Office Art shapes --------------------------------------------------------------------------

TEST_F(PresetTest, OfficeArtAdjustsConvertByTheirTypesLetters) {
  struct Case {
    const char *what;
    uint32_t type;
    std::vector<std::pair<uint32_t, uint32_t>> props;
    std::vector<double> expected;
  };
  const uint32_t a1 = Escher_Prop_adjustValue, a2 = Escher_Prop_adjustValue + 1, a3 = Escher_Prop_adjustValue + 2;
  // Plain values go from a scale of 21600 to one of 100000: 5400 becomes 25000 and 4320 becomes
  // 20000. For star8 the value is first taken from 10800, so 2538 gives 8262 and then 38250.
  // Angles go from 65536ths to 60,000ths of a degree, so -90 * 65536 becomes -5400000. An adjust
  // can land in another slot, as the two of leftRightArrow do.
  const Case cases[] = {
      {"roundRect's digit", Escher_ShapeType_RoundRect, {{a1, 5400}}, {25000}},
      {"roundRect's default", Escher_ShapeType_RoundRect, {}, {16667}},
      {"star8's capital letter", 58, {{a1, 2538}}, {(10800 - 2538) * 100000 / 21600}},
      {"leftRightArrow's swapped digits", 69, {{a1, 4320}, {a2, 5400}}, {25000, 20000}},
      {"blockArc's angle", 95, {{a1, uint32_t(-90 * 65536)}, {a2, 5400}}, {25000, -5400000, 25000}},
      {"circularArrow takes the defaults of what it cannot convert",
       99,
       {{a3, 5400}},
       {25000, 1142319, 20457681, 10800000, 25000}},
  };
  for (const Case &c : cases) {
    Escher_Shape s = shape(c.type, c.props);
    // One slot more than the call is told about, so that a write past the count shows up as a
    // changed -1.
    std::vector<double> got(c.expected.size() + 1, -1);
    EXPECT_EQ(Escher_Metadata_getShapeAdjust(&s, 2 * kInch, kInch, got.data(), int32_t(c.expected.size())), 0);
    for (size_t i = 0; i < c.expected.size(); ++i) EXPECT_EQ(got[i], c.expected[i]) << c.what << " " << i;
    EXPECT_EQ(got.back(), -1) << c.what;
  }
  // A type without a preset leaves the values alone.
  Escher_Shape none = shape(Escher_ShapeType_NotPrimitive, {{a1, 100}});
  double v[2] = {-1, -1};
  EXPECT_EQ(Escher_Metadata_getShapeAdjust(&none, kInch, kInch, v, 2), 0);
  EXPECT_EQ(v[0], -1);
}

// ---- Names --------------------------------------------------------------------------------------------------

TEST_F(PresetTest, AdjustGuideNamesMapToTheirProperties) {
  struct Case {
    const char *preset;
    const char *name;
    int32_t id;
  };
  // adj1 to adj8 run from 327 to 334, and other guide names depend on the preset: "vf" is 328 for
  // pentagon but 327 for decagon. 2000 stands for no property, as for a null name, a preset out of
  // range, or "adj1" on roundRect, where the name is "adj".
  const Case cases[] = {{"star5", "hf", 328},   {"roundRect", "adj", 327},   {"roundRect", "vf", 328},
                        {"rect", "adj1", 327},  {"rect", "adj8", 334},       {"pentagon", "vf", 328},
                        {"decagon", "vf", 327}, {"roundRect", "adj1", 2000}, {"star5", nullptr, 2000}};
  for (const Case &c : cases)
    EXPECT_EQ(Escher_Metadata_name2propId(presetOf(c.preset), c.name), c.id)
        << c.preset << " " << (c.name ? c.name : "");
  EXPECT_EQ(Escher_Metadata_name2propId(187, "adj1"), 2000);
}

TEST_F(PresetTest, PresetNamesAreValidatedWithoutCase) {
  // The presentation's own spelling ("star5") and the library API's ("Star5") name one preset.
  for (const char *name : {"roundRect", "RoundRect", "star5", "Star5", "rightArrow", "RightArrow", "rect"})
    EXPECT_EQ(Escher_Metadata_shapeValidateType(name), 0) << name;
  // Unknown and null names both give 19, so a null pointer may be passed in.
  EXPECT_EQ(Escher_Metadata_shapeValidateType("roundRectangle"), 19);
  EXPECT_EQ(Escher_Metadata_shapeValidateType("NonIsoscelesTrapezoid"), 0);
  EXPECT_EQ(Escher_Metadata_shapeValidateType(nullptr), 19);
  EXPECT_EQ(Escher_validateAutoshapeType("WedgeRoundRectCallout", 1), 0);
  // shapeName gives the spelling with a capital first letter, while the table that presetOf()
  // searches starts its names in lower case. An index out of range gives a fixed text and not a
  // null pointer.
  EXPECT_STREQ(Escher_Metadata_shapeName(0), "AccentBorderCallout1");
  EXPECT_STREQ(Escher_Metadata_shapeName(186), "WedgeRoundRectCallout");
  EXPECT_STREQ(Escher_Metadata_shapeName(187), "Invalid shape type");
  // Requires a strictly rising order without regard to case, which also rules out two names that
  // differ in case alone.
  for (int32_t i = 1; i < Escher_Metadata_PresetCount; ++i)
    EXPECT_LT(strcasecmp(Escher_Metadata_shapeTypes[i - 1], Escher_Metadata_shapeTypes[i]), 0) << i;
}

// ---- Text rectangles -----------------------------------------------------------------------------------------

TEST_F(PresetTest, TextRectanglesOfShapeTypes) {
  struct Case {
    const char *what;
    int32_t type;
    std::vector<double> adjusts;
    double expected[4];  // top, left, bottom, right
    double tolerance;
  };
  // The shape is 3 wide and 2 high. For the ellipse each side moves in by (1 - cos 45°) / 2 =
  // 0.146447 of the size: 0.29289 from top and bottom, 0.43934 from left and right. For the bent
  // up arrow an adj1 of -5000 counts as 0, which leaves a rectangle without height, top and bottom
  // both at 2.
  const Case cases[] = {
      {"ellipse", Escher_ShapeType_Ellipse, {}, {0.29289, 0.43934, 1.70711, 2.56066}, 5e-6},
      {"cloud callout", 106, {-20833, 62500}, {0.302037, 0.413472, 1.605278, 2.373194}, 5e-7},
      {"right triangle", Escher_ShapeType_RtTriangle, {}, {1.16667, 0.25, 1.83333, 1.75}, 5e-6},
      {"up arrow", 68, {50000, 50000}, {0, 0, 2, 3}, 0},
      {"rect", Escher_ShapeType_Rect, {}, {0, 0, 2, 3}, 0},
      {"bent up arrow pins adj1", 90, {-5000, 25000, 25000}, {2, 0, 2, 3 - 2 * 0.25}, 1e-12},
      {"a type without a text-rectangle preset", Escher_ShapeType_NotPrimitive, {}, {0, 0, 2, 3}, 0},
  };
  for (const Case &c : cases) {
    std::vector<double> a = c.adjusts;
    // Cases list just the adjusts they care about; the others are passed as 0.
    a.resize(8, 0);
    // No expected value is -1, so a slot that was never written fails the comparison.
    double r[4] = {-1, -1, -1, -1};
    EXPECT_EQ(Escher_getPathTextRect(c.type, a.data(), r, 3, 2), 0);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(r[k], c.expected[k], c.tolerance) << c.what << " " << k;
  }
  // The cloud preset itself, as the type map cannot reach it.
  double cloud[4];
  double none[8] = {};
  // Takes a preset index directly, where Escher_getPathTextRect takes an Office Art type and maps
  // it first. The numbers expected are those of the cloud callout above, whose adjusts therefore
  // don't move its text rectangle.
  GetPathTextRect(presetOf("cloud"), none, cloud, 3, 2);
  const double want[4] = {0.302037, 0.413472, 1.605278, 2.373194};
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(cloud[k], want[k], 5e-7) << k;
}

// This map is separate from the one used for drawing: types 18, 75 and 129 draw nothing in the
// Office Art test above, yet have a preset here. -1 means there is none, and the text rectangle is
// then the whole shape, as the rect case above shows.
TEST_F(PresetTest, TheTextRectangleTypeMapHasItsExceptions) {
  EXPECT_EQ(Escher_getMLObject(58), presetOf("irregularSeal1"));  // Star8
  EXPECT_EQ(Escher_getMLObject(18), presetOf("irregularSeal1"));  // Star5
  EXPECT_EQ(Escher_getMLObject(75), presetOf("frame"));
  EXPECT_EQ(Escher_getMLObject(129), presetOf("flowChartOfflineStorage"));
  EXPECT_EQ(Escher_getMLObject(187), -1);  // Star4
  EXPECT_EQ(Escher_getMLObject(61), -1);   // WedgeRectCallout
  EXPECT_EQ(Escher_getMLObject(Escher_ShapeType_Rect), -1);
  EXPECT_EQ(Escher_getMLObject(Escher_ShapeType_Ellipse), presetOf("ellipse"));
  EXPECT_EQ(Escher_getMLObject(189), -1);
  // Star8 takes irregularSeal1's rectangle.
  double adj[8] = {};
  double a[4], b[4];
  Escher_getPathTextRect(58, adj, a, 3, 2);
  GetPathTextRect(presetOf("irregularSeal1"), adj, b, 3, 2);
  // Exact equality on purpose, as the mapped type should give the very same numbers as the preset
  // it stands for.
  for (int k = 0; k < 4; ++k) EXPECT_EQ(a[k], b[k]);
}

}  // namespace
