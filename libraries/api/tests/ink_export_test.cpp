// Ink inserted into a page of a word-processing document and exported as PDF by the library: the file
// passes qpdf, and the page drawn at 72 dots per inch shows the stroke's colour along its points and
// nowhere else.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "api/tavelo.h"
#include "drawing/drawinginfo.h"
#include "drawing/inkml.h"
#include "edr/edr.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/primitives.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "edr/traverse.h"
#include "tavelo_fixture.h"
#include "testsupport/testsupport.h"
#include "wasp/path.h"
#include "wordml/wordml.h"

namespace {

using P = Edr_Style_PropertyType;
using V = Edr_Style_PropertyValue;

constexpr int32_t kInch = 0x10000;

std::string docx() {
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
  return qz_test::storedZip(
      {{"[Content_Types].xml",
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"xml\" "
        "ContentType=\"application/xml\"/><Default Extension=\"rels\" "
        "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Override "
        "PartName=\"/word/document.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>"},
       {"_rels/.rels",
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
        "Id=\"rId1\" Type=\"" +
            rel + "officeDocument\" Target=\"word/document.xml\"/></Relationships>"},
       {"word/document.xml",
        "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body><w:p/>"
        "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" "
        "w:bottom=\"1440\" w:left=\"1440\" w:header=\"708\" w:footer=\"708\" w:gutter=\"0\"/></w:sectPr>"
        "</w:body></w:document>"}});
}

struct Found {
  uint32_t type;
  Edr_Object *group;
};

long findGroup(Edr *edr, Edr_Object *object, int *stop, int *, void *data) {
  auto *f = static_cast<Found *>(data);
  uint32_t type = 0;
  if (!Edr_Obj_isGroup(edr, object) || Edr_Obj_getGroupType(edr, object, &type) != 0 || type != f->type) return 0;
  *stop = 1;
  return Edr_Obj_claimHandle(edr, object, &f->group);
}

// A claimed group appended to the parent, with the rule (taken over) of the kind when one is given.
struct Group {
  Edr *edr;
  Edr_Object *object = nullptr;
  Group(Edr *e, Edr_Object *parent, uint32_t type) : edr(e) {
    EXPECT_EQ(Edr_Primitive_group(edr, parent,
                                  parent != nullptr ? Edr_InsertPosition_LastChild : Edr_InsertPosition_Unattached,
                                  type, &object),
              0);
  }
  ~Group() {
    if (object != nullptr) Edr_Obj_releaseHandle(edr, object);
  }
};

Edr_Style_Property keyword(int32_t id, uint16_t value) {
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyType(&p, id, value);
  return p;
}
Edr_Style_Property length(int32_t id, int32_t value) {
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyLength(&p, id, value);
  return p;
}
Edr_Style_Property pair(int32_t id, int32_t x, int32_t y) {
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  Edr_Style_setPropertyPosition(&p, id, V::Edr_Style_PropertyValue_Kind_PositionedOrigins, x, y);
  return p;
}
Edr_StyleRule *ruleOf(std::initializer_list<Edr_Style_Property> properties) {
  Edr_StyleRule *rule = nullptr;
  EXPECT_EQ(Edr_StyleRule_create(&rule), 0);
  for (const Edr_Style_Property &p : properties) EXPECT_EQ(Edr_StyleRule_addProperty(rule, &p), 0);
  return rule;
}

// The layout passes the library reports, and a wait for the passes after a change.
struct Passes {
  std::mutex mutex;
  std::condition_variable changed;
  int count = 0;
  static void seen(void *data) {
    auto *p = static_cast<Passes *>(data);
    std::lock_guard<std::mutex> lock(p->mutex);
    ++p->count;
    p->changed.notify_all();
  }
  // Waits for a pass after the count given, then until the passes stop coming; false when none came.
  bool settleAfter(int before) {
    std::unique_lock<std::mutex> lock(mutex);
    if (!changed.wait_for(lock, std::chrono::seconds(60), [&] { return count > before; })) return false;
    for (int last = count;; last = count)
      if (!changed.wait_for(lock, std::chrono::milliseconds(500), [&] { return count > last; })) return true;
  }
};

// The red of the pixel (x, y) of a binary PPM, and whether it is red: much more red than green and blue.
struct Pixmap {
  int width = 0, height = 0;
  std::string pixels;
  bool read(const std::string &bytes) {
    int max = 0, used = 0;
    if (std::sscanf(bytes.c_str(), "P6 %d %d %d%n", &width, &height, &max, &used) != 3 || max != 255) return false;
    pixels = bytes.substr(static_cast<size_t>(used) + 1);
    return pixels.size() >= static_cast<size_t>(width) * height * 3;
  }
  bool red(int x, int y) const {
    const auto *p = reinterpret_cast<const unsigned char *>(pixels.data()) + (static_cast<size_t>(y) * width + x) * 3;
    return p[0] > 200 && p[1] < 80 && p[2] < 80;
  }
};

class InkExport : public tavelotest::Library {};

TEST_F(InkExport, InkInsertedIntoAWordPageIsDrawnAlongItsPointsOnly) {
  for (const char *tool : {"qpdf", "pdftoppm"})
    if (!qz_test::haveCommand(tool)) GTEST_SKIP() << "no " << tool;
  const std::string source = tempFile("ink.docx", docx());
  Passes passes;
  // The document goes before the passes it reports to.
  struct Open {
    TaveloDoc *doc = nullptr;
    ~Open() {
      if (doc == nullptr) return;
      TaveloDoc_monitorLayoutComplete(doc, nullptr, nullptr);
      TaveloDoc_destroy(doc);
    }
  } open;
  ASSERT_EQ(TaveloLib_loadDocument(lib_, source.c_str(), TaveloDocType_Unknown, nullptr, nullptr, nullptr, &open.doc),
            0);
  TaveloDoc *doc = open.doc;
  ASSERT_NE(doc, nullptr);
  int pages = 0;
  {
    tavelotest::Watchdog watchdog("load");
    ASSERT_EQ(TaveloDoc_getNumPages(doc, &pages), 0);
  }
  Edr *edr = doc->edr;

  // A stroke across and down the page: 2 to 5 inches from the left at 3 inches from the top, then down
  // to 5 inches from the top; y grows upward from the page's top.
  Wasp_Path *path = nullptr;
  ASSERT_EQ(Wasp_Path_create(&path, kInch), 0);
  ASSERT_EQ(Wasp_Path_moveTo(path, 2 * kInch, -3 * kInch), 0);
  ASSERT_EQ(Wasp_Path_lineTo(path, 5 * kInch, -3 * kInch), 0);
  ASSERT_EQ(Wasp_Path_lineTo(path, 5 * kInch, -5 * kInch), 0);
  BoundingBox box{};
  ASSERT_EQ(Wasp_Path_getBoundingBox(nullptr, path, nullptr, &box), 0);
  const int32_t width = box.x1 - box.x0, height = box.y1 - box.y0;

  // The drawing a word-processing ink insertion builds in a new run of the page's paragraph: the drawing,
  // its anchor on the page in front of the text, a positioned holder, a block, and the group the ink goes
  // into.
  Found paragraph{Wordml_Group_paragraph, nullptr};
  Edr_Object *root = nullptr;
  ASSERT_EQ(Edr_getRoot(edr, &root), 0);
  ASSERT_EQ(Edr_traverseHandle(edr, findGroup, nullptr, &paragraph, 1, root), 0);
  Edr_Obj_releaseHandle(edr, root);
  ASSERT_NE(paragraph.group, nullptr);
  TaveloDoc_monitorLayoutComplete(doc, Passes::seen, &passes);
  int before = 0;
  {
    // Built apart and linked into the paragraph at once, so that layout sees the drawing whole.
    Group run(edr, nullptr, Wordml_Group_textGroup);
    Group drawing(edr, run.object, static_cast<uint32_t>(Edr_Drawing_getDrawingTypeRef(edr)));
    int32_t id = 0;
    ASSERT_EQ(Edr_Obj_assignUniqueId(edr, drawing.object, &id), 0);
    Group anchor(edr, drawing.object, 0);
    ASSERT_EQ(
        Edr_Obj_setGroupAttrStyleRule(
            edr, anchor.object,
            ruleOf({keyword(P::Edr_Style_PropertyType_WenaxImageAnchorVertical, V::Edr_Style_PropertyValue_Page),
                    keyword(P::Edr_Style_PropertyType_WenaxImageAnchorHorizontal, V::Edr_Style_PropertyValue_Page),
                    keyword(P::Edr_Style_PropertyType_WenaxTextWrapping, V::Edr_Style_PropertyValue_Front),
                    length(P::Edr_Style_PropertyType_Top, -box.y1), length(P::Edr_Style_PropertyType_Left, box.x0),
                    length(P::Edr_Style_PropertyType_Width, width), length(P::Edr_Style_PropertyType_Height, height)})),
        0);
    Wasp_Path_translate(path, -box.x0, -box.y1);
    Group holder(edr, anchor.object, 0);
    const Edr_Style_Property position = pair(P::Edr_Style_PropertyType_Position, 0, 0);
    ASSERT_EQ(Edr_Primitive_style(edr, holder.object, Edr_InsertPosition_LastChild, nullptr, &position), 0);
    Group block(edr, holder.object, 0);
    ASSERT_EQ(
        Edr_Obj_setGroupInlineStyleRule(
            edr, block.object,
            ruleOf({keyword(P::Edr_Style_PropertyType_WenaxTextBoxVerticalAlignment, V::Edr_Style_PropertyValue_Top),
                    keyword(P::Edr_Style_PropertyType_Display, V::Edr_Style_PropertyValue_Block)})),
        0);
    Group target(edr, block.object, 0);
    ASSERT_EQ(Edr_Obj_setGroupInlineStyleRule(
                  edr, target.object,
                  ruleOf({keyword(P::Edr_Style_PropertyType_Display, V::Edr_Style_PropertyValue_WenaxInlineScale)})),
              0);
    ASSERT_EQ(
        Edr_Obj_setGroupAttrStyleRule(edr, target.object,
                                      ruleOf({pair(P::Edr_Style_PropertyType_Drawing_ChildAnchorPos, 0, 0),
                                              pair(P::Edr_Style_PropertyType_Drawing_ClientAnchorPos, 0, 0),
                                              pair(P::Edr_Style_PropertyType_Drawing_GroupPos, 0, 0),
                                              pair(P::Edr_Style_PropertyType_Drawing_ChildAnchorSize, width, height),
                                              pair(P::Edr_Style_PropertyType_Drawing_ClientAnchorSize, width, height),
                                              pair(P::Edr_Style_PropertyType_Drawing_GroupExtent, width, height)})),
        0);
    // Opaque red, a tenth of an inch wide, round, drawn with the pen's colour.
    ASSERT_EQ(Edr_Obj_insertInkInGroup(edr, target.object, path, kInch / 10, kInch / 10, 0xFF0000FF, 0, 1), 0);
    {
      std::lock_guard<std::mutex> lock(passes.mutex);
      before = passes.count;
    }
    ASSERT_EQ(Edr_insertObject(edr, paragraph.group, Edr_InsertPosition_LastChild, run.object, nullptr), 0);
  }
  Edr_Obj_releaseHandle(edr, paragraph.group);
  Wasp_Path_destroy(path);
  {
    tavelotest::Watchdog watchdog("layout");
    EXPECT_TRUE(passes.settleAfter(before)) << "no layout pass after the ink was linked";
  }

  const std::string pdf =
      (std::filesystem::temp_directory_path() / ("tavelo-" + std::to_string(getpid()) + "-ink.pdf")).string();
  files_.push_back(pdf);
  int state = -1;
  {
    tavelotest::Watchdog watchdog("export");
    ASSERT_EQ(TaveloDoc_exportAsPDFSync(doc, pdf.c_str(), kTaveloSaveDirect, &state), 0);
  }
  ASSERT_EQ(state, 0);

  int status = -1;
  std::string out = qz_test::runCommand("qpdf --check '" + pdf + "' 2>&1", &status);
  EXPECT_EQ(status, 0) << out;
  const std::string page = pdf.substr(0, pdf.size() - 4) + "-page";
  out = qz_test::runCommand("pdftoppm -r 72 -f 1 -l 1 -singlefile '" + pdf + "' '" + page + "' 2>&1", &status);
  ASSERT_EQ(status, 0) << out;
  files_.push_back(page + ".ppm");
  Pixmap pixmap;
  ASSERT_TRUE(pixmap.read(qz_test::readFile(page + ".ppm")));
  // Along the stroke, every other point of its centre line.
  for (int x = 146; x <= 358; x += 2) EXPECT_TRUE(pixmap.red(x, 216)) << x << ", 216";
  for (int y = 218; y <= 358; y += 2) EXPECT_TRUE(pixmap.red(360, y)) << "360, " << y;
  // Nowhere else: no red pixel lies more than the pen's half width (and a pixel of smoothing) from it.
  int strays = 0;
  for (int y = 0; y < pixmap.height; ++y)
    for (int x = 0; x < pixmap.width; ++x) {
      bool near = (y >= 211 && y <= 221 && x >= 139 && x <= 365) || (x >= 355 && x <= 365 && y >= 211 && y <= 365);
      if (!near && pixmap.red(x, y)) ++strays;
    }
  EXPECT_EQ(strays, 0);
}

}  // namespace
