// Annotations, links and attached files: the four kinds' setters and bodies, Link annotations from the
// hyperlinks of the model, internal links resolved to the page and corner of their anchor, and the
// embedding of attached files with the rule that keeps them inside the document's own directory.
#include <sys/stat.h>
#include <unistd.h>

#include "edr/docprops.h"
#include "edr/groupdata.h"
#include "edr/primitives.h"
#include "image/image.h"
#include "image/subsystem.h"
#include "image_fixture.h"
#include "page_fixture.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "pdf_test_support.h"
#include "pdfexport/annot.h"
#include "pdfexport/structure.h"
#include "properties/properties.h"
#include "text/ustrdict.h"
#include "url/url.h"

namespace {

class Annots : public pdftest::PdfTest {
 protected:
  PdfExportEntry *link(const char *target) {
    PdfExportEntry *a = make(PdfExportKind_Annot);
    EXPECT_EQ(PdfExportAnnot_setType(pdf_, a, pdf_annot::kLink), 0);
    EXPECT_EQ(PdfExportAnnot_setRect(pdf_, a, {kInch, kInch}, {2 * kInch, kInch + kInch / 2}), 0);
    size_t n = std::strlen(target);
    auto *copy = static_cast<char *>(Pal_Mem_malloc(n + 1));
    std::memcpy(copy, target, n + 1);
    EXPECT_EQ(PdfExportAnnot_setHyperlinkUrl(pdf_, a, copy), 0);
    return a;
  }
};

TEST_F(Annots, SettersRefuseNullsAndOtherKinds) {
  PdfExportEntry *annot = make(PdfExportKind_Annot);
  PdfExportEntry *page = make(PdfExportKind_Page);
  PdfExportEntry *annots = make(PdfExportKind_Annots);
  PdfExportEntry *file = make(PdfExportKind_EmbeddedFile);
  const struct {
    const char *name;
    long got, expected;
  } cases[] = {
      {"type of a null entry", PdfExportAnnot_setType(pdf_, nullptr, 2), 16},
      {"type of a page", PdfExportAnnot_setType(pdf_, page, 2), 8},
      {"subtype 0", PdfExportAnnot_setType(pdf_, annot, 0), 8},
      {"subtype 20", PdfExportAnnot_setType(pdf_, annot, 20), 8},
      {"subtype 19", PdfExportAnnot_setType(pdf_, annot, 19), 0},
      {"a file specification on a non-attachment", PdfExportAnnot_setFilespec(pdf_, annot, 5), 8},
      {"rect with no context", PdfExportAnnot_setRect(nullptr, annot, {}, {}), 16},
      {"a null hyperlink", PdfExportAnnot_setHyperlinkUrl(pdf_, annot, nullptr), 16},
      {"a name for a page", PdfExportFilespec_setFile(pdf_, page, u"a", 1), 8},
      {"a null URL", PdfExportEmbeddedFile_setUrl(pdf_, file, nullptr), 16},
      {"an unknown number", PdfExportAnnots_addAnnot(pdf_, annots, 999), 19},
      {"a number that is no annotation", PdfExportAnnots_addAnnot(pdf_, annots, 1), 8},
      {"annots of a page", PdfExportAnnots_addAnnot(pdf_, page, 1), 8},
  };
  for (const auto &c : cases) EXPECT_EQ(c.got, c.expected) << c.name;
  EXPECT_STREQ(PdfExportAnnot_subtypeName(14), "FileAttachment");
  EXPECT_STREQ(PdfExportAnnot_subtypeName(19), "TrapNet");
  EXPECT_EQ(PdfExportAnnot_subtypeName(20), nullptr);
  PdfExportContext_destroyEntry(pdf_, annot);
  PdfExportContext_destroyEntry(pdf_, page);
  PdfExportContext_destroyEntry(pdf_, annots);
  PdfExportContext_destroyEntry(pdf_, file);
}

TEST_F(Annots, AUriLinkIsEscapedAndAMissingAnchorLeavesNoDestination) {
  uint32_t uri = add(link("http://example.com/a(b)\\c"));
  uint32_t lost = add(link("#nowhere"));
  PdfExportEntry *note = make(PdfExportKind_Annot);
  ASSERT_EQ(PdfExportAnnot_setType(pdf_, note, pdf_annot::kText), 0);
  ASSERT_EQ(PdfExportAnnot_setContents(pdf_, note, u"a)b", 3), 0);
  uint32_t text = add(note);
  PdfExportEntry *annots = make(PdfExportKind_Annots);
  for (uint32_t n : {uri, lost, text}) ASSERT_EQ(PdfExportAnnots_addAnnot(pdf_, annots, n), 0);
  uint32_t list = add(annots);
  std::string bytes = save("links.pdf");
  EXPECT_EQ(pdftest::objectBody(bytes, uri),
            "<<\n/Type /Annot\n/Subtype /Link\n/F 4\n/Border [0 0 0]\n/A << /S /URI /URI "
            "(http://example.com/a\\(b\\)\\\\c) >>\n/Rect [72 72 144 108]\n>>\n");
  // Without a border too: viewers would draw the default one around the text.
  EXPECT_EQ(pdftest::objectBody(bytes, lost),
            "<<\n/Type /Annot\n/Subtype /Link\n/F 4\n/Border [0 0 0]\n/Rect [72 72 144 108]\n>>\n");
  const std::string contents = std::string("/Contents (\xFE\xFF", 13) + std::string("\0a\0\\)\0b", 7) + ")\n";
  EXPECT_EQ(pdftest::objectBody(bytes, text),
            "<<\n/Type /Annot\n/Subtype /Text\n" + contents + "/F 28\n/Rect [0 0 0 0]\n>>\n");
  EXPECT_EQ(pdftest::objectBody(bytes, list), "[" + std::to_string(uri) + " 0 R\n" + std::to_string(lost) + " 0 R\n" +
                                                  std::to_string(text) + " 0 R\n]\n");
}

TEST_F(Annots, AnEmbeddedFileHoldsTheFileBytesWithASixteenDigitLength) {
  // Every byte value, then enough to take more than one read.
  std::string data;
  for (int i = 0; i < 256; ++i) data += static_cast<char>(i);
  data += std::string(5753, 'z');
  qz_test::writeFile(path("data.bin"), data);
  qz_test::UrlPtr url(urlOf(path("data.bin")));
  PdfExportEntry *file = make(PdfExportKind_EmbeddedFile);
  ASSERT_EQ(PdfExportEmbeddedFile_setUrl(pdf_, file, url.get()), 0);
  uint32_t fileNumber = add(file);
  PdfExportEntry *spec = make(PdfExportKind_Filespec);
  ASSERT_EQ(PdfExportFilespec_setFile(pdf_, spec, u"R\u00e9sum\u00e9 (1).bin", fileNumber), 0);
  uint32_t specNumber = add(spec);
  std::string bytes = save("embedded.pdf");
  std::string body = pdftest::objectBody(bytes, fileNumber);
  EXPECT_EQ(body.substr(0, body.find("stream\n") + 7),
            "<<\n/Type /EmbeddedFile\n/Length 0000000000006009\n>>\nstream\n");
  EXPECT_EQ(pdftest::rawStream(bytes, fileNumber), data);
  std::string specBody = pdftest::objectBody(bytes, specNumber);
  EXPECT_EQ(specBody.substr(0, specBody.find("/UF (") + 5),
            "<<\n/Type /Filespec\n/F (R\xE9sum\xE9 \\(1\\).bin)\n/UF (");
  EXPECT_NE(specBody.find("/EF <<\n/F " + std::to_string(fileNumber) + " 0 R\n>>\n>>\n"), std::string::npos);
  if (pdftest::haveTool("qpdf")) {
    std::string shown = pdftest::run("qpdf --show-object=" + std::to_string(fileNumber) + " --raw-stream-data '" +
                                     path("embedded.pdf") + "'")
                            .out;
    EXPECT_EQ(shown, data);
  }
}

TEST_F(Annots, AMissingEmbeddedFileFailsTheSave) {
  qz_test::UrlPtr url(urlOf(path("absent.bin")));
  PdfExportEntry *file = make(PdfExportKind_EmbeddedFile);
  ASSERT_EQ(PdfExportEmbeddedFile_setUrl(pdf_, file, url.get()), 0);
  add(file);
  Url *out = urlOf(path("absent.pdf"));
  EXPECT_NE(PdfExportContext_save(pdf_, out), 0);
  Url_destroy(out);
  EXPECT_NE(access(path("absent.pdf").c_str(), F_OK), 0);
}

// Pages whose Text objects show model text: links come from the model's hyperlink and bookmark groups.
class Links : public pdftest::PageTest {
 protected:
  void SetUp() override {
    pdftest::PageTest::SetUp();
    ASSERT_EQ(Edr_setStringDictionary(doc_, Ustrdict_create(nullptr)), 0);
  }
  Edr_Object *group(Edr_Object *parent, uint32_t type = 5) {
    Edr_Object *g = nullptr;
    EXPECT_EQ(Edr_Primitive_group(doc_, parent, Edr_InsertPosition_LastChild, type, &g), 0);
    held_.push_back(g);
    return g;
  }
  Edr_Object *named(Edr_Object *parent, const char16_t *name) {
    Edr_Object *g = group(parent, 1);
    size_t n = 0;
    while (name[n] != 0) ++n;
    EXPECT_EQ(Edr_Obj_setGroupNameString(doc_, g, name, n), 0);
    return g;
  }
  Edr_Object *linked(Edr_Object *parent, const char16_t *target) {
    Edr_Object *g = group(parent, 19);
    Url *u = Url_create(target);
    EXPECT_EQ(Edr_Obj_setHyperlink(doc_, g, u, 0), 0);
    Url_destroy(u);
    return g;
  }
  // A run group under parent holding one text object, and a Text display object showing it at (x, y) inches
  // from the page's top left, one inch wide and a quarter inch high.
  Edr_Layout_StaticObject *run(Edr_Object *parent, double x, double y) { return textIn(group(parent, 47), x, y); }
  // Another text object at the end of a run group, shown at (x, y) as run() shows its text.
  Edr_Layout_StaticObject *textIn(Edr_Object *r, double x, double y) {
    Edr_Object *t = nullptr;
    EXPECT_EQ(Edr_Primitive_text(doc_, r, Edr_InsertPosition_LastChild, &t, u"text", 4), 0);
    held_.push_back(t);
    Edr_Layout_StaticObject *o = Edr_Layout_StaticObject_create(nullptr, LayoutObject_Text, t, nullptr, 0);
    o->box = {0, -kInch / 4, kInch, 0};
    o->offsetX = static_cast<int32_t>(x * kInch);
    o->offsetY = static_cast<int32_t>(-y * kInch);
    return o;
  }
  // The handles go before the document does.
  void TearDown() override {
    for (Edr_Object *o : held_) Edr_Obj_releaseHandle(doc_, o);
    held_.clear();
    pdftest::PageTest::TearDown();
  }
  // The annotation bodies of the file, in object order.
  std::vector<std::string> annots(const std::string &name) {
    std::string bytes = file(name);
    std::vector<std::string> found;
    for (uint32_t n = 1;; ++n) {
      std::string body = pdftest::objectBody(bytes, n);
      if (body.empty()) break;
      if (body.find("/Type /Annot\n") != std::string::npos) found.push_back(body);
    }
    return found;
  }
  uint32_t pageObject(const std::string &name, int index) {
    std::string bytes = file(name);
    std::string kids = pdftest::objectBody(bytes, 4);
    size_t at = kids.find("/Kids [") + 7;
    for (int i = 0; i < index; ++i) at = kids.find('\n', at) + 1;
    return static_cast<uint32_t>(std::stoul(kids.substr(at)));
  }

