// Confirm events with their shared answer state, notify events and authentication events.
#include "event_internal.h"

#include "pal/error.h"
#include "pal/mem.h"
#include "pal/veneers.h"

#include <cstring>

// Posts confirm, notify and authentication events to a queue, each built from its own copy of the
// caller's record. Posting a confirm event can block the poster: the event and its copies share
// one counted ConfirmEvent_State, handlers write the answer there, and whoever drops the last
// reference frees the request's contents and the state. Notify copies share nothing, each owning
// its texts. Authentication events leave copying and destruction to the functions passed in.
struct ConfirmEvent_State {
  Pal_Mutex referenceMutex;
  int32_t references;  // the poster and each live copy of the event
  Pal_Semaphore answered;
  Pal_Mutex lifetimeMutex;  // held by the poster while it reads the result
  int32_t answer;
  void *data;  // returned data of kinds 2 and 4
};

namespace {

char *dupText(const char *text) {
  if (text == nullptr) return nullptr;
  size_t length = Pal_strlen(text) + 1;
  auto *copy = static_cast<char *>(Pal_Mem_malloc(length));
  if (copy != nullptr) std::memcpy(copy, text, length);
  return copy;
}

// Duplicates *text in place; false when out of memory (the field is then NULL).
bool ownText(char **text, bool required) {
  if (*text == nullptr) return !required;
  *text = dupText(*text);
  return *text != nullptr;
}

long createState(WenaxContext *ctx, ConfirmEvent_State **out) {
  *out = nullptr;
  auto *state = static_cast<ConfirmEvent_State *>(Pal_Mem_calloc(1, sizeof(ConfirmEvent_State)));
  if (state == nullptr) return pal_err::kNoMemory;
  long result = Pal_Thread_mutexInit(ctx, &state->referenceMutex);
  if (result == 0) {
    result = Pal_Thread_semaphoreInit(ctx, &state->answered, 0, 1);
    if (result == 0) {
      result = Pal_Thread_mutexInit(ctx, &state->lifetimeMutex);
      if (result == 0) {
        state->references = 1;
        *out = state;
        return 0;
      }
      // Each failure undoes just the steps that had succeeded, in reverse: semaphore, then
      // referenceMutex, then the block.
      Pal_Thread_semaphoreDestroy(&state->answered);
    }
    Pal_Thread_doMutexDestroy(&state->referenceMutex);
  }
  Pal_Mem_free(state);
  return result;
}

// Makes the request's texts (or kind-5 payload) its own; on failure nothing of it is left to free.
long ownRequestData(ConfirmEvent_Request *request) {
  switch (request->kind) {
    case confirm::kQuestion3: {
      bool ok = ownText(&request->second.text, false);
      // The copy stands before ok so that it runs even after an earlier failure. A skipped field
      // would still hold the poster's pointer, and the cleanup below would free it.
      ok = ownText(&request->third.text, false) && ok;
      ok = ownText(&request->fourth.text, false) && ok;
      if (ok) return 0;
      break;
    }
    case confirm::kQuestion2:
      // Both texts are required; until both are copied the fields may still be the poster's.
      if (request->first.text == nullptr || request->second.text == nullptr) {
        request->first.text = request->second.text = nullptr;
        return pal_err::kNoMemory;
      }
      request->first.text = dupText(request->first.text);
      if (request->first.text == nullptr) {
        request->second.text = nullptr;
        return pal_err::kNoMemory;
      }
      if (ownText(&request->second.text, true)) return 0;
      break;
    case confirm::kFileUpload:
      if (ownText(&request->second.text, false)) return 0;
      break;
    case confirm::kLifecycle:
      // The request is both source and target. A failure goes straight back without a call to
      // release, so copy has to undo its own partial work.
      return request->fourth.copy != nullptr ? request->fourth.copy(request, request) : 0;
    default:
      return 0;
  }
  ConfirmEvent_destroySpecificData(request);
  return pal_err::kNoMemory;
}

// Returns the count seen inside the lock, so of several threads dropping at once just one gets 0
// and does the cleanup.
int32_t dropReference(ConfirmEvent_State *state) {
  Pal_Thread_doMutexLock(&state->referenceMutex);
  int32_t left = --state->references;
  Pal_Thread_doMutexUnlock(&state->referenceMutex);
  return left;
}

// Which fields of a notify record hold texts.
constexpr bool firstIsText(int32_t kind) { return kind == 2 || kind == 7; }
// Kind 2 holds a text in both fields, kind 7 in first alone, the others from 0 to 8 in second
// alone.
constexpr bool secondIsText(int32_t kind) { return kind >= 0 && kind <= 8 && kind != 7; }

void freeNotifyTexts(NotifyEvent_Data *data) {
  if (firstIsText(data->kind)) Pal_Mem_free(data->first.text);
  if (secondIsText(data->kind)) Pal_Mem_free(data->second.text);
}

}  // namespace

