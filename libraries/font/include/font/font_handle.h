// Font handles: the fonts matched for a request with their fallbacks, a transform and flags, taken by every
// measuring and rendering call.
#pragma once

#include <cstdint>
#include <cstdio>

#include "font/font_match.h"
#include "font/font_openfont.h"
#include "wasp/transform.h"

struct WenaxContext;
struct Font_State;
struct Font_Object;
struct Font_Lang;

struct Font_Handle {
  Font_State *state;
  Wasp_Transform transform;
  Font_OpenFont *fonts[Font_MaxHandleFonts];
  uint16_t fontFlags[Font_MaxHandleFonts];
  int32_t count;
  int32_t foundCount;
  Font_Object *extra;  // a metric-alias object met while matching, or NULL
  int32_t refCount;
  uint32_t flags;
};

long Font_open(WenaxContext *ctx, const char *const *names, const uint8_t *classes, int nameCount, int32_t attributes,
               const Wasp_Transform *transform, Font_Handle **handle);
void Font_close(Font_Handle *handle);
long Font_clone(WenaxContext *ctx, Font_Handle **out, Font_Handle *handle);
long Font_setLanguage(Font_Handle *handle, const Font_Lang *lang);
int32_t Font_getNumFoundFonts(const Font_Handle *handle);
int32_t Font_getNumOpenFonts(WenaxContext *ctx);
void Font_getTransform(const Font_Handle *handle, Wasp_Transform *out);
const Wasp_Transform *Font_getTransformPtr(const Font_Handle *handle);
const char *Font_getDefaultName(const Font_Handle *handle, int index);
const char *Font_Object_getDefaultName(const Font_Object *font);
void Font_printFlags(FILE *stream, const Font_Handle *handle);
// The handle's first font's core font name when it is synthesised, else NULL.
const char *Font_getSynthesisedName(const Font_Handle *handle);
// The first font of the handle that maps the character gives its scaled metrics; else 0 and 0.
long Font_getMetrics(Font_Handle *handle, char16_t character, int32_t size, int32_t out[2]);

