// A metafile picture of a shape, drawn through shape layout: the player's paths land in the shape's
// containers after the shape's own outline.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drawing_layout_fixture.h"
#include "layout/freeform.h"
#include "layout/metafile.h"
#include "layout/shape.h"
#include "layoutstore/displaylist.h"
#include "wasp/path.h"

namespace {

using drawing_layout_test::P;
using drawing_layout_test::V;

// A red-brushed rectangle outlined with a black pen, filling the WMF's default 1000-unit frame between
// (200, 100) and (800, 600).
const std::string kRectangleWmf(
    "\x01\x00\x09\x00\x00\x03\x34\x00\x00\x00\x02\x00\x08\x00\x00\x00\x00\x00\x05\x00\x00\x00\x0c\x02\xe8\x03\xe8"
    "\x03\x05\x00\x00\x00\x0b\x02\x00\x00\x00\x00\x07\x00\x00\x00\xfc\x02\x00\x00\xff\x00\x00\x00\x00\x00\x04\x00"
    "\x00\x00\x2d\x01\x00\x00\x08\x00\x00\x00\xfa\x02\x00\x00\x0a\x00\x00\x00\x00\x00\x00\x00\x04\x00\x00\x00\x2d"
    "\x01\x01\x00\x07\x00\x00\x00\x1b\x04\x58\x02\x20\x03\x64\x00\xc8\x00\x03\x00\x00\x00\x00\x00",
    104);

// Appends borrowed pointers in drawing order: a group's children come before the container that
// follows the group. Containers of other kinds are passed over, and a null chain adds nothing.
void collect(DisplayCont *chain, std::vector<Edr_Layout_StaticObject *> *out) {
  for (DisplayCont *c = chain; c != nullptr; c = c->next) {
    if (c->kind == display_cont::kObjects)
      for (Edr_Layout_StaticObject *o = c->first.objects; o != nullptr; o = o->next) out->push_back(o);
    else if (c->kind == display_cont::kGroup)
      collect(c->first.children, out);
  }
}

// Wires the base fixture's state_ to a display list and the engine, with shapes and metafiles
// installed. Tests read what was drawn from root_container_, not from list_.
class ShapeMetafileTest : public drawing_layout_test::DrawingFixture {
 protected:
  void SetUp() override {
    DrawingFixture::SetUp();
    if (HasFatalFailure()) return;
    Layout_installShapes();
    Layout_installMetafiles();
    Edr_DrawingInfo_get(doc_)->ooxml = 1;
    list_ = Edr_Layout_List_create();
    ASSERT_NE(list_, nullptr);
    state_.list = list_;
    state_.engine = ctx_;
  }
  void TearDown() override {
    Edr_Layout_List_destroyContent(list_);
    Edr_Layout_List_destroy(list_);
    DrawingFixture::TearDown();
  }
  static Edr_Style_Property position(int32_t id, int32_t x, int32_t y) {
    Edr_Style_Property p;
    Edr_Style_clearProperty(&p);
    Edr_Style_setPropertyPosition(&p, id, V::Edr_Style_PropertyValue_Kind_PositionedOrigins, x, y);
    return p;
  }
  // Starts from the rule the group already has, or a new one, so that calls for position and size
  // add up on the same shape. A failed ASSERT_ leaves this helper only, not the test.
  void inlineProperty(Edr_Object *g, const Edr_Style_Property &p) {
    Edr_StyleRule *rule = nullptr;
    ASSERT_EQ(Edr_Obj_getGroupInlineStyleRule(doc_, g, &rule), 0);
    if (rule == nullptr) {
      ASSERT_EQ(Edr_StyleRule_create(&rule), 0);
    }
    ASSERT_EQ(Edr_StyleRule_addPropertyUnique(rule, &p, nullptr), 0);
    ASSERT_EQ(Edr_Obj_setGroupInlineStyleRule(doc_, g, rule), 0);
  }
  Edr_Layout_List *list_ = nullptr;
};

TEST_F(ShapeMetafileTest, APicturesMetafileIsPlayedIntoTheShape) {
  ASSERT_EQ(Edr_Drawing_addBlipMetaFile(doc_, 0, 0, reinterpret_cast<const uint8_t *>(kRectangleWmf.data()),
                                        kRectangleWmf.size()),
            0);
  Edr_Object *d = slideDrawing();
  Edr_Object *s = group(d, "rect");
  styles(s, {"Shape"});
  // The shape is 4 by 3 inches at the origin, so the metafile's 1000-unit frame spans 4 inches
  // across: 200 / 1000 x 4 = 0.8 and 800 / 1000 x 4 = 3.2, the bounds checked below.
  inlineProperty(s, position(P::Edr_Style_PropertyType_Drawing_ChildAnchorPos, 0, 0));
  inlineProperty(s, position(P::Edr_Style_PropertyType_Drawing_ChildAnchorSize, 4 * kInch, 3 * kInch));
  inlineNumber(s, P::Edr_Style_PropertyType_Drawing_pib, 1);
  ObjInfo item{};
  item.object = d;
  item.style = style({});
  // The lock spans the layout call alone, and the result is asserted after the unlock: a failed
  // ASSERT_ returns at once and would leave the style sheets locked.
  ASSERT_EQ(Edr_StyleSheets_lock(doc_, nullptr), 0);
  long err = Layout_Drawing_process(&state_, &item);
  Edr_StyleSheets_unlock(doc_);
  ASSERT_EQ(err, 0);
  std::vector<Edr_Layout_StaticObject *> objects;
  collect(root_container_->next, &objects);
  // The picture's red fill lies within the shape: x from 0.8 to 3.2 inches of its 4, less the pen's inset.
  int red = 0;
  for (Edr_Layout_StaticObject *o : objects) {
    // Skips strokes and keeps fills with red 255 and green 0. The green test is what tells red
    // from white, whose red is 255 too.
    if (o->kind != LayoutObject_Path || o->u.path.attrs->stroked || o->u.path.fill.value.colour.r != 255 ||
        o->u.path.fill.value.colour.g != 0)
      continue;
    BoundingBox b{};
    Wasp_Path_getRawBoundingBox(nullptr, o->u.path.path, &b);
    EXPECT_NEAR(b.x0, int32_t(0.8 * kInch), kInch / 32);
    EXPECT_NEAR(b.x1, int32_t(3.2 * kInch), kInch / 32);
    EXPECT_EQ(o->object, s);
    ++red;
  }
  // Zero would mean that the metafile left no red fill, two that it was played twice.
  EXPECT_EQ(red, 1);
}

}  // namespace
