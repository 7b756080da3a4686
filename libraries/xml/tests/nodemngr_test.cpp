// The node manager and the node-tree parser: tree building with skipped subtrees and scoped prefixes,
// source ranges and how changes drop them, the document-order chain, and a real theme part checked with
// xmllint.
#include "testsupport/testsupport.h"
#include "xml/nodemngr.h"

#include "xml/limits.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Each document in these tests binds its outer prefix to this URI, and tag() binds "a" to it as
// well, so expected ids and parsed ids come from the same name lists.
constexpr const char *kDrawingMain = "http://schemas.openxmlformats.org/drawingml/2006/main";

// Gives each test its own name lists and parser data. parse() feeds a document through Expat into
// the element and text handlers, which build the tree inside data.nodeManager. That tree outlives
// the Expat parser, so tests walk it after parse() returns, from root() through children or along
// the next links.
class NodeTree : public ::testing::Test {
 protected:
  void SetUp() override {
    // The name lists must be filled first, because the parser data is created from them. The two
    // calls signal success differently: 0 here, 1 for the parser data.
    ASSERT_EQ(Ooxml_setTagNameDictionaries(dicts), 0);
    ASSERT_EQ(XmlParser_createParserData(&data, dicts), 1);
  }
  void TearDown() override {
    // Released in the reverse order of SetUp, so the parser data never outlasts the name lists it
    // was given.
    XmlParser_destroyXMLParserData(&data);
    Ooxml_freeTagNameDictionaries(dicts);
  }
  // Parses the document in one chunk, or byte by byte, with offsets recorded.
  bool parse(const std::string &doc, bool offsets = true, bool byteByByte = false) {
    XML_Parser parser = nullptr;
    // The address of data becomes Expat's user data, which is how the handlers reach the tree and
    // the error code.
    if (Ooxml_Parser_create(&data, nullptr, &parser) != 0) return false;
    XML_SetElementHandler(parser, XmlParser_parserElementStart, XmlParser_parserElementEnd);
    XML_SetCharacterDataHandler(parser, XmlParser_parserCharacterDataHandler);
    // Ranges can only be recorded while the data knows which parser to ask for byte positions.
    // Without this call the tree is built the same way but no node gets a range.
    if (offsets) XmlParser_storeOffsets(&data, parser);
    bool ok = true;
    if (byteByByte) {
      // One byte per call splits every tag and text run across chunks. The loop ends at the first
      // failure, so a later call cannot hide it.
      for (size_t i = 0; i < doc.size() && ok; i++) ok = XML_Parse(parser, doc.data() + i, 1, 0) == XML_STATUS_OK;
      // The empty final call tells Expat that the input has ended, which is when it reports an
      // element left open.
      ok = ok && XML_Parse(parser, "", 0, 1) == XML_STATUS_OK;
    } else {
      ok = XML_Parse(parser, doc.data(), static_cast<int>(doc.size()), 1) == XML_STATUS_OK;
    }
    // Cleared before the parser is destroyed, so data keeps no pointer to a dead parser.
    XmlParser_storeOffsets(&data, nullptr);
    Ooxml_Parser_destroy(parser);
    // Both checks are needed: Expat's status covers malformed XML, while data.error covers
    // failures found by the handlers, such as nesting that is too deep in an otherwise well-formed
    // document.
    return ok && data.error == 0;
  }
  NodeMngr_Node *root() { return data.nodeManager.first; }
  // Looks up the id of a DrawingML name through a temporary prefix table of its own, so the result
  // does not depend on the bindings the parse left behind. The table holds allocated prefixes and
  // has to be cleared before it goes out of scope.
  Ooxml_TagId tag(const char *local) {
    Ooxml_PrefixTable t = {};
    const char *decl[] = {"xmlns:a", kDrawingMain, nullptr};
    Ooxml_processXmlns(nullptr, t, decl, 0);
    std::string q = std::string("a:") + local;
    Ooxml_TagId id = Ooxml_getTagId(q.c_str(), t, dicts);
    Ooxml_clearPrefixTable(t);
    return id;
  }

  Ooxml_TagNameList dicts[Ooxml_NamespaceCount] = {};
  XMLParserData data;
};

