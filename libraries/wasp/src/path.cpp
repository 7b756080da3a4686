// Paths: lifetime, building, the element walk, transforming, copying and packing.
#include "fixed_internal.h"
#include "pal/mem.h"
#include "path_internal.h"
#include "wasp/errors.h"
#include "wasp/transform.h"

#include <cstring>
#include <new>

using namespace wasp;

namespace {

// Stores a path as one growing run of 32-bit words: each element is a tag word followed by its x,
// y pairs, with the pair count in the tag's low two bits. Building calls append at end, and state
// records what came last, which decides whether a move is inserted, overwritten or dropped. The
// walk, transform and translation step through this layout by 1 + 2 * n words and stop at an
// element cut short by end. Growth can move the buffer, so inner pointers are carried over as
// offsets. The walk and the transform branch on the compressed state, whose words are a bit
// stream.
constexpr int32_t kInitialWords = 32;

// Moves the buffer's inner pointers onto a new block.
void rebase(Wasp_Path *p, int32_t *buffer, int64_t capacity) {
  // The used count and the subpath offset are both measured from the old p->buffer, so they must
  // be taken before it is overwritten.
  int32_t used = pathUsedWords(p);
  if (p->subpathStart != nullptr) p->subpathStart = buffer + (p->subpathStart - p->buffer);
  p->buffer = buffer;
  p->end = buffer + used;
  p->capacity = static_cast<int32_t>(capacity);
}

// Serves growth and shrinking alike. Capacity is kept in an int32_t, so a larger count is refused
// before the cast in rebase could cut it.
long reallocTo(Wasp_Path *p, int64_t capacity) {
  if (capacity > INT32_MAX) return Wasp_Err_NoMemory;
  // A capacity of 0 still asks for one word, so the request is never zero bytes long.
  void *b = Pal_Mem_realloc(p->buffer, static_cast<size_t>(capacity < 1 ? 1 : capacity) * sizeof(int32_t));
  if (b == nullptr) return Wasp_Err_NoMemory;
  rebase(p, static_cast<int32_t *>(b), capacity);
  return 0;
}

// Writes a one-point element of three words. The caller sets state afterwards, because moves,
// lines and gaps all come through here.
long append(Wasp_Path *p, int32_t tag, int32_t x, int32_t y) {
  if (long err = pathReserve(p, 3)) return err;
  p->end[0] = tag;
  p->end[1] = x;
  p->end[2] = y;
  p->end += 3;
  p->count++;
  p->currentX = x;
  p->currentY = y;
  return 0;
}

// A move to the current point when no subpath is open.
long implicitMove(Wasp_Path *p) {
  // A close, a clear or a dropped move leaves StateNone. What is drawn next needs its start point
  // in the buffer, since handlers such as dumpLine read the point just before their element's tag.
  if (p->state != Wasp_Path_StateNone) return 0;
  return Wasp_Path_moveTo(p, p->currentX, p->currentY);
}

// A move with nothing drawn after it is the last three words, so stepping end back removes it. The
// current point stays, and a line added next starts there.
void dropLoneMove(Wasp_Path *p) {
  if (p->state != Wasp_Path_StateMove) return;
  p->end -= 3;
  p->count--;
  p->state = Wasp_Path_StateNone;
  p->subpathStart = nullptr;
}

}  // namespace

namespace wasp {

long pathReserve(Wasp_Path *p, int64_t words) {
  int64_t used = pathUsedWords(p);
  if (p->capacity - used >= words) return 0;
  int64_t capacity = int64_t{p->capacity} * 2;
  // A path trimmed to 13 words that needs 3 more doubles to 26, which is below 33, so it gets 32
  // words.
  if (capacity < 33) capacity = kInitialWords;
  if (capacity < used + words) capacity = used + words;
  return reallocTo(p, capacity);
}

long pathGrowTo(Wasp_Path *p, int64_t words) {
  if (p->capacity >= words) return 0;
  return reallocTo(p, words);
}

}  // namespace wasp

// Fills table slots for tags a walk must refuse: the error stops the walk, whereas a null slot
// lets the element pass unhandled.
long Wasp_Path_processElementsBadTag(const int32_t *, void *, const int32_t *, const int32_t *) {
  return Wasp_Err_BadTag;
}

