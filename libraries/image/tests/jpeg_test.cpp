// The JPEG decoder through the framework: the corpus's JPEG files and files of every sampling, progressive,
// grey, with restart markers and CMYK against djpeg; scales; windows; deep scales with partial decoding;
// orientation, resolution and thumbnails; recognition; truncated and damaged files.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "image/encode.h"
#include "image/jpeg.h"
#include "image/subsystem.h"
#include "jpeg_test_support.h"

namespace {

using jpeg_test::compress;
using jpeg_test::haveTool;
using jpeg_test::Options;
using jpeg_test::parsePnm;
using jpeg_test::pattern;
using jpeg_test::run;
using jpeg_test::Samples;

const char *const kCorpusJpegs[] = {
    "image/poi--test-data_document_abstract1.jpg",
    "image/poi--test-data_document_abstract2.jpg",
    "image/poi--test-data_document_nature3.jpg",
    "image/poi--test-data_document_simple_image.jpg",
    "image/poi--test-data_slideshow_clock.jpg",
    "image/python-docx--features_steps_test_files_lena_std.jpg",
    "image/python-docx--features_steps_test_files_python-icon.jpeg",
    "image/python-docx--src_docx_templates_default-docx-template_docProps_thumbnail.jpeg",
    "image/python-docx--tests_test_files_exif-420-dpi.jpg",
    "image/python-pptx--features_steps_test_files_extracted-pptx_docProps_thumbnail.jpeg",
    "image/python-pptx--features_steps_test_files_python-icon.jpeg",
    "image/python-pptx--tests_test_files_expanded_pptx_docProps_thumbnail.jpeg",
};

// What a claim gave: b5g6r5 rows from the top.
struct Pixels {
  long err = -1;
  int32_t width = 0, height = 0;
  std::vector<uint16_t> colour;
  bool alpha = false;
  uint16_t at(int32_t x, int32_t y) const { return colour[size_t(y) * width + x]; }
};

class JpegTest : public image_test::ImageTest {
 protected:
  // Levels are then chosen by the claims, not by the subsampling threshold.
  void SetUp() override {
    image_test::ImageTest::SetUp();
    if (HasFatalFailure()) return;
    subsystem()->flags &= ~Image_Subsystem_Subsample;
  }

  std::string corpus(const std::string &relative) { return qz_test::corpusPath(relative); }

  std::string tempName(const std::string &name) { return path(std::to_string(getpid()) + "-" + name); }
  std::string writeTemp(const std::string &name, const std::string &bytes) {
    std::string p = tempName(name);
    qz_test::writeFile(p, bytes);
    return p;
  }

  static void take(const Wasp_Bitmap *b, Pixels *p) {
    p->width = b->width;
    p->height = b->height;
    p->colour.clear();
    for (int32_t y = 0; y < b->height; ++y)
      for (int32_t x = 0; x < b->width; ++x) {
        uint16_t v;
        std::memcpy(&v, b->pixels + int64_t{y} * b->stride + 2 * x, 2);
        p->colour.push_back(v);
      }
  }

  // A claim at the level (k halvings), or of a request.
  Pixels claim(Image *image, uint32_t level = 0, const Image_Request *request = nullptr) {
    Pixels p;
    Image_LevelRange range{level, level, 0};
    Wasp_Bitmap *colour = nullptr, *alpha = nullptr;
    Image_Claim *c = nullptr;
    p.err = Image_claim(image, Wasp_Format_B5G6R5, Wasp_Format_G8, request != nullptr ? nullptr : &range, nullptr, 0,
                        request, &colour, &alpha, nullptr, &c);
    if (p.err != 0) return p;
    if (Image_getLastFatalError(image) != 0) p.err = static_cast<long>(Image_getLastFatalError(image));
    if (colour != nullptr) take(colour, &p);
    p.alpha = alpha != nullptr;
    Image_release(nullptr, c);
    return p;
  }

