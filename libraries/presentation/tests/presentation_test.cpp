// The PPTX import driver over made packages and the corpus: slide groups with their ids, parts and private
// data, master pages by id or generated number, the theme requirement, the slide size conversion, the
// SmartArt pre-pass, the slide private data and the list.
#include "presentation/ppml_edit.h"
#include "presentation/ppml_list.h"
#include "presentation/ppml_translate.h"
#include "presentation/presentationml.h"

#include "drawing/drawinginfo.h"
#include "edr/cde.h"
#include "edr/edr.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/privdata.h"
#include "edr/sections.h"
#include "edr/services.h"
#include "edr/style.h"
#include "edr/stylesheet.h"
#include "pal/fixedmath.h"
#include "fs/file.h"
#include "ooxml/ooxml_context.h"
#include "package/zip.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "properties/properties.h"
#include "testsupport/testsupport.h"
#include "text/uconv.h"
#include "url/url.h"

#include <gtest/gtest.h>

#include "presentation_fixture.h"

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

// Assembles small PPTX packages as strings, imports them and checks the document tree that comes
// out. A package goes from pptx() through a stored ZIP and a file on disk to
// Presentationml_translateDoc, which fills doc_; the tests then walk down from root_ with Edr
// calls, or iterate the master pages with collectMaster. Since doc_ is shared by all imports of
// one test, a test that imports again calls renewDocument first. The plain TEST cases need no
// document and call the size, private data, part number and list functions directly.
constexpr const char *kP = "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\" "
                           "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
                           "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
// Relationship types in this file are written as a short suffix such as "slide"; rels() puts this
// prefix in front of it.
constexpr const char *kRelType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// Each inner vector must hold three strings in this order: relationship id, type suffix, target.
// They are indexed without a length check and pasted in without escaping, so callers pass text
// that is already valid inside an XML attribute.
std::string rels(const std::vector<std::vector<std::string>> &list) {
  std::string out = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  for (const auto &r : list)
    out += "<Relationship Id=\"" + r[0] + "\" Type=\"" + kRelType + r[1] + "\" Target=\"" + r[2] + "\"/>";
  return out + "</Relationships>";
}

// A small theme with two colours only, dark 1 and light 1. It is there to satisfy the import's
// need for a theme, not to test colours.
const char *kTheme =
    "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" name=\"T\"><a:themeElements>"
    "<a:clrScheme name=\"C\"><a:dk1><a:srgbClr val=\"000000\"/></a:dk1><a:lt1><a:srgbClr val=\"FFFFFF\"/></a:lt1>"
    "</a:clrScheme></a:themeElements></a:theme>";

// The tree goes in as raw markup, so an empty string gives a slide with an empty shape tree.
std::string slidePart(const std::string &tree) {
  return std::string("<p:sld ") + kP + "><p:cSld><p:spTree>" + tree + "</p:spTree></p:cSld></p:sld>";
}

