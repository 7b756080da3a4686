// Inserting and deleting whole rows and columns of a grid: the guards that keep array formulas, data tables,
// tables and pivot tables whole, and the moves of every structure the grid keeps by row or column.
#include <algorithm>
#include <cstring>

#include "cells_internal.h"
#include "compacttable/address.h"
#include "compacttable/borderlines.h"
#include "compacttable/cellformat.h"
#include "compacttable/formulas.h"
#include "compacttable/grid.h"
#include "compacttable/gridedits.h"
#include "compacttable/tables.h"
#include "compacttable/workbook.h"
#include "grid_internal.h"
#include "pal/arraylist.h"
#include "pal/mem.h"
#include "pal/thread.h"

namespace {

using compacttable_internal::compareAddress;

// Row entries grow by this many beyond the row asked for, so that importers adding rows one by one seldom
// reallocate.
constexpr int32_t kRowEntrySlack = 30;
// The least height of the spare entry a row deletion leaves after the last row.
constexpr int32_t kSpareRowHeight = 10000;

// The coordinate an edit moves: the row for row edits, else the column.
int32_t &coord(CompactTable_CellAddress &a, bool rows) { return rows ? a.row : a.column; }
int32_t first(const CompactTable_MergeArea &m, bool rows) { return rows ? m.firstRow : m.firstColumn; }
int32_t last(const CompactTable_MergeArea &m, bool rows) { return rows ? m.lastRow : m.lastColumn; }
int32_t &firstRef(CompactTable_MergeArea &m, bool rows) { return rows ? m.firstRow : m.firstColumn; }
int32_t &lastRef(CompactTable_MergeArea &m, bool rows) { return rows ? m.lastRow : m.lastColumn; }

int32_t sumOfWidths(const CompactTable_RowColInfo *info) {
  int64_t total = 0;
  for (int32_t c = 0; c < info->columnCount; c++) total += info->columnWidthsFixed[c];
  return static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX));
}

int32_t capBottom(int64_t v) { return static_cast<int32_t>(std::min<int64_t>(v, CompactTable_MaxRowBottom)); }

// Edits that would cut an array formula, a data table, a table or a pivot table are refused.
long checkGuards(CompactTable *table, bool rows, int32_t index, bool insertion) {
  if (table->formulas != nullptr) {
    for (int32_t i = 0; i < table->formulas->count; i++) {
      auto *f = static_cast<CompactTable_CellFormula *>(table->formulas->items[i]);
      if (f == nullptr || f->range == nullptr ||
          (f->kind != CompactTable_Formula_Array && f->kind != CompactTable_Formula_DataTable))
        continue;
      int32_t lo = first(*f->range, rows) + (insertion ? 1 : 0), hi = last(*f->range, rows);
      if (lo != hi && lo <= index && index <= hi) return compacttable_err::kInArray;
    }
  }
  for (CompactTable_AttachedObjectKey key : table->guardKeys) {
    if (key == nullptr) continue;
    CompactTable_AttachedGroup *group = CompactTable_getAttachedObjectList(table, key);
    for (CompactTable_AttachedObject *o = group != nullptr ? group->first : nullptr; o != nullptr; o = o->next) {
      CompactTable_CellAddress a = o->first, b = o->last;
      int32_t lo = coord(a, rows), hi = coord(b, rows);
      if (insertion ? (lo + 1 <= index && index <= hi) : (lo <= index && index <= hi))
        return compacttable_err::kInTable;
    }
  }
  return 0;
}

long checkParts(const CompactTable *table) {
  if (table == nullptr || table->info == nullptr || table->borderLines == nullptr ||
      table->borderLines->rowLines == nullptr || table->borderLines->columnLines == nullptr ||
      table->workbook == nullptr || table->cells == nullptr || table->defaultCells == nullptr)
    return compacttable_err::kMissingArgument;
  // The lines are one more than the rows and the columns; grids that do not say so are not edited.
  if (table->info->rowCount < 0 || table->info->columnCount < 0 ||
      table->borderLines->rowLineCount != static_cast<uint32_t>(table->info->rowCount) + 1 ||
      table->borderLines->columnLineCount != static_cast<uint32_t>(table->info->columnCount) + 1)
    return compacttable_err::kBadArgument;
  return 0;
}

