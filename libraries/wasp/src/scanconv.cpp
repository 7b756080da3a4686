// Scan conversion: counting the intercepts of a device path into a difference array, laying the lists out
// in one block of the screen's scratch buffer 0, rendering the edges into them and sorting each list.
#include "wasp/scanconv.h"

#include "scan_walk.h"
#include "wasp/errors.h"
#include "wasp/limits.h"
#include "wasp/screen.h"
#include "wasp/transform.h"

#include <algorithm>
#include <cstring>

using namespace wasp;

namespace {

// Turns a device path into one sorted list of x intercepts per sub-scanline, walking the path
// twice. The first walk only reserves words, as differences that a prefix sum turns into list
// sizes; the second writes the intercepts into lists laid out from those sizes. Both walks must
// see the same path, offset, aa and close flag, or the lists would not match what is written.
// Counters, list pointers and lists share one block of the screen, so the steps in
// Wasp_Path_scanConvert have to keep their order.
struct CountState {
  // Differences between neighbouring sub-scanlines while the path is walked; Wasp_countIntercepts
  // sums them afterwards.
  int32_t *counts;
  int32_t n;
  int64_t yOffset;
  // Shift from 1/256 pixel to sub-scanlines, 8 - aa: at aa = 2 a pixel has 4 sub-scanlines of 64
  // units.
  int32_t s;
  uint64_t total;  // words reserved so far, beyond the one count word of each list
  uint64_t limit;
};

// What the second walk carries to each element handler. yOffset and s must equal those used for
// counting.
struct RenderState {
  uint32_t **table;
  int32_t n;
  int64_t yOffset;
  int32_t s;
  // End of the last list. walkEdge drops an intercept that would not fit before it.
  const uint32_t *listEnd;
};

// Adds c words to every sub-scanline of [lo, hi] that lies in the table.
long reserve(CountState *st, int64_t lo, int64_t hi, int32_t c) {
  // An edge stops short of row hi, so a hi of 0 leaves nothing to reserve in the table.
  if (lo > hi || hi <= 0 || lo >= st->n) return 0;
  int64_t from = std::max<int64_t>(lo, 0), to = std::min<int64_t>(hi, st->n - 1);
  st->total += static_cast<uint64_t>(c) * static_cast<uint64_t>(to - from + 1);
  // Checked here, per segment, so that no counter can wrap before the prefix sum sees it.
  if (st->total > st->limit) return Wasp_Err_NoMemory;
  // Two writes stand for the whole range: c = 2 on rows 2 to 4 adds 2 at row 2 and takes 2 off at
  // row 5, and the prefix sum spreads it. A range running past the table needs no closing entry.
  st->counts[from] += c;
  if (hi + 1 < st->n) st->counts[hi + 1] -= c;
  return 0;
}

// Rounds both ends as walkEdge does, so an edge that crosses no sub-scanline centre takes no
// words. At aa = 0, y from 100 to 700 gives rows 0 and 3; the walk writes rows 0 to 2 and the word
// in row 3 is spare.
long countLine(CountState *st, int64_t ya, int64_t yb) {
  int64_t half = int64_t{1} << (st->s - 1);
  int64_t a = (ya + st->yOffset + half) >> st->s, b = (yb + st->yOffset + half) >> st->s;
  if (a == b) return 0;
  return reserve(st, std::min(a, b), std::max(a, b), 1);
}

// Bounds the curve by its control points instead of flattening it. The y values are at words 1, 4,
// 6 and so on, because one word separates the start point from the others.
long countCurve(CountState *st, const int32_t *record, int words, int32_t c) {
  int64_t ymin = record[1], ymax = record[1];
  for (int i = 4; i < words; i += 2) {
    ymin = std::min<int64_t>(ymin, record[i]);
    ymax = std::max<int64_t>(ymax, record[i]);
  }
  // Widened to whole pixels: y from 300 to 700 at aa = 2 reserves rows 4 to 12.
  int64_t lo = ((ymin + st->yOffset) & ~int64_t{255}) >> st->s;
  int64_t hi = (((ymax + st->yOffset) & ~int64_t{255}) + 256) >> st->s;
  return reserve(st, lo, hi, c);
}

void renderSegment(RenderState *st, int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
  walkEdge(x0, y0 + st->yOffset, x1, y1 + st->yOffset, st->table, st->n, st->s, st->listEnd);
}

// Receives each straight piece of a split curve; its start point lies three words before its end
// point.
long renderPiece(const int32_t *points, void *user, const int32_t *, const int32_t *) {
  renderSegment(static_cast<RenderState *>(user), points[-3], points[-2], points[0], points[1]);
  return 0;
}

// The element handlers of the four walk tables.
long closeCount(const int32_t *, void *user, const int32_t *previous, const int32_t *start) {
  if (previous == nullptr || start == nullptr) return 0;
  return countLine(static_cast<CountState *>(user), previous[1], start[1]);
}

}  // namespace

