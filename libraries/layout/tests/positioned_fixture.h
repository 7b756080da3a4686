// A layout state over a document with the compiled-in fonts, the document model's graphics services and a
// display list, with builders of the objects positioned content is made of.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "display/graphics_services.h"
#include "display/staticobject.h"
#include "edr/edr.h"
#include "edr/edrinternalapi.h"
#include "edr/groupstyle.h"
#include "edr/primitives.h"
#include "edr/services.h"
#include "edr/stylerule.h"
#include "font_fixture.h"
#include "layout/iter.h"
#include "layout/positioned.h"
#include "layout/services.h"
#include "layoutstore/displaylist.h"
#include "wasp/bitmap.h"
#include "wasp/compact_path.h"
#include "wasp/path.h"

namespace positioned_test {

// Whether a test can count the engine's bytes around an operation. The sanitizer builds count every
// thread's, and the engine's own threads allocate meanwhile: there the leak checker at exit stands in.
#ifdef QZ_SANITIZE_BUILD
constexpr bool kCountsEngineBytes = false;
#else
constexpr bool kCountsEngineBytes = true;
#endif

class PositionedTest : public FontStyleTest {
 protected:
  void SetUp() override {
    FontStyleTest::SetUp();
    Layout_installServices();
    Edr_Services_installGraphics(Display_graphicsServices());
    state_->list = Edr_Layout_List_create();
    ASSERT_NE(state_->list, nullptr);
    state_->contentBox = {0, -11 * kInch, 8 * kInch, 0};
  }
  void TearDown() override {
    Edr_Layout_List_destroyContent(state_->list);
    Edr_Layout_List_destroy(state_->list);
    state_->list = nullptr;
    if (iter_ != nullptr) Layout_Iter_destroy(iter_);
    iter_ = nullptr;
    for (Edr_Object *o : held_) Edr_Obj_releaseHandle(doc_, o);
    held_.clear();
    // The document frees its bitmaps through the graphics services.
    FontStyleTest::TearDown();
    Edr_Services_installGraphics(nullptr);
  }

  // A group under the parent (the root by default) with an inline rule of the properties.
  Edr_Object *group(std::initializer_list<Edr_Style_Property> props = {}, Edr_Object *parent = nullptr) {
    Edr_Object *g = nullptr;
    EXPECT_EQ(Edr_Primitive_group(doc_, parent != nullptr ? parent : root_, Edr_InsertPosition_LastChild, 0, &g), 0);
    held_.push_back(g);
    if (props.size() != 0) {
      Edr_StyleRule *rule = nullptr;
      EXPECT_EQ(Edr_StyleRule_create(&rule), 0);
      for (const Edr_Style_Property &p : props) EXPECT_EQ(Edr_StyleRule_addProperty(rule, &p), 0);
      EXPECT_EQ(Edr_Obj_setGroupInlineStyleRule(doc_, g, rule), 0);
    }
    return g;
  }
  // A style object appended to the group; the property's payload stays the caller's.
  void add(Edr_Object *g, const Edr_Style_Property &p) {
    EXPECT_EQ(Edr_Primitive_style(doc_, g, Edr_InsertPosition_LastChild, nullptr, &p), 0);
  }
  void position(Edr_Object *g, int32_t x, int32_t y) {
    Edr_Style_Property p;
    Edr_Style_clearProperty(&p);
    Edr_Style_setPropertyPosition(&p, Edr_Style_PropertyType_Position, Edr_Style_PropertyValue_Kind_PositionedOrigins,
                                  x, y);
    add(g, p);
  }
  void clip(Edr_Object *g, const BoundingBox &box) {
    Wasp_Path *path = nullptr;
    ASSERT_EQ(Wasp_Path_create(&path, Wasp_Path_DefaultResolution), 0);
    ASSERT_EQ(Wasp_Path_box(path, &box), 0);
    Edr_Style_Property p;
    Edr_Style_clearProperty(&p);
    Edr_Style_setPropertyClipPath(&p, Edr_Style_PropertyValue_Kind_PushNonZero, path);
    add(g, p);
    Wasp_Path_destroy(path);
  }
  void pop(Edr_Object *g) { add(g, keyword(Edr_Style_PropertyType_WenaxClipPath, Edr_Style_PropertyValue_Pop)); }
  // A compact path of one filled rectangle (y up).
  void compactRect(Edr_Object *g, const BoundingBox &box) {
    CompactPath cp;
    CompactPath_initialise(&cp);
    Wasp_Path *path = nullptr;
    ASSERT_EQ(Wasp_Path_create(&path, Wasp_Path_DefaultResolution), 0);
    ASSERT_EQ(Wasp_Path_box(path, &box), 0);
    CompactPath_Attrs a = cp.attrs;
    a.fillColour = 0xFF0000FFu;
    a.strokeColour = 0;
    ASSERT_EQ(CompactPath_addPath(&cp, path, &a), 0);
    Wasp_Path_destroy(path);
    EXPECT_EQ(Edr_Primitive_compactPath(doc_, g, Edr_InsertPosition_LastChild, nullptr, cp.words,
                                        static_cast<int32_t>(cp.used)),
              0);
    CompactPath_finalise(&cp);
  }
  void text(Edr_Object *g, const std::u16string &t) {
    EXPECT_EQ(Edr_Primitive_text(doc_, g, Edr_InsertPosition_LastChild, nullptr, t.data(), t.size()), 0);
  }
  // A bitmap object of w × h pixels at the resolution; the document owns the bitmap.
  void bitmap(Edr_Object *g, int32_t w, int32_t h, int32_t resolution) {
    Wasp_Bitmap *b = nullptr;
    ASSERT_EQ(Wasp_Bitmap_create(&b, w, h, Wasp_Format_B5G6R5, resolution), 0);
    EXPECT_EQ(Edr_Primitive_bitmap(doc_, g, Edr_InsertPosition_LastChild, nullptr, b, nullptr), 0);
  }

  // Walks the group's content as positioned origins from (x, y) with the style given to the walk.
  long walk(Edr_Object *g, int32_t x, int32_t y, Edr_Style_Context *walkStyle = nullptr, int imagePlacement = 0,
            int transformOrigins = 0) {
    if (iter_ != nullptr) Layout_Iter_destroy(iter_);
    iter_ = nullptr;
    Edr_Style_Context *base = style({});
    EXPECT_EQ(Layout_Iter_create(&iter_, state_, g, base, 0), 0);
    Layout_State *s = state_;
    return Layout_handlePositionedOrigins(&s, iter_, walkStyle, x, y, imagePlacement, transformOrigins);
  }

  struct Placed {
    Edr_Layout_StaticObject *object;
    Edr_Layout_SubList *layer;
  };
  std::vector<Placed> placed() const {
    std::vector<Placed> out;
    for (Edr_Layout_SubList *l = state_->list->first; l != nullptr; l = l->next)
      for (Edr_Layout_StaticObject *o = l->first; o != nullptr; o = o->next) out.push_back({o, l});
    return out;
  }

  Layout_Iter *iter_ = nullptr;
  std::vector<Edr_Object *> held_;
};

}  // namespace positioned_test
