// The workbook's life and its sheet list: creation, attachment to a document, destruction, finding, adding,
// moving and deleting sheets, and the name of a new sheet.
#include "compacttable/workbook.h"

#include "compacttable/services.h"
#include "edr/docprops.h"
#include "edr/edr-locks.h"
#include "edr/edr.h"
#include "edr/edrinternalapi.h"
#include "edr/privdata.h"
#include "edr/stylerule.h"
#include "hashindex.h"
#include "layoutstore/pagestore.h"
#include "layoutstore/visualdata.h"
#include "pal/arraylist.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "url/url.h"
#include "workbook_internal.h"

namespace {

void destroyStyleRule(void *rule) { Edr_StyleRule_destroy(static_cast<Edr_StyleRule *>(rule)); }

// The destroy callback of the workbook as private data: the one mark by which a document's root data is
// known to be a workbook.
void destroyPrivData(void *workbook) { CompactTable_Workbook_destroy(static_cast<CompactTable_Workbook *>(workbook)); }

// The link to the next book is not followed, so a caller walking the list must read it before this
// call.
void freeSupBook(CompactTable_SupBook *book) {
  if (book->sheetNames != nullptr)
    for (uint16_t i = 0; i < book->sheetCount; i++) Pal_Mem_free(book->sheetNames[i]);
  Pal_Mem_free(book->sheetNames);
  Pal_Mem_free(book->fileName);
  Pal_Mem_free(book);
}

// The count of 1 is the sheet list's own reference, given up through
// CompactTable_Worksheet_destroy. The name is copied, and a null name stays null, so code that
// reads names must expect that. When the copy fails a plain free is enough, as the entry owns
// nothing yet.
CompactTable_Worksheet *newEntry(int32_t kind, const char16_t *name) {
  auto *entry = static_cast<CompactTable_Worksheet *>(Pal_Mem_calloc(1, sizeof(CompactTable_Worksheet)));
  if (entry == nullptr) return nullptr;
  entry->kind = kind;
  entry->referenceCount = 1;
  if (name != nullptr) {
    entry->name = ustrdup(name);
    if (entry->name == nullptr) {
      Pal_Mem_free(entry);
      return nullptr;
    }
  }
  return entry;
}

void append(CompactTable_Workbook *workbook, CompactTable_Worksheet *entry) {
  // Walking the links instead of the entries makes an empty list no special case: the link to fill
  // is then the list head.
  CompactTable_Worksheet **p = &workbook->sheets;
  while (*p != nullptr) p = &(*p)->next;
  *p = entry;
}

// The link that points at position n (the list head for 0), or null when position n - 1 does not exist.
CompactTable_Worksheet **linkAt(CompactTable_Workbook *workbook, int32_t n) {
  // For two sheets, position 2 gives the last sheet's next link, which holds null, and position 3
  // gives null. Inserting at the end therefore works, but a caller that needs an existing sheet
  // must also test what the link holds.
  if (n < 0) return nullptr;
  CompactTable_Worksheet **p = &workbook->sheets;
  for (int32_t i = 0; i < n; i++) {
    if (*p == nullptr) return nullptr;
    p = &(*p)->next;
  }
  return p;
}

// Sheets of every kind are counted, so the result bounds list positions, not the numbers given by
// CompactTable_Workbook_getWorksheetIndex.
int32_t sheetCount(const CompactTable_Workbook *workbook) {
  int32_t n = 0;
  for (const CompactTable_Worksheet *e = workbook->sheets; e != nullptr; e = e->next) n++;
  return n;
}

// Whether the external-sheet entry names a sheet of this workbook (its supporting workbook has no file name).
bool isInternal(const CompactTable_Workbook *workbook, const CompactTable_ExternSheet &sheet) {
  // supBook is a position in the list of supporting workbooks. A negative one, or one past the end
  // of the list, counts as not internal, and renumber then leaves the entry alone.
  if (sheet.supBook < 0) return false;
  const CompactTable_SupBook *book = workbook->supBooks;
  for (int32_t i = 0; book != nullptr && i < sheet.supBook; i++) book = book->next;
  return book != nullptr && book->fileName == nullptr;
}

// Sets every first and last position of this workbook's external-sheet entries that equals from to to.
void renumber(CompactTable_Workbook *workbook, int32_t from, int32_t to) {
  // Entries change at once, so in a series of calls an entry set to a new number is caught by a
  // later call that looks for that number. Callers must order their calls with this in mind.
  for (uint16_t i = 0; i < workbook->externSheetCount; i++) {
    CompactTable_ExternSheet &s = workbook->externSheets[i];
    if (!isInternal(workbook, s)) continue;
    if (s.firstSheet == from) s.firstSheet = to;
    if (s.lastSheet == from) s.lastSheet = to;
  }
}

// Both marks are negative, so no sheet position equals them. They must also differ from each
// other: moveWorksheet turns kMoving back into a position at its end, and entries left at kGone by
// an earlier delete must not be caught by that.
constexpr int32_t kMoving = -2;
constexpr int32_t kGone = -1;

}  // namespace

