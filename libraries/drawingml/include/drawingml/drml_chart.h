// DrawingML chart parts: a c:chartSpace part read into a node tree and converted into the chart elements of
// the document model (a block container holding one chart element), which chart layout later draws.
#pragma once

#include <cstdint>

struct BoundingBox;
struct Drawingml_Chart;
struct Drawingml_Theme;
struct Edr;
struct Edr_Object;
struct Ooxml_Context;

// Error codes of the chart conversion.
constexpr long Drml_Err_BadArgument = 32769;
constexpr long Drml_Err_NoChartType = 32777;  // a plot area without a known chart type
constexpr long Drml_Err_ChartData = 32778;    // no chart or plot area, or series data that cannot be read

// Reads the part into a new record that the caller destroys. theme may be NULL; the part name is borrowed and
// must outlive the record. 32769 for a NULL out, context, package or part name, 1 out of memory, otherwise
// the parse's result; on failure *out stays NULL.
long Drawingml_Chart_create(Drawingml_Chart **out, const Drawingml_Theme *theme, Ooxml_Context *context,
                            const char16_t *partName);
// Converts the chart into model elements under parent, inside the box (16.16 inches); positioned places the
// container at the box's origin. 16 for a NULL argument, 8 when the part has no root, 32778 without c:chart
// or c:plotArea, 32777 without a known chart type, else 0 or the first model call's error.
long Drawingml_Chart_emitEdr(Drawingml_Chart *chart, Edr *document, Edr_Object *parent, const BoundingBox *box,
                             int positioned);
// The r:id of c:userShapes as recorded by the last conversion, or NULL.
const char *Drawingml_Chart_getUserShapeRid(const Drawingml_Chart *chart);
// NULL is ignored.
void Drawingml_Chart_destroy(Drawingml_Chart *chart);
