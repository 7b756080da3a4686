// The round-trip records kept true through editing: the unit conversions, run properties rewritten from a
// style rule, the update and remove hooks, and the further attachments.
#include "wordml_fixture.h"

#include "wordml/saveback.h"
#include "wordml/word_edit.h"
#include "wordml/colors.h"

#include "edr/groupdata.h"
#include "edr/primitives.h"
#include "edr/privdata.h"
#include "edr/stylerule.h"
#include "xml/xmltree.h"

#include <cstring>

namespace {

using wordml_test::kWordNs;
using wordml_test::WordmlTest;

// Builds a tree with one empty element, just enough for the attachment tests to tell one tree from
// another by its address. It returns null if the tree cannot be created. The callers free none of
// these trees themselves: once an attach call succeeds, the record holds the tree.
XmlTree *smallTree() {
  XmlTree *tree = nullptr;
  if (XmlTree_create(&tree) != 0) return nullptr;
  XmlTree_startElement(tree, nullptr, "office:annotation", nullptr);
  XmlTree_endElement(tree);
  return tree;
}

// Lengths are fixed-point inches with 65536 to the inch, so twips are length * 1440 / 65536,
// half-points length * 144 / 65536 and eighths length * 576 / 65536. Ties differ by unit: twips
// round a half upwards (-22.5 gives -22), while half-points and eighths round it away from zero
// (-4.5 gives -5).
TEST(EditUnits, LengthsRoundAsTheRecordsWant) {
  struct {
    int32_t length;
    int32_t twips, halfPoints, eighths;
  } const cases[] = {
      {0, 0, 0, 0},
      {1024, 23, 2, 9},     // 22.5 twips round up
      {-1024, -22, -2, -9},  // -22.5 twips round up to -22
      {2048, 45, 5, 18},    // 4.5 half-points round away from zero
      {-2048, -45, -5, -18},
      {512, 11, 1, 5},  // 11.25 twips, 1.125 half-points, 4.5 eighths
      {-512, -11, -1, -5},
      {65536, 1440, 144, 576},
      {81920, 1800, 180, 720},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(Opaque_Edr_lengthToTwips(c.length), c.twips) << c.length;
    EXPECT_EQ(Opaque_Edr_lengthToHalfPoints(c.length), c.halfPoints) << c.length;
    EXPECT_EQ(Opaque_Edr_lengthToEighthPoints(c.length), c.eighths) << c.length;
  }
  // The extremes do not overflow.
  EXPECT_EQ(Opaque_Edr_lengthToTwips(INT32_MAX), 47185920);
  // The product with 1440 is about 3.09e12, far beyond 32 bits, so the conversion needs a wider
  // intermediate. INT32_MIN is exactly -32768 inches, hence exactly -47185920 twips; INT32_MAX
  // falls just short of 32768 inches and rounds up to the same magnitude.
  EXPECT_EQ(Opaque_Edr_lengthToTwips(INT32_MIN), -47185920);
}

// Owns one style rule for a scope and adds properties to it by kind of value. A failed ASSERT
// inside a helper leaves only that helper, so the test itself carries on and fails later on the
// missing property.
struct RuleGuard {
  Edr_StyleRule *rule = nullptr;
  // EXPECT is used because the ASSERT macros return from the enclosing function, which a
  // constructor does not allow.
  RuleGuard() { EXPECT_EQ(Edr_StyleRule_create(&rule), 0); }
  ~RuleGuard() { Edr_StyleRule_destroy(rule); }
  // The property is initialised before its value is set, here and in the other helpers, because it
  // starts as an uninitialised local.
  void keyword(int32_t id, uint16_t value) {
    Edr_Style_Property p;
    Edr_Style_initialiseProperty(&p);
    Edr_Style_setPropertyType(&p, id, value);
    ASSERT_EQ(Edr_StyleRule_addProperty(rule, &p), 0);
  }
  void length(int32_t id, int32_t value) {
    Edr_Style_Property p;
    Edr_Style_initialiseProperty(&p);
    Edr_Style_setPropertyLength(&p, id, value);
    ASSERT_EQ(Edr_StyleRule_addProperty(rule, &p), 0);
  }
  // The colour is packed with red in the top byte and alpha in the lowest, so 0x336699FF is an
  // opaque 336699.
  void colour(int32_t id, uint32_t rgba) {
    Edr_Style_Property p;
    Edr_Style_initialiseProperty(&p);
    Edr_Style_Color c;
    Edr_Style_Color_setRgba(&c, rgba);
    Edr_Style_setPropertyColor(&p, id, &c);
    ASSERT_EQ(Edr_StyleRule_addProperty(rule, &p), 0);
  }
  // The text goes into a Pal_Mem_malloc buffer, not the caller's literal, because the property is
  // destroyed at the end. The buffer has room for n + 1 units so that the terminator is copied
  // too, while the length handed over is n without it.
  void string(int32_t id, const char16_t *text) {
    Edr_Style_Property p;
    Edr_Style_initialiseProperty(&p);
    size_t n = std::char_traits<char16_t>::length(text);
    auto *copy = static_cast<char16_t *>(Pal_Mem_malloc((n + 1) * sizeof(char16_t)));
    ASSERT_NE(copy, nullptr);
    std::memcpy(copy, text, (n + 1) * sizeof(char16_t));
    Edr_Style_setPropertyString(&p, id, copy, static_cast<int64_t>(n));
    ASSERT_EQ(Edr_StyleRule_addProperty(rule, &p), 0);
    Edr_Style_destroyProperty(&p);
  }
};

// A rule is taken as the full state of the run, not as a change to it: what the rule leaves out is
// written as off. The run therefore starts with a strike and a highlight that the italic-only rule
// has to clear.
TEST(EditRunFromRule, ARuleWithoutDecorationTurnsEveryDecorationOff) {
  RunPr r;
  RunPr_initialise(&r);
  RunPr_set(&r, RunPr_Strike);
  RunPr_setToggle(&r, RunPr_Strike, 1);
  RunPr_set(&r, RunPr_Highlight);
  r.highlight.index = 3;
  RuleGuard g;
  g.keyword(Edr_Style_PropertyType_FontStyle, Edr_Style_PropertyValue_Italic);
  ASSERT_EQ(Opaque_Edr_updateRunFromStyleRule(g.rule, &r), 0);
  EXPECT_TRUE(RunPr_isSet(&r, RunPr_I));
  EXPECT_TRUE(RunPr_toggle(&r, RunPr_I));
  // Being set and being on are separate facts in the record. Bold is absent from the rule, yet it
  // ends marked as present with the value off, which differs from a bold that was never mentioned.
  EXPECT_TRUE(RunPr_isSet(&r, RunPr_B));
  EXPECT_FALSE(RunPr_toggle(&r, RunPr_B));
  for (int32_t id : {RunPr_Strike, RunPr_DStrike, RunPr_Emboss, RunPr_Imprint, RunPr_Outline, RunPr_Shadow,
                     RunPr_Overline}) {
    EXPECT_TRUE(RunPr_isSet(&r, id)) << id;
    EXPECT_FALSE(RunPr_toggle(&r, id)) << id;
  }
  // Underline follows the same pattern with a code instead of a toggle: a rule without an
  // underline type still marks it as set and stores 11. The highlight below is the exception, as
  // its mark is removed altogether.
  EXPECT_TRUE(RunPr_isSet(&r, RunPr_Underline));
  EXPECT_EQ(r.underline, 11);
  EXPECT_FALSE(RunPr_isSet(&r, RunPr_Highlight)) << "no background colour unmarks the highlight";
  // A null rule is accepted and reported as success, not as an error.
  EXPECT_EQ(Opaque_Edr_updateRunFromStyleRule(nullptr, &r), 0);
  RunPr_finalise(&r);
}

TEST(EditRunFromRule, ValuesConvertToTheRecordsUnits) {
  RunPr r;
  RunPr_initialise(&r);
  RuleGuard g;
  g.keyword(Edr_Style_PropertyType_FontWeight, Edr_Style_PropertyValue_Bold);
  g.keyword(Edr_Style_PropertyType_TextDecoration, Edr_Style_PropertyValue_DoubleLineThrough);
  g.keyword(Edr_Style_PropertyType_WenaxUnderlineType, Edr_Style_PropertyValue_WaveDouble);
  g.keyword(Edr_Style_PropertyType_VerticalAlign, Edr_Style_PropertyValue_Super);
  g.length(Edr_Style_PropertyType_FontSize, 2048);       // 4.5 half-points
  g.length(Edr_Style_PropertyType_LetterSpacing, -1024);  // -22.5 twips
  g.length(Edr_Style_PropertyType_WenaxGlyphScaleX, 98304);
  g.colour(Edr_Style_PropertyType_Color, 0x336699FFu);
  g.string(Edr_Style_PropertyType_FontFamily, u"Caf\u00e9 Sans");
  ASSERT_EQ(Opaque_Edr_updateRunFromStyleRule(g.rule, &r), 0);
  EXPECT_TRUE(RunPr_toggle(&r, RunPr_B));
  // The two strikes exclude each other here: a double line-through turns DStrike on and leaves
  // Strike off.
  EXPECT_TRUE(RunPr_toggle(&r, RunPr_DStrike));
  EXPECT_FALSE(RunPr_toggle(&r, RunPr_Strike));
  EXPECT_EQ(r.underline, 16);
  EXPECT_TRUE(RunPr_isSet(&r, RunPr_VertAlign));
  EXPECT_EQ(r.vertAlign, 1);
  // One font size fills both sz and szCs.
  EXPECT_EQ(r.sz, 5u);
  EXPECT_EQ(r.szCs, 5u);
  EXPECT_EQ(r.spacing, -22);
  EXPECT_EQ(r.scale, 150);
  EXPECT_TRUE(RunPr_isSet(&r, RunPr_Color));
  // The alpha byte is dropped, so 0x336699FF becomes 0x336699. An explicit colour also leaves the
  // automatic flag at 0 and the theme colour at its none value.
  EXPECT_EQ(r.color.rgb, 0x336699u);
  EXPECT_EQ(r.color.isAuto, 0);
  EXPECT_EQ(r.color.themeColor, RunPr_NoThemeColor);
  ASSERT_NE(r.fontAscii, nullptr);
  // The rule holds UTF-16 and the record holds UTF-8, so the single unit U+00E9 becomes the two
  // bytes C3 A9.
  EXPECT_STREQ(r.fontAscii, "Caf\xc3\xa9 Sans");
  RunPr_finalise(&r);
}

// The two blocks share one run and must stay in this order: the second expects the index that the
// first left behind. Each has its own rule, so the yellow background does not leak into the second
// update.
TEST(EditRunFromRule, AStandardHighlightColourGivesItsCodeAndAnotherKeepsTheOldOne) {
  RunPr r;
  RunPr_initialise(&r);
  r.highlight.index = 5;
  {
    RuleGuard g;
    Edr_Style_Color yellow;
    int standard = -1;
    // Looks up the standard colour by its highlight code instead of fixing its number, so the test
    // does not depend on the order of the colour table. The scan stops at the first match, and -1
    // means that none was found.
    for (int n = 0; n < kEdrStyle_StandardColorCount && standard < 0; n++) {
      Edr_Style_setStandardColor(&yellow, n);
      if (Wordml_highlightColorFromEdrColor(n) == Wordml_highlightColorFromString("yellow")) standard = n;
    }
    ASSERT_GE(standard, 0);
    g.colour(Edr_Style_PropertyType_BackgroundColor, Edr_Style_setStandardColor(&yellow, standard));
    ASSERT_EQ(Opaque_Edr_updateRunFromStyleRule(g.rule, &r), 0);
    EXPECT_TRUE(RunPr_isSet(&r, RunPr_Highlight));
    EXPECT_EQ(r.highlight.index, Wordml_highlightColorFromString("yellow"));
  }
  {
    // 0x123456 has no highlight code of its own, so the index stays at yellow while rgb takes the
    // exact colour. A reader of the record must therefore not assume that index and rgb name the
    // same colour.
    RuleGuard g;
    g.colour(Edr_Style_PropertyType_BackgroundColor, 0x123456FFu);
    ASSERT_EQ(Opaque_Edr_updateRunFromStyleRule(g.rule, &r), 0);
    EXPECT_TRUE(RunPr_isSet(&r, RunPr_Highlight));
    EXPECT_EQ(r.highlight.index, Wordml_highlightColorFromString("yellow"));
    EXPECT_EQ(r.highlight.rgb, 0x123456u);
  }
  RunPr_finalise(&r);
}

// Fixture for hooks that work on live objects. Each test makes bare groups under the root, calls a
// hook on them and then reads back the private record attached to the object.
class EditHooks : public WordmlTest {
 protected:
  // Appends an empty group as the last child of the root and keeps its handle in owned_, so tests
  // must not release it. A new group has no record until a hook makes one. EXPECT is used because
  // ASSERT cannot return from a function with a result.
  Edr_Object *group(uint32_t type) {
    Edr_Object *g = nullptr;
    EXPECT_EQ(Edr_Primitive_group(doc_, root_, Edr_InsertPosition_LastChild, type, &g), 0);
    owned_.push_back(g);
    return g;
  }
  // Releasing a handle needs doc_, so this comes before the base fixture's teardown.
  void TearDown() override {
    for (Edr_Object *g : owned_) Edr_Obj_releaseHandle(doc_, g);
    WordmlTest::TearDown();
  }
  // Returns the object's private record, or null if it has none. The cast is unchecked, so T has
  // to match the type of the group: Wordml_Paragraph for a paragraph, Wordml_Run for a text group.
  // Tests that only ask whether a record exists use void.
  template <typename T>
  T *record(Edr_Object *object) {
    void *data = nullptr;
    EXPECT_EQ(Edr_Obj_getPrivData(doc_, object, &data), 0);
    return static_cast<T *>(data);
  }
  // Holds the handles made by group() and those that a test obtains by walking the tree and adds
  // itself; each must be added once, since each entry is released once.
  std::vector<Edr_Object *> owned_;
};

// The stored codes are 0 for centre, 1 for left, 2 for right and 3 for justify, with auto stored
// as left. In a right-to-left paragraph left and right trade places, so Left gives 2 and Right
// gives 1, while centre stays 0.
TEST_F(EditHooks, AlignmentOfParagraphsSwapsSidesWhenRightToLeft) {
  struct {
    uint16_t keyword;
    bool bidi;
    int32_t jc;
  } const cases[] = {
      {Edr_Style_PropertyValue_Center, false, 0}, {Edr_Style_PropertyValue_Left, false, 1},
      {Edr_Style_PropertyValue_Right, false, 2},  {Edr_Style_PropertyValue_Justify, false, 3},
      {Edr_Style_PropertyValue_Auto, false, 1},   {Edr_Style_PropertyValue_Left, true, 2},
      {Edr_Style_PropertyValue_Right, true, 1},   {Edr_Style_PropertyValue_Center, true, 0},
  };
  for (const auto &c : cases) {
    Edr_Object *p = group(Wordml_Group_paragraph);
    // Right-to-left rows need a record before the update, since the hook learns the direction from
    // it. The Bidi bit goes in twice: ParagraphPr_set marks the property as present and toggles
    // holds its value. The other rows start without a record, so the update has to make one.
    if (c.bidi) {
      ParagraphPr pPr;
      ParagraphPr_initialise(doc_, &pPr);
      ParagraphPr_set(&pPr, ParagraphPr_Bidi);
      pPr.toggles |= ParagraphPr_Bidi;
      ASSERT_EQ(Opaque_Edr_Paragraph(doc_, p, &pPr, nullptr, 0), 0);
      ParagraphPr_finalise(&pPr);
    }
    // The hook takes an untyped pointer, so the 16-bit table entry is widened to the int32_t in
    // which these tests pass a keyword.
    int32_t keyword = c.keyword;
    ASSERT_EQ(Opaque_Edr_update(doc_, p, &keyword, Opaque_Edr_Update_Alignment), 0);
    auto *r = record<Wordml_Paragraph>(p);
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(ParagraphPr_isSet(&r->paragraphPr, ParagraphPr_Jc));
    EXPECT_EQ(r->paragraphPr.jc, c.jc) << c.keyword << " bidi " << c.bidi;
  }
}

// Result 16 means a missing document or value, and 8 a missing object or one of the wrong type for
// the kind. A kind the hook does not know, 128 here, returns 0 and does nothing. In none of these
// cases may a record appear on the object.
TEST_F(EditHooks, UpdatesCheckTheirObjectAndLeaveUnknownKindsAlone) {
  Edr_Object *run = group(Wordml_Group_textGroup);
  Edr_Object *cell = group(Wordml_Group_tableCell);
  int32_t value = Edr_Style_PropertyValue_Left;
  EXPECT_EQ(Opaque_Edr_update(nullptr, run, &value, 2), 16);
  EXPECT_EQ(Opaque_Edr_update(doc_, run, nullptr, 2), 16);
  EXPECT_EQ(Opaque_Edr_update(doc_, nullptr, &value, 2), 8);
  for (int32_t kind : {2, 16, 32, 64}) EXPECT_EQ(Opaque_Edr_update(doc_, run, &value, kind), 8) << kind;
  EXPECT_EQ(record<void>(run), nullptr) << "no record for the wrong object";
  EXPECT_EQ(Opaque_Edr_update(doc_, cell, &value, 128), 0);
  EXPECT_EQ(record<void>(cell), nullptr);
  // The object type is right this time, but the request is refused. The list pointer is null, so
  // the refusal has to come before any entry is read.
  Opaque_Edr_CellProperties tooMany{nullptr, 18};
  EXPECT_EQ(Opaque_Edr_update(doc_, cell, &tooMany, 32), 8);
}

TEST_F(EditHooks, LeftIndentRunStyleAndTableAlignment) {
  Edr_Object *p = group(Wordml_Group_paragraph);
  // 81920 is 1.25 inches, which is 1800 twips.
  int32_t margin = 81920;
  ASSERT_EQ(Opaque_Edr_update(doc_, p, &margin, Opaque_Edr_Update_LeftIndent), 0);
  EXPECT_EQ(record<Wordml_Paragraph>(p)->paragraphPr.left, 1800);
  EXPECT_TRUE(ParagraphPr_isSet(&record<Wordml_Paragraph>(p)->paragraphPr, ParagraphPr_Left));

  Edr_Object *run = group(Wordml_Group_textGroup);
  RuleGuard g;
  g.keyword(Edr_Style_PropertyType_FontStyle, Edr_Style_PropertyValue_Italic);
  ASSERT_EQ(Opaque_Edr_update(doc_, run, g.rule, Opaque_Edr_Update_RunStyle), 0);
  EXPECT_TRUE(RunPr_toggle(&record<Wordml_Run>(run)->runPr, RunPr_I));

  Edr_Object *table = group(Wordml_Group_tableRowGroup);
  int32_t align = Edr_Style_PropertyValue_Right;
  ASSERT_EQ(Opaque_Edr_update(doc_, table, &align, Opaque_Edr_Update_TableAlignment), 0);
  // Aligning a table that has no record also writes a layout of 1 and a width of 0 with type 0,
  // not just the alignment. The locals below start at -1 so that these zeros can only come from
  // the getter.
  const TablePr &t = record<Wordml_Table>(table)->tablePr;
  EXPECT_EQ(TablePr_getJc(&t), 2);
  EXPECT_EQ(TablePr_getTblLayout(&t), 1);
  int32_t w = -1, type = -1;
  TablePr_getTblW(&t, &w, &type);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(type, 0);
}

// One call spreads five style properties over three parts of the cell record, each in its own
// unit. The border width 512 is 4.5 eighths of a point and becomes 5, the left padding 1024 is
// 22.5 twips and becomes 23, and the width 65536 is one inch, or 1440 twips.
TEST_F(EditHooks, CellPropertiesGoToBordersMarginsAndWidth) {
  Edr_Object *cell = group(Wordml_Group_tableCell);
  Edr_Style_Property list[5];
  for (auto &p : list) Edr_Style_initialiseProperty(&p);
  Edr_Style_Color red;
  Edr_Style_Color_setRgba(&red, 0xFF0000FFu);
  Edr_Style_setPropertyColor(&list[0], Edr_Style_PropertyType_BorderRightColor, &red);
  Edr_Style_setPropertyType(&list[1], Edr_Style_PropertyType_BorderRightStyle, Edr_Style_PropertyValue_Dotted);
  Edr_Style_setPropertyLength(&list[2], Edr_Style_PropertyType_BorderRightWidth, 512);
  Edr_Style_setPropertyLength(&list[3], Edr_Style_PropertyType_PaddingLeft, 1024);
  Edr_Style_setPropertyLength(&list[4], Edr_Style_PropertyType_Width, 65536);
  Opaque_Edr_CellProperties properties{list, 5};
  ASSERT_EQ(Opaque_Edr_update(doc_, cell, &properties, Opaque_Edr_Update_CellStyle), 0);
  const TableCellPr &c = record<Wordml_TableCell>(cell)->cellPr;
  EXPECT_NE(c.flags & TableCellPr_Borders, 0u);
  // Starts at -1 so that the 0 checked below proves that the getter wrote it.
  int32_t isAuto = -1;
  uint32_t rgb = 0;
  TblBorders_getColour(&c.borders, TblBorders_Right, &isAuto, &rgb);
  EXPECT_EQ(isAuto, 0);
  EXPECT_EQ(rgb, 0xFF0000u);
  EXPECT_EQ(TblBorders_getStyle(&c.borders, TblBorders_Right), 0);
  EXPECT_EQ(TblBorders_getWidth(&c.borders, TblBorders_Right), 5);
  EXPECT_EQ(TableCellPr_getTcMar(&c, 0), 23);
  int32_t w = 0, type = 0;
  TableCellPr_getTcW(&c, &w, &type);
  EXPECT_EQ(w, 1440);
  EXPECT_EQ(type, 1);
}

// Removal edits only what a record already holds. On a bare paragraph it succeeds without making
// one, and the kinds are bits, so several can be asked for in one call.
TEST_F(EditHooks, RemovingIndentationAndCellMerges) {
  Edr_Object *bare = group(Wordml_Group_paragraph);
  EXPECT_EQ(Opaque_Edr_remove(doc_, bare, Opaque_Edr_Remove_List | Opaque_Edr_Remove_Indent), 0);
  EXPECT_EQ(record<void>(bare), nullptr) << "no record is made for a removal";

  Edr_Object *p = group(Wordml_Group_paragraph);
  ParagraphPr pPr;
  ParagraphPr_initialise(doc_, &pPr);
  ParagraphPr_set(&pPr, ParagraphPr_Hanging);
  pPr.hanging = 360;
  ParagraphPr_set(&pPr, ParagraphPr_Left);
  pPr.left = 720;
  ASSERT_EQ(Opaque_Edr_Paragraph(doc_, p, &pPr, nullptr, 0), 0);
  ParagraphPr_finalise(&pPr);
  // The two indents are removed differently: the hanging indent loses its mark, while the left
  // indent keeps its mark and drops from 720 to an explicit 0.
  ASSERT_EQ(Opaque_Edr_remove(doc_, p, Opaque_Edr_Remove_Indent), 0);
  const ParagraphPr &r = record<Wordml_Paragraph>(p)->paragraphPr;
  EXPECT_FALSE(ParagraphPr_isSet(&r, ParagraphPr_Hanging));
  EXPECT_TRUE(ParagraphPr_isSet(&r, ParagraphPr_Left));
  EXPECT_EQ(r.left, 0);

  Edr_Object *cell = group(Wordml_Group_tableCell);
  TableCellPr tc;
  TableCellPr_initialise(&tc);
  TableCellPr_setGridSpan(&tc, 2);
  TableCellPr_setVMerge(&tc, 1);
  // The width is there as a control: removing the merge must clear the span and merge flags and
  // leave this one standing.
  TableCellPr_setTcW(&tc, 100, 1);
  ASSERT_EQ(Opaque_Edr_TableCell(doc_, cell, &tc), 0);
  TableCellPr_finalise(&tc);
  // A cell refuses the indent kind with 8, whereas a paragraph given the cell kind returns 0, so
  // the two object types do not treat a foreign kind alike.
  EXPECT_EQ(Opaque_Edr_remove(doc_, cell, Opaque_Edr_Remove_Indent), 8);
  ASSERT_EQ(Opaque_Edr_remove(doc_, cell, Opaque_Edr_Remove_CellMerge), 0);
  const TableCellPr &c = record<Wordml_TableCell>(cell)->cellPr;
  EXPECT_EQ(c.flags & (TableCellPr_GridSpan | TableCellPr_VMerge | TableCellPr_HMerge), 0u);
  EXPECT_NE(c.flags & TableCellPr_W, 0u);
  // A paragraph ignores the cell kind.
  EXPECT_EQ(Opaque_Edr_remove(doc_, p, Opaque_Edr_Remove_CellMerge), 0);
  EXPECT_EQ(Opaque_Edr_remove(nullptr, p, 8), 16);
  EXPECT_EQ(Opaque_Edr_remove(doc_, nullptr, 8), 8);
}

// Covers who holds an attached tree and which attachments need an existing record. A run gets its
// record on demand, but a section must already have one.
TEST_F(EditHooks, AnnotationsFontsTocTreesAndStrings) {
  Edr_Object *run = group(Wordml_Group_textGroup);
  EXPECT_EQ(Opaque_Edr_RunAnnotation(nullptr, run, nullptr), 16);
  EXPECT_EQ(Opaque_Edr_RunAnnotation(doc_, run, nullptr), 8);
  XmlTree *annotation = smallTree();
  ASSERT_EQ(Opaque_Edr_RunAnnotation(doc_, run, annotation), 0);
  ASSERT_EQ(Opaque_Edr_RunAnnotation(doc_, run, smallTree()), 0);  // the first is freed
  EXPECT_NE(record<Wordml_Run>(run)->annotationXml, nullptr);

  Edr_Object *section = group(Wordml_Group_section);
  XmlTree *fonts = smallTree();
  // After the refusal the tree still belongs to the caller, which is why the same pointer can be
  // attached again once Opaque_Edr_Section has made the record.
  EXPECT_EQ(Opaque_Edr_SectionFonts(doc_, section, fonts), 8) << "no section record is made";
  ASSERT_EQ(Opaque_Edr_Section(doc_, section, nullptr, nullptr), 0);
  ASSERT_EQ(Opaque_Edr_SectionFonts(doc_, section, fonts), 0);
  EXPECT_EQ(record<Wordml_Section>(section)->fontsXml, fonts);

  Edr_Object *toc = group(Wordml_Group_tableOfContents);
  // The address 1 is a marker that is only compared, never dereferenced. It shows that the call
  // returns 0 and leaves the outputs untouched when there is no record, so callers must set them
  // beforehand.
  XmlTree *sdtPr = reinterpret_cast<XmlTree *>(1), *sdtEndPr = reinterpret_cast<XmlTree *>(1);
  ASSERT_EQ(Opaque_Edr_getTocXmlTree(doc_, toc, &sdtPr, &sdtEndPr), 0);
  EXPECT_EQ(sdtPr, reinterpret_cast<XmlTree *>(1)) << "nothing written without a record";
  XmlTree *start = smallTree();
  ASSERT_EQ(Opaque_Edr_Toc(doc_, toc, start, nullptr), 0);
  // Either output may be null when the caller wants just the other tree.
  ASSERT_EQ(Opaque_Edr_getTocXmlTree(doc_, toc, &sdtPr, nullptr), 0);
  EXPECT_EQ(sdtPr, start);
  EXPECT_EQ(Opaque_Edr_getXmlTree(doc_, toc), start);

  // Unlike the tree getter above, copyString does write its output for a null source: the marker
  // is replaced by null and the result is still 0.
  void *copy = reinterpret_cast<void *>(1);
  EXPECT_EQ(Opaque_Edr_copyString(nullptr, &copy), 0);
  EXPECT_EQ(copy, nullptr);
  char text[] = "_Toc123";
  ASSERT_EQ(Opaque_Edr_copyString(text, &copy), 0);
  EXPECT_STREQ(static_cast<char *>(copy), "_Toc123");
  EXPECT_NE(copy, static_cast<void *>(text));
  // The copy is a separate allocation that belongs to the caller and goes back through
  // Pal_Mem_free.
  Pal_Mem_free(copy);
}

// Registration fills the update and remove slots and leaves the others null, and a null context is
// ignored. The call through the context then shows that the slot is really used: 32768 is half an
// inch, so the left indent becomes 720 twips.
TEST_F(EditHooks, RegisteringFillsOnlyTheRoundTripSlots) {
  Word_Edit *context = nullptr;
  ASSERT_EQ(Word_Edit_create(doc_, &context), 0);
  Opaque_Edr_registerHandler(context);
  Opaque_Edr_registerHandler(nullptr);
  EXPECT_EQ(context->updatePrivData, Opaque_Edr_update);
  EXPECT_EQ(context->removePrivData, Opaque_Edr_remove);
  EXPECT_EQ(context->removeFieldCodeProperties, nullptr);
  EXPECT_EQ(context->isList, nullptr);
  Edr_Object *p = group(Wordml_Group_paragraph);
  int32_t margin = 32768;
  ASSERT_EQ(Word_Edit_updatePrivData(context, p, &margin, 64), 0);
  EXPECT_EQ(record<Wordml_Paragraph>(p)->paragraphPr.left, 720);
  Word_Edit_destroy(context);
}

// Leaving a list drops the paragraph's style only when that style numbers the paragraph itself.
TEST_F(EditHooks, LeavingAListDropsOnlyANumberingStyle) {
  // Numbered carries numPr in its own paragraph properties and Plain only a justification. That is
  // the single difference the removal has to notice.
  const std::string styles =
      std::string("<w:styles ") + kWordNs +
      "><w:style w:type=\"paragraph\" w:styleId=\"Numbered\"><w:pPr><w:numPr><w:numId w:val=\"1\"/></w:numPr>"
      "</w:pPr></w:style><w:style w:type=\"paragraph\" w:styleId=\"Plain\"><w:pPr><w:jc w:val=\"center\"/></w:pPr>"
      "</w:style></w:styles>";
  // One decimal level is enough: numId 1 points to abstract definition 0, so the references in the
  // style and in the paragraphs resolve.
  const std::string numbering =
      std::string("<w:numbering ") + kWordNs +
      "><w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"><w:start w:val=\"1\"/><w:numFmt w:val=\"decimal\"/>"
      "<w:lvlText w:val=\"%1.\"/></w:lvl></w:abstractNum><w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num>"
      "</w:numbering>";
  const std::string rels =
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
      "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/numbering\" "
      "Target=\"numbering.xml\"/><Relationship Id=\"rId2\" "
      "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
      "Target=\"styles.xml\"/></Relationships>";
  // Both paragraphs also carry the same direct numbering, so any difference in the outcome comes
  // from the style they name.
  auto paragraph = [](const char *style) {
    return std::string("<w:p><w:pPr><w:pStyle w:val=\"") + style +
           "\"/><w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr></w:pPr><w:r><w:t>x</w:t></w:r></w:p>";
  };
  ASSERT_EQ(importBytes(wordml_test::docx(std::string("<w:document ") + kWordNs + "><w:body>" +
                                              paragraph("Numbered") + paragraph("Plain") + "</w:body></w:document>",
                                          {{"word/numbering.xml", numbering},
                                           {"word/styles.xml", styles},
                                           {"word/_rels/document.xml.rels", rels}})),
            0);
  // The imported body sits in a section group under the root, with the paragraphs as its children.
  // The handles join owned_ so that TearDown releases them.
  Edr_Object *section = nullptr;
  ASSERT_EQ(Edr_Obj_getFirstChild(doc_, root_, &section), 0);
  ASSERT_NE(section, nullptr);
  owned_.push_back(section);
  Edr_Object *first = nullptr, *second = nullptr;
  ASSERT_EQ(Edr_Obj_getFirstChild(doc_, section, &first), 0);
  owned_.push_back(first);
  ASSERT_EQ(Edr_Obj_getNextSibling(doc_, first, &second), 0);
  owned_.push_back(second);
  ASSERT_NE(second, nullptr);
  for (Edr_Object *p : {first, second}) ASSERT_EQ(Opaque_Edr_remove(doc_, p, Opaque_Edr_Remove_List), 0);
  const ParagraphPr &a = record<Wordml_Paragraph>(first)->paragraphPr;
  const ParagraphPr &b = record<Wordml_Paragraph>(second)->paragraphPr;
  // Leaving the list does not erase the numbering properties. They stay marked as set with the
  // value 0, since in WordprocessingML a numId of 0 switches off numbering that a style would
  // otherwise supply.
  for (const ParagraphPr *p : {&a, &b}) {
    EXPECT_TRUE(ParagraphPr_isSet(p, ParagraphPr_NumId));
    EXPECT_TRUE(ParagraphPr_isSet(p, ParagraphPr_Ilvl));
    EXPECT_EQ(p->numId, 0);
    EXPECT_EQ(p->ilvl, 0);
  }
  EXPECT_FALSE(ParagraphPr_isSet(&a, ParagraphPr_PStyle)) << "the numbering style goes";
  EXPECT_TRUE(ParagraphPr_isSet(&b, ParagraphPr_PStyle)) << "a style without numbering stays";
  EXPECT_STREQ(b.styleId, "Plain");
}

}  // namespace
