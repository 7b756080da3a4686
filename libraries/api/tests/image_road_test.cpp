// Picture files through the library: each raster picture of the corpus becomes a PDF of one page holding
// the picture (a soft mask beside it where it has alpha) with the pixels ImageMagick reads from the file, a
// JPEG as its own bytes; the pages of a TIFF become pages, and a JPEG stored turned comes out upright.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "api/tavelo.h"
#include "tavelo_fixture.h"
#include "testsupport/testsupport.h"

namespace {

// Exports picture files to PDF and compares what command-line tools find in the result with what
// ImageMagick reads from the source. readPixels() gives raw samples of either side, listImages()
// and extract() show what the PDF holds, and compare() reduces two pictures to their largest
// colour and alpha differences. One test runs for each corpus picture; two more build their input
// first, a merged TIFF and JPEGs given an orientation. Without the tools or the corpus the tests
// are skipped or not created.
bool isRaster(const std::string &name) {
  std::string ext = std::filesystem::path(name).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const char *e : {".bmp", ".gif", ".jpg", ".jpeg", ".png", ".tif", ".tiff"})
    if (ext == e) return true;
  return false;
}

std::vector<std::string> corpusPictures() {
  std::vector<std::string> out;
  if (qz_test::corpusDir().empty()) return out;
  std::error_code ec;
  // With the error code a missing directory gives an empty range here instead of an exception
  // while the tests are being registered.
  for (const auto &entry : std::filesystem::directory_iterator(qz_test::corpusPath("image"), ec))
    if (entry.is_regular_file() && isRaster(entry.path().filename().string()))
      out.push_back(entry.path().filename().string());
  // Directory order is unspecified; sorting keeps the order of the tests the same from run to run.
  std::sort(out.begin(), out.end());
  return out;
}

// Keeps spaces and shell characters in a path literal. The path must not contain a single quote
// itself, which would end the quoting.
std::string quoted(const std::string &path) { return "'" + path + "'"; }

// One line of `pdfimages -list`: its type ("image", "smask"), width, height and encoding.
struct Listed {
  std::string type;
  int width = 0;
  int height = 0;
  std::string encoding;
};

std::vector<Listed> listImages(const std::string &pdf) {
  int status = -1;
  const std::string out = qz_test::runCommand("pdfimages -list " + quoted(pdf) + " 2>/dev/null", &status);
  std::vector<Listed> images;
  size_t at = 0;
  for (int line = 0; at < out.size(); ++line) {
    size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    // The first two lines are the column names and a rule of dashes.
    if (line >= 2) {
      char type[32] = {}, colour[32] = {}, encoding[32] = {};
      int page = 0, number = 0, w = 0, h = 0, comp = 0, bpc = 0;
      // Each %31s leaves room for the closing zero in its 32-byte buffer. A line that does not
      // yield all nine fields is left out.
      if (std::sscanf(out.substr(at, end - at).c_str(), "%d %d %31s %d %d %31s %d %d %31s", &page, &number, type, &w,
                      &h, colour, &comp, &bpc, encoding) == 9)
        images.push_back({type, w, h, encoding});
    }
    at = end + 1;
  }
  return images;
}

// Width, height and the 8-bit samples (`map` "rgba", "rgb" or "gray") of a picture's first image.
struct Pixels {
  int width = 0;
  int height = 0;
  std::string samples;
};

// Runs convert twice with the same options, once for the size and once for the samples, so the
// size is the one after a rotation. A failure gives an empty Pixels of width 0, which callers test
// for. The options go into the command unquoted so that the shell splits "-rotate 90" into two
// arguments.
Pixels readPixels(const std::string &path, const std::string &map, const std::string &options = "") {
  Pixels p;
  int status = -1;
  const std::string size = qz_test::runCommand(
      "convert " + quoted(path + "[0]") + " " + options + " -format '%w %h\\n' info: 2>/dev/null", &status);
  if (status != 0 || std::sscanf(size.c_str(), "%d %d", &p.width, &p.height) != 2) return {};
  p.samples = qz_test::runCommand(
      "convert " + quoted(path + "[0]") + " " + options + " -depth 8 " + map + ":- 2>/dev/null", &status);
  if (status != 0) return {};
  return p;
}

