// The sections of a presentation over made packages: the master-shape switch, the master background, colour
// maps, master and default text styles, the parent style names of layouts and slides, and adding a slide.
#include "presentation/ppml_translate.h"
#include "presentation/presentationml.h"

#include "drawing/drawinginfo.h"
#include "drawingml/drawingml_hooks.h"
#include "edr/cde.h"
#include "edr/edr.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/sections.h"
#include "edr/services.h"
#include "edr/style.h"
#include "edr/stylecontext.h"
#include "edr/stylerule.h"
#include "edr/stylesheet.h"
#include "fs/file.h"
#include "ooxml/ooxml_context.h"
#include "package/zip.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "properties/properties.h"
#include "testsupport/testsupport.h"
#include "xml/nodemngr.h"
#include "xml/ooxml_tags.h"
#include "text/uconv.h"
#include "url/url.h"

#include <gtest/gtest.h>

#include "presentation_fixture.h"
#include "slidetables.h"

#include <string>
#include <utility>
#include <vector>

namespace {

// Namespace declarations that part() puts on the root of each presentation part. The p:, a: and r:
// prefixes in the tests' XML fragments resolve through these; a fragment using another prefix,
// such as mc: or p14:, has to declare it itself.
constexpr const char *kP = "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\" "
                           "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
                           "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
// Common start of the relationship types; rels() appends the short name, so "slide" becomes the
// full type ending in "/slide".
constexpr const char *kRelType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

std::string rels(const std::vector<std::vector<std::string>> &list) {
  std::string out = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  for (const auto &r : list)
    out += "<Relationship Id=\"" + r[0] + "\" Type=\"" + kRelType + r[1] + "\" Target=\"" + r[2] + "\"" +
           (r.size() > 3 ? " TargetMode=\"" + r[3] + "\"" : std::string()) + "/>";
  return out + "</Relationships>";
}

// The attributes are pasted straight behind the last namespace declaration, so a non-empty string
// must begin with a space, as in " showMasterSp=\"0\"".
std::string part(const char *root, const std::string &attributes, const std::string &inside) {
  return std::string("<p:") + root + " " + kP + attributes + ">" + inside + "</p:" + root + ">";
}

// Empty elements give a theme with an empty a:themeElements, which is what the decks of most tests
// carry.
std::string theme(const std::string &elements) {
  return "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" name=\"T\"><a:themeElements>" +
         elements + "</a:themeElements></a:theme>";
}

// Theme elements with the accent colour and the minor font given.
std::string schemes(const std::string &accent, const std::string &font) {
  // Only dk1, lt1 and accent1 are defined, and the major and minor fonts get the same typeface. A
  // test that looks at another colour or tells the two fonts apart needs more than this.
  return "<a:clrScheme name=\"C\"><a:dk1><a:srgbClr val=\"000000\"/></a:dk1><a:lt1><a:srgbClr val=\"FFFFFF\"/></a:lt1>"
         "<a:accent1><a:srgbClr val=\"" +
         accent + "\"/></a:accent1></a:clrScheme><a:fontScheme name=\"F\"><a:majorFont><a:latin typeface=\"" + font +
         "\"/></a:majorFont><a:minorFont><a:latin typeface=\"" + font + "\"/></a:minorFont></a:fontScheme>";
}

// A deck of one master (id 2147483648) with one layout (id 2147483649) and the slides given (ids 256 on),
// every slide on the layout.
struct Deck {
  // Goes into the presentation part behind the master and slide id lists.
  std::string presentationExtra;
  // bytes() adds the list of layout ids behind this text, so a test that replaces it must not
  // write a list of its own.
  std::string masterInside = "<p:cSld><p:spTree/></p:cSld>";
  std::string layoutInside = "<p:cSld><p:spTree/></p:cSld>";
  // The presentation's theme elements, and the master's own theme (none when empty).
  std::string themeElements;
  // Setting this adds both the theme2.xml part and the master's relationship to it; the two go
  // together, since either alone would leave the theme unreachable or the relationship dangling.
  std::string masterTheme;
  // Position decides the numbers: entry 0 becomes slide id 256, relationship rIdS1 and part
  // slides/slide1.xml. The attributes need a leading space, because part() adds none.
  std::vector<std::pair<std::string, std::string>> slides;  // attributes, inside
  // The relationships of every slide part.
  std::vector<std::vector<std::string>> slideRels = {{"rIdL", "slideLayout", "../slideLayouts/slideLayout1.xml"}};
  // Further members of the package, by name.
  std::vector<std::pair<std::string, std::string>> extraMembers;

  // Builds the whole package in memory. The presentation part and its relationships come last
  // because the loop over the slides is still adding to both; the other fixed parts do not depend
  // on the slides.
  std::string bytes() const {
    std::string list = "<p:sldMasterIdLst><p:sldMasterId id=\"2147483648\" r:id=\"rIdM\"/></p:sldMasterIdLst>";
    std::vector<std::vector<std::string>> presentationRels = {{"rIdT", "theme", "theme/theme1.xml"},
                                                              {"rIdM", "slideMaster", "slideMasters/slideMaster1.xml"}};
    // Only the presentation part has a content type of its own. Masters, layouts, slides and
    // themes fall under the default for xml, so relationship types and root elements are what
    // tells them apart.
    std::vector<std::pair<std::string, std::string>> members = {
        {"[Content_Types].xml",
         "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"xml\" "
         "ContentType=\"application/xml\"/><Default Extension=\"vml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.vmlDrawing\"/><Override PartName=\"/ppt/presentation.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml\"/>"
         "</Types>"},
        {"_rels/.rels", rels({{"rId1", "officeDocument", "ppt/presentation.xml"}})},
        {"ppt/theme/theme1.xml", theme(themeElements)},
        {"ppt/slideMasters/slideMaster1.xml",
         part("sldMaster", "", masterInside + "<p:sldLayoutIdLst><p:sldLayoutId id=\"2147483649\" r:id=\"rIdL\"/>"
                                              "</p:sldLayoutIdLst>")},
        {"ppt/slideMasters/_rels/slideMaster1.xml.rels",
         masterTheme.empty() ? rels({{"rIdL", "slideLayout", "../slideLayouts/slideLayout1.xml"}})
                             : rels({{"rIdL", "slideLayout", "../slideLayouts/slideLayout1.xml"},
                                     {"rIdT", "theme", "../theme/theme2.xml"}})},
        {"ppt/slideLayouts/slideLayout1.xml", part("sldLayout", "", layoutInside)},
        {"ppt/slideLayouts/_rels/slideLayout1.xml.rels", rels({{"rIdM", "slideMaster", "../slideMasters/slideMaster1.xml"}})},
    };
    std::string slideList;
    // Ids count from 256 and names from 1: for i = 2 the slide has id 258, relationship rIdS3 and
    // part slide3.xml. The id list, the relationship and the member must agree on these, or the
    // slide cannot be reached.
    for (size_t i = 0; i < slides.size(); i++) {
      std::string n = std::to_string(i + 1);
      slideList += "<p:sldId id=\"" + std::to_string(256 + i) + "\" r:id=\"rIdS" + n + "\"/>";
      presentationRels.push_back({"rIdS" + n, "slide", "slides/slide" + n + ".xml"});
      members.push_back({"ppt/slides/slide" + n + ".xml", part("sld", slides[i].first, slides[i].second)});
      // All slides share one set of relationships, so a test that changes slideRels changes the
      // parent of each slide in the deck.
      members.push_back({"ppt/slides/_rels/slide" + n + ".xml.rels", rels(slideRels)});
    }
    if (!masterTheme.empty()) members.push_back({"ppt/theme/theme2.xml", theme(masterTheme)});
    // Extra members are appended and replace nothing: a name that the deck already uses would be
    // in the list twice.
    for (const auto &m : extraMembers) members.push_back(m);
    // A deck without slides has no p:sldIdLst at all, not an empty one.
    if (!slideList.empty()) list += "<p:sldIdLst>" + slideList + "</p:sldIdLst>";
    members.push_back({"ppt/presentation.xml", part("presentation", "", list + presentationExtra)});
    members.push_back({"ppt/_rels/presentation.xml.rels", rels(presentationRels)});
    return qz_test::storedZip(members);
  }
};

// Adds to the fixture a way to import a Deck into doc_ and helpers that read the result back from
// the tree below root_. Slides are the children of root_ in deck order, and a slide's first child
// is its drawing. A test that imports more than once calls renewDocument() before each import, so
// that child 0 is the slide of the current case.
class SectionTest : public ppml_test::PresentationFixture {
 protected:
  SectionTest() : PresentationFixture("qzppmlsec", u"QZPpmlSectionTest") {}

