// The Hangul document builder: document creation with its two fixed rules, style-rule numbering and
// sharing, lengths and colours, borders and backgrounds, and the gradient kinds.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "edr/stylesheet.h"
#include "hangul/builder.h"
#include "hangul/records.h"
#include "hangul_fixture.h"

namespace {

using hangul_test::HangulTest;

// Gives a test a builder over the fixture's document. The sheet already holds the two fixed rules,
// so the first rule a test adds gets name 13.
class BuilderTest : public HangulTest {
 protected:
  // The base SetUp has to run first, because ctx_, doc_ and root_ are passed to the builder here.
  // A failed ASSERT in SetUp skips the test body but still runs TearDown.
  void SetUp() override {
    HangulTest::SetUp();
    ASSERT_EQ(Hangul_Edr_Document_create(ctx_, nullptr, doc_, root_, &builder_), 0);
    ASSERT_NE(builder_, nullptr);
  }
  // Takes things down in reverse: the builder goes while the context and document it was made from
  // still exist.
  void TearDown() override {
    Hangul_Edr_Document_destroy(&builder_);
    HangulTest::TearDown();
  }

  // Makes an empty rule that the caller owns until Hangul_Edr_addStyleRule takes it or
  // Edr_StyleRule_destroy frees it. The check is an EXPECT because ASSERT needs a function
  // returning void.
  Edr_StyleRule *rule() {
    Edr_StyleRule *r = nullptr;
    EXPECT_EQ(Edr_StyleRule_create(&r), 0);
    return r;
  }
  // Adds a rule with one length property; the style name it gets.
  uint32_t addLengthRule(int32_t id, int32_t v) {
    Edr_StyleRule *r = rule();
    Edr_Style_Property p;
    EXPECT_EQ(Hangul_Edr_addPropertyLength(r, &p, id, v), 0);
    // The name is read as well as written: the add starts from the larger of this and the sheet's
    // highest number, so 0 leaves the numbering to the sheet.
    uint32_t name = 0;
    EXPECT_EQ(Hangul_Edr_addStyleRule(doc_, &r, &name, builder_->sheet), 0);
    // The add clears r when it finds an equal rule, so this destroy must also accept null.
    Edr_StyleRule_destroy(r);
    return name;
  }
  // Walks the sheet's linked list of rules. The rule returned still belongs to the sheet and must
  // not be destroyed; null means that no rule carries the name.
  Edr_StyleRule *ruleNamed(uint32_t name) {
    for (Edr_StyleRule *r = builder_->sheet->firstRule; r != nullptr; r = r->next)
      if (Edr_StyleRule_getSimpleSelector(r) == name) return r;
    return nullptr;
  }

