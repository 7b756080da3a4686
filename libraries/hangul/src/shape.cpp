// The shape builder: the arrow caps, path style, stroke, fill and rotation of a shape container as style
// primitives, and the shape's outline as a path at 65,536 units to the inch with y growing upwards.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

#include "edr/docprops.h"
#include "edr/edr.h"
#include "edr/primitives.h"
#include "edr/style.h"
#include "hangul/builder.h"
#include "hangul/drawing.h"
#include "hangul/records.h"
#include "hangul_internal.h"
#include "wasp/path.h"
#include "wasp/transform.h"
#include "wasp/types.h"

namespace {

// Everything is appended at the end of the container, so the style primitives come before the
// path, which is added last.
constexpr int32_t kLast = Edr_InsertPosition_LastChild;

// Saturates instead of wrapping, so an oversized coordinate ends up at the 32-bit limit and keeps
// its sign.
int32_t clamp32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

int32_t le32s(const uint8_t *p) { return static_cast<int32_t>(hangulLe32(p)); }
uint16_t le16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

long appendStyle(Edr *document, Edr_Object *group, const Edr_Style_Property *p) {
  return Edr_Primitive_style(document, group, kLast, nullptr, p);
}

long addTypeStyle(Edr *document, Edr_Object *group, int32_t id, uint16_t value) {
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyType(&p, id, value);
  return appendStyle(document, group, &p);
}

long addLengthStyle(Edr *document, Edr_Object *group, int32_t id, int32_t length) {
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyLength(&p, id, length);
  return appendStyle(document, group, &p);
}

// Whole points only: the remainder below one point is dropped.
int32_t wholePoints(int32_t v) { return clamp32(int64_t{v} / 100 * 65536 / 72); }

// Destroys the path on every early return; setting path to null hands it over to someone else.
struct PathHolder {
  Wasp_Path *path = nullptr;
  ~PathHolder() {
    if (path != nullptr) Wasp_Path_destroy(path);
  }
};

// The unit command list of the ellipse, in 2^24 units: a move, then four curves of three points.
constexpr int64_t kEllipse[13][2] = {
    {0, Hangul_EllipseHalf},
    {0, Hangul_EllipseNear},
    {Hangul_EllipseNear, 0},
    {Hangul_EllipseHalf, 0},
    {Hangul_EllipseFar, 0},
    {1 << 24, Hangul_EllipseNear},
    {1 << 24, Hangul_EllipseHalf},
    {1 << 24, Hangul_EllipseFar},
    {Hangul_EllipseFar, 1 << 24},
    {Hangul_EllipseHalf, 1 << 24},
    {Hangul_EllipseNear, 1 << 24},
    {0, Hangul_EllipseFar},
    {0, Hangul_EllipseHalf},
};

// Each unit coordinate is multiplied in 64 bits and shifted down by 24, so 1 << 24 gives exactly w
// or h. Negating y puts the outline between 0 and -h.
long ellipsePath(Wasp_Path *path, int32_t w, int32_t h) {
  auto x = [&](int i) { return clamp32(kEllipse[i][0] * w >> 24); };
  auto y = [&](int i) { return clamp32(-(kEllipse[i][1] * h >> 24)); };
  long err = Wasp_Path_moveTo(path, x(0), y(0));
  // Starts at points 1, 4, 7 and 10, three points to a curve; the last point equals the first, so
  // closing adds no visible edge.
  for (int i = 1; err == 0 && i < 13; i += 3)
    err = Wasp_Path_bezierTo(path, x(i), y(i), x(i + 1), y(i + 1), x(i + 2), y(i + 2));
  return err != 0 ? err : Wasp_Path_close(path);
}

// The top left corner is the origin and the box reaches to (w, -h). Without curvature this is four
// straight edges; otherwise edges and corner curves alternate, starting on the left edge just
// below the top corner.
long rectanglePath(Wasp_Path *path, const Hangul_ObjectProperties *o, int32_t w, int32_t h) {
  if (o->curvature == 0) {
    long err = Wasp_Path_moveTo(path, 0, 0);
    if (err == 0) err = Wasp_Path_lineTo(path, w, 0);
    if (err == 0) err = Wasp_Path_lineTo(path, w, -h);
    if (err == 0) err = Wasp_Path_lineTo(path, 0, -h);
    return err != 0 ? err : Wasp_Path_close(path);
  }
  const int64_t side = std::min(o->common.width, o->common.height);
  // Curvature acts as a percentage of the shorter side, in document units. With curvature 20 and a
  // side of 5000, 13107 * 5000 / 65536 gives 999; the fractions are dropped.
  const int64_t radius = static_cast<int64_t>(o->curvature * 655.36) * side / 65536;
  const int32_t r = Hangul_Edr_unitsToLength(clamp32(radius));
  // Distance of the curve's control points from the corner itself, not from the ends of the curve.
  const int32_t k = Hangul_Edr_unitsToLength(clamp32(static_cast<int64_t>(static_cast<double>(radius) * Hangul_RoundKappa)));
  // The same two distances measured back from the far edges. With w 1000, h 600 and r 200, wr is
  // 800 and hr is -400.
  const int32_t wr = clamp32(int64_t{w} - r), wk = clamp32(int64_t{w} - k);
  const int32_t hr = clamp32(-(int64_t{h} - r)), hk = clamp32(-(int64_t{h} - k));
  long err = Wasp_Path_moveTo(path, 0, -r);
  if (err == 0) err = Wasp_Path_bezierTo(path, 0, -k, k, 0, r, 0);
  if (err == 0) err = Wasp_Path_lineTo(path, wr, 0);
  if (err == 0) err = Wasp_Path_bezierTo(path, wk, 0, w, -k, w, -r);
  if (err == 0) err = Wasp_Path_lineTo(path, w, hr);
  if (err == 0) err = Wasp_Path_bezierTo(path, w, hk, wk, -h, wr, -h);
  if (err == 0) err = Wasp_Path_lineTo(path, r, -h);
  if (err == 0) err = Wasp_Path_bezierTo(path, k, -h, 0, hk, 0, hr);
  if (err == 0) err = Wasp_Path_lineTo(path, 0, -r);
  return err != 0 ? err : Wasp_Path_close(path);
}

// Draws a quarter arc of radius R around the origin, from (0, -R) to (R, 0), then scales, mirrors
// and shifts it into the w by h box. The record's points only choose the quadrant; the curve does
// not pass through them as given.
long arcPath(Wasp_Path *path, const Hangul_ObjectProperties *o, int32_t w, int32_t h) {
  constexpr int32_t R = Hangul_ArcRadius;
  // (R, 0) turned by 270 degrees.
  const int32_t sx = 0, sy = -R, ex = R, ey = 0;
  const BoundingBox box{-R, -R, R, R};
  long err = 0;
  switch (o->arcKind) {
    // A pie joins both ends of the arc to the centre.
    case Hangul_Arc_Pie:
      err = Wasp_Path_moveTo(path, 0, 0);
      if (err == 0) err = Wasp_Path_lineTo(path, sx, sy);
      if (err == 0) err = Wasp_Path_arcTo(path, &box, sx, sy, ex, ey);
      if (err == 0) err = Wasp_Path_lineTo(path, 0, 0);
      break;
    // A chord joins the two ends directly.
    case Hangul_Arc_Chord:
      err = Wasp_Path_moveTo(path, sx, sy);
      if (err == 0) err = Wasp_Path_arcTo(path, &box, sx, sy, ex, ey);
      if (err == 0) err = Wasp_Path_lineTo(path, sx, sy);
      break;
    // Any other kind is an open arc, with no line to the centre and none between its ends.
    default:
      err = Wasp_Path_moveTo(path, 0, 0);
      if (err == 0) err = Wasp_Path_gapTo(path, sx, sy);
      if (err == 0) err = Wasp_Path_arcTo(path, &box, sx, sy, ex, ey);
      break;
  }
  if (err != 0) return err;
  Hangul_ArcQuadrant q{};
  getArcAngle(o->arcPoints, w, h, &q);
  // Scale on the diagonal, no shear, then the offset. A negative scale mirrors the quarter, and
  // the offset brings it back into the box.
  const Wasp_Transform t{q.sx, 0, 0, q.sy, q.ox, q.oy};
  return Wasp_Path_transform(path, path, &t);
}

// The first point is a move and the others are lines; y is negated because it grows upwards here.
// A count of zero leaves the path empty, and the outline is not closed.
long polyline(Wasp_Path *path, const Hangul_Point *points, uint32_t count) {
  long err = 0;
  for (uint32_t i = 0; err == 0 && i < count; i++) {
    const int32_t x = wholePoints(points[i].x), y = -wholePoints(points[i].y);
    err = i == 0 ? Wasp_Path_moveTo(path, x, y) : Wasp_Path_lineTo(path, x, y);
  }
  return err;
}

// Reads the HWP record geometry into the record's fields; a body too short for them leaves them as they are.
void readBody(Hangul_ObjectProperties *o, const uint8_t *body, size_t size, Hangul_Point **owned, uint32_t *ownedCount) {
  if (body == nullptr) return;
  const uint32_t id = o->componentId;
  // One byte for the kind and three points of 8 bytes make 25.
  if (id == Hangul_Shape_Arc && size >= 25) {
    o->arcKind = body[0];
    for (int i = 0; i < 3; i++) o->arcPoints[i] = {le32s(body + 1 + 8 * i), le32s(body + 5 + 8 * i)};
  } else if (id == Hangul_Shape_Line && size >= 16) {
    o->lineEnds[0] = {le32s(body), le32s(body + 4)};
    o->lineEnds[1] = {le32s(body + 8), le32s(body + 12)};
  } else if ((id == Hangul_Shape_Polygon || id == Hangul_Shape_Curve) && size >= 4) {
    uint32_t n = hangulLe32(body);
    // The stored count is capped by what the body can hold: 36 bytes with a count of 10 give (36 -
    // 4) / 8 = 4 points.
    n = static_cast<uint32_t>(std::min<uint64_t>(n, (size - 4) / 8));
    *owned = n != 0 ? new (std::nothrow) Hangul_Point[n] : nullptr;
    // With no points or no memory the count stays 0, so the caller draws nothing from this array.
    if (*owned == nullptr) return;
    for (uint32_t i = 0; i < n; i++) (*owned)[i] = {le32s(body + 4 + 8 * i), le32s(body + 8 + 8 * i)};
    *ownedCount = n;
  } else if (id == Hangul_Shape_Connector && size >= 40) {
    uint32_t n = le16(body + 36);
    // Points start at byte 40 and take 10 bytes each, of which only the first 8 are read, as x and
    // y. A body of 65 bytes holds two whole points.
    n = static_cast<uint32_t>(std::min<uint64_t>(n, (size - 40) / 10));
    *owned = n != 0 ? new (std::nothrow) Hangul_Point[n] : nullptr;
    if (*owned == nullptr) return;
    for (uint32_t i = 0; i < n; i++) (*owned)[i] = {le32s(body + 40 + 10 * i), le32s(body + 44 + 10 * i)};
    *ownedCount = n;
  }
}

// Ratio in 16.16 fixed point: 3000 over 2000 gives 98304, or 1.5. An initial size of zero gives 0
// instead of a division by zero.
int32_t scaleFactor(uint32_t now, uint32_t initial) {
  return initial == 0 ? 0 : clamp32(int64_t{now} * 65536 / initial);
}

// Adds a cap style for each end that has an arrow, then one length and one width shared by both
// ends. When both ends have arrows, the start's size decides.
long capStyles(Edr *document, Edr_Object *container, Hangul_ObjectProperties *o, uint32_t startKind,
               uint32_t endKind) {
  const uint32_t a = o->line.attributes;
  const int32_t lineWidth = Hangul_Edr_unitsToLength(o->line.width);
  long err = 0;
  uint32_t size = 0;
  if (startKind != 0) {
    err = addTypeStyle(document, container, Edr_Style_PropertyType_WenaxStartCapStyle, Hangul_Shape_capStyle(startKind));
    size = (a >> Hangul_Line_StartSizeShift) & Hangul_Line_SizeMask;
  }
  if (err == 0 && endKind != 0) {
    err = addTypeStyle(document, container, Edr_Style_PropertyType_WenaxEndCapStyle, Hangul_Shape_capStyle(endKind));
    if (startKind == 0) size = (a >> Hangul_Line_EndSizeShift) & Hangul_Line_SizeMask;
  }
  // Without arrows no cap size is written, and o->capLength keeps its earlier value.
  if (err != 0 || (startKind == 0 && endKind == 0)) return err;
  int32_t fl = 0, fw = 0;
  Hangul_Shape_capFactors(size, &fl, &fw);
  // The cap grows from the line width by a step for each factor. Size 5 has factors 2 and 3, which
  // add 9288 to the length and 6192 to the width.
  const int32_t length = clamp32(int64_t{lineWidth} + int64_t{fl} * 589824 / 127);
  const int32_t width = clamp32(int64_t{lineWidth} + int64_t{fw} * 262144 / 127);
  err = addLengthStyle(document, container, Edr_Style_PropertyType_WenaxTriangleCapLength, length);
  if (err == 0) err = addLengthStyle(document, container, Edr_Style_PropertyType_WenaxTriangleCapWidth, width);
  // Hangul_Shape_add needs this later to pull the line ends back under the arrow heads.
  o->capLength = length;
  return err;
}

// Adds a transform style that turns the shape about its own centre and places that centre at the
// stored rotation centre. A rotation of zero adds nothing.
long rotation(Edr *document, Edr_Object *container, const Hangul_ObjectProperties *o) {
  const Hangul_ShapeComponent &e = o->element;
  if (e.rotation == 0) return 0;
  Wasp_Transform t;
  Wasp_Transform_setId(&t);
  // The stored angle is counted the other way round, so it is subtracted from 360: 90 becomes 270
  // degrees, in 16.16 fixed point.
  Wasp_Transform_rotate(&t, clamp32((360 - int64_t{e.rotation}) * 65536));
  // Half the current size, with y negative, is the shape's centre before turning. Subtracting its
  // turned position from the rotation centre gives the offset; at 180 degrees it becomes (-w/2,
  // h/2), so the x offset is cx + w/2.
  Wasp_Point p{Hangul_Edr_unsignedUnitsToLength(e.currentWidth) / 2, -(Hangul_Edr_unsignedUnitsToLength(e.currentHeight) / 2)};
  Wasp_Transform_transformPoint(&p, &t);
  const int32_t cx = Hangul_Edr_unitsToLength(e.rotationCentreX), cy = Hangul_Edr_unitsToLength(e.rotationCentreY);
  Edr_Style_Matrix m{t.a, t.b, t.c, t.d, clamp32(int64_t{cx} - p.x), clamp32(-int64_t{cy} - p.y)};
  Edr_Style_Property prop;
  Edr_Style_initialiseProperty(&prop);
  Edr_Style_setPropertyTransform(&prop, Edr_Style_PropertyType_WenaxTransform, &m);
  return appendStyle(document, container, &prop);
}

}  // namespace

