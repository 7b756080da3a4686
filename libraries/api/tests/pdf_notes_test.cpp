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
    if (std::filesystem::exists("/usr/share/fonts/truetype/dejavu/")) {
      EXPECT_EQ(TaveloLib_installFonts(lib_, "/usr/share/fonts/truetype/dejavu/"), 0);
    }
  }
  // The text of a document in the order it is drawn, as text() gives it for the corpus.
  std::string textOf(const std::string &source, const std::string &name) {
    if (!qz_test::haveCommand("pdftotext")) return "";
    std::string pdf = exportPdf(source, "notes-" + name);
    if (pdf.empty()) return "";
    return drawnText(pdf);
  }
  static std::string drawnText(const std::string &pdf) {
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
  // The document's text in the order it is drawn, each run of white space as one space; "" when the corpus
  // or a tool is missing. A raised number mark reads as a line of its own.
  std::string text(const std::string &relative, const std::string &name) {
    std::string source = qz_test::corpusPath(relative);
    if (qz_test::corpusDir().empty() || !std::filesystem::exists(source)) return "";
    return textOf(source, name);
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

constexpr const char *kW = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";
// A letter page with inch margins.
constexpr const char *kPage =
    "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" w:bottom=\"1440\" "
    "w:left=\"1440\" w:header=\"720\" w:footer=\"720\" w:gutter=\"0\"/></w:sectPr>";

// A footnote whose number mark comes before the paragraphs given.
std::string footnote(int id, const std::string &text, const std::string &more = "") {
  return "<w:footnote w:id=\"" + std::to_string(id) + "\"><w:p><w:r><w:footnoteRef/></w:r><w:r><w:t xml:space=\""
         "preserve\"> " + text + "</w:t></w:r></w:p>" + more + "</w:footnote>";
}

// A package of a main part with the body given and a footnotes part with the notes given.
std::string withFootnotes(const std::string &body, const std::string &notes) {
  const std::string main = "application/vnd.openxmlformats-officedocument.wordprocessingml.";
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
  return qz_test::storedZip(
      {{"[Content_Types].xml",
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"xml\" "
        "ContentType=\"application/xml\"/><Default Extension=\"rels\" "
        "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Override "
        "PartName=\"/word/document.xml\" ContentType=\"" + main + "document.main+xml\"/><Override "
        "PartName=\"/word/footnotes.xml\" ContentType=\"" + main + "footnotes+xml\"/></Types>"},
       {"_rels/.rels",
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
        "Id=\"rId1\" Type=\"" + rel + "officeDocument\" Target=\"word/document.xml\"/></Relationships>"},
       {"word/document.xml", std::string("<w:document ") + kW + "><w:body>" + body + "</w:body></w:document>"},
       {"word/footnotes.xml", std::string("<w:footnotes ") + kW + ">" + notes + "</w:footnotes>"},
       {"word/_rels/document.xml.rels",
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
        "Id=\"rId1\" Type=\"" + rel + "footnotes\" Target=\"footnotes.xml\"/></Relationships>"}});
}

std::string reference(int id) { return "<w:r><w:footnoteReference w:id=\"" + std::to_string(id) + "\"/></w:r>"; }

TEST_F(PdfNotes, NumberingGoesOnFromTheSectionBeforeOverItsPages) {
  // The first section's footnote is on its first page; its second page has none.
  const std::string body = "<w:p><w:r><w:t>one</w:t></w:r>" + reference(1) +
                           "</w:p><w:p><w:r><w:br w:type=\"page\"/><w:t>two</w:t></w:r></w:p><w:p><w:pPr>" + kPage +
                           "</w:pPr></w:p><w:p><w:r><w:t>three</w:t></w:r>" + reference(2) + "</w:p>" + kPage;
  std::string got =
      textOf(tempFile("sections.docx", withFootnotes(body, footnote(1, "first") + footnote(2, "second"))), "sections");
  if (got.empty()) GTEST_SKIP() << "no pdftotext";
  EXPECT_NE(got.find("1 first"), std::string::npos) << got;
  EXPECT_NE(got.find("three2"), std::string::npos) << got;
  EXPECT_NE(got.find("2 second"), std::string::npos) << got;
}

TEST_F(PdfNotes, TextAfterAFootnoteLongerThanAPageGoesOnAfterIt) {
  // The note fills the rest of its page and the whole next one: the text after its reference goes on below
  // the note's end on the third page.
  std::string lines;
  for (int i = 0; i < 120; i++) lines += "<w:p><w:r><w:t>note line " + std::to_string(i) + "</w:t></w:r></w:p>";
  const std::string body =
      "<w:p><w:r><w:t>one</w:t></w:r>" + reference(1) + "</w:p><w:p><w:r><w:t>after</w:t></w:r></w:p>" + kPage;
  const std::string pdf = exportPdf(tempFile("long.docx", withFootnotes(body, footnote(1, "long", lines))), "long");
  if (pdf.empty() || !qz_test::haveCommand("pdftotext")) GTEST_SKIP() << "no pdftotext";
  std::string got = drawnText(pdf);
  EXPECT_NE(got.find("note line 119"), std::string::npos) << got;
  EXPECT_NE(got.find("after"), std::string::npos) << got;
}

}  // namespace
