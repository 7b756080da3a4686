// Three readers of finished paths: the rectangle test, arrowhead shortening and the debug listing.
#include "fixed_internal.h"
#include "pal/ustr.h"
#include "pal/veneers.h"
#include "path_internal.h"
#include "wasp/bbox.h"
#include "wasp/errors.h"

using namespace wasp;

namespace {

// ---------------------------------------------------------------------------------------------
// Rectangle test.
// ---------------------------------------------------------------------------------------------

struct RectTest {
  BoundingBox box;
  Wasp_Point first;
  // Corners accepted so far: 1 after the move, 4 after three edges, and 5 once a fourth line or a
  // close has returned to the start.
  int32_t count;
  bool vertical;  // the first edge is vertical
  bool closed;
};

long testRectMove(const int32_t *points, void *user, const int32_t *, const int32_t *) {
  auto *t = static_cast<RectTest *>(user);
  // The move is ignored, but anything drawn after it fails, because a count of 5 matches no case
  // in testRectLine.
  if (t->count == 5) return 0;  // a move after a complete rectangle
  if (t->count > 0 || t->closed) return Wasp_Err_NotFound;
  t->first = {points[0], points[1]};
  BoundingBox_update(&t->box, t->first);
  t->count = 1;
  return 0;
}

// Checks each edge by its position. For (0,0), (10,0), (10,5), (0,5) the first edge is horizontal,
// the second must be vertical, and the third must be horizontal and end at x = 0, the first
// corner's x. A fourth line must end exactly on the first corner.
long testRectLine(const int32_t *points, void *user, const int32_t *previous, const int32_t *) {
  auto *t = static_cast<RectTest *>(user);
  if (t->closed || previous == nullptr) return Wasp_Err_NotFound;
  Wasp_Point p = {previous[0], previous[1]}, n = {points[0], points[1]};
  bool horizontal = n.y == p.y, vertical = n.x == p.x;
  bool ok = false;
  switch (t->count) {
    case 1:
      ok = horizontal || vertical;
      // A first edge of zero length counts as horizontal.
      t->vertical = vertical && !horizontal;
      break;
    case 2:
      ok = t->vertical ? horizontal : vertical;
      break;
    case 3:
      ok = t->vertical ? (vertical && n.y == t->first.y) : (horizontal && n.x == t->first.x);
      break;
    case 4:
      ok = n.x == t->first.x && n.y == t->first.y;
      break;
    default:
      break;
  }
  if (!ok) return Wasp_Err_NotFound;
  BoundingBox_update(&t->box, n);
  t->count++;
  return 0;
}

// Closing after three edges stands in for the fourth. After an explicit fourth line the count is
// already 5 and stays so; a second close is refused.
long testRectClose(const int32_t *, void *user, const int32_t *, const int32_t *) {
  auto *t = static_cast<RectTest *>(user);
  if (t->closed) return Wasp_Err_NotFound;
  t->closed = true;
  if (t->count == 4) t->count = 5;
  return 0;
}

long testRectInvalid(const int32_t *, void *, const int32_t *, const int32_t *) { return Wasp_Err_NotFound; }

constexpr Wasp_Path_ElementFn kBad = Wasp_Path_processElementsBadTag;

// Gaps and curves rule a rectangle out. The null slot 0 lets a subpath that was never closed
// through.
const Wasp_Path_ElementFns funcs_testRect = {{nullptr, testRectInvalid, kBad, kBad, testRectClose, testRectLine,
                                              testRectInvalid, testRectInvalid, kBad, testRectMove, kBad, kBad, kBad,
                                              kBad, kBad, kBad}};

// ---------------------------------------------------------------------------------------------
// Arrowheads.
// ---------------------------------------------------------------------------------------------

// Where the circle of the radius around c meets the segment a to b: the root within the segment nearest
// its far end, else the other one within it; 0 when neither root lies on the segment.
int getIntersectionCircleLineSeg(Wasp_Point c, Wasp_Point a, Wasp_Point b, Wasp_Point *out, double radius) {
  double dx = static_cast<double>(b.x) - a.x, dy = static_cast<double>(b.y) - a.y;
  double fx = static_cast<double>(a.x) - c.x, fy = static_cast<double>(a.y) - c.y;
  double qa = dx * dx + dy * dy, qb = 2 * (fx * dx + fy * dy), qc = fx * fx + fy * fy - radius * radius;
  double disc = qb * qb - 4 * qa * qc;
  // A negative discriminant means the line misses the circle, and qa is 0 when a and b coincide,
  // which would divide by zero below.
  if (disc < 0 || qa == 0) return 0;
  double root = Pal_sqrt(disc);
  // t runs from 0 at a to 1 at b, and t1 is the larger root. With c and a at (0, 0), b at (10, 0)
  // and radius 4, qa is 100, qb 0 and qc -16, so t1 is 80 / 200 = 0.4 and the point is (4, 0).
  double t1 = (-qb + root) / (2 * qa), t2 = (-qb - root) / (2 * qa);
  double t;
  if (t1 >= 0 && t1 <= 1)
    t = t1;
  else if (t2 >= 0 && t2 <= 1)
    t = t2;
  else
    return 0;
  *out = {truncToInt32(a.x + t * dx), truncToInt32(a.y + t * dy)};
  return 1;
}

// Moves the end P back towards Q by the length, or, when the first segment is too short, onto the next
// segment Q to R.
void adjust(int32_t *p, int32_t *q, const int32_t *r, int32_t length) {
  if (p == nullptr || q == nullptr || length <= 0) return;
  double ex = static_cast<double>(q[0]) - p[0], ey = static_cast<double>(q[1]) - p[1];
  int64_t d = static_cast<int64_t>(Pal_sqrt(ex * ex + ey * ey));
  // Points less than one unit apart give no usable direction, and d is the divisor below.
  if (d <= 0) return;
  if (d > length) {
    // With P at (0, 0), Q at (100, 0) and a length of 30, P moves to (30, 0).
    p[0] = static_cast<int32_t>(p[0] + int64_t{length} * (int64_t{q[0]} - p[0]) / d);
    p[1] = static_cast<int32_t>(p[1] + int64_t{length} * (int64_t{q[1]} - p[1]) / d);
    return;
  }
  if (r == nullptr) return;
  Wasp_Point pp = {p[0], p[1]}, qq = {q[0], q[1]}, rr = {r[0], r[1]}, x, y;
  // The extra 10 units put the new Q beyond the new P, so a short piece remains to give the end a
  // direction. With P (0, 0), Q (20, 0), R (100, 0) and length 30, Q becomes (40, 0) and P (30,
  // 0). Both points are found before either is stored, so a miss leaves the path as it was.
  if (!getIntersectionCircleLineSeg(pp, qq, rr, &x, static_cast<double>(length) + 10)) return;
  if (!getIntersectionCircleLineSeg(pp, pp, x, &y, static_cast<double>(length))) return;
  q[0] = x.x, q[1] = x.y;
  p[0] = y.x, p[1] = y.y;
}

// ---------------------------------------------------------------------------------------------
// Listing.
// ---------------------------------------------------------------------------------------------

void piece(FILE *sink, const char *label, const int32_t *p, bool last) {
  // Coordinates are 16.16 fixed point: 98304 prints as 1.5.
  ufprintfchar(sink, "%s(%f,%f)%s", label, p[0] / 65536.0, p[1] / 65536.0, last ? ". " : ",");
}

long dumpLine(const int32_t *points, void *user, const int32_t *, const int32_t *) {
  auto *sink = static_cast<FILE *>(user);
  // The start is read from the two words before this element's tag, where the preceding element's
  // last point lies. The compressed walk lays out its local array the same way.
  piece(sink, "line:start=", points - 3, false);
  piece(sink, "end=", points, true);
  return 0;
}

long dumpQuadratic(const int32_t *points, void *user, const int32_t *, const int32_t *) {
  auto *sink = static_cast<FILE *>(user);
  piece(sink, "bezier:start=", points - 3, false);
  piece(sink, "ctrl=", points, false);
  piece(sink, "end=", points + 2, true);
  return 0;
}

long dumpCubic(const int32_t *points, void *user, const int32_t *, const int32_t *) {
  auto *sink = static_cast<FILE *>(user);
  piece(sink, "bezier:start=", points - 3, false);
  piece(sink, "ctrl1=", points, false);
  piece(sink, "ctrl2=", points + 2, false);
  piece(sink, "end=", points + 4, true);
  return 0;
}

long dumpGap(const int32_t *points, void *user, const int32_t *, const int32_t *start) {
  // A gap outside an open subpath is left out of the listing.
  if (start == nullptr) return 0;
  auto *sink = static_cast<FILE *>(user);
  piece(sink, "gap:start=", points - 3, false);
  piece(sink, "end=", points, true);
  return 0;
}

long dumpClose(const int32_t *, void *user, const int32_t *previous, const int32_t *start) {
  if (previous == nullptr || start == nullptr) return 0;
  auto *sink = static_cast<FILE *>(user);
  piece(sink, "close:start=", previous, false);
  piece(sink, "end=", start, true);
  return 0;
}

// Runs from slot 0 when the walk ends inside an open subpath, and from dumpMove when a new move
// interrupts one.
long dumpOpen(const int32_t *, void *user, const int32_t *previous, const int32_t *start) {
  if (previous == nullptr || start == nullptr) return 0;
  auto *sink = static_cast<FILE *>(user);
  piece(sink, "open:start=", previous, false);
  piece(sink, "end=", start, true);
  return 0;
}

long dumpMove(const int32_t *points, void *user, const int32_t *previous, const int32_t *start) {
  // Start still belongs to the subpath before this move. It is null after a close, and then no
  // open line is printed.
  dumpOpen(nullptr, user, previous, start);
  piece(static_cast<FILE *>(user), "move to ", points, true);
  return 0;
}

const Wasp_Path_ElementFns funcs_dump = {{dumpOpen, dumpGap, kBad, kBad, dumpClose, dumpLine, dumpQuadratic, dumpCubic,
                                          kBad, dumpMove, kBad, kBad, kBad, kBad, kBad, kBad}};

}  // namespace

