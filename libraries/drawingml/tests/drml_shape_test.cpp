// Shapes, groups and placeholders: the groups and rules a shape element makes, the placeholder strings and
// group styles, the style names of shapes and of the placeholders they inherit from, the text levels, the
// type of the text body, non-visual properties, locks, SmartArt shapes, and crafted nesting.
#include "drml_fake_model.h"
#include "drml_harness.h"

#include "drawingml/drml_common.h"
#include "drawingml/drml_shape.h"

#include "edr/edr.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/stylerule.h"
#include "edr/stylesheet.h"
#include "ooxml/ooxml_context.h"
#include "pal/mem.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using drml_test::FakeModel;
using drml_test::Host;

// These are the three prefixes that the test markup uses. The string has no leading space, so
// whoever pastes it into a start tag writes a space after the element name first.
constexpr const char *kNs =
    "xmlns:a='http://schemas.openxmlformats.org/drawingml/2006/main' "
    "xmlns:p='http://schemas.openxmlformats.org/presentationml/2006/main' "
    "xmlns:dsp='http://schemas.microsoft.com/office/drawing/2008/diagram'";

// A slide's shape tree holding the shapes.
std::string tree(const std::string &shapes) {
  // Declaring the namespaces once on p:cSld lets the fragments pasted below it use the prefixes
  // without declarations of their own. The shapes go in as raw markup, so they have to be well
  // formed by themselves.
  return std::string("<p:cSld ") + kNs + "><p:spTree>" + shapes + "</p:spTree></p:cSld>";
}

// A p:sp with the non-visual properties given and a text body.
std::string shape(const std::string &nvPr, const std::string &cNvPr = "<p:cNvPr id='4' name='Box'/>") {
  // With the defaults the shape has id 4 and name Box, which is where "#4" and 587="Box" in the
  // expected dumps come from. An empty cNvPr argument leaves the element out altogether. The one
  // empty paragraph is what gives the TxLevel-1 group with its U+2029 text.
  return "<p:sp><p:nvSpPr>" + cNvPr + "<p:cNvSpPr/><p:nvPr>" + nvPr +
         "</p:nvPr></p:nvSpPr><p:spPr/><p:txBody><a:bodyPr/><a:p/></p:txBody></p:sp>";
}

// Checks the model through its text dump: a test parses markup into doc_ and compares either the
// whole dump or one line picked from it. makeSlide has to run before the parse, because names such
// as slide256-sp-12 carry the root's id, and after newDocument, which brings a new root.
class DrmlShape : public drml_test::DrmlPartTest {
 protected:
  // The line of the first group whose dump line contains the text.
  std::string line(const std::string &text) {
    // The search matches anywhere in a line and stops at the first hit, so the text must not occur
    // in an earlier line. Without a hit the result is empty, which a test can use to show that a
    // group is absent.
    std::string all = dump();
    size_t at = all.find(text);
    if (at == std::string::npos) return "";
    size_t start = all.rfind('\n', at);
    // When no newline comes before the hit, it lies on the dump's first line, which starts at 0.
    start = start == std::string::npos ? 0 : start + 1;
    size_t end = all.find('\n', at);
    std::string found = all.substr(start, end - start);
    // Dropping the indentation makes the expected text independent of how deep the group sits.
    return found.substr(found.find_first_not_of(' '));
  }
  // The root becomes a slide, so that the shapes' style names carry its id.
  void makeSlide(const char *id, const char *part) {
    // A failing ASSERT leaves only this helper; the calling test carries on with a root that is
    // partly set up.
    uint32_t type = 0;
    ASSERT_EQ(Edr_Dict_addCharString(doc_, "Slide", &type), 0);
    ASSERT_EQ(Edr_Obj_setGroupType(doc_, root_, type), 0);
    std::u16string text = qz_test::utf16(id);
    ASSERT_EQ(Edr_Obj_setGroupIdString(doc_, root_, text.c_str(), text.size()), 0);
    // The part name tells the kinds of slide apart: below /ppt/slideMasters/ a placeholder is
    // named by its type, while on an ordinary slide the index is used when there is one.
    ASSERT_EQ(Edr_Obj_setW3CPropertyString(doc_, root_, u"part", qz_test::utf16(part).c_str()), 0);
  }
};

