// Hangul drawing objects: the shape builder's styles and paths, the containers' wrapping, size and position,
// and the picture content of binary items (the look-up with its inflate, embedded and linked pictures, OLE
// objects and the limits that keep hostile items and links out).
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "display/graphics_services.h"
#include "drawing/imageservices.h"
#include "drawing/picture.h"
#include "edr/chart.h"
#include "edr/docprops.h"
#include "edr/edrinternalapi.h"
#include "edr/groupstyle.h"
#include "edr/imageurl.h"
#include "edr/primitives.h"
#include "edr/services.h"
#include "edr/stylesheet.h"
#include "fs/filepath.h"
#include "hangul/docinfo.h"
#include "hangul/drawing.h"
#include "hangul/import.h"
#include "hangul/records.h"
#include "hangul_fixture.h"
#include "hwp_bytes.h"
#include "modeltest/groups.h"
#include "hwp_document.h"
#include "image/decoder.h"
#include "image/image.h"
#include "image/subsystem.h"
#include "package/ole.h"
#include "pal/shutdown.h"
#include "properties/properties.h"
#include "testsupport/testsupport.h"
#include "url/url.h"
#include "wasp/path.h"

namespace {

using hangul_test::Bytes;
using hangul_test::le16;
using hangul_test::le32;

std::string corpusPath(const std::string &name) { return qz_test::corpusPath(name); }

// A path that cannot be opened gives an empty string and no error, so a test that depends on the
// content checks for emptiness itself, as LookUpByIdAndExtension does with png().
std::string readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// One decoded path element: the tag is the low four bits of its header word, and the points are
// flat x, y pairs, so points[4] and points[5] are the end point of a cubic.
struct Element {
  int32_t tag;
  std::vector<int32_t> points;
};

// Gives a test a document with one group, group_, under the root. Shapes are built into fresh
// groups below it, and the helpers read the resulting object tree back as style maps, decoded path
// elements and counts by type.
class DrawingTest : public hangul_test::HangulTest {
 protected:
  void SetUp() override {
    // The base fixture goes first because the steps below use its ctx_, doc_ and root_.
    HangulTest::SetUp();
    // Style and path primitives and decoded pictures, as the engine installs them.
    Edr_Style_installServices();
    Edr_Services_installGraphics(Display_graphicsServices());
    hangul_test::startImages(ctx_);
    // An ASSERT inside a helper leaves that helper alone, so a fatal failure in the steps above
    // has to be looked for here before the document is built on top of it.
    if (HasFatalFailure()) return;
    ASSERT_EQ(Hangul_Edr_Document_create(ctx_, nullptr, doc_, root_, &builder_), 0);
    ASSERT_EQ(Edr_setDocType(doc_, Hangul_DocType_Hwp), 0);
    // The new group comes back as a claimed handle that TearDown releases; the zeros ask for
    // nothing beyond a plain group here.
    ASSERT_EQ(Hangul_Edr_createGroup(doc_, root_, &group_, 0, 0), 0);
  }
  void TearDown() override {
    // Handles go back while the document still exists, then the document goes, and the picture and
    // graphics services it was built with are taken down last.
    Edr_Obj_releaseHandle(doc_, group_);
    // The deleters in groups_ call Edr_Obj_releaseHandle with doc_. Left to the member's own
    // destructor they would run after doc_ has been destroyed and set to null.
    groups_.clear();
    Hangul_Edr_Document_destroy(&builder_);
    Edr_Obj_releaseHandle(doc_, root_);
    Edr_destroy(doc_);
    doc_ = nullptr;
    hangul_test::stopImages(ctx_);
    Edr_Services_installGraphics(nullptr);
    Edr_Services_installStyle(nullptr);
    HangulTest::TearDown();
  }

  // Lists the direct children in document order. The pointers are not claimed here, so the caller
  // must not release them; eachImage, by contrast, walks with claimed handles.
  std::vector<Edr_Object *> children(Edr_Object *group) {
    std::vector<Edr_Object *> out;
    for (Edr_Object *c = Edr_getFirstObjectInGroup(group); c != nullptr; c = Edr_getNextObjectInGroup(c))
      out.push_back(c);
    return out;
  }
  // The style primitives of a group by property id, the last one of each id.
  std::map<int32_t, Edr_Style_Property> styles(Edr_Object *group) {
    // Look for an absent property with count() before indexing the result: operator[] on a
    // std::map inserts a zeroed property for a missing id, after which count() gives 1.
    std::map<int32_t, Edr_Style_Property> out;
    for (Edr_Object *c : children(group))
      if (static_cast<int32_t>(Edr_getObjectType(c)) == Edr_ObjectType_Style) {
        Edr_Style_Property *p = Edr_getStyleData(c);
        // Copied by value, so a later primitive with the same id replaces the earlier one and the
        // map does not point into the group.
        out[Edr_Style_getPropertyType(p)] = *p;
      }
    return out;
  }
  // The elements of the group's last path object.
  std::vector<Element> pathOf(Edr_Object *group) {
    std::vector<Element> out;
    Edr_Object *last = nullptr;
    for (Edr_Object *c : children(group))
      if (static_cast<int32_t>(Edr_getObjectType(c)) == Edr_ObjectType_Path) last = c;
    // A group without a path gives an empty list, which the callers notice through their size
    // checks.
    if (last == nullptr) return out;
    // The elements are read from an uncompressed copy, since the loop below relies on plain 32-bit
    // words: one header word followed by its coordinates.
    Wasp_Path *copy = nullptr;
    EXPECT_EQ(Wasp_Path_create(&copy, 0x10000), 0);
    EXPECT_EQ(Wasp_Path_copyUncompressed(copy, static_cast<Wasp_Path *>(Edr_getPathData(last))), 0);
    for (const int32_t *w = copy->buffer; w < copy->end;) {
      Element e{*w & 15, {}};
      // The low two bits of the header are the number of points, each of two words. A cubic has 3,
      // so n is 6 and the next header lies 7 words on; an element with 0 points is the header word
      // alone.
      const int n = (*w & 3) * 2;
      e.points.assign(w + 1, w + 1 + n);
      w += 1 + n;
      out.push_back(e);
    }
    Wasp_Path_destroy(copy);
    return out;
  }
  int32_t count(Edr_Object *group, int32_t type) {
    int32_t n = 0;
    // The comparison adds 0 or 1. Direct children are counted, not objects deeper down, so a path
    // inside a nested group does not show up.
    for (Edr_Object *c : children(group)) n += static_cast<int32_t>(Edr_getObjectType(c)) == type;
    return n;
  }
  // Makes an empty group under group_ and leaves its handle in groups_, so tests can return early
  // without releasing it. It uses EXPECT because ASSERT needs a function that returns void.
  Edr_Object *shapeGroup() {
    Edr_Object *g = nullptr;
    EXPECT_EQ(Hangul_Edr_createGroup(doc_, group_, &g, 0, 0), 0);
    groups_.emplace_back(g, [this](Edr_Object *o) { Edr_Obj_releaseHandle(doc_, o); });
    return g;
  }

