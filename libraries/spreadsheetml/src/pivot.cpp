// Pivot table definitions: the geometry and the items of a pivot table read into a layout on its table
// record, the position lists derived from them, the grid's pivot layout and the pivot style's application.
// The cells of a pivot table are the worksheet's own; only where they sit and what they are is read here.
#include "spreadsheetml/pivot.h"

#include "spreadsheetml/limits.h"
#include "spreadsheetml/sheet.h"
#include "spreadsheetml/spreadsheetml.h"
#include "spreadsheetml/stylesheet.h"
#include "spreadsheetml/tables.h"
#include "spreadsheetml/translate.h"
#include "spreadsheetml/utils.h"

#include "compacttable/grid.h"
#include "compacttable/tables.h"
#include "compacttable/workbook.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "text/utf8.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace {

using namespace ssml_pivot;

// Turns the parser's start and end events for a pivot table definition into a table record with a
// layout, then derives a grid layout and cell formatting from it. The definition handler puts the
// record in ctx->table, the location handler gives it a range, and the field and item handlers
// fill position lists that need that range. Items find their direction on the element stack and
// their row or column from a running index in the layout. Lists hold absolute sheet positions, and
// later items may trim or move what the field handlers added. The grid layout and the style pass
// then read the finished lists, so they must come after the items.
bool is(const char *a, const char *b) { return a != nullptr && std::strcmp(a, b) == 0; }

// Text without leading digits, and values outside 32 bits, give the fallback; strtoll saturates on
// overflow, which the range test then catches. Characters after the number are ignored, so "12x"
// reads as 12.
int32_t intOf(const char *text, int32_t fallback) {
  if (text == nullptr) return fallback;
  char *end = nullptr;
  long long v = std::strtoll(text, &end, 10);
  if (end == text || v < INT32_MIN || v > INT32_MAX) return fallback;
  return static_cast<int32_t>(v);
}

// Offsets and counts of a definition are never negative.
int32_t countOf(const char *text) { return std::max(intOf(text, 0), 0); }

// The sheet kind is tested before the content is read, since content.table only applies to a grid
// sheet. Callers get null for any other kind and must check for it unless an earlier handler has
// already done so.
CompactTable *gridOf(Ssml_Translate_Context *ctx) {
  CompactTable_Worksheet *sheet = ctx->currentSheet;
  if (sheet == nullptr || sheet->kind != CompactTable_Sheet_Grid) return nullptr;
  return sheet->content.table;
}

// An error of 0 is ignored, so handlers can pass on their last result without testing it first.
void fail(Ssml_Translate_Context *ctx, Drml_Parser *frame, long err) {
  if (err != 0) Ssml_Translate_setError(ctx, frame, err);
}

// The current pivot table with its layout, or null.
Ssml_Table *pivotOf(Ssml_Translate_Context *ctx) {
  // A context that has stopped yields null as well, so handlers that start here do nothing more
  // after an error has stopped the translation. The end handlers read ctx->table directly instead,
  // because they still have to clean up then.
  if (ctx == nullptr || ctx->stop != 0 || ctx->table == nullptr || ctx->table->pivot == nullptr) return nullptr;
  return ctx->table;
}

