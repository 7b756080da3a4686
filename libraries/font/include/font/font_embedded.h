// The registry of fonts that do not come from the library (document-embedded, altered-metric and built
// fonts): font objects sorted by their names, owned by the registry. Used with the font-state mutex held.
#pragma once

#include <cstdint>

struct Font_Object;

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
