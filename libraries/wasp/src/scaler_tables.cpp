// Contribution tables of the scalers: cubic interpolation when enlarging, cubic-weighted averaging when
// reducing, the cached per-axis table states, and the Mitchell weight records.
#include "fixed_internal.h"
#include "scaler_internal.h"
#include "wasp/errors.h"

#include <cmath>
#include <vector>

using namespace wasp;

namespace {

// The output's centre in source samples, (2i + 1)S / 2D - 1/2, as a whole part and a remainder in 2D-ths.
struct Centre {
  // Floor of the centre, so it is -1 for an output centred just before sample 0. With S = 2 and D
  // = 8, output 0 sits at -6/16, held as whole -1 and remainder 10.
  int64_t whole;
  int64_t remainder;  // 0 <= remainder < 2D
};

Centre centreOf(int64_t output, uint32_t s, uint32_t d) {
  // (2i + 1) S - D can pass 64 bits for the largest sizes.
  Int128 num = Int128_add(Int128_mul_64x64(2 * output + 1, s), int128Of(-int64_t{d}));
  int64_t den = 2 * int64_t{d};
  Int128 q = Int128_div_64(num, den);
  int64_t whole = Int128_toInt64(q);
  int64_t rem = Int128_toInt64(Int128_add(num, int128Neg(Int128_mul_64x64(whole, den))));
  // Turns the quotient into a floor for a negative numerator. advance and kernelRange both rely on
  // the remainder being in [0, 2D).
  if (rem < 0) rem += den, whole -= 1;
  return {whole, rem};
}

// Moves the centre on by S / D in whole 2D-ths, so no rounding error builds up along a row. For S
// = 5, D = 2 the centre 0.75 is remainder 3 of 4; adding 10 gives 13, hence whole 3 and remainder
// 1, which is 3.25.
void advance(Centre *c, uint32_t s, uint32_t d) {
  int64_t den = 2 * int64_t{d};
  c->remainder += 2 * int64_t{s};
  if (c->remainder >= den) {
    int64_t q = c->remainder / den;
    c->whole += q;
    c->remainder -= q * den;
  }
}

int64_t clamp64(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// The kernel samples of an output: those at less than one output width from its centre.
void kernelRange(const Centre &c, uint32_t s, uint32_t d, int64_t *lo, int64_t *hi) {
  // One output width is S / D samples, or 2S when counted in 2D-ths.
  int64_t den = 2 * int64_t{d}, reach = 2 * int64_t{s};
  // j with |2D j - num| < 2S, num = 2D whole + remainder.
  int64_t low = c.remainder - reach;   // strictly above low / den
  int64_t high = c.remainder + reach;  // strictly below high / den
  // C++ division rounds towards zero, but low can be negative and needs the floor. For S = 4, D =
  // 2 and centre 0.5, low is -6 and high is 10, over 4, which gives samples -1 to 2.
  auto floorDiv = [](int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
  *lo = c.whole + floorDiv(low, den) + 1;
  *hi = c.whole + (floorDiv(high - 1, den));
  // Only an enlarging request can leave no sample within reach; it keeps the nearest one.
  if (*hi < *lo) *hi = *lo;
}

}  // namespace

namespace wasp {

// Writes one code per output: the low bits weigh the first sample of a neighbouring pair, from 0
// to 32, and bit 7 says the next output uses a later pair. For s = 2, d = 4 the centres -0.25,
// 0.25, 0.75 and 1.25 give 32, 27, 5 and 0, all on pair 0. codes needs room for n bytes.
void buildUpTable(uint32_t s, uint32_t d, int64_t offset, uint32_t n, uint8_t *codes, int32_t *firstSample,
                  uint32_t *spanned) {
  Centre c = centreOf(offset, s, d);
  const int64_t den = 2 * int64_t{d}, lastPair = int64_t{s} - 2;
  int64_t first = 0, pair = 0;
  for (uint32_t k = 0; k < n; ++k) {
    int32_t w;
    if (c.whole < 0)
      w = 32;  // before the first sample
    else if (c.whole >= int64_t{s} - 1)
      w = 0;  // past the last pair
    else
      w = Scaler_Inter_filter_up16(static_cast<uint32_t>((c.remainder << 16) / den));
    pair = clamp64(c.whole, 0, lastPair);
    if (k == 0) first = pair;
    advance(&c, s, d);
    uint8_t code = static_cast<uint8_t>(w);
    // Compares with the following output even at the end of the window, so the last code can carry
    // the flag too.
    if (clamp64(c.whole, 0, lastPair) > pair) code |= 0x80;
    codes[k] = code;
  }
  *firstSample = static_cast<int32_t>(first);
  *spanned = n == 0 ? 0 : static_cast<uint32_t>(pair - first + 2);
}

// Gives each output a run of codes, one per source sample under its kernel, whose weights add up
// to 32. For s = 4, d = 2 the two outputs become 0x50 0x0E 0x82 and 0x03 0x0D 0x90. The caller
// owns the returned block; null means an allocation failed and the out parameters were not
// written.
uint8_t *buildDownTable(uint32_t s, uint32_t d, int64_t offset, uint32_t n, int32_t *firstSample, uint32_t *spanned,
                        size_t *codeCount) {
  const int64_t last = int64_t{s} - 1;
  // Pass 1: how many codes, and the widest kernel.
  Centre c = centreOf(offset, s, d);
  size_t total = 0;
  int64_t widest = 0;
  for (uint32_t k = 0; k < n; ++k) {
    int64_t lo, hi;
    kernelRange(c, s, d, &lo, &hi);
    total += static_cast<size_t>(clamp64(hi, 0, last) - clamp64(lo, 0, last) + 1);
    // Measured before clamping, which never lengthens a range, so the scratch weights have room
    // for every output.
    widest = std::max(widest, hi - lo + 1);
    advance(&c, s, d);
  }
  // Asks for at least one byte, so that null still means failure when n is 0.
  uint8_t *codes = static_cast<uint8_t *>(Pal_Mem_malloc(total > 0 ? total : 1));
  Block<int32_t> weights;
  if (codes == nullptr || !weights.allocate(static_cast<size_t>(widest))) {
    Pal_Mem_free(codes);
    return nullptr;
  }
  // Pass 2: the weights of each output, normalised to 32.
  c = centreOf(offset, s, d);
  size_t p = 0;
  int64_t first = 0, end = 0;
  for (uint32_t k = 0; k < n; ++k) {
    int64_t lo, hi;
    kernelRange(c, s, d, &lo, &hi);
    int64_t clo = clamp64(lo, 0, last), chi = clamp64(hi, 0, last), count = chi - clo + 1;
    std::fill(weights.p, weights.p + count, 0);
    // Each weight hands its rounding error to the next, which keeps the running total close to the
    // exact one. In the s = 4, d = 2 case, 2.5, 13.5, 13.5 and 2.5 become 3, 13, 14 and 2; the
    // first two fall on sample 0, leaving 16, 14 and 2.
    int64_t carry = 0;
    for (int64_t j = lo; j <= hi; ++j) {
      int64_t e = 2 * int64_t{d} * (j - c.whole) - c.remainder;
      if (e < 0) e = -e;
      auto d24 = static_cast<uint32_t>((static_cast<uint64_t>(e) << 24) / (2 * uint64_t{s}));
      int64_t t = Scaler_Inter_filter_down16(d24, d, s) + carry;
      int64_t w = (t + (int64_t{1} << 23)) >> 24;
      carry = t - (w << 24);
      // Kernel positions beyond the ends weigh on the sample at the end.
      weights.p[clamp64(j, 0, last) - clo] += static_cast<int32_t>(w);
    }
    int32_t sum = 0;
    for (int64_t i = 0; i < count; ++i) {
      // Bits 6 and 7 of a code are flags, so a weight has to fit in six bits.
      weights.p[i] = std::min(weights.p[i], 63);
      sum += weights.p[i];
    }
    // Settles what rounding and the cap left over, a unit at a time on the largest weight (the
    // last among equals), where one unit changes the proportions least.
    while (sum != 32) {
      int64_t big = 0;
      for (int64_t i = 1; i < count; ++i)
        if (weights.p[i] >= weights.p[big]) big = i;
      int32_t step = sum < 32 ? 1 : -1;
      weights.p[big] += step;
      sum += step;
    }
    if (k == 0) first = clo;
    end = chi;
    advance(&c, s, d);
    int64_t nextLo, nextHi;
    kernelRange(c, s, d, &nextLo, &nextHi);
    int64_t nextStart = clamp64(nextLo, 0, last);
    for (int64_t i = 0; i < count; ++i) {
      uint8_t code = static_cast<uint8_t>(weights.p[i] & 63);
      // Bit 6 marks the sample just before the next output's first one; it is absent when the
      // start does not move or no output follows in the window. Bit 7 closes the run.
      if (k + 1 < n && nextStart > clo && clo + i == nextStart - 1) code |= 0x40;
      if (i == count - 1) code |= 0x80;
      codes[p++] = code;
    }
  }
  *firstSample = static_cast<int32_t>(first);
  *spanned = n == 0 ? 0 : static_cast<uint32_t>(end - first + 1);
  *codeCount = total;
  return codes;
}

}  // namespace wasp

// t16 is the position between two samples in 16 fraction bits. The result is rounded to nearest: 0
// gives 32, 0x4000 gives 27 and 0x8000 gives 16.
int32_t Scaler_Inter_filter_up16(uint32_t t16) {
  uint64_t t = t16, t2 = t * t, t3 = t2 * t;
  // 32 × (1 - 3t² + 2t³) + 0.5 in 48 fraction bits.
  int64_t v = (int64_t{1} << 48) - 3 * static_cast<int64_t>(t2 << 16) + 2 * static_cast<int64_t>(t3);
  return static_cast<int32_t>((32 * v + (int64_t{1} << 47)) >> 48);
}

// Evaluates 1 - 3d² + 2d³ in 24 fraction bits and scales it by 32 D / S, so the weights of one
// output come to about 32 before buildDownTable rounds them.
int64_t Scaler_Inter_filter_down16(uint32_t d24, uint32_t scaledLength, uint32_t sourceLength) {
  int64_t d = d24, d2 = (d * d) >> 24, d3 = (d2 * d) >> 24;
  int64_t k = (int64_t{1} << 24) - 3 * d2 + 2 * d3;
  if (k < 0) k = 0;
  return k * 32 * int64_t{scaledLength} / int64_t{sourceLength};
}

int32_t Scaler_filter_up16(uint32_t t16) { return Scaler_Inter_filter_up16(t16); }
int64_t Scaler_filter_down16(uint32_t d24, uint32_t scaledLength, uint32_t sourceLength) {
  return Scaler_Inter_filter_down16(d24, scaledLength, sourceLength);
}

// Reuses the table in *state while lengths, offset and window all match, and otherwise rebuilds it
// in place. The state is created on first use and stays with the caller until
// Scaler_Post_Interpolated.
long Scaler_Pre_Interpolated(Scaler_TableState **state, uint32_t s, uint32_t d, int32_t offset, uint32_t n,
                             int32_t *firstSample, uint32_t *sampleCount) {
  Scaler_TableState *t = *state;
  if (t != nullptr && t->codes != nullptr && t->sourceLength == s && t->scaledLength == d &&
      t->windowOffset == offset && t->windowLength == n) {
    *firstSample = t->firstSample;
    *sampleCount = t->sampleCount;
    return 0;
  }
  if (t == nullptr) {
    t = static_cast<Scaler_TableState *>(Pal_Mem_calloc(1, sizeof(Scaler_TableState)));
    if (t == nullptr) return Wasp_Err_NoMemory;
    *state = t;
  }
  Pal_Mem_free(t->codes);
  // Cleared at once, so a failed allocation below leaves a state that the test above rejects,
  // although it still holds the old lengths.
  t->codes = nullptr;
  t->codeCount = 0;
  int32_t first = 0;
  uint32_t count = 0;
  if (d >= s) {
    t->codes = static_cast<uint8_t *>(Pal_Mem_malloc(n > 0 ? n : 1));
    if (t->codes == nullptr) return Wasp_Err_NoMemory;
    buildUpTable(s, d, offset, n, t->codes, &first, &count);
    t->codeCount = n;
  } else {
    t->codes = buildDownTable(s, d, offset, n, &first, &count, &t->codeCount);
    if (t->codes == nullptr) return Wasp_Err_NoMemory;
  }
  t->sourceLength = s, t->scaledLength = d, t->windowOffset = offset, t->windowLength = n;
  t->firstSample = first, t->sampleCount = count;
  *firstSample = first;
  *sampleCount = count;
  return 0;
}

// Accepts null. The caller's own pointer is not reset and must not be used again.
void Scaler_Post_Interpolated(Scaler_TableState *state) {
  if (state == nullptr) return;
  Pal_Mem_free(state->codes);
  Pal_Mem_free(state);
}

int32_t Wasp_Scaler_make_contrib_up(uint8_t *codes, uint32_t sourceLength, uint32_t scaledLength, uint32_t firstOutput,
                                    uint32_t count, uint32_t *samplesSpanned) {
  int32_t first = 0;
  buildUpTable(sourceLength, scaledLength, firstOutput, count, codes, &first, samplesSpanned);
  return first;
}

uint8_t *Wasp_Scaler_make_contrib_down(uint32_t sourceLength, uint32_t scaledLength, uint32_t firstOutput,
                                       uint32_t count, int32_t *firstSample, uint32_t *samplesSpanned,
                                       size_t *codeCount) {
  return buildDownTable(sourceLength, scaledLength, firstOutput, count, firstSample, samplesSpanned, codeCount);
}

namespace {

// The Mitchell-Netravali kernel with B = C = 1/3.
double mitchell(double x) {
  x = std::fabs(x);
  if (x < 1) return (7 * x * x * x - 12 * x * x + 16.0 / 3) / 6;
  if (x < 2) return (-7.0 / 3 * x * x * x + 12 * x * x - 20 * x + 32.0 / 3) / 6;
  return 0;
}

}  // namespace

// Weights for the samples at distances 1 + t, t, 1 - t and 2 - t from the output. For t = 0 they
// are 57, 910, 57 and 0.
void Wasp_MScaler_up_weights(double t, Wasp_MScaler_Weights *out) {
  auto w0 = static_cast<int32_t>(std::lround(1024 * mitchell(1 + t)));
  auto w1 = static_cast<int32_t>(std::lround(1024 * mitchell(t)));
  auto w3 = static_cast<int32_t>(std::lround(1024 * mitchell(2 - t)));
  out->w[0] = w0;
  out->w[1] = w1;
  // Taken as the remainder rather than rounded by itself, so the four always add up to 1024.
  out->w[2] = 1024 - w0 - w1 - w3;
  out->w[3] = w3;
}

// Fills one record per output and returns the first sample touched, with the last one, inclusive,
// in endSample. Neither is clamped to the source: 2 samples to 3 outputs gives -2 and 3.
// scaledLength must be at least 2, or den is 0.
int32_t mk_contrib_up(uint32_t scaledLength, uint32_t firstOutput, uint32_t endOutput, Wasp_MScaler_Weights *records,
                      uint32_t sourceLength, int32_t *endSample) {
  // Output k sits at k S / (D - 1) - 1/2: (2kS - (D - 1)) / 2(D - 1), carried exactly.
  const int64_t den = 2 * (int64_t{scaledLength} - 1);
  auto place = [&](int64_t k, int64_t *whole, int64_t *rem) {
    Int128 num = Int128_add(Int128_mul_64x64(2 * k, sourceLength), int128Of(-(int64_t{scaledLength} - 1)));
    int64_t q = Int128_toInt64(Int128_div_64(num, den));
    int64_t r = Int128_toInt64(Int128_add(num, int128Neg(Int128_mul_64x64(q, den))));
    if (r < 0) r += den, q -= 1;
    *whole = q, *rem = r;
  };
  int64_t whole = 0, rem = 0, first = 0, lastWhole = 0;
  place(firstOutput, &whole, &rem);
  for (uint32_t k = firstOutput; k < endOutput; ++k) {
    Wasp_MScaler_Weights &w = records[k - firstOutput];
    Wasp_MScaler_up_weights(static_cast<double>(rem) / static_cast<double>(den), &w);
    if (k == firstOutput) first = whole;
    lastWhole = whole;
    rem += 2 * int64_t{sourceLength};
    bool step = false;
    while (rem >= den) rem -= den, ++whole, step = true;
    // The top bit is given over to the step flag, which leaves the weight, negative for some t, in
    // the low 31 bits.
    w.w[3] = static_cast<int32_t>((static_cast<uint32_t>(w.w[3]) & 0x7FFFFFFFu) | (step ? 0x80000000u : 0));
  }
  *endSample = static_cast<int32_t>(lastWhole + 2);
  return static_cast<int32_t>(first - 1);
}

// Smallest n with 2^n >= value: 0 and 1 give 0, 5 gives 3, and values above 2^31 give 32.
int32_t ceillog2(uint32_t value) {
  int32_t n = 0;
  while (n < 32 && (uint64_t{1} << n) < value) ++n;
  return n;
}
