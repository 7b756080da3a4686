// DrawingML text: text bodies, paragraph groups by level with their marks, runs, line breaks, fields with
// the clock and language, end-of-paragraph marks, run properties, body properties and autofit, the token
// tables, the level style names and the date-time formats.
#include "drml_harness.h"

#include "drawingml/drml_text.h"

#include "edr/docprops.h"
#include "edr/edr.h"
#include "edr/edrinternalapi.h"
#include "edr/style.h"
#include "ooxml/ooxml_context.h"
#include "pal/mem.h"
#include "pal/time.h"
#include "xml/nodemngr.h"
#include "xml/ooxml_tags.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

namespace {

using drml_test::Host;

// Only the expected side is sorted here, so the actual side must already have been through
// sortedRules, as the results of body() and paragraph() have. The expected literals may then list
// their properties in whichever order reads best.
#define EXPECT_EQ_SORTED(actual, expected) EXPECT_EQ(actual, drml_test::sortedRules(expected))

// Just the a and p prefixes are bound here. A root that uses another prefix has to declare it
// itself, as the SmartArt drawing does with dsp.
constexpr const char *kNs =
    "xmlns:a='http://schemas.openxmlformats.org/drawingml/2006/main' "
    "xmlns:p='http://schemas.openxmlformats.org/presentationml/2006/main'";

// The mark run that closes a paragraph without style of its own, at the given depth.
std::string mark(int depth) {
  // Two spaces for each level, with the text one level below its group: mark(3) gives six spaces
  // before the group and eight before the text. The doubled backslash keeps the six-character
  // escape in the expected text, because that is how the dump spells the paragraph separator.
  std::string indent(static_cast<size_t>(depth) * 2, ' ');
  return indent + "group inline{176=\"-lt\"}\n" + indent + "  text \"\\u2029\"\n";
}

class DrmlText : public drml_test::DrmlPartTest {
 protected:
  // The fixed clock is set through a plain function call and belongs to no document, so it has to
  // be undone apart from the fixture's own teardown. Doing it here also covers a test that a
  // failed ASSERT leaves early.
  void TearDown() override {
    Pal_setFixedTime(nullptr);
    DrmlPartTest::TearDown();
  }
  // The dump of a shape whose text body holds the body given; the root stands for the shape.
  std::string body(const std::string &inner, long expected = 0) {
    // Each call starts a fresh document, so a test can call this several times without an earlier
    // shape showing up in a later dump. A result other than the expected one is reported, and the
    // dump is still returned for the caller's comparison.
    newDocument();
    EXPECT_EQ(parsePart(&tables_->sp, std::string("<p:sp ") + kNs + "><p:txBody>" + inner + "</p:txBody></p:sp>",
                        Host::Shape),
              expected);
    return drml_test::sortedRules(dump());
  }
  // The dump of the text body's one paragraph, the text body line left out.
  std::string paragraph(const std::string &inner) {
    // The cut starts at the word "group", so the first line loses its indentation while the lines
    // below keep theirs. That is why expected texts begin at column zero and then indent the runs
    // by six spaces. Without a paragraph the whole dump comes back, which makes the failure
    // message useful.
    std::string all = body("<a:p>" + inner + "</a:p>");
    size_t at = all.find("group TxLevel");
    return at == std::string::npos ? all : all.substr(at);
  }
};

TEST_F(DrmlText, AnEmptyParagraphHasOneMarkRun) {
  // The depths are root 0, text body 1, paragraph 2 and run 3, hence mark(3). An empty a:bodyPr
  // adds nothing to the text body's rule.
  EXPECT_EQ_SORTED(body("<a:bodyPr/><a:p/>"), "group\n  group TxBody inline{61=@46}\n    group TxLevel-1\n" + mark(3));
}

TEST_F(DrmlText, RunsBreaksAndMarksFollowTheirParagraph) {
  // The break is a run of its own holding U+000B. The bold of the first run reaches neither the
  // break nor the second run, and since that last run has no properties the closing mark is the
  // plain one.
  EXPECT_EQ_SORTED(paragraph("<a:r><a:rPr b='1'/><a:t>One</a:t></a:r><a:br/><a:r><a:t>two</a:t></a:r>"),
            "group TxLevel-1\n"
            "      group inline{182=@47 176=\"-lt\"}\n        text \"One\"\n"
            "      group inline{176=\"-lt\"}\n        text \"\\u000B\"\n"
            "      group inline{176=\"-lt\"}\n        text \"two\"\n" +
                mark(3));
  // The mark copies the style of the last run.
  EXPECT_EQ_SORTED(paragraph("<a:r><a:rPr i='1'/><a:t>x</a:t></a:r>"),
            "group TxLevel-1\n"
            "      group inline{180=@95 176=\"-lt\"}\n        text \"x\"\n"
            "      group inline{180=@95 176=\"-lt\"}\n        text \"\\u2029\"\n");
  // An a:t without text makes no run.
  EXPECT_EQ_SORTED(paragraph("<a:r><a:rPr b='1'/><a:t></a:t></a:r>"), "group TxLevel-1\n" + mark(3));
}

TEST_F(DrmlText, TheLevelNamesTheParagraphType) {
  // The lvl attribute counts from zero and the type names from one: 2 gives TxLevel-3 and 8 gives
  // TxLevel-9. A larger value such as 12 is held at TxLevel-9, and a missing attribute counts as
  // level 0.
  const struct {
    const char *pPr;
    const char *type;
  } cases[] = {{"<a:pPr lvl='2'/>", "TxLevel-3"}, {"<a:pPr lvl='8'/>", "TxLevel-9"},
               {"<a:pPr lvl='12'/>", "TxLevel-9"}, {"<a:pPr/>", "TxLevel-1"}};
  for (const auto &c : cases) {
    std::string dumped = paragraph(c.pPr);
    // "group " is six characters long, so the search for the closing space begins at the type
    // name. The comparison needs that space to follow the name directly, as it does when a rule
    // stands on the same line.
    EXPECT_EQ(dumped.substr(0, dumped.find(' ', 6)), std::string("group ") + c.type) << c.pPr;
  }
}

TEST_F(DrmlText, TheEndOfParagraphPropertiesMakeTheOneMark) {
  // sz 2400 hundredths of a point: a third of an inch.
  EXPECT_EQ_SORTED(paragraph("<a:r><a:t>x</a:t></a:r><a:endParaRPr sz='2400'/>"),
            "group TxLevel-1\n"
            "      group inline{176=\"-lt\"}\n        text \"x\"\n"
            "      group inline{176=\"-lt\" 177=21845L}\n        text \"\\u2029\"\n");
}

// A paragraph whose last child is a field without text still gets its mark, and the part goes on.
TEST_F(DrmlText, AParagraphEndingInAnEmptyFieldGetsItsMark) {
  // The empty field leaves a group without a text child and without property 176. The mark copies
  // the field's property 121 and adds 176 of its own.
  EXPECT_EQ_SORTED(paragraph("<a:fld type='slidenum'/>"),
            "group TxLevel-1\n"
            "      group inline{121=@63}\n" +
                std::string("      group inline{121=@63 176=\"-lt\"}\n        text \"\\u2029\"\n"));
}

TEST_F(DrmlText, RunPropertiesReadTheirAttributes) {
  // An unknown underline token still writes the property, with value 0, instead of leaving it out.
  // A baseline writes its number and, unless it is zero, a second property that depends on the
  // sign. Small caps and all caps are different properties, 181 and 196. The kern and dirty
  // attributes leave no trace, and sz 1800 is 18/72 inch, so 65536 / 4 = 16384.
  const struct {
    const char *attributes;
    const char *rule;
  } cases[] = {
      {"u='wavyDbl'", "167=@199"},
      {"u='squiggly'", "167=@0"},
      {"strike='noStrike'", "193=@0"},
      {"strike='dblStrike'", "193=@106"},
      {"baseline='30000'", "92=30000L 96=@157"},
      {"baseline='-25000'", "92=-25000L 96=@156"},
      {"baseline='0'", "92=0L"},
      {"cap='all'", "196=@180"},
      {"cap='small'", "181=@151"},
      {"cap='none'", "196=@0"},
      {"b='0' i='true'", "182=@121 180=@95"},
      {"sz='1800' kern='1200' dirty='0'", "177=16384L"},
      {"lang='ar-SA'", "174=@139 119=\"ar-SA\""},
      {"lang='en-US'", "174=@113 119=\"en-US\""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.attributes);
    std::string dumped = paragraph(std::string("<a:r><a:rPr ") + c.attributes + "/><a:t>x</a:t></a:r>");
    // The paragraph's own line is dropped first and then everything after the next line, so only
    // the rule of the first run is compared. The mark would repeat the same properties and is left
    // out.
    std::string line = dumped.substr(dumped.find('\n') + 1);
    line = line.substr(0, line.find('\n'));
    // Property 176 is appended last whatever the other numbers are, so the expected line must be
    // sorted before it can match the sorted dump.
    EXPECT_EQ(line, drml_test::sortedRules(std::string("      group inline{") + c.rule + " 176=\"-lt\"}"));
  }
}

TEST_F(DrmlText, RunFontsAndColourGoToTheRun) {
  // The four typefaces go to four separate properties, and their numbers do not follow the order
  // of the elements: a:ea is 241 and a:cs is 240. The fill inside a:rPr becomes the text colour
  // with an opaque alpha byte, and the mark repeats the whole rule because this is the last run.
  EXPECT_EQ_SORTED(paragraph("<a:r><a:rPr><a:solidFill><a:srgbClr val='FF0000'/></a:solidFill><a:latin typeface='Arial'/>"
                      "<a:ea typeface='MS Mincho'/><a:cs typeface='Tahoma'/><a:sym typeface='Wingdings'/></a:rPr>"
                      "<a:t>x</a:t></a:r>"),
            "group TxLevel-1\n"
            "      group inline{173=#FF0000FF 239=\"Arial\" 241=\"MS Mincho\" 240=\"Tahoma\" 242=\"Wingdings\" "
            "176=\"-lt\"}\n        text \"x\"\n"
            "      group inline{173=#FF0000FF 239=\"Arial\" 241=\"MS Mincho\" 240=\"Tahoma\" 242=\"Wingdings\" "
            "176=\"-lt\"}\n        text \"\\u2029\"\n");
}

TEST_F(DrmlText, BodyPropertiesGiveFlowAnchorInsetsAndRotation) {
  // The insets land on the shape's rule, the other properties on the text body's. An inset of
  // 91440 EMU is a tenth of an inch, 6553.6 rounded to 6554; an explicit zero is written, while
  // the two insets not given are absent. The rotation is in 60000ths of a degree: 5400000 is 90
  // degrees, stored as 90 * 65536 = 5898240.
  EXPECT_EQ_SORTED(body("<a:bodyPr vert='wordArtVertRtl' wrap='none' anchor='ctr' rot='5400000' lIns='91440' bIns='0'/>"),
            "group inline{286=6554L 289=0L}\n  group TxBody inline{61=@46 293=3 232=@0 233=@104 290=1 292=1 "
            "273=5898240}\n");
  EXPECT_EQ_SORTED(body("<a:bodyPr vert='eaVert' anchor='b' wrap='square'/>"),
            "group\n  group TxBody inline{61=@46 293=3 232=@104 292=2 290=0}\n");
  // Unknown vert and anchor tokens write no property at all, unlike an unknown underline token in
  // a run.
  EXPECT_EQ_SORTED(body("<a:bodyPr vert='sideways' anchor='middle'/>"), "group\n  group TxBody inline{61=@46}\n");
}

TEST_F(DrmlText, AutofitScalesByThousandthsOrByWholePercent) {
  // fontScale into the shape's rule and the text body's, the line reduction into the text body's only.
  EXPECT_EQ_SORTED(body("<a:bodyPr><a:normAutofit fontScale='62500' lnSpcReduction='20000'/></a:bodyPr>"),
            "group inline{254=4096000%8}\n  group TxBody inline{61=@46 254=4096000%8 255=1310720%8}\n");
  // The percent form keeps whole percents only: 62.5% is stored as 62 * 65536 = 4063232. The
  // thousandths form above keeps the fraction, 62.5 * 65536 = 4096000.
  EXPECT_EQ_SORTED(body("<a:bodyPr><a:normAutofit fontScale='62.5%'/></a:bodyPr>"),
            "group inline{254=4063232%8}\n  group TxBody inline{61=@46 254=4063232%8}\n");
  // Without a fontScale neither rule gets a scale; no default of 100 percent is written.
  EXPECT_EQ_SORTED(body("<a:bodyPr><a:normAutofit/></a:bodyPr>"), "group\n  group TxBody inline{61=@46}\n");
  // The paragraphs take the shape's font scale.
  std::string dumped = body("<a:bodyPr><a:normAutofit fontScale='50000'/></a:bodyPr><a:p/>");
  // The scale is set on the shape while a:bodyPr is read, ahead of the paragraph, and shows up
  // again in the paragraph's own rule: 50 * 65536 = 3276800.
  EXPECT_NE(dumped.find("group TxLevel-1 inline{254=3276800%8}"), std::string::npos) << dumped;
}

TEST_F(DrmlText, ParagraphsTakeTheShapesColourLatinFontAndScale) {
  // The part is built by hand because body() has no place for a p:spPr. The text searched for ends
  // in a newline right after the type name, so it matches only a paragraph line that carries no
  // rule.
  newDocument();
  ASSERT_EQ(parsePart(&tables_->sp,
                      std::string("<p:sp ") + kNs +
                          "><p:spPr><a:solidFill><a:srgbClr val='00FF00'/></a:solidFill></p:spPr><p:txBody>"
                          "<a:p/></p:txBody></p:sp>",
                      Host::Shape),
            0);
  // The fill colour is no text colour: nothing reaches the paragraph.
  EXPECT_NE(dump().find("group TxLevel-1\n"), std::string::npos) << dump();
}

TEST_F(DrmlText, DateFieldsShowTheClockInTheirLanguage) {
  int64_t fixed = 1790000000;  // September 2026
  Pal_setFixedTime(&fixed);
  struct tm local {};
  // The expected date is made from the same instant through the same local time conversion, so the
  // test does not depend on the time zone of the machine.
  ASSERT_NE(Pal_localtime(&local, &fixed), nullptr);
  char16_t *expected = nullptr;
  // The 1 is the number at the end of the field type datetime1, which the field also keeps as
  // property 120. The caller owns the returned string and frees it with Pal_Mem_free.
  Drml_getDateFormat(1, "en-US", &local, &expected);
  ASSERT_NE(expected, nullptr);
  std::string date = qz_test::utf8(expected);
  Pal_Mem_free(expected);
  // Only the first a:t is replaced by the date; the second keeps its stored text. The mark copies
  // the field's properties, its format number included.
  EXPECT_EQ_SORTED(paragraph("<a:fld type='datetime1'><a:rPr lang='en-US'/><a:t>1/1/2000</a:t><a:t>more</a:t></a:fld>"),
            "group TxLevel-1\n      group inline{120=1 174=@113 119=\"en-US\" 176=\"-lt\"}\n        text \"" + date +
                "\"\n        text \"more\"\n"
                "      group inline{120=1 174=@113 119=\"en-US\" 176=\"-lt\"}\n        text \"\\u2029\"\n");
  // Without a language the stored text stays, and the field keeps its format.
  EXPECT_EQ_SORTED(paragraph("<a:fld type='datetime1'><a:rPr b='1'/><a:t>1/1/2000</a:t></a:fld>"),
            "group TxLevel-1\n      group inline{120=1 182=@47 176=\"-lt\"}\n        text \"1/1/2000\"\n"
            "      group inline{120=1 182=@47 176=\"-lt\"}\n        text \"\\u2029\"\n");
  // A slide number keeps its text; other fields are plain runs.
  EXPECT_EQ_SORTED(paragraph("<a:fld type='slidenum'><a:t>&lt;#&gt;</a:t></a:fld><a:fld type='footer'><a:t>f</a:t></a:fld>"),
            "group TxLevel-1\n      group inline{121=@63 176=\"-lt\"}\n        text \"<#>\"\n"
            "      group inline{176=\"-lt\"}\n        text \"f\"\n" +
                mark(3));
}

// In a SmartArt drawing a run without its own colour takes the shape's text colour, resolved through the
// document's theme; without a theme it takes none.
TEST_F(DrmlText, SmartArtRunsTakeTheShapesColourThroughTheTheme) {
  auto rels = [](const std::string &type, const std::string &target) {
    return "<Relationships xmlns='http://schemas.openxmlformats.org/package/2006/relationships'><Relationship "
           "Id='rId1' Type='http://schemas.openxmlformats.org/officeDocument/2006/relationships/" +
           type + "' Target='" + target + "'/></Relationships>";
  };
  // Every slot gets the same dark colour except lt1, which the shape's a:fontRef names. Finding
  // FAFBFC on a run therefore shows that exactly this slot was looked up.
  std::string slots;
  for (const char *slot : {"dk1", "lt1", "dk2", "lt2", "accent1", "accent2", "accent3", "accent4", "accent5",
                           "accent6", "hlink", "folHlink"})
    slots += std::string("<a:") + slot + "><a:srgbClr val='" + (std::strcmp(slot, "lt1") == 0 ? "FAFBFC" : "101010") +
             "'/></a:" + slot + ">";
  const std::string theme = std::string("<a:theme ") + kNs + "><a:themeElements><a:clrScheme name='T'>" + slots +
                            "</a:clrScheme></a:themeElements></a:theme>";
  // The first run has properties but no colour and so depends on the shape; the second has its own
  // colour, which must win with or without a theme.
  const std::string drawing =
      std::string("<dsp:spTree ") + kNs +
      " xmlns:dsp='http://schemas.microsoft.com/office/drawing/2008/diagram'><dsp:sp><dsp:spPr/><dsp:style>"
      "<a:fontRef idx='minor'><a:schemeClr val='lt1'/></a:fontRef></dsp:style><dsp:txBody><a:p><a:r><a:rPr "
      "b='1'/><a:t>x</a:t></a:r><a:r><a:rPr><a:solidFill><a:srgbClr val='00FF00'/></a:solidFill></a:rPr>"
      "<a:t>y</a:t></a:r></a:p></dsp:txBody></dsp:sp></dsp:spTree>";
  // Both passes read the same drawing. They differ only in whether the package leads from its root
  // relationships through the presentation to a theme part.
  for (bool withTheme : {true, false}) {
    SCOPED_TRACE(withTheme ? "with a theme" : "without a theme");
    newDocument();
    // The diagram's record holds handles of this document's shapes until it is released.
    ooxml_.smartArt = static_cast<Ooxml_SmartArtInfo *>(Pal_Mem_calloc(1, sizeof(Ooxml_SmartArtInfo)));
    ASSERT_NE(ooxml_.smartArt, nullptr);
    ooxml_.smartArt->active = 1;
    std::vector<std::pair<std::string, std::string>> more;
    if (withTheme)
      more = {{"_rels/.rels", rels("officeDocument", "ppt/presentation.xml")},
              {"ppt/presentation.xml", std::string("<p:presentation ") + kNs + "/>"},
              {"ppt/_rels/presentation.xml.rels", rels("theme", "theme/theme1.xml")},
              {"ppt/theme/theme1.xml", theme}};
    ASSERT_EQ(parsePart(&tables_->gSp, drawing, Host::Shape, more), 0);
    std::string all = drml_test::sortedRules(dump());
    // The searched text must be sorted as a whole, since the colour is appended after 176 here.
    // The text line is indented by ten spaces, two more than in the other tests, because the shape
    // sits inside the tree's group.
    EXPECT_NE(all.find(drml_test::sortedRules(std::string("group inline{182=@47 176=\"-lt\"") +
                                              (withTheme ? " 173=#FAFBFCFF" : "") + "}\n          text \"x\"")),
              std::string::npos)
        << all;
    EXPECT_NE(all.find(drml_test::sortedRules("group inline{173=#00FF00FF 176=\"-lt\"}\n          text \"y\"")),
              std::string::npos)
        << all;
    Ooxml_Context_releaseSmartArtInfo(&ooxml_);
  }
}

// Word-processing drawings that the WordprocessingML importer builds directly write their sizes doubled,
// outside the SmartArt diagrams it converts.
TEST_F(DrmlText, DirectWordDrawingsHalveTheirSizes) {
  // Halving needs all three conditions: type 330, the direct flag, and no active diagram. Each
  // later row changes just one of them and gets the full size. Half of 24 points is 12/72 inch,
  // 10922.67 rounded to 10923, so the exact size is halved and not the already rounded 21845.
  const struct {
    int32_t type;
    int direct;
    uint32_t active;
    const char *size;
  } cases[] = {{330, 1, 0, "177=10923L"}, {330, 1, 1, "177=21845L"}, {330, 0, 0, "177=21845L"},
               {332, 1, 0, "177=21845L"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.direct) + " " + std::to_string(c.active));
    newDocument();
    ooxml_.smartArt = static_cast<Ooxml_SmartArtInfo *>(Pal_Mem_calloc(1, sizeof(Ooxml_SmartArtInfo)));
    ASSERT_NE(ooxml_.smartArt, nullptr);
    // The record exists in every row, so the rows tell apart its active flag and not merely
    // whether there is a record.
    ooxml_.smartArt->active = c.active;
    // The type and the direct flag belong to the document, so they are set after newDocument() and
    // before the part is read, which is when the sizes are converted.
    ASSERT_EQ(Edr_setDocType(doc_, c.type), 0);
    Edr_setWordmlDrmlDirect(doc_, c.direct);
    ASSERT_EQ(parsePart(&tables_->sp,
                        std::string("<p:sp ") + kNs + "><p:txBody><a:p><a:r><a:rPr sz='2400'/><a:t>x</a:t></a:r>"
                                                      "</a:p></p:txBody></p:sp>",
                        Host::Shape),
              0);
    EXPECT_NE(drml_test::sortedRules(dump()).find(drml_test::sortedRules(std::string("group inline{") + c.size +
                                                                          " 176=\"-lt\"}\n        text \"x\"")),
              std::string::npos)
        << dump();
    Ooxml_Context_releaseSmartArtInfo(&ooxml_);
  }
}

