// Chart references parsed from their formula texts, read from "reference" elements and refreshed from the
// cells of a made workbook; the axes and categories that chart capture reads with them.
#include <algorithm>
#include <sstream>

#include "chart/axes.h"
#include "chart/chart.h"
#include "chart/errors.h"
#include "chart/references.h"
#include "chart_fixture.h"
#include "compacttable/cellformat.h"
#include "compacttable/grid.h"
#include "compacttable/workbook.h"
#include "edr/privdata.h"
#include "ssheet/ssheet.h"
#include "text/uconv.h"

namespace {

using namespace chart_test;

// Checks chart references in both directions, as text parsed into a record and as a record written
// back, and then what depends on them. The Cells fixture adds a workbook with small grids, from
// which a formula refreshes a container of values; a reference that cannot be resolved is expected
// to leave the old values in place. Further tests build axis and category elements child by child,
// capture them into records and compare the fields. The order of those children matters, because
// an axis's flags word decides what the doubles after it mean.
struct ParseCase {
  std::u16string text;
  long err;
  int32_t kind;
  std::u16string sheet;
  std::vector<int32_t> coordinates;  // as many as the kind has
  std::u16string written = u"";      // the text written back when it differs from the text
};

TEST(References, FormulaTextsParseIntoRecords) {
  // A cell's coordinates are a row flag and row, then a column flag and column, with flag 1 for
  // relative and numbers from 0: B3 gives 1, 2, 1, 1. A range lists both rows before both columns,
  // so #$B2:C$3 gives rows 1, 1 and 0, 2, then columns 0, 1 and 1, 2. Corners stay as typed:
  // ZZ1:$ZY$2 keeps column 701 before 700. Column letters count in base 26 without a zero, so AAA
  // is 676 + 26 + 1 - 1 = 702.
  const std::vector<ParseCase> cases = {
      {u"=Sheet1!B3", 0, Edr_Chart_Reference_Cell, u"Sheet1", {1, 2, 1, 1}},
      {u"=Sheet1!$A$1:$C$10", 0, Edr_Chart_Reference_Range, u"Sheet1", {0, 0, 0, 9, 0, 0, 0, 2}},
      {u"='My Sheet'!A1", 0, Edr_Chart_Reference_Cell, u"'My Sheet'", {1, 0, 1, 0}},
      {u"=Sheet1!#A1", 0, Edr_Chart_Reference_DeletedCell, u"Sheet1", {1, 0, 1, 0}},
      {u"=S!#$B2:C$3", 0, Edr_Chart_Reference_DeletedRange, u"S", {1, 1, 0, 2, 0, 1, 1, 2}},
      {u"=Sheet1!AAA1", 0, Edr_Chart_Reference_Cell, u"Sheet1", {1, 0, 1, 702}},
      {u"=Sheet1!AA7", 0, Edr_Chart_Reference_Cell, u"Sheet1", {1, 6, 1, 26}},
      {u"=Sheet1!A0", 0, Edr_Chart_Reference_Cell, u"Sheet1", {1, 0, 1, 0}, u"=Sheet1!A1"},
      {u"=Sheet1!Z007", 0, Edr_Chart_Reference_Cell, u"Sheet1", {1, 6, 1, 25}, u"=Sheet1!Z7"},
      {u"=Sheet1!ZZ1:$ZY$2", 0, Edr_Chart_Reference_Range, u"Sheet1", {1, 0, 0, 1, 1, 701, 0, 700}},
      {u"='[1]Table 119'!$AC$69:$AF$69", 0, Edr_Chart_Reference_Range, u"'[1]Table 119'", {0, 68, 0, 68, 0, 28, 0, 31}},
      {u"=Sheet1!XFD1048576", 0, Edr_Chart_Reference_Cell, u"Sheet1", {1, 1048575, 1, 16383}},
      {u"Sheet1!A1", chart_err::kRefused, 0, u"", {}},
      {u"=A1", chart_err::kRefused, 0, u"", {}},
      {u"=Sheet1!AAAA1", chart_err::kRefused, 0, u"", {}},
      {u"=Sheet1!XFE1", chart_err::kRefused, 0, u"", {}},
      {u"=Sheet1!A1048577", chart_err::kRefused, 0, u"", {}},
      {u"=Sheet1!A99999999999999999999", chart_err::kRefused, 0, u"", {}},
      {u"=Sheet1!a1", chart_err::kRefused, 0, u"", {}},
      {u"=Sheet1!A", chart_err::kRefused, 0, u"", {}},
      {u"=Sheet1!A1:", chart_err::kRefused, 0, u"", {}},
      {u"=Sheet1!A1 ", chart_err::kRefused, 0, u"", {}},
      {u"=", chart_err::kRefused, 0, u"", {}},
  };
  for (const ParseCase &c : cases) {
    const std::string name = qz_test::utf8(c.text.c_str());
    Edr_Chart_Reference r;
    // The record must be initialised before parsing, and it is finalised on both the success and
    // the failure path.
    Edr_Chart_Reference_initialise(&r);
    EXPECT_EQ(Edr_Chart_Reference_createFromString(c.text.c_str(), static_cast<int32_t>(c.text.size()), &r), c.err)
        << name;
    // Refused cases list kind 0, so this also checks that a failed parse leaves no kind behind.
    EXPECT_EQ(r.kind, c.kind) << name;
    if (c.err == 0) {
      EXPECT_EQ(std::u16string(r.sheet), c.sheet) << name;
      // Only as many coordinates as the case lists are compared, four for a cell and eight for a
      // range.
      EXPECT_EQ(std::vector<int32_t>(r.coordinates, r.coordinates + c.coordinates.size()), c.coordinates) << name;
      char16_t *written = nullptr;
      EXPECT_EQ(Edr_Chart_Reference_convertToString(&r, &written), 0) << name;
      // An empty expected text means the input must come back unchanged. It is filled in for A0,
      // which parses as row 0 and is written A1, and for Z007, which loses its leading zeros.
      EXPECT_EQ(std::u16string(written != nullptr ? written : u"(none)"), c.written.empty() ? c.text : c.written)
          << name;
      Pal_Mem_free(written);
    } else {
      EXPECT_EQ(r.sheet, nullptr) << name << ": the record is emptied";
    }
    Edr_Chart_Reference_finalise(&r);
  }
  // The length bounds the text: the "!" must lie within it.
  Edr_Chart_Reference r;
  Edr_Chart_Reference_initialise(&r);
  // The first 7 characters are "=Sheet1", so the "!" is just outside the given length although the
  // string goes on.
  EXPECT_EQ(Edr_Chart_Reference_createFromString(u"=Sheet1!A1", 7, &r), chart_err::kRefused);
  // 10 characters end after "A1", so the range part is not seen and the result is a single cell.
  // The record is used again without a new initialise, relying on the refused parse having emptied
  // it.
  EXPECT_EQ(Edr_Chart_Reference_createFromString(u"=Sheet1!A1:B2", 10, &r), 0);
  EXPECT_EQ(r.kind, Edr_Chart_Reference_Cell);
  Edr_Chart_Reference_finalise(&r);
  EXPECT_EQ(Edr_Chart_Reference_createFromString(nullptr, 0, &r), chart_err::kNullArgument);
}

// Records written against the limits they keep: the column and row limits are inclusive, and a record that
// names no cells has no text.
TEST(References, RecordsWriteWithinTheirLimits) {
  struct Case {
    const char *name;
    int32_t kind, maxRow, maxColumn;
    std::vector<int32_t> coordinates;
    long err;
    std::u16string written;
  };
  // Three letters reach 17576 + 676 + 26 = 18278 columns, so ZZZ is index 18277 and index 18278 is
  // refused even under a limit of INT32_MAX. Rows are written one higher than stored, so the
  // largest row tried is INT32_MAX - 1, which becomes 2147483647. Either corner of a range can
  // break the limit: in the XLS row case it is the second row, 65536 against 65535.
  const std::vector<Case> cases = {
      {"the last XLSX column", Edr_Chart_Reference_Cell, 1048575, 16383, {0, 0, 0, 16383}, 0, u"=S!$XFD$1"},
      {"column 16,384 past the XLSX limit",
       Edr_Chart_Reference_Cell,
       1048575,
       16383,
       {1, 0, 1, 16384},
       chart_err::kRefused,
       u""},
      {"row past the XLS limit",
       Edr_Chart_Reference_Range,
       65535,
       255,
       {1, 0, 1, 65536, 1, 0, 1, 0},
       chart_err::kRefused,
       u""},
      {"the last XLS cell",
       Edr_Chart_Reference_DeletedRange,
       65535,
       255,
       {1, 0, 0, 65535, 1, 0, 0, 255},
       0,
       u"=S!#A1:$IV$65536"},
      {"the last column three letters write",
       Edr_Chart_Reference_Cell,
       INT32_MAX,
       INT32_MAX,
       {1, INT32_MAX - 1, 1, 18277},
       0,
       u"=S!ZZZ2147483647"},
      {"a column no letters write",
       Edr_Chart_Reference_Cell,
       INT32_MAX,
       INT32_MAX,
       {1, 0, 1, 18278},
       chart_err::kRefused,
       u""},
      {"a row below 0", Edr_Chart_Reference_Cell, 65535, 255, {1, -1, 1, 0}, chart_err::kRefused, u""},
      {"no cells", Edr_Chart_Reference_None, 65535, 255, {}, chart_err::kRefused, u""},
      {"a kind past the last", 5, 65535, 255, {}, chart_err::kRefused, u""},
  };
  for (const Case &c : cases) {
    Edr_Chart_Reference r;
    Edr_Chart_Reference_initialise(&r);
    // The sheet name is a literal that the record does not own, so these records are not finalised
    // as the parsed ones are.
    r.sheet = const_cast<char16_t *>(u"S");
    // The kind is set directly, which allows the value 5 that the parser is not expected to
    // produce.
    r.kind = c.kind;
    r.maxRow = c.maxRow;
    r.maxColumn = c.maxColumn;
    // The coordinates go in after initialise. The two cases without cells copy nothing and must be
    // refused for their kind alone.
    std::copy(c.coordinates.begin(), c.coordinates.end(), r.coordinates);
    char16_t *written = nullptr;
    EXPECT_EQ(Edr_Chart_Reference_convertToString(&r, &written), c.err) << c.name;
    // A refused write must also leave the output null, which reads here as the empty text
    // expected.
    EXPECT_EQ(std::u16string(written != nullptr ? written : u""), c.written) << c.name;
    Pal_Mem_free(written);
  }
  char16_t *written = nullptr;
  EXPECT_EQ(Edr_Chart_Reference_convertToString(nullptr, &written), chart_err::kNullArgument);
}

// A workbook of XLSX limits with grids whose cells hold texts.
class Cells : public ChartTest {
 protected:
  void SetUp() override {
    // The base fixture is set up first and torn down last, so that the workbook and grids live
    // entirely within it.
    ChartTest::SetUp();
    ASSERT_EQ(CompactTable_Workbook_create(1, &workbook_), 0);
  }
  void TearDown() override {
    // The fixture destroys the grids itself, before the workbook that lists them. Adding a grid to
    // the workbook does not hand it over.
    for (CompactTable *t : grids_) CompactTable_destroy(t);
    CompactTable_Workbook_destroy(workbook_);
    ChartTest::TearDown();
  }
  CompactTable *grid(const char16_t *name) {
    auto *info = static_cast<CompactTable_RowColInfo *>(Pal_Mem_calloc(1, sizeof(CompactTable_RowColInfo)));
    // Each grid has 10 rows and 10 columns, so cells beyond that cannot be filled by these tests.
    info->rowCount = info->usedRows = 10;
    info->columnCount = 10;
    CompactTable *t = nullptr;
    EXPECT_EQ(CompactTable_create(nullptr, &info, &t), 0);
    EXPECT_EQ(CompactTable_Workbook_addTable(workbook_, t, name, nullptr), 0);
    // Recorded so that TearDown can destroy it. The name given to the workbook is what the
    // formulas refer to.
    grids_.push_back(t);
    return t;
  }
  static void text(CompactTable *t, int32_t row, int32_t column, const char16_t *s) {
    const CompactTable_CellAddress a = {row, column};
    CompactTable_CellData *c = CompactTable_getCellAtAddress(t, &a, 1);
    // An ASSERT leaves only this helper, not the test that called it.
    ASSERT_NE(c, nullptr);
    c->type = CompactTable_CellType_Text;
    // The cell gets its own copy, because the literal passed in cannot be freed with the grid.
    c->text = ustrdup(s);
  }
  // The texts of the container's entries, "(none)" for an entry without one.
  static std::vector<std::u16string> texts(const Edr_Chart_ValuesContainer &c) {
    std::vector<std::u16string> out;
    for (int32_t i = 0; i < c.count; i++) out.push_back(c.entries[i].text != nullptr ? c.entries[i].text : u"(none)");
    return out;
  }
  long refresh(const std::u16string &formula, Edr_Chart_ValuesContainer *values) {
    // The length is passed separately and leaves out the terminator. The result is the library's
    // error, and 0 does not imply that the values changed.
    return Edr_Chart_Reference_modifyValues(formula.c_str(), static_cast<int32_t>(formula.size()), workbook_, values);
  }

