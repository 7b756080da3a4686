// Border lines and merge areas: the segments each grid line is drawn in, computed from the XF records on
// both sides of it, the borders of cells, and the merging and unmerging of ranges of cells.
#include "compacttable/borderlines.h"

#include <algorithm>
#include <iterator>

#include "cells_internal.h"
#include "compacttable/cellformat.h"
#include "compacttable/cellvalues.h"
#include "compacttable/fill.h"
#include "compacttable/grid.h"
#include "compacttable/workbook.h"
#include "grid_internal.h"
#include "pal/arraylist.h"
#include "pal/mem.h"
#include "pal/thread.h"

namespace {

using compacttable_internal::xfRecord;

// The colour index of the grid line.
constexpr uint8_t kGridColour = 22;
// A side of a merge area no cell has been seen on yet.
constexpr int32_t kUnseen = 15;

// The look of a line along one row or column. Runs of matching entries are later joined into
// segments.
struct Entry {
  int32_t style;
  uint8_t colourIndex;
  uint32_t colour;
  int16_t startRotation;
  int16_t endRotation;
};

// Stands in wherever an XF index has no record, so callers can read borders and fill without a
// null check.
const CompactTable_XF kNoXf = {};

// One cell's view of a line. Both pointers are borrowed; xf is never null when it comes from
// sideAt, while cell may be.
struct Side {
  const CompactTable_XF *xf;
  const CompactTable_CellData *cell;
};

Side sideAt(CompactTable *table, int32_t row, int32_t column) {
  CompactTable_CellAddress a = {row, column};
  CompactTable_CellData *cell = nullptr;
  uint16_t xfi = CompactTable_getXfForCellAddress(table, &a, &cell);
  const CompactTable_XF *xf = xfRecord(table, xfi);
  return {xf != nullptr ? xf : &kNoXf, cell};
}

// Neither style counts as a border of its own, so the cell on the other side of the line gets its
// say.
bool drawn(int32_t style) { return style != CompactTable_LineStyle_None && style != CompactTable_LineStyle_Grid; }

// Neighbours beyond the first or last column count as unrotated, which lets the caller ask for i -
// 1 and i + 1 freely.
int32_t rotationAt(CompactTable *table, int32_t row, int32_t column, int32_t columns) {
  if (column < 0 || column >= columns) return 0;
  CompactTable_CellAddress a = {row, column};
  return CompactTable_getRawRotation(table, &a);
}

// The slant of a row line's entry from the rotations left of, at and right of the cell below it.
void rowSlant(int32_t l, int32_t b, int32_t r, Entry &e) {
  // Here l, b and r are the rotations left of, at and right of the cell. With 0, 0 and 45 the
  // entry starts upright and ends at 45; with 0, 45 and 45 both ends slant. Combinations without a
  // branch, such as all zero, leave both ends at 0.
  int32_t start = 0, end = 0;
  if (l == 0 && b == 0 && r > 0) {
    end = r;
  } else if (l == 0 && b > 0 && r != 0) {
    start = b;
    end = r;
  } else if (l > 0 && b > 0 && r == 0) {
    start = end = b;
  } else if (l > 0 && b < 0) {
    start = end = b;
  } else if (l < 0 && b > 0 && r == 0) {
    start = l;
  } else if (l != 0 && b == 0 && r == 0) {
    start = l;
  }
  e.startRotation = static_cast<int16_t>(start);
  e.endRotation = static_cast<int16_t>(end);
}

// A grid of n rows has n + 1 row lines, so line may equal the count. The line arrays can be
// shorter than the grid, hence the second bound.
bool lineOk(const CompactTable *table, bool rows, int32_t line) {
  const CompactTable_BorderLines *lines = table->borderLines;
  const CompactTable_RowColInfo *info = table->info;
  if (lines == nullptr || info == nullptr || line < 0) return false;
  return rows ? line <= info->rowCount && static_cast<uint32_t>(line) < lines->rowLineCount
              : line <= info->columnCount && static_cast<uint32_t>(line) < lines->columnLineCount;
}

// The entries of one line: one per row (a column line) or column (a row line).
void computeEntries(CompactTable *table, bool rows, int32_t line, Entry *entries, int32_t count) {
  const CompactTable_RowColInfo *info = table->info;
  for (int32_t i = 0; i < count; i++) {
    Side before = rows ? sideAt(table, line - 1, i) : sideAt(table, i, line - 1);
    Side after = rows ? sideAt(table, line, i) : sideAt(table, i, line);
    int beforeSide = rows ? CompactTable_Border_Bottom : CompactTable_Border_Right;
    int afterSide = rows ? CompactTable_Border_Top : CompactTable_Border_Left;
    // The cell before the line wins when it has a drawn border. Otherwise the cell after it
    // decides, even if it has none either.
    bool fromBefore = drawn(before.xf->borderStyle[beforeSide]);
    const Side &chosen = fromBefore ? before : after;
    int side = fromBefore ? beforeSide : afterSide;
    Entry &e = entries[i];
    e = {chosen.xf->borderStyle[side], chosen.xf->icvBorder[side], chosen.xf->rgbBorder[side], 0, 0};
    if (chosen.cell != nullptr && CompactTable_isMergedCell(table, chosen.cell)) {
      // No slant in a merge.
    } else if (!rows) {
      // A column line takes its slant from the cell whose border was chosen, the same at both
      // ends.
      e.startRotation = e.endRotation = static_cast<int16_t>(CompactTable_XF_getRotationAngle(chosen.xf));
    } else if (line < info->rowCount) {
      rowSlant(rotationAt(table, line, i - 1, count), rotationAt(table, line, i, count),
               rotationAt(table, line, i + 1, count), e);
    }
    // A fill on either side suppresses the grid line, and a line with no border between two
    // unfilled cells becomes one. Drawn borders pass through unchanged.
    bool filled = before.xf->fls != 0 || after.xf->fls != 0;
    if (!filled && e.style == CompactTable_LineStyle_None) {
      e.style = CompactTable_LineStyle_Grid;
      e.colourIndex = kGridColour;
    } else if (filled && e.style == CompactTable_LineStyle_Grid) {
      e.style = CompactTable_LineStyle_None;
    }
  }
  // Merge areas hide the lines that cross them.
  const CompactTable_CellStore *store = table->cells;
  for (uint16_t m = 0; store != nullptr && store->mergeAreas != nullptr && m < store->mergeCount; m++) {
    const CompactTable_MergeArea &a = store->mergeAreas[m];
    bool crosses = rows ? a.firstRow < line && line <= a.lastRow : a.firstColumn < line && line <= a.lastColumn;
    if (!crosses) continue;
    int32_t from = rows ? a.firstColumn : a.firstRow, to = rows ? a.lastColumn : a.lastRow;
    // Clamped to the entries, since an area can reach past the grid.
    for (int32_t i = std::max(from, 0); i <= to && i < count; i++) {
      if (entries[i].style != CompactTable_LineStyle_None) {
        entries[i].style = CompactTable_LineStyle_None;
        entries[i].colourIndex = 0;
      }
    }
  }
  if (rows || store == nullptr || store->cells == nullptr) return;
  // Text centred across a selection hides the column lines inside its run.
  for (int32_t i = 0; i < count; i++) {
    bool found = false;
    uint32_t at = compacttable_internal::searchCell(store, CompactTable_CellAddress{i, line}, &found);
    // Only an existing empty cell right of the line can belong to a centred run.
    if (!found || store->cells[at].type != CompactTable_CellType_Empty) continue;
    // Walks back over the empty cells of this row to the cell that may hold the text. This relies
    // on the store being sorted by row, then column.
    uint32_t k = at;
    while (k > 0 && store->cells[k - 1].address.row == i && store->cells[k - 1].type == CompactTable_CellType_Empty)
      k--;
    // The walk reached the start of the row or of the store, so there is no text to the left.
    if (k == 0 || store->cells[k - 1].address.row != i) continue;
    const CompactTable_CellData *last = CompactTable_lookupLastCenterAtSelection(table, k - 1);
    if (last != nullptr && last->address.column >= line) {
      entries[i].style = CompactTable_LineStyle_None;
      entries[i].colourIndex = 0;
    }
  }
}

// The RGB colour matters only when the index says the colour is direct. Any slant on either entry
// forces a break, so a slanted entry always forms a segment of its own.
bool startsSegment(const Entry &e, const Entry &first) {
  return e.style != first.style || e.colourIndex != first.colourIndex ||
         (e.colourIndex == CompactTable_ColourIndex_Direct && e.colour != first.colour) || e.startRotation != 0 ||
         e.endRotation != 0 || first.startRotation != 0 || first.endRotation != 0;
}

// Fills the segments of the entries (count them with a null array) and returns their number.
uint64_t segmentsOf(const Entry *entries, int32_t count, CompactTable_LineSegment *out) {
  uint64_t n = 0;
  int32_t start = 0;
  // Runs one step past the end so that the last segment is closed by the same code. Two equal
  // entries and a different one give segments 0 to 1 and 2 to 2.
  for (int32_t i = 1; i <= count; i++) {
    if (i < count && !startsSegment(entries[i], entries[start])) continue;
    if (out != nullptr) {
      const Entry &e = entries[start];
      out[n] = {start, i - 1, e.style, e.colourIndex, e.colour, e.startRotation, e.endRotation};
    }
    n++;
    start = i;
  }
  return n;
}

// Recomputes one line according to mode: MarkDirty only flags it, IfDirty skips a line that is up
// to date, and any other mode always rebuilds.
long rebuild(CompactTable *table, bool rows, int32_t line, int32_t mode) {
  if (table == nullptr) return compacttable_err::kMissingArgument;
  if (!lineOk(table, rows, line)) return compacttable_err::kBadArgument;
  CompactTable_BorderLine &l = rows ? table->borderLines->rowLines[line] : table->borderLines->columnLines[line];
  if (mode == CompactTable_Rebuild_MarkDirty) {
    l.dirty = 1;
    return 0;
  }
  if (mode == CompactTable_Rebuild_IfDirty && !l.dirty) return 0;
  int32_t count = rows ? table->info->columnCount : table->info->rowCount;
  // A grid without cells along this line has nothing to draw, so the line ends up empty and up to
  // date.
  if (count <= 0) {
    CompactTable_BorderLine_dropSegments(&l);
    l.dirty = 0;
    return 0;
  }
  auto *entries = static_cast<Entry *>(Pal_Mem_malloc(sizeof(Entry) * static_cast<size_t>(count)));
  if (entries == nullptr) return compacttable_err::kNoMemory;
  computeEntries(table, rows, line, entries, count);
  // Counts first and fills later, so the array is sized exactly and is reused as it stands when
  // the number has not changed.
  uint64_t n = segmentsOf(entries, count, nullptr);
  if (n != l.segmentCount || l.segments == nullptr) {
    // On failure the line keeps its old segments, count and dirty flag.
    if (CompactTable_BorderLine_reserveSegments(&l, n) == nullptr) {
      Pal_Mem_free(entries);
      return compacttable_err::kNoMemory;
    }
    l.segmentCount = n;
  }
  segmentsOf(entries, count, l.segments);
  Pal_Mem_free(entries);
  // Cleared only after success, so a dirty line that failed is tried again by the next IfDirty
  // pass.
  l.dirty = 0;
  return 0;
}

long recalcLines(WenaxContext *ctx, CompactTable *table, bool rows, int32_t mode) {
  if (table == nullptr || table->info == nullptr) return compacttable_err::kMissingArgument;
  int32_t last = rows ? table->info->rowCount : table->info->columnCount;
  for (int32_t line = 0; line <= last; line++) {
    // Running out of allocated lines ends the pass without an error.
    if (!lineOk(table, rows, line)) break;
    long err = rebuild(table, rows, line, mode);
    // Lines already done stay clean, so a later IfDirty pass takes up only the remaining ones.
    if (err != 0) return err;
    // Yields between lines, when each is complete, and only if the caller passed a context.
    if (ctx != nullptr) Pal_Thread_allowYield();
  }
  return 0;
}

// The reverse of the copying in CompactTable_setCellBorder; both use the same order of sides.
void borderOf(const CompactTable_XF &xf, CompactTable_CellBorder *border) {
  std::copy(std::begin(xf.icvBorder), std::end(xf.icvBorder), border->colourIndex);
  std::copy(std::begin(xf.rgbBorder), std::end(xf.rgbBorder), border->colour);
  std::copy(std::begin(xf.borderStyle), std::end(xf.borderStyle), border->style);
}

// The border of one side of a merge area: what every existing cell on that side shares, none on disagreement
// or when no cell lies on the side.
struct Gathered {
  // Starts at a marker outside the real styles, so that the first cell seen sets the value instead
  // of being compared with it.
  int32_t style = kUnseen;
  uint8_t colourIndex = 0;
  uint32_t colour = 0;

