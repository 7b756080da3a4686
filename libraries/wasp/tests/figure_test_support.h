// Helpers of the figure, edge-buffer and clip-mask tests: a context with the library's own plotters and
// figures, figures of the usual kinds, and the pixels a g8 canvas holds.
#pragma once

#include "scan_test_support.h"
#include "wasp/edge_buffer.h"
#include "wasp/figure.h"
#include "wasp/plotter.h"
#include "wasp/span_scan.h"

#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace wasp_test {

struct FigureDeleter {
  void operator()(Wasp_Figure *f) const { Wasp_Figure_destroy(f); }
};
using FigurePtr = std::unique_ptr<Wasp_Figure, FigureDeleter>;
struct EdgeBufferDeleter {
  void operator()(Wasp_EdgeBuffer *e) const { Wasp_EdgeBuffer_destroy(e); }
};
using EdgeBufferPtr = std::unique_ptr<Wasp_EdgeBuffer, EdgeBufferDeleter>;
struct MaskDeleter {
  void operator()(Wasp_ClipMask *m) const { Wasp_ClipMask_destroy(m); }
};
using MaskPtr = std::unique_ptr<Wasp_ClipMask, MaskDeleter>;

class FigureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx_ = static_cast<WenaxContext *>(Pal_Mem_calloc(1, sizeof(WenaxContext)));
    ASSERT_NE(ctx_, nullptr);
    ASSERT_EQ(Wasp_initialise(ctx_), 0);
  }
  void TearDown() override {
    Wasp_finalise(ctx_);
    Pal_Mem_free(ctx_);
  }
  // Edge pixels get their coverage unchanged.
  void identityTuning() { ASSERT_EQ(Wasp_modifyEdgeTuningLut(ctx_, 0, 0, 1.0), 0); }
  WenaxContext *ctx_ = nullptr;
};

inline FigurePtr newFigure() {
  Wasp_Figure *f = nullptr;
  EXPECT_EQ(Wasp_Figure_create(&f), 0);
  return FigurePtr(f);
}

// A g8 colour fill at full alpha.
inline void greyFill(Wasp_Figure *f, uint8_t grey = 255, uint8_t alpha = 255) {
  f->fillKind = Wasp_Figure_Value;
  f->fill.colour = {Wasp_Format_G8, grey};
  f->alphaKind = Wasp_Figure_Value;
  f->alpha.value = {Wasp_Format_G8, alpha};
  f->cachedPlotter = nullptr;
}

inline void pathShape(Wasp_Figure *f, const Wasp_FigurePath &path) {
  f->kind = Wasp_Figure_Path;
  f->object.path = path;
}

inline long drawOn(G8Canvas &c, Wasp_Figure *f, int32_t x = 0, int32_t y = 0, BoundingBox *clip = nullptr,
                   const Wasp_EffectNode *fillEffects = nullptr, const Wasp_EffectNode *alphaEffects = nullptr) {
  Wasp_Target t = {c.screen.get(), clip, x, y};
  return Wasp_Figure_display(f, fillEffects, alphaEffects, &t);
}

// The pixels (x, y up) that are not 0.
inline std::set<std::pair<int, int>> litPixels(const G8Canvas &c) {
  std::set<std::pair<int, int>> s;
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x)
      if (c.at(x, y) != 0) s.insert({x, y});
  return s;
}

// The pixels of the box {x0, y0, x1, y1}.
inline std::set<std::pair<int, int>> boxPixels(int x0, int y0, int x1, int y1) {
  std::set<std::pair<int, int>> s;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) s.insert({x, y});
  return s;
}

inline PathPtr rect(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t resolution = 72) {
  return polygon({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, resolution);
}

}  // namespace wasp_test
