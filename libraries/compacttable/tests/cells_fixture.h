// A workbook with one grid, the engine's number texts and colours, and the style rules the cell tests read.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "compacttable/cellformat.h"
#include "compacttable/cellvalues.h"
#include "compacttable/services.h"
#include "ct_fixture.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "pal/arraylist.h"
#include "pal/context.h"
#include "pal/thread.h"
#include "properties/properties.h"
#include "ssheet/bytecode.h"
#include "ssheet/errors.h"
#include "ssheet/formula.h"
#include "ssheet/refs.h"
#include "ssheet/general.h"
#include "ssheet/palette.h"

namespace cttest {

// Sets up what the cell tests share: a table of engine functions, a builder for style rules, and a
// fixture with a context, a workbook and a grid of 20 rows and 10 columns. SetUp installs the
// table and fills the workbook's palette, XFs and number formats before it makes the sheet, and
// TearDown undoes this with the sheet first. A test builds a Rule and passes it to apply, which
// takes the rule out of the builder and gives it to the grid. Values go in through setValue and
// setNumber, and at, xfOf, ruleOf and content read back what the grid made of them.
inline CompactTable_EngineServices cellEngine() {
  CompactTable_EngineServices t = {};
  t.applyGeneralFormat = SSheet_applyGeneralFormat;
  t.toDecimal = SSheet_toDecimal;
  t.toScientific = SSheet_toScientific;
  t.getColor = SSheet_getColor;
  t.printFormula = SSheet_printFormula;
  t.tokenSizes = SSheet_tokenSizes;
  t.findCellRef = SSheet_findCellRef;
  t.getBoolErr = SSheet_Error_getBoolErr;
  // The table and the engine declare the range record as separate types, so the adapter works on
  // an engine record and copies it across. A lambda must capture nothing to convert to the
  // function pointer stored here.
  t.resolveRef = [](const char *text, CompactTable_RangeRef *r, const char **end) {
    static_assert(sizeof(CompactTable_RangeRef) == sizeof(SSheet_RangeRef), "the same record");
    SSheet_RangeRef e = {};
    int found = SSheet_Utils_resolveRef(text, &e, end);
    // The copy is made whatever the search returned, so the caller's record is overwritten even
    // when nothing was found.
    std::memcpy(r, &e, sizeof e);
    return found;
  };
  // Copies the record in and back out, so that changes the engine makes to it reach the caller as
  // they would without the adapter.
  t.getCompleteRefString = [](CompactTable_RangeRef *r, char *out) {
    SSheet_RangeRef e;
    std::memcpy(&e, r, sizeof e);
    int32_t n = SSheet_Utils_getCompleteRefString(&e, out);
    std::memcpy(r, &e, sizeof e);
    return n;
  };
  return t;
}
// SetUp installs this table by address. Static storage keeps it alive across all tests, and inline
// gives the files that include the header one shared object.
inline const CompactTable_EngineServices kCellEngine = cellEngine();

inline Edr_Style_Color rgb(uint8_t r, uint8_t g, uint8_t b) { return {r, g, b, 255}; }

// A new rule with the properties added by the calls.
class Rule {
 public:
  Rule() { EXPECT_EQ(Edr_StyleRule_create(&r_), 0); }
  // After release the pointer is null, so a rule that was handed over is not destroyed here a
  // second time.
  ~Rule() { Edr_StyleRule_destroy(r_); }
  // A copy would leave two owners of one rule, and both would destroy it.
  Rule(const Rule &) = delete;
  Rule &operator=(const Rule &) = delete;
  // Returns the builder, as the other setters do, so that properties can be chained onto one rule.
  Rule &colour(int32_t id, Edr_Style_Color c) {
    Edr_Style_Property p;
    Edr_Style_initialiseProperty(&p);
    Edr_Style_setPropertyColor(&p, id, &c);
    EXPECT_EQ(Edr_StyleRule_addProperty(r_, &p), 0);
    return *this;
  }
  Rule &keyword(int32_t id, uint16_t value) {
    Edr_Style_Property p;
    Edr_Style_initialiseProperty(&p);
    Edr_Style_setPropertyType(&p, id, value);
    EXPECT_EQ(Edr_StyleRule_addProperty(r_, &p), 0);
    return *this;
  }
  Rule &length(int32_t id, int32_t v) {
    Edr_Style_Property p;
    Edr_Style_initialiseProperty(&p);
    Edr_Style_setPropertyLength(&p, id, v);
    EXPECT_EQ(Edr_StyleRule_addProperty(r_, &p), 0);
    return *this;
  }
  // The setter takes a non-const pointer, hence the cast. The length is counted from the
  // terminated name, in UTF-16 units.
  Rule &family(const char16_t *name) {
    Edr_Style_Property p;
    Edr_Style_initialiseProperty(&p);
    Edr_Style_setPropertyString(&p, Edr_Style_PropertyType_FontFamily, const_cast<char16_t *>(name),
                                static_cast<int64_t>(ustrlen(name)));
    EXPECT_EQ(Edr_StyleRule_addProperty(r_, &p), 0);
    return *this;
  }
  // Gives the rule up.
  Edr_StyleRule *release() {
    Edr_StyleRule *r = r_;
    r_ = nullptr;
    return r;
  }
  Edr_StyleRule *get() const { return r_; }

