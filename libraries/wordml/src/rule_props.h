// Adding one property to a style rule: every property-to-rule conversion of the importer builds its rules
// from these.
#pragma once

#include "edr/style.h"
#include "edr/stylerule.h"

#include <cstdint>

namespace wordml::rules {

// Adds the property to the rule (which copies what it needs) and frees the caller's property.
inline long addProperty(Edr_StyleRule *rule, Edr_Style_Property *property) {
  long err = Edr_StyleRule_addProperty(rule, property);
  Edr_Style_destroyProperty(property);
  return err;
}

inline long addKeyword(Edr_StyleRule *rule, int32_t id, uint16_t value) {
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyType(&p, id, value);
  return addProperty(rule, &p);
}

inline long addLength(Edr_StyleRule *rule, int32_t id, int32_t length) {
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyLength(&p, id, length);
  return addProperty(rule, &p);
}

inline long addNumber(Edr_StyleRule *rule, int32_t id, int32_t number) {
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyNumber(&p, id, number);
  return addProperty(rule, &p);
}

inline long addColour(Edr_StyleRule *rule, int32_t id, const Edr_Style_Color &colour) {
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyColor(&p, id, &colour);
  return addProperty(rule, &p);
}

}  // namespace wordml::rules
