// Path boxes: end points first, then only the curves whose control points fall outside the box so far.
#include "wasp/bbox.h"
#include "wasp/errors.h"
#include "wasp/path.h"
#include "wasp/transform.h"

namespace {

// Computes a path's bounding box in two walks that share one BoxWalk as their user pointer. The
// first adds the end point of each move, line, gap and curve, and notes whether there were curves.
// The second runs only if there were, and splits just the curves with a control point outside the
// box so far. It has to come second, because the fuller the box is, the fewer curves need
// splitting.
struct BoxWalk {
  BoundingBox box;
  const Wasp_Transform *transform;  // none for the raw box
  bool curves;
};

// Works on a local point, so the path's own words stay untransformed.
void addPoint(BoxWalk *w, const int32_t *p) {
  Wasp_Point q = {p[0], p[1]};
  if (w->transform != nullptr) Wasp_Transform_transformPoint(&q, w->transform);
  BoundingBox_update(&w->box, q);
}

long pass1Point(const int32_t *points, void *user, const int32_t *, const int32_t *) {
  addPoint(static_cast<BoxWalk *>(user), points);
  return 0;
}

long pass1Quadratic(const int32_t *points, void *user, const int32_t *, const int32_t *) {
  auto *w = static_cast<BoxWalk *>(user);
  addPoint(w, points + 2);
  w->curves = true;
  return 0;
}

long pass1Cubic(const int32_t *points, void *user, const int32_t *, const int32_t *) {
  auto *w = static_cast<BoxWalk *>(user);
  addPoint(w, points + 4);
  w->curves = true;
  return 0;
}

long addPiece(const int32_t *points, void *user, const int32_t *, const int32_t *) {
  Wasp_Point q = {points[0], points[1]};
  BoundingBox_update(static_cast<BoundingBox *>(user), q);
  return 0;
}

// A curve stays within the hull of its end and control points, and the end points are already in
// the box, so a control point inside settles it. With ends (0, 0) and (10, 0) and control (5, 8),
// a box reaching y = 20 skips the split; a flat one does not.
long pass2Quadratic(const int32_t *points, void *user, const int32_t *, const int32_t *) {
  auto *w = static_cast<BoxWalk *>(user);
  int32_t record[Wasp_Quadratic_recordWords];
  // points - 3 is the previous point's x, so the record reads start, tag, control, end, which puts
  // the control point at words 3 and 4.
  Wasp_Quadratic_transform(record, points - 3, w->transform);
  Wasp_Point control = {record[3], record[4]};
  if (BoundingBox_isPointInside(&w->box, control)) return 0;
  return Wasp_Quadratic_splitExt(record, addPiece, &w->box);
}

long pass2Cubic(const int32_t *points, void *user, const int32_t *, const int32_t *) {
  auto *w = static_cast<BoxWalk *>(user);
  int32_t record[Wasp_Bezier_recordWords];
  Wasp_Bezier_transform(record, points - 3, w->transform);
  Wasp_Point c1 = {record[3], record[4]}, c2 = {record[5], record[6]};
  if (BoundingBox_isPointInside(&w->box, c1) && BoundingBox_isPointInside(&w->box, c2)) return 0;
  // The live box: pieces whose control points it already holds count as flat.
  return Wasp_Bezier_splitExt(record, addPiece, &w->box, &w->box);
}

constexpr Wasp_Path_ElementFn kBad = Wasp_Path_processElementsBadTag;

// Pass 1 adds end points; pass 2 visits only the curves.
const Wasp_Path_ElementFns funcs_pass1 = {{nullptr, pass1Point, kBad, kBad, nullptr, pass1Point, pass1Quadratic,
                                           pass1Cubic, kBad, pass1Point, kBad, kBad, kBad, kBad, kBad, kBad}};
// Null slots are enough here, since the first walk has already stopped on tags it refuses.
const Wasp_Path_ElementFns funcs_pass2 = {{nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, pass2Quadratic,
                                           pass2Cubic, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                           nullptr}};

// The box is written even when a walk fails, and then holds what was gathered up to that point. A
// path without points yields BoundingBox_empty.
long boundingBox(const Wasp_Path *path, const Wasp_Transform *transform, BoundingBox *out) {
  BoxWalk w = {BoundingBox_empty, transform, false};
  long err = Wasp_Path_processElements(path, &funcs_pass1, &w);
  if (err == 0 && w.curves) err = Wasp_Path_processElements(path, &funcs_pass2, &w);
  *out = w.box;
  return err;
}

}  // namespace

// A null transform gives the same result as the raw box.
long Wasp_Path_getBoundingBox(WenaxContext *, const Wasp_Path *path, const Wasp_Transform *transform,
                              BoundingBox *out) {
  return boundingBox(path, transform, out);
}

long Wasp_Path_getRawBoundingBox(WenaxContext *, const Wasp_Path *path, BoundingBox *out) {
  return boundingBox(path, nullptr, out);
}