  // Writes the deck to a file and translates it into the current document, returning the error of
  // the translation, 0 for success. The counter is static and so runs on across tests in the
  // process, which gives each import a file name of its own.
  long import(const Deck &deck) {
    static int n = 0;
    std::string name = path("sections" + std::to_string(n++) + ".pptx");
    qz_test::writeFile(name, deck.bytes());
    return withContext(name, Presentationml_translateDoc);
  }

  // The n-th child of the group, claimed.
  Edr_Object *childAt(Edr_Object *group, int n) {
    // Counts from 0 and gives NULL when the group has too few children. The caller owns the
    // returned handle and must release it; those of the children passed on the way are released
    // here.
    Edr_Object *child = nullptr;
    Edr_Obj_getFirstChild(doc_, group, &child);
    for (int i = 0; child != nullptr && i < n; i++) {
      // The sibling is fetched before the handle is released, because the current child is needed
      // to find it.
      Edr_Object *next = nullptr;
      Edr_Obj_getNextSibling(doc_, child, &next);
      Edr_Obj_releaseHandle(doc_, child);
      child = next;
    }
    return child;
  }
  // The style names of the drawing of the n-th slide.
  std::vector<std::string> drawingStyles(int n) {
    // Gives the names in the order in which the drawing stores them, which lets two drawings be
    // compared as whole lists. The list is empty for a drawing without styles and also when the
    // slide or the drawing does not exist.
    std::vector<std::string> names;
    Edr_Object *slide = childAt(root_, n);
    Edr_Object *drawing = slide != nullptr ? childAt(slide, 0) : nullptr;
    uint32_t *atoms = nullptr;
    if (drawing != nullptr && Edr_Obj_getGroupStyles(doc_, drawing, &atoms) == 0 && atoms != nullptr) {
      // The styles come as an array of atoms ended by a zero; both the array and the text of each
      // atom are freed here.
      for (uint32_t *a = atoms; *a != 0; a++) {
        char *text = nullptr;
        Edr_Dict_getCharString(doc_, *a, &text);
        // An atom without text still takes a place in the list, as an empty name, so the length
        // matches the number of styles.
        names.push_back(text != nullptr ? text : "");
        Pal_Mem_free(text);
      }
    }
    Pal_Mem_free(atoms);
    Edr_Obj_releaseHandle(doc_, drawing);
    Edr_Obj_releaseHandle(doc_, slide);
    return names;
  }
  bool has(const std::vector<std::string> &names, const std::string &name) {
    for (const auto &n : names)
      if (n == name) return true;
    return false;
  }
  // The rules of the sheet that holds a rule with the selector.
  int rulesOfSheetWith(const char *selector) {
    // Counts the whole sheet, not only the rules that carry the selector: "Slide" gives 20
    // although other rules are in that sheet too. The result is -1 when the selector cannot be
    // made an atom, and 0 when no sheet has such a rule.
    uint32_t atom = 0;
    if (Edr_Dict_addCharString(doc_, selector, &atom) != 0) return -1;
    Edr_StyleSheet *sheet = nullptr;
    if (Edr_StyleSheet_findSheetBySelector(doc_, atom, &sheet) != 0 || sheet == nullptr) return 0;
    int count = 0;
    while (Edr_StyleSheet_getRuleAt(sheet, count) != nullptr) count++;
    // The sheet handed out by the search is given back here; the rules seen in the loop are only
    // looked at and not destroyed one by one.
    Edr_StyleSheet_destroy(sheet);
    return count;
  }
  // Narrows each UTF-16 unit to one char, which keeps ids such as "259" intact but would garble
  // text outside ASCII. A group without an id gives an empty string.
  std::string groupId(Edr_Object *group) {
    char16_t *id = nullptr;
    Edr_Obj_getGroupIdString(doc_, group, &id);
    std::string out;
    for (const char16_t *p = id; p != nullptr && *p != 0; p++) out += static_cast<char>(*p);
    Pal_Mem_free(id);
    return out;
  }

