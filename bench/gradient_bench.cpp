// Gradient fill bitmaps of a 1,920 × 1,080 screen: a circular gradient made for the first drawing of a figure
// (the scanline cores, per screen format, colour and alpha) against the same drawing served from the cache.
#include <benchmark/benchmark.h>

#include "api/engine.h"
#include "image/cache.h"
#include "image/complex_fill.h"
#include "image/gradient.h"
#include "image/gradient_bitmap.h"
#include "pal/context.h"
#include "properties/properties.h"
#include "wasp/bitmap.h"
#include "wasp/screen.h"

namespace {

constexpr int32_t kWidth = 1920, kHeight = 1080;

struct Fixture {
  WenaxContext *ctx = nullptr;
  Gradient_Fill *gradient = nullptr;
  // Stays false when any step of the constructor fails. The benchmarks test it before calling
  // fill, which dereferences the gradient.
  bool ready = false;

  Fixture() {
    if (Wenax_createEngine(&ctx) != 0 || Wenax_startEngine(&ctx) != 0) return;
    Pal_Properties_setInt(ctx, ctx->properties, ImageCache_CapacityKey, 32u << 20, 0);
    // Starting the engine may already have set up the complex fills, so they are initialised only
    // if absent, and after the cache capacity has been set.
    if (ctx->complexFills == nullptr && ComplexFill_initialise(ctx) != 0) return;
    // A circle centred on a page box of 20 by 11.25 inches (the screen at 96 dots per inch), three stops.
    Gradient_Style *style = nullptr;
    if (Gradient_Style_create(&style, 3, nullptr) != 0) return;
    style->kind = Gradient_Kind_Circular;
    // These are fixed-point numbers with 16 fraction bits, so 0x8000 is one half; the stops below
    // lie at 0, 0.5 and 1.
    style->g0 = style->g1 = 0x8000;
    style->g2 = 0x8000;
    const Gradient_Stop stops[3] = {{0, 0xFFFFFFFF}, {0x8000, 0x3366CCC0}, {0x10000, 0x00000040}};
    for (int i = 0; i < 3; i++) Gradient_StyleStops_fill(style, i, &stops[i]);
    // Dividing after the shift keeps the fraction: (45 << 16) / 4 is 737,280, which is 11.25 in
    // 16.16 fixed point.
    const BoundingBox page{0, 0, 20 << 16, (45 << 16) / 4};
    const long err = Gradient_Fill_create(&gradient, style, &page);
    Gradient_Style_destroy(style);
    ready = err == 0;
  }

  // Returns a new description with a null cache handle. Its colour table and transform point into
  // the fixture's gradient, so it must not outlive the fixture.
  ComplexFill_GradientFill fill() const {
    ComplexFill_GradientFill f = {};
    f.colourTable = {256, reinterpret_cast<const uint32_t *>(gradient->ramp->pixels)};
    f.transform = &gradient->transform;
    f.context = ctx;
    f.baseResolution = 0x10000;
    f.resolutionScaling = 1;
    f.flags = ComplexFill_GradientFlags_Circular;
    return f;
  }
};

Fixture &fixture() {
  static Fixture f;
  return f;
}

// Makes the bitmap and releases it through the destroy function that matches its kind. The handle
// stays in f afterwards, and the callers use it to draw again from the cache or to drop the entry.
// The area is a separate copy because create takes it as writable, while box stays constant.
long draw(ComplexFill_GradientFill *f, Wasp_Screen *screen, bool alpha) {
  const BoundingBox box{0, 0, kWidth, kHeight};
  BoundingBox area = box;
  int32_t format = 0;
  Wasp_Bitmap *b = nullptr;
  const long err = alpha ? ComplexFill_LinearAlpha_create(f, &format, &b, &area, &box, 0, 0, screen, 96)
                         : ComplexFill_LinearBitmap_create(f, &format, &b, &area, &box, 0, 0, screen, 96);
  if (err == 0) benchmark::DoNotOptimize(b->pixels[0]);
  if (alpha)
    ComplexFill_LinearAlpha_destroy(f, b);
  else
    ComplexFill_LinearBitmap_destroy(f, b);
  return err;
}

Wasp_Screen screenOf(int32_t format) {
  Wasp_Screen s = {};
  s.colour.format = format;
  s.colour.width = kWidth;
  s.colour.height = kHeight;
  return s;
}

// range(0): the screen format; range(1): 1 for the alpha bitmap.
void BM_CircularGradientFirstDrawing(benchmark::State &state) {
  Fixture &fx = fixture();
  if (!fx.ready) return state.SkipWithError("engine start-up failed");
  Wasp_Screen screen = screenOf(static_cast<int32_t>(state.range(0)));
  for (auto _ : state) {
    ComplexFill_GradientFill f = fx.fill();
    if (draw(&f, &screen, state.range(1) != 0) != 0) return state.SkipWithError("gradient bitmap failed");
    // Dropping the cache entry after each drawing makes the next iteration compute the bitmap
    // again, so the loop measures first drawings only.
    ComplexFill_CacheHandle_invalidate(f.handle);
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_CircularGradientFirstDrawing)
    ->ArgNames({"format", "alpha"})
    ->Args({Wasp_Format_B5G6R5, 0})
    ->Args({Wasp_Format_B5G5R5X1, 0})
    ->Args({Wasp_Format_G8, 0})
    ->Args({Wasp_Format_B5G6R5, 1})
    ->Unit(benchmark::kMillisecond);

void BM_CircularGradientFromCache(benchmark::State &state) {
  Fixture &fx = fixture();
  if (!fx.ready) return state.SkipWithError("engine start-up failed");
  Wasp_Screen screen = screenOf(Wasp_Format_B5G6R5);
  ComplexFill_GradientFill f = fx.fill();
  // This untimed drawing fills the cache. A null handle means nothing was kept, and the loop would
  // then time the computation instead of the cache, so the run is skipped.
  if (draw(&f, &screen, false) != 0 || f.handle == nullptr) return state.SkipWithError("not cached");
  for (auto _ : state) {
    // The same f is passed each time, because it carries the handle from the first drawing.
    if (draw(&f, &screen, false) != 0) return state.SkipWithError("gradient bitmap failed");
  }
  // The library may call this function several times with growing iteration counts; dropping the
  // entry lets each call start by filling the cache itself.
  ComplexFill_CacheHandle_invalidate(f.handle);
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_CircularGradientFromCache)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
