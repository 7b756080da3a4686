// The shared-string table and the workbook's released-text list.
#include "compacttable/sharedstrings.h"

#include <cstring>

#include "compacttable/compacttable.h"
#include "compacttable/workbook.h"
#include "edr/docprops.h"
#include "hashindex.h"
#include "pal/growth.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "workbook_internal.h"

namespace {

// The runs and the text are separate allocations, so they are freed before the struct that points
// to them. Null is allowed.
void freePhonetic(CompactTable_Phonetic *phonetic) {
  if (phonetic == nullptr) return;
  Pal_Mem_free(phonetic->runs);
  Pal_Mem_free(phonetic->text);
  Pal_Mem_free(phonetic);
}

// The texts array an entry's text may lie in; none for entries set apart.
struct TextBlock {
  const char16_t *texts = nullptr;
  size_t units = 0;
  // The range is half open. Without a texts array nothing is held, so every text counts as its own
  // allocation.
  bool holds(const char16_t *text) const { return texts != nullptr && text >= texts && text < texts + units; }
};

TextBlock blockOf(const CompactTable_SharedStrings *t) {
  return t != nullptr ? TextBlock{t->texts, t->textUnits} : TextBlock{};
}

// Frees what an entry owns.
void freeEntry(CompactTable_SharedString *entry, TextBlock block = {}) {
  freePhonetic(entry->phonetic);
  // A text inside the array is no allocation of its own; it goes when the whole array is freed.
  if (!block.holds(entry->text)) Pal_Mem_free(entry->text);
  // The count, not the pointer, decides whether there are runs to free, so the two must be kept in
  // step.
  if (entry->runCount != 0) Pal_Mem_free(entry->runs);
  entry->phonetic = nullptr;
  entry->text = nullptr;
  entry->runs = nullptr;
  entry->runCount = 0;
}

void freeEntries(CompactTable_SharedString *entries, uint32_t count, TextBlock block = {}) {
  for (uint32_t i = 0; i < count; i++) freeEntry(&entries[i], block);
  Pal_Mem_free(entries);
}

// Frees the table's entries with their texts array.
void freeTableEntries(CompactTable_SharedStrings *t) {
  // The entries go before the array, as each text is tested against the array's range to decide
  // whether to free it.
  freeEntries(t->entries, t->count, blockOf(t));
  Pal_Mem_free(t->texts);
  t->entries = nullptr;
  t->count = t->capacity = 0;
  t->texts = nullptr;
  t->textUnits = 0;
}

CompactTable_SharedStrings *tableOf(const CompactTable_Workbook *workbook) {
  return workbook != nullptr ? workbook->sharedStrings : nullptr;
}

// Valid indexes run from 0 to count - 1; others give null. The pointer is into the entries array,
// so it is stale once addString grows the table or setSst replaces it.
CompactTable_SharedString *entryAt(const CompactTable_Workbook *workbook, int32_t index) {
  CompactTable_SharedStrings *t = tableOf(workbook);
  if (t == nullptr || index < 0 || static_cast<uint32_t>(index) >= t->count) return nullptr;
  return &t->entries[index];
}

// Must use only what equal compares, or equal entries could hash differently and duplicates would
// be missed. A field added to one has to be considered for the other.
uint32_t hashOf(const CompactTable_SharedString &s) {
  using compacttable_index::mix;
  uint32_t h = mix(mix(0x53535421u, s.runCount), static_cast<uint32_t>(s.colourFlag));
  for (uint16_t i = 0; i < s.runCount && s.runs != nullptr; i++)
    h = mix(mix(h, static_cast<uint32_t>(s.runs[i].position)), s.runs[i].font);
  if (s.text != nullptr)
    for (const char16_t *p = s.text; *p != 0; p++) h = mix(h, *p);
  return compacttable_index::finish(h);
}

// Runs, colour flag and text; neither the phonetic data nor the first word count.
bool equal(const CompactTable_SharedString &a, const CompactTable_SharedString &b) {
  if (a.runCount != b.runCount || a.colourFlag != b.colourFlag) return false;
  // Runs are compared in order, so the same runs in another order make a different string.
  for (uint16_t i = 0; i < a.runCount; i++)
    if (a.runs[i].position != b.runs[i].position || a.runs[i].font != b.runs[i].font) return false;
  return ustrcmp(a.text, b.text) == 0;
}

}  // namespace

