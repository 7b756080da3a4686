// Table styles parts read through the block's tableStyles node into table style records: the parts by slot,
// their text styles, cell fills and borders, the background, the records packed by Drml_TableStyle_apply,
// and every table styles part of the corpus's presentations.
#include "drml_harness.h"

#include "drawingml/drml_tablestyles.h"

#include "drawingml/drml_color.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "pal/arraylist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using drml_test::Host;

// The list element is left open on purpose: parse appends the styles and the closing tag. The
// prefix a is declared here once, so the fragments in the tests can use it without declaring it
// themselves.
constexpr const char *kListOpen =
    "<a:tblStyleLst xmlns:a='http://schemas.openxmlformats.org/drawingml/2006/main' "
    "def='{5C22544A-7EE6-4342-B048-85BDC9FD1C3A}'>";

// The packed form of a record: the WenaxTableStyle property that apply adds to a fresh rule.
std::string packed(const Drml_TableStyle *record) {
  // Success is checked with EXPECT because a function returning a string cannot use ASSERT. In the
  // resulting text each property is written as id=value, and a nested rule stands in braces. The
  // outer 238 is the table style. Inside it, 851 is the background and 851 plus the slot is a
  // part, so slot 6 appears as 857. Inside a part, 865 is the cell rule, 866 the text rule and 867
  // plus the border index a border, so the left border, index 1, appears as 868.
  Edr_StyleRule *rule = nullptr;
  EXPECT_EQ(Edr_StyleRule_create(&rule), 0);
  EXPECT_EQ(Drml_TableStyle_apply(rule, record), 0);
  // The text is taken while the rule still exists. It is a string of its own, so it outlives the
  // destruction of the rule on the next line.
  std::string text = drml_test::dumpRule(rule);
  Edr_StyleRule_destroy(rule);
  return text;
}

// Adds a table styles parser to the part test fixture. The parser's result is the list
// state_.styles, which the helpers read after each parse.
class DrmlTableStyles : public drml_test::DrmlPartTest {
 protected:
  // The base class has to go first because the parser is initialised with the document that it
  // provides.
  void SetUp() override {
    DrmlPartTest::SetUp();
    ASSERT_EQ(Drml_TableStyles_Parser_initialise(&state_, doc_), 0);
    // The callbacks reach the parser state through this pointer. It is set only once, which is
    // enough because parse initialises the same member again instead of replacing it.
    globalUserData = &state_;
  }
  void TearDown() override {
    // Runs in the reverse order of SetUp: the parser is finalised while the document it was given
    // still exists.
    Drml_TableStyles_Parser_finalise(&state_);
    DrmlPartTest::TearDown();
  }
  // A fresh state, then the part: a list holding the elements.
  long parse(const std::string &elements) {
    // Finalising first releases the records of the previous parse, so a pointer obtained from
    // style() must not be used after the next call of parse. It also lets one test parse many
    // fragments without their styles adding up.
    Drml_TableStyles_Parser_finalise(&state_);
    EXPECT_EQ(Drml_TableStyles_Parser_initialise(&state_, doc_), 0);
    // The parser's status is handed back unchecked because some tests expect a failure. It is 0 on
    // success, and the tests meet 0x8000 when a required attribute is missing.
    return parsePart(&tables_->tableStyles, kListOpen + elements + "</a:tblStyleLst>", Host::AsRoot);
  }
  int32_t count() { return ArrayListStruct_size(state_.styles); }
  // The record still belongs to the list in state_, so callers only look at it and do not destroy
  // it.
  Drml_TableStyle *style(int32_t index) {
    return static_cast<Drml_TableStyle *>(ArrayListStruct_getPtr(state_.styles, index, nullptr));
  }
  // The rules of one part of the first style, by kind: "cell", "text" or a border index.
  std::string rule(int32_t slot, const std::string &kind) {
    // Three results have to be kept apart. "<no part>" means that the style, or this part of it,
    // does not exist, "<no rule>" that the part lacks this kind of rule, and an empty text that
    // the rule exists but holds no properties. Tests rely on the difference between the last two.
    Drml_TableStyle *record = style(0);
    if (record == nullptr || record->parts[slot] == nullptr) return "<no part>";
    const Drml_TableStylePart *part = record->parts[slot];
    // Anything other than "cell" and "text" is converted to a number and used as an index, so it
    // has to be the decimal form of a border index from 0 to 7. For example, "7" selects the
    // insideV border.
    const Edr_StyleRule *r = kind == "cell"   ? part->cellRule
                             : kind == "text" ? part->textRule
                                              : part->borderRules[std::stoi(kind)];
    return r != nullptr ? drml_test::dumpRule(r) : "<no rule>";
  }
  // The braces clear the state, so TearDown finds defined values in it even if SetUp stops before
  // the parser has been initialised.
  Drml_TableStyles_Parser state_{};
};

// Puts one part at a time into a style and checks that exactly one slot is filled. Checking the
// other slots as well catches a part that is written to its own slot and to a second one.
TEST_F(DrmlTableStyles, EveryPartElementFillsItsOwnSlot) {
  // Slot numbers follow a fixed order and not a grouping by kind: lastRow is 8 while firstRow is
  // 11, with the two lower corner cells between them. Packing adds the slot to a property id, so a
  // changed number here also changes the packed form.
  const struct {
    const char *element;
    int32_t slot;
  } kParts[] = {{"wholeTbl", 1},  {"band1H", 2},   {"band2H", 3},  {"band1V", 4}, {"band2V", 5},
                {"lastCol", 6},   {"firstCol", 7}, {"lastRow", 8}, {"seCell", 9}, {"swCell", 10},
                {"firstRow", 11}, {"neCell", 12},  {"nwCell", 13}};
  for (const auto &part : kParts) {
    SCOPED_TRACE(part.element);
    std::string element = part.element;
    ASSERT_EQ(parse("<a:tblStyle styleId='{X}' styleName='S'><a:" + element + "><a:tcTxStyle b='on'/></a:" + element +
                    "></a:tblStyle>"),
              0);
    ASSERT_EQ(count(), 1);
    // The loop starts at slot 0 although no part element leads there. That slot has to stay empty,
    // since the table background has a rule of its own in the record.
    for (int32_t slot = 0; slot < Drml_TableStyle_SlotCount; slot++)
      EXPECT_EQ(style(0)->parts[slot] != nullptr, slot == part.slot) << slot;
    // The text rule shows that the content went into the part as well, and not only that the slot
    // was created.
    EXPECT_EQ(rule(part.slot, "text"), "182=@47");
  }
  // The vertical bands keep their own slots in whatever order they come.
  ASSERT_EQ(parse("<a:tblStyle styleId='{X}'><a:band2V><a:tcTxStyle i='on'/></a:band2V><a:band1V><a:tcTxStyle "
                  "b='off'/></a:band1V></a:tblStyle>"),
            0);
  // The document gives band2V first and band1V second, so a parser that simply counted vertical
  // bands would swap these two results.
  EXPECT_EQ(rule(5, "text"), "180=@95");
  EXPECT_EQ(rule(4, "text"), "182=@121");
  // Packing goes by slot and not by the order in the document: band1V is 851 + 4 = 855 and comes
  // before band2V at 851 + 5 = 856.
  EXPECT_EQ(packed(style(0)), "238={855={866={182=@121}} 856={866={180=@95}}}");
}

