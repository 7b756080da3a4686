// The import utilities: the element ring, the text accumulator, relationship types, references, cell-type
// letters and the searches over rows, columns and cells.
#include "spreadsheetml/spreadsheetml.h"
#include "spreadsheetml/utils.h"
#include "spreadsheetml/workbook.h"

#include "compacttable/grid.h"
#include "pal/context.h"
#include "pal/mem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// The ring keeps eight codes. Codes 1 to 9 go in, so reading back gives 9 down to 2, and the place
// of code 1 reads 0, the same value an empty stack gives.
TEST(ElementStack, NinePushesLoseTheFirstCode) {
  Ssml_ElementStack stack{};
  EXPECT_EQ(Ssml_Utils_peekElement(&stack), 0);
  for (uint8_t code = 1; code <= 9; code++) Ssml_Utils_pushElement(&stack, code);
  EXPECT_EQ(Ssml_Utils_peekElement(&stack), 9);
  EXPECT_EQ(Ssml_Utils_peekParent(&stack), 8);
  for (uint8_t expected = 9; expected >= 2; expected--) {
    EXPECT_EQ(Ssml_Utils_peekElement(&stack), expected);
    Ssml_Utils_popElement(&stack);
  }
  // The first code was overwritten by the ninth.
  EXPECT_EQ(Ssml_Utils_peekElement(&stack), 0);
  // This ninth pop balances the nine pushes, which brings top back to 0 although the ring wrapped
  // on the way.
  Ssml_Utils_popElement(&stack);
  EXPECT_EQ(stack.top, 0);
  Ssml_Utils_pushElement(&stack, 43);
  EXPECT_EQ(Ssml_Utils_peekElement(&stack), 43);
  // With a single element pushed there is no parent, and that too reads as 0.
  EXPECT_EQ(Ssml_Utils_peekParent(&stack), 0);
  // A null stack is tolerated: the push does nothing and the peek reports 0.
  Ssml_Utils_pushElement(nullptr, 1);
  EXPECT_EQ(Ssml_Utils_peekElement(nullptr), 0);
}

TEST(TempBuffer, ShortTextsStayInlineLongerOnesMoveToTheHeap) {
  Ssml_TempBuffer buffer{};
  // Length -1 takes the text up to its terminator. These 23 characters and the terminator make 24
  // bytes, the longest text expected to stay inline.
  EXPECT_EQ(Ssml_Utils_createOrAppendChar("0123456789abcdefghijklm", -1, &buffer), 0);  // 23 bytes
  EXPECT_EQ(buffer.text, buffer.inlineText);
  EXPECT_EQ(buffer.heap, nullptr);
  // Length 1 takes only the "n" of "nX". The text is now 24 characters long, one too many for the
  // inline array, so everything gathered so far must move to the heap along with it.
  EXPECT_EQ(Ssml_Utils_createOrAppendChar("nX", 1, &buffer), 0);
  ASSERT_NE(buffer.heap, nullptr);
  EXPECT_EQ(buffer.text, buffer.heap);
  EXPECT_STREQ(buffer.text, "0123456789abcdefghijklmn");
  EXPECT_EQ(Ssml_Utils_createOrAppendChar("!", -1, &buffer), 0);
  char *out = nullptr;
  // Claiming passes ownership to the caller, who frees the text with Pal_Mem_free. The buffer's
  // pointers are cleared, so it can be filled again, as happens below.
  EXPECT_EQ(Ssml_Utils_claimTempBuffer(&buffer, &out), 0);
  EXPECT_STREQ(out, "0123456789abcdefghijklmn!");
  Pal_Mem_free(out);
  EXPECT_EQ(buffer.text, nullptr);
  EXPECT_EQ(buffer.heap, nullptr);
  // An inline text is handed over as a copy; an empty buffer gives none.
  EXPECT_EQ(Ssml_Utils_createOrAppendChar("ab", -1, &buffer), 0);
  EXPECT_EQ(Ssml_Utils_claimTempBuffer(&buffer, &out), 0);
  EXPECT_STREQ(out, "ab");
  Pal_Mem_free(out);
  // out still holds the pointer freed just above, so the claim has to overwrite it with null; an
  // empty buffer counts as success, not as an error.
  EXPECT_EQ(Ssml_Utils_claimTempBuffer(&buffer, &out), 0);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(Ssml_Utils_createOrAppendChar(nullptr, 1, &buffer), Ssml_Err_BadArgument);
  EXPECT_EQ(Ssml_Utils_createOrAppendChar("a", 1, nullptr), Ssml_Err_BadArgument);
}

