// The span scanners: for each pixel row the 2^aa sub-scanline lists of that row are walked together,
// whole inside and outside runs go to the plotter as runs, and every other pixel gets its coverage through
// the edge-tuning table. Each scanner is unrolled for its sub-scanline count and fill rule.
#include "wasp/span_scan.h"

#include <cstdlib>
#include <utility>

namespace {

constexpr int32_t kNone = 0x7FFFFFFF;  // the run length of a sub-scanline with no intercept left

// Calls f once per index, in rising order. The index arrives as a type, so f can use it in
// constant expressions, as edgeRow does for its flag bit.
template <size_t... K, class F>
inline void unrolled(std::index_sequence<K...>, F &&f) {
  (f(std::integral_constant<size_t, K>{}), ...);
}

template <int N, class F>
inline void forEach(F &&f) {
  unrolled(std::make_index_sequence<N>{}, f);
}

// Passes the intercept the sub-scanline stands at: takes the next one, its inside flag and run length.
template <bool EvenOdd>
inline void pass(Wasp_ScanState &st, int32_t &run, uint32_t &flags, uint32_t bit) {
  // A set flag bit means outside. Past the last intercept the sub-scanline is outside for good,
  // whatever the winding says, and kNone is longer than any distance still to be walked.
  if (st.left == 0) {
    run = kNone;
    flags |= bit;
    return;
  }
  uint32_t w = *st.next++;
  st.left--;
  if constexpr (EvenOdd) {
    flags ^= bit;
  } else {
    // The winding already includes the intercept being passed, so it decides the span that starts
    // here; only then is the next intercept's direction added. With intercepts at 3 (up) and 10
    // (down), passing 3 finds winding 1, marks inside, sets the run to 7 and leaves winding 0.
    if (st.winding == 0)
      flags |= bit;
    else
      flags &= ~bit;
    st.winding += (w & Wasp_Intercept_Downward) ? -1 : 1;
  }
  int32_t x = static_cast<int32_t>(w & Wasp_Intercept_XMask);
  // Runs are distances between neighbours, so each list must be sorted by x. Intercepts at the
  // same x give a run of 0, which the callers' loops pass at once.
  run = x - st.x;
  st.x = x;
}

template <int N, bool EvenOdd>
void firstRow(uint32_t *const *row, Wasp_ScanState *states, int32_t *runs) {
  forEach<N>([&](auto k) {
    const uint32_t *list = row[k];
    Wasp_ScanState &st = states[k];
    // The first word of a list is its intercept count. Fewer than two can't enclose anything, so
    // the sub-scanline is treated as empty and stays outside.
    if (list[0] < 2) {
      st = {0, nullptr, 0, 0};
      runs[k] = kNone;
      return;
    }
    uint32_t w = list[1];
    int32_t x = static_cast<int32_t>(w & Wasp_Intercept_XMask);
    // The first intercept is consumed here: its x becomes the first run and its direction the
    // starting winding, while next already points at the second.
    st = {static_cast<int32_t>(list[0] - 1), list + 2, x, (w & Wasp_Intercept_Downward) ? -1 : 1};
    runs[k] = x;
  });
}

// Moves every sub-scanline n units to the right without measuring anything, for skipped pixels and
// for runs already plotted.
template <int N, bool EvenOdd>
void checkRow(int32_t n, Wasp_ScanState *states, int32_t *runs, uint32_t *flags) {
  uint32_t f = *flags;
  forEach<N>([&](auto k) {
    int32_t units = n;
    int32_t run = runs[k];
    // The comparison includes equality, so an intercept exactly at the end of the distance is
    // passed too, and the flags then describe what lies to its right. It also means that a
    // distance of 0 still passes an intercept at 0.
    while (run <= units) {
      units -= run;
      pass<EvenOdd>(states[k], run, f, 1u << k);
    }
    runs[k] = run - units;
  });
  *flags = f;
}

// Makes the same move as checkRow but also adds up the inside lengths, first up to each intercept
// passed and then the rest of the distance.
template <int N, bool EvenOdd>
void edgeRow(int32_t n, Wasp_ScanState *states, int32_t *runs, uint32_t *flags, int32_t *coverage) {
  uint32_t f = *flags;
  int32_t cov = 0;
  forEach<N>([&](auto k) {
    constexpr uint32_t bit = 1u << k;
    int32_t units = n;
    int32_t run = runs[k];
    while (run <= units) {
      if ((f & bit) == 0) cov += run;
      units -= run;
      pass<EvenOdd>(states[k], run, f, bit);
    }
    if ((f & bit) == 0) cov += units;
    runs[k] = run - units;
  });
  *flags = f;
  // Scales the sum so that a full pixel is 256 for each N. A pixel has N by N units: with N 4 that
  // is 16, and 16 << 4 is 256; if 6 of the units are inside, the result is 96.
  constexpr int shift = N == 1 ? 8 : N == 2 ? 6 : N == 4 ? 4 : 2;
  *coverage = cov << shift;
}

template <int N>
inline int32_t shortest(const int32_t *runs) {
  int32_t m = runs[0];
  forEach<N>([&](auto k) { m = runs[k] < m ? runs[k] : m; });
  return m;
}

inline uint8_t *advance(void *p, int64_t by) { return static_cast<uint8_t *>(p) + by; }

// Plots all rows for one sub-scanline count. The loop never moves the destination, fill or alpha
// pointers within a row; it passes their addresses, and each plotter call has to advance them past
// its own pixels.
template <int N>
void rowLoop(Wasp_RowLoop *loop, const Wasp_SpanScanner *scanner, uint32_t *const *lastRow, int32_t xSkip,
             int32_t width, int32_t rows) {
  constexpr uint32_t all = (1u << N) - 1;
  const Wasp_PlotterOps &ops = *loop->ops;
  Wasp_ScanState states[N];
  int32_t runs[N];
  uint32_t *const *row = lastRow;
  // The first row displayed uses the group of N lists at lastRow, and each later row uses the N
  // lists before it, so rows * N lists must exist. Wasp_EdgeBuffer_display checks this.
  for (int32_t r = 0; r < rows; ++r, row -= N) {
    Wasp_PlotterDest dst = {loop->dst.colour != nullptr ? loop->dst.colour + int64_t{r} * loop->dstStride : nullptr,
                            loop->dst.alpha != nullptr ? loop->dst.alpha + int64_t{r} * loop->dstAlphaStride : nullptr};
    void *fill = advance(loop->fill, int64_t{r} * loop->fillStride);
    void *alpha = advance(loop->alpha, int64_t{r} * loop->alphaStride);
    scanner->first(row, states, runs);
    uint32_t flags = all;
    // Intercepts are in sub-pixel units, hence the factor N. Without a skip, an intercept at x 0
    // leaves a run of 0, which fails the run test below and is passed by the edge step.
    if (xSkip > 0) scanner->check(xSkip * N, states, runs, &flags);
    int32_t left = width;
    while (left > 0) {
      int32_t m;
      // A run needs all sub-scanlines on the same side and none changing within the next pixel.
      // With N 4 and a shortest run of 10, two whole pixels are plotted as a run; the 2 units left
      // over send the next pixel to the edge step.
      if ((flags == all || flags == 0) && (m = shortest<N>(runs)) >= N) {
        int32_t count = m / N < left ? m / N : left;
        if (flags == 0)
          ops.on_run(&dst, &fill, &alpha, count);
        else
          ops.off_run(&dst, &fill, &alpha, count);
        scanner->check(count * N, states, runs, &flags);
        left -= count;
        continue;
      }
      int32_t c;
      scanner->edge(N, states, runs, &flags, &c);
      // Coverage reaches 256 for a full pixel, one past the last index used in the tuning table,
      // so it is clamped to 255.
      ops.edge_pixel(&dst, &fill, &alpha, loop->tuning[c >= 256 ? 255 : c]);
      --left;
    }
  }
}

}  // namespace