  // The stored transition of the n-th child of the root, read as the layout side reads it; "" for none.
  std::string transitionOf(int n) {
    Edr_Object *slide = childAt(root_, n);
    // Stays -1 when there is no slide or its number cannot be read. The function then returns "<no
    // section>", which no stored transition equals, so the failed comparison shows what went
    // wrong.
    int32_t index = -1;
    if (slide != nullptr) Edr_Obj_getSectionNumber(doc_, slide, &index);
    Edr_Obj_releaseHandle(doc_, slide);
    char16_t *text = nullptr;
    if (index < 0) return "<no section>";
    // The transition is looked up by section number and not through the slide's group, which is
    // why the handle could already be released.
    long err = Edr_Section_getTransition(doc_, index, &text);
    // An error counts only when a text came with it. An error without text falls through and reads
    // as "", the same as a slide without a transition.
    if (err != 0 && text != nullptr) return "<error " + std::to_string(err) + ">";
    std::string out;
    for (const char16_t *p = text; p != nullptr && *p != 0; p++) out += static_cast<char>(*p);
    Pal_Mem_free(text);
    return out;
  }
};

// The two styles are independent of each other. A missing showMasterSp counts as true, and "0" and
// "false" both switch the master's shapes off while the master background stays. The background
// goes only when the slide has a p:bg, and even one with no fill is enough for that.
TEST_F(SectionTest, ShowMasterShapesAndMasterBackground) {
  struct Case {
    const char *attributes;
    const char *inside;
    bool masterObjects;
    bool masterBackground;
  } cases[] = {
      {"", "<p:cSld><p:spTree/></p:cSld>", true, true},
      {" showMasterSp=\"0\"", "<p:cSld/>", false, true},
      {" showMasterSp=\"false\"", "<p:cSld/>", false, true},
      {" showMasterSp=\"1\"", "<p:cSld/>", true, true},
      {" showMasterSp=\"true\"", "<p:cSld><p:bg><p:bgPr><a:noFill/></p:bgPr></p:bg><p:spTree/></p:cSld>", true, false},
  };
  for (const Case &c : cases) {
    // Each case starts from an empty document; otherwise drawingStyles(0) would go on reading the
    // slide of the first case.
    renewDocument();
    Deck deck;
    deck.slides = {{c.attributes, c.inside}};
    ASSERT_EQ(import(deck), 0) << c.attributes << c.inside;
    std::vector<std::string> styles = drawingStyles(0);
    EXPECT_EQ(has(styles, "MasterObjects"), c.masterObjects) << c.attributes;
    EXPECT_EQ(has(styles, "MasterBackground"), c.masterBackground) << c.inside;
    // Every slide names its layout.
    EXPECT_TRUE(has(styles, "MasterID-2147483649"));
  }
}

// The parent's number is found through the slide's layout relationship. An external link ahead of
// it must be stepped over and not end the search, and a layout that is not listed, or no layout at
// all, leaves the slide without a parent name but does not fail the import.
TEST_F(SectionTest, TheParentSearchFollowsInternalLayoutRelationshipsOnly) {
  struct Case {
    const char *what;
    std::vector<std::vector<std::string>> slideRels;
    bool named;
  } cases[] = {
      {"an external link before the layout",
       {{"rId0", "hyperlink", "http://example.com/", "External"},
        {"rIdL", "slideLayout", "../slideLayouts/slideLayout1.xml"}},
       true},
      {"a layout no master lists", {{"rIdL", "slideLayout", "../slideLayouts/slideLayout9.xml"}}, false},
      {"no layout", {{"rIdI", "image", "../media/image1.png"}}, false},
  };
  for (const Case &c : cases) {
    renewDocument();
    Deck deck;
    deck.slides = {{"", "<p:cSld/>"}};
    deck.slideRels = c.slideRels;
    ASSERT_EQ(import(deck), 0) << c.what;
    std::vector<std::string> styles = drawingStyles(0);
    EXPECT_EQ(has(styles, "MasterID-2147483649"), c.named) << c.what;
    // A search that finds nothing must leave the style out, not write it with the number 0.
    for (const std::string &name : styles) EXPECT_NE(name, "MasterID-0") << c.what;
  }
}

// Slide 0 keeps the master's mapping, which is recorded as a style name on the drawing. Slide 1
// overrides it, which is recorded as a property of the drawing's attribute rule, and then the
// style name must be missing.
TEST_F(SectionTest, MasterSchemeAndColourMapOverridesOfASlide) {
  Deck deck;
  deck.slides = {{"", "<p:cSld/><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr>"},
                 {"", "<p:cSld/><p:clrMapOvr><a:overrideClrMapping bg1=\"lt2\" tx1=\"nonsense\"/></p:clrMapOvr>"}};
  ASSERT_EQ(import(deck), 0);
  EXPECT_TRUE(has(drawingStyles(0), "MasterScheme"));
  EXPECT_FALSE(has(drawingStyles(1), "MasterScheme"));
  Edr_Object *slide = childAt(root_, 1);
  Edr_Object *drawing = childAt(slide, 0);
  Edr_StyleRule *rule = nullptr;
  // The rule is handed to the caller and is destroyed at the end of the test, after the last look
  // at the property taken from it.
  ASSERT_EQ(Edr_Obj_getGroupAttrStyleRule(doc_, drawing, &rule), 0);
  ASSERT_NE(rule, nullptr);
  // A slide's override has its own property type; the plain colour map property is the one a
  // master uses.
  EXPECT_EQ(Edr_StyleRule_getProperty(rule, Edr_Style_PropertyType_Drawing_clrMap), nullptr);
  Edr_Style_Property *p = Edr_StyleRule_getProperty(rule, Edr_Style_PropertyType_Drawing_clrMapOverride);
  ASSERT_NE(p, nullptr);
  int64_t count = 0, size = 0;
  auto *map = static_cast<const uint32_t *>(Edr_Style_getPropertyArray(p, &count, &size));
  // The map has twelve slots whatever the element spells out: here only bg1 and tx1 are given, and
  // the remaining slots are filled as well.
  ASSERT_EQ(count, 12);
  // bg1 takes lt2; tx1's value names no colour and leaves it at dk1.
  EXPECT_EQ(map[6], 3u);
  EXPECT_EQ(map[10], 0u);
  Edr_StyleRule_destroy(rule);
  Edr_Obj_releaseHandle(doc_, drawing);
  Edr_Obj_releaseHandle(doc_, slide);
}

// All twelve names are mapped to their usual colours. The attribute "bogus" belongs to no slot, so
// it must be ignored without disturbing the others or lengthening the map.
TEST_F(SectionTest, ColourMapOfAMaster) {
  Deck deck;
  deck.masterInside = "<p:cSld><p:spTree/></p:cSld><p:clrMap bg1=\"lt1\" tx1=\"dk1\" bg2=\"lt2\" tx2=\"dk2\" "
                      "accent1=\"accent1\" accent2=\"accent2\" accent3=\"accent3\" accent4=\"accent4\" "
                      "accent5=\"accent5\" accent6=\"accent6\" hlink=\"hlink\" folHlink=\"folHlink\" bogus=\"dk1\"/>";
  ASSERT_EQ(import(deck), 0);
  Edr_Object *masterPage = nullptr;
  // Masters are not children of root_; their page group is looked up by id. Below it the shape is
  // the same as for a slide: the first child is the section and that one's first child is the
  // drawing. The id is above the range of a signed 32-bit number, hence the u suffix.
  ASSERT_EQ(Edr_getMasterPageGroup(doc_, 2147483648u, Ppml_MasterPageKind, &masterPage), 0);
  Edr_Object *slide = childAt(masterPage, 0);
  Edr_Object *drawing = childAt(slide, 0);
  ASSERT_NE(drawing, nullptr);
  Edr_StyleRule *rule = nullptr;
  ASSERT_EQ(Edr_Obj_getGroupAttrStyleRule(doc_, drawing, &rule), 0);
  ASSERT_NE(rule, nullptr);
  Edr_Style_Property *p = Edr_StyleRule_getProperty(rule, Edr_Style_PropertyType_Drawing_clrMap);
  ASSERT_NE(p, nullptr);
  int64_t count = 0, size = 0;
  auto *map = static_cast<const uint32_t *>(Edr_Style_getPropertyArray(p, &count, &size));
  ASSERT_EQ(count, 12);
  // The index is the slot and the value the colour it takes. Slot 6, bg1, holds 1 for lt1, and
  // slot 10, tx1, holds 0 for dk1. This agrees with the override test, where bg1 set to lt2 puts 3
  // in slot 6.
  EXPECT_EQ(std::vector<uint32_t>(map, map + 12), (std::vector<uint32_t>{4, 5, 6, 7, 8, 9, 1, 3, 11, 10, 0, 2}));
  Edr_StyleRule_destroy(rule);
  // A master shows no master shapes of its own.
  uint32_t *atoms = nullptr;
  int hasObjects = 0;
  ASSERT_EQ(Edr_Obj_hasStyle(doc_, drawing, "MasterObjects", &hasObjects), 0);
  EXPECT_EQ(hasObjects, 0);
  Pal_Mem_free(atoms);
  Edr_Obj_releaseHandle(doc_, drawing);
  Edr_Obj_releaseHandle(doc_, slide);
  Edr_Obj_releaseHandle(doc_, masterPage);
}

// The title style spells out two levels, yet gives a rule for each of nine levels. The layout has
// no text styles in its part, so the rules found under its name can only come from its master.
TEST_F(SectionTest, TextStylesGiveNineRulesPerStyleAndLayoutsACopy) {
  Deck deck;
  deck.masterInside = "<p:cSld><p:spTree/></p:cSld><p:txStyles><p:titleStyle><a:lvl1pPr/><a:lvl2pPr/>"
                      "</p:titleStyle></p:txStyles>";
  deck.presentationExtra = "<p:defaultTextStyle><a:defPPr/><a:lvl1pPr/></p:defaultTextStyle>";
  ASSERT_EQ(import(deck), 0);
  // Nine and not more: a style that p:txStyles leaves out, such as the body style, adds no rules.
  EXPECT_EQ(rulesOfSheetWith("MasterID-2147483648"), 9);
  // The layout's copy answers to its own name.
  EXPECT_EQ(rulesOfSheetWith("MasterID-2147483649"), 9);
  // The presentation sheet: the Slide and Drawing rules and eighteen of the default text style.
  EXPECT_EQ(rulesOfSheetWith("Slide"), 20);
  // The count covers the whole sheet, so a second selector from the same sheet must give the same
  // 20.
  EXPECT_EQ(rulesOfSheetWith("NPH"), 20);
}

// The default level asks for centred text and right-to-left direction, and level 1 only for right
// alignment. Level 1 must therefore come out right-aligned but keep the direction, while level 3,
// which the deck does not mention, takes both values from the default level.
TEST_F(SectionTest, LevelRulesMergeTheDefaultLevelAndAreSelectedBySectionPlaceholderAndName) {
  Deck deck;
  deck.masterInside = "<p:cSld><p:spTree/></p:cSld><p:txStyles><p:titleStyle><a:defPPr algn=\"ctr\" rtl=\"1\"/>"
                      "<a:lvl1pPr algn=\"r\"/></p:titleStyle></p:txStyles>";
  ASSERT_EQ(import(deck), 0);
  uint32_t master = 0, ph = 0, title = 0, level1 = 0, level3 = 0;
  // Selectors are stored as atoms. Adding a text that the dictionary already holds is expected to
  // give the atom in use, which is what lets the rules be compared by number below.
  ASSERT_EQ(Edr_Dict_addCharString(doc_, "MasterID-2147483648", &master), 0);
  ASSERT_EQ(Edr_Dict_addCharString(doc_, "PH", &ph), 0);
  ASSERT_EQ(Edr_Dict_addCharString(doc_, "TxTitle", &title), 0);
  ASSERT_EQ(Edr_Dict_addCharString(doc_, "TxLevel-1", &level1), 0);
  ASSERT_EQ(Edr_Dict_addCharString(doc_, "TxLevel-3", &level3), 0);
  Edr_StyleSheet *sheet = nullptr;
  ASSERT_EQ(Edr_StyleSheet_findSheetBySelector(doc_, master, &sheet), 0);
  ASSERT_NE(sheet, nullptr);
  // Counts the level 1 and level 3 rules met in the loop. Without it the alignment checks would
  // pass unnoticed if neither level were in the sheet.
  int seen = 0;
  for (int i = 0; Edr_StyleSheet_getRuleAt(sheet, i) != nullptr; i++) {
    Edr_StyleRule *rule = Edr_StyleSheet_getRuleAt(sheet, i);
    std::vector<uint32_t> selectors;
    // The order of the list matters: section, placeholder, text style and last the level. The
    // comparison below takes the first three as a fixed prefix and uses the last to tell the
    // levels apart.
    for (Edr_StyleSelector *s = rule->selectors; s != nullptr; s = s->next) selectors.push_back(s->atom);
    ASSERT_EQ(selectors.size(), 4u);
    EXPECT_EQ(std::vector<uint32_t>(selectors.begin(), selectors.end() - 1), (std::vector<uint32_t>{master, ph, title}));
    Edr_Style_Property *align = Edr_StyleRule_getProperty(rule, Edr_Style_PropertyType_TextAlign);
    ASSERT_NE(align, nullptr);
    // The level's own value replaces the default level's; the default level's other properties stay.
    if (selectors.back() == level1) {
      EXPECT_EQ(Edr_Style_getPropertyValue(align), Edr_Style_PropertyValue_Right);
      seen++;
    } else if (selectors.back() == level3) {
      EXPECT_EQ(Edr_Style_getPropertyValue(align), Edr_Style_PropertyValue_Center);
      seen++;
    }
    // Checked for each rule, whatever its level, because rtl stands only on the default level and
    // has to reach them all.
    EXPECT_NE(Edr_StyleRule_getProperty(rule, Edr_Style_PropertyType_Direction), nullptr);
    EXPECT_EQ(Edr_StyleRule_getPropertyValue(rule, Edr_Style_PropertyType_Display), Edr_Style_PropertyValue_Block);
  }
  EXPECT_EQ(seen, 2);
  // The rules were borrowed from the sheet, so it is destroyed only after the loop is done with
  // them.
  Edr_StyleSheet_destroy(sheet);
}

// Here the styles sit on the slide and not on the master. The slide is the first in the deck and
// has id 256, so its nine rules are found under "MasterID-256".
TEST_F(SectionTest, TextStylesOfASlideAndAMasterWithout) {
  Deck deck;
  deck.slides = {{"", "<p:cSld/><p:txStyles><p:otherStyle><a:lvl1pPr/></p:otherStyle></p:txStyles>"}};
  ASSERT_EQ(import(deck), 0);
  // A master without text styles has no sheet, and so its layout gets no copy.
  EXPECT_EQ(rulesOfSheetWith("MasterID-2147483648"), 0);
  EXPECT_EQ(rulesOfSheetWith("MasterID-2147483649"), 0);
  // The slide's own styles are selected by its own number.
  EXPECT_EQ(rulesOfSheetWith("MasterID-256"), 9);
}

TEST_F(SectionTest, APresentationWithoutDefaultTextStyleReadsAsOneWithAnEmptyOne) {
  // Without the bare level rules the paragraphs of shapes that are no placeholders would not be blocks.
  Deck deck;
  ASSERT_EQ(import(deck), 0);
  // The same counts as for the deck that does write a p:defaultTextStyle, so leaving the element
  // out must not change the number of rules.
  EXPECT_EQ(rulesOfSheetWith("Slide"), 20);
  EXPECT_EQ(rulesOfSheetWith("NPH"), 20);
}

// Both slides point to the same layout part. Both must carry its name, and the second must find
// the layout already imported and not bring it in again.
TEST_F(SectionTest, SlidesSharingALayoutNameIt) {
  Deck deck;
  deck.slides = {{"", "<p:cSld/>"}, {"", "<p:cSld/>"}};
  ASSERT_EQ(import(deck), 0);
  EXPECT_TRUE(has(drawingStyles(0), "MasterID-2147483649"));
  EXPECT_TRUE(has(drawingStyles(1), "MasterID-2147483649"));
  // The layout was read once: its slide group holds one drawing.
  Edr_Object *masterPage = nullptr;
  // A layout has a page group of its own, found by the layout's id just as a master is found by
  // the master's.
  ASSERT_EQ(Edr_getMasterPageGroup(doc_, 2147483649u, Ppml_MasterPageKind, &masterPage), 0);
  Edr_Object *slide = childAt(masterPage, 0);
  Edr_Object *second = slide != nullptr ? childAt(slide, 1) : nullptr;
  EXPECT_EQ(second, nullptr);
  Edr_Object *drawing = childAt(slide, 0);
  int named = 0;
  // The chain goes one step further up: slides name their layout, and the layout's drawing names
  // the master.
  ASSERT_EQ(Edr_Obj_hasStyle(doc_, drawing, "MasterID-2147483648", &named), 0);
  EXPECT_EQ(named, 1);
  Edr_Obj_releaseHandle(doc_, drawing);
  Edr_Obj_releaseHandle(doc_, second);
  Edr_Obj_releaseHandle(doc_, slide);
  Edr_Obj_releaseHandle(doc_, masterPage);
}

// Runs the same deck with and without a theme on the master. With one, its colours and fonts must
// win over those of the presentation; without one, the presentation's theme must serve. The values
// are read through the style cascade, as they have to arrive at a drawing by inheritance.
TEST_F(SectionTest, AMastersOwnThemeServesItsLayoutsAndTheirSlides) {
  // The drawing's computed accent colour (palette entry 4) and theme font scheme.
  auto themeOf = [&](Edr_Object *drawing, Edr_Style_Color *accent, std::u16string *fonts) {
    // The cascade from the root down to the drawing.
    std::vector<Edr_Object *> chain{drawing};
    // Climbs from the drawing to the top, so the chain runs from the innermost object outwards.
    // Each parent comes with a handle to be released, while the drawing in entry 0 still belongs
    // to the caller.
    for (;;) {
      Edr_Object *parent = nullptr;
      // A fatal assertion here leaves only the lambda. The test goes on with a zero colour and an
      // empty font string, so its own expectations fail as well.
      ASSERT_EQ(Edr_Obj_getParent(doc_, chain.back(), &parent), 0);
      if (parent == nullptr) break;
      chain.push_back(parent);
    }
    Edr_Style_Context *style = nullptr;
    // Walks the chain backwards, because a context is created from that of its parent and the root
    // has to come first. Each parent context is dropped once its child exists, so a single
    // context, that of the drawing, is left at the end. In the first round there is no parent
    // context yet.
    for (auto o = chain.rbegin(); o != chain.rend(); ++o) {
      Edr_Style_Context *child = nullptr;
      ASSERT_EQ(Edr_Style_Context_create(doc_, &child, style, *o), 0);
      Edr_Style_Context_destroy(style);
      style = child;
    }
    // Starts at 1 to leave out the drawing, whose handle the caller releases.
    for (size_t i = 1; i < chain.size(); i++) Edr_Obj_releaseHandle(doc_, chain[i]);
    Edr_Style_Property p;
    Edr_Style_initialiseProperty(&p);
    // The call returns the kind of value and writes the value itself into the bytes of p. The kind
    // must be checked before the pointer is used, since only a palette kind makes it a palette.
    p.value = Edr_Style_getProperty(style, Edr_Style_PropertyType_WenaxPalette, nullptr, p.data.bytes);
    ASSERT_EQ(p.value, Edr_Style_PropertyValue_Kind_Palette);
    const auto *palette = static_cast<const Edr_Style_Palette *>(p.data.pointer);
    // Guards the access to entry 4, which needs at least five colours.
    ASSERT_GT(palette->count, 4);
    *accent = Edr_Style_Palette_colors(palette)[4];
    // The theme arrives as a rule nested in a property, and the font scheme is one of that rule's
    // own properties, so two lookups are needed.
    p.value = Edr_Style_getProperty(style, Edr_Style_PropertyType_WenaxDrawingTheme, nullptr, p.data.bytes);
    ASSERT_EQ(p.value, Edr_Style_PropertyValue_Kind_Rule);
    const Edr_Style_Property *scheme = Edr_StyleRule_getProperty(static_cast<const Edr_StyleRule *>(p.data.pointer),
                                                                 Edr_Style_PropertyType_WenaxFontScheme);
    ASSERT_NE(scheme, nullptr);
    *fonts = std::u16string(scheme->data.string.text, static_cast<size_t>(scheme->data.string.length));
    // The context is destroyed last: the colour and the font text have been copied out by now, and
    // nothing read through the palette or the rule is used afterwards.
    Edr_Style_Context_destroy(style);
  };
  // red is the first byte of the accent expected: 0x4F from the master's 4F81BD, or 0x2D from the
  // presentation's 2DA2BF when the master has no theme.
  struct Case {
    std::string masterTheme;
    uint8_t red;
    std::u16string font;
  } cases[] = {{schemes("4F81BD", "Calibri"), 0x4F, u"Calibri"}, {"", 0x2D, u"Lucida"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.masterTheme.empty() ? "without a theme of its own" : "with a theme of its own");
    renewDocument();
    Deck deck;
    deck.themeElements = schemes("2DA2BF", "Lucida");
    deck.masterTheme = c.masterTheme;
    deck.slides = {{"", "<p:cSld/>"}};
    ASSERT_EQ(import(deck), 0);
    Edr_Object *masterPage = nullptr;
    ASSERT_EQ(Edr_getMasterPageGroup(doc_, 2147483649u, Ppml_MasterPageKind, &masterPage), 0);
    Edr_Object *layoutSlide = childAt(masterPage, 0);
    Edr_Object *slide = childAt(root_, 0);
    // Neither the layout nor the slide has a theme relationship of its own. The layout has to get
    // the theme from its master, and the slide by way of its layout, so both are held to the same
    // values.
    for (Edr_Object *section : {layoutSlide, slide}) {
      Edr_Object *drawing = childAt(section, 0);
      ASSERT_NE(drawing, nullptr);
      Edr_Style_Color accent{};
      std::u16string fonts;
      themeOf(drawing, &accent, &fonts);
      EXPECT_EQ(accent.r, c.red);
      // The scheme is one string with several entries. Only the minor Latin one is looked for, so
      // the other entries and their order do not matter to this test.
      EXPECT_NE(fonts.find(u"+mn-lt:" + c.font), std::u16string::npos) << std::string(fonts.begin(), fonts.end());
      Edr_Obj_releaseHandle(doc_, drawing);
    }
    Edr_Obj_releaseHandle(doc_, slide);
    Edr_Obj_releaseHandle(doc_, layoutSlide);
    Edr_Obj_releaseHandle(doc_, masterPage);
  }
}

// Position 3 is the end of a deck of three: slide 2 is the model and the copy becomes child 3.
// Position 0 has no slide before it: slide 0 is the model all the same, and the copy lands behind
// it as child 1.
TEST_F(SectionTest, AddingASlideCopiesTheStructureOfTheOneBefore) {
  struct Case {
    int32_t position;
    int copyIndex;
    int templateIndex;
    bool colourOverride;
  } cases[] = {{3, 3, 2, true}, {0, 1, 0, false}};
  for (const Case &c : cases) {
    renewDocument();
    Deck deck;
    // The three slides differ on purpose of the checks: slide 1 hides the master's shapes and
    // slide 2 overrides the colour map, so a copy made from the wrong neighbour has other styles
    // or another map.
    deck.slides = {{"", "<p:cSld/>"}, {" showMasterSp=\"0\"", "<p:cSld/>"}, {"", "<p:cSld><p:spTree/></p:cSld><p:clrMapOvr><a:overrideClrMapping bg1=\"dk1\"/></p:clrMapOvr>"}};
    ASSERT_EQ(import(deck), 0);
    ASSERT_EQ(addSection(doc_, c.position), 0) << c.position;
    Edr_Object *copy = childAt(root_, c.copyIndex);
    ASSERT_NE(copy, nullptr);
    // The slides have ids 256 to 258, so the new one gets 259, the next free number, wherever it
    // is inserted.
    EXPECT_EQ(groupId(copy), "259");
    EXPECT_EQ(drawingStyles(c.copyIndex), drawingStyles(c.templateIndex));
    Edr_Object *drawing = childAt(copy, 0);
    ASSERT_NE(drawing, nullptr);
    // The new drawing must have no children of its own.
    EXPECT_FALSE(Edr_Obj_isParent(doc_, drawing));
    // The template drawing's colour map comes with its copy.
    Edr_StyleRule *attributes = nullptr;
    ASSERT_EQ(Edr_Obj_getGroupAttrStyleRule(doc_, drawing, &attributes), 0);
    // A drawing without any attribute rule counts as one without an override, so the pointer is
    // tested first.
    EXPECT_EQ(attributes != nullptr &&
                  Edr_StyleRule_getProperty(attributes, Edr_Style_PropertyType_Drawing_clrMapOverride) != nullptr,
              c.colourOverride);
    Edr_StyleRule_destroy(attributes);
    char16_t *partName = nullptr;
    // Imported sections know the name of their part. A slide added in memory has none in the
    // package, so asking for the property must report an error and not the name of the model's
    // part.
    EXPECT_NE(Edr_Obj_getW3CPropertyString(doc_, copy, u"part", &partName), 0);
    Pal_Mem_free(partName);
    Edr_Obj_releaseHandle(doc_, drawing);
    Edr_Obj_releaseHandle(doc_, copy);
  }
  // Uses the document of the last case, which has four slides by now. A position far past the end
  // is refused with this exact error.
  EXPECT_EQ(addSection(doc_, 99), 1537);
}

// The stored text has the form "type:wipe; direction:u; speed:slow;", in that order whatever the
// order of the attributes. Nothing is stored without an effect element, even if a speed is given.
// A missing or unknown speed reads as fast, and an unknown direction falls back to the effect's
// default: push with "lu" gives l, strips with "l" gives lu, and a wheel with 12 spokes gives
// fourspoke.
TEST_F(SectionTest, TransitionsStoreTheirEffectDirectionAndSpeed) {
  struct Case {
    const char *transition;
    const char *stored;  // "" for none
  } cases[] = {
      {"<p:transition/>", ""},
      {"<p:transition spd=\"slow\"/>", ""},
      {"<p:transition spd=\"slow\"><p:wipe dir=\"u\"/></p:transition>", "type:wipe; direction:u; speed:slow;"},
      {"<p:transition spd=\"med\"><p:split orient=\"vert\" dir=\"in\"/></p:transition>",
       "type:split; direction:vertin; speed:medium;"},
      {"<p:transition><p:split dir=\"in\" orient=\"vert\"/></p:transition>", "type:split; direction:vertin; speed:fast;"},
      {"<p:transition><p:split/></p:transition>", "type:split; direction:horzout; speed:fast;"},
      {"<p:transition><p:split orient=\"diag\" dir=\"in\"/></p:transition>",
       "type:split; direction:horzin; speed:fast;"},
      {"<p:transition><p:fade/></p:transition>", "type:alphafade; direction:any; speed:fast;"},
      {"<p:transition><p:fade thruBlk=\"1\"/></p:transition>", "type:fade; direction:thrublk; speed:fast;"},
      {"<p:transition><p:fade thruBlk=\"0\"/></p:transition>", "type:fade; direction:thrublk; speed:fast;"},
      {"<p:transition><p:cut/></p:transition>", "type:cut; direction:any; speed:fast;"},
      {"<p:transition><p:cut thruBlk=\"true\"/></p:transition>", "type:cut; direction:thrublk; speed:fast;"},
      {"<p:transition><p:wheel spokes=\"4\"/></p:transition>", "type:wheel; direction:fourspoke; speed:fast;"},
      {"<p:transition><p:wheel/></p:transition>", "type:wheel; direction:fourspoke; speed:fast;"},
      {"<p:transition><p:wheel spokes=\"1\"/></p:transition>", "type:wheel; direction:onespoke; speed:fast;"},
      {"<p:transition><p:wheel spokes=\"3\"/></p:transition>", "type:wheel; direction:threespoke; speed:fast;"},
      {"<p:transition><p:wheel spokes=\"8\"/></p:transition>", "type:wheel; direction:eightspoke; speed:fast;"},
      {"<p:transition><p:wheel spokes=\"12\"/></p:transition>", "type:wheel; direction:fourspoke; speed:fast;"},
      {"<p:transition><p:strips dir=\"rd\"/></p:transition>", "type:strips; direction:rd; speed:fast;"},
      {"<p:transition><p:strips dir=\"l\"/></p:transition>", "type:strips; direction:lu; speed:fast;"},
      {"<p:transition><p:zoom/></p:transition>", "type:zoom; direction:out; speed:fast;"},
      {"<p:transition><p:zoom dir=\"in\"/></p:transition>", "type:zoom; direction:in; speed:fast;"},
      {"<p:transition spd=\"veryfast\"><p:dissolve/></p:transition>", "type:dissolve; direction:any; speed:fast;"},
      {"<p:transition advClick=\"0\" advTm=\"3000\" x=\"1\"><p:circle/></p:transition>",
       "type:circle; direction:any; speed:fast;"},
      {"<p:transition><p:blinds dir=\"vert\"/></p:transition>", "type:blinds; direction:vert; speed:fast;"},
      {"<p:transition><p:checker/></p:transition>", "type:checker; direction:horz; speed:fast;"},
      {"<p:transition><p:comb dir=\"diag\"/></p:transition>", "type:comb; direction:horz; speed:fast;"},
      {"<p:transition><p:randomBar dir=\"vert\"/></p:transition>", "type:randombars; direction:vert; speed:fast;"},
      {"<p:transition><p:cover dir=\"ru\"/></p:transition>", "type:cover; direction:ru; speed:fast;"},
      {"<p:transition><p:pull/></p:transition>", "type:pull; direction:l; speed:fast;"},
      {"<p:transition><p:push dir=\"d\"/></p:transition>", "type:push; direction:d; speed:fast;"},
      {"<p:transition><p:push dir=\"lu\"/></p:transition>", "type:push; direction:l; speed:fast;"},
      {"<p:transition><p:diamond/></p:transition>", "type:diamond; direction:any; speed:fast;"},
      {"<p:transition><p:newsflash/></p:transition>", "type:newsflash; direction:any; speed:fast;"},
      {"<p:transition><p:plus/></p:transition>", "type:plus; direction:any; speed:fast;"},
      {"<p:transition><p:random/></p:transition>", "type:random; direction:any; speed:fast;"},
      {"<p:transition><p:wedge/></p:transition>", "type:wedge; direction:any; speed:fast;"},
      // A later effect overrides an earlier one; the sound of the transition is passed over.
      {"<p:transition><p:sndAc><p:stSnd><p:snd r:embed=\"rId9\" name=\"x\"/></p:stSnd></p:sndAc><p:wipe/>"
       "<p:plus/></p:transition>",
       "type:plus; direction:any; speed:fast;"},
      // An effect of an extension namespace has no row: nothing is stored.
      {"<mc:AlternateContent xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\">"
       "<mc:Choice xmlns:p14=\"http://schemas.microsoft.com/office/powerpoint/2010/main\" Requires=\"p14\">"
       "<p:transition spd=\"slow\" p14:dur=\"2000\"><p14:vortex dir=\"r\"/></p:transition></mc:Choice>"
       "<mc:Fallback><p:transition spd=\"slow\"><p:fade/></p:transition></mc:Fallback></mc:AlternateContent>",
       ""},
      {"<p:transition><p:extLst><p:ext uri=\"{1}\"><p:wipe/></p:ext></p:extLst></p:transition>", ""},
  };
  for (const Case &c : cases) {
    renewDocument();
    Deck deck;
    // The transition follows the slide's content directly. In the case with alternate content the
    // fragment declares mc: and p14: itself, and the p:fade of its fallback must not be stored
    // either.
    deck.slides = {{"", std::string("<p:cSld><p:spTree/></p:cSld>") + c.transition}};
    ASSERT_EQ(import(deck), 0) << c.transition;
    EXPECT_EQ(transitionOf(0), c.stored) << c.transition;
  }
}

// Each kind of section has a different effect, so a transition stored on the wrong section would
// show. The slide has two p:transition elements, and the second replaces the first completely.
TEST_F(SectionTest, TransitionsOfMastersAndLayoutsAndTheLaterOfTwo) {
  Deck deck;
  deck.masterInside = "<p:cSld><p:spTree/></p:cSld><p:transition><p:wedge/></p:transition>";
  deck.layoutInside = "<p:cSld><p:spTree/></p:cSld><p:transition spd=\"slow\"><p:zoom dir=\"in\"/></p:transition>";
  deck.slides = {{"", "<p:cSld><p:spTree/></p:cSld><p:transition><p:wipe/></p:transition>"
                      "<p:transition><p:push dir=\"r\"/></p:transition>"}};
  ASSERT_EQ(import(deck), 0);
  EXPECT_EQ(transitionOf(0), "type:push; direction:r; speed:fast;");
  int seen = 0;
  // The callback is a lambda without captures, so that it can be passed as a plain function; the
  // counter reaches it through the data pointer. Returning 0 lets the iteration go on, also for
  // groups of another kind, which are skipped and not counted.
  Edr_iterateMasterPages(
      doc_,
      [](Edr *document, Edr_Object *masterPage, uint32_t, int32_t kind, int *, void *data) -> long {
        if (kind != Ppml_MasterPageKind) return 0;
        Edr_Object *section = nullptr;
        Edr_Obj_getFirstChild(document, masterPage, &section);
        char16_t *part = nullptr, *text = nullptr;
        // The name of the part is what tells the master from the layout here, since both have page
        // groups of the same kind.
        Edr_Obj_getW3CPropertyString(document, section, u"part", &part);
        Edr_Obj_getW3CPropertyString(document, section, u"transition", &text);
        std::string p, t;
        for (const char16_t *c = part; c != nullptr && *c != 0; c++) p += static_cast<char>(*c);
        for (const char16_t *c = text; c != nullptr && *c != 0; c++) t += static_cast<char>(*c);
        if (p.find("slideMaster") != std::string::npos) {
          EXPECT_EQ(t, "type:wedge; direction:any; speed:fast;");
        } else if (p.find("slideLayout") != std::string::npos) {
          EXPECT_EQ(t, "type:zoom; direction:in; speed:slow;");
        }
        (*static_cast<int *>(data))++;
        Pal_Mem_free(part);
        Pal_Mem_free(text);
        Edr_Obj_releaseHandle(document, section);
        return 0;
      },
      &seen);
  // One master and one layout. The count also proves that the callback ran at all, as its
  // expectations would otherwise never be checked.
  EXPECT_EQ(seen, 2);
}

// The builder fills rows from the address given and returns the one behind the last, so the
// difference is the number of rows. A new transition element changes the 23 here and in the loop
// below.
TEST_F(SectionTest, EveryTransitionRowNamesAnElementOfItsOwn) {
  Ppml_SectionTables block{};
  Drml_Parser_TableRow *end = Ppml_Parser_Tables_transition_create(&block, block.rows);
  // Fatal on purpose of the loop: with fewer rows it would read entries that the builder never
  // filled.
  ASSERT_EQ(end - block.rows, 23);
  EXPECT_EQ(block.transition.userDataSize, 12);
  for (int i = 0; i < 23; i++) {
    // A row without a tag id could match no element, which would happen if its element name were
    // not known.
    EXPECT_NE(block.rows[i].tagId, Ooxml_TagId_None) << i;
    EXPECT_EQ(block.rows[i].child, nullptr) << i;
  }
}

// ---- OLE object previews ----------------------------------------------------------------------------------------

// A slide with one embedded object of the shape id, and its VML drawing part.
std::string oleFrame(const char *objectAttributes) {
  // The attributes go in behind "<p:oleObj ", which already ends in a space, so unlike those for
  // part() they need none in front. Lengths are in EMU, 914400 to the inch: the frame is 2 by 1
  // inches, one inch from the left and the top.
  return std::string("<p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/>"
                     "</p:nvGrpSpPr><p:grpSpPr/><p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"4\" name=\"O\"/>"
                     "<p:cNvGraphicFramePr/><p:nvPr/></p:nvGraphicFramePr><p:xfrm><a:off x=\"914400\" y=\"914400\"/>"
                     "<a:ext cx=\"1828800\" cy=\"914400\"/></p:xfrm><a:graphic><a:graphicData "
                     "uri=\"http://schemas.openxmlformats.org/presentationml/2006/ole\"><p:oleObj ") +
         objectAttributes +
         " name=\"Sheet\" progId=\"Excel.Sheet.8\"><p:embed/></p:oleObj></a:graphicData></a:graphic>"
         "</p:graphicFrame></p:spTree></p:cSld>";
}

// Two shapes with different ids. The tests ask for _x0000_s1025 or for an id that neither shape
// has.
constexpr const char *kVml =
    "<xml xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:o=\"urn:schemas-microsoft-com:office:office\">"
    // The object's shape has no outline of its own: what it is drawn into stands without the path services.
    "<v:shape id=\"_x0000_s1025\" style=\"position:absolute;left:0;top:0;width:72pt;height:36pt\"/><v:oval id=\"_x0000_s1030\" style=\"position:absolute;left:0;top:0;width:9pt;"
    "height:9pt\"/></xml>";

// Runs the import with the OLE hook of the presentation code installed. The hooks are shared state
// outside the fixture, so they are saved before each test and put back after it; otherwise later
// tests would run with this hook too.
class OlePreviewTest : public SectionTest {
 protected:
  void SetUp() override {
    SectionTest::SetUp();
    saved_ = *Drawingml_getHooks();
    // Starts from a copy of the current hooks and changes a single entry, so the others keep
    // working during the import.
    Drawingml_Hooks hooks = saved_;
    hooks.processOleObject = Ppml_OLE_OD_processOleObject;
    Drawingml_installHooks(&hooks);
  }
  void TearDown() override {
    // Restored before the base class takes the document down, in the reverse order of SetUp.
    Drawingml_installHooks(&saved_);
    SectionTest::TearDown();
  }

