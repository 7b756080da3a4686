// The device box of a path figure, for fills and for strokes.
#include "fixed_internal.h"
#include "wasp/bbox.h"
#include "wasp/errors.h"
#include "wasp/scan.h"
#include "wasp/transform.h"

#include <initializer_list>

using namespace wasp;

namespace {

// Finds the box a figure covers on the device. A fill is measured in one step, through its
// transform joined with the resolution scale. A stroke is measured under a uniform scale first,
// and the corners of that box then go through the transform divided by its largest member. The
// helpers hold the extremes: magnitude widens first, so INT32_MIN gets a positive value, and
// clampToInt32 saturates.
int64_t magnitude(int32_t v) { return v < 0 ? -int64_t{v} : int64_t{v}; }

int32_t clampToInt32(uint64_t v) { return v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v); }

}  // namespace

long Wasp_Path_getRenderBox(WenaxContext *context, const Wasp_FigurePath *figure, int32_t resolution,
                            BoundingBox *out) {
  *out = BoundingBox_empty;
  const Wasp_Path *path = figure->path;
  if (path->resolution <= 0 || resolution < 0) return Wasp_Err_BadArgument;
  // The device scale: path units to 1/256 pixel, 16.16.
  uint64_t s = (uint64_t{static_cast<uint32_t>(resolution)} << 24) / static_cast<uint32_t>(path->resolution);
  int32_t scale = clampToInt32(s);
  Wasp_Transform t = figure->transform != nullptr ? *figure->transform : *Wasp_Transform_getId();
  int64_t m = magnitude(t.a);
  for (int32_t v : {t.b, t.c, t.d}) m = magnitude(v) > m ? magnitude(v) : m;

  // A transform with a, b, c and d all zero takes this branch even for a stroke, which keeps m = 0
  // away from the division below.
  if (!figure->stroke || m == 0) {
    const Wasp_Transform device = {scale, 0, 0, scale, 0, 0};
    Wasp_Transform_update(&t, &device);
    return Wasp_Path_getBoundingBox(context, path, &t, out);
  }

  // The outline is measured at the scale of the transform's largest member, where the stroke lengths keep
  // their precision, and its box is brought to the device afterwards.
  unsigned __int128 wide = static_cast<unsigned __int128>(s) * static_cast<uint64_t>(m) >> 16;
  int32_t k = wide > INT32_MAX ? INT32_MAX : static_cast<int32_t>(wide);
  Wasp_StrokeStyle style = figure->strokeStyle;
  style.width = fix16_mul(style.width, k);
  style.mitreLimit = fix16_mul(style.mitreLimit, k);
  style.triangleHalfWidth = fix16_mul(style.triangleHalfWidth, k);
  style.triangleLength = fix16_mul(style.triangleLength, k);
  if ((style.flags & Wasp_StrokeStyle_Hairline) && style.width <= 255) style.width = 256;
  const Wasp_Transform uniform = {k, 0, 0, k, 0, 0};
  BoundingBox box;
  if (long err = Wasp_Path_getStrokeBox(context, path, &box, &uniform, &style)) return err;
  // Nothing was outlined, and out still holds the empty box stored on entry.
  if (box.x0 > box.x1 || box.y0 > box.y1) return 0;

  Wasp_Transform back = t;
  // The offset takes the factor k here because shrink divides by m afterwards, which leaves tx
  // times the device scale. For m = 0x20000 (2.0), inverse is 0x8000 (0.5).
  back.tx = fix16_mul(t.tx, k);
  back.ty = fix16_mul(t.ty, k);
  int32_t inverse = clampToInt32(static_cast<uint64_t>((int64_t{1} << 32) / m));
  const Wasp_Transform shrink = {inverse, 0, 0, inverse, 0, 0};
  Wasp_Transform_update(&back, &shrink);
  Wasp_Point corners[4];
  // A turn or skew can make any corner the extreme one, so all four are transformed.
  BoundingBox_toPoints(corners, &box);
  Wasp_Transform_transformPoints(corners, 4, corners, &back);
  BoundingBox_fromPoints(out, corners, 4, 1);
  return 0;
}
