// Integer box helpers.
#include "wasp/bbox.h"

#include "wasp/transform.h"

#include <algorithm>

namespace {

// Compares, cuts, joins, grows, shifts, scales and maps boxes of 32-bit integer edges that the
// caller owns. The two constant boxes here are the only shared state, and they are handed out by
// pointer. Mapping goes through points: a box is split into corners, the transform functions move
// them, and the smallest box round the results is gathered again. Inverted edges are neither
// detected nor repaired, so callers test for them after a cut.
constexpr BoundingBox kMax = BoundingBox_max;
constexpr BoundingBox kMinInvalid = BoundingBox_empty;

// Edges wrap in 32 bits: the sums and differences are taken unsigned and read back as two's complement.
int32_t add(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
int32_t sub(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }

// Rounds the scaled edge down for a factor of zero or more. Division truncates towards zero, so
// negative edges are biased first: -3 at 0x8000 gives (-98304 - 65535) / 65536 = -2, while 3 gives
// 1.
int32_t scaleMin(int32_t e, int32_t s) {
  int64_t p = int64_t{e} * s - (e < 0 ? 65535 : 0);
  return static_cast<int32_t>(p / 65536);
}

// The counterpart rounds up, with the bias on positive edges: 3 at 0x8000 gives 2, and -3 gives
// -1.
int32_t scaleMax(int32_t e, int32_t s) {
  int64_t p = int64_t{e} * s + (e > 0 ? 65535 : 0);
  return static_cast<int32_t>(p / 65536);
}

}  // namespace

const BoundingBox *BoundingBox_getMax(void) { return &kMax; }

const BoundingBox *BoundingBox_getMinInvalid(void) { return &kMinInvalid; }

void BoundingBox_setMax(BoundingBox *box) { *box = kMax; }

// Compares by value, so a caller's own copy of the maximal box counts too.
int BoundingBox_isMax(const BoundingBox *box) { return BoundingBox_eq(box, &kMax); }

int BoundingBox_eq(const BoundingBox *a, const BoundingBox *b) {
  return a->x0 == b->x0 && a->y0 == b->y0 && a->x1 == b->x1 && a->y1 == b->y1;
}

void BoundingBox_intersect(BoundingBox *box, const BoundingBox *other) {
  BoundingBox_intersectOnlyX(box, other);
  BoundingBox_intersectOnlyY(box, other);
}

// Ranges that do not meet come out inverted: 0 to 10 cut with 20 to 30 leaves x0 = 20 and x1 = 10.
// Callers detect an empty result by x0 >= x1.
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

void BoundingBox_update(BoundingBox *box, Wasp_Point point) {
  // Each maximum is tested after its minimum, against the old maximum: from the minimal invalid box the
  // first point sets both edges of each axis.
  if (point.x < box->x0) box->x0 = point.x;
  if (point.x > box->x1) box->x1 = point.x;
  if (point.y < box->y0) box->y0 = point.y;
  if (point.y > box->y1) box->y1 = point.y;
}

// With init set, points[0] is read whatever the count, so at least one point is needed. Without it
// the box only grows, and a count of 0 leaves it alone. The maxima equal the largest coordinates,
// not one past them.
void BoundingBox_fromPoints(BoundingBox *box, const Wasp_Point *points, int32_t count, int init) {
  int32_t i = 0;
  if (init) {
    box->x0 = box->x1 = points[0].x;
    box->y0 = box->y1 = points[0].y;
    i = 1;
  }
  for (; i < count; ++i) BoundingBox_update(box, points[i]);
}

// The corners go round the box, so neighbours in the array share an edge.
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

int BoundingBox_isPointInside(const BoundingBox *box, Wasp_Point point) {
  // One unsigned comparison per axis covers both edges; the x test decides alone when it fails.
  if (static_cast<uint32_t>(sub(point.x, box->x0)) >= static_cast<uint32_t>(sub(box->x1, box->x0))) return 0;
  return static_cast<uint32_t>(sub(point.y, box->y0)) < static_cast<uint32_t>(sub(box->y1, box->y0));
}

// Boxes that merely touch count as outside, as fits exclusive maxima.
int BoundingBox_isOutside(const BoundingBox *a, const BoundingBox *b) {
  return a->x0 >= b->x1 || a->x1 <= b->x0 || a->y1 <= b->y0 || a->y0 >= b->y1;
}

int BoundingBox_isBoxInside(const BoundingBox *outer, const BoundingBox *inner) {
  return outer->x0 <= inner->x0 && outer->y0 <= inner->y0 && outer->x1 >= inner->x1 && outer->y1 >= inner->y1;
}

void BoundingBox_clipPointToBox(const BoundingBox *box, Wasp_Point *point) {
  // The maximum is exclusive, so in a box from 0 to 10 an x of 10 becomes 9.
  if (point->x < box->x0)
    point->x = box->x0;
  else if (point->x >= box->x1)
    point->x = sub(box->x1, 1);
  if (point->y < box->y0)
    point->y = box->y0;
  else if (point->y >= box->y1)
    point->y = sub(box->y1, 1);
}

void BoundingBox_offset2(const BoundingBox *source, int32_t dx, int32_t dy, BoundingBox *destination) {
  BoundingBox r = {add(source->x0, dx), add(source->y0, dy), add(source->x1, dx), add(source->y1, dy)};
  *destination = r;
}

void BoundingBox_moveOrigin(BoundingBox *box, int32_t x, int32_t y) {
  // Both shifts are taken before x0 and y0 are overwritten; the size stays the same.
  int32_t dx = sub(x, box->x0);
  int32_t dy = sub(y, box->y0);
  box->x1 = add(box->x1, dx);
  box->y1 = add(box->y1, dy);
  box->x0 = x;
  box->y0 = y;
}

void BoundingBox_scale(BoundingBox *box, int32_t factor) {
  box->x0 = scaleMin(box->x0, factor);
  box->y0 = scaleMin(box->y0, factor);
  box->x1 = scaleMax(box->x1, factor);
  box->y1 = scaleMax(box->y1, factor);
}

void BoundingBox_rotate90(BoundingBox *box) {
  // Half the difference between width and height moves from one axis to the other about the
  // centre. A 10 by 4 box at (0, 0) has d = 3 and becomes x 3 to 7, y -3 to 7. The swap is exact
  // when the difference is even.
  int32_t diff = sub(sub(box->x1, box->x0), sub(box->y1, box->y0));
  int32_t d = diff / 2;
  box->x0 = add(box->x0, d);
  box->x1 = sub(box->x1, d);
  box->y0 = sub(box->y0, d);
  box->y1 = add(box->y1, d);
}

void BoundingBox_transform(BoundingBox *box, const Wasp_Transform *transform) {
  Wasp_Point corners[4];
  BoundingBox_toPoints(corners, box);
  Wasp_Transform_transformPoints(corners, 4, corners, transform);
  // Starts afresh from the first corner; otherwise the old box would be joined into the result.
  BoundingBox_fromPoints(box, corners, 4, 1);
}

void BoundingBox_transformInverse(BoundingBox *box, const Wasp_Transform *transform) {
  const Wasp_Transform &t = *transform;
  // Without rotation or shear two opposite corners stay opposite, so they are enough, and each is mapped
  // back exactly.
  bool axisAligned = t.a != 0 && t.b == 0 && t.c == 0 && t.d != 0;
  bool quarterTurn = t.a == 0 && t.b != 0 && t.c != 0 && t.d == 0;
  if (axisAligned || quarterTurn) {
    Wasp_Point corners[2];
    BoundingBox_toCornerPoints(corners, box);
    Wasp_Transform_transformPointInverse(&corners[0], transform);
    Wasp_Transform_transformPointInverse(&corners[1], transform);
    // A negative scale or a quarter turn can exchange minima and maxima, so the edges are sorted
    // again here.
    BoundingBox_fromPoints(box, corners, 2, 1);
    return;
  }
  Wasp_Transform inverse;
  // A singular transform gives an all-zero inverse, which sends every corner to (0, 0) and leaves
  // a box of zero size there.
  Wasp_Transform_inverse(&inverse, transform);
  Wasp_Point corners[4];
  BoundingBox_toPoints(corners, box);
  Wasp_Transform_transformPoints(corners, 4, corners, &inverse);
  BoundingBox_fromPoints(box, corners, 4, 1);
}
