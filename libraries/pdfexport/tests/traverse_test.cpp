// The generic page walk: which pages are written, the clips of a container, and what each kind of display
// object turns into.
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "display/clip.h"
#include "fs/filepath.h"
#include "layoutstore/traverse.h"
#include "pal/mem.h"
#include "pdf_test_support.h"
#include "pdfexport/contents.h"
#include "pdfexport/export.h"
#include "pdfexport/traverse.h"
#include "store_fixture.h"
#include "wasp/compact_path.h"
#include "wasp/path.h"

namespace {

constexpr int32_t kInch = 0x10000;

Wasp_Path *squarePath(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  Wasp_Path *p = nullptr;
  Wasp_Path_create(&p, Wasp_Path_DefaultResolution);
  BoundingBox b = {x0, y0, x1, y1};
  Wasp_Path_box(p, &b);
  return p;
}

class Walk : public storetest::StoreTest {
 protected:
  void TearDown() override {
    PdfExport_installWalkHooks(nullptr);
    storetest::StoreTest::TearDown();
  }
  // A page of 4 by 3 inches holding the objects; its root container is returned.
  DisplayCont *addPage(int32_t page, std::vector<Edr_Layout_StaticObject *> objects) {
    DisplayCont *r = root(0, page, {0, -3 * kInch, 4 * kInch, 0});
    Edr_Layout_StaticObject **tail = &r->first.objects;
    for (Edr_Layout_StaticObject *o : objects) {
      *tail = o;
      tail = &o->next;
    }
    EXPECT_EQ(add(0, page, r), 0);
    return r;
  }
  Edr_Layout_StaticObject *make(const LayoutObject *kind) {
    return Edr_Layout_StaticObject_create(nullptr, kind, nullptr, nullptr, 0);
  }
  // A path over (1, -2) to (2, -1) inches, filled or stroked in the colour.
  Edr_Layout_StaticObject *path(Edr_Style_Color colour, int stroked = 0, int32_t fillKind = edr_layout_fill::kSolid) {
    Edr_Layout_StaticObject *o = make(LayoutObject_Path);
    o->u.path.path = squarePath(kInch, -2 * kInch, 2 * kInch, -kInch);
    o->u.path.ownsPath = 1;
    o->u.path.attrs = static_cast<LayoutPathAttrs *>(Pal_Mem_calloc(1, sizeof(LayoutPathAttrs)));
    o->u.path.attrs->stroked = stroked;
    if (stroked) o->u.path.attrs->paint.stroke.width = kInch / 72;
    o->u.path.fill.kind = fillKind;
    if (fillKind == edr_layout_fill::kSolid) o->u.path.fill.value.colour = colour;
    o->box = {kInch, -2 * kInch, 2 * kInch, -kInch};
    return o;
  }
  // A box over (1, -2) to (3, -1) inches with no fill.
  Edr_Layout_StaticObject *box() {
    Edr_Layout_StaticObject *o = make(LayoutObject_Box);
    o->box = {kInch, -2 * kInch, 3 * kInch, -kInch};
    return o;
  }
  std::string out(const std::string &name) { return dir_.path() + "/" + name; }
  long exportTo(const std::string &name, const std::vector<int32_t> &pages = {}) {
    Url *u = nullptr;
    EXPECT_EQ(Url_fromFilename(out(name).c_str(), &u, 0), 0);
    long err = PdfExport_export(doc_, u, 0, pages.empty() ? nullptr : pages.data(), static_cast<int32_t>(pages.size()));
    Url_destroy(u);
    return err;
  }
  // The content stream of the first page, inside the q and Q that wrap every page's items.
  std::string contents(const std::string &name) {
    std::string file = qz_test::readFile(out(name));
    size_t at = file.find("/Contents ");
    if (at == std::string::npos) return "(no contents)";
    std::string c = pdftest::inflate(pdftest::rawStream(file, static_cast<uint32_t>(std::stoul(file.substr(at + 10)))));
    if (c.rfind("q\n", 0) != 0 || c.size() < 4 || c.substr(c.size() - 2) != "Q\n") return "(unwrapped) " + c;
    return c.substr(2, c.size() - 4);
  }
  void expectValid(const std::string &name) {
    PDFTEST_NEED("qpdf");
    pdftest::Run check = pdftest::run("qpdf --check '" + out(name) + "'");
    EXPECT_EQ(check.status, 0) << check.out;
  }

