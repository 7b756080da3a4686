// The property writers of the document walk on records built by hand: paragraph and run properties in
// their child order, section properties with the recorded children replayed, the numbering part, and the
// targets of links.
#include "writer.h"

#include "fs/file.h"
#include "pal/mem.h"
#include "testsupport/testsupport.h"
#include "wordml/numbering.h"
#include "wordml/ppr.h"
#include "wordml/rpr.h"
#include "wordml/sectpr.h"
#include "xml/xml_writer.h"
#include "xml/xmltree.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Builds records by hand, passes them to the property writers and compares the XML text, whole in
// nearly all cases, so that a change in child order or in a default shows up. In many records a
// value and the mark that it is set are separate, and the tests fill both; a value without its
// mark is not written. The link tests need no engine and check returned strings, which the caller
// must free. Paragraph, run, section and numbering writers follow, and the numbering part draws on
// the paragraph writer's empty form for its levels.
class ExportWriters : public qz_test::EngineTest {
 protected:
  ExportWriters() : qz_test::EngineTest("qzwewriters") {}

  template <typename Write>
  std::string written(Write write, long *err = nullptr) {
    File *f = openFile(path("out.xml"), File_Flag_Truncate);
    EXPECT_NE(f, nullptr);
    XmlWriter *w = nullptr;
    EXPECT_EQ(XmlWriter_createFromFile(ctx_, f, &w), 0);
    long result = write(w);
    // A caller that passes an error pointer judges the result itself; without one, anything but 0
    // fails the test.
    if (err != nullptr)
      *err = result;
    else
      EXPECT_EQ(result, 0);
    EXPECT_EQ(XmlWriter_destroy(w), 0);
    File_close(f);
    return qz_test::readFile(path("out.xml"));
  }
};

std::u16string take(char16_t *text) {
  // Null becomes a readable text, so a missing result fails the comparison with a message instead
  // of crashing.
  std::u16string out = text != nullptr ? text : u"<null>";
  // The link functions hand their result over, so it is copied first and then freed with the
  // allocator's own call.
  Pal_Mem_free(text);
  return out;
}

