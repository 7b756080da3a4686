// The vertical alignment of an inline object laid out in a line.
#pragma once

struct Edr_Style_Context;
struct Edr_Layout_StaticObject;
struct Layout_State;

// Vertical-alignment codes of a laid-out object.
namespace layout_valign {
constexpr int kBaseline = 0;
constexpr int kTop = 1;
constexpr int kBottom = 2;
constexpr int kCentre = 3;
constexpr int kBoundingBox = 4;
}  // namespace layout_valign

// Sets the object's vertical offset and code through the layout results store's hooks.
void Layout_getVerticalAlignment(Layout_State *state, const Edr_Style_Context *style, Edr_Layout_StaticObject *object);
