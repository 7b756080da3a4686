// Formulas under change: storing, shared references, the adjustment to row and column edits in bytecode
// and text, data tables, dependencies and moved formulas.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "cells_fixture.h"
#include "compacttable/formulas.h"
#include "pal/memfault.h"

namespace {

using cttest::CellsTest;

// Passed as the first column together with a column delta of 0, so that a row edit moves no
// column. The column edit further down passes INT32_MAX and 0 for the rows in the same way.
constexpr int32_t kNoColumns = INT32_MAX;

// Six bytes: the token code, the row in 24 bits and the column word in 16, low byte first. In the
// column word 0x8000 marks a relative row and 0x4000 a relative column, so 0xC000 | 1 is column 1
// with both parts relative. ref(4, 0) gives 24 04 00 00 00 00.
std::vector<uint8_t> ref(uint32_t row, uint16_t columnWord, uint8_t code = 0x24) {
  return {code,
          static_cast<uint8_t>(row),
          static_cast<uint8_t>(row >> 8),
          static_cast<uint8_t>(row >> 16),
          static_cast<uint8_t>(columnWord),
          static_cast<uint8_t>(columnWord >> 8)};
}
// Eleven bytes: the code, both rows in 24 bits, then both column words. The last row thus starts
// at offset 4 and the column words at 7 and 9, which the checks below count on.
std::vector<uint8_t> area(uint32_t r0, uint32_t r1, uint16_t c0, uint16_t c1, uint8_t code = 0x25) {
  return {code,
          static_cast<uint8_t>(r0),
          static_cast<uint8_t>(r0 >> 8),
          static_cast<uint8_t>(r0 >> 16),
          static_cast<uint8_t>(r1),
          static_cast<uint8_t>(r1 >> 8),
          static_cast<uint8_t>(r1 >> 16),
          static_cast<uint8_t>(c0),
          static_cast<uint8_t>(c0 >> 8),
          static_cast<uint8_t>(c1),
          static_cast<uint8_t>(c1 >> 8)};
}
std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// Skips the code byte, so p is the start of a token. For the last row of an area the tests pass
// the token plus 3, which makes this read bytes 4 to 6.
uint32_t rowAt(const uint8_t *p) { return p[1] | (p[2] << 8) | (p[3] << 16); }
uint16_t wordAt(const uint8_t *p, int offset) { return static_cast<uint16_t>(p[offset] | (p[offset + 1] << 8)); }

// A formula with its bytecode in an array of its own, or (inlineCode) in the record's allocation.
CompactTable_CellFormula *bytecodeFormula(int32_t row, int32_t column, const std::vector<uint8_t> &code,
                                          int32_t kind = CompactTable_Formula_Normal, int32_t shared = -1,
                                          bool inlineCode = false) {
  CompactTable_CellFormula *f = nullptr;
  if (inlineCode) {
    f = CompactTable_CellFormula_createWithBytecode(static_cast<uint16_t>(code.size()));
  } else {
    // Zeroed memory leaves the range, the input cell and the flags empty, so only the fields set
    // below count.
    f = static_cast<CompactTable_CellFormula *>(Pal_Mem_calloc(1, sizeof(CompactTable_CellFormula)));
    f->buffer.bytecode = static_cast<uint8_t *>(Pal_Mem_malloc(code.size()));
  }
  f->address = {row, column};
  std::copy(code.begin(), code.end(), f->buffer.bytecode);
  f->length = static_cast<uint16_t>(code.size());
  f->allocated = f->length;
  f->kind = kind;
  f->sharedIndex = shared;
  return f;
}

CompactTable_CellFormula *textFormula(int32_t row, int32_t column, const std::string &text) {
  auto *f = static_cast<CompactTable_CellFormula *>(Pal_Mem_calloc(1, sizeof(CompactTable_CellFormula)));
  f->address = {row, column};
  f->buffer.text = Ustring_strdup(text.c_str());
  // The length field holds a marker here and not a size, so the size of the string with its
  // terminating zero goes into allocated.
  f->length = CompactTable_FormulaLength_Text;
  f->allocated = static_cast<uint16_t>(text.size() + 1);
  f->sharedIndex = -1;
  return f;
}

class FormulasTest : public CellsTest {
 protected:
  // Expects the store to succeed and to report a change. From then on the grid holds the record,
  // and a later store at the same address replaces it, so tests look it up again with find.
  CompactTable_CellFormula *put(CompactTable_CellFormula *f) {
    int stored = 0;
    EXPECT_EQ(CompactTable_setCellFormula(grid(), f, &stored), 0);
    EXPECT_EQ(stored, 1);
    return f;
  }
  CompactTable_CellFormula *find(int32_t row, int32_t column) {
    CompactTable_CellAddress a = {row, column};
    return CompactTable_findCellFormula(grid(), &a);
  }
  // An insertion moves the rows from first on by delta. For a deletion first is the first row
  // behind the gap, and the rows from first + delta to first - 1 go: rows(3, -2) deletes the
  // indexes 1 and 2.
  long rows(int32_t first, int32_t delta) {
    return CompactTable_adjustFormulas(ctx_, grid(), kNoColumns, 0, first, delta);
  }
  // A missing formula and one in bytecode both give the marker, so a failed look-up shows as a
  // wrong string instead of a crash.
  std::string text(int32_t row, int32_t column) {
    CompactTable_CellFormula *f = find(row, column);
    return f != nullptr && f->length == CompactTable_FormulaLength_Text ? f->buffer.text : "<none>";
  }
};

TEST_F(FormulasTest, StoringReplacesAndAFormulaWithoutBytecodeDeletes) {
  put(bytecodeFormula(1, 1, ref(0, 0)));
  put(bytecodeFormula(1, 1, ref(3, 0)));
  EXPECT_EQ(CompactTable_numCellFormulas(grid()), 1);
  EXPECT_EQ(rowAt(find(1, 1)->buffer.bytecode), 3u);
  // All zero apart from the address: no bytecode and a length of 0, which asks for the removal of
  // what is stored there.
  auto *empty = static_cast<CompactTable_CellFormula *>(Pal_Mem_calloc(1, sizeof(CompactTable_CellFormula)));
  empty->address = {1, 1};
  int stored = 0;
  ASSERT_EQ(CompactTable_setCellFormula(grid(), empty, &stored), 0);
  EXPECT_EQ(stored, 1) << "the old formula was removed";
  EXPECT_EQ(CompactTable_numCellFormulas(grid()), 0);
  EXPECT_EQ(CompactTable_setCellFormula(nullptr, nullptr, &stored), 16);
}

TEST_F(FormulasTest, ReplacingASharedMasterMakesTheNextMemberMaster) {
  // The master's bytecode in an array of its own, then in its record: either way it passes to the member.
  for (bool inlineCode : {false, true}) {
    SCOPED_TRACE(inlineCode ? "bytecode in the record" : "bytecode apart");
    CompactTable_CellFormula *master =
        put(bytecodeFormula(2, 0, ref(4, 0xC000), CompactTable_Formula_SharedMaster, 7, inlineCode));
    EXPECT_EQ(CompactTable_CellFormula_bytecodeInline(master), inlineCode);
    for (int r = 3; r <= 5; r++) {
      // A member has no bytecode of its own but points to the master's record. When that record is
      // replaced, these pointers have to move to the new master or they would dangle.
      auto *m = static_cast<CompactTable_CellFormula *>(Pal_Mem_calloc(1, sizeof(CompactTable_CellFormula)));
      m->address = {r, 0};
      m->buffer.master = master;
      m->length = CompactTable_FormulaLength_Shared;
      m->kind = CompactTable_Formula_SharedMember;
      m->sharedIndex = 7;
      put(m);
    }
    // Bytecode in an array of its own can change hands by its pointer. Bytecode inside the
    // master's record goes with that record and has to be copied, and this copy is the allocation
    // that fails here.
    if (inlineCode) {
      // Without memory for the copy the store fails and the group stays as it was.
      CompactTable_CellFormula *replacement = bytecodeFormula(2, 0, ref(9, 0));
      // Armed only after the replacement is built, so that building it does not use up the count.
      Pal_MemFault_arm(1);
      EXPECT_EQ(CompactTable_setCellFormula(grid(), replacement, nullptr), 1);
      Pal_MemFault_disarm();
      EXPECT_EQ(find(2, 0), master);
      EXPECT_EQ(find(3, 0)->buffer.master, master);
    }
    put(bytecodeFormula(2, 0, ref(9, 0)));
    CompactTable_CellFormula *next = find(3, 0);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->kind, CompactTable_Formula_SharedMaster);
    // The length changes from the shared marker to the real size, the six bytes of one reference
    // token.
    ASSERT_EQ(next->length, 6) << "the shared bytecode passed to the new master";
    EXPECT_FALSE(CompactTable_CellFormula_bytecodeInline(next));
    EXPECT_EQ(rowAt(next->buffer.bytecode), 4u);
    EXPECT_EQ(find(4, 0)->buffer.master, next);
    EXPECT_EQ(find(5, 0)->buffer.master, next);
    EXPECT_EQ(find(2, 0)->sharedIndex, 7) << "the new formula takes the group";
    // Removing from the front hands the group on again, from row 3 to 4 and from 4 to 5. The grid
    // must end up empty because the second round uses the same addresses.
    for (int r = 2; r <= 5; r++) {
      auto *gone = static_cast<CompactTable_CellFormula *>(Pal_Mem_calloc(1, sizeof(CompactTable_CellFormula)));
      gone->address = {r, 0};
      ASSERT_EQ(CompactTable_setCellFormula(grid(), gone, nullptr), 0);
    }
    EXPECT_EQ(CompactTable_numCellFormulas(grid()), 0);
  }
}

