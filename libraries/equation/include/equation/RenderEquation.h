// Drawing a Hangul equation script into a model group: converted to LaTeX, typeset by the math-typesetting
// kit and drawn as text runs in the TeX fonts, strokes and transforms.
#pragma once

#include <cstdint>

struct BoundingBox;
struct Edr;
struct EdrAPI;
struct Edr_Object;

// What renderEquationInEdr reports besides 0 for success.
constexpr long Equation_Err_NoMemory = 1;  // the drawing handle could not be made
constexpr long Equation_Err_Failed = 9;    // the kit would not typeset the script; the group is as it was

// The script (UTF-8, NUL-terminated) drawn into group at the size value (hundredths of a point). The box (the
// equation's size) and the baseline are accepted and not used.
long renderEquationInEdr(Edr *document, Edr_Object *group, const BoundingBox *box, int32_t sizeValue, int32_t baseline,
                         const char *script);
bool renderEquationInEdrCpp(EdrAPI *api, const BoundingBox *box, int32_t sizeValue, int32_t baseline,
                            const char *script);
// The fixed drawing style of an equation group: stroked paths, black, width 1/32, the family "cmmi10".
void setBasicProperties(EdrAPI *api, const BoundingBox *box);

// The kit's parameters for one equation.
inline constexpr int kEquationWidth = 720;
inline constexpr std::uint32_t kEquationForeground = 0xFF424242;
