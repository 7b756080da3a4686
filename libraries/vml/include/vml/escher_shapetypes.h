// The names of the Office Art shape types, and the checks of shape type names.
#pragma once

#include <cstdint>

// The types that have a name of their own; every other type is "Unknown shape type".
constexpr int32_t Escher_ShapeTypeCount = 203;

// The name of the type (202 is "TextBox"), "Unknown shape type" for any other.
const char *Escher_shape_name(int32_t type);
// 0 when the name is the name of one of the types, else 19.
long Escher_Shape_validateType(const char *name);
// 0 and the type of the name, or 19 and -1.
long Escher_Shape_convertNameToType(const char *name, int32_t *type);
// 0 or 19: with drawingML set the name is looked up among the DrawingML preset names, else among the
// shape type names.
long Escher_validateAutoshapeType(const char *name, int drawingML);
