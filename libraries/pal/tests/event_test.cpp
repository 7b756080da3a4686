// Event queues: delivery threads, coalescing, freezing, handlers and default handlers, copies, load.
#include "event_internal.h"

#include "pal/error.h"
#include "pal/worker.h"
#include "runtime_fixture.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Exercises the event queues of a runtime context: which thread delivers, when equal events merge,
// how a frozen queue refuses, and who frees an event. makeEvent builds a record whose destroy
// callback bumps a counter, Event_dispatch hands it to a queue, and a handler notes the delivery
// in the struct passed as its user pointer. The counter then shows how many events were freed,
// whether delivered, merged or refused. Queues made with kDeliverOnWaiter hold their events until
// a thread waits or finalises, which removes timing from those tests; the others deliver on
// another thread, so results are read after a wait, a join or a drain.
class EventTest : public rt::ContextTest {
 protected:
  void finaliseServices() override {
    // The document queue goes first because it borrows the main queue's memory, and the worker
    // pool goes last because document events are delivered by its jobs. Tests that never make a
    // document queue leave the slot null, and finalising it must still return 0.
    EXPECT_EQ(Event_finalise(&doc_), 0);
    EXPECT_EQ(Event_finalise(&ctx_->eventQueue), 0);
    EXPECT_EQ(Worker_finalise(ctx_), 0);
  }
  // Fills the context's own slot, where later queues look for the memory they share. With options
  // 0 the queue gets a processor thread; with kDeliverOnWaiter it has none and the waiting thread
  // delivers.
  Event_Queue *mainQueue(int32_t options = 0) {
    EXPECT_EQ(Event_initialiseWithOptions(ctx_, &ctx_->eventQueue, options), 0);
    return ctx_->eventQueue;
  }
  // A queue such as a document's, finalised before the main one.
  Event_Queue *docQueue(int32_t options = 0) {
    // Needs mainQueue first, since creating a queue in a context without a main one fails with
    // kBadState.
    EXPECT_EQ(Event_initialiseWithOptions(ctx_, &doc_, options), 0);
    return doc_;
  }

  Event_Queue *doc_ = nullptr;
};

// What a test event carries: who counts its destruction, and a key for comparing.
struct Payload {
  // Points at a counter in the test, which must outlive the events that refer to it.
  std::atomic<int> *destroyed;
  int key;
};

void destroyPayload(Event_Record *event, void *) {
  auto *p = static_cast<Payload *>(event->data);
  (*p->destroyed)++;
  // The counter is reached through p, so it has to be bumped before p is freed.
  Pal_Mem_free(p);
}

// Returns 1 for equal, unlike memcmp: keys 7 and 7 give 1, keys 7 and 8 give 0. Both events must
// carry a Payload, as nothing here checks it.
int32_t sameKey(const Event_Record *a, const Event_Record *b) {
  return static_cast<Payload *>(a->data)->key == static_cast<Payload *>(b->data)->key ? 1 : 0;
}

// The record comes from the context's event memory and the payload from the plain allocator,
// matching the Pal_Mem_free in destroyPayload. Event_dispatch takes the result over even when it
// refuses it, so callers free an event themselves only if they never dispatch it.
Event_Record *makeEvent(WenaxContext *ctx, int32_t type, std::atomic<int> *destroyed, int key = 0,
                        bool comparable = false) {
  auto *event = static_cast<Event_Record *>(Event_Mem_calloc(ctx, 1, sizeof(Event_Record)));
  auto *p = static_cast<Payload *>(Pal_Mem_malloc(sizeof(Payload)));
  p->destroyed = destroyed;
  p->key = key;
  // The type arrives as a plain integer so that a test can also post one without a handler, such
  // as 42.
  event->type = static_cast<Event_Type>(type);
  event->destroy = destroyPayload;
  event->data = p;
  // Zeroed memory leaves compare null otherwise, and such an event is queued even when an equal
  // one is pending.
  if (comparable) event->compare = sameKey;
  return event;
}