// The result is nulled first, so a failed call leaves null behind, and a failed buffer allocation
// releases the struct again.
long Wasp_Path_create(Wasp_Path **out, int32_t resolution) {
  *out = nullptr;
  auto *p = static_cast<Wasp_Path *>(Pal_Mem_malloc(sizeof(Wasp_Path)));
  if (p == nullptr) return Wasp_Err_NoMemory;
  auto *buffer = static_cast<int32_t *>(Pal_Mem_malloc(kInitialWords * sizeof(int32_t)));
  if (buffer == nullptr) {
    Pal_Mem_free(p);
    return Wasp_Err_NoMemory;
  }
  *p = {buffer, buffer, nullptr, kInitialWords, 0, resolution, Wasp_Path_StateNone, 0, 0};
  *out = p;
  return 0;
}

void Wasp_Path_destroy(Wasp_Path *path) {
  if (path == nullptr) return;
  Pal_Mem_free(path->buffer);
  Pal_Mem_free(path);
}

// Keeps the buffer and its capacity for reuse, and turns a compressed path back into a plain empty
// one.
void Wasp_Path_clear(Wasp_Path *path) {
  path->count = 0;
  path->end = path->buffer;
  path->subpathStart = nullptr;
  path->state = Wasp_Path_StateNone;
  path->currentX = path->currentY = 0;
}

// The count is tested too because compressing an empty path still stores one zero word, which
// leaves end past buffer.
bool Wasp_Path_isEmpty(const Wasp_Path *path) { return path->end == path->buffer || path->count == 0; }

// The pointer holds only until a call that may reallocate, such as an append or
// Wasp_Path_complete.
int32_t *Wasp_Path_getInternalData(const Wasp_Path *path) { return path->buffer; }

int32_t Wasp_Path_getInternalDataSize(const Wasp_Path *path) { return pathUsedWords(path); }

// Trims the buffer to the words in use. A lone box takes 3 + 3 * 3 + 1 = 13 words, so its first
// 32-word buffer shrinks to 13.
long Wasp_Path_complete(Wasp_Path *path) {
  dropLoneMove(path);
  int32_t used = pathUsedWords(path);
  // A failed shrink is no error: the larger buffer stays in use.
  if (used > 0 && used != path->capacity) (void)reallocTo(path, used);
  return 0;
}

Wasp_Path *Wasp_Path_copy(const Wasp_Path *path) {
  if (path == nullptr) return nullptr;
  int32_t used = pathUsedWords(path);
  auto *p = static_cast<Wasp_Path *>(Pal_Mem_malloc(sizeof(Wasp_Path)));
  if (p == nullptr) return nullptr;
  auto *buffer = static_cast<int32_t *>(Pal_Mem_malloc(static_cast<size_t>(used > 0 ? used : 1) * sizeof(int32_t)));
  if (buffer == nullptr) {
    Pal_Mem_free(p);
    return nullptr;
  }
  if (used > 0) std::memcpy(buffer, path->buffer, static_cast<size_t>(used) * sizeof(int32_t));
  *p = *path;
  // The struct assignment brought over the source's pointers. They must be replaced, or both paths
  // would own and free one buffer.
  p->buffer = buffer;
  p->end = buffer + used;
  p->subpathStart = path->subpathStart != nullptr ? buffer + (path->subpathStart - path->buffer) : nullptr;
  // With no spare room, the first append to the copy reallocates. An empty copy records 0 although
  // one word was allocated.
  p->capacity = used;
  return p;
}

long Wasp_Path_ensureSpaceForCopy(Wasp_Path *destination, const Wasp_Path *source) {
  int64_t need = pathUsedWords(source);
  // Ten times is ample: a cubic with 4-bit fields takes 8 + 6 * 4 = 32 bits, so the densest
  // packing turns one word into seven.
  if (source->state == Wasp_Path_StateCompressed) need *= 10;
  return pathGrowTo(destination, need);
}

