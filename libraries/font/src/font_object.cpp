// Font objects: creation, completion, references, the default methods and the metric accessors.
#include "font/font_object.h"

#include <cstring>

#include "font/font_embedded.h"
#include "font/font_errors.h"
#include "font/font_forge.h"
#include "font/font_lang.h"
#include "font/font_state.h"
#include "font/font_stream.h"
#include "font/font_truetype.h"
#include "font_internal.h"
#include "pal/context.h"
#include "pal/mem.h"

namespace {

// The box completion gives a font whose box is empty, in 1/16384 em.
constexpr Font_BBox kDefaultBox = {-9312, -5024, 33232, 16496};

}  // namespace

// Returns a font with one reference, owned by the caller. With a base it starts from the base's
// metrics and keeps a reference to it; without one its line metrics are marked unset, for loading
// code to fill or Font_Object_createDone to replace.
long Font_Object_create(WenaxContext *ctx, int32_t kind, int32_t drawingMode, Font_Object *base, Font_Object **font) {
  *font = nullptr;
  auto *f = static_cast<Font_Object *>(Pal_Mem_calloc(1, sizeof(Font_Object)));
  if (f == nullptr) return Font_Err_NoMemory;
  f->kind = kind;
  f->drawingMode = drawingMode;
  f->refCount = 1;
  // Harmless defaults. mapCharsToGlyphs and getWidths stay null from the zeroed memory, and that
  // null is what sends fontWithWidths and mapOneCharacter on to the base.
  f->methods.findGlyphClass = Font_Object_findGlyphClass;
  f->methods.glyphSubst = Font_Object_glyphSubst;
  f->methods.applyKerns = Font_Object_applyKerns;
  if (base != nullptr) {
    Font_Object_ref(base);
    f->base = base;
    f->context = base->context;
    // The language object is shared by pointer; Font_Object_destroy compares it with the base's to
    // see which font owns it.
    f->language = base->language;
    f->cmapKind = base->cmapKind;
    f->styleAttributes = base->styleAttributes;
    f->headFlags = base->headFlags;
    f->unitsPerEm = base->unitsPerEm;
    f->glyphCount = base->glyphCount;
    f->glyphCountLoaded = base->glyphCountLoaded;
    f->underlinePosition = base->underlinePosition;
    f->underlineThickness = base->underlineThickness;
    f->overlinePosition = base->overlinePosition;
    f->ascent = base->ascent;
    f->descent = base->descent;
    f->bbox = base->bbox;
  } else {
    f->context = ctx;
    f->language = Font_Lang_create();
    if (f->language == nullptr) {
      Pal_Mem_free(f);
      return Font_Err_NoMemory;
    }
    // A marker is needed because 0 is a valid value for these fields.
    f->underlinePosition = Font_Unset;
    f->underlineThickness = Font_Unset;
    f->overlinePosition = Font_Unset;
    f->ascent = Font_Unset;
    f->descent = Font_Unset;
  }
  *font = f;
  return 0;
}

// Completes a font after its values have been loaded. Only fields still marked unset get defaults,
// so calling it earlier would hide the fact that they were never given.
void Font_Object_createDone(Font_Object *font) {
  if (font->underlinePosition == Font_Unset) font->underlinePosition = Font_Default_UnderlinePosition;
  if (font->underlineThickness == Font_Unset) font->underlineThickness = Font_Default_UnderlineThickness;
  if (font->overlinePosition == Font_Unset) font->overlinePosition = Font_Default_OverlinePosition;
  if (font->ascent == Font_Unset) font->ascent = Font_Default_Ascent;
  if (font->descent == Font_Unset) font->descent = Font_Default_Descent;
  font->lineGap = 0;
  // Empty or inverted on either axis counts as no box. This must come before the next test, which
  // takes its values from the box.
  if (font->bbox.xMin >= font->bbox.xMax || font->bbox.yMin >= font->bbox.yMax) font->bbox = kDefaultBox;
  // An ascent and descent that leave no height, such as 0 and 0, are replaced by the top and
  // bottom of the box.
  if (font->descent >= font->ascent) {
    font->ascent = font->bbox.yMax;
    font->descent = font->bbox.yMin;
  }
}

