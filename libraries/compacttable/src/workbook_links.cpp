// The tables of 3-D references: which external-sheet entries name a sheet, and which sheet an entry names.
#include "compacttable/workbook.h"
#include "pal/inline_buffer.h"
#include "pal/mem.h"
#include "pal/ustr.h"

namespace {

// Workbooks with fewer external sheets than this gather a sheet's links on the stack.
constexpr size_t kLocalLinks = 32;

// The supporting workbook at the position, or null.
const CompactTable_SupBook *supBookAt(const CompactTable_Workbook *workbook, int32_t position) {
  if (position < 0) return nullptr;
  const CompactTable_SupBook *b = workbook->supBooks;
  for (int32_t i = 0; b != nullptr && i < position; i++) b = b->next;
  return b;
}

// Hands out a new array of the values, none for an empty list.
long handOut(const int32_t *values, int32_t count, int32_t *outCount, int32_t **out) {
  if (count == 0) return 0;
  auto *array = static_cast<int32_t *>(Pal_Mem_malloc(sizeof(int32_t) * static_cast<size_t>(count)));
  if (array == nullptr) return compacttable_err::kNoMemory;
  for (int32_t i = 0; i < count; i++) array[i] = values[i];
  *out = array;
  *outCount = count;
  return 0;
}

// Appends an internal supporting workbook and an external-sheet entry naming the position; the new entry's
// index, or -1 when memory runs out (then nothing is added).
int32_t addLink(CompactTable_Workbook *workbook, int32_t position, int32_t sheets) {
  int32_t last = -1, count = 0;
  CompactTable_SupBook **tail = &workbook->supBooks;
  for (; *tail != nullptr; tail = &(*tail)->next, count++)
    if ((*tail)->fileName == nullptr) last = count;
  if (workbook->externSheetCount == UINT16_MAX || (last < 0 && workbook->supBookCount == UINT16_MAX)) return -1;
  void *grown = Pal_Mem_realloc(workbook->externSheets,
                                (size_t{workbook->externSheetCount} + 1) * sizeof(CompactTable_ExternSheet));
  if (grown == nullptr) return -1;
  workbook->externSheets = static_cast<CompactTable_ExternSheet *>(grown);
  if (last < 0) {
    auto *book = static_cast<CompactTable_SupBook *>(Pal_Mem_calloc(1, sizeof(CompactTable_SupBook)));
    if (book == nullptr) return -1;
    book->sheetCount = static_cast<uint16_t>(sheets);
    *tail = book;
    last = count;
    workbook->supBookCount++;
  }
  workbook->externSheets[workbook->externSheetCount] = {last, nullptr, position, position};
  return workbook->externSheetCount++;
}

}  // namespace

long CompactTable_getLinkedWorksheetIndices(CompactTable_Workbook *workbook, const CompactTable_Worksheet *entry,
                                            int create, int32_t *count, int32_t **indices) {
  if (count != nullptr) *count = 0;
  if (indices != nullptr) *indices = nullptr;
  if (workbook == nullptr || entry == nullptr || count == nullptr || indices == nullptr)
    return compacttable_err::kMissingArgument;
  if (workbook->sheets == nullptr) return compacttable_err::kNoSuchSheet;
  int32_t position = -1, sheets = 0;
  for (const CompactTable_Worksheet *e = workbook->sheets; e != nullptr; e = e->next, sheets++)
    if (e == entry) position = sheets;
  if (position < 0) return compacttable_err::kNoSuchSheet;
  // The indices are gathered on the stack when the workbook has few external sheets, as most have.
  pal::InlineBuffer<int32_t, kLocalLinks> room(size_t{workbook->externSheetCount} + 1);
  int32_t *found = room.get();
  if (found == nullptr) return compacttable_err::kNoMemory;
  int32_t n = 0;
  int32_t book = 0;
  for (const CompactTable_SupBook *b = workbook->supBooks; b != nullptr; b = b->next, book++) {
    if (b->fileName != nullptr) continue;
    for (uint16_t i = 0; i < workbook->externSheetCount; i++)
      if (workbook->externSheets[i].supBook == book && workbook->externSheets[i].firstSheet == position) found[n++] = i;
  }
  if (n == 0 && create) found[n++] = addLink(workbook, position, sheets);
  return handOut(found, n, count, indices);
}

long CompactTable_Workbook_getLinkedWorksheetIndicesByName(CompactTable_Workbook *workbook, const char16_t *name,
                                                           int32_t *count, int32_t **indices) {
  if (count != nullptr) *count = 0;
  if (indices != nullptr) *indices = nullptr;
  if (workbook == nullptr || name == nullptr || count == nullptr || indices == nullptr)
    return compacttable_err::kMissingArgument;
  const CompactTable_Worksheet *sheet = CompactTable_Workbook_getWorksheetByName(workbook, name);
  if (sheet != nullptr) return CompactTable_getLinkedWorksheetIndices(workbook, sheet, 1, count, indices);
  auto *found = static_cast<int32_t *>(Pal_Mem_malloc(sizeof(int32_t) * (size_t{workbook->externSheetCount} + 1)));
  if (found == nullptr) return compacttable_err::kNoMemory;
  int32_t n = 0;
  for (uint16_t i = 0; i < workbook->externSheetCount; i++) {
    const CompactTable_ExternSheet &s = workbook->externSheets[i];
    if (s.sheetName != nullptr && ustrcasecmp(s.sheetName, name) == 0) found[n++] = s.firstSheet;
  }
  long err = handOut(found, n, count, indices);
  Pal_Mem_free(found);
  return err;
}

long CompactTable_Linked_getWorksheetIndex(const CompactTable_Workbook *workbook, int32_t entryIndex,
                                           uint16_t *position, int *external) {
  if (external != nullptr) *external = 0;
  if (workbook == nullptr || position == nullptr) return compacttable_err::kMissingArgument;
  if (entryIndex < 0 || entryIndex >= workbook->externSheetCount || workbook->supBookCount == 0)
    return compacttable_err::kBadArgument;
  const CompactTable_ExternSheet &s = workbook->externSheets[entryIndex];
  // An entry that names a supporting workbook past the list names nothing.
  const CompactTable_SupBook *book = s.supBook < workbook->supBookCount ? supBookAt(workbook, s.supBook) : nullptr;
  if (book == nullptr) return compacttable_err::kBadArgument;
  if (book->fileName != nullptr) {
    if (external != nullptr) *external = 1;
    return 0;
  }
  *position = static_cast<uint16_t>(s.firstSheet);
  return 0;
}
