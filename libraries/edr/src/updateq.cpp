// The update queue: deferred frame changes, images, widget changes, selection styles, paste clips and
// selection bounds, appended from any thread and applied in order by the document manager.
#include "edr/updateq.h"
#include "edr/imageurl.h"

#include "agents/agent_list.h"
#include "document_internal.h"
#include "edr/cde.h"
#include "edr/docmanager.h"
#include "edr/docprops.h"
#include "edr/events.h"
#include "edr/views.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "pal/veneers.h"
#include "services_internal.h"
#include "url/url.h"

using namespace edr_updateq;

// One deferred change. The kind decides which union member is in use, and newEntry hands the entry
// out zeroed, so members that nobody fills in read as null or 0. The entry owns what it points to
// through claims, references or copies until applyEntry lets go of them; the widget's data pointer
// and the frame's source are merely borrowed.
struct Edr_UpdateQ_Entry {
  int32_t kind;
  Edr_UpdateQ_Entry *next;
  union {
    struct {
      Edr_UpdateQ_NavigateFn navigate;
      Edr *source;
      Edr_Object *frame;
      Edr *target;
      Edr_Object *targetObject;
      Url *url;
      Wenax_AgentLoadData *loadData;
      // Starts at 1 and is cleared by Edr_UpdateQ_cancel while the entry is still linked;
      // applyFrame then takes the abort path instead of changing the view.
      int32_t valid;
    } frame;
    struct {
      Edr_Object *object;
      int32_t valid;
    } image;
    struct {
      Edr_UpdateQ_WidgetFn function;
      Edr_Object *object;
      void *data;
      int32_t value1;
      int32_t value2;
    } widget;
    struct {
      char16_t *style;
    } selectionStyle;
    struct {
      Edr *clip;
      int32_t values[4];
    } paste;
    struct {
      int32_t values[5];
    } bounds;
  } u;
};

// Singly linked list with append at the tail. head and tail are both null when the queue is empty,
// and the mutex guards them together with open. Once open is 0, append discards instead of
// linking.
struct Edr_UpdateQ {
  Edr_UpdateQ_Entry *head;
  Edr_UpdateQ_Entry *tail;
  Pal_Mutex mutex;
  int32_t open;
};

