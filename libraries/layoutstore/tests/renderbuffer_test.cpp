// The counted claims on the engine's render buffers.
#include <gtest/gtest.h>

#include <atomic>

#include "layoutstore/renderbuffer.h"
#include "store_fixture.h"

namespace {

// Render buffers are claimed and freed on the engine state, and the tests watch the set's pointer,
// the count of claims and the notification sent on release. SetUp turns the extended buffers on
// and creates the mutex before any claim, and TearDown undoes this in reverse. The handler counts
// release events, which released() reads once the queue is empty.
class RenderBuffers : public storetest::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // The engine that uses the extended buffers, as "useExtendedRenderBuffer" 1 makes it.
    cde_ = ctx_->loader;
    cde_->extendedRenderBuffer = 1;
    ASSERT_EQ(Pal_Thread_mutexInit(ctx_, &cde_->renderBufferMutex), 0);
    released_ = 0;
    ASSERT_EQ(Event_registerHandler(ctx_, ctx_->eventQueue, Event_Type_Notify, onNotify, this), 0);
  }
  void TearDown() override {
    // Drops claims a failed test may have left, while the mutex still exists.
    Edr_Layout_destroyRenderBuffer(ctx_);
    Pal_Thread_doMutexDestroy(&cde_->renderBufferMutex);
    cde_->extendedRenderBuffer = 0;
    StoreTest::TearDown();
  }
  static void onNotify(WenaxContext *, Event_Record *event, void *user, int32_t *) {
    const auto *data = static_cast<const NotifyEvent_Data *>(event->data);
    if (data != nullptr && data->kind == notify::kRenderBufferReleased) static_cast<RenderBuffers *>(user)->released_++;
  }
  int released() {
    // Notifications go through the queue, so reading the count without waiting could miss one.
    Event_waitQueueEmpty(ctx_->eventQueue);
    return released_;
  }

  Cde_State *cde_ = nullptr;
  std::atomic<int> released_{0};
};

TEST_F(RenderBuffers, TwoClaimsShareOneSetAndTheLastFreeReleasesIt) {
  ASSERT_EQ(Edr_Layout_claimRenderBuffer(ctx_, 0), 1);
  void *set = cde_->renderBuffers;
  ASSERT_NE(set, nullptr);
  ASSERT_EQ(Edr_Layout_claimRenderBuffer(ctx_, 0), 1);
  EXPECT_EQ(cde_->renderBuffers, set) << "allocated once";
  // The state is the number of open claims.
  EXPECT_EQ(cde_->renderBufferState, 2);
  Edr_Layout_freeRenderBuffer(ctx_);
  EXPECT_EQ(cde_->renderBuffers, set);
  // The last claim is gone, so the set is released and announced once.
  Edr_Layout_freeRenderBuffer(ctx_);
  EXPECT_EQ(cde_->renderBuffers, nullptr);
  EXPECT_EQ(released(), 1);
  // A free without a claim does nothing.
  Edr_Layout_freeRenderBuffer(ctx_);
  EXPECT_EQ(cde_->renderBufferState, 0);
  EXPECT_EQ(released(), 1);
}

TEST_F(RenderBuffers, WithoutTheExtendedBuffersNothingIsClaimed) {
  cde_->extendedRenderBuffer = 0;
  EXPECT_EQ(Edr_Layout_claimRenderBuffer(ctx_, 1), 0);
  cde_->extendedRenderBuffer = 1;
}

TEST_F(RenderBuffers, DestroyingDropsEveryClaim) {
  ASSERT_EQ(Edr_Layout_claimRenderBuffer(ctx_, 1), 1);
  ASSERT_EQ(Edr_Layout_claimRenderBuffer(ctx_, 1), 1);
  // One call ends both claims, where freeing would take two.
  Edr_Layout_destroyRenderBuffer(ctx_);
  EXPECT_EQ(cde_->renderBufferState, 0);
  EXPECT_EQ(cde_->renderBuffers, nullptr);
}

}  // namespace
