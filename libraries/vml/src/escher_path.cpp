// The entry of the Office Art shape outlines: the adjust protocol, the dispatch by shape type, the extra-path
// list and the helpers the hand-built outlines share.
#include "vml/escher_path.h"

#include <utility>

#include "escher_path_internal.h"
#include "escher_path_tables.h"
#include "pal/fixedmath.h"
#include "pal/mem.h"
#include "vml/escher_shapetypes.h"
#include "wasp/path.h"
#include "wasp/transform.h"

namespace escher {

// The tests come before the cast because converting NaN or an out-of-range double to an integer is
// undefined in C++.
int32_t truncToInt32(double v) {
  // NaN is the one value unequal to itself. It would fail both range tests below and reach the
  // cast.
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

int32_t readAdjust(const PathBuild &b, int32_t index, int32_t defaultValue) {
  if (b.getAdjust == nullptr) return defaultValue;
  return truncToInt32(b.getAdjust(b.adjustContext, index, defaultValue));
}

// With extent 1000, 5400 gives 250; with extent 100, 2700 gives 12 (from 12.5) and -2700 gives
// -12.
int32_t scaleBy(int64_t v, int32_t extent) {
  return static_cast<int32_t>(static_cast<__int128>(v) * extent / kShapeBox);
}

// For a = 5400, width 200 and height -400, the scaled values are 50 and -100. The x value is
// smaller and b.sign is -1, so the result is {50, -50}: equal lengths, each with its own axis's
// sign.
Scaled minScaled(const PathBuild &b, int32_t a) {
  int32_t ax = scaleX(b, a), ay = scaleY(b, a);
  // Magnitudes are taken in 64 bits because INT32_MIN has no positive 32-bit counterpart.
  int64_t mx = ax < 0 ? -int64_t{ax} : ax, my = ay < 0 ? -int64_t{ay} : ay;
  if (mx <= my) return {ax, wrap32(int64_t{ax} * b.sign)};
  return {wrap32(int64_t{ay} * b.sign), ay};
}

// The result is also null when the build has no extra-path list, so callers must test it before
// drawing into its path.
Escher_ExtraPath *addShadedPath(const PathBuild &b, double factor) {
  return Escher_addExtraPath(b.extraPaths, Escher_ExtraPath_Shaded, truncToInt32(b.unit * factor));
}

long arc(Wasp_Path *path, const BoundingBox *box, int32_t startX, int32_t startY, int32_t endX, int32_t endY,
         bool clockwise) {
  if (!clockwise) return Wasp_Path_arcTo(path, box, startX, startY, endX, endY);
  // The arc routine only turns counter-clockwise: draw in the mirrored frame, where that is clockwise here.
  Wasp_Path_transform(path, path, &v_flip);
  // Negation reverses the order of the y edges, so they trade places: 10..30 becomes -30..-10.
  BoundingBox mirrored = {box->x0, wrap32(-int64_t{box->y1}), box->x1, wrap32(-int64_t{box->y0})};
  long err = Wasp_Path_arcTo(path, &mirrored, startX, wrap32(-int64_t{startY}), endX, wrap32(-int64_t{endY}));
  // The flip is its own inverse, so a second pass turns the earlier points and the new arc
  // upright. It runs before err is returned, so a failed arc does not leave the path mirrored.
  Wasp_Path_transform(path, path, &v_flip);
  return err;
}

// Call it once the outline is complete: points appended afterwards are not scaled.
void inscribe_shape(WenaxContext *context, Wasp_Path *path, int32_t width, int32_t height, int32_t boxMode,
                    bool flipVertical) {
  BoundingBox source = boxMode == kInscribeBounds  ? BoundingBox{}
                       : boxMode == kInscribePolar ? polar_box
                                                   : standard_box;
  if (boxMode == kInscribeBounds) Wasp_Path_getRawBoundingBox(context, path, &source);
  // Exchanged edges make the source height negative, hence sy too. For the standard box at height
  // 21600, sy is -1 and the y offset 21600, so y = 21600 lands on 0 and y = 0 on 21600.
  if (flipVertical) std::swap(source.y0, source.y1);
  int32_t sx = FixedMath_divRounded(width, wrap32(int64_t{source.x1} - source.x0));
  int32_t sy = FixedMath_divRounded(height, wrap32(int64_t{source.y1} - source.y0));
  // The offset is the negated, scaled source corner, which brings that corner to the origin. For
  // the polar box at width 10800, the scale is one half and the x offset 5400, so -10800 maps to
  // 0.
  Wasp_Transform t = {
      sx, 0, 0, sy, fix16_mul(wrap32(-int64_t{source.x0}), sx), fix16_mul(wrap32(-int64_t{source.y0}), sy)};
  Wasp_Path_transform(path, path, &t);
}

namespace {

// The types that add nothing: their outlines are drawn elsewhere or not at all.
bool hasNoOutline(uint32_t type) {
  switch (type) {
    case Escher_ShapeType_ThickArrow:
    case Escher_ShapeType_Balloon:
    case Escher_ShapeType_Star5:
    case Escher_ShapeType_NotchedCircularArrow:
    case Escher_ShapeType_FlowChartOfflineStorage:
      return true;
    default:
      // The type is unsigned, so a negative number converted to it is also caught by the last
      // test.
      return (type >= Escher_ShapeType_TextSimple && type <= Escher_ShapeType_TextOnRing) ||
             (type >= Escher_ShapeType_TextPlainText && type <= Escher_ShapeType_TextCanDown) ||
             type >= uint32_t(Escher_ShapeTypeCount);
  }
}

}  // namespace
}  // namespace escher

using namespace escher;

// Defaults are in shape units, so 5400 is a quarter of the box side, except for the block arc.
// Unknown types get the middle of the box, which lets Escher_makePath ask before it rejects a
// type.
int32_t Escher_getDefaultAdjust(uint32_t type) {
  switch (type) {
    case Escher_ShapeType_RoundRect:
    case Escher_ShapeType_Plaque:
      return 3600;
    case Escher_ShapeType_Parallelogram:
    case Escher_ShapeType_Trapezoid:
    case Escher_ShapeType_Hexagon:
    case Escher_ShapeType_Octagon:
    case Escher_ShapeType_Plus:
    case Escher_ShapeType_Cube:
    case Escher_ShapeType_Can:
    case Escher_ShapeType_Donut:
    case Escher_ShapeType_Ribbon:
    case Escher_ShapeType_Ribbon2:
    case Escher_ShapeType_Sun:
      return 5400;
    case Escher_ShapeType_HomePlate:
    case Escher_ShapeType_Chevron:
    case Escher_ShapeType_StripedRightArrow:
    case Escher_ShapeType_NotchedRightArrow:
      return 16200;
    case Escher_ShapeType_NoSmoking:
    case Escher_ShapeType_Star8:
    case Escher_ShapeType_Star16:
    case Escher_ShapeType_Star32:
    case Escher_ShapeType_Wave:
    case Escher_ShapeType_Bevel:
    case Escher_ShapeType_Star24:
    case Escher_ShapeType_VerticalScroll:
    case Escher_ShapeType_HorizontalScroll:
    case Escher_ShapeType_BracketPair:
    case Escher_ShapeType_BracePair:
      return 2700;
    case Escher_ShapeType_FoldedCorner:
      return 19000;
    case Escher_ShapeType_LeftBracket:
    case Escher_ShapeType_RightBracket:
    case Escher_ShapeType_LeftBrace:
    case Escher_ShapeType_RightBrace:
    case Escher_ShapeType_DoubleWave:
      return 1800;
    case Escher_ShapeType_LeftUpArrow:
    case Escher_ShapeType_BentUpArrow:
      return 9257;
    case Escher_ShapeType_BentArrow:
      return 15120;
    case Escher_ShapeType_BlockArc:
      // An angle in 16.16 degrees rather than a length.
      return -180 * kOne;
    case Escher_ShapeType_SmileyFace:
      return 17520;
    case Escher_ShapeType_EllipseRibbon:
    case Escher_ShapeType_EllipseRibbon2:
      return 5505;
    case Escher_ShapeType_LeftRightUpArrow:
      return 6480;
    case Escher_ShapeType_Star4:
      return 8100;
    default:
      if (type >= Escher_ShapeType_ActionButtonBlank && type <= Escher_ShapeType_ActionButtonMovie) return 1350;
      return kShapeHalf;
  }
}

// New records go to the front, so the list runs from newest to oldest.
Escher_ExtraPath *Escher_addExtraPath(Escher_ExtraPath **list, int32_t kind, int32_t shade) {
  if (list == nullptr) return nullptr;
  auto *record = static_cast<Escher_ExtraPath *>(Pal_Mem_malloc(sizeof(Escher_ExtraPath)));
  if (record == nullptr) return nullptr;
  *record = {kind, shade, nullptr, *list};
  // The record is linked after its path exists, so a failure leaves the caller's list unchanged.
  if (Wasp_Path_create(&record->path, Wasp_Path_DefaultResolution) != 0) {
    Pal_Mem_free(record);
    return nullptr;
  }
  *list = record;
  return record;
}

// The head is passed by value: the caller's own pointer dangles afterwards and must be reset
// before reuse.
void Escher_destroyExtraPaths(Escher_ExtraPath *list) {
  while (list != nullptr) {
    Escher_ExtraPath *next = list->next;
    Wasp_Path_destroy(list->path);
    Pal_Mem_free(list);
    list = next;
  }
}

long Escher_makePath(WenaxContext *context, uint32_t type, int32_t width, int32_t height, Escher_GetAdjustFn getAdjust,
                     void *adjustContext, int32_t unit, Wasp_Path *path, Escher_ExtraPath **extraPaths) {
  PathBuild b = {context, type, width, height, getAdjust, adjustContext, unit, path, extraPaths, 0, 0, 0, 1};
  // This runs ahead of the checks below, so the getter is called even for a null path or a type
  // without an outline.
  b.a0 = readAdjust(b, 0, Escher_getDefaultAdjust(type));
  b.a0X = scaleX(b, b.a0);
  b.a0Y = scaleY(b, b.a0);
  b.sign = (width > 0) == (height > 0) ? 1 : -1;
  if (path == nullptr || hasNoOutline(type)) return 0;
  // For this type adjustContext doubles as the shape record, so it must point to an Escher_Shape
  // or be null, whatever getter is passed.
  if (type == Escher_ShapeType_NotPrimitive)
    return freeForm(path, static_cast<const Escher_Shape *>(adjustContext), width, height);
  // A command table takes precedence over a hand-built family, and receives neither the adjusts
  // nor the extra-path list.
  if (const CommandTable *table = commandTableOf(type)) return runCommandTable(*table, width, height, path);
  FamilyFn family = familyOf(type);
  return family != nullptr ? family(b) : 0;
}
