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

void freeEntry(void *entry) { Pal_Mem_free(entry); }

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

long fillContent(CompactTable *table, ArrayListPtr *list) {
  const CompactTable_CellStore *store = table->cells;
  uint32_t cellCount = store != nullptr && store->cells != nullptr ? store->count : 0;
  SortedView<CompactTable_CellFormula> formulas;
  SortedView<CompactTable_CellFormat> formats;
  if (!formulas.init(table->formulas) || !formats.init(table->cellFormats)) return compacttable_err::kNoMemory;
  uint32_t i = 0;
  int32_t j = 0, k = 0;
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
    auto *entry = static_cast<CompactTable_ContentEntry *>(Pal_Mem_calloc(1, sizeof(CompactTable_ContentEntry)));
    if (entry == nullptr) return compacttable_err::kNoMemory;
    entry->address = at;
    if (i < cellCount && compareAddress(store->cells[i].address, at) == 0) entry->cell = &store->cells[i++];
    while (j < formulas.count() && compareAddress(addressOf(formulas[j]), at) == 0) entry->formula = formulas[j++];
    while (k < formats.count() && compareAddress(addressOf(formats[k]), at) == 0) {
      if (k % kShutdownPoll == 0) {
        long stop = Pal_Thread_testShutdown();
        if (stop != 0) {
          Pal_Mem_free(entry);
          return stop;
        }
      }
      entry->cellFormat = formats[k++];
    }
    long err = ArrayListPtr_add(list, entry);
    if (err != 0) {
      Pal_Mem_free(entry);
      return compacttable_err::kNoMemory;
    }
  }
  return 0;
}

long putText(CompactTable_TextFn text, void *writer, const char16_t *s) {
  size_t n = ustrlen(s);
  return n > 0 ? text(writer, s, n) : 0;
}

}  // namespace

long CompactTable_FillContentArray(CompactTable *table) {
  if (table == nullptr) return compacttable_err::kMissingArgument;
  ArrayListPtr_destroy(&table->contentArray);
  if (table->info == nullptr || table->info->rowCount <= 0 || table->info->columnCount <= 0) return 0;
  ArrayListPtr *list = nullptr;
  if (ArrayListPtr_create(kContentCapacity, kContentGrowStep, freeEntry, &list) != 0)
    return compacttable_err::kNoMemory;
  long err = fillContent(table, list);
  if (err != 0) {
    ArrayListPtr_destroy(&list);
    return err;
  }
  table->contentArray = list;
  return 0;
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
