// The frame ring of an animation: its lists, the alarm on a stepped media clock, claims and commands.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "image/anim.h"
#include "image/decoder.h"
#include "image/subsystem.h"
#include "image_test_support.h"
#include "pal/plugincontrol.h"
#include "pal/thread.h"
#include "wasp/bitmap.h"

namespace {

// Drives an animation's frames by hand, on an instance built from plain members instead of a
// loaded image. A test calls init for a number of frames and publishes some with due times, which
// moves them from the free list to the list that starts at current. It then steps the clock with
// alarmAt, which runs the alarm handler on the test's own thread, so the lists can be checked as
// soon as it returns. SetUp must have made both mutexes before init, and TearDown takes the
// animation down before them.
class AnimTest : public image_test::ImageTest {
 protected:
  void SetUp() override {
    ImageTest::SetUp();
    // A fatal assertion in the base SetUp returns only from that function, so without this check
    // the set-up would go on with a context that may not exist.
    if (HasFatalFailure()) return;
    std::memset(&inst_, 0, sizeof inst_);
    inst_.context = ctx_;
    ASSERT_EQ(Pal_Thread_mutexInit(ctx_, &inst_.mutex), 0);
    ASSERT_EQ(Pal_Thread_mutexInit(ctx_, &inst_.listMutex), 0);
    // The control stays stopped, so its clock is whatever position the test sets.
    inst_.stopRequested = 1;
    inst_.state = Image_State_Decoding;
    std::memset(&dc_, 0, sizeof dc_);
    dc_.instance = &inst_;
    dc_.finalWidth = 4;
    dc_.finalHeight = 3;
    dc_.resolution = 96;
  }
  void TearDown() override {
    Image_Internal_animDestroy(&inst_);
    Pal_Thread_doMutexDestroy(&inst_.mutex);
    Pal_Thread_doMutexDestroy(&inst_.listMutex);
    ImageTest::TearDown();
  }

  void init(int32_t count) {
    ASSERT_EQ(Image_Decoder_initAnimation(&dc_, 1, Wasp_Format_B5G6R5, Wasp_Format_G8, count), 0);
  }
  // Takes a frame through its whole decoder side: get, publish, done. Null means that no frame was
  // handed out. The checks are EXPECT because a fatal assertion cannot stand in a function that
  // returns a value.
  Image_AnimFrame *publish(uint32_t due, int32_t loop = 0) {
    Image_AnimFrame *f = nullptr;
    Wasp_Bitmap *c = nullptr, *a = nullptr;
    EXPECT_EQ(Image_Decoder_newFrame(&dc_, &f, &c, &a), 0);
    if (f == nullptr) return nullptr;
    EXPECT_EQ(Image_Decoder_publishFrame(&dc_, f, due, loop), 0);
    Image_Decoder_doneFrame(&dc_, f);
    return f;
  }
  void alarmAt(int32_t t) {
    // The control takes its alarm down as it runs the handler.
    PluginControl_clearAlarm(inst_.anim.control, 0);
    inst_.anim.control->position = t;
    Image_Internal_animAlarm(ctx_, &inst_);
  }
  std::vector<uint32_t> published() const {
    std::vector<uint32_t> v;
    for (Image_AnimFrame *f = inst_.anim.current; f != nullptr; f = f->next) v.push_back(f->dueTime);
    return v;
  }
  int freeCount() const {
    int n = 0;
    for (Image_AnimFrame *f = inst_.anim.freeList; f != nullptr; f = f->next) ++n;
    return n;
  }

