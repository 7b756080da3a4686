// Helpers of the raster tests: a context with the graphics state, a g8 plotter that blends a grey colour
// by a value alpha and the coverage, and a plotter that records the span operations it is given.
#pragma once

#include "pal/context.h"
#include "pal/mem.h"
#include "wasp/plotter_hook.h"
#include "wasp/screen.h"
#include "wasp/span_scan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace wasp_test {

// Supplies the raster tests with a context and two stand-alone plotters whose results are easy to
// predict. RasterTest installs G8Plotter's lookup as a hook, so a test can compare pixels with
// simple g8 arithmetic. RecordingPlotter ignores fill and alpha and logs the sequence of
// operations instead. Both follow the same protocol: setup fills in the operations first, and then
// each operation moves the destination past the pixels it was given.
inline uint32_t mul8(uint32_t x, uint32_t a) { return (x * a * 257 + 255) >> 16; }

// A g8 screen, g8 colour fill, g8 value alpha plotter: d = blend(colour, mul(alpha, coverage)).
struct G8Plotter {
  static void blendRun(Wasp_PlotterDest *d, void **fill, void **alpha, int32_t n, uint32_t cov) {
    uint32_t c = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(*fill));
    uint32_t a = mul8(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(*alpha)), cov);
    // The two products never add up to more than 255, so the cast loses nothing. With c = 200, a =
    // 128 and a black pixel the result is mul8(200, 128) = 100.
    for (int32_t i = 0; i < n; ++i) d->colour[i] = static_cast<uint8_t>(mul8(c, a) + mul8(d->colour[i], 255 - a));
    d->colour += n;
  }
  static void onRun(Wasp_PlotterDest *d, void **f, void **a, int32_t n) { blendRun(d, f, a, n, 255); }
  static void offRun(Wasp_PlotterDest *d, void **, void **, int32_t n) { d->colour += n; }
  // Coverage differs from pixel to pixel, so each is blended as a run of one; blendRun moves the
  // destination and the loop moves the coverage.
  static void edgeRun(Wasp_PlotterDest *d, void **f, void **a, int32_t n, const uint8_t **cov) {
    for (int32_t i = 0; i < n; ++i) blendRun(d, f, a, 1, *(*cov)++);
  }
  static void edgePixel(Wasp_PlotterDest *d, void **f, void **a, uint32_t cov) { blendRun(d, f, a, 1, cov); }
  // Replaces the pointer in each slot by the byte it points to, the form blendRun expects. A
  // second call on the same slots would take the value for an address, so they must be refilled
  // first.
  static void setup(Wasp_PlotterOps *ops, void **fill, void **alpha) {
    *ops = {&onRun, &offRun, &edgeRun, &edgePixel};
    *fill = reinterpret_cast<void *>(uintptr_t{*static_cast<uint8_t *>(*fill)});
    *alpha = reinterpret_cast<void *>(uintptr_t{*static_cast<uint8_t *>(*alpha)});
  }
  static constexpr Wasp_Plotter plotter = {&setup};
  static const Wasp_Plotter *lookup(int32_t screen, int32_t fill, int32_t alpha, int32_t bitmap, int32_t mask,
                                    int32_t screenAlpha) {
    // A fill of format 9 is accepted as well, though setup reads just the first byte of its
    // colour.
    if (screen == 1 && (fill == 1 || fill == 9) && alpha == 1 && bitmap == 0 && mask == 0 && screenAlpha == 0)
      return &plotter;
    return nullptr;
  }
};

// Records every operation as text: "on 9", "off 3", "edge 128"; thread-unsafe by design.
struct RecordingPlotter {
  // One log serves the whole process, and entries stay until a test clears them.
  static std::vector<std::string> &log() {
    static std::vector<std::string> l;
    return l;
  }
  static void onRun(Wasp_PlotterDest *d, void **, void **, int32_t n) {
    if (n > 0) log().push_back("on " + std::to_string(n));
    d->colour += n;
  }
  static void offRun(Wasp_PlotterDest *d, void **, void **, int32_t n) {
    if (n > 0) log().push_back("off " + std::to_string(n));
    d->colour += n;
  }
  static void edgeRun(Wasp_PlotterDest *d, void **, void **, int32_t n, const uint8_t **cov) {
    // Logs one entry per pixel, so a run of two reads the same as two edge_pixel calls. The
    // destination is moved but not written.
    for (int32_t i = 0; i < n; ++i) log().push_back("edge " + std::to_string(*(*cov)++));
    d->colour += n;
  }
  static void edgePixel(Wasp_PlotterDest *d, void **, void **, uint32_t cov) {
    log().push_back("edge " + std::to_string(cov));
    d->colour += 1;
  }
  static void setup(Wasp_PlotterOps *ops, void **, void **) { *ops = {&onRun, &offRun, &edgeRun, &edgePixel}; }
  static constexpr Wasp_Plotter plotter = {&setup};
};

class RasterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx_ = static_cast<WenaxContext *>(Pal_Mem_calloc(1, sizeof(WenaxContext)));
    ASSERT_NE(ctx_, nullptr);
    ASSERT_EQ(Wasp_initialise(ctx_), 0);
    Wasp_RasterHooks hooks = {&G8Plotter::lookup, nullptr, nullptr};
    ASSERT_EQ(Wasp_setRasterHooks(ctx_, &hooks), 0);
  }
  void TearDown() override {
    // Finalising needs the context, so it comes before the free.
    Wasp_finalise(ctx_);
    Pal_Mem_free(ctx_);
  }
  WenaxContext *ctx_ = nullptr;
};

struct ScreenDeleter {
  void operator()(Wasp_Screen *s) const { Wasp_Screen_destroy(s); }
};

}  // namespace wasp_test
