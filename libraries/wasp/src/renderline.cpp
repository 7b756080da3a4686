// The scan converter's edge walker: one straight edge becomes one intercept on each sub-scanline it
// crosses, from an error-term walk that spreads its width evenly over the crossed sub-scanlines.
#include "wasp/stroke.h"

#include <cstdint>

namespace {

constexpr uint32_t kDownward = 0x80000000u;

void put(uint32_t **table, int32_t n, int64_t k, int64_t x, uint32_t flag) {
  if (k < 0 || k >= n) return;
  uint32_t *list = table[k];
  list[1 + list[0]] = static_cast<uint32_t>(x) | flag;
  list[0]++;
}

}  // namespace

void Wasp_renderLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t **table, int32_t n, int32_t s) {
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
  if (l == 0) {
    for (int64_t k = hi - 1; k >= lo; --k) put(table, n, k, m, flag);
    return;
  }
  if (g > l) {
    int64_t a = ((g * v * xr + l * yr) >> s) * 2 - g;
    for (int64_t k = hi - 1; k >= lo; --k) {
      a += 2 * l;
      if (a > 0) a -= 2 * g, m += v;
      put(table, n, k, m, flag);
    }
    return;
  }
  if (g < l) {
    int64_t a = ((-l * yr - g * v * xr) >> s) * 2 - l;
    int64_t j = 0;
    for (int64_t k = hi - 1; k >= lo; --k) {
      // The x steps until the error term crosses, taken at once rather than one by one.
      int64_t steps = a >= 0 ? 1 : (-a) / (2 * g) + 1;
      a += steps * 2 * g;
      j += steps;
      a -= 2 * l;
      put(table, n, k, m + j * v, flag);
    }
    return;
  }
  int64_t a = ((-l * yr - v * l * xr) >> s) * 2 + l;
  int64_t x = a <= 0 ? m + v : m;
  for (int64_t k = hi - 1; k >= lo; --k) {
    x += v;
    put(table, n, k, x, flag);
  }
}
