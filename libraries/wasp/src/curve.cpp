// Curve records: mapping, boxes and flattening of cubic and quadratic Bezier curves into chords.
#include "fixed_internal.h"
#include "wasp/bbox.h"
#include "wasp/transform.h"

using namespace wasp;

namespace {

// The whole cubic may be split through depths 7 to 0: at most 8 pending halves and 256 pieces.
constexpr int kCubicDepth = 7;
// A split leaves one right half waiting, and a piece can be split at depths 7 down to 0, so eight
// places are enough.
constexpr int kCubicStack = kCubicDepth + 1;
constexpr int kQuadraticStack = 12;

// Coordinates are relative to the curve's box with 16 fraction bits; depth is one less than the
// number of splits still allowed.
struct CubicPiece {
  int64_t x[4];
  int64_t y[4];
  int depth;
};

uint64_t squareDistance(int64_t ax, int64_t ay, int64_t bx, int64_t by) {
  uint64_t dx = static_cast<uint64_t>(ax > bx ? ax - bx : bx - ax);
  uint64_t dy = static_cast<uint64_t>(ay > by ? ay - by : by - ay);
  // Integer parts span at most 32 bits; the sum saturates instead of wrapping.
  uint64_t sx = dx * dx, sy = dy * dy;
  return sx > UINT64_MAX - sy ? UINT64_MAX : sx + sy;
}

// True when the control point at squared distances dxx from the start and dxe from the end lies more than
// 64 units from the chord of squared length d03 (d03·(dxx - 4096) > q², scaled to stay inside 64 bits).
bool farFromChord(uint64_t d03, uint64_t dxx, uint64_t dxe) {
  uint64_t t = d03 - dxe;
  uint64_t q = (t >> 1) + (dxx >> 1) + (((t & 1) + (dxx & 1)) >> 1);
  uint64_t excess = dxx - 4096;
  // Both sides are shifted down by the same total, so the products fit in 64 bits and still
  // compare alike.
  if (d03 > 0xFFFFFFFFFFFFull) return (d03 >> 32) * (excess >> 32) > (q >> 32) * (q >> 32);
  if (d03 >= (uint64_t{1} << 32)) return (d03 >> 16) * (excess >> 16) > (q >> 16) * (q >> 16);
  return d03 * excess > q * q;
}

bool insideInclusive(const BoundingBox *box, int32_t x, int32_t y) {
  return x >= box->x0 && x <= box->x1 && y >= box->y0 && y <= box->y1;
}

// A piece whose two inner control points both lie in the given box counts as flat whatever its
// shape, so no detail is spent there. The box is in the record's coordinates, hence the added
// origin.
bool cubicIsFlat(const CubicPiece &p, const BoundingBox &g, const BoundingBox *box) {
  if (box != nullptr &&
      insideInclusive(box, add32(g.x0, static_cast<int32_t>(p.x[1] >> 16)),
                      add32(g.y0, static_cast<int32_t>(p.y[1] >> 16))) &&
      insideInclusive(box, add32(g.x0, static_cast<int32_t>(p.x[2] >> 16)),
                      add32(g.y0, static_cast<int32_t>(p.y[2] >> 16))))
    return true;
  int64_t ix[4], iy[4];
  for (int i = 0; i < 4; ++i) ix[i] = p.x[i] >> 16, iy[i] = p.y[i] >> 16;
  uint64_t d01 = squareDistance(ix[0], iy[0], ix[1], iy[1]);
  uint64_t d03 = squareDistance(ix[0], iy[0], ix[3], iy[3]);
  uint64_t d13 = squareDistance(ix[1], iy[1], ix[3], iy[3]);
  // A control point farther from one end than the chord is long means a hook or loop. This also
  // secures what farFromChord needs of its distances.
  if (d01 > d03 || d13 > d03) return false;
  // A point within 64 units of an end (64 * 64 = 4096) is near enough to the chord and skips the
  // test.
  if (d01 >= 4097 && d13 >= 4097 && farFromChord(d03, d01, d13)) return false;
  uint64_t d02 = squareDistance(ix[0], iy[0], ix[2], iy[2]);
  uint64_t d23 = squareDistance(ix[2], iy[2], ix[3], iy[3]);
  if (d02 > d03 || d23 > d03) return false;
  if (d02 >= 4097 && d23 >= 4097 && farFromChord(d03, d02, d23)) return false;
  return true;
}

// Halves the curve by repeated midpoints: 0, 0, 8, 8 gives 0, 0, 2, 4 and 4, 6, 8, 8. The outputs
// must not be p itself, as v[3] is read after the left half is written.
void splitCubic(const CubicPiece &p, CubicPiece *left, CubicPiece *right) {
  auto half = [](int64_t a, int64_t b) { return (a + b) >> 1; };
  int64_t *cx[2] = {left->x, right->x};
  int64_t *cy[2] = {left->y, right->y};
  const int64_t *src[2] = {p.x, p.y};
  int64_t **dst[2] = {cx, cy};
  for (int axis = 0; axis < 2; ++axis) {
    const int64_t *v = src[axis];
    int64_t l1 = half(v[0], v[1]), h = half(v[1], v[2]), r2 = half(v[2], v[3]);
    int64_t l2 = half(l1, h), r1 = half(h, r2), m = half(l2, r1);
    int64_t *l = dst[axis][0], *r = dst[axis][1];
    l[0] = v[0], l[1] = l1, l[2] = l2, l[3] = m;
    r[0] = m, r[1] = r1, r[2] = r2, r[3] = v[3];
  }
  left->depth = right->depth = p.depth - 1;
}

// Hands a chord to the handler with its start three words before its end; equal ends are skipped.
struct ChordEmitter {
  // Words 3 and 4 hold the last point emitted, so they must be set to the curve's start. The array
  // is reused for the next chord, so a handler must copy what it wants to keep.
  int32_t words[5];
  Wasp_Curve_Handler handler;
  void *user;

