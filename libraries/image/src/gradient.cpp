// Gradient styles and fills: stop lists, the 256-pixel ramp and the transform of each kind for a box.
#include "image/gradient.h"

#include <cstring>

#include "pal/fixedmath.h"
#include "pal/mem.h"
#include "wasp/bitmap.h"
#include "wasp/transform.h"

namespace {

bool validCount(int32_t count) { return count >= Gradient_minStops && count <= Gradient_maxStops; }

// The stops sit directly behind the header in one block, so a style can be allocated, copied,
// compared and freed as a single piece.
size_t styleBytes(int32_t count) { return sizeof(Gradient_Style) + sizeof(Gradient_Stop) * static_cast<size_t>(count); }

// Positions are 16.16 fixed point, so 0x10000 is 1.0, the end of the gradient.
int32_t clampPosition(int32_t p) { return p < 0 ? 0 : (p > 0x10000 ? 0x10000 : p); }

uint32_t listCount(const Gradient_List *list) {
  return list->count > static_cast<uint32_t>(Gradient_maxStops) ? static_cast<uint32_t>(Gradient_maxStops)
                                                                : list->count;
}

// Tested on ramp positions (0 to 255), not on the style's 16.16 ones. Gradient_makeBitmap and
// Gradient_fillBitmap both rely on it, so they agree on a two-pixel ramp only when given the same
// list and flag.
bool isTwoEndStops(const Gradient_List *list) {
  return list->count == 2 && list->entries[0].position == 0 && list->entries[1].position == 255;
}

// Writes the low byte first whatever the host byte order: 0x44332211 is stored as 11 22 33 44.
void putPixel(uint8_t *row, uint32_t i, uint32_t colour) {
  row[4 * i] = static_cast<uint8_t>(colour);
  row[4 * i + 1] = static_cast<uint8_t>(colour >> 8);
  row[4 * i + 2] = static_cast<uint8_t>(colour >> 16);
  row[4 * i + 3] = static_cast<uint8_t>(colour >> 24);
}

// Each of the four bytes moves from `from` by the truncated share j/length of its difference to `to`.
void interpolate(uint8_t *row, uint32_t start, uint32_t length, uint32_t from, uint32_t to) {
  int32_t base[4], delta[4];
  for (int k = 0; k < 4; k++) {
    base[k] = static_cast<int32_t>((from >> (8 * k)) & 0xFF);
    const int32_t diff = static_cast<int32_t>((to >> (8 * k)) & 0xFF) - base[k];
    // The step is 16.16 per pixel, and length must not be zero; the caller skips such spans. Going
    // from 10 to 0 over 4 pixels gives -163840, so pixel 1 is 10 - 2 = 8. A right shift in place
    // of the later division would round down and give 7.
    delta[k] = diff * 65536 / static_cast<int32_t>(length);  // truncates toward zero
  }
  for (uint32_t j = 0; j < length; j++) {
    uint8_t *p = row + 4 * (start + j);
    for (int k = 0; k < 4; k++) p[k] = static_cast<uint8_t>(base[k] + static_cast<int32_t>(j) * delta[k] / 65536);
  }
}

}  // namespace

// The block is zeroed, so the kind, the geometry and every stop read as zero until the caller sets
// them. The stop count is fixed here and bounds later writes.
long Gradient_Style_create(Gradient_Style **out, int32_t count, const BoundingBox * /*box*/) {
  if (out == nullptr) return Gradient_Err_BadArgument;
  *out = nullptr;
  if (!validCount(count)) return Gradient_Err_BadArgument;
  auto *s = static_cast<Gradient_Style *>(Pal_Mem_calloc(1, styleBytes(count)));
  if (s == nullptr) return Gradient_Err_NoMemory;
  s->stopCount = count;
  *out = s;
  return 0;
}

// Stops may be filled in any order of position; Gradient_Fill_create sorts its own list and leaves
// the style as it is.
long Gradient_StyleStops_fill(Gradient_Style *style, int32_t index, const Gradient_Stop *stop) {
  if (style == nullptr || stop == nullptr || index < 0 || index >= style->stopCount) return Gradient_Err_BadArgument;
  Gradient_Stop &slot = Gradient_Style_stops(style)[index];
  slot.position = clampPosition(stop->position);
  slot.colour = stop->colour;
  return 0;
}

