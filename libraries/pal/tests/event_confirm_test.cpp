// Confirm events (answers, returned data, copies answered later, stop requests), notify and
// authentication events.
#include "event_internal.h"

#include "pal/error.h"
#include "runtime_fixture.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Posts events through a queue created for each test and checks both what handlers see and what
// returns to the poster. A confirm post works on its own copy of the request: handlers write the
// answer and any returned data through pointers in the event's data, and the dispatch returns when
// the event and its copies are gone or a stop request ends the wait. Notify and authentication
// tests drain the queue before they read what a handler recorded. Handler state lives on the
// test's stack, so a handler is deregistered before its state goes out of scope.
class ConfirmTest : public rt::ContextTest {
 protected:
  void SetUp() override {
    rt::ContextTest::SetUp();
    ASSERT_EQ(Event_initialise(ctx_, &ctx_->eventQueue), 0);
    q_ = ctx_->eventQueue;
  }
  void finaliseServices() override { EXPECT_EQ(Event_finalise(&ctx_->eventQueue), 0); }

  Event_Queue *q_ = nullptr;
};

// The test sets answer and password before posting; the handler fills texts and pointers under m.
// The pointers are kept only to compare addresses, since the event's copies they refer to may be
// gone by then.
struct Answerer {
  int32_t answer = 0;
  const char *password = nullptr;  // handed back for kinds 2 and 4
  std::mutex m;
  std::vector<std::string> texts;
  std::vector<const void *> pointers;
};

void answerNow(WenaxContext *, Event_Record *event, void *user, int32_t *) {
  auto *a = static_cast<Answerer *>(user);
  auto *request = static_cast<ConfirmEvent_Request *>(event->data);
  *request->answer = a->answer;
  std::vector<char *> texts;
  // The kind decides which members hold texts: second to fourth for kQuestion3, first and second
  // for kQuestion2. Other kinds leave the list empty, because their members may hold something
  // other than text.
  if (request->kind == confirm::kQuestion3) texts = {request->second.text, request->third.text, request->fourth.text};
  if (request->kind == confirm::kQuestion2) texts = {request->first.text, request->second.text};
  {
    std::lock_guard<std::mutex> lock(a->m);
    for (char *t : texts) {
      a->texts.push_back(t != nullptr ? t : "(null)");
      a->pointers.push_back(t);
    }
  }
  // The place for returned data also depends on the kind: first for a password, third for a file
  // upload. For other kinds it stays null and nothing is allocated.
  void **out = request->kind == confirm::kPassword     ? request->first.out
               : request->kind == confirm::kFileUpload ? request->third.out
                                                       : nullptr;
  if (out != nullptr && a->password != nullptr) {
    // The size includes the terminator. The block comes from Pal_Mem_malloc because the poster
    // that receives it releases it with Pal_Mem_free.
    size_t n = std::strlen(a->password) + 1;
    auto *copy = static_cast<char *>(Pal_Mem_malloc(n));
    std::memcpy(copy, a->password, n);
    *out = copy;
  }
}

TEST_F(ConfirmTest, AHandlerAnswersAndThePosterReadsTheAnswer) {
  Answerer a;
  a.answer = 7;
  ASSERT_EQ(Event_registerHandler(ctx_, q_, Event_Type_Confirm, answerNow, &a), 0);
  char t1[] = "Title", t2[] = "Question", t3[] = "Detail";
  ConfirmEvent_Request request = {};
  int32_t answer = 1;
  request.kind = confirm::kQuestion3;
  request.answer = &answer;
  request.second.text = t1;
  request.third.text = nullptr;  // any of the three may be missing
  request.fourth.text = t3;
  EXPECT_EQ(Event_dispatchConfirm(q_, &request), 0);
  EXPECT_EQ(answer, 7);
  ASSERT_EQ(a.texts.size(), 3u);
  EXPECT_EQ(a.texts, (std::vector<std::string>{"Title", "(null)", "Detail"}));
  EXPECT_NE(a.pointers[0], t1);        // the event's own copies
  EXPECT_EQ(request.second.text, t1);  // the poster's request is left as it was

  request = {};
  request.kind = confirm::kQuestion2;
  request.answer = &answer;
  request.first.text = t1;
  request.second.text = t2;
  a.answer = 3;
  EXPECT_EQ(Event_dispatchConfirm(q_, &request), 0);
  EXPECT_EQ(answer, 3);
  EXPECT_EQ(Event_deregisterHandler(q_, Event_Type_Confirm, answerNow, &a), 0);
}