// A package with the presentation part, a theme (unless told otherwise) and slides of the given parts.
std::string pptx(const std::string &inside, const std::vector<std::string> &slides, bool theme = true,
                 std::vector<std::vector<std::string>> moreRels = {},
                 std::vector<std::pair<std::string, std::string>> moreMembers = {}) {
  // Collected apart from the members, because slides and moreRels still add to it; its own part
  // can only be written once the list is complete.
  std::vector<std::vector<std::string>> presentationRels;
  // With theme false both the relationship and, further down, the theme member are left out.
  if (theme) presentationRels.push_back({"rId100", "theme", "theme/theme1.xml"});
  std::vector<std::pair<std::string, std::string>> members = {
      {"[Content_Types].xml",
       "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"xml\" "
       "ContentType=\"application/xml\"/><Default Extension=\"rels\" "
       "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Override "
       "PartName=\"/ppt/presentation.xml\" "
       "ContentType=\"application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml\"/>"
       "</Types>"},
      {"_rels/.rels", rels({{"rId1", "officeDocument", "ppt/presentation.xml"}})},
      {"ppt/presentation.xml", std::string("<p:presentation ") + kP + ">" + inside + "</p:presentation>"},
  };
  if (theme) members.push_back({"ppt/theme/theme1.xml", kTheme});
  // Part numbers and relationship ids count from 1: slides[0] becomes slide1.xml under rIdS1. A
  // slide gets its part and relationship here whether or not the markup in inside lists it, so a
  // test can leave the two out of step.
  for (size_t i = 0; i < slides.size(); i++) {
    std::string n = std::to_string(i + 1);
    presentationRels.push_back({"rIdS" + n, "slide", "slides/slide" + n + ".xml"});
    members.push_back({"ppt/slides/slide" + n + ".xml", slides[i]});
  }
  for (auto &r : moreRels) presentationRels.push_back(r);
  for (auto &m : moreMembers) members.push_back(m);
  // Added last, so that it carries the theme, the slides and moreRels in that order.
  members.push_back({"ppt/_rels/presentation.xml.rels", rels(presentationRels)});
  return qz_test::storedZip(members);
}

class PresentationTest : public ppml_test::PresentationFixture {
 protected:
  // Pictures stay off by the fixture's default, as the packages made here hold none.
  PresentationTest() : PresentationFixture("qzppml", u"QZPpmlTest") {}

  // Returns the import's own error. The static counter gives each import its own file, so a second
  // import in the same test does not write over the first one's package.
  long importBytes(const std::string &bytes, const std::function<void(Ooxml_Context *)> &after = nullptr) {
    static int n = 0;
    std::string name = path("deck" + std::to_string(n++) + ".pptx");
    qz_test::writeFile(name, bytes);
    return withContext(name, [&](Ooxml_Context *ooxml) {
      long err = Presentationml_translateDoc(ooxml);
      // Runs inside the step, while the context is still open, and whatever the import returned. A
      // test that needs state hanging off the context has to look at it here.
      if (after) after(ooxml);
      return err;
    });
  }

  // Group ids are kept as dictionary atoms, so reading one takes two calls: the atom from the
  // group, then its text from the dictionary. A failed call and atom 0, which stands for no id,
  // both give an empty string.
  std::string groupId(Edr_Object *group) {
    uint32_t atom = 0;
    if (Edr_Obj_getGroupId(doc_, group, &atom) != 0 || atom == 0) return "";
    char *text = nullptr;
    Edr_Dict_getCharString(doc_, atom, &text);
    // Copied into a std::string before the dictionary's text is freed.
    std::string out = text != nullptr ? text : "";
    Pal_Mem_free(text);
    return out;
  }

  // The ids of the root's slide groups, in order.
  std::vector<std::string> slideIds() {
    std::vector<std::string> ids;
    Edr_Object *child = nullptr;
    Edr_Obj_getFirstChild(doc_, root_, &child);
    // The next sibling is asked for before the current handle is released, because the question
    // needs that handle. Each child handle is released once; root_ belongs to the fixture and is
    // left alone.
    while (child != nullptr) {
      ids.push_back(groupId(child));
      Edr_Object *next = nullptr;
      Edr_Obj_getNextSibling(doc_, child, &next);
      Edr_Obj_releaseHandle(doc_, child);
      child = next;
    }
    return ids;
  }

};

