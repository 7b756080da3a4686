// HLS conversion in integer arithmetic, theme tints, alpha, hexadecimal colours and packed-list lookup.
#include <algorithm>
#include <cstdlib>

#include "ooxml/ooxml_util.h"
#include "pal/mem.h"
#include "pal/veneers.h"

namespace {

struct Hls {
  int32_t hue, lightness, saturation;
};

// Results lie on a 0 to 255 scale. A grey, where max equals min, returns early with hue and
// saturation 0, because delta would be zero and is divided by below.
Hls toHls(const Ooxml_Colour &c) {
  const int32_t r = c.red, g = c.green, b = c.blue;
  const int32_t max = std::max({r, g, b}), min = std::min({r, g, b});
  const int32_t sum = max + min;
  Hls out{0, sum / 2, 0};
  if (sum < 2 || max == min) return out;
  const int32_t delta = max - min;
  out.saturation = delta * 255 / (out.lightness <= 128 ? sum : 510 - sum);
  const int32_t dr = (max - r) * 255 / delta, dg = (max - g) * 255 / delta, db = (max - b) * 255 / delta;
  int32_t h;
  // The circle has 1530 steps, 255 to each of six sectors, and the division by 6 brings it down to
  // a byte. Pure red has min equal to g and db 255, so 1275 + 255 gives hue 255; pure green gives
  // 510 / 6 = 85 and pure blue 1020 / 6 = 170.
  if (max == r)
    h = min == g ? 1275 + db : 255 - dg;
  else if (max == g)
    h = b <= std::min(r, g) ? 255 + dr : 765 - db;
  else
    h = min == r ? 765 + dg : 1275 - dr;
  out.hue = h / 6;
  return out;
}

void fromHls(int64_t h, int64_t l, int64_t s, Ooxml_Colour *colour) {
  const int64_t m2 = l <= 128 ? (s + 255) * l / 255 : l + s - l * s / 255;
  // Returning here leaves the colour as it came and keeps top above zero, which the remainder
  // below divides by.
  if (m2 <= 0) return;
  // Lightness 128 at full saturation gives m2 = 256, one more than a byte holds.
  const int64_t top = std::min<int64_t>(m2, 255);
  const int64_t m1 = 2 * l - top;
  // p counts thousandths of a sector: hue 170 gives 4000, the start of sector 4. Hue 255 would
  // give 6000, past the last sector, so it steps back to 5999.
  int64_t p = h * 6000 / 255;
  if (h == 255) --p;
  const int64_t sector = p / 1000, frac = p % 1000;
  int64_t span = 1000 * (top - m1);
  span -= span % top;
  const auto byte = [](int64_t v) { return uint8_t(v); };
  const uint8_t up = byte((1000000 * m1 + span * frac) / 1000000);
  const uint8_t down = byte((1000000 * top - span * frac) / 1000000);
  const uint8_t hi = byte(top), lo = byte(m1);
  uint8_t rgb[3];
  switch (sector) {
    case 0:
      rgb[0] = hi, rgb[1] = up, rgb[2] = lo;
      break;
    case 1:
      rgb[0] = down, rgb[1] = hi, rgb[2] = lo;
      break;
    case 2:
      rgb[0] = lo, rgb[1] = hi, rgb[2] = up;
      break;
    case 3:
      rgb[0] = lo, rgb[1] = down, rgb[2] = hi;
      break;
    case 4:
      rgb[0] = up, rgb[1] = lo, rgb[2] = hi;
      break;
    default:
      rgb[0] = hi, rgb[1] = lo, rgb[2] = down;
      break;
  }
  colour->red = rgb[0];
  colour->green = rgb[1];
  colour->blue = rgb[2];
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool equalsNoCase(const char *a, const char *b) {
  for (; *a != 0 && *b != 0; ++a, ++b)
    if (lower(*a) != lower(*b)) return false;
  // Equal only when both strings end together, so a mere prefix does not match.
  return *a == *b;
}

}  // namespace

// Returns three bytes in the order hue, lightness, saturation, which the caller frees with
// Pal_Mem_free, or null for a null colour or when memory runs out.
uint8_t *Ooxml_Util_rgb2hls(const Ooxml_Colour *colour) {
  if (colour == nullptr) return nullptr;
  auto *out = static_cast<uint8_t *>(Pal_Mem_malloc(3));
  if (out == nullptr) return nullptr;
  Hls hls = toHls(*colour);
  out[0] = uint8_t(hls.hue);
  out[1] = uint8_t(hls.lightness);
  out[2] = uint8_t(hls.saturation);
  return out;
}

void Ooxml_Util_hls2rgb(uint8_t hue, uint8_t lightness, uint8_t saturation, Ooxml_Colour *colour) {
  if (colour != nullptr) fromHls(hue, lightness, saturation, colour);
}

long Ooxml_Util_Colour_addTint(Ooxml_Colour *colour, const char *text) {
  if (colour == nullptr) return Ooxml_Util_Err_BadArgument;
  if (text == nullptr || *text == 0) return 0;
  // Read and printed in the C locale: the host's decimal comma would lose the tint's fraction.
  const double t = Pal_strtod(text, nullptr);
  const double whole = t < 0 ? -t : t;
  if (whole >= 1.0) {
    const uint8_t v = t > 0 ? 255 : 0;
    colour->red = colour->green = colour->blue = v;
    return 0;
  }
  // Four decimals of the tint as a 16.16 fraction; the sign comes from the text itself.
  char buffer[8];
  // Eight bytes hold "0.12345" whole and cut "-0.12345" to "-0.1234", so four decimals survive
  // with either sign.
  Pal_snprintf(buffer, sizeof buffer, "%.5f", t);
  const char *point = buffer;
  while (*point != 0 && *point != '.') ++point;
  int32_t d = 0;
  if (*point == '.')
    for (int i = 1; i <= 4 && point[i] >= '0' && point[i] <= '9'; ++i) d = d * 10 + (point[i] - '0');
  int64_t b = int64_t(d) * 65536 / 10000;
  if (text[0] == '-') b = -b;
  // Leaving now spares the colour the rounding of a trip through HLS and back.
  if (b == 0) return 0;
  uint8_t *hls = Ooxml_Util_rgb2hls(colour);
  if (hls == nullptr) return Ooxml_Util_Err_NoMemory;
  const int64_t l = hls[1];
  // A negative tint scales the lightness towards 0, a positive one moves it towards 255. With
  // lightness 200, a tint of -0.25 has b = -16384 and gives 150; 0.25 gives 150 + 63 = 213.
  const int64_t lightness = b < 0 ? (l * (65536 + b)) >> 16 : ((l * (65536 - b)) >> 16) + ((255 * b) >> 16);
  fromHls(hls[0], lightness, hls[2], colour);
  Pal_Mem_free(hls);
  return 0;
}

int Ooxml_Util_Colour_addAlpha(Ooxml_Colour *colour, const char *text) {
  if (colour == nullptr || text == nullptr) return 0;
  // Values outside 0 to 100000 would wrap around the byte; they are held at its ends instead.
  long long value = std::strtoll(text, nullptr, 10);
  value = std::clamp<long long>(value, 0, 100000);
  // The division rounds down, so 50000 gives 127.
  colour->alpha = uint8_t(value * 255 / 100000);
  return 1;
}

// Reads up to six hex digits and swaps the outer bytes: "FF8000" becomes 0xFE0080FF. Reading ends
// at the first other character, with the digits so far as the low ones; null gives 0xFE000000.
uint32_t Ooxml_Util_rgbToBgrColour(const char *text) {
  uint32_t v = 0;
  for (int i = 0; text != nullptr && i < 6 && text[i] != 0; ++i) {
    char c = lower(text[i]);
    int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) break;
    v = v << 4 | uint32_t(digit);
  }
  return 0xFE000000u | (v & 0xFF) << 16 | (v & 0xFF00) | (v >> 16 & 0xFF);
}

// The list is a run of zero-terminated strings closed by an empty one. The result is the position
// counted from 1, so "GREEN" in "red\0green\0" gives 2, and 0 means not found.
int Ooxml_Util_findStr(const char *name, const char *list) {
  if (name == nullptr || list == nullptr) return 0;
  int position = 1;
  for (const char *s = list; *s != 0; ++position) {
    if (equalsNoCase(name, s)) return position;
    while (*s != 0) ++s;
    ++s;
  }
  return 0;
}
