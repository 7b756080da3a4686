// The grid of a table: cells placed in rows and columns with their spans, the column styles, the caption and
// the records of every table element; the preparation of a table's grid and column lists; dropping them.
#include "layout/tablegrid.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "display/staticobject.h"
#include "edr/edrinternalapi.h"
#include "edr/events.h"
#include "edr/style.h"
#include "edr/stylecontext.h"
#include "edr/traverse.h"
#include "layout/contentwidths.h"
#include "layout/errors.h"
#include "layout/hooks.h"
#include "layout/lengthlist.h"
#include "layout/limits.h"
#include "layout/state.h"
#include "layout/style.h"
#include "layout/tableflow.h"
#include "layout/tableinfo.h"
#include "layout/tablewidths.h"
#include "layout/walk.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "tablewalk.h"

namespace {

using V = Edr_Style_PropertyValue;
using layout_internal::forEachChildGroup;
using layout_internal::HiddenScope;
using layout_internal::stackNearlyUsed;
using layout_internal::StyleGuard;

// 1/96 inch: the border spacing of a table that states none, and the width of the borders the
// WenaxTableCellBorders setting gives every cell.
constexpr int32_t kOnePixel = 682;
constexpr int32_t kFirstColumnStyles = 10;

// A null style reads as 0, so callers can compare the result with a property value without testing
// the style first.
uint16_t valueOf(const Edr_Style_Context *s, int32_t p) {
  return s == nullptr ? 0 : Edr_Style_getProperty(s, p, nullptr, nullptr);
}

bool isGroup(const Edr_Object *o) { return o != nullptr && Edr_getObjectType(o) == Edr_ObjectType_Group; }

// The span arrives in 64 bits and is bounded before it is narrowed; a stated 0 or negative span
// becomes 1. The limit must be at least 1, as std::clamp requires an ordered range.
int32_t clampSpan(int64_t span, int32_t limit) { return static_cast<int32_t>(std::clamp<int64_t>(span, 1, limit)); }

// WenaxTableRowSpan and WenaxTableColSpan: a number, or a length rounded to whole units; at least 1 and at
// most the limit.
int32_t spanOf(const Edr_Style_Context *style, int32_t property, int32_t limit) {
  Edr_Style_Property p{};
  uint16_t kind = Edr_Style_getProperty(style, property, nullptr, p.data.bytes);
  if (kind == V::Edr_Style_PropertyValue_Kind_Number) return clampSpan(p.data.number, limit);
  // Widened before the addition, since a length near INT32_MAX would otherwise wrap to a negative
  // number and come out as a span of 1. 131072 gives 2.
  if (kind == V::Edr_Style_PropertyValue_Kind_Length) return clampSpan((int64_t{p.data.number} + 256) / 65536, limit);
  return 1;
}

// Width and Height: pixels or a length, or a percentage (the length then 0).
void sizeOf(const Edr_Style_Context *style, int32_t property, int32_t *length, int32_t *percent) {
  *length = 0;
  *percent = 0;
  Edr_Style_Property p{};
  // Percentages are held times 65536 and keep their whole part here: 50.5 is held as 3309568 and
  // gives 50. Returning at once leaves the length at 0, so a record has one of the two and not
  // both.
  if (Edr_Style_getProperty(style, property, nullptr, p.data.bytes) == V::Edr_Style_PropertyValue_Kind_Percent) {
    *percent = p.data.number / 65536;
    return;
  }
  Layout_Style_getPixelsOrLength(style, property, length);
}

// The fallback stands in when no length could be read; a stated length of 0 is kept as 0.
int32_t lengthOr(const Edr_Style_Context *style, int32_t property, int32_t fallback) {
  int32_t v = 0;
  return Layout_Style_getPixelsOrLength(style, property, &v) ? v : fallback;
}

// Fixed and the Wenax kinds count in paged flow alone; in another flow mode, or with another
// value, the table is laid out as auto.
uint16_t layoutKindOf(const Layout_State *state, const Edr_Style_Context *style) {
  uint16_t v = valueOf(style, Edr_Style_PropertyType_TableLayout);
  bool kept = v == V::Edr_Style_PropertyValue_Fixed || Layout_TableInfo_isWenaxKind(v);
  return kept && state->flowMode == kLayout_FlowPaged ? v : static_cast<uint16_t>(V::Edr_Style_PropertyValue_Auto);
}

// Clears a border that would not be drawn: no style, no width or a transparent colour.
void readBorder(Layout_BorderSide *side, const Edr_Style_Context *style, int32_t property, bool clearUndrawn) {
  if (!Layout_setOneBorder(side, style, property) && clearUndrawn) *side = Layout_BorderSide{};
}

bool hasBorder(const Layout_BorderSide &side) { return side.style != 0 && side.width != 0; }

// The row group that holds the cell: its nearest ancestor recorded as a TableRow.
Edr_Object *rowOf(Edr *doc, Edr_Object *cell) {
  // Starting from the parent lets wrapper groups between cell and row be passed, and stops a cell
  // of a nested table at its own row. It relies on processTableRow having filled the row's record
  // before the row's cells are placed.
  for (Edr_Object *g = Edr_getParentObject(cell); g != nullptr; g = Edr_getParentObject(g)) {
    tableInfo *info = Layout_ObjData_get(doc, g);
    if (info != nullptr && Layout_TableInfo_display(info) == V::Edr_Style_PropertyValue_TableRow) return g;
  }
  return nullptr;
}

// What cellSearchPre looks for and what it found. The found record still belongs to its cell, and
// stays null when the row has no match.
struct CellSearch {
  Edr_Object *row;
  int32_t column;
  bool spanning;  // only cells whose row span is above 1
  tableInfo *found;
};

// Looks at the cells of one row, without entering them (their nested tables have cells of their own).
long cellSearchPre(Edr *doc, Edr_Object *object, int *stop, int *skip, void *data) {
  auto *search = static_cast<CellSearch *>(data);
  if (object == search->row) return 0;
  tableInfo *info = Layout_ObjData_get(doc, object);
  // Anything that is not a recorded cell is entered, so cells inside wrapper groups of the row are
  // found too.
  if (info == nullptr || Layout_TableInfo_display(info) != V::Edr_Style_PropertyValue_TableCell) return 0;
  *skip = 1;
  // A cell matches by its first column: one that starts in column 1 and spans two is not found for
  // column 2. Requiring a box lets the callers use found->box without a test.
  if (info->columnIndex == search->column && info->box != nullptr && (!search->spanning || info->rowSpan > 1)) {
    search->found = info;
    *stop = 1;
  }
  return 0;
}

// The last two rows met while a table's grid is built, on the thread building it. The cell above a cell is
// nearly always in the row before, which a group can only find by walking its siblings from the first: long
// tables look there first instead.
struct RowTrail {
  // The row being built and the one begun before it; processTableRow shifts them as it begins a
  // row.
  Edr_Object *last;
  Edr_Object *previous;
};
// Null while no grid is being built, in which case cellAbove goes straight to the sibling walk.
thread_local RowTrail *gTrail = nullptr;

class TrailScope {
 public:
  // A table nested in a cell is built in the middle of the outer table's build. It gets a trail of
  // its own, and the outer trail is put back afterwards, so rows of the two tables do not mix.
  TrailScope() : saved_(gTrail) { gTrail = &own_; }
  ~TrailScope() { gTrail = saved_; }
  TrailScope(const TrailScope &) = delete;
  TrailScope &operator=(const TrailScope &) = delete;