TEST_F(DrmlText, TokensTranslateBothWays) {
  EXPECT_EQ(Drawingml_Enums_toEdr(Edr_Style_PropertyType_WenaxUnderlineType, "wavyDbl"),
            Edr_Style_PropertyValue_WaveDouble);
  EXPECT_EQ(Drawingml_Enums_toEdr(Edr_Style_PropertyType_WenaxUnderlineType, "words"), Edr_Style_PropertyValue_ByWord);
  // An unknown token gives 0, the same value that translates back to "none", so the result alone
  // does not tell a caller that the token was unknown.
  EXPECT_EQ(Drawingml_Enums_toEdr(Edr_Style_PropertyType_WenaxUnderlineType, "bogus"), 0);
  EXPECT_EQ(Drawingml_Enums_toEdr(Edr_Style_PropertyType_ListStyleType, "alphaLcParenBoth"), 279);
  EXPECT_EQ(Drawingml_Enums_toEdr(Edr_Style_PropertyType_ListStyleType, "arabicPeriod"), 291);
  EXPECT_EQ(Drawingml_Enums_toEdr(Edr_Style_PropertyType_ListStyleType, "arabicPlain"), 292);
  EXPECT_EQ(Drawingml_Enums_toEdr(Edr_Style_PropertyType_ListStyleType, "circleNumDbPlain"), 294);
  EXPECT_EQ(Drawingml_Enums_toEdr(Edr_Style_PropertyType_ListStyleType, "thaiNumPeriod"), 320);
  // "sng" is a valid underline token, but it is asked for under a property that has no such token,
  // so the result is 0: the lookup is bound to the property type.
  EXPECT_EQ(Drawingml_Enums_toEdr(Edr_Style_PropertyType_FontSize, "sng"), 0);
  // Each value in the range must survive the trip to its token and back, which also shows that no
  // two values share a token. 293 is the one gap, and has no token.
  for (uint16_t value = 279; value <= 320; value++) {
    const char *token = Drawingml_Enums_fromEdr(Edr_Style_PropertyType_ListStyleType, value);
    if (value == 293) {
      EXPECT_EQ(token, nullptr);
      continue;
    }
    ASSERT_NE(token, nullptr) << value;
    EXPECT_EQ(Drawingml_Enums_toEdr(Edr_Style_PropertyType_ListStyleType, token), value) << token;
  }
  EXPECT_STREQ(Drawingml_Enums_fromEdr(Edr_Style_PropertyType_WenaxUnderlineType, 0), "none");
  // 291 is a numbering value, as arabicPeriod shows above, so looking it up as an underline must
  // find nothing.
  EXPECT_EQ(Drawingml_Enums_fromEdr(Edr_Style_PropertyType_WenaxUnderlineType, 291), nullptr);
}