// The length must cover both tags, 5 + 6 = 11 bytes for the default name, because the subtraction
// is unsigned and would wrap below that. For 128 the text is 117 characters.
std::string padded(size_t length, const char *name = "a:t") {
  // <a:t>xxx</a:t> of exactly length bytes.
  std::string open = std::string("<") + name + ">", close = std::string("</") + name + ">";
  return open + std::string(length - open.size() - close.size(), 'x') + close;
}

// The clrScheme inside the unknown element is a known name, yet it must not appear, since skipping
// covers the whole subtree. The six nodes left are theme, themeElements, the second clrScheme,
// dk1, srgbClr and t.
TEST_F(NodeTree, BuildsKnownElementsAndSkipsUnknownSubtrees) {
  const std::string doc = std::string("<a:theme xmlns:a='") + kDrawingMain +
                          "' name='T'><a:themeElements><x:unknown xmlns:x='urn:nobody'><a:clrScheme/>lost text"
                          "</x:unknown><a:clrScheme name='Office'><a:dk1><a:srgbClr val='000000'/></a:dk1>"
                          "</a:clrScheme></a:themeElements><a:t>kept</a:t></a:theme>";
  ASSERT_TRUE(parse(doc));
  NodeMngr_Node *theme = root();
  ASSERT_NE(theme, nullptr);
  EXPECT_EQ(theme->tagId, tag("theme"));
  EXPECT_STREQ(NodeMngr_findXmlAttrValue("name", theme), "T");
  // Namespace declarations stay on the node as ordinary attributes, besides being used to bind
  // prefixes.
  EXPECT_STREQ(NodeMngr_findXmlAttrValue("xmlns:a", theme), kDrawingMain);
  ASSERT_EQ(theme->childCount, 2u);
  NodeMngr_Node *elements = theme->children[0];
  ASSERT_EQ(elements->childCount, 1u);  // the skipped subtree left nothing
  EXPECT_STREQ(NodeMngr_findXmlAttrValue("name", elements->children[0]), "Office");
  EXPECT_STREQ(theme->children[1]->text, "kept");
  // Text inside a skipped subtree must not be credited to the nearest known ancestor.
  EXPECT_EQ(elements->text, nullptr);
  int count = 0;
  for (NodeMngr_Node *n = root(); n != nullptr; n = n->next) ++count;
  EXPECT_EQ(count, 6);
}

// The unknown element binds "c" to DrawingML, so if its declarations leaked, the following c:t
// would become a node with text. The single child without text shows that the a:t was kept and the
// c:t was not.
TEST_F(NodeTree, SkippedElementsDeclarationsEndWithTheirStartTag) {
  const std::string doc = std::string("<a:theme xmlns:a='") + kDrawingMain +
                          "'><b:unknown xmlns:b='urn:nobody' xmlns:c='" + kDrawingMain +
                          "'/><c:t>no prefix</c:t><a:t/></a:theme>";
  ASSERT_TRUE(parse(doc));
  ASSERT_EQ(root()->childCount, 1u);
  EXPECT_EQ(root()->children[0]->tagId, tag("t"));
  EXPECT_EQ(root()->children[0]->text, nullptr);
}

// An element's own declarations already apply to its own name, so the inner themeElements is
// looked up in WordprocessingML. The last a:p must get the DrawingML id again; p exists in both
// vocabularies with different ids, so a binding left over from the inner scope would fail the
// comparison.
TEST_F(NodeTree, InnerPrefixBindingsAreScoped) {
  const std::string doc = std::string("<a:theme xmlns:a='") + kDrawingMain +
                          "'><a:themeElements xmlns:a='http://schemas.openxmlformats.org/wordprocessingml/2006/main'>"
                          "<a:p/></a:themeElements><a:p/></a:theme>";
  ASSERT_TRUE(parse(doc));
  // Inside, "a" names WordprocessingML, where themeElements has no tag id: the whole subtree is skipped.
  ASSERT_EQ(root()->childCount, 1u);
  EXPECT_EQ(root()->children[0]->tagId, tag("p"));
}

