// The context the font fuzz targets share: the file systems and the font engine's first stage, made once.
#pragma once

#include "font/font_state.h"
#include "fs/fss.h"
#include "pal/context.h"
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
