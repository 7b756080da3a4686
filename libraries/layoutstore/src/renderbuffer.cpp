// The render buffers.
#include "layoutstore/renderbuffer.h"

#include "edr/cde.h"
#include "pal/context.h"
#include "pal/event.h"
#include "pal/mem.h"
#include "pal/thread.h"

namespace {

// Null here means the context has no loader or its extendedRenderBuffer is off; the three entry
// points then do nothing, and a claim answers 0.
Cde_State *usable(WenaxContext *ctx) {
  if (ctx == nullptr || ctx->loader == nullptr || !ctx->loader->extendedRenderBuffer) return nullptr;
  return ctx->loader;
}

// Call with renderBufferMutex held. Clearing the pointer lets a later claim allocate afresh.
void freeSet(Cde_State *cde) {
  auto *set = static_cast<Edr_RenderBufferSet *>(cde->renderBuffers);
  if (set == nullptr) return;
  for (void *b : set->buffers) Pal_Mem_free(b);
  Pal_Mem_free(set);
  cde->renderBuffers = nullptr;
}

}  // namespace

int Edr_Layout_claimRenderBuffer(WenaxContext *ctx, int acceptPartial) {
  Cde_State *cde = usable(ctx);
  if (cde == nullptr) return 0;
  pal::MutexHold hold(&cde->renderBufferMutex);
  // Later claims share the existing set and only raise the count, which stops at INT32_MAX instead
  // of overflowing.
  if (cde->renderBufferState > 0 || cde->renderBuffers != nullptr) {
    if (cde->renderBufferState < INT32_MAX) cde->renderBufferState++;
    return 1;
  }
  auto *set = static_cast<Edr_RenderBufferSet *>(Pal_Mem_calloc(1, sizeof(Edr_RenderBufferSet)));
  if (set == nullptr) return 0;
  int made = 0;
  for (; made < kEdr_RenderBufferCount; made++) {
    set->buffers[made] = Pal_Mem_malloc(kEdr_RenderBufferSize);
    if (set->buffers[made] == nullptr) break;
  }
  // A partial set is kept only if acceptPartial is set and at least one buffer was made; its
  // remaining entries stay null from the calloc, so users must check each one.
  if (made < kEdr_RenderBufferCount && (made == 0 || !acceptPartial)) {
    for (void *b : set->buffers) Pal_Mem_free(b);
    Pal_Mem_free(set);
    return 0;
  }
  cde->renderBuffers = set;
  cde->renderBufferState = 1;
  return 1;
}

void Edr_Layout_freeRenderBuffer(WenaxContext *ctx) {
  Cde_State *cde = usable(ctx);
  if (cde == nullptr) return;
  bool released = false;
  {
    pal::MutexHold hold(&cde->renderBufferMutex);
    if (cde->renderBufferState <= 0) return;
    if (--cde->renderBufferState == 0) {
      freeSet(cde);
      released = true;
    }
  }
  // Dispatched once the hold has ended, so the mutex is not held while the event goes out, and
  // only when the last claim was given back.
  if (released && ctx->eventQueue != nullptr) {
    NotifyEvent_Data data{};
    data.kind = notify::kRenderBufferReleased;
    Event_dispatchNotify(ctx->eventQueue, &data);
  }
}

// Drops the set whatever the count is and sends no event.
void Edr_Layout_destroyRenderBuffer(WenaxContext *ctx) {
  Cde_State *cde = usable(ctx);
  if (cde == nullptr) return;
  {
    pal::MutexHold hold(&cde->renderBufferMutex);
    cde->renderBufferState = 0;
    freeSet(cde);
  }
  // The mutex goes with the loader state that made it, right after this call.
}
