// Row heights and cells: each cell laid out in a cell state of its row's part, the rows sized from their
// cells and spans, the cells placed with their boxes once their rows are complete, and continued in the next
// part where their row goes on.
#include "layout/tableheights.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "display/staticobject.h"
#include "edr/docprops.h"
#include "edr/edr.h"
#include "edr/edrinternalapi.h"
#include "edr/style.h"
#include "edr/stylecontext.h"
#include "image/gradient.h"
#include "layout/block.h"
#include "layout/contentwidths.h"
#include "layout/box.h"
#include "layout/errors.h"
#include "layout/hooks.h"
#include "layout/lengthlist.h"
#include "layout/margin.h"
#include "layout/packer.h"
#include "layout/pageflow.h"
#include "layout/state.h"
#include "layout/style.h"
#include "layout/tableflow.h"
#include "layout/tablegrid.h"
#include "layout/tableinfo.h"
#include "layout/tablewidths.h"
#include "layoutstore/displaylist.h"
#include "pal/inline_buffer.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "tablepart.h"
#include "tablewalk.h"

namespace {

using V = Edr_Style_PropertyValue;
using layout_internal::CellPlace;
using layout_internal::cellPlace;
using layout_internal::clamp32;
using layout_internal::forEachChildGroup;
using layout_internal::HiddenScope;
using layout_internal::rowsChanged;
using layout_internal::StyleGuard;
using layout_internal::sumLengths;
using layout_internal::TableInsets;
using layout_internal::tableInsets;

// Stands in a continuation's row list for a row not known yet. Row indexes start at 0, so
// timesListed never matches it and inRange refuses it, until finishCompletedCells overwrites it
// with the row that went on.
constexpr int32_t kFreeEntry = -2;

// A null style reads as 0, so callers can compare the result with a keyword without testing the
// style first.
uint16_t valueOf(const Edr_Style_Context *s, int32_t p) {
  return s == nullptr ? 0 : Edr_Style_getProperty(s, p, nullptr, nullptr);
}

int32_t widthOf(const tableInfo *info, Layout_BorderSide Edr_Layout_BoxAttrs::*side) {
  return layout_internal::borderWidthOf(info, side);
}

// Reaches the table's own record through the part's table data. Null when the part has no table
// data or the lookup gives nothing, so callers test it.
tableInfo *tableRecord(const Layout_State *part) {
  const Layout_TableData *data = Layout_getTableData(part);
  return data != nullptr ? Layout_ObjData_get(part->document, data->table) : nullptr;
}

// Tests both count and capacity, since count is set by hand in places and need not match the room
// there is. The index is 64 bits wide, so a sum of row numbers can be passed without wrapping.
bool inRange(const Layout_LengthList *list, int64_t k) {
  return list != nullptr && k >= 0 && k < list->count && k < list->capacity;
}

// The cell's content box in a part of area A, where the table's top lies `offset` above the area's top.
BoundingBox contentBox(const tableInfo *table, const tableInfo *cell, const BoundingBox &a, int64_t offset,
                       const CellPlace &place) {
  // The y axis points up: moving down the table subtracts from y1. With y1 1000, offset 0, top
  // inset 5, spacing 10, the cell's top border and padding 8 and 200 of rows above, the content
  // starts at 777. The bottom is the part's own end, because the row's height is not known yet.
  // finishCellState works out the outer box from the same terms, so the two must change together.
  TableInsets t = tableInsets(table);
  int64_t cellLeft = int64_t{widthOf(cell, &Edr_Layout_BoxAttrs::left)} + cell->paddingLeft;
  int64_t cellRight = int64_t{widthOf(cell, &Edr_Layout_BoxAttrs::right)} + cell->paddingRight;
  int64_t cellTop = int64_t{widthOf(cell, &Edr_Layout_BoxAttrs::top)} + cell->paddingTop;
  int64_t left = int64_t{a.x0} + t.left + cellLeft + t.spacingX + place.x;
  int64_t right = int64_t{a.x0} + place.x + place.width + t.right - cellRight;
  int64_t top = int64_t{a.y1} + offset - t.spacingY - t.top - cellTop - place.rowsAbove;
  BoundingBox box = {clamp32(left), a.y0, clamp32(right), clamp32(top)};
  // Borders and padding wider than the column, or a row starting below the part's end, would turn
  // the box inside out. It is kept at least one unit wide and high by moving the right and top
  // edges.
  if (box.x1 <= box.x0) box.x1 = clamp32(int64_t{box.x0} + 1);
  if (box.y1 <= box.y0) box.y1 = clamp32(int64_t{box.y0} + 1);
  return box;
}

// How often the cell data lists the row.
int32_t timesListed(const Layout_CellData *data, int32_t row) {
  // Duplicates count on purpose: a row listed twice has gone on into two further parts, and this
  // number is compared with the row's continuationCount.
  int32_t n = 0;
  if (data != nullptr && data->continuedRows != nullptr)
    for (int32_t i = 0; i < data->continuedRowCount; i++)
      if (data->continuedRows[i] == row) n++;
  return n;
}

// The row list belongs to its cell data, so both go together. copyCellData gives each copy a list
// of its own to keep this true.
void freeCellData(Layout_CellData *data) {
  if (data == nullptr) return;
  Pal_Mem_free(data->continuedRows);
  Pal_Mem_free(data);
}

// A copy of the cell data with one more list entry when extra is not INT_MIN.
Layout_CellData *copyCellData(const Layout_CellData *from, int32_t extra) {
  auto *copy = static_cast<Layout_CellData *>(Pal_Mem_calloc(1, sizeof(Layout_CellData)));
  if (copy == nullptr) return nullptr;
  *copy = *from;
  // The assignment above also copied the pointer to the source's list. It is cleared so that a
  // copy with no rows does not end up owning, and later freeing, the source's array.
  copy->continuedRows = nullptr;
  int64_t count = from->continuedRowCount + (extra != INT32_MIN ? 1 : 0);
  if (count > 0) {
    // Keeps the byte size of the list within 32 bits: with 4-byte entries, a count above 536870911
    // is refused and reported as no memory.
    if (count > INT32_MAX / static_cast<int64_t>(sizeof(int32_t))) {
      Pal_Mem_free(copy);
      return nullptr;
    }
    copy->continuedRows = static_cast<int32_t *>(Pal_Mem_malloc(static_cast<size_t>(count) * sizeof(int32_t)));
    if (copy->continuedRows == nullptr) {
      Pal_Mem_free(copy);
      return nullptr;
    }
    if (from->continuedRowCount > 0 && from->continuedRows != nullptr)
      std::memcpy(copy->continuedRows, from->continuedRows,
                  static_cast<size_t>(from->continuedRowCount) * sizeof(int32_t));
    // The new entry goes last, after the rows listed for the earlier parts.
    if (extra != INT32_MIN) copy->continuedRows[count - 1] = extra;
  }
  copy->continuedRowCount = static_cast<int32_t>(count);
  return copy;
}

// The state's cell states: the children that carry cell data of their own.
bool isCellOf(const Layout_State *child, const Layout_State *part) {
  // A part has other children besides cells. The finishPage handler serves as the mark of a cell
  // state, and finishCell clears cellData, so a state that has been finished no longer passes.
  return child->cellData != nullptr && child->cellData != part->cellData && child->finishPage == finishCell;
}

// Takes the state out of its part's list before destroying it, so the part keeps no pointer to it.
// It does not free the cell data: callers run the finish handler first.
void destroyCellState(Layout_State *part, Layout_State *cell) {
  if (part->children != nullptr) Layout_StateList_remove(part->children, cell);
  Layout_StateList_recDestroy(cell->children);
  cell->children = nullptr;
  Layout_State_destroy(cell);
}

// The first row that settling the spans ending at or before the row can change.
int64_t firstSettled(const Layout_LengthList *columns, int32_t row) {
  // INT32_MAX stands for no span at all. A span that starts at row 3 with length 2 ends at 3 + 2 -
  // 1 = 4, so it counts for row 4 but not for row 3. The test has to match the one in
  // finishSpanCalculations, which changes the heights, and this has to run before it, as it clears
  // the spans looked at here.
  int64_t first = INT32_MAX;
  for (int32_t k = 0; columns != nullptr && k < std::min(columns->count, columns->capacity); k++) {
    const Layout_LengthEntry &e = columns->entries[k];
    if (e.pendingSpanLength > 1 && int64_t{e.pendingSpanStart} + e.pendingSpanLength - 1 <= row)
      first = std::min<int64_t>(first, e.pendingSpanStart);
  }
  return first;
}

// Whether a pending span in the columns reaches past the row.
bool spanReachesPast(const Layout_LengthList *columns, int32_t row) {
  // Uses the same end formula as firstSettled with the opposite comparison: a span ending exactly
  // at the row does not reach past it.
  for (int32_t k = 0; columns != nullptr && k < std::min(columns->count, columns->capacity); k++) {
    const Layout_LengthEntry &e = columns->entries[k];
    if (e.pendingSpanLength > 1 && int64_t{e.pendingSpanStart} + e.pendingSpanLength - 1 > row) return true;
  }
  return false;
}

// A child list counts as content by being there; its entries are not looked at.
bool holdsContent(const Layout_State *s) {
  return Edr_Layout_List_hasContent(s->list) || Edr_Layout_List_hasContent(s->secondaryList) ||
         s->children != nullptr;
}

// The cell's content height over its states: from its content's top down to where its last state's content
// ends, each continuation counting from where the cell's content lies before it.
int32_t contentHeightOf(Layout_State *first) {
  // Takes the lowest point over all states. If the first state starts at 900 and ends at 100 it
  // gives 800; a continuation with partOffset 820, content from 1000 down to 700, gives 1000 + 820
  // - 700 = 1120, which is the height. The cell data of every state must still be there, so this
  // runs before any of them is finished.
  int64_t height = 0;
  for (Layout_State *s = first; s != nullptr; s = s->nextPart) {
    BoundingBox *used = nullptr;
    Packer_usedArea(s->packer, &used);
    // An empty used area holds no real y0, so the state is left out instead of adding a false
    // height.
    if (!(used->x0 < used->x1 && used->y0 < used->y1)) continue;
    height = std::max(height, int64_t{s->cellData->contentTop} + s->partOffset - used->y0);
  }
  return clamp32(height);
}

// How many further parts the row goes into: as often as some cell state lists it.
int32_t partsListing(const Layout_TableData *data, int32_t row) {
  // The greatest count wins, not the sum: three cells of a row that each list it once have taken
  // it into one further part, not three.
  int32_t most = 0;
  for (Layout_State *p = data->firstPart; p != nullptr; p = p->nextPart) {
    if (p->children == nullptr) continue;
    for (Layout_State *c = p->children->first; c != nullptr; c = c->next)
      if (c->cellData != nullptr && c->finishPage == finishCell) most = std::max(most, timesListed(c->cellData, row));
  }
  return most;
}

// Lets go of the last continuation of a cell, and of the rows it alone took into a further part.
void dropContinuation(Layout_TableData *data, Layout_State *previous, Layout_State *last) {
  // The rows are copied out first because finishCell frees the list they stand in.
  std::vector<int32_t> rows;
  if (last->cellData != nullptr && last->cellData->continuedRows != nullptr)
    rows.assign(last->cellData->continuedRows, last->cellData->continuedRows + last->cellData->continuedRowCount);
  // Cut from the chain before the state is destroyed, so that no later walk over nextPart reaches
  // it.
  previous->nextPart = nullptr;
  finishCell(last, 0);
  destroyCellState(last->parent, last);
  // The counts are worked out anew from the states that remain. Subtracting one would be wrong
  // where another cell of the same row still reaches that part.
  Layout_LengthList *heights = data->rowHeights;
  for (int32_t row : rows)
    if (inRange(heights, row)) heights->entries[row].continuationCount = partsListing(data, row);
}

// Whether the row, laid out from the top of the cell whose content box is given, goes past the part's end.
bool rowGoesOn(const tableInfo *table, const tableInfo *cell, const BoundingBox &box, const BoundingBox &area,
               const Layout_LengthList *rowHeights) {
  // A row without an entry in the heights has no known end, so it does not go on.
  if (!inRange(rowHeights, cell->rowIndex)) return false;
  // Goes back from the content's top to the row's top by adding what contentBox took off. With
  // content at 500, border 2, padding 8 and spacing 10 the row starts at 520; a length of 600 ends
  // it at -80, past a part ending at 0. The row's length must already include this cell.
  int64_t rowTop = int64_t{box.y1} + widthOf(cell, &Edr_Layout_BoxAttrs::top) + cell->paddingTop +
                   tableInsets(table).spacingY;
  return rowTop - rowHeights->entries[cell->rowIndex].length < area.y0;
}

// Lays one cell out in the part of the current row: its cell state, its content through the block handler,
// its content height and its row's height.
long layoutCell(Layout_State **handle, Edr_Object *table, Edr_Object *cell, Edr_Style_Context *style,
                Layout_LengthList *columnWidths, Layout_LengthList *rowSpecified, Layout_LengthList *rowHeights) {
  Layout_State *first = *handle;
  Edr *doc = first->document;
  Layout_TableData *data = Layout_getTableData(first);
  if (data == nullptr) return layout_err::kNoMemory;
  tableInfo *info = Layout_ObjData_get(doc, cell);
  bool word = data->layoutKind == V::Edr_Style_PropertyValue_WenaxWordTableLayout;
  if (info == nullptr) {
    // A cell covered by a vertical merge still takes its width in the row.
    if (valueOf(style, Edr_Style_PropertyType_WenaxTableCellVerticalMerging) ==
        V::Edr_Style_PropertyValue_VerticallyMergedCell) {
      int32_t w = 0;
      Layout_Style_getPixelsOrLength(style, Edr_Style_PropertyType_Width, &w);
      data->runningX = clamp32(int64_t{data->runningX} + w);
    }
    return 0;
  }
  // The column range of the first part holds for the whole table portion, and its end is
  // exclusive: with columns 4 to 8, a cell in column 8 is skipped. Such a cell gets no state and
  // adds nothing to the row's height.
  Layout_State *portion = data->firstPart != nullptr ? data->firstPart : first;
  if (info->columnIndex < portion->portionFirstColumn || info->columnIndex >= portion->portionEndColumn) return 0;
  tableInfo *t = Layout_ObjData_get(doc, table);
  if (t == nullptr) return layout_err::kNoMemory;
  StyleGuard held;
  Edr_Style_Context *own = nullptr;
  if (long err = layout_internal::cellStyle(table, cell, style, info->columnIndex, &held, &own); err != 0) return err;
  // Baseline in a cell means the row's own alignment, or 0 without a current row. It is written
  // into the record before initRotatedCellContext and alignContent read it from there.
  if (Layout_TableInfo_verticalAlign(info) == V::Edr_Style_PropertyValue_Baseline) {
    uint32_t rowAlign = data->currentRow != nullptr ? Layout_TableInfo_verticalAlign(data->currentRow) : 0;
    info->alignment = (info->alignment & ~layout_tableinfo::kVerticalAlignMask) | rowAlign;
  }
  Layout_State *rowPart = data->currentRowPart != nullptr ? data->currentRowPart : first;
  // Lives on the stack and owns no list; createCellChild makes its own copy. It takes runningX as
  // it is before this cell's width is added.
  Layout_CellData cellData = {cell, 0, 0, nullptr, data->runningX, 0};
  CellPlace place = cellPlace(portion, data, info, &cellData);
  BoundingBox area = *Packer_getLayoutArea(rowPart->packer);
  BoundingBox box = contentBox(t, info, area, rowPart->partOffset, place);
  // Moves on to the next cell of the row. This comes after cellPlace, which was given the position
  // before the move.
  if (word) data->runningX = clamp32(int64_t{data->runningX} + place.width);
  Layout_State *state = nullptr;
  if (long err = createCellChild(rowPart, &state, &cellData, &box); err != 0) return err;
  // rowsAbove counts from the table's top, partOffset is where the part starts in it. With 1300 of
  // rows above and a part starting at 1000, 300 of this part is already used by other rows; when
  // the two are equal, the cell stands at the part's top and its area stays as it is.
  if (int64_t{place.rowsAbove} > rowPart->partOffset) {
    // Below other rows of the part, a first line that does not fit takes the cell on to the next part
    // instead of running past this one: the cell's area reaches up to the part's top, taken above the cell.
    BoundingBox reach = {box.x0, box.y0, box.x1, std::max(area.y1, box.y1)};
    Packer_setLayoutArea(state->packer, &reach);
    Packer_setMargins(state->packer, 0, 0, 0, 0);
    BoundingBox above = {box.x0, box.y1, box.x1, reach.y1};
    if (above.y0 < above.y1) {
      // The strip above the cell is marked as taken, so content still starts at box.y1. Placing it
      // also counts it as used, so the used area is emptied again; otherwise contentHeightOf and
      // alignContent would measure the strip as content.
      if (long err = Packer_place(state->packer, &above); err != 0) return err;
      BoundingBox *used = nullptr;
      Packer_usedArea(state->packer, &used);
      *used = {0, 0, 0, 0};
    }
  }
  // Hidden rows and tables hide their cells, whichever part they fall in.
  bool hidden = (first->blockFlags & layout_block::kHidden) != 0;
  state->blockFlags = (state->blockFlags & ~layout_block::kHidden) | (hidden ? layout_block::kHidden : 0);
  // The flag goes onto the record's box as well, because finishCellState copies it from there to
  // the box it draws. It is cleared as well as set, so nothing stays from an earlier layout.
  if (info->box != nullptr)
    info->box->flags = (info->box->flags & ~edr_layout_flag::kHidden) | (hidden ? edr_layout_flag::kHidden : 0);

  if (long err = Layout_State_pushBlock(state); err != 0) return err;
  Layout_State_CurrentBlock_init(state, own, 0, 0);
  // The content box already lies inside the cell's borders and padding.
  state->current.edgeMask = 15;
  // Has to run before the content is laid out: it resets the extents the content is measured by,
  // and decides the kRotated flag tested after the block handler returns.
  initRotatedCellContext(state, info, own);
  Margin fresh;
  Margin_init(&fresh);
  // The block handler moves this on to the state in which the content ended. Popping the block and
  // measuring the end work on it, not on the first state.
  Layout_State *last = state;
  Layout_ProcessBlockFn block = state->processBlock != nullptr ? state->processBlock : Layout_processBlockOriginal;
  // The result is kept and not acted on until the block is popped and empty continuations are
  // gone, so the states are left in order on failure too. 4099 comes back the same way, and then
  // neither the content height nor the row's height is updated from this cell.
  long err = block(&last, own, cell, &fresh);
  if (info->alignment & layout_tableinfo::kRotated) {
    // While nothing is recorded, extentX0 is above extentX1 and the extent is 0. It is stored in
    // the first and last state, where alignContent uses it as a limit on the downward move.
    int32_t extent = last->rotated.extentX0 <= last->rotated.extentX1
                         ? clamp32(int64_t{last->rotated.extentX1} - last->rotated.extentX0)
                         : 0;
    state->cellData->rotatedExtent = extent;
    last->cellData->rotatedExtent = extent;
  }
  if (last->drawingmlDirectCompanion) rowPart->drawingmlDirectCompanion = 1;
  Layout_State_popBlock(last);
  // A continuation that got nothing (the content ended just where a part did) is let go again.
  while (last != state && !holdsContent(last)) {
    // The chain links forward only, so the state before the last is found by walking from the
    // first. The first state stays even when it is empty, so the cell keeps a state to finish.
    Layout_State *previous = state;
    while (previous->nextPart != last) previous = previous->nextPart;
    dropContinuation(data, previous, last);
    last = previous;
  }
  BoundingBox *used = nullptr;
  Packer_usedArea(last->packer, &used);
  if (used->x0 < used->x1 && used->y0 < used->y1) {
    // The spacing after the last paragraph stops at the end of the part, as it does at a page's end.
    int64_t floor = std::min(used->y0, Packer_getLayoutArea(last->packer)->y0);
    used->y0 = clamp32(std::max(int64_t{used->y0} - Margin_value(&fresh), floor));
  }
  if (err != 0) return err;
  info->contentHeight = contentHeightOf(state);
  // Raises the row's length to fit this cell, which rowGoesOn below depends on.
  if (long e = calculateCellHeight(rowPart, cell, own, columnWidths, rowSpecified, rowHeights); e != 0) return e;
  // A row already taller than what is left of the part goes on in the next: so does this cell.
  if (info->rowSpan == 1 && last == state && rowGoesOn(t, info, box, area, rowHeights))
    return createNextCell(state);
  return 0;
}

// A row: its cells, then the cells completed with it, then the part for the next row. 4099 from a cell ends
// the table's walk after this row.
long layoutRow(Layout_State **handle, Edr_Object *table, Edr_Object *row, Edr_Style_Context *style,
               Layout_LengthList *columnWidths, Layout_LengthList *rowSpecified, Layout_LengthList *rowHeights) {
  // A collapsed row is skipped before it becomes the current row: its cells get no states and its
  // height is not raised.
  if (valueOf(style, Edr_Style_PropertyType_Visibility) == V::Edr_Style_PropertyValue_Collapse) return 0;
  Layout_State *first = *handle;
  Layout_TableData *data = Layout_getTableData(first);
  tableInfo *info = Layout_ObjData_get(first->document, row);
  tableInfo *t = Layout_ObjData_get(first->document, table);
  if (data == nullptr || info == nullptr || t == nullptr) return layout_err::kNoMemory;
  data->currentRow = info;
  // Each row of a word-processing table starts at its own indent.
  data->runningX = layout_internal::boundedHeight(first) ? info->marginLeft : 0;
  // Walks the row as a group of its own, which brings its cells back to layoutCell through the
  // same dispatch.
  long err = calculateTreeHeights(handle, table, row, style, columnWidths, rowSpecified, rowHeights);
  bool ended = err == kLayout_DoesNotFit;
  if (err != 0 && !ended) return err;
  // With a specified table height, outside the word-processing kinds, the rows may still grow
  // after the walk when Elt_calculateTableHeights shares out the rest. Finishing cells now would
  // place boxes by heights that change later, so it waits for the end.
  bool settle = Layout_TableInfo_isWenaxKind(Layout_TableInfo_layoutKind(t)) || t->specifiedHeight == 0;
  // A span that is still open may yet raise this row or ones before it, so no cell is finished
  // until the spans have closed.
  if (settle && !spanReachesPast(columnWidths, info->rowIndex)) {
    // This order matters: firstSettled reads the pending spans that finishSpanCalculations clears,
    // and finishCompletedCells needs the heights it leaves behind.
    rowsChanged(data, firstSettled(columnWidths, info->rowIndex));
    finishSpanCalculations(columnWidths, rowHeights, info->rowIndex);
    if (long e = finishCompletedCells(handle, info->rowIndex, style); e != 0) return e;
  }
  // The search starts at the present part, so the rows move forward through the parts and do not
  // return to an earlier one.
  Layout_State *from = data->currentRowPart != nullptr ? data->currentRowPart : first;
  data->currentRowPart = getStateForNextRow(from, rowHeights);
  return ended ? kLayout_DoesNotFit : 0;
}

// What the boxes finished in one call share; finishCompletedCells fills it when the first cell is
// ready.
struct FinishContext {
  int32_t zOrder;
  bool rtl;
  int32_t docType;
};

// The order of the tests decides: outside HTML, a document whose dictionary knows "DTable" gets
// the flow order even if it is a Word one. The lookup is made once for a table, as
// finishCompletedCells keeps the result in the table data.
int32_t cellZOrder(Edr *doc) {
  int32_t type = doc != nullptr ? Edr_Internal_docType(doc) : 0;
  if (type != edr_doctype::kHtml && doc != nullptr) {
    uint32_t atom = 0;
    if (Edr_Dict_findCharString(doc, "DTable", &atom) == 0 && atom != 0) return edr_zorder::kFlow;
  }
  if (type == edr_doctype::kMsWord || type == edr_doctype::kWordml) return 2;
  return edr_zorder::kBackground;
}

// The content's move inside the finished box of a cell state.
void alignContent(Layout_State *cell, const tableInfo *info, const BoundingBox &box, bool bounded) {
  BoundingBox *used = nullptr;
  Packer_usedArea(cell->packer, &used);
  // With no content there is no bottom edge to align by, so used->y0 must not be read as one
  // below.
  bool empty = !(used->x0 < used->x1 && used->y0 < used->y1);
  // Where the cell's content starts.
  const int32_t areaTop = cell->cellData->contentTop;
  uint16_t align = Layout_TableInfo_verticalAlign(info);
  if (info->alignment & layout_tableinfo::kRotated) {
    const Layout_RotatedText &r = cell->rotated;
    // No extents were recorded, so there is nothing to move and no position to move it from.
    if (r.extentX0 > r.extentX1) return;
    // Brings the middle of the content to the middle of the box. For a box from 100 to 300 and
    // content from 0 to 50 the move is (400 - 50) / 2 = 175, giving 175 to 225.
    int64_t centred = (int64_t{box.x0} + box.x1 - r.extentX0 - r.extentX1) / 2;
    int64_t dx;
    switch (r.lineAlign) {
      case V::Edr_Style_PropertyValue_Middle:
      case V::Edr_Style_PropertyValue_Center:
        dx = centred;
        break;
      case V::Edr_Style_PropertyValue_Left:
        dx = int64_t{box.x0} - r.extentX0;
        break;
      case V::Edr_Style_PropertyValue_Right:
        dx = int64_t{box.x1} - r.extentX1;
        break;
      default:
        dx = bounded ? int64_t{box.x1} - r.extentX1 : centred;
        break;
    }
    int64_t dy = 0;
    if (info->rowSpan >= 2 && !empty) {
      // Half the free height, so the content moves down towards the middle of its rows, but by no
      // more than the rotated extent. A box 600 high with 200 used gives 300 - 100 = 200; an
      // extent of 150 limits it to 150.
      int64_t h = (int64_t{box.y1} - box.y0) / 2 - (int64_t{used->y1} - used->y0) / 2;
      if (cell->cellData != nullptr && cell->cellData->rotatedExtent < h) h = cell->cellData->rotatedExtent;
      dy = -h;
    }
    Edr_Layout_List_moveByOffset(cell->list, clamp32(dx), clamp32(dy));
    return;
  }
  // The edges of the room left inside the borders and padding, between which the content is
  // aligned.
  int64_t bottomInside = int64_t{box.y0} + widthOf(info, &Edr_Layout_BoxAttrs::bottom) + info->paddingBottom;
  int64_t topInside = int64_t{box.y1} - widthOf(info, &Edr_Layout_BoxAttrs::top) - info->paddingTop;
  int64_t contentBottom = empty ? bottomInside : used->y0;
  int64_t topMove = topInside - areaTop;
  // Moves the content's middle to the room's middle. With room from 1000 down to 400 and content
  // from 1000 to 900, (1400 - 1900) / 2 = -250, leaving 250 above and below.
  int64_t middleMove = (bottomInside + topInside - contentBottom - areaTop) / 2;
  int64_t bottomMove = bottomInside - contentBottom;
  int64_t dy = topMove;
  // The two modes differ for baseline: with a bounded height it stays at the top, without one it
  // is centred like middle.
  if (bounded) {
    if (align == V::Edr_Style_PropertyValue_Bottom) dy = bottomMove;
    if (align == V::Edr_Style_PropertyValue_Middle) dy = middleMove;
  } else {
    if (align == V::Edr_Style_PropertyValue_Baseline || align == V::Edr_Style_PropertyValue_Middle) dy = middleMove;
    if (align == V::Edr_Style_PropertyValue_Bottom) dy = bottomMove;
  }
  Edr_Layout_List_moveByOffset(cell->list, 0, clamp32(dy));
  if (cell->secondaryList != nullptr) Edr_Layout_List_moveByOffset(cell->secondaryList, 0, clamp32(dy));
}

// Places the box of one cell state of a completed cell in its part, aligns the content in it and finishes
// the state (which is then destroyed).
long finishCellState(Layout_State *part, Layout_State *cell, const FinishContext &fc, bool drawn) {
  // A state that is not drawn still goes through its finish handler, which frees its cell data,
  // and is then destroyed. Its error is handed back after that.
  if (!drawn) {
    long err = cell->finishPage != nullptr ? cell->finishPage(cell, 0) : 0;
    destroyCellState(part, cell);
    return err;
  }
  Layout_TableData *data = Layout_getTableData(part);
  Edr *doc = part->document;
  tableInfo *info = Layout_ObjData_get(doc, cell->cellData->cell);
  tableInfo *t = tableRecord(part);
  if (data == nullptr || info == nullptr || t == nullptr || info->box == nullptr) return layout_err::kNoMemory;
  Edr_Layout_StaticObject *object =
      Edr_Layout_StaticObject_create(nullptr, LayoutObject_Box, cell->cellData->cell, nullptr, 0);
  if (object == nullptr) return layout_err::kNoMemory;
  Edr_Layout_BoxAttrs &b = object->u.box;
  // Works on a copy: the borders are changed below for this part alone, while the record's box
  // serves the cell's states in other parts.
  if (long err = Edr_Layout_BoxAttrs_copy(&b, &info->box->u.box); err != 0) {
    Edr_Layout_StaticObject_destroy(object);
    return err;
  }
  b.subContainer = nullptr;
  object->flags |= info->box->flags & edr_layout_flag::kHidden;
  // A side needs both a style and a width to count as visible.
  auto shows = [](const Layout_BorderSide &s) { return s.style != 0 && s.width != 0; };
  // Where a part ends or a cell continues, the cell's edge is a cut and not its real border. If
  // its own border does not show there, the inner one closes the box.
  if (part->nextPart != nullptr && !shows(b.bottom)) b.bottom = b.innerBottom;
  if (cell->cellData->continuedRowCount > 0 && !shows(b.top)) b.top = b.innerTop;

  const BoundingBox a = *Packer_getLayoutArea(part->packer);
  TableInsets ti = tableInsets(t);
  CellPlace place = cellPlace(data->firstPart != nullptr ? data->firstPart : part, data, info, cell->cellData);
  // Where this state starts relative to the part's top, negative being below it. A first state
  // with 1300 of rows above in a part starting at 1000 gets -300. A continuation with 800 above
  // that has 200 of the cell before it gets 1000 - 800 - 200 = 0, the part's top.
  int64_t y = int64_t{part->partOffset} - place.rowsAbove - cell->partOffset;
  // Where this state ends, counted from the cell's top: at the start of the next state, or at the
  // end of its last row. Less its own partOffset this is the height drawn here, so a 500 high row
  // with 200 before this part leaves 300.
  int64_t rows = cell->nextPart != nullptr
                     ? cell->nextPart->partOffset
                     : sumLengths(data->rowHeights, info->rowIndex, int64_t{info->rowIndex} + info->rowSpan);
  int64_t left = int64_t{a.x0} + ti.left + ti.spacingX + place.x;
  int64_t right = int64_t{a.x0} + ti.right + place.x + place.width;
  int64_t top = int64_t{a.y1} + y - ti.spacingY - ti.top;
  int64_t bottom = int64_t{a.y1} + y - ti.bottom - std::max<int64_t>(0, rows - cell->partOffset);
  if (data->layoutKind == V::Edr_Style_PropertyValue_WenaxWordTableLayout) {
    // The side borders lie centred on the column edges, so the box grows by half of each.
    left -= b.left.width / 2;
    right += b.right.width / 2;
  }
  // The box reaches down over its bottom border, so it takes in the line between two rows, which
  // calculateCellHeight counts with the lower row in word-processor tables.
  if (fc.docType == edr_doctype::kMsWord || fc.docType == edr_doctype::kWordml) bottom -= b.bottom.width;
  if (fc.docType == edr_doctype::kPpt || fc.docType == edr_doctype::kPptml) {
    top += b.top.width / 2;
    bottom -= b.bottom.width / 2;
  }
  // First the box is cut at the part's end, then its bottom is held at or below its top. The
  // second step must be last: for a top already below the part's end it gives a box without height
  // instead of one turned over.
  bottom = std::max<int64_t>(bottom, a.y0);
  bottom = std::min(bottom, top);
  object->box = {clamp32(left), clamp32(bottom), clamp32(right), clamp32(top)};
  if (b.fill.kind == edr_layout_fill::kGradient && b.fill.value.gradient != nullptr)
    Gradient_Fill_calculateTransform(b.fill.value.gradient, &object->box);

  // Comes after the box is final and before it is stored in the same list; otherwise the alignment
  // would move the box along with the content.
  alignContent(cell, info, object->box, layout_internal::boundedHeight(part));
  // The list has this order while the background and the box are added, and goes back to kFlow
  // after them.
  Edr_Layout_List_setZorder(cell->list, fc.zOrder);
  long err = Layout_Table_addBackground(cell, info, object, cell->cellData->cell);
  if (err == 0 && fc.rtl) {
    int64_t tableLeft = a.x0;
    int64_t tableRight = int64_t{a.x0} + Layout_TableInfo_tableExtra(t) +
                         layout_internal::columnsBetween(data, part->portionFirstColumn, part->portionEndColumn);
    // Mirrors the cell within the table's width. In a table from 0 to 1000, a box from 100 to 300
    // moves by 1000 - 400 = 600 and lies at 700 to 900. The box is moved by a call of its own
    // since it is not in the list yet.
    int32_t dx = clamp32(tableLeft + tableRight - object->box.x0 - object->box.x1);
    Edr_Layout_List_moveByOffset(cell->list, dx, 0);
    Edr_Layout_StaticObject_moveByOffset(object, dx, 0);
  }
  if (err != 0) {
    // The box has not been stored yet, so it must be destroyed here. Once it is in the cell's list
    // this method no longer frees it.
    Edr_Layout_StaticObject_destroy(object);
    return err;
  }
  // In front of the layer, behind the cell's background picture and content.
  Edr_Layout_storeObject(cell, cell->list, object, 2);
  Edr_Layout_List_setZorder(cell->list, edr_zorder::kFlow);
  err = cell->finishPage != nullptr ? cell->finishPage(cell, 0) : 0;
  destroyCellState(part, cell);
  return err;
}

}  // namespace