// Keys and thread names are written under the mutex; tests read them without it once the queue has
// been waited on and no delivery can be writing.
struct Seen {
  std::mutex m;
  std::vector<int> keys;
  std::vector<std::string> threads;
  std::atomic<int> calls{0};
};

void recordHandler(WenaxContext *, Event_Record *event, void *user, int32_t *) {
  auto *seen = static_cast<Seen *>(user);
  std::lock_guard<std::mutex> lock(seen->m);
  seen->keys.push_back(static_cast<Payload *>(event->data)->key);
  // A thread may have no name, and building a std::string from null is undefined, so an empty
  // string stands in.
  const char *name = Pal_Thread_getName(Pal_Thread_self());
  seen->threads.push_back(name != nullptr ? name : "");
  seen->calls++;
}

TEST_F(EventTest, TheMainQueueDeliversOnItsEventProcessorThread) {
  Event_Queue *q = mainQueue();
  EXPECT_NE(q->processor, nullptr);
  // Options were 0, so the queue itself set the flag for delivery on a thread.
  EXPECT_EQ(q->options & event::kDeliverOnThread, event::kDeliverOnThread);
  Seen seen;
  std::atomic<int> destroyed{0};
  ASSERT_EQ(Event_registerHandler(ctx_, q, Event_Type_Information, recordHandler, &seen), 0);
  for (int i = 0; i < 5; ++i) ASSERT_EQ(Event_dispatch(q, makeEvent(ctx_, Event_Type_Information, &destroyed, i)), 0);
  // Delivery runs on another thread; without this wait the vectors below would be read while the
  // handler still fills them.
  EXPECT_EQ(Event_waitQueueEmpty(q), 0);
  EXPECT_EQ(seen.keys, (std::vector<int>{0, 1, 2, 3, 4}));
  for (const std::string &t : seen.threads) EXPECT_EQ(t, "Event processor");
  EXPECT_EQ(destroyed.load(), 5);
  // seen lives on this stack while the queue lasts until teardown, so the handler comes off before
  // the test returns.
  EXPECT_EQ(Event_deregisterHandler(q, Event_Type_Information, recordHandler, &seen), 0);
}

TEST_F(EventTest, ADocumentQueueDeliversOnDetachedWorkerJobs) {
  mainQueue();
  // The pool must run before the first dispatch, because a document queue has no processor thread
  // and hands each delivery to a worker job.
  ASSERT_EQ(Worker_initialise(ctx_), 0);
  Event_Queue *doc = docQueue();
  EXPECT_EQ(doc->memory, ctx_->eventQueue->memory);  // borrowed from the main queue
  EXPECT_EQ(doc->processor, nullptr);
  Seen seen;
  std::atomic<int> destroyed{0};
  ASSERT_EQ(Event_registerHandler(ctx_, doc, Event_Type_Document, recordHandler, &seen), 0);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Event_dispatch(doc, makeEvent(ctx_, Event_Type_Document, &destroyed, i)), 0);
  EXPECT_EQ(Event_waitQueueEmpty(doc), 0);
  EXPECT_EQ(seen.calls.load(), 3);
  // The handler sees the name of the delivery job, which tells these calls apart from the main
  // queue's "Event processor".
  for (const std::string &t : seen.threads) EXPECT_EQ(t, "emptyEventProcessor");
  EXPECT_EQ(destroyed.load(), 3);
  EXPECT_EQ(Event_deregisterHandler(doc, Event_Type_Document, recordHandler, &seen), 0);
}

// Covers the failure path of a queue that depends on worker jobs: the caller gets kStopping, and
// the event is destroyed by the queue rather than handed back.
TEST_F(EventTest, WithoutAWorkerPoolAJobQueueRefusesAndDestroysTheEvent) {
  mainQueue();
  Event_Queue *doc = docQueue();
  std::atomic<int> destroyed{0};
  EXPECT_EQ(Event_dispatch(doc, makeEvent(ctx_, Event_Type_Error, &destroyed)), worker::kStopping);
  EXPECT_EQ(destroyed.load(), 1);
  // The refused event must not stay linked, or teardown would come upon a record that is already
  // destroyed. It is counted in failed instead.
  EXPECT_EQ(doc->pending, nullptr);
  EXPECT_EQ(doc->failed, 1);
}

