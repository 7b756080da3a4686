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
  int32_t dirty;    // the segments wait for a rebuild
  int32_t inBlock;  // the segments lie in the lines' shared block and are not freed on their own
  uint64_t segmentCount;
  CompactTable_LineSegment *segments;  // owned (or in the block); they cover the line's cells from 0 to the last
                                       // without gap
};

// Line n is the left edge of column n, or the top edge of row n: column count + 1 and row count + 1 of them.
// The counts are kept beside the arrays, so that the lines are freed whole whatever the info block says.
struct CompactTable_BorderLines {
  CompactTable_BorderLine *columnLines;  // owned
  CompactTable_BorderLine *rowLines;     // owned
  uint32_t columnLineCount;
  uint32_t rowLineCount;
  // Owned: one array holding the segments of every line marked inBlock, so that a sheet built in one pass
  // costs one allocation for all its lines; freed with the lines.
  CompactTable_LineSegment *block;
};

// Frees the line's segments unless they lie in the block, and leaves the line without any.
void CompactTable_BorderLine_dropSegments(CompactTable_BorderLine *line);
// Gives the line an array of its own with room for count segments, keeping the first min(count,
// segmentCount) of them (segments in the block are copied out). The array, or null when memory runs out
// (the line then unchanged).
CompactTable_LineSegment *CompactTable_BorderLine_reserveSegments(CompactTable_BorderLine *line, uint64_t count);
// Replaces the line's segments by count others in an array of its own (taken over).
void CompactTable_BorderLine_setSegments(CompactTable_BorderLine *line, CompactTable_LineSegment *segments,
                                         uint64_t count);

struct WenaxContext;
struct CompactTable;
struct CompactTable_CellAddress;
struct CompactTable_MergeArea;

// The border part of an XF record, in XF order: bottom, top, left, right, rising and falling diagonal.
struct CompactTable_CellBorder {
  uint8_t colourIndex[6];
  uint32_t colour[6];
  int32_t style[6];
};

// How a line is rebuilt.
constexpr int32_t CompactTable_Rebuild_Now = 0;
constexpr int32_t CompactTable_Rebuild_IfDirty = 1;
constexpr int32_t CompactTable_Rebuild_MarkDirty = 2;

// Gives the cell (created when missing) its XF with the border part replaced, then rebuilds the four lines
// around it (now set) or marks them dirty. 16 for a null argument, 8 without XF records, 14 when the XF array
// is full, 1 when memory runs out.
long CompactTable_setCellBorder(WenaxContext *ctx, CompactTable *table, const CompactTable_CellAddress *address,
                                const CompactTable_CellBorder *border, int now);
// The border part of the cell's XF, or of the default XF of the address. 16 for a null argument.
long CompactTable_getCellBorder(WenaxContext *ctx, CompactTable *table, const CompactTable_CellAddress *address,
                                CompactTable_CellBorder *border);
// Adds the merge area; without keepCells the cells of the area are merged: the first existing one becomes
// the top-left cell, the others go, and every cell takes the top-left's fill and the border the area's cells
// share on each outer side. 14 when the grid holds the most merge areas, 1 when memory runs out.
long CompactTable_addMergeArea(WenaxContext *ctx, CompactTable *table, const CompactTable_MergeArea *area,
                               int keepCells);
// Removes every merge area lying entirely inside the area and rebuilds the lines it covers.
long CompactTable_removeMergeArea(WenaxContext *ctx, CompactTable *table, const CompactTable_MergeArea *area);
// Copies of the merge areas lying entirely inside the area, in store order, in a new array the caller frees;
// none for a count of 0. 1 when memory runs out.
long CompactTable_retrieveMergeAreas(WenaxContext *ctx, CompactTable *table, const CompactTable_MergeArea *area,
                                     CompactTable_MergeArea **areas, int32_t *count);
// Rebuilds every dirty column line, then every dirty row line; the first error stops it.
long CompactTable_recalculate(CompactTable *table);
// Rebuilds one row line (0 to the row count) or column line (0 to the column count) in a CompactTable_Rebuild
// mode; 8 for another index, 1 when memory runs out (the line keeps its segments and its dirty flag).
long CompactTable_rebuildRowLine(CompactTable *table, int32_t line, int32_t mode);
long CompactTable_rebuildColumnLine(CompactTable *table, int32_t line, int32_t mode);
// Every row line, or every column line, in order in the mode, letting other threads run between lines when a
// context is given; the first error stops it.
long CompactTable_recalcRowLines(WenaxContext *ctx, CompactTable *table, int32_t mode);
long CompactTable_recalcColumnLines(WenaxContext *ctx, CompactTable *table, int32_t mode);
