// The engine's start-up gives the document model the drawing registry's visual services, the word-processing
// importer its registry maker and the registry and the grid model the Office Art layer's services: shapes
// drawn into a registered drawing get their ids, and the registry goes with its document.
#include <gtest/gtest.h>

#include "compacttable/services.h"
#include "drawing/drawinginfo.h"
#include "drawing/shapedefinitions.h"
#include "edr/docprops.h"
#include "edr/edr.h"
#include "edr/primitives.h"
#include "layout/shape.h"
#include "pal/mem.h"
#include "tavelo_fixture.h"
#include "text/ustrdict.h"
#include "vml/escher.h"
#include "wasp/bbox.h"
#include "wasp/path.h"
#include "wordml/hooks.h"

namespace {

using DrawingServices = tavelotest::Library;

TEST_F(DrawingServices, ShapesOfARegisteredDrawingGetIdsAndTheRegistryGoesWithTheDocument) {
  Edr *doc = nullptr;
  Edr_Object *root = nullptr;
  ASSERT_EQ(Edr_create(lib_->context, &doc, &root), 0);
  ASSERT_EQ(Edr_setStringDictionary(doc, Ustrdict_create(nullptr)), 0);
  ASSERT_EQ(Edr_setDocType(doc, 332), 0);
  // The word-processing importer makes the registry through its hook.
  ASSERT_NE(Wordml_getHooks()->drawingInfoCreate, nullptr);
  ASSERT_EQ(Wordml_getHooks()->drawingInfoCreate(doc), 0);
  ASSERT_NE(Edr_DrawingInfo_get(doc), nullptr);
  uint32_t type = 0;
  ASSERT_EQ(Edr_Dict_addCharString(doc, "Drawing", &type), 0);
  Edr_Object *drawing = nullptr, *shape = nullptr;
  ASSERT_EQ(Edr_Primitive_group(doc, root, Edr_InsertPosition_LastChild, type, &drawing), 0);
  ASSERT_EQ(Edr_Drawing_registerDrawing(doc, drawing, 0, 0, 0), 0);
  ASSERT_EQ(Edr_Primitive_drawing(doc, drawing, Edr_InsertPosition_LastChild, &shape, "rect", nullptr, 0, 0), 0);
  uint32_t id = 0;
  ASSERT_EQ(Edr_Drawing_getShapeId(doc, shape, &id), 0);
  EXPECT_EQ(id, 1024u);
  // The primitive told the registry of the new shape type: its definition is found.
  const Edr_ShapeDefinition *definition = nullptr;
  uint32_t rect = 0;
  ASSERT_EQ(Edr_Dict_findCharString(doc, "rect", &rect), 0);
  ASSERT_EQ(Edr_ShapeDefinition_find(doc, rect, &definition), 0);
  EXPECT_NE(definition, nullptr);
  Edr_Obj_releaseHandle(doc, shape);
  Edr_Obj_releaseHandle(doc, drawing);
  Edr_Obj_releaseHandle(doc, root);
  // The sanitizer build's leak check sees the registry freed with the document.
  Edr_destroy(doc);
}

// The Office Art layer names the shape types behind the stubs of binary documents and destroys the drawings
// that worksheets keep.
TEST_F(DrawingServices, TheOfficeArtLayerNamesShapeTypesAndDestroysWorksheetDrawings) {
  Edr *doc = nullptr;
  Edr_Object *root = nullptr;
  ASSERT_EQ(Edr_create(lib_->context, &doc, &root), 0);
  ASSERT_EQ(Edr_setStringDictionary(doc, Ustrdict_create(nullptr)), 0);
  ASSERT_EQ(Edr_setDocType(doc, 322), 0);
  ASSERT_EQ(Edr_DrawingInfo_create(doc, nullptr, 0), 0);
  uint32_t box = 0;
  ASSERT_EQ(Edr_Dict_addCharString(doc, "TextBox", &box), 0);
  const Edr_ShapeDefinition *definition = nullptr;
  ASSERT_EQ(Edr_ShapeDefinition_find(doc, box, &definition), 0);
  ASSERT_NE(definition, nullptr);
  EXPECT_EQ(definition->officeArtType, 202u);
  Edr_Obj_releaseHandle(doc, root);
  Edr_destroy(doc);
  ASSERT_NE(CompactTable_drawingServices(), nullptr);
  EXPECT_EQ(CompactTable_drawingServices()->destroyDrawing, Escher_Drawing_destroy);
}

}  // namespace

namespace {

// Shape layout reaches the Office Art builders through the hooks the start-up fills: outlines with their
// extra paths, gradients from descriptions and dash patterns.
TEST_F(DrawingServices, ShapeLayoutReachesTheOfficeArtBuilders) {
  ASSERT_EQ(Layout_getDrawingHooks()->drawShape, drawShape);
  const Layout_OfficeArtHooks *hooks = Layout_getOfficeArtHooks();
  ASSERT_NE(hooks->makePath, nullptr);
  ASSERT_NE(hooks->destroyExtraPaths, nullptr);
  ASSERT_NE(hooks->makeGradient, nullptr);
  ASSERT_NE(hooks->isDrawingmlGradientFill, nullptr);
  ASSERT_NE(hooks->makeDashPattern, nullptr);
  // A rectangle (type 1) 1000 wide and 500 down from its top.
  Wasp_Path *path = nullptr;
  ASSERT_EQ(Wasp_Path_create(&path, 0x10000), 0);
  Layout_ExtraPath *extra = nullptr;
  ASSERT_EQ(hooks->makePath(lib_->context, 1, 1000, -500, nullptr, nullptr, 100000, path, &extra), 0);
  EXPECT_EQ(extra, nullptr);
  BoundingBox box{};
  ASSERT_EQ(Wasp_Path_getRawBoundingBox(lib_->context, path, &box), 0);
  EXPECT_EQ(box.x0, 0);
  EXPECT_EQ(box.x1, 1000);
  EXPECT_EQ(box.y0, -500);
  EXPECT_EQ(box.y1, 0);
  Wasp_Path_destroy(path);
  hooks->destroyExtraPaths(extra);
  // A linear shade (type 7) from the fill colour to the back colour.
  Layout_EscherGradient g{};
  g.type = 7;
  g.colour.c.color = {255, 0, 0, 255};
  g.backColour.c.color = {0, 0, 255, 255};
  g.angle = 2;
  EXPECT_EQ(hooks->isDrawingmlGradientFill(&g), 0);
  Edr_Style_Gradient *gradient = nullptr;
  ASSERT_EQ(hooks->makeGradient(&g, &gradient), 0);
  ASSERT_NE(gradient, nullptr);
  EXPECT_EQ(gradient->count, 2);
  Pal_Mem_free(gradient);
  g.type = 10;
  EXPECT_EQ(hooks->isDrawingmlGradientFill(&g), 1);
  // Dash style 6 at width 1000 with flat caps.
  int32_t *dash = hooks->makeDashPattern(6, 2, 1000);
  ASSERT_NE(dash, nullptr);
  EXPECT_EQ(dash[0], 4000);
  EXPECT_EQ(dash[1], 3000);
  EXPECT_EQ(dash[2], -1);
  Pal_Mem_free(dash);
}

}  // namespace