TEST_F(FormulasTest, SharedOffsetsBecomeReferencesOfTheBaseCell) {
  // The parts marked relative are signed offsets from the base cell: 16 bits for a row, 8 for a
  // column. The second column word, 0x4005, lacks 0x8000, so the last row 3 is absolute while its
  // column is an offset of 5.
  std::vector<uint8_t> code = ref(2, 0xC000 | 1, 0x2C) + area(0xFFFF, 3, 0xC000 | 0xFF, 0x4005, 0x2D);
  uint16_t position = 0;
  CompactTable_CellAddress base = {10, 3};
  ASSERT_EQ(CompactTable_ChangeFormulaRef(code.data(), static_cast<uint16_t>(code.size()), &position, &base, nullptr,
                                          0x24, 1),
            0);
  // The call moves the position past the token it changed, so the next call starts at the area
  // without any setting up.
  EXPECT_EQ(position, 6);
  EXPECT_EQ(code[0], 0x24);
  // Base row 10 plus the offset 2.
  EXPECT_EQ(rowAt(code.data()), 12u);
  EXPECT_EQ(wordAt(code.data(), 4), 0x8000 | 0x4000 | 4) << "row-relative, column 3 + 1";
  ASSERT_EQ(CompactTable_ChangeFormulaRef(code.data(), static_cast<uint16_t>(code.size()), &position, &base, nullptr,
                                          0x25, 1),
            0);
  const uint8_t *a = code.data() + 6;
  EXPECT_EQ(rowAt(a), 9u) << "an offset of -1 in 16 bits";
  EXPECT_EQ(rowAt(a + 3), 3u) << "an absolute row stays";
  EXPECT_EQ(wordAt(a, 7), 0xC000 | 2) << "column 3 - 1 in 8 bits";
  // Base column 3 plus the offset 5; the missing 0x8000 stays missing.
  EXPECT_EQ(wordAt(a, 9), 0x4000 | 8);
  // Copying a reference from one cell to another moves only its relative parts.
  std::vector<uint8_t> copy = ref(5, 0x8000 | 0x4000 | 2) + ref(5, 2);
  // The formula copied to supplies the destination address. From row 5, column 2 to row 7, column
  // 4 is a step of two rows and two columns, which only the first of the two references takes.
  CompactTable_CellFormula target = {};
  target.address = {7, 4};
  CompactTable_CellAddress from = {5, 2};
  position = 0;
  ASSERT_EQ(
      CompactTable_ChangeFormulaRef(copy.data(), static_cast<uint16_t>(copy.size()), &position, &from, &target, 0, 0),
      0);
  ASSERT_EQ(
      CompactTable_ChangeFormulaRef(copy.data(), static_cast<uint16_t>(copy.size()), &position, &from, &target, 0, 0),
      0);
  EXPECT_EQ(rowAt(copy.data()), 7u);
  EXPECT_EQ(wordAt(copy.data(), 4), 0xC000 | 4);
  EXPECT_EQ(rowAt(copy.data() + 6), 5u);
  EXPECT_EQ(wordAt(copy.data(), 10), 2);
  // A token that does not fit is refused.
  position = 7;
  EXPECT_EQ(
      CompactTable_ChangeFormulaRef(copy.data(), static_cast<uint16_t>(copy.size()), &position, &from, &target, 0, 0),
      8);
}

