// The asynchronous queue and requests: priorities, the hold after a delivered decode, shared decodes of one
// level range, cached results claimed again, destroying an instance while its decode runs, and the cache
// charge of a result.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "image/async.h"
#include "image/encode.h"
#include "image_test_support.h"
#include "pal/mem.h"

namespace {

using namespace std::chrono_literals;

// What the callbacks saw, for the test's thread to wait on.
struct Recorder {
  // Guards order, which callbacks on the queue's thread fill while the test's thread waits.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<int> order;
  void add(int value) {
    std::lock_guard<std::mutex> held(mutex);
    order.push_back(value);
    changed.notify_all();
  }
  // Returns false once the limit has passed, so a lost callback fails the test instead of hanging
  // it. The count is tested before sleeping, so values added before the call are seen too.
  bool waitFor(size_t count, std::chrono::milliseconds limit = 10s) {
    std::unique_lock<std::mutex> held(mutex);
    return changed.wait_for(held, limit, [&] { return order.size() >= count; });
  }
  size_t size() {
    std::lock_guard<std::mutex> held(mutex);
    return order.size();
  }
};

// Starts the library with an asynchronous queue and without the decoding workers. Requests are
// made on the test's thread and their results arrive through callbacks, which write to a Recorder.
// A test waits on that Recorder, then reads the state with claimState and acknowledges the result,
// because the queue holds back the next decode until then.
class AsyncTest : public image_test::ImageTest {
 protected:
  AsyncTest() : image_test::ImageTest(Image_Start_NoWorkers | Image_Start_AsyncQueue) {}

  Image_AsyncQueue *queue() { return static_cast<Image_AsyncQueue *>(subsystem()->asyncQueue); }

