// The grid's table list: table styles sorted by name with their elements in precedence order, the table
// records, their moves under row and column edits, and freeing.
#include "compacttable/tables.h"

#include "pal/arraylist.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "tables_internal.h"

namespace {

constexpr int32_t kListCapacity = 4;
constexpr int32_t kListGrowStep = 4;

// The arrays hold their records by value, so these callbacks free what a record points to and
// leave the record's own bytes to the array.
void destroyStyleElement(void *style) { CompactTable_TblStyle_destroy(static_cast<CompactTable_TblStyle *>(style)); }
void destroyInfoElement(void *record) { CompactTable_TblInfo_destroy(static_cast<CompactTable_TblInfo *>(record)); }

// Key first: an element; the higher kind sorts first.
int32_t compareElementKind(const void *key, const void *stored) {
  // The kind alone decides the order, and 0 for equal kinds is what lets a second element of a
  // kind take the first one's place. Kinds 3, 9 and 5 end up as 9, 5, 3, the order in which
  // CompactTable_Tbl_getFill tries them.
  int32_t a = static_cast<const CompactTable_TblStyleElement *>(key)->kind;
  int32_t b = static_cast<const CompactTable_TblStyleElement *>(stored)->kind;
  return a == b ? 0 : (a > b ? -1 : 1);
}

// Made on first use. calloc leaves both arrays null, which the add methods take to mean not
// created yet; a null result means memory ran out.
CompactTable_TableList *tableList(CompactTable *table) {
  if (table->tableList == nullptr)
    table->tableList = static_cast<CompactTable_TableList *>(Pal_Mem_calloc(1, sizeof(CompactTable_TableList)));
  return table->tableList;
}

// Key first: a style record whose name is the key.
int32_t compareStyleName(const void *key, const void *stored) {
  return ustrcmp(static_cast<const CompactTable_TblStyle *>(key)->name,
                 static_cast<const CompactTable_TblStyle *>(stored)->name);
}

// Searches with a throwaway key: compareStyleName reads the name alone, so the 0 and the null in
// the key carry no meaning. The result points into the array, or is null when no style has the
// name.
CompactTable_TblStyle *findStyle(ArrayListStruct *styles, const char16_t *name) {
  CompactTable_TblStyle key = {0, const_cast<char16_t *>(name), nullptr};
  void *found = nullptr;
  ArrayListStruct_findSortedPtr(styles, compareStyleName, &key, &found);
  return static_cast<CompactTable_TblStyle *>(found);
}

// A moved coordinate: coordinates are moved as far as 32 bits allow.
int32_t moved(int32_t value, int32_t delta) {
  // The sum is formed in 64 bits and then held at the limits: INT32_MAX - 1 moved by 5 gives
  // INT32_MAX instead of overflowing.
  int64_t v = int64_t{value} + delta;
  return v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v));
}

}  // namespace

namespace compacttable_internal {

const CompactTable_TblStyle *findTableStyle(const CompactTable *table, const char16_t *name) {
  if (table->tableList == nullptr || table->tableList->styles == nullptr || name == nullptr) return nullptr;
  return findStyle(table->tableList->styles, name);
}

}  // namespace compacttable_internal

// Finds the named style or makes it; for a name already present the kind passed in is ignored. The
// pointer handed out lies inside the sorted array, where adding another name can shift the
// records, so use it before the next style is added.
long CompactTable_Tbl_addStyle(CompactTable *table, int32_t kind, const char16_t *name, CompactTable_TblStyle **style) {
  if (style != nullptr) *style = nullptr;
  if (table == nullptr || name == nullptr || style == nullptr) return compacttable_err::kMissingArgument;
  CompactTable_TableList *list = tableList(table);
  if (list == nullptr) return compacttable_err::kNoMemory;
  if (list->styles == nullptr && ArrayListStruct_create(kListCapacity, kListGrowStep, sizeof(CompactTable_TblStyle),
                                                        destroyStyleElement, &list->styles) != 0) {
    list->styles = nullptr;
    return compacttable_err::kNoMemory;
  }
  *style = findStyle(list->styles, name);
  if (*style != nullptr) return 0;
  CompactTable_TblStyle made = {kind, ustrdup(name), nullptr};
  // After a successful add the stored record owns the duplicated name; after a failed one it is
  // still ours to free. The style is then looked up again, because made is a local and the caller
  // needs the stored record.
  if (made.name == nullptr || ArrayListStruct_addSorted(list->styles, compareStyleName, &made) != 0) {
    Pal_Mem_free(made.name);
    return compacttable_err::kNoMemory;
  }
  *style = findStyle(list->styles, name);
  return 0;
}

