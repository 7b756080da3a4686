// The registry of fonts that do not come from the library (document-embedded, altered-metric and built
// fonts): font objects sorted by their names, owned by the registry. Used with the font-state mutex held.
#pragma once

#include <cstddef>
#include <cstdint>

struct Font_Object;
struct WenaxContext;

struct Font_Embedded_Fonts {
  Font_Object **fonts;
  int32_t count;
  int32_t capacity;
};

long Font_Embedded_Fonts_create(Font_Embedded_Fonts **registry);
// Destroys every font still registered.
void Font_Embedded_Fonts_destroy(Font_Embedded_Fonts *registry);
// Sorted insert by name (bytewise); a name already registered gives 8. The registry takes a reference of its own.
long Font_Embedded_Fonts_add(Font_Embedded_Fonts *registry, Font_Object *font);
// Unlinks the font and gives back the registry's reference; 0 also when it was not there. The font is
// compared by address before it is touched, so a pointer to a font already gone is harmless.
long Font_Embedded_Fonts_remove(Font_Embedded_Fonts *registry, Font_Object *font);
// The font with exactly that name, or NULL; the score, when asked for and found, is 0.
Font_Object *Font_Embedded_Fonts_match(const Font_Embedded_Fonts *registry, const char *name, int32_t *score);
int Font_Embedded_Fonts_isInstalled(const Font_Embedded_Fonts *registry, const Font_Object *font);
// Calls the callback for every font and returns the count.
int32_t Font_Embedded_Fonts_enumerate(const Font_Embedded_Fonts *registry, void (*callback)(Font_Object *, void *),
                                      void *userData);

// Document-embedded TrueType fonts (kind 48): a font over a memory copy of its file. The callers hold the
// font-state mutex.
//
// Makes the font over data (an engine heap block that the font takes over, freed at once on failure) and
// loads it with the preferred encoding code. Flag 4, or a Windows Symbol cmap, makes the byte codes reach
// the glyphs of the codes from 0xF000 up. East-Asian fonts that place the components of their composite
// glyphs by hinting instructions are refused with 2309. The font is named after number, or after a counter
// of the engine when number is 0, and is not registered.
long Font_Embedded_TrueType_getFont(WenaxContext *ctx, uint8_t *data, size_t length, int number, Font_Object **font,
                                    int32_t preferredEncoding, uint32_t flags);
// Replaces the font's character mapping by its own codes: codes[g] is the code of glyph g (0 for none).
long Font_Embedded_TrueType_setEncArray(Font_Object *font, const uint16_t *codes, int32_t count);
// The glyphs of the codes 0 to 255 (the first count entries) and of the n codes from 0xF000 up through the
// font's mapping, in a 512-entry array that is the caller's to free; NULL and counts of 0 without a cmap.
long Font_Embedded_TrueType_getEncArraySymbolRange(Font_Object *font, uint16_t **array, int32_t *count, int32_t *n);
// The pair count of a table set by setEncArray, -1 without one; the code of pair i (0 outside the table).
int32_t Font_Embedded_TrueType_getFontUsedCharsCount(const Font_Object *font);
uint16_t Font_Embedded_TrueType_getFontUsedChar(const Font_Object *font, int32_t i);
const char *Font_Embedded_TrueType_getName(const Font_Object *font);
int32_t Font_Embedded_TrueType_getNumGlyphs(const Font_Object *font);
// The kind's destroy: frees a table set by setEncArray, then as a TrueType font.
void Font_Embedded_TrueType_destroyObject(Font_Object *font);
