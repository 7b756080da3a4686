// Geometric navigation: the origin box, the candidate rule, the obstruction test, the table fallback, the
// focus move and the directions in which a move is possible.
#include <climits>
#include <cstdlib>

#include "display/staticobject.h"
#include "edr/cde.h"
#include "edr/edr.h"
#include "edr/edrinternalapi.h"
#include "edr/traverse.h"
#include "edr/views.h"
#include "focus_internal.h"
#include "pal/context.h"
#include "search/focus.h"
#include "search/geonav.h"

namespace {

// Moves the focus up, down, left or right to the nearest fitting area on the page. Boxes are first
// turned so that every direction becomes a move towards greater x, which lets the search, the
// obstruction test and the row fallback be written once. A move starts from the box around the
// focused areas, finds a destination, and sets the focus or offers the candidate to a check; a
// candidate passed over becomes the new starting point. A destination owns a document reference
// and an object handle, which are handed from step to step and given back once. The same path runs
// without moving to tell which directions are open.
constexpr long kBadArgument = 16;
// Passing over candidates always moves on in the direction; the bound only guards against a cycle of
// equal boxes.
constexpr int kMaxPasses = 4096;

int32_t clamp32(int64_t v) { return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int32_t>(v); }
// The sum is formed in 64 bits so that it cannot overflow. The division rounds towards zero: the
// middle of -3 and 0 is -1.
int32_t mid(int32_t a, int32_t b) { return static_cast<int32_t>((int64_t{a} + b) / 2); }
// Boxes that merely touch count as apart, so 0 to 10 and 10 to 20 do not share a row.
bool crossApart(const BoundingBox &a, const BoundingBox &b) { return a.y1 <= b.y0 || b.y1 <= a.y0; }
bool sameBox(const BoundingBox &a, const BoundingBox &b) {
  return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}

struct Filter {
  Edr_Object *excluded;
  GeoNav_CandidateFn callback;
  void *user;
  uint32_t direction;
  // In page coordinates, unlike the turned boxes handed to the callback.
  const BoundingBox *limit;
};

long traverseCB(Edr *doc, Edr_Object *object, Edr_Layout_StaticObject *area, const BoundingBox *box, void *user,
                uint32_t flags, int *) {
  auto *f = static_cast<Filter *>(user);
  // 1. and 2.
  if ((flags & 2) != 0) return 0;
  // Tested on the box as laid out, before it is turned, because the limit is not turned either.
  if (f->limit != nullptr && !GeoNav_isSufficientlyInside(f->limit, box)) return 0;
  // 3. An area of the focused item counts only for a focusable object below the excluded one.
  if ((flags & edr_focus::kAreaFocused) != 0) {
    if (f->excluded == nullptr) return 0;
    // Climbs from the object, and whichever comes first decides: the excluded object drops the
    // area, a focusable one keeps it. A link inside a focused group can be reached this way, while
    // plain text of that group cannot.
    for (Edr_Object *o = object; o != nullptr; o = Edr_getParentObject(o)) {
      if (o == f->excluded) return 0;
      if (Edr_Object_mayReceiveFocus(doc, o)) break;
    }
  }
  // 4.
  GeoNav_Candidate c{doc, object, area, {}, flags};
  GeoNav_transformCoords(&c.box, box, f->direction);
  return f->callback(&c, f->user);
}

// ---- Obstruction ----

struct Corridor {
  // The origin and target boxes in turned coordinates. The corridor lies between the origin's
  // right side and the target's left side, and its upper and lower edges join their corners.
  BoundingBox o, t;
  int64_t gap;  // t.x0 - o.x1, above 0
  // 0 for a clear corridor, 1 when an area reaches into it, 2 when one area covers it from edge to
  // edge.
  int32_t state;
};

// Whether the point (x, y) is at or below the lower edge, or at or above the upper edge, decided by
// cross-multiplying with the gap, never dividing. The differences of 32-bit coordinates take 33 bits, so
// their products are formed wider than 64 bits.
using Wide = __int128;
// With the bottoms at 0 and 10 and a gap of 20, the lower edge is at 5 halfway across. For y 4 the
// test compares 80 with 100 and holds; for y 6 it compares 120 with 100 and fails. The gap must be
// positive, or the comparison would turn round.
bool atOrBelowLower(const Corridor &c, int64_t x, int64_t y) {
  return Wide{y - c.o.y0} * c.gap <= Wide{int64_t{c.t.y0} - c.o.y0} * (x - c.o.x1);
}
bool atOrAboveUpper(const Corridor &c, int64_t x, int64_t y) {
  return Wide{y - c.o.y1} * c.gap >= Wide{int64_t{c.t.y1} - c.o.y1} * (x - c.o.x1);
}

// Judges one area against the corridor and raises the state accordingly. Areas are judged singly,
// so two that cover the corridor just between them leave it at 1.
long isObstructedCallback(const GeoNav_Candidate *candidate, void *user) {
  auto *c = static_cast<Corridor *>(user);
  const BoundingBox &a = candidate->box, &o = c->o, &t = c->t;
  // The area must reach into the strip between the two boxes. This also leaves out the target and
  // the origin themselves.
  if (!(a.x1 > o.x1 && a.x0 < t.x0)) return 0;
  // An area that starts before the strip counts only if it is off the origin's row, and one that
  // ends beyond it only if it is off the target's row. Otherwise it overlaps an end box instead of
  // standing between them.
  if (!(a.x0 >= o.x1 || crossApart(a, o)) || !(a.x1 <= t.x0 || crossApart(a, t))) return 0;
  // The part of the area within the strip. The corridor's edges are straight, so testing them at
  // these two ends settles everything between.
  const int64_t from = a.x0 > o.x1 ? a.x0 : o.x1, to = a.x1 < t.x0 ? a.x1 : t.x0;
  const int32_t top = a.y1, bottom = a.y0;
  const int32_t lowO = o.y0 < t.y0 ? o.y0 : t.y0, lowT = o.y0 < t.y0 ? t.y0 : o.y0;    // min, max of the bottoms
  const int32_t highO = o.y1 < t.y1 ? o.y1 : t.y1, highT = o.y1 < t.y1 ? t.y1 : o.y1;  // min, max of the tops
  if (c->state == 0) {
    // An area wholly below or wholly above the corridor leaves the state at 0. Comparing with the
    // lowest bottom and the highest top settles the plain cases without the edge test.
    const bool ignored = top <= lowO || (top < lowT && atOrBelowLower(*c, from, top) && atOrBelowLower(*c, to, top)) ||
                         bottom >= highT ||
                         (bottom > highO && atOrAboveUpper(*c, from, bottom) && atOrAboveUpper(*c, to, bottom));
    if (ignored) return 0;
    c->state = 1;
  }
  const bool bottomBlocks =
      bottom <= lowT && (bottom <= lowO || atOrBelowLower(*c, from, bottom) || atOrBelowLower(*c, to, bottom));
  const bool topBlocks = top >= highO && (top >= highT || atOrAboveUpper(*c, from, top) || atOrAboveUpper(*c, to, top));
  // With both boxes from 0 to 10, an area from -5 to 15 blocks the corridor, one from 5 to 15
  // leaves it at 1, and one from 10 to 20 was already ignored.
  if (bottomBlocks && topBlocks) c->state = 2;
  return 0;
}

// Looks no further once a blocking area is found.
long obstructionCB(const GeoNav_Candidate *candidate, void *user) {
  auto *c = static_cast<Corridor *>(user);
  return c->state == 2 ? 0 : isObstructedCallback(candidate, user);
}

// ---- The search of one move ----

struct Search {
  GeoNav_Destination origin;
  GeoNav_Destination best;
  uint32_t bestFlags;
  // Starts at INT_MAX for each walk and shrinks as nearer areas are found. The row fallback stores
  // plain gaps here instead, so the value has to be reset before it.
  int32_t bestDistance;
  int32_t bestOffset;
  int32_t crossCentre;
  // Distances up to and including this one have been tried already. INT_MIN means that nothing has
  // been ruled out.
  int32_t floor;
  // The area tried last. It is compared by address alone and is not held.
  Edr_Layout_StaticObject *skip;
  long error;
};

void releaseDestination(GeoNav_Destination *d) {
  if (d->object != nullptr) Edr_Obj_releaseHandle(d->document, d->object);
  if (d->document != nullptr) Edr_destroy(d->document);
  *d = GeoNav_Destination{};
}

long setBestTarget(Search *s, const GeoNav_Candidate *c) {
  // Claims the new object before releasing the old best, so choosing the same object again cannot
  // lose it. If the claim fails, the old best stays.
  long err = Edr_Object_claimReference(c->document, c->object);
  if (err != 0) return err;
  releaseDestination(&s->best);
  Edr_createReference(c->document);
  s->best = {c->document, c->object, c->area, c->box};
  s->bestFlags = c->flags;
  return 0;
}

// Keeps the nearest area ahead of the origin. Distance is the advance between the left sides plus
// the gap across, and among equal distances the area closer to the origin's centre line wins, or
// the later one if that is equal too.
long calculateNextDestCallback(const GeoNav_Candidate *candidate, void *user) {
  auto *s = static_cast<Search *>(user);
  const BoundingBox &c = candidate->box, &o = s->origin.box;
  // 1. and 2.
  if (c.x0 < o.x0) return 0;
  const int64_t gap = int64_t{c.x0} - o.x1;
  // The gap is not greater than the distance computed below, so an area dropped here could not
  // have won.
  if (gap > s->bestDistance) return 0;
  // 3.
  if (candidate->area == s->skip && s->skip != nullptr) {
    // Reaching the area tried last lowers the floor by one, which lets in areas at the same
    // distance that come later in the walk. With a floor of 40, another area at 40 is refused
    // before this point and accepted after it.
    if (s->floor > INT_MIN) s->floor--;
    return 0;
  }
  // 4.
  const int32_t m = mid(c.y0, c.y1);
  // An area that begins before the origin's right side must have its middle within the origin's
  // height.
  const bool overlapping = gap < 0 && o.y0 < m && m < o.y1;
  // Otherwise the gap across may not exceed the gap ahead. With the origin from 0 to 10 and a gap
  // of 30, an area starting at 35 is 25 away and passes, while one starting at 45 is 35 away and
  // does not.
  const bool near = gap >= int64_t{o.y0} - c.y1 && gap >= int64_t{c.y0} - o.y1;
  if (!overlapping && !near) return 0;
  // 5.
  if (c.x0 == o.x0 && (candidate->flags & edr_focus::kAreaAfterFocused) == 0) return 0;
  if (sameBox(c, o)) return 0;
  // 6.
  const int64_t cross = o.y1 < c.y0 ? int64_t{c.y0} - o.y1 : o.y0 > c.y1 ? int64_t{o.y0} - c.y1 : 0;
  // An area starting 130 further on and 25 off to the side has distance 155. The clamp keeps
  // extreme coordinates within 32 bits.
  const int32_t d = clamp32(int64_t{c.x0} - o.x0 + cross);
  // 7. and 8.
  if (d <= s->floor || d > s->bestDistance) return 0;
  const int32_t offset = clamp32(std::llabs(int64_t{s->crossCentre} - m));
  if (d == s->bestDistance && offset > s->bestOffset) return 0;
  // 9.
  long err = setBestTarget(s, candidate);
  if (err != 0) return err;
  s->bestDistance = d;
  s->bestOffset = offset;
  return 0;
}

// Picks the nearest area on the origin's own row that lies in the column of the current best. Each
// pick replaces the best, so later areas are measured against the new column.
long cndTableCallback(const GeoNav_Candidate *candidate, void *user) {
  auto *s = static_cast<Search *>(user);
  const BoundingBox &c = candidate->box, &o = s->origin.box, &b = s->best.box;
  if (c.x0 < o.x1 || crossApart(c, o)) return 0;
  const int64_t gap = int64_t{c.x0} - o.x1;
  if (gap >= s->bestDistance) return 0;
  const int64_t overlap = int64_t{b.x1} - c.x0;
  // Refused when the area is shifted past the best box by at least their overlap on both sides.
  // Against 100 to 200, an area from 180 to 300 overlaps by 20 and is shifted by 80 and 100, so it
  // is out; one from 120 to 210 overlaps by 80 and stays.
  if (int64_t{c.x1} - b.x1 >= overlap && int64_t{c.x0} - b.x0 >= overlap) return 0;
  long err = setBestTarget(s, candidate);
  if (err != 0) return err;
  s->bestDistance = clamp32(gap);
  return 0;
}

// The focused items' page box over the family; false when nothing focused is laid out.
struct OriginWalk {
  BoundingBox box;
  bool any;
};
// Joins the boxes of the focused areas into one, since a focused item may be laid out in several
// pieces. Views are left out, so a focused nested document does not widen the origin to its whole
// frame.
long stepFocusCB_GeoNav(Edr *, Edr_Object *object, Edr_Layout_StaticObject *, const BoundingBox *box, void *user,
                        uint32_t flags, int *) {
  auto *w = static_cast<OriginWalk *>(user);
  if ((flags & edr_focus::kAreaFocused) == 0 || object == nullptr || Edr_getObjectType(object) == Edr_ObjectType_View)
    return 0;
  if (box->x0 < w->box.x0) w->box.x0 = box->x0;
  if (box->y0 < w->box.y0) w->box.y0 = box->y0;
  if (box->x1 > w->box.x1) w->box.x1 = box->x1;
  if (box->y1 > w->box.y1) w->box.y1 = box->y1;
  w->any = true;
  return 0;
}

long originBox(Edr *doc, BoundingBox *box, bool *found) {
  // The box starts inside out, so the first focused area replaces all four sides.
  OriginWalk w{{INT_MAX, INT_MAX, INT_MIN, INT_MIN}, false};
  long err = Edr_Layout_traverseFocusableAreas(doc, stepFocusCB_GeoNav, -1, &w);
  *box = w.box;
  *found = err == 0 && w.any;
  return err;
}

bool insideBox(const BoundingBox &inner, const BoundingBox &outer) {
  // An empty inner box is inside nothing. An object whose box stayed zeroed therefore does not
  // count as contained.
  return inner.x0 >= outer.x0 && inner.y0 >= outer.y0 && inner.x1 <= outer.x1 && inner.y1 <= outer.y1 &&
         inner.x0 < inner.x1 && inner.y0 < inner.y1;
}

// Whether one object lies inside the other, by ancestry in one document or by their laid-out boxes.
bool contains(Edr *outerDoc, Edr_Object *outer, Edr *innerDoc, Edr_Object *inner) {
  if (outerDoc != innerDoc || outer == nullptr || inner == nullptr) return false;
  if (outer == inner || Edr_Object_isAncestor(inner, outer)) return true;
  BoundingBox a{}, b{};
  Edr_Layout_getObjBox(outerDoc, outer, &a, nullptr);
  Edr_Layout_getObjBox(innerDoc, inner, &b, nullptr);
  return insideBox(b, a);
}

// The box moved from a nested document's page into the top document's, by the corner of each View.
void intoTopCoordinates(Edr *top, Edr *doc, BoundingBox *box) {
  Edr *current = doc;
  Edr_createReference(current);
  // Climbs one document per round, with a limit of 8. The loop owns the reference to current, and
  // the parent's reference takes its place at the end of the round.
  for (int depth = 0; current != top && depth < 8; depth++) {
    Edr_Object *view = nullptr;
    Edr *parent = nullptr;
    Edr_getParentView(current, &view);
    Edr_getParent(current, &parent);
    if (view == nullptr || parent == nullptr) {
      if (view != nullptr) Edr_Obj_releaseHandle(parent, view);
      if (parent != nullptr) Edr_destroy(parent);
      break;
    }
    BoundingBox v{};
    Edr_Layout_getObjBox(parent, view, &v, nullptr);
    box->x0 += v.x0;
    box->x1 += v.x0;
    // A nested page hangs from the upper edge of its view, as in the area walk. With that edge at
    // 700, a box from -30 to -10 ends up at 670 to 690.
    box->y0 += v.y1;
    box->y1 += v.y1;
    Edr_Obj_releaseHandle(parent, view);
    Edr_destroy(current);
    current = parent;
  }
  Edr_destroy(current);
}

long focusGroup(Edr *doc, Edr_Object *object, Edr_Object **group) {
  *group = nullptr;
  focus_internal::ReadLocks locks(doc, false);
  // The group is claimed while the lock is held, so the caller may use it afterwards and must
  // release it. Finding no group is no error and leaves the result null.
  Edr_Object *g = Edr_findFocusableGroup(doc, object);
  if (g == nullptr) return 0;
  long err = Edr_Object_claimReference(doc, g);
  if (err == 0) *group = g;
  return err;
}

long moveFocus(Edr *top, Edr *doc, Edr_Object *object, Edr_Layout_StaticObject *area) {
  // The old focus is removed through the top document, because it may sit in a different document
  // of the family from the new one. If the removal fails, nothing is set.
  long err = Edr_Focus_remove(top);
  if (err == 0) err = Edr_Focus_set(doc, object, area, 0);
  return err;
}

}  // namespace