TEST_F(DrmlText, LevelStyleNamesAreInterned) {
  uint32_t atom = 0, found = 0;
  ASSERT_EQ(DrawingML_getTxLevelRef(doc_, 0, &atom), 0);
  // The dictionary is asked only after the call, so it finds the name that the call put there, and
  // the equal atoms show that both mean the same entry.
  ASSERT_EQ(Edr_Dict_findCharString(doc_, "TxLevel-0", &found), 0);
  EXPECT_EQ(atom, found);
  ASSERT_EQ(DrawingML_getTxLevelRef(doc_, 9, &atom), 0);
  ASSERT_EQ(Edr_Dict_findCharString(doc_, "TxLevel-9", &found), 0);
  EXPECT_EQ(atom, found);
  // Levels 0 to 9 are valid. Outside them the call returns an error, and for 10 the atom left over
  // from level 9 is seen to be cleared to 0.
  EXPECT_EQ(DrawingML_getTxLevelRef(doc_, 10, &atom), 32769);
  EXPECT_EQ(atom, 0u);
  EXPECT_EQ(DrawingML_getTxLevelRef(doc_, -1, &atom), 32769);
}

// A broken-down local time.
struct tm at(int year, int month, int day, int hour, int minute, int second, int weekday) {
  // Year and month are given as written in a date and shifted to the offsets of struct tm. The
  // weekday is stored as passed, with 0 for Sunday, and is not worked out from the date, so a
  // caller must supply the right one wherever a format prints it.
  struct tm tm {};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_wday = weekday;
  return tm;
}

