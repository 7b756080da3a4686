// The update queue: order and replacement of entries, a frozen queue, cancelled images, images in reflow
// mode, frames that would show their own document, and images named outside the document's directory.
#include "edr/updateq.h"

#include <functional>
#include <string>

#include "edr/cde.h"
#include "edr/docprops.h"
#include "edr/services.h"
#include "edr_fixture.h"
#include "url/url.h"

namespace {

// What the queue's applications did, in order.
std::vector<std::string> g_log;
// Counts the calls of makeImage, which is how the tests tell an image that was queued from one
// whose loading has started.
int g_imagesMade = 0;

// The tests use only the styles "a" and "b", so the first character is enough to tell them apart.
long recordStyle(Edr *, const char16_t *style) {
  g_log.push_back("style " + std::string(style[0] == u'a' ? "a" : "b"));
  return 0;
}
long recordBounds(Edr *, int32_t v1, int32_t, int32_t, int32_t, int32_t, int32_t deferred) {
  // The deferred flag is logged because the caller of Edr_UpdateQ_setSelectionBounds does not pass
  // it; the queue supplies it when it applies the entry.
  g_log.push_back("bounds " + std::to_string(v1) + (deferred ? " deferred" : ""));
  return 0;
}
long recordPaste(Edr *, Edr *, int32_t v1, int32_t, int32_t, int32_t, int32_t, int32_t *) {
  g_log.push_back("paste " + std::to_string(v1));
  return 0;
}
void recordWidget(Edr *, Edr_Object *, void *, int32_t v1, int32_t) { g_log.push_back("widget " + std::to_string(v1)); }
long makeImage(WenaxContext *, const Url *, long (*)(WenaxContext *, uint32_t, uint64_t, uint64_t, int32_t, void *),
               uint32_t, int64_t, int64_t, int32_t, int32_t, int32_t, Image **out) {
  // The image given out is a made-up pointer that must never be followed. For the same reason
  // noImageDestroy does nothing, and the tests clear the image field before the objects go.
  g_imagesMade++;
  *out = reinterpret_cast<Image *>(0x10);
  return 0;
}
void noImageDestroy(Image *) {}

class UpdateQTest : public EdrTest {
 protected:
  void SetUp() override {
    // The base fixture comes first, because ctx_ and doc_ are used further down.
    EdrTest::SetUp();
    // The log and the counter are globals that outlive a test, so they are emptied for each one.
    g_log.clear();
    g_imagesMade = 0;
    selection_.setStyle = recordStyle;
    selection_.setBounds = recordBounds;
    selection_.pasteClip = recordPaste;
    images_.create = makeImage;
    images_.destroy = noImageDestroy;
    Edr_Services_installSelection(&selection_);
    Edr_Services_installImage(&images_);
    cde_ = static_cast<Cde_State *>(Pal_Mem_calloc(1, sizeof(Cde_State)));
    ctx_->loader = cde_;
    Url *source = Url_createFromUtf8("file:///docs/report.doc");
    ASSERT_EQ(Edr_setSourceUrl(doc_, source), 0);
    Url_destroy(source);
  }
  void TearDown() override {
    // The base teardown runs while the fake services and cde_ are still in place, since
    // ctx_->loader points to cde_ until then.
    EdrTest::TearDown();
    Edr_Services_installSelection(nullptr);
    Edr_Services_installImage(nullptr);
    Pal_Mem_free(cde_);
  }


 public:
  // The case table reaches the fixture through a pointer.
  using EdrTest::doc_;

