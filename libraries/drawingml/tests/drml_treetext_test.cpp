// The tree-based text reader: paragraphs of node trees with their levels, runs, breaks, fields and marks, the
// markup kept for the writer, paragraph and run properties in every mode, and list styles as sheet rules,
// over small trees and over the list styles of the corpus's slide masters.
#include "drml_harness.h"

#include "drawingml/drawingml_hooks.h"
#include "drawingml/drml_common.h"
#include "drawingml/drml_text.h"
#include "drawingml/drml_theme.h"

#include "edr/edr.h"
#include "edr/stylerule.h"
#include "edr/stylesheet.h"
#include "pal/mem.h"
#include "pal/time.h"
#include "pal/ustr.h"
#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using drml_test::DrmlPartTest;
using drml_test::NodeTree;

constexpr const char *kNamespaces =
    " xmlns:a='http://schemas.openxmlformats.org/drawingml/2006/main'"
    " xmlns:r='http://schemas.openxmlformats.org/officeDocument/2006/relationships'";

// An element of the DrawingML namespace with the declarations on it.
std::string drawing(const std::string &element, const std::string &attributes, const std::string &inner) {
  return "<a:" + element + kNamespaces + (attributes.empty() ? "" : " " + attributes) + ">" + inner + "</a:" + element +
         ">";
}

// A property node's attributes and children, the reader's mode, and the rule it makes as printed.
struct PropertiesCase {
  const char *attributes;
  const char *inner;
  int32_t mode;
  const char *rule;
};

// The printer the presentation writer installs, as a stand-in: the element's tag and attributes.
long printNode(const NodeMngr_Node *node, char16_t **text, Ooxml_Context *, const char *const *prefixes) {
  std::string printed = std::string(prefixes[Ooxml_Ns_DrawingMain]) + ":" + std::to_string(node->tagId & 0xFFFFFF);
  for (uint32_t i = 0; i < node->attributeCount; i++)
    printed += std::string(" ") + node->attributes[2 * i] + "=" + node->attributes[2 * i + 1];
  *text = ustrdupchar(printed.c_str());
  return *text != nullptr ? 0 : 1;
}

class DrmlTreeText : public DrmlPartTest {
 protected:
  void SetUp() override {
    DrmlPartTest::SetUp();
    saved_ = *Drawingml_getHooks();
  }
  void TearDown() override {
    Drawingml_installHooks(&saved_);
    Pal_setFixedTime(nullptr);
    DrmlPartTest::TearDown();
  }
  // The paragraph read from the text, and the model below the root.
  std::string paragraph(const std::string &inner, const std::string &attributes = "", int32_t slide = 0,
                        long expected = 0) {
    const NodeMngr_Node *p = tree_.parse(drawing("p", attributes, inner));
    EXPECT_NE(p, nullptr);
    EXPECT_EQ(DrawingML_processText(&ooxml_, theme_, slide, p, root_), expected) << inner;
    return dump();
  }
  // The rule the reader makes of the properties element, sorted, or its error.
  std::string rule(bool paragraphProperties, const std::string &element, int32_t mode) {
    const NodeMngr_Node *node = tree_.parse(element);
    Edr_StyleRule *made = reinterpret_cast<Edr_StyleRule *>(1);
    long err = paragraphProperties ? DrawingML_read_paraProps(&ooxml_, theme_, node, &made, mode)
                                   : DrawingML_read_charProps(&ooxml_, theme_, node, &made, mode);
    if (err != 0) {
      EXPECT_EQ(made, nullptr);
      return "error " + std::to_string(err);
    }
    std::string text = drml_test::sortedRules("inline{" + drml_test::dumpRule(made) + "}");
    Edr_StyleRule_destroy(made);
    return text.substr(7, text.size() - 8);
  }
  std::string paraProps(const std::string &attributes, const std::string &inner, int32_t mode) {
    return rule(true, drawing("pPr", attributes, inner), mode);
  }
  std::string charProps(const std::string &attributes, const std::string &inner, int32_t mode) {
    return rule(false, drawing("rPr", attributes, inner), mode);
  }
  // A theme with a font scheme of a major and a minor Latin face.
  void useTheme() {
    fonts_[0] =
        Drawingml_Theme_Font{Ooxml_getBuiltInTagId(Ooxml_Ns_DrawingMain, "majorFont"), "Major Face", nullptr, nullptr};
    fonts_[1] =
        Drawingml_Theme_Font{Ooxml_getBuiltInTagId(Ooxml_Ns_DrawingMain, "minorFont"), "Minor Face", nullptr, nullptr};
    themeRecord_.fonts = fonts_;
    themeRecord_.fontCount = 2;
    theme_ = &themeRecord_;
  }