  // Once two cells disagree the side is none and remains so, since any later cell either matches
  // none or resets it to none.
  void see(const CompactTable_XF &xf, int side) {
    int32_t s = xf.borderStyle[side];
    uint8_t i = xf.icvBorder[side];
    uint32_t c = xf.rgbBorder[side];
    if (style == kUnseen) {
      style = s;
      colourIndex = i;
      colour = c;
    } else if (style != s || colourIndex != i || (i == CompactTable_ColourIndex_Direct && colour != c)) {
      style = CompactTable_LineStyle_None;
      colourIndex = 0;
      colour = 0;
    }
  }
  // Must follow the last see(), or the marker would be written into cell borders as a style.
  void finish() {
    if (style == kUnseen) *this = Gathered{CompactTable_LineStyle_None, 0, 0};
  }
};

bool inArea(const CompactTable_MergeArea &a, const CompactTable_CellAddress &c) {
  return c.row >= a.firstRow && c.row <= a.lastRow && c.column >= a.firstColumn && c.column <= a.lastColumn;
}

// Expects fresh sides. A cell can count for several of them: in an area one row high each cell
// speaks for both top and bottom. The diagonals are compared over all existing cells of the area.
void gatherBorders(CompactTable *table, const CompactTable_MergeArea &a, Gathered sides[CompactTable_BorderCount]) {
  const CompactTable_CellStore *store = table->cells;
  for (uint32_t i = 0; store->cells != nullptr && i < store->count; i++) {
    const CompactTable_CellData &cell = store->cells[i];
    if (!inArea(a, cell.address)) continue;
    const CompactTable_XF *xf = xfRecord(table, cell.xfIndex);
    if (xf == nullptr) xf = &kNoXf;
    if (cell.address.row == a.firstRow) sides[CompactTable_Border_Top].see(*xf, CompactTable_Border_Top);
    if (cell.address.row == a.lastRow) sides[CompactTable_Border_Bottom].see(*xf, CompactTable_Border_Bottom);
    if (cell.address.column == a.firstColumn) sides[CompactTable_Border_Left].see(*xf, CompactTable_Border_Left);
    if (cell.address.column == a.lastColumn) sides[CompactTable_Border_Right].see(*xf, CompactTable_Border_Right);
    sides[CompactTable_Border_RisingDiagonal].see(*xf, CompactTable_Border_RisingDiagonal);
    sides[CompactTable_Border_FallingDiagonal].see(*xf, CompactTable_Border_FallingDiagonal);
  }
  for (int s = 0; s < CompactTable_BorderCount; s++) sides[s].finish();
}

// Makes the top-left cell of the area the one the area shows: the first existing cell of the area moves
// there with its cell-format entry, and every other cell of the area goes. The fill of that cell is given.
long collectIntoTopLeft(CompactTable *table, const CompactTable_MergeArea &a, CompactTable_FillInfo *fill,
                        bool *filled) {
  CompactTable_CellAddress topLeft = {a.firstRow, a.firstColumn};
  CompactTable_CellStore *store = table->cells;
  CompactTable_Workbook *wb = table->workbook;
  // A cell already at the top left is kept as it is, even when empty, and the others are
  // discarded.
  if (CompactTable_getCellAtAddress(table, &topLeft, 0) == nullptr) {
    // The first existing cell of the area, in store order, which is row by row.
    uint32_t source = store->count;
    for (uint32_t i = 0; store->cells != nullptr && i < store->count; i++)
      if (inArea(a, store->cells[i].address)) {
        source = i;
        break;
      }
    if (source < store->count) {
      // Copied out because removing the cell shifts the array. From here on the copy alone holds
      // the cell's texts, so the failure path below must release them.
      CompactTable_CellData moved = store->cells[source];
      CompactTable_CellAddress from = moved.address;
      compacttable_internal::removeCellAt(store, source);
      CompactTable_CellData *cell = CompactTable_getCellAtAddress(table, &topLeft, 1);
      if (cell == nullptr) {
        compacttable_internal::releaseCellTexts(wb, &moved);
        return compacttable_err::kNoMemory;
      }
      moved.address = topLeft;
      *cell = moved;
      CompactTable_CellFormat *entry = CompactTable_findCellFormat(table->cellFormats, &from);
      if (entry != nullptr) {
        // The entry moves with its cell: taken out of the list and put back in address order.
        ArrayListPtr *list = table->cellFormats;
        for (int32_t i = 0; i < list->count; i++) {
          if (list->items[i] != entry) continue;
          for (int32_t k = i + 1; k < list->count; k++) list->items[k - 1] = list->items[k];
          list->count--;
          break;
        }
        // The position may change only while the entry is out of the list, which is kept in
        // address order.
        entry->row = static_cast<uint32_t>(topLeft.row);
        entry->column = static_cast<uint32_t>(topLeft.column);
        long err = CompactTable_appendFormat(&table->cellFormats, entry, nullptr);
        if (err != 0) return err;
      }
    } else if (CompactTable_getCellAtAddress(table, &topLeft, 1) == nullptr) {
      return compacttable_err::kNoMemory;
    }
  }
  *filled = CompactTable_getCellFillColour(table, &topLeft, fill) != 0;
  // Every other cell of the area goes, with its cell-format entry.
  for (uint32_t i = 0; i < store->count;) {
    CompactTable_CellData &cell = store->cells[i];
    if (!inArea(a, cell.address) || (cell.address.row == topLeft.row && cell.address.column == topLeft.column)) {
      i++;
      continue;
    }
    // Taken by value, as cell is a reference into the store and no longer names this cell after
    // removeCellAt.
    CompactTable_CellAddress at = cell.address;
    compacttable_internal::releaseCellTexts(wb, &cell);
    compacttable_internal::removeCellAt(store, i);
    compacttable_internal::removeCellFormat(table, at);
  }
  return 0;
}

// Gives the area one fill and one outer border. The top-left cell's fill goes to every cell made
// here, and the gathered borders go to the cells on the matching edges.
long mergeCells(WenaxContext *ctx, CompactTable *table, const CompactTable_MergeArea &a) {
  Gathered sides[CompactTable_BorderCount];
  // Has to come before collectIntoTopLeft, which deletes the cells whose borders are compared
  // here.
  gatherBorders(table, a, sides);
  CompactTable_FillInfo fill = {};
  bool filled = false;
  long err = collectIntoTopLeft(table, a, &fill, &filled);
  if (err != 0) return err;
  CompactTable_CellAddress last = {a.lastRow, a.lastColumn};
  if (CompactTable_getCellAtAddress(table, &last, 1) == nullptr) return compacttable_err::kNoMemory;
  // Cells are made only within the grid, whatever area a file names.
  int32_t lastRow = std::min(a.lastRow, table->info != nullptr ? table->info->rowCount - 1 : a.lastRow);
  int32_t lastColumn = std::min(a.lastColumn, table->info != nullptr ? table->info->columnCount - 1 : a.lastColumn);
  for (int32_t r = a.firstRow; r <= lastRow && err == 0; r++) {
    for (int32_t c = a.firstColumn; c <= lastColumn && err == 0; c++) {
      CompactTable_CellAddress at = {r, c};
      CompactTable_CellData *cell = CompactTable_getCellAtAddress(table, &at, 1);
      if (cell == nullptr) return compacttable_err::kNoMemory;
      if (filled) {
        // The fill record carries the address of its cell, so it is updated for each one.
        fill.first = at;
        err = CompactTable_setCellXF(cell, nullptr, &fill, table, nullptr);
        if (err != 0) return err;
      }
      // Starts at zero, and setCellBorder replaces all sides, so borders between cells of the area
      // are cleared.
      CompactTable_CellBorder border = {};
      auto edge = [&](int side, bool outer) {
        if (!outer) return;
        border.style[side] = sides[side].style;
        border.colourIndex[side] = sides[side].colourIndex;
        border.colour[side] = sides[side].colour;
      };
      // For rows 2 to 4 only the cells of row 2 get the top border and only those of row 4 the
      // bottom one.
      edge(CompactTable_Border_Top, r == a.firstRow);
      edge(CompactTable_Border_Bottom, r == a.lastRow);
      edge(CompactTable_Border_Left, c == a.firstColumn);
      edge(CompactTable_Border_Right, c == a.lastColumn);
      edge(CompactTable_Border_RisingDiagonal, true);
      edge(CompactTable_Border_FallingDiagonal, true);
      // The lines around the area are rebuilt once below, not four times per cell.
      err = CompactTable_setCellBorder(ctx, table, &at, &border, 0);
    }
  }
  // Runs to lastColumn + 1 because the area's right edge is the line after its last column; the
  // row loop does the same for the bottom. Lines outside the grid are skipped.
  for (int32_t c = a.firstColumn; c <= a.lastColumn + 1 && err == 0; c++)
    if (lineOk(table, false, c)) err = rebuild(table, false, c, CompactTable_Rebuild_Now);
  for (int32_t r = a.firstRow; r <= a.lastRow + 1 && err == 0; r++)
    if (lineOk(table, true, r)) err = rebuild(table, true, r, CompactTable_Rebuild_Now);
  return err;
}

// Full containment, equal areas included. Areas that merely overlap do not match.
bool inside(const CompactTable_MergeArea &inner, const CompactTable_MergeArea &outer) {
  return inner.firstRow >= outer.firstRow && inner.lastRow <= outer.lastRow && inner.firstColumn >= outer.firstColumn &&
         inner.lastColumn <= outer.lastColumn;
}

}  // namespace

