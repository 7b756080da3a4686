// Drawing one shape through the drawing walk: outlines of DrawingML presets from their guides (each
// operator, the built-ins, constants, every compiled-in preset), flips, rotation by document family, group
// shapes and their child space, fill modes, line ends and dashes, theme references, pictures, the container
// stack, the shape's text in its area, and the link colouring of slide text that layout puts back.
#include <pthread.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <array>
#include <deque>
#include <string>
#include <vector>

#include "display/clip.h"
#include "drawing/shapedefinitions.h"
#include "drawing_layout_fixture.h"
#include "preset_names.h"
#include "edr/events.h"
#include "display/services.h"
#include "image/gradient.h"
#include "image/image.h"
#include "layout/counter.h"
#include "image/subsystem.h"
#include "pal/shutdown.h"
#include "properties/properties.h"
#include "properties/property_callbacks.h"
#include "layout/hooks.h"
#include "url/url.h"
#include "wasp/bitmap.h"
#include "layout/packer.h"
#include "layout/shape.h"
#include "layoutstore/displaylist.h"
#include "pal/mem.h"
#include "wasp/path.h"
#include "wasp/stroke.h"
#include "wasp/bbox.h"
#include "wasp/transform.h"

namespace {

using drawing_layout_test::DrawingFixture;
using P = Edr_Style_PropertyType;
using V = Edr_Style_PropertyValue;

// Every static object below the chain, in drawing order.
void collect(DisplayCont *chain, std::vector<Edr_Layout_StaticObject *> *out) {
  // The loop follows siblings and the recursion follows groups, so a group's children come out
  // before the container behind it. Containers of any other kind are passed over, and a null chain
  // adds nothing. The pointers are borrowed and end with the containers.
  for (DisplayCont *c = chain; c != nullptr; c = c->next) {
    if (c->kind == display_cont::kObjects) {
      for (Edr_Layout_StaticObject *o = c->first.objects; o != nullptr; o = o->next) out->push_back(o);
    } else if (c->kind == display_cont::kGroup) {
      collect(c->first.children, out);
    }
  }
}

// The points of a path's elements, in order.
std::vector<Wasp_Point> points(const Wasp_Path *path) {
  std::vector<Wasp_Point> out;
  // A static member of a local struct converts to the plain function pointer the table wants. It
  // can capture nothing, so the vector travels through the user pointer.
  struct Walk {
    static long point(const int32_t *p, void *user, const int32_t *, const int32_t *) {
      static_cast<std::vector<Wasp_Point> *>(user)->push_back({p[0], p[1]});
      return 0;
    }
  };
  // Only moves and lines have a callback, so no point of a curve is recorded. The outlines read
  // with this function, the rectangle and the right triangle, have straight sides.
  Wasp_Path_ElementFns fns{};
  fns.fns[Wasp_Path_Move] = Walk::point;
  fns.fns[Wasp_Path_Line] = Walk::point;
  Wasp_Path_processElements(path, &fns, &out);
  return out;
}

// Offers two ways to draw. run() lays out a whole drawing made of document objects, while
// bareFrame() builds one shape frame by hand for calls to makeAndDisplayPath, setColor or the
// drawing hook. In both, the output hangs behind root_container_. The Office Art hooks are shared
// between tests, so SetUp copies them before installing shapes and TearDown puts the copy back,
// which leaves a test free to replace them.
class ShapeTest : public DrawingFixture {
 protected:
  void SetUp() override {
    DrawingFixture::SetUp();
    if (HasFatalFailure()) return;
    officeArt_ = *Layout_getOfficeArtHooks();
    Layout_installShapes();
    // Objects free their gradients and pictures through the display records' image services.
    images_.destroyImage = Image_destroy;
    images_.destroyGradient = Gradient_Fill_destroy;
    Edr_Layout_installImageServices(&images_);
    Edr_DrawingInfo_get(doc_)->ooxml = 1;
    list_ = Edr_Layout_List_create();
    ASSERT_NE(list_, nullptr);
    state_.list = list_;
    state_.engine = ctx_;
  }
  void TearDown() override {
    // The order matters. The frames' stacks refer to containers, so they go before the chain. The
    // chain's objects free gradients and pictures through images_, so that service is taken away
    // only after the chain is destroyed.
    dropFrames();
    DisplayCont_destroy(root_container_->next);
    // The root container is the base fixture's and outlives the chain. Without this reset it would
    // go on pointing at freed containers.
    root_container_->next = nullptr;
    Edr_Layout_installImageServices(nullptr);
    *Layout_getOfficeArtHooks() = officeArt_;
    Edr_Layout_List_destroyContent(list_);
    Edr_Layout_List_destroy(list_);
    Edr_Style_Palette_destroy(palette_);
    DrawingFixture::TearDown();
  }
  // Each call starts from the rule the group has at that moment, so properties set one after
  // another on a shape add up. A group without an inline rule gives null, and a new rule is made
  // for it. The ASSERT_ macros leave this helper only, so the calling test carries on after a
  // failure.
  void inlineProperty(Edr_Object *g, const Edr_Style_Property &p) {
    Edr_StyleRule *rule = nullptr;
    ASSERT_EQ(Edr_Obj_getGroupInlineStyleRule(doc_, g, &rule), 0);
    if (rule == nullptr) {
      ASSERT_EQ(Edr_StyleRule_create(&rule), 0);
    }
    ASSERT_EQ(Edr_StyleRule_addPropertyUnique(rule, &p, nullptr), 0);
    ASSERT_EQ(Edr_Obj_setGroupInlineStyleRule(doc_, g, rule), 0);
  }
  // Serves for sizes as well as positions: anchor passes a width and a height as x and y.
  static Edr_Style_Property position(int32_t id, int32_t x, int32_t y) {
    Edr_Style_Property p;
    Edr_Style_clearProperty(&p);
    Edr_Style_setPropertyPosition(&p, id, V::Edr_Style_PropertyValue_Kind_PositionedOrigins, x, y);
    return p;
  }
  // A leaf shape of the preset in the target at the box (16.16 inches, y downward).
  Edr_Object *shape(Edr_Object *target, const char *preset, BoundingBox box, bool child = true) {
    Edr_Object *s = group(target, preset);
    styles(s, {"Shape"});
    anchor(s, box, child);
    return s;
  }
  // Stores the box as its top-left corner and its size, not as two corners: {1, 1, 3, 2} inches
  // becomes position (1, 1) and size (2, 1). The flag picks the same kind of anchor for both
  // properties, since a position and a size of different kinds would not describe one box.
  void anchor(Edr_Object *s, BoundingBox box, bool child = true) {
    inlineProperty(s, position(child ? P::Edr_Style_PropertyType_Drawing_ChildAnchorPos
                                     : P::Edr_Style_PropertyType_Drawing_ClientAnchorPos,
                               box.x0, box.y0));
    // The subtraction is done in 64 bits because overflow of a signed 32-bit one is undefined. For
    // INT32_MAX - INT32_MIN it gives 2^32 - 1, which narrows to a size of -1.
    inlineProperty(s, position(child ? P::Edr_Style_PropertyType_Drawing_ChildAnchorSize
                                     : P::Edr_Style_PropertyType_Drawing_ClientAnchorSize,
                               // Sizes of hostile boxes wrap, as a file's 32-bit fields would.
                               static_cast<int32_t>(int64_t{box.x1} - box.x0),
                               static_cast<int32_t>(int64_t{box.y1} - box.y0)));
  }
  // Lays the drawing out with a 30-colour palette whose entry n is (n, 2n, 3n).
  long run(Edr_Object *drawing, std::vector<Edr_Style_Property> extra = {}) {
    // Made on the first run of a test and kept for later ones. Tests rely on its entries: 5 is (5,
    // 10, 15) and 10 is (10, 20, 30). The largest component is 3 x 29 = 87, so the casts to a byte
    // lose nothing.
    if (palette_ == nullptr) {
      EXPECT_EQ(Edr_Style_Palette_create(&palette_, 30), 0);
      for (int32_t i = 0; i < 30; ++i) {
        Edr_Style_Color c{static_cast<uint8_t>(i), static_cast<uint8_t>(2 * i), static_cast<uint8_t>(3 * i), 255};
        Edr_Style_Palette_fill(palette_, i, &c);
      }
    }
    // The property gets a copy, so palette_ stays the fixture's own: it can be copied again by the
    // next run, and TearDown destroys it.
    Edr_Style_Palette *copy = nullptr;
    EXPECT_EQ(Edr_Style_Palette_copy(&copy, palette_), 0);
    Edr_Style_Property p;
    Edr_Style_initialiseProperty(&p);
    Edr_Style_setPropertyPalette(&p, copy);
    Edr_Style_Context *s = style({p});
    Edr_Style_destroyProperty(&p);
    // The function takes over the extra properties: each is applied to the style and then
    // destroyed. A caller must neither use nor destroy them afterwards.
    for (Edr_Style_Property &e : extra) {
      EXPECT_EQ(Edr_Style_applyProperty(s, &e), 0);
      Edr_Style_destroyProperty(&e);
    }
    ObjInfo item{};
    item.object = drawing;
    item.style = s;
    EXPECT_EQ(Edr_StyleSheets_lock(doc_, nullptr), 0);
    // Uses live_ and not state_, because the text tests put a state of their own there. The error
    // is kept until the style sheets are unlocked, so that a caller's ASSERT_ cannot leave them
    // locked.
    long err = Layout_Drawing_process(live_, &item);
    Edr_StyleSheets_unlock(doc_);
    return err;
  }
  std::vector<Edr_Layout_StaticObject *> objects() const {
    std::vector<Edr_Layout_StaticObject *> out;
    collect(root_container_->next, &out);
    return out;
  }
  // A shape with both a fill and an outline leaves two path objects. The stroked attribute tells
  // them apart, so each appears in just one of the two answers, still in drawing order.
  std::vector<Edr_Layout_StaticObject *> pathObjects(bool stroked) const {
    std::vector<Edr_Layout_StaticObject *> out;
    for (Edr_Layout_StaticObject *o : objects())
      if (o->kind == LayoutObject_Path && o->u.path.attrs->stroked == (stroked ? 1 : 0)) out.push_back(o);
    return out;
  }
  // Gives the box as displayed: the path's points taken through the object's own transform, or
  // through the identity where it has none. Y points up here, so a shape from 1 to 2 inches down
  // the page has y0 = -2 inches and y1 = -1 inch.
  static BoundingBox pathBox(const Edr_Layout_StaticObject *o) {
    BoundingBox b{};
    Wasp_Path_getBoundingBox(nullptr, o->u.path.path, o->transform != nullptr ? o->transform : Wasp_Transform_getId(),
                             &b);
    return b;
  }

