// Image-URL objects: made detached from the DOM with their URL inline, their load states keep one pending
// activity per loading object and one animation per animating one, and the size callback wakes the
// manager only for a new size.
#include <string>
#include <vector>

#include "edr/imageurl.h"
#include "edr_fixture.h"
#include "url/url.h"

namespace {

class ImageUrlTest : public EdrTest {
 protected:
  void SetUp() override {
    EdrTest::SetUp();
    // Pictures beside the document may be loaded.
    doc_->sourceUrl = Url_createFromUtf8("file:///pictures/doc.txt");
  }
  Edr_Object *make(int32_t flags, int32_t initialState = edr_image::kStatusLoading) {
    Url *url = Url_createFromUtf8("file:///pictures/dot.png");
    Edr_Object *obj = nullptr;
    EXPECT_EQ(Edr_ImageUrl_create(doc_, root_, Edr_InsertPosition_LastChild, &obj, url, 96, 0, 0, 10, 20, flags,
                                  initialState),
              0);
    Url_destroy(url);
    return obj;
  }
  int32_t state(Edr_Object *obj) { return Edr_getImageUrlData(obj)->status & edr_image::kStatusMask; }
  int32_t activities() { return doc_->manager.activityCount; }
  int32_t animations() { return doc_->manager.animationCount; }
};

TEST_F(ImageUrlTest, IsMadeOutsideTheDomWithItsAttributesAndUrl) {
  Edr_Object *obj = make(516);
  ASSERT_NE(obj, nullptr);
  EXPECT_EQ(obj->parent, root_);
  EXPECT_EQ(Edr_Object_loadHeader(obj) & edr_hdr::kDomMember, 0u);
  const Edr_ImageUrlData *iu = Edr_getImageUrlData(obj);
  EXPECT_EQ(iu->document, doc_);
  EXPECT_EQ(iu->attribute, 96);
  EXPECT_EQ(iu->attribute2, 10);
  EXPECT_EQ(iu->attribute3, 20);
  EXPECT_EQ(iu->attribute4, 516);
  ASSERT_NE(iu->source, nullptr);
  const auto *inlineText = reinterpret_cast<const char16_t *>(iu + 1);
  EXPECT_EQ(std::u16string(inlineText), u"file:///pictures/dot.png");
  Edr_Obj_releaseHandle(doc_, obj);
}

TEST_F(ImageUrlTest, WithoutAnImageToMakeTheLoadEndsAtOnce) {
  // No image framework answers: the queued load ends loaded and lets go of its activity.
  int32_t before = activities();
  Edr_Object *obj = make(540);
  EXPECT_EQ(state(obj), edr_image::kStatusDone);
  EXPECT_EQ(activities(), before);
  Edr_Object *done = make(517);
  EXPECT_EQ(state(done), edr_image::kStatusDone);
  EXPECT_EQ(activities(), before);
  Edr_Obj_releaseHandle(doc_, obj);
  Edr_Obj_releaseHandle(doc_, done);
}

struct StatusCase {
  const char *name;
  std::vector<int32_t> moves;
  int32_t state;
  int32_t activities;  // pending activities added
  int32_t animations;  // running animations added
};

class ImageUrlStatusTest : public ImageUrlTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(ImageUrlStatusTest, KeepTheDocumentsCountersInStep) {
  const StatusCase &c = GetParam();
  Edr_Object *obj = make(517);  // starts loaded, counting nothing
  int32_t a = activities(), n = animations();
  for (int32_t s : c.moves) Edr_ImageUrl_status(obj, s);
  EXPECT_EQ(state(obj), c.state);
  EXPECT_EQ(activities() - a, c.activities);
  EXPECT_EQ(animations() - n, c.animations);
  // Finishing always balances what is left.
  Edr_ImageUrl_status(obj, edr_image::kStatusDone);
  EXPECT_EQ(activities(), a);
  EXPECT_EQ(animations(), n);
  Edr_Obj_releaseHandle(doc_, obj);
}

INSTANTIATE_TEST_SUITE_P(
    Moves, ImageUrlStatusTest,
    ::testing::Values(StatusCase{"loading", {0, 4}, 4, 1, 0}, StatusCase{"loadingTwice", {0, 4, 4}, 4, 1, 0},
                      StatusCase{"animating", {0, 4, 2}, 2, 0, 1}, StatusCase{"idleFromLoading", {0, 4, 0}, 0, 0, 0},
                      StatusCase{"idleFromAnimating", {0, 4, 2, 0}, 0, 0, 0},
                      StatusCase{"loadedNeverAnimates", {2}, 1, 0, 0}, StatusCase{"unknownStates", {3, 7}, 1, 0, 0}),
    [](const ::testing::TestParamInfo<StatusCase> &i) { return std::string(i.param.name); });

TEST_F(ImageUrlTest, ANewNaturalSizeMarksTheObjectChanged) {
  Edr_Object *obj = make(517);
  Edr_Object_clearHeaderBits(obj, edr_hdr::kChanged);
  Edr_ImageUrl_resize(obj, 30, 40, 96);
  EXPECT_NE(Edr_Object_loadHeader(obj) & edr_hdr::kChanged, 0u);
  Edr_Object_clearHeaderBits(obj, edr_hdr::kChanged);
  Edr_ImageUrl_resize(obj, 30, 40, 96);
  EXPECT_EQ(Edr_Object_loadHeader(obj) & edr_hdr::kChanged, 0u) << "the same size changes nothing";
  Edr_Obj_releaseHandle(doc_, obj);
}

TEST_F(ImageUrlTest, AFailedLinkDestroysTheObject) {
  Url *url = Url_createFromUtf8("file:///pictures/dot.png");
  Edr_Object *obj = reinterpret_cast<Edr_Object *>(0x1);
  int32_t before = activities();
  // A root has no parent to put a sibling beside.
  EXPECT_EQ(Edr_ImageUrl_create(doc_, root_, Edr_InsertPosition_After, &obj, url, 96, 0, 0, 0, 0, 0,
                                edr_image::kStatusLoading),
            edr_err::kNoParent);
  EXPECT_EQ(obj, nullptr);
  EXPECT_EQ(activities(), before) << "the load it started is finished";
  Url_destroy(url);
}

}  // namespace
