// The update queue: changes that cannot be made when they are asked for (frame changes, images, widget
// changes, selection styles, paste clips and selection bounds), kept in arrival order and applied by the
// document manager at the start of its next run or at once by Edr_applyPendingUpdates.
//
// The queue mutex guards only the list and the open flag: no entry is applied and no reference dropped
// while it is held.
#pragma once

#include <cstdint>

#include "edr/edr.h"

struct WenaxContext;
struct Url;
struct Wenax_AgentLoadData;

namespace edr_updateq {
constexpr int32_t kFrameChange = 0;
constexpr int32_t kImage = 1;
constexpr int32_t kWidgetModified = 2;
constexpr int32_t kSelectionStyle = 3;
constexpr int32_t kPasteClip = 4;
constexpr int32_t kSelectionBounds = 5;

// Cancellation bits.
constexpr int32_t kCancelFrameChanges = 1;
constexpr int32_t kCancelImages = 2;

// How an appended entry wakes the manager: 0 notify and run now, 1 notify, 2 not at all.
constexpr int32_t kModeImmediate = 0;
constexpr int32_t kModeNotify = 1;
constexpr int32_t kModeQuiet = 2;

constexpr long kSameUrl = 1557;     // a frame asked to show the document that holds it (or an ancestor)
constexpr long kQueueClosed = 1574;  // an image offered after the queue was frozen
}  // namespace edr_updateq

// Loads the URL into the target document once its view shows it; takes over the URL and the load data.
typedef long (*Edr_UpdateQ_NavigateFn)(WenaxContext *ctx, Edr *target, Edr_Object *targetObject, Url *url,
                                       Wenax_AgentLoadData *loadData, int32_t flags);
// Applies a widget change.
typedef void (*Edr_UpdateQ_WidgetFn)(Edr *document, Edr_Object *object, void *data, int32_t value1, int32_t value2);

long Edr_UpdateQ_create(Edr *document);
void Edr_UpdateQ_destroy(Edr *document);
long Edr_UpdateQ_freeze(Edr *document);
long Edr_UpdateQ_walk(Edr *document, int apply);
long Edr_UpdateQ_apply(Edr *document);
long Edr_UpdateQ_cancel(Edr *document, int32_t flags);

// Kind 0; the URL and the load data become the queue's in every case. The target document gets a strong
// reference of the queue's; both objects are claimed.
long Edr_UpdateQ_frameChange(Edr *document, Edr_Object *frameObject, Edr *targetDocument, Edr_Object *targetObject,
                             Url *url, Wenax_AgentLoadData *loadData, Edr_UpdateQ_NavigateFn navigate);
// Starts an image object's load now or queues it for the manager; locked is 1 when the caller holds the
// tree read lock.
long Edr_UpdateQ_image(Edr *document, Edr_Object *imageUrlObject, int locked);
long Edr_UpdateQ_doImage(Edr *document, Edr_Object *imageUrlObject, int locked);
long Edr_UpdateQ_widgetModified(Edr *document, Edr_UpdateQ_WidgetFn function, Edr_Object *object, void *data,
                                int32_t value1, int32_t value2);
long Edr_UpdateQ_setSelectionStyle(Edr *document, const char16_t *style);
// Takes a strong reference to the clip; replaces every paste clip still queued.
long Edr_UpdateQ_pasteClip(Edr *document, Edr *clip, int32_t value1, int32_t value2, int32_t value3, int32_t value4);
// Replaces every selection-bounds request still queued.
long Edr_UpdateQ_setSelectionBounds(Edr *document, int32_t value1, int32_t value2, int32_t value3, int32_t value4,
                                    int32_t value5);