  // A frame of its own for a w by h shape at the origin, drawing into a container of its own.
  Layout_ShapeFrame *bareFrame(int32_t w, int32_t h) {
    // Fills in by hand what the drawing walk would give a shape at depth 1. The context comes
    // zeroed, so it has no palette and no properties until a test sets them. A new objects
    // container is the single entry on the frame's stack, and tests read what was drawn from
    // stack.entries[0].container.
    auto *c = static_cast<Layout_DrawingContext *>(Pal_Mem_calloc(1, sizeof(Layout_DrawingContext)));
    EXPECT_NE(c, nullptr);
    c->document = doc_;
    c->drawingInfo = Edr_DrawingInfo_get(doc_);
    c->state = &state_;
    c->container = root_container_;
    drawingContexts_.push_back(c);
    frames_.push_back({});
    Layout_ShapeFrame *f = &frames_.back();
    f->context = c;
    f->properties = &c->properties;
    f->area = {0, 0, w, h};
    f->width = w;
    f->height = h;
    f->depth = 1;
    DisplayCont *objects = nullptr;
    DisplayCont_Header hd{};
    hd.document = doc_;
    hd.box = *BoundingBox_getMax();
    EXPECT_EQ(Layout_Container_create(&objects, &hd, nullptr), 0);
    Layout_Container_add(root_container_, objects);
    // The container is also linked behind root_container_, which is how objects() finds it and how
    // TearDown comes to destroy it.
    Layout_ContainerEntry first = {root_container_, nullptr, objects, nullptr};
    EXPECT_EQ(Layout_ContainerStack_push(&f->stack, &first), 0);
    return f;
  }
  void dropFrames() {
    // Frames go before contexts because f->properties points into the context. Both lists are left
    // empty, so a second call does nothing. ShapePictureTest depends on that: it calls this early,
    // and the TearDown of ShapeTest calls it again.
    for (Layout_ShapeFrame &f : frames_) Layout_ContainerStack_free(&f.stack);
    frames_.clear();
    for (Layout_DrawingContext *c : drawingContexts_) {
      clearDownProperties(&c->properties);
      Pal_Mem_free(c);
    }
    drawingContexts_.clear();
  }

  Layout_OfficeArtHooks officeArt_{};
  Edr_Layout_ImageServices images_{};
  Layout_State *live_ = &state_;  // the state drawings are laid out in
  Edr_Layout_List *list_ = nullptr;
  Edr_Style_Palette *palette_ = nullptr;
  std::vector<Layout_DrawingContext *> drawingContexts_;
  // A deque and not a vector: bareFrame hands out pointers to the elements, and adding to the end
  // of a deque leaves existing elements where they are. A vector could move them, and pointers
  // given out earlier would dangle.
  std::deque<Layout_ShapeFrame> frames_;
};

// A preset record made by hand: the path stream, the guides' formulas and the constants.
struct Record {
  // 64-bit words give the block the alignment that the definition laid over it needs. get() points
  // into this storage, so its result is good only while the Record lives.
  std::vector<uint64_t> storage;
  const Edr_ShapeDefinition *get() const { return reinterpret_cast<const Edr_ShapeDefinition *>(storage.data()); }
};
Record makeRecord(const std::vector<uint16_t> &paths, const std::vector<uint16_t> &formulas,
                  const std::vector<int32_t> &constants, std::array<uint16_t, 4> textRect = {0, 0, 0, 0}) {
  size_t pathBytes = paths.size() * 2, formulaBytes = (formulas.size() + 1) * 2;
  // The block holds the header, the path stream, the formulas with one more word for their end
  // mark, then the constants. constantsOffset counts 4-byte words, so the start is rounded up to a
  // multiple of 4. The arc test's 20 bytes of path and 2 of formulas make 22, which are padded to
  // 24.
  size_t constantsAt = (sizeof(Edr_ShapeDefinition) + pathBytes + formulaBytes + 3) / 4 * 4;
  size_t total = constantsAt + constants.size() * 4;
  Record r;
  // Rounds the size up to whole 64-bit words. The zero fill also covers the padding and the header
  // fields not set below.
  r.storage.assign((total + 7) / 8, 0);
  auto *bytes = reinterpret_cast<uint8_t *>(r.storage.data());
  auto *d = reinterpret_cast<Edr_ShapeDefinition *>(bytes);
  std::memcpy(bytes + sizeof(Edr_ShapeDefinition), paths.data(), pathBytes);
  auto *f = reinterpret_cast<uint16_t *>(bytes + sizeof(Edr_ShapeDefinition) + pathBytes);
  // data() of an empty vector may be null, and memcpy must not get a null pointer even for zero
  // bytes. The copy of the constants is guarded for the same reason.
  if (!formulas.empty()) std::memcpy(f, formulas.data(), formulas.size() * 2);
  f[formulas.size()] = Edr_ShapeFormula_End;
  // This pointer leads into the record's own storage. Moving the Record keeps the buffer and so
  // the pointer, but a copy would still point at the formulas of the first one.
  d->formulas = f;
  d->constantCount = static_cast<uint32_t>(constants.size());
  d->constantsOffset = static_cast<uint32_t>(constantsAt / 4);
  if (!constants.empty()) std::memcpy(bytes + constantsAt, constants.data(), constants.size() * 4);
  std::memcpy(d->textRect, textRect.data(), sizeof(d->textRect));
  return r;
}
// A one-path stream: a unit square of guide references 8 (w) and 19 (h) with the path word.
std::vector<uint16_t> squarePath(uint16_t word) {
  // References 30 and 29 are built-in guides with the value 0, so the outline runs (0, 0), (w, 0),
  // (w, h), (0, h) and closes. It needs no formulas or constants, which leaves a test free to
  // choose its own.
  return {word, Edr_ShapePath_MoveTo, 30, 29, Edr_ShapePath_LineTo, 8, 29, Edr_ShapePath_LineTo, 8, 19,
          Edr_ShapePath_LineTo, 30, 19, Edr_ShapePath_Close, Edr_ShapePath_StreamEnd};
}
// The fill mode sits in the path word from bit Edr_ShapePath_FillShift up. The test of darkened
// and lightened faces builds its words in the same way.
constexpr uint16_t kNormalFill = Edr_ShapePathFill_Norm << Edr_ShapePath_FillShift;
// Paint with the identity as the shape transform.
const Layout_PathPaint &plainPaint() {
  // The paint holds a pointer to the transform and is itself returned by reference, so both are
  // static and outlive the call. 0x10000 is 1 in 16.16, which makes the matrix the identity.
  static Wasp_Transform id = {0x10000, 0, 0, 0x10000, 0, 0};
  static Layout_PathPaint paint = {{0, 0, 0, 255}, &id, nullptr, 0, nullptr};
  return paint;
}

constexpr int32_t kHalf = kInch / 2;

// The box runs from 1 to 3 inches across and from 1 to 2 down. Display y is the negative of
// drawing y, so the lower edge at 2 becomes y0 = -2 inches and the upper edge at 1 becomes y1 = -1
// inch.
TEST_F(ShapeTest, ARectangleIsFilledWhiteAndStrokedBlackInItsBoxTurnedUpward) {
  Edr_Object *d = slideDrawing();
  Edr_Object *s = shape(d, "rect", {kInch, kInch, 3 * kInch, 2 * kInch});
  ASSERT_EQ(run(d), 0);
  std::vector<Edr_Layout_StaticObject *> fills = pathObjects(false), strokes = pathObjects(true);
  ASSERT_EQ(fills.size(), 1u);
  ASSERT_EQ(strokes.size(), 1u);
  BoundingBox b = pathBox(fills[0]);
  EXPECT_EQ(b.x0, kInch);
  EXPECT_EQ(b.x1, 3 * kInch);
  EXPECT_EQ(b.y0, -2 * kInch);
  EXPECT_EQ(b.y1, -kInch);
  EXPECT_EQ(fills[0]->u.path.fill.value.colour.r, 255);
  EXPECT_EQ(fills[0]->object, s);
  // One point in 16.16 inches: 65536 / 72 = 910.2, cut to 910. The test sets no line width, so
  // this is the default.
  EXPECT_EQ(strokes[0]->u.path.attrs->paint.stroke.width, 910);
  // The shape's depth rides in the objects' flags.
  EXPECT_EQ((fills[0]->flags >> 12) & 0xFF, 1u);
}

TEST_F(ShapeTest, APositiveRotationTurnsTheShapeClockwiseAboutItsCentre) {
  Edr_Object *d = slideDrawing();
  Edr_Object *s = shape(d, "rect", {kInch, kInch, 3 * kInch, 2 * kInch});
  inlineNumber(s, P::Edr_Style_PropertyType_Drawing_rotation, 90 << 16);
  ASSERT_EQ(run(d), 0);
  std::vector<Edr_Layout_StaticObject *> fills = pathObjects(false);
  ASSERT_EQ(fills.size(), 1u);
  // The first point is where the outline starts, the top-left corner. Its offset from the centre
  // is (-1, -0.5) inches, and a clockwise quarter turn with y downward makes that (0.5, -1), hence
  // the place checked below. Another corner, or a turn the other way, would land elsewhere.
  std::vector<Wasp_Point> corners = points(fills[0]->u.path.path);
  ASSERT_FALSE(corners.empty());
  // The top-left corner (1, 1) turns a quarter clockwise about (2, 1.5) to (2.5, 0.5), y up on the page.
  EXPECT_NEAR(corners[0].x, 5 * kInch / 2, 2);
  EXPECT_NEAR(corners[0].y, -kInch / 2, 2);
}

// Each case makes a record whose last guide is the operator under test, runs it without fill or
// stroke, and reads the value left in the context. The two cases with a tiny divisor expect 0 and
// not a huge quotient: 6 x 4 / 10^-17 would be 2.4 x 10^18.
TEST_F(ShapeTest, EachGuideOperatorKeepsItsEpsilonRules) {
  const double kTinyDivisor = 1e-17;
  // Angles count 60000 to the degree, so 2700000 is 45 degrees and 5400000 is 90. Cat2 and Sat2
  // share the length 10 out over a 3-4-5 triangle: 10 x 3 / 5 = 6 and 10 x 4 / 5 = 8. Pin holds b
  // between a and c, and the lower limit wins when the two cross, so 20, 12, 10 gives 20.
  struct Case {
    uint16_t op;
    double a, b, c;
    double expected;
  } cases[] = {
      {Edr_ShapeFormula_MulDiv, 6, 4, 3, 8},
      {Edr_ShapeFormula_MulDiv, 6, 4, kTinyDivisor, 0},
      {Edr_ShapeFormula_AddSub, 6, 4, 3, 7},
      {Edr_ShapeFormula_AddDiv, 6, 4, 5, 2},
      {Edr_ShapeFormula_AddDiv, 6, 4, -kTinyDivisor, 0},
      {Edr_ShapeFormula_IfElse, 1, 4, 3, 4},
      {Edr_ShapeFormula_IfElse, 0, 4, 3, 3},
      {Edr_ShapeFormula_Abs, -6, 0, 0, 6},
      {Edr_ShapeFormula_At2, 1, 1, 0, 2700000},
      {Edr_ShapeFormula_Cat2, 10, 3, 4, 6},
      {Edr_ShapeFormula_Cos, 10, 5400000, 0, 0},
      {Edr_ShapeFormula_Max, 3, 5, 0, 5},
      {Edr_ShapeFormula_Min, 3, 5, 0, 3},
      {Edr_ShapeFormula_Mod, 2, 3, 6, 7},
      {Edr_ShapeFormula_Pin, 0, 5, 10, 5},
      {Edr_ShapeFormula_Pin, 0, 12, 10, 10},
      {Edr_ShapeFormula_Pin, 20, 12, 10, 20},
      {Edr_ShapeFormula_Sat2, 10, 3, 4, 8},
      {Edr_ShapeFormula_Sin, 10, 5400000, 0, 10},
      {Edr_ShapeFormula_Sqrt, 49, 0, 0, 7},
      {Edr_ShapeFormula_Tan, 10, 2700000, 0, 10},
      {Edr_ShapeFormula_Val, 42, 0, 0, 42},
  };
  // The number of arguments each operator takes, indexed by its code, so the order must follow the
  // Edr_ShapeFormula_ values. A wrong count would put the formula words out of step with the
  // operators.
  static const int kArguments[18] = {3, 3, 3, 3, 1, 2, 3, 2, 2, 2, 3, 3, 3, 2, 1, 2, 1, 1};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.op);
    Layout_ShapeFrame *f = bareFrame(2 * kInch, kInch);
    // Guides 31 and 32 are a and b; guide 34 is c, or +-1 / 10^8 / 10^9 = +-10^-17 (below 2^-52) made by
    // guide 33; the case's formula is the last guide.
    const bool tiny = std::fabs(k.c) == kTinyDivisor;
    // Reference 292 is the first constant, 291 the second, and so on down to 287 for the sixth.
    // Constants are whole numbers, so 10^-17 cannot be stored as one. It is reached in two steps
    // instead: guide 33 = 1 x 1 / 10^8, then guide 34 = guide 33 x 1 / 10^9.
    std::vector<int32_t> constants = {static_cast<int32_t>(k.a), static_cast<int32_t>(k.b),
                                      tiny ? (k.c < 0 ? -1 : 1) : static_cast<int32_t>(k.c), 1, 100000000,
                                      1000000000};
    // The record's own guides are numbered from 31, after the 31 built-in ones. Both branches
    // below add two guides, so c is guide 34 either way and the argument list can be the same for
    // each case.
    std::vector<uint16_t> formulas = {Edr_ShapeFormula_Val, 292, Edr_ShapeFormula_Val, 291};
    if (tiny)
      formulas.insert(formulas.end(), {Edr_ShapeFormula_MulDiv, 290, 289, 288, Edr_ShapeFormula_MulDiv, 33, 289, 287});
    else
      formulas.insert(formulas.end(), {Edr_ShapeFormula_Val, 290, Edr_ShapeFormula_Val, 290});
    formulas.push_back(k.op);
    const uint16_t arguments[3] = {31, 32, 34};
    for (int i = 0; i < kArguments[k.op]; ++i) formulas.push_back(arguments[i]);
    Record r = makeRecord(squarePath(kNormalFill), formulas, constants);
    ASSERT_EQ(makeAndDisplayPath(f, r.get(), nullptr, {}, nullptr, &plainPaint()), 0);
    const Layout_GuideContext &g = f->context->guides;
    // The count is checked first because it is used to index the last guide; with no guides the
    // index would be -1.
    ASSERT_GE(g.guideCount, 1);
    EXPECT_NEAR(g.guides[g.guideCount - 1], k.expected, 1e-6);
  }
}

