// The function library over the corpus: every formula of the workbooks that import (XLSX packages and XLS
// workbooks) that has its own bytecode and calls only non-volatile functions with handlers, evaluated over
// its loaded grid, gives the value the file cached for it, for at least 95% of those that do not differ by
// one of the engine's own rules; every differing one is printed with what each side gave.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "compacttable/cellformat.h"
#include "compacttable/formulas.h"
#include "compacttable/services.h"
#include "compacttable/workbook.h"
#include "display/graphics_services.h"
#include "drawing/imageservices.h"
#include "edr/services.h"
#include "edr/style.h"
#include "edr/stylesheet.h"
#include "compacttable/borderlines.h"
#include "excel/import.h"
#include "fs/file.h"
#include "modeltest/modeltest.h"
#include "package/ole.h"
#include "pal/context.h"
#include "pal/debug.h"
#include "pal/mem.h"
#include "properties/properties.h"
#include "spreadsheetml/spreadsheetml.h"
#include "spreadsheetml/translate.h"
#include "ssheet/errors.h"
#include "ssheet/formula.h"
#include "ssheet/interpreter.h"
#include "ssheet/recalc.h"
#include "ssheet/ssheet.h"
#include "testsupport/testsupport.h"
#include "url/url.h"
#include "vml/escher.h"

