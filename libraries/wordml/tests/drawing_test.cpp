// DrawingML drawings of the body: the picture size, position and wrap their envelopes give the container,
// the drawing's id and name, the frame groups and the picture the DrawingML importer builds into them, a
// drawing inside another's text box, the SmartArt scan of a part and the "@SmartArt" shape of a flagged
// drawing.
#include "tree_dump.h"
#include "wordml_fixture.h"

#include "wordml/drawing.h"

#include "drawing/drawinginfo.h"
#include "drawing/picture.h"
#include "edr/services.h"
#include "fs/fss.h"
#include "image/decoder.h"
#include "image/subsystem.h"
#include "package/packfss.h"
#include "pal/shutdown.h"
#include "properties/property_callbacks.h"
#include "edr/docprops.h"
#include "edr/groupdata.h"
#include "edr/style.h"
#include "ooxml/ooxml_context.h"
#include "pal/mem.h"
#include "pal/memfault.h"

#include <string>
#include <vector>

namespace {

using wordml_test::docx;
using wordml_test::dump;
using wordml_test::WordmlTest;

// Shared by the body and by the header part of the last test, so that the same drawing snippets
// parse in both.
constexpr const char *kNamespaces =
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
    "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
    "xmlns:dgm=\"http://schemas.openxmlformats.org/drawingml/2006/diagram\" "
    "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\"";

std::string document(const std::string &inside) {
  return std::string("<w:document ") + kNamespaces + "><w:body>" + inside + "</w:body></w:document>";
}

// A picture graphic of the given extent.
std::string picture(int cx, int cy) {
  // Repeats the envelope's extent inside the picture. The a:blip names no image, so these drawings
  // test the structure and placement without picture data.
  const std::string ext = "cx=\"" + std::to_string(cx) + "\" cy=\"" + std::to_string(cy) + "\"";
  return "<a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><pic:pic>"
         "<pic:nvPicPr><pic:cNvPr id=\"0\" name=\"p\"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill><a:blip/>"
         "</pic:blipFill><pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext " + ext +
         "/></a:xfrm><a:prstGeom prst=\"rect\"/></pic:spPr></pic:pic></a:graphicData></a:graphic>";
}

// The default wp:docPr gives the id 7 and the name "Picture 7" that later tests look for; a caller
// passes its own to tell drawings apart or to leave both out.
std::string inlineDrawing(int cx, int cy, const std::string &docPr = "<wp:docPr id=\"7\" name=\"Picture 7\"/>") {
  return "<w:drawing><wp:inline><wp:extent cx=\"" + std::to_string(cx) + "\" cy=\"" + std::to_string(cy) + "\"/>" +
         docPr + picture(cx, cy) + "</wp:inline></w:drawing>";
}

// The extent is fixed at one inch square, 914400 units a side, so that the cases differ just in
// their attributes and in the position and wrap elements, which come before the extent.
std::string anchorDrawing(const std::string &attributes, const std::string &inside) {
  return "<w:drawing><wp:anchor " + attributes + ">" + inside +
         "<wp:extent cx=\"914400\" cy=\"914400\"/><wp:docPr id=\"1\" name=\"a\"/>" + picture(914400, 914400) +
         "</wp:anchor></w:drawing>";
}

std::string inParagraph(const std::string &drawing) { return "<w:p><w:r>" + drawing + "</w:r></w:p>"; }

// The document's drawing registry, which names the "Drawing" group type and keeps the pictures, as at
// engine start-up.
long internDrawing(Edr *document) { return Edr_DrawingInfo_create(document, nullptr, 0); }

// Fixture for importing a body and looking at the resulting object tree. A test calls import,
// gathers the claimed "Drawing" groups with drawings, walks down with child, and gives the handles
// back with release. The first child of a drawing group is the container that holds its size,
// position and wrap.
class Drawings : public WordmlTest {
 protected:
  // Pictures are read from the package's parts and decoded as the engine does.
  Drawings()
      : WordmlTest({.propertiesName = kServices.propertiesName, .zip = true, .visual = true, .pictures = true}) {}
  void SetUp() override {
    WordmlTest::SetUp();
    // Changes a copy of the installed hooks, so that the hooks other than drawingInfoCreate stay
    // as they were.
    Wordml_Hooks hooks = *Wordml_getHooks();
    hooks.drawingInfoCreate = internDrawing;
    Wordml_installHooks(&hooks);
  }

  // Imports a package file as the engine does: the document knows where it came from, so that the pictures
  // of its own package may be read.
  long importFrom(const std::string &fullPath) {
    // A fresh document for each import lets one test import several packages without finding the
    // drawings of the one before. The source address has to be set on that new document before the
    // import starts.
    newDocument();
    qz_test::UrlPtr source(urlOf(fullPath));
    long err = Edr_setSourceUrl(doc_, source.get());
    return err != 0 ? err : importPath(fullPath);
  }