TEST_F(ShapeTest, TheBuiltInGuidesOfATwoByOneInchShapeAndReferencesPastTheGuides) {
  Layout_ShapeFrame *f = bareFrame(2 * kInch, kInch);
  Record r = makeRecord(squarePath(kNormalFill), {Edr_ShapeFormula_Val, 292, Edr_ShapeFormula_Val, 291}, {7, 9});
  ASSERT_EQ(makeAndDisplayPath(f, r.get(), nullptr, {}, nullptr, &plainPaint()), 0);
  const Layout_GuideContext &g = f->context->guides;
  // ss is the shorter side, here the height. The sides differ so that a guide taken from the wrong
  // one gives a wrong number.
  const int32_t w = 2 * kInch, h = kInch, ss = kInch;
  // In the order of the built-in references 0 to 30. The first three are 90, 180 and 270 degrees.
  // The divisions are of integers (65536 / 6 = 10922), so the built-in guides are expected as
  // whole numbers too.
  const double expected[31] = {5400000, 10800000, 16200000, ss,    ss / 6, ss / 8, ss / 16, ss / 32,
                               w,       w / 2,    w / 2,    w / 3, w / 4,  w / 5,  w / 6,   w / 8,
                               w / 12,  w / 32,   w,        h,     h / 2,  h / 2,  h / 3,   h / 4,
                               h / 5,   h / 6,    h / 8,    h / 10, h,     0,      0};
  for (uint32_t i = 0; i < 31; ++i) EXPECT_EQ(getArg(&g, i), expected[i]) << Edr_ShapeDefinition_builtInGuides[i];
  EXPECT_EQ(getArg(&g, 31), 7);
  EXPECT_EQ(getArg(&g, 32), 9);
  // Past the two guides a reference is constant 292 - reference, and nothing beyond the constants.
  EXPECT_EQ(getArg(&g, 292), 7);
  EXPECT_EQ(getArg(&g, 291), 9);
  // There are only two constants, so 290, which would be the third, gives 0. So does 33, which
  // lies past the last guide and far below the constants, and so does 0xFFFF, for which 292 -
  // reference is negative.
  EXPECT_EQ(getArg(&g, 290), 0);
  EXPECT_EQ(getArg(&g, 33), 0);
  EXPECT_EQ(getArg(&g, 0xFFFF), 0);
}

TEST_F(ShapeTest, EveryCompiledInPresetDrawsAtLeastOneNonEmptyPathOnATwoByOneInchShape) {
  std::vector<std::string> names = presetNames();
  ASSERT_EQ(names.size(), 187u);
  std::vector<uint32_t> atoms;
  for (const std::string &n : names) atoms.push_back(intern(n.c_str()));
  LayoutPathAttrs fill{}, stroke{};
  fill.paint.fill.evenOdd = 1;
  stroke.stroked = 1;
  stroke.paint.stroke.width = 910;
  for (size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    const Edr_ShapeDefinition *d = nullptr;
    ASSERT_EQ(Edr_ShapeDefinition_find(doc_, atoms[i], &d), 0);
    ASSERT_NE(d, nullptr);
    // A frame for each preset, so that the container read below holds the objects of this preset
    // alone.
    Layout_ShapeFrame *f = bareFrame(2 * kInch, kInch);
    Wasp_Transform id;
    Wasp_Transform_setId(&id);
    Layout_PathPaint paint{};
    paint.transform = &id;
    ASSERT_EQ(makeAndDisplayPath(f, d, &fill, {255, 0, 0, 255}, &stroke, &paint), 0);
    int nonEmpty = 0;
    for (Edr_Layout_StaticObject *o = f->stack.entries[0].container->first.objects; o != nullptr; o = o->next) {
      BoundingBox b = pathBox(o);
      // Extent in one direction is enough: a level line has y0 equal to y1 and is still drawn.
      // Asking for both would reject presets made of a single straight line.
      if (b.x0 < b.x1 || b.y0 < b.y1) ++nonEmpty;
    }
    EXPECT_GE(nonEmpty, 1);
  }
}

TEST_F(ShapeTest, ARoundRectangleTakesItsAdjustListDefaultUnlessTheShapeSetsIt) {
  const Edr_ShapeDefinition *d = nullptr;
  ASSERT_EQ(Edr_ShapeDefinition_find(doc_, intern("roundRect"), &d), 0);
  ASSERT_NE(d, nullptr);
  struct Case {
    bool set;
    int32_t adjust;
    double corner;  // guide x1 = ss * a / 100000
  } cases[] = {{false, 0, kInch * 16667.0 / 100000}, {true, 50000, kInch * 0.5}};
  for (const Case &k : cases) {
    Layout_ShapeFrame *f = bareFrame(2 * kInch, kInch);
    if (k.set) {
      // The drawing walk is not run here, so the property is filed by hand in the three places
      // that must agree: the value in its slot, the mark that the slot is filled, and the id in
      // the list of used slots.
      Edr_Style_Property p = number(P::Edr_Style_PropertyType_Drawing_adjustValue, k.adjust);
      f->properties->slots[p.id] = p;
      f->properties->filled[p.id] = 1;
      f->properties->used[f->properties->count++] = static_cast<uint16_t>(p.id);
    }
    ASSERT_EQ(makeAndDisplayPath(f, d, nullptr, {}, nullptr, &plainPaint()), 0);
    const Layout_GuideContext &g = f->context->guides;
    ASSERT_GE(g.guideCount, 3);
    // The default of 16667 gives 65536 x 0.16667 = 10922.9, and 50000 gives half the shorter side,
    // 32768. The narrow tolerance shows that a guide keeps its fraction, unlike the built-in ones.
    EXPECT_NEAR(g.guides[2], k.corner, 1e-6);
  }
}

TEST_F(ShapeTest, DarkenAndLightenFacesShadeOrTintTheFillAndTakeNoGradient) {
  struct Case {
    uint16_t mode;
    int32_t kind;
    int32_t parameter;
  } cases[] = {{Edr_ShapePathFill_Darken, Edr_Style_ColorTransform_Shade, 60000},
               {Edr_ShapePathFill_DarkenLess, Edr_Style_ColorTransform_Shade, 75000},
               {Edr_ShapePathFill_Lighten, Edr_Style_ColorTransform_Tint, 60000},
               {Edr_ShapePathFill_LightenLess, Edr_Style_ColorTransform_Tint, 75000}};
  // The stops lie directly behind the gradient's header, hence the room for two of them in the
  // same block. Zeroed memory leaves the first stop at position 0, and the second is put at
  // 0x10000, which is 1.
  Edr_Style_Gradient *gradient = static_cast<Edr_Style_Gradient *>(
      Pal_Mem_calloc(1, sizeof(Edr_Style_Gradient) + 2 * sizeof(Edr_Style_GradientStop)));
  ASSERT_NE(gradient, nullptr);
  gradient->count = 2;
  Edr_Style_Gradient_stops(gradient)[1].position = 0x10000;
  LayoutPathAttrs fill{};
  const Edr_Style_Color colour{200, 100, 50, 255};
  for (const Case &k : cases) {
    Layout_ShapeFrame *f = bareFrame(kInch, kInch);
    Record r = makeRecord(squarePath(static_cast<uint16_t>(k.mode << Edr_ShapePath_FillShift)), {}, {});
    Wasp_Transform id;
    Wasp_Transform_setId(&id);
    Layout_PathPaint paint{};
    paint.transform = &id;
    // The gradient is offered in each case, so a solid fill below shows that the face turned it
    // down, not that there was none to take.
    paint.gradient = gradient;
    ASSERT_EQ(makeAndDisplayPath(f, r.get(), &fill, colour, nullptr, &paint), 0);
    Edr_Layout_StaticObject *o = f->stack.entries[0].container->first.objects;
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->u.path.attrs->fillMode, k.mode);
    ASSERT_EQ(o->u.path.fill.kind, edr_layout_fill::kSolid);
    // The expected colour comes from the same transform function. What is tested is which
    // transform and parameter a mode picks, not the colour arithmetic.
    Edr_Style_Color expected = colour;
    Edr_Style_Color_transform(&expected, k.kind, k.parameter);
    EXPECT_EQ(Edr_Style_Color_getRgba(&o->u.path.fill.value.colour), Edr_Style_Color_getRgba(&expected));
  }
  // A plain face keeps the gradient.
  Layout_ShapeFrame *f = bareFrame(kInch, kInch);
  Record r = makeRecord(squarePath(kNormalFill), {}, {});
  Wasp_Transform id;
  Wasp_Transform_setId(&id);
  Layout_PathPaint paint{};
  paint.transform = &id;
  paint.gradient = gradient;
  ASSERT_EQ(makeAndDisplayPath(f, r.get(), &fill, colour, nullptr, &paint), 0);
  ASSERT_NE(f->stack.entries[0].container->first.objects, nullptr);
  EXPECT_EQ(f->stack.entries[0].container->first.objects->u.path.fill.kind, edr_layout_fill::kGradient);
  // The paint only borrows the gradient, which served the four shaded faces and the plain one, so
  // it is freed once here.
  Pal_Mem_free(gradient);
}

