// Graphics of real DOC files exported as PDF: inline pictures and floating drawn objects come out as images
// with the text flowing round them in order, metafile pictures as paths, drawn shapes painted where they
// stand, and the text of text boxes and of OLE previews on the page. The files are read with qpdf,
// pdfimages, pdftotext and pdftoppm.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>

#include "api/tavelo.h"
#include "tavelo_fixture.h"
#include "testsupport/testsupport.h"

namespace {

bool haveTools() {
  return qz_test::haveCommand("qpdf") && qz_test::haveCommand("pdftotext") && qz_test::haveCommand("pdfimages") &&
         qz_test::haveCommand("pdftoppm");
}

class PdfDocGraphics : public tavelotest::Library {
 protected:
  void SetUp() override {
    tavelotest::Library::SetUp();
    if (std::filesystem::exists("/usr/share/fonts/truetype/liberation2/")) {
      EXPECT_EQ(TaveloLib_installFonts(lib_, "/usr/share/fonts/truetype/liberation2/"), 0);
    }
  }
  // The corpus document exported as PDF; "" when it is not there.
  std::string exported(const std::string &name) {
    const std::string source = qz_test::corpusPath("doc/" + name);
    if (qz_test::corpusDir().empty() || !std::filesystem::exists(source)) return "";
    const std::string pdf = exportPdf(source, name);
    if (pdf.empty()) return "";
    int status = 0;
    const std::string check = qz_test::runCommand("qpdf --check '" + pdf + "' 2>&1", &status);
    EXPECT_EQ(status, 0) << check;
    return pdf;
  }
  static std::string run(const std::string &command) {
    int status = 0;
    return qz_test::runCommand(command, &status);
  }
  static std::string text(const std::string &pdf, int page = 0) {
    const std::string range = page > 0 ? " -f " + std::to_string(page) + " -l " + std::to_string(page) : "";
    return run("pdftotext -enc UTF-8" + range + " '" + pdf + "' - 2>/dev/null");
  }
  // The images pdfimages lists, soft masks left out.
  static int images(const std::string &pdf) {
    const std::string list = run("pdfimages -list '" + pdf + "' 2>/dev/null | tail -n +3 | awk '$3 == \"image\"'");
    return static_cast<int>(std::count(list.begin(), list.end(), '\n'));
  }
  // The pixels of a page rendered at 20 dots per inch whose blue exceeds their red by more than 40.
  static int bluish(const std::string &pdf, int page) {
    const std::string ppm =
        run("pdftoppm -r 20 -f " + std::to_string(page) + " -l " + std::to_string(page) + " '" + pdf + "' 2>/dev/null");
    // "P6\nW H\n255\n" then the pixels.
    size_t at = 0;
    for (int fields = 0; fields < 4 && at < ppm.size(); fields++) {
      while (at < ppm.size() && std::isspace(static_cast<unsigned char>(ppm[at]))) at++;
      while (at < ppm.size() && !std::isspace(static_cast<unsigned char>(ppm[at]))) at++;
    }
    at++;
    int n = 0;
    for (; at + 2 < ppm.size(); at += 3)
      if (static_cast<uint8_t>(ppm[at + 2]) > static_cast<uint8_t>(ppm[at]) + 40) n++;
    return n;
  }
  static std::string squeezed(const std::string &t) {
    std::string out;
    for (char c : t)
      if (!std::isspace(static_cast<unsigned char>(c))) out += c;
    return out;
  }
};

TEST_F(PdfDocGraphics, PicturesAndDrawnObjectsAreImagesAndTheTextFlowsRoundThemInOrder) {
  if (!haveTools()) GTEST_SKIP() << "no qpdf, pdftotext, pdfimages or pdftoppm";
  const std::string pdf = exported("poi--test-data_document_FloatingPictures.doc");
  if (pdf.empty()) GTEST_SKIP() << "no corpus";
  // The inline pictures and the four floating ones.
  EXPECT_GE(images(pdf), 19);
  // The paragraphs that wrap round the floating pictures keep their words in reading order.
  const std::string page = squeezed(text(pdf, 6));
  EXPECT_NE(page.find(squeezed("This picture uses a “Square” layout.")), std::string::npos) << page;
  EXPECT_NE(page.find(squeezed("Lorem ipsum dolor sit amet, consectetur adipisicing elit")), std::string::npos) << page;
}

TEST_F(PdfDocGraphics, MetafilePicturesAreDrawnAsPaths) {
  if (!haveTools()) GTEST_SKIP() << "no qpdf, pdftotext, pdfimages or pdftoppm";
  const std::string pdf = exported("poi--test-data_document_vector_image.doc");
  if (pdf.empty()) GTEST_SKIP() << "no corpus";
  EXPECT_EQ(images(pdf), 0);
  // The diagram's labels are the metafile's own text.
  EXPECT_NE(squeezed(text(pdf)).find("AllCompanyemails"), std::string::npos);
}

TEST_F(PdfDocGraphics, DrawnShapesArePaintedOnThePage) {
  if (!haveTools()) GTEST_SKIP() << "no qpdf, pdftotext, pdfimages or pdftoppm";
  const std::string pdf = exported("poi--test-data_document_WithArtShapes.doc");
  if (pdf.empty()) GTEST_SKIP() << "no corpus";
  // Three light blue shapes: a rectangle, a smaller one and an ellipse over it.
  EXPECT_GT(bluish(pdf, 1), 400);
}

TEST_F(PdfDocGraphics, TextBoxesAndOlePreviewsShowTheirText) {
  if (!haveTools()) GTEST_SKIP() << "no qpdf, pdftotext, pdfimages or pdftoppm";
  const std::string form =
      exported("poi--test-data_document_ca.kwsymphony.www_education_School_Concert_Seat_Booking_Form_2011-12.doc");
  if (form.empty()) GTEST_SKIP() << "no corpus";
  EXPECT_NE(text(form, 1).find("kitchener-waterloosymphony"), std::string::npos);
  const std::string embedded = exported("poi--test-data_document_word_with_embeded.doc");
  ASSERT_FALSE(embedded.empty());
  EXPECT_NE(text(embedded).find("Sample PowerPoint file"), std::string::npos) << "the presentation's preview";
}

}  // namespace
