// Cell fills: the report of the fill that applies to a cell, and the fill record of a differential format.
#pragma once

#include <cstdint>

#include "compacttable/compacttable.h"

// Fill patterns: 0 none, 1 solid, higher values hatch patterns.
constexpr uint32_t CompactTable_Pattern_None = 0;
constexpr uint32_t CompactTable_Pattern_Solid = 1;

// The fill of one cell, or of a merged range. Colours are RGBA with red in the lowest byte; an index of
// CompactTable_ColourIndex_Direct says the colour beside it applies, any other selects a palette colour.
struct CompactTable_FillInfo {
  CompactTable_CellAddress first;
  const CompactTable_CellAddress *last;  // of a merged range; null for a single cell
  uint32_t background;
  uint32_t foreground;
  uint32_t pattern;
  uint8_t backgroundIndex;
  uint8_t foregroundIndex;
};

// The fill of a differential format (CompactTable_Dxf::fill), as the XLSX styles reader builds it: a solid
// fill's colour is its foreground.
struct CompactTable_DxfFill {
  uint32_t background;  // RGBA, red in the lowest byte
  uint32_t foreground;
  uint32_t pattern;
  uint8_t backgroundIndex;
  uint8_t foregroundIndex;
};

// 1 with the cell's fill: its XF's (from the cell, or the default style of the address), else a table
// style's; 0 without one.
int CompactTable_getCellFillColour(CompactTable *table, const CompactTable_CellAddress *address,
                                   CompactTable_FillInfo *fill);
// Gives the cell at the fill's first address (created when missing) an XF with the fill.
long CompactTable_setCellFillColour(CompactTable *table, const CompactTable_FillInfo *fill);
// The one RGBA colour the fill is drawn in: the foreground of a solid or absent pattern, the mixture of both
// colours for a hatch (alpha a quarter of the sum), transparent without grid or fill.
uint32_t CompactTable_Fill_getRgb(const CompactTable *table, const CompactTable_FillInfo *fill);

// Called with each filled cell, or merged range once; a set stop or a result other than 0 ends the walk.
typedef long (*CompactTable_FillCallback)(const CompactTable_FillInfo *fill, void *data, int *stop);
// Walks the filled cells row by row within the rows' fill extents (row 0 over every column). The first
// callback result other than 0, or a stop request of the worker (51), is returned.
long CompactTable_foreachFill(CompactTable *table, CompactTable_FillCallback callback, void *data);
// Up to max RGBA colours of the sheet's fills (the distinct ones while they fit, else the best of the
// weighted colour bins) topped up from the palette; the caller frees the array. 1 when memory runs out,
// 51 for a stop request, 16 for null outputs.
long CompactTable_getFillColours(CompactTable *table, uint32_t **colours, int32_t max, int32_t *count);