TEST_F(ShapeTest, AnArcWithANegativeSweepRunsTheOtherWay) {
  // From the top of a circle of radius 1 inch about (1, 1): a quarter turn each way.
  auto arcEnd = [&](int32_t sweepConstant) {
    Layout_ShapeFrame *f = bareFrame(2 * kInch, 2 * kInch);
    // Starts at (w / 2, 0), the top of the circle, with radii w / 2 and h / 2. The start angle is
    // constant 292, which is 270 degrees and so the top when y points down; the sweep is constant
    // 291. A sweep of +90 degrees ends on the right at (2, 1) inches, one of -90 on the left at
    // (0, 1).
    Record r = makeRecord({0, Edr_ShapePath_MoveTo, 9, 30, Edr_ShapePath_ArcTo, 9, 20, 292, 291,
                           Edr_ShapePath_StreamEnd},
                          {}, {16200000, sweepConstant});
    LayoutPathAttrs stroke{};
    stroke.stroked = 1;
    Wasp_Transform id;
    Wasp_Transform_setId(&id);
    Layout_PathPaint paint{};
    paint.transform = &id;
    EXPECT_EQ(makeAndDisplayPath(f, r.get(), nullptr, {}, &stroke, &paint), 0);
    Wasp_Point end{};
    Edr_Layout_StaticObject *o = f->stack.entries[0].container->first.objects;
    // With nothing drawn the end stays at (0, 0), and the checks for y = -1 inch then fail instead
    // of a null pointer being read.
    if (o != nullptr) Wasp_Path_endPoint(o->u.path.path, &end);
    return end;
  };
  // Shape space has y downward and the display mirrors it: (2, 1) and (0, 1) come out at y = -1.
  Wasp_Point forward = arcEnd(5400000), back = arcEnd(-5400000);
  EXPECT_NEAR(forward.x, 2 * kInch, 8);
  EXPECT_NEAR(forward.y, -kInch, 8);
  EXPECT_NEAR(back.x, 0, 8);
  EXPECT_NEAR(back.y, -kInch, 8);
}

TEST_F(ShapeTest, AFlipToTheLeftMirrorsTheOutlineWithinItsBox) {
  const BoundingBox box = {kInch, kInch, 3 * kInch, 2 * kInch};
  Edr_Object *d = slideDrawing();
  shape(d, "rtTriangle", box);
  Edr_Object *flipped = shape(d, "rtTriangle", box);
  inlineKeyword(flipped, P::Edr_Style_PropertyType_Drawing_flip, V::Edr_Style_PropertyValue_Left);
  ASSERT_EQ(run(d), 0);
  std::vector<Edr_Layout_StaticObject *> fills = pathObjects(false);
  ASSERT_EQ(fills.size(), 2u);
  std::vector<Wasp_Point> plain = points(fills[0]->u.path.path), mirrored = points(fills[1]->u.path.path);
  ASSERT_EQ(plain.size(), mirrored.size());
  ASSERT_FALSE(plain.empty());
  for (size_t i = 0; i < plain.size(); ++i) {
    // Both triangles stand in the same box, the unflipped one as the reference. The flip keeps the
    // order of the points and changes x alone: a point on the left edge at 1 inch goes to 1 + 3 -
    // 1 = 3 inches.
    EXPECT_EQ(mirrored[i].x, box.x0 + box.x1 - plain[i].x);
    EXPECT_EQ(mirrored[i].y, plain[i].y);
  }
}

// Office Art outlines as a rectangle of the size given, for documents whose presets the Office Art library
// builds.
long rectangleOutline(WenaxContext *, uint32_t, int32_t w, int32_t h, Layout_AdjustFn, void *, int32_t,
                      Wasp_Path *path, Layout_ExtraPath **) {
  // The height may be negative, so the two y values are put in order: h = -5 gives y from -5 to 0.
  // The other arguments of the hook have no part in the outline.
  BoundingBox b = {0, h < 0 ? h : 0, w, h < 0 ? 0 : h};
  return Wasp_Path_box(path, &b);
}

// The Office Art shape names as the Office Art library gives them, of which a test needs the rectangle's.
const char *officeArtName(int32_t type) { return type == 1 ? "rect" : "Unknown shape type"; }

TEST_F(ShapeTest, ANearVerticalTurnTurnsTheAreaOfAnOfficeArtShapeButNotOfAPresentationMlOne) {
  Layout_getOfficeArtHooks()->makePath = rectangleOutline;
  Edr_ShapeDefinition_installShapeNames(officeArtName);
  // At 60 degrees (near vertical) a 2 by 1 inch area turned first shows 2.23 wide and 1.87 high; one that is
  // not turned shows the other way round.
  const double s = std::sin(3.14159265358979 / 3), c = 0.5;
  // At 60 degrees the sine is 0.866 and the cosine 0.5. Type 332 keeps its area, so the outline is
  // 2 x 0.5 + 0.866 = 1.87 inches wide and 2 x 0.866 + 0.5 = 2.23 high. Type 326 has its area
  // turned first, so the same two numbers change places.
  struct Case {
    int32_t docType;
    double width;  // of the outline as drawn, inches
    double height;
  } cases[] = {{332, 2 * c + s, 2 * s + c}, {326, c + 2 * s, s + 2 * c}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.docType);
    // The type and the flag are set before the shape definitions are dropped and made anew,
    // because they decide which kind of definition is made. In another order the second case would
    // run on the definitions of the first.
    ASSERT_EQ(Edr_setDocType(doc_, k.docType), 0);
    Edr_DrawingInfo_get(doc_)->ooxml = k.docType == 332 ? 1 : 0;
    // The document kind decides between parsed presets and Office Art stubs.
    Edr_ShapeDefinitions_destroy(doc_);
    Edr_Drawing_shapeTypeAdded(doc_);
    root_container_->next = nullptr;
    Edr_Object *d = slideDrawing();
    Edr_Object *shapeObject = shape(d, "rect", {kInch, kInch, 3 * kInch, 2 * kInch});
    inlineNumber(shapeObject, P::Edr_Style_PropertyType_Drawing_rotation, 60 << 16);
    ASSERT_EQ(run(d), 0);
    std::vector<Edr_Layout_StaticObject *> fills = pathObjects(false);
    ASSERT_EQ(fills.size(), 1u);
    BoundingBox b = pathBox(fills[0]);
    EXPECT_NEAR(b.x1 - b.x0, k.width * kInch, 64);
    EXPECT_NEAR(b.y1 - b.y0, k.height * kInch, 64);
    // Centred where the box was.
    EXPECT_NEAR((b.x0 + b.x1) / 2, 2 * kInch, 64);
    EXPECT_NEAR((b.y0 + b.y1) / 2, -3 * kInch / 2, 64);
    // Emptying the chain after each case leaves the next one to count its own objects only. The
    // reset of next keeps TearDown from destroying the same containers again.
    DisplayCont_destroy(root_container_->next);
    root_container_->next = nullptr;
  }
  // TearDown puts the Office Art hooks back but not the shape names, so the test removes those
  // itself.
  Edr_ShapeDefinition_installShapeNames(nullptr);
}

// In the second case the child's left edge at 1.5 inches lies 0.5 from the child space's corner at
// 1. The area is twice as wide as that space, so the edge lands at 0 + 0.5 x 2 = 1 inch. Its top
// at 1.25 becomes 0.25 x 2 = 0.5 inch down, which is -0.5 with y up. In the first case the scale
// is 1 and the corners coincide, so nothing moves.
TEST_F(ShapeTest, AGroupMapsItsChildrenFromItsChildSpaceIntoItsArea) {
  struct Case {
    BoundingBox area;     // the group's anchor
    int32_t extentWidth;  // its child space from (1, 1)
    int32_t extentHeight;
    BoundingBox expected;  // the child's outline, y up
  } cases[] = {
      // The extent equals the area: children stand at their child coordinates.
      {{kInch, kInch, 3 * kInch, 2 * kInch}, 2 * kInch, kInch,
       {3 * kInch / 2, -3 * kInch / 2, 2 * kInch, -5 * kInch / 4}},
      // Twice the extent: twice the size, from the area's corner.
      {{0, 0, 4 * kInch, 2 * kInch}, 2 * kInch, kInch, {kInch, -kInch, 2 * kInch, -kInch / 2}},
  };
  for (const Case &k : cases) {
    root_container_->next = nullptr;
    Edr_Object *d = slideDrawing();
    Edr_Object *g = group(d, "grpSp");
    anchor(g, k.area);
    inlineProperty(g, position(P::Edr_Style_PropertyType_Drawing_GroupPos, kInch, kInch));
    inlineProperty(g, position(P::Edr_Style_PropertyType_Drawing_GroupExtent, k.extentWidth, k.extentHeight));
    shape(g, "rect", {3 * kInch / 2, 5 * kInch / 4, 2 * kInch, 3 * kInch / 2});
    ASSERT_EQ(run(d), 0);
    std::vector<Edr_Layout_StaticObject *> fills = pathObjects(false);
    ASSERT_EQ(fills.size(), 1u);
    BoundingBox b = pathBox(fills[0]);
    EXPECT_EQ(b.x0, k.expected.x0);
    EXPECT_EQ(b.y0, k.expected.y0);
    EXPECT_EQ(b.x1, k.expected.x1);
    EXPECT_EQ(b.y1, k.expected.y1);
    // The child is one level deeper.
    EXPECT_EQ((fills[0]->flags >> 12) & 0xFF, 2u);
    DisplayCont_destroy(root_container_->next);
    root_container_->next = nullptr;
  }
}

// The children of a group are drawn once each, in their order, however many there are.
TEST_F(ShapeTest, AGroupDrawsEveryChildOnceInItsOrder) {
  for (int32_t count : {1, 2, 7}) {
    SCOPED_TRACE(count);
    root_container_->next = nullptr;
    Edr_Object *d = slideDrawing();
    Edr_Object *g = group(d, "grpSp");
    anchor(g, {0, 0, 8 * kInch, kInch});
    inlineProperty(g, position(P::Edr_Style_PropertyType_Drawing_GroupPos, 0, 0));
    inlineProperty(g, position(P::Edr_Style_PropertyType_Drawing_GroupExtent, 8 * kInch, kInch));
    // The children are half an inch wide and start an inch apart, so the left edge tells which
    // child an object belongs to: child i starts at i inches. The group's area equals its child
    // space, so no scaling comes in.
    for (int32_t i = 0; i < count; i++) shape(g, "rect", {i * kInch, 0, i * kInch + kInch / 2, kInch / 2});
    ASSERT_EQ(run(d), 0);
    std::vector<Edr_Layout_StaticObject *> fills = pathObjects(false);
    ASSERT_EQ(fills.size(), static_cast<size_t>(count));
    for (int32_t i = 0; i < count; i++) EXPECT_EQ(pathBox(fills[static_cast<size_t>(i)]).x0, i * kInch);
    DisplayCont_destroy(root_container_->next);
    root_container_->next = nullptr;
  }
}

