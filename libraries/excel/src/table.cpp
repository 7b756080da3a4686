// A read worksheet into its compact table: the row and column information, the border runs of every row
// and column line, merged areas and hidden grid lines, the hand-over of the build state, the attached
// objects and the recalculation on load.
#include "excel/table.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "compacttable/address.h"
#include "compacttable/borderlines.h"
#include "compacttable/compacttable.h"
#include "compacttable/grid.h"
#include "compacttable/workbook.h"
#include "edr/docprops.h"
#include "edr/primitives.h"
#include "excel/drawings.h"
#include "excel/worksheet.h"
#include "pal/growth.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "ssheet/cellstyle.h"
#include "ssheet/recalc.h"

namespace {

// Grid is a line style of its own, distinct from style 0 for no line, so a default line can still
// be told from a drawn one after the runs are built; removeAllGridLines relies on that.
constexpr uint8_t kGridStyle = CompactTable_LineStyle_Grid;
// A segment list that outgrows its local room grows by this many entries at a time, subject to the
// caller's limit.
constexpr uint32_t kSegmentGrowth = 100;
constexpr uint16_t kShowGridLines = 0x0002;
constexpr uint16_t kShowZeros = 0x0010;
constexpr uint16_t kRightToLeft = 0x0040;
constexpr uint16_t kHiddenColumn = 0x0001;

// A grid edge is a visible default line, while the all-zero edge of noEdge suppresses the line at
// that place. Mixing them up shows grid lines inside filled or merged cells, or hides them
// elsewhere.
Excel_BorderEdge gridEdge() { return Excel_BorderEdge{Excel_GridColour, kGridStyle, 0, 0}; }
Excel_BorderEdge noEdge() { return Excel_BorderEdge{}; }

// Both angles count as well as colour and style, so two lines that look alike but slant
// differently stay separate runs.
bool sameEdge(const Excel_BorderEdge &a, const Excel_BorderEdge &b) {
  return a.colour == b.colour && a.style == b.style && a.firstAngle == b.firstAngle && a.secondAngle == b.secondAngle;
}

// The angles stay 0 here; borderRow fills them in where neither merging nor a missing rotation
// rules them out.
Excel_BorderEdge xfEdge(const CompactTable_XF *xf, int side) {
  Excel_BorderEdge e{};
  e.colour = xf->icvBorder[side];
  e.style = static_cast<uint8_t>(xf->borderStyle[side]);
  return e;
}

// A null format counts as having neither line nor fill, so callers can pass the result of a lookup
// straight in.
bool hasLine(const CompactTable_XF *xf, int side) { return xf != nullptr && xf->borderStyle[side] != 0; }
bool hasFill(const CompactTable_XF *xf) { return xf != nullptr && xf->fls != 0; }

// Both ends are inclusive. The angles change from unsigned to signed on the way: -45 is held in an
// edge as 65491 and becomes -45 again in the segment.
CompactTable_LineSegment segmentOf(int32_t first, int32_t last, const Excel_BorderEdge &e) {
  CompactTable_LineSegment s{};
  s.first = first;
  s.last = last;
  s.style = e.style;
  s.colourIndex = e.colour;
  s.startRotation = static_cast<int16_t>(e.firstAngle);
  s.endRotation = static_cast<int16_t>(e.secondAngle);
  return s;
}

// The inverse of segmentOf without the range. Edges are compared after this round trip, so that
// two edges the segment cannot tell apart fall into one run.
Excel_BorderEdge edgeOf(const CompactTable_LineSegment &s) {
  return Excel_BorderEdge{s.colourIndex, static_cast<uint8_t>(s.style), static_cast<uint16_t>(s.startRotation),
                          static_cast<uint16_t>(s.endRotation)};
}

// A vertical line's segments while the rows are walked: {first row, edge}, each reaching to the next.
struct Segment {
  // No end is stored: a segment ends one row before the next one begins, and the last one at the
  // list's lastRow.
  int32_t firstRow;
  Excel_BorderEdge edge;
};

// Most vertical lines change look a few times: their first segments sit in the list itself.
constexpr uint32_t kLocalSegments = 6;

// Zeroed memory is an empty list except for lastRow, which has to be set to -1. Once items points
// at local the list refers to itself, so it must not be copied or moved.
struct SegmentList {
  Segment *items;  // local, or owned once the list outgrows it
  uint32_t count;
  uint32_t capacity;
  int32_t lastRow;  // the last row the list covers; -1 for none
  Segment local[kLocalSegments];
};

// The local room is part of the list and must not reach the allocator. A list that was never used
// has null items, which are passed on as they are.
void freeSegments(SegmentList *list) {
  if (list->items != list->local) Pal_Mem_free(list->items);
}

// An edge equal to the last one adds nothing, because the last segment already reaches on to the
// next change. Rows are expected in ascending order, since each start also marks the end of the
// segment before it.
long pushSegment(SegmentList *list, int32_t row, const Excel_BorderEdge &edge, uint32_t limit) {
  if (list->count > 0 && sameEdge(list->items[list->count - 1].edge, edge)) return 0;
  if (list->items == nullptr) {
    list->items = list->local;
    list->capacity = kLocalSegments;
  }
  if (list->count == list->capacity) {
    // The limit avoids taking far more than a short sheet can use, yet the list grows by at least
    // one. From 6 entries, a limit of 21 gives 21, a limit of 1001 gives 106 and a limit of 5
    // gives 7.
    uint32_t grown = std::min(list->capacity + kSegmentGrowth, std::max(limit, list->capacity + 1));
    void *p = nullptr;
    // Local room cannot be reallocated, so the first growth allocates and copies. The list is full
    // at this point, so all of the local entries are in use.
    if (list->items == list->local) {
      if ((p = Pal_Mem_malloc(size_t{grown} * sizeof(Segment))) != nullptr)
        std::memcpy(p, list->local, sizeof list->local);
    } else {
      p = Pal_Mem_realloc(list->items, size_t{grown} * sizeof(Segment));
    }
    // The list's fields are still the old ones here, so freeSegments can release what it holds.
    if (p == nullptr) return Excel_Err_NoMemory;
    list->items = static_cast<Segment *>(p);
    list->capacity = grown;
  }
  list->items[list->count++] = Segment{row, edge};
  return 0;
}

// Sets the line's edge at the row: a grid segment fills a gap above it first.
long setVertical(SegmentList *list, int32_t row, const Excel_BorderEdge &edge, uint32_t limit) {
  long err = 0;
  // With lastRow 3 and row 7, a grid segment begins at row 4 and reaches to row 6. A gap above the
  // very first edge is left out here, because verticalRuns fills it.
  if (list->lastRow >= 0 && list->lastRow < row - 1) err = pushSegment(list, list->lastRow + 1, gridEdge(), limit);
  if (err == 0 && list->lastRow == row && list->count > 0) {
    // The row's edge is replaced: a segment begun at this row takes the new edge.
    Segment &last = list->items[list->count - 1];
    if (last.firstRow == row) {
      last.edge = edge;
      // The new edge may equal the one before the replaced segment. Dropping the entry lets the
      // earlier segment reach over this row and keeps neighbouring segments different.
      if (list->count > 1 && sameEdge(list->items[list->count - 2].edge, edge)) list->count--;
      return 0;
    }
    // The last segment began further up and already has this edge, so the row is covered. With a
    // different edge, a new segment starts at this row and cuts the old one short.
    if (sameEdge(last.edge, edge)) return 0;
  }
  if (err == 0) err = pushSegment(list, row, edge, limit);
  if (err == 0) list->lastRow = row;
  return err;
}

// The most runs verticalRuns writes for the list: its segments and the grid runs before and after them.
uint64_t verticalRunBound(const SegmentList *list) { return uint64_t{list->count} + 2; }

// The segment list as the column line's runs from row 0 to rows - 1, into runs (room for
// verticalRunBound); the run count.
uint32_t verticalRuns(const SegmentList *list, int32_t rows, CompactTable_LineSegment *runs) {
  uint32_t n = 0;
  // Adjacent runs with equal edges are joined, which matters when a grid segment from the list
  // meets a grid run added to fill a gap. Empty ranges are ignored, so callers need not check for
  // them.
  auto add = [&](int32_t first, int32_t last, const Excel_BorderEdge &e) {
    if (first > last) return;
    if (n > 0 && runs[n - 1].last + 1 == first && sameEdge(edgeOf(runs[n - 1]), e)) {
      runs[n - 1].last = last;
      return;
    }
    runs[n++] = segmentOf(first, last, e);
  };
  // covered is the last row written so far. With 10 rows, segments at row 2 (a drawn edge) and row
  // 5 (grid) and lastRow 7, the runs are grid 0 to 1, the drawn edge 2 to 4, and grid 5 to 9,
  // where the closing grid run has joined the one before it.
  int32_t covered = -1;
  for (uint32_t i = 0; i < list->count && covered < rows - 1; i++) {
    int32_t first = std::max(list->items[i].firstRow, 0);
    // The last segment stops at the last row the walk set, not at the end of the sheet; the rows
    // below it become grid.
    int32_t end = i + 1 < list->count ? list->items[i + 1].firstRow - 1 : list->lastRow;
    end = std::min(end, rows - 1);
    if (first > covered + 1) add(covered + 1, first - 1, gridEdge());
    if (end >= first) {
      add(first, end, list->items[i].edge);
      covered = end;
    }
  }
  if (covered < rows - 1) add(covered + 1, rows - 1, gridEdge());
  return n;
}

// The edges as runs of equal edges (compared as a segment holds them) into out, or only counted for a null
// out; the run count.
uint32_t edgeRuns(const Excel_BorderEdge *edges, uint32_t count, CompactTable_LineSegment *out) {
  // Callers run this twice, first to count and then to write into room of that size, so the result
  // must not depend on out. Cells A A B B A give the three runs 0 to 1, 2 to 3 and 4 to 4; no
  // cells give no run.
  uint32_t n = 0;
  Excel_BorderEdge current{};
  for (uint32_t i = 0; i < count; i++) {
    if (n > 0 && sameEdge(current, edges[i])) {
      if (out != nullptr) out[n - 1].last = static_cast<int32_t>(i);
      continue;
    }
    // The current edge is kept outside out, because the counting pass has no segment to read it
    // back from.
    current = edgeOf(segmentOf(0, 0, edges[i]));
    if (out != nullptr) out[n] = segmentOf(static_cast<int32_t>(i), static_cast<int32_t>(i), edges[i]);
    n++;
  }
  return n;
}

// The runs of every line of a sheet while its borders are built, in one growing array: each line records
// where its runs start, and the lines point into the array once it stops moving. A sheet's build thus costs
// a few allocations however many lines it has, and its teardown one free.
struct LineBlock {
  CompactTable_BorderLines *lines;
  // Growth may move this array, so until sealBlock a line's segments pointer is not set into it
  // and only the start index is kept.
  CompactTable_LineSegment *items;
  uint64_t count;
  uint64_t capacity;
  uint64_t *starts;  // per line: the row lines, then the column lines
};

uint64_t lineIndexOf(const LineBlock &b, const CompactTable_BorderLine *line) {
  const CompactTable_BorderLines *l = b.lines;
  if (line >= l->rowLines && line < l->rowLines + l->rowLineCount) return static_cast<uint64_t>(line - l->rowLines);
  return l->rowLineCount + static_cast<uint64_t>(line - l->columnLines);
}

// Room for more runs at the block's end, or null when memory runs out.
CompactTable_LineSegment *reserveRuns(LineBlock &b, uint64_t more) {
  // The pointer holds until the next reservation, which may move the array. Reserving does not
  // advance count, so room that is not taken is simply offered again.
  return pal::reserveAtEnd(b.items, b.count, b.capacity, more);
}

// Makes the n runs just written at the block's end the line's, replacing what it had.
void takeRuns(LineBlock &b, CompactTable_BorderLine *line, uint32_t n) {
  // The line's former segments are dropped before its start is overwritten. Runs it already had in
  // this block stay there unreferenced, as count never goes back.
  CompactTable_BorderLine_dropSegments(line);
  b.starts[lineIndexOf(b, line)] = b.count;
  line->segmentCount = n;
  line->inBlock = 1;
  b.count += n;
}

// The exact number of runs is counted first, so a row line reserves no more than it takes. The
// minimum of one keeps the request above zero for a line without cells.
long blockEdges(LineBlock &b, const Excel_BorderEdge *edges, uint32_t count, CompactTable_BorderLine *line) {
  CompactTable_LineSegment *room = reserveRuns(b, std::max<uint32_t>(edgeRuns(edges, count, nullptr), 1));
  if (room == nullptr) return Excel_Err_NoMemory;
  takeRuns(b, line, edgeRuns(edges, count, room));
  return 0;
}

// Here the upper bound is reserved instead of counting first; takeRuns then advances by the runs
// really written, and the surplus serves the next line.
long blockVertical(LineBlock &b, const SegmentList *list, int32_t rows, CompactTable_BorderLine *line) {
  CompactTable_LineSegment *room = reserveRuns(b, verticalRunBound(list));
  if (room == nullptr) return Excel_Err_NoMemory;
  takeRuns(b, line, verticalRuns(list, rows, room));
  return 0;
}

// Gives every line of the direction without runs one grid run over the whole row or column.
long blockEmptyLines(LineBlock &b, CompactTable_BorderLine *lines, const CompactTable_RowColInfo *info, int direction) {
  // Direction 1 means the row lines, anything else the column lines, and there is one more line
  // than rows or columns. With 50 rows and 10 columns, direction 1 covers 51 lines with cells 0 to
  // 9 and direction 2 covers 11 lines with cells 0 to 49.
  uint32_t count = static_cast<uint32_t>(direction == 1 ? info->rowCount : info->columnCount) + 1;
  int32_t last = (direction == 1 ? info->columnCount : info->rowCount) - 1;
  for (uint32_t i = 0; i < count; i++) {
    if (lines[i].segmentCount > 0) continue;
    CompactTable_LineSegment *room = reserveRuns(b, 1);
    if (room == nullptr) return Excel_Err_NoMemory;
    *room = segmentOf(0, last, gridEdge());
    takeRuns(b, &lines[i], 1);
  }
  return 0;
}

// The block stops moving: trimmed to its runs, handed to the lines, each line pointed at its runs. After a
// failure (or when it holds no run) the lines whose runs were in it are left without any.
void sealBlock(LineBlock &b, bool failed) {
  CompactTable_BorderLines *l = b.lines;
  const bool keep = !failed && b.count > 0;
  // Trimming comes before the lines are pointed at their runs, because it may move the array. If
  // it fails, the larger array is kept and is just as usable.
  if (keep && b.count < b.capacity) {
    void *p = Pal_Mem_realloc(b.items, static_cast<size_t>(b.count) * sizeof(CompactTable_LineSegment));
    if (p != nullptr) b.items = static_cast<CompactTable_LineSegment *>(p);
  }
  auto place = [&](CompactTable_BorderLine &line, uint64_t index) {
    // A line whose segments are its own allocation is left alone in both outcomes.
    if (!line.inBlock) return;
    if (!keep) {
      line.segmentCount = 0;
      line.segments = nullptr;
      line.inBlock = 0;
    } else {
      line.segments = b.items + b.starts[index];
    }
  };
  for (uint32_t i = 0; i < l->rowLineCount; i++) place(l->rowLines[i], i);
  for (uint32_t i = 0; i < l->columnLineCount; i++) place(l->columnLines[i], uint64_t{l->rowLineCount} + i);
  // A failed or empty block is released here. Otherwise the border lines take it over, and the
  // block they held before is freed only after the lines point into the new one.
  if (!keep) {
    Pal_Mem_free(b.items);
  } else {
    Pal_Mem_free(l->block);
    l->block = b.items;
  }
  b.items = nullptr;
  Pal_Mem_free(b.starts);
  b.starts = nullptr;
}

// Expands the line's runs into one edge per cell over count cells (grid where no run reaches).
Excel_BorderEdge *expandLine(const CompactTable_BorderLine *line, uint32_t count) {
  // The caller frees the result. Asking for at least one edge means null stands for lack of
  // memory, not for a line without cells.
  auto *edges = static_cast<Excel_BorderEdge *>(Pal_Mem_malloc(std::max<size_t>(count, 1) * sizeof(Excel_BorderEdge)));
  if (edges == nullptr) return nullptr;
  for (uint32_t i = 0; i < count; i++) edges[i] = gridEdge();
  for (uint64_t s = 0; s < line->segmentCount; s++) {
    const CompactTable_LineSegment &run = line->segments[s];
    // Runs are clipped to the cells at both ends, so a run that begins before 0 or passes the last
    // cell writes nothing outside the array.
    for (int32_t i = std::max(run.first, 0); i <= run.last && static_cast<uint32_t>(i) < count; i++)
      edges[i] = edgeOf(run);
  }
  return edges;
}

// State carried from row to row by buildBorders and borderRow. Horizontal lines are finished row
// by row and go straight into the block, while vertical lines collect in segment lists until the
// last row has been seen.
struct BorderWalk {
  Excel_ImportContext *context;
  Excel_BoundSheet *sheet;
  CompactTable *table;
  uint32_t rows;
  uint32_t columns;
  // The edges above the current row. They are settled from the row's own top borders and from the
  // bottom edges that the row above left behind.
  Excel_BorderEdge *top;
  // The edges below the current row, held back rather than written, because the next row may
  // override them with its own top borders.
  Excel_BorderEdge *bottom;
  SegmentList *verticals;  // columns + 1
  LineBlock block;
};

void resetEdges(Excel_BorderEdge *edges, uint32_t count) {
  for (uint32_t i = 0; i < count; i++) edges[i] = gridEdge();
}

// Line r is the top of row r and line w.rows the bottom of the table, so w.rows itself is valid. A
// line beyond it is skipped without an error.
long writeHorizontal(BorderWalk &w, uint32_t line, const Excel_BorderEdge *edges) {
  if (line > w.rows) return 0;
  return blockEdges(w.block, edges, w.columns, &w.table->borderLines->rowLines[line]);
}

// Both ends of an area are inclusive. While the borders are built the areas are still as read,
// since insertTable clips them to the grid afterwards.
bool inMerged(const Excel_BoundSheet *sheet, int32_t row, int32_t column) {
  for (uint16_t i = 0; i < sheet->mergedCount; i++) {
    const Excel_MergedArea &m = sheet->merged[i];
    if (row >= m.firstRow && row <= m.lastRow && column >= m.firstColumn && column <= m.lastColumn) return true;
  }
  return false;
}

int32_t rotationOf(const CompactTable_XF *xf) { return xf != nullptr ? CompactTable_XF_getRotationAngle(xf) : 0; }

// Settles the edges around one row's cells. A line between two cells is shared, so each is decided
// once: the left line by the cell to its right, the top line by the lower row, and the outermost
// lines by the last cell and the last row.
long borderRow(BorderWalk &w, const Excel_Row *row, bool lastRow) {
  const int32_t r = row->row;
  uint32_t first = static_cast<uint32_t>(std::max(row->firstColumn, 0));
  // The cells are cut to the grid's columns: firstColumn 3 and cellCount 10 in a grid of 8 columns
  // visit cells 3 to 7. If nothing would remain, the walk starts from column 0 instead.
  uint32_t end = std::min<uint32_t>(static_cast<uint32_t>(std::max(row->cellCount, 0)), w.columns);
  if (first >= end) first = 0;
  // The limit for growing a segment list: one entry per row and one to spare.
  uint32_t limit = w.rows + 1;
  long err = 0;
  resetEdges(w.top, w.columns);
  for (uint32_t j = first; j < end && err == 0; j++) {
    const Excel_CellValue &cell = row->cells[j];
    const CompactTable_XF *xf = Excel_getXF(w.context, cell.xf);
    // The first visited cell has no left neighbour, even if its column is not 0, so cells before
    // it do not influence its left line.
    const CompactTable_XF *left = j > 0 && j - 1 >= first ? Excel_getXF(w.context, row->cells[j - 1].xf) : nullptr;
    bool merged = inMerged(w.sheet, r, static_cast<int32_t>(j));
    uint16_t angles[2] = {0, 0};
    if (!merged) {
      // A rotated cell takes both angles from its own and its right neighbour's rotation. An
      // unrotated one only takes over the rotation of the cell on its left as the first angle.
      if (rotationOf(xf) != 0) {
        Excel_tableGetAngles(w.context, r, static_cast<int32_t>(j), angles);
      } else if (left != nullptr) {
        angles[0] = static_cast<uint16_t>(rotationOf(left));
      }
    }
    // A cell without a format inherits the line above and otherwise gets plain grid. Its right
    // line is not set here; where no later cell sets it, verticalRuns supplies the grid.
    if (xf == nullptr) {
      w.top[j] = w.bottom[j];
      w.bottom[j] = gridEdge();
      err = setVertical(&w.verticals[j], r, gridEdge(), limit);
      continue;
    }
    bool filled = hasFill(xf);
    Excel_BorderEdge leftEdge = noEdge();
    // The cell's own left border wins over the right border of its neighbour. Only one of them can
    // be stored, as both describe the same line.
    if (hasLine(xf, CompactTable_Border_Left)) {
      leftEdge = xfEdge(xf, CompactTable_Border_Left);
    } else if (left != nullptr && hasLine(left, CompactTable_Border_Right)) {
      leftEdge = xfEdge(left, CompactTable_Border_Right);
    }
    // The line is slanted only if neither of the two cells that share it belongs to a merged area.
    bool leftMerged = j > 0 && inMerged(w.sheet, r, static_cast<int32_t>(j) - 1);
    if (!merged && !leftMerged && leftEdge.style != 0) {
      leftEdge.firstAngle = angles[0];
      leftEdge.secondAngle = angles[1];
    }
    // A fill on either side hides the grid line between two cells, so the empty edge turns into
    // grid only when both sides are unfilled or the left one is absent.
    if (!filled && leftEdge.style == 0 && (j == 0 || left == nullptr || !hasFill(left))) leftEdge = gridEdge();
    err = setVertical(&w.verticals[j], r, leftEdge, limit);
    // The line right of the last cell has no further cell to decide it, so it is set here. This is
    // why there is one more vertical list than columns.
    if (err == 0 && j + 1 == end) {
      Excel_BorderEdge right = hasLine(xf, CompactTable_Border_Right) ? xfEdge(xf, CompactTable_Border_Right)
                                                                      : (filled ? noEdge() : gridEdge());
      err = setVertical(&w.verticals[j + 1], r, right, limit);
    }
    // The cell's own top border replaces the bottom border of the row above. Without one, an
    // unrotated cell takes over that bottom edge, while a rotated cell keeps the grid edge the row
    // began with.
    if (hasLine(xf, CompactTable_Border_Top)) {
      w.top[j] = xfEdge(xf, CompactTable_Border_Top);
      if (!merged) {
        w.top[j].firstAngle = angles[0];
        w.top[j].secondAngle = angles[1];
      }
    } else if (rotationOf(xf) == 0) {
      w.top[j] = w.bottom[j];
    }
    // A filled cell without a bottom border leaves no edge here. An unrotated filled cell below
    // keeps it that way, and an unfilled one turns it back into grid, so between rows the fill
    // hides the line only where both cells are filled.
    w.bottom[j] = hasLine(xf, CompactTable_Border_Bottom) ? xfEdge(xf, CompactTable_Border_Bottom) : noEdge();
    if (!filled) {
      if (w.top[j].style == 0) w.top[j] = gridEdge();
      if (w.bottom[j].style == 0) w.bottom[j] = gridEdge();
    }
  }
  if (err != 0) return err;
  if (lastRow)
    for (uint32_t j = end; j < w.columns; j++) w.top[j] = w.bottom[j];
  // The bottom edges outlive the row, so the columns it does not cover must go back to grid.
  // Otherwise a border from a row further up would reappear below this one.
  for (uint32_t j = 0; j < first; j++) w.bottom[j] = gridEdge();
  for (uint32_t j = end; j < w.columns; j++) w.bottom[j] = gridEdge();
  // Checked once per row, so that a long sheet can be abandoned; a nonzero result ends the build
  // like any other error.
  if ((err = Pal_Thread_testShutdown()) != 0) return err;
  if ((err = writeHorizontal(w, static_cast<uint32_t>(r), w.top)) != 0) return err;
  // The bottom edges are written only after the last row. In other cases the following row merges
  // them into its top, or buildBorders writes them where rows are missing.
  if (lastRow) err = writeHorizontal(w, static_cast<uint32_t>(r) + 1, w.bottom);
  return err;
}

// Fills the table's row and column lines from the sheet's cells. Failures fall through to the
// common cleanup at the end instead of returning early, so each temporary array is released on one
// path.
long buildBorders(Excel_ImportContext *context, Excel_BoundSheet *sheet, CompactTable *table) {
  BorderWalk w{};
  w.context = context;
  w.sheet = sheet;
  w.table = table;
  w.rows = static_cast<uint32_t>(table->info->rowCount);
  w.columns = static_cast<uint32_t>(table->info->columnCount);
  w.top = static_cast<Excel_BorderEdge *>(Pal_Mem_malloc(w.columns * sizeof(Excel_BorderEdge)));
  w.bottom = static_cast<Excel_BorderEdge *>(Pal_Mem_malloc(w.columns * sizeof(Excel_BorderEdge)));
  // Zeroed memory makes the lists empty with null items, so the cleanup can run over all of them
  // even when the walk never started.
  w.verticals = static_cast<SegmentList *>(Pal_Mem_calloc(w.columns + 1, sizeof(SegmentList)));
  CompactTable_BorderLines *lines = table->borderLines;
  w.block.lines = lines;
  uint64_t lineCount = uint64_t{lines->rowLineCount} + lines->columnLineCount;
  w.block.starts = static_cast<uint64_t *>(Pal_Mem_malloc(std::max<uint64_t>(lineCount, 1) * sizeof(uint64_t)));
  long err = w.top == nullptr || w.bottom == nullptr || w.verticals == nullptr || w.block.starts == nullptr
                 ? Excel_Err_NoMemory
                 : 0;
  // Most lines hold one run, a few several: room for one and a half each spares most growth steps.
  if (err == 0 && reserveRuns(w.block, lineCount + lineCount / 2 + 1) == nullptr) err = Excel_Err_NoMemory;
  if (err == 0) {
    // Zero would mean that row 0 is already covered, so the lists need an explicit -1 before the
    // first edge is set.
    for (uint32_t i = 0; i <= w.columns; i++) w.verticals[i].lastRow = -1;
    resetEdges(w.bottom, w.columns);
    int32_t previous = -1;
    for (uint32_t i = 0; i < sheet->rowTableCount && err == 0; i++) {
      const Excel_Row *row = sheet->rows[i];
      // Rows outside the grid are skipped and leave previous as it was, so the next row is
      // compared with the last one really drawn.
      if (row->row < 0 || static_cast<uint32_t>(row->row) >= w.rows) continue;
      if (row->row != previous + 1 && previous >= 0) {
        err = writeHorizontal(w, static_cast<uint32_t>(previous) + 1, w.bottom);
        resetEdges(w.top, w.columns);
        resetEdges(w.bottom, w.columns);
      }
      // The last row is judged by its place in the row table, not by the height of the grid,
      // because the grid may go on below the last stored row.
      if (err == 0) err = borderRow(w, row, i + 1 == sheet->rowTableCount);
      previous = row->row;
    }
    // When the last stored row lies outside the grid, borderRow was never told that it had the
    // last one, so the held-back bottom edges are written here.
    if (err == 0 && previous >= 0 && sheet->rowTableCount > 0 &&
        static_cast<uint32_t>(sheet->rows[sheet->rowTableCount - 1]->row) >= w.rows)
      err = writeHorizontal(w, static_cast<uint32_t>(previous) + 1, w.bottom);
    // This has to follow the walk, since it fills just the lines that still have no run. The
    // column lines likewise come after their segment lists.
    if (err == 0) err = blockEmptyLines(w.block, lines->rowLines, table->info, 1);
    for (uint32_t i = 0; i <= w.columns && err == 0; i++)
      if (w.verticals[i].count > 0)
        err = blockVertical(w.block, &w.verticals[i], static_cast<int32_t>(w.rows), &lines->columnLines[i]);
    if (err == 0) err = blockEmptyLines(w.block, lines->columnLines, table->info, 2);
  }
  // Runs for failures too, as it also frees the block's own arrays. Without starts nothing was
  // reserved in the block, so there is nothing to seal.
  if (w.block.starts != nullptr) sealBlock(w.block, err != 0);
  // The lists are elements of w.verticals, so the memory they own must go before the array itself.
  for (uint32_t i = 0; w.verticals != nullptr && i <= w.columns; i++) freeSegments(&w.verticals[i]);
  Pal_Mem_free(w.verticals);
  Pal_Mem_free(w.top);
  Pal_Mem_free(w.bottom);
  return err;
}

// The largest bottom row and right column of the sheet's client-anchored shapes, each at least the grid's
// floor, plus one; the floors without a drawing.
void anchorExtent(const Excel_ImportContext *context, uint32_t *rows, uint32_t *columns) {
  *rows = Excel_MinGridRows;
  *columns = Excel_MinGridColumns;
  Excel_drawingExtent(static_cast<const Escher_Drawing *>(context->sheetDrawing), rows, columns);
}

// A negative cell count is taken as 0. The result is kept in sheet->widestRow, which buildInfo
// reads, so it must be stored there first.
uint32_t widestRow(const Excel_BoundSheet *sheet) {
  uint32_t widest = 0;
  for (uint32_t i = 0; i < sheet->rowTableCount; i++)
    widest = std::max(widest, static_cast<uint32_t>(std::max(sheet->rows[i]->cellCount, 0)));
  return widest;
}

// Sizes the grid and lays out its rows and columns. The out pointer is set only on success, and
// after a failed allocation nothing is left for the caller to release.
long buildInfo(Excel_ImportContext *context, Excel_BoundSheet *sheet, int32_t characterWidth,
               CompactTable_RowColInfo **out) {
  uint32_t anchorRows = 0, anchorColumns = 0;
  anchorExtent(context, &anchorRows, &anchorColumns);
  // The grid covers the stored rows, the anchored shapes and the minimum size, whichever is
  // largest. The columns are then also cut to Excel_ColumnLimit, which the rows are not.
  uint32_t rows = std::max({sheet->rowEnd, anchorRows, Excel_MinGridRows});
  uint32_t columns = std::max({anchorColumns, sheet->widestRow, Excel_MinGridColumns});
  columns = std::min(columns, Excel_ColumnLimit);
  auto *info = static_cast<CompactTable_RowColInfo *>(Pal_Mem_calloc(1, sizeof(CompactTable_RowColInfo)));
  if (info == nullptr) return Excel_Err_NoMemory;
  info->rowCount = static_cast<int32_t>(rows);
  info->usedRows = static_cast<int32_t>(rows);
  info->columnCount = static_cast<int32_t>(columns);
  info->rowCapacity = static_cast<int32_t>(rows);
  info->characterWidth = characterWidth;
  info->defaultRowHeight = static_cast<int32_t>(int64_t{sheet->defaultRowHeight} / 1440);
  info->defaultRowFlags = sheet->defaultRowFlags;
  info->defaultColumnWidth = 8 * characterWidth + CompactTable_ColumnMargin;
  info->defaultColumnChars = sheet->defaultColumnWidth;
  info->columnWidths = static_cast<uint16_t *>(Pal_Mem_calloc(columns, sizeof(uint16_t)));
  info->columnWidthsFixed = static_cast<int32_t *>(Pal_Mem_calloc(columns, sizeof(int32_t)));
  info->rowFlags = static_cast<uint16_t *>(Pal_Mem_calloc(rows, sizeof(uint16_t)));
  info->rows = static_cast<CompactTable_RowInfo *>(Pal_Mem_calloc(rows, sizeof(CompactTable_RowInfo)));
  // One check serves all four arrays: the info was zeroed, so an array that could not be allocated
  // is null when the destroy call sees it.
  if (info->columnWidths == nullptr || info->columnWidthsFixed == nullptr || info->rowFlags == nullptr ||
      info->rows == nullptr) {
    CompactTable_RowColInfo_destroy(info);
    return Excel_Err_NoMemory;
  }
  int64_t bottom = 0;
  for (uint32_t r = 0; r < rows; r++) {
    // Rows from rowEnd on have no height of their own and use the default, as do all rows when the
    // sheet has no height array.
    uint32_t twips = r < sheet->rowEnd && sheet->rowHeights != nullptr ? sheet->rowHeights[r] : sheet->defaultRowHeight;
    int32_t height = static_cast<int32_t>(int64_t{twips} / 1440);
    // The bottoms add up in 64 bits and stop at the limit. Rows past that point share the same
    // bottom but keep their own height.
    bottom = std::min<int64_t>(bottom + height, CompactTable_MaxRowBottom);
    info->rows[r].height = height;
    info->rows[r].bottom = static_cast<int32_t>(bottom);
  }
  info->totalHeight = static_cast<int32_t>(bottom);
  for (uint32_t i = 0; i < sheet->rowTableCount; i++) {
    Excel_Row *row = sheet->rows[i];
    if (row->row >= 0 && static_cast<uint32_t>(row->row) < rows) {
      info->rowFlags[row->row] = row->options;
      info->rows[row->row].xf = row->xf;
    }
    // This changes the sheet itself: a first column outside the grid becomes 0 before buildBorders
    // uses it.
    if (row->firstColumn < 0 || static_cast<uint32_t>(row->firstColumn) >= columns) row->firstColumn = 0;
  }
  // Widths are held in 1/256 of a character, so a default of 8 characters is stored as 2048. The
  // column records then overwrite the columns they name.
  for (uint32_t c = 0; c < columns; c++) info->columnWidths[c] = static_cast<uint16_t>(sheet->defaultColumnWidth * 256);
  for (uint32_t i = 0; i < sheet->colInfoCount; i++) {
    const Excel_ColInfo &ci = sheet->colInfos[i];
    // lastColumn is inclusive and may lie beyond the grid, hence the second bound. Where records
    // overlap, the later one wins.
    for (uint32_t c = ci.firstColumn; c <= ci.lastColumn && c < columns; c++)
      info->columnWidths[c] = (ci.options & kHiddenColumn) != 0 ? 0 : ci.width;
  }
  int64_t total = 0;
  for (uint32_t c = 0; c < columns; c++) {
    int32_t w = info->columnWidths[c];
    // With a character width of 100, a stored width of 2304 (9 characters) gives 900 plus the
    // margin. A hidden column gets no margin either, so that it takes up no room at all.
    int32_t units = w == 0 ? 0 : static_cast<int32_t>(int64_t{characterWidth} * w / 256 + CompactTable_ColumnMargin);
    info->columnWidthsFixed[c] = units;
    total += units;
  }
  // The sum is kept in 64 bits and capped, so that many wide columns cannot overflow the 32-bit
  // field.
  info->totalWidth = static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX));
  info->frozen = static_cast<int32_t>(sheet->frozen);
  info->frozenRows = static_cast<int32_t>(sheet->horizontalSplit);
  info->frozenColumns = static_cast<int32_t>(sheet->verticalSplit);
  info->topRow = static_cast<int32_t>(sheet->paneTopRow);
  info->leftColumn = static_cast<int32_t>(sheet->paneLeftColumn);
  *out = info;
  return 0;
}