// Positions are summed in 64 bits and stored in 32. A sum past the limit sticks to the limit
// instead of wrapping round to a negative row or column.
int32_t clampInt(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// ---- Lists -----------------------------------------------------------------------------------------------------

// Room for one more entry: a list of n entries has room for the power of two at or above n (at least 4),
// so room is added when the count reaches 0, 4, 8, 16, ...; compacting a list never shrinks its room.
template <typename T>
bool grow(T **items, uint32_t count) {
  // With 5 entries the list already has room for 8, so nothing happens; at 8 entries the room
  // becomes 16. The test relies on the count alone, so a list must gain entries through add and no
  // other way.
  if (count != 0 && (count < 4 || (count & (count - 1)) != 0)) return true;
  // Keeps the doubling below from overflowing 32 bits.
  if (count >= (UINT32_MAX >> 1)) return false;
  const uint32_t room = count == 0 ? 4 : count * 2;
  auto *next = static_cast<T *>(Pal_Mem_realloc(*items, sizeof(T) * size_t{room}));
  // The old block is still owned by the list when realloc fails, so *items is replaced only after
  // success and the entries so far stay valid.
  if (next == nullptr) return false;
  *items = next;
  return true;
}

// Both coordinates are clamped to 32 bits on the way in. When there is no room the list is left as
// it was and the caller gets the error.
long add(Ssml_PivotPairs &list, int64_t row, int64_t column) {
  if (!grow(&list.pairs, list.count)) return Ssml_Err_NoMemory;
  list.pairs[list.count++] = CompactTable_CellAddress{clampInt(row), clampInt(column)};
  return 0;
}

// The counterpart for lists that hold a single row or column number per entry.
long add(Ssml_PivotLines &list, int64_t value) {
  if (!grow(&list.values, list.count)) return Ssml_Err_NoMemory;
  list.values[list.count++] = clampInt(value);
  return 0;
}

// Resetting the whole list matters as much as freeing it: with count 0 and a null pointer, the
// next add starts afresh instead of touching freed memory.
void freeList(Ssml_PivotPairs &list) {
  Pal_Mem_free(list.pairs);
  list = {};
}
void freeList(Ssml_PivotLines &list) {
  Pal_Mem_free(list.values);
  list = {};
}

// Creates the position lists on first use. The zeroed block makes each list empty and leaves
// valuesAreaSet off. The layout owns the block, and Ssml_PivotLayout_destroy frees it together
// with the lists.
long positionsOf(Ssml_PivotLayout *layout, Ssml_PivotPositions **out) {
  if (layout->positions == nullptr) {
    layout->positions = static_cast<Ssml_PivotPositions *>(Pal_Mem_calloc(1, sizeof(Ssml_PivotPositions)));
    if (layout->positions == nullptr) return Ssml_Err_NoMemory;
  }
  *out = layout->positions;
  return 0;
}

// The tabular headings of row p from column `from` on go: at every level for a top-level item, else at
// levels 1 and 2.
long dropTabular(Ssml_PivotPositions *pos, int32_t level, int64_t row, int64_t from) {
  // Level 0 starts the loop at 0 and other levels start it at 1, so a deeper item leaves the
  // top-level headings of its row in place. Mode 2 discards pairs, so no destination is passed.
  for (int32_t l = level == 0 ? 0 : 1; l < kLevels; l++) {
    long err = shrinkRange(&pos->tabularRowHeadings[l], clampInt(row), clampInt(from), 2, nullptr);
    if (err != 0) return err;
  }
  return 0;
}

// The index in the table is the type itself, so the order of the names has to agree with kBlank,
// kData and kGrand: "blank" is 1, "data" is 4 and "grand" is 6. A missing or unknown name counts
// as a data item.
int32_t typeOf(const char *t) {
  static constexpr const char *kTypes[] = {"avg", "blank", "count", "countA", "data",    "default", "grand", "max",
                                           "min", "product", "stdDev", "stdDevP", "sum", "var",     "varP"};
  for (int32_t i = 0; t != nullptr && i < static_cast<int32_t>(sizeof kTypes / sizeof kTypes[0]); i++)
    if (std::strcmp(t, kTypes[i]) == 0) return i;
  return kData;
}

// Looks the cell up in the sheet's own cells, so the answer depends on those being loaded already.
// A cell that does not exist and a cell with empty text both count as having none.
bool hasText(Ssml_Translate_Context *ctx, int64_t row, int64_t column) {
  CompactTable *grid = gridOf(ctx);
  if (grid == nullptr || grid->cells == nullptr || row < 0 || column < 0 || row > INT32_MAX || column > INT32_MAX)
    return false;
  // Only a view of the grid's cells, with nothing copied. The binary search behind it needs them
  // sorted by row and then by column, and it takes the column before the row.
  Ssml_CellList cells{};
  cells.count = grid->cells->count;
  cells.cells = grid->cells->cells;
  cells.capacity = grid->cells->capacity;
  uint32_t index = 0;
  if (!Ssml_Utils_cellExists(ctx->engine, &cells, static_cast<uint32_t>(column), static_cast<uint32_t>(row), &index))
    return false;
  const char16_t *text = cells.cells[index].text;
  return text != nullptr && text[0] != 0;
}

// A column subtotal item (algorithm of the column items by type).
long columnSubtotal(Ssml_Translate_Context *ctx, Ssml_Table *t, Ssml_PivotPositions *pos, int32_t d, int64_t p) {
  // Called from readItem for a column item that is neither blank, data nor grand total, and only
  // while itemsPending is set. p is the item's sheet column and d its depth, which selects the
  // heading row.
  Ssml_PivotLayout *L = t->pivot;
  const int64_t headerTop = int64_t{t->firstRow} + L->firstHeaderRow;
  if (d == 0 && L->colFieldCount > 0) {
    // The top-level subtotal whose last heading cell holds text fixes the values area.
    const int64_t lastHeading = headerTop + L->colFieldCount;
    // The row found here is the one of the innermost column field. With firstRow 2, firstHeaderRow
    // 0 and two column fields, the headings lie in rows 3 and 4, and row 4 is tested.
    if (lastHeading <= t->lastRow && hasText(ctx, lastHeading, p)) {
      // Ends subtotal handling for the rest of this item list: readItem passes over later column
      // subtotals while the flag is 0.
      L->itemsPending = 0;
      // The four values are first row, first column, last row and last column. The area runs from
      // the first heading row at the item's column to the bottom right corner of the range.
      pos->valuesArea[0] = static_cast<uint32_t>(std::min<int64_t>(headerTop + 1, UINT32_MAX));
      pos->valuesArea[1] = static_cast<uint32_t>(p);
      pos->valuesArea[2] = t->lastRow;
      pos->valuesArea[3] = t->lastColumn;
      pos->valuesAreaSet = 1;
      for (int32_t l = 0; l < kLevels; l++) {
        // Mode 1 keeps only the last heading row from column p on. With lastHeading 4 and p 5, the
        // pairs (3,5) and (3,6) move to the extra list while (4,5) and (3,4) stay.
        // Ssml_Pivot_processStyles decides later whether the moved pairs come back.
        long err = shrinkRange(&pos->columnHeadings[l], clampInt(lastHeading), clampInt(p), 1, &pos->extraColumnHeadings);
        if (err != 0) return err;
      }
      // The item is not recorded as a column subtotal in this case; the values area stands for it.
      return 0;
    }
  }
  const int32_t level = Ssml_Pivot_level(d);
  // The heading row of the field at depth d. With headerTop 2, an item of depth 1 has its heading
  // in row 4, the same row Ssml_Pivottable_colFieldsStart gave that field.
  const int64_t h = headerTop + 1 + d;
  long err = add(pos->columnSubtotals[level], h, p);
  // The column's heading cells below the subtotal's heading move into its level.
  static constexpr int32_t kFrom[kLevels][2] = {{1, 2}, {2, -1}, {1, -1}};
  // Each level lists the other levels that can lie below it, with -1 for no second one. Level 2
  // takes from level 1 because depths alternate beyond 2: below depth 2 comes depth 3, which is
  // level 1 again. Pairs already in the item's own level need no move.
  for (int32_t k = 0; err == 0 && k < 2; k++) {
    int32_t from = kFrom[level][k];
    if (from >= 0)
      err = shrinkRange(&pos->columnHeadings[from], clampInt(h), clampInt(p), 0, &pos->columnHeadings[level]);
  }
  return err;
}

// Handles a row item that is neither blank, data nor grand total; p is its sheet row. A top-level
// subtotal followed by a deeper one, with no data item in between that clears afterTopSubtotal,
// ends the recording of subtotals for this list.
long rowSubtotal(Ssml_Table *t, Ssml_PivotPositions *pos, int32_t d, int64_t p) {
  Ssml_PivotLayout *L = t->pivot;
  const int32_t level = Ssml_Pivot_level(d);
  // Set even when recording has ended, and cleared by readItem when a data row item starts a new
  // group.
  if (d == 0) L->afterTopSubtotal = 1;
  if (!L->itemsPending) return 0;
  // Whether the item belongs to the innermost row field. The sum is taken in 64 bits because d
  // comes straight from the definition and may be as large as INT32_MAX.
  const bool last = int64_t{d} + 1 == L->rowFieldCount;
  auto dropTopSubtotal = [&]() {
    L->itemsPending = 0;
    // Takes back the latest top-level subtotal by lowering the count. The room stays allocated,
    // which add copes with even when the count returns to 0.
    if (pos->rowSubtotals[0].count > 0) pos->rowSubtotals[0].count--;
  };
  if (L->layoutKind == kTabular) {
    if (!last) {
      // In tabular layout the subtotal row also holds heading cells from the field pass. Those
      // from the item's own column to the right are removed before the row is recorded, so that it
      // is not formatted as both heading and subtotal there.
      long err = dropTabular(pos, level, p, int64_t{t->firstColumn} + d);
      return err != 0 ? err : add(pos->rowSubtotals[level], p);
    }
    if (d > 0 && L->afterTopSubtotal) {
      dropTopSubtotal();
      for (int32_t l = 0; l < kLevels; l++) {
        // Mode 3 ignores the column and keeps the rows below the given number. With p 9, the
        // headings of row 8 and of the rows after it go, which includes the row just before this
        // item.
        long err = shrinkRange(&pos->tabularRowHeadings[l], clampInt(p - 1), 0, 3, nullptr);
        if (err != 0) return err;
      }
    }
    return 0;
  }
  // Compact and outline layouts have no tabular headings to remove, so ending the recording is
  // enough. Depths above 0 never map to level 0, so a repeated top-level subtotal does not come
  // this way.
  if (L->afterTopSubtotal && level > 0) {
    dropTopSubtotal();
    return 0;
  }
  return add(pos->rowSubtotals[level], p);
}

// Reads one item and files its position by type. Items carry no position of their own: the place
// in the list decides it, so they must arrive in order, and an item that is not filed still has to
// be counted.
long readItem(Ssml_Translate_Context *ctx, Ssml_Table *t, bool rows, const char **attributes) {
  Ssml_PivotLayout *L = t->pivot;
  Ssml_PivotPositions *pos = nullptr;
  long err = positionsOf(L, &pos);
  if (err != 0) return err;
  // The values of an item without attributes: a data item of the first data field at depth 0.
  int32_t dataField = 0, d = 0, type = kData;
  for (size_t i = 0; attributes != nullptr && attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2) {
    const char *name = attributes[i], *value = attributes[i + 1];
    if (is(name, "i"))
      dataField = intOf(value, 0);
    else if (is(name, "r"))
      d = countOf(value);
    else if (is(name, "t"))
      type = typeOf(value);
  }
  // With firstRow 2, firstDataRow 2 and itemIndex 2, the third row item lies in row 6. Column
  // items use firstColumn and firstDataCol in the same way.
  const int64_t p = rows ? int64_t{t->firstRow} + L->firstDataRow + L->itemIndex
                         : int64_t{t->firstColumn} + L->firstDataCol + L->itemIndex;
  // Advanced before the type is looked at, so early returns cannot put the following items one
  // place off. It stops at INT32_MAX rather than overflowing.
  if (L->itemIndex < INT32_MAX) L->itemIndex++;
  const int32_t level = Ssml_Pivot_level(d);
  switch (type) {
    case kBlank:
      err = add(pos->blankRows, p, int64_t{t->firstColumn} + d);
      // A blank row has no tabular headings from its own column on, so those added by the field
      // pass are removed. Columns to the left of it keep theirs.
      if (err == 0 && L->layoutKind == kTabular) err = dropTabular(pos, d == 0 ? 0 : level, p, int64_t{t->firstColumn} + d);
      return err;
    case kData:
      if (rows) {
        // In tabular layout the headings come from the row fields, so a data row only clears the
        // subtotal mark. In the other layouts a data row above the innermost field is itself a
        // heading row; a row of the innermost field changes nothing.
        if (L->layoutKind == kTabular) {
          L->afterTopSubtotal = 0;
        } else if (int64_t{d} + 1 != L->rowFieldCount) {
          L->afterTopSubtotal = 0;
          err = add(pos->rowHeadings[level], p);
        }
      } else if (dataField == 1 && d == 0) {
        // Files the column before the item. subtotalColumns later uses each filed column as the
        // last column of a band.
        err = add(pos->firstColumnSubtotals, p - 1);
      }
      return err;
    case kGrand:
      // Filed in item order, so the positions ascend. The style pass relies on that when it takes
      // the first and last entries as the ends of the grand total range.
      return rows ? add(pos->grandTotalRows, p) : add(pos->grandTotalColumns, p);
    default:
      // The remaining types are the subtotal functions, which are all treated alike; only position
      // and depth matter.
      if (!rows) return L->itemsPending ? columnSubtotal(ctx, t, pos, d, p) : 0;
      return rowSubtotal(t, pos, d, p);
  }
}

}  // namespace