// Dash patterns of three widths and one gap, so that a test sees whether a line was dashed.
int32_t *dashes(int32_t, int32_t, int32_t width) {
  // The array is handed over to whoever asked for the pattern. It holds two lengths and then -1 as
  // the end mark: a width of 910 gives 2730 on and 910 off. A failed allocation gives null.
  auto *d = static_cast<int32_t *>(Pal_Mem_malloc(3 * sizeof(int32_t)));
  if (d != nullptr) {
    d[0] = 3 * width;
    d[1] = width;
    d[2] = -1;
  }
  return d;
}

TEST_F(ShapeTest, LineWidthsArrowheadsAndDashes) {
  Layout_getOfficeArtHooks()->makeDashPattern = dashes;
  // Line widths are set in EMU, 914400 to the inch, and come out in 65536ths of an inch: 12700
  // gives 910, 6350 gives 455, and 3000 gives 215. The last is below the hairline limit, so its
  // width becomes 0.
  struct Case {
    int32_t widthEmu;
    int32_t endArrow;
    int32_t dashing;
    int32_t width;
    int32_t triangleLength;  // 0: no triangle end
    bool dashed;
    bool hairline;
  } cases[] = {
      // 1 point with a medium triangle: (910 + 1365) x 3.
      {12700, 1, 0, 910, (910 + 1365) * 3, false, false},
      // Below 684 units the triangle's unit is 2048.
      {6350, 2, 0, 455, 2048 * 3, false, false},
      // A dashed line with an end arrowhead is drawn solid; without one it is dashed.
      {12700, 1, 6, 910, (910 + 1365) * 3, false, false},
      {12700, 0, 6, 910, 0, true, false},
      // 227 units or less is a hairline, never dashed.
      {3000, 0, 6, 0, 0, false, true},
  };
  for (const Case &k : cases) {
    // Packs the three inputs into one number that can be read off by its digits: 12700, 1 and 6
    // show as 1270016.
    SCOPED_TRACE(k.widthEmu * 100 + k.endArrow * 10 + k.dashing);
    root_container_->next = nullptr;
    Edr_Object *d = slideDrawing();
    Edr_Object *s = shape(d, "line", {kInch, kInch, 3 * kInch, 2 * kInch});
    inlineNumber(s, P::Edr_Style_PropertyType_Drawing_lineWidth, k.widthEmu);
    if (k.endArrow != 0) inlineNumber(s, P::Edr_Style_PropertyType_Drawing_lineEndArrowhead, k.endArrow);
    if (k.dashing != 0) inlineNumber(s, P::Edr_Style_PropertyType_Drawing_lineDashing, k.dashing);
    ASSERT_EQ(run(d), 0);
    std::vector<Edr_Layout_StaticObject *> strokes = pathObjects(true);
    ASSERT_EQ(strokes.size(), 1u);
    const Wasp_StrokeStyle &st = strokes[0]->u.path.attrs->paint.stroke;
    EXPECT_EQ(st.width, k.width);
    // Bit 0 of the stroke's flags marks a hairline.
    EXPECT_EQ((st.flags & 1) != 0, k.hairline);
    if (k.triangleLength != 0) {
      EXPECT_EQ(Wasp_StrokeStyle_endCap(&st), Wasp_Cap_Triangle);
      EXPECT_EQ(st.triangleLength, k.triangleLength);
    }
    EXPECT_EQ(st.dash != nullptr, k.dashed);
    DisplayCont_destroy(root_container_->next);
    root_container_->next = nullptr;
  }
}

TEST_F(ShapeTest, ColoursFromOfficeArtWordsPaletteIndexesAndTheDefault) {
  Layout_ShapeFrame *f = bareFrame(kInch, kInch);
  Edr_Style_Palette *palette = nullptr;
  ASSERT_EQ(Edr_Style_Palette_create(&palette, 12), 0);
  for (int32_t i = 0; i < 12; ++i) {
    Edr_Style_Color c{static_cast<uint8_t>(10 * i), 1, 2, 255};
    Edr_Style_Palette_fill(palette, i, &c);
  }
  auto colourOf = [&](const Edr_Style_Property *p, int32_t defaultIndex, long *err) {
    Edr_Style_Color c{};
    *err = setColor(f, p, defaultIndex, &c);
    return Edr_Style_Color_getRgba(&c);
  };
  // The top byte of a colour word tells how to read the rest. With 0x00 the bytes below are blue,
  // green and red, so 0x00332211 is (0x11, 0x22, 0x33). With 0x08 or 0x01 the low byte is a
  // palette index: entry 3 is (30, 1, 2), which is 0x1E0102, and entry 5 starts with 50, or 0x32.
  // With 0x10 the colour is read like a plain one, but its alpha is 0.
  Edr_Style_Property rgb = number(P::Edr_Style_PropertyType_Drawing_fillColor, 0x00332211);
  Edr_Style_Property scheme = number(P::Edr_Style_PropertyType_Drawing_fillColor, 0x08000003);
  Edr_Style_Property indexed = number(P::Edr_Style_PropertyType_Drawing_fillColor, 0x01000005);
  Edr_Style_Property clear = number(P::Edr_Style_PropertyType_Drawing_fillColor, 0x10332211);
  Edr_Style_Property direct = color(P::Edr_Style_PropertyType_Drawing_fillColor, 0x11223380);
  // An index property brings its own alpha: entry 7 is (70, 1, 2), and with 128 it gives
  // 0x46010280. The palette's alpha of 255 is not used.
  Edr_Style_Property index;
  Edr_Style_initialiseProperty(&index);
  Edr_Style_setPropertyColorIndex(&index, P::Edr_Style_PropertyType_Drawing_fillColor, 7, 128);
  long err = 0;
  // Without a palette only the colours that need one fail.
  EXPECT_EQ(colourOf(&rgb, 1, &err), 0x112233FFu);
  EXPECT_EQ(err, 0);
  colourOf(&scheme, 1, &err);
  EXPECT_EQ(err, kLayout_ShapeNotGroup);
  // A null property asks for the default index. Without a palette that gives opaque black and no
  // error, unlike a colour word that names a palette entry. With the palette below, default index
  // 1 gives (10, 1, 2).
  EXPECT_EQ(colourOf(nullptr, 1, &err), 0x000000FFu);
  EXPECT_EQ(err, 0);
  f->context->palette = palette;
  EXPECT_EQ(colourOf(&scheme, 1, &err), 0x1E0102FFu);
  EXPECT_EQ(colourOf(&indexed, 1, &err), 0x320102FFu);
  EXPECT_EQ(colourOf(&clear, 1, &err), 0x11223300u);
  EXPECT_EQ(colourOf(&direct, 1, &err), 0x11223380u);
  EXPECT_EQ(colourOf(&index, 1, &err), 0x46010280u);
  EXPECT_EQ(colourOf(nullptr, 1, &err), 0x0A0102FFu);
  // The context borrowed the palette and lives until TearDown, so the pointer is taken out before
  // the palette is destroyed.
  f->context->palette = nullptr;
  Edr_Style_Palette_destroy(palette);
}


// Drawing nested group shapes on a small stack, as a deep file would on the layout thread.
struct DeepRun {
  // Carries the call's input to the thread and its result back. The result starts at -1, so a
  // thread that never got to the call cannot pass for a success, which is 0.
  Layout_State *state;
  ObjInfo item;
  long result = -1;
};
// Has the signature pthread_create asks for. The error goes back through the struct, which lives
// on the test's stack until the thread is joined, so the thread's own return value is not needed.
void *runDeepDrawing(void *data) {
  auto *run = static_cast<DeepRun *>(data);
  run->result = Layout_Drawing_process(run->state, &run->item);
  return nullptr;
}

TEST_F(ShapeTest, TenThousandNestedGroupShapesAreCutShortInsteadOfOverflowingTheStack) {
  Edr_Object *d = slideDrawing();
  Edr_Object *g = d;
  for (int i = 0; i < 10000; ++i) {
    g = group(g, "grpSp");
    anchor(g, {0, 0, kInch, kInch});
  }
  shape(g, "rect", {0, 0, kInch, kInch});
  // Built here and not through run(), because the layout call itself has to be made on the other
  // thread. The lock stays with the test's thread, which takes it before the start and releases it
  // after the join.
  ObjInfo item{};
  item.object = d;
  item.style = style({});
  DeepRun run{&state_, item};
  ASSERT_EQ(Edr_StyleSheets_lock(doc_, nullptr), 0);
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  // One MiB for 10000 levels leaves about 104 bytes a level, too little for a recursion that
  // follows them all. Without a limit on the depth this would end in a stack overflow and not in a
  // failed check.
  ASSERT_EQ(pthread_attr_setstacksize(&attr, 1024 * 1024), 0);
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attr, runDeepDrawing, &run), 0);
  pthread_attr_destroy(&attr);
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
  Edr_StyleSheets_unlock(doc_);
  // Cutting the nesting short is no error: layout reports success and leaves the deeper shapes
  // out.
  EXPECT_EQ(run.result, 0);
  // The innermost shape lay past the cut.
  EXPECT_TRUE(pathObjects(false).empty());
}

// What the text's block placement saw, and the Boxes of content it leaves at the top left of its area.
struct TextFlow {
  BoundingBox area{};
  // The anchor test works out from this how much free height is left to share out.
  int32_t contentHeight = kInch / 4;
  long result = 0;
  Edr_Object *run = nullptr;  // a link run whose colour is read while the text is laid out
  uint32_t runColour = 0;
  uint16_t runUnderline = 0;
  int calls = 0;
};
TextFlow &textFlow() {
  // The placement hook has no argument for a test's own data, so the hook and the tests meet in
  // this one static. SetUp of ShapeTextTest resets it for each test.
  static TextFlow f;
  return f;
}
// Stands in for block layout. It records the area offered to the text and the link run's colour
// and underline as they are during layout. Then it returns the error set by the test, or leaves
// one box in the state's list and joins it to the state's extent.
long placeText(Layout_State **state, Edr_Object *, Layout_Iter *, Edr_Style_Context *, Margin *) {
  Layout_State *s = *state;
  TextFlow &f = textFlow();
  f.calls++;
  f.area = *Packer_getLayoutArea(s->packer);
  if (f.run != nullptr) {
    // c and u point into the rule, so their values are copied out before the rule is destroyed.
    // Without an inline rule the recorded values keep what they had.
    Edr_StyleRule *rule = nullptr;
    if (Edr_Obj_getGroupInlineStyleRule(s->document, f.run, &rule) == 0 && rule != nullptr) {
      if (const Edr_Style_Property *c = Edr_StyleRule_getProperty(rule, P::Edr_Style_PropertyType_Color))
        f.runColour = Edr_Style_Color_getRgba(&c->data.color);
      if (const Edr_Style_Property *u = Edr_StyleRule_getProperty(rule, P::Edr_Style_PropertyType_WenaxUnderlineType))
        f.runUnderline = u->value;
      Edr_StyleRule_destroy(rule);
    }
  }
  // The error is returned after the run has been read, so the failing case has a colour and an
  // underline to check as well.
  if (f.result != 0) return f.result;
  Edr_Layout_StaticObject *o = Edr_Layout_StaticObject_create(nullptr, LayoutObject_Box, nullptr, nullptr, 0);
  if (o == nullptr) return 1;
  // Y points up, so the top of the area is y1. The box hangs from there, half an inch wide and
  // contentHeight high.
  o->box = {f.area.x0, f.area.y1 - f.contentHeight, f.area.x0 + kInch / 2, f.area.y1};
  Edr_Layout_List_addToEnd(s->list, o);
  Layout_Box_join(&s->extentBox, &o->box);
  return 0;
}

