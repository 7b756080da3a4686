// Freeform shapes: the shape guides of an Office Art outline and the colour words of its escapes.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <numbers>

#include "layout/drawing.h"
#include "layout/freeform.h"
#include "wasp/bbox.h"
#include "wasp/path.h"

namespace {

// A guide record is four little-endian 16-bit words: the operation word, then three parameters.
// guideValue reads them at offsets 0, 2, 4 and 6.
constexpr size_t kGuideBytes = 8;
// The low 13 bits of the operation word choose the formula; bits 13, 14 and 15 say, for the first,
// second and third parameter, whether it has to be looked up.
constexpr uint32_t kOperationMask = 0x1FFF;
constexpr uint32_t kGuideReferenceBase = 1024;
// Parameters that read the path built so far.
constexpr uint32_t kPathCentreX = 320, kPathCentreY = 321, kPathWidth = 322, kPathHeight = 323;
// Eight consecutive codes, one for each adjust value: code 329 reads the property two after
// Drawing_adjustValue.
constexpr uint32_t kAdjustFirst = 327, kAdjustLast = 334;
constexpr uint32_t kLimoX = 339, kLimoY = 340;
constexpr uint32_t kLineFlag = 508;
// Colour word bits.
constexpr uint32_t kPaletteByte = 1u << 27;
constexpr uint32_t kPaletteWord = 1u << 24;
constexpr uint32_t kTransparent = 1u << 28;
// Returned for a missing palette or output and also for an entry beyond the palette; in each of
// these cases the output colour is left unwritten.
constexpr long kNoPalette = 8;

uint16_t le16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }

