// Chart drawing primitives: boxes, lines, paths, circles, markers, pie slices, 3-D faces and texts of a chart
// turned into Path and Text objects of the layout state's display list.
#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "chart/records.h"
#include "chartlayout_internal.h"
#include "compactlayout/chartlayout.h"
#include "display/staticobject.h"
#include "edr/edrinternalapi.h"
#include "edr/sections.h"
#include "font/font_measure.h"
#include "layout/context.h"
#include "layout/paths.h"
#include "layout/state.h"
#include "layout/textattrs.h"
#include "layoutstore/container.h"
#include "layoutstore/displaylist.h"
#include "pal/fixedmath.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "wasp/path.h"
#include "wasp/stroke.h"

namespace cl = chart_layout;
using namespace chart_layout_internal;

namespace chart_layout_internal {

// Holds a 64-bit result to the 32-bit range. Coordinates are summed in 64 bits and pass through
// here, so extreme input ends at the limit instead of wrapping to the other side.
int32_t clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// Sines and cosines are fractions of 65536, so a product with a length is divided by 65536
// afterwards, in 64 bits.
int32_t sinOf(int32_t degrees) { return sinDegrees(degrees); }
// Reduced first, so that an angle a file gives near the integer limit does not overflow.
int32_t cosOf(int32_t degrees) { return sinDegrees(degrees % 360 + 90); }

// Scales a length by a fraction of 65536, cut towards zero: 20000 times 32768 gives 10000.
int32_t times(int32_t length, int32_t fraction) { return clamp32(int64_t{length} * fraction / 65536); }

// Callers must be done with the object when they call this: it passes to the list and is not
// destroyed by them afterwards.
void store(Layout_State *state, Edr_Layout_StaticObject *object) {
  Edr_Layout_List_setZorder(state->list, cl::kChartLayer);
  Edr_Layout_storeObject(state, state->list, object, 1);
  Layout_Box_joinObject(&state->extentBox, object, nullptr, nullptr);
}

// Reports whatever goes wrong as lack of memory. The caller owns the new path until it gives it to
// addPath.
long newPath(Wasp_Path **path) { return Wasp_Path_create(path, 0x10000) != 0 ? cl_err::kNoMemory : 0; }

// Thousandths of an inch to the layout's 65536 to the inch, cut to a whole number: 5 gives 327.
int32_t milsToLength(int32_t widthMils) { return static_cast<int32_t>(widthMils * 0.001 * 65536); }

}  // namespace chart_layout_internal

namespace {

// A fill or stroke object of the path at the origin (display space), not yet owning the path; none with 0
// when the fill has neither colour nor gradient or the stroke no colour.
long makePathObject(Layout_State *state, Wasp_Path *path, const Wasp_Point &origin, bool stroked,
                    const Edr_Style_Color *fill, const Edr_Style_Gradient *gradient, const Edr_Style_Color *stroke,
                    int32_t width, Edr_Layout_StaticObject **out) {
  *out = nullptr;
  // Nothing to paint is a success with a null object, so addPath can tell it from a failure.
  if (stroked ? stroke == nullptr : fill == nullptr && gradient == nullptr) return 0;
  // Zeroed, so the fields not set below start at 0. The block is freed here if the object cannot
  // be created; otherwise it stays with the object.
  auto *attrs = static_cast<LayoutPathAttrs *>(Pal_Mem_calloc(1, sizeof(LayoutPathAttrs)));
  if (attrs == nullptr) return cl_err::kNoMemory;
  attrs->stroked = stroked ? 1 : 0;
  if (stroked) {
    // Mitre joins and butt caps; triangle caps, when a line asks for them, of the usual size.
    attrs->paint.stroke = Wasp_StrokeStyle{0, width, 0x10000, cl::kTriangleCapWidth, cl::kTriangleCapLength, nullptr};
  } else {
    attrs->paint.fill.evenOdd = 1;
  }
  // A gradient on its own goes with a fully transparent colour.
  const Edr_Style_Color colour = stroked ? *stroke : fill != nullptr ? *fill : Edr_Style_Color{0, 0, 0, 0};
  Edr_Layout_StaticObject *o = nullptr;
  // Path boxes are measured at the origin: the object's offset places them.
  if (long err = Layout_PathObject_create(state, state->engine, &o, path, nullptr, nullptr, attrs,
                                          stroked ? nullptr : gradient, colour);
      err != 0) {
    Pal_Mem_free(attrs);
    return err;
  }
  o->offsetX = origin.x;
  o->offsetY = origin.y;
  *out = o;
  return 0;
}

}  // namespace

