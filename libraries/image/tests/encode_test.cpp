// The JPEG and PNG encoders: what they accept, the bytes they write (read back through the libraries'
// own decoders), the resolution as pHYs, buffers that grow and end at their exact length, and files written
// in pieces with the same bytes.
#include <gtest/gtest.h>

#include <jpeglib.h>
#include <png.h>

#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "fs/file.h"
#include "image/encode.h"
#include "pal/mem.h"
#include "testsupport/testsupport.h"
#include "url/url.h"
#include "wasp/bitmap.h"

namespace pal_debug {
typedef void (*Observer)(const char *text);
void setObserver(Observer observer);
}  // namespace pal_debug

namespace {

std::string gDebugText;
void recordDebug(const char *text) { gDebugText += text; }

struct Bitmap {
  Wasp_Bitmap *b = nullptr;
  Bitmap(int32_t width, int32_t height, int32_t format, int32_t resolution = 96) {
    EXPECT_EQ(Wasp_Bitmap_create(&b, width, height, format, resolution), 0);
  }
  ~Bitmap() { Wasp_Bitmap_destroy(b); }
  uint8_t *row(int32_t y) { return b->pixels + y * b->stride; }
  void set565(int32_t x, int32_t y, uint16_t p) { std::memcpy(row(y) + 2 * x, &p, 2); }
};

struct Encoded {
  uint8_t *bytes = nullptr;
  size_t length = 0;
  ~Encoded() { Pal_Mem_free(bytes); }
};

// The RGBA samples libpng reads back, and the file's pHYs.
struct PngRead {
  bool ok = false;
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgba;
};
PngRead readPng(const Encoded &e) {
  PngRead r;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, e.bytes, e.length)) return r;
  image.format = PNG_FORMAT_RGBA;
  r.width = image.width;
  r.height = image.height;
  r.rgba.resize(PNG_IMAGE_SIZE(image));
  r.ok = png_image_finish_read(&image, nullptr, r.rgba.data(), 0, nullptr) != 0;
  return r;
}

// Finds the pHYs chunk's horizontal value in the file.
uint32_t physOf(const Encoded &e) {
  const std::string s(reinterpret_cast<const char *>(e.bytes), e.length);
  size_t at = s.find("pHYs");
  if (at == std::string::npos || at + 8 > s.size()) return 0;
  const auto *p = reinterpret_cast<const uint8_t *>(s.data() + at + 4);
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// Decodes a JPEG in memory into RGB bytes.
std::vector<uint8_t> readJpeg(const Encoded &e, uint32_t *width, uint32_t *height) {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, e.bytes, static_cast<unsigned long>(e.length));
  jpeg_read_header(&cinfo, TRUE);
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  *width = cinfo.output_width;
  *height = cinfo.output_height;
  std::vector<uint8_t> out(size_t{cinfo.output_width} * cinfo.output_height * 3);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = out.data() + size_t{cinfo.output_scanline} * cinfo.output_width * 3;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return out;
}

TEST(PngEncode, ResolutionsBecomePixelsPerMetre) {
  struct Case {
    int32_t dpi;
    uint32_t ppm;
  };
  for (const Case c : {Case{72, 2835}, Case{96, 3780}, Case{300, 11811}, Case{0, 0}}) {
    EXPECT_EQ(PngCreate_pixelsPerMetre(c.dpi), c.ppm) << c.dpi;
    if (c.dpi == 0) continue;
    Bitmap b(1, 1, Wasp_Format_B5G6R5, c.dpi);
    Encoded e;
    ASSERT_EQ(PngCreate_waspBitmapToPngMem(b.b, nullptr, &e.bytes, &e.length, nullptr), 0);
    EXPECT_EQ(physOf(e), c.ppm) << c.dpi;
  }
}

