// Quarter-turn rotation codes of bitmaps: points, boxes, dimensions and the matching transforms.
#include "fixed_internal.h"
#include "wasp/bitmap.h"
#include "wasp/screen.h"
#include "wasp/transform.h"

using namespace wasp;

// Maps points, boxes and sizes between a bitmap's unrotated frame and its quarter-turned one. Code
// 1 and -1 are the two quarter turns, 2 is the half turn, and other codes leave the input as it
// is. Each unrotate call runs the forward mapping with the negated code and the already rotated
// size. The screen variants pass the screen's colour bitmap to the bitmap functions, and a null
// bitmap or screen means no rotation.
const Wasp_Transform rotLeft = {0, 0x10000, -0x10000, 0, 0, 0};
const Wasp_Transform rotRight = {0, -0x10000, 0x10000, 0, 0, 0};
const Wasp_Transform rotInvert = {-0x10000, 0, 0, -0x10000, 0, 0};

namespace {

// w and h are the size of the frame the point comes from. Coordinates are mirrored as w - x, not w
// - 1 - x, so they count pixel edges. With w = 100, h = 50, code 1 and flag 0, (10, 20) becomes
// (20, 90).
void rotatePointIn(int32_t x, int32_t y, int32_t *outX, int32_t *outY, int32_t w, int32_t h, int32_t code, int flag) {
  int32_t rx = x, ry = y;
  switch (code) {
    case 2:
    // Negating code 2 for the way back gives -2, and a half turn undoes itself.
    case -2:
      rx = sub32(w, x), ry = sub32(h, y);
      break;
    case 1:
      // A nonzero flag exchanges the formulas of the two quarter turns; the half turn ignores it.
      if (flag)
        rx = sub32(h, y), ry = x;
      else
        rx = y, ry = sub32(w, x);
      break;
    case -1:
      if (flag)
        rx = y, ry = sub32(w, x);
      else
        rx = sub32(h, y), ry = x;
      break;
    default:
      break;
  }
  *outX = rx;
  *outY = ry;
}

void rotatedSize(const Wasp_Bitmap *b, int32_t *w, int32_t *h) {
  Wasp_Rotate_rotateDims(b->rotation, b->width, b->height, w, h);
}

}  // namespace

void Wasp_Rotate_rotatePoint(int32_t x, int32_t y, int32_t *outX, int32_t *outY, const Wasp_Bitmap *bitmap, int flag) {
  if (bitmap == nullptr) {
    *outX = x, *outY = y;
    return;
  }
  rotatePointIn(x, y, outX, outY, bitmap->width, bitmap->height, bitmap->rotation, flag);
}

void Wasp_Rotate_unrotatePoint(int32_t x, int32_t y, int32_t *outX, int32_t *outY, const Wasp_Bitmap *bitmap,
                               int flag) {
  if (bitmap == nullptr) {
    *outX = x, *outY = y;
    return;
  }
  int32_t w, h;
  rotatedSize(bitmap, &w, &h);
  // The inverse starts in the rotated frame, so it needs the rotated size. (20, 90) in 50 x 100
  // with code -1 and flag 0 gives 100 - 90 = 10 and 20, the original point.
  rotatePointIn(x, y, outX, outY, w, h, -bitmap->rotation, flag);
}

void rotateBox(const BoundingBox *box, BoundingBox *out, int32_t w, int32_t h, int32_t code, int flag) {
  // The input is copied before out is written, so both may be the same box.
  BoundingBox b = *box;
  BoundingBox r = b;
  bool left = (code == 1) == (flag != 0);  // {H - y1, x0, H - y0, x1}
  switch (code) {
    case 2:
    case -2:
      // Mirroring reverses order, so the old x1 yields the new x0 and the box keeps its lower edge
      // first. For {10, 20, 30, 40} with w = 100, code 1 and flag 0, the quarter turn below gives
      // {20, 70, 40, 90}.
      r = {sub32(w, b.x1), sub32(h, b.y1), sub32(w, b.x0), sub32(h, b.y0)};
      break;
    case 1:
    case -1:
      if (left)
        r = {sub32(h, b.y1), b.x0, sub32(h, b.y0), b.x1};
      else
        r = {b.y0, sub32(w, b.x1), b.y1, sub32(w, b.x0)};
      break;
    default:
      break;
  }
  *out = r;
}

void Wasp_Rotate_rotateBox(const BoundingBox *box, BoundingBox *out, const Wasp_Bitmap *bitmap, int flag) {
  if (bitmap == nullptr) {
    *out = *box;
    return;
  }
  rotateBox(box, out, bitmap->width, bitmap->height, bitmap->rotation, flag);
}

void Wasp_Rotate_unrotateBox(const BoundingBox *box, BoundingBox *out, const Wasp_Bitmap *bitmap, int flag) {
  if (bitmap == nullptr) {
    *out = *box;
    return;
  }
  int32_t w, h;
  rotatedSize(bitmap, &w, &h);
  rotateBox(box, out, w, h, -bitmap->rotation, flag);
}

// The result points at a shared constant with no offset, so a caller that needs the turned picture
// moved back into place adds the translation itself.
const Wasp_Transform *Wasp_Rotate_getRotTx(const Wasp_Bitmap *bitmap) {
  switch (bitmap == nullptr ? 0 : bitmap->rotation) {
    case 1:
      return &rotLeft;
    case -1:
      return &rotRight;
    case 2:
      return &rotInvert;
    default:
      return Wasp_Transform_getId();
  }
}

void Wasp_Rotate_rotateDims(int32_t code, int32_t w, int32_t h, int32_t *outW, int32_t *outH) {
  bool swap = code == 1 || code == -1;
  int32_t rw = swap ? h : w, rh = swap ? w : h;
  *outW = rw;
  *outH = rh;
}

namespace {

const Wasp_Bitmap *colourPlane(const Wasp_Screen *screen) { return screen != nullptr ? &screen->colour : nullptr; }

}  // namespace

void Wasp_Rotate_rotatePointInScreen(int32_t x, int32_t y, int32_t *outX, int32_t *outY, const Wasp_Screen *screen,
                                     int flag) {
  Wasp_Rotate_rotatePoint(x, y, outX, outY, colourPlane(screen), flag);
}

void Wasp_Rotate_unrotatePointInScreen(int32_t x, int32_t y, int32_t *outX, int32_t *outY,
                                       const Wasp_Screen *screen, int flag) {
  Wasp_Rotate_unrotatePoint(x, y, outX, outY, colourPlane(screen), flag);
}

void Wasp_Rotate_rotateBoxInScreen(const BoundingBox *box, BoundingBox *out, const Wasp_Screen *screen, int flag) {
  Wasp_Rotate_rotateBox(box, out, colourPlane(screen), flag);
}

void Wasp_Rotate_unrotateBoxInScreen(const BoundingBox *box, BoundingBox *out, const Wasp_Screen *screen, int flag) {
  Wasp_Rotate_unrotateBox(box, out, colourPlane(screen), flag);
}

Wasp_Bitmap *Wasp_Rotate_getRotBmFromScreen(const Wasp_Screen *screen, Wasp_Bitmap *source, int32_t *dx,
                                            int32_t *dy) {
  return Wasp_Rotate_getRotBm(colourPlane(screen), source, dx, dy);
}

const Wasp_Transform *Wasp_Rotate_getRotTxFromScreen(const Wasp_Screen *screen) {
  return Wasp_Rotate_getRotTx(colourPlane(screen));
}