// Works in stages: walk the rows and cells, settle the spans still open, share out what the
// specified height has left, then finish the remaining cells with the final heights. A null table
// is a table of height 0 and no error. rowCount is both read and written: it is lowered when the
// rows run out of room.
long Elt_calculateTableHeights(Layout_State **part, Edr_Object *table, Edr_Style_Context *style,
                               Layout_LengthList *columnWidths, Layout_LengthList *rowSpecifiedHeights,
                               Layout_LengthList *rowHeights, int32_t *tableHeight, int32_t *rowCount) {
  if (tableHeight != nullptr) *tableHeight = 0;
  if (table == nullptr) return 0;
  if (part == nullptr || *part == nullptr || columnWidths == nullptr || rowSpecifiedHeights == nullptr ||
      rowHeights == nullptr || rowCount == nullptr)
    return layout_err::kBadArgument;
  Layout_State *first = *part;
  tableInfo *t = Layout_ObjData_get(first->document, table);
  if (t == nullptr || Layout_getTableData(first) == nullptr) return layout_err::kNoMemory;
  int32_t rows = std::max(*rowCount, 0);
  if (rows > 0) {
    // Room for all rows is made before the walk, so the loops below can index the entries
    // directly. With no rows, rows - 1 would be -1, so the step is left out.
    if (long err = Layout_LengthList_ensureSafeIndex(rowSpecifiedHeights, rows - 1); err != 0) return err;
    if (long err = Layout_LengthList_ensureSafeIndex(rowHeights, rows - 1); err != 0) return err;
  }
  rowSpecifiedHeights->count = rows;
  rowHeights->count = rows;
  long err = calculateTreeHeights(part, table, table, style, columnWidths, rowSpecifiedHeights, rowHeights);
  if (err == kLayout_DoesNotFit) {
    // The rows after the one that found no room are not laid out.
    Layout_TableData *data = Layout_getTableData(first);
    // The row that found no room is kept. If it has index 4 in a table of 10 rows, 5 rows remain,
    // and the height and the finishing of cells below count those alone.
    int32_t reached = data->currentRow != nullptr ? data->currentRow->rowIndex + 1 : 0;
    rows = std::clamp(reached, 0, rows);
    rowSpecifiedHeights->count = rows;
    rowHeights->count = rows;
    *rowCount = rows;
    err = 0;
  }
  if (err != 0) return err;
  Layout_TableData *data = Layout_getTableData(first);
  // Spans are settled here too, since layoutRow puts them off for tables with a specified height
  // and while another span is open.
  rowsChanged(data, firstSettled(columnWidths, rows - 1));
  finishSpanCalculations(columnWidths, rowHeights, rows - 1);
  TableInsets ti = tableInsets(t);
  // The length of a row already includes one vertical spacing, from calculateCellHeight. The one
  // added here closes the table after the last row.
  int64_t height = int64_t{ti.top} + ti.bottom + ti.spacingY + sumLengths(rowHeights, 0, rows);
  if (t->specifiedHeight > height) {
    // The rest goes to rows whose cells specify no height. Dividing by the rows still open loses
    // nothing to rounding: 100 over three rows gives 33, then 67 / 2 = 33, then 34. If every row
    // has a specified height none grows, and the table still reports the specified height.
    int64_t rest = t->specifiedHeight - height;
    int32_t open = 0;
    for (int32_t k = 0; k < rows; k++)
      if (rowSpecifiedHeights->entries[k].length == 0) open++;
    for (int32_t k = 0; k < rows && open > 0; k++) {
      if (rowSpecifiedHeights->entries[k].length != 0) continue;
      int64_t share = rest / open;
      rowHeights->entries[k].length = clamp32(rowHeights->entries[k].length + share);
      rowsChanged(data, k);
      rest -= share;
      open--;
    }
    height = t->specifiedHeight;
  }
  if (tableHeight != nullptr) *tableHeight = clamp32(height);
  return finishCompletedCells(part, rows - 1, style);
}