// Expects texts that the request owns, not the poster's. Kind decides how a field is read: third
// is a text for kQuestion3 but a release function for kLifecycle, so kind must not change once the
// data is set.
void ConfirmEvent_destroySpecificData(ConfirmEvent_Request *request) {
  if (request == nullptr) return;
  switch (request->kind) {
    case confirm::kQuestion3:
      Pal_Mem_free(request->second.text);
      Pal_Mem_free(request->third.text);
      Pal_Mem_free(request->fourth.text);
      request->second.text = request->third.text = request->fourth.text = nullptr;
      break;
    case confirm::kQuestion2:
      Pal_Mem_free(request->first.text);
      Pal_Mem_free(request->second.text);
      request->first.text = request->second.text = nullptr;
      break;
    case confirm::kFileUpload:
      Pal_Mem_free(request->second.text);
      request->second.text = nullptr;
      break;
    case confirm::kLifecycle:
      if (request->third.release != nullptr) request->third.release(request);
      break;
    default:
      break;
  }
}

void ConfirmEvent_destroyInternal(ConfirmEvent_State *state, int32_t kind) {
  if (state == nullptr) return;
  // Waits until the poster has read the result.
  Pal_Thread_doMutexLock(&state->lifetimeMutex);
  Pal_Thread_semaphoreDestroy(&state->answered);
  Pal_Thread_doMutexUnlock(&state->lifetimeMutex);
  Pal_Thread_doMutexDestroy(&state->lifetimeMutex);
  Pal_Thread_doMutexDestroy(&state->referenceMutex);
  // data is NULL if the poster has taken it over; after an interrupted wait it may still be set
  // and is freed here.
  if (kind == confirm::kFileUpload || kind == confirm::kPassword) Pal_Mem_free(state->data);
  Pal_Mem_free(state);
}

// Copies the record but not the texts, which stay shared until the last reference goes.
long ConfirmEvent_copy(const Event_Record *source, Event_Record *copy) {
  if (source == nullptr || copy == nullptr || source->data == nullptr) return pal_err::kBadArgument;
  const auto *request = static_cast<const ConfirmEvent_Request *>(source->data);
  auto *own = static_cast<ConfirmEvent_Request *>(Pal_Mem_malloc(sizeof(ConfirmEvent_Request)));
  if (own == nullptr) return pal_err::kNoMemory;
  *own = *request;
  ConfirmEvent_State *state = request->state;
  Pal_Thread_doMutexLock(&state->referenceMutex);
  state->references++;
  Pal_Thread_doMutexUnlock(&state->referenceMutex);
  copy->data = own;
  return 0;
}

// Runs for the original and for its copies. While other references remain, just this record is
// freed; the shared texts and the state stay.
void ConfirmEvent_destroy(Event_Record *event, void *) {
  if (event == nullptr || event->data == nullptr) return;
  auto *request = static_cast<ConfirmEvent_Request *>(event->data);
  ConfirmEvent_State *state = request->state;
  if (dropReference(state) == 0) {
    // Released before the poster wakes, so that what the request held is gone once it returns.
    ConfirmEvent_destroySpecificData(request);
    Pal_Thread_semaphoreSignal(&state->answered);
    // Blocks on lifetimeMutex until the poster is done. It reads kind from the request, so the
    // request is freed after it.
    ConfirmEvent_destroyInternal(state, request->kind);
  }
  Pal_Mem_free(request);
  event->data = nullptr;
}