  // Starts as null so that TearDown has a defined pointer to hand over if SetUp stops before the
  // builder is made.
  Hangul_Edr_Document *builder_ = nullptr;
};

TEST_F(BuilderTest, DocumentCreationMakesTheFixedRulesAndGroupTypes) {
  uint32_t type = 0;
  ASSERT_EQ(Edr_Obj_getGroupType(doc_, root_, &type), 0);
  EXPECT_EQ(type, Hangul_Group_Document);
  // Group type atoms are consecutive and count from one, so type i has atom i + 1.
  for (uint32_t i = 0; i < Hangul_GroupTypeCount; i++) EXPECT_EQ(builder_->atoms[i], i + 1);
  EXPECT_EQ(builder_->root->reserved, 0u);
  EXPECT_EQ(builder_->root->root, root_);
  Edr_StyleRule *base = ruleNamed(Hangul_Style_BaseParagraph);
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(Edr_StyleRule_getPropertyValue(base, Edr_Style_PropertyType_Display), Edr_Style_PropertyValue_Block);
  Edr_Style_Property *tab = Edr_StyleRule_getProperty(base, Edr_Style_PropertyType_WenaxTabstopWidth);
  ASSERT_NE(tab, nullptr);
  // The digits are measured in a real face, not the fallback width.
  EXPECT_GT(tab->data.number, 0);
  // This needs a face that the font engine can open and measure; with the fallback width the test
  // fails.
  EXPECT_NE(tab->data.number, Hangul_DefaultTabWidth);
  Edr_Style_Property *offset = Edr_StyleRule_getProperty(base, Edr_Style_PropertyType_WenaxTabstopOffset);
  ASSERT_NE(offset, nullptr);
  EXPECT_EQ(offset->data.number, 77404);
  Edr_StyleRule *page = ruleNamed(Hangul_Style_PageBreak);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(Edr_StyleRule_getPropertyValue(page, Edr_Style_PropertyType_WenaxBreak), Edr_Style_PropertyValue_BreakPage);
  // Despite the name, the value is the next free number: the first rule added to this sheet is
  // named 13, as the numbering test shows.
  EXPECT_EQ(Hangul_Edr_getLastBaseSelectorId(builder_->sheet), 13u);
  Hangul_Edr_Document_destroy(nullptr);
}

TEST_F(BuilderTest, RulesAreNumberedUpwardAndEqualRulesShareAName) {
  // The third call repeats the properties of the first, so it gets 13 back and 15 stays free for
  // the next new rule.
  EXPECT_EQ(addLengthRule(Edr_Style_PropertyType_Width, 1000), 13u);
  EXPECT_EQ(addLengthRule(Edr_Style_PropertyType_Width, 2000), 14u);
  EXPECT_EQ(addLengthRule(Edr_Style_PropertyType_Width, 1000), 13u);
  // Equal whatever the order of the properties.
  Edr_StyleRule *a = rule();
  Edr_Style_Property p;
  // Writes width 100 and height 200 in one call. Rule b below gets the same two values from
  // separate calls, height first, so the match can't depend on list order.
  ASSERT_EQ(Hangul_Edr_addSizeStyle(a, 100, 200), 0);
  uint32_t first = 0;
  ASSERT_EQ(Hangul_Edr_addStyleRule(doc_, &a, &first, builder_->sheet), 0);
  Edr_StyleRule *b = rule();
  ASSERT_EQ(Hangul_Edr_addPropertyLength(b, &p, Edr_Style_PropertyType_Height, 200), 0);
  ASSERT_EQ(Hangul_Edr_addPropertyLength(b, &p, Edr_Style_PropertyType_Width, 100), 0);
  uint32_t second = 0;
  ASSERT_EQ(Hangul_Edr_addStyleRule(doc_, &b, &second, builder_->sheet), 0);
  // When an equal rule is found, the caller's rule is consumed and its pointer cleared, which is
  // why b isn't destroyed here.
  EXPECT_EQ(b, nullptr);
  EXPECT_EQ(first, second);
  // A rule equal to the base paragraph rule is rule 10.
  Edr_StyleRule *copy = nullptr;
  ASSERT_EQ(Edr_StyleRule_copy(&copy, ruleNamed(Hangul_Style_BaseParagraph)), 0);
  // The copy brings the base rule's selectors along. Replacing them with 999 shows that rules are
  // matched by their properties and not by their selectors.
  Edr_StyleRule_removeAllSelectors(copy);
  Edr_StyleRule_addSelector(copy, 999, 0, 10);
  uint32_t name = 0;
  ASSERT_EQ(Hangul_Edr_addStyleRule(doc_, &copy, &name, builder_->sheet), 0);
  EXPECT_EQ(name, 10u);
  // The caller's number is raised to the largest seen, unsigned.
  Edr_StyleRule *c = rule();
  ASSERT_EQ(Hangul_Edr_addPropertyLength(c, &p, Edr_Style_PropertyType_Width, 7), 0);
  // 40 is above the numbers in the sheet, so the new rule becomes 41. The next add starts from 0
  // again, finds 41 in the sheet and gives 42.
  name = 40;
  ASSERT_EQ(Hangul_Edr_addStyleRule(doc_, &c, &name, builder_->sheet), 0);
  EXPECT_EQ(name, 41u);
  EXPECT_EQ(addLengthRule(Edr_Style_PropertyType_Width, 8), 42u);
  // Null arguments.
  Edr_StyleRule *d = rule();
  EXPECT_EQ(Hangul_Edr_addStyleRule(doc_, nullptr, &name, builder_->sheet), Hangul_Err_BadArgument);
  EXPECT_EQ(Hangul_Edr_addStyleRule(doc_, &d, nullptr, builder_->sheet), Hangul_Err_BadArgument);
  EXPECT_EQ(Hangul_Edr_addStyleRule(doc_, &d, &name, nullptr), Hangul_Err_BadArgument);
  // A valid pointer to a null rule is refused in the same way as a null pointer.
  Edr_StyleRule *none = nullptr;
  EXPECT_EQ(Hangul_Edr_addStyleRule(doc_, &none, &name, builder_->sheet), Hangul_Err_BadArgument);
  // The refused calls left d with the caller, so it has to be freed here.
  Edr_StyleRule_destroy(d);
}

TEST_F(BuilderTest, AnEmptySheetNumbersFromOne) {
  // This sheet is separate from the builder's and has no fixed rules, so numbering begins at 1
  // instead of 13. The test owns it and destroys it at the end.
  Edr_StyleSheet *sheet = nullptr;
  ASSERT_EQ(Edr_StyleSheet_create(doc_, Edr_StyleSheet_Origin_Author, &sheet), 0);
  EXPECT_EQ(Hangul_Edr_getLastBaseSelectorId(sheet), 1u);
  Edr_StyleRule *r = nullptr;
  uint32_t name = 0;
  ASSERT_EQ(Hangul_Edr_createStyleRule(&r, &name, sheet), 0);
  EXPECT_EQ(name, 1u);
  Edr_Style_Property p;
  ASSERT_EQ(Hangul_Edr_addPropertyNumberEx(r, &p, Edr_Style_PropertyType_Width, 0), 0);
  // The number given out by createStyleRule isn't used up: adding that rule with the name reset to
  // 0 yields 1 again.
  name = 0;
  ASSERT_EQ(Hangul_Edr_addStyleRule(doc_, &r, &name, sheet), 0);
  EXPECT_EQ(name, 1u);
  Edr_StyleSheet_destroy(sheet);
}

TEST_F(BuilderTest, LengthsAndColours) {
  struct Case {
    int32_t v, length;
  };
  // A length is v x 65536 / 7200, cut toward zero: 1000 gives 9102.2, so 9102, and -1000 gives
  // -9102, where rounding down would give -9103. The two extremes don't fit after scaling and are
  // clamped.
  for (Case c : {Case{1000, 9102}, Case{0, 0}, Case{-1000, -9102}, Case{7200, 65536}, Case{150, 1365},
                 Case{INT_MAX, INT_MAX}, Case{INT_MIN, INT_MIN}}) {
    SCOPED_TRACE(c.v);
    EXPECT_EQ(Hangul_Edr_unitsToLength(c.v), c.length);
  }
  // The argument is read as unsigned, so it is a huge value that clamps to the maximum and not -1.
  EXPECT_EQ(Hangul_Edr_unsignedUnitsToLength(0xFFFFFFFFu), INT_MAX);
  // 910 is 65536 / 72, the length of one whole hundred, so the remaining 50 is dropped. The unit
  // conversion above gives 1365 for the same 150.
  EXPECT_EQ(Hangul_Edr_hundredsToLength(150), 910);
  EXPECT_EQ(Hangul_Edr_lengthToUnits(65536), 7200);
  Edr_StyleRule *r = rule();
  Edr_Style_Property p;
  // Colours hold red in the lowest byte, so 0x000000FF is pure red. A top byte of 0 comes out as
  // alpha 255.
  ASSERT_EQ(Hangul_Edr_addPropertyColor(r, &p, Edr_Style_PropertyType_Color, 0x000000FF), 0);
  // A top byte of 0xFF means no colour: the call succeeds and adds no property. The next call
  // shows that the lower bytes make no difference.
  ASSERT_EQ(Hangul_Edr_addPropertyColor(r, &p, Edr_Style_PropertyType_BackgroundColor, 0xFF000000), 0);
  ASSERT_EQ(Hangul_Edr_addPropertyColor(r, &p, Edr_Style_PropertyType_BackgroundColor, 0xFF00FF00), 0);
  Edr_Style_Property *red = Edr_StyleRule_getProperty(r, Edr_Style_PropertyType_Color);
  ASSERT_NE(red, nullptr);
  EXPECT_EQ(red->data.color.r, 255);
  EXPECT_EQ(red->data.color.g, 0);
  EXPECT_EQ(red->data.color.b, 0);
  EXPECT_EQ(red->data.color.a, 255);
  EXPECT_EQ(Edr_StyleRule_getProperty(r, Edr_Style_PropertyType_BackgroundColor), nullptr);
  // Zero writes nothing for the length, type and number helpers, and is written by the others.
  ASSERT_EQ(Hangul_Edr_addPropertyLength(r, &p, Edr_Style_PropertyType_Width, 0), 0);
  ASSERT_EQ(Hangul_Edr_addPropertyNumber(r, &p, Edr_Style_PropertyType_Height, 0), 0);
  ASSERT_EQ(Hangul_Edr_addPropertyType(r, &p, Edr_Style_PropertyType_Display, 0), 0);
  EXPECT_EQ(Edr_StyleRule_getProperty(r, Edr_Style_PropertyType_Width), nullptr);
  EXPECT_EQ(Edr_StyleRule_getProperty(r, Edr_Style_PropertyType_Height), nullptr);
  ASSERT_EQ(Hangul_Edr_addPropertyMargin(r, &p, Edr_Style_PropertyType_MarginLeft, 0), 0);
  EXPECT_NE(Edr_StyleRule_getProperty(r, Edr_Style_PropertyType_MarginLeft), nullptr);
  // The number helper keeps the low 16 bits, so 0x12345 is stored as 0x2345.
  ASSERT_EQ(Hangul_Edr_addPropertyNumber(r, &p, Edr_Style_PropertyType_MarginRight, 0x12345), 0);
  EXPECT_EQ(Edr_StyleRule_getProperty(r, Edr_Style_PropertyType_MarginRight)->data.number, 0x2345);
  Edr_StyleRule_destroy(r);
}

TEST_F(BuilderTest, BorderSidesAndThicknesses) {
  EXPECT_EQ(Hangul_Edr_getBorderStyleValue(0), Edr_Style_PropertyValue_None);
  EXPECT_EQ(Hangul_Edr_getBorderStyleValue(8), Edr_Style_PropertyValue_Double);
  // Kind 12 falls back to a solid line; setBorder below relies on the same mapping.
  EXPECT_EQ(Hangul_Edr_getBorderStyleValue(12), Edr_Style_PropertyValue_Solid);
  Hangul_BorderLine thick{1, 16, 0};
  EXPECT_EQ(Hangul_Edr_getBorderThickness(&thick), 34u);
  // A line of kind 0 has no thickness, whatever its width index says.
  Hangul_BorderLine none{0, 3, 0};
  EXPECT_EQ(Hangul_Edr_getBorderThickness(&none), 0u);
  Edr_StyleRule *r = rule();
  using T = Edr_Style_PropertyType;
  ASSERT_EQ(Hangul_Edr_setBorder(r, T::Edr_Style_PropertyType_BorderLeftStyle, T::Edr_Style_PropertyType_BorderLeftWidth,
                                 T::Edr_Style_PropertyType_BorderLeftColor,
                                 T::Edr_Style_PropertyType_BorderLeftExpandingDirection, &none),
            0);
  // Kind 0 succeeds without touching the rule: neither a style of none nor a zero width is
  // written.
  EXPECT_TRUE(Edr_StyleRule_isEmpty(r));
  // An unusual kind, the highest index used here and no colour: the style becomes solid and the
  // width is written, while the colour property is left out.
  Hangul_BorderLine odd{12, 16, 0xFF000000};
  ASSERT_EQ(Hangul_Edr_setBorder(r, T::Edr_Style_PropertyType_BorderLeftStyle, T::Edr_Style_PropertyType_BorderLeftWidth,
                                 T::Edr_Style_PropertyType_BorderLeftColor,
                                 T::Edr_Style_PropertyType_BorderLeftExpandingDirection, &odd),
            0);
  EXPECT_EQ(Edr_StyleRule_getPropertyValue(r, T::Edr_Style_PropertyType_BorderLeftStyle), Edr_Style_PropertyValue_Solid);
  // Widths are looked up, not scaled from the index: 16 gives 310 here, less than the 387 that
  // index 2 gives the diagonal in the next test.
  EXPECT_EQ(Edr_StyleRule_getProperty(r, T::Edr_Style_PropertyType_BorderLeftWidth)->data.number, 310);
  EXPECT_EQ(Edr_StyleRule_getProperty(r, T::Edr_Style_PropertyType_BorderLeftColor), nullptr);
  EXPECT_EQ(Edr_StyleRule_getPropertyValue(r, T::Edr_Style_PropertyType_BorderLeftExpandingDirection),
            Edr_Style_PropertyValue_Both);
  Edr_StyleRule_destroy(r);
  // A drawing object's line: t = width x 10 against the model widths.
  struct Case {
    uint16_t width;
    uint8_t index;
  };
  // The pairs sit on either side of the limits: 25 still belongs to index 0 and 26 goes to 1,
  // while 1291 passes the last model width and gets 16.
  for (Case c : {Case{0, 0}, Case{25, 0}, Case{26, 1}, Case{31, 2}, Case{1290, 15}, Case{1291, 16}}) {
    SCOPED_TRACE(c.width);
    Hangul_LineShape line{c.width, 0x00FF00, 0x41, 1, 0x0000FF};
    Hangul_BorderFill fill;
    Hangul_Edr_getBorderInfo(&line, &fill);
    EXPECT_EQ(fill.left.thickness, c.index);
    EXPECT_EQ(fill.bottom.kind, 1);
    EXPECT_EQ(fill.fillKinds, Hangul_Fill_Solid);
    EXPECT_EQ(fill.fillColour, 0x0000FFu);
  }
}

TEST_F(BuilderTest, WholeBoxesWithDiagonalsAndBackgrounds) {
  Hangul_BorderFill own{};
  own.attributes = 0x24;  // both diagonals
  own.left = own.right = own.top = own.bottom = {1, 1, 0};
  own.diagonal = {1, 2, 0x0000FF};
  // The gradient records point at these local arrays, and third.gradient below shares the same
  // pointers, so they must outlive the calls.
  uint32_t positions[2] = {0, 100}, colours[2] = {0x000000, 0xFFFFFF};
  own.fillKinds = Hangul_Fill_Solid | Hangul_Fill_Gradient;
  own.fillColour = 0x00FF00;
  own.gradient = {1, 0, 0, 0, 0, 2, positions, colours};
  using T = Edr_Style_PropertyType;
  // Without a second record there are no diagonals; solid wins over gradient.
  Edr_StyleRule *r = rule();
  ASSERT_EQ(Hangul_Edr_addBorderStyle(r, &own, nullptr, nullptr), 0);
  EXPECT_EQ(Edr_StyleRule_getPropertyValue(r, T::Edr_Style_PropertyType_WenaxBoxSizing), Edr_Style_PropertyValue_BorderBox);
  // Box sizing comes first in the property list, before the borders and the background.
  EXPECT_EQ(r->first->property.id, T::Edr_Style_PropertyType_WenaxBoxSizing);
  EXPECT_EQ(Edr_StyleRule_getProperty(r, T::Edr_Style_PropertyType_WenaxBorderTr2blStyle), nullptr);
  ASSERT_NE(Edr_StyleRule_getProperty(r, T::Edr_Style_PropertyType_BackgroundColor), nullptr);
  EXPECT_EQ(Edr_StyleRule_getProperty(r, T::Edr_Style_PropertyType_BackgroundColor)->data.color.g, 255);
  EXPECT_EQ(Edr_StyleRule_getProperty(r, T::Edr_Style_PropertyType_WenaxGradient), nullptr);
  Edr_StyleRule_destroy(r);
  // With the table's record: both diagonals; the background of own, else third, else second.
  Hangul_BorderFill table{}, third{};
  table.fillKinds = Hangul_Fill_Solid;
  table.fillColour = 0x0000FF;
  third.fillKinds = Hangul_Fill_Gradient;
  third.gradient = own.gradient;
  // Clearing the fill kinds leaves the sides and diagonals of own in place and makes the
  // background come from another record.
  own.fillKinds = 0;
  r = rule();
  // The third record's gradient wins over the table's solid fill, so no background colour is
  // written beside it.
  ASSERT_EQ(Hangul_Edr_addBorderStyle(r, &own, &table, &third), 0);
  EXPECT_EQ(Edr_StyleRule_getPropertyValue(r, T::Edr_Style_PropertyType_WenaxBorderTr2blStyle), Edr_Style_PropertyValue_Solid);
  EXPECT_EQ(Edr_StyleRule_getPropertyValue(r, T::Edr_Style_PropertyType_WenaxBorderTl2brStyle), Edr_Style_PropertyValue_Solid);
  EXPECT_EQ(Edr_StyleRule_getProperty(r, T::Edr_Style_PropertyType_WenaxBorderTl2brWidth)->data.number, 387);
  EXPECT_NE(Edr_StyleRule_getProperty(r, T::Edr_Style_PropertyType_WenaxGradient), nullptr);
  EXPECT_EQ(Edr_StyleRule_getProperty(r, T::Edr_Style_PropertyType_BackgroundColor), nullptr);
  Edr_StyleRule_destroy(r);
  r = rule();
  // With no third record the table's fill is used; 0x0000FF has red in the low byte, hence 255.
  ASSERT_EQ(Hangul_Edr_addBorderStyle(r, &own, &table, nullptr), 0);
  EXPECT_EQ(Edr_StyleRule_getProperty(r, T::Edr_Style_PropertyType_BackgroundColor)->data.color.r, 255);
  Edr_StyleRule_destroy(r);
}

// The stops of a gradient property: position and red of each.
struct Stop {
  int32_t position;
  int red;
  // Lets EXPECT_EQ compare whole vectors of stops.
  bool operator==(const Stop &o) const { return position == o.position && red == o.red; }
};
// Copies the stops into a vector for comparison. A property without a gradient gives an empty
// vector, so the test fails on the comparison and doesn't read through null.
std::vector<Stop> stops(const Edr_Style_Property &p) {
  std::vector<Stop> out;
  const Edr_Style_Gradient *g = Edr_Style_getPropertyGradient(&p);
  if (g == nullptr) return out;
  for (int32_t i = 0; i < g->count; i++)
    out.push_back({Edr_Style_Gradient_stops(g)[i].position, Edr_Style_Gradient_stops(g)[i].c.color.r});
  return out;
}

TEST_F(BuilderTest, GradientKinds) {
  uint32_t positions[2] = {0, 100}, colours[2] = {0x000000, 0x0000C8};  // black to red 200
  struct Case {
    const char *name;
    Hangul_Gradient g;
    int32_t shape;
    std::vector<int32_t> geometry;
    std::vector<Stop> stops;
  };
  // Positions and centres are percentages, scaled so that 100 is 65536. A linear ramp runs both
  // ways from its centre: at 50 each side has room for half of it, so both ends get red 200 / 2 =
  // 100. At centre 0 the first side has no length, which leaves two equal stops at 0.
  const Case cases[] = {
      {"linear, centre (0, 0)", {1, 0, 0, 0, 0, 2, positions, colours}, 0, {32768, 0, 32768, 65536, 1},
       {{0, 0}, {0, 0}, {65536, 200}}},
      {"linear, centre (0, 50)", {1, 0, 0, 50, 0, 2, positions, colours}, 0, {32768, 0, 32768, 65536, 1},
       {{0, 100}, {32768, 0}, {65536, 100}}},
      {"linear, angle 180", {1, 180, 0, 0, 0, 2, positions, colours}, 0, {32768, 0, 32768, 65536, 1},
       {{0, 0}, {0, 0}, {65536, 200}}},
      {"radial", {2, 0, 50, 25, 0, 2, positions, colours}, 2, {32768, 16384, 65536, 0, 0}, {{0, 0}, {65536, 200}}},
      {"square, centre (75, 25)", {4, 0, 75, 25, 0, 2, positions, colours}, 1, {-32768, 32768, 49152, 49152, 0},
       {{0, 0}, {65536, 200}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Edr_StyleRule *r = rule();
    Edr_Style_Property p;
    ASSERT_EQ(Hangul_Edr_addPropertyGradient(r, &p, &c.g), 0);
    Edr_Style_Property *made = Edr_StyleRule_getProperty(r, Edr_Style_PropertyType_WenaxGradient);
    ASSERT_NE(made, nullptr);
    const Edr_Style_Gradient *g = Edr_Style_getPropertyGradient(made);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->shape, c.shape);
    EXPECT_EQ(g->units, 1);
    EXPECT_EQ(g->spread, 0);
    EXPECT_EQ(std::vector<int32_t>(g->geometry, g->geometry + 5), c.geometry);
    EXPECT_EQ(stops(*made), c.stops);
    Edr_StyleRule_destroy(r);
  }
  // A ramp of no length writes nothing; bad kinds, no colours and one colour are refused.
  uint32_t zero[2] = {0, 0};
  // Both positions are 0, so the ramp has nothing to spread over. The call reports success and the
  // rule stays empty.
  Hangul_Gradient flat{1, 0, 0, 0, 0, 2, zero, colours};
  Edr_StyleRule *r = rule();
  Edr_Style_Property p;
  EXPECT_EQ(Hangul_Edr_addPropertyGradient(r, &p, &flat), 0);
  EXPECT_TRUE(Edr_StyleRule_isEmpty(r));
  Hangul_Gradient bad{5, 0, 0, 0, 0, 2, positions, colours};
  EXPECT_EQ(Hangul_Edr_addPropertyGradient(r, &p, &bad), Hangul_Err_BadArgument);
  Hangul_Gradient empty{1, 0, 0, 0, 0, 0, positions, colours};
  EXPECT_EQ(Hangul_Edr_addPropertyGradient(r, &p, &empty), Hangul_Err_BadArgument);
  // The position is 100, not 0, so this case differs from the flat ramp above. A single colour is
  // refused with its own code, not the one for an empty list.
  uint32_t one[1] = {100};
  Hangul_Gradient single{2, 0, 0, 0, 0, 1, one, colours};
  EXPECT_EQ(Hangul_Edr_addPropertyGradient(r, &p, &single), 0x1403);
  // Huge centres saturate instead of overflowing.
  Hangul_Gradient far{4, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 2, positions, colours};
  EXPECT_EQ(Hangul_Edr_addPropertyGradient(r, &p, &far), 0);
  Edr_StyleRule_destroy(r);
  // On a group, as a style primitive.
  Edr_Object *group = nullptr;
  // The call returns a handle that the test must release. The type check below shows that adding
  // the gradient keeps the group's type.
  ASSERT_EQ(Hangul_Edr_createGroup(doc_, root_, &group, Hangul_Group_Paragraph, 13), 0);
  EXPECT_EQ(Hangul_Edr_addPropertyGradientStyleToGroup(doc_, group, &cases[3].g), 0);
  uint32_t type = 0;
  ASSERT_EQ(Edr_Obj_getGroupType(doc_, group, &type), 0);
  EXPECT_EQ(type, Hangul_Group_Paragraph);
  Edr_Obj_releaseHandle(doc_, group);
}

}  // namespace
