// A document loading every PNG, JPEG and BMP file of the corpus at once on the decoding threads: each
// picture ends loaded, the pending activities come back to none and the document reports its load complete.
// The thread sanitizer runs it too.
#include <mutex>
#include <string>

#include "picture_fixture.h"
#include "edr/docmanager.h"
#include "edr/events.h"
#include "edr/imageurl.h"
#include "edr/primitives.h"

namespace {

using picturetest::PictureEngineTest;

class ImageLoadTest : public PictureEngineTest {
 protected:
  void SetUp() override {
    PictureEngineTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(Event_registerHandler(ctx_, ctx_->eventQueue, Event_Type_Information, onInfo, this), 0);
  }
  void TearDown() override {
    for (Edr_Object *o : objects_) Edr_Obj_releaseHandle(doc_, o);
    if (ctx_ != nullptr && ctx_->eventQueue != nullptr)
      Event_deregisterHandler(ctx_->eventQueue, Event_Type_Information, onInfo, this);
    PictureEngineTest::TearDown();
  }
  static void onInfo(WenaxContext *, Event_Record *event, void *user, int32_t *) {
    auto *self = static_cast<ImageLoadTest *>(user);
    const auto *info = static_cast<const Edr_Event_Information *>(event->data);
    if (info->code != edr_manager::kInfoLayoutComplete || !Edr_WeakRef_compareEdr(info->document, self->doc_)) return;
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->completions_++;
  }
  int completions() {
    std::lock_guard<std::mutex> lock(mutex_);
    return completions_;
  }

  std::vector<Edr_Object *> objects_;
  std::mutex mutex_;
  int completions_ = 0;
};

TEST_F(ImageLoadTest, FiftyPicturesLoadingAtOnceEndWithTheLoadComplete) {
  if (qz_test::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  const std::string images = qz_test::corpusPath("image");
  documentIn(images);
  int status = 0;
  std::string listing = qz_test::runCommand("cd '" + images + "' && ls *.png *.jpg *.jpeg *.bmp", &status);
  ASSERT_EQ(status, 0);
  for (size_t at = 0, end; at < listing.size(); at = end + 1) {
    end = listing.find('\n', at);
    if (end == std::string::npos) end = listing.size();
    if (end == at) continue;
    Url *url = urlOf(images + "/" + listing.substr(at, end - at));
    Edr_Object *obj = nullptr;
    ASSERT_EQ(Edr_Primitive_imageUrl(doc_, root_, Edr_InsertPosition_LastChild, &obj, url, 96, 0, 0, 0, 0,
                                     kEdrImageUrl_DefaultFlags),
              0);
    Url_destroy(url);
    objects_.push_back(obj);
  }
  ASSERT_EQ(objects_.size(), 50u) << "35 PNG, 12 JPEG and 3 BMP files";
  // The document's own load ends while its pictures decode; theirs are the activities left.
  checkFramesFinished(doc_);
  ASSERT_TRUE(picturetest::eventually([&] { return completions() > 0; }, 120000)) << "the load never completed";
  EXPECT_EQ(Edr_DocManager_getActivityCount(doc_), 0);
  for (Edr_Object *o : objects_) {
    uint32_t w = 0, h = 0;
    ASSERT_EQ(Edr_Obj_getImageUrlNaturalSize(doc_, o, &w, &h), 0);
    EXPECT_EQ(Edr_ImageUrl_loadStatus(Edr_getImageUrlData(o)) & 7, 1) << "every picture ends loaded";
    EXPECT_GT(w, 0u) << "with its size from the decoder";
  }
  EXPECT_EQ(completions(), 1);
}

}  // namespace