// An element of 127 bytes gets no range and one of 128 does. Feeding single bytes also checks that
// positions count from the start of the document and not from the current chunk.
TEST_F(NodeTree, SourceRangesFromTheThreshold) {
  const std::string head = std::string("<a:theme xmlns:a='") + kDrawingMain + "'>";
  const std::string doc = head + padded(127) + padded(128) + "</a:theme>";
  ASSERT_TRUE(parse(doc, true, true));
  ASSERT_EQ(root()->childCount, 2u);
  EXPECT_EQ(NodeMngr_findXmlAttrValue(NodeMngr_srcRefName, root()->children[0]), nullptr);
  char expected[32];
  // A range is written as start-length in hexadecimal. The head is 73 bytes, so the second element
  // starts at 73 + 127 = 200 and the expected text is "c8-80".
  std::snprintf(expected, sizeof expected, "%zx-80", head.size() + 127);
  EXPECT_STREQ(NodeMngr_findXmlAttrValue(NodeMngr_srcRefName, root()->children[1]), expected);
  // The root spans the whole document: 73 + 127 + 128 + 10 = 338 bytes, giving "0-152".
  std::snprintf(expected, sizeof expected, "0-%zx", doc.size());
  EXPECT_STREQ(NodeMngr_findXmlAttrValue(NodeMngr_srcRefName, root()), expected);
}

TEST_F(NodeTree, NoOffsetParserNoRanges) {
  // The 300-byte element is well over the size that earns a range, so a missing range can only
  // come from offsets being off.
  const std::string doc = std::string("<a:theme xmlns:a='") + kDrawingMain + "'>" + padded(300) + "</a:theme>";
  ASSERT_TRUE(parse(doc, false));
  for (NodeMngr_Node *n = root(); n != nullptr; n = n->next)
    EXPECT_EQ(NodeMngr_findXmlAttrValue(NodeMngr_srcRefName, n), nullptr);
}

// A range promises that the node still equals its source bytes. Changing a leaf breaks that
// promise for the leaf and for each ancestor containing it, but not for siblings, whose bytes are
// untouched. The padding makes each element large enough to have a range to lose.
TEST_F(NodeTree, ChangesDropRangesUpToTheRoot) {
  const std::string doc = std::string("<a:theme xmlns:a='") + kDrawingMain + "'><a:themeElements>" + padded(200) +
                          padded(200) + "</a:themeElements>" + padded(200) + "</a:theme>";
  struct Change {
    const char *what;
    // The lambdas capture nothing, so they convert to plain function pointers.
    void (*apply)(NodeMngr_Node *leaf);
  } changes[] = {
      {"add attribute", [](NodeMngr_Node *l) { NodeMngr_nodeAddAttribute(l, "val", "1"); }},
      {"set text", [](NodeMngr_Node *l) { NodeMngr_setNodeCharData(l, "new", 3); }},
      {"clear attributes", [](NodeMngr_Node *l) { NodeMngr_nodeClearAttributes(l); }},
      {"destroy branch", [](NodeMngr_Node *l) { NodeMngr_destroyBranch(l, 0); }},
  };
  for (const Change &c : changes) {
    // Each change needs a freshly parsed tree, because ranges dropped by the previous one do not
    // come back. The node pointers are fetched again afterwards for the same reason.
    XmlParser_destroyXMLParserData(&data);
    ASSERT_EQ(XmlParser_createParserData(&data, dicts), 1);
    ASSERT_TRUE(parse(doc));
    NodeMngr_Node *elements = root()->children[0];
    NodeMngr_Node *leaf = elements->children[0];
    // Guards against a vacuous pass: the leaf must have a range before the change is applied.
    ASSERT_NE(NodeMngr_findXmlAttrValue(NodeMngr_srcRefName, leaf), nullptr);
    c.apply(leaf);
    EXPECT_EQ(NodeMngr_findXmlAttrValue(NodeMngr_srcRefName, leaf), nullptr) << c.what;
    EXPECT_EQ(NodeMngr_findXmlAttrValue(NodeMngr_srcRefName, elements), nullptr) << c.what;
    EXPECT_EQ(NodeMngr_findXmlAttrValue(NodeMngr_srcRefName, root()), nullptr) << c.what;
    EXPECT_NE(NodeMngr_findXmlAttrValue(NodeMngr_srcRefName, elements->children[1]), nullptr) << c.what;
    EXPECT_NE(NodeMngr_findXmlAttrValue(NodeMngr_srcRefName, root()->children[1]), nullptr) << c.what;
  }
  // A copy has none of its source's children, so it must not claim the source's bytes.
  NodeMngr_Node *elements = root()->children[0];
  // This is the tree left by the last change, where the second leaf was not touched and so still
  // has its range.
  ASSERT_NE(NodeMngr_findXmlAttrValue(NodeMngr_srcRefName, elements->children[1]), nullptr);
  NodeMngr_Node *copy = NodeMngr_copyNodeInsert(&data.nodeManager, elements->children[1], elements, NodeMngr_After);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(NodeMngr_findXmlAttrValue(NodeMngr_srcRefName, copy), nullptr);
  // Setting the range itself, or removing an attribute that is not there, changes nothing.
  NodeMngr_Node *other = root()->children[1];
  ASSERT_EQ(NodeMngr_nodeAddAttribute(other, NodeMngr_srcRefName, "0-1"), 1);
  ASSERT_EQ(NodeMngr_nodeRemoveAttribute(other, "absent"), 1);
  EXPECT_STREQ(NodeMngr_findXmlAttrValue(NodeMngr_srcRefName, other), "0-1");
}