  Pixels decodeFile(const std::string &file, uint32_t level = 0, uint32_t flags = 0) {
    Image *image = imageOfFile(file, Image_Flag_Synchronous | Image_Flag_Recognise | flags);
    if (image == nullptr) return Pixels{};
    Pixels p;
    if (level == 0) {
      p = claim(image, level);
    } else {
      // One pass at the level, as a claim of a smaller size makes it.
      image_test::Decoded d = pass(image, level, level);
      p.err = d.err;
      p.width = static_cast<int32_t>(d.width);
      p.height = static_cast<int32_t>(d.height);
      p.colour = d.pixels;
      p.alpha = d.alpha;
    }
    Image_destroy(image);
    return p;
  }

  // djpeg's reading of the file as samples.
  Samples djpeg(const std::string &file, const std::string &options = "") {
    Samples s;
    std::string out;
    EXPECT_TRUE(run("djpeg -dct fast " + options + " '" + file + "'", &out)) << file;
    EXPECT_TRUE(parsePnm(out, &s)) << file;
    return s;
  }

  // Every field within the tolerance of the reference reduced by the decoder's rounding; the ignored band
  // at the picture's edges is left out.
  void expectNear(const Pixels &p, const Samples &ref, int tolerance = 1) {
    ASSERT_EQ(p.err, 0);
    ASSERT_EQ(uint32_t(p.width), ref.width);
    ASSERT_EQ(uint32_t(p.height), ref.height);
    size_t bad = 0, first = SIZE_MAX;
    int worst = 0;
    for (size_t i = 0; i < p.colour.size(); ++i) {
      const uint8_t *s = &ref.data[i * ref.components];
      int r, g, b, wr, wg, wb;
      jpeg_test::fieldsOf(p.colour[i], &r, &g, &b);
      if (ref.components == 1) {
        // Grey is truncated: the three fields come straight from the value.
        wr = wb = s[0] >> 3;
        wg = s[0] >> 2;
      } else {
        jpeg_test::roundedFields(s[0], s[1], s[2], &wr, &wg, &wb);
      }
      const int d = std::max({std::abs(r - wr), std::abs(g - wg), std::abs(b - wb)});
      worst = std::max(worst, d);
      if (d > tolerance) {
        ++bad;
        if (first == SIZE_MAX) first = i;
      }
    }
    EXPECT_EQ(bad, 0u) << "first at pixel " << first << ", worst difference " << worst;
  }
};

// ---- Whole pictures ----

TEST_F(JpegTest, CorpusFilesDecodeLikeDjpeg) {
  if (!haveTool("djpeg")) GTEST_SKIP() << "no djpeg";
  for (const char *relative : kCorpusJpegs) {
    SCOPED_TRACE(relative);
    const std::string file = corpus(relative);
    if (access(file.c_str(), R_OK) != 0) GTEST_SKIP() << "no corpus";
    Pixels p = decodeFile(file);
    EXPECT_FALSE(p.alpha);
    expectNear(p, djpeg(file));
  }
}

// The decoder from memory against djpeg's own RGB565 output (which it writes as a 24-bit BMP, bottom row
// first, with the fields shifted up): within one per field.
TEST_F(JpegTest, FromMemoryMatchesDjpegRgb565) {
  if (!haveTool("djpeg")) GTEST_SKIP() << "no djpeg";
  for (const char *relative : kCorpusJpegs) {
    SCOPED_TRACE(relative);
    const std::string file = corpus(relative);
    if (access(file.c_str(), R_OK) != 0) GTEST_SKIP() << "no corpus";
    const std::string bytes = qz_test::readFile(file);
    Wasp_Bitmap *b = nullptr;
    ASSERT_EQ(Jpeg_toBitmap(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), &b), 0);
    EXPECT_EQ(b->format, Wasp_Format_B5G6R5);
    EXPECT_EQ(b->resolution, 72);
    std::string bmp;
    ASSERT_TRUE(run("djpeg -dct fast -rgb565 -dither none -bmp '" + file + "'", &bmp));
    ASSERT_GE(bmp.size(), 54u);
    auto le32 = [&](size_t at) {
      return uint32_t(uint8_t(bmp[at])) | uint32_t(uint8_t(bmp[at + 1])) << 8 | uint32_t(uint8_t(bmp[at + 2])) << 16 |
             uint32_t(uint8_t(bmp[at + 3])) << 24;
    };
    const uint32_t offset = le32(10), width = le32(18), height = le32(22);
    ASSERT_EQ(uint32_t(b->width), width);
    ASSERT_EQ(uint32_t(b->height), height);
    const size_t stride = (size_t{width} * 3 + 3) & ~size_t{3};
    ASSERT_GE(bmp.size(), offset + stride * height);
    int worst = 0;
    for (uint32_t y = 0; y < height; ++y)
      for (uint32_t x = 0; x < width; ++x) {
        const auto *px = reinterpret_cast<const uint8_t *>(bmp.data()) + offset + (height - 1 - y) * stride + 3 * x;
        uint16_t v;
        std::memcpy(&v, b->pixels + int64_t{y} * b->stride + 2 * x, 2);
        int r, g, bl;
        jpeg_test::fieldsOf(v, &r, &g, &bl);
        worst = std::max({worst, std::abs(r - (px[2] >> 3)), std::abs(g - (px[1] >> 2)), std::abs(bl - (px[0] >> 3))});
      }
    EXPECT_LE(worst, 1);
    Wasp_Bitmap_destroy(b);
  }
}

