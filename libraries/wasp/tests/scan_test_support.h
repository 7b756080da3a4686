// Drawing a path figure onto a g8 screen the way a figure does: prepare over the screen, then display the
// region strip by strip with a grey colour fill at full alpha.
#pragma once

#include "raster_test_support.h"
#include "wasp/path.h"
#include "wasp/scanconv.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace wasp_test {

struct PathDeleter {
  void operator()(Wasp_Path *p) const { Wasp_Path_destroy(p); }
};
using PathPtr = std::unique_ptr<Wasp_Path, PathDeleter>;
using ScreenPtr = std::unique_ptr<Wasp_Screen, ScreenDeleter>;

inline PathPtr newPath(int32_t resolution) {
  Wasp_Path *p = nullptr;
  EXPECT_EQ(Wasp_Path_create(&p, resolution), 0);
  return PathPtr(p);
}

// A closed polygon of points in the path's units.
inline PathPtr polygon(const std::vector<Wasp_Point> &pts, int32_t resolution) {
  PathPtr p = newPath(resolution);
  for (size_t i = 0; i < pts.size(); ++i) {
    if (i == 0) {
      EXPECT_EQ(Wasp_Path_moveTo(p.get(), pts[i].x, pts[i].y), 0);
    } else {
      EXPECT_EQ(Wasp_Path_lineTo(p.get(), pts[i].x, pts[i].y), 0);
    }
  }
  if (!pts.empty()) {
    EXPECT_EQ(Wasp_Path_close(p.get()), 0);
  }
  return p;
}

struct G8Canvas {
  G8Canvas(WenaxContext *ctx, int32_t w, int32_t h, int32_t resolution = 72)
      : width(w), height(h), stride((w + 3) & ~3), pixels(static_cast<size_t>(stride * h), 0) {
    Wasp_Screen *s = nullptr;
    EXPECT_EQ(Wasp_Screen_create(ctx, &s, w, h, Wasp_Format_G8, resolution, pixels.data()), 0);
    screen.reset(s);
  }
  // Pixel (x, y) with y up.
  uint8_t at(int32_t x, int32_t y) const { return pixels[static_cast<size_t>((height - 1 - y) * stride + x)]; }

  int32_t width, height, stride;
  std::vector<uint8_t> pixels;
  ScreenPtr screen;
};

// Draws the figure in strips of the given height (0: one pass) with the tuning table (null: default).
inline long drawPath(G8Canvas &c, const Wasp_FigurePath &fig, int32_t strip = 0, const uint8_t *tuning = nullptr,
                     const Wasp_Plotter *plotter = &G8Plotter::plotter, uint8_t grey = 255) {
  BoundingBox clip = {0, 0, c.width, c.height};
  Wasp_PreparedFigure prepared = {};
  BoundingBox box;
  if (long err = Wasp_Path_prepare(&fig, c.screen.get(), 0, 0, &prepared, &clip, &box)) return err;
  if (clip.x1 <= clip.x0 || clip.y1 <= clip.y0) return 0;
  prepared.width = clip.x1 - clip.x0;
  prepared.height = clip.y1 - clip.y0;
  uint8_t *dst = c.pixels.data() + static_cast<size_t>((c.height - clip.y1) * c.stride + clip.x0);
  int32_t step = strip > 0 ? strip : prepared.height;
  uint8_t colour = grey, alpha = 255;
  while (prepared.rowsDrawn < prepared.height) {
    prepared.stripHeight = std::min(step, prepared.height - prepared.rowsDrawn);
    if (long err = Wasp_Path_display(&prepared, plotter, dst, c.stride, &colour, 0, &alpha, 0, tuning, nullptr, 0))
      return err;
    prepared.rowsDrawn += prepared.stripHeight;
    dst += static_cast<size_t>(prepared.stripHeight) * c.stride;
  }
  return 0;
}

inline Wasp_FigurePath fillFigure(Wasp_Path *p, int32_t aa, int32_t rule = Wasp_FillRule_NonZero,
                                  const Wasp_Transform *t = nullptr) {
  Wasp_FigurePath f = {};
  f.path = p;
  f.aa = aa;
  f.transform = t;
  f.stroke = 0;
  f.fillRule = rule;
  return f;
}

}  // namespace wasp_test
