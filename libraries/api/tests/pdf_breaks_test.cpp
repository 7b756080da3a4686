// Page and column breaks of word-processing documents exported as PDF, read back page by page with pdftotext:
// a break that follows a floating text box breaks the page once, in DOCX and ODT, and a column break moves
// the text to the next column of the same page.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "api/tavelo.h"
#include "tavelo_fixture.h"
#include "testsupport/testsupport.h"

namespace {

// Small XML fragments are assembled into whole DOCX or ODT packages, handed to the fixture as
// temporary files, exported through the library and read back as one string per page. The builders
// nest: paragraph, textBox and frame give pieces of a body, docx and odt wrap a body into a
// package, and the fixture's pages method does the export and the split. The tests compare the
// complete list of page strings, so a blank extra page, a missing page and text on the wrong page
// fail the same check.
constexpr const char *kWordNs =
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
    "xmlns:v=\"urn:schemas-microsoft-com:vml\"";
// An A4 page with inch margins, in one column or in two.
constexpr const char *kPage =
    "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" w:bottom=\"1440\" "
    "w:left=\"1440\" w:header=\"708\" w:footer=\"708\" w:gutter=\"0\"/></w:sectPr>";
// Measures are in twentieths of a point: 11906 less two margins of 1440 leaves 9026, and less the
// gap of 720 leaves two columns of 4153 each.
constexpr const char *kTwoColumns =
    "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" w:bottom=\"1440\" "
    "w:left=\"1440\" w:header=\"708\" w:footer=\"708\" w:gutter=\"0\"/><w:cols w:num=\"2\" w:space=\"720\"/>"
    "</w:sectPr>";

// The text goes into the XML unescaped, so callers must pass none with an ampersand or an opening
// angle bracket.
std::string paragraph(const std::string &text) { return "<w:p><w:r><w:t>" + text + "</w:t></w:r></w:p>"; }

// A text box floating over the text, as a run of its paragraph.
std::string textBox(const std::string &text) {
  // The absolute position takes the box out of the text flow. Its content is block level, so the
  // text has to be a paragraph of its own inside the one that holds the box.
  return "<w:r><w:pict><v:shape id=\"box\" type=\"#_x0000_t202\" style=\"position:absolute;margin-left:0;"
         "margin-top:0;width:150pt;height:40pt;z-index:1\"><v:textbox><w:txbxContent>" +
         paragraph(text) + "</w:txbxContent></v:textbox></v:shape></w:pict></w:r>";
}

// Without the type attribute this would be a mere line break. It is a run, so it can stand in the
// same paragraph right after a text box.
constexpr const char *kPageBreak = "<w:r><w:br w:type=\"page\"/></w:r>";

// The section properties must be the last child of the body, where they apply to the whole text.
// The document refers to no other part by id, so it needs no relationships part of its own.
std::string docx(const std::string &body, const char *section) {
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
  return qz_test::storedZip(
      {{"[Content_Types].xml",
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"xml\" "
        "ContentType=\"application/xml\"/><Default Extension=\"rels\" "
        "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Override "
        "PartName=\"/word/document.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>"},
       {"_rels/.rels",
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
        "Id=\"rId1\" Type=\"" + rel + "officeDocument\" Target=\"word/document.xml\"/></Relationships>"},
       {"word/document.xml",
        std::string("<w:document ") + kWordNs + "><w:body>" + body + section + "</w:body></w:document>"}});
}

// A text document whose paragraph style "Break" starts its paragraphs on a new page.
std::string odt(const std::string &text) {
  // OpenDocument packaging wants the mimetype entry first and uncompressed, hence its place at the
  // head of the list.
  return qz_test::storedZip(
      {{"mimetype", "application/vnd.oasis.opendocument.text"},
       {"META-INF/manifest.xml",
        "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" "
        "manifest:version=\"1.2\"><manifest:file-entry manifest:full-path=\"/\" "
        "manifest:media-type=\"application/vnd.oasis.opendocument.text\"/><manifest:file-entry "
        "manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/></manifest:manifest>"},
       {"content.xml",
        "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
        "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
        "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
        "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" office:version=\"1.2\">"
        "<office:automatic-styles><style:style style:name=\"Break\" style:family=\"paragraph\">"
        "<style:paragraph-properties fo:break-before=\"page\"/></style:style></office:automatic-styles>"
        "<office:body><office:text>" + text + "</office:text></office:body></office:document-content>"}});
}

// The anchor is the attribute's value as the format spells it, "paragraph" or "char" here. The
// result belongs inside a text:p element.
std::string frame(const char *anchor, const std::string &text) {
  return std::string("<draw:frame draw:name=\"Box\" text:anchor-type=\"") + anchor +
         "\" svg:width=\"5cm\" svg:height=\"1.5cm\" svg:x=\"0cm\" svg:y=\"0cm\" draw:z-index=\"0\"><draw:text-box>"
         "<text:p>" + text + "</text:p></draw:text-box></draw:frame>";
}

class PdfBreaks : public tavelotest::Library {
 protected:
  // The base class has to set up the library before fonts are added to it. The expected strings
  // are read back from drawn glyphs, so the fonts must be in place before any export.
  void SetUp() override {
    tavelotest::Library::SetUp();
    installFonts({"/usr/share/fonts/truetype/dejavu/", "/usr/share/fonts/truetype/liberation/"});
  }
  // The text of each page of the document exported as PDF, white space runs as one space; empty when
  // pdftotext is missing.
  std::vector<std::string> pages(const std::string &name, const std::string &bytes) {
    if (!qz_test::haveCommand("pdftotext")) return {};
    std::string pdf = exportPdf(tempFile(name, bytes), name);
    if (pdf.empty()) return {};
    int status = 0;
    std::string out = qz_test::runCommand("pdftotext -enc UTF-8 '" + pdf + "' - 2>&1", &status);
    EXPECT_EQ(status, 0) << out;
    // Starting with one empty page keeps back() valid from the first character on. For example,
    // "First page\n\nBoxed\n\n\fSecond page\n\n\f" splits into "First page Boxed ", "Second page "
    // and an empty string, which is dropped below.
    std::vector<std::string> result(1);
    for (char ch : out) {
      if (ch == '\f') {
        result.emplace_back();
      } else if (ch == ' ' || ch == '\n') {
        // A space is added only after a character that is not one, so a run of blanks and newlines
        // shrinks to one and no page starts with a space.
        if (!result.back().empty() && result.back().back() != ' ') result.back() += ' ';
      } else {
        result.back() += ch;
      }
    }
    // pdftotext ends every page, the last one too, with a form feed.
    if (result.back().empty()) result.pop_back();
    // Runs are already collapsed, so removing one trailing space is enough. Blank pages stay in
    // the list as empty strings: a break made twice would show as an empty entry between the two
    // texts.
    for (std::string &page : result)
      if (!page.empty() && page.back() == ' ') page.pop_back();
    return result;
  }
};

// The box and the break share a paragraph in the DOCX cases, so the box's text is expected on the
// page where that paragraph starts and whatever follows the break on the next. The case with two
// boxes shows that a second break also advances by exactly one page. In the ODT cases the break
// comes from the style of the paragraph after the frame.
TEST_F(PdfBreaks, APageBreakAfterAFloatingTextBoxBreaksThePageOnce) {
  struct Case {
    const char *what;
    std::string name;
    std::string bytes;
    std::vector<std::string> expected;
  } const cases[] = {
      {"DOCX: the break ends the paragraph of the box", "box-break.docx",
       docx(paragraph("First page") + "<w:p>" + textBox("Boxed") + kPageBreak + "</w:p>" + paragraph("Second page"),
            kPage),
       {"First page Boxed", "Second page"}},
      {"DOCX: text follows the break in the paragraph of the box", "box-break-text.docx",
       docx(paragraph("First page") + "<w:p>" + textBox("Boxed") + kPageBreak + "<w:r><w:t>Second page</w:t></w:r></w:p>",
            kPage),
       {"First page Boxed", "Second page"}},
      {"DOCX: two boxes, each followed by a break", "boxes-breaks.docx",
       docx(paragraph("First page") + "<w:p>" + textBox("Boxed") + kPageBreak + "</w:p>" + paragraph("Second page") +
                "<w:p>" + textBox("Again") + kPageBreak + "</w:p>" + paragraph("Third page"),
            kPage),
       {"First page Boxed", "Second page Again", "Third page"}},
      {"ODT: a paragraph that breaks before it follows a frame anchored to the paragraph", "frame-break.odt",
       odt("<text:p>First page</text:p><text:p>" + frame("paragraph", "Boxed") +
           "</text:p><text:p text:style-name=\"Break\">Second page</text:p>"),
       {"First page Boxed", "Second page"}},
      {"ODT: the frame is anchored to a character", "char-frame-break.odt",
       odt("<text:p>First page</text:p><text:p>" + frame("char", "Boxed") +
           "</text:p><text:p text:style-name=\"Break\">Second page</text:p>"),
       {"First page Boxed", "Second page"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> got = pages(c.name, c.bytes);
    // Skipping leaves the whole test, not just this case; a missing tool would affect the
    // remaining cases alike.
    if (got.empty()) GTEST_SKIP() << "no pdftotext";
    EXPECT_EQ(got, c.expected);
  }
}

TEST_F(PdfBreaks, AColumnBreakMovesToTheNextColumnOfThePage) {
  std::vector<std::string> got =
      pages("column-break.docx", docx("<w:p><w:r><w:t>Left column</w:t></w:r><w:r><w:br w:type=\"column\"/></w:r>"
                                      "<w:r><w:t>Right column</w:t></w:r></w:p>",
                                      kTwoColumns));
  if (got.empty()) GTEST_SKIP() << "no pdftotext";
  // One element means one page: a column break treated as a page break would give two strings.
  EXPECT_EQ(got, std::vector<std::string>{"Left column Right column"});
}

}  // namespace
