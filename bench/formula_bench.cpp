// The formula interpreter over a grid of 100,000 rows: =SUM(A1:A100000) and 10,000 formulas =An*2+Bn,
// each beside a plain loop that reads the same cells through the cell-store look-up and does the same sums.
// The interpreter should stay within six times its loop.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "compacttable/cellformat.h"
#include "compacttable/formulas.h"
#include "compacttable/workbook.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "ssheet/formula.h"
#include "ssheet/interpreter.h"
#include "ssheet/names.h"

namespace {

constexpr int32_t kRows = 100000;
// This must not exceed kRows, because formula n reads An and Bn. The range in the SUM text is
// written out by hand, so a change to kRows has to be made there too.
constexpr int32_t kFormulas = 10000;

// One compiled formula. An empty one, with tokenLength 0, is what compile returns when the
// conversion fails.
struct Bytecode {
  std::vector<uint8_t> bytes;
  uint16_t tokenLength = 0;
};

// A workbook with one grid whose columns A and B hold numbers, and the compiled formulas.
class Fixture {
 public:
  // The grid joins the workbook before anything is compiled, because compile passes the workbook
  // to the converter and takes the row and column limits from it.
  Fixture() {
    ctx_ = Wenax_newContext();
    Pal_Thread_initialise(ctx_);
    SSheet_initialiseLanguage(ctx_);
    CompactTable_Workbook_create(1, &workbook_);
    grid_ = static_cast<CompactTable *>(Pal_Mem_calloc(1, sizeof(CompactTable)));
    CompactTable_Workbook_addTable(workbook_, grid_, u"Sheet1", nullptr);
    for (int32_t row = 0; row < kRows; row++)
      for (int32_t column = 0; column < 2; column++) {
        auto *e = static_cast<CompactTable_CellFormat *>(Pal_Mem_calloc(1, sizeof(CompactTable_CellFormat)));
        e->row = static_cast<uint32_t>(row);
        e->column = static_cast<uint32_t>(column);
        e->kind = CompactTable_Value_Double;
        // Each row differs: A3 is stored as row 2, column 0 and holds 1.0, B3 holds 2.0, and so
        // the formula A3*2+B3 gives 4.
        e->value.number = row * 0.5 + column;
        e->sharedString = -1;
        CompactTable_appendFormat(&grid_->cellFormats, e, nullptr);
      }
    sum_ = compile("SUM(A1:A100000)");
    for (int32_t row = 1; row <= kFormulas; row++)
      rows_.push_back(compile("A" + std::to_string(row) + "*2+B" + std::to_string(row)));
  }
  // Teardown starts with the cells, then detaches the grid from the workbook before either is
  // freed. The context goes last, since the language and thread finalisers still take it.
  ~Fixture() {
    CompactTable_cleanupCellFormat(&grid_->cellFormats);
    CompactTable_Workbook_removeTable(grid_);
    Pal_Mem_free(grid_);
    CompactTable_Workbook_destroy(workbook_);
    SSheet_finaliseLanguage(ctx_);
    Pal_Thread_finalise(ctx_);
    Pal_Mem_free(ctx_);
  }

  // Every call sets up a new parser context and value, so that cost is part of each formula's
  // time. The number is copied out before the value is finalised, and b must stay alive throughout
  // because the parser gets a pointer into its bytes.
  double evaluate(const Bytecode &b) {
    SSheet_ParserContext cx;
    SSheet_setupParserContext(&cx, b.bytes.data(), b.tokenLength, static_cast<uint16_t>(b.bytes.size()), grid_, ctx_,
                              nullptr, nullptr);
    SSheet_Value v = {};
    SSheet_formulaParser(&cx, &v);
    double x = SSheet_Value_getValue(&v);
    SSheet_Value_finalise(&v);
    return x;
  }
  // A missing cell, or one that holds no double, counts as 0.0. The plain loops pay for this
  // look-up on each cell they read.
  double cell(int32_t row, int32_t column) const {
    const CompactTable_CellAddress a = {row, column};
    const CompactTable_CellFormat *e = CompactTable_findCellFormat(grid_->cellFormats, &a);
    return e != nullptr && e->kind == CompactTable_Value_Double ? e->value.number : 0.0;
  }

  Bytecode sum_;
  std::vector<Bytecode> rows_;

 private:
  Bytecode compile(const std::string &text) {
    SSheet_FormulaSource source = {ctx_, text.c_str(), static_cast<int32_t>(text.size()), 0, 0};
    SSheet_FormulaOutput out = {};
    out.maxColumn = workbook_->maxColumn;
    out.maxRow = workbook_->maxRow;
    Bytecode b;
    if (SSheet_convertFormulaToBytecode(workbook_, &source, &out) == 0) {
      b.bytes.assign(out.station.data, out.station.data + out.station.length);
      b.tokenLength = out.station.length;
    }
    // The output buffer is released whether or not the conversion succeeded; on success its bytes
    // have already been copied into b.
    Pal_Mem_free(out.station.data);
    return b;
  }

  WenaxContext *ctx_ = nullptr;
  CompactTable_Workbook *workbook_ = nullptr;
  CompactTable *grid_ = nullptr;
};

// The fixture is built on first use and shared by the four benchmarks, each of which fetches it
// before its timing loop, so the set-up is not measured.
Fixture &fixture() {
  static Fixture f;
  return f;
}

void sumFormula(benchmark::State &state) {
  Fixture &f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(f.evaluate(f.sum_));
  state.SetItemsProcessed(state.iterations() * kRows);
}

void sumLoop(benchmark::State &state) {
  Fixture &f = fixture();
  for (auto _ : state) {
    double sum = 0;
    for (int32_t row = 0; row < kRows; row++) sum += f.cell(row, 0);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void rowFormulas(benchmark::State &state) {
  Fixture &f = fixture();
  for (auto _ : state)
    for (const Bytecode &b : f.rows_) benchmark::DoNotOptimize(f.evaluate(b));
  // An item is one formula here, but one cell in the two sum benchmarks, so the item rates of the
  // two pairs are not comparable.
  state.SetItemsProcessed(state.iterations() * kFormulas);
}

void rowLoop(benchmark::State &state) {
  Fixture &f = fixture();
  for (auto _ : state)
    for (int32_t row = 0; row < kFormulas; row++) benchmark::DoNotOptimize(f.cell(row, 0) * 2 + f.cell(row, 1));
  state.SetItemsProcessed(state.iterations() * kFormulas);
}

BENCHMARK(sumFormula)->Unit(benchmark::kMillisecond);
BENCHMARK(sumLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(rowFormulas)->Unit(benchmark::kMillisecond);
BENCHMARK(rowLoop)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