// The third entry has an id but no r:id. The import still succeeds and makes no group for it,
// which is why two ids are expected from three entries.
TEST_F(PresentationTest, SlidesGetTheirIdsPartsAndPrivateData) {
  std::string list = "<p:sldIdLst><p:sldId id=\"256\" r:id=\"rIdS1\"/><p:sldId id=\"300\" r:id=\"rIdS2\"/>"
                     "<p:sldId id=\"301\"/></p:sldIdLst>";
  ASSERT_EQ(importBytes(pptx(list, {slidePart(""), slidePart("")})), 0);
  EXPECT_EQ(slideIds(), (std::vector<std::string>{"256", "300"}));
  Edr_Object *first = nullptr;
  ASSERT_EQ(Edr_Obj_getFirstChild(doc_, root_, &first), 0);
  // The part is stored as an absolute package name with a leading slash, although the
  // relationship's target was relative to /ppt.
  char16_t *part = nullptr;
  ASSERT_EQ(Edr_Obj_getW3CPropertyString(doc_, first, u"part", &part), 0);
  EXPECT_EQ(std::u16string(part), u"/ppt/slides/slide1.xml");
  Pal_Mem_free(part);
  char *dump = Edr_Obj_getPrivDataDump(doc_, first);
  ASSERT_NE(dump, nullptr);
  // The part number comes from the part's name, slide1.xml, and not from the slide id.
  EXPECT_STREQ(dump, "sldId = 256, sldRId = rIdS1, sldPartNum = 1");
  Pal_Mem_free(dump);
  Edr_Obj_releaseHandle(doc_, first);
}

TEST_F(PresentationTest, SeededDictionaryAndViewerDocuments) {
  // Set before the import, which must see the document as not editable when it marks it.
  Pal_Properties_setInt(ctx_, ctx_->properties, "VorlixConfig_docEditable", 0, 0);
  ASSERT_EQ(importBytes(pptx("", {})), 0);
  struct Name {
    const char *name;
    uint32_t atom;
  } names[] = {{"Animation", 1}, {"Drawing", 4}, {"Slide", 9}, {"TxLevel-1", 11}, {"TxLevel-9", 19}, {"TxTitle", 21}};
  // The names must sit at fixed atoms after an import. The outline levels run on from 11:
  // TxLevel-1 is 11 and TxLevel-9 is 19, so a name added in between would shift the later ones and
  // fail here.
  for (const Name &n : names) {
    uint32_t atom = 0;
    ASSERT_EQ(Edr_Dict_findCharString(doc_, n.name, &atom), 0);
    EXPECT_EQ(atom, n.atom) << n.name;
  }
  // A document that may not be edited is marked for pages on demand.
  EXPECT_NE(Edr_Class_test(doc_, 4), 0);
  // The property belongs to the context and not to the document, so it is set to editable again
  // once the checks are done.
  Pal_Properties_setInt(ctx_, ctx_->properties, "VorlixConfig_docEditable", 1, 0);
}

// An r:id that no relationship answers to is a missing relationship, while an empty or absent id
// is a bad argument. Compare the first test, where an entry with an id but no r:id is passed over
// without an error.
TEST_F(PresentationTest, SlideListErrors) {
  struct Case {
    const char *list;
    long expected;
  } cases[] = {
      {"<p:sldIdLst><p:sldId id=\"256\" r:id=\"rIdNone\"/></p:sldIdLst>", Ppml_Err_NoRelationship},
      {"<p:sldIdLst><p:sldId id=\"\" r:id=\"rIdS1\"/></p:sldIdLst>", Ppml_Err_BadArgument},
      {"<p:sldIdLst><p:sldId r:id=\"rIdS1\"/></p:sldIdLst>", Ppml_Err_BadArgument},
  };
  for (const Case &c : cases) {
    // A new document per case, so that whatever a failed import left behind cannot reach the next
    // one.
    renewDocument();
    EXPECT_EQ(importBytes(pptx(c.list, {slidePart("")})), c.expected) << c.list;
  }
}

// Even a presentation without slides needs the theme, so the failure comes from the theme alone.
TEST_F(PresentationTest, NoThemeRelationshipFails) {
  EXPECT_EQ(importBytes(pptx("", {}, false)), Ppml_Err_NoRelationship);
  // The strict theme type is not the transitional one.
  std::vector<std::vector<std::string>> strict = {
      {"rIdT", "../../../purl.oclc.org/ooxml/officeDocument/relationships/theme", "theme/theme1.xml"}};
  renewDocument();
  EXPECT_EQ(importBytes(pptx("", {}, false, strict)), Ppml_Err_NoRelationship);
}

