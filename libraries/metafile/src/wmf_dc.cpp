// The device context of the player: the object table and the stock objects, saved states, colours and
// modes, and the mapping from logical to output coordinates.
#include "pal/mem.h"
#include "wasp/transform.h"
#include "wmf_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace wmf;

namespace {

// Stock object numbers (EMF stock values 0x80000000 + n).
constexpr uint32_t kStockWhiteBrush = 0;
constexpr uint32_t kStockNullBrush = 5;
constexpr uint32_t kStockWhitePen = 6;
constexpr uint32_t kStockBlackPen = 7;
constexpr uint32_t kStockNullPen = 8;
// Indexed by the stock number, so it needs one entry for each number below kStockNullBrush.
constexpr uint8_t kStockBrushGrey[5] = {255, 0xB9, 0xAF, 0xAA, 0};

// Slot i is bit i & 63 of word i >> 6, and that word has its own bit in the summary. Slot 5000 is
// bit 8 of word 78, and word 78 is bit 14 of summary word 1. Sixteen summary words cover 16 * 64 *
// 64 = 65536 slots, which is WMF_MaxObjects.
void markFree(WMF_Player *p, int64_t i) {
  p->freeMap[i >> 6] |= uint64_t{1} << (i & 63);
  p->freeSummary[i >> 12] |= uint64_t{1} << ((i >> 6) & 63);
}

// The index comes from pointer arithmetic, so o must point into p->objects and not at a stock
// object.
void markUsed(WMF_Player *p, const WMF_Object *o) {
  int64_t i = o - p->objects;
  p->freeMap[i >> 6] &= ~(uint64_t{1} << (i & 63));
  // The summary bit goes once the word has no free slot left. Were it kept, slotFor would count
  // the trailing zeros of 0, which is undefined; were it cleared earlier, free slots would be
  // lost.
  if (p->freeMap[i >> 6] == 0) p->freeSummary[i >> 12] &= ~(uint64_t{1} << ((i >> 6) & 63));
}

// The slot an object record names: -1 is the first free slot.
long slotFor(WMF_Player *p, int32_t slot, WMF_Object **out) {
  if (slot == -1) {
    for (int s = 0; s < 16; ++s) {
      if (p->freeSummary[s] == 0) continue;
      // The lowest set bit of the summary gives the word, and the lowest set bit of that word the
      // slot, so with slots 0 to 2 used the result is slot 3. Bits at or above objectCount are not
      // set, which keeps the slot inside the table.
      int64_t word = s * 64 + __builtin_ctzll(p->freeSummary[s]);
      *out = &p->objects[word * 64 + __builtin_ctzll(p->freeMap[word])];
      return 0;
    }
    return WMF_Err_NoFreeSlot;
  }
  // A named slot may be in use; each caller decides whether to refuse it or overwrite it.
  if (slot < 0 || slot >= p->objectCount) return WMF_Err_BadObject;
  *out = &p->objects[slot];
  return 0;
}

// 16.16 product, truncated toward zero.
int32_t scaled(int64_t v, int32_t scale) { return clamp32(v * scale / 65536); }

// The member of a transform for one IEEE single bit pattern: matrix members become 16.16, translations
// integers; magnitudes outside the range, infinities and NaNs give 0.
int32_t convertValue(uint32_t v, bool translation) {
  if ((v & 0x7FFFFFFFu) == 0) return 0;
  uint32_t e = (v >> 23) & 0xFF;
  // Puts the implicit leading one at bit 31 with the 23 fraction bits below it. The sign and the
  // exponent are shifted out at the top.
  uint32_t m = (v << 8) | 0x80000000u;
  // hi is the exponent at which m needs no shift, and lo the one at which a single bit is left. As
  // a matrix member, 1.0 has exponent 127 and gives 0x80000000 >> 15 = 65536; as a translation it
  // gives 0x80000000 >> 31 = 1.
  uint32_t lo = translation ? 127 : 111, hi = translation ? 158 : 142;
  if (e < lo || e > hi) return 0;
  int64_t r = m >> (hi - e);
  // The shift works on the magnitude, so negative values are cut toward zero too. At the top
  // exponent the magnitude exceeds 31 bits, hence the 64-bit r.
  if (v & 0x80000000u) r = -r;
  return clamp32(r);
}

// A viewport that does not hold the drawing the header's bounds record cannot be the picture's extent: the
// drawing would land outside the target, so the frame keeps the bounds then. Empty bounds hold nothing.
bool holdsHeaderBounds(const WMF_Player *p, const int32_t rect[4]) {
  const int32_t *b = p->headerBounds;
  if (b[0] > b[2] || b[1] > b[3]) return true;
  // Extents may be negative for a mirrored axis, so the corners are put in order before the
  // comparison.
  const int32_t x0 = std::min(rect[0], rect[2]), x1 = std::max(rect[0], rect[2]);
  const int32_t y0 = std::min(rect[1], rect[3]), y1 = std::max(rect[1], rect[3]);
  return b[0] >= x0 && b[2] <= x1 && b[1] >= y0 && b[3] <= y1;
}

void frameFromViewport(WMF_Player *p) {
  if (!p->frameFromViewport) return;
  // The extent is stored times 32, and the shift brings it back to whole units.
  const int32_t rect[4] = {0, 0, p->dc.viewportExtent.x >> 5, p->dc.viewportExtent.y >> 5};
  if (!holdsHeaderBounds(p, rect)) return;
  // Replaces the origin of the frame as well as its size. The combined transform is stale until
  // WMF_initScaling runs, which the callers do right after this.
  std::memcpy(p->dc.frame, rect, sizeof rect);
}

}  // namespace

