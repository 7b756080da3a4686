// The import driver over small packages and the corpus: the document's kind, vocabulary and default rules,
// packages without the optional parts, missing main parts, cut parts, and every word-processing file of
// the corpus.
#include "wordml_fixture.h"

#include "edr/docprops.h"
#include "edr/groupdata.h"
#include "edr/style.h"
#include "edr/stylesheet.h"
#include "ooxml/drml_parser.h"
#include "package/opc.h"

#include <filesystem>
#include <fstream>
#include <map>

namespace {

using wordml_test::docx;
using wordml_test::kWordNs;
using wordml_test::WordmlTest;

// The result expected of a package in which no main part can be found; kMalformed below is the one
// for a part whose XML ends while elements are still open.
constexpr long kNoMainPart = 30212;
constexpr long kMalformed = 30214;

// The argument goes into the body as raw XML. Only the w prefix is bound by this helper, so
// fragments that use other prefixes, such as mc or x below, declare them on their own elements.
std::string body(const std::string &inside) {
  return std::string("<w:document ") + kWordNs + "><w:body>" + inside + "</w:body></w:document>";
}

class Import : public WordmlTest {
 protected:
  // The kind, the root's group type and the paragraph rule's tab-stop width of the imported document.
  void expectWordDocument(int32_t tabWidth) {
    int32_t type = 0;
    // An ASSERT in a helper leaves only the helper: the calling test carries on with its next
    // statement, though it is marked as failed.
    ASSERT_EQ(Edr_getDocType(doc_, &type), 0);
    EXPECT_EQ(type, Wordml_DocType);
    uint32_t rootType = 0;
    ASSERT_EQ(Edr_Obj_getGroupType(doc_, root_, &rootType), 0);
    EXPECT_EQ(rootType, Wordml_Group_document);
    int32_t valueType = 0;
    Word_Style_Value value{};
    // The lookup takes the group type where other tests pass a style's atom, which reaches the
    // default rule for paragraphs rather than the style of one paragraph.
    ASSERT_EQ(Word_Style_getStyleValue(doc_, Wordml_Group_paragraph, Edr_Style_PropertyType_WenaxTabstopWidth,
                                       &valueType, &value),
              0);
    EXPECT_EQ(valueType, Word_Style_ValueLength);
    EXPECT_EQ(value.number, tabWidth);
  }
};

// A package without settings has no default tab stop to read, so the width must come from the
// default paragraph rule: half an inch, at 65536 to the inch, is 32768.
TEST_F(Import, CorpusFilesWithoutStylesOrSettingsImport) {
  if (qz_test::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  for (const char *name : {"doc/python-docx--features_steps_test_files_sty-having-no-styles-part.docx",
                           "doc/python-docx--features_steps_test_files_set-no-settings-part.docx"}) {
    newDocument();
    EXPECT_EQ(importPath(qz_test::corpusPath(name)), 0) << name;
    expectWordDocument(32768);  // 720 twips: "0.500000in"
  }
}

TEST_F(Import, DefaultRulesComeInTheirOrder) {
  ASSERT_EQ(importBytes(docx(body("<w:p><w:r><w:t>Hi</w:t></w:r></w:p>"))), 0);
  expectWordDocument(32768);
  // The wrapper's sheet holds the 22 default rules, each under its group type, in the given order.
  Edr_StyleSheet *sheet = nullptr;
  // The sheet is found through one of the group types it has a rule for. The pointer is given back
  // with Edr_StyleSheet_destroy, so the selectors are copied into order before that.
  ASSERT_EQ(Edr_StyleSheet_findSheetBySelector(doc_, Wordml_Group_columnBreak, &sheet), 0);
  ASSERT_NE(sheet, nullptr);
  std::vector<uint32_t> order;
  for (Edr_StyleRule *r = sheet->firstRule; r != nullptr; r = r->next) order.push_back(Edr_StyleRule_getSimpleSelector(r));
  Edr_StyleSheet_destroy(sheet);
  // The rules of the paragraph and its run follow them.
  ASSERT_GE(order.size(), 22u);
  // The size is checked first because resize works both ways: on a longer list it cuts off the
  // rules of the paragraph and its run, but a shorter one would be padded with zeros and give a
  // confusing mismatch.
  order.resize(22);
  EXPECT_EQ(order, (std::vector<uint32_t>{3, 4, 8, 27, 29, 34, 37, 38, 43, 44, 23, 24, 22, 35, 31, 33, 45, 39, 21, 7,
                                          46, 28}));
  // The section holding the paragraph is the root's one child.
  EXPECT_EQ(Edr_Obj_countChildren(doc_, root_), 1);
}

// Most cases must import with 0: absent parts, unknown elements and even a grid column in a
// paragraph do not stop the reader. Two must fail: a part that ends with five elements open, from
// document down to t, and a main part whose root is styles instead of document.
TEST_F(Import, PackagesWithoutTheOptionalParts) {
  struct {
    const char *what;
    std::string package;
    long expected;
  } const cases[] = {
      {"main part without relationships", docx(body("")), 0},
      {"relationships to missing parts",
       docx(body("<w:p/>"),
            {{"word/_rels/document.xml.rels",
              "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
              "<Relationship Id=\"rId1\" "
              "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
              "Target=\"styles.xml\"/><Relationship Id=\"rId2\" "
              "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/footnotes\" "
              "Target=\"footnotes.xml\"/></Relationships>"}}),
       0},
      {"unknown elements and transparent wrappers",
       docx(body("<w:customXml><w:p><w:proofErr><w:p/></w:proofErr></w:p></w:customXml><x:y xmlns:x=\"urn:x\"/>")),
       0},
      {"alternate content", docx(body("<mc:AlternateContent xmlns:mc=\"http://schemas.openxmlformats.org/"
                                      "markup-compatibility/2006\"><mc:Choice Requires=\"wps\"><w:p/></mc:Choice>"
                                      "<mc:Fallback><w:p/></mc:Fallback></mc:AlternateContent>")),
       0},
      {"a misplaced grid column", docx(body("<w:p><w:gridCol w:w=\"100\"/></w:p>")), 0},
      {"a part cut mid-element", docx(std::string("<w:document ") + kWordNs + "><w:body><w:p><w:r><w:t>cut"),
       kMalformed},
      {"a root the body table does not take", docx(std::string("<w:styles ") + kWordNs + "/>"),
       Drml_Parser_Err_Structure},
  };
  for (const auto &c : cases) {
    newDocument();
    EXPECT_EQ(importBytes(c.package), c.expected) << c.what;
  }
}

// The package is put together by hand so that its root relationships can be empty.
// word/document.xml is there under its usual name, yet the import must not find it: the main part
// is located by relationship, not by path.
TEST_F(Import, NoOfficeDocumentRelationship) {
  std::string package = qz_test::storedZip(
      {{"[Content_Types].xml",
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"xml\" "
        "ContentType=\"application/xml\"/></Types>"},
       {"_rels/.rels", "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"/>"},
       {"word/document.xml", body("")}});
  EXPECT_EQ(importBytes(package), kNoMainPart);
}

// Property records made through the hooks while the body below is read, counted while alive.
std::map<int32_t, int> g_live;
long recordCreate(Wordml_RecordKind kind, Edr *, void **record) {
  *record = Pal_Mem_malloc(8);
  // A non-zero result reports the failed allocation. The count goes up only after this check, so a
  // record that was never made is not counted as alive.
  if (*record == nullptr) return 1;
  g_live[kind]++;
  return 0;
}
void recordDestroy(Wordml_RecordKind kind, void *record) {
  // Counting down without a lower limit lets the test see both kinds of error: a record left over
  // ends above zero, a destroy without a matching create ends below.
  g_live[kind]--;
  Pal_Mem_free(record);
}

// The XML breaks off inside the start tag of a gridCol, while the table and its grid are still
// open. No end tag will ever close them, so their records can only be released by the cleanup
// after the error.
TEST_F(Import, ACutPartFreesEveryOpenBlock) {
  Wordml_Hooks hooks{};
  hooks.recordCreate = recordCreate;
  hooks.recordDestroy = recordDestroy;
  Wordml_installHooks(&hooks);
  // The map is global and keeps its counts between tests, so it is emptied before the import that
  // is to be measured.
  g_live.clear();
  EXPECT_EQ(importBytes(docx(std::string("<w:document ") + kWordNs + "><w:body><w:tbl><w:tblGrid><w:gridCol w:w=")),
            kMalformed);
  for (auto &[kind, count] : g_live) EXPECT_EQ(count, 0) << kind;
}

TEST_F(Import, TheBodyTableHasEveryRow) {
  Ooxml_Context context{};
  // The dictionaries are filled and the context is hung on the global data before the table is
  // built, since the tag ids of the rows are checked against the "none" id below.
  ASSERT_EQ(Ooxml_setTagNameDictionaries(context.dictionaries), 0);
  WordmlGlobalUserData global{};
  global.ooxmlContext = &context;
  std::vector<Drml_Parser_TableNode> nodes(Wordml_SlotCount);
  std::vector<Drml_Parser_TableRow> rows(Wpml_DocumentRowCount);
  Drml_Parser_TableRow *cursor = rows.data();
  EXPECT_EQ(Wpml_Parser_Tables_document_create(nullptr, nodes.data(), &cursor, &global), 0);
  // The builder moves the cursor past each row it writes. Exact equality shows that the array,
  // sized by Wpml_DocumentRowCount, is neither left partly empty nor overrun; a change to the
  // table must change that constant with it.
  EXPECT_EQ(cursor - rows.data(), Wpml_DocumentRowCount);
  EXPECT_EQ(nodes[Wordml_Slot_Document].rowCount, Wpml_DocumentRowCount);
  for (const Drml_Parser_TableRow &row : rows) EXPECT_NE(row.tagId, Ooxml_TagId_None);
  EXPECT_EQ(Wpml_Parser_Tables_document_create(nullptr, nullptr, &cursor, &global), Wordml_Err_BadArgument);
  EXPECT_EQ(Wpml_Parser_Tables_document_create(nullptr, nodes.data(), nullptr, &global), Wordml_Err_BadArgument);
  Ooxml_freeTagNameDictionaries(context.dictionaries);
}

// Every unencrypted word-processing package of the corpus goes through without a crash; each one that
// opens finds its main part.
TEST_F(Import, EveryCorpusWordPackage) {
  if (qz_test::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  int opened = 0, imported = 0;
  for (const auto &entry : std::filesystem::directory_iterator(qz_test::corpusDir() + "/doc")) {
    std::string ext = entry.path().extension().string();
    // Extensions are compared in lower case, so that ".DOCX" counts too. The detour through
    // unsigned char is needed because std::tolower is undefined for negative values, which a plain
    // char may have.
    for (char &c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext != ".docx" && ext != ".docm" && ext != ".dotx") continue;
    newDocument();
    bool open = false;
    long err = importPath(entry.path().string(), &open);
    // A package that can't be opened, such as an encrypted one, is skipped and not counted; the
    // checks below are about packages whose container was readable.
    if (!open) continue;
    opened++;
    EXPECT_NE(err, kNoMainPart) << entry.path();
    // Other errors are only printed, not treated as failures: the test asks that each opened
    // package has a main part and that the import returns.
    if (err == 0) imported++;
    else std::printf("%s: %ld\n", entry.path().filename().c_str(), err);
  }
  std::printf("%d packages opened, %d imported\n", opened, imported);
  // Guards against a pass without content: a directory with few or no matching files would
  // otherwise run through the loop without a single check.
  EXPECT_GT(opened, 50);
}

}  // namespace
