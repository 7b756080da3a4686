// Integer helpers for 16.16 fixed-point lengths and whole-degree angles, and small bit tricks.
#pragma once

#include <cstdint>

// a / b in 16.16, rounded to nearest (halves away from zero); 0 when b is 0.
int32_t FixedMath_divRounded(int32_t a, int32_t b);

// Trigonometry in whole degrees with 16.16 results, from 91-entry tables.
int32_t sinDegrees(int32_t degrees);
int32_t tanDegrees(int32_t degrees);
// The whole angle (-90 to 90, rounded up) whose tangent is the 16.16 value.
int32_t arctanDegrees(int32_t tangent);
// The angle of the vector (dx, dy) in whole degrees: -180 to 179, or 270 straight down.
int32_t getTriangleAngle(int32_t dy, int32_t dx);

// Direction of an angle in 60,000ths of a degree across the unit square (16.16): the larger component is
// 1.0 and the start corner is chosen so that start and end both lie in the square. Returns the y component.
int32_t FixedMath_vectorFromAngle(int32_t angle, int32_t *startX, int32_t *startY, int32_t *endX, int32_t *endY);

// Piecewise-linear base-2 logarithm of a 16.16 value, in 16.16; 0 for 1.0 or less.
int32_t logTwo(int32_t value);
// The largest r with r * r <= x.
uint32_t integerSqrt(uint32_t x);
// Position of the highest set bit; 0 for 0.
int floorlog2(uint32_t x);
// The largest power of two not above x; 1 for 0.
uint32_t power2le(uint32_t x);
// x with its four bytes in reverse order.
uint32_t rev_l(uint32_t x);
