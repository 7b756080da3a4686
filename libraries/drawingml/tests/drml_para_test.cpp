// DrawingML paragraph properties: margins, indents and the tab width read in attribute order, alignment,
// bullets in the nested bullet rule, default run properties, line and paragraph spacing, tab stops and the
// level rules of list styles on slides, masters and presentation text styles.
#include "drml_fake_model.h"
#include "drml_harness.h"

#include "drawingml/drml_records.h"
#include "drawingml/drml_text.h"

#include "edr/edr.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "edr/stylesheet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using drml_test::FakeModel;
using drml_test::Host;
using drml_test::sortedRules;

// Parses small shapes and list styles with one paragraph setting varied at a time, and compares
// the style rules they leave in the model with expected text. Paragraph cases go through
// paragraphRule, which cuts one inline rule out of the model dump. List style cases read the
// document's style sheet instead, and the presentation style case reads rules that the test itself
// owns. Rules keep no meaningful order, so both sides are brought into id order before they are
// compared.
constexpr const char *kNs =
    "xmlns:a='http://schemas.openxmlformats.org/drawingml/2006/main' "
    "xmlns:p='http://schemas.openxmlformats.org/presentationml/2006/main'";

class DrmlPara : public drml_test::DrmlPartTest {
 protected:
  // The inline rule of the paragraph whose a:pPr is given.
  std::string paragraphRule(const std::string &pPr) {
    // Callers loop over many cases, and the search below takes the first matching group, so an
    // earlier case's paragraph must not still be in the document.
    newDocument();
    // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
    // returns a string.
    EXPECT_EQ(parsePart(&tables_->sp,
                        std::string("<p:sp ") + kNs + "><p:txBody><a:p>" + pPr + "</a:p></p:txBody></p:sp>",
                        Host::Shape),
              0);
    std::string all = sortedRules(dump());
    size_t at = all.find("group TxLevel-1");
    // Without a paragraph group the whole dump is returned, so the caller's comparison fails and
    // prints what was built.
    if (at == std::string::npos) return all;
    std::string line = all.substr(at, all.find('\n', at) - at);
    size_t brace = line.find(" inline{");
    // Skips the 8 characters of " inline{" and drops the last character of the line, the closing
    // brace. This relies on the inline rule being the last thing on the group's line.
    return brace == std::string::npos ? "" : line.substr(brace + 8, line.size() - brace - 9);
  }
  // The rules of the document's first style sheet, each with its selectors.
  std::vector<std::string> sheetRules(Edr_StyleSheet *sheet) {
    std::vector<std::string> out;
    // The braces make the bare property list look like a rule in a dump, the form sortedRules puts
    // in order.
    for (const Edr_StyleRule *rule = sheet->firstRule; rule != nullptr; rule = rule->next)
      out.push_back(sortedRules("{" + drml_test::dumpRule(rule) + "}"));
    return out;
  }
};

// Lengths come out in 1/65536 inch, from 914400 units to the inch: 342900 / 914400 * 65536 =
// 24576. Without defTabSz the tab width 201 is still set, to one inch, but the offset 202 is
// absent. The expected text is not sorted here, so new cases must list their properties in
// ascending id order.
TEST_F(DrmlPara, MarginsIndentsAndTabsFollowTheAttributeOrder) {
  const struct {
    const char *pPr;
    const char *rule;
  } cases[] = {
      // marL 342900 is 0.375 inch; the tab offset is the margin read before defTabSz.
      {"<a:pPr marL='342900' indent='-342900' defTabSz='914400'/>", "69=24576L 194=-24576L 201=65536L 202=24576L"},
      {"<a:pPr defTabSz='914400' marL='342900'/>", "69=24576L 201=65536L 202=0L"},
      {"<a:pPr defTabSz='-5'/>", "201=0L 202=0L"},
      {"<a:pPr/>", "201=65536L"},
      {"<a:pPr marR='914400' algn='ctr' rtl='1' fontAlgn='t' eaLnBrk='0'/>", "67=65536L 96=@157 174=@139 192=@52 201=65536L"},
      {"<a:pPr algn='dist'/>", "192=@96 201=65536L"},
      {"<a:pPr algn='l' rtl='0' fontAlgn='auto'/>", "96=@43 174=@113 192=@104 201=65536L"},
  };
  for (const auto &c : cases) EXPECT_EQ(paragraphRule(c.pPr), c.rule) << c.pPr;
}

