// The image agent's translation on a running image framework: the document it builds for a picture (one
// section and page per image, the first section's style from the load data), pictures stored turned, waiting
// for animations, and files that do not decode.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "agents/agent_list.h"
#include "display/graphics_services.h"
#include "docagents/agents.h"
#include "drawing/imageservices.h"
#include "edr/cde.h"
#include "edr/edr.h"
#include "edr/edrinternalapi.h"
#include "edr/groupstyle.h"
#include "edr/services.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "edr/stylesheet.h"
#include "fs/file.h"
#include "image/claim.h"
#include "image/decoder.h"
#include "image/errors.h"
#include "image/image.h"
#include "image/subsystem.h"
#include "pal/context.h"
#include "pal/event.h"
#include "pal/mem.h"
#include "pal/shutdown.h"
#include "pal/worker.h"
#include "properties/properties.h"
#include "testsupport/testsupport.h"
#include "text/ustrdict.h"
#include "url/url.h"
#include "wasp/bitmap.h"

namespace {

constexpr int32_t kInch = 0x10000;

// An engine with its timer thread (animations run on it), the image framework with its decoding threads and
// decoders, the loader and the model's image services, and a fresh document per test.
class ImageAgent : public qz_test::EngineTest {
 protected:
  ImageAgent() : qz_test::EngineTest("imageagent") {}

  void SetUp() override {
    qz_test::EngineTest::SetUp();
    if (HasFatalFailure()) return;
    Edr_Services_installGraphics(Display_graphicsServices());
    Edr_Services_installImage(Drawing_imageServices());
    ASSERT_EQ(ShutdownCallbacks_initialise(ctx_), 0);
    ASSERT_EQ(Event_initialise(ctx_, &ctx_->eventQueue), 0);
    ASSERT_EQ(Event_startTimer(ctx_, ctx_->eventQueue), 0);
    ctx_->properties = Pal_Properties_initialise(ctx_, u"QZImageAgentTest");
    ASSERT_NE(ctx_->properties, nullptr);
    ASSERT_EQ(Worker_initialise(ctx_), 0);
    ASSERT_EQ(Image_initialise(ctx_, nullptr, 0, Pixel_bestFormat(Wasp_Format_B5G5R5X1)), 0);
    ASSERT_EQ(Image_Formats_initialise(ctx_), 0);
    ASSERT_EQ(Cde_initialise(ctx_, nullptr, 0), 0);
    ASSERT_EQ(Edr_create(ctx_, &doc_, &root_), 0);
  }

  void TearDown() override {
    if (doc_ != nullptr) {
      Edr_Obj_releaseHandle(doc_, root_);
      Edr_destroy(doc_);
    }
    if (ctx_ != nullptr && ctx_->eventQueue != nullptr) {
      EXPECT_EQ(ShutdownCallbacks_finalise(ctx_), 0);
      Cde_finalise(ctx_);
      if (ctx_->image != nullptr) Image_finalise(ctx_);
      Pal_Properties_finalise(ctx_, ctx_->properties);
      ctx_->properties = nullptr;
      EXPECT_EQ(Event_stopTimer(ctx_, ctx_->eventQueue), 0);
      EXPECT_EQ(Event_finalise(&ctx_->eventQueue), 0);
      EXPECT_EQ(Worker_finalise(ctx_), 0);
    }
    Edr_Services_installGraphics(nullptr);
    Edr_Services_installImage(nullptr);
    qz_test::EngineTest::TearDown();
  }

  long translate(const std::string &bytes, const std::string &name, Wenax_AgentLoadData *loadData = nullptr,
                 int32_t waitAnim = 0) {
    File *file = fileWith(bytes, name);
    if (file == nullptr) return -1;
    return DA_Image_process(ctx_, waitAnim, file, doc_, root_, loadData);
  }

  // Makes a picture with ImageMagick's arguments; "" when it cannot.
  std::string magick(const std::string &args, const std::string &name) {
    const std::string file = path(name);
    int status = -1;
    qz_test::runCommand("convert " + args + " '" + file + "' 2>/dev/null", &status);
    return status == 0 ? qz_test::readFile(file) : std::string();
  }

  static std::vector<Edr_Object *> children(Edr_Object *group) {
    std::vector<Edr_Object *> out;
    for (Edr_Object *c = Edr_getFirstObjectInGroup(group); c != nullptr; c = Edr_getNextObjectInGroup(c))
      out.push_back(c);
    return out;
  }

