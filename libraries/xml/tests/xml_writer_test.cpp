// The XML writer: tag structure and empty elements, namespace scopes and prefixes, escaping of text and
// attribute values, output to parts and files, and its error codes. Everything written is held against
// xmllint when it is installed.
#include "xml/xml_writer.h"

#include "pal/heap.h"
#include "writer_test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

namespace {

using namespace writer_test;

// Runs sequences of writer calls against an in-memory Opc_Part and compares the bytes with exact
// strings, with xmllint's verdict and, in some tests, with what a parser reads back. The tables
// pair a lambda of calls with the output expected, and each case gets a fresh part and writer, so
// no scope or error carries over. A test that checks destroy's result passes it w.release(), so
// the smart pointer does not destroy the writer again. The later tests cover misuse, refused
// writes, escaping, random content and a heap that may not grow.
constexpr const char *kW = "http://schemas.example.org/wordml";
// The two URIs must differ: several tests bind one prefix to each in turn and expect the names to
// be told apart.
constexpr const char *kR = "http://schemas.example.org/relationships";

// Passes the string's full size, so an empty string is still a call, with length 0. The result
// code comes back as text.
std::string chars(XmlWriter *w, const std::string &s) {
  return std::to_string(XmlWriter_characters(w, s.data(), s.size()));
}

// The lambda returns nothing, so a call that fails inside it shows only in the bytes or in
// destroy's result.
struct StructureCase {
  const char *title;
  std::function<void(XmlWriter *)> write;
  std::string expected;
};

// A start tag stays open, without its closing bracket, until content arrives. An end that finds it
// still open writes "/>"; otherwise it writes a full end tag.
TEST(XmlWriterStructure, ElementsEndEmptyOnlyWhenNothingWasWrittenInside) {
  const StructureCase cases[] = {
      {"empty", [](XmlWriter *w) { XmlWriter_startElement(w, "a"), XmlWriter_endElement(w); }, "<a/>"},
      {"text",
       [](XmlWriter *w) {
         XmlWriter_startElement(w, "a");
         chars(w, "x");
         XmlWriter_endElement(w);
       },
       "<a>x</a>"},
      {"child",
       [](XmlWriter *w) {
         XmlWriter_startElement(w, "a");
         XmlWriter_startElement(w, "b");
         XmlWriter_endElement(w);
         XmlWriter_endElement(w);
       },
       "<a><b/></a>"},
      {"empty characters still count as content",
       [](XmlWriter *w) {
         XmlWriter_startElement(w, "a");
         // A call of length 0 writes no text but still closes the start tag, so the element ends
         // as "<a></a>" and not "<a/>".
         chars(w, "");
         XmlWriter_endElement(w);
       },
       "<a></a>"},
      {"attributes then child",
       [](XmlWriter *w) {
         XmlWriter_startElement(w, "a");
         XmlWriter_attribute(w, "x", "1");
         // The array alternates names and values, and a null in a name's place ends it: four
         // strings give two attributes.
         const char *pairs[] = {"y", "2", "z", "3", nullptr};
         XmlWriter_attributes(w, pairs);
         XmlWriter_startElement(w, "b");
         // An empty value is written as q="" and not dropped.
         XmlWriter_attribute(w, "q", "");
         XmlWriter_endElement(w);
         XmlWriter_endElement(w);
       },
       "<a x=\"1\" y=\"2\" z=\"3\"><b q=\"\"/></a>"},
      {"a NUL byte ends characters before the length",
       [](XmlWriter *w) {
         XmlWriter_startElement(w, "a");
         // The length covers all five bytes, yet output stops at the NUL after "ab". Whichever
         // comes first, NUL or length, ends the text.
         XmlWriter_characters(w, "ab\0cd", 5);
         XmlWriter_endElement(w);
       },
       "<a>ab</a>"},
      {"characters stop at the length",
       [](XmlWriter *w) {
         XmlWriter_startElement(w, "a");
         XmlWriter_characters(w, "abcdef", 3);
         XmlWriter_endElement(w);
       },
       "<a>abc</a>"},
      {"text is written as markup",
       [](XmlWriter *w) {
         XmlWriter_startElement(w, "a");
         // Nothing in this string is escaped, so the caller must pass balanced markup with its
         // entities already in place.
         XmlWriter_text(w, "<b c=\"d\">e &amp; f</b>");
         XmlWriter_endElement(w);
       },
       "<a><b c=\"d\">e &amp; f</b></a>"},
      {"end document closes everything innermost first",
       [](XmlWriter *w) {
         XmlWriter_startElement(w, "a");
         XmlWriter_startElement(w, "b");
         XmlWriter_startElement(w, "c");
         chars(w, "t");
         // Three elements are open and none was ended by hand; endDocument writes the end tags of
         // c, b and a in that order.
         XmlWriter_endDocument(w);
       },
       "<a><b><c>t</c></b></a>"},
      {"default declaration",
       [](XmlWriter *w) {
         // A null version gives 1.0 and a null encoding gives UTF-8, while a null standalone
         // leaves that attribute out. The declaration ends with CR LF.
         XmlWriter_startDocument(w, nullptr, nullptr, nullptr);
         XmlWriter_startElement(w, "a");
         XmlWriter_endElement(w);
       },
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<a/>"},
      {"declaration with every part given",
       [](XmlWriter *w) {
         // The encoding name is copied as given, so "utf-8" stays in lower case.
         XmlWriter_startDocument(w, "1.0", "utf-8", "yes");
         XmlWriter_startElement(w, "a");
         XmlWriter_endElement(w);
       },
       "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\r\n<a/>"},
  };
  for (const StructureCase &c : cases) {
    Opc_Part part;
    WriterPtr w = partWriter(&part);
    ASSERT_NE(w, nullptr);
    c.write(w.get());
    // Destroy is called by hand because its result carries any write error; release() gives up
    // ownership first.
    EXPECT_EQ(XmlWriter_destroy(w.release()), 0);
    EXPECT_EQ(part.bytes, c.expected) << c.title;
    EXPECT_WELL_FORMED(part.bytes);
  }
}

// Tests the check itself: if xmllint passed this crossed nesting, each EXPECT_WELL_FORMED here
// would prove nothing. The helper's result is empty when the tool is not installed, and the test
// is then skipped.
TEST(XmlWriterStructure, TheLintHelperRefusesMalformedXml) {
  auto lint = xmllint("<a><b></a>");
  if (!lint) GTEST_SKIP() << "xmllint is not installed";
  EXPECT_FALSE(lint->wellFormed);
}

// The codes of the interesting calls are joined in decimal with spaces, such as "0 35328", so one
// string comparison covers them all. Cases with no code to check return an empty string.
struct NamespaceCase {
  const char *title;
  std::function<std::string(XmlWriter *)> write;  // the results of the calls, for the ones that matter
  std::string results;
  std::string expected;
};

// Where a declaration goes depends on the state of the start tag. With one open it is written
// there; otherwise it waits for the next start tag. Either way it goes out of scope when the
// element carrying it ends.
TEST(XmlWriterNamespaces, DeclarationsArePlacedAndScopedAndPrefixesResolved) {
  const NamespaceCase cases[] = {
      {"declarations made before the root go on the root",
       [](XmlWriter *w) {
         // Both declarations wait for the root and are written on it in the order of the calls.
         // The root's own name can already use one of them.
         XmlWriter_namespace(w, kW, "w");
         XmlWriter_namespace(w, kR, "r");
         std::string r = std::to_string(XmlWriter_startElementNS(w, kW, "document"));
         r += " " + std::to_string(XmlWriter_attributeNS(w, kR, "id", "rId1"));
         XmlWriter_startElementNS(w, kW, "body");
         XmlWriter_endDocument(w);
         return r;
       },
       "0 0",
       "<w:document xmlns:w=\"" + std::string(kW) + "\" xmlns:r=\"" + kR + "\" r:id=\"rId1\"><w:body/></w:document>"},
      {"a declaration into an open start tag is written at once, after its attributes",
       [](XmlWriter *w) {
         XmlWriter_startElement(w, "a");
         XmlWriter_attribute(w, "x", "1");
         // The start tag of a is still open, so the declaration follows x="1" on a itself and b
         // can use the prefix.
         XmlWriter_namespace(w, kW, "w");
         std::string r = std::to_string(XmlWriter_startElementNS(w, kW, "b"));
         XmlWriter_endDocument(w);
         return r;
       },
       "0", "<a x=\"1\" xmlns:w=\"" + std::string(kW) + "\"><w:b/></a>"},
      {"a declaration after the start tag closed goes on the next start tag and leaves with it",
       [](XmlWriter *w) {
         XmlWriter_startElement(w, "a");
         // The text closes a's start tag, so the declaration after it has to wait for b.
         chars(w, "t");
         XmlWriter_namespace(w, kW, "w");
         std::string r = std::to_string(XmlWriter_startElementNS(w, kW, "b"));
         XmlWriter_endElement(w);
         // The declaration left scope when b ended, so c is refused with 35328, the code for an
         // undeclared namespace, and nothing is written for it.
         r += " " + std::to_string(XmlWriter_startElementNS(w, kW, "c"));
         XmlWriter_endDocument(w);
         return r;
       },
       "0 35328", "<a>t<w:b xmlns:w=\"" + std::string(kW) + "\"/></a>"},
      {"the inner of two declarations of a URI names inside it, the outer again after it",
       [](XmlWriter *w) {
         XmlWriter_namespace(w, kW, "p");
         XmlWriter_startElementNS(w, kW, "a");
         chars(w, "t");
         // A second prefix for the same URI. Lookup takes the innermost declaration, so b and c
         // are written with q; once b has ended, p is found again for d.
         XmlWriter_namespace(w, kW, "q");
         XmlWriter_startElementNS(w, kW, "b");
         XmlWriter_startElementNS(w, kW, "c");
         XmlWriter_endElement(w);
         XmlWriter_endElement(w);
         XmlWriter_startElementNS(w, kW, "d");
         XmlWriter_endDocument(w);
         return std::string();
       },
       "", "<p:a xmlns:p=\"" + std::string(kW) + "\">t<q:b xmlns:q=\"" + kW + "\"><q:c/></q:b><p:d/></p:a>"},
      {"a prefix bound again to another URI is not used for the first one",
       [](XmlWriter *w) {
         XmlWriter_namespace(w, kW, "p");
         XmlWriter_startElementNS(w, kW, "a");
         chars(w, "t");
         XmlWriter_namespace(w, kR, "p");
         XmlWriter_startElementNS(w, kR, "b");
         // The declaration of p for kW is still in scope, but inside b the prefix means kR.
         // Writing p:inner would put the element in the wrong namespace, so the start is refused.
         std::string r = std::to_string(XmlWriter_startElementNS(w, kW, "inner"));
         // Since inner was never opened, this ends b. The prefix p then means kW again and c
         // succeeds.
         XmlWriter_endElement(w);
         r += " " + std::to_string(XmlWriter_startElementNS(w, kW, "c"));
         XmlWriter_endDocument(w);
         return r;
       },
       "35328 0", "<p:a xmlns:p=\"" + std::string(kW) + "\">t<p:b xmlns:p=\"" + kR + "\"/><p:c/></p:a>"},
      {"the default namespace names without a prefix",
       [](XmlWriter *w) {
         // The default declaration also reaches child elements, so Relationship needs neither a
         // prefix nor a declaration of its own.
         XmlWriter_defaultNamespace(w, kR);
         XmlWriter_startElementNS(w, kR, "Relationships");
         XmlWriter_startElementNS(w, kR, "Relationship");
         XmlWriter_attribute(w, "Id", "rId1");
         XmlWriter_endDocument(w);
         return std::string();
       },
       "", "<Relationships xmlns=\"" + std::string(kR) + "\"><Relationship Id=\"rId1\"/></Relationships>"},
      {"the xml prefix is always declared and never written",
       [](XmlWriter *w) {
         XmlWriter_startElement(w, "t");
         std::string r =
             std::to_string(XmlWriter_attributeNS(w, "http://www.w3.org/XML/1998/namespace", "space", "preserve"));
         chars(w, " x ");
         XmlWriter_endElement(w);
         return r;
       },
       "0", "<t xml:space=\"preserve\"> x </t>"},
      {"a failed start leaves the enclosing element as it was",
       [](XmlWriter *w) {
         XmlWriter_startElement(w, "a");
         // The namespace is unknown, so b is neither opened nor written, and a's start tag stays
         // open. The attribute therefore lands on a, the first end closes a, and the second finds
         // nothing open and gives 35329.
         std::string r = std::to_string(XmlWriter_startElementNS(w, kW, "b"));
         XmlWriter_attribute(w, "x", "1");
         r += " " + std::to_string(XmlWriter_endElement(w));
         r += " " + std::to_string(XmlWriter_endElement(w));
         return r;
       },
       "35328 0 35329", "<a x=\"1\"/>"},
      {"a URI holding markup characters is escaped in its declaration",
       [](XmlWriter *w) {
         // The URI is matched in its raw form, so startElementNS must be given the same unescaped
         // string. Escaping applies only to the bytes written.
         XmlWriter_namespace(w, "urn:a&b\"c", "p");
         XmlWriter_startElementNS(w, "urn:a&b\"c", "e");
         XmlWriter_endElement(w);
         return std::string();
       },
       "", "<p:e xmlns:p=\"urn:a&amp;b&quot;c\"/>"},
  };
  for (const NamespaceCase &c : cases) {
    Opc_Part part;
    WriterPtr w = partWriter(&part);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(c.write(w.get()), c.results) << c.title;
    EXPECT_EQ(XmlWriter_destroy(w.release()), 0);
    EXPECT_EQ(part.bytes, c.expected) << c.title;
    EXPECT_WELL_FORMED(part.bytes);
  }
}

TEST(XmlWriterNamespaces, NamesReadBackInTheirNamespaces) {
  Opc_Part part;
  WriterPtr w = partWriter(&part);
  XmlWriter_namespace(w.get(), kW, "w");
  XmlWriter_startElementNS(w.get(), kW, "document");
  // Into the open start tag, a second binding of the prefix would repeat the attribute; it is refused.
  EXPECT_EQ(XmlWriter_namespace(w.get(), kR, "w"), XmlWriter_Err_BadArgument);
  EXPECT_EQ(XmlWriter_namespace(w.get(), kW, "w"), 0);  // the same binding again is dropped
  // Empty text closes the document's start tag without adding content, so the prefix can be bound
  // again for the next element.
  chars(w.get(), "");
  XmlWriter_namespace(w.get(), kR, "w");
  XmlWriter_startElementNS(w.get(), kR, "rel");
  // While rel is open, w means kR, so the attribute is read back in kR even though the root bound
  // the same prefix to kW.
  XmlWriter_attributeNS(w.get(), kR, "id", "1");
  XmlWriter_endElement(w.get());
  // With rel ended, w means kW again; a lookup that still used rel's binding would fail here or
  // put body in kR.
  XmlWriter_startElementNS(w.get(), kW, "body");
  XmlWriter_endDocument(w.get());
  ASSERT_EQ(XmlWriter_destroy(w.release()), 0);
  // The log names elements and attributes by URI and not by prefix, so a right-looking prefix
  // bound to the wrong URI would show. A start begins with "<" and lists its attributes, an end
  // begins with ">", and the declarations do not appear.
  std::vector<std::string> expected = {
      "<" + std::string(kW) + ":document", "<" + std::string(kR) + ":rel " + kR + ":id=1",
      ">" + std::string(kR) + ":rel",      "<" + std::string(kW) + ":body",
      ">" + std::string(kW) + ":body",     ">" + std::string(kW) + ":document"};
  EXPECT_EQ(readBack(part.bytes), expected);
}

// An attribute without a prefix is in no namespace, so one whose URI is bound only as the default must get a
// prefix; the prefix made must not take over one that names something else in scope.
TEST(XmlWriterNamespaces, AttributesInTheDefaultNamespaceGetAPrefixOfTheirOwn) {
  const NamespaceCase cases[] = {
      {"bound only as the default",
       [](XmlWriter *w) {
         XmlWriter_defaultNamespace(w, kR);
         XmlWriter_startElementNS(w, kR, "Relationship");
         // The start tag is still open, so a declaration of ns0 can be added to it just before the
         // attribute that needs it.
         std::string r = std::to_string(XmlWriter_attributeNS(w, kR, "Id", "rId1"));
         // The prefix made for Id serves here too, so the declaration is not repeated; the child
         // below finds it in scope as well.
         r += " " + std::to_string(XmlWriter_attributeNS(w, kR, "Type", "t"));
         XmlWriter_startElementNS(w, kR, "child");
         r += " " + std::to_string(XmlWriter_attributeNS(w, kR, "x", "1"));
         XmlWriter_endDocument(w);
         return r;
       },
       "0 0 0",
       "<Relationship xmlns=\"" + std::string(kR) + "\" xmlns:ns0=\"" + kR + "\" ns0:Id=\"rId1\" ns0:Type=\"t\">" +
           "<child ns0:x=\"1\"/></Relationship>"},
      {"the made prefix passes over those in scope",
       [](XmlWriter *w) {
         // Takes ns0 for another URI, so the made prefix has to move on to ns1. Declaring ns0
         // again on rel would hide the outer meaning.
         XmlWriter_namespace(w, kW, "ns0");
         XmlWriter_startElementNS(w, kW, "document");
         chars(w, "");
         XmlWriter_defaultNamespace(w, kR);
         XmlWriter_startElementNS(w, kR, "rel");
         std::string r = std::to_string(XmlWriter_attributeNS(w, kR, "id", "1"));
         XmlWriter_endElement(w);
         // Both declarations of the URI left with the element that carried them.
         XmlWriter_startElementNS(w, kW, "body");
         // Neither the default declaration nor ns1 outlives rel. A prefix is made only for a URI
         // that is in scope as the default, so this one is refused.
         r += " " + std::to_string(XmlWriter_attributeNS(w, kR, "id", "2"));
         XmlWriter_endDocument(w);
         return r;
       },
       "0 35328",
       "<ns0:document xmlns:ns0=\"" + std::string(kW) + "\"><rel xmlns=\"" + kR + "\" xmlns:ns1=\"" + kR +
           "\" ns1:id=\"1\"/><ns0:body/></ns0:document>"},
      {"a prefix in scope for the URI is used, the default namespace notwithstanding",
       [](XmlWriter *w) {
         XmlWriter_namespace(w, kR, "r");
         XmlWriter_defaultNamespace(w, kR);
         // The URI has two declarations on this tag. The element takes the default, which was
         // declared last, while the attribute has to take r.
         XmlWriter_startElementNS(w, kR, "a");
         std::string r = std::to_string(XmlWriter_attributeNS(w, kR, "id", "1"));
         XmlWriter_endElement(w);
         return r;
       },
       "0", "<a xmlns:r=\"" + std::string(kR) + "\" xmlns=\"" + kR + "\" r:id=\"1\"/>"},
  };
  for (const NamespaceCase &c : cases) {
    Opc_Part part;
    WriterPtr w = partWriter(&part);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(c.write(w.get()), c.results) << c.title;
    EXPECT_EQ(XmlWriter_destroy(w.release()), 0);
    EXPECT_EQ(part.bytes, c.expected) << c.title;
    EXPECT_WELL_FORMED(part.bytes);
  }
  // Read back with namespaces, the attribute is in the URI's namespace.
  Opc_Part part;
  WriterPtr w = partWriter(&part);
  XmlWriter_defaultNamespace(w.get(), kR);
  XmlWriter_startElementNS(w.get(), kR, "rel");
  XmlWriter_attributeNS(w.get(), kR, "id", "1");
  XmlWriter_endDocument(w.get());
  ASSERT_EQ(XmlWriter_destroy(w.release()), 0);
  // The attribute appears with its URI, which shows that the made prefix was both declared and
  // bound correctly.
  EXPECT_EQ(readBack(part.bytes), (std::vector<std::string>{"<" + std::string(kR) + ":rel " + kR + ":id=1",
                                                            ">" + std::string(kR) + ":rel"}));
}

TEST(XmlWriterErrors, MisuseGivesItsCodeAndWritesNothing) {
  Opc_Part part;
  WriterPtr w = partWriter(&part);
  XmlWriter *x = w.get();
  EXPECT_EQ(XmlWriter_endElement(x), XmlWriter_Err_NoOpenElement);
  EXPECT_EQ(XmlWriter_attribute(x, "a", "b"), XmlWriter_Err_NoOpenStartTag);
  const char *pairs[] = {"a", "b", nullptr};
  EXPECT_EQ(XmlWriter_attributes(x, pairs), XmlWriter_Err_NoOpenStartTag);
  // Both errors apply here, as no tag is open and the URI is undeclared; the missing start tag is
  // the one reported.
  EXPECT_EQ(XmlWriter_attributeNS(x, kW, "a", "b"), XmlWriter_Err_NoOpenStartTag);
  EXPECT_EQ(XmlWriter_startElementNS(x, kW, "a"), XmlWriter_Err_UndeclaredNamespace);
  // Ending a document that has nothing open is no error and writes nothing.
  EXPECT_EQ(XmlWriter_endDocument(x), 0);
  EXPECT_EQ(part.bytes, "");

  ASSERT_EQ(XmlWriter_startElement(x, "a"), 0);
  // Now a start tag is open, so the undeclared namespace is what gets reported.
  EXPECT_EQ(XmlWriter_attributeNS(x, kW, "b", "c"), XmlWriter_Err_UndeclaredNamespace);
  chars(x, "t");
  // The text has closed the start tag, so an attribute comes too late although the element is
  // still open.
  EXPECT_EQ(XmlWriter_attribute(x, "a", "b"), XmlWriter_Err_NoOpenStartTag);
  EXPECT_EQ(XmlWriter_endElement(x), 0);
  EXPECT_EQ(XmlWriter_endElement(x), XmlWriter_Err_NoOpenElement);
  EXPECT_WELL_FORMED(part.bytes);
}

TEST(XmlWriterErrors, NullArgumentsAreRefused) {
  Opc_Part part;
  WriterPtr w = partWriter(&part);
  XmlWriter *x = w.get();
  XmlWriter *out = nullptr;
  // The null context is not what is refused here, since a part writer can be created without one.
  // This call fails for the null part and the next for the null place to put the writer.
  EXPECT_EQ(XmlWriter_createFromOpcPart(nullptr, nullptr, &out), XmlWriter_Err_BadArgument);
  EXPECT_EQ(XmlWriter_createFromOpcPart(nullptr, &part, nullptr), XmlWriter_Err_BadArgument);
  EXPECT_EQ(XmlWriter_createFromFile(nullptr, nullptr, &out), XmlWriter_Err_BadArgument);
  EXPECT_EQ(XmlWriter_startDocument(nullptr, nullptr, nullptr, nullptr), XmlWriter_Err_BadArgument);
  EXPECT_EQ(XmlWriter_endDocument(nullptr), XmlWriter_Err_BadArgument);
  EXPECT_EQ(XmlWriter_startElement(x, nullptr), XmlWriter_Err_BadArgument);
  EXPECT_EQ(XmlWriter_startElementNS(x, kW, nullptr), XmlWriter_Err_BadArgument);
  EXPECT_EQ(XmlWriter_endElement(nullptr), XmlWriter_Err_BadArgument);
  EXPECT_EQ(XmlWriter_namespace(x, nullptr, "p"), XmlWriter_Err_BadArgument);
  EXPECT_EQ(XmlWriter_namespace(x, kW, nullptr), XmlWriter_Err_BadArgument);
  // An empty prefix is refused and not taken as the default namespace, which has a call of its
  // own.
  EXPECT_EQ(XmlWriter_namespace(x, kW, ""), XmlWriter_Err_BadArgument);
  EXPECT_EQ(XmlWriter_defaultNamespace(x, nullptr), XmlWriter_Err_BadArgument);
  // The attribute checks below need an open start tag, or they could get the no-start-tag code
  // instead of the one for a bad argument.
  ASSERT_EQ(XmlWriter_startElement(x, "a"), 0);
  EXPECT_EQ(XmlWriter_attribute(x, "a", nullptr), XmlWriter_Err_BadArgument);
  EXPECT_EQ(XmlWriter_attribute(x, nullptr, "b"), XmlWriter_Err_BadArgument);
  EXPECT_EQ(XmlWriter_attributes(x, nullptr), XmlWriter_Err_BadArgument);
  EXPECT_EQ(XmlWriter_attributeNS(x, nullptr, "a", "b"), XmlWriter_Err_BadArgument);
  EXPECT_EQ(XmlWriter_characters(x, nullptr, 1), XmlWriter_Err_BadArgument);
  EXPECT_EQ(XmlWriter_text(x, nullptr), XmlWriter_Err_BadArgument);
  // Destroying null is allowed and gives 0, so cleanup code needs no test for it.
  EXPECT_EQ(XmlWriter_destroy(nullptr), 0);
}

TEST(XmlWriterErrors, APartWriterMustBeInstalled) {
  Opc_Part part;
  XmlWriter *w = nullptr;
  // The part writer is one setting shared by all writers and not stored per document, so it has to
  // be installed again before the test ends.
  XmlWriter_installPartWriter(nullptr);
  // An EXPECT and not an ASSERT: a failure here still lets the test go on to the line that
  // installs the part writer again.
  EXPECT_EQ(XmlWriter_createFromOpcPart(nullptr, &part, &w), XmlWriter_Err_NoPartWriter);
  EXPECT_EQ(w, nullptr);
  XmlWriter_installPartWriter(memoryPartWrite);
  ASSERT_EQ(XmlWriter_createFromOpcPart(nullptr, &part, &w), 0);
  EXPECT_EQ(XmlWriter_destroy(w), 0);
}

TEST(XmlWriterErrors, ARefusedWriteIsReturnedAndNothingIsWrittenAfterIt) {
  Opc_Part part;
  // One write goes through and the next is refused with the code below.
  part.failAtCall = 1;
  part.error = 0x1234;
  WriterPtr w = partWriter(&part);
  XmlWriter *x = w.get();
  ASSERT_EQ(XmlWriter_startElement(x, "a"), 0);
  // Opening b first has to close a's start tag. That is the write refused, so the part keeps "<a"
  // and b never appears.
  EXPECT_EQ(XmlWriter_startElement(x, "b"), 0x1234);
  EXPECT_EQ(part.bytes, "<a");
  // The first error stays with the writer: each later call returns the same code and adds no
  // bytes, and destroy returns it too. A caller may therefore skip the results in between and
  // check only the last.
  EXPECT_EQ(XmlWriter_endElement(x), 0x1234);
  EXPECT_EQ(XmlWriter_startElement(x, "c"), 0x1234);
  EXPECT_EQ(XmlWriter_characters(x, "t", 1), 0x1234);
  EXPECT_EQ(XmlWriter_endDocument(x), 0x1234);
  EXPECT_EQ(XmlWriter_destroy(w.release()), 0x1234);
  EXPECT_EQ(part.bytes, "<a");
}

// What is written for a value, and what a parser reads back from it.
struct EscapeCase {
  const char *title;
  std::string value;
  std::string asAttribute;
  // This differs from the attribute form for tab and line feed only, which text carries as they
  // are.
  std::string asText;
  std::string readBack;  // the same for both
};

TEST(XmlWriterEscaping, ValuesAndTextAreEscapedAndReadBackUnchanged) {
  // U+FFFD in UTF-8. It replaces each offending byte and not each sequence: the two bytes of a
  // truncated character give two, and a surrogate's three bytes give three.
  const std::string r = "\xEF\xBF\xBD";
  // A parser turns a raw tab or line feed in an attribute into a space, and a raw carriage return
  // into a line feed even in text, so these go out as character references. The overlong pair C0
  // BC would decode to "<" in a lax decoder. The control-character literal is split because the
  // letters b and c would otherwise be read as part of the hex escapes.
  const EscapeCase cases[] = {
      {"markup characters", "a<b&c>\"d'", "a&lt;b&amp;c&gt;&quot;d'", "a&lt;b&amp;c&gt;&quot;d'", "a<b&c>\"d'"},
      {"entities are escaped again", "&amp;", "&amp;amp;", "&amp;amp;", "&amp;"},
      {"white space that a reader would normalise", "a\tb\nc\rd", "a&#9;b&#10;c&#13;d", "a\tb\nc&#13;d", "a\tb\nc\rd"},
      {"control characters",
       std::string("a\x01"
                   "b\x1F"
                   "c\x0B",
                   6),
       "a" + r + "b" + r + "c" + r, "a" + r + "b" + r + "c" + r, "a" + r + "b" + r + "c" + r},
      {"DEL and C1 controls are allowed", "\x7F\xC2\x85", "\x7F\xC2\x85", "\x7F\xC2\x85", "\x7F\xC2\x85"},
      {"multi-byte characters pass", "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80", "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80",
       "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80", "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80"},
      {"a stray Latin-1 byte", "caf\xE9!", "caf" + r + "!", "caf" + r + "!", "caf" + r + "!"},
      {"a truncated sequence", "a\xE4\xB8", "a" + r + r, "a" + r + r, "a" + r + r},
      {"an overlong form", "\xC0\xBC", r + r, r + r, r + r},
      {"a surrogate", "\xED\xA0\x80", r + r + r, r + r + r, r + r + r},
      {"the two non-characters", "\xEF\xBF\xBE\xEF\xBF\xBF", r + r + r + r + r + r, r + r + r + r + r + r,
       r + r + r + r + r + r},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r, r + r + r + r, r + r + r + r},
  };
  for (const EscapeCase &c : cases) {
    Opc_Part part;
    WriterPtr w = partWriter(&part);
    XmlWriter_startElement(w.get(), "a");
    // The same value goes through both paths. It is passed here as a C string, so the cases must
    // not contain a NUL.
    XmlWriter_attribute(w.get(), "v", c.value.c_str());
    XmlWriter_characters(w.get(), c.value.data(), c.value.size());
    XmlWriter_endElement(w.get());
    ASSERT_EQ(XmlWriter_destroy(w.release()), 0);
    EXPECT_EQ(part.bytes, "<a v=\"" + c.asAttribute + "\">" + c.asText + "</a>") << c.title;
    EXPECT_WELL_FORMED(part.bytes);
    // The log has three entries: the start with its attribute, the text marked by a leading
    // apostrophe, and the end.
    std::vector<std::string> expected = {"<a v=" + c.readBack, "'" + c.readBack, ">a"};
    EXPECT_EQ(readBack(part.bytes), expected) << c.title;
  }
}

TEST(XmlWriterEscaping, NamespacedAttributeValuesAreEscapedToo) {
  Opc_Part part;
  WriterPtr w = partWriter(&part);
  XmlWriter_namespace(w.get(), kR, "r");
  XmlWriter_startElementNS(w.get(), kR, "a");
  // Covers the escaping on the namespaced path: quote, less-than and ampersand become entities,
  // and the control byte becomes U+FFFD.
  XmlWriter_attributeNS(w.get(), kR, "id", "x\"y<z&\x02");
  XmlWriter_endElement(w.get());
  ASSERT_EQ(XmlWriter_destroy(w.release()), 0);
  EXPECT_EQ(part.bytes, "<r:a xmlns:r=\"" + std::string(kR) + "\" r:id=\"x&quot;y&lt;z&amp;\xEF\xBF\xBD\"/>");
  EXPECT_WELL_FORMED(part.bytes);
}

TEST(XmlWriterEscaping, RawTextKeepsItsMarkupButNotWhatXmlCannotCarry) {
  Opc_Part part;
  WriterPtr w = partWriter(&part);
  XmlWriter_startElement(w.get(), "a");
  // The tags pass unchanged, but neither byte between them may stand in the output: XML 1.0 does
  // not allow character 1, and FF never occurs in UTF-8. Each is replaced by one U+FFFD.
  XmlWriter_text(w.get(), "<b>\x01\xFF</b>");
  XmlWriter_endElement(w.get());
  ASSERT_EQ(XmlWriter_destroy(w.release()), 0);
  EXPECT_EQ(part.bytes, "<a><b>\xEF\xBF\xBD\xEF\xBF\xBD</b></a>");
  EXPECT_WELL_FORMED(part.bytes);
}

// Random names of a few namespaces, random bytes (every value) in attributes and text: whatever goes in,
// the output is well-formed and reads back with the same structure.
TEST(XmlWriterEscaping, RandomContentAlwaysGivesWellFormedXml) {
  // A fixed seed makes each run repeat the same calls, so a failure can be reproduced.
  std::mt19937 rng(20261215);
  auto bytes = [&rng](size_t n) {
    std::string s(n, '\0');
    // Gives values from 1 to 255. Zero is left out because the writer's text ends at a NUL.
    for (char &c : s) c = static_cast<char>(1 + rng() % 255);
    return s;
  };
  const char *uris[] = {kW, kR, "urn:third"};
  Opc_Part part;
  WriterPtr w = partWriter(&part);
  XmlWriter *x = w.get();
  XmlWriter_startDocument(x, nullptr, nullptr, "yes");
  XmlWriter_namespace(x, kW, "w");
  // With kR bound as the default, attributes in kR have to get a made prefix, so that path is
  // exercised too.
  XmlWriter_defaultNamespace(x, kR);
  ASSERT_EQ(XmlWriter_startElementNS(x, kW, "root"), 0);
  // Depth counts the elements open now, root included; elements counts the starts that succeeded
  // and is compared with the parser's count at the end.
  int depth = 1, elements = 1;
  for (int step = 0; step < 3000; ++step) {
    switch (rng() % 6) {
      case 0:
        // Binding w to the third URI can hide kW's prefix, and into an open start tag it may be
        // refused. The result is ignored, as either outcome must still leave a correct document.
        if (rng() % 3 == 0) XmlWriter_namespace(x, uris[2], rng() % 2 ? "t" : "w");
        // A start in an undeclared namespace is expected to fail now and then. Only a successful
        // one is counted, and a failed one must leave no trace in the output.
        if (depth < 40 && XmlWriter_startElementNS(x, uris[rng() % 3], "e") == 0) ++depth, ++elements;
        break;
      case 1:
        // The root is never ended here; if it were, a later start would give the document a second
        // root.
        if (depth > 1) XmlWriter_endElement(x), --depth;
        break;
      case 2:
        // The step number makes each name unique, so a start tag cannot get the same attribute
        // twice. With no start tag open the call is refused, which is fine here.
        XmlWriter_attribute(x, ("a" + std::to_string(step)).c_str(), bytes(rng() % 20).c_str());
        break;
      case 3: {
        // The length runs from 0 to 39, so empty text, which only closes the start tag, comes up
        // too.
        std::string t = bytes(rng() % 40);
        XmlWriter_characters(x, t.data(), t.size());
        break;
      }
      case 4:
        XmlWriter_attributeNS(x, uris[rng() % 3], ("n" + std::to_string(step)).c_str(), "v");
        break;
      default:
        if (depth < 40) XmlWriter_startElement(x, "plain"), ++depth, ++elements;
        break;
    }
  }
  // Closes whatever the random steps left open, up to 40 elements.
  ASSERT_EQ(XmlWriter_endDocument(x), 0);
  ASSERT_EQ(XmlWriter_destroy(w.release()), 0);
  EXPECT_WELL_FORMED(part.bytes);
  std::vector<std::string> log = readBack(part.bytes);
  ASSERT_FALSE(log.empty());
  // A parse failure is logged as an entry beginning with "error". Searching backwards from
  // position 0 matches only at the very start of the entry.
  EXPECT_EQ(log.back().rfind("error", 0), std::string::npos) << log.back();
  long starts = 0;
  // Text entries begin with an apostrophe, so random text that starts with "<" is not counted as
  // an element.
  for (const std::string &line : log) starts += line[0] == '<';
  EXPECT_EQ(starts, elements);
}

}  // namespace

