// Internals of the scalers: the table builders, the line walkers over code tables and the output writers.
#pragma once

#include "pal/mem.h"
#include "wasp/pixel.h"
#include "wasp/scaler.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace wasp {

// The enlarging table for outputs offset to offset + n - 1 (sourceLength >= 2, scaledLength >= sourceLength):
// n codes, the first pair's left sample and the samples spanned.
void buildUpTable(uint32_t sourceLength, uint32_t scaledLength, int64_t offset, uint32_t n, uint8_t *codes,
                  int32_t *firstSample, uint32_t *spanned);
// The reducing table; new codes (Pal_Mem) and their number, or null when memory runs out.
uint8_t *buildDownTable(uint32_t sourceLength, uint32_t scaledLength, int64_t offset, uint32_t n, int32_t *firstSample,
                        uint32_t *spanned, size_t *codeCount);

inline uint32_t load16(const uint8_t *p) { return p[0] | uint32_t{p[1]} << 8; }
inline void store16(uint8_t *p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// Pixel kinds: channel values of a pixel (blue, green, red for b5g6r5).
struct G8Pixel {
  static constexpr int kChannels = 1;
  static constexpr int kBytes = 1;
  static constexpr bool kSpread = false;
  static uint32_t spread(const uint8_t *) { return 0; }
  static void load(const uint8_t *p, int32_t c[3]) { c[0] = p[0]; }
};
struct Rgb565Pixel {
  static constexpr int kChannels = 3;
  static constexpr int kBytes = 2;
  // The spread word B + (R << 11) + (G << 21): weighted sums of weights adding up to 32 keep the three
  // channels apart in one 32-bit word (blue in bits 0-9, red 11-20, green 21-31).
  static constexpr bool kSpread = true;
  static uint32_t spread(const uint8_t *p) {
    uint32_t v = load16(p);
    return (v & 31) | (v >> 11) << 11 | ((v >> 5) & 63) << 21;
  }
  static void unspread(uint32_t acc, int32_t a[3]) {
    a[0] = static_cast<int32_t>(acc & 0x3FF), a[1] = static_cast<int32_t>(acc >> 21);
    a[2] = static_cast<int32_t>((acc >> 11) & 0x3FF);
  }
  static void load(const uint8_t *p, int32_t c[3]) {
    uint32_t v = load16(p);
    c[0] = static_cast<int32_t>(v & 31), c[1] = static_cast<int32_t>((v >> 5) & 63),
    c[2] = static_cast<int32_t>(v >> 11);
  }
};

// Writers of sums in 32nds. Each gets the output's place for the dither phase: line and index along it.
struct G8Rounded {
  void store(uint8_t *d, const int32_t a[3], int64_t, int64_t) const {
    d[0] = static_cast<uint8_t>(std::clamp((a[0] + 16) >> 5, 0, 255));
  }
};
struct G8Truncated {
  void store(uint8_t *d, const int32_t a[3], int64_t, int64_t) const {
    d[0] = static_cast<uint8_t>(std::clamp(a[0] >> 5, 0, 255));
  }
};
struct Rgb565Rounded {
  void store(uint8_t *d, const int32_t a[3], int64_t, int64_t) const {
    int32_t b = std::clamp((a[0] + 16) >> 5, 0, 31), g = std::clamp((a[1] + 16) >> 5, 0, 63);
    int32_t r = std::clamp((a[2] + 16) >> 5, 0, 31);
    store16(d, static_cast<uint32_t>(r << 11 | g << 5 | b));
  }
};
struct Rgb565Truncated {
  void store(uint8_t *d, const int32_t a[3], int64_t, int64_t) const {
    int32_t b = std::clamp(a[0] >> 5, 0, 31), g = std::clamp(a[1] >> 5, 0, 63), r = std::clamp(a[2] >> 5, 0, 31);
    store16(d, static_cast<uint32_t>(r << 11 | g << 5 | b));
  }
};

// Dithered 16-bit writers: the sums kept with 4 fraction bits plus the matrix entry, each channel
// saturating, then truncated. The entry is taken at row (window y + line), column (window x + index): along
// x a line is a row, while the cores along y walk columns as their lines, which exchanges the two.
struct DitherPhase {
  const uint32_t *table;
  int64_t windowX, windowY;
  uint32_t entry(int64_t line, int64_t index) const {
    return table[((windowY + line) & 31) * 32 + ((windowX + index) & 31)];
  }
};
struct Rgb565Dithered {
  DitherPhase phase;
  void store(uint8_t *d, const int32_t a[3], int64_t line, int64_t index) const {
    uint32_t e = phase.entry(line, index);
    int32_t b = std::min(31, ((a[0] >> 1) + static_cast<int32_t>(e & 15)) >> 4);
    int32_t r = std::min(31, (2 * (a[2] >> 1) + static_cast<int32_t>((e >> 10) & 31)) >> 5);
    int32_t g = std::min(63, ((a[1] >> 1) + static_cast<int32_t>((e >> 21) & 15)) >> 4);
    store16(d, static_cast<uint32_t>(std::max(r, 0) << 11 | std::max(g, 0) << 5 | std::max(b, 0)));
  }
};
struct Rgb444Dithered {
  DitherPhase phase;
  void store(uint8_t *d, const int32_t a[3], int64_t line, int64_t index) const {
    uint32_t e = phase.entry(line, index);
    int32_t b = std::min(15, ((a[0] >> 1) + static_cast<int32_t>(e & 31)) >> 5);
    int32_t r = std::min(15, ((a[2] >> 1) + static_cast<int32_t>((e >> 11) & 31)) >> 5);
    int32_t g = std::min(15, ((a[1] >> 1) + 2 * static_cast<int32_t>((e >> 22) & 31)) >> 6);
    store16(d, static_cast<uint32_t>(std::max(r, 0) << 8 | std::max(g, 0) << 4 | std::max(b, 0)));
  }
};

// One line through an enlarging table: pairs of samples weighted w and 32 - w.
template <class P, class W>
void upLine(const uint8_t *src, int64_t sampleStep, const uint8_t *codes, uint32_t n, uint8_t *dst, int64_t outStep,
            const W &writer, int64_t line) {
  const uint8_t *left = src;
  for (uint32_t k = 0; k < n; ++k) {
    uint32_t code = codes[k];
    int32_t w = static_cast<int32_t>(code & 63);
    int32_t a[3];
    if constexpr (P::kSpread) {
      uint32_t uw = static_cast<uint32_t>(w);
      P::unspread(uw * P::spread(left) + (32 - uw) * P::spread(left + sampleStep), a);
    } else {
      int32_t l[3], r[3];
      P::load(left, l);
      P::load(left + sampleStep, r);
      for (int c = 0; c < P::kChannels; ++c) a[c] = w * l[c] + (32 - w) * r[c];
    }
    writer.store(dst + int64_t{k} * outStep, a, line, k);
    if (code & 0x80) left += sampleStep;
  }
}

// One line through a reducing table: each output sums its run of weighted samples.
template <class P, class W>
void downLine(const uint8_t *src, int64_t sampleStep, const uint8_t *codes, uint32_t n, uint8_t *dst, int64_t outStep,
              const W &writer, int64_t line) {
  const uint8_t *base = src;
  size_t p = 0;
  for (uint32_t k = 0; k < n; ++k) {
    int32_t a[3] = {0, 0, 0};
    uint32_t acc = 0;
    int64_t offset = 0, next = 0;
    for (;;) {
      uint32_t code = codes[p++];
      const uint8_t *sample = base + offset * sampleStep;
      if constexpr (P::kSpread) {
        acc += (code & 63) * P::spread(sample);
      } else {
        int32_t s[3];
        P::load(sample, s);
        for (int c = 0; c < P::kChannels; ++c) a[c] += static_cast<int32_t>(code & 63) * s[c];
      }
      if (code & 0x40) next = offset + 1;
      if (code & 0x80) break;
      ++offset;
    }
    if constexpr (P::kSpread) P::unspread(acc, a);
    writer.store(dst + int64_t{k} * outStep, a, line, k);
    base += next * sampleStep;
  }
}

// Owns an engine block.
template <class T>
struct Block {
  T *p = nullptr;
  ~Block() { Pal_Mem_free(p); }
  bool allocate(size_t count) {
    p = static_cast<T *>(Pal_Mem_malloc(count > 0 ? count * sizeof(T) : 1));
    return p != nullptr;
  }
};

}  // namespace wasp