// One routine walks the table, its row groups and its rows, choosing by each child's display
// value. Rows go to layoutRow, which calls back in here for the cells. A non-zero result ends the
// walk at all levels, which is how 4099 stops the table.
long calculateTreeHeights(Layout_State **part, Edr_Object *table, Edr_Object *group, Edr_Style_Context *style,
                          Layout_LengthList *columnWidths, Layout_LengthList *rowSpecifiedHeights,
                          Layout_LengthList *rowHeights) {
  Layout_State *first = *part;
  long result = 0;
  // The walk recurses with the nesting of the groups, and a cell's content can hold tables in
  // turn, so it gives up with the result set here before the stack runs out.
  if (layout_internal::stackNearlyUsed(first, &result)) return result;
  Edr *doc = first->document;
  HiddenScope hidden(first, style);
  Edr_Object *footer = nullptr;
  auto visit = [&](Edr_Object *child, Edr_Style_Context *own, uint16_t display, Edr_Style_Context *parentStyle) -> long {
    switch (display) {
      case V::Edr_Style_PropertyValue_InlineTable:
      case V::Edr_Style_PropertyValue_Table:
      case V::Edr_Style_PropertyValue_TableCaption:
      case V::Edr_Style_PropertyValue_TableColumn:
      case V::Edr_Style_PropertyValue_TableColumnGroup:
        return 0;
      case V::Edr_Style_PropertyValue_TableHeaderGroup:
      case V::Edr_Style_PropertyValue_TableRowGroup:
        return calculateTreeHeights(part, table, child, own, columnWidths, rowSpecifiedHeights, rowHeights);
      case V::Edr_Style_PropertyValue_TableFooterGroup:
        // A footer may stand before the body rows in the document. It is only remembered here and
        // laid out after the other children.
        footer = child;
        return 0;
      case V::Edr_Style_PropertyValue_TableRow:
        return layoutRow(part, table, child, own, columnWidths, rowSpecifiedHeights, rowHeights);
      case V::Edr_Style_PropertyValue_TableCell:
        return layoutCell(part, table, child, own, columnWidths, rowSpecifiedHeights, rowHeights);
      default:
        // Wrapper groups are transparent.
        return calculateTreeHeights(part, table, child, parentStyle, columnWidths, rowSpecifiedHeights, rowHeights);
    }
  };
  long err = forEachChildGroup(doc, group, style,
                               [&](Edr_Object *child, Edr_Style_Context *own, uint16_t display, bool *) -> long {
                                 // Tested before each child, so a long table can be stopped
                                 // between rows and cells.
                                 if (Pal_Thread_testShutdown() == layout_err::kStopped) return layout_err::kStopped;
                                 return visit(child, own, display, style);
                               });
  // After an error or 4099 the footer is left out as well.
  if (err == 0)
    err = layout_internal::walkFooter(doc, footer, style, [&](Edr_Style_Context *own) {
      return calculateTreeHeights(part, table, footer, own, columnWidths, rowSpecifiedHeights, rowHeights);
    });
  return err;
}

