// Comparison and printing of the geometry records, for the assertions of the graphics tests.
#pragma once

#include "wasp/transform.h"
#include "wasp/types.h"

#include <ostream>

// Lets gtest compare transforms, points and boxes by value and print them when an assertion fails.
// Transforms go through Wasp_Transform_eq, while points and boxes must match exactly. The
// operators stay outside wasp_test because argument-dependent lookup finds them beside the global
// record types.
inline bool operator==(const Wasp_Transform &a, const Wasp_Transform &b) { return Wasp_Transform_eq(&a, &b); }
inline std::ostream &operator<<(std::ostream &os, const Wasp_Transform &t) {
  return os << "{" << t.a << "," << t.b << "," << t.c << "," << t.d << "," << t.tx << "," << t.ty << "}";
}
inline bool operator==(const Wasp_Point &a, const Wasp_Point &b) { return a.x == b.x && a.y == b.y; }
inline std::ostream &operator<<(std::ostream &os, const Wasp_Point &p) { return os << "(" << p.x << "," << p.y << ")"; }
inline bool operator==(const BoundingBox &a, const BoundingBox &b) {
  return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}
inline std::ostream &operator<<(std::ostream &os, const BoundingBox &b) {
  return os << "(" << b.x0 << "," << b.y0 << "," << b.x1 << "," << b.y1 << ")";
}