namespace chart_layout_internal {

// Takes the path over whatever the outcome: it is freed here on refusal, on failure and when there
// is nothing to draw, and otherwise goes with the stored objects. Callers must not touch it
// afterwards.
long addPath(Layout_State *state, Wasp_Path *path, const Wasp_Point &origin, const Edr_Style_Color *fill,
             const Edr_Style_Gradient *gradient, const Edr_Style_Color *stroke, int32_t strokeWidth) {
  if (fill != nullptr && gradient != nullptr) {
    Wasp_Path_destroy(path);
    return cl_err::kRefused;
  }
  Edr_Layout_StaticObject *filled = nullptr, *stroked = nullptr;
  // Both objects are made before one is stored, so a failure of the second leaves no half-drawn
  // shape in the list.
  long err = makePathObject(state, path, origin, false, fill, gradient, nullptr, 0, &filled);
  if (err == 0) err = makePathObject(state, path, origin, true, nullptr, nullptr, stroke, strokeWidth, &stroked);
  if (err != 0 || (filled == nullptr && stroked == nullptr)) {
    // Neither object owns the path yet, so destroying them leaves it alone and it is freed once,
    // here.
    Edr_Layout_StaticObject_destroy(filled);
    Edr_Layout_StaticObject_destroy(stroked);
    Wasp_Path_destroy(path);
    return err;
  }
  // Both objects draw the one path; the first stored frees it.
  (filled != nullptr ? filled : stroked)->u.path.ownsPath = 1;
  // The fill goes into the list first, and the outline after it.
  if (filled != nullptr) store(state, filled);
  if (stroked != nullptr) store(state, stroked);
  return 0;
}

// Joins the points in the order given and closes the outline. At least one point is needed, as the
// first is read without a test. On failure the path is freed and the result stays null.
long closedPath(const Wasp_Point *points, int count, Wasp_Path **out) {
  *out = nullptr;
  Wasp_Path *path = nullptr;
  if (newPath(&path) != 0) return cl_err::kNoMemory;
  long err = Wasp_Path_moveTo(path, points[0].x, points[0].y);
  for (int i = 1; err == 0 && i < count; i++) err = Wasp_Path_lineTo(path, points[i].x, points[i].y);
  if (err == 0) err = Wasp_Path_close(path);
  if (err != 0) {
    Wasp_Path_destroy(path);
    return cl_err::kNoMemory;
  }
  *out = path;
  return 0;
}

// Takes points in chart space, where y grows downwards, and negates y for display space. Callers
// must have checked the state and its list. No colour means no line, and that is a success.
long displayLineAbsolute(Layout_State *state, const Wasp_Point &from, const Wasp_Point &to,
                         const Edr_Style_Color *colour, int32_t widthMils) {
  if (colour == nullptr) return 0;
  Wasp_Path *path = nullptr;
  if (newPath(&path) != 0) return cl_err::kNoMemory;
  // Negated in 64 bits, since the smallest 32-bit value has no positive counterpart in 32 bits.
  if (Wasp_Path_moveTo(path, from.x, clamp32(-int64_t{from.y})) != 0 ||
      Wasp_Path_lineTo(path, to.x, clamp32(-int64_t{to.y})) != 0) {
    Wasp_Path_destroy(path);
    return cl_err::kNoMemory;
  }
  return addPath(state, path, Wasp_Point{0, 0}, nullptr, nullptr, colour, milsToLength(widthMils));
}

}  // namespace chart_layout_internal

// The path must already be in display space, relative to the origin. It is used up even when
// another argument is missing, so the caller has nothing to free.
long Layout_Chart_displayPathRelative(Wasp_Path *path, Layout_State *state, const Wasp_Point *origin,
                                      const Edr_Style_Color *fill, const Edr_Style_Gradient *gradient,
                                      const Edr_Style_Color *stroke) {
  if (path == nullptr || state == nullptr || state->list == nullptr || origin == nullptr) {
    Wasp_Path_destroy(path);
    return cl_err::kMissing;
  }
  return addPath(state, path, *origin, fill, gradient, stroke, cl::kStrokeWidth);
}

// Takes a box in absolute chart space and refuses a fill together with a gradient before a path is
// made.
long Layout_Chart_displayBoxAbsolute(Layout_State *state, const BoundingBox *box, const Edr_Style_Color *fill,
                                     const Edr_Style_Gradient *gradient, const Edr_Style_Color *stroke) {
  if (state == nullptr || state->list == nullptr || box == nullptr) return cl_err::kMissing;
  if (fill != nullptr && gradient != nullptr) return cl_err::kRefused;
  Wasp_Path *path = nullptr;
  if (newPath(&path) != 0) return cl_err::kNoMemory;
  // The path is drawn from 0,0 and the object's offset puts it in place. A box from 100,200 to
  // 400,600 becomes a path of 300 by 400 at 100,-600, which covers -600 to -200 in display space.
  const BoundingBox shape{0, 0, clamp32(int64_t{box->x1} - box->x0), clamp32(int64_t{box->y1} - box->y0)};
  if (Wasp_Path_box(path, &shape) != 0) {
    Wasp_Path_destroy(path);
    return cl_err::kNoMemory;
  }
  return addPath(state, path, Wasp_Point{box->x0, clamp32(-int64_t{box->y1})}, fill, gradient, stroke,
                 cl::kStrokeWidth);
}

long Layout_Chart_displayBoxRelative(Layout_State *state, const BoundingBox *box, const BoundingBox *chartBox,
                                     const Edr_Style_Color *fill, const Edr_Style_Gradient *gradient,
                                     const Edr_Style_Color *stroke) {
  if (state == nullptr || box == nullptr || chartBox == nullptr) return cl_err::kMissing;
  // The corners may come in either order. With a chart box from 1000 to 5000, relative edges 4500
  // and 3000 become 5500 and 4000, then 4000 to 5500, and are cut to 4000 to 5000.
  const int64_t x0 = int64_t{chartBox->x0} + box->x0, x1 = int64_t{chartBox->x0} + box->x1;
  const int64_t y0 = int64_t{chartBox->y0} + box->y0, y1 = int64_t{chartBox->y0} + box->y1;
  // Ordered, then cut at the chart box.
  const BoundingBox absolute{clamp32(std::max<int64_t>(std::min(x0, x1), chartBox->x0)),
                             clamp32(std::max<int64_t>(std::min(y0, y1), chartBox->y0)),
                             clamp32(std::min<int64_t>(std::max(x0, x1), chartBox->x1)),
                             clamp32(std::min<int64_t>(std::max(y0, y1), chartBox->y1))};
  return Layout_Chart_displayBoxAbsolute(state, &absolute, fill, gradient, stroke);
}

// Pushes a clip when given both boxes and pops the last one when either is null, so a call with
// boxes has to be matched by a later one without.
long Layout_Chart_clip(Layout_State *state, const BoundingBox *plotBox, const BoundingBox *chartBox) {
  if (state == nullptr || state->list == nullptr) return cl_err::kMissing;
  if (plotBox == nullptr || chartBox == nullptr) return Edr_Layout_List_pop(state->list);
  const int64_t x0 = int64_t{chartBox->x0} + std::min(plotBox->x0, plotBox->x1);
  const int64_t x1 = int64_t{chartBox->x0} + std::max(plotBox->x0, plotBox->x1);
  // Negating y swaps the ends: chart edges 200 and 600 give -600 and -200. The larger chart value
  // is therefore used first, which keeps the area ordered.
  const int64_t top = -(int64_t{chartBox->y0} + std::max(plotBox->y0, plotBox->y1));
  const int64_t bottom = -(int64_t{chartBox->y0} + std::min(plotBox->y0, plotBox->y1));
  Wasp_Path *path = nullptr;
  if (newPath(&path) != 0) return cl_err::kNoMemory;
  const BoundingBox area{clamp32(x0), clamp32(top), clamp32(x1), clamp32(bottom)};
  if (Wasp_Path_box(path, &area) != 0) {
    Wasp_Path_destroy(path);
    return cl_err::kNoMemory;
  }
  Edr_Layout_Clip clip{};
  clip.evenOdd = 1;
  clip.path = path;
  // The list keeps a copy of the entry with a copy of its path.
  long err = Edr_Layout_List_push(state->list, &clip);
  // Freed whether or not the push succeeded.
  Wasp_Path_destroy(path);
  return err;
}

