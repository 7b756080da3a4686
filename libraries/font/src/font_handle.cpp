// Font handles: opening by family names, closing, cloning, language re-ranking and the accessors.
#include "font/font_handle.h"

#include <cstdlib>
#include <cstring>

#include "font/font_errors.h"
#include "font/font_lang.h"
#include "font/font_object.h"
#include "font/font_state.h"
#include "font_internal.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "pal/veneers.h"

namespace {

// Opens, shares, re-orders and closes handles that pair a transform with an ordered list of open
// fonts. Font_open has the matcher pick the fonts, trades each for a counted open-font entry and
// fills the handle; Font_clone and Font_close then raise and drop one reference count, and the
// last close gives the entries back. Entries below foundCount keep their places, while those after
// it are fallbacks that Font_setLanguage may re-sort. Work that changes or searches the list runs
// under the state's lock; the small accessors read without it.
uint32_t symbolClassOf(const char *name) {
  if (name == nullptr) return 0;
  // The comparison is exact and case-sensitive, so "wingdings" yields 0 although "Wingdings" has a
  // class.
  static const struct {
    const char *name;
    uint32_t symbolClass;
  } kClasses[] = {{"Zapf Dingbats", Font_Symbol_Dingbats}, {"ZapfDingbats", Font_Symbol_Dingbats},
                  {"Symbol", Font_Symbol_Symbol},          {"Wingdings", Font_Symbol_Wingdings},
                  {"Wingdings 2", Font_Symbol_Wingdings2}, {"Wingdings 3", Font_Symbol_Wingdings3},
                  {"Monotype Sorts", Font_Symbol_MtSorts}};
  for (const auto &c : kClasses)
    if (strcmp(c.name, name) == 0) return c.symbolClass;
  return 0;
}

// Expects the state lock to be held, as Font_close does, and leaves the unlocking to the caller.
// The handle is gone afterwards.
void releaseHandle(Font_Handle *handle) {
  Font_State *state = handle->state;
  for (int32_t i = 0; i < handle->count; i++) Font_OpenFont_destroyCounted(state, handle->fonts[i]);
  Font_Object_destroy(handle->extra);
  Pal_Mem_free(handle);
}

}  // namespace

// Success hands out a handle with one reference, to be given back through Font_close. On failure
// *handle stays null and whatever was acquired is released again.
long Font_open(WenaxContext *ctx, const char *const *names, const uint8_t *classes, int nameCount, int32_t attributes,
               const Wasp_Transform *transform, Font_Handle **handle) {
  *handle = nullptr;
  Font_State *state = ctx != nullptr ? ctx->font : nullptr;
  if (state == nullptr) return Font_Err_BadState;
  long err = Font_State_lock(state);
  if (err != 0) return err;
  auto *h = static_cast<Font_Handle *>(Pal_Mem_calloc(1, sizeof(Font_Handle)));
  if (h == nullptr) {
    Font_State_unlock(state);
    return Font_Err_NoMemory;
  }
  h->state = state;
  if (transform != nullptr) {
    h->transform = *transform;
  } else {
    Wasp_Transform_setId(&h->transform);
  }
  // Only the first family name decides the symbol class; a symbol font later in the list has no
  // effect on it.
  uint32_t symbolClass = nameCount > 0 ? symbolClassOf(names[0]) : 0;
  // These start zeroed so that the failure branch hands defined values to Font_Match_destroy even
  // when the match itself failed.
  Font_Object *fonts[Font_MaxHandleFonts] = {};
  uint16_t flags[Font_MaxHandleFonts] = {};
  int32_t count = 0, found = 0;
  Font_Object *extra = nullptr;
  err = Font_Match_create(ctx, state, names, classes, nameCount, attributes, symbolClass, fonts, flags, &count, &found,
                          &extra);
  for (int32_t i = 0; err == 0 && i < count; i++) {
    err = Font_OpenFont_createCounted(state, fonts[i], &h->fonts[i]);
    // The count grows only once an entry is open, so the failure branch releases exactly those
    // entries: if the third of four fails, count is 2 and two are given back.
    if (err == 0) h->count = i + 1;
  }
  if (err != 0) {
    for (int32_t i = 0; i < h->count; i++) Font_OpenFont_destroyCounted(state, h->fonts[i]);
    Font_Match_destroy(state, fonts, count, &extra);
    Pal_Mem_free(h);
    Font_State_unlock(state);
    return err;
  }
  // The open-font entries hold their own references; the match's go, and the extra object's moves here.
  for (int32_t i = 0; i < count; i++) Font_Object_destroy(fonts[i]);
  h->foundCount = found;
  h->extra = extra;
  h->refCount = 1;
  // The symbol class bits and the sloped, bold and classes bits share this one word, so the later
  // steps must OR into it rather than assign.
  h->flags = symbolClass;
  if (attributes & (Font_Attr_Italic | Font_Attr_Oblique)) h->flags |= Font_Handle_Sloped;
  // Clearing the lowest bit makes neighbouring weights count alike: 5 becomes 4 and fails the
  // test, while 6 and 7 both become 6 and pass.
  if ((attributes & Font_Attr_WeightMask & ~1) > 5) h->flags |= Font_Handle_Bold;
  // Without classes, fontFlags keeps the zeros from the calloc.
  if (classes != nullptr) {
    h->flags |= Font_Handle_Classes;
    memcpy(h->fontFlags, flags, sizeof flags);
  }
  Font_State_unlock(state);
  *handle = h;
  return 0;
}