TEST_F(DrmlShape, ATitlePlaceholderIsAPlaceholderShapeWithATitleBody) {
  // The root is not made a slide here, so the style name carries slide0. The placeholder has no
  // index, so its type ends the name, giving slide0-ph-title.
  ASSERT_EQ(parsePart(&tables_->gSp, tree(shape("<p:ph type='title'/>")), Host::Shape), 0);
  EXPECT_EQ(dump(),
            "group\n"
            "  group spTree\n"
            "    group .Shape .PH #4 inline{587=\"Box\" 559=@89 471=524288 432=1048576} [PlaceholderType=\"title\"]\n"
            "      group TxTitle #slide0-ph-title inline{61=@46}\n"
            "        group TxLevel-1\n"
            "          group inline{176=\"-lt\"}\n"
            "            text \"\\u2029\"\n");
}

TEST_F(DrmlShape, AShapeWithoutPlaceholderIsNamedByItsSlideAndId) {
  FakeModel model;
  makeSlide("256", "/ppt/slides/slide1.xml");
  // The empty name leaves no 587 property in the rule. The id 12 shows up twice, as the group's id
  // and at the end of the body's style name.
  ASSERT_EQ(parsePart(&tables_->gSp, tree(shape("", "<p:cNvPr id='12' name=''/>")), Host::Shape), 0);
  EXPECT_EQ(line(".NPH"), "group .Shape .NPH #12 inline{471=524288 432=1048576}");
  EXPECT_EQ(line("DefaultText"), "group DefaultText #slide256-sp-12 inline{61=@46}");
}

TEST_F(DrmlShape, MissingSlideAndShapeIdsReadZero) {
  // The second argument drops p:cNvPr, so both numbers in the name fall back to 0.
  ASSERT_EQ(parsePart(&tables_->gSp, tree(shape("", "")), Host::Shape), 0);
  EXPECT_EQ(line("DefaultText"), "group DefaultText #slide0-sp-0 inline{61=@46}");
}

TEST_F(DrmlShape, ConnectorsPicturesAndBackgroundsGetNeitherPlaceholderStyle) {
  std::string part = tree(
      "<p:cxnSp><p:nvCxnSpPr><p:cNvPr id='2' name='Line'/><p:nvPr><p:ph type='body'/></p:nvPr></p:nvCxnSpPr>"
      "<p:spPr/></p:cxnSp>"
      "<p:pic><p:nvPicPr><p:cNvPr id='3' name='Picture'/><p:cNvPicPr/><p:nvPr><p:ph idx='2'/></p:nvPr></p:nvPicPr>"
      "<p:spPr/></p:pic>");
  // The picture shows what a placeholder leaves without a group style: its index and 559=@89 are
  // there, yet neither .PH nor .NPH is.
  ASSERT_EQ(parsePart(&tables_->gSp, part, Host::Shape), 0);
  // The connector's non-visual properties have no row: its placeholder and name are not read.
  EXPECT_EQ(dump(),
            "group\n"
            "  group spTree\n"
            "    group .Shape inline{471=524288 432=1048576}\n"
            "    group .Shape #3 inline{587=\"Picture\" 559=@89 471=524288 432=1048576} [PlaceholderID=\"2\"]\n");
  // A fresh document keeps the two shapes out of the second dump. The background sits beside the
  // shape tree and not in it, so its markup is written out without tree().
  newDocument();
  std::string background = std::string("<p:cSld ") + kNs + "><p:bg><p:bgPr/></p:bg></p:cSld>";
  ASSERT_EQ(parsePart(&tables_->gSp, background, Host::Shape), 0);
  // A background keeps its fill flags untouched.
  EXPECT_EQ(dump(), "group\n  group bg .Shape .Background inline{471=524288}\n");
}