TEST_F(FormulasTest, InsertedAndDeletedRowsMoveReferencesAndTurnDeletedOnesIntoErrors) {
  // A5, A6 and A4. The formula itself sits in row 0, above the edits, so it is found at the same
  // address throughout.
  put(bytecodeFormula(0, 1, ref(4, 0) + ref(5, 0) + ref(3, 0)));
  ASSERT_EQ(rows(4, 1), 0);
  const uint8_t *code = find(0, 1)->buffer.bytecode;
  EXPECT_EQ(rowAt(code), 5u) << "A5 became A6";
  EXPECT_EQ(rowAt(code + 6), 6u);
  EXPECT_EQ(rowAt(code + 12), 3u) << "A4 stays";
  ASSERT_EQ(rows(4, 1), 0);  // the sheet has A7, A8, A4 now
  // Deleting row 7 (index 6): the first row after it is 7.
  ASSERT_EQ(rows(7, -1), 0);
  // Looked up afresh after the edit instead of relying on the pointer taken before it.
  code = find(0, 1)->buffer.bytecode;
  // An error token keeps the six bytes of the reference, so the following tokens stay at their
  // offsets.
  EXPECT_EQ(code[0], 0x2A) << "the deleted row's reference is an error";
  EXPECT_EQ(code[6], 0x24);
  EXPECT_EQ(rowAt(code + 6), 6u) << "A8 became A7";
}