  Image_Imdec inst_;
  Image_DecodeContext dc_;
};

// Requests for 0, 1 or 2 frames all make 2, while 5 makes 5. Every frame starts on the free list
// and has both bitmaps, in the 4 by 3 size set in dc_.
TEST_F(AnimTest, FrameCountsBelowThreeGiveTwoFrames) {
  const struct {
    int32_t asked, made;
  } cases[] = {{0, 2}, {1, 2}, {2, 2}, {5, 5}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.asked);
    init(c.asked);
    EXPECT_EQ(inst_.kind, Image_Kind_Animation);
    EXPECT_EQ(inst_.anim.frameCount, c.made);
    EXPECT_EQ(freeCount(), c.made);
    EXPECT_EQ(inst_.anim.current, nullptr);
    for (int32_t i = 0; i < c.made; ++i) {
      ASSERT_NE(inst_.anim.frames[i].colour, nullptr);
      EXPECT_EQ(inst_.anim.frames[i].colour->width, 4);
      EXPECT_EQ(inst_.anim.frames[i].colour->format, Wasp_Format_B5G6R5);
      ASSERT_NE(inst_.anim.frames[i].alpha, nullptr);
    }
    EXPECT_NE(inst_.decoderFlags & Image_DecoderFlag_Transparent, 0u);
    // All cases share one instance, so the animation has to be gone before the next init. TearDown
    // calls this again on the emptied instance.
    Image_Internal_animDestroy(&inst_);
    EXPECT_EQ(inst_.anim.frames, nullptr);
    EXPECT_EQ(inst_.anim.control, nullptr);
  }
}

TEST_F(AnimTest, FrameZeroTakesTheEntrysBitmapsAndAMisfitIsRefused) {
  Image_Bitmaps entry{};
  inst_.decoding = &entry;
  ASSERT_EQ(Wasp_Bitmap_create(&entry.colour, 4, 3, Wasp_Format_B5G6R5, 96), 0);
  // The pointer is kept because ownership moves: after init, frame 0 has this bitmap and the
  // entry's pointer is null.
  Wasp_Bitmap *kept = entry.colour;
  init(3);
  EXPECT_EQ(inst_.anim.frames[0].colour, kept);
  EXPECT_EQ(entry.colour, nullptr);
  Image_Internal_animDestroy(&inst_);

  // This bitmap is 5 wide against a final width of 4, so it is refused. It stays the entry's,
  // which is why the test destroys it itself.
  ASSERT_EQ(Wasp_Bitmap_create(&entry.colour, 5, 3, Wasp_Format_B5G6R5, 96), 0);
  EXPECT_EQ(Image_Decoder_initAnimation(&dc_, 1, Wasp_Format_B5G6R5, Wasp_Format_G8, 3), Image_Err_SizeChanged);
  Wasp_Bitmap_destroy(entry.colour);
  PluginControl_destroy(inst_.anim.control);
  // Cleared so that TearDown does not meet the destroyed control again.
  inst_.anim.control = nullptr;
  inst_.kind = Image_Kind_None;
}

// Publishing 100, 50, 100 gives 50, 100, 100. The due times cannot tell the two equal frames
// apart, so their order is checked by pointer.
TEST_F(AnimTest, EqualDueTimesQueueAfterEachOther) {
  init(3);
  Image_AnimFrame *first100 = publish(100);
  publish(50);
  Image_AnimFrame *second100 = publish(100);
  EXPECT_EQ(published(), (std::vector<uint32_t>{50, 100, 100}));
  EXPECT_EQ(inst_.anim.current->next, first100);
  EXPECT_EQ(first100->next, second100);
  // The list is full: buffering ends.
  int buffering = 1;
  PluginControl_isBuffering(inst_.anim.control, &buffering);
  EXPECT_EQ(buffering, 0);
}

TEST_F(AnimTest, AlarmRetiresDueFramesShowsTheLastAndRearms) {
  init(3);
  publish(50);
  publish(100);
  publish(150);
  EXPECT_EQ(Image_Internal_pendingFrames(&inst_), 1);
  alarmAt(120);
  // At 120 both 50 and 100 are due. Only 50 is retired, since 100 is the latest due frame and
  // stays at the head to be shown; the alarm moves on to 150.
  EXPECT_EQ(published(), (std::vector<uint32_t>{100, 150}));
  EXPECT_EQ(freeCount(), 1);
  EXPECT_EQ(inst_.anim.control->streams[0].alarmMediaTime, 150);
  // Before anything is due nothing changes.
  Image_Decoder_flushFrames(&dc_);
  // The flush leaves one entry, now with due time 0, and the other two of the three frames are
  // free.
  EXPECT_EQ(published(), (std::vector<uint32_t>{0}));
  EXPECT_EQ(Image_Internal_pendingFrames(&inst_), 0);
  EXPECT_EQ(freeCount(), 2);
}

TEST_F(AnimTest, AlarmBeforeTheFirstDueTimeKeepsTheListAndRearms) {
  init(2);
  publish(100);
  alarmAt(40);
  EXPECT_EQ(published(), (std::vector<uint32_t>{100}));
  EXPECT_EQ(inst_.anim.control->streams[0].alarmMediaTime, 100);
}

