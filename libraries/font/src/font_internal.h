// Helpers shared by the font engine's sources.
#pragma once

#include <cstdint>

#include "font/font_object.h"

struct Font_State;
struct Font_Handle;

// The first font up the chain of base fonts that has a getWidths method, or NULL.
Font_Object *fontWithWidths(Font_Object *font);
// Maps one character through the first font up the chain that can map; glyph 0 when none does.
long mapOneCharacter(Font_Object *font, char16_t character, uint16_t fontIndex, uint16_t *glyph);
// Whether a width calculation with these flags and this many entries applies pair kerning.
bool Font_kerns(uint32_t flags, int32_t count);
// Adds the pair kerning of every font of the handle in the used mask to the adjustments (1/16384 em, one
// per entry, wrapping as 16-bit sums), when the flags ask for kerning.
long Font_applyKerning(Font_Handle *h, uint32_t flags, uint32_t used, const uint16_t *glyphs,
                       const uint16_t *fontIndices, int32_t count, uint16_t *adjustments);
// Replaces the font's names by a copy of at most Font_NamesMax bytes (NULL clears them).
long setNames(Font_Object *font, const char *names);
// The state of the font's context, or NULL.
Font_State *stateOf(const Font_Object *font);
// Makes the embedded-font registry on first use.
long ensureEmbeddedRegistry(Font_State *state);
// Scales a value in design units to 1/16384 em, truncating toward zero.
inline int32_t scaleToEm(int32_t value, uint16_t unitsPerEm) {
  return unitsPerEm == 0 ? 0 : static_cast<int32_t>(static_cast<int64_t>(value) * 16384 / unitsPerEm);
}
// Holds a value to the 16-bit range.
inline int16_t clampI16(int64_t v) {
  return static_cast<int16_t>(v < INT16_MIN ? INT16_MIN : v > INT16_MAX ? INT16_MAX : v);
}
inline uint16_t clampU16(int64_t v) { return static_cast<uint16_t>(v < 0 ? 0 : v > UINT16_MAX ? UINT16_MAX : v); }
// Maps all 65536 UTF-16 code units through the first font up the chain that can map (font index 0);
// glyphs holds 65536 entries, 0 where a unit has no glyph.
long mapAllUnits(Font_Object *font, uint16_t *glyphs);
// Fills glyphs (zeroed, 65536 entries) from the segments of an ordered format-4 subtable, loading the
// subtable first if need be; false when the font's map is another, which must then map unit by unit. A
// failed load answers true with its error.
bool Cmap_mapAllUnitsBySegments(Font_Object *font, uint16_t *glyphs, long *err);
// The character ranges of the font's mapping restricted to required glyphs, with the mutex held.
struct Font_Export_Options;
typedef long (*Font_CharRangeFn)(void *context, Font_Object *font, uint32_t first, uint32_t last, uint16_t firstGlyph);
long charRanges(Font_Object *font, const Font_Export_Options *options, Font_CharRangeFn callback, void *context);
// Records of {start, end, value}, as the range formats of class definitions and coverages hold them:
// whether they ascend without overlapping (each start at most its end), and, when they do, the last one
// starting at or before the glyph (nullptr when none does), found by binary search.
bool OpenType_rangesAscendDisjoint(const uint16_t *records, uint16_t count);
const uint16_t *OpenType_lastRangeStartingBy(const uint16_t *records, uint16_t count, uint16_t glyph);