 private:
  RowTrail own_{};
  RowTrail *saved_;
};

// How deep in tables nested in cells the thread prepares a table.
thread_local int32_t gPreparing = 0;

class NestingScope {
 public:
  // The table being prepared is counted as well, so the outermost one sees a depth of 1.
  NestingScope() { gPreparing++; }
  ~NestingScope() { gPreparing--; }
  NestingScope(const NestingScope &) = delete;
  NestingScope &operator=(const NestingScope &) = delete;
  int32_t depth() const { return gPreparing; }
};

tableInfo *searchRow(Edr *doc, Edr_Object *r, int32_t column, bool spanning) {
  CellSearch search = {r, column, spanning, nullptr};
  // A failed traversal is treated like a row without a match; the error goes no further.
  if (Edr_traverse(doc, cellSearchPre, nullptr, &search, 1, r) != 0) return nullptr;
  return search.found;
}

// The cell in the column in the nearest earlier row (a sibling of the cell's row) that has one.
tableInfo *cellAbove(Edr *doc, Edr_Object *cell, int32_t column, bool spanning) {
  Edr_Object *row = rowOf(doc, cell);
  if (row == nullptr) return nullptr;
  // The trail is used when its last row is this cell's row, which no longer holds once a row
  // nested in this one has begun. The parents must agree too, as the walk below stays among
  // siblings: the first row of a body group must not find a cell in the header group.
  if (gTrail != nullptr && gTrail->last == row && gTrail->previous != nullptr &&
      Edr_getParentObject(gTrail->previous) == Edr_getParentObject(row)) {
    if (tableInfo *found = searchRow(doc, gTrail->previous, column, spanning)) return found;
  }
  // Reached also when the row before had no match, for instance because a cell further up spans
  // over it; looking at that row a second time changes nothing.
  for (Edr_Object *r = Edr_getPreviousObjectInGroup(row); r != nullptr; r = Edr_getPreviousObjectInGroup(r)) {
    if (!isGroup(r)) continue;
    if (tableInfo *found = searchRow(doc, r, column, spanning)) return found;
  }
  return nullptr;
}

// Frees what a record owns, keeping it attached, before it is filled again.
void releaseOwned(tableInfo *info) {
  // Goes by capacity and not by count, because declareColumns can fail with slots already filled
  // but the count not yet raised. Slots without a style hold null, as growColumnStyles zeroes
  // them.
  if (info->columnStyles != nullptr)
    for (int32_t i = 0; i < info->columnStyleCapacity; i++) Edr_Style_Context_destroy(info->columnStyles[i].style);
  // The pointers are left as they were, so the record has to be overwritten straight afterwards,
  // as tableInfo_create does; a second release of the same values would free them twice.
  Pal_Mem_free(info->columnStyles);
  if (info->fillParams != nullptr && Layout_getHooks()->fillParamsDestroy != nullptr)
    Layout_getHooks()->fillParamsDestroy(info->fillParams);
  Layout_LengthList_destroyAll(info->specifiedList);
  Layout_LengthList_destroyAll(info->minimumList);
  Layout_LengthList_destroyAll(info->maximumList);
  Edr_Layout_StaticObject_destroy(info->box);
}

// The record's box with its borders; word-processing and Hangul tables also take the diagonals, keep only
// borders that are drawn, and trade borders with the cell above for vertical merges.
long makeBox(Layout_State *state, Edr_Object *object, tableInfo *info, Edr_Style_Context *style, uint16_t kind,
             bool cell, int32_t column, int32_t row) {
  // The record owns the box from here on, so the error returns further down need not free it:
  // releaseOwned does so when the record is next filled.
  info->box = Edr_Layout_StaticObject_create(state, LayoutObject_Box, object, style, 0);
  if (info->box == nullptr) return layout_err::kNoMemory;
  Edr_Layout_BoxAttrs &b = info->box->u.box;
  bool wenax = Layout_TableInfo_isWenaxKind(kind);
  readBorder(&b.left, style, Edr_Style_PropertyType_BorderLeftStyle, wenax);
  readBorder(&b.right, style, Edr_Style_PropertyType_BorderRightStyle, wenax);
  readBorder(&b.top, style, Edr_Style_PropertyType_BorderTopStyle, wenax);
  readBorder(&b.bottom, style, Edr_Style_PropertyType_BorderBottomStyle, wenax);
  if (!wenax) return 0;
  readBorder(&b.diagonal2, style, Edr_Style_PropertyType_WenaxBorderTl2brStyle, true);
  readBorder(&b.diagonal1, style, Edr_Style_PropertyType_WenaxBorderTr2blStyle, true);
  // The first row has no cell above it, and a table's own box is called with row -1.
  if (!cell || row <= 0) return 0;
  tableInfo *above = cellAbove(state->document, object, column, false);
  if (above == nullptr) return 0;
  // Each side without a border of its own takes the other's as its inner border. If the cell above
  // has no bottom border and this one has a top border, innerBottom above becomes that top border
  // and innerTop here stays as it was; with both borders drawn, neither inner border changes.
  Edr_Layout_BoxAttrs &a = above->box->u.box;
  if (!hasBorder(a.bottom)) a.innerBottom = b.top;
  if (!hasBorder(b.top)) b.innerTop = a.bottom;
  return 0;
}

// Makes room for count column styles: at first max(needed, 10), then doubling (or more when doubling is not
// enough); new slots are zeroed.
long growColumnStyles(tableInfo *info, int64_t needed) {
  if (needed <= info->columnStyleCapacity) return 0;
  // Keeps the array's size in bytes within INT32_MAX, which also makes the narrowing of the
  // capacity below exact.
  if (needed > INT32_MAX / static_cast<int64_t>(sizeof(Layout_ColumnStyle))) return layout_err::kNoMemory;
  // With a capacity of 10, needing 12 gives 20, while needing 35 gives 20 + 35 = 55. A first
  // request for 3 gives 10 and one for 14 gives 14.
  int64_t capacity = info->columnStyleCapacity == 0 ? std::max<int64_t>(needed, kFirstColumnStyles)
                                                    : int64_t{info->columnStyleCapacity} * 2;
  if (capacity < needed) capacity += needed;
  // The cap cannot fall below what is needed, since larger requests were refused above.
  capacity = std::min<int64_t>(capacity, INT32_MAX / static_cast<int64_t>(sizeof(Layout_ColumnStyle)));
  auto *grown = static_cast<Layout_ColumnStyle *>(
      Pal_Mem_realloc(info->columnStyles, static_cast<size_t>(capacity) * sizeof(Layout_ColumnStyle)));
  if (grown == nullptr) return layout_err::kNoMemory;
  // Both declareColumns, which merges with a style it finds in a slot, and releaseOwned, which
  // goes over the whole capacity, depend on unused slots being zero.
  std::memset(grown + info->columnStyleCapacity, 0,
              static_cast<size_t>(capacity - info->columnStyleCapacity) * sizeof(Layout_ColumnStyle));
  info->columnStyles = grown;
  info->columnStyleCapacity = static_cast<int32_t>(capacity);
  return 0;
}

// Gives span slots from the current count on the column object's own style, over what each held.
long declareColumns(Edr *doc, tableInfo *table, Edr_Object *column, int32_t span, bool firstOfGroup) {
  int64_t start = table->columnStyleCount;
  // Growing can move the array, so it is done before references to slots are taken.
  if (long err = growColumnStyles(table, start + span); err != 0) return err;
  for (int32_t i = 0; i < span; i++) {
    // Every slot gets a context of its own, even within one span. A later declaration can then
    // replace the style of one column and leave its neighbours alone.
    Edr_Style_Context *own = nullptr;
    if (long err = Edr_Style_Context_createFromObject(doc, &own, column); err != 0) return err;
    Layout_ColumnStyle &slot = table->columnStyles[start + i];
    if (slot.style != nullptr) {
      // The later declaration wins where both give a property.
      long err = Edr_Style_Context_merge(own, slot.style);
      if (err != 0) {
        Edr_Style_Context_destroy(own);
        return err;
      }
      // The old style goes only after the merge has worked; on failure the slot still owns what it
      // held and the new context has been destroyed.
      Edr_Style_Context_destroy(slot.style);
    }
    slot.style = own;
    if (firstOfGroup && i == 0) slot.firstOfGroup = 1;
  }
  // Raised once the whole span is filled. After a failure part of the way the count still shows
  // where the span began.
  table->columnStyleCount = static_cast<int32_t>(start + span);
  return 0;
}

// Grows the occupancy list to cover the column; 64-bit arithmetic keeps a huge column from wrapping.
long coverColumn(Layout_LengthList *occupancy, int64_t column) {
  // Has to succeed before entries[column] is read or written. INT32_MAX itself is refused as well,
  // so that the column after an accepted one still fits in 32 bits.
  if (column < 0) return layout_err::kBadArgument;
  if (column >= INT32_MAX) return layout_err::kNoMemory;
  return Layout_LengthList_ensureSafeIndex(occupancy, static_cast<int32_t>(column));
}

// The counts a cell reaches, refused once they no longer fit the records.
long reach(int32_t *count, int64_t value) {
  // The row count follows the spans and can run ahead of the rows met: a cell in row 0 with a row
  // span of 3 raises it to 3 at once. placeMergedCell relies on this to recognise the last row.
  if (value > INT32_MAX) return layout_err::kNoMemory;
  *count = std::max(*count, static_cast<int32_t>(value));
  return 0;
}

// The running position and totals, shared by pointer with the recursive calls. *row counts the
// rows begun, so the current row's index is *row - 1. An occupancy entry's length is the number of
// rows, the current one included, for which its column is still taken.
struct Walk {
  Layout_State *state;
  Edr_Object *table;
  int32_t *columnCount;
  int32_t *rowCount;
  Layout_LengthList *occupancy;
  int32_t *column;
  int32_t *row;
};

// A cell covered by a vertical merge: at the last row any span reaches it gives the merged cell above its
// bottom border, and it takes a column of its own except where no merged cell was found there.
long placeMergedCell(const Walk &w, Edr_Object *cell, Edr_Style_Context *style) {
  Edr *doc = w.state->document;
  // With a span of 3 starting in row 0 the row count is 3. The covered cell in the second row sees
  // *row 2 and just moves on; the one in the third sees 3 and hands over its bottom border.
  bool lastRow = *w.row == *w.rowCount;
  if (!lastRow) {
    *w.column += 1;
    return 0;
  }
  // Covered cells get no record from this build, so the search passes over them up to the row
  // where the merge starts. The call asks for spanning cells, so an ordinary cell in between is
  // not taken for it.
  tableInfo *merged = cellAbove(doc, cell, *w.column, true);
  if (merged == nullptr) return 0;
  readBorder(&merged->box->u.box.bottom, style, Edr_Style_PropertyType_BorderBottomStyle, true);
  *w.column += 1;
  return 0;
}

// Makes the cell's record, prepares the tables inside the cell, then finds its column and claims
// it. *column is moved on only at the end, past the cell's span.
long placeCell(const Walk &w, Edr_Object *cell, Edr_Style_Context *style, int32_t inheritedHeight) {
  Edr *doc = w.state->document;
  // tableInfo_create fills an existing record and refuses an object without one.
  if (long err = Layout_ObjData_ensurePresent(doc, cell); err != 0) return err;
  int32_t column = *w.column;
  int32_t row = *w.row - 1;
  StyleGuard guard;
  Edr_Style_Context *own = nullptr;
  long err = layout_internal::cellStyle(w.table, cell, style, column, &guard, &own);
  if (err == 0) err = tableInfo_create(w.state, cell, w.table, V::Edr_Style_PropertyValue_TableCell, column, row, own);
  if (err != 0) return err;
  tableInfo *info = Layout_ObjData_get(doc, cell);
  if (long e = coverColumn(w.occupancy, int64_t{column} + info->columnSpan - 1); e != 0) return e;
  // A height stated on the row replaces the cell's own; 0 means the row states none.
  if (inheritedHeight > 0) info->specifiedHeight = inheritedHeight;
  // Nested tables are prepared now, so they are done before the widths of this table are worked
  // out, which happens after its whole grid is built.
  if (long e = processGroup(w.state, cell, own); e != 0) return e;
  // Columns that a cell from above still covers are passed.
  while (true) {
    // If a cell in column 0 has a row span of 2, its entry is 2 and drops to 1 as the next row
    // begins. That row's first cell therefore moves to column 1; a row later the entry is 0 and
    // column 0 is free again.
    if (long e = coverColumn(w.occupancy, column); e != 0) return e;
    if (w.occupancy->entries[column].length == 0) break;
    column++;
  }
  int64_t end = int64_t{column} + info->columnSpan;
  if (long e = coverColumn(w.occupancy, end - 1); e != 0) return e;
  if (long e = reach(w.columnCount, end); e != 0) return e;
  if (long e = reach(w.rowCount, int64_t{row} + info->rowSpan); e != 0) return e;
  w.occupancy->count = *w.columnCount;
  // Only the first column was checked for being free, so a wide cell may reach over one still held
  // from above. Taking the larger value keeps the longer claim: 3 rows left and a new span of 1
  // stay 3.
  for (int64_t k = column; k < end; k++)
    w.occupancy->entries[k].length = std::max(w.occupancy->entries[k].length, info->rowSpan);
  // Replaces the -1 and the kept column that tableInfo_create leaves; cellSearchPre finds the cell
  // by this column when later rows are built.
  info->rowIndex = row;
  info->columnIndex = column;
  *w.column = static_cast<int32_t>(end > INT32_MAX ? INT32_MAX : end);
  return 0;
}

struct NestedTables {
  Layout_State *state;
  long result;
};

}  // namespace

