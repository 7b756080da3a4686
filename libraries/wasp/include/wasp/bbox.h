// Integer boxes {x0, y0, x1, y1}: intersection, union, growth by points, corners, mapping and tests.
// Every operation updates the box it is given in place.
#pragma once

#include "wasp/types.h"

// The box that joins as nothing and that point-by-point growth starts from.
constexpr BoundingBox BoundingBox_empty = {0x7FFFFFFF, 0x7FFFFFFF, INT32_MIN, INT32_MIN};
// The box that stands for "everything".
constexpr BoundingBox BoundingBox_max = {INT32_MIN, INT32_MIN, 0x7FFFFFFF, 0x7FFFFFFF};

// box becomes the larger minima and the smaller maxima; an empty result is neither detected nor normalised.
void BoundingBox_intersect(BoundingBox *box, const BoundingBox *other);
void BoundingBox_intersectOnlyX(BoundingBox *box, const BoundingBox *other);
void BoundingBox_intersectOnlyY(BoundingBox *box, const BoundingBox *other);
// box becomes the smallest box holding both; BoundingBox_empty joins as nothing.
void BoundingBox_join(BoundingBox *box, const BoundingBox *other);
// Extends the box to the point; the maxima are the largest coordinates themselves (inclusive).
void BoundingBox_update(BoundingBox *box, const Wasp_Point *point);
// With reset the box first becomes the first point (and stays so for a count of 1 or less); then every
// point extends it. Without reset and a count of 0 nothing happens.
void BoundingBox_fromPoints(BoundingBox *box, const Wasp_Point *points, int32_t count, int reset);
// The four corners (x0, y0), (x0, y1), (x1, y1), (x1, y0).
void BoundingBox_toPoints(Wasp_Point points[4], const BoundingBox *box);
// The two corners (x0, y0) and (x1, y1).
void BoundingBox_toCornerPoints(Wasp_Point points[2], const BoundingBox *box);
// The box of the four mapped corners.
void BoundingBox_transform(BoundingBox *box, const Wasp_Transform *transform);
// The box of the corners' images under the inverse of the transform (two corners when it only scales or
// only swaps the axes).
void BoundingBox_transformInverse(BoundingBox *box, const Wasp_Transform *transform);
// 1 when the four coordinates are equal.
int BoundingBox_eq(const BoundingBox *a, const BoundingBox *b);
// x0 <= x < x1 and y0 <= y < y1, tested as unsigned differences (false for an empty box).
bool BoundingBox_isPointInside(const BoundingBox *box, const Wasp_Point *point);
bool BoundingBox_isMax(const BoundingBox *box);
void BoundingBox_setMax(BoundingBox *box);