int32_t GeoNav_getNavigationSetting(WenaxContext *ctx) {
  // Without a context or loader the setting is 0, which makes the focus step by links.
  return ctx != nullptr && ctx->loader != nullptr ? ctx->loader->navigationSetting : 0;
}

// Up swaps the axes, left mirrors x, down does both and right leaves the box alone. For down, the
// box 10, 100, 50, 120 is swapped to 100, 10, 120, 50 and mirrored to -120, 10, -100, 50, so lower
// areas get a greater x. Working on a copy lets both pointers name the same box.
void GeoNav_transformCoords(BoundingBox *out, const BoundingBox *box, uint32_t direction) {
  const uint32_t d = direction & edr_focus::kDirectionMask;
  BoundingBox b = *box;
  if (d == edr_focus::kDown || d == edr_focus::kUp) b = {box->y0, box->x0, box->y1, box->x1};
  if (d == edr_focus::kDown || d == edr_focus::kLeft) {
    const int32_t x0 = b.x0;
    // Negated in 64 bits, because the negative of INT_MIN does not fit in 32; it is clamped to
    // INT_MAX. The two sides change places to keep x0 the smaller.
    b.x0 = clamp32(-int64_t{b.x1});
    b.x1 = clamp32(-int64_t{x0});
  }
  *out = b;
}

