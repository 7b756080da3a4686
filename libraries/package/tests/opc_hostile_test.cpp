// Hostile packages: every truncation of a small package, broken XML in the content types and the
// relationships, deep nesting and relationship cycles; each gives an error code or a sound answer.
#include "opc_test_support.h"

using namespace opc_test;

namespace {

class OpcHostileTest : public OpcTest {};

// Tries each length from 0 to one byte short of the whole archive. The end record of a zip file is
// its last structure, so every cut damages or removes it and no prefix may open.
TEST_F(OpcHostileTest, EveryTruncationOfAPackageFailsCleanly) {
  std::string rels = relsXml("<Relationship Id=\"rId1\" Type=\"" + kOfficeDocument +
                             "officeDocument\" Target=\"word/document.xml\"/>");
  Bytes whole = docxArchive(typesXml("<Override PartName=\"/word/document.xml\" ContentType=\"a/b\"/>"), rels,
                            {{"word/document.xml", "<w/>"}})
                    .build();
  int opened = 0;
  for (size_t n = 0; n < whole.size(); ++n) {
    Opc *opc = nullptr;
    writeFile(path("cut.docx"), whole.substr(0, n));
    File *f = openFile(path("cut.docx"), File_Flag_Read);
    ASSERT_NE(f, nullptr);
    long err = Opc_createFromFile(ctx_, f, Opc_Flag_Read, &opc);
    // Either outcome must be consistent: an opened package can be queried and destroyed, and a
    // refused one leaves opc null.
    if (err == 0) {
      ++opened;
      char16_t *type = nullptr;
      Ooxml_Opc_getMainContentType(opc, &type);
      Pal_Mem_free(type);
      EXPECT_EQ(Opc_destroy(opc), 0);
    } else {
      EXPECT_EQ(opc, nullptr);
    }
    File_close(f);
  }
  EXPECT_EQ(opened, 0);  // a cut archive loses its end record
}

TEST_F(OpcHostileTest, BrokenXmlIsAnError) {
  // 100000 start tags that are never closed, so the text is both very deep and malformed.
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "<a>";
  // The binary case gives its length of 10 explicitly, because the text begins with a NUL and
  // would otherwise end up empty.
  struct Case {
    const char *name;
    std::string types;
    std::string rels;
  } cases[] = {
      {"deep-types.docx", typesXml(deep), ""},
      {"deep-rels.docx", typesXml(""), relsXml(deep)},
      {"entity.docx", typesXml("<Default Extension=\"xml\" ContentType=\"&undefined;\"/>"), ""},
      {"binary.docx", std::string("\0\1\2\3<Types", 10), ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Opc *opc = nullptr;
    long err = openPackage(docxArchive(c.types, c.rels, {}), &opc, c.name);
    // The fault may show at either of two points: opening fails, or the package opens and then its
    // relationships cannot be opened and rels stays null.
    if (err != 0) {
      EXPECT_NE(err, -1);
      continue;
    }
    Opc_Rels *rels = nullptr;
    EXPECT_NE(Opc_Rels_open(opc, nullptr, &rels), 0);
    EXPECT_EQ(rels, nullptr);
  }
}

TEST_F(OpcHostileTest, ManyRelationshipsAndSelfCycles) {
  std::string body;
  // Ids are unique, but odd entries aim at "a.xml" and even ones at "../a.xml". Both resolve to
  // /a.xml, since ".." at the root stays at the root.
  for (int i = 0; i < 20000; ++i)
    body += "<Relationship Id=\"r" + std::to_string(i) + "\" Type=\"t\" Target=\"" + (i % 2 ? "a.xml" : "../a.xml") +
            "\"/>";
  Opc *src = nullptr;
  ASSERT_EQ(
      openPackage(docxArchive(typesXml(""), relsXml(body), {{"a.xml", "<a/>"}, {"_rels/a.xml.rels", relsXml(body)}}),
                  &src),
      0);
  Opc_Rels *rels = nullptr;
  ASSERT_EQ(Opc_Rels_open(src, nullptr, &rels), 0);
  EXPECT_EQ(Opc_Rels_tellSize(rels), 20000);
  EXPECT_EQ(Opc_Rels_close(rels), 0);
  Opc *dst = createPackage("copy.docx");
  ASSERT_NE(dst, nullptr);
  // The part a.xml carries the same 20000 relationships, all leading back to itself. The copy must
  // therefore take each part once, which leaves just three names in the target.
  EXPECT_EQ(Opc_copyPartRels(src, dst, nullptr, 1), 0);
  EXPECT_EQ(partNames(dst), (std::vector<std::string>{"/_rels/.rels", "/_rels/a.xml.rels", "/a.xml"}));
  EXPECT_EQ(closePackage(dst), 0);
}

}  // namespace
