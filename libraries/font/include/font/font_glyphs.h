// Text as glyphs for the export and raster roads: glyph runs and decoration lines handed out through
// callbacks for the PDF writer, and the drawing of runs through the glyph path and clip-mask caches.
#pragma once

#include <cstddef>
#include <cstdint>

#include "font/font_measure.h"
#include "font/font_object.h"

struct Font_Handle;

// One run of consecutive glyphs sharing a font; the arrays are valid only during the call. kerns holds, per
// glyph, the pair kerning that measuring added to its advance (1/16384 em), or is NULL when the text is not
// kerned: a writer that draws glyphs at their fonts' own widths moves them by it to put them where layout did.
typedef long (*Font_GlyphRunCallback)(void *userData, Font_Object *font, const char16_t *chars, const uint16_t *glyphs,
                                      const uint16_t *originalGlyphs, const int16_t *kerns, int32_t length);
// One decoration line segment, all values 16.16 inches of the run's space.
typedef long (*Font_LineCallback)(void *userData, int32_t y, int32_t thickness, int32_t x0, int32_t x1);

long Font_convertToGlyphs(Font_Handle *handle, uint32_t flags, const char16_t *text, int32_t length,
                          Font_GlyphRunCallback runCallback, void *userData);
long Font_convertToUnderlines(Font_Handle *handle, uint32_t flags, const Font_Decoration *decoration, int32_t size,
                              int32_t letterSpacing, int32_t wordSpacing, const char16_t *text, int32_t length,
                              Font_LineCallback lineCallback, void *userData);
