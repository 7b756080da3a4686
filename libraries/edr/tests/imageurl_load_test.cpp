// Image-URL objects while their pictures load: the image framework's callbacks move them through their
// states with one pending activity per loading object and one animation per animating one, report a
// failed decode to the host and still end loaded, draw small pictures only once they are whole, keep the
// counts whole when a load ends on one thread while another starts it, and replace their image for a new
// URL with the old load finished first.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "agents/progress.h"
#include "edr/docmanager.h"
#include "edr/docprops.h"
#include "edr/imageurl.h"
#include "edr/primitives.h"
#include "engine_fixture.h"
#include "pal/thread.h"

namespace {

using edrtest::EngineTest;

// Information flags of an image the framework reports.
constexpr uint32_t kAnimated = 1u << 29;
// The two flags are separate bits, so the last frame of an animation carries both. deliver()
// overwrites the whole flag word, so a test must repeat kAnimated with each frame, the closing one
// included.
constexpr uint32_t kFinished = 1u << 28;

// A picture the fake image layer hands out: its size and flags are what the test says.
struct FakeImage {
  uint32_t width = 16;
  uint32_t height = 16;
  uint32_t flags = 0;
  // What the fake's lastFatalError answers. Zero means the decode went well; a test sets another
  // value before deliver() to make the load fail.
  int64_t fatal = 0;
  int32_t resolution = 0;
  // Null until the engine registers its callbacks, and null again once it withdraws them, which is
  // how a test sees that an image has been cut off from its object.
  Edr_ImageUpdateFn update = nullptr;
  Edr_ImageResizeFn resize = nullptr;
  void *data = nullptr;
};

// Only images made by Fakes::create may go through this cast, as what lies behind the pointer is a
// FakeImage. A null image stays null.
FakeImage *fake(Image *image) { return reinterpret_cast<FakeImage *>(image); }

// The service tables take plain functions without a user pointer, so the fakes share their state
// through one process-wide instance. The mutex guards the vectors and the next size where the
// fakes use them, and the two counters are atomic because callbacks can come from different
// threads.
struct Fakes {
  std::mutex mutex;
  std::vector<FakeImage *> made;
  std::atomic<int> movieFrames{0};
  std::atomic<int> objectUpdates{0};
  std::vector<std::vector<int32_t>> boxes;
  // The size the next created image copies. It has to be set before the object is made; later
  // changes go to the FakeImage itself.
  uint32_t nextWidth = 16, nextHeight = 16;