  qz_test::TempDir dir_{"qzpdfwalk"};
};

TEST_F(Walk, APageListWritesOnlyItsPages) {
  addPage(0, {path({255, 0, 0, 255})});
  addPage(1, {path({0, 255, 0, 255})});
  addPage(2, {path({0, 0, 255, 255})});
  ASSERT_EQ(exportTo("second.pdf", {2}), 0);
  std::string file = qz_test::readFile(out("second.pdf"));
  EXPECT_EQ(pdftest::objectBody(file, 4), "<<\n/Type /Pages\n/Kids [6 0 R\n]\n/Count 1\n>>\n");
  EXPECT_EQ(contents("second.pdf"), "q\n0 1 0 rg\n72 72 m\n144 72 l\n144 144 l\n72 144 l\nh\nf\nQ\n");
  expectValid("second.pdf");

  ASSERT_EQ(exportTo("all.pdf"), 0);
  file = qz_test::readFile(out("all.pdf"));
  EXPECT_EQ(pdftest::objectBody(file, 4), "<<\n/Type /Pages\n/Kids [6 0 R\n8 0 R\n10 0 R\n]\n/Count 3\n>>\n");
  expectValid("all.pdf");
}

TEST_F(Walk, HiddenObjectsDrawNothing) {
  Edr_Layout_StaticObject *hidden = path({255, 0, 0, 128});
  hidden->flags |= edr_layout_flag::kHidden;
  addPage(0, {hidden});
  ASSERT_EQ(exportTo("hidden.pdf"), 0);
  EXPECT_EQ(contents("hidden.pdf"), "");
  EXPECT_EQ(qz_test::readFile(out("hidden.pdf")).find("/ExtGState"), std::string::npos);
  expectValid("hidden.pdf");
}

TEST_F(Walk, ClipsSurroundTheObjectsOfTheirContainer) {
  DisplayCont *r = addPage(0, {path({0, 0, 0, 255})});
  auto *clips = static_cast<Edr_Layout_Clip *>(Pal_Mem_calloc(2, sizeof(Edr_Layout_Clip)));
  clips[0].path = squarePath(0, -kInch, kInch, 0);
  clips[0].ownsPath = 1;
  clips[0].next = &clips[1];
  clips[1].path = squarePath(0, -kInch, kInch, 0);
  clips[1].ownsPath = 1;
  clips[1].evenOdd = 1;
  clips[1].offsetX = kInch;  // the offset moves the second clip an inch right
  r->clipList = clips;
  ASSERT_EQ(exportTo("clip.pdf"), 0);
  EXPECT_EQ(contents("clip.pdf"),
            "q\n0 144 m\n72 144 l\n72 216 l\n0 216 l\nh\nW n\n"
            "72 144 m\n144 144 l\n144 216 l\n72 216 l\nh\nW* n\n"
            "q\n0 0 0 rg\n72 72 m\n144 72 l\n144 144 l\n72 144 l\nh\nf\nQ\nQ\n");
  expectValid("clip.pdf");
}

TEST_F(Walk, PathsByTheirAttributesAndFill) {
  struct Case {
    const char *name;
    int stroked;
    int32_t fillKind;
    Edr_Style_Color colour;
    const char *expected;  // between the path's q and Q
  } cases[] = {
      {"opaque fill", 0, edr_layout_fill::kSolid, {0, 0, 255, 255}, "0 0 1 rg\n@f\n"},
      {"translucent fill", 0, edr_layout_fill::kSolid, {0, 0, 255, 128}, "/GS5 gs\n0 0 1 rg\n@f\n"},
      {"gradient without its record", 0, edr_layout_fill::kGradient, {}, ""},
      {"no fill", 0, edr_layout_fill::kNone, {}, "@f\n"},
      {"stroked without a solid fill", 1, edr_layout_fill::kNone, {}, ""},
  };
  const std::string square = "72 72 m\n144 72 l\n144 144 l\n72 144 l\nh\n";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Walk::TearDown();
    Walk::SetUp();
    addPage(0, {path(c.colour, c.stroked, c.fillKind)});
    ASSERT_EQ(exportTo("path.pdf"), 0);
    std::string expected = c.expected;
    size_t at = expected.find('@');
    if (at != std::string::npos) expected.replace(at, 1, square);
    EXPECT_EQ(contents("path.pdf"), "q\n" + expected + "Q\n");
    expectValid("path.pdf");
  }
}