// A slot that already holds a workbook counts as success and is left as it is, whatever isXlsx
// says. The slot must therefore be set to null before the first call.
long CompactTable_Workbook_create(int isXlsx, CompactTable_Workbook **slot) {
  if (slot == nullptr) return compacttable_err::kMissingArgument;
  if (*slot != nullptr) return 0;
  auto *wb = static_cast<CompactTable_Workbook *>(Pal_Mem_calloc(1, sizeof(CompactTable_Workbook)));
  if (wb == nullptr) return compacttable_err::kNoMemory;
  // The format decides the limits and defaults once, here; nothing else in this function depends
  // on it.
  wb->maxRow = isXlsx ? CompactTable_Xlsx_MaxRow : CompactTable_Xls_MaxRow;
  wb->maxColumn = isXlsx ? CompactTable_Xlsx_MaxColumn : CompactTable_Xls_MaxColumn;
  wb->defaultXf = isXlsx ? CompactTable_Xlsx_DefaultXf : CompactTable_Xls_DefaultXf;
  wb->formatIndexLimit = isXlsx ? CompactTable_Xlsx_FormatIndexLimit : CompactTable_Xls_FormatIndexLimit;
  wb->textBufferSize = isXlsx ? CompactTable_Xlsx_TextBufferSize : CompactTable_Xls_TextBufferSize;
  for (uint32_t &colour : wb->palette) colour = CompactTable_PaletteUnset;
  wb->sharedStrings = static_cast<CompactTable_SharedStrings *>(Pal_Mem_calloc(1, sizeof(CompactTable_SharedStrings)));
  // A half-built workbook goes through the ordinary destroy. calloc has left its sheet list,
  // pointers and counts at zero, so the loops there find nothing to walk.
  if (wb->sharedStrings == nullptr || ArrayListPtr_create(4, 4, destroyStyleRule, &wb->styleRules) != 0) {
    CompactTable_Workbook_destroy(wb);
    *slot = nullptr;
    return compacttable_err::kNoMemory;
  }
  *slot = wb;
  return 0;
}