 private:
  Edr_StyleRule *r_ = nullptr;
};

class CellsTest : public ::testing::Test {
 protected:
  // Tests use the xlsx kind of workbook unless a derived fixture passes 0, as XlsCellsTest does.
  explicit CellsTest(int isXlsx = 1) : wb_(isXlsx) {}
  // The order matters: the properties need the context, and the sheet is made last, over a
  // workbook that already has its palette, XFs and formats.
  void SetUp() override {
    ctx_ = Wenax_newContext();
    ASSERT_NE(ctx_, nullptr);
    ASSERT_EQ(Pal_Thread_initialise(ctx_), 0);
    ctx_->properties = Pal_Properties_initialise(ctx_, u"CellsTests");
    ASSERT_NE(ctx_->properties, nullptr);
    // Fixed day-first patterns, which the expected editing texts such as 15/03/2023 12:00:00 rely
    // on.
    Pal_Properties_setStringChar(ctx_, ctx_->properties, "Vorlix_excelLocaleDateShort", "dd/mm/yyyy", 0);
    Pal_Properties_setStringChar(ctx_, ctx_->properties, "Vorlix_excelLocaleDateAndTime", "dd/mm/yyyy hh:mm", 0);
    Pal_Properties_setStringChar(ctx_, ctx_->properties, "Vorlix_excelLocaleTime", "hh:mm:ss", 0);
    CompactTable_installEngineServices(&kCellEngine);
    ASSERT_EQ(SSheet_Palette_copyDefault(sizeof wb_->palette, wb_->palette), 0);
    CompactTable_XF plain = {};
    // The bound is inclusive so that defaultXf itself is a valid index into the XF array.
    for (int i = 0; i <= wb_->defaultXf; i++) addXf(wb_.get(), plain);
    setFormat(0, "General");
    setFormat(14, "dd/mm/yyyy");
    setFormat(21, "h:mm:ss");
    setFormat(22, "dd/mm/yyyy hh:mm");
    sheet_ = new Sheet(20, 10, wb_.get());
  }
  // The sheet points at the workbook and goes first. The workbook is a member and outlives this
  // call, while the context is freed last because the steps before it still use it.
  void TearDown() override {
    delete sheet_;
    CompactTable_installEngineServices(nullptr);
    Pal_Properties_finalise(ctx_, ctx_->properties);
    Pal_Thread_finalise(ctx_);
    Pal_Mem_free(ctx_);
  }

  // A failed ASSERT here leaves only this helper, and the calling test goes on.
  void setFormat(int32_t index, const std::string &s) {
    ASSERT_EQ(CompactTable_Workbook_setFormatString(wb_.get(), index, text(s)), 0);
  }
  CompactTable *grid() const { return sheet_->get(); }
  // Looks the cell up without creating it: null means that the grid has no cell there.
  CompactTable_CellData *at(int32_t row, int32_t column) {
    CompactTable_CellAddress a = {row, column};
    return CompactTable_getCellAtAddress(grid(), &a, 0);
  }
  // A missing cell is recorded as a failure, and XF 0 is returned because a reference has to name
  // some record.
  const CompactTable_XF &xfOf(int32_t row, int32_t column) {
    CompactTable_CellData *c = at(row, column);
    EXPECT_NE(c, nullptr);
    return wb_->xfs[c != nullptr ? c->xfIndex : 0];
  }
  // The rule is spent after this call, whether or not it succeeds, so each call needs a Rule of
  // its own.
  long apply(int32_t row, int32_t column, Rule &rule) {
    CompactTable_CellAddress a = {row, column};
    Edr_StyleRule *r = rule.release();
    long err = CompactTable_setCellAttributes(nullptr, grid(), &a, &r, nullptr);
    EXPECT_EQ(r, nullptr) << "the rule passes to the grid";
    return err;
  }
  long setValue(int32_t row, int32_t column, const std::string &s, uint16_t format = 0) {
    CompactTable_CellAddress a = {row, column};
    std::u16string u = qz_test::utf16(s);
    return CompactTable_setCellValue(ctx_, grid(), &a, format, u.c_str(), CompactTable_Fit_None);
  }
  // Stores a number entry for the cell.
  long setNumber(int32_t row, int32_t column, double v, uint16_t format, int *changed = nullptr, int refit = 0) {
    auto *e = static_cast<CompactTable_CellFormat *>(Pal_Mem_calloc(1, sizeof(CompactTable_CellFormat)));
    // Reached when a test makes allocations fail; the code returned is one that such a test
    // accepts.
    if (e == nullptr) return compacttable_err::kNoMemory;
    e->row = static_cast<uint32_t>(row);
    e->column = static_cast<uint32_t>(column);
    e->formatIndex = format;
    e->kind = CompactTable_Value_Double;
    e->value.number = v;
    // Marks the entry as holding no shared string; the zeroed memory would otherwise leave index
    // 0.
    e->sharedString = -1;
    // The entry is handed over to the grid and is not freed here, not even on an error.
    return CompactTable_setCellFormat(ctx_, grid(), e, CompactTable_SetFormat_New, changed, refit);
  }
  std::string content(int32_t row, int32_t column) {
    CompactTable_CellAddress a = {row, column};
    char16_t *out = nullptr;
    EXPECT_EQ(CompactTable_getCellContent(ctx_, grid(), &a, &out), 0);
    // Lets a test tell a cell without content from one whose content is an empty string.
    std::string s = out != nullptr ? str(out) : "<null>";
    Pal_Mem_free(out);
    return s;
  }
  const Edr_StyleRule *ruleOf(int32_t row, int32_t column) {
    CompactTable_CellData *c = at(row, column);
    // A cell's rule index can lie outside the list, or the workbook can have no list at all; both
    // count as having no rule.
    if (c == nullptr || wb_->styleRules == nullptr || c->rule >= ArrayListPtr_size(wb_->styleRules)) return nullptr;
    return static_cast<const Edr_StyleRule *>(wb_->styleRules->items[c->rule]);
  }

  WenaxContext *ctx_ = nullptr;
  Workbook wb_;
  Sheet *sheet_ = nullptr;
};

}  // namespace cttest
