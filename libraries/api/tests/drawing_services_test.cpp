// The engine's start-up gives the document model the drawing registry's visual services, the word-processing
// importer its registry maker and the registry and the grid model the Office Art layer's services: shapes
// drawn into a registered drawing get their ids, and the registry goes with its document.
#include <gtest/gtest.h>

#include <cstring>

#include "compacttable/services.h"
#include "drawing/drawinginfo.h"
#include "drawing/shapedefinitions.h"
#include "edr/docprops.h"
#include "edr/edr.h"
#include "edr/primitives.h"
#include "layout/drawing.h"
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

// The start-up routes freeform outlines through the Office Art interpreter and its escapes back into layout,
// and hands metafile pictures to layout's player binding.
TEST_F(DrawingServices, FreeformOutlinesAndMetafilesReachLayout) {
  Layout_DrawingHooks *hooks = Layout_getDrawingHooks();
  ASSERT_NE(hooks->createFreeformPath, nullptr);
  EXPECT_NE(hooks->addWmf, nullptr);
  auto *context = static_cast<Layout_DrawingContext *>(Pal_Mem_calloc(1, sizeof(Layout_DrawingContext)));
  ASSERT_NE(context, nullptr);
  Layout_ShapeFrame frame{};
  frame.context = context;
  frame.properties = &context->properties;
  // 16-bit vertices without guides go to the interpreter: a move, a line, then a no-fill escape that comes
  // back to layout.
  const uint16_t vertices[] = {0, 0, 100, 50};
  const uint16_t segments[] = {0x4000, 0x0001, 0xAA00};
  Edr_Style_Property v, s;
  Edr_Style_initialiseProperty(&v);
  Edr_Style_initialiseProperty(&s);
  std::memcpy(Edr_Style_setPropertyArray(&v, Edr_Style_PropertyType_Drawing_pVertices, 2, 4), vertices, 8);
  std::memcpy(Edr_Style_setPropertyArray(&s, Edr_Style_PropertyType_Drawing_pSegmentInfo, 3, 2), segments, 6);
  Layout_FreeformPaths paths{};
  EXPECT_EQ(hooks->createFreeformPath(&frame, &v, &s, &paths), 0);
  ASSERT_EQ(paths.count, 1);
  EXPECT_FALSE(Wasp_Path_isEmpty(paths.elements[0].path));
  EXPECT_EQ(paths.elements[0].noFill, 1);
  Layout_FreeformPaths_destroy(&paths);
  Edr_Style_destroyProperty(&v);
  Edr_Style_destroyProperty(&s);
  Pal_Mem_free(context);
}

}  // namespace