// There is no p:sldIdLst at all here, which counts as an empty list and not as an error.
TEST_F(PresentationTest, SlidelessPresentationLoadsWithNoSlides) {
  ASSERT_EQ(importBytes(pptx("<p:sldSz cx=\"9144000\" cy=\"6858000\"/>", {})), 0);
  EXPECT_TRUE(slideIds().empty());
}

// A slide that cannot be read fails the import with its own error, and the slides after it are read all the same.
TEST_F(PresentationTest, AFailedSlideKeepsItsErrorAndTheSlidesAfterItAreRead) {
  const std::string shape =
      "<p:sp><p:nvSpPr><p:cNvPr id=\"2\" name=\"Box\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr><a:xfrm>"
      "<a:off x=\"0\" y=\"0\"/><a:ext cx=\"914400\" cy=\"914400\"/></a:xfrm><a:prstGeom prst=\"rect\"/>"
      "</p:spPr></p:sp>";
  // p:cSld is closed while p:spTree is still open, so the XML stops being well formed only after a
  // whole shape has gone by.
  const std::string broken = std::string("<p:sld ") + kP + "><p:cSld><p:spTree>" + shape + "</p:cSld>";
  const std::string list = "<p:sldIdLst><p:sldId id=\"256\" r:id=\"rIdS1\"/><p:sldId id=\"257\" r:id=\"rIdS2\"/>"
                           "</p:sldIdLst>";
  long err = importBytes(pptx(list, {broken, slidePart(shape)}));
  EXPECT_NE(err, 0) << "the broken first slide is reported";
  // The failed slide keeps its group, so the second slide is still the second child of the root.
  ASSERT_EQ(slideIds().size(), 2u);
  // The second slide's drawing holds its shape.
  Edr_Object *first = nullptr, *second = nullptr, *drawing = nullptr, *content = nullptr;
  // The way down is root, slide group, drawing, content; the shape is known to be there when the
  // drawing has a first child.
  ASSERT_EQ(Edr_Obj_getFirstChild(doc_, root_, &first), 0);
  ASSERT_EQ(Edr_Obj_getNextSibling(doc_, first, &second), 0);
  ASSERT_NE(second, nullptr);
  ASSERT_EQ(Edr_Obj_getFirstChild(doc_, second, &drawing), 0);
  ASSERT_NE(drawing, nullptr);
  EXPECT_EQ(Edr_Obj_getFirstChild(doc_, drawing, &content), 0);
  EXPECT_NE(content, nullptr) << "the slide after the failed one is read";
  for (Edr_Object *o : {first, second, drawing, content}) Edr_Obj_releaseHandle(doc_, o);
}

// Handed to collectMaster through its void pointer. The pages are kept in the order of the calls,
// so a comparison checks the order as well as the numbers.
struct MasterNumbers {
  std::vector<std::pair<uint32_t, std::string>> pages;
  Edr *doc;
};

// Callback of Edr_iterateMasterPages. Pages of another kind are passed over, and returning 0 lets
// the iteration go on. The id is read from the group's first child and not from the group, and is
// paired with the page's number so that a test can see whether the two agree.
long collectMaster(Edr *doc, Edr_Object *group, uint32_t number, int32_t kind, int *, void *data) {
  if (kind != Ppml_MasterPageKind) return 0;
  Edr_Object *slide = nullptr;
  Edr_Obj_getFirstChild(doc, group, &slide);
  uint32_t atom = 0;
  std::string id;
  // A page without a child or an id is still recorded, with an empty string, so it shows up as a
  // mismatch and is not lost.
  if (slide != nullptr && Edr_Obj_getGroupId(doc, slide, &atom) == 0 && atom != 0) {
    char *text = nullptr;
    Edr_Dict_getCharString(doc, atom, &text);
    id = text != nullptr ? text : "";
    Pal_Mem_free(text);
  }
  Edr_Obj_releaseHandle(doc, slide);
  static_cast<MasterNumbers *>(data)->pages.push_back({number, id});
  return 0;
}