// Makes a cell state in the part with the given content box. The cell data is copied, so the
// caller keeps its own: layoutCell passes one from its stack, nextCell frees its one afterwards.
// On failure *cell stays null.
long createCellChild(Layout_State *part, Layout_State **cell, const Layout_CellData *data, const BoundingBox *box) {
  if (cell != nullptr) *cell = nullptr;
  if (part == nullptr || cell == nullptr || data == nullptr || box == nullptr) return layout_err::kBadArgument;
  if (Pal_Thread_testShutdown() == layout_err::kStopped) return layout_err::kStopped;
  Layout_CellData *copy = copyCellData(data, INT32_MIN);
  if (copy == nullptr) return layout_err::kNoMemory;
  Layout_State *c = nullptr;
  if (long err = Layout_State_newAreaChild(part, box, 1, &c); err != 0) {
    // No state has taken the copy yet, so it is freed here; later finishCell does this.
    freeCellData(copy);
    return err;
  }
  c->inlineList = nullptr;
  // The content's top is kept apart from the packer's area, because layoutCell may extend that
  // area up to the part's top. Heights and alignment are measured from this value.
  copy->contentTop = box->y1;
  c->cellData = copy;
  // This decides whether the content may break: with a bounded height a full cell goes on through
  // nextCell, otherwise it does not break.
  c->nextPage = layout_internal::boundedHeight(part) ? nextCell : Layout_Page_neverBreak;
  c->finishPage = finishCell;
  c->contentBox = *box;
  c->nextPart = nullptr;
  // Right for the first state of a cell; nextCell replaces it in a continuation.
  c->partOffset = 0;
  c->finishHeld = 0;
  Layout_Box_invalidate(&c->extentBox);
  Packer_setOverrun(c->packer, 0);
  *cell = c;
  return 0;
}