// A result of 0 does not prove that somebody answered: with no handler the poster's own 42 simply
// stays in place. Only the frozen queue shows up in the result, and there too the answer is left
// untouched.
TEST_F(ConfirmTest, WithoutAHandlerThePosterGetsItsDefaultAndAFrozenQueueRefuses) {
  ConfirmEvent_Request request = {};
  int32_t answer = 42;
  request.kind = confirm::kBare;
  request.answer = &answer;
  EXPECT_EQ(Event_dispatchConfirm(q_, &request), 0);
  EXPECT_EQ(answer, 42);
  Event_freeze(q_);
  answer = 5;
  EXPECT_EQ(Event_dispatchConfirm(q_, &request), event::kFrozen);
  EXPECT_EQ(answer, 5);
}

// Holds the delivering thread inside an information handler until released.
struct Blocker {
  std::mutex m;
  std::condition_variable cv;
  bool entered = false;
  bool released = false;
  // The flag is set under the mutex, so the change cannot slip in between the waiter's test of it
  // and its going to sleep.
  void release() {
    std::lock_guard<std::mutex> lock(m);
    released = true;
    cv.notify_all();
  }
};

// Announces through entered that delivery has reached this handler, then keeps the delivering
// thread here. The wait tests released before sleeping, so a release that came first is not lost.
void blockDelivery(WenaxContext *, Event_Record *, void *user, int32_t *) {
  auto *b = static_cast<Blocker *>(user);
  std::unique_lock<std::mutex> lock(b->m);
  b->entered = true;
  b->cv.notify_all();
  b->cv.wait(lock, [b] { return b->released; });
}

void answerNine(WenaxContext *, Event_Record *event, void *, int32_t *) {
  *static_cast<ConfirmEvent_Request *>(event->data)->answer = 9;
}

// Posts a confirm request from another thread; true when it came back before the wait ran out. The blocker,
// when given, is released either way, so that a poster still waiting can end.
bool confirmReturns(Event_Queue *q, int32_t *answer, long *result, Blocker *blocker) {
  auto done = std::async(std::launch::async, [q, answer] {
    ConfirmEvent_Request request = {};
    request.kind = confirm::kBare;
    request.answer = answer;
    return Event_dispatchConfirm(q, &request);
  });
  // The 30 seconds only bound a failing run. The release must come before done.get(), which has no
  // time limit of its own, and on success it also lets the held information handler finish.
  bool returned = done.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  if (blocker != nullptr) blocker->release();
  *result = done.get();
  return returned;
}