  NodeTree tree_{ooxml_.dictionaries};
  Drawingml_Hooks saved_{};
  Drawingml_Theme themeRecord_{};
  Drawingml_Theme_Font fonts_[2] = {};
  const Drawingml_Theme *theme_ = nullptr;
};

TEST_F(DrmlTreeText, ParagraphsAreTypedByTheirLevelAndEndInTheirMark) {
  EXPECT_EQ(drml_test::sortedRules(paragraph("<a:pPr lvl='2'/><a:r><a:t>Hi</a:t></a:r>")),
            "group\n"
            "  group TxLevel-3 inline{61=@46 201=65536L}\n"
            "    group\n"
            "      text \"Hi\"\n"
            "    group\n"
            "      text \"\\u2029\"\n");
  newDocument();
  // Without a:pPr the paragraph has level 1 and no rule of its own; a paragraph without children still has
  // its mark.
  EXPECT_EQ(paragraph(""), "group\n  group TxLevel-1\n    group\n      text \"\\u2029\"\n");
}

TEST_F(DrmlTreeText, BadParagraphsMakeNothing) {
  struct Case {
    const char *element;
    const char *inner;
    long error;
  } cases[] = {
      {"p", "<a:r><a:t>x</a:t></a:r><a:pPr/>", Drml_Err_Malformed},
      {"p", "<a:pPr lvl='9'/>", 32769},
      {"p", "<a:pPr lvl='-2'/>", 32769},
      {"r", "<a:t>x</a:t>", 32769},
  };
  for (const Case &c : cases) {
    const NodeMngr_Node *node = tree_.parse(drawing(c.element, "", c.inner));
    EXPECT_EQ(DrawingML_processText(&ooxml_, nullptr, 0, node, root_), c.error) << c.inner;
    EXPECT_EQ(dump(), "group\n") << c.inner;
  }
  const NodeMngr_Node *p = tree_.parse(drawing("p", "", ""));
  EXPECT_EQ(DrawingML_processText(nullptr, nullptr, 0, p, root_), 32769);
  EXPECT_EQ(DrawingML_processText(&ooxml_, nullptr, 0, nullptr, root_), 32769);
  EXPECT_EQ(DrawingML_processText(&ooxml_, nullptr, 0, p, nullptr), 32769);
  // A level of -1 is the default level.
  EXPECT_EQ(paragraph("<a:pPr lvl='-1'/>").substr(0, 23), "group\n  group TxLevel-0");
}

TEST_F(DrmlTreeText, BreaksFieldsAndEmptyTextBecomeRuns) {
  int64_t noon = 1790769600;  // Wednesday 2026-09-30 12:00:00 UTC
  Pal_setFixedTime(&noon);
  struct tm local {};
  ASSERT_NE(Pal_localtime(&local, &noon), nullptr);
  char16_t *expected = nullptr;
  ASSERT_EQ(Drml_getDateFormat(1, "en-US", &local, &expected), 1);
  std::string date = qz_test::utf8(expected);
  Pal_Mem_free(expected);
  EXPECT_EQ(paragraph("<a:r><a:t>a</a:t></a:r><a:br/><a:r><a:t></a:t></a:r>"
                      "<a:fld type='slidenum'><a:t>&lt;#&gt;</a:t></a:fld>"
                      "<a:fld type='slidenum'><a:t>\xE2\x80\xB9#\xE2\x80\xBA</a:t></a:fld>"
                      "<a:fld type='slidenum'><a:t>#</a:t></a:fld>"
                      "<a:fld type='datetime1'><a:rPr lang='en-US'/><a:t>old</a:t></a:fld>"
                      "<a:fld type='datetime'><a:t>as written</a:t></a:fld>",
                      "", 4),
            "group\n  group TxLevel-1\n"
            "    group\n      text \"a\"\n"
            "    group\n      text \"\\u000A\"\n"
            "    group\n      text \"4\"\n"
            "    group\n      text \"4\"\n"
            "    group\n      text \"#\"\n"
            "    group\n      text \"" +
                date +
                "\"\n"
                "    group\n      text \"as written\"\n"
                "    group\n      text \"\\u2029\"\n");
  EXPECT_EQ(date, "09/30/2026");
}

