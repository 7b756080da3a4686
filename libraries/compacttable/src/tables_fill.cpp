// The fill a table style gives a cell: the table that holds the cell, its style, and the first element of
// the style, in precedence order, whose region covers the cell and whose differential format has a fill.
#include <algorithm>

#include "compacttable/fill.h"
#include "compacttable/grid.h"
#include "compacttable/tables.h"
#include "compacttable/workbook.h"
#include "pal/arraylist.h"
#include "tables_internal.h"

namespace {

using Cells = CompactTable_Tbl_PivotCells;
using Lines = CompactTable_Tbl_PivotLines;

// The asked cell against one table record, in 64 bits so that offsets from a file cannot wrap.
struct Probe {
  // The asked row and column, then the table's first row, first column, last row and last column,
  // all inclusive. p is null for a plain table, which is how paints tells the two sorts of table
  // apart.
  int64_t r, c;
  int64_t fr, fc, lr, lc;
  int32_t options;
  const CompactTable_Tbl_Pivot *p;

  bool has(int32_t option) const { return (options & option) != 0; }
  // Both ends are inclusive, and a range whose end lies before its start holds nothing. Several
  // regions rely on this to come out empty when a pivot count is 0.
  bool rows(int64_t from, int64_t to) const { return r >= from && r <= to; }
  bool columns(int64_t from, int64_t to) const { return c >= from && c <= to; }
  bool inTableRows() const { return rows(fr, lr); }
  bool inTableColumns() const { return columns(fc, lc); }
};

// With relative set, the stored cells are offsets from the table's first cell: in a table starting
// at row 10, a stored row 2 means row 12. Cells of this one node are compared; a caller with a
// chain of nodes walks it itself.
bool anyCell(const Cells *node, const Probe &q, bool relative) {
  if (node == nullptr) return false;
  for (int32_t i = 0; i < node->count; i++) {
    int64_t row = node->cells[i].row + (relative ? q.fr : 0);
    int64_t column = node->cells[i].column + (relative ? q.fc : 0);
    if (q.r == row && q.c == column) return true;
  }
  return false;
}

// A listed row of the pivot from the column to the table's last.
bool listedRow(const Lines &rows, const Probe &q, int64_t fromColumn) {
  // The listed values are row offsets from the table's first row. A start column past the table's
  // last column gives an empty span and so no match.
  if (!q.columns(fromColumn, q.lc)) return false;
  for (int32_t i = 0; i < rows.count; i++)
    if (q.r == q.fr + rows.values[i]) return true;
  return false;
}

// The second region of the subtotal columns: each cell's column from its row down, cells as stored.
bool subtotalColumnCells(const Cells *node, const Probe &q) {
  if (node == nullptr) return false;
  // A stored cell at row 5, column 3 in a table whose last row is 20 covers column 3 from row 5 to
  // row 20.
  for (int32_t i = 0; i < node->count; i++)
    if (q.c == node->cells[i].column && q.rows(node->cells[i].row, q.lr)) return true;
  return false;
}

// The column bands of the first subtotal columns, from the first data column to the grand totals.
bool subtotalBands(const Probe &q) {
  const CompactTable_Tbl_Pivot &p = *q.p;
  const Lines &ends = p.firstColumnSubtotals;
  if (p.dataFields <= 1 || ends.count <= 0 || p.columnFields <= 1 || !q.rows(q.fr + p.firstHeaderRow + 1, q.lr))
    return false;
  // The last band stops just before the grand totals when these begin left of the table's last
  // column, and otherwise runs to that column.
  int64_t lastEnd = q.lc;
  if (p.grandTotalColumns.count > 0 && q.fc + p.grandTotalColumns.values[0] < q.lc)
    lastEnd = q.fc + p.grandTotalColumns.values[0] - 1;
  int64_t start = q.fc + p.firstDataColumn;
  // The bands lie end to end, each starting one past the previous end. With first column 2, first
  // data column 1, ends 3 and 6, last column 10 and grand totals at offset 7, they are columns 3
  // to 5 and 6 to 8: the last listed end gives way to lastEnd.
  for (int32_t j = 0; j < ends.count; j++) {
    int64_t end = j + 1 == ends.count ? lastEnd : q.fc + ends.values[j];
    if (start <= end && q.columns(start, end)) return true;
    start = end + 1;
  }
  return false;
}

// Tabular form keeps a chain of runs for each level, and a run matches in the column of its first
// cell. The other forms list whole rows: outline form starts them one column further right for
// each level, so level 1 in a table at column 4 covers column 5 to the last, while compact form
// starts at column 4.
bool rowSubheading(const Probe &q, int32_t level) {
  const CompactTable_Tbl_Pivot &p = *q.p;
  if (!q.has(CompactTable_TblOption_RowHeaders) || (level == 0 && p.rowFields <= 0)) return false;
  if (p.form == CompactTable_PivotForm_Tabular) {
    // A run counts in its own column only.
    for (const Cells *node = p.tabularRowHeadings[level]; node != nullptr; node = node->next)
      if (node->count > 0 && q.c == q.fc + node->cells[0].column && anyCell(node, q, true)) return true;
    return false;
  }
  return listedRow(p.rowHeadings[level], q, q.fc + (p.form == CompactTable_PivotForm_Outline ? level : 0));
}

// Whether an element of the kind paints the cell.
bool paints(int32_t kind, const Probe &q) {
  const CompactTable_Tbl_Pivot *p = q.p;
  // The first switch holds the kinds that a plain table can also have, and there p may be null.
  // Kinds it does not know drop out of it to the second switch, which reads the pivot freely.
  // WholeTable needs no test, because claims has already tied the cell to this table.
  switch (kind) {
    case CompactTable_TblElement_WholeTable:
      return true;
    case CompactTable_TblElement_PageFieldLabels:
    case CompactTable_TblElement_PageFieldValues:
      // The page fields sit above the table with one row between. With the table at row 10 and 3
      // page rows they take rows 6 to 8, and row 9 belongs to neither. Labels are in the table's
      // first column, values in the pageColumns columns after it. claims works out the same area.
      if (p == nullptr || p->pageRows <= 0 || p->pageColumns <= 0 || !q.rows(q.fr - p->pageRows - 1, q.fr - 2))
        return false;
      return kind == CompactTable_TblElement_PageFieldLabels ? q.c == q.fc : q.columns(q.fc + 1, q.fc + p->pageColumns);
    case CompactTable_TblElement_FirstColumnStripe:
    case CompactTable_TblElement_SecondColumnStripe: {
      if (!q.has(CompactTable_TblOption_ColumnStripes)) return false;
      // Stripes start below the header: at the pivot's first data row, or one row down in a plain
      // table with a header row. In a plain table the total row is left out too, and in a pivot
      // the row-label columns are skipped.
      int64_t h = p != nullptr ? p->firstDataRow : (q.has(CompactTable_TblOption_HeaderRow) ? 1 : 0);
      int64_t last = q.lr - (q.has(CompactTable_TblOption_TotalRow) && p == nullptr ? 1 : 0);
      int64_t origin = q.fc + (p != nullptr ? std::max(p->firstDataColumn, 0) : 0);
      if (!q.rows(q.fr + h, last) || !q.columns(origin, q.lc)) return false;
      // Counting starts at origin, so with origin 3 columns 3 and 5 are first stripes and column 4
      // is a second one. The range test above has ruled out a negative difference, for which the
      // remainder could be -1.
      return ((q.c - origin) % 2 == 0) == (kind == CompactTable_TblElement_FirstColumnStripe);
    }
    case CompactTable_TblElement_FirstRowStripe:
    case CompactTable_TblElement_SecondRowStripe: {
      if (!q.has(CompactTable_TblOption_RowStripes)) return false;
      int64_t h = p != nullptr ? std::max(p->firstDataRow, 0) : (q.has(CompactTable_TblOption_HeaderRow) ? 1 : 0);
      if (!q.rows(q.fr + h, q.lr) || !q.inTableColumns()) return false;
      // Rows are counted from the first one below the header: in a table at row 0 with a header
      // row, row 1 is a first stripe and row 2 a second.
      return ((q.r - q.fr - h) % 2 == 0) == (kind == CompactTable_TblElement_FirstRowStripe);
    }
    case CompactTable_TblElement_LastColumn:
      return q.has(CompactTable_TblOption_LastColumn) && q.c == q.lc && q.inTableRows();
    case CompactTable_TblElement_TotalRow:
      return q.has(CompactTable_TblOption_TotalRow) && q.r == q.lr && q.inTableColumns();
    case CompactTable_TblElement_FirstColumn:
      if (p == nullptr) return q.has(CompactTable_TblOption_FirstColumn) && q.c == q.fc && q.inTableRows();
      // A pivot answers to the row-headers option instead. Compact form has its row labels in one
      // column; the other forms use every column before the first data column, so a
      // firstDataColumn of 2 gives two columns.
      return q.has(CompactTable_TblOption_RowHeaders) && q.inTableRows() &&
             q.columns(q.fc, p->form == CompactTable_PivotForm_Compact ? q.fc : q.fc + p->firstDataColumn - 1);
    case CompactTable_TblElement_HeaderRow:
      if (!q.has(CompactTable_TblOption_HeaderRow) && !q.has(CompactTable_TblOption_ColumnHeaders)) return false;
      if (!q.inTableColumns()) return false;
      // In a pivot the header is a block of rows: firstHeaderRow 1 and firstDataRow 3 give the
      // second and third rows of the table.
      return p == nullptr ? q.r == q.fr : q.rows(q.fr + p->firstHeaderRow, q.fr + p->firstDataRow - 1);
    case CompactTable_TblElement_FirstHeaderCell:
      if (p == nullptr)
        return q.has(CompactTable_TblOption_HeaderRow) && q.has(CompactTable_TblOption_FirstColumn) && q.r == q.fr &&
               q.c == q.fc;
      // The corner block stops one row short of the last header row. With the table at row 10,
      // column 4, firstDataRow 3 and firstDataColumn 2, it is rows 10 to 11 and columns 4 to 5.
      return q.has(CompactTable_TblOption_ColumnHeaders) && q.has(CompactTable_TblOption_RowHeaders) &&
             p->firstDataRow != 1 && q.rows(q.fr, q.fr + p->firstDataRow - 2) &&
             q.columns(q.fc, q.fc + p->firstDataColumn - 1);
    case CompactTable_TblElement_LastHeaderCell:
      if (q.r != q.fr || q.c != q.lc) return false;
      if (p == nullptr) return q.has(CompactTable_TblOption_HeaderRow);
      return q.has(CompactTable_TblOption_ColumnHeaders) && q.has(CompactTable_TblOption_RowHeaders) &&
             p->firstDataRow != 1;
    case CompactTable_TblElement_FirstTotalCell:
      return q.has(CompactTable_TblOption_TotalRow) && q.has(CompactTable_TblOption_FirstColumn) && q.r == q.lr &&
             q.c == q.fc;
    case CompactTable_TblElement_LastTotalCell:
      return q.has(CompactTable_TblOption_TotalRow) && q.has(CompactTable_TblOption_LastColumn) && q.r == q.lr &&
             q.c == q.lc;
    default:
      break;
  }
  // The remaining kinds only ever apply to pivot tables.
  if (p == nullptr) return false;
  // In the grouped cases below, the distance from the first kind of a group is used as an array
  // index, so the kinds of a group must stay consecutive in the enumeration.
  switch (kind) {
    case CompactTable_TblElement_FirstSubtotalColumn:
      return subtotalBands(q) || subtotalColumnCells(p->columnSubtotals[0], q);
    case CompactTable_TblElement_SecondSubtotalColumn:
    case CompactTable_TblElement_ThirdSubtotalColumn:
      return subtotalColumnCells(p->columnSubtotals[kind - CompactTable_TblElement_FirstSubtotalColumn], q);
    case CompactTable_TblElement_BlankRow: {
      const Cells *node = p->blankRows;
      for (int32_t i = 0; node != nullptr && i < node->count; i++) {
        // Tabular form starts the blank row at the stored column offset; the other forms take the
        // full width of the table.
        int64_t from = q.fc + (p->form == CompactTable_PivotForm_Tabular ? node->cells[i].column : 0);
        if (q.r == q.fr + node->cells[i].row && q.columns(from, q.lc)) return true;
      }
      return false;
    }
    case CompactTable_TblElement_FirstSubtotalRow:
    case CompactTable_TblElement_SecondSubtotalRow:
    case CompactTable_TblElement_ThirdSubtotalRow: {
      int32_t level = kind - CompactTable_TblElement_FirstSubtotalRow;
      // At level 2 in a table at column 4, outline and tabular form start the subtotal row at
      // column 6, and compact form at column 4.
      bool indented =
          level > 0 && (p->form == CompactTable_PivotForm_Outline || p->form == CompactTable_PivotForm_Tabular);
      return listedRow(p->subtotalRows[level], q, q.fc + (indented ? level : 0));
    }
    case CompactTable_TblElement_FirstColumnSubheading:
    case CompactTable_TblElement_SecondColumnSubheading:
    case CompactTable_TblElement_ThirdColumnSubheading:
      return q.has(CompactTable_TblOption_ColumnHeaders) &&
             anyCell(p->columnHeadings[kind - CompactTable_TblElement_FirstColumnSubheading], q, true);
    case CompactTable_TblElement_FirstRowSubheading:
    case CompactTable_TblElement_SecondRowSubheading:
    case CompactTable_TblElement_ThirdRowSubheading:
      return rowSubheading(q, kind - CompactTable_TblElement_FirstRowSubheading);
    case CompactTable_TblElement_GrandTotalColumn: {
      const Lines &g = p->grandTotalColumns;
      // The first and last listed offsets bound one unbroken span, so the list must be in
      // ascending order; a single entry gives a single column. GrandTotalRow reads its rows the
      // same way.
      return q.has(CompactTable_TblOption_LastColumn) && g.count > 0 && q.rows(q.fr + p->firstHeaderRow + 1, q.lr) &&
             q.columns(q.fc + g.values[0], q.fc + g.values[g.count - 1]);
    }
    case CompactTable_TblElement_GrandTotalRow: {
      const Lines &g = p->grandTotalRows;
      return q.has(CompactTable_TblOption_TotalRow) && g.count > 0 &&
             q.rows(q.fr + g.values[0], q.fr + g.values[g.count - 1]) && q.inTableColumns();
    }
    default:
      return false;
  }
}

// std::clamp needs its upper bound to be no less than its lower one. A grid with no rows gives a
// last of -1, which is raised to 0 here to keep that true.
int64_t clampInto(int64_t v, int64_t last) { return std::clamp<int64_t>(v, 0, std::max<int64_t>(last, 0)); }

// Whether the record holds the cell: its range, or the page-field area above a pivot table.
bool claims(const CompactTable *table, const CompactTable_TblInfo &t, const CompactTable_CellAddress &a) {
  if (a.row >= t.first.row && a.row <= t.last.row && a.column >= t.first.column && a.column <= t.last.column)
    return true;
  const CompactTable_Tbl_Pivot *p = t.pivot;
  if (p == nullptr || p->pageRows <= 0 || p->pageColumns <= 0) return false;
  int64_t lastRow = CompactTable_Xlsx_MaxRow, lastColumn = CompactTable_Xlsx_MaxColumn;
  // The grid's own size sets the limits when it is known, then the workbook's limits, and failing
  // both the xlsx ones set above.
  if (table->info != nullptr) {
    lastRow = int64_t{table->info->rowCount} - 1;
    lastColumn = int64_t{table->info->columnCount} - 1;
  } else if (table->workbook != nullptr) {
    lastRow = table->workbook->maxRow;
    lastColumn = table->workbook->maxColumn;
  }
  // The sums are made in 64 bits and then held inside the sheet: a pivot at row 3 with 3 page rows
  // would start its page area at row -1, which becomes row 0, and end it at row 1.
  int64_t r0 = clampInto(int64_t{t.first.row} - p->pageRows - 1, lastRow);
  int64_t r1 = clampInto(int64_t{t.first.row} - 2, lastRow);
  int64_t c0 = clampInto(t.first.column, lastColumn);
  int64_t c1 = clampInto(int64_t{t.first.column} + p->pageColumns, lastColumn);
  return a.row >= r0 && a.row <= r1 && a.column >= c0 && a.column <= c1;
}

}  // namespace

