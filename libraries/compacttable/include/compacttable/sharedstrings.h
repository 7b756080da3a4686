// The shared-string table of a workbook: cell texts with their formatting runs and phonetic data, referred
// to by index and reference-counted; a released entry keeps its slot but gives up its text, which waits on
// the workbook's released-text list until layout no longer needs it.
//
// Entries never move to another index. Their text and runs are not changed in place except by
// CompactTable_SharedString_release, so that equal texts keep being found.
#pragma once

#include <cstddef>
#include <cstdint>

struct CompactTable_Workbook;
struct CompactTable_HashIndex;

// One formatting run: from the character position on, the text takes the font.
struct CompactTable_TextRun {
  int32_t position;
  uint16_t font;
};

// A phonetic run: three values as the BIFF8 extended string gives them.
struct CompactTable_PhoneticRun {
  uint16_t values[3];
};

// The phonetic extension of an XLS string.
struct CompactTable_Phonetic {
  uint32_t firstWord;  // the first word of the extended-string data
  char16_t *text;      // owned
  uint32_t runCount;
  CompactTable_PhoneticRun *runs;  // owned
};

struct CompactTable_SharedString {
  int32_t word;                     // 0 as created; cleared on release
  char16_t *text;                   // owned; none after release
  CompactTable_Phonetic *phonetic;  // owned, or none
  uint16_t runCount;
  CompactTable_TextRun *runs;  // owned
  int32_t colourFlag;          // 0 in the table; the number formatter's results set it
  int32_t referenceCount;
};

// The table; it exists from the workbook's creation on.
struct CompactTable_SharedStrings {
  CompactTable_SharedString *entries;  // owned
  uint32_t count;
  uint32_t capacity;              // entries the array has room for
  CompactTable_HashIndex *index;  // of the texts, to find an equal entry; owned, none until first used
  // Owned: one array holding the texts of the entries set with it, so that a workbook's strings cost one
  // allocation; an entry's text inside it is not freed on its own. None for entries set apart.
  char16_t *texts;
  size_t textUnits;
};

// Replaces the entries by the owned array of count entries, freeing the old ones with all they own; without
// a workbook the given array is freed the same way. A null array does nothing.
void CompactTable_Workbook_setSst(CompactTable_Workbook *workbook, CompactTable_SharedString *entries, uint32_t count);
// The same for entries whose texts lie in texts, an owned array of units characters taken over with them
// (none allowed): a text released from it stays there until the table goes.
void CompactTable_Workbook_setSstWithTexts(CompactTable_Workbook *workbook, CompactTable_SharedString *entries,
                                           uint32_t count, char16_t *texts, size_t units);
// The entry count; 0 for no workbook.
uint32_t CompactTable_SharedString_getNumber(const CompactTable_Workbook *workbook);
// The entry (not a copy), or null for no workbook or an index outside the table.
CompactTable_SharedString *CompactTable_SharedString_getEntry(CompactTable_Workbook *workbook, int32_t index);
// The entry's text (not a copy), or null in the same cases and after release.
const char16_t *CompactTable_SharedString_getString(CompactTable_Workbook *workbook, int32_t index);
// One reference more; an index outside the table is ignored.
void CompactTable_SharedString_addRef(CompactTable_Workbook *workbook, int32_t index);
// One reference less. The last one (a count of 1) gives up the text to the released-text list (a text of
// the texts array stays where it is), clears the
// first word and frees the runs; a count already 0 goes to -1 and keeps the text. Bad indexes are ignored.
void CompactTable_SharedString_release(CompactTable_Workbook *workbook, int32_t index);
// Takes the text and puts it on the released-text list (freed at once when no list node can be had, or
// without a workbook).
void CompactTable_storeDeletedString(CompactTable_Workbook *workbook, char16_t *text);
// Adds the text with its runs: an equal entry (same runs, colour flag and text) takes one reference more,
// else a copy of the record is appended with one reference. The entry's text, runs and phonetic data are
// handed over in every case: kept by a new entry, freed otherwise. 16 for a null argument, 1 when memory runs
// out (index then holds the entry count), else 0 with the entry's index.
long CompactTable_SharedStrings_addString(CompactTable_Workbook *workbook, CompactTable_SharedString *entry,
                                          int32_t *index);