  long emit(int32_t x, int32_t y) {
    if (x == words[3] && y == words[4]) return 0;
    words[0] = words[3];
    words[1] = words[4];
    words[3] = x;
    words[4] = y;
    return handler(&words[3], user, nullptr, nullptr);
  }
};

}  // namespace

// Word 2 of a record is no coordinate and is copied as it is; the start lies before it and the
// other points after it.
void Wasp_Bezier_transform(int32_t *out, const int32_t *record, const Wasp_Transform *t) {
  out[2] = record[2];
  Wasp_Transform_transformWords(record, 1, out, t);
  Wasp_Transform_transformWords(record + 3, 3, out + 3, t);
}

void Wasp_Quadratic_transform(int32_t *out, const int32_t *record, const Wasp_Transform *t) {
  out[2] = record[2];
  Wasp_Transform_transformWords(record, 1, out, t);
  Wasp_Transform_transformWords(record + 3, 2, out + 3, t);
}

// Built from the control points, so it holds the whole curve but may be larger.
void Wasp_Bezier_getBoundingBox(const int32_t *r, BoundingBox *box) {
  Wasp_Point p[4] = {{r[0], r[1]}, {r[3], r[4]}, {r[5], r[6]}, {r[7], r[8]}};
  BoundingBox_fromPoints(box, p, 4, 1);
}

void Wasp_Quadratic_getBoundingBox(const int32_t *r, BoundingBox *box) {
  Wasp_Point p[3] = {{r[0], r[1]}, {r[3], r[4]}, {r[5], r[6]}};
  BoundingBox_fromPoints(box, p, 3, 1);
}