namespace {

constexpr long kNoMemory = 1;
constexpr long kBadArgument = 16;
constexpr int32_t kLevelAbort = 5;

// The zeroed memory matters beyond the kind: append relies on next being null, and the error paths
// of frameChange rely on unset pointers being null.
Edr_UpdateQ_Entry *newEntry(int32_t kind) {
  auto *e = static_cast<Edr_UpdateQ_Entry *>(Pal_Mem_calloc(1, sizeof(Edr_UpdateQ_Entry)));
  if (e != nullptr) e->kind = kind;
  return e;
}

// Reads the flag under the document's mutex, so the walk may ask again before each entry while
// another thread starts the teardown.
bool beingDestroyed(Edr *doc) {
  DocMutex lock(doc);
  return doc->beingDestroyed != 0;
}

void setImageStatus(Edr_Object *obj, int32_t status) { Edr_ImageUrl_status(obj, status); }

// A frame change that does not happen: its target hears "Aborted"; the activity raised before is lowered
// by the target's own reaction to the event.
void abortFrame(Edr *target) {
  if (target == nullptr) return;
  Edr_DocManager_activityStarted(target);
  Edr_Event_dispatchError(target, kLevelAbort, 0, u"Aborted");
}

// Carries out or aborts one frame change and then gives up everything the entry holds, whichever
// way it went. An entry cancelled in the queue is treated just like one that is discarded.
void applyFrame(Edr *doc, Edr_UpdateQ_Entry *e, bool apply) {
  auto &f = e->u.frame;
  if (apply && f.valid) {
    // The view comes back claimed, hence the releaseHandle once the change and the navigation are
    // through.
    Edr_Object *view = Edr_getViewFromFrame(doc, f.frame);
    if (view != nullptr) {
      long err = Edr_Obj_changeView(doc->context, doc, view, f.target, 0, 0);
      if (err != 0) {
        // The same pairing as in abortFrame: activity is raised before the error event, because
        // the target's reaction to the event lowers it again.
        Edr_DocManager_activityStarted(f.target);
        Edr_Event_dispatchError(f.target, edr_event::kLevelError, err, Error_format(err));
      } else if (f.navigate != nullptr) {
        // Ownership of the URL and the load data moves to the navigate function. Clearing the
        // fields first keeps the cleanup at the end from destroying them a second time.
        Url *url = f.url;
        Wenax_AgentLoadData *loadData = f.loadData;
        f.url = nullptr;
        f.loadData = nullptr;
        f.navigate(doc->context, f.target, f.targetObject, url, loadData, 0);
      }
      Edr_Obj_releaseHandle(doc, view);
    }
  } else {
    abortFrame(f.target);
  }
  Edr_Object_releaseReference(doc, f.frame);
  if (f.target != nullptr) {
    // The object's claim goes back before the target's own reference, since that reference may be
    // the last thing keeping the target alive.
    Edr_Object_releaseReference(f.target, f.targetObject);
    Edr_destroy(f.target);
  }
  Url_destroy(f.url);
  Wenax_AgentLoadData_destroy(&f.loadData);
}

// Consumes the entry: with apply it performs the change, without it the change is dropped, and in
// both cases the claims, references and copies are released and the entry is freed. Nobody may
// touch the entry afterwards. It must run without the queue's mutex, because the functions called
// here may append new entries.
void applyEntry(Edr *doc, Edr_UpdateQ_Entry *e, bool apply) {
  const Edr_SelectionServices *s = EDR_SERVICE(selection);
  switch (e->kind) {
    case kFrameChange:
      applyFrame(doc, e, apply);
      break;
    case kImage:
      if (apply && e->u.image.valid) {
        Edr_UpdateQ_doImage(doc, e->u.image.object, 0);
      } else {
        // A discarded or cancelled image still gets a final status, so that it does not stay in
        // the one it had while queued.
        setImageStatus(e->u.image.object, edr_image::kStatusDone);
      }
      Edr_Object_releaseReference(doc, e->u.image.object);
      break;
    case kWidgetModified:
      if (apply && e->u.widget.function != nullptr)
        e->u.widget.function(doc, e->u.widget.object, e->u.widget.data, e->u.widget.value1, e->u.widget.value2);
      Edr_Object_releaseReference(doc, e->u.widget.object);
      break;
    case kSelectionStyle:
      // The string is freed right after the call, so the service has to copy whatever it wants to
      // keep.
      if (apply && s != nullptr && s->setStyle != nullptr) s->setStyle(doc, e->u.selectionStyle.style);
      Pal_Mem_free(e->u.selectionStyle.style);
      break;
    case kPasteClip:
      if (apply && s != nullptr && s->pasteClip != nullptr) {
        int32_t result = 0;
        const int32_t *v = e->u.paste.values;
        s->pasteClip(doc, e->u.paste.clip, v[0], v[1], v[2], v[3], 1, &result);
      }
      Edr_destroy(e->u.paste.clip);
      break;
    case kSelectionBounds:
      if (apply && s != nullptr && s->setBounds != nullptr) {
        const int32_t *v = e->u.bounds.values;
        s->setBounds(doc, v[0], v[1], v[2], v[3], v[4], 1);
      }
      break;
    default:
      break;
  }
  Pal_Mem_free(e);
}

// Appends the entry, or discards it when the queue is closed; false in that case.
bool append(Edr *doc, Edr_UpdateQ_Entry *e, int32_t mode) {
  // The open flag is tested under the same mutex that links the entry, so against a freeze an
  // entry is either queued in full or discarded here, never something between.
  Edr_UpdateQ *q = doc->updateQueue;
  bool appended = false;
  if (q != nullptr) {
    pal::MutexGuard lock(&q->mutex);
    if (q->open) {
      if (q->tail == nullptr) {
        q->head = e;
      } else {
        q->tail->next = e;
      }
      q->tail = e;
      appended = true;
    }
  }
  if (!appended) {
    // Discarding happens after the mutex is let go, as it may send events and release objects. The
    // caller has lost the entry either way and must not free it.
    applyEntry(doc, e, false);
    return false;
  }
  // From here on the entry may already have been applied and freed by another thread, so only the
  // document and the mode are used.
  if (mode == kModeNotify || mode == kModeImmediate) Edr_notifyDocManager(doc);
  if (mode == kModeImmediate) Edr_doPendingLayout(doc);
  return true;
}

// Takes every queued entry of the kind out and discards it after the mutex is let go.
void removeKind(Edr *doc, int32_t kind) {
  Edr_UpdateQ *q = doc->updateQueue;
  if (q == nullptr) return;
  Edr_UpdateQ_Entry *removed = nullptr;
  {
    pal::MutexGuard lock(&q->mutex);
    // link points at the pointer that leads to the current entry, so the head needs no special
    // case. With style, paste A, bounds, paste B queued, removing pastes leaves style and bounds,
    // tail at bounds, and the removed list holds B, then A; the reversed order does not matter for
    // entries that are only discarded.
    Edr_UpdateQ_Entry **link = &q->head;
    Edr_UpdateQ_Entry *last = nullptr;
    while (*link != nullptr) {
      Edr_UpdateQ_Entry *e = *link;
      if (e->kind == kind) {
        *link = e->next;
        e->next = removed;
        removed = e;
      } else {
        last = e;
        link = &e->next;
      }
    }
    // If every entry was removed, last is still null and so is head, which is the empty state
    // append tests for.
    q->tail = last;
  }
  while (removed != nullptr) {
    Edr_UpdateQ_Entry *next = removed->next;
    applyEntry(doc, removed, false);
    removed = next;
  }
}

// Whether the URL is the one that the document or one of its ancestors shows.
bool showsUrl(Edr *doc, const Url *url) {
  // The loop drops one reference for each document it visits, so the starting document needs one
  // of its own; each parent arrives with the reference from Edr_getParent.
  Edr_createReference(doc);
  Edr *current = doc;
  bool same = false;
  while (current != nullptr && !same) {
    Url *source = nullptr;
    if (Edr_getSourceUrl(current, &source) == 0 && source != nullptr) same = Url_cmpEquivalent(source, url) != 0;
    Url_destroy(source);
    Edr *parent = nullptr;
    if (!same) Edr_getParent(current, &parent);
    Edr_destroy(current);
    current = same ? nullptr : parent;
  }
  if (current != nullptr) Edr_destroy(current);
  return same;
}

// Claims an object in the document for a queue entry.
long claim(Edr *doc, Edr_Object *obj, bool locked) {
  if (obj == nullptr) return 0;
  // With locked set the caller already holds the document's lock, so it is not taken again here. A
  // null object counts as claimed, because frames and widgets may come without one.
  if (locked) return Edr_Object_claimReference(doc, obj);
  Edr_readLockDocument(doc);
  long err = Edr_Object_claimReference(doc, obj);
  Edr_readUnlockDocument(doc);
  return err;
}

}  // namespace

