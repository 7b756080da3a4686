// The engine's start-up stages and tear-down order.
#include "api/engine.h"

#include "pal/context.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "text/uconv.h"

// Each stage calls the services in their fixed order; a service that later
// steps need comes before them, and tear-down copes with members still zero.

long Wenax_createEngine(WenaxContext **out) {
  *out = nullptr;
  WenaxContext *ctx = Wenax_newContext();
  if (ctx == nullptr) return 1;
  long err = Pal_Thread_initialise(ctx);
  if (err == 0) err = Uconv_initialise(ctx);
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
  Uconv_finalise(ctx);
  Pal_Thread_finalise(ctx);
}
