// The pixel arithmetic of the span plotters and the templates every plotter family's operations are made
// from. A family is a pixel policy (how a source is written or blended into the destination at an 8-bit
// alpha, how two alphas combine, how far the destination pair moves a pixel), a source policy (a colour
// value held in the fill slot, or a bitmap row the fill slot points into) and an alpha policy (solid, a
// value held in the alpha slot, or a mask row). Each operation is one instantiation, so the formats are
// fixed at compile time and the loops carry no per-pixel decision about them.
#pragma once

#include "wasp/plotter_hook.h"

#include <cstdint>
#include <cstring>

namespace wasp::plot {

// ----------------------------------------------------------------------------------------------
// Slots: a colour or alpha value stored in place of the pointer it was read through.
// ----------------------------------------------------------------------------------------------

inline uint32_t slotValue(void *const *slot) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(*slot)); }
inline void storeSlot(void **slot, uint32_t value) { *slot = reinterpret_cast<void *>(static_cast<uintptr_t>(value)); }
inline void advanceSlot(void **slot, int32_t bytes) { *slot = static_cast<uint8_t *>(*slot) + bytes; }

// Reads the byte the slot points to and stores it in the slot; returns it.
inline uint32_t loadByte(void **slot) {
  uint32_t v = *static_cast<const uint8_t *>(*slot);
  storeSlot(slot, v);
  return v;
}
// Reads the 32-bit word the slot points to and stores it in the slot.
inline void loadWord(void **slot) {
  uint32_t v;
  std::memcpy(&v, *slot, sizeof v);
  storeSlot(slot, v);
}

// ----------------------------------------------------------------------------------------------
// Eight-bit arithmetic.
// ----------------------------------------------------------------------------------------------

inline uint32_t mul(uint32_t x, uint32_t a) { return (x * a * 257 + 255) >> 16; }
inline uint32_t blend8(uint32_t d, uint32_t s, uint32_t a) { return mul(s, a) + mul(d, 255 - a); }
inline uint32_t alphaCombine(uint32_t a, uint32_t b) { return mul(a, b) & 0xFF; }
inline uint32_t alphaCol(uint32_t c, uint32_t a) {
  return mul(c & 0xFF, a) | mul((c >> 8) & 0xFF, a) << 8 | mul((c >> 16) & 0xFF, a) << 16;
}

// ----------------------------------------------------------------------------------------------
// Sixteen-bit arithmetic.
// ----------------------------------------------------------------------------------------------

inline uint32_t to565(uint32_t colour) {
  return ((colour >> 5) & 0x07E0) | ((colour << 8) & 0xF800) | ((colour >> 19) & 0x1F);
}
inline uint32_t spread565(uint32_t p) { return (p | p << 16) & 0x07E0F81F; }
inline uint32_t blend565(uint32_t d, uint32_t s, uint32_t k) {
  uint32_t sd = spread565(d);
  uint32_t v = (sd * 32 + k * (spread565(s) - sd)) & 0xFC1F03E0;
  return (v >> 5 | v >> 21) & 0xFFFF;
}
inline uint32_t k8(uint32_t a) { return (a + (a >> 7)) >> 3; }
inline uint32_t kr(uint32_t a) { return (a + (a & 4)) >> 3; }
inline uint32_t combine(uint32_t a, uint32_t c) { return (c * (a + (a >> 7))) >> 8; }

inline uint32_t widen5(uint32_t x) { return (x << 3) | (x >> 2); }
inline uint32_t unpack555(uint32_t p) {
  return widen5((p >> 10) & 0x1F) | widen5((p >> 5) & 0x1F) << 8 | widen5(p & 0x1F) << 16;
}
inline uint32_t pack555(uint32_t colour) {
  return ((colour << 7) & 0x7C00) | ((colour >> 6) & 0x03E0) | ((colour >> 19) & 0x1F);
}
inline uint32_t to555(uint32_t p) { return (p & 0x1F) | ((p >> 6) << 5); }
inline uint32_t spread555(uint32_t p) { return (p | p << 16) & 0x03E07C1F; }
inline uint32_t blend555(uint32_t d, uint32_t s, uint32_t k) {
  uint32_t sd = spread555(d);
  uint32_t v = (sd * 32 + k * (spread555(s) - sd)) & 0x7C0F83E0;
  return (v >> 5 | v >> 21) & 0xFFFF;
}
inline uint32_t mix888(uint32_t s, uint32_t d, uint32_t a) {
  return pack555(alphaCol(s, a) + alphaCol(unpack555(d), 255 - a));
}

