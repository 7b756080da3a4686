// Test kinds and helpers for the renderer's tests: recording kinds whose draw fills the object's extent with
// its colour word on an r8g8b8x8 screen (clipped to the visible area and the target's clip), and a software
// stand-in for the rasteriser's figure and edge-buffer operations.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "display/staticobject.h"
#include "pal/mem.h"
#include "renderer/renderer.h"
#include "wasp/bbox.h"
#include "wasp/bitmap.h"
#include "wasp/screen.h"
#include "wasp/transform.h"

// These two operators stand in the global namespace beside BoundingBox, because the test macros
// find them by argument-dependent lookup from inside their own namespace. Inside rtest they would
// not be found there.
inline bool operator==(const BoundingBox &a, const BoundingBox &b) {
  return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}
inline std::ostream &operator<<(std::ostream &os, const BoundingBox &b) {
  return os << "(" << b.x0 << "," << b.y0 << "," << b.x1 << "," << b.y1 << ")";
}

namespace rtest {

// Document units in an inch. A resolution is pixels per inch, so at 64 one pixel is 1024 units.
constexpr int32_t kInch = 65536;

// What the recording kinds saw.
struct Log {
  // The four lists grow together in drawFill, so one index names the same draw in each of them. A
  // stereo rendering hands over a copy of the object, so compare these pointers but do not read
  // through them after the rendering.
  std::vector<const Edr_Layout_StaticObject *> drawn;
  std::vector<BoundingBox> visible;
  std::vector<uint32_t> effects;
  std::vector<Wasp_Transform> transforms;
  long result = 0;            // what draw answers
  const void *failOn = nullptr;  // the object that answers failResult
  long failResult = 0;
  int32_t cost = 10;
  long costError = 0;
  // Puts the settings back to their defaults as well as emptying the lists, so failOn, failResult
  // and the costs must be set after a clear, not before.
  void clear() { *this = Log(); }
};
// One record is shared by the whole test program and survives from test to test, so a test that
// counts draws has to start from a cleared log. It has no lock: a test that renders on another
// thread must join it before reading.
inline Log &log() {
  static Log l;
  return l;
}

// Rows are stored top first while y counts upwards, so y 0 on a 64-row screen is row 63. The
// stride is in bytes and is applied before the cast. Works only for 32-bit pixels, and the
// coordinates are not checked.
inline uint32_t *pixelAt(Wasp_Screen *s, int32_t x, int32_t yUp) {
  Wasp_Bitmap *b = Wasp_Screen_getAsBitmap(s);
  return reinterpret_cast<uint32_t *>(b->pixels + int64_t{b->height - 1 - yUp} * b->stride) + x;
}

// Pixels of r8g8b8x8, b5g6r5 and g8 bitmaps as 0xBBGGRR (red in the low byte).
inline uint32_t getRgb(const Wasp_Bitmap *b, int32_t x, int32_t yUp) {
  const uint8_t *row = b->pixels + int64_t{b->height - 1 - yUp} * b->stride;
  // Multiplying by 0x010101 copies the grey value into all three channels, so 0x80 becomes
  // 0x808080.
  if (b->format == Wasp_Format_G8) return row[x] * 0x010101u;
  if (b->format == Wasp_Format_B5G6R5) {
    uint32_t v = reinterpret_cast<const uint16_t *>(row)[x];
    uint32_t bl = v & 31, g = (v >> 5) & 63, r = v >> 11;
    // Repeating the top bits in the low ones stretches the range to its ends: 31 becomes 248 | 7 =
    // 255, and 16 becomes 128 | 4 = 132. Plain shifting would make white read as 0xF8FCF8.
    return ((r << 3) | (r >> 2)) | (((g << 2) | (g >> 4)) << 8) | (((bl << 3) | (bl >> 2)) << 16);
  }
  return reinterpret_cast<const uint32_t *>(row)[x] & 0xFFFFFF;
}

// The counterpart of getRgb for the same formats. The 5-6-5 branch drops the low bits, so reading
// back is exact only for values that getRgb can produce. The weights of the grey branch add up to
// 256, which keeps white at 255 after the shift.
inline void putRgb(Wasp_Bitmap *b, int32_t x, int32_t yUp, uint32_t rgb) {
  uint8_t *row = b->pixels + int64_t{b->height - 1 - yUp} * b->stride;
  uint32_t r = rgb & 0xFF, g = (rgb >> 8) & 0xFF, bl = (rgb >> 16) & 0xFF;
  if (b->format == Wasp_Format_G8) row[x] = static_cast<uint8_t>((r * 77 + g * 150 + bl * 29) >> 8);
  else if (b->format == Wasp_Format_B5G6R5)
    reinterpret_cast<uint16_t *>(row)[x] = static_cast<uint16_t>((bl >> 3) | ((g >> 2) << 5) | ((r >> 3) << 11));
  else reinterpret_cast<uint32_t *>(row)[x] = rgb;
}

// Blends channel by channel, rounding to nearest. Alpha 0 gives back d and alpha 255 gives src
// exactly; 255 over 0 at alpha 128 gives (32640 + 127) / 255 = 128. The alpha must not exceed 255,
// or the unsigned subtraction wraps.
inline uint32_t mix(uint32_t d, uint32_t src, uint32_t alpha) {
  uint32_t out = 0;
  for (int c = 0; c < 3; ++c) {
    uint32_t dv = (d >> (8 * c)) & 0xFF, sv = (src >> (8 * c)) & 0xFF;
    out |= ((sv * alpha + dv * (255 - alpha) + 127) / 255) << (8 * c);
  }
  return out;
}

// Blends the colour over one pixel of the bitmap at the alpha.
inline void blendAt(Wasp_Bitmap *b, int32_t x, int32_t yUp, uint32_t rgb, uint32_t alpha) {
  putRgb(b, x, yUp, mix(getRgb(b, x, yUp), rgb, alpha));
}

// Fills the pixel box (y up) of a colour screen.
inline void fillPixels(Wasp_Screen *s, BoundingBox box, uint32_t rgb, uint32_t alpha) {
  Wasp_Bitmap *b = Wasp_Screen_getAsBitmap(s);
  // The box is cut to the bitmap first because blendAt does not check its coordinates.
  BoundingBox all = {0, 0, b->width, b->height};
  BoundingBox_intersect(&box, &all);
  for (int32_t y = box.y0; y < box.y1; ++y)
    for (int32_t x = box.x0; x < box.x1; ++x) blendAt(b, x, y, rgb, alpha);
}

// The draw of the test kinds: fills the object's extent under the view transform with the object's colour
// word (kept in the text part's index word), within the visible area and the target's clip.
inline long drawFill(WenaxContext *, Edr_Layout_StaticObject *o, const BoundingBox *visible, const Wasp_Transform *t,
                     Renderer_Target *target, const Renderer_Options *, uint64_t *) {
  Log &l = log();
  // The call is recorded before the failure check, so an object that answers failResult still
  // counts as drawn.
  l.drawn.push_back(o);
  l.visible.push_back(*visible);
  l.effects.push_back(o->effects);
  // A missing transform is logged as the identity, so tests can read tx and ty without a null
  // check.
  l.transforms.push_back(t != nullptr ? *t : *Wasp_Transform_getId());
  if (o == l.failOn) return l.failResult;
  BoundingBox e;
  // The visible area is in document units and is applied before the conversion; the target's clip
  // is in pixels and is applied after it.
  BoundingBox_offset2(&o->box, o->offsetX, o->offsetY, &e);
  BoundingBox_intersect(&e, visible);
  int32_t res = Wasp_Screen_getAsBitmap(target->screen)->resolution;
  BoundingBox px;
  Coord_docBoxToScreenBox(&e, t, target->originX, target->originY, res, &px, 1);
  if (target->clip != nullptr) BoundingBox_intersect(&px, target->clip);
  uint32_t c = static_cast<uint32_t>(o->u.text.firstIndex);
  Wasp_Screen *s = target->screen;
  if (Wasp_Screen_getAsBitmap(s)->format == Wasp_Format_None) {
    // An alpha-only screen takes the coverage: the colour's alpha.
    Wasp_Bitmap *a = Wasp_Screen_getAsAlphaBitmap(s);
    BoundingBox all = {0, 0, a->width, a->height};
    BoundingBox_intersect(&px, &all);
    uint32_t alpha = c >> 24;
    for (int32_t y = px.y0; y < px.y1; ++y)
      for (int32_t x = px.x0; x < px.x1; ++x) {
        // Coverage builds up as in painting over: 128 on top of 128 gives 128 + (128 × 127 + 127)
        // / 255 = 192, and the sum cannot pass 255.
        uint8_t *p = a->pixels + int64_t{a->height - 1 - y} * a->stride + x;
        *p = static_cast<uint8_t>(alpha + (*p * (255 - alpha) + 127) / 255);
      }
    return l.result;
  }
  fillPixels(s, px, c & 0xFFFFFF, c >> 24);
  return l.result;
}

// Gives the same cost for every object whatever its extent, and writes it even when costError is
// set. A total of zero after an error is therefore the renderer's own doing.
inline long costOf(WenaxContext *, Edr_Layout_StaticObject *, const BoundingBox *, const Wasp_Transform *,
                   Renderer_Target *, const Renderer_Options *, int32_t *cost) {
  *cost = log().cost;
  return log().costError;
}

inline const LayoutObject kFillKind = {drawFill, costOf, nullptr, nullptr};

// An object of the fill kind over the box (document units) with an opaque colour (0x00BBGGRR).
inline Edr_Layout_StaticObject *makeObject(BoundingBox box, uint32_t rgb = 0, uint32_t alpha = 255) {
  // Zeroed memory leaves the object shown, unshifted, without effects and at the end of its list.
  // It comes from the Pal allocator because freeObjects returns it there.
  auto *o = static_cast<Edr_Layout_StaticObject *>(Pal_Mem_calloc(1, sizeof(Edr_Layout_StaticObject)));
  o->kind = &kFillKind;
  o->box = box;
  o->u.text.firstIndex = static_cast<int32_t>((alpha << 24) | (rgb & 0xFFFFFF));
  return o;
}

// Frees a whole chain, reading each link before its object goes. A null list is fine.
inline void freeObjects(Edr_Layout_StaticObject *o) {
  while (o != nullptr) {
    Edr_Layout_StaticObject *n = o->next;
    Pal_Mem_free(o);
    o = n;
  }
}

// A box in document units from pixel edges at the given resolution.
inline BoundingBox docBox(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t res = 64) {
  // Multiplies before dividing to keep precision: pixel 10 at 64 becomes 10240. The product is
  // 32-bit, so pixel edges must stay below 32768, and a resolution that does not divide the
  // product truncates towards zero.
  return {x0 * kInch / res, y0 * kInch / res, x1 * kInch / res, y1 * kInch / res};
}

}  // namespace rtest

