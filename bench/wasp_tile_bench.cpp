// Tiling a 1,920 × 1,080 b5g6r5 target from a 64 × 64 source: plain and mirrored repetition, bilinear
// sampling at one and a half times the size, a rotated transform (the general loop) and a nine-patch.
#include "wasp/bitmap.h"
#include "wasp/tile.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

constexpr int32_t kWidth = 1920, kHeight = 1080;

// Each pixel's value comes from its position alone, so every run tiles the same source. The cast
// wraps large sums to 16 bits: at x = 63, y = 63 the sum 69174 is stored as 3638. The caller
// destroys the bitmap.
Wasp_Bitmap *source() {
  Wasp_Bitmap *b = nullptr;
  Wasp_Bitmap_create(&b, 64, 64, Wasp_Format_B5G6R5, 96);
  for (int32_t y = 0; y < 64; ++y) {
    auto *row = reinterpret_cast<uint16_t *>(b->pixels + int64_t{y} * b->stride);
    for (int32_t x = 0; x < 64; ++x) row[x] = static_cast<uint16_t>(x * 1021 + y * 77);
  }
  return b;
}

// With patch set, mirror and smooth are ignored and the nine-patch call runs instead of the tiler.
// Items are target pixels, 2,073,600 per iteration, so the rates of all the variants compare
// directly.
void BM_Tile(benchmark::State &state, Wasp_Transform t, int32_t mirror, int32_t smooth, bool patch) {
  Wasp_Bitmap *src = source(), *dst = nullptr;
  Wasp_Bitmap_create(&dst, kWidth, kHeight, Wasp_Format_B5G6R5, 96);
  Wasp_NinePatch record = {16, 16, 16, 16, kWidth, kHeight};
  for (auto _ : state) {
    long err = patch ? Wasp_Bitmap_9patch(src, dst, &t, 0, &record) : Wasp_Bitmap_tile(src, dst, &t, 0, mirror, smooth);
    benchmark::DoNotOptimize(err);
  }
  state.SetItemsProcessed(state.iterations() * int64_t{kWidth} * kHeight);
  Wasp_Bitmap_destroy(dst);
  Wasp_Bitmap_destroy(src);
}

constexpr Wasp_Transform kIdentity = {0x10000, 0, 0, 0x10000, 0, 0};
// Scale factors are 16.16 fixed point: 0x18000 / 0x10000 = 1.5.
constexpr Wasp_Transform kLarger = {0x18000, 0, 0, 0x18000, 0, 0};
// 0xDDB4 / 0x10000 is about 0.866, the cosine of 30 degrees, and 0x8000 / 0x10000 is 0.5, its
// sine.
constexpr Wasp_Transform kRotated = {0xDDB4, 0x8000, -0x8000, 0xDDB4, 0, 0};  // 30 degrees

// The values after the transform are mirror, smooth and patch; this plain case is the baseline for
// the others.
BENCHMARK_CAPTURE(BM_Tile, repeat, kIdentity, 0, 0, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Tile, mirror, kIdentity, 1, 0, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Tile, bilinear, kLarger, 0, 1, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Tile, rotated, kRotated, 0, 0, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Tile, ninePatch, kIdentity, 0, 0, true)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