TEST_F(EventTest, AQueueWithoutAMainQueueCannotBeMade) {
  Event_Queue *doc = nullptr;
  // This test skips mainQueue, so the context has no queue to borrow memory from. The slot must
  // stay null on failure.
  EXPECT_EQ(Event_initialise(ctx_, &doc), pal_err::kBadState);
  EXPECT_EQ(doc, nullptr);
  EXPECT_EQ(Event_initialise(nullptr, &doc), pal_err::kBadArgument);
  EXPECT_EQ(Event_initialise(ctx_, nullptr), pal_err::kBadArgument);
}

TEST_F(EventTest, EqualPendingEventsCoalesceButOneUnderDeliveryDoesNot) {
  // No thread takes events off this queue before the wait, so what is pending at each dispatch is
  // certain and the merge can be checked step by step.
  Event_Queue *q = mainQueue(event::kDeliverOnWaiter);
  EXPECT_EQ(q->processor, nullptr);
  Seen seen;
  std::atomic<int> destroyed{0};
  ASSERT_EQ(Event_registerHandler(ctx_, q, Event_Type_Information, recordHandler, &seen), 0);
  ASSERT_EQ(Event_dispatch(q, makeEvent(ctx_, Event_Type_Information, &destroyed, 7, true)), 0);
  // A merged event still counts as accepted: the caller sees 0, though the record is destroyed at
  // once.
  ASSERT_EQ(Event_dispatch(q, makeEvent(ctx_, Event_Type_Information, &destroyed, 7, true)), 0);
  EXPECT_EQ(destroyed.load(), 1);  // the second was equal to a pending one
  ASSERT_EQ(Event_dispatch(q, makeEvent(ctx_, Event_Type_Information, &destroyed, 8, true)), 0);
  // An event with key 7 is pending and has a compare function, but this newcomer has none, so the
  // two are not merged.
  ASSERT_EQ(Event_dispatch(q, makeEvent(ctx_, Event_Type_Information, &destroyed, 7, false)), 0);
  EXPECT_EQ(destroyed.load(), 1);   // a different key, and an event without a compare function, queue
  EXPECT_EQ(seen.calls.load(), 0);  // nothing is delivered until someone waits
  EXPECT_EQ(Event_waitQueueEmpty(q), 0);
  // Posted were 7, 7, 8 and 7; the second was merged, which leaves 7, 8, 7 in posting order. The
  // one merged and the three delivered make four destroyed.
  EXPECT_EQ(seen.keys, (std::vector<int>{7, 8, 7}));
  EXPECT_EQ(destroyed.load(), 4);
  EXPECT_EQ(Event_deregisterHandler(q, Event_Type_Information, recordHandler, &seen), 0);
}

struct Reposter {
  Event_Queue *queue;
  std::atomic<int> *destroyed;
  std::atomic<int> calls{0};
  // Stays -1 until the handler has posted, so a handler that never ran cannot pass for a
  // successful dispatch. A plain long is enough because this queue delivers on the test's own
  // thread.
  long repost = -1;
};

// While its event is being delivered, posts an equal one: it must queue, not coalesce.
void repostHandler(WenaxContext *ctx, Event_Record *, void *user, int32_t *) {
  auto *r = static_cast<Reposter *>(user);
  // calls++ yields the old value, so only the first call, which sees 0, posts again. Without that
  // condition each delivery would add another event and the queue would never empty.
  if (r->calls++ == 0) r->repost = Event_dispatch(r->queue, makeEvent(ctx, Event_Type_Request, r->destroyed, 1, true));
}