  // An ImageUrl object of the size, linked under the root and claimed.
  Edr_Object *image(const char *url, int32_t width, int32_t height) {
    Edr_Object *obj = nullptr;
    EXPECT_EQ(Edr_Object_createObject(doc_, &obj, Edr_ObjectType_ImageUrl, sizeof(Edr_ImageUrlData) + 2), 0);
    Edr_ImageUrlData *iu = Edr_getImageUrlData(obj);
    *iu = Edr_ImageUrlData{};
    iu->document = doc_;
    iu->source = Url_createFromUtf8(url);
    iu->attribute2 = width;
    iu->attribute3 = height;
    Edr_Object *handle = nullptr;
    EXPECT_EQ(Edr_writeLockDocument(doc_), 0);
    // The internal insert needs the write lock around it. Here a handle is asked for, and it stays
    // in handles_ until release().
    EXPECT_EQ(Edr_insertObjectInternal(doc_, root_, Edr_InsertPosition_LastChild, obj, obj, 1, &handle), 0);
    EXPECT_EQ(Edr_writeUnlockDocument(doc_), 0);
    handles_.push_back(handle);
    return handle;
  }
  void release() {
    for (Edr_Object *h : handles_) Edr_Obj_releaseHandle(doc_, h);
    // The list is emptied so that the next case neither releases these handles again nor checks
    // the status of old images.
    handles_.clear();
  }
  // The status shares its word with other bits, which are masked off before comparing.
  static int32_t status(Edr_Object *obj) { return Edr_getImageUrlData(obj)->status & edr_image::kStatusMask; }
  int queuedImages() {
    int n = 0;
    // The fixture's own handle accounts for one claim, so a count of 2 or more means that the
    // queue holds the image too.
    for (Edr_Object *h : handles_) n += count(h) > 1;  // a queued image holds a claim of its own
    return n;
  }

