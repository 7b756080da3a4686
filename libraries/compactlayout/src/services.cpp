// The installation of the grid's operations in the tables of the display records, layout and the PDF
// writer.
#include "compactlayout/compactlayout.h"
#include "compacttable/services.h"
#include "display/services.h"
#include "display/staticobject.h"
#include "layout/texthooks.h"
#include "pdfexport/traverse.h"

namespace {

Edr_Layout_CompactTableServices makeDisplayTable() {
  Edr_Layout_CompactTableServices t = {};
  t.destroyBackground = Layout_CompactTable_Background_destroy;
  t.destroyBorders = Layout_CompactTable_Borders_destroy;
  t.destroyRulers = Layout_CompactTable_Rulers_destroy;
  t.worksheetName = CompactTable_Workbook_copyWorksheetName;
  t.draw = CompactTable_draw;
  t.cost = CompactTable_cost;
  t.getBBox = CompactTable_getBBox;
  return t;
}
const Edr_Layout_CompactTableServices kDisplayTable = makeDisplayTable();

long quads(const Edr_Layout_CompactTablePart *grid, PdfExport_QuadFn fn, void *user) {
  return CompactTable_forEachQuad(grid, fn, user);
}

const PdfExport_WalkHooks *walkHooks() {
  static const PdfExport_WalkHooks table = [] {
    PdfExport_WalkHooks t = *PdfExport_defaultWalkHooks();
    t.compactTableQuads = quads;
    return t;
  }();
  return &table;
}

}  // namespace

void CompactLayout_installServices(void) {
  Edr_Layout_installCompactTableServices(&kDisplayTable);
  Layout_getTextHooks()->processCompactTable = Layout_processCompactTable;
  PdfExport_installWalkHooks(walkHooks());
}