void Font_close(Font_Handle *handle) {
  if (handle == nullptr) return;
  // Read before the release, because unlocking must not go through a handle that may just have
  // been freed.
  Font_State *state = handle->state;
  if (Font_State_lock(state) != 0) return;
  if (--handle->refCount <= 0) releaseHandle(handle);
  Font_State_unlock(state);
}

// Returns the same handle with one more reference, not a copy. A later Font_setLanguage through
// either pointer therefore shows in both, and each pointer needs its own Font_close.
long Font_clone(WenaxContext *ctx, Font_Handle **out, Font_Handle *handle) {
  *out = nullptr;
  if (handle == nullptr) return Font_Err_BadState;
  Font_State *state = ctx != nullptr && ctx->font != nullptr ? ctx->font : handle->state;
  long err = Font_State_lock(state);
  if (err != 0) return err;
  handle->refCount++;
  Font_State_unlock(state);
  *out = handle;
  return 0;
}

// Sorts only the fallbacks, so an entry's index in the handle may name another font afterwards. An
// empty language or a null handle changes nothing and counts as success.
long Font_setLanguage(Font_Handle *handle, const Font_Lang *lang) {
  if (handle == nullptr || Font_Lang_empty(lang)) return 0;
  Font_State *state = handle->state;
  long err = Font_State_lock(state);
  if (err != 0) return err;
  int32_t first = handle->foundCount, n = handle->count - handle->foundCount;
  if (n > 1) {
    struct Entry {
      Font_OpenFont *font;
      uint16_t flags;
      int rank;
      int32_t distance;
      int32_t glyphs;
    };
    Entry entries[Font_MaxHandleFonts];
    Font_Lang *sets[Font_MaxHandleFonts];
    int ranks[Font_MaxHandleFonts];
    for (int32_t i = 0; i < n; i++) {
      Font_Object *f = handle->fonts[first + i]->font;
      sets[i] = f != nullptr ? f->language : nullptr;
    }
    Font_Lang_rank(lang, sets, n, ranks);
    for (int32_t i = 0; i < n; i++) {
      Font_Object *f = handle->fonts[first + i]->font;
      // Each font carries its flags through the sort, since fonts and fontFlags are parallel
      // arrays. An entry without a font object gets the largest distance and no glyphs, which puts
      // it last among equal ranks.
      entries[i] = {handle->fonts[first + i], handle->fontFlags[first + i], ranks[i],
                    f != nullptr ? Font_Match_scoreAttrs(f, Font_Attr_Regular) : INT32_MAX,
                    f != nullptr ? f->glyphCount : 0};
    }
    // Higher language rank wins, then the smaller distance from the regular style, then the larger
    // glyph count. With ranks 3, 3, 0 and distances 9, 2, 0 the order becomes second, first,
    // third.
    Pal_qsort(entries, static_cast<size_t>(n), sizeof(Entry), [](const void *a, const void *b) {
      const auto *x = static_cast<const Entry *>(a), *y = static_cast<const Entry *>(b);
      if (x->rank != y->rank) return x->rank > y->rank ? -1 : 1;
      if (x->distance != y->distance) return x->distance < y->distance ? -1 : 1;
      if (x->glyphs != y->glyphs) return x->glyphs > y->glyphs ? -1 : 1;
      return 0;
    });
    for (int32_t i = 0; i < n; i++) {
      handle->fonts[first + i] = entries[i].font;
      handle->fontFlags[first + i] = entries[i].flags;
    }
  }
  Font_State_unlock(state);
  return 0;
}

int32_t Font_getNumFoundFonts(const Font_Handle *handle) { return handle != nullptr ? handle->foundCount : 0; }