TEST(ExportLinks, RelativeToTheDestination) {
  // The part common to both paths is cut back to its last "/", and each directory left in the
  // destination adds one "../". For "/x/f.txt" and "/y/out.docx" the common part is "/", the
  // destination keeps the directory y, and the result is "../" followed by "x/f.txt".
  const struct {
    const char16_t *link;
    const char16_t *destination;
    const char16_t *relative;
  } cases[] = {
      {u"/a/b/file.txt", u"/a/b/out.docx", u"file.txt"},
      // A destination one directory deeper gains one "../".
      {u"/a/b/file.txt", u"/a/b/c/out.docx", u"../file.txt"},
      {u"/a/b/file.txt", u"/a/b/c/d/out.docx", u"../../file.txt"},
      // The common prefix ends inside a name: the link's text after its last "/" within it.
      {u"/a/b/cat.txt", u"/a/b/c/out.docx", u"../cat.txt"},
      {u"/x/f.txt", u"/y/out.docx", u"../x/f.txt"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(take(Export_relativeLink(c.link, c.destination)), c.relative)
        << std::string(c.link, c.link + std::char_traits<char16_t>::length(c.link));
  }
  // Compared directly, since the take helper would turn the null into text.
  EXPECT_EQ(Export_relativeLink(nullptr, u"/a"), nullptr);
}

TEST(ExportLinks, TargetText) {
  EXPECT_EQ(take(Export_hyperlinkTarget(u"my file.txt")), u"my%20file.txt");
  // A scheme with nothing after it becomes the word NULL, in either case of letters and with one
  // slash or two. One character of host is enough to keep the link, and an empty link stays empty.
  EXPECT_EQ(take(Export_hyperlinkTarget(u"http://")), u"NULL");
  EXPECT_EQ(take(Export_hyperlinkTarget(u"HTTP:/")), u"NULL");
  EXPECT_EQ(take(Export_hyperlinkTarget(u"http://a")), u"http://a");
  EXPECT_EQ(take(Export_hyperlinkTarget(u"")), u"");
}

TEST_F(ExportWriters, ParagraphPropertiesInTheirOrder) {
  ParagraphPr p;
  ParagraphPr_initialise(nullptr, &p);
  ASSERT_EQ(ParagraphPr_setPStyle(&p, "Heading1"), 0);
  // Storing the style does not mark it as set; the mark is a separate call. The numbering setter
  // further down needs no such call.
  ParagraphPr_set(&p, ParagraphPr_PStyle);
  // Shadow off and frame on: both written.
  ASSERT_EQ(ParagraphPr_addBorder(&p, ParagraphPr_Side_Top, 0, 4, 1, 0xFF0000, 0, 1), 0);
  // The reverse of the top border: shadow on is written, but frame off leaves no attribute.
  ASSERT_EQ(ParagraphPr_addBorder(&p, ParagraphPr_Side_Bottom, 2, 8, 0, 0x00FF00, 1, 0), 0);
  ParagraphPr_set(&p, ParagraphPr_Borders);
  // The number comes first and the level second in the call; in the output the level, w:ilvl,
  // stands before the number.
  ParagraphPr_setNumPr(&p, 3, 1);
  ASSERT_EQ(ParagraphPr_addTab(&p, 720, 1, 7), 0);  // alignment 7 comes out as left
  ParagraphPr_set(&p, ParagraphPr_Tabs);
  p.before = 240;
  ParagraphPr_set(&p, ParagraphPr_Before);
  // Marked without any line height, so w:spacing carries the rule and the space before, and no
  // w:line.
  p.lineRule = 1;
  ParagraphPr_set(&p, ParagraphPr_LineRule);
  // Set before the left indent but written after it, within the same w:ind element.
  p.hanging = 360;
  ParagraphPr_set(&p, ParagraphPr_Hanging);
  p.left = 720;
  ParagraphPr_set(&p, ParagraphPr_Left);
  ParagraphPr_set(&p, ParagraphPr_Bidi);
  // The mark says that the paragraph states a direction; this bit says that it is on. Both are
  // needed for the bare element.
  p.toggles |= ParagraphPr_Bidi;
  p.jc = ParagraphPr_JcUnset;  // marked set but unset: left
  ParagraphPr_set(&p, ParagraphPr_Jc);
  p.snapToGrid = 1;  // on: nothing
  ParagraphPr_set(&p, ParagraphPr_SnapToGrid);

  const std::string out = written([&](XmlWriter *w) { return Export_ParagraphPr_write(&p, nullptr, nullptr, w, nullptr); });
  EXPECT_EQ(out,
            "<w:pPr><w:pStyle w:val=\"Heading1\"/><w:pBdr>"
            "<w:top w:val=\"single\" w:sz=\"4\" w:space=\"1\" w:color=\"FF0000\" w:shadow=\"0\" w:frame=\"1\"/>"
            "<w:bottom w:val=\"double\" w:sz=\"8\" w:space=\"0\" w:color=\"00FF00\" w:shadow=\"1\"/></w:pBdr>"
            "<w:numPr><w:ilvl w:val=\"1\"/><w:numId w:val=\"3\"/></w:numPr>"
            "<w:tabs><w:tab w:val=\"left\" w:leader=\"dot\" w:pos=\"720\"/></w:tabs>"
            "<w:spacing w:before=\"240\" w:lineRule=\"auto\"/><w:ind w:left=\"720\" w:hanging=\"360\"/>"
            "<w:bidi/><w:jc w:val=\"left\"/></w:pPr>");
  ParagraphPr_finalise(&p);

  // Nothing set: an empty element; a null writer: 16.
  ParagraphPr empty;
  ParagraphPr_initialise(nullptr, &empty);
  // Unlike the run and table properties, which write nothing when nothing is set, the paragraph
  // writer still leaves its element.
  EXPECT_EQ(written([&](XmlWriter *w) { return Export_ParagraphPr_write(&empty, nullptr, nullptr, w, nullptr); }),
            "<w:pPr/>");
  EXPECT_EQ(Export_ParagraphPr_write(&empty, nullptr, nullptr, nullptr, nullptr), 16);
  ParagraphPr_finalise(&empty);
}

// A paragraph's shading is kept after its numbering: pattern, colour (automatic) and fill.
TEST_F(ExportWriters, AParagraphsShadingIsKept) {
  ParagraphPr p;
  ParagraphPr_initialise(nullptr, &p);
  // Name and value pairs closed by a null, the form the import parser takes. Filling the record
  // through that parser makes this a round trip from attributes to attributes.
  const char *attributes[] = {"w:val", "clear", "w:color", "auto", "w:fill", "D9E2F3", nullptr};
  ASSERT_EQ(Wordml_Ml_parseShading(attributes, &p.shading), 0);
  ParagraphPr_set(&p, ParagraphPr_Shading);
  // Numbering is set after the shading but has to come out before it.
  ParagraphPr_setNumPr(&p, 2, 0);
  const std::string out = written([&](XmlWriter *w) { return Export_ParagraphPr_write(&p, nullptr, nullptr, w, nullptr); });
  EXPECT_EQ(out,
            "<w:pPr><w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"2\"/></w:numPr>"
            "<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"D9E2F3\"/></w:pPr>");
  ParagraphPr_finalise(&p);
}

// A page break before the paragraph is kept, on or explicitly off, right after the style.
TEST_F(ExportWriters, APageBreakBeforeTheParagraphIsKept) {
  // The two low bits of the constant are cleared before it serves as a mask in secondToggles, the
  // byte that holds the on or off value.
  const auto bit = static_cast<uint8_t>(ParagraphPr_PageBreakBefore & ~3);
  for (bool on : {true, false}) {
    ParagraphPr p;
    ParagraphPr_initialise(nullptr, &p);
    ASSERT_EQ(ParagraphPr_setPStyle(&p, "Heading1"), 0);
    ParagraphPr_set(&p, ParagraphPr_PStyle);
    // Marked as set in both passes; the value bit alone tells the bare element from the one with
    // w:val="0".
    ParagraphPr_set(&p, ParagraphPr_PageBreakBefore);
    if (on) p.secondToggles |= bit;
    p.jc = 3;
    ParagraphPr_set(&p, ParagraphPr_Jc);
    const std::string out =
        written([&](XmlWriter *w) { return Export_ParagraphPr_write(&p, nullptr, nullptr, w, nullptr); });
    EXPECT_EQ(out, std::string("<w:pPr><w:pStyle w:val=\"Heading1\"/>") +
                       (on ? "<w:pageBreakBefore/>" : "<w:pageBreakBefore w:val=\"0\"/>") +
                       "<w:jc w:val=\"both\"/></w:pPr>");
    ParagraphPr_finalise(&p);
  }
}

TEST_F(ExportWriters, RunPropertiesInTheirOrder) {
  RunPr r;
  RunPr_initialise(&r);
  ASSERT_EQ(RunPr_setRStyle(&r, "Strong"), 0);
  r.color.isAuto = 0;
  r.color.rgb = 0x123456;
  // Theme colour 0 is a real code, accent1, and is written under the same mark as the colour
  // value. The shade needs a mark of its own.
  r.color.themeColor = 0;
  r.color.themeShade = 0xBF;
  RunPr_set(&r, RunPr_Color);
  RunPr_set(&r, RunPr_ThemeShade);
  ASSERT_EQ(RunPr_setFontAscii(&r, "Arial"), 0);
  // The ASCII font is set first, yet w:hAnsi is written first. The font setters need no separate
  // mark.
  ASSERT_EQ(RunPr_setFontHAnsi(&r, "Arial"), 0);
  RunPr_set(&r, RunPr_B);
  RunPr_setToggle(&r, RunPr_B, 1);
  RunPr_set(&r, RunPr_Strike);
  // An explicit off is written as w:val="0", since leaving it out would let a strike from the
  // style show through.
  RunPr_setToggle(&r, RunPr_Strike, 0);
  // Sizes are in half-points and pass through unchanged: 24 is 12 points.
  r.sz = 24;
  RunPr_set(&r, RunPr_Sz);
  // Code 11 is the one spelled "none". It is written out when marked, which differs from having no
  // w:u at all.
  r.underline = 11;
  RunPr_set(&r, RunPr_Underline);
  r.vertAlign = 1;
  RunPr_set(&r, RunPr_VertAlign);
  const std::string out = written([&](XmlWriter *w) { return Export_RunPr_write(&r, w, nullptr); });
  EXPECT_EQ(out,
            "<w:rPr><w:rStyle w:val=\"Strong\"/>"
            "<w:color w:val=\"123456\" w:themeColor=\"accent1\" w:themeShade=\"BF\"/>"
            "<w:rFonts w:hAnsi=\"Arial\" w:ascii=\"Arial\"/><w:b/><w:strike w:val=\"0\"/><w:sz w:val=\"24\"/>"
            "<w:u w:val=\"none\"/><w:vertAlign w:val=\"superscript\"/></w:rPr>");
  RunPr_finalise(&r);

  RunPr none;
  RunPr_initialise(&none);
  EXPECT_EQ(written([&](XmlWriter *w) { return Export_RunPr_write(&none, w, nullptr); }), "");
  // Starts at 0, so the 16 can come from nowhere but the writer; the text that was written is
  // ignored.
  long err = 0;
  written([&](XmlWriter *w) { return Export_RunPr_write(nullptr, w, nullptr); }, &err);
  EXPECT_EQ(err, 16);
  RunPr_finalise(&none);
}

TEST_F(ExportWriters, SectionPropertiesAndTheRecordedChildren) {
  SectionPr s;
  SectionPr_initialise(&s);
  ASSERT_EQ(SectionPr_setRsidR(&s, "00AB12CD"), 0);
  // The footer is recorded before the header, yet the header reference comes out first.
  ASSERT_EQ(SectionPr_setHeaderFooterRelIds(&s, "rId9", SectionPr_DefaultFooter), 0);
  ASSERT_EQ(SectionPr_setHeaderFooterRelIds(&s, "rId7", SectionPr_EvenHeader), 0);
  s.pageWidth = 12240;
  // Each attribute has its own flag: with the width alone marked, w:pgSz has no height, and
  // w:pgMar likewise holds just the top.
  s.flags |= SectionPr_PageWidth;
  s.marginTop = 1440;
  s.flags |= SectionPr_MarginTop;
  s.pageNumberFormat = 11;  // no w:fmt
  s.pageNumberStart = 2;
  s.flags |= SectionPr_PageNumberFormat | SectionPr_PageNumberStart;
  s.colsNum = 3;
  s.colsSpace = 720;
  // Equal widths add no attribute; the columns come out with their number and spacing alone.
  s.equalWidth = 1;
  s.flags |= SectionPr_Columns;
  s.flags |= SectionPr_TitlePage;
  // The flag says that the title page setting is present, the switch says that it is on.
  s.switches |= SectionPr_TitlePage;
  s.gridType = 1;
  s.gridLinePitch = 360;
  // One flag covers the whole grid, so w:charSpace="0" is written although the test never sets it.
  s.flags |= SectionPr_GridLines;

  // Stands in for the section element recorded at import. Starts and ends must balance, the outer
  // w:sectPr included, and the side nested in the borders has to survive with its attributes.
  XmlTree *tree = nullptr;
  ASSERT_EQ(XmlTree_create(&tree), 0);
  const char *borders[] = {"w:offsetFrom", "page", nullptr};
  const char *side[] = {"w:val", "single", "w:sz", "4", nullptr};
  const char *type[] = {"w:val", "continuous", nullptr};
  ASSERT_EQ(XmlTree_startElement(tree, nullptr, "w:sectPr", nullptr), 0);
  ASSERT_EQ(XmlTree_startElement(tree, nullptr, "w:pgBorders", borders), 0);
  ASSERT_EQ(XmlTree_startElement(tree, nullptr, "w:top", side), 0);
  ASSERT_EQ(XmlTree_endElement(tree), 0);
  ASSERT_EQ(XmlTree_endElement(tree), 0);
  ASSERT_EQ(XmlTree_startElement(tree, nullptr, "w:lnNumType", nullptr), 0);  // not one of the seven
  ASSERT_EQ(XmlTree_endElement(tree), 0);
  ASSERT_EQ(XmlTree_startElement(tree, nullptr, "w:type", type), 0);
  ASSERT_EQ(XmlTree_endElement(tree), 0);
  ASSERT_EQ(XmlTree_endElement(tree), 0);

  // The replayed children follow everything written from the record, and the element not replayed
  // disappears without an error.
  const std::string out = written([&](XmlWriter *w) { return Export_SectionPr_write(&s, tree, w); });
  EXPECT_EQ(out,
            "<w:sectPr w:rsidR=\"00AB12CD\"><w:headerReference w:type=\"even\" r:id=\"rId7\"/>"
            "<w:footerReference w:type=\"default\" r:id=\"rId9\"/><w:pgSz w:w=\"12240\"/><w:pgMar w:top=\"1440\"/>"
            "<w:pgNumType w:start=\"2\"/><w:cols w:num=\"3\" w:space=\"720\"/><w:titlePg/>"
            "<w:docGrid w:type=\"lines\" w:linePitch=\"360\" w:charSpace=\"0\"/>"
            "<w:pgBorders w:offsetFrom=\"page\"><w:top w:val=\"single\" w:sz=\"4\"/></w:pgBorders>"
            "<w:type w:val=\"continuous\"/></w:sectPr>");
  // The writer only reads the tree; freeing it stays with the test.
  XmlTree_destroy(tree);
  SectionPr_finalise(&s);
}

// The section's note numbering is written where it differs from what a package without it means: a
// restart on each page, a start at 5, endnotes in decimal at the section's end; defaults write nothing.
TEST_F(ExportWriters, SectionNotePropertiesOtherThanTheDefaults) {
  struct Case {
    NotePr foot, end;
    const char *expected;
  };
  // After the nested zeros come format, restart, start and position. Footnotes are silent at 2, 0,
  // 1, 2 and endnotes at 5, 0, 1, 0. Format 2 is decimal, so it is left out for footnotes but
  // written for endnotes in the last row, where position 1 gives sectEnd as well.
  const Case cases[] = {
      {{{0, 0, 0}, 2, 0, 1, 2}, {{0, 0, 0}, 5, 0, 1, 0}, "<w:sectPr/>"},
      {{{0, 0, 0}, 2, 1, 1, 2},
       {{0, 0, 0}, 5, 0, 1, 0},
       "<w:sectPr><w:footnotePr><w:numRestart w:val=\"eachPage\"/></w:footnotePr></w:sectPr>"},
      {{{0, 0, 0}, 6, 2, 5, 0},
       {{0, 0, 0}, 2, 0, 1, 1},
       "<w:sectPr><w:footnotePr><w:pos w:val=\"beneathText\"/><w:numFmt w:val=\"upperRoman\"/>"
       "<w:numStart w:val=\"5\"/><w:numRestart w:val=\"eachSect\"/></w:footnotePr><w:endnotePr>"
       "<w:pos w:val=\"sectEnd\"/><w:numFmt w:val=\"decimal\"/></w:endnotePr></w:sectPr>"},
  };
  for (const Case &c : cases) {
    SectionPr s;
    SectionPr_initialise(&s);
    // Footnote and endnote settings are applied separately, and each block appears only if one of
    // its own values differs: the second row has no w:endnotePr.
    ASSERT_EQ(SectionPr_applyFootnoteProperties(&s, &c.foot), 0);
    ASSERT_EQ(SectionPr_applyEndnoteProperties(&s, &c.end), 0);
    const std::string out = written([&](XmlWriter *w) { return Export_SectionPr_write(&s, nullptr, w); });
    EXPECT_EQ(out, c.expected);
    SectionPr_finalise(&s);
  }
  // A record without note properties writes none.
  SectionPr s;
  SectionPr_initialise(&s);
  EXPECT_EQ(written([&](XmlWriter *w) { return Export_SectionPr_write(&s, nullptr, w); }), "<w:sectPr/>");
  SectionPr_finalise(&s);
}

TEST_F(ExportWriters, NumberingPart) {
  Numbering *numbering = nullptr;
  ASSERT_EQ(Numbering_create(&numbering), 0);
  // Empty: the declaration and an empty root.
  std::string out = written([&](XmlWriter *w) { return Export_Numbering_write(numbering, w); });
  EXPECT_NE(out.find("<w:numbering xmlns:mo="), std::string::npos) << out;
  // The last namespace followed directly by "/>" shows that the root closed without children.
  EXPECT_NE(out.find("wordprocessingShape\"/>"), std::string::npos) << out;

  ASSERT_EQ(Numbering_insertAbstractNum(numbering, "0"), 0);
  ASSERT_EQ(Numbering_insertAbstractNum(numbering, "1"), 0);
  // Taken after both abstracts are inserted, so a growing array cannot leave the reference
  // pointing at old storage.
  Numbering_AbstractNum &linked = numbering->abstracts[1];
  // Five letters and the terminator, from the engine's allocator because the string becomes part
  // of the record that Numbering_destroy takes down.
  linked.numStyleLink = static_cast<char *>(Pal_Mem_malloc(6));
  memcpy(linked.numStyleLink, "Style", 6);
  Numbering_Lvl *lvl = nullptr;
  ASSERT_EQ(Numbering_Lvl_create(nullptr, &lvl), 0);
  lvl->start = 1;
  // 11 is one past the number formats. A level falls back to decimal, whereas the section's page
  // numbers leave the format out for the same code.
  lvl->numberFormat = 11;  // written as decimal
  lvl->suffix = 1;
  lvl->restart = Numbering_RestartAny;
  // 4 is one past the justification codes, so no justification element is expected; the restart
  // value above leaves none either.
  lvl->justification = 4;
  ASSERT_EQ(Numbering_Lvl_setLvlText(lvl, "%1."), 0);
  // From here the level belongs to the numbering, and the test does not free it itself.
  numbering->abstracts[0].levels[0] = lvl;
  Numbering_AbstractNum &withLevel = numbering->abstracts[0];
  ASSERT_EQ(Numbering_Lvl_create(nullptr, &linked.levels[0]), 0);  // not written under a style link
  Numbering_Instance *instance = nullptr;
  ASSERT_EQ(Numbering_insertInstance(numbering, 4, &instance), 0);
  Numbering_Instance_setAbstractNumId(instance, "0");
  // The position in the array is the level, so this becomes w:ilvl="2". The flag is what gets the
  // start written; the unflagged overrides leave nothing.
  instance->overrides[2].flags = Numbering_Override_Start;
  instance->overrides[2].startOverride = 5;
  (void)withLevel;

  out = written([&](XmlWriter *w) { return Export_Numbering_write(numbering, w); });
  // Skips the declaration and the namespaces: 21 is the length of the searched text, 19 letters, a
  // quote and a bracket. The bracket without a slash also shows that the root now has content.
  const std::string body = out.substr(out.find("wordprocessingShape\">") + 21);
  // The second abstract holds a level, but its style link replaces it in the output. The level
  // that is written ends in the empty w:pPr that the paragraph writer gives for nothing set.
  EXPECT_EQ(body,
            "<w:abstractNum w:abstractNumId=\"0\"><w:multiLevelType w:val=\"singleLevel\"/>"
            "<w:lvl w:ilvl=\"0\"><w:start w:val=\"1\"/><w:numFmt w:val=\"decimal\"/><w:suff w:val=\"space\"/>"
            "<w:lvlText w:val=\"%1.\"/><w:pPr/></w:lvl></w:abstractNum>"
            "<w:abstractNum w:abstractNumId=\"1\"><w:multiLevelType w:val=\"singleLevel\"/>"
            "<w:numStyleLink w:val=\"Style\"/></w:abstractNum>"
            "<w:num w:numId=\"4\"><w:abstractNumId w:val=\"0\"/>"
            "<w:lvlOverride w:ilvl=\"2\"><w:startOverride w:val=\"5\"/></w:lvlOverride></w:num></w:numbering>");
  EXPECT_EQ(Export_Numbering_write(nullptr, nullptr), 16);
  Numbering_destroy(numbering);
}

}  // namespace
