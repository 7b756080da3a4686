// The placeholder pictures: the built-in ones from the ROM, the settings that replace them (memory files and
// file paths, a missing file left absent), the bounds of retrieval, the image that takes the bitmaps over,
// the copies turned to a screen, the MIME patterns, and running out of memory while they load.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "fs/memfss.h"
#include "image/placeholder.h"
#include "image_test_support.h"
#include "pal/mem.h"
#include "pal/memfault.h"
#include "pal/ustr.h"
#include "wasp/screen.h"

using namespace image_test;

namespace {

constexpr char16_t kResources[] = u"rom:/libraries/image/resource";

// A 24-bit BMP of one colour (0xRRGGBB).
std::string bmpOf(int32_t w, int32_t h, uint32_t rgb) {
  const uint32_t stride = (static_cast<uint32_t>(w) * 3 + 3) & ~3u;
  std::string s = "BM";
  put32(s, 54 + stride * static_cast<uint32_t>(h));
  put32(s, 0);
  put32(s, 54);
  put32(s, 40);
  put32(s, static_cast<uint32_t>(w));
  put32(s, static_cast<uint32_t>(h));
  put16(s, 1);
  put16(s, 24);
  for (int i = 0; i < 6; ++i) put32(s, 0);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      s.push_back(static_cast<char>(rgb & 0xFF));
      s.push_back(static_cast<char>((rgb >> 8) & 0xFF));
      s.push_back(static_cast<char>((rgb >> 16) & 0xFF));
    }
    s.append(stride - static_cast<uint32_t>(w) * 3, '\0');
  }
  return s;
}

class PlaceholderTest : public ImageTest {
 protected:
  void TearDown() override {
    ImagePlaceholder_finalise(ctx_);
    EXPECT_EQ(ctx_->imagePlaceholders, nullptr);
    ImageTest::TearDown();
  }
  void setString(const char *key, const std::string &value) {
    Pal_Properties_setStringChar(ctx_, ctx_->properties, key, value.c_str(), 0);
  }
  Wasp_Bitmap *colour(int32_t index) { return ImagePlaceholder_retrieve(ctx_, index); }
};

TEST_F(PlaceholderTest, AllFiveLoadFromTheRomAtTheSizesOfTheirFiles) {
  if (!haveTool("identify")) GTEST_SKIP() << "identify is not installed";
  ASSERT_EQ(ImagePlaceholder_initialise(ctx_, kResources), 0);
  ASSERT_NE(ctx_->imagePlaceholders, nullptr);
  for (int32_t i = 0; i < ImagePlaceholder_Count; ++i) {
    SCOPED_TRACE(ImagePlaceholder_BuiltInPaths[i]);
    std::string file = qz_test::sourceDir() + "/libraries/image/resource" + ImagePlaceholder_BuiltInPaths[i], size;
    ASSERT_TRUE(run("identify -format '%w %h' '" + file + "'", &size));
    Wasp_Bitmap *c = colour(i), *a = ImagePlaceholder_retrieveAlpha(ctx_, i);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(std::to_string(c->width) + " " + std::to_string(c->height), size);
    // The icons are drawn over a frame: they carry their transparency.
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->width, c->width);
    EXPECT_EQ(a->format, Wasp_Format_G8);
  }
}

TEST_F(PlaceholderTest, SettingsNameMemoryFilesOrFilesAndAMissingFileLeavesItsPlaceholderAbsent) {
  // Placeholder 0 from a block of memory named as a file, 2 from a file, 1 from a file that is not there.
  std::string block = bmpOf(3, 2, 0xFF0000);
  Url *named = nullptr;
  ASSERT_EQ(FileFss_registerMemoryFile(ctx_, block.data(), block.size(), "bmp", &named), 0);
  qz_test::UrlPtr keep(named);
  char *name = Url_toUtf8String(named, Url_Segment_All);
  ASSERT_NE(name, nullptr);
  // The name as engine code writes it; the URL's text has its scheme in lower case.
  setString(ImagePlaceholder_SettingKeys[0], "RAM:" + std::string(name).substr(4));
  Pal_Mem_free(name);
  qz_test::writeFile(path("seven.bmp"), bmpOf(7, 5, 0x00FF00));
  setString(ImagePlaceholder_SettingKeys[2], path("seven.bmp"));
  setString(ImagePlaceholder_SettingKeys[1], path("not-there.png"));
  ASSERT_EQ(ImagePlaceholder_initialise(ctx_, kResources), 0);
  ASSERT_NE(colour(0), nullptr);
  EXPECT_EQ(colour(0)->width, 3);
  EXPECT_EQ(colour(0)->height, 2);
  EXPECT_EQ(colour(1), nullptr);
  EXPECT_EQ(ImagePlaceholder_retrieveAlpha(ctx_, 1), nullptr);
  EXPECT_EQ(ImagePlaceholder_retrieveImage(ctx_, 1, 0, nullptr, nullptr), nullptr);
  ASSERT_NE(colour(2), nullptr);
  EXPECT_EQ(colour(2)->width, 7);
  // The others stay the built-in pictures.
  ASSERT_NE(colour(3), nullptr);
  EXPECT_EQ(colour(3)->width, 20);
  EXPECT_NE(colour(4), nullptr);
}