  // Waits until the queue has nothing pending or running: a delivered item gives its count on the reference
  // back after its callback.
  bool waitIdle() {
    Image_AsyncQueue *q = queue();
    // Ten thousand rounds of at least 1 ms give the queue ten seconds or more before the wait is
    // given up.
    for (int i = 0; i < 10000; i++) {
      Pal_Thread_doMutexLock(&q->mutex);
      // Both fields are read under one hold of the mutex, so the answer describes a single moment
      // of the queue.
      const bool idle = q->executing == nullptr && q->head == nullptr;
      Pal_Thread_doMutexUnlock(&q->mutex);
      if (idle) return true;
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }

  // A PNG of the size written to the temporary directory, as an asynchronous image.
  Image *asyncImage(const std::string &name, int32_t width, int32_t height) {
    Wasp_Bitmap *b = nullptr;
    EXPECT_EQ(Wasp_Bitmap_create(&b, width, height, Wasp_Format_B5G6R5, 96), 0);
    for (int32_t y = 0; y < height; y++)
      for (int32_t x = 0; x < width; x++) {
        // Gives neighbouring pixels different values. The cast keeps the low 16 bits: the last
        // pixel of a 2000 by 1500 image is 1999 * 31 + 1499 * 17 = 87452, stored as 21916.
        const auto v = static_cast<uint16_t>(x * 31 + y * 17);
        // The row offset is computed in 64 bits so that it cannot overflow for large bitmaps, and
        // each pixel takes 2 bytes.
        std::memcpy(b->pixels + int64_t{y} * b->stride + 2 * x, &v, 2);
      }
    uint8_t *bytes = nullptr;
    size_t length = 0;
    EXPECT_EQ(PngCreate_waspBitmapToPngMem(b, nullptr, &bytes, &length, nullptr), 0);
    Wasp_Bitmap_destroy(b);
    // The length is passed because PNG data contains zero bytes, at which a plain C string would
    // end. The string has its own copy, so the encoder's buffer can be freed next.
    std::string data(reinterpret_cast<char *>(bytes), length);
    Pal_Mem_free(bytes);
    return imageOfBytes(data, name, Image_Flag_Synchronous | Image_Flag_Recognise | Image_Flag_Async);
  }

  // Records the id of the decode and not the reference, so two references that share a decode add
  // the same number. Tests therefore go by how many entries there are.
  static void notified(void *data, Image_AsyncDecodeRef *ref, long, int32_t) {
    static_cast<Recorder *>(data)->add(static_cast<int>(Image_asyncDecodeGetId(nullptr, ref)));
  }

  // Asks in report mode, which starts no decode, so a test can look at a reference without
  // changing what the queue has to do. The state starts at -1 so that a claim that leaves it unset
  // shows up.
  int32_t claimState(Image *image, Image_AsyncDecodeRef *ref, Wasp_Bitmap **colour = nullptr) {
    int32_t state = -1, kind = 0;
    Wasp_Bitmap *c = nullptr, *a = nullptr;
    EXPECT_EQ(Image_asyncDecodeClaim(image, ref, Image_AsyncMode_Report, &state, &kind, &c, &a), 0);
    if (colour != nullptr) *colour = c;
    return state;
  }
};

// Queue items that record their value; the first one blocks the thread until the test lets it go.
struct Gate {
  std::mutex mutex;
  // Serves both directions: the queue's thread announces running through it, and the test
  // announces released. Each side waits with its own condition, so a wake-up meant for the other
  // does no harm.
  std::condition_variable open;
  bool running = false, released = false;
};
// These point at locals of the running test, so they must be set before an item is added, and the
// items must have finished before the test returns.
Gate *gGate;
Recorder *gRecorder;

void blockingExecute(Image_Imdec *, void *) {
  std::unique_lock<std::mutex> held(gGate->mutex);
  gGate->running = true;
  gGate->open.notify_all();
  gGate->open.wait(held, [] { return gGate->released; });
}
// The data pointer carries the number itself and is never dereferenced.
void recordExecute(Image_Imdec *, void *data) { gRecorder->add(static_cast<int>(reinterpret_cast<intptr_t>(data))); }

// The six items have priorities 1, 1, 2, 0, 2, 1. Priority 2 gives 3 and 5, priority 1 gives 1, 2
// and 6, and priority 0 gives 4, each group in the order it was added.
TEST_F(AsyncTest, HigherPrioritiesRunFirstAndEqualOnesInOrder) {
  Gate gate;
  Recorder recorder;
  gGate = &gate;
  gRecorder = &recorder;
  Image_AsyncQueue *q = queue();
  ASSERT_NE(q, nullptr);
  ASSERT_EQ(Image_AsyncQueue_add(q, nullptr, blockingExecute, nullptr, nullptr, nullptr, 9, 0), 0);
  {
    std::unique_lock<std::mutex> held(gate.mutex);
    // The items may be added only once the blocking one runs. Otherwise the queue could take an
    // early item before a more urgent one had arrived.
    ASSERT_TRUE(gate.open.wait_for(held, 10s, [&] { return gate.running; }));
  }
  struct Item {
    intptr_t value;
    int32_t priority;
  };
  for (Item item : {Item{1, 1}, Item{2, 1}, Item{3, 2}, Item{4, 0}, Item{5, 2}, Item{6, 1}})
    ASSERT_EQ(Image_AsyncQueue_add(q, nullptr, recordExecute, nullptr, nullptr, reinterpret_cast<void *>(item.value),
                                   item.priority, 0),
              0);
  {
    std::lock_guard<std::mutex> held(gate.mutex);
    // Set under the mutex, so the change cannot fall between the waiting thread's check and its
    // sleep, where the notification would be lost.
    gate.released = true;
    gate.open.notify_all();
  }
  ASSERT_TRUE(recorder.waitFor(6));
  EXPECT_EQ(recorder.order, (std::vector<int>{3, 5, 1, 2, 6, 4}));
}

TEST_F(AsyncTest, ASecondDecodeWaitsForTheAcknowledgement) {
  Image *first = asyncImage("first.png", 40, 30);
  Image *second = asyncImage("second.png", 50, 20);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  Recorder recorder;
  Image_AsyncDecodeRef *a = nullptr, *b = nullptr;
  ASSERT_EQ(Image_asyncDecodeCreate(first, nullptr, nullptr, 0, 0, notified, &recorder, &a), 0);
  ASSERT_EQ(Image_asyncDecodeCreate(second, nullptr, nullptr, 0, 0, notified, &recorder, &b), 0);
  int32_t state = -1;
  ASSERT_EQ(Image_asyncDecodeClaim(first, a, Image_AsyncMode_Queue, &state, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(state, Image_AsyncRef_Requested);
  ASSERT_TRUE(recorder.waitFor(1));
  EXPECT_EQ(claimState(first, a), Image_AsyncRef_Unacknowledged);
  ASSERT_EQ(Image_asyncDecodeClaim(second, b, Image_AsyncMode_Queue, &state, nullptr, nullptr, nullptr), 0);
  // Shows that something does not happen: the queue gets 100 ms in which it could wrongly start
  // the second decode, and the recorder must still hold one entry.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(recorder.size(), 1u);
  EXPECT_EQ(claimState(second, b), Image_AsyncRef_Requested);
  // Moves the first reference from unacknowledged to delivered and ends the hold, which lets the
  // second decode run.
  Image_asyncDecodeAcknowl(first, a);
  EXPECT_EQ(claimState(first, a), Image_AsyncRef_Delivered);
  ASSERT_TRUE(recorder.waitFor(2));
  Wasp_Bitmap *colour = nullptr;
  EXPECT_EQ(claimState(second, b, &colour), Image_AsyncRef_Unacknowledged);
  ASSERT_NE(colour, nullptr);
  EXPECT_EQ(colour->width, 50);
  Image_asyncDecodeDestroy(first, a);
  Image_asyncDecodeDestroy(second, b);
  Image_destroy(first);
  Image_destroy(second);
}

// Follows one decode through its life: shared by two references, kept in the cache after release,
// evicted, and decoded anew. Levels 0 to 1 give a and b the same id, while 1 to 1 gives other a
// different one.
TEST_F(AsyncTest, ReferencesOfOneLevelRangeShareOneDecodeThatStaysCached) {
  Image *image = asyncImage("shared.png", 100, 50);
  ASSERT_NE(image, nullptr);
  Recorder recorder;
  Image_AsyncDecodeRef *a = nullptr, *b = nullptr, *other = nullptr;
  ASSERT_EQ(Image_asyncDecodeCreate(image, nullptr, nullptr, 0, 1, notified, &recorder, &a), 0);
  ASSERT_EQ(Image_asyncDecodeCreate(image, nullptr, nullptr, 0, 1, notified, &recorder, &b), 0);
  ASSERT_EQ(Image_asyncDecodeCreate(image, nullptr, nullptr, 1, 1, notified, &recorder, &other), 0);
  EXPECT_EQ(Image_asyncDecodeGetId(nullptr, a), Image_asyncDecodeGetId(nullptr, b));
  EXPECT_NE(Image_asyncDecodeGetId(nullptr, a), Image_asyncDecodeGetId(nullptr, other));
  EXPECT_EQ(Image_asyncDecodeCompareSettings(image, a, nullptr, nullptr, 0, 1), 1);
  EXPECT_EQ(Image_asyncDecodeCompareSettings(image, a, nullptr, nullptr, 1, 1), 0);

  // Both queued before either runs: the first decodes, the second finds its bitmaps.
  Image_AsyncQueue_setBlockDecode(queue(), 1);
  ASSERT_EQ(Image_asyncDecodeClaim(image, a, Image_AsyncMode_Queue, nullptr, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(Image_asyncDecodeClaim(image, b, Image_AsyncMode_Queue, nullptr, nullptr, nullptr, nullptr), 0);
  Image_AsyncQueue_setBlockDecode(queue(), 0);
  ASSERT_TRUE(recorder.waitFor(1));
  // Without this the second callback would not come, because the queue holds after each delivered
  // result.
  Image_asyncDecodeAcknowl(image, a);
  ASSERT_TRUE(recorder.waitFor(2));
  ASSERT_TRUE(waitIdle());
  Wasp_Bitmap *fromA = nullptr, *fromB = nullptr;
  EXPECT_EQ(claimState(image, a, &fromA), Image_AsyncRef_Delivered);
  // Only a has been acknowledged so far, so b still reports its result as unacknowledged although
  // the bitmaps are the same.
  EXPECT_EQ(claimState(image, b, &fromB), Image_AsyncRef_Unacknowledged);
  ASSERT_NE(fromA, nullptr);
  EXPECT_EQ(fromA, fromB);  // one pair of bitmaps for both
  uint32_t cached = 0;
  ImageCache_getCurrentSize(ctx_, &cached);
  // The charge is that of one pair, not two. There is no alpha bitmap, hence the null.
  EXPECT_EQ(cached, Image_AsyncDecode_chargeOf(fromA, nullptr));

  // A reference that claims while the entry holds them gets them at once.
  Image_AsyncDecodeRef *late = nullptr;
  ASSERT_EQ(Image_asyncDecodeCreate(image, nullptr, nullptr, 0, 1, notified, &recorder, &late), 0);
  int32_t lateState = -1;
  Wasp_Bitmap *fromLate = nullptr;
  ASSERT_EQ(Image_asyncDecodeClaim(image, late, Image_AsyncMode_Queue, &lateState, nullptr, &fromLate, nullptr), 0);
  EXPECT_EQ(lateState, Image_AsyncRef_Delivered);
  EXPECT_EQ(fromLate, fromA);
  Image_asyncDecodeDestroy(image, late);
  Image_asyncDecodeAcknowl(image, b);

  // Released, the bitmaps stay in the cache; a claim that only reports takes them again, with no decode.
  Image_asyncDecodeRelease(image, a);
  Image_asyncDecodeRelease(image, b);
  EXPECT_EQ(claimState(image, a, &fromA), Image_AsyncRef_Delivered);
  EXPECT_EQ(fromA, fromB);
  Image_asyncDecodeRelease(image, a);
  // Evicted, they are gone: a claim that only reports finds nothing.
  ImageCache_setMaxSize(ctx_, 0);
  EXPECT_EQ(claimState(image, a, &fromA), Image_AsyncRef_Idle);
  EXPECT_EQ(fromA, nullptr);
  ImageCache_setMaxSize(ctx_, static_cast<int32_t>(ImageCache_DefaultCapacity));
  // A synchronous claim decodes again and calls nobody back.
  int32_t state = -1;
  ASSERT_EQ(Image_asyncDecodeClaim(image, a, Image_AsyncMode_Now, &state, nullptr, &fromA, nullptr), 0);
  EXPECT_EQ(state, Image_AsyncRef_Delivered);
  ASSERT_NE(fromA, nullptr);
  EXPECT_EQ(fromA->width, 100);
  // Still the two callbacks of the queued decodes: neither the late claim nor the synchronous one
  // added any.
  EXPECT_EQ(recorder.size(), 2u);
  Image_asyncDecodeDestroy(image, a);
  Image_asyncDecodeDestroy(image, b);
  Image_asyncDecodeDestroy(image, other);
  ImageCache_getCurrentSize(ctx_, &cached);
  // The cache is empty once the last reference is gone, even though the image itself still exists.
  EXPECT_EQ(cached, 0u);
  Image_destroy(image);
}

TEST_F(AsyncTest, InformationIsReportedQueuedOrReadAtOnce) {
  Image *image = asyncImage("info.png", 64, 48);
  ASSERT_NE(image, nullptr);
  int32_t state = -1, kind = 0;
  // The outputs start at 1 so that the zero expected before any information is known must have
  // been written by the call.
  uint32_t width = 1, height = 1, flags = 1;
  uint8_t flagByte = 1;
  EXPECT_EQ(Image_asyncInfoRequest(image, Image_AsyncMode_Report, &state, &kind, &width, &height, &flagByte, &flags), 0);
  EXPECT_EQ(state, Image_AsyncInfo_NotAsked);
  EXPECT_EQ(width, 0u);
  struct Seen {
    Recorder recorder;
    long error = -1;
  } seen;
  Image_asyncInfoSetCallback(image, [](void *data, Image *, long error, int32_t) {
    auto *s = static_cast<Seen *>(data);
    // The error is stored before the recorder is told. The test reads it only after waitFor, and
    // the recorder's mutex makes the earlier write visible to it.
    s->error = error;
    s->recorder.add(0);
  }, &seen);
  EXPECT_EQ(Image_asyncInfoRequest(image, Image_AsyncMode_Queue, &state, &kind, &width, &height, &flagByte, &flags), 0);
  ASSERT_TRUE(seen.recorder.waitFor(1));
  EXPECT_EQ(seen.error, 0);
  EXPECT_EQ(Image_asyncInfoRequest(image, Image_AsyncMode_Report, &state, &kind, &width, &height, &flagByte, &flags), 0);
  EXPECT_EQ(state, Image_AsyncInfo_Ready);
  EXPECT_EQ(width, 64u);
  EXPECT_EQ(height, 48u);
  Image_destroy(image);

  // Read at once, a file that is no picture fails with its kind.
  Image *broken = imageOfBytes("not a picture at all", "broken.png",
                               Image_Flag_Synchronous | Image_Flag_Recognise | Image_Flag_Async);
  ASSERT_NE(broken, nullptr);
  // In this mode the call itself returns the error, where a queued request passes it to the
  // callback.
  EXPECT_NE(Image_asyncInfoRequest(broken, Image_AsyncMode_Now, &state, &kind, &width, &height, &flagByte, &flags), 0);
  EXPECT_EQ(state, Image_AsyncInfo_Failed);
  EXPECT_GT(kind, 0);
  EXPECT_EQ(width, 0u);
  Image_destroy(broken);
}

TEST_F(AsyncTest, DestroyingAnInstanceDuringItsDecodeWaitsForIt) {
  // Large enough for the decode to last, so that the polling below can catch it while it runs.
  Image *image = asyncImage("large.png", 2000, 1500);
  ASSERT_NE(image, nullptr);
  Recorder recorder;
  Image_AsyncDecodeRef *ref = nullptr;
  ASSERT_EQ(Image_asyncDecodeCreate(image, nullptr, nullptr, 0, 0, notified, &recorder, &ref), 0);
  ASSERT_EQ(Image_asyncDecodeClaim(image, ref, Image_AsyncMode_Queue, nullptr, nullptr, nullptr, nullptr), 0);
  Image_AsyncQueue *q = queue();
  bool running = false;
  for (int i = 0; i < 2000 && !running; i++) {
    Pal_Thread_doMutexLock(&q->mutex);
    running = q->executing != nullptr;
    Pal_Thread_doMutexUnlock(&q->mutex);
    if (!running) std::this_thread::sleep_for(1ms);
  }
  // Not fatal, so the image is destroyed even if the decode was never caught running.
  EXPECT_TRUE(running);
  Image_destroy(image);
  Pal_Thread_doMutexLock(&q->mutex);
  // Checked straight after the destroy returns, with no waiting: the running decode must have
  // ended inside that call and left nothing queued.
  EXPECT_EQ(q->executing, nullptr);
  EXPECT_EQ(q->head, nullptr);
  Pal_Thread_doMutexUnlock(&q->mutex);
  // The queue goes on serving others.
  Image *next = asyncImage("next.png", 10, 10);
  ASSERT_NE(next, nullptr);
  Image_AsyncDecodeRef *nextRef = nullptr;
  ASSERT_EQ(Image_asyncDecodeCreate(next, nullptr, nullptr, 0, 0, notified, &recorder, &nextRef), 0);
  // The test leaves open whether the interrupted decode called back, so it waits for one entry
  // more than there are now.
  const size_t before = recorder.size();
  ASSERT_EQ(Image_asyncDecodeClaim(next, nextRef, Image_AsyncMode_Queue, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_TRUE(recorder.waitFor(before + 1));
  Image_asyncDecodeDestroy(next, nextRef);
  Image_destroy(next);
}

TEST(AsyncCharge, BitmapsAreChargedTheirRowsAndFortyBytesEach) {
  Wasp_Bitmap *colour = nullptr, *alpha = nullptr;
  ASSERT_EQ(Wasp_Bitmap_create(&colour, 100, 50, Wasp_Format_B5G6R5, 72), 0);
  ASSERT_EQ(Wasp_Bitmap_create(&alpha, 100, 50, Wasp_Format_G8, 72), 0);
  // A colour row is 100 pixels of 2 bytes, so this is 40 + 50 * 200 = 10040. The alpha bitmap has
  // 1 byte a pixel and adds 40 + 50 * 100 = 5040, which makes 15080 for both.
  EXPECT_EQ(Image_AsyncDecode_chargeOf(colour, nullptr), 40u + 50u * 200u);
  EXPECT_EQ(Image_AsyncDecode_chargeOf(colour, alpha), 40u + 50u * 200u + 40u + 50u * 100u);
  colour->ownsPixels = 0;  // pixels of somebody else cost nothing here
  EXPECT_EQ(Image_AsyncDecode_chargeOf(colour, nullptr), 40u);
  // Put back so that destroying the bitmap also frees its pixels.
  colour->ownsPixels = 1;
  Wasp_Bitmap_destroy(colour);
  Wasp_Bitmap_destroy(alpha);
}

}  // namespace
