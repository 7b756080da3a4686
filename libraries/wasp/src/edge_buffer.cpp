// Edge buffers: keeping a scan conversion, copying and moving it, combining two buffers row by row with a
// two-bit inside state, and drawing a kept buffer as a figure strip by strip.
#include "wasp/edge_buffer.h"

#include "pal/mem.h"
#include "wasp/bbox.h"
#include "wasp/errors.h"
#include "wasp/screen.h"
#include "wasp/span_scan.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

// The position a list that has run out stands at: beyond any real intercept.
constexpr int64_t kEnd = (int64_t{1} << 29) - 1;

bool emptyBox(const BoundingBox &b) { return b.x0 >= b.x1 || b.y0 >= b.y1; }

// One input of a merge: its rows, the shift into the result's x frame and its running state.
struct Input {
  const Wasp_EdgeBuffer *eb;
  int64_t row;  // the input row of result row 0
  int64_t shift;
  int32_t evenOdd;
  // Per row.
  const uint32_t *next;
  uint32_t left;
  int32_t winding;
};

const uint32_t *listOf(const Input &in, int64_t resultRow) {
  int64_t r = in.row + resultRow;
  if (r < 0 || r >= in.eb->subScanlines) return nullptr;
  return in.eb->table[r];
}

void startRow(Input &in, int64_t resultRow) {
  const uint32_t *l = listOf(in, resultRow);
  in.next = l != nullptr ? l + 1 : nullptr;
  in.left = l != nullptr ? l[0] : 0;
  in.winding = 0;
}

int64_t position(const Input &in) {
  if (in.left == 0) return kEnd;
  return static_cast<int64_t>(*in.next & Wasp_Intercept_XMask) + in.shift;
}

// Takes every intercept of the input at pos; its outside bit is then set exactly when it is outside.
// Gives the direction bit of the last one taken.
uint32_t take(Input &in, int64_t pos, uint32_t *state, uint32_t bit) {
  uint32_t dir = 0;
  while (in.left != 0 && position(in) == pos) {
    uint32_t w = *in.next++;
    in.left--;
    dir = w & Wasp_Intercept_Downward;
    if (in.evenOdd) {
      *state ^= bit;
    } else {
      in.winding += dir ? -1 : 1;
      if (in.winding == 0)
        *state |= bit;
      else
        *state &= ~bit;
    }
  }
  return dir;
}

uint64_t listWords(const uint32_t *l) { return l != nullptr ? uint64_t{1} + l[0] : 0; }

// Allocates a record and block for count rows with room for the given list words, its lists laid out from
// the words each row may take (words[r], its count word included).
Wasp_EdgeBuffer *allocate(int32_t count, uint64_t totalWords) {
  uint64_t bytes = uint64_t{8} * static_cast<uint64_t>(count) + 4 * totalWords;
  auto *eb = static_cast<Wasp_EdgeBuffer *>(Pal_Mem_calloc(1, sizeof(Wasp_EdgeBuffer)));
  if (eb == nullptr) return nullptr;
  void *block = Pal_Mem_malloc(static_cast<size_t>(bytes > 0 ? bytes : 8));
  if (block == nullptr) {
    Pal_Mem_free(eb);
    return nullptr;
  }
  eb->table = static_cast<uint32_t **>(block);
  eb->lists = reinterpret_cast<uint32_t *>(static_cast<uint8_t *>(block) + uint64_t{8} * static_cast<uint64_t>(count));
  eb->blockSize = bytes;
  eb->subScanlines = count;
  eb->fillRule = Wasp_FillRule_EvenOdd;
  return eb;
}

void setLastRow(Wasp_EdgeBuffer *eb, int32_t aa) {
  int32_t per = 1 << aa;
  eb->lastRow = eb->subScanlines >= per ? eb->table + (eb->subScanlines - per) : eb->table;
}

enum class Op { Intersect, Minus };