// Running out of data is a failure here, at every cut; null arguments are refused.
TEST_F(JpegTest, FromMemoryRefusesCutAndMissingData) {
  const std::string file = corpus(kCorpusJpegs[0]);
  if (access(file.c_str(), R_OK) != 0) GTEST_SKIP() << "no corpus";
  const std::string bytes = qz_test::readFile(file);
  const auto *data = reinterpret_cast<const uint8_t *>(bytes.data());
  Wasp_Bitmap *b = reinterpret_cast<Wasp_Bitmap *>(&b);
  for (size_t cut : {size_t{0}, size_t{2}, size_t{100}, bytes.size() / 2, bytes.size() - 2}) {
    SCOPED_TRACE(cut);
    EXPECT_EQ(Jpeg_toBitmap(data, cut, &b), Jpeg_Err_Decode);
    EXPECT_EQ(b, nullptr);
  }
  EXPECT_EQ(Jpeg_toBitmap(nullptr, bytes.size(), &b), 8);
  EXPECT_EQ(Jpeg_toBitmap(data, bytes.size(), nullptr), 8);
  // A small file that claims a huge picture is refused before anything is made for it.
  const std::string huge = qz_test::readFile(qz_test::sourceDir() + "/fuzz/corpus/jpeg/huge_claim.jpg");
  ASSERT_FALSE(huge.empty());
  EXPECT_EQ(Jpeg_toBitmap(reinterpret_cast<const uint8_t *>(huge.data()), huge.size(), &b), Jpeg_Err_Decode);
  EXPECT_EQ(b, nullptr);
  // Not a JPEG at all.
  const std::string png = "\x89PNG\r\n\x1a\n0000000000000000";
  EXPECT_EQ(Jpeg_toBitmap(reinterpret_cast<const uint8_t *>(png.data()), png.size(), &b), Jpeg_Err_Decode);
}

