// Visual queries on a laid-out plain-text document measured in its real fonts: the anchor of a position
// inside a run, the character under a point of a run with its trailing half, a paragraph mark's trailing
// flag, and the title of a page whose first paragraph is a bullet and a word.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "api/tavelo.h"
#include "display/staticobject.h"
#include "edr/edr-locks.h"
#include "edr/edrinternalapi.h"
#include "font/font_measure.h"
#include "layout/textattrs.h"
#include "layoutstore/pagestore.h"
#include "layoutstore/traverse.h"
#include "pal/mem.h"
#include "search/hittest.h"
#include "search/visual.h"
#include "tavelo_fixture.h"
#include "testsupport/testsupport.h"

namespace {

// Loads small text, HTML and worksheet inputs, lays them out and checks what the visual queries
// answer about their pages. Each test calls load first, which leaves the document in doc_ for
// TearDown to destroy. The geometry tests then hold page 0, find the run that starts with
// "Measured" and derive the expected positions from width, which measures the run's own characters
// with its own attributes, so no font metric is written into the tests. The title tests need only
// the document and a page index. A run is used only while its page is held.
class VisualQueries : public tavelotest::Library {
 protected:
  void SetUp() override {
    tavelotest::Library::SetUp();
    installFonts({"/usr/share/fonts/truetype/dejavu/", "/usr/share/fonts/truetype/liberation2/"});
  }
  void TearDown() override {
    // The document goes before the base class tears the library down. It is still null when
    // loading failed or never happened.
    if (doc_ != nullptr) TaveloDoc_destroy(doc_);
    tavelotest::Library::TearDown();
  }
  // The ASSERT macros only return from this function, so callers wrap it in
  // ASSERT_NO_FATAL_FAILURE to stop the test as well. Call it once per test: a second call would
  // overwrite doc_ and the first document would never be destroyed.
  void load(const std::string &text, const char *name = "visual.txt") {
    std::string path = tempFile(name, text);
    ASSERT_EQ(TaveloLib_loadDocument(lib_, path.c_str(), TaveloDocType_Unknown, nullptr, nullptr, nullptr, &doc_), 0);
    int pages = 0;
    tavelotest::Watchdog watchdog("layout");
    // Asking for the page count is what brings about the layout the tests read, hence the watchdog
    // around it.
    ASSERT_EQ(TaveloDoc_getNumPages(doc_, &pages), 0);
    ASSERT_GE(pages, 1);
  }
  // The first run of the first page whose characters begin with the text.
  Edr_Layout_StaticObject *runStarting(Edr_Layout_Page *page, const std::u16string &start) {
    // The callback captures nothing, so the wanted text and the result travel through the user
    // pointer.
    struct Find {
      std::u16string start;
      Edr_Layout_StaticObject *found = nullptr;
    } f{start};
    uint32_t flags = 0;
    Edr_Visual_traverseStaticObjsInSinglePage(
        page,
        [](Edr_Layout_StaticObject *o, void *user, Edr_Layout_Page *, DisplayCont *, int32_t, int32_t,
           uint32_t *stop) -> long {
          auto *f = static_cast<Find *>(user);
          // The length test must come before the comparison below, which reads start.size()
          // characters without looking at the count.
          if (o->kind != LayoutObject_Text || o->u.text.characters == nullptr || o->u.text.count < f->start.size())
            return 0;
          if (std::u16string(o->u.text.characters, f->start.size()) != f->start) return 0;
          f->found = o;
          *stop |= edr_walk::kStop;
          return 0;
        },
        &f, &flags);
    return f.found;
  }
  // The advance of the run's first count characters, taken as the right edge of the measured box.
  // A failed measurement is recorded but does not stop the test.
  int32_t width(Edr_Layout_StaticObject *o, int32_t count) {
    int32_t n = 0;
    Font_Box box{};
    EXPECT_EQ(Layout_measureText(o->u.text.attrs, INT_MAX, o->u.text.characters, count, &n, &box), 0);
    return box.x1;
  }
  TaveloDoc *doc_ = nullptr;
};

TEST_F(VisualQueries, AnAnchorInsideARunLiesAtTheRunsXPlusTheWidthBeforeIt) {
  ASSERT_NO_FATAL_FAILURE(load("Measured words here\n"));
  Edr *edr = doc_->edr;
  Edr_Layout_Page *page = nullptr;
  ASSERT_EQ(Edr_Layout_getPageContainer(&page, edr, 0, Edr_Layout_Access_Read), 0);
  Edr_Layout_StaticObject *o = runStarting(page, u"Measured");
  ASSERT_NE(o, nullptr);
  Edr_Object *model = o->object;
  const int32_t first = o->u.text.firstIndex;
  const int32_t x = o->offsetX + o->box.x0, y = o->offsetY + o->box.y0;
  const int32_t before = width(o, 4);
  // With a zero width, the position four characters in would coincide with the start of the run
  // and the check below would prove little.
  ASSERT_GT(before, 0);
  Edr_Layout_releasePage(page, Edr_Layout_Access_Read);

  // Offsets count from the start of the model object's text, not of the run, so firstIndex is
  // added. The anchor lies after "Meas", whose width is before.
  Edr_Visual_AnchorPosition at = {first + 4, 0};
  Wasp_Point point{};
  int32_t pageIndex = -1;
  ASSERT_EQ(Edr_Visual_getAnchor(edr, model, &at, &point, &pageIndex), 0);
  EXPECT_EQ(point.x, x + before);
  EXPECT_EQ(point.y, y);
  EXPECT_EQ(pageIndex, 0);
  at.offset = first;
  ASSERT_EQ(Edr_Visual_getAnchor(edr, model, &at, &point, &pageIndex), 0);
  EXPECT_EQ(point.x, x);
  EXPECT_EQ(Edr_Visual_getAnchor(edr, model, nullptr, &point, &pageIndex), edr_visual::kNullArgument);
}

TEST_F(VisualQueries, TheCharacterUnderAPointAndItsTrailingHalf) {
  ASSERT_NO_FATAL_FAILURE(load("Measured words here\n"));
  Edr *edr = doc_->edr;
  Edr_Layout_Page *page = nullptr;
  ASSERT_EQ(Edr_Layout_getPageContainer(&page, edr, 0, Edr_Layout_Access_Read), 0);
  Edr_Layout_StaticObject *o = runStarting(page, u"Measured");
  ASSERT_NE(o, nullptr);
  const int32_t first = o->u.text.firstIndex;
  // The widths of "M" and "Me" bound the letter e. The third case's x reduces to m + (me - m) / 4:
  // with m = 100 and me = 160 it is 130 - 15 = 115, a quarter of the way into e and so in its
  // leading half.
  const int32_t m = width(o, 1), me = width(o, 2);
  struct Case {
    const char *what;
    int32_t x;
    int32_t offset, trailing;
  } cases[] = {
      {"the first quarter of M", m / 4, 0, 0},
      {"the last quarter of M", m * 3 / 4 + 1, 0, 1},
      {"the middle of e", (m + me) / 2 - (me - m) / 4, 1, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Starting from -1, which no case expects, shows that the query really wrote each field.
    Edr_Sel_TextPosition p{-1, -1, -1};
    int32_t keep = 0;
    // The point is measured from the start of the run, so unlike the hit test's point it carries
    // no page offset.
    ASSERT_EQ(Edr_Visual_getTextOffsetAtObjPoint(edr, o, page, Wasp_Point{c.x, 0}, &p, &keep), 0);
    EXPECT_EQ(p.offset, first + c.offset);
    EXPECT_EQ(p.trailing, c.trailing);
    EXPECT_EQ(p.rightToLeft, 0);
    EXPECT_EQ(keep, 1);
  }
  // A run that is the single glyph of a paragraph mark never reports its trailing half.
  static const char16_t kMark[] = u"\u2029";
  // Objects are allocated only as large as their kind: copy that much.
  Edr_Layout_StaticObject mark{};
  // The copy is shallow and still shares the text attributes of o, so the page has to stay held
  // until the last query on mark. Bytes beyond the base size stay zero.
  std::memcpy(&mark, o, Edr_Layout_StaticObject_getBaseSize(o));
  mark.u.text.characters = const_cast<char16_t *>(kMark);
  mark.u.text.count = 1;
  // The replaced characters no longer match the model text or placement of o, so the copy drops
  // both links.
  mark.object = nullptr;
  mark.transform = nullptr;
  Edr_Sel_TextPosition p{-1, -1, -1};
  // Four widths of M lies far to the right, where an ordinary letter would report its trailing
  // half. The null last argument leaves out the keep result.
  ASSERT_EQ(Edr_Visual_getTextOffsetAtObjPoint(edr, &mark, page, Wasp_Point{m * 4, 0}, &p, nullptr), 0);
  EXPECT_EQ(p.trailing, 0);
  // The same point past a letter is in its trailing half.
  static const char16_t kLetter[] = u"W";
  mark.u.text.characters = const_cast<char16_t *>(kLetter);
  // The count is still 1 and the attributes are those of o, so this is the last unit inside a W
  // measured in the run's font.
  ASSERT_EQ(Edr_Visual_getTextOffsetAtObjPoint(edr, &mark, page, Wasp_Point{width(&mark, 1) - 1, 0}, &p, nullptr), 0);
  EXPECT_EQ(p.trailing, 1);
  Edr_Layout_releasePage(page, Edr_Layout_Access_Read);
}

TEST_F(VisualQueries, AHitTestedTextPositionIsTheCharacterUnderThePoint) {
  ASSERT_NO_FATAL_FAILURE(load("Measured words here\n"));
  Edr *edr = doc_->edr;
  Edr_Layout_Page *page = nullptr;
  ASSERT_EQ(Edr_Layout_getPageContainer(&page, edr, 0, Edr_Layout_Access_Read), 0);
  Edr_Layout_StaticObject *o = runStarting(page, u"Measured");
  ASSERT_NE(o, nullptr);
  // Into the third letter, half way up the run.
  Wasp_Point at = {o->offsetX + o->box.x0 + (width(o, 2) + width(o, 3)) / 2, o->offsetY + (o->box.y0 + o->box.y1) / 2};
  Edr_Object *hit = nullptr;
  Edr_Sel_TextPosition p{};
  Edr *owner = nullptr;
  ASSERT_EQ(Edr_Layout_hitTestObject(edr, &hit, &at, nullptr, nullptr, &p, nullptr, page, nullptr,
                                     edr_hit::mode(edr_hit::kModeExact), nullptr, nullptr, nullptr, &owner),
            0);
  ASSERT_EQ(hit, o->object);
  EXPECT_EQ(owner, edr);
  // The point is midway between the widths of "Me" and "Mea", so it falls on the a, index 2 of the
  // run.
  EXPECT_EQ(p.offset, o->u.text.firstIndex + 2);
  // The hit test hands out a reference to the object, which is given back through the document it
  // reported as owner.
  Edr_Object_releaseReference(owner, hit);
  Edr_Layout_releasePage(page, Edr_Layout_Access_Read);
}

// The pre style keeps both spaces after the bullet, so the title has to drop the bullet and the
// white space to begin at the word.
TEST_F(VisualQueries, APageStartingWithABulletHasItsWordAsTitle) {
  ASSERT_NO_FATAL_FAILURE(load(
      "<html><body><p style=\"white-space:pre\">\xE2\x80\xA2  Overview</p><p>The rest of the page.</p></body></html>",
      "visual.html"));
  char16_t *title = nullptr;
  ASSERT_EQ(Edr_Visual_getPageTitle(doc_->edr, 0, 100, &title), 0);
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(std::u16string(title), u"Overview");
  Pal_Mem_free(title);
  // The limit counts characters of the title after the bullet is dropped: 5 gives "Overv". Each
  // successful call returns a new string, so the previous one is freed first.
  ASSERT_EQ(Edr_Visual_getPageTitle(doc_->edr, 0, 5, &title), 0);
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(std::u16string(title), u"Overv");
  Pal_Mem_free(title);
  // The short document has no page with index 9. The call fails, so title is neither read nor
  // freed afterwards.
  EXPECT_EQ(Edr_Visual_getPageTitle(doc_->edr, 9, 5, &title), edr_visual::kNoPage);
}

TEST_F(VisualQueries, AWorksheetPageTitleGoesOnAlongItsFirstRow) {
  // Inline strings keep the text in the sheet itself, so the package needs no shared string part.
  auto cell = [](const char *ref, const char *text) {
    return std::string("<c r=\"") + ref + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
  };
  const std::string sheet =
      "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
      "<row r=\"1\">" + cell("A1", "Name") + cell("B1", "Age") + cell("C1", "City") + "</row>"
      "<row r=\"2\">" + cell("A2", "Bob") + cell("B2", "Five") + cell("C2", "Paris") + "</row></sheetData></worksheet>";
  // The smallest package that leads to the sheet: the root relationship names the workbook, and
  // the workbook's rId1 resolves through its own relationships to sheet1.xml. The ids and part
  // names must agree across these parts.
  const std::string xlsx = qz_test::storedZip({
      {"[Content_Types].xml",
       "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
       "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
       "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
       "<Override PartName=\"/xl/workbook.xml\" "
       "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
       "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
       "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/></Types>"},
      {"_rels/.rels",
       "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
       "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
       "Target=\"xl/workbook.xml\"/></Relationships>"},
      {"xl/workbook.xml",
       "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
       "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets><sheet name=\"S\" "
       "sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
      {"xl/_rels/workbook.xml.rels",
       "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
       "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
       "Target=\"worksheets/sheet1.xml\"/></Relationships>"},
      {"xl/worksheets/sheet1.xml", sheet},
  });
  ASSERT_NO_FATAL_FAILURE(load(xlsx, "visual.xlsx"));
  char16_t *title = nullptr;
  ASSERT_EQ(Edr_Visual_getPageTitle(doc_->edr, 0, 100, &title), 0);
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(std::u16string(title), u"Name Age City") << "the row's cells, not the next row's";
  Pal_Mem_free(title);
  // The space put between cells counts towards the limit: four letters of "Name", the space and
  // "A" make 6.
  ASSERT_EQ(Edr_Visual_getPageTitle(doc_->edr, 0, 6, &title), 0);
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(std::u16string(title), u"Name A");
  Pal_Mem_free(title);
}

}  // namespace