// Maps any depth onto the three levels that lists and styles have. Depths 0, 1 and 2 keep their
// number, and deeper ones alternate: 3 gives 1, 4 gives 2, 5 gives 1. Only depth 0, or a negative
// depth, gives level 0.
int32_t Ssml_Pivot_level(int32_t depth) {
  if (depth < 0) return 0;
  if (depth < kLevels) return depth;
  return (depth & 1) != 0 ? 1 : 2;
}

// Filters a list in place by row (value) and column (position). Mode 0 drops the rows below value
// in one column; mode 1 keeps only row value from the column on, and rows up to value before it;
// mode 2 drops row value from the column on; mode 3 keeps the rows above value. Modes 0 and 1 can
// hand the dropped pairs to another list, while 2 and 3 discard them.
long shrinkRange(Ssml_PivotPairs *list, int32_t value, int32_t position, int mode, Ssml_PivotPairs *destination) {
  if (list == nullptr || mode < 0 || mode > 3) return Ssml_Err_BadArgument;
  auto keep = [&](const CompactTable_CellAddress &a) {
    const int32_t p0 = a.row, p1 = a.column;
    switch (mode) {
      case 0:
        return !(p1 == position && p0 > value);
      case 1:
        return (p1 >= position && p0 == value) || (p1 < position && p0 <= value);
      case 2:
        return !(p1 >= position && p0 == value);
      default:
        return p0 < value;
    }
  };
  // Passing the list as its own destination would append to it while it is being read, so that
  // case counts as a plain removal.
  const bool moves = mode <= 1 && destination != nullptr && destination != list;
  // The moved pairs are added first, so that running out of memory leaves both lists as they were.
  if (moves) {
    const uint32_t before = destination->count;
    for (uint32_t i = 0; i < list->count; i++) {
      if (keep(list->pairs[i])) continue;
      if (add(*destination, list->pairs[i].row, list->pairs[i].column) != 0) {
        // Lowering the count is enough to undo the additions, since entries past it are never
        // read. The larger room may stay.
        destination->count = before;
        return Ssml_Err_NoMemory;
      }
    }
  }
  // Kept pairs move towards the front in their old order. columnSubheadings and rowSubheadings
  // depend on that order when they join neighbouring cells into one range.
  uint32_t kept = 0;
  for (uint32_t i = 0; i < list->count; i++)
    if (keep(list->pairs[i])) list->pairs[kept++] = list->pairs[i];
  list->count = kept;
  // An emptied list gives its memory back and starts again from null on the next add.
  if (kept == 0) freeList(*list);
  return 0;
}

// ---- Handlers ------------------------------------------------------------------------------------------------

void Ssml_Pivottable_pivotTableDefStart(Drml_Parser *frame, const char **attributes) {
  // Does nothing while another table is current or when the sheet has no grid. The record stays
  // local until all attributes are read, so the other handlers never see a half-built one.
  Ssml_Translate_Context *ctx = Ssml_Translate_contextOf(frame);
  if (ctx == nullptr || ctx->stop != 0 || ctx->table != nullptr || gridOf(ctx) == nullptr) return;
  auto *t = static_cast<Ssml_Table *>(Pal_Mem_calloc(1, sizeof(Ssml_Table)));
  auto *L = static_cast<Ssml_PivotLayout *>(Pal_Mem_calloc(1, sizeof(Ssml_PivotLayout)));
  if (t == nullptr || L == nullptr) {
    // Either allocation may be the one that failed, so both are released.
    Pal_Mem_free(t);
    Pal_Mem_free(L);
    fail(ctx, frame, Ssml_Err_NoMemory);
    return;
  }
  t->pivot = L;
  t->headerRowDxfId = t->headerRowBorderDxfId = t->tableBorderDxfId = t->totalsRowBorderDxfId = t->totalsRowDxfId = -1;
  // The two grand total attributes can only clear bits of this starting set. The style element
  // later adds bits to it.
  t->flags = kInitialFlags;
  bool compactOff = false, outlineOn = false;
  long err = 0;
  for (size_t i = 0; err == 0 && attributes != nullptr && attributes[i] != nullptr && attributes[i + 1] != nullptr;
       i += 2) {
    const char *name = attributes[i], *value = attributes[i + 1];
    if (is(name, "rowGrandTotals")) {
      if (value[0] == '0') t->flags &= static_cast<uint8_t>(~kRowGrandTotals);
    } else if (is(name, "colGrandTotals")) {
      if (value[0] == '0') t->flags &= static_cast<uint8_t>(~kColumnGrandTotals);
    } else if (is(name, "name")) {
      // A repeated attribute replaces the earlier name without leaking it. If the conversion
      // fails, the name is null and the error ends the loop.
      Pal_Mem_free(t->name);
      if ((t->name = Ustring_utf8ToUnicode(value)) == nullptr) err = Ssml_Err_NoMemory;
    } else if (is(name, "compact")) {
      compactOff = value[0] == '0';
    } else if (is(name, "outline")) {
      outlineOn = value[0] == '1';
    }
  }
  // Compact is the default and wins over the outline attribute. Only compact="0" leads further:
  // together with outline="1" it gives outline layout, otherwise tabular.
  L->layoutKind = !compactOff ? kCompact : outlineOn ? kOutline : kTabular;
  if (err != 0) {
    // The record is not in ctx->table yet, so it is destroyed through its own pointer.
    destroyCurrentTable(t);
    fail(ctx, frame, err);
    return;
  }
  // From here on pivotOf finds the record, and the context is responsible for it until the end
  // handler passes it on or destroys it.
  ctx->table = t;
  ctx->tableKind = ssml_table::kKindPivot;
}

void Ssml_Pivottable_pivotTableDefEnd(Drml_Parser *frame) {
  // Unlike the start handlers, this one does not test ctx->stop, so a table begun before an error
  // is still dealt with.
  Ssml_Translate_Context *ctx = Ssml_Translate_contextOf(frame);
  if (ctx == nullptr || ctx->table == nullptr || ctx->table->pivot == nullptr) return;
  if (ctx->table->cellCount <= 0) {
    // A definition without a location has no cells to attach.
    Ssml_Table_destroy(ctx);
    return;
  }
  Ssml_Table_endTable(ctx);
}

