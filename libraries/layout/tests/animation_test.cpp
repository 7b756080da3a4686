// The marquee and blink timer over pages of the results store: marquee steps and their timing, blinking text,
// the timer's registration and a tick that finds the visual data taken.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "display/displaycont.h"
#include "display/staticobject.h"
#include "edr/docmanager.h"
#include "edr/edr-locks.h"
#include "edr/edrinternalapi.h"
#include "edr/style.h"
#include "layout/animation.h"
#include "layout/services.h"
#include "layoutstore/container.h"
#include "layoutstore/visualdata.h"
#include "pal/event.h"
#include "renderer/boxlist.h"
#include "store_fixture.h"

namespace {

// One inch is 65536 layout units, so a sixteenth of an inch is 4096 and three inches are 196608.
constexpr int32_t kInch = 0x10000;

// Copies the timer record out through the callback, so a test can compare fields after the access
// has ended. The lambda captures nothing because it is passed as a plain function with its target
// as a void pointer; if it were not called, the zeroed result would read as timer id 0.
Edr_DocManager_AnimationTimer timerOf(Edr *doc) {
  Edr_DocManager_AnimationTimer out{};
  Edr_DocManager_withAnimationTimer(
      doc, [](void *d, Edr_DocManager_AnimationTimer *t) { *static_cast<Edr_DocManager_AnimationTimer *>(d) = *t; },
      &out);
  return out;
}

// Fixture with two ways of driving animation. Most tests call the tick functions themselves with
// chosen tick numbers, so their results do not depend on the clock; the last ones let the real
// timer run and have to mind the visual data lock. marqueePage() must come before record(),
// contentX() or movesOver(), which all go through marquee_.
class Animation : public storetest::StoreTest {
 protected:
  void SetUp() override {
    // The base comes first because doc_ and ctx_, used below, come from it.
    storetest::StoreTest::SetUp();
    Layout_installServices();
    ASSERT_EQ(Event_startTimer(ctx_, ctx_->eventQueue), 0);
  }
  void TearDown() override {
    // Runs after every test, including those that never started the animation or left early on a
    // failed assertion. The animation stops before the event timer, and the document goes last
    // because the stop still needs it.
    Layout_Animation_stop(doc_);
    EXPECT_EQ(Event_stopTimer(ctx_, ctx_->eventQueue), 0);
    storetest::StoreTest::TearDown();
  }

  // A page whose root is followed by a marquee container two inches wide holding one object an inch wide.
  DisplayCont *marqueePage(const Edr_Style_Marquee *settings, int32_t contentWidth = kInch) {
    DisplayCont *page = root(0, 0);
    DisplayCont_Header h = {doc_, 0, 0, {kInch, -2 * kInch, 3 * kInch, -kInch}, 0};
    DisplayCont *c = nullptr;
    // Failures here are EXPECTs because a fatal gtest assertion cannot be used in a function that
    // returns a value.
    EXPECT_EQ(Layout_Container_create(&c, &h, nullptr), 0);
    Edr_Layout_StaticObject *o = Edr_Layout_StaticObject_create(nullptr, LayoutObject_Box, nullptr, nullptr, 0);
    EXPECT_NE(o, nullptr);
    o->box = {0, -kInch / 2, contentWidth, 0};
    // The object starts at the container's top left corner, (1, -1) inches, and its box hangs half
    // an inch below that.
    o->offsetX = kInch;
    o->offsetY = -kInch;
    c->first.objects = o;
    EXPECT_EQ(Layout_Marquee_create(c, settings), 0);
    // Initialising moves the content to its starting place, so contentX() no longer gives the one
    // inch set above.
    EXPECT_EQ(Layout_Marquee_initialise(c, contentWidth, kInch / 2), 0);
    Layout_Container_add(page, c);
    marquee_ = c;
    return page;
  }
  // The marquee's state is kept in the container's buffer. Neither this nor contentX() takes a
  // lock, so the caller must make sure no tick can run at the same time.
  Layout_Marquee *record() const { return static_cast<Layout_Marquee *>(marquee_->buffer); }
  int32_t contentX() const { return marquee_->first.objects->offsetX; }

