// A tiled picture fill over a 1,920 × 1,080 box: made afresh for every drawing against handed out again from
// the image cache.
#include <benchmark/benchmark.h>

#include "api/engine.h"
#include "image/cache.h"
#include "image/complex_fill.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "properties/properties.h"
#include "wasp/bitmap.h"
#include "wasp/screen.h"

namespace {

// One fixture, built on first use, supplies the engine, a small 16-bit picture and a screen
// description to both variants of the benchmark. Each iteration creates and destroys one tiled
// bitmap through the same fill. The variants differ in whether the fill's handle survives to the
// next iteration or is invalidated and cleared.
constexpr int32_t kWidth = 1920, kHeight = 1080;

// Lends the fixture's own picture without a copy, which is why releaseSource has nothing to free.
long getSource(void *data, Wasp_Bitmap **out, int32_t) {
  *out = static_cast<Wasp_Bitmap *>(data);
  return 0;
}
void releaseSource(void *, Wasp_Bitmap *, int32_t) {}

struct Fixture {
  WenaxContext *ctx = nullptr;
  Wasp_Bitmap *picture = nullptr;
  Wasp_Screen screen = {};

  // The picture is created after the steps that can return early, so a null picture tells
  // BM_TiledFill that one of them failed.
  Fixture() {
    if (Wenax_createEngine(&ctx) != 0 || Wenax_startEngine(&ctx) != 0) return;
    Pal_Properties_setInt(ctx, ctx->properties, ImageCache_CapacityKey, 32u << 20, 0);
    if (ComplexFill_initialise(ctx) != 0) return;
    Wasp_Bitmap_create(&picture, 97, 61, Wasp_Format_B5G6R5, 96);
    // The stride is added before the cast to 16-bit pixels. Values wrap at 65536: x = 96, y = 60
    // gives 66852, stored as 1316.
    for (int32_t y = 0; y < picture->height; ++y)
      for (int32_t x = 0; x < picture->width; ++x)
        reinterpret_cast<uint16_t *>(picture->pixels + int64_t{y} * picture->stride)[x] =
            static_cast<uint16_t>(x * 677 + y * 31);
    screen.colour.format = Wasp_Format_B5G6R5;
    screen.colour.width = kWidth;
    screen.colour.height = kHeight;
  }
  ~Fixture() {
    Wasp_Bitmap_destroy(picture);
    if (ctx == nullptr) return;
    // The context is still needed here, so its memory is freed afterwards.
    finaliseWenax(ctx);
    Pal_Mem_free(ctx);
  }
};

Fixture &fixture() {
  static Fixture f;
  return f;
}

void BM_TiledFill(benchmark::State &state) {
  const bool cached = state.range(0) != 0;
  Fixture &fx = fixture();
  if (fx.picture == nullptr) {
    state.SkipWithError("the engine did not start");
    return;
  }
  // One and a half times the size, turned a little: the general tiling loop with bilinear sampling.
  Wasp_Transform t = {0x17D00, 0x2000, -0x2000, 0x17D00, 0, 0};
  ComplexFill_Picture fill = {};
  fill.getSource = getSource;
  fill.releaseSource = releaseSource;
  fill.data = fx.picture;
  fill.transform = &t;
  fill.context = fx.ctx;
  fill.flags = ComplexFill_Flag_FilterTurned;
  const BoundingBox box = {0, 0, kWidth, kHeight};
  for (auto _ : state) {
    // The call takes the area by non-const pointer, so each iteration starts from a new copy.
    BoundingBox area = box;
    Wasp_Bitmap *bitmap = nullptr;
    int32_t format = 0;
    long err = ComplexFill_BitmapTiled_create(&fill, &format, &bitmap, &area, &box, 0, 0, &fx.screen, 96);
    benchmark::DoNotOptimize(err);
    ComplexFill_BitmapTiled_destroy(&fill, bitmap);
    if (!cached) {
      ComplexFill_CacheHandle_invalidate(fill.handle);
      fill.handle = nullptr;
    }
  }
  ComplexFill_CacheHandle_invalidate(fill.handle);
  // An item is one pixel of the box, 2,073,600 per iteration.
  state.SetItemsProcessed(state.iterations() * int64_t{kWidth} * kHeight);
}
BENCHMARK(BM_TiledFill)->ArgName("cached")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