// Uses many styles so that the list has to grow while it is being filled, and gives each one its
// own id, name and colour so that a mix-up between records shows.
TEST_F(DrmlTableStyles, StylesKeepTheirIdsAndNamesInOrder) {
  std::string xml;
  // The colour's last two digits run from 10 for the first style to 34 for the last, so the value
  // always has the six digits that a:srgbClr needs.
  for (int i = 0; i < 25; i++)
    xml += "<a:tblStyle styleId='{" + std::to_string(i) + "}' styleName='Name " + std::to_string(i) +
           "'><a:wholeTbl><a:tcStyle><a:fill><a:solidFill><a:srgbClr val='0000" + std::to_string(10 + i) +
           "'/></a:solidFill></a:fill></a:tcStyle></a:wholeTbl></a:tblStyle>";
  // A style without attributes keeps empty fields; styles inside a style or a part belong to none.
  xml +=
      "<a:tblStyle><a:tblStyle styleId='{inner}'/><a:wholeTbl><a:tblStyle styleId='{part}'/></a:wholeTbl>"
      "</a:tblStyle>";
  ASSERT_EQ(parse(xml), 0);
  // The 25 numbered styles and the one without attributes make 26. The two styles nested in that
  // last one must not be counted.
  ASSERT_EQ(count(), 26);
  for (int i = 0; i < 25; i++) {
    EXPECT_STREQ(style(i)->styleId, ("{" + std::to_string(i) + "}").c_str());
    EXPECT_STREQ(style(i)->styleName, ("Name " + std::to_string(i)).c_str());
    // Each style filled its own record while the list grew under it.
    EXPECT_EQ(drml_test::dumpRule(style(i)->parts[1]->cellRule).substr(0, 11),
              "2=#0000" + std::to_string(10 + i) + "FF")
        << i;
  }
  // Missing attributes leave null pointers, not empty strings, so code that reads a record has to
  // check for them. Null also shows that the id of the nested style was not written into the style
  // around it.
  EXPECT_EQ(style(25)->styleId, nullptr);
  EXPECT_EQ(style(25)->styleName, nullptr);
  // The part is there although its only child was a style that is ignored, so the part element
  // alone is enough to create its slot.
  EXPECT_NE(style(25)->parts[1], nullptr);
}

TEST_F(DrmlTableStyles, TextStylesTakeWeightSlantColourAndFont) {
  // The expected texts list the properties in the order in which they stand in the rule, and one
  // id may occur twice. In the case with a major font reference, 173 is present first as red and
  // then as scheme0, so the rule keeps both entries instead of replacing the first. The value def
  // for italics gives @121, the same value that off gives for bold.
  const struct {
    const char *xml;
    const char *text;
  } kCases[] = {
      // Bold without a colour element: no colour.
      {"<a:tcTxStyle b='on'/>", "182=@47"},
      {"<a:tcTxStyle b='off' i='on'><a:schemeClr val='accent2'/></a:tcTxStyle>", "182=@121 180=@95 173=scheme13/255"},
      {"<a:tcTxStyle i='def'><a:srgbClr val='102030'/></a:tcTxStyle>", "180=@121 173=#102030FF"},
      // A theme font reference brings its own colour; the style's colour follows it only when one is given.
      {"<a:tcTxStyle><a:fontRef idx='minor'><a:prstClr val='black'/></a:fontRef></a:tcTxStyle>",
       "239=\"+mn-lt\" 173=#000000FF"},
      // A reference without a colour element gives red, which the style's own colour follows.
      {"<a:tcTxStyle><a:fontRef idx='major'/><a:schemeClr val='dk1'/></a:tcTxStyle>",
       "239=\"+mj-lt\" 173=#FF0000FF 173=scheme0/255"},
      {"<a:tcTxStyle><a:font><a:latin typeface='X'/></a:font></a:tcTxStyle>", ""},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.xml);
    // The first row is used as the carrier, so the result is read from slot 11 below.
    ASSERT_EQ(parse(std::string("<a:tblStyle styleId='{X}'><a:firstRow>") + c.xml + "</a:firstRow></a:tblStyle>"), 0);
    // For the last case the expected text is empty and not "<no rule>": a:tcTxStyle creates the
    // text rule even when nothing inside it is taken over, as with the font given directly by
    // a:font.
    EXPECT_EQ(rule(11, "text"), c.text);
  }
}

// Covers what an a:tcStyle puts into the cell rule. A solid fill brings 389 and 432 along with its
// colour, whereas a reference alone gives only its index under 832 and a colour under 2.
TEST_F(DrmlTableStyles, CellStylesTurnTheirFirstFillIntoTheBackground) {
  // In the first case accent1 from the reference appears as scheme12 and the red of the solid fill
  // is nowhere in the text, so the later fill adds no second colour. A tint is written in brackets
  // behind its colour, as in [27:20000]. The last case has a line directly under a:tcBdr without a
  // side, which leaves the cell rule in place but empty.
  const struct {
    const char *xml;
    const char *cell;
  } kCases[] = {
      // A reference's colour is the background; the solid fill that follows gives way to it.
      {"<a:fillRef idx='1'><a:schemeClr val='accent1'/></a:fillRef><a:fill><a:solidFill><a:srgbClr val='FF0000'/>"
       "</a:solidFill></a:fill>",
       "832=1 2=scheme12/255 389=0 432=16"},
      {"<a:fill><a:solidFill><a:schemeClr val='accent1'><a:tint val='20000'/></a:schemeClr></a:solidFill></a:fill>",
       "2=scheme12/255[27:20000] 389=0 432=16"},
      {"<a:fill><a:noFill/></a:fill>", "432=1048576 877=1 2=#00000000"},
      // A reference without a colour element keeps red; anchors are the table's, not the style's.
      {"<a:fillRef idx='2'/>", "832=2 2=#FF0000FF"},
      {"<a:tcBdr><a:ln w='1'/></a:tcBdr>", ""},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.xml);
    ASSERT_EQ(parse(std::string("<a:tblStyle styleId='{X}'><a:wholeTbl><a:tcStyle>") + c.xml +
                    "</a:tcStyle></a:wholeTbl></a:tblStyle>"),
              0);
    // Slot 1 is a:wholeTbl, the part in which each of these cell styles is wrapped.
    EXPECT_EQ(rule(1, "cell"), c.cell);
  }
  // The reference's index is required.
  EXPECT_EQ(parse("<a:tblStyle styleId='{X}'><a:wholeTbl><a:tcStyle><a:fillRef><a:schemeClr val='accent1'/>"
                  "</a:fillRef></a:tcStyle></a:wholeTbl></a:tblStyle>"),
            0x8000);
}

