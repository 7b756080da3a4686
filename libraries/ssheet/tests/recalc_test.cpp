// Recalculation over grids made by the grid module: the dependency list in its three modes, cycles, what is
// stored with which format, reference results, missing functions, and changes carried to another sheet.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "compacttable/cellformat.h"
#include "compacttable/cellvalues.h"
#include "compacttable/formulas.h"
#include "compacttable/grid.h"
#include "compacttable/services.h"
#include "compacttable/workbook.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "interpreter_fixture.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "ssheet/errors.h"
#include "ssheet/formula.h"
#include "ssheet/recalc.h"
#include "ssheet/refs.h"
#include "ssheet/ssheet.h"

namespace {

// A call of SUMPRODUCT, which has no handler.
const sstest::Bytes kUnhandled = sstest::cat({sstest::tInt(1), sstest::tFuncVar(228, 1)});

// The row and column counts are all the grid needs of its information block here.
CompactTable_RowColInfo *newInfo(int32_t rows, int32_t columns) {
  // Zeroed memory leaves every field other than the two counts empty.
  auto *info = static_cast<CompactTable_RowColInfo *>(Pal_Mem_calloc(1, sizeof(CompactTable_RowColInfo)));
  info->rowCount = rows;
  info->columnCount = columns;
  return info;
}

// A workbook with one sheet of 20 rows and 10 columns, ready for recalculation. Tests put values
// and compiled formulas into cells without calculating anything; results appear only once a test
// runs a recalculation, so whatever a cell shows before that is its cached value.
class Recalc : public sstest::Context {
 protected:
  void SetUp() override {
    Context::SetUp();
    ASSERT_EQ(SSheet_initialise(ctx_), 0);
    ASSERT_EQ(CompactTable_Workbook_create(1, &workbook_), 0);
    CompactTable_XF plain = {};
    ASSERT_NE(CompactTable_Workbook_XF_getIndex(workbook_, &plain, 0), CompactTable_XF_NoIndex);
    // Formats 0 and 10 are the ones number() refers to, 0 being its default. The workbook is
    // handed a heap copy of each text, which the fixture does not free itself.
    for (auto [index, text] : {std::pair<int32_t, const char16_t *>{0, u"General"}, {10, u"0.00%"}})
      ASSERT_EQ(CompactTable_Workbook_setFormatString(workbook_, index, ustrdup(text)), 0);
    grid_ = addSheet(u"Sheet1");
  }
  void TearDown() override {
    // The fixture destroys the sheets itself, and does so before the workbook they were added to.
    for (CompactTable *g : grids_) CompactTable_destroy(g);
    CompactTable_Workbook_destroy(workbook_);
    SSheet_finalise(ctx_);
    Context::TearDown();
  }

