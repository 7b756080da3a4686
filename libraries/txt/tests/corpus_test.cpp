// The corpus's text files, read by path: the model holds each file's text, and the same text comes back
// when every page of an on-demand load is built.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "txt_fixture.h"

namespace {

using txt_test::Section;
using txt_test::TxtTest;

std::vector<std::string> corpusTexts() {
  std::vector<std::string> out;
  if (qz_test::corpusDir().empty()) return out;
  for (const char *dir : {"other", "other/txt"}) {
    std::filesystem::path base = std::filesystem::path(qz_test::corpusDir()) / dir;
    if (!std::filesystem::is_directory(base)) continue;
    for (const auto &entry : std::filesystem::directory_iterator(base))
      if (entry.is_regular_file() && entry.path().extension() == ".txt") out.push_back(entry.path().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// What the model holds of a file of the corpus: no mark, every CR LF and CR a line feed, the space that
// starts a line a no-break space. The files are UTF-8, also those whose first block is plain ASCII.
std::u16string expectedText(const std::string &bytes) {
  bool mark = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0;
  std::u16string text = qz_test::utf16(mark ? bytes.substr(3) : bytes);
  std::u16string out;
  bool lineStart = true;
  for (size_t i = 0; i < text.size(); i++) {
    char16_t c = text[i];
    if (c == u'\r') {
      out += u'\n';
      if (i + 1 < text.size() && text[i + 1] == u'\n') i++;
      lineStart = true;
      continue;
    }
    out += c == u' ' && lineStart ? u'\u00A0' : c;
    lineStart = c == u'\n';
  }
  return out;
}

class Corpus : public TxtTest {};

TEST_F(Corpus, EveryTextFileIsImportedWhole) {
  std::vector<std::string> files = corpusTexts();
  if (files.empty()) GTEST_SKIP() << "no corpus";
  for (const std::string &path : files) {
    std::u16string expected = expectedText(qz_test::readFile(path));
    ASSERT_EQ(importPath(path), 0) << path;
    std::vector<Section> s = sections();
    ASSERT_EQ(s.size(), 1u) << path;
    EXPECT_EQ(s[0].text, expected) << path;
  }
}

TEST_F(Corpus, EveryPageOfAnOnDemandLoadJoinsIntoTheWholeText) {
  std::vector<std::string> files = corpusTexts();
  if (files.empty()) GTEST_SKIP() << "no corpus";
  for (const std::string &path : files) {
    std::u16string expected = expectedText(qz_test::readFile(path));
    ASSERT_EQ(importPath(path, true), 0) << path;
    uint32_t count = parseContext()->pageCount;
    // Last page first: each page decodes from its own start.
    for (int32_t p = static_cast<int32_t>(count) - 1; p >= 0; p--) ASSERT_EQ(translatePage(p), 0) << path << " " << p;
    // Every page starts at a line start: a page that a long line runs into may begin with a no-break space.
    std::u16string joined;
    for (const Section &s : sections()) joined += s.text;
    std::replace(joined.begin(), joined.end(), u'\u00A0', u' ');
    std::replace(expected.begin(), expected.end(), u'\u00A0', u' ');
    EXPECT_EQ(joined, expected) << path;
  }
}

// A CSV of Latin text whose two accented letters are single windows-1252 bytes, each followed by ASCII: a
// double-byte reading would make them ideographs.
TEST_F(Corpus, LatinTextWithLoneHighBytesReadsAsWindows1252) {
  const std::string path = qz_test::corpusPath("sheet/lo--poi--test-data_spreadsheet_Excel_file_with_trash_item.csv");
  if (!std::filesystem::is_regular_file(path)) GTEST_SKIP() << "no corpus";
  ASSERT_EQ(importPath(path), 0);
  std::u16string text = sections().at(0).text;
  EXPECT_NE(text.find(u"Manchester City,G\u00f3rnik Zabrze,h"), std::u16string::npos);
  EXPECT_NE(text.find(u"Bayern Munich,Saint-\u00c9tienne,h"), std::u16string::npos);
}

}  // namespace