// Grids are not freed: they are unhooked and live on under their own owner. A sheet entry to which
// someone still holds a reference also survives, cut off from the list.
void CompactTable_Workbook_destroy(CompactTable_Workbook *wb) {
  if (wb == nullptr) return;
  // The next link is read first, because the entry may be freed by the call below. The links are
  // also cleared, so a surviving entry does not point at a freed neighbour.
  for (CompactTable_Worksheet *e = wb->sheets; e != nullptr;) {
    CompactTable_Worksheet *next = e->next;
    // A grid that outlives its workbook must not reach back into it.
    if (e->kind == CompactTable_Sheet_Grid && e->content.table != nullptr && e->content.table->workbook == wb)
      e->content.table->workbook = nullptr;
    e->next = nullptr;
    CompactTable_Worksheet_destroy(e);
    e = next;
  }
  wb->sheets = nullptr;
  compacttable_internal::destroySharedStrings(wb->sharedStrings);
  if (wb->fonts != nullptr)
    for (int32_t i = wb->fontCount - 1; i >= 0; i--) Edr_StyleRule_destroy(wb->fonts[i]);
  Pal_Mem_free(wb->fonts);
  Pal_Mem_free(wb->styles);
  Pal_Mem_free(wb->xfs);
  compacttable_index::destroy(wb->xfIndex);
  compacttable_index::destroy(wb->xfCellIndex);
  // Strings go before the array that holds their pointers, as with the fonts above and the
  // external sheets below.
  if (wb->formatStrings != nullptr)
    for (uint32_t i = 0; i < wb->formatStringCount; i++) Pal_Mem_free(wb->formatStrings[i]);
  Pal_Mem_free(wb->formatStrings);
  ArrayListStruct_destroy(&wb->dxfs[0]);
  ArrayListStruct_destroy(&wb->dxfs[1]);
  ArrayListPtr_destroy(&wb->styleRules);
  for (CompactTable_SupBook *b = wb->supBooks; b != nullptr;) {
    CompactTable_SupBook *next = b->next;
    freeSupBook(b);
    b = next;
  }
  if (wb->externSheets != nullptr)
    for (uint16_t i = 0; i < wb->externSheetCount; i++) Pal_Mem_free(wb->externSheets[i].sheetName);
  Pal_Mem_free(wb->externSheets);
  Edr_destroyRemovableStrings(&wb->releasedTexts);
  Url_destroy(wb->address);
  CompactTable_Record_destroyAll(&wb->recordHead, &wb->recordTail);
  CompactTable_FixUp_destroyAll(&wb->fixUps);
  Pal_Mem_free(wb);
}

char *CompactTable_Workbook_dump(void *, Edr_Object *) { return Ustring_strdup("CompactTable_Workbook"); }

// The workbook is stored with destroyPrivData as its destroy callback, so after success its life
// belongs to the document and the caller must not destroy it as well. After an error it is still
// the caller's.
long CompactTable_Workbook_addToEdr(CompactTable_Workbook *workbook, Edr *doc) {
  if (workbook == nullptr || doc == nullptr) return compacttable_err::kMissingArgument;
  Edr_Object *root = nullptr;
  long err = Edr_getRoot(doc, &root);
  if (err == 0) err = Edr_Obj_setPrivData(doc, root, workbook, nullptr, CompactTable_Workbook_dump, destroyPrivData);
  Edr_Obj_releaseHandle(doc, root);
  return err;
}

// The result is borrowed: the document still owns the workbook, and no reference is taken.
CompactTable_Workbook *CompactTable_Workbook_retrieveFromEdr(Edr *doc) {
  if (doc == nullptr) return nullptr;
  Edr_Object *root = nullptr;
  if (Edr_getRoot(doc, &root) != 0 || root == nullptr) return nullptr;
  void *data = nullptr;
  // Both values start as null, so a root without private data fails the comparison below and gives
  // null. Private data of another sort has another callback, which keeps it from being cast to a
  // workbook.
  Edr_PrivDestroyFn destroy = nullptr;
  Edr_Obj_getPrivData(doc, root, &data);
  Edr_Obj_getPrivDataCallbacks(doc, root, nullptr, nullptr, &destroy);
  Edr_Obj_releaseHandle(doc, root);
  return destroy == destroyPrivData ? static_cast<CompactTable_Workbook *>(data) : nullptr;
}

