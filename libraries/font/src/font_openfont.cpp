// The open-font table shared by the font handles, and the per-font drawing records.
#include "font/font_openfont.h"
#include "font/font_render.h"

#include <cstring>

#include "font/font_cache.h"
#include "font/font_embedded.h"
#include "font/font_errors.h"
#include "font/font_object.h"
#include "font/font_state.h"
#include "pal/mem.h"



// Starts with no array; the first Font_OpenFont_createCounted allocates it.
long Font_OpenFonts_create(Font_State *state) {
  state->openFonts = nullptr;
  state->openFontCount = 0;
  state->openFontCapacity = 0;
  return 0;
}

// Keeps one entry per font, found by pointer. Each use adds one to useCount and one font
// reference, so the two go up and down together.
long Font_OpenFont_createCounted(Font_State *state, Font_Object *font, Font_OpenFont **openFont) {
  *openFont = nullptr;
  for (int32_t i = 0; i < state->openFontCount; i++) {
    Font_OpenFont *e = state->openFonts[i];
    if (e->font != font) continue;
    e->useCount++;
    Font_Object_ref(font);
    *openFont = e;
    return 0;
  }
  if (state->openFontCount == state->openFontCapacity) {
    // Capacity goes 8, 16, 32 and so on. The stored array is replaced only after the realloc
    // succeeds, so a failure leaves the table as it was.
    int32_t capacity = state->openFontCapacity > 0 ? state->openFontCapacity * 2 : 8;
    auto **grown = static_cast<Font_OpenFont **>(
        Pal_Mem_realloc(state->openFonts, sizeof(Font_OpenFont *) * static_cast<size_t>(capacity)));
    if (grown == nullptr) return Font_Err_NoMemory;
    state->openFonts = grown;
    state->openFontCapacity = capacity;
  }
  auto *e = static_cast<Font_OpenFont *>(Pal_Mem_calloc(1, sizeof(Font_OpenFont)));
  if (e == nullptr) return Font_Err_NoMemory;
  long err = Font_Figure_create(font, &e->figure);
  if (err == 0) err = Font_Lines_create(font, &e->lines);
  if (err != 0) {
    Font_Figure_destroy(e->figure);
    Pal_Mem_free(e);
    return err;
  }
  e->useCount = 1;
  e->font = font;
  // Taken only once the drawing records exist, so the error path above has no reference to give
  // back.
  Font_Object_ref(font);
  state->openFonts[state->openFontCount++] = e;
  *openFont = e;
  return 0;
}

// Gives back one use and its font reference; the last use also removes the entry from the table
// and frees it.
void Font_OpenFont_destroyCounted(Font_State *state, Font_OpenFont *openFont) {
  if (openFont == nullptr) return;
  Font_Object *font = openFont->font;
  // Worked out before the reference is dropped, because the font's fields may be gone afterwards.
  bool registered = font != nullptr && (font->kind == Font_Kind_Forge || font->kind == Font_Kind_Altered) &&
                    (font->flags & Font_Flag_Registered);
  Font_Object_destroy(font);
  if (--openFont->useCount > 0) return;
  // The last use gives a registered built or altered font back; the registry holds a reference of its
  // own, so the font is still there to be found.
  if (registered) Font_Embedded_Fonts_remove(state->embedded, font);
  for (int32_t i = 0; i < state->openFontCount; i++) {
    if (state->openFonts[i] != openFont) continue;
    // Closes the gap so that the first openFontCount slots stay filled and in order.
    memmove(&state->openFonts[i], &state->openFonts[i + 1],
            sizeof(Font_OpenFont *) * static_cast<size_t>(state->openFontCount - i - 1));
    state->openFontCount--;
    break;
  }
  // Cached paths and masks are grouped under this entry's address, so they must go before that
  // memory is freed and can be reused.
  Font_PathCache_purgeGroup(state->pathCache, openFont);
  Font_ClipMaskCache_purgeGroup(state->clipMaskCache, openFont);
  Font_Figure_destroy(openFont->figure);
  Font_Lines_destroy(openFont->lines);
  Pal_Mem_free(openFont);
}

// Empties the table from the end, which leaves nothing to move, and then frees the array.
void Font_OpenFonts_destroy(Font_State *state) {
  while (state->openFontCount > 0) {
    Font_OpenFont *e = state->openFonts[state->openFontCount - 1];
    // Every remaining use goes at once.
    while (e->useCount > 1) {
      Font_Object_destroy(e->font);
      e->useCount--;
    }
    Font_OpenFont_destroyCounted(state, e);
  }
  Pal_Mem_free(state->openFonts);
  state->openFonts = nullptr;
  state->openFontCapacity = 0;
}

// Cuts a font out of the table while its entry lives on for its remaining users. The null font
// keeps their later Font_OpenFont_destroyCounted calls from dropping references already given back
// here.
void Font_OpenFonts_exciseObject(Font_State *state, Font_Object *font, int *found) {
  *found = 0;
  for (int32_t i = 0; i < state->openFontCount; i++) {
    Font_OpenFont *e = state->openFonts[i];
    if (e->font != font) continue;
    // The entry's references go with the pointer, so the font can be freed by its owner.
    for (int32_t k = 0; k < e->useCount; k++) Font_Object_destroy(font);
    e->font = nullptr;
    *found = 1;
  }
}