// Sets one border at a time and checks that it reaches the rule of its own side and none of the
// other seven.
TEST_F(DrmlTableStyles, BordersGoIntoTheRulesOfTheirSides) {
  // The position of a name in this list is its border index, from 0 for top to 7 for insideV. The
  // list therefore has to follow the order of borderRules and cannot be sorted freely.
  const char *kSides[] = {"top", "left", "right", "bottom", "tl2br", "tr2bl", "insideH", "insideV"};
  for (int j = 0; j < 8; j++) {
    SCOPED_TRACE(kSides[j]);
    std::string side = kSides[j];
    ASSERT_EQ(parse("<a:tblStyle styleId='{X}'><a:band1H><a:tcStyle><a:tcBdr><a:" + side +
                    "><a:ln w='12700'><a:solidFill><a:schemeClr val='lt1'/></a:solidFill><a:prstDash val='dash'/>"
                    "</a:ln></a:" +
                    side + "></a:tcBdr></a:tcStyle></a:band1H></a:tblStyle>"),
              0);
    // For the side under test the dump is compared with itself, so this loop is about the other
    // seven sides, which must have no rule. What the side's own rule holds is checked by the two
    // lines after the loop.
    for (int k = 0; k < 8; k++)
      EXPECT_EQ(rule(2, std::to_string(k)), k == j ? rule(2, std::to_string(j)) : "<no rule>") << k;
    // These are the first eight characters of 444=12700, the width as it was given in the a:ln
    // element. The rest of the rule is not compared as a whole, because the dash adds entries that
    // are not the subject of this test.
    EXPECT_EQ(rule(2, std::to_string(j)).substr(0, 8), "444=1270");
    // The line's colour is looked for anywhere in the text, so its place among the other line
    // properties stays open. The name lt1 is scheme colour 1.
    EXPECT_NE(rule(2, std::to_string(j)).find("433=scheme1/255"), std::string::npos);
  }
  // A part with nothing but a left border packs into a part holding only that border.
  ASSERT_EQ(parse("<a:tblStyle styleId='{X}'><a:lastCol><a:tcStyle><a:tcBdr><a:left><a:lnRef idx='2'><a:schemeClr "
                  "val='accent1'/></a:lnRef></a:left></a:tcBdr></a:tcStyle></a:lastCol></a:tblStyle>"),
            0);
  // The numbers follow from the indexes: lastCol is slot 6, which gives 851 + 6 = 857, and left is
  // border 1, which gives 867 + 1 = 868. The line reference keeps its index under 831 and its
  // colour under 433, and no width under 444 appears. The empty cell rule of the part is not
  // packed.
  EXPECT_EQ(packed(style(0)), "238={857={868={831=2 433=scheme12/255}}}");
  // Borders outside a part of a style have nowhere to go.
  EXPECT_EQ(parse("<a:tblStyle styleId='{X}'><a:tcStyle><a:tcBdr><a:left><a:ln w='1'/></a:left></a:tcBdr></a:tcStyle>"
                  "</a:tblStyle>"),
            0);
  // The parse succeeds all the same: a misplaced border is passed over without an error, and the
  // style stays empty.
  EXPECT_EQ(packed(style(0)), "238={}");
}

// Two styles are parsed together, so this also shows that the background of the first one does not
// carry over into the second.
TEST_F(DrmlTableStyles, TheBackgroundTakesAFillReferenceButNoFill) {
  ASSERT_EQ(parse("<a:tblStyle styleId='{X}'><a:tblBg><a:fillRef idx='3'><a:schemeClr val='accent1'/></a:fillRef>"
                  "<a:effectRef idx='1'/></a:tblBg></a:tblStyle>"
                  "<a:tblStyle styleId='{Y}'><a:tblBg><a:fill><a:solidFill><a:srgbClr val='FF0000'/></a:solidFill>"
                  "</a:fill></a:tblBg></a:tblStyle>"),
            0);
  ASSERT_EQ(count(), 2);
  // The background lies at 851, in front of the parts, and its colour is stored under 390, whereas
  // a cell's reference colour is stored under 2. The effect reference leaves no trace in the
  // packed form.
  EXPECT_EQ(packed(style(0)), "238={851={832=3 390=scheme12/255}}");
  // The fill inside a:fill has no target: the empty background is left out.
  EXPECT_EQ(packed(style(1)), "238={}");
}

// Brings a background, a text rule, a cell rule and a border together in one style, to check how
// they are nested and in which order they are packed.
TEST_F(DrmlTableStyles, ApplyPacksEveryPartThatHoldsAnything) {
  ASSERT_EQ(parse("<a:tblStyle styleId='{X}' styleName='All'><a:tblBg><a:fillRef idx='2'><a:schemeClr val='dk2'/>"
                  "</a:fillRef></a:tblBg><a:wholeTbl><a:tcTxStyle><a:fontRef idx='minor'/></a:tcTxStyle><a:tcStyle>"
                  "<a:tcBdr><a:insideV><a:ln w='6350'/></a:insideV></a:tcBdr><a:fill><a:solidFill><a:schemeClr "
                  "val='lt1'/></a:solidFill></a:fill></a:tcStyle></a:wholeTbl><a:nwCell><a:tcStyle/></a:nwCell>"
                  "</a:tblStyle>"),
            0);
  // The cell, text and border entries come out as 865, 866 and 874 although the document gives the
  // border before the fill. The number 874 is 867 plus index 7 for insideV. The font reference has
  // no colour of its own, hence the red under 173. The part nwCell would be 851 + 13 = 864, but
  // its a:tcStyle holds nothing, so it is left out.
  EXPECT_EQ(packed(style(0)),
            "238={851={832=2 390=scheme2/255} 852={865={2=scheme1/255 389=0 432=16} 866={239=\"+mn-lt\" 173=#FF0000FF} "
            "874={444=6350}}}");
  // A style without parts still gives its (empty) table style.
  ASSERT_EQ(parse("<a:tblStyle styleId='{X}' styleName='None'/>"), 0);
  EXPECT_EQ(packed(style(0)), "238={}");
  Edr_StyleRule *rule = nullptr;
  ASSERT_EQ(Edr_StyleRule_create(&rule), 0);
  // Either argument missing gives the status 16 instead of a crash. The rule still belongs to the
  // caller after the refused call and is destroyed here as usual.
  EXPECT_EQ(Drml_TableStyle_apply(rule, nullptr), 16);
  EXPECT_EQ(Drml_TableStyle_apply(nullptr, style(0)), 16);
  Edr_StyleRule_destroy(rule);
}

// Checks the state that a failed parse leaves behind: it must be complete enough to be read and to
// be released in the normal way.
TEST_F(DrmlTableStyles, AFailedPartStopsTheParseAndLeavesTheListWhole) {
  // The failure comes from the a:fillRef without its index. It lies inside style A, so the record
  // for A has already been added to the list when the parse stops.
  EXPECT_EQ(parse("<a:tblStyle styleId='{A}'><a:wholeTbl><a:tcStyle><a:fillRef/></a:tcStyle></a:wholeTbl>"
                  "</a:tblStyle><a:tblStyle styleId='{B}'/>"),
            0x8000);
  // The second style is skipped after the failure; the first stays for finalise to free.
  EXPECT_EQ(count(), 1);
  // A handed-over list is left alone by finalise.
  ArrayListStruct *taken = state_.styles;
  state_.styles = nullptr;
  // TearDown finalises the same state once more after this call, so finalising has to be
  // repeatable on a state that has already been emptied.
  Drml_TableStyles_Parser_finalise(&state_);
  ArrayListStruct_destroy(&taken);
  // A null state is refused with the status 16, the same one that apply gives for missing
  // arguments.
  EXPECT_EQ(Drml_TableStyles_Parser_initialise(nullptr, doc_), 16);
}

