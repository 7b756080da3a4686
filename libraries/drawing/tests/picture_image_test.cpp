// A picture's image: the one image-URL object it must hold, its original size with the fallbacks, its
// pixels as PNG and JPEG (checked by pngcheck and ImageMagick against the corpus files they came from), and
// pictures inserted from a URL, sized to the first page and handed to the selection.
#include <cstdio>
#include <cstring>
#include <string>

#include "picture_fixture.h"
#include "edr/groupdata.h"
#include "edr/imageurl.h"
#include "edr/primitives.h"
#include "layoutstore/container.h"
#include "layoutstore/pagestore.h"
#include "pal/ustr.h"

namespace {

using picturetest::PictureEngineTest;

// Builds pictures in a live document and checks how their image is found, measured, exported and
// inserted. The tests write BMP files, or take corpus files, and attach them to a picture as
// image-URL objects; loading goes on in the background, so tests that need pixels wait for it
// first. The insertion tests install hooks in place of the selection, and these record what they
// receive in one shared object that is reset before each test. Object handles and hooks are given
// up before the base fixture takes the document and the engine down.
constexpr int32_t kInch = 0x10000;

// A 24-bit BMP of the size, all black.
std::string bmp(uint32_t width, uint32_t height) {
  // BMP rows are padded to a multiple of four bytes: 4 pixels take 12 bytes and need no padding,
  // while 2 pixels would take 6 and be padded to 8.
  const uint32_t row = (width * 3 + 3) & ~3u;
  std::string b;
  // Appends the low n bytes of v, least significant first, as BMP stores its numbers.
  auto le = [&b](uint32_t v, int n) {
    for (int i = 0; i < n; i++) b.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  b += "BM";
  // The file size: 14 bytes of file header, 40 of info header, then the rows. A 4 by 2 picture
  // gives 54 + 12 * 2 = 78. The pixel offset two fields on is the same 54.
  le(54 + row * height, 4);
  le(0, 4);
  le(54, 4);
  le(40, 4);
  le(width, 4);
  le(height, 4);
  le(1, 2);
  le(24, 2);
  le(0, 4);
  le(row * height, 4);
  // Pixels per metre across and then down; 3780 is about 96 per inch.
  le(3780, 4);
  le(3780, 4);
  le(0, 4);
  le(0, 4);
  b.append(size_t{row} * height, '\0');
  return b;
}

class PictureImageTest : public PictureEngineTest {
 protected:
  // The handles belong to doc_, so they are released before the base class destroys it.
  void TearDown() override {
    for (Edr_Object *o : held_) Edr_Obj_releaseHandle(doc_, o);
    held_.clear();
    PictureEngineTest::TearDown();
  }
  // Takes over a handle until TearDown and returns it, so that a call can be wrapped in place. A
  // held handle must not be released by the test as well.
  Edr_Object *hold(Edr_Object *o) {
    held_.push_back(o);
    return o;
  }
  // A 2 by 1 inch picture under the root; its inner group carries the size.
  Edr_Object *picture(Edr_Object **holder, Edr_Object **inner) {
    // The top edge is at 0 and the picture extends down to minus one inch, as y grows upwards.
    const BoundingBox box = {0, -kInch, 2 * kInch, 0};
    Edr_Object *p = nullptr;
    EXPECT_EQ(Edr_Obj_createPicture(doc_, root_, Edr_InsertPosition_LastChild, nullptr, nullptr, 0, 0, 0, 0, &box, &p,
                                    holder),
              0);
    hold(*holder);
    EXPECT_EQ(Edr_Obj_getLastChild(doc_, p, inner), 0);
    hold(*inner);
    return hold(p);
  }
  // Adds the image as the group's last child and returns without waiting for it to load; call
  // loaded() before relying on its pixels.
  Edr_Object *image(Edr_Object *group, const std::string &path) {
    Url *url = urlOf(path);
    Edr_Object *obj = nullptr;
    EXPECT_EQ(Edr_Primitive_imageUrl(doc_, group, Edr_InsertPosition_LastChild, &obj, url, 96, 0, 0, 0, 0,
                                     kEdrImageUrl_DefaultFlags),
              0);
    Url_destroy(url);
    return hold(obj);
  }
  // Polls about once a millisecond, for 20 seconds or a little more, until the low three bits of
  // the status are 1. The higher bits are masked off and do not affect the answer.
  bool loaded(Edr_Object *obj) {
    return picturetest::eventually([&] { return (Edr_ImageUrl_loadStatus(Edr_getImageUrlData(obj)) & 7) == 1; });
  }
  std::vector<Edr_Object *> held_;
};

TEST_F(PictureImageTest, APictureHoldsExactlyOneImage) {
  documentIn(dir_);
  qz_test::writeFile(path("a.bmp"), bmp(4, 2));
  Edr_Object *holder = nullptr, *inner = nullptr;
  Edr_Object *pic = picture(&holder, &inner);
  Edr_Object *found = nullptr;
  EXPECT_EQ(Edr_Obj_pictureGetImageHandle(doc_, pic, &found), drawing_picture::kNoImage);
  Edr_Object *one = image(holder, path("a.bmp"));
  ASSERT_EQ(Edr_Obj_pictureGetImageHandle(doc_, pic, &found), 0);
  EXPECT_EQ(found, one);
  // The lookup gave the caller a handle of its own, separate from the one held for the same
  // object.
  Edr_Obj_releaseHandle(doc_, found);

  image(holder, path("a.bmp"));
  // Starts with a non-zero length and a non-null pointer, so the checks below prove that a failing
  // export clears both.
  size_t length = 7;
  uint8_t *bytes = reinterpret_cast<uint8_t *>(this);
  EXPECT_EQ(Edr_Obj_pictureToJpeg(doc_, pic, &length, &bytes), drawing_picture::kManyImages);
  EXPECT_EQ(bytes, nullptr);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(Edr_Obj_pictureToPng(doc_, pic, &length, &bytes), drawing_picture::kManyImages);
  // With two images the inner group's own size stands.
  int32_t w = 0, h = 0;
  // From 4 by 2 pixels at 72 per inch the size would be about 3641 by 1820 units, so two inches by
  // one can come only from the inner group.
  ASSERT_EQ(Edr_Obj_getPictureOriginalSize(doc_, inner, &w, &h), 0);
  EXPECT_EQ(w, 2 * kInch);
  EXPECT_EQ(h, kInch);
}

TEST_F(PictureImageTest, TheOriginalSizeComesFromThePixelsAndResolution) {
  documentIn(dir_);
  qz_test::writeFile(path("wide.bmp"), bmp(144, 36));
  Edr_Object *holder = nullptr, *inner = nullptr;
  picture(&holder, &inner);
  Edr_Object *obj = image(holder, path("wide.bmp"));
  ASSERT_TRUE(loaded(obj));
  int32_t w = 0, h = 0;
  ASSERT_EQ(Edr_Obj_getPictureOriginalSize(doc_, inner, &w, &h), 0);
  // 144 / 72 is 2 inches and 36 / 72 is half an inch. The 96 per inch in the file's header would
  // have given 1.5 inches, so that field does not decide this size.
  EXPECT_EQ(w, 2 * kInch) << "144 pixels at the decoder's 72 per inch";
  EXPECT_EQ(h, kInch / 2);
}

TEST_F(PictureImageTest, AnImageWithoutAResolutionLeavesThePicturesOwnSize) {
  // A picture from outside the document's directory is never loaded: its image reports no resolution.
  documentIn(dir_ + "/elsewhere");
  qz_test::writeFile(path("a.bmp"), bmp(4, 2));
  Edr_Object *holder = nullptr, *inner = nullptr;
  picture(&holder, &inner);
  Edr_Object *obj = image(holder, path("a.bmp"));
  EXPECT_EQ(Edr_getImageUrlData(obj)->image, nullptr);
  int32_t w = 0, h = 0;
  ASSERT_EQ(Edr_Obj_getPictureOriginalSize(doc_, inner, &w, &h), 0);
  EXPECT_EQ(w, 2 * kInch);
  EXPECT_EQ(h, kInch);
  size_t length = 0;
  uint8_t *bytes = nullptr;
  EXPECT_EQ(Edr_Obj_pictureToPng(doc_, inner, &length, &bytes), drawing_picture::kNoImage);
}

// Every PNG and JPEG file of the corpus, exported both ways: the tools accept what is written and find
// the source's size.
TEST_F(PictureImageTest, CorpusPicturesExportAsPngAndJpegOfTheirSize) {
  if (qz_test::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  if (!qz_test::haveCommand("pngcheck") || !qz_test::haveCommand("identify")) GTEST_SKIP() << "no pngcheck or identify";
  const std::string images = qz_test::corpusPath("image");
  // Makes the corpus directory the document's own; the previous test shows that pictures from
  // elsewhere are not loaded.
  documentIn(images);
  int status = 0;
  // ls fails when a pattern matches nothing, so the status check requires at least one file of
  // each of the three extensions.
  std::string listing = qz_test::runCommand("cd '" + images + "' && ls *.png *.jpg *.jpeg", &status);
  ASSERT_EQ(status, 0);
  int checked = 0;
  // Takes one name per line. For "a.png\nb.jpg\n" the names start at 0 and 6, and the next start,
  // 12, is the length and ends the loop. A last line without a line break is taken as well.
  for (size_t at = 0, end; at < listing.size(); at = end + 1) {
    end = listing.find('\n', at);
    if (end == std::string::npos) end = listing.size();
    const std::string name = listing.substr(at, end - at);
    if (name.empty()) continue;
    SCOPED_TRACE(name);
    const std::string source = images + "/" + name;
    // The [0] limits ImageMagick to the first image of a file, so the answer is a single width and
    // height.
    std::string size = qz_test::runCommand("identify -format '%w %h' '" + source + "[0]'", &status);
    ASSERT_EQ(status, 0);
    Edr_Object *holder = nullptr, *inner = nullptr;
    // Each file gets a new picture under the same root. The pictures stay until TearDown, and
    // since each holds its own image they do not disturb one another.
    Edr_Object *pic = picture(&holder, &inner);
    Edr_Object *obj = image(holder, source);
    ASSERT_TRUE(loaded(obj));
    uint32_t format = 0;
    ASSERT_EQ(Edr_Obj_getPictureFormat(doc_, pic, &format), 0);
    EXPECT_NE(format, 0u);
    for (bool png : {true, false}) {
      size_t length = 0;
      uint8_t *bytes = nullptr;
      ASSERT_EQ(png ? Edr_Obj_pictureToPng(doc_, pic, &length, &bytes) : Edr_Obj_pictureToJpeg(doc_, pic, &length, &bytes),
                0);
      qz_test::writeFile(path(png ? "out.png" : "out.jpg"), std::string(reinterpret_cast<char *>(bytes), length));
      // The exported bytes belong to the caller, and they are freed once they have been copied to
      // the file.
      Pal_Mem_free(bytes);
    }
    qz_test::runCommand("pngcheck -q '" + path("out.png") + "'", &status);
    EXPECT_EQ(status, 0) << "pngcheck refuses the PNG";
    // One call measures both files and prints a line for each, hence the source's size twice. The
    // output files are overwritten for the next picture, so they are checked inside the loop.
    EXPECT_EQ(qz_test::runCommand("identify -format '%w %h\\n' '" + path("out.png") + "' '" + path("out.jpg") + "'",
                                  &status),
              size + "\n" + size + "\n")
        << "the PNG and the JPEG have the source's size";
    EXPECT_EQ(status, 0);
    checked++;
  }
  // Guards against a listing that silently shrinks. The number has to be changed together with the
  // corpus.
  EXPECT_EQ(checked, 47) << "the corpus has 35 PNG and 12 JPEG files";
}

// What the selection was handed.
struct Handed {
  int calls = 0;
  // The slide starts at -9, a value no test passes, so a hook that was not called cannot look like
  // a match.
  int32_t width = 0, height = 0, slide = -9;
  std::string url;
  Edr_Object *imageGroup = nullptr;
  std::string name;
  int32_t groupWidth = 0, groupHeight = 0;
  uint16_t display = 0;
  bool image = false;
};
// The hooks are plain functions with no argument for test data, so they report through this
// object. SetUp resets it, or counts from an earlier test would carry over.
Handed handed;

// Height comes before width in this signature; both are int32_t, so the compiler would not notice
// a swap.
long addToSlide(Edr *, const Url *url, int32_t height, int32_t width, int32_t slide) {
  handed.calls++;
  handed.width = width;
  handed.height = height;
  handed.slide = slide;
  char *text = Url_toUtf8String(url, Url_Segment_All);
  handed.url = text;
  Pal_Mem_free(text);
  return 0;
}

// Reads the section the selection is given: section > text group > picture > inner > holder > image group.
long insertPicture(Edr *doc, Edr_Object *section) {
  handed.calls++;
  Edr_Object *text = Edr_getFirstObjectInGroup(section);
  Edr_Object *pic = text != nullptr ? Edr_getFirstObjectInGroup(text) : nullptr;
  Edr_Object *inner = pic != nullptr ? Edr_getLastObjectInGroup(pic) : nullptr;
  Edr_Object *holder = inner != nullptr ? Edr_getLastObjectInGroup(inner) : nullptr;
  Edr_Object *group = holder != nullptr ? Edr_getFirstObjectInGroup(holder) : nullptr;
  // A section of another shape leaves the fields at their defaults. The call is still counted, so
  // the test fails on the sizes and the name and not on the number of calls.
  if (group == nullptr) return 0;
  char16_t *name = nullptr;
  Edr_StyleRule *rule = nullptr;
  Edr_Internal_Obj_getGroupStyleRule(doc, group, edr_groupstyle::kInlineStyleRule, &rule);
  handed.display = Edr_StyleRule_getPropertyValue(rule, Edr_Style_PropertyType_Display);
  handed.groupWidth = Edr_StyleRule_getProperty(rule, Edr_Style_PropertyType_Width)->data.number;
  handed.groupHeight = Edr_StyleRule_getProperty(rule, Edr_Style_PropertyType_Height)->data.number;
  Edr_StyleRule_destroy(rule);
  Edr_Object *leaf = Edr_getFirstObjectInGroup(group);
  handed.image = leaf != nullptr && Edr_getObjectType(leaf) == Edr_ObjectType_ImageUrl;
  // The claim replaces pic with the claimed handle, which is what the release below gives back;
  // when the claim fails there is nothing to release.
  if (Edr_Obj_claimHandle(doc, pic, &pic) == 0) {
    if (Edr_Obj_getGroupNameString(doc, pic, &name) == 0 && name != nullptr) handed.name = qz_test::utf8(name);
    Pal_Mem_free(name);
    Edr_Obj_releaseHandle(doc, pic);
  }
  return 0;
}

constexpr Drawing_SelectionHooks kHooks = {addToSlide, insertPicture, nullptr};

class InsertPictureTest : public PictureEngineTest {
 protected:
  void SetUp() override {
    PictureEngineTest::SetUp();
    handed = Handed{};
    Drawing_installSelectionHooks(&kHooks);
    // The insertion at the selection needs this type; the last test changes it to 331 and is
    // refused.
    ASSERT_EQ(Edr_setDocType(doc_, 330), 0);
    documentIn(dir_);
    // 960 by 480 pixels are 10 by 5 inches at 96 per inch, wider than two thirds of the test page,
    // so fitting has to shrink the picture.
    qz_test::writeFile(path("wide.bmp"), bmp(960, 480));
    url_ = urlOf(path("wide.bmp"));
  }
  void TearDown() override {
    Url_destroy(url_);
    // Removes the hooks while the engine still runs, so they are not left installed for a later
    // test.
    Drawing_installSelectionHooks(nullptr);
    PictureEngineTest::TearDown();
  }
  // A first page of the size.
  void page(int32_t width, int32_t height) {
    DisplayCont_Header h = {doc_, 0, 0, {0, -height, width, 0}, 0};
    DisplayCont *c = nullptr;
    ASSERT_EQ(Layout_Container_create(&c, &h, nullptr), 0);
    Edr_Layout_PageInfo info = {};
    ASSERT_EQ(Edr_Layout_addPage(doc_, c, &info), 0);
  }
  Url *url_ = nullptr;
};

TEST_F(InsertPictureTest, APictureIsFittedToTheFirstPageAndInsertedAtTheSelection) {
  page(8 * kInch + kInch / 2, 11 * kInch);
  ASSERT_EQ(Edr_Obj_insertPictureFromUrl(doc_, url_, -1), 0);
  ASSERT_EQ(handed.calls, 1);
  // 10 by 5 inches at 96 per inch; the limit is two thirds of the page width, 5.67 inches.
  EXPECT_EQ(handed.groupWidth, 371370);
  EXPECT_EQ(handed.groupHeight, 185685);
  EXPECT_NEAR(handed.groupWidth / 65536.0, 5.67, 0.005);
  EXPECT_NEAR(handed.groupHeight / 65536.0, 2.83, 0.005);
  EXPECT_EQ(handed.display, Edr_Style_PropertyValue_WenaxInlineScale);
  EXPECT_TRUE(handed.image);
  EXPECT_EQ(handed.name, "wide.bmp");
}

TEST_F(InsertPictureTest, OnASlideThePictureGoesToTheSlideWithItsSize) {
  page(8 * kInch + kInch / 2, 11 * kInch);
  // A slide number of 0 or more sends the picture to the slide hook, while -1 means the selection.
  // The size is fitted to the page in the same way on both routes.
  ASSERT_EQ(Edr_Obj_insertPictureFromUrl(doc_, url_, 2), 0);
  ASSERT_EQ(handed.calls, 1);
  EXPECT_EQ(handed.slide, 2);
  EXPECT_EQ(handed.width, 371370);
  EXPECT_EQ(handed.height, 185685);
}

TEST_F(InsertPictureTest, WithoutAPageThePixelsAreTheSize) {
  // Slide 0 counts as a real slide. With no page to fit to, the plain pixel counts are passed on,
  // not lengths of 65536 to the inch.
  ASSERT_EQ(Edr_Obj_insertPictureFromUrl(doc_, url_, 0), 0);
  EXPECT_EQ(handed.width, 960);
  EXPECT_EQ(handed.height, 480);
}

TEST_F(InsertPictureTest, WhatCannotBeInsertedSaysSo) {
  // A file that is no picture inserts nothing and is no error.
  qz_test::writeFile(path("notes.bmp"), "not a picture");
  Url *text = urlOf(path("notes.bmp"));
  // The name ends in .bmp, so it is the content that rules the file out. The result is 0 all the
  // same, and the call count is what shows that nothing was inserted.
  EXPECT_EQ(Edr_Obj_insertPictureFromUrl(doc_, text, -1), 0);
  Url_destroy(text);
  EXPECT_EQ(handed.calls, 0);
  // Without the selection's operations, and in a document that is not word processing, nothing is done.
  Drawing_installSelectionHooks(nullptr);
  EXPECT_EQ(Edr_Obj_insertPictureFromUrl(doc_, url_, -1), drawing_picture::kUnsupported);
  EXPECT_EQ(Edr_Obj_insertPictureFromUrl(doc_, url_, 1), drawing_picture::kUnsupported);
  // The hooks are back, so the refusal below can come only from the document type.
  Drawing_installSelectionHooks(&kHooks);
  ASSERT_EQ(Edr_setDocType(doc_, 331), 0);
  EXPECT_EQ(Edr_Obj_insertPictureFromUrl(doc_, url_, -1), drawing_picture::kUnsupported);
  EXPECT_EQ(handed.calls, 0);
}

}  // namespace