void Ssml_Pivottable_locationStart(Drml_Parser *frame, const char **attributes) {
  Ssml_Translate_Context *ctx = Ssml_Translate_contextOf(frame);
  Ssml_Table *t = pivotOf(ctx);
  // A range that has already been fitted is kept, so a second location is ignored. The field and
  // item handlers depend on the values read here and do nothing while cellCount is 0.
  if (t == nullptr || t->cellCount > 0) return;
  Ssml_PivotLayout *L = t->pivot;
  bool ranged = false;
  long err = 0;
  for (size_t i = 0; err == 0 && attributes != nullptr && attributes[i] != nullptr && attributes[i + 1] != nullptr;
       i += 2) {
    const char *name = attributes[i], *value = attributes[i + 1];
    if (is(name, "firstHeaderRow")) {
      int32_t v = countOf(value);
      // Stored one lower than written, so 1 becomes 0 and 0 stays 0. Code that needs the first
      // heading row adds the 1 back.
      L->firstHeaderRow = v > 0 ? v - 1 : v;
    } else if (is(name, "firstDataCol")) {
      L->firstDataCol = countOf(value);
    } else if (is(name, "firstDataRow")) {
      L->firstDataRow = countOf(value);
    } else if (is(name, "rowPageCount")) {
      L->rowPageCount = countOf(value);
    } else if (is(name, "colPageCount")) {
      L->colPageCount = countOf(value);
    } else if (is(name, "ref")) {
      err = Ssml_Utils_resolveRefs(value, &t->firstColumn, &t->firstRow, &t->lastColumn, &t->lastRow, nullptr);
      ranged = err == 0;
    }
  }
  // The reference is the one required attribute; without it the positions would have nothing to be
  // relative to.
  if (err == 0 && !ranged) err = Ssml_Err_BadReference;
  int empty = 0;
  CompactTable *grid = gridOf(ctx);
  if (err == 0) err = Ssml_Table_fitRange(grid, t, &empty);
  // An empty fit is not an error: the table goes away and fail does nothing with 0. After the
  // destroy neither t nor L may be used, which is why the function returns here.
  if (err != 0 || empty) {
    // The pivot table is dropped.
    Ssml_Table_destroy(ctx);
    fail(ctx, frame, err);
    return;
  }
  ctx->tableKind = ssml_table::kKindPivot;
  // The page fields sit above the range, one row apart.
  if (L->rowPageCount >= 1 && L->colPageCount >= 1 && int64_t{t->firstRow} >= int64_t{L->rowPageCount} + 1) {
    CompactTable_RowColInfo *info = grid->info;
    auto *a = static_cast<Ssml_PivotArea *>(Pal_Mem_calloc(1, sizeof(Ssml_PivotArea)));
    // The table itself stays when the page area cannot be allocated; only the error is reported.
    if (a == nullptr) {
      fail(ctx, frame, Ssml_Err_NoMemory);
      return;
    }
    // With firstRow 5 and two page rows, the area covers rows 2 and 3 and leaves row 4 free
    // between the fields and the table. The condition above keeps this subtraction, and the one
    // for the last row, from going below 0.
    a->firstRow = t->firstRow - static_cast<uint32_t>(L->rowPageCount) - 1;
    a->lastRow = std::min<uint32_t>(t->firstRow - 2, static_cast<uint32_t>(info->rowCount - 1));
    a->firstColumn = t->firstColumn;
    // One column for the labels and colPageCount more to the right, cut off at the last column of
    // the grid.
    a->lastColumn = static_cast<uint32_t>(
        std::min<int64_t>(int64_t{t->firstColumn} + L->colPageCount, int64_t{info->columnCount} - 1));
    a->rows = static_cast<int32_t>(a->lastRow - a->firstRow + 1);
    a->columns = static_cast<int32_t>(a->lastColumn - a->firstColumn + 1);
    a->cells = a->rows * a->columns;
    if (a->firstColumn > a->lastColumn || int64_t{a->rows} * a->columns > INT32_MAX) {
      Pal_Mem_free(a);
    } else {
      // The layout owns the area from now on. A null pageArea is how the style pass knows that
      // there are no page fields to format.
      L->pageArea = a;
    }
  }
}

namespace {

// The field lists hold up to one entry per cell of the range: a range too large for its style to be applied
// gets none.
bool listsFit(Ssml_Translate_Context *ctx, const Ssml_Table *t) {
  // Both callers have ruled out a cellCount of 0 or less, so the cast cannot turn a negative count
  // into a huge one.
  return static_cast<uint64_t>(t->cellCount) <= Pal_Limit_value(ctx->engine, Ssml_TableStyledCellLimit);
}

}  // namespace

void Ssml_Pivottable_colFieldsStart(Drml_Parser *frame, const char **attributes) {
  // Puts each heading cell of the column fields on the list of its field's level. The rows and
  // columns come from the range, so the location has to be read first.
  Ssml_Translate_Context *ctx = Ssml_Translate_contextOf(frame);
  Ssml_Table *t = pivotOf(ctx);
  if (t == nullptr || t->cellCount <= 0) return;
  Ssml_PivotLayout *L = t->pivot;
  for (size_t i = 0; attributes != nullptr && attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2)
    if (is(attributes[i], "count")) L->colFieldCount = countOf(attributes[i + 1]);
  Ssml_PivotPositions *pos = nullptr;
  long err = positionsOf(L, &pos);
  // The field count is already stored at this point, so a large table still reports it to the grid
  // layout; only the heading lists stay empty.
  if (err == 0 && !listsFit(ctx, t)) return;
  // Each field heads one row of the range; fields past its last row head none.
  const int64_t top = int64_t{t->firstRow} + L->firstHeaderRow + 1;
  // Pairs are added row by row with ascending columns, the order columnSubheadings needs to find
  // runs. With firstRow 2, firstHeaderRow 0, two fields and data in columns 1 to 3, row 3 goes to
  // level 0 and row 4 to level 1, with three pairs each. Stopping at the last row also bounds the
  // work when the count is far too large.
  for (int32_t k = 0; err == 0 && k < L->colFieldCount && top + k <= t->lastRow; k++)
    for (int64_t c = int64_t{t->firstColumn} + L->firstDataCol; err == 0 && c <= t->lastColumn; c++)
      err = add(pos->columnHeadings[Ssml_Pivot_level(k)], top + k, c);
  fail(ctx, frame, err);
}

void Ssml_Pivottable_rowFieldsStart(Drml_Parser *frame, const char **attributes) {
  // Stores the field count for all layouts, but builds heading lists for tabular layout only. Like
  // the column fields, it needs the range first.
  Ssml_Translate_Context *ctx = Ssml_Translate_contextOf(frame);
  Ssml_Table *t = pivotOf(ctx);
  if (t == nullptr || t->cellCount <= 0) return;
  Ssml_PivotLayout *L = t->pivot;
  for (size_t i = 0; attributes != nullptr && attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2)
    if (is(attributes[i], "count")) L->rowFieldCount = countOf(attributes[i + 1]);
  Ssml_PivotPositions *pos = nullptr;
  long err = positionsOf(L, &pos);
  // In compact and outline layouts the heading rows are filed later by readItem, from the items. A
  // failed allocation is still reported on this path.
  if (L->layoutKind != kTabular || (err == 0 && !listsFit(ctx, t))) {
    fail(ctx, frame, err);
    return;
  }
  // In tabular layout every row field but the last has a column of headings; fields past the range have none.
  for (int32_t k = 0; err == 0 && k + 1 < L->rowFieldCount && int64_t{t->firstColumn} + k <= t->lastColumn; k++)
    for (int64_t r = int64_t{t->firstRow} + L->firstDataRow; err == 0 && r <= t->lastRow; r++)
      err = add(pos->tabularRowHeadings[Ssml_Pivot_level(k)], r, int64_t{t->firstColumn} + k);
  fail(ctx, frame, err);
}

void Ssml_Pivottable_dataFieldsStart(Drml_Parser *frame, const char **attributes) {
  // Needs no range, because only the count is kept. More than one data field changes how the style
  // pass treats the values area and the top-level subtotal columns.
  Ssml_Table *t = pivotOf(Ssml_Translate_contextOf(frame));
  if (t == nullptr) return;
  for (size_t i = 0; attributes != nullptr && attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2)
    if (is(attributes[i], "count")) t->pivot->dataFieldCount = countOf(attributes[i + 1]);
}