// Every table styles part of the corpus's presentations through the tableStyles node: each gives as many
// records as it has a:tblStyle with their ids and names, and each record packs into one table style whose
// part properties are those of the parts present.
TEST_F(DrmlTableStyles, EveryCorpusTableStylesPartParses) {
  // Without the corpus the test is reported as skipped and not as passed, so a run on a machine
  // that lacks it can be told apart.
  if (qz_test::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  std::vector<std::string> packages;
  // Only the files directly in this directory are looked at, because the iterator does not go down
  // into subdirectories.
  for (const auto &entry : std::filesystem::directory_iterator(qz_test::corpusPath("slides"))) {
    std::string extension = entry.path().extension().string();
    if (extension == ".pptx" || extension == ".pptm") packages.push_back(entry.path().string());
  }
  // A directory iterator gives its entries in no particular order. Sorting makes every run go
  // through the packages in the same order, so failures and traces can be compared between runs.
  std::sort(packages.begin(), packages.end());
  int parts = 0, styles = 0;
  // The expected values come from XPath queries on the same part, which makes them independent of
  // the parser under test.
  drml_test::XpathReader reference;
  for (const std::string &package : packages) {
    // A package that cannot be opened is passed over without a failure, since this test is about
    // the table styles part and not about reading packages.
    if (openPackage(package) != 0) continue;
    for (const std::u16string &name : partNames()) {
      if (name != u"/ppt/tableStyles.xml") continue;
      SCOPED_TRACE(package);
      parts++;
      // Each part gets a fresh document. The parser is bound to the document it was initialised
      // with, so it is finalised and initialised again before the part is read.
      newDocument();
      Drml_TableStyles_Parser_finalise(&state_);
      ASSERT_EQ(Drml_TableStyles_Parser_initialise(&state_, doc_), 0);
      ASSERT_EQ(parseOpenPart(name.c_str(), &tables_->tableStyles, Host::AsRoot, {}), 0);
      // The answer is text that may go on after a line break, so the uses below keep only what
      // comes before the first one. If there is none, find gives npos and the whole answer is
      // kept.
      auto xpath = [&](const std::string &expression) {
        return reference.ask(package, "ppt/tableStyles.xml", expression);
      };
      // The path counts only styles directly below the root, which matches the rule that a style
      // nested inside another one does not become a record.
      std::string listed = xpath("count(/*/*[local-name()='tblStyle'])");
      ASSERT_EQ(std::to_string(count()), listed.substr(0, listed.find('\n')));
      for (int32_t i = 0; i < count(); i++) {
        styles++;
        const Drml_TableStyle *record = style(i);
        // XPath counts from 1 and the list from 0, so record 0 is compared with the element at
        // position [1].
        std::string at = "/*/*[local-name()='tblStyle'][" + std::to_string(i + 1) + "]";
        std::string id = xpath("string(" + at + "/@styleId)"), label = xpath("string(" + at + "/@styleName)");
        // The XPath function string() gives an empty text for a missing attribute, while the
        // record holds a null pointer. Mapping null to an empty text makes the two comparable, so
        // this line does not tell a missing attribute from an empty one.
        EXPECT_EQ(record->styleId != nullptr ? record->styleId : "", id.substr(0, id.find('\n')));
        EXPECT_EQ(record->styleName != nullptr ? record->styleName : "", label.substr(0, label.find('\n')));
        // One table style holding a part property for exactly the parts the style has.
        Edr_StyleRule *rule = nullptr;
        ASSERT_EQ(Edr_StyleRule_create(&rule), 0);
        ASSERT_EQ(Drml_TableStyle_apply(rule, record), 0);
        // Checked before the following lines read through the pointer. The rule was empty before
        // apply, so its first property must be the table style, and there must be no second one.
        ASSERT_NE(rule->first, nullptr);
        EXPECT_EQ(rule->first->next, nullptr);
        EXPECT_EQ(rule->first->property.id, Edr_Style_PropertyType_WenaxTableStyle);
        // The inner rule hangs on the property of the outer one and is only borrowed here, which
        // is why the outer rule is destroyed after the loop over the slots and not before.
        const Edr_StyleRule *table = static_cast<const Edr_StyleRule *>(rule->first->property.data.pointer);
        // The position in this array is the slot number, in the same order as in the first test.
        // Slot 0 has no element, so its entry is null and the loop below starts at 1.
        static const char *const kNames[] = {nullptr,  "wholeTbl", "band1H",   "band2H",  "band1V",
                                             "band2V", "lastCol",  "firstCol", "lastRow", "seCell",
                                             "swCell", "firstRow", "neCell",   "nwCell"};
        for (int32_t slot = 1; slot < Drml_TableStyle_SlotCount; slot++) {
          // A part holds something when it has text attributes or colours, a fill, a fill reference or a
          // border with a line.
          std::string present =
              xpath("count(" + at + "/*[local-name()='" + kNames[slot] +
                    "'][.//*[local-name()='tcTxStyle'][@b or @i or "
                    "*[local-name()!='font']] or .//*[local-name()='fill'][*] or .//*[local-name()='fillRef'] or "
                    ".//*[local-name()='tcBdr']/*[*]])");
          // The count arrives as text, so it is compared with the text "0". Any other number means
          // that the part has content.
          bool listedPart = present.substr(0, present.find('\n')) != "0";
          // The ids of the parts follow the id of the background without a gap, so adding the slot
          // gives the part's property: firstRow, slot 11, is the 862 seen in the packed texts. The
          // ids and the slots therefore have to keep the same order.
          bool made = Edr_StyleRule_getProperty(table, Edr_Style_PropertyType_Drawing_tableBgStyle + slot) != nullptr;
          // Both directions are checked. A part with content must have been packed, and a part
          // without any must have been left out.
          EXPECT_EQ(made, listedPart) << kNames[slot] << " of " << id;
        }
        Edr_StyleRule_destroy(rule);
      }
    }
  }
  // The test also passes when no package has such a part, so the printed totals tell how much a
  // run has covered.
  std::printf("%d table styles parts, %d styles\n", parts, styles);
}

// ----- Built-in styles.

// What each set's record packs into, the colours of the entry standing as C1 and C2.
constexpr const char *kSetTemplates[] = {
    // normal 1
    "238={852={865={2=scheme1/255} 866={239=\"+mn-lt\" 173=scheme0/255}"
    " 867={444=12700 433=C1/255} 868={444=12700 433=C1/255} 869={444=12700 433=C1/255}"
    " 870={444=12700 433=C1/255} 873={444=12700 433=C1/255}} 853={865={2=C1/255[27:20000]}}"
    " 855={865={2=C1/255[27:20000]}} 857={866={182=@47}} 858={866={182=@47}}"
    " 859={865={2=scheme1/255} 866={182=@47} 867={444=50800 433=C1/255}}"
    " 862={865={2=C1/255} 866={239=\"+mn-lt\" 182=@47 173=scheme1/255}}}",
    // normal 2
    "238={852={865={2=C1/255[27:20000]} 866={239=\"+mn-lt\" 173=scheme0/255}"
    " 867={444=12700 433=scheme1/255} 868={444=12700 433=scheme1/255}"
    " 869={444=12700 433=scheme1/255} 870={444=12700 433=scheme1/255}"
    " 873={444=12700 433=scheme1/255} 874={444=12700 433=scheme1/255}}"
    " 853={865={2=C1/255[27:40000]}} 855={865={2=C1/255[27:40000]}}"
    " 857={865={2=C1/255} 866={239=\"+mn-lt\" 182=@47 173=scheme1/255}}"
    " 858={865={2=C1/255} 866={239=\"+mn-lt\" 182=@47 173=scheme1/255}}"
    " 859={865={2=C1/255} 866={239=\"+mn-lt\" 182=@47 173=scheme1/255}"
    " 867={444=38100 433=scheme1/255}} 862={865={2=C1/255} 866={239=\"+mn-lt\" 182=@47 173=scheme1/255}"
    " 870={444=38100 433=scheme1/255}}}",
    // normal 3
    "238={852={865={2=scheme1/255} 866={239=\"+mn-lt\" 173=scheme0/255}"
    " 867={444=25400 433=scheme0/255} 870={444=25400 433=scheme0/255}}"
    " 853={865={2=scheme0/255[27:20000]}} 855={865={2=scheme0/255[27:20000]}}"
    " 857={865={2=C1/255} 866={239=\"+mn-lt\" 182=@47 173=scheme1/255}}"
    " 858={865={2=C1/255} 866={239=\"+mn-lt\" 182=@47 173=scheme1/255}}"
    " 859={865={2=scheme1/255} 866={182=@47} 867={444=50800 433=scheme0/255}}"
    " 860={866={239=\"+mn-lt\" 182=@47 173=scheme0/255}} 861={866={239=\"+mn-lt\" 182=@47 173=scheme0/255}}"
    " 862={865={2=C1/255} 866={239=\"+mn-lt\" 182=@47 173=scheme1/255}"
    " 870={444=25400 433=scheme0/255}}}",
    // normal 4
    "238={852={865={2=C1/255[27:20000]} 866={239=\"+mn-lt\" 173=scheme0/255}"
    " 867={444=12700 433=C1/255} 868={444=12700 433=C1/255} 869={444=12700 433=C1/255}"
    " 870={444=12700 433=C1/255} 873={444=12700 433=C1/255} 874={444=12700 433=C1/255}}"
    " 853={865={2=C1/255[27:40000]}} 855={865={2=C1/255[27:40000]}}"
    " 857={866={182=@47}} 858={866={182=@47}} 859={865={2=C1/255[27:20000]}"
    " 866={182=@47} 867={444=25400 433=C1/255}} 862={865={2=C1/255[27:20000]}"
    " 866={182=@47}}}",
    // theme 1
    "238={851={832=2 390=C1/255} 852={866={239=\"+mn-lt\" 173=scheme0/255}"
    " 867={831=1 433=C1/255} 868={831=1 433=C1/255} 869={831=1 433=C1/255}"
    " 870={831=1 433=C1/255} 873={831=1 433=C1/255} 874={831=1 433=C1/255}}"
    " 853={865={2=C1/255[0:40000]}} 855={865={2=C1/255[27:4000]} 867={831=1 433=C1/255}"
    " 870={831=1 433=C1/255}} 857={866={182=@47} 867={831=1 433=C1/255}"
    " 868={831=2 433=C1/255} 869={831=1 433=C1/255} 870={831=1 433=C1/255}"
    " 873={831=1 433=C1/255}} 858={866={182=@47} 867={831=1 433=C1/255}"
    " 868={831=1 433=C1/255} 869={831=2 433=C1/255} 870={831=1 433=C1/255}"
    " 873={831=1 433=C1/255}} 859={866={182=@47} 867={831=2 433=C1/255}"
    " 868={831=1 433=C1/255} 869={831=1 433=C1/255} 870={831=2 433=C1/255}}"
    " 862={865={2=C1/255} 866={239=\"+mn-lt\" 182=@47 173=scheme1/255}"
    " 867={831=1 433=C1/255} 868={831=1 433=C1/255} 869={831=1 433=C1/255}"
    " 870={831=2 433=scheme1/255}}}",
    // theme 2
    "238={851={832=3 390=C1/255} 852={866={239=\"+mn-lt\" 173=scheme1/255}"
    " 867={831=1 433=C1/255[27:50000]} 868={831=1 433=C1/255[27:50000]}"
    " 869={831=1 433=C1/255[27:50000]} 870={831=1 433=C1/255[27:50000]}}"
    " 853={865={2=scheme1/255[0:20000]}} 855={865={2=scheme1/255[0:20000]}}"
    " 857={866={182=@47} 868={831=2 433=scheme1/255}} 858={866={182=@47}"
    " 869={831=2 433=scheme1/255}} 859={866={182=@47} 867={831=2 433=scheme1/255}}"
    " 862={865={2=C1/255} 866={182=@47} 870={831=3 433=scheme1/255}}}",
    // light 1
    "238={852={866={239=\"+mn-lt\" 173=scheme22/255} 867={444=12700 433=C1/255}"
    " 870={444=12700 433=C1/255}} 853={865={2=C1/255[0:20000]}} 855={865={2=C1/255[0:20000]}}"
    " 857={866={182=@47}} 858={866={182=@47}} 859={866={182=@47} 867={444=12700 433=C1/255}}"
    " 862={866={182=@47} 870={444=12700 433=C1/255}}}",
    // light 2
    "238={852={866={239=\"+mn-lt\" 173=scheme22/255} 867={831=1 433=C1/255}"
    " 868={831=1 433=C1/255} 869={831=1 433=C1/255} 870={831=1 433=C1/255}}"
    " 853={867={831=1 433=C1/255} 870={831=1 433=C1/255}} 855={868={831=1 433=C1/255}"
    " 869={831=1 433=C1/255}} 856={868={831=1 433=C1/255} 869={831=1 433=C1/255}}"
    " 857={866={182=@47}} 858={866={182=@47}} 859={866={182=@47} 867={444=50800 433=C1/255}}"
    " 862={865={832=1 2=C1/255} 866={239=\"+mn-lt\" 182=@47 173=scheme18/255}}}",
    // light 3
    "238={852={866={239=\"+mn-lt\" 173=scheme22/255} 867={444=12700 433=C1/255}"
    " 868={444=12700 433=C1/255} 869={444=12700 433=C1/255} 870={444=12700 433=C1/255}"
    " 873={444=12700 433=C1/255} 874={444=12700 433=C1/255}} 853={865={2=C1/255[0:20000]}}"
    " 855={865={2=C1/255[0:20000]}} 857={866={182=@47}} 858={866={182=@47}}"
    " 859={866={182=@47} 867={444=50800 433=C1/255}} 862={866={182=@47}"
    " 870={444=25400 433=C1/255}}}",
    // dark 1
    "238={852={865={2=C1/255} 866={239=\"+mn-lt\" 173=scheme1/255}} 853={865={2=C1/255[26:60000]}}"
    " 855={865={2=C1/255[26:60000]}} 857={865={2=C1/255[26:60000]}"
    " 866={182=@47} 868={444=25400 433=scheme1/255}} 858={865={2=C1/255[26:60000]}"
    " 866={182=@47} 869={444=25400 433=scheme1/255}} 859={865={2=C1/255[26:60000]}"
    " 866={182=@47} 867={444=25400 433=scheme1/255}} 862={865={2=scheme0/255}"
    " 866={182=@47} 870={444=25400 433=scheme1/255}}}",
    // dark 2
    "238={852={865={2=C1/255[27:20000]} 866={239=\"+mn-lt\" 173=scheme0/255}}"
    " 853={865={2=C1/255[27:40000]}} 855={865={2=C1/255[27:40000]}}"
    " 857={866={182=@47}} 858={866={182=@47}} 859={865={2=C1/255[27:20000]}"
    " 866={182=@47} 867={444=50800 433=scheme0/255}} 862={865={2=C2/255}"
    " 866={239=\"+mn-lt\" 182=@47 173=scheme1/255} 870={444=25400 433=scheme1/255}}}",
    // dark default 1
    "238={852={865={2=scheme0/255[27:20000]} 866={239=\"+mn-lt\" 173=scheme1/255}}"
    " 853={865={2=scheme0/255[27:40000]}} 855={865={2=scheme0/255[27:40000]}}"
    " 857={865={2=scheme0/255[27:60000]} 866={182=@47} 868={444=25400 433=scheme1/255}}"
    " 858={865={2=scheme0/255[27:60000]} 866={182=@47} 869={444=25400 433=scheme1/255}}"
    " 859={865={2=scheme0/255[27:60000]} 866={182=@47} 867={444=25400 433=scheme1/255}}"
    " 862={865={2=scheme0/255} 866={182=@47} 870={444=25400 433=scheme1/255}}}",
    // dark default 2
    "238={852={865={2=scheme0/255[27:20000]} 866={239=\"+mn-lt\" 173=scheme0/255}}"
    " 853={865={2=scheme0/255[27:40000]}} 855={865={2=scheme0/255[27:40000]}}"
    " 857={866={182=@47}} 858={866={182=@47}} 859={865={2=scheme0/255[27:20000]}"
    " 866={182=@47} 867={444=50800 433=scheme0/255}} 862={865={2=scheme0/255}"
    " 866={239=\"+mn-lt\" 182=@47 173=scheme1/255}}}",
    // line
    "238={852={866={239=\"+mn-lt\" 173=scheme22/255} 867={444=12700 433=scheme22/255}"
    " 868={444=12700 433=scheme22/255} 869={444=12700 433=scheme22/255}"
    " 870={444=12700 433=scheme22/255} 873={444=12700 433=scheme22/255}"
    " 874={444=12700 433=scheme22/255}}}",
    // no style
    "238={}",
};

// The 74 built-in styles: their set, id, name and the colours of their placeholders.
struct BuiltIn {
  // Index into kSetTemplates. All styles of one set have the same structure and differ only in the
  // colours put in for C1 and C2.
  int set;
  // Written in upper case, which is also the form expected in the record, whichever case was used
  // in the request.
  const char *id;
  const char *name;
  // A scheme colour name that takes the place of C1. It is null for the last two sets, whose
  // templates have no placeholder.
  const char *colour1;
  // Takes the place of C2, which only the template of set 10 contains. For the other sets it is
  // null.
  const char *colour2;
};
// The sets have seven entries for 0 to 3, six for 4 and 5, seven for 6 to 8, six for 9, three for
// 10 and one each for 11 to 14: 28 + 12 + 21 + 6 + 3 + 4 = 74. The names are compared exactly, and
// they are not unique: the accent 3 entries of sets 4 and 5 have the same names as those of sets 0
// and 1. Only the id identifies a style.
constexpr BuiltIn kBuiltIns[] = {
    {0, "{793D81CF-94F2-401A-BA57-92F5A7B2D0C5}", "보통 스타일 1", "dk1", nullptr},
    {0, "{B301B821-A1FF-4177-AEE7-76D212191A09}", "보통 스타일 1 - 강조 1", "accent1", nullptr},
    {0, "{9DCAF9ED-07DC-4A11-8D7F-57B35C25682E}", "보통 스타일 1 - 강조 2", "accent2", nullptr},
    {0, "{1FECB4D8-DB02-4DC6-A0A2-4F2EBAE1DC90}", "보통 스타일 1 - 강조 3", "accent3", nullptr},
    {0, "{1E171933-4619-4E11-9A3F-F7608DF75F80}", "보통 스타일 1 - 강조 4", "accent4", nullptr},
    {0, "{FABFCF23-3B69-468F-B69F-88F6DE6A72F2}", "보통 스타일 1 - 강조 5", "accent5", nullptr},
    {0, "{10A1B5D5-9B99-4C35-A422-299274C87663}", "보통 스타일 1 - 강조 6", "accent6", nullptr},
    {1, "{073A0DAA-6AF3-43AB-8588-CEC1D06C72B9}", "보통 스타일 2", "dk1", nullptr},
    {1, "{5C22544A-7EE6-4342-B048-85BDC9FD1C3A}", "보통 스타일 2 - 강조 1", "accent1", nullptr},
    {1, "{21E4AEA4-8DFA-4A89-87EB-49C32662AFE0}", "보통 스타일 2 - 강조 2", "accent2", nullptr},
    {1, "{F5AB1C69-6EDB-4FF4-983F-18BD219EF322}", "보통 스타일 2 - 강조 3", "accent3", nullptr},
    {1, "{00A15C55-8517-42AA-B614-E9B94910E393}", "보통 스타일 2 - 강조 4", "accent4", nullptr},
    {1, "{7DF18680-E054-41AD-8BC1-D1AEF772440D}", "보통 스타일 2 - 강조 5", "accent5", nullptr},
    {1, "{93296810-A885-4BE3-A3E7-6D5BEEA58F35}", "보통 스타일 2 - 강조 6", "accent6", nullptr},
    {2, "{8EC20E35-A176-4012-BC5E-935CFFF8708E}", "보통 스타일 3", "dk1", nullptr},
    {2, "{6E25E649-3F16-4E02-A733-19D2CDBF48F0}", "보통 스타일 3 - 강조 1", "accent1", nullptr},
    {2, "{85BE263C-DBD7-4A20-BB59-AAB30ACAA65A}", "보통 스타일 3 - 강조 2", "accent2", nullptr},
    {2, "{EB344D84-9AFB-497E-A393-DC336BA19D2E}", "보통 스타일 3 - 강조 3", "accent3", nullptr},
    {2, "{EB9631B5-78F2-41C9-869B-9F39066F8104}", "보통 스타일 3 - 강조 4", "accent4", nullptr},
    {2, "{74C1A8A3-306A-4EB7-A6B1-4F7E0EB9C5D6}", "보통 스타일 3 - 강조 5", "accent5", nullptr},
    {2, "{2A488322-F2BA-4B5B-9748-0D474271808F}", "보통 스타일 3 - 강조 6", "accent6", nullptr},
    {3, "{D7AC3CCA-C797-4891-BE02-D94E43425B78}", "보통 스타일 4", "dk1", nullptr},
    {3, "{69CF1AB2-1976-4502-BF36-3FF5EA218861}", "보통 스타일 4 - 강조 1", "accent1", nullptr},
    {3, "{8A107856-5554-42FB-B03E-39F5DBC370BA}", "보통 스타일 4 - 강조 2", "accent2", nullptr},
    {3, "{0505E3EF-67EA-436B-97B2-0124C06EBD24}", "보통 스타일 4 - 강조 3", "accent3", nullptr},
    {3, "{C4B1156A-380E-4F78-BDF5-A606A8083BF9}", "보통 스타일 4 - 강조 4", "accent4", nullptr},
    {3, "{22838BEF-8BB2-4498-84A7-C5851F593DF1}", "보통 스타일 4 - 강조 5", "accent5", nullptr},
    {3, "{16D9F66E-5EB9-4882-86FB-DCBF35E3C3E4}", "보통 스타일 4 - 강조 6", "accent6", nullptr},
    {4, "{3C2FFA5D-87B4-456A-9821-1D502468CF0F}", "테마 스타일 1 - 강조 1", "accent1", nullptr},
    {4, "{284E427A-3D55-4303-BF80-6455036E1DE7}", "테마 스타일 1 - 강조 2", "accent2", nullptr},
    {4, "{69C7853C-536D-4A76-A0AE-DD22124D55A5}", "보통 스타일 1 - 강조 3", "accent3", nullptr},
    {4, "{775DCB02-9BB8-47FD-8907-85C794F793BA}", "테마 스타일 1 - 강조 4", "accent4", nullptr},
    {4, "{35758FB7-9AC5-4552-8A53-C91805E547FA}", "테마 스타일 1 - 강조 5", "accent5", nullptr},
    {4, "{08FB837D-C827-4EFA-A057-4D05807E0F7C}", "테마 스타일 1 - 강조 6", "accent6", nullptr},
    {5, "{D113A9D2-9D6B-4929-AA2D-F23B5EE8CBE7}", "테마 스타일 2 - 강조 1", "accent1", nullptr},
    {5, "{18603FDC-E32A-4AB5-989C-0864C3EAD2B8}", "테마 스타일 2 - 강조 2", "accent2", nullptr},
    {5, "{306799F8-075E-4A3A-A7F6-7FBC6576F1A4}", "보통 스타일 2 - 강조 3", "accent3", nullptr},
    {5, "{E269D01E-BC32-4049-B463-5C60D7B0CCD2}", "테마 스타일 2 - 강조 4", "accent4", nullptr},
    {5, "{327F97BB-C833-4FB7-BDE5-3F7075034690}", "테마 스타일 2 - 강조 5", "accent5", nullptr},
    {5, "{638B1855-1B75-4FBE-930C-398BA8C253C6}", "테마 스타일 2 - 강조 6", "accent6", nullptr},
    {6, "{9D7B26C5-4107-4FEC-AEDC-1716B250A1EF}", "밝은 스타일 1", "tx1", nullptr},
    {6, "{3B4B98B0-60AC-42C2-AFA5-B58CD77FA1E5}", "밝은 스타일 1 - 강조 1", "accent1", nullptr},
    {6, "{0E3FDE45-AF77-4B5C-9715-49D594BDF05E}", "밝은 스타일 1 - 강조 2", "accent2", nullptr},
    {6, "{C083E6E3-FA7D-4D7B-A595-EF9225AFEA82}", "밝은 스타일 1 - 강조 3", "accent3", nullptr},
    {6, "{D27102A9-8310-4765-A935-A1911B00CA55}", "밝은 스타일 1 - 강조 4", "accent4", nullptr},
    {6, "{5FD0F851-EC5A-4D38-B0AD-8093EC10F338}", "밝은 스타일 1 - 강조 5", "accent5", nullptr},
    {6, "{68D230F3-CF80-4859-8CE7-A43EE81993B5}", "밝은 스타일 1 - 강조 6", "accent6", nullptr},
    {7, "{7E9639D4-E3E2-4D34-9284-5A2195B3D0D7}", "밝은 스타일 2", "tx1", nullptr},
    {7, "{69012ECD-51FC-41F1-AA8D-1B2483CD663E}", "밝은 스타일 2 - 강조 1", "accent1", nullptr},
    {7, "{72833802-FEF1-4C79-8D5D-14CF1EAF98D9}", "밝은 스타일 2 - 강조 2", "accent2", nullptr},
    {7, "{F2DE63D5-997A-4646-A377-4702673A728D}", "밝은 스타일 2 - 강조 3", "accent3", nullptr},
    {7, "{17292A2E-F333-43FB-9621-5CBBE7FDCDCB}", "밝은 스타일 2 - 강조 4", "accent4", nullptr},
    {7, "{5A111915-BE36-4E01-A7E5-04B1672EAD32}", "밝은 스타일 2 - 강조 5", "accent5", nullptr},
    {7, "{912C8C85-51F0-491E-9774-3900AFEF0FD7}", "밝은 스타일 2 - 강조 6", "accent6", nullptr},
    {8, "{616DA210-FB5B-4158-B5E0-FEB733F419BA}", "밝은 스타일 3", "tx1", nullptr},
    {8, "{BC89EF96-8CEA-46FF-86C4-4CE0E7609802}", "밝은 스타일 3 - 강조 1", "accent1", nullptr},
    {8, "{5DA37D80-6434-44D0-A028-1B22A696006F}", "밝은 스타일 3 - 강조 2", "accent2", nullptr},
    {8, "{8799B23B-EC83-4686-B30A-512413B5E67A}", "밝은 스타일 3 - 강조 3", "accent3", nullptr},
    {8, "{ED083AE6-46FA-4A59-8FB0-9F97EB10719F}", "밝은 스타일 3 - 강조 4", "accent4", nullptr},
    {8, "{BDBED569-4797-4DF1-A0F4-6AAB3CD982D8}", "밝은 스타일 3 - 강조 5", "accent5", nullptr},
    {8, "{E8B1032C-EA38-4F05-BA0D-38AFFFC7BED3}", "밝은 스타일 3 - 강조 6", "accent6", nullptr},
    {9, "{125E5076-3810-47DD-B79F-674D7AD40C01}", "어두운 스타일 1 - 강조 1", "accent1", nullptr},
    {9, "{37CE84F3-28C3-443E-9E96-99CF82512B78}", "어두운 스타일 1 - 강조 2", "accent2", nullptr},
    {9, "{D03447BB-5D67-496B-8E87-E561075AD55C}", "어두운 스타일 1 - 강조 3", "accent3", nullptr},
    {9, "{E929F9F4-4A8F-4326-A1B4-22849713DDAB}", "어두운 스타일 1 - 강조 4", "accent4", nullptr},
    {9, "{8FD4443E-F989-4FC4-A0C8-D5A2AF1F390B}", "어두운 스타일 1 - 강조 5", "accent5", nullptr},
    {9, "{AF606853-7671-496A-8E4F-DF71F8EC918B}", "어두운 스타일 1 - 강조 6", "accent6", nullptr},
    {10, "{0660B408-B3CF-4A94-85FC-2B1E0A45F4A2}", "어두운 스타일 2 - 강조 1/강조 2", "accent1", "accent2"},
    {10, "{91EBBBCC-DAD2-459C-BE2E-F6DE35CF9A28}", "어두운 스타일 2 - 강조 3/강조 4", "accent3", "accent4"},
    {10, "{46F890A9-2807-4EBB-B81D-B2AA78EC7F39}", "어두운 스타일 2 - 강조 5/강조 6", "accent5", "accent6"},
    {11, "{E8034E78-7F5D-4C2E-B375-FC64B27BC917}", "어두운 스타일 1", "dk1", nullptr},
    {12, "{5202B0CA-FC54-4496-8BCA-5EF66A818D29}", "어두운 스타일 2", "dk1", nullptr},
    {13, "{5940675A-B579-460E-94D1-54222C63F5DA}", "스타일 없음, 표 눈금", nullptr, nullptr},
    {14, "{2D5ABB26-0587-4C30-8999-92F81FD0307C}", "스타일 없음, 눈금 없음", nullptr, nullptr},
};

// Fills in one placeholder of a template. The text is taken by value, so the shared template stays
// as it is and calls can be nested for two placeholders.
std::string replaced(std::string text, const std::string &token, const char *colour) {
  uint16_t index = 0;
  // A null colour skips the lookup, because the name would have nothing to refer to. Templates
  // that go with a null colour do not contain the token, so the index 0 is then never written.
  if (colour != nullptr) {
    EXPECT_TRUE(Drml_Color_getSchemeColorIndex(colour, &index));
  }
  // The search goes on from the start of the text just put in. This ends, because "scheme"
  // followed by digits contains neither C1 nor C2. With accent2, which is scheme colour 13,
  // 433=C1/255 becomes 433=scheme13/255.
  for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, at))
    text.replace(at, token.size(), "scheme" + std::to_string(index));
  return text;
}

