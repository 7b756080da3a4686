// The open-font table: one counted entry per font object in use, shared by every font handle, with the
// drawing records that text rendering keeps per font. Used with the font-state mutex held.
#pragma once

#include <cstdint>

struct Font_State;
struct Font_Object;

struct Font_Figure;
struct Font_Lines;

// One font object in use, shared by every handle that holds it.
struct Font_OpenFont {
  int32_t useCount;
  Font_Object *font;
  Font_Figure *figure;
  Font_Lines *lines;
  uint16_t knownSpaces;  // bit 0 ideograph, bit 1 punctuation, bit 2 figure
  uint16_t spaceWidths[3];
};

long Font_OpenFont_createCounted(Font_State *state, Font_Object *font, Font_OpenFont **openFont);
void Font_OpenFont_destroyCounted(Font_State *state, Font_OpenFont *openFont);
long Font_OpenFonts_create(Font_State *state);
void Font_OpenFonts_destroy(Font_State *state);
void Font_OpenFonts_exciseObject(Font_State *state, Font_Object *font, int *found);

// The per-open-font drawing records; drawing through them comes with text rendering.
long Font_Figure_create(Font_Object *font, Font_Figure **figure);
void Font_Figure_destroy(Font_Figure *figure);
long Font_Lines_create(Font_Object *font, Font_Lines **lines);
void Font_Lines_destroy(Font_Lines *lines);