TEST_F(NodeTree, CollectsWatchedTagIds) {
  // The watch list has to be filled before parsing, as nodes are collected while they are built.
  ASSERT_EQ(AutoArray_add(&data.watchedTagIds, tag("t")), 1);
  const std::string doc = std::string("<a:theme xmlns:a='") + kDrawingMain +
                          "'><a:t>1</a:t><a:themeElements><a:t>2</a:t></a:themeElements><a:t>3</a:t></a:theme>";
  ASSERT_TRUE(parse(doc));
  // The three t elements sit at different depths. Their texts, 1 to 3, show that they are
  // collected in document order whatever their parent.
  ASSERT_EQ(data.collectedNodes.count, 3u);
  for (uint32_t i = 0; i < 3; i++) {
    // The array stores node addresses as integers, so each entry is cast back to a pointer.
    auto *n = reinterpret_cast<NodeMngr_Node *>(static_cast<uintptr_t>(data.collectedNodes.storage[i]));
    EXPECT_EQ(n->text, std::to_string(i + 1));
  }
}

TEST_F(NodeTree, BrokenStructureAndDeepNestingAreErrors) {
  // An end with no open known element.
  XmlParser_parserElementEnd(&data, "a:t");
  EXPECT_EQ(data.error, Ooxml_Err_Malformed);
  // The error code would otherwise still be set and make the next parse() report failure whatever
  // the document.
  XmlParser_destroyXMLParserData(&data);
  ASSERT_EQ(XmlParser_createParserData(&data, dicts), 1);

  std::string doc = std::string("<a:theme xmlns:a='") + kDrawingMain + "'>";
  // The nesting is balanced and each name is known, so Expat has nothing to object to and the
  // error must come from the tree builder's own depth check.
  constexpr int kDepth = 100000;
  doc.reserve(doc.size() + kDepth * 31);
  for (int i = 0; i < kDepth; i++) doc += "<a:themeElements>";
  for (int i = 0; i < kDepth; i++) doc += "</a:themeElements>";
  doc += "</a:theme>";
  EXPECT_FALSE(parse(doc));
  EXPECT_EQ(data.error, Ooxml_Err_Malformed);
}

TEST_F(NodeTree, TruncatedDocumentsFailCleanly) {
  const std::string doc = std::string("<a:theme xmlns:a='") + kDrawingMain +
                          "' name='T'><a:themeElements><a:clrScheme name='x'><a:dk1><a:srgbClr val='000000'/>"
                          "</a:dk1></a:clrScheme></a:themeElements><a:t>text &amp; more</a:t></a:theme>";
  // Tries each proper prefix, from the empty document to the one lacking just the final ">". The
  // cuts fall inside tags, attribute values, text and the entity, and the parser data is rebuilt
  // each time so that a partial tree is also released at every cut.
  for (size_t n = 0; n < doc.size(); n++) {
    XmlParser_destroyXMLParserData(&data);
    ASSERT_EQ(XmlParser_createParserData(&data, dicts), 1);
    EXPECT_FALSE(parse(doc.substr(0, n))) << n;
  }
  XmlParser_destroyXMLParserData(&data);
  ASSERT_EQ(XmlParser_createParserData(&data, dicts), 1);
  // The uncut document parses, so the failures above are due to the cuts.
  EXPECT_TRUE(parse(doc));
}