  Edr_SelectionServices selection_{};
  Edr_ImageServices images_{};
  Cde_State *cde_ = nullptr;
  std::vector<Edr_Object *> handles_;
};

TEST_F(UpdateQTest, QueueCases) {
  struct Case {
    const char *name;
    std::function<void(UpdateQTest *)> steps;
    std::vector<std::string> applied;
    int imagesMade;
    int32_t statusAfter = -1;  // the images' status after the walk, -1 when not looked at
  };
  // Each case fills the queue in its steps. The loop below then applies the queue and compares the
  // log, the images made and, where given, the status.
  const Case cases[] = {
      {"a second selection-bounds request replaces the first, other kinds keep their order",
       [](UpdateQTest *t) {
         EXPECT_EQ(Edr_UpdateQ_setSelectionStyle(t->doc_, u"a"), 0);
         EXPECT_EQ(Edr_UpdateQ_setSelectionBounds(t->doc_, 1, 0, 0, 0, 0), 0);
         EXPECT_EQ(Edr_UpdateQ_widgetModified(t->doc_, recordWidget, nullptr, nullptr, 7, 0), 0);
         // The earlier request is taken out and this one joins at the end. That is why "bounds 2"
         // is logged after "widget 7" and not in the place of the first request.
         EXPECT_EQ(Edr_UpdateQ_setSelectionBounds(t->doc_, 2, 0, 0, 0, 0), 0);
         EXPECT_EQ(Edr_UpdateQ_setSelectionStyle(t->doc_, u"b"), 0);
       },
       {"style a", "widget 7", "bounds 2 deferred", "style b"},
       0},
      {"a second paste clip replaces the first and drops its reference",
       [](UpdateQTest *t) {
         EXPECT_EQ(Edr_UpdateQ_pasteClip(t->doc_, t->doc_, 1, 0, 0, 0), 0);
         EXPECT_EQ(Edr_UpdateQ_pasteClip(t->doc_, t->doc_, 2, 0, 0, 0), 0);
         // One reference is the document's own and one belongs to the clip still queued; without
         // the drop of the replaced clip it would be 3.
         EXPECT_EQ(t->doc_->strongCount, 2);
       },
       {"paste 2"},
       0},
      {"after a freeze an image gives 1574 and a widget change 0 without queueing",
       [](UpdateQTest *t) {
         Edr_Object *img = t->image("file:///docs/a.png", 10, 10);
         EXPECT_EQ(Edr_UpdateQ_freeze(t->doc_), 0);
         EXPECT_EQ(Edr_UpdateQ_image(t->doc_, img, 1), edr_updateq::kQueueClosed);
         EXPECT_EQ(Edr_UpdateQ_widgetModified(t->doc_, recordWidget, nullptr, nullptr, 7, 0), 0);
         // The refused image must not keep a claim, or the object would be held by a queue that
         // never works on it.
         EXPECT_EQ(t->queuedImages(), 0);
       },
       {},
       0},
      {"cancel bit 1 makes queued images end in status 1 without loading",
       [](UpdateQTest *t) {
         Edr_Object *img = t->image("file:///docs/a.png", 10, 10);
         EXPECT_EQ(Edr_UpdateQ_image(t->doc_, img, 1), 0);
         // Queueing alone leaves the status untouched; it changes to done only later, although the
         // image is never made.
         EXPECT_EQ(status(img), edr_image::kStatusNone);
         EXPECT_EQ(Edr_UpdateQ_cancel(t->doc_, edr_updateq::kCancelImages), 0);
       },
       {},
       0,
       edr_image::kStatusDone},
      {"a queued image is made by the walk",
       [](UpdateQTest *t) {
         Edr_Object *img = t->image("file:///docs/a.png", 10, 10);
         EXPECT_EQ(Edr_UpdateQ_image(t->doc_, img, 1), 0);
         // Nothing is made until the queue is applied. The status then stays at loading, because
         // makeImage ignores its callback and never reports a result.
         EXPECT_EQ(g_imagesMade, 0);
       },
       {},
       1,
       edr_image::kStatusLoading},
      {"in reflow mode an image within the reject limits stays queued, a wider one is made at once",
       [](UpdateQTest *t) {
         t->cde_->flowMode = 1;
         t->cde_->reflowRejectWidth = 200;
         t->cde_->reflowRejectHeight = 200;
         Edr_Object *small = t->image("file:///docs/small.png", 100, 100);
         // The width of 300 is over the limit of 200, so this image is made at once, while the 100
         // by 100 one has to wait.
         Edr_Object *wide = t->image("file:///docs/wide.png", 300, 100);
         EXPECT_EQ(Edr_UpdateQ_image(t->doc_, small, 0), 0);
         EXPECT_EQ(Edr_UpdateQ_image(t->doc_, wide, 0), 0);
         EXPECT_EQ(g_imagesMade, 1);
         // Applying the queue while reflow mode is on must leave the small image where it is,
         // still claimed.
         EXPECT_EQ(Edr_UpdateQ_apply(t->doc_), 0);
         EXPECT_EQ(t->queuedImages(), 1);
         // With reflow mode off, the apply in the loop below makes the small image as well, which
         // gives the expected total of 2.
         t->cde_->flowMode = 0;
       },
       {},
       2},
      {"an image outside the document's directory is refused",
       [](UpdateQTest *t) {
         Edr_Object *img = t->image("file:///etc/secret.png", 10, 10);
         EXPECT_EQ(Edr_UpdateQ_image(t->doc_, img, 0), kEdrErrDependentUrlRefused);
         // A refused image ends as done, so it does not look like one that is still waiting to be
         // loaded.
         EXPECT_EQ(status(img), edr_image::kStatusDone);
       },
       {},
       0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    g_log.clear();
    g_imagesMade = 0;
    c.steps(this);
    EXPECT_EQ(Edr_UpdateQ_apply(doc_), 0);
    EXPECT_EQ(g_log, c.applied);
    EXPECT_EQ(g_imagesMade, c.imagesMade);
    for (Edr_Object *h : handles_) {
      if (c.statusAfter >= 0) {
        EXPECT_EQ(status(h), c.statusAfter);
      }
      Edr_getImageUrlData(h)->image = nullptr;  // the fake image is nothing to destroy
    }
    release();
    // Each case starts from an open, empty queue.
    Edr_UpdateQ_destroy(doc_);
    // A new queue is needed because a case may have frozen or cancelled the old one.
    ASSERT_EQ(Edr_UpdateQ_create(doc_), 0);
  }
}

TEST_F(UpdateQTest, AFrameChangeToTheDocumentsOwnUrlIsRefused) {
  Edr *target = nullptr;
  ASSERT_EQ(Edr_create(ctx_, &target, nullptr), 0);
  // Differs from the document's own URL only in its fragment, so it still names the same document.
  Url *same = Url_createFromUtf8("file:///docs/report.doc#part");
  EXPECT_EQ(Edr_UpdateQ_frameChange(doc_, nullptr, target, nullptr, same, nullptr, nullptr), edr_updateq::kSameUrl);
  // A refused change takes no reference on the target, whereas the accepted one below raises the
  // count to 2 until the queue is applied.
  EXPECT_EQ(target->strongCount, 1);
  Url *other = Url_createFromUtf8("file:///docs/other.doc");
  EXPECT_EQ(Edr_UpdateQ_frameChange(doc_, nullptr, target, nullptr, other, nullptr, nullptr), 0);
  EXPECT_EQ(target->strongCount, 2);
  // Without a view that shows the frame nothing navigates; the queue's reference goes in every case.
  EXPECT_EQ(Edr_UpdateQ_apply(doc_), 0);
  EXPECT_EQ(target->strongCount, 1);
  Edr_destroy(target);
}

}  // namespace
