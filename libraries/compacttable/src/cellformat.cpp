// The grid's cell-format list: entries sorted by address, their look-up, sorting, appending and freeing.
#include "compacttable/cellformat.h"

#include <algorithm>
#include <cstring>

#include "cells_internal.h"
#include "pal/arraylist.h"
#include "pal/mem.h"
#include "pal/ustr.h"

namespace {

// The least room a list starts with, whether it comes from CompactTable_reserveFormats or from the
// first append.
constexpr int32_t kListCapacity = 8;
constexpr int32_t kListGrowStep = 8;

void destroyEntry(void *entry) { CompactTable_CellFormat_destroy(static_cast<CompactTable_CellFormat *>(entry)); }

// Row decides first and column only breaks ties, so (2, 9) sorts before (3, 0). The fields are
// unsigned, so they are compared rather than subtracted: 2 - 3 would wrap to a huge positive
// number. The look-up and the sort both go through this function. If they used different orders, a
// sorted search could miss entries that are in the list.
int32_t compareKey(uint32_t row, uint32_t column, const CompactTable_CellFormat *stored) {
  if (row != stored->row) return row < stored->row ? -1 : 1;
  if (column != stored->column) return column < stored->column ? -1 : 1;
  return 0;
}

// Key first: an address.
int32_t matchFormatItem(const void *key, const void *stored) {
  const auto *a = static_cast<const CompactTable_CellAddress *>(key);
  return compareKey(static_cast<uint32_t>(a->row), static_cast<uint32_t>(a->column),
                    static_cast<const CompactTable_CellFormat *>(stored));
}

// Key first: an entry.
int32_t cellFormatSort(const void *key, const void *stored) {
  const auto *a = static_cast<const CompactTable_CellFormat *>(key);
  return compareKey(a->row, a->column, static_cast<const CompactTable_CellFormat *>(stored));
}

// An index of -1 means the string belongs to the entry itself. With any other index the text
// belongs to the workbook's shared strings, and freeing it here would pull it from under the cells
// that show it.
bool ownsRichString(const CompactTable_CellFormat *e) {
  return e->kind == CompactTable_Value_RichString && e->sharedString == -1;
}

// Frees what the entry's value owns, leaving the record.
void freeValue(CompactTable_CellFormat *e) {
  if (e->kind == CompactTable_Value_Text) {
    Pal_Mem_free(e->value.text);
    e->value.text = nullptr;
  } else if (ownsRichString(e)) {
    CompactTable_SharedString &s = e->value.richString;
    Pal_Mem_free(s.text);
    Pal_Mem_free(s.runs);
    if (s.phonetic != nullptr) {
      Pal_Mem_free(s.phonetic->text);
      Pal_Mem_free(s.phonetic->runs);
      Pal_Mem_free(s.phonetic);
    }
    // Clearing the whole struct drops the freed pointers, so a second call on the same record does
    // not free them again.
    s = {};
  }
}

// Null equals only null; it differs from an empty string.
bool sameText(const char16_t *a, const char16_t *b) {
  if (a == nullptr || b == nullptr) return a == b;
  return ustrcmp(a, b) == 0;
}

bool sameRichString(const CompactTable_SharedString &a, const CompactTable_SharedString &b) {
  if (a.runCount != b.runCount || a.colourFlag != b.colourFlag || !sameText(a.text, b.text)) return false;
  // With no runs the arrays are not looked at, so a null array and an unused one count as the
  // same.
  if (a.runCount == 0) return true;
  if (a.runs == nullptr || b.runs == nullptr) return a.runs == b.runs;
  for (uint16_t i = 0; i < a.runCount; i++)
    if (a.runs[i].position != b.runs[i].position || a.runs[i].font != b.runs[i].font) return false;
  return true;
}

// Field by field, the value by its kind: the padding of the record and of its union says nothing.
bool sameEntry(const CompactTable_CellFormat &a, const CompactTable_CellFormat &b) {
  if (a.formatIndex != b.formatIndex || a.xfIndex != b.xfIndex || a.row != b.row || a.column != b.column ||
      a.kind != b.kind || a.sharedString != b.sharedString)
    return false;
  switch (a.kind) {
    case CompactTable_Value_Boolean:
    case CompactTable_Value_Integer:
      return a.value.integer == b.value.integer;
    // The bitwise test also tells 0.0 from -0.0, which == would treat as equal.
    case CompactTable_Value_Double:
      // Bit for bit, so that a stored NaN still equals itself.
      return std::memcmp(&a.value.number, &b.value.number, sizeof(double)) == 0;
    case CompactTable_Value_Text:
      if (a.value.text == nullptr || b.value.text == nullptr) return a.value.text == b.value.text;
      return std::strcmp(a.value.text, b.value.text) == 0;
    case CompactTable_Value_RichString:
      return sameRichString(a.value.richString, b.value.richString);
    default:
      return true;
  }
}

}  // namespace