// The tree's memory is bounded: past the manager's limit the parse stops with the out-of-memory code, and
// under it the same kind of document builds.
TEST_F(NodeTree, LimitStopsTheParse) {
  std::string doc = std::string("<a:theme xmlns:a='") + kDrawingMain + "'><a:themeElements>";
  for (int i = 0; i < 5000; i++) doc += "<a:srgbClr val='00FF00'>some text</a:srgbClr>";
  doc += "</a:themeElements></a:theme>";
  // For 5000 elements this leaves about 13 bytes each, less than a single node takes, so the limit
  // is certain to be reached partway through.
  NodeMngr_setByteLimit(&data.nodeManager, 64 * 1024);
  EXPECT_FALSE(parse(doc));
  EXPECT_EQ(data.error, Ooxml_Err_NoMemory);
  // A refused allocation must not be counted, so the total stays within the limit even after the
  // failure.
  EXPECT_LE(data.nodeManager.heldBytes, 64u * 1024);
  XmlParser_destroyXMLParserData(&data);
  ASSERT_EQ(XmlParser_createParserData(&data, dicts), 1);
  // Recreating the parser data also puts the default limit back, which is what lets the same
  // document build now.
  EXPECT_EQ(data.nodeManager.byteLimit, Xml_DefaultMaxTreeBytes);
  EXPECT_TRUE(parse(doc));
  EXPECT_GT(data.nodeManager.heldBytes, 5000 * sizeof(NodeMngr_Node));
}

// Exercises the manager directly, without a parser. Tag ids are small arbitrary numbers used as
// labels, so chain() can show the document order as a list of them.
class Manager : public ::testing::Test {
 protected:
  void SetUp() override { NodeMngr_initialise(&m); }
  void TearDown() override { NodeMngr_finalise(&m); }
  // Attaching puts the node last among the parent's children. The tests create nodes in document
  // order, so that the chain and the tree agree before any insertion.
  NodeMngr_Node *make(uint32_t tag, NodeMngr_Node *parent = nullptr) {
    const char *none[] = {nullptr};
    NodeMngr_Node *n = NodeMngr_createNode(&m, tag, none);
    if (parent != nullptr) NodeMngr_addChildNode(parent, n);
    return n;
  }
  std::vector<uint32_t> chain() {
    std::vector<uint32_t> tags;
    for (NodeMngr_Node *n = m.first; n != nullptr; n = n->next) tags.push_back(n->tagId);
    return tags;
  }
  NodeMngr m;
};

// Starts from 1(2(3), 4), where 1 is the root. Inserting after node 2 has to pass its whole
// subtree in the chain, so 11 follows 3, while 12 as first child comes directly after 2. The
// root's children end up as 2, 11, 10, 4, 13.
TEST_F(Manager, InsertionsKeepDocumentOrder) {
  NodeMngr_Node *r = make(1);
  NodeMngr_Node *a = make(2, r);
  make(3, a);
  NodeMngr_Node *b = make(4, r);
  const char *none[] = {nullptr};
  EXPECT_NE(NodeMngr_insertCreateNode(&m, b, NodeMngr_Before, 10, none), nullptr);
  EXPECT_NE(NodeMngr_insertCreateNode(&m, a, NodeMngr_After, 11, none), nullptr);
  EXPECT_NE(NodeMngr_insertCreateNode(&m, a, NodeMngr_FirstChild, 12, none), nullptr);
  NodeMngr_Node *last = NodeMngr_insertCreateNode(&m, r, NodeMngr_LastChild, 13, none);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(chain(), (std::vector<uint32_t>{1, 2, 12, 3, 11, 10, 4, 13}));
  EXPECT_EQ(m.last, last);
  EXPECT_EQ(NodeMngr_findSiblingNode(b, 13), last);
  ASSERT_EQ(r->childCount, 5u);
  EXPECT_EQ(r->children[1]->tagId, 11u);
  // An unknown position is refused, and so is a null attribute list. An empty list, holding just
  // the terminating null, is accepted.
  EXPECT_EQ(NodeMngr_insertCreateNode(&m, a, 7, 14, none), nullptr);
  EXPECT_EQ(NodeMngr_insertCreateNode(&m, a, NodeMngr_After, 14, nullptr), nullptr);
  // A reference without a parent puts the node at the end of the chain, unattached.
  NodeMngr_Node *loose = NodeMngr_insertCreateNode(&m, r, NodeMngr_Before, 15, none);
  ASSERT_NE(loose, nullptr);
  EXPECT_EQ(loose->parent, nullptr);
  EXPECT_EQ(m.last, loose);
}

