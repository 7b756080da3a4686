// URL parsing, resolution and comparison: the key test that rejects unequal URLs against the full
// segment comparison it spares, and the packed form against the unpacked one.
#include "url/url.h"

#include <benchmark/benchmark.h>

namespace {

const char16_t kLink[] = u"https://www.example.org/documents/reports/2024/q3/summary.docx?rev=12#section-4";

void parse(benchmark::State &state) {
  // One URL kept alive holds the heap's block, as a running engine does.
  Url *keep = Url_create(kLink);
  for (auto _ : state) {
    Url *url = Url_create(kLink);
    benchmark::DoNotOptimize(url);
    Url_destroy(url);
  }
  Url_destroy(keep);
}

void resolve(benchmark::State &state) {
  Url *base = Url_create(kLink);
  Url *ref = Url_create(u"../../2023/q4/./images/../chart.png?x=1");
  for (auto _ : state) {
    Url *out = Url_resolve(base, ref);
    benchmark::DoNotOptimize(out);
    Url_destroy(out);
  }
  Url_destroy(ref);
  Url_destroy(base);
}

// Links of a document that differ only late in the path: the key tells them apart at once.
void equivalentMismatch(benchmark::State &state) {
  Url *a = Url_create(kLink);
  Url *b = Url_create(u"https://www.example.org/documents/reports/2024/q3/summary.xlsx?rev=12");
  for (auto _ : state) benchmark::DoNotOptimize(Url_cmpEquivalent(a, b));
  Url_destroy(b);
  Url_destroy(a);
}

void compareMismatch(benchmark::State &state) {
  Url *a = Url_create(kLink);
  Url *b = Url_create(u"https://www.example.org/documents/reports/2024/q3/summary.xlsx?rev=12");
  for (auto _ : state) benchmark::DoNotOptimize(Url_cmp(a, b, 15));
  Url_destroy(b);
  Url_destroy(a);
}

void equivalentPacked(benchmark::State &state) {
  Url *a = Url_create(kLink);
  Url *packed = Url_copyPacked(a);
  for (auto _ : state) benchmark::DoNotOptimize(Url_cmpEquivalent(a, packed));
  Url_destroy(packed);
  Url_destroy(a);
}

void pack(benchmark::State &state) {
  Url *a = Url_create(kLink);
  for (auto _ : state) {
    Url *packed = Url_copyPacked(a);
    benchmark::DoNotOptimize(packed);
    Url_destroy(packed);
  }
  state.counters["bytes"] = static_cast<double>(Url_getPackedSize(a));
  state.counters["unpackedBytes"] = static_cast<double>(Url_getMemoryUsed(a));
  Url_destroy(a);
}

BENCHMARK(parse);
BENCHMARK(resolve);
BENCHMARK(equivalentMismatch);
BENCHMARK(compareMismatch);
BENCHMARK(equivalentPacked);
BENCHMARK(pack);

}  // namespace

BENCHMARK_MAIN();
