// The embedded-font registry (a name-sorted array of font objects) and document-embedded TrueType fonts.
#include "font/font_embedded.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "font/font_errors.h"
#include "font/font_lang.h"
#include "font/font_object.h"
#include "font/font_state.h"
#include "font/font_stream.h"
#include "font/font_truetype.h"
#include "font_internal.h"
#include "fs/file.h"
#include "pal/context.h"
#include "pal/cursor.h"
#include "pal/mem.h"

namespace {

const char *nameOf(const Font_Object *font) { return font->names != nullptr ? font->names : ""; }

// The first index whose name is not below name.
int32_t lowerBound(const Font_Embedded_Fonts *r, const char *name) {
  int32_t lo = 0, hi = r->count;
  while (lo < hi) {
    int32_t mid = (lo + hi) / 2;
    if (strcmp(nameOf(r->fonts[mid]), name) < 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

}  // namespace

long Font_Embedded_Fonts_create(Font_Embedded_Fonts **registry) {
  *registry = static_cast<Font_Embedded_Fonts *>(Pal_Mem_calloc(1, sizeof(Font_Embedded_Fonts)));
  return *registry != nullptr ? 0 : Font_Err_NoMemory;
}

void Font_Embedded_Fonts_destroy(Font_Embedded_Fonts *registry) {
  if (registry == nullptr) return;
  for (int32_t i = registry->count - 1; i >= 0; i--) {
    registry->fonts[i]->flags &= static_cast<uint8_t>(~Font_Flag_Registered);
    Font_Object_destroy(registry->fonts[i]);
  }
  Pal_Mem_free(registry->fonts);
  Pal_Mem_free(registry);
}

long Font_Embedded_Fonts_add(Font_Embedded_Fonts *registry, Font_Object *font) {
  int32_t at = lowerBound(registry, nameOf(font));
  if (at < registry->count && strcmp(nameOf(registry->fonts[at]), nameOf(font)) == 0) return Font_Err_BadState;
  if (registry->count == registry->capacity) {
    int32_t capacity = registry->capacity > 0 ? registry->capacity * 2 : 8;
    auto *grown = static_cast<Font_Object **>(
        Pal_Mem_realloc(registry->fonts, static_cast<size_t>(capacity) * sizeof(Font_Object *)));
    if (grown == nullptr) return Font_Err_NoMemory;
    registry->fonts = grown;
    registry->capacity = capacity;
  }
  memmove(&registry->fonts[at + 1], &registry->fonts[at],
          static_cast<size_t>(registry->count - at) * sizeof(Font_Object *));
  registry->fonts[at] = font;
  registry->count++;
  font->flags |= Font_Flag_Registered;
  Font_Object_ref(font);
  return 0;
}

long Font_Embedded_Fonts_remove(Font_Embedded_Fonts *registry, Font_Object *font) {
  if (registry == nullptr || font == nullptr) return 0;
  for (int32_t i = 0; i < registry->count; i++) {
    if (registry->fonts[i] != font) continue;
    memmove(&registry->fonts[i], &registry->fonts[i + 1],
            static_cast<size_t>(registry->count - i - 1) * sizeof(Font_Object *));
    registry->count--;
    font->flags &= static_cast<uint8_t>(~Font_Flag_Registered);
    Font_Object_destroy(font);
    return 0;
  }
  return 0;
}

Font_Object *Font_Embedded_Fonts_match(const Font_Embedded_Fonts *registry, const char *name, int32_t *score) {
  if (registry == nullptr || name == nullptr) return nullptr;
  int32_t at = lowerBound(registry, name);
  if (at >= registry->count || strcmp(nameOf(registry->fonts[at]), name) != 0) return nullptr;
  if (score != nullptr) *score = 0;
  return registry->fonts[at];
}

int Font_Embedded_Fonts_isInstalled(const Font_Embedded_Fonts *registry, const Font_Object *font) {
  return font != nullptr && Font_Embedded_Fonts_match(registry, nameOf(font), nullptr) != nullptr;
}

int32_t Font_Embedded_Fonts_enumerate(const Font_Embedded_Fonts *registry, void (*callback)(Font_Object *, void *),
                                      void *userData) {
  if (registry == nullptr) return 0;
  if (callback != nullptr) {
    for (int32_t i = 0; i < registry->count; i++) callback(registry->fonts[i], userData);
  }
  return registry->count;
}

// ---------------------------------------------------------------------------------------------------------
// Document-embedded TrueType fonts.
// ---------------------------------------------------------------------------------------------------------

namespace {

constexpr const char *kEmbeddedPrefix = "vorlixEmbedded";

// A font without a cmap maps every character to the glyph of the same number.
long identityMap(Font_Object *, const char16_t *chars, int32_t count, uint16_t fontIndex, uint16_t *glyphs,
                 uint16_t *fontIndices, int32_t *remaining) {
  for (int32_t i = 0; i < count && (*remaining) > 0; i++) {
    if (glyphs[i] != 0) continue;
    glyphs[i] = chars[i];
    fontIndices[i] = static_cast<uint16_t>((fontIndices[i] & 0xFF00) | fontIndex);
    --*remaining;
  }
  return 0;
}

// Puts a table of pairs in place of the font's cmap state, mapped by binary search.
long installPairs(Font_Object *font, Cmap_Format9998_Data *data, uint32_t format) {
  auto *table = static_cast<Font_TrueType_Cmap_Table *>(Pal_Mem_calloc(1, sizeof(Font_TrueType_Cmap_Table)));
  if (table == nullptr) {
    Pal_Mem_free(data);
    return Font_Err_NoMemory;
  }
  Font_TrueType_Cmap_Table_destroy(font);
  table->format = format;
  table->destroy = Cmap_Format9998_destroy;
  table->data = data;
  font->priv[Font_Slot_Cmap] = table;
  font->methods.mapCharsToGlyphs = Cmap_Format9998_mapCharsToGlyphs;
  return 0;
}

// Symbol fonts answer the byte codes with the glyphs of the private-use codes from 0xF000 up.
long installSymbolTable(Font_Object *font) {
  uint16_t *array = nullptr;
  int32_t count = 0, n = 0;
  long err = Font_Embedded_TrueType_getEncArraySymbolRange(font, &array, &count, &n);
  if (err != 0 || array == nullptr) return err;
  Cmap_Format9998_Data *data = Cmap_Format9998_setEncArray(array, count, n);
  Pal_Mem_free(array);
  if (data == nullptr) return Font_Err_NoMemory;
  return installPairs(font, data, 9998);
}

const Cmap_Format9998_Data *customTable(const Font_Object *font) {
  if (font == nullptr || font->kind != Font_Kind_Embedded) return nullptr;
  const auto *t = static_cast<const Font_TrueType_Cmap_Table *>(font->priv[Font_Slot_Cmap]);
  if (t == nullptr || t->format != Font_Cmap_CustomFormat) return nullptr;
  return static_cast<const Cmap_Format9998_Data *>(t->data);
}

// Whether the font's coverage holds an East-Asian range: Phags-pa, CJK Compatibility, CJK Unified Ideographs
// or CJK Strokes. Font_Lang_supports also counts Letterlike Symbols (U+2100 to U+214F) among them, which
// Latin fonts cover too: Carlito, whose composites have the pattern below, would be refused.
bool coversEastAsia(const Font_Lang *lang) {
  static constexpr int kBits[] = {53, 55, 59, 61};
  for (int bit : kBits)
    if ((lang->words[bit / 32] >> (bit % 32)) & 1) return true;
  return false;
}

// Composite-glyph component flags: word arguments, x/y offsets, more components, instructions follow.
constexpr uint16_t kArgWords = 0x0001;
constexpr uint16_t kMoreComponents = 0x0020;

// East-Asian fonts may build glyphs from components that only their hinting instructions put in place,
// which this engine does not run: such glyphs would be drawn with their parts piled up. The pattern is a
// font with a "cvt " table whose composite glyphs all have components offset by x/y values with more to come
// (0x0022, 0x0023) and a last one followed by instructions (0x0102, 0x0103); the first composite glyph of
// any other form clears the font. 2309 when no glyph broke the pattern and one had two or more components.
long checkUnsupportedHinting(Font_Object *font, const uint8_t *data, size_t length) {
  const Font_TrueType_Info_Table *info = Font_TrueType_getInfo(font);
  if (info == nullptr || info->length[Font_Tag_cvt] == 0) return 0;
  if (!Font_Lang_empty(font->language) && !coversEastAsia(font->language)) return 0;
  uint64_t glyfStart = info->offset[Font_Tag_glyf], glyfLength = info->length[Font_Tag_glyf];
  if (glyfLength == 0 || font->getGlyphOffset == nullptr) return 0;
  if (glyfStart > length || glyfLength > length - glyfStart) return Font_Err_GlyphRange;
  std::span<const uint8_t> glyf(data + glyfStart, static_cast<size_t>(glyfLength));
  bool severalComponents = false;
  for (uint32_t g = 0; g < font->glyphCount; g++) {
    uint32_t offset = 0, size = 0;
    long err = font->getGlyphOffset(font, static_cast<uint16_t>(g), &offset, &size);
    if (err != 0) return err;
    if (size < 10) continue;
    if (offset > glyf.size() || size > glyf.size() - offset) return Font_Err_GlyphRange;
    pal::Cursor c(glyf.subspan(offset, size), Font_Err_GlyphShort, pal::Endian::Big);
    int16_t contours = 0;
    c.read(&contours);
    if (contours >= 0) continue;
    c.skip(8);
    int32_t components = 0;
    uint16_t flags = kMoreComponents;
    while (flags & kMoreComponents) {
      uint16_t glyph = 0;
      if (c.read(&flags, &glyph) != 0) return 0;
      bool fits =
          (flags & kMoreComponents) ? (flags == 0x0022 || flags == 0x0023) : (flags == 0x0102 || flags == 0x0103);
      if (!fits || c.skip(flags & kArgWords ? 4 : 2) != 0) return 0;
      components++;
    }
    severalComponents = severalComponents || components >= 2;
  }
  return severalComponents ? Font_Err_Unsupported : 0;
}

}  // namespace

long Font_Embedded_TrueType_getFont(WenaxContext *ctx, uint8_t *data, size_t length, int number, Font_Object **font,
                                    int32_t preferredEncoding, uint32_t flags) {
  *font = nullptr;
  Font_State *state = ctx != nullptr ? ctx->font : nullptr;
  if (state == nullptr || data == nullptr) {
    Pal_Mem_free(data);
    return Font_Err_BadState;
  }
  File *file = nullptr;
  uint32_t outFlags = 0;
  Font_Object *f = nullptr;
  Font_Stream *stream = nullptr;
  long err = File_openMemFss(data, length, 0, File_Flag_Read, &file, &outFlags, ctx);
  if (err == 0) err = Font_Stream_create(ctx, nullptr, file, length, Font_Stream_BigEndian, &stream);
  if (err != 0) File_close(file);
  if (err == 0) err = Font_Object_create(ctx, Font_Kind_Embedded, 0, nullptr, &f);
  if (err != 0) Font_Stream_destroy(stream);
  if (err == 0) {
    f->stream = stream;
    f->destroy = Font_Embedded_TrueType_destroyObject;
    err = Font_TrueType_loadFont(f, 0, preferredEncoding);
  }
  bool owned = false;
  if (err == 0) {
    // From here the table information owns the bytes and frees them with the font.
    Font_TrueType_getInfo(f)->memory = data;
    owned = true;
    const Font_TrueType_Info_Table *info = Font_TrueType_getInfo(f);
    if (info->offset[Font_Tag_cmap] == 0 || info->length[Font_Tag_cmap] == 0) {
      f->methods.mapCharsToGlyphs = identityMap;
    } else if ((flags & 4) || f->cmapKind == Font_Cmap_WindowsSymbol) {
      err = installSymbolTable(f);
    }
  }
  if (err == 0) err = checkUnsupportedHinting(f, data, length);
  if (err == 0) {
    char name[64];
    if (number != 0) {
      snprintf(name, sizeof name, "%s:TrueType:%d", kEmbeddedPrefix, number);
    } else {
      snprintf(name, sizeof name, "%s:TrueType:auto%u", kEmbeddedPrefix, ++state->embeddedNameCounter);
    }
    err = setNames(f, name);
  }
  if (err != 0) {
    Font_Object_destroy(f);
    if (!owned) Pal_Mem_free(data);
    return err;
  }
  Font_Object_createDone(f);
  *font = f;
  return 0;
}

long Font_Embedded_TrueType_setEncArray(Font_Object *font, const uint16_t *codes, int32_t count) {
  if (font == nullptr || (codes == nullptr && count > 0)) return Font_Err_BadState;
  int32_t n = std::min<int32_t>(std::max<int32_t>(count, 0), font->glyphCount);
  uint32_t pairs = 0;
  for (int32_t g = 0; g < n; g++) pairs += codes[g] != 0;
  auto *data = static_cast<Cmap_Format9998_Data *>(
      Pal_Mem_malloc(sizeof(Cmap_Format9998_Data) + sizeof(Cmap_Format9998_Pair) * (pairs > 0 ? pairs - 1 : 0)));
  if (data == nullptr) return Font_Err_NoMemory;
  uint32_t k = 0;
  for (int32_t g = 0; g < n; g++)
    if (codes[g] != 0) data->pairs[k++] = {codes[g], static_cast<uint16_t>(g)};
  data->count = pairs;
  // Glyphs come in ascending order, so a stable sort keeps the glyphs of one code in that order.
  std::stable_sort(data->pairs, data->pairs + pairs,
                   [](const Cmap_Format9998_Pair &a, const Cmap_Format9998_Pair &b) { return a.code < b.code; });
  // A code given to several glyphs goes to the first of them that has an outline (or the first of all).
  for (uint32_t i = 0; i < pairs;) {
    uint32_t j = i;
    while (j < pairs && data->pairs[j].code == data->pairs[i].code) j++;
    uint16_t chosen = data->pairs[i].glyph;
    if (j - i > 1 && font->getGlyphOffset != nullptr) {
      for (uint32_t m = i; m < j; m++) {
        uint32_t offset = 0, length = 0;
        long err = font->getGlyphOffset(font, data->pairs[m].glyph, &offset, &length);
        if (err != 0) {
          Pal_Mem_free(data);
          return err;
        }
        if (length != 0) {
          chosen = data->pairs[m].glyph;
          break;
        }
      }
    }
    for (uint32_t m = i; m < j; m++) data->pairs[m].glyph = chosen;
    i = j;
  }
  return installPairs(font, data, Font_Cmap_CustomFormat);
}

long Font_Embedded_TrueType_getEncArraySymbolRange(Font_Object *font, uint16_t **array, int32_t *count, int32_t *n) {
  *array = nullptr;
  *count = 0;
  *n = 0;
  const Font_TrueType_Info_Table *info = Font_TrueType_getInfo(font);
  if (info == nullptr || info->offset[Font_Tag_cmap] == 0 || info->length[Font_Tag_cmap] == 0 ||
      font->methods.mapCharsToGlyphs == nullptr)
    return 0;
  constexpr int32_t kCodes = 256;
  auto *glyphs = static_cast<uint16_t *>(Pal_Mem_calloc(2 * kCodes, sizeof(uint16_t)));
  if (glyphs == nullptr) return Font_Err_NoMemory;
  uint16_t indices[2 * kCodes] = {};
  char16_t codes[2 * kCodes];
  for (int32_t i = 0; i < kCodes; i++) {
    codes[i] = static_cast<char16_t>(i);
    codes[kCodes + i] = static_cast<char16_t>(0xF000 + i);
  }
  int32_t remaining = 2 * kCodes;
  long err = font->methods.mapCharsToGlyphs(font, codes, 2 * kCodes, 0, glyphs, indices, &remaining);
  if (err != 0) {
    Pal_Mem_free(glyphs);
    return err;
  }
  *array = glyphs;
  *count = kCodes;
  *n = kCodes;
  return 0;
}

int32_t Font_Embedded_TrueType_getFontUsedCharsCount(const Font_Object *font) {
  const Cmap_Format9998_Data *t = customTable(font);
  return t != nullptr ? static_cast<int32_t>(t->count) : -1;
}

uint16_t Font_Embedded_TrueType_getFontUsedChar(const Font_Object *font, int32_t i) {
  const Cmap_Format9998_Data *t = customTable(font);
  if (t == nullptr || i < 0 || static_cast<uint32_t>(i) >= t->count) return 0;
  return t->pairs[i].code;
}

const char *Font_Embedded_TrueType_getName(const Font_Object *font) {
  return font != nullptr && font->names != nullptr ? font->names : "";
}

int32_t Font_Embedded_TrueType_getNumGlyphs(const Font_Object *font) { return font != nullptr ? font->glyphCount : 0; }

void Font_Embedded_TrueType_destroyObject(Font_Object *font) {
  if (customTable(font) != nullptr) Font_TrueType_Cmap_Table_destroy(font);
  Font_TrueType_destroyObject(font);
}
