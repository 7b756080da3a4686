// The clipped edge walker of the scan converter (see scan_walk.h).
#include "scan_walk.h"

#include <algorithm>

namespace wasp {

namespace {

constexpr uint32_t kDownward = 0x80000000u;

// floor(a / b) for b > 0.
inline int64_t floorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

inline void put(uint32_t **table, int32_t n, int64_t k, int64_t x, uint32_t flag, const uint32_t *listEnd) {
  uint32_t *list = table[k];
  const uint32_t *end = k + 1 < n ? table[k + 1] : listEnd;
  if (list + 1 + list[0] >= end) return;
  uint32_t xv = x < 0 ? 0u : x > 0x7FFFFFFF ? 0x7FFFFFFFu : static_cast<uint32_t>(x);
  list[1 + list[0]] = xv | flag;
  list[0]++;
}

// The steep walk (g > l): each step adds 2l to the error and, when it passes 0, takes 2g off and moves x.
// Advances t steps at once.
void skipSteep(int64_t &a, int64_t &m, int64_t t, int64_t g, int64_t l, int64_t v) {
  if (t <= 0) return;
  if (a > 0) {  // every step wraps until the error falls to 0 or below
    int64_t t1 = std::min(t, (a + (2 * g - 2 * l) - 1) / (2 * g - 2 * l));
    a -= t1 * (2 * g - 2 * l);
    m += t1 * v;
    t -= t1;
  } else if (a <= -2 * g) {  // no step wraps until the error climbs above -2g
    int64_t t1 = std::min(t, (-2 * g - a) / (2 * l) + 1);
    a += t1 * 2 * l;
    t -= t1;
  }
  if (t <= 0) return;
  // Now -2g < a <= 0 holds after every step, which fixes the number of wraps.
  int64_t sum = a + 2 * l * t;
  int64_t w = -floorDiv(-sum, 2 * g);  // ceil(sum / 2g)
  a = sum - 2 * g * w;
  m += w * v;
}

// The shallow walk (g < l): each step moves x until the error passes 0, then takes 2l off.
void skipShallow(int64_t &a, int64_t &j, int64_t t, int64_t g, int64_t l) {
  if (t <= 0) return;
  if (a >= 0) {  // one x step each while the error stays at 0 or above
    int64_t t1 = std::min(t, a / (2 * l - 2 * g) + 1);
    a -= t1 * (2 * l - 2 * g);
    j += t1;
    t -= t1;
  }
  if (t <= 0) return;
  // From a negative error, after t steps the x steps taken are the least that leave it in (-2l, 2g - 2l].
  int64_t steps = floorDiv(2 * l * t - 2 * l - a, 2 * g) + 1;
  a += 2 * g * steps - 2 * l * t;
  j += steps;
}

}  // namespace

void walkEdge(int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint32_t **table, int32_t n, int32_t s,
              const uint32_t *listEnd) {
  if (y0 == y1) return;
  uint32_t flag = y0 > y1 ? kDownward : 0;
  int64_t xt = y0 > y1 ? x0 : x1, ymax = y0 > y1 ? y0 : y1;
  int64_t xb = y0 > y1 ? x1 : x0, ymin = y0 > y1 ? y1 : y0;
  if (ymax <= 0 || ymin >= (int64_t{n} << s)) return;
  int64_t half = int64_t{1} << (s - 1);
  int64_t hi = (ymax + half) >> s, lo = (ymin + half) >> s;
  int64_t g = (hi - lo) << s;
  if (g == 0) return;
  int64_t m = (xt + half) >> s;
  int64_t l = xt > xb ? xt - xb : xb - xt;
  int64_t v = xb > xt ? 1 : -1;
  int64_t xr = xt - (m << s), yr = ymax - (hi << s);
  // The walk runs from sub-scanline hi - 1 down to lo; only [first, last] lie in the table.
  int64_t first = std::min<int64_t>(hi - 1, n - 1), last = std::max<int64_t>(lo, 0);
  int64_t skip = hi - 1 - first;
  if (l == 0) {
    for (int64_t k = first; k >= last; --k) put(table, n, k, m, flag, listEnd);
    return;
  }
  if (g > l) {
    int64_t a = ((g * v * xr + l * yr) >> s) * 2 - g;
    skipSteep(a, m, skip, g, l, v);
    for (int64_t k = first; k >= last; --k) {
      a += 2 * l;
      if (a > 0) a -= 2 * g, m += v;
      put(table, n, k, m, flag, listEnd);
    }
    return;
  }
  if (g < l) {
    int64_t a = ((-l * yr - g * v * xr) >> s) * 2 - l;
    int64_t j = 0;
    skipShallow(a, j, skip, g, l);
    for (int64_t k = first; k >= last; --k) {
      int64_t steps = a >= 0 ? 1 : (-a) / (2 * g) + 1;
      a += steps * 2 * g;
      j += steps;
      a -= 2 * l;
      put(table, n, k, m + j * v, flag, listEnd);
    }
    return;
  }
  int64_t a = ((-l * yr - v * l * xr) >> s) * 2 + l;
  int64_t x = (a <= 0 ? m + v : m) + skip * v;
  for (int64_t k = first; k >= last; --k) {
    x += v;
    put(table, n, k, x, flag, listEnd);
  }
}

}  // namespace wasp
