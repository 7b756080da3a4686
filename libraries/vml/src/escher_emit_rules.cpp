// The shape emitter's rules that need no document.
#include <cstdlib>

#include "edr/style.h"
#include "escher_emit_internal.h"
#include "vml/escher_drawing.h"
#include "vml/escher_properties.h"
#include "wasp/transform.h"

namespace escher {
namespace {

// One degree in 16.16.
constexpr int64_t kDegree = 0x10000;
constexpr int64_t kEmuPerInch = 914400;

bool isNumber(const Escher_PropertyEntry *e) { return e != nullptr && e->kind == Escher_PropKind_Number; }

// The cap of each arrowhead type 0 to 5 and the size multipliers by index 0 to 2.
constexpr ArrowCap kCapByType[6] = {kCapButt, kCapTriangle, kCapTriangle, kCapButt, kCapButt, kCapTriangle};
// Indexed by sizeIndex, which keeps the index within 0 to 2.
constexpr int32_t kArrowMultiplier[3] = {2, 3, 5};

int32_t sizeIndex(const Escher_PropertyEntry *e) { return isNumber(e) && e->number < 3 ? int32_t(e->number) : 1; }

}  // namespace

// Bits the mask leaves out keep their current value, the high half of current among them. With
// current 0x3 and property 0x00020000 the mask is 0x2 and the property's bit 1 is clear, so the
// result is 0x1.
uint32_t mergeBooleans(uint32_t current, uint32_t property) {
  uint32_t mask = property >> 16;
  return (current & ~mask) | (property & mask);
}

// The quotient numbers the 45 degree sectors from 0, and adding 1 makes bit 1 set for sectors 1,
// 2, 5 and 6. So 60 degrees (sector 1) swaps, while 135 (sector 3) does not. Widening before llabs
// keeps the smallest int32_t from overflowing.
bool rotationSwapsAnchor(int32_t rotation) {
  int64_t f = std::llabs(int64_t{rotation});
  return ((f / (45 * kDegree) + 1) & 2) != 0;
}

void swapAnchor(Escher_Rect *rect) {
  // Half the difference of the sides, taken before they are exchanged. A 100 by 40 box at (0, 0)
  // gives 30 and becomes 40 by 100 at (30, -30), still centred on (50, 20).
  int32_t d = rect->width / 2 - rect->height / 2;
  int32_t width = rect->width;
  rect->width = rect->height;
  rect->height = width;
  rect->x = static_cast<int32_t>(int64_t{rect->x} + d);
  rect->y = static_cast<int32_t>(int64_t{rect->y} - d);
}

int32_t lineWidthOf(const Escher_PropertyEntry *width) {
  if (!isNumber(width)) return kDefaultLineWidth;
  // EMU over EMU per inch, times 65536, gives 16.16 fractions of an inch: 12700 EMU becomes 910.
  // The product needs 64 bits. Zero and negative widths end at the minimum.
  int64_t w = int64_t{int32_t(width->number)} * 65536 / kEmuPerInch;
  return w < kMinimumLineWidth + 1 ? kMinimumLineWidth : static_cast<int32_t>(w);
}

uint8_t alphaOf(const Escher_PropertyEntry *opacity) {
  if (!isNumber(opacity)) return 255;
  // 0x8000 gives 128. From 0x10000 up the shifted value would no longer fit a byte, hence the
  // fixed 255.
  return opacity->number < 0x10000 ? uint8_t(opacity->number >> 8) : 255;
}

ColourWord fillColourOf(uint32_t word) {
  uint32_t high = word >> 24;
  if (high == 0x08) return {kColourScheme, word & 0xFFFF, 0, 0, 0};
  if (high == 0x10) {
    uint8_t v = (word & 0xFFFF) == 1 ? 0 : 255;
    return {kColourSystem, 0, v, v, v};
  }
  // Any other high byte is ignored, and red is the lowest byte: 0x000080FF is red 255, green 128,
  // blue 0.
  return {kColourRgb, 0, uint8_t(word), uint8_t(word >> 8), uint8_t(word >> 16)};
}

// A high byte of 0x10 gets no special case here: 0x10000001 is red 1, green 0, blue 0, where
// fillColourOf gives black.
ColourWord lineColourOf(uint32_t word) {
  if (word >> 24 == 0x08) return {kColourScheme, word & 0xFF, 0, 0, 0};
  return {kColourRgb, 0, uint8_t(word), uint8_t(word >> 8), uint8_t(word >> 16)};
}

Arrowhead arrowheadOf(const Escher_PropertyEntry *type, const Escher_PropertyEntry *width,
                      const Escher_PropertyEntry *length, int32_t lineWidth) {
  // An absent, non-numeric or out-of-range type becomes 0, which draws no head and keeps the
  // kCapByType index in range.
  uint32_t t = isNumber(type) && type->number < 6 ? type->number : 0;
  Arrowhead a = {false, kCapButt, 0, 0, 0};
  if (t != 1 && t != 2 && t != 5) return a;
  // Thin lines share the base of the default width, 683 + 1365 = 2048. With no size properties the
  // multiplier is 3, so the length and the shortening are 6144 and the cap width is 3072.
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

namespace {

constexpr int64_t kFullTurn = 360 * int64_t{kDegree};

}  // namespace

Turn turnAbout(Wasp_Point centre, bool flipH, bool flipV, bool oppositeSigns, int32_t f, int32_t inherited,
               bool reverse) {
  Turn out;
  Wasp_Transform_setId(&out.transform);
  // The centre goes to the origin first, so that the mirroring and rotation act about it; the last
  // translation puts it back.
  Wasp_Transform_translate(&out.transform, -centre.x, -centre.y);
  int64_t angle = f;
  if (flipH) {
    Wasp_Transform_scaleX(&out.transform, -0x10000);
    // Mirroring one axis reverses the sense of rotation: 30 degrees becomes 330. A second flip
    // brings it back to 30.
    angle = kFullTurn - angle;
  }
  if (flipV) {
    Wasp_Transform_scaleY(&out.transform, -0x10000);
    angle = kFullTurn - angle;
  }
  // Only the angle changes here; the transform is not mirrored for opposite signs.
  if (oppositeSigns) angle = kFullTurn - angle;
  // The remainder keeps the sign of the sum, so the rotation can be negative: -90 degrees stays
  // -90, while a full 360 becomes 0.
  out.rotation = static_cast<int32_t>((angle + inherited) % kFullTurn);
  Wasp_Transform_rotate(&out.transform, reverse ? -out.rotation : out.rotation);
  Wasp_Transform_translate(&out.transform, centre.x, centre.y);
  return out;
}

void flipPlacement(Escher_Rect *rect, bool flipH, bool flipV) {
  if (flipH) {
    // The origin moves while the width still has its old sign: x 10 and width 50 become x 60 and
    // width -50.
    rect->x = static_cast<int32_t>(int64_t{rect->x} + rect->width);
    rect->width = -rect->width;
  }
  if (flipV) {
    rect->y = static_cast<int32_t>(int64_t{rect->y} + rect->height);
    rect->height = -rect->height;
  }
}

Escher_Rect childRect(const Escher_Rect &group, const Escher_Shape &child, const Turn *turn, bool flipH, bool flipV) {
  auto part = [](int32_t fraction, int32_t extent) {
    return static_cast<int32_t>(int64_t{fraction} * extent / 0x10000);
  };
  Escher_Rect r;
  r.x = static_cast<int32_t>(int64_t{part(child.x, group.width)} + group.x);
  r.y = static_cast<int32_t>(int64_t{part(child.y, group.height)} + group.y);
  r.width = part(child.width, group.width);
  r.height = part(child.height, group.height);
  // Without a turn the flip flags have no effect here. A group that flipPlacement has reversed
  // still mirrors its children, since its negative extents carry into each product.
  if (turn == nullptr) return r;
  Wasp_Point centre = {static_cast<int32_t>(int64_t{r.x} + r.width / 2),
                       static_cast<int32_t>(int64_t{r.y} + r.height / 2)};
  // Only the centre goes through the turn; the extents are not rotated. The corner is then worked
  // back from the centre with the signed extents, so a width of 40 about x 100, once flipped,
  // starts at 120 and runs back to 80.
  Wasp_Transform_transformPoint(&centre, &turn->transform);
  if (flipH) r.width = -r.width;
  if (flipV) r.height = -r.height;
  r.x = static_cast<int32_t>(int64_t{centre.x} - r.width / 2);
  r.y = static_cast<int32_t>(int64_t{centre.y} - r.height / 2);
  return r;
}

TypeDefault typeDefaultOf(uint32_t type, bool hasVertices, bool hasSegments) {
  // This test comes first, so a shape of a type listed below is still drawn from its own outline
  // when it has both vertices and segments.
  if (type == 0 || (hasVertices && hasSegments)) return kDrawFreeform;
  if (type == 14 || type == 17 || type == 18 || (type >= 24 && type <= 31) || type == 129 ||
      (type >= 136 && type <= 175) || type >= 203)
    return kDrawNothing;
  if (type >= 32 && type <= 40) return kDrawLineOnly;
  if (type == 75 || type == 201) return kDrawNeither;
  return kDrawFillAndLine;
}

bool hidesParent(const Escher_PropertyEntry *groupShapeProps) {
  // Both bits must be present: bit 1 without bit 17 is an unset value and hides nothing.
  return isNumber(groupShapeProps) && (groupShapeProps->number & 0x00020002u) == 0x00020002u;
}

bool takesArrowheads(uint32_t type) {
  return type == 0 || type == 19 || type == 20 || (type >= 32 && type <= 52) || (type >= 178 && type <= 181);
}

bool fillsEvenOdd(uint32_t type) { return type == 23 || type == 57 || type == 99; }

int32_t pathStyleOf(bool filled, bool gradient, bool stroked) {
  if (filled && stroked)
    return gradient ? Edr_Style_PropertyValue_GradientFilledAndStroked : Edr_Style_PropertyValue_FilledAndStroked;
  if (filled) return gradient ? Edr_Style_PropertyValue_GradientFilled : Edr_Style_PropertyValue_Filled;
  // The gradient flag counts only with a fill; an unfilled shape ignores it.
  return stroked ? Edr_Style_PropertyValue_Stroked : Edr_Style_PropertyValue_None;
}

int32_t dashedOutlineStyleOf(int32_t pathStyle) {
  switch (pathStyle) {
    case Edr_Style_PropertyValue_GradientFilledAndStroked:
      return Edr_Style_PropertyValue_GradientFilled;
    case Edr_Style_PropertyValue_FilledAndStroked:
      return Edr_Style_PropertyValue_Filled;
    case Edr_Style_PropertyValue_Stroked:
      return Edr_Style_PropertyValue_None;
    // Styles without a stroke have nothing to take away and pass through unchanged.
    default:
      return pathStyle;
  }
}

}  // namespace escher