TEST(PngEncode, Rgb565PixelsWidenByBitReplicationAndAlphaComesAlong) {
  Bitmap colour(3, 1, Wasp_Format_B5G6R5);
  colour.set565(0, 0, 0xF800);
  colour.set565(1, 0, 0x07E0);
  colour.set565(2, 0, 0xFFFF);
  Bitmap alpha(3, 1, Wasp_Format_G8);
  alpha.row(0)[0] = 255;
  alpha.row(0)[1] = 128;
  alpha.row(0)[2] = 0;
  Encoded plain, withAlpha;
  ASSERT_EQ(PngCreate_waspBitmapToPngMem(colour.b, nullptr, &plain.bytes, &plain.length, nullptr), 0);
  ASSERT_EQ(PngCreate_waspBitmapToPngMem(colour.b, alpha.b, &withAlpha.bytes, &withAlpha.length, nullptr), 0);
  PngRead p = readPng(plain), a = readPng(withAlpha);
  ASSERT_TRUE(p.ok);
  ASSERT_TRUE(a.ok);
  EXPECT_EQ(p.rgba, (std::vector<uint8_t>{255, 0, 0, 255, 0, 255, 0, 255, 255, 255, 255, 255}));
  EXPECT_EQ(a.rgba, (std::vector<uint8_t>{255, 0, 0, 255, 0, 255, 0, 128, 255, 255, 255, 0}));
}

TEST(PngEncode, AnRgbxBitmapIsEncodedFromItsFirstThreeBytes) {
  Bitmap b(2, 2, Wasp_Format_R8G8B8X8);
  for (int32_t y = 0; y < 2; y++)
    for (int32_t x = 0; x < 2; x++) {
      uint8_t px[4] = {static_cast<uint8_t>(10 + x), static_cast<uint8_t>(20 + y), 30, static_cast<uint8_t>(99 + x)};
      std::memcpy(b.row(y) + 4 * x, px, 4);
    }
  Encoded e;
  ASSERT_EQ(PngCreate_waspBitmapToPngMem(b.b, nullptr, &e.bytes, &e.length, nullptr), 0);
  PngRead r = readPng(e);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.rgba, (std::vector<uint8_t>{10, 20, 30, 255, 11, 20, 30, 255, 10, 21, 30, 255, 11, 21, 30, 255}));
}

TEST(PngEncode, PalettesAndFormatsAreChecked) {
  Bitmap grey(2, 2, Wasp_Format_G8);
  Encoded e;
  EXPECT_EQ(PngCreate_waspBitmapToPngMem(grey.b, nullptr, &e.bytes, &e.length, nullptr), PngCreate_Err_Format);
  EXPECT_EQ(e.bytes, nullptr);
  EXPECT_EQ(e.length, 0u);
  const uint8_t entries[6] = {255, 0, 0, 0, 0, 255};
  const uint8_t indices[4] = {0, 1, 1, 0};
  PngCreate_Palette none = {entries, indices, 0};
  EXPECT_EQ(PngCreate_waspBitmapToPngMem(grey.b, nullptr, &e.bytes, &e.length, &none), PngCreate_Err_Palette);
  PngCreate_Palette two = {entries, indices, 2};
  ASSERT_EQ(PngCreate_waspBitmapToPngMem(grey.b, nullptr, &e.bytes, &e.length, &two), 0);
  PngRead r = readPng(e);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.rgba, (std::vector<uint8_t>{255, 0, 0, 255, 0, 0, 255, 255, 0, 0, 255, 255, 255, 0, 0, 255}));
}

TEST(JpegEncode, TheBufferGrowsAndEndsAtTheEncodedLength) {
  // Noise does not compress: the stream outgrows the first 512 bytes many times.
  Bitmap b(64, 64, Wasp_Format_B5G6R5);
  uint32_t seed = 7;
  for (int32_t y = 0; y < 64; y++)
    for (int32_t x = 0; x < 64; x++) {
      seed = seed * 1103515245u + 12345u;
      b.set565(x, y, static_cast<uint16_t>(seed >> 16));
    }
  Encoded e;
  ASSERT_EQ(Jpeg_fromBitmap(b.b, &e.bytes, &e.length, Jpeg_ExportQuality), 0);
  ASSERT_GT(e.length, 4 * Jpeg_FirstOutputBuffer);
  EXPECT_EQ(e.bytes[0], 0xFF);
  EXPECT_EQ(e.bytes[1], 0xD8);
  EXPECT_EQ(e.bytes[e.length - 2], 0xFF) << "the stream ends exactly where the buffer does";
  EXPECT_EQ(e.bytes[e.length - 1], 0xD9);
  uint32_t w = 0, h = 0;
  readJpeg(e, &w, &h);
  EXPECT_EQ(w, 64u);
  EXPECT_EQ(h, 64u);
}

