// Style primitives appended to a drawing's group, shared by the picture and ink builders.
#pragma once

#include <cstdint>

#include "edr/edr.h"
#include "edr/primitives.h"
#include "edr/style.h"

namespace drawing_style {

inline long addStyle(Edr *document, Edr_Object *group, const Edr_Style_Property &property) {
  return Edr_Primitive_style(document, group, Edr_InsertPosition_LastChild, nullptr, &property);
}

// A style primitive whose value is a keyword.
inline long addKeyword(Edr *document, Edr_Object *group, int32_t id, uint16_t value) {
  Edr_Style_Property property;
  Edr_Style_initialiseProperty(&property);
  Edr_Style_setPropertyType(&property, id, value);
  return addStyle(document, group, property);
}

}  // namespace drawing_style