  CompactTable *addSheet(const char16_t *name) {
    CompactTable_RowColInfo *info = newInfo(20, 10);
    CompactTable *g = nullptr;
    // The helper returns a pointer, so it cannot use the fatal assertions, which need a void
    // function.
    EXPECT_EQ(CompactTable_create(nullptr, &info, &g), 0);
    EXPECT_EQ(CompactTable_Workbook_addTable(workbook_, g, name, nullptr), 0);
    // A sheet missing from this list would not be destroyed at the end of the test.
    grids_.push_back(g);
    return g;
  }
  uint16_t linkOf(CompactTable *grid) { return sstest::linkOf(workbook_, grid); }
  static CompactTable_CellAddress at(const char *a1) { return sstest::cellAt(a1); }
  static SSheet_CellPosition position(const char *a1, int32_t sheet = -1) {
    const CompactTable_CellAddress a = at(a1);
    return {sheet, static_cast<uint32_t>(a.row), static_cast<uint32_t>(a.column)};
  }
  // Adds a cell entry with a number and its format index. Calling it again for the same cell
  // replaces the value a recalculation reads, which tests use to change an input between two runs.
  // The zeroed entry carries no text or formula.
  void number(const char *a1, double v, uint16_t format = 0, CompactTable *grid = nullptr) {
    auto *e = static_cast<CompactTable_CellFormat *>(Pal_Mem_calloc(1, sizeof(CompactTable_CellFormat)));
    const CompactTable_CellAddress a = at(a1);
    e->row = static_cast<uint32_t>(a.row);
    e->column = static_cast<uint32_t>(a.column);
    e->kind = CompactTable_Value_Double;
    e->value.number = v;
    e->formatIndex = format;
    // -1 stands for no shared string; the zero left by calloc could be taken for an index.
    e->sharedString = -1;
    ASSERT_EQ(CompactTable_appendFormat(&(grid != nullptr ? grid : grid_)->cellFormats, e, nullptr), 0);
  }
  // Stores the compiled formula text at the cell, with the flags given.
  void formula(const char *a1, const std::string &text, int32_t flags = 0, CompactTable *grid = nullptr) {
    SSheet_FormulaSource source = {ctx_, text.c_str(), static_cast<int32_t>(text.size()), 0, 0};
    SSheet_FormulaOutput out = {};
    // The limits of the workbook bound the references the compiler accepts, so they must be set
    // before the conversion.
    out.maxColumn = workbook_->maxColumn;
    out.maxRow = workbook_->maxRow;
    ASSERT_EQ(SSheet_convertFormulaToBytecode(workbook_, &source, &out), 0) << text;
    // The compiled buffer goes to the cell's formula as it is, without a copy, so it must not be
    // freed here.
    store(a1, out.station.data, out.station.length, flags, grid);
  }
  // Stores a copy of the tokens at the cell: the calls of functions without handler that no text names.
  void tokens(const char *a1, const sstest::Bytes &bytes, int32_t flags = 0) {
    // The formula keeps the buffer it is given, so the shared constant has to be copied to the
    // heap first.
    auto *data = static_cast<uint8_t *>(Pal_Mem_malloc(bytes.size()));
    std::memcpy(data, bytes.data(), bytes.size());
    store(a1, data, static_cast<uint16_t>(bytes.size()), flags, nullptr);
  }
  // Wraps a heap buffer of tokens in a formula record and hands both to the sheet, the first one
  // when no grid is given. The caller must not use or free the buffer afterwards.
  void store(const char *a1, uint8_t *bytecode, uint16_t length, int32_t flags, CompactTable *grid) {
    auto *f = static_cast<CompactTable_CellFormula *>(Pal_Mem_calloc(1, sizeof(CompactTable_CellFormula)));
    f->address = at(a1);
    f->buffer.bytecode = bytecode;
    f->length = f->allocated = length;
    // -1 marks a formula of its own, not one that belongs to a shared group.
    f->sharedIndex = -1;
    f->flags = flags;
    ASSERT_EQ(CompactTable_setCellFormula(grid != nullptr ? grid : grid_, f, nullptr), 0);
  }
  const CompactTable_CellFormat *cell(const char *a1, CompactTable *grid = nullptr) {
    const CompactTable_CellAddress a = at(a1);
    // Null when the cell has no entry, as for a formula that has neither a cached value nor a
    // result yet.
    return CompactTable_findCellFormat((grid != nullptr ? grid : grid_)->cellFormats, &a);
  }
  // The cell's value as text: a number, an error text, or "-" for no entry.
  std::string value(const char *a1, CompactTable *grid = nullptr) {
    const CompactTable_CellFormat *e = cell(a1, grid);
    if (e == nullptr) return "-";
    switch (e->kind) {
      case CompactTable_Value_Double: {
        char buffer[32];
        // %g keeps six significant digits, so expected values have to be short ones such as 0.5 or
        // -0.2.
        std::snprintf(buffer, sizeof buffer, "%g", e->value.number);
        return buffer;
      }
      // A boolean reads as 1 or 0 here, so a test that cares about the kind has to look at the
      // entry itself.
      case CompactTable_Value_Integer:
      case CompactTable_Value_Boolean:
        return std::to_string(e->value.integer);
      case CompactTable_Value_Text:
        return e->value.text;
      case CompactTable_Value_RichString:
        return qz_test::utf8(e->value.richString.text);
      default:
        return "?";
    }
  }
  // Builds the list for the first sheet and returns its cells as A1 names in list order, which is
  // the order of calculation. The error comes back separately, so that a test can check the names,
  // the error or both.
  std::vector<std::string> dependencies(int32_t mode, const SSheet_CellPosition *edited, long *err) {
    SSheet_DependencyList list = {};
    SSheet_RecalcRequest request = {edited, &list, ctx_, grid_, mode};
    *err = SSheet_buildDependencyList(&request);
    std::vector<std::string> out;
    for (uint32_t i = 0; i < list.count; i++) {
      char text[SSheet_RefStringMax];
      SSheet_Utils_getCellRefString(static_cast<uint32_t>(list.formulas[i]->address.column),
                                    static_cast<uint32_t>(list.formulas[i]->address.row), 0, 0, 0, text);
      out.push_back(text);
    }
    // The names are copied into strings before this, because the list refers to the formulas by
    // pointer. It is also released when building it failed.
    SSheet_freeDependencyList(&list);
    return out;
  }

