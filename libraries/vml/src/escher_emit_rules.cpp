// The shape emitter's rules that need no document.
#include <cstdlib>

#include "escher_emit_internal.h"
#include "vml/escher_properties.h"

namespace escher {
namespace {

constexpr int64_t kDegree = 0x10000;
constexpr int64_t kEmuPerInch = 914400;

bool isNumber(const Escher_PropertyEntry *e) { return e != nullptr && e->kind == Escher_PropKind_Number; }

// The cap of each arrowhead type 0 to 5 and the size multipliers by index 0 to 2.
constexpr ArrowCap kCapByType[6] = {kCapButt, kCapTriangle, kCapTriangle, kCapButt, kCapButt, kCapTriangle};
constexpr int32_t kArrowMultiplier[3] = {2, 3, 5};

int32_t sizeIndex(const Escher_PropertyEntry *e) { return isNumber(e) && e->number < 3 ? int32_t(e->number) : 1; }

}  // namespace

uint32_t mergeBooleans(uint32_t current, uint32_t property) {
  uint32_t mask = property >> 16;
  return (current & ~mask) | (property & mask);
}

bool rotationSwapsAnchor(int32_t rotation) {
  int64_t f = std::llabs(int64_t{rotation});
  return ((f / (45 * kDegree) + 1) & 2) != 0;
}

void swapAnchor(Escher_Rect *rect) {
  int32_t d = rect->width / 2 - rect->height / 2;
  int32_t width = rect->width;
  rect->width = rect->height;
  rect->height = width;
  rect->x = static_cast<int32_t>(int64_t{rect->x} + d);
  rect->y = static_cast<int32_t>(int64_t{rect->y} - d);
}

int32_t lineWidthOf(const Escher_PropertyEntry *width) {
  if (!isNumber(width)) return kDefaultLineWidth;
  int64_t w = int64_t{int32_t(width->number)} * 65536 / kEmuPerInch;
  return w < kMinimumLineWidth + 1 ? kMinimumLineWidth : static_cast<int32_t>(w);
}

uint8_t alphaOf(const Escher_PropertyEntry *opacity) {
  if (!isNumber(opacity)) return 255;
  return opacity->number < 0x10000 ? uint8_t(opacity->number >> 8) : 255;
}

ColourWord fillColourOf(uint32_t word) {
  uint32_t high = word >> 24;
  if (high == 0x08) return {kColourScheme, word & 0xFFFF, 0, 0, 0};
  if (high == 0x10) {
    uint8_t v = (word & 0xFFFF) == 1 ? 0 : 255;
    return {kColourSystem, 0, v, v, v};
  }
  return {kColourRgb, 0, uint8_t(word), uint8_t(word >> 8), uint8_t(word >> 16)};
}

ColourWord lineColourOf(uint32_t word) {
  if (word >> 24 == 0x08) return {kColourScheme, word & 0xFF, 0, 0, 0};
  return {kColourRgb, 0, uint8_t(word), uint8_t(word >> 8), uint8_t(word >> 16)};
}

Arrowhead arrowheadOf(const Escher_PropertyEntry *type, const Escher_PropertyEntry *width,
                      const Escher_PropertyEntry *length, int32_t lineWidth) {
  uint32_t t = isNumber(type) && type->number < 6 ? type->number : 0;
  Arrowhead a = {false, kCapButt, 0, 0, 0};
  if (t != 1 && t != 2 && t != 5) return a;
  int64_t base = int64_t{lineWidth > kDefaultLineWidth ? lineWidth : kDefaultLineWidth} + 1365;
  int64_t lengthMultiple = kArrowMultiplier[sizeIndex(length)] * base;
  int64_t widthMultiple = kArrowMultiplier[sizeIndex(width)] * base;
  a.drawn = true;
  a.cap = kCapByType[t];
  a.capLength = static_cast<int32_t>(lengthMultiple);
  a.capWidth = static_cast<int32_t>(widthMultiple / 2);
  a.lineShortening = static_cast<int32_t>(lengthMultiple);
  return a;
}

}  // namespace escher