TEST_F(Walk, AStrokedPathDrawsItsLineThenItsCaps) {
  addPage(0, {path({255, 0, 0, 128}, 1), path({255, 0, 0, 128}, 1)});
  ASSERT_EQ(exportTo("stroke.pdf"), 0);
  std::string c = contents("stroke.pdf");
  // One graphics state serves both objects; the stroke colour comes before the line, the fill colour
  // before the caps.
  size_t gs = c.find("/GS5 gs\n1 0 0 RG\n");
  ASSERT_NE(gs, std::string::npos) << c;
  EXPECT_NE(c.find("/GS5 gs\n", gs + 1), std::string::npos) << c;
  EXPECT_NE(c.find("\nS\n", gs), std::string::npos) << c;
  EXPECT_NE(c.find("1 0 0 rg\n", gs), std::string::npos) << c;
  EXPECT_NE(pdftest::objectBody(qz_test::readFile(out("stroke.pdf")), 7).find("/Type /Page\n"), std::string::npos)
      << "the graphics state, the contents, then the page: no second graphics state";
  expectValid("stroke.pdf");
}

TEST_F(Walk, BoxBordersAreDrawnLeftTopRightBottom) {
  Edr_Layout_StaticObject *b = box();
  b->u.box.fill.kind = edr_layout_fill::kSolid;
  b->u.box.fill.value.colour = {255, 255, 0, 0};  // transparent: no fill
  Layout_BorderSide *sides[] = {&b->u.box.left, &b->u.box.top, &b->u.box.right, &b->u.box.bottom};
  const Edr_Style_Color colours[] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {0, 0, 0, 255}};
  for (int i = 0; i < 4; ++i) *sides[i] = {4, colours[i], kInch / 8, 0};
  b->u.box.innerTop = {4, colours[0], kInch, 0};  // not drawn
  addPage(0, {b});
  ASSERT_EQ(exportTo("borders.pdf"), 0);
  std::string c = contents("borders.pdf");
  const char *lines[] = {"1 0 0 RG\n9 w\n2 j\n72 72 m\n72 144 l\nS\n", "0 1 0 RG\n9 w\n2 j\n72 144 m\n216 144 l\nS\n",
                         "0 0 1 RG\n9 w\n2 j\n216 144 m\n216 72 l\nS\n", "0 0 0 RG\n9 w\n2 j\n216 72 m\n72 72 l\nS\n"};
  size_t from = 0;
  for (const char *line : lines) {
    size_t at = c.find(line, from);
    EXPECT_NE(at, std::string::npos) << line << " after " << from << " in\n" << c;
    if (at != std::string::npos) from = at;
  }
  EXPECT_EQ(c.find(" rg\n"), std::string::npos) << "no fill colour: " << c;
  EXPECT_EQ(c.find("f\n"), std::string::npos) << c;
  expectValid("borders.pdf");
}