long Gradient_Style_copy(Gradient_Style **out, const Gradient_Style *style) {
  if (out == nullptr) return Gradient_Err_BadArgument;
  *out = nullptr;
  if (style == nullptr || !validCount(style->stopCount)) return Gradient_Err_BadArgument;
  const size_t bytes = styleBytes(style->stopCount);
  auto *s = static_cast<Gradient_Style *>(Pal_Mem_malloc(bytes));
  if (s == nullptr) return Gradient_Err_NoMemory;
  std::memcpy(s, style, bytes);
  *out = s;
  return 0;
}

// A null style orders before a non-null one, and two nulls are equal. Between equal counts the
// sign follows the raw bytes in memory, not the numeric order of positions or colours.
int Gradient_Style_compare(const Gradient_Style *a, const Gradient_Style *b) {
  if (a == nullptr || b == nullptr) return (a != nullptr) - (b != nullptr);
  if (a->stopCount != b->stopCount) return a->stopCount - b->stopCount;
  // A count outside the valid range never came from Gradient_Style_create: compare the header alone.
  const size_t bytes = validCount(a->stopCount) ? styleBytes(a->stopCount) : sizeof(Gradient_Style);
  return std::memcmp(a, b, bytes);
}

void Gradient_Style_destroy(Gradient_Style *style) { Pal_Mem_free(style); }

// Bubble sort in place. The strict comparison keeps stops at equal positions in their given order,
// which decides the two sides of a hard step. Each pass moves the largest remaining position to
// the end, so n shrinks: 200, 50, 100 becomes 50, 100, 200 in one pass, and the next finds no
// swap.
void Gradient_sort(Gradient_List *list) {
  if (list == nullptr) return;
  uint32_t n = listCount(list);
  bool swapped = true;
  while (swapped && n > 1) {
    swapped = false;
    for (uint32_t i = 0; i + 1 < n; i++) {
      if (list->entries[i].position > list->entries[i + 1].position) {
        const Gradient_ListEntry t = list->entries[i];
        list->entries[i] = list->entries[i + 1];
        list->entries[i + 1] = t;
        swapped = true;
      }
    }
    n--;
  }
}

// Needs at least two stops, so a one-stop style makes Gradient_Fill_create fail here, although
// Gradient_fillBitmap would accept such a list.
long Gradient_makeBitmap(Wasp_Bitmap **out, const Gradient_List *list, int always256) {
  if (out == nullptr) return Gradient_Err_BadArgument;
  *out = nullptr;
  if (list == nullptr || list->count < 2 || list->count > static_cast<uint32_t>(Gradient_maxStops))
    return Gradient_Err_BadArgument;
  const int32_t width = (!always256 && isTwoEndStops(list)) ? 2 : Gradient_rampWidth;
  return Wasp_Bitmap_create(out, width, 1, Wasp_Format_R8G8B8X8, 1);
}

long Gradient_fillBitmap(Wasp_Bitmap *bitmap, const Gradient_List *list, int always256) {
  if (bitmap == nullptr || list == nullptr || list->count == 0 || bitmap->format != Wasp_Format_R8G8B8X8 ||
      bitmap->pixels == nullptr || bitmap->height < 1)
    return Gradient_Err_BadArgument;
  const Gradient_ListEntry *e = list->entries;
  uint8_t *row = bitmap->pixels;
  if (!always256 && isTwoEndStops(list)) {
    if (bitmap->width < 2) return Gradient_Err_BadArgument;
    putPixel(row, 0, e[0].colour);
    putPixel(row, 1, e[1].colour);
    return 0;
  }
  if (bitmap->width < Gradient_rampWidth) return Gradient_Err_BadArgument;
  const uint32_t n = listCount(list);
  // Positions above 255 only come from a list not made by Gradient_Fill_create; they are held to the ramp.
  auto pos = [&](uint32_t i) { return e[i].position > 255 ? 255u : e[i].position; };
  // Pixels before the first stop take its colour, and those after the last take the last one's.
  // With stops at 64 and 192, pixels 0 to 63 are flat, 64 to 191 blend, and 192 to 255 are flat.
  for (uint32_t x = 0; x < pos(0); x++) putPixel(row, x, e[0].colour);
  uint32_t last = 0;
  for (uint32_t i = 1; i < n; i++) {
    const uint32_t p0 = pos(i - 1), p1 = pos(i);
    if (p1 < p0) break;  // an unsorted list ends the walk
    last = i;
    // The shared pixel already holds the earlier colour; the next span, or the tail loop, starts
    // at that same pixel and overwrites it.
    if (p1 == p0) continue;  // a hard step: the next span starts from the new colour
    interpolate(row, p0, p1 - p0, e[i - 1].colour, e[i].colour);
    putPixel(row, p1, e[i].colour);
  }
  for (uint32_t x = pos(last); x < static_cast<uint32_t>(Gradient_rampWidth); x++) putPixel(row, x, e[last].colour);
  return 0;
}