namespace wmf {

// Uses the transform as last computed by WMF_initScaling; changes to the mapping fields since then
// do not show.
Wasp_Point transformed(const WMF_Player *p, int32_t x, int32_t y) {
  Wasp_Point pt = {x, y};
  Wasp_Transform_transformPoint(&pt, &p->dc.transform);
  return pt;
}

// Zeroing also sets the kind to WMF_Object_Free, but the free map is left alone: the caller must
// follow with markUsed or markFree.
void freeSlot(WMF_Object *o) {
  if (o->kind == WMF_Object_Font) Pal_Mem_free(o->font.name);
  std::memset(o, 0, sizeof *o);
}

int64_t ustrlen(const char16_t *s) {
  int64_t n = 0;
  while (s[n] != 0) ++n;
  return n;
}

}  // namespace wmf

long WMF_Player_initialise(WMF_Player *p, void *user, const WMF_Callbacks *callbacks, const int32_t target[4],
                           const int32_t *frame, int32_t keepAspect, int32_t isEmf, int32_t objectCount) {
  static const WMF_Style defaults = {
      {0, 0, 0, 255}, {0, 0, 0, 255}, WMF_StyleMode_None, 0, 0, 0, 999, 0, nullptr, 0, 0, 0, 0, 0x10000, 0x10000};
  static const Wasp_Point wind[2] = {{0, 0}, {1, 1}};
  static const Wasp_Point vprt[2] = {{0, 0}, {32, 32}};
  // Overwrites without freeing, so p must not still own objects, saved states or paths.
  std::memset(p, 0, sizeof *p);
  p->user = user;
  p->callbacks = callbacks;
  for (int i = 0; i < 4; ++i) p->dc.target[i] = target[i];
  if (frame != nullptr) {
    for (int i = 0; i < 4; ++i) p->dc.frame[i] = frame[i];
  } else {
    p->dc.frame[2] = p->dc.frame[3] = 1000;
  }
  p->dc.keepAspect = keepAspect;
  // The zeroed transform would map every point to the origin, so the identity has to be set
  // explicitly.
  Wasp_Transform_setId(&p->dc.worldTransform);
  p->dc.windowOrigin = wind[0];
  p->dc.windowExtent = wind[1];
  // The viewport extent is in 1/32 units, so 32 over a window extent of 1 is a scale of 1.0.
  p->dc.viewportExtent = vprt[1];
  colourOf(0, p->dc.textColour);
  p->dc.fillRule = 1;
  p->style = defaults;
  p->isEmf = isEmf;
  p->maxSavedStates = WMF_DefaultMaxSavedStates;
  WMF_SetMapMode(p, 1);
  // Needs the frame, the target, the extents and the map mode set above.
  WMF_initScaling(p);
  return WMF_Player_allocateObjects(p, objectCount);
}