  // The sections under the root, each with its page and the page's image (null where one is missing).
  struct Section {
    Edr_Object *group;
    Edr_Object *page;
    Image *image;
  };
  std::vector<Section> sections() {
    std::vector<Section> out;
    for (Edr_Object *s : children(root_)) {
      Section section{s, nullptr, nullptr};
      std::vector<Edr_Object *> pages = Edr_Obj_isGroup(doc_, s) ? children(s) : std::vector<Edr_Object *>{};
      if (pages.size() == 1 && Edr_Obj_isGroup(doc_, pages[0])) {
        section.page = pages[0];
        std::vector<Edr_Object *> objects = children(section.page);
        if (objects.size() == 1 && Edr_getObjectType(objects[0]) == Edr_ObjectType_ImageUrl)
          section.image = Edr_getImageUrlData(objects[0])->image;
      }
      out.push_back(section);
    }
    return out;
  }

  // Whether the group carries the style name "screensize", atom 1, and only it.
  bool screenSize(Edr_Object *group) {
    uint32_t *atoms = nullptr;
    size_t count = 0;
    EXPECT_EQ(Edr_Internal_Obj_getGroupStyles(doc_, group, &atoms, &count), 0);
    // The list ends with a 0.
    const bool only = count == 2 && atoms[0] == 1;
    Pal_Mem_free(atoms);
    return only;
  }

  // The length the "screensize" rule gives the property; -1 when the rule does not have it.
  int32_t ruleLength(int32_t id) {
    Edr_StyleRule *rule = nullptr;
    EXPECT_EQ(Edr_StyleSheet_findRuleBySelector(doc_, 1, &rule), 0);
    const Edr_Style_Property *p = rule != nullptr ? Edr_StyleRule_getProperty(rule, id) : nullptr;
    int32_t v = p != nullptr ? p->data.number : -1;
    Edr_StyleRule_destroy(rule);
    return v;
  }

  static Image_Info info(Image *image) {
    Image_Info i{};
    EXPECT_EQ(Image_getInfo(image, &i, nullptr, nullptr), 0);
    return i;
  }