// Moves both points by the origin, which is the chart box's corner when the points are relative to
// the chart, and leaves the turn to display space to displayLineAbsolute.
long Layout_Chart_displayLineRelative(Layout_State *state, const Wasp_Point *from, const Wasp_Point *to,
                                      const Wasp_Point *origin, const Edr_Style_Color *colour, int32_t widthMils) {
  if (state == nullptr || state->list == nullptr || from == nullptr || to == nullptr || origin == nullptr)
    return cl_err::kMissing;
  const Wasp_Point a{clamp32(int64_t{from->x} + origin->x), clamp32(int64_t{from->y} + origin->y)};
  const Wasp_Point b{clamp32(int64_t{to->x} + origin->x), clamp32(int64_t{to->y} + origin->y)};
  return displayLineAbsolute(state, a, b, colour, widthMils);
}

namespace {

// A closed ellipse inscribed in the display-space box.
long ellipsePath(const BoundingBox &box, Wasp_Path **out) {
  *out = nullptr;
  Wasp_Path *path = nullptr;
  if (newPath(&path) != 0) return cl_err::kNoMemory;
  // The outline starts at the right end of the middle line and comes back to it in two half turns,
  // because arcTo is told an arc by its two end points and here the start and finish are the same.
  const int32_t cy = clamp32((int64_t{box.y0} + box.y1) / 2);
  long err = Wasp_Path_moveTo(path, box.x1, cy);
  if (err == 0) err = Wasp_Path_arcTo(path, &box, box.x1, cy, box.x0, cy);
  if (err == 0) err = Wasp_Path_arcTo(path, &box, box.x0, cy, box.x1, cy);
  if (err == 0) err = Wasp_Path_close(path);
  if (err != 0) {
    Wasp_Path_destroy(path);
    return cl_err::kNoMemory;
  }
  *out = path;
  return 0;
}

}  // namespace

// Fills the ellipse that fits the box; the stroke argument is ignored. Unlike
// Layout_Chart_displayBoxRelative it does not cut the shape at the chart box, and it refuses a box
// without width or height.
long Layout_Chart_displayCircleRelative(Layout_State *state, const BoundingBox *box, const BoundingBox *chartBox,
                                        Edr_Style_Color *fill, const Edr_Style_Gradient *gradient,
                                        const Edr_Style_Color *) {
  if (state == nullptr || state->list == nullptr || box == nullptr || chartBox == nullptr) return cl_err::kMissing;
  if (box->x0 == box->x1 || box->y0 == box->y1) return cl_err::kRefused;
  // Written through the caller's pointer, so a caller whose colour is shared has to pass a copy,
  // as Layout_Chart_Pie_draw does.
  if (fill != nullptr && fill->a == 0) fill->a = 255;
  const int64_t x0 = int64_t{chartBox->x0} + box->x0, x1 = int64_t{chartBox->x0} + box->x1;
  const int64_t y0 = int64_t{chartBox->y0} + box->y0, y1 = int64_t{chartBox->y0} + box->y1;
  const BoundingBox shape{clamp32(std::min(x0, x1)), clamp32(-std::max(y0, y1)), clamp32(std::max(x0, x1)),
                          clamp32(-std::min(y0, y1))};
  Wasp_Path *path = nullptr;
  if (long err = ellipsePath(shape, &path); err != 0) return err;
  return addPath(state, path, Wasp_Point{0, 0}, fill, gradient, nullptr, cl::kStrokeWidth);
}

// Turns a style into a shape number from 0 to 8. Explicit styles are multiples of 256, so 768
// gives 2; a value that is out of range or between the multiples gives 0, the diamond.
int32_t Layout_Chart_markerKind(int32_t style, int32_t seriesIndex) {
  constexpr int32_t kKinds = 9;
  // Automatic markers repeat after nine series, so index 10 gives 1. Adding kKinds before the
  // second remainder keeps a negative index in range: -1 gives 8.
  if (style == Layout_Chart_Marker_Automatic) return ((seriesIndex % kKinds) + kKinds) % kKinds;
  if (style >= Layout_Chart_Marker_Diamond && style <= Layout_Chart_Marker_Dash && style % 256 == 0)
    return style / 256 - 1;
  return 0;
}

