// Tables of real documents exported as PDF: the cells of a row come back on one line of pdftotext's layout, a
// cell spanning columns takes their room, and the rows of a table that goes on over pages come back once
// each, in order.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "api/tavelo.h"
#include "tavelo_fixture.h"
#include "testsupport/testsupport.h"

namespace {

class PdfTables : public tavelotest::Library {
 protected:
  // The corpus document's text as pdftotext lays it out, page by page; empty without the corpus or the tools.
  std::vector<std::vector<std::string>> pages(const std::string &relative, const std::string &name) {
    std::string source = qz_test::corpusPath(relative);
    if (qz_test::corpusDir().empty() || !std::filesystem::exists(source) || !qz_test::haveCommand("pdftotext") ||
        !qz_test::haveCommand("qpdf"))
      return {};
    std::string pdf = exportPdf(source, name);
    if (pdf.empty()) return {};
    int status = 0;
    std::string check = qz_test::runCommand("qpdf --check '" + pdf + "' 2>&1", &status);
    EXPECT_EQ(status, 0) << check;
    std::string text = qz_test::runCommand("pdftotext -enc UTF-8 -layout '" + pdf + "' - 2>&1", &status);
    EXPECT_EQ(status, 0) << text;
    std::vector<std::vector<std::string>> out(1);
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
      std::string line = text.substr(start, end - start);
      for (size_t feed; (feed = line.find('\f')) != std::string::npos;) {
        out.back().push_back(line.substr(0, feed));
        out.emplace_back();
        line = line.substr(feed + 1);
      }
      out.back().push_back(line);
    }
    return out;
  }
};

// Whether some line holds the words in this order, apart.
bool onOneLine(const std::vector<std::string> &lines, const std::string &words, size_t *at) {
  std::regex pattern("(^|\\s)" + std::regex_replace(words, std::regex(" "), "\\s+") + "(\\s|$)");
  for (size_t i = *at; i < lines.size(); i++)
    if (std::regex_search(lines[i], pattern)) {
      *at = i + 1;
      return true;
    }
  return false;
}

TEST_F(PdfTables, TheCellsOfARowShareALineAndASpanTakesItsColumns) {
  auto text = pages("doc/python-docx--features_steps_test_files_tbl-cell-access.docx", "cells");
  if (text.empty()) GTEST_SKIP() << "no corpus, pdftotext or qpdf";
  const std::vector<std::string> &lines = text[0];
  size_t at = 0;
  for (const char *row : {"1 2 3", "4 5 6", "7 8 9"}) EXPECT_TRUE(onOneLine(lines, row, &at)) << row;
  // The second table: its middle row's first cell spans two columns.
  EXPECT_TRUE(onOneLine(lines, "1 2 3", &at));
  EXPECT_TRUE(onOneLine(lines, "4 6", &at));
  EXPECT_TRUE(onOneLine(lines, "7 8 9", &at));
}

TEST_F(PdfTables, ATableGoingOnOverPagesKeepsEveryRowOnceInOrder) {
  auto text = pages("doc/poi--test-data_document_bug59058.docx", "long");
  if (text.empty()) GTEST_SKIP() << "no corpus, pdftotext or qpdf";
  ASSERT_GE(text.size(), 3u);
  // The first table lists the years 1975 to 2011, one row each, over the first pages.
  std::regex year("^\\s*(19[789][0-9]|20[01][0-9])\\s+[0-9]+\\.[0-9]");
  std::vector<int> years;
  std::vector<size_t> pageOf;
  for (size_t p = 0; p < 3; p++)
    for (const std::string &line : text[p]) {
      std::smatch m;
      if (std::regex_search(line, m, year)) {
        years.push_back(std::stoi(m[1]));
        pageOf.push_back(p);
      }
    }
  ASSERT_FALSE(years.empty());
  std::vector<int> expected;
  for (int y = 1975; y <= 2011; y++) expected.push_back(y);
  EXPECT_EQ(years, expected);
  EXPECT_EQ(pageOf.front(), 0u);
  EXPECT_GT(pageOf.back(), 0u) << "the table goes on to a later page";
}

}  // namespace
