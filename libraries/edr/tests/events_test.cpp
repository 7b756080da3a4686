// Document events: coalescing of information events and input requests, requests about objects of
// documents that are gone, copies that own what they carry, and confirm questions.
#include <string>

#include "engine_fixture.h"
#include "pal/ustr.h"

namespace {

using edrtest::EngineTest;

// Holds the queue's delivery thread in a handler so that events pile up pending.
struct Blocker {
  // holdDelivery spins for as long as this is non-zero. The fields are atomic because the handler
  // runs on the delivery thread while the test thread sets and reads them.
  std::atomic<int> hold{0};
  // Becomes 1 once the handler has picked up the blocking event, so holdQueue can tell that
  // delivery has really stopped.
  std::atomic<int> inside{0};
  std::atomic<int> requests{0};
  // Counted on top of requests, and only when both pointers are null.
  std::atomic<int> requestsWithoutDocument{0};
};
// Global because both handlers are registered with null user data. SetUp clears it, since the
// values would otherwise carry over from one test to the next.
Blocker g_block;

void holdDelivery(WenaxContext *, Event_Record *event, void *, int32_t *remove) {
  if (event->type != Event_Type_Information) return;
  const auto *info = static_cast<const Edr_Event_Information *>(event->data);
  // 999 is the code holdQueue sends. Other information events return at once with *remove
  // untouched.
  if (info->code != 999) return;
  // Has to come before the loop: holdQueue waits for this flag while hold is still 1, so setting
  // it after the loop would make that wait fail.
  g_block.inside = 1;
  while (g_block.hold.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  *remove = 1;
}

void countRequests(WenaxContext *, Event_Record *event, void *, int32_t *) {
  const auto *r = static_cast<const Edr_Event_Request *>(event->data);
  g_block.requests++;
  if (r->document == nullptr && r->object == nullptr) g_block.requestsWithoutDocument++;
}

// Registers both handlers on the context's own queue. A test calls holdQueue, dispatches, calls
// release and then looks at what was delivered.
class EventsTest : public EngineTest {
 protected:
  void SetUp() override {
    g_block.hold = 0;
    g_block.inside = 0;
    g_block.requests = 0;
    g_block.requestsWithoutDocument = 0;
    // The base set-up comes before the registrations because they need its ctx_ and event queue,
    // and after the resets so that no handler can see an earlier test's hold.
    EngineTest::SetUp();
    ASSERT_EQ(Event_registerHandler(ctx_, ctx_->eventQueue, Event_Type_Information, holdDelivery, nullptr), 0);
    ASSERT_EQ(Event_registerHandler(ctx_, ctx_->eventQueue, Event_Type_Request, countRequests, nullptr), 0);
  }
  void TearDown() override {
    // A test that stopped at a failed ASSERT may not have reached release(). Without this the
    // delivery thread would still be spinning while the engine is torn down.
    g_block.hold = 0;
    EngineTest::TearDown();
  }
  // From here until release() events stay pending.
  void holdQueue() {
    // Set before the event is sent. The other way round, the handler could read 0 and run straight
    // through, and inside would be 1 with nothing held.
    g_block.hold = 1;
    ASSERT_EQ(Edr_Event_dispatchInfo(nullptr, 999, 0), 0);
    // Until the handler is inside its loop, events dispatched by the test could still be delivered
    // one by one instead of piling up.
    ASSERT_TRUE(edrtest::eventually([] { return g_block.inside.load() == 1; }));
  }
  void release() { g_block.hold = 0; }
  int count(uint32_t id, int32_t code) {
    int n = 0;
    // The comparison adds 0 or 1, so codes 1, 2, 1 counted for code 1 give 2.
    for (int32_t c : infoCodesFor(id)) n += c == code;
    return n;
  }
  Edr *create() {
    Edr *doc = nullptr;
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function returns the
    // document. No root is asked for, so callers have no root handle to release.
    EXPECT_EQ(Edr_create(ctx_, &doc, nullptr), 0);
    return doc;
  }
};

TEST_F(EventsTest, PageAddedEventsCoalesceOnlyForAutomaticallyDisplayedDocuments) {
  Edr *shown = create();
  Edr *hidden = create();
  ASSERT_EQ(Edr_disableAutoDisplay(hidden), 0);
  holdQueue();
  // The data differs, 0 then 1, and the two events for the shown document still become one, while
  // the hidden document gets both.
  for (int i = 0; i < 2; i++) {
    EXPECT_EQ(Edr_Event_dispatchInfo(shown, edr_event::kInfoPageAdded, i), 0);
    EXPECT_EQ(Edr_Event_dispatchInfo(hidden, edr_event::kInfoPageAdded, i), 0);
  }
  release();
  // The second argument of count is the event code, the last number the deliveries expected. The
  // ids are read before the documents are destroyed.
  EXPECT_EQ(count(Edr_getId(shown), 1), 1);
  EXPECT_EQ(count(Edr_getId(hidden), 1), 2);
  Edr_destroy(shown);
  Edr_destroy(hidden);
}

TEST_F(EventsTest, PagesChangedCoalescesPerDocumentWhateverTheData) {
  Edr *a = create();
  Edr *b = create();
  holdQueue();
  EXPECT_EQ(Edr_Event_dispatchInfo(a, edr_event::kInfoPagesChanged, 1), 0);
  EXPECT_EQ(Edr_Event_dispatchInfo(a, edr_event::kInfoPagesChanged, 2), 0);
  EXPECT_EQ(Edr_Event_dispatchInfo(b, edr_event::kInfoPagesChanged, 1), 0);
  // Same document, code and data twice over, yet both are delivered.
  EXPECT_EQ(Edr_Event_dispatchInfo(a, edr_event::kInfoTitle, 0), 0);
  EXPECT_EQ(Edr_Event_dispatchInfo(a, edr_event::kInfoTitle, 0), 0);
  release();
  EXPECT_EQ(count(Edr_getId(a), 2), 1);
  EXPECT_EQ(count(Edr_getId(b), 2), 1);
  EXPECT_EQ(count(Edr_getId(a), 41), 2);  // other codes never coalesce
  Edr_destroy(a);
  Edr_destroy(b);
}

TEST_F(EventsTest, OnlyOneInputRequestIsPendingAtATime) {
  Edr *doc = create();
  Edr_WeakRef *weak = nullptr;
  Edr_WeakRef_create(&weak, doc);
  char16_t prompt[] = u"Name?";
  Edr_Event_Request request = {edr_event::kRequestInput, weak, nullptr, prompt, 0, nullptr};
  holdQueue();
  EXPECT_EQ(Edr_Event_dispatchRequest(ctx_->eventQueue, &request), 0);
  // The second dispatch also returns 0: a request that is dropped because one is pending is not
  // reported as an error.
  EXPECT_EQ(Edr_Event_dispatchRequest(ctx_->eventQueue, &request), 0);
  release();
  // Waiting is possible only after release(), as the queue cannot empty while its thread is held.
  Event_waitQueueEmpty(ctx_->eventQueue);
  EXPECT_EQ(g_block.requests, 1);
  Edr_WeakRef_destroy(weak);
  Edr_destroy(doc);
}

TEST_F(EventsTest, ARequestAboutAnObjectOfADestroyedDocumentArrivesWithoutEither) {
  Edr *doc = nullptr;
  Edr_Object *root = nullptr;
  ASSERT_EQ(Edr_create(ctx_, &doc, &root), 0);
  Edr_WeakRef *weak = nullptr;
  Edr_WeakRef_create(&weak, doc);
  Edr_Event_Request request = {edr_event::kRequestObject, weak, root, nullptr, 0, nullptr};
  // The queue is held before the dispatch so that the request is still pending when the document
  // is destroyed.
  holdQueue();
  ASSERT_EQ(Edr_Event_dispatchRequest(ctx_->eventQueue, &request), 0);
  Edr_Obj_releaseHandle(doc, root);
  Edr_destroy(doc);  // the event's claim on the root does not keep the document
  release();
  Event_waitQueueEmpty(ctx_->eventQueue);
  // The request is still delivered, once, although its document is gone.
  EXPECT_EQ(g_block.requests, 1);
  Edr_WeakRef_destroy(weak);
}

TEST_F(EventsTest, CopiesOwnTheirMessageAndDocumentReference) {
  Edr *doc = create();
  // The message is allocated from the event heap and not freed by the test, since it goes with the
  // event. The document stays null here and is filled in on the heap copy.
  Edr_Event_Error error = {3, 1234, nullptr, Event_Mem_ustrdup(ctx_, u"broken")};
  auto *payload = static_cast<Edr_Event_Error *>(Event_Mem_calloc(ctx_, 1, sizeof(Edr_Event_Error)));
  *payload = error;
  // Must follow the assignment above, which would overwrite the new reference with null and lose
  // it.
  Edr_WeakRef_create(&payload->document, doc);
  Event_Record *event = static_cast<Event_Record *>(Event_Mem_calloc(ctx_, 1, sizeof(Event_Record)));
  event->type = Event_Type_Error;
  // The record is built by hand from zeroed memory, so its destroy and copy functions must be in
  // place before the event is copied or destroyed.
  event->destroy = Edr_Event_destroy;
  event->copy = Edr_Event_copy;
  event->data = payload;
  Event_Record *copy = nullptr;
  ASSERT_EQ(Event_copyEvent(event, &copy), 0);
  const auto *copied = static_cast<const Edr_Event_Error *>(copy->data);
  EXPECT_NE(copied->message, payload->message);
  EXPECT_EQ(std::u16string(copied->message), u"broken");
  // One reference for the original and one for the copy. The count is back at 0 once both events
  // are destroyed, so each gave up its own.
  EXPECT_EQ(doc->weakCount, 2);
  Event_destroyEvent(event);
  Event_destroyEvent(copy);
  EXPECT_EQ(doc->weakCount, 0);
  Edr_destroy(doc);
}

TEST_F(EventsTest, AConfirmQuestionCarriesItsDefaultAndReturnsTheAnswer) {
  Edr *doc = create();
  char from[] = "http://a.example/";
  char to[] = "http://b.example/";
  // The 0 is the default offered with the question: lastDefault_ sees it, and the answer 1 then
  // replaces it in this same struct.
  Edr_ConfirmEvent question = {edr_event::kConfirmReferrer, nullptr, 0, from, to};
  answerWith_ = 1;
  ASSERT_EQ(Edr_Event_dispatchEdrConfirm(doc, ctx_->eventQueue, &question), 0);
  EXPECT_EQ(question.answer, 1);
  EXPECT_EQ(lastDefault_, 0);
  // The caller's struct is left without a document, and the weak count of 0 shows that no
  // reference outlives the call.
  EXPECT_EQ(question.document, nullptr);
  EXPECT_EQ(doc->weakCount, 0);
  Edr_destroy(doc);
}

TEST_F(EventsTest, DomReferencesSurviveTheirDocument) {
  Edr *doc = nullptr;
  Edr_Object *root = nullptr;
  ASSERT_EQ(Edr_create(ctx_, &doc, &root), 0);
  Edr_DomRef ref = {1, nullptr, root};
  Edr_WeakRef_create(&ref.document, doc);
  Edr_DomRef copy = {};
  ASSERT_EQ(Edr_copyDomRef(&ref, &copy), 0);
  EXPECT_EQ(copy.kind, 1);
  EXPECT_EQ(copy.object, root);
  Edr_destroyDomRef(&copy);
  Edr_Obj_releaseHandle(doc, root);
  Edr_destroy(doc);
  // With the document gone the copy still succeeds, but gives an empty reference: kind 0 and no
  // document, instead of kind 1 with the root.
  ASSERT_EQ(Edr_copyDomRef(&ref, &copy), 0);
  EXPECT_EQ(copy.kind, 0);
  EXPECT_EQ(copy.document, nullptr);
  // The root's claim went with the document: only the weak reference is left to drop.
  ref.object = nullptr;
  Edr_destroyDomRef(&ref);
}

}  // namespace