// Draws closed shapes around 0,0 and places them by the object's offset, but draws the line
// markers point by point in chart space through displayLineAbsolute. Offsets in both are given
// with y upwards, so the cases below can be read alike.
long Layout_Chart_displayMarkerRelative(Layout_State *state, int32_t style, const Wasp_Point *point,
                                        const Wasp_Point *origin, const Edr_Style_Color *colour, int32_t seriesIndex) {
  if (state == nullptr || state->list == nullptr || point == nullptr || origin == nullptr) return cl_err::kMissing;
  const int32_t h = cl::kMarkerHalfSize;
  // The centre in chart space, and where the marker's shapes are placed in display space.
  const Wasp_Point c{clamp32(int64_t{point->x} + origin->x), clamp32(int64_t{point->y} + origin->y)};
  const Wasp_Point at{c.x, clamp32(-int64_t{c.y})};
  auto line = [&](int32_t ax, int32_t ay, int32_t bx, int32_t by, int32_t mils) {
    // Display-space offsets from the centre: chart space has y the other way.
    return displayLineAbsolute(state, Wasp_Point{clamp32(int64_t{c.x} + ax), clamp32(int64_t{c.y} - ay)},
                               Wasp_Point{clamp32(int64_t{c.x} + bx), clamp32(int64_t{c.y} - by)}, colour, mils);
  };
  // The one colour serves as fill and as outline.
  auto shape = [&](std::initializer_list<Wasp_Point> points) {
    Wasp_Path *path = nullptr;
    if (long err = closedPath(points.begin(), static_cast<int>(points.size()), &path); err != 0) return err;
    return addPath(state, path, at, colour, nullptr, colour, cl::kStrokeWidth);
  };
  // Kinds 1 to 8 are a square, a triangle pointing up, a diagonal cross, that cross with an
  // upright, a circle, a plus, a half dash to the right and a full dash. Kind 0 ends in the
  // default, a diamond.
  switch (Layout_Chart_markerKind(style, seriesIndex)) {
    case 1:
      return shape({{-h, -h}, {h, -h}, {h, h}, {-h, h}});
    case 2:
      return shape({{h, -h}, {-h, -h}, {0, h}});
    case 3: {
      long err = line(-h, -h, h, h, cl::kMarkerLineMils);
      return err != 0 ? err : line(-h, h, h, -h, cl::kMarkerLineMils);
    }
    case 4: {
      // Each stroke is a separate line object, and the first failure stops the rest; strokes
      // already stored stay in the list.
      long err = line(-h, -h, h, h, cl::kMarkerLineMils);
      if (err == 0) err = line(-h, h, h, -h, cl::kMarkerLineMils);
      return err != 0 ? err : line(0, -h, 0, h, cl::kMarkerLineMils);
    }
    case 5: {
      Wasp_Path *path = nullptr;
      if (long err = ellipsePath(BoundingBox{-h, -h, h, h}, &path); err != 0) return err;
      return addPath(state, path, at, colour, nullptr, colour, cl::kStrokeWidth);
    }
    case 6: {
      long err = line(0, -h, 0, h, cl::kMarkerLineMils);
      return err != 0 ? err : line(-h, 0, h, 0, cl::kMarkerLineMils);
    }
    case 7:
      return line(0, 0, h, 0, cl::kMarkerDotMils);
    case 8:
      return line(-h, 0, h, 0, cl::kMarkerDotMils);
    default:
      return shape({{h, 0}, {0, -h}, {-h, 0}, {0, h}});
  }
}

long Layout_Chart_Marker_display(Layout_State *state, const Wasp_Point *point, const Wasp_Point *origin,
                                 const Edr_Chart_Marker *marker, int32_t seriesIndex) {
  // No marker record means no marker, and that is not an error.
  if (marker == nullptr) return 0;
  return Layout_Chart_displayMarkerRelative(state, marker->style, point, origin, &marker->colour, seriesIndex);
}

// Draws one slice between two angles in whole degrees, clockwise from the top, and can report
// where its label belongs. The work is done in display space, where y grows upwards; the label
// point is handed back relative to the chart box with y downwards.
long Layout_Chart_displayPieSliceRelative(Layout_State *state, const BoundingBox *plotBox, const BoundingBox *chartBox,
                                          int32_t startAngle, int32_t endAngle, const Edr_Style_Color *fill,
                                          const Edr_Style_Gradient *gradient, const Edr_Style_Color *stroke,
                                          int32_t explosion, int32_t pointExplosion, const BoundingBox *innerBox,
                                          Wasp_Point *labelPoint) {
  if (state == nullptr || state->list == nullptr || plotBox == nullptr || chartBox == nullptr) return cl_err::kMissing;
  // An empty slice draws nothing and leaves labelPoint as it was, so the caller must have set it
  // beforehand.
  if (startAngle == endAngle) return 0;
  if (plotBox->x0 == plotBox->x1 || plotBox->y0 == plotBox->y1) return cl_err::kRefused;
  int64_t left = int64_t{chartBox->x0} + std::min(plotBox->x0, plotBox->x1);
  int64_t right = int64_t{chartBox->x0} + std::max(plotBox->x0, plotBox->x1);
  // The box's lower edge in chart space has the larger y and so the smaller display value, which
  // makes bottom less than top.
  int64_t bottom = -(int64_t{chartBox->y0} + std::max(plotBox->y0, plotBox->y1));
  int64_t top = -(int64_t{chartBox->y0} + std::min(plotBox->y0, plotBox->y1));
  int64_t cx = (left + right) / 2, cy = (bottom + top) / 2;
  int64_t rx = cx - left, ry = (top - bottom) / 2;
  const int32_t mid = clamp32((int64_t{startAngle} + endAngle) / 2);
  // Only a round pie explodes.
  if (explosion > 0 && rx == ry) {
    // Shrinks the pie so that exploded slices still fit the plot: g is 1 / (1 + explosion / 100).
    // With a radius of 10000 and an explosion of 100, g is 0.5, the radius becomes 5000 and a
    // slice moves out by 5000, back to the old rim.
    const double g = static_cast<double>(rx) / (static_cast<double>(rx) + static_cast<double>(explosion) * rx / 100.0);
    const int64_t radius = static_cast<int64_t>(g * static_cast<double>(rx));
    // A point's own explosion is a percentage of the reduced radius: 50 moves the slice by 2500
    // when that radius is 5000. It has an effect only if the series explodes too.
    const int64_t d = pointExplosion == -1 ? static_cast<int64_t>((1.0 - g) * static_cast<double>(rx))
                                           : radius * pointExplosion / 100;
    // The shift follows the direction of the slice's middle angle.
    const int64_t dx = d * sinOf(mid) / 65536, dy = d * cosOf(mid) / 65536;
    auto scaled = [g](int64_t edge, int64_t centre) {
      return centre + static_cast<int64_t>(static_cast<double>(edge - centre) * g);
    };
    // The box is scaled around the old centre and then shifted, so cx and cy may change only after
    // these four lines.
    left = scaled(left, cx) + dx;
    right = scaled(right, cx) + dx;
    bottom = scaled(bottom, cy) + dy;
    top = scaled(top, cy) + dy;
    cx += dx;
    cy += dy;
    rx = ry = radius;
  }
  const BoundingBox slice{clamp32(left), clamp32(bottom), clamp32(right), clamp32(top)};
  // With the sine on x and the cosine on y, 0 degrees is the top and 90 the right. It reads cx and
  // cy when called, so it works from the shifted centre.
  auto pointAt = [&](int32_t angle, int64_t radiusX, int64_t radiusY) {
    return Wasp_Point{clamp32(cx + radiusX * sinOf(angle) / 65536), clamp32(cy + radiusY * cosOf(angle) / 65536)};
  };
  const Wasp_Point end = pointAt(endAngle, rx, ry), start = pointAt(startAngle, rx, ry);
  Wasp_Path *path = nullptr;
  if (newPath(&path) != 0) return cl_err::kNoMemory;
  // From the centre out to the end angle, along the rim back to the start angle, and closed to the
  // centre again.
  long err = Wasp_Path_moveTo(path, clamp32(cx), clamp32(cy));
  if (err == 0) err = Wasp_Path_lineTo(path, end.x, end.y);
  if (err == 0) err = Wasp_Path_arcTo(path, &slice, end.x, end.y, start.x, start.y);
  if (err == 0) err = Wasp_Path_close(path);
  if (err != 0) {
    Wasp_Path_destroy(path);
    return cl_err::kNoMemory;
  }
  // addPath has taken the path, so an error from it must not free the path again.
  if ((err = addPath(state, path, Wasp_Point{0, 0}, fill, gradient, stroke, cl::kStrokeWidth)) != 0) return err;
  if (labelPoint != nullptr) {
    // A pie slice is labelled at half its radius, a ring halfway between its two edges. With an
    // outer radius of 40000 and an inner box 60000 wide, lx is (40000 + 30000) / 2 = 35000.
    int64_t lx = rx / 2, ly = ry / 2;
    if (innerBox != nullptr) {
      lx = (rx + (int64_t{innerBox->x1} - innerBox->x0) / 2) / 2;
      ly = (ry + (int64_t{innerBox->y1} - innerBox->y0) / 2) / 2;
    }
    const Wasp_Point p = pointAt(mid, lx, ly);
    *labelPoint = Wasp_Point{clamp32(int64_t{p.x} - chartBox->x0), clamp32(-int64_t{p.y} - chartBox->y0)};
  }
  return 0;
}