  Hangul_Edr_Document *builder_ = nullptr;
  Edr_Object *group_ = nullptr;
  // The handles from shapeGroup, each with a deleter that captures the fixture and reads doc_ at
  // the time it runs.
  std::vector<std::unique_ptr<Edr_Object, std::function<void(Edr_Object *)>>> groups_;
};

// ---- Shapes -------------------------------------------------------------------------------------------------

Hangul_ObjectProperties shape(uint32_t id, uint32_t w, uint32_t h) {
  // The initial and current sizes start equal, which makes the element's scale 1; a test that
  // wants scaling changes the initial size afterwards. Sizes are in Hangul units of 1/7200 inch,
  // so 7200 comes out as 65536.
  Hangul_ObjectProperties o{};
  o.componentId = id;
  o.common.width = w;
  o.common.height = h;
  o.element.initialWidth = w;
  o.element.initialHeight = h;
  o.element.currentWidth = w;
  o.element.currentHeight = h;
  o.line.attributes = 1;  // a solid line
  return o;
}

// Follows one filled shape through Hangul_Shape_add: the style primitives come first in the group
// and the path last, and properties that do not apply are left out rather than set to a default.
TEST_F(DrawingTest, ARedRectangleWithAThinBlackLineIsFilledAndStroked) {
  Hangul_ObjectProperties o = shape(Hangul_Shape_Rectangle, 7200, 3600);
  o.line.width = 34;  // 0.12 mm
  o.line.colour = 0;
  o.fill.kinds = Hangul_Fill_Solid;
  // The red component is the low byte of a Hangul colour, so 0x0000FF must come back as r 255 and
  // not as b 255.
  o.fill.backgroundColour = 0x0000FF;
  Edr_Object *g = shapeGroup();
  Edr_Object *path = nullptr;
  ASSERT_EQ(Hangul_Shape_add(doc_, g, &o, nullptr, 0, &path), 0);
  EXPECT_NE(path, nullptr);
  auto s = styles(g);
  EXPECT_EQ(Edr_Style_getPropertyValue(&s[Edr_Style_PropertyType_WenaxPathStyle]),
            Edr_Style_PropertyValue_FilledAndStroked);
  Edr_Style_Color fill = Edr_Style_getPropertyColor(&s[Edr_Style_PropertyType_Color]);
  EXPECT_EQ((std::vector<int>{fill.r, fill.g, fill.b, fill.a}), (std::vector<int>{255, 0, 0, 255}));
  Edr_Style_Color stroke = Edr_Style_getPropertyColor(&s[Edr_Style_PropertyType_WenaxStrokeColor]);
  EXPECT_EQ((std::vector<int>{stroke.r, stroke.g, stroke.b, stroke.a}), (std::vector<int>{0, 0, 0, 255}));
  EXPECT_EQ(Edr_Style_getPropertyLength(&s[Edr_Style_PropertyType_WenaxStrokeWidth]), Hangul_Edr_unitsToLength(34));
  // No arrow bits are set and the rotation is 0, so neither a cap style nor a transform may be
  // written.
  EXPECT_EQ(s.count(Edr_Style_PropertyType_WenaxStartCapStyle), 0u);
  EXPECT_EQ(s.count(Edr_Style_PropertyType_WenaxTransform), 0u);
  // The unit square scaled by the size, y down the page.
  auto p = pathOf(g);
  // A move, three further corners and the close. The third element is the corner opposite the
  // origin: 7200 units wide is 65536, and 3600 high is 32768, negative because y grows upwards in
  // the path.
  ASSERT_EQ(p.size(), 5u);
  EXPECT_EQ(p[0].tag, Wasp_Path_Move);
  EXPECT_EQ(p[2].points, (std::vector<int32_t>{65536, -32768}));
  EXPECT_EQ(p[4].tag, Wasp_Path_Close);
  // The path is the container's last child.
  EXPECT_EQ(static_cast<int32_t>(Edr_getObjectType(children(g).back())), Edr_ObjectType_Path);
}

// Runs a table of line attributes through Hangul_Shape_add. The line style sits in the lowest
// bits, the kind of end arrow from bit 16 and its size from bit 26.
TEST_F(DrawingTest, LineStylesWidthsAndArrowCaps) {
  struct Case {
    const char *name;
    uint32_t attributes;
    uint16_t width;
    int32_t strokeWidth;  // -1: none
    uint16_t endCap;
    // Expected multipliers for the cap's length and width. They fit size / 3 + 1 and size % 3 + 1:
    // size 4 gives 2 and 2, size 2 gives 1 and 3, and size 12, taken as 8, gives 3 and 3. A
    // leading 0 marks a case without an end cap.
    int32_t factors[2];
  };
  const int32_t w = Hangul_Edr_unitsToLength(100);
  const Case cases[] = {
      {"line style 0 strokes width 0", 0, 100, 0, 0, {0, 0}},
      {"a solid line of width 0 sets none", 1, 0, -1, 0, {0, 0}},
      {"end arrow kind 1 size 4", 1 | 1u << 16 | 4u << 26, 100, w, Edr_Style_PropertyValue_Triangle, {2, 2}},
      {"end arrow kind 4 size 0", 1 | 4u << 16, 100, w, Edr_Style_PropertyValue_Circle, {1, 1}},
      {"end arrow kind 9 is none", 1 | 9u << 16 | 2u << 26, 100, w, Edr_Style_PropertyValue_None, {1, 3}},
      {"sizes above 8 are taken as 8", 1 | 5u << 16 | 12u << 26, 100, w, Edr_Style_PropertyValue_Square, {3, 3}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Hangul_ObjectProperties o = shape(Hangul_Shape_Line, 7200, 7200);
    o.line.attributes = c.attributes;
    o.line.width = c.width;
    // With no record body passed in, the line's two ends are taken from the properties. This one
    // is horizontal, so the cap's effect shows in x alone.
    o.lineEnds[0] = {0, 0};
    o.lineEnds[1] = {7200, 0};
    Edr_Object *g = shapeGroup();
    ASSERT_EQ(Hangul_Shape_add(doc_, g, &o, nullptr, 0, nullptr), 0);
    auto s = styles(g);
    // -1 stands for a property that must be absent, which differs from the first case, where the
    // width is present with the value 0.
    if (c.strokeWidth < 0)
      EXPECT_EQ(s.count(Edr_Style_PropertyType_WenaxStrokeWidth), 0u);
    else
      EXPECT_EQ(Edr_Style_getPropertyLength(&s[Edr_Style_PropertyType_WenaxStrokeWidth]), c.strokeWidth);
    // Without an arrow kind no cap property is written. Kind 9 is different: the property exists
    // with the value None, and the cap's length and width are still set.
    if (c.factors[0] == 0) {
      EXPECT_EQ(s.count(Edr_Style_PropertyType_WenaxEndCapStyle), 0u);
      continue;
    }
    EXPECT_EQ(Edr_Style_getPropertyValue(&s[Edr_Style_PropertyType_WenaxEndCapStyle]), c.endCap);
    // The cap grows from the line's own width. For width 100 and factors 2 and 2 that is 910 +
    // 9288 = 10198 long and 910 + 4128 = 5038 wide, with the divisions by 127 truncating.
    const int32_t lw = Hangul_Edr_unitsToLength(c.width);
    EXPECT_EQ(Edr_Style_getPropertyLength(&s[Edr_Style_PropertyType_WenaxTriangleCapLength]),
              lw + c.factors[0] * 589824 / 127);
    EXPECT_EQ(Edr_Style_getPropertyLength(&s[Edr_Style_PropertyType_WenaxTriangleCapWidth]),
              lw + c.factors[1] * 262144 / 127);
    // Hangul_Shape_add also writes the cap length back into the properties, and the end point
    // expected below is worked out from it: 65536 - 10198 = 55338 for the triangle case.
    EXPECT_EQ(o.capLength, lw + c.factors[0] * 589824 / 127);
    // Only the triangle kinds pull the line's end back.
    auto p = pathOf(g);
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].points, (std::vector<int32_t>{0, 0}));
    if (c.endCap == Edr_Style_PropertyValue_Triangle)
      EXPECT_EQ(p[1].points[0], 65536 - o.capLength);
    else
      EXPECT_EQ(p[1].points[0], 65536);
  }
}