// For callers that hold the document's write lock, under which the locking look-ups would fail.
CompactTable_Workbook *compacttable_internal::workbookOfLocked(Edr *doc) {
  // This look-up takes no handle on the root, so unlike CompactTable_Workbook_retrieveFromEdr it
  // has none to release. The test of the callback must stay the same in both.
  Edr_Object *root = doc != nullptr ? Edr_getRootGroup(doc) : nullptr;
  if (root == nullptr) return nullptr;
  void *data = nullptr;
  Edr_PrivDestroyFn destroy = nullptr;
  Edr_Internal_Obj_getPrivData(doc, root, &data);
  Edr_Internal_Obj_getPrivDataCallbacks(doc, root, nullptr, nullptr, &destroy);
  return destroy == destroyPrivData ? static_cast<CompactTable_Workbook *>(data) : nullptr;
}

// The name may be null here, while a chart must have one. The grid stays its caller's; the new
// entry merely points at it.
long CompactTable_Workbook_addTable(CompactTable_Workbook *workbook, CompactTable *table, const char16_t *name,
                                    CompactTable_Worksheet **entry) {
  if (entry != nullptr) *entry = nullptr;
  if (workbook == nullptr || table == nullptr) return compacttable_err::kMissingArgument;
  return CompactTable_Workbook_addGenericSheet(CompactTable_Sheet_Grid, workbook, table, name, entry);
}

long CompactTable_Workbook_addChart(CompactTable_Workbook *workbook, const char16_t *name,
                                    CompactTable_Worksheet **entry) {
  if (entry != nullptr) *entry = nullptr;
  if (workbook == nullptr || name == nullptr) return compacttable_err::kBadArgument;
  return CompactTable_Workbook_addGenericSheet(CompactTable_Sheet_Chart, workbook, nullptr, name, entry);
}

// What content means depends on the kind. A grid is pointed at but not owned, a chart ignores
// content, and for the other kinds it is a record block that CompactTable_Worksheet_destroy frees
// for modules and macros. When the call fails, content has not been taken and remains the
// caller's.
long CompactTable_Workbook_addGenericSheet(int32_t kind, CompactTable_Workbook *workbook, void *content,
                                           const char16_t *name, CompactTable_Worksheet **entry) {
  if (entry != nullptr) *entry = nullptr;
  if (workbook == nullptr) return compacttable_err::kMissingArgument;
  if (kind < CompactTable_Sheet_Grid || kind > CompactTable_Sheet_Macro) return compacttable_err::kNoMemory;
  CompactTable_Worksheet *e = newEntry(kind, name);
  if (e == nullptr) return compacttable_err::kNoMemory;
  if (kind == CompactTable_Sheet_Grid) {
    e->content.table = static_cast<CompactTable *>(content);
    // The grid finds its sheet again through this when it is destroyed.
    if (e->content.table != nullptr) e->content.table->workbook = workbook;
  } else if (kind != CompactTable_Sheet_Chart) {
    e->content.block = static_cast<CompactTable_RecordBlock *>(content);
  }
  // Joining the list comes after the last step that can fail, so an error leaves the list
  // unchanged.
  append(workbook, e);
  if (entry != nullptr) *entry = e;
  return 0;
}

// Takes a grid out of its workbook without freeing the grid. Its back pointer is cleared first, so
// a second call, or one for a grid that belongs to no workbook, does nothing.
void CompactTable_Workbook_removeTable(CompactTable *table) {
  if (table == nullptr) return;
  CompactTable_Workbook *workbook = table->workbook;
  table->workbook = nullptr;
  if (workbook == nullptr) return;
  // p is the link that leads to the entry, so the entry can be cut out without a separate pointer
  // to the one before it, at the head as elsewhere.
  for (CompactTable_Worksheet **p = &workbook->sheets; *p != nullptr; p = &(*p)->next) {
    CompactTable_Worksheet *e = *p;
    if (e->kind != CompactTable_Sheet_Grid || e->content.table != table) continue;
    *p = e->next;
    e->next = nullptr;
    // A reference kept elsewhere must not reach the grid that is going.
    e->content.table = nullptr;
    CompactTable_Worksheet_destroy(e);
    return;
  }
}

