// Dashing: the transformed path is cut into dashes measured in output units, with the fractions of the
// scaled pattern carried from one dash to the next.
#include "fixed_internal.h"
#include "stroke_internal.h"
#include "wasp/errors.h"
#include "wasp/limits.h"
#include "wasp/transform.h"

using namespace wasp;

namespace {

// Walks a source path through a table of element callbacks and rebuilds it in the destination,
// either cut by the pattern or, when no entry advances, merely transformed. The DashState carries
// position, pattern entry and length left from one element to the next, so the callbacks depend on
// path order. Lines go to spewDashes point by point, while curves are transformed as whole records
// and split into pieces that arrive there already in output space. Each cut point passes through
// reach, which draws or moves to it according to inGap.
struct DashState {
  Wasp_Path *destination;
  Wasp_Transform transform;
  // Ends at the first negative entry, where takeEntry wraps to entry 0; entry 0 itself must not be
  // negative.
  const int32_t *pattern;
  int32_t next;  // index of the entry taken at the end of the current dash or gap
  int32_t scale;
  int64_t remaining;  // of the current dash or gap, 16 fraction bits
  bool inGap;
  Wasp_Point current;
  bool haveFirst;  // the first point a piece reached in this subpath, and whether it was reached in a gap
  Wasp_Point first;
  bool firstInGap;
  uint64_t dashesLeft;  // dashes and gaps that may still begin before the path is refused
};

Wasp_Point mapped(const DashState *s, const int32_t *p) {
  Wasp_Point q = {p[0], p[1]};
  Wasp_Transform_transformPoint(&q, &s->transform);
  return q;
}

// The end of a dash becomes a line and the end of a gap a move, so callers flip inGap only after
// this returns. Setting current here makes the next cut start from this point.
long reach(DashState *s, Wasp_Point p) {
  s->current = p;
  if (!s->haveFirst) {
    s->haveFirst = true;
    s->first = p;
    s->firstInGap = s->inGap;
  }
  return s->inGap ? Wasp_Path_moveTo(s->destination, p.x, p.y) : Wasp_Path_lineTo(s->destination, p.x, p.y);
}

// With the pattern 4, 2, -1 the entries come out as 4, 2, 4, 2. An odd count is not doubled: 3, -1
// gives a dash of 3, then a gap of 3.
int32_t takeEntry(DashState *s) {
  int32_t e = s->pattern[s->next];
  if (e < 0) {
    s->next = 0;
    e = s->pattern[0];
  }
  s->next++;
  return e;
}

// The piece from the current point to b, cut by the pattern.
long spewDashes(DashState *s, Wasp_Point b) {
  int64_t length = Wasp_Length(s->current.x, s->current.y, b.x, b.y);
  if (length <= 0) return 0;
  for (;;) {
    // Only whole units are cut; with 2.5 units remaining d is 2, and the half is added to the next
    // entry below.
    int64_t d = s->remaining >> 16;
    // An entry that ends exactly at b is finished by the code below, so the following piece begins
    // with a fresh entry.
    if (d > length) {
      s->remaining -= length << 16;
      return reach(s, Point_project(s->current, b, static_cast<int32_t>(length)));
    }
    if (long err = reach(s, Point_project(s->current, b, static_cast<int32_t>(d)))) return err;
    // The budget covers the whole path, as dashMove does not reset it. Entries that scale to under
    // one unit give d = 0 on many turns, so length alone is a poor bound on the work.
    if (s->dashesLeft == 0) return Wasp_Err_NoMemory;
    --s->dashesLeft;
    int64_t entry = takeEntry(s);
    // The 64-bit entry keeps the product from wrapping. An entry of 3 at scale 0x8000 with a half
    // carried over gives 98304 + 32768 = 131072, exactly 2 units.
    s->remaining = entry * s->scale + (s->remaining & 0xFFFF);
    s->inGap = !s->inGap;
    length -= d;
    if (length == 0) return 0;
  }
}

// Restarts the pattern with a full first dash for each subpath and forgets the first point, so
// that dashClose judges this subpath alone.
long dashMove(const int32_t *points, void *user, const int32_t *, const int32_t *) {
  auto *s = static_cast<DashState *>(user);
  s->current = mapped(s, points);
  s->inGap = false;
  s->remaining = int64_t{s->pattern[0]} * s->scale;
  s->next = 1;
  s->haveFirst = false;
  return Wasp_Path_moveTo(s->destination, s->current.x, s->current.y);
}

// Changes only the position; unlike after a move, the pattern runs on from where it stood.
long dashGap(const int32_t *points, void *user, const int32_t *, const int32_t *) {
  auto *s = static_cast<DashState *>(user);
  s->current = mapped(s, points);
  return Wasp_Path_moveTo(s->destination, s->current.x, s->current.y);
}

long dashLine(const int32_t *points, void *user, const int32_t *, const int32_t *) {
  auto *s = static_cast<DashState *>(user);
  return spewDashes(s, mapped(s, points));
}

// The points come from a record that was already transformed, so mapping them again would apply
// the transform twice.
long dashPiece(const int32_t *points, void *user, const int32_t *, const int32_t *) {
  return spewDashes(static_cast<DashState *>(user), {points[0], points[1]});
}

long dashQuadratic(const int32_t *points, void *user, const int32_t *, const int32_t *) {
  auto *s = static_cast<DashState *>(user);
  int32_t record[Wasp_Quadratic_recordWords];
  // Starts three words before the element's own coordinates to take in the curve's start point, so
  // those words must be readable.
  Wasp_Quadratic_transform(record, points - 3, &s->transform);
  return Wasp_Quadratic_split(record, dashPiece, s);
}

long dashBezier(const int32_t *points, void *user, const int32_t *, const int32_t *) {
  auto *s = static_cast<DashState *>(user);
  int32_t record[Wasp_Bezier_recordWords];
  Wasp_Bezier_transform(record, points - 3, &s->transform);
  return Wasp_Bezier_split(record, dashPiece, s);
}

// Never closes the destination, since the cut outline is a set of separate lines. The ends are
// compared after mapping, so points that coincide in output units add no closing piece.
long dashClose(const int32_t *, void *user, const int32_t *previous, const int32_t *start) {
  auto *s = static_cast<DashState *>(user);
  if (previous == nullptr || start == nullptr) return 0;
  Wasp_Point a = mapped(s, previous), b = mapped(s, start);
  if (a.x != b.x || a.y != b.y) {
    if (long err = spewDashes(s, b)) return err;
  }
  // A dash running into the start continues into the first dash, which it then overlaps.
  if (s->haveFirst && !s->inGap && !s->firstInGap) return Wasp_Path_lineTo(s->destination, s->first.x, s->first.y);
  return 0;
}

// Copies of the elements for a pattern that never advances.
struct CopyState {
  Wasp_Path *destination;
  const Wasp_Transform *transform;
};

Wasp_Point copied(const CopyState *s, const int32_t *p) {
  Wasp_Point q = {p[0], p[1]};
  Wasp_Transform_transformPoint(&q, s->transform);
  return q;
}

long copyMove(const int32_t *p, void *user, const int32_t *, const int32_t *) {
  auto *s = static_cast<CopyState *>(user);
  Wasp_Point a = copied(s, p);
  return Wasp_Path_moveTo(s->destination, a.x, a.y);
}

long copyGap(const int32_t *p, void *user, const int32_t *, const int32_t *) {
  auto *s = static_cast<CopyState *>(user);
  Wasp_Point a = copied(s, p);
  return Wasp_Path_gapTo(s->destination, a.x, a.y);
}

long copyLine(const int32_t *p, void *user, const int32_t *, const int32_t *) {
  auto *s = static_cast<CopyState *>(user);
  Wasp_Point a = copied(s, p);
  return Wasp_Path_lineTo(s->destination, a.x, a.y);
}

long copyQuadratic(const int32_t *p, void *user, const int32_t *, const int32_t *) {
  auto *s = static_cast<CopyState *>(user);
  Wasp_Point c = copied(s, p), e = copied(s, p + 2);
  return Wasp_Path_quadraticTo(s->destination, c.x, c.y, e.x, e.y);
}

long copyBezier(const int32_t *p, void *user, const int32_t *, const int32_t *) {
  auto *s = static_cast<CopyState *>(user);
  Wasp_Point c1 = copied(s, p), c2 = copied(s, p + 2), e = copied(s, p + 4);
  return Wasp_Path_bezierTo(s->destination, c1.x, c1.y, c2.x, c2.y, e.x, e.y);
}

long copyClose(const int32_t *, void *user, const int32_t *, const int32_t *) {
  return Wasp_Path_close(static_cast<CopyState *>(user)->destination);
}

constexpr Wasp_Path_ElementFn kBad = Wasp_Path_processElementsBadTag;

const Wasp_Path_ElementFns copy_funcs = {{nullptr, copyGap, kBad, kBad, copyClose, copyLine, copyQuadratic, copyBezier,
                                          kBad, copyMove, kBad, kBad, kBad, kBad, kBad, kBad}};

long dashOpen(const int32_t *, void *, const int32_t *, const int32_t *) { return 0; }

}  // namespace