TEST_F(ConfirmTest, WithoutAnAnswererThePosterDoesNotWaitForTheEventsQueuedBeforeIt) {
  Blocker b;
  ASSERT_EQ(Event_registerHandler(ctx_, q_, Event_Type_Information, blockDelivery, &b), 0);
  Answerer gone;
  ASSERT_EQ(Event_registerHandler(ctx_, q_, Event_Type_Confirm, answerNow, &gone), 0);
  // Registering and then deregistering leaves a queue that once had a Confirm handler. The post
  // must go by who can answer now, not by that past.
  ASSERT_EQ(Event_deregisterHandler(q_, Event_Type_Confirm, answerNow, &gone), 0);
  auto *info = static_cast<Event_Record *>(Event_Mem_calloc(ctx_, 1, sizeof(Event_Record)));
  ASSERT_NE(info, nullptr);
  info->type = Event_Type_Information;
  ASSERT_EQ(Event_dispatch(q_, info), 0);
  {
    std::unique_lock<std::mutex> lock(b.m);
    // Without this wait the confirm request could be posted before the queue is held, and the test
    // would pass without showing anything.
    b.cv.wait(lock, [&b] { return b.entered; });
  }
  // The deregistered handler answers nothing: the default comes back while the queue is still held.
  int32_t answer = 42;
  long result = -1;
  EXPECT_TRUE(confirmReturns(q_, &answer, &result, &b));
  EXPECT_EQ(result, 0);
  EXPECT_EQ(answer, 42);
  // The blocker was released inside confirmReturns. Draining the queue here finishes the
  // information event before the next part begins.
  Event_waitQueueEmpty(q_);

  // A default handler answers: the request is delivered.
  ASSERT_EQ(Event_registerDefaultHandler(q_, Event_Type_Confirm, answerNine, nullptr), 0);
  answer = 42;
  EXPECT_TRUE(confirmReturns(q_, &answer, &result, nullptr));
  EXPECT_EQ(result, 0);
  EXPECT_EQ(answer, 9);
  EXPECT_EQ(Event_deregisterDefaultHandler(q_, Event_Type_Confirm, answerNine, nullptr), 0);
  EXPECT_EQ(Event_deregisterHandler(q_, Event_Type_Information, blockDelivery, &b), 0);
}

TEST_F(ConfirmTest, AQuestionWithTwoTextsNeedsBoth) {
  char t1[] = "only";
  ConfirmEvent_Request request = {};
  int32_t answer = 0;
  request.kind = confirm::kQuestion2;
  request.answer = &answer;
  request.first.text = t1;
  // second.text is null. kQuestion2 reports that as kNoMemory, whereas kQuestion3 passes a missing
  // text on to the handler as null.
  EXPECT_EQ(Event_dispatchConfirm(q_, &request), pal_err::kNoMemory);
  EXPECT_STREQ(t1, "only");
  EXPECT_EQ(Event_dispatchConfirm(nullptr, &request), pal_err::kBadArgument);
}

TEST_F(ConfirmTest, ThePasswordAndFileUploadDataReachThePoster) {
  Answerer a;
  a.answer = 1;
  a.password = "s3cret";
  ASSERT_EQ(Event_registerHandler(ctx_, q_, Event_Type_Confirm, answerNow, &a), 0);
  ConfirmEvent_Request request = {};
  int32_t answer = 0;
  void *password = nullptr;
  request.kind = confirm::kPassword;
  request.value = 99;
  request.answer = &answer;
  request.first.out = &password;
  EXPECT_EQ(Event_dispatchConfirm(q_, &request), 0);
  ASSERT_NE(password, nullptr);
  EXPECT_STREQ(static_cast<char *>(password), "s3cret");
  // The returned data now belongs to the poster, which has to free it.
  Pal_Mem_free(password);

  char name[] = "upload.txt";
  void *returned = nullptr;
  request = {};
  request.kind = confirm::kFileUpload;
  request.answer = &answer;
  request.first.value = 1;
  request.second.text = name;
  request.third.out = &returned;
  EXPECT_EQ(Event_dispatchConfirm(q_, &request), 0);
  ASSERT_NE(returned, nullptr);
  Pal_Mem_free(returned);

  // A poster that gives no place: the data is freed with the state.
  request.third.out = nullptr;
  EXPECT_EQ(Event_dispatchConfirm(q_, &request), 0);
  EXPECT_EQ(Event_deregisterHandler(q_, Event_Type_Confirm, answerNow, &a), 0);
}

// Copies the event and answers it later from another thread.
struct Deferred {
  std::mutex m;
  Event_Record *copy = nullptr;
  // Atomic so that the test thread can poll it without taking m.
  std::atomic<int> copied{0};
};