// Kinds 1 to 3 are the triangles, the same range for which Hangul_Shape_add shortens the line, so
// the two must change together. Kinds above 8 get no cap.
uint16_t Hangul_Shape_capStyle(uint32_t kind) {
  switch (kind) {
    case 0:
      return 0;
    case 1:
    case 2:
    case 3:
      return Edr_Style_PropertyValue_Triangle;
    case 4:
    case 7:
      return Edr_Style_PropertyValue_Circle;
    case 5:
    case 6:
    case 8:
      return Edr_Style_PropertyValue_Square;
    default:
      return Edr_Style_PropertyValue_None;
  }
}

// Splits the size into a three by three grid, length by row and width by column, both from 1 to 3:
// size 0 gives 1 and 1, size 5 gives 2 and 3.
void Hangul_Shape_capFactors(uint32_t size, int32_t *length, int32_t *width) {
  // Sizes above 8 have no factors of their own and are taken as the largest.
  if (size > 8) size = 8;
  *length = static_cast<int32_t>(size / 3 + 1);
  *width = static_cast<int32_t>(size % 3 + 1);
}

// Chooses the quarter of the box from the directions of the second and third points as seen from
// the first. With points (0,0), (0,100) and (100,0), dy1 and dx2 are positive, so the arc's centre
// is the top left corner and nothing is mirrored. The tests run in order and the first match wins.
void getArcAngle(const Hangul_Point points[3], int32_t w, int32_t h, Hangul_ArcQuadrant *q) {
  const int64_t dx1 = int64_t{points[1].x} - points[0].x, dy1 = int64_t{points[1].y} - points[0].y;
  const int64_t dx2 = int64_t{points[2].x} - points[0].x, dy2 = int64_t{points[2].y} - points[0].y;
  // 16.16 factors that stretch an arc of radius R to the full width and height.
  const int32_t fx = clamp32(int64_t{w} * 65536 / Hangul_ArcRadius), fy = clamp32(int64_t{h} * 65536 / Hangul_ArcRadius);
  if (dy1 > 0 && dx2 > 0) *q = {fx, fy, 0, 0};
  else if (dy1 < 0 && dx2 < 0) *q = {-fx, -fy, w, -h};
  else if (dx1 < 0 && dy2 > 0) *q = {-fx, fy, w, 0};
  else if (dx1 > 0 && dy2 < 0) *q = {fx, -fy, 0, -h};
  else *q = {fx, 0, 0, 0};
}