TEST_F(PlaceholderTest, RetrievalOutsideTheFiveOrBeforeStartUpGivesNothing) {
  Wasp_Screen *screen = nullptr;
  ASSERT_EQ(Wasp_Screen_create(ctx_, &screen, 4, 4, Wasp_Format_B5G6R5, 96, nullptr), 0);
  Wasp_Screen_setRotation(screen, 1);
  auto none = [&](int32_t index) {
    SCOPED_TRACE(index);
    EXPECT_EQ(colour(index), nullptr);
    EXPECT_EQ(ImagePlaceholder_retrieveAlpha(ctx_, index), nullptr);
    EXPECT_EQ(ImagePlaceholder_retrieveRot(ctx_, index, screen), nullptr);
    EXPECT_EQ(ImagePlaceholder_retrieveImage(ctx_, index, 0, nullptr, nullptr), nullptr);
  };
  none(0);  // not started
  EXPECT_EQ(ImagePlaceholder_initialise(nullptr, kResources), Image_Err_BadArgument);
  ImagePlaceholder_finalise(nullptr);
  ImagePlaceholder_finalise(ctx_);
  ASSERT_EQ(ImagePlaceholder_initialise(ctx_, kResources), 0);
  for (int32_t index : {-1, 5, INT32_MIN, INT32_MAX}) none(index);
  EXPECT_NE(colour(0), nullptr);
  Wasp_Screen_destroy(screen);
}

TEST_F(PlaceholderTest, TheImageTakesBothBitmapsOver) {
  ASSERT_EQ(ImagePlaceholder_initialise(ctx_, kResources), 0);
  Wasp_Bitmap *c = colour(3);
  ASSERT_NE(c, nullptr);
  const int32_t w = c->width, h = c->height;
  Image *image = ImagePlaceholder_retrieveImage(ctx_, 3, 150, nullptr, nullptr);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(colour(3), nullptr);
  EXPECT_EQ(ImagePlaceholder_retrieveAlpha(ctx_, 3), nullptr);
  EXPECT_EQ(ImagePlaceholder_retrieveRot(ctx_, 3, nullptr), nullptr);
  EXPECT_EQ(ImagePlaceholder_retrieveImage(ctx_, 3, 0, nullptr, nullptr), image) << "made once";
  Image_Info info{};
  ASSERT_EQ(Image_getInfo(image, &info, nullptr, nullptr), 0);
  EXPECT_EQ(info.width, static_cast<uint32_t>(w));
  EXPECT_EQ(info.height, static_cast<uint32_t>(h));
  EXPECT_EQ(info.resolution, 150u) << "the resolution asked for is written into the bitmaps";
  // The image's pixels are the placeholder's.
  Decoded d = decode(image);
  ASSERT_EQ(d.err, 0);
  EXPECT_EQ(d.width, static_cast<uint32_t>(w));
  EXPECT_TRUE(d.alpha);
  // The other placeholders keep their bitmaps.
  EXPECT_NE(colour(0), nullptr);

  // An image that cannot be made has freed the bitmaps it was given: the placeholder is empty, not left
  // pointing at them.
  const uint64_t before = Pal_MemFault_liveBytes();
  Pal_MemFault_arm(1);
  EXPECT_EQ(ImagePlaceholder_retrieveImage(ctx_, 0, 0, nullptr, nullptr), nullptr);
  Pal_MemFault_disarm();
  EXPECT_EQ(colour(0), nullptr);
  EXPECT_EQ(ImagePlaceholder_retrieveAlpha(ctx_, 0), nullptr);
  EXPECT_LT(Pal_MemFault_liveBytes(), before);
}

