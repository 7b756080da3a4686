// The engine's formatter against the C library's snprintf on the formats the engine uses most.
#include "pal/format.h"

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

// Engine and System expose the same static run, so each benchmark template is instantiated once
// per formatter with the same format, arguments and buffer size.
struct Engine {
  template <class... A>
  static int run(char *buffer, size_t size, const char *format, A... args) {
    return str_format(buffer, size, format, args...);
  }
};

struct System {
  template <class... A>
  static int run(char *buffer, size_t size, const char *format, A... args) {
    return std::snprintf(buffer, size, format, args...);
  }
};

template <class F>
void integers(benchmark::State &state) {
  char buffer[64];
  int i = 0;
  for (auto _ : state) {
    // The unsigned factor converts i to unsigned, so the product wraps modulo 2^32 instead of
    // overflowing: i = 1 prints "1:9e3779b1".
    benchmark::DoNotOptimize(F::run(buffer, sizeof buffer, "%d:%08x", i, i * 2654435761u));
    ++i;
  }
}

template <class F>
void doubles(benchmark::State &state) {
  char buffer[64];
  double v = 0.1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(F::run(buffer, sizeof buffer, "%.15g %.2f", v, v));
    // The value moves on with each pass, so the digits to convert keep changing: 0.1 is followed
    // by 0.4700123.
    v = v * 1.000123 + 0.37;
  }
}

template <class F>
void texts(benchmark::State &state) {
  char buffer[128];
  for (auto _ : state)
    benchmark::DoNotOptimize(F::run(buffer, sizeof buffer, "<%s %s=\"%-12s\">", "w:p", "w:val", "center"));
}

BENCHMARK(integers<Engine>);
BENCHMARK(integers<System>);
BENCHMARK(doubles<Engine>);
BENCHMARK(doubles<System>);
BENCHMARK(texts<Engine>);
BENCHMARK(texts<System>);

}  // namespace

BENCHMARK_MAIN();