  // Runs the marquee tick for the ticks given and gives the ticks on which the content moved.
  std::vector<int32_t> movesOver(int32_t ticks) {
    std::vector<int32_t> moved;
    // Ticks are counted from 0 on each call, and the last one is included: movesOver(6) runs seven
    // ticks.
    for (int32_t t = 0; t <= ticks; t++) {
      int32_t before = contentX();
      BoxList *updates = nullptr;
      EXPECT_EQ(BoxList_createList(&updates), 0);
      // The tick changes object offsets in the visual data, so it runs under the write lock, as
      // layout's own changes do.
      Edr_writeLockVisualData(doc_);
      Edr_VisualData *v = nullptr;
      Edr_getVisualData(doc_, &v);
      int touched = 0;
      EXPECT_EQ(Layout_Marquee_tick(v, t, updates, &touched), 0);
      Edr_writeUnlockVisualData(doc_);
      BoxList_destroyList(&updates);
      if (contentX() != before) {
        moved.push_back(t);
        // Keeps the signed distance of the latest move; a negative one is a move to the left.
        lastMove_ = contentX() - before;
      }
    }
    return moved;
  }

  // The container of the page built last; each marqueePage() call replaces it.
  DisplayCont *marquee_ = nullptr;
  int32_t lastMove_ = 0;
};

// Tick 0 is due for neither interval, so nothing moves or blinks at the very start. An interval of
// 500 comes round every twelfth tick, which makes a tick about 42 ms; 40 ticks hold three such
// multiples, the next being 48.
TEST_F(Animation, TheDueTestCentresOnMultiplesOfTheInterval) {
  EXPECT_EQ(Layout_Animation_isReady(0, 85), 0);
  EXPECT_EQ(Layout_Animation_isReady(0, 500), 0);
  std::vector<int32_t> due;
  for (int32_t t = 0; t <= 40; t++)
    if (Layout_Animation_isReady(t, 500)) due.push_back(t);
  EXPECT_EQ(due, (std::vector<int32_t>{12, 24, 36}));
}

// Null settings select the defaults. The loop is 196608 units long, and 196608 / 4096 gives the 48
// steps expected below.
TEST_F(Animation, ADefaultScrollMarqueeStepsASixteenthOfAnInchEveryOtherTick) {
  ASSERT_EQ(add(0, 0, marqueePage(nullptr)), 0);
  EXPECT_EQ(record()->step, 4096);
  EXPECT_EQ(record()->delay, 85);
  // Starts just beyond the container's right edge: moved by the container's width.
  EXPECT_EQ(contentX(), 3 * kInch);
  // (2 + 1) inches a loop.
  EXPECT_EQ(record()->stepsPerLoop, 48);
  // A total of 0 does not stop the marquee: done still climbs to 3 over the three moves.
  EXPECT_EQ(record()->total, 0);
  EXPECT_EQ(movesOver(6), (std::vector<int32_t>{2, 4, 6}));
  EXPECT_EQ(lastMove_, -4096);
  EXPECT_EQ(record()->done, 3);
}

// Each case builds a new page and reads the record of that page's marquee. A marquee that cannot
// move is recorded as already finished, with no steps in a loop and one of one loops done, rather
// than as an error.
TEST_F(Animation, MarqueeSettingsAtTheirLimits) {
  struct Case {
    const char *name;
    Edr_Style_Marquee settings;
    int32_t contentWidth;
    int32_t delay;
    bool moves;
  };
  const Case cases[] = {
      {"delay 30 is raised to 60", {0, 0, 6, 30, 0}, kInch, 60, true},
      {"amount 0 never moves", {0, 0, 0, 85, 0}, kInch, 85, false},
      // A step of more than the three inches of a loop: no step fits.
      {"a step longer than a loop", {0, 0, 400, 85, 0}, kInch, 85, false},
      // Alternating content as wide as its container has nowhere to go.
      {"alternate as wide as its container", {1, 0, 6, 85, 2}, 2 * kInch, 85, false},
      {"slide", {2, 1, 6, 85, 0}, kInch, 85, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(add(0, 0, marqueePage(&c.settings, c.contentWidth)), 0);
    EXPECT_EQ(record()->delay, c.delay);
    // Twenty ticks are several times the delay of either 60 or 85, so an empty list means the
    // content stands still and not that it is waiting.
    EXPECT_EQ(!movesOver(20).empty(), c.moves);
    if (!c.moves) {
      EXPECT_EQ(record()->stepsPerLoop, 0);
      EXPECT_EQ(record()->total, 1);
      EXPECT_EQ(record()->done, 1);
    }
  }
}

// Runs the blink tick by hand over a page with one blinking object and one plain one, and checks
// that a toggle also reports an area to redraw.
TEST_F(Animation, BlinkingTextTogglesEveryHalfSecond) {
  DisplayCont *page = root(0, 0);
  Edr_Layout_StaticObject *o = Edr_Layout_StaticObject_create(nullptr, LayoutObject_Box, nullptr, nullptr, 0);
  ASSERT_NE(o, nullptr);
  o->box = {0, -kInch / 4, kInch, 0};
  o->flags |= edr_layout_flag::kBlink;
  Edr_Layout_StaticObject *still = Edr_Layout_StaticObject_create(nullptr, LayoutObject_Box, nullptr, nullptr, 0);
  ASSERT_NE(still, nullptr);
  o->next = still;
  page->first.objects = o;
  ASSERT_EQ(add(0, 0, page), 0);
  std::vector<int32_t> toggles;
  for (int32_t t = 0; t <= 40; t++) {
    uint32_t before = o->flags;
    BoxList *updates = nullptr;
    ASSERT_EQ(BoxList_createList(&updates), 0);
    Edr_writeLockVisualData(doc_);
    Edr_VisualData *v = nullptr;
    Edr_getVisualData(doc_, &v);
    EXPECT_EQ(Layout_Blink_tick(v, t, updates), 0);
    Edr_writeUnlockVisualData(doc_);
    // The callback counts boxes through the pointer given as its last argument.
    int boxes = 0;
    BoxList_iterate(
        updates, [](const BoundingBox *, void *, void *n) { return ++*static_cast<int *>(n), 0L; }, &boxes);
    bool any = boxes > 0;
    BoxList_destroyList(&updates);
    if (o->flags != before) {
      toggles.push_back(t);
      EXPECT_TRUE(any);
    }
  }
  EXPECT_EQ(toggles, (std::vector<int32_t>{12, 24, 36}));
  // Three toggles, an odd number, leave the object hidden: hidden at 12, shown at 24, hidden again
  // at 36.
  EXPECT_EQ(o->flags & edr_layout_flag::kHidden, edr_layout_flag::kHidden);
  EXPECT_EQ(still->flags & edr_layout_flag::kHidden, 0u);
}

// Starting succeeds whether or not there is something to animate, so the timer id, not the return
// value, tells if a timer was registered.
TEST_F(Animation, WithoutAnimatedContentNoTimerIsRegistered) {
  EXPECT_EQ(Layout_Animation_start(doc_), 0);
  EXPECT_EQ(timerOf(doc_).timerId, 0);
  ASSERT_EQ(Edr_DocManager_setAnimatedContent(doc_, 1), 0);
  EXPECT_EQ(Layout_Animation_start(doc_), 0);
  EXPECT_NE(timerOf(doc_).timerId, 0);
  EXPECT_EQ(Layout_Animation_stop(doc_), 0);
  EXPECT_EQ(timerOf(doc_).timerId, 0);
}

// A second thread plays the part of layout and holds the write lock while the real timer runs. The
// condition variable serves both directions, and each wait has its own flag, so a notification
// that arrives early is not lost.
TEST_F(Animation, ATickWhileLayoutHoldsTheVisualDataChangesNothing) {
  ASSERT_EQ(add(0, 0, marqueePage(nullptr)), 0);
  ASSERT_EQ(Edr_DocManager_setAnimatedContent(doc_, 1), 0);
  const int32_t start = contentX();
  std::mutex m;
  std::condition_variable cv;
  bool locked = false, release = false;
  std::thread layout([&] {
    Edr_writeLockVisualData(doc_);
    {
      std::lock_guard<std::mutex> g(m);
      locked = true;
    }
    cv.notify_all();
    std::unique_lock<std::mutex> g(m);
    cv.wait(g, [&] { return release; });
    Edr_writeUnlockVisualData(doc_);
  });
  {
    // The animation must not start before the lock is held, or an early tick could move the
    // content.
    std::unique_lock<std::mutex> g(m);
    cv.wait(g, [&] { return locked; });
  }
  ASSERT_EQ(Layout_Animation_start(doc_), 0);
  // The timer goes on ticking meanwhile.
  EXPECT_TRUE(storetest::eventually([&] { return timerOf(doc_).tickCount >= 6; }));
  // These reads need no lock: the other thread still holds the write lock, so no tick can change
  // the values. With a step due every second tick, six ticks would otherwise have brought about
  // three moves.
  EXPECT_EQ(contentX(), start);
  EXPECT_EQ(record()->done, 0);
  {
    std::lock_guard<std::mutex> g(m);
    release = true;
  }
  cv.notify_all();
  layout.join();
  // Once layout lets go the marquee moves.
  EXPECT_TRUE(storetest::eventually([&] {
    // From here the timer really moves the content, so the record is read under the read lock.
    Edr_readLockVisualData(doc_);
    bool moved = record()->done > 0;
    Edr_readUnlockVisualData(doc_);
    return moved;
  }));
  EXPECT_EQ(Layout_Animation_stop(doc_), 0);
}

// Stores new pages for two seconds while the timer ticks, to exercise both against the same visual
// data, then checks that stopping is final.
TEST_F(Animation, TicksRunBesideRelayouts) {
  ASSERT_EQ(add(0, 0, marqueePage(nullptr)), 0);
  ASSERT_EQ(Edr_DocManager_setAnimatedContent(doc_, 3), 0);
  ASSERT_EQ(Layout_Animation_start(doc_), 0);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  int relayouts = 0;
  while (std::chrono::steady_clock::now() < until) {
    DisplayCont *page = marqueePage(nullptr);
    Edr_Layout_StaticObject *o = Edr_Layout_StaticObject_create(nullptr, LayoutObject_Box, nullptr, nullptr, 0);
    ASSERT_NE(o, nullptr);
    o->flags |= edr_layout_flag::kBlink;
    // The blinking object goes on the root and the marquee in the container behind it, so each
    // page gives both kinds of tick something to do.
    page->first.objects = o;
    Edr_Layout_PageInfo info = {};
    info.marquee = 1;
    info.blink = 1;
    ASSERT_EQ(Edr_Layout_addPage(doc_, page, &info), 0);
    relayouts++;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(Layout_Animation_stop(doc_), 0);
  // The bounds are far below what the time allows, about 48 ticks and some hundreds of pages, so
  // that a slow machine still passes.
  EXPECT_GT(relayouts, 10);
  const int32_t ticks = timerOf(doc_).tickCount;
  EXPECT_GE(ticks, 10);
  // A tick that was running when the timer stopped registers no other.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  // The 150 ms wait spans about three ticks, so a timer registered again would show as a higher
  // count.
  EXPECT_EQ(timerOf(doc_).tickCount, ticks);
  EXPECT_EQ(timerOf(doc_).timerId, 0);
}

}  // namespace
