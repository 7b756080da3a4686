// The document manager: one run for a burst of changes, the delay policy, out-of-memory retries, the
// completion report, failed timer registrations, atomic updates and notifications from the manager thread.
#include "edr/docmanager.h"

#include "edr/events.h"
#include "edr/updateq.h"
#include "pal/thread.h"
#include "manager_fixture.h"

namespace {

using edrtest::eventually;
using edrtest::ManagerTest;

class DocManagerTest : public ManagerTest {
 protected:
  void SetUp() override {
    ManagerTest::SetUp();
    ASSERT_EQ(Edr_create(ctx_, &doc_, nullptr), 0);
  }
  void TearDown() override {
    Edr_destroy(doc_);
    ManagerTest::TearDown();
  }
  // Fires the update timer and waits for the run it starts to end.
  void fireAndSettle() {
    ASSERT_EQ(fakes().fire(ctx_, doc_), 1);
    ASSERT_TRUE(eventually([this] { return countOf(doc_, edr_manager::kInfoLayoutIdle) > idles_; }));
    idles_ = countOf(doc_, edr_manager::kInfoLayoutIdle);
    ASSERT_TRUE(idle(doc_));
  }
  Edr *doc_ = nullptr;
  int idles_ = 0;
};

TEST_F(DocManagerTest, ABurstOfChangesMakesOneRunAndTheLastActivityOneCompletion) {
  for (int i = 0; i < 1000; i++) ASSERT_EQ(Edr_notifyDocManager(doc_), 0);
  std::vector<edrtest::FakeTimer> timers = fakes().timersFor(doc_);
  ASSERT_EQ(timers.size(), 1u);
  EXPECT_EQ(timers[0].delay, 1000);
  fireAndSettle();
  EXPECT_EQ(fakes().walks.load(), 1);
  std::vector<int32_t> codes = infoCodesFor(Edr_getId(doc_));
  EXPECT_EQ(codes, (std::vector<int32_t>{29, 11, 12, 13}));

  // The document's own load ends: nothing is pending and a page exists, so completion is reported once.
  Edr_DocManager_activityCompleted(doc_);
  Edr_DocManager_activityCompleted(doc_);
  ASSERT_TRUE(seenTimes(doc_, edr_manager::kInfoLayoutComplete, 1));
  EXPECT_EQ(countOf(doc_, edr_manager::kInfoLayoutComplete), 1);
  EXPECT_EQ(countOf(doc_, edr_manager::kInfoLayoutCompleteFailed), 0);
  EXPECT_EQ(doc_->manager.delay, edr_manager::kSettledDelay);
}

// A reflow switch that arrives while a run is under way, after that run took what was pending, is laid out
// by the same job before it ends: no timer is armed for it, so otherwise nothing would ever run it and the
// load would never report its completion.
TEST_F(DocManagerTest, AReflowSwitchDuringARunIsLaidOutBeforeTheJobEnds) {
  fakes().duringFirstWalk = [](Edr *doc) {
    ASSERT_EQ(Edr_Event_dispatchInfo(doc, edr_manager::kInfoReflowOff, 0), 0);
    // The switch is taken on the delivery thread while this run still holds the job.
    ASSERT_TRUE(eventually([doc] {
      Pal_Thread_doMutexLock(&doc->manager.mutex);
      bool seen = doc->manager.pending != 0;
      Pal_Thread_doMutexUnlock(&doc->manager.mutex);
      return seen;
    }));
  };
  ASSERT_EQ(Edr_notifyDocManager(doc_), 0);
  ASSERT_EQ(fakes().fire(ctx_, doc_), 1);
  ASSERT_TRUE(eventually([] { return fakes().walks.load() == 2; }));
  ASSERT_TRUE(idle(doc_));
  Edr_DocManager_activityCompleted(doc_);
  ASSERT_TRUE(seenTimes(doc_, edr_manager::kInfoLayoutComplete, 1));
}

// A change whose timer fires while the job that ran the last change is still ending is laid out by that
// job: the timer's start found the job there and used to leave the change pending, with no timer and no run
// to come, so that the load never reported its completion.
TEST_F(DocManagerTest, ATimerThatFiresWhileTheJobEndsIsLaidOutByThatJob) {
  fakes().duringFirstWalk = [](Edr *doc) {
    ASSERT_EQ(Edr_notifyDocManager(doc), 0);
    ASSERT_EQ(fakes().fire(doc->context, doc), 1);
    // The firing is delivered, and its start made, while this run still holds the job.
    Event_waitQueueEmpty(doc->context->eventQueue);
  };
  ASSERT_EQ(Edr_notifyDocManager(doc_), 0);
  ASSERT_EQ(fakes().fire(ctx_, doc_), 1);
  ASSERT_TRUE(eventually([] { return fakes().walks.load() == 2; }));
  ASSERT_TRUE(idle(doc_));
  Edr_DocManager_activityCompleted(doc_);
  Edr_DocManager_activityCompleted(doc_);
  EXPECT_TRUE(seenTimes(doc_, edr_manager::kInfoLayoutComplete, 1));
}

// The loads end during a run that began while they went on, and a change comes before that run ends: the
// change waits the settled delay, not the loading delay the run took at its start.
TEST_F(DocManagerTest, AChangeAfterTheLastLoadEndedWaitsTheSettledDelay) {
  fakes().duringFirstWalk = [](Edr *doc) {
    Edr_DocManager_activityCompleted(doc);
    Edr_DocManager_activityCompleted(doc);
    ASSERT_EQ(Edr_notifyDocManager(doc), 0);
  };
  ASSERT_EQ(Edr_notifyDocManager(doc_), 0);
  ASSERT_EQ(fakes().fire(ctx_, doc_), 1);
  ASSERT_TRUE(eventually([this] { return fakes().timersFor(doc_).size() == 2; }));
  ASSERT_TRUE(idle(doc_));
  std::vector<edrtest::FakeTimer> timers = fakes().timersFor(doc_);
  EXPECT_EQ(timers[1].delay, static_cast<int32_t>(edr_manager::kSettledDelay));
  ASSERT_EQ(fakes().fire(ctx_, doc_), 1);
  EXPECT_TRUE(seenTimes(doc_, edr_manager::kInfoLayoutComplete, 1));
  EXPECT_EQ(fakes().walks.load(), 2);
}

// The timer armed by a change during a run may fire as the job ends, after its last look at what is pending
// (here: in the job's notification step) and before the job is gone: the job takes that run before it ends,
// or the change would wait for a timer that nobody arms again and the load would never be complete.
TEST_F(DocManagerTest, ATimerFiredAsTheJobEndsIsRunBeforeItEnds) {
  static decltype(this) self;
  self = this;
  fakes().duringFirstWalk = [](Edr *doc) { ASSERT_EQ(Edr_notifyDocManager(doc), 0); };
  Edr_DocManager_setNotifyHandler(
      doc_,
      [](Edr *doc, int32_t, int32_t) {
        ASSERT_EQ(fakes().fire(doc->context, doc), 1) << "the timer the change during the run armed";
        // Events are delivered in order: once the marker is seen, the fired timer has been handled.
        constexpr int32_t kMarker = 9999;
        ASSERT_EQ(Edr_Event_dispatchInfo(doc, kMarker, 0), 0);
        ASSERT_TRUE(self->seenTimes(doc, kMarker, 1));
      },
      1, 1);
  ASSERT_EQ(Edr_notifyDocManager(doc_), 0);
  ASSERT_EQ(fakes().fire(ctx_, doc_), 1);
  ASSERT_TRUE(eventually([] { return fakes().walks.load() == 2; })) << "the change made during the run is laid out";
  ASSERT_TRUE(idle(doc_));
  EXPECT_EQ(doc_->manager.pending, 0);
  Edr_DocManager_activityCompleted(doc_);
  ASSERT_TRUE(seenTimes(doc_, edr_manager::kInfoLayoutComplete, 1));
}

TEST_F(DocManagerTest, AFailedLoadReportsLayoutCompleteFailed) {
  fakes().laidOut = 0;
  Edr_DocManager_loadingFailed(doc_);
  Edr_DocManager_activityCompleted(doc_);
  ASSERT_TRUE(seenTimes(doc_, edr_manager::kInfoLayoutCompleteFailed, 1));
  EXPECT_EQ(countOf(doc_, edr_manager::kInfoLayoutComplete), 0);
}

TEST_F(DocManagerTest, ALoadWithoutPagesWaitsForThemOnlyWhenALayoutEngineCanMakeThem) {
  fakes().laidOut = 0;
  Edr_DocManager_activityCompleted(doc_);
  EXPECT_EQ(countOf(doc_, edr_manager::kInfoLayoutComplete), 0) << "the pages are still to come";

  // A page store without a layout engine never gets a page: the load is complete when its activities are.
  Edr *other = nullptr;
  Edr_Services_installLayout(nullptr);
  ASSERT_EQ(Edr_create(ctx_, &other, nullptr), 0);
  Edr_DocManager_activityCompleted(other);
  EXPECT_TRUE(seenTimes(other, edr_manager::kInfoLayoutComplete, 1));
  Edr_destroy(other);
}

TEST_F(DocManagerTest, TheNextDelayIsSixTimesTheLastRunWithinItsBounds) {
  struct Case {
    uint32_t runMs;
    int32_t delay;
  };
  const Case cases[] = {{100, 1000}, {5000, 30000}, {20000, 60000}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.runMs);
    fakes().runMs = c.runMs;
    ASSERT_EQ(Edr_notifyDocManager(doc_), 0);
    fireAndSettle();
    ASSERT_EQ(Edr_notifyDocManager(doc_), 0);
    std::vector<edrtest::FakeTimer> timers = fakes().timersFor(doc_);
    EXPECT_EQ(timers.back().delay, c.delay);
    fireAndSettle();
  }
}