// Each block builds one kind of shape in its own group and checks the decoded path. With a null
// body the geometry comes from the properties; with a body it is read from the little-endian
// record.
TEST_F(DrawingTest, GeometryOfTheShapeKinds) {
  // A rounded rectangle of 1 by 2 inches at curvature 20: radius 1439 Hangul units.
  {
    Hangul_ObjectProperties o = shape(Hangul_Shape_Rectangle, 7200, 14400);
    // 20 percent of the 7200 width would be 1440; the expected radius is 1439, one unit less, so
    // the integer arithmetic is part of what is checked.
    o.curvature = 20;
    Edr_Object *g = shapeGroup();
    ASSERT_EQ(Hangul_Shape_add(doc_, g, &o, nullptr, 0, nullptr), 0);
    auto p = pathOf(g);
    ASSERT_FALSE(p.empty());
    // The outline starts on the left edge, one radius below the top, and the first curve ends on
    // the top edge, one radius in from the left.
    EXPECT_EQ(p[0].points, (std::vector<int32_t>{0, -Hangul_Edr_unitsToLength(1439)}));
    EXPECT_EQ(p[1].tag, Wasp_Path_Cubic);
    EXPECT_EQ(p[1].points[4], Hangul_Edr_unitsToLength(1439));
  }
  // The diagonal line (0, 0)-(100, 100) with flag 1 runs bottom-right to top-left; flag 0 the other way.
  for (uint16_t flag : {1, 0}) {
    Hangul_ObjectProperties o = shape(Hangul_Shape_Line, 7200, 7200);
    // The initial width is half the current one, which would double the x values if a diagonal
    // were scaled like a polygon. The corner below still has to land on 65536.
    o.element.initialWidth = 3600;  // a diagonal is not rescaled
    // Two end points as 32-bit x and y, then a 16-bit flag. The 100 by 100 line is stretched to
    // the object's box, so the flag decides the drawing direction and not the extent.
    const Bytes body = le32(0) + le32(0) + le32(100) + le32(100) + le16(flag);
    Edr_Object *g = shapeGroup();
    ASSERT_EQ(Hangul_Shape_add(doc_, g, &o, reinterpret_cast<const uint8_t *>(body.data()), body.size(), nullptr), 0);
    auto p = pathOf(g);
    ASSERT_EQ(p.size(), 2u);
    const std::vector<int32_t> corner{65536, -65536}, origin{0, 0};
    EXPECT_EQ(p[0].points, flag == 1 ? corner : origin);
    EXPECT_EQ(p[1].points, flag == 1 ? origin : corner);
  }
  // A polygon whose initial size is half the current one is drawn twice as large; points in whole points.
  {
    Hangul_ObjectProperties o = shape(Hangul_Shape_Polygon, 7200, 7200);
    o.element.initialWidth = 3600;
    o.element.initialHeight = 3600;
    // The point count and then the points. 3650 is cut to 36 whole points, which is 32768, and
    // doubled by the scale to 65536; without the cut it would come to about 66446.
    const Bytes body = le32(3) + le32(0) + le32(0) + le32(3650) + le32(0) + le32(0) + le32(3600);
    Edr_Object *g = shapeGroup();
    ASSERT_EQ(Hangul_Shape_add(doc_, g, &o, reinterpret_cast<const uint8_t *>(body.data()), body.size(), nullptr), 0);
    auto p = pathOf(g);
    // A move and two lines: this outline is not closed by an extra element.
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[1].points, (std::vector<int32_t>{2 * (36 * 65536 / 72), 0}));
    EXPECT_EQ(p[2].points, (std::vector<int32_t>{0, -65536}));
  }
  // A polygon that claims more points than its body holds draws only those there.
  {
    Hangul_ObjectProperties o = shape(Hangul_Shape_Polygon, 7200, 7200);
    // The count claims 0x7FFFFFFF points but the body holds two, so the count has to be limited by
    // the bytes that are left before anything is read or reserved.
    const Bytes body = le32(0x7FFFFFFF) + le32(0) + le32(0) + le32(7200) + le32(7200);
    Edr_Object *g = shapeGroup();
    ASSERT_EQ(Hangul_Shape_add(doc_, g, &o, reinterpret_cast<const uint8_t *>(body.data()), body.size(), nullptr), 0);
    EXPECT_EQ(pathOf(g).size(), 2u);
  }
  // An ellipse: four curves from the left middle.
  {
    Hangul_ObjectProperties o = shape(Hangul_Shape_Ellipse, 7200, 7200);
    Edr_Object *g = shapeGroup();
    ASSERT_EQ(Hangul_Shape_add(doc_, g, &o, nullptr, 0, nullptr), 0);
    auto p = pathOf(g);
    // A move, the four curves and one closing element.
    ASSERT_EQ(p.size(), 6u);
    EXPECT_EQ(p[0].points, (std::vector<int32_t>{0, -32768}));
    // The first curve ends in the top middle. Its first control point has the same x as the start,
    // which keeps the tangent vertical there; Hangul_EllipseNear is a fraction with 24 fractional
    // bits, so the shift brings the product back to path units.
    EXPECT_EQ(p[1].points[4], 32768);
    EXPECT_EQ(p[1].points[0], 0);
    EXPECT_EQ(p[1].points[1], -static_cast<int32_t>(Hangul_EllipseNear * 65536 >> 24));
  }
  // An arc read from its record, in the first quadrant: fitted to the box.
  {
    Hangul_ObjectProperties o = shape(Hangul_Shape_Arc, 7200, 7200);
    // One byte for the kind of arc, then three points: (0, 0), (0, 100) and (100, 0). The 100
    // units are scaled up to the full box of 65536.
    const Bytes body = Bytes(1, '\1') + le32(0) + le32(0) + le32(0) + le32(100) + le32(100) + le32(0);
    Edr_Object *g = shapeGroup();
    ASSERT_EQ(Hangul_Shape_add(doc_, g, &o, reinterpret_cast<const uint8_t *>(body.data()), body.size(), nullptr), 0);
    // The kind is stored into the properties while the record is read, so the object passed in is
    // changed by the call.
    EXPECT_EQ(o.arcKind, Hangul_Arc_Pie);
    auto p = pathOf(g);
    ASSERT_GE(p.size(), 3u);
    EXPECT_EQ(p[0].points, (std::vector<int32_t>{0, 0}));
    // The curve's points come from rounded arithmetic, hence the tolerance of 8 units out of
    // 65536.
    EXPECT_NEAR(p[1].points[1], -65536, 8);
    EXPECT_NEAR(p.back().points[0], 0, 8);
  }
  // Another component id gets its styles and no path.
  {
    // Pictures have content that is added elsewhere, by Hangul_Edr_Image_addImageData, so the
    // shape builder stops after the styles and still returns 0.
    Hangul_ObjectProperties o = shape(Hangul_Shape_Picture, 7200, 7200);
    Edr_Object *g = shapeGroup();
    ASSERT_EQ(Hangul_Shape_add(doc_, g, &o, nullptr, 0, nullptr), 0);
    EXPECT_EQ(count(g, Edr_ObjectType_Path), 0);
    EXPECT_GT(count(g, Edr_ObjectType_Style), 0);
  }
}

// Both shapes get the same quarter turn about their middle; the line must come out without the
// transform property, while the rectangle has it.
TEST_F(DrawingTest, RotationSetsATransformExceptOnLines) {
  for (uint32_t id : {Hangul_Shape_Rectangle, Hangul_Shape_Line}) {
    Hangul_ObjectProperties o = shape(id, 7200, 7200);
    o.element.rotation = 90;
    o.element.rotationCentreX = 3600;
    o.element.rotationCentreY = 3600;
    Edr_Object *g = shapeGroup();
    ASSERT_EQ(Hangul_Shape_add(doc_, g, &o, nullptr, 0, nullptr), 0);
    auto s = styles(g);
    EXPECT_EQ(s.count(Edr_Style_PropertyType_WenaxTransform), id == Hangul_Shape_Line ? 0u : 1u);
  }
}

// ---- Containers ---------------------------------------------------------------------------------------------

Hangul_PageDef a4(uint32_t margins) {
  // An A4 page in Hangul units with equal margins. The column is what the margins leave: margins
  // of 8504 give 59528 - 17008 = 42520. The subtraction is unsigned, so margins above 29764 would
  // wrap.
  Hangul_PageDef p{};
  p.paperWidth = 59528;
  p.paperHeight = 84188;
  p.marginLeft = p.marginRight = p.marginTop = p.marginBottom = margins;
  p.columnBase = 59528 - 2 * margins;
  return p;
}

