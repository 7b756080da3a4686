// The tables (list objects) of a worksheet: the table parts read once for their size and once for the table,
// the choice of the table's style (a custom style of the styles part, a built-in style by name, the
// workbook's default), its registration with the sheet's grid, the baking of the style's borders and fonts
// into the sheet's lines and cell fonts, and the built-in table and pivot style definitions behind it all.
#pragma once

#include <cstdint>

#include "ooxml/drml_parser.h"
#include "spreadsheetml/stylesheet.h"

struct Ssml_Translate_Context;
struct Ssml_PendingList;
struct Ssml_PivotLayout;
struct CompactTable_Dxf;
struct CompactTable_TableColumnKey;
struct CompactTable_BorderLine;
struct Excel_Font;
struct CompactTable;

// Flags of a table record.
namespace ssml_table {
constexpr uint8_t kColumnStripes = 0x01;
constexpr uint8_t kFirstColumn = 0x02;
constexpr uint8_t kLastColumn = 0x04;
constexpr uint8_t kRowStripes = 0x08;
constexpr uint8_t kHeaderRow = 0x10;
constexpr uint8_t kTotalsRow = 0x20;
// tableKind of the translate context.
constexpr uint32_t kKindTable = 6;
constexpr uint32_t kKindPivot = 4;
// The failure of a header, totals or border format that the styles part lacks.
constexpr long kErrMissingDxf = 0x7708;
}  // namespace ssml_table

struct Ssml_TableColumn {
  char16_t *name;
  int32_t dataDxfId;
  int32_t totalsRowDxfId;
  int32_t headerRowDxfId;
};

// The table being read, the context's current table from its part's root start to its end.
struct Ssml_Table {
  char16_t *name;
  char16_t *styleName;
  // One font per cell of the range (row-major), made on first use: what the table's formats give the cell.
  Excel_Font **fontOverrides;
  uint32_t firstRow;
  uint32_t firstColumn;
  uint32_t lastRow;
  uint32_t lastColumn;
  int32_t cellCount;
  int32_t rowCount;
  int32_t columnCount;
  uint8_t flags;  // ssml_table::k*
  Ssml_TableColumn **columns;
  Ssml_PivotLayout *pivot;  // null for a table
  CompactTable_TableColumnKey *columnKeys;
  int32_t id;
  // Into DXF list 1, -1 when absent.
  int32_t headerRowDxfId;
  int32_t headerRowBorderDxfId;
  int32_t tableBorderDxfId;
  int32_t totalsRowBorderDxfId;
  int32_t totalsRowDxfId;
  int32_t columnsRead;
  int32_t columnSlots;
  uint32_t builtInStyle;
};

// ---- Built-in styles ----------------------------------------------------------------------------------------

constexpr int32_t Ssml_BuiltInTableStyles = 60;
constexpr int32_t Ssml_BuiltInPivotStyles = 84;
constexpr int32_t Ssml_BuiltInDxfs = 672;
// Element pairs of one built-in style.
constexpr int32_t Ssml_BuiltInStylePairs = 13;
// The initial room of DXF list 0.
constexpr int32_t Ssml_BuiltInDxfInitialCapacity = 13;

// The id of a built-in style name (TableStyleMedium2, PivotStyleLight16, ...) in the table or pivot
// definitions, -1 when it names none.
int32_t Ssml_TableStyles_lookupName(const char16_t *name, int pivot);
// Makes DXF list 0 of the context's workbook from the built-in formats unless the list exists. innerStyle: the
// line style the inner border records start with (14 for a table or a tabular pivot table, 0 for another
// pivot table). 1 out of memory, or the theme's error.
long Ssml_TableStyles_buildDxfList(Ssml_Translate_Context *ctx, uint32_t innerStyle);
// The element list of a built-in style: {type, DXF index in list 0, size 1} per used pair, in order; elements
// has room for Ssml_BuiltInStylePairs. The count, 0 for an id outside the definitions.
uint32_t Ssml_TableStyles_elements(int32_t id, int pivot, Ssml_TableStyleElement *elements);

// ---- Table parts ---------------------------------------------------------------------------------------------

constexpr int64_t Ssml_TableSize_RowCount = 6;
constexpr int64_t Ssml_Table_RowCount = 6;
// The size node (only the ref of the root) and the table node.
long Ssml_Parser_Tables_tablesize_create(Drml_Parser_TableNode *node, Drml_Parser_TableRow **cursor,
                                         Ssml_Translate_Context *ctx);
long Ssml_Parser_Tables_table_create(Drml_Parser_TableNode *node, Drml_Parser_TableRow **cursor,
                                     Ssml_Translate_Context *ctx);

void Ssml_TableSize_tableStart(Drml_Parser *frame, const char **attributes);
void Ssml_Table_tableStart(Drml_Parser *frame, const char **attributes);
void Ssml_Table_tableEnd(Drml_Parser *frame);
void Ssml_Table_tableColumnsStart(Drml_Parser *frame, const char **attributes);
void Ssml_Table_tableColumnStart(Drml_Parser *frame, const char **attributes);
void Ssml_Table_tableStyleInfoStart(Drml_Parser *frame, const char **attributes);

// Clamps the table's resolved range to the sheet, computes its sizes and makes every row of it used to its last
// column; *empty is set (and nothing else done) when no cell of the range is in the sheet.
long Ssml_Table_fitRange(CompactTable *grid, Ssml_Table *t, int *empty);
// Ends the current table: its style chosen, registered with the grid and applied, then the table attached
// and destroyed. Errors are recorded in the context.
void Ssml_Table_endTable(Ssml_Translate_Context *ctx);
// Frees the context's current table.
void Ssml_Table_destroy(Ssml_Translate_Context *ctx);
// Frees a table record with everything it owns; null is ignored.
void destroyCurrentTable(Ssml_Table *table);
// Appends an attached object of the kind (ssml_attached::kTable or kPivotTable) over the range with a copy of
// the name and of the column keys. 1 out of memory.
long attachTableObject(Ssml_PendingList *list, const char16_t *name, const uint32_t range[4], uint32_t columnCount,
                       const CompactTable_TableColumnKey *columnKeys, int32_t kind);

// ---- Style application ---------------------------------------------------------------------------------------

// The cells of a range, from the first {row, column} to the last (inclusive).
struct Ssml_TableRange {
  uint32_t firstRow;
  uint32_t firstColumn;
  uint32_t lastRow;
  uint32_t lastColumn;
};

// The list: 1 DXF list 1 (a custom style's), 0 the built-in one. Each returns an error code.
long processTableStyles(Ssml_Translate_Context *ctx, const Ssml_TableStyleElement *elements, uint32_t count,
                        int32_t list);
long applyDxf(Ssml_Translate_Context *ctx, const CompactTable_Dxf *dxf, const Ssml_TableRange &range, int explicitFormat);
long applyBorders(Ssml_Translate_Context *ctx, const Ssml_Border *outer, const Ssml_Border *inner,
                  const Ssml_TableRange &range, int explicitFormat, int tableBorder);
long changeLine(const Ssml_Border *record, CompactTable_BorderLine *line, int32_t slot, uint32_t cellStyle, uint32_t d,
                int32_t position, int explicitFormat, int tableBorder, int builtIn);
long applyTableColumnDxfs(Ssml_Translate_Context *ctx);
long applyTableHeaderTotalsRowDxfs(Ssml_Translate_Context *ctx, Ssml_Table *table);
long applyFonts(Ssml_Translate_Context *ctx, int pageArea);
long applyWholeTableStyle(Ssml_Translate_Context *ctx, const CompactTable_Dxf *dxf);
