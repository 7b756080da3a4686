// Chart layout: the drawing primitives every mark of a chart goes through (boxes, lines, paths, circles,
// markers, pie slices, 3-D faces and texts in the layout state's display list), the scaling of the value
// axes with the sizing of their labels, and the axes' lines, grid lines and labels.
//
// Chart space is relative to nothing but itself with y growing downwards; a "relative" box or point is
// given from the chart box's top-left corner. Display objects are written with y up: a chart-space point
// (x, y) becomes (x, -y). Every object goes on layer 3 of the state's display list and joins its extent.
#pragma once

#include <cstdint>

#include "edr/style.h"
#include "wasp/types.h"

struct Edr;
struct Edr_Chart;
struct Edr_Chart_CategoryAxis;
struct Edr_Chart_Legend;
struct Edr_Chart_Pattern;
struct Edr_Chart_PlotArea;
struct Edr_Chart_Background;
struct Edr_Object;
struct ObjInfo;
struct Margin;
struct Edr_Chart_Category;
struct Edr_Chart_Marker;
struct Edr_Chart_SeriesCollection;
struct Edr_Chart_Text;
struct Edr_Chart_TextProperties;
struct Edr_Chart_TypeSettings;
struct Edr_Chart_ValueAxis;
struct Layout_State;
struct Layout_TextAttrs;
struct Wasp_Path;

namespace chart_layout {
constexpr int32_t kStrokeWidth = 655;  // 0.01 inch
constexpr int32_t kTriangleCapWidth = 3276;
constexpr int32_t kTriangleCapLength = 6553;
constexpr int32_t kMarkerHalfSize = 2688;  // 0.041 inch
constexpr int32_t kMarkerLineMils = 7;     // the lines of the x, star and plus markers
constexpr int32_t kMarkerDotMils = 30;     // the dot and dash markers
constexpr int32_t kAxisLineMils = 5;       // axis lines, ticks and grid lines
constexpr int32_t kFitSmallest = 4000;     // font sizes fitTextToBox answers, 16.16 inches
constexpr int32_t kFitLargest = 8000;
constexpr int32_t kLabelCap = 15000;           // the largest axis label size
constexpr int32_t kDirectWordLabelCap = 9918;  // in word-processing documents built as DrawingML directly
constexpr int32_t kLabelGeneralWidth = 2048;   // the General width axis labels are formatted to
constexpr int32_t kCloseLines = 2688;          // category lines and ticks closer than this are skipped
constexpr int32_t kChartLayer = 3;
}  // namespace chart_layout

// Marker style values of the chart model.
enum Layout_Chart_MarkerStyle : int32_t {
  Layout_Chart_Marker_Diamond = 256,
  Layout_Chart_Marker_Square = 512,
  Layout_Chart_Marker_Triangle = 768,
  Layout_Chart_Marker_X = 1024,
  Layout_Chart_Marker_Star = 1280,
  Layout_Chart_Marker_Circle = 1536,
  Layout_Chart_Marker_Plus = 1792,
  Layout_Chart_Marker_Dot = 2048,
  Layout_Chart_Marker_Dash = 2304,
  Layout_Chart_Marker_Automatic = 4096,
};

// Errors: 0 success, 1 out of memory, 8 bad geometry or combination, 16 a missing argument.

// Text attributes of the chart text properties, with their font opened: weight and style, flags 0x18 (0x38
// right to left), the size in points.
long Layout_Chart_TextProperties_createTextAttrs(const Edr_Chart_TextProperties *properties, Layout_State *state,
                                                 Layout_TextAttrs *attrs);
// Each chart text of the list (titles and axis titles): its box with its pattern, then its text.
long Layout_Chart_Text_display(Layout_State *state, const BoundingBox *chartBox, const Edr_Chart_Text *list);

// A rectangle; 8 when both a fill colour and a gradient are given.
long Layout_Chart_displayBoxAbsolute(Layout_State *state, const BoundingBox *box, const Edr_Style_Color *fill,
                                     const Edr_Style_Gradient *gradient, const Edr_Style_Color *stroke);
// A rectangle relative to the chart box, cut at the chart box.
long Layout_Chart_displayBoxRelative(Layout_State *state, const BoundingBox *box, const BoundingBox *chartBox,
                                     const Edr_Style_Color *fill, const Edr_Style_Gradient *gradient,
                                     const Edr_Style_Color *stroke);
// The finished path (display space, relative to the origin) as a fill object and a stroke object; consumes
// the path in every case.
long Layout_Chart_displayPathRelative(Wasp_Path *path, Layout_State *state, const Wasp_Point *origin,
                                      const Edr_Style_Color *fill, const Edr_Style_Gradient *gradient,
                                      const Edr_Style_Color *stroke);