long WMF_Player_allocateObjects(WMF_Player *p, int32_t count) {
  if (count <= 0) return 0;
  // A larger count would index past the sixteen words of freeSummary.
  if (count > WMF_MaxObjects) return WMF_Err_BadArgument;
  size_t words = (static_cast<size_t>(count) + 63) / 64;
  p->objects = static_cast<WMF_Object *>(Pal_Mem_calloc(static_cast<uint32_t>(count), sizeof(WMF_Object)));
  p->freeMap = static_cast<uint64_t *>(Pal_Mem_calloc(static_cast<uint32_t>(words), sizeof(uint64_t)));
  if (p->objects == nullptr || p->freeMap == nullptr) {
    Pal_Mem_free(p->objects);
    Pal_Mem_free(p->freeMap);
    p->objects = nullptr;
    p->freeMap = nullptr;
    return WMF_Err_NoMemory;
  }
  // Set once both tables exist; until then the count of 0 makes the index checks turn down every
  // slot.
  p->objectCount = count;
  for (int32_t i = 0; i < count; ++i) markFree(p, i);
  return 0;
}

long WMF_CreatePen(WMF_Player *p, int32_t slot, uint32_t style, int64_t width, uint32_t colour) {
  WMF_Object *o;
  if (long err = slotFor(p, slot, &o)) return err;
  // The slot may hold anything, a font with its name included.
  freeSlot(o);
  o->kind = WMF_Object_Pen;
  o->pen.style = style > WMF_PenStyle_InsideFrame ? WMF_PenStyle_Solid : style;
  // The width is converted with the scale in force now, and later mapping changes do not touch it:
  // 10 units at scale 32768 (0.5) become 5.
  o->pen.width = width == 0 ? WMF_ZeroPenWidth : scaled(width, p->dc.scale);
  colourOf(colour, o->pen.colour);
  markUsed(p, o);
  return 0;
}

long WMF_CreateBrush(WMF_Player *p, int32_t slot, uint32_t style, uint32_t colour, uint32_t hatch) {
  WMF_Object *o;
  if (long err = slotFor(p, slot, &o)) return err;
  if (o->kind != WMF_Object_Free) return WMF_Err_BadObject;
  // Checked before the slot is written, so a refused brush leaves it free.
  if (style > WMF_BrushStyle_Max) return WMF_Err_BadBrushStyle;
  o->kind = WMF_Object_Brush;
  o->brush.style = style;
  colourOf(colour, o->brush.colour);
  o->brush.hatch = hatch;
  markUsed(p, o);
  return 0;
}

long WMF_CreateFont(WMF_Player *p, int32_t slot, const char16_t *face, int64_t height, int32_t weight, int32_t italic,
                    int32_t underline, int32_t, int32_t charset, int32_t escapement, int64_t width) {
  WMF_Object *o;
  if (long err = slotFor(p, slot, &o)) return err;
  if (o->kind != WMF_Object_Free) return WMF_Err_BadObject;
  int64_t n = ustrlen(face);
  // Allocated before the slot changes, so running out of memory leaves it free. The copy includes
  // the terminating zero, which face must have.
  auto *name = static_cast<char16_t *>(Pal_Mem_malloc(static_cast<size_t>(n + 1) * sizeof(char16_t)));
  if (name == nullptr) return WMF_Err_NoMemory;
  std::memcpy(name, face, static_cast<size_t>(n + 1) * sizeof(char16_t));
  o->kind = WMF_Object_Font;
  o->font.name = name;
  o->font.nameLength = static_cast<int32_t>(n);
  o->font.weight = weight;
  o->font.italic = italic ? 2 : 1;
  o->font.underline = underline ? 2 : 1;
  o->font.charset = charset;
  o->font.escapement = escapement;
  // Like a pen's width, the height is fixed in output units at creation. Of the glyph width just
  // its presence is kept.
  o->font.height = scaled(height, p->dc.scale);
  o->font.widthGiven = width != 0 ? 1 : 0;
  markUsed(p, o);
  return 0;
}

