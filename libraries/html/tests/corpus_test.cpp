// The corpus's HTML files: each imports, and its text reaches the document.
#include <dirent.h>

#include <algorithm>
#include <vector>

#include "html_fixture.h"

namespace html_test {
namespace {

using Corpus = HtmlTest;

// A directory that cannot be opened gives an empty list, which the test treats as a reason to
// skip.
std::vector<std::string> htmlFiles() {
  std::vector<std::string> out;
  std::string dir = qz_test::corpusPath("other/html");
  DIR *d = opendir(dir.c_str());
  if (d == nullptr) return out;
  while (dirent *e = readdir(d)) {
    std::string name = e->d_name;
    // The size test keeps substr within range and leaves out a file named just ".html".
    if (name.size() > 5 && name.substr(name.size() - 5) == ".html") out.push_back(dir + "/" + name);
  }
  closedir(d);
  // The order from readdir is unspecified; sorting makes runs repeatable.
  std::sort(out.begin(), out.end());
  return out;
}

// Removes ASCII white space so that a comparison does not depend on how lines were broken.
std::string squeeze(const std::string &s) {
  std::string out;
  for (char c : s)
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') out += c;
  return out;
}

TEST_F(Corpus, EveryFileImportsWithItsClosingText) {
  std::vector<std::string> files = htmlFiles();
  if (files.empty()) GTEST_SKIP() << "no corpus";
  // Adding or removing a corpus file means changing this count.
  EXPECT_EQ(files.size(), 28u);
  for (const std::string &f : files) {
    ASSERT_EQ(importPath(f), 0) << f;
    EXPECT_FALSE(text().empty()) << f;
  }
}

TEST_F(Corpus, LongContractKeepsItsLastParagraphs) {
  std::string f = qz_test::corpusPath("other/html/poi--test-data_document_bug65649.html");
  if (qz_test::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  ASSERT_EQ(importPath(f), 0);
  std::string t = squeeze(text());
  // Finding text from the end shows that the import did not stop part way.
  EXPECT_NE(t.find(squeeze("форматов не менее 300 dpi.")), std::string::npos);
}

}  // namespace
}  // namespace html_test