// Returns 0 even when it does nothing. With a null box or a kind out of range, the transform and
// transformValid keep their old values.
long Gradient_Fill_calculateTransform(Gradient_Fill *fill, const BoundingBox *box) {
  if (fill == nullptr || box == nullptr || fill->kind < 0 || fill->kind > Gradient_Kind_Circular) return 0;
  const int32_t w = box->x1 - box->x0;
  const int32_t h = box->y1 - box->y0;
  Wasp_Transform t;
  Wasp_Transform_setId(&t);
  switch (fill->kind) {
    case Gradient_Kind_Circular: {
      // The longer side scales both axes, keeping the shape round. For a 200 by 100 box with g2 at
      // 0.5, e is 100 and both a and d are 400. The vertical offset is measured back from y1, as
      // in the other kinds.
      const int32_t e = fix16_mul(fill->g2, w > h ? w : h);
      t.a = t.d = 4 * e;
      t.tx = box->x0 + fix16_mul(fill->g0, w) - e;
      t.ty = box->y1 - (fix16_mul(fill->g1, h) + e);
      break;
    }
    case Gradient_Kind_Rectangular: {
      // Each axis scales by its own side: the same box with g2 and g3 at 0.5 gives 400 and 200.
      const int32_t ex = fix16_mul(fill->g2, w);
      const int32_t ey = fix16_mul(fill->g3, h);
      t.a = 4 * ex;
      t.d = 4 * ey;
      t.tx = box->x0 + fix16_mul(fill->g0, w) - ex;
      t.ty = box->y1 - (fix16_mul(fill->g1, h) + ey);
      break;
    }
    default: {
      int32_t theta, lenA, lenD, bx = 0, ay = 0;
      // Axis-aligned directions use exact angles and whole side lengths, avoiding rounding from
      // the sine table path. Identical end points also land here, with theta 180.
      if (fill->g1 == fill->g3) {
        theta = fill->g2 > fill->g0 ? 0 : 180;
        lenA = w;
        lenD = h;
      } else if (fill->g2 == fill->g0) {
        theta = fill->g3 > fill->g1 ? -90 : 90;
        lenA = h;
        lenD = w;
      } else {
        // The differences are scaled by the box first, so the angle is the one seen in the box,
        // not in the unit square.
        const int32_t dx = fix16_mul(fill->g2 - fill->g0, w);
        const int32_t dy = fix16_mul(fill->g3 - fill->g1, h);
        const int32_t angle = getTriangleAngle(dy, dx);
        if (fill->linearFlag) {
          theta = -angle;
        } else {
          // The corner-anchored form: the gradient starts at the box corner its direction points away from.
          theta = 90 - angle;
          const bool right = fill->g0 < fill->g2, down = fill->g1 < fill->g3;
          if (right && down)
            bx = -w;
          else if (right)
            ay = -h;
          else if (down)
            ay = h;
          else
            bx = w;
        }
        // The sine and cosine are made positive because they measure extents: lenA and lenD are
        // the sides of the rotated frame that encloses the box. At 30 degrees, 200 by 100 gives
        // about 173 + 50 = 223 and 87 + 100 = 187.
        int32_t s = sinDegrees(theta), c = sinDegrees(theta + 90);
        if (s < 0) s = -s;
        if (c < 0) c = -c;
        lenA = fix16_mul(w, c) + fix16_mul(h, s);
        lenD = fix16_mul(h, c) + fix16_mul(w, s);
      }
      t.a = 4 * lenA;
      t.d = 4 * lenD;
      // The angle goes in as 16.16 degrees; the unsigned cast avoids left-shifting a negative
      // value. The offsets are assigned afterwards, so the rotation cannot alter them.
      Wasp_Transform_rotate(&t, static_cast<int32_t>(static_cast<uint32_t>(theta) << 16));
      t.tx = box->x0 + fix16_mul(fill->g0, w) + bx;
      t.ty = box->y1 - fix16_mul(fill->g1, h) + ay;
      break;
    }
  }
  fill->transform = t;
  fill->transformValid = 1;
  return 0;
}

