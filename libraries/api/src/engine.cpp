// The engine's start-up stages and tear-down order.
#include "api/engine.h"

#include "pal/context.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "properties/properties.h"
#include "properties/property_callbacks.h"
#include "text/uconv.h"
#include "url/url.h"

// Each stage calls the services in their fixed order; a service that later
// steps need comes before them, and tear-down copes with members still zero.

long Wenax_createEngine(WenaxContext **out) {
  *out = nullptr;
  WenaxContext *ctx = Wenax_newContext();
  if (ctx == nullptr) return 1;
  long err = Pal_Thread_initialise(ctx);
  if (err == 0) err = Url_initialise();
  if (err == 0) err = Uconv_initialise(ctx);
  // The properties set is made even when a step above failed; creation needs it as well as every step.
  if (ctx->properties == nullptr) ctx->properties = Pal_Properties_initialise(ctx, u"QZLib");
  if (err == 0 && ctx->properties == nullptr) err = 1;
  if (err != 0) {
    finaliseWenax(ctx);
    Pal_Mem_free(ctx);
    return err;
  }
  *out = ctx;
  return 0;
}

long Wenax_startEngine(WenaxContext **pctx) {
  WenaxContext *ctx = *pctx;
  long err = 0;
  if (err == 0 && ctx->properties == nullptr) {
    ctx->properties = Pal_Properties_initialise(ctx, u"QZLib");
    if (ctx->properties == nullptr) err = 1;
  }
  // Property callbacks can be registered from here on.
  if (err == 0) err = Pal_Properties_initialiseCbHandlers(ctx);
  if (err == 0) {
    ctx->flags |= kWenaxFlagAgentsRegistering;
  }
  if (err != 0) {
    finaliseWenax(ctx);
    Pal_Mem_free(ctx);
    *pctx = nullptr;
  }
  return err;
}

void finaliseWenax(WenaxContext *ctx) {
  if (ctx == nullptr) return;
  Pal_Properties_save(ctx->properties);
  Uconv_finalise(ctx);
  Url_finalise();
  Pal_Properties_finaliseCbHandlers(ctx);
  Pal_Properties_finalise(ctx, ctx->properties);
  Pal_Thread_finalise(ctx);
}
