// What the outline builder and the hand-built shape families share: the build record of one outline, the
// adjust reads and scalings, the constant transforms and boxes, the arc and inscription helpers and the
// freeform outline.
#pragma once

#include <cstdint>

#include "vml/escher_path.h"
#include "wasp/types.h"

struct Escher_Shape;

namespace escher {

// The side of the Office Art shape box in shape units; adjusts and hand-built geometry count in it.
constexpr int32_t kShapeBox = 21600;
constexpr int32_t kShapeHalf = 10800;
// 16.16 one.
constexpr int32_t kOne = 0x10000;

// One outline being built: Escher_makePath's arguments and what it read up front.
struct PathBuild {
  WenaxContext *context;
  uint32_t type;
  int32_t width;
  int32_t height;
  Escher_GetAdjustFn getAdjust;
  void *adjustContext;
  int32_t unit;
  Wasp_Path *path;
  Escher_ExtraPath **extraPaths;
  int32_t a0;   // adjust 0, read once before dispatch
  int32_t a0X;  // a0·width/21600
  int32_t a0Y;  // a0·height/21600
  // +1 when width and height are both positive or both not, else −1: it carries a min-scaled value over to
  // the other axis's sign.
  int32_t sign;
};

// A pair of scaled values, one per axis.
struct Scaled {
  int32_t x;
  int32_t y;
};

// A double truncated toward zero and held to the 32-bit range (NaN gives 0): adjust getters and shade
// factors are outside values.
int32_t truncToInt32(double v);
// Wraps a 64-bit intermediate to 32 bits as the path's words hold it.
inline int32_t wrap32(int64_t v) { return static_cast<int32_t>(v); }
inline int64_t wrap64(__int128 v) { return static_cast<int64_t>(v); }

// Adjust number `index` through the getter, or the default when there is none, truncated.
int32_t readAdjust(const PathBuild &b, int32_t index, int32_t defaultValue);
// v·extent/21600, the product in 128 bits and the quotient truncated toward zero.
int32_t scaleBy(int64_t v, int32_t extent);
inline int32_t scaleX(const PathBuild &b, int64_t v) { return scaleBy(v, b.width); }
inline int32_t scaleY(const PathBuild &b, int64_t v) { return scaleBy(v, b.height); }
// The scaled form of smaller magnitude (x's on a tie), along x with x's sign and along y with y's sign.
Scaled minScaled(const PathBuild &b, int32_t a);

// A kind-0 extra path whose shade is unit × factor, truncated; null when it cannot be made.
Escher_ExtraPath *addShadedPath(const PathBuild &b, double factor);

// The constant transforms of the hand-built outlines (16.16 matrices).
inline constexpr Wasp_Transform v_flip = {kOne, 0, 0, -kOne, 0, 0};
inline constexpr Wasp_Transform flip_tr = {-kOne, 0, 0, kOne, 0, 0};
inline constexpr Wasp_Transform rot = {0, -kOne, kOne, 0, 0, 0};  // a quarter turn
inline constexpr Wasp_Transform flp = {0, kOne, kOne, 0, 0, 0};   // x and y exchanged
// Four placements of the 21600 box: identity, the reflection across the anti-diagonal, a quarter turn and
// the left-right mirror.
inline constexpr Wasp_Transform rotations[4] = {
    {kOne, 0, 0, kOne, 0, 0},
    {0, -kOne, -kOne, 0, kShapeBox, kShapeBox},
    {0, kOne, -kOne, 0, kShapeBox, 0},
    {-kOne, 0, 0, kOne, kShapeBox, 0},
};
inline constexpr BoundingBox standard_box = {0, 0, kShapeBox, kShapeBox};
inline constexpr BoundingBox polar_box = {-kShapeHalf, -kShapeHalf, kShapeHalf, kShapeHalf};

// Source boxes of inscribe_shape.
enum : int32_t {
  kInscribeBounds = 0,  // the path's own raw bounding box
  kInscribePolar = 1,   // polar_box
  kInscribeStandard = 2,
};

// An arc of the ellipse inscribed in the box {left, bottom, right, top} from the ray through the start
// point to the ray through the end point, counter-clockwise in the y-up frame unless clockwise is set; a
// line (or a move) from the current point leads to it.
long arc(Wasp_Path *path, const BoundingBox *box, int32_t startX, int32_t startY, int32_t endX, int32_t endY,
         bool clockwise);
// Scales and moves the whole path in place until the source box (by boxMode, its y edges exchanged when
// flipVertical is set) fills 0..width × 0..height.
void inscribe_shape(WenaxContext *context, Wasp_Path *path, int32_t width, int32_t height, int32_t boxMode,
                    bool flipVertical);

// The freeform outline of a shape record from its geometry box, vertices and segments.
long freeForm(Wasp_Path *path, const Escher_Shape *shape, int32_t width, int32_t height);

// What adjustFreeformCoords maps a freeform's points with.
struct FreeformContext {
  const Escher_Shape *shape;
  int32_t width;
  int32_t height;
  int32_t geoLeft;
  int32_t geoTop;
  int32_t geoRight;
  int32_t geoBottom;
};
// Maps count points (32-bit x, y pairs) in place from the geometry box to the output frame; with
// resolveAdjusts set, negative coordinates first name adjust values.
void adjustFreeformCoords(int32_t *points, int32_t count, void *freeformContext, int32_t resolveAdjusts);

// A hand-built outline.
typedef long (*FamilyFn)(const PathBuild &b);
// The hand-built outline of the type, or null when the type has none here (it then adds nothing).
FamilyFn familyOf(uint32_t type);

}  // namespace escher