// subTitle, an index alone and a bare p:ph give TxBody, while orient alone counts as no
// placeholder and gives DefaultText, just as leaving out p:ph does.
TEST_F(DrmlShape, TheTextBodyTypeFollowsThePlaceholder) {
  struct Case {
    const char *ph;
    const char *type;
  } cases[] = {
      {"<p:ph type='title'/>", "TxTitle"},
      {"<p:ph type='ctrTitle'/>", "TxTitle"},
      {"<p:ph type='dt'/>", "TxOther"},
      {"<p:ph type='ftr'/>", "TxOther"},
      {"<p:ph type='hdr'/>", "TxOther"},
      {"<p:ph type='sldNum'/>", "TxOther"},
      {"<p:ph type='subTitle'/>", "TxBody"},
      {"<p:ph idx='3'/>", "TxBody"},
      {"<p:ph/>", "TxBody"},
      {"<p:ph orient='vert'/>", "DefaultText"},
      {"", "DefaultText"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.ph);
    // Without a new document the search below could match the body of an earlier case.
    newDocument();
    ASSERT_EQ(parsePart(&tables_->gSp, tree(shape(c.ph)), Host::Shape), 0);
    std::string body = dump();
    // Six spaces fix the depth: the root has none, the tree two, the shape four and its body six.
    // The " #" right after the type also rules out inherited style names in between.
    EXPECT_NE(body.find("      group " + std::string(c.type) + " #"), std::string::npos) << body;
  }
  // Inside a graphic frame a shape without placeholder has other text.
  newDocument();
  // The shape has the same empty properties that gave DefaultText in the last case above, so the
  // frame around it is what changes the type.
  std::string framed = "<p:graphicFrame><a:graphic><a:graphicData><p:oleObj>" + shape("") +
                       "</p:oleObj></a:graphicData></a:graphic></p:graphicFrame>";
  ASSERT_EQ(parsePart(&tables_->gSp, tree(framed), Host::Shape), 0);
  EXPECT_EQ(line("TxOther"), "group TxOther #slide0-sp-4 inline{61=@46}");
}

TEST_F(DrmlShape, ABarePlaceholderIsABodyAndOtherAttributesMakeNone) {
  // Both shapes have id 4 and the name Box, so the placeholder parts of the lines are what tells
  // them apart.
  ASSERT_EQ(parsePart(&tables_->gSp, tree(shape("<p:ph/>") + shape("<p:ph hasCustomPrompt='1'/>")), Host::Shape), 0);
  EXPECT_EQ(line("PlaceholderType"),
            "group .Shape .PH #4 inline{587=\"Box\" 559=@89 471=524288 432=1048576} "
            "[PlaceholderType=\"body\"]");
  // The newline right after the closing brace proves that no placeholder strings follow, and
  // 559=@89 is absent from the rule as well.
  EXPECT_NE(dump().find("group .Shape .NPH #4 inline{587=\"Box\" 471=524288 432=1048576}\n"), std::string::npos);
}

TEST_F(DrmlShape, ShapeIdsAreTakenOnlyFromWhollyDecimalIds) {
  struct Case {
    const char *id;
    const char *group;  // the shape group's line up to its rules
  } cases[] = {{"12", "group .Shape .NPH #12 "}, {"", "group .Shape .NPH #0 "},         {"12a", "group .Shape .NPH "},
               {"a12", "group .Shape .NPH "},    {"99999999999", "group .Shape .NPH "}, {"-3", "group .Shape .NPH "}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.id);
    newDocument();
    ASSERT_EQ(parsePart(&tables_->gSp, tree(shape("", std::string("<p:cNvPr id='") + c.id + "'/>")), Host::Shape), 0);
    std::string group = line(".NPH");
    // Cutting before "inline" leaves the group id, if there is one, and a trailing space. So "12"
    // has to give "#12 ", an empty value reads as 0, and "12a", "-3" and the overlong number give
    // no id at all.
    EXPECT_EQ(group.substr(0, group.find("inline")), c.group);
  }
}

