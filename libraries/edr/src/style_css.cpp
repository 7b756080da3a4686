// The engine context's table of CSS operations, installed by the CSS module.
#include "edr/style_css.h"

#include "pal/context.h"
#include "pal/mem.h"

void Dom_Style_registerCssParserFuncs(WenaxContext *ctx, Dom_Style_CssParserFuncs *funcs) {
  if (ctx == nullptr) {
    Pal_Mem_free(funcs);
    return;
  }
  if (ctx->cssParser != funcs) Pal_Mem_free(ctx->cssParser);
  ctx->cssParser = funcs;
}

void Dom_Style_deregisterCssParserFuncs(WenaxContext *ctx) {
  if (ctx == nullptr) return;
  Pal_Mem_free(ctx->cssParser);
  ctx->cssParser = nullptr;
}
