// Built fonts (kind 50): a font assembled glyph by glyph from outlines, with its own character, metric,
// outline, kern and part tables in place of font-file tables. Registered with Font_Forge_createDone.
//
// Every function but Font_Forge_addOutline expects its caller to hold the font-state mutex.
#pragma once

#include <cstdint>

#include "font/font_object.h"
#include "font/font_truetype.h"

struct WenaxContext;
struct Font_Outline;

struct Font_Forge_Char {
  uint16_t code;
  uint16_t glyph;
};
// Advance and left side bearing in 1/16384 em.
struct Font_Forge_Metric {
  uint16_t glyph;
  int16_t advance;
  int16_t bearing;
};
static_assert(sizeof(Font_Forge_Metric) == 6, "metric entries are six bytes");
// An outline that glyphs include by its key (the part element of the Bezier code).
struct Font_Forge_Part {
  int32_t key;
  Font_Outline *outline;
};

// The tables of a built font, in its first private slot. The character, metric and outline tables hold an
// entry per glyph and grow together; kerns are keyed (second glyph << 16) | first glyph.
struct Font_Forge {
  Font_Forge_Char *chars;
  Font_Forge_Metric *metrics;
  Font_Outline **outlines;
  int32_t count;
  int32_t capacity;
  Font_Kern_Entry *kerns;
  int32_t kernCount;
  Font_Forge_Part *parts;
  int32_t partCount;
};

// Deepest nesting of accents and parts expanded in one outline; deeper ones give 2316.
constexpr int32_t Font_Forge_MaxNesting = 8;

// A built font with glyph 0 (the missing-glyph box). name is not used; the font is named after number, or
// after a counter of the engine when number is 0. Units per em are the design size (1000 for 0 or a size
// outside 16 bits). value has no use here and is accepted for the callers that pass one.
long Font_Forge_create(WenaxContext *ctx, const char *name, int number, int32_t designSize, uint32_t value,
                       Font_Object **forge);
// Adds a glyph for code (the forge takes the outline, also on failure); code 0 replaces glyph 0. Bearing and
// advance are in design units. Takes the font-state mutex itself.
long Font_Forge_addOutline(Font_Object *forge, uint16_t code, Font_Outline *outline, int32_t bearing, int32_t advance);
// Replaces glyph 0 by an empty outline with these metrics (design units).
long Font_Forge_setDefaultMetrics(Font_Object *forge, int32_t bearing, int32_t advance);
// Shrinks the tables and sorts them for the look-ups: characters by code, metrics by glyph, kerns by key.
long Font_Forge_complete(Font_Object *forge);

long Font_Forge_mapCharsToGlyphs(Font_Object *font, const char16_t *chars, int32_t count, uint16_t fontIndex,
                                 uint16_t *glyphs, uint16_t *fontIndices, int32_t *remaining);
long Font_Forge_getWidths(Font_Object *font, const uint16_t *glyphs, int32_t count, uint16_t fontIndex,
                          const uint16_t *fontIndices, int16_t *bearings, uint16_t *advances,
                          const Font_MeasureContext *measure);
long Font_Forge_applyKerns(Font_Object *font, const uint16_t *glyphs, int32_t count, uint16_t fontIndex,
                           const uint16_t *fontIndices, uint16_t *advances);
// A copy of the glyph's outline (the caller's), accents and parts drawn in.
long Font_Forge_getOutline(Font_Object *font, uint16_t glyph, Font_Outline **outline);

const char *Font_Forge_getName(const Font_Object *forge);
// The character table's count, -1 without one; the code of entry i (0 outside the table).
int32_t Font_Forge_getFontUsedCharsCount(const Font_Object *forge);
uint16_t Font_Forge_getFontUsedChar(const Font_Object *forge, int32_t i);
// Drops the caller's reference.
void Font_Forge_destroy(Font_Object *forge);