#include "renderer/raster_hooks.h"
#include "wasp/path.h"

// A software stand-in for the rasteriser's figures and edge buffers on r8g8b8x8 and alpha-only screens:
// exact pixel coverage sampled at pixel centres, so that tests can name every pixel.
struct Renderer_EdgeBuffer {
  BoundingBox box;  // relative to the document origin
  // One byte for each pixel of the box, row by row from y0 upwards, each row x1 - x0 long.
  std::vector<uint8_t> covered;
  // The box is half open, so x1 and y1 are already outside. Anything outside answers false, which
  // lets callers ask about any pixel without checking first.
  bool at(int32_t x, int32_t y) const {
    if (x < box.x0 || y < box.y0 || x >= box.x1 || y >= box.y1) return false;
    return covered[static_cast<size_t>(y - box.y0) * (box.x1 - box.x0) + (x - box.x0)] != 0;
  }
};

namespace rtest {

// Running totals over the whole program, which nothing in this header resets. edgeBuffers counts
// attempts, including those that end without pixels.
struct RasterCounts {
  int edgeBuffers = 0;
  int displays = 0;
  int fills = 0;
};
inline RasterCounts &rasterCounts() {
  static RasterCounts c;
  return c;
}

inline uint8_t *alphaAt(Wasp_Screen *s, int32_t x, int32_t yUp) {
  Wasp_Bitmap *a = Wasp_Screen_getAsAlphaBitmap(s);
  return a->pixels + int64_t{a->height - 1 - yUp} * a->stride + x;
}

// On an alpha-only screen the colour is ignored and the alpha is added to the coverage by the same
// rule as in drawFill.
inline long testFillBox(Wasp_Screen *s, const BoundingBox *box, uint32_t rgb, uint8_t alpha) {
  ++rasterCounts().fills;
  if (Wasp_Screen_getAsBitmap(s)->format == Wasp_Format_None) {
    Wasp_Bitmap *a = Wasp_Screen_getAsAlphaBitmap(s);
    BoundingBox b = *box, all = {0, 0, a->width, a->height};
    BoundingBox_intersect(&b, &all);
    for (int32_t y = b.y0; y < b.y1; ++y)
      for (int32_t x = b.x0; x < b.x1; ++x) {
        uint8_t *p = alphaAt(s, x, y);
        *p = static_cast<uint8_t>(alpha + (*p * (255 - alpha) + 127) / 255);
      }
    return 0;
  }
  fillPixels(s, *box, rgb, alpha);
  return 0;
}

// An alpha-only screen is zeroed whatever colour is asked for. The colour branch stores the whole
// word, so a transparent clear also zeroes the top byte of a 32-bit pixel.
inline long testClear(Wasp_Screen *s, uint32_t rgb, int transparent) {
  Wasp_Bitmap *b = Wasp_Screen_getAsBitmap(s);
  if (b->format == Wasp_Format_None) {
    Wasp_Bitmap *a = Wasp_Screen_getAsAlphaBitmap(s);
    for (int32_t y = 0; y < a->height; ++y) std::memset(a->pixels + int64_t{y} * a->stride, 0, a->width);
    return 0;
  }
  for (int32_t y = 0; y < b->height; ++y)
    for (int32_t x = 0; x < b->width; ++x) putRgb(b, x, y, transparent ? 0 : rgb);
  return 0;
}


inline long testDisplay(Wasp_Screen *s, const BoundingBox *clip, const Renderer_EdgeBuffer *edges, int32_t edgeX,
                        int32_t edgeY, const Wasp_Bitmap *bitmap, int32_t x, int32_t y, uint8_t alpha,
                        const Wasp_Bitmap *mask) {
  ++rasterCounts().displays;
  Wasp_Bitmap *d = Wasp_Screen_getAsBitmap(s);
  // The bitmap's lower left corner is placed at (x, y). Cutting the area to the screen and the
  // clip up front keeps all later reads and writes within the bitmap and the screen.
  BoundingBox area = {x, y, x + bitmap->width, y + bitmap->height}, all = {0, 0, d->width, d->height};
  BoundingBox_intersect(&area, &all);
  if (clip != nullptr) BoundingBox_intersect(&area, clip);
  for (int32_t py = area.y0; py < area.y1; ++py)
    for (int32_t px = area.x0; px < area.x1; ++px) {
      // Screen pixels are moved back into the buffer's own coordinates: with edgeX 10, screen
      // column 25 asks about column 15.
      if (edges != nullptr && !edges->at(px - edgeX, py - edgeY)) continue;
      uint32_t a = alpha;
      // A mask replaces the constant alpha instead of multiplying it. It is read at the bitmap's
      // own position and so must be at least as large as the bitmap.
      if (mask != nullptr) a = getRgb(mask, px - x, py - y) & 0xFF;
      blendAt(d, px, py, getRgb(bitmap, px - x, py - y), a);
    }
  return 0;
}

// Polygons of a path's moves, lines and gaps.
struct Polygons {
  // One ring for each move. Points arrive in path units, and testEdgeCreate rewrites them in place
  // as pixels.
  std::vector<std::vector<std::pair<double, double>>> rings;
};

inline long onMove(const int32_t *p, void *u, const int32_t *, const int32_t *) {
  static_cast<Polygons *>(u)->rings.push_back({{p[0], p[1]}});
  return 0;
}
inline long onLine(const int32_t *p, void *u, const int32_t *, const int32_t *) {
  auto *g = static_cast<Polygons *>(u);
  // A line with no move before it still needs a ring to go into.
  if (g->rings.empty()) g->rings.emplace_back();
  g->rings.back().push_back({p[0], p[1]});
  return 0;
}
inline long onNothing(const int32_t *, void *, const int32_t *, const int32_t *) { return 0; }

// Turns a path into a coverage grid: collects its rings, transforms them and scales them to
// pixels, then tests the centre of each pixel in their bounding box. On failure *out is left
// untouched; on success the caller owns the buffer and releases it with testEdgeDestroy.
inline long testEdgeCreate(WenaxContext *, Wasp_Screen *s, const Wasp_Path *path, const Wasp_Transform *m,
                           uint32_t flags, Renderer_EdgeBuffer **out) {
  ++rasterCounts().edgeBuffers;
  Wasp_Path_ElementFns fns = {};
  fns.fns[0] = onNothing;
  fns.fns[Wasp_Path_Close] = onNothing;
  fns.fns[Wasp_Path_Move] = onMove;
  fns.fns[Wasp_Path_Line] = onLine;
  // A gap joins its points like a line, since a filled outline is closed across it. Only moves,
  // lines, gaps and closes have callbacks, so test paths should be made of straight pieces.
  fns.fns[Wasp_Path_Gap] = onLine;
  Polygons g;
  if (long err = Wasp_Path_processElements(path, &fns, &g)) return err;
  double res = Wasp_Screen_getAsBitmap(s)->resolution;
  double minX = 1e18, minY = 1e18, maxX = -1e18, maxY = -1e18;
  for (auto &ring : g.rings)
    for (auto &pt : ring) {
      Wasp_Point q = {static_cast<int32_t>(pt.first), static_cast<int32_t>(pt.second)};
      Wasp_Transform_transformPoint(&q, m);
      // From document units to pixels: at resolution 64, 1024 units become 1.0.
      pt = {q.x * res / 65536.0, q.y * res / 65536.0};
      minX = std::min(minX, pt.first), maxX = std::max(maxX, pt.first);
      minY = std::min(minY, pt.second), maxY = std::max(maxY, pt.second);
    }
  // Must come before the casts below. Without any point the limits are still ±1e18, which does not
  // fit an int32_t. Each ring holds at least one point, so having a ring is enough.
  if (g.rings.empty()) return Renderer_Err_NoPixels;
  auto *e = new Renderer_EdgeBuffer;
  // Rounds outwards so that pixels the outline only partly touches are still tested.
  e->box = {static_cast<int32_t>(std::floor(minX)), static_cast<int32_t>(std::floor(minY)),
            static_cast<int32_t>(std::ceil(maxX)), static_cast<int32_t>(std::ceil(maxY))};
  int32_t w = e->box.x1 - e->box.x0, h = e->box.y1 - e->box.y0;
  e->covered.assign(static_cast<size_t>(std::max(w, 0)) * std::max(h, 0), 0);
  bool any = false;
  for (int32_t j = 0; j < h; ++j)
    for (int32_t i = 0; i < w; ++i) {
      double cx = e->box.x0 + i + 0.5, cy = e->box.y0 + j + 0.5;
      int winding = 0;
      for (auto &ring : g.rings)
        for (size_t k = 0; ring.size() > 1 && k < ring.size(); ++k) {
          auto a = ring[k], b = ring[(k + 1) % ring.size()];
          // One end is taken as at or below the centre line and the other as above it, so a corner
          // lying exactly on the line is not counted twice. Horizontal edges fail the test, which
          // also keeps the division below from having a zero divisor.
          if ((a.second <= cy) != (b.second <= cy)) {
            double xc = a.first + (cy - a.second) * (b.first - a.first) / (b.second - a.second);
            // Counts crossings to the right of the centre, plus one for rising edges and minus one
            // for falling ones.
            if (xc > cx) winding += a.second < b.second ? 1 : -1;
          }
        }
      // Bit 0 picks the even-odd rule, otherwise non-zero. Where two rings wound the same way
      // overlap, the winding is 2: outside under even-odd, inside under non-zero.
      bool in = flags & 1 ? (winding & 1) != 0 : winding != 0;
      if (in) {
        e->covered[static_cast<size_t>(j) * w + i] = 1;
        any = true;
      }
    }
  // A shape can have a box and still miss every centre, as a strip from 10.1 to 10.4 does.
  if (!any) {
    delete e;
    return Renderer_Err_NoPixels;
  }
  *out = e;
  return 0;
}

// Keeps the pixels covered in both buffers, which stay the caller's. With no common pixel it
// answers 0 and a null *out, where testEdgeCreate returns an error. The new box is the overlap of
// the two boxes and is not shrunk to the covered pixels.
inline long testEdgeIntersect(const Renderer_EdgeBuffer *a, const Renderer_EdgeBuffer *b, int32_t,
                              Renderer_EdgeBuffer **out) {
  *out = nullptr;
  BoundingBox box = a->box;
  BoundingBox_intersect(&box, &b->box);
  if (box.x0 >= box.x1 || box.y0 >= box.y1) return 0;
  auto *e = new Renderer_EdgeBuffer;
  e->box = box;
  int32_t w = box.x1 - box.x0, h = box.y1 - box.y0;
  e->covered.assign(static_cast<size_t>(w) * h, 0);
  bool any = false;
  for (int32_t y = box.y0; y < box.y1; ++y)
    for (int32_t x = box.x0; x < box.x1; ++x)
      if (a->at(x, y) && b->at(x, y)) {
        e->covered[static_cast<size_t>(y - box.y0) * w + (x - box.x0)] = 1;
        any = true;
      }
  if (!any) {
    delete e;
    return 0;
  }
  *out = e;
  return 0;
}

inline void testEdgeBox(const Renderer_EdgeBuffer *e, int32_t, BoundingBox *out) { *out = e->box; }
inline void testEdgeDestroy(Renderer_EdgeBuffer *e) { delete e; }

// The entries are matched by position, so their order must follow the members of
// Renderer_RasterOps.
inline const Renderer_RasterOps kTestRaster = {testFillBox,       testClear,   testDisplay,    testEdgeCreate,
                                               testEdgeIntersect, testEdgeBox, testEdgeDestroy};

}  // namespace rtest