// The queue is hung on the document only after its mutex works, so a failed start leaves no
// half-made queue behind.
long Edr_UpdateQ_create(Edr *doc) {
  if (doc == nullptr) return kBadArgument;
  auto *q = static_cast<Edr_UpdateQ *>(Pal_Mem_calloc(1, sizeof(Edr_UpdateQ)));
  if (q == nullptr) return kNoMemory;
  long err = Pal_Thread_mutexInit(doc->context, &q->mutex);
  if (err != 0) {
    Pal_Mem_free(q);
    return err;
  }
  q->open = 1;
  doc->updateQueue = q;
  return 0;
}

// What is still queued is discarded first, while the document and the mutex exist, so that waiting
// targets hear of the abort and claims are returned. No other thread may use the queue any more at
// this point.
void Edr_UpdateQ_destroy(Edr *doc) {
  if (doc == nullptr || doc->updateQueue == nullptr) return;
  Edr_UpdateQ_walk(doc, 0);
  Pal_Thread_doMutexDestroy(&doc->updateQueue->mutex);
  Pal_Mem_free(doc->updateQueue);
  doc->updateQueue = nullptr;
}

// Closes the queue for good but leaves the entries in it; a later walk applies or discards them.
// Appends from then on are discarded at once.
long Edr_UpdateQ_freeze(Edr *doc) {
  if (doc == nullptr || doc->updateQueue == nullptr) return 0;
  pal::MutexGuard lock(&doc->updateQueue->mutex);
  doc->updateQueue->open = 0;
  return 0;
}