void CompactTable_BorderLine_dropSegments(CompactTable_BorderLine *line) {
  if (line == nullptr) return;
  // Segments in a block are part of a larger allocation and must not be freed singly.
  if (!line->inBlock) Pal_Mem_free(line->segments);
  line->segments = nullptr;
  line->segmentCount = 0;
  line->inBlock = 0;
}

// Makes room for count segments but leaves segmentCount alone; the caller sets it once this
// succeeds. On failure the line is unchanged.
CompactTable_LineSegment *CompactTable_BorderLine_reserveSegments(CompactTable_BorderLine *line, uint64_t count) {
  if (line == nullptr || count > SIZE_MAX / sizeof(CompactTable_LineSegment)) return nullptr;
  // A zero count still gives an array, as a resize to nothing would otherwise release it.
  size_t bytes = static_cast<size_t>(std::max<uint64_t>(count, 1)) * sizeof(CompactTable_LineSegment);
  if (!line->inBlock) {
    auto *grown = static_cast<CompactTable_LineSegment *>(Pal_Mem_realloc(line->segments, bytes));
    if (grown != nullptr) line->segments = grown;
    return grown;
  }
  // An array inside a block cannot be resized, so the line moves to its own copy and clears
  // inBlock. From then on it owns the array.
  auto *own = static_cast<CompactTable_LineSegment *>(Pal_Mem_malloc(bytes));
  if (own == nullptr) return nullptr;
  if (line->segments != nullptr) std::copy_n(line->segments, std::min(count, line->segmentCount), own);
  line->segments = own;
  line->inBlock = 0;
  return own;
}

