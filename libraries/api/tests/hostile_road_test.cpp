// Hostile word-processing documents through the whole road (load, layout, PDF export): nesting thousands
// deep, numbers at the edges of the integer types and very long words convert, or are refused with an
// error code, without a crash, a stack overflow or undefined behaviour (which the sanitizer build stops on).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "api/tavelo.h"
#include "tavelo_fixture.h"
#include "testsupport/testsupport.h"

namespace {

// Wraps a generated body in a minimal DOCX package and drives it through load, page count and
// export, keeping the outcome of each step in one Converted record. The builders only produce
// strings; convert() writes them to a temporary file and makes the library calls in order, while
// onError notes the first reported error in the same record. Each test then judges that record,
// and two of them also read the exported text back through textOf().
std::string docx(const std::string &body) {
  return qz_test::storedZip(
      {{"[Content_Types].xml",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
        "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"rels\" "
        "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Default Extension=\"xml\" "
        "ContentType=\"application/xml\"/><Override PartName=\"/word/document.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>"},
       {"_rels/.rels",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
        "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
        "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
        "Target=\"word/document.xml\"/></Relationships>"},
       {"word/document.xml",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document "
        "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>" +
            body + "</w:body></w:document>"}});
}

std::string repeat(const std::string &s, int n) {
  std::string out;
  // n must not be negative: the cast would turn it into a huge size and reserve would throw.
  out.reserve(s.size() * static_cast<size_t>(n));
  for (int i = 0; i < n; i++) out += s;
  return out;
}

std::string nestedTables(int depth) {
  // Each closing group starts with an empty paragraph because a table cell has to end with one,
  // not with the nested table. Depth 2 opens two tables, writes the text in the inner cell, then
  // closes inner and outer with a paragraph each.
  return repeat("<w:tbl><w:tr><w:tc>", depth) + "<w:p><w:r><w:t>innermost</w:t></w:r></w:p>" +
         repeat("<w:p/></w:tc></w:tr></w:tbl>", depth);
}

std::string nestedLinks(int depth) {
  return "<w:p>" + repeat("<w:hyperlink w:anchor=\"top\">", depth) + "<w:r><w:t>linked</w:t></w:r>" +
         repeat("</w:hyperlink>", depth) + "</w:p>";
}

// The -1 defaults mark steps that were not reached, as 0 is a result the tests look for. loadError
// starts at 0 instead, since only the callback sets it.
struct Converted {
  long loaded = -1;
  int loadError = 0;
  int pages = -1;
  long exported = -1;
  int state = -1;
  std::string pdf;  // the file's path; "" when nothing was exported
};

class HostileRoad : public tavelotest::Library {
 protected:
  Converted convert(const std::string &name, const std::string &bytes) {
    Converted c;
    std::string path = tempFile(name + ".docx", bytes);
    TaveloDoc *doc = nullptr;
    // c itself is the callback's data, so it has to stay in place while the document lives; it is
    // declared before doc and returned after the destroy.
    c.loaded = TaveloLib_loadDocument(lib_, path.c_str(), TaveloDocType_DOCX, nullptr, onError, &c, &doc);
    if (c.loaded != 0) return c;
    {
      // The block ends this watchdog before the export's is made, so each of the two calls has its
      // own 120 seconds.
      tavelotest::Watchdog watchdog("TaveloDoc_getNumPages", std::chrono::seconds(120));
      TaveloDoc_getNumPages(doc, &c.pages);
    }
    // Checked only after the page count, so an error reported during either earlier call stops the
    // export; pdf then stays "" and exported stays -1.
    if (c.loadError == 0) {
      c.pdf = tempFile(name + ".pdf", "");
      tavelotest::Watchdog watchdog("TaveloDoc_exportAsPDFSync", std::chrono::seconds(120));
      c.exported = TaveloDoc_exportAsPDFSync(doc, c.pdf.c_str(), kTaveloSaveDirect, &c.state);
    }
    TaveloDoc_destroy(doc);
    return c;
  }

  // The PDF's text, "" when pdftotext is not installed.
  // The text drawn, also past the page's edges: tables nested thousands deep each reach past their cells.
  static std::string textOf(const std::string &pdf) {
    if (!qz_test::haveCommand("pdftotext")) return "";
    int status = 0;
    return qz_test::runCommand("pdftotext -enc UTF-8 -x 0 -y 0 -W 20000 -H 20000 '" + pdf + "' - 2>/dev/null", &status);
  }