// Runs the walk with fresh counters and an occupancy list that lives for this build alone. What
// remains is the records attached to the document's objects.
long Elt_buildBasicTable(Layout_State *state, Edr_Object *table, Edr_Style_Context *style) {
  if (state == nullptr || !isGroup(table)) return layout_err::kBadArgument;
  Layout_LengthList *occupancy = Layout_LengthList_create();
  if (occupancy == nullptr) return layout_err::kNoMemory;
  TrailScope trail;
  int32_t columns = 0, rows = 0, column = 0, row = 0;
  long err = processTable(state, table, style, table, &columns, &rows, occupancy, &column, &row);
  Layout_LengthList_destroy(occupancy);
  tableInfo *info = Layout_ObjData_get(state->document, table);
  if (err == 0 && info == nullptr) err = layout_err::kNoMemory;
  if (err != 0) {
    // Without a record the next Edr_Layout_Table_preprocessTable builds the grid again rather than
    // taking half a grid for a finished one.
    Layout_ObjData_ensureMissing(state->document, table);
    return err;
  }
  // In a table's own record these two fields hold the numbers of rows and columns, whereas in a
  // cell's record they are its position.
  info->rowIndex = rows;
  info->columnIndex = columns;
  return 0;
}

// Walks one group of the table, first called with the table itself as the group, and calls itself
// for row groups and wrappers. The counters and the occupancy list are the same throughout, so row
// numbers run on from header to body to footer.
long processTable(Layout_State *state, Edr_Object *group, Edr_Style_Context *style, Edr_Object *table,
                  int32_t *columnCount, int32_t *rowCount, Layout_LengthList *occupancy, int32_t *column,
                  int32_t *row) {
  long result = 0;
  if (stackNearlyUsed(state, &result)) return result;
  Edr *doc = state->document;
  long err = Layout_ObjData_ensurePresent(doc, group);
  if (err == 0)
    err = tableInfo_create(state, group, table, valueOf(style, Edr_Style_PropertyType_Display), -1, -1, style);
  Edr_Object *footer = nullptr;
  if (err == 0)
    err = forEachChildGroup(
        doc, group, style, [&](Edr_Object *child, Edr_Style_Context *own, uint16_t display, bool *) -> long {
          switch (display) {
            case V::Edr_Style_PropertyValue_TableCaption:
              // The caption is noted in the table's record and takes no place in the grid; a later
              // caption replaces an earlier one.
              if (tableInfo *t = Layout_ObjData_get(doc, table)) t->caption = child;
              return 0;
            case V::Edr_Style_PropertyValue_TableColumn:
              return processColumnStyles(child, own, table, 0);
            case V::Edr_Style_PropertyValue_TableColumnGroup:
              return processColumnStyles(child, own, table, 1);
            case V::Edr_Style_PropertyValue_TableFooterGroup:
              footer = child;
              return 0;
            // Tables and cells that stand outside a row get no place in the grid.
            case V::Edr_Style_PropertyValue_InlineTable:
            case V::Edr_Style_PropertyValue_Table:
            case V::Edr_Style_PropertyValue_TableCell:
              return 0;
            case V::Edr_Style_PropertyValue_TableHeaderGroup:
            case V::Edr_Style_PropertyValue_TableRowGroup:
            case V::Edr_Style_PropertyValue_InsertTableRow:
              return processTable(state, child, own, table, columnCount, rowCount, occupancy, column, row);
            case V::Edr_Style_PropertyValue_TableRow:
              // The -1 marks a real row; processTableRow then takes the height from the row's own
              // record.
              return processTableRow(state, child, own, table, columnCount, rowCount, occupancy, column, row, -1);
            default:
              // Wrapper groups are transparent.
              return processTable(state, child, style, table, columnCount, rowCount, occupancy, column, row);
          }
        });
  // A footer row group goes after the body wherever it stands.
  if (err == 0)
    err = layout_internal::walkFooter(doc, footer, style, [&](Edr_Style_Context *own) {
      return processTable(state, footer, own, table, columnCount, rowCount, occupancy, column, row);
    });
  if (err != 0) Layout_ObjData_ensureMissing(doc, group);
  return err;
}