// Frees the table struct as well, so the workbook's pointer to it is stale afterwards.
void compacttable_internal::destroySharedStrings(CompactTable_SharedStrings *table) {
  if (table == nullptr) return;
  freeTableEntries(table);
  compacttable_index::destroy(table->index);
  Pal_Mem_free(table);
}

// Takes over the text in either case: without memory for a node it is freed at once, so the caller
// must drop its pointer.
void compacttable_internal::appendReleasedText(CompactTable_Workbook *workbook, char16_t *text) {
  auto *node = static_cast<Edr_RemovableString *>(Pal_Mem_calloc(1, sizeof(Edr_RemovableString)));
  if (node == nullptr) {
    Pal_Mem_free(text);
    return;
  }
  node->string = text;
  if (workbook->releasedTexts == nullptr) {
    workbook->releasedTexts = node;
  } else {
    // The last node is kept, so that releasing many texts does not walk the list each time.
    if (workbook->releasedTail == nullptr) workbook->releasedTail = workbook->releasedTexts;
    while (workbook->releasedTail->next != nullptr) workbook->releasedTail = workbook->releasedTail->next;
    workbook->releasedTail->next = node;
  }
  workbook->releasedTail = node;
}

// For entries whose texts are each allocated separately.
void CompactTable_Workbook_setSst(CompactTable_Workbook *workbook, CompactTable_SharedString *entries, uint32_t count) {
  CompactTable_Workbook_setSstWithTexts(workbook, entries, count, nullptr, 0);
}

// Takes over entries and texts whatever happens. Texts that lie in the array must not be freed
// singly; units is the array's length in char16_t, not bytes.
void CompactTable_Workbook_setSstWithTexts(CompactTable_Workbook *workbook, CompactTable_SharedString *entries,
                                           uint32_t count, char16_t *texts, size_t units) {
  // Null entries leave the present table as it is.
  if (entries == nullptr) {
    Pal_Mem_free(texts);
    return;
  }
  CompactTable_SharedStrings *t = tableOf(workbook);
  if (t == nullptr) {
    // The block is passed on so that texts lying in the array are left to the free below.
    freeEntries(entries, count, TextBlock{texts, units});
    Pal_Mem_free(texts);
    return;
  }
  // Pointers to earlier entries, and to texts still held by them, end here.
  freeTableEntries(t);
  t->entries = entries;
  t->count = count;
  // There is no spare room, so the next new string makes the array grow.
  t->capacity = count;
  t->texts = texts;
  t->textUnits = texts != nullptr ? units : 0;
  // The index refers to positions in the entries just replaced and must not outlive them.
  compacttable_index::reset(t->index);
}

uint32_t CompactTable_SharedString_getNumber(const CompactTable_Workbook *workbook) {
  CompactTable_SharedStrings *t = tableOf(workbook);
  return t != nullptr ? t->count : 0;
}

CompactTable_SharedString *CompactTable_SharedString_getEntry(CompactTable_Workbook *workbook, int32_t index) {
  return entryAt(workbook, index);
}

const char16_t *CompactTable_SharedString_getString(CompactTable_Workbook *workbook, int32_t index) {
  CompactTable_SharedString *e = entryAt(workbook, index);
  return e != nullptr ? e->text : nullptr;
}

void CompactTable_SharedString_addRef(CompactTable_Workbook *workbook, int32_t index) {
  CompactTable_SharedString *e = entryAt(workbook, index);
  if (e != nullptr) e->referenceCount++;
}

