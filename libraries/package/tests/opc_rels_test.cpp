// Relationship sets: reading, order, lookups, target resolution that stays inside the package, Ids that
// never collide, target names, writing with its failures reported, and the main part in both dialects.
#include "opc_test_support.h"

using namespace opc_test;

namespace {

// Declares a type for the main part of each dialect, so Ooxml_Opc_getMainContentType has an answer
// for both; MainPartInBothDialects swaps in typesXml("") to get the failure.
const std::string kTypes = typesXml(
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/word/document.xml\" ContentType=\"application/vnd.main+xml\"/>"
    "<Override PartName=\"/strict/document.xml\" ContentType=\"application/vnd.strict+xml\"/>");
const std::string kStrict = "http://purl.oclc.org/ooxml/officeDocument/relationships/";

// Builds a package around one relationships body and hands back the set of its document part for a
// test to query or extend. ids and resolved turn sets and targets into plain strings, so a failed
// comparison prints readable text.
class OpcRelsTest : public OpcTest {
 protected:
  // A package whose document part has the given relationships.
  Opc_Rels *documentRels(const std::string &body, const std::string &name = "rels.docx") {
    // The package is opened for reading, yet the set accepts additions because it comes from
    // Opc_Rels_openWritable. Such a set closes without error, unlike one from Opc_Rels_create,
    // whose close fails with Opc_Err_NotOffered on a package being read. If opening fails, the
    // result is null, so callers assert it before use.
    Opc *opc = nullptr;
    EXPECT_EQ(openPackage(docxArchive(kTypes, "",
                                      {{"word/document.xml", "<w/>"}, {"word/_rels/document.xml.rels", relsXml(body)}}),
                          &opc, name),
              0);
    if (opc == nullptr) return nullptr;
    Opc_Rels *rels = nullptr;
    EXPECT_EQ(Opc_Rels_openWritable(opc, u"/word/document.xml", &rels), 0);
    return rels;
  }

  // Moves the read position: the set is rewound first and left at its end, so a test that reads on
  // must seek or rewind itself.
  static std::vector<std::string> ids(Opc_Rels *rels) {
    std::vector<std::string> out;
    Opc_Rels_rewind(rels);
    for (Opc_Rel *rel = nullptr; Opc_Rels_readRel(rels, &rel) == 0 && rel != nullptr;) out.push_back(utf8(rel->id));
    return out;
  }

