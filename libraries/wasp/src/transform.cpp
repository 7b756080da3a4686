// Fixed-point transforms: composition, inversion, rotation, skew, scaling and point mapping.
#include "wasp/transform.h"

#include "fixed_internal.h"
#include "pal/mem.h"
#include "pal/veneers.h"

using namespace wasp;

namespace {

// 0x10000 is 1.0 in 16.16. Wasp_Transform_getId hands out the address of this one object, so it
// must stay constant.
const Wasp_Transform kIdentity = {0x10000, 0, 0, 0x10000, 0, 0};

// The angle of a 16.16 degree value in radians.
double radiansOfDegrees(int32_t angle) { return static_cast<double>(angle) * 6.283185307179586 / 360.0 / 65536.0; }

// Appends the rotation after whatever t already does. A quarter turn has c0 = 0 and s0 = 0x10000,
// which takes the point (1, 0) to (0, 1).
void appendRotation(Wasp_Transform *t, double theta) {
  int32_t c0 = truncToInt32(Pal_cos(theta) * 65536.0);
  int32_t s0 = truncToInt32(Pal_sin(theta) * 65536.0);
  Wasp_Transform u = {c0, s0, sub32(0, s0), c0, 0, 0};
  Wasp_Transform_update(t, &u);
}

// The 128-bit division used below is unsigned, so the sign is taken off here and put back by
// roundDiv.
UInt128 magnitude(Int128 v) {
  Int128 m = int128IsNeg(v) ? int128Neg(v) : v;
  return UInt128_constant(static_cast<uint64_t>(m.hi), m.lo);
}

// num / den rounded to the nearest integer, halves up (floor(num / den + 1/2)); den is not zero.
Int128 roundDiv(Int128 num, Int128 den) {
  // Moving the sign to the numerator leaves the quotient unchanged and makes the divisor positive,
  // which the floor below relies on.
  if (int128IsNeg(den)) {
    num = int128Neg(num);
    den = int128Neg(den);
  }
  // floor((2·num + den) / (2·den)); the operands stay far inside 128 bits for 32-bit members.
  Int128 n2 = Int128_add(Int128_shiftLeft(num, 1), den);
  UInt128 d2 = magnitude(Int128_shiftLeft(den, 1));
  UInt128 q;
  // For 3 / 2, n2 is 8 and d2 is 4, giving 2.
  if (!int128IsNeg(n2)) {
    q = UInt128_div(magnitude(n2), d2);
    return Int128_constant(static_cast<int64_t>(q.hi), q.lo);
  }
  // Flooring a negative quotient: -ceil(|n| / d) = -((|n| + d - 1) / d).
  Int128 biased = Int128_add(Int128_add(int128Neg(n2), Int128_shiftLeft(den, 1)), int128Of(-1));
  // For -3 / 2, n2 is -4 and biased is 4 + 4 - 1 = 7; 7 / 4 is 1, so the result is -1, the half
  // again rounded up.
  q = UInt128_div(magnitude(biased), d2);
  return int128Neg(Int128_constant(static_cast<int64_t>(q.hi), q.lo));
}

// Takes 64-bit operands so that members widened or negated beforehand keep their full value.
Int128 product(int64_t a, int64_t b) { return Int128_mul_64x64(a, b); }

}  // namespace

const Wasp_Transform *Wasp_Transform_getId(void) { return &kIdentity; }

void Wasp_Transform_setId(Wasp_Transform *t) { *t = kIdentity; }

bool Wasp_Transform_isId(const Wasp_Transform *t) {
  return t->a == 0x10000 && t->d == 0x10000 && t->b == 0 && t->c == 0 && t->tx == 0 && t->ty == 0;
}

// Two null pointers are equal; a null and a transform are not.
bool Wasp_Transform_eq(const Wasp_Transform *t, const Wasp_Transform *u) {
  if (t == nullptr || u == nullptr) return t == u;
  return t->a == u->a && t->b == u->b && t->c == u->c && t->d == u->d && t->tx == u->tx && t->ty == u->ty;
}

