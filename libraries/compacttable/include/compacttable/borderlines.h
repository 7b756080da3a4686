// The border lines a grid draws from: one record per grid line (the top edge of each row and the left edge
// of each column, and the closing lines after the last row and column), each with the segments over which
// the drawn line keeps one style, colour and slant.
#pragma once

#include <cstdint>

// One run of cells along a line with one look.
struct CompactTable_LineSegment {
  int32_t first;  // cell index along the line
  int32_t last;   // inclusive
  int32_t style;  // CompactTable_LineStyle; CompactTable_LineStyle_Grid the grid line
  uint8_t colourIndex;
  uint32_t colour;        // when the index is CompactTable_ColourIndex_Direct
  int16_t startRotation;  // degrees of slant at the segment's ends
  int16_t endRotation;
};

struct CompactTable_BorderLine {
  int32_t dirty;  // the segments wait for a rebuild
  uint64_t segmentCount;
  CompactTable_LineSegment *segments;  // owned; they cover the line's cells from 0 to the last without gap
};

// Line n is the left edge of column n, or the top edge of row n: column count + 1 and row count + 1 of them.
// The counts are kept beside the arrays, so that the lines are freed whole whatever the info block says.
struct CompactTable_BorderLines {
  CompactTable_BorderLine *columnLines;  // owned
  CompactTable_BorderLine *rowLines;     // owned
  uint32_t columnLineCount;
  uint32_t rowLineCount;
};
