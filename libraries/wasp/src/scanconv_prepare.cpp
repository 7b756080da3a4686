// Path figures: preparing a path (filled, or stroked into an outline) as a device path clipped to the region
// drawn, displaying it strip by strip through the scan converter and the span scanners, and its hit test.
#include "pal/context.h"
#include "wasp/bbox.h"
#include "wasp/errors.h"
#include "wasp/path.h"
#include "wasp/scanconv.h"
#include "wasp/screen.h"
#include "wasp/span_scan.h"
#include "wasp/stroke.h"
#include "wasp/transform.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Brings a path figure into 1/256 pixel units on the screen's scratch path, then draws it strip by
// strip or tests one point of it. Preparation comes first: it leaves the fill rule, aa, close flag
// and horizontal skip in the prepared figure, and display and hit test both scan convert from
// there. The scratch path belongs to the screen, so preparing another figure on the same screen
// replaces the path that an earlier one still refers to.
inline int32_t wrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

// The 16.16 factor from path units to 1/256 pixel; 8 for a resolution that gives none or one past 32 bits.
long deviceScale(int32_t screenResolution, int32_t pathResolution, int32_t *out) {
  if (pathResolution <= 0 || screenResolution < 0) return Wasp_Err_BadArgument;
  // The shift by 24 combines 8 bits for 1/256 pixel with 16 fraction bits. 96 over 72 gives
  // 22369621, about 341.33 units per path unit.
  uint64_t s = (static_cast<uint64_t>(screenResolution) << 24) / static_cast<uint64_t>(pathResolution);
  if (s > INT32_MAX) return Wasp_Err_BadArgument;
  *out = static_cast<int32_t>(s);
  return 0;
}

// Negated in 64 bits, since the magnitude of INT32_MIN does not fit in 32.
uint32_t largestMember(const Wasp_Transform &t) {
  auto mag = [](int32_t v) { return static_cast<uint32_t>(v < 0 ? -int64_t{v} : int64_t{v}); };
  return std::max({mag(t.a), mag(t.b), mag(t.c), mag(t.d)});
}

int ceilLog2(uint32_t m) {
  int l = 0;
  while (l < 32 && (uint64_t{1} << l) < m) ++l;
  return l;
}

void scaleStyle(Wasp_StrokeStyle *style, int32_t k) {
  style->width = fix16_mul(style->width, k);
  style->mitreLimit = fix16_mul(style->mitreLimit, k);
  style->triangleHalfWidth = fix16_mul(style->triangleHalfWidth, k);
  style->triangleLength = fix16_mul(style->triangleLength, k);
  // A hairline scaled below 256 units is widened to 256, so that it does not vanish.
  if ((style->flags & Wasp_StrokeStyle_Hairline) && style->width <= 255) style->width = 256;
}

Wasp_Transform uniform(int32_t k) { return {k, 0, 0, k, 0, 0}; }

}  // namespace