// Merges every row of the result from the two inputs.
void mergeRows(Wasp_EdgeBuffer *out, Input &a, Input &b, Op op) {
  uint32_t *cursor = out->lists;
  for (int32_t r = 0; r < out->subScanlines; ++r) {
    startRow(a, r);
    startRow(b, r);
    uint32_t *list = cursor;
    out->table[r] = list;
    uint32_t n = 0;
    uint32_t state = 3;  // bit 0: a outside; bit 1: b outside
    auto inside = [op](uint32_t s) { return op == Op::Intersect ? s == 0 : s == 2; };
    bool was = inside(state);
    for (;;) {
      int64_t pa = position(a), pb = position(b);
      int64_t pos = std::min(pa, pb);
      if (pos >= kEnd) break;
      uint32_t before = state;
      uint32_t dirA = pa == pos ? take(a, pos, &state, 1) : 0;
      uint32_t dirB = pb == pos ? take(b, pos, &state, 2) : 0;
      bool now = inside(state);
      if (now == was) continue;
      was = now;
      uint32_t dir;
      if (op == Op::Minus)
        dir = now ? 0 : Wasp_Intercept_Downward;
      else
        dir = ((before ^ state) & 1) ? dirA : dirB;
      // Inputs never reach left of their own box; held at 0 all the same so that no word wraps.
      uint32_t x = static_cast<uint32_t>(std::clamp<int64_t>(pos, 0, Wasp_Intercept_XMask));
      list[1 + n++] = x | dir;
    }
    list[0] = n;
    cursor = list + 1 + n;
  }
}

long combine(const Wasp_EdgeBuffer *a, const Wasp_EdgeBuffer *b, Wasp_EdgeBuffer **out, int32_t aa, Op op) {
  *out = nullptr;
  if (a == nullptr || b == nullptr || aa < 0 || aa > 3) return Wasp_Err_BadArgument;
  int32_t s = 8 - aa;
  int64_t aLo = a->yOffset, aHi = aLo + (int64_t{a->subScanlines} << s);
  int64_t bLo = b->yOffset, bHi = bLo + (int64_t{b->subScanlines} << s);
  int64_t lo, count;
  int32_t x0, x1;
  if (op == Op::Intersect) {
    lo = std::max(aLo, bLo);
    int64_t hi = std::min(aHi, bHi);
    if (lo >= hi) return 0;
    count = (hi - lo) >> s;
    x0 = std::max(a->x0, b->x0);
    x1 = std::min(a->x1, b->x1);
  } else {
    lo = aLo;
    count = a->subScanlines;
    x0 = a->x0;
    x1 = a->x1;
  }
  if (count <= 0) return op == Op::Intersect ? 0 : Wasp_Err_BadArgument;
  Input ia = {a, (lo - aLo) >> s, int64_t{a->x0 - int64_t{x0}} << aa, a->fillRule, nullptr, 0, 0};
  Input ib = {b, (lo - bLo) >> s, int64_t{b->x0 - int64_t{x0}} << aa, b->fillRule, nullptr, 0, 0};
  // Each result row takes at most the words of both inputs' rows, and a count word.
  uint64_t words = 0;
  for (int64_t r = 0; r < count; ++r) words += 1 + (listWords(listOf(ia, r)) + listWords(listOf(ib, r)));
  Wasp_EdgeBuffer *eb = allocate(static_cast<int32_t>(count), words);
  if (eb == nullptr) return Wasp_Err_NoMemory;
  eb->yOffset = static_cast<int32_t>(lo);
  eb->x0 = x0;
  eb->x1 = x1;
  mergeRows(eb, ia, ib, op);
  setLastRow(eb, aa);
  *out = eb;
  return 0;
}

}  // namespace