// On success the caller owns the copy, which comes from Pal_Mem_malloc. When the allocation fails
// the result is 1 and *out is null.
long Wasp_Transform_dup(const Wasp_Transform *t, Wasp_Transform **out) {
  *out = nullptr;
  auto *copy = static_cast<Wasp_Transform *>(Pal_Mem_malloc(sizeof(Wasp_Transform)));
  if (copy == nullptr) return 1;
  *copy = *t;
  *out = copy;
  return 0;
}

// The product of two 16.16 values has 32 fraction bits, so the identity gives 0x100000000, not
// 0x10000.
int64_t Wasp_Transform_determinant(const Wasp_Transform *t) {
  return sub64(int64_t{t->a} * t->d, int64_t{t->c} * t->b);
}

// Makes t mean "first t, then u": a point goes through the old t and its result through u. The
// order matters, as u also scales and turns t's translation.
void Wasp_Transform_update(Wasp_Transform *t, const Wasp_Transform *u) {
  if (u->b == 0 && u->c == 0) {
    // A pure translation touches only tx and ty, so the other members avoid a multiplication.
    if (u->a == 0x10000 && u->d == 0x10000) {
      t->tx = add32(t->tx, u->tx);
      t->ty = add32(t->ty, u->ty);
      return;
    }
    // Without cross terms each member depends only on its own old value and one factor, so t can
    // be updated in place.
    t->a = rnd16(int64_t{t->a} * u->a);
    t->b = rnd16(int64_t{t->b} * u->d);
    t->c = rnd16(int64_t{t->c} * u->a);
    t->d = rnd16(int64_t{t->d} * u->d);
    t->tx = add32(rnd16(int64_t{t->tx} * u->a), u->tx);
    t->ty = add32(rnd16(int64_t{t->ty} * u->d), u->ty);
    return;
  }
  // Here each result mixes two old members of t, so the new values are gathered in r before any is
  // written back.
  Wasp_Transform r;
  r.a = rnd16(add64(int64_t{t->a} * u->a, int64_t{t->b} * u->c));
  r.b = rnd16(add64(int64_t{t->a} * u->b, int64_t{t->b} * u->d));
  r.c = rnd16(add64(int64_t{t->c} * u->a, int64_t{t->d} * u->c));
  r.d = rnd16(add64(int64_t{t->c} * u->b, int64_t{t->d} * u->d));
  r.tx = add32(rnd16(add64(int64_t{t->tx} * u->a, int64_t{t->ty} * u->c)), u->tx);
  r.ty = add32(rnd16(add64(int64_t{t->tx} * u->b, int64_t{t->ty} * u->d)), u->ty);
  *t = r;
}

void Wasp_Transform_multiply(Wasp_Transform *r, const Wasp_Transform *a, const Wasp_Transform *b) {
  Wasp_Transform second = *b;  // r may be b
  *r = *a;
  Wasp_Transform_update(r, &second);
}

void Wasp_Transform_inverse(Wasp_Transform *out, const Wasp_Transform *t) {
  // The determinant and every quotient in 128 bits: a 16.16 reciprocal of the determinant would overflow
  // for small scales and vanish for large ones.
  Int128 det = int128Sub(product(t->a, t->d), product(t->c, t->b));
  // A transform that flattens the plane has no inverse; the result is then all zeros, and callers
  // get no error to test.
  if (int128IsZero(det)) {
    *out = {0, 0, 0, 0, 0, 0};
    return;
  }
  // The member has 16 fraction bits and the determinant 32, so a shift by 32 leaves a 16.16
  // quotient. For a scale of 2, 0x20000 shifted left by 32 and divided by 2^34 is 0x8000, one
  // half. Results beyond 32 bits are clamped.
  auto member = [&](int64_t v) { return int128Clamp32(roundDiv(Int128_shiftLeft(int128Of(v), 32), det)); };
  // The translation carries no fraction bits of its own, so a shift by 16 is enough to match the
  // determinant.
  Int128 numX = Int128_shiftLeft(int128Sub(product(t->d, t->tx), product(t->c, t->ty)), 16);
  Int128 numY = Int128_shiftLeft(int128Sub(product(t->a, t->ty), product(t->b, t->tx)), 16);
  // Built apart from the output, so out may be the same object as t.
  Wasp_Transform r;
  r.a = member(t->d);
  // Widened before the negation, since the lowest 32-bit value has no positive counterpart in 32
  // bits.
  r.b = member(-int64_t{t->b});
  r.c = member(-int64_t{t->c});
  r.d = member(t->a);
  r.tx = int128Clamp32(int128Neg(roundDiv(numX, det)));
  r.ty = int128Clamp32(int128Neg(roundDiv(numY, det)));
  *out = r;
}