// Converting an out-of-range double to int32_t is undefined in C++, so NaN and both ends are dealt
// with before the cast. Values in between lose their fraction towards zero.
int32_t saturate(double v) {
  if (!(v == v)) return 0;  // NaN
  if (v >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  if (v <= double(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  return int32_t(v);
}
int32_t saturate(int64_t v) {
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return int32_t(v);
}

// Angles travel through the guides as degrees in 16.16 fixed point, so 90 degrees is 5898240.
double radians(int32_t degrees1616) { return double(degrees1616) / 65536.0 * std::numbers::pi / 180.0; }
double degrees1616(double radians) { return radians * 180.0 / std::numbers::pi * 65536.0; }

// A property that is not set reads as 0, just as a missing frame or property set does, so the
// formulas need no error path.
int32_t number(const Layout_ShapeFrame *frame, int32_t id) {
  if (frame == nullptr || frame->properties == nullptr) return 0;
  const Edr_Style_Property *p = Layout_Drawing_getProperty(frame->properties, id);
  return p != nullptr ? Edr_Style_getPropertyNumber(p) : 0;
}

// One evaluation of a guide and the guides it names. Each guide is computed once per evaluation: a guide
// naming an earlier one three times over, down a table of 128, would otherwise cost 3^128 steps.
struct Evaluation {
  Layout_ShapeFrame *frame;
  const Wasp_Path *path;
  const Layout_FreeformGuides *guides;
  int32_t value[kLayout_FreeformMaxGuides];
  bool known[kLayout_FreeformMaxGuides];
};

int32_t guideValue(Evaluation &e, int32_t index);

// Turns a looked-up parameter into a number. It calls guideValue for a reference to another guide,
// which calls back here for that guide's own parameters; the recursion ends because each step must
// go to a lower index. With current 5, code 1027 names guide 3 and is evaluated, while 1029 names
// guide 5 itself and gives 0. A code outside the known ranges stands for its own value.
int32_t parameterValue(Evaluation &e, int32_t current, uint32_t parameter) {
  if (parameter >= kGuideReferenceBase && parameter < kGuideReferenceBase + kLayout_FreeformMaxGuides) {
    int32_t i = int32_t(parameter - kGuideReferenceBase);
    // Only an earlier guide: one naming itself or a later one would never finish.
    return i < current && i < e.guides->count ? guideValue(e, i) : 0;
  }
  if (parameter >= kPathCentreX && parameter <= kPathHeight) {
    BoundingBox box = BoundingBox_empty;
    // An absent, empty or unmeasurable path and an inverted box give 0, so a guide that asks for
    // the extent before anything is drawn still has a value.
    if (e.path == nullptr || Wasp_Path_isEmpty(e.path) || Wasp_Path_getRawBoundingBox(nullptr, e.path, &box) != 0 ||
        box.x0 > box.x1 || box.y0 > box.y1)
      return 0;
    switch (parameter) {
      case kPathCentreX:
        // The sum is formed in 64 bits, since two large coordinates of the same sign would
        // overflow 32.
        return saturate((int64_t(box.x0) + box.x1) / 2);
      case kPathCentreY:
        return saturate((int64_t(box.y0) + box.y1) / 2);
      case kPathWidth:
        return saturate(int64_t(box.x1) - box.x0);
      default:
        return saturate(int64_t(box.y1) - box.y0);
    }
  }
  if (parameter >= kAdjustFirst && parameter <= kAdjustLast)
    return number(e.frame, Edr_Style_PropertyType_Drawing_adjustValue + int32_t(parameter - kAdjustFirst));
  if (parameter == kLimoX) return number(e.frame, Edr_Style_PropertyType_Drawing_xLimo);
  if (parameter == kLimoY) return number(e.frame, Edr_Style_PropertyType_Drawing_yLimo);
  if (parameter == kLineFlag) return number(e.frame, Edr_Style_PropertyType_Drawing_fLine);
  return int32_t(parameter);
}

// The formulas work in 64-bit integers or doubles and saturate on the way out, so extreme operands
// end at the int32_t limits instead of wrapping. An unknown operation gives 0.
int32_t compute(uint32_t operation, int32_t a, int32_t b, int32_t c) {
  double p1 = a, p2 = b, p3 = c;
  switch (operation) {
    case 0:  // sum
      return saturate(int64_t(a) + b - c);
    case 1:  // product; 0 for a zero divisor
      return c == 0 ? 0 : saturate(int64_t(saturate(p1 * p2)) / c);
    case 2:  // mid
      // The shift rounds down, not towards zero: -3 and 0 give -2.
      return saturate((int64_t(a) + b) >> 1);
    case 3:  // absolute
      // Widened first because the absolute value of the smallest int32_t does not fit in 32 bits;
      // it comes out as the largest one.
      return saturate(int64_t(std::llabs(a)));
    case 4:
      return a < b ? a : b;
    case 5:
      return a > b ? a : b;
    case 6:  // if
      return a > 0 ? b : c;
    case 7:  // mod
      // The length of the vector of the three operands, not a remainder: 3, 4 and 12 give 13.
      return saturate(std::sqrt(p1 * p1 + p2 * p2 + p3 * p3));
    case 8:  // atan2
      // The first operand is the x side and the second the y side; the result is a 16.16 angle
      // that the sine, cosine and tangent cases can take as their second operand.
      return saturate(degrees1616(std::atan2(p2, p1)));
    case 9:  // sin
      return saturate(p1 * std::sin(radians(b)));
    case 10:  // cos
      return saturate(p1 * std::cos(radians(b)));
    case 11:  // cosatan2
      // Scales the first operand by the cosine of the direction (second, third) without passing
      // through a rounded angle: 10, 3 and 4 give about 6, and the sine case below about 8.
      return saturate(p1 * std::cos(std::atan2(p3, p2)));
    case 12:  // sinatan2
      return saturate(p1 * std::sin(std::atan2(p3, p2)));
    case 13:  // sqrt
      return a < 0 ? 0 : saturate(std::sqrt(p1));
    case 14:  // sumangle
      return saturate(int64_t(a) + (int64_t(b) + c) * 65536);
    case 15: {  // ellipse
      // The height of an ellipse with half-axes b and c at distance a from its centre: 3, 5 and 10
      // give about 8. A zero half-axis, or a distance beyond it, gives 0.
      if (b == 0) return 0;
      double r = 1.0 - (p1 / p2) * (p1 / p2);
      return r < 0 ? 0 : saturate(p3 * std::sqrt(r));
    }
    case 16:  // tan
      return saturate(p1 * std::tan(radians(b)));
    default:
      return 0;
  }
}

// Evaluates one guide, or returns the value already found in this evaluation. The index is checked
// against the table and against the size of the value and known arrays, because a table may claim
// more guides than those arrays hold.
int32_t guideValue(Evaluation &e, int32_t index) {
  if (index < 0 || index >= e.guides->count || index >= kLayout_FreeformMaxGuides || e.guides->elements == nullptr)
    return 0;
  if (e.known[index]) return e.value[index];
  const uint8_t *g = e.guides->elements + size_t(index) * kGuideBytes;
  uint32_t word = le16(g);
  int32_t p[3];
  for (int k = 0; k < 3; ++k) {
    uint32_t raw = le16(g + 2 + 2 * k);
    // An operation word of 0x2001 has bit 13 set, so its first parameter is looked up and the
    // other two are the raw 16-bit numbers.
    p[k] = (word >> (13 + k)) & 1 ? parameterValue(e, index, raw) : int32_t(raw);
  }
  e.value[index] = compute(word & kOperationMask, p[0], p[1], p[2]);
  // Marked after the value is stored. A half-finished guide can't be met on the way, as references
  // go to lower indices.
  e.known[index] = true;
  return e.value[index];
}

}  // namespace

// Gives a view of the property's array, not a copy, so the result must not outlive the property.
// Elements of any size other than eight bytes make an empty table, since guideValue steps through
// it by that size.
Layout_FreeformGuides Layout_Drawing_freeformGuides(const Edr_Style_Property *guides) {
  if (guides == nullptr) return {};
  int64_t count = 0, size = 0;
  const void *elements = Edr_Style_getPropertyArray(guides, &count, &size);
  if (elements == nullptr || size != int64_t(kGuideBytes) || count <= 0) return {};
  return {static_cast<const uint8_t *>(elements), count > INT32_MAX ? INT32_MAX : int32_t(count)};
}

// Starts a fresh evaluation for each call. Guides may depend on the path built so far, so values
// kept from an earlier call could be out of date once the path has grown.
int32_t handleGuide(Layout_ShapeFrame *frame, const Wasp_Path *path, const Layout_FreeformGuides *guides,
                    int32_t index) {
  if (guides == nullptr) return 0;
  Evaluation e{frame, path, guides, {}, {}};
  return guideValue(e, index);
}

// Resolves one parameter from outside the table. The current argument bounds the guides that may
// be named: passing the guide count lets each guide in the table be reached, up to the fixed
// maximum. Without a table, guide references give 0 while path, adjust and property codes still
// work.
int32_t computedGuideParam(Layout_ShapeFrame *frame, const Wasp_Path *path, const Layout_FreeformGuides *guides,
                           int32_t current, uint32_t parameter) {
  static const Layout_FreeformGuides kNone{};
  Evaluation e{frame, path, guides != nullptr ? guides : &kNone, {}, {}};
  return parameterValue(e, current, parameter);
}

// Resolves a colour word through the palette or as a direct colour. The byte-index bit is tested
// before the word-index bit, so it wins when both are set: 0x08000003 is palette entry 3. A
// palette is required even for a direct colour.
long Layout_Drawing_getEdrColour(Layout_ShapeFrame *frame, uint32_t colour, Edr_Style_Color *out) {
  const Edr_Style_Palette *palette = frame != nullptr && frame->context != nullptr ? frame->context->palette : nullptr;
  if (palette == nullptr || out == nullptr) return kNoPalette;
  int32_t entry = -1;
  if ((colour & kPaletteByte) != 0)
    entry = int32_t(colour & 0xFF);
  else if ((colour & kPaletteWord) != 0)
    entry = int32_t(colour & 0xFFFF);
  // The entry stays -1 for a direct colour. A palette entry is copied as it is, and the
  // transparency bit has no effect on it.
  if (entry >= 0) {
    if (entry >= palette->count) return kNoPalette;
    *out = Edr_Style_Palette_colors(palette)[entry];
    return 0;
  }
  *out = Edr_Style_Color{uint8_t(colour), uint8_t(colour >> 8), uint8_t(colour >> 16),
                         uint8_t((colour & kTransparent) != 0 ? 0 : 255)};
  return 0;
}