// Each use defines the three scan functions for one rule and count, plus a Setup that stores them
// in a scanner. rowLoop can thus take the fill rule through function pointers while the count
// stays fixed at compile time.
#define WASP_SCANNER(Rule, N, EO)                                                                       \
  void First##Rule##N(uint32_t *const *row, Wasp_ScanState *states, int32_t *runs) {                    \
    firstRow<N, EO>(row, states, runs);                                                                 \
  }                                                                                                     \
  void Check##Rule##N(int32_t n, Wasp_ScanState *states, int32_t *runs, uint32_t *flags) {              \
    checkRow<N, EO>(n, states, runs, flags);                                                            \
  }                                                                                                     \
  void Edge##Rule##N(int32_t n, Wasp_ScanState *states, int32_t *runs, uint32_t *flags, int32_t *cov) { \
    edgeRow<N, EO>(n, states, runs, flags, cov);                                                        \
  }                                                                                                     \
  void Setup##Rule##N(Wasp_SpanScanner *scanner) { *scanner = {&First##Rule##N, &Check##Rule##N, &Edge##Rule##N}; }

WASP_SCANNER(NonZero, 1, false)
WASP_SCANNER(NonZero, 2, false)
WASP_SCANNER(NonZero, 4, false)
WASP_SCANNER(NonZero, 8, false)
WASP_SCANNER(EvenOdd, 1, true)
WASP_SCANNER(EvenOdd, 2, true)
WASP_SCANNER(EvenOdd, 4, true)
WASP_SCANNER(EvenOdd, 8, true)
#undef WASP_SCANNER