int Wasp_Path_testRect(WenaxContext *, const Wasp_Path *path, BoundingBox *out) {
  RectTest t = {BoundingBox_empty, {0, 0}, 0, false, false};
  if (Wasp_Path_processElements(path, &funcs_testRect, &t) != 0) return 0;
  // Four corners without a close are accepted too, the last edge being implied. An empty path ends
  // with a count of 0 and fails here.
  if (t.count != 4 && t.count != 5) return 0;
  // Edges that fold back on themselves can pass the edge checks, so a box without width or height
  // is turned away here. The output is written only on success.
  if (t.box.x0 >= t.box.x1 || t.box.y0 >= t.box.y1) return 0;
  *out = t.box;
  return 1;
}

// Walks the elements to find the two outermost points and their neighbours, then shifts them in
// place. The pointers aim into the path's buffer, so nothing here may reallocate it. The path has
// to be uncompressed, as tags are read directly.
long Wasp_Path_moveArrowHeads(Wasp_Path *path, int32_t startLength, int32_t endLength) {
  if (path == nullptr || (startLength == 0 && endLength == 0) || startLength < 0 || endLength < 0) return 0;
  int32_t *first = nullptr, *second = nullptr, *third = nullptr;
  int32_t *last = nullptr, *before = nullptr, *beforeThat = nullptr;
  int32_t *w = path->buffer;
  while (w < path->end) {
    int32_t tag = w[0];
    int32_t n = tag & 3;
    if (path->end - w < 1 + 2 * n) break;
    switch (tag) {
      case Wasp_Path_Move:
      case Wasp_Path_Gap:
        if (first == nullptr) first = w + 1;
        last = w + 1;
        break;
      case Wasp_Path_Line:
        if (second == nullptr)
          second = w + 1;
        else if (third == nullptr)
          third = w + 1;
        beforeThat = before;
        before = last;
        last = w + 1;
        break;
      case Wasp_Path_Cubic:
        if (second == nullptr) {
          // The first control point lies on the curve's tangent at its start, so it serves as the
          // neighbour that gives the direction.
          second = w + 1;
          third = w + 3;
        }
        beforeThat = w + 1;
        before = w + 3;
        last = w + 5;
        break;
      case Wasp_Path_Close:
        // A closed subpath has no free ends, so its points are forgotten. If the path ends with a
        // close, both adjust calls get null and change nothing.
        first = second = third = last = before = beforeThat = nullptr;
        break;
      default:
        // Quadratics end up here as well. The error comes before any point has been moved.
        return Wasp_Err_BadTag;
    }
    w += 1 + 2 * n;
  }
  adjust(first, second, third, startLength);
  // On a single line both calls work on the same two points, and this one sees the start already
  // moved. From (0, 0) to (100, 0) with lengths 20 and 30, the start goes to (20, 0), then the end
  // goes to 100 + 30 * (20 - 100) / 80 = 70.
  adjust(last, before, beforeThat, endLength);
  return 0;
}

// The count is printed before the walk, so it appears even if a refused tag then ends the listing
// with an error.
long Wasp_Path_dump(FILE *sink, const Wasp_Path *path) {
  ufprintfchar(sink, " (%d elements)", path->count);
  return Wasp_Path_processElements(path, &funcs_dump, sink);
}
