// The embedded-font registry: a name-sorted array of font objects.
#include "font/font_embedded.h"

#include <cstring>

#include "font/font_errors.h"
#include "font/font_object.h"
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