// Dropping the last reference empties the entry but keeps its place, so the indexes that cells
// hold for other strings do not shift. Phonetic data stays until the table is freed.
void CompactTable_SharedString_release(CompactTable_Workbook *workbook, int32_t index) {
  CompactTable_SharedString *e = entryAt(workbook, index);
  if (e == nullptr) return;
  // Compares the count before the decrement: 3 becomes 2 and returns, 1 becomes 0 and goes on.
  if (e->referenceCount-- != 1) return;
  // Layout may still show the text: it waits on the released list, or in the texts array, which lasts as
  // long as the table.
  if (e->text != nullptr && !blockOf(tableOf(workbook)).holds(e->text))
    compacttable_internal::appendReleasedText(workbook, e->text);
  // The text now belongs to the released list or the texts array; a pointer left here could be
  // freed a second time with the table.
  e->text = nullptr;
  e->word = 0;
  if (e->runCount != 0) Pal_Mem_free(e->runs);
  e->runs = nullptr;
  e->runCount = 0;
}

// Takes over the text. With no workbook there is no list to hold it, so it is freed directly.
void CompactTable_storeDeletedString(CompactTable_Workbook *workbook, char16_t *text) {
  if (text == nullptr) return;
  if (workbook == nullptr) {
    Pal_Mem_free(text);
    return;
  }
  compacttable_internal::appendReleasedText(workbook, text);
}

// Takes over the contents of entry on success and failure alike; the struct itself stays the
// caller's. An equal string gains a reference, a new one is appended with a count of 1. The
// entry's text must be its own allocation, since it is freed here without regard to any texts
// array.
long CompactTable_SharedStrings_addString(CompactTable_Workbook *workbook, CompactTable_SharedString *entry,
                                          int32_t *index) {
  if (index != nullptr) *index = 0;
  CompactTable_SharedStrings *t = tableOf(workbook);
  if (t == nullptr || entry == nullptr || index == nullptr) {
    if (entry != nullptr) freeEntry(entry);
    return compacttable_err::kMissingArgument;
  }
  const CompactTable_SharedString &sought = *entry;
  int64_t found = compacttable_index::findFirst(
      &t->index, t->entries, t->count, hashOf(sought), [t](uint32_t i) { return hashOf(t->entries[i]); },
      [t, &sought](uint32_t i) { return equal(t->entries[i], sought); });
  // The table keeps its own copy and the caller's duplicate is freed.
  if (found >= 0) {
    t->entries[found].referenceCount++;
    freeEntry(entry);
    *index = static_cast<int32_t>(found);
    return 0;
  }
  // Indexes are signed 32-bit for the cells that refer to them.
  if (t->count >= static_cast<uint32_t>(INT32_MAX)) {
    // On this failure the index is set to the count, one past the last entry, which entryAt
    // rejects.
    freeEntry(entry);
    *index = static_cast<int32_t>(t->count);
    return compacttable_err::kNoMemory;
  }
  if (t->count == t->capacity) {
    uint64_t room = Pal_grownCapacity(t->capacity, 16);
    // The count is below INT32_MAX here, so even the capped room leaves space for one more entry.
    if (room > INT32_MAX) room = INT32_MAX;
    // Kept in a separate variable, so that on failure the table still has its old array.
    void *grown = Pal_Mem_realloc(t->entries, room * sizeof(CompactTable_SharedString));
    if (grown == nullptr) {
      freeEntry(entry);
      *index = static_cast<int32_t>(t->count);
      return compacttable_err::kNoMemory;
    }
    t->entries = static_cast<CompactTable_SharedString *>(grown);
    t->capacity = static_cast<uint32_t>(room);
  }
  CompactTable_SharedString &added = t->entries[t->count];
  // Copies the pointers, not what they point to; the caller's entry is blanked below so that only
  // the table owns them.
  added = *entry;
  added.referenceCount = 1;
  *entry = CompactTable_SharedString{};
  *index = static_cast<int32_t>(t->count);
  // Raised last, when the new entry is complete.
  t->count++;
  return 0;
}