// Gives up one reference and frees the entry when none is left: from a count of 2, the first call
// leaves it alive and the second frees it. It does not unlink the entry, so callers take it out of
// the list before giving up the list's reference.
void CompactTable_Worksheet_destroy(CompactTable_Worksheet *entry) {
  if (entry == nullptr || --entry->referenceCount > 0) return;
  // Modules and macros own their record block. A grid's content is left alone, because the entry
  // does not own it.
  if (entry->kind == CompactTable_Sheet_Module || entry->kind == CompactTable_Sheet_Macro)
    CompactTable_RecordBlock_destroy(entry->content.block);
  for (int i = 0; i < 2; i++) CompactTable_Record_destroyAll(&entry->recordHeads[i], &entry->recordTails[i]);
  if (entry->drawing != nullptr) {
    const CompactTable_DrawingServices *d = CompactTable_drawingServices();
    if (d != nullptr && d->destroyDrawing != nullptr) d->destroyDrawing(entry->drawing);
  }
  Pal_Mem_free(entry->name);
  Pal_Mem_free(entry);
}

long CompactTable_Worksheet_setVisibility(CompactTable_Worksheet *entry, int32_t visibility) {
  if (entry == nullptr) return compacttable_err::kMissingArgument;
  entry->visibility = visibility;
  return 0;
}

// Case is ignored, entries without a name are passed over, and the first match in list order is
// returned. No reference is added, so the pointer is good only while the sheet stays in the list.
CompactTable_Worksheet *CompactTable_Workbook_getWorksheetByName(CompactTable_Workbook *workbook,
                                                                 const char16_t *name) {
  if (workbook == nullptr || name == nullptr) return nullptr;
  for (CompactTable_Worksheet *e = workbook->sheets; e != nullptr; e = e->next)
    if (e->name != nullptr && ustrcasecmp(e->name, name) == 0) return e;
  return nullptr;
}

// Positions count sheets of every kind from 0. The position just past the end has a link that
// holds null, so it gives null like those further out.
CompactTable_Worksheet *CompactTable_Workbook_getWorksheetByIndex(CompactTable_Workbook *workbook, int32_t position) {
  if (workbook == nullptr) return nullptr;
  CompactTable_Worksheet **p = linkAt(workbook, position);
  return p != nullptr ? *p : nullptr;
}

// The added reference keeps the entry alive after it leaves the list, and the caller gives it back
// with CompactTable_Worksheet_destroy. If the grid is removed in the meantime, the held entry has
// a null content.table.
CompactTable_Worksheet *CompactTable_Workbook_getWorksheetRefByIndex(CompactTable_Workbook *workbook,
                                                                     int32_t position) {
  CompactTable_Worksheet *e = CompactTable_Workbook_getWorksheetByIndex(workbook, position);
  if (e != nullptr) e->referenceCount++;
  return e;
}

// The position is one in the whole list, not among the grids: for a chart followed by a grid, 0
// gives null and 1 gives the grid's sheet.
CompactTable_Worksheet *CompactTable_Workbook_getTableWorksheetByIndex(CompactTable_Workbook *workbook,
                                                                       int32_t position) {
  CompactTable_Worksheet *e = CompactTable_Workbook_getWorksheetByIndex(workbook, position);
  return e != nullptr && e->kind == CompactTable_Sheet_Grid ? e : nullptr;
}

CompactTable *CompactTable_Workbook_getTableBySheetIndex(CompactTable_Workbook *workbook, int32_t position) {
  CompactTable_Worksheet *e = CompactTable_Workbook_getTableWorksheetByIndex(workbook, position);
  return e != nullptr ? e->content.table : nullptr;
}

CompactTable_Worksheet *CompactTable_Workbook_getWorksheetFromTable(CompactTable_Workbook *workbook,
                                                                    const CompactTable *table) {
  if (workbook == nullptr || table == nullptr) return nullptr;
  for (CompactTable_Worksheet *e = workbook->sheets; e != nullptr; e = e->next)
    if (e->kind == CompactTable_Sheet_Grid && e->content.table == table) return e;
  return nullptr;
}