// The result and the count answer different questions: a filled placeholder makes the sheet
// visible but is not counted. A sheet with only coloured empty cells therefore returns true with a
// count of 0.
bool hasVisibleCells(const Excel_ImportContext *context, const Excel_BoundSheet *sheet, uint32_t *count) {
  bool any = false;
  *count = 0;
  for (uint32_t i = 0; i < sheet->rowTableCount; i++) {
    const Excel_Row *row = sheet->rows[i];
    for (int32_t c = 0; c < row->cellCount; c++) {
      const Excel_CellValue &cell = row->cells[c];
      if (cell.kind != Excel_Cell_Placeholder) {
        (*count)++;
        any = true;
      } else if (hasFill(Excel_getXF(context, cell.xf))) {
        any = true;
      }
    }
  }
  return any;
}

// Hyperlinks carry their position, notes also their object id and the sheet's drawing, and pivot
// areas no data. The first failure ends the work, and objects attached before it stay on the
// table.
long attachObjects(Excel_ImportContext *context, Excel_BoundSheet *sheet, CompactTable *table) {
  long err = 0;
  for (uint16_t i = 0; i < sheet->hlinkCount && err == 0; i++) {
    const Excel_Hlink &h = sheet->hlinks[i];
    uint32_t position = h.position;
    err = CompactTable_attachObject(table, Excel_Hlink_destructor, {h.firstRow, h.firstColumn},
                                    {h.lastRow, h.lastColumn}, &position, sizeof position);
  }
  for (uint16_t i = 0; i < sheet->noteCount && err == 0; i++) {
    const Excel_Note &n = sheet->notes[i];
    struct {
      uint32_t objectId;
      uint32_t position;
      void *drawing;
    } data = {n.objectId, n.position, context->sheetDrawing};
    err = CompactTable_attachObject(table, Excel_Note_destructor, {n.row, n.column}, {n.row, n.column}, &data,
                                    sizeof data);
  }
  bool pivots = false;
  for (const Excel_PivotArea *p = sheet->pivotAreas; p != nullptr && err == 0; p = p->next) {
    err = CompactTable_attachObject(table, Pivot_destructor, {p->firstRow, p->firstColumn}, {p->lastRow, p->lastColumn},
                                    nullptr, 0);
    pivots = true;
  }
  // Set once for the whole table, and only if at least one pivot area was attached.
  if (err == 0 && pivots) CompactTable_attachedObject_setTableDestructor(table, Pivot_destructor, 1);
  return err;
}

