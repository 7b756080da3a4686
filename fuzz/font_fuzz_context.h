// The context the font fuzz targets share: the file systems and the font engine's first stage, made once.
#pragma once

#include <cstring>

#include "font/font_object.h"
#include "font/font_state.h"
#include "font/font_truetype.h"
#include "fs/fss.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "text/uconv.h"

inline WenaxContext *fontFuzzContext() {
  static WenaxContext *ctx = [] {
    WenaxContext *c = Wenax_newContext();
    if (c == nullptr || Pal_Thread_initialise(c) != 0 || Fs_initialise(c, Fs_Systems_registerLegacy) != 0 ||
        Uconv_initialise(c) != 0 || Font_initialise_pre(c) != 0)
      __builtin_trap();
    return c;
  }();
  return ctx;
}

// The input as an embedded TrueType font, the one of that number in a collection (the font takes the copy of
// the bytes it is given); NULL when it is not one.
inline Font_Object *fontFuzzFromInput(WenaxContext *ctx, const uint8_t *data, size_t size, int number) {
  auto *copy = static_cast<uint8_t *>(Pal_Mem_malloc(size > 0 ? size : 1));
  if (copy == nullptr) return nullptr;
  memcpy(copy, data, size);
  Font_Object *font = nullptr;
  if (Font_Embedded_TrueType_interpret(copy, size, ctx, 0, &font, number, Font_Prefer_Unicode) != 0) return nullptr;
  return font;
}
