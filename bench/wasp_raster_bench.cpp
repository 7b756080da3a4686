// Scan conversion in its inner loops: glyph-sized paths and one large polygon filled at anti-alias level 3
// on a 2,000 × 2,000 b5g6r5 screen, through a minimal solid-colour plotter of the bench's own (the
// engine's sixteen-bit plotters come separately), reported in paths/s and Mpixel/s.
#include "pal/context.h"
#include "pal/mem.h"
#include "wasp/path.h"
#include "wasp/scanconv.h"
#include "wasp/screen.h"
#include "wasp/span_scan.h"

#include <benchmark/benchmark.h>

#include "glyph_outline.h"

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

// b5g6r5 screen, r8g8b8x8 colour, full alpha: on runs fill, edge pixels blend by coverage in 5/6/5 bits.
struct Plot565 {
  static uint16_t colour(void *const *fill) { return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(*fill)); }
  static void on(Wasp_PlotterDest *d, void **f, void **, int32_t n) {
    auto *p = reinterpret_cast<uint16_t *>(d->colour);
    uint16_t c = colour(f);
    for (int32_t i = 0; i < n; ++i) p[i] = c;
    d->colour += 2 * n;
  }
  static void off(Wasp_PlotterDest *d, void **, void **, int32_t n) { d->colour += 2 * n; }
  static void edgeRun(Wasp_PlotterDest *d, void **f, void **a, int32_t n, const uint8_t **) { on(d, f, a, n); }
  static void edge(Wasp_PlotterDest *d, void **f, void **, uint32_t cov) {
    auto *p = reinterpret_cast<uint16_t *>(d->colour);
    uint32_t s = colour(f), t = *p, w = cov >> 3;
    auto spread = [](uint32_t v) { return (v | v << 16) & 0x07E0F81F; };
    uint32_t m = (spread(s) * w + spread(t) * (32 - w)) >> 5 & 0x07E0F81F;
    *p = static_cast<uint16_t>(m | m >> 16);
    d->colour += 2;
  }
  static void setup(Wasp_PlotterOps *ops, void **fill, void **) {
    *ops = {&on, &off, &edgeRun, &edge};
    uint32_t rgb = *static_cast<uint32_t *>(*fill);
    uint32_t c = ((rgb & 0xF8) << 8) | ((rgb >> 5) & 0x7E0) | ((rgb >> 19) & 0x1F);
    *fill = reinterpret_cast<void *>(uintptr_t{c});
  }
  static constexpr Wasp_Plotter plotter = {&setup};
};

struct Canvas {
  Canvas() : pixels(size_t{2000} * 4000) {
    ctx = static_cast<WenaxContext *>(Pal_Mem_calloc(1, sizeof(WenaxContext)));
    Wasp_initialise(ctx);
    Wasp_Screen_create(ctx, &screen, 2000, 2000, Wasp_Format_B5G6R5, 96, pixels.data());
  }
  ~Canvas() {
    Wasp_Screen_destroy(screen);
    Wasp_finalise(ctx);
    Pal_Mem_free(ctx);
  }
  // Prepares and displays one filled figure in a single strip; the pixels it covered.
  int64_t draw(Wasp_Path *p, const Wasp_Transform *t) {
    Wasp_FigurePath f = {};
    f.path = p;
    f.aa = 3;
    f.transform = t;
    BoundingBox clip = {0, 0, 2000, 2000};
    Wasp_PreparedFigure prepared = {};
    if (Wasp_Path_prepare(&f, screen, 0, 0, &prepared, &clip, nullptr) != 0) return 0;
    if (clip.x1 <= clip.x0 || clip.y1 <= clip.y0) return 0;
    prepared.width = clip.x1 - clip.x0;
    prepared.height = prepared.stripHeight = clip.y1 - clip.y0;
    uint8_t *dst = pixels.data() + size_t(2000 - clip.y1) * 4000 + size_t(clip.x0) * 2;
    uint32_t colour = 0x3080F0;
    uint8_t alpha = 255;
    Wasp_Path_display(&prepared, &Plot565::plotter, dst, 4000, &colour, 0, &alpha, 0, _edgeTuningTable, nullptr, 0);
    return int64_t{prepared.width} * prepared.height;
  }
  std::vector<uint8_t> pixels;
  WenaxContext *ctx = nullptr;
  Wasp_Screen *screen = nullptr;
};

// A glyph-like outline about 20 pixels high at 96 dpi, in 16.16 inches.
void buildGlyph(Wasp_Path *p) {
  const int32_t s = 0x444;  // 12 s is a fifth of an inch
  buildGlyphOutline(p, s);
}

void BM_GlyphPaths(benchmark::State &state) {
  Canvas c;
  Wasp_Path *glyph = nullptr;
  Wasp_Path_create(&glyph, 0x10000);
  buildGlyph(glyph);
  int64_t paths = 0, pixels = 0;
  for (auto _ : state) {
    for (int i = 0; i < 100000; ++i) {
      Wasp_Transform t = {0x10000, 0, 0, 0x10000, (i % 97) * 20 * 0x10000 / 96, ((i / 97) % 97) * 20 * 0x10000 / 96};
      pixels += c.draw(glyph, &t);
    }
    paths += 100000;
  }
  state.counters["paths/s"] = benchmark::Counter(static_cast<double>(paths), benchmark::Counter::kIsRate);
  state.counters["Mpixel/s"] = benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsRate);
  Wasp_Path_destroy(glyph);
}
BENCHMARK(BM_GlyphPaths)->Unit(benchmark::kMillisecond);

void BM_FullScreenPolygon(benchmark::State &state) {
  Canvas c;
  Wasp_Path *poly = nullptr;
  Wasp_Path_create(&poly, 96);
  std::mt19937 rng(1);
  for (int i = 0; i < 1000; ++i) {
    // A star of 1,000 vertices over the whole screen, in pixels.
    double a = 2 * M_PI * i / 1000, r = i % 2 ? 990 : 600 + std::uniform_real_distribution<double>(0, 300)(rng);
    int32_t x = static_cast<int32_t>(1000 + r * std::cos(a)), y = static_cast<int32_t>(1000 + r * std::sin(a));
    if (i == 0)
      Wasp_Path_moveTo(poly, x, y);
    else
      Wasp_Path_lineTo(poly, x, y);
  }
  Wasp_Path_close(poly);
  int64_t pixels = 0;
  for (auto _ : state) pixels += c.draw(poly, nullptr);
  state.counters["Mpixel/s"] = benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsRate);
  Wasp_Path_destroy(poly);
}
BENCHMARK(BM_FullScreenPolygon)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