// Handles both a row, with inheritedHeight -1, and a wrapper group inside a row, which comes with
// the row's height. A wrapper starts no new row and gets no record; its cells carry on from the
// current column.
long processTableRow(Layout_State *state, Edr_Object *group, Edr_Style_Context *style, Edr_Object *table,
                     int32_t *columnCount, int32_t *rowCount, Layout_LengthList *occupancy, int32_t *column,
                     int32_t *row, int32_t inheritedHeight) {
  long result = 0;
  if (stackNearlyUsed(state, &result)) return result;
  Edr *doc = state->document;
  HiddenScope hidden(state, style);
  long err = 0;
  bool realRow = inheritedHeight == -1;
  if (realRow) {
    err = Layout_ObjData_ensurePresent(doc, group);
    if (err == 0) err = tableInfo_create(state, group, table, V::Edr_Style_PropertyValue_TableRow, -1, -1, style);
    if (err == 0) {
      tableInfo *info = Layout_ObjData_get(doc, group);
      // Taken before the row is counted, so the index starts at 0.
      info->rowIndex = *row;
      inheritedHeight = info->specifiedHeight;
      // Must be done before the row's cells are placed, as making their boxes looks up the cell
      // above through the trail.
      if (gTrail != nullptr) *gTrail = {group, gTrail->last};
      *column = 0;
      if (*row == INT32_MAX)
        err = layout_err::kNoMemory;
      else
        *row += 1;
      // One row of each claim is used up as a new row begins. This comes before the row's first
      // cell, otherwise columns would stay blocked for a row too long.
      for (int32_t k = 0; k < occupancy->capacity; k++)
        if (occupancy->entries[k].length > 0) occupancy->entries[k].length--;
    }
  }
  Walk walk = {state, table, columnCount, rowCount, occupancy, column, row};
  if (err == 0)
    err = forEachChildGroup(
        doc, group, style, [&](Edr_Object *child, Edr_Style_Context *own, uint16_t display, bool *) -> long {
          switch (display) {
            case V::Edr_Style_PropertyValue_InlineTable:
            case V::Edr_Style_PropertyValue_Table:
            case V::Edr_Style_PropertyValue_TableCaption:
            case V::Edr_Style_PropertyValue_TableColumn:
            case V::Edr_Style_PropertyValue_TableColumnGroup:
            case V::Edr_Style_PropertyValue_TableFooterGroup:
            case V::Edr_Style_PropertyValue_TableHeaderGroup:
            case V::Edr_Style_PropertyValue_TableRowGroup:
              return 0;
            case V::Edr_Style_PropertyValue_TableRow:
              return processTableRow(state, child, own, table, columnCount, rowCount, occupancy, column, row, -1);
            case V::Edr_Style_PropertyValue_TableCell: {
              // Done before the two kinds of cell part, so the list covers the column of a merged
              // cell as well.
              if (long e = coverColumn(occupancy, *column); e != 0) return e;
              if (valueOf(own, Edr_Style_PropertyType_WenaxTableCellVerticalMerging) ==
                  V::Edr_Style_PropertyValue_VerticallyMergedCell)
                return placeMergedCell(walk, child, own);
              return placeCell(walk, child, own, inheritedHeight);
            }
            default:
              // Part of this row, as its wrapper is transparent.
              return processTableRow(state, child, style, table, columnCount, rowCount, occupancy, column, row,
                                     inheritedHeight);
          }
        });
  // A wrapper has made no record, so there is nothing of its own to drop.
  if (err != 0 && realRow) Layout_ObjData_ensureMissing(doc, group);
  return err;
}