namespace wasp {

const Wasp_Path_ElementFns dash_funcs = {{dashOpen, dashGap, kBad, kBad, dashClose, dashLine, dashQuadratic, dashBezier,
                                          kBad, dashMove, kBad, kBad, kBad, kBad, kBad, kBad}};

// A zero or negative scale counts as still, as do entries that are all zero. In spewDashes such a
// pattern would use up no length and turn over until the budget ran out.
bool dashPatternIsStill(const int32_t *pattern, int32_t scale) {
  for (const int32_t *e = pattern; *e >= 0; ++e)
    if (int64_t{*e} * scale > 0) return false;
  return true;
}

}  // namespace wasp

long Wasp_Path_dash(WenaxContext *context, const Wasp_Path *source, Wasp_Path *destination, const Wasp_Transform *transform,
                    const int32_t *pattern, int32_t scale) {
  // An empty pattern succeeds and leaves the destination without any elements from the source.
  if (pattern[0] < 0) return 0;
  const Wasp_Transform *t = transform != nullptr ? transform : Wasp_Transform_getId();
  if (dashPatternIsStill(pattern, scale)) {
    CopyState copy = {destination, t};
    return Wasp_Path_processElements(source, &copy_funcs, &copy);
  }
  DashState s{};
  s.destination = destination;
  s.transform = *t;
  s.pattern = pattern;
  s.scale = scale;
  s.remaining = int64_t{pattern[0]} * scale;
  s.next = 1;
  s.dashesLeft = Wasp_getMaxDashes(context);
  return Wasp_Path_processElements(source, &dash_funcs, &s);
}
