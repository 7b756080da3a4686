// The stroker: every straight piece becomes the two long sides of its rectangle, closed into loops by the
// joins between pieces and the caps at open ends; a second walk measures the same outline's box.
#include "fixed_internal.h"
#include "pal/mem.h"
#include "scale_tab_fix.h"
#include "stroke_internal.h"
#include "wasp/bbox.h"
#include "wasp/errors.h"
#include "wasp/transform.h"

using namespace wasp;

namespace {

// Widens a path into a fillable outline and measures that outline's bounding box.
// Wasp_Path_processElements drives the handlers, which turn each line or flattened curve piece
// into a four-cornered quad and link it to the one before through the join and cap functions that
// setUp chose. StrokeContext carries the walk between calls: state is 0 before a subpath's first
// piece, 1 after a gap and 2 when the previous piece can be joined. The first quad is kept,
// because its start gets a join or cap only once the subpath is closed or left open. A null
// destination means measuring.
Wasp_Point add(Wasp_Point a, Wasp_Point b) { return {add32(a.x, b.x), add32(a.y, b.y)}; }
Wasp_Point sub(Wasp_Point a, Wasp_Point b) { return {sub32(a.x, b.x), sub32(a.y, b.y)}; }
// Halving toward zero.
Wasp_Point midpoint(Wasp_Point a, Wasp_Point b) {
  return {static_cast<int32_t>((int64_t{a.x} + b.x) / 2), static_cast<int32_t>((int64_t{a.y} + b.y) / 2)};
}
bool same(Wasp_Point a, Wasp_Point b) { return a.x == b.x && a.y == b.y; }

// Pen operations on the destination; none of them draws while the box is measured.
long gapTo(StrokeContext *c, Wasp_Point p) { return c->destination ? Wasp_Path_gapTo(c->destination, p.x, p.y) : 0; }
long lineTo(StrokeContext *c, Wasp_Point p) { return c->destination ? Wasp_Path_lineTo(c->destination, p.x, p.y) : 0; }

void addToBox(StrokeContext *c, Wasp_Point p) { BoundingBox_update(c->box, p); }

// Two opposite corners of the square around the circle are enough to extend the box.
void addCircle(StrokeContext *c, Wasp_Point centre) {
  int32_t half = c->style->width / 2;
  addToBox(c, {sub32(centre.x, half), sub32(centre.y, half)});
  addToBox(c, {add32(centre.x, half), add32(centre.y, half)});
}

// Centre points are transformed before they are widened, so the transform does not scale the
// stroke's width.
Wasp_Point mapped(const StrokeContext *c, const int32_t *p) {
  Wasp_Point q = {p[0], p[1]};
  Wasp_Transform_transformPoint(&q, &c->transform);
  return q;
}

// Appends the piece's two long sides (or, measuring, adds its corners) and returns its quad.
long strokePiece(StrokeContext *c, Wasp_Point a, Wasp_Point b, Wasp_StrokeQuad *quad, bool first) {
  Wasp_Path_getStrokeFromPoints(a, b, c->style, quad);
  // A null destination is what marks the measuring walk; c->box must be set then.
  if (c->destination == nullptr) {
    BoundingBox_fromPoints(c->box, quad->q, 4, 0);
    return 0;
  }
  Wasp_Path *d = c->destination;
  // The first piece opens the subpath at q1, and strokeClose and strokeOpen return to that corner.
  // Later pieces use a gap so that they stay in the same subpath.
  long err = first ? Wasp_Path_moveTo(d, quad->q[1].x, quad->q[1].y) : Wasp_Path_gapTo(d, quad->q[1].x, quad->q[1].y);
  if (err == 0) err = Wasp_Path_lineTo(d, quad->q[3].x, quad->q[3].y);
  // The second side runs backwards, from the piece's end to its start, so that joins and caps can
  // link the two sides into loops.
  if (err == 0) err = Wasp_Path_gapTo(d, quad->q[2].x, quad->q[2].y);
  if (err == 0) err = Wasp_Path_lineTo(d, quad->q[0].x, quad->q[0].y);
  return err;
}

// Clockwise turn from the direction of p to that of c, by octants and, within one, by the cross product.
int octant(int64_t dx, int64_t dy) {
  // Octants are numbered 0 to 7 counterclockwise with y up: direction (3, 1) is in 0, (1, 3) in 1
  // and (1, -3) in 6.
  int base = dx > 0 ? (dy > 0 ? 0 : 7) : (dy > 0 ? 3 : 4);
  int64_t ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
  // Flipping the lowest bit picks the steeper octant of the quadrant.
  return ay >= ax ? base ^ 1 : base;
}

// Uses the q1 to q3 side of each quad as its direction.
bool turnsClockwise(const Wasp_StrokeQuad *p, const Wasp_StrokeQuad *c) {
  int64_t pdx = int64_t{p->q[3].x} - p->q[1].x, pdy = int64_t{p->q[3].y} - p->q[1].y;
  int64_t cdx = int64_t{c->q[3].x} - c->q[1].x, cdy = int64_t{c->q[3].y} - c->q[1].y;
  // Steps from the old octant to the new one, modulo 8. Going from (1, 0) in octant 7 to (0, -1)
  // in octant 5 gives -2 & 7 = 6, a clockwise turn.
  int r = (octant(cdx, cdy) - octant(pdx, pdy)) & 7;
  if (r >= 1 && r <= 3) return false;
  if (r >= 5) return true;
  // Left over are 0 and 4, the same or the opposite octant, where the sign of the cross product
  // decides.
  return mul64(cdx, pdy) > mul64(cdy, pdx);
}

// Two straight links, one for each side: q's returning side goes on to p's, and p's forward side
// goes on to q's. Mitre and round joins use the same links and replace the one on the outer side.
long bevelJoin(StrokeContext *c, const Wasp_StrokeQuad *p, const Wasp_StrokeQuad *q) {
  long err = gapTo(c, q->q[0]);
  if (err == 0) err = lineTo(c, p->q[2]);
  if (err == 0) err = gapTo(c, p->q[3]);
  if (err == 0) err = lineTo(c, q->q[1]);
  return err;
}

long mitreJoin(StrokeContext *c, const Wasp_StrokeQuad *p, const Wasp_StrokeQuad *q) {
  Wasp_Point a = Point_intersect(p->q[0], p->q[2], q->q[2], q->q[0]);
  // Reflects a through the joint's centre, the middle of p's end corners; this gives the opposite
  // mitre corner without a second intersection.
  Wasp_Point mirror = sub(add(p->q[2], p->q[3]), a);
  // The limit is compared with the full length between both mitre corners; a longer spike falls
  // back to a bevel.
  if (static_cast<int64_t>(Wasp_Length(a.x, a.y, mirror.x, mirror.y)) > c->style->mitreLimit) return bevelJoin(c, p, q);
  long err;
  // The turn decides which side is the outer one: a lies on the q0 and q2 side, mirror on the q1
  // and q3 side. The other side gets its plain link.
  if (turnsClockwise(p, q)) {
    err = gapTo(c, q->q[0]);
    if (err == 0) err = lineTo(c, a);
    if (err == 0) err = lineTo(c, p->q[2]);
    if (err == 0) err = gapTo(c, p->q[3]);
    if (err == 0) err = lineTo(c, q->q[1]);
  } else {
    err = gapTo(c, p->q[3]);
    if (err == 0) err = lineTo(c, mirror);
    if (err == 0) err = lineTo(c, q->q[1]);
    if (err == 0) err = gapTo(c, q->q[0]);
    if (err == 0) err = lineTo(c, p->q[2]);
  }
  return err;
}

long roundJoin(StrokeContext *c, const Wasp_StrokeQuad *p, const Wasp_StrokeQuad *q) {
  Wasp_Point m = midpoint(p->q[2], p->q[3]);
  int32_t half = c->style->width / 2;
  BoundingBox circle = {sub32(m.x, half), sub32(m.y, half), add32(m.x, half), add32(m.y, half)};
  // The arc goes straight to the destination, without the null test in gapTo and lineTo, so this
  // join must not run while measuring; boxRoundJoin stands in for it there.
  Wasp_Path *d = c->destination;
  long err;
  if (turnsClockwise(p, q)) {
    err = gapTo(c, p->q[3]);
    if (err == 0) err = lineTo(c, q->q[1]);
    if (err == 0) err = gapTo(c, q->q[0]);
    if (err == 0) err = Wasp_Path_arcTo(d, &circle, q->q[0].x, q->q[0].y, p->q[2].x, p->q[2].y);
    // Ends exactly on the quad's corner, wherever the arc's own last point fell.
    if (err == 0) err = lineTo(c, p->q[2]);
  } else {
    err = gapTo(c, q->q[0]);
    if (err == 0) err = lineTo(c, p->q[2]);
    if (err == 0) err = gapTo(c, p->q[3]);
    if (err == 0) err = Wasp_Path_arcTo(d, &circle, p->q[3].x, p->q[3].y, q->q[1].x, q->q[1].y);
    if (err == 0) err = lineTo(c, q->q[1]);
  }
  return err;
}

// A quarter arc as lines: each chord's midpoint is pushed onto the circle until it lies within 64 units.
long drawArc(StrokeContext *c, Wasp_Point centre, Wasp_Point from, Wasp_Point to) {
  constexpr int kMaxLevel = 10;
  struct Pending {
    Wasp_Point point;
    int level;
  };
  // The stack holds the end points still to be reached, nearest on top. At most 11 entries are in
  // use: the target and one split for each of the levels 0 to 9.
  Pending stack[kMaxLevel + 2];
  int top = 0;
  stack[top++] = {to, 0};
  Wasp_Point current = from;
  int level = 0;
  while (top > 0) {
    Wasp_Point q = stack[top - 1].point;
    Wasp_Point mid = {static_cast<int32_t>((int64_t{current.x} + q.x) >> 1),
                      static_cast<int32_t>((int64_t{current.y} + q.y) >> 1)};
    // The level tells how often the quarter arc has been halved and picks the factor that moves
    // the chord's midpoint out to the circle. It can reach 10, so the table needs 11 entries.
    int64_t f = scale_tab_fix[level];
    // The factor has 30 fractional bits, so the shift turns the product back into a coordinate
    // offset.
    Wasp_Point arc = {add32(centre.x, static_cast<int32_t>(mul64(int64_t{mid.x} - centre.x, f) >> 30)),
                      add32(centre.y, static_cast<int32_t>(mul64(int64_t{mid.y} - centre.y, f) >> 30))};
    // Measures how far the midpoint moved as the sum of the x and y distances, which avoids a
    // square root.
    int64_t off = (int64_t{mid.x} > arc.x ? int64_t{mid.x} - arc.x : int64_t{arc.x} - mid.x) +
                  (int64_t{mid.y} > arc.y ? int64_t{mid.y} - arc.y : int64_t{arc.y} - mid.y);
    // Too coarse: the arc point becomes the nearer target and the same start is tried again one
    // level deeper. At the last level the chord is drawn as it is.
    if (off >= 64 && level < kMaxLevel) {
      stack[top++] = {arc, level};
      ++level;
      continue;
    }
    if (long err = lineTo(c, q)) return err;
    current = q;
    // The point reached split a chord at its stored level: the chord after it lies one level deeper.
    level = stack[--top].level + 1;
  }
  return 0;
}

// Crosses straight from one side to the other. At the end this goes from q3 to q2, at the start
// from q0 to q1, following the direction in which the sides are drawn.
long buttCap(StrokeContext *c, const Wasp_StrokeQuad *q, int atEnd) {
  long err = gapTo(c, atEnd ? q->q[3] : q->q[0]);
  if (err == 0) err = lineTo(c, atEnd ? q->q[2] : q->q[1]);
  return err;
}

long squareCap(StrokeContext *c, const Wasp_StrokeQuad *q, int atEnd) {
  long err;
  if (atEnd) {
    // The turned point lies a full width beyond the end, so the midpoint is half a width out: 4
    // units for a width of 8. The other corner is the same offset applied to q2.
    Wasp_Point f = midpoint(q->q[3], Point_rotate(q->q[3], q->q[2], 0));
    err = gapTo(c, q->q[3]);
    if (err == 0) err = lineTo(c, f);
    if (err == 0) err = lineTo(c, sub(add(q->q[2], f), q->q[3]));
    if (err == 0) err = lineTo(c, q->q[2]);
  } else {
    // The start mirrors the end, with the turn reversed so that the corners fall before the piece.
    Wasp_Point g = midpoint(q->q[1], Point_rotate(q->q[1], q->q[0], 1));
    err = gapTo(c, q->q[0]);
    if (err == 0) err = lineTo(c, sub(add(q->q[0], g), q->q[1]));
    if (err == 0) err = lineTo(c, g);
    if (err == 0) err = lineTo(c, q->q[1]);
  }
  return err;
}

long roundCap(StrokeContext *c, const Wasp_StrokeQuad *q, int atEnd) {
  Wasp_Point a = atEnd ? q->q[3] : q->q[0], b = atEnd ? q->q[2] : q->q[1];
  Wasp_Point centre = midpoint(atEnd ? q->q[2] : q->q[0], atEnd ? q->q[3] : q->q[1]);
  // Both ends turn in the same direction but begin from corners on opposite sides, q2 and q1,
  // which puts the apex outside the piece each time.
  Wasp_Point apex = Point_rotate(centre, atEnd ? q->q[2] : q->q[1], 0);
  long err = gapTo(c, a);
  // Two quarter arcs meet at the apex, because drawArc's scale factors are meant for a quarter.
  if (err == 0) err = drawArc(c, centre, a, apex);
  if (err == 0) err = drawArc(c, centre, apex, b);
  return err;
}

// The triangle's base corners d and e (d on the q3 or q1 side) and its tip.
void triangleCorners(const StrokeContext *c, const Wasp_StrokeQuad *q, int atEnd, Wasp_Point *d, Wasp_Point *e,
                     Wasp_Point *tip) {
  // The base is centred on the piece's end and takes its size from the style, independent of the
  // stroke's width; e mirrors d through the centre.
  Wasp_Point centre = midpoint(atEnd ? q->q[2] : q->q[0], atEnd ? q->q[3] : q->q[1]);
  *d = Point_project(centre, atEnd ? q->q[3] : q->q[1], c->style->triangleHalfWidth);
  *e = sub(add(centre, centre), *d);
  *tip = Point_project(centre, Point_rotate(centre, *e, atEnd ? 0 : 1), c->style->triangleLength);
}

// Walks from one quad corner along the base to the triangle, over the tip and back to the other
// corner; d and e change places at the start so that the lines don't cross.
long triangleCap(StrokeContext *c, const Wasp_StrokeQuad *q, int atEnd) {
  Wasp_Point d, e, tip;
  triangleCorners(c, q, atEnd, &d, &e, &tip);
  long err = gapTo(c, atEnd ? q->q[3] : q->q[0]);
  if (err == 0) err = lineTo(c, atEnd ? d : e);
  if (err == 0) err = lineTo(c, tip);
  if (err == 0) err = lineTo(c, atEnd ? e : d);
  if (err == 0) err = lineTo(c, atEnd ? q->q[2] : q->q[1]);
  return err;
}

// The stroke box's joins and caps: what each one adds beyond the pieces' own corners.
long boxNothing(StrokeContext *, const Wasp_StrokeQuad *, const Wasp_StrokeQuad *) { return 0; }
// A butt cap, like a bevel, runs between quad corners that strokePiece has already added.
long boxCapNothing(StrokeContext *, const Wasp_StrokeQuad *, int) { return 0; }

// Adds the whole circle whichever way the path turns, so no arc has to be computed.
long boxRoundJoin(StrokeContext *c, const Wasp_StrokeQuad *p, const Wasp_StrokeQuad *) {
  addCircle(c, midpoint(p->q[2], p->q[3]));
  return 0;
}

long boxMitreJoin(StrokeContext *c, const Wasp_StrokeQuad *p, const Wasp_StrokeQuad *q) {
  Wasp_Point a = Point_intersect(p->q[0], p->q[2], q->q[2], q->q[0]);
  Wasp_Point b = Point_intersect(p->q[1], p->q[3], q->q[3], q->q[1]);
  // Beyond the limit mitreJoin draws a bevel, so there is nothing to add.
  if (static_cast<int64_t>(Wasp_Length(a.x, a.y, b.x, b.y)) > c->style->mitreLimit) return 0;
  // Chooses the corner on the outer side of the turn, matching the one mitreJoin draws.
  addToBox(c, turnsClockwise(p, q) ? a : b);
  return 0;
}

long boxRoundCap(StrokeContext *c, const Wasp_StrokeQuad *q, int atEnd) {
  addCircle(c, midpoint(atEnd ? q->q[2] : q->q[0], atEnd ? q->q[3] : q->q[1]));
  return 0;
}

long boxSquareCap(StrokeContext *c, const Wasp_StrokeQuad *q, int atEnd) {
  if (atEnd) {
    Wasp_Point f = midpoint(q->q[3], Point_rotate(q->q[3], q->q[2], 0));
    addToBox(c, f);
    addToBox(c, sub(add(q->q[2], f), q->q[3]));
  } else {
    Wasp_Point g = midpoint(q->q[1], Point_rotate(q->q[1], q->q[0], 1));
    addToBox(c, g);
    addToBox(c, sub(add(q->q[0], g), q->q[1]));
  }
  return 0;
}

long boxTriangleCap(StrokeContext *c, const Wasp_StrokeQuad *q, int atEnd) {
  Wasp_Point d, e, tip;
  triangleCorners(c, q, atEnd, &d, &e, &tip);
  addToBox(c, d);
  addToBox(c, tip);
  addToBox(c, Point_project(d, atEnd ? q->q[2] : q->q[0], c->style->triangleHalfWidth * 2));
  addToBox(c, e);
  return 0;
}

// These four tables are indexed by the style's join and cap numbers, so the drawing and the box
// versions must keep the same order. An invalid join has to be refused before the lookup.
constexpr JoinFn kJoins[3] = {mitreJoin, roundJoin, bevelJoin};
constexpr CapFn kCaps[4] = {buttCap, roundCap, squareCap, triangleCap};
constexpr JoinFn kBoxJoins[3] = {boxMitreJoin, boxRoundJoin, boxNothing};
constexpr CapFn kBoxCaps[4] = {boxCapNothing, boxRoundCap, boxSquareCap, boxTriangleCap};

// Walk handlers.

long strokeLine(const int32_t *points, void *user, const int32_t *, const int32_t *) {
  auto *c = static_cast<StrokeContext *>(user);
  Wasp_StrokeQuad quad;
  // The words before an element's point belong to the element before it, so points - 3 reaches the
  // previous end point.
  if (long err = strokePiece(c, mapped(c, points - 3), mapped(c, points), &quad, c->state == 0)) return err;
  long err = 0;
  // The piece's own sides are already written; this settles its start. It is joined to the
  // previous piece, capped after a gap, or, for the subpath's first piece, left until the subpath
  // ends.
  if (c->state == 2)
    err = c->join(c, &c->previous, &quad);
  else if (c->state == 1)
    err = c->startCap(c, &quad, 0);
  else
    c->first = quad;
  c->state = 2;
  c->previous = quad;
  return err;
}

// One flat piece of a curve.
long strokeCurvePiece(StrokeContext *c, Wasp_Point a, Wasp_Point b) {
  Wasp_StrokeQuad quad;
  if (long err = strokePiece(c, a, b, &quad, c->state == 0)) return err;
  long err = 0;
  if (c->state == 2) {
    // strokeCurve sets the flag, so the first link made after that uses the style's join and
    // clears it. Later links between the curve's pieces are plain, because the direction changes
    // little from one to the next.
    if (c->curve) {
      c->curve = false;
      err = c->join(c, &c->previous, &quad);
    } else {
      // Consecutive pieces of one curve are linked by their inner corners.
      err = gapTo(c, quad.q[0]);
      if (err == 0) err = lineTo(c, c->previous.q[2]);
      if (err == 0) err = gapTo(c, c->previous.q[3]);
      if (err == 0) err = lineTo(c, quad.q[1]);
    }
  } else if (c->state == 1) {
    err = c->startCap(c, &quad, 0);
    c->state = 2;
  } else {
    c->first = quad;
    c->state = 2;
  }
  c->previous = quad;
  return err;
}

// The points arrive transformed, since strokeCurve mapped the curve before splitting it; mapping
// them again would be wrong.
long strokeBezierLine(const int32_t *points, void *user, const int32_t *, const int32_t *) {
  return strokeCurvePiece(static_cast<StrokeContext *>(user), {points[-3], points[-2]}, {points[0], points[1]});
}

// True when all control points lie beyond the same edge of the clip. A Bezier curve stays inside
// the hull of its control points, so the curve is outside too.
bool beyondClip(const BoundingBox *clip, const int32_t *record, int words) {
  bool left = true, right = true, above = true, below = true;
  // Point positions in the record are 0, 3, 5 and so on: the word after the first point is
  // skipped.
  for (int i = 0; i < words; i += i == 0 ? 3 : 2) {
    int32_t x = record[i], y = record[i + 1];
    left = left && x < clip->x0;
    right = right && x > clip->x1;
    above = above && y > clip->y1;
    below = below && y < clip->y0;
  }
  return left || right || above || below;
}

long strokeCurve(StrokeContext *c, const int32_t *points, bool cubicCurve) {
  int32_t record[Wasp_Bezier_recordWords];
  int words = cubicCurve ? Wasp_Bezier_recordWords : Wasp_Quadratic_recordWords;
  // The record starts with the element's start point, which again lies three words back.
  if (cubicCurve)
    Wasp_Bezier_transform(record, points - 3, &c->transform);
  else
    Wasp_Quadratic_transform(record, points - 3, &c->transform);
  c->curve = true;
  // A curve out of view is replaced by one straight piece between its end points. The walk's
  // state, the joins and the caps carry on as usual and the splitting is saved.
  if (c->clip != nullptr && beyondClip(c->clip, record, words))
    return strokeCurvePiece(c, {record[0], record[1]}, {record[words - 2], record[words - 1]});
  return cubicCurve ? Wasp_Bezier_split(record, strokeBezierLine, c)
                    : Wasp_Quadratic_split(record, strokeBezierLine, c);
}

long strokeQuadratic(const int32_t *points, void *user, const int32_t *, const int32_t *) {
  return strokeCurve(static_cast<StrokeContext *>(user), points, false);
}

long strokeBezier(const int32_t *points, void *user, const int32_t *, const int32_t *) {
  return strokeCurve(static_cast<StrokeContext *>(user), points, true);
}

long strokeGap(const int32_t *, void *user, const int32_t *, const int32_t *) {
  auto *c = static_cast<StrokeContext *>(user);
  // Without a piece since the last gap or move there is no end to cap.
  if (c->state != 2) return 0;
  // State 1 tells the next piece to begin with a start cap instead of a join.
  c->state = 1;
  return c->endCap(c, &c->previous, 1);
}

long strokeClose(const int32_t *, void *user, const int32_t *previous, const int32_t *start) {
  auto *c = static_cast<StrokeContext *>(user);
  // With no piece drawn in this subpath there is no outline to close.
  if (c->state == 0 || previous == nullptr || start == nullptr) return 0;
  Wasp_Point a = mapped(c, previous), s = mapped(c, start);
  long err = 0;
  // Compares the transformed points; if they differ, the closing edge is stroked as a piece of its
  // own, while equal points need just the final join.
  if (!same(a, s)) {
    Wasp_StrokeQuad quad;
    if ((err = strokePiece(c, a, s, &quad, false))) return err;
    err = c->state == 1 ? c->startCap(c, &quad, 0) : c->join(c, &c->previous, &quad);
    if (err != 0) return err;
    c->previous = quad;
  }
  // The last piece meets the kept first one here, which is why that piece got no cap when it was
  // drawn.
  if ((err = c->join(c, &c->previous, &c->first))) return err;
  // Back to 0, so that a following open or move adds no caps to the closed subpath.
  c->state = 0;
  return gapTo(c, c->first.q[1]);
}

// Finishes a subpath that was not closed: the first piece gets its start cap and the last one its
// end cap. In state 1 strokeGap has already written the end cap.
long strokeOpen(const int32_t *, void *user, const int32_t *, const int32_t *) {
  auto *c = static_cast<StrokeContext *>(user);
  long err = 0;
  if (c->state == 2) {
    err = c->startCap(c, &c->first, 0);
    if (err == 0) err = c->endCap(c, &c->previous, 1);
  } else if (c->state == 1) {
    err = c->startCap(c, &c->first, 0);
  }
  // Returns the pen to the corner where the subpath's outline began.
  if (err == 0 && c->state != 0) err = gapTo(c, c->first.q[1]);
  return err;
}

// A move ends the subpath before it; resetting the state makes the next piece a first piece again.
long strokeMove(const int32_t *points, void *user, const int32_t *previous, const int32_t *start) {
  long err = strokeOpen(points, user, previous, start);
  static_cast<StrokeContext *>(user)->state = 0;
  return err;
}

// Expects a style whose join is valid. Destination, box and clip are left for the caller to fill
// in.
void setUp(StrokeContext *c, const Wasp_StrokeStyle *style, const Wasp_Transform *transform, bool box) {
  c->style = style;
  // Held by value, so that Wasp_Path_stroke can swap in the identity without touching the caller's
  // transform.
  c->transform = transform != nullptr ? *transform : *Wasp_Transform_getId();
  int join = Wasp_StrokeStyle_join(style);
  c->join = box ? kBoxJoins[join] : kJoins[join];
  c->startCap = box ? kBoxCaps[Wasp_StrokeStyle_startCap(style)] : kCaps[Wasp_StrokeStyle_startCap(style)];
  c->endCap = box ? kBoxCaps[Wasp_StrokeStyle_endCap(style)] : kCaps[Wasp_StrokeStyle_endCap(style)];
  c->state = 0;
  c->curve = false;
}

// Placed in the slots of element tags that a path to be stroked must not contain.
constexpr Wasp_Path_ElementFn kBad = Wasp_Path_processElementsBadTag;

}  // namespace

