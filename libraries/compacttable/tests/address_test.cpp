// Cell addresses and ranges under comparison and row and column edits, and the objects attached to a grid.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ct_fixture.h"
#include "pal/memfault.h"

namespace {

using cttest::Grid;
using cttest::Workbook;

using Address = CompactTable_CellAddress;

TEST(CellAddress, ComparisonsAndRangeSizes) {
  // Address c has the larger row but the smaller column, so comparing it with b shows which of the
  // two decides.
  Address a{3, 4}, b{3, 5}, c{4, 0};
  EXPECT_EQ(CompactTable_CellAddress_isEqual(&a, &a), 1);
  EXPECT_EQ(CompactTable_CellAddress_isEqual(&a, &b), 0);
  EXPECT_EQ(CompactTable_CellAddress_compareAddress(&a, &b), -1);
  EXPECT_EQ(CompactTable_CellAddress_compareAddress(&c, &b), 1) << "rows first";
  EXPECT_EQ(CompactTable_CellAddress_compareAddress(&b, &b), 0);
  // A null address gives the same 0 as equal addresses, so the result alone does not tell the two
  // apart.
  EXPECT_EQ(CompactTable_CellAddress_compareAddress(nullptr, &b), 0);
  int64_t cells = 0;
  int32_t rows = 0, columns = 0;
  Address first{0, 0}, last{1048575, 16383};
  ASSERT_EQ(CompactTable_CellAddress_cellRangeInfo(&first, &last, &cells, &rows, &columns), 0);
  EXPECT_EQ(rows, 1048576);
  EXPECT_EQ(columns, 16384);
  // 1048576 rows are 2^20 and 16384 columns are 2^14, which makes 2^34 cells.
  EXPECT_EQ(cells, int64_t{1} << 34) << "a whole XLSX sheet's cells do not fit 32 bits";
  // Outputs that are not wanted may be null. Rows 3 to 4 count both ends, hence 2.
  EXPECT_EQ(CompactTable_CellAddress_cellRangeInfo(&a, &c, nullptr, &rows, nullptr), 0);
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(CompactTable_CellAddress_cellRangeInfo(nullptr, &c, &cells, &rows, &columns),
            compacttable_err::kMissingArgument);
}

// The expected values put an address outside the rectangle before or after it by its place in
// reading order against the last corner, (5, 5). So (3, 6) is -1 although it lies to the right of
// the range, as row 3 comes before row 5, while (5, 6) on the last row is 1.
TEST(CellAddress, AnAddressAgainstARange) {
  Address c1{5, 5}, c2{2, 2};
  struct Case {
    Address at;
    int expected;
  };
  // With corners (5, 5) and (2, 2), (2, 2) starts the range.
  for (const Case &c : {Case{{3, 3}, 0}, Case{{2, 2}, 0}, Case{{5, 5}, 0}, Case{{1, 9}, -1}, Case{{6, 0}, 1},
                        Case{{3, 1}, -1}, Case{{3, 6}, -1}, Case{{5, 6}, 1}}) {
    EXPECT_EQ(CompactTable_CellAddress_compareAddressWithRange(&c.at, &c1, &c2), c.expected)
        << c.at.row << "," << c.at.column;
    // Swapping the corners must not change the answer, so the function has to sort out rows and
    // columns for itself.
    EXPECT_EQ(CompactTable_CellAddress_compareAddressWithRange(&c.at, &c2, &c1), c.expected)
        << "either order: " << c.at.row << "," << c.at.column;
  }
  // A null second corner makes the range a single cell.
  Address single{4, 4}, at{4, 4};
  EXPECT_EQ(CompactTable_CellAddress_compareAddressWithRange(&at, &single, nullptr), 0);
  EXPECT_EQ(CompactTable_CellAddress_compareAddressWithRange(nullptr, &single, nullptr), 0);
}

TEST(CellAddress, WithinARangeOrReachingIntoIt) {
  Address first{2, 2}, last{4, 4};
  struct Case {
    Address at;
    const Address *end;
    int expected;
  };
  // With an end given, the cell and its end span an area, and touching the range is enough. (1, 1)
  // to (5, 5) counts although both corners lie outside rows and columns 2 to 4, and (6, 6) back to
  // (3, 3) counts although its end comes before its start.
  Address reach{3, 3}, away{1, 1}, across{5, 5};
  for (const Case &c : {Case{{3, 3}, nullptr, 1}, Case{{0, 0}, nullptr, 0}, Case{{0, 0}, &reach, 1},
                        Case{{0, 0}, &away, 0}, Case{{1, 1}, &across, 1}, Case{{6, 6}, &reach, 1}}) {
    EXPECT_EQ(CompactTable_CellAddress_cellWithinRange(&c.at, c.end, &first, &last), c.expected)
        << c.at.row << "," << c.at.column;
  }
  Address inverted{1, 3};
  Address inside{3, 3};
  EXPECT_EQ(CompactTable_CellAddress_cellWithinRange(&inside, nullptr, &first, &inverted), 0)
      << "a range whose last row is before its first holds nothing";
  EXPECT_EQ(CompactTable_CellAddress_cellWithinRange(&inside, nullptr, nullptr, &last), 0);
}

// One edit and its outcome. In the cases below kind 0 inserts rows, 2 deletes rows, 3 inserts
// columns and 5 deletes columns. When exists is 0 the range is gone and the moved addresses are
// left empty, as nothing reads them.
struct Adjust {
  int32_t kind, index, count;
  Address first, last;
  int exists;
  Address movedFirst, movedLast;
};

void expectAdjust(const CompactTable_Workbook *wb, const Adjust &c) {
  // The edit changes the addresses in place, so it works on copies and the case keeps its original
  // values for the trace message.
  Address first = c.first, last = c.last;
  // Starting from -1, which no case expects, shows up a call that succeeds without writing the
  // flag.
  int exists = -1;
  ASSERT_EQ(CompactTable_CellAddress_adjustRange(&first, &last, wb, c.kind, c.index, c.count, &exists), 0);
  EXPECT_EQ(exists, c.exists);
  if (!c.exists) return;
  EXPECT_EQ(first.row, c.movedFirst.row);
  EXPECT_EQ(first.column, c.movedFirst.column);
  EXPECT_EQ(last.row, c.movedLast.row);
  EXPECT_EQ(last.column, c.movedLast.column);
}

TEST(CellAddress, RangesFollowRowEditsOfAnXlsSheet) {
  Workbook wb;
  // The last row of an XLS sheet, counted from 0. The column cases use 255, the last column, in
  // the same way.
  constexpr int32_t M = 65535;
  // Deleting 3 rows at 5 removes rows 5 to 7. A first row inside the gap moves to 5 and a last row
  // inside it to 4, while rows behind it drop by 3: 6 to 10 becomes 5 to 7. A last row at M stays
  // at M. On insertion a range disappears once its first row would pass M, but a last row that
  // would pass it is cut to M.
  const Adjust cases[] = {
      // Deleting rows 5 to 7.
      {2, 5, 3, {6, 1}, {10, 2}, 1, {5, 1}, {7, 2}},
      {2, 5, 3, {8, 1}, {10, 2}, 1, {5, 1}, {7, 2}},
      {2, 5, 3, {5, 1}, {7, 2}, 0, {}, {}},
      {2, 5, 3, {5, 1}, {6, 1}, 0, {}, {}},
      {2, 5, 3, {2, 0}, {6, 0}, 1, {2, 0}, {4, 0}},
      {2, 5, 3, {2, 0}, {12, 0}, 1, {2, 0}, {9, 0}},
      {2, 5, 3, {5, 0}, {12, 0}, 1, {5, 0}, {9, 0}},
      {2, 5, 3, {0, 0}, {4, 0}, 1, {0, 0}, {4, 0}},
      {2, 5, 3, {9, 0}, {M, 0}, 1, {6, 0}, {M, 0}},
      // Inserting rows.
      {0, 0, 1, {M, 0}, {M, 0}, 0, {}, {}},
      {0, 0, 1, {M - 1, 0}, {M, 3}, 1, {M, 0}, {M, 3}},
      {0, 4, 2, {4, 0}, {8, 0}, 1, {6, 0}, {10, 0}},
      {0, 4, 2, {1, 0}, {8, 0}, 1, {1, 0}, {10, 0}},
      {0, 4, 2, {1, 0}, {3, 0}, 1, {1, 0}, {3, 0}},
      {0, 4, 2, {5, 0}, {M - 1, 0}, 1, {7, 0}, {M, 0}},
      // A range across the insertion point grows by the count as long as it fits.
      {0, 10, 1, {1, 0}, {M - 2, 0}, 1, {1, 0}, {M - 1, 0}},
      {0, 10, 1, {1, 0}, {M - 1, 0}, 1, {1, 0}, {M, 0}},
      // Rows 0 to M are a whole column: never changed.
      {0, 0, 5, {0, 3}, {M, 3}, 1, {0, 3}, {M, 3}},
      {2, 0, 5, {0, 3}, {M, 3}, 1, {0, 3}, {M, 3}},
      // Kind 1 changes nothing; column kinds leave rows alone.
      {1, 0, 5, {7, 7}, {9, 9}, 1, {7, 7}, {9, 9}},
      {3, 0, 1, {7, 7}, {9, 9}, 1, {7, 8}, {9, 10}},
      {5, 8, 1, {7, 7}, {9, 9}, 1, {7, 7}, {9, 8}},
      {5, 0, 2, {7, 0}, {9, 255}, 1, {7, 0}, {9, 255}},
      {3, 0, 1, {1, 255}, {2, 255}, 0, {}, {}},
  };
  for (const Adjust &c : cases) {
    // The checks sit in a shared helper, so a failure there would not say which case it belongs to
    // without this trace.
    SCOPED_TRACE(::testing::Message() << "kind " << c.kind << " at " << c.index << " x" << c.count << ": "
                                      << c.first.row << "," << c.first.column << " - " << c.last.row << ","
                                      << c.last.column);
    expectAdjust(wb.get(), c);
  }
}

// The same edits against the larger sheet: row 65535, which an XLS sheet loses on insertion, moves
// on to 65536 here, and only row 1048575 and column 16383 are pushed out.
TEST(CellAddress, AnXlsxSheetHasItsOwnLimits) {
  Workbook wb(1);
  expectAdjust(wb.get(), {0, 0, 1, {65535, 0}, {65535, 0}, 1, {65536, 0}, {65536, 0}});
  expectAdjust(wb.get(), {0, 0, 1, {1048575, 0}, {1048575, 0}, 0, {}, {}});
  expectAdjust(wb.get(), {3, 0, 1, {0, 16383}, {0, 16383}, 0, {}, {}});
  // Row 5 plus INT32_MAX does not fit 32 signed bits. The range must count as pushed out, not come
  // back with a wrapped row.
  expectAdjust(wb.get(), {0, 0, INT32_MAX, {5, 0}, {6, 0}, 0, {}, {}});
}

// With a null last address there is no range to shrink or cut, so an address inside a deletion or
// pushed past the limit is gone. Inserting 2 rows at 3 takes row 65534 to 65536, one past the last
// row; deleting 2 rows at 3 removes row 4 and brings row 5 to 3.
TEST(CellAddress, ASingleAddressMovesOrDisappears) {
  Workbook wb;
  struct Case {
    int32_t kind, index, count;
    Address at;
    int exists;
    Address moved;
  };
  for (const Case &c :
       {Case{0, 3, 2, {3, 9}, 1, {5, 9}}, Case{0, 3, 2, {2, 9}, 1, {2, 9}}, Case{0, 3, 2, {65534, 9}, 0, {}},
        Case{2, 3, 2, {4, 9}, 0, {}}, Case{2, 3, 2, {5, 9}, 1, {3, 9}}, Case{5, 3, 2, {5, 9}, 1, {5, 7}},
        Case{3, 0, 1, {5, 255}, 0, {}}}) {
    Address a = c.at;
    int exists = -1;
    ASSERT_EQ(CompactTable_CellAddress_adjustRange(&a, nullptr, wb.get(), c.kind, c.index, c.count, &exists), 0);
    EXPECT_EQ(exists, c.exists) << c.kind << " " << c.at.row << "," << c.at.column;
    if (c.exists) {
      EXPECT_EQ(a.row, c.moved.row);
      EXPECT_EQ(a.column, c.moved.column);
    }
  }
}

TEST(CellAddress, BadArgumentsOfAnEdit) {
  Workbook wb;
  Address a{1, 1};
  int exists = 0;
  // The first address, the workbook and the flag are required, while the last address may be null,
  // as the single-address test relies on. Counts below 1 and kinds outside 0 to 5 are refused as
  // well.
  EXPECT_EQ(CompactTable_CellAddress_adjustRange(nullptr, nullptr, wb.get(), 0, 0, 1, &exists), 8);
  EXPECT_EQ(CompactTable_CellAddress_adjustRange(&a, nullptr, nullptr, 0, 0, 1, &exists), 8);
  EXPECT_EQ(CompactTable_CellAddress_adjustRange(&a, nullptr, wb.get(), 0, 0, 1, nullptr), 8);
  EXPECT_EQ(CompactTable_CellAddress_adjustRange(&a, nullptr, wb.get(), 0, 0, 0, &exists), 8);
  EXPECT_EQ(CompactTable_CellAddress_adjustRange(&a, nullptr, wb.get(), 0, 0, -1, &exists), 8);
  EXPECT_EQ(CompactTable_CellAddress_adjustRange(&a, nullptr, wb.get(), 6, 0, 1, &exists), 8);
  EXPECT_EQ(CompactTable_CellAddress_adjustRange(&a, nullptr, wb.get(), -1, 0, 1, &exists), 8);
  // A refused edit must leave the address alone; a valid insertion at row 0 would have moved it to
  // row 2.
  EXPECT_EQ(a.row, 1);
}

// Owner keys that record the objects they are called with.
std::vector<std::string> dropped;
// The key is both the group's identity and the function called for an object being dropped, so the
// prefix shows which group the call came from. The log is shared between tests, and a test that
// checks it clears it just before the step it measures.
void keyA(CompactTable_AttachedObject *o) {
  dropped.push_back(std::string("A:") + static_cast<const char *>(CompactTable_attachedObjectData(o)));
}
void keyB(CompactTable_AttachedObject *o) {
  dropped.push_back(std::string("B:") + static_cast<const char *>(CompactTable_attachedObjectData(o)));
}

// The length includes the terminating zero, because the keys and namesOf read the stored bytes
// back as a C string.
void attach(CompactTable *t, CompactTable_AttachedObjectKey key, Address first, Address last, const char *name) {
  ASSERT_EQ(CompactTable_attachObject(t, key, first, last, name, std::strlen(name) + 1), 0);
}

// Follows the list in its stored order, so a comparison checks order as well as content. A null
// group gives an empty list.
std::vector<std::string> namesOf(CompactTable_AttachedGroup *g) {
  std::vector<std::string> out;
  for (CompactTable_AttachedObject *o = g != nullptr ? g->first : nullptr; o != nullptr; o = o->next)
    out.push_back(static_cast<const char *>(CompactTable_attachedObjectData(o)));
  return out;
}

TEST(AttachedObjects, GroupedByKeyNewestFirstWithACopyOfTheirData) {
  Grid grid;
  char name[] = "first";
  attach(grid.get(), keyA, {0, 0}, {1, 1}, name);
  // Changing the caller's buffer after attaching would show up below as "First" if the object
  // pointed at it and had not copied it.
  name[0] = 'F';
  attach(grid.get(), keyB, {2, 2}, {3, 3}, "other");
  attach(grid.get(), keyA, {4, 4}, {5, 5}, "second");
  ASSERT_NE(grid->attachedGroups, nullptr);
  EXPECT_EQ(grid->attachedGroups->key, keyB) << "groups newest first";
  CompactTable_AttachedGroup *a = CompactTable_getAttachedObjectList(grid.get(), keyA);
  EXPECT_EQ(namesOf(a), (std::vector<std::string>{"second", "first"})) << "one group, newest first, data copied";
  EXPECT_EQ(a->first->first.row, 4);
  EXPECT_EQ(a->first->last.column, 5);
  // The data has to start at a multiple of 8, so that records with 8-byte fields can be stored and
  // read in place.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(CompactTable_attachedObjectData(a->first)) % 8, 0u);
  EXPECT_EQ(CompactTable_getAttachedObjectList(grid.get(), nullptr), nullptr);
  EXPECT_EQ(CompactTable_getAttachedObjectList(nullptr, keyA), nullptr);
  EXPECT_EQ(CompactTable_attachObject(nullptr, keyA, {}, {}, nullptr, 0), compacttable_err::kBadArgument);
  // A null key is a valid group of its own. Either a zero length or a null data pointer gives an
  // object without data, whatever the other argument says.
  ASSERT_EQ(CompactTable_attachObject(grid.get(), nullptr, {}, {}, "ignored", 0), 0);
  EXPECT_EQ(CompactTable_getAttachedObjectList(grid.get(), nullptr)->first->length, 0u);
  ASSERT_EQ(CompactTable_attachObject(grid.get(), nullptr, {}, {}, nullptr, 100), 0) << "no data: nothing copied";
  EXPECT_EQ(CompactTable_getAttachedObjectList(grid.get(), nullptr)->first->length, 0u);
  dropped.clear();
  CompactTable_destroyAttachedObjects(grid.get());
  // Groups go newest first, and so do the objects within each. The two objects under the null key
  // leave no entry, as they have no function to call.
  EXPECT_EQ(dropped, (std::vector<std::string>{"B:other", "A:second", "A:first"}));
  EXPECT_EQ(grid->attachedGroups, nullptr);
}

TEST(AttachedObjects, AFailedAttachmentLeavesTheGroups) {
  Grid grid;
  // The fault is armed with 1 and then with 2, so the attachment is interrupted at two different
  // points. Neither may leave an empty group behind, hence the check for no groups after each
  // round.
  for (uint64_t n = 1; n <= 2; n++) {
    Pal_MemFault_arm(n);
    long err = CompactTable_attachObject(grid.get(), keyA, {}, {}, "x", 2);
    // Disarmed before the checks, so that the fault can only hit the attachment itself.
    Pal_MemFault_disarm();
    EXPECT_EQ(err, compacttable_err::kNoMemory);
    EXPECT_EQ(grid->attachedGroups, nullptr);
  }
}

TEST(AttachedObjects, RowEditsMoveTheRangesAndDropTheObjectsThatDisappear) {
  Workbook wb;
  Grid grid;
  ASSERT_EQ(CompactTable_Workbook_addTable(wb.get(), grid.get(), u"S", nullptr), 0);
  // Deleting rows 5 to 7 covers "inside" and "lonely" entirely, brings "after" from rows 8 to 10
  // up to 5 to 7, and does not reach "before".
  attach(grid.get(), keyA, {5, 0}, {7, 3}, "inside");
  attach(grid.get(), keyA, {8, 0}, {10, 3}, "after");
  attach(grid.get(), keyB, {6, 0}, {6, 0}, "lonely");
  attach(grid.get(), keyA, {1, 0}, {2, 0}, "before");
  dropped.clear();
  // The refused calls come after the log is cleared and before the real edit, so an object dropped
  // by one of them would spoil the exact list expected below.
  EXPECT_EQ(CompactTable_Workbook_updateTableStructure(wb.get(), grid.get(), 2, 5, 0), compacttable_err::kBadArgument);
  EXPECT_EQ(CompactTable_Workbook_updateTableStructure(nullptr, grid.get(), 2, 5, 3),
            compacttable_err::kMissingArgument);
  ASSERT_EQ(CompactTable_Workbook_updateTableStructure(wb.get(), grid.get(), 2, 5, 3), 0);
  // The group of keyB was made last and so is handled first, although "inside" was attached before
  // "lonely".
  EXPECT_EQ(dropped, (std::vector<std::string>{"B:lonely", "A:inside"})) << "the key once per dropped object";
  EXPECT_EQ(CompactTable_getAttachedObjectList(grid.get(), keyB), nullptr) << "an emptied group goes";
  CompactTable_AttachedGroup *a = CompactTable_getAttachedObjectList(grid.get(), keyA);
  EXPECT_EQ(namesOf(a), (std::vector<std::string>{"before", "after"}));
  EXPECT_EQ(a->first->next->first.row, 5);
  EXPECT_EQ(a->first->next->last.row, 7);
  EXPECT_EQ(CompactTable_Workbook_updateTableStructure(wb.get(), grid.get(), 9, 0, 1), compacttable_err::kBadArgument)
      << "the edit's error is returned";
}

// Attaching alone does not guard cells: a key must first be registered as the pivot key, and only
// objects under that key count. Cell (2, 2) lies within the object of the other registered key and
// still gives 0.
TEST(AttachedObjects, PivotTablesGuardTheirCells) {
  Grid grid;
  attach(grid.get(), keyA, {0, 0}, {3, 3}, "table");
  attach(grid.get(), keyB, {10, 2}, {12, 4}, "pivot");
  Address in{11, 3}, out{2, 2};
  EXPECT_EQ(CompactTable_inPivotTable(grid.get(), &in), 0) << "no pivot key yet";
  CompactTable_attachedObject_setTableDestructor(grid.get(), keyA, 0);
  // Any nonzero value would not be proved by this, but 7 lands in slot 1, so the argument is not
  // used directly as the slot number.
  CompactTable_attachedObject_setTableDestructor(grid.get(), keyB, 7);
  EXPECT_EQ(grid->guardKeys[0], keyA);
  EXPECT_EQ(grid->guardKeys[1], keyB);
  EXPECT_EQ(CompactTable_inPivotTable(grid.get(), &in), 1);
  EXPECT_EQ(CompactTable_inPivotTable(grid.get(), &out), 0) << "a table's cell is not a pivot table's";
  EXPECT_EQ(CompactTable_inPivotTable(grid.get(), nullptr), 0);
  EXPECT_EQ(CompactTable_inPivotTable(nullptr, &in), 0);
}

}  // namespace