TEST_F(FormulasTest, AreasShrinkWithDeletedRowsAndWholeColumnsStay) {
  const uint32_t maxRow = 1048575;
  // Tokens of eleven bytes each: A1:A10, the whole of column B, and C1:C10.
  put(bytecodeFormula(0, 5, area(0, 9, 0, 0) + area(0, maxRow, 1, 1) + area(0, 9, 2, 2)));
  // Rows 2 and 3 (indexes 1 and 2) go.
  ASSERT_EQ(rows(3, -2), 0);
  const uint8_t *code = find(0, 5)->buffer.bytecode;
  EXPECT_EQ(rowAt(code), 0u);
  // Two of the rows 0 to 9 went, so the last row falls from 9 to 7.
  EXPECT_EQ(rowAt(code + 3), 7u) << "A1:A10 became A1:A8";
  EXPECT_EQ(rowAt(code + 11 + 3), maxRow) << "whole columns stay";
  // Rows 1 to 8 go, which holds all of what is left of the first area.
  ASSERT_EQ(rows(8, -8), 0);
  code = find(0, 5)->buffer.bytecode;
  // The code of an area that was deleted as a whole. The formula is still found in row 0, although
  // that row is among the deleted ones.
  EXPECT_EQ(code[0], 0x2B);
  EXPECT_EQ(code[11], 0x25);
}

