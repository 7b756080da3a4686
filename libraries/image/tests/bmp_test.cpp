// The BMP decoder against files made by other programs, hand-made files for each header, depth and
// coding, and damaged or hostile files.
#include "image/bmp.h"

#include "image_test_support.h"

namespace {

using image_test::Decoded;
using image_test::put16;
using image_test::put32;

class BmpTest : public image_test::ImageTest {
 protected:
  // 8-bit red, green and blue rows from the top, truncated to b5g6r5.
  static std::vector<uint16_t> truncated(const std::string &rgb) {
    std::vector<uint16_t> out;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3)
      out.push_back(image_test::to565(static_cast<uint8_t>(rgb[i]), static_cast<uint8_t>(rgb[i + 1]),
                                      static_cast<uint8_t>(rgb[i + 2])));
    return out;
  }

  // Decodes a file synchronously and compares it with the pixels another program reads; green may differ
  // by one step for 5-bit channels, which that program widens by rounding and the decoder by replication.
  void expectPixels(const std::string &file, const std::vector<uint16_t> &want, int greenSlack) {
    Image *image = imageOfFile(file);
    ASSERT_NE(image, nullptr);
    Decoded d = decode(image);
    Image_destroy(image);
    ASSERT_EQ(d.err, 0) << file;
    ASSERT_EQ(d.kind, Image_Failure_None) << file;
    EXPECT_FALSE(d.alpha) << "BMP pictures keep no alpha bitmap";
    ASSERT_EQ(d.pixels.size(), want.size()) << file << " " << d.width << "x" << d.height;
    size_t bad = 0;
    for (size_t i = 0; i < want.size(); ++i) {
      uint16_t a = d.pixels[i], b = want[i];
      int dg = static_cast<int>((a >> 5) & 0x3F) - static_cast<int>((b >> 5) & 0x3F);
      if ((a & 0xF81F) != (b & 0xF81F) || dg > greenSlack || dg < -greenSlack) ++bad;
    }
    EXPECT_EQ(bad, 0u) << file << ": " << bad << " of " << want.size() << " pixels differ";
  }
};

TEST_F(BmpTest, CorpusFilesDecodeLikeTheReference) {
  if (qz_test::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  if (!image_test::haveTool("convert")) GTEST_SKIP() << "no ImageMagick";
  for (const char *name : {"image/python-docx--tests_test_files_python.bmp",
                           "image/python-docx--features_steps_test_files_mountain.bmp"}) {
    std::string file = qz_test::corpusPath(name), rgb;
    ASSERT_TRUE(image_test::run("convert '" + file + "' -depth 8 rgb:-", &rgb)) << file;
    expectPixels(file, truncated(rgb), 0);
  }
}

// Files written by other programs (see tools/make_bmp_fixtures.sh), each beside the pixels that
// ImageMagick reads from it.
TEST_F(BmpTest, ProgramWrittenFilesDecodeLikeTheReference) {
  const std::string dir = qz_test::sourceDir() + "/libraries/image/tests/data/bmp/";
  const struct {
    const char *name;
    int greenSlack;
  } cases[] = {
      {"bmp3-24", 0}, {"bmp2-24", 0}, {"bmp-24", 0},   {"bmp-32", 0},  {"bmp3-8", 0},   {"bmp2-8", 0},
      {"bmp3-4", 0},  {"bmp3-1", 0},  {"bmp-1", 0},    {"bmp3-rle8", 0}, {"bmp-rle8", 0}, {"bmp-565", 0},
      {"bmp-555", 1}, {"ppm-24", 0},  {"ppm-os2", 0},  {"ppm-8", 0},   {"ppm-4", 0},    {"ppm-1", 0},
      {"py-v5", 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string rgb = qz_test::readFile(dir + c.name + ".rgb");
    ASSERT_EQ(rgb.size(), 19u * 11u * 3u);
    expectPixels(dir + c.name + ".bmp", truncated(rgb), c.greenSlack);
  }
}

}  // namespace
