// Freeform shapes: the sub-paths of an Office Art outline built from its vertex, segment and guide arrays,
// and its escape segments.
#include <atomic>
#include <cstdint>

#include "layout/drawing.h"
#include "layout/errors.h"
#include "layout/freeform.h"
#include "layout/shape.h"
#include "wasp/path.h"
#include "wasp/types.h"

namespace {

using P = Edr_Style_PropertyType;

// Null until Layout_installFreeformCommand stores a handler. freeForm loads it once per call, so a
// single outline is read by one handler throughout.
std::atomic<Layout_FreeformCommandFn> commandFn{nullptr};

// Segment words: the type in bits 13 to 15, the count in bits 0 to 12; escapes keep their code in bits 8 to
// 12 and their vertex count in bits 0 to 7.
constexpr uint32_t kTypeShift = 13;
constexpr uint32_t kCountMask = 0x1FFF;
constexpr uint32_t kEscapeCodeShift = 8;
constexpr uint32_t kEscapeCodeMask = 0x1F;
constexpr uint32_t kByteMask = 0xFF;
// The type field has three bits, so a word can also hold 7; walkSegments passes over it without
// reading a vertex.
enum : uint32_t { kLine = 0, kCurve = 1, kMove = 2, kClose = 3, kEnd = 4, kEscape = 5, kClientEscape = 6 };
// A vertex coordinate naming a guide.
constexpr uint32_t kGuideVertex = 0x80000000u;

struct Point {
  int32_t x, y;
};

// The vertices of one outline: 8-byte signed pairs that may name guides, or 4-byte unsigned pairs.
struct Vertices {
  // Points at the caller's own cursor, so each read here also moves it for the caller and for an
  // escape that shares it.
  const uint8_t **cursor;
  const uint8_t *end;
  int is32;
  const Layout_FreeformGuides *guides;
  Layout_ShapeFrame *frame;

  size_t size() const { return is32 ? 8 : 4; }
  // Divides the bytes left rather than multiplying n, so a large n cannot overflow. With 20 bytes
  // left and 8-byte vertices there are two, so has(3) is false. The cursor test comes first
  // because a negative difference would turn into a huge size_t.
  bool has(size_t n) const { return *cursor <= end && size_t(end - *cursor) / size() >= n; }
  int32_t coordinate(uint32_t raw, const Wasp_Path *path) const {
    // Wraps around for an ordinary coordinate, which the raw >= kGuideVertex test then rejects.
    // 0x80000002 gives index 2 and takes that guide's value if the list has more than two guides;
    // otherwise the raw bits are returned as a signed number.
    uint32_t i = raw - kGuideVertex;
    if (guides != nullptr && raw >= kGuideVertex && i < uint32_t(kLayout_FreeformMaxGuides) &&
        i < uint32_t(guides->count))
      return handleGuide(frame, path, guides, int32_t(i));
    return int32_t(raw);
  }
  // The next vertex, false (nothing read) when none remains.
  bool next(Point *p, const Wasp_Path *path) {
    if (!has(1)) return false;
    const uint8_t *v = *cursor;
    if (is32) {
      p->x = coordinate(le32(v), path);
      p->y = coordinate(le32(v + 4), path);
    } else {
      // The short form is unsigned, 0 to 65535, and never goes through coordinate, so it cannot
      // name a guide.
      p->x = int32_t(v[0] | v[1] << 8);
      p->y = int32_t(v[2] | v[3] << 8);
    }
    *cursor += size();
    return true;
  }
  // When fewer than n vertices remain, the cursor goes to the end, so every later read fails too
  // instead of taking the leftovers for something else.
  bool skip(uint32_t n) {
    if (!has(n)) {
      *cursor = end;
      return false;
    }
    *cursor += size() * n;
    return true;
  }
  static uint32_t le32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  }
};

bool hasCurrentPoint(const Wasp_Path *path) {
  Wasp_Point p;
  return Wasp_Path_endPoint(path, &p) != 0;
}

// Appends an element with a new path.
long addElement(Layout_FreeformPaths *paths) {
  Layout_FreeformPathElement e{};
  if (Wasp_Path_create(&e.path, kLayout_ShapePathResolution) != 0) return layout_err::kNoMemory;
  return Layout_FreeformPaths_add(paths, &e);
}

// The last element is the one being built. Ask again after addElement, since the answer changes
// with it.
Layout_FreeformPathElement *current(Layout_FreeformPaths *paths) {
  return paths->count > 0 ? &paths->elements[paths->count - 1] : nullptr;
}

// Drops an empty last element.
void dropEmptyLast(Layout_FreeformPaths *paths) {
  Layout_FreeformPathElement *e = current(paths);
  // addElement runs before the first segment and again at an end, so an array that finishes with
  // an end leaves an element with nothing in it. Dropping it can bring the count to zero.
  if (e != nullptr && (e->path == nullptr || Wasp_Path_isEmpty(e->path))) {
    destroyPathsElement(e);
    paths->count--;
  }
}

