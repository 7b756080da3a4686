// Drawing one shape through the drawing walk: outlines of DrawingML presets from their guides (each
// operator, the built-ins, constants, every compiled-in preset), flips, rotation by document family, group
// shapes and their child space, fill modes, line ends and dashes, theme references, pictures, the container
// stack, the shape's text in its area, and the link colouring of slide text that layout puts back.
#include <cmath>
#include <string>
#include <vector>

#include "display/clip.h"
#include "drawing/shapedefinitions.h"
#include "drawing_layout_fixture.h"
#include "edr/events.h"
#include "layout/hooks.h"
#include "layout/packer.h"
#include "layout/shape.h"
#include "layoutstore/displaylist.h"
#include "pal/mem.h"
#include "wasp/path.h"
#include "wasp/stroke.h"
#include "wasp/transform.h"

namespace {

using drawing_layout_test::DrawingFixture;
using P = Edr_Style_PropertyType;
using V = Edr_Style_PropertyValue;

// Every static object below the chain, in drawing order.
void collect(DisplayCont *chain, std::vector<Edr_Layout_StaticObject *> *out) {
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
  struct Walk {
    static long point(const int32_t *p, void *user, const int32_t *, const int32_t *) {
      static_cast<std::vector<Wasp_Point> *>(user)->push_back({p[0], p[1]});
      return 0;
    }
  };
  Wasp_Path_ElementFns fns{};
  fns.fns[Wasp_Path_Move] = Walk::point;
  fns.fns[Wasp_Path_Line] = Walk::point;
  Wasp_Path_processElements(path, &fns, &out);
  return out;
}

class ShapeTest : public DrawingFixture {
 protected:
  void SetUp() override {
    DrawingFixture::SetUp();
    if (HasFatalFailure()) return;
    officeArt_ = *Layout_getOfficeArtHooks();
    Layout_installShapes();
    Edr_DrawingInfo_get(doc_)->ooxml = 1;
    list_ = Edr_Layout_List_create();
    ASSERT_NE(list_, nullptr);
    state_.list = list_;
    state_.engine = ctx_;
  }
  void TearDown() override {
    *Layout_getOfficeArtHooks() = officeArt_;
    Edr_Layout_List_destroyContent(list_);
    Edr_Layout_List_destroy(list_);
    Edr_Style_Palette_destroy(palette_);
    DrawingFixture::TearDown();
  }
  void inlineProperty(Edr_Object *g, const Edr_Style_Property &p) {
    Edr_StyleRule *rule = nullptr;
    ASSERT_EQ(Edr_Obj_getGroupInlineStyleRule(doc_, g, &rule), 0);
    if (rule == nullptr) {
      ASSERT_EQ(Edr_StyleRule_create(&rule), 0);
    }
    ASSERT_EQ(Edr_StyleRule_addPropertyUnique(rule, &p, nullptr), 0);
    ASSERT_EQ(Edr_Obj_setGroupInlineStyleRule(doc_, g, rule), 0);
  }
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
  void anchor(Edr_Object *s, BoundingBox box, bool child = true) {
    inlineProperty(s, position(child ? P::Edr_Style_PropertyType_Drawing_ChildAnchorPos
                                     : P::Edr_Style_PropertyType_Drawing_ClientAnchorPos,
                               box.x0, box.y0));
    inlineProperty(s, position(child ? P::Edr_Style_PropertyType_Drawing_ChildAnchorSize
                                     : P::Edr_Style_PropertyType_Drawing_ClientAnchorSize,
                               box.x1 - box.x0, box.y1 - box.y0));
  }
  // Lays the drawing out with a 30-colour palette whose entry n is (n, 2n, 3n).
  long run(Edr_Object *drawing) {
    if (palette_ == nullptr) {
      EXPECT_EQ(Edr_Style_Palette_create(&palette_, 30), 0);
      for (int32_t i = 0; i < 30; ++i) {
        Edr_Style_Color c{static_cast<uint8_t>(i), static_cast<uint8_t>(2 * i), static_cast<uint8_t>(3 * i), 255};
        Edr_Style_Palette_fill(palette_, i, &c);
      }
    }
    Edr_Style_Palette *copy = nullptr;
    EXPECT_EQ(Edr_Style_Palette_copy(&copy, palette_), 0);
    Edr_Style_Property p;
    Edr_Style_initialiseProperty(&p);
    Edr_Style_setPropertyPalette(&p, copy);
    Edr_Style_Context *s = style({p});
    Edr_Style_destroyProperty(&p);
    ObjInfo item{};
    item.object = drawing;
    item.style = s;
    EXPECT_EQ(Edr_StyleSheets_lock(doc_, nullptr), 0);
    long err = Layout_Drawing_process(&state_, &item);
    Edr_StyleSheets_unlock(doc_);
    return err;
  }
  std::vector<Edr_Layout_StaticObject *> objects() const {
    std::vector<Edr_Layout_StaticObject *> out;
    collect(root_container_->next, &out);
    return out;
  }
  std::vector<Edr_Layout_StaticObject *> pathObjects(bool stroked) const {
    std::vector<Edr_Layout_StaticObject *> out;
    for (Edr_Layout_StaticObject *o : objects())
      if (o->kind == LayoutObject_Path && o->u.path.attrs->stroked == (stroked ? 1 : 0)) out.push_back(o);
    return out;
  }
  static BoundingBox pathBox(const Edr_Layout_StaticObject *o) {
    BoundingBox b{};
    Wasp_Path_getBoundingBox(nullptr, o->u.path.path, o->transform != nullptr ? o->transform : Wasp_Transform_getId(),
                             &b);
    return b;
  }

  Layout_OfficeArtHooks officeArt_{};
  Edr_Layout_List *list_ = nullptr;
  Edr_Style_Palette *palette_ = nullptr;
};

constexpr int32_t kHalf = kInch / 2;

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
  EXPECT_EQ(strokes[0]->u.path.attrs->paint.stroke.width, 910);
  // The shape's depth rides in the objects' flags.
  EXPECT_EQ((fills[0]->flags >> 12) & 0xFF, 1u);
}

}  // namespace