TEST_F(EventTest, AnEventPostedDuringTheDeliveryOfAnEqualOneIsQueued) {
  Event_Queue *q = mainQueue(event::kDeliverOnWaiter);
  std::atomic<int> destroyed{0};
  Reposter r{q, &destroyed};
  ASSERT_EQ(Event_registerHandler(ctx_, q, Event_Type_Request, repostHandler, &r), 0);
  ASSERT_EQ(Event_dispatch(q, makeEvent(ctx_, Event_Type_Request, &destroyed, 1, true)), 0);
  // One wait covers both events: the queue is not empty while the one posted by the handler is
  // still pending.
  EXPECT_EQ(Event_waitQueueEmpty(q), 0);
  EXPECT_EQ(r.repost, 0);
  // The first call posts the second event, and that event causes the second call. Had it been
  // merged with the one under delivery, there would be only one call.
  EXPECT_EQ(r.calls.load(), 2);
  EXPECT_EQ(destroyed.load(), 2);
  EXPECT_EQ(Event_deregisterHandler(q, Event_Type_Request, repostHandler, &r), 0);
}

TEST_F(EventTest, AFrozenQueueRefusesWith56AndDestroysTheEventOnce) {
  // Refusal has to be the same with a processor thread (0) and without one (kDeliverOnWaiter).
  for (int32_t options : {0, event::kDeliverOnWaiter}) {
    Event_Queue *q = mainQueue(options);
    std::atomic<int> destroyed{0};
    EXPECT_EQ(Event_isFrozen(q), 0);
    Event_freeze(q);
    EXPECT_EQ(Event_isFrozen(q), 1);
    EXPECT_EQ(Event_dispatch(q, makeEvent(ctx_, Event_Type_Error, &destroyed)), event::kFrozen);
    EXPECT_EQ(destroyed.load(), 1);
    // Finalising clears the context's slot, which lets the next round make a queue with other
    // options there.
    EXPECT_EQ(Event_finalise(&ctx_->eventQueue), 0);
    EXPECT_EQ(ctx_->eventQueue, nullptr);
  }
  mainQueue();  // for the fixture
}

struct Once {
  std::atomic<int> calls{0};
};

// Setting the last parameter to 1 asks the queue to drop this handler once the call returns.
void removeAfterFirst(WenaxContext *, Event_Record *, void *user, int32_t *remove) {
  static_cast<Once *>(user)->calls++;
  *remove = 1;
}

TEST_F(EventTest, AHandlerThatSetsItsRemoveFlagIsNotCalledAgain) {
  Event_Queue *q = mainQueue(event::kDeliverOnWaiter);
  Once once;
  std::atomic<int> destroyed{0};
  ASSERT_EQ(Event_registerHandler(ctx_, q, Event_Type_Thumbnail, removeAfterFirst, &once), 0);
  ASSERT_EQ(Event_dispatch(q, makeEvent(ctx_, Event_Type_Thumbnail, &destroyed)), 0);
  // Both events are queued before anything is delivered, so the second is already waiting when the
  // first call sets the flag.
  ASSERT_EQ(Event_dispatch(q, makeEvent(ctx_, Event_Type_Thumbnail, &destroyed)), 0);
  Event_waitQueueEmpty(q);
  EXPECT_EQ(once.calls.load(), 1);
  // Removed: deregistering it finds nothing.
  EXPECT_EQ(Event_deregisterHandler(q, Event_Type_Thumbnail, removeAfterFirst, &once), event::kNoSuchHandler);
}