void Font_Object_ref(Font_Object *font) {
  if (font != nullptr) font->refCount++;
}

// Drops one reference and tears the font down at the last. A base is released by the same route,
// so a whole chain can go in one call.
void Font_Object_destroy(Font_Object *font) {
  if (font == nullptr || --font->refCount > 0) return;
  // A bare font gives up only its names and its own memory; none of the other fields are looked
  // at.
  if (font->flags & Font_Flag_Bare) {
    Pal_Mem_free(font->names);
    Pal_Mem_free(font);
    return;
  }
  // Has to precede the release of the base, whose language pointer it reads. A language inherited
  // from the base is left for the base to free.
  if (font->base == nullptr || font->language != font->base->language) Font_Lang_destroy(font->language);
  font->language = nullptr;
  Font_Object_destroy(font->base);
  Font_Stream_destroy(font->stream);
  font->stream = nullptr;
  if (font->translatorFree != nullptr) font->translatorFree(font->translatorUserData);
  Pal_Mem_free(font->names);
  font->names = nullptr;
  // A font kind with its own destroy method must free the object itself. By then the stream, names
  // and language are gone and the reference to the base has been given back, so it must not use
  // them.
  if (font->destroy != nullptr) {
    font->destroy(font);
  } else {
    Pal_Mem_free(font);
  }
}

long Font_Object_deref(Font_Object *font) {
  Font_Object_destroy(font);
  return 0;
}

// Default method: puts every glyph in class 0.
long Font_Object_findGlyphClass(Font_Object *, uint16_t, int32_t *glyphClass) {
  *glyphClass = 0;
  return 0;
}

// Default method: substitutes nothing and leaves the arrays as they are.
long Font_Object_glyphSubst(Font_Object *, uint16_t, char16_t *, uint16_t *, uint16_t *, int32_t) { return 0; }

long Font_Object_applyKerns(Font_Object *, const uint16_t *, int32_t, uint16_t, const uint16_t *, uint16_t *) {
  return 0;
}

// A null font or one without names gives an empty string. A name shorter than length is followed
// by a terminator; a longer one fills all length bytes.
void Font_Object_getName(const Font_Object *font, char *buffer, size_t length) {
  if (buffer == nullptr || length == 0) return;
  const char *names = font != nullptr && font->names != nullptr ? font->names : "";
  size_t n = strnlen(names, length);
  memcpy(buffer, names, n);
  if (n < length) buffer[n] = '\0';
}

void Font_Alter_getName(const Font_Object *font, char *buffer, size_t length) {
  Font_Object_getName(font, buffer, length);
}

// Measures one glyph by passing getWidths one-element arrays: out[0] is the advance and out[1] the
// bearing, in 1/16384 em. A font with no width method anywhere in its chain gives zeros and no
// error.
long Font_Object_getGlyphMetrics(Font_Object *font, uint16_t glyph, int32_t out[2]) {
  out[0] = 0;
  out[1] = 0;
  Font_Object *f = fontWithWidths(font);
  if (f == nullptr) return 0;
  // Matches the font index 0 passed below; width methods skip items whose index differs.
  uint16_t index = 0;
  int16_t bearing = 0;
  uint16_t advance = 0;
  // The method is called on f, the font that owns it, since it may depend on that font's private
  // data.
  long err = f->methods.getWidths(f, &glyph, 1, 0, &index, &bearing, &advance, nullptr);
  if (err != 0) return err;
  out[0] = advance;
  out[1] = bearing;
  return 0;
}

long Font_Object_getScaledGlyphMetrics(Font_Object *font, uint16_t glyph, int32_t size, int32_t out[2]) {
  long err = Font_Object_getGlyphMetrics(font, glyph, out);
  if (err != 0) return err;
  // At size 12 an advance of 8192 gives 6. The product is taken in 64 bits, and the division cuts
  // toward zero, so small negative bearings become 0.
  out[0] = static_cast<int32_t>(static_cast<int64_t>(out[0]) * size / 0x4000);
  out[1] = static_cast<int32_t>(static_cast<int64_t>(out[1]) * size / 0x4000);
  return 0;
}

