// Headers, footers and columns of real documents exported as PDF: a first page with its own header and
// footer, odd and even page headers, and two-column sections whose words keep to their two bands, read back
// with pdftotext.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "api/tavelo.h"
#include "tavelo_fixture.h"
#include "testsupport/testsupport.h"

namespace {

std::string runTool(const std::string &command, int *status) { return qz_test::runCommand(command + " 2>&1", status); }

class PdfMasterPages : public tavelotest::Library {
 protected:
  void SetUp() override {
    tavelotest::Library::SetUp();
    installFonts({"/usr/share/fonts/truetype/dejavu/", "/usr/share/fonts/truetype/liberation/"});
  }
  // The corpus document exported as PDF; "" when the corpus or pdftotext is missing.
  std::string exported(const std::string &relative, const std::string &name) {
    std::string source = qz_test::corpusPath(relative);
    if (qz_test::corpusDir().empty() || !std::filesystem::exists(source) || !qz_test::haveCommand("pdftotext"))
      return "";
    TaveloDoc *doc = nullptr;
    EXPECT_EQ(TaveloLib_loadDocument(lib_, source.c_str(), TaveloDocType_Unknown, nullptr, nullptr, nullptr, &doc), 0);
    if (doc == nullptr) return "";
    int pages = -1;
    {
      tavelotest::Watchdog watchdog("TaveloDoc_getNumPages");
      EXPECT_EQ(TaveloDoc_getNumPages(doc, &pages), 0);
    }
    std::string pdf =
        (std::filesystem::temp_directory_path() / ("tavelo-master-" + std::to_string(getpid()) + "-" + name + ".pdf"))
            .string();
    files_.push_back(pdf);
    int state = -1;
    {
      tavelotest::Watchdog watchdog("export");
      EXPECT_EQ(TaveloDoc_exportAsPDFSync(doc, pdf.c_str(), kTaveloSaveDirect, &state), 0);
    }
    TaveloDoc_destroy(doc);
    EXPECT_EQ(state, 0);
    if (qz_test::haveCommand("qpdf")) {
      int status = 0;
      std::string check = runTool("qpdf --check '" + pdf + "'", &status);
      EXPECT_EQ(status, 0) << check;
    }
    return pdf;
  }
  // The lines of one page (from 1) as pdftotext lays them out.
  static std::vector<std::string> lines(const std::string &pdf, int page) {
    int status = 0;
    std::string text = runTool("pdftotext -enc UTF-8 -layout -f " + std::to_string(page) + " -l " +
                                   std::to_string(page) + " '" + pdf + "' -",
                               &status);
    EXPECT_EQ(status, 0) << text;
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
      out.push_back(text.substr(start, end - start));
    return out;
  }
  // The index of the first line holding the text, or -1.
  static int lineOf(const std::vector<std::string> &lines, const std::string &text) {
    for (size_t i = 0; i < lines.size(); i++)
      if (lines[i].find(text) != std::string::npos) return static_cast<int>(i);
    return -1;
  }
};

TEST_F(PdfMasterPages, TheFirstPageHasItsOwnHeaderAndFooterAroundTheBody) {
  std::string pdf = exported("doc/poi--test-data_document_DiffFirstPageHeadFoot.docx", "first");
  if (pdf.empty()) GTEST_SKIP() << "no corpus or no pdftotext";
  auto first = lines(pdf, 1);
  int header = lineOf(first, "I am the header on the first page");
  int body = lineOf(first, "This is a sample word document");
  int footer = lineOf(first, "The footer of the first page");
  ASSERT_GE(header, 0);
  ASSERT_GE(body, 0);
  ASSERT_GE(footer, 0);
  EXPECT_LT(header, body);
  EXPECT_LT(body, footer);
  EXPECT_EQ(lineOf(first, "First header column!"), -1) << "the other pages' header stays off the first";
  auto second = lines(pdf, 2);
  EXPECT_GE(lineOf(second, "First header column!"), 0);
  EXPECT_GE(lineOf(second, "Footer Middle"), 0);
  EXPECT_EQ(lineOf(second, "I am the header on the first page"), -1);
}

// A sheet's page is as tall as its grid, which is not known when its header and footer are laid out: the
// footer still comes below the grid, inside the page, and the header above it.
TEST_F(PdfMasterPages, ASheetsFooterLiesBelowItsGrid) {
  struct Case {
    const char *file, *name;
    int page;
    const char *header, *body, *footer;
  };
  const Case cases[] = {
      {"sheet/poi--test-data_spreadsheet_InlineStrings.xlsx", "xlsx", 1, "Sheet1", "Longer Text", "Page 1"},
      {"sheet/poi--test-data_spreadsheet_ConditionalFormattingSamples.xls", "xls", 2, nullptr, "Italy Total",
       "Page 2"},
  };
  for (const Case &c : cases) {
    std::string pdf = exported(c.file, c.name);
    if (pdf.empty()) GTEST_SKIP() << "no corpus or no pdftotext";
    auto page = lines(pdf, c.page);
    int body = lineOf(page, c.body), footer = lineOf(page, c.footer);
    ASSERT_GE(body, 0) << c.file;
    ASSERT_GE(footer, 0) << c.file;
    EXPECT_LT(body, footer) << c.file;
    if (c.header != nullptr) {
      EXPECT_LT(lineOf(page, c.header), body) << c.file;
    }
    int status = 0;
    std::string n = std::to_string(c.page);
    std::string boxes = runTool("pdftotext -enc UTF-8 -bbox -f " + n + " -l " + n + " '" + pdf + "' -", &status);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(boxes, m, std::regex("<page width=\"([0-9.]+)\" height=\"([0-9.]+)\"")));
    double height = std::stod(m[2]);
    std::regex word("<word xMin=\"[0-9.-]+\" yMin=\"([0-9.-]+)\" xMax=\"[0-9.-]+\" yMax=\"([0-9.-]+)\">Page</word>");
    ASSERT_TRUE(std::regex_search(boxes, m, word)) << c.file;
    EXPECT_GT(std::stod(m[1]), height / 2) << c.file << ": the footer belongs at the page's foot";
    EXPECT_LE(std::stod(m[2]), height) << c.file;
  }
}

