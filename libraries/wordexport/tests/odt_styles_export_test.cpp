// The automatic styles of an OpenDocument save on records built by hand: what the registry reuses, derives
// and generates, and how the replay of recorded automatic styles and font declarations writes them.
#include "odt_writer.h"

#include "edr/edr.h"
#include "edr/primitives.h"
#include "edr/style.h"
#include "fs/file.h"
#include "modeltest/modeltest.h"
#include "pal/arraylist.h"
#include "pal/mem.h"
#include "save_state.h"
#include "testsupport/testsupport.h"
#include "wordml/odt_styles.h"
#include "wordml/ppr.h"
#include "wordml/rpr.h"
#include "wordml/saveback.h"
#include "wordml/styles.h"
#include "wordml/wordml.h"
#include "xml/xml_writer.h"
#include "xml/xmltree.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace {

using Attrs = std::initializer_list<const char *>;

// A recorded tree built element by element.
class Tree {
 public:
  // EXPECT rather than ASSERT, since a fatal assertion returns from its function and cannot be
  // used in a constructor.
  Tree() { EXPECT_EQ(XmlTree_create(&tree_), 0); }
  // After release the member is null, so a tree that was handed over is not destroyed a second
  // time here.
  ~Tree() { XmlTree_destroy(tree_); }
  // The attributes alternate name and value. Two nulls are added as the end of the list, so an
  // empty list still passes a valid array. Returning the tree lets the calls be chained in
  // document order, each start needing its own end.
  Tree &start(const char *name, Attrs attributes = {}) {
    std::vector<const char *> list(attributes);
    list.push_back(nullptr);
    list.push_back(nullptr);
    EXPECT_EQ(XmlTree_startElement(tree_, nullptr, name, list.data()), 0);
    return *this;
  }
  Tree &end() {
    EXPECT_EQ(XmlTree_endElement(tree_), 0);
    return *this;
  }
  Tree &leaf(const char *name, Attrs attributes = {}) { return start(name, attributes).end(); }
  // Gives up ownership: the tests pass the result to replay, which hands it to a section.
  XmlTree *release() {
    XmlTree *t = tree_;
    tree_ = nullptr;
    return t;
  }
  XmlTree *get() { return tree_; }