// Runs on delivery and leaves the request unanswered. The copy is stored before copied becomes 1,
// so whoever sees 1 and then takes the mutex finds the pointer set. If copying fails, the
// assertion returns early and copied stays 0, which the test's polling then reports.
void keepCopy(WenaxContext *, Event_Record *event, void *user, int32_t *) {
  auto *d = static_cast<Deferred *>(user);
  Event_Record *copy = nullptr;
  ASSERT_EQ(Event_copyEvent(event, &copy), 0);
  std::lock_guard<std::mutex> lock(d->m);
  d->copy = copy;
  d->copied = 1;
}

TEST_F(ConfirmTest, ACopyAnsweredFromAnotherThreadWakesThePoster) {
  Deferred d;
  ASSERT_EQ(Event_registerHandler(ctx_, q_, Event_Type_Confirm, keepCopy, &d), 0);
  std::atomic<bool> returned{false};
  int32_t answer = 0;
  void *password = nullptr;
  long result = -1;
  std::thread poster([&] {
    ConfirmEvent_Request request = {};
    request.kind = confirm::kPassword;
    request.answer = &answer;
    request.first.out = &password;
    result = Event_dispatchConfirm(q_, &request);
    returned = true;
  });
  ASSERT_TRUE(rt::eventually([&d] { return d.copied.load() == 1; }));
  Event_waitQueueEmpty(q_);  // the original event is destroyed; the copy keeps the poster waiting
  // Gives a poster that was woken too early the time to set returned. A slow machine can only hide
  // such an error here, not cause a false failure.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(returned.load());
  // The answer and the text are written before the copy is destroyed, because destroying it is
  // what lets the poster go on and read them.
  std::thread answering([&d] {
    std::lock_guard<std::mutex> lock(d.m);
    auto *request = static_cast<ConfirmEvent_Request *>(d.copy->data);
    *request->answer = 11;
    auto *text = static_cast<char *>(Pal_Mem_malloc(4));
    std::memcpy(text, "pwd", 4);
    *request->first.out = text;
    Event_destroyEvent(d.copy);
  });
  answering.join();
  poster.join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(answer, 11);
  ASSERT_NE(password, nullptr);
  EXPECT_STREQ(static_cast<char *>(password), "pwd");
  Pal_Mem_free(password);
  EXPECT_EQ(Event_deregisterHandler(q_, Event_Type_Confirm, keepCopy, &d), 0);
}

// Shared by the test and the posting thread. The result starts at -1, which differs from both
// success and the expected stop code only once the dispatch has returned, and the answer starts at
// the default the poster should keep.
struct StopPoster {
  Event_Queue *queue;
  int32_t answer = 3;
  std::atomic<long> result{-1};
};

// Thread body for Pal_Thread_create. The poster is a Pal_Thread here because the stop request is
// made through that thread's handle. The request lives on this function's stack and is gone once
// the wait ends, while the handler's copy of the event lives on.
void postAndWait(void *arg) {
  auto *s = static_cast<StopPoster *>(arg);
  ConfirmEvent_Request request = {};
  request.kind = confirm::kBare;
  request.answer = &s->answer;
  s->result = Event_dispatchConfirm(s->queue, &request);
}

TEST_F(ConfirmTest, AStopRequestEndsTheWaitWith51) {
  Deferred d;
  ASSERT_EQ(Event_registerHandler(ctx_, q_, Event_Type_Confirm, keepCopy, &d), 0);
  StopPoster s{q_};
  Pal_Thread *thread = nullptr;
  ASSERT_EQ(Pal_Thread_create(ctx_, &thread, 1, postAndWait, &s, "poster", 0), 0);
  // Once the copy exists it holds the poster, and nobody answers it before the join, so the stop
  // request is what ends the wait.
  ASSERT_TRUE(rt::eventually([&d] { return d.copied.load() == 1; }));
  EXPECT_EQ(Pal_Thread_shutdown(thread), 0);
  EXPECT_EQ(Pal_Thread_join(thread), 0);
  EXPECT_EQ(s.result.load(), pal_err::kStopRequested);
  // A stopped wait brings no answer back: the poster keeps its 3.
  EXPECT_EQ(s.answer, 3);
  // The copy outlives the poster and frees the shared state when it goes.
  {
    std::lock_guard<std::mutex> lock(d.m);
    *static_cast<ConfirmEvent_Request *>(d.copy->data)->answer = 9;
    Event_destroyEvent(d.copy);
  }
  EXPECT_EQ(Event_deregisterHandler(q_, Event_Type_Confirm, keepCopy, &d), 0);
}