// The upper sixteen bits say which locks were given, the lower sixteen hold their values.
// noGrp='1' noRot='1' noTextEdit='0' makes 0x1050101: mask 0x0105 and values 0x0101, so noTextEdit
// is the bit 0x4, given but off. Which names count depends on the element: noUngrp sets nothing on
// a:spLocks, and noTextEdit sets nothing on a:grpSpLocks.
TEST_F(DrmlShape, LocksGatherTheirMaskAndValueBits) {
  struct Case {
    const char *element;
    const char *holder;
    const char *attributes;
    int32_t bits;  // 0: no property
  } cases[] = {
      {"a:spLocks", "p:cNvSpPr", "noGrp='1'", 0x10001},
      {"a:spLocks", "p:cNvSpPr", "noGrp='0'", 0x10000},
      {"a:spLocks", "p:cNvSpPr", "noGrp='1' noRot='1' noTextEdit='0'", 0x1050101},
      {"a:spLocks", "p:cNvSpPr", "noUngrp='1' other='1'", 0},
      {"a:spLocks", "p:cNvSpPr", "", 0},
      {"a:grpSpLocks", "p:cNvGrpSpPr", "noChangeAspect='1' noUngrp='1'", 0xA000A00},
      {"a:grpSpLocks", "p:cNvGrpSpPr", "noSelectShape='1' noTextEdit='1'", 0x200020},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.attributes);
    newDocument();
    bool group = std::string(c.element) == "a:grpSpLocks";
    std::string nv = std::string(group ? "<p:nvGrpSpPr>" : "<p:nvSpPr>") + "<" + c.holder + "><" + c.element + " " +
                     c.attributes + "/></" + c.holder + ">" + (group ? "</p:nvGrpSpPr>" : "</p:nvSpPr>");
    std::string part = group ? tree("<p:grpSp>" + nv + "</p:grpSp>") : tree("<p:sp>" + nv + "</p:sp>");
    ASSERT_EQ(parsePart(&tables_->gSp, part, Host::Shape), 0);
    std::string all = dump();
    size_t at = all.find("284=");
    // The dump prints the property in decimal, so 0x10001 reads 284=65537. The number ends at a
    // space or at the rule's closing brace. Without the property the string stays empty, as the
    // cases with 0 expect.
    std::string bits = at == std::string::npos ? "" : all.substr(at + 4, all.find_first_of(" }", at) - at - 4);
    EXPECT_EQ(bits, c.bits == 0 ? "" : std::to_string(c.bits)) << all;
  }
}

TEST_F(DrmlShape, PlaceholdersNameTheirChainIntoTheTextBody) {
  FakeModel model;
  makeSlide("256", "/ppt/slides/slide1.xml");
  Edr_Object *layout = model.slide(doc_, root_, "2147483649", "/ppt/slideLayouts/slideLayout2.xml");
  Edr_Object *master = model.slide(doc_, root_, "2147483648", "/ppt/slideMasters/slideMaster1.xml");
  Edr_Object *layoutBody = model.group(doc_, layout, "body");
  Edr_Object *masterBody = model.group(doc_, master, "body");
  // The pairs lead upwards, from the slide to its layout and from the layout to its master, and
  // the placeholders follow the same way. The shape under test has no group yet, so no pair can
  // name it, and the fallback supplies the start of its chain.
  model.masters = {{root_, layout}, {layout, master}};
  model.placeholders = {{layoutBody, masterBody}};
  model.fallbackPlaceholder = layoutBody;
  ASSERT_EQ(parsePart(&tables_->gSp, tree(shape("<p:ph type='body' idx='1'/>")), Host::Shape), 0);
  // The layout placeholder is found by index from a slide whose master is no slide master, the master's by
  // type from the layout.
  EXPECT_EQ(line("TxBody"), "group TxBody .slide2147483649-ph-1 .slide2147483648-ph-body #slide256-ph-1 inline{61=@46}");
  // The shape's own strings keep both the type and the index, though its style name uses just the
  // index.
  EXPECT_EQ(line(".PH"),
            "group .Shape .PH #4 inline{587=\"Box\" 559=@89 471=524288 432=1048576} "
            "[PlaceholderType=\"body\" PlaceholderID=\"1\"]");
}

TEST_F(DrmlShape, OnASlideMasterPlaceholdersAreNamedByType) {
  FakeModel model;
  makeSlide("2147483648", "/ppt/slideMasters/slideMaster1.xml");
  // Both keys are given, and on a master the type wins: the name ends in ph-title and the index 7
  // does not appear in it.
  ASSERT_EQ(parsePart(&tables_->gSp, tree(shape("<p:ph type='title' idx='7'/>")), Host::Shape), 0);
  EXPECT_EQ(line("TxTitle"), "group TxTitle #slide2147483648-ph-title inline{61=@46}");
  newDocument();
  // The new document has a new root, which has to be made a slide master again.
  makeSlide("2147483648", "/ppt/slideMasters/slideMaster1.xml");
  // There an index alone does not key the name.
  ASSERT_EQ(parsePart(&tables_->gSp, tree(shape("<p:ph idx='7'/>")), Host::Shape), 0);
  // The name falls back to the shape's id, 4, yet the body is still typed as that of a
  // placeholder.
  EXPECT_EQ(line("TxBody"), "group TxBody #slide2147483648-sp-4 inline{61=@46}");
}

