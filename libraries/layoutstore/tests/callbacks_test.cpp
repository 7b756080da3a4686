// Display callbacks: dispatch over a document's sets, the first set waking the manager, removal by all five
// values, the default set of new documents, and the callbacks addressed by handle.
#include "layoutstore/displaycallbacks.h"

#include "store_fixture.h"

namespace {

using storetest::StoreTest;
using storetest::Timers;

// Passed as the user pointer, this records the calls in order, so one comparison checks both who
// was called and in what sequence.
struct Calls {
  std::vector<std::pair<int, int32_t>> log;  // (set, value or already-called flag)
  long answer[2] = {0, 0};
};

// Each Set yields a function with its own address. That lets two registrations with the same user
// pointer be told apart, both in the log and on removal.
template <int Set>
long documentUpdate(void *user, int32_t, int32_t, const Edr_Display_Update *, int32_t, int32_t value, void *) {
  auto *c = static_cast<Calls *>(user);
  c->log.push_back({Set, value});
  return c->answer[Set];
}
template <int Set>
long thumbnailUpdate(void *user, const Edr_Display_Update *, int32_t, int32_t already) {
  auto *c = static_cast<Calls *>(user);
  c->log.push_back({Set, already});
  return 0;
}
// 9 here and 8 in onDemand are just log marks that cannot be confused with sets 0 and 1.
long movieFrame(void *user, const Edr_Display_Update *, int32_t, int32_t value) {
  static_cast<Calls *>(user)->log.push_back({9, value});
  return 0;
}
void onDemand(void *user, const Edr_Display_Update *, int32_t state) {
  static_cast<Calls *>(user)->log.push_back({8, state});
}

class DisplayCallbacks : public StoreTest {
 protected:
  bool idleSeen(int times) {
    return storetest::eventually([&] {
      // Waits before taking mutex_; waiting with it held would block any handler that needs the
      // mutex to add to seen_.
      Event_waitQueueEmpty(ctx_->eventQueue);
      std::lock_guard<std::mutex> lock(mutex_);
      int n = 0;
      for (const storetest::Info &i : seen_) n += i.code == edr_manager::kInfoLayoutIdle;
      return n >= times;
    });
  }
};

TEST_F(DisplayCallbacks, DispatchStopsAtTheFirstFailureAndNeedsAFunction) {
  Edr_Display_Update update = {doc_, 0, 0, {0, 0, 1, 1}};
  // With no set registered, a valid update gives kNoFunction, while a null update is a bad
  // argument.
  EXPECT_EQ(Edr_Display_documentUpdate(3, 0, &update, 0, 1, nullptr), edr_display::kNoFunction);
  EXPECT_EQ(Edr_Display_movieFrameUpdate(&update, 0, 0), edr_display::kNoFunction);
  EXPECT_EQ(Edr_Display_thumbnailUpdate(&update, 0), edr_display::kNoFunction);
  EXPECT_EQ(Edr_Display_movieFrameUpdate(nullptr, 0, 0), edr_display::kBadArgument);
  Calls calls;
  // A nonzero answer from the first set must end the dispatch and come back unchanged as the
  // result.
  calls.answer[0] = 7;
  // The sets complement each other: only the second has a movie function and only the first an
  // on-demand one. Each of those calls must therefore pass over the set with the null entry and
  // log once.
  ASSERT_EQ(Edr_Display_registerUpdateFns(doc_, &calls, documentUpdate<0>, nullptr, thumbnailUpdate<0>, onDemand), 0);
  ASSERT_EQ(Edr_Display_registerUpdateFns(doc_, &calls, documentUpdate<1>, movieFrame, thumbnailUpdate<1>, nullptr), 0);
  EXPECT_EQ(Edr_Display_documentUpdate(3, 0, &update, 0, 5, nullptr), 7);
  EXPECT_EQ(calls.log, (std::vector<std::pair<int, int32_t>>{{0, 5}})) << "the second set is not called";
  calls.log.clear();
  calls.answer[0] = 0;
  EXPECT_EQ(Edr_Display_documentUpdate(3, 0, &update, 0, 6, nullptr), 0);
  EXPECT_EQ(Edr_Display_thumbnailUpdate(&update, 0), 0);
  EXPECT_EQ(Edr_Display_movieFrameUpdate(&update, 1, 2), 0);
  Edr_Display_onDemandLoadingStateUpdate(&update, 4);
  EXPECT_EQ(calls.log, (std::vector<std::pair<int, int32_t>>{{0, 6}, {1, 6}, {0, 0}, {1, 1}, {9, 2}, {8, 4}}))
      << "the second thumbnail function hears that the first one ran";
  // A set differing in any one value is not removed.
  ASSERT_EQ(Edr_Display_deregisterUpdateFns(doc_, &calls, documentUpdate<0>, nullptr, thumbnailUpdate<0>, nullptr), 0);
  // The removal before this one differs in the on-demand function, this one in the user pointer.
  // Both return 0, so a removal that matches nothing is not an error; the two log entries below
  // show that both sets are still there.
  ASSERT_EQ(Edr_Display_deregisterUpdateFns(doc_, nullptr, documentUpdate<0>, nullptr, thumbnailUpdate<0>, onDemand), 0);
  calls.log.clear();
  EXPECT_EQ(Edr_Display_documentUpdate(3, 0, &update, 0, 1, nullptr), 0);
  EXPECT_EQ(calls.log.size(), 2u);
  ASSERT_EQ(Edr_Display_deregisterUpdateFns(doc_, &calls, documentUpdate<0>, nullptr, thumbnailUpdate<0>, onDemand), 0);
  calls.log.clear();
  EXPECT_EQ(Edr_Display_documentUpdate(3, 0, &update, 0, 1, nullptr), 0);
  EXPECT_EQ(calls.log, (std::vector<std::pair<int, int32_t>>{{1, 1}}));
  EXPECT_EQ(Edr_Display_registerUpdateFns(nullptr, &calls, nullptr, nullptr, nullptr, nullptr), 0);
  // Sets a host leaves behind go with the document.
}

TEST_F(DisplayCallbacks, OnlyTheFirstRegistrationWakesTheManager) {
  Calls calls;
  // Counts are compared with this starting value, as the fixture may have registered timers
  // already.
  int before = Timers::instance().registered;
  ASSERT_EQ(Edr_Display_registerUpdateFns(doc_, &calls, documentUpdate<0>, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(Timers::instance().registered, before + 1);
  // The first wake-up is run to its end before the second registration. Otherwise an unchanged
  // count could merely mean that the first timer was still pending.
  Timers::instance().fire(ctx_, doc_);
  ASSERT_TRUE(idleSeen(1));
  ASSERT_EQ(Edr_Display_registerUpdateFns(doc_, &calls, documentUpdate<1>, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(Timers::instance().registered, before + 1) << "a second set does not";
  // Both sets are removed to empty the list; the next registration then counts as a first one and
  // adds a timer again.
  ASSERT_EQ(Edr_Display_deregisterUpdateFns(doc_, &calls, documentUpdate<0>, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(Edr_Display_deregisterUpdateFns(doc_, &calls, documentUpdate<1>, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(Edr_Display_registerUpdateFns(doc_, &calls, documentUpdate<1>, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(Timers::instance().registered, before + 2) << "the first set of an empty list again does";
}

TEST_F(DisplayCallbacks, NewDocumentsGetTheDefaultSet) {
  Calls calls;
  DisplayUpdate_State *registry = ctx_->displayUpdateCallbacks;
  ASSERT_NE(registry, nullptr);
  registry->defaultUser = &calls;
  // Only the thumbnail default is set, so the new document answers thumbnail updates but gives
  // kNoFunction for document updates.
  registry->defaultThumbnailUpdate = thumbnailUpdate<0>;
  Edr *doc = nullptr;
  ASSERT_EQ(Edr_create(ctx_, &doc, nullptr), 0);
  Edr_Display_Update update = {doc, 0, 0, {}};
  EXPECT_EQ(Edr_Display_documentUpdate(3, 0, &update, 0, 1, nullptr), edr_display::kNoFunction);
  EXPECT_EQ(Edr_Display_thumbnailUpdate(&update, 3), 0);
  EXPECT_EQ(calls.log.size(), 1u);
  Edr_destroy(doc);
  // Defaults changed now reach the next document created, whose document update then succeeds with
  // 0, the answer in calls.
  registry->defaultDocumentUpdate = documentUpdate<0>;
  ASSERT_EQ(Edr_create(ctx_, &doc, nullptr), 0);
  update.document = doc;
  EXPECT_EQ(Edr_Display_documentUpdate(3, 0, &update, 0, 1, nullptr), 0);
  // Destroyed while calls, the default user, is still in scope. The defaults are then cleared so
  // that no later document gets a pointer to it; the callbacks and mutex fields are kept.
  Edr_destroy(doc);
  *registry = {nullptr, nullptr, nullptr, nullptr, registry->callbacks, registry->mutex};
}

// Adding to the data shows which pointer was passed, and the 3 shows that the function's result
// reaches the caller.
long handleFn(WenaxContext *, void *data, int32_t value) {
  *static_cast<int32_t *>(data) += value;
  return 3;
}

TEST_F(DisplayCallbacks, HandleCallbacksAreCalledWithTheRequestsOrTheirOwnData) {
  int32_t own = 0;
  int32_t other = 0;
  Edr_Display_Callback *h = Edr_Display_registerCallback(ctx_, handleFn, &own);
  ASSERT_NE(h, nullptr);
  // Null request data makes the call use the pointer given at registration, so the 5 lands in own.
  // With data set, the 2 goes to other and own stays at 5.
  Edr_Display_CallbackRequest request = {h, nullptr};
  EXPECT_EQ(Edr_Display_doUpdateCallback(ctx_, &request, 5), 3);
  request.data = &other;
  EXPECT_EQ(Edr_Display_doUpdateCallback(ctx_, &request, 2), 3);
  EXPECT_EQ(own, 5);
  EXPECT_EQ(other, 2);
  EXPECT_EQ(Edr_Display_doUpdateCallback(ctx_, nullptr, 2), edr_display::kBadArgument);
  EXPECT_EQ(Edr_Display_deregisterCallback(ctx_, h), 0);
  // The request still holds the removed handle. Calling it or removing it again gives kNoHandle,
  // whereas removing a null handle succeeds and does nothing.
  EXPECT_EQ(Edr_Display_doUpdateCallback(ctx_, &request, 2), edr_display::kNoHandle);
  EXPECT_EQ(Edr_Display_deregisterCallback(ctx_, h), edr_display::kNoHandle);
  EXPECT_EQ(Edr_Display_deregisterCallback(ctx_, nullptr), 0);
  // The registry frees callbacks left registered when the engine stops.
  ASSERT_NE(Edr_Display_registerCallback(ctx_, handleFn, &own), nullptr);
}

TEST(DisplayRegistry, NeedsAContext) { EXPECT_EQ(Edr_Display_initialise(nullptr), edr_display::kBadArgument); }

}  // namespace
