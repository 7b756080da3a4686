// The element tables of an HWPX import: the block of 22 nodes whose rows are carved in build order, and the
// root nodes of the header and section parts.
#include <cstring>

#include "hangul/hwpx.h"
#include "hangul/hwpx_drawing.h"
#include "hwpx_internal.h"
#include "pal/mem.h"

namespace {

// A node whose rows are not in the block yet: its elements' children are skipped.
HwpML_Parser_TableRow *noRows(HwpML_Parser_Tables *tables, uint32_t node, HwpML_Parser_TableRow *next) {
  HwpML_Parser_TableNode &n = tables->nodes[node];
  n.userDataSize = 0;
  n.charData = nullptr;
  n.rowCount = 0;
  n.rows = next;
  return next;
}

template <uint32_t Node>
HwpML_Parser_TableRow *emptyNode(HwpML_Parser_Tables *tables, HwpML_Parser_TableRow *next) {
  return noRows(tables, Node, next);
}

// The row builders in build order.
constexpr HwpML_RowBuilder kBuilders[HwpML_NodeCount] = {
    HwpML_Parser_Tables_styles_create,    HwpML_Parser_Tables_p_create,    HwpML_Parser_Tables_run_create,
    HwpML_Parser_Tables_secPr_create,     HwpML_Parser_Tables_t_create,         HwpML_Parser_Tables_rect_create,
    HwpML_Parser_Tables_drawText_create,  HwpML_Parser_Tables_tbl_create,      HwpML_Parser_Tables_borderFill_create,
    HwpML_Parser_Tables_paraProperties_create, HwpML_Parser_Tables_paraPropSwitch_create, HwpML_Parser_Tables_ctrl_create,
    HwpML_Parser_Tables_paraHead_create,  HwpML_Parser_Tables_pic_create,      HwpML_Parser_Tables_ellipse_create,
    HwpML_Parser_Tables_line_create,      HwpML_Parser_Tables_polygon_create,      HwpML_Parser_Tables_curve_create,
    HwpML_Parser_Tables_equation_create,  HwpML_Parser_Tables_container_create,    HwpML_Parser_Tables_runSwitch_create,
    HwpML_Parser_Tables_chart_create,
};

}  // namespace

HwpML_Parser_Tables *HwpML_Parser_Tables_create(void) {
  auto *tables = static_cast<HwpML_Parser_Tables *>(Pal_Mem_calloc(1, sizeof(HwpML_Parser_Tables)));
  if (tables == nullptr) return nullptr;
  HwpML_Parser_TableRow *next = tables->rows;
  for (HwpML_RowBuilder build : kBuilders) {
    next = build(tables, next);
    if (next == nullptr || next > tables->rows + HwpML_RowRoom) {
      Pal_Mem_free(tables);
      return nullptr;
    }
  }
  return tables;
}

void HwpML_Parser_Tables_destroy(HwpML_Parser_Tables *tables) { Pal_Mem_free(tables); }

int64_t HwpML_Parser_Tables_rowCount(const HwpML_Parser_Tables *tables) {
  if (tables == nullptr) return 0;
  int64_t rows = 0;
  for (const HwpML_Parser_TableNode &n : tables->nodes) rows += n.rowCount;
  return rows;
}
