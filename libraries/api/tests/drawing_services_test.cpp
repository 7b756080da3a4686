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
#include "tavelo_fixture.h"
#include "text/ustrdict.h"
#include "vml/escher.h"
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