// Makes the line array hold count lines, the new ones zeroed.
bool reserveLines(CompactTable_BorderLine **lines, uint32_t have, uint32_t count) {
  if (count <= have) return true;
  auto *grown =
      static_cast<CompactTable_BorderLine *>(Pal_Mem_realloc(*lines, count * sizeof(CompactTable_BorderLine)));
  if (grown == nullptr) return false;
  std::memset(grown + have, 0, (count - have) * sizeof(CompactTable_BorderLine));
  *lines = grown;
  return true;
}

// Room for more cells than the store holds.
bool reserveCells(CompactTable_CellStore *store, uint64_t more) {
  uint64_t need = uint64_t{store->count} + more;
  if (more == 0 || (need <= store->capacity && store->cells != nullptr)) return true;
  if (need > UINT32_MAX) return false;
  auto *cells =
      static_cast<CompactTable_CellData *>(Pal_Mem_realloc(store->cells, need * sizeof(CompactTable_CellData)));
  if (cells == nullptr) return false;
  store->cells = cells;
  store->capacity = static_cast<uint32_t>(need);
  return true;
}

// Rebuilds a line; a line that cannot be rebuilt now waits, dirty, for the next rebuild of dirty lines.
void rebuildLine(CompactTable *table, bool rowLine, int32_t line) {
  long err = rowLine ? CompactTable_rebuildRowLine(table, line, CompactTable_Rebuild_Now)
                     : CompactTable_rebuildColumnLine(table, line, CompactTable_Rebuild_Now);
  if (err == 0) return;
  CompactTable_BorderLines *l = table->borderLines;
  CompactTable_BorderLine *lines = rowLine ? l->rowLines : l->columnLines;
  uint32_t count = rowLine ? l->rowLineCount : l->columnLineCount;
  if (line >= 0 && static_cast<uint32_t>(line) < count) lines[line].dirty = 1;
}

// The lines of the other direction after an edit with the recalculate flag; a stop request is passed on,
// other failures leave the lines dirty.
long recalcOther(WenaxContext *ctx, CompactTable *table, bool rows) {
  long err = rows ? CompactTable_recalcColumnLines(ctx, table, CompactTable_Rebuild_Now)
                  : CompactTable_recalcRowLines(ctx, table, CompactTable_Rebuild_Now);
  if (err == 51) return err;
  if (err != 0) {
    CompactTable_BorderLines *l = table->borderLines;
    CompactTable_BorderLine *lines = rows ? l->columnLines : l->rowLines;
    uint32_t count = rows ? l->columnLineCount : l->rowLineCount;
    for (uint32_t i = 0; i < count; i++) lines[i].dirty = 1;
  }
  return 0;
}

// Default-style ranges as tables move: first indexes at or after the first affected one, last indexes at or
// after the one before it; a range left without rows or columns goes. A range reaching the workbook's last
// row (column), as the style of whole columns (rows) does, keeps reaching it.
void adjustDefaultCells(CompactTable *table, bool rows, int32_t firstAffected, int32_t delta) {
  const int32_t limit = rows ? table->workbook->maxRow : table->workbook->maxColumn;
  CompactTable_DefaultCells *d = table->defaultCells;
  uint64_t kept = 0;
  for (uint64_t i = 0; i < d->count; i++) {
    CompactTable_DefaultCellInfo r = d->ranges[i];
    int32_t &f = coord(r.first, rows), &l = coord(r.last, rows);
    if (f >= firstAffected) f += delta;
    if ((l >= firstAffected - 1 || firstAffected == 0) && l < limit) l += delta;
    l = std::min(l, limit);
    if (l < f || f > limit) continue;
    d->ranges[kept++] = r;
  }
  d->count = kept;
}

// Cell-format entries: those of the deleted index go, those at or after from move by delta, those moved
// beyond the limit go.
void moveCellFormats(CompactTable *table, bool rows, int32_t removed, int32_t from, int32_t delta, int32_t limit) {
  ArrayListPtr *list = table->cellFormats;
  if (list == nullptr) return;
  int32_t kept = 0;
  for (int32_t i = 0; i < list->count; i++) {
    auto *e = static_cast<CompactTable_CellFormat *>(list->items[i]);
    if (e == nullptr) continue;
    int64_t v = rows ? e->row : e->column;
    if (v == removed) {
      CompactTable_CellFormat_destroy(e);
      continue;
    }
    if (v >= from) v += delta;
    if (v > limit || v < 0) {
      CompactTable_CellFormat_destroy(e);
      continue;
    }
    (rows ? e->row : e->column) = static_cast<uint32_t>(v);
    list->items[kept++] = e;
  }
  list->count = kept;
}

