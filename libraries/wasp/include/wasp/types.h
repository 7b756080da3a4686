// The plain records that the whole graphics library shares: points, boxes and the two transforms.
#pragma once

#include <cstdint>

// A point or a vector in the units of whatever space it lives in.
struct Wasp_Point {
  int32_t x;
  int32_t y;
};

// An integer box; which of its edges are inclusive is said by each operation that makes or reads one.
struct BoundingBox {
  int32_t x0;
  int32_t y0;
  int32_t x1;
  int32_t y1;
};

// x' = ((a·x + c·y + 0x8000) >> 16) + tx, y' = ((b·x + d·y + 0x8000) >> 16) + ty: a to d in 16.16 fixed
// point, tx and ty in the output's units.
struct Wasp_Transform {
  int32_t a;
  int32_t b;
  int32_t c;
  int32_t d;
  int32_t tx;
  int32_t ty;
};

// The same with a to d in 32.32 fixed point, for placing image pixels without the loss of a 16.16 matrix.
struct Wasp_TransformBig {
  int64_t a;
  int64_t b;
  int64_t c;
  int64_t d;
  int32_t tx;
  int32_t ty;
};