// Counts the hook calls for one payload. Setting copyResult to a nonzero value makes the copy hook
// fail.
struct Lifecycle {
  int copies = 0;
  int releases = 0;
  long copyResult = 0;
};

// The call is counted before the result is returned, so failed copies count too. The payload has
// to be carried over to the destination, since the release hook finds the counters only through
// the request it is given.
long lifecycleCopy(const ConfirmEvent_Request *source, ConfirmEvent_Request *destination) {
  auto *l = static_cast<Lifecycle *>(source->second.payload);
  l->copies++;
  destination->second.payload = l;
  return l->copyResult;
}

void lifecycleRelease(ConfirmEvent_Request *request) { static_cast<Lifecycle *>(request->second.payload)->releases++; }

TEST_F(ConfirmTest, LifecycleRequestsBringTheirOwnCopyAndReleaseHooks) {
  Lifecycle l;
  ConfirmEvent_Request request = {};
  int32_t answer = 0;
  request.kind = confirm::kLifecycle;
  request.answer = &answer;
  request.second.payload = &l;
  request.third.release = lifecycleRelease;
  request.fourth.copy = lifecycleCopy;
  // No handler is registered, yet the request is copied once and released once, so the hooks run
  // in pairs even when nobody can answer.
  EXPECT_EQ(Event_dispatchConfirm(q_, &request), 0);
  EXPECT_EQ(l.copies, 1);
  EXPECT_EQ(l.releases, 1);
  l.copyResult = 1234;
  // The copy hook's own code becomes the result of the dispatch.
  EXPECT_EQ(Event_dispatchConfirm(q_, &request), 1234);
  EXPECT_EQ(l.copies, 2);
  EXPECT_EQ(l.releases, 1);  // nothing was made to release
}

// The three vectors grow together, one entry per event, so the same index means the same event in
// each. The texts are taken as strings during delivery; the text pointers inside data are kept
// only for comparing addresses.
struct NotifySeen {
  std::mutex m;
  std::vector<NotifyEvent_Data> data;
  std::vector<std::string> first;
  std::vector<std::string> second;
};

void notifyHandler(WenaxContext *, Event_Record *event, void *user, int32_t *) {
  auto *s = static_cast<NotifySeen *>(user);
  auto *d = static_cast<NotifyEvent_Data *>(event->data);
  std::lock_guard<std::mutex> lock(s->m);
  s->data.push_back(*d);
  // first holds a text only for kinds 2 and 7. For others it may be a number, such as the 3 of the
  // failed image, which must not be read as a pointer. An empty string keeps the indexes in step.
  s->first.push_back(d->kind == 2 || d->kind == 7 ? d->first.text : "");
  // second holds a text for kinds 0 to 8 except 7; kind 9 carries numbers in both places.
  s->second.push_back(d->kind >= 0 && d->kind <= 8 && d->kind != 7 ? d->second.text : "");
}

