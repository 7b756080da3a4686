// What the chart layout sources share: result codes, integer and angle helpers, and the storing of display
// objects and paths.
#pragma once

#include <cstdint>

#include "edr/style.h"
#include "wasp/types.h"

struct Edr_Chart_TextProperties;
struct Edr_Layout_StaticObject;
struct Layout_State;
struct Wasp_Path;

namespace cl_err {
constexpr long kNoMemory = 1;
constexpr long kRefused = 8;
constexpr long kNoSuchSeries = 19;
constexpr long kMissing = 16;
}  // namespace cl_err

namespace chart_layout_internal {

int32_t clamp32(int64_t v);
// Sine and cosine of whole degrees in 16.16.
int32_t sinOf(int32_t degrees);
int32_t cosOf(int32_t degrees);
// The object on the chart layer of the state's list, its box joined into the state's extent.
void store(Layout_State *state, Edr_Layout_StaticObject *object);
// A new empty path of the layout resolution; 1 out of memory.
long newPath(Wasp_Path **path);
// widthMils thousandths of an inch as a length.
int32_t milsToLength(int32_t widthMils);
// The path at the origin (display space) as a fill object (a colour or a gradient) and then a stroke object
// of the width; consumes the path. 8 for a fill colour with a gradient.
long addPath(Layout_State *state, Wasp_Path *path, const Wasp_Point &origin, const Edr_Style_Color *fill,
             const Edr_Style_Gradient *gradient, const Edr_Style_Color *stroke, int32_t strokeWidth);
// A closed polygon through the points.
long closedPath(const Wasp_Point *points, int count, Wasp_Path **out);
// A stroked line between chart-space points; nothing without a colour.
long displayLineAbsolute(Layout_State *state, const Wasp_Point &from, const Wasp_Point &to,
                         const Edr_Style_Color *colour, int32_t widthMils);
// The width of the text set in the properties at the size.
long measureAt(Layout_State *state, const Edr_Chart_TextProperties *properties, int32_t size, const char16_t *text,
               int32_t length, int32_t *width);

}  // namespace chart_layout_internal

struct Edr_Chart;
struct WenaxContext;
struct Edr_Chart_Pattern;
struct Edr_Chart_Series;
struct Edr_Chart_DataLabels_DispItemCollection;

namespace chart_layout_internal {

constexpr double kTolerance = 2.220446049250313e-16;  // 2^-52

// The fill, gradient and stroke a mark is drawn with; each borrowed.
struct Colours {
  const Edr_Style_Color *fill = nullptr;
  const Edr_Style_Gradient *gradient = nullptr;
  const Edr_Style_Color *stroke = nullptr;
  // Fill and gradient together when the pattern has either, and always its stroke.
  void takePattern(const Edr_Chart_Pattern *pattern);
  // A colour-list entry: its stroke when it has one, its gradient or else its fill colour.
  void takeListEntry(const Edr_Chart_Pattern *entry);
  // A fill and a gradient never go to a primitive together: the gradient wins.
  void settle();
};

// The pattern a point is drawn with: its own point pattern, else the series pattern; NULL for neither.
const Edr_Chart_Pattern *pointOrSeriesPattern(const Edr_Chart_Series *series, int32_t point);
// The series' display-item collection when its data labels are on (made when missing), else NULL in *items.
long labelItems(Edr_Chart_Series *series, Edr_Chart_DataLabels_DispItemCollection **items);
// Appends {box, point} to the collection when there is one.
long appendItem(Edr_Chart_DataLabels_DispItemCollection *items, const BoundingBox &box, int32_t point);
// The chart's boxes: the chart box and the plot box (NULL when the chart has none).
const BoundingBox *chartBoxOf(const Edr_Chart *chart);
BoundingBox *plotBoxOf(Edr_Chart *chart);
// The type word of the chart type's settings entry, 0 out of range.
uint32_t typeWord(const Edr_Chart *chart, int32_t type);
// 1 when the chart is drawn in 3-D.
int threeD(const Edr_Chart *chart);
// The value in the number format (zeros shown, the General width of chart labels, the current locale): a
// new text in *text; the formatter's error, or 1 without a text.
long formatValue(uint16_t formatId, const char16_t *formatCode, double value, int32_t bufferSize,
                 WenaxContext *context, char16_t **text);

}  // namespace chart_layout_internal
