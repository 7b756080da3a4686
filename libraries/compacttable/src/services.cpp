// The installed tables of the libraries above the grid model, and the services it gives the document model
// and the page store.
#include "compacttable/services.h"

#include <atomic>

#include "compacttable/workbook.h"
#include "edr/docprops.h"
#include "edr/edr-locks.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "workbook_internal.h"

namespace {

// Only the pointers are kept, so an installed table must stay valid for as long as callers may use
// it.
std::atomic<const CompactTable_EngineServices *> engineTable{nullptr};
std::atomic<const CompactTable_DrawingServices *> drawingTable{nullptr};

}  // namespace

// The release store pairs with the acquire load in the getter: a thread that sees the pointer also
// sees what was written to the table before it was installed.
void CompactTable_installEngineServices(const CompactTable_EngineServices *table) {
  engineTable.store(table, std::memory_order_release);
}
// Null until a table is installed, so callers must check.
const CompactTable_EngineServices *CompactTable_engineServices(void) {
  return engineTable.load(std::memory_order_acquire);
}
void CompactTable_installDrawingServices(const CompactTable_DrawingServices *table) {
  drawingTable.store(table, std::memory_order_release);
}
const CompactTable_DrawingServices *CompactTable_drawingServices(void) {
  return drawingTable.load(std::memory_order_acquire);
}

// The caller owns the copy, which stays valid after the lock is gone. No workbook, or no named
// sheet at the position, is success with a null name, so test both results.
long CompactTable_Workbook_copyWorksheetName(Edr *doc, int32_t position, char16_t **name) {
  if (name == nullptr) return compacttable_err::kMissingArgument;
  *name = nullptr;
  CompactTable_Workbook *workbook = CompactTable_Workbook_retrieveFromEdr(doc);
  if (workbook == nullptr) return 0;
  // Every path after a successful lock must reach the unlock below; hence the error is kept in
  // err, not returned early.
  long err = Edr_readLockDocument(doc);
  if (err != 0) return err;
  const CompactTable_Worksheet *entry = CompactTable_Workbook_getWorksheetByIndex(workbook, position);
  if (entry != nullptr && entry->name != nullptr) {
    *name = ustrdup(entry->name);
    if (*name == nullptr) err = compacttable_err::kNoMemory;
  }
  Edr_readUnlockDocument(doc);
  return err;
}

// Hands the whole chain to the caller, who can give it back through restoreReleasedTexts.
long CompactTable_Workbook_takeReleasedTexts(Edr *doc, int *hasWorkbook, Edr_RemovableString **list) {
  if (hasWorkbook == nullptr || list == nullptr) return compacttable_err::kMissingArgument;
  CompactTable_Workbook *workbook = compacttable_internal::workbookOfLocked(doc);
  *hasWorkbook = workbook != nullptr;
  *list = nullptr;
  if (workbook == nullptr) return 0;
  *list = workbook->releasedTexts;
  // Head and tail are cleared together, or a later append could go through a tail that now belongs
  // to the caller.
  workbook->releasedTexts = nullptr;
  workbook->releasedTail = nullptr;
  return 0;
}

// Returns 0 when there is no workbook and the list stays the caller's, 1 when it was taken back or
// was empty.
int CompactTable_Workbook_restoreReleasedTexts(Edr *doc, Edr_RemovableString *list) {
  CompactTable_Workbook *workbook = compacttable_internal::workbookOfLocked(doc);
  if (workbook == nullptr) return 0;
  if (list == nullptr) return 1;
  Edr_RemovableString *last = list;
  while (last->next != nullptr) last = last->next;
  // Goes ahead of texts released meanwhile: A, B put back when C has arrived gives A, B, C.
  last->next = workbook->releasedTexts;
  // Otherwise the present tail is still the last node.
  if (workbook->releasedTexts == nullptr) workbook->releasedTail = last;
  workbook->releasedTexts = list;
  return 1;
}