void Wasp_EdgeBuffer_display1(Wasp_RowLoop *loop, const Wasp_SpanScanner *scanner, uint32_t *const *lastRow,
                              int32_t xSkip, int32_t width, int32_t rows) {
  // The scanner must have been set up for the same count as the loop, since its functions write
  // that many entries into the loop's state and run arrays.
  rowLoop<1>(loop, scanner, lastRow, xSkip, width, rows);
}
void Wasp_EdgeBuffer_display2(Wasp_RowLoop *loop, const Wasp_SpanScanner *scanner, uint32_t *const *lastRow,
                              int32_t xSkip, int32_t width, int32_t rows) {
  rowLoop<2>(loop, scanner, lastRow, xSkip, width, rows);
}
void Wasp_EdgeBuffer_display4(Wasp_RowLoop *loop, const Wasp_SpanScanner *scanner, uint32_t *const *lastRow,
                              int32_t xSkip, int32_t width, int32_t rows) {
  rowLoop<4>(loop, scanner, lastRow, xSkip, width, rows);
}
void Wasp_EdgeBuffer_display8(Wasp_RowLoop *loop, const Wasp_SpanScanner *scanner, uint32_t *const *lastRow,
                              int32_t xSkip, int32_t width, int32_t rows) {
  rowLoop<8>(loop, scanner, lastRow, xSkip, width, rows);
}

void Wasp_EdgeBuffer_display(uint8_t *dst, int32_t dstStride, void *fill, int32_t fillStride, void *alpha,
                             int32_t alphaStride, int32_t xSkip, int32_t width, int32_t rows,
                             const Wasp_EdgeBuffer *edgeBuffer, int32_t evenOdd, int32_t aa,
                             const Wasp_Plotter *plotter, const uint8_t *tuningTable, uint8_t *dstAlpha,
                             int32_t dstAlphaStride) {
  if (aa < 0 || aa > 3) std::abort();  // a programming error: levels come from prepared figures
  Wasp_PlotterOps ops;
  // Must run before the loop record is filled in, because setup gets the addresses of fill and
  // alpha and may change them.
  plotter->setup(&ops, &fill, &alpha);
  // rowLoop walks backwards from lastRow, so a buffer with too few lists would be read before its
  // start; in that case nothing is drawn. Ten rows at aa 2 need 40 lists.
  if (rows <= 0 || width <= 0 || edgeBuffer->subScanlines < (rows << aa)) return;
  Wasp_RowLoop loop = {&ops,       {dst, dstAlpha}, fill,
                       alpha,      dstStride,       dstAlphaStride,
                       fillStride, alphaStride,     tuningTable != nullptr ? tuningTable : _edgeTuningTable};
  Wasp_SpanScanner scanner;
  switch (aa) {
    case 0:
      (evenOdd ? SetupEvenOdd1 : SetupNonZero1)(&scanner);
      Wasp_EdgeBuffer_display1(&loop, &scanner, edgeBuffer->lastRow, xSkip, width, rows);
      break;
    case 1:
      (evenOdd ? SetupEvenOdd2 : SetupNonZero2)(&scanner);
      Wasp_EdgeBuffer_display2(&loop, &scanner, edgeBuffer->lastRow, xSkip, width, rows);
      break;
    case 2:
      (evenOdd ? SetupEvenOdd4 : SetupNonZero4)(&scanner);
      Wasp_EdgeBuffer_display4(&loop, &scanner, edgeBuffer->lastRow, xSkip, width, rows);
      break;
    default:
      (evenOdd ? SetupEvenOdd8 : SetupNonZero8)(&scanner);
      Wasp_EdgeBuffer_display8(&loop, &scanner, edgeBuffer->lastRow, xSkip, width, rows);
      break;
  }
}

// Tests a single point using only the list at lastRow, with one sub-scanline, so xSkip is in the
// same units as the intercepts. With intercepts at 3 and 10, xSkip 3 is a hit and 10 is not: the
// left edge belongs to the figure and the right edge doesn't.
void Wasp_EdgeBuffer_hit(int32_t xSkip, const Wasp_EdgeBuffer *edgeBuffer, int32_t evenOdd, int32_t *hit) {
  Wasp_SpanScanner scanner;
  (evenOdd ? SetupEvenOdd1 : SetupNonZero1)(&scanner);
  Wasp_ScanState state;
  int32_t run;
  scanner.first(edgeBuffer->lastRow, &state, &run);
  // Starts outside, as each row does in rowLoop. The point is a hit only if this bit has been
  // cleared by the time the distance is used up.
  uint32_t flags = 1;
  // Passing the distance even when it is 0 takes an intercept on the pixel's left edge, as display does.
  scanner.check(xSkip > 0 ? xSkip : 0, &state, &run, &flags);
  *hit = (flags & 1) == 0 ? 1 : 0;
}
