// FORMULA records: cached results, STRING records, shared formulas with their masters made absolute and
// their members moved, array and table formulas, the calculate-on-load flag, dropped formulas, BIFF5.
#include "xls_fixture.h"

namespace {

using namespace xls_test;

constexpr uint16_t kShared = 0x0008;
constexpr uint16_t kCalculate = 0x0002;

std::string numberResult(double d) { return f64(d); }
std::string specialResult(uint8_t type, uint8_t value = 0) {
  return u8(type) + u8(0) + u8(value) + std::string(3, '\0') + u16(0xFFFF);
}
std::string formula(uint16_t row, uint16_t column, const std::string &result, uint16_t flags, const std::string &tokens,
                    const std::string &trailing = "") {
  return record(0x0006, u16(row) + u16(column) + u16(15) + result + u16(flags) + u32(0) + u16(uint16_t(tokens.size())) +
                            tokens + trailing);
}
std::string tExp(uint16_t row, uint16_t column) { return u8(0x01) + u16(row) + u16(column); }
// tRefN of the value class: a row offset and a column offset with both relative flags.
std::string tRefN(int16_t rowOffset, int8_t columnOffset, bool relative = true) {
  return u8(0x4C) + u16(uint16_t(rowOffset)) + u16(uint16_t(uint8_t(columnOffset) | (relative ? 0xC000 : 0)));
}
std::string plusOne() { return u8(0x1E) + u16(1) + u8(0x03); }
std::string shrfmla(uint16_t firstRow, uint16_t lastRow, uint8_t firstColumn, uint8_t lastColumn,
                    const std::string &tokens) {
  return record(0x04BC, u16(firstRow) + u16(lastRow) + u8(firstColumn) + u8(lastColumn) + u8(0) + u8(3) +
                            u16(uint16_t(tokens.size())) + tokens);
}

class Formulas : public XlsTest {
 protected:
  WorksheetSeen sheet(const std::string &records, long *err) {
    ImportSeen s;
    *err = importStream(workbook("", {{"S", records}}), &s);
    return s.worksheets.empty() ? WorksheetSeen{} : s.worksheets[0];
  }
  static const WorksheetSeen::Formula *formulaAt(const WorksheetSeen &w, int32_t row, int32_t column) {
    for (const auto &f : w.formulaCopies)
      if (f.row == row && f.column == column) return &f;
    return nullptr;
  }
  // The row and column of the first reference token of an internal bytecode (code, 24-bit row, column word).
  static std::pair<uint32_t, uint16_t> firstRef(const WorksheetSeen::Formula &f) {
    const std::vector<uint8_t> &b = f.bytecode;
    if (b.size() < 6) return {0xFFFFFFFF, 0xFFFF};
    return {uint32_t(b[1] | (b[2] << 8) | (b[3] << 16)), uint16_t(b[4] | (b[5] << 8))};
  }
};

TEST_F(Formulas, CachedResults) {
  std::string tokens = u8(0x1E) + u16(7);
  std::string records = formula(0, 0, numberResult(4.5), 0, tokens) + formula(0, 1, specialResult(1, 1), 0, tokens) +
                        formula(0, 2, specialResult(2, 0x2A), 0, tokens) + formula(0, 3, specialResult(3), 0, tokens) +
                        formula(0, 4, specialResult(0), 0, tokens) + record(0x0207, u16(3) + u8(0) + "abc") +
                        formula(0, 5, specialResult(0), 0, tokens) + number(0, 9, 1) +
                        record(0x0207, u16(2) + u8(1) + u16('h') + u16('i')) +
                        formula(0, 6, specialResult(0), 0, tokens) + record(0x0207, u16(0) + u8(0));
  long err = -1;
  WorksheetSeen w = sheet(records, &err);
  ASSERT_EQ(err, 0);
  std::map<uint32_t, std::string> values;
  for (const CellSeen &c : w.cells) values[c.column] = c.value;
  EXPECT_EQ(values[0], "n\t4.5");
  EXPECT_EQ(values[1], "t\t1");
  EXPECT_EQ(values[2], "e\t42");
  EXPECT_EQ(values[3], "b\t");
  EXPECT_EQ(values[4], "s\tabc");
  EXPECT_EQ(values[5], "s\thi");  // one record between the FORMULA and its STRING
  EXPECT_EQ(values[6], "b\t");
  EXPECT_EQ(w.formulaCopies.size(), 7u);
  // Two records between: a structure error.
  sheet(formula(0, 0, specialResult(0), 0, tokens) + number(0, 8, 1) + number(0, 9, 1) +
            record(0x0207, u16(1) + u8(0) + "x"),
        &err);
  EXPECT_EQ(err, Excel_Err_Structure);
}

TEST_F(Formulas, RecordsUnderTheOlderIdAreFormulasToo) {
  // Some writers give BIFF8 formulas the id of the older formats' FORMULA record, with the same body.
  std::string tokens = u8(0x1E) + u16(7);
  auto older = [&](uint16_t column, const std::string &result) {
    std::string body = formula(0, column, result, 0, tokens).substr(4);
    return record(0x0406, body);
  };
  long err = -1;
  WorksheetSeen w = sheet(older(0, numberResult(4.5)) + older(1, specialResult(0)) +
                              record(0x0207, u16(2) + u8(0) + "ab") + formula(0, 2, numberResult(1), 0, tokens),
                          &err);
  ASSERT_EQ(err, 0);
  std::map<uint32_t, std::string> values;
  for (const CellSeen &c : w.cells) values[c.column] = c.value;
  EXPECT_EQ(values[0], "n\t4.5");
  EXPECT_EQ(values[1], "s\tab");
  EXPECT_EQ(values[2], "n\t1");
  EXPECT_EQ(w.formulaCopies.size(), 3u);
}

TEST_F(Formulas, SharedFormulas) {
  // B1:B3 share =A1+1 (relative) and =$A$1+1 (absolute) with the master at B1.
  for (bool relative : {true, false}) {
    std::string records = formula(0, 1, numberResult(1), kShared, tExp(0, 1)) +
                          shrfmla(0, 2, 1, 1, tRefN(0, relative ? -1 : 0, relative) + plusOne()) +
                          formula(1, 1, numberResult(1), kShared, tExp(0, 1)) +
                          formula(2, 1, numberResult(1), kShared, tExp(0, 1));
    long err = -1;
    WorksheetSeen w = sheet(records, &err);
    ASSERT_EQ(err, 0);
    ASSERT_EQ(w.formulaCopies.size(), 3u) << relative;
    for (int32_t row = 0; row < 3; row++) {
      const auto *f = formulaAt(w, row, 1);
      ASSERT_NE(f, nullptr) << row;
      EXPECT_EQ(f->kind, row == 0 ? CompactTable_Formula_SharedMaster : CompactTable_Formula_SharedMember);
      EXPECT_EQ(f->bytecode[0], 0x44) << "tRefN became tRef";
      auto [refRow, refColumn] = firstRef(*f);
      EXPECT_EQ(refRow, relative ? uint32_t(row) : 0u) << row;
      EXPECT_EQ(refColumn & 0xFF, 0) << row;
      EXPECT_EQ((refColumn & 0xC000) != 0, relative) << row;
    }
  }
}

TEST_F(Formulas, AMasterReplacedInItsCellSharesNothingAfterwards) {
  // B1's shared master is followed by a second formula for B1, which takes its place: the member at B2 then
  // has no master and keeps its value without a formula (it once read the freed master).
  std::string records = formula(0, 1, numberResult(1), kShared, tExp(0, 1)) +
                        shrfmla(0, 2, 1, 1, tRefN(0, -1) + plusOne()) +
                        formula(0, 1, numberResult(2), 0, u8(0x1E) + u16(3)) +
                        formula(1, 1, numberResult(3), kShared, tExp(0, 1));
  long err = -1;
  WorksheetSeen w = sheet(records, &err);
  ASSERT_EQ(err, 0);
  ASSERT_EQ(w.formulaCopies.size(), 1u);
  EXPECT_NE(formulaAt(w, 0, 1), nullptr);
  EXPECT_EQ(formulaAt(w, 1, 1), nullptr);
}

TEST_F(Formulas, DroppedFormulasKeepTheirValues) {
  // A member without its master, an empty token stream and a 3-D reference in a shared formula keep the
  // cell's value and store no formula.
  std::string ref3d = u8(0x5A) + u16(0) + u16(0) + u16(0xC000);
  std::string records = formula(0, 0, numberResult(5), kShared, tExp(9, 9)) + formula(0, 1, numberResult(6), 0, "") +
                        formula(0, 2, numberResult(7), kShared, tExp(0, 2)) + shrfmla(0, 0, 2, 2, ref3d);
  long err = -1;
  WorksheetSeen w = sheet(records, &err);
  ASSERT_EQ(err, 0);
  EXPECT_TRUE(w.formulaCopies.empty());
  EXPECT_EQ(w.cells.size(), 3u);
}

TEST_F(Formulas, ArrayAndTableFormulas) {
  std::string array = record(0x0221, u16(0) + u16(2) + u8(1) + u8(1) + u16(0) + u32(0) +
                                         u16(uint16_t(tRefN(0, -1).size() + 4)) + tRefN(0, -1) + plusOne());
  std::string table = record(0x0236, std::string(16, '\x07'));
  std::string records = formula(0, 1, numberResult(1), 0, tExp(0, 1)) + array +
                        formula(1, 1, numberResult(1), 0, tExp(0, 1)) + formula(2, 1, numberResult(1), 0, tExp(0, 1)) +
                        formula(5, 5, numberResult(1), 0, tExp(5, 5)) + table +
                        formula(6, 6, numberResult(2), kCalculate, u8(0x1E) + u16(3));
  long err = -1;
  WorksheetSeen w = sheet(records, &err);
  ASSERT_EQ(err, 0);
  const auto *master = formulaAt(w, 0, 1);
  ASSERT_NE(master, nullptr);
  EXPECT_EQ(master->kind, CompactTable_Formula_Array);
  ASSERT_TRUE(master->hasRange);
  EXPECT_EQ(master->range.firstColumn, 1);
  EXPECT_EQ(master->range.firstRow, 0);
  EXPECT_EQ(master->range.lastColumn, 1);
  EXPECT_EQ(master->range.lastRow, 2);
  for (int32_t row : {1, 2}) {
    const auto *f = formulaAt(w, row, 1);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->kind, CompactTable_Formula_Array);
    EXPECT_FALSE(f->hasRange);
    EXPECT_EQ(f->bytecode[0], 0x01);
  }
  const auto *data = formulaAt(w, 5, 5);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->kind, CompactTable_Formula_DataTable);
  EXPECT_EQ(data->allocated, 5 + 4 + 16);
  EXPECT_EQ(data->bytecode[5], 0x36);
  EXPECT_EQ(data->bytecode[6], 0x02);
  const auto *calculated = formulaAt(w, 6, 6);
  ASSERT_NE(calculated, nullptr);
  EXPECT_EQ(calculated->kind, CompactTable_Formula_Normal);
  EXPECT_EQ(calculated->flags, 0x80);
  // The cells behind the formulas keep their cached values.
  EXPECT_EQ(w.cells.size(), 5u);
  // An ARRAY shorter than its token length fails.
  sheet(formula(0, 1, numberResult(1), 0, tExp(0, 1)) +
            record(0x0221, u16(0) + u16(2) + u8(1) + u8(1) + u16(0) + u32(0) + u16(40) + plusOne()),
        &err);
  EXPECT_EQ(err, 0x670A);
  // An ARRAY without tokens stores no formula (it once stored one of length 0, which passed for a shared
  // member, so that its range and bytecode were never freed); the cells keep their values.
  w = sheet(formula(0, 1, numberResult(1), 0, tExp(0, 1)) +
                record(0x0221, u16(0) + u16(2) + u8(1) + u8(1) + u16(0) + u32(0) + u16(0)) +
                formula(1, 1, numberResult(4), 0, tExp(0, 1)),
            &err);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(formulaAt(w, 0, 1), nullptr);
  EXPECT_EQ(w.cells.size(), 2u);
}