long addColorStyle(Edr *document, Edr_Object *group, int32_t property, uint32_t colour) {
  // The lowest byte is the first component: 0x00336699 gives 0x99, 0x66, 0x33. The top byte is
  // ignored and the fourth component is fixed at 255.
  Edr_Style_Color c{static_cast<uint8_t>(colour & 0xFF), static_cast<uint8_t>(colour >> 8 & 0xFF),
                    static_cast<uint8_t>(colour >> 16 & 0xFF), 255};
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyColor(&p, property, &c);
  return appendStyle(document, group, &p);
}

// Appends the styles first and the outline last, stopping at the first error; styles already added
// then stay in the container. It also writes to o, through the geometry read from the body and the
// cap length. *out is cleared at the start, so it is null whenever no path is reached.
long Hangul_Shape_add(Edr *document, Edr_Object *container, Hangul_ObjectProperties *o, const uint8_t *body,
                      size_t size, Edr_Object **out) {
  if (out != nullptr) *out = nullptr;
  if (document == nullptr || container == nullptr || o == nullptr) return Hangul_Err_BadArgument;
  int32_t docType = 0;
  Edr_getDocType(document, &docType);
  const bool hwp = docType == Hangul_DocType_Hwp;
  Hangul_Point *bodyPoints = nullptr;
  uint32_t bodyCount = 0;
  // Only HWP documents carry geometry in the body; for others the fields and points already in o
  // are used.
  if (hwp) readBody(o, body, size, &bodyPoints, &bodyCount);
  // Frees the points on every return; deleting null is harmless when none were read.
  struct Owned {
    Hangul_Point *p;
    ~Owned() { delete[] p; }
  } ownedPoints{bodyPoints};

  const uint32_t a = o->line.attributes;
  const uint32_t startKind = (a >> Hangul_Line_StartArrowShift) & Hangul_Line_ArrowMask;
  const uint32_t endKind = (a >> Hangul_Line_EndArrowShift) & Hangul_Line_ArrowMask;
  long err = capStyles(document, container, o, startKind, endKind);
  const uint32_t fill = o->fill.kinds;
  if (err == 0)
    err = addTypeStyle(document, container, Edr_Style_PropertyType_WenaxPathStyle,
                       (fill & Hangul_Fill_Gradient) != 0 ? Edr_Style_PropertyValue_GradientFilledAndStroked
                       : (fill & Hangul_Fill_Solid) != 0  ? Edr_Style_PropertyValue_FilledAndStroked
                                                          : Edr_Style_PropertyValue_Stroked);
  if (err == 0) err = addColorStyle(document, container, Edr_Style_PropertyType_WenaxStrokeColor, o->line.colour);
  if (err == 0) {
    // A line style that maps to None is written as a stroke width of 0. Otherwise a width that
    // converts to 0 adds no style at all.
    const uint8_t style = static_cast<uint8_t>(a & Hangul_Line_StyleMask);
    if (Hangul_Edr_getBorderStyleValue(style) == Edr_Style_PropertyValue_None)
      err = addLengthStyle(document, container, Edr_Style_PropertyType_WenaxStrokeWidth, 0);
    else if (int32_t width = Hangul_Edr_unitsToLength(o->line.width); width != 0)
      err = addLengthStyle(document, container, Edr_Style_PropertyType_WenaxStrokeWidth, width);
  }
  if (err == 0 && (fill & Hangul_Fill_Solid) != 0)
    err = addColorStyle(document, container, Edr_Style_PropertyType_Color, o->fill.backgroundColour);
  if (err == 0 && (fill & Hangul_Fill_Gradient) != 0)
    err = Hangul_Edr_addPropertyGradientStyleToGroup(document, container, &o->fill.gradient);
  const uint32_t id = o->componentId;
  // Lines are left out, so their direction comes from their end points alone.
  if (err == 0 && id != Hangul_Shape_Line) err = rotation(document, container, o);
  if (err != 0) return err;

  PathHolder holder;
  if ((err = Wasp_Path_create(&holder.path, Hangul_PathResolution)) != 0) return err;
  Wasp_Path *path = holder.path;
  const int32_t w = Hangul_Edr_unsignedUnitsToLength(o->common.width);
  const int32_t h = Hangul_Edr_unsignedUnitsToLength(o->common.height);
  // Set for outlines built from the record's own coordinates, which still have to be fitted to the
  // object's size; those built from w and h already fit.
  bool rescale = false;
  if (id == Hangul_Shape_Rectangle) {
    err = rectanglePath(path, o, w, h);
  } else if (id == Hangul_Shape_Ellipse) {
    err = ellipsePath(path, w, h);
  } else if (id == Hangul_Shape_Arc) {
    err = arcPath(path, o, w, h);
  } else if (id == Hangul_Shape_Line) {
    const Hangul_Point p0 = o->lineEnds[0], p1 = o->lineEnds[1];
    // The flag is the 16-bit value after the two end points, so the body needs at least 18 bytes;
    // otherwise it counts as 0.
    const uint16_t flag = hwp && body != nullptr && size >= 18 ? le16(body + 16) : 0;
    // These end points mean the diagonal of the box, not real positions. The line runs from the
    // top left to (w, -h), or in the opposite direction when the flag is 1, which swaps the start
    // and end arrows.
    if (p0.x == 0 && p0.y == 0 && p1.x == Hangul_FullSize && p1.y == Hangul_FullSize) {
      const bool back = flag == 1;
      err = Wasp_Path_moveTo(path, back ? w : 0, back ? -h : 0);
      if (err == 0) err = Wasp_Path_lineTo(path, back ? 0 : w, back ? 0 : -h);
    } else {
      err = polyline(path, o->lineEnds, 2);
      rescale = true;
    }
  } else if (id == Hangul_Shape_Polygon || id == Hangul_Shape_Curve) {
    err = hwp ? polyline(path, bodyPoints, bodyCount) : polyline(path, o->points, o->pointCount);
    rescale = true;
  } else if (id == Hangul_Shape_Connector && hwp) {
    bool full = false;
    for (uint32_t i = 0; err == 0 && i < bodyCount; i++) {
      const Hangul_Point &p = bodyPoints[i];
      // A full-size coordinate stands for the far edge and is replaced by w or -h. One such point
      // turns off rescaling for the whole connector, as that edge is already at its final size.
      full = full || p.x == Hangul_FullSize || p.y == Hangul_FullSize;
      const int32_t x = p.x == Hangul_FullSize ? w : wholePoints(p.x);
      const int32_t y = p.y == Hangul_FullSize ? -h : -wholePoints(p.y);
      err = i == 0 ? Wasp_Path_moveTo(path, x, y) : Wasp_Path_lineTo(path, x, y);
    }
    rescale = !full;
  } else {
    // Other shapes, and connectors outside HWP, succeed without an outline, though their styles
    // have been added.
    return 0;
  }
  if (err != 0) return err;
  const Hangul_ShapeComponent &e = o->element;
  // Stretches the outline from the size it was drawn at to the object's size: an initial width of
  // 2000 and a width of 3000 multiply each x by 1.5. An empty path is left alone.
  if (rescale && !Wasp_Path_isEmpty(path) && (e.initialWidth != o->common.width || e.initialHeight != o->common.height)) {
    const Wasp_Transform t{scaleFactor(o->common.width, e.initialWidth), 0, 0,
                           scaleFactor(o->common.height, e.initialHeight), 0, 0};
    if ((err = Wasp_Path_transform(path, path, &t)) != 0) return err;
  }
  const auto pulled = [](uint32_t kind) { return kind >= 1 && kind <= 3; };
  // Only triangle heads shorten the line, each end by the cap length or by 0. This follows the
  // rescaling, which would otherwise stretch the cap length too.
  if (pulled(startKind) || pulled(endKind)) {
    err = Wasp_Path_moveArrowHeads(path, pulled(startKind) ? o->capLength : 0, pulled(endKind) ? o->capLength : 0);
    if (err != 0) return err;
  }
  // The path now passes to the primitive, so the holder must let go of it or it would be destroyed
  // on return.
  holder.path = nullptr;
  return Edr_Primitive_path(document, container, kLast, out, path);
}
