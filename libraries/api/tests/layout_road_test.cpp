// A document loaded through the library is laid out into the page store, and the page count waits for it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "api/tavelo.h"
#include "tavelo_fixture.h"

namespace {

// Both tests write a small file, load it with the type left unknown, and take the page count under
// a watchdog, so that a wait that never ends is caught. The text document goes on to a PDF export,
// whose page size is read back from pdfinfo's output.
class LayoutRoad : public tavelotest::Library {};

TEST_F(LayoutRoad, AnXmlDocumentIsLaidOut) {
  std::string path = tempFile("road.xml", "<?xml version=\"1.0\"?><doc><p>One</p><p>Two</p></doc>");
  TaveloDoc *doc = nullptr;
  ASSERT_EQ(TaveloLib_loadDocument(lib_, path.c_str(), TaveloDocType_Unknown, nullptr, nullptr, nullptr, &doc), 0);
  int count = -1;
  {
    tavelotest::Watchdog watchdog("TaveloDoc_getNumPages");
    EXPECT_EQ(TaveloDoc_getNumPages(doc, &count), 0);
  }
  EXPECT_EQ(count, 1);
  TaveloDoc_destroy(doc);
}

TEST_F(LayoutRoad, APlainTextDocumentBecomesPagesOfTheTextSize) {
  std::string path = tempFile("road.txt", "Plain text, one page of it.\nhttps://example.com/a link\n");
  EXPECT_EQ(TaveloLib_getDocTypeFromFileContents(lib_, path.c_str()), TaveloDocType_TXT);
  TaveloDoc *doc = nullptr;
  ASSERT_EQ(TaveloLib_loadDocument(lib_, path.c_str(), TaveloDocType_Unknown, nullptr, nullptr, nullptr, &doc), 0);
  int count = -1;
  {
    tavelotest::Watchdog watchdog("TaveloDoc_getNumPages");
    EXPECT_EQ(TaveloDoc_getNumPages(doc, &count), 0);
  }
  EXPECT_EQ(count, 1);
  // The empty file only reserves a path for the export to write to.
  std::string pdf = tempFile("road.pdf", "");
  int state = -1;
  {
    tavelotest::Watchdog watchdog("TaveloDoc_exportAsPDFSync");
    EXPECT_EQ(TaveloDoc_exportAsPDFSync(doc, pdf.c_str(), kTaveloSaveDirect, &state), 0);
  }
  EXPECT_EQ(state, 0);
  TaveloDoc_destroy(doc);
  // The skip comes after the library's own checks, so those run even where pdfinfo is missing.
  if (std::system("command -v pdfinfo >/dev/null 2>&1") != 0) GTEST_SKIP() << "pdfinfo is not installed";
  std::string info = tempFile("road.info", "");
  ASSERT_EQ(std::system(("pdfinfo '" + pdf + "' >'" + info + "'").c_str()), 0);
  std::ifstream in(info);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // At 72 points to the inch, 595.44 by 864 points is 8.27 by 12 inches. The run of spaces is part
  // of the match.
  EXPECT_NE(text.find("Page size:       595.44 x 864 pts"), std::string::npos) << text;
}

}  // namespace