// The array of a property with its element size.
struct Array {
  const uint8_t *bytes = nullptr;
  int64_t count = 0;
  int64_t size = 0;
};
Array arrayOf(const Edr_Style_Property *p) {
  Array a;
  if (p == nullptr) return a;
  a.bytes = static_cast<const uint8_t *>(Edr_Style_getPropertyArray(p, &a.count, &a.size));
  // Anything unusable becomes the empty Array, so callers need only test bytes. The division
  // ensures that count * size, which they use to find the end, fits in 64 bits.
  if (a.bytes == nullptr || a.count <= 0 || a.size <= 0 || a.count > INT64_MAX / a.size) a = Array{};
  return a;
}

// What the interpreter hands back to the escape handler.
struct Run {
  Layout_ShapeFrame *frame;
  Layout_FreeformPaths *paths;
};

// The guided walk: every segment of the array on the list's elements, until the vertices run out.
long walkSegments(Layout_ShapeFrame *frame, Layout_FreeformPaths *paths, const Array &segments, Vertices &v) {
  bool ranOut = false;
  for (int64_t s = 0; s < segments.count && !ranOut; ++s) {
    const uint8_t *w = segments.bytes + s * 2;
    // Little-endian: 0x2003 has type 1 and count 3, three curves taking nine vertices.
    uint32_t word = uint32_t(w[0] | w[1] << 8);
    uint32_t count = word & kCountMask;
    // Fetched for each segment because an end may have opened a new element.
    Wasp_Path *path = current(paths)->path;
    Point p[3];
    switch (word >> kTypeShift) {
      case kLine:
      case kCurve: {
        // With no point to start from, one vertex beyond the count is used as the start: a line
        // segment of count 2 then reads three vertices.
        if (!hasCurrentPoint(path)) {
          if (!v.next(&p[0], path)) {
            // The break leaves only the switch; the flag is what stops the outer loop.
            ranOut = true;
            break;
          }
          if (long err = Wasp_Path_moveTo(path, p[0].x, p[0].y)) return err;
        }
        bool curve = word >> kTypeShift == kCurve;
        for (uint32_t i = 0; i < count && !ranOut; ++i) {
          if (!curve) {
            if (!v.next(&p[0], path)) {
              ranOut = true;
              break;
            }
            if (long err = Wasp_Path_lineTo(path, p[0].x, p[0].y)) return err;
            continue;
          }
          // All three points are checked for before any is read, so no curve is built from a
          // partial set and the results of next can be ignored below.
          if (!v.has(3)) {
            ranOut = true;
            break;
          }
          for (Point &q : p) v.next(&q, path);
          if (long err = Wasp_Path_bezierTo(path, p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y)) return err;
        }
        break;
      }
      case kMove:
        if (!v.next(&p[0], path)) {
          ranOut = true;
          break;
        }
        if (long err = Wasp_Path_moveTo(path, p[0].x, p[0].y)) return err;
        break;
      case kClose:
        if (long err = Wasp_Path_close(path)) return err;
        break;
      case kEnd:
        // Opens a new element only after a path with content, so repeated ends do not pile up
        // empty ones.
        if (!Wasp_Path_isEmpty(path))
          if (long err = addElement(paths)) return err;
        break;
      case kEscape:
        // The escape moves the same cursor. It returns 0 even when vertices run short, and the
        // next segment that needs one ends the walk.
        if (long err = freeFormEscape(paths, path, v.cursor, v.end, v.is32, word, v.guides, frame)) return err;
        break;
      // The low byte counts groups of three vertices: 0xC002 passes over six.
      case kClientEscape:
        // The host's own data: skipped.
        if (!v.skip(3 * (count & kByteMask))) ranOut = true;
        break;
      default:
        break;
    }
  }
  return 0;
}

}  // namespace

void Layout_installFreeformCommand(Layout_FreeformCommandFn command) {
  commandFn.store(command, std::memory_order_release);
}

