// The worksheet grid's own records and its cell store: the row and column information the importer measured,
// the cells kept in one array sorted by address, merge areas, default styles of ranges of empty cells, the
// content array built after import, and the lookups everything that reads cells goes through.
//
// Grid operations take no locks: their callers hold the document's lock. Cell pointers stay valid only until
// the next insertion or removal of a cell, which moves the cells behind it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "compacttable/compacttable.h"

struct Edr;
struct CompactTable_CellFormula;
struct CompactTable_CellFormat;

// Lengths of the grid are 16.16 fixed-point inches.
// The cap of cumulative row positions, some 15,000 inches: rows of a sheet many thousands of rows long keep
// their places (its PDF pages are cut to size), and the sum of two positions stays within 32 bits.
constexpr int32_t CompactTable_MaxRowBottom = 1000000000;
constexpr int32_t CompactTable_ColumnMargin = 3494;  // added to every visible column's width
// Stored column widths are in 1/256 of the character width.
constexpr int32_t CompactTable_ColumnWidthUnits = 256;
// Merge areas are counted in 16 bits.
constexpr uint32_t CompactTable_MaxMergeAreas = 65535;
// What CompactTable_mergedEnd gives outside every merge area: one past the largest XLSX address.
constexpr CompactTable_CellAddress CompactTable_NoMergeEnd = {1048576, 16384};

// Bits of a row's flag word (the BIFF ROW options).
constexpr uint16_t CompactTable_RowFlag_CustomHeight = 64;
constexpr uint16_t CompactTable_RowFlag_Formatted = 128;  // the row has an XF of its own (CompactTable_RowInfo::xf)
constexpr uint16_t CompactTable_RowFlag_Xls = 256;  // always set by the XLS importer

// One row's measures.
struct CompactTable_RowInfo {
  int32_t bottom;  // cumulative, capped at CompactTable_MaxRowBottom
  int32_t height;  // 0 for a hidden row
  // One more than the rightmost column whose cell carries a fill or other formatting to draw; 0 for none.
  int32_t fillExtent;
  // One more than the column of the cell last given a text; 0 for none.
  int32_t contentExtent;
  // The XLS row's own XF, which formats the row's empty cells; read only when the row's flags carry
  // CompactTable_RowFlag_Formatted.
  uint16_t xf;
};

// The row and column information, built by the importer and owned by the grid once created.
struct CompactTable_RowColInfo {
  int32_t totalHeight;  // the bottom of the last row
  int32_t totalWidth;   // the sum of the column widths
  int32_t defaultRowHeight;
  int32_t defaultRowFlags;     // the XLS DEFAULTROWHEIGHT option word; 0 otherwise
  int32_t defaultColumnWidth;  // 8 characters and the margin: 8 × characterWidth + CompactTable_ColumnMargin
  int32_t defaultColumnChars;  // the default column width in characters
  int32_t characterWidth;      // of one character of the default font
  int32_t usedRows;            // the rows worth laying out
  int32_t rowCount;
  int32_t columnCount;
  uint16_t *columnWidths;      // owned, per column in 1/256 of the character width; 0 hides the column
  int32_t *columnWidthsFixed;  // owned, per column in 16.16 inches (CompactTable_setColumnWidths)
  uint16_t *rowFlags;          // owned, per row: CompactTable_RowFlag_*
  CompactTable_RowInfo *rows;  // owned; at least rowCount entries, spare ones zero
  int32_t rowCapacity;         // entries rows has room for
  // The pane state of an XLS sheet; an XLSX import leaves it zero and attaches its panes as objects.
  int32_t frozen;
  int32_t frozenRows;
  int32_t frozenColumns;
  int32_t topRow;  // of the scrolled pane
  int32_t leftColumn;
};

// Cell types.
enum CompactTable_CellType : uint32_t {
  CompactTable_CellType_Unknown = 0,
  CompactTable_CellType_Text = 1,  // the text belongs to the cell
  CompactTable_CellType_Hyperlink = 2,
  CompactTable_CellType_Image = 3,
  CompactTable_CellType_Empty = 4,           // a format only
  CompactTable_CellType_SharedString = 128,  // the text belongs to the shared-string table
};