namespace wasp {

// The outline walk and the box walk share their handlers: measuring, the pen moves draw nothing and the
// joins and caps add their extent instead.
const Wasp_Path_ElementFns stroke_funcs = {{strokeOpen, strokeGap, kBad, kBad, strokeClose, strokeLine, strokeQuadratic,
                                            strokeBezier, kBad, strokeMove, kBad, kBad, kBad, kBad, kBad, kBad}};
// The same handlers serve both walks, because the difference lies in the context's functions and
// its destination.
const Wasp_Path_ElementFns stroke_funcs2 = stroke_funcs;

}  // namespace wasp

void Wasp_Path_getStrokeFromPoints(Wasp_Point a, Wasp_Point b, const Wasp_StrokeStyle *style, Wasp_StrokeQuad *out) {
  // Whole units only: a width of 5 gives a half of 2.
  int32_t half = style->width / 2;
  // A piece without length has no direction, so its quad is laid out vertically and gets its
  // extent from the caps. With width 10 and round caps at (0, 0), q0 is (0, -5) and q1 is (0, 5);
  // with butt caps the corners fall on the point itself.
  if (same(a, b)) {
    auto capHalf = [half](int cap) { return cap == Wasp_Cap_Round || cap == Wasp_Cap_Square ? half : 0; };
    int32_t hs = capHalf(Wasp_StrokeStyle_startCap(style)), he = capHalf(Wasp_StrokeStyle_endCap(style));
    out->q[0] = {a.x, sub32(a.y, hs)};
    out->q[1] = {a.x, add32(a.y, hs)};
    out->q[2] = {b.x, sub32(b.y, he)};
    out->q[3] = {b.x, add32(b.y, he)};
    return;
  }
  // The sideways offset: b turned a quarter around a, brought to half a width from a, then made
  // relative to a.
  Wasp_Point n = sub(Point_project(a, Point_rotate(a, b, 0), half), a);
  // q0 and q2 form one long side and q1 and q3 the other, with q0 and q1 at a. Joins, caps and
  // turnsClockwise depend on this numbering.
  out->q[0] = sub(a, n);
  out->q[1] = add(a, n);
  out->q[2] = sub(b, n);
  out->q[3] = add(b, n);
}