// Sets the cell up for one of three cases: vertical text, rotation by a transform, or neither.
// Vertical text does not get kRotated, so alignContent treats it like ordinary content.
void initRotatedCellContext(Layout_State *cell, tableInfo *info, const Edr_Style_Context *style) {
  if (cell == nullptr || info == nullptr) return;
  Layout_RotatedText &r = cell->rotated;
  r = Layout_RotatedText{};
  // Starts above extentX1, which marks the extents as empty until content is recorded; layoutCell
  // and alignContent test for this.
  r.extentX0 = INT32_MAX;
  r.smallestPosition = INT32_MAX;
  r.cellVerticalAlign = Layout_TableInfo_verticalAlign(info);
  // The flag sits in the cell's record and outlives the state, so an earlier layout's value is
  // cleared before the case is chosen.
  info->alignment &= ~layout_tableinfo::kRotated;
  if (valueOf(style, Edr_Style_PropertyType_WenaxVerticalText) == V::Edr_Style_PropertyValue_On) {
    r.mode = 1;
    r.vertical = 1;
    // Width and height change places, since the lines run along the cell's height: a cell 900 wide
    // and 200 high gives the text a box 200 wide and 900 high.
    r.boxWidth = info->specifiedHeight;
    r.boxHeight = info->specifiedWidth;
    return;
  }
  int32_t angle = 0;
  // A missing or zero angle leaves the cell unrotated, and so does a missing transform. The angle
  // gives just the sign; the turning itself comes from the matrix.
  if (!Layout_Style_getNumber(style, Edr_Style_PropertyType_WenaxCellRotation, &angle) || angle == 0) return;
  const Edr_Style_Matrix *m = Layout_Style_getTransform(style, Edr_Style_PropertyType_WenaxTransform);
  if (m == nullptr) return;
  r.mode = 1;
  r.hasTransform = 1;
  r.transform = {m->a, m->b, m->c, m->d, m->x, m->y};
  r.sign = angle > 0 ? 1 : -1;
  // A spanning cell gets the size of all its rows and columns, taking its specified size for each:
  // two rows at 300 make 600.
  r.boxWidth = clamp32(int64_t{info->rowSpan} * info->specifiedHeight);
  r.boxHeight = clamp32(int64_t{info->columnSpan} * info->specifiedWidth);
  info->alignment |= layout_tableinfo::kRotated;
}

