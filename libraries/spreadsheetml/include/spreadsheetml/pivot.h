// The pivot tables of a worksheet: the definition part's geometry (location, header and data rows and
// columns, the page-field area), the kind of each row and column item, the lists of cell positions each
// pivot style element formats, the grid's pivot layout built from them and the pivot style's application.
#pragma once

#include <cstdint>

#include "compacttable/address.h"
#include "ooxml/drml_parser.h"

struct Ssml_Translate_Context;
struct Ssml_TableStyleElement;
struct CompactTable_Tbl_Pivot;
struct Excel_Font;

namespace ssml_pivot {
// Flags of a pivot table record (the table record's flags byte).
constexpr uint8_t kColumnStripes = 0x01;
constexpr uint8_t kColumnGrandTotals = 0x04;
constexpr uint8_t kRowStripes = 0x08;
constexpr uint8_t kRowGrandTotals = 0x20;
constexpr uint8_t kColumnHeaders = 0x40;
constexpr uint8_t kRowHeaders = 0x80;
constexpr uint8_t kInitialFlags = kColumnGrandTotals | kRowGrandTotals;
// Layout kinds.
constexpr uint32_t kCompact = 0;
constexpr uint32_t kOutline = 1;
constexpr uint32_t kTabular = 2;
// Item types (the t attribute of an i element).
enum ItemType : int32_t {
  kAvg = 0, kBlank, kCount, kCountA, kData, kDefault, kGrand, kMax, kMin, kProduct, kStdDev, kStdDevP, kSum, kVar,
  kVarP,
};
// Position lists are kept for three levels.
constexpr int32_t kLevels = 3;
}  // namespace ssml_pivot

// A list of {row, column} positions.
struct Ssml_PivotPairs {
  uint32_t count;
  CompactTable_CellAddress *pairs;
};

// A list of rows or of columns.
struct Ssml_PivotLines {
  uint32_t count;
  int32_t *values;
};

struct Ssml_PivotArea {
  uint32_t firstRow;
  uint32_t firstColumn;
  uint32_t lastRow;
  uint32_t lastColumn;
  int32_t cells;
  int32_t rows;
  int32_t columns;
};

// The cells each pivot style element formats, from the fields and items of the definition.
struct Ssml_PivotPositions {
  Ssml_PivotPairs columnHeadings[ssml_pivot::kLevels];
  Ssml_PivotLines rowHeadings[ssml_pivot::kLevels];
  Ssml_PivotLines rowSubtotals[ssml_pivot::kLevels];
  Ssml_PivotPairs columnSubtotals[ssml_pivot::kLevels];
  Ssml_PivotPairs tabularRowHeadings[ssml_pivot::kLevels];
  Ssml_PivotPairs blankRows;
  Ssml_PivotLines grandTotalColumns;
  Ssml_PivotLines grandTotalRows;
  Ssml_PivotPairs extraColumnHeadings;
  // {first row, first column, last row, last column}, when valuesAreaSet.
  uint32_t valuesArea[4];
  uint32_t valuesAreaSet;
  Ssml_PivotLines firstColumnSubtotals;
};

// The geometry of a pivot table, with its table record from the definition's start to its end.
struct Ssml_PivotLayout {
  // Font overrides of the page-field area, one per cell (row-major), made on first use.
  Excel_Font **pageOverrides;
  Ssml_PivotPositions *positions;  // made by the first fields or items element
  uint32_t layoutKind;             // ssml_pivot::kCompact, kOutline or kTabular
  Ssml_PivotArea *pageArea;        // or null
  int32_t firstDataCol;
  int32_t firstDataRow;
  int32_t firstHeaderRow;  // less 1 when above 0
  int32_t rowPageCount;
  int32_t colPageCount;
  int32_t rowFieldCount;
  int32_t colFieldCount;
  int32_t dataFieldCount;
  int32_t rowItemCount;
  int32_t colItemCount;
  int32_t itemIndex;
  uint32_t pageMode;  // 1 while a format is applied to the page-field area
  uint32_t itemsPending;
  uint32_t afterTopSubtotal;
};

// The list level of a field or item depth: the depth below 3, then 1 and 2 alternately.
int32_t Ssml_Pivot_level(int32_t depth);

// Walks the pair list {row, column} with value a row and position a column. Modes: 0 moves the pairs of
// column position below row value; 1 keeps those from column position on in row value and those before it at
// or above row value, moving the others; 2 drops those from column position on in row value; 3 drops those
// from row value down. Moved pairs are appended to destination (which may be null for modes 2 and 3). 1 out
// of memory, the lists then as they were.
long shrinkRange(Ssml_PivotPairs *list, int32_t value, int32_t position, int mode, Ssml_PivotPairs *destination);

constexpr int64_t Ssml_Pivot_RowCount = 11;
long Ssml_Parser_Tables_pivottable_create(Drml_Parser_TableNode *node, Drml_Parser_TableRow **cursor,
                                          Ssml_Translate_Context *ctx);

void Ssml_Pivottable_pivotTableDefStart(Drml_Parser *frame, const char **attributes);
void Ssml_Pivottable_pivotTableDefEnd(Drml_Parser *frame);
void Ssml_Pivottable_locationStart(Drml_Parser *frame, const char **attributes);
void Ssml_Pivottable_colFieldsStart(Drml_Parser *frame, const char **attributes);
void Ssml_Pivottable_rowFieldsStart(Drml_Parser *frame, const char **attributes);
void Ssml_Pivottable_dataFieldsStart(Drml_Parser *frame, const char **attributes);
void Ssml_Pivottable_colItemsStart(Drml_Parser *frame, const char **attributes);
void Ssml_Pivottable_rowItemsStart(Drml_Parser *frame, const char **attributes);
void Ssml_Pivottable_rowColItemsEnd(Drml_Parser *frame);
void Ssml_Pivottable_iStart(Drml_Parser *frame, const char **attributes);
void Ssml_Pivottable_pivotTableStyleInfoStart(Drml_Parser *frame, const char **attributes);

// The grid's pivot layout from the current pivot table's positions. The error of the first grid call that
// fails, the layout then destroyed.
long Ssml_Pivot_buildGridLayout(Ssml_Translate_Context *ctx, CompactTable_Tbl_Pivot **gridPivot);
// Applies the style's elements to the current pivot table (DXF list 1 for a custom style, 0 built in).
long Ssml_Pivot_processStyles(Ssml_Translate_Context *ctx, const Ssml_TableStyleElement *elements, uint32_t count,
                              int32_t list);
// Clears the inside lines of the page-field area and, unless the layout is tabular, of the range.
long Ssml_Pivot_clearInnerLines(Ssml_Translate_Context *ctx);
// Frees the layout with every list; null is ignored.
void Ssml_PivotLayout_destroy(Ssml_PivotLayout *layout);