namespace {

// Shared start of both item lists. It leaves an entry on the element stack that tells
// Ssml_Pivottable_iStart whether the items inside are rows or columns.
void itemsStart(Drml_Parser *frame, const char **attributes, bool rows) {
  Ssml_Translate_Context *ctx = Ssml_Translate_contextOf(frame);
  Ssml_Table *t = pivotOf(ctx);
  if (t == nullptr) return;
  Ssml_PivotLayout *L = t->pivot;
  for (size_t i = 0; attributes != nullptr && attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2)
    if (is(attributes[i], "count")) (rows ? L->rowItemCount : L->colItemCount) = countOf(attributes[i + 1]);
  Ssml_Utils_pushElement(&ctx->elementStack, rows ? ssml_element::kRowItems : ssml_element::kColItems);
  Ssml_PivotPositions *pos = nullptr;
  fail(ctx, frame, positionsOf(L, &pos));
  // Switches subtotal recording on again for each list, since the list before it may have switched
  // it off.
  L->itemsPending = 1;
}

}  // namespace

void Ssml_Pivottable_colItemsStart(Drml_Parser *frame, const char **attributes) { itemsStart(frame, attributes, false); }
void Ssml_Pivottable_rowItemsStart(Drml_Parser *frame, const char **attributes) { itemsStart(frame, attributes, true); }

// Closes either list. The top of the stack is checked before popping, because the start handler
// pushes nothing when there is no usable table, and another element's entry must not be removed.
void Ssml_Pivottable_rowColItemsEnd(Drml_Parser *frame) {
  Ssml_Translate_Context *ctx = Ssml_Translate_contextOf(frame);
  if (ctx == nullptr || ctx->table == nullptr || ctx->table->pivot == nullptr) return;
  uint8_t top = Ssml_Utils_peekElement(&ctx->elementStack);
  if (top == ssml_element::kRowItems || top == ssml_element::kColItems) Ssml_Utils_popElement(&ctx->elementStack);
  // The next list counts from its own first data row or column again.
  ctx->table->pivot->itemIndex = 0;
}

// Items are read only once the table has a range and directly inside one of the two lists;
// elsewhere they are ignored, as their direction would be unknown.
void Ssml_Pivottable_iStart(Drml_Parser *frame, const char **attributes) {
  Ssml_Translate_Context *ctx = Ssml_Translate_contextOf(frame);
  Ssml_Table *t = pivotOf(ctx);
  if (t == nullptr || t->cellCount <= 0) return;
  uint8_t top = Ssml_Utils_peekElement(&ctx->elementStack);
  if (top != ssml_element::kRowItems && top != ssml_element::kColItems) return;
  fail(ctx, frame, readItem(ctx, t, top == ssml_element::kRowItems, attributes));
}

// Keeps the style name and adds option bits. An option whose value is not "1" leaves the bits
// alone, so it cannot clear one set earlier.
void Ssml_Pivottable_pivotTableStyleInfoStart(Drml_Parser *frame, const char **attributes) {
  Ssml_Translate_Context *ctx = Ssml_Translate_contextOf(frame);
  Ssml_Table *t = pivotOf(ctx);
  if (t == nullptr) return;
  for (size_t i = 0; attributes != nullptr && attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2) {
    const char *name = attributes[i], *value = attributes[i + 1];
    // Tested before the value, so that a style named "1" is not taken for an option.
    if (is(name, "name")) {
      Pal_Mem_free(t->styleName);
      if ((t->styleName = Ustring_utf8ToUnicode(value)) == nullptr) {
        fail(ctx, frame, Ssml_Err_NoMemory);
        return;
      }
    } else if (is(value, "1")) {
      if (is(name, "showColStripes"))
        t->flags |= kColumnStripes;
      else if (is(name, "showColHeaders"))
        t->flags |= kColumnHeaders;
      else if (is(name, "showLastColumn"))
        t->flags |= kColumnGrandTotals;
      else if (is(name, "showRowStripes"))
        t->flags |= kRowStripes;
      else if (is(name, "showRowHeaders"))
        t->flags |= kRowHeaders;
    }
  }
}

long Ssml_Parser_Tables_pivottable_create(Drml_Parser_TableNode *node, Drml_Parser_TableRow **cursor,
                                          Ssml_Translate_Context *ctx) {
  if (node == nullptr || cursor == nullptr || *cursor == nullptr || ctx == nullptr) return 8;
  // Ties the element names to their handlers. Only the definition and the two item lists need an
  // end handler, as only they leave something open.
  static constexpr Ssml_NodeRow kRows[] = {
      {"i", Ssml_Pivottable_iStart, nullptr},
      {"location", Ssml_Pivottable_locationStart, nullptr},
      {"colFields", Ssml_Pivottable_colFieldsStart, nullptr},
      {"colItems", Ssml_Pivottable_colItemsStart, Ssml_Pivottable_rowColItemsEnd},
      {"rowFields", Ssml_Pivottable_rowFieldsStart, nullptr},
      {"rowItems", Ssml_Pivottable_rowItemsStart, Ssml_Pivottable_rowColItemsEnd},
      {"dataFields", Ssml_Pivottable_dataFieldsStart, nullptr},
      {"pivotTableDefinition", Ssml_Pivottable_pivotTableDefStart, Ssml_Pivottable_pivotTableDefEnd},
      {"pivotTableStyleInfo", Ssml_Pivottable_pivotTableStyleInfoStart, nullptr},
  };
  // Requires room for one row more than the handlers. Adding a handler without raising
  // Ssml_Pivot_RowCount stops the build here.
  static_assert(sizeof kRows / sizeof kRows[0] + 1 <= Ssml_Pivot_RowCount);
  return Ssml_Utils_fillNode(node, cursor, kRows, sizeof kRows / sizeof kRows[0], 0, nullptr);
}

// ---- The grid's layout ---------------------------------------------------------------------------------------

long Ssml_Pivot_buildGridLayout(Ssml_Translate_Context *ctx, CompactTable_Tbl_Pivot **gridPivot) {
  // Copies counts and position lists of the current table into a new grid layout. The output
  // pointer is cleared before the layout is created, so a failure there leaves the caller with
  // null.
  if (ctx == nullptr || gridPivot == nullptr || ctx->table == nullptr || ctx->table->pivot == nullptr)
    return Ssml_Err_BadArgument;
  const Ssml_Table *t = ctx->table;
  const Ssml_PivotLayout *L = t->pivot;
  *gridPivot = nullptr;
  long err = CompactTable_Tbl_Pivot_create(L->firstDataCol, L->firstDataRow, L->firstHeaderRow,
                                           static_cast<int32_t>(L->layoutKind), L->colPageCount, L->rowPageCount,
                                           L->rowFieldCount, L->colFieldCount, L->dataFieldCount, L->rowItemCount,
                                           gridPivot);
  if (err != 0) return err;
  // Stands in for the lists of a table that had no fields or items, so that the calls below can
  // pass empty lists without testing for null each time.
  static const Ssml_PivotPositions kNone{};
  const Ssml_PivotPositions &P = L->positions != nullptr ? *L->positions : kNone;
  // The top left cell of the range. The lists hold absolute sheet positions, so the origin goes
  // along with them; the column subtotals are the one list passed without it.
  const CompactTable_CellAddress first{static_cast<int32_t>(t->firstRow), static_cast<int32_t>(t->firstColumn)};
  const auto fr = static_cast<int32_t>(t->firstRow), fc = static_cast<int32_t>(t->firstColumn);
  // The lists count in unsigned 32 bits and the grid takes signed counts, so larger counts are
  // capped.
  auto n = [](uint32_t count) { return static_cast<int32_t>(std::min<uint32_t>(count, INT32_MAX)); };
  CompactTable_Tbl_Pivot *g = *gridPivot;
  for (int32_t level = 0; err == 0 && level < kLevels; level++) {
    err = CompactTable_Tbl_Pivot_addColumnHeadings(g, level, n(P.columnHeadings[level].count),
                                                   P.columnHeadings[level].pairs, &first);
    if (err == 0)
      err = CompactTable_Tbl_Pivot_addRowHeadings(g, level, n(P.rowHeadings[level].count), P.rowHeadings[level].values, fr);
    if (err == 0)
      err = CompactTable_Tbl_Pivot_addColumnSubTotals(g, level, n(P.columnSubtotals[level].count),
                                                      P.columnSubtotals[level].pairs);
    if (err == 0)
      err = CompactTable_Tbl_Pivot_addTabularRowHeadings(g, level, n(P.tabularRowHeadings[level].count),
                                                         P.tabularRowHeadings[level].pairs, &first);
    if (err == 0)
      err = CompactTable_Tbl_Pivot_addRowSubTotals(g, level, n(P.rowSubtotals[level].count),
                                                   P.rowSubtotals[level].values, fr);
  }
  if (err == 0) err = CompactTable_Tbl_Pivot_addBlankRows(g, n(P.blankRows.count), P.blankRows.pairs, &first);
  if (err == 0)
    err = CompactTable_Tbl_Pivot_addGrandTotalCol(g, n(P.grandTotalColumns.count), P.grandTotalColumns.values, fc);
  if (err == 0) err = CompactTable_Tbl_Pivot_addGrandTotalRow(g, n(P.grandTotalRows.count), P.grandTotalRows.values, fr);
  if (err == 0)
    err = CompactTable_Tbl_Pivot_addFirstColSubTotal(g, n(P.firstColumnSubtotals.count), P.firstColumnSubtotals.values, fc);
  // A layout with only some of its lists is not handed out; it is destroyed through the caller's
  // own pointer.
  if (err != 0) CompactTable_Tbl_Pivot_destroy(gridPivot);
  return err;
}

