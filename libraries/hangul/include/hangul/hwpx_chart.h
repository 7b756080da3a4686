// Charts of HWPX packages and HWP OLE objects: a DrawingML chart part (root c:chartSpace) read into a node
// tree and built into the chart elements of the document model under a shape group.
#pragma once

#include <cstdint>

struct BoundingBox;
struct Edr;
struct Edr_Object;
struct Hwpx_Context;
struct Ole_stream;
struct Owpml_Context;
struct OwpDrawingml_Chart;

// Error codes of the chart reader.
constexpr long OwpChart_Err_BadArgument = 32769;
constexpr long OwpChart_Err_NoChartType = 32777;  // a plot area with no chart kind of the table
constexpr long OwpChart_Err_ChartData = 32778;    // no plot area, or series values that cannot be read

// Reads the package part (its name borrowed: it must outlive the chart). 32769 for a NULL out, context,
// document, package or part name; 1 out of memory; 40710 for XML that is not well formed, 30214 for a tree
// that cannot be built, or the package's error. On failure *out is NULL.
long OwpDrawingml_Chart_create(OwpDrawingml_Chart **out, Owpml_Context *package, const char16_t *partName);
// The same from the first length bytes of an OLE stream; 32769 for a NULL out or stream.
long OwpDrawingml_Chart_createFromOle(OwpDrawingml_Chart **out, Ole_stream *stream, uint32_t length);
// NULL is ignored.
void OwpDrawingml_Chart_destroy(OwpDrawingml_Chart *chart);
// The r:id of c:userShapes as the last conversion found it, or NULL.
const char *OwpDrawingml_Chart_getUserShapeRid(const OwpDrawingml_Chart *chart);
// Builds the chart in group over box (16.16 inches; only its size counts). 16 for a NULL argument, 8 without
// a parsed root or without the value axis a chart kind needs, 32778, 32777, else 0 or the model's error;
// boxes that do not fit in the chart leave its frame only, with success.
long OwpDrawingml_Chart_emitEdr(OwpDrawingml_Chart *chart, Edr *document, Edr_Object *group, const BoundingBox *box,
                                int flag);
// The HWPX chart converter: the chart of a package part, built into group.
long OwpDrawingml_Chart_convertPart(Hwpx_Context *context, const char16_t *partName, Edr *document, Edr_Object *group,
                                    const BoundingBox *box);