TEST_F(PlaceholderTest, ATurnedScreenGetsOneTurnedCopyUntilItsRotationChanges) {
  ASSERT_EQ(ImagePlaceholder_initialise(ctx_, kResources), 0);
  Wasp_Bitmap *c = colour(0);
  ASSERT_NE(c, nullptr);
  Wasp_Screen *screen = nullptr;
  ASSERT_EQ(Wasp_Screen_create(ctx_, &screen, 8, 6, Wasp_Format_B5G6R5, 96, nullptr), 0);
  EXPECT_EQ(ImagePlaceholder_retrieveRot(ctx_, 0, nullptr), c);
  EXPECT_EQ(ImagePlaceholder_retrieveRot(ctx_, 0, screen), c) << "an unturned screen takes the bitmap itself";
  Wasp_Screen_setRotation(screen, 1);
  Wasp_Bitmap *quarter = ImagePlaceholder_retrieveRot(ctx_, 0, screen);
  ASSERT_NE(quarter, nullptr);
  EXPECT_NE(quarter, c);
  EXPECT_EQ(quarter->rotation, 1);
  EXPECT_EQ(quarter->width, c->height);
  EXPECT_EQ(quarter->height, c->width);
  EXPECT_EQ(ImagePlaceholder_retrieveRot(ctx_, 0, screen), quarter) << "kept";
  EXPECT_EQ(ctx_->imagePlaceholders->rotated[0], quarter);
  Wasp_Screen_setRotation(screen, 2);
  Wasp_Bitmap *half = ImagePlaceholder_retrieveRot(ctx_, 0, screen);
  ASSERT_NE(half, nullptr);
  EXPECT_EQ(half->rotation, 2);
  EXPECT_EQ(ctx_->imagePlaceholders->rotated[0], half) << "the quarter-turned copy was replaced";
  // The image frees the copy with the bitmaps it takes over.
  ASSERT_NE(ImagePlaceholder_retrieveImage(ctx_, 0, 0, nullptr, nullptr), nullptr);
  EXPECT_EQ(ctx_->imagePlaceholders->rotated[0], nullptr);
  Wasp_Screen_destroy(screen);
}