// One stored cell, or one further text piece of a rich-text cell. Pieces are allocated one by one and
// linked in order; each has its own font and text, owned unless its type is CompactTable_CellType_SharedString.
struct CompactTable_CellData {
  uint16_t rule;     // into the workbook's style rules; normally the XF index
  uint16_t font;     // 1-based into the workbook's font rules; 0 for the XF's font
  uint16_t xfIndex;  // the cell's XF record
  CompactTable_CellAddress address;
  uint32_t type;   // CompactTable_CellType
  char16_t *text;  // UTF-16, as the cell shows it
  CompactTable_CellData *next;
  int32_t sharedString;  // -1 for none
};

// A merged range, inclusive; column first, unlike CompactTable_CellAddress.
struct CompactTable_MergeArea {
  int32_t firstColumn;
  int32_t firstRow;
  int32_t lastColumn;
  int32_t lastRow;
};

// The cells sorted by row, then column, at most one per address, and the merge areas in the order added.
// An importer may hand over whole arrays; the capacities are then the room it allocated, or 0 for exactly
// the counts.
struct CompactTable_CellStore {
  uint32_t count;
  CompactTable_CellData *cells;        // owned
  CompactTable_MergeArea *mergeAreas;  // owned
  uint16_t mergeCount;
  uint32_t capacity;       // cells the array has room for
  uint32_t mergeCapacity;  // merge areas the array has room for
};

// The XF that the empty cells of a range take.
struct CompactTable_DefaultCellInfo {
  CompactTable_CellAddress first;
  CompactTable_CellAddress last;
  uint16_t xfIndex;
};

struct CompactTable_DefaultCells {
  CompactTable_DefaultCellInfo *ranges;  // owned
  uint64_t count;
  uint64_t capacity;
};

// One address of the content array with what the grid holds there; none of the three is owned.
struct CompactTable_ContentEntry {
  CompactTable_CellAddress address;
  CompactTable_CellData *cell;
  CompactTable_CellFormula *formula;
  CompactTable_CellFormat *cellFormat;
};

// Life of a grid.

// Makes a grid that takes over the info block (the caller's pointer is cleared in every case), with border
// lines for every row and column and an empty cell store and default-style list; its context is that of the
// calling thread, its workbook none. 1 when memory runs out or the info block is missing, 8 for negative row
// or column counts, 16 for no table slot; the info block is then freed.
long CompactTable_create(Edr *doc, CompactTable_RowColInfo **info, CompactTable **table);
// Frees everything the grid owns, calls each attached object's key and drops the grid's sheet from its
// workbook. Null does nothing.
void CompactTable_destroy(CompactTable *table);
// Frees an info block with its arrays, for importers that fail before they create the grid.
void CompactTable_RowColInfo_destroy(CompactTable_RowColInfo *info);
// Computes every column's 16.16 width from its stored width and the total width, when the character width
// is above 0.
void CompactTable_setColumnWidths(CompactTable *table);
// The 16.16 width of a column left at a default of whole characters (no width of its own and no default
// width given in characters with a fraction): the characters in the font's digit width taken in whole
// pixels (96 to the inch), five pixels of margin, rounded up to whole eight pixels, as the programs that
// write the files show it (eight characters of an 11-point Calibri are 64 pixels, not 8 x 7 + 5 = 61).
int32_t CompactTable_defaultColumnWidth(int32_t characterWidth, int32_t characters);

// Cells.

// The cell at the address, or null. With create set a missing cell is inserted, empty, with the default XF
// of the address; null then only for null arguments or when memory runs out.
CompactTable_CellData *CompactTable_getCellAtAddress(CompactTable *table, const CompactTable_CellAddress *address,
                                                     int create);
