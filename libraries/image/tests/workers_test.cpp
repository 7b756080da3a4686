// The decoding threads: queued images decoded by the four workers, suspension of remote work, priority,
// stopping one decode, the detached worker, and the subsystem's reference-counted start and end.
#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>

#include "fs/estream.h"
#include "image_test_support.h"
#include "pal/mem.h"

namespace pal_debug {
typedef void (*Observer)(const char *text);
void setObserver(Observer observer);
}  // namespace pal_debug

namespace {

// A decoder of files "TSTD" + mode + width + height; the mode picks what convert does:
//   's' slow: takes a few milliseconds and counts how many passes run at once;
//   'b' blocking: runs until its thread is asked to stop;
//   'd' detaching: detaches on its first pass, then wants one more call at once and finishes;
//   'e' detaching and failing: detaches, then fails with kDetachedError.
constexpr uint32_t kTestFormat = 99;
constexpr long kDetachedError = 4242;
std::atomic<int> gActive{0}, gMostActive{0}, gMostDecoding{0}, gDetachedCalls{0}, gBlocking{0};

// The instances in state 3 now, counted under the subsystem mutex (under which every change into and out
// of that state is made).
int decodingNow(ImageSubsystem *s) {
  int n = 0;
  Pal_Thread_doMutexLock(&s->mutex);
  for (Image_Imdec *inst = s->head; inst != nullptr; inst = inst->next) n += inst->state == Image_State_Decoding;
  Pal_Thread_doMutexUnlock(&s->mutex);
  return n;
}

void raiseTo(std::atomic<int> &most, int now) {
  for (int m = most.load(); now > m && !most.compare_exchange_weak(m, now);) {
  }
}

long testRecognise(int32_t *score, Image_EventFn, void *, const uint8_t *bytes, size_t length, uint32_t) {
  *score = length >= 7 && std::memcmp(bytes, "TSTD", 4) == 0 ? 100 : 0;
  return 0;
}

long testDimensions(Image_DecodeContext *dc, EStream *stream, char *mode) {
  uint8_t head[7];
  for (uint8_t &b : head) {
    int c = EStream_getByte(stream);
    if (c < 0) return Image_Err_Unrecognised;
    b = static_cast<uint8_t>(c);
  }
  *mode = static_cast<char>(head[4]);
  return Image_Decoder_setDimensions(dc, head[5], head[6], 72, 0, 0, nullptr, 0);
}

long testGetDimensions(WenaxContext *, void *, EStream *stream, Image_DecodeContext *dc, Image_EventFn, void *) {
  char mode;
  return testDimensions(dc, stream, &mode);
}

long testConvert(WenaxContext *, void *, void *, EStream *stream, Image_DecodeContext *dc, Image_ConvertParams *params) {
  if ((dc->instance->decoderFlags & Image_DecoderFlag_Detached) != 0) {
    // The detached worker's calls.
    if (dc->instance->naturalWidth == 5) return kDetachedError;
    return gDetachedCalls.fetch_add(1) == 0 ? Image_Err_MoreNow : 0;
  }
  char mode = 0;
  long err = testDimensions(dc, stream, &mode);
  Wasp_Bitmap *colour = nullptr;
  if (err == 0) err = Image_Decoder_getBitmap(dc, &colour, params->preferredFormat, nullptr, 0, 0);
  if (err != 0) return err;
  if (mode == 's') {
    raiseTo(gMostActive, ++gActive);
    // Only a worker's pass holds no instance mutex here; a claiming thread's does, and the subsystem mutex
    // comes first.
    if (dc->instance->state == Image_State_Decoding) raiseTo(gMostDecoding, decodingNow(dc->instance->context->image));
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    --gActive;
  } else if (mode == 'b') {
    ++gBlocking;
    while (Pal_Thread_testShutdown() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    --gBlocking;
    return Image_Err_StopRequested;
  } else if (mode == 'd' || mode == 'e') {
    Image_Decoder_detach(dc);
  }
  return 0;
}

uint32_t testFormatInfo(void) { return kTestFormat; }

Image_DecoderOps *testDecoder() {
  auto *ops = static_cast<Image_DecoderOps *>(Pal_Mem_calloc(1, sizeof(Image_DecoderOps)));
  ops->recognise = testRecognise;
  ops->getDimensions = testGetDimensions;
  ops->convert = testConvert;
  ops->formatInfo = testFormatInfo;
  return ops;
}

std::string testFile(char mode, uint8_t w = 4, uint8_t h = 3) {
  return std::string("TSTD") + mode + static_cast<char>(w) + static_cast<char>(h);
}

// The threads of this process whose kernel name is the decoding threads': the engine's prefix and as much
// of "imageJob" as the kernel keeps.
int countWorkerThreads() {
  int n = 0;
  DIR *d = opendir("/proc/self/task");
  if (d == nullptr) return -1;
  while (dirent *e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
    std::string name;
    std::getline(comm, name);
    if (name.rfind("Bremlot:", 0) == 0 && name.find("imageJ") != std::string::npos) ++n;
  }
  closedir(d);
  return n;
}

// Threads name themselves once they run: the count is polled for a while until it is the one expected.
int workerThreads(int expected = Image_WorkerCount) {
  int n = countWorkerThreads();
  for (int i = 0; i < 1000 && n != expected; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    n = countWorkerThreads();
  }
  return n;
}

uint32_t stateOf(Image_Imdec *inst) {
  Pal_Thread_doMutexLock(&inst->mutex);
  uint32_t s = inst->state;
  Pal_Thread_doMutexUnlock(&inst->mutex);
  return s;
}

// Polls until the state is one of the two, for at most two seconds.
bool reaches(Image_Imdec *inst, uint32_t a, uint32_t b = 0) {
  for (int i = 0; i < 2000; ++i) {
    uint32_t s = stateOf(inst);
    if (s == a || s == b) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

int alwaysRemote(WenaxContext *, ImageSource *, uint32_t) { return 1; }
int neverReady(WenaxContext *, ImageSource *) { return 0; }

class WorkersTest : public image_test::ImageTest {
 protected:
  void SetUp() override {
    image_test::ImageTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(Image_registerDecoder(ctx_, testDecoder()), 0);
    gActive = gMostActive = gMostDecoding = gDetachedCalls = gBlocking = 0;
  }

  // A queued image of a file of the temporary directory, its source adjusted before it is made.
  Image *queued(const std::string &name, const std::string &bytes, void (*adjust)(ImageSource *) = nullptr) {
    qz_test::writeFile(path(name), bytes);
    Url *u = urlOf(path(name));
    ImageSource *src = nullptr;
    EXPECT_EQ(ImageSourceUrl_create(ctx_, u, nullptr, 0, &src), 0);
    Url_destroy(u);
    if (src == nullptr) return nullptr;
    if (adjust != nullptr) adjust(src);
    Image *image = nullptr;
    EXPECT_EQ(Image_Internal_create(ctx_, src, nullptr, 0, nullptr, nullptr, 0, 0, Image_Flag_Recognise, 0, 1, &image),
              0);
    return image;
  }

  // Waits for the worker to publish, as a claim does, and leaves the signal for others.
  void waitDone(Image *image) {
    Image_Imdec *inst = instanceOf(image);
    Pal_Thread_semaphoreWait(&inst->done);
    Pal_Thread_semaphoreSignal(&inst->done);
  }
};

TEST_F(WorkersTest, FourWorkersDecodeEveryQueuedImage) {
  ASSERT_EQ(subsystem()->workerCount, Image_WorkerCount);
  EXPECT_EQ(workerThreads(), Image_WorkerCount);
  constexpr int kImages = 50;
  std::vector<Image *> images;
  for (int i = 0; i < kImages; ++i) {
    // Every fifth file is damaged: its pass fails and the worker goes on.
    std::string bytes = i % 5 == 4 ? std::string("TSTDs") : testFile('s');
    images.push_back(queued("q" + std::to_string(i), bytes));
    ASSERT_NE(images.back(), nullptr);
  }
  for (int i = 0; i < kImages; ++i) {
    SCOPED_TRACE(i);
    waitDone(images[i]);
    Image_Imdec *inst = instanceOf(images[i]);
    EXPECT_EQ(stateOf(inst), i % 5 == 4 ? Image_State_Failed : Image_State_Ready);
    EXPECT_EQ(inst->workerIndex, -1);
    if (i % 5 != 4) {
      image_test::Decoded d = decode(images[i]);
      EXPECT_EQ(d.err, 0);
      EXPECT_EQ(d.width, 4u);
    }
  }
  EXPECT_GE(gMostActive.load(), 1);
  EXPECT_LE(gMostActive.load(), Image_WorkerCount);
  EXPECT_GE(gMostDecoding.load(), 1);
  EXPECT_LE(gMostDecoding.load(), Image_WorkerCount) << "never more instances in state 3 than workers";
  for (Image *image : images) Image_destroy(image);
}

TEST_F(WorkersTest, RemoteWorkWaitsWhileWorkersAreSuspended) {
  Image_suspendWorkers(ctx_);
  Image *remote = queued("r", testFile('s'), [](ImageSource *s) { s->isRemote = alwaysRemote; });
  Image *local = queued("l", testFile('s'));
  ASSERT_NE(remote, nullptr);
  ASSERT_NE(local, nullptr);
  EXPECT_EQ(stateOf(instanceOf(remote)), Image_State_QueuedRemote);
  waitDone(local);
  EXPECT_EQ(stateOf(instanceOf(local)), Image_State_Ready) << "local work goes on";
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(stateOf(instanceOf(remote)), Image_State_QueuedRemote);
  Image_resumeWorkers(ctx_);
  waitDone(remote);
  EXPECT_EQ(stateOf(instanceOf(remote)), Image_State_Ready);
  Image_destroy(remote);
  Image_destroy(local);
}

TEST_F(WorkersTest, PrioritiseMovesOnlyQueuedImagesToTheFront) {
  auto hold = [](ImageSource *s) { s->ready = neverReady; };
  Image *a = queued("a", testFile('s'), hold), *b = queued("b", testFile('s'), hold);
  Image *sync = imageOfBytes(testFile('s'), "sync");
  ASSERT_NE(sync, nullptr);
  EXPECT_EQ(subsystem()->head, instanceOf(a));
  Image_prioritise(b);
  EXPECT_EQ(subsystem()->head, instanceOf(b));
  EXPECT_EQ(subsystem()->head->next, instanceOf(a));
  Image_prioritise(sync);
  EXPECT_EQ(subsystem()->head, instanceOf(b)) << "a synchronous image is not queued";
  EXPECT_EQ(*subsystem()->tail, nullptr);
  Image_destroy(a);
  Image_destroy(b);
  Image_destroy(sync);
}

TEST_F(WorkersTest, DestroyingADecodingImageStopsOnlyThatPass) {
  Image *blocked = queued("b", testFile('b'));
  for (int i = 0; i < 2000 && gBlocking.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(gBlocking.load(), 1);
  EXPECT_EQ(stateOf(instanceOf(blocked)), Image_State_Decoding);
  Image_destroy(blocked);
  EXPECT_EQ(gBlocking.load(), 0);
  // All four workers still serve the queue.
  std::vector<Image *> images;
  for (int i = 0; i < 8; ++i) images.push_back(queued("n" + std::to_string(i), testFile('s')));
  for (Image *image : images) {
    waitDone(image);
    EXPECT_EQ(stateOf(instanceOf(image)), Image_State_Ready);
    Image_destroy(image);
  }
  EXPECT_EQ(workerThreads(), Image_WorkerCount);
}

TEST_F(WorkersTest, DetachedDecodersFinishOnTheDetachedWorker) {
  Image_suspendDetached(ctx_);
  Image *image = queued("d", testFile('d'));
  waitDone(image);
  Image_Imdec *inst = instanceOf(image);
  EXPECT_EQ(stateOf(inst), Image_State_Detached);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(gDetachedCalls.load(), 0) << "suspended";
  EXPECT_EQ(stateOf(inst), Image_State_Detached);
  Image_resumeDetached(ctx_);
  ASSERT_TRUE(reaches(inst, Image_State_Ready, Image_State_Failed));
  EXPECT_EQ(stateOf(inst), Image_State_Ready);
  EXPECT_EQ(gDetachedCalls.load(), 2) << "one call wanted more at once";
  Pal_Thread_doMutexLock(&subsystem()->mutex);
  int32_t slot = subsystem()->detachedWorker;
  Pal_Thread_doMutexUnlock(&subsystem()->mutex);
  EXPECT_GE(slot, 0);
  EXPECT_LT(slot, Image_WorkerCount);
  EXPECT_EQ(subsystem()->detachedHead, nullptr);
  // The other three workers still take queued images.
  Image *later = queued("l", testFile('s'));
  waitDone(later);
  EXPECT_EQ(stateOf(instanceOf(later)), Image_State_Ready);
  Image_destroy(later);
  Image_destroy(image);
}

TEST_F(WorkersTest, AFailedDetachedDecodeKeepsItsError) {
  Image *image = queued("e", testFile('e', 5, 3));
  Image_Imdec *inst = instanceOf(image);
  ASSERT_TRUE(reaches(inst, Image_State_Failed, Image_State_Ready));
  EXPECT_EQ(stateOf(inst), Image_State_Failed);
  EXPECT_EQ(inst->failureKind, Image_Failure_Decode);
  EXPECT_EQ(Image_getLastFatalError(image), kDetachedError);
  EXPECT_EQ(Image_getDecodeSuccess(image), 0);
  Image_destroy(image);
}

TEST_F(WorkersTest, DestroyingADetachedImageTakesItOffTheList) {
  Image_suspendDetached(ctx_);
  Image *image = queued("d", testFile('d'));
  waitDone(image);
  EXPECT_EQ(subsystem()->detachedHead, instanceOf(image));
  Image_destroy(image);
  EXPECT_EQ(subsystem()->detachedHead, nullptr);
  Image_resumeDetached(ctx_);
  EXPECT_EQ(gDetachedCalls.load(), 0);
}

// ---- Start and end ----

class NoWorkersStartTest : public image_test::ImageTest {
 protected:
  NoWorkersStartTest() : image_test::ImageTest(Image_Start_NoWorkers) {}
};

TEST_F(NoWorkersStartTest, StartFlagBitZeroStartsNoThread) {
  EXPECT_EQ(subsystem()->workerCount, 0);
  EXPECT_EQ(workerThreads(0), 0);
  qz_test::writeFile(path("n"), std::string());
  Url *u = urlOf(path("n"));
  Image *image = nullptr;
  ASSERT_EQ(Image_create(ctx_, u, nullptr, 0, nullptr, nullptr, 0, 0, Image_Flag_Recognise, &image), 0);
  EXPECT_NE(instanceOf(image)->flags & Image_Flag_Synchronous, 0u) << "every image decodes in its caller's thread";
  Image_destroy(image);
  Url_destroy(u);
}

std::mutex gLinesMutex;
std::vector<std::string> gLines;
void recordLine(const char *text) {
  std::lock_guard<std::mutex> hold(gLinesMutex);
  gLines.emplace_back(text);
}

class StartTest : public image_test::ImageTest {
 protected:
  // Without threshold subsampling a synchronous image decodes nothing at its creation, so a leaked one
  // holds only its source.
  void configure() override { setInt(Image_DynamicSubsamplingKey, 1); }
};

TEST_F(StartTest, EveryStartNeedsItsEnd) {
  ASSERT_EQ(Image_initialise(ctx_, nullptr, 0, 5), 0);
  ImageSubsystem *s = subsystem();
  EXPECT_EQ(s->referenceCount, 2);
  Image_finalise(ctx_);
  ASSERT_EQ(ctx_->image, s);
  EXPECT_EQ(workerThreads(), Image_WorkerCount);
  Image *image = imageOfBytes(testFile('s'), "still");
  ASSERT_NE(image, nullptr);
  Image_destroy(image);
  Image_finalise(ctx_);
  EXPECT_EQ(ctx_->image, nullptr);
  EXPECT_EQ(workerThreads(0), 0);
}

TEST_F(StartTest, LeakedImagesGiveOneWarningLine) {
  ASSERT_EQ(Image_registerDecoder(ctx_, testDecoder()), 0);
  Image *a = imageOfBytes(testFile('s'), "a");
  Image *b = imageOfBytes(testFile('s'), "b");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  const uint32_t first = Image_getId(a);
  gLines.clear();
  pal_debug::setObserver(recordLine);
  Image_finalise(ctx_);
  pal_debug::setObserver(nullptr);
  ASSERT_EQ(gLines.size(), 1u);
  EXPECT_EQ(gLines[0], "***** Warning: image reference(s) leaked: id = " + std::to_string(first) + " *****\n");
  // The leaked handles and instances are left as they are: free them by hand.
  for (Image *image : {a, b}) {
    Image_Imdec *inst = instanceOf(image);
    inst->source->destroy(ctx_, inst->source);
    Pal_Thread_semaphoreDestroy(&inst->done);
    Pal_Thread_doMutexDestroy(&inst->listMutex);
    Pal_Thread_doMutexDestroy(&inst->mutex);
    Pal_Mem_free(inst);
    Image_Handle_destroy(image);
  }
}

}  // namespace