TEST_F(DrmlShape, APlaceholderOnASlideWithoutIdEndsThePlaceholderWork) {
  FakeModel model;
  makeSlide("256", "/ppt/slides/slide1.xml");
  Edr_Object *anonymous = model.slide(doc_, root_, "", "/ppt/slideLayouts/slideLayout1.xml");
  // The first step of the chain leads to the slide without an id, so no style name can be built
  // for that ancestor.
  model.fallbackPlaceholder = model.group(doc_, anonymous, "title");
  ASSERT_EQ(parsePart(&tables_->gSp, tree(shape("<p:ph type='title'/>")), Host::Shape), 0);
  // The named string stays; the group style, the style name and the body's type do not come.
  EXPECT_EQ(line("#4 inline"),
            "group .Shape #4 inline{587=\"Box\" 559=@89 471=524288 432=1048576} "
            "[PlaceholderType=\"title\"]");
  EXPECT_EQ(line("TxTitle"), "");
}

TEST_F(DrmlShape, AChainOfPlaceholdersStopsAfterNine) {
  FakeModel model;
  makeSlide("256", "/ppt/slides/slide1.xml");
  Edr_Object *layout = model.slide(doc_, root_, "300", "/ppt/slideLayouts/slideLayout1.xml");
  Edr_Object *looping = model.group(doc_, layout, "title");
  // A placeholder that inherits from itself.
  model.placeholders = {{looping, looping}};
  model.fallbackPlaceholder = looping;
  ASSERT_EQ(parsePart(&tables_->gSp, tree(shape("<p:ph type='title'/>")), Host::Shape), 0);
  std::string names;
  // Each step leads back to the same placeholder, so the limit alone ends the walk. The nine equal
  // names stand for the ancestors; the shape's own name is not among them and comes as the id.
  for (int i = 0; i < 9; i++) names += " .slide300-ph-title";
  EXPECT_EQ(line("TxTitle"), "group TxTitle" + names + " #slide256-ph-title inline{61=@46}");
}

// Fills the shape's first and default text levels, as a list style does.
void fillLevels(Drml_Parser *frame, const char **) {
  // The handler sits on a:lstStyle, so the parent frame is the text body and the one above it is
  // the shape. The cast holds for that nesting alone; mounted elsewhere it would take another
  // element's record for a Drml_ShapeRecord.
  auto *shape = static_cast<Drml_ShapeRecord *>(Drml_Parser_userData(Drml_Parser_parent(Drml_Parser_parent(frame))));
  // Slot 0 turns into the selector TxLevel-1, and slot 9 is the default level, which gets no level
  // selector. The sizes 100 and 109 tell the two rules apart in the style sheet.
  for (int level : {0, 9}) {
    Edr_StyleRule_create(&shape->levelRules[level]);
    Edr_Style_Property p;
    Edr_Style_initialiseProperty(&p);
    Edr_Style_setPropertyNumber(&p, Edr_Style_PropertyType_FontSize, 100 + level);
    Edr_StyleRule_addProperty(shape->levelRules[level], &p);
  }
  Edr_StyleRule_create(&shape->levelRules[4]);  // empty: dropped
}

// The row is returned by address, so a test that sets its start handler changes the table which
// the parse then uses. ADD_FAILURE marks the test as failed without leaving it, hence the null
// result and the ASSERT_NE at the callers.
Drml_Parser_TableRow *rowOf(Drml_Parser_TableNode &node, uint32_t ns, const char *local) {
  Ooxml_TagId tag = Ooxml_getBuiltInTagId(ns, local);
  for (int64_t i = 0; i < node.rowCount; i++)
    if (node.rows[i].tagId == tag) return &node.rows[i];
  ADD_FAILURE() << local;
  return nullptr;
}