// The first two entries have no id and take 2147483648 (0x80000000) and the number after it. The
// third keeps its 7; the fourth asks for 7 again and gets 8, as number and as id.
TEST_F(PresentationTest, MastersWithoutIdsAreNumberedFromTheTopBit) {
  std::string list =
      "<p:sldMasterIdLst><p:sldMasterId r:id=\"rIdM1\"/><p:sldMasterId r:id=\"rIdM2\"/>"
      "<p:sldMasterId id=\"7\" r:id=\"rIdM3\"/><p:sldMasterId id=\"7\" r:id=\"rIdM4\"/>"
      "</p:sldMasterIdLst>";
  std::vector<std::vector<std::string>> masters;
  std::vector<std::pair<std::string, std::string>> parts;
  std::string master = std::string("<p:sldMaster ") + kP + "><p:cSld><p:spTree/></p:cSld></p:sldMaster>";
  // Four parts with the same markup but different names. They have to be different parts, since
  // entries that lead to one part share one page.
  for (int i = 1; i <= 4; i++) {
    std::string n = std::to_string(i);
    masters.push_back({"rIdM" + n, "slideMaster", "slideMasters/slideMaster" + n + ".xml"});
    parts.push_back({"ppt/slideMasters/slideMaster" + n + ".xml", master});
  }
  ASSERT_EQ(importBytes(pptx(list, {}, true, masters, parts)), 0);
  MasterNumbers found{{}, doc_};
  ASSERT_EQ(Edr_iterateMasterPages(doc_, collectMaster, &found), 0);
  // Newest first; the second "7" takes the next free number, which its id then names: layouts and slides find
  // their page by the id.
  std::vector<std::pair<uint32_t, std::string>> expected = {
      {8, "8"}, {7, "7"}, {2147483649u, "2147483649"}, {2147483648u, "2147483648"}};
  EXPECT_EQ(found.pages, expected);
}

TEST_F(PresentationTest, ALayoutWithoutIdIsNotNumberedAsItsMasterWithoutId) {
  // The numbers made for entries without an id start afresh in every part: the master's list and the
  // presentation's would both begin with the same number.
  std::string list = "<p:sldMasterIdLst><p:sldMasterId r:id=\"rIdM1\"/></p:sldMasterIdLst>";
  // The layouts are listed by the master part, so their r:ids are looked up in the master's own
  // relationships and the targets start from ppt/slideMasters.
  std::string master = std::string("<p:sldMaster ") + kP +
                       "><p:cSld><p:spTree/></p:cSld><p:sldLayoutIdLst><p:sldLayoutId r:id=\"rIdL1\"/>"
                       "<p:sldLayoutId r:id=\"rIdL2\"/></p:sldLayoutIdLst></p:sldMaster>";
  std::string layout = std::string("<p:sldLayout ") + kP + "><p:cSld><p:spTree/></p:cSld></p:sldLayout>";
  ASSERT_EQ(importBytes(pptx(list, {}, true, {{"rIdM1", "slideMaster", "slideMasters/slideMaster1.xml"}},
                             {{"ppt/slideMasters/slideMaster1.xml", master},
                              {"ppt/slideMasters/_rels/slideMaster1.xml.rels",
                               rels({{"rIdL1", "slideLayout", "../slideLayouts/slideLayout1.xml"},
                                     {"rIdL2", "slideLayout", "../slideLayouts/slideLayout2.xml"}})},
                              {"ppt/slideLayouts/slideLayout1.xml", layout},
                              {"ppt/slideLayouts/slideLayout2.xml", layout}})),
            0);
  // Layouts are reported as pages of the same kind as masters. The master takes 2147483648 and its
  // two layouts the next two numbers, so all three stay apart.
  MasterNumbers found{{}, doc_};
  ASSERT_EQ(Edr_iterateMasterPages(doc_, collectMaster, &found), 0);
  std::vector<std::pair<uint32_t, std::string>> expected = {
      {2147483650u, "2147483650"}, {2147483649u, "2147483649"}, {2147483648u, "2147483648"}};
  EXPECT_EQ(found.pages, expected);
}