// Replaces block placement with placeText and points live_ at a layout state made for the test.
// That state is lent the root container, the list, the engine and the page description of the
// fixture, so objects() reads the output as in the other tests.
class ShapeTextTest : public ShapeTest {
 protected:
  void SetUp() override {
    ShapeTest::SetUp();
    if (HasFatalFailure()) return;
    hooksSaved_ = *Layout_getHooks();
    Layout_getHooks()->placeBlock = placeText;
    textFlow() = TextFlow{};
    // Text is laid out as blocks, which need a state of the walk's own making.
    live_ = Layout_State_createFirstState(doc_);
    ASSERT_NE(live_, nullptr);
    live_->rootContainer = root_container_;
    live_->list = list_;
    live_->engine = ctx_;
    live_->pageDesc = &desc_;
  }
  void TearDown() override {
    *Layout_getHooks() = hooksSaved_;
    // live_ still equals &state_ when SetUp stopped early, and state_ is not this class's to
    // destroy. Otherwise the list, container and page description are taken out first, because
    // they are only lent and ShapeTest frees the list and the chain itself.
    if (live_ != &state_) {
      Layout_Counter_popAll(live_);
      live_->list = nullptr;
      live_->rootContainer = nullptr;
      live_->pageDesc = nullptr;
      Layout_State_destroy(live_);
      live_ = &state_;
    }
    ShapeTest::TearDown();
  }
  // A shape with a text body that is laid out as a block.
  Edr_Object *textShape(Edr_Object *d, BoundingBox box, Edr_Object **body) {
    Edr_Object *s = shape(d, "rect", box);
    *body = group(s, "TxBody");
    // The display value is what brings the body to the placeBlock hook, and so to placeText.
    inlineKeyword(*body, P::Edr_Style_PropertyType_Display, V::Edr_Style_PropertyValue_Block);
    return s;
  }
  // In these tests boxes are what placeText leaves, so this picks the text out from among the
  // shape's paths.
  std::vector<Edr_Layout_StaticObject *> boxes() const {
    std::vector<Edr_Layout_StaticObject *> out;
    for (Edr_Layout_StaticObject *o : objects())
      if (o->kind == LayoutObject_Box) out.push_back(o);
    return out;
  }
  Layout_Hooks hooksSaved_{};
};

TEST_F(ShapeTextTest, TextWithoutARectangleSitsInTheAreaLessItsInsetsAndFollowsItsAnchor) {
  Layout_getOfficeArtHooks()->makePath = rectangleOutline;
  Edr_ShapeDefinition_installShapeNames(officeArtName);
  ASSERT_EQ(Edr_setDocType(doc_, 326), 0);
  Edr_DrawingInfo_get(doc_)->ooxml = 0;
  // A tenth and a twentieth of an inch: 65536 x 0.1 = 6553 and 65536 x 0.05 = 3276, both cut to
  // whole units. The test sets no insets, so these are the defaults.
  const int32_t insetX = 6553, insetY = 3276;
  // The free height is the area less both insets and the content: 65536 - 6552 - 16384 = 42600.
  // The case with anchor 1 puts half of it, 21300, above the content, and the one with anchor 2
  // puts the whole of it there.
  struct Case {
    int32_t anchor;  // Drawing_anchorText, 0 none
    int32_t drop;    // how far the content's top lies below the area's top
  } cases[] = {{0, 0}, {1, (kInch - 2 * insetY - kInch / 4) / 2}, {2, kInch - 2 * insetY - kInch / 4}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.anchor);
    root_container_->next = nullptr;
    Edr_Object *d = slideDrawing();
    Edr_Object *body = nullptr;
    Edr_Object *s = textShape(d, {kInch, kInch, 3 * kInch, 2 * kInch}, &body);
    if (k.anchor != 0) inlineNumber(s, P::Edr_Style_PropertyType_Drawing_anchorText, k.anchor);
    ASSERT_EQ(run(d), 0);
    // The same area is expected for each anchor, because the anchor moves the content after it has
    // been placed and leaves the area alone.
    const BoundingBox &a = textFlow().area;
    EXPECT_EQ(a.x0, kInch + insetX);
    EXPECT_EQ(a.x1, 3 * kInch - insetX);
    EXPECT_EQ(a.y1, -(kInch + insetY));
    std::vector<Edr_Layout_StaticObject *> text = boxes();
    ASSERT_EQ(text.size(), 1u);
    // The box keeps the place that placeText gave it and the anchor's shift is held in the offset,
    // so the two are added.
    EXPECT_NEAR(text[0]->box.y1 + text[0]->offsetY, -(kInch + insetY) - k.drop, 2);
    DisplayCont_destroy(root_container_->next);
    root_container_->next = nullptr;
  }
  Edr_ShapeDefinition_installShapeNames(nullptr);
}

TEST_F(ShapeTextTest, APresentationLinkShowsTheSchemeColourUnderlinedAndTheDocumentKeepsItsOwnRule) {
  // In the second case laying out the text fails. The error must come through, and the link must
  // get its own rule back on that way out too.
  struct Case {
    long placement;  // what laying the text out gives
    long expected;
  } cases[] = {{0, 0}, {1, 1}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.placement);
    root_container_->next = nullptr;
    Edr_Object *d = slideDrawing();
    Edr_Object *body = nullptr;
    textShape(d, {kInch, kInch, 3 * kInch, 2 * kInch}, &body);
    Edr_Object *paragraph = group(body, "TxLevel-1");
    Edr_Object *link = group(paragraph, "a");
    Url *url = Url_create(u"http://example.com/");
    ASSERT_NE(url, nullptr);
    ASSERT_EQ(Edr_Obj_setHyperlink(doc_, link, url, 0), 0);
    Url_destroy(url);
    inlineProperty(link, color(P::Edr_Style_PropertyType_Color, 0xFF0000FF));
    // Reset for each case, since a colour recorded by the one before would satisfy the checks even
    // if the hook were not called.
    textFlow() = TextFlow{};
    textFlow().run = link;
    textFlow().result = k.placement;
    // Recolouring for layout is no change of the document: it must not ask for another layout.
    Edr_Object_clearHeaderBits(link, edr_hdr::kChanged);
    EXPECT_EQ(run(d), k.expected);
    EXPECT_FALSE(Edr_isObjectChanged(link));
    // Palette entry 10 of the fixture's palette is (10, 20, 30).
    EXPECT_EQ(textFlow().runColour, 0x0A141EFFu);
    EXPECT_EQ(textFlow().runUnderline, V::Edr_Style_PropertyValue_Underline);
    Edr_StyleRule *rule = nullptr;
    ASSERT_EQ(Edr_Obj_getGroupInlineStyleRule(doc_, link, &rule), 0);
    ASSERT_NE(rule, nullptr);
    const Edr_Style_Property *c = Edr_StyleRule_getProperty(rule, P::Edr_Style_PropertyType_Color);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(Edr_Style_Color_getRgba(&c->data.color), 0xFF0000FFu);
    // The underline seen during layout was not in the link's rule before, so putting the rule back
    // means that the property is absent, not set to some other value.
    EXPECT_EQ(Edr_StyleRule_getProperty(rule, P::Edr_Style_PropertyType_WenaxUnderlineType), nullptr);
    Edr_StyleRule_destroy(rule);
    DisplayCont_destroy(root_container_->next);
    root_container_->next = nullptr;
  }
}

TEST_F(ShapeTest, FillReferencesTakeTheThemesFillOrBackgroundFillStyle) {
  // References from 1001 up name the background fill styles and those from 1 up the plain ones, so
  // 1001 gives the blue of the first background style and 1 the green of fill style 1. 9 lies past
  // the last style and takes style 3, red. 0 stands for no reference set, which leaves the default
  // white.
  struct Case {
    int32_t reference;
    uint32_t expected;
  } cases[] = {{1001, 0x0000FFFFu}, {1, 0x00FF00FFu}, {3, 0xFF0000FFu}, {9, 0xFF0000FFu}, {0, 0xFFFFFFFFu}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.reference);
    root_container_->next = nullptr;
    Edr_StyleRule *theme = nullptr;
    ASSERT_EQ(Edr_StyleRule_create(&theme), 0);
    const struct {
      int32_t id;
      int32_t colour;  // Office Art colour word: blue, green, red
    } styles[] = {{P::Edr_Style_PropertyType_Drawing_themeBgFillStyle1, 0x00FF0000},
                  {P::Edr_Style_PropertyType_Drawing_themeFillStyle1, 0x0000FF00},
                  {P::Edr_Style_PropertyType_Drawing_themeFillStyle3, 0x000000FF}};
    for (const auto &st : styles) {
      // The theme is a rule within a rule: the theme rule holds a property for each style, and
      // that property holds a rule with the fill colour.
      Edr_StyleRule *fill = nullptr;
      ASSERT_EQ(Edr_StyleRule_create(&fill), 0);
      Edr_Style_Property colour = number(P::Edr_Style_PropertyType_Drawing_fillColor, st.colour);
      ASSERT_EQ(Edr_StyleRule_addPropertyUnique(fill, &colour, nullptr), 0);
      Edr_Style_Property p;
      Edr_Style_initialiseProperty(&p);
      Edr_Style_setPropertyRule(&p, st.id, fill);
      ASSERT_EQ(Edr_StyleRule_addPropertyUnique(theme, &p, nullptr), 0);
      Edr_Style_destroyProperty(&p);
    }
    Edr_Style_Property themeProperty;
    Edr_Style_initialiseProperty(&themeProperty);
    Edr_Style_setPropertyRule(&themeProperty, P::Edr_Style_PropertyType_WenaxDrawingTheme, theme);
    Edr_Object *d = slideDrawing();
    Edr_Object *s = shape(d, "rect", {kInch, kInch, 2 * kInch, 2 * kInch});
    if (k.reference != 0) inlineNumber(s, P::Edr_Style_PropertyType_Drawing_fillRef, k.reference);
    // run() destroys the theme property after applying it, so the test does not.
    ASSERT_EQ(run(d, {themeProperty}), 0);
    std::vector<Edr_Layout_StaticObject *> fills = pathObjects(false);
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(Edr_Style_Color_getRgba(&fills[0]->u.path.fill.value.colour), k.expected);
    DisplayCont_destroy(root_container_->next);
    root_container_->next = nullptr;
  }
}

