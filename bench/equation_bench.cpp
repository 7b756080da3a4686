// Equation road figures: a typical script converted, a typical script converted and typeset, and a script of
// 65,535 characters through both (the keyword table's 209 passes dominate the conversion).
#include <benchmark/benchmark.h>

#include <string>

#include "equation/HanEqToLatex.h"
#include "mathkit/counting_graphics.h"
#include "mathkit/tex.h"

namespace {

const std::wstring kTypical =
    L"x = {-b + sqrt {b^2 - 4ac}} over {2a} + sum _{k=1} ^{n} alpha _k LEFT ( {1} over {k} RIGHT )";

// Adds whole scripts joined by " # ", three characters each. The loop test counts the next piece
// before adding it, so the result stays below 65,535 characters and never ends inside a script.
std::wstring longScript() {
  std::wstring s;
  while (s.size() + kTypical.size() + 3 < 65535) s += kTypical + L" # ";
  return s;
}

// Runs the whole road on each call: conversion, parsing, then drawing into a fresh
// CountingGraphics. Reading the width afterwards keeps the result in use.
void typeset(const std::wstring &script, benchmark::State &state) {
  std::wstring latex = equation::convertHanEQtoLaTeX(script);
  auto render = tex::LaTeX::parse(latex, 720, 10.0f, 10.0f / 3, 0xFF424242);
  tex::CountingGraphics g;
  render->draw(g, 0, 0);
  benchmark::DoNotOptimize(render->getWidth());
  (void)state;
}

void BM_ConvertTypical(benchmark::State &state) {
  for (auto _ : state) benchmark::DoNotOptimize(equation::convertHanEQtoLaTeX(kTypical));
}
BENCHMARK(BM_ConvertTypical);

void BM_ConvertAndTypesetTypical(benchmark::State &state) {
  for (auto _ : state) typeset(kTypical, state);
}
BENCHMARK(BM_ConvertAndTypesetTypical);

void BM_ConvertAndTypesetLong(benchmark::State &state) {
  // Built before the loop, so making the script is not timed.
  const std::wstring script = longScript();
  for (auto _ : state) typeset(script, state);
  // size() counts wide characters, so the rate reads as characters a second.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(script.size()));
}
BENCHMARK(BM_ConvertAndTypesetLong)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