TEST_F(PresentationTest, APartListedAgainIsTheMasterOrLayoutAlreadyMade) {
  // One master named by three entries (one through a relationship of its own) and one layout named twice by
  // it: one page each, numbered by the first entry; a slide on the layout still finds it.
  std::string list =
      "<p:sldMasterIdLst><p:sldMasterId id=\"2147483648\" r:id=\"rIdM1\"/>"
      "<p:sldMasterId id=\"2147483648\" r:id=\"rIdM1\"/><p:sldMasterId id=\"9\" r:id=\"rIdM2\"/>"
      "</p:sldMasterIdLst><p:sldIdLst><p:sldId id=\"256\" r:id=\"rIdS1\"/></p:sldIdLst>";
  std::string master = std::string("<p:sldMaster ") + kP +
                       "><p:cSld><p:spTree/></p:cSld><p:sldLayoutIdLst><p:sldLayoutId id=\"2147483649\" "
                       "r:id=\"rIdL1\"/><p:sldLayoutId id=\"2147483650\" r:id=\"rIdL1\"/></p:sldLayoutIdLst>"
                       "</p:sldMaster>";
  std::string layout = std::string("<p:sldLayout ") + kP + "><p:cSld><p:spTree/></p:cSld></p:sldLayout>";
  // The slide reaches its layout, and the layout its master, through the relationships of their
  // own parts. What makes two entries the same is the part they lead to: rIdM2 is another
  // relationship to slideMaster1.xml, so no page 9 is made.
  ASSERT_EQ(importBytes(pptx(list, {slidePart("")}, true,
                             {{"rIdM1", "slideMaster", "slideMasters/slideMaster1.xml"},
                              {"rIdM2", "slideMaster", "slideMasters/slideMaster1.xml"}},
                             {{"ppt/slideMasters/slideMaster1.xml", master},
                              {"ppt/slideMasters/_rels/slideMaster1.xml.rels",
                               rels({{"rIdL1", "slideLayout", "../slideLayouts/slideLayout1.xml"}})},
                              {"ppt/slideLayouts/slideLayout1.xml", layout},
                              {"ppt/slideLayouts/_rels/slideLayout1.xml.rels",
                               rels({{"rIdM", "slideMaster", "../slideMasters/slideMaster1.xml"}})},
                              {"ppt/slides/_rels/slide1.xml.rels",
                               rels({{"rIdL", "slideLayout", "../slideLayouts/slideLayout1.xml"}})}})),
            0);
  MasterNumbers found{{}, doc_};
  ASSERT_EQ(Edr_iterateMasterPages(doc_, collectMaster, &found), 0);
  std::vector<std::pair<uint32_t, std::string>> expected = {{2147483649u, "2147483649"}, {2147483648u, "2147483648"}};
  EXPECT_EQ(found.pages, expected);
  Edr_Object *slide = nullptr, *drawing = nullptr;
  ASSERT_EQ(Edr_Obj_getFirstChild(doc_, root_, &slide), 0);
  ASSERT_NE(slide, nullptr);
  ASSERT_EQ(Edr_Obj_getFirstChild(doc_, slide, &drawing), 0);
  ASSERT_NE(drawing, nullptr);
  char16_t *styles = nullptr;
  ASSERT_EQ(Edr_Obj_getGroupStyleString(doc_, drawing, &styles), 0);
  std::string names;
  // Cutting each UTF-16 unit down to a char is enough here, because the name looked for is ASCII.
  for (const char16_t *c = styles; c != nullptr && *c != 0; ++c) names += char(*c);
  Pal_Mem_free(styles);
  // The slide's drawing names its layout by the id of the first entry, 2147483649; the second
  // entry's 2147483650 was dropped with its page.
  EXPECT_NE(names.find("MasterID-2147483649"), std::string::npos) << names;
  Edr_Obj_releaseHandle(doc_, drawing);
  Edr_Obj_releaseHandle(doc_, slide);
}

