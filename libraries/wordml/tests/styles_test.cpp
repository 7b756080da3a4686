// The styles part read into its model, and the paragraph and run cascade over it: document defaults and
// their gaps, type defaults, definitions by type, the style chains with numbering, the numbering level, the
// character styles, loops in basedOn chains, and the appliers of numbering and table styles.
#include "part_fixture.h"

#include <filesystem>
#include <string>

namespace {

using wordml_test::kWordNs;

// Tests of the styles part and of the cascade over it. Styles and numbering levels both contain
// paragraph and run properties, so the tables for those two are built along with the tables of the
// parts themselves.
class StylesPart : public wordml_test::PartTest {
 protected:
  void SetUp() override {
    PartTest::SetUp();
    buildSlot(Wordml_Slot_ParagraphPr);
    buildSlot(Wordml_Slot_RunPr);
    buildSlot(Wordml_Slot_Styles);
    buildSlot(Wordml_Slot_Numbering);
  }
  long read(const std::string &body) {
    return parse(Wordml_Slot_Styles, std::string("<w:styles ") + kWordNs + ">" + body + "</w:styles>");
  }
  // The numbering goes into a model of its own beside the styles; resolve() brings the two
  // together.
  long readNumbering(const std::string &body) {
    return parse(Wordml_Slot_Numbering, std::string("<w:numbering ") + kWordNs + ">" + body + "</w:numbering>");
  }

