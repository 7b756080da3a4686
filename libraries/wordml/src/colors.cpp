// Highlight colours, the shading rule and relationship targets by id.
#include "wordml/colors.h"

#include "wordml/ppr.h"

#include "package/opc.h"
#include "pal/mem.h"
#include "pal/veneers.h"

#include <cstring>

namespace {

// A row's position in kHighlights is the highlight index used by the functions below, so moving a
// row changes what stored indexes mean.
struct HighlightRow {
  const char *name;
  int32_t standardColour;
};

// In index order.
constexpr HighlightRow kHighlights[Wordml_HighlightCount] = {
    {"black", 1},      {"blue", 2},        {"cyan", 0},         {"darkBlue", 8},  {"darkCyan", 14},
    {"darkGray", 4},   {"darkGreen", 5},   {"darkMagenta", 11}, {"darkRed", 7},   {"darkYellow", 9},
    {"green", 6},      {"lightGray", 13},  {"magenta", 3},      {"none", 17},     {"red", 12},
    {"white", 16},     {"yellow", 15},
};

// Per mille of the pattern colour, by pattern code 1 to 37.
constexpr int32_t kShares[38] = {
    0,                      // clear
    500, 500, 500, 500,     // diagCross, diagStripe, horzCross, horzStripe
    0,                      // nil
    50,  100, 120, 150, 200, 250, 300, 350, 370, 400, 450, 500, 550, 600, 620, 650, 700, 750, 800, 850, 870, 900, 950,
    1000,                                      // solid
    500, 500, 500, 500, 500, 500, 500, 500,    // the thin stripes and crosses, reverseDiagStripe, vertStripe
};

constexpr int32_t kPatternClear = 0;
constexpr int32_t kPatternNil = 5;
// Lies just past the last entry of kShares; like clear and nil, it shows the fill without any
// pattern.
constexpr int32_t kPatternOther = 38;
constexpr int32_t kStandardWhite = 16;

// Reads red from bits 16 to 23, green from 8 to 15 and blue from 0 to 7: 0xFF8000 gives 255, 128,
// 0. Higher bits are dropped.
Edr_Style_Color opaque(uint32_t rgb) {
  return Edr_Style_Color{static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb),
                         255};
}

Edr_Style_Color standard(int32_t n) {
  Edr_Style_Color c{};
  Edr_Style_setStandardColor(&c, n);
  return c;
}

}  // namespace

// The match is exact, including case. "none" is a row of its own and gives index 13, not
// Wordml_NoHighlight.
int32_t Wordml_highlightColorFromString(const char *name) {
  if (name == nullptr) return Wordml_NoHighlight;
  for (int32_t i = 0; i < Wordml_HighlightCount; i++)
    if (std::strcmp(kHighlights[i].name, name) == 0) return i;
  return Wordml_NoHighlight;
}

// The string is a constant of the table and must not be freed.
const char *Wordml_stringFromHighlightColor(int32_t index) {
  return index >= 0 && index < Wordml_HighlightCount ? kHighlights[index].name : nullptr;
}

int32_t Wordml_edrColorFromHighlightColor(int32_t index) {
  return index >= 0 && index < Wordml_HighlightCount ? kHighlights[index].standardColour
                                                     : kEdrStyle_StandardColorTransparent;
}

// Each standard colour occurs once in the table, so this reverses the look-up above. A colour
// without a row, such as 10, gives Wordml_NoHighlight.
int32_t Wordml_highlightColorFromEdrColor(int32_t standardColour) {
  for (int32_t i = 0; i < Wordml_HighlightCount; i++)
    if (kHighlights[i].standardColour == standardColour) return i;
  return Wordml_NoHighlight;
}

// The two shares add up to 1000: pattern 8 gives 120 and 880. Codes outside 1 to 37 count as all
// fill, and either output may be null.
int32_t Wordml_getShadingPercent(int32_t pattern, int32_t *patternShare, int32_t *fillShare) {
  int32_t share = pattern >= 1 && pattern <= 37 ? kShares[pattern] : 0;
  if (patternShare != nullptr) *patternShare = share;
  if (fillShare != nullptr) *fillShare = 1000 - share;
  return share;
}

Edr_Style_Color Wordml_combineColor(Edr_Style_Color a, Edr_Style_Color b, int32_t shareA, int32_t shareB,
                                    int keepHue) {
  auto mix = [&](uint8_t x, uint8_t y) {
    // Each product is divided on its own and rounds down, so mixing 255 with 255 at 500 and 500
    // gives 254. The 64-bit type keeps large shares from overflowing.
    int64_t v = int64_t{shareA} * x / 1000 + int64_t{shareB} * y / 1000;
    // Shares need not add up to 1000 or be positive, so the sum is limited before it is narrowed
    // to a byte.
    if (v > 255) v = 255;
    if (v < 0) v = 0;
    return static_cast<uint8_t>(v);
  };
  Edr_Style_Color c{mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b), 255};
  // Without keepHue the three channels become their average, a grey.
  if (!keepHue) {
    auto grey = static_cast<uint8_t>((c.r + c.g + c.b) / 3);
    c.r = c.g = c.b = grey;
  }
  return c;
}

Edr_Style_Color Wordml_shadingColor(const Wordml_Shading *shading, int32_t autoPatternColour) {
  if (shading == nullptr) return standard(kEdrStyle_StandardColorTransparent);
  Edr_Style_Color pattern = shading->colourAuto ? standard(autoPatternColour) : opaque(shading->colour);
  Edr_Style_Color fill = shading->fillAuto ? standard(kStandardWhite) : opaque(shading->fill);
  int32_t p = shading->pattern;
  // Black at pattern 8 over a white fill gives 255 * 880 / 1000, so 224 in each channel.
  if (p != kPatternClear && p != kPatternNil && p != kPatternOther) {
    int32_t share = 0, rest = 0;
    Wordml_getShadingPercent(p, &share, &rest);
    return Wordml_combineColor(pattern, fill, share, rest, 1);
  }
  // With both colours automatic there is nothing to paint: alpha 0 tells this apart from an
  // explicit white fill, which comes back opaque.
  if (shading->colourAuto && shading->fillAuto) {
    Edr_Style_Color clear = standard(kStandardWhite);
    clear.a = 0;
    return clear;
  }
  return Wordml_combineColor(pattern, fill, 0, 1000, 1);
}

long Wordml_getRelUrlById(Opc *package, const char16_t *partName, const char *relId, Url **url) {
  if (package == nullptr || partName == nullptr || relId == nullptr || url == nullptr) return 16;
  *url = nullptr;
  size_t length = std::strlen(relId);
  auto *id = static_cast<char16_t *>(Pal_Mem_malloc((length + 1) * sizeof(char16_t)));
  if (id == nullptr) return 1;
  // The loop includes the terminating zero. Going through unsigned char keeps a byte such as 0xE9
  // from being sign-extended to 0xFFE9.
  for (size_t i = 0; i <= length; i++) id[i] = static_cast<unsigned char>(relId[i]);
  Opc_Rels *rels = nullptr;
  long err = Opc_Rels_open(package, partName, &rels);
  Opc_Rel *rel = nullptr;
  if (err == 0) err = Opc_Rels_getRelById(rels, id, &rel);
  if (err == 0 && rel != nullptr) err = Opc_Rel_getTargetUri(rel, url);
  // The relationships are closed even after a failed look-up, and an error from closing is
  // reported only if nothing failed earlier.
  if (rels != nullptr) {
    long closed = Opc_Rels_close(rels);
    if (err == 0) err = closed;
  }
  Pal_Mem_free(id);
  return err;
}
