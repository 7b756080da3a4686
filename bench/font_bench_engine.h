// The engine the font benches run on: the file systems, the converters, a properties store and the font
// engine over the compiled-in font library.
#pragma once

#include <cstdlib>

#include "font/font_state.h"
#include "fs/fss.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "properties/properties.h"
#include "properties/property_callbacks.h"
#include "text/uconv.h"
#include "url/url.h"

struct FontBenchEngine {
  WenaxContext *ctx = nullptr;
  explicit FontBenchEngine(const char16_t *propertiesName) {
    ctx = Wenax_newContext();
    Pal_Thread_initialise(ctx);
    Fs_initialise(ctx, Fs_Systems_registerLegacy);
    Uconv_initialise(ctx);
    ctx->properties = Pal_Properties_initialise(ctx, propertiesName);
    Pal_Properties_initialiseCbHandlers(ctx);
    Url *rom = Url_create(u"rom:/libraries/font/library/");
    if (Font_initialise(ctx, rom) != 0) abort();
    Url_destroy(rom);
  }
  ~FontBenchEngine() {
    Font_finalise(ctx);
    Pal_Properties_finaliseCbHandlers(ctx);
    Pal_Properties_finalise(ctx, ctx->properties);
    Uconv_finalise(ctx);
    Fs_finalise(ctx, Fs_Systems_registerLegacy);
    Pal_Thread_finalise(ctx);
    Pal_Mem_free(ctx);
  }
  FontBenchEngine(const FontBenchEngine &) = delete;
  FontBenchEngine &operator=(const FontBenchEngine &) = delete;
};
