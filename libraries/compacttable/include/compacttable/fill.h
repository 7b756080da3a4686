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