// A DrawingML gradient fill (fill type 4 with a finished gradient and no Office Art stop list) is drawn with its
// own stops, scheme stops taken from the drawing's palette with their transforms; before, the shape was painted
// from its fill and back colours, and the slide background of such a fill drew nothing.
TEST_F(ShapeTest, ADrawingmlGradientFillIsDrawnWithItsStopsResolvedAgainstThePalette) {
  auto gradientFill = [&](bool schemeStop, int32_t paletteIndex) {
    Edr_Style_Gradient *g = nullptr;
    EXPECT_EQ(Edr_Style_Gradient_create(&g, 2), 0);
    g->units = 1;
    g->shape = Edr_Style_GradientShape_Linear;
    g->geometry[2] = 0xFFFF;
    Edr_Style_GradientStop first{};
    // isIndex tells which form of c is meant, a palette index with its alpha or a plain colour.
    // The form filled in must match it.
    if (schemeStop) {
      first.isIndex = 1;
      first.c.colorIndex.index = paletteIndex;
      first.c.colorIndex.alpha = 255;
    } else {
      first.c.color = {5, 10, 15, 255};
    }
    Edr_Style_GradientStop last{};
    last.position = 0x10000;
    last.c.color = {200, 100, 50, 255};
    EXPECT_EQ(Edr_Style_GradientStops_fill(g, 0, &first), 0);
    EXPECT_EQ(Edr_Style_GradientStops_fill(g, 1, &last), 0);
    Edr_Style_Property p;
    Edr_Style_initialiseProperty(&p);
    Edr_Style_setPropertyGradient(&p, g);
    return p;
  };
  // Entry 5 of the palette is the same colour as the plain first stop, so the two gradient cases
  // can share one expectation. Index 40 lies past the palette's 30 entries.
  struct Case {
    bool scheme;
    int32_t index;
    bool gradient;
  } cases[] = {{false, 0, true}, {true, 5, true}, {true, 40, false}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.index);
    root_container_->next = nullptr;
    Edr_Object *d = slideDrawing();
    Edr_Object *s = shape(d, "rect", {kInch, kInch, 2 * kInch, 2 * kInch});
    inlineNumber(s, P::Edr_Style_PropertyType_Drawing_fillType, 4);
    Edr_Style_Property fill = gradientFill(k.scheme, k.index);
    inlineProperty(s, fill);
    Edr_Style_destroyProperty(&fill);
    ASSERT_EQ(run(d), 0);
    std::vector<Edr_Layout_StaticObject *> fills = pathObjects(false);
    ASSERT_EQ(fills.size(), 1u);
    if (k.gradient) {
      ASSERT_EQ(fills[0]->u.path.fill.kind, edr_layout_fill::kGradient);
      const Gradient_Fill *made = fills[0]->u.path.fill.value.gradient;
      ASSERT_NE(made, nullptr);
      ASSERT_NE(made->ramp, nullptr);
      // Palette entry 5 is (5, 10, 15).
      const uint8_t *start = made->ramp->pixels, *end = made->ramp->pixels + 4 * 255;
      EXPECT_EQ(std::vector<int>(start, start + 3), (std::vector<int>{5, 10, 15}));
      EXPECT_EQ(std::vector<int>(end, end + 3), (std::vector<int>{200, 100, 50}));
    } else {
      // A scheme stop past the palette gives no gradient of its own.
      EXPECT_NE(fills[0]->u.path.fill.kind, edr_layout_fill::kGradient);
    }
    DisplayCont_destroy(root_container_->next);
    root_container_->next = nullptr;
  }
}

// Pictures need the image framework, which must outlive the document's picture store.
class ShapePictureTest : public ShapeTest {
 protected:
  void SetUp() override {
    ShapeTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(ShutdownCallbacks_initialise(ctx_), 0);
    // The engine's own properties are set aside while the test runs with a set of its own, and
    // TearDown puts them back once that set is finalised.
    keptProperties_ = ctx_->properties;
    ctx_->properties = Pal_Properties_initialise(ctx_, u"shapepicturetest");
    ASSERT_NE(ctx_->properties, nullptr);
    ASSERT_EQ(Pal_Properties_initialiseCbHandlers(ctx_), 0);
    ASSERT_EQ(Image_initialise(ctx_, nullptr, 0, 5), 0);
    // The document's picture store frees its pictures through the model's image services.
    modelImages_.destroy = Image_destroy;
    Edr_Services_installImage(&modelImages_);
  }
  void TearDown() override {
    // Does early what the base fixtures would do later, because the document has to go while the
    // image framework is still up. Drawn objects go first, then styles and held groups, then the
    // picture store and the document. The chain, contexts_, held_ and doc_ are left empty or null,
    // so that ShapeTest's TearDown, called last, does not free them again.
    dropFrames();
    DisplayCont_destroy(root_container_->next);
    root_container_->next = nullptr;
    for (Edr_Style_Context *c : contexts_) Edr_Style_Context_destroy(c);
    contexts_.clear();
    for (Edr_Object *g : held_) Edr_Obj_releaseHandle(doc_, g);
    held_.clear();
    // The picture store goes while the image framework is there to free its pictures.
    Edr_DrawingInfo_destroy(doc_);
    Edr_Obj_releaseHandle(doc_, root_);
    Edr_destroy(doc_);
    doc_ = nullptr;
    // Comes after the document is destroyed, since its picture store frees pictures through this
    // service.
    Edr_Services_installImage(nullptr);
    // The pointer is null when SetUp stopped before the framework was up.
    if (ctx_->image != nullptr) Image_finalise(ctx_);
    ShutdownCallbacks_finalise(ctx_);
    Pal_Properties_finaliseCbHandlers(ctx_);
    Pal_Properties_finalise(ctx_, ctx_->properties);
    ctx_->properties = keptProperties_;
    ShapeTest::TearDown();
  }
  Pal_Properties *keptProperties_ = nullptr;
  Edr_ImageServices modelImages_{};
};

TEST_F(ShapePictureTest, APictureTakesItsContrastAndBrightnessAndIsClippedToItsOutline) {
  Wasp_Bitmap *bitmap = nullptr;
  ASSERT_EQ(Wasp_Bitmap_create(&bitmap, 64, 32, Wasp_Format_B5G6R5, 64), 0);
  Image *image = nullptr;
  ASSERT_EQ(Image_createFromWaspBitmap(ctx_, bitmap, nullptr, nullptr, nullptr, &image), 0);
  // The picture store keeps a handle of its own.
  ASSERT_EQ(Edr_Drawing_addBlipImage(doc_, 0, 0, image), 0);
  Image_destroy(image);
  // A value of 0 is not set on the shape at all, so the first case covers missing properties. A
  // contrast of 0x10000, which is 1 in 16.16, is neutral and gives the same 0. 0x20000 gives a
  // contrast of 255, and 0x8000 a brightness of 255.
  struct Case {
    int32_t contrast;  // 0 none
    int32_t brightness;
    int32_t expectedContrast;
    int32_t expectedBrightness;
  } cases[] = {{0, 0, 0, 0}, {0x10000, 0, 0, 0}, {0x20000, 0, 255, 0}, {0x10000, 0x8000, 0, 255}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.contrast + k.brightness);
    root_container_->next = nullptr;
    Edr_Object *d = slideDrawing();
    Edr_Object *s = shape(d, "rect", {kInch, kInch, 2 * kInch, 2 * kInch});
    inlineNumber(s, P::Edr_Style_PropertyType_Drawing_pib, 1);
    inlineNumber(s, P::Edr_Style_PropertyType_Drawing_fNoLineDrawDash, 1 << 19);
    if (k.contrast != 0) inlineNumber(s, P::Edr_Style_PropertyType_Drawing_pictureContrast, k.contrast);
    if (k.brightness != 0) inlineNumber(s, P::Edr_Style_PropertyType_Drawing_pictureBrightness, k.brightness);
    ASSERT_EQ(run(d), 0);
    std::vector<Edr_Layout_StaticObject *> pictures;
    for (Edr_Layout_StaticObject *o : objects())
      if (o->kind == LayoutObject_ImageUrl) pictures.push_back(o);
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(pictures[0]->contrast, k.expectedContrast);
    EXPECT_EQ(pictures[0]->brightness, k.expectedBrightness);
    // The offsets are those of the bottom-left corner with y up: the box from 1 to 2 inches each
    // way gives (1, -2).
    EXPECT_EQ(pictures[0]->offsetX, kInch);
    EXPECT_EQ(pictures[0]->offsetY, -2 * kInch);
    // The picture lies in a clipping container of its own, ahead of the shape's objects.
    bool clipped = false;
    // objects() does not tell which container holds an object, so the tree is walked once more:
    // groups push their children and siblings are followed by next. The picture is looked for as
    // the first object of its container, and clipped stays false if it is found nowhere as such.
    std::vector<DisplayCont *> stack = {root_container_->next};
    while (!stack.empty()) {
      DisplayCont *c = stack.back();
      stack.pop_back();
      for (; c != nullptr; c = c->next) {
        if (c->kind == display_cont::kGroup) stack.push_back(c->first.children);
        if (c->kind == display_cont::kObjects && c->first.objects == pictures[0]) clipped = c->clipList != nullptr;
      }
    }
    EXPECT_TRUE(clipped);
    DisplayCont_destroy(root_container_->next);
    root_container_->next = nullptr;
  }
}

TEST_F(ShapeTextTest, VerticalTextTurnsItsAreaAndItsInsets) {
  Layout_getOfficeArtHooks()->makePath = rectangleOutline;
  Edr_ShapeDefinition_installShapeNames(officeArtName);
  ASSERT_EQ(Edr_setDocType(doc_, 326), 0);
  Edr_DrawingInfo_get(doc_)->ooxml = 0;
  Edr_Object *d = slideDrawing();
  Edr_Object *body = nullptr;
  Edr_Object *s = textShape(d, {kInch, kInch, 3 * kInch, 2 * kInch}, &body);
  inlineNumber(s, P::Edr_Style_PropertyType_Drawing_cdirFont, 1);
  ASSERT_EQ(run(d), 0);
  // The 2 by 1 inch area turned about its centre is 1 wide and 2 high; the insets turn with it: the left
  // and right ones are the top and bottom ones (0.05 inch), the top one the old right one (0.1 inch).
  const BoundingBox &a = textFlow().area;
  // The centre stays at (2, 1.5) inches, so the turned area runs from 1.5 to 2.5 across and its
  // top lies 0.5 down. The 0.05 inch insets then narrow it from the sides, and the 0.1 inch one
  // lowers its top.
  EXPECT_EQ(a.x0, 3 * kInch / 2 + 3276);
  EXPECT_EQ(a.x1, 5 * kInch / 2 - 3276);
  EXPECT_EQ(a.y1, -(kInch / 2 + 6553));
  Edr_ShapeDefinition_installShapeNames(nullptr);
}