  std::vector<Edr_Object *> held_;
};

TEST_F(Links, ATextInsideAHyperlinkGetsALinkOverItsBox) {
  Edr_Object *p = group(root_);
  addPage(0, {run(linked(p, u"http://example.com/x"), 1, 1), run(p, 2, 2)});
  ASSERT_EQ(exportTo("uri.pdf"), 0);
  expectValid("uri.pdf");
  std::vector<std::string> a = annots("uri.pdf");
  ASSERT_EQ(a.size(), 1u);
  EXPECT_NE(a[0].find("/URI (http://example.com/x)"), std::string::npos) << a[0];
  // One inch from the left, one inch below the top of a page 3 inches high.
  EXPECT_NE(a[0].find("/Rect [72 126 144 144]"), std::string::npos) << a[0];
  EXPECT_NE(file("uri.pdf").find("/Annots "), std::string::npos);
}

// A link's text wrapped in inline groups of its own (as <a><font><span><b> makes them) is still linked, to
// the nearest link that holds it; a text outside every link gets none.
TEST_F(Links, ATextDeepInsideALinkGetsTheNearestLink) {
  Edr_Object *p = group(root_);
  Edr_Object *outer = linked(p, u"http://example.com/outer");
  Edr_Object *deep = group(group(group(outer, 7), 7), 7);
  Edr_Object *inner = linked(group(outer, 7), u"mailto:someone@example.com");
  addPage(0, {run(deep, 1, 1), run(group(group(inner, 7), 7), 1, 2), run(group(group(p, 7), 7), 1, 3)});
  ASSERT_EQ(exportTo("deep.pdf"), 0);
  expectValid("deep.pdf");
  std::vector<std::string> a = annots("deep.pdf");
  ASSERT_EQ(a.size(), 2u);
  EXPECT_NE(a[0].find("/URI (http://example.com/outer)"), std::string::npos) << a[0];
  EXPECT_NE(a[1].find("/URI (mailto:someone@example.com)"), std::string::npos) << a[1];
}

TEST_F(Links, AnInternalLinkPointsAtTheFirstTextAfterItsBookmark) {
  // Page 1: two links to "target"; page 2: other text; page 3: the bookmark before its paragraph's text.
  Edr_Object *p1 = group(root_);
  Edr_Object *link = linked(p1, u"#target");
  Edr_Layout_StaticObject *first = run(link, 0.5, 0.5);
  Edr_Layout_StaticObject *second = run(linked(p1, u"#target"), 0.5, 1);
  addPage(0, {first, second});
  addPage(1, {run(group(root_), 1, 1)});
  Edr_Object *p3 = group(root_);
  named(p3, u"other");
  named(p3, u"target");
  Edr_Layout_StaticObject *shown = run(p3, 1.5, 2);
  Edr_Layout_StaticObject *later = run(p3, 2.5, 2);
  addPage(2, {shown, later});
  // A later anchor of the same name is not the one links use.
  Edr_Object *p4 = group(root_);
  named(p4, u"target");
  addPage(3, {run(p4, 0.5, 0.5)});
  ASSERT_EQ(exportTo("internal.pdf"), 0);
  expectValid("internal.pdf");
  std::vector<std::string> a = annots("internal.pdf");
  ASSERT_EQ(a.size(), 2u);
  std::string dest =
      "/Border [0 0 0]\n/Dest[ " + std::to_string(pageObject("internal.pdf", 2)) + " 0 R/XYZ 108 72 0]\n";
  for (const std::string &body : a) {
    EXPECT_NE(body.find(dest), std::string::npos) << body << " wanted " << dest;
    EXPECT_NE(body.find("/F 4\n"), std::string::npos);
  }
}

TEST_F(Links, ABookmarkAroundItsTextAnchorsAtThatText) {
  // Page 1: the link; page 2: a paragraph whose bookmark group holds the run, nested in another bookmark.
  Edr_Object *p1 = group(root_);
  addPage(0, {run(linked(p1, u"#inner"), 1, 1), run(linked(p1, u"#outer"), 1, 2)});
  Edr_Object *p2 = group(root_);
  Edr_Layout_StaticObject *before = run(p2, 0.5, 0.5);
  Edr_Object *outer = named(p2, u"outer");
  Edr_Object *inner = named(outer, u"inner");
  Edr_Layout_StaticObject *held = run(inner, 1.5, 2);
  Edr_Layout_StaticObject *after = run(inner, 2.5, 2);
  addPage(1, {before, held, after});
  ASSERT_EQ(exportTo("around.pdf"), 0);
  expectValid("around.pdf");
  std::vector<std::string> a = annots("around.pdf");
  ASSERT_EQ(a.size(), 2u);
  std::string dest =
      "/Border [0 0 0]\n/Dest[ " + std::to_string(pageObject("around.pdf", 1)) + " 0 R/XYZ 108 72 0]\n";
  for (const std::string &body : a) EXPECT_NE(body.find(dest), std::string::npos) << body << " wanted " << dest;
}

// A note's name sits on its content, above the paragraph and the run of its first text: unnamed groups in
// between do not stop the anchor, while a text that does not open the named group is no anchor of it.
TEST_F(Links, ANamedGroupAnchorsAtItsFirstTextThroughUnnamedGroups) {
  Edr_Object *p1 = group(root_);
  addPage(0, {run(linked(p1, u"#note"), 1, 1), run(linked(p1, u"#late"), 1, 2)});
  Edr_Object *note = named(root_, u"note");
  Edr_Object *paragraph = group(note);
  Edr_Layout_StaticObject *mark = run(paragraph, 1.5, 2);
  Edr_Layout_StaticObject *body = run(paragraph, 2.5, 2);
  Edr_Object *late = named(root_, u"late");
  Edr_Object *second = group(late);
  Edr_Object *r = group(second, 47);
  Edr_Layout_StaticObject *first = textIn(r, 0.5, 2.5);
  Edr_Layout_StaticObject *next = textIn(r, 1.5, 2.5);
  addPage(1, {mark, body, first, next});
  ASSERT_EQ(exportTo("note.pdf"), 0);
  expectValid("note.pdf");
  std::vector<std::string> a = annots("note.pdf");
  ASSERT_EQ(a.size(), 2u);
  const std::string page = std::to_string(pageObject("note.pdf", 1));
  EXPECT_NE(a[0].find("/Dest[ " + page + " 0 R/XYZ 108 72 0]\n"), std::string::npos) << a[0];
  EXPECT_NE(a[1].find("/Dest[ " + page + " 0 R/XYZ 36 36 0]\n"), std::string::npos) << a[1];
}

// Texts written one after another in a long paragraph: each bookmark anchors at the first text of the run
// that follows it, whether the run before was the last text's parent, the same parent holds two texts, or
// the paragraph changes in between.
TEST_F(Links, BookmarksBetweenRunsAnchorAtTheRunAfterThem) {
  Edr_Object *p1 = group(root_);
  addPage(0, {run(linked(p1, u"#second"), 1, 1), run(linked(p1, u"#fourth"), 1, 2), run(linked(p1, u"#next"), 1, 3)});
  Edr_Object *p2 = group(root_);
  Edr_Layout_StaticObject *first = run(p2, 0.25, 0.5);
  named(p2, u"second");
  Edr_Object *two = group(p2, 47);
  Edr_Layout_StaticObject *secondA = textIn(two, 0.5, 0.5);
  Edr_Layout_StaticObject *secondB = textIn(two, 0.5, 0.75);
  Edr_Layout_StaticObject *third = run(p2, 0.75, 0.5);
  named(p2, u"fourth");
  Edr_Layout_StaticObject *fourth = run(p2, 1, 0.5);
  Edr_Object *p3 = group(root_);
  named(p3, u"next");
  addPage(1, {first, secondA, secondB, third, fourth, run(p3, 1.25, 0.5)});
  ASSERT_EQ(exportTo("runs.pdf"), 0);
  expectValid("runs.pdf");
  std::vector<std::string> a = annots("runs.pdf");
  ASSERT_EQ(a.size(), 3u);
  const std::string page = std::to_string(pageObject("runs.pdf", 1));
  // The anchors' left edges: 36, 72 and 90 points in, each 36 points below the top of a page 3 inches high.
  const char *lefts[] = {"36", "72", "90"};
  for (size_t i = 0; i < a.size(); ++i)
    EXPECT_NE(a[i].find("/Dest[ " + page + " 0 R/XYZ " + lefts[i] + " 180 0]"), std::string::npos) << i << a[i];
}

// A bookmark put in before a run between two of its texts anchors at the second: the tree changed, so what
// was learnt of the run's neighbours for the first text no longer holds.
TEST_F(Links, ABookmarkPutInBetweenTwoTextsOfARunAnchorsAtTheSecond) {
  PdfExportContext *pdf = PdfExportContext_create(ctx_);
  ASSERT_NE(pdf, nullptr);
  PdfExportTraversalState state = {};
  state.context = pdf;
  state.document = doc_;
  Edr_Object *r = group(group(root_), 47);
  Edr_Layout_StaticObject *before = textIn(r, 1, 1);
  Edr_Layout_StaticObject *after = textIn(r, 2, 1);
  EXPECT_EQ(PdfExport_processLinks(&state, before), 0);
  EXPECT_EQ(PdfExportContext_findAnchor(pdf, "late"), nullptr);
  Edr_Object *late = nullptr;
  ASSERT_EQ(Edr_Primitive_group(doc_, r, Edr_InsertPosition_Before, 1, &late), 0);
  held_.push_back(late);
  ASSERT_EQ(Edr_Obj_setGroupNameString(doc_, late, u"late", 4), 0);
  EXPECT_EQ(PdfExport_processLinks(&state, after), 0);
  const PdfExportAnchor *anchor = PdfExportContext_findAnchor(pdf, "late");
  ASSERT_NE(anchor, nullptr);
  EXPECT_EQ(anchor->x, 2 * kInch);
  Edr_Layout_StaticObject_destroy(before);
  Edr_Layout_StaticObject_destroy(after);
  PdfExport_releaseLinkMemo(&state);
  PdfExportContext_destroy(pdf);
}

TEST_F(Links, WithAPageListTheAnchorNamesTheWrittenPage) {
  Edr_Object *p1 = group(root_);
  addPage(0, {run(linked(p1, u"#far"), 1, 1)});
  addPage(1, {run(group(root_), 1, 1)});
  Edr_Object *p3 = group(root_);
  named(p3, u"far");
  addPage(2, {run(p3, 1, 1)});
  Url *u = nullptr;
  ASSERT_EQ(Url_fromFilename(out("list.pdf").c_str(), &u, 0), 0);
  const int32_t list[] = {1, 3};
  ASSERT_EQ(PdfExport_export(doc_, u, 0, list, 2), 0);
  Url_destroy(u);
  std::vector<std::string> a = annots("list.pdf");
  ASSERT_EQ(a.size(), 1u);
  EXPECT_NE(a[0].find("/Dest[ " + std::to_string(pageObject("list.pdf", 1)) + " 0 R"), std::string::npos) << a[0];
}

// Attachment objects: the real URL and name, and the rule that keeps embedded files inside the document.
class Attachments : public Images {
 protected:
  std::string path(const std::string &name) { return out(name); }
  Url *urlOf(const std::string &full) {
    Url *u = nullptr;
    EXPECT_EQ(Url_fromFilename(full.c_str(), &u, 0), 0);
    return u;
  }
};

TEST_F(Attachments, TheMarkerIsTakenOutOfTheUrl) {
  // Only the URL of the image counts, so an image handle over a file at the marked path serves.
  const std::string dir = path("a-vorlix-attachment-");
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  qz_test::writeFile(dir + "/notes.txt", "x");
  qz_test::UrlPtr marked(urlOf(dir + "/notes.txt"));
  Image *image = nullptr;
  ASSERT_EQ(Image_create(ctx_, marked.get(), nullptr, 0, nullptr, nullptr, 0, 0, 0, &image), 0);
  Edr_Layout_StaticObject object;
  Edr_Layout_StaticObject_initialise(&object, LayoutObject_ImageUrl);
  object.u.imageUrl.image = image;
  EXPECT_TRUE(PdfExport_isAttachmentObject(&object));
  Url *real = nullptr;
  char16_t *name = nullptr;
  ASSERT_EQ(PdfExport_getRealUrlFromAttachmentObject(&object, &real, &name), 0);
  qz_test::UrlPtr expected(urlOf(path("a/notes.txt")));
  EXPECT_EQ(Url_cmp(real, expected.get(), Url_Segment_All), 0);
  EXPECT_EQ(std::u16string(name), u"notes.txt");
  Url_destroy(real);
  Pal_Mem_free(name);
  Image_destroy(image);
}

TEST_F(Attachments, OnlyFilesOfTheDocumentsOwnDirectoryAreEmbedded) {
  qz_test::UrlPtr source(urlOf(path("docs/report.docx")));
  ASSERT_EQ(Edr_setSourceUrl(doc_, source.get()), 0);
  PdfExportContext *pdf = PdfExportContext_create(ctx_);
  ASSERT_NE(pdf, nullptr);
  PdfExportTraversalState state = {};
  state.context = pdf;
  state.document = doc_;
  const struct {
    const char *name;
    std::string path;  // a file path, else a URL
    const char16_t *url;
    long expected;
  } cases[] = {
      {"beside the document", path("docs/notes.txt"), nullptr, 0},
      {"below it", path("docs/sub/notes.txt"), nullptr, 0},
      {"above it", path("notes.txt"), nullptr, pdf_annot::kAttachmentRefused},
      {"the machine's files", "/etc/passwd", nullptr, pdf_annot::kAttachmentRefused},
      {"climbing out", "", u"../secret.txt", pdf_annot::kAttachmentRefused},
      {"another host", "", u"http://example.com/notes.txt", pdf_annot::kAttachmentRefused},
  };
  for (const auto &c : cases) {
    Url *u = nullptr;
    if (c.url == nullptr) {
      u = urlOf(c.path);
    } else if (c.url[0] == u'.') {
      // A relative path resolved against the document's directory by hand, keeping its parent step.
      std::string text = "file://" + path("docs/%2E%2E/secret.txt");
      std::u16string wide(text.begin(), text.end());
      u = Url_create(wide.c_str());
    } else {
      u = Url_create(c.url);
    }
    ASSERT_NE(u, nullptr) << c.name;
    EXPECT_EQ(PdfExport_checkAttachmentUrl(&state, u), c.expected) << c.name;
    Url_destroy(u);
  }
  Pal_Properties_setInt(ctx_, ctx_->properties, pdf_annot::kAllowOutsideAttachmentsKey, 1, 0);
  Url *passwd = urlOf("/etc/passwd");
  EXPECT_EQ(PdfExport_checkAttachmentUrl(&state, passwd), 0) << "allowed by the setting";
  Url_destroy(passwd);
  Pal_Properties_setInt(ctx_, ctx_->properties, pdf_annot::kAllowOutsideAttachmentsKey, 0, 0);
  PdfExportContext_destroy(pdf);
}

}  // namespace
