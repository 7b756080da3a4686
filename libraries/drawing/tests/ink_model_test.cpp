// Ink in the model: the record's brush and path operations, new ink inserted as a drawing with its anchor
// and drawn children, and the line-rule, size and scale edits that draw the children again.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "display/graphics_services.h"
#include "drawing/drawingqueries.h"
#include "drawing/inkml.h"
#include "drawing_fixture.h"
#include "edr/groupstyle.h"
#include "edr/privdata.h"
#include "edr/stylerule.h"
#include "wasp/bbox.h"
#include "wasp/path.h"

// Points and boxes compared and printed by value.
inline bool operator==(const Wasp_Point &a, const Wasp_Point &b) { return a.x == b.x && a.y == b.y; }
// These operators and printers sit in the global namespace, next to the types they serve, so
// argument-dependent lookup finds them from inside gtest and from the vector comparison of Points.
// Moved into the unnamed namespace below, they would no longer be found there.
inline bool operator==(const BoundingBox &a, const BoundingBox &b) {
  return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}
inline void PrintTo(const Wasp_Point &p, std::ostream *os) { *os << "(" << p.x << ", " << p.y << ")"; }
inline void PrintTo(const BoundingBox &b, std::ostream *os) {
  *os << "{" << b.x0 << ", " << b.y0 << ", " << b.x1 << ", " << b.y1 << "}";
}

