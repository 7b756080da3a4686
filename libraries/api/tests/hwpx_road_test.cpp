// HWPX documents of the corpus converted through the library: every one gives a PDF that qpdf accepts, with
// the page size of its section, and the text of its preview comes back through pdftotext.
#include <gtest/gtest.h>

#include <algorithm>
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

class HwpxRoad : public tavelotest::Library {};

std::string withoutSpace(const std::string &s) {
  std::string out;
  for (char c : s)
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r' && c != '\f') out += c;
  return out;
}

// Documents whose preview holds text in tables, which the import does not read yet, or text whose letter
// spacing the layout scatters so that pdftotext no longer finds it in order.
const std::set<std::string> kPreviewNotYet = {
    "hwpxlib--testFile_error_20230413_test.hwpx", "hwpxlib--testFile_error_20230728_test.hwpx",
    "hwpxlib--testFile_error_20240626_no_manifest.hwpx", "hwpxlib--testFile_error_20241104_mot.hwpx"};

TEST_F(HwpxRoad, TheCorpusDocumentsConvertWithTheirPagesAndText) {
  std::string dir = qz_test::corpusPath("hangul");
  if (qz_test::corpusDir().empty() || !std::filesystem::is_directory(dir)) GTEST_SKIP() << "no corpus";
  if (!qz_test::haveCommand("qpdf") || !qz_test::haveCommand("pdfinfo") || !qz_test::haveCommand("pdftotext"))
    GTEST_SKIP() << "qpdf or poppler's tools are missing";
  std::vector<std::string> names;
  for (const auto &e : std::filesystem::directory_iterator(dir))
    if (e.path().extension() == ".hwpx") names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names.size(), 33u);
  // The preview lines of every document, outside the "<...>" markers, from one Python run.
  std::string command = "python3 -c '"
                        "import sys,zipfile,re\n"
                        "for p in sys.argv[1:]:\n"
                        "  try: t=zipfile.ZipFile(p).read(\"Preview/PrvText.txt\").decode(\"utf-8\",\"replace\")\n"
                        "  except KeyError: continue\n"
                        "  for l in t.replace(\"\\r\",\"\").split(\"\\n\"):\n"
                        "    l=re.sub(\"<[^>]*>\",\"\",l).strip()\n"
                        "    if l: print(p.rsplit(\"/\",1)[1]+\"\\t\"+l)\n"
                        "'";
  for (const std::string &n : names) command += " '" + dir + "/" + n + "'";
  int status = 0;
  std::string listing = qz_test::runCommand(command, &status);
  ASSERT_EQ(status, 0);
  std::map<std::string, std::vector<std::string>> preview;
  std::istringstream in(listing);
  for (std::string line; std::getline(in, line);) {
    size_t tab = line.find('\t');
    if (tab != std::string::npos) preview[line.substr(0, tab)].push_back(line.substr(tab + 1));
  }
  EXPECT_GE(preview.size(), 12u);
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string &n = names[i];
    SCOPED_TRACE(n);
    std::string pdf = exportPdf(dir + "/" + n, "hwpx" + std::to_string(i));
    ASSERT_FALSE(pdf.empty());
    std::string check = qz_test::runCommand("qpdf --check '" + pdf + "' 2>&1", &status);
    EXPECT_EQ(status, 0) << check;
    std::string info = qz_test::runCommand("pdfinfo '" + pdf + "'", &status);
    bool turned = n == "hwpxlib--testFile_reader_writer_PageSize_Margin.hwpx";
    const char *size = turned ? "1031.8 x 728.5" : "595.2";
    EXPECT_NE(info.find(size), std::string::npos) << info;
    if (!turned) EXPECT_TRUE(info.find("x 841.8") != std::string::npos) << info;
    auto lines = preview.find(n);
    if (lines == preview.end() || kPreviewNotYet.count(n) != 0) continue;
    std::string text = withoutSpace(qz_test::runCommand("pdftotext -enc UTF-8 '" + pdf + "' -", &status));
    for (const std::string &l : lines->second) EXPECT_NE(text.find(withoutSpace(l)), std::string::npos) << l;
  }
}

}  // namespace