TEST_F(FormulasTest, TextFormulasMoveTheirOwnReferencesOnly) {
  // Mixes real references with look-alikes: a sheet prefix, a string, a quoted sheet name and a
  // function name ending in digits. The dollar signs do not hold a reference in place when rows
  // are inserted.
  put(textFormula(0, 0, "A5+Sheet2!A5&\"A5\"&'My A5'!A5+LOG10(A5)+SUM($B$5:C7)"));
  ASSERT_EQ(rows(4, 1), 0);
  EXPECT_EQ(text(0, 0), "A6+Sheet2!A5&\"A5\"&'My A5'!A5+LOG10(A6)+SUM($B$6:C8)");
  EXPECT_EQ(find(0, 0)->allocated, text(0, 0).size() + 1);
  // Deleting row 6 (index 5), where the references now point.
  ASSERT_EQ(rows(6, -1), 0);
  // A single cell in the deleted row becomes an error, but a range only shrinks. Its start B6
  // keeps its name because the next row moves up into that place, and its end goes from C8 to C7.
  EXPECT_EQ(text(0, 0), "#REF!+Sheet2!A5&\"A5\"&'My A5'!A5+LOG10(#REF!)+SUM($B$6:C7)");
  put(textFormula(1, 0, "SUM(A3:A5)*B1"));
  // Rows 5 and 6 (indexes 4 and 5) go: the range's end falls into them.
  ASSERT_EQ(rows(6, -2), 0);
  // The end, index 4, is deleted, so it falls back to the last row before the gap, index 3 or A4.
  EXPECT_EQ(text(1, 0), "SUM(A3:A4)*B1");
  put(textFormula(3, 0, "A9*42+1E5+ROWS(9:10)+SUM(B:B)"));
  ASSERT_EQ(rows(0, 3), 0);
  // The edit starts at row 0, so the formula itself moves too, from row 3 to row 6.
  EXPECT_EQ(text(6, 0), "A12*42+1E5+ROWS(12:13)+SUM(B:B)") << "numbers and whole columns stay";
  put(textFormula(2, 0, "C1+E1"));
  // Two columns inserted before index 3, with the rows left alone: C has index 2 and stays, E has
  // index 4 and becomes 6, which is G.
  ASSERT_EQ(CompactTable_adjustFormulas(ctx_, grid(), 3, 2, INT32_MAX, 0), 0);
  EXPECT_EQ(text(2, 0), "C1+G1");
}

TEST_F(FormulasTest, ADataTableAfterTheEditMovesWithItsRangeAndTheWalkGoesOn) {
  auto *table = static_cast<CompactTable_CellFormula *>(Pal_Mem_calloc(1, sizeof(CompactTable_CellFormula)));
  table->address = {5, 1};
  // The record has no bytecode either, but as a data table it is stored and not taken for a
  // removal.
  table->kind = CompactTable_Formula_DataTable;
  table->sharedIndex = -1;
  table->range = static_cast<CompactTable_MergeArea *>(Pal_Mem_malloc(sizeof(CompactTable_MergeArea)));
  *table->range = {1, 5, 2, 8};
  // Areas list column before row, so the range above is columns 1 to 2 of rows 5 to 8; an address
  // lists row before column, so the input cell is in row 3.
  table->firstInput = static_cast<CompactTable_CellAddress *>(Pal_Mem_malloc(sizeof(CompactTable_CellAddress)));
  *table->firstInput = {3, 0};
  put(table);
  put(bytecodeFormula(9, 0, ref(5, 0)));
  ASSERT_EQ(rows(2, 1), 0);
  CompactTable_CellFormula *moved = find(6, 1);
  ASSERT_NE(moved, nullptr) << "the data table is kept";
  EXPECT_EQ(moved->range->firstRow, 6);
  EXPECT_EQ(moved->range->lastRow, 9);
  EXPECT_EQ(moved->firstInput->row, 4);
  ASSERT_NE(find(10, 0), nullptr) << "the formula after it moved too";
  EXPECT_EQ(rowAt(find(10, 0)->buffer.bytecode), 6u);

  // Deleting the input cell's row breaks the table: its cells show the error.
  ASSERT_EQ(setNumber(7, 2, 3.5, 0), 0);
  ASSERT_EQ(rows(5, -1), 0);
  moved = find(5, 1);
  ASSERT_NE(moved, nullptr);
  EXPECT_NE(moved->flags & CompactTable_FormulaFlag_FirstInputDeleted, 0);
  EXPECT_EQ(cttest::str(at(7, 2)->text), "#REF!");
  CompactTable_CellAddress a = {7, 2};
  // The cell's displayed text and the value in its cell format are kept apart, and both have to
  // turn into the error.
  const CompactTable_CellFormat *e = CompactTable_findCellFormat(grid()->cellFormats, &a);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->kind, CompactTable_Value_Text);
  EXPECT_STREQ(e->value.text, "#REF!");
}

