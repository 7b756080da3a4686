// HWPX documents of the corpus converted through the library: every one gives a PDF that qpdf accepts, with
// the page size of its section, and the text of its preview comes back through pdftotext.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "api/tavelo.h"
#include "tavelo_fixture.h"
#include "testsupport/testsupport.h"

namespace {

// Korean text needs faces with its glyphs; without them it is drawn as glyph 0 and carries no text.
class HwpxRoad : public tavelotest::Library {
 protected:
  void SetUp() override {
    tavelotest::Library::SetUp();
    installFonts({"/usr/share/fonts/truetype/nanum/", "/usr/share/fonts/truetype/dejavu/"});
  }
};

std::string withoutSpace(const std::string &s) {
  std::string out;
  for (char c : s)
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r' && c != '\f') out += c;
  return out;
}

// Documents whose preview text cannot be found as it stands: a preview line that is a lone ">" left by the
// markers' removal (20230728; its table cells are checked against the section part); a one-dot leader, which the import writes as a middle dot (20230413); a centred heading
// spread with runs of spaces, whose two halves pdftotext reads as separate blocks (20240626).
const std::set<std::string> kPreviewNotYet = {"hwpxlib--testFile_error_20230413_test.hwpx",
                                              "hwpxlib--testFile_error_20230728_test.hwpx",
                                              "hwpxlib--testFile_error_20240626_no_manifest.hwpx"};

std::vector<std::string> packageNames() {
  // Read while the tests are registered, before the test support is set up: the build's corpus path.
  std::vector<std::string> names;
  std::string corpus = QZ_CORPUS_DIR;
  std::string dir = corpus + "/hangul";
  if (corpus.empty() || !std::filesystem::is_directory(dir)) return names;
  for (const auto &e : std::filesystem::directory_iterator(dir))
    if (e.path().extension() == ".hwpx") names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The preview lines of every document, outside the "<...>" markers, read once by one Python run.
const std::map<std::string, std::vector<std::string>> &previews() {
  static const std::map<std::string, std::vector<std::string>> lines = [] {
    std::map<std::string, std::vector<std::string>> out;
    std::string command = "python3 -c '"
                          "import sys,zipfile,re\n"
                          "for p in sys.argv[1:]:\n"
                          "  try: t=zipfile.ZipFile(p).read(\"Preview/PrvText.txt\").decode(\"utf-8\",\"replace\")\n"
                          "  except KeyError: continue\n"
                          "  for l in t.replace(\"\\r\",\"\").split(\"\\n\"):\n"
                          "    l=re.sub(\"<[^>]*>\",\"\",l).strip()\n"
                          "    if l: print(p.rsplit(\"/\",1)[1]+\"\\t\"+l)\n"
                          "'";
    for (const std::string &n : packageNames()) command += " '" + std::string(QZ_CORPUS_DIR) + "/hangul/" + n + "'";
    int status = 0;
    std::istringstream in(qz_test::runCommand(command, &status));
    for (std::string line; std::getline(in, line);) {
      size_t tab = line.find('\t');
      if (tab != std::string::npos) out[line.substr(0, tab)].push_back(line.substr(tab + 1));
    }
    return out;
  }();
  return lines;
}

class HwpxCorpus : public HwpxRoad, public ::testing::WithParamInterface<std::string> {};

TEST(HwpxCorpusList, HoldsTheCorpusPackages) {
  if (qz_test::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  EXPECT_EQ(packageNames().size(), 33u);
  EXPECT_GE(previews().size(), 12u);
}

TEST_P(HwpxCorpus, ConvertsWithItsPageAndText) {
  if (!qz_test::haveCommand("qpdf") || !qz_test::haveCommand("pdfinfo") || !qz_test::haveCommand("pdftotext"))
    GTEST_SKIP() << "qpdf or poppler's tools are missing";
  const std::string &n = GetParam();
  std::string pdf = exportPdf(qz_test::corpusPath("hangul/" + n), "hwpx");
  ASSERT_FALSE(pdf.empty());
  int status = 0;
  std::string check = qz_test::runCommand("qpdf --check '" + pdf + "' 2>&1", &status);
  EXPECT_EQ(status, 0) << check;
  std::string info = qz_test::runCommand("pdfinfo '" + pdf + "'", &status);
  if (n == "hwpxlib--testFile_reader_writer_PageSize_Margin.hwpx") {
    EXPECT_NE(info.find("1031.8 x 728.5"), std::string::npos) << info;
  } else {
    EXPECT_NE(info.find("595.2"), std::string::npos) << info;
    EXPECT_NE(info.find("x 841.8"), std::string::npos) << info;
  }
  // Every paragraph of the tables' cells is drawn.
  std::string drawn = pdf + ".txt";
  qz_test::runCommand("pdftotext -raw -enc UTF-8 '" + pdf + "' '" + drawn + "'", &status);
  std::string missing = qz_test::runCommand("/usr/bin/python3 '" + qz_test::sourceDir() +
                                                "/libraries/hangul/tests/hwpx_cell_listing.py' '" +
                                                qz_test::corpusPath("hangul/" + n) + "' '" + drawn + "'",
                                            &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(missing, "") << "cell paragraphs not drawn";
  auto lines = previews().find(n);
  if (lines == previews().end() || kPreviewNotYet.count(n) != 0) return;
  std::string text = withoutSpace(qz_test::runCommand("pdftotext -enc UTF-8 '" + pdf + "' -", &status));
  for (const std::string &l : lines->second) EXPECT_NE(text.find(withoutSpace(l)), std::string::npos) << l;
}

// The pictures of these documents are drawn as images of their binary items' pixel sizes (in the order of
// their stacking, which is not the document's).
TEST_F(HwpxRoad, PicturesAreTheirItemsImages) {
  if (qz_test::corpusDir().empty() || !qz_test::haveCommand("pdfimages")) GTEST_SKIP() << "no corpus or no pdfimages";
  const struct {
    const char *name;
    std::multiset<std::string> sizes;  // width x height of each image
  } cases[] = {
      {"reader_writer_SimplePicture", {"544x184"}},
      {"reader_writer_SimpleContainer", {"360x188", "544x184"}},
      {"error_20241104_mot", {"2154x477", "2525x1026", "1196x399", "1557x503", "94x33", "808x326"}},
      // 4724 x 1181 pixels, beyond the engine's subsampling threshold of 2048 x 2048: decoded at half size.
      {"error_20250523_프로젝트 계획서", {"2362x591"}},
  };
  for (const auto &c : cases) {
    std::string pdf =
        exportPdf(qz_test::corpusPath(std::string("hangul/hwpxlib--testFile_") + c.name + ".hwpx"), "hwpx-pictures");
    ASSERT_FALSE(pdf.empty()) << c.name;
    int status = 0;
    std::istringstream list(qz_test::runCommand("pdfimages -list '" + pdf + "'", &status));
    EXPECT_EQ(status, 0) << c.name;
    // Two heading lines, then one line per image: page, number, type, width, height, ...
    std::multiset<std::string> sizes;
    std::string line;
    for (int i = 0; i < 2 && std::getline(list, line); ++i) {
    }
    while (std::getline(list, line)) {
      std::istringstream fields(line);
      std::string page, number, type, width, height;
      if (fields >> page >> number >> type >> width >> height && type == "image") sizes.insert(width + "x" + height);
    }
    EXPECT_EQ(sizes, c.sizes) << c.name;
  }
}

// A new page number restarts the count on its page: a section that starts at 2, and a body that starts again
// at 1 after its two cover pages. The marks are read in page order from pdftotext's layout.
TEST_F(HwpxRoad, NewPageNumbersRestartTheCount) {
  if (qz_test::corpusDir().empty() || !qz_test::haveCommand("pdftotext")) GTEST_SKIP() << "no corpus or pdftotext";
  const struct {
    const char *name;
    std::vector<std::string> first;  // the first page-number marks
  } cases[] = {
      {"hwpxlib--testFile_error_20230809_test.hwpx", {"-2-"}},
      {"hwpxlib--testFile_error_20230728_test.hwpx", {"-1-", "-2-", "-1-", "-2-", "-3-"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string pdf = exportPdf(qz_test::corpusPath(std::string("hangul/") + c.name), "newnum");
    ASSERT_FALSE(pdf.empty());
    int status = 0;
    std::istringstream text(qz_test::runCommand("pdftotext -layout -enc UTF-8 '" + pdf + "' -", &status));
    std::vector<std::string> marks;
    for (std::string line; std::getline(text, line) && marks.size() < c.first.size();) {
      line = withoutSpace(line);
      if (line.size() >= 3 && line.front() == '-' && line.back() == '-' &&
          std::all_of(line.begin() + 1, line.end() - 1, [](char ch) { return std::isdigit(ch) != 0; }))
        marks.push_back(line);
    }
    EXPECT_EQ(marks, c.first);
  }
}

INSTANTIATE_TEST_SUITE_P(Packages, HwpxCorpus, ::testing::ValuesIn(packageNames()),
                         [](const ::testing::TestParamInfo<std::string> &info) {
                           std::string name;
                           for (char c : info.param.substr(0, info.param.size() - 5))
                             name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name + "_" + std::to_string(info.index);
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(HwpxCorpus);

}  // namespace