  // The first group below the one given whose type is "ole", claimed; NULL when there is none.
  Edr_Object *findOle(Edr_Object *group) {
    // Searches depth first and looks at a group before going into it, so an outer object group is
    // found before one nested inside it. Children that are not groups are passed over.
    Edr_Object *child = nullptr;
    Edr_Obj_getFirstChild(doc_, group, &child);
    while (child != nullptr) {
      if (Edr_Obj_isGroup(doc_, child)) {
        uint32_t type = 0;
        char *name = nullptr;
        // A type of 0 means that the group has none, and then there is no name to fetch. Both
        // spellings of the name are accepted below.
        if (Edr_Obj_getGroupType(doc_, child, &type) == 0 && type != 0) Edr_Dict_getCharString(doc_, type, &name);
        bool ole = name != nullptr && (std::string(name) == "ole" || std::string(name) == "Ole");
        Pal_Mem_free(name);
        // Returned without a release, since the handle passes to the caller.
        if (ole) return child;
        Edr_Object *inner = findOle(child);
        if (inner != nullptr) {
          // The match is deeper down: its handle goes to the caller, while that of the group on
          // the way to it is released here.
          Edr_Obj_releaseHandle(doc_, child);
          return inner;
        }
      }
      Edr_Object *next = nullptr;
      Edr_Obj_getNextSibling(doc_, child, &next);
      Edr_Obj_releaseHandle(doc_, child);
      child = next;
    }
    return nullptr;
  }
  // Counts direct children of any kind, groups or not, and does not go deeper.
  int childCount(Edr_Object *group) {
    int n = 0;
    Edr_Object *child = nullptr;
    Edr_Obj_getFirstChild(doc_, group, &child);
    while (child != nullptr) {
      n++;
      Edr_Object *next = nullptr;
      Edr_Obj_getNextSibling(doc_, child, &next);
      Edr_Obj_releaseHandle(doc_, child);
      child = next;
    }
    return n;
  }