TEST_F(FormulasTest, RunningOutOfMemoryWhileAdjustingGivesOneAndKeepsTheText) {
  put(textFormula(0, 0, "SUM(A5:B9)+C5*D5-'x'!A5"));
  put(bytecodeFormula(1, 0, ref(4, 0) + area(2, 8, 0, 1)));
  // Fails the first allocation, then the second, and so on until a run needs fewer than n and
  // succeeds. References may shift again in each round, so only the survival of the text is
  // checked, not its content.
  for (uint64_t n = 1;; n++) {
    Pal_MemFault_arm(n);
    long err = rows(1, 1);
    bool reached = Pal_MemFault_disarm() >= n;
    if (!reached) {
      EXPECT_EQ(err, 0);
      break;
    }
    EXPECT_EQ(err, 1) << n;
    EXPECT_NE(text(0, 0), "<none>") << "the text stays whole";
  }
}

TEST_F(FormulasTest, DependenciesOfARange) {
  // Against the queried rows 2 to 4 of columns 0 to 1: B5 lies inside, A1:A3 touches it in A3, and
  // D7:D9 is outside.
  put(bytecodeFormula(0, 0, ref(4, 1)));
  put(bytecodeFormula(0, 1, area(0, 2, 0, 0)));
  put(bytecodeFormula(0, 2, area(6, 8, 3, 3)));
  // Z99 is outside the range, yet the formula is expected in the result: text formulas are
  // reported whatever they refer to.
  put(textFormula(0, 3, "Z99"));
  std::vector<int32_t> columns;
  CompactTable_CellAddress first = {2, 0}, last = {4, 1};
  ASSERT_EQ(CompactTable_findDependencies(
                grid(), &first, &last,
                [](void *d, const CompactTable_CellAddress *a) -> long {
                  static_cast<std::vector<int32_t> *>(d)->push_back(a->column);
                  return 0;
                },
                &columns),
            0);
  EXPECT_EQ(columns, (std::vector<int32_t>{0, 1, 3}));
}

TEST_F(FormulasTest, AMovedFormulaShiftsItsRelativeReferences) {
  // The rows 2 and 1048575 are relative in the first and third reference. Moved by two, the first
  // becomes 4 and the third passes the limit of 1048575.
  CompactTable_CellFormula *f = bytecodeFormula(3, 0, ref(2, 0x8000) + ref(2, 0) + ref(1048575, 0x8000));
  const int32_t limits[2] = {1048575, 16384};
  ASSERT_EQ(CompactTable_moveFormula(f, limits, 1, 2), 0);
  EXPECT_EQ(f->address.row, 5);
  EXPECT_EQ(rowAt(f->buffer.bytecode), 4u);
  EXPECT_EQ(rowAt(f->buffer.bytecode + 6), 2u) << "an absolute row stays";
  EXPECT_EQ(f->buffer.bytecode[12], 0x2A) << "past the last row";
  // This formula was never stored in the grid, so the test frees it.
  CompactTable_freeCellFormula(f);
}

}  // namespace
