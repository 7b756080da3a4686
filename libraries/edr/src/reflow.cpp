// The loader context's reflow mode: how documents are laid out to the width (and height) of a view.
#include "edr/cde.h"
#include "edr/events.h"
#include "pal/context.h"

namespace {
// Stores the flow mode and its sizes in the loader state under the loader's mutex, then tells the
// document with an info event; a getter copies the three values under the same mutex, so they
// belong together.
constexpr int32_t kInfoReflowOn = 27;
constexpr int32_t kInfoReflowOff = 28;
constexpr int32_t kSmallestReflowSize = 65536;  // one inch
}  // namespace

long Cde_setFlowMode(WenaxContext *ctx, Edr *document, int32_t mode, int32_t width, int32_t height) {
  Cde_State *cde = ctx != nullptr ? ctx->loader : nullptr;
  if (cde == nullptr) return 0;
  bool on = mode == 1 || mode == 2 || mode == 3;
  {
    pal::MutexGuard lock(&cde->mutex);
    cde->flowMode = mode;
    if (mode == 1 || mode == 3) {
      cde->flowWidth = width;
      cde->flowHeight = 0;
    } else if (mode == 2) {
      // A width of 40000 is raised to 65536, while 131072 is kept.
      cde->flowWidth = width < kSmallestReflowSize ? kSmallestReflowSize : width;
      cde->flowHeight = height < kSmallestReflowSize ? kSmallestReflowSize : height;
    } else {
      cde->flowWidth = 0;
      cde->flowHeight = 0;
    }
  }
  // Sent after the mutex is released, so a handler can call Cde_getFlowMode.
  return Edr_Event_dispatchInfo(document, on ? kInfoReflowOn : kInfoReflowOff, 0);
}

void Cde_getFlowMode(const Cde_State *cde, int32_t *mode, int32_t *width, int32_t *height) {
  *mode = *width = *height = 0;
  // Without a loader state the caller reads three zeros.
  if (cde == nullptr) return;
  pal::MutexGuard lock(const_cast<Pal_Mutex *>(&cde->mutex));
  *mode = cde->flowMode;
  *width = cde->flowWidth;
  *height = cde->flowHeight;
}