// A b5g6r5 source s at alpha a over a destination pixel with its own alpha byte.
inline void blend_565_8(uint16_t *colour, uint8_t *alphaByte, uint32_t s, uint32_t a) {
  if (a == 0) return;
  uint32_t da = *alphaByte;
  if (a == 255 || da == 0) {
    *colour = static_cast<uint16_t>(s);
    *alphaByte = static_cast<uint8_t>(a);
    return;
  }
  uint32_t d = *colour;
  if (da == 255) {
    *colour = static_cast<uint16_t>(blend565(d, s, kr(a)));
    return;
  }
  uint32_t e = (a + da) * 255 - a * da;
  e = e + ((e + 128) >> 8) + 128;
  uint32_t outAlpha = e >> 8;
  *alphaByte = static_cast<uint8_t>(outAlpha);
  if (e < 256) return;
  uint32_t f = (1u << 18) / outAlpha;
  uint32_t wd = (da + (da >> 7)) * (255 - a) * f;
  uint32_t ws = a * f * 256;
  uint32_t blue = (wd * (d & 0x1F) + ws * (s & 0x1F)) >> 26;
  uint32_t green = ((wd * ((d >> 5) & 0x3F) + ws * ((s >> 5) & 0x3F)) >> 21) & ~0x1Fu;
  uint32_t red = ((wd * (d >> 11) + ws * (s >> 11)) >> 15) & 0xF800;
  *colour = static_cast<uint16_t>(blue | green | red);
}

// ----------------------------------------------------------------------------------------------
// Source policies: open() reads the slot once per call, at(i) gives pixel i of the run, skip() moves the
// slot past the run.
// ----------------------------------------------------------------------------------------------

template <uint32_t (*Convert)(uint32_t)>
struct ColourSource {  // the slot holds a colour value; Convert turns it into what the pixel policy takes
  uint32_t value;
  explicit ColourSource(void **slot) : value(Convert(slotValue(slot))) {}
  uint32_t at(int32_t) const { return value; }
  static void skip(void **, int32_t) {}
};

inline uint32_t same(uint32_t v) { return v; }

template <typename Pixel, uint32_t (*Convert)(uint32_t)>
struct BitmapSource {  // the slot points at the current fill pixel
  const Pixel *p;
  explicit BitmapSource(void **slot) : p(static_cast<const Pixel *>(*slot)) {}
  uint32_t at(int32_t i) const { return Convert(p[i]); }
  static void skip(void **slot, int32_t n) { advanceSlot(slot, n * static_cast<int32_t>(sizeof(Pixel))); }
};

// ----------------------------------------------------------------------------------------------
// Alpha policies.
// ----------------------------------------------------------------------------------------------

struct SolidAlpha {
  static constexpr bool solid = true;
  explicit SolidAlpha(void **) {}
  uint32_t at(int32_t) const { return 255; }
  static void skip(void **, int32_t) {}
};

struct ValueAlpha {
  static constexpr bool solid = false;
  uint32_t value;
  explicit ValueAlpha(void **slot) : value(slotValue(slot)) {}
  uint32_t at(int32_t) const { return value; }
  static void skip(void **, int32_t) {}
};

struct MaskAlpha {
  static constexpr bool solid = false;
  const uint8_t *m;
  explicit MaskAlpha(void **slot) : m(static_cast<const uint8_t *>(*slot)) {}
  uint32_t at(int32_t i) const { return m[i]; }
  static void skip(void **slot, int32_t n) { advanceSlot(slot, n); }
};