long freeFormEscape(Layout_FreeformPaths *paths, Wasp_Path *path, const uint8_t **cursor, const uint8_t *end, int is32,
                    uint32_t segment, const Layout_FreeformGuides *guides, Layout_ShapeFrame *frame) {
  if (paths == nullptr || path == nullptr || cursor == nullptr || *cursor == nullptr) return 0;
  Vertices v{cursor, end, is32, guides, frame};
  // 0xAA01 gives code 10 and n 1.
  uint32_t code = (segment >> kEscapeCodeShift) & kEscapeCodeMask;
  int32_t n = int32_t(segment & kByteMask);
  Layout_FreeformPathElement *element = current(paths);
  Point p[4];
  switch (code) {
    case 0:  // extension
    case 9:  // quadratic Bézier
      v.skip(uint32_t(n));
      return 0;
    case 1:  // angle ellipse to
    case 2:  // angle ellipse
      for (; n > 0; n -= 3) v.skip(3);
      return 0;
    case 3:  // arc to
    case 4:  // arc
    case 5:  // clockwise arc to
    case 6:  // clockwise arc
      // The shape's y axis is turned over when it is displayed, so the clockwise arcs run the other way here.
      for (; n >= 4; n -= 4) {
        if (!v.has(4)) return 0;
        for (Point &q : p) v.next(&q, path);
        BoundingBox box{p[0].x, p[0].y, p[1].x, p[1].y};
        long err = code <= 4 ? Wasp_Path_clockwiseArcTo(path, &box, p[2].x, p[2].y, p[3].x, p[3].y)
                             : Wasp_Path_arcTo(path, &box, p[2].x, p[2].y, p[3].x, p[3].y);
        if (err != 0) return err;
      }
      return 0;
    case 7:  // elliptical quadrant X
    case 8:  // elliptical quadrant Y
      // Each vertex becomes a straight line to it.
      for (int32_t i = 0; i < n; ++i) {
        if (!v.next(&p[0], path)) return 0;
        if (long err = Wasp_Path_lineTo(path, p[0].x, p[0].y)) return err;
      }
      return 0;
    case 10:  // no fill
    case 11:  // no line
      // The flag belongs to the element being built, and so covers its whole path.
      if (element != nullptr) (code == 10 ? element->noFill : element->noLine) = 1;
      if (!hasCurrentPoint(path) && !v.skip(1)) return 0;
      v.skip(uint32_t(n));
      return 0;
    case 21:  // fill colour
    case 22:  // line colour
      // The colour is carried in x, and y is unused. The vertex is read before the element is
      // tested, so it is consumed either way.
      if (!v.next(&p[0], path) || element == nullptr) return 0;
      if (code == 21) {
        Layout_Drawing_getEdrColour(frame, uint32_t(p[0].x), &element->fillColour);
        element->hasFillColour = 1;
      } else {
        Layout_Drawing_getEdrColour(frame, uint32_t(p[0].x), &element->lineColour);
        element->hasLineColour = 1;
      }
      return 0;
    default:
      return 0;
  }
}

long Layout_freeformEscapeHandler(void *context, Wasp_Path *path, const uint8_t **cursor, const uint8_t *end, int is32,
                                  uint32_t segment, Layout_FreeformPointFn, void *) {
  auto *run = static_cast<Run *>(context);
  if (run == nullptr) return 0;
  // No guides are passed, so coordinates are taken as they are stored.
  return freeFormEscape(run->paths, path, cursor, end, is32, segment, nullptr, run->frame);
}

long freeForm(Layout_ShapeFrame *frame, Layout_FreeformPaths *paths, const Edr_Style_Property *vertices,
              const Edr_Style_Property *segments) {
  Layout_FreeformCommandFn command = commandFn.load(std::memory_order_acquire);
  Array v = arrayOf(vertices), s = arrayOf(segments);
  // Returns before any element is added, so without a command or with unusable arrays paths stays
  // as it was.
  if (command == nullptr || v.bytes == nullptr || s.bytes == nullptr || s.size != 2 || (v.size != 4 && v.size != 8))
    return 0;
  const uint8_t *cursor = v.bytes, *end = v.bytes + v.count * v.size;
  Run run{frame, paths};
  if (long err = addElement(paths)) return err;
  for (int64_t i = 0; i < s.count; ++i) {
    uint32_t word = uint32_t(s.bytes[2 * i] | s.bytes[2 * i + 1] << 8);
    int32_t endFlag = 0;
    // The command gets the word's high byte and the whole word, and advances cursor from segment
    // to segment. The path is looked up each time because an end flag adds an element.
    long err = command(uint8_t(word >> 8), &run, current(paths)->path, v.size == 8, word, &cursor, end, &endFlag,
                       nullptr, nullptr);
    if (err == 0 && endFlag) err = addElement(paths);
    if (err != 0) return err;
  }
  dropEmptyLast(paths);
  return 0;
}

long Layout_Drawing_createFreeformPath(Layout_ShapeFrame *frame, const Edr_Style_Property *vertices,
                                       const Edr_Style_Property *segments, Layout_FreeformPaths *paths) {
  if (frame == nullptr || paths == nullptr) return 0;
  Layout_FreeformGuides guides = Layout_Drawing_freeformGuides(
      Layout_Drawing_getProperty(frame->properties, P::Edr_Style_PropertyType_Drawing_pGuides));
  Array v = arrayOf(vertices), s = arrayOf(segments);
  // Four-byte vertices cannot name guides, so they take the plain route even when the shape has
  // some. freeForm checks the arrays again itself.
  if (guides.count == 0 || v.size == 4) return freeForm(frame, paths, vertices, segments);
  if (v.bytes == nullptr || s.bytes == nullptr || s.size != 2 || v.size != 8) return 0;
  const uint8_t *cursor = v.bytes;
  Vertices walk{&cursor, v.bytes + v.count * v.size, 1, &guides, frame};
  if (long err = addElement(paths)) return err;
  // On an error the elements added so far stay in paths for the caller.
  if (long err = walkSegments(frame, paths, s, walk)) return err;
  dropEmptyLast(paths);
  return 0;
}

// Outlines without guides also need Layout_installFreeformCommand to have been called; the guided
// walk does not.
void Layout_installFreeform(void) { Layout_getDrawingHooks()->createFreeformPath = Layout_Drawing_createFreeformPath; }