TEST_F(EventTest, DefaultHandlersTakeOnlyWhatNoRegisteredHandlerTook) {
  Event_Queue *q = mainQueue(event::kDeliverOnWaiter);
  Seen regular;
  Seen fallback;
  Seen other;
  std::atomic<int> destroyed{0};
  ASSERT_EQ(Event_registerDefaultHandler(q, Event_Type_Error, recordHandler, &fallback), 0);
  // A type has a single default slot. The function is the same, but a different user pointer is
  // enough to make this another handler, so it is refused.
  EXPECT_EQ(Event_registerDefaultHandler(q, Event_Type_Error, recordHandler, &other), event::kDefaultSlotTaken);
  // Registration checks the type: 10 is refused here, whereas Event_dispatch below accepts an
  // event of type 42.
  EXPECT_EQ(Event_registerDefaultHandler(q, 10, recordHandler, &other), pal_err::kBadArgument);
  ASSERT_EQ(Event_registerHandler(ctx_, q, Event_Type_Error, recordHandler, &regular), 0);
  ASSERT_EQ(Event_dispatch(q, makeEvent(ctx_, Event_Type_Error, &destroyed, 1)), 0);
  Event_waitQueueEmpty(q);
  EXPECT_EQ(regular.calls.load(), 1);
  EXPECT_EQ(fallback.calls.load(), 0);
  ASSERT_EQ(Event_deregisterHandler(q, Event_Type_Error, recordHandler, &regular), 0);
  EXPECT_EQ(Event_deregisterHandler(q, Event_Type_Error, recordHandler, &regular), event::kNoSuchHandler);
  ASSERT_EQ(Event_dispatch(q, makeEvent(ctx_, Event_Type_Error, &destroyed, 2)), 0);
  // An event type with neither kind of handler is simply destroyed.
  ASSERT_EQ(Event_dispatch(q, makeEvent(ctx_, Event_Type_Transition, &destroyed, 3)), 0);
  ASSERT_EQ(Event_dispatch(q, makeEvent(ctx_, 42, &destroyed, 4)), 0);
  Event_waitQueueEmpty(q);
  // Event 1 went to the regular handler, and events 3 and 4 have other types, which leaves only 2
  // for the fallback. All four are destroyed all the same.
  EXPECT_EQ(fallback.keys, (std::vector<int>{2}));
  EXPECT_EQ(destroyed.load(), 4);
  // Removal compares the user pointer too: &other was refused earlier and so is not in the slot,
  // although the function matches.
  EXPECT_EQ(Event_deregisterDefaultHandler(q, Event_Type_Error, recordHandler, &other), event::kNoSuchHandler);
  EXPECT_EQ(Event_deregisterDefaultHandler(q, Event_Type_Error, recordHandler, &fallback), 0);
  EXPECT_EQ(Event_deregisterDefaultHandler(q, Event_Type_Error, recordHandler, &fallback), event::kNoSuchHandler);
  ASSERT_EQ(Event_registerDefaultHandler(q, Event_Type_Error, recordHandler, &other), 0);  // free again
  ASSERT_EQ(Event_dispatch(q, makeEvent(ctx_, Event_Type_Error, &destroyed, 5)), 0);
  Event_waitQueueEmpty(q);
  EXPECT_EQ(other.keys, (std::vector<int>{5}));
}

void removeDefaultAfterFirst(WenaxContext *, Event_Record *, void *user, int32_t *remove) {
  static_cast<Once *>(user)->calls++;
  *remove = 1;
}

// Differs from a regular handler, which is gone once it sets the flag: here the slot keeps its
// entry, is skipped in delivery, and can be taken by the next registration without
// kDefaultSlotTaken.
TEST_F(EventTest, ADefaultHandlerThatRemovesItselfStaysInItsSlotUnused) {
  Event_Queue *q = mainQueue(event::kDeliverOnWaiter);
  Once once;
  Seen next;
  std::atomic<int> destroyed{0};
  ASSERT_EQ(Event_registerDefaultHandler(q, Event_Type_ScriptRun, removeDefaultAfterFirst, &once), 0);
  ASSERT_EQ(Event_dispatch(q, makeEvent(ctx_, Event_Type_ScriptRun, &destroyed)), 0);
  ASSERT_EQ(Event_dispatch(q, makeEvent(ctx_, Event_Type_ScriptRun, &destroyed)), 0);
  Event_waitQueueEmpty(q);
  EXPECT_EQ(once.calls.load(), 1);
  // Removed but still there: its owner deregisters it, or another takes the slot.
  ASSERT_EQ(Event_registerDefaultHandler(q, Event_Type_ScriptRun, recordHandler, &next), 0);
  EXPECT_EQ(Event_deregisterDefaultHandler(q, Event_Type_ScriptRun, recordHandler, &next), 0);
}

// entered tells the test that the handler is running, and release keeps it there until the test
// lets go.
struct Blocking {
  rt::Gate entered;
  rt::Gate release;
  std::atomic<int> calls{0};
};

