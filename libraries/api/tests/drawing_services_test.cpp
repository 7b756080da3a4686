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