long Wasp_countIntercepts_close(const int32_t *points, void *user, const int32_t *previous, const int32_t *start) {
  return closeCount(points, user, previous, start);
}

long Wasp_countIntercepts_line(const int32_t *points, void *user, const int32_t *previous, const int32_t *) {
  if (previous == nullptr) return 0;
  return countLine(static_cast<CountState *>(user), previous[1], points[1]);
}

// A quadratic can cross a horizontal line twice, so each row in its range gets 2 words; the cubic
// below gets 3.
long Wasp_countIntercepts_quadratic(const int32_t *points, void *user, const int32_t *previous, const int32_t *) {
  if (previous == nullptr) return 0;
  return countCurve(static_cast<CountState *>(user), points - 3, Wasp_Quadratic_recordWords, 2);
}

long Wasp_countIntercepts_bezier(const int32_t *points, void *user, const int32_t *previous, const int32_t *) {
  if (previous == nullptr) return 0;
  return countCurve(static_cast<CountState *>(user), points - 3, Wasp_Bezier_recordWords, 3);
}

long Wasp_Path_render_close(const int32_t *, void *user, const int32_t *previous, const int32_t *start) {
  if (previous != nullptr && start != nullptr)
    renderSegment(static_cast<RenderState *>(user), previous[0], previous[1], start[0], start[1]);
  return 0;
}

// A move first closes the subpath it leaves, so an open subpath still contributes its closing
// edge.
long Wasp_Path_render_move(const int32_t *points, void *user, const int32_t *previous, const int32_t *start) {
  return Wasp_Path_render_close(points, user, previous, start);
}

long Wasp_Path_render_line(const int32_t *points, void *user, const int32_t *previous, const int32_t *) {
  if (previous != nullptr)
    renderSegment(static_cast<RenderState *>(user), previous[0], previous[1], points[0], points[1]);
  return 0;
}

long Wasp_Path_render_quadratic(const int32_t *points, void *user, const int32_t *previous, const int32_t *) {
  if (previous == nullptr) return 0;
  return Wasp_Quadratic_split(points - 3, &renderPiece, user);
}

long Wasp_Path_render_bezier(const int32_t *points, void *user, const int32_t *previous, const int32_t *) {
  if (previous == nullptr) return 0;
  return Wasp_Bezier_split(points - 3, &renderPiece, user);
}

namespace {

// Slots not assigned here report a bad tag. The gap slot is replaced even when gap is null, so the
// tables for close = 0 hold a null there.
constexpr Wasp_Path_ElementFns makeTable(Wasp_Path_ElementFn close, Wasp_Path_ElementFn gap, Wasp_Path_ElementFn line,
                                         Wasp_Path_ElementFn quadratic, Wasp_Path_ElementFn cubic,
                                         Wasp_Path_ElementFn move) {
  Wasp_Path_ElementFns t = {};
  for (auto &f : t.fns) f = &Wasp_Path_processElementsBadTag;
  t.fns[0] = close;
  t.fns[1] = gap;
  t.fns[4] = close;
  t.fns[5] = line;
  t.fns[6] = quadratic;
  t.fns[7] = cubic;
  t.fns[9] = move;
  return t;
}

}  // namespace

