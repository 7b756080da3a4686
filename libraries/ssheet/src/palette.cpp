// The default palette, colour indexes and the nearest palette colour.
#include "ssheet/palette.h"

#include <cstring>

#include "ssheet/errors.h"
#include "style_properties.h"

namespace {

// 0xRRGGBB as an opaque colour word, red in the lowest byte.
constexpr uint32_t rgb(uint32_t rrggbb) {
  // The outer bytes change places and the green byte stays: 0xFF9900 becomes 0xFF0099FF, with red
  // 0xFF at the bottom and the opaque alpha on top.
  return ((rrggbb >> 16) & 0xFF) | (rrggbb & 0xFF00) | ((rrggbb & 0xFF) << 16) | 0xFF000000u;
}

// The default palette, for colour indexes 8 to 63.
constexpr uint32_t defaultPalette[SSheet_PaletteEntries] = {
    rgb(0x000000), rgb(0xFFFFFF), rgb(0xFF0000), rgb(0x00FF00), rgb(0x0000FF), rgb(0xFFFF00), rgb(0xFF00FF),
    rgb(0x00FFFF), rgb(0x800000), rgb(0x008000), rgb(0x000080), rgb(0x808000), rgb(0x800080), rgb(0x008080),
    rgb(0xC0C0C0), rgb(0x808080), rgb(0x9999FF), rgb(0x993366), rgb(0xFFFFCC), rgb(0xCCFFFF), rgb(0x660066),
    rgb(0xFF8080), rgb(0x0066CC), rgb(0xCCCCFF), rgb(0x000080), rgb(0xFF00FF), rgb(0xFFFF00), rgb(0x00FFFF),
    rgb(0x800080), rgb(0x800000), rgb(0x008080), rgb(0x0000FF), rgb(0x00CCFF), rgb(0xCCFFFF), rgb(0xCCFFCC),
    rgb(0xFFFF99), rgb(0x99CCFF), rgb(0xFF99CC), rgb(0xCC99FF), rgb(0xFFCC99), rgb(0x3366FF), rgb(0x33CCCC),
    rgb(0x99CC00), rgb(0xFFCC00), rgb(0xFF9900), rgb(0xFF6600), rgb(0x666699), rgb(0x969696), rgb(0x003366),
    rgb(0x339966), rgb(0x003300), rgb(0x333300), rgb(0x993300), rgb(0x993366), rgb(0x333399), rgb(0x333333),
};

// The default entries of the special indexes.
constexpr int32_t kBlack = 0;
// This entry is also what the lookups below fall back on when an index has no colour.
constexpr int32_t kWhite = 1;
constexpr int32_t kSilver = 14;

// The default entry of a special index above the palette's, or -1 for an index without colour. (Index 63,
// which the special colours list too, is the palette's last entry.)
int32_t specialEntry(uint32_t icv) {
  switch (icv) {
    case 64:
    case 77:
    case 79:
    case 127:
      return kBlack;
    case 65:
    case 78:
      return kWhite;
    case 67:
      return kSilver;
    default:
      return -1;
  }
}

// A channel difference lies between -255 and 255, so the square is at most 65025 and the sign is
// gone before the cast.
uint32_t square(int32_t d) { return static_cast<uint32_t>(d * d); }

}  // namespace

// The size is in bytes and must be that of a whole palette; with any other, nothing is written.
long SSheet_Palette_copyDefault(size_t size, uint32_t *target) {
  if (target == nullptr) return ssheet_err::kMissingArgument;
  if (size != SSheet_PaletteBytes) return ssheet_err::kBadArgument;
  std::memcpy(target, defaultPalette, sizeof defaultPalette);
  return 0;
}

// Each entry is four bytes, red, green, blue and one that is ignored; alpha is set to opaque. The
// bytes FF 99 00 give 0xFF0099FF. Entries past the palette's size are skipped, and with a short
// count the rest of target keeps what it held.
long SSheet_Palette_read(const uint8_t *entries, int32_t count, uint32_t *target) {
  if (entries == nullptr || target == nullptr) return ssheet_err::kMissingArgument;
  for (int32_t k = 0; k < count && k < SSheet_PaletteEntries; k++) {
    const uint8_t *e = entries + 4 * k;
    target[k] = e[0] | (uint32_t{e[1]} << 8) | (uint32_t{e[2]} << 16) | 0xFF000000u;
  }
  return 0;
}

// Takes an entry number from 0, not a colour index; out of range gives white.
uint32_t SSheet_Palette_getDefaultColour(int32_t n) {
  return n >= 0 && n < SSheet_PaletteEntries ? defaultPalette[n] : defaultPalette[kWhite];
}