TEST_F(ConfirmTest, NotifyEventsCarryTheirOwnTextsByKind) {
  NotifySeen seen;
  ASSERT_EQ(Event_registerHandler(ctx_, q_, Event_Type_Notify, notifyHandler, &seen), 0);
  char url[] = "file:///missing.png";
  char control[] = "choose";
  char a[] = "a", b[] = "b";
  NotifyEvent_Data image = {notify::kImageFailed, 5, {}, {}, 0, 0};
  image.first.value = 3;
  image.second.text = url;
  NotifyEvent_Data reset = {notify::kFileSelectReset, 6, {}, {}, 0, 0};
  reset.first.text = control;
  NotifyEvent_Data both = {2, 7, {}, {}, 0, 0};
  both.first.text = a;
  both.second.text = b;
  NotifyEvent_Data released = {notify::kRenderBufferReleased, 8, {}, {}, 1, 2};
  released.first.value = 0x1234;
  released.second.value = 0x5678;
  for (const NotifyEvent_Data *d : {&image, &reset, &both, &released}) EXPECT_EQ(Event_dispatchNotify(q_, d), 0);
  // Once the queue is empty the handler has finished with all four events, so the vectors can be
  // read without the lock.
  Event_waitQueueEmpty(q_);
  ASSERT_EQ(seen.data.size(), 4u);
  EXPECT_EQ(seen.second[0], "file:///missing.png");
  EXPECT_NE(seen.data[0].second.text, url);
  EXPECT_EQ(seen.data[0].first.value, 3);
  EXPECT_EQ(seen.first[1], "choose");
  EXPECT_EQ(seen.first[2], "a");
  EXPECT_EQ(seen.second[2], "b");
  EXPECT_EQ(seen.data[3].first.value, 0x1234);  // kind 9 has no texts: a plain copy
  EXPECT_EQ(seen.data[3].second.value, 0x5678);
  EXPECT_EQ(seen.data[3].extra2, 2u);

  NotifyEvent_Data copy;
  // The copy gets its own allocated texts, which the caller frees one by one with Pal_Mem_free.
  ASSERT_EQ(NotifyEvent_copySpecificData(&both, &copy), 0);
  EXPECT_NE(copy.first.text, both.first.text);
  EXPECT_STREQ(copy.second.text, "b");
  Pal_Mem_free(copy.first.text);
  Pal_Mem_free(copy.second.text);
  EXPECT_EQ(Event_deregisterHandler(q_, Event_Type_Notify, notifyHandler, &seen), 0);
}

struct AuthSeen {
  std::atomic<int> calls{0};
  unsigned char bytes[16] = {};
};

void authHandler(WenaxContext *, Event_Record *event, void *user, int32_t *) {
  auto *s = static_cast<AuthSeen *>(user);
  std::memcpy(s->bytes, event->data, 16);
  s->calls++;
}

// Returns 66 only when called without a destination. Since the test expects 66 from the dispatch,
// the copy function must be called with a null copy while posting, as a question whether the event
// may be posted.
long refuseCopy(const Event_Record *, Event_Record *copy) { return copy == nullptr ? 66 : 0; }

std::atomic<int> authDestroyed{0};
// The data is released as event memory. The null context makes Event_Mem_free work without one
// from the caller.
void destroyAuth(Event_Record *event, void *) {
  authDestroyed++;
  Event_Mem_free(nullptr, event->data);
}

TEST_F(ConfirmTest, AuthenticationEventsCarrySixteenBytes) {
  authDestroyed = 0;
  AuthSeen seen;
  ASSERT_EQ(Event_registerHandler(ctx_, q_, Event_Type_Authentication, authHandler, &seen), 0);
  const unsigned char data[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  EXPECT_EQ(Event_dispatchAuth(q_, data, nullptr, nullptr), 0);
  Event_waitQueueEmpty(q_);
  EXPECT_EQ(seen.calls.load(), 1);
  EXPECT_EQ(std::memcmp(seen.bytes, data, 16), 0);
  // A copy function that refuses the posting cancels it.
  EXPECT_EQ(Event_dispatchAuth(q_, data, destroyAuth, refuseCopy), 66);
  // A refused posting does not run the destroy function either; the accepted one below runs it
  // exactly once.
  EXPECT_EQ(authDestroyed.load(), 0);
  EXPECT_EQ(Event_dispatchAuth(q_, data, destroyAuth, nullptr), 0);
  Event_waitQueueEmpty(q_);
  EXPECT_EQ(seen.calls.load(), 2);
  EXPECT_EQ(authDestroyed.load(), 1);
  EXPECT_EQ(Event_deregisterHandler(q_, Event_Type_Authentication, authHandler, &seen), 0);
}

}  // namespace