long WMF_CreateDumbRegion(WMF_Player *p, int32_t slot) {
  WMF_Object *o;
  if (long err = slotFor(p, slot, &o)) return err;
  freeSlot(o);
  o->kind = WMF_Object_Region;
  markUsed(p, o);
  return 0;
}

long WMF_CreateDumbObject(WMF_Player *p, int32_t slot) {
  WMF_Object *o;
  if (long err = slotFor(p, slot, &o)) return err;
  freeSlot(o);
  o->kind = WMF_Object_Placeholder;
  markUsed(p, o);
  return 0;
}

long WMF_SelectObject(WMF_Player *p, int32_t index) {
  // The index is one below the handle in the record, so adding one restores a stock handle:
  // 0x7FFFFFFF becomes 0x80000000, stock number 0. The unsigned sum cannot overflow, and the sign
  // test then tells stock handles from table slots.
  uint32_t plusOne = static_cast<uint32_t>(index) + 1;
  if (static_cast<int32_t>(plusOne) < 0) {
    uint32_t n = plusOne & 0xFF;
    WMF_DcState &dc = p->dc;
    if (n < kStockNullBrush) {
      std::memset(&dc.stockBrush, 0, sizeof dc.stockBrush);
      dc.stockBrush.kind = WMF_Object_Brush;
      dc.stockBrush.brush.style = WMF_BrushStyle_Solid;
      uint8_t g = kStockBrushGrey[n - kStockWhiteBrush];
      dc.stockBrush.brush.colour[0] = dc.stockBrush.brush.colour[1] = dc.stockBrush.brush.colour[2] = g;
      dc.stockBrush.brush.colour[3] = 255;
      // Points into the player's own state. A saved copy keeps this same address, and restoring
      // puts the old stock brush back behind it, so the pointer stays right as long as the player
      // itself is not moved.
      dc.brush = &dc.stockBrush;
    } else if (n == kStockNullBrush) {
      dc.brush = nullptr;
    } else if (n == kStockWhitePen || n == kStockBlackPen) {
      std::memset(&dc.stockPen, 0, sizeof dc.stockPen);
      dc.stockPen.kind = WMF_Object_Pen;
      dc.stockPen.pen.style = WMF_PenStyle_Solid;
      // One logical unit in whole output units; a scale of 2.5 gives 2.
      dc.stockPen.pen.width = dc.scale / 65536;
      colourOf(n == kStockWhitePen ? 0x00FFFFFFu : 0, dc.stockPen.pen.colour);
      dc.pen = &dc.stockPen;
    } else if (n == kStockNullPen) {
      dc.pen = nullptr;
    }
    return 0;
  }
  // An index outside the table is ignored here, whereas WMF_DeleteObject reports it.
  if (index < 0 || index >= p->objectCount) return 0;
  WMF_Object *o = &p->objects[index];
  if (o->kind == WMF_Object_Font) {
    p->dc.font = o;
  } else if (o->kind == WMF_Object_Brush) {
    p->dc.brush = o;
  } else if (o->kind == WMF_Object_Pen) {
    p->dc.pen = o;
  }
  return 0;
}

long WMF_DeleteObject(WMF_Player *p, int32_t index) {
  if (index < 0 || index >= p->objectCount) return WMF_Err_BadObject;
  WMF_Object *o = &p->objects[index];
  // The slot can be handed out again for another kind of object, so the current selection must let
  // go of it first.
  if (p->dc.pen == o) p->dc.pen = nullptr;
  if (p->dc.brush == o) p->dc.brush = nullptr;
  if (p->dc.font == o) p->dc.font = nullptr;
  freeSlot(o);
  markFree(p, index);
  return 0;
}

