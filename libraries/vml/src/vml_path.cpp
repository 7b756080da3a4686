// The VML shape path language: commands and their number groups, relative moves, lines and curves, the
// elliptic arcs and quadrants, fill and stroke switches, and the finished subpaths scaled to the shape.
#include "vml/vml_path.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "edr/style.h"
#include "vml_internal.h"
#include "wasp/path.h"
#include "wasp/types.h"

using namespace vml_internal;

namespace {

constexpr double kPi = 3.14159265358979323846;

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A coordinate of the text, kept where negating it cannot overflow.
int32_t coordinate(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < -INT32_MAX) return -INT32_MAX;
  return int32_t(v);
}

// The addition runs in 64 bits and the result saturates, so a relative move far out of range ends
// at the limit: 2000000000 + 2000000000 gives 2147483647 instead of wrapping.
int32_t sum(int64_t a, int64_t b) { return coordinate(a + b); }

// One interpretation of a path text. It owns the path under construction and the number list,
// which its destructor frees on each way out of Vml_drawShapePath; the shape and the user datum
// are borrowed.
struct State {
  Vml_Obj *shape;
  Vml_PathAppender appender;
  void *user;
  Wasp_Path *path = nullptr;
  bool noFill = false;
  bool noStroke = false;
  NumberList numbers{};

  ~State() {
    Wasp_Path_destroy(path);
    NumberList_free(&numbers);
  }

  // "nf" and "ns" last for one finished subpath: finish() calls this after handing a path over,
  // which puts the shape's own fill and stroke settings back.
  void resetFlags() {
    noFill = shape->fill.on == 0;
    noStroke = shape->stroked == 0;
  }

  // The numbers after a command; white space between them separates them too.
  long read(const char **p, const char *end) {
    // parseNumbers appends, so the numbers of the previous command have to go first.
    NumberList_free(&numbers);
    return parseNumbers(shape, *p, end, p, &numbers, true);
  }
  // The index is not checked here; each caller tests that a complete group lies below
  // numbers.count before it asks for the group's values.
  int32_t x(int32_t i) const { return coordinate(numbers.values[i]); }
  // y values are negated: the text's y axis points down.
  int32_t y(int32_t i) const { return -coordinate(numbers.values[i]); }

  bool current(Wasp_Point *point) const { return Wasp_Path_endPoint(path, point) != 0; }

  long finish() {
    // An "e" with nothing drawn since the last one appends nothing and leaves the flags alone, so
    // "nf e" still applies to the subpath that follows.
    if (path->count == 0) return 0;
    // The scale is a 16.16 ratio: width 200 over a coordinate width of 1000 gives 200 * 65536 /
    // 1000 = 13107, about 0.2. A zero coordinate extent gives scale 0 rather than a division by
    // zero.
    auto ratio = [](int32_t extent, int32_t coordinateExtent) -> int32_t {
      if (coordinateExtent == 0) return 0;
      return clamp32(int64_t(extent) * 0x10000 / coordinateExtent);
    };
    Wasp_Transform scale{ratio(shape->width, shape->coordWidth), 0, 0, ratio(shape->height, shape->coordHeight), 0, 0};
    long err = Wasp_Path_transform(path, path, &scale);
    if (err != 0) return err;
    // The member is cleared before the call, so the destructor does not touch a path that the
    // appender was given, even when the appender returns an error.
    Wasp_Path *done = path;
    path = nullptr;
    err = appender(user, done, Vml_pathStyle(shape, !noStroke, !noFill), shape);
    if (err != 0) return err;
    resetFlags();
    return Wasp_Path_create(&path, Wasp_Path_DefaultResolution);
  }
};

BoundingBox box(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
  return BoundingBox{coordinate(x0), coordinate(y0), coordinate(x1), coordinate(y1)};
}

// "ae" and "al": centre, radii, start angle and sweep (16.16 degrees).
long angleEllipse(State &s) {
  long err = 0;
  for (int32_t i = 0; err == 0 && i + 6 <= s.numbers.count; i += 6) {
    // ry is read with x() because a radius is a size and must not be negated as a y position is.
    int64_t cx = s.x(i), cy = s.y(i + 1), rx = s.x(i + 2), ry = s.x(i + 3);
    double start = double(s.x(i + 4)) / 65536.0 * kPi / 180.0;
    // Start and sweep are added as doubles, since two large 32-bit values could overflow as
    // integers. 5898240 / 65536 is 90 degrees, or pi / 2.
    double end = (double(s.x(i + 4)) + double(s.x(i + 5))) / 65536.0 * kPi / 180.0;
    BoundingBox b = box(cx - rx, cy - ry, cx + rx, cy + ry);
    if (s.x(i + 5) < 0) std::swap(b.y0, b.y1);
    err = Wasp_Path_arcTo(s.path, &b, truncate32(double(cx) + double(rx) * std::cos(start)),
                          truncate32(double(cy) + double(rx) * std::sin(start)),
                          truncate32(double(cx) + double(rx) * std::cos(end)),
                          truncate32(double(cy) + double(rx) * std::sin(end)));
  }
  return err;
}