long Font_Object_getMetrics(Font_Object *font, char16_t character, int32_t size, int32_t out[2]) {
  out[0] = 0;
  out[1] = 0;
  uint16_t glyph = 0;
  long err = mapOneCharacter(font, character, 0, &glyph);
  // Glyph 0 stands for an unmapped character: out stays zero and the result is 0 unless the
  // mapping itself failed.
  if (err != 0 || glyph == 0) return err;
  return Font_Object_getScaledGlyphMetrics(font, glyph, size, out);
}

void Font_Object_getOriginalValues(const Font_Object *font, int32_t *ascent, int32_t *descent, Font_BBox *box) {
  // Goes back from 1/16384 em to the font's own units: with 2048 units per em, 11763 becomes 1470.
  // Fractions are cut, so the loaded value may not come back exactly.
  auto back = [font](int32_t v) { return static_cast<int32_t>(static_cast<int64_t>(v) * font->unitsPerEm / 0x4000); };
  if (ascent != nullptr) *ascent = back(font->ascent);
  if (descent != nullptr) *descent = back(font->descent);
  if (box != nullptr) {
    box->xMin = back(font->bbox.xMin);
    box->yMin = back(font->bbox.yMin);
    box->xMax = back(font->bbox.xMax);
    box->yMax = back(font->bbox.yMax);
  }
}

void Font_Object_getCharacterIndices(const Font_Object *font, uint32_t *first, uint32_t *last) {
  *first = font->firstChar;
  *last = font->lastChar;
}

int32_t Font_Object_getNumberOfGlyphs(const Font_Object *font) { return font->glyphCount; }

int Font_isCjk(const Font_Object *font) {
  if (font == nullptr) return 0;
  // Tests bits 17 to 21 of the first code page word, the Japanese, Chinese and Korean code pages
  // in OS/2 numbering. One set bit is enough.
  return ((font->codePageRanges[0] >> 16) & 0x3E) != 0;
}

void Font_getAdjustedMetrics(const Font_Object *font, uint32_t flags, int32_t *ascent, int32_t *descent) {
  int32_t a = font->ascent, d = font->descent;
  // The CJK rule goes first when both flags are set; a font that is not CJK falls through to the
  // second flag.
  if ((flags & 0x200000) && Font_isCjk(font)) {
    auto adjusted = static_cast<int32_t>(a * 1.1484 + d * -0.1495 + 29.3008);
    // Must use the old ascent, so a is replaced only afterwards. Ascent 14000 and descent -2000
    // give 16405 and 16405 - 20800 = -4395: the total height grows from 16000 to 1.3 times that.
    d = adjusted - static_cast<int32_t>((static_cast<double>(a) - d) * 1.3);
    a = adjusted;
  } else if (flags & 0x100000) {
    // Fixed values of about 0.85 and -0.15 em, whatever the font says, for a total of one em.
    a = 13926;
    d = -2457;
  }
  *ascent = a;
  *descent = d;
}

// Only an embedded font given its own codes, or a built font, knows the characters it serves.
int32_t Font_getFontUsedCharsCount(const Font_Object *font) {
  // -1 means that the characters are not known, which differs from a count of 0.
  if (font == nullptr) return -1;
  if (font->kind == Font_Kind_Embedded) return Font_Embedded_TrueType_getFontUsedCharsCount(font);
  if (font->kind == Font_Kind_Forge) return Font_Forge_getFontUsedCharsCount(font);
  return -1;
}

uint16_t Font_getFontUsedChar(const Font_Object *font, int32_t index) {
  if (font == nullptr) return 0;
  if (font->kind == Font_Kind_Embedded) return Font_Embedded_TrueType_getFontUsedChar(font, index);
  if (font->kind == Font_Kind_Forge) return Font_Forge_getFontUsedChar(font, index);
  return 0;
}

