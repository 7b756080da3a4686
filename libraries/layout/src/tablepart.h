// What row heights, cells and the table driver share: the table's insets and spacings, the horizontal place of
// a cell in its part, the sums of column widths and row heights, and the test for a page-bounded flow.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>

#include "display/staticobject.h"
#include "layout/lengthlist.h"
#include "layout/state.h"
#include "layout/tableinfo.h"
#include "wasp/types.h"

namespace layout_internal {

inline int32_t clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// A border spacing as the layout of rows and cells uses it: rounded down to an even number, and none when
// the borders collapse.
inline int32_t evenSpacing(const tableInfo *table, int32_t spacing) {
  if (table == nullptr || Layout_TableInfo_collapsed(table)) return 0;
  return spacing - (spacing & 1);
}

inline int32_t borderWidthOf(const tableInfo *info, Layout_BorderSide Edr_Layout_BoxAttrs::*side) {
  return info != nullptr && info->box != nullptr ? (info->box->u.box.*side).width : 0;
}

// The table's own edges, which its cells sit inside.
struct TableInsets {
  int32_t left;  // padding and border on each side
  int32_t right;
  int32_t top;
  int32_t bottom;
  int32_t spacingX;  // even, none when collapsed
  int32_t spacingY;
};

inline TableInsets tableInsets(const tableInfo *t) {
  TableInsets i{};
  if (t == nullptr) return i;
  i.left = clamp32(int64_t{t->paddingLeft} + borderWidthOf(t, &Edr_Layout_BoxAttrs::left));
  i.right = clamp32(int64_t{t->paddingRight} + borderWidthOf(t, &Edr_Layout_BoxAttrs::right));
  i.top = clamp32(int64_t{t->paddingTop} + borderWidthOf(t, &Edr_Layout_BoxAttrs::top));
  i.bottom = clamp32(int64_t{t->paddingBottom} + borderWidthOf(t, &Edr_Layout_BoxAttrs::bottom));
  i.spacingX = evenSpacing(t, t->horizontalSpacing);
  i.spacingY = evenSpacing(t, t->verticalSpacing);
  return i;
}

// The sum of the list's lengths over [first, end), clipped to the entries the list has.
inline int64_t sumLengths(const Layout_LengthList *list, int64_t first, int64_t end) {
  if (list == nullptr) return 0;
  int64_t n = std::min<int64_t>(list->count, list->capacity);
  int64_t sum = 0;
  for (int64_t k = std::max<int64_t>(first, 0); k < std::min(end, n); k++) sum += list->entries[k].length;
  return sum;
}

// The height of the rows above the row (all rows for the row count), from the table data's running sums
// when it keeps them for its row heights list.
inline int64_t rowsAbove(Layout_TableData *data, int64_t row) {
  const Layout_LengthList *rows = data != nullptr ? data->rowHeights : nullptr;
  if (rows == nullptr) return 0;
  int64_t n = std::min<int64_t>(rows->count, rows->capacity);
  row = std::clamp<int64_t>(row, 0, n);
  if (data->rowSums == nullptr) return sumLengths(rows, 0, row);
  for (int64_t k = data->rowSumsKnown; k < row; k++) data->rowSums[k + 1] = data->rowSums[k] + rows->entries[k].length;
  if (row > data->rowSumsKnown) data->rowSumsKnown = static_cast<int32_t>(row);
  return data->rowSums[row];
}

// The width of the columns [first, end), clipped to the entries the list has, from the table data's running
// sums when it keeps them for its column widths.
inline int64_t columnsBetween(Layout_TableData *data, int64_t first, int64_t end) {
  const Layout_LengthList *columns = data != nullptr ? data->columnWidths : nullptr;
  if (columns == nullptr) return 0;
  if (data->columnSums == nullptr) return sumLengths(columns, first, end);
  int64_t n = std::min<int64_t>(columns->count, columns->capacity);
  first = std::clamp<int64_t>(first, 0, n);
  end = std::clamp<int64_t>(end, first, n);
  for (int64_t k = data->columnSumsKnown; k < end; k++)
    data->columnSums[k + 1] = data->columnSums[k] + columns->entries[k].length;
  if (end > data->columnSumsKnown) data->columnSumsKnown = static_cast<int32_t>(end);
  return data->columnSums[end] - data->columnSums[first];
}

// The columns from the given one on changed their widths: their sums are made again when asked for.
inline void columnsChanged(Layout_TableData *data, int64_t from) {
  if (data != nullptr && from < data->columnSumsKnown)
    data->columnSumsKnown = static_cast<int32_t>(std::max<int64_t>(from, 0));
}

// The rows from the given one on changed their heights: their sums are made again when asked for.
inline void rowsChanged(Layout_TableData *data, int64_t from) {
  if (data != nullptr && from < data->rowSumsKnown) data->rowSumsKnown = static_cast<int32_t>(std::max<int64_t>(from, 0));
}

inline bool boundedHeight(const Layout_State *state) {
  return state != nullptr && state->pageDesc != nullptr && state->pageDesc->boundedHeight != 0;
}

// Where a cell lies across its part: E its distance from the table's first column (of the portion), G its
// width, and H the height of the rows above it.
struct CellPlace {
  int32_t x;
  int32_t width;
  int32_t rowsAbove;
};

inline CellPlace cellPlace(const Layout_State *part, Layout_TableData *data, const tableInfo *cell,
                           const Layout_CellData *cellData) {
  CellPlace p{};
  int64_t columns = columnsBetween(data, cell->columnIndex, int64_t{cell->columnIndex} + cell->columnSpan);
  if (data->layoutKind == Edr_Style_PropertyValue_WenaxWordTableLayout) {
    p.x = cellData != nullptr ? cellData->xOffset : 0;
    // A cell without a width of its own takes its columns'.
    p.width = cell->specifiedWidth > 0 ? cell->specifiedWidth : clamp32(columns);
  } else {
    p.x = clamp32(columnsBetween(data, part->portionFirstColumn, cell->columnIndex));
    p.width = clamp32(columns);
  }
  p.rowsAbove = clamp32(rowsAbove(data, cell->rowIndex));
  return p;
}

}  // namespace layout_internal
