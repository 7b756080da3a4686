// Tag ids, namespace binding with the prefix table, scoped declarations and the name comparison.
#include "xml/ooxml_tags.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

constexpr const char *kWordMain = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr const char *kDrawingMain = "http://schemas.openxmlformats.org/drawingml/2006/main";
// Another URI for the vocabulary of kDrawingMain; both bind to namespace 13 and share its tag ids.
constexpr const char *kStrictDrawing = "http://purl.oclc.org/ooxml/drawingml/main";
constexpr const char *kChart = "http://schemas.openxmlformats.org/drawingml/2006/chart";
// Its names contain dashes, which is why the dash-replacing lookup is tested with it.
constexpr const char *kOdfText = "urn:oasis:names:tc:opendocument:xmlns:text:1.0";

// Holds the name lists and one prefix table per test. declare() fills the table from namespace
// declarations and id() resolves a qualified name through the table and then the lists.
class OoxmlTags : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(Ooxml_setTagNameDictionaries(dicts), 0); }
  void TearDown() override {
    Ooxml_clearPrefixTable(prefixes);
    Ooxml_freeTagNameDictionaries(dicts);
  }
  // Takes name and URI pairs and adds the terminating null the callee needs. Nothing is saved and
  // nothing is reset, so repeated calls build on the bindings already there.
  void declare(std::initializer_list<const char *> pairs) {
    std::vector<const char *> attrs(pairs);
    attrs.push_back(nullptr);
    ASSERT_EQ(Ooxml_processXmlns(nullptr, prefixes, attrs.data(), 0), 1);
  }
  Ooxml_TagId id(const char *name) { return Ooxml_getTagId(name, prefixes, dicts); }

  Ooxml_TagNameList dicts[Ooxml_NamespaceCount] = {};
  // Indexed by namespace number, each slot holding the prefix bound to it, so a namespace has at
  // most one prefix at a time.
  Ooxml_PrefixTable prefixes = {};
};

TEST_F(OoxmlTags, ListsHoldTheirCounts) {
  // The position in this array is the namespace number: entry 13 is 323 names and entry 23 is 265.
  // Ids depend on these lists, so a name added or lost shows up here.
  const uint32_t counts[Ooxml_NamespaceCount] = {0, 0, 0, 0,   2,   14,  6,  6,  6,  108, 29, 66, 1, 323, 6, 33, 15, 3,
                                                 3, 1, 2, 256, 105, 265, 12, 19, 10, 28,  6,  36, 7, 2,   0, 2,  19};
  for (uint32_t i = 0; i < Ooxml_NamespaceCount; i++) EXPECT_EQ(dicts[i].count, counts[i]) << "namespace " << i;
}

// The top byte of an id is the namespace and the rest is the position in its list: 0x17000099 is
// namespace 23, name 153. wordWrap at 0x108 = 264 is the last of 265 names, and accent1 and
// abstractNum at 0 are the first, so both ends of the lists are covered.
TEST_F(OoxmlTags, KnownTagIds) {
  declare({"xmlns:w", kWordMain, "xmlns:a", kDrawingMain, "xmlns:c", kChart, "xmlns:text", kOdfText});
  struct Case {
    const char *name;
    Ooxml_TagId expected;
  };
  const Case cases[] = {
      {"w:p", 0x17000099},       {"w:t", 0x170000D0},           {"a:p", 0x0D0000D9},
      {"c:ser", 0x09000048},     {"w:abstractNum", 0x17000000}, {"w:wordWrap", 0x17000108},
      {"a:accent1", 0x0D000000}, {"a:xfrm", 0x0D000142},        {"w:nonsense", Ooxml_TagId_None},
      {"x:p", Ooxml_TagId_None}, {"p", Ooxml_TagId_None},       {"text:table-of-content", Ooxml_TagId_None},
  };
  for (const Case &c : cases) EXPECT_EQ(id(c.name), c.expected) << c.name;
  // The plain lookup above does not find the dashed name. This one does, as namespace 29, name 32.
  EXPECT_EQ(Ooxml_getTagIdReplaceDash("text:table-of-content", prefixes, dicts), 0x1D000020u);
  EXPECT_EQ(Ooxml_getTagId(nullptr, prefixes, dicts), Ooxml_TagId_None);
  EXPECT_EQ(Ooxml_getTagId("w:p", nullptr, dicts), Ooxml_TagId_None);
  EXPECT_EQ(Ooxml_getTagId("w:p", prefixes, nullptr), Ooxml_TagId_None);
}