// Returns 1 with the fill written, or 0 with it left untouched. The address is copied into the
// result, so the caller need not keep it.
int CompactTable_Tbl_getFill(CompactTable *table, const CompactTable_CellAddress *address,
                             CompactTable_FillInfo *fill) {
  if (table == nullptr || address == nullptr || fill == nullptr || table->tableList == nullptr) return 0;
  ArrayListStruct *tables = table->tableList->tables;
  const CompactTable_TblInfo *record = nullptr;
  // The first record that claims the cell decides. A later table over the same cell is not
  // consulted, even when the first one yields no fill.
  for (int32_t i = 0; i < ArrayListStruct_size(tables) && record == nullptr; i++) {
    const auto *t = static_cast<const CompactTable_TblInfo *>(ArrayListStruct_getPtr(tables, i, nullptr));
    if (claims(table, *t, *address)) record = t;
  }
  if (record == nullptr) return 0;
  // A record without a style name, or with a name that no style has, gives null and so no fill.
  const CompactTable_TblStyle *style = compacttable_internal::findTableStyle(table, record->styleName);
  if (style == nullptr || style->elements == nullptr || table->workbook == nullptr) return 0;
  Probe q = {address->row,     address->column,     record->first.row, record->first.column,
             record->last.row, record->last.column, record->options,   record->pivot};
  ArrayListStruct *elements = style->elements;
  // The elements are stored with the highest kind first, so the first one to pass both tests wins.
  // An element that covers the cell but has no fill in its format does not end the search: if kind
  // 9 covers it without a fill and kind 5 covers it with one, kind 5 supplies the result.
  for (int32_t i = 0; i < ArrayListStruct_size(elements); i++) {
    const auto *e = static_cast<const CompactTable_TblStyleElement *>(ArrayListStruct_getPtr(elements, i, nullptr));
    if (!paints(e->kind, q)) continue;
    const CompactTable_Dxf *dxf = CompactTable_nthDxf(table->workbook, style->kind, e->dxf);
    if (dxf == nullptr || dxf->fill == nullptr) continue;
    const auto *f = static_cast<const CompactTable_DxfFill *>(dxf->fill);
    *fill = {*address, nullptr, f->background, f->foreground, f->pattern, f->backgroundIndex, f->foregroundIndex};
    return 1;
  }
  return 0;
}