TEST_F(Formulas, OlderWorkbooksKeepOnlyValues) {
  std::string base = bof(Excel_Substream_Globals, Excel_Biff5);
  for (int i = 0; i < 5; i++)
    base += record(0x0031,
                   u16(200) + u16(0) + u16(0x7FFF) + u16(400) + u16(0) + u8(0) + u8(0) + u8(0) + u8(0) + u8(1) + "A");
  for (int i = 0; i < 16; i++) base += record(0x00E0, u16(0) + u16(0) + u16(1) + std::string(10, '\0'));
  std::string sheetBody =
      formula(0, 0, numberResult(3), kShared, tExp(0, 0)) + shrfmla(0, 0, 0, 0, plusOne()) + number(0, 1, 1);
  std::string bound = record(0x0085, u32(0) + u8(0) + u8(0) + u8(1) + "S");
  uint32_t position = uint32_t(base.size() + bound.size() + eof().size());
  bound = record(0x0085, u32(position) + u8(0) + u8(0) + u8(1) + "S");
  ImportSeen s;
  ASSERT_EQ(
      importStream(base + bound + eof() + bof(Excel_Substream_Worksheet, Excel_Biff5) + sheetBody + eof(), &s, u"Book"),
      0);
  ASSERT_EQ(s.worksheets.size(), 1u);
  EXPECT_TRUE(s.worksheets[0].formulaCopies.empty());
  EXPECT_EQ(s.worksheets[0].cells.size(), 2u);
}

}  // namespace