TEST(RelType, TransitionalAndStrictSuffixes) {
  // Both prefixes end in a slash, so a case appends only the final name of the type.
  const std::u16string t = u"http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
  const std::u16string s = u"http://purl.oclc.org/ooxml/officeDocument/relationships/";
  struct {
    std::u16string uri;
    int32_t type;
  } const cases[] = {
      {t + u"worksheet", Ssml_Rel_Worksheet},   {s + u"worksheet", Ssml_Rel_Worksheet},
      {s + u"drawing", Ssml_Rel_Unknown},       {t + u"theme", Ssml_Rel_Unknown},
      {t + u"chart", Ssml_Rel_Chart},           {t + u"table", Ssml_Rel_Table},
      {t + u"styles", Ssml_Rel_Styles},         {t + u"comments", Ssml_Rel_Comments},
      {t + u"hyperlink", Ssml_Rel_Hyperlink},   {t + u"calcChain", Ssml_Rel_CalcChain},
      {t + u"chartsheet", Ssml_Rel_Chartsheet}, {t + u"pivotTable", Ssml_Rel_PivotTable},
      {t + u"vmlDrawing", Ssml_Rel_VmlDrawing}, {t + u"dialogsheet", Ssml_Rel_Dialogsheet},
      {s + u"sharedStrings", Ssml_Rel_SharedStrings}, {t + u"officeDocument", Ssml_Rel_OfficeDocument},
      {t, Ssml_Rel_Unknown},                    {u"worksheet", Ssml_Rel_Unknown},
      {t + u"Worksheet", Ssml_Rel_Unknown},     {t + u"worksheets", Ssml_Rel_Unknown},
  };
  // The whole URI has to match: a bare prefix, a name without its prefix, a capital "W" and a
  // trailing "s" all give Unknown, as do well-formed types the import has no code for, such as
  // theme.
  for (const auto &c : cases) EXPECT_EQ(Ssml_Rels_getType(c.uri.c_str()), c.type);
  EXPECT_EQ(Ssml_Rels_getType(nullptr), Ssml_Rel_Unknown);
}

TEST(RelList, AddsAndFrees) {
  Ssml_Rels *list = Ssml_Rels_create();
  ASSERT_NE(list, nullptr);
  for (int i = 0; i < 3; i++) {
    // Room for three letters and the terminator. The id comes from Pal_Mem because the list takes
    // it over; the test doesn't free it after the add.
    auto *id = static_cast<char16_t *>(Pal_Mem_malloc(4 * sizeof(char16_t)));
    std::memcpy(id, u"rId", 4 * sizeof(char16_t));
    EXPECT_EQ(Ssml_Rels_add(list, id, Ssml_Rel_Table + i), 0);
  }
  EXPECT_EQ(list->count, 3u);
  EXPECT_EQ(list->entries[2].type, Ssml_Rel_Table + 2);
  EXPECT_EQ(Ssml_Rels_add(nullptr, nullptr, 0), Ssml_Err_BadArgument);
  Ssml_Rels_destroy(list);
  Ssml_Rels_destroy(nullptr);
}

TEST(ResolveRefs, CellsRangesRowsAndColumns) {
  struct {
    const char *text;
    // Zero-based first column, first row, last column and last row. "3:3" is row 2 across columns
    // 0 to 16383, and "$C$5:$A$1" has its corners put in order, giving columns 0 to 2 and rows 0
    // to 4.
    uint32_t fc, fr, lc, lr;
  } const cases[] = {
      {"A:A", 0, 0, 0, 1048575}, {"3:3", 0, 2, 16383, 2}, {"$B$2", 1, 1, 1, 1}, {"B2:D3", 1, 1, 3, 2},
      {"$C$5:$A$1", 0, 0, 2, 4},
  };
  for (const auto &c : cases) {
    // No case expects 99, so an output left unwritten shows up as a failure.
    uint32_t fc = 99, fr = 99, lc = 99, lr = 99;
    const char *end = nullptr;
    ASSERT_EQ(Ssml_Utils_resolveRefs(c.text, &fc, &fr, &lc, &lr, &end), 0) << c.text;
    EXPECT_EQ(fc, c.fc) << c.text;
    EXPECT_EQ(fr, c.fr) << c.text;
    EXPECT_EQ(lc, c.lc) << c.text;
    EXPECT_EQ(lr, c.lr) << c.text;
    // The end pointer stops just past the reference, here at the terminator.
    EXPECT_EQ(*end, '\0') << c.text;
  }
  uint32_t column = 0;
  // The column output is required. With the other outputs null, a malformed text still reports
  // BadReference, whereas a null text or null column reports BadArgument.
  EXPECT_EQ(Ssml_Utils_resolveRefs("#REF", &column, nullptr, nullptr, nullptr, nullptr), Ssml_Err_BadReference);
  EXPECT_EQ(Ssml_Utils_resolveRefs(nullptr, &column, nullptr, nullptr, nullptr, nullptr), Ssml_Err_BadArgument);
  EXPECT_EQ(Ssml_Utils_resolveRefs("A1", nullptr, nullptr, nullptr, nullptr, nullptr), Ssml_Err_BadArgument);
}