  static std::string resolved(const Opc_Rel *rel) {
    Url *url = nullptr;
    long err = Opc_Rel_getTargetUri(rel, &url);
    if (err != 0) return "error " + std::to_string(err);
    std::string text = take(Url_toString(url, Url_Segment_All));
    Url_destroy(url);
    return text;
  }
};

TEST_F(OpcRelsTest, RelationshipPartNames) {
  // The name is built as folder, "_rels/", file name, ".rels". Null and "/" both mean the package
  // itself and give "/_rels/.rels", with an empty file name; a name without a slash has no folder,
  // so the result stays relative.
  struct Case {
    const char16_t *part;
    const char *rels;
  } cases[] = {{u"/word/document.xml", "/word/_rels/document.xml.rels"},
               {nullptr, "/_rels/.rels"},
               {u"/", "/_rels/.rels"},
               {u"/a.xml", "/_rels/a.xml.rels"},
               {u"name", "_rels/name.rels"}};
  for (const Case &c : cases) {
    char16_t *name = nullptr;
    EXPECT_EQ(Opc_resolveRelsPartName(c.part, &name), 0);
    EXPECT_EQ(take(name), c.rels);
  }
  EXPECT_EQ(Opc_resolveRelsPartName(u"/a", nullptr), Opc_Err_BadArgument);
}

TEST_F(OpcRelsTest, ReadingKeepsIdOrderAndSkipsIncompleteEntries) {
  // Four of the eight entries are dropped: rId5 for the literal target "null", one for its missing
  // Id, rId6 for its missing Type, and rId8 because its element is in another namespace.
  Opc_Rels *rels = documentRels(
      "<Relationship Id=\"rId10\" Type=\"t\" Target=\"a.xml\"/>"
      "<Relationship Id=\"rId2\" Type=\"t\" Target=\"b.xml\" TargetMode=\"external\"/>"
      "<Relationship Id=\"rId1\" Type=\"t\" Target=\"c.xml\" TargetMode=\"Internal\"/>"
      "<Relationship Id=\"rId5\" Type=\"t\" Target=\"null\"/>"
      "<Relationship Type=\"t\" Target=\"d.xml\"/>"
      "<Relationship Id=\"rId6\" Target=\"d.xml\"/>"
      "<Relationship Id=\"rId7\" Type=\"t\" Target=\"x\" TargetMode=\"Whatever\"/>"
      "<other:Relationship xmlns:other=\"urn:x\" Id=\"rId8\" Type=\"t\" Target=\"e.xml\"/>");
  ASSERT_NE(rels, nullptr);
  // Ids are ordered as text, not as numbers: "rId10" comes before "rId2" because '1' is less than
  // '2' at the fourth character.
  EXPECT_EQ(ids(rels), (std::vector<std::string>{"rId1", "rId10", "rId2", "rId7"}));
  EXPECT_EQ(Opc_Rels_tellSize(rels), 4);
  Opc_Rel *rel = nullptr;
  ASSERT_EQ(Opc_Rels_getRelById(rels, u"rId2", &rel), 0);
  EXPECT_EQ(Opc_Rel_getMode(rel), 1);
  ASSERT_EQ(Opc_Rels_getRelById(rels, u"rId7", &rel), 0);
  // TargetMode="Whatever" counts as external, as does the lower-case "external" above; a mode that
  // is not understood is not treated as internal.
  EXPECT_EQ(Opc_Rel_getMode(rel), 1);
  ASSERT_EQ(Opc_Rels_getRelById(rels, u"rId1", &rel), 0);
  EXPECT_EQ(Opc_Rel_getMode(rel), 0);
  // Ids are compared with case. Not finding one is no error: the call returns 0 and sets rel to
  // null, so callers check the pointer as well as the code.
  ASSERT_EQ(Opc_Rels_getRelById(rels, u"rid1", &rel), 0);
  EXPECT_EQ(rel, nullptr);
  Opc_Rels_seek(rels, 3);
  EXPECT_EQ(Opc_Rels_tell(rels), 3);
  ASSERT_EQ(Opc_Rels_readRel(rels, &rel), 0);
  EXPECT_EQ(utf8(Opc_Rel_getId(rel)), "rId7");
  ASSERT_EQ(Opc_Rels_readRel(rels, &rel), 0);
  EXPECT_EQ(rel, nullptr);
  Opc_Rels_seek(rels, 99);
  EXPECT_EQ(Opc_Rels_tell(rels), 4);
  EXPECT_EQ(Opc_Rels_close(rels), 0);
  EXPECT_EQ(Opc_Rels_close(nullptr), 0);
  EXPECT_EQ(Opc_Rel_getId(nullptr), nullptr);
  EXPECT_EQ(Opc_Rel_getMode(nullptr), 0);
}

TEST_F(OpcRelsTest, OpeningErrors) {
  Opc *opc = nullptr;
  // The package relationships are cut off in the middle of the root tag, while the document part
  // has none, so the calls below can tell a malformed set from an absent one.
  ASSERT_EQ(openPackage(docxArchive(kTypes, "<Relationships", {{"word/document.xml", "<w/>"}}), &opc), 0);
  Opc_Rels *rels = nullptr;
  EXPECT_EQ(Opc_Rels_open(opc, nullptr, &rels), Xml_Walk_Err_Malformed);
  EXPECT_EQ(Opc_Rels_open(opc, u"/word/document.xml", &rels), Opc_Err_NoSuchPart);
  EXPECT_EQ(Opc_Rels_open(opc, u"word/document.xml", &rels), Opc_Err_BadPartName);
  // A lone "/" is refused here, although Opc_resolveRelsPartName accepts it; the package's own set
  // is asked for with null.
  EXPECT_EQ(Opc_Rels_open(opc, u"/", &rels), Opc_Err_BadPartName);
  EXPECT_EQ(Opc_Rels_open(nullptr, nullptr, &rels), Opc_Err_BadArgument);
  EXPECT_EQ(rels, nullptr);
  char16_t *name = nullptr;
  EXPECT_EQ(Ooxml_Opc_getMainTargetName(opc, "officeDocument", &name), Xml_Walk_Err_Malformed);
}

TEST_F(OpcRelsTest, InternalTargetsResolveInsideThePackage) {
  Opc_Rels *rels = documentRels(
      "<Relationship Id=\"a\" Type=\"t\" Target=\"media/image1.png\"/>"
      "<Relationship Id=\"b\" Type=\"t\" Target=\"../customXml/item1.xml\"/>"
      "<Relationship Id=\"c\" Type=\"t\" Target=\"/xl/x.xml\"/>"
      "<Relationship Id=\"d\" Type=\"t\" Target=\"../../../../etc/passwd\"/>"
      "<Relationship Id=\"e\" Type=\"t\" Target=\"http://evil.example/steal.xml\"/>"
      "<Relationship Id=\"f\" Type=\"t\" Target=\"//evil.example/../../a.xml\"/>"
      "<Relationship Id=\"g\" Type=\"t\" Target=\"file:///etc/passwd\"/>"
      "<Relationship Id=\"h\" Type=\"t\" Target=\"C:/Windows/win.ini\"/>"
      "<Relationship Id=\"i\" Type=\"t\" Target=\"%2e%2e/%2E%2e/x.xml\"/>"
      "<Relationship Id=\"j\" Type=\"t\" Target=\"a%20b.xml#frag\"/>"
      "<Relationship Id=\"k\" Type=\"t\" Target=\"media/图片.png\"/>");
  ASSERT_NE(rels, nullptr);
  // The base is the folder of /word/document.xml, so a becomes /word/media/image1.png and b climbs
  // to /customXml/item1.xml. Steps above the root are dropped (d). From a target with a scheme or
  // host just the path is kept (e, f, g), and "C:" is cut off like a scheme (h). "%2e%2e" works as
  // ".." (i), while "%20" stays escaped and the fragment goes (j).
  struct Case {
    const char16_t *id;
    const char *part;
  } cases[] = {{u"a", "/word/media/image1.png"},
               {u"b", "/customXml/item1.xml"},
               {u"c", "/xl/x.xml"},
               {u"d", "/etc/passwd"},
               {u"e", "/steal.xml"},
               {u"f", "/a.xml"},
               {u"g", "/etc/passwd"},
               {u"h", "/Windows/win.ini"},
               {u"i", "/x.xml"},
               {u"j", "/word/a%20b.xml"},
               {u"k", "/word/media/图片.png"}};
  Url *packageUri = nullptr;
  ASSERT_EQ(Opc_getPackUri(rels->package, &packageUri), 0);
  // Taken from the package itself for the comparison in the loop: each resolved URL has to carry
  // this authority, so none of these targets leads out to another package or host.
  std::string authority = take(Url_toString(packageUri, Url_Segment_Authority));
  Url_destroy(packageUri);
  for (const Case &c : cases) {
    SCOPED_TRACE(utf8(c.id));
    Opc_Rel *rel = nullptr;
    ASSERT_EQ(Opc_Rels_getRelById(rels, c.id, &rel), 0);
    ASSERT_NE(rel, nullptr);
    char16_t *name = nullptr;
    EXPECT_EQ(Opc_Rel_resolveInternalPartName(rel, &name), 0);
    EXPECT_EQ(take(name), c.part);
    Url *url = nullptr;
    ASSERT_EQ(Opc_Rel_getTargetUri(rel, &url), 0);
    EXPECT_EQ(Url_getScheme(url), Url_Scheme_Pack);
    EXPECT_EQ(take(Url_toString(url, Url_Segment_Authority)), authority);
    Url_destroy(url);
  }
  EXPECT_EQ(Opc_Rels_close(rels), 0);
}

TEST_F(OpcRelsTest, ExternalTargetsAreNeverTakenForParts) {
  Opc_Rels *rels = documentRels(
      "<Relationship Id=\"a\" Type=\"t\" Target=\"../other.docx\" TargetMode=\"External\"/>"
      "<Relationship Id=\"b\" Type=\"t\" Target=\"http://h/x\" TargetMode=\"External\"/>");
  ASSERT_NE(rels, nullptr);
  Opc_Rel *rel = nullptr;
  ASSERT_EQ(Opc_Rels_getRelById(rels, u"a", &rel), 0);
  Url *base = nullptr;
  ASSERT_EQ(Url_fromFilename(path("other.docx").c_str(), &base, 0), 0);
  std::string expected = take(Url_toString(base, Url_Segment_All));
  Url_destroy(base);
  // The package sits in the temporary directory, so "../other.docx" is beside that directory.
  size_t slash = expected.rfind('/', expected.rfind('/') - 1);
  // The inner rfind finds the slash before the file name, the outer one the slash before the
  // directory: ".../tmp/dir/other.docx" is cut to ".../tmp" and becomes ".../tmp/other.docx".
  // External targets are thus resolved against the package file, not against the part's folder
  // inside it.
  expected = expected.substr(0, slash) + "/other.docx";
  EXPECT_EQ(resolved(rel), expected);
  char16_t *name = nullptr;
  EXPECT_EQ(Opc_Rel_resolveInternalPartName(rel, &name), Opc_Err_BadState);
  EXPECT_EQ(Ooxml_Opc_getAbsoluteRelTarget(rel, &name), Opc_Err_BadState);
  EXPECT_EQ(name, nullptr);
  ASSERT_EQ(Opc_Rels_getRelById(rels, u"b", &rel), 0);
  EXPECT_EQ(resolved(rel), "http://h/x");
  EXPECT_EQ(Opc_Rels_close(rels), 0);
}

TEST_F(OpcRelsTest, AddingUnderGivenAndGeneratedIds) {
  Opc_Rels *rels = documentRels(
      "<Relationship Id=\"rId1\" Type=\"t\" Target=\"a.xml\"/>"
      "<Relationship Id=\"rId3\" Type=\"t\" Target=\"b.xml\"/>");
  ASSERT_NE(rels, nullptr);
  EXPECT_EQ(Opc_Rels_addRelWithId(rels, u"rId3", u"c.xml", u"t", 0, nullptr, nullptr), Opc_Err_DuplicateId);
  EXPECT_EQ(Opc_Rels_addRelWithId(rels, nullptr, u"c.xml", u"t", 0, nullptr, nullptr), Opc_Err_BadArgument);
  EXPECT_EQ(Opc_Rels_addRel(rels, nullptr, u"t", 0, nullptr, nullptr), Opc_Err_BadArgument);
  Url *url = Url_create(u"file://localhost/pic.png");
  Opc_Rel *rel = nullptr;
  ASSERT_EQ(Opc_Rels_addRel(rels, u"media/pic.png", u"t", 0, url, &rel), 0);
  // Numbers in use are passed over: with rId1 and rId3 present the first free one is 2, and the
  // next addition gets 4.
  EXPECT_EQ(utf8(Opc_Rel_getId(rel)), "rId2");
  ASSERT_EQ(Opc_Rels_addRel(rels, u"d.xml", u"t", 0, nullptr, &rel), 0);
  EXPECT_EQ(utf8(Opc_Rel_getId(rel)), "rId4");
  ASSERT_EQ(Opc_Rels_getRelByUrl(rels, url, &rel), 0);
  ASSERT_NE(rel, nullptr);
  EXPECT_EQ(utf8(Opc_Rel_getTarget(rel)), "media/pic.png");
  Url_destroy(url);
  ASSERT_EQ(Opc_Rels_getRelByTarget(rels, u"a.xml", &rel), 0);
  ASSERT_NE(rel, nullptr);
  Url *other = Url_create(u"file://localhost/a.xml");
  ASSERT_EQ(Opc_Rels_getRelByUrl(rels, other, &rel), 0);  // relationships read from a part have no URL
  EXPECT_EQ(rel, nullptr);
  Url_destroy(other);

  // Ids stay distinct past five digits.
  rels->idCounter = 99998;
  std::vector<std::string> before = ids(rels);
  std::set<std::string> seen(before.begin(), before.end());
  // With the counter set just below 100000, six additions cross from five to six digits; rId100003
  // must be among the new Ids.
  for (int i = 0; i < 6; ++i) {
    ASSERT_EQ(Opc_Rels_addRel(rels, u"x.xml", u"t", 0, nullptr, &rel), 0);
    EXPECT_TRUE(seen.insert(utf8(Opc_Rel_getId(rel))).second) << utf8(Opc_Rel_getId(rel));
  }
  EXPECT_TRUE(seen.count("rId100003"));
  rels->idCounter = Opc_MaxCounter;
  ASSERT_EQ(Opc_Rels_addRel(rels, u"x.xml", u"t", 0, nullptr, &rel), 0);
  // The last number handed out is one below the largest int32_t, 2147483647. The addition after it
  // fails instead of wrapping round to a small number that may be taken.
  EXPECT_EQ(utf8(Opc_Rel_getId(rel)), "rId2147483646");
  EXPECT_EQ(Opc_Rels_addRel(rels, u"x.xml", u"t", 0, nullptr, &rel), Opc_Err_CounterExhausted);
  EXPECT_EQ(Opc_Rels_close(rels), 0);

  Opc *opc = nullptr;
  ASSERT_EQ(openPackage(docxArchive(kTypes, relsXml("<Relationship Id=\"rId1\" Type=\"t\" Target=\"a\"/>"), {}), &opc,
                        "ro.docx"),
            0);
  ASSERT_EQ(Opc_Rels_open(opc, nullptr, &rels), 0);
  EXPECT_EQ(Opc_Rels_addRel(rels, u"b", u"t", 0, nullptr, nullptr), Opc_Err_ReadOnlyRels);
  EXPECT_EQ(Opc_Rels_addRelWithId(rels, u"rId9", u"b", u"t", 0, nullptr, nullptr), Opc_Err_ReadOnlyRels);
  Opc_Rels *copy = nullptr;
  ASSERT_EQ(Opc_Rels_createWritable(opc, u"/x.xml", &copy), 0);
  // The second argument is the destination, so this call would write into the read-only set and is
  // refused; the reverse direction below works.
  EXPECT_EQ(Opc_Rels_copy(copy, rels), Opc_Err_ReadOnlyRels);
  ASSERT_EQ(Opc_Rels_addRelWithId(copy, u"rId1", u"old", u"t", 0, nullptr, nullptr), 0);
  EXPECT_EQ(Opc_Rels_copy(rels, copy), 0);
  // Opc_Rels_copy renumbers: the source's rId1 meets an existing rId1 and arrives as rId2.
  // Opc_Rels_copyWithIds keeps the Ids and therefore fails on the same clash.
  EXPECT_EQ(ids(copy), (std::vector<std::string>{"rId1", "rId2"}));
  EXPECT_EQ(Opc_Rels_copyWithIds(rels, copy), Opc_Err_DuplicateId);
  EXPECT_EQ(Opc_Rels_close(copy), 0);
  EXPECT_EQ(Opc_Rels_close(rels), 0);
}

TEST_F(OpcRelsTest, ManyGeneratedIdsNeverCollide) {
  Opc_Rels *rels = documentRels("<Relationship Id=\"rId2\" Type=\"t\" Target=\"a.xml\"/>");
  ASSERT_NE(rels, nullptr);
  std::set<std::string> seen{"rId2"};
  for (int i = 0; i < 3000; ++i) {
    Opc_Rel *rel = nullptr;
    ASSERT_EQ(Opc_Rels_addRel(rels, u"x.xml", u"t", 0, nullptr, &rel), 0);
    ASSERT_TRUE(seen.insert(utf8(Opc_Rel_getId(rel))).second);
  }
  EXPECT_EQ(Opc_Rels_tellSize(rels), 3001);
  EXPECT_EQ(Opc_Rels_close(rels), 0);
}

// Relationships added to a set read from a part keep the whole set in Id order, the look-ups by Id and by
// target see them at once (a target is found on the first relationship in Id order that has it), and a
// relationship handed out stays valid while only look-ups follow.
TEST_F(OpcRelsTest, AddedRelationshipsJoinTheOrderAndTheLookups) {
  Opc_Rels *rels = documentRels(
      "<Relationship Id=\"rId5\" Type=\"t\" Target=\"shared.png\"/>"
      "<Relationship Id=\"rId2\" Type=\"t\" Target=\"two.png\"/>");
  ASSERT_NE(rels, nullptr);
  Opc_Rel *byTarget = nullptr;
  ASSERT_EQ(Opc_Rels_getRelByTarget(rels, u"shared.png", &byTarget), 0);
  EXPECT_EQ(utf8(Opc_Rel_getId(byTarget)), "rId5");
  struct Add {
    const char16_t *id;
    const char16_t *target;
  } adds[] = {{u"rId9", u"nine.png"}, {u"rId10", u"shared.png"}, {u"rId1", u"one.png"}, {u"rId6", u"shared.png"}};
  // The additions land at different places: rId9 goes last, rId10 before rId2, rId1 to the front,
  // and rId6 between rId5 and rId9.
  for (const Add &a : adds) {
    Opc_Rel *added = nullptr;
    ASSERT_EQ(Opc_Rels_addRelWithId(rels, a.id, a.target, u"t", Opc_TargetMode_Internal, nullptr, &added), 0);
    EXPECT_EQ(std::u16string(Opc_Rel_getId(added)), a.id);
  }
  // The last one added is handed out; look-ups do not move it.
  Opc_Rel *last = nullptr;
  ASSERT_EQ(Opc_Rels_getRelById(rels, u"rId6", &last), 0);
  Opc_Rel *found = nullptr;
  ASSERT_EQ(Opc_Rels_getRelById(rels, u"rId9", &found), 0);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(utf8(Opc_Rel_getTarget(found)), "nine.png");
  EXPECT_EQ(utf8(Opc_Rel_getTarget(last)), "shared.png");
  EXPECT_EQ(ids(rels), (std::vector<std::string>{"rId1", "rId10", "rId2", "rId5", "rId6", "rId9"}));
  EXPECT_EQ(utf8(Opc_Rel_getId(last)), "rId6");
  // "rId10" sorts before "rId5": it is now the first with that target.
  ASSERT_EQ(Opc_Rels_getRelByTarget(rels, u"shared.png", &byTarget), 0);
  EXPECT_EQ(utf8(Opc_Rel_getId(byTarget)), "rId10");
  ASSERT_EQ(Opc_Rels_getRelByTarget(rels, u"one.png", &byTarget), 0);
  EXPECT_EQ(utf8(Opc_Rel_getId(byTarget)), "rId1");
  ASSERT_EQ(Opc_Rels_getRelByTarget(rels, u"none.png", &byTarget), 0);
  EXPECT_EQ(byTarget, nullptr);
  EXPECT_EQ(Opc_Rels_addRelWithId(rels, u"rId9", u"x", u"t", 0, nullptr, nullptr), Opc_Err_DuplicateId);
  EXPECT_EQ(Opc_Rels_addRelWithId(rels, u"rId2", u"x", u"t", 0, nullptr, nullptr), Opc_Err_DuplicateId);
  // Generated Ids skip every Id present, read or added.
  char16_t *id = nullptr;
  int32_t number = 0;
  // 1, 2, 5, 6, 9 and 10 are taken, so 3 is the lowest free number. The Id is just generated, not
  // added: the count below still starts from six.
  ASSERT_EQ(Opc_Rels_generateRelId(rels, &id, &number), 0);
  EXPECT_EQ(take(id), "rId3");
  // A copy into the set itself adds each relationship once, in Id order, under new Ids.
  ASSERT_EQ(Opc_Rels_copy(rels, rels), 0);
  // Six relationships become twelve; those added during the copy are not picked up again, although
  // source and destination are the same set.
  EXPECT_EQ(Opc_Rels_tellSize(rels), 12);
  Opc_Rels_close(rels);
}

TEST_F(OpcRelsTest, NewTargetNamesAvoidTakenNumbers) {
  Opc *out = createPackage("names.docx");
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(writePart(out, u"/word/media/image1.png", "p"), 0);
  Opc_Rels *rels = nullptr;
  ASSERT_EQ(Opc_Rels_create(out, u"/word/document.xml", &rels), 0);
  std::u16string image = utf16(kOfficeDocument + "image");
  Url *data = Url_create(u"file://localhost/tmp/pic.JPG");
  char16_t *target = nullptr;
  int32_t n = 0;
  // The data URL supplies the extension, with its case kept. Number 1 is out because image1.png
  // exists in the package, even though its extension differs.
  ASSERT_EQ(Opc_Rels_generateRelTarget(rels, image.c_str(), data, &target, &n), 0);
  EXPECT_EQ(take(target), "media/image2.JPG");
  EXPECT_EQ(n, 2);
  ASSERT_EQ(Opc_Rels_addRel(rels, u"media/image2.JPG", image.c_str(), 0, data, nullptr), 0);
  ASSERT_EQ(Opc_Rels_generateRelTarget(rels, image.c_str(), data, &target, &n), 0);
  EXPECT_EQ(take(target), "media/image3.JPG");
  Url *noDot = Url_create(u"file://localhost/tmp/pic");
  EXPECT_EQ(Opc_Rels_generateRelTarget(rels, image.c_str(), noDot, &target, &n), 1);
  Url_destroy(noDot);
  EXPECT_EQ(Opc_Rels_generateRelTarget(rels, u"urn:other", data, &target, &n), Opc_Err_BadState);
  Url_destroy(data);
  char16_t *name = nullptr;
  ASSERT_EQ(Opc_Rels_getNextPartName(rels, (kOfficeDocument + "chart").c_str(), "xml", &name), 0);
  EXPECT_EQ(take(name), "charts/chart1.xml");
  ASSERT_EQ(Opc_Rels_getNextPartName(rels, (kOfficeDocument + "image").c_str(), nullptr, &name), 0);
  // Still number 3, since the media/image3.JPG generated above was never added to the set:
  // generating a name does not reserve it. A null extension leaves out the dot as well.
  EXPECT_EQ(take(name), "media/image3");
  ASSERT_EQ(Opc_Rels_getNextPartName(rels, (kOfficeDocument + "customXml").c_str(), "xml", &name), 0);
  // Folder and file stem belong to the type but need not resemble it: customXml yields
  // ink/ink1.xml.
  EXPECT_EQ(take(name), "ink/ink1.xml");
  EXPECT_EQ(Opc_Rels_getNextPartName(rels, "urn:other", "xml", &name), Opc_Err_BadState);
  // A target of the type without any dot stops the search.
  ASSERT_EQ(Opc_Rels_addRel(rels, u"media/nodot", image.c_str(), 0, nullptr, nullptr), 0);
  EXPECT_EQ(Opc_Rels_getNextPartName(rels, (kOfficeDocument + "image").c_str(), "png", &name), Opc_Err_BadState);
  EXPECT_EQ(Opc_Rels_close(rels), 0);
  EXPECT_EQ(closePackage(out), 0);
}

TEST_F(OpcRelsTest, WritingReportsFailuresAndWritesAnEmptySetAsItsRoot) {
  Opc *out = createPackage("empty.docx");
  ASSERT_NE(out, nullptr);
  Opc_Rels *rels = nullptr;
  ASSERT_EQ(Opc_Rels_create(out, nullptr, &rels), 0);
  // Closing is what writes the set, so storing failures come back from Opc_Rels_close and its
  // result has to be checked. An empty set is written too, and that makes the second one a
  // duplicate.
  EXPECT_EQ(Opc_Rels_close(rels), 0);
  // A second set for the same part cannot be stored, and says so.
  ASSERT_EQ(Opc_Rels_create(out, nullptr, &rels), 0);
  EXPECT_EQ(Opc_Rels_close(rels), Opc_Err_PartExists);
  // A control character cannot be carried by XML: the set is refused rather than written broken.
  ASSERT_EQ(Opc_Rels_create(out, u"/a.xml", &rels), 0);
  // Adding does not check the text: the control character is accepted here and refused when the
  // set is written at close. The escape ends at the dot, which is not a hex digit.
  ASSERT_EQ(Opc_Rels_addRel(rels, u"bad\x01.xml", u"t", 0, nullptr, nullptr), 0);
  EXPECT_EQ(Opc_Rels_close(rels), Opc_Err_BadArgument);
  // A target longer than any fixed tag buffer is written whole.
  std::u16string longTarget = u"media/" + std::u16string(3000, u'x') + u".png";
  ASSERT_EQ(Opc_Rels_create(out, u"/b.xml", &rels), 0);
  // Tab and line feed in the type must be written as character references: an XML reader turns the
  // raw characters in an attribute value into spaces, and the comparison after reopening would
  // fail.
  ASSERT_EQ(Opc_Rels_addRel(rels, longTarget.c_str(), u"t\t\n", 0, nullptr, nullptr), 0);
  EXPECT_EQ(Opc_Rels_close(rels), 0);
  EXPECT_EQ(closePackage(out), 0);

  Opc *back = nullptr;
  ASSERT_EQ(openPackageFile(path("empty.docx"), &back), 0);
  Bytes data;
  ASSERT_EQ(readPart(back, u"/_rels/.rels", &data), 0);
  EXPECT_EQ(data, std::string(kXmlDeclarationForTests) +
                      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"/>");
  ASSERT_EQ(Opc_Rels_open(back, u"/b.xml", &rels), 0);
  Opc_Rel *rel = nullptr;
  ASSERT_EQ(Opc_Rels_readRel(rels, &rel), 0);
  ASSERT_NE(rel, nullptr);
  EXPECT_EQ(std::u16string(Opc_Rel_getTarget(rel)), longTarget);
  EXPECT_EQ(std::u16string(Opc_Rel_getType(rel)), u"t\t\n");
  EXPECT_EQ(Opc_Rels_close(rels), 0);

  // Sets of a package being read cannot be written.
  ASSERT_EQ(Opc_Rels_create(back, u"/c.xml", &rels), 0);
  EXPECT_EQ(Opc_Rels_close(rels), Opc_Err_NotOffered);
}

TEST_F(OpcRelsTest, MainPartInBothDialects) {
  struct Case {
    const char *name;
    std::string rels;
    long err;
    const char *part;
  } cases[] = {
      {"both.docx",
       "<Relationship Id=\"rId1\" Type=\"" + kStrict +
           "officeDocument\" Target=\"strict/document.xml\"/>"
           "<Relationship Id=\"rId2\" Type=\"" +
           kOfficeDocument + "officeDocument\" Target=\"word/document.xml\"/>",
       0, "/word/document.xml"},
      {"strict.docx",
       "<Relationship Id=\"rId1\" Type=\"" + kStrict + "officeDocument\" Target=\"/strict/document.xml\"/>", 0,
       "/strict/document.xml"},
      {"suffix.docx",
       "<Relationship Id=\"rId1\" Type=\"" + kOfficeDocument + "officeDocumentX\" Target=\"word/document.xml\"/>",
       Ooxml_Opc_Err_NoMainPart, nullptr},
      {"external.docx",
       "<Relationship Id=\"rId1\" Type=\"" + kOfficeDocument +
           "officeDocument\" Target=\"file:///etc/passwd\" TargetMode=\"External\"/>"
           "<Relationship Id=\"rId2\" Type=\"" +
           kOfficeDocument + "officeDocument\" Target=\"word/document.xml\"/>",
       0, "/word/document.xml"},
  };
  // A transitional main part wins over a Strict one even when the Strict relationship comes first
  // (both). The type has to match whole, so "officeDocumentX" does not count (suffix), and an
  // external relationship is passed over in favour of a later internal one (external).
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Opc *opc = nullptr;
    // The archive holds word/document.xml and no strict/document.xml, yet the strict case still
    // gets its name: the look-up reads relationships and does not check that the part is there.
    ASSERT_EQ(openPackage(docxArchive(kTypes, relsXml(c.rels), {{"word/document.xml", "<w/>"}}), &opc, c.name), 0);
    char16_t *name = nullptr;
    EXPECT_EQ(Ooxml_Opc_getMainTargetName(opc, "officeDocument", &name), c.err);
    EXPECT_EQ(take(name), c.part != nullptr ? c.part : "<null>");
  }
  Opc *opc = nullptr;
  ASSERT_EQ(openPackage(docxArchive(kTypes, relsXml(cases[1].rels), {}), &opc, "strict2.docx"), 0);
  char16_t *type = nullptr;
  EXPECT_EQ(Ooxml_Opc_getMainContentType(opc, &type), 0);
  EXPECT_EQ(take(type), "application/vnd.strict+xml");
  Opc_Rels *rels = nullptr;
  ASSERT_EQ(Opc_Rels_open(opc, nullptr, &rels), 0);
  char16_t *name = nullptr;
  // Without rewinding, the Strict pass starts where the transitional pass ended.
  EXPECT_EQ(Ooxml_Opc_getTargetName(rels, "officeDocument", 0, &name), 0);
  // The single relationship is Strict, so the transitional pass reads past it and the second pass
  // finds nothing left. That is no error: the call returns 0 with name null. With 1 as the third
  // argument the set is rewound between the passes, and the relationship is found.
  EXPECT_EQ(name, nullptr);
  EXPECT_EQ(Ooxml_Opc_getTargetName(rels, "officeDocument", 1, &name), 0);
  EXPECT_EQ(take(name), "/strict/document.xml");
  EXPECT_EQ(Opc_Rels_close(rels), 0);

  ASSERT_EQ(openPackage(docxArchive(typesXml(""), relsXml(cases[0].rels), {}), &opc, "notype.docx"), 0);
  // The main part is found, but typesXml("") gives it no content type; that has its own error,
  // distinct from the one for a missing relationship set below.
  EXPECT_EQ(Ooxml_Opc_getMainContentType(opc, &type), Ooxml_Opc_Err_NoContentType);
  ASSERT_EQ(openPackage(docxArchive(kTypes, "", {}), &opc, "norels.docx"), 0);
  EXPECT_EQ(Ooxml_Opc_getMainContentType(opc, &type), Opc_Err_NoSuchPart);
  EXPECT_EQ(Ooxml_Opc_getMainTargetName(nullptr, "officeDocument", &name), Opc_Err_BadArgument);
}

}  // namespace