TEST_F(Walk, ADoubleBorderIsTwoLinesAThirdAsWide) {
  Edr_Layout_StaticObject *b = box();
  b->u.box.left = {pdf_walk::kDoubleBorder, {0, 0, 0, 255}, 3 * kInch, 0};
  b->u.box.top = {0, {0, 0, 0, 255}, 3 * kInch, 0};                      // style 0 draws no line
  b->u.box.diagonal1 = {pdf_walk::kDoubleBorder, {0, 0, 0, 255}, 0, 0};  // width 0 neither
  addPage(0, {b});
  ASSERT_EQ(exportTo("double.pdf"), 0);
  // The left edge lies at x = 1 inch: the lines at 0 and 2 inches, each an inch wide.
  EXPECT_EQ(contents("double.pdf"),
            "q\n0 0 0 RG\n72 w\n2 j\n0 72 m\n0 144 l\nS\n72 w\n2 j\n144 72 m\n144 144 l\nS\nQ\n");
  expectValid("double.pdf");
}

TEST_F(Walk, CompactPathsFillThenStrokeEachEntry) {
  CompactPath list;
  CompactPath_initialise(&list);
  CompactPath_Attrs attrs = CompactPath_defaultAttrs;
  attrs.fillColour = 0x800000FF;    // red at half alpha
  attrs.strokeColour = 0x00000000;  // no stroke
  Wasp_Path *p = squarePath(kInch, -2 * kInch, 2 * kInch, -kInch);
  ASSERT_EQ(CompactPath_addPath(&list, p, &attrs), 0);
  attrs.fillColour = 0;
  attrs.strokeColour = 0xFF00FF00;  // opaque green line
  Wasp_Path_destroy(p);
  p = squarePath(kInch, -2 * kInch, 2 * kInch, -kInch);
  ASSERT_EQ(CompactPath_addPath(&list, p, &attrs), 0);
  Wasp_Path_destroy(p);
  size_t bytes = sizeof(CompactPath_Stored) + static_cast<size_t>(list.used) * 4;
  auto *stored = static_cast<CompactPath_Stored *>(Pal_Mem_calloc(1, bytes));
  stored->wordCount = static_cast<uint32_t>(list.used);
  memcpy(CompactPath_Stored_entries(stored), list.words, static_cast<size_t>(list.used) * 4);
  CompactPath_finalise(&list);
  Edr_Layout_StaticObject *o = make(LayoutObject_CompactPath);
  o->u.compactPath.data = stored;
  o->u.compactPath.ownsData = 1;
  addPage(0, {o});
  ASSERT_EQ(exportTo("compact.pdf"), 0);
  std::string c = contents("compact.pdf");
  EXPECT_EQ(c.rfind("q\n/GS5 gs\n1 0 0 rg\n", 0), 0u) << c;
  size_t second = c.find("Q\nq\n");
  ASSERT_NE(second, std::string::npos) << c;
  EXPECT_EQ(c.find(" rg\n", second), std::string::npos) << "the second entry has no fill: " << c;
  EXPECT_NE(c.find("0 1 0 RG\n", second), std::string::npos) << c;
  EXPECT_EQ(c.substr(c.size() - 4), "S\nQ\n") << c;
  expectValid("compact.pdf");
  if (!o->u.compactPath.ownsData) Pal_Mem_free(stored);
}

long oneQuad(const Edr_Layout_CompactTablePart *, const BoundingBox *, PdfExport_QuadFn fn, void *user) {
  const Wasp_Point fill[4] = {{0, 0}, {kInch, 0}, {kInch, -kInch}, {0, -kInch}};
  long err = fn(user, 0x0000FFFFu, fill);  // yellow with alpha 0: the alpha is not used
  const Wasp_Point line[4] = {{0, 0}, {kInch, 0}, {kInch, -kInch / 72}, {0, -kInch / 72}};
  if (err == 0) err = fn(user, 0xFF000000u, line);
  return err;
}

long textHook(PdfExportTraversalState *s, Edr_Layout_StaticObject *) {
  return PdfExportContents_addFillColour(s->context, s->contents, 0xFF0000FFu);
}
long linkHook(PdfExportTraversalState *s, Edr_Layout_StaticObject *) {
  return PdfExportContents_addFillColour(s->context, s->contents, 0xFF00FF00u);
}
long imageHook(PdfExportTraversalState *s, Edr_Layout_StaticObject *) {
  return PdfExportContents_addFillColour(s->context, s->contents, 0xFFFF0000u);
}