// The angle is in 16.16 degrees. An angle of 0 returns at once, so t is not put through another
// rounded product.
void Wasp_Transform_rotate(Wasp_Transform *t, int32_t angle) {
  if (angle == 0) return;
  appendRotation(t, radiansOfDegrees(angle));
}

// The same rotation with the angle in 16.16 radians.
void Wasp_Transform_rotateRadians(Wasp_Transform *t, int32_t angle) {
  if (angle == 0) return;
  appendRotation(t, static_cast<double>(angle) / 65536.0);
}

// The tangent goes into c, the factor by which y adds to x; y itself is unchanged.
void Wasp_Transform_skewX(Wasp_Transform *t, int32_t angle) {
  if (angle == 0) return;
  Wasp_Transform u = {0x10000, 0, truncToInt32(Pal_tan(radiansOfDegrees(angle)) * 65536.0), 0x10000, 0, 0};
  Wasp_Transform_update(t, &u);
}

// The tangent goes into b, so x adds to y.
void Wasp_Transform_skewY(Wasp_Transform *t, int32_t angle) {
  if (angle == 0) return;
  Wasp_Transform u = {0x10000, truncToInt32(Pal_tan(radiansOfDegrees(angle)) * 65536.0), 0, 0x10000, 0, 0};
  Wasp_Transform_update(t, &u);
}

// The two calls touch separate members, so their order does not matter.
void Wasp_Transform_scale(Wasp_Transform *t, int32_t f) {
  Wasp_Transform_scaleX(t, f);
  Wasp_Transform_scaleY(t, f);
}

// Scales everything that feeds the output x, the translation included, which amounts to appending
// a scale: with f = 0x8000, a tx of 10 becomes 5.
void Wasp_Transform_scaleX(Wasp_Transform *t, int32_t f) {
  t->a = rnd16(int64_t{t->a} * f);
  t->c = rnd16(int64_t{t->c} * f);
  t->tx = rnd16(int64_t{t->tx} * f);
}

void Wasp_Transform_scaleY(Wasp_Transform *t, int32_t f) {
  t->b = rnd16(int64_t{t->b} * f);
  t->d = rnd16(int64_t{t->d} * f);
  t->ty = rnd16(int64_t{t->ty} * f);
}

// Moves the output, after all scaling and rotation in t.
void Wasp_Transform_translate(Wasp_Transform *t, int32_t dx, int32_t dy) {
  t->tx = add32(t->tx, dx);
  t->ty = add32(t->ty, dy);
}

void Wasp_Transform_transformPoint(Wasp_Point *p, const Wasp_Transform *t) {
  // Both inputs are saved first, because p->x is overwritten before p->y is computed.
  int32_t x = p->x, y = p->y;
  p->x = add32(rnd16(add64(int64_t{t->a} * x, int64_t{t->c} * y)), t->tx);
  p->y = add32(rnd16(add64(int64_t{t->b} * x, int64_t{t->d} * y)), t->ty);
}

void Wasp_Transform_transformPoints(const Wasp_Point *source, int32_t n, Wasp_Point *destination,
                                    const Wasp_Transform *t) {
  for (int32_t i = 0; i < n; ++i) {
    // Each point is copied before it is written, so source and destination may be the same array.
    // A null transform makes this a plain copy.
    Wasp_Point p = source[i];
    if (t != nullptr) Wasp_Transform_transformPoint(&p, t);
    destination[i] = p;
  }
}

// n counts points, so both arrays hold 2 * n values, x before y.
void Wasp_Transform_transformWords(const int32_t *source, int32_t n, int32_t *destination, const Wasp_Transform *t) {
  for (int32_t i = 0; i < n; ++i) {
    Wasp_Point p = {source[2 * i], source[2 * i + 1]};
    if (t != nullptr) Wasp_Transform_transformPoint(&p, t);
    destination[2 * i] = p.x;
    destination[2 * i + 1] = p.y;
  }
}