long Wasp_Path_stroke(WenaxContext *context, const Wasp_Path *source, Wasp_Path *destination,
                      const Wasp_Transform *transform, const Wasp_StrokeStyle *style, int32_t dashScale,
                      const BoundingBox *clip) {
  // Checked before setUp, which uses the join as a table index.
  if (Wasp_StrokeStyle_join(style) == Wasp_Join_Invalid) return Wasp_Err_BadJoin;
  StrokeContext c{};
  setUp(&c, style, transform, false);
  c.destination = destination;
  c.clip = clip;
  // A pattern that never advances strokes as a solid line.
  if (style->dash == nullptr || (style->dash[0] >= 0 && dashPatternIsStill(style->dash, dashScale)))
    return Wasp_Path_processElements(source, &stroke_funcs, &c);
  Wasp_Path *dashed;
  // If this fails there is no temporary path to release; from here on the function runs through to
  // the destroy call.
  if (long err = Wasp_Path_create(&dashed, source->resolution)) return err;
  long err = Wasp_Path_dash(context, source, dashed, transform, style->dash, dashScale);
  if (err == 0) {
    // The dashing step was given the transform, so the dashed path is stroked with the identity to
    // avoid applying it twice.
    Wasp_Transform_setId(&c.transform);
    err = Wasp_Path_processElements(dashed, &stroke_funcs, &c);
  }
  Wasp_Path_destroy(dashed);
  return err;
}