TEST_F(Walk, GridsTextAndImagesGoToTheirWriters) {
  Edr_Layout_StaticObject *grid = make(LayoutObject_CompactTable);
  grid->offsetX = kInch;
  addPage(0, {make(LayoutObject_Text), grid, make(LayoutObject_Image), make(LayoutObject_UI)});
  ASSERT_EQ(exportTo("absent.pdf"), 0);
  EXPECT_EQ(contents("absent.pdf"), "") << "without the writers these kinds draw nothing";

  static const PdfExport_WalkHooks kHooks = {textHook, linkHook, imageHook, nullptr, nullptr, oneQuad, nullptr};
  PdfExport_installWalkHooks(&kHooks);
  ASSERT_EQ(exportTo("hooks.pdf"), 0);
  EXPECT_EQ(contents("hooks.pdf"),
            "1 0 0 rg\n0 1 0 rg\n"
            "1 1 0 rg\n72 216 m\n144 216 l\n144 144 l\n72 144 l\nf\n"
            "0 0 0 rg\n72 216 m\n144 216 l\n144 215 l\n72 215 l\nf\n"
            "0 0 1 rg\n");
  expectValid("hooks.pdf");
}

long gradientHook(PdfExportTraversalState *s, Edr_Layout_StaticObject *, const Gradient_Fill *, const Wasp_Path *area) {
  EXPECT_NE(area, nullptr);
  return PdfExportContents_addFillColour(s->context, s->contents, 0xFF808080u);  // stands for the pattern
}

TEST_F(Walk, AGradientFillGoesToItsWriterThenFillsTheArea) {
  Edr_Layout_StaticObject *b = box();
  b->u.box.fill.kind = edr_layout_fill::kGradient;
  // The hook never reads the record, and without gradient services the box leaves it alone when it goes.
  alignas(8) static char record[256];
  b->u.box.fill.value.gradient = reinterpret_cast<Gradient_Fill *>(record);
  addPage(0, {b});
  static const PdfExport_WalkHooks kHooks = {nullptr, nullptr, nullptr, nullptr, gradientHook, nullptr, nullptr};
  PdfExport_installWalkHooks(&kHooks);
  ASSERT_EQ(exportTo("gradient.pdf"), 0);
  EXPECT_EQ(contents("gradient.pdf"),
            "q\n0.501961 0.501961 0.501961 rg\n72 72 m\n216 72 l\n216 144 l\n72 144 l\nh\nf\nQ\n");
}

// ---- Pages larger than PDF allows

// A text as the text writer is handed it: the piece's shift and the text's box in the piece's space.
struct DrawnText {
  int32_t piece;
  BoundingBox box;
};
std::vector<DrawnText> drawnTexts;
int32_t currentPiece = -1;
int32_t lastShiftX = INT32_MIN, lastShiftY = INT32_MIN;

long recordText(PdfExportTraversalState *s, Edr_Layout_StaticObject *o) {
  if (s->shiftX != lastShiftX || s->shiftY != lastShiftY) {
    currentPiece++;
    lastShiftX = s->shiftX;
    lastShiftY = s->shiftY;
  }
  drawnTexts.push_back({currentPiece,
                        {o->box.x0 + o->offsetX + s->shiftX, o->box.y0 + o->offsetY + s->shiftY,
                         o->box.x1 + o->offsetX + s->shiftX, o->box.y1 + o->offsetY + s->shiftY}});
  return PdfExportContents_addFillColour(s->context, s->contents, 0xFF0000FFu);
}

// A grid whose quads are one thin line at every row edge below its top, 7 inches wide, and whose edges are
// every 7 inches across and every 3 inches down.
long gridLines(const Edr_Layout_CompactTablePart *, const BoundingBox *, PdfExport_QuadFn fn, void *user) {
  for (int32_t row = 1; row * 3 <= 249; ++row) {
    const int32_t y = -row * 3 * kInch;
    const Wasp_Point line[4] = {{0, y}, {7 * kInch, y}, {7 * kInch, y - kInch / 72}, {0, y - kInch / 72}};
    if (long err = fn(user, 0xFF000000u, line)) return err;
  }
  return 0;
}
void gridEdges(const Edr_Layout_StaticObject *, PdfExport_EdgeFn fn, void *user) {
  for (int32_t x = 0; x <= 300; x += 7) fn(user, 0, x * kInch);
  for (int32_t y = 0; y <= 250; y += 3) fn(user, 1, -y * kInch);
}

