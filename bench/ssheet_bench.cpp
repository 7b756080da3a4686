// The spreadsheet engine's number texts, which every cell of a sheet goes through: the General format with
// and without a column width, and number texts read back, beside the system's "%.15g".
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ssheet/general.h"
#include "ssheet/value.h"

namespace {

// Values as sheets hold them: whole numbers, money, ratios, tiny and huge ones.
std::vector<double> values() {
  std::vector<double> v;
  double x = 0.37;
  for (int i = 0; i < 1024; i++) {
    x = x * 1.618034 + 0.1;
    if (x > 1e22) x = 1e-12;
    v.push_back(i % 4 == 0 ? static_cast<double>(i * 37) : i % 4 == 1 ? x / 1000 : x);
  }
  return v;
}

void generalUnlimited(benchmark::State &state) {
  std::vector<double> v = values();
  char buffer[32];
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(SSheet_applyGeneralFormat(buffer, sizeof buffer, 0, v[i++ & 1023]));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void generalInColumn(benchmark::State &state) {
  std::vector<double> v = values();
  char buffer[32];
  size_t i = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(SSheet_applyGeneralFormat(buffer, sizeof buffer, 8 * 256, v[i++ & 1023]));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void systemPrintf(benchmark::State &state) {
  std::vector<double> v = values();
  char buffer[32];
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(std::snprintf(buffer, sizeof buffer, "%.15g", v[i++ & 1023]));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void numberTexts(benchmark::State &state) {
  std::vector<std::u16string> texts;
  for (double x : values()) {
    char buffer[32];
    SSheet_applyGeneralFormat(buffer, sizeof buffer, 0, x);
    std::u16string t;
    for (const char *c = buffer; *c != '\0'; c++) t += static_cast<char16_t>(*c);
    texts.push_back(t);
  }
  texts[7] = u" 1,234,567.5 ";
  size_t i = 0;
  double out = 0;
  for (auto _ : state) benchmark::DoNotOptimize(SSheet_parseStringForNumber(texts[i++ & 1023].c_str(), &out));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

BENCHMARK(generalUnlimited);
BENCHMARK(generalInColumn);
BENCHMARK(systemPrintf);
BENCHMARK(numberTexts);

}  // namespace

BENCHMARK_MAIN();
