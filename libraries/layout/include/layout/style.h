// The style readers of layout: lengths, percentages, colours, margins, borders, padding, widths, heights,
// alignment, strokes and visibility read from a computed style as the numbers and codes layout works with.
#pragma once

struct Edr_Style_Marquee;

#include <cstdint>

#include "display/staticobject.h"
#include "edr/style.h"

struct Edr_Style_Context;
struct Edr_StyleRule;
struct Wasp_StrokeStyle;

// Special reference lengths: none usable (a percentage resolves to nothing, or 0 where a field must be
// written), and "keep what the target holds" (a percentage leaves its target unwritten).
constexpr int32_t kLayout_NoReference = 0;
constexpr int32_t kLayout_NoReferenceMax = 0x7FFFFFFF;
constexpr int32_t kLayout_KeepTarget = INT32_MIN;

// 100% as a _Percent value.
constexpr int32_t kLayout_Percent100 = 0x640000;

// Top, bottom, left and right; margins, border widths and padding alike. Only margins use noCollapse.
struct Layout_Edges {
  int32_t top;
  int32_t bottom;
  int32_t left;
  int32_t right;
  int32_t noCollapse;  // margins: WenaxNoCollapse is On
};

// Border style codes; 1 is never produced by the readers.
namespace layout_border {
constexpr int32_t kNone = 0;
constexpr int32_t kDotted = 2;
constexpr int32_t kDashed = 3;
constexpr int32_t kSolid = 4;
constexpr int32_t kDouble = 5;
constexpr int32_t kGroove = 6;
constexpr int32_t kRidge = 7;
constexpr int32_t kInset = 8;
constexpr int32_t kOutset = 9;
}  // namespace layout_border

// Expanding directions of a border side.
constexpr int32_t kLayout_ExpandDefault = 0;
constexpr int32_t kLayout_ExpandInward = 1;
constexpr int32_t kLayout_ExpandBoth = 2;


// Defaults of the stroke attributes.
constexpr int32_t kLayout_DefaultStrokeWidth = 655;           // 0.01 inch
constexpr int32_t kLayout_DefaultTriangleCapWidth = 3276;     // 0.05 inch
constexpr int32_t kLayout_DefaultTriangleCapLength = 6553;    // 0.1 inch
constexpr int32_t kLayout_OverflowTinyLength = 2730;          // just under 3 points
constexpr int32_t kLayout_ReflowMarginLimit = 103082;         // about 1.57 inches
constexpr int32_t kLayout_ReflowNegativeLeftLimit = -682665;  // more negative left margins are kept
constexpr int32_t kLayout_ReflowVerticalShrunk = 5461;        // 1/12 inch, 6 points
constexpr int32_t kLayout_ReflowVerticalLimit = 68266;        // about 1.04 inches, 75 points

// The value scaled by a 16.16 percentage (100% = 0x640000), on magnitudes, rounding half up.
int32_t percentage(int32_t value, int32_t percent);

uint16_t Layout_Style_getValue(const Edr_Style_Context *style, int32_t property, uint16_t *value);
int Layout_Style_propHasValue(const Edr_Style_Context *style, int32_t property, uint16_t value);
int Layout_Style_propHasEitherValue(const Edr_Style_Context *style, int32_t property, uint16_t value1, uint16_t value2);
// Each reports 1 and writes the out-parameter when the property has the kind, else 0.
int Layout_Style_getNumber(const Edr_Style_Context *style, int32_t property, int32_t *number);
int Layout_Style_getLength(const Edr_Style_Context *style, int32_t property, int32_t *length);
int Layout_Style_getRelOrAbsLength(const Edr_Style_Context *style, int32_t property, int32_t *length,
                                   int32_t reference);
// The characters of a _String value (not terminated; the length goes to length when given), else NULL.
const char16_t *Layout_Style_getString(const Edr_Style_Context *style, int32_t property, int64_t *length = nullptr);
const Edr_Style_Matrix *Layout_Style_getTransform(const Edr_Style_Context *style, int32_t property);
Edr_StyleRule *Layout_Style_getRule(const Edr_Style_Context *style, int32_t property, Edr_StyleRule **rule);
const Edr_Style_Columns *Layout_Style_getColumns(const Edr_Style_Context *style, int32_t property);
// The block's marquee settings, none when it has none.
const Edr_Style_Marquee *Layout_Style_getMarquee(const Edr_Style_Context *style);
// Always writes a colour; defaultColor is a standard colour number.
void Layout_Style_getColor(const Edr_Style_Context *style, int32_t property, Edr_Style_Color *color, int defaultColor);
int Layout_Style_getLineHeight(const Edr_Style_Context *style, int32_t fontSize, int32_t *lineHeight);
uint16_t Layout_Style_getTextAlign(const Edr_Style_Context *style);
uint16_t Layout_Style_getPosition(const Edr_Style_Context *style);
// Any record may be NULL.
void Layout_Style_getMargins(const Edr_Style_Context *style, Layout_Edges *margins, Layout_Edges *borders,
                             Layout_Edges *padding, int32_t reference);
int Layout_Style_isOverflowHidden(const Edr_Style_Context *style);
int Layout_Style_getWidth(const Edr_Style_Context *style, int32_t *width, int content, int32_t reference);
int Layout_Style_getHeight(const Edr_Style_Context *style, int32_t *height, int content, int32_t reference);
int32_t Layout_Style_getStroke(const Edr_Style_Context *style, int32_t property);
int Layout_setOneBorder(Layout_BorderSide *side, const Edr_Style_Context *style, int32_t property);
int Layout_Style_isBlink(const Edr_Style_Context *style);
int Layout_Style_isHidden(const Edr_Style_Context *style, int collapseHides, int defaultValue);
void Layout_getStrokeAttrs(const Edr_Style_Context *style, Wasp_StrokeStyle *stroke);
