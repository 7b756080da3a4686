// Integer box helpers.
#include "wasp/bbox.h"

#include "wasp/transform.h"

#include <algorithm>

void BoundingBox_intersect(BoundingBox *box, const BoundingBox *other) {
  BoundingBox_intersectOnlyX(box, other);
  BoundingBox_intersectOnlyY(box, other);
}

void BoundingBox_intersectOnlyX(BoundingBox *box, const BoundingBox *other) {
  box->x0 = std::max(box->x0, other->x0);
  box->x1 = std::min(box->x1, other->x1);
}

void BoundingBox_intersectOnlyY(BoundingBox *box, const BoundingBox *other) {
  box->y0 = std::max(box->y0, other->y0);
  box->y1 = std::min(box->y1, other->y1);
}

void BoundingBox_join(BoundingBox *box, const BoundingBox *other) {
  box->x0 = std::min(box->x0, other->x0);
  box->y0 = std::min(box->y0, other->y0);
  box->x1 = std::max(box->x1, other->x1);
  box->y1 = std::max(box->y1, other->y1);
}

void BoundingBox_update(BoundingBox *box, const Wasp_Point *point) {
  if (point->x < box->x0) box->x0 = point->x;
  if (point->x > box->x1) box->x1 = point->x;
  if (point->y < box->y0) box->y0 = point->y;
  if (point->y > box->y1) box->y1 = point->y;
}

void BoundingBox_fromPoints(BoundingBox *box, const Wasp_Point *points, int32_t count, int reset) {
  int32_t i = 0;
  if (reset) {
    box->x0 = box->x1 = points[0].x;
    box->y0 = box->y1 = points[0].y;
    if (count <= 1) return;
    i = 1;
  }
  for (; i < count; ++i) BoundingBox_update(box, &points[i]);
}

void BoundingBox_toPoints(Wasp_Point points[4], const BoundingBox *box) {
  points[0] = {box->x0, box->y0};
  points[1] = {box->x0, box->y1};
  points[2] = {box->x1, box->y1};
  points[3] = {box->x1, box->y0};
}

void BoundingBox_toCornerPoints(Wasp_Point points[2], const BoundingBox *box) {
  points[0] = {box->x0, box->y0};
  points[1] = {box->x1, box->y1};
}

void BoundingBox_transform(BoundingBox *box, const Wasp_Transform *transform) {
  Wasp_Point corners[4];
  BoundingBox_toPoints(corners, box);
  Wasp_Transform_transformPoints(corners, 4, corners, transform);
  BoundingBox_fromPoints(box, corners, 4, 1);
}

void BoundingBox_transformInverse(BoundingBox *box, const Wasp_Transform *transform) {
  Wasp_Point corners[4];
  // Without rotation or shear two opposite corners stay opposite, so they are enough.
  bool axisAligned = (transform->b == 0 && transform->c == 0) || (transform->a == 0 && transform->d == 0);
  int32_t n = axisAligned ? 2 : 4;
  if (axisAligned)
    BoundingBox_toCornerPoints(corners, box);
  else
    BoundingBox_toPoints(corners, box);
  for (int32_t i = 0; i < n; ++i) Wasp_Transform_transformPointInverse(&corners[i], transform);
  BoundingBox_fromPoints(box, corners, n, 1);
}

int BoundingBox_eq(const BoundingBox *a, const BoundingBox *b) {
  return a->x0 == b->x0 && a->y0 == b->y0 && a->x1 == b->x1 && a->y1 == b->y1;
}

bool BoundingBox_isPointInside(const BoundingBox *box, const Wasp_Point *point) {
  uint32_t dx = static_cast<uint32_t>(point->x) - static_cast<uint32_t>(box->x0);
  uint32_t w = static_cast<uint32_t>(box->x1) - static_cast<uint32_t>(box->x0);
  uint32_t dy = static_cast<uint32_t>(point->y) - static_cast<uint32_t>(box->y0);
  uint32_t h = static_cast<uint32_t>(box->y1) - static_cast<uint32_t>(box->y0);
  return dx < w && dy < h;
}

bool BoundingBox_isMax(const BoundingBox *box) { return BoundingBox_eq(box, &BoundingBox_max) != 0; }

void BoundingBox_setMax(BoundingBox *box) { *box = BoundingBox_max; }