  // A paragraph record with a style and numbering as the body would read them, resolved by the cascade.
  struct Paragraph {
    ParagraphPr p;
    explicit Paragraph(Edr *doc) { ParagraphPr_initialise(doc, &p); }
    ~Paragraph() { ParagraphPr_finalise(&p); }
  };
  // The same for a run record. The destructors matter because a failed ASSERT leaves the test at
  // once, and the records must still be finalised.
  struct Run {
    RunPr r;
    Run() { RunPr_initialise(&r); }
    ~Run() { RunPr_finalise(&r); }
  };
  // Applies the cascade to a record that holds only direct properties; the result is written into
  // the same record. Without numbering, null goes in its place. It returns void because ASSERT_EQ
  // needs that, so after a failure here the calling test goes on.
  void resolve(Paragraph &para, bool withNumbering = true) {
    ASSERT_EQ(Styles_Hierarchy_applyParagraphPr(doc_, styles(), withNumbering ? numbering() : nullptr, nullptr, &para.p),
              0);
  }
};

// Sets some defaults and leaves others out: a theme font for ASCII but none for complex scripts,
// w:sz but no w:szCs.
constexpr const char *kDefaults =
    "<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:asciiTheme=\"minorHAnsi\"/><w:sz w:val=\"22\"/></w:rPr>"
    "</w:rPrDefault><w:pPrDefault><w:pPr><w:spacing w:after=\"200\" w:line=\"276\"/></w:pPr></w:pPrDefault>"
    "</w:docDefaults>";

TEST_F(StylesPart, DocumentDefaultsAndTheirGaps) {
  ASSERT_EQ(read(""), 0);
  ParagraphPr *p = Styles_DocDefault_getParagraphProperties(styles());
  RunPr *r = Styles_DocDefault_getRunProperties(styles());
  // Nothing was read, so these are the built-in defaults: single line spacing of 240, and a size
  // of 20 half-points, which is 10 points.
  EXPECT_EQ(p->line, 240);
  EXPECT_EQ(p->lineRule, 1);
  EXPECT_EQ(p->jc, 1);
  // The filled gaps are also marked as set; otherwise the cascade could not tell them from fields
  // without a value.
  EXPECT_TRUE(ParagraphPr_isSet(p, ParagraphPr_Line | ParagraphPr_LineRule));
  EXPECT_EQ(r->sz, 20u);
  EXPECT_EQ(r->szCs, 20u);
  EXPECT_STREQ(r->fontAscii, "Times New Roman");
  EXPECT_STREQ(r->fontCs, "Times New Roman");

  // Both record pointers lead into the model that is dropped here, so they are fetched again after
  // the next read.
  dropModels();
  ASSERT_EQ(read(kDefaults), 0);
  p = Styles_DocDefault_getParagraphProperties(styles());
  r = Styles_DocDefault_getRunProperties(styles());
  EXPECT_EQ(p->line, 276);
  EXPECT_EQ(p->after, 200);
  EXPECT_EQ(r->sz, 22u);
  // Each gap is filled by itself: the complex-script size takes the built-in 20 and does not
  // follow the 22 given for w:sz.
  EXPECT_EQ(r->szCs, 20u);
  EXPECT_FALSE(RunPr_isSet(r, RunPr_FontAscii)) << "the theme font stays and no name is added";
  EXPECT_EQ(r->asciiTheme, 132);
  EXPECT_STREQ(r->fontCs, "Times New Roman");
}

TEST_F(StylesPart, DefinitionsByTypeAndLookUpById) {
  std::string body;
  // Six styles without a w:type, followed by one or two of the other kinds, to make the array
  // grow.
  for (int i = 0; i < 6; i++)
    body += "<w:style w:styleId=\"S" + std::to_string(i) + "\"><w:name w:val=\"style " + std::to_string(i) +
            "\"/></w:style>";
  body += "<w:style w:type=\"paragraph\" w:styleId=\"Heading1\" w:default=\"1\" w:customStyle=\"1\">"
          "<w:name w:val=\"heading 1\"/><w:basedOn w:val=\"S0\"/><w:pPr><w:jc w:val=\"center\"/></w:pPr>"
          "<w:rPr><w:b/></w:rPr></w:style>"
          "<w:style w:type=\"paragraph\" w:styleId=\"Normal\" w:default=\"1\"/>"
          "<w:style w:type=\"character\" w:styleId=\"Strong\"><w:pPr><w:jc w:val=\"right\"/></w:pPr>"
          "<w:rPr><w:i/></w:rPr></w:style>"
          "<w:style w:type=\"numbering\" w:styleId=\"List\"><w:rPr><w:i/></w:rPr><w:pPr><w:ind w:left=\"5\"/></w:pPr>"
          "</w:style><w:style/>";
  ASSERT_EQ(read(body), 0);
  Styles *s = styles();
  // Six plain styles and four named ones. The w:style without any attribute at the end leaves no
  // definition.
  EXPECT_EQ(s->count, 10);
  EXPECT_EQ(s->capacity, 10);
  StyleDefinition *heading = Styles_findStyleDefinition(s, "Heading1");
  ASSERT_NE(heading, nullptr);
  EXPECT_EQ(Styles_findStyleDefinition(s, "heading 1"), nullptr) << "names are not ids";
  EXPECT_EQ(Styles_findStyleDefinition(s, "heading1"), nullptr) << "ids compare with case";
  EXPECT_STREQ(heading->basedOn, "S0");
  EXPECT_EQ(heading->customStyle, 1);
  // Centre is stored as 0, so a zero here is a value and not an unset field; the document default
  // above is 1.
  EXPECT_EQ(heading->paragraphPr.jc, 0);
  EXPECT_TRUE(RunPr_isSet(&heading->runPr, RunPr_B));
  EXPECT_EQ(Styles_findDefaultStyleDefinition(s, StyleDefinition_Paragraph), Styles_findStyleDefinition(s, "Normal"))
      << "the later default wins";
  // "Strong" is a character style but not marked as the default, and the look-up does not settle
  // for it.
  EXPECT_EQ(Styles_findDefaultStyleDefinition(s, StyleDefinition_Character), nullptr);
  StyleDefinition *strong = Styles_findStyleDefinition(s, "Strong");
  EXPECT_FALSE(ParagraphPr_isSet(&strong->paragraphPr, ParagraphPr_Jc)) << "a character style has no paragraph record";
  EXPECT_TRUE(RunPr_isSet(&strong->runPr, RunPr_I));
  StyleDefinition *list = Styles_findStyleDefinition(s, "List");
  EXPECT_FALSE(RunPr_isSet(&list->runPr, RunPr_I)) << "a numbering style has no run record";
  EXPECT_EQ(list->paragraphPr.left, 5);
}

TEST_F(StylesPart, TableStylesKeepTheirConditionalBlocks) {
  // One base record and three conditional blocks, the last with a condition name that the reader
  // does not know.
  ASSERT_EQ(read("<w:style w:type=\"table\" w:styleId=\"Grid\"><w:pPr><w:spacing w:after=\"0\"/></w:pPr>"
                 "<w:tblStylePr w:type=\"firstRow\"><w:rPr><w:b/></w:rPr><w:pPr><w:jc w:val=\"center\"/></w:pPr>"
                 "</w:tblStylePr><w:tblStylePr w:type=\"swCell\"><w:rPr><w:i/></w:rPr></w:tblStylePr>"
                 "<w:tblStylePr w:type=\"diagonal\"><w:rPr><w:caps/></w:rPr></w:tblStylePr></w:style>"),
            0);
  StyleDefinition *grid = Styles_findStyleDefinition(styles(), "Grid");
  ASSERT_NE(grid, nullptr);
  ASSERT_NE(grid->table, nullptr);
  EXPECT_TRUE(ParagraphPr_isSet(&grid->paragraphPr, ParagraphPr_After));
  // The blocks are found by number: firstRow is 1 and swCell is 12, the highest that is accepted.
  EXPECT_TRUE(RunPr_isSet(&grid->table->conditions[1].runPr, RunPr_B));
  EXPECT_EQ(grid->table->conditions[1].paragraphPr.jc, 0);
  EXPECT_TRUE(RunPr_isSet(&grid->table->conditions[12].runPr, RunPr_I));
  EXPECT_FALSE(RunPr_isSet(&grid->runPr, RunPr_Caps)) << "an unknown condition has nowhere to go";

  Run run;
  EXPECT_EQ(StyleDefinition_TableStyle_applyRprCond(grid, 1, &run.r), 0);
  EXPECT_TRUE(RunPr_isSet(&run.r, RunPr_B));
  // 13 is the first number past the end and is refused before anything is applied; a missing style
  // has a different code.
  EXPECT_EQ(StyleDefinition_TableStyle_applyRprCond(grid, 13, &run.r), Wordml_Err_BadArgument);
  EXPECT_EQ(StyleDefinition_TableStyle_applyRprCond(nullptr, 1, &run.r), Wordml_Err_Missing);
  Paragraph para(doc_);
  EXPECT_EQ(StyleDefinition_TableStyle_applyPpr(grid, &para.p), 0);
  EXPECT_TRUE(ParagraphPr_isSet(&para.p, ParagraphPr_After));
  // Not a table style: nothing, and no error.
  Paragraph other(doc_);
  ASSERT_EQ(read("<w:style w:styleId=\"P\"><w:pPr><w:jc w:val=\"right\"/></w:pPr></w:style>"), 0);
  EXPECT_EQ(StyleDefinition_TableStyle_applyPpr(Styles_findStyleDefinition(styles(), "P"), &other.p), 0);
  EXPECT_FALSE(ParagraphPr_isSet(&other.p, ParagraphPr_Jc));
}

TEST_F(StylesPart, BadStylesStopThePart) {
  struct Case {
    const char *body;
    long error;
  } cases[] = {
      {"<w:style w:type=\"list\" w:styleId=\"L\"/>", Wordml_Err_Misplaced},
      {"<w:docDefaults><w:style w:styleId=\"x\"/></w:docDefaults>", Wordml_Err_Misplaced},
      {"<w:style w:styleId=\"x\"><w:name/></w:style>", Wordml_Err_Misplaced},
      {"<w:basedOn w:val=\"x\"/>", Wordml_Err_Misplaced},
      {"<w:style w:type=\"table\" w:styleId=\"T\"><w:tblStylePr/></w:style>", Wordml_Err_Misplaced},
      {"<w:pPrDefault/>", Wordml_Err_Misplaced},
  };
  for (const Case &c : cases) {
    // Models go before each case, so a part that stopped halfway leaves nothing for the next one.
    dropModels();
    EXPECT_EQ(read(c.body), c.error) << c.body;
  }
}

// Styles and numbering for the cascade: a default paragraph style with tabs and indents, a style whose
// numbering links back from the level, one without the back link, one whose instance is missing, a default
// character style, a two-style loop and a self-based character style.
constexpr const char *kCascadeStyles =
    "<w:docDefaults><w:pPrDefault><w:pPr><w:ind w:right=\"11\"/><w:tabs><w:tab w:pos=\"99\"/></w:tabs></w:pPr>"
    "</w:pPrDefault></w:docDefaults>"
    "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:pPr><w:ind w:left=\"100\"/>"
    "<w:tabs><w:tab w:pos=\"500\"/></w:tabs></w:pPr><w:rPr><w:sz w:val=\"30\"/></w:rPr></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"Linked\"><w:basedOn w:val=\"Normal\"/><w:pPr><w:numPr>"
    "<w:numId w:val=\"5\"/></w:numPr><w:ind w:left=\"1440\"/></w:pPr></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"Unlinked\"><w:pPr><w:numPr><w:ilvl w:val=\"1\"/>"
    "<w:numId w:val=\"6\"/></w:numPr></w:pPr></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"Orphan\"><w:pPr><w:numPr><w:numId w:val=\"77\"/></w:numPr></w:pPr>"
    "</w:style>"
    "<w:style w:type=\"character\" w:default=\"1\" w:styleId=\"DefaultFont\"><w:rPr><w:caps/></w:rPr></w:style>"
    "<w:style w:type=\"character\" w:styleId=\"Emphasis\"><w:basedOn w:val=\"Emphasis\"/><w:rPr><w:i/></w:rPr>"
    "</w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"LoopA\"><w:basedOn w:val=\"LoopB\"/><w:pPr><w:jc w:val=\"right\"/>"
    "</w:pPr></w:style><w:style w:type=\"paragraph\" w:styleId=\"LoopB\"><w:basedOn w:val=\"LoopA\"/>"
    "<w:pPr><w:jc w:val=\"center\"/><w:ind w:firstLine=\"3\"/></w:pPr></w:style>";

// Instance 5 leads to definition 0, whose level names "Linked" as its paragraph style; that is the
// back link. Instance 6 leads to definition 1, whose only level is 1 and names no style. No
// instance has the id 77 that "Orphan" asks for.
constexpr const char *kCascadeNumbering =
    "<w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"><w:start w:val=\"1\"/><w:pStyle w:val=\"Linked\"/>"
    "<w:lvlText w:val=\"%1.\"/><w:pPr><w:ind w:left=\"720\" w:hanging=\"360\"/></w:pPr></w:lvl></w:abstractNum>"
    "<w:abstractNum w:abstractNumId=\"1\"><w:lvl w:ilvl=\"1\"><w:pPr><w:ind w:left=\"2000\" w:hanging=\"400\"/>"
    "</w:pPr></w:lvl></w:abstractNum>"
    "<w:num w:numId=\"5\"><w:abstractNumId w:val=\"0\"/></w:num><w:num w:numId=\"6\"><w:abstractNumId w:val=\"1\"/>"
    "</w:num>";

// Loads the styles and the numbering once for each cascade test, so the tests differ only in the
// direct properties they put into a record.
class Cascade : public StylesPart {
 protected:
  void SetUp() override {
    StylesPart::SetUp();
    ASSERT_EQ(read(kCascadeStyles), 0);
    ASSERT_EQ(readNumbering(kCascadeNumbering), 0);
  }
};

TEST_F(Cascade, AParagraphStyleIdThatIsNoParagraphStyleGivesWayToTheDefault) {
  // The first id exists but belongs to a character style, the second does not exist at all. Both
  // end at the default paragraph style, and the id in the record is replaced by the one really
  // used.
  for (const char *id : {"Emphasis", "Nowhere"}) {
    Paragraph para(doc_);
    ASSERT_EQ(ParagraphPr_setPStyle(&para.p, id), 0);
    resolve(para);
    EXPECT_STREQ(para.p.styleId, "Normal") << id;
    EXPECT_EQ(para.p.left, 100) << id;
    // This comes from the document defaults, so the fallback goes through the whole cascade and
    // not only through the default style.
    EXPECT_EQ(para.p.right, 11) << id;
  }
  Paragraph bare(doc_);
  resolve(bare);
  EXPECT_STREQ(bare.p.styleId, "Normal");
}

TEST_F(Cascade, TheNumberingBackLinkKeepsTheStylesNumbering) {
  Paragraph para(doc_);
  ASSERT_EQ(ParagraphPr_setPStyle(&para.p, "Linked"), 0);
  // The left indent is written three times: 100 from "Normal", 720 from the level, 1440 from
  // "Linked" itself. Only the level has a hanging indent, so its 360 stays.
  resolve(para);
  int32_t numId = -1, ilvl = -1;
  ParagraphPr_getNumPr(&para.p, &numId, &ilvl);
  EXPECT_EQ(numId, 5);
  // The style gives no w:ilvl, which means level 0.
  EXPECT_EQ(ilvl, 0);
  EXPECT_EQ(para.p.left, 1440) << "the style's own indent over the level's";
  EXPECT_EQ(para.p.hanging, 360) << "the level's hanging indent";
  EXPECT_TRUE(ParagraphPr_isSet(&para.p, ParagraphPr_Hanging));
}

TEST_F(Cascade, WithoutTheBackLinkTheParagraphHasNoLabel) {
  Paragraph para(doc_);
  ASSERT_EQ(ParagraphPr_setPStyle(&para.p, "Unlinked"), 0);
  // The style asks for level 1 of instance 6, but that level does not name the style back. The
  // numbering is therefore taken out of the record, while the indents of the level are still
  // applied.
  resolve(para);
  int32_t numId = -1, ilvl = -1;
  ParagraphPr_getNumPr(&para.p, &numId, &ilvl);
  EXPECT_EQ(numId, 0);
  // Levels run from 0 to 8, so 9 together with the id 0 stands for no numbering.
  EXPECT_EQ(ilvl, 9);
  EXPECT_EQ(para.p.left, 2000);
  EXPECT_EQ(para.p.hanging, 400);
}

TEST_F(Cascade, AMissingInstanceGivesTheDefaultListIndents) {
  Paragraph para(doc_);
  ASSERT_EQ(ParagraphPr_setPStyle(&para.p, "Orphan"), 0);
  // Instance 77 is not found, so there is no level to take indents from; left and hanging both
  // become 720 and are marked as set.
  resolve(para);
  EXPECT_EQ(para.p.left, 720);
  EXPECT_EQ(para.p.hanging, 720);
  EXPECT_TRUE(ParagraphPr_isSet(&para.p, ParagraphPr_Left | ParagraphPr_Hanging));
  // Without numbering the style's record goes in as it is.
  Paragraph plain(doc_);
  ASSERT_EQ(ParagraphPr_setPStyle(&plain.p, "Orphan"), 0);
  resolve(plain, false);
  EXPECT_FALSE(ParagraphPr_isSet(&plain.p, ParagraphPr_Hanging));
  // With no numbering at hand the id is not checked, and it reaches the record unchanged.
  EXPECT_EQ(plain.p.numId, 77);
}

TEST_F(Cascade, NumberingIdZeroDropsInheritedIndentsAndTabs) {
  Paragraph para(doc_);
  ASSERT_EQ(ParagraphPr_setPStyle(&para.p, "Normal"), 0);
  // An id of 0 in the paragraph itself turns numbering off. It also removes what was inherited:
  // left 100 and the tab at 500 from "Normal", right 11 and the tab at 99 from the document
  // defaults.
  ParagraphPr_setNumPr(&para.p, 0, 0);
  ASSERT_EQ(ParagraphPr_addTab(&para.p, 300, 0, 0), 0);
  para.p.firstLine = 50;
  // The field was written directly, so its flag has to be set by hand; without it the cascade
  // would see no direct indent.
  ParagraphPr_set(&para.p, ParagraphPr_FirstLine);
  resolve(para);
  EXPECT_FALSE(ParagraphPr_isSet(&para.p, ParagraphPr_Left));
  EXPECT_FALSE(ParagraphPr_isSet(&para.p, ParagraphPr_Right));
  EXPECT_EQ(para.p.firstLine, 50) << "its own indent stays";
  // Only the paragraph's own stop is left.
  ASSERT_EQ(para.p.tabCount, 1);
  EXPECT_EQ(para.p.tabs[0].position, 300);
}

TEST_F(Cascade, ALevelWithoutAnIdKeepsTheStylesNumbering) {
  Paragraph para(doc_);
  ASSERT_EQ(ParagraphPr_setPStyle(&para.p, "Linked"), 0);
  // The paragraph gives a level and no id, so the id 5 comes from "Linked". Because the level is
  // direct, its indent of 720 goes over the 1440 of the style, the reverse of the back-link test.
  para.p.ilvl = 0;
  ParagraphPr_set(&para.p, ParagraphPr_Ilvl);
  resolve(para);
  EXPECT_EQ(para.p.numId, 5);
  EXPECT_EQ(para.p.left, 720) << "the level's indents, not none";
  EXPECT_EQ(para.p.hanging, 360);
  // One stop at 99 from the document defaults and one at 500 from "Normal".
  ASSERT_EQ(para.p.tabCount, 2) << "the inherited tab stops stay";
  // Without any numbering id, a level alone changes nothing.
  Paragraph bare(doc_);
  // "Normal" has no numbering either, so there is no instance to look the level up in, and the 100
  // of the style stays.
  bare.p.ilvl = 0;
  ParagraphPr_set(&bare.p, ParagraphPr_Ilvl);
  resolve(bare);
  EXPECT_EQ(bare.p.left, 100);
}

TEST_F(Cascade, ADirectLevelTakesTheLevelsIndents) {
  Paragraph para(doc_);
  // 12 is out of range, and the call leaves the record as it was. The next call sets the same id
  // with a real level, and only that one counts.
  ParagraphPr_setNumPr(&para.p, 6, 12);  // not a level: nothing is set
  ParagraphPr_setNumPr(&para.p, 6, 1);
  resolve(para);
  // The direct numbering wins over the 100 of "Normal", although the level names no paragraph
  // style.
  EXPECT_EQ(para.p.left, 2000);
  EXPECT_EQ(para.p.hanging, 400);
  EXPECT_STREQ(para.p.styleId, "Normal");
}

TEST_F(Cascade, RunsTakeTheParagraphAndCharacterStyles) {
  Paragraph para(doc_);
  ASSERT_EQ(ParagraphPr_setPStyle(&para.p, "Linked"), 0);
  Run plain;
  // The paragraph was not resolved before: its style id is enough, and the run cascade follows the
  // chain from "Linked" to "Normal" by itself to find the size of 30.
  ASSERT_EQ(Styles_Hierarchy_applyRunPr(doc_, styles(), &para.p, nullptr, &plain.r, 0), 0);
  EXPECT_EQ(plain.r.sz, 30u) << "from the paragraph style's chain";
  EXPECT_TRUE(RunPr_isSet(&plain.r, RunPr_Caps)) << "the default character style";
  EXPECT_STREQ(plain.r.fontAscii, "Times New Roman") << "the document default";

  Run styled;
  // The style names itself as its base. Naming a character style also replaces the default one, so
  // the capitals of "DefaultFont" must not appear.
  ASSERT_EQ(RunPr_setRStyle(&styled.r, "Emphasis"), 0);
  ASSERT_EQ(Styles_Hierarchy_applyRunPr(doc_, styles(), &para.p, nullptr, &styled.r, 0), 0);
  EXPECT_TRUE(RunPr_isSet(&styled.r, RunPr_I)) << "a self-based character style is applied once";
  EXPECT_FALSE(RunPr_isSet(&styled.r, RunPr_Caps));

  Run skipped;
  ASSERT_EQ(RunPr_setRStyle(&skipped.r, "Emphasis"), 0);
  // The last argument is 1 here: the run's own character style is passed over and the default one
  // takes its place, so the result is the opposite of the run before.
  ASSERT_EQ(Styles_Hierarchy_applyRunPr(doc_, styles(), &para.p, nullptr, &skipped.r, 1), 0);
  EXPECT_TRUE(RunPr_isSet(&skipped.r, RunPr_Caps));
  EXPECT_FALSE(RunPr_isSet(&skipped.r, RunPr_I));

  // The paragraph record is required, since the run cascade starts from its style.
  EXPECT_EQ(Styles_Hierarchy_applyRunPr(doc_, styles(), nullptr, nullptr, &plain.r, 0), Wordml_Err_BadArgument);
}

TEST_F(Cascade, BasedOnLoopsEnd) {
  Paragraph para(doc_);
  // The chain goes from LoopA to LoopB and back to LoopA, where it has to stop. Bases are applied
  // first: LoopB sets centre, 0, and the first-line indent of 3; LoopA then sets right, 2, and
  // leaves the indent alone.
  ASSERT_EQ(ParagraphPr_setPStyle(&para.p, "LoopA"), 0);
  resolve(para);
  EXPECT_EQ(para.p.jc, 2) << "LoopB first, then LoopA over it";
  EXPECT_EQ(para.p.firstLine, 3);
}

TEST_F(Cascade, StyleTypeChecksOfTheAppliers) {
  Paragraph para(doc_);
  Run run;
  // "Normal" is a paragraph style, so both appliers refuse it by type and not because it is
  // missing.
  EXPECT_EQ(StyleDefinition_applyNumberingStyleProperties(Styles_findStyleDefinition(styles(), "Normal"), &para.p),
            Wordml_Err_BadArgument);
  EXPECT_EQ(StyleDefinition_applyCharacterStyleProperties(Styles_findStyleDefinition(styles(), "Normal"), &run.r),
            Wordml_Err_BadArgument);
}

// Reads real packages and then resolves every style they define, for chains and combinations that
// the small parts above do not have. Without a corpus directory the test is skipped.
TEST_F(StylesPart, CorpusStylesNumberingSettingsAndThemeParts) {
  if (qz_test::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  buildSlot(Wordml_Slot_Settings);
  buildSlot(Wordml_Slot_Theme);
  int read = 0;
  for (const auto &entry : std::filesystem::directory_iterator(qz_test::corpusDir() + "/doc")) {
    std::string name = entry.path().filename().string();
    std::string ext = entry.path().extension().string();
    if (ext != ".docx" && ext != ".docm" && ext != ".dotx") continue;
    // Settings come before the theme, whose typefaces depend on the font languages in them.
    struct {
      int32_t slot;
      const char *type;
    } parts[] = {{Wordml_Slot_Settings, "settings"},
                 {Wordml_Slot_Theme, "theme"},
                 {Wordml_Slot_Styles, "styles"},
                 {Wordml_Slot_Numbering, "numbering"}};
    // The models are dropped after each package, so each one needs its own Settings before the
    // first part is parsed.
    Settings *made = nullptr;
    ASSERT_EQ(Settings_create(&made), 0);
    info_.settings = made;
    for (auto &part : parts) {
      // A package may lack a part without an error, so a part counts only when it was both found
      // and read.
      bool found = false;
      long err = parsePackagePart(entry.path().string(), part.slot, part.type, &found);
      // Damaged packages may fail; what counts is that nothing crashes or leaks.
      if (err == 0 && found) read++;
    }
    // Null when the package has no usable styles part; then there is nothing to resolve.
    if (Styles *s = styles()) {
      for (int32_t i = 0; i < s->count; i++) {
        // Each definition is used as a paragraph style, whatever its type. One of another type
        // gives way to the default, and one without an id leaves the record bare; both must
        // resolve.
        Paragraph para(doc_);
        if (s->definitions[i].styleId != nullptr) {
          ASSERT_EQ(ParagraphPr_setPStyle(&para.p, s->definitions[i].styleId), 0);
        }
        long err = Styles_Hierarchy_applyParagraphPr(doc_, s, numbering(), nullptr, &para.p);
        // Parsing may fail above, but the cascade over a model that was built may not.
        EXPECT_EQ(err, 0) << name;
        Run run;
        EXPECT_EQ(Styles_Hierarchy_applyRunPr(doc_, s, &para.p, nullptr, &run.r, 0), 0) << name;
      }
    }
    dropModels();
  }
  // A lower bound, so that the test cannot pass when the parts are not found or nearly all of them
  // fail.
  EXPECT_GT(read, 100);
}

}  // namespace
