// Adding one style property of each value kind to a rule, as the cell-style and worksheet builders do.
#pragma once

#include <cstdint>

#include "edr/style.h"

struct Edr_StyleRule;

namespace ssheet_internal {

// Each adds a copy of the property to the rule: 0, or 1 when memory runs out.
long addKeyword(Edr_StyleRule *rule, int32_t id, uint16_t keyword);
long addLength(Edr_StyleRule *rule, int32_t id, int32_t length);
long addNumber(Edr_StyleRule *rule, int32_t id, int32_t number);
long addColour(Edr_StyleRule *rule, int32_t id, uint32_t colour);
// The text is copied.
long addString(Edr_StyleRule *rule, int32_t id, const char16_t *text);
// The six 16.16 values a, b, c, d, x, y.
long addTransform(Edr_StyleRule *rule, int32_t id, const Edr_Style_Matrix &matrix);

// The colour an index gives a font: the palette's for 0 to 63, a special colour above, or none.
const uint32_t *fontColour(const uint32_t *palette, uint32_t icv);

}  // namespace ssheet_internal