  // What the object's group holds: -1 without an object group, else its children and, of its last child
  // (the preview group), the type and children.
  struct Preview {
    // -1 and 0 mean different things: no object group was found, or there is one but nothing was
    // put into it. The tests for missing parts rely on this.
    int objectChildren = -1;
    uint32_t previewType = 0;
    // Stays -1 when the object group is empty or its last child is no group, and is 0 for a
    // preview group with nothing drawn in it.
    int previewChildren = -1;
  };
  Preview previewOf(const Deck &deck) {
    Preview out;
    // Not a fatal assertion, because those cannot be used in a function that returns a value.
    // After a failed import the fields usually keep their starting values and the caller's checks
    // fail too.
    EXPECT_EQ(import(deck), 0);
    Edr_Object *slide = childAt(root_, 0);
    Edr_Object *ole = slide != nullptr ? findOle(slide) : nullptr;
    if (ole != nullptr) {
      out.objectChildren = childCount(ole);
      Edr_Object *last = nullptr;
      // The preview group is expected to be added behind whatever the object group already holds,
      // so the last child is the one to look at.
      Edr_Obj_getLastChild(doc_, ole, &last);
      if (last != nullptr && Edr_Obj_isGroup(doc_, last)) {
        Edr_Obj_getGroupType(doc_, last, &out.previewType);
        out.previewChildren = childCount(last);
      }
      Edr_Obj_releaseHandle(doc_, last);
    }
    Edr_Obj_releaseHandle(doc_, ole);
    Edr_Obj_releaseHandle(doc_, slide);
    return out;
  }