// In the fill tables a gap counts as a line. The render table below must make the same choice, or
// gaps would be drawn without words reserved for them.
const Wasp_Path_ElementFns _ci_funcs_fill =
    makeTable(&Wasp_countIntercepts_close, &Wasp_countIntercepts_line, &Wasp_countIntercepts_line,
              &Wasp_countIntercepts_quadratic, &Wasp_countIntercepts_bezier, &Wasp_countIntercepts_close);
const Wasp_Path_ElementFns _ci_funcs =
    makeTable(&Wasp_countIntercepts_close, nullptr, &Wasp_countIntercepts_line, &Wasp_countIntercepts_quadratic,
              &Wasp_countIntercepts_bezier, &Wasp_countIntercepts_close);
const Wasp_Path_ElementFns _funcs_fill =
    makeTable(&Wasp_Path_render_close, &Wasp_Path_render_line, &Wasp_Path_render_line, &Wasp_Path_render_quadratic,
              &Wasp_Path_render_bezier, &Wasp_Path_render_move);
const Wasp_Path_ElementFns _funcs =
    makeTable(&Wasp_Path_render_close, nullptr, &Wasp_Path_render_line, &Wasp_Path_render_quadratic,
              &Wasp_Path_render_bezier, &Wasp_Path_render_move);

// Clears 8 bytes per sub-scanline, the size of the later pointers, although the counters use only
// the first half.
void Wasp_initTable(void *table, int32_t count) { std::memset(table, 0, static_cast<size_t>(count) * 8); }

long Wasp_countIntercepts(WenaxContext *ctx, const Wasp_Path *path, int32_t *counts, int32_t count, int32_t yOffset,
                          int32_t aa, int32_t close, uint64_t *sum) {
  *sum = 0;
  // Counters are 32-bit: the limit in force never lets one pass that.
  uint64_t limit = std::min<uint64_t>(Wasp_getMaxIntercepts(ctx), uint64_t{1} << 30);
  CountState st = {counts, count, yOffset, 8 - aa, 0, limit};
  if (long err = Wasp_Path_processElements(path, close ? &_ci_funcs_fill : &_ci_funcs, &st)) return err;
  // Every list also takes its count word; the reserved words bound every running sum below.
  uint64_t total = st.total + static_cast<uint64_t>(count);
  // The prefix sum from 1: counts[i] becomes (bound on the intercepts of sub-scanline i) + 1.
  int64_t run = 0;
  // The extra 1 is the list's own count word. For 4 rows with 2 words on rows 1 and 2, the
  // differences 0, 2, 0, -2 become 1, 3, 3, 1, which add up to the total of 8.
  for (int32_t i = 0; i < count; ++i) {
    run += counts[i];
    counts[i] = static_cast<int32_t>(run + 1);
  }
  *sum = total;
  return 0;
}

// Replaces the counters by list pointers in the same memory. Counters 1, 3, 3, 1 place the lists
// at words 0, 1, 4 and 7, each starting empty.
void Wasp_initBuffer(uint32_t **table, uint32_t *lists, int32_t count) {
  auto *counts = reinterpret_cast<int32_t *>(table);
  // Offsets first: list i starts after the words of every list below it.
  uint64_t offset = 0;
  for (int32_t i = 0; i < count; ++i) offset += static_cast<uint32_t>(counts[i]);
  // Last sub-scanline first: pointer i (8 bytes at 8i) only overwrites counters i × 2 and i × 2 + 1,
  // which lie at or above counter i and have been read by then.
  for (int32_t i = count - 1; i >= 0; --i) {
    offset -= static_cast<uint32_t>(counts[i]);
    uint32_t *list = lists + offset;
    table[i] = list;
    list[0] = 0;
  }
}