// With both boxes pushes the plot area as a clip; with either missing ends the innermost push.
long Layout_Chart_clip(Layout_State *state, const BoundingBox *plotBox, const BoundingBox *chartBox);
// A straight line widthMils thousandths of an inch wide between chart-space points moved by the origin.
long Layout_Chart_displayLineRelative(Layout_State *state, const Wasp_Point *from, const Wasp_Point *to,
                                      const Wasp_Point *origin, const Edr_Style_Color *colour, int32_t widthMils);
// A filled ellipse in the box (relative to the chart box); a fill colour of alpha 0 is made opaque in the
// caller's colour. 8 for a box without width or height.
long Layout_Chart_displayCircleRelative(Layout_State *state, const BoundingBox *box, const BoundingBox *chartBox,
                                        Edr_Style_Color *fill, const Edr_Style_Gradient *gradient,
                                        const Edr_Style_Color *stroke);
// A marker of the style centred at the point moved by the origin; automatic markers go by series index.
long Layout_Chart_displayMarkerRelative(Layout_State *state, int32_t style, const Wasp_Point *point,
                                        const Wasp_Point *origin, const Edr_Style_Color *colour, int32_t seriesIndex);
// The marker of the record; nothing for none.
long Layout_Chart_Marker_display(Layout_State *state, const Wasp_Point *point, const Wasp_Point *origin,
                                 const Edr_Chart_Marker *marker, int32_t seriesIndex);
// The shape kind a marker style draws: 0 diamond to 8 dash.
int32_t Layout_Chart_markerKind(int32_t style, int32_t seriesIndex);
// A pie slice from the start to the end angle (degrees clockwise from 12 o'clock) in the plot box,
// exploded when the box is square; labelPoint (when given) gets where its label goes, relative to the chart
// box. Equal angles draw nothing; 8 for a plot box without width or height.
long Layout_Chart_displayPieSliceRelative(Layout_State *state, const BoundingBox *plotBox, const BoundingBox *chartBox,
                                          int32_t startAngle, int32_t endAngle, const Edr_Style_Color *fill,
                                          const Edr_Style_Gradient *gradient, const Edr_Style_Color *stroke,
                                          int32_t explosion, int32_t pointExplosion, const BoundingBox *innerBox,
                                          Wasp_Point *labelPoint);
// A 3-D box (walls: the plot area's floor and walls; else a column or bar) and a 3-D pyramid, their faces
// shaded by halving the fill colour. 8 when both a fill colour and a gradient are given.
long Layout_Chart_displayBox3dRelative(Layout_State *state, const BoundingBox *box, const BoundingBox *chartBox,
                                       int32_t depth, int walls, const Edr_Style_Color *fill,
                                       const Edr_Style_Gradient *gradient, const Edr_Style_Color *stroke, int top,
                                       int bar);
long Layout_Chart_displayPyramid3dRelative(Layout_State *state, const BoundingBox *box, const BoundingBox *chartBox,
                                           int32_t depth, const Edr_Style_Color *fill,
                                           const Edr_Style_Gradient *gradient, const Edr_Style_Color *stroke,
                                           int inverted, int bar);
// The font size at which the text fills the width; 0 for no text or a width too small for its length.
long Layout_Chart_fitTextToWidth(Layout_State *state, const Edr_Chart_TextProperties *properties, int32_t width,
                                 const char16_t *text, int32_t *size);
// A font size for the text in the box, within 4000 to 8000; with limit set, count texts share available
// twice over. Nothing is written for an empty box.
long Layout_Chart_fitTextToBox(Layout_State *state, const Edr_Chart_TextProperties *properties, const BoundingBox *box,
                               const char16_t *text, int32_t available, int32_t count, int limit, int32_t *size);
// One text aligned in the box (relative to the chart box), turned by its rotation; owned texts are the
// object's, or freed when nothing is drawn. A font size of 0 or no text draws nothing; 8 for an alignment
// that is none of Left, Center, Right, Top, Bottom.
long Layout_Chart_displayTextRelative(Layout_State *state, const Edr_Chart_TextProperties *properties,
                                      const BoundingBox *box, const BoundingBox *chartBox, char16_t *text,
                                      int ownsText);

struct WenaxContext;

// Axis scaling. Positions along an axis a..b for values min..max: the length of one step (0 when a = b or
// the range is empty), the position of a value (mirrored with flip; outside a..b for values outside the
// range), and the same held within a..b.
int32_t Layout_Chart_XY_calculateRangeSpace(int32_t a, int32_t b, double step, double minimum, double maximum);
int32_t Layout_Chart_XY_calculateRelativePosition(int32_t a, int32_t b, int flip, double value, double minimum,
                                                  double maximum);
