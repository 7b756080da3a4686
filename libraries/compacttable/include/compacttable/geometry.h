// Cell geometry: column widths between 1/256 of the character width and 16.16 inches, row heights with their
// cumulative bottoms, the bounds of cells and merge areas, the cell under a point, and the fitting of rows
// and columns to the measured size of their text.
#pragma once

#include <cstdint>

#include "compacttable/compacttable.h"

struct WenaxContext;
struct Font_Handle;
struct BoundingBox;

// Limits of cell sizes (16.16 inches).
constexpr int64_t CompactTable_MaxScaledColumnWidth = 0xFF000000;  // over the character width: the widest column
constexpr uint16_t CompactTable_FitColumnWidth = 0xFF00;           // a column's stored width while it is fitted
constexpr int32_t CompactTable_MinCellHeight = 10000;              // 0.15 inch
constexpr int32_t CompactTable_MaxCellHeight = 372245;             // 5.68 inches
constexpr int32_t CompactTable_MinFittedWidth = 20000;             // about 0.31 inch
constexpr int32_t CompactTable_DefaultTextSize = 9102;             // 10 points

// Fit modes.
constexpr int32_t CompactTable_FitGrow = 0;
constexpr int32_t CompactTable_FitShrink = 1;  // for columns: measure only
constexpr int32_t CompactTable_FitBoth = 2;

// The last font opened for measuring, reused while the family and attributes stay; the caller closes it.
struct CompactTable_FontCache {
  Font_Handle *handle;
  char *family;  // owned UTF-8; null for the default family
  int32_t attributes;
};
void CompactTable_FontCache_finalise(CompactTable_FontCache *cache);

// Column widths.
void CompactTable_setColwFromInches(WenaxContext *ctx, CompactTable *table, int32_t column, int32_t inches);
int32_t CompactTable_getInchesFromColw(const CompactTable *table, int32_t column);
int CompactTable_isValidCellSize(const CompactTable *table, int32_t width, int32_t height);

// Rows.
int32_t CompactTable_getRowHeight(const CompactTable *table, int32_t row);
uint16_t CompactTable_getRowFlag(const CompactTable *table, int32_t row);
void CompactTable_setRowFlag(CompactTable *table, int32_t row, uint16_t value);
void CompactTable_setRowHeight(WenaxContext *ctx, CompactTable *table, int32_t row, int32_t height);
// Moves the heights and flags of rows first to first + count - 1 to first + order[i] after a sort, then fits
// each to its content (grow only). 16 for null arguments, 8 when first + count reaches the row count.
long CompactTable_reorderRowHeights(WenaxContext *ctx, CompactTable *table, const uint32_t *order, int32_t first,
                                    int32_t count);

// Cells.
void CompactTable_getCellExtent(const CompactTable *table, const CompactTable_CellAddress *address,
                                CompactTable_CellAddress *first, CompactTable_CellAddress *last);
// The cell under the point (16.16 inches; x mirrored and written back in a right-to-left grid). 8 for a point
// outside the grid, 16 for null arguments.
long CompactTable_getCellAtPoint(const CompactTable *table, int32_t point[2], CompactTable_CellAddress *first,
                                 CompactTable_CellAddress *last);
// The box of the cell or of the merge area holding it, y up; range (optional) gets {first column, first row,
// last column, last row}. 16 for a null grid or box.
long CompactTable_getCellBounds(const CompactTable *table, int32_t column, int32_t row, int32_t range[4],
                                BoundingBox *box);

// Fitting. 8 when the workbook has no style-rule list or the index is outside, 16 for a null grid.
long CompactTable_resizeRowToFitContent(WenaxContext *ctx, CompactTable *table, int32_t row,
                                        CompactTable_FontCache *cache, int32_t mode, int onlyWhenWrapped);
long CompactTable_resizeColumnToFitContent(WenaxContext *ctx, CompactTable *table, int32_t column, int32_t mode);
// Fits every row (grow only, rows with line breaks) with one font cache; the first error ends it.
long CompactTable_resizeRowsToFitContent(WenaxContext *ctx, CompactTable *table);
// Refits after a style change: the row when the style text sets a font size, the column when the cell holds
// a number.
long CompactTable_resizeCellForStyle(WenaxContext *ctx, CompactTable *table, const CompactTable_CellAddress *address,
                                     const char16_t *style);