// Checks both what Hangul_Edr_addGsoContainer writes into the properties (the actual width) and
// what can be read back from the inner container: wrap mode and side, z-index, horizontal anchor
// and left offset.
TEST_F(DrawingTest, ContainerWrappingSizeAndPosition) {
  struct Case {
    const char *name;
    uint32_t attributes;
    uint32_t width, height;
    uint32_t margins;
    int32_t actualWidth;
    uint16_t mode, side;
    int32_t zIndex;
    uint16_t horizontalAnchor;
    int32_t left;
  };
  // Width basis 4 in the field at bit 15 and height basis 2 in the field at bit 18 take the stored
  // sizes as they are, so 7200 becomes 65536.
  constexpr uint32_t kAbsolute = 4u << 15 | 2u << 18;
  // Two rows hold worked numbers. At 50 percent the column of 42520 gives 21250 and not 21260,
  // which fits dividing first: 42520 / 100 = 425, times 50. Right alignment leaves 59528 - 7200 =
  // 52328 units on the left, which is 476301 in lengths.
  const Case cases[] = {
      {"inline ignores the z-order", 1 | kAbsolute, 7200, 7200, 0, 65536, Edr_Style_PropertyValue_Inline, 0, 0,
       Edr_Style_PropertyValue_Page, 0},
      {"width basis 1 at 50 percent", 1u << 15 | 2u << 18 | 1u << 21, 5000, 7200, 8504,
       Hangul_Edr_unitsToLength(21250), Edr_Style_PropertyValue_TopAndBottom, 0, 5, Edr_Style_PropertyValue_Page, 0},
      {"right alignment from the paper", kAbsolute | 2u << 10, 7200, 7200, 0, 65536, Edr_Style_PropertyValue_Square,
       Edr_Style_PropertyValue_BothSides, 5, Edr_Style_PropertyValue_Page, 476301},
      {"square on the right side from the column", kAbsolute | 1u << 8 | 2u << 24, 7200, 7200, 8504, 65536,
       Edr_Style_PropertyValue_Square, Edr_Style_PropertyValue_RightSide, 5, Edr_Style_PropertyValue_Column, 0},
      {"behind text", kAbsolute | 2u << 21, 7200, 7200, 0, 65536, Edr_Style_PropertyValue_Behind, 0, 5,
       Edr_Style_PropertyValue_Page, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Hangul_ObjectProperties o{};
    o.common.attributes = c.attributes;
    o.common.width = c.width;
    o.common.height = c.height;
    // The same order goes into every row, so the 0 expected for the inline object shows that the
    // order is dropped there and not merely absent.
    o.common.zOrder = 5;
    const Hangul_PageDef page = a4(c.margins);
    Edr_Object *inner = nullptr;
    ASSERT_EQ(Hangul_Edr_addGsoContainer(doc_, group_, &page, builder_->sheet, &o, &inner), 0);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(o.actualWidth, c.actualWidth);
    uint16_t mode = 0, side = 0;
    // z and left start at -1, which no row expects, so a call that leaves them untouched cannot
    // pass.
    int32_t z = -1;
    ASSERT_EQ(Edr_Obj_getPictureTextWrap(doc_, inner, &mode, &side, &z), 0);
    EXPECT_EQ(mode, c.mode);
    EXPECT_EQ(side, c.side);
    EXPECT_EQ(z, c.zIndex);
    uint16_t vertical = 0, horizontal = 0;
    int32_t top = 0, left = -1;
    ASSERT_EQ(Edr_Obj_getPicturePosition(doc_, inner, &vertical, &horizontal, nullptr, nullptr, &top, &left), 0);
    EXPECT_EQ(horizontal, c.horizontalAnchor);
    EXPECT_EQ(left, c.left);
    Edr_Object *outer = nullptr;
    // The inner container must sit in an outer one. The parent comes back as a claimed handle too,
    // so both are released before the next row.
    ASSERT_EQ(Edr_Obj_getParent(doc_, inner, &outer), 0);
    ASSERT_NE(outer, nullptr);
    Edr_Obj_releaseHandle(doc_, outer);
    Edr_Obj_releaseHandle(doc_, inner);
  }
}

TEST_F(DrawingTest, SizeBasesThatCannotBeComputedAreRefused) {
  const Hangul_PageDef page = a4(0);
  // Width basis 5 alone, and height basis 3 beside an absolute width. Both are refused with an
  // error instead of falling back to some size.
  for (uint32_t attributes : {5u << 15, 4u << 15 | 3u << 18}) {
    Hangul_ObjectProperties o{};
    o.common.attributes = attributes;
    EXPECT_EQ(Hangul_Edr_getActualSize(&page, &o), Hangul_Err_BadArgument);
  }
  Hangul_ObjectProperties o{};
  // The same two bases are accepted once bits 20 and 13 are set as well. The width becomes 100 -
  // 300, which is held at 0, and a height too large for a signed 32-bit value is held at
  // INT32_MAX.
  o.common.attributes = 5u << 15 | 1u << 20 | 3u << 18 | 1u << 13;
  o.common.width = 100;
  o.innerMargins[0] = 300;  // a difference below 0 stays 0
  o.common.height = 0xFFFFFFFFu;
  EXPECT_EQ(Hangul_Edr_getActualSize(&page, &o), 0);
  EXPECT_EQ(o.actualWidth, 0);
  EXPECT_EQ(o.actualHeight, INT32_MAX);
  // Products of huge shares clamp instead of wrapping.
  o.common.attributes = 0;
  o.common.width = 0xFFFFFFFFu;
  EXPECT_EQ(Hangul_Edr_getActualSize(&page, &o), 0);
  EXPECT_EQ(o.actualWidth, INT32_MAX);
}

// ---- Binary items -------------------------------------------------------------------------------------------

Bytes rawDeflate(const Bytes &data) {
  // Window bits of -15 ask zlib for a bare deflate stream without its header and checksum, the
  // form in which the binary items are stored.
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // deflateBound gives room for the worst case, which is what lets one call with Z_FINISH reach
  // Z_STREAM_END; the surplus is cut off afterwards.
  Bytes out(deflateBound(&z, data.size()), '\0');
  // zlib's next_in is not const in its plain declaration, but deflate does not write to its input,
  // so the cast leaves the caller's data alone.
  z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef *>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// A raw deflate stream of megabytes MiB of zeros: one compressed MiB repeated (each copy stands alone and ends
// on a byte), then an empty final block.
Bytes zeroBomb(uint32_t megabytes) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // A MiB of zeros deflates to roughly a KiB, so the 64 KiB output has space to spare and the
  // flush finishes in one call.
  Bytes zeros(1 << 20, '\0'), chunk(1 << 16, '\0');
  z.next_in = reinterpret_cast<Bytef *>(zeros.data());
  z.avail_in = static_cast<uInt>(zeros.size());
  z.next_out = reinterpret_cast<Bytef *>(chunk.data());
  z.avail_out = static_cast<uInt>(chunk.size());
  // A full flush resets the compressor's history and pads to a byte, which is what makes the chunk
  // repeatable. Z_FINISH would set the final bit and end the stream after the first copy.
  EXPECT_EQ(deflate(&z, Z_FULL_FLUSH), Z_OK);
  chunk.resize(z.total_out);
  // The stream was not finished, so zlib reports a data error here while still releasing its
  // memory; the result is ignored on purpose of the repeated chunk.
  deflateEnd(&z);
  Bytes out;
  out.reserve(chunk.size() * megabytes + 2);
  for (uint32_t i = 0; i < megabytes; i++) out += chunk;
  // The explicit length is needed because the second byte is a NUL, where construction from a
  // plain literal would stop and leave the stream without its end.
  return out + Bytes("\x03\x00", 2);
}

// Adds a compound file on disk to the drawing fixture. A test calls write with the items it needs,
// which opens file_, and then goes through read for the raw bytes or addContent for the objects
// made from them.
class BinDataTest : public DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    if (HasFatalFailure()) return;
    // The pictures the items hold are the corpus's.
    if (qz_test::corpusDir().empty()) GTEST_SKIP() << "no corpus";
    // The process id and the test's name keep parallel runs and different tests out of each
    // other's files.
    dir_ = "/tmp/qz-hangul-bindata-" + std::to_string(getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    // The file is closed before its directory goes. TearDown also runs after a skipped or failed
    // SetUp, when file_ is null and dir_ may be empty; the error_code overload keeps the removal
    // from throwing in that case.
    if (file_ != nullptr) Ole_docFile_close(&file_);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
    DrawingTest::TearDown();
  }
  // Writes a compound file with the entries of the "BinData" storage (and, for OLE objects, the streams
  // of the root) and opens it.
  void write(const std::vector<std::pair<std::u16string, Bytes>> &items,
             const std::vector<std::pair<std::u16string, Bytes>> &root = {}) {
    // Call this once per test: a second call would overwrite file_ without closing it. An ASSERT
    // that fails in here ends this helper but not the test that called it.
    const std::string path = dir_ + "/doc.hwp";
    hangul_test::writeCompound(ctx_, path, root, u"BinData", items);
    Url *url = nullptr;
    ASSERT_EQ(Url_fromFilename(path.c_str(), &url, 0), 0);
    ASSERT_EQ(Ole_docFile_open(url, &file_, ctx_), 0);
    // The document has to know its own location, because linked pictures are resolved against its
    // directory.
    ASSERT_EQ(Edr_setSourceUrl(doc_, url), 0);
    Url_destroy(url);
  }
  // An OLE item: four bytes, then a compound file with the root streams.
  Bytes oleItem(const std::vector<std::pair<std::u16string, Bytes>> &root) {
    // The file is a scratch copy that is read back at once, so further calls can reuse the same
    // name.
    const std::string path = dir_ + "/ole.bin";
    hangul_test::writeCompound(ctx_, path, root);
    return Bytes(4, '\0') + readFile(path);
  }

  long read(uint16_t id, const char16_t *extension, uint8_t compression, Bytes *out, uint32_t limit = 1u << 28) {
    // The item takes a pointer to mutable characters, so the literal is copied into a local string
    // that lives until the read has returned.
    std::u16string ext = extension;
    Hangul_BinData item{};
    item.kind = 1;
    item.compression = compression;
    item.id = id;
    item.extension = ext.data();
    uint8_t *bytes = nullptr;
    uint32_t size = 0;
    long err = Hangul_BinData_read(file_, &item, 1, limit, &bytes, &size);
    // out changes on success only, so a failed read leaves the previous content there. The buffer
    // is freed in both cases and belongs to this helper, not to the file.
    if (err == 0) out->assign(reinterpret_cast<char *>(bytes), size);
    Pal_Mem_free(bytes);
    return err;
  }
  // The picture content of an item in a fresh group: the result and the group.
  long addContent(Hangul_BinData item, Edr_Object **out, const char16_t *extension = u"png") {
    // item is a copy of the caller's, and its extension points into this local string; nothing may
    // use that pointer after the call returns.
    std::u16string ext = extension;
    item.extension = ext.data();
    Hangul_ObjectProperties o{};
    o.common.width = 7200;
    o.common.height = 7200;
    // Each call gets its own group, so a test can reuse one item and its group variable without
    // seeing objects from an earlier call.
    Edr_Object *g = shapeGroup();
    *out = g;
    return Hangul_Edr_Image_addImageData(doc_, builder_->sheet, g, &o, &item, file_, 1);
  }
  // Calls fn with each image-URL child of the group, claimed for the call.
  template <typename Fn>
  void eachImage(Edr_Object *group, Fn fn) {
    Edr_Object *child = nullptr;
    EXPECT_EQ(Edr_Obj_getFirstChild(doc_, group, &child), 0);
    while (child != nullptr) {
      if (static_cast<int32_t>(Edr_getObjectType(child)) == Edr_ObjectType_ImageUrl) fn(child);
      // The next sibling is asked for while the current child is still claimed, and only then is
      // the child released. The walk therefore holds one or two handles at a time and ends with
      // none.
      Edr_Object *next = nullptr;
      EXPECT_EQ(Edr_Obj_getNextSibling(doc_, child, &next), 0);
      Edr_Obj_releaseHandle(doc_, child);
      child = next;
    }
  }
  void imageSize(Edr_Object *group, uint32_t *w, uint32_t *h) {
    *w = *h = 0;
    // With several images the last one decides, and without one the size stays 0 by 0, which no
    // picture in these tests has.
    eachImage(group, [&](Edr_Object *c) {
      {
        Image_Info info{};
        EXPECT_EQ(Edr_Obj_getImageUrlInfo(doc_, c, &info), 0);
        *w = info.width;
        *h = info.height;
      }
    });
  }
  bool hasPlaceholder(Edr_Object *group) {
    bool found = false;
    eachImage(group, [&](Edr_Object *c) {
      {
        Url *url = nullptr;
        Edr_Obj_getImageUrlAttrs(doc_, group, c, &url, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        // An object may give no URL, so the text can be null and is checked before the search.
        char *text = url != nullptr ? Url_toUtf8String(url, Url_SegmentMask(0xFFFF)) : nullptr;
        found = found || (text != nullptr && std::string(text).find("unreachable.png") != std::string::npos);
        Pal_Mem_free(text);
        Url_destroy(url);
      }
    });
    return found;
  }

  std::string dir_;
  Ole_docFile *file_ = nullptr;
};

const Bytes &png() {
  // Read once, on first use. The uses are in tests whose SetUp has already skipped when there is
  // no corpus directory.
  static const Bytes b = readFile(corpusPath("image/python-docx--tests_test_files_python-icon.png"));
  return b;
}
const Bytes &jpeg() {
  static const Bytes b = readFile(corpusPath("image/python-docx--features_steps_test_files_python-icon.jpeg"));
  return b;
}

TEST_F(BinDataTest, LookUpByIdAndExtension) {
  ASSERT_FALSE(png().empty());
  // Entry names carry the id as hexadecimal digits after BIN, so BIN000a stands for id 10. The
  // first entry is deflated and the others are stored as they are.
  write({{u"BIN0001.png", rawDeflate(png())},
         {u"BIN0002.png", png()},
         {u"BIN0003.jpg", jpeg()},
         {u"BIN000a.png", png()},
         {u"BIN0004", Bytes()}});
  Bytes out;
  // Compression 0 inflates here just as 1 does in the later tests, while 2 takes the stream as
  // stored.
  EXPECT_EQ(read(1, u"png", 0, &out), 0);
  EXPECT_EQ(out, png());
  EXPECT_EQ(read(2, u"png", 2, &out), 0);
  EXPECT_EQ(out, png());
  EXPECT_EQ(read(3, u"jpg", 2, &out), 0);
  EXPECT_EQ(out, jpeg());
  // Another extension skips the entry: id 3 as a png is not found.
  EXPECT_NE(read(3, u"png", 2, &out), 0);
  // A lower-case hexadecimal digit is refused before the id is compared.
  EXPECT_EQ(read(10, u"png", 2, &out), Hangul_Err_BadArgument);
  // An entry without extension for an item without one; its size 0 is refused.
  EXPECT_EQ(read(4, u"", 2, &out), Hangul_Err_BadArgument);
  // A stored item beyond the limit is refused.
  EXPECT_EQ(read(2, u"png", 2, &out, 100), Hangul_Err_NoMemory);
}

TEST_F(BinDataTest, LongExtensionsAreRefused) {
  // The extension has 24 letters and is not the one asked for. The entry still ends the look-up
  // with an error; it is not skipped as one with a different extension would be.
  write({{u"BIN5.abcdefghijklmnopqrstuvwx", png()}});
  Bytes out;
  EXPECT_EQ(read(5, u"png", 2, &out), Hangul_Err_BadArgument);
}

TEST_F(BinDataTest, InflateBombsAndCutStreamsStopAtTheLimit) {
  // The first 300 bytes of a valid stream: the inflater runs out of input before the final block,
  // which must be an error and not a short picture.
  const Bytes cut = rawDeflate(png()).substr(0, 300);
  // The first item inflates to 1024 MiB, four times the 256 MiB limit that read uses by default,
  // from roughly one MiB of compressed data. The third inflates to 3 MiB and fits.
  write({{u"BIN0001.png", zeroBomb(1024)}, {u"BIN0002.png", cut}, {u"BIN0003.png", zeroBomb(3)}});
  Bytes out;
  EXPECT_EQ(read(1, u"png", 1, &out), Hangul_Err_NoMemory);
  EXPECT_NE(read(2, u"png", 1, &out), 0);
  // Within the limit the zeros come out whole.
  EXPECT_EQ(read(3, u"png", 1, &out), 0);
  EXPECT_EQ(out, Bytes(3u << 20, '\0'));
  // The picture gets the placeholder.
  Hangul_BinData item{};
  item.kind = 1;
  item.compression = 1;
  item.id = 1;
  Edr_Object *g = nullptr;
  // A picture that cannot be read does not fail the import: the call returns 0 and the placeholder
  // takes the picture's place.
  EXPECT_EQ(addContent(item, &g), 0);
  EXPECT_TRUE(hasPlaceholder(g));
}

// The expected sizes are the pixels of the two corpus pictures, 24 by 24 and 204 by 204, and do
// not depend on the object's size of 7200 by 7200 set in addContent.
TEST_F(BinDataTest, EmbeddedPicturesBecomeImagesOfTheirPixelSize) {
  write({{u"BIN0001.png", rawDeflate(png())}, {u"BIN0002.jpg", jpeg()}, {u"BIN0003.png", Bytes("not a picture")}});
  struct Case {
    uint16_t id;
    uint8_t compression;
    const char16_t *extension;
    uint32_t w, h;
  } cases[] = {{1, 1, u"png", 24, 24}, {2, 2, u"jpg", 204, 204}};
  for (const Case &c : cases) {
    Hangul_BinData item{};
    item.kind = 1;
    item.compression = c.compression;
    item.id = c.id;
    Edr_Object *g = nullptr;
    ASSERT_EQ(addContent(item, &g, c.extension), 0);
    uint32_t w = 0, h = 0;
    imageSize(g, &w, &h);
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
    EXPECT_FALSE(hasPlaceholder(g));
  }
  // A missing item gets the placeholder; a kind above 2 nothing.
  Hangul_BinData item{};
  item.kind = 1;
  // No entry has id 9, so the look-up fails and the result is the same placeholder as for
  // unreadable data.
  item.id = 9;
  Edr_Object *g = nullptr;
  ASSERT_EQ(addContent(item, &g), 0);
  EXPECT_TRUE(hasPlaceholder(g));
  // Kind 0 is a link, 1 an embedded picture and 2 an OLE object; with 3 the call succeeds and
  // leaves the group empty.
  item.kind = 3;
  ASSERT_EQ(addContent(item, &g), 0);
  EXPECT_TRUE(children(g).empty());
}

// Each item is four bytes followed by a compound file, whose streams decide what is drawn. The 12
// in the metafile's header is its length in 16-bit words: 9 for the header and 3 for the end
// record.
TEST_F(BinDataTest, OleObjectsPlayTheirMetafile) {
  // "CompObj": 28 bytes, a length, that many bytes, then the format marker.
  const Bytes compObj = Bytes(28, '\0') + le32(3) + Bytes("abc") + le32(0xFFFFFFFFu);
  // A small metafile: a header and the end record.
  const Bytes wmf = le16(1) + le16(9) + le16(0x300) + le32(12) + le16(0) + le32(3) + le16(0) + le32(3) + le16(0);
  // The literal is split after the escape because a hexadecimal escape takes in as many digits as
  // follow, and the C of CompObj would count as one.
  const Bytes ole = oleItem({{u"\x0001" u"CompObj", compObj}, {u"CONTENTS", wmf}});
  // The marker is 7 instead of 0xFFFFFFFF and there is no CONTENTS stream, so this item leads to
  // the presentation stream, whose second word is 3.
  const Bytes noMarker = oleItem({{u"\x0001" u"CompObj", Bytes(28, '\0') + le32(0) + le32(7)},
                                  {u"\x0002" u"OlePres000", le32(0) + le32(3)}});
  write({{u"BIN0001.ole", ole}, {u"BIN0002.ole", Bytes(4, '\0')}, {u"BIN0003.ole", noMarker},
         {u"BIN0004.ole", Bytes(4, '\0') + Bytes("not a compound file")}});
  Hangul_BinData item{};
  item.kind = 2;
  item.compression = 2;
  item.id = 1;
  Edr_Object *g = nullptr;
  ASSERT_EQ(addContent(item, &g, u"ole"), 0);
  // The metafile played into a group of its own: no placeholder.
  EXPECT_FALSE(hasPlaceholder(g));
  // Drawing goes into one nested group, and count looks at direct children, so exactly one group
  // is expected whatever the metafile draws inside it.
  EXPECT_EQ(count(g, Edr_ObjectType_Group), 1);
  // A 4-byte item adds nothing.
  item.id = 2;
  // Nothing follows the four leading bytes of this item. That counts as an empty object and not as
  // a failure, so there is no placeholder either.
  ASSERT_EQ(addContent(item, &g, u"ole"), 0);
  EXPECT_TRUE(children(g).empty());
  // A presentation stream of the wrong kind, and an item that is no compound file, get the placeholder.
  for (uint16_t id : {3, 4}) {
    item.id = id;
    ASSERT_EQ(addContent(item, &g, u"ole"), 0);
    EXPECT_TRUE(hasPlaceholder(g));
  }
}

// An OLE item whose compound file has an OOXMLChartCONTENTS stream is built as a chart from that
// XML instead of being played as a metafile.
TEST_F(BinDataTest, OleChartItemsBuildTheirChart) {
  const Bytes part =
      readFile(qz_test::corpusPath("other/python-pptx--tests_test_files_snippets_2x2-bar-clustered-float.txt"));
  ASSERT_FALSE(part.empty());
  write({{u"BIN0001.ole", oleItem({{u"OOXMLChartCONTENTS", part}})},
         {u"BIN0002.ole", oleItem({{u"OOXMLChartCONTENTS", Bytes()}})}});
  Hangul_BinData item{};
  item.kind = 2;
  item.compression = 2;
  item.id = 1;
  Edr_Object *g = nullptr;
  ASSERT_EQ(addContent(item, &g, u"ole"), 0);
  // The chart elements in document order, as the same part gives them in an HWPX package.
  std::string types;
  // A std::function, so that the lambda can call itself. It goes depth first and adds a group's
  // name before its children's, which gives document order.
  std::function<void(Edr_Object *)> walk = [&](Edr_Object *group) {
    const std::vector<Edr_Object *> kids = qz_test::childObjects(doc_, group);
    for (Edr_Object *c : kids) {
      if (!Edr_Obj_isGroup(doc_, c)) continue;
      const int32_t type = Edr_Chart_getObjectType(doc_, c, nullptr);
      // A group that is not a chart element adds no name but is still walked, so wrapper groups do
      // not hide the elements inside them.
      if (type != Edr_Chart_NotAnElement) types += qz_test::utf8(Edr_Chart_getTypeName(type)) + " ";
      walk(c);
    }
    // childObjects hands out claimed handles, which are released after the whole level has been
    // walked, since the recursion still uses them.
    qz_test::releaseObjects(doc_, kids);
  };
  walk(g);
  EXPECT_EQ(
      types,
      "chart plotarea typespecific axisconfig pattern pattern axisconfig pattern series pattern seriesname marker "
      "category series pattern seriesname marker category ");
  EXPECT_FALSE(hasPlaceholder(g));
  // An empty chart stream is refused and shows the placeholder.
  item.id = 2;
  ASSERT_EQ(addContent(item, &g, u"ole"), 0);
  EXPECT_TRUE(hasPlaceholder(g));
}

// A link is opened when it names a regular file in the directory of the document. Everything else
// in the table returns 0 but adds no image object, so here, unlike for embedded items, no
// placeholder appears.
TEST_F(BinDataTest, LinksOpenOnlyRegularFilesInsideTheDocumentsDirectory) {
  // The compound file has no items; it is written so that the document has a source URL in dir_
  // against which the relative paths are resolved.
  write({});
  { std::ofstream(dir_ + "/inside.png", std::ios::binary) << png(); }
  struct Case {
    const char *name;
    std::u16string relative;
    const char16_t *extension;
    bool content;
  };
  const Case cases[] = {
      {"a picture beside the document", u"inside.png", u"png", true},
      {"a missing metafile", u"missing.emf", u"emf", false},
      {"a file outside the directory", u"../outside.png", u"png", false},
      {"a device", u"/dev/zero", u"wmf", false},
      {"a directory", u".", u"png", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // relativePath is a mutable pointer, so the row's constant text is copied; the copy lives
    // until the end of the round.
    std::u16string relative = c.relative;
    Hangul_BinData item{};
    item.kind = 0;
    item.relativePath = relative.data();
    Edr_Object *g = nullptr;
    ASSERT_EQ(addContent(item, &g, c.extension), 0);
    EXPECT_EQ(count(g, Edr_ObjectType_ImageUrl), c.content ? 1 : 0);
  }
  // A link without a path or URL is refused.
  Hangul_BinData item{};
  // Kind 0 with a null path is an error of the item itself, reported to the caller, unlike a link
  // that is well formed but may not be opened.
  item.kind = 0;
  Edr_Object *g = nullptr;
  EXPECT_EQ(addContent(item, &g), Hangul_Err_BadArgument);
}

// Takes the whole route with a real document: the item's description comes from the parsed DocInfo
// tables and not from values set by hand.
TEST_F(BinDataTest, TheCorpusPictureInflates) {
  Url *url = nullptr;
  ASSERT_EQ(Url_fromFilename(corpusPath("hangul/hwplib--sample_hwp_basic_이미지추가.hwp").c_str(), &url, 0), 0);
  // Opening into file_ leaves the closing to TearDown, although the file is not in dir_.
  ASSERT_EQ(Ole_docFile_open(url, &file_, ctx_), 0);
  Url_destroy(url);
  Hangul_DocInfoTables tables{};
  ASSERT_EQ(Hangul_Veneer_DocInfo_parse(file_, 1, &tables), 0);
  ASSERT_GE(tables.binDataCount, 1u);
  uint8_t *bytes = nullptr;
  uint32_t size = 0;
  EXPECT_EQ(Hangul_BinData_read(file_, &tables.binData[0], 1, 1u << 28, &bytes, &size), 0);
  // Guards the comparison below, which reads the first four bytes of the PNG signature from the
  // buffer.
  ASSERT_GT(size, 8u);
  EXPECT_EQ(Bytes(reinterpret_cast<char *>(bytes), 4), Bytes("\x89PNG"));
  Pal_Mem_free(bytes);
  Hangul_Veneer_DocInfo_finalise(&tables);
}


// ---- HWP drawing objects ------------------------------------------------------------------------------------

Bytes f64(double v) {
  // The double's bits are copied through memcpy, which avoids aliasing trouble, and written low
  // word first to match the little-endian records.
  uint64_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  return le32(static_cast<uint32_t>(bits)) + le32(static_cast<uint32_t>(bits >> 32));
}
// Six doubles in two rows of three, 48 bytes: the scales are at positions 0 and 4 and the
// translations at 2 and 5.
Bytes identity() { return f64(1) + f64(0) + f64(0) + f64(0) + f64(1) + f64(0); }

// A shape element of w by h with its rotation centre in the middle and no matrix pairs.
Bytes element(uint32_t w, uint32_t h, uint16_t pairs = 0) {
  // The fields up to the pair count take 46 bytes, so the count sits at offset 46. The translation
  // matrix follows it, and then 96 bytes for each pair.
  Bytes e = le32(0) + le32(0) + le32(0) + le16(0) + le16(0) + le32(w) + le32(h) + le32(w) + le32(h) + le32(0) +
            le16(0) + le32(w / 2) + le32(h / 2) + le16(pairs) + identity();
  for (uint16_t i = 0; i < pairs; i++) e += identity() + identity();
  return e;
}
// A shape component: the id (twice at depth 0), the element, and for drawn shapes a black line and no fill.
Bytes component(uint32_t id, uint32_t depth, uint32_t w, uint32_t h) {
  Bytes b = le32(id) + (depth == 0 ? le32(id) : Bytes()) + element(w, h);
  // Containers, pictures and OLE objects carry no line and fill in their component, so adding the
  // bytes for them would shift what a test appends after the component.
  if (id != Hangul_Shape_Container && id != Hangul_Shape_Picture && id != Hangul_Shape_Ole)
    b += le32(0) + le16(30) + le16(0) + le32(1) + Bytes(1, '\0') + le32(0);
  return b;
}
// The control header of an object of w by h with absolute sizes, and then the description.
Bytes gsoHeader(uint32_t w, uint32_t h, const Bytes &tail = le32(0)) {
  // 40 bytes without the tail. The default tail is the 4-byte page-break field; passing an empty
  // one gives the shortest header, and the description, when there is one, comes after that field.
  return le32(Hangul_Ctrl_Gso) + le32(4u << 15 | 2u << 18) + le32(0) + le32(0) + le32(w) + le32(h) + le32(0) +
         Bytes(8, '\0') + le32(0) + tail;
}

// Feeds hand-made HWP records to the drawing parser. SetUp fills the document state that the
// parser reads, and the helpers find the nested containers it leaves under group_.
class HwpDrawingTest : public DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    info_.document = doc_;
    info_.sheet = builder_->sheet;
    info_.ctx = ctx_;
    // Captions hold ordinary paragraphs, so the drawing code calls back into the text parser
    // through these two pointers.
    info_.parseParagraph = Hangul_Api_parseParagraph;
    info_.parseText = Hangul_Api_parseText;
    // One character shape and one paragraph shape are enough, because the records from paragraph()
    // refer to index 0 in both tables.
    charShapes_[0].styleName = 100;
    info_.tables.charShapes = charShapes_;
    info_.tables.charShapeCount = 1;
    info_.tables.paraShapes = paraShapes_;
    info_.tables.paraShapeCount = 1;
    info_.pageDef.paperWidth = 59528;
    info_.pageDef.paperHeight = 84188;
  }
  long parse(const Bytes &records, uint32_t level = 1) {
    // The parser gets the start and end of the bytes, and the level at which it expects the
    // control header. A header at another level is refused.
    const auto *p = reinterpret_cast<const uint8_t *>(records.data());
    return Hangul_Image_parse(group_, p, p + records.size(), level, &info_);
  }
  // The groups among a group's children.
  std::vector<Edr_Object *> groups(Edr_Object *g) {
    std::vector<Edr_Object *> out;
    for (Edr_Object *c : children(g))
      if (static_cast<int32_t>(Edr_getObjectType(c)) == Edr_ObjectType_Group) out.push_back(c);
    return out;
  }
  // The parent container and the object group of the first object in the paragraph.
  Edr_Object *parentContainer() {
    // back() takes the last group at both levels, so after several objects this is the most recent
    // one. Null means that the outer or the inner container was not created.
    auto outer = groups(group_);
    if (outer.empty()) return nullptr;
    auto inner = groups(outer.back());
    return inner.empty() ? nullptr : inner.back();
  }

  Hangul_DocInfo info_{};
  Hangul_CharShape charShapes_[1]{};
  Hangul_ParaShape paraShapes_[1]{};
};