namespace {

// Functions whose results change between evaluations.
const std::set<int32_t> kVolatile = {63, 74, 78, 148, 221, 381};

// What the formulas of the corpus gave.
struct Tally {
  // Each record ends up counted in taken or under one reason in left, so formulas is the sum of
  // taken and the counts in left.
  int formulas = 0;     // every formula record
  int taken = 0;        // those the check takes
  // Agreed formulas and the entries in differing together make up taken.
  int agreed = 0;
  // These stay in taken and in differing as well; report subtracts them from taken before it
  // applies the 95% limit.
  int ruled = 0;        // differing by one of the engine's own rules
  std::map<std::string, int> left;  // formulas left out, by reason
  std::map<std::string, std::vector<std::string>> differing;  // by reason
};

// The engine and the file may hold the same number in different kinds, 3 as an integer on one side
// and as a double on the other, so both kinds count as numeric and are compared by value.
bool isNumeric(const SSheet_Value &v) {
  return v.kind == SSheet_ValueKind_Integer || v.kind == SSheet_ValueKind_Number;
}

// Why a formula gives another value than the file cached: one of the engine's deliberate rules, or what
// else is known of the evaluation.
struct Reason {
  // Serves as the key in Tally::differing, so formulas with the same text are printed in one
  // group.
  const char *text;
  // True takes the formula out of the figure the 95% limit is applied to; false leaves it there as
  // a disagreement.
  bool rule;
};
// The first test that matches gives the reason, so their order matters: a failed formula whose
// text has #REF! is listed as that even if it also called a function without handler. Only the
// date rule sets rule to true; the other reasons name known causes but still count against the
// limit.
Reason reasonOf(const SSheet_ParserContext &cx, const char *text, long err, const SSheet_Value &mine,
                const SSheet_Value &cached) {
  const int32_t last = cx.lastFunction;
  if (err == 0 && (last == 140 || last == 141))
    return {"date text is read in the configured day-first order, in the current year", true};
  if (err == ssheet_err::kName) return {"a token the interpreter does not execute (#NAME?)", false};
  if (text != nullptr && std::strstr(text, "#REF!") != nullptr)
    return {"refers to a sheet or cell the workbook no longer has (#REF!)", false};
  // Reached only when the evaluation failed: checkGrid leaves out formulas that succeeded despite
  // a missing function before it compares anything.
  if (cx.missingFunctions > 0) return {"fails after a function without handler, which stands in as 1", false};
  if (err == 0 && last == -1 && (mine.flags & ssheet_value_flag::kFromArea) != 0)
    return {"an area as the value is its last cell, not the one in the formula's row", false};
  // For example a cached 0 against an engine result of 12.5 or of a text. An empty engine result
  // is not put down to this.
  if (err == 0 && mine.kind != SSheet_ValueKind_Empty && isNumeric(cached) && SSheet_Value_getValue(&cached) == 0)
    return {"the file cached 0 where the engine reads values from the cells", false};
  return {"other", false};
}

// A non-zero err wins over v, which is then not looked at. The error is turned into its BIFF code
// first, so a failed evaluation prints in the same form as an error value the file cached.
std::string describe(const SSheet_Value &v, long err) {
  if (err != 0) return SSheet_Error_getBoolErr(SSheet_Error_toBiff(err));
  char buffer[64];
  switch (v.kind) {
    case SSheet_ValueKind_Integer:
    case SSheet_ValueKind_Number:
      // Seventeen significant digits tell any two different doubles apart, so a difference just
      // over the 1e-12 limit still shows in the printed list.
      std::snprintf(buffer, sizeof buffer, "%.17g", SSheet_Value_getValue(&v));
      return buffer;
    case SSheet_ValueKind_Boolean:
      return v.scalar.integer != 0 ? "TRUE" : "FALSE";
    case SSheet_ValueKind_String:
      return "\"" + qz_test::utf8(v.pointer.text != nullptr ? v.pointer.text : u"") + "\"";
    case SSheet_ValueKind_Error:
      return SSheet_Error_getBoolErr(v.scalar.integer);
    case SSheet_ValueKind_Empty:
      return "(empty)";
    default:
      return "(kind " + std::to_string(v.kind) + ")";
  }
}


// Numbers within 1e-12 of each other relatively; texts, booleans and error codes equal. An empty cached
// value stands for an empty text result.
bool same(const SSheet_Value &mine, long err, const SSheet_Value &cached) {
  // A failed evaluation agrees only with a cached error of the same BIFF code; mine holds nothing
  // to compare in that case.
  if (err != 0) return cached.kind == SSheet_ValueKind_Error && cached.scalar.integer == SSheet_Error_toBiff(err);
  if (isNumeric(mine) && isNumeric(cached)) {
    const double a = SSheet_Value_getValue(&mine), b = SSheet_Value_getValue(&cached);
    // The test a == b also covers equal infinities, whose difference is not a number. The
    // tolerance scales with the larger value: about 1e-9 around 1000, while against a cached 0 a
    // result of 1e-15 fails, since it is allowed only 1e-27.
    return a == b || std::fabs(a - b) <= 1e-12 * std::fmax(std::fabs(a), std::fabs(b));
  }
  if (mine.kind == SSheet_ValueKind_String) {
    const char16_t *t = mine.pointer.text != nullptr ? mine.pointer.text : u"";
    // An empty cached value matches only a text without characters; a result such as "x" is a
    // difference.
    if (cached.kind == SSheet_ValueKind_Empty) return t[0] == 0;
    return cached.kind == SSheet_ValueKind_String && cached.pointer.text != nullptr &&
           std::u16string(t) == cached.pointer.text;
  }
  // Numeric pairs and text results have returned by now, so this catches mixed kinds, such as a
  // boolean against a cached number 1.
  if (mine.kind != cached.kind) return false;
  if (mine.kind == SSheet_ValueKind_Boolean || mine.kind == SSheet_ValueKind_Error)
    return mine.scalar.integer == cached.scalar.integer;
  // Kinds without a comparison of their own count as differing, so they appear in the printed list
  // rather than passing unseen.
  return false;
}

// Evaluates every formula of the grid that the check takes and compares it with the cell's cached value.
void checkGrid(WenaxContext *ctx, CompactTable_Workbook *workbook, CompactTable *grid, const std::string &where,
               bool recalculatedOnLoad, Tally *tally) {
  // A sheet without a grid or without formulas is normal and adds nothing to the tally.
  if (grid == nullptr || grid->formulas == nullptr) return;
  // The callback captures nothing, so everything it needs travels through its data pointer. The
  // struct lives on this stack frame for the length of the walk.
  struct Walk {
    WenaxContext *ctx;
    CompactTable_Workbook *workbook;
    CompactTable *grid;
    const std::string *where;
    bool recalculatedOnLoad;
    Tally *tally;
  } walk = {ctx, workbook, grid, &where, recalculatedOnLoad, tally};
  CompactTable_foreachFormula(
      grid,
      [](CompactTable_CellFormula *f, void *data, int *, int *) -> long {
        Walk &w = *static_cast<Walk *>(data);
        Tally &t = *w.tally;
        t.formulas++;
        // Without bytecode of its own there is nothing to evaluate here; the formula is counted as
        // left out.
        if (f->length < 2 || f->buffer.bytecode == nullptr) {
          t.left["shares its master's bytecode or is kept as text"]++;
          return 0;
        }
        // For such a formula the engine has already replaced the file's cached value, so comparing
        // would only hold the engine against itself.
        if (w.recalculatedOnLoad && (f->flags & SSheet_FormulaFlag_CalculateOnLoad) != 0) {
          t.left["recalculated on load: the cell holds the engine's own value"]++;
          return 0;
        }
        // The context is read again after the evaluation: it then lists the functions the formula
        // called and how many had no handler. That is why the filters below come after the
        // evaluation and have to finalise its result before they return.
        SSheet_ParserContext cx;
        SSheet_setupParserContext(&cx, f->buffer.bytecode, f->length, f->allocated, w.grid, w.ctx, nullptr, f);
        SSheet_Value mine = {};
        long err = SSheet_formulaParser(&cx, &mine);
        // Only successful evaluations are left out here, since their value rests on the 1 that
        // stands in for the missing function. One that failed goes on, is taken, and may get its
        // own reason in reasonOf.
        if (err == 0 && cx.missingFunctions > 0) {
          SSheet_Value_finalise(&mine);
          t.left["calls a function without handler"]++;
          return 0;
        }
        // One volatile call anywhere in the formula is enough to leave it out, whether or not the
        // evaluation succeeded.
        for (int32_t i = 0; i < cx.functionCount; i++) {
          if (kVolatile.count(cx.functions[i]) != 0) {
            SSheet_Value_finalise(&mine);
            t.left["calls a volatile function"]++;
            return 0;
          }
        }
        // The formula's own cell is the position a reference result is resolved from, in the
        // zero-based row and column of its address.
        const SSheet_CellPosition cell = {-1, static_cast<uint32_t>(f->address.row),
                                          static_cast<uint32_t>(f->address.column)};
        // A formula can end in a reference instead of a value. It is replaced by what it refers to
        // before the comparison, and an error in doing so becomes the formula's error.
        if (err == 0 && mine.kind == SSheet_ValueKind_Reference)
          err = SSheet_resolveReferenceResult(w.grid, &cell, &mine);
        // The file's value comes from the cell-format entry at the formula's address; the
        // evaluation above wrote to mine only.
        SSheet_Value cached = {};
        const CompactTable_CellFormat *entry = CompactTable_findCellFormat(w.grid->cellFormats, &f->address);
        long cachedErr = SSheet_getValueFromCellFormat(&cx, entry, &cached);
        // Counted only once every filter has let the formula through.
        t.taken++;
        // A cached value that cannot be read is a difference, whatever the engine gave.
        if (cachedErr == 0 && same(mine, err, cached)) {
          t.agreed++;
        } else {
          // The formula is turned back into text only for a difference. If that fails the text
          // stays null, which reasonOf accepts and the list prints as a question mark.
          char *text = nullptr;
          SSheet_printFormula(w.workbook, f->buffer.bytecode, f->length, f->allocated, w.workbook->maxColumn,
                              w.workbook->maxRow, 0, &text, w.ctx);
          char address[32];
          // Row and column are stored from 0 and printed from 1: row 0, column 2 gives R1C3.
          std::snprintf(address, sizeof address, "R%dC%d", f->address.row + 1, f->address.column + 1);
          const Reason reason = reasonOf(cx, text, err, mine, cached);
          if (reason.rule) t.ruled++;
          t.differing[reason.text].push_back(*w.where + " " + address + " =" + (text != nullptr ? text : "?") +
                                             ": cached " + describe(cached, cachedErr) + ", engine " +
                                             describe(mine, err));
          Pal_Mem_free(text);
        }
        // Released only now because describe and same read the texts these values point to.
        SSheet_Value_finalise(&mine);
        SSheet_Value_finalise(&cached);
        // A formula's error is tallied, not returned from the callback.
        return 0;
      },
      &walk);
}

// The loop ends at the first index without a worksheet, not at the first without a grid, so a
// sheet that has no grid does not hide those behind it. Sheets are labelled from 1: the first one
// of a.xls is a.xls#1.
void checkWorkbook(WenaxContext *ctx, CompactTable_Workbook *workbook, const std::string &file,
                   bool recalculatedOnLoad, Tally *tally) {
  if (workbook == nullptr) return;
  for (int32_t i = 0; CompactTable_Workbook_getWorksheetByIndex(workbook, i) != nullptr; i++) {
    CompactTable *grid = CompactTable_Workbook_getTableBySheetIndex(workbook, i);
    checkGrid(ctx, workbook, grid, file + "#" + std::to_string(i + 1), recalculatedOnLoad, tally);
  }
}

// The two service tables are members because the installers are handed pointers to them; TearDown
// takes them out again before the fixture goes.
class CachedValues : public qz_test::ModelTest {
 protected:
  CachedValues()
      : ModelTest("qzcached", {.propertiesName = u"QZCachedTest", .callbackHandlers = false, .zip = true,
                               .visual = true}) {}
  void SetUp() override {
    ModelTest::SetUp();
    ASSERT_EQ(SSheet_initialise(ctx_), 0);
    Edr_Style_installServices();
    // Clearing the table first leaves each service that is not set below null.
    grids_ = Edr_CompactTableServices{};
    grids_.destroy = CompactTable_destroy;
    grids_.recalculate = CompactTable_recalculate;
    Edr_Services_installCompactTable(&grids_);
    // The workbooks' drawings are emitted and freed as the engine has them.
    Edr_Services_installGraphics(Display_graphicsServices());
    Edr_Services_installImage(Drawing_imageServices());
    CompactTable_installDrawingServices(&drawings_);
    // The document comes last, when the services its grids and drawings depend on are in place.
    newDocument();
  }
  void TearDown() override {
    // The document must go first: freeing its grids and drawings uses the services that are
    // uninstalled next.
    dropDocument();
    Edr_Services_installCompactTable(nullptr);
    Edr_Services_installGraphics(nullptr);
    Edr_Services_installImage(nullptr);
    CompactTable_installDrawingServices(nullptr);
    SSheet_finalise(ctx_);
    ModelTest::TearDown();
  }

