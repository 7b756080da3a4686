// Colours of the style model: the standard colours, comparisons, the colour transforms and scheme colours.
#include <algorithm>
#include <cstring>

#include "edr/style.h"
#include "pal/mem.h"

namespace {

// Packs colours as 0xRRGGBBAA words, matches them against a numbered table of standard colours and
// changes them in place through parameterised transforms. Edr_Style_Color_transform does the
// byte-wise kinds itself and sends hue, saturation and luminance kinds to transformHsl, which
// converts to HSL, adjusts one component and converts back. A scheme colour (Edr_Style_ColorIndex)
// owns a linked list of such transforms, which is copied, freed and compared here but not applied.
constexpr uint32_t kStandardColors[kEdrStyle_StandardColorCount] = {
    0x00FFFFFF, 0x000000FF, 0x0000FFFF, 0xFF00FFFF, 0x808080FF, 0x008000FF, 0x00FF00FF,
    0x800000FF, 0x000080FF, 0x808000FF, 0xFFA500FF, 0x800080FF, 0xFF0000FF, 0xC0C0C0FF,
    0x008080FF, 0xFFFF00FF, 0xFFFFFFFF, 0x00000000, 0xA52A2AFF, 0x00A9A9FF,
};

constexpr int32_t kOne = 0x10000;  // 1.0 in 16.16
constexpr int32_t kFullPercent = 100000;

int32_t clampByte(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, 0, 255)); }
int32_t clampFraction(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, 0, kOne)); }

// Component times a thousandth-of-a-percent factor, saturating at the ends of a byte.
int32_t modulate(int32_t component, int32_t p) {
  // The product needs 64 bits, since the factor may be any int32. Component 200 with factor 50000
  // gives 10000000 and so 100; 25500000 is 255 times 100000, where the byte is full. Products from
  // -99999 to -1 pass the first test but truncate to 0 in the division.
  int64_t q = static_cast<int64_t>(component) * p;
  if (q < -99999) return 0;
  if (q >= 25500000) return 255;
  return static_cast<int32_t>(q / kFullPercent);
}

// Truncates toward zero and does not clamp: 50000 gives 127, -50000 gives -127, and a factor above
// 100000 can give more than 255. Callers clamp before they store the result.
int32_t scaleToByte(int32_t p) { return static_cast<int32_t>(static_cast<int64_t>(p) * 255 / kFullPercent); }

int32_t mul1616(int32_t a, int32_t b) { return static_cast<int32_t>((static_cast<int64_t>(a) * b) >> 16); }

struct Hsl {
  int32_t h, s, l;  // 16.16 fractions; the hue as a fraction of a full turn
};

// Luminance is the mean of the largest and smallest component. Pure red (255, 0, 0) has sum and
// diff 255, which gives hue 0, saturation 0x10000 and luminance 0x8000.
Hsl toHsl(const Edr_Style_Color &c) {
  int32_t r = c.r, g = c.g, b = c.b;
  int32_t mn = std::min({r, g, b}), mx = std::max({r, g, b});
  Hsl out{0, 0, 0};
  // Greys leave here with hue and saturation 0; going on would divide by a diff of zero.
  if (mn == mx) {
    out.l = static_cast<int32_t>(static_cast<int64_t>(mn) * kOne / 255);
    return out;
  }
  int64_t sum = mn + mx, diff = mx - mn;
  out.l = static_cast<int32_t>(sum * kOne / 510);
  // With mn below mx the sum lies between 1 and 509, so neither divisor can be zero.
  out.s = static_cast<int32_t>(diff * kOne / (sum < 256 ? sum : 510 - sum));
  int64_t h;
  // Blue is tested first, so a tie goes to it. Cyan (0, 255, 255) takes this branch: -10922 +
  // 43690 = 32768, half a turn.
  if (b == mx) {
    h = static_cast<int64_t>(r - g) * kOne / (6 * diff) + kOne * 2 / 3;
  } else if (g == mx) {
    h = static_cast<int64_t>(b - r) * kOne / (6 * diff) + kOne / 3;
  } else {
    h = static_cast<int64_t>(g - b) * kOne / (6 * diff);
    if (g < b) h += kOne;
  }
  out.h = static_cast<int32_t>(h);
  return out;
}