long GeoNav_traverseNotFocusedObjects(Edr *doc, Edr_Object *excluded, GeoNav_CandidateFn callback, void *user,
                                      uint32_t direction, int32_t page, const BoundingBox *limit) {
  if (doc == nullptr || callback == nullptr) return kBadArgument;
  Filter f{excluded, callback, user, direction, limit};
  return Edr_Layout_traverseFocusableAreas(doc, traverseCB, page, &f);
}

// An area that sticks out of the limit still counts if its centre is inside or it reaches at least
// a tenth of the limit's size into it. Both axes must pass, and merely touching the limit is not
// enough.
int GeoNav_isSufficientlyInside(const BoundingBox *limit, const BoundingBox *area) {
  const BoundingBox &l = *limit, &a = *area;
  // 1. and 2.
  if (l.x0 >= a.x1 || a.x0 >= l.x1) return 0;
  const int64_t e = (int64_t{l.x1} - l.x0) / 10, cx = (int64_t{a.x0} + a.x1) / 2;
  // For a limit from 0 to 1000, an area from 850 to 2000 passes because it starts before 900. One
  // from 950 to 1100 fails, as it starts after 900 and its centre is at 1025.
  const bool xIn = a.x0 >= l.x0 ? (l.x1 >= a.x1 || l.x1 - e >= a.x0 || l.x1 >= cx) : (a.x1 >= l.x0 + e || cx >= l.x0);
  if (!xIn) return 0;
  // 3. and 4.
  if (l.y0 >= a.y1 || a.y0 >= l.y1) return 0;
  const int64_t r = (int64_t{l.y1} - l.y0) / 10, cy = (int64_t{a.y0} + a.y1) / 2;
  if (a.y0 < l.y0) return cy >= l.y0 || a.y1 >= l.y0 + r ? 1 : 0;
  return l.y1 >= cy || l.y1 >= a.y1 || l.y1 - r >= a.y0 ? 1 : 0;
}