// Moves the build results from the sheet to the table and the workbook entry. Each pointer is
// cleared on the sheet as it moves, so that two owners never hold the same list.
void handOver(Excel_BoundSheet *sheet, CompactTable *table, CompactTable_Worksheet *entry, int32_t cellFlags) {
  table->formulas = sheet->formulas;
  sheet->formulas = nullptr;
  // The shared masters belong to the formula list, which the table now holds.
  Pal_Mem_free(sheet->sharedMasters);
  sheet->sharedMasters = nullptr;
  sheet->sharedMasterCount = sheet->sharedMasterCapacity = 0;
  table->cellFormats = static_cast<ArrayListPtr *>(sheet->cellFormats);
  sheet->cellFormats = nullptr;
  table->displayFlags = cellFlags;
  // Without an entry the record lists and the protection flag stay with the sheet. Slot 0 holds
  // the drawing records and slot 1 the other records.
  if (entry != nullptr) {
    entry->recordHeads[0] = sheet->drawingHead;
    entry->recordTails[0] = sheet->drawingTail;
    entry->recordHeads[1] = sheet->recordHead;
    entry->recordTails[1] = sheet->recordTail;
    sheet->drawingHead = sheet->drawingTail = nullptr;
    sheet->recordHead = sheet->recordTail = nullptr;
    entry->isProtected = static_cast<int32_t>(sheet->isProtected);
  }
}

}  // namespace