// One channel of the HSL-to-RGB conversion, t the hue shifted for the channel.
int32_t hueChannel(int32_t p, int32_t q, int32_t t) {
  // One wrap each way is enough, because the hue is held in 0 to 1.0 and the shift is a third of a
  // turn.
  if (t < 0) t += kOne;
  if (t > kOne) t -= kOne;
  // The channel climbs from p to q over the first sixth, stays at q until one half, falls back to
  // p by two thirds and rests there.
  if (t < kOne / 6) return p + mul1616(q - p, 6 * t);
  if (t < kOne / 2) return q;
  if (t < kOne * 2 / 3) return p + mul1616(q - p, 6 * (kOne * 2 / 3 - t));
  return p;
}

// Rebuilds red, green and blue and leaves alpha alone. The luminance lies halfway between p and q:
// luminance 0x8000 with saturation 0x10000 gives q 0x10000 and p 0, and hue 0 then yields pure
// red.
void fromHsl(const Hsl &hsl, Edr_Style_Color *c) {
  int32_t r, g, b;
  if (hsl.s == 0) {
    r = g = b = hsl.l;
  } else {
    int32_t q = hsl.l < kOne / 2 ? mul1616(hsl.l, kOne + hsl.s) : hsl.l + hsl.s - mul1616(hsl.l, hsl.s);
    int32_t p = 2 * hsl.l - q;
    r = hueChannel(p, q, hsl.h + kOne / 3);
    g = hueChannel(p, q, hsl.h);
    b = hueChannel(p, q, hsl.h - kOne / 3);
  }
  c->r = static_cast<uint8_t>(clampByte(mul1616(r, 255 << 16) >> 16));
  c->g = static_cast<uint8_t>(clampByte(mul1616(g, 255 << 16) >> 16));
  c->b = static_cast<uint8_t>(clampByte(mul1616(b, 255 << 16) >> 16));
}

// Applies a set, modulate or offset of one HSL component; the parameter is already a 16.16 fraction.
int32_t adjust(int32_t component, int32_t how, int32_t fraction) {
  int64_t v;
  if (how == 0)
    v = fraction;
  else if (how == 1)
    v = (static_cast<int64_t>(component) * fraction) >> 16;
  else
    v = static_cast<int64_t>(component) + fraction;
  // Holding the result in 0 to 1.0 also keeps the hue in the range that hueChannel can wrap.
  return clampFraction(v);
}

void transformHsl(Edr_Style_Color *c, int32_t kind, int32_t p) {
  Hsl hsl = toHsl(*c);
  int32_t base, *target;
  switch (kind) {
    case Edr_Style_ColorTransform_Hue:
    case Edr_Style_ColorTransform_HueMod:
    case Edr_Style_ColorTransform_HueOff:
      base = Edr_Style_ColorTransform_Hue;
      target = &hsl.h;
      break;
    case Edr_Style_ColorTransform_Sat:
    case Edr_Style_ColorTransform_SatMod:
    case Edr_Style_ColorTransform_SatOff:
      base = Edr_Style_ColorTransform_Sat;
      target = &hsl.s;
      break;
    default:
      base = Edr_Style_ColorTransform_Lum;
      target = &hsl.l;
      break;
  }
  // This relies on the enum placing each Mod kind right after its set kind, and the Off kind right
  // after that.
  int32_t how = kind - base;  // 0 set, 1 modulate, 2 offset
  // Hue values and offsets are measured against a full turn of 21600000, so 5400000 becomes
  // 0x4000, a quarter turn. The other kinds, HueMod included, are percentages.
  int64_t divisor =
      (kind == Edr_Style_ColorTransform_Hue || kind == Edr_Style_ColorTransform_HueOff) ? 21600000 : 100000;
  int32_t fraction = static_cast<int32_t>(static_cast<int64_t>(p) * kOne / divisor);
  *target = adjust(*target, how, fraction);
  fromHsl(hsl, c);
}

// Returns a pointer into the colour, so that callers read and write the byte in place. Blue is the
// default, so kinds that belong to no single channel must not be passed.
uint8_t *channel(Edr_Style_Color *c, int32_t kind) {
  switch (kind) {
    case Edr_Style_ColorTransform_Alpha:
    case Edr_Style_ColorTransform_AlphaMod:
    case Edr_Style_ColorTransform_AlphaOff:
      return &c->a;
    case Edr_Style_ColorTransform_Red:
    case Edr_Style_ColorTransform_RedMod:
    case Edr_Style_ColorTransform_RedOff:
      return &c->r;
    case Edr_Style_ColorTransform_Green:
    case Edr_Style_ColorTransform_GreenMod:
    case Edr_Style_ColorTransform_GreenOff:
      return &c->g;
    default:
      return &c->b;
  }
}

