// Box borders and backgrounds: the line kinds and thicknesses, one side, the diagonals, a whole box with its
// background colour or gradient, a drawing object's line as a border fill, and the gradient kinds.
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>

#include "edr/primitives.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "hangul/builder.h"
#include "hangul/records.h"
#include "pal/mem.h"

namespace {

// Indexed by the line kind. Kind 0 is the one entry that means no line, and the setters below
// write nothing for it. Several kinds share a model style, so the kind can't be recovered from the
// result.
constexpr uint16_t kLineStyles[] = {
    Edr_Style_PropertyValue_None,   Edr_Style_PropertyValue_Solid,  Edr_Style_PropertyValue_Dashed,
    Edr_Style_PropertyValue_Dotted, Edr_Style_PropertyValue_Dashed, Edr_Style_PropertyValue_Dashed,
    Edr_Style_PropertyValue_Dashed, Edr_Style_PropertyValue_Dotted, Edr_Style_PropertyValue_Double,
    Edr_Style_PropertyValue_Ridge,  Edr_Style_PropertyValue_Ridge,  Edr_Style_PropertyValue_Double,
};
constexpr uint16_t kOtherLineStyle = Edr_Style_PropertyValue_Solid;

// 0.1 mm to 5 mm, as model widths and as Hangul units; other indexes draw 0.12 mm.
constexpr int32_t kModelWidths[] = {258, 310, 387, 516, 645, 774, 1032, 1290, 1548, 1806, 2580, 3870, 5160, 7740, 10321, 12901};
// Entry i here and entry i of kModelWidths are the same thickness: 5 mm is 5 / 25.4 * 65536, about
// 12901, in the model and 5 / 25.4 * 7200, about 1417, in Hangul units.
constexpr uint32_t kUnitWidths[] = {28, 34, 42, 57, 71, 85, 113, 142, 170, 198, 283, 425, 567, 850, 1134, 1417};
constexpr int32_t kOtherModelWidth = 310;
constexpr uint32_t kOtherUnitWidth = 34;
// Bounds the lookups in both width tables though it is counted from kModelWidths alone, so the two
// must keep the same length.
constexpr uint32_t kThicknessCount = sizeof kModelWidths / sizeof kModelWidths[0];

// 1.0 in 16.16 fixed point, the scale of the stop positions and of the gradient geometry.
constexpr double kOne = 65536.0;
constexpr int32_t kMaxStops = edr_style_limit::kMaxGradientStops;

int32_t modelWidth(uint8_t index) { return index < kThicknessCount ? kModelWidths[index] : kOtherModelWidth; }

// A float-to-integer step that saturates instead of overflowing.
int32_t toInt(double v) {
  // NaN fails both comparisons below and would reach the cast, which is undefined for it and for
  // values outside the int32_t range. What passes is truncated toward zero.
  if (std::isnan(v)) return 0;
  if (v >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  if (v <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

// Clamps to 0..255, because the colour mixes of the linear gradient can have weights outside 0..1.
uint8_t toChannel(double v) {
  int32_t i = toInt(v);
  return static_cast<uint8_t>(i < 0 ? 0 : i > 255 ? 255 : i);
}

Edr_Style_GradientStop stopOf(uint32_t colour, int32_t position) {
  Edr_Style_GradientStop s{};
  Edr_Style_Color c{};
  uint32_t opaque = colour & ~Hangul_NoColourMask;
  Hangul_Edr_toModelColour(opaque, &c);
  // The top byte of the colour counts transparency, the reverse of alpha: 0x00 gives 255, fully
  // opaque, and 0x40 gives 191. It is masked off before the conversion, so the alpha has to be set
  // afterwards.
  c.a = static_cast<uint8_t>(255 - (colour >> 24));
  s.c.color = c;
  s.position = position;
  return s;
}

// The model gradient of the shape with the stops, put into the property; *made is 0 when there is none.
long finishGradient(Edr_Style_Property *p, int32_t shape, const int32_t geometry[5], const Edr_Style_GradientStop *stops,
                    int32_t count) {
  // Until the property takes it, the gradient belongs to this function. A caller with too many
  // stops passes null stops and INT32_MAX, relying on the create call to fail before any stop is
  // read.
  Edr_Style_Gradient *g = nullptr;
  long err = Edr_Style_Gradient_create(&g, count);
  if (err != 0) return err;
  g->units = 1;
  g->spread = 0;
  g->shape = shape;
  for (int i = 0; i < 5 && geometry != nullptr; i++) g->geometry[i] = geometry[i];
  for (int32_t i = 0; i < count && err == 0; i++) err = Edr_Style_GradientStops_fill(g, i, &stops[i]);
  // A failed fill leaves p untouched and frees the half-filled gradient, so callers have nothing
  // to release after an error.
  if (err != 0) {
    Edr_Style_Gradient_destroy(g);
    return err;
  }
  Edr_Style_initialiseProperty(p);
  // From here the gradient is reached through p, and whoever asked for the property must destroy
  // it once p has been used.
  Edr_Style_setPropertyGradient(p, g);
  return 0;
}

// The last position as the ramp's length; 0 (a ramp of no length) writes no gradient.
float rampLength(const Hangul_Gradient *g) { return static_cast<float>(g->positions[g->count - 1]); }

// Must pass before rampLength is called, since that reads positions[count - 1] unchecked. A setter
// for one kind passes it twice.
bool usable(const Hangul_Gradient *g, uint8_t a, uint8_t b) {
  return g != nullptr && (g->kind == a || g->kind == b) && g->count != 0 && g->positions != nullptr &&
         g->colours != nullptr;
}

// The radial and square stops: colour i at position i of the ramp.
long evenStops(Edr_Style_Property *p, const Hangul_Gradient *g, int32_t shape, const int32_t geometry[5]) {
  // The model refuses more stops than it holds.
  if (g->count > static_cast<uint32_t>(kMaxStops)) return finishGradient(p, shape, geometry, nullptr, INT32_MAX);
  // Fixed storage, which the count check above keeps from overflowing.
  Edr_Style_GradientStop stops[kMaxStops];
  float L = rampLength(g);
  // Positions are scaled by the last one: 0, 50 and 200 become 0, 16384 and 65536.
  for (uint32_t i = 0; i < g->count; i++)
    stops[i] = stopOf(g->colours[i], toInt(static_cast<double>(g->positions[i] / L) * kOne));
  return finishGradient(p, shape, geometry, stops, static_cast<int32_t>(g->count));
}

// Picks the setter by kind: 1 is linear, 4 is square, 2 and 3 are both radial. When *made is true
// the caller owns the gradient inside p.
long gradientProperty(Edr_Style_Property *p, const Hangul_Gradient *g, bool *made) {
  *made = false;
  if (g == nullptr || g->count == 0 || g->kind < 1 || g->kind > 4) return Hangul_Err_BadArgument;
  if (g->positions == nullptr || g->colours == nullptr) return Hangul_Err_BadArgument;
  // The setters divide by this length. A zero ramp counts as success with nothing made, so callers
  // return 0 and add no property.
  if (rampLength(g) == 0.0f) return 0;
  long err = g->kind == 1   ? Hangul_Edr_setPropertyLinearGradient(p, g)
             : g->kind == 4 ? Hangul_Edr_setPropertySquareGradient(p, g)
                            : Hangul_Edr_setPropertyRadialGradient(p, g);
  *made = err == 0;
  return err;
}

}  // namespace

uint16_t Hangul_Edr_getBorderStyleValue(uint8_t kind) {
  // Kinds from 12 up are past the table and draw solid.
  return kind < sizeof kLineStyles / sizeof kLineStyles[0] ? kLineStyles[kind] : kOtherLineStyle;
}

uint32_t Hangul_Edr_getBorderThickness(const Hangul_BorderLine *line) {
  // Kind 0 draws no line, so its thickness index is ignored.
  if (line == nullptr || line->kind == 0) return 0;
  return line->thickness < kThicknessCount ? kUnitWidths[line->thickness] : kOtherUnitWidth;
}

long Hangul_Edr_setBorder(Edr_StyleRule *rule, int32_t styleId, int32_t widthId, int32_t colourId, int32_t directionId,
                          const Hangul_BorderLine *line) {
  uint16_t style = Hangul_Edr_getBorderStyleValue(line->kind);
  // Nothing is written for a side without a line, so whatever the rule already holds for that side
  // stays.
  if (style == Edr_Style_PropertyValue_None) return 0;
  Edr_Style_Property p;
  // One property variable is reused for each addition. The first error skips the rest, and nothing
  // here takes back what was added before it.
  long err = Hangul_Edr_addPropertyType(rule, &p, styleId, style);
  if (err == 0) err = Hangul_Edr_addPropertyPos(rule, &p, widthId, modelWidth(line->thickness));
  if (err == 0) err = Hangul_Edr_addPropertyColor(rule, &p, colourId, line->colour);
  if (err == 0) err = Hangul_Edr_addPropertyType(rule, &p, directionId, Edr_Style_PropertyValue_Both);
  return err;
}

long Hangul_Edr_setDiagonalBorder(Edr_StyleRule *rule, uint16_t attributes, const Hangul_BorderLine *line) {
  uint16_t style = Hangul_Edr_getBorderStyleValue(line->kind);
  if (style == Edr_Style_PropertyValue_None) return 0;
  Edr_Style_Property p;
  long err = 0;
  // Bits 2 to 4 ask for the top-right to bottom-left diagonal.
  if ((attributes & 0x1C) != 0) {
    err = Hangul_Edr_addPropertyType(rule, &p, Edr_Style_PropertyType_WenaxBorderTr2blStyle, style);
    if (err == 0) err = Hangul_Edr_addPropertyPos(rule, &p, Edr_Style_PropertyType_WenaxBorderTr2blWidth, modelWidth(line->thickness));
    if (err == 0) err = Hangul_Edr_addPropertyColor(rule, &p, Edr_Style_PropertyType_WenaxBorderTr2blColor, line->colour);
  }
  // At least 32 in the low byte means that one of bits 5 to 7 is set, which asks for the other
  // diagonal. So 0x08 draws only the first, 0x20 only this one and 0x24 both; the high byte plays
  // no part.
  if (err == 0 && (attributes & 0xFF) >= 32) {
    err = Hangul_Edr_addPropertyType(rule, &p, Edr_Style_PropertyType_WenaxBorderTl2brStyle, style);
    if (err == 0) err = Hangul_Edr_addPropertyPos(rule, &p, Edr_Style_PropertyType_WenaxBorderTl2brWidth, modelWidth(line->thickness));
    if (err == 0) err = Hangul_Edr_addPropertyColor(rule, &p, Edr_Style_PropertyType_WenaxBorderTl2brColor, line->colour);
  }
  return err;
}

long Hangul_Edr_addBorderStyle(Edr_StyleRule *rule, const Hangul_BorderFill *own, const Hangul_BorderFill *second,
                               const Hangul_BorderFill *third) {
  if (rule == nullptr || own == nullptr) return Hangul_Err_BadArgument;
  Edr_Style_Property p;
  long err = Hangul_Edr_addPropertyType(rule, &p, Edr_Style_PropertyType_WenaxBoxSizing, Edr_Style_PropertyValue_BorderBox);
  // Ties the four property ids of a side to its line, so that one loop can write all sides. The
  // line pointers refer into own.
  struct Side {
    int32_t style, width, colour, direction;
    const Hangul_BorderLine *line;
  };
  using T = Edr_Style_PropertyType;
  const Side sides[] = {
      {T::Edr_Style_PropertyType_BorderLeftStyle, T::Edr_Style_PropertyType_BorderLeftWidth,
       T::Edr_Style_PropertyType_BorderLeftColor, T::Edr_Style_PropertyType_BorderLeftExpandingDirection, &own->left},
      {T::Edr_Style_PropertyType_BorderRightStyle, T::Edr_Style_PropertyType_BorderRightWidth,
       T::Edr_Style_PropertyType_BorderRightColor, T::Edr_Style_PropertyType_BorderRightExpandingDirection, &own->right},
      {T::Edr_Style_PropertyType_BorderTopStyle, T::Edr_Style_PropertyType_BorderTopWidth,
       T::Edr_Style_PropertyType_BorderTopColor, T::Edr_Style_PropertyType_BorderTopExpandingDirection, &own->top},
      {T::Edr_Style_PropertyType_BorderBottomStyle, T::Edr_Style_PropertyType_BorderBottomWidth,
       T::Edr_Style_PropertyType_BorderBottomColor, T::Edr_Style_PropertyType_BorderBottomExpandingDirection,
       &own->bottom},
  };
  for (const Side &s : sides)
    if (err == 0) err = Hangul_Edr_setBorder(rule, s.style, s.width, s.colour, s.direction, s.line);
  // second only switches the diagonals on; their attributes and line come from own.
  if (err == 0 && second != nullptr) err = Hangul_Edr_setDiagonalBorder(rule, own->attributes, &own->diagonal);
  if (err != 0) return err;
  const Hangul_BorderFill *fill = nullptr;
  // The first fill with any kind set wins outright, and third is asked before second. If the
  // winner is neither solid nor gradient, no background is written and the later ones are not
  // tried.
  for (const Hangul_BorderFill *f : {own, third, second})
    if (f != nullptr && f->fillKinds != 0) {
      fill = f;
      break;
    }
  if (fill == nullptr) return 0;
  // Solid goes before gradient when a fill has both bits.
  if ((fill->fillKinds & Hangul_Fill_Solid) != 0)
    return Hangul_Edr_addPropertyColor(rule, &p, Edr_Style_PropertyType_BackgroundColor, fill->fillColour);
  if ((fill->fillKinds & Hangul_Fill_Gradient) != 0) return Hangul_Edr_addPropertyGradient(rule, &p, &fill->gradient);
  return 0;
}

void Hangul_Edr_getBorderInfo(const Hangul_LineShape *line, Hangul_BorderFill *out) {
  *out = {};
  uint16_t t = static_cast<uint16_t>(line->width * 10);
  // Ends as the count of table widths not above t, which is the index of the first larger one: a
  // width of 40 gives t = 400, which passes 258, 310 and 387 and stops at index 3.
  uint8_t index = 0;
  while (index < kThicknessCount && kModelWidths[index] <= t) index++;
  // Only the low six bits of the style are the line kind, read later through the same table as box
  // borders.
  Hangul_BorderLine side{static_cast<uint8_t>(line->style & 0x3F), index, line->colour};
  out->left = out->right = out->top = out->bottom = side;
  // Any other fill kind leaves fillKinds at 0, which addBorderStyle takes as no background.
  if (line->fillKind == 1) {
    out->fillKinds = Hangul_Fill_Solid;
    out->fillColour = line->fillColour;
  }
}

long Hangul_Edr_addPropertyGradient(Edr_StyleRule *rule, Edr_Style_Property *p, const Hangul_Gradient *gradient) {
  bool made = false;
  long err = gradientProperty(p, gradient, &made);
  if (err != 0 || !made) return err;
  err = Edr_StyleRule_addProperty(rule, p);
  // Runs whether or not the addition succeeded, so the gradient is not leaked on an error. The
  // caller must not use the gradient in p after this returns.
  Edr_Style_Gradient_destroy(Edr_Style_getPropertyGradient(p));
  return err;
}

long Hangul_Edr_addPropertyGradientStyleToGroup(Edr *document, Edr_Object *group, const Hangul_Gradient *gradient) {
  Edr_Style_Property p;
  bool made = false;
  long err = gradientProperty(&p, gradient, &made);
  if (err != 0 || !made) return err;
  // Same ownership as in addPropertyGradient, but the property goes straight to the group as its
  // last child instead of into a rule.
  err = Edr_Primitive_style(document, group, Edr_InsertPosition_LastChild, nullptr, &p);
  Edr_Style_Gradient_destroy(Edr_Style_getPropertyGradient(&p));
  return err;
}

long Hangul_Edr_setPropertyLinearGradient(Edr_Style_Property *p, const Hangul_Gradient *g) {
  if (!usable(g, 1, 1)) return Hangul_Err_BadArgument;
  uint32_t count = g->count;
  if (count > static_cast<uint32_t>(kMaxStops)) return finishGradient(p, 0, nullptr, nullptr, INT32_MAX);
  constexpr double kPi = 3.14159265358979323846;
  // Angles half a turn apart give the same axis. Angle 0 makes the first four geometry values
  // 32768, 0, 32768, 65536, and angle 90 makes them 65536, 32768, 0, 32768.
  double theta = static_cast<double>(g->angle % 180) * kPi / 180.0;
  float s = static_cast<float>(std::sin(theta));
  float c = static_cast<float>(std::cos(theta));
  // The point on the axis where the ramp starts, as a fraction: angle 0 with centreY 50 gives 0.5.
  // The ramp is laid out from here in both directions.
  float o = s + static_cast<float>(g->centreX * s * 0.01) + static_cast<float>(g->centreY * c * 0.01);
  int32_t geometry[5] = {toInt(kOne * (1 + s) / 2), toInt(kOne * (1 - c) / 2), toInt(kOne * (1 - s) / 2),
                         toInt(kOne * (1 + c) / 2), 1};
  float L = rampLength(g);
  // The two loops write count - 1 and count stops, so at most 2 * kMaxStops - 1 are used.
  Edr_Style_GradientStop stops[2 * kMaxStops];
  uint32_t n = 0;
  auto channel = [](uint32_t colour, int shift) { return static_cast<double>((colour >> shift) & 0xFF); };
  // The mirrored half, from the last colour down to colour 1 so that positions rise. Colour 0 is
  // left to the second loop, or it would appear twice at o; stopping there also keeps j - 1 valid.
  for (uint32_t k = 0; k + 1 < count; k++) {
    uint32_t j = count - 1 - k;
    double p = o - g->positions[j] / L;
    Edr_Style_GradientStop stop = stopOf(g->colours[j], 0);
    // A stop before the start of the axis moves to 0 with a colour mixed from its neighbour,
    // weighted by the overshoot: p = -0.25 takes 0.75 of its own colour and 0.25 of the previous
    // one. Alpha stays the stop's own.
    if (p < 0) {
      uint32_t cj = g->colours[j], cp = g->colours[j - 1];
      stop.c.color.r = toChannel(channel(cj, 0) * (p + 1) - channel(cp, 0) * p);
      stop.c.color.g = toChannel(channel(cj, 8) * (p + 1) - channel(cp, 8) * p);
      stop.c.color.b = toChannel(channel(cj, 16) * (p + 1) - channel(cp, 16) * p);
      p = 0;
    }
    stop.position = toInt(p * kOne);
    stops[n++] = stop;
  }
  // The forward half. With o = 0.5 and two colours at 0 and 100, the whole list is an even mix at
  // 0, colour 0 at 32768 and an even mix at 65536.
  for (uint32_t j = 0; j < count; j++) {
    double p = g->positions[j] / L + o;
    Edr_Style_GradientStop stop = stopOf(g->colours[j], 0);
    // The same mix past the far end: p = 1.25 takes 0.25 of the previous colour and 0.75 of its
    // own. Colour 0 has no previous one, hence the test on j.
    if (p > 1 && j > 0) {
      uint32_t cj = g->colours[j], cp = g->colours[j - 1];
      stop.c.color.r = toChannel(channel(cp, 0) * (p - 1) + channel(cj, 0) * (2 - p));
      stop.c.color.g = toChannel(channel(cp, 8) * (p - 1) + channel(cj, 8) * (2 - p));
      stop.c.color.b = toChannel(channel(cp, 16) * (p - 1) + channel(cj, 16) * (2 - p));
      p = 1.0;
    }
    stop.position = toInt(p * kOne);
    stops[n++] = stop;
  }
  return finishGradient(p, Edr_Style_GradientShape_Linear, geometry, stops, static_cast<int32_t>(n));
}

long Hangul_Edr_setPropertyRadialGradient(Edr_Style_Property *p, const Hangul_Gradient *g) {
  if (!usable(g, 2, 3)) return Hangul_Err_BadArgument;
  // The centre is in percent, so 50 becomes 32768.
  int32_t geometry[5] = {toInt(g->centreX * 0.01 * kOne), toInt(g->centreY * 0.01 * kOne), 65536, 0, 0};
  return evenStops(p, g, Edr_Style_GradientShape_Radial, geometry);
}

long Hangul_Edr_setPropertySquareGradient(Edr_Style_Property *p, const Hangul_Gradient *g) {
  if (!usable(g, 4, 4)) return Hangul_Err_BadArgument;
  double cx = g->centreX, cy = g->centreY;
  // Worked per axis from the centre in percent: 50 gives 0 in the first pair and 32768 in the
  // second, while 0 gives 65536 in both. A centre above 50 makes the first value negative.
  int32_t geometry[5] = {toInt((100 - 2 * cx) * 0.01 * kOne), toInt((100 - 2 * cy) * 0.01 * kOne),
                         toInt((std::fabs(cx - 50) + 50) * 0.01 * kOne), toInt((std::fabs(cy - 50) + 50) * 0.01 * kOne),
                         0};
  return evenStops(p, g, Edr_Style_GradientShape_Square, geometry);
}