long WMF_SaveDC(WMF_Player *p) {
  // The limit is reported as running out of memory, before anything is allocated.
  if (p->savedStates >= p->maxSavedStates) return WMF_Err_NoMemory;
  auto *copy = static_cast<WMF_DcState *>(Pal_Mem_malloc(sizeof(WMF_DcState)));
  if (copy == nullptr) return WMF_Err_NoMemory;
  *copy = p->dc;
  // The copy already holds the previous head in its own saved member, so this links it in front of
  // the list.
  p->dc.saved = copy;
  // Clips are counted per level; the copy keeps the outer level's count for when it is restored.
  p->dc.clipDepth = 0;
  ++p->savedStates;
  return 0;
}

long WMF_RestoreDC(WMF_Player *p) {
  WMF_DcState *saved = p->dc.saved;
  if (saved == nullptr) return WMF_Err_NoSavedState;
  // The pending path was drawn under the clips about to be popped, so it has to go out before
  // them.
  if (p->dc.clipDepth > 0) WMF_makeSurePathEmitted(p);
  long err = 0;
  if (p->callbacks->popClipPath != nullptr) {
    // One pop for each clip requested since the save; the first failing pop ends the loop.
    while (p->dc.clipDepth > 0 && err == 0) {
      --p->dc.clipDepth;
      err = p->callbacks->popClipPath(p->user);
    }
  }
  // Runs even after a failed pop. It brings back the outer clip count and the link to the next
  // saved state, so it must come before the copy is freed.
  p->dc = *saved;
  Pal_Mem_free(saved);
  --p->savedStates;
  return err;
}

long WMF_SetTextColor(WMF_Player *p, uint32_t colour) {
  colourOf(colour, p->dc.textColour);
  return 0;
}

long WMF_SetPolyFillMode(WMF_Player *p, uint32_t mode) {
  if (mode == 1) {
    p->dc.fillRule = 1;
  } else if (mode == 2) {
    p->dc.fillRule = 0;
  } else {
    return WMF_Err_BadFillMode;
  }
  return 0;
}

void WMF_SetTextAlign(WMF_Player *p, uint32_t v) {
  uint32_t h = v & 6, vv = v & 24;
  // Bits 1 and 2 choose the horizontal side and bits 3 and 4 the vertical one. For 30 they give 6
  // and 24: centred on the baseline. 2 means right and 8 means bottom.
  p->dc.alignH = h == 0 ? 0 : h == 2 ? 2 : 1;
  p->dc.alignV = vv == 0 ? 0 : vv == 8 ? 2 : 1;
  p->dc.updatePosition = static_cast<int32_t>(v & 1);
  if (p->isEmf) p->dc.rightToLeft = static_cast<int32_t>((v >> 8) & 1);
}

// The flags decide which later extent and origin records take effect. The combined transform is
// not recomputed until the next WMF_initScaling.
long WMF_SetMapMode(WMF_Player *p, int32_t mode) {
  p->dc.mapMode = mode;
  if (mode == 7 || mode == 8) {
    p->dc.mappingFlags = WMF_MapFlag_ViewportOrigin | WMF_MapFlag_ViewportExtent;
    if (p->isEmf) p->dc.mappingFlags |= WMF_MapFlag_WindowExtent;
  } else {
    p->dc.mappingFlags = 0;
  }
  return 0;
}

long WMF_SetWindowOrg(WMF_Player *p, int32_t x, int32_t y) {
  p->dc.windowOrigin = {x, y};
  WMF_initScaling(p);
  return 0;
}

long WMF_SetWindowExt(WMF_Player *p, int32_t x, int32_t y) {
  if (p->dc.mappingFlags & WMF_MapFlag_WindowExtent) {
    p->dc.windowExtent = {x, y};
  } else {
    // Without the window-extent flag, as in a WMF, the window extent is the size of the picture
    // itself: it moves the far corner of the frame and leaves the near one in place.
    p->dc.frame[2] = clamp32(int64_t{p->dc.frame[0]} + x);
    p->dc.frame[3] = clamp32(int64_t{p->dc.frame[1]} + y);
  }
  WMF_initScaling(p);
  return 0;
}