// Brings one cell into the heights. A cell of one row raises that row at once. A cell of several
// rows is left pending in its column, because its rows are not all known yet, and is settled by
// the next cell in that column or by finishSpanCalculations.
long calculateCellHeight(Layout_State *part, Edr_Object *cell, Edr_Style_Context *style,
                         Layout_LengthList *columnWidths, Layout_LengthList *rowSpecifiedHeights,
                         Layout_LengthList *rowHeights) {
  if (part == nullptr || columnWidths == nullptr || rowSpecifiedHeights == nullptr || rowHeights == nullptr)
    return layout_err::kBadArgument;
  tableInfo *info = Layout_ObjData_get(part->document, cell);
  tableInfo *t = tableRecord(part);
  if (info == nullptr || t == nullptr) return layout_err::kNoMemory;
  int32_t spacing = tableInsets(t).spacingY;
  bool word = Layout_TableInfo_layoutKind(t) == V::Edr_Style_PropertyValue_WenaxWordTableLayout;
  // In a word-processor table the line between two rows takes its room once, as the top border of the
  // lower row: a cell's bottom border adds to its height only when the cell reaches the last row.
  bool lastRow = int64_t{info->rowIndex} + std::max(info->rowSpan, 1) >= rowHeights->count;
  int64_t borders = int64_t{widthOf(info, &Edr_Layout_BoxAttrs::top)} +
                    (word && !lastRow ? 0 : widthOf(info, &Edr_Layout_BoxAttrs::bottom));
  bool borderBox = valueOf(style, Edr_Style_PropertyType_WenaxBoxSizing) == V::Edr_Style_PropertyValue_BorderBox;
  // What is added to the content's height. With paddings of 5 and 5, borders of 2 and spacing 10,
  // extra is 22 and 100 of content needs 122. Under border-box sizing the borders are left out of
  // extra; emptyHeight still has them and is the least a row can get.
  int64_t extra = int64_t{info->paddingTop} + info->paddingBottom + (borderBox ? 0 : borders) + spacing;
  int64_t emptyHeight = borders + spacing;
  int32_t column = info->columnIndex, row = info->rowIndex;
  if (column < 0 || row < 0) return 0;
  // The entry must exist before the reference to it is taken.
  if (long err = Layout_LengthList_ensureSafeIndex(columnWidths, column); err != 0) return err;
  Layout_LengthEntry &pending = columnWidths->entries[column];
  // A column has room for one pending span, so the old one must be settled before this cell's
  // values are written over it.
  if (pending.pendingSpanLength > 1) {
    // The span the column held before this cell is settled now: its shortfall is handed out over its rows.
    int64_t start = pending.pendingSpanStart;
    int64_t end = std::min<int64_t>(start + pending.pendingSpanLength, rowHeights->count);
    int64_t n = end - start, sum = sumLengths(rowHeights, start, end);
    if (n > 0 && sum < pending.pendingSpanHeight) {
      rowsChanged(Layout_getTableData(part), start);
      int64_t shortfall = pending.pendingSpanHeight - sum;
      for (int64_t k = 0; k < n; k++) {
        Layout_LengthEntry &r = rowHeights->entries[start + k];
        // Hands out the shortfall in whole units, the earlier rows taking the remainder: 10 over 3
        // rows gives 12 / 3 = 4, 11 / 3 = 3 and 10 / 3 = 3.
        r.length = clamp32(r.length + (n + shortfall - 1 - k) / n);
      }
    }
    pending.pendingSpanStart = pending.pendingSpanLength = pending.pendingSpanHeight = 0;
  }
  if (info->rowSpan == 1 && inRange(rowHeights, row)) {
    // An empty cell counts its borders and the spacing, but not its padding.
    int64_t content = info->contentHeight > 0 ? info->contentHeight + extra : emptyHeight;
    int64_t specified = emptyHeight;
    // In a word-processor table the specified height is a minimum for the whole cell; elsewhere it
    // is the content's height and gets extra on top. With 300 specified, 250 of content and extra
    // 22, the first gives max(300, 272) = 300, the second 322.
    if (info->specifiedHeight > 0)
      specified = word ? std::max<int64_t>(info->specifiedHeight, info->contentHeight + extra)
                       : info->specifiedHeight + extra;
    Layout_LengthEntry &r = rowHeights->entries[row];
    int32_t raised = clamp32(std::max({int64_t{r.length}, content, specified, emptyHeight}));
    // A row's height does not shrink here, and the change is reported only when it really grew.
    if (raised != r.length) rowsChanged(Layout_getTableData(part), row);
    r.length = raised;
    // Keeps the greatest height any cell of the row specifies. A 0 left here marks the row as one
    // that may grow when Elt_calculateTableHeights shares out the rest.
    if (inRange(rowSpecifiedHeights, row))
      rowSpecifiedHeights->entries[row].length =
          std::max(rowSpecifiedHeights->entries[row].length, info->specifiedHeight);
  }
  // Written for cells of one row too: a length of 1 is passed over wherever spans are settled, and
  // replaces the values of the cell before.
  pending.pendingSpanStart = row;
  pending.pendingSpanLength = info->rowSpan;
  pending.pendingSpanHeight = clamp32(extra + std::max(info->contentHeight, info->specifiedHeight));
  columnWidths->currentIndex = row;
  rowSpecifiedHeights->currentIndex = row;
  rowHeights->currentIndex = row;
  return 0;
}