void freeTransforms(Edr_Style_ColorTransform *t) {
  while (t != nullptr) {
    Edr_Style_ColorTransform *next = t->next;
    Pal_Mem_free(t);
    t = next;
  }
}

}  // namespace

// A null colour or an out-of-range number changes nothing and returns 0. Entry 17 is also 0, so a
// return of 0 does not by itself mean failure.
uint32_t Edr_Style_setStandardColor(Edr_Style_Color *color, int n) {
  if (color == nullptr || n < 0 || n >= kEdrStyle_StandardColorCount) return 0;
  Edr_Style_Color_setRgba(color, kStandardColors[n]);
  return kStandardColors[n];
}

// The match covers all four bytes, so red with alpha 128 is no standard colour. Null and unmatched
// colours both return the transparent number.
int Edr_Style_getStandardColor(const Edr_Style_Color *color) {
  if (color == nullptr) return kEdrStyle_StandardColorTransparent;
  uint32_t rgba = Edr_Style_Color_getRgba(color);
  for (int n = 0; n < kEdrStyle_StandardColorCount; n++)
    if (kStandardColors[n] == rgba) return n;
  return kEdrStyle_StandardColorTransparent;
}

int Edr_Style_Color_equal(const Edr_Style_Color *a, const Edr_Style_Color *b) {
  return Edr_Style_Color_compare(a, b) == 0;
}

// Orders by red, then green, blue and alpha, as the packed word has red on top. Two tests replace
// a subtraction, whose unsigned result could wrap.
int Edr_Style_Color_compare(const Edr_Style_Color *a, const Edr_Style_Color *b) {
  uint32_t x = Edr_Style_Color_getRgba(a), y = Edr_Style_Color_getRgba(b);
  return (x > y) - (x < y);
}

void Edr_Style_Color_setRgba(Edr_Style_Color *color, uint32_t rgba) {
  color->r = static_cast<uint8_t>(rgba >> 24);
  color->g = static_cast<uint8_t>(rgba >> 16);
  color->b = static_cast<uint8_t>(rgba >> 8);
  color->a = static_cast<uint8_t>(rgba);
}

// The casts come before the shifts because a byte promotes to signed int, where 255 shifted by 24
// does not fit.
uint32_t Edr_Style_Color_getRgba(const Edr_Style_Color *color) {
  return (static_cast<uint32_t>(color->r) << 24) | (static_cast<uint32_t>(color->g) << 16) |
         (static_cast<uint32_t>(color->b) << 8) | color->a;
}

void Edr_Style_Color_setAlpha(Edr_Style_Color *color, uint8_t alpha) { color->a = alpha; }