// Of a longer buChar only the first character is kept. A buNone after a buChar changes 61 but
// leaves the nested rule filled. Sizes: 75000 is 75 percent, 75 * 65536 = 4915200, and 1200 is 12
// points, 12 / 72 * 65536 = 10922.67, rounded to 10923.
TEST_F(DrmlPara, BulletsLiveInTheNestedBulletRule) {
  const struct {
    const char *children;
    const char *rule;
  } cases[] = {
      {"<a:buChar char='\xE2\x80\xA2'/>", "61=@107 186=@140 187={58=\"\\u2022\" 167=@0 180=@121 182=@121 193=@0}"},
      {"<a:buChar char='ab'/>", "61=@107 186=@140 187={58=\"a\" 167=@0 180=@121 182=@121 193=@0}"},
      {"<a:buAutoNum type='arabicPeriod' startAt='3'/>", "61=@107 186=@140 187={187=@291}"},
      // Only the first attribute is read.
      {"<a:buAutoNum startAt='3' type='arabicPeriod'/>", "61=@107 186=@140 187={}"},
      {"<a:buAutoNum/>", "187={}"},
      {"<a:buChar char='-'/><a:buNone/>", "61=@46 186=@140 187={58=\"-\" 167=@0 180=@121 182=@121 193=@0}"},
      {"<a:buClr><a:srgbClr val='FF0000'/></a:buClr><a:buSzPct val='75000'/><a:buFont typeface='Symbol'/>",
       "187={173=#FF0000FF 176=\"Symbol\" 177=4915200%8}"},
      {"<a:buSzPts val='1200'/>", "187={177=10923L}"},
      {"<a:buNone/>", "61=@46"},
  };
  for (const auto &c : cases) {
    // Each a:pPr here lacks defTabSz, so the default tab width joins every expected rule.
    std::string expected = sortedRules(std::string("{") + c.rule + " 201=65536L}");
    EXPECT_EQ("{" + paragraphRule(std::string("<a:pPr>") + c.children + "</a:pPr>") + "}", expected) << c.children;
  }
}

// A percentage gives line height kind 1, with 150 * 65536 = 9830400, and points give kind 0, with
// 6 / 72 * 65536 = 5461. A spcPct whose first attribute is not val sets nothing. Tab positions
// round to the nearest unit, so -10 becomes -1 and 1 becomes 0; an unknown or absent alignment
// gives flag 0, as 'l' does.
TEST_F(DrmlPara, SpacingGivesLineHeightsAndTabListsGiveStops) {
  const struct {
    const char *children;
    const char *rule;
  } cases[] = {
      {"<a:lnSpc><a:spcPct val='150000'/></a:lnSpc>", "113=lh(1,9830400,6553600)"},
      {"<a:spcBef><a:spcPts val='600'/></a:spcBef>", "66=lh(0,5461,6553600)"},
      {"<a:spcAft><a:spcPts val='0'/></a:spcAft>", "68=lh(0,0,6553600)"},
      {"<a:lnSpc><a:spcPct other='1' val='150000'/></a:lnSpc>", ""},
      {"<a:tabLst><a:tab pos='914400' algn='ctr'/></a:tabLst>", "203=tabs(65536/1)"},
      {"<a:tabLst><a:tab algn='dec' pos='-10'/><a:tab/><a:tab pos='1' algn='r'/><a:tab pos='2' algn='x'/>"
       "<a:tab pos='3' algn='l'/><a:tab pos='4'/></a:tabLst>",
       "203=tabs(-1/3,0/0,0/2,0/0,0/0,0/0)"},
      {"<a:tabLst/>", ""},
      {"<a:defRPr sz='2400' b='1'><a:latin typeface='Arial'/></a:defRPr>", "177=21845L 182=@47 239=\"Arial\""},
  };
  for (const auto &c : cases) {
    // The separator is added only after a non-empty rule, so that an empty one leaves no stray
    // blank inside the braces.
    std::string rule = std::string(c.rule) + (c.rule[0] != 0 ? " " : "") + "201=65536L";
    EXPECT_EQ("{" + paragraphRule(std::string("<a:pPr>") + c.children + "</a:pPr>") + "}",
              sortedRules("{" + rule + "}"))
        << c.children;
  }
}

