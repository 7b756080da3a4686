// The story side of the DOC save: which header and footer stories each section row writes, and the model
// queries that the save and the DOC editing share.
#include "edr/edr.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/privdata.h"
#include "edr/style.h"
#include "edr/traverse.h"
#include "export_internal.h"
#include "msword/edit.h"
#include "msword/model.h"
#include "pal/mem.h"
#include "wordml/stsh.h"

namespace {

// Builds a table with one row per section group and one column per story kind, then tells the save
// which cells need a story written. The traversal callback appends a row, fills it from the
// section's style, normalises it and lastly adds the stories kept in the section's private data.
// The scan owns the table until it is finalised. Two separate paragraph queries fetch the list
// record and look for a page break at the paragraph's end.
constexpr long kNoMemory = 1;
constexpr long kBadArgument = 16;

// The model properties of the six kinds, in row order.
constexpr int32_t kKindProperties[EdrParser_HeaderScan::kKinds] = {
    Edr_Style_PropertyType_WenaxHeaderEven, Edr_Style_PropertyType_WenaxHeaderOdd,
    Edr_Style_PropertyType_WenaxFooterEven, Edr_Style_PropertyType_WenaxFooterOdd,
    Edr_Style_PropertyType_WenaxHeaderFirst, Edr_Style_PropertyType_WenaxFooterFirst};

// Capacity doubles from 8, so the ninth section grows the table to 16. The new pointer is stored
// only on success; after a failure the scan still owns the old table.
long appendRow(EdrParser_HeaderScan *scan) {
  if (scan->rowCount == scan->rowCapacity) {
    int32_t capacity = scan->rowCapacity == 0 ? 8 : scan->rowCapacity * 2;
    auto *rows = static_cast<int32_t(*)[EdrParser_HeaderScan::kKinds]>(
        Pal_Mem_realloc(scan->rows, sizeof(*scan->rows) * static_cast<size_t>(capacity)));
    if (rows == nullptr) return kNoMemory;
    scan->rows = rows;
    scan->rowCapacity = capacity;
  }
  // Reallocated memory is not cleared, and 0 is what the later steps read as no story.
  for (int32_t &id : scan->rows[scan->rowCount]) id = 0;
  scan->rowCount++;
  return 0;
}

// The stories a section keeps without showing them (even ones without facing pages, first-page ones
// without a title page) are written where the row writes none, as the source had them; the facing pages
// stay those of the shown stories.
void keptStories(Edr *doc, Edr_Object *section, int32_t *row) {
  using K = EdrParser_HeaderScan;
  Edr_PrivCopyFn copy = nullptr;
  Edr_PrivDumpFn dump = nullptr;
  Edr_PrivDestroyFn destroy = nullptr;
  // The destroy callback serves as the type tag: without this match the private data may be
  // another kind of record, and the cast below would misread it.
  if (Edr_Obj_getPrivDataCallbacks(doc, section, &copy, &dump, &destroy) != 0 || destroy != Export_releaseSectionPrivData)
    return;
  void *data = nullptr;
  if (Edr_Obj_getPrivData(doc, section, &data) != 0 || data == nullptr) return;
  const int32_t *ids = static_cast<const Export_SectionPrivData *>(data)->unusedIds;
  // Row kinds against the model's order of master-page ids.
  const struct {
    int row;
    int model;
  } kinds[] = {{K::kEvenHeader, msword_model::kEvenHeader}, {K::kEvenFooter, msword_model::kEvenFooter},
               {K::kFirstHeader, msword_model::kFirstHeader}, {K::kFirstFooter, msword_model::kFirstFooter}};
  for (const auto &k : kinds) {
    const int odd = k.row == K::kEvenHeader || k.row == K::kFirstHeader ? K::kOddHeader : K::kOddFooter;
    if (row[k.row] == 0 && ids[k.model] != 0 && ids[k.model] != row[odd]) row[k.row] = ids[k.model];
  }
}

}  // namespace

// An id equal to the odd one is a repeat and becomes 0. An even id that differs, 0 included, turns
// facing pages on: odd 7 with even 7 leaves the flag alone, odd 7 with even 0 sets it. Nothing
// here clears the flag, so one section decides for the whole scan.
void EdrParser_HeaderScan_normaliseRow(EdrParser_HeaderScan *scan, int32_t *row) {
  using K = EdrParser_HeaderScan;
  if (row[K::kEvenHeader] == row[K::kOddHeader])
    row[K::kEvenHeader] = 0;
  else
    scan->facingPages = 1;
  if (row[K::kEvenFooter] == row[K::kOddFooter])
    row[K::kEvenFooter] = 0;
  else
    scan->facingPages = 1;
  if (row[K::kFirstHeader] == row[K::kOddHeader]) row[K::kFirstHeader] = 0;
  if (row[K::kFirstFooter] == row[K::kOddFooter]) row[K::kFirstFooter] = 0;
}