namespace {

using P = Edr_Style_PropertyType;
using V = Edr_Style_PropertyValue;

// One inch is 65536 path units. The same number stands for 1.0 where a scale factor is passed, so
// 2 * kInch is two inches as a length and twice as large as a factor.
constexpr int32_t kInch = 0x10000;

using Points = std::vector<Wasp_Point>;

// Builds one open stroke: a move to the first point, then a line to each later one. An empty list
// gives a path without elements. The caller destroys the result. The checks are EXPECT because
// ASSERT can't be used in a function that returns a value.
Wasp_Path *pathOf(const Points &points) {
  Wasp_Path *path = nullptr;
  EXPECT_EQ(Wasp_Path_create(&path, kInch), 0);
  for (size_t i = 0; i < points.size(); ++i)
    EXPECT_EQ(
        i == 0 ? Wasp_Path_moveTo(path, points[i].x, points[i].y) : Wasp_Path_lineTo(path, points[i].x, points[i].y),
        0);
  return path;
}

// The path's points, element by element.
Points pointsOf(const Wasp_Path *path) {
  Points out;
  // Value initialisation leaves the other callbacks null; moves and lines are the two kinds of
  // element that pathOf makes.
  Wasp_Path_ElementFns fns{};
  // The lambda captures nothing, so it converts to the plain function pointer the table needs; the
  // output vector reaches it through the user argument.
  auto add = [](const int32_t *p, void *u, const int32_t *, const int32_t *) -> long {
    static_cast<Points *>(u)->push_back({p[0], p[1]});
    return 0;
  };
  fns.fns[Wasp_Path_Move] = add;
  fns.fns[Wasp_Path_Line] = add;
  Wasp_Path_processElements(path, &fns, &out);
  return out;
}

// Holds an ink record without any document, and frees it when the test's scope ends, also when an
// ASSERT leaves the test early.
struct Record {
  InkML_Info *info = nullptr;
  Record() { EXPECT_EQ(Inkml_Info_create(&info), 0); }
  ~Record() { Inkml_Info_destroy(&info); }
};

// The colour is packed as red, green, blue, alpha from the high byte down, and the brush also
// keeps transparency as 255 less alpha: 0x80 gives 0x7F.
TEST(InkRecordEdits, SetBrushMakesOrReplacesTheFirstBrush) {
  Record r;
  // A null record is refused with status 8, the same status the other brush calls below return
  // when they can't act.
  EXPECT_EQ(Inkml_Info_setBrush(nullptr, 1, 1, 0, 0, 1), 8);
  ASSERT_EQ(Inkml_Info_setBrush(r.info, 13107, 6553, 0x11223380, 1, 2), 0);
  ASSERT_EQ(r.info->brushCount, 1);
  const InkML_Brush &b = r.info->brushes[0];
  EXPECT_STREQ(b.id, "br0");
  EXPECT_EQ(b.width, 13107);
  EXPECT_EQ(b.height, 6553);
  EXPECT_EQ(b.colour.r, 0x11);
  EXPECT_EQ(b.colour.g, 0x22);
  EXPECT_EQ(b.colour.b, 0x33);
  EXPECT_EQ(b.colour.a, 0x80);
  EXPECT_EQ(b.transparency, 0x7F);
  EXPECT_EQ(b.tip, 1);
  EXPECT_EQ(b.rasterOp, 2);
  EXPECT_EQ(b.antialiased, 1);
  EXPECT_EQ(b.fitToCurve, 0);
  EXPECT_EQ(b.ignorePressure, 0);
  // Setting the brush leaves the record unedited, unlike the change calls in the next test.
  EXPECT_EQ(InkML_Info_isEdited(r.info), 0);
  // A record read from a file keeps its other brushes; the first becomes "br0".
  Record read;
  InkML_Brush *first = nullptr;
  ASSERT_EQ(InkML_Info_appendBrush(read.info, "pen", &first), 0);
  // Set to 1 so that the 0 checked below shows the whole first brush was reset, not just its size
  // and colour.
  first->fitToCurve = 1;
  ASSERT_EQ(InkML_Info_appendBrush(read.info, "marker", nullptr), 0);
  ASSERT_EQ(Inkml_Info_setBrush(read.info, 5, 6, 0xFF0000FF, 0, 1), 0);
  ASSERT_EQ(read.info->brushCount, 2);
  EXPECT_STREQ(read.info->brushes[0].id, "br0");
  EXPECT_EQ(read.info->brushes[0].fitToCurve, 0);
  EXPECT_EQ(read.info->brushes[0].transparency, 0);
  EXPECT_STREQ(read.info->brushes[1].id, "marker");
}

// Selecting by id moves the current brush to index 1, and the changes must land there. Each change
// keeps colour and transparency in step, while brush "a" stays as it was appended.
TEST(InkRecordEdits, BrushChangesActOnTheCurrentBrushAndMarkTheRecordEdited) {
  Record r;
  // With no brush in the record there is nothing to change, so the call is refused.
  EXPECT_EQ(Inkml_Info_changeBrushColour(r.info, 0), 8);
  EXPECT_EQ(Inkml_Info_changeBrushSize(nullptr, 1, 1), 8);
  ASSERT_EQ(InkML_Info_appendBrush(r.info, "a", nullptr), 0);
  ASSERT_EQ(InkML_Info_appendBrush(r.info, "b", nullptr), 0);
  ASSERT_EQ(Inkml_Info_selectBrush(r.info, "b"), 0);
  ASSERT_EQ(Inkml_Info_changeBrushColour(r.info, 0x00FF0040), 0);
  EXPECT_EQ(InkML_Info_isEdited(r.info), 1);
  const InkML_Brush &b = r.info->brushes[1];
  EXPECT_EQ(b.colour.g, 0xFF);
  // The alpha byte 0x40 is 64, and 255 - 64 is 191, or 0xBF.
  EXPECT_EQ(b.transparency, 0xBF);
  ASSERT_EQ(Inkml_Info_changeBrushSize(r.info, 100, 200), 0);
  EXPECT_EQ(b.width, 100);
  EXPECT_EQ(b.height, 200);
  // Opacity is clamped to 0..255 before it is turned round: 200 gives 55, 300 counts as 255 and
  // gives 0, and -4 counts as 0 and gives 255.
  for (auto [opacity, transparency] : {std::pair{200, 55}, {0, 255}, {255, 0}, {300, 0}, {-4, 255}}) {
    ASSERT_EQ(Inkml_Info_changeBrushOpacity(r.info, opacity), 0);
    EXPECT_EQ(b.transparency, transparency) << opacity;
  }
  EXPECT_EQ(r.info->brushes[0].width, 0);
  // Two brushes have the indexes 0 and 1, so 2 is the first index past the end; -1 tests the other
  // side of the range.
  r.info->currentBrush = 2;
  EXPECT_EQ(Inkml_Info_changeBrushOpacity(r.info, 1), 8);
  r.info->currentBrush = -1;
  EXPECT_EQ(Inkml_Info_changeBrushSize(r.info, 1, 1), 8);
}

// The smallest x and y are subtracted from every point. Here they are 1 and -2 inches, so (1, -1)
// becomes (0, 1), (3, 0) becomes (2, 2) and (2, -2) becomes (1, 0).
TEST(InkRecordEdits, PointsBecomeAPathAtTheOriginOnce) {
  Record r;
  // Marked edited beforehand so that the check below shows a successful call clears the mark.
  r.info->edited = 1;
  const Points points = {{kInch, -kInch}, {3 * kInch, 0}, {2 * kInch, -2 * kInch}};
  // This call answers 1 for a path set and 0 for a refusal, the reverse of the status codes around
  // it, where 0 is success.
  EXPECT_EQ(InkML_Info_setPathPoints(r.info, points.data(), 0), 0);
  EXPECT_EQ(InkML_Info_setPathPoints(r.info, nullptr, 3), 0);
  ASSERT_EQ(InkML_Info_setPathPoints(r.info, points.data(), 3), 1);
  EXPECT_EQ(pointsOf(r.info->path), (Points{{0, kInch}, {2 * kInch, 2 * kInch}, {kInch, 0}}));
  EXPECT_EQ(r.info->bounds, (BoundingBox{0, 0, 2 * kInch, 2 * kInch}));
  EXPECT_EQ(InkML_Info_isEdited(r.info), 0);
  EXPECT_EQ(InkML_Info_isDot(r.info), 0);
  // A path is set only once.
  EXPECT_EQ(InkML_Info_setPathPoints(r.info, points.data(), 1), 0);
  // The refused second call had one point, so a count of three shows the first path was kept.
  EXPECT_EQ(pointsOf(r.info->path).size(), 3u);
  // Points too far apart to be measured from the origin are refused.
  Record far;
  // The distance between these two x values is 2^32 - 1, which doesn't fit a signed 32-bit
  // coordinate.
  const Points wide = {{INT32_MIN, 0}, {INT32_MAX, 0}};
  EXPECT_EQ(InkML_Info_setPathPoints(far.info, wide.data(), 2), 0);
  EXPECT_EQ(far.info->path, nullptr);
  // After the refusal the record has neither a path nor real bounds, so there is no half-made
  // state to handle.
  EXPECT_EQ(far.info->bounds, BoundingBox_max);
}

TEST(InkRecordEdits, SizeAndScaleStretchThePathAboutTheOrigin) {
  Record r;
  // Both calls need a path to stretch and return 8 while the record has none.
  EXPECT_EQ(InkML_Info_changeSize(r.info, kInch, kInch), 8);
  EXPECT_EQ(InkML_Info_changeScale(r.info, kInch, kInch), 8);
  const Points points = {{0, 0}, {kInch, kInch}, {2 * kInch, 0}};
  ASSERT_EQ(InkML_Info_setPathPoints(r.info, points.data(), 3), 1);
  // Twice as wide, as high as before.
  ASSERT_EQ(InkML_Info_changeScale(r.info, 2 * kInch, kInch), 0);
  EXPECT_EQ(r.info->bounds, (BoundingBox{0, 0, 4 * kInch, kInch}));
  EXPECT_EQ(pointsOf(r.info->path), (Points{{0, 0}, {2 * kInch, kInch}, {4 * kInch, 0}}));
  EXPECT_EQ(InkML_Info_isEdited(r.info), 1);

  // 3 inches to 2: the factor 43690.67 rounds up to 43691, which takes 196608 units to 131073; to 1 inch
  // the factor 21845.33 rounds down, to 65535 units.
  Record s;
  const Points line = {{0, 0}, {3 * kInch, 3 * kInch}};
  ASSERT_EQ(InkML_Info_setPathPoints(s.info, line.data(), 2), 1);
  ASSERT_EQ(InkML_Info_changeSize(s.info, 2 * kInch, kInch), 0);
  // The factor is rounded to a whole 65536th before it is applied, so a requested size can be
  // missed by a unit. The exact results are checked to hold that rounding in place: 3 * 43691 is
  // 131073 and 3 * 21845 is 65535.
  EXPECT_EQ(s.info->bounds, (BoundingBox{0, 0, 131073, 65535}));
  EXPECT_EQ(InkML_Info_isEdited(s.info), 1);

  // A flat stroke keeps its height; a point keeps everything.
  Record flat;
  const Points across = {{0, 0}, {kInch, 0}};
  ASSERT_EQ(InkML_Info_setPathPoints(flat.info, across.data(), 2), 1);
  // A height of 0 allows no factor to reach 5 inches, so that part of the request is dropped while
  // the width still doubles.
  ASSERT_EQ(InkML_Info_changeSize(flat.info, 2 * kInch, 5 * kInch), 0);
  EXPECT_EQ(flat.info->bounds, (BoundingBox{0, 0, 2 * kInch, 0}));
  Record dot;
  const Points one = {{kInch, kInch}};
  ASSERT_EQ(InkML_Info_setPathPoints(dot.info, one.data(), 1), 1);
  EXPECT_EQ(InkML_Info_isDot(dot.info), 1);
  // Resizing a dot succeeds without doing anything: the status is 0, the bounds stay empty and the
  // record is not marked edited.
  EXPECT_EQ(InkML_Info_changeSize(dot.info, 2 * kInch, 2 * kInch), 0);
  EXPECT_EQ(dot.info->bounds, (BoundingBox{0, 0, 0, 0}));
  EXPECT_EQ(InkML_Info_isEdited(dot.info), 0);
  EXPECT_EQ(InkML_Info_isEdited(nullptr), 0);
  EXPECT_EQ(InkML_Info_isDot(nullptr), 0);
}

// Adds ink helpers to the drawing fixture. insert() makes the drawing, child() steps down to the
// ink group and then to its first drawn child, and ink() fetches the record behind them. Object
// handles go into held_, and style rules into rules_, which the destructor empties after TearDown
// has run.
class InkModel : public drawing_test::DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    // A failed ASSERT in the base SetUp returns from that function alone, so the failure has to be
    // looked for here before going on.
    if (HasFatalFailure()) return;
    // Path primitives are made through the model's graphics services.
    Edr_Services_installGraphics(Display_graphicsServices());
  }
  void TearDown() override {
    // The base is torn down first, while the graphics services are still installed, and the
    // services are removed after it.
    DrawingTest::TearDown();
    Edr_Services_installGraphics(nullptr);
  }

  // Inserts ink of the points into a new group under the root; the drawing group, claimed.
  Edr_Object *insert(const Points &points, uint32_t colour = 0xFF0000FF, int32_t tip = 0, int32_t rasterOp = 1) {
    Edr_Object *parent = group(root_, "Page");
    Wasp_Path *path = pathOf(points);
    EXPECT_EQ(Edr_Obj_insertInkInGroup(doc_, parent, path, kInch / 5, kInch / 10, colour, tip, rasterOp), 0);
    // The insertion moves the caller's path to the anchor's origin, so its points are read back
    // here, before the path is destroyed, for the test to compare.
    translated_ = pointsOf(path);
    // The path still belongs to the caller after the insertion; the record in the model is read
    // later through a path of its own.
    Wasp_Path_destroy(path);
    Edr_Object *drawing = nullptr;
    EXPECT_EQ(Edr_Obj_getFirstChild(doc_, parent, &drawing), 0);
    if (drawing != nullptr) held_.push_back(drawing);
    return drawing;
  }
  Edr_Object *child(Edr_Object *g) {
    Edr_Object *c = nullptr;
    EXPECT_EQ(Edr_Obj_getFirstChild(doc_, g, &c), 0);
    if (c != nullptr) held_.push_back(c);
    return c;
  }
  // Gives null when the drawing has no ink record, as after inserting an empty path. The record
  // belongs to the model, and the tests don't destroy it.
  InkML_Info *ink(Edr_Object *drawing) {
    InkML_Info *info = nullptr;
    EXPECT_EQ(Edr_Drawing_getInkMlInfo(doc_, drawing, &info), 0);
    return info;
  }
  // The style primitives of the ink group by property, and the kinds of its children in order.
  struct Children {
    // Keyed by property, so a second style for the same property would replace the first here,
    // though it would still add its "s" to kinds.
    std::map<int32_t, Edr_Style_Property> styles;
    std::string kinds;  // "s" a style, "p" a path
  };
  // Walks the siblings and reduces them to a string, so that one comparison checks count, kind and
  // order. Anything that is neither a style nor a path shows up as "?".
  Children children(Edr_Object *inkGroup) {
    Children out;
    Edr_Object *c = nullptr;
    EXPECT_EQ(Edr_Obj_getFirstChild(doc_, inkGroup, &c), 0);
    while (c != nullptr) {
      if (Edr_Obj_isStyle(doc_, c)) {
        Edr_Style_Property p;
        EXPECT_EQ(Edr_Obj_getStyleProperty(doc_, c, &p), 0);
        out.styles[p.id] = p;
        out.kinds += "s";
      } else {
        out.kinds += Edr_Obj_isPath(doc_, c) ? "p" : "?";
      }
      // The next sibling is fetched before the current handle is released, because the walk needs
      // the current object to find it.
      Edr_Object *next = nullptr;
      EXPECT_EQ(Edr_Obj_getNextSibling(doc_, c, &next), 0);
      Edr_Obj_releaseHandle(doc_, c);
      c = next;
    }
    return out;
  }
  // Reads the group's inline rule or its attribute rule, by kind. The result is put in rules_, so
  // callers must not destroy it themselves.
  Edr_StyleRule *rule(Edr_Object *g, int32_t kind) {
    Edr_StyleRule *r = nullptr;
    EXPECT_EQ(kind == edr_groupstyle::kInlineStyleRule ? Edr_Obj_getGroupInlineStyleRule(doc_, g, &r)
                                                       : Edr_Obj_getGroupAttrStyleRule(doc_, g, &r),
              0);
    rules_.push_back(r);
    return r;
  }
  ~InkModel() override {
    for (Edr_StyleRule *r : rules_) Edr_StyleRule_destroy(r);
  }

  Points translated_;
  std::vector<Edr_StyleRule *> rules_;
};

