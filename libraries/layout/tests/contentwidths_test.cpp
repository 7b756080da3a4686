// Content widths of table cells measured over real text in the compiled-in fonts: rigid boxes, Nowrap with
// and without a cell width, white space at the block's edges, line breaks, nested blocks and tables, and
// the items the image and form-control hooks report.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "edr/primitives.h"
#include "font/font_measure.h"
#include "layout/contentwidths.h"
#include "layout/hooks.h"
#include "layout/iter.h"
#include "layout/textattrs.h"
#include "table_fixture.h"

namespace {

using tabletest::P;
using tabletest::V;

// Fixture that measures a cell through the layout code and, separately, plain text through the
// font code, so that expected widths come from the same fonts and need no fixed numbers.
class ContentWidths : public tabletest::TableTest {
 protected:
  // The cell's two widths, measured as the column widths measure them.
  std::pair<int32_t, int32_t> measure(Edr_Object *c) {
    // The object's layout data has to be present before the widths are set, since the result is
    // read back from the tableInfo. If there is none, the pair is (-1, -1), which cannot be
    // mistaken for an empty cell's (0, 0).
    EXPECT_EQ(Layout_ObjData_ensurePresent(doc_, c), 0);
    EXPECT_EQ(Layout_ObjData_setMinMaxWidths(state_, c, computed(c)), 0);
    tableInfo *i = info(c);
    return i != nullptr ? std::make_pair(i->minimumWidth, i->maximumWidth) : std::make_pair(-1, -1);
  }
  // The width of the text in the group's style, as measuring takes it.
  int32_t textWidth(Edr_Object *g, const std::u16string &t) {
    Layout_TextAttrs attrs{};
    EXPECT_EQ(Layout_getTextAttrs(state_, computed(g), &attrs), 0);
    Font_Box box{};
    int32_t n = 0;
    // INT32_MAX as the available width keeps the text from being cut. The box includes both its
    // edges, hence the 1 added below: a box from 0 to 9 is 10 wide.
    EXPECT_EQ(Layout_measureText(&attrs, INT32_MAX, t.c_str(), static_cast<int32_t>(t.size()), &n, &box), 0);
    return box.x1 - box.x0 + 1;
  }
  Edr_Style_Property nowrap() {
    return keyword(P::Edr_Style_PropertyType_WhiteSpace, V::Edr_Style_PropertyValue_Nowrap);
  }
};

TEST_F(ContentWidths, ARigidCellIsItsWidthWhateverItHolds) {
  // The Width together with hidden overflow makes the cell rigid, so the long text affects neither
  // the minimum nor the maximum.
  Edr_Object *c = cell(nullptr, {length(P::Edr_Style_PropertyType_Width, kInch),
                                 keyword(P::Edr_Style_PropertyType_Overflow, V::Edr_Style_PropertyValue_Hidden)});
  text(c, u"a line of text much longer than one inch in any font at all");
  EXPECT_EQ(measure(c), std::make_pair(kInch, kInch));
}

TEST_F(ContentWidths, NowrapJoinsTheWordsUnlessTheCellHasAWidth) {
  Edr_Object *plain = cell(nullptr, {nowrap()});
  text(plain, u"Alpha Betamaxes");
  // Without a width on the cell, Nowrap leaves no place to break. The whole text, its space
  // included, is one word, so minimum and maximum agree.
  auto [min, max] = measure(plain);
  EXPECT_EQ(min, max);
  EXPECT_EQ(max, textWidth(plain, u"Alpha Betamaxes"));

  // A width narrower than either word: the words break apart, and the wider one is the minimum.
  Edr_Object *narrow = cell(nullptr, {nowrap(), length(P::Edr_Style_PropertyType_Width, kInch / 64)});
  text(narrow, u"Alpha Betamaxes");
  auto [nmin, nmax] = measure(narrow);
  EXPECT_EQ(nmin, textWidth(narrow, u"Betamaxes"));
  // This guards the assumption of the check before it, that the second word is the wider one in
  // the font used.
  EXPECT_GT(nmin, textWidth(narrow, u"Alpha"));
  EXPECT_EQ(nmax, nmin) << "the text's Width lowers the maximum, never below the minimum";

  // Without Nowrap the words break apart as well.
  Edr_Object *normal = cell(nullptr, {});
  text(normal, u"Alpha Betamaxes");
  EXPECT_EQ(measure(normal).first, textWidth(normal, u"Betamaxes"));
}

TEST_F(ContentWidths, WhiteSpaceAtTheEdgesOfTheBlockDoesNotCount) {
  Edr_Object *spaced = cell(nullptr, {});
  text(spaced, u"   word   ");
  Edr_Object *bare = cell(nullptr, {});
  text(bare, u"word");
  // Blanks on both sides are dropped from the maximum as well as from the minimum, since the whole
  // pairs are compared.
  EXPECT_EQ(measure(spaced), measure(bare));
  EXPECT_EQ(measure(bare).first, textWidth(bare, u"word"));

  // A first item of white space alone contributes nothing.
  Edr_Object *leading = cell(nullptr, {});
  // The blanks and the word are separate items, so the blanks must be dropped although no word
  // follows them in their own item.
  text(leading, u"  ");
  text(leading, u"word");
  EXPECT_EQ(measure(leading), measure(bare));
}

TEST_F(ContentWidths, ALineBreakEndsTheLine) {
  Edr_Object *c = cell(nullptr, {});
  Edr_Object *first = group(c, {});
  text(first, u"one two");
  // The break takes effect before this group's text: "one two" ends its line, and "x" opens the
  // next one.
  Edr_Object *br = group(c, {keyword(P::Edr_Style_PropertyType_WenaxBreak, V::Edr_Style_PropertyValue_BreakLine)});
  text(br, u"x");
  Edr_Object *second = group(c, {});
  text(second, u"three");
  auto [min, max] = measure(c);
  // Each item is measured on its own; "x" and "three" meet without a space and make one word.
  int32_t line1 = textWidth(c, u"one two"), line2 = textWidth(c, u"x") + textWidth(c, u"three");
  EXPECT_EQ(max, std::max(line1, line2));
  // The minimum is the widest unbreakable piece. The joined "x" and "three" compete with "one";
  // "two" is left out on the assumption that it is no wider than the joined word.
  EXPECT_EQ(min, std::max(line2, textWidth(c, u"one")));
}

TEST_F(ContentWidths, ANestedBlockAddsItsMarginsBordersAndPaddings) {
  Edr_Object *c = cell(nullptr, {});
  Edr_Object *b = block(c, {length(P::Edr_Style_PropertyType_MarginLeft, kInch / 2),
                            length(P::Edr_Style_PropertyType_PaddingRight, kInch / 4)});
  text(b, u"word");
  auto [min, max] = measure(c);
  // Left margin and right padding add 0.5 + 0.25 = 0.75 inch to both widths. With a single word in
  // the block, the two stay equal.
  EXPECT_EQ(min, textWidth(c, u"word") + kInch / 2 + kInch / 4);
  EXPECT_EQ(max, min);
}

// Margins set to the ends of the range (as a hostile document sets them) are taken back in full after their
// block: the block after it measures as if the first were not there.
TEST_F(ContentWidths, ABlockOfExtremeMarginsLeavesTheNextBlockAlone) {
  // INT32_MIN has no positive counterpart in 32 bits, so taking such a margin back by plain
  // negation would overflow. INT32_MIN + 1 is the lowest value that has one, and INT32_MAX tests
  // the other end.
  for (int32_t extreme : {INT32_MIN, INT32_MIN + 1, INT32_MAX}) {
    Edr_Object *c = cell(nullptr, {});
    Edr_Object *first = block(c, {length(P::Edr_Style_PropertyType_MarginLeft, extreme),
                                  length(P::Edr_Style_PropertyType_MarginRight, extreme)});
    text(first, u"a");
    text(block(c, {}), u"word");
    Edr_Object *alone = cell(nullptr, {});
    text(block(alone, {}), u"word");
    auto [min, max] = measure(c);
    auto [aloneMin, aloneMax] = measure(alone);
    // Negative margins leave the first block too narrow to count, so the cell must measure exactly
    // like the one with the second block alone. With huge positive margins the first block may
    // itself set the widths, and just a lower bound can be checked.
    if (extreme < 0) {
      EXPECT_EQ(min, aloneMin) << extreme;
      EXPECT_EQ(max, aloneMax) << extreme;
    } else {
      EXPECT_GE(min, aloneMin) << extreme;
    }
  }
}

TEST_F(ContentWidths, ANonFloatingNestedTableIsALineOfItsOwn) {
  Edr_Object *c = cell(nullptr, {});
  text(c, u"before");
  Edr_Object *b = block(c, {length(P::Edr_Style_PropertyType_MarginLeft, kInch / 2)});
  Edr_Object *t = table({}, b);
  // The nested cell is rigid at 2 inches, which gives the table a known width whatever the font.
  cell(row(t), {length(P::Edr_Style_PropertyType_Width, 2 * kInch),
                keyword(P::Edr_Style_PropertyType_Overflow, V::Edr_Style_PropertyValue_Hidden)});
  auto [min, max] = measure(c);
  ASSERT_NE(info(t), nullptr) << "measuring prepares the nested table";
  EXPECT_EQ(info(t)->maximumWidth, 2 * kInch);
  // The table's line is 2 + 0.5 = 2.5 inches with the block's margin. The text "before" is not
  // added to it, as it stands on a line of its own.
  EXPECT_EQ(max, info(t)->maximumWidth + kInch / 2);
  EXPECT_EQ(min, info(t)->minimumWidth + kInch / 2);
}

TEST_F(ContentWidths, AFloatingTableOnlyEndsTheWord) {
  Edr_Object *c = cell(nullptr, {});
  text(c, u"before ");
  Edr_Object *t = table({keyword(P::Edr_Style_PropertyType_Float, V::Edr_Style_PropertyValue_Left)}, c);
  cell(row(t), {length(P::Edr_Style_PropertyType_Width, 2 * kInch),
                keyword(P::Edr_Style_PropertyType_Overflow, V::Edr_Style_PropertyValue_Hidden)});
  auto [min, max] = measure(c);
  // The table ends the word before it and counts as a piece of its own, so the minimum is its 2
  // inches and not the sum with "before".
  EXPECT_EQ(min, 2 * kInch);
  // The blank after "before" counts here, because the line goes on with the table and the blank is
  // not at its end.
  EXPECT_EQ(max, textWidth(c, u"before ") + 2 * kInch) << "the table stays on the text's line";
}

TEST_F(ContentWidths, ACellWithAWidthAndNowrapIsAtLeastItsWidth) {
  Edr_Object *c = cell(nullptr, {nowrap(), length(P::Edr_Style_PropertyType_Width, 3 * kInch)});
  text(c, u"ab");
  // The minimum is raised to 3 inches while the maximum stays at the width of the short text. A
  // cell's maximum can thus lie below its minimum, and code that uses the pair must not rely on
  // their order.
  auto [min, max] = measure(c);
  EXPECT_EQ(min, 3 * kInch);
  EXPECT_LT(max, 3 * kInch) << "a cell's width does not raise its maximum";
  Edr_Object *b = block(nullptr, {length(P::Edr_Style_PropertyType_Width, 3 * kInch)});
  text(b, u"ab");
  EXPECT_EQ(measure(b), std::make_pair(3 * kInch, 3 * kInch)) << "a block's does";
}

long reportOneAndAHalfInches(WidthsState *s, const ObjInfo *item) {
  if (Edr_getObjectType(item->object) != Edr_ObjectType_Bitmap) return 16;
  WidthsState_allowBreak(s);
  WidthsState_continueWord(s, 3 * kInch / 2);
  WidthsState_continueLine(s, 3 * kInch / 2);
  WidthsState_allowBreak(s);
  return 0;
}

TEST_F(ContentWidths, ImagesCountThroughTheirHookAndNothingWithoutIt) {
  Edr_Object *c = cell(nullptr, {});
  Edr_Object *image = nullptr;
  ASSERT_EQ(Edr_Primitive_bitmap(doc_, c, Edr_InsertPosition_LastChild, &image, nullptr, nullptr), 0);
  held_.push_back(image);
  // The same cell is measured twice, first without a hook and then with one, so the second result
  // must come from a new measurement and not from the stored widths.
  EXPECT_EQ(measure(c), std::make_pair(0, 0));
  Layout_getHooks()->imageGetWidth = reportOneAndAHalfInches;
  EXPECT_EQ(measure(c), std::make_pair(3 * kInch / 2, 3 * kInch / 2));
}

TEST_F(ContentWidths, TheStateInterfaceKeepsTheWidestWordAndLine) {
  WidthsState s;
  Edr_Style_Context *cellStyle = computed(cell(nullptr, {length(P::Edr_Style_PropertyType_Width, kInch), nowrap()}));
  WidthsState_initialise(&s, state_, cellStyle);
  EXPECT_EQ(s.cellHasWidth, 1);
  // The cell's style says Nowrap, but the state starts at Normal. The test therefore sets
  // whiteSpace by hand further down.
  EXPECT_EQ(s.whiteSpace, V::Edr_Style_PropertyValue_Normal);
  // The margin of 10 is added when widths are compared, not to the word or line itself: the word
  // and line of 100 count as 110.
  WidthsState_alterMargin(&s, 10);
  WidthsState_continueWord(&s, 100);
  WidthsState_continueLine(&s, 100);
  s.whiteSpace = V::Edr_Style_PropertyValue_Nowrap;
  WidthsState_allowBreak(&s);
  EXPECT_EQ(s.word, 0) << "the cell's width lets Nowrap break";
  s.cellHasWidth = 0;
  WidthsState_continueWord(&s, 50);
  WidthsState_allowBreak(&s);
  EXPECT_EQ(s.word, 50) << "Nowrap joins the words";
  WidthsState_continueWord(&s, 70);
  // The joined word is 50 + 70 = 120, and the margin makes it 130, which beats the earlier 110.
  EXPECT_EQ(s.minimum, 130);
  // A forced break ends both word and line even under Nowrap, where an allowed break left the word
  // at 50.
  WidthsState_forceBreak(&s);
  EXPECT_EQ(s.word, 0);
  EXPECT_EQ(s.line, 0);
  WidthsState_continueLine(&s, 20);
  // The new line counts 20 + 10 = 30 and does not replace the 110 of the first line. The words of
  // 50 and 70 had no part in the maximum, because continuing a word does not lengthen the line.
  EXPECT_EQ(s.maximum, 110);
}

}  // namespace