// The wait ends when the last copy of the event is destroyed, not when a handler writes its
// answer. If the wait is interrupted, *request->answer is left alone.
long Event_dispatchConfirm(Event_Queue *queue, ConfirmEvent_Request *request) {
  if (queue == nullptr || request == nullptr) return pal_err::kBadArgument;
  // Posted from one of the queue's own handlers, the request would wait for the thread that delivers it.
  if (Event_deliveringOnThisThread(queue)) return pal_err::kBadState;
  WenaxContext *ctx = queue->context;
  auto *event = static_cast<Event_Record *>(Event_Mem_calloc(ctx, 1, sizeof(Event_Record)));
  if (event == nullptr) return pal_err::kNoMemory;
  auto *copy = static_cast<ConfirmEvent_Request *>(Pal_Mem_malloc(sizeof(ConfirmEvent_Request)));
  ConfirmEvent_State *state = nullptr;
  long result = copy != nullptr ? createState(ctx, &state) : pal_err::kNoMemory;
  if (result == 0) {
    *copy = *request;
    copy->state = state;
    // The poster's present value serves as the default: if no handler writes an answer, the same
    // value is handed back.
    state->answer = request->answer != nullptr ? *request->answer : 0;
    result = ownRequestData(copy);
    if (result != 0) ConfirmEvent_destroyInternal(state, copy->kind);
  }
  if (result != 0) {
    Pal_Mem_free(copy);
    Event_Mem_free(ctx, event);
    return result;
  }
  if (!Event_hasHandlerFor(queue, Event_Type_Confirm) && !Event_isFrozen(queue)) {
    // Nobody would answer: the delivery would only destroy the event and hand the default back, after the
    // poster had waited for the delivering thread to reach it behind everything queued before.
    ConfirmEvent_destroySpecificData(copy);
    ConfirmEvent_destroyInternal(state, copy->kind);
    Pal_Mem_free(copy);
    Event_Mem_free(ctx, event);
    return 0;
  }

  // The event's copy may be gone before the poster cleans up; the texts are freed through this.
  ConfirmEvent_Request snapshot = *copy;
  int32_t kind = copy->kind;
  // Handlers write into the state rather than the poster's variable, which may be gone if the
  // poster's wait was interrupted.
  copy->answer = &state->answer;
  void **posterOut = nullptr;
  // These two kinds also return a pointer. It is redirected into the state for the same reason,
  // and the poster's own target is kept for the hand-over below.
  if (kind == confirm::kPassword) {
    posterOut = request->first.out;
    copy->first.out = &state->data;
  } else if (kind == confirm::kFileUpload) {
    posterOut = request->third.out;
    copy->third.out = &state->data;
  }
  event->type = Event_Type_Confirm;
  event->destroy = ConfirmEvent_destroy;
  event->copy = ConfirmEvent_copy;
  event->data = copy;
  // The event's own reference, making two. It must exist before the dispatch, since another thread
  // may destroy the event before Event_dispatch returns.
  Pal_Thread_doMutexLock(&state->referenceMutex);
  state->references++;
  Pal_Thread_doMutexUnlock(&state->referenceMutex);

  result = Event_dispatch(queue, event);

  // Taken before the poster's reference is dropped. Otherwise the last event could reach 0 and
  // free the state before the answer is read.
  Pal_Thread_doMutexLock(&state->lifetimeMutex);
  int32_t left = dropReference(state);
  // With left at 1, one event is alive and its destruction will signal. With left at 0 every event
  // is gone and nobody would signal, so waiting would hang.
  if (left > 0) result = Pal_Thread_semaphoreWaitInterruptible(&state->answered);
  if (result == 0) {
    if (request->answer != nullptr) *request->answer = state->answer;
    // Ownership of the data passes to the poster; clearing the field keeps
    // ConfirmEvent_destroyInternal from freeing it.
    if (posterOut != nullptr && state->data != nullptr) {
      *posterOut = state->data;
      state->data = nullptr;
    }
  }
  // With left above 0, the thread destroying the last event may free the state from here on, so it
  // must not be touched again.
  Pal_Thread_doMutexUnlock(&state->lifetimeMutex);
  if (left == 0) {
    ConfirmEvent_destroySpecificData(&snapshot);
    ConfirmEvent_destroyInternal(state, kind);
  }
  return result;
}

