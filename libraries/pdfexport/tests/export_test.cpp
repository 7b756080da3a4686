// The export driver over a document's page store: the walk through the installed page functions, the
// entries they leave pending, the file, and clean-up when something fails.
#include <unistd.h>

#include "edr/docprops.h"
#include "edr/services.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "edr/stylesheet.h"
#include "fs/filepath.h"
#include "layoutstore/traverse.h"
#include "pdf_test_support.h"
#include "pdfexport/contents.h"
#include "pdfexport/export.h"
#include "pdfexport/structure.h"
#include "store_fixture.h"
#include "text/ustrdict.h"
#include "wasp/path.h"

namespace {

// Lengths are 16.16 fixed point, so 0x10000 is one inch and becomes 72 points in the file. Layout
// y runs up from a page top at 0, which puts everything on a 3 inch page between -3 and 0 inches.
constexpr int32_t kInch = 0x10000;

// A small page walk of the test's own: each Path with a solid fill and each Box with a solid fill becomes
// a filled shape in page space, in the colour given.
long drawObject(Edr_Layout_StaticObject *o, void *user, Edr_Layout_Page *, DisplayCont *, int32_t, int32_t,
                uint32_t *) {
  // The page's box reaches from -height to 0, so negating y0 gives the height. Adding it below
  // moves the origin from the page's top left to its bottom left, where PDF has it: y = -2 inches
  // on a 3 inch page becomes 1 inch, or 72 points.
  auto *s = static_cast<PdfExportTraversalState *>(user);
  int32_t h = -s->root->box.y0;
  Wasp_Path *p = nullptr;
  Edr_Style_Color colour = {};
  if (o->kind == LayoutObject_Path && o->u.path.fill.kind == edr_layout_fill::kSolid) {
    // Works on a copy because the translation below changes the path in place, and the original
    // belongs to the stored layout object.
    p = Wasp_Path_copy(o->u.path.path);
    colour = o->u.path.fill.value.colour;
  } else if (o->kind == LayoutObject_Box && o->u.box.fill.kind == edr_layout_fill::kSolid) {
    Wasp_Path_create(&p, Wasp_Path_DefaultResolution);
    if (p != nullptr) Wasp_Path_box(p, &o->box);
    colour = o->u.box.fill.value.colour;
  } else {
    // Objects that are not solid paths or boxes are passed over without an error, so the walk goes
    // on.
    return 0;
  }
  // A path that could not be made is reported as an error instead of silently losing the shape.
  if (p == nullptr) return 1;
  Wasp_Path_translate(p, o->offsetX, o->offsetY + h);
  // Red sits in the low byte and alpha in the high one, so {255, 0, 0, 255} packs to 0xFF0000FF.
  // Alpha is widened first because 255 << 24 does not fit in a signed int.
  uint32_t rgba = colour.r | colour.g << 8 | colour.b << 16 | uint32_t{colour.a} << 24;
  long err = PdfExportContents_addFillColour(s->context, s->contents, rgba);
  if (err == 0) err = PdfExportContents_addFilledPath(s->context, s->contents, p, 0);
  // Reached whether or not the calls above succeeded, so the copy is released on the error path
  // too.
  Wasp_Path_destroy(p);
  return err;
}

long drawContainer(DisplayCont *container, void *user, Edr_Layout_Page *page, uint32_t *flags) {
  return Edr_Visual_traverseStaticObjsInContainer(page, container, drawObject, user, flags);
}

// Builds one page: creates both entries, draws into the contents, then adds the contents and the
// page in that order. Each step runs only while err is 0, so the first failure is the code
// returned, and entries not yet added stay in the state for the export to deal with.
long testPage(Edr_Layout_Page *page, void *user, uint32_t *flags) {
  auto *s = static_cast<PdfExportTraversalState *>(user);
  PdfExportContext *ctx = s->context;
  ++s->pagesVisited;
  s->root = Edr_Layout_getPageBase(page);
  long err = PdfExportContext_createEntry(ctx, PdfExportKind_Page, &s->page);
  if (err == 0) err = PdfExportContext_createEntry(ctx, PdfExportKind_Contents, &s->contents);
  if (err == 0) err = PdfExportPage_setDimensions(ctx, s->page, s->root->box.x1, -s->root->box.y0);
  if (err == 0) err = Edr_Visual_traverseContainersInSinglePage(page, drawContainer, s, flags);
  uint32_t n = 0;
  // The contents go in first because the page refers to them by the object number that comes back
  // in n.
  if (err == 0) err = PdfExportContext_addEntry(ctx, s->contents, &n);
  // Once added, the entry is no longer pending. The pointer is cleared because whatever is still
  // set in the state after the walk is added then, as the image mode test shows.
  if (err == 0) s->contents = nullptr;
  if (err == 0) err = PdfExportPage_setContents(ctx, s->page, n);
  if (err == 0) err = PdfExportContext_addEntry(ctx, s->page, nullptr);
  if (err == 0) s->page = nullptr;
  *flags &= ~edr_walk::kStop;  // the single-page walk of a list must not end the page walk
  return err;
}

// Leaves its entries pending, as a walk that fails half-way does.
long failingPage(Edr_Layout_Page *, void *user, uint32_t *) {
  auto *s = static_cast<PdfExportTraversalState *>(user);
  PdfExportContext_createEntry(s->context, PdfExportKind_Page, &s->page);
  PdfExportContext_createEntry(s->context, PdfExportKind_Contents, &s->contents);
  PdfExportContext_createEntry(s->context, PdfExportKind_Annots, &s->annots);
  return 1234;
}

// Image mode leaves the last page open, with its annotations and the document's name tree pending.
long openPage(Edr_Layout_Page *, void *user, uint32_t *) {
  auto *s = static_cast<PdfExportTraversalState *>(user);
  // The page from the first call is still pending, so later calls do nothing. Two stored pages
  // therefore give a single page object.
  if (s->page != nullptr) return 0;
  long err = PdfExportContext_createEntry(s->context, PdfExportKind_Page, &s->page);
  if (err == 0) err = PdfExportContext_createEntry(s->context, PdfExportKind_Annots, &s->annots);
  if (err == 0) err = PdfExportContext_createEntry(s->context, PdfExportKind_Names, &s->names);
  if (err == 0) err = PdfExportContext_createEntry(s->context, PdfExportKind_NameTree, &s->nameTree);
  // Object 2 is the outlines object, already present in each file; it serves here as a target
  // whose number is known.
  if (err == 0) err = PdfExportNameTree_addEntry(s->context, s->nameTree, u"file.txt", 2);
  return err;
}

class Export : public storetest::StoreTest {
 protected:
  void TearDown() override {
    // The page functions are installed globally, not per document, so the defaults are put back
    // before the next test can see this one's.
    PdfExport_installPageFunctions(PdfExport_defaultPageFunctions());
    storetest::StoreTest::TearDown();
  }
  // A page of 4 by 3 inches holding the objects.
  void addPage(int32_t page, std::vector<Edr_Layout_StaticObject *> objects) {
    DisplayCont *r = root(0, page, {0, -3 * kInch, 4 * kInch, 0});
    // tail points at the link to fill next, so the objects are chained in the order given and an
    // empty list needs no special case.
    Edr_Layout_StaticObject **tail = &r->first.objects;
    for (Edr_Layout_StaticObject *o : objects) {
      *tail = o;
      tail = &o->next;
    }
    // ASSERT in a helper leaves only the helper: the test records the failure but carries on after
    // addPage.
    ASSERT_EQ(add(0, page, r), 0);
  }
  // A red square path from (1, -2) to (2, -1) inches.
  Edr_Layout_StaticObject *redSquare() {
    Edr_Layout_StaticObject *o = Edr_Layout_StaticObject_create(nullptr, LayoutObject_Path, nullptr, nullptr, 0);
    Wasp_Path_create(&o->u.path.path, Wasp_Path_DefaultResolution);
    BoundingBox b = {kInch, -2 * kInch, 2 * kInch, -kInch};
    Wasp_Path_box(o->u.path.path, &b);
    // The path made above is handed to the object; nothing in the test frees it separately.
    o->u.path.ownsPath = 1;
    o->u.path.attrs = static_cast<LayoutPathAttrs *>(Pal_Mem_calloc(1, sizeof(LayoutPathAttrs)));
    o->u.path.fill.kind = edr_layout_fill::kSolid;
    o->u.path.fill.value.colour = {255, 0, 0, 255};
    o->box = b;
    return o;
  }
  // A blue box from (2.5, -1) to (3.5, -0.5) inches.
  Edr_Layout_StaticObject *blueBox() {
    Edr_Layout_StaticObject *o = Edr_Layout_StaticObject_create(nullptr, LayoutObject_Box, nullptr, nullptr, 0);
    // The halves are exact in fixed point: 5 * 0x10000 / 2 is 0x28000, or 2.5 inches.
    o->box = {5 * kInch / 2, -kInch, 7 * kInch / 2, -kInch / 2};
    o->u.box.fill.kind = edr_layout_fill::kSolid;
    o->u.box.fill.value.colour = {0, 0, 255, 255};
    return o;
  }
  std::string out(const std::string &name) { return dir_.path() + "/" + name; }
  // The caller owns the result and must destroy it. EXPECT is used because ASSERT cannot return
  // from a function that has a value to give back.
  Url *urlOf(const std::string &name) {
    Url *u = nullptr;
    EXPECT_EQ(Url_fromFilename(out(name).c_str(), &u, 0), 0);
    return u;
  }
  // The last two arguments are a page list and its length; null and 0 ask for no particular pages.
  // The URL is destroyed before the result is returned, so a failed export does not leak it.
  long exportTo(const std::string &name, int imageMode = 0) {
    Url *u = urlOf(name);
    long err = PdfExport_export(doc_, u, imageMode, nullptr, 0);
    Url_destroy(u);
    return err;
  }