// "wa", "wr" and, with the box's y values exchanged, "at", "ar": a box and two points.
long boxArc(State &s, bool exchange) {
  long err = 0;
  for (int32_t i = 0; err == 0 && i + 8 <= s.numbers.count; i += 8) {
    BoundingBox b = box(s.x(i), s.y(i + 1), s.x(i + 2), s.y(i + 3));
    if (exchange) std::swap(b.y0, b.y1);
    err = Wasp_Path_arcTo(s.path, &b, s.x(i + 4), s.y(i + 5), s.x(i + 6), s.y(i + 7));
  }
  return err;
}

// "qx" and "qy": quarter ellipses from the current point, alternating their starting direction.
long quadrants(State &s, bool startHorizontal) {
  Wasp_Point p{};
  if (!s.current(&p) || s.numbers.count < 2) return 0;
  int64_t dx = int64_t(s.x(0)) - p.x;
  int64_t slope = dx == 0 ? 0 : (int64_t(s.y(1)) - p.y) * 0x10000 / dx;
  // The direction is chosen once, from the first end point. From (0, 0), "qx100,100" is stored as
  // (100, -100): slope -65536, so the box's y values are exchanged. A zero dx counts as slope 0
  // and exchanges nothing.
  bool exchange = startHorizontal ? slope < 0 : slope > 0;
  long err = 0;
  for (int32_t i = 0; err == 0 && i + 2 <= s.numbers.count; i += 2) {
    Wasp_Point q{s.x(i), s.y(i + 1)};
    bool horizontal = ((i / 2) % 2 == 0) == startHorizontal;
    // A quarter that leaves horizontally has its centre straight above or below its start: from
    // (0, 0) to (100, -100) the centre is (0, -100) and both radii are 100.
    int64_t cx = horizontal ? p.x : q.x;
    int64_t cy = horizontal ? q.y : p.y;
    int64_t rx = std::llabs(int64_t(q.x) - p.x), ry = std::llabs(int64_t(q.y) - p.y);
    BoundingBox b = box(cx - rx, cy - ry, cx + rx, cy + ry);
    if (exchange) std::swap(b.y0, b.y1);
    err = Wasp_Path_arcTo(s.path, &b, p.x, p.y, q.x, q.y);
    p = q;
  }
  return err;
}

// "qb": quadratic Béziers, each controlled by the point before its end.
long quadraticBeziers(State &s) {
  if (s.numbers.count < 4) return 0;
  // The first pair is only a control point; every later pair is the end of one curve and the
  // control point of the next.
  int32_t px = s.x(0), py = s.y(1);
  long err = 0;
  for (int32_t i = 2; err == 0 && i + 2 <= s.numbers.count; i += 2) {
    err = Wasp_Path_quadraticTo(s.path, px, py, s.x(i), s.y(i + 1));
    px = s.x(i);
    py = s.y(i + 1);
  }
  return err;
}

// "t", "r" and "v": every group relative to the point where the command started.
long relative(State &s, char command) {
  Wasp_Point start{};
  // The result can be ignored because interpret() has already checked that there is a current
  // point. Start holds stored coordinates, so y offsets are added after negation: start (100, -50)
  // with "r10,20" leads to (110, -70).
  s.current(&start);
  long err = 0;
  int32_t group = command == 'v' ? 6 : 2;
  for (int32_t i = 0; err == 0 && i + group <= s.numbers.count; i += group) {
    if (command == 't') {
      err = Wasp_Path_moveTo(s.path, sum(start.x, s.x(i)), sum(start.y, s.y(i + 1)));
    } else if (command == 'r') {
      err = Wasp_Path_lineTo(s.path, sum(start.x, s.x(i)), sum(start.y, s.y(i + 1)));
    } else {
      err = Wasp_Path_bezierTo(s.path, sum(start.x, s.x(i)), sum(start.y, s.y(i + 1)), sum(start.x, s.x(i + 2)),
                               sum(start.y, s.y(i + 3)), sum(start.x, s.x(i + 4)), sum(start.y, s.y(i + 5)));
    }
  }
  return err;
}