// The block must hold the struct and all used words. The result is the address just past them. The
// copy's buffer lies inside the block and is no allocation of its own, so it must not be freed or
// reallocated by itself.
void *Wasp_Path_pack(void *block, const Wasp_Path *path) {
  int32_t used = pathUsedWords(path);
  auto *copy = new (block) Wasp_Path(*path);
  auto *words = reinterpret_cast<int32_t *>(copy + 1);
  if (used > 0) std::memcpy(words, path->buffer, static_cast<size_t>(used) * sizeof(int32_t));
  copy->buffer = words;
  copy->end = words + used;
  copy->subpathStart = path->subpathStart != nullptr ? words + (path->subpathStart - path->buffer) : nullptr;
  return words + used;
}

long Wasp_Path_moveTo(Wasp_Path *path, int32_t x, int32_t y) {
  // A move right after a move overwrites the earlier coordinates, so neither the count nor the
  // length grows.
  if (path->state == Wasp_Path_StateMove && path->subpathStart != nullptr) {
    path->subpathStart[0] = x;
    path->subpathStart[1] = y;
    path->currentX = x;
    path->currentY = y;
    return 0;
  }
  if (long err = append(path, Wasp_Path_Move, x, y)) return err;
  path->subpathStart = path->end - 2;
  path->state = Wasp_Path_StateMove;
  return 0;
}

long Wasp_Path_lineTo(Wasp_Path *path, int32_t x, int32_t y) {
  if (long err = implicitMove(path)) return err;
  if (long err = append(path, Wasp_Path_Line, x, y)) return err;
  path->state = Wasp_Path_StateLine;
  return 0;
}

long Wasp_Path_gapTo(Wasp_Path *path, int32_t x, int32_t y) {
  if (long err = implicitMove(path)) return err;
  if (long err = append(path, Wasp_Path_Gap, x, y)) return err;
  path->state = Wasp_Path_StateGap;
  return 0;
}

long Wasp_Path_quadraticTo(Wasp_Path *path, int32_t cx, int32_t cy, int32_t x, int32_t y) {
  if (long err = implicitMove(path)) return err;
  // Room is requested after the implicit move, which takes three words itself and may relocate the
  // buffer; only then is end read.
  if (long err = pathReserve(path, 5)) return err;
  int32_t *e = path->end;
  e[0] = Wasp_Path_Quadratic, e[1] = cx, e[2] = cy, e[3] = x, e[4] = y;
  path->end += 5;
  path->count++;
  path->currentX = x, path->currentY = y;
  path->state = Wasp_Path_StateQuadratic;
  return 0;
}

long Wasp_Path_bezierTo(Wasp_Path *path, int32_t c1x, int32_t c1y, int32_t c2x, int32_t c2y, int32_t x, int32_t y) {
  if (long err = implicitMove(path)) return err;
  if (long err = pathReserve(path, 7)) return err;
  int32_t *e = path->end;
  e[0] = Wasp_Path_Cubic, e[1] = c1x, e[2] = c1y, e[3] = c2x, e[4] = c2y, e[5] = x, e[6] = y;
  path->end += 7;
  path->count++;
  path->currentX = x, path->currentY = y;
  path->state = Wasp_Path_StateCubic;
  return 0;
}

// With no open subpath nothing is written, and a lone move is removed instead of closed. The
// current point stays at the last point added, not at the subpath's start.
long Wasp_Path_close(Wasp_Path *path) {
  if (path->state == Wasp_Path_StateNone) return 0;
  if (path->state == Wasp_Path_StateMove) {
    dropLoneMove(path);
    return 0;
  }
  if (long err = pathReserve(path, 1)) return err;
  *path->end++ = Wasp_Path_Close;
  path->count++;
  path->state = Wasp_Path_StateNone;
  return 0;
}

// If memory runs out midway, the edges already added stay in the path.
long Wasp_Path_box(Wasp_Path *path, const BoundingBox *box) {
  if (long err = Wasp_Path_moveTo(path, box->x0, box->y0)) return err;
  if (long err = Wasp_Path_lineTo(path, box->x1, box->y0)) return err;
  if (long err = Wasp_Path_lineTo(path, box->x1, box->y1)) return err;
  if (long err = Wasp_Path_lineTo(path, box->x0, box->y1)) return err;
  return Wasp_Path_close(path);
}