TEST(DrmlDateFormat, EachTableFormatsItsFields) {
  const struct tm sept = at(2026, 9, 30, 12, 5, 9, 3);  // a Wednesday
  const struct tm afternoon = at(2026, 9, 30, 15, 7, 2, 3);
  const struct tm midnight = at(2026, 1, 4, 0, 5, 0, 0);
  // A null language behaves like English, and a number without a format of its own, such as 0 or
  // 20, falls back to a plain numeric date. Noon and midnight both print hour 12, as PM and AM.
  // Format 6 prints the month and a two-digit year, so the 26 is 2026 and not the day, which is
  // 30. Padding differs between formats: Japanese format 5 gives 09 where the fallback gives a
  // space and 9.
  const struct {
    int32_t n;
    const char *language;
    const struct tm *time;
    std::u16string text;
  } cases[] = {
      {2, "en-US", &sept, u"Wednesday, September 30, 2026"},
      {3, "en-US", &sept, u"30 September 2026"},
      {4, nullptr, &sept, u"September 30, 2026"},
      {5, "en-GB", &sept, u"30-Sep-26"},
      {6, "en-US", &sept, u"September 26"},
      {7, "en-US", &sept, u"Sep-26"},
      {8, "en-US", &sept, u"09/30/2026 12:05 PM"},
      {9, "en-US", &sept, u"09/30/2026 12:05:09 PM"},
      {8, nullptr, &midnight, u"01/04/2026 12:05 AM"},
      {10, "en-US", &afternoon, u"15:07"},
      {11, "en-US", &afternoon, u"15:07:02"},
      {12, "en-US", &sept, u"12:05 PM"},
      {13, "en-US", &afternoon, u" 3:07:02 PM"},
      {0, "en-US", &sept, u"09/30/2026"},
      {1, nullptr, &sept, u"09/30/2026"},
      {2, "zh-CN", &sept, u"2026\u5E74 9\u670830\u65E5"},
      {3, "zh-CN", &sept, u"2026\u5E74 9\u670830\u65E5\u661F\u671F\u4E09"},
      {4, "zh-CN", &sept, u"2026- 9-30"},
      {7, "zh-CN", &sept, u"26. 9.30"},
      {12, "zh-CN", &afternoon, u"\u4E0B\u5348 3\u6642 7\u5206"},
      {13, "zh-CN", &midnight, u"\u4E0A\u534812\u6642 5\u5206 0\u79D2"},
      {2, "ja-JP", &sept, u"2026\u5E74 9\u670830\u65E5(\u6C34)"},
      {5, "ja-JP", &sept, u"2026/09/30"},
      {8, "ja-JP", &afternoon, u"26/ 9/30 15\u664207\u5206"},
      {12, "ja-JP", &afternoon, u"15\u664207\u5206"},
      {20, "ja-JP", &sept, u"2026/ 9/30"},
  };
  for (const auto &c : cases) {
    // The pointer starts as null for each case, so a call that returns no string is caught instead
    // of the freed string of the case before being read.
    char16_t *text = nullptr;
    EXPECT_EQ(Drml_getDateFormat(c.n, c.language, c.time, &text), 1);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::u16string(text), c.text) << c.n << " " << (c.language != nullptr ? c.language : "none");
    Pal_Mem_free(text);
  }
}

