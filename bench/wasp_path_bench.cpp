// Paths in their inner loops: glyph-sized outlines built, compressed and walked, and dashed polylines
// stroked with round joins.
#include "wasp/path.h"
#include "wasp/stroke.h"

#include <benchmark/benchmark.h>

#include "glyph_outline.h"

#include <cstdint>
#include <random>
#include <vector>

namespace {

// A glyph-like outline: two closed contours of quadratic and cubic curves and lines in 16.16 units.
void buildGlyph(Wasp_Path *p, int32_t seed) {
  const int32_t s = 0x800 + (seed & 0xFF);
  buildGlyphOutline(p, s);
}

long countPoint(const int32_t *points, void *user, const int32_t *, const int32_t *) {
  *static_cast<int64_t *>(user) += points[0];
  return 0;
}

const Wasp_Path_ElementFns kCount = {{nullptr, countPoint, nullptr, nullptr, nullptr, countPoint, countPoint,
                                      countPoint, nullptr, countPoint, nullptr, nullptr, nullptr, nullptr, nullptr,
                                      nullptr}};

void BM_GlyphBuildCompressWalk(benchmark::State &state) {
  // The engine heap hands a wholly free host block back to the system; a resident path keeps it, as the
  // rest of a running engine does.
  Wasp_Path *resident;
  Wasp_Path_create(&resident, Wasp_Path_DefaultResolution);
  int64_t sum = 0;
  int32_t seed = 0;
  for (auto _ : state) {
    Wasp_Path *p;
    Wasp_Path_create(&p, Wasp_Path_DefaultResolution);
    buildGlyph(p, seed++);
    Wasp_Path_compress(p);
    Wasp_Path_processElements(p, &kCount, &sum);
    Wasp_Path_destroy(p);
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
  Wasp_Path_destroy(resident);
}
BENCHMARK(BM_GlyphBuildCompressWalk)->Iterations(1000000);

void BM_StrokeDashedPolylineRoundJoins(benchmark::State &state) {
  std::mt19937 rng(3);
  Wasp_Path *src;
  Wasp_Path_create(&src, Wasp_Path_DefaultResolution);
  // A chart-like polyline of 20 points across 4 inches.
  Wasp_Path_moveTo(src, 0, 0);
  for (int i = 1; i < 20; ++i) Wasp_Path_lineTo(src, i * 0xD000, static_cast<int32_t>(rng() % 0x20000));
  static const int32_t dash[] = {0x2000, 0x1000, -1};
  Wasp_StrokeStyle style = {};
  style.flags = Wasp_StrokeStyle_makeFlags(Wasp_Join_Round, Wasp_Cap_Round, Wasp_Cap_Round);
  style.width = 0x400;
  style.mitreLimit = 0x1000;
  style.dash = dash;
  Wasp_Path *out;
  Wasp_Path_create(&out, Wasp_Path_DefaultResolution);
  int64_t words = 0;
  for (auto _ : state) {
    Wasp_Path_clear(out);
    Wasp_Path_stroke(nullptr, src, out, nullptr, &style, 0x10000, nullptr);
    words += Wasp_Path_getInternalDataSize(out);
  }
  benchmark::DoNotOptimize(words);
  state.SetItemsProcessed(state.iterations());
  Wasp_Path_destroy(out);
  Wasp_Path_destroy(src);
}
BENCHMARK(BM_StrokeDashedPolylineRoundJoins)->Iterations(100000);

}  // namespace

BENCHMARK_MAIN();