  // Gives an empty list when the corpus directory cannot be read, as the error goes to ec instead
  // of being thrown; the tests then skip. Extensions must match exactly, so .xls does not pick up
  // .xlsx.
  static std::vector<std::string> files(std::initializer_list<const char *> extensions) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator(qz_test::corpusPath("sheet"), ec))
      for (const char *extension : extensions)
        if (entry.path().extension() == extension) out.push_back(entry.path().string());
    // Directory order is unspecified; sorting keeps the printed lists comparable between runs.
    std::sort(out.begin(), out.end());
    return out;
  }

  Edr_CompactTableServices grids_{};
  const CompactTable_DrawingServices drawings_{Escher_Drawing_destroy};
};

// Prints the figures and every differing formula by reason, and checks that at least 95% of the formulas
// taken agree once those that differ by the engine's own rules are set apart.
void report(const char *what, int workbooks, const Tally &t) {
  // With 1000 taken, 930 agreeing and 30 differing by a rule this prints 93.00% and then 930 of
  // 970, 95.88%. A zero divisor prints as 100%.
  std::printf("%s: %d workbooks, %d formulas, %d taken, %d give their cached value (%.2f%%); %d differ by the "
              "engine's rules, %.2f%% of the rest agree\n",
              what, workbooks, t.formulas, t.taken, t.agreed, t.taken != 0 ? 100.0 * t.agreed / t.taken : 100.0,
              t.ruled, t.taken - t.ruled != 0 ? 100.0 * t.agreed / (t.taken - t.ruled) : 100.0);
  for (const auto &[reason, count] : t.left) std::printf("  left out, %s: %d\n", reason.c_str(), count);
  for (const auto &[reason, list] : t.differing) {
    std::printf("  differ, %s: %zu\n", reason.c_str(), list.size());
    for (const std::string &d : list) std::printf("    %s\n", d.c_str());
  }
  // With nothing taken the next check would be 0 >= 0 and pass, so an empty run has to fail here.
  ASSERT_GT(t.taken, 0);
  // Whole-number form of agreed / (taken - ruled) >= 0.95: for 930 of 970 it compares 93000 with
  // 92150.
  EXPECT_GE(t.agreed * 100, (t.taken - t.ruled) * 95);
}

