// The number formatter, which every formatted cell and chart label goes through: 100,000 values in General,
// "#,##0.00", "dd/mm/yyyy hh:mm" and "# ?/?", beside the system's "%.15g" of the same values.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "compacttable/numberformat.h"
#include "compacttable/services.h"
#include "pal/mem.h"
#include "ssheet/general.h"

namespace {

constexpr int kValues = 100000;

// Values as sheets hold them: money, dates with times, ratios and whole numbers.
const std::vector<double> &values() {
  static const std::vector<double> v = [] {
    std::vector<double> out;
    double x = 0.37;
    for (int i = 0; i < kValues; i++) {
      x = x * 1.618034 + 0.1;
      if (x > 1e7) x = 0.013;
      out.push_back(i % 4 == 0 ? 30000 + i % 20000 + (i % 97) / 97.0 : i % 4 == 1 ? -x : i % 4 == 2 ? x / 100 : i);
    }
    return out;
  }();
  return v;
}

void installEngine() {
  static CompactTable_EngineServices table = [] {
    CompactTable_EngineServices t = {};
    t.applyGeneralFormat = SSheet_applyGeneralFormat;
    t.toDecimal = SSheet_toDecimal;
    t.toScientific = SSheet_toScientific;
    return t;
  }();
  CompactTable_installEngineServices(&table);
}

void formatAll(benchmark::State &state, uint16_t id, const char16_t *format) {
  installEngine();
  const std::vector<double> &v = values();
  CompactTable_DataFormatRequest request = {};
  request.formatId = id;
  request.formatString = format;
  request.valueKind = CompactTable_Value_Double;
  request.flags = compacttable_format::kShowZeros;
  request.generalWidth = 11 * 256;
  request.locale = "en-gb";
  request.bufferSize = compacttable_format::kDefaultBufferSize;
  // A running engine always holds memory, so the heap keeps its block between texts as it does in use.
  void *held = Pal_Mem_malloc(64);
  for (auto _ : state) {
    for (double x : v) {
      request.value = &x;
      CompactTable_SharedString out = {};
      CompactTable_decodeXLSDataFormat(&request, &out);
      benchmark::DoNotOptimize(out.text);
      Pal_Mem_free(out.text);
    }
  }
  Pal_Mem_free(held);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kValues);
}

void general(benchmark::State &state) { formatAll(state, 0, nullptr); }
void money(benchmark::State &state) { formatAll(state, 164, u"#,##0.00"); }
void dateTime(benchmark::State &state) { formatAll(state, 164, u"dd/mm/yyyy hh:mm"); }
void fraction(benchmark::State &state) { formatAll(state, 164, u"# ?/?"); }

void systemPrintf(benchmark::State &state) {
  const std::vector<double> &v = values();
  char buffer[32];
  for (auto _ : state)
    for (double x : v) benchmark::DoNotOptimize(std::snprintf(buffer, sizeof buffer, "%.15g", x));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kValues);
}

}  // namespace

BENCHMARK(systemPrintf)->Unit(benchmark::kMillisecond);
BENCHMARK(general)->Unit(benchmark::kMillisecond);
BENCHMARK(money)->Unit(benchmark::kMillisecond);
BENCHMARK(dateTime)->Unit(benchmark::kMillisecond);
BENCHMARK(fraction)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
