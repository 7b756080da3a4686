// Bitmap scaling: a photograph reduced at each quality, a screen image enlarged by the Mitchell filter, and
// the two-pass scaler drawing the same window with and without its cached tables.
#include "wasp/bitmap.h"
#include "wasp/scaler.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

namespace {

// Fills a new b5g6r5 bitmap with a diagonal gradient and flips random low bits: 0x0821 has bits 0,
// 5 and 11 set, the lowest of the blue, green and red fields, so neighbouring pixels differ
// slightly. The fixed seed gives the same pixels on every run. The caller destroys the bitmap.
Wasp_Bitmap *noisy(int32_t w, int32_t h) {
  Wasp_Bitmap *b = nullptr;
  Wasp_Bitmap_create(&b, w, h, Wasp_Format_B5G6R5, 96);
  std::mt19937 rng(1);
  for (int32_t y = 0; y < h; ++y) {
    // The row offset is worked out in 64 bits, so a large height times the stride can't overflow
    // an int32_t.
    auto *row = reinterpret_cast<uint16_t *>(b->pixels + int64_t{y} * b->stride);
    for (int32_t x = 0; x < w; ++x) row[x] = static_cast<uint16_t>(((x * 7 + y * 3) & 0xFFFF) ^ (rng() & 0x0821));
  }
  return b;
}

// The benchmark's argument is passed on as the scaler's quality. Both bitmaps are made outside the
// timed loop, and items are destination pixels: 800 x 600 counts 480,000 per iteration, however
// large the source is.
void BM_ScaleQuality(benchmark::State &state, int32_t sw, int32_t sh, int32_t dw, int32_t dh) {
  Wasp_Bitmap *src = noisy(sw, sh), *dst = nullptr;
  Wasp_Bitmap_create(&dst, dw, dh, Wasp_Format_B5G6R5, 96);
  const auto quality = static_cast<int32_t>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(Wasp_Bitmap_scale(nullptr, src, dw, dh, dst, 0, 0, quality));
  state.SetItemsProcessed(state.iterations() * int64_t{dw} * dh);
  Wasp_Bitmap_destroy(dst);
  Wasp_Bitmap_destroy(src);
}
BENCHMARK_CAPTURE(BM_ScaleQuality, reduce_4000x3000_to_800x600, 4000, 3000, 800, 600)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ScaleQuality, enlarge_640x480_to_2560x1920, 640, 480, 2560, 1920)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond);

// Scales 1000 x 800 by one and a half to 1500 x 1200 but draws only the 256 x 256 window at (300,
// 200), so the destination bitmap needs just the window's size.
void BM_ScalerWindow(benchmark::State &state) {
  const bool cached = state.range(0) != 0;
  Wasp_Bitmap *src = noisy(1000, 800), *dst = nullptr;
  Wasp_Bitmap_create(&dst, 256, 256, Wasp_Format_B5G6R5, 96);
  Scaler_Params p = {};
  p.source = src->pixels;
  p.sourceWidth = 1000;
  p.sourceHeight = 800;
  p.sourceStride = src->stride;
  p.destination = dst->pixels;
  p.scaledWidth = 1500;
  p.scaledHeight = 1200;
  p.destinationStride = dst->stride;
  p.windowX = 300;
  p.windowY = 200;
  p.windowWidth = 256;
  p.windowHeight = 256;
  p.cores = &Scaler_Cores_b5g6r5_Interpolated;
  Scaler_CacheHandle *handle = nullptr;
  // The handle outlives the loop and the parameters never change, so tables kept by one call suit
  // the next; the uncached run passes no handle at all.
  for (auto _ : state) benchmark::DoNotOptimize(Scaler_scale(&p, cached ? &handle : nullptr));
  state.SetItemsProcessed(state.iterations() * 256 * 256);
  Scaler_CacheHandle_invalidate(&handle);
  Wasp_Bitmap_destroy(dst);
  Wasp_Bitmap_destroy(src);
}
BENCHMARK(BM_ScalerWindow)->ArgName("cached")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