// The line takes over the array and later frees it with Pal_Mem_free, so it must come from that
// allocator. It must not be the array the line already holds, which is freed first.
void CompactTable_BorderLine_setSegments(CompactTable_BorderLine *line, CompactTable_LineSegment *segments,
                                         uint64_t count) {
  if (line == nullptr) return;
  CompactTable_BorderLine_dropSegments(line);
  line->segments = segments;
  line->segmentCount = count;
}

long CompactTable_rebuildRowLine(CompactTable *table, int32_t line, int32_t mode) {
  return rebuild(table, true, line, mode);
}
long CompactTable_rebuildColumnLine(CompactTable *table, int32_t line, int32_t mode) {
  return rebuild(table, false, line, mode);
}
long CompactTable_recalcRowLines(WenaxContext *ctx, CompactTable *table, int32_t mode) {
  return recalcLines(ctx, table, true, mode);
}
long CompactTable_recalcColumnLines(WenaxContext *ctx, CompactTable *table, int32_t mode) {
  return recalcLines(ctx, table, false, mode);
}

// Brings only dirty lines up to date, without yielding. Row lines are not attempted if a column
// line fails.
long CompactTable_recalculate(CompactTable *table) {
  if (table == nullptr) return compacttable_err::kMissingArgument;
  long err = recalcLines(nullptr, table, false, CompactTable_Rebuild_IfDirty);
  if (err == 0) err = recalcLines(nullptr, table, true, CompactTable_Rebuild_IfDirty);
  return err;
}