 private:
  XmlTree *tree_ = nullptr;
};

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
size_t count(const std::string &text, const std::string &piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

// Gives each test a document, a style set and an export context. A test first registers styles
// through the context, which collects them, and then calls replay to write the recorded trees
// together with what was collected. That order matters, because a style registered after replay
// would be missing from the text examined.
class OdtStylesExport : public qz_test::EngineTest {
 protected:
  OdtStylesExport() : qz_test::EngineTest("qzweodtstyles") {}

  // The order follows the dependencies: the style model comes before the document, and the
  // document before the styles created on it. The save state then points at all of them.
  void SetUp() override {
    qz_test::EngineTest::SetUp();
    qz_test::startStyleModel(ctx_, &loader_, &defaults_);
    qz_test::makeDocument(ctx_, &doc_, &root_);
    ASSERT_EQ(Styles_create(doc_, &styles_), 0);
    state_.document = doc_;
    state_.context = ctx_;
    state_.styles = styles_;
    // The registry functions take only the context, so they reach the document and styles through
    // this pointer.
    c_.base.saveState = &state_;
  }
  void TearDown() override {
    // Torn down in the reverse order of SetUp, the context first because it refers to the styles
    // and the document.
    OdtExport_Context_release(&c_);
    Styles_destroy(styles_);
    qz_test::dropDocument(&doc_, &root_);
    qz_test::stopStyleModel(ctx_, &loader_, &defaults_);
    qz_test::EngineTest::TearDown();
  }

  // What the section writer makes of the recorded trees, in a section record of its own.
  std::string replay(XmlTree *styles, XmlTree *fonts) {
    Edr_Object *section = nullptr;
    // The section goes in as the last child of the root, and the handle obtained here is released
    // at the end of replay.
    EXPECT_EQ(Edr_Primitive_group(doc_, root_, Edr_InsertPosition_LastChild, Wordml_Group_section, &section), 0);
    EXPECT_EQ(Opaque_Edr_Section(doc_, section, nullptr, styles), 0);
    // Fonts are recorded only when a test supplies them; the styles tree is passed on even when it
    // is null.
    if (fonts != nullptr) {
      EXPECT_EQ(Opaque_Edr_SectionFonts(doc_, section, fonts), 0);
    }
    File *f = openFile(path("out.xml"), File_Flag_Truncate);
    XmlWriter *w = nullptr;
    EXPECT_EQ(XmlWriter_createFromFile(ctx_, f, &w), 0);
    // The context borrows the writer for this one replay. It is reset to null below, because the
    // writer is destroyed before the context is.
    c_.base.writer = w;
    // A wrapper element gives the section's output a single root; ending the document is left to
    // finish it.
    EXPECT_EQ(XmlWriter_startElement(w, "root"), 0);
    EXPECT_EQ(OdtML_Export_sectionWriter(&c_, section), 0);
    EXPECT_EQ(XmlWriter_endDocument(w), 0);
    // The writer is destroyed and the file closed before the text is read back, so that nothing is
    // still held in a buffer.
    EXPECT_EQ(XmlWriter_destroy(w), 0);
    c_.base.writer = nullptr;
    File_close(f);
    Edr_Obj_releaseHandle(doc_, section);
    return qz_test::readFile(path("out.xml"));
  }

  // Puts a paragraph style into the initial styles of the document, the set a later paragraph is
  // compared with. The name and jc here must match the tree a test builds under the same name.
  void recordParagraph(const char *name, int32_t jc) {
    ParagraphPr p;
    ParagraphPr_initialise(doc_, &p);
    ASSERT_EQ(ParagraphPr_setPStyle(&p, name), 0);
    // The field is assigned directly, so the property has to be marked as set separately.
    ParagraphPr_set(&p, ParagraphPr_Jc);
    p.jc = jc;
    ASSERT_EQ(Odt_Styles_addInitialParagraphStyle(doc_, Styles_OdtDocDefault_getInitialParaStyles(styles_), &p), 0);
    ParagraphPr_finalise(&p);
  }

  Edr *doc_ = nullptr;
  Edr_Object *root_ = nullptr;
  Cde_State *loader_ = nullptr;
  Edr_StyleDefaults *defaults_ = nullptr;
  Styles *styles_ = nullptr;
  Export_SaveState state_{};
  OdtExport_Context c_{};
};

// Covers the three answers of the paragraph registry: an equal paragraph reuses the recorded
// style, a differing one gets a derived style, and a name without a record is kept as it is.
TEST_F(OdtStylesExport, AChangedParagraphDerivesItsStyleRightAfterTheRecordedOne) {
  recordParagraph("P1", 0);
  Tree styles;
  styles.start("office:automatic-styles")
      .start("style:style", {"style:name", "P1", "style:family", "paragraph", "style:master-page-name", "Standard"})
      .leaf("style:paragraph-properties", {"fo:text-align", "center", "fo:break-before", "page"})
      .leaf("style:text-properties", {"fo:font-weight", "bold"})
      .end()
      .leaf("style:style", {"style:name", "TaveloParaStyle00007", "style:family", "paragraph"})
      .end();
  // The highest generated number in the tree is 7, so counting starts at 8. It has to be set
  // before any style is added, or a new name could collide with a recorded one.
  c_.nameCounter = OdtExport_firstFreeNumber(styles.get());
  EXPECT_EQ(c_.nameCounter, 8u) << "generated names start above the numbers the recorded styles use";

  ParagraphPr same, changed, unrecorded;
  for (ParagraphPr *p : {&same, &changed, &unrecorded}) ParagraphPr_initialise(doc_, p);
  ParagraphPr_setPStyle(&same, "P1");
  ParagraphPr_set(&same, ParagraphPr_Jc);
  same.jc = 0;
  // Starting from the properties of the equal paragraph leaves jc as the only difference: 2
  // against the recorded 0.
  ASSERT_EQ(ParagraphPr_applyTo(&same, &changed), 0);
  changed.jc = 2;
  ParagraphPr_setPStyle(&unrecorded, "Other");

  // The name is both input and output: the recorded style goes in, the style to write comes out.
  // It is therefore set again before each call.
  const char *name = "P1";
  // A value the calls are not expected to store, which shows whether isNew was touched at all.
  int32_t isNew = -1;
  ASSERT_EQ(Odt_Export_Styles_addParagraphStyle(&c_, &same, nullptr, &name, &isNew), 0);
  EXPECT_STREQ(name, "P1");
  EXPECT_EQ(isNew, -1) << "a reused style leaves isNew alone";
  name = "P1";
  ASSERT_EQ(Odt_Export_Styles_addParagraphStyle(&c_, &changed, nullptr, &name, &isNew), 0);
  EXPECT_EQ(isNew, 1);
  EXPECT_STREQ(name, "TaveloParaStyle00008");
  const char *basedOn = nullptr;
  // The registry remembers the parent of a derived style, which is what lets the replay place it
  // behind P1 and copy from it.
  EXPECT_EQ(Odt_Export_Styles_getBasedOnParagraphStyle(&c_, name, &basedOn), 1);
  EXPECT_STREQ(basedOn, "P1");
  name = "Other";
  ASSERT_EQ(Odt_Export_Styles_addParagraphStyle(&c_, &unrecorded, nullptr, &name, &isNew), 0);
  EXPECT_EQ(isNew, 0);
  EXPECT_STREQ(name, "Other");

  const std::string out = replay(styles.release(), nullptr);
  // The recorded style keeps its master page and break, which no section of the model carries.
  const std::string p1 =
      "<style:style style:name=\"P1\" style:family=\"paragraph\" style:master-page-name=\"Standard\">"
      "<style:paragraph-properties fo:text-align=\"center\" fo:break-before=\"page\"/><style:text-properties "
      "fo:font-weight=\"bold\"/></style:style>";
  // The derived style repeats the master page, page break and bold text of P1. Only the alignment
  // is replaced, with jc 2 written as "end", and it moves behind the attributes that were kept.
  const std::string derived =
      "<style:style style:name=\"TaveloParaStyle00008\" style:family=\"paragraph\" "
      "style:master-page-name=\"Standard\"><style:paragraph-properties "
      "fo:break-before=\"page\" fo:text-align=\"end\"/><style:text-properties fo:font-weight=\"bold\"/>"
      "</style:style>";
  // Searching for both strings joined proves that nothing stands between the two styles, not
  // merely that both exist.
  EXPECT_NE(out.find(p1 + derived), std::string::npos) << out;
  EXPECT_EQ(out.find("Other"), std::string::npos) << "an unrecorded name adds nothing: " << out;
  for (ParagraphPr *p : {&same, &changed, &unrecorded}) ParagraphPr_finalise(p);
}

// Two different text styles share the font Foo, which must still be declared once, while Bar is
// already recorded and must not be repeated.
TEST_F(OdtStylesExport, AFontTheDeclarationsLackIsDeclaredOnce) {
  RunPr a, b, c;
  for (RunPr *r : {&a, &b, &c}) RunPr_initialise(r);
  ASSERT_EQ(RunPr_setFontAscii(&a, "Foo"), 0);
  ASSERT_EQ(RunPr_setFontAscii(&b, "Foo"), 0);
  // Bold makes the properties of b differ from those of a although the font is the same.
  RunPr_set(&b, RunPr_B);
  RunPr_setToggle(&b, RunPr_B, 1);
  ASSERT_EQ(RunPr_setFontAscii(&c, "Bar"), 0);
  for (RunPr *r : {&a, &b, &c}) {
    // With no name going in, the registry has to generate one. The null last argument shows that
    // isNew is optional.
    const char *name = nullptr;
    ASSERT_EQ(Odt_Export_Styles_addTextStyle(&c_, r, &name, nullptr), 0);
  }
  Tree fonts;
  fonts.start("office:font-face-decls").leaf("style:font-face", {"style:name", "Bar", "svg:font-family", "Bar"}).end();
  Tree styles;
  // An empty styles element is enough to give the generated styles a place.
  styles.leaf("office:automatic-styles");
  const std::string out = replay(styles.release(), fonts.release());
  EXPECT_EQ(count(out, "style:name=\"Foo\""), 1u) << out;
  EXPECT_EQ(count(out, "style:name=\"Bar\""), 1u) << out;
  // Including the closing tag in the search shows that the added font comes last, after the
  // recorded ones.
  EXPECT_NE(out.find("<style:font-face style:name=\"Foo\" svg:font-family=\"Foo\"/></office:font-face-decls>"),
            std::string::npos)
      << out;
  // The runs without a style name got generated styles, written with their fonts.
  EXPECT_NE(out.find("style:font-name=\"Foo\""), std::string::npos) << out;
  for (RunPr *r : {&a, &b, &c}) RunPr_finalise(r);
}

// L1 is in the recorded tree and L2 is not, so only L2 may add a definition.
TEST_F(OdtStylesExport, AnUnrecordedListStyleAddsNineLevels) {
  ASSERT_EQ(Odt_Export_Styles_addListStyle(&c_, 1, "L1"), 0);
  ASSERT_EQ(Odt_Export_Styles_addListStyle(&c_, 0, "L2"), 0);
  Tree styles;
  styles.start("office:automatic-styles")
      .start("text:list-style", {"style:name", "L1"})
      .leaf("text:list-level-style-number", {"text:level", "1"})
      .end()
      .end();
  const std::string out = replay(styles.release(), nullptr);
  EXPECT_EQ(count(out, "<text:list-style style:name=\"L1\""), 1u) << "a recorded name adds nothing: " << out;
  EXPECT_EQ(count(out, "<text:list-style style:name=\"L2\""), 1u) << out;
  // All nine bullet levels come from L2, as the recorded L1 has a single number level.
  EXPECT_EQ(count(out, "<text:list-level-style-bullet"), 9u) << out;
  EXPECT_NE(out.find("text:level=\"9\""), std::string::npos);
  EXPECT_NE(out.find("text:space-before=\"4.250000in\""), std::string::npos) << out;
}

// The first placement registered for a recorded frame updates that style in place. A second,
// different placement under the same name cannot share it and gets a derived style.
TEST_F(OdtStylesExport, AMovedFrameGetsADerivedGraphicStyle) {
  const char *name = "fr1";
  int32_t isNew = -1;
  ASSERT_EQ(Odt_Export_Styles_addDrawingStyle(&c_, &name, Edr_Style_PropertyValue_Page, Edr_Style_PropertyValue_Page,
                                              0, 0, &isNew),
            0);
  EXPECT_EQ(isNew, 0);
  // The first call may have changed the pointer, so the recorded name is set again to ask for the
  // same style.
  name = "fr1";
  ASSERT_EQ(Odt_Export_Styles_addDrawingStyle(&c_, &name, Edr_Style_PropertyValue_Column,
                                              Edr_Style_PropertyValue_Paragraph, Edr_Style_PropertyValue_Center, 0,
                                              &isNew),
            0);
  EXPECT_EQ(isNew, 1);
  const std::string derived = name;
  // Searching backwards from position 0 can match only at the start, so this checks the prefix and
  // leaves the number open.
  EXPECT_EQ(derived.rfind("TaveloDrawingStyle0", 0), 0u) << derived;
  Tree styles;
  styles.start("office:automatic-styles")
      .start("style:style", {"style:name", "fr1", "style:family", "graphic"})
      .leaf("style:graphic-properties", {"style:wrap", "none", "style:horizontal-rel", "paragraph"})
      .end()
      .end();
  const std::string out = replay(styles.release(), nullptr);
  // The recorded horizontal-rel "paragraph" gives way to "page" in fr1, while the wrap setting
  // survives in both styles. A position of 0 is written as "from-left" or "from-top", and the
  // centred one as "center". Unlike a derived paragraph style, this one has its family before its
  // name.
  EXPECT_NE(out.find("<style:style style:name=\"fr1\" style:family=\"graphic\"><style:graphic-properties "
                     "style:wrap=\"none\" style:horizontal-rel=\"page\" style:vertical-rel=\"page\" "
                     "style:horizontal-pos=\"from-left\" style:vertical-pos=\"from-top\"/></style:style>"
                     "<style:style style:family=\"graphic\" style:name=\"" +
                     derived +
                     "\"><style:graphic-properties style:wrap=\"none\" style:horizontal-rel=\"paragraph\" "
                     "style:vertical-rel=\"paragraph\" style:horizontal-pos=\"center\" "
                     "style:vertical-pos=\"from-top\"/></style:style>"),
            std::string::npos)
      << out;
}

// Widths are in 65536ths of an inch, so 65536, 98304 and 32768 are 1, 1.5 and 0.5 inches. The
// first width keeps the recorded name, the second needs a style of its own, and a column without a
// name gets a generated one.
TEST_F(OdtStylesExport, AColumnNameWithASecondWidthIsAStyleOfItsOwn) {
  const char *first = "co1";
  const char *second = "co1";
  const char *unnamed = nullptr;
  int32_t isNew = -1;
  ASSERT_EQ(Odt_Export_Styles_addColumnStyle(&c_, &first, 65536, &isNew), 0);
  ASSERT_EQ(Odt_Export_Styles_addColumnStyle(&c_, &second, 98304, &isNew), 0);
  EXPECT_EQ(isNew, 1);
  ASSERT_EQ(Odt_Export_Styles_addColumnStyle(&c_, &unnamed, 32768, &isNew), 0);
  // A fatal check, because building a std::string from a null pointer below would be undefined.
  ASSERT_NE(unnamed, nullptr);
  const std::string secondName = second, unnamedName = unnamed;
  Tree styles;
  styles.start("office:automatic-styles")
      .start("style:style", {"style:name", "co1", "style:family", "table-column"})
      .leaf("style:table-column-properties", {"style:column-width", "9in", "style:rel-column-width", "1*"})
      .end()
      .end();
  const std::string out = replay(styles.release(), nullptr);
  // The recorded 9in is replaced by the registered width and written last; the relative width is
  // kept.
  EXPECT_NE(out.find("<style:table-column-properties style:rel-column-width=\"1*\" "
                     "style:column-width=\"1.000000in\"/>"),
            std::string::npos)
      << out;
  // The second width's style carries its own width alone, without the relative width recorded for
  // co1.
  EXPECT_NE(out.find("style:name=\"" + secondName + "\" style:family=\"table-column\"><style:table-column-properties "
                     "style:column-width=\"1.500000in\"/>"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("style:name=\"" + unnamedName + "\""), std::string::npos) << out;
  EXPECT_EQ(unnamedName.rfind("TaveloColumnStyle00", 0), 0u);
}

// With neither styles nor fonts recorded, the replay has to create the automatic-styles element
// itself for the generated style.
TEST_F(OdtStylesExport, NothingRecordedStillDefinesTheGeneratedStyles) {
  RunPr r;
  RunPr_initialise(&r);
  RunPr_set(&r, RunPr_Sz);
  // Sizes are in half points: 21 is 10.5pt, which would lose its fraction if halved as an integer.
  r.sz = 21;
  const char *name = nullptr;
  int32_t isNew = 0;
  ASSERT_EQ(Odt_Export_Styles_addTextStyle(&c_, &r, &name, &isNew), 0);
  ASSERT_EQ(isNew, 1);
  const std::string generated = name;
  const std::string out = replay(nullptr, nullptr);
  EXPECT_NE(out.find("<office:automatic-styles><style:style style:name=\"" + generated +
                     "\" style:family=\"text\"><style:text-properties fo:font-size=\"10.5pt\"/>"),
            std::string::npos)
      << "half points stay: " << out;
  RunPr_finalise(&r);
}

// Calls the geometry writer directly, with no section or registry involved. Each case gives the
// recorded attributes, whether the frame is new, and the element expected.
TEST_F(OdtStylesExport, FrameGeometryInInches) {
  const struct {
    std::vector<const char *> recorded;
    bool isNew;
    const char *expected;
  } cases[] = {
      // A new picture writes all four.
      {{}, true, "<f svg:x=\"0.000000in\" svg:y=\"0.000000in\" svg:width=\"2.000000in\" svg:height=\"1.000000in\" "
                 "draw:style-name=\"fr9\"/>"},
      // A recorded frame keeps its other attributes; its place and size come from the model.
      {{"draw:name", "a", "svg:x", "9in", "svg:width", "9in", "svg:height", "9in", "draw:style-name", "old"},
       false,
       "<f draw:name=\"a\" svg:x=\"0.000000in\" svg:y=\"0.000000in\" svg:width=\"2.000000in\" "
       "svg:height=\"1.000000in\" draw:style-name=\"fr9\"/>"},
      // A line keeps its end points.
      {{"svg:x1", "0in", "svg:y1", "0in", "svg:x2", "1in", "svg:y2", "1in"},
       false,
       "<f svg:x1=\"0.000000in\" svg:y1=\"0.000000in\" svg:x2=\"2.000000in\" svg:y2=\"1.000000in\" "
       "draw:style-name=\"fr9\"/>"},
  };
  for (const auto &k : cases) {
    File *f = openFile(path("geometry.xml"), File_Flag_Truncate);
    XmlWriter *w = nullptr;
    ASSERT_EQ(XmlWriter_createFromFile(ctx_, f, &w), 0);
    // A copy, since the case is const and the list still needs the two nulls that end it.
    std::vector<const char *> attributes = k.recorded;
    attributes.push_back(nullptr);
    attributes.push_back(nullptr);
    // Only the size and style name are assigned; the expected zero positions come from the
    // structure's own defaults. For the line case the end point is position plus size, so x2 is 0
    // + 2 and y2 is 0 + 1 inches.
    OdtExport_Geometry g;
    g.width = 2 * 65536;
    g.height = 65536;
    g.styleName = "fr9";
    ASSERT_EQ(XmlWriter_startElement(w, "f"), 0);
    ASSERT_EQ(writeOdtDrawing(w, attributes.data(), g, k.isNew), 0);
    ASSERT_EQ(XmlWriter_endDocument(w), 0);
    ASSERT_EQ(XmlWriter_destroy(w), 0);
    File_close(f);
    EXPECT_NE(qz_test::readFile(path("geometry.xml")).find(k.expected), std::string::npos)
        << qz_test::readFile(path("geometry.xml"));
  }
}

}  // namespace

namespace {

// The text writer on a text object of its own: tabs, line breaks and runs of spaces get their elements, and
// the page and column break characters only split the text.
TEST_F(OdtStylesExport, TextKeepsItsSpacesTabsAndLineBreaks) {
  // The first space of a run stays a plain character and the rest become one text:s: two spaces
  // give the element without a count, four give a count of 3. A single space, even at the end,
  // needs no element. U+000B becomes a line break, while U+000C vanishes and the text on both
  // sides still comes out.
  const struct {
    const char16_t *text;
    const char *expected;
  } cases[] = {
      {u"a\tb", "<r>a<text:tab/>b</r>"},
      {u"a\u000Bb", "<r>a<text:line-break/>b</r>"},
      {u"a  b", "<r>a <text:s/>b</r>"},
      {u"a    b ", "<r>a <text:s text:c=\"3\"/>b </r>"},
      {u"a\u000Cb&<", "<r>ab&amp;&lt;</r>"},
  };
  for (const auto &k : cases) {
    Edr_Object *text = nullptr;
    // The length is in UTF-16 units without the terminator, so "a" tab "b" is 3.
    ASSERT_EQ(Edr_Primitive_text(doc_, root_, Edr_InsertPosition_LastChild, &text, k.text, std::u16string(k.text).size()),
              0);
    File *f = openFile(path("text.xml"), File_Flag_Truncate);
    XmlWriter *w = nullptr;
    ASSERT_EQ(XmlWriter_createFromFile(ctx_, f, &w), 0);
    ASSERT_EQ(XmlWriter_startElement(w, "r"), 0);
    // The writer is passed as an argument here; the one in the context stays null throughout this
    // test.
    EXPECT_EQ(OdtML_Export_textWriter(&state_, text, w, &c_), 0);
    ASSERT_EQ(XmlWriter_endDocument(w), 0);
    ASSERT_EQ(XmlWriter_destroy(w), 0);
    File_close(f);
    // Only the handle is given back. Text objects of earlier cases can remain under the root
    // without affecting the result, because the text writer is given one object at a time.
    Edr_Obj_releaseHandle(doc_, text);
    EXPECT_NE(qz_test::readFile(path("text.xml")).find(k.expected), std::string::npos)
        << qz_test::readFile(path("text.xml"));
  }
}

}  // namespace