TEST(DrmlDateFormat, JapaneseErasBeginOnTheirFirstDays) {
  // The year counts from 1 within its era and is padded to four places. 7 January 1989 is year 64
  // and the day after is year 1 of the next era; 30 April 2019 is year 31, the next day year 1
  // again. Before 1868 there is no era name and the year is 0.
  const struct {
    struct tm time;
    std::u16string text;
  } cases[] = {
      {at(2019, 5, 1, 0, 0, 0, 3), u"\u4EE4\u548C   1\u5E74 5\u6708 1\u65E5"},
      {at(2019, 4, 30, 0, 0, 0, 2), u"\u5E73\u6210  31\u5E74 4\u670830\u65E5"},
      {at(1989, 1, 8, 0, 0, 0, 0), u"\u5E73\u6210   1\u5E74 1\u6708 8\u65E5"},
      {at(1989, 1, 7, 0, 0, 0, 6), u"\u662D\u548C  64\u5E74 1\u6708 7\u65E5"},
      {at(1926, 12, 24, 0, 0, 0, 5), u"\u5927\u6B63  15\u5E7412\u670824\u65E5"},
      {at(1868, 1, 1, 0, 0, 0, 3), u"\u660E\u6CBB   1\u5E74 1\u6708 1\u65E5"},
      {at(1867, 12, 31, 0, 0, 0, 2), u"   0\u5E7412\u670831\u65E5"},
  };
  for (const auto &c : cases) {
    char16_t *text = nullptr;
    Drml_getDateFormat(3, "ja-JP", &c.time, &text);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::u16string(text), c.text);
    Pal_Mem_free(text);
  }
  // Format 6 gives the era year and month.
  struct tm reiwa = at(2019, 5, 1, 0, 0, 0, 3);
  char16_t *text = nullptr;
  Drml_getDateFormat(6, "ja-JP", &reiwa, &text);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::u16string(text), u"\u4EE4\u548C   1\u5E74 5\u6708");
  Pal_Mem_free(text);
}