TEST_F(OoxmlTags, EveryListedNameRoundTrips) {
  for (uint32_t ns = 0; ns < Ooxml_NamespaceCount; ns++) {
    // Each round must see only its own binding, so what the previous round declared is dropped
    // first.
    Ooxml_clearPrefixTable(prefixes);
    if (dicts[ns].count == 0) continue;
    declare({"xmlns", Ooxml_namespaceUris[ns]});
    for (uint32_t p = 0; p < dicts[ns].count; p++) {
      // The result must be the exact position, so a name listed twice would fail as well, since
      // one of its two positions could not be returned.
      EXPECT_EQ(id(dicts[ns].names[p]), ns << 24 | p);
      EXPECT_EQ(Ooxml_getBuiltInTagId(ns, dicts[ns].names[p]), ns << 24 | p);
    }
  }
  EXPECT_EQ(Ooxml_getBuiltInTagId(Ooxml_Ns_DrawingMain, "nonsense"), Ooxml_TagId_None);
  EXPECT_EQ(Ooxml_getBuiltInTagId(Ooxml_Ns_VmlOffice, "p"), Ooxml_TagId_None);  // a namespace without names
  EXPECT_EQ(Ooxml_getBuiltInTagId(Ooxml_Ns_None, "p"), Ooxml_TagId_None);
  EXPECT_EQ(Ooxml_getBuiltInTagId(Ooxml_Ns_DrawingMain, nullptr), Ooxml_TagId_None);
}

TEST_F(OoxmlTags, StrictDrawingBindsAsTransitional) {
  declare({"xmlns:a", kStrictDrawing});
  EXPECT_EQ(id("a:p"), 0x0D0000D9u);
  EXPECT_EQ(Ooxml_getNsId("a:p", prefixes), 13u);
  EXPECT_EQ(prefixes[0], nullptr);
  const struct {
    const char *uri;
    uint32_t ns;
  } twins[] = {{"http://purl.oclc.org/ooxml/officeDocument/extendedProperties", 18},
               {"http://purl.oclc.org/ooxml/officeDocument/relationships", 19},
               {"http://purl.oclc.org/ooxml/spreadsheetml/main", 22}};
  // The same prefix is declared again on each pass, so it also has to move from one namespace to
  // the next.
  for (const auto &t : twins) {
    declare({"xmlns:s", t.uri});
    EXPECT_EQ(Ooxml_getNsId("s:x", prefixes), t.ns) << t.uri;
  }
}

TEST_F(OoxmlTags, DefaultNamespaceAndUnknownUris) {
  EXPECT_EQ(id("p"), Ooxml_TagId_None);  // no default namespace
  declare({"xmlns", kWordMain});
  EXPECT_EQ(id("p"), 0x17000099u);
  // The default namespace is stored as an empty prefix, distinct from a null slot, which means
  // unbound.
  EXPECT_STREQ(prefixes[23], "");
  // An unknown URI leaves the prefix with its earlier binding, or unbound.
  declare({"xmlns:w", kWordMain});
  declare({"xmlns:w", "urn:example:unknown", "xmlns:q", "urn:example:other"});
  EXPECT_EQ(id("w:t"), 0x170000D0u);
  // 35 is the answer for a name whose namespace cannot be found.
  EXPECT_EQ(Ooxml_getNsId("q:t", prefixes), 35u);
  // Declaring "w" for the same URI took over slot 23 from the empty prefix, so an unprefixed name
  // no longer resolves.
  EXPECT_EQ(Ooxml_getNsId("t", prefixes), 35u);
  EXPECT_EQ(Ooxml_getNsId(nullptr, prefixes), 35u);
}

// The old slot must be emptied when a prefix is bound elsewhere; otherwise "a" would stand in
// slots 13 and 23 at once and the lookup could pick either.
TEST_F(OoxmlTags, RebindingMovesThePrefix) {
  declare({"xmlns:a", kWordMain});
  declare({"xmlns:a", kDrawingMain});
  EXPECT_EQ(prefixes[23], nullptr);
  EXPECT_STREQ(prefixes[13], "a");
  EXPECT_EQ(id("a:p"), 0x0D0000D9u);
}

