// Typed cell text: formulas, the written forms of numbers, booleans and text, and the formats they bring.
#include <gtest/gtest.h>

#include <cmath>

#include "cells_fixture.h"
#include "compacttable/dump.h"
#include "compacttable/enteredtext.h"
#include "compacttable/formulas.h"
#include "font/font_state.h"
#include "fs/fss.h"
#include "pal/memfault.h"
#include "properties/property_callbacks.h"
#include "ssheet/ssheet.h"
#include "text/uconv.h"
#include "url/url.h"

namespace cttest {
namespace {

// Types text into cells through CompactTable_setCellContent with the spreadsheet engine running,
// then checks what was stored. One entry can leave traces in several places: the format entry with
// its kind, value and format index, the cell's own text, the XF flags and the formula store. The
// enter helper does the typing and entry looks up the format entry. FormatStringTest adds the
// font, file and property services on top, because applying a format measures the column.
class EnteredTextTest : public CellsTest {
 protected:
  void SetUp() override {
    CellsTest::SetUp();
    // The engine's own table, with its compiler, boolean words and format categories.
    ASSERT_EQ(SSheet_initialise(ctx_), 0);
    // The built-in formats the typed forms suggest, as a workbook read from a file has them.
    const std::pair<int32_t, const char *> builtIn[] = {{1, "0"},
                                                        {2, "0.00"},
                                                        {3, "#,##0"},
                                                        {4, "#,##0.00"},
                                                        {6, "$#,##0;[Red]-$#,##0"},
                                                        {8, "$#,##0.00;[Red]-$#,##0.00"},
                                                        {9, "0%"},
                                                        {10, "0.00%"},
                                                        {11, "0.00E+00"},
                                                        {12, "# ?/?"},
                                                        {13, "# ?\?/?\?"},
                                                        {49, "@"}};
    for (const auto &[index, format] : builtIn) setFormat(index, format);
  }
  void TearDown() override {
    // The engine is shut down first because the base class owns the context it runs on.
    SSheet_finalise(ctx_);
    CellsTest::TearDown();
  }
  // Gives back the engine's error code unchecked, so that tests can expect refusals and failed
  // allocations as well as success.
  long enter(int32_t row, int32_t column, const std::string &s) {
    CompactTable_CellAddress a = {row, column};
    std::u16string u = qz_test::utf16(s);
    return CompactTable_setCellContent(ctx_, grid(), &a, 0, 0, u.c_str(), 0);
  }
  // Gives null when the cell has no stored value. The pointer leads into the grid's own store, so
  // look it up again after another entry instead of keeping it.
  const CompactTable_CellFormat *entry(int32_t row, int32_t column) {
    CompactTable_CellAddress a = {row, column};
    return CompactTable_findCellFormat(grid()->cellFormats, &a);
  }
};

// The expected value is a double for each kind; a stored integer or boolean is converted before
// the comparison.
struct NumberCase {
  const char *typed;
  uint32_t kind;
  double value;
  uint16_t format;
};

TEST_F(EnteredTextTest, WrittenFormsOfNumbersTakeTheirFormats) {
  // The typed form picks the format, and the value is what it means: 12.5% is 0.125 under format
  // 10, while 50 % has no decimals and takes 9. A fraction with two-digit parts, 3 10/16, is 3.625
  // under 13, where 1 1/2 takes 12. Whole numbers are not always of the integer kind: 1500 is, but
  // 70000 and 0 are stored as doubles.
  const NumberCase cases[] = {
      {"$1,234.50", CompactTable_Value_Double, 1234.5, 8},
      {"-$5", CompactTable_Value_Integer, -5, 6},
      {"$ 12", CompactTable_Value_Integer, 12, 6},
      {"12.5%", CompactTable_Value_Double, 0.125, 10},
      {"50 %", CompactTable_Value_Double, 0.5, 9},
      {"1 1/2", CompactTable_Value_Double, 1.5, 12},
      {"3 10/16", CompactTable_Value_Double, 3.625, 13},
      {"-1 1/4", CompactTable_Value_Double, -1.25, 12},
      {"1,234", CompactTable_Value_Integer, 1234, 3},
      {"1,234.5", CompactTable_Value_Double, 1234.5, 4},
      {"1.5e3", CompactTable_Value_Integer, 1500, 11},
      {"70000", CompactTable_Value_Double, 70000, 0},
      {"7", CompactTable_Value_Integer, 7, 0},
      {"  -2.25  ", CompactTable_Value_Double, -2.25, 0},
      {"0", CompactTable_Value_Double, 0, 0},
      {"true", CompactTable_Value_Boolean, 1, 0},
      {"FaLsE", CompactTable_Value_Boolean, 0, 0},
  };
  // Each form gets a row of its own, because a format left in the cell by the form before could
  // decide whether the next suggestion is taken.
  int32_t row = 0;
  for (const NumberCase &c : cases) {
    ASSERT_EQ(enter(row, 0, c.typed), 0) << c.typed;
    const CompactTable_CellFormat *e = entry(row, 0);
    ASSERT_NE(e, nullptr) << c.typed;
    EXPECT_EQ(e->kind, c.kind) << c.typed;
    // The kind says which member of the value holds the result; booleans share the integer member.
    double v = e->kind == CompactTable_Value_Double ? e->value.number : e->value.integer;
    EXPECT_DOUBLE_EQ(v, c.value) << c.typed;
    EXPECT_EQ(e->formatIndex, c.format) << c.typed;
    row++;
  }
}

TEST_F(EnteredTextTest, TextsThatAreNoNumberStayText) {
  // The first two have comma groups that are not three digits long, "$" has no digits, and "12 %x"
  // has something after the percent sign. A lone "=" and "==1" are not treated as formulas either.
  // Each text replaces the one before in the same cell and must be stored exactly as typed.
  for (const char *typed : {"12,34", "1,2345", "$", "12 %x", "abc", "1/0 1", "=", "==1"}) {
    ASSERT_EQ(enter(1, 1, typed), 0) << typed;
    const CompactTable_CellFormat *e = entry(1, 1);
    // Plain text may have no format entry at all, so both outcomes are accepted.
    EXPECT_TRUE(e == nullptr || e->kind == CompactTable_Value_RichString) << typed;
    ASSERT_NE(at(1, 1), nullptr) << typed;
    EXPECT_EQ(str(at(1, 1)->text), typed);
  }
}

TEST_F(EnteredTextTest, AQuotePrefixKeepsDigitsAsText) {
  ASSERT_EQ(enter(2, 2, "'123"), 0);
  ASSERT_NE(entry(2, 2), nullptr);
  EXPECT_EQ(entry(2, 2)->kind, CompactTable_Value_RichString);
  ASSERT_NE(at(2, 2), nullptr);
  EXPECT_EQ(str(at(2, 2)->text), "123");
  // The quote is not part of the stored text. It survives as a flag on the cell's XF record, from
  // which the editable content gets it back.
  EXPECT_NE(xfOf(2, 2).editFlags & CompactTable_XF_QuotePrefix, 0);
  EXPECT_EQ(content(2, 2), "'123");
}

TEST_F(EnteredTextTest, TheCellsFormatDecidesWhetherTheSuggestionIsTaken) {
  // Only the suggested format depends on the cell: 12% is stored as 0.12 either way, but a cell
  // already at format 2 does not switch to 9.
  ASSERT_EQ(setNumber(3, 0, 1, 2), 0);
  ASSERT_EQ(enter(3, 0, "12%"), 0);
  ASSERT_NE(entry(3, 0), nullptr);
  EXPECT_EQ(entry(3, 0)->formatIndex, 2) << "a 0.00 cell keeps its format";
  EXPECT_DOUBLE_EQ(entry(3, 0)->value.number, 0.12);
  ASSERT_EQ(enter(3, 1, "12%"), 0);
  EXPECT_EQ(entry(3, 1)->formatIndex, 9) << "a General cell takes the percentage";
  // Under the text format digits stay text.
  ASSERT_EQ(setNumber(3, 2, 1, 49), 0);
  ASSERT_EQ(enter(3, 2, "42"), 0);
  EXPECT_EQ(str(at(3, 2)->text), "42");
}

TEST_F(EnteredTextTest, AFormulaIsStoredAndRecalculated) {
  // Puts 1, 2 and 3 into A1 to A3, so the sum in A5, row 4 counted from zero, must be 6 as soon as
  // the formula is entered.
  for (int32_t r = 0; r < 3; r++) ASSERT_EQ(enter(r, 0, std::to_string(r + 1)), 0);
  ASSERT_EQ(enter(4, 0, "=SUM(A1:A3)"), 0);
  CompactTable_CellAddress a5 = {4, 0};
  CompactTable_CellFormula *f = CompactTable_findCellFormula(grid(), &a5);
  ASSERT_NE(f, nullptr);
  EXPECT_GT(f->length, 1);
  const CompactTable_CellFormat *e = entry(4, 0);
  ASSERT_NE(e, nullptr);
  double v = e->kind == CompactTable_Value_Double ? e->value.number : e->value.integer;
  EXPECT_DOUBLE_EQ(v, 6);
  EXPECT_EQ(content(4, 0), "=SUM(A1:A3)");
  // A value typed over it removes the formula.
  ASSERT_EQ(enter(4, 0, "5"), 0);
  EXPECT_EQ(CompactTable_findCellFormula(grid(), &a5), nullptr);
}

TEST_F(EnteredTextTest, AFormulaThatDoesNotCompileIsKeptAsText) {
  ASSERT_EQ(enter(6, 1, "=1+"), 0);
  CompactTable_CellAddress a = {6, 1};
  CompactTable_CellFormula *f = CompactTable_findCellFormula(grid(), &a);
  // The length doubles as a marker: with this value the buffer holds plain characters, not a
  // compiled formula, so it must be checked before the text is read. The leading equals sign is
  // dropped.
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(f->length, CompactTable_FormulaLength_Text);
  EXPECT_STREQ(f->buffer.text, "1+");
}

// Every allocation of an entry made to fail in turn gives 1 and leaves nothing half made (the sanitizer
// build checks that everything is freed).
TEST_F(EnteredTextTest, RunningOutOfMemoryGivesOne) {
  for (int32_t r = 0; r < 3; r++) ASSERT_EQ(enter(r, 0, std::to_string(r + 1)), 0);
  int32_t column = 2;
  for (const char *typed : {"=SUM(A1:A3)", "$1,234.50", "'123", "hello", "true"}) {
    // Each text gets its own cell, columns 3 to 7, so leftovers of one cannot help the next.
    column++;
    for (uint64_t n = 1;; n++) {
      // Makes the nth allocation fail. Were an entry to make five allocations, rounds 1 to 5 would
      // each lose one, and round 6 would ask for only five, fewer than n, so it must succeed and
      // ends the loop.
      Pal_MemFault_arm(n);
      long err = enter(7, column, typed);
      uint64_t asked = Pal_MemFault_disarm();
      // Success is allowed even when an allocation failed, since an entry may be able to do
      // without it. Any other error code is a fault.
      ASSERT_TRUE(err == 0 || err == compacttable_err::kNoMemory) << typed << " " << n << " " << err;
      ASSERT_EQ(CompactTable_validateTableStructure(grid()), 0);
      if (asked < n) {
        EXPECT_EQ(err, 0) << typed;
        break;
      }
    }
  }
}

TEST_F(EnteredTextTest, WithoutTheCompilerAFormulaIsRefusedAndNothingStored) {
  // Replaces the engine table that SetUp installed. Unlike a formula with a syntax error, which is
  // kept as text, a formula is refused outright here, and no formula, value or cell may remain.
  CompactTable_installEngineServices(&kCellEngine);
  EXPECT_EQ(enter(5, 0, "=1+2"), compacttable_err::kBadArgument);
  CompactTable_CellAddress a = {5, 0};
  EXPECT_EQ(CompactTable_findCellFormula(grid(), &a), nullptr);
  EXPECT_EQ(entry(5, 0), nullptr);
  EXPECT_EQ(at(5, 0), nullptr);
}

// Applying a format refits the column, which measures with the fonts.
class FormatStringTest : public EnteredTextTest {
 protected:
  void SetUp() override {
    EnteredTextTest::SetUp();
    ASSERT_EQ(Url_initialise(), 0);
    ASSERT_EQ(Fs_initialise(ctx_, Fs_Systems_registerLegacy), 0);
    ASSERT_EQ(Uconv_initialise(ctx_), 0);
    ASSERT_EQ(Pal_Properties_initialiseCbHandlers(ctx_), 0);
    ASSERT_EQ(Font_initialise_pre(ctx_), 0);
    Url *rom = Url_create(u"rom:/libraries/font/library/");
    ASSERT_EQ(Font_initialise_post(ctx_, rom), 0);
    // The font module needs the location only during the call above, so the test frees it at once.
    Url_destroy(rom);
    Rule rule;
    rule.colour(Edr_Style_PropertyType_Color, rgb(0, 0, 255));
    ASSERT_EQ(apply(6, 0, rule), 0);
  }
  void TearDown() override {
    // Shuts the services down in the reverse order of SetUp, with the engine and the context last.
    Font_finalise(ctx_);
    Pal_Properties_finaliseCbHandlers(ctx_);
    Uconv_finalise(ctx_);
    Fs_finalise(ctx_, Fs_Systems_registerLegacy);
    Url_finalise();
    EnteredTextTest::TearDown();
  }
};

TEST_F(FormatStringTest, FormatStringsAreFoundOrAddedAndReapplied) {
  ASSERT_EQ(enter(6, 0, "0.25"), 0);
  CompactTable_CellAddress a = {6, 0};
  ASSERT_EQ(CompactTable_setCellFormatString(ctx_, grid(), &a, u"0.000"), 0);
  ASSERT_NE(entry(6, 0), nullptr);
  // The fixture's highest format is 49, yet the new string goes to 164, above the numbers kept for
  // built-in formats. The count is therefore 165, and it stays there when the same string is set
  // again.
  EXPECT_EQ(entry(6, 0)->formatIndex, 164);
  EXPECT_STREQ(
      reinterpret_cast<const char *>(str(CompactTable_Workbook_getFormatStringByIndex(wb_.get(), 164)).c_str()),
      "0.000");
  ASSERT_EQ(CompactTable_setCellFormatString(ctx_, grid(), &a, u"0.000"), 0);
  EXPECT_EQ(wb_->formatStringCount, 165) << "an equal string is found again";
  EXPECT_EQ(CompactTable_setCellFormatString(ctx_, grid(), &a, u"0\uFFFD"), compacttable_err::kBadArgument);
  // This call only works out the format the string would give. The caller owns the resulting
  // record and must destroy it, and the cell keeps index 164.
  CompactTable_CellFormat *would = nullptr;
  ASSERT_EQ(CompactTable_getCellFormatFromString(ctx_, grid(), &a, u"General", &would), 0);
  ASSERT_NE(would, nullptr);
  EXPECT_EQ(would->formatIndex, 0);
  CompactTable_CellFormat_destroy(would);
  EXPECT_EQ(entry(6, 0)->formatIndex, 164) << "nothing is stored";
}

TEST_F(EnteredTextTest, PivotCellsAreLeftAlone) {
  // The empty function is both the destructor and the key that ties the attached object to its
  // registration. The object carries no data, so there is nothing to free.
  auto key = [](CompactTable_AttachedObject *) {};
  CompactTable_attachedObject_setTableDestructor(grid(), key, 1);
  ASSERT_EQ(CompactTable_attachObject(grid(), key, {8, 0}, {9, 2}, nullptr, 0), 0);
  // Column 1 of row 8 lies inside the object's range, from (8, 0) to (9, 2). The entry reports
  // success although nothing is stored, so a caller cannot tell from the result that it was
  // ignored.
  EXPECT_EQ(enter(8, 1, "12"), 0);
  EXPECT_EQ(entry(8, 1), nullptr);
}

}  // namespace
}  // namespace cttest