  long import(const std::string &body, std::vector<std::pair<std::string, std::string>> more = {}) {
    return importFrom(saveNumbered(docx(document(body), std::move(more)), "drawing", ".docx"));
  }

  // Gives 0 for a name the dictionary doesn't know. The lookup's own result is dropped, since the
  // zero set here already says so.
  uint32_t atom(const char *name) {
    uint32_t a = 0;
    Edr_Dict_findCharString(doc_, name, &a);
    return a;
  }

  // The groups of the type below the object, in document order, claimed.
  void collect(Edr_Object *object, uint32_t type, std::vector<Edr_Object *> &out) {
    uint32_t t = 0;
    if (!Edr_Obj_isGroup(doc_, object)) return;
    if (Edr_Obj_getGroupType(doc_, object, &t) == 0 && t == type) {
      Edr_Object *claimed = nullptr;
      if (Edr_Obj_claimHandle(doc_, object, &claimed) == 0) out.push_back(claimed);
    }
    Edr_Object *child = nullptr;
    Edr_Obj_getFirstChild(doc_, object, &child);
    while (child != nullptr) {
      collect(child, type, out);
      Edr_Object *next = nullptr;
      // The next sibling is fetched while the current child's handle is still held, since the call
      // needs that child.
      Edr_Obj_getNextSibling(doc_, child, &next);
      Edr_Obj_releaseHandle(doc_, child);
      child = next;
    }
  }
  std::vector<Edr_Object *> drawings() {
    std::vector<Edr_Object *> out;
    uint32_t type = atom("Drawing");
    // Without a known type the list stays empty, rather than matching groups whose type is 0.
    if (type != 0) collect(root_, type, out);
    return out;
  }
  void release(std::vector<Edr_Object *> &objects) {
    // Must run before the next import, as the handles belong to the current document. Clearing the
    // list keeps a handle from being released twice.
    for (Edr_Object *o : objects) Edr_Obj_releaseHandle(doc_, o);
    objects.clear();
  }
  // The child at a position (-1 the last), claimed; NULL when there is none.
  Edr_Object *child(Edr_Object *group, int n) {
    Edr_Object *c = nullptr;
    if (n < 0) {
      Edr_Obj_getLastChild(doc_, group, &c);
      return c;
    }
    Edr_Obj_getFirstChild(doc_, group, &c);
    // Each step releases the handle it leaves, so the caller owns just the one returned. A
    // position past the end runs into the null sibling and returns null.
    for (int i = 0; c != nullptr && i < n; ++i) {
      Edr_Object *next = nullptr;
      Edr_Obj_getNextSibling(doc_, c, &next);
      Edr_Obj_releaseHandle(doc_, c);
      c = next;
    }
    return c;
  }