TEST(DrmlDateFormat, TreeRunsTakeTheirFormatFromTheFieldType) {
  struct tm sept = at(2026, 9, 30, 12, 5, 9, 3);
  char16_t *text = nullptr;
  // A field type without a number selects no format: the call returns 0 and leaves the pointer
  // null.
  EXPECT_EQ(DrawingML_getDateFormat(nullptr, &sept, "datetime", &text), 0);
  EXPECT_EQ(text, nullptr);
  // The digit after "datetime" picks the format, and without a run there is no language, so the
  // result is the English one.
  EXPECT_EQ(DrawingML_getDateFormat(nullptr, &sept, "datetime4", &text), 1);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::u16string(text), u"September 30, 2026");
  Pal_Mem_free(text);
  // The language is that of the run's a:rPr.
  NodeMngr manager{};
  ASSERT_EQ(NodeMngr_initialise(&manager), 1);
  // Attribute lists alternate names and values and end with a null pointer, so an element without
  // attributes still needs a list holding just that.
  const char *none[] = {nullptr};
  const char *language[] = {"lang", "ja-JP", nullptr};
  NodeMngr_Node *run = NodeMngr_createNode(&manager, Ooxml_getBuiltInTagId(Ooxml_Ns_DrawingMain, "fld"), none);
  NodeMngr_Node *properties =
      NodeMngr_createNode(&manager, Ooxml_getBuiltInTagId(Ooxml_Ns_DrawingMain, "rPr"), language);
  ASSERT_NE(run, nullptr);
  ASSERT_NE(properties, nullptr);
  ASSERT_EQ(NodeMngr_addChildNode(run, properties), 1);
  // English format 5 would read 30-Sep-26, so the Japanese form shows that the language was taken
  // from the a:rPr child.
  EXPECT_EQ(DrawingML_getDateFormat(run, &sept, "datetime5", &text), 1);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::u16string(text), u"2026/09/30");
  Pal_Mem_free(text);
  NodeMngr_finalise(&manager);
}

}  // namespace