// The inner scope moves "a" to slot 13 and puts "w" in slot 23, so the outer "a" is kept in
// save[23]. Restoring puts it back in 23 and removes it from 13.
TEST_F(OoxmlTags, SaveTableRestoresTheOuterScope) {
  declare({"xmlns:a", kWordMain});
  char *save[Ooxml_NamespaceCount] = {};
  const char *inner[] = {"xmlns:a", kDrawingMain, "xmlns:w", kWordMain, nullptr};
  ASSERT_EQ(Ooxml_processXmlns(save, prefixes, inner, 0), 1);
  EXPECT_EQ(id("a:p"), 0x0D0000D9u);
  EXPECT_EQ(id("w:p"), 0x17000099u);
  EXPECT_STREQ(save[23], "a");
  Ooxml_restoreXmlns(save, prefixes);
  EXPECT_EQ(id("a:p"), 0x17000099u);
  // Namespace 13 had no prefix before: the inner binding stays unless displaced, as the readers expect.
  EXPECT_EQ(prefixes[13], nullptr);  // displaced by the restored "a"
  // The saved prefixes have gone back to the table, so the save array must not keep pointers to
  // them.
  for (char *s : save) EXPECT_EQ(s, nullptr);
}

TEST_F(OoxmlTags, ResetClearsEveryPrefix) {
  declare({"xmlns:w", kWordMain, "xmlns:a", kDrawingMain});
  const char *none[] = {nullptr};
  // The last argument asks for the table to be cleared first. With no declarations to process,
  // nothing is bound afterwards.
  ASSERT_EQ(Ooxml_processXmlns(nullptr, prefixes, none, 1), 1);
  for (char *p : prefixes) EXPECT_EQ(p, nullptr);
}

TEST_F(OoxmlTags, DashReplacementRefusesOverlongNames) {
  declare({"xmlns:text", kOdfText});
  // Replacing dashes needs a changed copy of the name; one this long is refused with no id and is
  // not cut short.
  std::string longName = "text:" + std::string(2000, 'a');
  EXPECT_EQ(Ooxml_getTagIdReplaceDash(longName.c_str(), prefixes, dicts), Ooxml_TagId_None);
  EXPECT_EQ(Ooxml_getTagIdReplaceDash("text:list-item", prefixes, dicts), 0x1D000000u | 15);
}

// A prefix is ignored when only one side has it, so "r:id" equals "id". When both have one, it
// must match too, so "r:id" differs from "w:id". The result is 0 or 1 and gives no order.
TEST(OoxmlNames, CompareByExactLocalName) {
  struct Case {
    const char *a, *b;
    int expected;
  } cases[] = {
      {"id", "id", 0},     {"r:id", "id", 0},        {"id", "r:id", 0},   {"r:embed", "embed", 0},
      {"id", "guid", 1},   {"r:id", "guid", 1},      {"w:guid", "id", 1}, {"r:id", "w:id", 1},
      {"r:id", "r:id", 0}, {"embed", "r:embed2", 1}, {"", "id", 1},       {"id", "", 1},
  };
  for (const Case &c : cases) EXPECT_EQ(Ooxml_Util_compareElementName(c.a, c.b), c.expected) << c.a << " " << c.b;
  EXPECT_EQ(Ooxml_Util_compareElementName(nullptr, "id"), 1);
}

// The arguments are pointers to string pointers, the form in which qsort and bsearch hand over
// elements of a string array.
TEST(OoxmlNames, SearchCompareOrdersBytes) {
  const char *a = "abc", *b = "abd", *c = "abc";
  EXPECT_LT(search_strcmp(&a, &b), 0);
  EXPECT_EQ(search_strcmp(&a, &c), 0);
  EXPECT_GT(search_strcmp(&b, &a), 0);
}

TEST(OoxmlParser, CreatesWithUserData) {
  int data = 0;
  XML_Parser parser = nullptr;
  // With nowhere to store the parser, the call returns an error code of 16.
  EXPECT_EQ(Ooxml_Parser_create(&data, nullptr, nullptr), 16);
  ASSERT_EQ(Ooxml_Parser_create(&data, nullptr, &parser), 0);
  XML_SetStartElementHandler(parser, [](void *ud, const XML_Char *name, const XML_Char **) {
    // No namespace processing: the prefix arrives with the name.
    if (std::strcmp(name, "w:p") == 0) ++*static_cast<int *>(ud);
  });
  const char doc[] = "<w:p xmlns:w='urn:x'/>";
  // The size leaves out the string's terminating zero, which Expat would reject as content after
  // the root element.
  EXPECT_EQ(XML_Parse(parser, doc, sizeof doc - 1, 1), XML_STATUS_OK);
  EXPECT_EQ(data, 1);
  Ooxml_Parser_destroy(parser);
  // Destroying a null parser is accepted and does nothing.
  Ooxml_Parser_destroy(nullptr);
}

}  // namespace