// Works depth first without recursion: the right half waits on the stack while the left is
// handled, so chords come out in order from start to end. A handler result other than 0 stops the
// work and is returned.
long Wasp_Bezier_splitExt(const int32_t *r, Wasp_Curve_Handler handler, void *user, const BoundingBox *box) {
  BoundingBox g;
  Wasp_Bezier_getBoundingBox(r, &g);
  // Coordinates relative to the curve's box with 16 fraction bits keep deep midpoints exact enough.
  const int32_t xs[4] = {r[0], r[3], r[5], r[7]}, ys[4] = {r[1], r[4], r[6], r[8]};
  CubicPiece cur;
  for (int i = 0; i < 4; ++i) {
    // The box's origin is the smallest coordinate, so the 32-bit difference read as unsigned is
    // right even for a curve wider than INT32_MAX.
    cur.x[i] = int64_t{static_cast<uint32_t>(sub32(xs[i], g.x0))} << 16;
    cur.y[i] = int64_t{static_cast<uint32_t>(sub32(ys[i], g.y0))} << 16;
  }
  cur.depth = kCubicDepth;
  CubicPiece stack[kCubicStack];
  int pending = 0;
  ChordEmitter out{{0, 0, 0, r[0], r[1]}, handler, user};
  for (;;) {
    if (cur.depth >= 0 && pending < kCubicStack && !cubicIsFlat(cur, g, box)) {
      CubicPiece left;
      splitCubic(cur, &left, &stack[pending++]);
      cur = left;
      continue;
    }
    // Splitting copies the outer points, so the last chord ends exactly on the curve's end.
    long err =
        out.emit(add32(g.x0, static_cast<int32_t>(cur.x[3] >> 16)), add32(g.y0, static_cast<int32_t>(cur.y[3] >> 16)));
    if (err != 0) return err;
    if (pending == 0) return 0;
    cur = stack[--pending];
  }
}

long Wasp_Bezier_split(const int32_t *record, Wasp_Curve_Handler handler, void *user) {
  return Wasp_Bezier_splitExt(record, handler, user, nullptr);
}

long Wasp_Quadratic_splitExt(const int32_t *r, Wasp_Curve_Handler handler, void *user) {
  struct Piece {
    int32_t x[3];
    int32_t y[3];
  };
  Piece cur = {{r[0], r[3], r[5]}, {r[1], r[4], r[6]}};
  Piece stack[kQuadraticStack];
  int pending = 0;
  ChordEmitter out{{0, 0, 0, r[0], r[1]}, handler, user};
  auto half = [](int32_t a, int32_t b) { return static_cast<int32_t>((int64_t{a} + b) >> 1); };
  for (;;) {
    int32_t l1x = half(cur.x[0], cur.x[1]), r1x = half(cur.x[1], cur.x[2]), mx = half(l1x, r1x);
    int32_t l1y = half(cur.y[0], cur.y[1]), r1y = half(cur.y[1], cur.y[2]), my = half(l1y, r1y);
    // The distance from the control point to the curve's middle equals that from the curve's
    // middle to the chord's middle. For (0,0), (100,200), (200,0) the middle is (100,100) and the
    // deviation 100, so it splits; a split cuts the deviation to about a quarter, here 25, which
    // is under 64 and flat.
    int64_t devX = int64_t{cur.x[1]} - mx, devY = int64_t{cur.y[1]} - my;
    bool inRange = devX >= -0x8000 && devX <= 0x8000 && devY >= -0x8000 && devY <= 0x8000;
    // The stack bound can only be met far below the range limit; it is checked for safety all the same.
    bool flat = (inRange && devX * devX + devY * devY < 4096) || pending == kQuadraticStack;
    if (!flat) {
      // The right half waits, so chords keep their order along the curve.
      stack[pending++] = {{mx, r1x, cur.x[2]}, {my, r1y, cur.y[2]}};
      cur = {{cur.x[0], l1x, mx}, {cur.y[0], l1y, my}};
      continue;
    }
    long err = out.emit(cur.x[2], cur.y[2]);
    if (err != 0) return err;
    if (pending == 0) return 0;
    cur = stack[--pending];
  }
}

long Wasp_Quadratic_split(const int32_t *record, Wasp_Curve_Handler handler, void *user) {
  return Wasp_Quadratic_splitExt(record, handler, user);
}
