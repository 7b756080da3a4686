// The structure kinds: page setters and bodies, the catalog with a names dictionary, the name tree's modes,
// key text and order, and anchors resolved while the page tree is written.
#include "pdfexport/structure.h"
#include "pdf_test_support.h"

namespace {

using pdftest::PdfTest;

// Builds page, names and name tree entries, saves them and compares the written object bodies with
// exact text. An entry comes from make, is filled through the setters and goes to add, which
// returns its object number; save then writes the file that objectBody reads. A new context
// already holds objects 1 to 4, so the first entry added is 5. The anchor test reads the context
// instead, after the save has resolved the anchors.
class Structure : public PdfTest {};

// One inch in 16.16 fixed point; the MediaBox is written in points, 72 to the inch.
constexpr int32_t kInch = 0x10000;

TEST_F(Structure, PageBodiesNameOnlyWhatTheyHave) {
  PdfExportEntry *plain = make(PdfExportKind_Page);
  uint32_t a = add(plain);
  PdfExportEntry *full = make(PdfExportKind_Page);
  // 4.5 by 3 inches becomes 324 by 216 points; the page left alone gets 612 by 792, or 8.5 by 11
  // inches.
  ASSERT_EQ(PdfExportPage_setDimensions(pdf_, full, 4 * kInch + kInch / 2, 3 * kInch), 0);
  // The setter takes a bare object number, so 2 and 3 serve here although they are the Outlines
  // and Resources objects.
  ASSERT_EQ(PdfExportPage_setContents(pdf_, full, 2), 0);
  ASSERT_EQ(PdfExportPage_setAnnots(pdf_, full, 3), 0);
  uint32_t b = add(full);
  std::string file = save("pages.pdf");
  EXPECT_EQ(pdftest::objectBody(file, a),
            "<<\n/Type /Page\n/Parent 4 0 R\n/MediaBox [0 0 612 792]\n/Resources 3 0 R\n>>\n");
  EXPECT_EQ(pdftest::objectBody(file, b),
            "<<\n/Type /Page\n/Parent 4 0 R\n/MediaBox [0 0 324 216]\n/Resources 3 0 R\n/Contents 2 0 R\n"
            "/Annots 3 0 R\n>>\n");
  EXPECT_EQ(pdftest::objectBody(file, 4), "<<\n/Type /Pages\n/Kids [5 0 R\n6 0 R\n]\n/Count 2\n>>\n");
}

TEST_F(Structure, SettersRefuseMissingEntriesAndOtherKinds) {
  PdfExportEntry *page = make(PdfExportKind_Page);
  PdfExportEntry *names = make(PdfExportKind_Names);
  PdfExportEntry *tree = make(PdfExportKind_NameTree);
  const struct {
    const char *name;
    long (*call)(PdfExportContext *, PdfExportEntry *);
    PdfExportEntry *right;
    PdfExportEntry *wrong;
  } cases[] = {
      {"dimensions", [](auto c, auto e) { return PdfExportPage_setDimensions(c, e, 1, 1); }, page, names},
      {"contents", [](auto c, auto e) { return PdfExportPage_setContents(c, e, 1); }, page, tree},
      {"annots", [](auto c, auto e) { return PdfExportPage_setAnnots(c, e, 1); }, page, names},
      {"names", [](auto c, auto e) { return PdfExportNames_setDictionaries(c, e, 1); }, names, page},
      {"name tree", [](auto c, auto e) { return PdfExportNameTree_addEntry(c, e, nullptr, 1); }, tree, page},
  };
  for (const auto &c : cases) {
    // A missing context or entry gives 16, a wrong kind 8. The valid call comes last, so it also
    // shows that the refusals left the entry usable.
    EXPECT_EQ(c.call(nullptr, c.right), 16) << c.name;
    EXPECT_EQ(c.call(pdf_, nullptr), 16) << c.name;
    EXPECT_EQ(c.call(pdf_, c.wrong), 8) << c.name;
    EXPECT_EQ(c.call(pdf_, c.right), 0) << c.name;
  }
  EXPECT_EQ(page->data.page.x1, 1);
  EXPECT_EQ(page->data.page.contents, 1u);
  // These entries were never added, so the test still owns them.
  for (PdfExportEntry *e : {page, names, tree}) PdfExportContext_destroyEntry(pdf_, e);
}

TEST_F(Structure, ANamesDictionaryJoinsTheCatalog) {
  PdfExportEntry *tree = make(PdfExportKind_NameTree);
  uint32_t t = add(tree);
  PdfExportEntry *names = make(PdfExportKind_Names);
  // The tree is 5, this empty entry 6 and names 7; the catalog lists the two in the order of
  // adding.
  uint32_t none = add(make(PdfExportKind_Names));
  ASSERT_EQ(PdfExportNames_setDictionaries(pdf_, names, t), 0);
  uint32_t n = add(names);
  std::string file = save("names.pdf");
  EXPECT_EQ(pdftest::objectBody(file, 1), "<<\n/Type /Catalog\n/Outlines 2 0 R\n/Pages 4 0 R\n/Names " +
                                              std::to_string(none) + " 0 R\n/Names " + std::to_string(n) +
                                              " 0 R\n>>\n");
  EXPECT_EQ(pdftest::objectBody(file, n), "<<\n/EmbeddedFiles " + std::to_string(t) + " 0 R\n>>\n");
  EXPECT_EQ(pdftest::objectBody(file, none), "<<\n>>\n");
  EXPECT_EQ(pdftest::objectBody(file, t), "<<\n>>\n");
}

TEST_F(Structure, NameTreeKeysAreEightBitEscapedAndInAscendingOrder) {
  PdfExportEntry *tree = make(PdfExportKind_NameTree);
  ASSERT_EQ(PdfExportNameTree_addEntry(pdf_, tree, u"R\u00e9sum\u00e9 (1)", 7), 0);
  ASSERT_EQ(PdfExportNameTree_addEntry(pdf_, tree, u"b\u0100\U0001F600", 8), 0);
  ASSERT_EQ(PdfExportNameTree_addEntry(pdf_, tree, u"B\\", 9), 0);
  // A repeated key is kept and stays behind the earlier one, so 7 is written before 10.
  ASSERT_EQ(PdfExportNameTree_addEntry(pdf_, tree, u"R\u00e9sum\u00e9 (1)", 10), 0);
  ASSERT_EQ(PdfExportNameTree_addEntry(pdf_, tree, u"", 11), 0);
  // A tree with keyed entries takes no kid.
  EXPECT_EQ(PdfExportNameTree_addEntry(pdf_, tree, nullptr, 12), 8);
  uint32_t n = add(tree);
  std::string file = save("tree.pdf");
  EXPECT_EQ(pdftest::objectBody(file, n),
            "<<\n/Names [() 11 0 R\n(B\\\\) 9 0 R\n(R\xE9sum\xE9 \\(1\\)) 7 0 R\n(R\xE9sum\xE9 \\(1\\)) 10 0 R\n"
            "(b?"
            "?) 8 0 R\n]\n>>\n");
}

TEST_F(Structure, ANameTreeOfKidsTakesNoKey) {
  PdfExportEntry *tree = make(PdfExportKind_NameTree);
  ASSERT_EQ(PdfExportNameTree_addEntry(pdf_, tree, nullptr, 7), 0);
  // Kids keep the order of adding, 7 before 6.
  ASSERT_EQ(PdfExportNameTree_addEntry(pdf_, tree, nullptr, 6), 0);
  EXPECT_EQ(PdfExportNameTree_addEntry(pdf_, tree, u"key", 5), 8);
  uint32_t n = add(tree);
  std::string file = save("kids.pdf");
  EXPECT_EQ(pdftest::objectBody(file, n), "<<\n/Kids [7 0 R\n6 0 R\n]\n>>\n");
}

TEST_F(Structure, AnchorsResolveToTheObjectOfTheirWrittenPage) {
  // Pages 3 and 5 of a document written as the first and second page.
  PdfExportEntry *first = make(PdfExportKind_Page);
  uint32_t p1 = add(first);
  add(make(PdfExportKind_ExtGState));
  PdfExportEntry *second = make(PdfExportKind_Page);
  uint32_t p2 = add(second);
  // The page is a zero-based index in written order. The save turns index 0 into object 5 and
  // index 1 into 7, the graphics state having taken 6.
  ASSERT_EQ(PdfExportContext_addAnchor(pdf_, "intro", 0, kInch, 2 * kInch), 0);
  ASSERT_EQ(PdfExportContext_addAnchor(pdf_, "late", 1, 0, 0), 0);
  ASSERT_EQ(PdfExportContext_addAnchor(pdf_, "intro", 1, 5, 5), 0);
  // An anchor to a page that is not written is accepted and stays unresolved.
  ASSERT_EQ(PdfExportContext_addAnchor(pdf_, "nowhere", 9, 0, 0), 0);
  EXPECT_EQ(PdfExportContext_addAnchor(pdf_, nullptr, 0, 0, 0), 16);
  save("anchors.pdf");
  const PdfExportAnchor *intro = PdfExportContext_findAnchor(pdf_, "intro");
  ASSERT_NE(intro, nullptr);
  EXPECT_EQ(intro->page, p1) << "the first anchor of a name wins";
  EXPECT_EQ(intro->x, kInch);
  EXPECT_TRUE(intro->resolved);
  const PdfExportAnchor *late = PdfExportContext_findAnchor(pdf_, "late");
  ASSERT_NE(late, nullptr);
  EXPECT_EQ(late->page, p2);
  const PdfExportAnchor *nowhere = PdfExportContext_findAnchor(pdf_, "nowhere");
  ASSERT_NE(nowhere, nullptr);
  EXPECT_FALSE(nowhere->resolved);
  EXPECT_EQ(PdfExportContext_findAnchor(pdf_, "absent"), nullptr);
}

}  // namespace