// Results are 16.16 fixed point at 914400 EMU to the inch: 914401 is a hair over one inch and
// rounds to 65536, and 9144000 is ten inches. The last text is larger than an int32_t holds and is
// converted as INT32_MAX.
TEST(PresentationSizes, EmuToInches) {
  struct Case {
    const char *text;
    int32_t inches;
  } cases[] = {{"9144000", Ppml_DefaultSlideWidth}, {"6858000", Ppml_DefaultSlideHeight}, {"914401", 65536},
               {"-5", 0},       {"99999999999", FixedMath_divRounded(INT32_MAX, Ppml_EmuPerInch)}};
  for (const Case &c : cases) EXPECT_EQ(Ppml_emuToInches(c.text), c.inches) << c.text;
}

TEST_F(PresentationTest, SmartArtPrePassMarksTheFramesOfTheShapeTreeAndItsGroups) {
  // The two kinds of frame differ only in what a:graphicData holds: the diagram's relIds element
  // or a table.
  auto frame = [](bool diagram) {
    std::string graphic = diagram ? "<dgm:relIds xmlns:dgm=\"http://schemas.openxmlformats.org/drawingml/2006/"
                                    "diagram\" r:dm=\"rId1\"/>"
                                  : "<a:tbl/>";
    return "<p:graphicFrame><a:graphic><a:graphicData>" + graphic + "</a:graphicData></a:graphic></p:graphicFrame>";
  };
  // One mark per frame in document order, as the import's frames end: nested groups too.
  std::string tree = frame(false) + frame(true) + "<p:grpSp>" + frame(true) + "<p:grpSp>" + frame(false) +
                     "</p:grpSp></p:grpSp>" + frame(false) + frame(true);
  std::string list = "<p:sldIdLst><p:sldId id=\"256\" r:id=\"rIdS1\"/></p:sldIdLst>";
  std::vector<uint8_t> flags;
  // The pre-pass leaves its marks on the context, so it is run and read in the callback, and the
  // marks are copied out before the context goes.
  ASSERT_EQ(importBytes(pptx(list, {slidePart(tree)}),
                        [&](Ooxml_Context *ooxml) {
                          Edr_Object *slide = nullptr;
                          ASSERT_EQ(Edr_Obj_getFirstChild(doc_, root_, &slide), 0);
                          EXPECT_EQ(Ppml_smartArtPrePass(ooxml, slide), 0);
                          Edr_Obj_releaseHandle(doc_, slide);
                          ASSERT_NE(ooxml->smartArt, nullptr);
                          // The position starts at the first frame, so whoever reads the marks
                          // takes them from the beginning.
                          EXPECT_EQ(ooxml->smartArt->nextFrame, 0u);
                          flags.assign(ooxml->smartArt->frames,
                                       ooxml->smartArt->frames + ooxml->smartArt->frameCount);
                        }),
            0);
  // In document order: table, diagram, then in the group a diagram and in the group inside it a
  // table, then table and diagram.
  EXPECT_EQ(flags, (std::vector<uint8_t>{0, 1, 1, 0, 0, 1}));
}