// Files of each sampling and coding that cjpeg writes from one pattern.
TEST_F(JpegTest, SamplingsAndCodingsDecodeLikeDjpeg) {
  if (!haveTool("cjpeg") || !haveTool("djpeg")) GTEST_SKIP() << "no cjpeg or djpeg";
  Samples source = pattern(77, 53);
  std::string ppm = "P6\n77 53\n255\n" + std::string(source.data.begin(), source.data.end());
  const std::string input = writeTemp("source.ppm", ppm);
  struct Case {
    const char *name;
    const char *options;
  } cases[] = {
      {"420", "-sample 2x2"},
      {"422", "-sample 2x1"},
      {"444", "-sample 1x1"},
      {"progressive", "-progressive"},
      {"grey", "-grayscale"},
      {"restart", "-restart 1"},
      {"optimised arithmetic-free progressive 444", "-progressive -sample 1x1 -optimize"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = tempName(std::string("made-") + c.name + ".jpg");
    ASSERT_TRUE(run(std::string("cjpeg ") + c.options + " -outfile '" + file + "' '" + input + "'"));
    expectNear(decodeFile(file), djpeg(file));
  }
}

TEST_F(JpegTest, AdobeCmykWhiteStaysWhiteAndColoursFollowTheInvertedRule) {
  // Inverted CMYK as Adobe files store it: 255 everywhere is white, and 0 in C with K 255 is cyan.
  Samples s{16, 16, 4, {}};
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const bool cyan = x >= 8;
      s.data.insert(s.data.end(), {uint8_t(cyan ? 0 : 255), 255, 255, 255});
    }
  Options o;
  o.in = JCS_CMYK;
  o.hSamp = o.vSamp = 1;
  o.quality = 100;
  o.writeJfif = false;
  Pixels p = decodeFile(writeTemp("cmyk.jpg", compress(s, o)));
  ASSERT_EQ(p.err, 0);
  ASSERT_EQ(p.width, 16);
  EXPECT_EQ(p.at(0, 0), 0xFFFF);
  EXPECT_EQ(p.at(3, 12), 0xFFFF);
  int r, g, b;
  jpeg_test::fieldsOf(p.at(13, 5), &r, &g, &b);
  EXPECT_LE(r, 1);
  EXPECT_GE(g, 62);
  EXPECT_GE(b, 30);
  if (haveTool("convert")) {
    // ImageMagick's CMYK files carry the Adobe marker too.
    const std::string file = tempName("im-cmyk.jpg");
    ASSERT_TRUE(run("convert -size 24x16 xc:white -colorspace CMYK '" + file + "'"));
    Pixels q = decodeFile(file);
    ASSERT_EQ(q.err, 0);
    EXPECT_TRUE(std::all_of(q.colour.begin(), q.colour.end(), [](uint16_t v) { return v == 0xFFFF; }));
  }
}

// The colour type the framework passes on, so that a writer can copy the file through.
TEST_F(JpegTest, ReportsTheColourTypeOfTheFile) {
  Options cmyk;
  cmyk.in = JCS_CMYK;
  cmyk.hSamp = cmyk.vSamp = 1;
  Options adobe = cmyk;
  adobe.adobe = true;
  Options grey;
  grey.in = JCS_GRAYSCALE;
  grey.hSamp = grey.vSamp = 1;
  struct Case {
    const char *name;
    std::string bytes;
    uint32_t type;
  } cases[] = {
      {"grey", compress(pattern(8, 8, 1), grey), 1},
      {"YCbCr", compress(pattern(8, 8)), 2},
      {"CMYK", compress(pattern(8, 8, 4), cmyk), 3},
      // Its values are stored inverted: a writer that copies the file must say so.
      {"CMYK with an Adobe marker", compress(pattern(8, 8, 4), adobe), 4},
  };
  for (const Case &c : cases) {
    Image *image = imageOfBytes(c.bytes, std::to_string(getpid()) + "-type.jpg");
    ASSERT_NE(image, nullptr);
    Image_Info info{};
    ASSERT_EQ(Image_getInfo(image, &info, nullptr, nullptr), 0);
    EXPECT_EQ(info.colourSpace, c.type) << c.name;
    Image_destroy(image);
  }
}

// ---- Scales ----

TEST_F(JpegTest, ScalesHalveLikeDjpeg) {
  if (!haveTool("djpeg")) GTEST_SKIP() << "no djpeg";
  const std::string files[] = {
      writeTemp("scale420.jpg", compress(pattern(203, 131))),
      writeTemp("scaleprog.jpg", compress(pattern(97, 150), [] {
                  Options o;
                  o.progressive = true;
                  return o;
                }())),
      corpus("image/python-docx--features_steps_test_files_lena_std.jpg"),
  };
  for (const std::string &file : files) {
    for (uint32_t k = 1; k <= 3; ++k) {
      SCOPED_TRACE(file + " at 1/" + std::to_string(1 << k));
      if (access(file.c_str(), R_OK) != 0) continue;
      expectNear(decodeFile(file, k), djpeg(file, "-scale 1/" + std::to_string(1 << k)));
    }
  }
}

class JpegPartialTest : public JpegTest {
 protected:
  void configure() override { setInt(Jpeg_PartialDecodeKey, 1); }
};