// Writes a rule as its selector names followed by its properties, such as "slide0-ph-body
// TxLevel-1 {177=100}". An atom for which no name comes back shows as "?".
std::string selectors(Edr *doc, const Edr_StyleRule *rule) {
  std::string text;
  for (const Edr_StyleSelector *s = rule->selectors; s != nullptr; s = s->next) {
    char *name = nullptr;
    Edr_Dict_getCharString(doc, s->atom, &name);
    text += std::string(text.empty() ? "" : " ") + (name != nullptr ? name : "?");
    Pal_Mem_free(name);
  }
  return text + " {" + drml_test::dumpRule(rule) + "}";
}

TEST_F(DrmlShape, TextLevelsGoToTheFirstStyleSheetUnderTheShapesName) {
  Edr_StyleSheet *sheet = nullptr;
  ASSERT_EQ(Edr_StyleSheet_create(doc_, Edr_StyleSheet_Origin_Author, &sheet), 0);
  ASSERT_EQ(Edr_addStyleSheet(doc_, sheet), 0);  // the document takes the reference
  Drml_Parser_TableRow *lstStyle = rowOf(tables_->txBody, Ooxml_Ns_DrawingMain, "lstStyle");
  ASSERT_NE(lstStyle, nullptr);
  // The handler is replaced before the parse, so that the levels hold known rules while the
  // a:lstStyle in the markup stays empty.
  lstStyle->start = fillLevels;
  std::string part = tree(
      "<p:sp><p:nvSpPr><p:cNvPr id='4'/><p:nvPr><p:ph type='body'/></p:nvPr></p:nvSpPr>"
      "<p:txBody><a:lstStyle/></p:txBody></p:sp>");
  ASSERT_EQ(parsePart(&tables_->gSp, part, Host::Shape), 0);
  std::vector<std::string> rules;
  for (const Edr_StyleRule *rule = sheet->firstRule; rule != nullptr; rule = rule->next)
    rules.push_back(selectors(doc_, rule));
  // The first level's rule carries two selectors, the shape's name and the level, while the
  // default level's rule carries the shape's name alone.
  EXPECT_EQ(rules, (std::vector<std::string>{"slide0-ph-body TxLevel-1 {177=100}", "slide0-ph-body {177=109}"}));
}

TEST_F(DrmlShape, ShapesOfASmartArtFrameHaveNoIdsAndAreCollected) {
  FakeModel model;
  ooxml_.smartArt = static_cast<Ooxml_SmartArtInfo *>(Pal_Mem_calloc(1, sizeof(Ooxml_SmartArtInfo)));
  ASSERT_NE(ooxml_.smartArt, nullptr);
  // calloc leaves the counter at 0. Setting active is what makes the parse treat the shapes as
  // part of a diagram.
  ooxml_.smartArt->active = 1;
  Drml_Parser_TableRow *lstStyle = rowOf(tables_->txBody, Ooxml_Ns_DrawingMain, "lstStyle");
  ASSERT_NE(lstStyle, nullptr);
  lstStyle->start = fillLevels;
  Edr_StyleSheet *sheet = nullptr;
  ASSERT_EQ(Edr_StyleSheet_create(doc_, Edr_StyleSheet_Origin_Author, &sheet), 0);
  ASSERT_EQ(Edr_addStyleSheet(doc_, sheet), 0);
  // The first shape brings a text body to look at, the second a list style whose levels reach the
  // style sheet.
  std::string part =
      tree(shape("") + "<p:sp><p:nvSpPr><p:cNvPr id='9'/></p:nvSpPr><p:txBody><a:lstStyle/></p:txBody></p:sp>");
  ASSERT_EQ(parsePart(&tables_->gSp, part, Host::Shape), 0);
  EXPECT_EQ(dump().find("#9"), std::string::npos) << dump();
  // Only a graphic frame records its save tag inside a diagram.
  EXPECT_TRUE(model.saveTags.empty());
  EXPECT_EQ(ooxml_.smartArt->count, 3u);  // the tree and the two shapes, and nothing of the text bodies
  EXPECT_EQ(line("DefaultText"), "group DefaultText inline{61=@46}");
  ASSERT_NE(sheet->firstRule, nullptr);
  // Outside a diagram the same level also carries the shape's name as a selector. Here the shape
  // has no id to build a name from, so the level stands alone.
  EXPECT_EQ(selectors(doc_, sheet->firstRule), "TxLevel-1 {177=100}");
  Ooxml_Context_releaseSmartArtInfo(&ooxml_);
}