// Replaces all sides and both diagonals at once. To change one side, read the border with
// CompactTable_getCellBorder, alter it and pass it back. The cell is created if it does not exist.
long CompactTable_setCellBorder(WenaxContext *ctx, CompactTable *table, const CompactTable_CellAddress *address,
                                const CompactTable_CellBorder *border, int now) {
  (void)ctx;
  if (table == nullptr || address == nullptr || border == nullptr) return compacttable_err::kMissingArgument;
  CompactTable_Workbook *wb = table->workbook;
  if (wb == nullptr || wb->xfs == nullptr) return compacttable_err::kBadArgument;
  CompactTable_CellData *cell = CompactTable_getCellAtAddress(table, address, 1);
  if (cell == nullptr) return compacttable_err::kNoMemory;
  const CompactTable_XF *current = xfRecord(table, cell->xfIndex);
  // A cell whose index has no record starts from the workbook's default format.
  if (current == nullptr) current = xfRecord(table, compacttable_internal::workbookDefaultXf(table));
  // Works on a copy, because other cells may use the same record through its index; getOrCreateXFi
  // then supplies an index for the result.
  CompactTable_XF xf = current != nullptr ? *current : kNoXf;
  std::copy(std::begin(border->colourIndex), std::end(border->colourIndex), xf.icvBorder);
  std::copy(std::begin(border->colour), std::end(border->colour), xf.rgbBorder);
  std::copy(std::begin(border->style), std::end(border->style), xf.borderStyle);
  uint16_t index = 0;
  long err = compacttable_internal::getOrCreateXFi(wb, &xf, &index);
  if (err != 0) return err;
  cell->xfIndex = index;
  CompactTable_CellFormat *entry = CompactTable_findCellFormat(table->cellFormats, address);
  // The cell-format entry repeats the index and has to stay in step with the cell.
  if (entry != nullptr) entry->xfIndex = index;
  int32_t mode = now ? CompactTable_Rebuild_Now : CompactTable_Rebuild_MarkDirty;
  for (int32_t d = 0; d <= 1 && err == 0; d++) {
    if (lineOk(table, true, address->row + d)) err = rebuild(table, true, address->row + d, mode);
    if (err == 0 && lineOk(table, false, address->column + d)) err = rebuild(table, false, address->column + d, mode);
  }
  return err;
}