TEST_F(DocManagerTest, OutOfMemoryIsRunThreeTimesMoreThenReportedAsLayoutFailed) {
  fakes().results = {1};
  ASSERT_EQ(Edr_notifyDocManager(doc_), 0);
  fireAndSettle();
  EXPECT_EQ(fakes().walks.load(), 4);
  EXPECT_EQ(countOf(doc_, edr_manager::kInfoLayoutFailed), 1);
  EXPECT_EQ(countOf(doc_, edr_manager::kInfoLayoutStarted), 1);
  EXPECT_EQ(countOf(doc_, edr_manager::kInfoLayoutEnded), 1);
  EXPECT_EQ(doc_->manager.layoutError, 1);

  // A success on a retry reports no failure.
  fakes().walks = 0;
  fakes().results = {1, 1, 0};
  ASSERT_EQ(Edr_notifyDocManager(doc_), 0);
  fireAndSettle();
  EXPECT_EQ(fakes().walks.load(), 3);
  EXPECT_EQ(countOf(doc_, edr_manager::kInfoLayoutFailed), 1);
}

TEST_F(DocManagerTest, AChangeWhoseTimerCannotBeArmedStartsTheManagerAtOnce) {
  fakes().failRegistrations = 1;
  EXPECT_NE(Edr_notifyDocManager(doc_), 0);
  ASSERT_TRUE(eventually([] { return fakes().walks.load() == 1; }));
  ASSERT_TRUE(idle(doc_));
  EXPECT_TRUE(fakes().timersFor(doc_).empty());
  Edr_DocManager_activityCompleted(doc_);
  ASSERT_TRUE(seenTimes(doc_, edr_manager::kInfoLayoutComplete, 1));
}