long CompactTable_Tbl_addStyleElement(CompactTable_TblStyle *style, int32_t kind, int32_t dxf, int pivot) {
  if (style == nullptr) return compacttable_err::kMissingArgument;
  // For a pivot table these two kinds become the grand totals, which paints places by the pivot's
  // own lists instead of the table's last row and column. The change must come before the element
  // is built, because the kind is also its sort key.
  if (pivot && kind == CompactTable_TblElement_TotalRow) kind = CompactTable_TblElement_GrandTotalRow;
  if (pivot && kind == CompactTable_TblElement_LastColumn) kind = CompactTable_TblElement_GrandTotalColumn;
  if (style->elements == nullptr &&
      ArrayListStruct_create(kListCapacity, kListGrowStep, sizeof(CompactTable_TblStyleElement), nullptr,
                             &style->elements) != 0) {
    style->elements = nullptr;
    return compacttable_err::kNoMemory;
  }
  CompactTable_TblStyleElement element = {kind, dxf};
  // An element of a kind already there replaces it.
  return ArrayListStruct_addSorted(style->elements, compareElementKind, &element) != 0 ? compacttable_err::kNoMemory
                                                                                       : 0;
}

// The pivot is taken over at once: the caller's pointer is nulled, and the layout ends up either
// in the stored record or destroyed on an error path, so the caller must not free it in either
// case. A plain table passes no pivot, and a null styleName is stored as null.
long CompactTable_Tbl_addInfo(CompactTable *table, const char16_t *styleName, int32_t options,
                              const CompactTable_CellAddress *first, const CompactTable_CellAddress *last,
                              CompactTable_Tbl_Pivot **pivot) {
  CompactTable_Tbl_Pivot *layout = pivot != nullptr ? *pivot : nullptr;
  if (pivot != nullptr) *pivot = nullptr;
  if (table == nullptr || first == nullptr || last == nullptr) {
    CompactTable_Tbl_Pivot_destroy(&layout);
    return compacttable_err::kMissingArgument;
  }
  CompactTable_TblInfo record = {options, nullptr, *first, *last, layout};
  CompactTable_TableList *list = tableList(table);
  bool ok = list != nullptr;
  if (ok && list->tables == nullptr &&
      ArrayListStruct_create(kListCapacity, kListGrowStep, sizeof(CompactTable_TblInfo), destroyInfoElement,
                             &list->tables) != 0) {
    list->tables = nullptr;
    ok = false;
  }
  if (ok && styleName != nullptr) {
    record.styleName = ustrdup(styleName);
    ok = record.styleName != nullptr;
  }
  void *slot = nullptr;
  // No record joins the array until the name copy has succeeded. On failure the local record still
  // owns the name and the pivot, and one call frees both.
  if (!ok || ArrayListStruct_allocate(list->tables, &slot) != 0) {
    CompactTable_TblInfo_destroy(&record);
    return compacttable_err::kNoMemory;
  }
  *static_cast<CompactTable_TblInfo *>(slot) = record;
  return 0;
}

// A delta of 0 leaves that axis as it was. Inserting 2 rows at row 6 turns rows 2 to 5 into 2 to
// 7, since 2 lies before the edit and 5 reaches 6 - 1, and turns rows 6 to 9 into 8 to 11.
void CompactTable_Tbl_adjustCells(CompactTable *table, int32_t firstColumn, int32_t columnDelta, int32_t firstRow,
                                  int32_t rowDelta) {
  if (table == nullptr || table->tableList == nullptr || table->tableList->tables == nullptr) return;
  ArrayListStruct *tables = table->tableList->tables;
  auto *records = reinterpret_cast<CompactTable_TblInfo *>(tables->storage);
  for (int32_t i = 0; i < tables->count; i++) {
    CompactTable_TblInfo &r = records[i];
    if (r.first.row >= firstRow) r.first.row = moved(r.first.row, rowDelta);
    if (r.first.column >= firstColumn) r.first.column = moved(r.first.column, columnDelta);
    // A range that ends just before the edit takes in what is inserted there.
    if (firstRow == 0 || int64_t{r.last.row} >= int64_t{firstRow} - 1) r.last.row = moved(r.last.row, rowDelta);
    if (firstColumn == 0 || int64_t{r.last.column} >= int64_t{firstColumn} - 1)
      r.last.column = moved(r.last.column, columnDelta);
  }
}

void CompactTable_TblStyle_destroy(CompactTable_TblStyle *style) {
  if (style == nullptr) return;
  Pal_Mem_free(style->name);
  style->name = nullptr;
  ArrayListStruct_destroy(&style->elements);
}

// Serves stored records as well as the local one in CompactTable_Tbl_addInfo, so it must not free
// the record itself.
void CompactTable_TblInfo_destroy(CompactTable_TblInfo *record) {
  if (record == nullptr) return;
  Pal_Mem_free(record->styleName);
  record->styleName = nullptr;
  CompactTable_Tbl_Pivot_destroy(&record->pivot);
}

// Destroying the arrays runs their callbacks, which free names, elements and pivots. The owner's
// pointer to the list is not cleared here.
void CompactTable_Tbl_destroy(CompactTable_TableList *list) {
  if (list == nullptr) return;
  ArrayListStruct_destroy(&list->styles);
  ArrayListStruct_destroy(&list->tables);
  Pal_Mem_free(list);
}