  Edr *doc_ = nullptr;
  Edr_Object *root_ = nullptr;
};

// A little-endian TIFF of `pages` uncompressed RGB pages of 2 by 1 pixels, each page a colour of its own.
std::string tiff(int pages) {
  std::string out = std::string("II*\0", 4);
  auto u16 = [&](uint32_t v) { out += static_cast<char>(v & 0xFF), out += static_cast<char>(v >> 8 & 0xFF); };
  auto u32 = [&](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
  u32(8);
  for (int p = 0; p < pages; ++p) {
    const uint32_t ifd = static_cast<uint32_t>(out.size());
    constexpr uint32_t kEntries = 9;
    const uint32_t pixels = ifd + 2 + kEntries * 12 + 4;
    const uint32_t bits = pixels + 6;
    const uint32_t next = p + 1 < pages ? bits + 6 : 0;
    u16(kEntries);
    auto entry = [&](uint32_t tag, uint32_t type, uint32_t count, uint32_t value) {
      u16(tag), u16(type), u32(count), u32(value);
    };
    entry(256, 3, 1, 2);       // width
    entry(257, 3, 1, 1);       // height
    entry(258, 3, 3, bits);    // 8 bits a sample, at the offset
    entry(259, 3, 1, 1);       // no compression
    entry(262, 3, 1, 2);       // RGB
    entry(273, 4, 1, pixels);  // the strip
    entry(277, 3, 1, 3);       // samples per pixel
    entry(278, 3, 1, 1);       // rows per strip
    entry(279, 4, 1, 6);       // strip bytes
    u32(next);
    const char colour = static_cast<char>(40 * (p + 1));
    for (int i = 0; i < 6; ++i) out += colour;
    u16(8), u16(8), u16(8);
  }
  return out;
}

Wenax_AgentLoadData loadData(int32_t horizontal, int32_t vertical, int32_t resolution) {
  Wenax_AgentLoadData d{};
  d.data1 = static_cast<intptr_t>(static_cast<uint64_t>(static_cast<uint32_t>(vertical)) << 32 |
                                  static_cast<uint32_t>(horizontal));
  d.value = resolution;
  return d;
}

TEST_F(ImageAgent, APictureIsOneSectionWithOnePageHoldingItsImage) {
  ASSERT_EQ(translate(tiff(1), "one.tif"), 0);
  std::vector<Section> s = sections();
  ASSERT_EQ(s.size(), 1u);
  ASSERT_NE(s[0].image, nullptr);
  EXPECT_EQ(info(s[0].image).width, 2u);
  EXPECT_EQ(info(s[0].image).height, 1u);
  // Shown at 96 dots per inch without load data.
  int32_t resolution = 0;
  EXPECT_EQ(Image_getDispRes(s[0].image, &resolution), 0);
  EXPECT_EQ(resolution, 96);
  EXPECT_TRUE(screenSize(s[0].group));
  EXPECT_EQ(Ustrdict_findString(Edr_Internal_getStringDictionary(doc_), u"screensize"), 1u);
  EXPECT_EQ(ruleLength(Edr_Style_PropertyType_Width), 1);
  Edr_StyleRule *rule = nullptr;
  ASSERT_EQ(Edr_StyleSheet_findRuleBySelector(doc_, 1, &rule), 0);
  ASSERT_NE(rule, nullptr);
  const Edr_Style_Property *background = Edr_StyleRule_getProperty(rule, Edr_Style_PropertyType_BackgroundColor);
  ASSERT_NE(background, nullptr);
  EXPECT_EQ(Edr_Style_Color_getRgba(&background->data.color), 0xFFFFFFFFu);
  Edr_StyleRule_destroy(rule);
}

TEST_F(ImageAgent, EveryPageOfATiffGetsASectionAndOnlyTheFirstTheStyle) {
  ASSERT_EQ(translate(tiff(3), "three.tif"), 0);
  std::vector<Section> s = sections();
  ASSERT_EQ(s.size(), 3u);
  for (size_t i = 0; i < s.size(); ++i) {
    ASSERT_NE(s[i].image, nullptr) << i;
    EXPECT_EQ(info(s[i].image).width, 2u) << i;
    EXPECT_EQ(screenSize(s[i].group), i == 0) << i;
    // Each section shows its own page of the file.
    Wasp_Bitmap *colour = nullptr;
    Image_Claim *claim = nullptr;
    ASSERT_EQ(Image_claim(s[i].image, Wasp_Format_B5G6R5, Wasp_Format_G8, nullptr, nullptr, 0, nullptr, &colour,
                          nullptr, nullptr, &claim),
              0);
    ASSERT_NE(colour, nullptr);
    uint16_t pixel = 0;
    std::memcpy(&pixel, colour->pixels, sizeof pixel);
    const uint16_t grey = static_cast<uint16_t>(40 * (i + 1));
    EXPECT_EQ(pixel, static_cast<uint16_t>((grey >> 3) << 11 | (grey >> 2) << 5 | grey >> 3)) << i;
    Image_release(nullptr, claim);
  }
}

TEST_F(ImageAgent, TheLoadDataGivesTheMarginsAndTheResolution) {
  struct Case {
    int32_t horizontal, vertical;
    int32_t left, top;  // -1: not in the rule
  } cases[] = {
      {-1, -1, -1, -1},
      {kInch / 2, kInch / 2, kInch / 2, kInch / 2},
      {0, -1, 0, -1},
      {-1, kInch, -1, kInch},
  };
  for (const Case &c : cases) {
    Edr_Obj_releaseHandle(doc_, root_);
    Edr_destroy(doc_);
    ASSERT_EQ(Edr_create(ctx_, &doc_, &root_), 0);
    Wenax_AgentLoadData d = loadData(c.horizontal, c.vertical, 300);
    ASSERT_EQ(translate(tiff(1), "margins.tif", &d), 0);
    EXPECT_EQ(ruleLength(Edr_Style_PropertyType_MarginLeft), c.left) << c.horizontal;
    EXPECT_EQ(ruleLength(Edr_Style_PropertyType_MarginRight), c.left) << c.horizontal;
    EXPECT_EQ(ruleLength(Edr_Style_PropertyType_MarginTop), c.top) << c.vertical;
    EXPECT_EQ(ruleLength(Edr_Style_PropertyType_MarginBottom), c.top) << c.vertical;
    std::vector<Section> s = sections();
    ASSERT_EQ(s.size(), 1u);
    int32_t resolution = 0;
    EXPECT_EQ(Image_getDispRes(s[0].image, &resolution), 0);
    EXPECT_EQ(resolution, 300);
  }
}

// Quadrants of four colours on 16-pixel blocks, so that JPEG keeps them apart: red, green / blue, white.
constexpr const char *kQuadrants =
    "-size 16x16 xc:red -size 16x16 xc:lime +append \\( -size 16x16 xc:blue -size 16x16 xc:white +append \\) -append";

// The JPEG with an EXIF segment holding only the orientation, after its JFIF segment; "" without one.
std::string withOrientation(const std::string &jpeg, int orientation) {
  if (jpeg.size() < 6 || jpeg.compare(0, 4, "\xFF\xD8\xFF\xE0", 4) != 0) return "";
  const size_t app0 = 4 + (static_cast<uint8_t>(jpeg[4]) << 8 | static_cast<uint8_t>(jpeg[5]));
  std::string exif = std::string(
      "\xFF\xE1\0\x22"
      "Exif\0\0MM\0*\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01",
      28);
  exif += static_cast<char>(0);
  exif += static_cast<char>(orientation);
  exif += std::string(6, '\0');
  return jpeg.substr(0, app0) + exif + jpeg.substr(app0);
}

// The quadrant colour nearest to the pixel: 0 red, 1 green, 2 blue, 3 white.
int nearestQuadrant(uint16_t p) {
  const int r = p >> 11, g = p >> 5 & 0x3F, b = p & 0x1F;
  const int colours[4][3] = {{31, 0, 0}, {0, 63, 0}, {0, 0, 31}, {31, 63, 31}};
  int best = 0, bestDistance = 1 << 30;
  for (int k = 0; k < 4; ++k) {
    const int d = (r - colours[k][0]) * (r - colours[k][0]) * 4 + (g - colours[k][1]) * (g - colours[k][1]) +
                  (b - colours[k][2]) * (b - colours[k][2]) * 4;
    if (d < bestDistance) bestDistance = d, best = k;
  }
  return best;
}

TEST_F(ImageAgent, AJpegStoredTurnedIsSetUpright) {
  struct Case {
    int orientation;   // EXIF
    int quadrants[4];  // top-left, top-right, bottom-left, bottom-right once upright
  } cases[] = {
      {1, {0, 1, 2, 3}},
      {3, {3, 2, 1, 0}},
      {6, {2, 0, 3, 1}},
      {8, {1, 3, 0, 2}},
  };
  const std::string stored = magick(std::string(kQuadrants) + " -quality 95", "stored.jpg");
  if (stored.empty()) GTEST_SKIP() << "no ImageMagick";
  for (const Case &c : cases) {
    // The stored pixels are the quadrants; the EXIF orientation says how they are to be shown.
    const std::string bytes = withOrientation(stored, c.orientation);
    ASSERT_FALSE(bytes.empty());
    Edr_Obj_releaseHandle(doc_, root_);
    Edr_destroy(doc_);
    ASSERT_EQ(Edr_create(ctx_, &doc_, &root_), 0);
    ASSERT_EQ(translate(bytes, "turned.jpg"), 0) << c.orientation;
    std::vector<Section> s = sections();
    ASSERT_EQ(s.size(), 1u);
    ASSERT_NE(s[0].image, nullptr);
    Wasp_Bitmap *colour = nullptr;
    Image_Claim *claim = nullptr;
    ASSERT_EQ(Image_claim(s[0].image, Wasp_Format_B5G6R5, Wasp_Format_G8, nullptr, nullptr, 0, nullptr, &colour,
                          nullptr, nullptr, &claim),
              0);
    ASSERT_NE(colour, nullptr);
    ASSERT_EQ(colour->width, 32);
    ASSERT_EQ(colour->height, 32);
    auto at = [&](int x, int y) {
      uint16_t p = 0;
      std::memcpy(&p, colour->pixels + int64_t{y} * colour->stride + 2 * x, 2);
      return nearestQuadrant(p);
    };
    EXPECT_EQ(at(8, 8), c.quadrants[0]) << c.orientation;
    EXPECT_EQ(at(24, 8), c.quadrants[1]) << c.orientation;
    EXPECT_EQ(at(8, 24), c.quadrants[2]) << c.orientation;
    EXPECT_EQ(at(24, 24), c.quadrants[3]) << c.orientation;
    Image_release(nullptr, claim);
    // The turned image keeps the display resolution of the stored one.
    int32_t resolution = 0;
    EXPECT_EQ(Image_getDispRes(s[0].image, &resolution), 0);
    EXPECT_EQ(resolution, 96);
  }
}

TEST_F(ImageAgent, AnAnimationIsInsertedAtItsFirstFrameOrAfterItsFirstLoop) {
  // Three frames of a second each on the image's media clock. The decoder keeps three frames ahead, so the
  // first frame of the second loop comes only when the first frame has been shown for its second.
  std::string gif = magick("-delay 100 -size 8x8 xc:red xc:lime xc:blue -loop 0", "anim.gif");
  if (gif.empty()) GTEST_SKIP() << "no ImageMagick";
  struct Outcome {
    int32_t loop = -1;
    uint32_t flags = 0;
    std::chrono::steady_clock::duration took{};
  };
  auto run = [&](int32_t waitAnim) {
    Edr_Obj_releaseHandle(doc_, root_);
    Edr_destroy(doc_);
    EXPECT_EQ(Edr_create(ctx_, &doc_, &root_), 0);
    Outcome o;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(translate(gif, "anim.gif", nullptr, waitAnim), 0);
    o.took = std::chrono::steady_clock::now() - started;
    std::vector<Section> s = sections();
    if (s.size() != 1 || s[0].image == nullptr) {
      ADD_FAILURE() << "no image";
      return o;
    }
    Image_SubimageInfo sub{};
    EXPECT_EQ(Image_getInfo(s[0].image, nullptr, &sub, &o.flags), 0);
    o.loop = sub.loop;
    return o;
  };
  const uint32_t looped = Image_DecoderFlag_AnimUpdate | Image_Info_Complete;
  Outcome first = run(0);
  EXPECT_NE(first.flags & Image_Info_Animation, 0u);
  EXPECT_NE(first.flags & Image_Info_Drawable, 0u);
  EXPECT_EQ(first.loop, 0);
  EXPECT_EQ(first.flags & looped, 0u) << "waited for the loop";

  Outcome whole = run(1);
  EXPECT_NE(whole.flags & Image_Info_Animation, 0u);
  EXPECT_TRUE(whole.loop >= 1 || (whole.flags & looped) != 0) << whole.loop << " " << std::hex << whole.flags;
  // The clock cannot run faster than it does.
  EXPECT_GE(whole.took, std::chrono::milliseconds(900));
}

TEST_F(ImageAgent, AnAnimationThatPlaysOnceEndsTheWait) {
  // No loop extension: the picture plays once and its decode then completes.
  std::string once = magick("-delay 5 -size 8x8 xc:red xc:lime xc:blue", "once.gif");
  if (once.empty()) GTEST_SKIP() << "no ImageMagick";
  EXPECT_EQ(translate(once, "once.gif", nullptr, 1), 0);
  std::vector<Section> s = sections();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_NE(s[0].image, nullptr);
}

TEST_F(ImageAgent, WithoutImagesTheDocumentIsOneEmptyPage) {
  Pal_Properties_setInt(ctx_, ctx_->properties, "EnableImages", 0, 0);
  ASSERT_EQ(translate(tiff(3), "off.tif"), 0);
  std::vector<Section> s = sections();
  ASSERT_EQ(s.size(), 1u);
  ASSERT_NE(s[0].page, nullptr);
  EXPECT_TRUE(children(s[0].page).empty());
  EXPECT_TRUE(screenSize(s[0].group));
}

TEST_F(ImageAgent, AFileThatDoesNotDecodeFailsTheTranslation) {
  const std::string whole = tiff(1);
  std::string gif = magick("-size 4x4 xc:red", "bad.gif");
  struct Case {
    std::string bytes;
    const char *name;
  } cases[] = {
      {whole.substr(0, 20), "short.tif"},
      {std::string("II*\0", 4) + std::string(8, '\xFF'), "ifd.tif"},
      {std::string("\x89PNG\r\n\x1A\n", 8) + std::string(16, '\0'), "short.png"},
      {std::string("\xFF\xD8\xFF\xE0", 4) + std::string(12, '\0'), "short.jpg"},
      {gif.empty() ? std::string("GIF89a") + std::string(10, '\0') : gif.substr(0, gif.size() / 2), "short.gif"},
      {std::string(16, 'x'), "nothing.bmp"},
  };
  for (const Case &c : cases) {
    Edr_Obj_releaseHandle(doc_, root_);
    Edr_destroy(doc_);
    ASSERT_EQ(Edr_create(ctx_, &doc_, &root_), 0);
    long err = translate(c.bytes, c.name);
    EXPECT_NE(err, 0) << c.name;
    // What was inserted before the failure stays.
    std::vector<Section> s = sections();
    EXPECT_EQ(s.size(), 1u) << c.name;
  }
}

}  // namespace