TEST(CellType, LettersGiveKindAndSubtype) {
  struct {
    const char *name;
    int32_t kind;
    uint32_t subtype;
  } const cases[] = {
      {"s", 5, 128}, {"n", 3, 1}, {"inlineStr", 5, 1}, {"str", 5, 1}, {"b", 1, 1}, {"e", 4, 1}, {"d", 8, 0},
      {"", 8, 0},
  };
  for (const auto &c : cases) {
    CompactTable_CellData cell{};
    // A starting value no case expects, which proves that subtype 0 is really written for "d" and
    // the empty name.
    cell.type = 77;
    int32_t kind = 0;
    // A given name selects the reading direction: kind and the cell's type are outputs, and the
    // grid may be null.
    EXPECT_EQ(Ssml_Utils_getCellType(nullptr, c.name, &kind, &cell, nullptr, nullptr), 0);
    EXPECT_EQ(kind, c.kind) << c.name;
    EXPECT_EQ(cell.type, c.subtype) << c.name;
  }
  int32_t kind = 1;
  const char *name = nullptr;
  int formulaText = 0;
  // A null name asks for the letters instead, and without a grid and a cell that is a BadArgument.
  EXPECT_EQ(Ssml_Utils_getCellType(nullptr, nullptr, &kind, nullptr, &name, &formulaText), Ssml_Err_BadArgument);
}

TEST(XsdBoolean, OneAndTrueAreTrue) {
  EXPECT_TRUE(Ssml_Utils_isTrue("1"));
  EXPECT_TRUE(Ssml_Utils_isTrue("true"));
  EXPECT_FALSE(Ssml_Utils_isTrue("0"));
  EXPECT_FALSE(Ssml_Utils_isTrue("false"));
  // Other words count as false rather than as an error.
  EXPECT_FALSE(Ssml_Utils_isTrue("yes"));
  EXPECT_FALSE(Ssml_Utils_isTrue(nullptr));
}

class Lookups : public ::testing::Test {
 protected:
  void SetUp() override { engine_ = Wenax_newContext(); }
  void TearDown() override { Pal_Mem_free(engine_); }
  WenaxContext *engine_ = nullptr;
};