// The largest difference of the colours truncated to 5-6-5 where the reference is not transparent, and the
// largest difference of the alpha against the soft mask (0 without one).
struct Difference {
  int colour = 0;
  int alpha = 0;
};

// Pixel i starts at 4 * i in the RGBA reference, at 3 * i in the RGB colour and at i in the gray
// mask. All must have the same size, as the indices are not checked here.
Difference compare(const Pixels &reference, const Pixels &colour, const Pixels *mask) {
  Difference d;
  const size_t n = static_cast<size_t>(reference.width) * reference.height;
  for (size_t i = 0; i < n; ++i) {
    const auto a = static_cast<uint8_t>(reference.samples[4 * i + 3]);
    // Comes before the skip below, so the mask is compared under fully transparent pixels too;
    // only their colour, which cannot be seen, is left out.
    if (mask != nullptr) d.alpha = std::max(d.alpha, std::abs(static_cast<uint8_t>(mask->samples[i]) - a));
    if (a == 0) continue;
    for (int k = 0; k < 3; ++k) {
      // Green keeps 6 bits, red and blue 5, so one step is 4 levels of green or 8 of the others.
      // Red values 100 and 107 become 12 and 13, a difference of 1.
      const int shift = k == 1 ? 2 : 3;
      const int r = static_cast<uint8_t>(reference.samples[4 * i + k]) >> shift;
      const int g = static_cast<uint8_t>(colour.samples[3 * i + k]) >> shift;
      d.colour = std::max(d.colour, std::abs(r - g));
    }
  }
  return d;
}

bool haveTools() {
  for (const char *tool : {"qpdf", "pdfinfo", "pdfimages", "convert", "identify"})
    if (!qz_test::haveCommand(tool)) return false;
  return true;
}

class ImageRoad : public tavelotest::Library {
 protected:
  int pages(const std::string &pdf) {
    int status = -1;
    const std::string info = qz_test::runCommand("pdfinfo " + quoted(pdf) + " 2>/dev/null", &status);
    int count = -1;
    const size_t at = info.find("Pages:");
    // The 6 skips "Pages:" itself and %d skips the blanks after it. Without that line the count
    // stays -1, which matches no expected number.
    if (at != std::string::npos) std::sscanf(info.c_str() + at + 6, "%d", &count);
    return count;
  }
  // The images of the PDF extracted with the options, their paths in page order.
  std::vector<std::string> extract(const std::string &pdf, const std::string &options, const std::string &stem) {
    const std::string root = tempFile(stem, "");
    int status = -1;
    qz_test::runCommand("pdfimages " + options + " " + quoted(pdf) + " " + quoted(root) + " 2>/dev/null", &status);
    std::vector<std::string> out;
    const std::filesystem::path dir = std::filesystem::path(root).parent_path();
    // pdfimages names its output after the root, a dash and a number; the dash in the prefix keeps
    // the empty root file out of the result.
    const std::string prefix = std::filesystem::path(root).filename().string() + "-";
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator(dir, ec)) {
      const std::string name = entry.path().filename().string();
      if (name.compare(0, prefix.size(), prefix) == 0) out.push_back(entry.path().string());
    }
    // The numbers are padded with zeros, so the order of names is the order of extraction.
    std::sort(out.begin(), out.end());
    files_.insert(files_.end(), out.begin(), out.end());
    return out;
  }
};

class CorpusPicture : public ImageRoad, public ::testing::WithParamInterface<std::string> {};

