// The writers' XML helpers: empty elements with attributes, the namespace sets on a root element, and
// their errors; UTF-16 to UTF-8 text.
#include "wordexport/xmlutil.h"

#include "fs/file.h"
#include "pal/mem.h"
#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Drives the XML helpers through a real writer over a scratch file and compares the bytes read
// back with literal text. Each writer test passes a lambda to written, which sets up file and
// writer, runs it and tears both down. The lambda's result comes back through err, so a test can
// check an error code together with the partial output.
class ExportXml : public qz_test::EngineTest {
 protected:
  ExportXml() : qz_test::EngineTest("qzwexml") {}

  // Runs write on a writer over a file and gives what it wrote, with the result of write in *err.
  template <typename Write>
  std::string written(Write write, long *err) {
    // A test may call written twice on the same path; without truncation the tail of a longer
    // first output could survive behind a shorter second one.
    File *f = openFile(path("out.xml"), File_Flag_Truncate);
    EXPECT_NE(f, nullptr);
    XmlWriter *w = nullptr;
    EXPECT_EQ(XmlWriter_createFromFile(ctx_, f, &w), 0);
    *err = write(w);
    // The writer goes before the file it writes to, and the file is closed before it is read back.
    // Destroying must succeed even after a failed write.
    EXPECT_EQ(XmlWriter_destroy(w), 0);
    File_close(f);
    return qz_test::readFile(path("out.xml"));
  }
};

TEST_F(ExportXml, ElementWithAttributesInOrderAndShortForm) {
  long err = -1;
  std::string out = written(
      [](XmlWriter *w) {
        // The count is of name and value pairs, so 3 takes six strings.
        return Export_writeElementWithAttrs(w, "w:ind", 3, "w:left", "720", "w:hanging", "360", "w:x", "a&b");
      },
      &err);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(out, "<w:ind w:left=\"720\" w:hanging=\"360\" w:x=\"a&amp;b\"/>");

  out = written([](XmlWriter *w) { return Export_writeElementWithAttrs(w, "w:bidi", 0); }, &err);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(out, "<w:bidi/>");
}

TEST_F(ExportXml, ElementErrors) {
  long err = -1;
  std::string out = written([](XmlWriter *w) { return Export_writeElementWithAttrs(w, "w:b", -1); }, &err);
  EXPECT_EQ(err, 8);
  EXPECT_EQ(out, "");
  out = written([](XmlWriter *w) { return Export_writeElementWithAttrs(w, nullptr, 0); }, &err);
  EXPECT_EQ(err, 16);
  EXPECT_EQ(Export_writeElementWithAttrs(nullptr, "w:b", 0), 16);
  // A null attribute name fails after the start tag; the element stays open for the caller to abandon.
  out = written(
      [](XmlWriter *w) { return Export_writeElementWithAttrs(w, "w:b", 1, static_cast<const char *>(nullptr), "1"); },
      &err);
  EXPECT_EQ(err, 16);
  EXPECT_EQ(out, "<w:b");
}

TEST_F(ExportXml, NamespaceSetsGoOnTheRootElement) {
  long err = -1;
  std::string out = written(
      [](XmlWriter *w) {
        // Called before any element is open: the declarations land on the next element started.
        long e = Export_writeXmlNamespace(w);
        if (e == 0) e = XmlWriter_startElement(w, "w:document");
        if (e == 0) e = XmlWriter_endDocument(w);
        return e;
      },
      &err);
  ASSERT_EQ(err, 0);
  // With start position 0, rfind can match only at index 0, which makes this a prefix test.
  EXPECT_EQ(out.rfind("<w:document xmlns:mo=\"http://schemas.microsoft.com/office/mac/office/2008/main\"", 0), 0u)
      << out;
  EXPECT_NE(out.find(" xmlns:wps=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\"/>"),
            std::string::npos)
      << out;
  // The element name precedes every declaration, so even the first match lies above 0; strictly
  // rising positions then prove table order.
  size_t last = 0;
  for (const Export_Namespace &ns : Export_WordmlNamespaces) {
    size_t at = out.find(std::string(" xmlns:") + ns.prefix + "=\"" + ns.uri + "\"");
    ASSERT_NE(at, std::string::npos) << ns.prefix;
    EXPECT_GT(at, last) << ns.prefix << " out of order";
    last = at;
  }

  out = written(
      [](XmlWriter *w) {
        long e = Export_writeXmlNamespaceOdt(w);
        if (e == 0) e = XmlWriter_startElement(w, "office:document-content");
        if (e == 0) e = XmlWriter_endDocument(w);
        return e;
      },
      &err);
  ASSERT_EQ(err, 0);
  EXPECT_EQ(out.rfind("<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\"", 0),
            0u);
  EXPECT_NE(out.find("xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\"/>"), std::string::npos);
  EXPECT_EQ(Export_writeXmlNamespace(nullptr), 16);
  EXPECT_EQ(Export_writeXmlNamespaceOdt(nullptr), 16);
}

// U+1F600 is a surrogate pair in UTF-16 and becomes one four-byte sequence, while an unpaired half
// becomes U+FFFD (EF BF BD) and its neighbour survives.
TEST(ExportUtf8, ExactCopiesAndReplacedSurrogates) {
  const struct {
    std::u16string in;
    std::string out;
  } cases[] = {
      {u"", ""},
      {u"plain", "plain"},
      {u"caf\u00e9 \u20ac", "caf\xc3\xa9 \xe2\x82\xac"},
      {u"\U0001F600", "\xf0\x9f\x98\x80"},
      {std::u16string(1, char16_t(0xD800)) + u"x", "\xef\xbf\xbdx"},
      {u"x" + std::u16string(1, char16_t(0xDC00)), "x\xef\xbf\xbd"},
  };
  for (const auto &c : cases) {
    char *out = nullptr;
    ASSERT_EQ(Export_getUtf8FromUnicode(c.in.c_str(), &out), 0);
    // Empty input must still give a string, not null, since std::string cannot be built from null.
    EXPECT_EQ(std::string(out), c.out);
    Pal_Mem_free(out);
  }
  // A non-null marker, never dereferenced, shows that the failing call itself clears the output.
  char *out = reinterpret_cast<char *>(1);
  EXPECT_EQ(Export_getUtf8FromUnicode(nullptr, &out), 16);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(Export_getUtf8FromUnicode(u"x", nullptr), 16);
}

}  // namespace
