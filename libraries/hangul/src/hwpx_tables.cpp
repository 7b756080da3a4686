// The element tables of an HWPX import: the block of 22 nodes whose rows are carved in build order, and the
// root nodes of the header and section parts.
#include <cstring>

#include "hangul/hwpx.h"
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
    emptyNode<HwpML_Node_Styles>,    emptyNode<HwpML_Node_Paragraph>,    emptyNode<HwpML_Node_Run>,
    emptyNode<HwpML_Node_SecPr>,     emptyNode<HwpML_Node_Text>,         emptyNode<HwpML_Node_Rect>,
    emptyNode<HwpML_Node_DrawText>,  emptyNode<HwpML_Node_Table>,        emptyNode<HwpML_Node_BorderFill>,
    emptyNode<HwpML_Node_ParaPr>,    emptyNode<HwpML_Node_ParaPrSwitch>, emptyNode<HwpML_Node_Ctrl>,
    emptyNode<HwpML_Node_ParaHead>,  emptyNode<HwpML_Node_Picture>,      emptyNode<HwpML_Node_Ellipse>,
    emptyNode<HwpML_Node_Line>,      emptyNode<HwpML_Node_Polygon>,      emptyNode<HwpML_Node_Curve>,
    emptyNode<HwpML_Node_Equation>,  emptyNode<HwpML_Node_Container>,    emptyNode<HwpML_Node_RunSwitch>,
    emptyNode<HwpML_Node_Chart>,
};

HwpML_Parser_TableRow row(uint32_t slot, const char *name, HwpML_Parser_TableNode *child = nullptr) {
  return {Owpml_tagIdOf(slot, name), nullptr, nullptr, child};
}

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

HwpML_Parser_TableRow *HwpML_Parser_Tables_header_create(HwpML_RootTables *root, HwpML_Parser_Tables *tables,
                                                         HwpML_Parser_TableRow *rows) {
  if (root == nullptr || tables == nullptr || rows == nullptr) return nullptr;
  HwpML_Parser_TableNode *nodes = tables->nodes;
  const HwpML_Parser_TableRow header[HwpML_HeaderRootRows] = {
      row(Owpml_Ns_Head, "head"),
      row(Owpml_Ns_Head, "beginNum"),
      row(Owpml_Ns_Head, "refList"),
      row(Owpml_Ns_Head, "fontfaces"),
      row(Owpml_Ns_Head, "fontface"),
      row(Owpml_Ns_Head, "font"),
      row(Owpml_Ns_Head, "borderFills"),
      row(Owpml_Ns_Head, "borderFill", &nodes[HwpML_Node_BorderFill]),
      row(Owpml_Ns_Head, "charProperties"),
      row(Owpml_Ns_Head, "charPr"),
      row(Owpml_Ns_Head, "fontRef"),
      row(Owpml_Ns_Head, "ratio"),
      row(Owpml_Ns_Head, "spacing"),
      row(Owpml_Ns_Head, "relSz"),
      row(Owpml_Ns_Head, "offset"),
      row(Owpml_Ns_Head, "bold"),
      row(Owpml_Ns_Head, "italic"),
      row(Owpml_Ns_Head, "strikeout"),
      row(Owpml_Ns_Head, "underline"),
      row(Owpml_Ns_Head, "tabProperties"),
      row(Owpml_Ns_Head, "numberings"),
      row(Owpml_Ns_Head, "numbering"),
      row(Owpml_Ns_Head, "bullets"),
      row(Owpml_Ns_Head, "bullet"),
      row(Owpml_Ns_Head, "paraHead", &nodes[HwpML_Node_ParaHead]),
      row(Owpml_Ns_Head, "paraProperties", &nodes[HwpML_Node_ParaPr]),
      row(Owpml_Ns_Head, "styles", &nodes[HwpML_Node_Styles]),
      row(Owpml_Ns_Head, "compatibleDocument"),
      row(Owpml_Ns_Head, "docOption"),
      row(Owpml_Ns_Head, "trackchageConfig"),
  };
  std::memcpy(rows, header, sizeof header);
  root->header = {static_cast<int64_t>(sizeof(HwpML_HeaderScratch)), nullptr, HwpML_HeaderRootRows, rows};
  return rows + HwpML_HeaderRootRows;
}

HwpML_Parser_TableRow *HwpML_Parser_Tables_section_create(HwpML_RootTables *root, HwpML_Parser_Tables *tables,
                                                          HwpML_Parser_TableRow *rows) {
  if (root == nullptr || tables == nullptr || rows == nullptr) return nullptr;
  rows[0] = row(Owpml_Ns_Section, "sec");
  rows[1] = row(Owpml_Ns_Paragraph, "p", &tables->nodes[HwpML_Node_Paragraph]);
  root->section = {0, nullptr, HwpML_SectionRootRows, rows};
  return rows + HwpML_SectionRootRows;
}