long absolute(State &s, char command) {
  long err = 0;
  if (command == 'm') {
    if (s.numbers.count >= 2) err = Wasp_Path_moveTo(s.path, s.x(0), s.y(1));
  } else if (command == 'l') {
    for (int32_t i = 0; err == 0 && i + 2 <= s.numbers.count; i += 2)
      err = Wasp_Path_lineTo(s.path, s.x(i), s.y(i + 1));
  } else {
    for (int32_t i = 0; err == 0 && i + 6 <= s.numbers.count; i += 6)
      err = Wasp_Path_bezierTo(s.path, s.x(i), s.y(i + 1), s.x(i + 2), s.y(i + 3), s.x(i + 4), s.y(i + 5));
  }
  return err;
}

long interpret(State &s, const char *p, const char *end) {
  long err = 0;
  // Each branch must move p forward, or the loop would not end; characters that belong to no
  // command are passed over one at a time.
  while (err == 0) {
    p = skipSpace(p, end);
    if (p >= end) break;
    char c = *p;
    char next = p + 1 < end ? p[1] : '\0';
    switch (c) {
      case 'm':
      case 'l':
      case 'c':
        ++p;
        err = s.read(&p, end);
        if (err == 0) err = absolute(s, c);
        break;
      case 'x':
        ++p;
        err = Wasp_Path_close(s.path);
        break;
      case 'e':
        ++p;
        err = s.finish();
        break;
      case 't':
      case 'r':
      case 'v': {
        ++p;
        Wasp_Point point{};
        // Without a current point the numbers are skipped as characters that are no command.
        if (!s.current(&point)) break;
        err = s.read(&p, end);
        if (err == 0) err = relative(s, c);
        break;
      }
      case 'n':
        if (next == 'f')
          s.noFill = true;
        else if (next == 's')
          s.noStroke = true;
        p += isLetter(next) ? 2 : 1;
        break;
      case 'a':
      case 'w':
      case 'q': {
        p += isLetter(next) ? 2 : 1;
        bool ellipse = c == 'a' && (next == 'e' || next == 'l');
        bool arc = c == 'a' && (next == 't' || next == 'r');
        bool clockwise = c == 'w' && (next == 'a' || next == 'r');
        bool quadrant = c == 'q' && (next == 'x' || next == 'y');
        bool bezier = c == 'q' && next == 'b';
        // An unknown pair is consumed with both letters, so its second one is not taken for a
        // command, and its numbers fall to the default branch.
        if (!ellipse && !arc && !clockwise && !quadrant && !bezier) break;
        err = s.read(&p, end);
        if (err != 0) break;
        if (ellipse)
          err = angleEllipse(s);
        else if (arc || clockwise)
          err = boxArc(s, arc);
        else if (quadrant)
          err = quadrants(s, next == 'x');
        else
          err = quadraticBeziers(s);
        break;
      }
      case 'h':
        p += isLetter(next) ? 2 : 1;
        break;
      default:
        ++p;
        break;
    }
  }
  // A text that does not end in "e" still delivers its last subpath; after a final "e" the path is
  // empty and nothing more is appended.
  if (err == 0) err = s.finish();
  return err;
}

}  // namespace

int32_t Vml_pathStyle(const Vml_Obj *shape, bool stroke, bool fill) {
  bool gradient = shape != nullptr &&
                  (shape->fill.type == Vml_FillType_Gradient || shape->fill.type == Vml_FillType_GradientRadial);
  if (stroke && fill)
    return gradient ? Edr_Style_PropertyValue_GradientFilledAndStroked : Edr_Style_PropertyValue_FilledAndStroked;
  if (stroke) return Edr_Style_PropertyValue_Stroked;
  if (fill) return gradient ? Edr_Style_PropertyValue_GradientFilled : Edr_Style_PropertyValue_Filled;
  return 0;
}

long Vml_drawShapePath(Vml_Obj *shape, Vml_PathAppender appender, void *user) {
  // Missing arguments are an error, 16, while an object of another kind or without a path text is
  // a success that draws nothing.
  if (shape == nullptr || appender == nullptr) return 16;
  if (shape->kind != Vml_Kind_Shape && shape->kind != Vml_Kind_ShapeType) return 0;
  const char *text = shape->u.shape.path;
  if (text == nullptr) return 0;
  State s{shape, appender, user};
  s.resetFlags();
  long err = Wasp_Path_create(&s.path, Wasp_Path_DefaultResolution);
  if (err != 0) return err;
  return interpret(s, text, textEnd(text));
}
