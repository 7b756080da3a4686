// Footnotes and endnotes of real documents exported as PDF: each note's number and text read back with
// pdftotext, in the place its kind goes to.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "api/tavelo.h"
#include "tavelo_fixture.h"
#include "testsupport/testsupport.h"

namespace {

class PdfNotes : public tavelotest::Library {
 protected:
  void SetUp() override {
    tavelotest::Library::SetUp();
    if (std::filesystem::exists("/usr/share/fonts/truetype/dejavu/"))
      EXPECT_EQ(TaveloLib_installFonts(lib_, "/usr/share/fonts/truetype/dejavu/"), 0);
  }
  // The document's text in the order it is drawn, each run of white space as one space; "" when the corpus
  // or a tool is missing. A raised number mark reads as a line of its own.
  std::string text(const std::string &relative, const std::string &name) {
    std::string source = qz_test::corpusPath(relative);
    if (qz_test::corpusDir().empty() || !std::filesystem::exists(source) || !qz_test::haveCommand("pdftotext"))
      return "";
    std::string pdf = exportPdf(source, "notes-" + name);
    if (pdf.empty()) return "";
    int status = 0;
    std::string out = qz_test::runCommand("pdftotext -raw -enc UTF-8 '" + pdf + "' - 2>&1", &status);
    EXPECT_EQ(status, 0) << out;
    std::string joined;
    for (char ch : out) {
      bool space = ch == ' ' || ch == '\n' || ch == '\f';
      if (!space)
        joined += ch;
      else if (!joined.empty() && joined.back() != ' ')
        joined += ' ';
    }
    return joined;
  }
};

TEST_F(PdfNotes, EachNoteShowsItsNumberBeforeItsText) {
  struct Case {
    const char *file;
    const char *first;
    const char *second;
  } const cases[] = {
      // The endnotes' number marks share their runs with the notes' text.
      {"doc/mammoth.js--test_test-data_endnotes.docx", "i A tachyon walks into a bar.", "ii Fin."},
      {"doc/mammoth.js--test_test-data_footnotes.docx", "1 A tachyon walks into a bar.", "2 Fin."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    std::string got = text(c.file, std::filesystem::path(c.file).stem().string());
    if (got.empty()) GTEST_SKIP() << "no corpus or no pdftotext";
    size_t body = got.find("Ouch"), first = got.find(c.first), second = got.find(c.second);
    ASSERT_NE(body, std::string::npos) << got;
    ASSERT_NE(first, std::string::npos) << got;
    ASSERT_NE(second, std::string::npos) << got;
    EXPECT_LT(first, second) << got;
  }
}

}  // namespace