// Fills the record the object already has. The table's record must be filled before those of its
// cells, which take spacing, padding, collapse and borders from it. The column and row passed in
// serve to find the cell above and are not stored.
long tableInfo_create(Layout_State *state, Edr_Object *object, Edr_Object *table, uint16_t display, int32_t column,
                      int32_t row, Edr_Style_Context *style) {
  if (state == nullptr) return layout_err::kBadArgument;
  Edr *doc = state->document;
  tableInfo *info = Layout_ObjData_get(doc, object);
  if (info == nullptr) return layout_err::kBadArgument;
  // Has to come before the record is reset, which would lose the pointers to what it owns.
  releaseOwned(info);
  int32_t keptColumn = info->columnIndex;
  *info = tableInfo{};
  info->rowIndex = -1;
  info->columnIndex = keptColumn;
  info->continuationRow = -1;
  // Decided by the object and not by display, because processTable hands a wrapper its parent's
  // style, whose display can be that of the table.
  bool isTable = object == table;
  bool isCell = display == V::Edr_Style_PropertyValue_TableCell;
  tableInfo *tableRecord = isTable ? info : Layout_ObjData_get(doc, table);
  uint16_t ownKind = layoutKindOf(state, style);
  // A cell's box follows the kind of its table, even where the cell's own style names another.
  uint16_t tableKind = isTable                  ? ownKind
                       : tableRecord != nullptr ? Layout_TableInfo_layoutKind(tableRecord)
                                                : static_cast<uint16_t>(V::Edr_Style_PropertyValue_Auto);
  info->flags = (display & layout_tableinfo::kDisplayMask) |
                (static_cast<uint32_t>(V::Edr_Style_PropertyValue_Auto) << layout_tableinfo::kLayoutKindShift);

  // Both spans are at least 1, so a placed cell takes up at least one column and one row.
  info->rowSpan = spanOf(style, Edr_Style_PropertyType_WenaxTableRowSpan, Layout_getMaxTableRowSpan());
  info->columnSpan = spanOf(style, Edr_Style_PropertyType_WenaxTableColSpan, Layout_getMaxTableColumnSpan());
  sizeOf(style, Edr_Style_PropertyType_Width, &info->specifiedWidth, &info->widthPercentage);
  sizeOf(style, Edr_Style_PropertyType_Height, &info->specifiedHeight, &info->heightPercentage);
  switch (uint16_t v = valueOf(style, Edr_Style_PropertyType_VerticalAlign)) {
    case V::Edr_Style_PropertyValue_Baseline:
    case V::Edr_Style_PropertyValue_Bottom:
    case V::Edr_Style_PropertyValue_Middle:
    case V::Edr_Style_PropertyValue_Top:
      info->alignment = v;
      break;
    default:
      break;
  }
  // Rows and groups get no box.
  if (isTable || isCell) {
    if (long err = makeBox(state, object, info, style, tableKind, isCell, column, row); err != 0) return err;
  }
  if (isTable) {
    if (valueOf(style, Edr_Style_PropertyType_BorderCollapse) == V::Edr_Style_PropertyValue_Collapse)
      info->flags |= layout_tableinfo::kCollapse;
    info->horizontalSpacing = lengthOr(style, Edr_Style_PropertyType_BorderSpacingX, kOnePixel);
    info->verticalSpacing = lengthOr(style, Edr_Style_PropertyType_BorderSpacingY, kOnePixel);
    info->cellPadding = lengthOr(style, Edr_Style_PropertyType_WenaxCellPadding, 0);
  } else if (isCell && tableRecord != nullptr) {
    info->flags |= tableRecord->flags & layout_tableinfo::kCollapse;
    info->horizontalSpacing = tableRecord->horizontalSpacing;
    info->verticalSpacing = tableRecord->verticalSpacing;
  }
  if (isCell) {
    int32_t padding = tableRecord != nullptr ? tableRecord->cellPadding : 0;
    static constexpr struct {
      int32_t property;
      int32_t tableInfo::*field;
    } kPaddings[] = {{Edr_Style_PropertyType_PaddingTop, &tableInfo::paddingTop},
                     {Edr_Style_PropertyType_PaddingBottom, &tableInfo::paddingBottom},
                     {Edr_Style_PropertyType_PaddingLeft, &tableInfo::paddingLeft},
                     {Edr_Style_PropertyType_PaddingRight, &tableInfo::paddingRight}};
    // The table's cell padding is the default for each side, and a side the cell states itself
    // goes its own way. With a cell padding of 682 and an explicit left padding of 0, the left is
    // 0 and the other three are 682.
    for (const auto &p : kPaddings) {
      int32_t v = padding;
      if (Edr_Style_isExplicitProperty(style, p.property)) Layout_Style_getLength(style, p.property, &v);
      info->*p.field = v;
    }
    // The table asks for borders around every cell; the sides only, as no cell of it has diagonals.
    if (tableRecord != nullptr && Layout_TableInfo_cellBorders(tableRecord) != 0) {
      // Comes after makeBox so that these sides replace the ones read from the cell's style.
      Edr_Layout_BoxAttrs &b = info->box->u.box;
      Edr_Style_Color black{};
      Edr_Style_Color_setRgba(&black, 0x000000FFu);
      for (Layout_BorderSide *side : {&b.left, &b.top, &b.bottom, &b.right})
        *side = {layout_border::kSolid, black, kOnePixel, kLayout_ExpandDefault};
    }
  }
  // Called once the borders are final, since the hook is given the box. The fill parameters belong
  // to the record and are freed by releaseOwned.
  if ((isTable || isCell) && Layout_getHooks()->tableFill != nullptr) {
    if (long err = Layout_getHooks()->tableFill(state, style, info->box, &info->fillParams); err != 0) return err;
  }
  info->marginLeft = lengthOr(style, Edr_Style_PropertyType_MarginLeft, 0);
  // The bits put in at the start must be cleared first, or the two values would be mixed together.
  info->flags = (info->flags & ~layout_tableinfo::kLayoutKindMask) |
                (static_cast<uint32_t>(ownKind) << layout_tableinfo::kLayoutKindShift);
  if (valueOf(style, Edr_Style_PropertyType_WenaxTableCellBorders) == V::Edr_Style_PropertyValue_WenaxTableCellBorders)
    info->flags |= static_cast<uint32_t>(V::Edr_Style_PropertyValue_WenaxTableCellBorders)
                   << layout_tableinfo::kCellBordersShift;
  return 0;
}