// Changes only the letters A to Z, independent of the locale. Digits, hyphens and braces of an id
// stay as they are.
std::string lowered(const char *text) {
  std::string out = text;
  for (char &c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return out;
}

// Compares the whole packed form of every built-in style with its template, so an added, missing
// or altered property in any of the parts shows up.
TEST(DrmlEmbeddedTableStyles, EveryBuiltInIdGivesItsStyleInEitherCase) {
  static_assert(std::size(kBuiltIns) == 74);
  for (const BuiltIn &style : kBuiltIns) {
    SCOPED_TRACE(style.id);
    // C1 is replaced first and C2 in its result. The order does not matter, since neither
    // replacement produces the other token.
    std::string expected = replaced(replaced(kSetTemplates[style.set], "C1", style.colour1), "C2", style.colour2);
    // Each id is looked up twice, as listed and in lower case, and both lookups must give the same
    // record.
    for (const std::string &id : {std::string(style.id), lowered(style.id)}) {
      Drml_TableStyle *record = nullptr;
      ASSERT_EQ(Drml_EmbeddedTableStyle_create(id.c_str(), &record), 0);
      ASSERT_NE(record, nullptr);
      // After a lookup in lower case the record still has the listed upper-case id, so the id
      // comes from the built-in table and not from the request.
      EXPECT_STREQ(record->styleId, style.id);
      EXPECT_STREQ(record->styleName, style.name);
      EXPECT_EQ(packed(record), expected);
      // Each successful call makes a record that belongs to the caller, so it is destroyed on
      // every round.
      Drml_TableStyle_destroy(record);
    }
  }
}

// Reads single rules of a few chosen styles straight from the records, without packing them, so a
// mistake in a slot or a border index is not hidden by one in the packing.
TEST(DrmlEmbeddedTableStyles, TheDefaultAndTheNamedCasesHoldWhatTheyShould) {
  // The record returned belongs to the caller, who has to destroy it. It stays null when the id is
  // unknown, so it has to be checked before its fields are read.
  auto make = [](const char *id) {
    Drml_TableStyle *record = nullptr;
    EXPECT_EQ(Drml_EmbeddedTableStyle_create(id, &record), 0);
    return record;
  };
  // Does for a free record what the fixture's rule() does for a parsed one. Here the kind is a
  // number: -1 is the cell rule, -2 the text rule and 0 to 7 a border index, so the border
  // constants can be passed directly. A null record is accepted and gives "<no part>".
  auto ruleOf = [](const Drml_TableStyle *record, int32_t slot, int kind) -> std::string {
    const Drml_TableStylePart *part = record != nullptr ? record->parts[slot] : nullptr;
    if (part == nullptr) return "<no part>";
    const Edr_StyleRule *rule = kind == -1 ? part->cellRule : kind == -2 ? part->textRule : part->borderRules[kind];
    return rule != nullptr ? drml_test::dumpRule(rule) : "<no rule>";
  };
  // The default in lower case: accent1 at 20% over the whole table, six lt1 borders of 1 point, a bold lt1
  // first row on accent1.
  Drml_TableStyle *normal = make("{5c22544a-7ee6-4342-b048-85bdc9fd1c3a}");
  ASSERT_NE(normal, nullptr);
  // Scheme colour 12 is accent1, and the brackets hold the tint. Unlike a solid fill read from a
  // document, a built-in cell rule has no 389 and 432 entries.
  EXPECT_EQ(ruleOf(normal, Drml_TableStyle_WholeTbl, -1), "2=scheme12/255[27:20000]");
  for (int side : {0, 1, 2, 3, 6, 7})
    EXPECT_EQ(ruleOf(normal, Drml_TableStyle_WholeTbl, side), "444=12700 433=scheme1/255");
  // Indexes 4 and 5 are the two diagonals, tl2br and tr2bl, which this style does not draw.
  // Together with the six above, all eight borders are covered.
  for (int side : {4, 5}) EXPECT_EQ(ruleOf(normal, Drml_TableStyle_WholeTbl, side), "<no rule>");
  EXPECT_EQ(ruleOf(normal, Drml_TableStyle_FirstRow, -1), "2=scheme12/255");
  EXPECT_EQ(ruleOf(normal, Drml_TableStyle_FirstRow, -2), "239=\"+mn-lt\" 182=@47 173=scheme1/255");
  EXPECT_EQ(normal->backgroundRule, nullptr);
  Drml_TableStyle_destroy(normal);
  // Dark style 2 with accents 1 and 2: the first row on accent2 over a table on accent1.
  Drml_TableStyle *dark = make("{0660B408-B3CF-4A94-85FC-2B1E0A45F4A2}");
  // This is the one set with two colours: C2 is accent2, scheme colour 13, and is used only for
  // the fill of the first row. The whole table keeps accent1, scheme colour 12, with a tint.
  EXPECT_EQ(ruleOf(dark, Drml_TableStyle_FirstRow, -1), "2=scheme13/255");
  EXPECT_EQ(ruleOf(dark, Drml_TableStyle_WholeTbl, -1), "2=scheme12/255[27:20000]");
  Drml_TableStyle_destroy(dark);
  // A themed style: line references with colours and a background by fill reference.
  Drml_TableStyle *themed = make("{18603FDC-E32A-4AB5-989C-0864C3EAD2B8}");
  ASSERT_NE(themed, nullptr);
  // The background rule holds the index of the reference under 832 and its colour, accent2, under
  // 390, the same two ids that a background parsed from a document gives.
  EXPECT_EQ(drml_test::dumpRule(themed->backgroundRule), "832=3 390=scheme13/255");
  // The line is given by a reference, index 3 under 831, and not by a width under 444. Its colour
  // is lt1, which does not change with the accent of the style.
  EXPECT_EQ(ruleOf(themed, Drml_TableStyle_FirstRow, Drml_TableStyle_BorderBottom), "831=3 433=scheme1/255");
  Drml_TableStyle_destroy(themed);
  // The empty style has its id and name and no part at all.
  Drml_TableStyle *none = make("{2D5ABB26-0587-4C30-8999-92F81FD0307C}");
  ASSERT_NE(none, nullptr);
  EXPECT_STREQ(none->styleName, "스타일 없음, 눈금 없음");
  // Slot 0 is included here as well. This is why the style packs into an empty table style,
  // 238={}.
  for (int32_t slot = 0; slot < Drml_TableStyle_SlotCount; slot++) EXPECT_EQ(none->parts[slot], nullptr);
  EXPECT_EQ(none->backgroundRule, nullptr);
  Drml_TableStyle_destroy(none);
  // Another program's style is no error and no record.
  for (const char *unknown : {"{00000000-0000-0000-0000-000000000000}", "", "{5C22544A-7EE6-4342-B048-85BDC9FD1C3}"}) {
    // Starts from a value that is not null, so the check below proves that the function itself
    // clears the pointer and does not just leave it alone. One of the ids is a built-in one that
    // lacks a single character, so a match on the beginning of an id would be noticed.
    Drml_TableStyle *record = reinterpret_cast<Drml_TableStyle *>(1);
    EXPECT_EQ(Drml_EmbeddedTableStyle_create(unknown, &record), 0);
    EXPECT_EQ(record, nullptr);
  }
  // The id is a known one, so the status 16 can only come from the missing place for the result.
  EXPECT_EQ(Drml_EmbeddedTableStyle_create("{2D5ABB26-0587-4C30-8999-92F81FD0307C}", nullptr), 16);
}

}  // namespace
