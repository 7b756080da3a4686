// The installation of the grid's operations in the tables of the display records, layout and the PDF
// writer.
#include <algorithm>
#include <cstdint>

#include "compactlayout/chartlayout.h"
#include "compactlayout/compactlayout.h"
#include "compacttable/services.h"
#include "display/services.h"
#include "display/staticobject.h"
#include "layout/hooks.h"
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

long quads(const Edr_Layout_CompactTablePart *grid, const BoundingBox *within, PdfExport_QuadFn fn, void *user) {
  return CompactTable_forEachQuad(grid, within, fn, user);
}

// The grid's left edge and the right edges of its columns, measured from its box's left edge in both
// directions of writing, and the bottoms of its rows, which go down from its top at 0.
void edges(const Edr_Layout_StaticObject *grid, PdfExport_EdgeFn fn, void *user) {
  const Layout_CompactTable_Rulers *rulers = grid->u.compactTable.rulers;
  if (rulers == nullptr) return;
  fn(user, 0, grid->box.x0);
  for (int32_t c = 0; c < rulers->columnCount && rulers->columnEdges != nullptr; ++c)
    fn(user, 0,
       static_cast<int32_t>(std::clamp<int64_t>(int64_t{grid->box.x0} + rulers->columnEdges[c], INT32_MIN, INT32_MAX)));
  fn(user, 1, 0);
  for (int32_t r = 0; r < rulers->rowCount && rulers->rowBottoms != nullptr; ++r)
    fn(user, 1, rulers->rowBottoms[r] == INT32_MIN ? INT32_MAX : -rulers->rowBottoms[r]);
}

const PdfExport_WalkHooks *walkHooks() {
  static const PdfExport_WalkHooks table = [] {
    PdfExport_WalkHooks t = *PdfExport_defaultWalkHooks();
    t.compactTableQuads = quads;
    t.compactTableEdges = edges;
    return t;
  }();
  return &table;
}

}  // namespace

void CompactLayout_installServices(void) {
  Edr_Layout_installCompactTableServices(&kDisplayTable);
  Layout_getTextHooks()->processCompactTable = Layout_processCompactTable;
  PdfExport_installWalkHooks(walkHooks());
  // Charts met by block layout are captured and drawn where they stand.
  Layout_Hooks *hooks = Layout_getHooks();
  hooks->isChart = Layout_Chart_isChart;
  hooks->processChart = Layout_Chart_processBlock;
  hooks->processChartAt = Layout_Chart_processAt;
}
