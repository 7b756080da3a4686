// Comparing cell addresses and ranges, and moving them with row and column edits.
#include "compacttable/address.h"

#include <algorithm>

#include "compacttable/workbook.h"

// Orders and tests cell addresses, and shifts a cell or range when rows or columns are inserted or
// deleted. Addresses sort by row, then column, and both ends of a range belong to it. For an edit,
// adjustRange picks the one dimension the edit touches and hands pointers to its first and last
// index to moveInsert or moveDelete, which change them in place. A false result from these reaches
// the caller as *exists = 0, with the indices left as they were.
int CompactTable_CellAddress_isEqual(const CompactTable_CellAddress *a, const CompactTable_CellAddress *b) {
  return a != nullptr && b != nullptr && a->row == b->row && a->column == b->column;
}

// Both ends count, so rows 2 to 4 give 3. The corners are not sorted: a last before first gives
// zero or negative counts. Each output pointer may be null.
long CompactTable_CellAddress_cellRangeInfo(const CompactTable_CellAddress *first, const CompactTable_CellAddress *last,
                                            int64_t *cells, int32_t *rows, int32_t *columns) {
  if (first == nullptr || last == nullptr) return compacttable_err::kMissingArgument;
  int64_t r = int64_t{last->row} - first->row + 1;
  int64_t c = int64_t{last->column} - first->column + 1;
  if (rows != nullptr) *rows = static_cast<int32_t>(r);
  if (columns != nullptr) *columns = static_cast<int32_t>(c);
  if (cells != nullptr) *cells = r * c;
  return 0;
}

// Null on either side gives 0, the same answer as equal addresses, so callers must rule out null
// themselves.
int CompactTable_CellAddress_compareAddress(const CompactTable_CellAddress *a, const CompactTable_CellAddress *b) {
  if (a == nullptr || b == nullptr) return 0;
  if (a->row != b->row) return a->row < b->row ? -1 : 1;
  if (a->column != b->column) return a->column < b->column ? -1 : 1;
  return 0;
}

// Answers -1 before, 0 inside and 1 after. The two corners may come in either order, and without
// corner2 the range is the single cell corner1.
int CompactTable_CellAddress_compareAddressWithRange(const CompactTable_CellAddress *address,
                                                     const CompactTable_CellAddress *corner1,
                                                     const CompactTable_CellAddress *corner2) {
  if (address == nullptr || corner1 == nullptr) return 0;
  const CompactTable_CellAddress *start = corner1;
  const CompactTable_CellAddress *end = corner1;
  if (corner2 != nullptr) {
    if (CompactTable_CellAddress_compareAddress(corner2, corner1) < 0)
      start = corner2;
    else
      end = corner2;
  }
  if (address->row < start->row) return -1;
  if (address->row > end->row) return 1;
  if (address->column < start->column) return -1;
  // Right of the range is still before its end in reading order unless this is the last row. For
  // (1,1) to (3,4), the address (2,6) gives -1 and (3,6) gives 1.
  if (address->column > end->column) return address->row < end->row ? -1 : 1;
  return 0;
}

int CompactTable_CellAddress_cellWithinRange(const CompactTable_CellAddress *address,
                                             const CompactTable_CellAddress *end, const CompactTable_CellAddress *first,
                                             const CompactTable_CellAddress *last) {
  if (address == nullptr || first == nullptr || last == nullptr) return 0;
  if (last->row < first->row || last->column < first->column) return 0;
  auto inside = [&](int32_t row, int32_t column) {
    return row >= first->row && row <= last->row && column >= first->column && column <= last->column;
  };
  if (inside(address->row, address->column)) return 1;
  if (end == nullptr) return 0;
  // With end given, overlap of the two rectangles is enough. Address (5,5) with end (1,1) spans
  // rows and columns 1 to 5 and so meets (2,2) to (3,3), though neither corner lies in it.
  int32_t top = std::min(address->row, end->row), bottom = std::max(address->row, end->row);
  int32_t left = std::min(address->column, end->column), right = std::max(address->column, end->column);
  return top <= last->row && bottom >= first->row && left <= last->column && right >= first->column;
}

namespace {

// One dimension of a range (or a single index, without last) under an insertion or deletion of count at
// index, with limit m; false when it disappears. Arithmetic is 64-bit: counts near the limits do not wrap.
bool moveInsert(int32_t *f, int32_t *l, int64_t m, int64_t index, int64_t count) {
  if (l == nullptr) {
    if (*f < index) return true;
    // With m 99 and count 10, index 89 moves to 99 and stays, while 90 would pass the limit and
    // disappears.
    if (*f >= m - count + 1) return false;
    *f = static_cast<int32_t>(*f + count);
    return true;
  }
  if (*f >= index) {
    if (*f >= m - count + 1) return false;
    *f = static_cast<int32_t>(*f + count);
    *l = *l < m - count + 1 ? static_cast<int32_t>(*l + count) : static_cast<int32_t>(m);
  } else if (*l >= index) {
    // A range across the insertion point grows by count, up to the limit.
    *l = *l < m - count + 1 ? static_cast<int32_t>(*l + count) : static_cast<int32_t>(m);
  }
  return true;
}

bool moveDelete(int32_t *f, int32_t *l, int64_t m, int64_t index, int64_t count) {
  int64_t e = index + count - 1;
  if (l == nullptr) {
    if (*f >= index && *f <= e) return false;
    if (*f > e) *f = static_cast<int32_t>(*f - count);
    return true;
  }
  if (index <= *f && *l <= e) return false;
  // A range that runs to the limit keeps doing so after a deletion; only its start can move.
  bool atLimit = *l == m;
  if (*f <= index) {
    if (*l >= index && !atLimit)
      *l = *l < index + count ? static_cast<int32_t>(index - 1) : static_cast<int32_t>(*l - count);
  } else if (*f <= e) {
    *f = static_cast<int32_t>(index);
    // The start was deleted, so the survivors close up to index: 5 to 9 with 3 to 6 deleted
    // becomes 3 to 5.
    if (!atLimit) *l = static_cast<int32_t>(*l - count);
  } else {
    *f = static_cast<int32_t>(*f - count);
    if (!atLimit) *l = static_cast<int32_t>(*l - count);
  }
  return true;
}

}  // namespace

long CompactTable_CellAddress_adjustRange(CompactTable_CellAddress *first, CompactTable_CellAddress *last,
                                          const CompactTable_Workbook *workbook, int32_t kind, int32_t index,
                                          int32_t count, int *exists) {
  // A refused call leaves *exists unwritten, so callers must look at the error first.
  if (first == nullptr || workbook == nullptr || exists == nullptr || count <= 0 || kind < 0 ||
      kind > CompactTable_Edit_DeleteColumns)
    return compacttable_err::kBadArgument;
  *exists = 1;
  if (kind == CompactTable_Edit_Rows || kind == CompactTable_Edit_Columns) return 0;
  bool rows = kind == CompactTable_Edit_InsertRows || kind == CompactTable_Edit_DeleteRows;
  int64_t m = rows ? workbook->maxRow : workbook->maxColumn;
  int32_t *f = rows ? &first->row : &first->column;
  int32_t *l = last == nullptr ? nullptr : rows ? &last->row : &last->column;
  // A whole row or column of the other dimension keeps its length.
  if (l != nullptr && *f == 0 && *l == m) return 0;
  bool insert = kind == CompactTable_Edit_InsertRows || kind == CompactTable_Edit_InsertColumns;
  bool kept = insert ? moveInsert(f, l, m, index, count) : moveDelete(f, l, m, index, count);
  *exists = kept ? 1 : 0;
  return 0;
}