// On success the font takes over userData and calls freeFunction when it is replaced or the font
// is destroyed. On an error nothing has been stored, so the caller still owns it.
long Font_setTextTranslator(WenaxContext *ctx, Font_Object *font, void *userData, uint64_t value,
                            void (*freeFunction)(void *userData)) {
  Font_State *state = ctx != nullptr ? ctx->font : nullptr;
  if (state == nullptr || font == nullptr) return Font_Err_BadState;
  long err = Font_State_lock(state);
  if (err != 0) return err;
  // The old data goes while the lock is held and before the fields are overwritten, as they hold
  // the only pointers used to free it.
  if (font->translatorUserData != nullptr && font->translatorFree != nullptr)
    font->translatorFree(font->translatorUserData);
  font->translatorUserData = userData;
  font->translatorValue = value;
  font->translatorFree = freeFunction;
  Font_State_unlock(state);
  return 0;
}

// Helpers shared by the font kinds.

Font_Object *fontWithWidths(Font_Object *font) {
  // Returns the nearest font in the base chain that can measure, beginning with the font itself,
  // or null.
  for (Font_Object *f = font; f != nullptr; f = f->base)
    if (f->methods.getWidths != nullptr) return f;
  return nullptr;
}

// Uses the nearest mapper in the base chain. No mapper gives glyph 0 and no error, the same
// outcome as an unmapped character.
long mapOneCharacter(Font_Object *font, char16_t character, uint16_t fontIndex, uint16_t *glyph) {
  *glyph = 0;
  Font_Object *f = font;
  while (f != nullptr && f->methods.mapCharsToGlyphs == nullptr) f = f->base;
  if (f == nullptr) return 0;
  uint16_t index = 0;
  int32_t remaining = 1;
  return f->methods.mapCharsToGlyphs(f, &character, 1, fontIndex, glyph, &index, &remaining);
}

long setNames(Font_Object *font, const char *names) {
  char *copy = nullptr;
  if (names != nullptr) {
    // Longer names are cut to Font_NamesMax bytes; a null argument clears the name.
    size_t n = strnlen(names, Font_NamesMax);
    copy = static_cast<char *>(Pal_Mem_malloc(n + 1));
    if (copy == nullptr) return Font_Err_NoMemory;
    memcpy(copy, names, n);
    copy[n] = '\0';
  }
  // The old name is freed only after the copy exists, so running out of memory leaves it in place
  // and names may point into it.
  Pal_Mem_free(font->names);
  font->names = copy;
  return 0;
}

// Maps each 16-bit unit, so glyphs must have room for 65536 entries; glyphs[i] is the glyph of
// unit i.
long mapAllUnits(Font_Object *font, uint16_t *glyphs) {
  constexpr int32_t kUnits = 0x10000;
  memset(glyphs, 0, sizeof(uint16_t) * kUnits);
  Font_Object *f = font;
  while (f != nullptr && f->methods.mapCharsToGlyphs == nullptr) f = f->base;
  if (f == nullptr) return 0;
  long err = 0;
  // A true result means the segment route has dealt with the request, and err carries its outcome.
  // Otherwise the mapper is run over a list of all units.
  if (Cmap_mapAllUnitsBySegments(f, glyphs, &err)) return err;
  auto *chars = static_cast<char16_t *>(Pal_Mem_malloc(sizeof(char16_t) * kUnits));
  auto *indices = static_cast<uint16_t *>(Pal_Mem_calloc(kUnits, sizeof(uint16_t)));
  err = chars != nullptr && indices != nullptr ? 0 : Font_Err_NoMemory;
  if (err == 0) {
    for (int32_t i = 0; i < kUnits; i++) chars[i] = static_cast<char16_t>(i);
    int32_t remaining = kUnits;
    err = f->methods.mapCharsToGlyphs(f, chars, kUnits, 0, glyphs, indices, &remaining);
  }
  Pal_Mem_free(chars);
  Pal_Mem_free(indices);
  return err;
}