// Returns a pointer into the given palette or into the default one, and null for an index without
// colour, which lets a caller tell that case from white.
const uint32_t *ssheet_internal::fontColour(const uint32_t *palette, uint32_t icv) {
  if (palette == nullptr) return nullptr;
  // Indexes below the first palette index address the same first entries, so 2 and 10 both give
  // entry 2.
  if (icv < SSheet_Icv_FirstPalette) return &palette[icv];
  if (icv <= SSheet_Icv_LastPalette) return &palette[icv - SSheet_Icv_FirstPalette];
  int32_t entry = specialEntry(icv);
  // The special indexes read the default palette, so a changed palette does not alter them.
  return entry >= 0 ? &defaultPalette[entry] : nullptr;
}

// As fontColour, but an index without colour gives white; null is left for a missing palette.
const uint32_t *SSheet_Palette_getColour(const uint32_t *palette, uint32_t icv) {
  if (palette == nullptr) return nullptr;
  const uint32_t *colour = ssheet_internal::fontColour(palette, icv);
  return colour != nullptr ? colour : &defaultPalette[kWhite];
}

// The direct index is tested first, because its colour comes with the call and needs no palette.
uint32_t SSheet_getColor(const uint32_t *palette, uint32_t icv, uint32_t direct) {
  if (icv == SSheet_Icv_Direct) return direct;
  const uint32_t *colour = SSheet_Palette_getColour(palette, icv);
  return colour != nullptr ? *colour : defaultPalette[kWhite];
}

// Turns an entry number into a colour index: 0 gives 8 and 55 gives 63. Out of range gives 8.
uint32_t SSheet_Palette_getIcvFromIndex(int32_t n) {
  return n >= 0 && n < SSheet_PaletteEntries ? static_cast<uint32_t>(n) + SSheet_Icv_FirstPalette
                                             : SSheet_Icv_FirstPalette;
}

// Looks for an exact match first, ignoring alpha, then for the least weighted distance. Where a
// colour occurs twice the lower index wins: in the default palette yellow is entries 5 and 26, and
// gives 13.
uint32_t SSheet_Palette_getIcvFromColor(const uint32_t *palette, uint32_t colour, uint32_t fallback) {
  (void)fallback;
  if (palette == nullptr) return SSheet_Icv_FirstPalette;
  const uint32_t rgbMask = 0x00FFFFFFu;
  for (int32_t k = 0; k < SSheet_PaletteEntries; k++)
    if ((palette[k] & rgbMask) == (colour & rgbMask)) return static_cast<uint32_t>(k) + SSheet_Icv_FirstPalette;
  int32_t best = 0;
  // The greatest distance, 65535 * 65025 = 4261413375, is below this start value, so entry 0 is
  // always taken first.
  uint32_t bestDistance = UINT32_MAX;
  for (int32_t k = 0; k < SSheet_PaletteEntries; k++) {
    int32_t dr = static_cast<int32_t>(palette[k] & 0xFF) - static_cast<int32_t>(colour & 0xFF);
    int32_t dg = static_cast<int32_t>((palette[k] >> 8) & 0xFF) - static_cast<int32_t>((colour >> 8) & 0xFF);
    int32_t db = static_cast<int32_t>((palette[k] >> 16) & 0xFF) - static_cast<int32_t>((colour >> 16) & 0xFF);
    // The luma weights 0.299, 0.587 and 0.114 times 65536; the sum stays below 2^32.
    uint32_t distance = 19595 * square(dr) + 38469 * square(dg) + 7471 * square(db);
    // Strictly less, so that of equally near entries the first stays.
    if (distance < bestDistance) {
      bestDistance = distance;
      best = k;
    }
  }
  return static_cast<uint32_t>(best) + SSheet_Icv_FirstPalette;
}

// Splits the word from the lowest byte up, so 0xFF0099FF gives red 255, green 153, blue 0 and
// alpha 255. SSheet_Colour_fromStyle puts it together again unchanged.
Edr_Style_Color SSheet_Colour_toStyle(uint32_t colour) {
  return {static_cast<uint8_t>(colour), static_cast<uint8_t>(colour >> 8), static_cast<uint8_t>(colour >> 16),
          static_cast<uint8_t>(colour >> 24)};
}

uint32_t SSheet_Colour_fromStyle(const Edr_Style_Color &colour) {
  return colour.r | (uint32_t{colour.g} << 8) | (uint32_t{colour.b} << 16) | (uint32_t{colour.a} << 24);
}