// Puts the extreme values on each of five presets together, in four boxes, beside a group with an
// unusable child space. Only the result is checked: odd numbers must not turn into an error, while
// what gets drawn is left open.
TEST_F(ShapeTextTest, HostileShapeValuesGiveResultsNotCrashes) {
  Layout_getOfficeArtHooks()->makeDashPattern = dashes;
  const int32_t kMin = INT32_MIN, kMax = INT32_MAX;
  const struct {
    int32_t id;
    int32_t value;
  } values[] = {
      {P::Edr_Style_PropertyType_Drawing_rotation, kMin},
      {P::Edr_Style_PropertyType_Drawing_rotation, kMax},
      {P::Edr_Style_PropertyType_Drawing_lineWidth, kMax},
      {P::Edr_Style_PropertyType_Drawing_lineWidth, kMin},
      {P::Edr_Style_PropertyType_Drawing_lineEndArrowhead, 1},
      {P::Edr_Style_PropertyType_Drawing_lineEndArrowLength, 99},
      {P::Edr_Style_PropertyType_Drawing_lineDashing, kMax},
      {P::Edr_Style_PropertyType_Drawing_adjustValue, kMax},
      {P::Edr_Style_PropertyType_Drawing_adjust2Value, kMin},
      {P::Edr_Style_PropertyType_Drawing_fillOpacity, kMin},
      {P::Edr_Style_PropertyType_Drawing_fillColor, kMin},
      {P::Edr_Style_PropertyType_Drawing_pib, kMin},
      {P::Edr_Style_PropertyType_Drawing_fillRef, kMax},
      {P::Edr_Style_PropertyType_Drawing_lnRef, kMin},
      {P::Edr_Style_PropertyType_Drawing_cropFromLeft, kMax},
      {P::Edr_Style_PropertyType_Drawing_cdirFont, kMin},
      {P::Edr_Style_PropertyType_Drawing_anchorText, kMax},
      {P::Edr_Style_PropertyType_Drawing_dxTextLeft, kMax},
  };
  // The sizes wrap as anchor stores them. The first box becomes -1 by -1 and the second 1 by 1.
  // The third is empty, and the last has a width of INT32_MAX + 5, which wraps to -2147483644,
  // over a height of 12.
  const BoundingBox boxes[] = {{kMin, kMin, kMax, kMax}, {kMax, kMax, kMin, kMin}, {0, 0, 0, 0}, {-5, -5, kMax, 7}};
  const char *presets[] = {"rect", "arc", "roundRect", "star32", "wedgeEllipseCallout"};
  for (const BoundingBox &box : boxes) {
    root_container_->next = nullptr;
    Edr_Object *d = slideDrawing();
    for (const char *preset : presets) {
      Edr_Object *s = shape(d, preset, box);
      for (const auto &v : values) inlineNumber(s, v.id, v.value);
      Edr_Object *body = group(s, "TxBody");
      inlineKeyword(body, P::Edr_Style_PropertyType_Display, V::Edr_Style_PropertyValue_Block);
    }
    // A group whose child space is empty, inverted and huge.
    Edr_Object *g = group(d, "grpSp");
    anchor(g, box);
    inlineProperty(g, position(P::Edr_Style_PropertyType_Drawing_GroupPos, kMin, kMax));
    inlineProperty(g, position(P::Edr_Style_PropertyType_Drawing_GroupExtent, -1, kMax));
    Edr_Object *child = shape(g, "ellipse", {kMin, 0, kMax, 1});
    inlineNumber(child, P::Edr_Style_PropertyType_Drawing_rotation, 90 << 16);
    long err = run(d);
    EXPECT_EQ(err, 0);
    DisplayCont_destroy(root_container_->next);
    root_container_->next = nullptr;
  }
}

TEST_F(ShapePictureTest, APictureFillIsTiledOnTheOutlineOrClippedToIt) {
  Wasp_Bitmap *bitmap = nullptr;
  ASSERT_EQ(Wasp_Bitmap_create(&bitmap, 16, 16, Wasp_Format_B5G6R5, 64), 0);
  Image *image = nullptr;
  ASSERT_EQ(Image_createFromWaspBitmap(ctx_, bitmap, nullptr, nullptr, nullptr, &image), 0);
  ASSERT_EQ(Edr_Drawing_addBlipImage(doc_, 0, 0, image), 0);
  Image_destroy(image);
  struct Case {
    int32_t tile;   // Drawing_fillTileEnable
    bool clipped;   // the fill stands in a clipping container with the outline
  } cases[] = {{1, false}, {0, true}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.tile);
    root_container_->next = nullptr;
    Edr_Object *d = slideDrawing();
    Edr_Object *s = shape(d, "ellipse", {kInch, kInch, 3 * kInch, 2 * kInch});
    inlineNumber(s, P::Edr_Style_PropertyType_Drawing_fillType, 2);
    inlineNumber(s, P::Edr_Style_PropertyType_Drawing_fillBlip, 1);
    inlineNumber(s, P::Edr_Style_PropertyType_Drawing_fNoLineDrawDash, 1 << 19);
    if (k.tile != 0) {
      inlineNumber(s, P::Edr_Style_PropertyType_Drawing_fillTileEnable, 1);
      // A scale of 2 in 16.16, which has to reach the fill unchanged. Without tiling it is not
      // set, and 0 is expected.
      inlineNumber(s, P::Edr_Style_PropertyType_Drawing_fillTileSx, 2 << 16);
    }
    ASSERT_EQ(run(d), 0);
    std::vector<Edr_Layout_StaticObject *> fills = pathObjects(false);
    ASSERT_EQ(fills.size(), 1u);
    ASSERT_EQ(fills[0]->u.path.fill.kind, edr_layout_fill::kImage);
    const Edr_Layout_ImageFill *fill = fills[0]->u.path.fill.value.image;
    EXPECT_EQ(fill->tile, k.tile);
    EXPECT_EQ(fill->tileScaleX, k.tile != 0 ? 2 << 16 : 0);
    EXPECT_EQ(fill->source.url.width, 16);
    // Where the fill lies: a container of objects with or without a clip of the outline.
    const DisplayCont *holder = nullptr;
    // Looks for the container whose first object is the fill. If the fill stood behind another
    // object, holder would stay null and the ASSERT_ below would stop the case.
    std::vector<DisplayCont *> stack = {root_container_->next};
    while (!stack.empty()) {
      DisplayCont *c = stack.back();
      stack.pop_back();
      for (; c != nullptr; c = c->next) {
        if (c->kind == display_cont::kGroup) stack.push_back(c->first.children);
        if (c->kind == display_cont::kObjects && c->first.objects == fills[0]) holder = c;
      }
    }
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->clipList != nullptr, k.clipped);
    DisplayCont_destroy(root_container_->next);
    root_container_->next = nullptr;
  }
}

}  // namespace

namespace {

// A chart drawn as chart layout draws: an object, then one inside a clip of its plot, then one more.
long clippedChart(Layout_State *state, const ObjInfo *, int32_t x, int32_t y) {
  // x and y are the chart's top-left corner with y downward, while a box is stored with y up,
  // hence the negated y. A size s gives a box from -y - s to -y. The three sizes differ, so the
  // test can tell the objects apart and see their order.
  auto box = [&](int32_t size) -> long {
    Edr_Layout_StaticObject *o = Edr_Layout_StaticObject_create(state, LayoutObject_Box, nullptr, nullptr, 0);
    if (o == nullptr) return 1;
    o->box = {x, -y - size, x + size, -y};
    Edr_Layout_storeObject(state, state->list, o, 0);
    return 0;
  };
  if (long err = box(kInch); err != 0) return err;
  Wasp_Path *path = nullptr;
  if (Wasp_Path_create(&path, 0x10000) != 0) return 1;
  const BoundingBox area{x, -y - kInch, x + kInch, -y};
  Edr_Layout_Clip clip{};
  clip.evenOdd = 1;
  clip.path = path;
  long err = Wasp_Path_box(path, &area);
  if (err == 0) err = Edr_Layout_List_push(state->list, &clip);
  // The path is let go right after the push, whether that worked or not, so one call covers both
  // ways out.
  Wasp_Path_destroy(path);
  if (err == 0) err = box(kInch / 2);
  // The pop comes before the last box, so that box stands outside the clip again. Each step runs
  // only while err is 0, and the first error is the one returned.
  if (err == 0) err = Edr_Layout_List_pop(state->list);
  if (err == 0) err = box(kInch / 4);
  return err;
}

}  // namespace

// A chart frame's chart goes into a container of the frame, clips and all: left in the layout state's flow
// list, its clip would keep that list in push order, and the slide's background, stored after the drawing,
// would be painted over the chart.
TEST_F(ShapeTest, AChartFrameDrawsItsChartIntoTheFrameAndLeavesTheFlowListAlone) {
  // ShapeTest saves only the Office Art hooks, so this test keeps a copy of the layout hooks and
  // puts it back itself.
  Layout_Hooks saved = *Layout_getHooks();
  Layout_getHooks()->processChartAt = clippedChart;
  Edr_Object *d = slideDrawing();
  Edr_Object *frame = group(d, "chartStart");
  anchor(frame, {kInch, kInch, 3 * kInch, 2 * kInch});
  Edr_Object *holder = group(frame, "Block");
  group(holder, "chart");
  // The chart must not widen the extent of the flow around it, so the box is kept here and
  // compared after the run.
  const BoundingBox kept = state_.extentBox;
  EXPECT_EQ(run(d), 0);
  *Layout_getHooks() = saved;
  EXPECT_FALSE(Edr_Layout_List_hasContent(list_));
  EXPECT_EQ(list_->pushed, 0);
  EXPECT_EQ(std::memcmp(&state_.extentBox, &kept, sizeof kept), 0);
  std::vector<int32_t> sizes;
  for (Edr_Layout_StaticObject *o : objects())
    if (o->kind == LayoutObject_Box) sizes.push_back(o->box.x1 - o->box.x0);
  // The order is that in which the chart drew, with the clipped half-inch box still between the
  // other two. A clip that moved its object to the front or the back would change it.
  EXPECT_EQ(sizes, (std::vector<int32_t>{kInch, kInch / 2, kInch / 4}));
}

namespace {

// The last corner given to cornerOnly, held in a variable of the file because the hook has no
// argument for test data. It is reset before each call, and since both cases expect an x of one
// inch, a hook that was not called shows up.
Wasp_Point chartCorner{};
long cornerOnly(Layout_State *, const ObjInfo *, int32_t x, int32_t y) {
  chartCorner = {x, y};
  return 0;
}

}  // namespace

// A chart frame standing on a line as an inline-scaled drawing has its area where its box stands, y up:
// the chart's top-left corner (y down) is the top of that box.
TEST_F(ShapeTest, AnInlineChartFrameGetsItsChartPlacedAtTheTopOfItsBox) {
  Layout_Hooks saved = *Layout_getHooks();
  Layout_getHooks()->processChartAt = cornerOnly;
  Edr_Object *d = slideDrawing();
  Edr_Object *frame = group(d, "chartStart");
  group(group(frame, "Block"), "chart");
  for (int inlineScale : {0, 1}) {
    SCOPED_TRACE(inlineScale);
    Layout_ShapeFrame *f = bareFrame(2 * kInch, kInch);
    f->shape = frame;
    f->context->inlineScale = inlineScale;
    // Both areas are 2 by 1 inches from x = 1. In the plain one y runs down, so its top is y0, 1
    // inch. In the inline one y runs up from -1 to 0, so its top is y1, and the corner handed to
    // the chart is at 0.
    f->area = inlineScale ? BoundingBox{kInch, -kInch, 3 * kInch, 0} : BoundingBox{kInch, kInch, 3 * kInch, 2 * kInch};
    chartCorner = {};
    EXPECT_EQ(Layout_getDrawingHooks()->drawShape(f, 0x10000, 0x10000), 0);
    EXPECT_EQ(chartCorner.x, kInch);
    EXPECT_EQ(chartCorner.y, inlineScale ? 0 : kInch);
  }
  *Layout_getHooks() = saved;
}