// Reports what the format at this address says, not what is drawn: a neighbour's border on the
// shared line does not show here.
long CompactTable_getCellBorder(WenaxContext *ctx, CompactTable *table, const CompactTable_CellAddress *address,
                                CompactTable_CellBorder *border) {
  (void)ctx;
  if (table == nullptr || address == nullptr || border == nullptr) return compacttable_err::kMissingArgument;
  const CompactTable_XF *xf = xfRecord(table, CompactTable_getXfForCellAddress(table, address, nullptr));
  borderOf(xf != nullptr ? *xf : kNoXf, border);
  return 0;
}

long CompactTable_addMergeArea(WenaxContext *ctx, CompactTable *table, const CompactTable_MergeArea *area,
                               int keepCells) {
  if (table == nullptr || area == nullptr || table->cells == nullptr) return compacttable_err::kMissingArgument;
  if (area->firstRow < 0 || area->firstColumn < 0 || area->lastRow < area->firstRow ||
      area->lastColumn < area->firstColumn)
    return compacttable_err::kBadArgument;
  // Stored before the cells are merged, so that the line rebuild in mergeCells already hides the
  // lines crossing the area. With keepCells neither cells nor lines are touched.
  long err = CompactTable_storeMergeArea(table, area);
  if (err != 0 || keepCells) return err;
  return mergeCells(ctx, table, *area);
}