// Below 1/8 a one-scan file keeps every k-th pixel of its 1/8 decode.
TEST_F(JpegPartialTest, DeepScalesSampleTheEighthScaleDecode) {
  const std::string file = writeTemp("deep.jpg", compress(pattern(517, 389)));
  Pixels eighth = decodeFile(file, 3);
  ASSERT_EQ(eighth.err, 0);
  ASSERT_EQ(eighth.width, (517 + 7) / 8);
  for (uint32_t k = 4; k <= 5; ++k) {
    SCOPED_TRACE(k);
    const int32_t m = 1 << (k - 3);
    Pixels deep = decodeFile(file, k);
    ASSERT_EQ(deep.err, 0);
    ASSERT_EQ(deep.width, (517 + (1 << k) - 1) >> k);
    ASSERT_EQ(deep.height, (389 + (1 << k) - 1) >> k);
    size_t bad = 0;
    for (int32_t y = 0; y < deep.height; ++y)
      for (int32_t x = 0; x < deep.width; ++x) bad += deep.at(x, y) != eighth.at(x * m, y * m);
    EXPECT_EQ(bad, 0u);
  }
}

TEST_F(JpegTest, WithoutPartialDecodingTheDecoderOffersThreeHalvings) {
  // A claim at 1/16 still comes out at 1/16: the framework halves the 1/8 decode once more.
  const std::string file = writeTemp("three.jpg", compress(pattern(300, 200)));
  Pixels p = decodeFile(file, 4);
  ASSERT_EQ(p.err, 0);
  EXPECT_EQ(p.width, (300 + 15) / 16);
  EXPECT_EQ(p.height, (200 + 15) / 16);
}

// ---- Windows ----

// A request for part of the picture decodes only around it, and its pixels equal that region of a full
// decode away from a 2-pixel band at the window's edges.
TEST_F(JpegTest, WindowsEqualTheirRegionOfAFullDecode) {
  struct Case {
    const char *name;
    uint32_t w, h;
    bool progressive;
    BoundingBox box;  // y-up, in pixels of the full-size target
  } cases[] = {
      {"inside, 420", 333, 251, false, {57, 40, 201, 170}},
      {"bottom right corner", 333, 251, false, {250, 0, 333, 60}},
      {"top left, left edge 1", 160, 120, false, {1, 64, 90, 120}},
      {"progressive", 200, 150, true, {30, 20, 170, 90}},
  };
  subsystem()->cachedFullDecodeThreshold = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Options o;
    o.progressive = c.progressive;
    const std::string file = writeTemp(std::string("window-") + c.name + ".jpg", compress(pattern(c.w, c.h), o));
    Pixels full = decodeFile(file);
    ASSERT_EQ(full.err, 0);
    Image *image = imageOfFile(file);
    ASSERT_NE(image, nullptr);
    Image_Request request{c.w, c.h, 0, c.box};
    Pixels part = claim(image, 0, &request);
    Image_destroy(image);
    ASSERT_EQ(part.err, 0);
    ASSERT_EQ(part.width, c.box.x1 - c.box.x0);
    ASSERT_EQ(part.height, c.box.y1 - c.box.y0);
    const int32_t top = int32_t(c.h) - c.box.y1;
    size_t bad = 0;
    for (int32_t y = 0; y < part.height; ++y)
      for (int32_t x = 0; x < part.width; ++x) {
        const int32_t fx = c.box.x0 + x, fy = top + y;
        const bool edge = (fx - c.box.x0 < 2 && c.box.x0 > 0) || (c.box.x1 - fx <= 2 && c.box.x1 < int32_t(c.w)) ||
                          (y < 2 && top > 0) || (part.height - y <= 2 && c.box.y0 > 0);
        if (!edge) bad += part.at(x, y) != full.at(fx, fy);
      }
    EXPECT_EQ(bad, 0u);
  }
}

// ---- Damaged files ----

TEST_F(JpegTest, ACutFileDecodesAsFarAsItsDataGo) {
  const std::string bytes = compress(pattern(120, 90));
  for (const std::string &cut : {bytes.substr(0, bytes.size() / 2), bytes.substr(0, bytes.size() - 2)}) {
    Pixels p = decodeFile(writeTemp("cut.jpg", cut));
    EXPECT_EQ(p.err, 0);
    EXPECT_EQ(p.width, 120);
    EXPECT_EQ(p.height, 90);
  }
  // The top rows still hold the picture.
  Pixels whole = decodeFile(writeTemp("whole.jpg", bytes));
  Pixels half = decodeFile(writeTemp("half.jpg", bytes.substr(0, bytes.size() / 2)));
  ASSERT_EQ(half.err, 0);
  EXPECT_TRUE(std::equal(whole.colour.begin(), whole.colour.begin() + 120 * 8, half.colour.begin()));
}