class LargePage : public Walk {
 protected:
  void SetUp() override {
    Walk::SetUp();
    drawnTexts.clear();
    currentPiece = -1;
    lastShiftX = lastShiftY = INT32_MIN;
  }
  // A text box from top to bottom inches down the page, an inch wide from left.
  Edr_Layout_StaticObject *text(double top, double bottom, int32_t left = 0) {
    Edr_Layout_StaticObject *o = make(LayoutObject_Text);
    o->box = {left * kInch, static_cast<int32_t>(-bottom * kInch), (left + 1) * kInch,
              static_cast<int32_t>(-top * kInch)};
    return o;
  }
  void addTall(int32_t page, int32_t widthInches, int32_t heightInches,
               std::vector<Edr_Layout_StaticObject *> objects) {
    DisplayCont *r = root(0, page, {0, -heightInches * kInch, widthInches * kInch, 0});
    Edr_Layout_StaticObject **tail = &r->first.objects;
    for (Edr_Layout_StaticObject *o : objects) {
      *tail = o;
      tail = &o->next;
    }
    ASSERT_EQ(add(0, page, r), 0);
  }
};

// A page past 14,400 units is written as pieces no larger, cut where no text lies across (above a text
// that the plain cut would go through), each text written once, on the piece that holds it whole.
TEST_F(LargePage, IsCutIntoPiecesBetweenItsTexts) {
  std::vector<Edr_Layout_StaticObject *> texts;
  for (int32_t k = 0; k < 450; ++k)
    if (k != 199) texts.push_back(text(k + 0.2, k + 0.8));
  texts.push_back(text(199.6, 200.4));  // across the 200 inches the first piece may hold
  addTall(0, 4, 450, texts);
  static const PdfExport_WalkHooks kHooks = {recordText, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  PdfExport_installWalkHooks(&kHooks);
  ASSERT_EQ(exportTo("tall.pdf"), 0);
  expectValid("tall.pdf");
  pdftest::Sizes sizes = pdftest::pageSizes(out("tall.pdf"));
  ASSERT_EQ(sizes.size(), 3u);
  double total = 0;
  for (const auto &size : sizes) {
    EXPECT_EQ(size.first, 288);
    EXPECT_LE(size.second, 14400);
    total += size.second;
  }
  EXPECT_NEAR(total, 450 * 72, 0.01) << "the pieces cover the page";
  EXPECT_NEAR(sizes[0].second, 199.6 * 72, 0.01) << "the first cut goes above the text it would cut";
  ASSERT_EQ(drawnTexts.size(), texts.size()) << "each text once";
  for (const DrawnText &t : drawnTexts) {
    ASSERT_GE(t.piece, 0);
    ASSERT_LT(t.piece, 3);
    const int32_t height = static_cast<int32_t>(sizes[static_cast<size_t>(t.piece)].second * kInch / 72 + 1);
    EXPECT_GE(t.box.y0, 0);
    EXPECT_LE(t.box.y1, height);
  }
  // The texts keep their order: the pieces come from the top down.
  for (size_t i = 1; i < drawnTexts.size() - 1; ++i) EXPECT_LE(drawnTexts[i - 1].piece, drawnTexts[i].piece);
}

// A grid page past the limit both ways is cut at its cell edges, down first and then across, and each
// piece draws only the grid lines that reach it; a page within the limit is written whole as before.
TEST_F(LargePage, AGridIsCutBetweenRowsAndBetweenColumns) {
  Edr_Layout_StaticObject *grid = make(LayoutObject_CompactTable);
  grid->box = {0, -250 * kInch, 300 * kInch, 0};
  addTall(0, 300, 250, {grid});
  addPage(1, {});
  static const PdfExport_WalkHooks kHooks = {nullptr, nullptr, nullptr, nullptr, nullptr, gridLines, gridEdges};
  PdfExport_installWalkHooks(&kHooks);
  ASSERT_EQ(exportTo("grid.pdf"), 0);
  expectValid("grid.pdf");
  const pdftest::Sizes expected = {
      {196 * 72, 198 * 72}, {196 * 72, 52 * 72}, {104 * 72, 198 * 72}, {104 * 72, 52 * 72}, {288, 216}};
  EXPECT_EQ(pdftest::pageSizes(out("grid.pdf")), expected);
  // The lines lie in the first column of cells: the pieces right of it draw none; the line on the cut between
  // the first two pieces is drawn on both, each showing its side of it.
  std::string file = qz_test::readFile(out("grid.pdf"));
  std::vector<size_t> lines;
  for (size_t at = file.find("/Contents "); at != std::string::npos; at = file.find("/Contents ", at + 1)) {
    std::string c = pdftest::inflate(pdftest::rawStream(file, static_cast<uint32_t>(std::stoul(file.substr(at + 10)))));
    size_t n = 0;
    for (size_t f = c.find("\nf\n"); f != std::string::npos; f = c.find("\nf\n", f + 1)) n++;
    lines.push_back(n);
  }
  EXPECT_EQ(lines, (std::vector<size_t>{66, 18, 0, 0, 0}));
}

// A grid 588 inches wide and 792 tall whose lines run its whole width and height: a thin line at every row
// edge below its top (every 3 inches) and at every column edge (every 7 inches). Cut, it makes three strips
// of 196 inches and four pieces of 198 inches down each.
long spanningLines(const Edr_Layout_CompactTablePart *, const BoundingBox *, PdfExport_QuadFn fn, void *user) {
  for (int32_t row = 1; row * 3 <= 792; ++row) {
    const int32_t y = -row * 3 * kInch;
    const Wasp_Point line[4] = {{0, y}, {588 * kInch, y}, {588 * kInch, y - kInch / 72}, {0, y - kInch / 72}};
    if (long err = fn(user, 0xFF000000u, line)) return err;
  }
  for (int32_t x = 0; x <= 588 * kInch; x += 7 * kInch) {
    const Wasp_Point line[4] = {{x, 0}, {x, -792 * kInch}, {x + kInch / 72, -792 * kInch}, {x + kInch / 72, 0}};
    if (long err = fn(user, 0xFF000000u, line)) return err;
  }
  return 0;
}
void spanningEdges(const Edr_Layout_StaticObject *, PdfExport_EdgeFn fn, void *user) {
  for (int32_t x = 0; x <= 588; x += 7) fn(user, 0, x * kInch);
  for (int32_t y = 0; y <= 792; y += 3) fn(user, 1, -y * kInch);
}

// Lines and a page fill that reach past a piece are drawn only to just beyond its edges, where the page
// clips them anyway: no number of a piece lies far outside it, and pieces that show the same part of the
// grid (the two middle pieces of each strip) write the same content stream.
TEST_F(LargePage, PiecesShowingTheSameWriteTheSameStream) {
  Edr_Layout_StaticObject *fill = make(LayoutObject_Box);
  fill->box = {0, -792 * kInch, 588 * kInch, 0};
  fill->u.box.fill.kind = edr_layout_fill::kSolid;
  fill->u.box.fill.value.colour = {255, 255, 255, 255};
  Edr_Layout_StaticObject *grid = make(LayoutObject_CompactTable);
  grid->box = {0, -792 * kInch, 588 * kInch, 0};
  addTall(0, 588, 792, {fill, grid});
  static const PdfExport_WalkHooks kHooks = {nullptr, nullptr, nullptr, nullptr, nullptr, spanningLines, spanningEdges};
  PdfExport_installWalkHooks(&kHooks);
  ASSERT_EQ(exportTo("spanning.pdf"), 0);
  expectValid("spanning.pdf");
  const pdftest::Sizes sizes = pdftest::pageSizes(out("spanning.pdf"));
  ASSERT_EQ(sizes, pdftest::Sizes(12, {196 * 72, 198 * 72}));
  const std::string file = qz_test::readFile(out("spanning.pdf"));
  std::vector<std::string> streams;
  for (size_t at = file.find("/Contents "); at != std::string::npos; at = file.find("/Contents ", at + 1))
    streams.push_back(
        pdftest::inflate(pdftest::rawStream(file, static_cast<uint32_t>(std::stoul(file.substr(at + 10))))));
  ASSERT_EQ(streams.size(), 12u);
  // Down each strip in turn: pieces at the grid's edges differ from one another; the middle two are alike.
  for (size_t i = 0; i < streams.size(); ++i) {
    for (size_t j = 0; j < i; ++j) {
      const bool alike = i / 4 == j / 4 && i % 4 == 2 && j % 4 == 1;
      EXPECT_EQ(streams[i] == streams[j], alike) << "pieces " << j << " and " << i;
    }
  }
  const double margin = 72.0 / 8;
  for (size_t i = 0; i < streams.size(); ++i) {
    size_t points = 0;
    std::istringstream lines(streams[i]);
    for (std::string line; std::getline(lines, line);) {
      double x = 0, y = 0;
      char op = 0;
      if (std::sscanf(line.c_str(), "%lf %lf %c", &x, &y, &op) != 3 || (op != 'm' && op != 'l')) continue;
      points++;
      EXPECT_TRUE(x >= -margin - 0.01 && x <= sizes[i].first + margin + 0.01) << "piece " << i << ": " << line;
      EXPECT_TRUE(y >= -margin - 0.01 && y <= sizes[i].second + margin + 0.01) << "piece " << i << ": " << line;
    }
    EXPECT_GT(points, 4u * 66) << "piece " << i;
  }
}

TEST(WalkHelpers, PathsMoveIntoPageSpace) {
  DisplayCont root = {};
  root.box = {0, -3 * kInch, 4 * kInch, 0};
  Wasp_Path *p = squarePath(0, -kInch, kInch, 0);
  const Wasp_Transform doubled = {2 * kInch, 0, 0, 2 * kInch, kInch, 0};
  PdfExportTraversalState whole = {};
  PdfExport_showWholePage(&whole, &root);
  // A piece of a larger page: its window's bottom-left corner is the PDF page's origin.
  PdfExportTraversalState piece = whole;
  piece.window = {kInch, -2 * kInch, 3 * kInch, -kInch};
  piece.shiftX = -kInch;
  piece.shiftY = 2 * kInch;
  struct Case {
    const PdfExportTraversalState *state;
    const Wasp_Transform *transform;
    Wasp_Point offset;
    BoundingBox expected;
  } cases[] = {
      {&whole, nullptr, {0, 0}, {0, 2 * kInch, kInch, 3 * kInch}},
      {&whole, nullptr, {kInch, -kInch}, {kInch, kInch, 2 * kInch, 2 * kInch}},
      {&whole, &doubled, {kInch, 0}, {2 * kInch, kInch, 4 * kInch, 3 * kInch}},
      {&piece, nullptr, {kInch, -kInch}, {0, 0, kInch, kInch}},
  };
  for (const Case &c : cases) {
    Wasp_Path *moved = PdfExport_createTransformedPathFromPath(c.state, p, c.transform, c.offset);
    ASSERT_NE(moved, nullptr);
    BoundingBox b = {};
    ASSERT_EQ(Wasp_Path_getRawBoundingBox(nullptr, moved, &b), 0);
    EXPECT_EQ(b.x0, c.expected.x0);
    EXPECT_EQ(b.y0, c.expected.y0);
    EXPECT_EQ(b.x1, c.expected.x1);
    EXPECT_EQ(b.y1, c.expected.y1);
    Wasp_Path_destroy(moved);
  }
  EXPECT_EQ(PdfExport_createTransformedPathFromPath(&whole, nullptr, nullptr, {0, 0}), nullptr);
  Wasp_Path_destroy(p);
}

}  // namespace
