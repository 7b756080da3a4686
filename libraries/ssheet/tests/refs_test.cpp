// A1 references: column letters, resolving and writing references, the sheet tests and quoting, and the
// wildcard compare.
#include <gtest/gtest.h>

#include <string>

#include "ssheet/refs.h"

namespace {

// Checks the A1 reference code in both directions: column numbers to letters and back, reference
// texts parsed into SSheet_RangeRef fields, and such fields written out as text. Columns and rows
// count from 0 in the fields and from 1 in the text, so a row field of 4 is written as 5. The
// parsing and wildcard groups run over tables, and a failing parse row prints its text. The
// remaining checks cover which texts pass as cells or sheet references and which sheet names need
// quotes.
std::string column(uint32_t index, int32_t absolute = 0) {
  char out[SSheet_RefStringMax];
  SSheet_Utils_getColumnRefString(index, absolute, out);
  // Building the std::string copies the letters, so they outlive the local array.
  return out;
}

TEST(ColumnLetters, WriteOneToThreeLettersUpToXFD) {
  EXPECT_EQ(column(0), "A");
  EXPECT_EQ(column(25), "Z");
  EXPECT_EQ(column(26), "AA");
  EXPECT_EQ(column(701), "ZZ");
  // There is no zero digit: 26 one-letter and 26 * 26 = 676 two-letter names come first, so index
  // 702 is the first with three letters.
  EXPECT_EQ(column(702), "AAA");
  // X, F and D are 24, 6 and 4, and 24 * 676 + 6 * 26 + 4 = 16384, one more than the index.
  EXPECT_EQ(column(16383), "XFD");
  EXPECT_EQ(column(2, 1), "$C");
  for (uint32_t c : {0u, 25u, 26u, 701u, 702u, 16383u}) {
    uint32_t back = 0;
    std::string text = column(c);
    ASSERT_EQ(SSheet_Utils_getColumnIndex(text.c_str(), &back, nullptr, nullptr), 1);
    EXPECT_EQ(back, c);
  }
}

// The flags at the end of ref run first column, first row, last column, last row. Kind 0 is one
// cell, 1 an area, 2 whole columns and 3 whole rows.
struct ResolveCase {
  const char *text;
  int ok;
  SSheet_RangeRef ref;
  // Parsing may stop before the end of the text: "$2:$5+1" uses 5 characters and leaves "+1" to
  // the caller.
  size_t consumed;
};

TEST(ResolveRef, ReadsEveryKindWithOrderedCornersAndKeptFlags) {
  // Corners come out in order whatever the text says: "B3:A1" gives columns 0 to 1 and rows 0 to
  // 2. A single cell repeats its position as the last corner but leaves the last two flags at 0.
  const ResolveCase cases[] = {
      {"$B$3", 1, {0, 1, 2, 1, 2, 1, 1, 0, 0}, 4},
      {"B3:A1", 1, {1, 0, 0, 1, 2, 0, 0, 0, 0}, 5},
      {"C:A", 1, {2, 0, 0, 2, SSheet_MaxRow, 0, 0, 0, 0}, 3},
      {"2:5", 1, {3, 0, 1, SSheet_MaxColumn, 4, 0, 0, 0, 0}, 3},
      {"$2:$5+1", 1, {3, 0, 1, SSheet_MaxColumn, 4, 0, 1, 0, 1}, 5},
      {"a1:$c$9", 1, {1, 0, 0, 2, 8, 0, 0, 1, 1}, 7},
      {"A", 0, {}, 0},
      {"3", 0, {}, 0},
      {"A1:", 0, {}, 0},
      {"A1:B", 0, {}, 0},
      {"", 0, {}, 0},
  };
  for (const ResolveCase &c : cases) {
    SSheet_RangeRef r;
    const char *end = nullptr;
    ASSERT_EQ(SSheet_Utils_resolveRef(c.text, &r, &end), c.ok) << c.text;
    // The reference in a refused row is only filler, so neither the fields nor the end pointer are
    // compared.
    if (c.ok == 0) continue;
    EXPECT_EQ(r.kind, c.ref.kind) << c.text;
    EXPECT_EQ(r.firstColumn, c.ref.firstColumn) << c.text;
    EXPECT_EQ(r.firstRow, c.ref.firstRow) << c.text;
    EXPECT_EQ(r.lastColumn, c.ref.lastColumn) << c.text;
    EXPECT_EQ(r.lastRow, c.ref.lastRow) << c.text;
    EXPECT_EQ(r.firstColumnAbsolute, c.ref.firstColumnAbsolute) << c.text;
    EXPECT_EQ(r.firstRowAbsolute, c.ref.firstRowAbsolute) << c.text;
    EXPECT_EQ(r.lastColumnAbsolute, c.ref.lastColumnAbsolute) << c.text;
    EXPECT_EQ(r.lastRowAbsolute, c.ref.lastRowAbsolute) << c.text;
    EXPECT_EQ(static_cast<size_t>(end - c.text), c.consumed) << c.text;
  }
}

TEST(RefStrings, WriteCellsAreasColumnsAndRowsWithTheirLimits) {
  char out[SSheet_RefStringMax];
  // The argument before the buffer selects the smaller grid, which ends at IV65536; with 0 the
  // grid ends at XFD1048576.
  EXPECT_EQ(SSheet_Utils_getCellRefString(256, 0, 0, 0, 1, out), 5);
  EXPECT_STREQ(out, "#REF!");
  SSheet_Utils_getCellRefString(255, 65535, 1, 1, 1, out);
  EXPECT_STREQ(out, "$IV$65536");
  SSheet_Utils_getCellRefString(16383, 1048575, 0, 0, 0, out);
  EXPECT_STREQ(out, "XFD1048576");
  EXPECT_EQ(SSheet_Utils_getCellRefString(0, 1048576, 0, 0, 0, out), 5);

  SSheet_RangeRef rows = {SSheet_RangeRef_Rows, 0, 4, SSheet_MaxColumn, 1, 0, 0, 0, 0};
  SSheet_Utils_getCompleteRefString(&rows, out);
  EXPECT_STREQ(out, "2:5");
  // Writing orders the corners in the caller's own struct: the rows went in as 4 and 1.
  EXPECT_EQ(rows.firstRow, 1u);
  SSheet_RangeRef cols = {SSheet_RangeRef_Columns, 0, 0, 2, SSheet_MaxRow, 1, 0, 0, 0};
  SSheet_Utils_getCompleteRefString(&cols, out);
  EXPECT_STREQ(out, "$A:C");
  SSheet_RangeRef area = {SSheet_RangeRef_Area, 3, 9, 0, 0, 0, 1, 1, 0};
  SSheet_Utils_getCompleteRefString(&area, out);
  EXPECT_STREQ(out, "A$1:$D10");  // the corners are ordered, the flags stay where they were
  // Column 16384 is one past XFD, and one corner out of range turns the whole reference into
  // #REF!.
  SSheet_RangeRef bad = {SSheet_RangeRef_Area, 0, 0, 16384, 0, 0, 0, 0, 0};
  EXPECT_EQ(SSheet_Utils_getCompleteRefString(&bad, out), 5);
  EXPECT_STREQ(out, "#REF!");
}

TEST(SheetTests, CellsSheetReferencesAndQuoting) {
  EXPECT_EQ(SSheet_Utils_isCell("$A1"), 1);
  EXPECT_EQ(SSheet_Utils_isCell("3:4"), 1);
  // Lower-case letters are refused here, although SSheet_Utils_resolveRef reads "a1:$c$9".
  EXPECT_EQ(SSheet_Utils_isCell("a1"), 0);
  EXPECT_EQ(SSheet_Utils_CouldBeSheetRef("Sales!A1", 1), 1);
  EXPECT_EQ(SSheet_Utils_CouldBeSheetRef("'My Sheet'!A1", 1), 1);
  EXPECT_EQ(SSheet_Utils_CouldBeSheetRef("My Sheet!A1", 1), 1);
  EXPECT_EQ(SSheet_Utils_CouldBeSheetRef("-x!A1", 1), 0);
  // The second argument turns on the stricter check of the name: the leading minus is refused with
  // 1 and accepted with 0.
  EXPECT_EQ(SSheet_Utils_CouldBeSheetRef("-x!A1", 0), 1);
  EXPECT_EQ(SSheet_Utils_CouldBeSheetRef("[1]x!A1", 0), 0);
  EXPECT_EQ(SSheet_Utils_CouldBeSheetRef("A1", 0), 0);

  EXPECT_EQ(SSheet_Utils_SheetNameNeedsQuotes(u"Sheet 1"), 1);
  EXPECT_EQ(SSheet_Utils_SheetNameNeedsQuotes(u"2019"), 1);
  EXPECT_EQ(SSheet_Utils_SheetNameNeedsQuotes(u"Sales"), 0);
  EXPECT_EQ(SSheet_Utils_SheetNameNeedsQuotes(u"true"), 1);
  // The no-break space and the ideographic space on the next line call for quotes just as a plain
  // space does.
  EXPECT_EQ(SSheet_Utils_SheetNameNeedsQuotes(u"A\u00A0B"), 1);
  EXPECT_EQ(SSheet_Utils_SheetNameNeedsQuotes(u"A\u3000B"), 1);
  EXPECT_EQ(SSheet_Utils_SheetNameNeedsQuotes(u"O'Neil"), 1);
  EXPECT_EQ(SSheet_Utils_SheetNameNeedsQuotes(nullptr), 0);
}

struct WildCase {
  const char16_t *pattern;
  const char16_t *text;
  int match;
};

TEST(Wildcard, StarsQuestionMarksAndTildes) {
  // A star may stand for nothing, as in "a*c" against "AC", yet a lone star does not match an
  // empty text. "*ab" against "aab" needs a retry: the star first takes nothing, "ab" fails at the
  // second letter, and the star then takes one "a".
  const WildCase cases[] = {
      {u"a*c", u"ABC", 1},      {u"a*c", u"AC", 1},       {u"a?c", u"abc", 1},     {u"a?c", u"ac", 0},
      {u"~*", u"*", 1},         {u"~*", u"x", 0},         {u"*", u"", 0},          {u"*", u"x", 1},
      {u"a*b*c", u"aXbYbZc", 1}, {u"*ab", u"aab", 1},     {u"*ab", u"abb", 0},     {u"*?x", u"x", 0},
      {u"*?x", u"ax", 1},       {u"\u00E9t\u00E9", u"\u00C9T\u00C9", 1},           {u"a~?", u"a?", 1},
      {u"a~?", u"ab", 0},       {u"~~", u"~", 1},         {u"abc", u"abcd", 0},    {u"a*", u"ABCDE", 1},
  };
  for (const WildCase &c : cases)
    EXPECT_EQ(SSheet_Utils_ustrcasecmpWildcard(c.pattern, c.text), c.match)
        << std::u16string(c.pattern).size() << " " << std::u16string(c.text).size();
}

}  // namespace