// Filled paths go straight through the transform. Stroked ones are first outlined at an enlarged
// scale and then transformed from the scratch path onto itself. clip is both input and result: it
// comes back cut down to the figure's pixels.
long Wasp_Path_doPrepare(const Wasp_FigurePath *object, Wasp_Screen *screen, int32_t x, int32_t y,
                         Wasp_PreparedFigure *prepared, BoundingBox *clip, BoundingBox *box, int clipFlag) {
  Wasp_ScanRequest *req = &prepared->path;
  Wasp_Transform t = object->transform != nullptr ? *object->transform : *Wasp_Transform_getId();
  req->aa = object->aa;
  req->screen = screen;
  req->closeFlag = object->stroke == 0 ? 1 : 0;
  req->devicePath = screen->scratchPath;
  if (object->aa < 0 || object->aa > 3 || object->path == nullptr || req->devicePath == nullptr)
    return Wasp_Err_BadArgument;
  int32_t s;
  if (long err = deviceScale(screen->colour.resolution, object->path->resolution, &s)) return err;
  Wasp_Path *scratch = screen->scratchPath;
  const Wasp_Path *source = object->path;
  if (object->stroke == 0) {
    req->fillRule = object->fillRule;
    Wasp_Transform_scale(&t, s);
    if (long err = Wasp_Path_ensureSpaceForCopy(scratch, source)) return err;
  } else {
    req->fillRule = 0;
    Wasp_StrokeStyle style = object->strokeStyle;
    // The stroker works at k, which is s times the power of two at or above the largest matrix
    // member, and t is scaled down to match. A matrix that doubles has l = 17, so k = 2s and t is
    // halved.
    int l = ceilLog2(largestMember(t));
    uint64_t k64 = (static_cast<uint64_t>(s) << l) >> 16;
    if (k64 > INT32_MAX) return Wasp_Err_BadArgument;
    int32_t k = static_cast<int32_t>(k64);
    scaleStyle(&style, k);
    Wasp_Path_clear(scratch);
    scratch->resolution = source->resolution;
    // The outline is already enlarged by k when t is applied, so the translation must be enlarged
    // too.
    t.tx = fix16_mul(t.tx, k);
    t.ty = fix16_mul(t.ty, k);
    Wasp_Transform_scale(&t, wrap32(int64_t{1} << ((32 - l) & 31)));
    BoundingBox strokeClip;
    if (clipFlag) {
      strokeClip = {wrap32(-int64_t{x} * 256), wrap32(-int64_t{y} * 256),
                    wrap32((int64_t{screen->colour.width} - x) * 256),
                    wrap32((int64_t{screen->colour.height} - y) * 256)};
      // Takes the screen rectangle back into the stroker's space. This has to happen before x and
      // y are added to t, because the rectangle is already relative to them.
      BoundingBox_transformInverse(&strokeClip, &t);
      // Parts of a stroke can reach the screen from a path outside it, so the clip grows by the
      // furthest that width, mitres or triangle caps may extend.
      int64_t margin = std::abs(int64_t{style.width});
      if (Wasp_StrokeStyle_join(&style) == Wasp_Join_Mitre)
        margin = std::max<int64_t>(margin, (int64_t{style.mitreLimit} + 1) >> 1);
      if (Wasp_StrokeStyle_startCap(&style) == Wasp_Cap_Triangle ||
          Wasp_StrokeStyle_endCap(&style) == Wasp_Cap_Triangle)
        margin =
            std::max({margin, std::abs(int64_t{style.triangleHalfWidth}), std::abs(int64_t{style.triangleLength})});
      auto grow = [](int32_t v, int64_t d) {
        return static_cast<int32_t>(std::clamp<int64_t>(v + d, INT32_MIN, INT32_MAX));
      };
      strokeClip = {grow(strokeClip.x0, -margin), grow(strokeClip.y0, -margin), grow(strokeClip.x1, margin),
                    grow(strokeClip.y1, margin)};
    }
    Wasp_Transform u = uniform(k);
    if (long err = Wasp_Path_stroke(screen->context, source, scratch, &u, &style, k, clipFlag ? &strokeClip : nullptr))
      return err;
    source = scratch;
  }
  t.tx = wrap32(int64_t{t.tx} + int64_t{x} * 256);
  t.ty = wrap32(int64_t{t.ty} + int64_t{y} * 256);
  if (long err = Wasp_Path_transform(scratch, source, &t)) return err;
  scratch->resolution = screen->colour.resolution;
  BoundingBox raw;
  if (long err = Wasp_Path_getRawBoundingBox(screen->context, scratch, &raw)) return err;
  // Low edges round down and high edges round up, so partly covered pixels count: 257 ends at
  // pixel 2, 256 at pixel 1.
  BoundingBox pixels = {raw.x0 >> 8, raw.y0 >> 8, static_cast<int32_t>((int64_t{raw.x1} + 255) >> 8),
                        static_cast<int32_t>((int64_t{raw.y1} + 255) >> 8)};
  if (box != nullptr) *box = pixels;
  BoundingBox_intersect(clip, &pixels);
  // Columns to pass over before the visible part. A path from pixel 10 with a clip from 30 gives
  // 20.
  req->xSkip = wrap32(int64_t{clip->x0} - pixels.x0);
  // x moves by the path's own left edge rather than the clip's, since walkEdge holds negative x at
  // 0. y moves by the clip's top, so row 0 is the first visible one.
  Wasp_Path_translate(scratch, wrap32(-int64_t{pixels.x0} * 256), wrap32(-int64_t{clip->y0} * 256));
  return 0;
}

long Wasp_Path_prepare(const Wasp_FigurePath *object, Wasp_Screen *screen, int32_t x, int32_t y,
                       Wasp_PreparedFigure *prepared, BoundingBox *clip, BoundingBox *box) {
  return Wasp_Path_doPrepare(object, screen, x, y, prepared, clip, box, 1);
}

// Leaves out only the stroker's clip; clip is still intersected with the figure.
long Wasp_Path_prepareNoClipping(const Wasp_FigurePath *object, Wasp_Screen *screen, int32_t x, int32_t y,
                                 Wasp_PreparedFigure *prepared, BoundingBox *clip) {
  return Wasp_Path_doPrepare(object, screen, x, y, prepared, clip, nullptr, 0);
}

long Wasp_Path_display(Wasp_PreparedFigure *prepared, const Wasp_Plotter *plotter, uint8_t *dst, int32_t dstStride,
                       void *fill, int32_t fillStride, void *alpha, int32_t alphaStride, const uint8_t *tuningTable,
                       uint8_t *dstAlpha, int32_t dstAlphaStride) {
  const Wasp_ScanRequest *req = &prepared->path;
  int32_t strip = prepared->stripHeight;
  if (strip <= 0 || prepared->width <= 0) return 0;
  Wasp_EdgeBuffer eb = {};
  eb.subScanlines = strip << req->aa;
  // Places the strip within the figure, highest rows first as rowsDrawn grows. With height 100,
  // strips of 16 and 16 rows drawn, the offset is -68 rows, so the table covers rows 68 to 83.
  eb.yOffset = wrap32((int64_t{strip} - prepared->height + prepared->rowsDrawn) * 256);
  if (long err = Wasp_Path_scanConvert(req, &eb)) return err;
  Wasp_EdgeBuffer_display(dst, dstStride, fill, fillStride, alpha, alphaStride, req->xSkip, prepared->width, strip, &eb,
                          req->fillRule, req->aa, plotter, tuningTable, dstAlpha, dstAlphaStride);
  return 0;
}

// Scans a single row without antialiasing and tests it at xSkip. The coordinates passed in are
// ignored: the point is the top left pixel of the clip used in preparation.
long Wasp_Path_checkPoint(Wasp_PreparedFigure *prepared, int32_t, int32_t, int32_t *hit) {
  *hit = 0;
  // Works on a copy, so that setting aa to 0 does not change the prepared figure.
  Wasp_ScanRequest req = prepared->path;
  req.aa = 0;
  Wasp_EdgeBuffer eb = {};
  eb.subScanlines = 1;
  eb.yOffset = 0;
  if (long err = Wasp_Path_scanConvert(&req, &eb)) return err;
  Wasp_EdgeBuffer_hit(req.xSkip, &eb, req.fillRule, hit);
  return 0;
}