// Cells: those of the deleted index go with their texts, those at or after from move by delta, those moved
// beyond the limit go. Order by row, then column, is kept by such moves.
void moveCells(CompactTable *table, bool rows, int32_t removed, int32_t from, int32_t delta, int32_t limit) {
  CompactTable_CellStore *s = table->cells;
  uint32_t kept = 0;
  for (uint32_t i = 0; i < s->count; i++) {
    CompactTable_CellData c = s->cells[i];
    int32_t &v = coord(c.address, rows);
    if (v == removed) {
      compacttable_internal::releaseCellTexts(table->workbook, &c);
      continue;
    }
    if (v >= from) v += delta;
    if (v > limit) {
      compacttable_internal::releaseCellTexts(table->workbook, &c);
      continue;
    }
    s->cells[kept++] = c;
  }
  s->count = kept;
  if (kept == 0) {
    Pal_Mem_free(s->cells);
    s->cells = nullptr;
    s->capacity = 0;
  }
}

void dropMergeArea(CompactTable_CellStore *s, uint16_t i) {
  std::memmove(s->mergeAreas + i, s->mergeAreas + i + 1, (s->mergeCount - i - 1) * sizeof(CompactTable_MergeArea));
  s->mergeCount--;
}

void freeEmptyMerges(CompactTable_CellStore *s) {
  if (s->mergeCount != 0) return;
  Pal_Mem_free(s->mergeAreas);
  s->mergeAreas = nullptr;
  s->mergeCapacity = 0;
}

void insertMergeAreas(CompactTable *table, bool rows, int32_t index, int32_t limit) {
  CompactTable_CellStore *s = table->cells;
  for (uint16_t i = 0; i < s->mergeCount;) {
    CompactTable_MergeArea &m = s->mergeAreas[i];
    int32_t &f = firstRef(m, rows), &l = lastRef(m, rows);
    if (f >= index) f++;
    if (l >= index) l = std::min(l + 1, limit);
    if (f > limit) {
      dropMergeArea(s, i);
      continue;
    }
    i++;
  }
  freeEmptyMerges(s);
}

void deleteMergeAreas(CompactTable *table, bool rows, int32_t index) {
  CompactTable_CellStore *s = table->cells;
  for (uint16_t i = 0; i < s->mergeCount;) {
    CompactTable_MergeArea &m = s->mergeAreas[i];
    int32_t &f = firstRef(m, rows), &l = lastRef(m, rows);
    if (f == index && l == index) {
      dropMergeArea(s, i);
      continue;
    }
    if (f > index) f--;
    if (l >= index) l--;
    i++;
  }
  freeEmptyMerges(s);
}

// A new cell of an inserted row or column, worked out before the grid changes.
struct NewCell {
  CompactTable_CellAddress address;  // where it will stand
  uint16_t rule;
  uint16_t xf;
};

// The XF of the neighbour before with every border that differs from the same border of the other record
// removed.
CompactTable_XF withoutDifferingBorders(const CompactTable_XF &before, const CompactTable_XF &other,
                                        const CompactTable_XF &plain) {
  CompactTable_XF xf = before;
  for (int i = 0; i < CompactTable_BorderCount; i++) {
    if (before.borderStyle[i] == other.borderStyle[i] && before.icvBorder[i] == other.icvBorder[i] &&
        before.rgbBorder[i] == other.rgbBorder[i])
      continue;
    xf.borderStyle[i] = 0;
    xf.icvBorder[i] = plain.icvBorder[i];
    xf.rgbBorder[i] = plain.rgbBorder[i];
  }
  return xf;
}

