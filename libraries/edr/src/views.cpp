// Views, frames and the documents they show; the document objects of the DOM; object update and
// activation events.
#include "edr/views.h"
#include "document_internal.h"
#include "edr/docmanager.h"
#include "edr/events.h"
#include "services_internal.h"

namespace {

constexpr int32_t kUpdateEventClass = 5;
constexpr int32_t kOnModification = 26;
constexpr long kNoDisplayListener = 0x8C00;
constexpr long kNoFrame = edr_err::kDeadHandle;  // 1537: the parent no longer shows the document

// The document-wide flag, read under the document's mutex; the one below is the flag in a single
// object's header.
bool tornDown(Edr *doc) {
  DocMutex lock(doc);
  return doc->beingDestroyed != 0;
}

bool beingDestroyed(const Edr_Object *obj) { return (Edr_Object_loadHeader(obj) & edr_hdr::kBeingDestroyed) != 0; }

// Accepts null, so the result of a lookup can be tested directly.
bool isView(const Edr_Object *obj) { return obj != nullptr && edrTypeOf(obj) == Edr_ObjectType_View; }

// Claims an object for the caller (null stays null); the caller holds the read lock.
Edr_Object *claimed(Edr *doc, Edr_Object *obj) {
  // A refused claim also gives null, so callers see an object that cannot be claimed as no object
  // at all.
  if (obj == nullptr) return nullptr;
  return Edr_Object_claimReference(doc, obj) == 0 ? obj : nullptr;
}

// Anything that is not a group gives null, which lets the lookups below be chained without a test
// at each level.
Edr_Object *firstChild(Edr_Object *group) { return edrIsGroup(group) ? edrGroupData(group)->firstChild : nullptr; }

// The root's first child, when it is a group.
Edr_Object *documentGroup(Edr *doc) {
  Edr_Object *first = firstChild(doc->root);
  return edrIsGroup(first) ? first : nullptr;
}

// The first group child that has children.
Edr_Object *firstFilledGroup(Edr_Object *group) {
  for (Edr_Object *c = firstChild(group); c != nullptr; c = c->next)
    if (edrIsGroup(c) && edrGroupData(c)->firstChild != nullptr) return c;
  return nullptr;
}

// Posts the event on the document's own queue, the event holding its target; a refused post gives the
// reference back. No tree lock is held while the queue takes it.
long post(Edr *doc, Edr_Object *object, Edr_DomEvent *event) {
  // The claim keeps the object from going away while the event waits in the queue. An object
  // already being destroyed is reported as a dead handle.
  long err = Edr_Object_claimReference(doc, object);
  if (err == edr_err::kBeingDestroyed) return edr_err::kDeadHandle;
  if (err != 0) return err;
  // Set only once the claim is held, as the flag hands the duty of releasing it to whoever takes
  // the event.
  event->holdsTarget = 1;
  err = Edr_Event_dispatchDocument(doc->eventQueue, event);
  if (err != 0) Edr_Object_releaseReference(doc, object);
  return err;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Frames and views.

Edr_Object *Edr_Internal_getViewFromFrame(Edr *doc, Edr_Object *group) {
  // Returns the first View among the direct children, deeper levels not searched. It neither locks
  // nor claims, so the caller must hold the document's lock for as long as it uses the result.
  if (doc == nullptr || !edrIsGroup(group)) return nullptr;
  for (Edr_Object *c = edrGroupData(group)->firstChild; c != nullptr; c = c->next)
    if (isView(c)) return c;
  return nullptr;
}

// The locked, claiming form: the handle is checked first, and the caller has to release the View
// it gets.
Edr_Object *Edr_getViewFromFrame(Edr *doc, Edr_Object *group) {
  if (doc == nullptr || group == nullptr) return nullptr;
  DocReadLock lock(doc);
  if (Edr_Obj_handleValid(doc, group) != 0) return nullptr;
  return claimed(doc, Edr_Internal_getViewFromFrame(doc, group));
}

// The document is returned without a reference of its own; it is kept by the View, and a
// changeView may drop it, so the caller must make sure it stays alive.
Edr *Edr_getDocFromView(Edr *doc, Edr_Object *view) {
  if (doc == nullptr || view == nullptr) return nullptr;
  DocReadLock lock(doc);
  if (Edr_Obj_handleValid(doc, view) != 0 || !isView(view)) return nullptr;
  return Edr_getViewData(view)->document;
}

Edr *Edr_getDocFromFrame(Edr *doc, Edr_Object *group) {
  if (doc == nullptr || group == nullptr) return nullptr;
  DocReadLock lock(doc);
  // As with Edr_getDocFromView, the document that comes back carries no new reference.
  Edr_Object *view = Edr_Internal_getViewFromFrame(doc, group);
  return view != nullptr ? Edr_getViewData(view)->document : nullptr;
}

// Returns 0 in every case; the answer is in *view, which is null for a top-level document or when
// the link is no longer good. A View that is returned is claimed in the parent and must be
// released there.
long Edr_getParentView(Edr *doc, Edr_Object **view) {
  if (view != nullptr) *view = nullptr;
  if (doc == nullptr || view == nullptr) return 0;
  Edr *parent = nullptr;
  Edr_getParent(doc, &parent);
  if (parent == nullptr) return 0;
  {
    // The parent's lock first, then this document's: the order in which nesting takes them.
    DocReadLock parentLock(parent);
    Edr_Object *shown = nullptr;
    {
      DocReadLock lock(doc);
      // The parent was fetched before the locks were taken, so the link is read again: the
      // document may have moved to another parent meanwhile.
      shown = doc->parent == parent ? doc->parentView : nullptr;
    }
    // Both directions have to agree. Edr_Obj_changeView updates the View first and the document's
    // link later, under separate locks, so in between a document may still point at a View that
    // shows another one.
    if (isView(shown) && !beingDestroyed(shown) && Edr_getViewData(shown)->document == doc)
      *view = claimed(parent, shown);
  }
  Edr_destroy(parent);
  return 0;
}

// On success with a parent the caller gets the parent's reference along with the frame and must
// give it back. A return of 0 with both outputs null means a top-level document; a parent that has
// no matching View gives kNoFrame.
long Edr_getFrameFromDoc(Edr *doc, Edr **parentOut, Edr_Object **frame) {
  if (doc == nullptr || parentOut == nullptr || frame == nullptr) return edr_err::kBadState;
  *parentOut = nullptr;
  *frame = nullptr;
  Edr *parent = nullptr;
  Edr_getParent(doc, &parent);
  if (parent == nullptr) return 0;  // a top-level document is no frame
  Edr_Object *view = nullptr;
  Edr_getParentView(doc, &view);
  if (view == nullptr) {
    Edr_destroy(parent);
    return kNoFrame;
  }
  Edr_Object *group = nullptr;
  // The frame is the group that holds the View, so the View's handle is needed just for this step.
  long err = Edr_Obj_getParent(parent, view, &group);
  Edr_Obj_releaseHandle(parent, view);
  if (err == 0 && group == nullptr) err = kNoFrame;
  if (err != 0) {
    Edr_destroy(parent);
    return err;
  }
  *parentOut = parent;
  *frame = group;
  return 0;
}

// Takes the group's first child as it is, without looking at its type; the caller releases the
// claim.
Edr_Object *Edr_getImageFromGroup(Edr *doc, Edr_Object *group) {
  if (doc == nullptr || group == nullptr) return nullptr;
  DocReadLock lock(doc);
  if (Edr_Obj_handleValid(doc, group) != 0) return nullptr;
  return claimed(doc, firstChild(group));
}

// Puts newDocument into the View in three steps: the View is switched, the new document is linked
// to its parent, and the old one is cut loose. The three document locks are taken one after
// another and never nested.
long Edr_Obj_changeView(WenaxContext *, Edr *doc, Edr_Object *view, Edr *newDocument, int32_t section, int32_t page) {
  if (doc == nullptr || view == nullptr || newDocument == nullptr) return edr_err::kBadArgument;
  // 1.
  Edr_createReference(newDocument);
  // The reference just made becomes the View's own. If the View already shows newDocument, old is
  // the same document and the release at the end cancels the extra reference, so its count ends
  // where it began.
  Edr *old = nullptr;
  int32_t depth = 0;
  {
    DocWriteLock lock(doc);
    if (lock.error() != 0) {
      Edr_destroy(newDocument);
      return lock.error();
    }
    if (!isView(view) || beingDestroyed(view)) {
      lock.unlock();
      Edr_destroy(newDocument);
      return edr_err::kBadArgument;
    }
    // Read under the parent's lock and used later under the new document's: a parent at depth 2
    // gives its nested document depth 3.
    depth = doc->nestedDepth;
    Edr_ViewData *data = Edr_getViewData(view);
    old = data->document;
    data->document = newDocument;
    data->section = section;
    data->page = page;
    Edr_Object_setHeaderBits(view, edr_hdr::kChanged);
    doc->treeChangeCounter++;
  }
  // 2.
  long err = 0;
  {
    // If this lock fails, the View shows the new document already, so the old one is still
    // released below before the error is returned.
    DocWriteLock lock(newDocument);
    err = lock.error();
    if (err == 0) {
      newDocument->parent = doc;
      newDocument->parentView = view;
      newDocument->nestedDepth = depth + 1;
    }
  }
  if (err == 0) edrNotifyManager(newDocument);
  // 3. The old document no longer hangs from this View: its parent link would outlive the parent.
  if (old != nullptr && old != newDocument) {
    // A lock that cannot be interrupted, because skipping this step would leave the old document
    // with a pointer to a View that no longer shows it.
    Edr_writeLockDocumentNonInterruptible(old);
    // The old document may have been linked to a different View by now, and that link must stay.
    if (old->parentView == view) {
      old->parent = nullptr;
      old->parentView = nullptr;
    }
    Edr_writeUnlockDocument(old);
  }
  // Drops the reference the View held on the old document. When it was the last one, the document
  // is destroyed here, after its lock has been let go.
  if (old != nullptr && Edr_removeReferenceFL(old) == 0) edrDestroyDetached(old);
  return err;
}

// ---------------------------------------------------------------------------------------------------------
// Document objects.

Edr_Object *Edr_getWindowObject(Edr *doc) {
  if (doc == nullptr) return nullptr;
  DocReadLock lock(doc);
  return claimed(doc, doc->root);
}

Edr_Object *Edr_getDocumentObject(Edr *doc) {
  if (doc == nullptr) return nullptr;
  DocReadLock lock(doc);
  return claimed(doc, firstChild(doc->root));
}

// Prefers the first group that has children and falls back to the last empty group. For a text, an
// empty group A and a filled group B the answer is B; for two empty groups A and C it is C; with
// no group it is null.
Edr_Object *Edr_getDocumentElement(Edr *doc) {
  if (doc == nullptr) return nullptr;
  DocReadLock lock(doc);
  Edr_Object *document = firstChild(doc->root);
  Edr_Object *lastGroup = nullptr;
  for (Edr_Object *c = firstChild(document); c != nullptr; c = c->next) {
    if (edrIsGroup(c) && edrGroupData(c)->firstChild != nullptr) return claimed(doc, c);
    if (edrIsGroup(c)) lastGroup = c;
  }
  return claimed(doc, lastGroup);
}

// Gives the second child of the first filled group, or its only child. For an element holding H
// and B that is B; for one holding just B it is B as well. No lock is taken and nothing is
// claimed, so the caller must hold the lock.
Edr_Object *Edr_Internal_getContentObject(Edr *doc) {
  if (doc == nullptr) return nullptr;
  Edr_Object *element = firstFilledGroup(documentGroup(doc));
  if (element == nullptr) return nullptr;
  Edr_Object *first = edrGroupData(element)->firstChild;
  return first->next != nullptr ? first->next : first;
}

Edr_Object *Edr_getContentObject(Edr *doc) {
  if (doc == nullptr) return nullptr;
  DocReadLock lock(doc);
  // The lookup and the claim share one read lock, so the object cannot be taken out of the tree
  // between them.
  return claimed(doc, Edr_Internal_getContentObject(doc));
}

// ---------------------------------------------------------------------------------------------------------
// Other document services.

void *Edr_getScriptContext(Edr *doc) {
  if (doc == nullptr) return nullptr;
  DocReadLock lock(doc);
  return doc->scriptContext;
}

// Passes the update on to the visual service, which expects the listener data first. Without the
// service the caller gets kNoDisplayListener instead of 0.
long Edr_movieFrameUpdate(int32_t update, const void *listenerData, int32_t frame) {
  const Edr_VisualServices *v = EDR_SERVICE(visual);
  if (v == nullptr || v->displayMovieFrameUpdate == nullptr) return kNoDisplayListener;
  return v->displayMovieFrameUpdate(listenerData, update, frame);
}

// ---------------------------------------------------------------------------------------------------------
// Object events.

long Edr_Obj_update(Edr *doc, Edr_Object *object, uint64_t parameters, int32_t value) {
  if (doc == nullptr || object == nullptr) return edr_err::kBadArgument;
  // The low half of parameters. When it is nonzero the event is posted even if an update is
  // pending, so the request to notify the manager is not swallowed.
  const uint32_t notifyManager = static_cast<uint32_t>(parameters);
  {
    DocReadLock lock(doc);
    // 1. An update of this object is already on its way.
    if (notifyManager == 0 && (Edr_Object_loadHeader(object) & edr_hdr::kLayoutUpdatePending) != 0) return 0;
    // 2.
    Edr_Object_setHeaderBits(object, edr_hdr::kLayoutUpdatePending);
  }
  // Asked after the read lock is released, so the document's mutex is not taken while that lock is
  // held.
  if (tornDown(doc)) return edr_err::kClosed;
  // 3.
  Edr_DomEvent event{};
  event.eventClass = kUpdateEventClass;
  event.type = kOnModification;
  event.data.update.notifyManager = static_cast<int32_t>(notifyManager);
  // The high half of parameters. A value of 0x0000000200000001 gives notifyManager 1 and
  // updateNeeded 2.
  event.data.update.updateNeeded = static_cast<int32_t>(parameters >> 32);
  event.data.update.value = value;
  event.target = object;
  // 4. The handler that takes the event clears the pending bit.
  return post(doc, object, &event);
}

// Packs a into the low half and b into the high half. b is widened before the shift, as shifting a
// 32-bit value by 32 is undefined.
long Edr_Obj_updateLayout(Edr *doc, Edr_Object *object, uint32_t a, uint32_t b, int32_t value) {
  return Edr_Obj_update(doc, object, static_cast<uint64_t>(a) | (static_cast<uint64_t>(b) << 32), value);
}

long Edr_Obj_activate(Edr *doc, Edr_Object *object, const Edr_DomEvent *event) {
  if (doc == nullptr || object == nullptr || event == nullptr) return edr_err::kBadArgument;
  if (tornDown(doc)) return edr_err::kClosed;
  // Works on a copy, so the caller's event keeps its own target and flag.
  Edr_DomEvent copy = *event;
  copy.target = object;
  // An event that holds its target already hands that reference to the queue.
  if (copy.holdsTarget != 0) return Edr_Event_dispatchDocument(doc->eventQueue, &copy);
  // The event holds no reference yet, so post claims the object and takes the claim back if the
  // queue refuses.
  return post(doc, object, &copy);
}

Event_Queue *Edr_getDomEventQueue(Edr *doc) { return doc != nullptr ? doc->eventQueue : nullptr; }
// Only swaps the pointer: the previous queue is neither emptied nor destroyed, and events posted
// later go to the new one.
void Edr_setDomEventQueue(Edr *doc, Event_Queue *queue) {
  if (doc != nullptr) doc->eventQueue = queue;
}
