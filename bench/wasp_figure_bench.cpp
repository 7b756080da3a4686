// Figures on a 2,000 × 2,000 b5g6r5 screen through the engine's own plotters: glyph masks made from edge
// buffers and drawn (masks/s), and small path figures and glyph masks drawn through Wasp_Figure_display
// (figures/s).
#include "pal/context.h"
#include "pal/mem.h"
#include "wasp/clip_mask.h"
#include "wasp/figure.h"
#include "wasp/path.h"
#include "wasp/screen.h"
#include "wasp/span_scan.h"

#include <benchmark/benchmark.h>

#include "glyph_outline.h"

#include <cstdint>
#include <vector>

namespace {

struct Canvas {
  Canvas() : pixels(size_t{2000} * 2000) {
    ctx = static_cast<WenaxContext *>(Pal_Mem_calloc(1, sizeof(WenaxContext)));
    Wasp_initialise(ctx);
    Wasp_Screen_create(ctx, &screen, 2000, 2000, Wasp_Format_B5G6R5, 96, pixels.data());
    Wasp_Figure_create(&figure);
    figure->fill.colour = {Wasp_Format_R8G8B8X8, 0x3080F0};
    figure->alpha.value = {Wasp_Format_G8, 255};
    Wasp_Path_create(&glyph, 0x10000);
    buildGlyphOutline(glyph, 0x444);  // about 20 pixels high at 96 dpi
  }
  ~Canvas() {
    Wasp_Path_destroy(glyph);
    Wasp_Figure_destroy(figure);
    Wasp_Screen_destroy(screen);
    Wasp_finalise(ctx);
    Pal_Mem_free(ctx);
  }
  void show(int32_t x, int32_t y) {
    Wasp_Target t = {screen, nullptr, x, y};
    if (Wasp_Figure_display(figure, nullptr, nullptr, &t) != 0) ++failures;
  }
  int64_t failures = 0;
  std::vector<uint16_t> pixels;
  WenaxContext *ctx = nullptr;
  Wasp_Screen *screen = nullptr;
  Wasp_Figure *figure = nullptr;
  Wasp_Path *glyph = nullptr;
};

Wasp_FigurePath glyphFigure(const Wasp_Path *p, const Wasp_Transform *t) {
  Wasp_FigurePath f = {};
  f.path = p;
  f.aa = 3;
  f.transform = t;
  return f;
}

// Making a glyph's mask (scan conversion into an edge buffer, then run coding) and drawing it once.
void BM_GlyphMaskMakeAndDraw(benchmark::State &state) {
  Canvas c;
  int64_t masks = 0;
  for (auto _ : state) {
    for (int i = 0; i < 10000; ++i) {
      // Sub-pixel phases make each mask a fresh one, as a glyph cache meets them.
      Wasp_Transform t = {0x10000, 0, 0, 0x10000, (i % 4) * 0x10000 / 384, (i / 4 % 4) * 0x10000 / 384};
      Wasp_FigurePath f = glyphFigure(c.glyph, &t);
      Wasp_ClipMask *m = nullptr;
      if (Wasp_ClipMask_createFromPath(&m, &f, c.screen, 0) != 0) continue;
      c.figure->kind = Wasp_Figure_ClipMask;
      c.figure->object.mask = {m, 96, 0, 0};
      c.show((i % 97) * 20, (i / 97 % 97) * 20);
      Wasp_ClipMask_destroy(m);
    }
    masks += 10000;
  }
  if (c.failures != 0) state.SkipWithError("a figure failed to draw");
  state.counters["masks/s"] = benchmark::Counter(static_cast<double>(masks), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GlyphMaskMakeAndDraw)->Unit(benchmark::kMillisecond);

// Drawing one cached glyph mask all over the screen.
void BM_GlyphMaskDraw(benchmark::State &state) {
  Canvas c;
  Wasp_FigurePath f = glyphFigure(c.glyph, nullptr);
  Wasp_ClipMask *m = nullptr;
  Wasp_ClipMask_createFromPath(&m, &f, c.screen, 0);
  c.figure->kind = Wasp_Figure_ClipMask;
  c.figure->object.mask = {m, 96, 0, 0};
  int64_t figures = 0;
  for (auto _ : state) {
    for (int i = 0; i < 100000; ++i) c.show((i % 97) * 20, (i / 97 % 97) * 20);
    figures += 100000;
  }
  if (c.failures != 0) state.SkipWithError("a figure failed to draw");
  state.counters["figures/s"] = benchmark::Counter(static_cast<double>(figures), benchmark::Counter::kIsRate);
  Wasp_ClipMask_destroy(m);
}
BENCHMARK(BM_GlyphMaskDraw)->Unit(benchmark::kMillisecond);

// Glyph-sized path figures, scan-converted each time.
void BM_PathFigures(benchmark::State &state) {
  Canvas c;
  Wasp_FigurePath f = glyphFigure(c.glyph, nullptr);
  c.figure->kind = Wasp_Figure_Path;
  c.figure->object.path = f;
  int64_t figures = 0;
  for (auto _ : state) {
    for (int i = 0; i < 100000; ++i) c.show((i % 97) * 20, (i / 97 % 97) * 20);
    figures += 100000;
  }
  if (c.failures != 0) state.SkipWithError("a figure failed to draw");
  state.counters["figures/s"] = benchmark::Counter(static_cast<double>(figures), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PathFigures)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
