// Fixed-point transforms, integer vector helpers, curve records and their flattening, the quarter-turn
// rotation codes of bitmaps, document boxes on the device, and scaled polygons.
//
// Products and sums are 64-bit; "rnd(v)" below is (v + 0x8000) >> 16 with an arithmetic (flooring) shift,
// results truncated to 32 bits. Everything here is pure or works on caller-owned values.
#pragma once

#include "wasp/types.h"

#include <cstdint>

struct Wasp_Bitmap;
struct Wasp_Path;

// ---------------------------------------------------------------------------------------------
// Transforms. T is changed in place unless said otherwise.
// ---------------------------------------------------------------------------------------------

const Wasp_Transform *Wasp_Transform_getId(void);
void Wasp_Transform_setId(Wasp_Transform *t);
bool Wasp_Transform_isId(const Wasp_Transform *t);
// Equal when both are null, or both given with all six members equal.
bool Wasp_Transform_eq(const Wasp_Transform *t, const Wasp_Transform *u);
// A heap copy, freed with Pal_Mem_free; 1 when memory runs out.
long Wasp_Transform_dup(const Wasp_Transform *t, Wasp_Transform **out);
// a·d - c·b, a 32.32 number (wrapping in 64 bits).
int64_t Wasp_Transform_determinant(const Wasp_Transform *t);
// t becomes t followed by u.
void Wasp_Transform_update(Wasp_Transform *t, const Wasp_Transform *u);
// r = a followed by b; r may be a or b.
void Wasp_Transform_multiply(Wasp_Transform *r, const Wasp_Transform *a, const Wasp_Transform *b);
// The inverse, each member rounded from the exact quotient by the determinant (halves up) and held to the
// 32-bit range; a singular transform gives all zeros.
void Wasp_Transform_inverse(Wasp_Transform *out, const Wasp_Transform *t);
// Appends a rotation by an angle in 16.16 degrees (Rotate) or 16.16 radians (RotateRadians); 0 does nothing.
void Wasp_Transform_rotate(Wasp_Transform *t, int32_t angle);
void Wasp_Transform_rotateRadians(Wasp_Transform *t, int32_t angle);
// Appends a shear along x (c = tan) or along y (b = tan) by an angle in 16.16 degrees; 0 does nothing.
void Wasp_Transform_skewX(Wasp_Transform *t, int32_t angle);
void Wasp_Transform_skewY(Wasp_Transform *t, int32_t angle);
// Members become rnd(member·f): all six, or a, c, tx (X), or b, d, ty (Y).
void Wasp_Transform_scale(Wasp_Transform *t, int32_t f);
void Wasp_Transform_scaleX(Wasp_Transform *t, int32_t f);
void Wasp_Transform_scaleY(Wasp_Transform *t, int32_t f);
void Wasp_Transform_translate(Wasp_Transform *t, int32_t dx, int32_t dy);
void Wasp_Transform_transformPoint(Wasp_Point *point, const Wasp_Transform *t);
// Maps n points; source and destination may be the same array; nothing for n <= 0; a null t is the
// identity.
void Wasp_Transform_transformPoints(const Wasp_Point *source, int32_t n, Wasp_Point *destination,
                                    const Wasp_Transform *t);
// The same over words x, y, x, y ... (path buffers and curve records).
void Wasp_Transform_transformWords(const int32_t *source, int32_t n, int32_t *destination, const Wasp_Transform *t);
// Maps the point by the inverse of t with truncating divisions; (0, 0) for a singular t.
void Wasp_Transform_transformPointInverse(Wasp_Point *point, const Wasp_Transform *t);
void Wasp_Transform_transformPointBig(Wasp_Point *point, const Wasp_TransformBig *b);
// b becomes b followed by the 16.16 transform u: a to d from 128-bit products shifted without rounding.
void Wasp_Transform_updateBigBig(Wasp_TransformBig *b, const Wasp_Transform *u);
// (x·y) >> 16 in 64 bits, flooring, truncated to 32 bits.
int32_t fix16_mul(int32_t x, int32_t y);

// ---------------------------------------------------------------------------------------------
// Points and vectors.
// ---------------------------------------------------------------------------------------------