#ifndef QZ_SANITIZE_BUILD
namespace {

using namespace writer_test;

// While the heap may not grow, there is no room for a copy of a name of eight megabytes.
TEST(XmlWriterErrors, RunningOutOfMemoryLeavesTheDocumentAsItWas) {
  std::string huge(8 << 20, 'n');
  Opc_Part part;
  WriterPtr w = partWriter(&part);
  ASSERT_EQ(XmlWriter_startElement(w.get(), "a"), 0);
  // The results are kept in variables and compared only after the limit is lifted, so the
  // assertions do not run under it.
  Heap_setLimit(1);
  // The start must fail before it closes a's start tag or writes a byte; the attribute added later
  // depends on that.
  long start = XmlWriter_startElement(w.get(), huge.c_str());
  long declare = XmlWriter_namespace(w.get(), huge.c_str(), "p");
  // The limit is not tied to this writer, so it must be lifted before anything else runs.
  Heap_setLimit(0);
  EXPECT_EQ(start, XmlWriter_Err_NoMemory);
  EXPECT_EQ(declare, XmlWriter_Err_NoMemory);
  EXPECT_EQ(XmlWriter_attribute(w.get(), "x", "1"), 0);  // a's start tag is still the open one
  EXPECT_EQ(XmlWriter_endElement(w.get()), 0);
  // Only a was open: the failed start left no element behind that would still need an end.
  EXPECT_EQ(XmlWriter_endElement(w.get()), XmlWriter_Err_NoOpenElement);
  ASSERT_EQ(XmlWriter_destroy(w.release()), 0);
  EXPECT_EQ(part.bytes, "<a x=\"1\"/>");
}

}  // namespace
#endif