  // Lengths are in 65536ths of an inch. The anchors say what a position is measured from, the
  // positions which edge it is aligned to, and z is the stacking order.
  struct Placement {
    int32_t width = 0, height = 0;
    uint16_t anchorV = 0, anchorH = 0, positionV = 0, positionH = 0;
    int32_t top = 0, left = 0;
    uint16_t wrap = 0, side = 0;
    int32_t z = 0;
  };
  // What the container of the only drawing of the document says.
  bool placementOf(Placement *p) {
    std::vector<Edr_Object *> found = drawings();
    // More or fewer than one drawing is a failure, so a case that builds a second drawing by
    // mistake can't pass on the first one's values.
    bool ok = found.size() == 1;
    if (ok) {
      Edr_Object *container = child(found[0], 0);
      ok = container != nullptr && Edr_Obj_getPictureSize(doc_, container, &p->width, &p->height) == 0 &&
           Edr_Obj_getPictureTextWrap(doc_, container, &p->wrap, &p->side, &p->z) == 0;
      // The result of the position call doesn't count: the function succeeds on size and wrap
      // alone, which together with z are what the inline test reads.
      if (ok)
        Edr_Obj_getPicturePosition(doc_, container, &p->anchorV, &p->anchorH, &p->positionV, &p->positionH, &p->top,
                                   &p->left);
      if (container != nullptr) Edr_Obj_releaseHandle(doc_, container);
    }
    // Reached on failure too, so that the claimed handles are given back before the test reports.
    release(found);
    return ok;
  }
};

// An inch is 914400 units in the file and 65536 in the container, so 914400 becomes 65536 and
// 457200 becomes 32768.
TEST_F(Drawings, AnInlinePictureTakesItsExtentAndWrapsInline) {
  ASSERT_EQ(import(inParagraph(inlineDrawing(914400, 457200))), 0);
  Placement p;
  ASSERT_TRUE(placementOf(&p)) << dump(doc_, root_);
  EXPECT_EQ(p.width, 65536);
  EXPECT_EQ(p.height, 32768);
  EXPECT_EQ(p.wrap, Edr_Style_PropertyValue_Inline);
  EXPECT_EQ(p.side, 0);
  EXPECT_EQ(p.z, 0);
}

TEST_F(Drawings, AnchoredDrawingsArePlacedAndWrappedByTheirEnvelope) {
  // The attributes go on wp:anchor and the inside in front of its extent; the remaining fields are
  // the expected placement.
  struct Case {
    const char *name;
    std::string attributes;
    std::string inside;
    uint16_t anchorV, anchorH, positionV, positionH;
    int32_t top, left;
    uint16_t wrap, side;
    int32_t z;
  };
  // Margin, Top and Left are also what a case expects for an axis whose position is absent or
  // unknown.
  constexpr uint16_t M = Edr_Style_PropertyValue_Margin, PG = Edr_Style_PropertyValue_Page,
                     PA = Edr_Style_PropertyValue_Paragraph, COL = Edr_Style_PropertyValue_Column,
                     TOP = Edr_Style_PropertyValue_Top, LEFT = Edr_Style_PropertyValue_Left,
                     RIGHT = Edr_Style_PropertyValue_Right, CENTER = Edr_Style_PropertyValue_Center,
                     BOTTOM = Edr_Style_PropertyValue_Bottom;
  // Offsets convert like sizes: -457200 gives -32768. Margins that are no anchor of their own
  // become Margin plus a shift: the right margin at offset 0 expects 347340, about 5.3 inches, the
  // bottom one 0x98000, which is 9.5 inches, and the top and left ones minus one inch. "inside"
  // and "outside" depend on the axis, Top and Bottom vertically but Right for an outside
  // horizontal one. Case and surrounding spaces in an alignment don't matter, and a relativeHeight
  // behind the text isn't kept as z.
  const Case cases[] = {
      {"right margin, offset 0", "relativeHeight=\"5\"",
       "<wp:positionH relativeFrom=\"rightMargin\"><wp:posOffset>0</wp:posOffset></wp:positionH>"
       "<wp:positionV relativeFrom=\"page\"><wp:posOffset>914400</wp:posOffset></wp:positionV><wp:wrapNone/>",
       PG, M, TOP, LEFT, 65536, 347340, Edr_Style_PropertyValue_Front, 0, 5},
      {"bottom margin", "",
       "<wp:positionH relativeFrom=\"column\"><wp:posOffset>-457200</wp:posOffset></wp:positionH>"
       "<wp:positionV relativeFrom=\"bottomMargin\"><wp:posOffset>0</wp:posOffset></wp:positionV><wp:wrapSquare "
       "wrapText=\"largest\"/>",
       M, COL, TOP, LEFT, 0x98000, -32768, Edr_Style_PropertyValue_Square, Edr_Style_PropertyValue_LargestSide, 0},
      {"top and left margins take an inch off", "",
       "<wp:positionH relativeFrom=\"leftMargin\"><wp:posOffset>0</wp:posOffset></wp:positionH>"
       "<wp:positionV relativeFrom=\"topMargin\"><wp:posOffset>0</wp:posOffset></wp:positionV><wp:wrapTopAndBottom/>",
       M, M, TOP, LEFT, -65536, -65536, Edr_Style_PropertyValue_TopAndBottom, 0, 0},
      {"inside under positionV, outside under positionH", "",
       "<wp:positionH relativeFrom=\"page\"><wp:align>outside</wp:align></wp:positionH>"
       "<wp:positionV relativeFrom=\"paragraph\"><wp:align>inside</wp:align></wp:positionV>"
       "<wp:wrapTight wrapText=\"left\"/>",
       PA, PG, TOP, RIGHT, 0, 0, Edr_Style_PropertyValue_Tight, Edr_Style_PropertyValue_LeftSide, 0},
      {"centred both ways, through on the right", "",
       "<wp:positionH relativeFrom=\"margin\"><wp:align>CENTER</wp:align></wp:positionH>"
       "<wp:positionV relativeFrom=\"line\"><wp:align> center </wp:align></wp:positionV>"
       "<wp:wrapThrough wrapText=\"right\"/>",
       M, M, CENTER, CENTER, 0, 0, Edr_Style_PropertyValue_Through, Edr_Style_PropertyValue_RightSide, 0},
      {"bottom alignment", "",
       "<wp:positionV relativeFrom=\"page\"><wp:align>outside</wp:align></wp:positionV><wp:wrapSquare/>",
       PG, M, BOTTOM, LEFT, 0, 0, Edr_Style_PropertyValue_Square, 0, 0},
      {"behind the text", "behindDoc=\"1\" relativeHeight=\"251659264\"", "<wp:wrapNone/>", M, M, TOP, LEFT, 0, 0,
       Edr_Style_PropertyValue_Behind, 0, 0},
      {"in front, stacked by a hexadecimal relativeHeight", "behindDoc=\"0\" relativeHeight=\"0x10\"",
       "<wp:wrapNone/>", M, M, TOP, LEFT, 0, 0, Edr_Style_PropertyValue_Front, 0, 16},
      {"unknown codes change nothing", "",
       "<wp:positionH relativeFrom=\"nowhere\"><wp:align>sideways</wp:align></wp:positionH>"
       "<wp:wrapSquare wrapText=\"nowhere\"/>",
       M, M, TOP, LEFT, 0, 0, Edr_Style_PropertyValue_Square, 0, 0},
  };
  for (const Case &c : cases) {
    // A failed import or a missing container ends the whole table, while a wrong value is reported
    // and the next case still runs.
    ASSERT_EQ(import(inParagraph(anchorDrawing(c.attributes, c.inside))), 0) << c.name;
    Placement p;
    ASSERT_TRUE(placementOf(&p)) << c.name << ": " << dump(doc_, root_);
    EXPECT_EQ(p.width, 65536) << c.name;
    EXPECT_EQ(p.anchorV, c.anchorV) << c.name;
    EXPECT_EQ(p.anchorH, c.anchorH) << c.name;
    EXPECT_EQ(p.positionV, c.positionV) << c.name;
    EXPECT_EQ(p.positionH, c.positionH) << c.name;
    EXPECT_EQ(p.top, c.top) << c.name;
    EXPECT_EQ(p.left, c.left) << c.name;
    EXPECT_EQ(p.wrap, c.wrap) << c.name;
    EXPECT_EQ(p.side, c.side) << c.name;
    EXPECT_EQ(p.z, c.z) << c.name;
  }
}

TEST_F(Drawings, TheDrawingGroupCarriesTheIdAndNameOfItsProperties) {
  ASSERT_EQ(import(inParagraph(inlineDrawing(914400, 914400))), 0);
  std::vector<Edr_Object *> found = drawings();
  ASSERT_EQ(found.size(), 1u);
  char *name = nullptr;
  ASSERT_EQ(Edr_Obj_getGroupNameStringChar(doc_, found[0], &name), 0);
  ASSERT_NE(name, nullptr);
  // These come from wp:docPr in the envelope, not from the picture's own properties, which say the
  // name "p" and the id 0.
  EXPECT_STREQ(name, "Picture 7");
  // The string calls hand out memory that the caller frees with Pal_Mem_free.
  Pal_Mem_free(name);
  char *id = nullptr;
  ASSERT_EQ(Edr_Obj_getGroupIdStringChar(doc_, found[0], &id), 0);
  ASSERT_NE(id, nullptr);
  EXPECT_STREQ(id, "7");
  Pal_Mem_free(id);
  release(found);

  // Without an id or a name the drawing has neither, and still imports.
  ASSERT_EQ(import(inParagraph(inlineDrawing(914400, 914400, "<wp:docPr/>"))), 0);
  found = drawings();
  ASSERT_EQ(found.size(), 1u);
  // Starts at 1 so that the 0 expected below must have been written by the call.
  uint32_t nameAtom = 1;
  ASSERT_EQ(Edr_Obj_getGroupName(doc_, found[0], &nameAtom), 0);
  EXPECT_EQ(nameAtom, 0u);
  release(found);
}

TEST_F(Drawings, ThePictureIsBuiltInsideTheFrameGroups) {
  ASSERT_EQ(import(inParagraph(inlineDrawing(914400, 457200))), 0);
  std::vector<Edr_Object *> found = drawings();
  ASSERT_EQ(found.size(), 1u);
  // D > C > W1 (the positioned origin, then W2) > W2 > G > the picture's shape.
  Edr_Object *container = child(found[0], 0);
  ASSERT_NE(container, nullptr);
  Edr_Object *outer = child(container, 0);
  ASSERT_NE(outer, nullptr);
  // The first of the two children is the positioned origin, so the frame has to be looked for as
  // the last child, not the first.
  EXPECT_EQ(Edr_Obj_countChildren(doc_, outer), 2);
  Edr_Object *inner = child(outer, -1);
  ASSERT_NE(inner, nullptr);
  Edr_Object *content = child(inner, 0);
  ASSERT_NE(content, nullptr);
  // One child in the content group shows that the picture was built there, and built once.
  EXPECT_EQ(Edr_Obj_countChildren(doc_, content), 1) << dump(doc_, found[0]);
  for (Edr_Object *o : {content, inner, outer, container}) Edr_Obj_releaseHandle(doc_, o);
  release(found);
}

TEST_F(Drawings, ADrawingWithoutItsEnvelopeBuildsNothingInItsContainer) {
  // The graphic and the extent stand directly in w:drawing, without wp:inline or wp:anchor around
  // them. The drawing group and its container are still made, but neither element adds anything to
  // the container.
  ASSERT_EQ(import(inParagraph("<w:drawing>" + picture(914400, 914400) + "<wp:extent cx=\"1\" cy=\"1\"/></w:drawing>")),
            0);
  std::vector<Edr_Object *> found = drawings();
  ASSERT_EQ(found.size(), 1u);
  Edr_Object *container = child(found[0], 0);
  ASSERT_NE(container, nullptr);
  EXPECT_EQ(Edr_Obj_countChildren(doc_, container), 0) << dump(doc_, found[0]);
  Edr_Obj_releaseHandle(doc_, container);
  release(found);
}

// ---- The SmartArt scan ------------------------------------------------------------------------------------

std::string diagram() {
  // Differs from a picture in the graphicData type and in holding dgm:relIds. No test here
  // supplies relationships for rId1 to rId4, so the marks and shapes they expect rest on this
  // markup.
  return "<w:drawing><wp:inline><wp:extent cx=\"914400\" cy=\"914400\"/><wp:docPr id=\"3\" name=\"d\"/><a:graphic>"
         "<a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/diagram\"><dgm:relIds r:dm=\"rId1\" "
         "r:lo=\"rId2\" r:qs=\"rId3\" r:cs=\"rId4\"/></a:graphicData></a:graphic></wp:inline></w:drawing>";
}

// Runs the scan without an import, so that its record can be read before drawings are translated.
// The context owns that record: pointers to it end with the next scan, scanPath or closeContext.
class SmartArtScan : public Drawings {
 protected:
  // Opens the package and scans its main part; the context stays open for the test to read.
  long scan(const std::string &bytes) {
    closeContext();
    // Counts across calls so that each scan in a test writes a package under a new name.
    static int n = 0;
    std::string name = path("scan" + std::to_string(n++) + ".docx");
    qz_test::writeFile(name, bytes);
    return scanPath(name);
  }
  long scanPath(const std::string &fullPath) {
    closeContext();
    qz_test::UrlPtr url(urlOf(fullPath));
    uint32_t granted = 0;
    // The steps share one error: once one fails the later ones are skipped, and whatever was
    // opened stays in the members for closeContext.
    long err = File_open(url.get(), File_Flag_Read, &file_, &granted, ctx_);
    if (err == 0) err = Ooxml_Context_create(ctx_, &file_, doc_, nullptr, &context_);
    if (err == 0) err = Wordml_scanDocumentForSmartArt(context_, u"/word/document.xml");
    return err;
  }
  void closeContext() {
    // The context goes before the file it may still be reading. Both pointers are cleared, so
    // calling this twice, as scan does through scanPath, does no harm, and a file the context has
    // taken over isn't closed again.
    if (context_ != nullptr) Ooxml_Context_destroy(context_);
    context_ = nullptr;
    if (file_ != nullptr) File_close(file_);
    file_ = nullptr;
  }
  void TearDown() override {
    // Closed before the base class tears down the document and the engine context that this
    // context was created with.
    closeContext();
    Drawings::TearDown();
  }
  std::vector<int> flags() {
    std::vector<int> out;
    // No context or no record both give an empty list, which compares unequal to the expected
    // flags instead of crashing.
    const Ooxml_SmartArtInfo *info = context_ != nullptr ? context_->smartArt : nullptr;
    for (uint32_t i = 0; info != nullptr && i < info->frameCount; ++i) out.push_back(info->frames[i]);
    return out;
  }