  CompactTable_Workbook *workbook_ = nullptr;
  CompactTable *grid_ = nullptr;
  std::vector<CompactTable *> grids_;
};

using Names = std::vector<std::string>;

// The formulas are stored with C1 before B1, which C1 reads, so the expected order can come only
// from the dependencies. An edit of A1 lists the formulas that depend on it directly or through
// others; D1 reads no cell and appears only when all are asked for.
TEST_F(Recalc, DependencyListsInTheirModes) {
  number("A1", 1);
  formula("C1", "B1*2");
  formula("B1", "A1+1");
  formula("D1", "5");
  formula("E1", "SUM(B1:C1)");
  long err = 0;
  const SSheet_CellPosition a1 = position("A1");
  EXPECT_EQ(dependencies(ssheet_recalc::kEdited, &a1, &err), (Names{"B1", "C1", "E1"}));
  EXPECT_EQ(err, 0);
  EXPECT_EQ(dependencies(ssheet_recalc::kAll, nullptr, &err), (Names{"B1", "C1", "D1", "E1"}));
  const SSheet_CellPosition c1 = position("C1");
  EXPECT_EQ(dependencies(ssheet_recalc::kEdited, &c1, &err), (Names{"C1", "E1"}))
      << "an edited cell holding a formula comes first";
  EXPECT_EQ(dependencies(ssheet_recalc::kOnLoad, nullptr, &err), Names{}) << "nothing is flagged";
}

TEST_F(Recalc, OnLoadFlaggedFormulasInDependencyOrder) {
  number("A1", 1);
  // The zeros are cached results. Were C1 calculated before B1 it would read this 0 and give 0
  // instead of 4.
  number("B1", 0);
  number("C1", 0);
  // A calculation would give 1*100 = 100, so a 7 afterwards proves that D1 was left out.
  number("D1", 7);
  formula("C1", "B1*2", SSheet_FormulaFlag_CalculateOnLoad);
  formula("B1", "A1+1", SSheet_FormulaFlag_CalculateOnLoad);
  formula("D1", "A1*100");
  number("E1", 9);
  tokens("E1", kUnhandled, SSheet_FormulaFlag_CalculateOnLoad);
  long err = 0;
  EXPECT_EQ(dependencies(ssheet_recalc::kOnLoad, nullptr, &err), (Names{"B1", "C1", "E1"}));
  EXPECT_EQ(SSheet_recalc(ctx_, grid_, nullptr, ssheet_recalc::kOnLoad, 0, nullptr), 0);
  EXPECT_EQ(value("B1"), "2");
  EXPECT_EQ(value("C1"), "4") << "C1 reads B1's new value, not its cached one";
  EXPECT_EQ(value("D1"), "7") << "an unflagged formula keeps its cached value";
  EXPECT_EQ(value("E1"), "9") << "a formula the engine cannot evaluate keeps its cached value on load";
}

// The order is worked out before anything is evaluated, so a cycle is found while the cells still
// hold their cached 3 and 4.
TEST_F(Recalc, CyclesStopBeforeAnyCellChanges) {
  number("A1", 3);
  number("B1", 4);
  formula("A1", "B1");
  formula("B1", "A1");
  long err = 0;
  // Only the error matters here; how far the list got before the cycle was met is not checked.
  dependencies(ssheet_recalc::kAll, nullptr, &err);
  EXPECT_EQ(err, ssheet_err::kCircular);
  EXPECT_EQ(SSheet_recalc(ctx_, grid_, nullptr, ssheet_recalc::kAll, ssheet_recalc::kOpInserted, nullptr),
            ssheet_err::kCircular);
  EXPECT_EQ(value("A1"), "3");
  EXPECT_EQ(value("B1"), "4");
  // An edit elsewhere that meets the cycle only before the edited cell gives up that walk silently.
  const SSheet_CellPosition c5 = position("C5");
  EXPECT_EQ(dependencies(ssheet_recalc::kEdited, &c5, &err), Names{});
  EXPECT_EQ(err, 0);
  const SSheet_CellPosition a1 = position("A1");
  dependencies(ssheet_recalc::kEdited, &a1, &err);
  EXPECT_EQ(err, ssheet_err::kCircular) << "a cycle through the edited cell";
}

TEST_F(Recalc, ResultsWithFormatsAndErrors) {
  number("A1", 0.25, 10);
  formula("B1", "A1*2");
  formula("C1", "1/0");
  formula("E1", "1<2");
  EXPECT_EQ(SSheet_recalc(ctx_, grid_, nullptr, ssheet_recalc::kAll, ssheet_recalc::kOpNone, nullptr), 0)
      << "#DIV/0! is stored but is no failure";
  // Added after the first run, because a call without a handler would have turned its success into
  // a name error.
  tokens("F1", kUnhandled);
  // COUNTBLANK is one of the functions whose results would move.
  tokens("G1", sstest::cat({kUnhandled, sstest::tFuncVar(347, 1)}));
  EXPECT_EQ(SSheet_recalc(ctx_, grid_, nullptr, ssheet_recalc::kAll, ssheet_recalc::kOpInserted, nullptr),
            ssheet_err::kName);
  EXPECT_EQ(value("B1"), "0.5");
  EXPECT_EQ(cell("B1")->formatIndex, 10) << "the format of the cell read";
  EXPECT_EQ(value("C1"), "#DIV/0!");
  EXPECT_EQ(value("E1"), "1");
  // The value 1 alone could be a number; the comparison has to be stored as a boolean.
  EXPECT_EQ(cell("E1")->kind, CompactTable_Value_Boolean);
  EXPECT_EQ(value("F1"), "-") << "after an insertion a call without handler leaves its cell alone";
  EXPECT_EQ(value("G1"), "#NAME?") << "unless it calls one of the functions whose results move";
  // The same formulas without an insertion: now F1 is written as well and shows the name error it
  // was spared before.
  EXPECT_EQ(SSheet_recalc(ctx_, grid_, nullptr, ssheet_recalc::kAll, ssheet_recalc::kOpNone, nullptr),
            ssheet_err::kName);
  EXPECT_EQ(value("F1"), "#NAME?");
}

// B1 takes over format 164 from A1, the cell it reads. 1/-5 = -0.2 is negative and falls into the
// second section, whose colour is then stored with the cell. When A1 becomes 0 the result is an
// error, and the colour from the earlier run has to go.
TEST_F(Recalc, SectionColours) {
  ASSERT_EQ(CompactTable_Workbook_setFormatString(workbook_, 164, ustrdup(u"0.0;[Red]-0.0")), 0);
  number("A1", -5, 164);
  formula("B1", "1/A1");
  ASSERT_EQ(SSheet_recalc(ctx_, grid_, nullptr, ssheet_recalc::kAll, 0, nullptr), 0);
  EXPECT_EQ(value("B1"), "-0.2");
  // Reads the attributes afresh on each call, since the recalculation between the two checks
  // changes them. A cell without a rule counts as having no colour.
  auto altColour = [&]() {
    const CompactTable_CellAddress b1 = at("B1");
    Edr_StyleRule *rule = nullptr;
    EXPECT_EQ(CompactTable_getCellAttributes(grid_, &b1, &rule, 0), 0);
    const bool has =
        rule != nullptr && Edr_StyleRule_getProperty(rule, Edr_Style_PropertyType_WenaxAltColor) != nullptr;
    // The rule belongs to the caller, so it is released after the property has been looked up.
    Edr_StyleRule_destroy(rule);
    return has;
  };
  EXPECT_TRUE(altColour()) << "a negative number in the format's red section";
  number("A1", 0, 164);
  ASSERT_EQ(SSheet_recalc(ctx_, grid_, nullptr, ssheet_recalc::kAll, 0, nullptr), 0);
  EXPECT_EQ(value("B1"), "#DIV/0!");
  EXPECT_FALSE(altColour()) << "an error loses the colour";
}

// A reference to A1:A3 becomes one value by taking the cell in the formula's own row. From C2 that
// is A2 with 42; C5 lies below the range and gives a value error. A formula inside the range, at
// A2, gets 0 and no error instead of its own 42, and so does a call without a position.
TEST_F(Recalc, ReferenceResults) {
  number("A2", 42);
  auto resolve = [&](const char *pos, long *err) {
    SSheet_Value v = {};
    v.kind = SSheet_ValueKind_Reference;
    v.scalar.first = at("A1");
    v.pointer.last = at("A3");
    const SSheet_CellPosition p = pos != nullptr ? position(pos) : SSheet_CellPosition{};
    *err = SSheet_resolveReferenceResult(grid_, pos != nullptr ? &p : nullptr, &v);
    // The number has to be read before the value is finalised.
    double x = SSheet_Value_getValue(&v);
    SSheet_Value_finalise(&v);
    return x;
  };
  long err = 0;
  EXPECT_EQ(resolve("A2", &err), 0);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(resolve("C2", &err), 42);
  EXPECT_EQ(resolve("C5", &err), 0);
  EXPECT_EQ(err, ssheet_err::kValue);
  EXPECT_EQ(resolve(nullptr, &err), 0);
  EXPECT_EQ(err, 0);
}

TEST_F(Recalc, ChangesReachOtherSheets) {
  CompactTable *other = addSheet(u"Other");
  // The link index is known only at run time, so it is written into the token bytes below, and the
  // formula is built by hand instead of being compiled from text.
  const uint16_t link = linkOf(grid_);
  number("A1", 2);
  formula("B1", "A1+1");
  // Other!A1 = Sheet1!B1 * 10 through a 3-D reference to the link of Sheet1.
  auto *f = static_cast<CompactTable_CellFormula *>(Pal_Mem_calloc(1, sizeof(CompactTable_CellFormula)));
  const uint8_t tokens[] = {
      0x5A, static_cast<uint8_t>(link), static_cast<uint8_t>(link >> 8), 0, 0, 0, 1, 0, 0x1E, 10, 0, 0x05};
  // The formula needs a heap buffer of its own, as the token array ends with the test.
  f->buffer.bytecode = static_cast<uint8_t *>(Pal_Mem_malloc(sizeof tokens));
  std::memcpy(f->buffer.bytecode, tokens, sizeof tokens);
  f->length = f->allocated = sizeof tokens;
  f->sharedIndex = -1;
  ASSERT_EQ(CompactTable_setCellFormula(other, f, nullptr), 0);
  const CompactTable_CellAddress a1 = at("A1");
  // Only A1 of the first sheet is given as edited. B1 becomes 2 + 1 = 3, and the change has to
  // travel on to the other sheet, where A1 becomes 3*10 = 30.
  EXPECT_EQ(SSheet_recalc3d(ctx_, grid_, &a1, ssheet_recalc::kEdited, 0, 0), 0);
  EXPECT_EQ(value("B1"), "3");
  EXPECT_EQ(value("A1", other), "30");
  // Every sheet in full through the grid model's entry.
  number("A1", 5);
  // Fatal, because the next line calls through this pointer.
  ASSERT_NE(CompactTable_engineServices(), nullptr);
  // No edited cell is given, so every formula is calculated again: 5 + 1 = 6 on the first sheet
  // and 60 on the other.
  EXPECT_EQ(CompactTable_engineServices()->recalc3d(ctx_, grid_, nullptr, ssheet_recalc::kAll, 0, 1), 0);
  EXPECT_EQ(value("B1"), "6");
  EXPECT_EQ(value("A1", other), "60");
}

}  // namespace