TEST_F(PlaceholderTest, MimePatternsMatchByPrefixOrWholeAndNamesAreEnumeratedOnce) {
  EXPECT_EQ(ImagePlaceholder_registerPlaceholderForMime(ctx_, "image/*", "picture"), Image_Err_BadArgument)
      << "not started";
  ASSERT_EQ(ImagePlaceholder_initialise(ctx_, kResources), 0);
  EXPECT_EQ(ImagePlaceholder_getPlaceholderForMime(ctx_, u"image/png"), nullptr) << "an empty list";
  EXPECT_EQ(ImagePlaceholder_getNextMimePlaceholder(ctx_, -1, nullptr), nullptr);
  EXPECT_EQ(ImagePlaceholder_registerPlaceholderForMime(ctx_, nullptr, "x"), Image_Err_BadArgument);
  EXPECT_EQ(ImagePlaceholder_registerPlaceholderForMime(ctx_, "x", nullptr), Image_Err_BadArgument);
  ASSERT_EQ(ImagePlaceholder_registerPlaceholderForMime(ctx_, "image/*", "picture"), 0);
  ASSERT_EQ(ImagePlaceholder_registerPlaceholderForMime(ctx_, "image/png", "png"), 0);
  ASSERT_EQ(ImagePlaceholder_registerPlaceholderForMime(ctx_, "text/*", "picture"), 0);
  struct Case {
    const char16_t *type;
    const char *name;
  } cases[] = {
      {u"image/png", "png"},                                                           // the newer pattern wins
      {u"image/", "picture"}, {u"image/gif", "picture"},  {u"image/pngx", "picture"},  // not the whole-type pattern:
                                                                                       // only the star matches
      {u"image", nullptr},    {u"text/plain", "picture"}, {u"video/mp4", nullptr},    {u"", nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(static_cast<int>(&c - cases));
    const char *got = ImagePlaceholder_getPlaceholderForMime(ctx_, c.type);
    if (c.name == nullptr)
      EXPECT_EQ(got, nullptr);
    else
      EXPECT_STREQ(got, c.name);
  }
  EXPECT_EQ(ImagePlaceholder_getPlaceholderForMime(ctx_, nullptr), nullptr);
  // A whole-type pattern alone does not match a longer type.
  ImagePlaceholder_finalise(ctx_);
  ASSERT_EQ(ImagePlaceholder_initialise(ctx_, kResources), 0);
  ASSERT_EQ(ImagePlaceholder_registerPlaceholderForMime(ctx_, "image/png", "png"), 0);
  EXPECT_EQ(ImagePlaceholder_getPlaceholderForMime(ctx_, u"image/pngx"), nullptr);
  EXPECT_EQ(ImagePlaceholder_getPlaceholderForMime(ctx_, u"image/pn"), nullptr);
  EXPECT_STREQ(ImagePlaceholder_getPlaceholderForMime(ctx_, u"image/png"), "png");

  // Newest first: "picture" (text/*), "png", "picture" (image/*), "other"; the second "picture" is skipped.
  ASSERT_EQ(ImagePlaceholder_registerPlaceholderForMime(ctx_, "image/*", "picture"), 0);
  ASSERT_EQ(ImagePlaceholder_registerPlaceholderForMime(ctx_, "image/png", "png"), 0);
  ASSERT_EQ(ImagePlaceholder_registerPlaceholderForMime(ctx_, "text/*", "picture"), 0);
  std::vector<std::string> names;
  std::vector<int32_t> positions;
  int32_t at = -1;
  while (const char *name = ImagePlaceholder_getNextMimePlaceholder(ctx_, at, &at)) {
    names.emplace_back(name);
    positions.push_back(at);
    ASSERT_LT(names.size(), 10u);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"picture", "png"}));
  EXPECT_EQ(positions, (std::vector<int32_t>{0, 1}));
}

// Every allocation of the start-up failing in turn: each run ends in 1 with nothing left allocated, or
// succeeds and gives everything back when it is finalised.
TEST_F(PlaceholderTest, RunningOutOfMemoryFailsStartUpAndLeavesNothingAllocated) {
  // A first run leaves behind what the context keeps from its first use (the settings' entries).
  ASSERT_EQ(ImagePlaceholder_initialise(ctx_, kResources), 0);
  ImagePlaceholder_finalise(ctx_);
  // The image workers the fixture started allocate as they come up, on a loaded machine well after the
  // fixture: the count of live bytes is read only once it has stood still for a while.
  uint64_t last = Pal_MemFault_liveBytes();
  for (int still = 0, tries = 0; still < 10 && tries < 400; tries++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const uint64_t now = Pal_MemFault_liveBytes();
    still = now == last ? still + 1 : 0;
    last = now;
  }
  int failures = 0;
  for (uint64_t n = 1;; ++n) {
    const uint64_t before = Pal_MemFault_liveBytes();
    Pal_MemFault_arm(n);
    long err = ImagePlaceholder_initialise(ctx_, kResources);
    const uint64_t calls = Pal_MemFault_disarm();
    if (calls < n) {
      ASSERT_EQ(err, 0);
      ImagePlaceholder_finalise(ctx_);
      EXPECT_EQ(Pal_MemFault_liveBytes(), before);
      break;
    }
    // The PNG decoder reports a failed information structure as its own error, which leaves that one
    // placeholder absent; failures that a lower layer gets round change nothing.
    ASSERT_TRUE(err == 0 || err == Image_Err_NoMemory) << "allocation " << n << ": " << err;
    if (err == Image_Err_NoMemory) {
      EXPECT_EQ(ctx_->imagePlaceholders, nullptr) << "allocation " << n;
      ++failures;
    } else {
      int absent = 0;
      for (int32_t i = 0; i < ImagePlaceholder_Count; ++i) absent += colour(i) == nullptr;
      EXPECT_LE(absent, 1) << "allocation " << n;
      ImagePlaceholder_finalise(ctx_);
    }
    ASSERT_EQ(Pal_MemFault_liveBytes(), before) << "allocation " << n << " failed, error " << err;
  }
  EXPECT_GT(failures, 0);
}

}  // namespace