// Solves for the input point directly, without forming a rounded inverse matrix; the differences
// are taken in 64 bits, where they cannot overflow.
void Wasp_Transform_transformPointInverse(Wasp_Point *p, const Wasp_Transform *t) {
  int64_t u = int64_t{p->x} - t->tx;
  int64_t v = int64_t{p->y} - t->ty;
  // Quarter turns swap the axes: output y depends only on x through b, and output x only on y
  // through c. The division truncates toward zero, so u = 7 with c = 0x20000 gives 3.
  if (t->b != 0 && t->c != 0 && t->a == 0 && t->d == 0) {
    p->x = static_cast<int32_t>(shl64(v, 16) / t->b);
    p->y = static_cast<int32_t>(shl64(u, 16) / t->c);
    return;
  }
  // Plain scaling keeps the axes apart, and each takes one division.
  if (t->b == 0 && t->c == 0 && t->a != 0 && t->d != 0) {
    p->x = static_cast<int32_t>(shl64(u, 16) / t->a);
    p->y = static_cast<int32_t>(shl64(v, 16) / t->d);
    return;
  }
  int64_t det = Wasp_Transform_determinant(t);
  // No unique input point exists, so the origin is returned.
  if (det == 0) {
    *p = {0, 0};
    return;
  }
  // The general case by Cramer's rule, with 128-bit numerators; the shift by 16 balances the 32
  // fraction bits of the determinant against the 16 of the members.
  Int128 nx = Int128_shiftLeft(int128Sub(product(t->d, u), product(t->c, v)), 16);
  Int128 ny = Int128_shiftLeft(int128Sub(product(t->a, v), product(t->b, u)), 16);
  p->x = static_cast<int32_t>(Int128_toInt64(Int128_div_64(nx, det)));
  p->y = static_cast<int32_t>(Int128_toInt64(Int128_div_64(ny, det)));
}

void Wasp_Transform_transformPointBig(Wasp_Point *p, const Wasp_TransformBig *b) {
  // One half at 32 fraction bits, so the shift right by 32 rounds to nearest. The members a to d
  // of the big form thus have 1.0 at 0x100000000, while tx and ty are whole units.
  const Int128 half = int128Of(0x80000000LL);
  Int128 x = Int128_add(Int128_add(product(p->x, b->a), product(p->y, b->c)), half);
  Int128 y = Int128_add(Int128_add(product(p->x, b->b), product(p->y, b->d)), half);
  p->x = add32(static_cast<int32_t>(Int128_toInt64(Int128_shiftRight(x, 32))), b->tx);
  p->y = add32(static_cast<int32_t>(Int128_toInt64(Int128_shiftRight(y, 32))), b->ty);
}

void Wasp_Transform_updateBigBig(Wasp_TransformBig *b, const Wasp_Transform *u) {
  // A 32-fraction-bit member times a 16.16 one has 48 fraction bits; the shift by 16 brings it
  // back to 32. Nothing is added for rounding here, unlike in the translation below.
  auto combine = [](int64_t p, int32_t up, int64_t q, int32_t uq) {
    return Int128_toInt64(Int128_shiftRight(Int128_add(product(p, up), product(q, uq)), 16));
  };
  // Same order and member formulas as Wasp_Transform_update: first b, then u. r keeps the old
  // members readable until all are computed.
  Wasp_TransformBig r;
  r.a = combine(b->a, u->a, b->b, u->c);
  r.b = combine(b->a, u->b, b->b, u->d);
  r.c = combine(b->c, u->a, b->d, u->c);
  r.d = combine(b->c, u->b, b->d, u->d);
  r.tx = add32(rnd16(add64(int64_t{b->tx} * u->a, int64_t{b->ty} * u->c)), u->tx);
  r.ty = add32(rnd16(add64(int64_t{b->tx} * u->b, int64_t{b->ty} * u->d)), u->ty);
  *b = r;
}

// Drops the low 16 bits without rounding: 0x18000 times 0x8000, 1.5 by 0.5, gives 0xC000. A
// product beyond the 16.16 range keeps only its low 32 bits.
int32_t fix16_mul(int32_t x, int32_t y) { return static_cast<int32_t>((int64_t{x} * y) >> 16); }