TEST_F(DrmlTreeText, TheMarkLooksLikeTheTextBeforeItUnlessABreakEndedIt) {
  struct Case {
    const char *inner;
    const char *mark;
  } cases[] = {
      // Text after the last break, or no break: the last run's properties.
      {"<a:r><a:rPr sz='1000'/><a:t>x</a:t></a:r><a:endParaRPr sz='3000'/>", "177=9102L"},
      {"<a:br/><a:r><a:rPr sz='1000'/><a:t>x</a:t></a:r><a:endParaRPr sz='3000'/>", "177=9102L"},
      // A break last: the end-of-paragraph properties.
      {"<a:r><a:rPr sz='1000'/><a:t>x</a:t></a:r><a:br/><a:endParaRPr sz='3000'/>", "177=27307L"},
      // No text at all: the end-of-paragraph properties, as the empty line's.
      {"<a:endParaRPr sz='3000'/>", "177=27307L"},
      {"<a:r><a:t>x</a:t></a:r><a:endParaRPr sz='3000'/>", ""},
  };
  for (const Case &c : cases) {
    newDocument();
    std::string text = paragraph(c.inner);
    size_t mark = text.rfind("    group");
    std::string line = text.substr(mark, text.find('\n', mark) - mark);
    EXPECT_EQ(line, c.mark[0] != 0 ? std::string("    group inline{") + c.mark + "}" : "    group") << c.inner;
  }
}

TEST_F(DrmlTreeText, WorkbookTextCountsElementsWithoutTextAsBreaks) {
  ooxml_.mimeCode = 57;
  std::string text = paragraph("<a:r><a:rPr sz='1000'/><a:t>x</a:t></a:r><a:endParaRPr sz='3000'/>");
  EXPECT_NE(text.find("    group inline{177=27307L}\n      text \"\\u2029\""), std::string::npos) << text;
}

TEST_F(DrmlTreeText, TheWritersHooksKeepTheMarkupAndThePrivateData) {
  std::string inner = "<a:pPr algn='ctr'/><a:r><a:rPr b='1'/><a:t>x</a:t></a:r><a:endParaRPr sz='900'/>";
  // Without the printer nothing is kept.
  std::string plain = paragraph(inner);
  EXPECT_EQ(plain.find('['), std::string::npos) << plain;
  static int attached = 0;
  attached = 0;
  Drawingml_Hooks hooks = saved_;
  hooks.saveXmlToString = printNode;
  hooks.attachParaPrivData = [](Edr *, Edr_Object *) -> long {
    attached++;
    return 0;
  };
  Drawingml_installHooks(&hooks);
  newDocument();
  std::string kept = paragraph(inner);
  uint32_t pPr = Ooxml_getBuiltInTagId(Ooxml_Ns_DrawingMain, "pPr") & 0xFFFFFF;
  uint32_t endParaRPr = Ooxml_getBuiltInTagId(Ooxml_Ns_DrawingMain, "endParaRPr") & 0xFFFFFF;
  uint32_t rPr = Ooxml_getBuiltInTagId(Ooxml_Ns_DrawingMain, "rPr") & 0xFFFFFF;
  EXPECT_NE(kept.find("[pPr=\"a:" + std::to_string(pPr) + " algn=ctr\" endParaRPr=\"a:" + std::to_string(endParaRPr) +
                      " sz=900\"]"),
            std::string::npos)
      << kept;
  EXPECT_NE(kept.find("[rPr=\"a:" + std::to_string(rPr) + " b=1\" src=\"1\"]"), std::string::npos) << kept;
  EXPECT_NE(kept.find("[rPr=\"a:" + std::to_string(rPr) + " b=1\" src=\"3\"]"), std::string::npos) << kept;
  EXPECT_EQ(attached, 1);
  // A failure of the private data is the paragraph's.
  hooks.attachParaPrivData = [](Edr *, Edr_Object *) -> long { return 33031; };
  Drawingml_installHooks(&hooks);
  paragraph(inner, "", 0, 33031);
}

