// Integer boxes {x0, y0, x1, y1}: intersection, union, growth by points, corners, moves, scaling, quarter
// turns, mapping and tests.
//
// The operations are small value operations: they update a box in place (or write a second box), allocate
// nothing, report no errors and take no locks. Tests treat the maximum edges as outside, while boxes made
// from points take the largest coordinate itself as the maximum edge. Edge arithmetic wraps in 32 bits,
// except in BoundingBox_scale, which works in 64 bits. No operation normalises an empty or inverted box.
#pragma once

#include "wasp/types.h"

// The box that joins as nothing and that point-by-point growth starts from (the minimal invalid box).
constexpr BoundingBox BoundingBox_empty = {0x7FFFFFFF, 0x7FFFFFFF, INT32_MIN, INT32_MIN};
// The box that stands for "everything" (the maximal box): the clip of an unclipped container.
constexpr BoundingBox BoundingBox_max = {INT32_MIN, INT32_MIN, 0x7FFFFFFF, 0x7FFFFFFF};

// The shared, read-only maximal box.
const BoundingBox *BoundingBox_getMax(void);
// The shared, read-only minimal invalid box, from which a union starts.
const BoundingBox *BoundingBox_getMinInvalid(void);
// Writes the maximal box into box.
void BoundingBox_setMax(BoundingBox *box);
// 1 when box equals the maximal box in all four fields, else 0.
int BoundingBox_isMax(const BoundingBox *box);
// 1 when the four coordinates are equal, else 0.
int BoundingBox_eq(const BoundingBox *a, const BoundingBox *b);

// box becomes the larger minima and the smaller maxima; an empty result is neither detected nor normalised.
void BoundingBox_intersect(BoundingBox *box, const BoundingBox *other);
// The same on the x edges only, and on the y edges only.
void BoundingBox_intersectOnlyX(BoundingBox *box, const BoundingBox *other);
void BoundingBox_intersectOnlyY(BoundingBox *box, const BoundingBox *other);
// box becomes the smallest box holding both; BoundingBox_empty joins as nothing.
void BoundingBox_join(BoundingBox *box, const BoundingBox *other);
// Extends the box to the point; the maxima are the largest coordinates themselves (inclusive).
void BoundingBox_update(BoundingBox *box, Wasp_Point point);
// With init the box first becomes the first point (the caller gives at least one); then every further point
// extends it. Without init the box's edges are the starting extent, and a count of 0 changes nothing.
void BoundingBox_fromPoints(BoundingBox *box, const Wasp_Point *points, int32_t count, int init);
// The four corners (x0, y0), (x0, y1), (x1, y1), (x1, y0).
void BoundingBox_toPoints(Wasp_Point points[4], const BoundingBox *box);
// The two corners (x0, y0) and (x1, y1).
void BoundingBox_toCornerPoints(Wasp_Point points[2], const BoundingBox *box);

// 1 when x0 <= x < x1 and y0 <= y < y1, tested as unsigned differences (so never for an empty box), else 0.
int BoundingBox_isPointInside(const BoundingBox *box, Wasp_Point point);
// 1 when the boxes do not overlap; boxes that only share an edge are outside each other.
int BoundingBox_isOutside(const BoundingBox *a, const BoundingBox *b);
// 1 when inner lies wholly within outer, edges allowed to coincide.
int BoundingBox_isBoxInside(const BoundingBox *outer, const BoundingBox *inner);
// Moves the point to the nearest position inside the box: below a minimum to it, at or past a maximum to
// one less than it.
void BoundingBox_clipPointToBox(const BoundingBox *box, Wasp_Point *point);

// destination = source moved by (dx, dy); the two may be the same box.
void BoundingBox_offset2(const BoundingBox *source, int32_t dx, int32_t dy, BoundingBox *destination);
// Puts (x0, y0) at (x, y), keeping the width and height.
void BoundingBox_moveOrigin(BoundingBox *box, int32_t x, int32_t y);
// Multiplies the four edges by a 16.16 factor in 64 bits, rounding minimum edges down and maximum edges up
// (by the sign of each edge), so that the result encloses the exact scaled box.
void BoundingBox_scale(BoundingBox *box, int32_t factor);
// Turns the box a quarter turn about its centre: width and height swap around the same centre (within one
// unit when their difference is odd).
void BoundingBox_rotate90(BoundingBox *box);

// The box of the four mapped corners.
void BoundingBox_transform(BoundingBox *box, const Wasp_Transform *transform);
// The box of the corners mapped through the inverse of the transform: the two opposite corners for a
// matrix that only scales or only swaps the axes, else all four through the inverted matrix (a singular
// matrix gives {0, 0, 0, 0}).
void BoundingBox_transformInverse(BoundingBox *box, const Wasp_Transform *transform);