TEST(JpegEncode, BothPixelFormatsKeepTheirColours) {
  Bitmap rgb565(16, 16, Wasp_Format_B5G6R5);
  Bitmap rgbx(16, 16, Wasp_Format_R8G8B8X8);
  Bitmap rgbxOtherPad(16, 16, Wasp_Format_R8G8B8X8);
  for (int32_t y = 0; y < 16; y++)
    for (int32_t x = 0; x < 16; x++) {
      rgb565.set565(x, y, 0xF800);  // red
      const uint8_t px[4] = {0, 0, 255, 0}, pad[4] = {0, 0, 255, 77};
      std::memcpy(rgbx.row(y) + 4 * x, px, 4);
      std::memcpy(rgbxOtherPad.row(y) + 4 * x, pad, 4);
    }
  Encoded a, b, c;
  ASSERT_EQ(Jpeg_fromBitmap(rgb565.b, &a.bytes, &a.length, 90), 0);
  ASSERT_EQ(Jpeg_fromBitmap(rgbx.b, &b.bytes, &b.length, 90), 0);
  ASSERT_EQ(Jpeg_fromBitmap(rgbxOtherPad.b, &c.bytes, &c.length, 90), 0);
  ASSERT_EQ(b.length, c.length);
  EXPECT_EQ(std::memcmp(b.bytes, c.bytes, b.length), 0) << "the fourth byte of a pixel is not read";
  uint32_t w, h;
  std::vector<uint8_t> red = readJpeg(a, &w, &h), blue = readJpeg(b, &w, &h);
  EXPECT_GT(red[0], 240);
  EXPECT_LT(red[1], 16);
  EXPECT_LT(blue[0], 16);
  EXPECT_GT(blue[2], 240);
}

TEST(JpegEncode, OtherPixelFormatsAndMissingArgumentsAreRefused) {
  Bitmap grey(4, 4, Wasp_Format_G8);
  Encoded e;
  EXPECT_EQ(Jpeg_fromBitmap(grey.b, &e.bytes, &e.length, 90), Jpeg_Err_Encode);
  EXPECT_EQ(e.bytes, nullptr);
  EXPECT_EQ(Jpeg_fromBitmap(nullptr, &e.bytes, &e.length, 90), 16);
  Bitmap ok(4, 4, Wasp_Format_B5G6R5);
  EXPECT_EQ(Jpeg_fromBitmap(ok.b, nullptr, &e.length, 90), 16);
}

// A picture of noise, so that its encodings span several 4,096-byte pieces.
void fillNoise(Bitmap &b) {
  uint32_t seed = 12345;
  for (int32_t y = 0; y < b.b->height; y++)
    for (int32_t x = 0; x < b.b->width; x++) {
      seed = seed * 1103515245u + 12345u;
      b.set565(x, y, static_cast<uint16_t>(seed >> 16));
    }
}

class EncodeFileTest : public qz_test::EngineTest {
 protected:
  EncodeFileTest() : qz_test::EngineTest("encodetest") {}
};

TEST_F(EncodeFileTest, JpegFilesHoldTheQualityFiftyEncoding) {
  Bitmap b(160, 120, Wasp_Format_B5G6R5);
  fillNoise(b);
  Encoded e;
  ASSERT_EQ(Jpeg_fromBitmap(b.b, &e.bytes, &e.length, Jpeg_FileQuality), 0);
  ASSERT_GT(e.length, 2 * Encode_FilePiece);
  qz_test::UrlPtr url(urlOf(path("out.jpg")));
  qz_test::writeFile(path("out.jpg"), std::string(3 * e.length, 'x'));  // a longer file is replaced whole
  ASSERT_EQ(Jpeg_writeBitmap(b.b, url.get(), ctx_), 0);
  EXPECT_EQ(qz_test::readFile(path("out.jpg")), std::string(reinterpret_cast<char *>(e.bytes), e.length));
}