// Works out the cells of a row or column to be inserted at index from their neighbours as the grid stands
// before the edit: the neighbour before at index - 1, the one after at index. Only cells whose XF is not the
// default one are listed. 1 when memory runs out, 14 when the XF array is full.
long styleNewCells(CompactTable *table, bool rows, int32_t index, NewCell **out, uint32_t *count) {
  *out = nullptr;
  *count = 0;
  CompactTable_CellStore *s = table->cells;
  CompactTable_Workbook *wb = table->workbook;
  if (index == 0 || s->count == 0 || wb->xfs == nullptr || wb->defaultXf < 0 ||
      static_cast<uint32_t>(wb->defaultXf) >= wb->xfCount)
    return 0;
  uint32_t candidates = 0;
  for (uint32_t i = 0; i < s->count; i++)
    if (coord(s->cells[i].address, rows) == index - 1) candidates++;
  if (candidates == 0) return 0;
  auto *list = static_cast<NewCell *>(Pal_Mem_malloc(candidates * sizeof(NewCell)));
  if (list == nullptr) return compacttable_err::kNoMemory;
  const CompactTable_XF plain = wb->xfs[wb->defaultXf];
  uint16_t plainIndex = 0;
  long err = compacttable_internal::getOrCreateXFi(wb, &plain, &plainIndex);
  uint32_t n = 0;
  for (uint32_t i = 0; err == 0 && i < s->count; i++) {
    if (coord(s->cells[i].address, rows) != index - 1) continue;
    const CompactTable_CellData before = s->cells[i];
    CompactTable_CellAddress at = before.address;
    coord(at, rows) = index;
    const CompactTable_CellData *after = CompactTable_getCellAtAddress(table, &at, 0);
    uint16_t rule = before.rule, xfIndex = 0;
    bool decided = false;
    if (after != nullptr) {
      for (uint16_t m = 0; m < s->mergeCount && !decided; m++) {
        const CompactTable_MergeArea &area = s->mergeAreas[m];
        // The area holds the new position once it has grown: it starts above and reaches the index.
        int32_t across = rows ? at.column : at.row;
        int32_t acrossFirst = rows ? area.firstColumn : area.firstRow;
        int32_t acrossLast = rows ? area.lastColumn : area.lastRow;
        if (across < acrossFirst || across > acrossLast || first(area, rows) >= index || last(area, rows) < index)
          continue;
        if (first(area, rows) < index - 1) {
          rule = before.rule;
          xfIndex = before.xfIndex;
          decided = true;
        } else if (last(area, rows) > index) {
          rule = after->rule;
          xfIndex = after->xfIndex;
          decided = true;
        }
      }
    }
    if (!decided) {
      const CompactTable_XF *b = compacttable_internal::xfRecord(table, before.xfIndex);
      if (b == nullptr) continue;
      const CompactTable_XF *a = after != nullptr ? compacttable_internal::xfRecord(table, after->xfIndex) : nullptr;
      CompactTable_XF xf = withoutDifferingBorders(*b, a != nullptr ? *a : plain, plain);
      err = compacttable_internal::getOrCreateXFi(wb, &xf, &xfIndex);
      if (err != 0) break;
    }
    if (xfIndex == plainIndex || xfIndex == static_cast<uint16_t>(wb->defaultXf)) continue;
    list[n++] = {at, rule, xfIndex};
  }
  if (err != 0 || n == 0) {
    Pal_Mem_free(list);
    return err;
  }
  *out = list;
  *count = n;
  return 0;
}

// Merges the new cells (sorted, at free addresses; room reserved) into the store.
void placeNewCells(CompactTable_CellStore *s, const NewCell *cells, uint32_t n) {
  if (n == 0) return;
  int64_t i = static_cast<int64_t>(s->count) - 1, j = static_cast<int64_t>(n) - 1;
  int64_t w = static_cast<int64_t>(s->count) + n - 1;
  while (j >= 0) {
    if (i >= 0 && compareAddress(s->cells[i].address, cells[j].address) > 0) {
      s->cells[w--] = s->cells[i--];
      continue;
    }
    CompactTable_CellData &c = s->cells[w--];
    std::memset(&c, 0, sizeof c);
    c.address = cells[j].address;
    c.rule = cells[j].rule;
    c.xfIndex = cells[j].xf;
    c.type = CompactTable_CellType_Empty;
    c.sharedString = -1;
    j--;
  }
  s->count += n;
}

// The formulas of the deleted row or column go, a shared master handing its group on.
long removeFormulasAt(CompactTable *table, bool rows, int32_t index) {
  while (table->formulas != nullptr) {
    CompactTable_CellFormula *hit = nullptr;
    for (int32_t i = 0; i < table->formulas->count && hit == nullptr; i++) {
      auto *f = static_cast<CompactTable_CellFormula *>(table->formulas->items[i]);
      if (f != nullptr && coord(f->address, rows) == index) hit = f;
    }
    if (hit == nullptr) return 0;
    auto *empty = static_cast<CompactTable_CellFormula *>(Pal_Mem_calloc(1, sizeof(CompactTable_CellFormula)));
    if (empty == nullptr) return compacttable_err::kNoMemory;
    empty->address = hit->address;
    empty->sharedIndex = -1;
    long err = CompactTable_setCellFormula(table, empty, nullptr);
    if (err != 0) return err;
  }
  return 0;
}