int32_t Layout_Chart_XY_calculateRelativePositionCropped(int32_t a, int32_t b, int flip, double value, double minimum,
                                                         double maximum);
// The major unit for a span above 0: 1, 2 or 5 times a power of ten, some 5 to 50 units to the span.
double Layout_Chart_unitForSpan(double span);
// The value of step i (minimum + i major units, a rounding residue near 0 made 0) and its position along the
// plot: horizontal from plot x0 (from x1 when reversed), vertical from plot y1 (from y0 when reversed).
void Layout_Chart_getValueAxisStepPosition(const Edr_Chart_ValueAxis *axis, int32_t step, const BoundingBox *plotBox,
                                           double *value, int32_t *position, int horizontal);
// The label of a value: base^value on a logarithmic axis, divided by the display units, in the axis's
// number format. A new text in *text; the formatter's error, or 1 without a text.
long Layout_Chart_getValueAxisLabel(const Edr_Chart_ValueAxis *axis, int32_t bufferSize, WenaxContext *context,
                                    char16_t **text, double value);
// Scales the value axis (made when *axis is NULL) over the series drawn against it: its bounds, major unit,
// crossing position and step count; horizontalX for a scatter chart's X axis. 1 out of memory, 19 for a
// series that cannot be read, 8 for a series type above 11.
long Layout_Chart_Axis_updateValueAxis(Edr_Chart_ValueAxis **axis, Edr_Chart_SeriesCollection *series,
                                       const Edr_Chart_TypeSettings *types, const BoundingBox *plotBox,
                                       int horizontalX);
// The font size for the labels of the value axis's steps: the longest label fitted to the width less 1.5
// ticks, held to the cap and to three quarters of the extent; the axis's own size when that fits.
long Layout_Chart_calculateValueAxisFontSize(int32_t width, int32_t extent, int32_t tick,
                                             const Edr_Chart_ValueAxis *axis, int32_t bufferSize,
                                             const BoundingBox *plotBox, Layout_State *state, int32_t *size);
// Scales the value axis and, with a category axis slot, measures the category axis (made when the slot is
// empty) and scales a scatter chart's X axis; then sizes, turns and aligns their labels and clears their
// pending flags.
long Layout_Chart_Axis_update(Edr_Chart_ValueAxis **valueAxis, Edr_Chart_CategoryAxis **categoryAxis,
                              Edr_Chart_SeriesCollection *series, const Edr_Chart_TypeSettings *types,
                              const BoundingBox *chartBox, const BoundingBox *plotBox, int32_t bufferSize,
                              Layout_State *state);

// Axis drawing, relative to the chart box; every line 5/1000 inch in the colour of the axis's pattern 0
// (black without one) and grid lines in that of its pattern 1 (none without one). Pending axes draw
// nothing. Radar charts (leading type 10 or 11) draw a web, spokes and labels around the plot. 16 for a
// missing state, chart box or plot box; else the first drawing or formatting error.
long Layout_Chart_Axis_displayGridLines(Layout_State *state, const Edr_Chart_ValueAxis *valueAxis,
                                        const Edr_Chart_CategoryAxis *categoryAxis, const BoundingBox *chartBox,
                                        const BoundingBox *plotBox, int32_t depth, int32_t leadingType);
long Layout_Chart_Axis_displayLines(Layout_State *state, const Edr_Chart_ValueAxis *valueAxis,
                                    const Edr_Chart_CategoryAxis *categoryAxis, const BoundingBox *chartBox,
                                    const BoundingBox *plotBox, int32_t leadingType);
long Layout_Chart_Axis_displayLabels(Layout_State *state, const Edr_Chart_ValueAxis *valueAxis,
                                     const Edr_Chart_CategoryAxis *categoryAxis, Edr_Chart_SeriesCollection *series,
                                     int32_t bufferSize, const BoundingBox *chartBox, const BoundingBox *plotBox);

// The chart series. Each type's update divides the categories among its series and scales the axes (the
// settings entry gets its stacking kind); each display draws the type's series relative to the chart box,
// leaving a data-label item for every drawn point of a series whose labels are on; each placement turns
// such an item's anchor box and the label's alignments into where the label goes. 16 for a missing
// argument, 8 for an entry without settings, 1 out of memory.
long Layout_Chart_Column_update(Edr_Chart_TypeSettings *entry, Layout_State *state, Edr_Chart *chart);
long Layout_Chart_Column_displaySeries(Layout_State *state, Edr_Chart_SeriesCollection *series, Edr_Chart *chart,
                                       int32_t type);
