// A read worksheet into its compact table: the row and column information, the border runs along every row
// and column line, the cells with their display texts and style rules, the attached hyperlinks, notes and
// pivot areas, the recalculation on load, and the document section that shows the table.
#pragma once

#include <cstddef>
#include <cstdint>

#include "excel/import.h"

struct CompactTable;
struct CompactTable_RowColInfo;
struct CompactTable_CellAddress;
struct CompactTable_BorderLine;
struct CompactTable_CellData;
struct CompactTable_AttachedObject;
struct Edr_StyleRule;

// One side of a cell on a border line.
struct Excel_BorderEdge {
  uint8_t colour;
  uint8_t style;  // CompactTable_LineStyle; 0 no line
  uint16_t firstAngle;
  uint16_t secondAngle;
};

// The grid line's colour index.
constexpr uint8_t Excel_GridColour = 22;
// The colour of the top line's grid runs when grid lines are hidden.
constexpr uint8_t Excel_HiddenGridColour = 9;
// The smallest grid.
constexpr uint32_t Excel_MinGridRows = 30;
constexpr uint32_t Excel_MinGridColumns = 10;
// Page margins below this many 16.16 inches are raised to it; sheets are at most 12 inches wide.
constexpr int32_t Excel_MinMargin = 7000;
constexpr int32_t Excel_MaxSheetWidth = 0xC0000;

// The cell flags of the cell walk.
constexpr int32_t Excel_CellFlag_ShowZeros = 1;
constexpr int32_t Excel_CellFlag_Date1904 = 2;

// The rule-cache entry: an XF, value kind, colour band and alignment flag and the style index they gave.
struct Excel_RuleCacheEntry {
  const void *xf;
  uint16_t kind;
  uint32_t colourBand;
  uint32_t alignment;
  uint16_t index;
};

struct Excel_RuleCache {
  Excel_RuleCacheEntry *entries;  // owned, sorted by ruleCacheEntryCompare
  uint32_t count;
  uint32_t capacity;
};

long Excel_tableInsert(Excel_ImportContext *context, Excel_BoundSheet *sheet, int32_t sheetNumber,
                       uint32_t visibility);
// The sheet as an empty grid, whatever its build state holds.
long Excel_tableInsertBlank(Excel_ImportContext *context, Excel_BoundSheet *sheet, int32_t sheetNumber);
void Excel_estimateTableSize(Excel_BoundSheet *sheet, Excel_ImportContext *context, uint32_t *rows,
                             uint32_t *columns);
// Turns the edges into the line's runs, replacing its old ones: 0, or 1 when memory runs out.
long optimizeLines(const Excel_BorderEdge *edges, uint32_t count, CompactTable_BorderLine *line);
// Gives every line without runs one grid run over the whole row (direction 1) or column (direction 2).
long checkEmptyLines(CompactTable_BorderLine *lines, const CompactTable_RowColInfo *info, int direction);
// Removes the lines inside every area (both corners inclusive, row first); each line the areas cross is
// rewritten once, so that the cost is bounded by the grid's size however many areas there are and however
// they overlap.
long removeAreasBorders(Excel_ImportContext *context, CompactTable *table, const CompactTable_CellAddress *firsts,
                        const CompactTable_CellAddress *lasts, size_t count);
// Removes the lines inside the area (both corners inclusive, row first).
long removeCellBorders(Excel_ImportContext *context, CompactTable *table, const CompactTable_CellAddress *first,
                       const CompactTable_CellAddress *last);
void clipMergedCellsToTable(CompactTable *table, Excel_BoundSheet *sheet);
// Removes the lines inside every merged area of the sheet, as removeAreasBorders does.
long removeLinesInsideMergedCells(Excel_ImportContext *context, CompactTable *table, Excel_BoundSheet *sheet);
void removeAllGridLines(CompactTable *table);
// The rotation pair of a cell's borders: 1 when the cell has one.
int Excel_tableGetAngles(Excel_ImportContext *context, int32_t row, int32_t column, uint16_t angles[2]);
void Pivot_destructor(CompactTable_AttachedObject *object);
void Excel_Hlink_destructor(CompactTable_AttachedObject *object);

// Cells and styles.
long addTableData(Excel_ImportContext *context, Excel_BoundSheet *sheet, CompactTable *table, uint32_t cellCount,
                  int32_t cellFlags);
long Excel_tableGetRuleIndex(CompactTable *table, Excel_ImportContext *context, Excel_RuleCache *cache,
                             uint32_t kind, const Excel_CellValue *cell, CompactTable_CellData *compact,
                             int colourFlag);
int ruleCacheEntryCompare(const Excel_RuleCacheEntry *a, const Excel_RuleCacheEntry *b);
long Excel_tableStyles(Excel_ImportContext *context, CompactTable *table);
long Excel_tableFonts(Excel_ImportContext *context, Edr_StyleRule ***rules);
// The name of a cell as column letters and row number + 1 (A1, AB1, AAA1) into out (at least 16 units).
void Excel_cellName(int32_t row, int32_t column, char16_t *out);

// A page margin of the sheet in 16.16 inches, raised to Excel_MinMargin: where the grid starts on its page.
int32_t Excel_pageMargin(double inches);
// The section of a worksheet; takes the table over.
long Excel_createEdr(Excel_ImportContext *context, Excel_BoundSheet *sheet, CompactTable *table, int32_t sheetNumber,
                     int hidden);
// Registers the rule in the base style sheet under the next "rule%d" name and gives its atom.
long Excel_styleCallback(Excel_ImportContext *context, Edr_StyleRule **rule, uint32_t *atom);

// The selection unit of an XLS document.
constexpr uint32_t Excel_DefaultSelectionUnit = 3;
// Installs the XLS edit-callback table on the document.
long addDocumentCallbacks(Edr *document);
long Excel_installCallbacks(Excel_ImportContext *context);

// The builder entries of the hook table.
void Excel_installTableHooks(Excel_Hooks *hooks);