TEST_F(PdfMasterPages, OddAndEvenPagesTakeTheirOwnHeaders) {
  std::string pdf = exported("doc/python-docx--features_steps_test_files_doc-odd-even-hdrs.docx", "oddeven");
  if (pdf.empty()) GTEST_SKIP() << "no corpus or no pdftotext";
  auto first = lines(pdf, 1), second = lines(pdf, 2);
  EXPECT_GE(lineOf(first, "Odd page header."), 0);
  EXPECT_EQ(lineOf(first, "Even page header."), -1);
  EXPECT_GE(lineOf(second, "Even page header."), 0);
  EXPECT_EQ(lineOf(second, "Odd page header."), -1);
}

// The document's pages after the first hold its two-column sections (0.6-inch margins, columns 0.25 inch
// apart): between the header and the footer every word starts in the left band or the right one. The
// floating text box that spans both columns ("To insert a two column wide Figure ...") crosses the gap, so
// the page it stands on is left out.
TEST_F(PdfMasterPages, TwoColumnSectionsKeepTheirWordsInTwoBands) {
  std::string pdf = exported("doc/poi--test-data_integration_stress014.docx", "columns");
  if (pdf.empty()) GTEST_SKIP() << "no corpus or no pdftotext";
  int status = 0;
  std::string html = runTool("pdftotext -enc UTF-8 -bbox '" + pdf + "' -", &status);
  ASSERT_EQ(status, 0) << html;
  std::vector<std::string> pages;
  for (size_t at = html.find("<page "); at != std::string::npos;) {
    size_t next = html.find("<page ", at + 1);
    pages.push_back(html.substr(at, next == std::string::npos ? std::string::npos : next - at));
    at = next;
  }
  ASSERT_GE(pages.size(), 2u);
  std::regex word("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\"[^>]*>([^<]*)</word>");
  for (size_t p = 1; p < pages.size(); p++) {
    if (pages[p].find(">Artwork,</word>") != std::string::npos) continue;
    int left = 0, right = 0;
    for (auto it = std::sregex_iterator(pages[p].begin(), pages[p].end(), word); it != std::sregex_iterator(); ++it) {
      double x = std::stod((*it)[1]), y = std::stod((*it)[2]);
      if (y < 35 || y > 735) continue;  // the header and the footer
      EXPECT_TRUE(x < 297 || x > 314) << "page " << p + 1 << ": " << (*it)[3] << " at " << x;
      (x < 297 ? left : right)++;
    }
    if (p == 1) {
      EXPECT_GT(left, 100);
      EXPECT_GT(right, 100);
    }
  }
}

}  // namespace