Bytes paragraph(const std::u16string &text, uint16_t level) {
  // The text is stored as 16-bit units and the header gives their number, not the number of bytes.
  // The text and its character shapes are one level below the header, which is how the parser
  // knows that they belong to it.
  Bytes units;
  for (char16_t c : text) units += le16(c);
  return hangul_test::record(Hangul_Tag_ParaHeader, level,
                             le32(static_cast<uint32_t>(text.size())) + le32(0) + le16(0) + Bytes(2, '\0') + le16(1) +
                                 le16(0) + le16(1) + le32(0)) +
         hangul_test::record(Hangul_Tag_ParaText, level + 1, units) +
         hangul_test::record(Hangul_Tag_ParaCharShape, level + 1, le32(0) + le32(0));
}

TEST_F(HwpDrawingTest, ARectangleWithABottomCaptionGetsAHalfInchTextBoxBelowItByTheGap) {
  using hangul_test::record;
  // The list header announces one paragraph. The value 3 places the caption at the bottom, 7200 is
  // its width and 500 the gap to the object.
  const Bytes caption = record(Hangul_Tag_ListHeader, 2, le16(1) + le32(0) + le16(0) + le32(3) + le32(7200) +
                                                             le16(500) + Bytes(4, '\0')) +
                        paragraph(u"caption", 2);
  const Bytes records = record(Hangul_Tag_CtrlHeader, 1, gsoHeader(7200, 7200)) + caption +
                        record(Hangul_Tag_ShapeComponent, 2, component(Hangul_Shape_Rectangle, 0, 7200, 7200)) +
                        record(Hangul_Tag_ShapeRectangle, 3, Bytes(1, '\0') + Bytes(32, '\0'));
  ASSERT_EQ(parse(records), 0);
  Edr_Object *parent = parentContainer();
  ASSERT_NE(parent, nullptr);
  auto inside = groups(parent);
  // The object group comes before the caption in the parent, and the indexes below depend on that
  // order.
  ASSERT_EQ(inside.size(), 2u);  // the object group, then the caption's container
  auto origin = styles(inside[1])[Edr_Style_PropertyType_Position];
  EXPECT_EQ(origin.data.position[0], 0);
  // The caption starts below the rectangle by the gap: 7200 + 500 = 7700 units down, and flush
  // with its left edge.
  EXPECT_EQ(origin.data.position[1], Hangul_Edr_hundredsToLength(7700));
  auto box = groups(inside[1]);
  ASSERT_EQ(box.size(), 1u);
  // The text box's container is half an inch high.
  int32_t height = 0;
  EXPECT_EQ(Edr_Obj_getStyleLength(doc_, box[0], Edr_Style_PropertyType_Height, &height), 0);
  // 0x8000 is half of 65536, the length of an inch.
  EXPECT_EQ(height, 0x8000);
  // The caption's paragraph is in the text box, and the rectangle has its path.
  EXPECT_FALSE(groups(box[0]).empty());
  auto objectGroups = groups(inside[0]);
  ASSERT_FALSE(objectGroups.empty());
  EXPECT_EQ(count(objectGroups[0], Edr_ObjectType_Path), 1);
}