long optimizeLines(const Excel_BorderEdge *edges, uint32_t count, CompactTable_BorderLine *line) {
  // The runs are counted first so that the line holds only what it uses: a line across a long sheet has
  // few runs but thousands of cells, and the table keeps every line for its whole life.
  uint32_t needed = edgeRuns(edges, count, nullptr);
  // At least one segment is requested, so that null means lack of memory even for a line without
  // cells.
  auto *runs = static_cast<CompactTable_LineSegment *>(
      Pal_Mem_malloc(std::max<size_t>(needed, 1) * sizeof(CompactTable_LineSegment)));
  if (runs == nullptr) return Excel_Err_NoMemory;
  uint32_t n = edgeRuns(edges, count, runs);
  CompactTable_BorderLine_setSegments(line, runs, n);
  return 0;
}

// Does for single lines what blockEmptyLines does within a block: each run is an allocation of its
// own that goes to the line. After a failure the lines already filled keep their runs.
long checkEmptyLines(CompactTable_BorderLine *lines, const CompactTable_RowColInfo *info, int direction) {
  uint32_t count = static_cast<uint32_t>(direction == 1 ? info->rowCount : info->columnCount) + 1;
  int32_t last = (direction == 1 ? info->columnCount : info->rowCount) - 1;
  for (uint32_t i = 0; i < count; i++) {
    if (lines[i].segmentCount > 0) continue;
    auto *run = static_cast<CompactTable_LineSegment *>(Pal_Mem_malloc(sizeof(CompactTable_LineSegment)));
    if (run == nullptr) return Excel_Err_NoMemory;
    *run = segmentOf(0, last, gridEdge());
    CompactTable_BorderLine_setSegments(&lines[i], run, 1);
  }
  return 0;
}

