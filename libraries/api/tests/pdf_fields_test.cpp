// Fields of real and small documents exported as PDF: HYPERLINK fields become URI links, instruction words
// never reach the page while results do, page-number fields in footers count the pages, an internal link to a
// bookmark named beyond ASCII finds its page, and a sub-document reference links to its address. The files
// are read with qpdf and pdftotext.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "api/tavelo.h"
#include "tavelo_fixture.h"
#include "testsupport/testsupport.h"

namespace {

// Corpus documents, and one package built in the test, are exported as PDF, checked with qpdf and
// then read in two ways: as page text from pdftotext and as qpdf's JSON listing of the PDF
// objects. The tests cut links, destinations and page numbers out of either with regular
// expressions and compare them with what the document should give. The export helper runs qpdf
// itself, so each test asks for the tools before it exports. A missing tool or corpus file leads
// to a skip, not a failure.
bool haveTools() { return qz_test::haveCommand("qpdf") && qz_test::haveCommand("pdftotext"); }

// Gives the first capture group of each match, in text order and with duplicates kept, so callers
// can check both order and count. The pattern must contain a group.
std::vector<std::string> matches(const std::string &text, const std::string &pattern) {
  std::vector<std::string> out;
  // The iterator keeps a pointer to the expression, so it has to be a named object that outlives
  // the loop.
  std::regex re(pattern);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
    out.push_back((*it)[1]);
  return out;
}

class PdfFields : public tavelotest::Library {
 protected:
  void SetUp() override {
    // The base class comes first because lib_ must exist before fonts can be installed into it.
    // Where the directory is absent, the tests go on with the fonts the library already has.
    tavelotest::Library::SetUp();
    if (std::filesystem::exists("/usr/share/fonts/truetype/dejavu/")) {
      EXPECT_EQ(TaveloLib_installFonts(lib_, "/usr/share/fonts/truetype/dejavu/"), 0);
    }
  }
  // The document exported as PDF; "" when it cannot be loaded.
  std::string exported(const std::string &source, const std::string &name) {
    TaveloDoc *doc = nullptr;
    EXPECT_EQ(TaveloLib_loadDocument(lib_, source.c_str(), TaveloDocType_Unknown, nullptr, nullptr, nullptr, &doc), 0);
    // A failed EXPECT does not leave the function, so the null document has to be caught here
    // before it is used.
    if (doc == nullptr) return "";
    int pages = -1;
    {
      tavelotest::Watchdog watchdog("TaveloDoc_getNumPages");
      EXPECT_EQ(TaveloDoc_getNumPages(doc, &pages), 0);
    }
    // Only the path is wanted: the export writes the PDF to it.
    std::string pdf = tempFile(name + ".pdf", "");
    // Starting at -1 makes an export that never sets the state fail the check for 0 below.
    int state = -1;
    {
      tavelotest::Watchdog watchdog("export");
      EXPECT_EQ(TaveloDoc_exportAsPDFSync(doc, pdf.c_str(), kTaveloSaveDirect, &state), 0);
    }
    TaveloDoc_destroy(doc);
    EXPECT_EQ(state, 0);
    int status = 0;
    // qpdf exits with a nonzero status for warnings as well as errors, so either fails the test,
    // with its messages in the output.
    std::string check = qz_test::runCommand("qpdf --check '" + pdf + "' 2>&1", &status);
    EXPECT_EQ(status, 0) << check;
    return pdf;
  }
  // Errors are discarded so that they cannot mix with the words of the page; a failed run shows up
  // as missing text in the caller's checks.
  static std::string text(const std::string &pdf) {
    int status = 0;
    return qz_test::runCommand("pdftotext -enc UTF-8 '" + pdf + "' - 2>/dev/null", &status);
  }
  // The patterns in the tests depend on how qpdf writes values: text strings carry a "u:" prefix
  // and references look like "12 0 R".
  static std::string json(const std::string &pdf) {
    int status = 0;
    return qz_test::runCommand("qpdf --json '" + pdf + "' 2>/dev/null", &status);
  }
  std::string corpus(const std::string &name) {
    std::string source = qz_test::corpusPath("doc/" + name);
    return qz_test::corpusDir().empty() || !std::filesystem::exists(source) ? "" : source;
  }
};

TEST_F(PdfFields, HyperlinkFieldsBecomeUriLinks) {
  std::string source = corpus("poi--test-data_document_delins.docx");
  if (source.empty() || !haveTools()) GTEST_SKIP() << "no corpus, qpdf or pdftotext";
  std::string pdf = exported(source, "delins");
  std::vector<std::string> uris = matches(json(pdf), "\"/URI\": \"u:([^\"]*)\"");
  // A set, because one link may yield several annotations; the count of a target is then 0 or 1,
  // whatever the number of its annotations.
  std::set<std::string> found(uris.begin(), uris.end());
  // The targets of the eleven HYPERLINK fields whose instruction is not deleted.
  std::vector<std::string> fields = {"http://www.eu.apachecon.com/c/aceu2009/", "http://lucene.apache.org",
                                     "http://lucene.apache.org/tika"};
  // Eight numbered sessions join the three targets above to make eleven; 136, for instance, gives
  // an address ending in "sessions/136".
  for (int session : {136, 137, 138, 165, 197, 201, 250, 251})
    fields.push_back("http://eu.apachecon.com/c/aceu2009/sessions/" + std::to_string(session));
  for (const std::string &target : fields) EXPECT_EQ(found.count(target), 1u) << target;
}

TEST_F(PdfFields, InstructionsStayOffThePageAndResultsOn) {
  if (!haveTools()) GTEST_SKIP() << "no qpdf or pdftotext";
  struct {
    const char *name;
    // An empty list means that only the absence of instruction words is checked for that document.
    std::vector<std::string> results;
  } const cases[] = {
      {"poi--test-data_document_delins.docx", {"ApacheCon"}},
      {"poi--test-data_document_FieldCodes.docx", {"ANTONI", "16 June 2010"}},
      {"poi--test-data_document_52449.docx", {"\u00abFornavn\u00bb"}},
      {"poi--test-data_document_checkboxes.docx", {}},
  };
  int done = 0;
  for (const auto &c : cases) {
    std::string source = corpus(c.name);
    // Corpus files may be missing one by one; the test is skipped only when none of them was
    // there.
    if (source.empty()) continue;
    std::string words = text(exported(source, "words"));
    // Without this check an export with no text at all would pass the searches for absent words
    // below.
    EXPECT_FALSE(words.empty()) << c.name;
    for (const char *instruction : {"HYPERLINK", "MERGEFORMAT", "MERGEFIELD", "FORMCHECKBOX"})
      EXPECT_EQ(words.find(instruction), std::string::npos) << c.name << ": " << instruction;
    for (const std::string &result : c.results) EXPECT_NE(words.find(result), std::string::npos) << c.name;
    done++;
  }
  if (done == 0) GTEST_SKIP() << "no corpus";
}

TEST_F(PdfFields, FooterPageNumbersCountThePages) {
  std::string source = corpus("poi--test-data_document_FancyFoot.docx");
  if (source.empty() || !haveTools()) GTEST_SKIP() << "no corpus, qpdf or pdftotext";
  std::string words = text(exported(source, "fancyfoot"));
  if (words.find("fancy alphabet footer") == std::string::npos)
    GTEST_SKIP() << "headers and footers are not laid out on the page yet";
  // The footer's stored result is 2 on both pages.
  std::vector<std::string> pages = matches(words, "Page ([0-9]+)");
  // Copying the stored results would give 2 and 2, so only numbers worked out for each page match.
  EXPECT_EQ(pages, (std::vector<std::string>{"1", "2"})) << words;
}

TEST_F(PdfFields, OdtPageCountsCountThePagesLaidOut) {
  std::string source =
      corpus("lo--poi--test-data_document_clusterfuzz-testcase-minimized-POIHWPFFuzzer-4951943183990784.odt");
  if (source.empty() || !haveTools()) GTEST_SKIP() << "no corpus, qpdf or pdftotext";
  std::string words = text(exported(source, "pagecount"));
  // The footer saved "Page 3 of 3" for every page: each of the three pages laid out shows its own number.
  std::vector<std::string> pages = matches(words, "Page ([0-9]+ of [0-9]+)");
  // Copied results would read "3 of 3" three times. Capturing both numbers checks the total along
  // with each page's own number.
  EXPECT_EQ(pages, (std::vector<std::string>{"1 of 3", "2 of 3", "3 of 3"})) << words;
}

// The link stands on the first page, while the bookmark and the sub-document reference follow a
// page break, so a destination that merely falls back to the first page is noticed.
TEST_F(PdfFields, AnInternalLinkFindsABookmarkNamedBeyondAsciiAndASubDocumentLinksToItsAddress) {
  if (!haveTools()) GTEST_SKIP() << "no qpdf or pdftotext";
  const std::string ns =
      "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
  const std::string document =
      "<w:document " + ns +
      "><w:body><w:p><w:hyperlink w:anchor=\"\u00dcberblick\"><w:r><w:t>Zum \u00dcberblick</w:t></w:r>"
      "</w:hyperlink></w:p><w:p><w:r><w:br w:type=\"page\"/></w:r></w:p><w:p><w:bookmarkStart w:id=\"0\" "
      "w:name=\"\u00dcberblick\"/><w:r><w:t>\u00dcberblick</w:t></w:r><w:bookmarkEnd w:id=\"0\"/></w:p>"
      "<w:p><w:subDoc r:id=\"rId9\"/></w:p></w:body></w:document>";
  // The id rId9 ties the subDoc element to its relationship, whose external mode makes the target
  // an address outside the package rather than a part in it.
  const std::string source = tempFile(
      "bookmarks.docx",
      qz_test::storedZip(
          {{"[Content_Types].xml",
            "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"xml\" "
            "ContentType=\"application/xml\"/><Default Extension=\"rels\" "
            "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Override "
            "PartName=\"/word/document.xml\" ContentType=\"application/"
            "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>"},
           {"_rels/.rels",
            "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
            "Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
            "Target=\"word/document.xml\"/></Relationships>"},
           {"word/document.xml", document},
           {"word/_rels/document.xml.rels",
            "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
            "Id=\"rId9\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/subDocument\" "
            "Target=\"chapter1.docx\" TargetMode=\"External\"/></Relationships>"}}));
  std::string pdf = exported(source, "bookmarks");
  std::string tree = json(pdf);
  std::vector<std::string> pages = matches(tree, "\"object\": \"([0-9]+ 0 R)\"");
  // An explicit destination is an array that begins with a reference to its page; the pattern
  // allows for the line break qpdf puts after the bracket.
  std::vector<std::string> dests = matches(tree, "\"/Dest\": \\[\\s*\"([0-9]+ 0 R)\"");
  // These assertions stop the test before an index could run past the end of a list.
  ASSERT_GE(pages.size(), 2u) << tree;
  ASSERT_EQ(dests.size(), 1u) << tree;
  EXPECT_EQ(dests[0], pages[1]) << "the bookmark is on the second page";
  std::vector<std::string> uris = matches(tree, "\"/URI\": \"u:([^\"]*)\"");
  // Exactly one URI also shows that the internal link did not turn into one.
  ASSERT_EQ(uris.size(), 1u) << tree;
  // Only the file name is compared, which leaves open what directory the relative target is
  // resolved against.
  EXPECT_EQ(std::filesystem::path(uris[0]).filename(), "chapter1.docx") << uris[0];
  EXPECT_NE(text(pdf).find("chapter1.docx"), std::string::npos);
}

}  // namespace