long EdrParser_parseHeaderFooterPreCb(Edr *doc, Edr_Object *object, int *, int *, void *data) {
  auto *scan = static_cast<EdrParser_HeaderScan *>(data);
  uint32_t type = 0;
  if (!Edr_Obj_isGroup(doc, object) || Edr_Obj_getGroupType(doc, object, &type) != 0) return 0;
  if (type != msword_model::kColumnSection && type != msword_model::kMasterSection && type != msword_model::kSection)
    return 0;
  // The row is added before the style is looked at, so a section without a style still takes a row
  // and row numbers stay in step with the sections.
  long err = appendRow(scan);
  if (err != 0) return err;
  uint32_t atom = 0;
  if (Edr_Obj_getGroupStyleByIndex(doc, object, 0, &atom) != 0 || atom == 0) return 0;
  int32_t *row = scan->rows[scan->rowCount - 1];
  for (int kind = 0; kind < EdrParser_HeaderScan::kKinds; kind++) {
    int32_t valueType = 0;
    Word_Style_Value value{};
    err = Word_Style_getStyleValue(doc, atom, kKindProperties[kind], &valueType, &value);
    if (err != 0) return err;
    if (valueType == Word_Style_ValueString) Pal_Mem_free(value.string);
    if (valueType == Word_Style_ValueNumber) row[kind] = value.number;
  }
  EdrParser_HeaderScan_normaliseRow(scan, row);
  // Runs after normalising, which would otherwise count a kept even story as a sign of facing
  // pages.
  keptStories(doc, object, row);
  return 0;
}

// After a failure the rows gathered so far stay in the scan, so the caller still has to finalise
// it.
long EdrParser_HeaderScan_run(Edr *doc, EdrParser_HeaderScan *scan) {
  Edr_Object *root = nullptr;
  long err = Edr_getRoot(doc, &root);
  if (err == 0) err = Edr_traverseHandle(doc, EdrParser_parseHeaderFooterPreCb, nullptr, scan, 1, root);
  if (root != nullptr) Edr_Obj_releaseHandle(doc, root);
  return err;
}

int EdrParser_HeaderScan_writes(const EdrParser_HeaderScan *scan, int32_t row, int kind) {
  if (scan == nullptr || row < 0 || row >= scan->rowCount || kind < 0 || kind >= EdrParser_HeaderScan::kKinds) return 0;
  const int32_t id = scan->rows[row][kind];
  // Ids 5, 5, 0, 6 down one column write in the first and fourth rows: a repeat of the row above
  // and a 0 write nothing.
  const int32_t previous = row > 0 ? scan->rows[row - 1][kind] : 0;
  return id != 0 && id != previous;
}

void EdrParser_HeaderScan_finalise(EdrParser_HeaderScan *scan) {
  if (scan == nullptr) return;
  Pal_Mem_free(scan->rows);
  *scan = EdrParser_HeaderScan{};
}

long EdrParser_Paragraph_getList(Edr *doc, Edr_Object *paragraph, Export_Lst **list) {
  if (list == nullptr) return kBadArgument;
  *list = nullptr;
  if (doc == nullptr || paragraph == nullptr) return kBadArgument;
  Edr_PrivCopyFn copy = nullptr;
  Edr_PrivDumpFn dump = nullptr;
  Edr_PrivDestroyFn destroy = nullptr;
  long err = Edr_Obj_getPrivDataCallbacks(doc, paragraph, &copy, &dump, &destroy);
  // Only a paragraph's own carry-over record holds a list.
  if (err != 0 || destroy != Export_releaseParagraphPrivData) return err;
  void *data = nullptr;
  err = Edr_Obj_getPrivData(doc, paragraph, &data);
  // The pointer is the one held in the paragraph's record, not a copy.
  if (err == 0 && data != nullptr) *list = static_cast<Export_ParagraphPrivData *>(data)->list;
  return err;
}

// Follows the chain of last children down through anchor groups until it meets a page break or
// something else. A failed query counts as no page break.
int EdrParser_Paragraph_containsPageBreak(Edr *doc, Edr_Object *paragraph) {
  if (doc == nullptr || paragraph == nullptr) return 0;
  Edr_Object *last = nullptr;
  if (Edr_Obj_getLastChild(doc, paragraph, &last) != 0) return 0;
  int result = 0;
  while (last != nullptr && Edr_Obj_isGroup(doc, last)) {
    uint32_t type = 0;
    if (Edr_Obj_getGroupType(doc, last, &type) != 0) break;
    if (type == msword_model::kPageBreak) {
      result = 1;
      break;
    }
    if (type != msword_model::kAnchorGroup) break;
    Edr_Object *next = nullptr;
    // The child is fetched before its parent's handle is released; the handle held when the loop
    // ends is released after it.
    long err = Edr_Obj_getLastChild(doc, last, &next);
    Edr_Obj_releaseHandle(doc, last);
    last = err == 0 ? next : nullptr;
  }
  if (last != nullptr) Edr_Obj_releaseHandle(doc, last);
  return result;
}