namespace {

// Engine memory freed when its owner leaves scope.
struct MemFree {
  void operator()(void *p) const { Pal_Mem_free(p); }
};
template <class T>
using Owned = std::unique_ptr<T[], MemFree>;
// The memory is zeroed and no constructor or destructor runs, so this suits plain data only. A
// count of 0 still allocates one element, which makes null mean that memory ran out.
template <class T>
Owned<T> allocate(size_t count) {
  return Owned<T>(static_cast<T *>(Pal_Mem_calloc(std::max<size_t>(count, 1), sizeof(T))));
}

// Lines first to last of one direction lose their edges over the cells lo to hi.
struct LineSpan {
  // All four bounds are inclusive. clearSpans needs first <= last, lo and hi within the line's
  // cells, and lines that exist.
  int32_t first, last;
  int32_t lo, hi;
};

// Rewrites each line of the direction that a span crosses once, whatever the number of spans over it: the
// spans are swept along the lines with a count of how many cover each cell, so that the work is the cells of
// the crossed lines and not those cells once per area.
long clearSpans(CompactTable_BorderLine *lines, uint32_t cells, LineSpan *spans, size_t count) {
  if (count == 0) return 0;
  auto starts = allocate<uint32_t>(count), ends = allocate<uint32_t>(count);
  // One entry more than there are cells, because a span that ends at the last cell puts its
  // decrement at hi + 1.
  auto delta = allocate<int32_t>(size_t{cells} + 1);
  if (!starts || !ends || !delta) return Excel_Err_NoMemory;
  for (size_t i = 0; i < count; i++) starts[i] = ends[i] = static_cast<uint32_t>(i);
  std::sort(starts.get(), starts.get() + count, [&](uint32_t a, uint32_t b) { return spans[a].first < spans[b].first; });
  std::sort(ends.get(), ends.get() + count, [&](uint32_t a, uint32_t b) { return spans[a].last < spans[b].last; });
  size_t nextStart = 0, nextEnd = 0, active = 0;
  long err = 0;
  for (int32_t line = spans[starts[0]].first; nextEnd < count && err == 0; line++) {
    for (; nextStart < count && spans[starts[nextStart]].first == line; nextStart++, active++) {
      delta[spans[starts[nextStart]].lo]++;
      delta[spans[starts[nextStart]].hi + 1]--;
    }
    // active equals nextStart minus nextEnd, so at 0 with ends still to come there is also a start
    // left to read.
    if (active == 0) {
      // Nothing covers the lines up to the next span's first.
      line = spans[starts[nextStart]].first - 1;
      continue;
    }
    Excel_BorderEdge *edges = expandLine(&lines[line], cells);
    if (edges == nullptr) return Excel_Err_NoMemory;
    int32_t covered = 0;
    for (uint32_t c = 0; c < cells; c++) {
      // The running sum is the number of spans over this cell. Overlapping spans push it above 1,
      // and the cell is cleared once all the same.
      covered += delta[c];
      if (covered > 0) edges[c] = noEdge();
    }
    err = Pal_Thread_testShutdown();
    if (err == 0) err = optimizeLines(edges, cells, &lines[line]);
    Pal_Mem_free(edges);
    // Spans that end here are taken out only after the line was rewritten, because last is
    // inclusive. The two changes exactly undo those made at the span's start.
    for (; nextEnd < count && spans[ends[nextEnd]].last == line; nextEnd++, active--) {
      delta[spans[ends[nextEnd]].lo]--;
      delta[spans[ends[nextEnd]].hi + 1]++;
    }
  }
  return err;
}

}  // namespace

