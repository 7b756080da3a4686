// Test kinds and helpers for the renderer's tests: recording kinds whose draw fills the object's extent with
// its colour word on an r8g8b8x8 screen (clipped to the visible area and the target's clip), and a software
// stand-in for the rasteriser's figure and edge-buffer operations.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "display/staticobject.h"
#include "pal/mem.h"
#include "renderer/renderer.h"
#include "wasp/bbox.h"
#include "wasp/bitmap.h"
#include "wasp/screen.h"
#include "wasp/transform.h"

inline bool operator==(const BoundingBox &a, const BoundingBox &b) {
  return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}
inline std::ostream &operator<<(std::ostream &os, const BoundingBox &b) {
  return os << "(" << b.x0 << "," << b.y0 << "," << b.x1 << "," << b.y1 << ")";
}

namespace rtest {

constexpr int32_t kInch = 65536;

// What the recording kinds saw.
struct Log {
  std::vector<const Edr_Layout_StaticObject *> drawn;
  std::vector<BoundingBox> visible;
  std::vector<uint32_t> effects;
  std::vector<Wasp_Transform> transforms;
  long result = 0;            // what draw answers
  const void *failOn = nullptr;  // the object that answers failResult
  long failResult = 0;
  int32_t cost = 10;
  long costError = 0;
  void clear() { *this = Log(); }
};
inline Log &log() {
  static Log l;
  return l;
}

inline uint32_t *pixelAt(Wasp_Screen *s, int32_t x, int32_t yUp) {
  Wasp_Bitmap *b = Wasp_Screen_getAsBitmap(s);
  return reinterpret_cast<uint32_t *>(b->pixels + int64_t{b->height - 1 - yUp} * b->stride) + x;
}

// Blends colour (0xAABBGGRR: red in the low byte, alpha in the top) over the pixel at coverage alpha.
inline void blend(uint32_t *p, uint32_t rgb, uint32_t alpha) {
  uint32_t out = 0;
  for (int c = 0; c < 3; ++c) {
    uint32_t d = (*p >> (8 * c)) & 0xFF, s = (rgb >> (8 * c)) & 0xFF;
    out |= ((s * alpha + d * (255 - alpha) + 127) / 255) << (8 * c);
  }
  *p = out;
}

// Fills the pixel box (y up) of an r8g8b8x8 or g8 screen.
inline void fillPixels(Wasp_Screen *s, BoundingBox box, uint32_t rgb, uint32_t alpha) {
  Wasp_Bitmap *b = Wasp_Screen_getAsBitmap(s);
  BoundingBox all = {0, 0, b->width, b->height};
  BoundingBox_intersect(&box, &all);
  for (int32_t y = box.y0; y < box.y1; ++y)
    for (int32_t x = box.x0; x < box.x1; ++x) {
      if (b->format == Wasp_Format_G8) {
        uint8_t *p = b->pixels + int64_t{b->height - 1 - y} * b->stride + x;
        uint32_t v = rgb & 0xFF;
        *p = static_cast<uint8_t>((v * alpha + *p * (255 - alpha) + 127) / 255);
      } else {
        blend(pixelAt(s, x, y), rgb, alpha);
      }
    }
}

// The draw of the test kinds: fills the object's extent under the view transform with the object's colour
// word (kept in the text part's index word), within the visible area and the target's clip.
inline long drawFill(WenaxContext *, Edr_Layout_StaticObject *o, const BoundingBox *visible, const Wasp_Transform *t,
                     Renderer_Target *target, const Renderer_Options *, uint64_t *) {
  Log &l = log();
  l.drawn.push_back(o);
  l.visible.push_back(*visible);
  l.effects.push_back(o->effects);
  l.transforms.push_back(t != nullptr ? *t : *Wasp_Transform_getId());
  if (o == l.failOn) return l.failResult;
  BoundingBox e;
  BoundingBox_offset2(&o->box, o->offsetX, o->offsetY, &e);
  BoundingBox_intersect(&e, visible);
  int32_t res = Wasp_Screen_getAsBitmap(target->screen)->resolution;
  BoundingBox px;
  Coord_docBoxToScreenBox(&e, t, target->originX, target->originY, res, &px, 1);
  if (target->clip != nullptr) BoundingBox_intersect(&px, target->clip);
  uint32_t c = static_cast<uint32_t>(o->u.text.firstIndex);
  fillPixels(target->screen, px, c & 0xFFFFFF, c >> 24);
  return l.result;
}

inline long costOf(WenaxContext *, Edr_Layout_StaticObject *, const BoundingBox *, const Wasp_Transform *,
                   Renderer_Target *, const Renderer_Options *, int32_t *cost) {
  *cost = log().cost;
  return log().costError;
}

inline const LayoutObject kFillKind = {drawFill, costOf, nullptr};

// An object of the fill kind over the box (document units) with an opaque colour (0x00BBGGRR).
inline Edr_Layout_StaticObject *makeObject(BoundingBox box, uint32_t rgb, uint32_t alpha = 255) {
  auto *o = static_cast<Edr_Layout_StaticObject *>(Pal_Mem_calloc(1, sizeof(Edr_Layout_StaticObject)));
  o->kind = &kFillKind;
  o->box = box;
  o->u.text.firstIndex = static_cast<int32_t>((alpha << 24) | (rgb & 0xFFFFFF));
  return o;
}

inline void freeObjects(Edr_Layout_StaticObject *o) {
  while (o != nullptr) {
    Edr_Layout_StaticObject *n = o->next;
    Pal_Mem_free(o);
    o = n;
  }
}

// A box in document units from pixel edges at the given resolution.
inline BoundingBox docBox(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t res = 64) {
  return {x0 * kInch / res, y0 * kInch / res, x1 * kInch / res, y1 * kInch / res};
}

}  // namespace rtest