// The index of the cell at the address, or where it would be inserted; 0 for an empty store.
uint32_t CompactTable_findIndexForCell(const CompactTable *table, const CompactTable_CellAddress *address);
// As CompactTable_getCellAtAddress for the top-left cell of the first merge area holding the address.
CompactTable_CellData *CompactTable_getCellContainingAddress(CompactTable *table,
                                                             const CompactTable_CellAddress *address, int create);
// The first and last address of the first merge area holding the address, else the address twice; each
// output is optional.
void CompactTable_getAddressOfCellContainingAddress(const CompactTable *table, const CompactTable_CellAddress *address,
                                                    CompactTable_CellAddress *first, CompactTable_CellAddress *last);
// 1 when the cell's address lies in a merge area.
int CompactTable_isMergedCell(const CompactTable *table, const CompactTable_CellData *cell);
// The last address of the first merge area holding the cell, else CompactTable_NoMergeEnd.
CompactTable_CellAddress CompactTable_mergedEnd(const CompactTable *table, const CompactTable_CellData *cell);
// For the cell at the index (null beyond the count): when its text is centred across the selection, the
// last of the empty, equally aligned cells that follow it column by column in its row; else the cell.
CompactTable_CellData *CompactTable_lookupLastCenterAtSelection(CompactTable *table, uint32_t index);
// Stores a merge area without touching the cells: over the first area that lies entirely inside it, else
// appended. 14 when the grid holds CompactTable_MaxMergeAreas already, 1 when memory runs out, 16 for a null
// argument.
long CompactTable_storeMergeArea(CompactTable *table, const CompactTable_MergeArea *area);
// 1 when a cell of the row exists or the cell-format list holds an entry of it.
int CompactTable_rowExists(const CompactTable *table, int32_t row);

// Default styles and XF records of addresses.

// Adds a default-style range; the last range absorbs one that continues it with the same XF. 1 when memory
// runs out, 16 for a null argument.
long CompactTable_addDefaultCellInfo(CompactTable *table, const CompactTable_DefaultCellInfo *info);
// The largest of the workbook's default XF and the XF indexes of the default-style ranges holding the address.
uint16_t CompactTable_getDefaultXfForCellAddress(const CompactTable *table, const CompactTable_CellAddress *address);
// 1 when a default-style range carries the XF index.
int CompactTable_isStyleInDefaultCellInfo(const CompactTable *table, uint16_t xf);
// The XF index of the cell at the address, the cell through cell (optional); without a cell the default XF
// of the address and a null cell; the workbook's default XF for a row or column of -1.
uint16_t CompactTable_getXfForCellAddress(CompactTable *table, const CompactTable_CellAddress *address,
                                          CompactTable_CellData **cell);
// The rotation in degrees of the address's XF.
int32_t CompactTable_getRawRotation(CompactTable *table, const CompactTable_CellAddress *address);
// The rotation that governs a cell's background: mode 1 asks for a cell's left side at its address, mode 2
// for its right side at the address of the next column, mode 0 for the cell itself.
void CompactTable_getFillRotation(CompactTable *table, const CompactTable_CellAddress *address, int32_t mode,
                                  int32_t *rotation);

// The content array.

// Builds the content array: one entry per cell, formula and cell-format entry address, sorted. 0 at once
// for a grid with no rows or columns; 1 when memory runs out; a stop request of the worker (51) is returned
// as it is. On failure the grid has no content array.
long CompactTable_FillContentArray(CompactTable *table);
// Frees the content array and its entries; the grid has none afterwards. Null does nothing.
void CompactTable_destroyContentArray(CompactTable *table);

// Section text.

typedef long (*CompactTable_TextFn)(void *writer, const char16_t *text, size_t length);
typedef long (*CompactTable_LineFn)(void *writer);
// The grid's plain text: the name of its sheet entry when that entry's visibility word is 0 and then a line;
// then row by row each cell's text pieces in chain order, nothing between cells, and a line after each row
// that holds any. The first error of the two functions ends the walk and is returned.
long CompactTable_getSectionText(CompactTable *table, CompactTable_TextFn text, CompactTable_LineFn line, void *writer);
