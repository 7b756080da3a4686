// What a grid holds address by address: the content array built after import from the cells, the formulas
// and the cell-format entries, and the grid's plain text for section text.
#include <algorithm>

#include "compacttable/cellformat.h"
#include "compacttable/formulas.h"
#include "compacttable/grid.h"
#include "compacttable/workbook.h"
#include "grid_internal.h"
#include "pal/arraylist.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "pal/ustr.h"

namespace {

constexpr int32_t kContentCapacity = 1000;
constexpr int32_t kContentGrowStep = 500;
// The walk over the cell-format entries asks whether the worker is to stop once every so many entries.
constexpr int32_t kShutdownPoll = 256;

using compacttable_internal::compareAddress;

CompactTable_CellAddress addressOf(const CompactTable_CellFormula *f) { return f->address; }
CompactTable_CellAddress addressOf(const CompactTable_CellFormat *f) {
  return {static_cast<int32_t>(f->row), static_cast<int32_t>(f->column)};
}

// The items of a list in address order: the list's own array when it is sorted, which the grid keeps it,
// else a sorted copy that the view frees.
template <class T>
class SortedView {
 public:
  SortedView() = default;
  ~SortedView() { Pal_Mem_free(copy_); }
  SortedView(const SortedView &) = delete;
  SortedView &operator=(const SortedView &) = delete;

  bool init(const ArrayListPtr *list) {
    if (list == nullptr || list->count <= 0 || list->items == nullptr) return true;
    items_ = reinterpret_cast<T *const *>(list->items);
    count_ = list->count;
    auto before = [](const T *a, const T *b) { return compareAddress(addressOf(a), addressOf(b)) < 0; };
    if (std::is_sorted(items_, items_ + count_, before)) return true;
    copy_ = static_cast<T **>(Pal_Mem_malloc(sizeof(T *) * static_cast<size_t>(count_)));
    if (copy_ == nullptr) return false;
    std::copy(items_, items_ + count_, copy_);
    // Stable, so that of two items at one address the later one still wins.
    std::stable_sort(copy_, copy_ + count_, before);
    items_ = copy_;
    return true;
  }
  int32_t count() const { return count_; }
  T *operator[](int32_t i) const { return items_[i]; }

 private:
  T *const *items_ = nullptr;
  T **copy_ = nullptr;
  int32_t count_ = 0;
};

// Every entry is one of a block with room for one per cell, formula and cell-format entry, the most there
// can be: a sheet of a million cells then costs one allocation instead of a million.
long fillContent(CompactTable *table, ArrayListPtr **out) {
  const CompactTable_CellStore *store = table->cells;
  uint32_t cellCount = store != nullptr && store->cells != nullptr ? store->count : 0;
  SortedView<CompactTable_CellFormula> formulas;
  SortedView<CompactTable_CellFormat> formats;
  if (!formulas.init(table->formulas) || !formats.init(table->cellFormats)) return compacttable_err::kNoMemory;
  uint64_t most =
      uint64_t{cellCount} + static_cast<uint64_t>(formulas.count()) + static_cast<uint64_t>(formats.count());
  if (most > INT32_MAX) return compacttable_err::kNoMemory;
  CompactTable_ContentEntry *block = nullptr;
  if (most > 0) {
    block = static_cast<CompactTable_ContentEntry *>(
        Pal_Mem_malloc(static_cast<size_t>(most) * sizeof(CompactTable_ContentEntry)));
    if (block == nullptr) return compacttable_err::kNoMemory;
  }
  // The list's room is the most it can hold, so that it is not regrown on the way.
  ArrayListPtr *list = nullptr;
  if (ArrayListPtr_create(std::max<int32_t>(kContentCapacity, static_cast<int32_t>(most)), kContentGrowStep, nullptr,
                          &list) != 0) {
    Pal_Mem_free(block);
    return compacttable_err::kNoMemory;
  }
  auto fail = [&](long err) {
    ArrayListPtr_destroy(&list);
    Pal_Mem_free(block);
    return err;
  };
  uint32_t i = 0;
  int32_t j = 0, k = 0;
  uint64_t used = 0;
  while (i < cellCount || j < formulas.count() || k < formats.count()) {
    // The smallest address still to come.
    CompactTable_CellAddress at = {INT32_MAX, INT32_MAX};
    bool any = false;
    auto consider = [&](const CompactTable_CellAddress &a) {
      if (!any || compareAddress(a, at) < 0) at = a;
      any = true;
    };
    if (i < cellCount) consider(store->cells[i].address);
    if (j < formulas.count()) consider(addressOf(formulas[j]));
    if (k < formats.count()) consider(addressOf(formats[k]));
    // Each entry takes at least one item, so the block cannot run out.
    CompactTable_ContentEntry *entry = &block[used++];
    *entry = CompactTable_ContentEntry{at, nullptr, nullptr, nullptr};
    if (i < cellCount && compareAddress(store->cells[i].address, at) == 0) entry->cell = &store->cells[i++];
    while (j < formulas.count() && compareAddress(addressOf(formulas[j]), at) == 0) entry->formula = formulas[j++];
    while (k < formats.count() && compareAddress(addressOf(formats[k]), at) == 0) {
      if (k % kShutdownPoll == 0) {
        long stop = Pal_Thread_testShutdown();
        if (stop != 0) return fail(stop);
      }
      entry->cellFormat = formats[k++];
    }
    if (ArrayListPtr_add(list, entry) != 0) return fail(compacttable_err::kNoMemory);
  }
  *out = list;
  table->contentEntries = block;
  return 0;
}

long putText(CompactTable_TextFn text, void *writer, const char16_t *s) {
  size_t n = ustrlen(s);
  return n > 0 ? text(writer, s, n) : 0;
}

}  // namespace

long CompactTable_FillContentArray(CompactTable *table) {
  if (table == nullptr) return compacttable_err::kMissingArgument;
  CompactTable_destroyContentArray(table);
  if (table->info == nullptr || table->info->rowCount <= 0 || table->info->columnCount <= 0) return 0;
  ArrayListPtr *list = nullptr;
  long err = fillContent(table, &list);
  if (err != 0) return err;
  table->contentArray = list;
  return 0;
}

void CompactTable_destroyContentArray(CompactTable *table) {
  if (table == nullptr) return;
  ArrayListPtr_destroy(&table->contentArray);
  Pal_Mem_free(table->contentEntries);
  table->contentEntries = nullptr;
}

long CompactTable_getSectionText(CompactTable *table, CompactTable_TextFn text, CompactTable_LineFn line,
                                 void *writer) {
  if (table == nullptr || text == nullptr || line == nullptr) return compacttable_err::kMissingArgument;
  long err = 0;
  CompactTable_Workbook *wb = table->workbook;
  const CompactTable_Worksheet *sheet =
      wb != nullptr ? CompactTable_Workbook_getWorksheetFromTable(wb, table) : nullptr;
  if (sheet != nullptr && sheet->visibility == 0 && sheet->name != nullptr) {
    err = putText(text, writer, sheet->name);
    if (err == 0) err = line(writer);
  }
  const CompactTable_CellStore *store = table->cells;
  uint32_t count = store != nullptr && store->cells != nullptr ? store->count : 0;
  for (uint32_t i = 0; i < count && err == 0; i++) {
    for (const CompactTable_CellData *piece = &store->cells[i]; piece != nullptr && err == 0; piece = piece->next)
      err = putText(text, writer, piece->text);
    if (err == 0 && (i + 1 == count || store->cells[i + 1].address.row != store->cells[i].address.row))
      err = line(writer);
  }
  return err;
}