namespace {

// Darkens a shaded face and keeps its alpha: 200, 100, 51 becomes 100, 50, 25.
Edr_Style_Color halved(Edr_Style_Color c) {
  return Edr_Style_Color{static_cast<uint8_t>(c.r / 2), static_cast<uint8_t>(c.g / 2), static_cast<uint8_t>(c.b / 2),
                         c.a};
}

// The origin of a 3-D shape, the bottom-left of its box in display space, with its width, height and the
// depth offsets.
struct Solid {
  // Width and height are never negative. The depth runs to the right by dx and upwards by dy, half
  // and a third of the depth: 6000 gives 3000 and 2000.
  Wasp_Point origin;
  int32_t w, h, dx, dy;
};
Solid solidOf(const BoundingBox &box, const BoundingBox &chartBox, int32_t depth) {
  // Each part held to a quarter of the integer range, so that the faces' sums of them stay in it.
  static constexpr int64_t kPart = INT32_MAX / 4;
  auto part = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, -kPart, kPart)); };
  return Solid{Wasp_Point{clamp32(int64_t{chartBox.x0} + std::min(box.x0, box.x1)),
                          clamp32(-(int64_t{chartBox.y0} + std::max(box.y0, box.y1)))},
               part(std::abs(int64_t{box.x1} - box.x0)), part(std::abs(int64_t{box.y1} - box.y0)), part(depth / 2),
               part(depth / 3)};
}

// One face of a 3-D shape: its colour (or the gradient), stroked with the stroke colour.
long face(Layout_State *state, const Solid &s, std::initializer_list<Wasp_Point> points, const Edr_Style_Color *colour,
          const Edr_Style_Gradient *gradient, const Edr_Style_Color *stroke) {
  // The points are relative to the solid's origin with y upwards. A gradient wins over the colour,
  // since addPath refuses both at once; faces with a gradient are therefore not shaded.
  Wasp_Path *path = nullptr;
  if (long err = closedPath(points.begin(), static_cast<int>(points.size()), &path); err != 0) return err;
  return addPath(state, path, s.origin, gradient != nullptr ? nullptr : colour, gradient, stroke, cl::kStrokeWidth);
}

}  // namespace

// With walls set it draws the inside of a room: left wall, floor and back wall. Otherwise it draws
// a solid: the front, then the top and the right side as the flags ask.
long Layout_Chart_displayBox3dRelative(Layout_State *state, const BoundingBox *box, const BoundingBox *chartBox,
                                       int32_t depth, int walls, const Edr_Style_Color *fill,
                                       const Edr_Style_Gradient *gradient, const Edr_Style_Color *stroke, int top,
                                       int bar) {
  if (state == nullptr || state->list == nullptr || box == nullptr || chartBox == nullptr) return cl_err::kMissing;
  if (fill != nullptr && gradient != nullptr) return cl_err::kRefused;
  const Solid s = solidOf(*box, *chartBox, depth);
  const int32_t W = s.w, H = s.h, dx = s.dx, dy = s.dy;
  Edr_Style_Color colour = fill != nullptr ? *fill : Edr_Style_Color{0, 0, 0, 0};
  // Points at the local copy, so changing colour further down changes the colour of the faces
  // drawn after it.
  const Edr_Style_Color *c = fill != nullptr ? &colour : nullptr;
  long err = 0;
  if (walls != 0) {
    err = face(state, s, {{0, 0}, {0, H}, {dx, H + dy}, {dx, dy}}, c, gradient, stroke);
    // The floor gets its own darker copy, so the back wall drawn next still has the full colour.
    const Edr_Style_Color floor = halved(colour);
    if (err == 0)
      err = face(state, s, {{0, 0}, {dx, dy}, {W + dx, dy}, {W, 0}}, c != nullptr ? &floor : nullptr, gradient, stroke);
    if (err == 0) err = face(state, s, {{dx, dy}, {dx, H + dy}, {W + dx, H + dy}, {W + dx, dy}}, c, gradient, stroke);
    return err;
  }
  err = face(state, s, {{0, 0}, {W, 0}, {W, H}, {0, H}}, c, gradient, stroke);
  // The colour is halved before each flag test, whether or not that face is drawn, so the right
  // side has the same shade with and without a top: 200 at the front, 100 on top, 50 at the side.
  colour = halved(colour);
  // A set top asks for both faces. Without it, bar chooses between them: the top face when it is
  // set, the right side when it is not.
  if (err == 0 && (top != 0 || bar != 0))
    err = face(state, s, {{0, H}, {dx, H + dy}, {W + dx, H + dy}, {W, H}}, c, gradient, stroke);
  colour = halved(colour);
  if (err == 0 && (top != 0 || bar == 0))
    err = face(state, s, {{W + dx, H + dy}, {W + dx, dy}, {W, 0}, {W, H}}, c, gradient, stroke);
  return err;
}