void Edr_Style_Color_transform(Edr_Style_Color *c, int32_t kind, int32_t p) {
  if (c == nullptr) return;
  switch (kind) {
    case Edr_Style_ColorTransform_Alpha:
    case Edr_Style_ColorTransform_Red:
    case Edr_Style_ColorTransform_Green:
    case Edr_Style_ColorTransform_Blue:
      *channel(c, kind) = static_cast<uint8_t>(clampByte(scaleToByte(p)));
      break;
    case Edr_Style_ColorTransform_AlphaOff:
    case Edr_Style_ColorTransform_RedOff:
    case Edr_Style_ColorTransform_GreenOff:
    case Edr_Style_ColorTransform_BlueOff: {
      // The sum is clamped before it is stored: 200 with -50000 gives 200 - 127 = 73.
      uint8_t *ch = channel(c, kind);
      *ch = static_cast<uint8_t>(clampByte(static_cast<int64_t>(*ch) + scaleToByte(p)));
      break;
    }
    case Edr_Style_ColorTransform_AlphaMod:
    case Edr_Style_ColorTransform_RedMod:
    case Edr_Style_ColorTransform_GreenMod:
    case Edr_Style_ColorTransform_BlueMod: {
      uint8_t *ch = channel(c, kind);
      *ch = static_cast<uint8_t>(modulate(*ch, p));
      break;
    }
    case Edr_Style_ColorTransform_Complement: {
      // Subtracting from the largest channel cannot go below zero: (200, 50, 0) becomes (0, 150,
      // 200).
      uint8_t m = std::max({c->r, c->g, c->b});
      c->r = static_cast<uint8_t>(m - c->r);
      c->g = static_cast<uint8_t>(m - c->g);
      c->b = static_cast<uint8_t>(m - c->b);
      break;
    }
    case Edr_Style_ColorTransform_Gray: {
      uint8_t grey = static_cast<uint8_t>((c->r + c->g + c->b) / 3);
      c->r = c->g = c->b = grey;
      break;
    }
    case Edr_Style_ColorTransform_Inverse:
      c->r = static_cast<uint8_t>(255 - c->r);
      c->g = static_cast<uint8_t>(255 - c->g);
      c->b = static_cast<uint8_t>(255 - c->b);
      break;
    case Edr_Style_ColorTransform_Shade:
    case Edr_Style_ColorTransform_Tint: {
      uint8_t *chs[3] = {&c->r, &c->g, &c->b};
      for (uint8_t *ch : chs) {
        int32_t v = modulate(*ch, p);
        // Shade scales alone. Tint adds the remaining share as white: channel 100 with 40000
        // becomes 40 + 153 = 193.
        if (kind == Edr_Style_ColorTransform_Tint)
          v = clampByte(static_cast<int64_t>(v) +
                        static_cast<int64_t>(kFullPercent - static_cast<int64_t>(p)) * 255 / kFullPercent);
        *ch = static_cast<uint8_t>(v);
      }
      break;
    }
    case Edr_Style_ColorTransform_Hue:
    case Edr_Style_ColorTransform_HueMod:
    case Edr_Style_ColorTransform_HueOff:
    case Edr_Style_ColorTransform_Sat:
    case Edr_Style_ColorTransform_SatMod:
    case Edr_Style_ColorTransform_SatOff:
    case Edr_Style_ColorTransform_Lum:
    case Edr_Style_ColorTransform_LumMod:
    case Edr_Style_ColorTransform_LumOff:
      transformHsl(c, kind, p);
      break;
    default:  // Gamma and InverseGamma leave the colour as it is
      break;
  }
}

// The destination is treated as raw storage: a list it already holds is overwritten, not freed. It
// must not be the source itself, whose list would be cleared.
long Edr_Style_ColorIndex_copy(Edr_Style_ColorIndex *destination, const Edr_Style_ColorIndex *source) {
  *destination = *source;
  // The assignment has just copied the source's list pointer. Clearing it keeps the two from
  // sharing nodes and lets the failure path free the new nodes alone.
  destination->transforms = nullptr;
  Edr_Style_ColorTransform **tail = &destination->transforms;
  for (const Edr_Style_ColorTransform *t = source->transforms; t != nullptr; t = t->next) {
    auto *node = static_cast<Edr_Style_ColorTransform *>(Pal_Mem_malloc(sizeof(Edr_Style_ColorTransform)));
    if (node == nullptr) {
      freeTransforms(destination->transforms);
      destination->transforms = nullptr;
      return edr_style_err::kNoMemory;
    }
    node->kind = t->kind;
    node->parameter = t->parameter;
    node->next = nullptr;
    *tail = node;
    tail = &node->next;
  }
  return 0;
}

// Frees the list but not the index itself. The pointer is cleared, so a second call does nothing.
void Edr_Style_ColorIndex_destroy(Edr_Style_ColorIndex *index) {
  if (index == nullptr) return;
  freeTransforms(index->transforms);
  index->transforms = nullptr;
}

// When one transform list is the beginning of the other, the shorter sorts first. The sequence
// counts: the same transforms in another order compare unequal.
int Edr_Style_ColorIndex_compare(const Edr_Style_ColorIndex *a, const Edr_Style_ColorIndex *b) {
  if (a->index != b->index) return a->index < b->index ? -1 : 1;
  if (a->alpha != b->alpha) return a->alpha < b->alpha ? -1 : 1;
  const Edr_Style_ColorTransform *x = a->transforms, *y = b->transforms;
  for (; x != nullptr && y != nullptr; x = x->next, y = y->next) {
    if (x->kind != y->kind) return x->kind < y->kind ? -1 : 1;
    if (x->parameter != y->parameter) return x->parameter < y->parameter ? -1 : 1;
  }
  if (x == nullptr && y == nullptr) return 0;
  return x == nullptr ? -1 : 1;
}