  qz_test::TempDir dir_{"qzpdfexport"};
};

TEST_F(Export, WithoutAPageWalkOnlyTheSkeletonIsWritten) {
  PdfExport_installPageFunctions(nullptr);
  addPage(0, {redSquare()});
  ASSERT_EQ(exportTo("skeleton.pdf"), 0);
  std::string file = qz_test::readFile(out("skeleton.pdf"));
  // Size is the highest object number plus one: the catalog, outlines, shared resources and page
  // tree take 1 to 4, and no page adds a fifth.
  EXPECT_NE(file.find("/Size 5\n"), std::string::npos);
  // The check on the bytes comes first because it needs no outside tool.
  PDFTEST_NEED("qpdf");
  pdftest::Run check = pdftest::run("qpdf --check '" + out("skeleton.pdf") + "'");
  EXPECT_EQ(check.status, 0) << check.out;
  EXPECT_EQ(pdftest::run("qpdf --show-npages '" + out("skeleton.pdf") + "'").out, "0\n");
}

TEST_F(Export, TheWalkedPagesBecomeAValidFile) {
  // The first slot serves an ordinary export; the second is the one used in image mode.
  static const PdfExport_PageFunctions kFunctions = {testPage, nullptr};
  PdfExport_installPageFunctions(&kFunctions);
  addPage(0, {redSquare()});
  addPage(1, {blueBox()});
  ASSERT_EQ(exportTo("pages.pdf"), 0);
  std::string file = qz_test::readFile(out("pages.pdf"));
  // Each page follows its contents; both share object 3.
  EXPECT_EQ(pdftest::objectBody(file, 6),
            "<<\n/Type /Page\n/Parent 4 0 R\n/MediaBox [0 0 288 216]\n/Resources 3 0 R\n/Contents 5 0 R\n>>\n");
  // With 1 to 4 taken by the skeleton, the first page's contents and page are 5 and 6 and the
  // second's are 7 and 8, so the kids are 6 and 8.
  EXPECT_EQ(pdftest::objectBody(file, 4), "<<\n/Type /Pages\n/Kids [6 0 R\n8 0 R\n]\n/Count 2\n>>\n");
  // The square's y range of -2 to -1 inches, raised by the 3 inch page height, is 1 to 2 inches,
  // hence 72 to 144 points both ways.
  EXPECT_EQ(pdftest::inflate(pdftest::rawStream(file, 5)),
            "q\n1 0 0 rg\n72 72 m\n144 72 l\n144 144 l\n72 144 l\nh\nf\nQ\n");

  PDFTEST_NEED("qpdf");
  pdftest::Run check = pdftest::run("qpdf --check '" + out("pages.pdf") + "'");
  EXPECT_EQ(check.status, 0) << check.out;
  PDFTEST_NEED("pdfinfo");
  pdftest::Run info = pdftest::run("pdfinfo '" + out("pages.pdf") + "'");
  size_t pages = info.out.find("Pages:");
  ASSERT_NE(pages, std::string::npos) << info.out;
  // Taking two characters makes the newline part of the match, so a count such as 20 would not
  // pass for 2.
  EXPECT_EQ(info.out.substr(info.out.find_first_not_of(' ', pages + 6), 2), "2\n") << info.out;
  EXPECT_NE(info.out.find("288 x 216 pts"), std::string::npos) << info.out;
  PDFTEST_NEED("pdftoppm");
  // At 10 dots per inch the square covers pixels 10 to 19 both ways on the first page, the box 25 to 34
  // across and 5 to 9 down on the second.
  pdftest::Run r = pdftest::run("pdftoppm -r 10 -f 2 -l 2 -singlefile '" + out("pages.pdf") + "' '" + out("p2") + "'");
  ASSERT_EQ(r.status, 0) << r.out;
  std::string ppm = qz_test::readFile(out("p2.ppm"));
  ASSERT_EQ(ppm.rfind("P6\n40 30\n255\n", 0), 0u);
  // The header checked above is 13 bytes long, followed by rows of 40 three-byte pixels from the
  // top down: pixel (30, 7) starts at 13 + 3 * 310 = 943. ppm is captured by reference, so the
  // same lambda reads the first page once ppm is reloaded.
  auto pixel = [&](int x, int y) { return ppm.substr(13 + 3 * (y * 40 + x), 3); };
  // The length is given because the colour contains zero bytes, which would otherwise end the
  // string early.
  EXPECT_EQ(pixel(30, 7), std::string("\x00\x00\xFF", 3)) << "blue inside the box";
  EXPECT_EQ(pixel(15, 15), std::string("\xFF\xFF\xFF", 3)) << "no square on the second page";
  r = pdftest::run("pdftoppm -r 10 -f 1 -l 1 -singlefile '" + out("pages.pdf") + "' '" + out("p1") + "'");
  ppm = qz_test::readFile(out("p1.ppm"));
  ASSERT_EQ(ppm.rfind("P6\n40 30\n255\n", 0), 0u);
  EXPECT_EQ(pixel(15, 15), std::string("\xFF\x00\x00", 3)) << "red inside the square";
  EXPECT_EQ(pixel(5, 5), std::string("\xFF\xFF\xFF", 3));
}

TEST_F(Export, PendingEntriesOfTheWalkAreAddedAfterIt) {
  static const PdfExport_PageFunctions kFunctions = {nullptr, openPage};
  PdfExport_installPageFunctions(&kFunctions);
  addPage(0, {});
  addPage(1, {});
  ASSERT_EQ(exportTo("image.pdf", 1), 0);
  std::string file = qz_test::readFile(out("image.pdf"));
  // The name tree (5), the names (6), the annotations (7), then the page (8).
  EXPECT_EQ(pdftest::objectBody(file, 1), "<<\n/Type /Catalog\n/Outlines 2 0 R\n/Pages 4 0 R\n/Names 6 0 R\n>>\n");
  EXPECT_EQ(pdftest::objectBody(file, 5), "<<\n/Names [(file.txt) 2 0 R\n]\n>>\n");
  EXPECT_EQ(pdftest::objectBody(file, 6), "<<\n/EmbeddedFiles 5 0 R\n>>\n");
  EXPECT_NE(pdftest::objectBody(file, 8).find("/Annots 7 0 R\n"), std::string::npos);
  EXPECT_EQ(pdftest::objectBody(file, 4), "<<\n/Type /Pages\n/Kids [8 0 R\n]\n/Count 1\n>>\n");
}

TEST_F(Export, FailuresReturnTheirCodeAndLeaveNoFile) {
  // Both slots fail, so the outcome does not depend on which one the mode selects.
  static const PdfExport_PageFunctions kFunctions = {failingPage, failingPage};
  PdfExport_installPageFunctions(&kFunctions);
  addPage(0, {redSquare()});
  // Old content tells an untouched file apart from one that was truncated or removed by the failed
  // export.
  qz_test::writeFile(out("failed.pdf"), "older");
  EXPECT_EQ(exportTo("failed.pdf"), 1234);
  EXPECT_EQ(qz_test::readFile(out("failed.pdf")), "older") << "the walk fails before the file is touched";
  // The page was given back: a writer can take it.
  Edr_Layout_Page *page = nullptr;
  ASSERT_EQ(Edr_Layout_getPage(&page, doc_, 0, 0, Edr_Layout_Access_Write), 0);
  EXPECT_EQ(Edr_Layout_releasePage(page, Edr_Layout_Access_Write), 0);
}

TEST_F(Export, ADocumentWithoutPagesCannotBeExported) {
  EXPECT_EQ(exportTo("none.pdf"), edr_page::kNoSuchPage);
  // access gives 0 only when the file exists, so this checks that the failed export did not create
  // one.
  EXPECT_NE(access(out("none.pdf").c_str(), F_OK), 0);
  EXPECT_EQ(PdfExport_export(nullptr, nullptr, 0, nullptr, 0), 16);
}

// A presentation without slides is one blank page of its slide size, whose rule its importer made; any other
// document without pages, a presentation without that rule, or a page list without page 1 has nothing to write.
TEST_F(Export, APresentationWithoutSlidesIsOneBlankPageOfItsSlideSize) {
  // The test adds one condition at a time: no type, then the presentation type without a rule,
  // then the rule. Each export before the last must still fail.
  ASSERT_EQ(exportTo("before.pdf"), edr_page::kNoSuchPage) << "not yet a presentation";
  ASSERT_EQ(Edr_setDocType(doc_, edr_doctype::kPptml), 0);
  EXPECT_EQ(exportTo("norule.pdf"), edr_page::kNoSuchPage);
  Ustrdict *dictionary = Ustrdict_create("Slide\0");
  ASSERT_NE(dictionary, nullptr);
  ASSERT_EQ(Edr_setStringDictionary(doc_, dictionary), 0);
  uint32_t atom = 0;
  // The atom is the number under which the document knows "Slide"; the rule's type selector below
  // takes that number, not the text.
  ASSERT_EQ(Edr_Dict_addCharString(doc_, "Slide", &atom), 0);
  Edr_StyleSheet *sheet = nullptr;
  ASSERT_EQ(Edr_StyleSheet_create(doc_, Edr_StyleSheet_Origin_Author, &sheet), 0);
  Edr_StyleRule *rule = nullptr;
  ASSERT_EQ(Edr_StyleRule_create(&rule), 0);
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyLength(&p, Edr_Style_PropertyType_Width, 10 * kInch);
  ASSERT_EQ(Edr_StyleRule_addProperty(rule, &p), 0);
  // The same property variable is filled again, which is possible because the width was added to
  // the rule before this call overwrites it.
  Edr_Style_setPropertyLength(&p, Edr_Style_PropertyType_Height, 15 * kInch / 2);
  ASSERT_EQ(Edr_StyleRule_addProperty(rule, &p), 0);
  ASSERT_EQ(Edr_StyleRule_setTypeSelector(rule, atom), 0);
  ASSERT_EQ(Edr_StyleSheet_addRule(sheet, &rule), 0);
  ASSERT_EQ(Edr_addStyleSheet(doc_, sheet), 0);

  ASSERT_EQ(exportTo("blank.pdf"), 0);
  pdftest::Sizes sizes = pdftest::pageSizes(out("blank.pdf"));
  ASSERT_EQ(sizes.size(), 1u);
  // 10 by 7.5 inches at 72 points an inch.
  EXPECT_EQ(sizes[0], std::make_pair(720.0, 540.0));
  Url *u = urlOf("listed.pdf");
  // Page numbers in a list count from 1, so the single blank page is 1 and asking for 2 finds
  // nothing.
  const int32_t second[] = {2};
  EXPECT_EQ(PdfExport_export(doc_, u, 0, second, 1), edr_page::kNoSuchPage);
  Url_destroy(u);
}

TEST_F(Export, TheDocumentModelReachesTheWriterThroughItsService) {
  addPage(0, {});
  Url *u = urlOf("service.pdf");
  // Page 1 here is the page stored at index 0 above. The cast below is needed because the service
  // takes a pointer to non-const numbers, while PdfExport_export accepts const ones.
  const int32_t pages[] = {1};
  EXPECT_EQ(PdfExport_services()->pdfExport(doc_, u, 0, const_cast<int32_t *>(pages), 1), 0);
  Url_destroy(u);
  // Searching backwards from position 0 can match only at the start, so this is a test for the
  // file's first bytes.
  EXPECT_EQ(qz_test::readFile(out("service.pdf")).rfind("%PDF-1.4\n", 0), 0u);
}

}  // namespace