// ---- Style application ---------------------------------------------------------------------------------------

namespace {

// Stripes over positions 0 to count - 1: the first covers size positions from start, then other are
// skipped, and so on. Calls apply(from, to).
template <typename Apply>
long stripes(int64_t count, int64_t start, int64_t size, int64_t other, Apply apply) {
  // Raising both sizes to at least 1 keeps the loop moving forward. With count 7, start 0, size 2
  // and other 1, the calls are 0 to 1, 3 to 4 and 6 to 6, the last one cut to fit.
  size = std::max<int64_t>(size, 1);
  other = std::max<int64_t>(other, 1);
  for (int64_t p = start; p < count; p += size + other) {
    long err = apply(p, std::min(p + size - 1, count - 1));
    if (err != 0) return err;
  }
  return 0;
}

// The first element of the type decides. A style without the other stripe still leaves a gap of
// one position for it.
uint32_t sizeOf(const Ssml_TableStyleElement *elements, uint32_t count, uint32_t type) {
  for (uint32_t i = 0; i < count; i++)
    if (elements[i].type == type) return std::max<uint32_t>(elements[i].size, 1);
  return 1;
}

// lastColumn and totalRow of a pivot style format the grand totals.
uint32_t effectiveType(uint32_t type) {
  if (type == CompactTable_TblElement_LastColumn) return CompactTable_TblElement_GrandTotalColumn;
  if (type == CompactTable_TblElement_TotalRow) return CompactTable_TblElement_GrandTotalRow;
  return type;
}

// Holds what is needed to turn one style element into cell ranges. Ssml_Pivot_processStyles fills
// in the bounds and calls collectSubtotalTops once, then sets dxf before each call of apply. It
// owns none of the objects it points to.
struct PivotStyler {
  Ssml_Translate_Context *ctx;
  Ssml_Table *t;
  Ssml_PivotLayout *L;
  Ssml_PivotPositions *P;
  const CompactTable_Dxf *dxf = nullptr;
  // Absolute first row and column, last row and column, first data row and column, and first
  // header row. They are 64 bits wide so that sums and "minus 1" ends below may leave the sheet
  // without wrapping.
  int64_t fr = 0, fc = 0, lr = 0, lc = 0, fdr = 0, fdc = 0, fhr = 0;
  int64_t firstGrandColumn = INT64_MAX;  // INT64_MAX without grand-total columns

  // True only when all the given bits are set, so a combined mask means "and".
  bool has(uint8_t bits) const { return (t->flags & bits) == bits; }

  // Ranges that are empty or outside the sheet's numbers are skipped without an error. Callers
  // rely on this: with firstDataCol 0, a range ending at fc - 1 simply formats nothing.
  long one(int64_t r0, int64_t c0, int64_t r1, int64_t c1) {
    if (r0 > r1 || c0 > c1 || r0 < 0 || c0 < 0 || r1 > UINT32_MAX || c1 > UINT32_MAX) return 0;
    return applyDxf(ctx, dxf,
                    Ssml_TableRange{static_cast<uint32_t>(r0), static_cast<uint32_t>(c0), static_cast<uint32_t>(r1),
                                    static_cast<uint32_t>(c1)},
                    0);
  }
  // The page area lies outside the table's range, so pageMode marks the call for applyDxf. It is
  // reset on failure too, so that later calls do not run in page mode.
  long page(int64_t r0, int64_t c0, int64_t r1, int64_t c1) {
    L->pageMode = 1;
    long err = one(r0, c0, r1, c1);
    L->pageMode = 0;
    return err;
  }

  // The highest subtotal row of each column of the level, sorted by column.
  std::vector<std::pair<int32_t, int32_t>> subtotalTops[kLevels] = {};
  // Prepares a sorted index so that headsSubtotal need not scan the subtotals for each heading. It
  // must run after the items are read and before columnSubheadings.
  void collectSubtotalTops() {
    for (int32_t level = 0; level < kLevels; level++) {
      const Ssml_PivotPairs &s = P->columnSubtotals[level];
      auto &tops = subtotalTops[level];
      tops.clear();
      for (uint32_t i = 0; i < s.count; i++) tops.push_back({s.pairs[i].column, s.pairs[i].row});
      std::sort(tops.begin(), tops.end());
      // The pairs are sorted by column and then by row, and unique keeps the first of each column.
      // From (3,4), (3,6) and (5,5), as column and row, remain (3,4) and (5,5).
      tops.erase(std::unique(tops.begin(), tops.end(), [](const auto &a, const auto &b) { return a.first == b.first; }),
                 tops.end());
    }
  }
  // Whether the pair heads a subtotal column of the level: a subtotal of the level in its column at or above it.
  bool headsSubtotal(int32_t level, const CompactTable_CellAddress &a) const {
    const auto &tops = subtotalTops[level];
    // INT32_MIN sorts before any real row, so the search lands on the column's entry if there is
    // one.
    auto it = std::lower_bound(tops.begin(), tops.end(), std::pair<int32_t, int32_t>{a.column, INT32_MIN});
    return it != tops.end() && it->first == a.column && it->second <= a.row;
  }

  // Joins neighbouring headings of a row into one range. A run ends at a gap, before the grand
  // total columns, or at a cell with text, as text begins the next heading. With headings in
  // columns 1 to 4 and text in 1 and 3, the ranges are 1 to 2 and 3 to 4.
  long columnSubheadings(int32_t level) {
    const Ssml_PivotPairs &list = P->columnHeadings[level];
    const int64_t lastHeading = fhr + L->colFieldCount;
    for (uint32_t i = 0; i < list.count;) {
      const CompactTable_CellAddress a = list.pairs[i];
      uint32_t end = i;
      while (end + 1 < list.count && list.pairs[end + 1].row == a.row &&
             list.pairs[end + 1].column == int64_t{list.pairs[end].column} + 1 &&
             list.pairs[end + 1].column < firstGrandColumn && !hasText(ctx, a.row, list.pairs[end + 1].column))
        end++;
      long err = 0;
      // A run that starts in a subtotal column is left out here. Such a column is formatted only
      // by the step below, when it has text and follows another run.
      if (!headsSubtotal(level, a)) err = one(a.row, a.column, a.row, list.pairs[end].column);
      const uint32_t next = end + 1;
      if (err == 0 && next < list.count && headsSubtotal(level, list.pairs[next]) &&
          hasText(ctx, list.pairs[next].row, list.pairs[next].column))
        err = one(list.pairs[next].row, list.pairs[next].column, lastHeading, list.pairs[next].column);
      if (err != 0) return err;
      i = next;
    }
    return 0;
  }