CompactTable_Worksheet *CompactTable_Workbook_getTableWorksheetByPtr(CompactTable_Workbook *workbook,
                                                                     const CompactTable *table) {
  return CompactTable_Workbook_getWorksheetFromTable(workbook, table);
}

// Modules and macros are refused and also not counted, so this number can differ from the list
// position: in grid, macro, chart the chart has index 1 but position 2. It is therefore not fit
// for CompactTable_Workbook_getWorksheetByIndex when such a sheet comes earlier. For an entry not
// in the list, *index is left unset.
long CompactTable_Workbook_getWorksheetIndex(CompactTable_Workbook *workbook, const CompactTable_Worksheet *entry,
                                             uint16_t *index) {
  if (workbook == nullptr || entry == nullptr || index == nullptr) return compacttable_err::kMissingArgument;
  if (entry->kind == CompactTable_Sheet_Module || entry->kind == CompactTable_Sheet_Macro)
    return compacttable_err::kBadArgument;
  uint16_t n = 0;
  for (const CompactTable_Worksheet *e = workbook->sheets; e != nullptr; e = e->next) {
    if (e == entry) {
      *index = n;
      return 0;
    }
    if (e->kind == CompactTable_Sheet_Grid || e->kind == CompactTable_Sheet_Chart) n++;
  }
  return compacttable_err::kNoSuchSheet;
}

// The list takes a reference of its own, so the caller keeps the one it had. The entry must not be
// in a list already, because its next link is overwritten. A position equal to the number of
// sheets appends, and a larger or negative one fails without changing anything.
long CompactTable_Workbook_addWorksheetByIndex(CompactTable_Workbook *workbook, CompactTable_Worksheet *entry,
                                               int32_t position) {
  if (workbook == nullptr || entry == nullptr) return compacttable_err::kMissingArgument;
  CompactTable_Worksheet **p = linkAt(workbook, position);
  if (p == nullptr) return compacttable_err::kNoSuchSheet;
  entry->next = *p;
  *p = entry;
  entry->referenceCount++;
  return 0;
}

// With sheets A, B, C, D, moving 1 to 3 gives A, C, D, B. The external-sheet numbers follow in the
// order 1 to kMoving, 2 to 1, 3 to 2, and kMoving to 3.
long CompactTable_Workbook_moveWorksheet(CompactTable_Workbook *workbook, int32_t from, int32_t to) {
  if (workbook == nullptr) return compacttable_err::kMissingArgument;
  int32_t n = sheetCount(workbook);
  // Unlike an insert, a move needs both positions to name existing sheets, so to may not be the
  // sheet count.
  if (from < 0 || from >= n || to < 0 || to >= n) return compacttable_err::kNoSuchSheet;
  CompactTable_Worksheet **p = linkAt(workbook, from);
  CompactTable_Worksheet *moving = *p;
  *p = moving->next;
  // Found after the sheet is taken out, so to is its position in the finished list. One sheet
  // fewer is linked now, but to is at most that number, so the link exists.
  CompactTable_Worksheet **q = linkAt(workbook, to);
  moving->next = *q;
  *q = moving;
  // The moved sheet is marked first, so that the shift of the sheets between cannot take it for one of them.
  renumber(workbook, from, kMoving);
  // The shift runs away from the place just vacated, so each number is free before it is given
  // out. Done the other way, for a move from 1 to 3, 3 would become 2 and then both would become
  // 1.
  if (from < to)
    for (int32_t s = from; s < to; s++) renumber(workbook, s + 1, s);
  else
    for (int32_t s = from; s > to; s--) renumber(workbook, s - 1, s);
  renumber(workbook, kMoving, to);
  return 0;
}

