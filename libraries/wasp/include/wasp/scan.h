// What the scan converter needs to know of a path figure before it draws one: the figure's path record and
// the device box the path will cover.
#pragma once

#include "wasp/path.h"
#include "wasp/stroke.h"
#include "wasp/types.h"

#include <cstdint>

struct WenaxContext;

// The shape of a path figure: the path, its anti-aliasing level (0 to 3), its transform (none for the
// identity) and either its stroke style (stroke non-zero) or its fill rule (0 non-zero, 1 even-odd) and
// half-alpha flag.
struct Wasp_FigurePath {
  const Wasp_Path *path;
  int32_t aa;
  const Wasp_Transform *transform;
  int32_t stroke;
  Wasp_StrokeStyle strokeStyle;
  int32_t fillRule;
  int32_t halfAlpha;
};

// The device box (1/256 pixel, not rounded) that the figure's path covers on a screen of the given
// resolution: the path's box under the transform and the device scale (resolution × 2^24 / the path's
// resolution) for a fill; for a stroke, the outline's box measured at the scale of the transform's largest
// member, with the stroke lengths scaled alike (a hairline at least one pixel wide), and mapped back to the
// device. 0, 8 for a path without a resolution, or the stroke box's error (257 for join style 3).
long Wasp_Path_getRenderBox(WenaxContext *context, const Wasp_FigurePath *figure, int32_t resolution,
                            BoundingBox *out);