TEST_F(EncodeFileTest, JpegTargetsThatCannotBeWrittenAreRefused) {
  Bitmap b(8, 8, Wasp_Format_B5G6R5);
  qz_test::UrlPtr rom(Url_create(u"rom:///picture.jpg"));
  ASSERT_NE(rom.get(), nullptr);
  EXPECT_EQ(Jpeg_writeBitmap(b.b, rom.get(), ctx_), Jpeg_Err_NotWritable);
  // The encoder's own refusal comes first.
  Bitmap grey(8, 8, Wasp_Format_G8);
  qz_test::UrlPtr url(urlOf(path("grey.jpg")));
  EXPECT_EQ(Jpeg_writeBitmap(grey.b, url.get(), ctx_), Jpeg_Err_Encode);
}

TEST_F(EncodeFileTest, PngFilesHoldTheSameBytesAsTheBuffer) {
  Bitmap colour(120, 90, Wasp_Format_B5G6R5);
  fillNoise(colour);
  Bitmap alpha(120, 90, Wasp_Format_G8);
  for (int32_t y = 0; y < 90; y++) std::memset(alpha.row(y), y * 2, 120);
  for (const Wasp_Bitmap *a : {static_cast<const Wasp_Bitmap *>(nullptr), static_cast<const Wasp_Bitmap *>(alpha.b)}) {
    SCOPED_TRACE(a != nullptr ? "with alpha" : "without alpha");
    Encoded e;
    ASSERT_EQ(PngCreate_waspBitmapToPngMem(colour.b, a, &e.bytes, &e.length, nullptr), 0);
    ASSERT_GT(e.length, 2 * Encode_FilePiece);
    File *f = openFile(path("out.png"), File_Flag_Truncate);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(PngCreate_waspBitmapToPngFile(colour.b, a, f, nullptr), 0);
    EXPECT_EQ(File_close(f), 0);
    EXPECT_EQ(qz_test::readFile(path("out.png")), std::string(reinterpret_cast<char *>(e.bytes), e.length));
  }
}

// A file whose writes fail: the failure is libpng's error, and nothing the writer made is left behind (the
// sanitizer build checks the last).
TEST_F(EncodeFileTest, PngFileWritesThatFailAreLibraryErrors) {
  Bitmap colour(120, 90, Wasp_Format_B5G6R5);
  fillNoise(colour);
  {
    // The disk fills up after the first piece: the process may write files of 4,096 bytes at most.
    struct rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = Encode_FilePiece;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    File *f = openFile(path("full.png"), File_Flag_Truncate);
    gDebugText.clear();
    pal_debug::setObserver(recordDebug);
    long err = f != nullptr ? PngCreate_waspBitmapToPngFile(colour.b, nullptr, f, nullptr) : -1;
    pal_debug::setObserver(nullptr);
    if (f != nullptr) File_close(f);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(err, PngCreate_Err_Library);
    EXPECT_EQ(gDebugText, "PNG error: File_write error.\n");
  }
  // A handle opened for reading refuses every write.
  qz_test::writeFile(path("in.png"), "");
  File *readOnly = openFile(path("in.png"), File_Flag_Read);
  ASSERT_NE(readOnly, nullptr);
  EXPECT_EQ(PngCreate_waspBitmapToPngFile(colour.b, nullptr, readOnly, nullptr), PngCreate_Err_Library);
  File_close(readOnly);
  Bitmap grey(4, 4, Wasp_Format_G8);
  EXPECT_EQ(PngCreate_waspBitmapToPngFile(grey.b, nullptr, readOnly, nullptr), PngCreate_Err_Format);
  EXPECT_EQ(PngCreate_waspBitmapToPngFile(colour.b, nullptr, nullptr, nullptr), 16);
}

TEST(PngEncode, StartAndEndDoNothing) {
  EXPECT_EQ(PngCreate_initialise(), 0);
  PngCreate_finalise();
}

}  // namespace
