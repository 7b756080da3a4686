// Lengths of ODF drawing attributes in EMU, the anchoring tables of frames and the estimated height of the
// paragraphs of a text box.

#include "odt/draw.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "edr/style.h"

// "2.5cm" gives 2.5 * 360000 = 900000 EMU. Null, text under three characters and units other than
// cm and in give 0, which a caller cannot tell from a real zero length.
int32_t OdtDraw_emu(const char *text) {
  if (text == nullptr) return 0;
  size_t n = std::strlen(text);
  if (n < 3) return 0;
  const char *unit = text + n - 2;
  double factor = std::strcmp(unit, "cm") == 0 ? 360000.0 : std::strcmp(unit, "in") == 0 ? 914400.0 : 0.0;
  if (factor == 0) return 0;
  char *after = nullptr;
  double v = std::strtod(text, &after);
  // The number must run right up to the unit, so "2 cm" with its space gives 0; infinities and NaN
  // go the same way.
  if (after != unit || !std::isfinite(v)) return 0;
  v = std::round(v * factor);
  // The clamp comes before the cast because converting an out-of-range double to int32_t is
  // undefined.
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// The result counts 65536 to the inch, rounded half away from zero: 360000 EMU (1 cm) gives 25802,
// 7 gives 1 and -7 gives -1. The negative branch negates first because integer division truncates
// toward zero.
int32_t OdtDraw_emuToLength(int64_t emu) {
  int64_t scaled = emu * 65536;
  int64_t v = scaled >= 0 ? (scaled + 457200) / 914400 : -((-scaled + 457200) / 914400);
  return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}

uint16_t Drawing_imageAnchorVAlignToStyle(int32_t code) {
  // The code is the index, so the order of the entries is fixed; codes outside 0 to 5 give 0.
  static constexpr uint16_t kTable[] = {Edr_Style_PropertyValue_Bottom, Edr_Style_PropertyValue_Center,
                                        Edr_Style_PropertyValue_Top,    Edr_Style_PropertyValue_Bottom,
                                        Edr_Style_PropertyValue_Top,    Edr_Style_PropertyValue_Top};
  return code >= 0 && code <= 5 ? kTable[code] : 0;
}

uint16_t Drawing_imageAnchorHAlignToStyle(int32_t code) {
  static constexpr uint16_t kTable[] = {Edr_Style_PropertyValue_Center, Edr_Style_PropertyValue_Left,
                                        Edr_Style_PropertyValue_Left,   Edr_Style_PropertyValue_Right,
                                        Edr_Style_PropertyValue_Right,  Edr_Style_PropertyValue_Left};
  return code >= 0 && code <= 5 ? kTable[code] : 0;
}

uint16_t Drawing_getTextWrapping(int32_t wrapMode, int32_t runThroughBackground) {
  // The background flag matters for mode 0 alone.
  switch (wrapMode) {
    case 0: return runThroughBackground ? Edr_Style_PropertyValue_Behind : Edr_Style_PropertyValue_Front;
    case 1: return Edr_Style_PropertyValue_Square;
    case 2: return Edr_Style_PropertyValue_Tight;
    case 3: return Edr_Style_PropertyValue_Through;
    case 4: return Edr_Style_PropertyValue_TopAndBottom;
    default: return 0;
  }
}

uint16_t Drawing_getTextWrappingType(int32_t wrapSide) {
  switch (wrapSide) {
    case 0: return Edr_Style_PropertyValue_BothSides;
    case 1: return Edr_Style_PropertyValue_LargestSide;
    case 2: return Edr_Style_PropertyValue_LeftSide;
    case 3: return Edr_Style_PropertyValue_RightSide;
    default: return 0;
  }
}

// Size 2 and width 65536 make a line of 21844 and a character of 5461, so 12 fit; 100 characters
// take 100 / 12 = 8 lines, height 174752. A width below one character counts as one line.
int32_t OdtDraw_textHeight(int32_t characters, int32_t size, int32_t width) {
  if (characters <= 0 || size < 0) return 0;
  const int64_t line = static_cast<int64_t>(size) * 10922;
  const int64_t c = line / 4;
  int64_t lines = 1;
  if (c > 0 && width / c > 0) {
    lines = characters / (width / c);
    if (lines < 1) lines = 1;
  }
  int64_t h = lines * line;
  return h > INT32_MAX ? INT32_MAX : static_cast<int32_t>(h);
}