long GeoNav_isObstructed(Edr *doc, const BoundingBox *origin, const BoundingBox *target, int32_t page,
                         uint32_t direction, const BoundingBox *limit, int32_t *state) {
  *state = 0;
  // Boxes that touch or overlap along the move have nothing between them. Leaving here also
  // ensures the positive gap on which the edge tests rely.
  if (target->x0 <= origin->x1) return 0;
  Corridor c{*origin, *target, int64_t{target->x0} - origin->x1, 0};
  long err = GeoNav_traverseNotFocusedObjects(doc, nullptr, obstructionCB, &c, direction, page, limit);
  *state = c.state;
  return err;
}

// Expects the destination's box already turned for the direction. On success its old references
// are released and replaced by the result, which is empty if nothing was found; on failure they
// stay with the caller.
long GeoNav_calculateNextDest(Edr *doc, GeoNav_Destination *destination, uint32_t direction, int32_t page,
                              const BoundingBox *limit) {
  // 1.
  Search s{};
  s.origin = *destination;
  s.crossCentre = mid(s.origin.box.y0, s.origin.box.y1);
  s.floor = INT_MIN;
  GeoNav_Destination saved{};
  long err = 0;
  // 2.
  for (;;) {
    // Every further round looks past the area just tried, farther off or equally far but later in
    // the walk, so the search ends once the areas run out.
    releaseDestination(&s.best);
    s.bestDistance = INT_MAX;
    s.bestOffset = INT_MAX;
    if ((err = GeoNav_traverseNotFocusedObjects(doc, s.origin.object, calculateNextDestCallback, &s, direction, page,
                                                limit)) != 0)
      break;
    // At distance 0 or less the target starts level with the origin, so it is taken without an
    // obstruction test.
    if (s.best.document == nullptr || s.bestDistance <= 0) break;
    int32_t state = 0;
    if ((err = GeoNav_isObstructed(doc, &s.origin.box, &s.best.box, page, direction, limit, &state)) != 0) break;
    if (state == 0) break;
    s.floor = s.bestDistance;
    s.skip = s.best.area;
    // The first partly obstructed target is kept in reserve while the search goes on for a clear
    // one. Emptying the best hands its references over, so the release at the top of the loop does
    // not undo them. Fully blocked targets are not kept.
    if (saved.document == nullptr && state == 1) {
      saved = s.best;
      s.best = GeoNav_Destination{};
    }
  }
  if (err != 0) {
    releaseDestination(&s.best);
    releaseDestination(&saved);
    return err;
  }
  // 3.
  if (s.best.document == nullptr && saved.document != nullptr) {
    // No clear target turned up, so the reserve is used. If there was one, the reserve is released
    // below.
    s.best = saved;
    saved = GeoNav_Destination{};
  }
  releaseDestination(&saved);
  // 4. Off the origin's row: the nearest item of its own row under the first choice's column.
  if (s.best.document != nullptr && !(s.origin.box.y0 < s.best.box.y1 && s.origin.box.y1 > s.best.box.y0)) {
    // Reset because the fallback compares plain gaps; the old distance would shut out valid areas.
    // If the row has nothing fitting, the first choice stands.
    s.bestDistance = INT_MAX;
    err = GeoNav_traverseNotFocusedObjects(doc, s.origin.object, cndTableCallback, &s, direction, page, nullptr);
    if (err != 0) {
      releaseDestination(&s.best);
      return err;
    }
  }
  // 5.
  releaseDestination(destination);
  *destination = s.best;
  return 0;
}