long Gradient_Fill_create(Gradient_Fill **out, const Gradient_Style *style, const BoundingBox *box) {
  if (out == nullptr) return Gradient_Err_BadArgument;
  *out = nullptr;
  if (style == nullptr) return Gradient_Err_BadArgument;
  pal::MemPtr<Gradient_Fill> fill(static_cast<Gradient_Fill *>(Pal_Mem_calloc(1, sizeof(Gradient_Fill))));
  if (!fill) return Gradient_Err_NoMemory;

  Gradient_List list{};
  int32_t n = style->stopCount < Gradient_maxStops ? style->stopCount : Gradient_maxStops;
  if (n < 0) n = 0;
  const Gradient_Stop *stops = Gradient_Style_stops(style);
  // The minimums start high and the maximums low, so the first stop sets both. They end equal only
  // if all stops match; with no stops the flags stay 0.
  uint32_t minRgb = 0xFFFFFF, maxRgb = 0, minAlpha = 0xFF, maxAlpha = 0;
  bool unsorted = false;
  for (int32_t i = 0; i < n; i++) {
    const uint32_t colour = stops[i].colour;
    Gradient_ListEntry &entry = list.entries[i];
    // Truncates to a ramp index: 0x10000 becomes 255 and 0x8000 becomes 127.
    entry.position = static_cast<uint32_t>(clampPosition(stops[i].position) * 255) >> 16;
    entry.colour = rev_l(colour);
    // Read from the style's own colour, where alpha is the low byte, not from the rev_l form
    // stored in the entry.
    const uint32_t rgb = colour >> 8, a = colour & 0xFF;
    if (rgb < minRgb) minRgb = rgb;
    if (rgb > maxRgb) maxRgb = rgb;
    if (a < minAlpha) minAlpha = a;
    if (a > maxAlpha) maxAlpha = a;
    if (i > 0 && entry.position < list.entries[i - 1].position) unsorted = true;
  }
  list.count = static_cast<uint32_t>(n);
  fill->uniformColourFlag = minRgb == maxRgb;
  fill->uniformColour = rev_l(minRgb << 8);
  fill->uniformAlphaFlag = minAlpha == maxAlpha;
  fill->alpha = minAlpha;

  long err = Gradient_makeBitmap(&fill->ramp, &list, 1);
  if (err != 0) return err;
  // Sorting must come before filling, which stops at the first position that goes backwards.
  if (unsorted) Gradient_sort(&list);
  err = Gradient_fillBitmap(fill->ramp, &list, 1);
  if (err != 0) {
    // The owning pointer covers only the fill's memory, so the ramp is released by hand.
    Wasp_Bitmap_destroy(fill->ramp);
    return err;
  }

  Wasp_Transform_setId(&fill->transform);
  fill->kind = style->kind;
  fill->g0 = style->g0;
  fill->g1 = style->g1;
  fill->g2 = style->g2;
  fill->g3 = style->g3;
  fill->linearFlag = style->linearFlag;
  fill->transformValid = 0;
  // Runs after the kind and geometry are copied, since it reads them. With a null box the fill is
  // still created, with transformValid at 0 until a later call supplies one.
  Gradient_Fill_calculateTransform(fill.get(), box);
  *out = fill.release();
  return 0;
}

long Gradient_Fill_copy(Gradient_Fill **out, const Gradient_Fill *fill) {
  if (out == nullptr) return Gradient_Err_BadArgument;
  *out = nullptr;
  if (fill == nullptr) return Gradient_Err_BadArgument;
  pal::MemPtr<Gradient_Fill> copy(static_cast<Gradient_Fill *>(Pal_Mem_malloc(sizeof(Gradient_Fill))));
  if (!copy) return Gradient_Err_NoMemory;
  *copy = *fill;
  // The struct assignment also copied the ramp pointer; clearing it keeps the two fills from
  // sharing a bitmap, as each one destroys its own.
  copy->ramp = nullptr;
  if (fill->ramp != nullptr) {
    const long err = Wasp_Bitmap_copy(fill->ramp, &copy->ramp);
    if (err != 0) return err;
  }
  *out = copy.release();
  return 0;
}

void Gradient_Fill_destroy(Gradient_Fill *fill) {
  if (fill == nullptr) return;
  // The ramp goes first because its pointer lives inside the block freed next.
  Wasp_Bitmap_destroy(fill->ramp);
  Pal_Mem_free(fill);
}