  Deck oleDeck(const char *objectAttributes, bool withVml) {
    Deck deck;
    deck.slides = {{"", oleFrame(objectAttributes)}};
    // The relationship is always there, behind the one to the layout. Only the part depends on
    // withVml, so without it the relationship points to a member that the package does not have.
    deck.slideRels.push_back({"rIdV", "vmlDrawing", "../drawings/vmlDrawing1.vml"});
    // The VML part comes with a relationships part, even though that one is empty: without it
    // nothing is drawn, as one of the tests below shows.
    if (withVml)
      deck.extraMembers = {{"ppt/drawings/vmlDrawing1.vml", kVml},
                           {"ppt/drawings/_rels/vmlDrawing1.vml.rels", rels({})}};
    return deck;
  }

  Drawingml_Hooks saved_{};
};

// The drawing goes into one new group without a type inside the object's group. How many children
// the shape gives is left open, as long as there is at least one.
TEST_F(OlePreviewTest, TheShapeOfTheObjectsIdIsDrawnIntoANewGroup) {
  Preview found = previewOf(oleDeck("spid=\"_x0000_s1025\"", true));
  EXPECT_EQ(found.objectChildren, 1);
  EXPECT_EQ(found.previewType, 0u);
  EXPECT_GE(found.previewChildren, 1);
}

// The group is made before it is known whether the shape exists, so an unknown id leaves an empty
// group behind: one child in the object group and none in the preview.
TEST_F(OlePreviewTest, AVmlDrawingWithoutTheIdLeavesTheGroupEmpty) {
  Preview found = previewOf(oleDeck("spid=\"_x0000_s2048\"", true));
  EXPECT_EQ(found.objectChildren, 1);
  EXPECT_EQ(found.previewType, 0u);
  EXPECT_EQ(found.previewChildren, 0);
}

// The object group exists, so the count is 0 and not -1, but no preview group is added.
// previewOf() also checks that the import succeeds.
TEST_F(OlePreviewTest, AMissingVmlPartDrawsNothingAndIsNoError) {
  Preview found = previewOf(oleDeck("spid=\"_x0000_s1025\"", false));
  EXPECT_EQ(found.objectChildren, 0);
}

// The part is there this time, but not its relationships part. The result is the same as for a
// missing part: an object group with no preview group in it.
TEST_F(OlePreviewTest, AVmlDrawingWithoutRelationshipsDrawsNothing) {
  Deck deck = oleDeck("spid=\"_x0000_s1025\"", false);
  deck.extraMembers = {{"ppt/drawings/vmlDrawing1.vml", kVml}};
  Preview found = previewOf(deck);
  EXPECT_EQ(found.objectChildren, 0);
}

// A part that exists but cannot be parsed is an error, unlike one that is missing. This deck has
// no relationships part for the drawing either, and the import must fail all the same.
TEST_F(OlePreviewTest, MalformedVmlFailsTheImport) {
  Deck deck = oleDeck("spid=\"_x0000_s1025\"", false);
  deck.extraMembers = {{"ppt/drawings/vmlDrawing1.vml", "<xml><v:rect id=\"x\"></xml>"}};
  EXPECT_NE(import(deck), 0);
}

// Calls the function directly with nodes made by hand. The first has a shape id but the wrong
// element, the second the right element but no shape id, so each fails exactly one of the two
// conditions.
TEST_F(OlePreviewTest, OnlyAnOleObjectNodeWithAShapeIdIsDrawn) {
  const char *withId[] = {"name", "Sheet", "spid", "_x0000_s1025"};
  const char *withoutId[] = {"name", "Sheet"};
  struct Case {
    const char *what;
    uint32_t tag;
    const char **attributes;
    uint32_t count;
  } cases[] = {
      {"a p:pic", Ooxml_getBuiltInTagId(Ooxml_Ns_PresentationMain, "pic"), const_cast<const char **>(withId), 2},
      {"p:oleObj without spid", Ooxml_getBuiltInTagId(Ooxml_Ns_PresentationMain, "oleObj"),
       const_cast<const char **>(withoutId), 1},
  };
  for (const Case &c : cases) {
    // Attributes are a flat array of names and values in turn, and the count is that of the pairs:
    // four strings make a count of 2.
    NodeMngr_Node node{};
    node.tagId = c.tag;
    node.attributeCount = c.count;
    node.attributes = const_cast<char **>(c.attributes);
    int before = childCount(root_);
    // The NULL arguments are fine only because such a node is turned down before they are needed.
    // The result is 0, as an unsuitable node is no error, and the child count shows that no group
    // was added.
    EXPECT_EQ(Ppml_Ole_processObject(nullptr, &node, root_, nullptr, u"/ppt/drawings/vmlDrawing1.vml"), 0) << c.what;
    EXPECT_EQ(childCount(root_), before) << c.what;
  }
  // A missing node is also turned down quietly, even with no drawing part named.
  EXPECT_EQ(Ppml_Ole_processObject(nullptr, nullptr, root_, nullptr, nullptr), 0);
}

}  // namespace
