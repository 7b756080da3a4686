// Gradients: a path or box filled with a gradient becomes a shading pattern. A sampled Function holds the
// colour ramp, an axial or radial Shading runs it along a quarter inch of the x axis, and a Pattern maps that
// axis onto the filled area with the gradient's own transform in page space. No two gradients merge: each
// fill adds its own three objects.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pdfexport/export.h"
#include "wasp/types.h"

struct Gradient_Fill;
struct Wasp_Path;
struct Edr_Layout_StaticObject;

namespace pdf_gradient {
constexpr uint32_t kFunctionSampled = 0;
constexpr uint32_t kFunctionUnset = 0xFFFF;
constexpr uint32_t kShadingAxial = 2;
constexpr uint32_t kShadingRadial = 3;
constexpr uint32_t kPatternShading = 2;
constexpr uint32_t kBytesPerSample = 3;  // red, green and blue of each ramp pixel
// The shading's axis: a quarter inch along x from the origin.
constexpr int32_t kAxis = 0x4000;
}  // namespace pdf_gradient

// The kinds' operations, the table's own.
const PdfExportEntryKind *PdfExportFunction_kind(void);
const PdfExportEntryKind *PdfExportShading_kind(void);
const PdfExportEntryKind *PdfExportPattern_kind(void);

// Setters: 16 for a null argument, 8 for an entry of another kind or a type that does not fit.
// Only the sampled type (0) can be written.
long PdfExportFunction_setType(PdfExportContext *ctx, PdfExportEntry *entry, uint32_t type);
// Copies bytesPerSample × count bytes; sampled functions only; 1 when memory runs out.
long PdfExportFunction_setSampleData(PdfExportContext *ctx, PdfExportEntry *entry, const uint8_t *data,
                                     uint32_t bytesPerSample, uint32_t count);
// Axial (2) or radial (3).
long PdfExportShading_setType(PdfExportContext *ctx, PdfExportEntry *entry, uint32_t type);
long PdfExportShading_setFunction(PdfExportContext *ctx, PdfExportEntry *entry, uint32_t function);
// Axial shadings only; 16.16 inches.
long PdfExportShading_setAxialCoords(PdfExportContext *ctx, PdfExportEntry *entry, int32_t x0, int32_t y0, int32_t x1,
                                     int32_t y1);
// Radial shadings only.
long PdfExportShading_setRadialExtent(PdfExportContext *ctx, PdfExportEntry *entry, uint32_t extendStart,
                                      uint32_t extendEnd);
long PdfExportShading_setRadialCoords(PdfExportContext *ctx, PdfExportEntry *entry, int32_t x0, int32_t y0, int32_t r0,
                                      int32_t x1, int32_t y1, int32_t r1);
// The shading pattern type (2) only.
long PdfExportPattern_setType(PdfExportContext *ctx, PdfExportEntry *entry, uint32_t type);
long PdfExportPattern_setShading(PdfExportContext *ctx, PdfExportEntry *entry, uint32_t shading);
long PdfExportPattern_setTransform(PdfExportContext *ctx, PdfExportEntry *entry, const Wasp_Transform *transform);

// Builds the Function, Shading and Pattern of the object's gradient fill and sets the pattern as the fill of
// the current Contents; the caller then fills the area. 8 for a gradient kind other than linear,
// rectangular or circular, or a ramp that is not one row of 8-bit red, green and blue.
long PdfExport_processFillTypeGradient(PdfExportTraversalState *state, Edr_Layout_StaticObject *object,
                                       const Gradient_Fill *gradient);
// The walk's gradient hook over processFillTypeGradient.
long PdfExport_drawGradientFill(PdfExportTraversalState *state, Edr_Layout_StaticObject *object,
                                const Gradient_Fill *gradient, const Wasp_Path *area);