void blockingHandler(WenaxContext *, Event_Record *, void *user, int32_t *) {
  auto *b = static_cast<Blocking *>(user);
  b->calls++;
  // The count is raised before the gate opens, so a test that has passed entered already sees this
  // call.
  b->entered.open();
  b->release.wait();
}

TEST_F(EventTest, DeregisteringWaitsForTheCallInProgressAndThenNeverCallsAgain) {
  // Delivery must be on another thread here: a handler blocking on the test's own thread would
  // never be released.
  Event_Queue *q = mainQueue();
  Blocking b;
  std::atomic<int> destroyed{0};
  ASSERT_EQ(Event_registerHandler(ctx_, q, Event_Type_Notify, blockingHandler, &b), 0);
  ASSERT_EQ(Event_dispatch(q, makeEvent(ctx_, Event_Type_Notify, &destroyed)), 0);
  b.entered.wait();
  // This one waits behind the blocked call. It would reach the handler if deregistering did not
  // take effect, and make the count 2.
  ASSERT_EQ(Event_dispatch(q, makeEvent(ctx_, Event_Type_Notify, &destroyed)), 0);
  std::atomic<bool> done{false};
  std::thread deregistering([&] {
    EXPECT_EQ(Event_deregisterHandler(q, Event_Type_Notify, blockingHandler, &b), 0);
    done = true;
  });
  // That something has not happened cannot be signalled, so the other thread gets 20 ms in which
  // it could wrongly return.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(done.load());
  b.release.open();
  deregistering.join();
  Event_waitQueueEmpty(q);
  // Only the blocked call was made; the second event found no handler but was still destroyed.
  EXPECT_EQ(b.calls.load(), 1);
  EXPECT_EQ(destroyed.load(), 2);
}

struct SelfRemover {
  Event_Queue *queue;
  std::atomic<int> calls{0};
  long result = -1;
};

void deregisterSelf(WenaxContext *, Event_Record *, void *user, int32_t *) {
  auto *s = static_cast<SelfRemover *>(user);
  s->calls++;
  // Deregistering normally waits for the call in progress, which here is this very call. It must
  // return 0 without waiting.
  s->result = Event_deregisterHandler(s->queue, Event_Type_Error, deregisterSelf, s);
}

TEST_F(EventTest, AHandlerDeregisteringItselfDoesNotHang) {
  Event_Queue *q = mainQueue(event::kDeliverOnWaiter);
  SelfRemover s{q};
  std::atomic<int> destroyed{0};
  ASSERT_EQ(Event_registerHandler(ctx_, q, Event_Type_Error, deregisterSelf, &s), 0);
  ASSERT_EQ(Event_dispatch(q, makeEvent(ctx_, Event_Type_Error, &destroyed)), 0);
  // Queued before delivery starts, so it shows that a handler removed during the first event is
  // not called for the second.
  ASSERT_EQ(Event_dispatch(q, makeEvent(ctx_, Event_Type_Error, &destroyed)), 0);
  Event_waitQueueEmpty(q);
  EXPECT_EQ(s.calls.load(), 1);
  EXPECT_EQ(s.result, 0);
}

long copyPayload(const Event_Record *source, Event_Record *copy) {
  auto *from = static_cast<Payload *>(source->data);
  // A negative key is the test's switch for failure; 77 is a value the test can recognise when
  // Event_copyEvent passes it on.
  if (from->key < 0) return 77;
  // The new block keeps the same counter pointer, so destroying the original and the copy both
  // count in one place.
  auto *p = static_cast<Payload *>(Pal_Mem_malloc(sizeof(Payload)));
  *p = *from;
  copy->data = p;
  return 0;
}