long insertAt(WenaxContext *ctx, CompactTable *table, bool rows, int32_t index, int recalc) {
  long err = checkParts(table);
  if (err != 0) return err;
  CompactTable_RowColInfo *info = table->info;
  CompactTable_BorderLines *lines = table->borderLines;
  CompactTable_Workbook *wb = table->workbook;
  int32_t count = rows ? info->rowCount : info->columnCount;
  if (index < 0 || index > count) return compacttable_err::kBadArgument;
  err = checkGuards(table, rows, index, true);
  if (err != 0) return err;
  int32_t limitIndex = rows ? wb->maxRow : wb->maxColumn;
  bool grows = limitIndex >= count;
  int32_t limit = grows ? count : count - 1;  // the largest index a moved item may take

  // Everything the edit allocates comes first, so that running out of memory leaves the grid as it was.
  NewCell *newCells = nullptr;
  uint32_t newCount = 0;
  if (grows) {
    if (rows) {
      err = CompactTable_checkAndResizeRowsInfo(table, count + 1);
      if (err != 0) return err;
      auto *flags = static_cast<uint16_t *>(Pal_Mem_realloc(info->rowFlags, (count + 2) * sizeof(uint16_t)));
      if (flags == nullptr) return compacttable_err::kNoMemory;
      info->rowFlags = flags;
      if (!reserveLines(&lines->rowLines, lines->rowLineCount, lines->rowLineCount + 1))
        return compacttable_err::kNoMemory;
    } else {
      auto *widths = static_cast<uint16_t *>(Pal_Mem_realloc(info->columnWidths, (count + 2) * sizeof(uint16_t)));
      if (widths == nullptr) return compacttable_err::kNoMemory;
      info->columnWidths = widths;
      auto *fixed = static_cast<int32_t *>(Pal_Mem_realloc(info->columnWidthsFixed, (count + 2) * sizeof(int32_t)));
      if (fixed == nullptr) return compacttable_err::kNoMemory;
      info->columnWidthsFixed = fixed;
      if (!reserveLines(&lines->columnLines, lines->columnLineCount, lines->columnLineCount + 1))
        return compacttable_err::kNoMemory;
    }
    err = styleNewCells(table, rows, index, &newCells, &newCount);
    if (err != 0) return err;
    if (!reserveCells(table->cells, newCount)) {
      Pal_Mem_free(newCells);
      return compacttable_err::kNoMemory;
    }
  }
  // Formulas first: theirs is the only step that may still fail, and it fails before the rest has moved.
  err = rows ? CompactTable_adjustFormulas(ctx, table, wb->maxColumn, 0, index, 1)
             : CompactTable_adjustFormulas(ctx, table, index, 1, wb->maxRow, 0);
  if (err != 0) {
    Pal_Mem_free(newCells);
    return err;
  }

  if (rows && grows) {
    if (info->rowFlags != nullptr) {
      std::memmove(info->rowFlags + index + 1, info->rowFlags + index, (count - index) * sizeof(uint16_t));
      info->rowFlags[index] = 0;
    }
    bool above = index > 0 && info->rows[index - 1].height > 0;
    int32_t h = above ? info->rows[index - 1].height : info->defaultRowHeight;
    for (int32_t i = count; i > index; i--) {
      info->rows[i] = info->rows[i - 1];
      info->rows[i].bottom = capBottom(int64_t{info->rows[i].bottom} + h);
    }
    if (index == 0) {
      info->rows[0] = {h, h, 0, 0, 0};
    } else {
      info->rows[index] = info->rows[index - 1];
      info->rows[index].height = h;
      info->rows[index].bottom = capBottom(int64_t{info->rows[index - 1].bottom} + h);
    }
    info->rowCount++;
    info->totalHeight = info->rows[info->rowCount - 1].bottom;
    if (info->usedRows >= index) info->usedRows++;
  } else if (grows) {
    uint16_t width =
        index > 0 ? info->columnWidths[index - 1]
                  : static_cast<uint16_t>(std::clamp(info->defaultColumnChars, 0, 255) * CompactTable_ColumnWidthUnits);
    std::memmove(info->columnWidths + index + 1, info->columnWidths + index, (count - index) * sizeof(uint16_t));
    std::memmove(info->columnWidthsFixed + index + 1, info->columnWidthsFixed + index,
                 (count - index) * sizeof(int32_t));
    info->columnWidths[index] = width;
    // The 16.16 widths the importer measured stay as they were: the new column takes its neighbour's, and
    // a first column the default width.
    info->columnWidthsFixed[index] = index > 0 ? info->columnWidthsFixed[index - 1] : info->defaultColumnWidth;
    info->columnCount++;
    info->totalWidth = sumOfWidths(info);
  }
  moveCellFormats(table, rows, -1, index, 1, limit);
  adjustDefaultCells(table, rows, index, 1);
  if (rows)
    CompactTable_Tbl_adjustCells(table, wb->maxColumn, 0, index, 1);
  else
    CompactTable_Tbl_adjustCells(table, index, 1, wb->maxRow, 0);
  moveCells(table, rows, -1, index, 1, limit);
  insertMergeAreas(table, rows, index, limit);
  if (grows) {
    placeNewCells(table->cells, newCells, newCount);
    Pal_Mem_free(newCells);
  }

  CompactTable_BorderLine *l = rows ? lines->rowLines : lines->columnLines;
  uint32_t &lineCount = rows ? lines->rowLineCount : lines->columnLineCount;
  if (grows) {
    lineCount++;
  } else {
    CompactTable_BorderLine_dropSegments(&l[lineCount - 1]);
  }
  // Lines index + 1 on move down one place; the last one, empty or dropped, takes the freed place.
  if (static_cast<int64_t>(lineCount) - 2 - index >= 0) {
    CompactTable_BorderLine spare = l[lineCount - 1];
    std::memmove(l + index + 2, l + index + 1, (lineCount - 2 - index) * sizeof(CompactTable_BorderLine));
    spare.dirty = 0;
    l[index + 1] = spare;
    rebuildLine(table, rows, index);
    rebuildLine(table, rows, index + 1);
  }
  if (!rows && grows) CompactTable_updateLastColInformation(info, index, 1);
  return recalc ? recalcOther(ctx, table, rows) : 0;
}