// Empties the queue in order, applying the entries or, with apply 0, only releasing them.
long Edr_UpdateQ_walk(Edr *doc, int apply) {
  if (doc == nullptr || doc->updateQueue == nullptr) return 0;
  Edr_UpdateQ *q = doc->updateQueue;
  Edr_UpdateQ_Entry *list;
  {
    // The whole list is detached in one step. Entries appended while it is being worked through,
    // such as an image queued again, land in a fresh list and wait for the next walk, so a walk
    // always ends.
    pal::MutexGuard lock(&q->mutex);
    list = q->head;
    q->head = q->tail = nullptr;
  }
  bool discard = apply == 0;
  while (list != nullptr) {
    Edr_UpdateQ_Entry *next = list->next;
    Pal_Thread_allowYield();
    // Teardown may begin between two entries, so it is checked before each one. If it starts
    // during the second of three, the third is discarded.
    if (!discard && beingDestroyed(doc)) discard = true;
    applyEntry(doc, list, !discard);
    list = next;
  }
  return 0;
}

long Edr_UpdateQ_apply(Edr *doc) { return Edr_UpdateQ_walk(doc, 1); }

// Only marks the entries; they stay in line and the next walk aborts them in their turn. Other
// kinds are not affected by the flags.
long Edr_UpdateQ_cancel(Edr *doc, int32_t flags) {
  if (doc == nullptr || doc->updateQueue == nullptr) return 0;
  pal::MutexGuard lock(&doc->updateQueue->mutex);
  for (Edr_UpdateQ_Entry *e = doc->updateQueue->head; e != nullptr; e = e->next) {
    if (e->kind == kFrameChange && (flags & kCancelFrameChanges)) e->u.frame.valid = 0;
    if (e->kind == kImage && (flags & kCancelImages)) e->u.image.valid = 0;
  }
  return 0;
}

// Takes over url and loadData in every outcome, errors included, so the caller must not destroy
// them. A return of 0 means the request was accepted, not that the view changed: with a closed
// queue the target still gets "Aborted".
long Edr_UpdateQ_frameChange(Edr *doc, Edr_Object *frameObject, Edr *target, Edr_Object *targetObject, Url *url,
                             Wenax_AgentLoadData *loadData, Edr_UpdateQ_NavigateFn navigate) {
  if (doc == nullptr || target == nullptr) {
    Url_destroy(url);
    Wenax_AgentLoadData_destroy(&loadData);
    return kBadArgument;
  }
  // A frame showing the page of its own document or of an ancestor would nest that page inside
  // itself again and again, so such a request is refused.
  if (url != nullptr && showsUrl(doc, url)) {
    Url_destroy(url);
    Wenax_AgentLoadData_destroy(&loadData);
    return kSameUrl;
  }
  Edr_UpdateQ_Entry *e = newEntry(kFrameChange);
  if (e == nullptr) {
    Url_destroy(url);
    Wenax_AgentLoadData_destroy(&loadData);
    return kNoMemory;
  }
  auto &f = e->u.frame;
  f.navigate = navigate;
  f.source = doc;
  f.url = url;
  f.loadData = loadData;
  f.valid = 1;
  long err = claim(doc, frameObject, false);
  if (err == 0) {
    // Set only after the claim succeeded, so the error path never releases a frame that was not
    // claimed.
    f.frame = frameObject;
    err = claim(target, targetObject, false);
  }
  if (err != 0) {
    Edr_Object_releaseReference(doc, f.frame);
    Url_destroy(f.url);
    Wenax_AgentLoadData_destroy(&f.loadData);
    Pal_Mem_free(e);
    return err;
  }
  f.targetObject = targetObject;
  // The reference on the target comes last, after everything that can fail, so the error path has
  // none to give back.
  Edr_createReference(target);
  f.target = target;
  append(doc, e, kModeImmediate);
  return 0;
}