TEST_F(EventTest, CopiesGetTheirOwnTypeData) {
  mainQueue(event::kDeliverOnWaiter);
  std::atomic<int> destroyed{0};
  Event_Record *event = makeEvent(ctx_, Event_Type_Document, &destroyed, 5);
  event->copy = copyPayload;
  Event_Record *copy = nullptr;
  ASSERT_EQ(Event_copyEvent(event, &copy), 0);
  EXPECT_EQ(copy->type, Event_Type_Document);
  EXPECT_EQ(copy->destroy, event->destroy);
  // Both records have the same destroy function, so shared data would be freed twice.
  EXPECT_NE(copy->data, event->data);
  EXPECT_EQ(static_cast<Payload *>(copy->data)->key, 5);
  Event_destroyEvent(copy);
  static_cast<Payload *>(event->data)->key = -1;  // its copy function now fails
  // copy still holds the address of the record destroyed above, so the null check shows that a
  // failing call clears the output.
  EXPECT_EQ(Event_copyEvent(event, &copy), 77);
  EXPECT_EQ(copy, nullptr);
  Event_destroyEvent(event);
  // One for the copy and one for the original; the failed attempt adds nothing.
  EXPECT_EQ(destroyed.load(), 2);

  // An authentication event without a copy function copies its 16 bytes.
  auto *auth = static_cast<Event_Record *>(Event_Mem_calloc(ctx_, 1, sizeof(Event_Record)));
  auth->type = Event_Type_Authentication;
  auth->data = Event_Mem_malloc(ctx_, event::kAuthDataSize);
  // Copies exactly the 16 characters without the terminator, so the check below must use memcmp
  // and not a string comparison.
  std::memcpy(auth->data, "0123456789abcdef", event::kAuthDataSize);
  ASSERT_EQ(Event_copyEvent(auth, &copy), 0);
  EXPECT_NE(copy->data, auth->data);
  EXPECT_EQ(std::memcmp(copy->data, "0123456789abcdef", event::kAuthDataSize), 0);
  Event_destroyEvent(copy);
  Event_destroyEvent(auth);
  // Every record and the authentication data have been given back by now, so the first bitmap word
  // must be 0 again.
  EXPECT_EQ(ctx_->eventQueue->memory->bitmap[0], 0u);
}

TEST_F(EventTest, FinalisingFreesPendingEventsAndHandlersStillRegistered) {
  Event_Queue *q = mainQueue(event::kDeliverOnWaiter);
  Seen seen;
  std::atomic<int> destroyed{0};
  ASSERT_EQ(Event_registerHandler(ctx_, q, Event_Type_Error, recordHandler, &seen), 0);
  for (int i = 0; i < 4; ++i) ASSERT_EQ(Event_dispatch(q, makeEvent(ctx_, Event_Type_Error, &destroyed, i)), 0);
  // Nobody has waited on this queue, so finalising has to deliver the four pending events itself.
  // It also disposes of the handler, which is why seen needs no deregistration.
  EXPECT_EQ(Event_finalise(&ctx_->eventQueue), 0);
  EXPECT_EQ(seen.calls.load(), 4);  // delivered on the way out
  EXPECT_EQ(destroyed.load(), 4);
  mainQueue();
}

TEST_F(EventTest, TheShutdownCallbackFreezesAndDrainsTheQueue) {
  Event_Queue *q = mainQueue();
  Seen seen;
  std::atomic<int> destroyed{0};
  ASSERT_EQ(Event_registerHandler(ctx_, q, Event_Type_Error, recordHandler, &seen), 0);
  for (int i = 0; i < 20; ++i) ASSERT_EQ(Event_dispatch(q, makeEvent(ctx_, Event_Type_Error, &destroyed, i)), 0);
  // Returns only when the queue is drained, so the 20 calls can be checked without
  // Event_waitQueueEmpty.
  EXPECT_EQ(ShutdownCallbacks_finalise(ctx_), 0);
  EXPECT_EQ(Event_isFrozen(q), 1);
  EXPECT_EQ(seen.calls.load(), 20);
  EXPECT_EQ(Event_dispatch(q, makeEvent(ctx_, Event_Type_Error, &destroyed)), event::kFrozen);
  // The 20 delivered events and the one refused after the freeze.
  EXPECT_EQ(destroyed.load(), 21);
  ASSERT_EQ(ShutdownCallbacks_initialise(ctx_), 0);
}