// The front is a triangle in the box. With bar 0 its tip is at the middle of the top edge,
// otherwise at the middle of the right edge, and inverted moves the tip to the opposite edge. One
// further face gives the depth, and an inverted shape also shows its base.
long Layout_Chart_displayPyramid3dRelative(Layout_State *state, const BoundingBox *box, const BoundingBox *chartBox,
                                           int32_t depth, const Edr_Style_Color *fill,
                                           const Edr_Style_Gradient *gradient, const Edr_Style_Color *stroke,
                                           int inverted, int bar) {
  if (state == nullptr || state->list == nullptr || box == nullptr || chartBox == nullptr) return cl_err::kMissing;
  if (fill != nullptr && gradient != nullptr) return cl_err::kRefused;
  const Solid s = solidOf(*box, *chartBox, depth);
  const int32_t W = s.w, H = s.h, dx = s.dx, dy = s.dy;
  Edr_Style_Color colour = fill != nullptr ? *fill : Edr_Style_Color{0, 0, 0, 0};
  const Edr_Style_Color *c = fill != nullptr ? &colour : nullptr;
  long err = 0;
  if (bar == 0)
    err = inverted != 0 ? face(state, s, {{0, H}, {W, H}, {W / 2, 0}}, c, gradient, stroke)
                        : face(state, s, {{0, 0}, {W, 0}, {W / 2, H}}, c, gradient, stroke);
  else
    err = inverted != 0 ? face(state, s, {{W, 0}, {W, H}, {0, H / 2}}, c, gradient, stroke)
                        : face(state, s, {{0, 0}, {0, H}, {W, H / 2}}, c, gradient, stroke);
  // Turned over, the base is on the side towards the viewer's top or right, so it is drawn as a
  // parallelogram at half the colour.
  if (err == 0 && inverted != 0) {
    colour = halved(colour);
    err = bar == 0 ? face(state, s, {{0, H}, {dx, H + dy}, {W + dx, H + dy}, {W, H}}, c, gradient, stroke)
                   : face(state, s, {{W, 0}, {W, H}, {W + dx, H + dy}, {W + dx, dy}}, c, gradient, stroke);
  }
  if (err != 0) return err;
  // A quarter of the colour: halved twice more from the base face's, or the fill shifted by two bits.
  if (inverted != 0) {
    // The base face has already halved the colour once: from 200 it was drawn with 100, and the
    // side face gets 25. An upright shape has no base face, and its side gets 50.
    colour = halved(halved(colour));
  } else {
    colour = Edr_Style_Color{static_cast<uint8_t>(colour.r >> 2), static_cast<uint8_t>(colour.g >> 2),
                             static_cast<uint8_t>(colour.b >> 2), colour.a};
  }
  // The side face shares the tip and one front corner with the front triangle, and its third point
  // is that corner moved back by the depth.
  if (bar == 0)
    return inverted != 0 ? face(state, s, {{W, H}, {W / 2, 0}, {W + dx, H + dy}}, c, gradient, stroke)
                         : face(state, s, {{W, 0}, {W + dx, dy}, {W / 2, H}}, c, gradient, stroke);
  return inverted != 0 ? face(state, s, {{W, H}, {W + dx, H + dy}, {0, H / 2}}, c, gradient, stroke)
                       : face(state, s, {{0, H}, {dx, H + dy}, {W, H / 2}}, c, gradient, stroke);
}

// Builds the attributes for measuring and drawing a text, so both use the same font and size. The
// layout context is needed because the font is looked up through its fonts. On failure the
// attributes are only partly filled and must not be used.
long Layout_Chart_TextProperties_createTextAttrs(const Edr_Chart_TextProperties *properties, Layout_State *state,
                                                 Layout_TextAttrs *attrs) {
  if (properties == nullptr || state == nullptr || attrs == nullptr) return cl_err::kMissing;
  if (state->layoutContext == nullptr) return cl_err::kMissing;
  *attrs = Layout_TextAttrs{};
  uint32_t style = 0;
  if (properties->fontStyle == Edr_Style_PropertyValue_Italic) style = 0x100;
  if (properties->fontStyle == Edr_Style_PropertyValue_Oblique) style = 0x200;
  // Weights 100 to 900 become 0 to 8. A value without a case keeps 3, the step for 400.
  uint32_t weight = 3;
  switch (properties->fontWeight) {
    case Edr_Style_PropertyValue_100:
      weight = 0;
      break;
    case Edr_Style_PropertyValue_200:
      weight = 1;
      break;
    case Edr_Style_PropertyValue_300:
      weight = 2;
      break;
    case Edr_Style_PropertyValue_500:
      weight = 4;
      break;
    case Edr_Style_PropertyValue_600:
      weight = 5;
      break;
    case Edr_Style_PropertyValue_700:
    case Edr_Style_PropertyValue_Bold:
      weight = 6;
      break;
    case Edr_Style_PropertyValue_800:
      weight = 7;
      break;
    case Edr_Style_PropertyValue_900:
      weight = 8;
      break;
    default:
      break;
  }
  // Style and weight use separate bits, so one number serves both for the attributes and for the
  // font lookup below.
  attrs->fontAttributes = style | weight;
  attrs->textFlags = layout_text::kInitial | (properties->rightToLeft != 0 ? layout_text::kRightToLeft : 0);
  // Sizes in the properties are 65536 to the inch and here 65536 to the point, hence 72: 8192, an
  // eighth of an inch, becomes 589824, which is 9 points.
  attrs->size = clamp32(int64_t{properties->fontSize} * 72);
  attrs->underlineCount = 1;
  attrs->underlineSpaces = 1;
  // Without a document the font is looked up with no language.
  const Font_Lang *lang = state->document != nullptr ? Edr_Internal_getFontLang(state->document) : nullptr;
  Font_Handle *font = nullptr;
  if (long err = Layout_Font_get(state->engine, &state->layoutContext->fonts, properties->fontFamily,
                                 attrs->fontAttributes, lang, &font);
      err != 0)
    return err;
  attrs->font = font;
  return 0;
}