long removeAreasBorders(Excel_ImportContext *, CompactTable *table, const CompactTable_CellAddress *firsts,
                        const CompactTable_CellAddress *lasts, size_t count) {
  CompactTable_RowColInfo *info = table->info;
  CompactTable_BorderLines *lines = table->borderLines;
  uint32_t rows = static_cast<uint32_t>(info->rowCount), columns = static_cast<uint32_t>(info->columnCount);
  auto columnSpans = allocate<LineSpan>(count), rowSpans = allocate<LineSpan>(count);
  if (!columnSpans || !rowSpans) return Excel_Err_NoMemory;
  size_t columnCount = 0, rowCount = 0;
  for (size_t i = 0; i < count; i++) {
    int32_t r1 = std::max(firsts[i].row, 0), r2 = std::min(lasts[i].row, info->rowCount - 1);
    int32_t c1 = std::max(firsts[i].column, 0), c2 = std::min(lasts[i].column, info->columnCount - 1);
    // The column lines inside the area lose their edges over its rows, the row lines over its columns.
    if (c1 < c2 && r1 <= r2) columnSpans[columnCount++] = LineSpan{c1 + 1, c2, r1, r2};
    // An area of a single row has no row line inside it, just as one of a single column has no
    // column line.
    if (r1 < r2 && c1 <= c2) {
      rowSpans[rowCount++] = LineSpan{r1 + 1, r2, c1, c2};
      info->rows[r1].fillExtent = std::max(info->rows[r1].fillExtent, c2 + 1);
    }
  }
  // Each row an area covers fills at least to the area's first column.
  if (columnCount > 0) {
    auto order = allocate<uint32_t>(columnCount);
    auto extent = allocate<int32_t>(rows);
    if (!order || !extent) return Excel_Err_NoMemory;
    for (size_t i = 0; i < columnCount; i++) order[i] = static_cast<uint32_t>(i);
    // The widest extent first: each row takes the first one that covers it, and later ones skip it.
    std::sort(order.get(), order.get() + columnCount,
              [&](uint32_t a, uint32_t b) { return columnSpans[a].first > columnSpans[b].first; });
    auto next = allocate<uint32_t>(size_t{rows} + 1);
    if (!next) return Excel_Err_NoMemory;
    // next leads from a row to the next one that has no extent yet. A row that points to itself is
    // still free, and the extra entry at rows is never taken, so a search that finds nothing ends
    // there.
    for (uint32_t r = 0; r <= rows; r++) next[r] = r;
    auto find = [&](uint32_t r) {
      uint32_t root = r;
      while (next[root] != root) root = next[root];
      // The second pass points each row it went through directly at the result, which keeps later
      // searches over the same rows short.
      while (next[r] != root) {
        uint32_t up = next[r];
        next[r] = root;
        r = up;
      }
      return root;
    };
    for (size_t k = 0; k < columnCount; k++) {
      const LineSpan &s = columnSpans[order[k]];
      // If rows 2 to 5 were taken by a wider area, an area over rows 4 to 8 starts its search at
      // 4, lands on 6 and sets only rows 6 to 8.
      for (uint32_t r = find(static_cast<uint32_t>(s.lo)); r <= static_cast<uint32_t>(s.hi); r = find(r)) {
        info->rows[r].fillExtent = std::max(info->rows[r].fillExtent, s.first);
        next[r] = r + 1;
      }
    }
  }
  // A column line has one cell per row and a row line one per column, hence the swapped sizes. If
  // the first call fails, the row lines are not touched.
  long err = clearSpans(lines->columnLines, rows, columnSpans.get(), columnCount);
  if (err == 0) err = clearSpans(lines->rowLines, columns, rowSpans.get(), rowCount);
  return err;
}