// Unlinks the sheet, gives up the list's reference, corrects the external-sheet numbers and then
// asks for a recalculation. Deleting 1 of 4 sheets sets 1 to kGone, then 2 to 1 and 3 to 2.
long CompactTable_Workbook_deleteWorksheet(CompactTable_Workbook *workbook, int32_t position) {
  if (workbook == nullptr) return compacttable_err::kMissingArgument;
  CompactTable_Worksheet **p = linkAt(workbook, position);
  // The second test catches a position equal to the sheet count, for which the link exists but
  // holds no sheet.
  if (p == nullptr || *p == nullptr) return compacttable_err::kNoSuchSheet;
  CompactTable_Worksheet *gone = *p;
  *p = gone->next;
  gone->next = nullptr;
  CompactTable_Worksheet_destroy(gone);
  // Marked before the shift below, or the next sheet's number, once moved down to position, would
  // be marked as gone too.
  renumber(workbook, position, kGone);
  int32_t remaining = sheetCount(workbook);
  for (int32_t s = position; s < remaining; s++) renumber(workbook, s + 1, s);
  if (remaining == 0) return 0;
  CompactTable *first = nullptr;
  // The recalculation is started through a grid, and entries whose grid is null are passed over. A
  // workbook left with no grid has nothing to start it with, and the delete counts as done.
  for (CompactTable_Worksheet *e = workbook->sheets; e != nullptr && first == nullptr; e = e->next)
    if (e->kind == CompactTable_Sheet_Grid) first = e->content.table;
  if (first == nullptr) return 0;
  const CompactTable_EngineServices *engine = CompactTable_engineServices();
  // The sheet is already gone at this point, so an error from here or from the recalculation does
  // not mean that the delete was undone.
  if (engine == nullptr || engine->recalc3d == nullptr) return compacttable_err::kBadArgument;
  return engine->recalc3d(first->context, first, nullptr, 0, 2, 1);
}

// Without a document no names are looked at and the result is Sheet1. Null means that there is no
// workbook, that a lock was refused or that the name could not be built.
char16_t *CompactTable_Workbook_getUniqueNewSheetName(CompactTable_Workbook *workbook, Edr *doc) {
  if (workbook == nullptr) return nullptr;
  int32_t n = 1;
  if (doc != nullptr) {
    // A name made without looking at the pages could be one a sheet already has.
    if (Edr_readLockDocument(doc) != 0) return nullptr;
    // The document lock is taken before the visual-data lock and released after it, and a refusal
    // here must still give back the first one.
    if (Edr_readLockVisualData(doc) != 0) {
      Edr_readUnlockDocument(doc);
      return nullptr;
    }
    Edr_VisualData *visual = nullptr;
    Edr_getVisualData(doc, &visual);
    // A walk can pass a sheet whose number n reaches only later in the walk: walk again until n holds.
    for (int32_t before = 0; visual != nullptr && before != n;) {
      // For pages whose sheets are Sheet2 and then Sheet1, the first walk raises n to 2 at the
      // second page, the next raises it to 3 at the first page, and the third changes nothing, so
      // the name is Sheet3.
      before = n;
      for (const Edr_Layout_Page *page = visual->pages; page != nullptr; page = page->next) {
        // The page's section serves as the sheet's list position. Several pages of one sheet do no
        // harm: once its number has raised n, it no longer equals n.
        const CompactTable_Worksheet *e = CompactTable_Workbook_getWorksheetByIndex(workbook, page->section);
        if (e != nullptr && e->name != nullptr && ustrncmp(e->name, u"Sheet", 5) == 0 && utol(e->name + 5) == n) n++;
      }
    }
    Edr_readUnlockVisualData(doc);
    Edr_readUnlockDocument(doc);
  }
  // Ample for a 32-bit number in base 10, which needs at most 11 characters and the terminator.
  char16_t digits[34];
  uitoa(n, digits, 10);
  // The null ends the argument list, and the cast makes it a pointer of the right type.
  return ustrconcat(u"Sheet", digits, static_cast<const char16_t *>(nullptr));
}
