// The records of table layout: the per-group tableInfo that a table, its row groups, rows and cells carry
// as their layout data, and the table data and cell data records of one table layout and one cell state.
#pragma once

#include <cstdint>

struct Edr;
struct Edr_Object;
struct Edr_Style_Context;
struct Edr_Layout_StaticObject;
struct Layout_Fill_Params;
struct Layout_LengthList;
struct Layout_State;

// One column's style, declared by TableColumn and TableColumnGroup groups.
struct Layout_ColumnStyle {
  Edr_Style_Context *style;  // owned; null for a column nothing declared
  int32_t firstOfGroup;      // the first column a TableColumnGroup declares
  int32_t lastOfGroup;       // the last column of a group
};

// The flags word: bits 0-9 the Display value, bits 10-19 the WenaxTableCellBorders value, bits 20-29 the
// table layout kind (Auto, Fixed, WenaxWordTableLayout, WenaxHangulTableLayout or
// WenaxHangulInlineTableLayout), bit 30 borders collapse.
namespace layout_tableinfo {
constexpr uint32_t kDisplayMask = 0x3FFu;
constexpr int kCellBordersShift = 10;
constexpr uint32_t kCellBordersMask = 0x3FFu << kCellBordersShift;
constexpr int kLayoutKindShift = 20;
constexpr uint32_t kLayoutKindMask = 0x3FFu << kLayoutKindShift;
constexpr uint32_t kCollapse = 1u << 30;
// The alignment word: bits 0-9 the vertical alignment (Baseline, Bottom, Middle, Top or 0), bit 10 a
// rotated cell.
constexpr uint32_t kVerticalAlignMask = 0x3FFu;
constexpr uint32_t kRotated = 1u << 10;
}  // namespace layout_tableinfo

// The layout record of a table element group; all lengths 16.16 inches.
struct tableInfo {
  int32_t rowIndex;         // a cell's row, a row's number, a table's row count; -1 until set
  int32_t columnIndex;      // a cell's first column, a table's column count
  int32_t rowSpan;          // at least 1
  int32_t columnSpan;       // at least 1
  int32_t continuationRow;  // the row at which a row-spanned cell is being continued; -1 none
  int32_t minimumWidth;     // a cell's minimum content width, or the table's minimum width
  int32_t maximumWidth;     // a cell's maximum content width, or the table's maximum width
  int32_t contentHeight;    // a cell's laid-out content height
  int32_t specifiedWidth;   // from Width; a percentage table's computed width once it is fitted
  int32_t specifiedHeight;  // from Height
  int32_t widthPercentage;  // whole percents; 0 none
  int32_t heightPercentage;
  uint32_t alignment;         // layout_tableinfo
  int32_t horizontalSpacing;  // a table's own border spacing, copied into its cells
  int32_t verticalSpacing;
  int32_t cellPadding;  // a table's default cell padding
  int32_t paddingTop;   // a cell's paddings
  int32_t paddingBottom;
  int32_t paddingLeft;
  int32_t paddingRight;
  int32_t marginLeft;  // from MarginLeft: a row's indent in word-processing tables
  // Owned Box object with the element's borders (and diagonals), its fill and the neighbour borders that
  // vertical merges record (innerTop the cell above's bottom, innerBottom the cell below's top).
  Edr_Layout_StaticObject *box;
  // A table's column lists (owned); absent between layouts.
  Layout_LengthList *specifiedList;
  Layout_LengthList *minimumList;
  Layout_LengthList *maximumList;
  uint32_t flags;                    // layout_tableinfo
  Layout_Fill_Params *fillParams;    // owned: a background image or fill id
  Edr_Object *caption;               // the table's TableCaption group, not owned
  Layout_ColumnStyle *columnStyles;  // owned
  int32_t columnStyleCapacity;
  int32_t columnStyleCount;
};

// The record of one table layout, attached to the table's parts: the lists are owned (and freed by the
// driver before the record).
struct Layout_TableData {
  Edr_Object *table;
  int32_t layoutKind;
  Layout_LengthList *columnWidths;
  Layout_LengthList *rowSpecifiedHeights;
  Layout_LengthList *rowHeights;
  Layout_State *lastPart;
  Layout_State *currentRowPart;  // the table part of the current row
  tableInfo *currentRow;
  int32_t runningX;  // the running x offset of word-processing layout
  Layout_State *firstPart;
  // The height of the rows above each row, rowSums[k] for the first k rows, known up to rowSumsKnown: long
  // tables ask for it once for every cell (owned, freed with the row lists).
  int64_t *rowSums;
  int32_t rowSumsKnown;
  // The width of the columns left of each column, columnSums[k] for the first k, known up to columnSumsKnown:
  // each cell asks for its place, and a wide row would otherwise add up its columns once for every cell.
  int64_t *columnSums;
  int32_t columnSumsKnown;
  // The layer of the cells' boxes, looked up in the document once a table (when cellZOrderKnown).
  int32_t cellZOrder;
  int32_t cellZOrderKnown;
};

// The record of one cell state.
struct Layout_CellData {
  Edr_Object *cell;
  int32_t rotatedExtent;
  int32_t continuedRowCount;
  int32_t *continuedRows;  // owned
  int32_t xOffset;
  int32_t contentTop;  // where the state's content starts
};

// The fields of the flags and alignment words.
inline uint16_t Layout_TableInfo_display(const tableInfo *info) {
  return static_cast<uint16_t>(info->flags & layout_tableinfo::kDisplayMask);
}
inline uint16_t Layout_TableInfo_layoutKind(const tableInfo *info) {
  return static_cast<uint16_t>((info->flags & layout_tableinfo::kLayoutKindMask) >> layout_tableinfo::kLayoutKindShift);
}
inline uint16_t Layout_TableInfo_cellBorders(const tableInfo *info) {
  return static_cast<uint16_t>((info->flags & layout_tableinfo::kCellBordersMask) >>
                               layout_tableinfo::kCellBordersShift);
}
inline bool Layout_TableInfo_collapsed(const tableInfo *info) {
  return (info->flags & layout_tableinfo::kCollapse) != 0;
}
inline uint16_t Layout_TableInfo_verticalAlign(const tableInfo *info) {
  return static_cast<uint16_t>(info->alignment & layout_tableinfo::kVerticalAlignMask);
}
// Whether the layout kind is one of the word-processing or Hangul kinds, which size cells by their Width.
bool Layout_TableInfo_isWenaxKind(uint16_t layoutKind);

// A zeroed record, or null when memory runs out.
tableInfo *Layout_ObjData_create(void);
// Destroys the column styles (up to the array's capacity), then frees the array, the fill parameters, the
// three lists, the box and the record; null is accepted.
void Layout_ObjData_destroy(tableInfo *record);
// The group's record, or null.
tableInfo *Layout_ObjData_get(Edr *document, Edr_Object *object);
// Attaches a zeroed record when the group has no layout data: 0, or 1 when memory runs out.
long Layout_ObjData_ensurePresent(Edr *document, Edr_Object *object);
// Destroys and detaches the group's record if it has one.
void Layout_ObjData_ensureMissing(Edr *document, Edr_Object *object);

// A zeroed table data record in *record: 0, or 1 when memory runs out.
long Layout_TableData_create(Layout_TableData **record);
// Frees the record only; null is accepted.
void Layout_TableData_destroy(Layout_TableData *record);
// The state's table data and cell data links. A child state copies them from its parent: only the state
// that made a record frees it.
Layout_TableData *Layout_getTableData(const Layout_State *state);
void Layout_setTableData(Layout_State *state, Layout_TableData *record);
Layout_CellData *Layout_getCellData(const Layout_State *state);
