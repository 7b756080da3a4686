// Writing drawing properties into style rules: each replaces a property of the same id.
#pragma once

#include <cstdint>

#include "edr/style.h"
#include "edr/stylerule.h"

namespace odt {

// Each helper below fills one property on the stack and returns the rule call's result unchanged,
// so a caller can test it as an error code. The order is fixed: initialise the property, set its
// id and typed value, then pass it to putProperty, which is the one place that touches the rule.
inline long putProperty(Edr_StyleRule *rule, const Edr_Style_Property &property) {
  return Edr_StyleRule_addPropertyUnique(rule, &property, nullptr);
}

inline long putNumber(Edr_StyleRule *rule, int32_t id, int32_t number) {
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyNumber(&p, id, number);
  return putProperty(rule, p);
}

inline long putValue(Edr_StyleRule *rule, int32_t id, uint16_t value) {
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyType(&p, id, value);
  return putProperty(rule, p);
}

inline long putLength(Edr_StyleRule *rule, int32_t id, int32_t length) {
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyLength(&p, id, length);
  return putProperty(rule, p);
}

// A position pair of positioned origins.
inline long putPosition(Edr_StyleRule *rule, int32_t id, int32_t x, int32_t y) {
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyPosition(&p, id, Edr_Style_PropertyValue_Kind_PositionedOrigins, x, y);
  return putProperty(rule, p);
}

// An opaque colour of 0xRRGGBB.
inline long putColour(Edr_StyleRule *rule, int32_t id, uint32_t rgb) {
  // The casts keep the low eight bits of each shift, so 0x336699 gives 0x33, 0x66 and 0x99, and
  // anything above bit 23 is dropped.
  Edr_Style_Color c{static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb), 255};
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyColor(&p, id, &c);
  return putProperty(rule, p);
}

}  // namespace odt