long WMF_SetViewportExt(WMF_Player *p, int32_t x, int32_t y) {
  if (!(p->dc.mappingFlags & WMF_MapFlag_ViewportExtent)) return 0;
  p->dc.viewportExtent = {clamp32(int64_t{x} * 32), clamp32(int64_t{y} * 32)};
  frameFromViewport(p);
  WMF_initScaling(p);
  return 0;
}

long WMF_SetViewportOrg(WMF_Player *p, int32_t x, int32_t y) {
  if (!(p->dc.mappingFlags & WMF_MapFlag_ViewportOrigin)) return 0;
  // The viewport origin stays at (0, 0): the window origin takes the logical offset of the device offset,
  // truncated; an axis without a viewport extent keeps its origin.
  int32_t vx = p->dc.viewportExtent.x / 32, vy = p->dc.viewportExtent.y / 32;
  // With a window extent of 2000 over a viewport of 500, a device offset of 100 gives -100 * 2000
  // / 500 = -400; logical 0 then lands at 400 / 4 = 100. This replaces any window origin set
  // before.
  if (vx != 0) p->dc.windowOrigin.x = clamp32(-int64_t{x} * p->dc.windowExtent.x / vx);
  if (vy != 0) p->dc.windowOrigin.y = clamp32(-int64_t{y} * p->dc.windowExtent.y / vy);
  frameFromViewport(p);
  WMF_initScaling(p);
  return 0;
}

long WMF_ScaleViewportExt(WMF_Player *p, int32_t yNum, int32_t yDenom, int32_t xNum, int32_t xDenom) {
  // A zero denominator would divide by zero: the record changes nothing.
  if (yDenom == 0 || xDenom == 0) return 0;
  // Multiplying first keeps the fraction: 100 units, stored as 3200, scaled by 1/3 give 1066,
  // about 33.3 units.
  p->dc.viewportExtent.y = clamp32(int64_t{p->dc.viewportExtent.y} * yNum / yDenom);
  p->dc.viewportExtent.x = clamp32(int64_t{p->dc.viewportExtent.x} * xNum / xDenom);
  frameFromViewport(p);
  WMF_initScaling(p);
  return 0;
}

void WMF_convertTransform(Wasp_Transform *out, const uint32_t v[6]) {
  out->a = convertValue(v[0], false);
  out->b = convertValue(v[1], false);
  out->c = convertValue(v[2], false);
  out->d = convertValue(v[3], false);
  out->tx = convertValue(v[4], true);
  out->ty = convertValue(v[5], true);
}

long WMF_SetWorldTransform(WMF_Player *p, const uint32_t values[6]) {
  WMF_convertTransform(&p->dc.worldTransform, values);
  WMF_initScaling(p);
  return 0;
}

long WMF_ModifyWorldTransform(WMF_Player *p, uint32_t mode, const uint32_t values[6]) {
  Wasp_Transform m;
  WMF_convertTransform(&m, values);
  // The destination of the product is the world transform itself, so its old value is passed from
  // a copy.
  Wasp_Transform old = p->dc.worldTransform;
  if (mode == 1) {
    Wasp_Transform_setId(&p->dc.worldTransform);
  } else if (mode == 2) {
    // Modes 2 and 3 differ in the order of the operands, which matters as soon as one of them
    // rotates or translates.
    Wasp_Transform_multiply(&p->dc.worldTransform, &m, &old);
  } else if (mode == 3) {
    Wasp_Transform_multiply(&p->dc.worldTransform, &old, &m);
  } else {
    return 0;
  }
  WMF_initScaling(p);
  return 0;
}