// The box covers the solid stroke: the style's dashes are not applied and no clip is set. On a bad
// join the result is left empty.
long Wasp_Path_getStrokeBox(WenaxContext *, const Wasp_Path *path, BoundingBox *out, const Wasp_Transform *transform,
                            const Wasp_StrokeStyle *style) {
  *out = BoundingBox_empty;
  if (Wasp_StrokeStyle_join(style) == Wasp_Join_Invalid) return Wasp_Err_BadJoin;
  StrokeContext c{};
  // The destination stays null from the initialiser, which turns the shared handlers into
  // measuring ones.
  setUp(&c, style, transform, true);
  c.box = out;
  return Wasp_Path_processElements(path, &stroke_funcs2, &c);
}

namespace {
// Draws one cap without a walk. The cap functions read just the style and the destination, so
// setUp is not needed.
long buildCap(int cap, const Wasp_StrokeQuad *quad, const Wasp_StrokeStyle *style, int atEnd, Wasp_Path *path) {
  if (quad == nullptr || style == nullptr || path == nullptr) return Wasp_Err_BadArgument;
  StrokeContext c{};
  c.style = style;
  c.destination = path;
  return kCaps[cap](&c, quad, atEnd);
}
}  // namespace

// For this and the three functions below, a nonzero atEnd caps the q2 and q3 end of the quad and
// zero the q0 and q1 end.
long Wasp_Stroke_buttCap(const Wasp_StrokeQuad *quad, const Wasp_StrokeStyle *style, int atEnd, Wasp_Path *path) {
  return buildCap(Wasp_Cap_Butt, quad, style, atEnd, path);
}
long Wasp_Stroke_roundCap(const Wasp_StrokeQuad *quad, const Wasp_StrokeStyle *style, int atEnd, Wasp_Path *path) {
  return buildCap(Wasp_Cap_Round, quad, style, atEnd, path);
}
long Wasp_Stroke_squareCap(const Wasp_StrokeQuad *quad, const Wasp_StrokeStyle *style, int atEnd, Wasp_Path *path) {
  return buildCap(Wasp_Cap_Square, quad, style, atEnd, path);
}
long Wasp_Stroke_triangleCap(const Wasp_StrokeQuad *quad, const Wasp_StrokeStyle *style, int atEnd, Wasp_Path *path) {
  return buildCap(Wasp_Cap_Triangle, quad, style, atEnd, path);
}
