// Document boxes mapped onto device boxes, and scaled polygons turned into paths.
#include "fixed_internal.h"
#include "wasp/bbox.h"
#include "wasp/path.h"
#include "wasp/transform.h"

#include <algorithm>

using namespace wasp;

// Scales a document box by a 16.16 factor into device units, and turns a polygon on a grid into a
// finished path that fits a box's size. The two functions are independent. A box's right and
// bottom sides lie one past its last unit, so that last unit is what gets mapped, and 1 is added
// back at the end.
void Coord_docBoxToScreenBox(const BoundingBox *box, const Wasp_Transform *t, int32_t offsetX, int32_t offsetY,
                             int32_t scale, BoundingBox *out, int32_t mode) {
  if (BoundingBox_isMax(box)) {
    BoundingBox_setMax(out);
    return;
  }
  Wasp_Point a = {box->x0, box->y0}, b = {sub32(box->x1, 1), sub32(box->y1, 1)};
  if (t != nullptr) {
    Wasp_Transform_transformPoint(&a, t);
    Wasp_Transform_transformPoint(&b, t);
  }
  BoundingBox m = {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
  // Mode 1 rounds inwards. At scale 0x8000, sides 3 and 8 become 1 and 4 in mode 0, but 2 and 3 in
  // mode 1.
  int64_t r = mode == 1 ? 0xFFFF : 0;
  BoundingBox o;
  o.x0 = add32(offsetX, static_cast<int32_t>((int64_t{m.x0} * scale + r) >> 16));
  o.y0 = add32(offsetY, static_cast<int32_t>((int64_t{m.y0} * scale + r) >> 16));
  o.x1 = add32(add32(offsetX, static_cast<int32_t>((int64_t{m.x1} * scale - r) >> 16)), 1);
  o.y1 = add32(add32(offsetY, static_cast<int32_t>((int64_t{m.y1} * scale - r) >> 16)), 1);
  // Sides at the integer limits mean unbounded and stay so.
  if (box->x0 == INT32_MIN) o.x0 = INT32_MIN;
  if (box->y0 == INT32_MIN) o.y0 = INT32_MIN;
  if (box->x1 == INT32_MAX) o.x1 = INT32_MAX;
  if (box->y1 == INT32_MAX) o.y1 = INT32_MAX;
  *out = o;
}

long MetaPath_pointsToPath(const MetaPath *meta, const BoundingBox *box, Wasp_Path **out) {
  *out = nullptr;
  uint32_t w = static_cast<uint32_t>(box->x1) - static_cast<uint32_t>(box->x0);
  uint32_t h = static_cast<uint32_t>(box->y1) - static_cast<uint32_t>(box->y0);
  // Whole units per grid step: width 1000 over a grid of 300 gives 3.
  int32_t sx = static_cast<int32_t>(meta->gridWidth == 0 ? 0 : w / meta->gridWidth);
  int32_t sy = static_cast<int32_t>(meta->gridHeight == 0 ? 0 : h / meta->gridHeight);
  Wasp_Path *path;
  if (long err = Wasp_Path_create(&path, Wasp_Path_DefaultResolution)) return err;
  uint32_t n = (meta->header >> 8) & 0x7F;
  long err = 0;
  for (uint32_t i = 0; i < n && err == 0; ++i) {
    int32_t x = mul32(sx, meta->points[2 * i]), y = mul32(sy, meta->points[2 * i + 1]);
    err = i == 0 ? Wasp_Path_moveTo(path, x, y) : Wasp_Path_lineTo(path, x, y);
  }
  if (err == 0) err = Wasp_Path_close(path);
  if (err == 0) err = Wasp_Path_complete(path);
  // On failure the path is destroyed and out stays null.
  if (err != 0) {
    Wasp_Path_destroy(path);
    return err;
  }
  *out = path;
  return 0;
}