TEST_F(DrmlShape, ASmartArtDrawingShapeKeepsItsTextAsASiblingShape) {
  ooxml_.smartArt = static_cast<Ooxml_SmartArtInfo *>(Pal_Mem_calloc(1, sizeof(Ooxml_SmartArtInfo)));
  ASSERT_NE(ooxml_.smartArt, nullptr);
  ooxml_.smartArt->active = 1;
  std::string part = tree(
      "<dsp:sp><dsp:nvSpPr><dsp:cNvPr id='0' name=''/></dsp:nvSpPr><dsp:spPr/>"
      "<dsp:txBody><a:p/></dsp:txBody></dsp:sp>");
  // The body's group is expected after the shape's group and at the same depth, not below it. The
  // id 0 in the markup leaves no "#0" on the shape.
  ASSERT_EQ(parsePart(&tables_->gSp, part, Host::Shape), 0);
  EXPECT_EQ(dump(),
            "group\n"
            "  group spTree\n"
            "    group .Shape .NPH inline{471=524288 432=1048576}\n"
            "    group TxBody .Shape inline{434=0 433=#00000000 391=0 390=#00000000}\n"
            "      group\n"
            "        group TxLevel-1\n"
            "          group inline{176=\"-lt\"}\n"
            "            text \"\\u2029\"\n");
  // The three entries are the tree, the shape and the sibling that took its text.
  EXPECT_EQ(ooxml_.smartArt->count, 3u);
  Ooxml_Context_releaseSmartArtInfo(&ooxml_);
}

TEST_F(DrmlShape, GroupsMakeUntypedGroupsAndRecordTheirSaveTags) {
  FakeModel model;
  std::string part = tree(
      "<p:grpSp><p:nvGrpSpPr><p:cNvPr id='7' name='Group 6'/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>"
      "<p:grpSpPr/>" +
      shape("") + "</p:grpSp>");
  ASSERT_EQ(parsePart(&tables_->gSp, part, Host::Shape), 0);
  // The group element gets its id and name but neither a type nor the .Shape style. The shape
  // inside it is still named by the slide and its own id, with nothing of the group in the name.
  EXPECT_EQ(dump(),
            "group\n"
            "  group spTree\n"
            "    group #7 inline{587=\"Group 6\"}\n"
            "      group .Shape .NPH #4 inline{587=\"Box\" 471=524288 432=1048576}\n"
            "        group DefaultText #slide0-sp-4 inline{61=@46}\n"
            "          group TxLevel-1\n"
            "            group inline{176=\"-lt\"}\n"
            "              text \"\\u2029\"\n");
  uint32_t spTree = Ooxml_getBuiltInTagId(Ooxml_Ns_PresentationMain, "spTree");
  uint32_t grpSp = Ooxml_getBuiltInTagId(Ooxml_Ns_PresentationMain, "grpSp");
  uint32_t sp = Ooxml_getBuiltInTagId(Ooxml_Ns_PresentationMain, "sp");
  // The tags come in document order, an outer element before the ones inside it.
  EXPECT_EQ(model.saveTags, (std::vector<uint32_t>{spTree, grpSp, sp}));
}

TEST_F(DrmlShape, CraftedNestingReadsNoRecordOfAnotherElement) {
  // A placeholder straight in the non-visual properties, a name straight in the shape and locks outside
  // their holder would otherwise reach the records of the tree and the shape.
  std::string part = tree(
      "<p:sp><p:nvSpPr><p:ph type='title'/><a:spLocks noGrp='1'/></p:nvSpPr></p:sp>"
      "<p:sp><p:nvSpPr><p:nvPr><p:nvPr><p:ph type='title'/></p:nvPr></p:nvPr></p:nvSpPr></p:sp>"
      "<p:sp><p:nvSpPr><p:cNvSpPr><p:cNvPr id='3' name='x'/></p:cNvSpPr></p:nvSpPr></p:sp>");
  // The second shape doubles p:nvPr around its placeholder. None of the three has a text body, so
  // each comes out as a bare .NPH group without id, name or placeholder string.
  ASSERT_EQ(parsePart(&tables_->gSp, part, Host::Shape), 0);
  EXPECT_EQ(dump(),
            "group\n"
            "  group spTree\n"
            "    group .Shape .NPH inline{471=524288 432=1048576}\n"
            "    group .Shape .NPH inline{471=524288 432=1048576}\n"
            "    group .Shape .NPH inline{471=524288 432=1048576}\n");
}