// The 100 percent line height, 100 * 65536 = 6553600, is expected on a master and when the root
// group is no slide, but not on an ordinary slide.
TEST_F(DrmlPara, ListStylesMakeLevelRulesWithTheMasterLineHeight) {
  FakeModel model;
  const struct {
    const char *part;
    bool master;
  } cases[] = {{"/ppt/slides/slide1.xml", false}, {"/ppt/slideMasters/slideMaster1.xml", true}, {nullptr, true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.part != nullptr ? c.part : "no slide");
    newDocument();
    Edr_StyleSheet *sheet = nullptr;
    ASSERT_EQ(Edr_StyleSheet_create(doc_, Edr_StyleSheet_Origin_Author, &sheet), 0);
    ASSERT_EQ(Edr_addStyleSheet(doc_, sheet), 0);
    // The root group is made a slide by its type, and its "part" property says which kind. This
    // has to be in place before the parse, which makes the level rules.
    if (c.part != nullptr) {
      uint32_t type = 0;
      ASSERT_EQ(Edr_Dict_addCharString(doc_, "Slide", &type), 0);
      ASSERT_EQ(Edr_Obj_setGroupType(doc_, root_, type), 0);
      ASSERT_EQ(Edr_Obj_setGroupIdString(doc_, root_, u"256", 3), 0);
      ASSERT_EQ(Edr_Obj_setW3CPropertyString(doc_, root_, u"part", qz_test::utf16(c.part).c_str()), 0);
    }
    ASSERT_EQ(parsePart(&tables_->gSp,
                        std::string("<p:spTree ") + kNs +
                            "><p:sp><p:nvSpPr><p:cNvPr id='4' name=''/></p:nvSpPr><p:txBody><a:lstStyle>"
                            "<a:lvl1pPr marL='0'><a:buChar char='o'/></a:lvl1pPr><a:defPPr algn='r'/>"
                            "</a:lstStyle><a:p/></p:txBody></p:sp></p:spTree>",
                        Host::Shape),
              0);
    std::string height = c.master ? " 114=lh(1,6553600,0)" : "";
    // One rule for each level element, in the order of the list style, so lvl1pPr comes before
    // defPPr.
    EXPECT_EQ(sheetRules(sheet),
              (std::vector<std::string>{
                  sortedRules("{69=0L 201=65536L 61=@107 186=@140 187={58=\"o\" 167=@0 180=@121 182=@121 193=@0}" +
                              height + "}"),
                  sortedRules("{192=@138 201=65536L" + height + "}")}));
  }
}

// A presentation text style's frame holds the ten level rules itself; its levels start from plain text.
TEST_F(DrmlPara, PresentationTextStylesStartFromPlainText) {
  // The style's level rules stay the test's; the frame's record only points at them.
  Edr_StyleRule *levels[10] = {};
  for (Edr_StyleRule *&rule : levels) ASSERT_EQ(Edr_StyleRule_create(&rule), 0);
  // The hook runs after the harness has filled the host record, so these pointers are the ones the
  // level elements find.
  onRootStart = [&levels](Drml_Parser *frame) {
    auto *styles = static_cast<Drml_LevelCollector *>(Drml_Parser_userData(frame));
    for (int i = 0; i < 10; i++) styles->levelRules[i] = levels[i];
  };
  ASSERT_EQ(parsePart(&tables_->lvl,
                      std::string("<p:titleStyle ") + kNs + "><a:lvl2pPr algn='ctr'/><a:extra/></p:titleStyle>",
                      Host::Group),
            0);
  // The hook refers to the local array, so it is cleared before that array goes away.
  onRootStart = nullptr;
  // lvl2pPr lands at index 1. Properties 167, 180 and 182 are the plain text start, and 192 comes
  // from algn.
  EXPECT_EQ(sortedRules("{" + drml_test::dumpRule(levels[1]) + "}"),
            sortedRules("{182=@121 180=@121 167=@0 192=@52 201=65536L 114=lh(1,6553600,0)}"));
  // A level the style does not mention stays empty, without even the plain text start.
  EXPECT_EQ(drml_test::dumpRule(levels[0]), "");
  for (Edr_StyleRule *rule : levels) Edr_StyleRule_destroy(rule);
}

}  // namespace