 private:
  static void onError(void *data, int error, int) {
    auto *c = static_cast<Converted *>(data);
    // The first error is kept, so later ones that follow from it cannot hide the cause.
    if (c->loadError == 0) c->loadError = error;
  }
};

TEST_F(HostileRoad, NestingThousandsDeepIsLaidOutFlatPastTheLimit) {
  struct Case {
    const char *name;
    std::string body;
    const char *text;
  } cases[] = {
      {"tables", nestedTables(3000), "innermost"},
      {"links", nestedLinks(20000), "linked"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Converted r = convert(c.name, docx(c.body));
    ASSERT_EQ(r.loaded, 0);
    EXPECT_EQ(r.loadError, 0);
    EXPECT_GE(r.pages, 1);
    EXPECT_EQ(r.exported, 0);
    EXPECT_EQ(r.state, 0);
    // What lies past the limit still reaches the PDF, in the cells at the limit's depth.
    std::string letters;
    // Only a to z are kept, so a word that narrow cells break over lines is still found: "inner",
    // a line break and "most" become "innermost".
    for (char ch : textOf(r.pdf))
      if (ch >= 'a' && ch <= 'z') letters.push_back(ch);
    if (qz_test::haveCommand("pdftotext")) {
      EXPECT_NE(letters.find(c.text), std::string::npos) << letters.substr(0, 200);
    }
  }
}

// The values are the ends of the 32-bit ranges: 2147483647 and -2147483648 for signed, 4294967295
// for unsigned. Adding to them or scaling them overflows 32-bit arithmetic.
TEST_F(HostileRoad, NumbersAtTheEdgesOfTheIntegersConvert) {
  struct Case {
    const char *name;
    const char *body;
  } cases[] = {
      {"run size", "<w:p><w:r><w:rPr><w:sz w:val=\"2147483647\"/><w:szCs w:val=\"4294967295\"/></w:rPr>"
                   "<w:t>Sized</w:t></w:r></w:p>"},
      {"run spacing", "<w:p><w:r><w:rPr><w:spacing w:val=\"-2147483648\"/><w:w w:val=\"2147483647\"/>"
                      "<w:position w:val=\"2147483647\"/></w:rPr><w:t>Spaced out</w:t></w:r></w:p>"},
      {"paragraph", "<w:p><w:pPr><w:ind w:left=\"2147483647\" w:right=\"-2147483648\" w:firstLine=\"2147483647\"/>"
                    "<w:spacing w:before=\"2147483647\" w:after=\"2147483647\" w:line=\"-2147483648\" "
                    "w:lineRule=\"exact\"/></w:pPr><w:r><w:t>Indented</w:t></w:r></w:p>"},
      {"tabs", "<w:p><w:pPr><w:tabs><w:tab w:val=\"left\" w:pos=\"2147483647\"/><w:tab w:val=\"right\" "
               "w:pos=\"-2147483648\"/></w:tabs></w:pPr><w:r><w:t>a</w:t><w:tab/><w:t>b</w:t></w:r></w:p>"},
      {"section", "<w:p><w:r><w:t>Page</w:t></w:r></w:p><w:sectPr><w:pgSz w:w=\"2147483647\" w:h=\"2147483647\"/>"
                  "<w:pgMar w:top=\"-2147483648\" w:right=\"2147483647\" w:bottom=\"-2147483648\" "
                  "w:left=\"-2147483648\" w:header=\"2147483647\" w:footer=\"2147483647\" w:gutter=\"0\"/>"
                  "<w:pgNumType w:start=\"-2147483648\"/><w:cols w:num=\"2147483647\" w:space=\"2147483647\"/>"
                  "</w:sectPr>"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Converted r = convert(c.name, docx(c.body));
    ASSERT_EQ(r.loaded, 0);
    // Refusing is an answer too; a conversion that goes on ends in a PDF.
    if (r.loadError == 0) {
      EXPECT_EQ(r.exported, 0);
    }
  }
}

TEST_F(HostileRoad, AWordLongerThanManyLinesIsBrokenAndKeptWhole) {
  std::string word;
  // The alphabet repeats without a break: i = 26 gives 'a' again, and the last letter is 'h'. A
  // piece lost, doubled or moved by less than a full alphabet breaks the sequence, and a lost full
  // one changes the length.
  for (int i = 0; i < 200000; i++) word.push_back(static_cast<char>('a' + i % 26));
  Converted r = convert("word", docx("<w:p><w:r><w:t>" + word + "</w:t></w:r></w:p>"));
  ASSERT_EQ(r.loaded, 0);
  EXPECT_EQ(r.loadError, 0);
  EXPECT_GT(r.pages, 10) << "broken into lines of the page's width";
  EXPECT_EQ(r.exported, 0);
  std::string text = textOf(r.pdf);
  if (text.empty()) return;
  std::string letters;
  for (char ch : text)
    if (ch >= 'a' && ch <= 'z') letters.push_back(ch);
  // The filter above has dropped the line and page breaks that pdftotext adds, so the pieces of
  // all lines join up to the one word again.
  EXPECT_EQ(letters, word);
}

}  // namespace