// Chains three steps: the world transform, window to viewport (v), and the picture's frame to the
// target (w). It must run after a change to any of their inputs, because drawing reads the stored
// transform, and new pens and fonts the stored scale.
int32_t WMF_initScaling(WMF_Player *p) {
  WMF_DcState &dc = p->dc;
  // 2048 is 65536 / 32, which turns the 1/32 units into 16.16: a viewport of 500 (stored as 16000)
  // over a window of 2000 gives 16384, or 0.25. A zero extent gives scale 0 instead of a division
  // by zero.
  int64_t sx = dc.windowExtent.x != 0 ? int64_t{dc.viewportExtent.x} * 2048 / dc.windowExtent.x : 0;
  int64_t sy = dc.windowExtent.y != 0 ? int64_t{dc.viewportExtent.y} * 2048 / dc.windowExtent.y : 0;
  if (dc.mapMode == 1) {
    sx = sy = 65536;
  } else if (dc.mapMode == 7) {
    // Isotropic mode uses the smaller magnitude on both axes, with each axis keeping its own sign
    // so that a mirrored axis stays mirrored.
    if (magnitude(sx) > magnitude(sy)) {
      sx = sx < 0 ? -magnitude(sy) : magnitude(sy);
    } else {
      sy = sy < 0 ? -magnitude(sx) : magnitude(sx);
    }
  }
  sx = clamp32(sx);
  sy = clamp32(sy);
  const Wasp_Transform v = {static_cast<int32_t>(sx), 0, 0, static_cast<int32_t>(sy),
                            clamp32(-(int64_t{dc.windowOrigin.x} * sx / 65536)),
                            clamp32(-(int64_t{dc.windowOrigin.y} * sy / 65536))};

  int64_t fw = int64_t{dc.frame[2]} - dc.frame[0], fh = int64_t{dc.frame[3]} - dc.frame[1];
  int64_t tw = int64_t{dc.target[2]} - dc.target[0], th = int64_t{dc.target[3]} - dc.target[1];
  int64_t ux = fw != 0 ? tw * 65536 / fw : 0;
  int64_t uy = fh != 0 ? th * 65536 / fh : 0;
  ux = clamp32(ux);
  uy = clamp32(uy);
  int64_t left = dc.target[0], top = dc.target[1];
  if (dc.keepAspect) {
    if (magnitude(ux) > magnitude(uy)) {
      ux = ux < 0 ? -magnitude(uy) : magnitude(uy);
      // Half the space left over goes in front. A 100 by 100 frame in a 2000 by 1000 target has
      // scales 20 and 10; with 10 on both axes the picture is 1000 wide and starts 500 further
      // right.
      left += (tw - fw * ux / 65536) / 2;
    } else {
      uy = uy < 0 ? -magnitude(ux) : magnitude(ux);
      top += (th - fh * uy / 65536) / 2;
    }
  }
  // Output y runs upward, so d is negated and the top edge of the frame lands at -top.
  const Wasp_Transform w = {static_cast<int32_t>(ux), 0, 0, clamp32(-uy),
                            clamp32(left - int64_t{dc.frame[0]} * ux / 65536),
                            clamp32(int64_t{dc.frame[1]} * uy / 65536 - top)};
  Wasp_Transform t = dc.worldTransform;
  Wasp_Transform_update(&t, &v);
  Wasp_Transform_update(&t, &w);
  dc.transform = t;
  int64_t a = magnitude(t.a), d = magnitude(t.d);
  dc.scale = clamp32(a < d ? a : d);
  return dc.scale;
}

int32_t WMF_worldAngle(const WMF_Player *p) {
  double m11 = p->dc.worldTransform.a / 65536.0, m21 = p->dc.worldTransform.c / 65536.0;
  double r = std::sqrt(m11 * m11 + m21 * m21);
  // A transform without a first column has no angle to take.
  if (r == 0) return 0;
  double c = m11 / r;
  // Rounding can push the quotient slightly past 1, where acos gives NaN and the conversion to an
  // integer would be undefined.
  if (c > 1) c = 1;
  if (c < -1) c = -1;
  // Cut to whole degrees before the step to tenths, so the result is a multiple of 10 from 0 to
  // 1800: a matrix with a = 0 and c = 65536 gives 900.
  return static_cast<int32_t>(std::trunc(std::acos(c) * 57.29577951308232)) * 10;
}
