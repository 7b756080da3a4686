// Drawing layout: the order of the master's background and objects and the slide's own, placeholder texts,
// background shapes and their mark, shape ids, the merged property table and bounded master walks.
#include <climits>
#include <string>
#include <vector>

#include "display/displaycont.h"
#include "display/staticobject.h"
#include "drawing/drawinginfo.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/primitives.h"
#include "edr/services.h"
#include "edr/stylerule.h"
#include "layout/drawing.h"
#include "layout/iter.h"
#include "layout/state.h"
#include "layoutstore/container.h"
#include "drawing_layout_fixture.h"
#include "layout_fixture.h"
#include "pal/mem.h"
#include "properties/properties.h"
#include "text/ustrdict.h"

namespace {

using P = Edr_Style_PropertyType;
using V = Edr_Style_PropertyValue;

// Checks which shapes drawing layout draws, in what order and on which layer, together with the
// helpers it relies on for properties, shape boxes, placeholder texts and shape ids.
// DrawingLayoutTest replaces the drawing and id hooks with recordDraw and recordId, which write to
// two file-wide vectors that SetUp clears. Most tests build masters and a slide drawing, call
// layOut and compare the recorded shapes with the expected order. The others call the helpers
// directly, some on a drawing context they fill in themselves.
struct DrawCall {
  Edr_Object *shape;
  int masterLayer;
  int background;
  BoundingBox area;
};
std::vector<DrawCall> calls;
std::vector<std::pair<std::string, int>> recordedIds;

// Stands in for shape drawing: records the call and leaves one Box object in the shape's container.
long recordDraw(Layout_ShapeFrame *frame, int32_t, int32_t) {
  // The layer and background marks are copied as they stand during the call, which is how the
  // tests tell the master's passes from the slide's own.
  calls.push_back({frame->shape, frame->context->masterLayer, frame->context->drawingBackground, frame->area});
  // The bottom entry of the frame's stack holds the shape's own container.
  DisplayCont *shapeContainer = frame->stack.entries[0].container;
  DisplayCont_Header h{};
  h.document = frame->context->document;
  h.box = shapeContainer->box;
  DisplayCont *objects = nullptr;
  if (long err = Layout_Container_create(&objects, &h, nullptr); err != 0) return err;
  Edr_Layout_StaticObject *o = Edr_Layout_StaticObject_create(nullptr, LayoutObject_Box, frame->shape, nullptr, 0);
  if (o == nullptr) {
    // The new container isn't linked to anything yet, so it must be freed here; the nonzero result
    // reports the failure to the layout.
    DisplayCont_destroy(objects);
    return 1;
  }
  o->box = {0, 0, kInch, kInch};
  objects->first.objects = o;
  // The new container becomes the first child, or joins the chain of children that is already
  // there, so objects left earlier are kept.
  if (shapeContainer->first.children == nullptr)
    shapeContainer->first.children = objects;
  else
    Layout_Container_add(shapeContainer->first.children, objects);
  return 0;
}

long recordId(Layout_State *, const char *name, int group) {
  // The name is copied into a std::string, so the record doesn't depend on the caller's buffer.
  recordedIds.emplace_back(name, group);
  return 0;
}

class DrawingLayoutTest : public drawing_layout_test::DrawingFixture {
 protected:
  void SetUp() override {
    DrawingFixture::SetUp();
    if (HasFatalFailure()) return;
    // The hooks are replaced only after the base's SetUp, which saves the originals that TearDown
    // puts back.
    Layout_getDrawingHooks()->drawShape = recordDraw;
    Layout_getDrawingHooks()->pptxAnimationRecordShapeId = recordId;
    calls.clear();
    recordedIds.clear();
  }
  // Keeps the order of the calls and any repeats, so comparing the whole list also shows that no
  // shape was drawn twice.
  std::vector<Edr_Object *> drawnShapes() const {
    std::vector<Edr_Object *> out;
    for (const DrawCall &c : calls) out.push_back(c.shape);
    return out;
  }
};

TEST_F(DrawingLayoutTest, TheMastersBackgroundAndObjectsComeBeforeTheSlidesOwn) {
  Edr_Object *m = master(1, u"ppt/slideMasters/slideMaster1.xml");
  Edr_Object *mShape = group(m, "sp");
  // Added after the ordinary shape but expected first: the Background style decides the order, not
  // the position in the drawing.
  Edr_Object *mBackground = group(m, "sp");
  styles(mBackground, {"Background"});
  Edr_Object *d = slideDrawing();
  // The number in MasterID-1 picks the master-page record that was filled by master(1, ...).
  styles(d, {"MasterScheme", "MasterBackground", "MasterObjects", "MasterID-1"});
  Edr_Object *own = group(d, "sp");
  ASSERT_EQ(layOut(d), 0);
  EXPECT_EQ(drawnShapes(), (std::vector<Edr_Object *>{mBackground, mShape, own}));
  ASSERT_EQ(calls.size(), 3u);
  // The master's passes run on the master layer; the slide's own shapes do not.
  EXPECT_EQ(calls[0].masterLayer, 1);
  EXPECT_EQ(calls[0].background, 1);
  EXPECT_EQ(calls[1].masterLayer, 1);
  EXPECT_EQ(calls[2].masterLayer, 0);
}

// A shape without an anchor takes the box of the container it is drawn in, turned to y down; a box at the
// ends of the range (as numbers set to extremes make it) turns without wrapping round.
TEST_F(DrawingLayoutTest, AShapeWithoutAnAnchorTakesItsContainersBoxTurned) {
  // Turning negates y and swaps the ends: -10 to 0 inches becomes 0 to 10. INT32_MIN has no
  // positive counterpart, so it turns into INT32_MAX. In the last case INT32_MIN + 1 also turns
  // into INT32_MAX, which leaves both ends equal.
  const struct {
    BoundingBox container;
    BoundingBox area;
  } cases[] = {
      {{0, -10 * kInch, 10 * kInch, 0}, {0, 0, 10 * kInch, 10 * kInch}},
      {{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, {INT32_MIN, -INT32_MAX, INT32_MAX, INT32_MAX}},
      {{0, INT32_MIN, 1, INT32_MIN + 1}, {0, INT32_MAX, 1, INT32_MAX}},
  };
  for (const auto &c : cases) {
    calls.clear();
    root_container_->box = c.container;
    // Each case lays out a new drawing. Those of earlier cases stay in the document but are not
    // walked again, so one call is expected each time.
    Edr_Object *d = slideDrawing();
    group(d, "sp");
    ASSERT_EQ(layOut(d), 0);
    ASSERT_EQ(calls.size(), 1u);
    const BoundingBox &a = calls[0].area;
    EXPECT_EQ(std::vector<int32_t>({a.x0, a.y0, a.x1, a.y1}),
              std::vector<int32_t>({c.area.x0, c.area.y0, c.area.x1, c.area.y1}))
        << c.container.y0 << " " << c.container.y1;
  }
}

TEST_F(DrawingLayoutTest, MasterObjectsWithoutAMasterDrawOnlyTheSlidesOwn) {
  Edr_Object *d = slideDrawing();
  // No master is created for record 7, and the layout must treat that as nothing to draw rather
  // than as an error.
  styles(d, {"MasterObjects", "MasterID-7"});
  Edr_Object *a = group(d, "sp");
  Edr_Object *b = group(d, "sp");
  ASSERT_EQ(layOut(d), 0);
  EXPECT_EQ(drawnShapes(), (std::vector<Edr_Object *>{a, b}));
}

TEST_F(DrawingLayoutTest, OnlyTheFirstBackgroundIsDrawnAndItsObjectsCarryTheMark) {
  Edr_Object *d = slideDrawing();
  Edr_Object *first = group(d, "sp");
  styles(first, {"Background"});
  Edr_Object *second = group(d, "sp");
  styles(second, {"Background"});
  Edr_Object *shape = group(d, "sp");
  ASSERT_EQ(layOut(d), 0);
  // The second background is dropped altogether; it isn't drawn as an ordinary shape either.
  EXPECT_EQ(drawnShapes(), (std::vector<Edr_Object *>{first, shape}));
  // The root's chain holds the two shape containers in order, each holding its objects.
  DisplayCont *background = root_container_->next;
  ASSERT_NE(background, nullptr);
  DisplayCont *other = background->next;
  ASSERT_NE(other, nullptr);
  ASSERT_NE(background->first.children, nullptr);
  // recordDraw never sets this flag, so it is the layout that marks the objects the hook leaves
  // behind.
  EXPECT_NE(background->first.children->first.objects->flags & kLayout_DrawingBackgroundFlag, 0u);
  EXPECT_EQ(other->first.children->first.objects->flags & kLayout_DrawingBackgroundFlag, 0u);
}

TEST_F(DrawingLayoutTest, ShapeIdsAreRecordedExceptForTheShapeTree) {
  Edr_Object *tree = group(root_, "spTree");
  ASSERT_EQ(Edr_Obj_setGroupIdString(doc_, tree, u"5", 1), 0);
  attr(tree, u"SaveShapeTag", u"spTree");
  // Starts at a value other than 0, so the check shows that the call clears the atom when it
  // records nothing.
  uint32_t atom = 99;
  EXPECT_EQ(recordShapeIdIfAvailable(doc_, tree, &state_, &atom), 0);
  EXPECT_EQ(atom, 0u);
  EXPECT_TRUE(recordedIds.empty());
  // The id stays the same and only the tag changes, so the tag alone decided that nothing was
  // recorded before.
  attr(tree, u"SaveShapeTag", u"grpSp");
  EXPECT_EQ(recordShapeIdIfAvailable(doc_, tree, &state_, &atom), 0);
  EXPECT_NE(atom, 0u);
  ASSERT_EQ(recordedIds.size(), 1u);
  EXPECT_EQ(recordedIds[0].second, 1);
  // Without an id nothing is recorded.
  EXPECT_EQ(recordShapeIdIfAvailable(doc_, group(root_, "sp"), &state_, &atom), 0);
  // The atom was left nonzero by the call before, so a 0 here shows that it is reset for a shape
  // without an id.
  EXPECT_EQ(atom, 0u);
}

TEST_F(DrawingLayoutTest, BitSetsOfAShapeAndItsPlaceholderMergeIntoBoth) {
  Edr_Object *m = master(1, u"ppt/slideMasters/slideMaster1.xml");
  Edr_Object *placeholder = group(m, "sp");
  attr(placeholder, u"PlaceholderType", u"body");
  inlineNumber(placeholder, P::Edr_Style_PropertyType_Drawing_fNoLineDrawDash, 1 << 3);
  inlineNumber(placeholder, P::Edr_Style_PropertyType_Drawing_lineWidth, 9525);
  Edr_Object *d = slideDrawing();
  styles(d, {"MasterID-1"});
  Edr_Object *shape = group(d, "sp");
  attr(shape, u"PlaceholderType", u"body");
  inlineNumber(shape, P::Edr_Style_PropertyType_Drawing_fNoLineDrawDash, 1 << 0);
  inlineNumber(shape, P::Edr_Style_PropertyType_Drawing_lineWidth, 12700);
  // Together with the equal PlaceholderType, this leads from the shape to the placeholder on its
  // master, whose properties are then merged in.
  inlineKeyword(shape, P::Edr_Style_PropertyType_Drawing_hspMaster, V::Edr_Style_PropertyValue_Inherit);
  // layOut gives no access to the property table, so the test sets up a zeroed context and applies
  // the rules itself.
  auto *c = static_cast<Layout_DrawingContext *>(Pal_Mem_calloc(1, sizeof(Layout_DrawingContext)));
  ASSERT_NE(c, nullptr);
  c->document = doc_;
  c->drawingInfo = Edr_DrawingInfo_get(doc_);
  ASSERT_EQ(applyRules(&c->properties, c, shape, 0), 0);
  const Edr_Style_Property *dash = Layout_Drawing_getProperty(&c->properties, P::Edr_Style_PropertyType_Drawing_fNoLineDrawDash);
  ASSERT_NE(dash, nullptr);
  // Bit 0 comes from the shape and bit 3 from the placeholder: 1 | 8 = 9.
  EXPECT_EQ(dash->data.number, (1 << 0) | (1 << 3));
  // A plain property keeps the shape's own value.
  EXPECT_EQ(Layout_Drawing_getProperty(&c->properties, P::Edr_Style_PropertyType_Drawing_lineWidth)->data.number, 12700);
  // The slot count is one past the last valid id, and the lookup answers with null instead of
  // reading beyond the table.
  EXPECT_EQ(Layout_Drawing_getProperty(&c->properties, kLayout_DrawingPropertySlots), nullptr);
  // Clearing empties the table, so a property that was found a moment ago now gives null.
  clearDownProperties(&c->properties);
  EXPECT_EQ(c->properties.count, 0);
  EXPECT_EQ(Layout_Drawing_getProperty(&c->properties, P::Edr_Style_PropertyType_Drawing_lineWidth), nullptr);
  Pal_Mem_free(c);
}

TEST_F(DrawingLayoutTest, ShapesNamingEachOtherAsMastersAndALayoutNamingItselfEndInBoundedTime) {
  Edr_Object *d = slideDrawing();
  Edr_Object *a = group(d, "sp");
  Edr_Object *b = group(d, "sp");
  // The shapes refer to each other by shape id, so both ids must be assigned before the hspMaster
  // values can be set.
  ASSERT_EQ(Edr_Drawing_assignShapeId(doc_, d, a), 0);
  ASSERT_EQ(Edr_Drawing_assignShapeId(doc_, d, b), 0);
  uint32_t idA = 0, idB = 0;
  ASSERT_EQ(Edr_Drawing_getShapeId(doc_, a, &idA), 0);
  ASSERT_EQ(Edr_Drawing_getShapeId(doc_, b, &idB), 0);
  // a names b as its master and b names a, so following the links without a limit would never end.
  inlineNumber(a, P::Edr_Style_PropertyType_Drawing_hspMaster, static_cast<int32_t>(idB));
  inlineNumber(b, P::Edr_Style_PropertyType_Drawing_hspMaster, static_cast<int32_t>(idA));
  inlineNumber(b, P::Edr_Style_PropertyType_Drawing_fNoFillHitTest, 4);
  ASSERT_EQ(layOut(d), 0);
  EXPECT_EQ(drawnShapes(), (std::vector<Edr_Object *>{a, b}));

  // A layout whose drawing names the layout itself as its master.
  calls.clear();
  Edr_Object *layout = master(2, u"ppt/slideLayouts/slideLayout1.xml");
  // This drawing lies in record 2 and names MasterID-2, so the layout is its own master. The slide
  // below names it too, and its placeholder of the same type leads the search into that loop.
  styles(layout, {"MasterBackground", "MasterObjects", "MasterID-2"});
  Edr_Object *placeholder = group(layout, "sp");
  attr(placeholder, u"PlaceholderType", u"body");
  inlineKeyword(placeholder, P::Edr_Style_PropertyType_Drawing_hspMaster, V::Edr_Style_PropertyValue_Inherit);
  Edr_Object *slide = slideDrawing();
  styles(slide, {"MasterBackground", "MasterObjects", "MasterID-2"});
  Edr_Object *own = group(slide, "sp");
  attr(own, u"PlaceholderType", u"body");
  inlineKeyword(own, P::Edr_Style_PropertyType_Drawing_hspMaster, V::Edr_Style_PropertyValue_Inherit);
  ASSERT_EQ(layOut(slide), 0);
  // The layout's placeholder is skipped on the master layer; the slide's own is drawn once.
  EXPECT_EQ(drawnShapes(), (std::vector<Edr_Object *>{own}));
}

// The slide names record 1, which names record 2, which names record 1 again. A master's own
// master is drawn before it, so b comes first, then a; the way back to record 1 is not followed,
// and the slide's shape ends the list.
TEST_F(DrawingLayoutTest, MastersNamingEachOtherAreEachLaidOutOnce) {
  Edr_Object *first = master(1, u"ppt/slideLayouts/slideLayout1.xml");
  Edr_Object *second = master(2, u"ppt/slideLayouts/slideLayout2.xml");
  styles(first, {"MasterObjects", "MasterID-2"});
  styles(second, {"MasterObjects", "MasterID-1"});
  Edr_Object *a = group(first, "sp");
  Edr_Object *b = group(second, "sp");
  Edr_Object *d = slideDrawing();
  styles(d, {"MasterObjects", "MasterID-1"});
  Edr_Object *own = group(d, "sp");
  ASSERT_EQ(layOut(d), 0);
  EXPECT_EQ(drawnShapes(), (std::vector<Edr_Object *>{b, a, own}));
}

// Adds a builder for placeholders and a reader for string properties, for tests that call
// storePlaceholderText without a full layout.
class PlaceholderTextTest : public DrawingLayoutTest {
 protected:
  // A placeholder shape whose text is one empty paragraph, through groups of one child each.
  Edr_Object *emptyPlaceholder(Edr_Object *d) {
    Edr_Object *shape = group(d, "sp");
    attr(shape, u"PlaceholderType", u"body");
    Edr_Object *body = group(group(shape, "TxBody"), "TxLevel-1");
    // U+2029 is the Unicode paragraph separator. It is the only character of the text, and the
    // length of 1 leaves out the closing zero.
    static constexpr char16_t kEnd[] = {0x2029, 0};
    Edr_Object *text = nullptr;
    EXPECT_EQ(Edr_Primitive_text(doc_, body, Edr_InsertPosition_LastChild, &text, kEnd, 1), 0);
    held_.push_back(text);
    return shape;
  }
  std::u16string styleString(Edr_Style_Context *s, int32_t id) {
    Edr_Style_Property p;
    Edr_Style_initialiseProperty(&p);
    uint16_t kind = Edr_Style_getProperty(s, id, nullptr, p.data.bytes);
    if (kind != V::Edr_Style_PropertyValue_Kind_String || p.data.string.text == nullptr) return u"<none>";
    return std::u16string(p.data.string.text, p.data.string.length);
  }
};

TEST_F(PlaceholderTextTest, AnEmptyPlaceholderAsksToBeEditedUnlessTheDocumentIsNotEditable) {
  Edr_Object *d = slideDrawing();
  Edr_Object *shape = emptyPlaceholder(d);
  Edr_Style_Context *s = style({});
  Layout_DrawingContext c{};
  c.document = doc_;
  c.state = &state_;
  c.style = s;
  c.drawing = d;
  // Starts at 1 so that the expected 0 must have been written by the call.
  int skip = 1;
  ASSERT_EQ(storePlaceholderText(&c, shape, &skip), 0);
  EXPECT_EQ(skip, 0);
  EXPECT_EQ(styleString(s, P::Edr_Style_PropertyType_ClickHerePlaceholder), u"Select this paragraph to edit");
  // On the master layer placeholders are skipped, not filled.
  c.masterLayer = 1;
  ASSERT_EQ(storePlaceholderText(&c, shape, &skip), 0);
  EXPECT_EQ(skip, 1);
  c.masterLayer = 0;
  // A host that converts documents turns editing off: no prompt.
  Pal_Properties *kept = ctx_->properties;
  // The properties belong to the engine context that the fixture uses, so the old ones are put
  // back at the end, after the temporary set is finalised.
  ctx_->properties = Pal_Properties_initialise(ctx_, u"drawinglayouttest");
  ASSERT_NE(ctx_->properties, nullptr);
  Pal_Properties_setInt(ctx_, ctx_->properties, "VorlixConfig_docEditable", 0, 0);
  ASSERT_EQ(storePlaceholderText(&c, shape, &skip), 0);
  // The same style still held the prompt from the first call, so the text is overwritten with an
  // empty string, not just left alone.
  EXPECT_EQ(styleString(s, P::Edr_Style_PropertyType_ClickHerePlaceholder), u"");
  Pal_Properties_finalise(ctx_, ctx_->properties);
  ctx_->properties = kept;
}

TEST_F(PlaceholderTextTest, MasterLinkedPlaceholdersShowTheSlideNumberAndDate) {
  Edr_Object *d = slideDrawing();
  attr(d, u"SlideNumber", u"x");
  attr(d, u"Date", u"#1 May");
  Edr_Style_Context *s = style({});
  Layout_DrawingContext c{};
  c.document = doc_;
  c.state = &state_;
  c.style = s;
  c.drawing = d;
  // The page counts from 0, so 2 is shown as slide number 3. The date's text comes from the
  // drawing's attribute without its leading #, and the footer is skipped because the drawing has
  // no attribute for it.
  desc_.page = 2;
  const struct {
    const char16_t *id;
    int skip;
    const char16_t *shown;
  } cases[] = {{u"MasterSlideNumber", 0, u"3"}, {u"MasterDate", 0, u"1 May"}, {u"MasterFooter", 1, nullptr}};
  for (const auto &k : cases) {
    Edr_Object *shape = group(d, "sp");
    attr(shape, u"PlaceholderID", k.id);
    int skip = -1;
    ASSERT_EQ(Edr_StyleSheets_lock(doc_, nullptr), 0);
    long err = storePlaceholderText(&c, shape, &skip);
    // Unlocked before the error is asserted, because a failed ASSERT returns at once and would
    // leave the style sheets locked.
    Edr_StyleSheets_unlock(doc_);
    ASSERT_EQ(err, 0);
    EXPECT_EQ(skip, k.skip);
    if (k.shown != nullptr) {
      EXPECT_EQ(styleString(s, P::Edr_Style_PropertyType_WenaxFooterOdd), k.shown);
    }
  }
}

TEST_F(DrawingLayoutTest, ShapeBoxesComeFromTheChildAnchorElseTheClientAnchor) {
  auto *c = static_cast<Layout_DrawingContext *>(Pal_Mem_calloc(1, sizeof(Layout_DrawingContext)));
  ASSERT_NE(c, nullptr);
  c->document = doc_;
  Edr_Object *shape = group(root_, "sp");
  Edr_StyleRule *rule = nullptr;
  ASSERT_EQ(Edr_StyleRule_create(&rule), 0);
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  // With no child anchor set, the client anchor gives the box: position (1, 2) and size (3, 1) in
  // inches make x run from 1 to 4 and y from 2 to 3.
  Edr_Style_setPropertyPosition(&p, P::Edr_Style_PropertyType_Drawing_ClientAnchorPos,
                                V::Edr_Style_PropertyValue_Kind_PositionedOrigins, kInch, 2 * kInch);
  ASSERT_EQ(Edr_StyleRule_addProperty(rule, &p), 0);
  Edr_Style_setPropertyPosition(&p, P::Edr_Style_PropertyType_Drawing_ClientAnchorSize,
                                V::Edr_Style_PropertyValue_Kind_PositionedOrigins, 3 * kInch, kInch);
  ASSERT_EQ(Edr_StyleRule_addProperty(rule, &p), 0);
  ASSERT_EQ(Edr_Obj_setGroupAttrStyleRule(doc_, shape, rule), 0);
  ASSERT_EQ(applyRules(&c->properties, c, shape, 0), 0);
  BoundingBox box{};
  int client = 0;
  ASSERT_EQ(getShapeBox(&c->properties, &box, &client), 1);
  EXPECT_EQ(client, 1);
  EXPECT_EQ(box.x0, kInch);
  EXPECT_EQ(box.y0, 2 * kInch);
  EXPECT_EQ(box.x1, 4 * kInch);
  EXPECT_EQ(box.y1, 3 * kInch);
  clearDownProperties(&c->properties);
  // With the properties cleared there is no anchor at all: the result is 0 and the caller's box
  // keeps its values.
  BoundingBox untouched = {7, 7, 7, 7};
  EXPECT_EQ(getShapeBox(&c->properties, &untouched, &client), 0);
  EXPECT_EQ(untouched.x0, 7);
  Pal_Mem_free(c);
}

TEST(DrawingCollectionTest, TheTwentyFiveBitSetsAreCollections) {
  int count = 0;
  // isCollection answers exactly 0 or 1, so the sum over all slots is the number of bit sets. A
  // change to that set of properties must change the 25 as well.
  for (int32_t id = 0; id < kLayout_DrawingPropertySlots; ++id) count += isCollection(id);
  EXPECT_EQ(count, 25);
  EXPECT_EQ(isCollection(Edr_Style_PropertyType_Drawing_fNoLineDrawDash), 1);
  EXPECT_EQ(isCollection(Edr_Style_PropertyType_Drawing_lineWidth), 0);
}

}  // namespace