TEST_P(CorpusPicture, BecomesOnePageHoldingThePicture) {
  if (!haveTools()) GTEST_SKIP() << "no PDF or picture tools";
  const std::string name = GetParam();
  const std::string source = qz_test::corpusPath("image/" + name);
  EXPECT_EQ(TaveloLib_getDocTypeFromFileContents(lib_, source.c_str()), TaveloDocType_Image);
  const std::string pdf = exportPdf(source, name);
  ASSERT_FALSE(pdf.empty());
  int status = -1;
  const std::string check = qz_test::runCommand("qpdf --check " + quoted(pdf) + " 2>&1", &status);
  EXPECT_EQ(status, 0) << check;
  EXPECT_EQ(pages(pdf), 1);

  const Pixels reference = readPixels(source, "rgba");
  ASSERT_GT(reference.width, 0);
  bool transparent = false;
  // Looks at every fourth byte from index 3, the alpha samples, and stops at the first that is not
  // 255.
  for (size_t i = 3; i < reference.samples.size() && !transparent; i += 4)
    transparent = static_cast<uint8_t>(reference.samples[i]) != 255;
  std::vector<Listed> listed = listImages(pdf);
  ASSERT_FALSE(listed.empty());
  EXPECT_EQ(std::count_if(listed.begin(), listed.end(), [](const Listed &l) { return l.type == "image"; }), 1);
  const bool masked = std::any_of(listed.begin(), listed.end(), [](const Listed &l) { return l.type == "smask"; });
  // Tested in one direction only: an opaque picture may have a mask, but the alpha comparison
  // below then wants it to be 255 everywhere. A missing mask leaves that difference at 0, so it
  // has to be caught here.
  if (transparent) {
    EXPECT_TRUE(masked) << "the picture's alpha is lost";
  }
  EXPECT_EQ(listed[0].width, reference.width);
  EXPECT_EQ(listed[0].height, reference.height);

  std::vector<std::string> images = extract(pdf, "-png", "png-" + name);
  // The picture is extracted before its mask, so images[0] is the colour and images[1], if there
  // is one, the alpha.
  ASSERT_EQ(images.size(), masked ? 2u : 1u);
  const Pixels colour = readPixels(images[0], "rgb");
  ASSERT_EQ(colour.width, reference.width);
  ASSERT_EQ(colour.height, reference.height);
  Pixels mask;
  if (masked) mask = readPixels(images[1], "gray");
  const Difference d = compare(reference, colour, masked ? &mask : nullptr);
  EXPECT_LE(d.colour, 1);
  EXPECT_EQ(d.alpha, 0);

  const std::string ext = std::filesystem::path(name).extension().string();
  if (ext == ".jpg" || ext == ".jpeg") {
    EXPECT_EQ(listed[0].encoding, "jpeg");
    // With -j a JPEG stream is written out as it is stored, so equal bytes show that the picture
    // was not encoded again.
    std::vector<std::string> jpegs = extract(pdf, "-j", "jpeg-" + name);
    ASSERT_EQ(jpegs.size(), 1u);
    EXPECT_TRUE(qz_test::readFile(jpegs[0]) == qz_test::readFile(source)) << "not the file's own bytes";
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusPicture, ::testing::ValuesIn(corpusPictures()),
                         [](const ::testing::TestParamInfo<std::string> &info) {
                           std::string n = info.param;
                           // Test names may hold only letters, digits and underscores: "a-b.png"
                           // becomes "a_b_png".
                           for (char &c : n)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });
// Without a corpus the list of pictures is empty, which GoogleTest would otherwise report as a
// failure.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(CorpusPicture);

TEST_F(ImageRoad, EveryPageOfATiffBecomesAPage) {
  if (!haveTools() || !qz_test::haveCommand("tiffcp") || qz_test::corpusDir().empty())
    GTEST_SKIP() << "no tools or corpus";
  const char *parts[] = {"python-docx--features_steps_test_files_lena.tif",
                         "python-pptx--features_steps_test_files_72-dpi.tiff",
                         "python-docx--tests_test_files_little-endian.tif"};
  const std::string merged = tempFile("merged.tif", "");
  std::string command = "tiffcp";
  for (const char *p : parts) command += " " + quoted(qz_test::corpusPath(std::string("image/") + p));
  int status = -1;
  // tiffcp takes its last argument as the output and appends the pages of the inputs in the order
  // given.
  qz_test::runCommand(command + " " + quoted(merged) + " 2>&1", &status);
  ASSERT_EQ(status, 0);
  const std::string pdf = exportPdf(merged, "merged");
  ASSERT_FALSE(pdf.empty());
  qz_test::runCommand("qpdf --check " + quoted(pdf) + " >/dev/null 2>&1", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(pages(pdf), 3);
  std::vector<Listed> listed = listImages(pdf);
  std::vector<std::pair<int, int>> sizes;
  for (const Listed &l : listed)
    if (l.type == "image") sizes.push_back({l.width, l.height});
  // The sizes stand in the order of parts, so swapped pages fail as well as lost ones.
  EXPECT_EQ(sizes, (std::vector<std::pair<int, int>>{{512, 512}, {48, 48}, {1600, 2100}}));
}

// The JPEG with an EXIF segment holding only the orientation, after its JFIF segment; "" without one.
std::string withOrientation(const std::string &jpeg, int orientation) {
  // The file must open with the start marker and an APP0 segment directly after it; six bytes are
  // needed to read that segment's length.
  if (jpeg.size() < 6 || jpeg.compare(0, 4, "\xFF\xD8\xFF\xE0", 4) != 0) return "";
  // The big-endian length counts its own two bytes but not the marker. A length of 16 gives 4 + 16
  // = 20, the first byte after the segment.
  const size_t app0 = 4 + (static_cast<uint8_t>(jpeg[4]) << 8 | static_cast<uint8_t>(jpeg[5]));
  // The length 28 is given because the literal holds zero bytes. It is split after \x22, since the
  // E of "Exif" would otherwise be read as part of the hex escape. The segment length 0x22 is 34:
  // the 36 bytes built here less the two of the marker.
  std::string exif = std::string(
      "\xFF\xE1\0\x22"
      "Exif\0\0MM\0*\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01",
      28);
  exif += static_cast<char>(0);
  exif += static_cast<char>(orientation);
  // Two zeros fill the four-byte value field after the two-byte orientation, and four say that no
  // further directory follows.
  exif += std::string(6, '\0');
  return jpeg.substr(0, app0) + exif + jpeg.substr(app0);
}

TEST_F(ImageRoad, AJpegStoredTurnedComesOutUpright) {
  if (!haveTools() || qz_test::corpusDir().empty()) GTEST_SKIP() << "no tools or corpus";
  const std::string stored = qz_test::readFile(qz_test::corpusPath("image/poi--test-data_slideshow_clock.jpg"));
  const Pixels plain = readPixels(qz_test::corpusPath("image/poi--test-data_slideshow_clock.jpg"), "rgba");
  ASSERT_EQ(plain.width, 192);
  ASSERT_EQ(plain.height, 176);
  Pixels baseline;
  // 3 has to come first: its result becomes the baseline that 6 and 8 are compared with.
  for (int orientation : {3, 6, 8}) {
    const std::string bytes = withOrientation(stored, orientation);
    ASSERT_FALSE(bytes.empty());
    const std::string jpeg = tempFile("turned-" + std::to_string(orientation) + ".jpg", bytes);
    const std::string pdf = exportPdf(jpeg, "turned-" + std::to_string(orientation));
    ASSERT_FALSE(pdf.empty());
    std::vector<Listed> listed = listImages(pdf);
    ASSERT_EQ(listed.size(), 1u) << orientation;
    // 6 and 8 are quarter turns, which swap 192 x 176 to 176 x 192; 3 is a half turn and keeps the
    // size.
    const bool quarter = orientation != 3;
    EXPECT_EQ(listed[0].width, quarter ? 176 : 192) << orientation;
    EXPECT_EQ(listed[0].height, quarter ? 192 : 176) << orientation;
    // Turned back, the picture is the stored one as this system decodes it: the three agree exactly.
    std::vector<std::string> images = extract(pdf, "-png", "turned-" + std::to_string(orientation));
    ASSERT_EQ(images.size(), 1u);
    // Undoes the turn the export should have made: orientation 6 is shown by turning 90 degrees
    // clockwise, so it is turned back by -90, and 8 the other way round.
    const char *back = orientation == 3 ? "-rotate 180" : orientation == 6 ? "-rotate -90" : "-rotate 90";
    const Pixels upright = readPixels(images[0], "rgb", back);
    ASSERT_EQ(upright.width, 192);
    ASSERT_EQ(upright.height, 176);
    // ImageMagick's decoder rounds a few bright pixels otherwise than this system's; a picture turned the
    // wrong way would differ everywhere.
    EXPECT_LE(compare(plain, upright, nullptr).colour, 3) << orientation;
    if (orientation == 3) {
      baseline = upright;
      continue;
    }
    EXPECT_EQ(upright.samples, baseline.samples) << orientation;
  }
}

}  // namespace
