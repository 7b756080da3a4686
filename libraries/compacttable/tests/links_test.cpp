// The external-sheet entries that 3-D references resolve through.
#include <gtest/gtest.h>

#include <vector>

#include "ct_fixture.h"

namespace {

using cttest::Workbook;

// The tests build supporting workbooks as a linked list and external-sheet entries as an array,
// then look them up in both directions: from a sheet to the entries that name it, and from an
// entry to a sheet position. An entry points to its supporting workbook by position in the list,
// so the order of the list matters. Lookups return a heap array that the caller must free; this
// helper copies it into a vector and frees it, after which the pointer must not be used until
// another lookup sets it.
std::vector<int32_t> listOf(int32_t count, int32_t *indices) {
  std::vector<int32_t> out(indices, indices + count);
  Pal_Mem_free(indices);
  return out;
}

// A file name marks a supporting workbook as another file; one whose name stays null stands for
// the workbook itself. The block is linked into a workbook by the caller and not freed in the
// tests.
CompactTable_SupBook *external(const char *file) {
  auto *book = static_cast<CompactTable_SupBook *>(Pal_Mem_calloc(1, sizeof(CompactTable_SupBook)));
  book->fileName = cttest::text(file);
  return book;
}

TEST(WorkbookLinks, EntriesNamingASheetAreFoundInSupportingWorkbookOrder) {
  Workbook wb;
  cttest::addCharts(wb.get(), {"A", "B", "C"});
  // Book 0 is another file, book 1 and book 2 are this workbook.
  CompactTable_SupBook *other = external("other.xls");
  auto *second = static_cast<CompactTable_SupBook *>(Pal_Mem_calloc(1, sizeof(CompactTable_SupBook)));
  auto *third = static_cast<CompactTable_SupBook *>(Pal_Mem_calloc(1, sizeof(CompactTable_SupBook)));
  other->next = second;
  second->next = third;
  wb->supBooks = other;
  // The count is kept apart from the list, so it has to be set to match the three linked blocks.
  wb->supBookCount = 3;
  wb->externSheets = static_cast<CompactTable_ExternSheet *>(Pal_Mem_calloc(5, sizeof(CompactTable_ExternSheet)));
  wb->externSheetCount = 5;
  // The values are the supporting workbook's position, a null sheet name, and the first and last
  // sheet.
  wb->externSheets[0] = {2, nullptr, 1, 1};
  wb->externSheets[1] = {0, nullptr, 1, 1};  // sheet 1 of the other file
  // This entry spans sheets 1 to 2, and is found under its first sheet only.
  wb->externSheets[2] = {1, nullptr, 1, 2};
  wb->externSheets[3] = {1, nullptr, 0, 0};
  wb->externSheets[4] = {2, nullptr, 1, 1};
  int32_t count = 0;
  int32_t *indices = nullptr;
  ASSERT_EQ(CompactTable_getLinkedWorksheetIndices(wb.get(), CompactTable_Workbook_getWorksheetByIndex(wb.get(), 1), 0,
                                                   &count, &indices),
            0);
  // Entry 2 belongs to book 1 and so comes before entries 0 and 4 of book 2, although its index is
  // higher. Entry 1 names sheet 1 of another file and is left out.
  EXPECT_EQ(listOf(count, indices), (std::vector<int32_t>{2, 0, 4}));
  // Sheet 2 is only the last sheet of entry 2, so nothing is found: the call succeeds with a count
  // of zero and a null array.
  ASSERT_EQ(CompactTable_getLinkedWorksheetIndices(wb.get(), CompactTable_Workbook_getWorksheetByIndex(wb.get(), 2), 0,
                                                   &count, &indices),
            0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(indices, nullptr);
  EXPECT_EQ(wb->externSheetCount, 5) << "nothing is made without create";
  // By name: the sheet's own entries.
  ASSERT_EQ(CompactTable_Workbook_getLinkedWorksheetIndicesByName(wb.get(), u"a", &count, &indices), 0);
  EXPECT_EQ(listOf(count, indices), (std::vector<int32_t>{3}));
}

TEST(WorkbookLinks, AWorkbookOfManyEntriesFindsThemAll) {
  // Past a few dozen entries the indices are gathered in a heap block rather than on the stack.
  for (uint16_t entries : {31, 32, 33, 300}) {
    SCOPED_TRACE(entries);
    Workbook wb;
    cttest::addCharts(wb.get(), {"A", "B"});
    wb->supBooks = static_cast<CompactTable_SupBook *>(Pal_Mem_calloc(1, sizeof(CompactTable_SupBook)));
    wb->supBookCount = 1;
    wb->externSheets =
        static_cast<CompactTable_ExternSheet *>(Pal_Mem_calloc(entries, sizeof(CompactTable_ExternSheet)));
    wb->externSheetCount = entries;
    std::vector<int32_t> expected;
    for (uint16_t i = 0; i < entries; i++) {
      // Entries 0, 3, 6 and so on name sheet 1. That gives 11 matches among 31, 32 or 33 entries
      // and 100 among 300, with other entries in between that must be skipped.
      int32_t sheet = i % 3 == 0 ? 1 : 0;
      wb->externSheets[i] = {0, nullptr, sheet, sheet};
      if (sheet == 1) expected.push_back(i);
    }
    int32_t count = 0;
    int32_t *indices = nullptr;
    ASSERT_EQ(CompactTable_getLinkedWorksheetIndices(wb.get(), CompactTable_Workbook_getWorksheetByIndex(wb.get(), 1),
                                                     0, &count, &indices),
              0);
    EXPECT_EQ(listOf(count, indices), expected);
  }
}

// The only supporting workbook is another file, so no entry can point to this workbook until one
// for it is appended.
TEST(WorkbookLinks, CreateMakesTheEntryAndTheInternalSupportingWorkbookWhenMissing) {
  Workbook wb;
  cttest::addCharts(wb.get(), {"A", "B"});
  wb->supBooks = external("other.xls");
  wb->supBookCount = 1;
  int32_t count = 0;
  int32_t *indices = nullptr;
  CompactTable_Worksheet *b = CompactTable_Workbook_getWorksheetByIndex(wb.get(), 1);
  ASSERT_EQ(CompactTable_getLinkedWorksheetIndices(wb.get(), b, 1, &count, &indices), 0);
  EXPECT_EQ(listOf(count, indices), (std::vector<int32_t>{0}));
  EXPECT_EQ(wb->supBookCount, 2);
  ASSERT_NE(wb->supBooks->next, nullptr);
  EXPECT_EQ(wb->supBooks->next->fileName, nullptr);
  // The new supporting workbook records the two sheets that this workbook has.
  EXPECT_EQ(wb->supBooks->next->sheetCount, 2);
  ASSERT_EQ(wb->externSheetCount, 1);
  // The other file keeps position 0, so the appended one is number 1 and existing positions stay
  // valid.
  EXPECT_EQ(wb->externSheets[0].supBook, 1);
  EXPECT_EQ(wb->externSheets[0].firstSheet, 1);
  EXPECT_EQ(wb->externSheets[0].lastSheet, 1);
  // A second sheet reuses the internal supporting workbook.
  ASSERT_EQ(CompactTable_getLinkedWorksheetIndices(wb.get(), wb->sheets, 1, &count, &indices), 0);
  EXPECT_EQ(listOf(count, indices), (std::vector<int32_t>{1}));
  EXPECT_EQ(wb->supBookCount, 2);
  ASSERT_EQ(CompactTable_getLinkedWorksheetIndices(wb.get(), b, 1, &count, &indices), 0);
  EXPECT_EQ(listOf(count, indices), (std::vector<int32_t>{0})) << "found, not made again";
}

TEST(WorkbookLinks, ArgumentsAndSheetsOfOtherWorkbooks) {
  Workbook wb, other;
  cttest::addCharts(other.get(), {"X"});
  // Starts at 5 to show that the count is reset to zero even when the call fails.
  int32_t count = 5;
  int32_t *indices = nullptr;
  EXPECT_EQ(CompactTable_getLinkedWorksheetIndices(wb.get(), other->sheets, 1, &count, &indices),
            compacttable_err::kNoSuchSheet)
      << "a workbook without sheets";
  EXPECT_EQ(count, 0);
  cttest::addCharts(wb.get(), {"A"});
  // The workbook now has a sheet at the same position as the foreign one, yet the sheet is still
  // refused: it has to belong to this workbook.
  EXPECT_EQ(CompactTable_getLinkedWorksheetIndices(wb.get(), other->sheets, 1, &count, &indices),
            compacttable_err::kNoSuchSheet);
  EXPECT_EQ(CompactTable_getLinkedWorksheetIndices(wb.get(), nullptr, 1, &count, &indices),
            compacttable_err::kMissingArgument);
  EXPECT_EQ(CompactTable_Workbook_getLinkedWorksheetIndicesByName(wb.get(), nullptr, &count, &indices),
            compacttable_err::kMissingArgument);
}

// The workbook has one sheet, "A", so "lost" can only be matched against the names stored in the
// entries, again without regard to case.
TEST(WorkbookLinks, ByNameWithoutSuchASheetListsTheEntriesThatNameIt) {
  Workbook wb;
  cttest::addCharts(wb.get(), {"A"});
  cttest::addInternalLinks(wb.get(), {0, 4, 7});
  wb->externSheets[1].sheetName = cttest::text("Lost");
  wb->externSheets[2].sheetName = cttest::text("LOST");
  int32_t count = 0;
  int32_t *indices = nullptr;
  ASSERT_EQ(CompactTable_Workbook_getLinkedWorksheetIndicesByName(wb.get(), u"lost", &count, &indices), 0);
  // The list holds 4 and 7, the sheet numbers given to addInternalLinks for the two named entries,
  // and not their own positions 1 and 2.
  EXPECT_EQ(listOf(count, indices), (std::vector<int32_t>{4, 7}));
  // A name found nowhere is no error: the result is an empty list with a null array.
  ASSERT_EQ(CompactTable_Workbook_getLinkedWorksheetIndicesByName(wb.get(), u"Nowhere", &count, &indices), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(indices, nullptr);
}

TEST(WorkbookLinks, TheSheetPositionAnEntryNames) {
  Workbook wb;
  cttest::addInternalLinks(wb.get(), {3, 1, 2});
  CompactTable_SupBook *other = external("other.xls");
  wb->supBooks->next = other;
  wb->supBookCount = 2;
  // Entry 1 now points to the other file, which was just linked in at position 1.
  wb->externSheets[1].supBook = 1;
  // An entry that names a supporting workbook past the end of the list names nothing.
  wb->externSheets[2].supBook = 2;
  struct Case {
    int32_t entry;
    long err;
    uint16_t position;
    int external;
  };
  // Entry 1 succeeds but leaves the position alone, since its sheet lies in another file. Entry 2
  // fails for its supporting workbook; 3 and -1 fall outside the three entries.
  for (const Case &c :
       {Case{0, 0, 3, 0}, Case{1, 0, 99, 1}, Case{2, 8, 99, 0}, Case{3, 8, 99, 0}, Case{-1, 8, 99, 0}}) {
    // Neither start value is a real answer. A position still at 99 was not written, while the
    // external flag must lose its 5 in every case, failures included.
    uint16_t position = 99;
    int ext = 5;
    EXPECT_EQ(CompactTable_Linked_getWorksheetIndex(wb.get(), c.entry, &position, &ext), c.err) << c.entry;
    EXPECT_EQ(position, c.position) << c.entry;
    EXPECT_EQ(ext, c.external) << c.entry;
  }
  wb->externSheets[0].firstSheet = -1;
  uint16_t position = 0;
  // The external flag is optional, so null is accepted for it.
  ASSERT_EQ(CompactTable_Linked_getWorksheetIndex(wb.get(), 0, &position, nullptr), 0);
  EXPECT_EQ(position, 0xFFFF) << "a sheet that is gone reads as 16 bits all set";
  Workbook empty;
  // A workbook without entries has no entry 0, so even the lowest index is out of range.
  EXPECT_EQ(CompactTable_Linked_getWorksheetIndex(empty.get(), 0, &position, nullptr), compacttable_err::kBadArgument);
  EXPECT_EQ(CompactTable_Linked_getWorksheetIndex(nullptr, 0, &position, nullptr), compacttable_err::kMissingArgument);
}

}  // namespace
