// The emitter's output into a document: the extra paths of an outline, in list order, with their path
// styles and the fill of shaded faces.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "display/graphics_services.h"
#include "drawing_fixture.h"
#include "edr/edrinternalapi.h"
#include "edr/primitives.h"
#include "edr/services.h"
#include "edr/style.h"
#include "vml/escher_emit.h"
#include "vml/escher_path.h"
#include "wasp/path.h"

namespace {

class EmitModelTest : public drawing_test::DrawingTest {
 protected:
  void SetUp() override {
    drawing_test::DrawingTest::SetUp();
    if (HasFatalFailure()) return;
    Edr_Services_installGraphics(Display_graphicsServices());
    group_ = group(root_);
  }
  void TearDown() override {
    drawing_test::DrawingTest::TearDown();
    Edr_Services_installGraphics(nullptr);
  }

  // Pushes a node whose path is a box; the list ends up in the reverse of the pushes.
  static void push(Escher_ExtraPath **list, int32_t kind, int32_t shade) {
    Escher_ExtraPath *node = Escher_addExtraPath(list, kind, shade);
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(Wasp_Path_moveTo(node->path, 0, 0), 0);
    ASSERT_EQ(Wasp_Path_lineTo(node->path, 0x10000, 0), 0);
    ASSERT_EQ(Wasp_Path_lineTo(node->path, 0x10000, 0x10000), 0);
    ASSERT_EQ(Wasp_Path_close(node->path), 0);
  }

  // What the group holds, one word per object: "path", "style:<value>" for path styles, "fill:<lumMod>"
  // for colours (0 without a luminance change).
  std::vector<std::string> contents() {
    std::vector<std::string> out;
    for (Edr_Object *c = Edr_getFirstObjectInGroup(group_); c != nullptr; c = Edr_getNextObjectInGroup(c)) {
      if (Edr_getObjectType(c) == Edr_ObjectType_Path) {
        out.push_back("path");
        continue;
      }
      if (Edr_getObjectType(c) != Edr_ObjectType_Style) {
        out.push_back("other");
        continue;
      }
      const Edr_Style_Property *p = Edr_getStyleData(c);
      if (p->id == Edr_Style_PropertyType_WenaxPathStyle) {
        out.push_back("style:" + std::to_string(p->value));
      } else if (p->value == Edr_Style_PropertyValue_Kind_ColorIndex) {
        const Edr_Style_ColorTransform *t = p->data.colorIndex.transforms;
        out.push_back("fill:" +
                      std::to_string(t != nullptr && t->kind == Edr_Style_ColorTransform_LumMod ? t->parameter : 0));
      } else if (p->value == Edr_Style_PropertyValue_Kind_Color) {
        out.push_back("rgb:" + std::to_string(p->data.color.r));
      } else {
        out.push_back("other");
      }
    }
    return out;
  }

  Edr_Object *group_ = nullptr;
};

// A scheme colour, whose luminance change stays on the property for the drawer to apply.
Edr_Style_Property schemeFill() {
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyColorIndex(&p, Edr_Style_PropertyType_Color, 4, 255);
  return p;
}

TEST_F(EmitModelTest, ShadedFacesCarryTheirLuminanceAndTurnAGradientStylePlainOnce) {
  Escher_ExtraPath *list = nullptr;
  push(&list, Escher_ExtraPath_Shaded, 0xC000);  // emitted second
  push(&list, Escher_ExtraPath_Shaded, 0x8000);  // emitted first
  Edr_Style_Property fill = schemeFill();
  ASSERT_EQ(
      Escher_emitExtraPaths(list, nullptr, doc_, group_, &fill, 0, 0, Edr_Style_PropertyValue_GradientFilledAndStroked),
      0);
  const std::vector<std::string> expected = {
      "fill:50000", "style:" + std::to_string(Edr_Style_PropertyValue_FilledAndStroked), "path", "fill:75000", "path"};
  EXPECT_EQ(contents(), expected);
  Edr_Style_destroyProperty(&fill);
}

TEST_F(EmitModelTest, LinesAreStrokedOnlyAndTheirEndsMovedBackForArrows) {
  Escher_ExtraPath *list = nullptr;
  push(&list, Escher_ExtraPath_Own, -1);
  push(&list, Escher_ExtraPath_Shaded, 0x10000);
  push(&list, Escher_ExtraPath_Line, -1);
  Edr_Style_Property fill = schemeFill();
  ASSERT_EQ(Escher_emitExtraPaths(list, nullptr, doc_, group_, &fill, 0x4000, 0x4000, Edr_Style_PropertyValue_Filled),
            0);
  // The face after the line sets the filled style again, or it would be stroked only.
  const std::string stroked = "style:" + std::to_string(Edr_Style_PropertyValue_Stroked);
  const std::string filled = "style:" + std::to_string(Edr_Style_PropertyValue_Filled);
  const std::vector<std::string> expected = {stroked, "path", "fill:100000", filled, "path", "path"};
  EXPECT_EQ(contents(), expected);
  Edr_Style_destroyProperty(&fill);
}

TEST_F(EmitModelTest, WithoutAFillEveryPathIsStrokedOnly) {
  Escher_ExtraPath *list = nullptr;
  push(&list, Escher_ExtraPath_Shaded, 0x8000);
  push(&list, Escher_ExtraPath_Own, -1);
  ASSERT_EQ(Escher_emitExtraPaths(list, nullptr, doc_, group_, nullptr, 0, 0, Edr_Style_PropertyValue_Stroked), 0);
  const std::string stroked = "style:" + std::to_string(Edr_Style_PropertyValue_Stroked);
  const std::vector<std::string> expected = {stroked, "path", stroked, "path"};
  EXPECT_EQ(contents(), expected);
}

TEST_F(EmitModelTest, AnEmptyListEmitsNothing) {
  Edr_Style_Property fill = schemeFill();
  EXPECT_EQ(Escher_emitExtraPaths(nullptr, nullptr, doc_, group_, &fill, 0, 0, Edr_Style_PropertyValue_Filled), 0);
  EXPECT_TRUE(contents().empty());
}

// A failing node stops the loop and the rest of the list is destroyed (the leak checker sees the paths).
TEST_F(EmitModelTest, AnErrorStopsTheLoopAndFreesTheRest) {
  Escher_ExtraPath *list = nullptr;
  push(&list, Escher_ExtraPath_Shaded, 0x8000);
  push(&list, Escher_ExtraPath_Shaded, 0x8000);
  // A fill that takes no colour transform.
  Edr_Style_Property fill;
  Edr_Style_initialiseProperty(&fill);
  Edr_Style_setPropertyType(&fill, Edr_Style_PropertyType_Color, 0);
  EXPECT_NE(Escher_emitExtraPaths(list, nullptr, doc_, group_, &fill, 0, 0, Edr_Style_PropertyValue_Filled), 0);
  EXPECT_TRUE(contents().empty());
}

}  // namespace