// centre + (-dy, dx) with the flag set, centre + (dy, -dx) without, where (dx, dy) = point - centre.
Wasp_Point Point_rotate(Wasp_Point centre, Wasp_Point point, int flag);
// The point at the distance from start towards target (start itself when they are equal).
Wasp_Point Point_project(Wasp_Point start, Wasp_Point target, int32_t distance);
// Where line p1 p2 meets line p3 p4; p2 for parallel lines.
Wasp_Point Point_intersect(Wasp_Point p1, Wasp_Point p2, Wasp_Point p3, Wasp_Point p4);
// The point of line p1 p2 at x (IntersectX) or at y (IntersectY); p1 for a line parallel to that axis.
Wasp_Point Point_intersectX(Wasp_Point p1, Wasp_Point p2, int32_t x);
Wasp_Point Point_intersectY(Wasp_Point p1, Wasp_Point p2, int32_t y);
// floor(sqrt(v)).
uint32_t Wasp_sqrt64(uint64_t v);
uint32_t Wasp_VecLength(int32_t x, int32_t y);
uint32_t Wasp_Length(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
// Scales the vector to the length (against its floored length); a zero vector stays; length 0 gives (0, 0).
void Wasp_VecScale(Wasp_Point *vector, int32_t length);

// ---------------------------------------------------------------------------------------------
// Curve records: the path words from a segment's start point through a curve element: start x, start y, a
// spare word that is never read (the tag in a path buffer), then the control point(s) and the end point.
// ---------------------------------------------------------------------------------------------

constexpr int32_t Wasp_Bezier_recordWords = 9;
constexpr int32_t Wasp_Quadratic_recordWords = 7;

// A flattening handler has the shape of a path element handler: it gets a pointer to a piece's end point,
// whose start point lies three words before it, the user data and two nulls, and returns an error code
// that stops the flattening.
typedef long (*Wasp_Curve_Handler)(const int32_t *points, void *user, const int32_t *previous, const int32_t *start);

void Wasp_Bezier_transform(int32_t *out, const int32_t *record, const Wasp_Transform *t);
void Wasp_Quadratic_transform(int32_t *out, const int32_t *record, const Wasp_Transform *t);
void Wasp_Bezier_getBoundingBox(const int32_t *record, BoundingBox *box);
void Wasp_Quadratic_getBoundingBox(const int32_t *record, BoundingBox *box);
// Flattens a cubic into chords; with a box, a piece whose control points lie in it (edges inclusive) counts
// as flat. Returns the first non-zero handler result, else 0.
long Wasp_Bezier_splitExt(const int32_t *record, Wasp_Curve_Handler handler, void *user, const BoundingBox *box);
long Wasp_Bezier_split(const int32_t *record, Wasp_Curve_Handler handler, void *user);
long Wasp_Quadratic_splitExt(const int32_t *record, Wasp_Curve_Handler handler, void *user);
long Wasp_Quadratic_split(const int32_t *record, Wasp_Curve_Handler handler, void *user);

// ---------------------------------------------------------------------------------------------
// Rotation codes: 0 none, 1 and -1 the two quarter turns, 2 the half turn (-2 also accepted as the half
// turn by the point and box functions). W, H are the stored size, RW, RH the size after the rotation.
// ---------------------------------------------------------------------------------------------

extern const Wasp_Transform rotLeft;    // code 1: x' = -y, y' = x
extern const Wasp_Transform rotRight;   // code -1: x' = y, y' = -x
extern const Wasp_Transform rotInvert;  // code 2

void Wasp_Rotate_rotatePoint(int32_t x, int32_t y, int32_t *outX, int32_t *outY, const Wasp_Bitmap *bitmap, int flag);
void Wasp_Rotate_unrotatePoint(int32_t x, int32_t y, int32_t *outX, int32_t *outY, const Wasp_Bitmap *bitmap, int flag);
void Wasp_Rotate_rotateBox(const BoundingBox *box, BoundingBox *out, const Wasp_Bitmap *bitmap, int flag);
void Wasp_Rotate_unrotateBox(const BoundingBox *box, BoundingBox *out, const Wasp_Bitmap *bitmap, int flag);
// Boxes with exclusive maximum edges in a frame of w × h.
void rotateBox(const BoundingBox *box, BoundingBox *out, int32_t w, int32_t h, int32_t code, int flag);
// rotLeft, rotRight or rotInvert for codes 1, -1 and 2, else the identity.
const Wasp_Transform *Wasp_Rotate_getRotTx(const Wasp_Bitmap *bitmap);
// w and h swapped for codes 1 and -1.
void Wasp_Rotate_rotateDims(int32_t code, int32_t w, int32_t h, int32_t *outW, int32_t *outH);

// ---------------------------------------------------------------------------------------------
// Document boxes and polygons.
// ---------------------------------------------------------------------------------------------

// The device box of a document box (exclusive maxima) under t (or none), scaled by the 16.16 scale and
// offset. Mode 0 covers every device pixel the box touches; mode 1 rounds the minima up and the maxima down.
// The maximal box stays maximal and an open edge stays open.
void Coord_docBoxToScreenBox(const BoundingBox *box, const Wasp_Transform *t, int32_t offsetX, int32_t offsetY,
                             int32_t scale, BoundingBox *out, int32_t mode);

// A scaled polygon: bits 8 to 14 of the header hold the point count; points as x, y pairs in grid units.
struct MetaPath {
  uint32_t header;
  uint32_t gridWidth;
  uint32_t gridHeight;
  const int32_t *points;
};

// A closed, completed path (resolution 0x10000) of the polygon scaled to the box's size (its origin is not
// added).
long MetaPath_pointsToPath(const MetaPath *meta, const BoundingBox *box, Wasp_Path **out);