  static Fakes &get() {
    static Fakes f;
    return f;
  }
  // Ignores the URL and the loading parameters and hands out a heap FakeImage with the size set
  // for the next one. The image belongs to the caller until it comes back through destroy().
  static long create(WenaxContext *, const Url *, long (*)(WenaxContext *, uint32_t, uint64_t, uint64_t, int32_t, void *),
                     uint32_t, int64_t, int64_t, int32_t, int32_t, int32_t, Image **out) {
    auto *image = new FakeImage;
    Fakes &f = get();
    std::lock_guard<std::mutex> lock(f.mutex);
    image->width = f.nextWidth;
    image->height = f.nextHeight;
    f.made.push_back(image);
    *out = reinterpret_cast<Image *>(image);
    return 0;
  }
  static void destroy(Image *image) {
    Fakes &f = get();
    std::lock_guard<std::mutex> lock(f.mutex);
    // The entry is nulled before the delete, so that the list keeps no pointer to a freed image.
    for (FakeImage *&m : f.made)
      if (m == fake(image)) m = nullptr;
    delete fake(image);
  }
  // Nothing to stop: a fake image decodes nothing by itself and reports only when a test calls
  // deliver().
  static void halt(Image *) {}
  static long callbacks(Image *image, Edr_ImageUpdateFn update, Edr_ImageResizeFn resize, void *data) {
    fake(image)->update = update;
    fake(image)->resize = resize;
    fake(image)->data = data;
    return 0;
  }
  static void setDispRes(Image *image, int32_t resolution) { fake(image)->resolution = resolution; }
  static long info(Image *image, uint32_t *width, uint32_t *height, uint32_t *flags) {
    *width = fake(image)->width;
    *height = fake(image)->height;
    *flags = fake(image)->flags;
    return 0;
  }
  static int64_t fatal(Image *image) { return fake(image)->fatal; }
  static long sourceFormat(Image *, uint32_t *format) {
    *format = 9;
    return 0;
  }
  static void movieFrame(Edr *, const int32_t box[4]) {
    Fakes &f = get();
    std::lock_guard<std::mutex> lock(f.mutex);
    f.movieFrames++;
    f.boxes.push_back({box[0], box[1], box[2], box[3]});
  }
  static long queueObjectUpdate(WenaxContext *, Edr *, Edr_Object *, void *, int, int, int32_t) {
    get().objectUpdates++;
    return 0;
  }
};

class ImageUrlLoadTest : public EngineTest {
 protected:
  // The order matters: the base class provides the context, the shared fakes are reset because
  // they outlive each test, and the service tables and the event handler are in place before the
  // document is created.
  void SetUp() override {
    EngineTest::SetUp();
    Fakes &f = Fakes::get();
    f.made.clear();
    f.boxes.clear();
    f.movieFrames = 0;
    f.objectUpdates = 0;
    f.nextWidth = f.nextHeight = 16;
    images_.create = Fakes::create;
    images_.destroy = Fakes::destroy;
    images_.halt = Fakes::halt;
    images_.setCallBackFunctions = Fakes::callbacks;
    images_.setDispRes = Fakes::setDispRes;
    images_.getInfo = Fakes::info;
    images_.lastFatalError = Fakes::fatal;
    images_.getSourceFormat = Fakes::sourceFormat;
    visual_.movieFrameUpdate = Fakes::movieFrame;
    layout_.queueObjectUpdate = Fakes::queueObjectUpdate;
    // The engine is given pointers to tables that are members of this fixture, so TearDown has to
    // take them out again before the fixture goes away.
    Edr_Services_installImage(&images_);
    Edr_Services_installVisual(&visual_);
    Edr_Services_installLayout(&layout_);
    ASSERT_EQ(Event_registerHandler(ctx_, ctx_->eventQueue, Event_Type_Notify, onNotify, this), 0);
    ASSERT_EQ(Edr_create(ctx_, &doc_, &root_), 0);
    Url *source = Url_createFromUtf8("file:///pictures/doc.txt");
    ASSERT_EQ(Edr_setSourceUrl(doc_, source), 0);
    Url_destroy(source);
  }
  // Handle, document and event handler go first, then the engine. The service tables are withdrawn
  // last, so that images released on the way down still reach the fakes.
  void TearDown() override {
    Edr_Obj_releaseHandle(doc_, root_);
    Edr_destroy(doc_);
    Event_deregisterHandler(ctx_->eventQueue, Event_Type_Notify, onNotify, this);
    EngineTest::TearDown();
    Edr_Services_installImage(nullptr);
    Edr_Services_installVisual(nullptr);
    Edr_Services_installLayout(nullptr);
  }

  // Copies the text into a string of its own, with null read as empty, so that a test can look at
  // it after the event is over. Takes mutex_, as must a test that reads notified_.
  static void onNotify(WenaxContext *, Event_Record *event, void *user, int32_t *) {
    auto *self = static_cast<ImageUrlLoadTest *>(user);
    const auto *n = static_cast<const NotifyEvent_Data *>(event->data);
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->notified_.push_back({n->kind, n->first.value, n->second.text != nullptr ? n->second.text : ""});
  }