TEST_F(Lookups, RowsColumnsAndCells) {
  // Rows 2, 5 and 9; columns 0-1, 4-4 and 10-20.
  std::vector<Ssml_RowInfo> rows = {{}, {}, {}};
  rows[0].row = 2;
  rows[1].row = 5;
  rows[1].customFormat = 1;
  rows[1].style = 7;
  rows[2].row = 9;
  std::vector<Ssml_RowInfo *> rowPointers = {&rows[0], &rows[1], &rows[2]};
  // The first two values are the first and last column of a range, both inclusive, and the fourth
  // is its style.
  std::vector<Ssml_ColInfo> columns = {{0, 1, 0, 3, 0, 0, 0, 0}, {4, 4, 0, 5, 0, 0, 0, 0}, {10, 20, 0, 6, 0, 0, 0, 0}};
  std::vector<Ssml_ColInfo *> columnPointers = {&columns[0], &columns[1], &columns[2]};
  Ssml_SheetEntry sheet{};
  // The sheet only borrows these arrays, so the vectors must outlive the lookups and not grow.
  sheet.rows = rowPointers.data();
  sheet.rowCount = 3;
  sheet.columns = columnPointers.data();
  sheet.columnCount = 3;

  // Probes before the first row, in the gaps, on each record and past the last.
  for (uint32_t row : {0u, 2u, 3u, 5u, 9u, 10u, 1000u}) {
    Ssml_RowInfo *found = Ssml_Utils_getRowInfo(engine_, &sheet, row);
    bool present = row == 2 || row == 5 || row == 9;
    EXPECT_EQ(found != nullptr, present) << row;
    if (found != nullptr) {
      EXPECT_EQ(found->row, row);
    }
  }
  uint16_t style = 0;
  Ssml_RowInfo *record = nullptr;
  EXPECT_EQ(Ssml_Utils_rowHasCustomFormat(engine_, &sheet, 5, &style, &record), 1u);
  EXPECT_EQ(style, 7);
  EXPECT_EQ(record, &rows[1]);
  EXPECT_EQ(Ssml_Utils_rowHasCustomFormat(engine_, &sheet, 6, &style, &record), 0u);
  // A miss resets the record pointer, which still held row 5 from the call before.
  EXPECT_EQ(record, nullptr);
  EXPECT_EQ(Ssml_Utils_getRowInfo(nullptr, &sheet, 2), nullptr);

  struct {
    uint32_t column;
    int present;
    uint16_t style;
  } const columnCases[] = {{0, 1, 3}, {1, 1, 3}, {2, 0, 0}, {4, 1, 5}, {10, 1, 6}, {15, 1, 6}, {20, 1, 6}, {21, 0, 0}};
  // Columns 20 and 21 test the inclusive end: 20 has style 6, while 21 misses and leaves s at 0.
  for (const auto &c : columnCases) {
    uint16_t s = 0;
    EXPECT_EQ(Ssml_Utils_columnHasCustomFormat(engine_, &sheet, c.column, &s), c.present) << c.column;
    EXPECT_EQ(s, c.style) << c.column;
  }

  // Cells (1,0) (1,3) (4,2) (4,5) (8,1).
  std::vector<CompactTable_CellData> cells(5);
  // Row first, then column, sorted by row and by column within a row.
  const int32_t at[5][2] = {{1, 0}, {1, 3}, {4, 2}, {4, 5}, {8, 1}};
  for (int i = 0; i < 5; i++) cells[i].address = CompactTable_CellAddress{at[i][0], at[i][1]};
  Ssml_CellList list{};
  list.cells = cells.data();
  list.count = 5;
  uint32_t index = 99;
  EXPECT_EQ(Ssml_Utils_findFirstCellInRow(engine_, &list, 0, &index), &cells[0]);
  // Row 2 has no cells, so the search gives the first cell of the next filled row, (4,2) at index
  // 2. Only a row past the last cell, such as 9, gives null.
  EXPECT_EQ(Ssml_Utils_findFirstCellInRow(engine_, &list, 2, &index), &cells[2]);
  EXPECT_EQ(index, 2u);
  EXPECT_EQ(Ssml_Utils_findFirstCellInRow(engine_, &list, 8, nullptr), &cells[4]);
  EXPECT_EQ(Ssml_Utils_findFirstCellInRow(engine_, &list, 9, nullptr), nullptr);
  // The column comes before the row here, unlike in the address: column 5, row 4 is the cell at
  // index 3.
  EXPECT_EQ(Ssml_Utils_cellExists(engine_, &list, 5, 4, &index), 1);
  EXPECT_EQ(index, 3u);
  EXPECT_EQ(Ssml_Utils_cellExists(engine_, &list, 4, 4, &index), 0);
  EXPECT_EQ(Ssml_Utils_cellExists(engine_, &list, 0, 8, &index), 0);
  EXPECT_EQ(Ssml_Utils_cellExists(engine_, &list, 1, 8, nullptr), 1);
  EXPECT_EQ(Ssml_Utils_cellExists(nullptr, &list, 1, 8, nullptr), 0);
}

}  // namespace

namespace {

// The saving direction: a null name makes kind and the cell's type inputs and the name an output.
// Kind 5 with subtype 1 is written as "inlineStr", so a cell read as "str" doesn't get its old
// letters back from these two values.
TEST(CellType, SaveLettersFromKindAndSubtype) {
  CompactTable grid{};
  struct {
    int32_t kind;
    uint32_t subtype;
    const char *name;
  } const cases[] = {
      {1, 1, "b"}, {3, 1, "n"}, {4, 1, "e"}, {5, 128, "s"}, {5, 1, "inlineStr"}, {2, 1, ""}, {3, 4, ""}, {8, 0, ""},
  };
  for (const auto &c : cases) {
    CompactTable_CellData cell{};
    cell.type = c.subtype;
    int32_t kind = c.kind;
    const char *name = nullptr;
    int formulaText = 0;
    EXPECT_EQ(Ssml_Utils_getCellType(&grid, nullptr, &kind, &cell, &name, &formulaText), 0);
    // A pair without letters gives an empty string, not null; name starts as null, so the
    // comparison would catch an output left unset.
    EXPECT_STREQ(name, c.name) << c.kind << " " << c.subtype;
    EXPECT_EQ(formulaText, 0);
  }
}

}  // namespace