// Record levels carry the nesting: the two rectangles at level 3 belong to the container at level
// 2, and the ellipse, again at level 2, has to end the container and become its sibling.
TEST_F(HwpDrawingTest, AContainerHoldsItsShapesAndALaterTopComponentClimbsBack) {
  using hangul_test::record;
  const Bytes records =
      record(Hangul_Tag_CtrlHeader, 1, gsoHeader(14400, 7200)) +
      record(Hangul_Tag_ShapeComponent, 2, component(Hangul_Shape_Container, 0, 14400, 7200) + le16(2) + le32(0) + le32(0)) +
      record(Hangul_Tag_ShapeComponent, 3, component(Hangul_Shape_Rectangle, 1, 7200, 7200)) +
      record(Hangul_Tag_ShapeRectangle, 4, Bytes(33, '\0')) +
      record(Hangul_Tag_ShapeComponent, 3, component(Hangul_Shape_Rectangle, 1, 7200, 7200)) +
      record(Hangul_Tag_ShapeRectangle, 4, Bytes(33, '\0')) +
      record(Hangul_Tag_ShapeComponent, 2, component(Hangul_Shape_Ellipse, 0, 7200, 7200)) +
      record(Hangul_Tag_ShapeEllipse, 3, Bytes(60, '\0'));
  ASSERT_EQ(parse(records), 0);
  Edr_Object *parent = parentContainer();
  ASSERT_NE(parent, nullptr);
  auto objectGroup = groups(parent);
  ASSERT_EQ(objectGroup.size(), 1u);
  // Two groups here mean that the ellipse was not put into the container; the container's own two
  // children are checked separately below.
  auto top = groups(objectGroup[0]);
  // The container's shape container and the ellipse's, both in the object group.
  ASSERT_EQ(top.size(), 2u);
  EXPECT_EQ(groups(top[0]).size(), 2u);
  EXPECT_GE(count(top[1], Edr_ObjectType_Path), 1);
}