TEST_F(DocManagerTest, ChangesInsideAnAtomicUpdateArmTheTimerWhenTheBracketCloses) {
  ASSERT_EQ(Edr_beginAtomicUpdate(doc_), 0);
  ASSERT_EQ(Edr_beginAtomicUpdate(doc_), 0);
  for (int i = 0; i < 3; i++) ASSERT_EQ(Edr_notifyDocManager(doc_), 0);
  EXPECT_EQ(Edr_DocManager_hasPendingChanges(doc_), 1);
  ASSERT_EQ(Edr_endAtomicUpdate(doc_), 0);
  EXPECT_TRUE(fakes().timersFor(doc_).empty());
  ASSERT_EQ(Edr_endAtomicUpdate(doc_), 0);
  EXPECT_EQ(fakes().timersFor(doc_).size(), 1u);
  ASSERT_EQ(Edr_endAtomicUpdate(doc_), 0);  // an extra close stays at depth 0
  EXPECT_EQ(doc_->manager.atomicDepth, 0);
}

TEST_F(DocManagerTest, TheManagerThreadsOwnNotificationsWhileApplyingUpdatesArmNothing) {
  static std::atomic<int> applied{0};
  applied = 0;
  auto change = [](Edr *doc, Edr_Object *, void *, int32_t, int32_t) {
    Edr_notifyDocManager(doc);
    applied++;
  };
  ASSERT_EQ(Edr_UpdateQ_widgetModified(doc_, change, nullptr, nullptr, 0, 0), 0);
  ASSERT_EQ(fakes().timersFor(doc_).size(), 1u);
  fireAndSettle();
  EXPECT_EQ(applied.load(), 1);
  EXPECT_EQ(fakes().timersFor(doc_).size(), 1u);
  EXPECT_EQ(fakes().walks.load(), 1);
}

TEST_F(DocManagerTest, AnIncrementalRunSchedulesAFollowUpFullRun) {
  fakes().mutationResult = edr_manager::kMutationDone;
  visual_.getSectionAndPage = [](int32_t *section, int32_t *page, Edr *, int32_t n) -> long {
    *section = 0;
    *page = n;
    return 0;
  };
  Edr_DocManager_setMutationPage(doc_, 2);
  ASSERT_EQ(Edr_notifyDocManager(doc_), 0);
  fireAndSettle();
  EXPECT_EQ(fakes().mutations.load(), 1);
  EXPECT_EQ(fakes().walks.load(), 0);
  std::vector<edrtest::FakeTimer> timers = fakes().timersFor(doc_);
  ASSERT_EQ(timers.size(), 2u);
  EXPECT_EQ(timers[1].delay, static_cast<int32_t>(edr_manager::kFollowUpDelay));
  fireAndSettle();
  EXPECT_EQ(fakes().walks.load(), 1);
}

TEST_F(DocManagerTest, LayoutOnDemandWaitsForTheRunAndReturnsItsError) {
  fakes().results = {77};
  ASSERT_EQ(Edr_notifyDocManager(doc_), 0);
  EXPECT_EQ(Edr_DocManager_layoutOnDemand(doc_, -1), 77);
  EXPECT_EQ(fakes().walks.load(), 1);
  // Nothing pending: it returns at once.
  EXPECT_EQ(Edr_DocManager_layoutOnDemand(doc_, -1), 0);
  EXPECT_EQ(fakes().walks.load(), 1);
}

}  // namespace