TEST(PresentationPrivData, DumpIsBoundedAndCopiesMarkDuplicates) {
  std::string longId(200, '9');
  Ppml_SldPrivData record{};
  // The record only borrows its strings, which is why it is never passed to Ppml_SldData_destroy;
  // the copy made below is.
  record.sldId = const_cast<char *>(longId.c_str());
  record.sldRId = const_cast<char *>("rId2");
  record.partNum = 3;
  char *dump = Ppml_SldData_dump(&record, nullptr);
  ASSERT_NE(dump, nullptr);
  // The 200-digit id does not fit, so the dump is cut to the buffer size less one for the
  // terminator.
  EXPECT_EQ(std::strlen(dump), static_cast<size_t>(Ppml_SldPrivData_DumpSize - 1));
  EXPECT_EQ(std::string(dump).rfind("sldId = 999", 0), 0u);
  Pal_Mem_free(dump);
  void *copy = nullptr;
  ASSERT_EQ(Ppml_SldData_copy(&record, &copy), 0);
  auto *made = static_cast<Ppml_SldPrivData *>(copy);
  // A copy has no slide id, which marks it as a duplicate. It keeps the relationship id and part
  // number, so the slide it came from can still be told.
  EXPECT_EQ(made->sldId, nullptr);
  EXPECT_STREQ(made->sldRId, "rId2");
  EXPECT_EQ(made->partNum, 3u);
  Ppml_SldData_destroy(copy);
}

// Only the number at the end of the name before its extension counts: 12 for slide12.xml. A name
// without one, a null name and "7x" give 0, and a number too large for 32 bits stops at
// UINT32_MAX.
TEST(PresentationPrivData, PartNumbers) {
  struct Case {
    const char *name;
    uint32_t number;
  } cases[] = {{"/ppt/slides/slide12.xml", 12}, {"/ppt/slides/slide.xml", 0}, {nullptr, 0}, {"7x", 0},
               {"/a/slide99999999999.xml", UINT32_MAX}};
  for (const Case &c : cases) EXPECT_EQ(Ppml_Edit_partnameNum(c.name), c.number) << (c.name ? c.name : "null");
}

// Called with the list's item first and the key second; 0 means a match. The subtraction needs
// values close enough together not to overflow, as the ones here are.
int compareInt(const void *data, const void *key) { return *static_cast<const int *>(data) - *static_cast<const int *>(key); }

TEST(PresentationList, PushFindDestroy) {
  Ppml_List *list = nullptr;
  int key = 2;
  // An empty list is a null pointer, so searching one must give 0 and not follow it. A search
  // without a comparer gives 0 as well.
  EXPECT_EQ(Ppml_List_find(list, &key, compareInt), 0);
  int values[] = {1, 2, 3};
  for (int &v : values) ASSERT_EQ(Ppml_List_pushBack(&list, &v), 0);
  // The list keeps the caller's pointers and does not copy what they point to, so the values must
  // live as long as it does.
  EXPECT_EQ(list->data, &values[0]);
  EXPECT_EQ(Ppml_List_find(list, &key, compareInt), 1);
  EXPECT_EQ(Ppml_List_find(list, &key, nullptr), 0);
  int destroyed = 0;
  // The callback is a plain function pointer, so the lambda cannot capture; it reaches the count
  // through a static, which needs no capture.
  static int *counter;
  counter = &destroyed;
  Ppml_List_destroy(&list, [](void *) { (*counter)++; });
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(destroyed, 3);
  // A null list address and a null callback must both be accepted.
  Ppml_List_destroy(nullptr, nullptr);
}

TEST(PresentationAgent, InitialiseChecksItsArguments) {
  EXPECT_EQ(Presentationml_initialise(nullptr, nullptr), Ppml_Err_BadArgument);
}

// Every corpus package that lists slides imports with one slide group per p:sldId.
TEST_F(PresentationTest, CorpusPackagesImport) {
  // The corpus is optional: without it, or without this file, the test is skipped and does not
  // fail.
  if (qz_test::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  const std::string file = qz_test::corpusPath("slides/python-pptx--features_steps_test_files_ph-inherit-props.pptx");
  if (!std::filesystem::exists(file)) GTEST_SKIP() << "no such corpus file";
  ASSERT_EQ(withContext(file, Presentationml_translateDoc), 0);
  EXPECT_EQ(slideIds().size(), 2u);
}

}  // namespace