// The second argument says whether the node itself goes too: 0 removes only its descendants, 1
// removes the node as well. In both cases the whole run is cut out of the chain.
TEST_F(Manager, DestroyBranchUnlinksTheRun) {
  NodeMngr_Node *r = make(1);
  NodeMngr_Node *a = make(2, r);
  make(3, a);
  // The inner call runs first, so 5 is the parent of 4 and the chain reads 1, 2, 3, 5, 4, 6 once
  // node 6 is made.
  make(4, make(5, a));
  NodeMngr_Node *b = make(6, r);
  EXPECT_EQ(NodeMngr_destroyBranch(a, 0), 1);
  EXPECT_EQ(chain(), (std::vector<uint32_t>{1, 2, 6}));
  EXPECT_EQ(a->childCount, 0u);
  EXPECT_EQ(NodeMngr_destroyBranch(b, 1), 1);
  EXPECT_EQ(chain(), (std::vector<uint32_t>{1, 2}));
  // Node 6 was the end of the chain, so the manager's last pointer has to move back to the node
  // before it.
  EXPECT_EQ(m.last, a);
  EXPECT_EQ(r->childCount, 1u);
  // The root has no parent: it stays, childless.
  EXPECT_EQ(NodeMngr_destroyBranch(r, 1), 1);
  EXPECT_EQ(chain(), (std::vector<uint32_t>{1}));
  EXPECT_EQ(m.last, r);
}

TEST_F(Manager, RemoveCopyAndLookups) {
  NodeMngr_Node *r = make(1);
  const char *attrs[] = {"r:id", "rId1", "w:guid", "{G}", "val", "v", nullptr};
  // The guid comes first here, so a lookup that accepted any name ending in "id" would return the
  // wrong value.
  const char *guidFirst[] = {"w:guid", "{G}", "r:id", "rId1", nullptr};
  NodeMngr_Node *a = NodeMngr_createNode(&m, 2, attrs);
  NodeMngr_Node *g = NodeMngr_createNode(&m, 3, guidFirst);
  NodeMngr_addChildNode(r, a);
  NodeMngr_addChildNode(r, g);
  EXPECT_STREQ(NodeMngr_findXmlAttrValueNoNs("id", a), "rId1");
  EXPECT_STREQ(NodeMngr_findXmlAttrValueNoNs("id", g), "rId1");  // never the "guid"
  EXPECT_STREQ(NodeMngr_findXmlAttrValueNoNs("embed", a), nullptr);
  // This lookup compares the full name, so "id" does not find "r:id"; only the NoNs variant
  // ignores the prefix.
  EXPECT_STREQ(NodeMngr_findXmlAttrValue("id", a), nullptr);
  // The second argument is the one being judged: r is an ancestor of a, and below, a is a
  // descendant of r. A node is not its own ancestor.
  EXPECT_EQ(NodeMngr_isAncestorNode(a, r), 1);
  EXPECT_EQ(NodeMngr_isDescendantNode(r, a), 1);
  EXPECT_EQ(NodeMngr_isAncestorNode(r, r), 0);
  EXPECT_EQ(NodeMngr_findChildNode(r, 3), g);

  // The iterator returns only children with the given tag id, so g, with id 3, is passed over. The
  // caller has to destroy it.
  NodeMngr_ChildIterator *it = NodeMngr_createChildIterator(r, 2);
  ASSERT_NE(it, nullptr);
  EXPECT_EQ(NodeMngr_getNext(it), a);
  EXPECT_EQ(NodeMngr_getNext(it), nullptr);
  NodeMngr_destroyChildIterator(it);

  ASSERT_EQ(NodeMngr_setNodeCharData(a, "hello", 5), 1);
  NodeMngr_Node *copy = NodeMngr_copyNodeInsert(&m, a, g, NodeMngr_After);
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy->text, "hello");
  EXPECT_EQ(copy->attributeCount, 3u);
  EXPECT_EQ(r->children[2], copy);

  // Removes a pair from the middle of the list; "val" must still be matched with its own value
  // afterwards.
  EXPECT_EQ(NodeMngr_nodeRemoveAttribute(a, "w:guid"), 1);
  EXPECT_EQ(a->attributeCount, 2u);
  EXPECT_STREQ(NodeMngr_findXmlAttrValue("val", a), "v");
  EXPECT_EQ(NodeMngr_nodeAddAttribute(a, "", "x"), 0);
  // Copies from the first node to the second and replaces what was there, so a regains the guid
  // but loses "val".
  EXPECT_EQ(NodeMngr_copyNodeXmlAttributes(g, a), 1);
  EXPECT_STREQ(NodeMngr_findXmlAttrValue("w:guid", a), "{G}");
  EXPECT_EQ(NodeMngr_findXmlAttrValue("val", a), nullptr);

  EXPECT_EQ(NodeMngr_removeChildNode(r, g), 1);
  EXPECT_EQ(g->parent, nullptr);
  // Once detached, g is no longer a child of r, so a second removal reports 0.
  EXPECT_EQ(NodeMngr_removeChildNode(r, g), 0);
  EXPECT_EQ(NodeMngr_removeChildNode(g, a), 1);  // g has no children at all
  EXPECT_EQ(r->childCount, 2u);
  // Works on the last node in the chain and appends to its text, turning "hello" into "hello
  // more".
  EXPECT_EQ(NodeMngr_setCurrentNodeCharData(&m, " more", 5), 1);
  EXPECT_STREQ(m.last->text, "hello more");  // the copy ends the chain
}