long Layout_Chart_Column_placeDataLabelText(BoundingBox *box, Edr_Chart_TextProperties *properties, int32_t position,
                                            int32_t seriesType, const Edr_Chart *chart, double value);
long Layout_Chart_Line_update(Edr_Chart_TypeSettings *entry, Layout_State *state, Edr_Chart *chart);
long Layout_Chart_Line_displaySeries(Layout_State *state, Edr_Chart_SeriesCollection *series, Edr_Chart *chart,
                                     int32_t type);
long Layout_Chart_Line_placeDataLabelText(BoundingBox *box, Edr_Chart_TextProperties *properties, int32_t position,
                                          int32_t seriesType, const Edr_Chart *chart);
long Layout_Chart_Area_update(Edr_Chart_TypeSettings *entry, Layout_State *state, Edr_Chart *chart);
long Layout_Chart_Area_displaySeries(Layout_State *state, Edr_Chart_SeriesCollection *series, Edr_Chart *chart);
long Layout_Chart_Area_placeDataLabelText(BoundingBox *box, Edr_Chart_TextProperties *properties, int32_t position);

// Pies and doughnuts: the slices of the first series (of every series, as rings from the last outwards, for
// a doughnut, whose plot box ends as its hole), and the labels of the first series with leader lines.
long Layout_Chart_Pie_draw(Layout_State *state, Edr_Chart_SeriesCollection *series, Edr_Chart *chart);
long Layout_Chart_Pie_drawDataLabels(Layout_State *state, const Edr_Chart_TextProperties *properties,
                                     Edr_Chart_SeriesCollection *series, int32_t bufferSize,
                                     const BoundingBox *chartBox, const BoundingBox *plotBox, int showCategory,
                                     int showValue, int showPercent, uint32_t position, int reversed,
                                     uint16_t formatId, const char16_t *formatCode);
long Layout_Chart_Pie_placeDataLabelText(BoundingBox *box, Edr_Chart_TextProperties *properties, int32_t position,
                                         int32_t seriesType, const Edr_Chart *chart);

// The legend box with an entry (key and name) for each series, or each category of a pie.
long Layout_Chart_Legend_display(Layout_State *state, Edr_Chart_Legend *legend, const BoundingBox *chartBox,
                                 const BoundingBox *plotBox, Edr_Chart_SeriesCollection *series,
                                 const Edr_Style_Palette *palette, int32_t bufferSize, int threeD,
                                 const Edr_Chart_TypeSettings *typeEntry);
// The value labels of the items the series left.
long Layout_Chart_DataLabels_display(Layout_State *state, Edr_Chart *chart, Edr_Chart_SeriesCollection *series,
                                     const BoundingBox *chartBox);

// The chart as a whole: the depth and the enabled flag of its 3-D settings (0 for none); the background,
// the plot area's fill (a 3-D plot moves down by the depth) and border; one captured chart drawn in full;
// and layout's entry, which captures the chart group, places it at the layout area and draws it. 1 only
// out of memory from the entry.
int32_t Layout_Chart_getChartDepth(const int32_t *settings3d);
int32_t Layout_Chart_get3dChartEnableFlag(const int32_t *settings3d);
long Layout_Chart_Background_display(Layout_State *state, Edr_Chart_Background *background);
long Layout_Chart_PlotArea_displayFill(Layout_State *state, Edr_Chart_PlotArea *plotArea, const BoundingBox *chartBox,
                                       int32_t depth, const Edr_Chart_Pattern *pattern);
long Layout_Chart_PlotArea_displayBorder(Layout_State *state, Edr_Chart_PlotArea *plotArea,
                                         const BoundingBox *chartBox);
long Layout_Chart_displayChart(Layout_State *state, Edr_Chart *chart);
// Draws a captured chart with the document palette it was captured with: a palette of 25 colours counts
// as 12 while a chart other than a pie or doughnut draws, and as 25 again afterwards.
long Layout_Chart_displayCaptured(Layout_State *state, Edr_Chart *chart, Edr_Style_Palette *palette);
long Layout_Chart_process(Layout_State *state, const ObjInfo *item);
// The same with the chart's top-left corner at (x, y), chart space: a drawing's chart frame.
long Layout_Chart_processAt(Layout_State *state, const ObjInfo *item, int32_t x, int32_t y);
// Layout's hooks: whether a model object is a chart, and its block layout.
int Layout_Chart_isChart(Edr *document, Edr_Object *object);
long Layout_Chart_processBlock(Layout_State **state, const ObjInfo *item, Margin *margins);