namespace chart_layout_internal {

// Measures with another size on a copy, so the caller's properties stay as they are. The length
// must match the text; callers test for an empty one first.
long measureAt(Layout_State *state, const Edr_Chart_TextProperties *properties, int32_t size, const char16_t *text,
               int32_t length, int32_t *width) {
  Edr_Chart_TextProperties sized = *properties;
  sized.fontSize = size;
  Layout_TextAttrs attrs;
  if (long err = Layout_Chart_TextProperties_createTextAttrs(&sized, state, &attrs); err != 0) return err;
  int32_t count = 0;
  Font_Box box{};
  if (long err = Layout_measureText(&attrs, 0x7FFFFFFF, text, length, &count, &box); err != 0) return err;
  *width = clamp32(int64_t{box.x1} - box.x0);
  return 0;
}

}  // namespace chart_layout_internal

// Finds the font size at which the text fills the width: it measures once at a trial size and
// scales in proportion. For a width of 60000 and 10 characters the trial is 6000; if that measures
// 30000, the result is 12000. A result of 0 means there is nothing to fit.
long Layout_Chart_fitTextToWidth(Layout_State *state, const Edr_Chart_TextProperties *properties, int32_t width,
                                 const char16_t *text, int32_t *size) {
  if (state == nullptr || properties == nullptr || size == nullptr) return cl_err::kMissing;
  *size = 0;
  const int32_t length = text != nullptr ? static_cast<int32_t>(ustrlen(text)) : 0;
  // The second test also stops a width that is negative or smaller than the number of characters,
  // which would give no usable trial size.
  if (length == 0 || width / length <= 0) return 0;
  const int32_t trial = width / length;
  int32_t measured = 0;
  if (long err = measureAt(state, properties, trial, text, length, &measured); err != 0) return err;
  *size = measured == 0 ? 0 : clamp32(int64_t{trial} * width / measured);
  return 0;
}

// Starts from the box's height as the font size, reduces it if the text is then too wide, and last
// holds it between the smallest and largest fitted sizes.
long Layout_Chart_fitTextToBox(Layout_State *state, const Edr_Chart_TextProperties *properties, const BoundingBox *box,
                               const char16_t *text, int32_t available, int32_t count, int limit, int32_t *size) {
  if (state == nullptr || properties == nullptr || box == nullptr || size == nullptr) return cl_err::kMissing;
  const int64_t h = std::abs(int64_t{box->y1} - box->y0), W = std::abs(int64_t{box->x1} - box->x0);
  // An empty box leaves size as the caller set it, unlike Layout_Chart_fitTextToWidth, which
  // writes 0 first.
  if (h == 0 || W == 0) return 0;
  int64_t fitted = h;
  const int32_t length = text != nullptr ? static_cast<int32_t>(ustrlen(text)) : 0;
  if (length > 0) {
    int32_t measured = 0;
    if (long err = measureAt(state, properties, clamp32(h), text, length, &measured); err != 0) return err;
    // A text that measures 100000 at size 20000 in a box 50000 wide comes down to 10000. The
    // measured width is 32-bit and greater than W here, so the product stays within 64 bits.
    if (measured > W) fitted = h * W / measured;
  }
  // Allows each of the count lines twice its size: 5 lines in 60000 hold the size to 6000.
  if (limit != 0 && count > 0 && 2 * int64_t{count} * fitted > available) fitted = available / (2 * int64_t{count});
  *size = static_cast<int32_t>(std::clamp<int64_t>(fitted, cl::kFitSmallest, cl::kFitLargest));
  return 0;
}