long processColumnStyles(Edr_Object *column, Edr_Style_Context *style, Edr_Object *table, int group) {
  Edr *doc = Edr_Style_Context_getEdr(style);
  tableInfo *info = Layout_ObjData_get(doc, table);
  if (info == nullptr) return layout_err::kBadArgument;
  int32_t start = info->columnStyleCount;
  int32_t span = spanOf(style, Edr_Style_PropertyType_WenaxTableColSpan, Layout_getMaxTableColumnSpan());
  // A group fills slots for its own span first, which gives its columns a base style and covers a
  // group without column children.
  if (long err = declareColumns(doc, info, column, span, group != 0); err != 0) return err;
  if (!group) return 0;
  int32_t afterGroup = info->columnStyleCount;
  // Going back to the start lets the child columns be merged over the group's slots. From start 2,
  // a span of 3 fills slots 2 to 4; two children then refine 2 and 3.
  info->columnStyleCount = start;
  long err = forEachChildGroup(
      doc, column, style, [&](Edr_Object *child, Edr_Style_Context *own, uint16_t display, bool *stop) -> long {
        // A child that is not a column ends the group without an error: the columns before it
        // count, those after it are not looked at.
        if (display != V::Edr_Style_PropertyValue_TableColumn) {
          Layout_ObjData_ensureMissing(doc, column);
          *stop = true;
          return 0;
        }
        return declareColumns(doc, info, child,
                              spanOf(own, Edr_Style_PropertyType_WenaxTableColSpan, Layout_getMaxTableColumnSpan()),
                              false);
      });
  if (err != 0) return err;
  // The larger of the two ends counts. In the example the children end at 4 and the group at 5, so
  // the count is 5 and slot 4 is the last of the group; children reaching 7 would make it slot 6.
  info->columnStyleCount = std::max(info->columnStyleCount, afterGroup);
  if (info->columnStyleCount > 0) info->columnStyles[info->columnStyleCount - 1].lastOfGroup = 1;
  return 0;
}