TEST_F(JpegTest, DamagedFilesFailWithAnErrorCode) {
  const std::string good = compress(pattern(40, 30));
  // Where the frame header starts: the sizes sit 5 bytes after the SOF0 marker.
  const size_t sof = good.find("\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  std::string zeroWidth = good;
  zeroWidth[sof + 7] = zeroWidth[sof + 8] = 0;
  std::string badComponents = good;
  badComponents[sof + 9] = 0;
  struct Case {
    const char *name;
    std::string bytes;
  } cases[] = {
      {"header only", good.substr(0, 20)},
      {"cut in the frame header", good.substr(0, sof + 6)},
      {"zero width", zeroWidth},
      {"no components", badComponents},
      {"garbage after the markers", std::string("\xFF\xD8\xFF\xE0", 4) + std::string(200, '\x11')},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Image *image = imageOfBytes(c.bytes, std::to_string(getpid()) + "-damaged.jpg");
    if (image == nullptr) continue;
    Pixels p = claim(image);
    Image_destroy(image);
    EXPECT_NE(p.err, 0);
  }
}

// Every cut of a small file and of a progressive one: an error code or a picture, never a crash or a leak.
TEST_F(JpegTest, EveryCutOfSmallFilesEndsCleanly) {
  Options progressive;
  progressive.progressive = true;
  for (const std::string &bytes : {compress(pattern(19, 11)), compress(pattern(17, 9), progressive)}) {
    for (size_t n = 0; n < bytes.size(); n += 7) {
      Image *image = imageOfBytes(bytes.substr(0, n), std::to_string(getpid()) + "-cut.jpg");
      if (image == nullptr) continue;
      Pixels p = claim(image);
      Image_destroy(image);
      if (p.err == 0) {
        EXPECT_TRUE(p.width == 0 || p.width == 19 || p.width == 17);
      }
    }
  }
}

// ---- External alpha ----

// What the event callback hands the decoder: a plane of alpha samples with its bits and shift.
struct AlphaPlane {
  std::string block;  // a 32-bit byte count, then the bytes
  int32_t bits, shift;
};

long alphaEvents(void *data, int32_t code, void *in, void *out) {
  auto *plane = static_cast<AlphaPlane *>(data);
  if (code == Jpeg_Event_AlphaPlane && out != nullptr) *static_cast<int32_t *>(out) = Jpeg_AlphaKind_External;
  if (code == Jpeg_Event_AlphaPlane && in != nullptr) *static_cast<void **>(in) = plane->block.data();
  if (code == Jpeg_Event_AlphaBits && in != nullptr) *static_cast<int32_t *>(in) = plane->bits;
  if (code == Jpeg_Event_AlphaShift && in != nullptr) *static_cast<int32_t *>(in) = plane->shift;
  return 0;
}

TEST_F(JpegTest, AnExternalAlphaPlaneBecomesTheAlphaBitmap) {
  const std::string file = writeTemp("alpha.jpg", compress(pattern(16, 8)));
  struct Case {
    const char *name;
    int32_t bits, shift;
    std::string samples;
    uint8_t (*want)(int x, int y);
  } cases[] = {
      // Eight-bit samples at half size, each standing for 2 x 2 pixels.
      {"8 bits at half size", 8, 1,
       [] {
         std::string s;
         for (int y = 0; y < 4; ++y)
           for (int x = 0; x < 8; ++x) s.push_back(static_cast<char>(x * 30 + y));
         return s;
       }(),
       [](int x, int y) { return static_cast<uint8_t>((x / 2) * 30 + y / 2); }},
      // One bit a pixel, two bytes a row: a set bit is transparent.
      {"1 bit", 1, 0,
       [] {
         std::string s;
         for (int y = 0; y < 8; ++y) s += "\xF0\x0F";
         return s;
       }(),
       [](int x, int) { return static_cast<uint8_t>(((x % 8) < 4) == (x < 8) ? 0x00 : 0xFF); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    AlphaPlane plane{std::string(4, '\0') + c.samples, c.bits, c.shift};
    const auto n = static_cast<uint32_t>(c.samples.size());
    std::memcpy(plane.block.data(), &n, 4);
    File *f = openFile(file, File_Flag_Read);
    ASSERT_NE(f, nullptr);
    Image *image = nullptr;
    ASSERT_EQ(Image_createFromFile(ctx_, f, alphaEvents, &plane, 0, 0, Image_Flag_Synchronous | Image_Flag_Recognise,
                                   &image),
              0);
    Image_LevelRange range{0, 0, 0};
    Wasp_Bitmap *colour = nullptr, *alpha = nullptr;
    Image_Claim *claim = nullptr;
    ASSERT_EQ(Image_claim(image, Wasp_Format_B5G6R5, Wasp_Format_G8, &range, nullptr, 0, nullptr, &colour, &alpha,
                          nullptr, &claim),
              0);
    ASSERT_NE(alpha, nullptr);
    ASSERT_EQ(alpha->width, 16);
    size_t bad = 0;
    for (int y = 0; y < alpha->height; ++y)
      for (int x = 0; x < alpha->width; ++x) bad += alpha->pixels[int64_t{y} * alpha->stride + x] != c.want(x, y);
    EXPECT_EQ(bad, 0u);
    Image_release(nullptr, claim);
    Image_destroy(image);
  }
}

// ---- Recognition ----

TEST(JpegRecognise, ScoresByTheFirstBytes) {
  struct Case {
    std::string bytes;
    uint32_t flags;
    int32_t score;
  } cases[] = {
      {std::string("\xFF\xD8\xFF") + std::string(8, 'x'), Image_Flag_Recognise, 100},
      {std::string("\xFF\xD8\xFF") + std::string(7, 'x'), Image_Flag_Recognise, 0},
      {std::string("\xFF\xD8\xFE") + std::string(8, 'x'), Image_Flag_Recognise, 0},
      {std::string("\xFF\xD8\xFF") + std::string(8, 'x'), 0, 0},
  };
  for (const Case &c : cases) {
    int32_t score = -1;
    EXPECT_EQ(Image_Jpeg_recognise(&score, nullptr, nullptr, reinterpret_cast<const uint8_t *>(c.bytes.data()),
                                   c.bytes.size(), c.flags),
              0);
    EXPECT_EQ(score, c.score) << c.bytes.size();
  }
  EXPECT_EQ(Image_Jpeg_formatInfo(), 5u);
}

// ---- Format 9 stripes ----

class JpegWideTest : public JpegTest {
 protected:
  JpegWideTest() { }
  void SetUp() override {
    JpegTest::SetUp();  // NOLINT
    if (HasFatalFailure()) return;
    subsystem()->preferredFormat = Wasp_Format_R8G8B8X8;
  }
};

TEST_F(JpegWideTest, R8G8B8X8StripesWidenByReplicatingTopBits) {
  Samples s{24, 20, 3, {}};
  for (int i = 0; i < 24 * 20; ++i) s.data.insert(s.data.end(), {255, 255, 255});
  Image *image = imageOfBytes(compress(s), std::to_string(getpid()) + "-white.jpg");
  ASSERT_NE(image, nullptr);
  Image_LevelRange range{0, 0, 0};
  Wasp_Bitmap *colour = nullptr, *alpha = nullptr;
  Image_Claim *c = nullptr;
  ASSERT_EQ(Image_claim(image, Wasp_Format_R8G8B8X8, Wasp_Format_G8, &range, nullptr, 0, nullptr, &colour, &alpha,
                        nullptr, &c),
            0);
  ASSERT_NE(colour, nullptr);
  ASSERT_EQ(colour->format, Wasp_Format_R8G8B8X8);
  size_t bad = 0;
  for (int32_t y = 0; y < colour->height; ++y)
    for (int32_t x = 0; x < colour->width; ++x) {
      const uint8_t *p = colour->pixels + int64_t{y} * colour->stride + 4 * x;
      bad += p[0] != 255 || p[1] != 255 || p[2] != 255 || p[3] != 255;
    }
  EXPECT_EQ(bad, 0u);
  Image_release(nullptr, c);
  Image_destroy(image);
}

}  // namespace