// ----------------------------------------------------------------------------------------------
// The four operations.
// ----------------------------------------------------------------------------------------------

template <class Px, class Src, class Alpha>
void onRun(Wasp_PlotterDest *d, void **fill, void **alpha, int32_t n) {
  Src s(fill);
  Alpha a(alpha);
  for (int32_t i = 0; i < n; ++i) {
    if constexpr (Alpha::solid)
      Px::copy(d, i, s.at(i));
    else
      Px::put(d, i, s.at(i), a.at(i));
  }
  Px::advance(d, n);
  Src::skip(fill, n);
  Alpha::skip(alpha, n);
}

template <class Px, class Src, class Alpha>
void offRun(Wasp_PlotterDest *d, void **fill, void **alpha, int32_t n) {
  Px::advance(d, n);
  Src::skip(fill, n);
  Alpha::skip(alpha, n);
}

template <class Px, class Src, class Alpha>
void edgeRun(Wasp_PlotterDest *d, void **fill, void **alpha, int32_t n, const uint8_t **coverage) {
  Src s(fill);
  Alpha a(alpha);
  const uint8_t *c = *coverage;
  for (int32_t i = 0; i < n; ++i) {
    if constexpr (Alpha::solid)
      Px::put(d, i, s.at(i), c[i]);
    else
      Px::put(d, i, s.at(i), Px::combine(a.at(i), c[i]));
  }
  Px::advance(d, n);
  Src::skip(fill, n);
  Alpha::skip(alpha, n);
  *coverage = c + n;
}

template <class Px, class Src, class Alpha>
void edgePixel(Wasp_PlotterDest *d, void **fill, void **alpha, uint32_t c) {
  Src s(fill);
  Alpha a(alpha);
  if constexpr (Alpha::solid) {
    if (c == 255)
      Px::copy(d, 0, s.at(0));
    else
      Px::put(d, 0, s.at(0), c);
  } else {
    Px::put(d, 0, s.at(0), Px::combine(a.at(0), c));
  }
  Px::advance(d, 1);
  Src::skip(fill, 1);
  Alpha::skip(alpha, 1);
}

// ----------------------------------------------------------------------------------------------
// The families' pixel policies (put: blend s at an 8-bit alpha; copy: write s at full coverage).
// ----------------------------------------------------------------------------------------------

struct G8Pixels {
  static void put(Wasp_PlotterDest *d, int32_t i, uint32_t s, uint32_t a) {
    d->colour[i] = static_cast<uint8_t>(blend8(d->colour[i], s, a));
  }
  static void copy(Wasp_PlotterDest *d, int32_t i, uint32_t s) { d->colour[i] = static_cast<uint8_t>(s); }
  static uint32_t combine(uint32_t a, uint32_t c) { return alphaCombine(a, c); }
  static void advance(Wasp_PlotterDest *d, int32_t n) { d->colour += n; }
};

inline uint16_t load16(const uint8_t *row, int32_t i) {
  uint16_t v;
  std::memcpy(&v, row + 2 * i, 2);
  return v;
}
inline void store16(uint8_t *row, int32_t i, uint32_t v) {
  uint16_t w = static_cast<uint16_t>(v);
  std::memcpy(row + 2 * i, &w, 2);
}

// b5g6r5 screens without an alpha plane.
struct Rgb565Pixels {
  static void put(Wasp_PlotterDest *d, int32_t i, uint32_t s, uint32_t a) {
    store16(d->colour, i, blend565(load16(d->colour, i), s, k8(a)));
  }
  static void copy(Wasp_PlotterDest *d, int32_t i, uint32_t s) { store16(d->colour, i, s); }
  static uint32_t combine(uint32_t a, uint32_t c) { return plot::combine(a, c); }
  static void advance(Wasp_PlotterDest *d, int32_t n) { d->colour += 2 * n; }
};

