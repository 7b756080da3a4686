// SmartArt diagrams: the data part's callbacks that find the diagram's drawing part and layout type, and the
// SmartArt table block of the OOXML importers.
#include "drawingml/drml_smartart.h"

#include "drawingml/drml_tables.h"
#include "drml_frames.h"

#include "ooxml/ooxml_context.h"
#include "package/opc.h"
#include "pal/mem.h"

#include <cstring>
#include <iterator>
#include <span>

using namespace drml;
using namespace drml::prefix;

namespace {

// Drml_prSetStart keeps what follows this text in the layout type attribute.
constexpr const char *kLayoutMarker = "/layout/";

// One row of the SmartArt block: an element and, for dsp:sp only, the node of its children.
struct DgmmlRow {
  uint32_t ns;
  const char *local;
  // A pointer to a member and not an address: the rows are compile-time constants, while the block
  // they refer to is allocated later. It is null for a row without a child node.
  Drml_Parser_TableNode Dgmml_Parser_Tables::*child;
};
using Node = Drml_Parser_TableNode Dgmml_Parser_Tables::*;

constexpr DgmmlRow kColourDefinitionRows[] = {
    {DGM, "catLst", nullptr},       {DGM, "styleLbl", nullptr},       {DGM, "fillClrLst", nullptr},
    {DGM, "linClrLst", nullptr},    {DGM, "effectClrLst", nullptr},   {DGM, "txLinClrLst", nullptr},
    {DGM, "txFillClrLst", nullptr}, {DGM, "txEffectClrLst", nullptr},
};
constexpr DgmmlRow kDataModelRows[] = {
    {DGM, "ptLst", nullptr}, {DGM, "cxnLst", nullptr}, {DGM, "bg", nullptr},
    {DGM, "whole", nullptr}, {DGM, "extLst", nullptr},
};
// The dsp:sp row is the one that leads on to another node of the block, the shape node filled from
// kShapeRows.
constexpr DgmmlRow kDrawingRows[] = {
    {DSP, "drawing", nullptr},
    {DSP, "spTree", nullptr},
    {DSP, "nvGrpSpPr", nullptr},
    {DSP, "grpSpPr", nullptr},
    {DSP, "sp", &Dgmml_Parser_Tables::shape},
    {DSP, "cNvPr", nullptr},
    {DSP, "cNvGrpSpPr", nullptr},
};
constexpr DgmmlRow kLayoutDefinitionRows[] = {
    {DGM, "title", nullptr},     {DGM, "desc", nullptr},    {DGM, "catLst", nullptr},     {DGM, "sampData", nullptr},
    {DGM, "styleData", nullptr}, {DGM, "clrData", nullptr}, {DGM, "layoutNode", nullptr},
};
constexpr DgmmlRow kStyleDefinitionRows[] = {
    {DGM, "title", nullptr},   {DGM, "desc", nullptr},     {DGM, "catLst", nullptr},
    {DGM, "scene3d", nullptr}, {DGM, "styleLbl", nullptr},
};
// One flat list for everything below dsp:sp: text, fill and geometry elements stand side by side,
// and no row has a child node of its own.
constexpr DgmmlRow kShapeRows[] = {
    {DSP, "nvSpPr", nullptr},  {DSP, "spPr", nullptr},     {DSP, "style", nullptr},   {DSP, "txBody", nullptr},
    {DSP, "txXfrm", nullptr},  {DSP, "cNvPr", nullptr},    {DSP, "cNvSpPr", nullptr}, {A, "xfrm", nullptr},
    {A, "prstGeom", nullptr},  {A, "gradFill", nullptr},   {A, "ln", nullptr},        {A, "effectLst", nullptr},
    {A, "off", nullptr},       {A, "ext", nullptr},        {A, "avLst", nullptr},     {A, "gsLst", nullptr},
    {A, "gs", nullptr},        {A, "lin", nullptr},        {A, "noFill", nullptr},    {A, "outerShdw", nullptr},
    {A, "srgbClr", nullptr},   {A, "alpha", nullptr},      {A, "lnRef", nullptr},     {A, "fillRef", nullptr},
    {A, "effectRef", nullptr}, {A, "fontRef", nullptr},    {A, "scrgbClr", nullptr},  {A, "schemeClr", nullptr},
    {A, "bodyPr", nullptr},    {A, "p", nullptr},          {A, "noAutofit", nullptr}, {A, "pPr", nullptr},
    {A, "r", nullptr},         {A, "endParaRPr", nullptr}, {A, "lnSpc", nullptr},     {A, "spcBef", nullptr},
    {A, "spcAft", nullptr},    {A, "spcPct", nullptr},     {A, "rPr", nullptr},       {A, "t", nullptr},
};
// fillDgmmlNode writes without a bounds check, so this sum keeps it inside the block: 8 + 5 + 7 +
// 7 + 5 + 40 = 72 rows. A row added to a table needs the same change in the constant.
static_assert(std::size(kColourDefinitionRows) + std::size(kDataModelRows) + std::size(kDrawingRows) +
                      std::size(kLayoutDefinitionRows) + std::size(kStyleDefinitionRows) + std::size(kShapeRows) ==
                  Dgmml_Parser_Tables_RowCount,
              "the block has room for exactly the rows of its nodes");

Drml_Parser_TableRow *fillDgmmlNode(Dgmml_Parser_Tables *tables, Node node, std::span<const DgmmlRow> rows,
                                    Drml_Parser_TableRow *cursor) {
  // The node gets the next stretch of the shared row array, starting at the cursor. The returned
  // cursor points just behind its last row, where the next node begins.
  Drml_Parser_TableNode &target = tables->*node;
  target.rowCount = static_cast<int64_t>(rows.size());
  target.rows = cursor;
  for (const DgmmlRow &row : rows)
    *cursor++ = Drml_Parser_TableRow{Ooxml_getBuiltInTagId(row.ns, row.local), nullptr, nullptr,
                                     row.child != nullptr ? &(tables->*row.child) : nullptr};
  return cursor;
}

}  // namespace