long Edr_UpdateQ_image(Edr *doc, Edr_Object *object, int locked) { return Edr_UpdateQ_doImage(doc, object, locked); }

// Creates the image right away or queues the object for later. A locked caller always gets the
// queue; the walk then calls back with locked 0 and the creation happens there.
long Edr_UpdateQ_doImage(Edr *doc, Edr_Object *obj, int locked) {
  if (doc == nullptr || obj == nullptr) return kBadArgument;
  Edr_ImageUrlData *iu = Edr_getImageUrlData(obj);
  int32_t status = Edr_ImageUrl_loadStatus(iu);
  bool doneAtOnce = (status & edr_image::kFlagDoneAtOnce) != 0;
  if (status & edr_image::kFlagNoLoad) {
    if (!doneAtOnce) setImageStatus(obj, edr_image::kStatusNone);
    return 0;
  }
  if (!locked) {
    Cde_State *cde = doc->context != nullptr ? doc->context->loader : nullptr;
    int32_t flowMode = 0, flowWidth = 0, flowHeight = 0;
    Cde_getFlowMode(cde, &flowMode, &flowWidth, &flowHeight);
    // Small images are put off while a flow mode is set. With both reject limits at 20, attributes
    // of 16 and 16 requeue the object, while 16 and 40 create the image now. A zero in either
    // attribute also means now.
    bool requeue = cde != nullptr && flowMode != 0 && iu->image == nullptr && iu->attribute2 != 0 &&
                   iu->attribute3 != 0 && iu->attribute2 <= cde->reflowRejectWidth &&
                   iu->attribute3 <= cde->reflowRejectHeight;
    // An image that exists already is not made a second time.
    if (iu->image != nullptr) return 0;
    if (!requeue) {
      const Edr_ImageServices *img = EDR_SERVICE(image);
      long err = iu->source != nullptr ? 0 : kBadArgument;
      // Content may only name images of its own package or directory.
      if (err == 0) err = Edr_checkDependentUrl(doc, iu->source);
      Image *image = nullptr;
      if (err == 0 && img != nullptr && img->create != nullptr)
        err = img->create(doc->context, iu->source, Edr_progressCallback, Edr_getId(doc), iu->wide1, iu->wide2,
                          iu->attribute2, iu->attribute3, iu->attribute4, &image);
      // Without an image service err is still 0 and image null, so the object is marked done and
      // the call returns 0.
      if (err != 0 || image == nullptr) {
        iu->image = nullptr;
        setImageStatus(obj, edr_image::kStatusDone);
        return err;
      }
      iu->image = image;
      if (img->setDispRes != nullptr) img->setDispRes(image, iu->attribute);
      // The status is set before the callbacks are installed, so a status that a callback sets is
      // not overwritten here.
      setImageStatus(obj, doneAtOnce ? edr_image::kStatusDone : edr_image::kStatusLoading);
      if (img->setCallBackFunctions != nullptr) img->setCallBackFunctions(image, Edr_ImageUrl_update, Edr_ImageUrl_resize, obj);
      Edr_notifyDocManager(doc);
      return 0;
    }
  }
  if (!doneAtOnce) setImageStatus(obj, edr_image::kStatusNone);
  long err = claim(doc, obj, locked != 0);
  if (err != 0) return err;
  // The claim above keeps the object alive while queued. A locked caller's entry notifies the
  // document manager; a put-off one is appended quietly and waits for the next walk.
  Edr_UpdateQ_Entry *e = newEntry(kImage);
  if (e == nullptr) {
    Edr_Object_releaseReference(doc, obj);
    return kNoMemory;
  }
  e->u.image.object = obj;
  e->u.image.valid = 1;
  // A closed queue discards the entry, which releases the claim.
  return append(doc, e, locked ? kModeNotify : kModeQuiet) ? 0 : kQueueClosed;
}