TEST_F(DrmlShape, ContextsCopiedFromAShapeKeepNoPlaceholderOrTextShapeOfTheirOwn) {
  // A placeholder of the tree's host and of a shape's text-shape copy: neither record frees what it would
  // hold, and the copy's placeholder would replace (and free) the shape's own.
  std::string part = tree("<p:nvSpPr><p:nvPr><p:ph idx='5'/></p:nvPr></p:nvSpPr>"
                          "<p:sp><p:nvSpPr><p:cNvPr id='4'/><p:nvPr><p:ph idx='1'/></p:nvPr></p:nvSpPr>"
                          "<a:txSp><p:nvSpPr><p:nvPr><p:ph idx='2'/></p:nvPr></p:nvSpPr><dsp:txBody/></a:txSp></p:sp>");
  // The cut takes away the p:spTree wrapper that tree() added, 10 being the length of its start
  // tag. That puts the first p:nvSpPr straight under p:cSld, the host of the tree.
  ASSERT_EQ(parsePart(&tables_->gSp, std::string("<p:cSld ") + kNs + ">" +
                                         part.substr(part.find("<p:spTree>") + 10, part.rfind("</p:spTree>") -
                                                                                        part.find("<p:spTree>") - 10) +
                                         "</p:cSld>",
                      Host::Shape),
            0);
  // Of the indexes 5, 1 and 2 just the shape's own 1 remains, and the dsp:txBody of the copy
  // leaves no group.
  EXPECT_EQ(dump(),
            "group\n"
            "  group .Shape .PH #4 inline{559=@89 471=524288 432=1048576} [PlaceholderID=\"1\"]\n");
}

TEST_F(DrmlShape, AShapeOutsideAnyShapeContextFails) {
  // As the root of the parse a shape has nothing to hang its group on.
  EXPECT_EQ(parsePart(&tables_->gSp, std::string("<p:sp ") + kNs + "/>", Host::AsRoot), 16);
  EXPECT_EQ(dump(), "group\n");
}

// A start handler takes just the frame and the attributes, so the object to insert after reaches
// afterStart through this global. The test sets it before the parse.
Edr_Object *g_after = nullptr;
void wrappedStart(Drml_Parser *frame, const char **attributes) {
  // With no object to insert after, the groups go to the end of the parent. The two names become
  // an outer and an inner group.
  Drml_gSpStartCommon(frame, attributes, nullptr, "tableRowGroup", "tableRow", 0);
}
void afterStart(Drml_Parser *frame, const char **attributes) {
  Drml_spStartCommon(frame, attributes, g_after, "after", 1);
}

TEST_F(DrmlShape, ImportersStartShapesAfterAGivenObjectAndInWrappers) {
  FakeModel model;
  // Of two plain groups the first is the anchor, so a shape placed right after it can be told from
  // one appended at the end.
  g_after = model.group(doc_, root_, nullptr);
  model.group(doc_, root_, nullptr);
  Drml_Parser_TableRow rows[] = {
      {Ooxml_getBuiltInTagId(Ooxml_Ns_PresentationMain, "sp"), wrappedStart, Drml_groupEnd, nullptr},
      {Ooxml_getBuiltInTagId(Ooxml_Ns_PresentationMain, "pic"), afterStart, Drml_groupEnd, nullptr},
  };
  Drml_Parser_TableNode node{sizeof(Drml_ShapeRecord), nullptr, 2, rows};
  ASSERT_EQ(parsePart(&node, std::string("<x ") + kNs + "><p:sp/><p:pic/></x>", Host::Shape), 0);
  // p:sp is parsed first and yet comes last, while p:pic lands between the two groups made
  // beforehand.
  EXPECT_EQ(dump(),
            "group\n"
            "  group\n"
            "  group after .Shape inline{471=524288 432=1048576}\n"
            "  group\n"
            "  group tableRowGroup\n"
            "    group tableRow\n");
}

}  // namespace