// The two addresses are passed on as arrays of one element.
long removeCellBorders(Excel_ImportContext *context, CompactTable *table, const CompactTable_CellAddress *first,
                       const CompactTable_CellAddress *last) {
  return removeAreasBorders(context, table, first, last, 1);
}

void clipMergedCellsToTable(CompactTable *table, Excel_BoundSheet *sheet) {
  // The limits are the last valid indexes, capped before the cast because the areas hold 16-bit
  // numbers. In a grid of 200 rows an area over rows 250 to 260 collapses onto row 199.
  uint16_t rows = static_cast<uint16_t>(std::min(table->info->rowCount - 1, 0xFFFF));
  uint16_t columns = static_cast<uint16_t>(std::min(table->info->columnCount - 1, 0xFFFF));
  for (uint16_t i = 0; i < sheet->mergedCount; i++) {
    Excel_MergedArea &m = sheet->merged[i];
    m.firstRow = std::min(m.firstRow, rows);
    m.lastRow = std::min(m.lastRow, rows);
    m.firstColumn = std::min(m.firstColumn, columns);
    m.lastColumn = std::min(m.lastColumn, columns);
  }
}

// Turns the merged areas into the two address arrays that removeAreasBorders expects, so that all
// of them are handled in one sweep instead of one sweep per area.
long removeLinesInsideMergedCells(Excel_ImportContext *context, CompactTable *table, Excel_BoundSheet *sheet) {
  auto firsts = allocate<CompactTable_CellAddress>(sheet->mergedCount);
  auto lasts = allocate<CompactTable_CellAddress>(sheet->mergedCount);
  if (!firsts || !lasts) return Excel_Err_NoMemory;
  for (uint16_t i = 0; i < sheet->mergedCount; i++) {
    const Excel_MergedArea &m = sheet->merged[i];
    firsts[i] = CompactTable_CellAddress{m.firstRow, m.firstColumn};
    lasts[i] = CompactTable_CellAddress{m.lastRow, m.lastColumn};
  }
  return removeAreasBorders(context, table, firsts.get(), lasts.get(), sheet->mergedCount);
}

// Works on the finished runs and changes style or colour in place, so their ranges stay as they
// are. Drawn borders have another style and are not affected.
void removeAllGridLines(CompactTable *table) {
  CompactTable_BorderLines *lines = table->borderLines;
  for (uint32_t y = 0; y < lines->rowLineCount; y++)
    for (uint64_t s = 0; s < lines->rowLines[y].segmentCount; s++) {
      CompactTable_LineSegment &run = lines->rowLines[y].segments[s];
      if (run.style != CompactTable_LineStyle_Grid) continue;
      // The top line of the table is treated differently: its grid runs keep their style and only
      // change to the hidden colour.
      if (y == 0) {
        run.colourIndex = Excel_HiddenGridColour;
      } else {
        run.style = CompactTable_LineStyle_None;
      }
    }
  for (uint32_t x = 0; x < lines->columnLineCount; x++)
    for (uint64_t s = 0; s < lines->columnLines[x].segmentCount; s++) {
      CompactTable_LineSegment &run = lines->columnLines[x].segments[s];
      if (run.style == CompactTable_LineStyle_Grid) run.style = CompactTable_LineStyle_None;
    }
}

// Reads the sheet from context->currentWorksheet, so that has to be set before the borders are
// built. It returns 0 and leaves angles untouched when nothing applies, which is why callers
// preset them.
int Excel_tableGetAngles(Excel_ImportContext *context, int32_t row, int32_t column, uint16_t angles[2]) {
  Excel_BoundSheet *sheet = context->currentWorksheet;
  if (sheet == nullptr) return 0;
  const Excel_Row *r = Excel_getRow(sheet->rows, sheet->rowTableCount, row);
  if (r == nullptr || column < 0 || column >= r->cellCount) return 0;
  int32_t own = rotationOf(Excel_getXF(context, r->cells[column].xf));
  // Text turned by exactly 90 degrees either way runs upright, so its borders are not slanted.
  if (own == 90 || own == -90) return 0;
  int32_t next = column + 1 < r->cellCount ? rotationOf(Excel_getXF(context, r->cells[column + 1].xf)) : 0;
  // An unrotated or absent right neighbour takes over this cell's angle: 45 next to 0 gives 45 and
  // 45, while 0 next to 30 gives 0 and 30.
  if (next == 0) next = own;
  if (own == 0 && next == 0) return 0;
  angles[0] = static_cast<uint16_t>(own);
  angles[1] = static_cast<uint16_t>(next);
  return 1;
}

// There is nothing to release: a pivot area is attached without data, and a hyperlink's data is a
// plain number.
void Pivot_destructor(CompactTable_AttachedObject *) {}
void Excel_Hlink_destructor(CompactTable_AttachedObject *) {}

// Also stores the widest row on the sheet. The column count is not cut to Excel_ColumnLimit here,
// so it can be larger than the one buildInfo settles on.
void Excel_estimateTableSize(Excel_BoundSheet *sheet, Excel_ImportContext *context, uint32_t *rows, uint32_t *columns) {
  sheet->widestRow = widestRow(sheet);
  uint32_t anchorRows = 0, anchorColumns = 0;
  anchorExtent(context, &anchorRows, &anchorColumns);
  *rows = std::max({sheet->rowEnd, anchorRows, Excel_MinGridRows});
  *columns = std::max({anchorColumns, sheet->widestRow, Excel_MinGridColumns});
}