// A missing or closed queue is no error and returns 0. data is neither copied nor freed, and a
// discarded entry never calls the function, so the caller must keep data valid and cannot count on
// the call for cleanup.
long Edr_UpdateQ_widgetModified(Edr *doc, Edr_UpdateQ_WidgetFn function, Edr_Object *object, void *data,
                                int32_t value1, int32_t value2) {
  if (doc == nullptr) return kBadArgument;
  Edr_UpdateQ *q = doc->updateQueue;
  if (q == nullptr) return 0;
  {
    // Spares the claim when the queue is closed already. The queue may still close after this
    // check; append tests again and then releases the claim.
    pal::MutexGuard lock(&q->mutex);
    if (!q->open) return 0;
  }
  long err = claim(doc, object, false);
  if (err != 0) return err;
  Edr_UpdateQ_Entry *e = newEntry(kWidgetModified);
  if (e == nullptr) {
    Edr_Object_releaseReference(doc, object);
    return kNoMemory;
  }
  e->u.widget = {function, object, data, value1, value2};
  append(doc, e, kModeNotify);
  return 0;
}

long Edr_UpdateQ_setSelectionStyle(Edr *doc, const char16_t *style) {
  if (doc == nullptr) return kBadArgument;
  Edr_UpdateQ_Entry *e = newEntry(kSelectionStyle);
  if (e == nullptr) return kNoMemory;
  // The entry needs its own copy because it outlives the call. A null style is allowed and reaches
  // the service as null.
  if (style != nullptr && (e->u.selectionStyle.style = ustrdup(style)) == nullptr) {
    Pal_Mem_free(e);
    return kNoMemory;
  }
  append(doc, e, kModeNotify);
  return 0;
}

// Only the latest paste survives: one still waiting is dropped in favour of the new one.
long Edr_UpdateQ_pasteClip(Edr *doc, Edr *clip, int32_t value1, int32_t value2, int32_t value3, int32_t value4) {
  if (doc == nullptr) return kBadArgument;
  Edr_UpdateQ_Entry *e = newEntry(kPasteClip);
  if (e == nullptr) return kNoMemory;
  // Taken before the older paste is removed, so queueing the same clip twice cannot free it in
  // between.
  Edr_createReference(clip);
  e->u.paste.clip = clip;
  e->u.paste.values[0] = value1;
  e->u.paste.values[1] = value2;
  e->u.paste.values[2] = value3;
  e->u.paste.values[3] = value4;
  // Comes after the allocation, so running out of memory leaves the earlier paste queued.
  removeKind(doc, kPasteClip);
  append(doc, e, kModeNotify);
  return 0;
}

// Replaces bounds that are still waiting. Three calls before a walk lead to one setBounds with the
// third set of values, at the place in line of the last call.
long Edr_UpdateQ_setSelectionBounds(Edr *doc, int32_t value1, int32_t value2, int32_t value3, int32_t value4,
                                    int32_t value5) {
  if (doc == nullptr) return kBadArgument;
  Edr_UpdateQ_Entry *e = newEntry(kSelectionBounds);
  if (e == nullptr) return kNoMemory;
  int32_t *v = e->u.bounds.values;
  v[0] = value1;
  v[1] = value2;
  v[2] = value3;
  v[3] = value4;
  v[4] = value5;
  removeKind(doc, kSelectionBounds);
  append(doc, e, kModeNotify);
  return 0;
}