// Looks for tables at any depth in the cell. A table found is prepared and not searched here, as
// its own cells go through placeCell and so through this method again.
long processGroup(Layout_State *state, Edr_Object *cell, Edr_Style_Context *style) {
  long result = 0;
  if (stackNearlyUsed(state, &result)) return result;
  return forEachChildGroup(
      state->document, cell, style, [&](Edr_Object *child, Edr_Style_Context *own, uint16_t display, bool *) {
        return display == V::Edr_Style_PropertyValue_Table ? Edr_Layout_Table_preprocessTable(state, child, own)
                                                           : processGroup(state, child, own);
      });
}

long Elt_dropCacheCallback(Edr *document, Edr_Object *object, int *, int *, void *) {
  Layout_ObjData_ensureMissing(document, object);
  return 0;
}

// Drops the records met from the group downwards, so that the next preparation builds the grid
// afresh. A null state or group is nothing to do.
long Elt_dropCache(Layout_State *state, Edr_Object *group) {
  if (state == nullptr || group == nullptr) return 0;
  return Edr_traverse(state->document, Elt_dropCacheCallback, nullptr, nullptr, 1, group);
}

// Can be called again at little cost, as chooseArea does for each area it tries: a record with its
// three width lists is taken as finished, and one that lacks a list has just its widths worked
// out.
long Edr_Layout_Table_preprocessTable(Layout_State *state, Edr_Object *table, Edr_Style_Context *style) {
  if (state == nullptr || !isGroup(table)) return layout_err::kBadArgument;
  long result = 0;
  if (stackNearlyUsed(state, &result)) return result;
  // Tables nested in cells deeper than the limit get no grid: they flow as blocks.
  NestingScope nesting;
  // Success without a record is how this is told to the caller: chooseArea finds none and answers
  // that the table does not fit. With a limit of 4, a table at depth 5 ends here.
  if (nesting.depth() > Layout_getMaxTableNesting()) return 0;
  if (Pal_Thread_testShutdown() == layout_err::kStopped) return layout_err::kStopped;
  tableInfo *info = Layout_ObjData_get(state->document, table);
  if (info == nullptr) {
    if (long err = Elt_buildBasicTable(state, table, style); err != 0) return err;
    // Asked again after the build, which can take long for a big table, before the widths are
    // begun.
    if (Pal_Thread_testShutdown() == layout_err::kStopped) return layout_err::kStopped;
    if (Layout_ObjData_get(state->document, table) == nullptr) return 0;
  } else if (info->specifiedList != nullptr && info->minimumList != nullptr && info->maximumList != nullptr) {
    return 0;
  }
  return Elt_calculateTableWidths(state, table, style);
}