long CompactTable_removeMergeArea(WenaxContext *ctx, CompactTable *table, const CompactTable_MergeArea *area) {
  (void)ctx;
  if (table == nullptr || area == nullptr || table->cells == nullptr) return compacttable_err::kMissingArgument;
  CompactTable_CellStore *store = table->cells;
  uint16_t kept = 0;
  // Keeps the areas not fully inside the given one, moving them forward in place and in order.
  for (uint16_t i = 0; store->mergeAreas != nullptr && i < store->mergeCount; i++)
    if (!inside(store->mergeAreas[i], *area)) store->mergeAreas[kept++] = store->mergeAreas[i];
  store->mergeCount = kept;
  // The capacity is reset with the pointer, so that the store does not claim room it no longer
  // has.
  if (kept == 0) {
    Pal_Mem_free(store->mergeAreas);
    store->mergeAreas = nullptr;
    store->mergeCapacity = 0;
  }
  long err = 0;
  // Stops at lastColumn, as the line after it is an edge that the area never hid. The cells keep
  // the borders the merge gave them.
  for (int32_t c = area->firstColumn; c <= area->lastColumn && err == 0; c++)
    if (lineOk(table, false, c)) err = rebuild(table, false, c, CompactTable_Rebuild_Now);
  for (int32_t r = area->firstRow; r <= area->lastRow && err == 0; r++)
    if (lineOk(table, true, r)) err = rebuild(table, true, r, CompactTable_Rebuild_Now);
  return err;
}