long Wasp_createEBFromPath(Wasp_EdgeBuffer *edgeBuffer, const Wasp_FigurePath *pathObject, Wasp_Screen *screen,
                           BoundingBox *clip, Wasp_PreparedFigure *prepared) {
  if (edgeBuffer == nullptr || pathObject == nullptr || screen == nullptr || clip == nullptr || prepared == nullptr)
    return Wasp_Err_BadArgument;
  std::memset(edgeBuffer, 0, sizeof *edgeBuffer);
  if (long err = Wasp_Path_prepareNoClipping(pathObject, screen, 0, 0, prepared, clip)) return err;
  if (emptyBox(*clip)) return Wasp_Err_NoCoverage;
  int64_t n = (int64_t{clip->y1} - clip->y0) << pathObject->aa;
  if (n > Wasp_EdgeBuffer_MaxSubScanlines) return Wasp_Err_NoCoverage;
  prepared->width = clip->x1 - clip->x0;
  prepared->height = clip->y1 - clip->y0;
  edgeBuffer->subScanlines = static_cast<int32_t>(n);
  edgeBuffer->yOffset = 0;
  if (long err = Wasp_Path_scanConvert(&prepared->path, edgeBuffer)) return err;
  edgeBuffer->yOffset = 0;
  edgeBuffer->x0 = 0;
  edgeBuffer->x1 = 0;
  return 0;
}

long Wasp_EdgeBuffer_createFromPath(Wasp_EdgeBuffer **out, const Wasp_FigurePath *pathObject, Wasp_Screen *screen) {
  if (out == nullptr) return Wasp_Err_BadArgument;
  *out = nullptr;
  auto *eb = static_cast<Wasp_EdgeBuffer *>(Pal_Mem_calloc(1, sizeof(Wasp_EdgeBuffer)));
  if (eb == nullptr) return Wasp_Err_NoMemory;
  BoundingBox clip = {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
  Wasp_PreparedFigure prepared = {};
  long err = Wasp_createEBFromPath(eb, pathObject, screen, &clip, &prepared);
  // The bottom row in 1/256 pixel must fit the y offset.
  if (err == 0 && (int64_t{clip.y0} * 256 < INT32_MIN || int64_t{clip.y0} * 256 > INT32_MAX))
    err = Wasp_Err_NoCoverage;
  if (err != 0) {
    Pal_Mem_free(eb);
    return err;
  }
  eb->yOffset = clip.y0 * 256;
  eb->x0 = clip.x0;
  eb->x1 = clip.x1;
  // The block is the buffer's now: the screen grows a fresh one when next used.
  screen->scratch[0] = nullptr;
  screen->scratchSize[0] = 0;
  *out = eb;
  return 0;
}

Wasp_EdgeBuffer *Wasp_EdgeBuffer_copy(const Wasp_EdgeBuffer *src) {
  if (src == nullptr || src->table == nullptr) return nullptr;
  auto *eb = static_cast<Wasp_EdgeBuffer *>(Pal_Mem_malloc(sizeof(Wasp_EdgeBuffer)));
  if (eb == nullptr) return nullptr;
  *eb = *src;
  auto *block = static_cast<uint8_t *>(Pal_Mem_malloc(static_cast<size_t>(src->blockSize > 0 ? src->blockSize : 8)));
  if (block == nullptr) {
    Pal_Mem_free(eb);
    return nullptr;
  }
  auto *old = reinterpret_cast<uint8_t *>(src->table);
  std::memcpy(block, old, static_cast<size_t>(src->blockSize));
  auto rebase = [&](const void *p) { return block + (static_cast<const uint8_t *>(p) - old); };
  eb->table = reinterpret_cast<uint32_t **>(block);
  for (int32_t i = 0; i < src->subScanlines; ++i) eb->table[i] = reinterpret_cast<uint32_t *>(rebase(src->table[i]));
  eb->lists = reinterpret_cast<uint32_t *>(rebase(src->lists));
  eb->lastRow = eb->table + (src->lastRow - src->table);
  return eb;
}

void Wasp_EdgeBuffer_offset(Wasp_EdgeBuffer *eb, int32_t dx, int32_t dy) {
  // Wrapping, as device coordinates do, rather than overflowing.
  auto add = [](int32_t a, uint32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + b); };
  eb->x0 = add(eb->x0, static_cast<uint32_t>(dx));
  eb->x1 = add(eb->x1, static_cast<uint32_t>(dx));
  eb->yOffset = add(eb->yOffset, static_cast<uint32_t>(dy) << 8);
}