Edr_Layout_StaticObject *GeoNav_Destinations_nextDest(Edr *doc, uint32_t direction, Edr **destinationDocument,
                                                      Edr_Object **object, Edr_Layout_StaticObject **area,
                                                      const BoundingBox *origin, int32_t page, const BoundingBox *limit,
                                                      long *error) {
  *error = 0;
  GeoNav_Destination d{*destinationDocument, *object, *area, {}};
  // The origin comes in page coordinates and is turned here, to match the candidates' boxes.
  GeoNav_transformCoords(&d.box, origin, direction);
  *destinationDocument = nullptr;
  *object = nullptr;
  *area = nullptr;
  *error = GeoNav_calculateNextDest(doc, &d, direction, page, limit);
  if (*error != 0) {
    // The references passed in are used up on failure too, so the caller must not release them
    // again.
    releaseDestination(&d);
    return nullptr;
  }
  if (d.document == nullptr) return nullptr;
  *destinationDocument = d.document;
  *object = d.object;
  *area = d.area;
  return d.area;
}

// Searches from the focused item and, as long as candidates are passed over, on from the last of
// them. With move set to 0 the focus stays put and just the result tells what the check said.
long stepFocus_GeoNav(Edr *doc, uint32_t direction, const BoundingBox *limit, Edr_Focus_CheckFn check, void *user,
                      int32_t *result, int move) {
  int32_t code = edr_focus::kStepNone;
  if (doc == nullptr) return kBadArgument;
  // 1.
  Edr *currentDoc = nullptr;
  Edr_Object *current = nullptr;
  Edr_Layout_StaticObject *currentArea = nullptr;
  int32_t focusPage = -1;
  long err = Edr_Focus_getEdr(doc, &focusPage, nullptr, &currentDoc, &current, &currentArea, nullptr);
  // The page number belongs to the document that has the focus, so it limits the search only if
  // that is the top document.
  const int32_t page = currentDoc == doc ? focusPage : -1;
  BoundingBox origin{};
  bool originKnown = false;
  // 2.
  for (int passes = 0; err == 0 && current != nullptr && passes < kMaxPasses; passes++) {
    // Computed for the first round alone. After a pass the origin is the passed candidate's box,
    // although the focus itself has not moved.
    if (!originKnown) {
      bool found = false;
      if ((err = originBox(doc, &origin, &found)) != 0 || !found) break;
      originKnown = true;
    }
    Edr *candidateDoc = nullptr;
    Edr_Object *candidate = nullptr;
    Edr_Layout_StaticObject *area = nullptr;
    // nextDest gives the references it was handed back: it starts from copies of the current ones.
    Edr_createReference(currentDoc);
    candidateDoc = currentDoc;
    if ((err = Edr_Object_claimReference(currentDoc, current)) != 0) {
      Edr_destroy(candidateDoc);
      break;
    }
    candidate = current;
    area = currentArea;
    GeoNav_Destinations_nextDest(doc, direction, &candidateDoc, &candidate, &area, &origin, page, limit, &err);
    // Finding the current object again counts as finding nothing, which ends the move without an
    // error.
    const bool none = err != 0 || candidate == nullptr || (candidate == current && candidateDoc == currentDoc);
    if (none) {
      if (candidate != nullptr) Edr_Obj_releaseHandle(candidateDoc, candidate);
      if (candidateDoc != nullptr) Edr_destroy(candidateDoc);
      break;
    }
    // 3.
    if (area != nullptr && area->kind == LayoutObject_Path) area = nullptr;
    Edr_Object *group = nullptr;
    bool stop = true, passOver = false;
    BoundingBox box{};
    if (check == nullptr) {
      // 4.
      if (move && (err = focusGroup(candidateDoc, candidate, &group)) == 0 && group != nullptr)
        err = moveFocus(doc, candidateDoc, group, area);
    } else if ((err = focusGroup(candidateDoc, candidate, &group)) == 0 && group != nullptr) {
      // 5.
      const bool related = contains(currentDoc, current, candidateDoc, candidate) ||
                           contains(candidateDoc, candidate, currentDoc, current);
      // The candidate lies beside the current object, but the group that would take the focus
      // holds them both. Focusing it would not lead onwards, so it is passed over without asking
      // the check.
      if (!related && contains(candidateDoc, group, currentDoc, current)) {
        passOver = true;
      } else {
        // 6. A candidate without an area is itself what is focused, with its own box.
        Edr_Object *shown = area != nullptr ? group : candidate;
        long can = 0;
        if (area != nullptr)
          can = focus_internal::canSetFocus(candidateDoc, group, area, &box);
        else
          Edr_Layout_getObjBox(candidateDoc, candidate, &box, nullptr);
        if (can != 0) {
          // kNoArea ends the move quietly with the result so far; other errors are returned.
          if (can != edr_focus::kNoArea) err = can;
        } else {
          // 7.
          intoTopCoordinates(doc, candidateDoc, &box);
          // 8.
          const long answer = check(doc, candidateDoc, shown, &box, direction, user);
          if (answer == 1) {
            passOver = true;
            code = edr_focus::kStepPassedOver;
          } else {
            code = static_cast<int32_t>(answer);
            if (answer == 0 && move) err = moveFocus(doc, candidateDoc, group, area);
          }
        }
      }
    }
    if (group != nullptr) Edr_Obj_releaseHandle(candidateDoc, group);
    if (passOver) {
      // The candidate becomes the place the move goes on from.
      BoundingBox from{};
      Edr_Layout_getObjBox(candidateDoc, candidate, &from, nullptr);
      intoTopCoordinates(doc, candidateDoc, &from);
      // The candidate's holds become the current ones, so they are not released in this round; the
      // end of the function gives them back.
      Edr_Obj_releaseHandle(currentDoc, current);
      Edr_destroy(currentDoc);
      currentDoc = candidateDoc;
      current = candidate;
      currentArea = area;
      origin = from;
      // The remaining search goes one item at a time, whatever count the caller gave.
      direction = (direction & ~edr_focus::kCountMask) | 1;
      stop = false;
    } else {
      Edr_Obj_releaseHandle(candidateDoc, candidate);
      Edr_destroy(candidateDoc);
    }
    if (stop) break;
  }
  if (current != nullptr) Edr_Obj_releaseHandle(currentDoc, current);
  if (currentDoc != nullptr) Edr_destroy(currentDoc);
  if (result != nullptr) *result = code;
  return err;
}

// Returns 0 without touching the output when nothing has the focus. Otherwise the output gets one
// bit for each requested direction that is open: 1 for up, 2 for down, 4 for left and 8 for right.
int Edr_FocusItemsNearby(Edr *doc, uint32_t mask, const BoundingBox *limit, Edr_Focus_CheckFn check, void *user,
                         uint32_t *found) {
  if (doc == nullptr || !Edr_Focus_anyActive(doc)) return 0;
  uint32_t out = 0;
  constexpr struct {
    uint32_t bit, direction;
  } kOrder[] = {{1, edr_focus::kUp}, {2, edr_focus::kDown}, {4, edr_focus::kLeft}, {8, edr_focus::kRight}};
  for (const auto &d : kOrder) {
    if ((mask & d.bit) == 0) continue;
    int32_t code = edr_focus::kStepNone;
    // A direction counts as open when the check accepted a candidate with 0. The code starts
    // afresh for each direction, and a step that fails leaves its bit clear.
    if (stepFocus_GeoNav(doc, d.direction, limit, check, user, &code, 0) == 0 && code == 0) out |= d.bit;
  }
  if (found != nullptr) *found = out;
  return 1;
}
