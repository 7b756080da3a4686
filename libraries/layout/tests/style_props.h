// Single style properties for the layout tests' documents and rules.
#pragma once

#include <cstdint>

#include "edr/style.h"

namespace layout_test {

// Builds single style properties by value for the tests' styles. Each helper clears its
// uninitialised local before setting a keyword, length or number, so the fields the setter leaves
// alone do not hold stray values.
inline Edr_Style_Property keyword(int32_t id, uint16_t value) {
  Edr_Style_Property p;
  Edr_Style_clearProperty(&p);
  Edr_Style_setPropertyType(&p, id, value);
  return p;
}
inline Edr_Style_Property length(int32_t id, int32_t value) {
  Edr_Style_Property p;
  Edr_Style_clearProperty(&p);
  Edr_Style_setPropertyLength(&p, id, value);
  return p;
}
inline Edr_Style_Property number(int32_t id, int32_t value) {
  Edr_Style_Property p;
  Edr_Style_clearProperty(&p);
  Edr_Style_setPropertyNumber(&p, id, value);
  return p;
}

}  // namespace layout_test