// Settles the spans that end at or before lastRow by raising their rows to the height they need.
// It does not report the change itself, so callers run rowsChanged with firstSettled beforehand.
void finishSpanCalculations(Layout_LengthList *columnWidths, Layout_LengthList *rowHeights, int32_t lastRow) {
  if (columnWidths == nullptr || rowHeights == nullptr) return;
  for (int32_t k = 0; k < std::min(columnWidths->count, columnWidths->capacity); k++) {
    Layout_LengthEntry &e = columnWidths->entries[k];
    if (e.pendingSpanLength <= 1 || int64_t{e.pendingSpanStart} + e.pendingSpanLength - 1 > lastRow) continue;
    int64_t start = std::max(e.pendingSpanStart, 0);
    int64_t end = std::min<int64_t>(int64_t{e.pendingSpanStart} + e.pendingSpanLength, rowHeights->count);
    int64_t sum = sumLengths(rowHeights, start, end);
    int64_t need = e.pendingSpanHeight;
    if (sum < need) {
      // sum and need are fixed before the loop, so the shares do not depend on the order. Rows of
      // 100 and 300 under a span needing 600 grow by 200 * 100 / 400 = 50 and 200 * 300 / 400 =
      // 150, to 150 and 450.
      for (int64_t r = start; r < end; r++) {
        Layout_LengthEntry &h = rowHeights->entries[r];
        // Rows that hold nothing share the height evenly; others grow in proportion to their heights.
        h.length = sum < 1 ? clamp32(need / e.pendingSpanLength) : clamp32(h.length + (need - sum) * h.length / sum);
      }
    }
    // Cleared even when nothing had to grow, so the span is not settled a second time.
    e.pendingSpanStart = e.pendingSpanLength = e.pendingSpanHeight = 0;
  }
}

// Goes through the parts in order, gives cells the continuations their rows call for, and finishes
// the states of cells whose last row is at or before lastRow. A continuation made on the way lies
// in a later part and is dealt with when the walk gets there.
long finishCompletedCells(Layout_State **part, int32_t lastRow, Edr_Style_Context *style) {
  if (part == nullptr || *part == nullptr) return layout_err::kBadArgument;
  Layout_TableData *data = Layout_getTableData(*part);
  if (data == nullptr) return layout_err::kNoMemory;
  Edr *doc = (*part)->document;
  // Most calls (one after every row) find no cell to finish: what finishing needs is found for the first.
  FinishContext fc{};
  bool known = false;
  auto finishing = [&]() -> const FinishContext & {
    if (known) return fc;
    if (!data->cellZOrderKnown) {
      data->cellZOrder = cellZOrder(doc);
      data->cellZOrderKnown = 1;
    }
    fc.zOrder = data->cellZOrder;
    fc.rtl = valueOf(style, Edr_Style_PropertyType_Direction) == V::Edr_Style_PropertyValue_Rtl;
    fc.docType = doc != nullptr ? Edr_Internal_docType(doc) : 0;
    known = true;
    return fc;
  };
  Layout_LengthList *rows = data->rowHeights;
  for (Layout_State *p = data->firstPart; p != nullptr; p = p->nextPart) {
    if (p->children == nullptr) continue;
    // The rows that start in this part but put nothing in it: they are drawn from the next part on.
    size_t children = 0;
    for (Layout_State *cell = p->children->first; cell != nullptr; cell = cell->next) children++;
    // Sized for one entry per child, which is enough because the loop below adds at most one for
    // each.
    pal::InlineBuffer<int32_t, 16> placed(children);
    if (placed.get() == nullptr) return layout_err::kNoMemory;
    int32_t *placedRows = placed.get(), *placedEnd = placedRows;
    for (Layout_State *cell = p->children->first; cell != nullptr; cell = cell->next) {
      // Counts first states that hold content; a continuation says nothing about whether the row
      // started here.
      if (!isCellOf(cell, p) || cell->cellData->continuedRowCount != 0 || !Edr_Layout_List_hasContent(cell->list))
        continue;
      if (tableInfo *info = Layout_ObjData_get(doc, cell->cellData->cell)) *placedEnd++ = info->rowIndex;
    }
    // True for a row that goes on and has no first state with content in this part. Its first
    // states are then finished without a box, so no empty strip is drawn at the part's end.
    auto movedOn = [&](int32_t row) {
      return inRange(rows, row) && rows->entries[row].continuationCount > 0 &&
             std::find(placedRows, placedEnd, row) == placedEnd;
    };
    for (Layout_State *cell = p->children->first; cell != nullptr;) {
      Layout_State *next = cell->next;
      if (!isCellOf(cell, p)) {
        cell = next;
        continue;
      }
      tableInfo *info = Layout_ObjData_get(doc, cell->cellData->cell);
      if (info == nullptr) return layout_err::kNoMemory;
      int32_t row = info->rowIndex;
      // Rows going on into later parts take the cell with them, once for each part they reach.
      if (info->rowSpan > 1) {
        int64_t end = std::min<int64_t>(int64_t{row} + info->rowSpan, rows->count);
        // A row that went on into 2 further parts but is listed once by this cell needs the cell
        // in one more part, so that its box reaches as far as its rows.
        for (int64_t j = std::max(row, 0); j < end; j++) {
          int32_t jr = static_cast<int32_t>(j);
          if (timesListed(cell->cellData, jr) >= rows->entries[j].continuationCount) continue;
          if (cell->nextPart == nullptr) {
            // Tells nextCell which row causes the continuation; it lists that row in the new state
            // and resets the field.
            info->continuationRow = jr;
            Layout_State *h = cell;
            int created = 0;
            Margin m;
            Margin_init(&m);
            if (long err = nextCell(&h, Edr_Style_PropertyValue_BreakPage, &created, &m); err != 0) return err;
          } else {
            // The next state already exists. If it was made while the content broke, before the
            // row was known, its free entry takes the first row found missing, one entry for each
            // row.
            Layout_CellData *d = cell->nextPart->cellData;
            if (d != nullptr && timesListed(d, jr) == 0)
              for (int32_t i = 0; i < d->continuedRowCount; i++)
                if (d->continuedRows[i] == kFreeEntry) {
                  d->continuedRows[i] = jr;
                  break;
                }
          }
        }
      } else if (cell->nextPart == nullptr && inRange(rows, row) &&
                 timesListed(cell->cellData, row) < rows->entries[row].continuationCount) {
        Layout_State *h = cell;
        int created = 0;
        Margin m;
        Margin_init(&m);
        if (long err = nextCell(&h, Edr_Style_PropertyValue_BreakPage, &created, &m); err != 0) return err;
      }
      // Read again after the continuations are made, and before finishCellState destroys this
      // state.
      next = cell->next;
      // A cell whose last row is still to come keeps its state for a later call.
      if (int64_t{row} + info->rowSpan - 1 <= lastRow) {
        bool drawn = cell->cellData->continuedRowCount != 0 || !movedOn(row);
        if (long err = finishCellState(p, cell, finishing(), drawn); err != 0) return err;
      }
      cell = next;
    }
  }
  return 0;
}