long deleteAt(WenaxContext *ctx, CompactTable *table, bool rows, int32_t index, int recalc) {
  long err = checkParts(table);
  if (err != 0) return err;
  CompactTable_RowColInfo *info = table->info;
  if (rows && info->rows == nullptr) return compacttable_err::kMissingArgument;
  if (!rows && (info->columnWidths == nullptr || info->columnWidthsFixed == nullptr))
    return compacttable_err::kMissingArgument;
  CompactTable_BorderLines *lines = table->borderLines;
  CompactTable_Workbook *wb = table->workbook;
  int32_t count = rows ? info->rowCount : info->columnCount;
  if (index < 0 || index >= count || count <= 1) return compacttable_err::kBadArgument;
  err = checkGuards(table, rows, index, false);
  if (err != 0) return err;
  if (rows && info->rowCapacity < count + 1) {
    // The spare entry after the new last row needs the old last entry's place.
    err = CompactTable_checkAndResizeRowsInfo(table, count);
    if (err != 0) return err;
  }
  // The formula steps are the only ones that allocate, and they come before anything else moves.
  err = removeFormulasAt(table, rows, index);
  if (err == 0)
    err = rows ? CompactTable_adjustFormulas(ctx, table, wb->maxColumn, 0, index + 1, -1)
               : CompactTable_adjustFormulas(ctx, table, index + 1, -1, wb->maxRow, 0);
  if (err != 0) return err;

  int32_t limit = rows ? wb->maxRow : wb->maxColumn;
  moveCells(table, rows, index, index + 1, -1, limit);
  deleteMergeAreas(table, rows, index);
  moveCellFormats(table, rows, index, index + 1, -1, limit);
  adjustDefaultCells(table, rows, index + 1, -1);
  if (rows)
    CompactTable_Tbl_adjustCells(table, wb->maxColumn, 0, index + 1, -1);
  else
    CompactTable_Tbl_adjustCells(table, index + 1, -1, wb->maxRow, 0);

  if (rows) {
    CompactTable_RowInfo *r = info->rows;
    int32_t h = r[index].height;
    for (int32_t i = index; i < count - 1; i++) {
      r[i] = r[i + 1];
      r[i].bottom = i == 0 ? r[i].height : capBottom(int64_t{r[i - 1].bottom} + r[i].height);
    }
    int32_t spare = std::max(h, kSpareRowHeight);
    r[count - 1] = count >= 2 ? r[count - 2] : CompactTable_RowInfo{};
    r[count - 1].height = spare;
    r[count - 1].bottom = capBottom(int64_t{count >= 2 ? r[count - 2].bottom : 0} + spare);
    if (info->rowFlags != nullptr) {
      std::memmove(info->rowFlags + index, info->rowFlags + index + 1, (count - 1 - index) * sizeof(uint16_t));
      info->rowFlags[count - 1] = 0;
    }
    info->rowCount--;
    info->totalHeight = r[info->rowCount - 1].bottom;
    if (info->usedRows > index) info->usedRows--;
  } else {
    std::memmove(info->columnWidths + index, info->columnWidths + index + 1, (count - 1 - index) * sizeof(uint16_t));
    std::memmove(info->columnWidthsFixed + index, info->columnWidthsFixed + index + 1,
                 (count - 1 - index) * sizeof(int32_t));
    info->columnCount--;
    info->totalWidth = sumOfWidths(info);
  }

  CompactTable_BorderLine *l = rows ? lines->rowLines : lines->columnLines;
  uint32_t &lineCount = rows ? lines->rowLineCount : lines->columnLineCount;
  CompactTable_BorderLine_dropSegments(&l[index + 1]);
  std::memmove(l + index + 1, l + index + 2, (lineCount - index - 2) * sizeof(CompactTable_BorderLine));
  std::memset(&l[lineCount - 1], 0, sizeof(CompactTable_BorderLine));
  lineCount--;
  rebuildLine(table, rows, index);
  if (!rows) CompactTable_updateLastColInformation(info, index, -1);
  return recalc ? recalcOther(ctx, table, rows) : 0;
}

}  // namespace

