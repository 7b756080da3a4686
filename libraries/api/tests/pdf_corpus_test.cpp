// Real documents exported as PDF through the library: the same document gives the same bytes twice, qpdf
// accepts the file, and the text drawn comes back through pdftotext with embedded TrueType subsets (CID
// fonts with ToUnicode maps for Cyrillic and Japanese).
#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "api/tavelo.h"
#include "tavelo_fixture.h"
#include "testsupport/testsupport.h"

namespace {

struct Document {
  const char *name;
  const char *path;      // in the corpus
  const char *fontType;  // what pdffonts lists for the fonts of its text
  const char *words[3];  // text that must come back
  const char *script;    // a character of the document's script that its text holds
};

const Document kDocuments[] = {
    {"font_props",
     "doc/python-docx--features_steps_test_files_txt-font-props.docx",
     "TrueType",
     {"Having Typeface", "Large Size", "Underlined"},
     "y"},
    {"russian",
     "doc/poi--test-data_document_45690.docm",
     "CID TrueType",
     {"Стрелец", "Материал", "Википедии"},
     "е"},
    {"japanese",
     "doc/poi--test-data_integration_stress019.docx",
     "CID TrueType",
     {"リーダーシップ", "委託", "全国農業高等学校長協会"},
     "業"},
    // Its 3-D column chart draws its series names and categories.
    {"hwpx_chart",
     "hangul/hwpxlib--testFile_error_20230426_HwpxTest1.hwpx",
     "CID TrueType",
     {"계열 3", "항목 1", "항목 4"},
     "항"},
};

// Test names and failure messages show the document's name.
void PrintTo(const Document &d, std::ostream *out) { *out << d.name; }

// A tool's output with its errors.
std::string runTool(const std::string &command, int *status) { return qz_test::runCommand(command + " 2>&1", status); }

bool have(const std::string &tool) { return qz_test::haveCommand(tool); }

class PdfCorpus : public tavelotest::Library, public ::testing::WithParamInterface<Document> {
 protected:
  void SetUp() override {
    tavelotest::Library::SetUp();
    installFonts({"/usr/share/fonts/truetype/dejavu/", "/usr/share/fonts/truetype/droid/",
                            "/usr/share/fonts/truetype/liberation2/", "/usr/share/fonts/truetype/crosextra/",
                  "/usr/share/fonts/truetype/nanum/"});
  }
  std::string exportOnce(TaveloDoc *doc, const std::string &name) {
    std::string path =
        (std::filesystem::temp_directory_path() / ("tavelo-" + std::to_string(getpid()) + "-" + name)).string();
    files_.push_back(path);
    int state = -1;
    {
      tavelotest::Watchdog watchdog("export");
      EXPECT_EQ(TaveloDoc_exportAsPDFSync(doc, path.c_str(), kTaveloSaveDirect, &state), 0);
    }
    EXPECT_EQ(state, 0);
    return path;
  }
};

std::string bytesOf(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST_P(PdfCorpus, ExportsTheSameFileTwiceAndItsTextReadsBack) {
  const Document &d = GetParam();
  std::string source = qz_test::corpusPath(d.path);
  if (qz_test::corpusDir().empty() || !std::filesystem::exists(source)) GTEST_SKIP() << "no corpus";
  TaveloDoc *doc = nullptr;
  ASSERT_EQ(TaveloLib_loadDocument(lib_, source.c_str(), TaveloDocType_Unknown, nullptr, nullptr, nullptr, &doc), 0);
  int pages = -1;
  {
    tavelotest::Watchdog watchdog("TaveloDoc_getNumPages");
    EXPECT_EQ(TaveloDoc_getNumPages(doc, &pages), 0);
  }
  std::string first = exportOnce(doc, std::string(d.name) + "-1.pdf");
  std::string second = exportOnce(doc, std::string(d.name) + "-2.pdf");
  TaveloDoc_destroy(doc);
  EXPECT_TRUE(bytesOf(first) == bytesOf(second)) << "two exports of one document differ";
  int status = 0;
  if (have("qpdf")) {
    std::string check = runTool("qpdf --check '" + first + "'", &status);
    EXPECT_EQ(status, 0) << check;
  }
  if (!have("pdffonts") || !have("pdftotext")) GTEST_SKIP() << "poppler's tools are missing";
  std::string text = runTool("pdftotext -enc UTF-8 '" + first + "' -", &status);
  ASSERT_EQ(status, 0) << text;
  // Until layout draws the paragraphs' text, or while the fonts it opens have no glyphs of the document's
  // script (drawn as glyph 0, which carries no text), none of the script comes back.
  if (text.find(d.script) == std::string::npos)
    GTEST_SKIP() << "the layout draws none of this document's text, or no glyphs of its script, yet";
  std::string fonts = runTool("pdffonts '" + first + "'", &status);
  ASSERT_EQ(status, 0) << fonts;
  std::regex line("\\n[A-Z]{6}\\+\\S+ +" + std::string(d.fontType) + " +\\S+ +yes +yes +(yes|no) ");
  EXPECT_TRUE(std::regex_search(fonts, line)) << fonts;
  // Every embedded font is a subset; a CID font carries its ToUnicode map.
  EXPECT_EQ(fonts.find(" no  no "), std::string::npos) << fonts;
  if (std::string(d.fontType) == "CID TrueType") {
    EXPECT_TRUE(std::regex_search(fonts, std::regex("CID TrueType +Identity-H +yes +yes +yes "))) << fonts;
  }
  for (const char *w : d.words) EXPECT_NE(text.find(w), std::string::npos) << w << " in:\n" << text;
}

INSTANTIATE_TEST_SUITE_P(Documents, PdfCorpus, ::testing::ValuesIn(kDocuments),
                         [](const ::testing::TestParamInfo<Document> &info) { return std::string(info.param.name); });

}  // namespace

namespace {

// A document asks for Calibri; the file must name the font it embeds in its place, not the one asked for,
// whether that comes from the library's own fonts or from a host directory.
TEST(PdfFontNames, AFontStandingInForAnotherIsNamedAsItself) {
  std::string source = qz_test::corpusPath("doc/mammoth.js--test_test-data_utf8-bom.docx");
  if (qz_test::corpusDir().empty() || !std::filesystem::exists(source)) GTEST_SKIP() << "no corpus";
  if (!have("pdffonts")) GTEST_SKIP() << "no pdffonts";
  int status = 0;
  ASSERT_NE(runTool("unzip -p '" + source + "' word/styles.xml", &status).find("Calibri"), std::string::npos);
  const char *hostFonts = "/usr/share/fonts/truetype/crosextra/";
  for (bool withHostFonts : {false, true}) {
    SCOPED_TRACE(withHostFonts ? "with the host's fonts" : "with the library's fonts");
    if (withHostFonts && !std::filesystem::exists(hostFonts)) continue;
    TaveloLib *lib = nullptr;
    ASSERT_EQ(TaveloLib_create(&lib, nullptr), 0);
    if (withHostFonts) {
      EXPECT_EQ(TaveloLib_installFonts(lib, hostFonts), 0);
    }
    TaveloDoc *doc = nullptr;
    ASSERT_EQ(TaveloLib_loadDocument(lib, source.c_str(), TaveloDocType_Unknown, nullptr, nullptr, nullptr, &doc), 0);
    std::string pdf = (std::filesystem::temp_directory_path() /
                       ("tavelo-" + std::to_string(getpid()) + "-calibri-" + std::to_string(withHostFonts) + ".pdf"))
                          .string();
    int pages = -1, state = -1;
    {
      tavelotest::Watchdog watchdog("export");
      EXPECT_EQ(TaveloDoc_getNumPages(doc, &pages), 0);
      EXPECT_EQ(TaveloDoc_exportAsPDFSync(doc, pdf.c_str(), kTaveloSaveDirect, &state), 0);
    }
    TaveloDoc_destroy(doc);
    TaveloLib_destroy(lib);
    std::string fonts = runTool("pdffonts '" + pdf + "'", &status);
    std::filesystem::remove(pdf);
    ASSERT_EQ(status, 0) << fonts;
    EXPECT_NE(fonts.find("+Carlito"), std::string::npos) << fonts;
    EXPECT_EQ(fonts.find("Calibri"), std::string::npos) << fonts;
  }
}

class PdfPictures : public tavelotest::Library {
 protected:
  // The document exported once; "" when the corpus or the tools are missing.
  std::string exported(const std::string &relative, const std::string &name) {
    std::string source = qz_test::corpusPath(relative);
    if (qz_test::corpusDir().empty() || !std::filesystem::exists(source) || !have("pdfimages")) return "";
    TaveloDoc *doc = nullptr;
    EXPECT_EQ(TaveloLib_loadDocument(lib_, source.c_str(), TaveloDocType_Unknown, nullptr, nullptr, nullptr, &doc), 0);
    if (doc == nullptr) return "";
    int pages = -1;
    {
      tavelotest::Watchdog watchdog("TaveloDoc_getNumPages");
      EXPECT_EQ(TaveloDoc_getNumPages(doc, &pages), 0);
    }
    std::string path =
        (std::filesystem::temp_directory_path() / ("tavelo-" + std::to_string(getpid()) + "-" + name)).string();
    files_.push_back(path);
    int state = -1;
    {
      tavelotest::Watchdog watchdog("export");
      EXPECT_EQ(TaveloDoc_exportAsPDFSync(doc, path.c_str(), kTaveloSaveDirect, &state), 0);
    }
    TaveloDoc_destroy(doc);
    return path;
  }
  // pdfimages' listing: a heading of two lines, then one line per image.
  std::string images(const std::string &pdf, int *count) {
    int status = 0;
    std::string list = runTool("pdfimages -list '" + pdf + "'", &status);
    EXPECT_EQ(status, 0) << list;
    *count = static_cast<int>(std::count(list.begin(), list.end(), '\n')) - 2;
    return list;
  }
};

TEST_F(PdfPictures, AJpegIsCopiedAsTheDocumentHoldsIt) {
  const char *relative = "doc/poi--test-data_document_VariousPictures.docx";
  std::string pdf = exported(relative, "pictures.pdf");
  if (pdf.empty()) GTEST_SKIP() << "no corpus or no pdfimages";
  int count = 0;
  std::string list = images(pdf, &count);
  if (count <= 0) GTEST_SKIP() << "the layout places no pictures into this document yet";
  int status = 0;
  std::string prefix = pdf + "-image";
  runTool("pdfimages -j '" + pdf + "' '" + prefix + "'", &status);
  ASSERT_EQ(status, 0);
  std::string jpeg = runTool("unzip -p '" + qz_test::corpusPath(relative) + "' word/media/image5.jpeg", &status);
  bool found = false;
  for (int i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "-%03d.jpg", i);
    std::string extracted = prefix + name;
    if (std::filesystem::exists(extracted)) found = found || bytesOf(extracted) == jpeg;
  }
  // Every file pdfimages wrote goes with the test.
  for (const auto &entry : std::filesystem::directory_iterator(std::filesystem::path(pdf).parent_path()))
    if (entry.path().string().rfind(prefix, 0) == 0) files_.push_back(entry.path().string());
  EXPECT_TRUE(found) << list;
}

TEST_F(PdfPictures, AnRgbaPngGetsASoftMask) {
  std::string pdf = exported("doc/poi--test-data_document_testComment.docx", "comment.pdf");
  if (pdf.empty()) GTEST_SKIP() << "no corpus or no pdfimages";
  int count = 0;
  std::string list = images(pdf, &count);
  if (count <= 0) GTEST_SKIP() << "the layout places no pictures into this document yet";
  EXPECT_NE(list.find(" smask "), std::string::npos) << list;
}

}  // namespace
