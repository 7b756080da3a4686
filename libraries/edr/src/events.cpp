// Document events: building, copying, destroying and coalescing the model's event records, the confirm
// questions, DOM references, and the document's handler on the engine's main queue.
#include "edr/events.h"

#include <cstring>

#include "agents/agent_list.h"
#include "edr_record.h"
#include "pal/context.h"
#include "pal/event.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "pal/ustr.h"
#include "pal/veneers.h"
#include "url/url.h"

namespace {

// Results are plain numbers with 0 for success: 1 when an allocation fails, 16 when a required
// pointer is null or an event type cannot be copied. Nonzero codes from object claims and from the
// queue are passed on unchanged.
constexpr long kNoMemory = 1;
constexpr long kBadArgument = 16;

// A null document gives a null context. Edr_Event_dispatchErrorActual and its siblings hand that
// on to the allocator, while Edr_Event_dispatchInfo and Edr_Event_dispatchError test it before
// reading the queue from it.
WenaxContext *contextOf(Edr *doc) { return doc != nullptr ? doc->context : nullptr; }

// A new weak reference to the document, or none.
Edr_WeakRef *weakOf(Edr *doc) {
  Edr_WeakRef *weak = nullptr;
  Edr_WeakRef_create(&weak, doc);
  return weak;
}

// Adds one count to a weak reference that two records are about to share; it has to be balanced by
// one Edr_WeakRef_destroy. Null is skipped, so a record without a document can be copied the same
// way.
void raiseWeak(Edr_WeakRef *weak) {
  if (weak != nullptr) Edr_WeakRef_createReference(asEdr(weak));
}

// The request kinds whose document field is a counted weak reference. Dispatch and copy raise it
// by this test and destroyPayload releases it by the same test, so the two sides must agree: a
// kind known to one side only would leak a count or drop one too many. For other kinds the pointer
// is carried along uncounted.
bool requestHoldsWeak(int32_t kind) {
  return kind == edr_event::kRequestInput || kind == edr_event::kRequestEditDone ||
         kind == edr_event::kRequestFocusMoved || kind == edr_event::kRequestFocusLeft ||
         kind == edr_event::kRequestObject;
}

// Decides whether the key text belongs to the event. destroyPayload frees by this test and
// Edr_Event_copy duplicates by it; if they differed, two events could free one block. For other
// DOM events the text pointer is neither duplicated nor freed.
bool keyUpOwnsText(const Edr_DomEvent *e) {
  return e->type == edr_event::kDomKeyUp && e->data.key.value == 1 && e->data.key.key.text != nullptr;
}

// Claims the object again in the document the weak reference names; without the document the request
// loses both. False when the claim fails.
long reclaimRequestObject(Edr_Event_Request *r, bool raiseWeakRef) {
  // The weak reference yields a real reference to the document while it lives, which Edr_destroy
  // gives back below. A null result means the document is gone.
  Edr *doc = nullptr;
  Edr_WeakRef_getEdr(r->document, &doc);
  if (doc == nullptr) {
    // Both fields were just copied from another record and still belong to it, so they are cleared
    // here, not released. The result is 0: the request goes on without its document and object.
    r->document = nullptr;
    r->object = nullptr;
    return 0;
  }
  Edr_Object *claimed = nullptr;
  // The claim goes into a separate variable, so a failure leaves the fields as copied. A request
  // without an object claims nothing and still counts as a success.
  long err = r->object != nullptr ? Edr_Obj_claimHandle(doc, r->object, &claimed) : 0;
  if (err == 0) {
    r->object = claimed;
    // Raised only after the claim has succeeded. After a failure the record therefore owns
    // nothing, and the caller must free just the block.
    if (raiseWeakRef) raiseWeak(r->document);
  }
  Edr_destroy(doc);
  return err;
}

void releaseRequestObject(Edr_Event_Request *r) {
  if (r->object == nullptr) return;
  Edr *doc = nullptr;
  Edr_WeakRef_getEdr(r->document, &doc);
  // A handle can be given back only through its living document. Once the document is gone the
  // handle is simply forgotten.
  if (doc != nullptr) {
    Edr_Obj_releaseHandle(doc, r->object);
    Edr_destroy(doc);
  }
  r->object = nullptr;
}

// The library call takes the address of the pointer, here that of the local parameter, so the
// caller's own field keeps its old value and has to be cleared or freed along with its record.
void destroyLoadData(Wenax_AgentLoadData *data) { Wenax_AgentLoadData_destroy(&data); }

// Frees a payload and what it owns, by event type.
void destroyPayload(int32_t type, void *data) {
  if (data == nullptr) return;
  switch (type) {
    case edr_event::kError: {
      auto *e = static_cast<Edr_Event_Error *>(data);
      Edr_WeakRef_destroy(e->document);
      Event_Mem_free(nullptr, e->message);
      break;
    }
    case edr_event::kInformation:
      Edr_WeakRef_destroy(static_cast<Edr_Event_Information *>(data)->document);
      break;
    case edr_event::kThumbnail:
      Edr_WeakRef_destroy(static_cast<Edr_Event_Thumbnail *>(data)->document);
      break;
    case edr_event::kRequest: {
      auto *r = static_cast<Edr_Event_Request *>(data);
      if (r->kind == edr_event::kRequestInput) {
        Event_Mem_free(nullptr, r->prompt);
        // The second string is owned only when hasSecond is exactly 1, the same condition under
        // which dispatch and copy duplicate it.
        if (r->hasSecond == 1) Event_Mem_free(nullptr, r->second);
      }
      // The object goes first because releasing it looks up the document through the weak
      // reference that the next line gives up.
      if (r->kind == edr_event::kRequestObject) releaseRequestObject(r);
      if (requestHoldsWeak(r->kind)) Edr_WeakRef_destroy(r->document);
      break;
    }
    case edr_event::kDocument: {
      auto *e = static_cast<Edr_DomEvent *>(data);
      if (keyUpOwnsText(e)) Event_Mem_free(nullptr, e->data.key.key.text);
      break;
    }
    case edr_event::kTransition: {
      auto *t = static_cast<Edr_Event_Transition *>(data);
      Edr_WeakRef_destroy(t->document);
      Edr_WeakRef_destroy(t->parent);
      Url_destroy(t->url);
      destroyLoadData(t->loadData);
      Edr_destroyDomRef(&t->target);
      break;
    }
    case edr_event::kScriptRun: {
      auto *s = static_cast<Edr_Event_ScriptRun *>(data);
      Edr_WeakRef_destroy(s->document);
      Event_Mem_free(nullptr, s->script);
      break;
    }
    // Types without a case own nothing beyond the block itself, which is freed below. A new
    // payload type that holds pointers needs a case here and one in Edr_Event_copy.
    default:
      break;
  }
  Event_Mem_free(nullptr, data);
}

// Makes an event around a payload and posts it; the queue owns it from then on, also when it refuses it.
long post(WenaxContext *ctx, Event_Queue *queue, int32_t type, void *payload, Event_CompareFn compare) {
  // Without a record there is nothing to queue, so the payload is destroyed here. Callers can thus
  // treat the payload as gone after this call whatever it returns, and must not free it again.
  auto *event = static_cast<Event_Record *>(Event_Mem_calloc(ctx, 1, sizeof(Event_Record)));
  if (event == nullptr) {
    destroyPayload(type, payload);
    return kNoMemory;
  }
  // Events are posted with the edr_event constants, but Edr_Event_copy and documentHandler test
  // the Event_Type names, so the two sets must keep the same values for the types used here.
  event->type = static_cast<Event_Type>(type);
  event->destroy = Edr_Event_destroy;
  event->copy = Edr_Event_copy;
  event->compare = compare;
  event->data = payload;
  return Event_dispatch(queue, event);
}

// The block is zeroed and no constructor runs, so this suits plain structs only. Pointers not yet
// filled in read as null when an error path looks at them.
template <class T>
T *newPayload(WenaxContext *ctx) {
  return static_cast<T *>(Event_Mem_calloc(ctx, 1, sizeof(T)));
}

// Picks which information events may be merged with a pending one. Two codes always may; a
// page-added event may only when there is no document or the document is on auto display. The
// others get no compare function, so each such event stands for itself.
Event_CompareFn infoCompare(Edr *doc, int32_t code) {
  if (code == edr_event::kInfoPagesChanged || code == edr_event::kInfoCoalescing50) return Edr_Event_compare;
  if (code == edr_event::kInfoPageAdded && (doc == nullptr || Edr_isAutoDisplay(doc))) return Edr_Event_compare;
  return nullptr;
}

char *dupChars(const char *s) { return s != nullptr ? Ustring_strdup(s) : nullptr; }

// The confirm payload's strings by kind: kind 2 the first, kind 1 both.
bool confirmOwnsFirst(int32_t kind) {
  return kind == edr_event::kConfirmReferrer || kind == edr_event::kConfirmInsecure;
}
bool confirmOwnsSecond(int32_t kind) { return kind == edr_event::kConfirmReferrer; }

// Strings are freed by the same kind tests that Edr_ConfirmEvent_copy uses to duplicate them. With
// kind 2 only the first is freed, with kind 1 both, and with other kinds neither.
void freeConfirmPayload(Edr_ConfirmEvent *c) {
  if (c == nullptr) return;
  if (confirmOwnsFirst(c->kind)) Pal_Mem_free(c->first);
  if (confirmOwnsSecond(c->kind)) Pal_Mem_free(c->second);
  Edr_WeakRef_destroy(c->document);
  Pal_Mem_free(c);
}

// The user data is the bare document pointer given at registration, with no count held on it here,
// so the handler must be deregistered before the document is freed.
void documentHandler(WenaxContext *, Event_Record *event, void *userData, int32_t *) {
  Edr *doc = static_cast<Edr *>(userData);
  if (event == nullptr || event->data == nullptr) return;
  if (event->type == Event_Type_Information) {
    const auto *info = static_cast<const Edr_Event_Information *>(event->data);
    // Only the code and the weak reference are passed on; the information event's data value is
    // not. For errors the level takes the place of the 0, and the message is left out.
    edrEventHandler(doc, edr_event::kInformation, info->code, 0, info->document);
  } else if (event->type == Event_Type_Error) {
    const auto *err = static_cast<const Edr_Event_Error *>(event->data);
    edrEventHandler(doc, edr_event::kError, static_cast<int32_t>(err->code), err->level, err->document);
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// DOM references.

long Edr_copyDomRef(const Edr_DomRef *source, Edr_DomRef *destination) {
  if (source == nullptr || destination == nullptr) return kBadArgument;
  // Without a document there is nothing to claim through, so the fields are copied plainly.
  // Edr_destroyDomRef likewise ignores a reference without a document, which keeps the pair
  // balanced.
  if (source->document == nullptr) {
    *destination = *source;
    return 0;
  }
  Edr *doc = nullptr;
  Edr_WeakRef_getEdr(source->document, &doc);
  // A vanished document is not an error: the copy becomes an empty reference and the result is 0.
  if (doc == nullptr) {
    *destination = {0, nullptr, nullptr};
    return 0;
  }
  Edr_Object *claimed = nullptr;
  long err = source->object != nullptr ? Edr_Obj_claimHandle(doc, source->object, &claimed) : 0;
  // The destination is written only on success, so after a failed claim it holds what it held
  // before. Edr_Event_copy relies on this when it undoes a half-built transition.
  if (err == 0) {
    raiseWeak(source->document);
    *destination = {source->kind, source->document, claimed};
  }
  Edr_destroy(doc);
  return err;
}

// Gives back the object handle while the document lives, then the weak reference. The fields keep
// their old values, so the caller has to clear or free the struct next, as both callers in this
// file do.
void Edr_destroyDomRef(Edr_DomRef *reference) {
  if (reference == nullptr || reference->document == nullptr) return;
  if (reference->object != nullptr) {
    Edr *doc = nullptr;
    Edr_WeakRef_getEdr(reference->document, &doc);
    if (doc != nullptr) {
      Edr_Obj_releaseHandle(doc, reference->object);
      Edr_destroy(doc);
    }
  }
  Edr_WeakRef_destroy(reference->document);
}

// ---------------------------------------------------------------------------------------------------------
// Dispatchers.

long Edr_Event_dispatchErrorActual(Edr *doc, Event_Queue *queue, Edr_Event_Error *error) {
  if (error == nullptr) return kBadArgument;
  WenaxContext *ctx = contextOf(doc);
  auto *e = newPayload<Edr_Event_Error>(ctx);
  if (e == nullptr) {
    Event_Mem_free(nullptr, error->message);
    error->message = nullptr;
    return kNoMemory;
  }
  e->level = error->level;
  e->code = error->code;
  e->message = error->message;
  error->message = nullptr;
  e->document = weakOf(doc);
  return post(ctx, queue, edr_event::kError, e, nullptr);
}

long Edr_Event_dispatchInfoActual(Edr *doc, Event_Queue *queue, const Edr_Event_Information *info, const char *, int,
                                  const char *) {
  if (info == nullptr) return kBadArgument;
  WenaxContext *ctx = contextOf(doc);
  auto *e = newPayload<Edr_Event_Information>(ctx);
  if (e == nullptr) return kNoMemory;
  e->code = info->code;
  e->data = info->data;
  e->document = weakOf(doc);
  // The compare function is chosen from the code alone, plus the document's display mode for added
  // pages; the data value plays no part in merging.
  return post(ctx, queue, edr_event::kInformation, e, infoCompare(doc, info->code));
}

// The caller's request is only read. The event gets its own count on the weak reference, its own
// object claim and its own prompt strings, so the caller still has to release whatever it held
// before.
long Edr_Event_dispatchRequest(Event_Queue *queue, const Edr_Event_Request *request) {
  if (request == nullptr) return kBadArgument;
  auto *r = newPayload<Edr_Event_Request>(nullptr);
  if (r == nullptr) return kNoMemory;
  *r = *request;
  Event_CompareFn compare = nullptr;
  if (r->kind == edr_event::kRequestInput) compare = Edr_Event_compareInputRequest;
  if (r->kind == edr_event::kRequestObject) {
    // The caller's handle stays the caller's; the event claims its own.
    long err = reclaimRequestObject(r, true);
    if (err != 0) {
      // After a failed claim the record still holds the caller's handle and weak reference. Only
      // the block is freed; destroyPayload would release both from under the caller.
      Event_Mem_free(nullptr, r);
      return err;
    }
  } else if (requestHoldsWeak(r->kind)) {
    raiseWeak(r->document);
  }
  if (r->kind == edr_event::kRequestInput) {
    // The prompt strings become the event's own copies.
    const char16_t *prompt = r->prompt;
    // With hasSecond other than 1 the second string is dropped to null, so the event does not
    // carry a pointer into the caller's memory.
    const char16_t *second = r->hasSecond == 1 ? r->second : nullptr;
    r->prompt = prompt != nullptr ? Event_Mem_ustrdup(nullptr, prompt) : nullptr;
    r->second = second != nullptr ? Event_Mem_ustrdup(nullptr, second) : nullptr;
    if ((prompt != nullptr && r->prompt == nullptr) || (second != nullptr && r->second == nullptr)) {
      // The weak reference was already raised above and both string fields now hold own copies or
      // null, so the full destroy is right here, unlike after the failed claim.
      destroyPayload(edr_event::kRequest, r);
      return kNoMemory;
    }
  }
  return post(nullptr, queue, edr_event::kRequest, r, compare);
}

long Edr_Event_dispatchDocument(Event_Queue *queue, const Edr_DomEvent *event) {
  if (event == nullptr) return kBadArgument;
  auto *e = newPayload<Edr_DomEvent>(nullptr);
  if (e == nullptr) return kNoMemory;
  *e = *event;
  return post(nullptr, queue, edr_event::kDocument, e, nullptr);
}

long Edr_Event_dispatchThumb(Edr *doc, Event_Queue *queue, const Edr_Event_Thumbnail *thumbnail) {
  if (thumbnail == nullptr) return kBadArgument;
  WenaxContext *ctx = contextOf(doc);
  auto *e = newPayload<Edr_Event_Thumbnail>(ctx);
  if (e == nullptr) return kNoMemory;
  *e = *thumbnail;
  e->document = weakOf(doc);
  return post(ctx, queue, edr_event::kThumbnail, e, nullptr);
}

// Moves the whole transition into the event. The caller's struct ends up empty on success and on a
// failed allocation alike, so the caller must not release its members after a call with a non-null
// transition.
long Edr_Event_dispatchTransition(Event_Queue *queue, Edr_Event_Transition *transition) {
  if (transition == nullptr) return kBadArgument;
  auto *e = newPayload<Edr_Event_Transition>(nullptr);
  if (e == nullptr) {
    Edr_WeakRef_destroy(transition->document);
    Edr_WeakRef_destroy(transition->parent);
    Url_destroy(transition->url);
    destroyLoadData(transition->loadData);
    Edr_destroyDomRef(&transition->target);
    *transition = {};
    return kNoMemory;
  }
  *e = *transition;
  *transition = {};
  return post(nullptr, queue, edr_event::kTransition, e, nullptr);
}

long Edr_Event_dispatchScriptRun(Event_Queue *queue, Edr_Event_ScriptRun *scriptRun) {
  if (scriptRun == nullptr) return kBadArgument;
  auto *e = newPayload<Edr_Event_ScriptRun>(nullptr);
  if (e == nullptr) {
    Edr_WeakRef_destroy(scriptRun->document);
    scriptRun->document = nullptr;
    return kNoMemory;
  }
  *e = *scriptRun;
  // Once the event has the pointers, the caller's fields are cleared so that the weak reference
  // and the script are not released twice.
  scriptRun->document = nullptr;
  scriptRun->script = nullptr;
  return post(nullptr, queue, edr_event::kScriptRun, e, nullptr);
}

long Edr_Event_dispatchEdrConfirm(Edr *doc, Event_Queue *queue, Edr_ConfirmEvent *confirm) {
  if (confirm == nullptr || queue == nullptr) return kBadArgument;
  // The weak reference lasts only for this call: it is created here, replacing whatever the field
  // held, and dropped below. A copy that has to outlive the call raises its own count in
  // Edr_ConfirmEvent_copy.
  confirm->document = weakOf(doc);
  ConfirmEvent_Request request = {};
  request.kind = confirm::kLifecycle;
  // The answer is written straight into the caller's struct, which must therefore stay in place
  // during the call.
  request.answer = &confirm->answer;
  request.second.payload = confirm;
  request.third.release = Edr_ConfirmEvent_destroy;
  request.fourth.copy = Edr_ConfirmEvent_copy;
  long err = Event_dispatchConfirm(queue, &request);
  Edr_WeakRef_destroy(confirm->document);
  confirm->document = nullptr;
  return err;
}

long Edr_Event_dispatchInfo(Edr *doc, int32_t code, int64_t data) {
  WenaxContext *ctx = contextOf(doc);
  // Without a document the current thread's context is used, so information events can be sent
  // with a null doc. Edr_Event_dispatchError has no such fallback.
  if (ctx == nullptr) ctx = Pal_Thread_context(nullptr);
  // With no queue to post to, the event is dropped and 0 returned, so 0 does not prove that
  // anything was queued.
  if (ctx == nullptr || ctx->eventQueue == nullptr) return 0;
  Edr_Event_Information info = {code, nullptr, data};
  return Edr_Event_dispatchInfoActual(doc, ctx->eventQueue, &info, __FILE__, __LINE__, __func__);
}

long Edr_Event_dispatchError(Edr *doc, int32_t level, long code, const char16_t *message) {
  WenaxContext *ctx = contextOf(doc);
  if (ctx == nullptr || ctx->eventQueue == nullptr) return 0;
  Edr_Event_Error error = {level, code, nullptr, nullptr};
  if (message != nullptr) {
    // The caller keeps its message; the duplicate is handed to Edr_Event_dispatchErrorActual,
    // which frees it or moves it into the event.
    error.message = Event_Mem_ustrdup(ctx, message);
    if (error.message == nullptr) return kNoMemory;
  }
  return Edr_Event_dispatchErrorActual(doc, ctx->eventQueue, &error);
}

// ---------------------------------------------------------------------------------------------------------
// The queue's functions.

void Edr_Event_destroy(Event_Record *event, void *) {
  if (event == nullptr) return;
  destroyPayload(event->type, event->data);
  event->data = nullptr;
}

long Edr_Event_copy(const Event_Record *event, Event_Record *newEvent) {
  if (event == nullptr || newEvent == nullptr) return kBadArgument;
  // Cleared first, and set again only once a copy is complete, so a failed copy leaves no
  // half-built payload for a later destroy to find. Only the data field is written here; the type
  // and the function pointers are up to the caller.
  newEvent->data = nullptr;
  if (event->data == nullptr) return 0;
  switch (event->type) {
    case Event_Type_Error: {
      const auto *from = static_cast<const Edr_Event_Error *>(event->data);
      auto *e = newPayload<Edr_Event_Error>(nullptr);
      if (e == nullptr) return kNoMemory;
      *e = *from;
      e->message = from->message != nullptr ? Event_Mem_ustrdup(nullptr, from->message) : nullptr;
      if (from->message != nullptr && e->message == nullptr) {
        Event_Mem_free(nullptr, e);
        return kNoMemory;
      }
      // The weak reference is raised last, when nothing more can fail. That is why the error path
      // above frees just the block: at that point the document pointer still counts for the source
      // only.
      raiseWeak(e->document);
      newEvent->data = e;
      return 0;
    }
    case Event_Type_Information: {
      auto *e = newPayload<Edr_Event_Information>(nullptr);
      if (e == nullptr) return kNoMemory;
      *e = *static_cast<const Edr_Event_Information *>(event->data);
      raiseWeak(e->document);
      newEvent->data = e;
      return 0;
    }
    case Event_Type_Thumbnail: {
      auto *e = newPayload<Edr_Event_Thumbnail>(nullptr);
      if (e == nullptr) return kNoMemory;
      *e = *static_cast<const Edr_Event_Thumbnail *>(event->data);
      raiseWeak(e->document);
      newEvent->data = e;
      return 0;
    }
    case Event_Type_Request: {
      const auto *from = static_cast<const Edr_Event_Request *>(event->data);
      auto *r = newPayload<Edr_Event_Request>(nullptr);
      if (r == nullptr) return kNoMemory;
      *r = *from;
      if (r->kind == edr_event::kRequestInput) {
        r->prompt = from->prompt != nullptr ? Event_Mem_ustrdup(nullptr, from->prompt) : nullptr;
        r->second =
            from->hasSecond == 1 && from->second != nullptr ? Event_Mem_ustrdup(nullptr, from->second) : nullptr;
        if ((from->prompt != nullptr && r->prompt == nullptr) ||
            (from->hasSecond == 1 && from->second != nullptr && r->second == nullptr)) {
          // One duplicate may have succeeded while the other failed, so both are freed.
          // destroyPayload would be wrong here, because it would also release a weak reference
          // that this copy has not raised yet.
          Event_Mem_free(nullptr, r->prompt);
          Event_Mem_free(nullptr, r->second);
          Event_Mem_free(nullptr, r);
          return kNoMemory;
        }
      }
      if (r->kind == edr_event::kRequestObject) {
        long err = reclaimRequestObject(r, true);
        if (err != 0) {
          // As in Edr_Event_dispatchRequest, the handle and weak reference still belong to the
          // source after a failed claim.
          Event_Mem_free(nullptr, r);
          return err;
        }
      } else if (requestHoldsWeak(r->kind)) {
        raiseWeak(r->document);
      }
      newEvent->data = r;
      return 0;
    }
    case Event_Type_Document: {
      const auto *from = static_cast<const Edr_DomEvent *>(event->data);
      auto *e = newPayload<Edr_DomEvent>(nullptr);
      if (e == nullptr) return kNoMemory;
      *e = *from;
      // The key text is the event's own, so a copy owns a duplicate rather than sharing the block.
      if (keyUpOwnsText(from)) {
        e->data.key.key.text = Event_Mem_ustrdup(nullptr, from->data.key.key.text);
        if (e->data.key.key.text == nullptr) {
          Event_Mem_free(nullptr, e);
          return kNoMemory;
        }
      }
      newEvent->data = e;
      return 0;
    }
    case Event_Type_Transition: {
      const auto *from = static_cast<const Edr_Event_Transition *>(event->data);
      auto *t = newPayload<Edr_Event_Transition>(nullptr);
      if (t == nullptr) return kNoMemory;
      *t = {};
      t->flags = from->flags;
      long err = 0;
      if (from->url != nullptr && (t->url = Url_copy(from->url)) == nullptr) err = kNoMemory;
      if (err == 0 && from->loadData != nullptr) {
        // The load data brings its own copy function. Data without one cannot be duplicated, and
        // the whole copy then fails with 1 instead of sharing the pointer.
        t->loadData = from->loadData->copy != nullptr ? from->loadData->copy(from->loadData) : nullptr;
        if (t->loadData == nullptr) err = kNoMemory;
      }
      // The target is copied last among the steps that can fail. If it fails, t->target is still
      // empty, so only the URL and the load data have to be undone.
      if (err == 0) err = Edr_copyDomRef(&from->target, &t->target);
      if (err != 0) {
        Url_destroy(t->url);
        destroyLoadData(t->loadData);
        Event_Mem_free(nullptr, t);
        return err;
      }
      // The two weak references are taken over only after the fallible steps, so the undo path
      // above never has to release them.
      t->document = from->document;
      t->parent = from->parent;
      raiseWeak(t->document);
      raiseWeak(t->parent);
      newEvent->data = t;
      return 0;
    }
    case Event_Type_ScriptRun: {
      const auto *from = static_cast<const Edr_Event_ScriptRun *>(event->data);
      auto *s = newPayload<Edr_Event_ScriptRun>(nullptr);
      if (s == nullptr) return kNoMemory;
      *s = *from;
      s->script = from->script != nullptr ? Event_Mem_ustrdup(nullptr, from->script) : nullptr;
      if (from->script != nullptr && s->script == nullptr) {
        Event_Mem_free(nullptr, s);
        return kNoMemory;
      }
      raiseWeak(s->document);
      newEvent->data = s;
      return 0;
    }
    // An unknown type with a payload is refused with 16, since sharing its pointer would let two
    // events free one block. The same type without a payload already returned 0 above.
    default:
      return kBadArgument;
  }
}

// Two information events match when their codes are equal and they hold the same weak reference
// pointer; two events without a document match as well. The data values are not compared, so
// events with data 3 and 7 can still match.
int32_t Edr_Event_compare(const Event_Record *newEvent, const Event_Record *pending) {
  if (newEvent == nullptr || pending == nullptr || pending->type != Event_Type_Information ||
      newEvent->data == nullptr || pending->data == nullptr)
    return 0;
  const auto *a = static_cast<const Edr_Event_Information *>(newEvent->data);
  const auto *b = static_cast<const Edr_Event_Information *>(pending->data);
  return a->code == b->code && a->document == b->document ? 1 : 0;
}

// Any two input requests match, whatever their prompts or documents; other request kinds do not.
int32_t Edr_Event_compareInputRequest(const Event_Record *newEvent, const Event_Record *pending) {
  if (newEvent == nullptr || pending == nullptr || newEvent->type != Event_Type_Request ||
      pending->type != Event_Type_Request || newEvent->data == nullptr || pending->data == nullptr)
    return 0;
  const auto *a = static_cast<const Edr_Event_Request *>(newEvent->data);
  const auto *b = static_cast<const Edr_Event_Request *>(pending->data);
  return a->kind == edr_event::kRequestInput && b->kind == edr_event::kRequestInput ? 1 : 0;
}

long Edr_ConfirmEvent_copy(const ConfirmEvent_Request *source, ConfirmEvent_Request *destination) {
  if (source == nullptr || destination == nullptr || source->second.payload == nullptr) return kBadArgument;
  const auto *from = static_cast<const Edr_ConfirmEvent *>(source->second.payload);
  auto *c = static_cast<Edr_ConfirmEvent *>(Pal_Mem_calloc(1, sizeof(Edr_ConfirmEvent)));
  if (c == nullptr) return kNoMemory;
  c->kind = from->kind;
  c->answer = from->answer;
  c->first = confirmOwnsFirst(from->kind) ? dupChars(from->first) : nullptr;
  c->second = confirmOwnsSecond(from->kind) ? dupChars(from->second) : nullptr;
  // A null duplicate counts as a failure only if the kind owns that string and the source had one.
  // Kind 2 with a null first string copies successfully.
  if ((c->first == nullptr && confirmOwnsFirst(from->kind) && from->first != nullptr) ||
      (c->second == nullptr && confirmOwnsSecond(from->kind) && from->second != nullptr)) {
    // The document field is still null from the zeroed allocation, so this cleanup does not touch
    // the source's weak reference.
    freeConfirmPayload(c);
    return kNoMemory;
  }
  c->document = from->document;
  raiseWeak(c->document);
  destination->second.payload = c;
  return 0;
}

void Edr_ConfirmEvent_destroy(ConfirmEvent_Request *request) {
  if (request == nullptr) return;
  freeConfirmPayload(static_cast<Edr_ConfirmEvent *>(request->second.payload));
  request->second.payload = nullptr;
}

// ---------------------------------------------------------------------------------------------------------
// The document's handler on the main queue.

long Edr_Event_registerDocumentHandler(Edr *doc) {
  WenaxContext *ctx = contextOf(doc);
  if (ctx == nullptr || ctx->eventQueue == nullptr) return 0;
  long err = Event_registerHandler(ctx, ctx->eventQueue, Event_Type_Information, documentHandler, doc);
  if (err != 0) return err;
  err = Event_registerHandler(ctx, ctx->eventQueue, Event_Type_Error, documentHandler, doc);
  // Registration is all or nothing: if the error handler cannot be added, the information handler
  // is taken off again and the second call's code returned, so a failed call needs no
  // deregistering.
  if (err != 0) Event_deregisterHandler(ctx->eventQueue, Event_Type_Information, documentHandler, doc);
  return err;
}

// Must run while the document still has its context, since the queue is found through it. The same
// function and document pointer as at registration are passed to identify the entries.
void Edr_Event_deregisterDocumentHandler(Edr *doc) {
  WenaxContext *ctx = contextOf(doc);
  if (ctx == nullptr || ctx->eventQueue == nullptr) return;
  Event_deregisterHandler(ctx->eventQueue, Event_Type_Information, documentHandler, doc);
  Event_deregisterHandler(ctx->eventQueue, Event_Type_Error, documentHandler, doc);
}