  // Adds an image object as the last child of the root, at resolution 96 and with its sizes left
  // at 0. The caller gets a handle and must release it; the test's own URL is dropped at once.
  Edr_Object *make(int32_t flags, const char *url = "file:///pictures/dot.png") {
    Url *u = Url_createFromUtf8(url);
    Edr_Object *obj = nullptr;
    EXPECT_EQ(Edr_Primitive_imageUrl(doc_, root_, Edr_InsertPosition_LastChild, &obj, u, 96, 0, 0, 0, 0, flags), 0);
    Url_destroy(u);
    return obj;
  }
  static FakeImage *imageOf(Edr_Object *obj) { return fake(Edr_getImageUrlData(obj)->image); }
  // The decoder reports its size, then an area with the flags it has reached.
  static void deliver(FakeImage *image, uint32_t flags, int32_t rows = -1) {
    // The flags go in before the callbacks run, because info() answers with whatever is stored at
    // that moment. Both callbacks are checked for null, as the engine may have withdrawn them.
    image->flags = flags;
    if (image->resize != nullptr) image->resize(image->data, image->width, image->height, 96);
    // A negative count stands for the whole height. With rows = 8 on a 32 by 32 image the update
    // covers the area from 0, 0 to 32, 8.
    int32_t h = rows < 0 ? static_cast<int32_t>(image->height) : rows;
    if (image->update != nullptr) image->update(image->data, 0, 0, static_cast<int32_t>(image->width), h);
  }
  // The state sits in the low three bits of the status: 0 is idle, 1 done, 2 animating and 4
  // loading. The mask drops whatever else the word holds.
  static int32_t state(Edr_Object *obj) { return Edr_ImageUrl_loadStatus(Edr_getImageUrlData(obj)) & 7; }
  // Reads under the manager's mutex, since loads may start or end on other threads. Tests compare
  // against a count taken beforehand, because the document may have activities of its own.
  int32_t activities() {
    pal::MutexGuard lock(&doc_->manager.mutex);
    return doc_->manager.activityCount;
  }
  int32_t animations() {
    pal::MutexGuard lock(&doc_->manager.mutex);
    return doc_->manager.animationCount;
  }