// Covers the crop arithmetic by itself, and then a picture record that refers to no binary item.
TEST_F(HwpDrawingTest, PicturesCropAndBinDataIds) {
  // A quarter cropped on the left.
  Hangul_ObjectProperties o{};
  o.common.width = 750;
  o.common.height = 1000;
  o.picture.storedWidth = 1000;
  o.picture.storedHeight = 1000;
  // The crop holds edges in the stored picture's units: left 250, top 0, right and bottom 1000.
  // The result is the share cut off at each side, with 0x10000 for the whole, so the left side
  // gives 250 / 1000 = 0x4000 and the right side 0.
  o.picture.crop[0] = 250;
  o.picture.crop[2] = 1000;
  o.picture.crop[3] = 1000;
  Hangul_Picture_computeCrop(&o);
  EXPECT_EQ(o.crop[0], 0x4000);
  EXPECT_EQ(o.crop[2], 0);
  // A crop of no width is no crop, and nothing divides by it.
  Hangul_ObjectProperties none{};
  none.common.width = 750;
  // Left and right are both 300, so the cropped width is 0; the stored size is 0 as well.
  none.picture.crop[0] = none.picture.crop[2] = 300;
  none.picture.crop[3] = 1000;
  Hangul_Picture_computeCrop(&none);
  EXPECT_EQ(none.crop[0], 0);
  // A picture whose bin data id is 0 gets its shape container but no image.
  using hangul_test::record;
  // The id of the binary item is the 16-bit value after the first 71 bytes. 0 means no item, so
  // nothing is looked up and no placeholder is made.
  const Bytes picture = Bytes(71, '\0') + le16(0) + Bytes(9, '\0');
  const Bytes records = record(Hangul_Tag_CtrlHeader, 1, gsoHeader(7200, 7200)) +
                        record(Hangul_Tag_ShapeComponent, 2, component(Hangul_Shape_Picture, 0, 7200, 7200)) +
                        record(Hangul_Tag_ShapePicture, 3, picture);
  ASSERT_EQ(parse(records), 0);
  Edr_Object *parent = parentContainer();
  ASSERT_NE(parent, nullptr);
  auto shapes = groups(groups(parent)[0]);
  ASSERT_EQ(shapes.size(), 1u);
  auto pictureContainer = groups(shapes[0]);
  ASSERT_EQ(pictureContainer.size(), 1u);
  EXPECT_TRUE(groups(pictureContainer[0]).empty());
  EXPECT_EQ(count(pictureContainer[0], Edr_ObjectType_ImageUrl), 0);
}

