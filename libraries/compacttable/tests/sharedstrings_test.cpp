// The shared-string table: adding, finding, referencing and releasing entries, and the released-text list.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ct_fixture.h"
#include "edr/docprops.h"
#include "pal/memfault.h"

namespace {

using cttest::Workbook;

// Text and runs go on the heap because the table takes both over, and each pair is {position,
// font}. The reference count stays 0, so an entry placed straight into an array starts at 0, while
// one that goes through add ends at 1.
CompactTable_SharedString entry(const std::string &s, std::vector<std::pair<int32_t, uint16_t>> runs = {}) {
  CompactTable_SharedString e = {};
  e.text = cttest::text(s);
  e.runCount = static_cast<uint16_t>(runs.size());
  if (!runs.empty()) {
    e.runs = static_cast<CompactTable_TextRun *>(
        Pal_Mem_calloc(static_cast<uint32_t>(runs.size()), sizeof(CompactTable_TextRun)));
    for (size_t i = 0; i < runs.size(); i++) e.runs[i] = {runs[i].first, runs[i].second};
  }
  return e;
}

// The struct, its text and its single zeroed run are separate allocations, so whoever ends up
// owning the phonetic data has three things to free.
CompactTable_Phonetic *phonetic(const std::string &s) {
  auto *p = static_cast<CompactTable_Phonetic *>(Pal_Mem_calloc(1, sizeof(CompactTable_Phonetic)));
  p->text = cttest::text(s);
  p->runCount = 1;
  p->runs = static_cast<CompactTable_PhoneticRun *>(Pal_Mem_calloc(1, sizeof(CompactTable_PhoneticRun)));
  return p;
}

// The entry comes by value, so the table empties a local copy and the caller's own struct is left
// with stale pointers that must not be used again. The start value -5 is no valid index, so a call
// that forgot to set the index would show.
int32_t add(CompactTable_Workbook *wb, CompactTable_SharedString e, long expected = 0) {
  int32_t index = -5;
  EXPECT_EQ(CompactTable_SharedStrings_addString(wb, &e, &index), expected);
  EXPECT_EQ(e.text, nullptr) << "the caller's parts are handed over";
  EXPECT_EQ(e.runs, nullptr);
  return index;
}

// The order of the result is the order of the list, head first, which is what lets the tests check
// queueing order as well as content.
std::vector<std::string> released(const CompactTable_Workbook *wb) {
  std::vector<std::string> out;
  for (const Edr_RemovableString *n = wb->releasedTexts; n != nullptr; n = n->next)
    out.push_back(cttest::str(n->string));
  return out;
}

TEST(SharedStrings, EqualTextsShareAnEntryAndRunsMakeThemDiffer) {
  Workbook wb;
  int32_t abc = add(wb.get(), entry("abc"));
  EXPECT_EQ(abc, 0);
  EXPECT_EQ(add(wb.get(), entry("abc")), abc);
  // The first add creates the entry with a count of 1, and the second finds it and raises the
  // count instead of taking a new slot.
  EXPECT_EQ(CompactTable_SharedString_getEntry(wb.get(), abc)->referenceCount, 2);
  int32_t run = add(wb.get(), entry("abc", {{1, 4}}));
  EXPECT_EQ(run, 1) << "a formatting run makes a new entry";
  EXPECT_EQ(add(wb.get(), entry("abc", {{1, 5}})), 2) << "runs compare by font";
  EXPECT_EQ(add(wb.get(), entry("abc", {{2, 4}})), 3) << "and by position";
  EXPECT_EQ(add(wb.get(), entry("abc", {{1, 4}})), run);
  CompactTable_SharedString flagged = entry("abc");
  flagged.colourFlag = 1;
  EXPECT_EQ(add(wb.get(), flagged), 4) << "the colour flag counts";
  CompactTable_SharedString marked = entry("abc");
  // Neither field takes part in the comparison, so the search ends at the plain "abc" in slot 0.
  // That entry goes on without the phonetic data that came with the duplicate.
  marked.word = 9;
  marked.phonetic = phonetic("a");
  EXPECT_EQ(add(wb.get(), marked), abc) << "the first word and the phonetic data do not; the latter is freed";
  // Slots 0 to 4 hold the plain text, the runs {1, 4}, {1, 5} and {2, 4}, and the flagged text, so
  // the next new text lands in 5 and the table counts six.
  EXPECT_EQ(add(wb.get(), entry("abd")), 5);
  EXPECT_EQ(CompactTable_SharedString_getNumber(wb.get()), 6u);
  EXPECT_EQ(cttest::str(CompactTable_SharedString_getString(wb.get(), 5)), "abd");
  CompactTable_SharedString kept = entry("new");
  kept.phonetic = phonetic("n");
  // Saved to compare addresses afterwards: the table has to keep this very block, not a copy of
  // it.
  CompactTable_Phonetic *p = kept.phonetic;
  int32_t index = add(wb.get(), kept);
  EXPECT_EQ(CompactTable_SharedString_getEntry(wb.get(), index)->phonetic, p) << "a new entry keeps its phonetic data";
  EXPECT_EQ(CompactTable_SharedString_getEntry(wb.get(), index)->referenceCount, 1);
}

TEST(SharedStrings, AnEntryWithoutTextEqualsNothing) {
  Workbook wb;
  CompactTable_SharedString none = {};
  // A null text does not match even another null text, so the second add takes a new slot instead
  // of raising the count of slot 0.
  EXPECT_EQ(add(wb.get(), none), 0);
  EXPECT_EQ(add(wb.get(), CompactTable_SharedString{}), 1);
}

TEST(SharedStrings, LookUpsOutsideTheTable) {
  Workbook wb;
  add(wb.get(), entry("x"));
  // One entry gives a count of 1, so the count itself is the first index past the end, and -1 and
  // 1 test both edges of the range.
  uint32_t count = CompactTable_SharedString_getNumber(wb.get());
  EXPECT_EQ(CompactTable_SharedString_getEntry(wb.get(), -1), nullptr);
  EXPECT_EQ(CompactTable_SharedString_getEntry(wb.get(), static_cast<int32_t>(count)), nullptr);
  EXPECT_NE(CompactTable_SharedString_getEntry(wb.get(), 0), nullptr);
  EXPECT_EQ(CompactTable_SharedString_getString(wb.get(), 1), nullptr);
  EXPECT_EQ(CompactTable_SharedString_getEntry(nullptr, 0), nullptr);
  EXPECT_EQ(CompactTable_SharedString_getNumber(nullptr), 0u);
  // Neither index exists, and both calls must do nothing; the count of the one real entry is read
  // afterwards to show that it was not touched.
  CompactTable_SharedString_addRef(wb.get(), 7);
  CompactTable_SharedString_release(wb.get(), -1);
  EXPECT_EQ(CompactTable_SharedString_getEntry(wb.get(), 0)->referenceCount, 1);
}

// The count runs 1, 2, 1, 0 here, and only the step to 0 gives the text up.
TEST(SharedStrings, ReleasingTheLastReferenceQueuesTheTextAndKeepsTheSlot) {
  Workbook wb;
  int32_t i = add(wb.get(), entry("abc", {{0, 1}, {2, 3}}));
  // The pointer leads into the table's own array, so it is used only before the last add, which
  // may have to grow that array.
  CompactTable_SharedString *e = CompactTable_SharedString_getEntry(wb.get(), i);
  // A value other than 0, so that the 0 read after the last release proves that the field was
  // cleared.
  e->word = 4;
  e->phonetic = phonetic("ph");
  CompactTable_SharedString_addRef(wb.get(), i);
  CompactTable_SharedString_release(wb.get(), i);
  EXPECT_EQ(e->referenceCount, 1);
  EXPECT_EQ(cttest::str(e->text), "abc");
  CompactTable_SharedString_release(wb.get(), i);
  EXPECT_EQ(CompactTable_SharedString_getString(wb.get(), i), nullptr);
  EXPECT_EQ(CompactTable_SharedString_getNumber(wb.get()), 1u) << "the slot stays";
  EXPECT_EQ(e->referenceCount, 0);
  EXPECT_EQ(e->word, 0);
  EXPECT_EQ(e->runCount, 0);
  EXPECT_EQ(e->runs, nullptr);
  EXPECT_NE(e->phonetic, nullptr) << "the phonetic data stays";
  EXPECT_EQ(released(wb.get()), (std::vector<std::string>{"abc"}));
  // Slot 0 stays taken but has no text to compare, so the same text and runs go into slot 1.
  EXPECT_EQ(add(wb.get(), entry("abc", {{0, 1}, {2, 3}})), 1) << "a released entry is never found again";
}

TEST(SharedStrings, AnEntryReadFromAFileGoesBelowZeroAndKeepsItsText) {
  Workbook wb;
  auto *entries = static_cast<CompactTable_SharedString *>(Pal_Mem_calloc(2, sizeof(CompactTable_SharedString)));
  entries[0] = entry("file");
  entries[1] = entry("other");
  CompactTable_Workbook_setSst(wb.get(), entries, 2);
  // The entries were installed with a count of 0, so one release gives -1. The text is given up
  // when the count arrives at 0, which a count that starts there and falls does not do.
  CompactTable_SharedString_release(wb.get(), 0);
  // Reading the count through the caller's pointer works because the table adopts the array itself
  // instead of copying it.
  EXPECT_EQ(entries[0].referenceCount, -1);
  EXPECT_EQ(cttest::str(CompactTable_SharedString_getString(wb.get(), 0)), "file");
  EXPECT_TRUE(released(wb.get()).empty());
}

TEST(SharedStrings, TextsInOneArrayStayThereWhenReleasedAndGoWithTheTable) {
  Workbook wb;
  // "one" and "two" in one array, "own" apart.
  const std::u16string packed = std::u16string(u"one") + u'\0' + u"two" + u'\0';
  auto *texts = static_cast<char16_t *>(Pal_Mem_malloc(packed.size() * sizeof(char16_t)));
  std::copy(packed.begin(), packed.end(), texts);
  auto *entries = static_cast<CompactTable_SharedString *>(Pal_Mem_calloc(3, sizeof(CompactTable_SharedString)));
  entries[0].text = texts;
  // "one" takes units 0 to 2 and its terminator unit 3, so "two" starts at unit 4; the whole array
  // is 8 units long.
  entries[1].text = texts + 4;
  entries[2] = entry("own");
  // Set by hand because entry() and calloc leave 0; from 1, a single release brings an entry to 0.
  entries[0].referenceCount = entries[1].referenceCount = entries[2].referenceCount = 1;
  CompactTable_Workbook_setSstWithTexts(wb.get(), entries, 3, texts, packed.size());
  EXPECT_EQ(cttest::str(CompactTable_SharedString_getString(wb.get(), 1)), "two");
  EXPECT_EQ(add(wb.get(), entry("two")), 1) << "an equal text is found in the array";
  // The last reference of an array text leaves it in the array; one apart waits on the released list.
  CompactTable_SharedString_release(wb.get(), 0);
  CompactTable_SharedString_release(wb.get(), 2);
  EXPECT_EQ(CompactTable_SharedString_getString(wb.get(), 0), nullptr);
  EXPECT_EQ(released(wb.get()), (std::vector<std::string>{"own"}));
  // Slot 0 no longer points at the text, so it is read through the array. Queueing it as well
  // would have the same memory freed twice, once from the list and once with the array.
  EXPECT_EQ(cttest::str(texts), "one") << "the array lasts as long as the table";
  // Replacing the table frees the array with the entries; a table without a workbook frees its array too.
  auto *replacement = static_cast<CompactTable_SharedString *>(Pal_Mem_calloc(1, sizeof(CompactTable_SharedString)));
  replacement[0] = entry("next");
  CompactTable_Workbook_setSst(wb.get(), replacement, 1);
  EXPECT_EQ(wb.get()->sharedStrings->texts, nullptr);
  auto *orphanTexts = static_cast<char16_t *>(Pal_Mem_calloc(2, sizeof(char16_t)));
  auto *orphan = static_cast<CompactTable_SharedString *>(Pal_Mem_calloc(1, sizeof(CompactTable_SharedString)));
  orphan[0].text = orphanTexts;
  // Both arrays are handed over even when there is no workbook to hold them, so the caller must
  // not free them afterwards.
  CompactTable_Workbook_setSstWithTexts(nullptr, orphan, 1, orphanTexts, 2);
}

TEST(SharedStrings, ReplacingTheTableFreesTheOldEntriesAndFindsInTheNew) {
  Workbook wb;
  add(wb.get(), entry("first"));
  auto *entries = static_cast<CompactTable_SharedString *>(Pal_Mem_calloc(3, sizeof(CompactTable_SharedString)));
  entries[0] = entry("dup", {{0, 2}});
  entries[0].phonetic = phonetic("d");
  entries[1] = entry("dup");
  entries[2] = entry("dup");
  // The sanitizer build's leak check sees the old entries' texts, runs and phonetic data.
  CompactTable_Workbook_setSst(wb.get(), entries, 3);
  EXPECT_EQ(CompactTable_SharedString_getNumber(wb.get()), 3u);
  // Slot 0 has a run and so differs from the plain text; slots 1 and 2 are equal, and the lower
  // one is found.
  EXPECT_EQ(add(wb.get(), entry("dup")), 1) << "the first equal entry of a file's table wins";
  EXPECT_EQ(add(wb.get(), entry("first")), 3) << "the old entries are gone";
  auto *replacement = static_cast<CompactTable_SharedString *>(Pal_Mem_calloc(1, sizeof(CompactTable_SharedString)));
  replacement[0] = entry("only", {{1, 1}});
  replacement[0].phonetic = phonetic("o");
  CompactTable_Workbook_setSst(wb.get(), replacement, 1);
  // The replacement holds one entry, so the new text goes to slot 1. A search that still knew the
  // former table would have found "dup" there.
  EXPECT_EQ(add(wb.get(), entry("dup")), 1);
  CompactTable_Workbook_setSst(wb.get(), nullptr, 4);
  EXPECT_EQ(CompactTable_SharedString_getNumber(wb.get()), 2u) << "a null array does nothing";
  auto *orphan = static_cast<CompactTable_SharedString *>(Pal_Mem_calloc(1, sizeof(CompactTable_SharedString)));
  orphan[0] = entry("orphan", {{0, 0}});
  CompactTable_Workbook_setSst(nullptr, orphan, 1);
}

TEST(SharedStrings, MissingArgumentsAndFailuresFreeTheCallersParts) {
  Workbook wb;
  CompactTable_SharedString e = entry("lost", {{0, 1}});
  e.phonetic = phonetic("l");
  int32_t index = -1;
  // The entry is passed by address here, without the add helper, so the cleared pointer can be
  // seen in the caller's struct.
  EXPECT_EQ(CompactTable_SharedStrings_addString(nullptr, &e, &index), compacttable_err::kMissingArgument);
  EXPECT_EQ(e.text, nullptr);
  e = entry("lost");
  EXPECT_EQ(CompactTable_SharedStrings_addString(wb.get(), &e, nullptr), compacttable_err::kMissingArgument);
  EXPECT_EQ(CompactTable_SharedStrings_addString(wb.get(), nullptr, &index), compacttable_err::kMissingArgument);
  // A full array must grow for the next text; each failure gives 1 with the parts freed and the table as it
  // was. The search index may fail to grow too, which costs only speed.
  uint32_t full = 0;
  // Testing for 0 first forces one add before the capacity is read. Each text is different, so
  // each add takes a new slot until count and capacity meet.
  for (; full == 0 || full < wb->sharedStrings->capacity; full = CompactTable_SharedString_getNumber(wb.get()))
    add(wb.get(), entry("e" + std::to_string(full)));
  bool failed = false;
  // Round n makes the nth allocation of the call fail, so the rounds walk through its allocations
  // until the call succeeds.
  for (uint64_t n = 1;; n++) {
    // The parts are built anew each round, as the failed call freed the last ones, and before the
    // fault is armed, so that the helpers' own allocations do not use it up.
    e = entry("c", {{0, 1}});
    e.phonetic = phonetic("c");
    index = -1;
    Pal_MemFault_arm(n);
    long err = CompactTable_SharedStrings_addString(wb.get(), &e, &index);
    uint64_t asked = Pal_MemFault_disarm();
    if (err == 0) {
      EXPECT_LT(asked, n);
      EXPECT_EQ(index, static_cast<int32_t>(full));
      break;
    }
    failed = true;
    EXPECT_EQ(err, compacttable_err::kNoMemory);
    // A success gives the same number, so a caller has to look at the error and not at the index.
    EXPECT_EQ(index, static_cast<int32_t>(full)) << "the index holds the entry count";
    EXPECT_EQ(e.text, nullptr);
    EXPECT_EQ(CompactTable_SharedString_getNumber(wb.get()), full);
  }
  // Without a failed round the loop would prove nothing, for instance if the array had not been
  // full.
  EXPECT_TRUE(failed);
}

TEST(SharedStrings, DeletedTextsQueueInOrder) {
  Workbook wb;
  CompactTable_storeDeletedString(wb.get(), cttest::text("one"));
  CompactTable_storeDeletedString(wb.get(), nullptr);
  CompactTable_storeDeletedString(wb.get(), cttest::text("two"));
  CompactTable_storeDeletedString(nullptr, cttest::text("freed at once"));
  // Allocated before arming, so the first request to fail is the one for the list node. The text
  // then never appears on the list, and the next one still queues behind "two".
  char16_t *lost = cttest::text("no node");
  Pal_MemFault_arm(1);
  CompactTable_storeDeletedString(wb.get(), lost);
  Pal_MemFault_disarm();
  CompactTable_storeDeletedString(wb.get(), cttest::text("three"));
  EXPECT_EQ(released(wb.get()), (std::vector<std::string>{"one", "two", "three"}));
}

}  // namespace