// Measures the text, aligns its turned extent within the box and stores a text object. With
// ownsText set the text belongs to this call from the start, so each way out has to free it or
// leave it with the object.
long Layout_Chart_displayTextRelative(Layout_State *state, const Edr_Chart_TextProperties *properties,
                                      const BoundingBox *box, const BoundingBox *chartBox, char16_t *text,
                                      int ownsText) {
  auto drop = [&]() {
    if (ownsText != 0) Pal_Mem_free(text);
  };
  if (state == nullptr || state->list == nullptr || properties == nullptr || box == nullptr || chartBox == nullptr) {
    drop();
    return cl_err::kMissing;
  }
  const int32_t length = text != nullptr ? static_cast<int32_t>(ustrlen(text)) : 0;
  // An empty text or a size of zero or less draws nothing and succeeds.
  if (length == 0 || properties->fontSize <= 0) {
    drop();
    return 0;
  }
  Layout_TextAttrs attrs;
  long err = Layout_Chart_TextProperties_createTextAttrs(properties, state, &attrs);
  int32_t count = 0;
  Font_Box measured{};
  if (err == 0) err = Layout_measureText(&attrs, 0x7FFFFFFF, text, length, &count, &measured);
  if (err != 0) {
    drop();
    return err;
  }
  const int64_t w = int64_t{measured.x1} - measured.x0, s = properties->fontSize;
  // Whole turns change nothing; reducing them keeps the negation below in range.
  const int32_t r = properties->rotation % 360;
  // H and V are the width and height the text takes up once turned, and the shifts move its
  // starting point within them. Unturned, they are the measured width and the font size.
  int64_t H = w, V = s, shiftX = 0, shiftY = 0;
  if (r > 0) {
    // At 90 degrees a text 30000 long of size 8000 takes up 8000 by 30000, and its start moves
    // right by 8000 so that the letters stay within x.
    H = w * cosOf(r) / 65536 + s * sinOf(r) / 65536;
    V = w * sinOf(r) / 65536 + s * cosOf(r) / 65536;
    shiftX = s * sinOf(r) / 65536;
  } else if (r < 0) {
    const int32_t u = -r;
    H = std::abs(s * sinOf(u) / 65536 - w * cosOf(u) / 65536);
    V = s * cosOf(u) / 65536 + w * sinOf(u) / 65536;
    // Turned this way the line falls away from its start, so the start is raised by the height of
    // the fall: at -90 degrees, by the whole width.
    shiftY = w * sinOf(u) / 65536;
  }
  const int64_t left = int64_t{chartBox->x0} + std::min(box->x0, box->x1);
  const int64_t right = int64_t{chartBox->x0} + std::max(box->x0, box->x1);
  const int64_t top = int64_t{chartBox->y0} + std::min(box->y0, box->y1);
  const int64_t bottom = int64_t{chartBox->y0} + std::max(box->y0, box->y1);
  // x is the left edge of the turned text and y its lower edge, both in chart space. Either pair
  // of names is accepted on either axis, so Top as a horizontal alignment means Left.
  int64_t x = 0, y = 0;
  switch (properties->textAlign) {
    case Edr_Style_PropertyValue_Left:
    case Edr_Style_PropertyValue_Top:
      x = left;
      break;
    case Edr_Style_PropertyValue_Right:
    case Edr_Style_PropertyValue_Bottom:
      x = right - H;
      break;
    case Edr_Style_PropertyValue_Center:
      x = left + (right - left - H) / 2;
      break;
    default:
      drop();
      return cl_err::kRefused;
  }
  switch (properties->verticalAlign) {
    case Edr_Style_PropertyValue_Left:
    case Edr_Style_PropertyValue_Top:
      y = top + V;
      break;
    case Edr_Style_PropertyValue_Right:
    case Edr_Style_PropertyValue_Bottom:
      y = bottom;
      break;
    case Edr_Style_PropertyValue_Center:
      // A size of 8000 in a box from 0 to 20000 gives 8000 + 6000 = 14000, so the text lies
      // between 6000 and 14000.
      y = top + V + (bottom - top - V) / 2;
      break;
    default:
      drop();
      return cl_err::kRefused;
  }
  Edr_Layout_StaticObject *o = Edr_Layout_StaticObject_create(state, LayoutObject_Text, nullptr, nullptr, 0);
  Layout_TextAttrs *shared = nullptr;
  // The object refers to attributes held in the layout context's cache, not to the local ones,
  // which end with this call.
  if (o == nullptr || Layout_TextAttrs_getCached(&state->layoutContext->textAttrs, &attrs, &shared) != 0) {
    Edr_Layout_StaticObject_destroy(o);
    // The object has not been given the characters yet, so they are dropped separately.
    drop();
    return cl_err::kNoMemory;
  }
  o->u.text.attrs = shared;
  o->u.text.count = static_cast<uint32_t>(length);
  o->u.text.colour = properties->colour;
  o->u.text.characters = text;
  // From here the object frees the characters. Later failures destroy the object and must not call
  // drop as well.
  if (ownsText != 0) o->flags |= edr_layout_flag::kOwnsCharacters;
  o->box = BoundingBox{measured.x0, measured.y0, measured.x1, measured.y1};
  o->offsetX = clamp32(x + shiftX);
  // Negating y turns the lower edge into display space; the shift is already measured upwards.
  o->offsetY = clamp32(shiftY - y);
  if (r != 0) {
    auto *turn = static_cast<Wasp_Transform *>(Pal_Mem_malloc(sizeof(Wasp_Transform)));
    if (turn == nullptr) {
      Edr_Layout_StaticObject_destroy(o);
      return cl_err::kNoMemory;
    }
    *turn = Wasp_Transform{cosOf(r), sinOf(r), -sinOf(r), cosOf(r), 0, 0};
    // Handed to the object, which is why the failure below destroys just the object. The box set
    // above is for the unturned text, so it is worked out anew with the transform in place.
    o->transform = turn;
    if ((err = LayoutObject_Text->getBBox(state->engine, o, &o->box)) != 0) {
      Edr_Layout_StaticObject_destroy(o);
      return err;
    }
  }
  store(state, o);
  return 0;
}

// Draws each entry's box and then its text, so the text comes after its own background in the
// list. An error stops the run and leaves the entries already drawn.
long Layout_Chart_Text_display(Layout_State *state, const BoundingBox *chartBox, const Edr_Chart_Text *list) {
  if (state == nullptr || chartBox == nullptr) return cl_err::kMissing;
  for (const Edr_Chart_Text *t = list; t != nullptr; t = t->next) {
    // An entry without a pattern passes no colours, and its box then draws nothing.
    const Edr_Chart_Pattern *p = t->patterns;
    if (long err =
            Layout_Chart_displayBoxRelative(state, &t->box, chartBox, p != nullptr ? p->fill : nullptr,
                                            p != nullptr ? p->gradient : nullptr, p != nullptr ? p->stroke : nullptr);
        err != 0)
      return err;
    // A box without a text is allowed; it has been drawn by now.
    if (t->properties == nullptr || t->text == nullptr) continue;
    // The captured chart goes once it is laid out: the text object keeps a copy of its own.
    char16_t *copy = ustrdup(t->text);
    if (copy == nullptr) return cl_err::kNoMemory;
    // The copy is given away here, also when the call fails, so it is not freed on the error
    // return.
    if (long err = Layout_Chart_displayTextRelative(state, t->properties, &t->box, chartBox, copy, 1); err != 0)
      return err;
  }
  return 0;
}