  struct Notified {
    int32_t kind;
    intptr_t code;
    std::string url;
  };
  Edr_ImageServices images_{};
  Edr_VisualServices visual_{};
  Edr_LayoutServices layout_{};
  Edr *doc_ = nullptr;
  Edr_Object *root_ = nullptr;
  std::vector<Notified> notified_;
};

// The two flag words differ in bit 0: 517 is 512 + 4 + 1 and has it set, 540 is 512 + 16 + 8 + 4
// and has it clear. Only the second object adds an activity, which lasts until the finished flag
// arrives.
TEST_F(ImageUrlLoadTest, TheCreationFlagsDecideWhetherTheLoadIsWaitedFor) {
  int32_t before = activities();
  Edr_Object *atOnce = make(517);
  EXPECT_EQ(state(atOnce), edr_image::kStatusDone);
  EXPECT_EQ(activities(), before) << "flags bit 0: loaded at once, no activity";
  Edr_Object *waited = make(540);
  ASSERT_NE(imageOf(waited), nullptr);
  EXPECT_EQ(state(waited), edr_image::kStatusLoading);
  EXPECT_EQ(activities(), before + 1);
  deliver(imageOf(waited), 0);
  EXPECT_EQ(activities(), before + 1) << "a partial decode keeps the load pending";
  deliver(imageOf(waited), kFinished);
  EXPECT_EQ(state(waited), edr_image::kStatusDone);
  EXPECT_EQ(activities(), before);
  Edr_Obj_releaseHandle(doc_, atOnce);
  Edr_Obj_releaseHandle(doc_, waited);
}

// Follows both counts through three deliveries. The first frame swaps the activity for an
// animation, the second changes neither count, and the last, with the finished flag, takes the
// animation away again.
TEST_F(ImageUrlLoadTest, AnAnimatedPictureGoesLoadingAnimatingLoaded) {
  int32_t a = activities(), n = animations();
  Edr_Object *obj = make(540);
  FakeImage *image = imageOf(obj);
  ASSERT_NE(image, nullptr);
  deliver(image, kAnimated);
  EXPECT_EQ(state(obj), edr_image::kStatusAnimating);
  EXPECT_EQ(activities(), a) << "the first frame ends the load's activity";
  EXPECT_EQ(animations(), n + 1);
  EXPECT_EQ(Fakes::get().objectUpdates, 1) << "the first frame is drawn where the picture is shown";
  EXPECT_EQ(Fakes::get().movieFrames, 0);
  deliver(image, kAnimated);
  EXPECT_EQ(Fakes::get().movieFrames, 1) << "later frames go to the movie-frame listeners";
  deliver(image, kAnimated | kFinished);
  EXPECT_EQ(state(obj), edr_image::kStatusDone);
  EXPECT_EQ(activities(), a);
  EXPECT_EQ(animations(), n);
  Edr_Obj_releaseHandle(doc_, obj);
}

TEST_F(ImageUrlLoadTest, AFailedDecodeIsReportedOnceAndEndsTheLoad) {
  int32_t before = activities();
  Edr_Object *obj = make(540, "file:///pictures/broken.png");
  FakeImage *image = imageOf(obj);
  ASSERT_NE(image, nullptr);
  // Set before the delivery, since the engine asks for the error while it handles the callbacks.
  image->fatal = 9985;
  deliver(image, kFinished);
  EXPECT_EQ(state(obj), edr_image::kStatusDone);
  EXPECT_EQ(activities(), before);
  // The report travels through the event queue, so notified_ is complete only once the queue has
  // drained.
  Event_waitQueueEmpty(ctx_->eventQueue);
  std::lock_guard<std::mutex> lock(mutex_);
  ASSERT_EQ(notified_.size(), 1u);
  EXPECT_EQ(notified_[0].kind, notify::kImageFailed);
  EXPECT_EQ(notified_[0].code, 3);
  EXPECT_EQ(notified_[0].url, "file:///pictures/broken.png");
  Edr_Obj_releaseHandle(doc_, obj);
}

TEST_F(ImageUrlLoadTest, SmallPicturesAreDrawnOnlyWhenWhole) {
  struct Case {
    uint32_t side;
    int partialFrames;
  };
  // The sides lie on either side of the size limit: at 20 a partial decode draws nothing, at 32 it
  // draws one movie frame.
  for (const Case c : {Case{20, 0}, Case{32, 1}}) {
    Fakes &f = Fakes::get();
    f.nextWidth = f.nextHeight = c.side;
    f.movieFrames = 0;
    f.objectUpdates = 0;
    f.boxes.clear();
    Edr_Object *obj = make(540);
    FakeImage *image = imageOf(obj);
    ASSERT_NE(image, nullptr);
    deliver(image, 0, 8);
    EXPECT_EQ(f.movieFrames, c.partialFrames) << c.side << " pixels square";
    if (c.partialFrames > 0) {
      // The first eight rows, in the layout's y-up direction.
      const int32_t h = static_cast<int32_t>(c.side);
      // For a side of 32 the box is 0, 31, 32, 23: the top row is 31 when y grows upwards, and
      // eight rows further down is 31 - 8 = 23.
      EXPECT_EQ(f.boxes[0], (std::vector<int32_t>{0, h - 1, h, h - 1 - 8}));
    }
    deliver(image, kFinished);
    EXPECT_EQ(f.objectUpdates, 1) << "the whole picture is drawn once";
    Edr_Obj_releaseHandle(doc_, obj);
  }
}

// A load started on one thread while a decoding thread finishes it: the progress report that the start
// makes lets the finish run while the start is half done. Both moves must count as one step each.
Edr_Object *racedObject = nullptr;
// Lets the finish run once. Other progress reports, even from the finishing thread, find the flag
// already cleared and return at once.
std::atomic<bool> raceArmed{false};
long finishDuringStart(WenaxContext *, int32_t, int64_t) {
  if (!raceArmed.exchange(false)) return 0;
  struct Finish {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
  };
  // Shared rather than on the stack: if the wait below times out, this function returns while the
  // detached thread still needs the mutex and the flag.
  auto finish = std::make_shared<Finish>();
  std::thread finisher([finish] {
    Edr_ImageUrl_status(racedObject, edr_image::kStatusDone);
    std::lock_guard<std::mutex> lock(finish->m);
    finish->done = true;
    finish->cv.notify_all();
  });
  // The finish runs to its end unless the start holds it off until it is whole.
  std::unique_lock<std::mutex> lock(finish->m);
  // The wait must be bounded. If the start holds a lock that the finish needs, the finish cannot
  // end before this function returns, and waiting without a limit, or joining the thread, would
  // deadlock.
  finish->cv.wait_for(lock, std::chrono::milliseconds(200), [&] { return finish->done; });
  finisher.detach();
  return 0;
}

TEST_F(ImageUrlLoadTest, ALoadFinishedWhileItStartsLeavesNoActivityBehind) {
  Progress *progress = nullptr;
  ASSERT_EQ(Progress_create(ctx_, &progress), 0);
  // Images at 100 percent, so that raising their maximum reports a change.
  ASSERT_EQ(Progress_setMax(progress, Progress_Task_Images, 1), 0);
  ASSERT_EQ(Progress_set(progress, Progress_Task_Images, 1), 0);
  ASSERT_EQ(Edr_setProgress(doc_, progress), 0);
  Progress_destroy(progress);
  // The document's own load is over: the picture's load is the last activity, whose end reports completion.
  checkFramesFinished(doc_);
  Edr_Object *obj = make(517);
  // The object was made already loaded, so it is first set back to idle, from where a load can
  // start and be counted.
  Edr_ImageUrl_status(obj, edr_image::kStatusNone);
  ASSERT_EQ(activities(), 0);
  racedObject = obj;
  Progress_setInfoDispatcher(finishDuringStart);
  // Armed last, when the object and the dispatcher are in place, so that only the status change on
  // the next line sets off the race.
  raceArmed = true;
  Edr_ImageUrl_status(obj, edr_image::kStatusLoading);
  // The finishing thread is detached and may still be running when the start returns, so the state
  // and the count are polled instead of read once.
  ASSERT_TRUE(edrtest::eventually([&] { return state(obj) == edr_image::kStatusDone; }));
  Progress_setInfoDispatcher(nullptr);
  EXPECT_TRUE(edrtest::eventually([&] { return activities() == 0; }))
      << "a count left behind would keep the document from ever reporting completion";
  Edr_Obj_releaseHandle(doc_, obj);
}

TEST_F(ImageUrlLoadTest, ANewUrlFinishesTheOldLoadAndStartsAnother) {
  // The manager would free the parked record (and its image) while the test looks at it.
  ASSERT_EQ(Edr_pauseLayoutTimer(doc_), 0);
  int32_t before = activities();
  Edr_Object *obj = make(540);
  FakeImage *first = imageOf(obj);
  ASSERT_NE(first, nullptr);
  first->width = 40;
  first->height = 30;
  deliver(first, 0);
  EXPECT_EQ(activities(), before + 1);

  Url *url = Url_createFromUtf8("file:///pictures/other.png");
  Edr_Object *same = obj;
  ASSERT_EQ(Edr_Obj_setImageUrlAttrs(doc_, root_, &same, url, 0, 0, 0), 0);
  Url_destroy(url);
  EXPECT_EQ(same, obj);
  FakeImage *second = imageOf(obj);
  // The comparison means something only because the first image is still alive; a freed one could
  // have its address handed out again.
  ASSERT_NE(second, first);
  EXPECT_EQ(activities(), before + 1) << "the old load's activity ended and the new one's began";
  EXPECT_EQ(state(obj), edr_image::kStatusLoading);
  EXPECT_EQ(first->update, nullptr) << "the old image no longer reports into the object";
  EXPECT_EQ(second->data, obj);
  EXPECT_EQ(second->resolution, 96) << "a resolution of 0 keeps the object's";
  const Edr_ImageUrlData *iu = Edr_getImageUrlData(obj);
  EXPECT_EQ(iu->attribute2, 40) << "a size of 0 takes the natural size";
  EXPECT_EQ(iu->attribute3, 30);
  // The old record waits on a spare object for the manager to free it.
  bool parked = false;
  // Looks for the old image by its address among the document's unattached objects, as the record
  // moved there while obj itself stayed in place.
  for (Edr_Object *o = doc_->unattached; o != nullptr; o = o->next)
    parked = parked || (Edr_getObjectType(o) == Edr_ObjectType_ImageUrl && fake(Edr_getImageUrlData(o)->image) == first);
  EXPECT_TRUE(parked);

  deliver(second, kFinished);
  EXPECT_EQ(activities(), before);
  Edr_Obj_releaseHandle(doc_, obj);
  EXPECT_EQ(Edr_resumeLayoutTimer(doc_), 0);
}

TEST_F(ImageUrlLoadTest, SettingAttributesWithoutAnObjectMakesOneAndRefusesOtherObjects) {
  Url *url = Url_createFromUtf8("file:///pictures/dot.png");
  // A null object on entry asks for a new one, which is linked as the last child of the given
  // parent and handed back through the same pointer.
  Edr_Object *made = nullptr;
  ASSERT_EQ(Edr_Obj_setImageUrlAttrs(doc_, root_, &made, url, 96, 10, 20), 0);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(Edr_getLastObjectInGroup(root_), made);
  EXPECT_EQ(Edr_getImageUrlData(made)->attribute4, kEdrImageUrl_DefaultFlags);
  EXPECT_EQ(state(made), edr_image::kStatusLoading);

  Edr_Object *group = nullptr;
  ASSERT_EQ(Edr_Primitive_group(doc_, root_, Edr_InsertPosition_LastChild, 0, &group), 0);
  Edr_Object *notImage = group;
  EXPECT_EQ(Edr_Obj_setImageUrlAttrs(doc_, root_, &notImage, url, 96, 0, 0), edr_err::kNotImageUrl);

  Url *outside = Url_createFromUtf8("file:///elsewhere/x.png");
  Edr_Object *same = made;
  EXPECT_EQ(Edr_Obj_setImageUrlAttrs(doc_, root_, &same, outside, 0, 0, 0), kEdrErrDependentUrlRefused)
      << "a new picture comes only from where the document's pictures may";
  Url_destroy(outside);
  Url_destroy(url);
  Edr_Obj_releaseHandle(doc_, group);
  Edr_Obj_releaseHandle(doc_, made);
}

TEST_F(ImageUrlLoadTest, TheAttributesReadBackWithTheNaturalSize) {
  Edr_Object *obj = make(540);
  FakeImage *image = imageOf(obj);
  ASSERT_NE(image, nullptr);
  image->width = 64;
  image->height = 48;
  deliver(image, kFinished);
  Url *url = nullptr;
  uint32_t format = 0;
  // The sizes start at -1, so that reading 0 afterwards shows they were written. They stay 0
  // because they are the attributes as set; the 64 by 48 of the picture comes from the natural
  // size call.
  int32_t resolution = 0, width = -1, height = -1, flags = 0;
  int decoded = 0;
  ASSERT_EQ(Edr_Obj_getImageUrlAttrs(doc_, nullptr, obj, &url, &format, &resolution, &width, &height, &flags, &decoded),
            0);
  ASSERT_NE(url, nullptr);
  char *text = Url_toUtf8String(url, Url_Segment_All);
  EXPECT_STREQ(text, "file:///pictures/dot.png");
  Pal_Mem_free(text);
  Url_destroy(url);
  EXPECT_EQ(format, 9u);
  EXPECT_EQ(resolution, 96);
  EXPECT_EQ(width, 0);
  EXPECT_EQ(height, 0);
  EXPECT_EQ(flags, 540);
  EXPECT_EQ(decoded, 1);
  uint32_t w = 0, h = 0;
  ASSERT_EQ(Edr_Obj_getImageUrlNaturalSize(doc_, obj, &w, &h), 0);
  EXPECT_EQ(w, 64u);
  EXPECT_EQ(h, 48u);

  // Another kind of object leaves the outputs alone.
  resolution = -7;
  // The call succeeds on the root although that is no image, and accepts null for outputs nobody
  // wants. The -7 shows whether the one real output was touched.
  EXPECT_EQ(Edr_Obj_getImageUrlAttrs(doc_, nullptr, root_, nullptr, nullptr, &resolution, nullptr, nullptr, nullptr,
                                     nullptr),
            0);
  EXPECT_EQ(resolution, -7);
  Edr_Obj_releaseHandle(doc_, obj);
}

}  // namespace