// b5g6r5 screens with a g8 alpha plane.
struct Rgb565AlphaPixels {
  static void put(Wasp_PlotterDest *d, int32_t i, uint32_t s, uint32_t a) {
    uint16_t c = load16(d->colour, i);
    blend_565_8(&c, d->alpha + i, s, a);
    store16(d->colour, i, c);
  }
  static void copy(Wasp_PlotterDest *d, int32_t i, uint32_t s) {
    store16(d->colour, i, s);
    d->alpha[i] = 255;
  }
  static uint32_t combine(uint32_t a, uint32_t c) { return plot::combine(a, c); }
  static void advance(Wasp_PlotterDest *d, int32_t n) {
    d->colour += 2 * n;
    d->alpha += n;
  }
};

// b5g5r5x1 screens: colour fills mixed at eight bits a channel (s is an r8g8b8x8 colour).
struct Rgb555ColourPixels {
  static void put(Wasp_PlotterDest *d, int32_t i, uint32_t s, uint32_t a) {
    store16(d->colour, i, mix888(s, load16(d->colour, i), a));
  }
  static void copy(Wasp_PlotterDest *d, int32_t i, uint32_t s) { store16(d->colour, i, pack555(s)); }
  static uint32_t combine(uint32_t a, uint32_t c) { return alphaCombine(a, c); }
  static void advance(Wasp_PlotterDest *d, int32_t n) { d->colour += 2 * n; }
};

// b5g5r5x1 screens: bitmap fills (s a b5g5r5x1 pixel) blended at five bits a channel.
struct Rgb555BitmapPixels {
  static void put(Wasp_PlotterDest *d, int32_t i, uint32_t s, uint32_t a) {
    store16(d->colour, i, blend555(load16(d->colour, i), s, kr(a)));
  }
  static void copy(Wasp_PlotterDest *d, int32_t i, uint32_t s) { store16(d->colour, i, s); }
  static uint32_t combine(uint32_t a, uint32_t c) { return alphaCombine(a, c); }
  static void advance(Wasp_PlotterDest *d, int32_t n) { d->colour += 2 * n; }
};

// b5g5r5x1 screens: bitmap fills under a value alpha at partial coverage, mixed at eight bits a channel.
struct Rgb555BitmapMixPixels : Rgb555BitmapPixels {
  static void put(Wasp_PlotterDest *d, int32_t i, uint32_t s, uint32_t a) {
    store16(d->colour, i, mix888(unpack555(s), load16(d->colour, i), a));
  }
};

// ----------------------------------------------------------------------------------------------
// Sources of the families.
// ----------------------------------------------------------------------------------------------

using Colour8 = ColourSource<same>;         // g8 colour
using ColourTo565 = ColourSource<to565>;    // r8g8b8x8 colour on a b5g6r5 screen
using ColourRaw = ColourSource<same>;       // r8g8b8x8 colour on a b5g5r5x1 screen, or a 16-bit pixel value
using Bitmap8 = BitmapSource<uint8_t, same>;
using Bitmap16 = BitmapSource<uint16_t, same>;
using Bitmap565To555 = BitmapSource<uint16_t, to555>;

// ----------------------------------------------------------------------------------------------
// The operations that squims reuse (b5g6r5 screens, b5g6r5 pixels, g8 alphas).
// ----------------------------------------------------------------------------------------------

using EdgeRunOp = void (*)(Wasp_PlotterDest *, void **, void **, int32_t, const uint8_t **);
using OffRunOp = void (*)(Wasp_PlotterDest *, void **, void **, int32_t);

extern const EdgeRunOp Wasp_Plotter_b5g6r5_b5g6r5_b_g8_v_edge_run;
extern const EdgeRunOp Wasp_Plotter_b5g6r5_b5g6r5_b_g8_v_g8_edge_run;
extern const EdgeRunOp Wasp_Plotter_b5g6r5_b5g6r5_c_g8_v_edge_run;
extern const EdgeRunOp Wasp_Plotter_b5g6r5_b5g6r5_c_g8_v_g8_edge_run;
extern const OffRunOp Wasp_Plotter_screen16_any_c_any_v_off_run_565;
extern const OffRunOp Wasp_Plotter_screen16_any_c_any_v_off_run_565_g8;

}  // namespace wasp::plot