void CompactTable_CellFormat_destroy(CompactTable_CellFormat *entry) {
  if (entry == nullptr) return;
  freeValue(entry);
  Pal_Mem_free(entry);
}

// The result points at the list's own entry, so it must not be freed, and it may go stale once the
// list is changed. Null stands both for no match and for a missing argument.
CompactTable_CellFormat *CompactTable_findCellFormat(ArrayListPtr *list, const CompactTable_CellAddress *address) {
  if (list == nullptr || address == nullptr) return nullptr;
  void *found = nullptr;
  ArrayListPtr_findSorted(list, matchFormatItem, address, &found);
  return static_cast<CompactTable_CellFormat *>(found);
}

void CompactTable_sortFormats(ArrayListPtr *list) { ArrayListPtr_sort(list, cellFormatSort); }

// Does nothing when the list already exists, so it cannot enlarge one. A count of 3 gives room for
// 8 entries, a count of 100 room for 100.
long CompactTable_reserveFormats(ArrayListPtr **list, int32_t count) {
  if (list == nullptr) return compacttable_err::kMissingArgument;
  if (*list != nullptr) return 0;
  if (ArrayListPtr_create(std::max(count, kListCapacity), kListGrowStep, destroyEntry, list) != 0) {
    *list = nullptr;
    return compacttable_err::kNoMemory;
  }
  return 0;
}

// Takes over the entry on every path, success included: it may be stored, merged into the old
// entry or destroyed as a duplicate. The caller must not touch the pointer afterwards and has to
// look the entry up again by address.
long CompactTable_appendFormat(ArrayListPtr **list, CompactTable_CellFormat *entry, int *changed) {
  if (changed != nullptr) *changed = 0;
  if (list == nullptr || entry == nullptr) {
    CompactTable_CellFormat_destroy(entry);
    return compacttable_err::kMissingArgument;
  }
  if (*list == nullptr && ArrayListPtr_create(kListCapacity, kListGrowStep, destroyEntry, list) != 0) {
    *list = nullptr;
    CompactTable_CellFormat_destroy(entry);
    return compacttable_err::kNoMemory;
  }
  // Importers append in address order: an entry past the last one is neither looked up nor placed by search.
  if (int32_t count = ArrayListPtr_size(*list); count > 0) {
    void *last = nullptr;
    ArrayListPtr_get(*list, count - 1, &last);
    // Only a strictly greater key takes this short way. With (4, 2) last, (4, 3) compares as 1 and
    // is added at the end, while another (4, 2) gives 0 and goes on to the replacement below.
    if (last != nullptr && cellFormatSort(entry, last) > 0) {
      if (ArrayListPtr_add(*list, entry) != 0) {
        CompactTable_CellFormat_destroy(entry);
        return compacttable_err::kNoMemory;
      }
      if (changed != nullptr) *changed = 1;
      return 0;
    }
  }
  CompactTable_CellAddress at = {static_cast<int32_t>(entry->row), static_cast<int32_t>(entry->column)};
  CompactTable_CellFormat *old = CompactTable_findCellFormat(*list, &at);
  // Two entries that both refer to shared strings are merged in place, and an identical one is
  // reported as no change. Any other pair goes to the sorted insert, which reports a change even
  // when the values are equal.
  if (old != nullptr && old->sharedString != -1 && entry->sharedString != -1) {
    bool same = sameEntry(*old, *entry);
    if (same) {
      CompactTable_CellFormat_destroy(entry);
    } else {
      // The old entry takes the new one's fields with what they own.
      freeValue(old);
      *old = *entry;
      // Only the record is freed. Its pointers now belong to the old entry, so
      // CompactTable_CellFormat_destroy would free the value that was just handed over.
      Pal_Mem_free(entry);
    }
    if (changed != nullptr) *changed = same ? 0 : 1;
    return 0;
  }
  if (ArrayListPtr_addSorted(*list, cellFormatSort, kArrayListReplaceOnEqual, entry) != 0) {
    CompactTable_CellFormat_destroy(entry);
    return compacttable_err::kNoMemory;
  }
  if (changed != nullptr) *changed = 1;
  return 0;
}

void CompactTable_cleanupCellFormat(ArrayListPtr **list) { ArrayListPtr_destroy(list); }

void compacttable_internal::removeCellFormat(CompactTable *table, const CompactTable_CellAddress &address) {
  if (table != nullptr) ArrayListPtr_removeSorted(table->cellFormats, matchFormatItem, &address);
}