Layout_State *getStateForNextRow(Layout_State *part, const Layout_LengthList *rowHeights) {
  Layout_TableData *data = Layout_getTableData(part);
  // The height of all rows is summed only when a later part could take the next row: the row just laid out
  // changed it, so summing after every row would make a long table quadratic in its rows.
  int64_t total = 0;
  bool summed = false;
  // Looks for the first part with room below the rows so far. If the rows add up to 2800 and a
  // part starts at 2000, 800 of it is used, so an area 1000 high takes the next row. The last part
  // is taken whether it has room or not.
  for (Layout_State *p = part; p != nullptr; p = p->nextPart) {
    if (p->nextPart == nullptr || p->packer == nullptr) return p;
    if (!summed) {
      total = data != nullptr && data->rowHeights == rowHeights
                  ? layout_internal::rowsAbove(data, rowHeights->count)
                  : sumLengths(rowHeights, 0, rowHeights != nullptr ? rowHeights->count : 0);
      summed = true;
    }
    const BoundingBox &a = *Packer_getLayoutArea(p->packer);
    if (int64_t{a.y1} - a.y0 > total - p->partOffset) return p;
  }
  return part;
}

// The break handler of cell states, also called directly to continue a cell whose row goes on. On
// success the handle moves to the new state and created is 1. A return of 0 with created 0 means
// that there is no further part, and the cell stays as it was.
long nextCell(Layout_State **cellHandle, int32_t, int *created, Margin *margins) {
  if (created != nullptr) *created = 0;
  if (cellHandle == nullptr || *cellHandle == nullptr || created == nullptr) return layout_err::kBadArgument;
  Layout_State *cur = *cellHandle;
  Layout_State *part = cur->parent;
  Layout_TableData *data = part != nullptr ? Layout_getTableData(part) : nullptr;
  if (data == nullptr || cur->cellData == nullptr || cur->packer == nullptr || part->packer == nullptr)
    return layout_err::kNoMemory;
  Edr *doc = cur->document;
  tableInfo *info = Layout_ObjData_get(doc, cur->cellData->cell);
  tableInfo *t = tableRecord(part);
  if (info == nullptr || t == nullptr) return layout_err::kNoMemory;
  if (part->nextPage == nullptr) return 0;
  Layout_State *following = part;
  int got = 0;
  // The part itself is asked to go on, so the table's next part exists before the cell's state is
  // made in it.
  if (long err = part->nextPage(&following, Edr_Style_PropertyValue_BreakPage, &got, margins); err != 0) return err;
  if (!got || following == nullptr || following == part || following->packer == nullptr) return 0;
  const int32_t previousTop = cur->cellData->contentTop;
  const BoundingBox partArea = *Packer_getLayoutArea(part->packer);
  // How much of the cell lies before the continuation: its top edges, the spacing's lower half, and what the
  // earlier states of the cell took of their parts.
  int64_t offset = int64_t{widthOf(info, &Edr_Layout_BoxAttrs::top)} + info->paddingTop +
                   tableInsets(t).spacingY / 2 + cur->partOffset + previousTop - partArea.y0;
  int32_t row = info->rowIndex;
  // A cell of one row can only be continuing that row. A spanning cell uses the row named by
  // finishCompletedCells; without one, as when its content breaks, the entry stays free to be
  // filled in later.
  int32_t entry = info->rowSpan == 1 ? row : info->continuationRow >= row ? info->continuationRow : kFreeEntry;
  // The new state inherits the rows listed so far and adds its own, so a cell of row 5 in its
  // third part lists 5 twice.
  Layout_CellData *extended = copyCellData(cur->cellData, entry);
  if (extended == nullptr) return layout_err::kNoMemory;
  CellPlace place = cellPlace(data->firstPart != nullptr ? data->firstPart : part, data, info, extended);
  BoundingBox box = contentBox(t, info, *Packer_getLayoutArea(following->packer),
                               int64_t{following->partOffset} - offset, place);
  Layout_State *n = nullptr;
  long err = createCellChild(following, &n, extended, &box);
  freeCellData(extended);
  if (err != 0) return err;
  Layout_LengthList *rows = data->rowHeights;
  if (entry >= 0 && inRange(rows, entry)) {
    // The first cell to reach a further part raises the count; the others in the row then list it
    // just as often and leave it alone. Raising it for each cell would make finishCompletedCells
    // ask for too many continuations.
    int32_t listed = timesListed(n->cellData, entry);
    if (rows->entries[entry].continuationCount < listed) rows->entries[entry].continuationCount++;
  }
  // Used up, so a later break of this cell does not take the same row again.
  info->continuationRow = -1;
  n->partOffset = clamp32(offset);
  // The block being laid out goes on in the continuation.
  n->current = cur->current;
  n->blockFlags = cur->blockFlags;
  n->iterator = cur->iterator;
  n->rotated = cur->rotated;
  cur->nextPart = n;
  *cellHandle = n;
  *created = 1;
  return 0;
}

// Continues a cell outside its content's flow, so the margins are thrown away. Apart from a stop,
// an error is not passed on: the cell then ends in this part and the table's layout goes on.
long createNextCell(Layout_State *cell) {
  Layout_State *h = cell;
  int created = 0;
  Margin m;
  Margin_init(&m);
  long err = nextCell(&h, Edr_Style_PropertyValue_BreakPage, &created, &m);
  return err == layout_err::kStopped ? err : 0;
}

// The finish handler of cell states. The area is finished while the cell data is still there, then
// the data is freed and the pointer cleared, which keeps a second call from freeing it again and
// takes the state out of isCellOf and partsListing.
long finishCell(Layout_State *cell, long) {
  if (cell == nullptr || (cell->packer == nullptr && cell->cellData == nullptr)) return 0;
  long err = Layout_State_finishAreaChild(cell);
  freeCellData(cell->cellData);
  cell->cellData = nullptr;
  return err;
}
