// The pPr and rPr nodes: what each element and attribute writes into its record, the errors they record,
// the routing of the run properties inside a w:pPr, and every w:pPr and w:rPr of the corpus packages.
#include "wordml_fixture.h"

#include "props_harness.h"

#include "wordml/colors.h"
#include "wordml/schema.h"

#include "package/opc.h"

#include <filesystem>
#include <functional>

namespace {

using wordml_props::Harness;
using wordml_test::kWordNs;
using wordml_test::WordmlTest;

// Runs small pieces of XML, or whole packages, through the harness. parse writes a package,
// openPath opens it into file_ and ooxml_, and Harness::parse then reads one part and keeps the
// records for the checks. One package is open at a time: openPath closes the one before it, and
// TearDown closes the last.
class PropsParse : public WordmlTest {
 protected:
  void SetUp() override {
    WordmlTest::SetUp();
    // Starts from the built-in hooks and replaces the three for a w:rPr inside a w:pPr, so that
    // each one leaves a route letter and a record in the harness.
    Harness::installRoutes();
  }
  void TearDown() override {
    // The package context was created with the fixture's ctx_ and doc_, so it has to go before the
    // base class takes those down.
    closePackage();
    WordmlTest::TearDown();
  }

  long openPath(const std::string &fullPath) {
    closePackage();
    qz_test::UrlPtr url(urlOf(fullPath));
    uint32_t granted = 0;
    long err = File_open(url.get(), File_Flag_Read, &file_, &granted, ctx_);
    // A failure here can leave file_ set. It stays in the field, where the next closePackage finds
    // it, so the error path needs no cleanup of its own.
    if (err == 0) err = Ooxml_Context_create(ctx_, &file_, doc_, nullptr, &ooxml_);
    return err;
  }
  void closePackage() {
    // The context goes before the file it was created on. Both pointers are cleared, so calling
    // this again, as openPath and TearDown do, closes nothing twice.
    if (ooxml_ != nullptr) Ooxml_Context_destroy(ooxml_);
    ooxml_ = nullptr;
    if (file_ != nullptr) File_close(file_);
    file_ = nullptr;
  }

  // Parses the elements as the body of a main part of their own.
  long parse(Harness &h, const std::string &inner, bool body = false) {
    // The counter is shared by all calls in the process, so each call writes a file of its own:
    // props0.docx, props1.docx and so on.
    static int n = 0;
    std::string name = path("props" + std::to_string(n++) + ".docx");
    // The elements stand directly under w:document with no w:body, which is enough because the
    // harness picks up a w:pPr or w:rPr wherever it meets one.
    qz_test::writeFile(name, wordml_test::docx(std::string("<w:document ") + kWordNs + ">" + inner + "</w:document>"));
    long err = openPath(name);
    // An error from opening is returned in the same way as one from parsing, so a case that
    // expects 0 also proves that the package opened.
    if (err != 0) return err;
    return h.parse(ooxml_, u"/word/document.xml", body);
  }

