// Page contents: the drawing items a page walk collects, turned into content-stream operators when the
// file is written, and the graphics states that carry transparency and blend modes.
#pragma once

#include <cstdint>

#include "pdfexport/context.h"
#include "wasp/stroke.h"

struct Wasp_Path;

// Every add function appends one item to the Contents entry: 0, 16 for a null context or entry, 8 for an
// entry of another kind, 1 when memory runs out (also when a copy fails).
// With a transform the image matrix is its four terms and two translations unchanged; without one it maps
// the unit square onto the box (16.16 inches, page space, converted to points).
long PdfExportContents_addImage(PdfExportContext *ctx, PdfExportEntry *contents, Wasp_Point low, Wasp_Point high,
                                uint32_t xobject, const Wasp_Transform *transform);
long PdfExportContents_addTextStart(PdfExportContext *ctx, PdfExportEntry *contents, Wasp_Point origin,
                                    const Wasp_Transform *transform);
// kerns, when given, holds one value per text unit or glyph: the kerning layout added to its advance, in
// 1/16384 em; the text is then drawn with each glyph moved by it.
long PdfExportContents_addText(PdfExportContext *ctx, PdfExportEntry *contents, uint32_t font, int32_t size,
                               uint32_t flags, const char16_t *text, uint32_t length, int32_t encoding,
                               int32_t wordSpacing, int32_t charSpacing, const int16_t *kerns = nullptr);
long PdfExportContents_addTextGids(PdfExportContext *ctx, PdfExportEntry *contents, uint32_t font, int32_t size,
                                   uint32_t flags, const char16_t *characters, const uint16_t *glyphs, uint32_t count,
                                   int32_t mode, int32_t wordAdjustment, int32_t charAdjustment,
                                   const int16_t *kerns = nullptr);
long PdfExportContents_addTextEnd(PdfExportContext *ctx, PdfExportEntry *contents);
long PdfExportContents_addFilledPath(PdfExportContext *ctx, PdfExportEntry *contents, const Wasp_Path *path,
                                     int32_t rule);
long PdfExportContents_addClippedPath(PdfExportContext *ctx, PdfExportEntry *contents, const Wasp_Path *path,
                                      int32_t rule);
long PdfExportContents_addStrokedPath(PdfExportContext *ctx, PdfExportEntry *contents, const Wasp_Path *path,
                                      const Wasp_StrokeStyle *style);
long PdfExportContents_addStrokedPathCaps(PdfExportContext *ctx, PdfExportEntry *contents, const Wasp_Path *path,
                                          const Wasp_StrokeStyle *style);
long PdfExportContents_addFillColour(PdfExportContext *ctx, PdfExportEntry *contents, uint32_t colour);
long PdfExportContents_addStrokeColour(PdfExportContext *ctx, PdfExportEntry *contents, uint32_t colour);
long PdfExportContents_addFillPattern(PdfExportContext *ctx, PdfExportEntry *contents, uint32_t pattern);
long PdfExportContents_addGraphicsState(PdfExportContext *ctx, PdfExportEntry *contents, uint32_t extGState);
long PdfExportContents_saveGraphicsState(PdfExportContext *ctx, PdfExportEntry *contents);
long PdfExportContents_restoreGraphicsState(PdfExportContext *ctx, PdfExportEntry *contents);

// Graphics-state values (alphas 0 to 255, blend modes 1 to 11) with their flags.
long PdfExportExtGState_setStrokeAlpha(PdfExportContext *ctx, PdfExportEntry *entry, uint32_t alpha);
long PdfExportExtGState_setFillAlpha(PdfExportContext *ctx, PdfExportEntry *entry, uint32_t alpha);
long PdfExportExtGState_setFillBlendMode(PdfExportContext *ctx, PdfExportEntry *entry, uint32_t mode);
// The name written for a blend mode: "Normal" for any value outside 1 to 11.
const char *PdfExportExtGState_blendModeName(uint32_t mode);