// Returns copies of the areas fully inside the given one, in an array the caller frees with
// Pal_Mem_free. No match is a success with a null array and count 0.
long CompactTable_retrieveMergeAreas(WenaxContext *ctx, CompactTable *table, const CompactTable_MergeArea *area,
                                     CompactTable_MergeArea **areas, int32_t *count) {
  (void)ctx;
  if (areas == nullptr || count == nullptr) return compacttable_err::kMissingArgument;
  *areas = nullptr;
  *count = 0;
  if (table == nullptr || area == nullptr || table->cells == nullptr) return compacttable_err::kMissingArgument;
  const CompactTable_CellStore *store = table->cells;
  int32_t n = 0;
  for (uint16_t i = 0; store->mergeAreas != nullptr && i < store->mergeCount; i++)
    if (inside(store->mergeAreas[i], *area)) n++;
  if (n == 0) return 0;
  auto *out =
      static_cast<CompactTable_MergeArea *>(Pal_Mem_malloc(sizeof(CompactTable_MergeArea) * static_cast<size_t>(n)));
  if (out == nullptr) return compacttable_err::kNoMemory;
  int32_t k = 0;
  // No null check is needed here, since a count above zero shows that the array exists.
  for (uint16_t i = 0; i < store->mergeCount; i++)
    if (inside(store->mergeAreas[i], *area)) out[k++] = store->mergeAreas[i];
  *areas = out;
  *count = n;
  return 0;
}