  long rowSubheadings(int32_t level) {
    if (L->layoutKind == kTabular) {
      const Ssml_PivotPairs &list = P->tabularRowHeadings[level];
      // Heading cells at or below the first grand total row are left out, so the grand total keeps
      // its own format.
      const int64_t limit = P->grandTotalRows.count > 0 ? P->grandTotalRows.values[0] : INT64_MAX;
      for (uint32_t i = 0; i < list.count;) {
        const CompactTable_CellAddress a = list.pairs[i];
        uint32_t end = i;
        while (end + 1 < list.count && list.pairs[end + 1].column == a.column &&
               list.pairs[end + 1].row == int64_t{list.pairs[end].row} + 1 && list.pairs[end + 1].row < limit)
          end++;
        // Cells directly below each other form one range, so borders and fills apply to the whole
        // block of a heading column rather than cell by cell.
        long err = a.row < limit ? one(a.row, a.column, list.pairs[end].row, a.column) : 0;
        if (err != 0) return err;
        i = end + 1;
      }
      return 0;
    }
    const Ssml_PivotLines &rows = P->rowHeadings[level];
    // In outline layout a deeper heading starts further right by its level, while compact layout
    // keeps all headings in the first column.
    const int64_t from = L->layoutKind == kOutline ? fc + level : fc;
    for (uint32_t i = 0; i < rows.count; i++)
      if (long err = one(rows.values[i], from, rows.values[i], lc); err != 0) return err;
    return 0;
  }

  // Formats the subtotal columns of a level. Level 0 with several data fields has extra work
  // first: the bands between the filed first-column positions, and the values area.
  long subtotalColumns(int32_t level) {
    long err = 0;
    if (level == 0 && L->dataFieldCount > 1) {
      // The last column before the grand totals, or the last of the range when there are none.
      const int64_t end = firstGrandColumn != INT64_MAX ? firstGrandColumn - 1 : lc;
      if (L->colFieldCount > 1) {
        int64_t start = fdc;
        for (uint32_t i = 0; err == 0 && i < P->firstColumnSubtotals.count; i++) {
          const int64_t e = P->firstColumnSubtotals.values[i];
          err = one(fhr + 1, start, lr, std::min(e, end));
          // Each filed column closes a band and the next begins after it. With data from column 1,
          // filed columns 2 and 4 and end 6, the bands are 1 to 2, 3 to 4 and 5 to 6. The maximum
          // keeps the start from moving back.
          start = std::max(start, e + 1);
        }
        if (err == 0) err = one(fhr + 1, start, lr, end);
      }
      if (err == 0 && P->valuesAreaSet)
        err = one(P->valuesArea[0], P->valuesArea[1], P->valuesArea[2], std::min<int64_t>(P->valuesArea[3], end));
    }
    const Ssml_PivotPairs &list = P->columnSubtotals[level];
    // Each subtotal column is formatted from its heading cell down to the last row of the range.
    for (uint32_t i = 0; err == 0 && i < list.count; i++) err = one(list.pairs[i].row, list.pairs[i].column, lr, list.pairs[i].column);
    return err;
  }

  // Works out the cells of one element type and formats them. Types whose option is off, or that a
  // pivot table does not use, return 0 and change nothing. type is the effective type, which may
  // differ from e.type for grand totals.
  long apply(uint32_t type, const Ssml_TableStyleElement *elements, uint32_t count, const Ssml_TableStyleElement &e) {
    const Ssml_PivotArea *pa = L->pageArea;
    switch (type) {
      case CompactTable_TblElement_WholeTable: {
        long err = pa != nullptr ? page(pa->firstRow, pa->firstColumn, pa->lastRow, pa->lastColumn) : 0;
        if (err == 0 && t->cellCount > 1) err = one(fr, fc, lr, lc);
        return err;
      }
      case CompactTable_TblElement_PageFieldLabels:
        return pa != nullptr ? page(pa->firstRow, pa->firstColumn, pa->lastRow, pa->firstColumn) : 0;
      case CompactTable_TblElement_PageFieldValues:
        return pa != nullptr ? page(pa->firstRow, int64_t{pa->firstColumn} + 1, pa->lastRow, pa->lastColumn) : 0;
      case CompactTable_TblElement_FirstColumnStripe:
      case CompactTable_TblElement_SecondColumnStripe: {
        if (!has(kColumnStripes)) return 0;
        const bool first = type == CompactTable_TblElement_FirstColumnStripe;
        const int64_t other = sizeOf(elements, count, first ? CompactTable_TblElement_SecondColumnStripe
                                                            : CompactTable_TblElement_FirstColumnStripe);
        // The second stripe starts after the first one's size and each skips the other's, so
        // together they cover the data columns. With sizes 2 and 1, the first takes offsets 0 to 1
        // and 3 to 4, the second 2 and 5.
        return stripes(lc - fdc + 1, first ? 0 : other, e.size, other,
                       [&](int64_t a, int64_t b) { return one(fdr, fdc + a, lr, fdc + b); });
      }
      case CompactTable_TblElement_FirstRowStripe:
      case CompactTable_TblElement_SecondRowStripe: {
        if (!has(kRowStripes)) return 0;
        const bool first = type == CompactTable_TblElement_FirstRowStripe;
        const int64_t other = sizeOf(elements, count, first ? CompactTable_TblElement_SecondRowStripe
                                                            : CompactTable_TblElement_FirstRowStripe);
        return stripes(lr - fdr + 1, first ? 0 : other, e.size, other,
                       [&](int64_t a, int64_t b) { return one(fdr + a, fc, fdr + b, lc); });
      }
      case CompactTable_TblElement_FirstColumn:
        if (!has(kRowHeaders)) return 0;
        // Compact layout keeps the row fields in a single column; the other layouts format all
        // columns before the data.
        return L->layoutKind == kCompact ? one(fr, fc, lr, fc) : one(fr, fc, lr, fc + L->firstDataCol - 1);
      case CompactTable_TblElement_HeaderRow:
        if (!has(ssml_table::kHeaderRow) && !has(kColumnHeaders)) return 0;
        return one(fhr, fc, fr + L->firstDataRow - 1, lc);
      case CompactTable_TblElement_FirstHeaderCell:
        // With one header row there is nothing above the last header row, which the range below
        // leaves out.
        if (!has(kColumnHeaders | kRowHeaders) || L->firstDataRow == 1) return 0;
        return one(fr, fc, fr + L->firstDataRow - 2, fc + L->firstDataCol - 1);
      case CompactTable_TblElement_LastHeaderCell:
        if (!has(kColumnHeaders | kRowHeaders | kColumnGrandTotals) || L->firstDataRow == 1) return 0;
        return one(fr, lc, fr, lc);
      case CompactTable_TblElement_FirstTotalCell:
        return has(kRowGrandTotals | ssml_table::kFirstColumn) ? one(lr, fc, lr, fc) : 0;
      case CompactTable_TblElement_LastTotalCell:
        return has(kRowGrandTotals | kColumnGrandTotals) ? one(lr, lc, lr, lc) : 0;
      case CompactTable_TblElement_FirstSubtotalColumn:
      case CompactTable_TblElement_SecondSubtotalColumn:
      case CompactTable_TblElement_ThirdSubtotalColumn:
        // The three types must have consecutive numbers, as their distance from the first is used
        // as the level. The subtotal rows and both kinds of subheading rely on the same.
        return subtotalColumns(static_cast<int32_t>(type - CompactTable_TblElement_FirstSubtotalColumn));
      case CompactTable_TblElement_BlankRow:
        for (uint32_t i = 0; i < P->blankRows.count; i++) {
          const CompactTable_CellAddress &a = P->blankRows.pairs[i];
          // In tabular layout the format starts at the blank item's own column, since the cells to
          // its left belong to outer headings.
          if (long err = one(a.row, L->layoutKind == kTabular ? a.column : fc, a.row, lc); err != 0) return err;
        }
        return 0;
      case CompactTable_TblElement_FirstSubtotalRow:
      case CompactTable_TblElement_SecondSubtotalRow:
      case CompactTable_TblElement_ThirdSubtotalRow: {
        const auto level = static_cast<int32_t>(type - CompactTable_TblElement_FirstSubtotalRow);
        const Ssml_PivotLines &rows = P->rowSubtotals[level];
        const int64_t from = L->layoutKind == kCompact ? fc : fc + level;
        for (uint32_t i = 0; i < rows.count; i++)
          if (long err = one(rows.values[i], from, rows.values[i], lc); err != 0) return err;
        return 0;
      }
      case CompactTable_TblElement_FirstColumnSubheading:
      case CompactTable_TblElement_SecondColumnSubheading:
      case CompactTable_TblElement_ThirdColumnSubheading:
        if (!has(kColumnHeaders)) return 0;
        return columnSubheadings(static_cast<int32_t>(type - CompactTable_TblElement_FirstColumnSubheading));
      case CompactTable_TblElement_FirstRowSubheading:
      case CompactTable_TblElement_SecondRowSubheading:
      case CompactTable_TblElement_ThirdRowSubheading:
        if (!has(kRowHeaders) || L->rowFieldCount == 0) return 0;
        return rowSubheadings(static_cast<int32_t>(type - CompactTable_TblElement_FirstRowSubheading));
      case CompactTable_TblElement_GrandTotalColumn: {
        const Ssml_PivotLines &cols = P->grandTotalColumns;
        if (!has(kColumnGrandTotals) || cols.count == 0) return 0;
        // One range from the first to the last filed column, which works because the items file
        // them in ascending order.
        return one(fhr + 1, cols.values[0], lr, cols.values[cols.count - 1]);
      }
      case CompactTable_TblElement_GrandTotalRow: {
        const Ssml_PivotLines &rows = P->grandTotalRows;
        // With a single row item and a single data field, the only data row is also the total. It
        // is then formatted as the grand total even though no grand total item was filed.
        const bool single = L->rowItemCount == 1 && L->dataFieldCount == 1;
        if (rows.count > 0 && (has(kRowGrandTotals) || single)) return one(rows.values[0], fc, rows.values[rows.count - 1], lc);
        if (rows.count == 0 && single) return one(fdr, fc, fdr, lc);
        return 0;
      }
      default:
        return 0;
    }
  }
};

}  // namespace