namespace {

// A BIFF8 worksheet with nothing to show gets no grid, but keeps its place among the sheets (which 3-D
// references count) and the records the writer copies.
long keepEmptySheet(Excel_ImportContext *context, Excel_BoundSheet *sheet, uint32_t visibility) {
  // A sheet that already has a kept entry is not added again, so repeated calls leave a single
  // place in the list.
  if (context->biffVersion != Excel_Biff8 || sheet->keptEntry != nullptr) return 0;
  if (visibility > 2) return Excel_Err_BadArgument;
  CompactTable_Worksheet *entry = nullptr;
  long err =
      CompactTable_Workbook_addGenericSheet(CompactTable_Sheet_Module, context->workbook, nullptr, sheet->name, &entry);
  // The entry counts visibility from 1, the argument from 0, so 0 to 2 become 1 to 3.
  if (err == 0) err = CompactTable_Worksheet_setVisibility(entry, static_cast<int32_t>(visibility) + 1);
  if (err != 0) return err;
  entry->substreamType = Excel_Substream_Worksheet;
  entry->isProtected = static_cast<int32_t>(sheet->isProtected);
  entry->recordHeads[0] = sheet->drawingHead;
  entry->recordTails[0] = sheet->drawingTail;
  entry->recordHeads[1] = sheet->recordHead;
  entry->recordTails[1] = sheet->recordTail;
  // The entry now holds the record lists, so the sheet must let go of them. replaceKeptEntry moves
  // them back if the sheet gets a grid later.
  sheet->drawingHead = sheet->drawingTail = nullptr;
  sheet->recordHead = sheet->recordTail = nullptr;
  sheet->keptEntry = entry;
  return 0;
}

// The grid made for a sheet that was kept empty takes the kept entry's place, and its records back.
void replaceKeptEntry(CompactTable_Workbook *workbook, Excel_BoundSheet *sheet, CompactTable_Worksheet *entry) {
  CompactTable_Worksheet *kept = sheet->keptEntry;
  // Cleared first, so that the sheet no longer refers to the kept entry whichever way this
  // function ends.
  sheet->keptEntry = nullptr;
  if (kept == nullptr || entry == nullptr || kept == entry) return;
  // Walking the links rather than the entries lets the first entry be replaced like any other,
  // without a special case for the list's head.
  CompactTable_Worksheet **at = &workbook->sheets;
  while (*at != nullptr && *at != kept) at = &(*at)->next;
  if (*at == nullptr) return;
  CompactTable_Worksheet **made = &workbook->sheets;
  while (*made != nullptr && *made != entry) made = &(*made)->next;
  if (*made == nullptr) return;
  *made = entry->next;
  // The kept entry's link may have been the made one's.
  at = &workbook->sheets;
  while (*at != nullptr && *at != kept) at = &(*at)->next;
  // With the list K, A, E, where E was made for the sheet kept as K, unlinking E leaves K, A, and
  // this step turns it into E, A.
  entry->next = kept->next;
  *at = entry;
  kept->next = nullptr;
  // The records go back to the sheet, and handOver later gives them to the new entry. That is why
  // insertTable calls this function before handOver.
  sheet->drawingHead = kept->recordHeads[0];
  sheet->drawingTail = kept->recordTails[0];
  sheet->recordHead = kept->recordHeads[1];
  sheet->recordTail = kept->recordTails[1];
  // The kept entry must not hold the lists when it is destroyed, as the sheet has them again.
  for (int i = 0; i < 2; i++) kept->recordHeads[i] = kept->recordTails[i] = nullptr;
  CompactTable_Worksheet_destroy(kept);
}

// Builds the grid, its borders and styles, enters the table in the workbook, adds the cell data
// and moves the remaining build state over. Each step runs only if the ones before it succeeded,
// and the order matters because later steps read what earlier ones stored.
long insertTable(Excel_ImportContext *context, Excel_BoundSheet *sheet, int32_t sheetNumber, uint32_t visibility,
                 bool blank) {
  if (context == nullptr || sheet == nullptr || context->workbook == nullptr) return Excel_Err_MissingArgument;
  sheet->widestRow = widestRow(sheet);
  // A sheet of shapes without cells still shows its drawing on an empty grid.
  const bool drawn = Excel_hasAnchoredShapes(static_cast<const Escher_Drawing *>(context->sheetDrawing));
  if ((sheet->rowTableCount == 0 || sheet->rowHeights == nullptr) && !blank && !drawn)
    return keepEmptySheet(context, sheet, visibility);
  const CompactTable_XF *xf15 = Excel_getXF(context, Excel_DefaultXf);
  const auto *font = xf15 != nullptr ? static_cast<const Excel_Font *>(xf15->fontRecord) : nullptr;
  // Column widths are derived from the default format's font, so without a usable font height the
  // grid cannot be laid out.
  if (font == nullptr || font->height == 0) return Excel_Err_NoFormatArrays;
  // Integer arithmetic: a font height of 200 gives 5060. All column widths in buildInfo scale with
  // this value.
  int32_t characterWidth = font->height * 506 / 20;

  CompactTable_RowColInfo *info = nullptr;
  long err = buildInfo(context, sheet, characterWidth, &info);
  if (err != 0) return err;
  CompactTable *table = nullptr;
  if ((err = CompactTable_create(context->document, &info, &table)) != 0) return err;
  Excel_BoundSheet *previous = context->currentWorksheet;
  // The angle lookup during the border build reads the sheet from here. The former value is put
  // back on success and on failure.
  context->currentWorksheet = sheet;
  err = buildBorders(context, sheet, table);
  if (err == 0 && sheet->mergedCount > 0) {
    // Clipping changes the sheet's own areas, so later steps that read them also see areas inside
    // the grid.
    clipMergedCellsToTable(table, sheet);
    err = removeLinesInsideMergedCells(context, table, sheet);
  }
  if (err == 0 && (sheet->window.options & kShowGridLines) == 0) removeAllGridLines(table);
  if (err == 0) err = Excel_tableStyles(context, table);
  CompactTable_Worksheet *entry = nullptr;
  if (err == 0) err = CompactTable_Workbook_addTable(context->workbook, table, sheet->name, &entry);
  if (err == 0) replaceKeptEntry(context->workbook, sheet, entry);
  if (err == 0 && visibility > 2) err = Excel_Err_BadArgument;
  // Both hidden levels count as hidden for Excel_createEdr, while the workbook entry keeps them
  // apart.
  int hidden = visibility == 0 ? 0 : 1;
  if (err == 0) err = CompactTable_Worksheet_setVisibility(entry, static_cast<int32_t>(visibility) + 1);
  int32_t cellFlags = (sheet->window.options & kShowZeros) != 0 ? Excel_CellFlag_ShowZeros : 0;
  if (context->dates1904 != 0) cellFlags |= Excel_CellFlag_Date1904;
  uint32_t cellCount = 0;
  // A sheet without visible cells skips both the text output and the cell data, but still gets its
  // table, attached objects and drawing.
  if (err == 0 && hasVisibleCells(context, sheet, &cellCount)) {
    if (Edr_isTextOutputEnabled(context->document)) err = Edr_Primitive_textExport(context->document, 7, sheet->name);
    if (err == 0) err = addTableData(context, sheet, table, cellCount, cellFlags);
  }
  if (err == 0) table->rightToLeft = (sheet->window.options & kRightToLeft) != 0 ? 1 : 0;
  if (err == 0) {
    // The build state moves only after the cell data was added, since addTableData still works
    // with the sheet. On an earlier failure the lists remain with the sheet.
    handOver(sheet, table, entry, cellFlags);
    // The workbook's sheet keeps the drawing for the writer; the context still emits it.
    if (entry != nullptr && context->ownsSheetDrawing != 0 && context->sheetDrawing != nullptr) {
      entry->drawing = static_cast<Escher_Drawing *>(context->sheetDrawing);
      context->ownsSheetDrawing = 0;
    }
    err = attachObjects(context, sheet, table);
  }
  if (err == 0) err = CompactTable_FillContentArray(table);
  // Restored before the error check, so that both ways out leave the context as it was found.
  context->currentWorksheet = previous;
  if (err != 0) {
    CompactTable_destroy(table);
    return err;
  }
  // A formula that cannot be recalculated keeps what the file cached: the result does not fail the import.
  (void)SSheet_recalc3d(context->ctx, table, nullptr, 1, 0, 0);
  return Excel_createEdr(context, sheet, table, sheetNumber, hidden);
}

}  // namespace

long Excel_tableInsert(Excel_ImportContext *context, Excel_BoundSheet *sheet, int32_t sheetNumber,
                       uint32_t visibility) {
  return insertTable(context, sheet, sheetNumber, visibility, false);
}

// The blank flag bypasses the path that keeps a sheet without cells as a mere entry, so a full
// empty grid is made. Visibility 0 makes it a visible sheet.
long Excel_tableInsertBlank(Excel_ImportContext *context, Excel_BoundSheet *sheet, int32_t sheetNumber) {
  return insertTable(context, sheet, sheetNumber, 0, true);
}

// Sets these five entries and leaves the other hooks as they are.
void Excel_installTableHooks(Excel_Hooks *hooks) {
  hooks->tableFonts = Excel_tableFonts;
  hooks->tableInsert = Excel_tableInsert;
  hooks->tableInsertBlank = Excel_tableInsertBlank;
  hooks->installCallbacks = Excel_installCallbacks;
  hooks->estimateTableSize = Excel_estimateTableSize;
}
