// What the sheet builder's files share: the painter that keeps the room of each border line while a sheet's
// lines are painted, and the steps of the borders and the grid lines.
#pragma once

#include <cstdint>

#include "compacttable/borderlines.h"

struct Ssml_Translate_Context;
struct CompactTable;
struct CompactTable_XF;

namespace ssml_sheet {

// The grid's border lines with the room each line's array has, so that painting a long sheet grows each array
// geometrically rather than by one segment at a time. Arrays it grows stay owned by the lines.
class Painter {
 public:
  explicit Painter(CompactTable_BorderLines *lines) : lines_(lines) {}
  ~Painter();
  Painter(const Painter &) = delete;
  Painter &operator=(const Painter &) = delete;

  // 1 out of memory; 0 when the lines are there to be painted.
  long start();
  CompactTable_BorderLines *lines() const { return lines_; }
  // Line index of the row (horizontal) or column (vertical) lines; null beyond the lines.
  CompactTable_BorderLine *row(uint32_t index) const;
  CompactTable_BorderLine *column(uint32_t index) const;
  // Paints into the line (null is ignored). 1 out of memory.
  long paint(CompactTable_BorderLine *line, const CompactTable_LineSegment &segment, bool force);
  // Replaces the line's segments by count others (an array of the engine heap, taken over).
  void replace(CompactTable_BorderLine *line, CompactTable_LineSegment *segments, uint64_t count);

 private:
  uint64_t *roomOf(CompactTable_BorderLine *line);
  CompactTable_BorderLines *lines_;
  uint64_t *rowRoom_ = nullptr;
  uint64_t *columnRoom_ = nullptr;
  CompactTable_LineSegment *scratch_ = nullptr;
  uint64_t scratchRoom_ = 0;
};

// The XF's four sides around the block (see ssml_sheet::modifyBorderLines).
long paintBorders(Painter &painter, int32_t gridStyle, const CompactTable_XF &xf, uint32_t firstRow, uint32_t lastRow,
                  uint32_t firstColumn, uint32_t lastColumn, const int16_t *slants);
// Style-0 segments inside the block, with or without force, growing the extents of the sheet and its rows.
long innerBordersNone(Ssml_Translate_Context *ctx, CompactTable *grid, Painter &painter, uint32_t firstRow,
                      uint32_t lastRow, uint32_t firstColumn, uint32_t lastColumn, bool force);
// Every merged range of the grid's cells without inner borders, with force.
long mergedBordersNone(Ssml_Translate_Context *ctx, CompactTable *grid, Painter &painter);
// The grid lines of a completed grid: fills hide them, then every gap gets one; or the two markers of a sheet
// that shows none.
long gridLines(CompactTable *grid, Painter &painter, bool show);

}  // namespace ssml_sheet
