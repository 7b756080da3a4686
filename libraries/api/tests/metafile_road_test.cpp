// Stand-alone WMF and EMF pictures through the library: each becomes one page of 8.5 by 6.3 inches whose
// PDF qpdf accepts and whose drawing shows when the page is rendered.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "api/tavelo.h"
#include "tavelo_fixture.h"
#include "testsupport/testsupport.h"

namespace {

struct Picture {
  const char *name;  // in the corpus's image directory
  bool drawn;        // false: the picture holds nothing the player draws
  const char *text;  // text that pdftotext finds, or null
  bool image;        // the PDF holds an image
};

// Three pictures draw nothing visible: white shapes under a null pen; nothing but a comment and a broken
// record; and only two STRETCHBLT records, which the player leaves out, with texts of no characters.
const Picture kPictures[] = {
    {"poi--test-data_document_testException2.doc-2.wmf", true, "Rotating Coil", false},
    {"poi--test-data_slideshow_60677.wmf", true, nullptr, false},
    {"poi--test-data_slideshow_64716_image1.wmf", true, nullptr, false},
    {"poi--test-data_slideshow_64716_image2.wmf", true, nullptr, false},
    {"poi--test-data_slideshow_empty-polygon-close.wmf", false, nullptr, false},
    {"poi--test-data_slideshow_santa.wmf", true, nullptr, false},
    {"poi--test-data_slideshow_nested_wmf.emf", true, nullptr, false},
    {"poi--test-data_slideshow_wrench.emf", true, nullptr, false},
    {"poi--test-data_spreadsheet_61294.emf", false, nullptr, false},
    {"poi--test-data_spreadsheet_63327.emf", true, "Hw", false},
    {"poi--test-data_spreadsheet_SimpleEMF_windows.emf", true, "testPDF.pdf", true},
    {"python-pptx--features_steps_test_files_pic.emf", true, nullptr, false},
    {"python-pptx--src_pptx_templates_generic-icon.emf", false, nullptr, false},
};

void PrintTo(const Picture &p, std::ostream *out) { *out << p.name; }

// The pixels of a rendered page darker than almost white, from pdftoppm's greyscale PGM.
long darkPixels(const std::string &pgm) {
  // "P5\n<width> <height>\n255\n" and then the pixels.
  size_t at = 0;
  for (int lines = 0; lines < 3 && at != std::string::npos; ++lines) at = pgm.find('\n', at) + 1;
  if (at == 0 || at == std::string::npos || pgm.compare(0, 2, "P5") != 0) return -1;
  long dark = 0;
  for (size_t i = at; i < pgm.size(); ++i) dark += static_cast<unsigned char>(pgm[i]) < 240;
  return dark;
}

class MetafileRoad : public tavelotest::Library, public ::testing::WithParamInterface<Picture> {};

TEST_P(MetafileRoad, APictureBecomesOnePageThatShowsItsDrawing) {
  const Picture &p = GetParam();
  if (qz_test::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  const std::string source = qz_test::corpusPath(std::string("image/") + p.name);
  TaveloDocType type = TaveloLib_getDocTypeFromFileContents(lib_, source.c_str());
  EXPECT_TRUE(type == TaveloDocType_WMF || type == TaveloDocType_EMF) << type;
  TaveloDoc *doc = nullptr;
  ASSERT_EQ(TaveloLib_loadDocument(lib_, source.c_str(), TaveloDocType_Unknown, nullptr, nullptr, nullptr, &doc), 0);
  int count = -1;
  {
    tavelotest::Watchdog watchdog("TaveloDoc_getNumPages");
    EXPECT_EQ(TaveloDoc_getNumPages(doc, &count), 0);
  }
  EXPECT_EQ(count, 1);
  const std::string pdf = tempFile(std::string(p.name) + ".pdf", "");
  int state = -1;
  {
    tavelotest::Watchdog watchdog("TaveloDoc_exportAsPDFSync");
    EXPECT_EQ(TaveloDoc_exportAsPDFSync(doc, pdf.c_str(), kTaveloSaveDirect, &state), 0);
  }
  EXPECT_EQ(state, 0);
  TaveloDoc_destroy(doc);

  int status = -1;
  if (qz_test::haveCommand("qpdf")) {
    std::string out = qz_test::runCommand("qpdf --check '" + pdf + "' 2>&1", &status);
    EXPECT_EQ(status, 0) << out;
  }
  if (qz_test::haveCommand("pdfinfo")) {
    std::string info = qz_test::runCommand("pdfinfo '" + pdf + "' 2>&1", &status);
    EXPECT_NE(info.find("Page size:       612 x 453.5"), std::string::npos) << "8.5 by 6.3 inches: " << info;
  }
  if (p.drawn && qz_test::haveCommand("pdftoppm")) {
    std::string pgm = qz_test::runCommand("pdftoppm -gray -r 20 '" + pdf + "' 2>/dev/null", &status);
    EXPECT_EQ(status, 0);
    EXPECT_GT(darkPixels(pgm), 50) << "the page is blank";
  }
  if (p.text != nullptr && qz_test::haveCommand("pdftotext")) {
    std::string text = qz_test::runCommand("pdftotext '" + pdf + "' - 2>&1", &status);
    EXPECT_NE(text.find(p.text), std::string::npos) << text;
  }
  if (qz_test::haveCommand("pdfimages")) {
    std::string list = qz_test::runCommand("pdfimages -list '" + pdf + "' 2>&1", &status);
    EXPECT_EQ(list.find(" image ") != std::string::npos, p.image) << list;
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, MetafileRoad, ::testing::ValuesIn(kPictures),
                         [](const ::testing::TestParamInfo<Picture> &info) {
                           std::string n = info.param.name;
                           for (char &c : n)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

}  // namespace
