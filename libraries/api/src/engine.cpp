// The engine's start-up stages and tear-down order.
#include "api/engine.h"

#include "agents/agent_list.h"
#include "api/register_agents.h"
#include "compress/zlib_glue.h"
#include "edr/cde.h"
#include "edr/doctracker.h"
#include "edr/edr.h"
#include "edr/services.h"
#include "fs/fss.h"
#include "layoutstore/displaycallbacks.h"
#include "layoutstore/modelservices.h"
#include "package/ole.h"
#include "package/opc.h"
#include "pal/context.h"
#include "pal/event.h"
#include "pal/mem.h"
#include "pal/shutdown.h"
#include "pal/thread.h"
#include "pal/uievent.h"
#include "pal/worker.h"
#include "properties/properties.h"
#include "properties/property_callbacks.h"
#include "text/uconv.h"
#include "url/url.h"

// Each stage calls the services in their fixed order; a service that later
// steps need comes before them, and tear-down copes with members still zero.

namespace {

// What the loader context asks of the layers above the document model: the display registry for now.
Edr_PropertyServices makePropertyServices() {
  Edr_PropertyServices t = {};
  t.displayInitialise = Edr_Display_initialise;
  t.displayFinalise = Edr_Display_finalise;
  return t;
}
const Edr_PropertyServices kPropertyServices = makePropertyServices();

}  // namespace

long Wenax_createEngine(WenaxContext **out) {
  *out = nullptr;
  WenaxContext *ctx = Wenax_newContext();
  if (ctx == nullptr) return 1;
  long err = Pal_Thread_initialise(ctx);
  // Shut-down callbacks come before every service that registers one.
  if (err == 0) err = ShutdownCallbacks_initialise(ctx);
  if (err == 0) err = Event_initialise(ctx, &ctx->eventQueue);
  if (err == 0) err = Event_startTimer(ctx, ctx->eventQueue);
  if (err == 0) err = Url_initialise();
  if (err == 0) err = Fs_initialise(ctx, Fs_Systems_registerLegacy);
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
  long err = UIEventHandler_initialise(ctx);
  if (err == 0) err = Worker_initialise(ctx);
  if (err == 0) err = Zlib_initialise();
  if (err == 0) err = Ole_initialise();
  if (err == 0 && ctx->properties == nullptr) {
    ctx->properties = Pal_Properties_initialise(ctx, u"QZLib");
    if (ctx->properties == nullptr) err = 1;
  }
  // Property callbacks can be registered from here on.
  if (err == 0) err = Pal_Properties_initialiseCbHandlers(ctx);
  if (err == 0) err = Edr_initialise();
  // The document model hands work to this pool from here on. The table holds no state of its own, so it
  // stays installed for every engine of the process and outlives this one's tear-down harmlessly.
  if (err == 0) Edr_Services_installJobs(Edr_Services_workerJobs());
  // The page store keeps each document's visual data and pages, and the display registry lives with the
  // loader context; like the job table, both tables are constant and serve every engine of the process.
  if (err == 0) {
    Edr_Services_installVisual(Edr_Layout_visualServices());
    Edr_Services_installProperties(&kPropertyServices);
  }
  // The loader context also makes the engine's style defaults, from which every document's style data comes.
  if (err == 0) err = Cde_initialise(ctx, nullptr, 0);
  if (err == 0) err = DocTracker_initialise(ctx);
  if (err == 0) err = AgentList_initialise(ctx, &ctx->agentList);
  if (err == 0) {
    ctx->flags |= kWenaxFlagAgentsRegistering;
    // An agent that fails to register ends the registration; start-up goes on with the agents before it.
    Wenax_registerAllAgents(ctx);
  }
  if (err == 0) err = Opc_initialise();
  if (err != 0) {
    finaliseWenax(ctx);
    Pal_Mem_free(ctx);
    *pctx = nullptr;
  }
  return err;
}

long finaliseWenax(WenaxContext *ctx) {
  if (ctx == nullptr) return 0;
  long first = 0;
  auto keep = [&first](long err) {
    if (first == 0) first = err;
  };
  // Stops every engine thread (event delivery, timers, workers) before any state is freed.
  keep(ShutdownCallbacks_finalise(ctx));
  Opc_finalise();
  AgentList_finalise(ctx, ctx->agentList);
  DocTracker_finalise(ctx);
  Cde_finalise(ctx);
  Edr_finalise();
  Pal_Properties_save(ctx->properties);
  Uconv_finalise(ctx);
  Ole_finalise();
  Fs_finalise(ctx, Fs_Systems_registerLegacy);
  Zlib_finalise();
  Url_finalise();
  Pal_Properties_finaliseCbHandlers(ctx);
  Pal_Properties_finalise(ctx, ctx->properties);
  keep(Event_stopTimer(ctx, ctx->eventQueue));
  keep(Event_finalise(&ctx->eventQueue));
  keep(Worker_finalise(ctx));
  UIEventHandler_finalise(ctx);
  Pal_Thread_finalise(ctx);
  return first;
}