TEST_F(CachedValues, XlsxFormulasGiveTheirCachedValues) {
  const std::vector<std::string> packages = files({".xlsx", ".xlsm"});
  if (packages.empty()) GTEST_SKIP() << "no corpus";
  // A run of the tool that only prints its version tells whether it is installed.
  if (std::system("unzip -v >/dev/null 2>&1") != 0) GTEST_SKIP() << "no unzip";
  Tally tally;
  int imported = 0;
  for (const std::string &path : packages) {
    const std::string name = std::filesystem::path(path).filename().string();
    // Entity bombs are refused by design; a ZIP tool's refusal means there is no package to read.
    if (name.find("54764-2") != std::string::npos || name.find("xmlbomb") != std::string::npos) continue;
    // Tests the archive without unpacking it; a non-zero exit passes over the package.
    if (std::system(("unzip -tqq '" + path + "' >/dev/null 2>&1").c_str()) != 0) continue;
    // Each package gets a document of its own, so the workbook fetched below cannot be one left by
    // the package before.
    newDocument();
    // A package that does not import is printed and skipped without failing the test; the count of
    // imported ones shows it.
    if (long err = withOoxmlContext(path, Spreadsheetml_translateDoc)) {
      std::printf("  not imported (%ld): %s\n", err, name.c_str());
      continue;
    }
    imported++;
    // False here: formulas flagged to calculate on load are compared too, since their cells still
    // hold the file's values.
    checkWorkbook(ctx_, CompactTable_Workbook_retrieveFromEdr(doc_), name, false, &tally);
  }
  report("XLSX", imported, tally);
}