TEST_F(DrmlTreeText, RunPropertiesInEveryMode) {
  useTheme();
  const PropertiesCase cases[] = {
      // Mode 2 asks for the plain defaults; other modes write only what is given.
      {"", "", 2, "167=@0 180=@121 182=@121"},
      {"", "", 0, ""},
      {"b='1' i='0' u='sng'", "", 0, "167=@176 180=@121 182=@47"},
      {"b='true' u='none'", "", 4, "167=@0 182=@47"},
      {"baseline='30000'", "", 0, "92=30000 96=@157"},
      {"baseline='-25000'", "", 0, "92=-25000 96=@156"},
      {"strike='dblStrike' cap='all' sz='1800'", "", 0, "177=16384L 193=@106 196=@180"},
      {"strike='noStrike' cap='small'", "", 0, ""},
      {"", "<a:solidFill><a:srgbClr val='FF0000'/></a:solidFill>", 0, "173=#FF0000FF"},
      {"",
       "<a:gradFill><a:gsLst><a:gs pos='0'><a:srgbClr val='00FF00'/></a:gs><a:gs pos='100000'><a:srgbClr "
       "val='0000FF'/></a:gs></a:gsLst></a:gradFill>",
       0, "173=#00FF00FF"},
      // A colour the reader cannot resolve is left out: an unknown value, a scheme colour without a theme.
      {"", "<a:solidFill><a:srgbClr/></a:solidFill>", 0, ""},
      {"", "<a:latin typeface='+mj-lt'/>", 0, "176=\"Major Face\""},
      {"", "<a:latin typeface='+mn-ea'/>", 0, "176=\"Minor Face\""},
      {"", "<a:latin typeface='Arial'/>", 0, "176=\"Arial\""},
      {"", "<a:latin typeface=''/>", 0, ""},
  };
  for (const PropertiesCase &c : cases)
    EXPECT_EQ(charProps(c.attributes, c.inner, c.mode), c.rule) << c.attributes << c.inner << " mode " << c.mode;
  // Without a theme, theme faces are left out and literal ones kept.
  theme_ = nullptr;
  EXPECT_EQ(charProps("", "<a:latin typeface='+mj-lt'/>", 0), "");
  EXPECT_EQ(charProps("", "<a:latin typeface='Arial'/>", 0), "176=\"Arial\"");
  EXPECT_EQ(charProps("", "<a:solidFill><a:schemeClr val='accent1'/></a:solidFill>", 0), "");
}