// -1 means there is no font state, which keeps it apart from 0 open fonts.
int32_t Font_getNumOpenFonts(WenaxContext *ctx) {
  return ctx != nullptr && ctx->font != nullptr ? ctx->font->openFontCount : -1;
}

// A null handle leaves *out untouched, so the caller must have set it beforehand if that can
// happen.
void Font_getTransform(const Font_Handle *handle, Wasp_Transform *out) {
  if (handle != nullptr) *out = handle->transform;
}

const Wasp_Transform *Font_getTransformPtr(const Font_Handle *handle) {
  return handle != nullptr ? &handle->transform : nullptr;
}

// The result points at the font's own names, not a copy, and is valid only until they are replaced
// or the font is destroyed.
const char *Font_Object_getDefaultName(const Font_Object *font) {
  if (font == nullptr) return nullptr;
  switch (font->kind) {
    case Font_Kind_Embedded:
    case Font_Kind_Forge:
    case Font_Kind_Altered:
    case Font_Kind_Synthesised: return nullptr;
    default: return font->names;
  }
}

const char *Font_getDefaultName(const Font_Handle *handle, int index) {
  if (handle == nullptr || index < 0 || index >= handle->count || handle->fonts[index] == nullptr) return nullptr;
  return Font_Object_getDefaultName(handle->fonts[index]->font);
}

// A set bit that has no entry in the table adds no text, and a handle without flags prints nothing
// at all.
void Font_printFlags(FILE *stream, const Font_Handle *handle) {
  if (stream == nullptr || handle == nullptr || handle->flags == 0) return;
  static const struct {
    uint32_t bit;
    const char *text;
  } kNames[] = {{1, " Dingbats"},      {2, " Symbol"},   {4, " Wingdings"}, {8, " Wingdings2"},
                {0x10, " Wingdings3"}, {0x20, " MTSorts"}, {0x40, " EnsureSloped"}};
  fputs(" [flags:", stream);
  for (const auto &n : kNames)
    if (handle->flags & n.bit) fputs(n.text, stream);
  fputs("]", stream);
}

const char *Font_getSynthesisedName(const Font_Handle *handle) {
  if (handle == nullptr || handle->count == 0 || handle->fonts[0] == nullptr) return nullptr;
  return Font_Object_getSynthesisedName(handle->fonts[0]->font);
}

// Measures with the first font in handle order that maps the character: out[0] is the advance and
// out[1] the left bearing, scaled to size. If no font maps it, both stay 0 and the call still
// succeeds.
long Font_getMetrics(Font_Handle *handle, char16_t character, int32_t size, int32_t out[2]) {
  out[0] = 0;
  out[1] = 0;
  if (handle == nullptr) return 0;
  long err = Font_State_lock(handle->state);
  if (err != 0) return err;
  for (int32_t i = 0; i < handle->count && err == 0; i++) {
    Font_Object *f = handle->fonts[i] != nullptr ? handle->fonts[i]->font : nullptr;
    if (f == nullptr) continue;
    uint16_t glyph = 0;
    err = mapOneCharacter(f, character, static_cast<uint16_t>(i), &glyph);
    if (err != 0 || glyph == 0) continue;
    int32_t m[2] = {0, 0};
    Font_Object *w = fontWithWidths(f);
    if (w != nullptr) {
      // The same variable serves as font index and as the one-entry index array, so the entry is
      // sure to match its font in getWidths.
      uint16_t index = static_cast<uint16_t>(i);
      int16_t bearing = 0;
      uint16_t advance = 0;
      err = w->methods.getWidths(w, &glyph, 1, index, &index, &bearing, &advance, nullptr);
      // Widths come in 1/16384 em, so an advance of 8192 at size 12 gives 6. The product is taken
      // in 64 bits because 65535 times a large size overflows 32.
      m[0] = static_cast<int32_t>(static_cast<int64_t>(advance) * size / 0x4000);
      m[1] = static_cast<int32_t>(static_cast<int64_t>(bearing) * size / 0x4000);
    }
    out[0] = m[0];
    out[1] = m[1];
    break;
  }
  Font_State_unlock(handle->state);
  return err;
}

// Compares object identity, not names. A failed lock also answers 0, so 0 does not prove absence.
int Font_handleContainsObject(Font_Handle *handle, Font_Object *font) {
  if (handle == nullptr || Font_State_lock(handle->state) != 0) return 0;
  int found = 0;
  for (int32_t i = 0; i < handle->count && !found; i++)
    found = handle->fonts[i] != nullptr && handle->fonts[i]->font == font;
  Font_State_unlock(handle->state);
  return found;
}