  CompactTable_Workbook *workbook_ = nullptr;
  std::vector<CompactTable *> grids_;
};

TEST_F(Cells, ARefreshFillsRowByRowAndKeepsTheValuesWhenItCannot) {
  CompactTable *sheet = grid(u"Sheet1");
  CompactTable *spaced = grid(u"My Sheet");
  // Each text names its own cell, so the order of the results shows how the range was walked.
  const char16_t *names[2][3] = {{u"A1", u"B1", u"C1"}, {u"A2", u"B2", u"C2"}};
  for (int32_t r = 0; r < 2; r++)
    for (int32_t c = 0; c < 3; c++) text(sheet, r, c, names[r][c]);
  text(spaced, 0, 0, u"spaced");
  CompactTable_Workbook_addChart(workbook_, u"Chart1", nullptr);

  Edr_Chart_ValuesContainer values;
  Edr_Chart_ValuesContainer_initialise(&values);
  // Two rows of three cells give six entries, the first row complete before the second starts.
  ASSERT_EQ(refresh(u"=Sheet1!$A$1:$C$2", &values), 0);
  EXPECT_EQ(texts(values), (std::vector<std::u16string>{u"A1", u"B1", u"C1", u"A2", u"B2", u"C2"}));
  EXPECT_EQ(values.entries[0].kind, Edr_Chart_Value_Text);
  // The same container is filled again: the single entry must replace the six, not follow them.
  // The quotes belong to the formula and not to the grid's name.
  ASSERT_EQ(refresh(u"='My Sheet'!A1", &values), 0);
  EXPECT_EQ(texts(values), (std::vector<std::u16string>{u"spaced"}));
  // The corners are reversed in both directions. Rows 3 to 4 and columns B to C still give four
  // entries, none of them with a text.
  ASSERT_EQ(refresh(u"=Sheet1!C4:B3", &values), 0);
  EXPECT_EQ(texts(values), (std::vector<std::u16string>(4, u"(none)"))) << "empty cells, the corners in any order";
  // A deleted reference does not read the grid. It gives one entry that has the number 1 as well
  // as the text "#REF".
  ASSERT_EQ(refresh(u"=Sheet1!#B2", &values), 0);
  ASSERT_EQ(values.count, 1);
  EXPECT_EQ(values.entries[0].kind, Edr_Chart_Value_Number);
  EXPECT_EQ(values.entries[0].number, 1.0);
  EXPECT_EQ(texts(values), (std::vector<std::u16string>{u"#REF"}));

  // What changes nothing: no text, a text that does not parse, a sheet the workbook lacks, a range past the
  // refresh limit; a chart sheet is refused.
  for (const char16_t *unchanged : {u"=Sheet1!A", u"=Nowhere!A1", u"=Sheet1!A1:XFD1048576"})
    EXPECT_EQ(refresh(unchanged, &values), 0) << qz_test::utf8(unchanged);
  EXPECT_EQ(Edr_Chart_Reference_modifyValues(nullptr, 0, workbook_, &values), 0);
  EXPECT_EQ(refresh(u"=Chart1!A1", &values), chart_err::kRefused);
  // Still the value left by the deleted reference, which shows that none of the calls since then,
  // successful or refused, touched the container.
  EXPECT_EQ(texts(values), (std::vector<std::u16string>{u"#REF"}));
  EXPECT_EQ(Edr_Chart_Reference_modifyValues(u"=Sheet1!A1", 10, nullptr, &values), chart_err::kNullArgument);

  // A cell of a value kind the grid does not keep refreshes into an empty text, not the previous cell's.
  for (uint32_t kind : {CompactTable_Value_Double, CompactTable_Value_Unsupported}) {
    auto *e = static_cast<CompactTable_CellFormat *>(Pal_Mem_calloc(1, sizeof(CompactTable_CellFormat)));
    e->row = 5;
    e->column = kind == CompactTable_Value_Double ? 0 : 1;
    e->kind = kind;
    e->sharedString = -1;
    // Both cells store 2.5, so B6 turns into an empty text because of its kind and not for want of
    // a value.
    e->value.number = 2.5;
    int changed = 0;
    ASSERT_EQ(CompactTable_appendFormat(&sheet->cellFormats, e, &changed), 0);
  }
  ASSERT_EQ(refresh(u"=Sheet1!A6:B6", &values), 0);
  ASSERT_EQ(values.count, 2);
  EXPECT_EQ(values.entries[0].kind, Edr_Chart_Value_Number);
  EXPECT_EQ(values.entries[0].number, 2.5);
  EXPECT_EQ(values.entries[1].kind, Edr_Chart_Value_Text);
  // An empty text is expected here, not a missing one as for cells that were never filled.
  EXPECT_EQ(std::u16string(values.entries[1].text != nullptr ? values.entries[1].text : u"(none)"), u"");
  Edr_Chart_ValuesContainer_finalise(&values);
}

TEST_F(Cells, ReferenceElementsGiveTheirFormulaAndSaveData) {
  Edr_Object *r = add(chart_, Edr_Chart_Element_Reference);
  appendText(r, u"=Sheet1!A1");
  Edr_Chart_SaveData *data = Edr_Chart_SaveData_create(0, nullptr, 3);
  // The element takes the save data along with the function that destroys it, so the test does not
  // free it. Capture returns this same pointer and not a copy.
  ASSERT_EQ(Edr_Obj_setPrivData(doc_, r, data, nullptr, Edr_Chart_SaveData_dump, Edr_Chart_SaveData_destroy), 0);
  char16_t *text = nullptr;
  int32_t length = 0;
  Edr_Chart_SaveData *found = nullptr;
  ASSERT_EQ(Edr_Chart_Reference_captureFromEdr(doc_, r, &text, &length, &found), 0);
  EXPECT_EQ(std::u16string(text), u"=Sheet1!A1");
  EXPECT_EQ(length, 10);
  EXPECT_EQ(found, data);
  // The slot still holds the text from the first capture. Refusing it keeps that text from being
  // overwritten and lost, and the caller must free and clear the slot before the next call.
  EXPECT_EQ(Edr_Chart_Reference_captureFromEdr(doc_, r, &text, &length, nullptr), chart_err::kNullArgument)
      << "the text slot must be empty";
  Pal_Mem_free(text);
  text = nullptr;
  Edr_Object *empty = add(chart_, Edr_Chart_Element_Reference);
  // The marker shows that a reference element without children succeeds without writing a length.
  length = -1;
  EXPECT_EQ(Edr_Chart_Reference_captureFromEdr(doc_, empty, &text, &length, nullptr), 0);
  EXPECT_EQ(length, -1);
  Edr_Object *numbered = add(chart_, Edr_Chart_Element_Reference);
  appendNumber(numbered, 1);
  // A number where the formula text should be is refused, and the text slot stays null.
  EXPECT_EQ(Edr_Chart_Reference_captureFromEdr(doc_, numbered, &text, &length, nullptr), chart_err::kRefused);
  EXPECT_EQ(text, nullptr);
}

TEST_F(Cells, AxesFromTheirFlagsAndValues) {
  struct Case {
    const char *name;
    uint32_t flags;
    std::vector<double> doubles;
    bool category;
    // One of the two pointers is null in each case, matching the category flag, so a check may use
    // only the axis its case expects.
    std::function<void(const Edr_Chart_ValueAxis *, const Edr_Chart_CategoryAxis *)> check;
  };
  // Doubles are handed out in a fixed order to the settings whose flags ask for them. A clear 10,
  // 20 or 40 hex means that minimum, maximum or major unit is not automatic and takes a value; 100
  // hex adds a log base and 200 hex a divisor. So 0x230 leaves only the major unit open: 5 goes
  // there, and 1e6 is the divisor.
  const std::vector<Case> cases = {
      {"category axis with ticks and labels",
       0x40100001,
       {},
       true,
       [](const Edr_Chart_ValueAxis *, const Edr_Chart_CategoryAxis *c) {
         EXPECT_EQ(c->tickMarks, 1);
         EXPECT_EQ(c->labelsShown, 1);
         EXPECT_EQ(c->formatCode, nullptr);
         EXPECT_EQ(c->valueAxis, nullptr);
       }},
      {"log base before the maximum",
       0x40100150,
       {10, 1000},
       false,
       [](const Edr_Chart_ValueAxis *v, const Edr_Chart_CategoryAxis *) {
         EXPECT_EQ(v->logarithmic, 1);
         EXPECT_EQ(v->logBase, 10);
         EXPECT_EQ(v->maximum, 1000);
         EXPECT_EQ(v->autoMaximum, 0);
         EXPECT_EQ(v->autoMinimum, 1);
         EXPECT_EQ(v->autoMajorUnit, 1);
       }},
      {"a divisor of 0 clears display units",
       0x270,
       {0},
       false,
       [](const Edr_Chart_ValueAxis *v, const Edr_Chart_CategoryAxis *) { EXPECT_EQ(v->displayUnits, 0); }},
      {"a divisor after the major unit",
       0x230,
       {5, 1e6},
       false,
       [](const Edr_Chart_ValueAxis *v, const Edr_Chart_CategoryAxis *) {
         EXPECT_EQ(v->majorUnit, 5);
         EXPECT_EQ(v->displayUnits, 1);
         EXPECT_EQ(v->divisor, 1e6);
       }},
      {"values running out end quietly",
       0x00,
       {7},
       false,
       [](const Edr_Chart_ValueAxis *v, const Edr_Chart_CategoryAxis *) {
         EXPECT_EQ(v->minimum, 7);
         EXPECT_EQ(v->autoMaximum, 0);
         EXPECT_EQ(v->maximum, 0);
       }},
      {"the X axis of a scatter chart",
       0x470,
       {},
       true,
       [](const Edr_Chart_ValueAxis *, const Edr_Chart_CategoryAxis *c) {
         ASSERT_NE(c->valueAxis, nullptr);
         EXPECT_EQ(c->valueAxis->properties, c->properties);
       }},
      {"pie labels",
       0x2300801,
       {},
       true,
       [](const Edr_Chart_ValueAxis *, const Edr_Chart_CategoryAxis *c) {
         EXPECT_EQ(c->pieShowCategory, 1);
         EXPECT_EQ(c->pieShowValue, 1);
         EXPECT_EQ(c->pieShowPercent, 0);
         EXPECT_EQ(c->piePosition, Edr_Chart_Axis_PieOutsideEnd);
         EXPECT_EQ(c->tickMarks, 0);
       }},
  };
  for (const Case &c : cases) {
    Edr_Object *axis = add(chart_, Edr_Chart_Element_AxisConfig);
    // The flags word has to be the first child, ahead of the doubles it describes.
    appendLength(axis, static_cast<int32_t>(c.flags));
    for (double d : c.doubles)
      ASSERT_EQ(Edr_Chart_appendObjectDouble(doc_, axis, Edr_Style_PropertyType_Content, d), 0);
    // The case whose values run out gets no pattern after them, so that its element really ends
    // after the single double.
    const bool lined = std::string(c.name) != "values running out end quietly";
    if (lined) {
      Edr_Object *line = add(axis, Edr_Chart_Element_Pattern);
      setRule(line, {number(Edr_Style_PropertyType_Content, 1),
                     value(Edr_Style_PropertyType_WenaxPathStyle, Edr_Style_PropertyValue_Stroked)});
    }
    Edr_Chart_ValueAxis *value = nullptr;
    Edr_Chart_CategoryAxis *category = nullptr;
    ASSERT_EQ(Edr_Chart_Axis_captureFromEdr(doc_, axis, &value, &category), 0) << c.name;
    ASSERT_EQ(category != nullptr, c.category) << c.name;
    // Exactly one of the two results is set. These checks stop the test before a case's check
    // function could use a null pointer.
    ASSERT_EQ(value != nullptr, !c.category) << c.name;
    // The check functions give no case name of their own, so this adds it to their failure
    // messages.
    SCOPED_TRACE(c.name);
    c.check(value, category);
    // The element's lines are its patterns, whatever the values before them.
    const Edr_Chart_Pattern *patterns =
        category != nullptr ? (category->valueAxis != nullptr ? category->valueAxis->patterns : category->patterns)
                            : value->patterns;
    if (lined) {
      ASSERT_NE(patterns, nullptr);
      EXPECT_EQ(patterns->index, 1);
    }
    Edr_Chart_ValueAxis_destroy(value);
    Edr_Chart_CategoryAxis_destroy(category);
  }
}

// The settings of a captured value axis in a short form: each bound and the unit "auto" or its value, then
// the settings that are on.
std::string describe(const Edr_Chart_ValueAxis &a) {
  char text[256];
  auto part = [](int automatic, double v) {
    char n[32];
    std::snprintf(n, sizeof n, "%g", v);
    // An automatic setting hides its stored number, so a value kept next to an automatic flag
    // would not show.
    return automatic != 0 ? std::string("auto") : std::string(n);
  };
  std::snprintf(text, sizeof text, "min:%s max:%s unit:%s", part(a.autoMinimum, a.minimum).c_str(),
                part(a.autoMaximum, a.maximum).c_str(), part(a.autoMajorUnit, a.majorUnit).c_str());
  std::string out = text;
  // Passing 0 as the automatic flag forces the number to be written; log base and divisor have no
  // automatic form.
  if (a.logarithmic != 0) out += " log:" + part(0, a.logBase);
  if (a.displayUnits != 0) out += " units:" + part(0, a.divisor);
  if (a.reversed != 0) out += " reversed";
  if (a.opposite != 0) out += " opposite";
  if (a.tickMarks != 0) out += " ticks";
  if (a.labelsShown != 0) out += " labels";
  if (a.formatCode != nullptr) out += " format:'" + qz_test::utf8(a.formatCode) + "'";
  if (a.formatId != 0) out += " id:" + std::to_string(a.formatId);
  return out;
}

// The value axes the chart part importer writes, as its tests see them (the flags word, then doubles "d"
// and strings in quotes), capture back to what they say.
TEST_F(Cells, ValueAxesCaptureBackWhatTheImporterWrote) {
  const std::pair<std::string, std::string> cases[] = {
      {"0x40100150L 10d 3d", "min:auto max:3 unit:auto log:10 ticks labels"},
      {"0x40100050L 8d", "min:auto max:8 unit:auto ticks labels"},
      {"0x40100028L -5d 2.5d", "min:-5 max:auto unit:2.5 reversed ticks labels"},
      {"0x40100270L 1000d", "min:auto max:auto unit:auto units:1000 ticks labels"},
      {"0x40100070L", "min:auto max:auto unit:auto ticks labels"},
      {"0x40100270L 12d", "min:auto max:auto unit:auto units:12 ticks labels"},
      // A code without an id is formatted as a workbook's own format, by the code.
      {"0x40100074L '0.0%'", "min:auto max:auto unit:auto ticks labels format:'0.0%' id:164"},
      {"0x70L", "min:auto max:auto unit:auto"},
      {"0x20400070L", "min:auto max:auto unit:auto ticks labels"},
      {"0x90200070L", "min:auto max:auto unit:auto opposite ticks labels"},
      {"0x50L 5d", "min:auto max:5 unit:auto"},
      {"0xc0100050L 50d", "min:auto max:50 unit:auto opposite ticks labels"},
  };
  for (const auto &[line, expected] : cases) {
    Edr_Object *axis = add(chart_, Edr_Chart_Element_AxisConfig);
    std::istringstream words(line);
    // Words are split at white space, so a quoted string in these lines must not contain a space.
    for (std::string word; words >> word;) {
      if (word.back() == 'L') {
        // The conversion stops at the closing L. It has to be unsigned, because 0x90200070 does
        // not fit a signed 32-bit number; the cast then keeps its bits.
        appendLength(axis, static_cast<int32_t>(std::stoul(word, nullptr, 16)));
      } else if (word.back() == 'd') {
        ASSERT_EQ(Edr_Chart_appendObjectDouble(doc_, axis, Edr_Style_PropertyType_Content, std::stod(word)), 0);
      } else {
        const std::string quoted = word.substr(1, word.size() - 2);
        // Each character is widened on its own, which is right only for ASCII texts such as these
        // format codes.
        appendString(axis, std::u16string(quoted.begin(), quoted.end()).c_str());
      }
    }
    Edr_Chart_ValueAxis *value = nullptr;
    Edr_Chart_CategoryAxis *category = nullptr;
    ASSERT_EQ(Edr_Chart_Axis_captureFromEdr(doc_, axis, &value, &category), 0) << line;
    ASSERT_NE(value, nullptr) << line;
    EXPECT_EQ(describe(*value), expected) << line;
    Edr_Chart_ValueAxis_destroy(value);
  }
}

TEST_F(Cells, CategoryLabelsAreTheirTextsOrTheirNumbersFormatted) {
  // The formatter writes its numbers through the encodings and the spreadsheet engine's number texts.
  ASSERT_EQ(Uconv_initialise(ctx_), 0);
  ASSERT_EQ(SSheet_initialise(ctx_), 0);
  Edr_Object *element = add(add(chart_, Edr_Chart_Element_Series), Edr_Chart_Element_Category);
  // Label 0 is a number and label 1 a text. The indexes in the cases below rely on this order.
  ASSERT_EQ(Edr_Chart_appendObjectDouble(doc_, element, Edr_Style_PropertyType_Content, 1.5), 0);
  appendString(element, u"Total");
  Edr_Chart_Category *category = nullptr;
  ASSERT_EQ(Edr_Chart_Category_captureFromEdr(doc_, element, &category), 0);
  struct Case {
    const char *name;
    const Edr_Chart_Category *category;
    uint16_t formatId;
    const char16_t *code;
    WenaxContext *context;
    int32_t index;
    const char16_t *label;  // NULL for none
  };
  // Format 164 uses the code passed with it and turns 1.5 into 1.50, while format 10 needs no code
  // and gives 150.00%. Without a category, index 4 yields "5". Indexes -1 and 2 lie just outside
  // the two labels and give none, and a number gives none when there is no context to format it.
  const Case cases[] = {
      {"without a category the index counts from 1", nullptr, 0, nullptr, ctx_, 4, u"5"},
      {"a number label in General", category, 0, nullptr, ctx_, 0, u"1.5"},
      {"a number label in a format code", category, 164, u"0.00", ctx_, 0, u"1.50"},
      {"a built-in format", category, 10, nullptr, ctx_, 0, u"150.00%"},
      {"a text label", category, 0, nullptr, ctx_, 1, u"Total"},
      {"past the labels", category, 0, nullptr, ctx_, 2, nullptr},
      {"before the labels", category, 0, nullptr, ctx_, -1, nullptr},
      {"a number without an engine", category, 0, nullptr, nullptr, 0, nullptr},
  };
  for (const Case &c : cases) {
    char16_t *label =
        Edr_Chart_Category_getLabel(c.category, c.formatId, c.code, Edr_Chart_DefaultLabelLimit, c.context, c.index);
    if (c.label == nullptr)
      EXPECT_EQ(label, nullptr) << c.name;
    else
      EXPECT_EQ(std::u16string(label != nullptr ? label : u"(none)"), c.label) << c.name;
    // The caller owns each label, and the category keeps its own texts until it is destroyed.
    Pal_Mem_free(label);
  }
  Edr_Chart_Category_destroy(category);
  SSheet_finalise(ctx_);
  Uconv_finalise(ctx_);
}

TEST_F(Cells, CategoriesCountByTheirReferenceElseTheirLabels) {
  Edr_Object *series = add(chart_, Edr_Chart_Element_Series);
  Edr_Object *referenced = add(series, Edr_Chart_Element_Category);
  appendText(add(referenced, Edr_Chart_Element_Reference), u"=Sheet1!$B$2:$B$9");
  Edr_Chart_Category *category = nullptr;
  ASSERT_EQ(Edr_Chart_Category_captureFromEdr(doc_, referenced, &category), 0);
  // Rows 2 to 9 make 8. The count comes from the formula alone, since no grid named Sheet1 exists
  // yet and there are no labels.
  EXPECT_EQ(Edr_Chart_Category_getCount(category), 8);
  EXPECT_EQ(Edr_Chart_Category_getLabels(category)->count, 0);
  // With no labels there is nothing that is not a number, so the answer is yes.
  EXPECT_EQ(Edr_Chart_Category_isAllDoubles(category), 1);
  Edr_Chart_Category_destroy(category);

  Edr_Object *mixed = add(add(chart_, Edr_Chart_Element_Series), Edr_Chart_Element_Category);
  ASSERT_EQ(Edr_Chart_appendObjectDouble(doc_, mixed, Edr_Style_PropertyType_Content, 1.5), 0);
  appendString(mixed, u"Total");
  ASSERT_EQ(Edr_Chart_Category_captureFromEdr(doc_, mixed, &category), 0);
  EXPECT_EQ(Edr_Chart_Category_isAllDoubles(category), 0);
  // Without a reference the count falls back to the two labels.
  EXPECT_EQ(Edr_Chart_Category_getCount(category), 2);
  EXPECT_EQ(Edr_Chart_Category_getCatVal(category, 0), 1.5);
  // A text label has the value 0 here, so a caller cannot tell it from a real 0 by the value
  // alone.
  EXPECT_EQ(Edr_Chart_Category_getCatVal(category, 1), 0.0);
  EXPECT_EQ(std::u16string(Edr_Chart_Category_getLabels(category)->entries[1].text), u"Total");
  EXPECT_EQ(Edr_Chart_Category_getRefString(category), nullptr);

  // The labels refresh from the workbook's cells.
  CompactTable *sheet = grid(u"Sheet1");
  // Row 1 and column 1 count from 0, so this is cell B2, the first cell of the reference set
  // below.
  text(sheet, 1, 1, u"North");
  text(sheet, 2, 1, u"South");
  // The reference is set by hand as a copy, because the category frees it when destroyed. The
  // length must match the text: "=Sheet1!" is 8 characters and "B2:B3" is 5, which makes 13.
  category->reference = ustrdup(u"=Sheet1!B2:B3");
  category->referenceLength = 13;
  ASSERT_EQ(Edr_Chart_Category_modifyValues(category, workbook_), 0);
  // The refreshed cells replace the labels 1.5 and "Total" rather than being added after them.
  EXPECT_EQ(texts(category->labels), (std::vector<std::u16string>{u"North", u"South"}));
  EXPECT_EQ(Edr_Chart_Category_isAllDoubles(category), 0);
  Edr_Chart_Category_destroy(category);
  // A null category counts as empty, and refreshing it succeeds without doing anything.
  EXPECT_EQ(Edr_Chart_Category_getCount(nullptr), 0);
  EXPECT_EQ(Edr_Chart_Category_modifyValues(nullptr, workbook_), 0);
}

}  // namespace