void Drml_dataModelStart(Drml_Parser *, const char **) {}

void Drml_dataModelExtStart(Drml_Parser *frame, const char **attributes) {
  // The relationship id is resolved against the relationships of the data part, the part being
  // parsed when this element starts.
  Opc_Rels *dataRels = Drml_Parser_rels(frame);
  char16_t *drawingPart = nullptr;
  // A drawing that cannot be found leaves the diagram without shapes; nothing of it is reported.
  if (relTargetPart(dataRels, attribute(attributes, "relId"), &drawingPart) != 0) return;
  const Ooxml_Context *context = Drml_Parser_ooxmlContext(frame);
  // Stays null when there is no context or the relationships cannot be opened. The drawing is
  // parsed all the same, without relationships of its own.
  Opc_Rels *drawingRels = nullptr;
  if (context == nullptr || Opc_Rels_open(context->package, drawingPart, &drawingRels) != 0) drawingRels = nullptr;
  auto *tables = static_cast<Drml_Parser_Tables *>(Drml_Parser_getDrmlTables(frame));
  // The nested parse runs with the global user data of this frame and starts at the drawing node
  // of the DrawingML tables. Without tables it is left out, and the clean-up still follows.
  if (tables != nullptr)
    parseNested(frame, Drml_Parser_globalUserData(frame), drawingPart, dataRels, drawingRels, &tables->drawing);
  // The part name was allocated by the lookup and is freed after the nested parse, which still
  // uses it.
  Pal_Mem_free(drawingPart);
  // Closes just the relationships opened here; those of the data part belong to the frame.
  if (drawingRels != nullptr) Opc_Rels_close(drawingRels);
}

void Drml_prSetStart(Drml_Parser *frame, const char **attributes) {
  const char *type = attribute(attributes, "loTypeId");
  // A type that ends in "/layout/process1" gives "process1". If the attribute or the marker is
  // missing, the layout type already stored is left unchanged.
  const char *marker = type != nullptr ? std::strstr(type, kLayoutMarker) : nullptr;
  // The driver keeps the first 127 characters.
  if (marker != nullptr) Drml_Parser_setDiagramLayoutTypeId(frame, marker + std::strlen(kLayoutMarker));
}

Dgmml_Parser_Tables *Dgmml_Parser_Tables_create(void) {
  // The nodes and all their rows lie in this single zeroed allocation. The caller owns it and
  // gives it back through Dgmml_Parser_Tables_destroy.
  auto *tables = static_cast<Dgmml_Parser_Tables *>(Pal_Mem_calloc(1, sizeof(Dgmml_Parser_Tables)));
  if (tables == nullptr) return nullptr;
  // The cursor runs through all six calls, so each node's rows follow directly on those of the
  // node before.
  Drml_Parser_TableRow *cursor = tables->rows;
  cursor = fillDgmmlNode(tables, &Dgmml_Parser_Tables::colourDefinitions, kColourDefinitionRows, cursor);
  cursor = fillDgmmlNode(tables, &Dgmml_Parser_Tables::dataModel, kDataModelRows, cursor);
  // Stores the address of the shape node before that node is filled. This works because the node
  // lies inside the block, whose address no longer changes.
  cursor = fillDgmmlNode(tables, &Dgmml_Parser_Tables::drawing, kDrawingRows, cursor);
  cursor = fillDgmmlNode(tables, &Dgmml_Parser_Tables::layoutDefinition, kLayoutDefinitionRows, cursor);
  cursor = fillDgmmlNode(tables, &Dgmml_Parser_Tables::styleDefinition, kStyleDefinitionRows, cursor);
  // The last node uses up the array, so the returned cursor is not needed.
  fillDgmmlNode(tables, &Dgmml_Parser_Tables::shape, kShapeRows, cursor);
  return tables;
}

// One call is enough, because nodes and rows hold no memory outside the block.
void Dgmml_Parser_Tables_destroy(Dgmml_Parser_Tables *tables) { Pal_Mem_free(tables); }