long NotifyEvent_copySpecificData(const NotifyEvent_Data *from, NotifyEvent_Data *to) {
  if (from == nullptr || to == nullptr) return pal_err::kBadArgument;
  *to = *from;
  bool ok = true;
  if (firstIsText(from->kind)) ok = ownText(&to->first.text, false);
  // As for kQuestion3, the copy must run whatever ok says, or freeNotifyTexts could free the
  // source's text.
  if (secondIsText(from->kind)) ok = ownText(&to->second.text, false) && ok;
  if (ok) return 0;
  freeNotifyTexts(to);
  if (firstIsText(from->kind)) to->first.text = nullptr;
  if (secondIsText(from->kind)) to->second.text = nullptr;
  return pal_err::kNoMemory;
}

// Unlike a confirm copy this duplicates the texts, so source and copy can be destroyed in either
// order.
long NotifyEvent_copy(const Event_Record *source, Event_Record *copy) {
  if (source == nullptr || copy == nullptr || source->data == nullptr) return pal_err::kBadArgument;
  auto *own = static_cast<NotifyEvent_Data *>(Pal_Mem_malloc(sizeof(NotifyEvent_Data)));
  if (own == nullptr) return pal_err::kNoMemory;
  long result = NotifyEvent_copySpecificData(static_cast<const NotifyEvent_Data *>(source->data), own);
  if (result != 0) {
    Pal_Mem_free(own);
    return result;
  }
  copy->data = own;
  return 0;
}

void NotifyEvent_destroy(Event_Record *event, void *) {
  if (event == nullptr || event->data == nullptr) return;
  auto *data = static_cast<NotifyEvent_Data *>(event->data);
  freeNotifyTexts(data);
  Pal_Mem_free(data);
  event->data = nullptr;
}

long Event_dispatchNotify(Event_Queue *queue, const NotifyEvent_Data *data) {
  if (queue == nullptr || data == nullptr) return pal_err::kBadArgument;
  WenaxContext *ctx = queue->context;
  auto *event = static_cast<Event_Record *>(Event_Mem_calloc(ctx, 1, sizeof(Event_Record)));
  if (event == nullptr) return pal_err::kNoMemory;
  auto *own = static_cast<NotifyEvent_Data *>(Pal_Mem_malloc(sizeof(NotifyEvent_Data)));
  if (own == nullptr || NotifyEvent_copySpecificData(data, own) != 0) {
    Pal_Mem_free(own);
    Event_Mem_free(ctx, event);
    return pal_err::kNoMemory;
  }
  event->type = Event_Type_Notify;
  event->destroy = NotifyEvent_destroy;
  event->copy = NotifyEvent_copy;
  event->data = own;
  return Event_dispatch(queue, event);
}

// Copies kAuthDataSize bytes whatever data holds, so the caller must supply at least that many.
// Pointers inside are copied as they stand.
long Event_dispatchAuth(Event_Queue *queue, const void *data, Event_DestroyFn destroyFn, Event_CopyFn copyFn) {
  if (queue == nullptr || data == nullptr) return pal_err::kBadArgument;
  WenaxContext *ctx = queue->context;
  auto *event = static_cast<Event_Record *>(Event_Mem_calloc(ctx, 1, sizeof(Event_Record)));
  if (event == nullptr) return pal_err::kNoMemory;
  void *own = Event_Mem_malloc(ctx, event::kAuthDataSize);
  if (own == nullptr) {
    Event_Mem_free(ctx, event);
    return pal_err::kNoMemory;
  }
  std::memcpy(own, data, event::kAuthDataSize);
  event->type = Event_Type_Authentication;
  event->destroy = destroyFn;
  event->copy = copyFn;
  event->data = own;
  if (copyFn != nullptr) {
    // copyFn gets NULL as its target and has to accept that; NotifyEvent_copy, for one, would
    // return kBadArgument. If it fails, destroyFn is not called.
    long result = copyFn(event, nullptr);
    if (result != 0) {
      Event_Mem_free(ctx, own);
      Event_Mem_free(ctx, event);
      return result;
    }
  }
  return Event_dispatch(queue, event);
}