int Wasp_Path_endPoint(const Wasp_Path *path, Wasp_Point *out) {
  if (path == nullptr || out == nullptr) return 0;
  // Relies on the order of the state values: from Move to Cubic the buffer ends with an x, y pair,
  // while after a close it ends with a bare tag.
  if (path->state < Wasp_Path_StateMove || path->state > Wasp_Path_StateCubic) return 0;
  *out = {path->end[-2], path->end[-1]};
  return 1;
}

long Wasp_Path_processElements(const Wasp_Path *path, const Wasp_Path_ElementFns *fns, void *user) {
  if (path->state == Wasp_Path_StateCompressed) return Wasp_Path_processCompressedElements(path, fns, user);
  // Positions are kept as offsets: a handler may append to the path it walks, moving its buffer.
  int64_t pos = 0, previous = -1, start = -1;
  // The end is read again on each pass, so elements a handler appends are walked as well.
  while (path->buffer + pos < path->end) {
    const int32_t *element = path->buffer + pos;
    int32_t tag = element[0];
    int32_t n = tag & 3;
    if (path->end - element < 1 + 2 * n) break;
    if (Wasp_Path_ElementFn fn = fns->fns[tag & 15]) {
      // The handler sees previous and start as they were before this element, so a move still
      // receives the start of an unclosed subpath before it.
      long err = fn(element + 1, user, previous < 0 ? nullptr : path->buffer + previous,
                    start < 0 ? nullptr : path->buffer + start);
      if (err != 0) return err;
    }
    if (n > 0) {
      // The element's last point becomes previous: for a cubic at offset 3 that is 3 + 1 + 4 = 8,
      // its words 8 and 9.
      previous = pos + 1 + 2 * (n - 1);
      if (tag & 8) start = pos + 1;
    } else {
      start = -1;
    }
    pos += 1 + 2 * n;
  }
  // A subpath still open at the end is reported through slot 0 with null points.
  if (start >= 0 && fns->fns[0] != nullptr)
    return fns->fns[0](nullptr, user, previous < 0 ? nullptr : path->buffer + previous, path->buffer + start);
  return 0;
}

// Both pointers advance by the same step, which lets Wasp_Path_transform run it with source and
// destination being the same buffer.
void Wasp_Path_transformElements(const int32_t *source, const int32_t *sourceEnd, int32_t *destination,
                                 const Wasp_Transform *transform) {
  while (source < sourceEnd) {
    int32_t tag = source[0];
    int32_t n = tag & 3;
    if (sourceEnd - source < 1 + 2 * n) break;
    destination[0] = tag;
    Wasp_Transform_transformWords(source + 1, n, destination + 1, transform);
    source += 1 + 2 * n;
    destination += 1 + 2 * n;
  }
}

long Wasp_Path_transform(Wasp_Path *destination, const Wasp_Path *source, const Wasp_Transform *transform) {
  if (source->state == Wasp_Path_StateCompressed) {
    // Deltas cannot be transformed as points, so the stream is expanded into the destination first
    // and then transformed in place.
    if (long err = Wasp_Path_copyUncompressed(destination, source)) return err;
    Wasp_Path_transformElements(destination->buffer, destination->end, destination->buffer, transform);
    return 0;
  }
  int32_t used = pathUsedWords(source);
  if (destination != source) {
    if (long err = pathGrowTo(destination, used)) return err;
  }
  Wasp_Path_transformElements(source->buffer, source->end, destination->buffer, transform);
  int32_t *subpath =
      source->subpathStart != nullptr ? destination->buffer + (source->subpathStart - source->buffer) : nullptr;
  destination->end = destination->buffer + used;
  destination->subpathStart = subpath;
  destination->count = source->count;
  destination->resolution = source->resolution;
  destination->state = source->state;
  return 0;
}

// Reads a tag at each step, so the path must be uncompressed.
void Wasp_Path_translate(Wasp_Path *path, int32_t dx, int32_t dy) {
  int32_t *w = path->buffer;
  while (w < path->end) {
    int32_t n = w[0] & 3;
    if (path->end - w < 1 + 2 * n) break;
    for (int32_t i = 0; i < n; ++i) {
      w[1 + 2 * i] = add32(w[1 + 2 * i], dx);
      w[2 + 2 * i] = add32(w[2 + 2 * i], dy);
    }
    w += 1 + 2 * n;
  }
}
