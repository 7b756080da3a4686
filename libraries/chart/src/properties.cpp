// The property readers of chart elements: each reads a copy of the element's attribute style rule.
#include "chart/properties.h"

#include "chart/errors.h"
#include "chart_internal.h"
#include "wasp/types.h"

using namespace chart_internal;

// Unlike the readers below, this one asks the computed style, not the element's own rule. The
// caller frees the text; null stands for a missing property as well as for a failure.
char16_t *Edr_Chart_getPropertyString(Edr *document, Edr_Object *group, int32_t property) {
  if (document == nullptr || group == nullptr) return nullptr;
  char16_t *text = nullptr;
  return computeString(document, group, property, &text) == 0 ? text : nullptr;
}

// Returns 1 or 0 instead of an error code, so a failed load looks the same as a missing property.
// *number is unchanged on 0, and a value stored as a length does not count.
int Edr_Chart_getPropertyNumber(Edr *document, Edr_Object *group, int32_t property, int32_t *number) {
  if (number == nullptr) return 0;
  OwnRule rule;
  if (rule.load(document, group) != 0) return 0;
  return numberOf(rule.get(), property, number) ? 1 : 0;
}

long Edr_Chart_getPropertyWidthAndHeight(Edr *document, Edr_Object *group, int32_t *width, int32_t *height) {
  if (document == nullptr || group == nullptr || width == nullptr || height == nullptr) return chart_err::kNullArgument;
  OwnRule rule;
  if (long err = rule.load(document, group); err != 0) return err;
  // An element without a rule is an error here, while a rule that lacks one of the lengths
  // succeeds with 0 for it.
  if (!rule.has()) return chart_err::kNoRule;
  *width = *height = 0;
  lengthOf(rule.get(), Edr_Style_PropertyType_Width, width);
  lengthOf(rule.get(), Edr_Style_PropertyType_Height, height);
  return 0;
}

// The box holds two corners, not an origin and a size: the second is the first plus width and
// height, clamped to the int32_t range.
long Edr_Chart_getPropertyPosition(Edr *document, Edr_Object *group, BoundingBox *box) {
  if (document == nullptr || group == nullptr || box == nullptr) return chart_err::kNullArgument;
  OwnRule rule;
  if (long err = rule.load(document, group); err != 0) return err;
  if (!rule.has()) return chart_err::kNoRule;
  Box b = positionOf(rule.get());
  *box = BoundingBox{b.x0, b.y0, b.x1, b.y1};
  return 0;
}

long Edr_Chart_getPropertyTextFormatting(Edr *document, Edr_Object *group, uint16_t *textAlign, uint16_t *verticalAlign,
                                         int32_t *rotation, int32_t *fontSize, uint16_t *fontWeight,
                                         uint16_t *fontStyle, Edr_Style_Color *colour, uint32_t *given) {
  if (document == nullptr || group == nullptr || textAlign == nullptr || verticalAlign == nullptr ||
      rotation == nullptr || fontSize == nullptr || fontWeight == nullptr || fontStyle == nullptr ||
      colour == nullptr || given == nullptr)
    return chart_err::kNullArgument;
  OwnRule rule;
  if (long err = rule.load(document, group); err != 0) return err;
  // There is no has() check on purpose of the result: an element without a rule succeeds with the
  // default formatting and *given at 0, so callers should read *given before trusting a field as
  // set.
  TextFormatting f = textFormatting(rule.get());
  *textAlign = f.textAlign;
  *verticalAlign = f.verticalAlign;
  *rotation = f.rotation;
  *fontSize = f.fontSize;
  *fontWeight = f.fontWeight;
  *fontStyle = f.fontStyle;
  *colour = f.colour;
  *given = f.given;
  return 0;
}

// Returns kNoRule for an element without a rule, but 0 with *size at 0 when the rule has no font
// size stored as a length.
long Edr_Chart_getPropertyFontSize(Edr *document, Edr_Object *group, int32_t *size) {
  if (document == nullptr || group == nullptr || size == nullptr) return chart_err::kNullArgument;
  OwnRule rule;
  if (long err = rule.load(document, group); err != 0) return err;
  if (!rule.has()) return chart_err::kNoRule;
  *size = 0;
  lengthOf(rule.get(), Edr_Style_PropertyType_FontSize, size);
  return 0;
}

long Edr_Chart_getPropertyStrokeAndFill(Edr *document, Edr_Object *group, Edr_Style_Color **fill,
                                        Edr_Style_Gradient **gradient, Edr_Style_Color **stroke) {
  if (document == nullptr || group == nullptr || fill == nullptr || gradient == nullptr || stroke == nullptr)
    return chart_err::kNullArgument;
  *fill = *stroke = nullptr;
  *gradient = nullptr;
  // The outputs were nulled before this point because strokeAndFill leaves them alone for a
  // missing rule and on errors. An element without a rule therefore returns 0 with three nulls,
  // while one whose rule has no path style is refused.
  OwnRule rule;
  if (long err = rule.load(document, group); err != 0) return err;
  return strokeAndFill(rule.get(), fill, gradient, stroke);
}

long Edr_Chart_getPropertyMarker(Edr *document, Edr_Object *group, int32_t *marker, Edr_Style_Color *colour) {
  if (document == nullptr || group == nullptr || marker == nullptr || colour == nullptr)
    return chart_err::kNullArgument;
  OwnRule rule;
  if (long err = rule.load(document, group); err != 0) return err;
  if (!rule.has()) return chart_err::kNoRule;
  // The marker is the raw value tag of the marks property, widened to int32_t; 0 means the rule
  // has none.
  uint16_t style = 0;
  valueOf(rule.get(), Edr_Style_PropertyType_Marks, &style);
  *marker = style;
  *colour = kBlack;
  // Overwrites the black stored just before only if the rule has a colour of the right kind.
  colourOf(rule.get(), Edr_Style_PropertyType_Color, colour);
  return 0;
}