// ---- a real theme part -------------------------------------------------------------------------------

std::string run(const std::string &command) {
  std::string out;
  FILE *p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// An XPath test for "this element has a tag id", built from the name lists.
std::string knownElementTest(const Ooxml_TagNameList *dicts) {
  std::string test;
  for (uint32_t pos = 0; pos < Ooxml_NamespaceCount; pos++) {
    // Several URIs can stand for one namespace. The list is taken from the namespace the URI binds
    // to, while the test below names the URI itself, so elements written with either form count as
    // known.
    const Ooxml_TagNameList &list = dicts[Ooxml_boundNamespace(pos)];
    // A namespace without names would add empty parentheses, which is not valid XPath.
    if (list.count == 0) continue;
    if (!test.empty()) test += " or ";
    test += std::string("(namespace-uri()='") + Ooxml_namespaceUris[pos] + "' and (";
    for (uint32_t i = 0; i < list.count; i++)
      test += std::string(i ? " or " : "") + "local-name()='" + list.names[i] + "'";
    test += "))";
  }
  return "(" + test + ")";
}

// Compares the tree with what xmllint, an independent parser, finds in the same bytes. The test is
// skipped when the corpus or the file is absent.
TEST_F(NodeTree, CorpusThemeMatchesXmllint) {
  const std::string corpus = qz_test::corpusDir();
  if (corpus.empty()) GTEST_SKIP() << "no corpus";
  const std::string pptx = corpus + "/slides/python-pptx--features_steps_test_files_tbl-cell.pptx";
  if (!std::ifstream(pptx).good()) GTEST_SKIP() << "corpus file missing";
  const std::string dir = ::testing::TempDir();
  const std::string theme = dir + "/nodetree_theme1.xml";
  ASSERT_EQ(std::system(("python3 -c \"import sys,zipfile; open(sys.argv[3],'wb').write(zipfile.ZipFile(sys.argv[1])"
                         ".read(sys.argv[2]))\" '" +
                         pptx + "' ppt/theme/theme1.xml '" + theme + "'")
                            .c_str()),
            0);
  // Read in binary so that the recorded offsets match positions in the string.
  std::ifstream in(theme, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(bytes.empty());
  ASSERT_TRUE(parse(bytes));

  int nodes = 0;
  for (NodeMngr_Node *n = root(); n != nullptr; n = n->next) ++nodes;
  // Known elements all of whose ancestors are known: an unknown element is skipped with its subtree.
  const std::string k = knownElementTest(dicts);
  const std::string xpath = "count(//*[" + k + " and not(ancestor::*[not(" + k + ")])])";
  // The XPath is full of single quotes, so the shell argument is wrapped in double quotes.
  const std::string counted = run("xmllint --xpath \"" + xpath + "\" '" + theme + "'");
  EXPECT_EQ(std::to_string(nodes), counted);

  // Every range is a whole element: checked inside a wrapper carrying the root's declarations.
  std::string declarations;
  for (uint32_t i = 0; i < root()->attributeCount; i++) {
    // Attributes lie in one flat array, name at 2 * i and value at 2 * i + 1.
    std::string name = root()->attributes[2 * i];
    if (name.rfind("xmlns", 0) == 0) declarations += " " + name + "=\"" + root()->attributes[2 * i + 1] + "\"";
  }
  std::string files;
  int ranges = 0;
  for (NodeMngr_Node *n = root(); n != nullptr; n = n->next) {
    const char *ref = NodeMngr_findXmlAttrValue(NodeMngr_srcRefName, n);
    if (ref == nullptr) continue;
    unsigned long start = 0, length = 0;
    ASSERT_EQ(std::sscanf(ref, "%lx-%lx", &start, &length), 2);
    // The range must stay inside the file; substr would otherwise shorten it silently.
    ASSERT_LE(start + length, bytes.size());
    std::string slice = bytes.substr(start, length);
    // The root carries its own declarations. Any other slice uses prefixes declared outside it, so
    // it needs the wrapper to be parsed with them bound.
    if (n != root()) slice = "<wrap" + declarations + ">" + slice + "</wrap>";
    const std::string file = dir + "/nodetree_slice" + std::to_string(ranges++) + ".xml";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // xmllint reads it.
    std::ofstream(file, std::ios::binary) << slice;
    files += " '" + file + "'";
  }
  EXPECT_GT(ranges, 1);
  // One xmllint run checks all slices, and a nonzero exit means at least one is not a whole
  // element.
  EXPECT_EQ(std::system(("xmllint --noout" + files).c_str()), 0);
}

// Every change keeps the count of held bytes right: after building, editing and freeing a tree through
// every operation, nothing is left counted; and a change past the limit fails and leaves the node as it was.
TEST_F(Manager, HeldBytesFollowEveryChange) {
  const char *pairs[] = {"a", "1", "b", "22", nullptr};
  NodeMngr_Node *r = NodeMngr_createNode(&m, 1, pairs);
  ASSERT_NE(r, nullptr);
  NodeMngr_Node *c = make(2, r);
  // A hundred pairs make the attribute list grow well past its initial size; the lookup of "n57"
  // checks that earlier pairs survive.
  for (int i = 0; i < 100; i++) {
    std::string name = "n" + std::to_string(i);
    ASSERT_EQ(NodeMngr_nodeAddAttribute(c, name.c_str(), "value"), 1);
  }
  EXPECT_EQ(c->attributeCount, 100u);
  EXPECT_STREQ(NodeMngr_findXmlAttrValue("n57", c), "value");
  // Setting an existing name replaces its value, so the old string must be subtracted and the
  // longer one added.
  ASSERT_EQ(NodeMngr_nodeAddAttribute(c, "n3", "longer value"), 1);
  ASSERT_EQ(NodeMngr_nodeRemoveAttribute(c, "n4"), 1);
  // The current node is the last in the chain, which is c at this point.
  ASSERT_EQ(NodeMngr_setCurrentNodeCharData(&m, "text", 4), 1);
  ASSERT_EQ(NodeMngr_setNodeCharData(r, "other", 5), 1);
  ASSERT_EQ(NodeMngr_copyNodeXmlAttributes(c, r), 1);
  NodeMngr_Node *copy = NodeMngr_copyNodeInsert(&m, c, r, NodeMngr_LastChild);
  ASSERT_NE(copy, nullptr);
  for (int i = 0; i < 10; i++) make(3, copy);
  ASSERT_EQ(NodeMngr_nodeClearAttributes(c), 1);
  EXPECT_GT(m.heldBytes, 0u);
  // At the limit: a new pair is refused and the node keeps what it had.
  NodeMngr_setByteLimit(&m, m.heldBytes + 4);
  EXPECT_EQ(NodeMngr_nodeAddAttribute(r, "late", "refused"), 0);
  EXPECT_EQ(NodeMngr_isAtLimit(&m), 1);
  EXPECT_EQ(NodeMngr_findXmlAttrValue("late", r), nullptr);
  EXPECT_EQ(NodeMngr_createNode(&m, 4, pairs), nullptr);
  NodeMngr_setByteLimit(&m, 0);
  ASSERT_EQ(NodeMngr_destroyBranch(copy, 1), 1);
  ASSERT_EQ(NodeMngr_destroyAllNodes(&m), 1);
  // Any mismatch between what was added and what was subtracted above would leave a remainder
  // here, or wrap.
  EXPECT_EQ(m.heldBytes, 0u);
}

}  // namespace