// The style is used to find the document. The result still belongs to the table's record and must
// not be destroyed or kept beyond it. Slots between count and capacity may be asked for and give
// null when no column filled them.
const Edr_Style_Context *columnStyleOf(Edr_Object *table, const Edr_Style_Context *style, int32_t column) {
  const tableInfo *info = Layout_ObjData_get(Edr_Style_Context_getEdr(style), table);
  if (info == nullptr || column < 0 || column >= info->columnStyleCapacity) return nullptr;
  return info->columnStyles[column].style;
}

long addColumnSpecificStyling(Edr_Object *table, Edr_Object *, Edr_Style_Context **style, int32_t column) {
  if (style == nullptr || *style == nullptr) return layout_err::kBadArgument;
  const Edr_Style_Context *columnStyle = columnStyleOf(table, *style, column);
  if (columnStyle == nullptr) return 0;
  // The merge changes the context, so the caller gets a copy first and others that use the same
  // style are not affected. *style may be another context afterwards, and earlier copies of the
  // pointer must not be used.
  if (long err = Edr_Style_Context_copyAndRelease(style); err != 0) return err;
  // Merged in the same order as in declareColumns: what the style already states wins, and the
  // column supplies the rest.
  return Edr_Style_Context_merge(*style, columnStyle);
}

void Edr_Layout_Table_dropCache(Layout_State *state, Edr_Object *group) { Elt_dropCache(state, group); }

// Connects the table code to the layout through the shared hooks. The processTable hook gets
// Layout_processTable, which lays a table out in the flow, and not the grid walk named
// processTable above.
void Layout_installTables(void) {
  Layout_Hooks *h = Layout_getHooks();
  h->tableDropCache = Edr_Layout_Table_dropCache;
  h->processTable = Layout_processTable;
}