TEST_F(DrmlTreeText, ParagraphPropertiesInEveryMode) {
  const PropertiesCase cases[] = {
      // Blocks up to mode 2, the tab width in modes 0, 2 and 4, the line height in mode 2.
      {"", "", 0, "61=@46 201=65536L"},
      {"", "", 2, "61=@46 114=lh(1,6553600,0) 201=65536L"},
      {"", "", 3, ""},
      {"", "", 4, "201=65536L"},
      {"marL='914400' marR='457200' indent='-457200'", "", 3, "67=32768L 69=65536L 186=32768L"},
      {"indent='-457200'", "", 3, ""},
      {"indent='457200'", "", 3, "186=32768L"},
      {"algn='r' rtl='1'", "", 3, "174=@139 192=@138"},
      {"algn='ctr' rtl='0'", "", 3, "174=@113 192=@52"},
      {"algn='l'", "", 3, "192=@104"},
      {"algn='just'", "", 3, "192=@96"},
      {"algn='dist'", "", 3, "192=@96"},
      {"defTabSz='457200' marL='228600'", "", 0, "61=@46 69=16384L 201=32768L 202=16384L"},
      {"defTabSz='-5'", "", 3, "201=0L 202=0L"},
      // Tabs without an alignment keep the one before them; other children are stops at 0.
      {"", "<a:tabLst><a:tab pos='914400' algn='r'/><a:tab pos='1828800'/><a:extLst/><a:tab algn='dec'/></a:tabLst>", 3,
       "203=tabs(65536/2,131072/2,0/0,0/3)"},
      {"", "<a:tabLst/>", 3, ""},
      {"",
       "<a:lnSpc><a:spcPct val='150000'/></a:lnSpc><a:spcBef><a:spcPts val='600'/></a:spcBef>"
       "<a:spcAft><a:spcPct val='50000'/></a:spcAft>",
       3, "66=lh(0,5461,6553600) 68=lh(1,3276800,6553600) 114=lh(1,9830400,6553600)"},
      {"", "<a:lnSpc/>", 2, "61=@46 114=lh(1,6553600,0) 201=65536L"},
      {"", "<a:lnSpc><a:spcPts/></a:lnSpc>", 3, "error 32768"},
      {"", "<a:spcBef><a:spcBef val='1'/></a:spcBef>", 3, "error 32768"},
      {"", "<a:defRPr b='1' sz='1200'/>", 3, "177=10923L 182=@47"},
      // Bullets: a character, font, size and colour in the nested rule, and a list item.
      {"",
       "<a:buClr><a:srgbClr val='FF0000'/></a:buClr><a:buSzPct val='75000'/><a:buFont typeface='Wingdings'/>"
       "<a:buChar char='\xC2\xA7x'/>",
       0,
       "61=@107 187={58=\"\\u00A7\" 167=@0 173=#FF0000FF 176=\"Wingdings\" 177=4915200%8 180=@121 182=@121 193=@0} "
       "201=65536L"},
      {"", "<a:buAutoNum type='arabicPeriod'/>", 0, "61=@107 187={167=@0 180=@121 182=@121 193=@0} 201=65536L"},
      {"", "<a:buBlip/>", 3, "61=@107 187={167=@0 180=@121 182=@121 193=@0}"},
      // A size without its value drops the bullet; a size alone is none; none wins over a character.
      {"", "<a:buSzPct/><a:buChar char='*'/>", 0, "61=@46 201=65536L"},
      {"", "<a:buSzPct val='50000'/>", 3, ""},
      {"", "<a:buNone/><a:buChar char='*'/>", 3, "61=@46"},
  };
  for (const PropertiesCase &c : cases)
    EXPECT_EQ(paraProps(c.attributes, c.inner, c.mode), c.rule) << c.attributes << c.inner << " mode " << c.mode;
  Edr_StyleRule *made = nullptr;
  EXPECT_EQ(DrawingML_read_paraProps(&ooxml_, nullptr, nullptr, &made, 0), 32769);
  EXPECT_EQ(DrawingML_read_charProps(nullptr, nullptr, tree_.parse(drawing("rPr", "", "")), &made, 0), 32769);
  EXPECT_EQ(DrawingML_read_charProps(&ooxml_, nullptr, tree_.parse(drawing("rPr", "", "")), nullptr, 0), 32769);
}