TEST_F(EventTest, ManyPostersOnTheMainAndADocumentQueueUnderLoad) {
  Event_Queue *q = mainQueue();
  ASSERT_EQ(Worker_initialise(ctx_), 0);
  Event_Queue *doc = docQueue();
  Seen onMain;
  Seen onDoc;
  std::atomic<int> destroyed{0};
  ASSERT_EQ(Event_registerHandler(ctx_, q, Event_Type_Information, recordHandler, &onMain), 0);
  ASSERT_EQ(Event_registerHandler(ctx_, doc, Event_Type_Information, recordHandler, &onDoc), 0);
  constexpr int kThreads = 4;
  constexpr int kEach = 1500;
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        // Alternates queues, with odd threads starting on the other one. As kEach is even, each
        // thread sends 750 events to each queue.
        Event_Queue *target = (i + t) % 2 == 0 ? q : doc;
        ASSERT_EQ(Event_dispatch(target, makeEvent(ctx_, Event_Type_Information, &destroyed, i)), 0);
        // Waits at i = 0, 500 and 1000 while other threads keep posting; threads 0 and 2 wait on
        // the main queue, 1 and 3 on the document's.
        if (i % 500 == 0) Event_waitQueueEmpty(target);
      }
    });
  }
  // Posting must be over before the final waits, or an event could arrive after a queue was found
  // empty.
  for (auto &p : posters) p.join();
  Event_waitQueueEmpty(q);
  Event_waitQueueEmpty(doc);
  EXPECT_EQ(onMain.calls.load() + onDoc.calls.load(), kThreads * kEach);
  // 4 * 1500 = 6000 events, split evenly, gives 3000 on each queue.
  EXPECT_EQ(onMain.calls.load(), kThreads * kEach / 2);
  EXPECT_EQ(destroyed.load(), kThreads * kEach);
  for (const std::string &t : onDoc.threads) EXPECT_EQ(t, "emptyEventProcessor");
  EXPECT_EQ(Event_deregisterHandler(q, Event_Type_Information, recordHandler, &onMain), 0);
  EXPECT_EQ(Event_deregisterHandler(doc, Event_Type_Information, recordHandler, &onDoc), 0);
}

struct Inside {
  Event_Queue *queue;
  // Event_finalise takes the address of the slot, not the queue, because it clears the slot on
  // success.
  Event_Queue **slot;
  // The results start at -1, which is not the expected code, so a call that was never made fails
  // the checks.
  std::atomic<long> wait{-1};
  std::atomic<long> finalise{-1};
  std::atomic<long> confirm{-1};
};

// A handler waiting for, finalising or asking through its own queue would wait for itself.
void waitInside(WenaxContext *, Event_Record *, void *user, int32_t *) {
  auto *in = static_cast<Inside *>(user);
  in->wait = Event_waitQueueEmpty(in->queue);
  in->finalise = Event_finalise(in->slot);
  ConfirmEvent_Request request = {};
  request.kind = confirm::kBare;
  in->confirm = Event_dispatchConfirm(in->queue, &request);
}

TEST_F(EventTest, AHandlerCannotWaitForItsOwnQueue) {
  // With 0 the handler runs on the processor thread, with kDeliverOnWaiter on the thread inside
  // Event_waitQueueEmpty; the refusal must work for both.
  for (int32_t options : {0, event::kDeliverOnWaiter}) {
    Event_Queue *q = mainQueue(options);
    Inside in{q, &ctx_->eventQueue};
    std::atomic<int> destroyed{0};
    ASSERT_EQ(Event_registerHandler(ctx_, q, Event_Type_Error, waitInside, &in), 0);
    ASSERT_EQ(Event_dispatch(q, makeEvent(ctx_, Event_Type_Error, &destroyed)), 0);
    EXPECT_EQ(Event_waitQueueEmpty(q), 0);
    EXPECT_EQ(in.wait.load(), pal_err::kBadState);
    EXPECT_EQ(in.finalise.load(), pal_err::kBadState);
    EXPECT_EQ(in.confirm.load(), pal_err::kBadState);
    // The refused finalise must leave the slot alone. From outside the handler the same call then
    // succeeds.
    EXPECT_EQ(ctx_->eventQueue, q);
    EXPECT_EQ(Event_finalise(&ctx_->eventQueue), 0);
  }
  mainQueue();
}

}  // namespace