  // Both are null while no package is open.
  File *file_ = nullptr;
  Ooxml_Context *ooxml_ = nullptr;
};

// One w:pPr and what it should give. The error is the expected result of the whole parse, and
// check is left empty where only the error matters.
struct PCase {
  const char *name;
  const char *children;  // of one w:pPr
  long error;
  std::function<void(const ParagraphPr &)> check;
};

TEST_F(PropsParse, ParagraphElements) {
  const PCase cases[] = {
      {"bidi alone aligns to the leading edge", "<w:bidi/>", 0,
       [](const ParagraphPr &p) {
         // Two things are kept for a switch: isSet tells that the element was read, and the bit in
         // toggles tells whether it is on. The next case, with w:val="0", is set but off.
         EXPECT_TRUE(ParagraphPr_isSet(&p, ParagraphPr_Bidi));
         EXPECT_TRUE(p.toggles & ParagraphPr_Bidi);
         EXPECT_TRUE(ParagraphPr_isSet(&p, ParagraphPr_Jc));
         // No w:jc was read, yet the alignment counts as set, so code that reads the record cannot
         // tell it from one written in the file.
         EXPECT_EQ(p.jc, 1);
       }},
      {"bidi off leaves the alignment alone", "<w:bidi w:val=\"0\"/>", 0,
       [](const ParagraphPr &p) {
         EXPECT_TRUE(ParagraphPr_isSet(&p, ParagraphPr_Bidi));
         EXPECT_FALSE(p.toggles & ParagraphPr_Bidi);
         // Only a w:bidi that is on supplies an alignment. When off it must not, or an alignment
         // from elsewhere would be overridden.
         EXPECT_FALSE(ParagraphPr_isSet(&p, ParagraphPr_Jc));
       }},
      {"bidi keeps an alignment already read", "<w:jc w:val=\"right\"/><w:bidi/>", 0,
       [](const ParagraphPr &p) { EXPECT_EQ(p.jc, 2); }},
      {"a line without its rule is auto", "<w:spacing w:line=\"360\"/>", 0,
       [](const ParagraphPr &p) {
         EXPECT_TRUE(ParagraphPr_isSet(&p, ParagraphPr_Line));
         // The rule is marked as set although the attribute is absent: a line of 360 brings the
         // auto rule, 1, with it.
         EXPECT_TRUE(ParagraphPr_isSet(&p, ParagraphPr_LineRule));
         EXPECT_EQ(p.line, 360);
         EXPECT_EQ(p.lineRule, 1);
       }},
      {"a rule without a line records nothing", "<w:spacing w:lineRule=\"exact\"/>", 0,
       [](const ParagraphPr &p) {
         // SnapToGrid is the one bit in the mask although no such element was read, so a record
         // with nothing recorded does not have an empty mask. A lone lineRule adds no bit and
         // leaves the field at its unset value.
         EXPECT_EQ(p.mask[0], static_cast<uint32_t>(ParagraphPr_SnapToGrid));
         EXPECT_EQ(p.mask[1], 0u);
         EXPECT_EQ(p.lineRule, ParagraphPr_LineRuleUnset);
       }},
      {"every spacing attribute",
       "<w:spacing w:line=\"-300\" w:lineRule=\"atLeast\" w:before=\"240\" w:after=\"0x10\" w:beforeLines=\"100\" "
       "w:afterLines=\"50\" w:beforeAutospacing=\"1\" w:afterAutospacing=\"off\"/>",
       0,
       [](const ParagraphPr &p) {
         // Line is signed and keeps its minus sign. The atLeast rule is stored as 0, so 0 is a
         // real rule and cannot stand for "not given".
         EXPECT_EQ(p.line, -300);
         EXPECT_EQ(p.lineRule, 0);
         EXPECT_EQ(p.before, 240);
         // Numbers may be written in hexadecimal: 0x10 is read as 16.
         EXPECT_EQ(p.after, 16);
         EXPECT_EQ(p.beforeLines, 100);
         EXPECT_EQ(p.afterLines, 50);
         EXPECT_EQ(p.beforeAutospacing, 1);
         // The word "off" reads as 0, and the attribute still counts as set.
         EXPECT_EQ(p.afterAutospacing, 0);
         EXPECT_TRUE(ParagraphPr_isSet(&p, ParagraphPr_AfterAutospacing));
       }},
      {"tab stops sorted, a repeated position replaces its entry",
       "<w:tabs><w:tab w:val=\"left\" w:pos=\"2880\"/><w:tab w:val=\"right\" w:pos=\"720\"/><w:tab w:val=\"left\" "
       "w:pos=\"1440\"/><w:tab w:val=\"center\" w:leader=\"dot\" w:pos=\"1440\"/><w:tab w:pos=\"4320\"/></w:tabs>",
       0,
       [](const ParagraphPr &p) {
         // Five stops at four positions, since 1440 comes twice. A failed ASSERT here leaves only
         // the lambda, so the remaining cases still run.
         ASSERT_EQ(p.tabCount, 4);
         EXPECT_EQ(p.tabs[0].position, 720);
         EXPECT_EQ(p.tabs[1].position, 1440);
         // The later stop at 1440 replaces the earlier one whole: left becomes centre, stored as
         // 1, and the dot leader comes with it.
         EXPECT_EQ(p.tabs[1].alignment, 1);
         EXPECT_EQ(p.tabs[1].leader, 1);
         EXPECT_EQ(p.tabs[2].position, 2880);
         // The stop at 4320 names no alignment and gets 7, with no leader.
         EXPECT_EQ(p.tabs[3].alignment, 7);
         EXPECT_EQ(p.tabs[3].leader, 0);
       }},
      {"border sides",
       "<w:pBdr><w:top w:val=\"none\" w:sz=\"4\" w:color=\"000000\"/><w:left w:val=\"bogus\" w:sz=\"4\" "
       "w:color=\"0\"/><w:bottom w:val=\"single\" w:color=\"FF0000\"/><w:right w:val=\"single\" w:sz=\"8\" "
       "w:space=\"2\" w:color=\"auto\" w:shadow=\"1\"/><w:between/></w:pBdr>",
       0,
       [](const ParagraphPr &p) {
         // Of five sides only top and right are kept. The left side has an unknown style, while
         // bottom and between have no size; these are dropped without an error. A known style of
         // "none" does not drop a side, so top stays as style 25.
         ASSERT_EQ(p.borderCount, 2);
         EXPECT_EQ(p.borders[0].side, ParagraphPr_Side_Top);
         EXPECT_EQ(p.borders[0].style, 25);
         EXPECT_EQ(p.borders[1].side, ParagraphPr_Side_Right);
         EXPECT_EQ(p.borders[1].width, 8);
         EXPECT_EQ(p.borders[1].space, 2);
         // An automatic colour is stored as 10, and an attribute that is left out, like frame,
         // reads as 0.
         EXPECT_EQ(p.borders[1].colour, 10u);
         EXPECT_EQ(p.borders[1].shadow, 1);
         EXPECT_EQ(p.borders[1].frame, 0);
       }},
      {"a border without a colour", "<w:pBdr><w:top w:val=\"single\" w:sz=\"4\"/></w:pBdr>", 32000, nullptr},
      {"a border without a style", "<w:pBdr><w:top w:sz=\"4\" w:color=\"000000\"/></w:pBdr>", 16, nullptr},
      {"snapToGrid without a value changes nothing", "<w:snapToGrid/>", 0,
       [](const ParagraphPr &p) { EXPECT_EQ(p.snapToGrid, 1); }},
      {"snapToGrid off", "<w:snapToGrid w:val=\"false\"/>", 0,
       [](const ParagraphPr &p) { EXPECT_EQ(p.snapToGrid, 0); }},
      {"indents",
       "<w:ind w:left=\"720\" w:leftChars=\"200\" w:right=\"-10\" w:rightChars=\"5\" w:firstLine=\"1\" "
       "w:hanging=\"360\" w:hangingChars=\"7\" w:firstLineChars=\"8\" w:start=\"99\"/>",
       0,
       [](const ParagraphPr &p) {
         // The w:start of 99 comes last and still does not replace the 720 from w:left.
         EXPECT_EQ(p.left, 720);
         EXPECT_EQ(p.leftChars, 200);
         EXPECT_EQ(p.right, -10);
         EXPECT_EQ(p.rightChars, 5);
         // A first-line and a hanging indent given together are both recorded; neither cancels the
         // other at this stage.
         EXPECT_EQ(p.firstLine, 1);
         EXPECT_EQ(p.hanging, 360);
         EXPECT_EQ(p.hangingChars, 7);
         EXPECT_EQ(p.firstLineChars, 8);
         EXPECT_TRUE(ParagraphPr_isSet(&p, ParagraphPr_AnyIndent));
       }},
      {"numbering", "<w:numPr><w:ilvl w:val=\"2\"/><w:numId w:val=\"5\"/></w:numPr>", 0,
       [](const ParagraphPr &p) {
         // Both values come from children of w:numPr, and together they mark the single NumPr
         // property as set.
         EXPECT_EQ(p.ilvl, 2);
         EXPECT_EQ(p.numId, 5);
         EXPECT_TRUE(ParagraphPr_isSet(&p, ParagraphPr_NumPr));
       }},
      {"a numbering id without its value", "<w:numPr><w:numId/></w:numPr>", 32000, nullptr},
      {"a style without its id", "<w:pStyle/>", 32000, nullptr},
      {"an alignment without its value", "<w:jc/>", 32000, nullptr},
      {"style, shading, toggles and conditional formatting",
       "<w:pStyle w:val=\"Heading1\"/><w:shd w:val=\"pct25\" w:fill=\"FFFFFF\"/><w:pageBreakBefore/>"
       "<w:contextualSpacing w:val=\"0\"/><w:wordWrap/><w:cnfStyle w:firstRow=\"1\" w:lastRowLastColumn=\"true\"/>",
       0,
       [](const ParagraphPr &p) {
         ASSERT_NE(p.styleId, nullptr);
         EXPECT_STREQ(p.styleId, "Heading1");
         EXPECT_EQ(p.shading.pattern, 11);
         // No w:color was given, so the pattern colour is automatic. The fill was given, so
         // fillAuto is 0 even though the fill is plain white.
         EXPECT_EQ(p.shading.colourAuto, 1);
         EXPECT_EQ(p.shading.fillAuto, 0);
         EXPECT_EQ(p.shading.fill, 0xFFFFFFu);
         EXPECT_TRUE(p.secondToggles & 0x10);
         // Set but off: an explicit "0" is recorded, which is not the same as leaving the element
         // out.
         EXPECT_TRUE(ParagraphPr_isSet(&p, ParagraphPr_ContextualSpacing));
         EXPECT_FALSE(p.toggles & ParagraphPr_ContextualSpacing);
         EXPECT_TRUE(p.toggles & ParagraphPr_WordWrap);
         // Each attribute adds a bit of its own: 2048 for firstRow and 2 for lastRowLastColumn,
         // 2050 in all.
         EXPECT_EQ(p.cnfStyle, 2048u + 2u);
       }},
      // Real writers leave the pattern out of a plain fill: it is clear, and the part still reads.
      {"shading without a pattern", "<w:shd w:fill=\"FFFF00\"/>", 0,
       [](const ParagraphPr &p) {
         EXPECT_TRUE(ParagraphPr_isSet(&p, ParagraphPr_Shading));
         // A pattern that is left out reads as 0 without an error, whereas a w:jc or w:pStyle
         // without its value fails the parse.
         EXPECT_EQ(p.shading.pattern, 0);
         EXPECT_EQ(p.shading.fillAuto, 0);
         EXPECT_EQ(p.shading.fill, 0xFFFF00u);
         EXPECT_EQ(p.shading.colourAuto, 1);
       }},
  };
  for (const PCase &c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh harness for each case, so no record or route carries over. Its destructor frees the
    // records at the end of the pass.
    Harness h;
    EXPECT_EQ(parse(h, std::string("<w:pPr>") + c.children + "</w:pPr>"), c.error);
    // The record is made when the w:pPr opens, so there is exactly one even in the cases whose
    // children fail. A miss here ends the whole test, because the next line needs the record.
    ASSERT_EQ(h.paragraphs.size(), 1u);
    if (c.check) c.check(*h.paragraphs[0]);
  }
}

TEST_F(PropsParse, WithoutATargetOnlyABorderIsAnError) {
  Harness quiet;
  quiet.giveTargets = false;
  // With a target, the w:jc and w:pStyle without values would each give 32000. With none they are
  // passed over, and so are the loose tab and the run properties.
  EXPECT_EQ(parse(quiet, "<w:pPr><w:jc/><w:pStyle/><w:tab w:pos=\"1\"/></w:pPr><w:rPr><w:sz/><w:b/></w:rPr>"), 0);
  Harness border;
  border.giveTargets = false;
  // The border is complete, with style, size and colour, so the 16 comes from there being no
  // record to take it.
  EXPECT_EQ(parse(border, "<w:pPr><w:pBdr><w:top w:val=\"single\" w:sz=\"4\" w:color=\"0\"/></w:pBdr></w:pPr>"), 16);
}

TEST_F(PropsParse, RunPropertiesInsideParagraphPropertiesFollowTheirHolder) {
  // The same inner XML is read under different holders. The two w:p cases differ only in the body
  // flag: with a part context the run properties go to the document route, without one they go
  // nowhere and no record is made.
  const struct {
    const char *xml;
    bool body;
    const char *routes;
  } cases[] = {
      {"<w:style><w:pPr><w:rPr><w:b/></w:rPr></w:pPr></w:style>", false, "s"},
      {"<w:lvl><w:pPr><w:rPr><w:b/></w:rPr></w:pPr></w:lvl>", false, "n"},
      {"<w:p><w:pPr><w:rPr><w:b/></w:rPr></w:pPr></w:p>", true, "d"},
      {"<w:p><w:pPr><w:rPr><w:b/></w:rPr></w:pPr></w:p>", false, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.xml);
    Harness h;
    ASSERT_EQ(parse(h, c.xml, c.body), 0);
    EXPECT_EQ(h.routes, c.routes);
    // One record for each route letter, so the last case expects none at all.
    EXPECT_EQ(h.runs.size(), std::string(c.routes).size());
    if (!h.runs.empty()) {
      // A letter shows only that the route was taken; the bold shows that the children also
      // reached the record.
      EXPECT_TRUE(RunPr_toggle(h.runs[0], RunPr_B));
    }
  }
}

// The same layout as PCase, for the children of one w:rPr.
struct RCase {
  const char *name;
  const char *children;  // of one w:rPr
  long error;
  std::function<void(const RunPr &)> check;
};

TEST_F(PropsParse, RunElements) {
  const RCase cases[] = {
      {"a named highlight", "<w:highlight w:val=\"darkYellow\"/>", 0,
       [](const RunPr &r) {
         EXPECT_TRUE(RunPr_isSet(&r, RunPr_Highlight));
         // Highlight names are matched with their case: the next case spells "Yellow" with a
         // capital, gets 17 and causes no error.
         EXPECT_EQ(r.highlight.index, 9);
       }},
      {"an unknown highlight", "<w:highlight w:val=\"Yellow\"/>", 0,
       [](const RunPr &r) { EXPECT_EQ(r.highlight.index, 17); }},
      {"a highlight without its value", "<w:highlight/>", 32000, nullptr},
      {"an automatic theme colour", "<w:color w:val=\"auto\" w:themeColor=\"accent1\" w:themeShade=\"BF\"/>", 0,
       [](const RunPr &r) {
         EXPECT_EQ(r.color.isAuto, 1);
         EXPECT_EQ(r.color.rgb, 0u);
         // The theme colour is kept beside the automatic one. Here accent1 is stored as 0, while
         // the plain colour below has no theme and holds 17, so 0 must not be read as "none".
         EXPECT_EQ(r.color.themeColor, 0);
         EXPECT_TRUE(RunPr_isSet(&r, RunPr_ThemeShade));
         // The shade is hexadecimal: BF is 11 * 16 + 15 = 191. The tint was not given and stays
         // unset.
         EXPECT_EQ(r.color.themeShade, 191u);
         EXPECT_FALSE(RunPr_isSet(&r, RunPr_ThemeTint));
       }},
      {"a plain colour", "<w:color w:val=\"FF0000\"/>", 0,
       [](const RunPr &r) {
         EXPECT_EQ(r.color.isAuto, 0);
         EXPECT_EQ(r.color.rgb, 0xFF0000u);
         EXPECT_EQ(r.color.themeColor, 17);
       }},
      {"an underline without its kind says nothing", "<w:u/>", 0,
       [](const RunPr &r) {
         // A w:u without w:val is not an error and sets no bit; the field keeps 18, apart from
         // real kinds such as 14 for wave.
         EXPECT_FALSE(RunPr_isSet(&r, RunPr_Underline));
         EXPECT_EQ(r.underline, 18);
       }},
      {"an underline", "<w:u w:val=\"wave\"/>", 0, [](const RunPr &r) { EXPECT_EQ(r.underline, 14); }},
      {"bold turned off", "<w:b w:val=\"false\"/><w:i/>", 0,
       [](const RunPr &r) {
         // An explicit "false" is set but off, so it can be told from a run that never mentions
         // bold.
         EXPECT_TRUE(RunPr_isSet(&r, RunPr_B));
         EXPECT_FALSE(RunPr_toggle(&r, RunPr_B));
         EXPECT_TRUE(RunPr_toggle(&r, RunPr_I));
       }},
      {"the second word's effects", "<w:emboss/><w:shadow w:val=\"0\"/><w:outline/>", 0,
       [](const RunPr &r) {
         EXPECT_TRUE(RunPr_toggle(&r, RunPr_Emboss));
         // The shadow is set but off, while the imprint was never mentioned and is not set.
         EXPECT_TRUE(RunPr_isSet(&r, RunPr_Shadow));
         EXPECT_FALSE(RunPr_toggle(&r, RunPr_Shadow));
         EXPECT_TRUE(RunPr_toggle(&r, RunPr_Outline));
         EXPECT_FALSE(RunPr_isSet(&r, RunPr_Imprint));
       }},
      {"fonts and theme fonts",
       "<w:rFonts w:ascii=\"Arial\" w:asciiTheme=\"minorHAnsi\" w:eastAsia=\"MS Mincho\" w:cs=\"Tahoma\" "
       "w:csTheme=\"majorBidi\" w:hint=\"eastAsia\"/>",
       0,
       [](const RunPr &r) {
         EXPECT_STREQ(r.fontAscii, "Arial");
         // The font name and the theme font for the same script are both recorded; the parse does
         // not choose between them.
         EXPECT_EQ(r.asciiTheme, 132);
         EXPECT_STREQ(r.fontEastAsia, "MS Mincho");
         EXPECT_STREQ(r.fontCs, "Tahoma");
         EXPECT_EQ(r.csTheme, 10);
         EXPECT_TRUE(RunPr_isSet(&r, RunPr_Hint));
         // The ascii font is not copied to a script the element leaves out.
         EXPECT_FALSE(RunPr_isSet(&r, RunPr_FontHAnsi));
       }},
      {"sizes, spacing and scale", "<w:sz w:val=\"24\"/><w:szCs w:val=\"0x1C\"/><w:spacing w:val=\"-20\"/><w:w "
                                   "w:val=\"150\"/><w:vertAlign w:val=\"superscript\"/>",
       0,
       [](const RunPr &r) {
         EXPECT_EQ(r.sz, 24u);
         // Sizes take hexadecimal as well: 0x1C is 16 + 12 = 28.
         EXPECT_EQ(r.szCs, 28u);
         EXPECT_EQ(r.spacing, -20);
         EXPECT_EQ(r.scale, 150);
         EXPECT_EQ(r.vertAlign, 1);
       }},
      {"sizes, spacing and scale past their ranges",
       "<w:sz w:val=\"2147483647\"/><w:szCs w:val=\"0\"/><w:spacing w:val=\"-2147483648\"/><w:w w:val=\"99999\"/>", 0,
       [](const RunPr &r) {
         // Values out of range are pulled to the nearest limit and the parse still returns 0: the
         // largest 32-bit size becomes 3276, a size of 0 becomes 1, the smallest spacing becomes
         // -31680 and a scale of 99999 becomes 600.
         EXPECT_EQ(r.sz, 3276u);
         EXPECT_EQ(r.szCs, 1u);
         EXPECT_EQ(r.spacing, -31680);
         EXPECT_EQ(r.scale, 600);
       }},
      {"a size without its value", "<w:sz/>", 32000, nullptr},
      {"a character style", "<w:rStyle w:val=\"Strong\"/>", 0,
       [](const RunPr &r) { EXPECT_STREQ(r.rStyle, "Strong"); }},
      {"run shading", "<w:shd w:val=\"solid\" w:color=\"auto\"/>", 0,
       [](const RunPr &r) {
         EXPECT_TRUE(RunPr_isSet(&r, RunPr_Shading));
         // The solid pattern is stored as 29; the w:fill that is left out does not stop the
         // shading from counting as set.
         EXPECT_EQ(r.shading.pattern, 29);
       }},
  };
  for (const RCase &c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    EXPECT_EQ(parse(h, std::string("<w:rPr>") + c.children + "</w:rPr>"), c.error);
    ASSERT_EQ(h.runs.size(), 1u);
    if (c.check) c.check(*h.runs[0]);
  }
}

// Every w:pPr and w:rPr of the styles and main parts of the corpus packages reads through and becomes a
// style rule (the sanitizer build checks for leaks and bad accesses).
TEST_F(PropsParse, EveryCorpusParagraphAndRunProperty) {
  // The corpus is optional, so a machine without it skips the test and does not fail it.
  if (qz_test::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  int packages = 0;
  size_t paragraphs = 0, runs = 0;
  for (const auto &entry : std::filesystem::directory_iterator(qz_test::corpusDir() + "/doc")) {
    std::string ext = entry.path().extension().string();
    // The extension is lowered so that .DOCX counts too. The cast to unsigned char is needed
    // because tolower is undefined for negative values.
    for (char &ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (ext != ".docx" && ext != ".docm" && ext != ".dotx") continue;
    // The document has to exist before openPath, which hands doc_ to the package context.
    newDocument();
    // A package that does not open is passed over and not counted; the minimum at the end keeps
    // that from hiding a general failure.
    if (openPath(entry.path().string()) != 0) continue;
    packages++;
    char16_t *main = nullptr;
    if (Ooxml_Opc_getMainTargetName(ooxml_->package, "officeDocument", &main) == 0 && main != nullptr) {
      Harness h;
      long err = h.parse(ooxml_, main, true);
      // Two kinds of bad input are accepted as results of a real file; any other error fails the
      // test.
      EXPECT_TRUE(err == 0 || err == Ooxml_Err_Malformed || err == Wordml_Err_Misplaced) << entry.path() << " " << err;
      // This runs after a parse error too, since the records read up to that point must still turn
      // into style rules.
      EXPECT_EQ(h.transformAll(), 0) << entry.path();
      paragraphs += h.paragraphs.size();
      runs += h.runs.size();
      Opc_Rels *rels = nullptr;
      char16_t *styles = nullptr;
      if (Opc_Rels_open(ooxml_->package, main, &rels) == 0) {
        (void)Ooxml_Opc_getTargetName(rels, "styles", 1, &styles);
        // The relationships are needed just for the lookup. The name found is a separate
        // allocation, used after this close and freed below.
        Opc_Rels_close(rels);
      }
      // The result of the lookup is not checked; a null name means there is no styles part to
      // read.
      if (styles != nullptr) {
        Harness s;
        // Read without a part context, since this is not the body; run properties inside a style's
        // w:pPr take the style route.
        err = s.parse(ooxml_, styles, false);
        // A few real files leave out attributes the format requires: an error, not a crash.
        EXPECT_TRUE(err == 0 || err == Ooxml_Err_Malformed || err == Wordml_Err_Misplaced)
            << entry.path() << " styles " << err;
        EXPECT_EQ(s.transformAll(), 0) << entry.path();
        paragraphs += s.paragraphs.size();
        runs += s.runs.size();
        Pal_Mem_free(styles);
      }
    }
    Pal_Mem_free(main);
    // Both harnesses have gone out of scope by now, so their records are finalised while the
    // package and the document still exist. Closing here also comes before newDocument in the next
    // pass.
    closePackage();
  }
  std::printf("%d packages, %zu paragraph and %zu run property elements\n", packages, paragraphs, runs);
  // Without these minimums, a corpus folder that is empty or does not open would pass with nothing
  // tested.
  EXPECT_GT(packages, 50);
  EXPECT_GT(paragraphs, 1000u);
}

}  // namespace
