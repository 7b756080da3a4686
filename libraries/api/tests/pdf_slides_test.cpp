// Presentations exported as PDF: placeholder text that sets no size of its own takes it from its master's
// title and body styles, through its layout; picture bullets are drawn before their paragraphs.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "tavelo_fixture.h"
#include "testsupport/testsupport.h"

namespace {

class PdfSlides : public tavelotest::Library {
 protected:
  void SetUp() override {
    tavelotest::Library::SetUp();
    installFonts({"/usr/share/fonts/truetype/dejavu/", "/usr/share/fonts/truetype/liberation2/"});
  }
};

// The height of the first word box of page 1 that reads word; -1 when there is none.
double wordHeight(const std::string &bbox, const std::string &word) {
  std::smatch m;
  std::regex box("yMin=\"(-?[0-9.]+)\" xMax=\"-?[0-9.]+\" yMax=\"(-?[0-9.]+)\">" + word + "<");
  if (!std::regex_search(bbox, m, box)) return -1;
  return std::stod(m[2]) - std::stod(m[1]);
}

TEST_F(PdfSlides, PlaceholderTextTakesItsSizeFromTheMastersTitleAndBodyStyles) {
  if (!qz_test::haveCommand("pdftotext")) GTEST_SKIP() << "no pdftotext";
  std::string source = qz_test::corpusPath("slides/python-pptx--features_steps_test_files_ph-inherit-props.pptx");
  if (qz_test::corpusDir().empty() || !std::filesystem::exists(source)) GTEST_SKIP() << "no corpus";
  const std::string pdf = exportPdf(source, "ph-inherit-props");
  ASSERT_FALSE(pdf.empty());
  int status = -1;
  std::string bbox = qz_test::runCommand("pdftotext -bbox -f 1 -l 1 '" + pdf + "' - 2>&1", &status);
  ASSERT_EQ(status, 0) << bbox;
  // The slide's shapes set no sizes: the master's title style gives 44 points, its body style 32.
  double title = wordHeight(bbox, "Title"), body = wordHeight(bbox, "Body");
  ASSERT_GT(title, 0) << bbox;
  ASSERT_GT(body, 0) << bbox;
  EXPECT_NEAR(title / body, 44.0 / 32.0, 0.05) << bbox;
}

TEST_F(PdfSlides, PictureBulletsAreDrawnBeforeEachBulletedParagraph) {
  if (!qz_test::haveCommand("pdfimages")) GTEST_SKIP() << "no pdfimages";
  std::string source = qz_test::corpusPath("slides/poi--test-data_integration_stress021.pptx");
  if (qz_test::corpusDir().empty() || !std::filesystem::exists(source)) GTEST_SKIP() << "no corpus";
  const std::string pdf = exportPdf(source, "stress021");
  ASSERT_FALSE(pdf.empty());
  int status = -1;
  std::string list = qz_test::runCommand("pdfimages -list -f 1 -l 1 '" + pdf + "' 2>&1", &status);
  ASSERT_EQ(status, 0) << list;
  // The slide's 20 bulleted paragraphs take the 20 by 35 pixel bullet picture (ppt/media/image4.gif).
  std::regex bullet(R"re(\bimage\s+20\s+35\s+rgb\b)re");
  auto found = std::distance(std::sregex_iterator(list.begin(), list.end(), bullet), std::sregex_iterator());
  EXPECT_EQ(found, 20) << list;
}

}  // namespace