TEST_F(DrmlTreeText, ListStylesBecomeLevelRulesUnderTheStyleNames) {
  const NodeMngr_Node *list = tree_.parse(
      drawing("lstStyle", "", "<a:defPPr algn='r'/><a:lvl1pPr algn='ctr'/><a:lvl9pPr algn='l'/><a:extLst/>"));
  uint32_t names[3] = {};
  ASSERT_EQ(Edr_Dict_addCharString(doc_, "Shape", &names[0]), 0);
  ASSERT_EQ(Edr_Dict_addCharString(doc_, "Body", &names[1]), 0);
  ASSERT_EQ(DrawingML_read_ListStyles(&ooxml_, nullptr, list, names, 3), 0);
  std::vector<std::string> expected = {"Shape Body TxLevel-0 /2021 {192=@138}", "Shape Body TxLevel-1 /2021 {192=@52}",
                                       "Shape Body TxLevel-9 /2021 {192=@104}"};
  EXPECT_EQ(drml_test::sheetRules(doc_), expected);
  uint32_t none = 0;
  EXPECT_EQ(DrawingML_read_ListStyles(&ooxml_, nullptr, list, nullptr, 3), 32769);
  EXPECT_EQ(DrawingML_read_ListStyles(&ooxml_, nullptr, nullptr, &none, 3), 32769);
  // A level that cannot be read ends the list with its error, the levels before it added.
  newDocument();
  list = tree_.parse(drawing("lstStyle", "", "<a:lvl1pPr/><a:lvl2pPr><a:lnSpc><a:spcPts/></a:lnSpc></a:lvl2pPr>"));
  EXPECT_EQ(DrawingML_read_ListStyles(&ooxml_, nullptr, list, &none, 3), Drml_Err_Malformed);
  EXPECT_EQ(drml_test::sheetRules(doc_), std::vector<std::string>{"TxLevel-1 /2001 {}"});
}

// Every non-empty list style of the corpus's slide masters gives a rule per level element, under its level.
TEST_F(DrmlTreeText, TheListStylesOfTheCorpusSlideMastersGiveARulePerLevel) {
  if (qz_test::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  drml_test::XpathReader xpath;
  std::vector<std::string> packages;
  for (const auto &entry : std::filesystem::recursive_directory_iterator(qz_test::corpusDir())) {
    std::string extension = entry.path().extension().string();
    if (extension == ".pptx" || extension == ".pptm") packages.push_back(entry.path().string());
  }
  std::sort(packages.begin(), packages.end());
  int lists = 0, levels = 0, rules = 0;
  Ooxml_TagId lstStyle = Ooxml_getBuiltInTagId(Ooxml_Ns_DrawingMain, "lstStyle");
  for (const std::string &package : packages) {
    if (openPackage(package) != 0) continue;
    for (const std::u16string &name : partNames()) {
      std::string part = qz_test::utf8(name.c_str());
      if (part.rfind("/ppt/slideMasters/slideMaster", 0) != 0 || part.find("/_rels/") != std::string::npos) continue;
      SCOPED_TRACE(package + part);
      newDocument();
      NodeTree trees(ooxml_.dictionaries);
      ASSERT_EQ(trees.parsePart(ooxml_.package, name.c_str(), {lstStyle}), 0);
      uint32_t none = 0;
      for (const NodeMngr_Node *list : trees.collected()) {
        if (list->childCount == 0) continue;
        lists++;
        ASSERT_EQ(DrawingML_read_ListStyles(&ooxml_, nullptr, list, &none, 4), 0);
      }
      // Per level, the level elements of the part's list styles and the rules of that level's type.
      std::vector<std::string> made = drml_test::sheetRules(doc_);
      size_t partRules = 0;
      for (int level = 0; level <= 9; level++) {
        std::string element = level == 0 ? "defPPr" : "lvl" + std::to_string(level) + "pPr";
        int listed = std::atoi(
            xpath.ask(package, part, "count(//*[local-name()='lstStyle']/*[local-name()='" + element + "'])").c_str());
        std::string head = "TxLevel-" + std::to_string(level) + " /";
        int read = static_cast<int>(
            std::count_if(made.begin(), made.end(), [&](const std::string &r) { return r.rfind(head, 0) == 0; }));
        EXPECT_EQ(read, listed) << element;
        levels += listed;
        rules += read;
        partRules += static_cast<size_t>(read);
      }
      // Every rule is one of a level.
      EXPECT_EQ(partRules, made.size());
    }
  }
  EXPECT_EQ(lists, 231);
  EXPECT_EQ(levels, 216);
  EXPECT_EQ(rules, levels);
}

}  // namespace