// The frame due at 10 is claimed and then retired at 20. While the claim lasts it is in neither
// list, so the free count stays 0 until its colour bitmap is released.
TEST_F(AnimTest, ClaimedFrameReturnsToTheFreeListOnlyAtRelease) {
  init(2);
  publish(10, 0);
  publish(20, 1);
  alarmAt(10);
  Wasp_Bitmap *colour = nullptr, *alpha = nullptr;
  Image_Internal_animClaim(&inst_, &colour, &alpha);
  ASSERT_EQ(colour, inst_.anim.current->colour);
  EXPECT_EQ(Image_Internal_animLoopNumber(&inst_), 0);
  alarmAt(20);
  EXPECT_EQ(Image_Internal_animLoopNumber(&inst_), 1);
  EXPECT_NE(inst_.decoderFlags & Image_DecoderFlag_AnimUpdate, 0u);
  EXPECT_EQ(freeCount(), 0);
  Image_Internal_animRelease(&inst_, colour);
  EXPECT_EQ(freeCount(), 1);
  Image_Internal_animRelease(&inst_, nullptr);  // no frame has it
  EXPECT_EQ(freeCount(), 1);
}

TEST_F(AnimTest, ExpireWaitsUntilTheAlarmRetiresTheFrame) {
  init(2);
  Image_AnimFrame *f = publish(10);
  publish(20);
  std::thread t([&] { EXPECT_EQ(Image_Decoder_expireFrame(&dc_, f), 0); });
  // The waiter may or may not have set its flag yet; either way retiring releases it.
  while (true) {
    // The other thread sets the flag, so it is read under the instance mutex. Leaving the loop
    // only on a set flag makes sure that the alarm meets a real waiter.
    Pal_Thread_doMutexLock(&inst_.mutex);
    const int32_t waiting = f->waiting;
    Pal_Thread_doMutexUnlock(&inst_.mutex);
    if (waiting != 0) break;
    std::this_thread::yield();
  }
  alarmAt(20);
  t.join();
  // The frame is already retired, so this call must return at once: no further alarm comes to wake
  // it.
  EXPECT_EQ(Image_Decoder_expireFrame(&dc_, f), 0);
}

// Starting to play sets bits 1 and 2. Leaving play clears 2 and sets 1 and 4, so 6 becomes 5 and 3
// becomes 5. Going from paused to stopped adds 4, so 8 becomes 12. A change to the same state
// leaves the bits alone.
TEST_F(AnimTest, StateChangesLeaveCommandBits) {
  init(2);
  const struct {
    int32_t oldState, newState;
    uint32_t before, after;
  } cases[] = {
      {plugin_control::kStopped, plugin_control::kPlaying, 0, 3},
      {plugin_control::kPlaying, plugin_control::kPaused, 6, 5},
      {plugin_control::kPlaying, plugin_control::kStopped, 3, 5},
      {plugin_control::kPaused, plugin_control::kStopped, 8, 12},
      {plugin_control::kPlaying, plugin_control::kPlaying, 8, 8},
  };
  for (const auto &c : cases) {
    inst_.anim.commandBits = c.before;
    // Any nonzero value would do: it shows that a real change to stopped resets the value to 0.
    inst_.anim.commandValue = 7;
    PluginControl_StateChange change{};
    change.oldState = c.oldState;
    change.newState = c.newState;
    Image_Internal_animStateChange(inst_.anim.control, &inst_, &change);
    EXPECT_EQ(inst_.anim.commandBits, c.after) << c.oldState << "->" << c.newState;
    if (c.newState == plugin_control::kStopped && c.oldState != c.newState) EXPECT_EQ(inst_.anim.commandValue, 0u);
  }
}

TEST_F(AnimTest, HooksAreInstalledBesideTheQueues) {
  const Image_Hooks *h = Image_getHooks();
  EXPECT_NE(h->asyncQueueCreate, nullptr);
  EXPECT_EQ(h->animClaim, Image_Internal_animClaim);
  EXPECT_EQ(h->animDestroy, Image_Internal_animDestroy);
  EXPECT_EQ(h->pendingFrames, Image_Internal_pendingFrames);
}

}  // namespace