// Path y grows upwards and anchor y downwards, so the anchor's top is the negated largest y. For
// (1, -2) to (3, -1) inches the anchor is at (1, 1) with size 2 by 1, and the points less (1, -1)
// become (0, -1) and (2, 0).
TEST_F(InkModel, InsertedInkIsADrawingAnchoredAtItsPathHoldingTheDrawnInk) {
  struct Case {
    const char *what;
    int32_t docType;
    Points points;
    int32_t posId, sizeId;
    int32_t pos[2], size[2];
    Points moved;
  } const cases[] = {
      {"DOCX: a child anchor",
       330,
       {{kInch, -2 * kInch}, {3 * kInch, -kInch}},
       P::Edr_Style_PropertyType_Drawing_ChildAnchorPos,
       P::Edr_Style_PropertyType_Drawing_ChildAnchorSize,
       {kInch, kInch},
       {2 * kInch, kInch},
       {{0, -kInch}, {2 * kInch, 0}}},
      {"PPTX: a client anchor; a flat stroke is 26 units high",
       332,
       {{kInch, -kInch}, {2 * kInch, -kInch}},
       P::Edr_Style_PropertyType_Drawing_ClientAnchorPos,
       P::Edr_Style_PropertyType_Drawing_ClientAnchorSize,
       {kInch, kInch},
       {kInch, 26},
       {{0, 0}, {kInch, 0}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The document type decides which pair of anchor properties is written, so it must be set
    // before the ink is inserted. Both cases share one document, each in a new parent group.
    ASSERT_EQ(Edr_setDocType(doc_, c.docType), 0);
    Edr_Object *drawing = insert(c.points);
    ASSERT_NE(drawing, nullptr);
    uint32_t type = 0, manager = 0;
    void *data = nullptr;
    ASSERT_EQ(Edr_Obj_getGroupType(doc_, drawing, &type), 0);
    EXPECT_EQ(type, intern("drawingInk"));
    ASSERT_EQ(Edr_Obj_getGroupManager(doc_, drawing, &manager, &data), 0);
    EXPECT_EQ(manager, static_cast<uint32_t>(Edr_ManagerType_Drawing));
    int has = 0;
    ASSERT_EQ(Edr_Obj_hasStyle(doc_, drawing, "Shape", &has), 0);
    EXPECT_EQ(has, 1);
    Edr_StyleRule *inlineRule = rule(drawing, edr_groupstyle::kInlineStyleRule);
    ASSERT_NE(inlineRule, nullptr);
    EXPECT_EQ(Edr_StyleRule_getProperty(inlineRule, P::Edr_Style_PropertyType_Drawing_fNoLineDrawDash)->data.number,
              0x80000);
    EXPECT_EQ(Edr_StyleRule_getProperty(inlineRule, P::Edr_Style_PropertyType_Drawing_fNoFillHitTest)->data.number,
              0x100000);
    Edr_StyleRule *anchor = rule(drawing, edr_groupstyle::kAttributeStyleRule);
    ASSERT_NE(anchor, nullptr);
    const Edr_Style_Property *pos = Edr_StyleRule_getProperty(anchor, c.posId);
    const Edr_Style_Property *size = Edr_StyleRule_getProperty(anchor, c.sizeId);
    ASSERT_NE(pos, nullptr);
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(pos->value, V::Edr_Style_PropertyValue_Kind_PositionedOrigins);
    EXPECT_EQ(pos->data.position[0], c.pos[0]);
    EXPECT_EQ(pos->data.position[1], c.pos[1]);
    EXPECT_EQ(size->data.position[0], c.size[0]);
    EXPECT_EQ(size->data.position[1], c.size[1]);
    // Starts at -1 so that a call that succeeds without writing a kind doesn't pass by chance.
    int kind = -1;
    ASSERT_EQ(Edr_Object_isShape(doc_, drawing, &kind), 0);
    EXPECT_EQ(kind, c.docType == 330 ? drawing_shape::kChildAnchor : drawing_shape::kClientAnchor);
    // The caller's path now starts at the anchor's top left.
    EXPECT_EQ(translated_, c.moved);

    Edr_Object *inkGroup = child(drawing);
    ASSERT_NE(inkGroup, nullptr);
    ASSERT_EQ(Edr_Obj_getGroupType(doc_, inkGroup, &type), 0);
    EXPECT_EQ(type, intern("inkML"));
    InkML_Info *info = ink(drawing);
    ASSERT_NE(info, nullptr);
    void *priv = nullptr;
    ASSERT_EQ(Edr_Obj_getPrivData(doc_, inkGroup, &priv), 0);
    // The record found through the drawing and the private data of the ink group are one object,
    // so an edit made through either is seen by both.
    EXPECT_EQ(priv, info);
    EXPECT_EQ(pointsOf(info->path), c.moved);
    EXPECT_EQ(info->contextCount, 0);
    ASSERT_EQ(info->brushCount, 1);
    EXPECT_STREQ(info->brushes[0].id, "br0");
    EXPECT_EQ(info->brushes[0].width, kInch / 5);
    EXPECT_EQ(info->brushes[0].height, kInch / 10);
    Children made = children(inkGroup);
    // Nine style primitives come first and the path last; the later tests expect the same row
    // after the ink is drawn again.
    EXPECT_EQ(made.kinds, "sssssssssp");
    EXPECT_EQ(made.styles[P::Edr_Style_PropertyType_WenaxStrokeWidth].data.number, kInch / 5);
    EXPECT_EQ(Edr_Style_Color_getRgba(&made.styles[P::Edr_Style_PropertyType_WenaxStrokeColor].data.color),
              0xFF0000FFu);
    EXPECT_EQ(InkML_Info_isEdited(info), 0);
  }
}

// An empty path is accepted, unlike a null one: the drawing and its ink group are made, but the
// ink group has no record and no children. Calls that need the record then return 8, while the dot
// question simply answers no.
TEST_F(InkModel, InkWithoutAPathLeavesAnEmptyInkGroupAndNullArgumentsAreRefused) {
  Edr_Object *parent = group(root_, "Page");
  Wasp_Path *empty = pathOf({});
  EXPECT_EQ(Edr_Obj_insertInkInGroup(nullptr, parent, empty, 1, 1, 0, 0, 1), 8);
  EXPECT_EQ(Edr_Obj_insertInkInGroup(doc_, nullptr, empty, 1, 1, 0, 0, 1), 8);
  EXPECT_EQ(Edr_Obj_insertInkInGroup(doc_, parent, nullptr, 1, 1, 0, 0, 1), 8);
  // The refused calls must not leave a partly built drawing under the parent.
  EXPECT_EQ(Edr_Obj_countChildren(doc_, parent), 0);
  EXPECT_EQ(Edr_Obj_insertInkInGroup(doc_, parent, empty, 1, 1, 0, 0, 1), 0);
  Wasp_Path_destroy(empty);
  Edr_Object *drawing = child(parent);
  ASSERT_NE(drawing, nullptr);
  Edr_Object *inkGroup = child(drawing);
  ASSERT_NE(inkGroup, nullptr);
  EXPECT_EQ(Edr_Obj_countChildren(doc_, inkGroup), 0);
  EXPECT_EQ(ink(drawing), nullptr);
  EXPECT_EQ(Edr_Drawing_setInkSize(doc_, drawing, kInch, kInch), 8);
  EXPECT_EQ(Edr_Drawing_isInkDot(doc_, drawing), 0);
  InkML_Info *info = nullptr;
  EXPECT_EQ(Edr_Drawing_getInkMlInfo(doc_, nullptr, &info), 8);
  EXPECT_EQ(Edr_Drawing_getInkMlInfo(doc_, drawing, nullptr), 8);
  EXPECT_EQ(Edr_Drawing_setInkLineRule(doc_, drawing, nullptr), 8);
  EXPECT_EQ(Edr_Drawing_scaleInk(nullptr, drawing, kInch, kInch), 8);
}

TEST_F(InkModel, ALineRuleRecoloursResizesAndFadesTheInkAndDrawsItAgain) {
  Edr_Object *drawing = insert({{0, 0}, {kInch, -kInch}});
  Edr_Object *inkGroup = child(drawing);
  // This handle to the first drawn child is kept so the old object can still be asked for its
  // parent after the ink has been drawn again.
  Edr_Object *before = child(inkGroup);
  Edr_StyleRule *line = nullptr;
  ASSERT_EQ(Edr_StyleRule_create(&line), 0);
  rules_.push_back(line);
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyNumber(&p, P::Edr_Style_PropertyType_Drawing_lineWidth, 12700);  // a point
  ASSERT_EQ(Edr_StyleRule_addProperty(line, &p), 0);
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyNumber(&p, P::Edr_Style_PropertyType_Drawing_lineOpacity, 0x8000);
  ASSERT_EQ(Edr_StyleRule_addProperty(line, &p), 0);
  Edr_Style_initialiseProperty(&p);
  const Edr_Style_Color blue{0, 0, 255, 255};
  Edr_Style_setPropertyColor(&p, P::Edr_Style_PropertyType_Drawing_lineColor, &blue);
  ASSERT_EQ(Edr_StyleRule_addProperty(line, &p), 0);
  // Others are ignored.
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyNumber(&p, P::Edr_Style_PropertyType_Drawing_fillColor, 7);
  ASSERT_EQ(Edr_StyleRule_addProperty(line, &p), 0);
  ASSERT_EQ(Edr_Drawing_setInkLineRule(doc_, drawing, line), 0);

  InkML_Info *info = ink(drawing);
  ASSERT_NE(info, nullptr);
  // The reference is used again after the second rule below, which changes the same brush in
  // place.
  const InkML_Brush &b = info->brushes[0];
  // A point is 1/72 inch, and 65536 / 72 is 910.2, kept as 910. The single line width sets both
  // brush dimensions, replacing the fifth and tenth of an inch given at insertion.
  EXPECT_EQ(b.width, 910);
  EXPECT_EQ(b.height, 910);
  // The children were made again: the old ones are gone from the group.
  Children now = children(inkGroup);
  EXPECT_EQ(now.kinds, "sssssssssp");
  EXPECT_EQ(Edr_Obj_hasParent(doc_, before), 0);
  EXPECT_EQ(now.styles[P::Edr_Style_PropertyType_WenaxStrokeWidth].data.number, 910);
  // The colour's alpha and the opacity both set the transparency: the later of the two in the rule holds.
  const Edr_Style_Color drawn = now.styles[P::Edr_Style_PropertyType_WenaxStrokeColor].data.color;
  EXPECT_EQ(drawn.b, 255);
  EXPECT_EQ(drawn.r, 0);
  // The colour's alpha would give transparency 0 and the opacity 128. The check doesn't depend on
  // which came later: it asks that the drawn alpha agree with the brush.
  EXPECT_EQ(drawn.a, 255 - b.transparency);
  EXPECT_EQ(InkML_Info_isEdited(info), 1);

  // The opacity alone: 0x8000 is transparency 128.
  Edr_StyleRule *fade = nullptr;
  ASSERT_EQ(Edr_StyleRule_create(&fade), 0);
  rules_.push_back(fade);
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyNumber(&p, P::Edr_Style_PropertyType_Drawing_lineOpacity, 0x8000);
  ASSERT_EQ(Edr_StyleRule_addProperty(fade, &p), 0);
  ASSERT_EQ(Edr_Drawing_setInkLineRule(doc_, drawing, fade), 0);
  EXPECT_EQ(b.transparency, 128);
  // Half opacity gives transparency 128, so the drawn alpha is 255 - 128, or 127. The fade has to
  // reach the plain colour style as well as the brush.
  EXPECT_EQ(children(inkGroup).styles[P::Edr_Style_PropertyType_Color].data.color.a, 127);
}

// Insertion puts the top left at the origin, so the points start as (0, -1), (1, 0) and (2, -1)
// inches. Stretching about the origin then keeps that corner in place, and the anchor's corner
// still matches the ink.
TEST_F(InkModel, ResizingAndScalingStretchTheInkAndDrawItAgain) {
  Edr_Object *drawing = insert({{0, 0}, {kInch, kInch}, {2 * kInch, 0}});
  Edr_Object *inkGroup = child(drawing);
  InkML_Info *info = ink(drawing);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->bounds, (BoundingBox{0, -kInch, 2 * kInch, 0}));
  Edr_Object *before = child(inkGroup);
  // These arguments are factors, twice the width and the same height, while setInkSize below takes
  // the lengths to reach.
  ASSERT_EQ(Edr_Drawing_scaleInk(doc_, drawing, 2 * kInch, kInch), 0);
  EXPECT_EQ(info->bounds, (BoundingBox{0, -kInch, 4 * kInch, 0}));
  Children scaled = children(inkGroup);
  EXPECT_EQ(scaled.kinds, "sssssssssp");
  EXPECT_EQ(Edr_Obj_hasParent(doc_, before), 0);
  ASSERT_EQ(Edr_Drawing_setInkSize(doc_, drawing, kInch, 3 * kInch), 0);
  EXPECT_EQ(info->bounds, (BoundingBox{0, -3 * kInch, kInch, 0}));
  // The ink is 4 inches wide and 1 high by now, so the factors are 1/4 and 3: the middle point
  // goes from (2, 0) to (1/2, 0) and the outer ones drop to -3.
  EXPECT_EQ(pointsOf(info->path), (Points{{0, -3 * kInch}, {kInch / 2, 0}, {kInch, -3 * kInch}}));
  EXPECT_EQ(children(inkGroup).kinds, "sssssssssp");
  EXPECT_EQ(InkML_Info_isEdited(info), 1);
  EXPECT_EQ(Edr_Drawing_isInkDot(doc_, drawing), 0);
}

TEST_F(InkModel, ADotKeepsItsSizeAndIsReportedUnlessItIsAGroupShape) {
  // A lone point drawn as a stroke of no length.
  Edr_Object *drawing = insert({{kInch, -kInch}, {kInch, -kInch}});
  Edr_Object *inkGroup = child(drawing);
  InkML_Info *info = ink(drawing);
  ASSERT_NE(info, nullptr);
  // Bounds and points are copied out, since info keeps pointing at the live record and would
  // otherwise be compared with itself.
  const BoundingBox bounds = info->bounds;
  const Points points = pointsOf(info->path);
  Edr_Object *before = child(inkGroup);
  EXPECT_EQ(Edr_Drawing_isInkDot(doc_, drawing), 1);
  ASSERT_EQ(Edr_Drawing_setInkSize(doc_, drawing, 3 * kInch, 2 * kInch), 0);
  EXPECT_EQ(info->bounds, bounds);
  EXPECT_EQ(pointsOf(info->path), points);
  EXPECT_EQ(InkML_Info_isEdited(info), 0);
  // The old child still has its parent, which shows that the resize, having changed nothing,
  // didn't draw the ink again.
  EXPECT_EQ(Edr_Obj_hasParent(doc_, before), 1);
  EXPECT_EQ(Edr_Drawing_isInkDot(doc_, drawing), 1);
  // The tag changes the answer, not the ink: the record still holds the same single spot, but a
  // drawing tagged as a group shape isn't reported as a dot.
  ASSERT_EQ(Edr_Obj_setW3CPropertyString(doc_, drawing, u"SaveShapeTag", u"grpSp"), 0);
  EXPECT_EQ(Edr_Drawing_isInkDot(doc_, drawing), 0);
  EXPECT_EQ(Edr_Drawing_isInkDot(nullptr, drawing), 0);
}

// The copier marks the new record edited even when its source is not, and the source is checked
// first so that the mark can't have been carried over. The copy belongs to the caller, who frees
// it with the matching destructor.
TEST_F(InkModel, ACopiedInkGroupCarriesAnEditedRecord) {
  Edr_Object *drawing = insert({{0, 0}, {kInch, -kInch}});
  InkML_Info *info = ink(drawing);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(InkML_Info_isEdited(info), 0);
  void *copy = nullptr;
  ASSERT_EQ(InkML_Info_opaqueDataCopier(info, &copy), 0);
  EXPECT_EQ(InkML_Info_isEdited(static_cast<InkML_Info *>(copy)), 1);
  InkML_Info_opaqueDataDestructor(copy);
}

}  // namespace