void Wasp_EdgeBuffer_getBox(const Wasp_EdgeBuffer *eb, int32_t aa, BoundingBox *box) {
  int32_t bottom = eb->yOffset >> 8;
  *box = {eb->x0, bottom, eb->x1, bottom + (eb->subScanlines >> aa)};
}

long Wasp_EdgeBuffer_intersect(const Wasp_EdgeBuffer *a, const Wasp_EdgeBuffer *b, Wasp_EdgeBuffer **out,
                               int32_t aa) {
  return combine(a, b, out, aa, Op::Intersect);
}

long Wasp_EdgeBuffer_minus(const Wasp_EdgeBuffer *a, const Wasp_EdgeBuffer *b, Wasp_EdgeBuffer **out, int32_t aa) {
  return combine(a, b, out, aa, Op::Minus);
}

void Wasp_EdgeBuffer_destroy(Wasp_EdgeBuffer *eb) {
  if (eb == nullptr) return;
  Pal_Mem_free(eb->table);
  Pal_Mem_free(eb);
}

long Wasp_EdgeBuffer_prepare(const Wasp_FigureEdges *object, Wasp_Screen *screen, int32_t x, int32_t y,
                             Wasp_PreparedFigure *prepared, BoundingBox *clip, BoundingBox *box) {
  if (object == nullptr || object->buffer == nullptr) return Wasp_Err_BadPixelFormat;
  const Wasp_EdgeBuffer *eb = object->buffer;
  if (object->aa < 0 || object->aa > 3) return Wasp_Err_BadArgument;
  prepared->edges.buffer = eb;
  prepared->edges.aa = object->aa;
  prepared->edges.screen = screen;
  int64_t bottom = int64_t{y} + (eb->yOffset >> 8);
  auto fit = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  BoundingBox b = {fit(int64_t{x} + eb->x0), fit(bottom), fit(int64_t{x} + eb->x1),
                   fit(bottom + (eb->subScanlines >> object->aa))};
  BoundingBox_intersect(clip, &b);
  if (box != nullptr) *box = b;
  prepared->edges.xSkip = clip->x0 - b.x0;
  prepared->edges.ySkip = clip->y0 - b.y0;
  return 0;
}

long Wasp_EdgeBuffer_displayFigure(Wasp_PreparedFigure *prepared, const Wasp_Plotter *plotter, uint8_t *dst,
                                   int32_t dstStride, void *fill, int32_t fillStride, void *alpha, int32_t alphaStride,
                                   const uint8_t *tuningTable, uint8_t *dstAlpha, int32_t dstAlphaStride) {
  const Wasp_PreparedEdges &pe = prepared->edges;
  if (pe.buffer == nullptr || pe.buffer->table == nullptr) return 0;
  int32_t aa = pe.aa;
  int32_t strip = prepared->stripHeight;
  int64_t t = (int64_t{prepared->rowsDrawn} + strip) - (int64_t{prepared->height} + pe.ySkip);
  Wasp_EdgeBuffer copy = *pe.buffer;
  if (t < 0) {
    // The strip's bottom lies -t rows above the buffer's.
    int64_t skip = -t << aa;
    if (skip >= copy.subScanlines) return 0;
    copy.table += skip;
    copy.subScanlines -= static_cast<int32_t>(skip);
    t = 0;
  }
  int64_t rows = std::min<int64_t>(copy.subScanlines >> aa, strip - t);
  if (rows <= 0) return 0;
  copy.lastRow = copy.table + ((rows - 1) << aa);
  // A region reaching above the buffer leaves the strip's top rows alone.
  if (int64_t gap = strip - t - rows; gap > 0) {
    dst += gap * dstStride;
    if (dstAlpha != nullptr) dstAlpha += gap * dstAlphaStride;
    fill = static_cast<uint8_t *>(fill) + gap * fillStride;
    alpha = static_cast<uint8_t *>(alpha) + gap * alphaStride;
  }
  Wasp_EdgeBuffer_display(dst, dstStride, fill, fillStride, alpha, alphaStride, pe.xSkip, prepared->width,
                          static_cast<int32_t>(rows), &copy, copy.fillRule, aa, plotter, tuningTable, dstAlpha,
                          dstAlphaStride);
  return 0;
}