namespace {

// Leaves out the direction flag, so that lists are ordered by x alone.
inline uint32_t key(uint32_t w) { return w & Wasp_Intercept_XMask; }

// Restores the heap below root, largest key on top, provided both subtrees are heaps already.
void siftDown(uint32_t *a, size_t root, size_t n) {
  for (;;) {
    size_t child = 2 * root + 1;
    if (child >= n) return;
    if (child + 1 < n && key(a[child + 1]) > key(a[child])) ++child;
    if (key(a[root]) >= key(a[child])) return;
    std::swap(a[root], a[child]);
    root = child;
  }
}

}  // namespace

// Heap sort in place, needing no extra memory even for long lists. Intercepts with equal x may end
// up in either order.
void Wasp_sortIntercepts(uint32_t **table, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    uint32_t *list = table[i];
    size_t n = list[0];
    if (n < 2) continue;
    uint32_t *a = list + 1;
    for (size_t r = n / 2; r-- > 0;) siftDown(a, r, n);
    for (size_t end = n - 1; end > 0; --end) {
      std::swap(a[0], a[end]);
      siftDown(a, 0, end);
    }
  }
}

long Wasp_Path_render(WenaxContext *, const Wasp_Path *path, uint32_t **table, int32_t count, int32_t yOffset,
                      int32_t aa, int32_t close, const uint32_t *listEnd) {
  RenderState st = {table, count, yOffset, 8 - aa, listEnd};
  return Wasp_Path_processElements(path, close ? &_funcs_fill : &_funcs, &st);
}

// Fills edgeBuffer from its subScanlines and yOffset, which the caller sets first. The results
// point into the screen's buffer 0, so they last only until that buffer is used again.
long Wasp_Path_scanConvert(const Wasp_ScanRequest *request, Wasp_EdgeBuffer *edgeBuffer) {
  Wasp_Screen *screen = request->screen;
  int32_t n = edgeBuffer->subScanlines;
  if (n < 0) return Wasp_Err_BadArgument;
  uint64_t tableBytes = uint64_t{8} * static_cast<uint64_t>(n);
  void *block;
  uint64_t size;
  if (Wasp_Screen_resizeBuffer(screen, 0, tableBytes > 0 ? tableBytes : 8, &block, &size) != 0 || block == nullptr)
    return Wasp_Err_NoMemory;
  Wasp_initTable(block, n);
  uint64_t sum = 0;
  if (long err = Wasp_countIntercepts(screen->context, request->devicePath, static_cast<int32_t *>(block), n,
                                      edgeBuffer->yOffset, request->aa, request->closeFlag, &sum))
    return err;
  uint64_t need = tableBytes + 4 * sum;
  // The counters written above are read again after this call, so the resize has to preserve the
  // block's contents, and block must be taken afresh in case it moved.
  if (Wasp_Screen_resizeBuffer(screen, 0, need > 0 ? need : 8, &block, &size) != 0 || block == nullptr)
    return Wasp_Err_NoMemory;
  auto **table = static_cast<uint32_t **>(block);
  uint32_t *lists = reinterpret_cast<uint32_t *>(static_cast<uint8_t *>(block) + tableBytes);
  Wasp_initBuffer(table, lists, n);
  if (long err = Wasp_Path_render(screen->context, request->devicePath, table, n, edgeBuffer->yOffset, request->aa,
                                  request->closeFlag, lists + sum))
    return err;
  Wasp_sortIntercepts(table, n);
  edgeBuffer->table = table;
  // First sub-scanline of the last pixel row: with 16 sub-scanlines at aa = 2 this is entry 12. A
  // table shorter than one pixel row uses its start.
  edgeBuffer->lastRow = n >= (1 << request->aa) ? table + (n - (1 << request->aa)) : table;
  edgeBuffer->lists = lists;
  edgeBuffer->blockSize = size;
  edgeBuffer->fillRule = request->fillRule;
  return 0;
}