  Ooxml_Context *context_ = nullptr;
  File *file_ = nullptr;
};

// The list has one entry for each drawing, 1 for a diagram and 0 for anything else. Its order is
// what later ties a mark to a drawing, so the scan must count drawings inside the same nested
// elements as the body import does: one missed in a hyperlink or a table cell would shift the
// marks after it.
TEST_F(SmartArtScan, FlagsTheDrawingsThatHoldADiagramInDocumentOrder) {
  struct Case {
    const char *name;
    std::string body;
    std::vector<int> flags;
  };
  const std::string pic = inlineDrawing(914400, 914400);
  const Case cases[] = {
      {"two drawings, the second a diagram", inParagraph(pic) + inParagraph(diagram()), {0, 1}},
      {"inside a content control and a hyperlink",
       "<w:sdt><w:sdtContent>" + inParagraph(pic) + "</w:sdtContent></w:sdt><w:p><w:hyperlink r:id=\"x\"><w:r>" +
           diagram() + "</w:r></w:hyperlink></w:p>" + inParagraph(diagram()),
       {0, 1, 1}},
      {"inside the elements the body reads through",
       "<w:p><w:smartTag><w:r>" + pic + "</w:r></w:smartTag><w:fldSimple><w:r>" + diagram() +
           "</w:r></w:fldSimple><w:customXml><w:dir><w:bdo><w:r>" + pic + "</w:r></w:bdo></w:dir></w:customXml></w:p>",
       {0, 1, 0}},
      {"in tables and tracked changes",
       "<w:tbl><w:tr><w:tc>" + inParagraph(diagram()) + "</w:tc></w:tr></w:tbl><w:p><w:ins><w:r>" + pic +
           "</w:r></w:ins></w:p>",
       {1, 0}},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(scan(docx(document(c.body))), 0) << c.name;
    ASSERT_NE(context_->smartArt, nullptr) << c.name;
    EXPECT_EQ(flags(), c.flags) << c.name;
    // The scan only fills the record. The position of the next drawing to be read must still be at
    // the start, with no drawing active.
    EXPECT_EQ(context_->smartArt->nextFrame, 0u) << c.name;
    EXPECT_EQ(context_->smartArt->active, 0u) << c.name;
  }
}

TEST_F(SmartArtScan, APartWithoutDrawingsKeepsTheRecordBefore) {
  ASSERT_EQ(scan(docx(document(inParagraph(diagram())))), 0);
  ASSERT_NE(context_, nullptr);
  Ooxml_SmartArtInfo *before = context_->smartArt;
  ASSERT_NE(before, nullptr);
  // A second part of the same package without drawings.
  const std::string bytes =
      docx(document(inParagraph(diagram())), {{"word/other.xml", document("<w:p><w:r><w:t>x</w:t></w:r></w:p>")}});
  ASSERT_EQ(scan(bytes), 0);
  // Read again because the second scan closed the first context, and its record went with it.
  before = context_->smartArt;
  ASSERT_NE(before, nullptr);
  EXPECT_EQ(Wordml_scanDocumentForSmartArt(context_, u"/word/other.xml"), 0);
  // The same pointer shows that the record was kept, not replaced by an equal or empty one.
  EXPECT_EQ(context_->smartArt, before);
  // A broken part is an error and installs nothing new.
  EXPECT_NE(Wordml_scanDocumentForSmartArt(context_, u"/word/missing.xml"), 0);
  EXPECT_EQ(context_->smartArt, before);
}

TEST_F(SmartArtScan, TheCorpusDiagramIsTheFourthOfFiveDrawings) {
  if (qz_test::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  const std::string file = qz_test::corpusPath("doc/python-docx--features_steps_test_files_shp-inline-shape-access.docx");
  ASSERT_EQ(scanPath(file), 0);
  EXPECT_EQ(flags(), (std::vector<int>{0, 0, 0, 1, 0}));
  // The import below works on a new document, so the context made for the old one has to go first.
  closeContext();

  ASSERT_EQ(importFrom(file), 0);
  std::vector<Edr_Object *> found = drawings();
  ASSERT_EQ(found.size(), 5u) << dump(doc_, root_);
  uint32_t smartArt = atom("@SmartArt");
  ASSERT_NE(smartArt, 0u);
  for (size_t i = 0; i < found.size(); ++i) {
    std::vector<Edr_Object *> shapes;
    collect(found[i], smartArt, shapes);
    // Index 3 is the drawing the scan marked. Shapes under another index would mean that scan and
    // import count the drawings differently.
    EXPECT_EQ(shapes.size(), i == 3 ? 1u : 0u) << i;
    release(shapes);
  }
  release(found);
}

TEST_F(Drawings, ADiagramOfTheScanGetsASmartArtShapeInItsContentGroup) {
  ASSERT_EQ(import(inParagraph(inlineDrawing(914400, 914400)) + inParagraph(diagram())), 0);
  std::vector<Edr_Object *> found = drawings();
  ASSERT_EQ(found.size(), 2u);
  uint32_t smartArt = atom("@SmartArt");
  ASSERT_NE(smartArt, 0u);
  // D > C > W1 > (last) W2 > G > the shape.
  Edr_Object *o = nullptr;
  // Takes a handle of its own, so that the loop can release each parent alike while the list keeps
  // its claim on the drawing.
  Edr_Obj_claimHandle(doc_, found[1], &o);
  // The steps are: container, outer frame, its last child, content group, shape. The -1 skips the
  // positioned origin that comes first in the outer frame.
  for (int step : {0, 0, -1, 0, 0}) {
    ASSERT_NE(o, nullptr) << dump(doc_, found[1]);
    Edr_Object *next = child(o, step);
    Edr_Obj_releaseHandle(doc_, o);
    o = next;
  }
  ASSERT_NE(o, nullptr) << dump(doc_, found[1]);
  uint32_t type = 0;
  EXPECT_EQ(Edr_Obj_getGroupType(doc_, o, &type), 0);
  EXPECT_EQ(type, smartArt);
  Edr_Obj_releaseHandle(doc_, o);
  std::vector<Edr_Object *> shapes;
  // The picture before the diagram must stay unmarked, which shows that the marks are matched by
  // order and not given to the document as a whole.
  collect(found[0], smartArt, shapes);
  EXPECT_TRUE(shapes.empty());
  release(found);
}

}  // namespace

namespace {

// Corpus pictures keep the size their envelope gives them, in points.
TEST_F(Drawings, CorpusPicturesTakeTheirSize) {
  if (qz_test::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  struct Case {
    const char *file;
    size_t index;
    double width, height;
  };
  const Case cases[] = {
      {"doc/poi--test-data_document_bug57031.docx", 1, 480, 360},
      {"doc/mammoth.js--test_test-data_tiny-picture.docx", 0, 7.5, 7.5},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(importFrom(qz_test::corpusPath(c.file)), 0) << c.file;
    std::vector<Edr_Object *> found = drawings();
    // Guards the index: the first file is checked at its second drawing.
    ASSERT_GT(found.size(), c.index) << c.file;
    Edr_Object *container = child(found[c.index], 0);
    ASSERT_NE(container, nullptr) << c.file;
    int32_t width = 0, height = 0;
    ASSERT_EQ(Edr_Obj_getPictureSize(doc_, container, &width, &height), 0) << c.file;
    // Converts 65536ths of an inch to points, 72 to the inch, so 480 points is 436907 units. The
    // tolerance of one point leaves room for rounding.
    EXPECT_NEAR(width * 72.0 / 65536, c.width, 1) << c.file;
    EXPECT_NEAR(height * 72.0 / 65536, c.height, 1) << c.file;
    Edr_Obj_releaseHandle(doc_, container);
    release(found);
  }
}

}  // namespace

namespace {

// A shape's text box that hands its paragraphs back to the body handlers, as a shape of the DrawingML block
// does: the drawing node also takes w:txbxContent, whose children the document node reads into a text-box
// group that the drawing keeps.
void textBoxStart(Drml_Parser *frame, const char **) {
  // A failure here is recorded on the parser, because a start handler has no result to return.
  Drml_Parser_checkError(frame, Document_createBlockAndObj(Document_context(frame), Block_TextBox,
                                                           Wordml_Group_textBox));
}
void textBoxEnd(Drml_Parser *frame) {
  // Passing 0 adds no error and just asks whether there already is one. After a failed start the
  // block may never have been opened, so it must not be closed.
  if (!Drml_Parser_checkError(frame, 0)) Drml_Parser_checkError(frame, blockEnd(Document_context(frame), Block_TextBox));
}

long drawingNodeWithTextBox(void *drml, Drml_Parser_TableNode *nodes, Drml_Parser_TableRow **cursor,
                            WordmlGlobalUserData *global) {
  // The regular rows are made first and leave the cursor just past them, so the extra row directly
  // follows them and belongs to the same node.
  long err = Wpml_Parser_Tables_drawing_create(drml, nodes, cursor, global);
  if (err != 0) return err;
  // Moves the cursor on, so that the node created next doesn't write over this row.
  Drml_Parser_TableRow *row = (*cursor)++;
  row->tagId = Wordml_tagId(global->ooxmlContext->dictionaries, Ooxml_Ns_WordMain, "txbxContent");
  row->start = textBoxStart;
  row->end = textBoxEnd;
  // Points back at the document node, which makes the tables recursive: a paragraph in the text
  // box may hold a drawing, whose rows are these again.
  row->child = &nodes[Wordml_Slot_Document];
  // The row is looked at only if the node's count includes it; the space for it comes from the + 1
  // given where this creator is installed.
  nodes[Wordml_Slot_Drawing].rowCount++;
  return 0;
}

// The inner drawing is read halfway through the outer one, after its extent and wrap but before
// its vertical position. What was read for the outer drawing must therefore survive the inner one,
// and reading must go on with the outer one afterwards.
TEST_F(Drawings, APictureInAShapesTextBoxIsBuiltAndTheShapeKeepsItsPlacement) {
  Wordml_Hooks hooks = *Wordml_getHooks();
  // The row count must match what the creator writes: the regular rows and the one for
  // w:txbxContent.
  hooks.tables[Wordml_Slot_Drawing] = Wordml_TableCreator{Wpml_DrawingRowCount + 1, drawingNodeWithTextBox};
  Wordml_installHooks(&hooks);
  const std::string inner = inlineDrawing(457200, 457200, "<wp:docPr id=\"9\" name=\"inner\"/>");
  const std::string outer =
      "<w:drawing><wp:anchor behindDoc=\"0\" relativeHeight=\"12\"><wp:positionH relativeFrom=\"page\">"
      "<wp:posOffset>914400</wp:posOffset></wp:positionH><wp:extent cx=\"1828800\" cy=\"914400\"/><wp:wrapSquare "
      "wrapText=\"bothSides\"/><wp:docPr id=\"8\" name=\"outer\"/>" +
      picture(1828800, 914400) + "<w:txbxContent>" + inParagraph(inner) +
      "</w:txbxContent><wp:positionV relativeFrom=\"page\"><wp:posOffset>457200</wp:posOffset></wp:positionV>"
      "</wp:anchor></w:drawing>";
  // The plain picture that follows shows that a drawing after the nested pair gets its own values
  // again.
  ASSERT_EQ(import(inParagraph(outer) + inParagraph(inlineDrawing(914400, 914400))), 0);
  std::vector<Edr_Object *> found = drawings();
  ASSERT_EQ(found.size(), 3u) << dump(doc_, root_);
  // The widths are 1828800, 457200 and 914400 units, which become 131072, 32768 and 65536, so
  // values taken from the wrong drawing show up.
  struct Want {
    const char *name;
    int32_t width;
    uint16_t wrap;
  } want[] = {{"outer", 2 * 65536, Edr_Style_PropertyValue_Square},
              {"inner", 32768, Edr_Style_PropertyValue_Inline},
              {"Picture 7", 65536, Edr_Style_PropertyValue_Inline}};
  for (const Want &w : want) {
    Edr_Object *drawing = nullptr;
    // Looks the drawing up by name, so that the checks don't depend on the order in which the
    // nested ones are collected.
    for (Edr_Object *d : found) {
      char *name = nullptr;
      if (Edr_Obj_getGroupNameStringChar(doc_, d, &name) == 0 && name != nullptr && std::string(name) == w.name)
        drawing = d;
      Pal_Mem_free(name);
    }
    ASSERT_NE(drawing, nullptr) << w.name;
    Edr_Object *container = child(drawing, 0);
    ASSERT_NE(container, nullptr) << w.name;
    int32_t width = 0, height = 0, z = 0;
    uint16_t wrap = 0, side = 0;
    EXPECT_EQ(Edr_Obj_getPictureSize(doc_, container, &width, &height), 0);
    EXPECT_EQ(Edr_Obj_getPictureTextWrap(doc_, container, &wrap, &side, &z), 0);
    EXPECT_EQ(width, w.width) << w.name;
    EXPECT_EQ(wrap, w.wrap) << w.name;
    Edr_Obj_releaseHandle(doc_, container);
  }
  release(found);
}

}  // namespace

namespace {

// Every allocation of the translation of drawings fails in turn (the first few hundred, then a sample): each
// failure is an error or a drawing left out, and nothing is freed twice or kept (the sanitizer build sees
// that). A drawing inside another's text box is among them.
TEST_F(Drawings, MemoryFailuresWhileDrawingsAreRead) {
  Wordml_Hooks hooks = *Wordml_getHooks();
  // The extra row is installed here too, so that failures also strike while an inner drawing is
  // read inside an unfinished outer one.
  hooks.tables[Wordml_Slot_Drawing] = Wordml_TableCreator{Wpml_DrawingRowCount + 1, drawingNodeWithTextBox};
  Wordml_installHooks(&hooks);
  const std::string outer =
      "<w:drawing><wp:anchor behindDoc=\"1\"><wp:positionH relativeFrom=\"page\"><wp:align>center</wp:align>"
      "</wp:positionH><wp:extent cx=\"914400\" cy=\"914400\"/><wp:wrapSquare wrapText=\"left\"/><wp:docPr id=\"8\" "
      "name=\"outer\"/>" +
      picture(914400, 914400) + "<w:txbxContent>" + inParagraph(inlineDrawing(457200, 457200)) +
      "</w:txbxContent></wp:anchor></w:drawing>";
  const std::string name = path("drawings-oom.docx");
  // The diagram comes first: the scan does not see into this emulated text box, which the drawings after it
  // would otherwise number differently.
  qz_test::writeFile(name, docx(document(inParagraph(diagram()) + inParagraph(outer))));
  EXPECT_GT(sweepAllocationFailures(name, true), 0);
}

}  // namespace

namespace {

// A header is read in the middle of the body, after its own scan: the body's drawings after it still find
// the body's marks.
TEST_F(Drawings, TheBodysDiagramsAfterAHeaderKeepTheirMarks) {
  // Two drawings matter here: if the header moved the body's position on, it would go from 1 to 3,
  // past the body's three marks, and the last diagram would lose its shape.
  const std::string header = std::string("<w:hdr ") + kNamespaces + ">" + inParagraph(inlineDrawing(457200, 457200)) +
                             inParagraph(inlineDrawing(457200, 457200)) + "</w:hdr>";
  const std::string rels =
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
      "Id=\"rIdH\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/header\" "
      "Target=\"header1.xml\"/></Relationships>";
  // The body's marks are 1, 0, 1. The section properties that call in the header stand between the
  // first diagram and the other two drawings.
  const std::string body = inParagraph(diagram()) +
                           "<w:p><w:pPr><w:sectPr><w:headerReference w:type=\"default\" r:id=\"rIdH\"/></w:sectPr>"
                           "</w:pPr></w:p>" +
                           inParagraph(inlineDrawing(914400, 914400)) + inParagraph(diagram());
  ASSERT_EQ(import(body, {{"word/header1.xml", header}, {"word/_rels/document.xml.rels", rels}}), 0);
  uint32_t smartArt = atom("@SmartArt");
  ASSERT_NE(smartArt, 0u);
  std::vector<Edr_Object *> shapes;
  // Collects from the root, so a shape wrongly built in the header or for the plain picture would
  // raise the count above 2.
  collect(root_, smartArt, shapes);
  EXPECT_EQ(shapes.size(), 2u) << dump(doc_, root_);
  release(shapes);
}

}  // namespace