// Lengths and counts in a record are checked against the bytes that are there. Optional tail
// fields that are cut short are left out, while an impossible matrix count makes the element
// malformed.
TEST_F(HwpDrawingTest, ControlHeadersAndRecordsTooShortForWhatTheyClaim) {
  struct Case {
    const char *name;
    Bytes body;
    uint32_t descriptionLength;
  };
  // The second row claims 9 characters and has one, so the description is dropped as a whole and
  // not shortened to what fits.
  const Case cases[] = {
      {"40 bytes: no page-break field, no description", gsoHeader(100, 100, Bytes()), 0},
      {"a description that runs past the body", gsoHeader(100, 100, le32(0) + le16(9) + le16('a')), 0},
      {"a whole description", gsoHeader(100, 100, le32(0) + le16(2) + le16('a') + le16('b')), 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Hangul_ObjectProperties o{};
    ASSERT_EQ(Hangul_readObjectCommon(reinterpret_cast<const uint8_t *>(c.body.data()),
                                      static_cast<uint32_t>(c.body.size()), &o),
              0);
    EXPECT_EQ(o.common.descriptionLength, c.descriptionLength);
    // The length and the pointer must agree: either both are set or both are empty.
    EXPECT_EQ(o.common.description == nullptr, c.descriptionLength == 0);
    Hangul_Util_freeImageProperty(&o);
    // Freeing also clears the pointer, so a second call finds nothing to free.
    EXPECT_EQ(o.common.description, nullptr);
  }
  // An element whose pair count runs past its body.
  Bytes e = element(100, 100, 1);
  // Offset 46 is the low byte of the pair count. Nine pairs would need 864 bytes where the element
  // holds 96.
  e[46] = 9;
  Hangul_ShapeComponent component{};
  uint32_t used = 0;
  EXPECT_EQ(readObjectElement(reinterpret_cast<const uint8_t *>(e.data()), static_cast<uint32_t>(e.size()), &component,
                              &used),
            Hangul_Err_Malformed);
  // A refused element leaves no pair array behind, so the caller has nothing to free after the
  // error.
  EXPECT_EQ(component.pairs, nullptr);
  // Not a drawing object.
  using hangul_test::record;
  EXPECT_EQ(parse(record(Hangul_Tag_CtrlHeader, 1, le32(Hangul_Ctrl_Equation) + Bytes(40, '\0'))),
            Hangul_Err_BadArgument);
  // The header itself is valid, but it is at level 2 while parse expects level 1.
  EXPECT_EQ(parse(record(Hangul_Tag_CtrlHeader, 2, gsoHeader(100, 100))), Hangul_Err_BadArgument);
}

// The pair scales by 2 and 3 and the translation moves by one inch each way. The record's matrices
// are row by row, while the result holds its four factors first and the translations at 4 and 5.
TEST_F(HwpDrawingTest, MatricesCombineIntoTheComponentsTransform) {
  Hangul_ShapeComponent c{};
  Hangul_MatrixPair pair{{2, 0, 0, 0, 3, 0}, {1, 0, 0, 0, 1, 0}};
  // The pair lives on the stack, so this component must not go through a function that frees its
  // pairs.
  c.pairs = &pair;
  c.pairCount = 1;
  c.translation = {1, 0, 7200, 0, 1, -7200};
  Hangul_Shape_combineRenderingInfoMatrices(&c);
  EXPECT_EQ(c.transform[0], 2 * 65536);
  EXPECT_EQ(c.transform[3], 3 * 65536);
  // The translation is scaled along with the shape: 7200 units are 65536, times 2 is 131072.
  EXPECT_EQ(c.transform[4], 2 * Hangul_Edr_unitsToLength(7200));
  EXPECT_EQ(c.transform[5], 0);  // a negative translation becomes 0
}

// An equation is all or nothing: a failure after its container has been started must leave the
// paragraph as it was, which the group counts before and after show.
TEST_F(HwpDrawingTest, EquationsAreInsertedOnlyWhenDrawn) {
  using hangul_test::record;
  auto equation = [](const std::u16string &script, uint32_t size) {
    Bytes units;
    for (char16_t c : script) units += le16(c);
    return record(Hangul_Tag_CtrlHeader, 1, le32(Hangul_Ctrl_Equation) + le32(0) + Bytes(38, '\0')) +
           record(Hangul_Tag_Equation, 2,
                  le32(0) + le16(static_cast<uint32_t>(script.size())) + units + le32(size) + le32(0) + le16(0));
  };
  auto run = [&](const Bytes &records) {
    const auto *p = reinterpret_cast<const uint8_t *>(records.data());
    return Hangul_Equation_parse(group_, p, p + records.size(), 1, &info_);
  };
  const size_t before = groups(group_).size();
  EXPECT_EQ(run(equation(u"a over b", 1000)), 0);
  // An ASSERT, because the later checks count from this one inserted equation.
  ASSERT_EQ(groups(group_).size(), before + 1);
  // The kit refuses the script: nothing is left in the paragraph.
  EXPECT_NE(run(equation(u"{a over", 1000)), 0);
  EXPECT_EQ(groups(group_).size(), before + 1);
  // A script length that runs past its record.
  const Bytes lying = record(Hangul_Tag_CtrlHeader, 1, le32(Hangul_Ctrl_Equation) + le32(0) + Bytes(38, '\0')) +
                      record(Hangul_Tag_Equation, 2, le32(0) + le16(100) + le16('a') + le32(1000));
  // The record claims 100 units and holds one. The length is refused before the script is read, so
  // this is Malformed and not an error from the drawing kit.
  EXPECT_EQ(run(lying), Hangul_Err_Malformed);
  EXPECT_EQ(groups(group_).size(), before + 1);
}

}  // namespace