TEST_F(CachedValues, XlsFormulasGiveTheirCachedValues) {
  const std::vector<std::string> workbooks = files({".xls"});
  if (workbooks.empty()) GTEST_SKIP() << "no corpus";
  Tally tally;
  int imported = 0;
  for (const std::string &path : workbooks) {
    newDocument();
    Url *u = urlOf(path);
    Ole_docFile *compound = nullptr;
    // The 1 is just a non-zero result that makes the steps below skip the file.
    long err = u != nullptr ? Ole_docFile_open(u, &compound, ctx_) : 1;
    Url_destroy(u);
    if (err == 0) err = Excel_translateFile(ctx_, nullptr, nullptr, compound, doc_, root_);
    // The compound file is closed before the check, which works on the document alone.
    Ole_docFile_close(&compound);
    if (err != 0) continue;
    imported++;
    // True here: formulas flagged to calculate on load are left out, because the import has
    // already recalculated them.
    checkWorkbook(ctx_, CompactTable_Workbook_retrieveFromEdr(doc_), std::filesystem::path(path).filename().string(),
                  true, &tally);
  }
  report("XLS", imported, tally);
}

// With the table-validation flag on, no corpus workbook's stored cells disagree with their cell-format
// entries: the check dumps nothing.
std::string g_dumped;

TEST_F(CachedValues, XlsCellsPassTheTableValidation) {
  const std::vector<std::string> workbooks = files({".xls"});
  if (workbooks.empty()) GTEST_SKIP() << "no corpus";
  // The property is set first and SSheet then started afresh to pick it up; the assertion on
  // SSheet_validatesTables confirms that it did.
  Pal_Properties_setInt(ctx_, ctx_->properties, SSheet_Key_ValidateTables, 1, 0);
  SSheet_finalise(ctx_);
  ASSERT_EQ(SSheet_initialise(ctx_), 0);
  ASSERT_EQ(SSheet_validatesTables(ctx_), 1);
  g_dumped.clear();
  // The observer is a plain function pointer and can capture nothing, so the text is gathered in a
  // global.
  Pal_Debug_setObserver([](const char *text) { g_dumped += text; });
  int imported = 0;
  uint64_t cells = 0;
  std::string dumpedFor;
  for (const std::string &path : workbooks) {
    newDocument();
    // Growth of the dump beyond this size puts the blame on the current file.
    size_t before = g_dumped.size();
    Url *u = urlOf(path);
    Ole_docFile *compound = nullptr;
    long err = u != nullptr ? Ole_docFile_open(u, &compound, ctx_) : 1;
    Url_destroy(u);
    if (err == 0) err = Excel_translateFile(ctx_, nullptr, nullptr, compound, doc_, root_);
    Ole_docFile_close(&compound);
    // Comes before the test of err, so that a file that dumps something and then fails to import
    // is named too.
    if (g_dumped.size() != before) dumpedFor += std::filesystem::path(path).filename().string() + "\n";
    if (err != 0) continue;
    imported++;
    CompactTable_Workbook *wb = CompactTable_Workbook_retrieveFromEdr(doc_);
    for (int32_t i = 0; wb != nullptr && CompactTable_Workbook_getWorksheetByIndex(wb, i) != nullptr; i++) {
      CompactTable *t = CompactTable_Workbook_getTableBySheetIndex(wb, i);
      if (t != nullptr && t->cells != nullptr) cells += t->cells->count;
    }
  }
  // The observer goes first, then the flag is cleared and SSheet restarted, which leaves it
  // initialised for TearDown to finalise.
  Pal_Debug_setObserver(nullptr);
  Pal_Properties_setInt(ctx_, ctx_->properties, SSheet_Key_ValidateTables, 0, 0);
  SSheet_finalise(ctx_);
  ASSERT_EQ(SSheet_initialise(ctx_), 0);
  std::printf("%d workbooks imported with the table validation on, %llu cells checked\n", imported,
              static_cast<unsigned long long>(cells));
  // Without any cells the check below would pass having shown nothing.
  EXPECT_GT(cells, 0u);
  // Compares the list of file names rather than the dump, so a failure says which workbooks to
  // look at.
  EXPECT_EQ(dumpedFor, "");
}

}  // namespace
