// The string dictionary as importers use it: finding element and style names, interning new ones, and
// building short texts.
#include "text/ustrbuffer.h"
#include "text/ustrdict.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

// Distinct names shaped like element and style names ("w:pPr12", "Heading3_7" ...).
std::vector<std::u16string> names(size_t n) {
  static const char16_t *const stems[] = {u"w:pPr", u"w:rPr", u"Heading", u"a:solidFill", u"TableGrid", u"Normal"};
  std::vector<std::u16string> out;
  for (size_t i = 0; i < n; ++i) {
    std::u16string s = stems[i % 6];
    for (size_t v = i; v != 0; v /= 10) s += static_cast<char16_t>(u'0' + v % 10);
    out.push_back(s);
  }
  return out;
}

void BM_UstrdictFind(benchmark::State &state) {
  auto words = names(static_cast<size_t>(state.range(0)));
  Ustrdict *d = Ustrdict_create(nullptr);
  for (const auto &w : words) Ustrdict_addString(d, w.c_str());
  std::mt19937 rng(3);
  uint64_t sum = 0;
  for (auto _ : state) sum += Ustrdict_findString(d, words[rng() % words.size()].c_str());
  benchmark::DoNotOptimize(sum);
  Ustrdict_destroy(d);
}
BENCHMARK(BM_UstrdictFind)->Arg(64)->Arg(1024)->Arg(16384);

// Interning n distinct names into a fresh dictionary: one text reallocation and one array move each.
void BM_UstrdictAddDistinct(benchmark::State &state) {
  auto words = names(static_cast<size_t>(state.range(0)));
  std::vector<std::u16string> shuffled = words;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(5));
  for (auto _ : state) {
    Ustrdict *d = Ustrdict_create(nullptr);
    for (const auto &w : shuffled) benchmark::DoNotOptimize(Ustrdict_addString(d, w.c_str()));
    Ustrdict_destroy(d);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_UstrdictAddDistinct)->Arg(1024)->Arg(8192);

// Short texts stay in the builder's inline store.
void BM_UstrbufferShortText(benchmark::State &state) {
  for (auto _ : state) {
    Ustrbuffer b;
    Ustrbuffer_initialise(&b);
    Ustrbuffer_append(&b, u"Heading", -1);
    Ustrbuffer_appendChar(&b, " 1", -1);
    benchmark::DoNotOptimize(b.text);
    Ustrbuffer_finalise(&b);
  }
}
BENCHMARK(BM_UstrbufferShortText);

}  // namespace

BENCHMARK_MAIN();