long CompactTable_checkAndResizeRowsInfo(CompactTable *table, int32_t row) {
  if (table == nullptr || table->info == nullptr) return compacttable_err::kMissingArgument;
  if (row < 0) return compacttable_err::kBadArgument;
  CompactTable_RowColInfo *info = table->info;
  if (info->rows != nullptr && info->rowCapacity > row) return 0;
  int64_t capacity = int64_t{row} + kRowEntrySlack;
  if (capacity > INT32_MAX) return compacttable_err::kBadArgument;
  auto *grown = static_cast<CompactTable_RowInfo *>(
      Pal_Mem_realloc(info->rows, static_cast<size_t>(capacity) * sizeof(CompactTable_RowInfo)));
  if (grown == nullptr) return compacttable_err::kNoMemory;
  int32_t have = info->rows != nullptr ? std::max(info->rowCapacity, 0) : 0;
  std::memset(grown + have, 0, static_cast<size_t>(capacity - have) * sizeof(CompactTable_RowInfo));
  info->rows = grown;
  info->rowCapacity = static_cast<int32_t>(capacity);
  return 0;
}

void CompactTable_updateLastColInformation(CompactTable_RowColInfo *info, int32_t column, int32_t delta) {
  if (info == nullptr || info->rows == nullptr || delta == 0) return;
  int32_t rows = std::min(info->rowCount, info->rowCapacity);
  int32_t mark = delta > 0 ? std::max(column - 1, 0) : column;
  for (int32_t r = 0; r < rows; r++) {
    CompactTable_RowInfo &e = info->rows[r];
    if (e.fillExtent > mark) e.fillExtent = std::max(e.fillExtent + delta, 0);
    if (e.contentExtent > mark) e.contentExtent = std::max(e.contentExtent + delta, 0);
  }
}

long CompactTable_insertRowAt(WenaxContext *ctx, CompactTable *table, int32_t row, int recalc) {
  return insertAt(ctx, table, true, row, recalc);
}

long CompactTable_insertColumnAt(WenaxContext *ctx, CompactTable *table, int32_t column, int recalc) {
  return insertAt(ctx, table, false, column, recalc);
}

long CompactTable_deleteRowAt(WenaxContext *ctx, CompactTable *table, int32_t row, int recalc) {
  return deleteAt(ctx, table, true, row, recalc);
}

long CompactTable_deleteColumnAt(WenaxContext *ctx, CompactTable *table, int32_t column, int recalc) {
  return deleteAt(ctx, table, false, column, recalc);
}