long Ssml_Pivot_processStyles(Ssml_Translate_Context *ctx, const Ssml_TableStyleElement *elements, uint32_t count,
                              int32_t list) {
  // Applies the elements of a style to the current table, looking up each element's format by its
  // index in the given list. It needs the fields and items to have been read.
  if (ctx == nullptr || ctx->table == nullptr || ctx->table->pivot == nullptr || (elements == nullptr && count > 0))
    return Ssml_Err_BadArgument;
  Ssml_Table *t = ctx->table;
  Ssml_PivotLayout *L = t->pivot;
  Ssml_PivotPositions *P = nullptr;
  long err = positionsOf(L, &P);
  if (err != 0) return err;
  // With several data fields the headings the values area moved aside are column subheadings again.
  if (L->dataFieldCount > 1) {
    Ssml_PivotPairs &extra = P->extraColumnHeadings;
    for (uint32_t i = 0; err == 0 && i < extra.count; i++)
      err = add(P->columnHeadings[0], extra.pairs[i].row, extra.pairs[i].column);
    if (err != 0) return err;
  }
  // Emptied whether or not the pairs were put back, so that a second run cannot add them twice.
  freeList(P->extraColumnHeadings);
  PivotStyler s{ctx, t, L, P};
  s.fr = t->firstRow;
  s.fc = t->firstColumn;
  s.lr = t->lastRow;
  s.lc = t->lastColumn;
  s.fdr = s.fr + L->firstDataRow;
  s.fdc = s.fc + L->firstDataCol;
  s.fhr = s.fr + L->firstHeaderRow;
  s.firstGrandColumn = P->grandTotalColumns.count > 0 ? P->grandTotalColumns.values[0] : INT64_MAX;
  // Has to follow the item lists being complete, as headsSubtotal sees only what is collected
  // here.
  s.collectSubtotalTops();
  bool whole = false;
  // Types are taken from the highest number down to 0, whatever the order of the elements in the
  // style; elements of the same type keep their array order. Overlapping ranges make this order
  // matter.
  for (int32_t type = CompactTable_TblElementKindCount - 1; type >= 0; type--) {
    for (uint32_t i = 0; i < count; i++) {
      const Ssml_TableStyleElement &e = elements[i];
      // Compares the mapped type, so lastColumn and totalRow elements are handled in the passes of
      // the grand totals.
      if (effectiveType(e.type) != static_cast<uint32_t>(type)) continue;
      s.dxf = CompactTable_nthDxf(ctx->workbook, list, static_cast<int32_t>(e.dxf));
      // An element whose format cannot be found is passed over. It also does not count as a
      // whole-table element for the fallback below.
      if (s.dxf == nullptr) continue;
      if (type == CompactTable_TblElement_WholeTable) whole = true;
      err = s.apply(static_cast<uint32_t>(type), elements, count, e);
      if (err != 0) return err;
    }
  }
  // A built-in style without a usable whole-table element still gets a whole-table pass, with a
  // format that carries only borders. The inner lines depend on whether the layout is tabular.
  if (!whole && t->builtInStyle) {
    CompactTable_Dxf dxf{};
    Ssml_DxfBorder border{};
    Ssml_Stylesheet_initialiseBorder(ctx, &border.outer, Ssml_LineStyle_None);
    Ssml_Stylesheet_initialiseBorder(ctx, &border.inner, L->layoutKind == kTabular ? Ssml_LineStyle_None : 0);
    border.hasInner = 1;
    dxf.border = &border;
    return applyWholeTableStyle(ctx, &dxf);
  }
  return 0;
}

// Works on border lines that already exist, so it has nothing to do for a grid without them. The
// page area is included for all layouts, but the table's own inner lines are kept in tabular
// layout.
long Ssml_Pivot_clearInnerLines(Ssml_Translate_Context *ctx) {
  if (ctx == nullptr || ctx->table == nullptr || ctx->table->pivot == nullptr) return Ssml_Err_BadArgument;
  CompactTable *grid = gridOf(ctx);
  if (grid == nullptr || grid->borderLines == nullptr) return 0;
  const Ssml_Table *t = ctx->table;
  const Ssml_PivotLayout *L = t->pivot;
  long err = 0;
  if (const Ssml_PivotArea *a = L->pageArea; a != nullptr)
    err = Ssml_Worksheet_setInnerBordersNone(ctx, grid, grid->borderLines, a->firstRow, a->lastRow, a->firstColumn,
                                             a->lastColumn);
  if (err == 0 && L->layoutKind != kTabular)
    err = Ssml_Worksheet_setInnerBordersNone(ctx, grid, grid->borderLines, t->firstRow, t->lastRow, t->firstColumn,
                                             t->lastColumn);
  return err;
}

// Frees the layout with all it owns, and accepts null. A new position list must be added here as
// well, or its memory leaks.
void Ssml_PivotLayout_destroy(Ssml_PivotLayout *layout) {
  if (layout == nullptr) return;
  if (Ssml_PivotPositions *P = layout->positions; P != nullptr) {
    for (int32_t l = 0; l < kLevels; l++) {
      freeList(P->columnHeadings[l]);
      freeList(P->rowHeadings[l]);
      freeList(P->rowSubtotals[l]);
      freeList(P->columnSubtotals[l]);
      freeList(P->tabularRowHeadings[l]);
    }
    freeList(P->blankRows);
    freeList(P->grandTotalColumns);
    freeList(P->grandTotalRows);
    freeList(P->extraColumnHeadings);
    freeList(P->firstColumnSubtotals);
    Pal_Mem_free(P);
  }
  // The number of override entries is known only from the page area, so they are freed before it.
  if (layout->pageOverrides != nullptr && layout->pageArea != nullptr)
    for (int32_t i = 0; i < layout->pageArea->cells; i++) Pal_Mem_free(layout->pageOverrides[i]);
  Pal_Mem_free(layout->pageOverrides);
  Pal_Mem_free(layout->pageArea);
  Pal_Mem_free(layout);
}
