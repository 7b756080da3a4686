// The XML writer on a part of a package being written: once the package layer is up, the writer's bytes
// land in the part and read back from the archive.
#include "opc_test_support.h"
#include "xml/xml_writer.h"

#include <gtest/gtest.h>

namespace {

using namespace opc_test;

using OpcXmlWriterTest = OpcTest;

// The expected text is built beside the writer calls, so the final comparison is byte for byte and
// covers the declaration, the namespace prefix and the escaping of "&".
TEST_F(OpcXmlWriterTest, AWriterOnAPartFillsItAndTheArchiveReadsItBack) {
  ASSERT_EQ(Opc_initialise(), 0);
  Opc *out = createPackage("written.docx");
  ASSERT_NE(out, nullptr);
  Opc_Part *part = nullptr;
  ASSERT_EQ(Opc_Part_create(out, u"/word/document.xml", &part), 0);
  XmlWriter *w = nullptr;
  ASSERT_EQ(XmlWriter_createFromOpcPart(ctx_, part, &w), 0);
  const char *kW = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
  std::string expected = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<w:document xmlns:w=\"" +
                         std::string(kW) + "\"><w:body>";
  EXPECT_EQ(XmlWriter_startDocument(w, nullptr, nullptr, "yes"), 0);
  EXPECT_EQ(XmlWriter_namespace(w, kW, "w"), 0);
  EXPECT_EQ(XmlWriter_startElementNS(w, kW, "document"), 0);
  EXPECT_EQ(XmlWriter_startElementNS(w, kW, "body"), 0);
  // Each paragraph comes to 44 to 46 bytes, so the part grows to about 18 KB and readPart, with
  // its default 777-byte buffer, needs many reads to fetch it.
  for (int i = 0; i < 400; ++i) {
    std::string text = "Paragraph " + std::to_string(i) + " & more";
    XmlWriter_startElementNS(w, kW, "p");
    XmlWriter_startElementNS(w, kW, "t");
    XmlWriter_characters(w, text.data(), text.size());
    expected += "<w:p><w:t>Paragraph " + std::to_string(i) + " &amp; more</w:t></w:p>";
    XmlWriter_endElement(w);
    XmlWriter_endElement(w);
  }
  expected += "</w:body></w:document>";
  // The body and document elements are still open here, and the expected text counts on this call
  // to write both end tags.
  EXPECT_EQ(XmlWriter_endDocument(w), 0);
  EXPECT_EQ(XmlWriter_destroy(w), 0);
  // The writer goes before its part and the part before its package; closePackage also closes the
  // file, so the archive is complete when reopened.
  ASSERT_EQ(Opc_Part_close(part), 0);
  ASSERT_EQ(closePackage(out), 0);

  Opc *in = nullptr;
  ASSERT_EQ(openPackageFile(path("written.docx"), &in), 0);
  Bytes back;
  ASSERT_EQ(readPart(in, u"/word/document.xml", &back), 0);
  EXPECT_EQ(back, expected);
}

}  // namespace
