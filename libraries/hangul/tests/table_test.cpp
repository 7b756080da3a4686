// Hangul tables and text boxes in the model: the table rule with its layout, position, alignment and border,
// wrapper paragraphs, cell padding, spans and fills, text-box rules, zones and the table position.
#include <gtest/gtest.h>

#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "edr/stylesheet.h"
#include "hangul/builder.h"
#include "hangul/records.h"
#include "hangul/tables.h"
#include "hangul_fixture.h"

namespace {

using P = Edr_Style_PropertyType;

class TableTest : public hangul_test::HangulTest {
 protected:
  void SetUp() override {
    HangulTest::SetUp();
    ASSERT_EQ(Hangul_Edr_Document_create(ctx_, nullptr, doc_, root_, &builder_), 0);
    // Fill 1: 0.12 mm lines, no fill. Fill 2: a red solid fill.
    Hangul_BorderLine thin{1, 1, 0};
    // Fill ids count from 1, so borderFillId 1 means fills_[0] and 0 names no fill. The tests pass
    // a count of 2, which makes 3 the first id out of range.
    fills_[0].left = fills_[0].right = fills_[0].top = fills_[0].bottom = thin;
    fills_[1].fillKinds = Hangul_Fill_Solid;
    fills_[1].fillColour = 0x0000FF;
    // Sizes are in units of 1/7200 inch: the page is 8.5 by 11 inches with margins of one inch.
    // The model stores one inch as 65536, so 7200 here reads back as 65536 below.
    page_ = {61200, 79200, 7200, 7200, 7200, 7200, 0, 0, 0, 0, 0, 0};
  }
  void TearDown() override {
    Hangul_Edr_Document_destroy(&builder_);
    HangulTest::TearDown();
  }
  // Finds a rule by the name that the create calls hand back, or returns null. The sheet keeps the
  // rule, so callers must not destroy it, unlike the inline rules that the tests fetch from
  // groups.
  Edr_StyleRule *ruleNamed(uint32_t name) {
    for (Edr_StyleRule *r = builder_->sheet->firstRule; r != nullptr; r = r->next)
      if (Edr_StyleRule_getSimpleSelector(r) == name) return r;
    return nullptr;
  }
  // A property's stored value: a keyword or number, or a length.
  static int32_t valueOf(const Edr_StyleRule *rule, int32_t id, bool *found = nullptr) {
    if (found != nullptr) *found = false;
    // A null rule is read as one without properties, so a failed lookup gives 0 here and not a
    // crash.
    for (const Edr_StylePropertyNode *n = rule != nullptr ? rule->first : nullptr; n != nullptr; n = n->next)
      if (n->property.id == id) {
        if (found != nullptr) *found = true;
        // Lengths and numbers keep their figure in data.number; for a keyword the value field is
        // itself the answer.
        return n->property.value == Edr_Style_PropertyValue_Kind_Length ||
                       n->property.value == Edr_Style_PropertyValue_Kind_Number
                   ? n->property.data.number
                   : n->property.value;
      }
    // 0 stands for a missing property as well as for a stored 0; the found flag tells them apart.
    return 0;
  }
  static bool has(const Edr_StyleRule *rule, int32_t id) {
    bool found = false;
    valueOf(rule, id, &found);
    return found;
  }
  Edr_StyleRule *tableRule(Hangul_TableAttr t) {
    uint32_t name = 0;
    EXPECT_EQ(Hangul_Edr_Table_createTableStyleRule(doc_, &page_, builder_->sheet, fills_, 2, &t, &name), 0);
    return ruleNamed(name);
  }
  Edr_StyleRule *cellRule(const Hangul_TableAttr *t, Hangul_CellAttr c) {
    uint32_t name = 0;
    EXPECT_EQ(Hangul_Edr_Table_createCellStyleRule(doc_, builder_->sheet, fills_, 2, t, &c, &name), 0);
    return ruleNamed(name);
  }

  Hangul_Edr_Document *builder_ = nullptr;
  Hangul_BorderFill fills_[2]{};
  Hangul_PageDef page_{};
};

TEST_F(TableTest, TheTableRule) {
  Hangul_TableAttr t{};
  t.borderFillId = 1;
  t.width = 7200;
  Edr_StyleRule *r = tableRule(t);
  EXPECT_EQ(valueOf(r, P::Edr_Style_PropertyType_TableLayout), Edr_Style_PropertyValue_WenaxHangulTableLayout);
  EXPECT_EQ(valueOf(r, P::Edr_Style_PropertyType_Display), Edr_Style_PropertyValue_Table);
  EXPECT_EQ(valueOf(r, P::Edr_Style_PropertyType_Width), 65536);
  EXPECT_TRUE(has(r, P::Edr_Style_PropertyType_Left)) << "Left is written even when 0";
  EXPECT_EQ(valueOf(r, P::Edr_Style_PropertyType_TextAlign), Edr_Style_PropertyValue_Left);
  EXPECT_FALSE(has(r, P::Edr_Style_PropertyType_BorderLeftStyle)) << "spacing 0: the cells draw the borders";
  EXPECT_FALSE(has(r, P::Edr_Style_PropertyType_BorderSpacingX));

  t.cellSpacing = 283;
  r = tableRule(t);
  // 283 * 65536 / 7200 is 2575.9, and the fraction is dropped.
  EXPECT_EQ(valueOf(r, P::Edr_Style_PropertyType_BorderSpacingX), 2575);
  EXPECT_EQ(valueOf(r, P::Edr_Style_PropertyType_BorderSpacingY), 2575);
  EXPECT_TRUE(has(r, P::Edr_Style_PropertyType_BorderLeftStyle));

  // The alignment sits in the attributes from bit 10 up: 1 is centre, 2 and 4 are right, and 3
  // writes nothing. The flags in the last two cases suppress a centre alignment that would
  // otherwise be written.
  struct Case {
    uint32_t attributes;
    int32_t align;  // 0: none written
  } cases[] = {{1u << 10, Edr_Style_PropertyValue_Center},      {2u << 10, Edr_Style_PropertyValue_Right},
               {4u << 10, Edr_Style_PropertyValue_Right},       {3u << 10, 0},
               {1u << 10 | Hangul_Object_NoHorizontalAlign, 0}, {1u << 10 | Hangul_Object_Inline, 0}};
  for (const Case &c : cases) {
    t = {};
    t.objectAttributes = c.attributes;
    r = tableRule(t);
    EXPECT_EQ(valueOf(r, P::Edr_Style_PropertyType_TextAlign), c.align) << std::hex << c.attributes;
  }
  // r is still the rule of the last case, the inline one, so that case has to stay last in the
  // list.
  EXPECT_EQ(valueOf(r, P::Edr_Style_PropertyType_TableLayout), Edr_Style_PropertyValue_WenaxHangulInlineTableLayout);

  t = {};
  // Only two fills are passed, so 3 is one too many. The table rule refuses such an id, while the
  // cell rule only drops its border.
  t.borderFillId = 3;
  uint32_t name = 0;
  EXPECT_EQ(Hangul_Edr_Table_createTableStyleRule(doc_, &page_, builder_->sheet, fills_, 2, &t, &name),
            Hangul_Err_BadArgument);
}

TEST_F(TableTest, WrapperParagraphs) {
  Edr_Object *paragraph = nullptr;
  ASSERT_EQ(Hangul_Edr_createGroup(doc_, root_, &paragraph, Hangul_Group_Paragraph, 0), 0);
  Hangul_TableAttr t{};
  t.objectAttributes = Hangul_Object_Inline;
  t.width = 7200;
  Edr_Object *wrapper = nullptr, *table = nullptr;
  ASSERT_EQ(Hangul_Edr_Table_createTable(doc_, &page_, builder_->sheet, fills_, 2, paragraph, &t, 1, &wrapper, &table),
            0);
  ASSERT_NE(wrapper, nullptr);
  Edr_StyleRule *inlineRule = nullptr;
  // The wrapper's properties are read from an inline rule of its own and not from the sheet. The
  // test owns the rule it receives and has to destroy it.
  ASSERT_EQ(Edr_Obj_getGroupInlineStyleRule(doc_, wrapper, &inlineRule), 0);
  EXPECT_EQ(valueOf(inlineRule, P::Edr_Style_PropertyType_WenaxTextWrapping), Edr_Style_PropertyValue_Inline);
  EXPECT_EQ(valueOf(inlineRule, P::Edr_Style_PropertyType_Width), 65536);
  Edr_StyleRule_destroy(inlineRule);
  Edr_Object *parent = nullptr;
  ASSERT_EQ(Edr_Obj_getParent(doc_, table, &parent), 0);
  EXPECT_EQ(parent, wrapper);
  uint32_t type = 0;
  EXPECT_EQ(Edr_Obj_getGroupType(doc_, table, &type), 0);
  EXPECT_EQ(type, Hangul_Group_Table);
  // wrapper and table are filled again by the second createTable call, so the first pair of
  // handles must be released before it.
  Edr_Obj_releaseHandle(doc_, parent);
  Edr_Obj_releaseHandle(doc_, wrapper);
  Edr_Obj_releaseHandle(doc_, table);

  // A block table in a paragraph that hangs by 9102 moves left by as much.
  Edr_StyleRule *hanging = nullptr;
  ASSERT_EQ(Edr_StyleRule_create(&hanging), 0);
  Edr_Style_Property p;
  ASSERT_EQ(Hangul_Edr_addPropertyPos(hanging, &p, P::Edr_Style_PropertyType_HangingIndent, 9102), 0);
  uint32_t name = 0;
  ASSERT_EQ(Hangul_Edr_addStyleRule(doc_, &hanging, &name, builder_->sheet), 0);
  Edr_StyleRule_destroy(hanging);
  // The style is set after the inline table was made and before the block table, so only the
  // second call meets the hanging indent.
  ASSERT_EQ(Edr_Obj_setGroupStyle(doc_, paragraph, name), 0);
  t = {};
  ASSERT_EQ(Hangul_Edr_Table_createTable(doc_, &page_, builder_->sheet, fills_, 2, paragraph, &t, 1, &wrapper, &table),
            0);
  ASSERT_NE(wrapper, nullptr);
  ASSERT_EQ(Edr_Obj_getGroupInlineStyleRule(doc_, wrapper, &inlineRule), 0);
  EXPECT_EQ(valueOf(inlineRule, P::Edr_Style_PropertyType_MarginLeft), -9102);
  EXPECT_EQ(valueOf(inlineRule, P::Edr_Style_PropertyType_Display), Edr_Style_PropertyValue_Block);
  Edr_StyleRule_destroy(inlineRule);
  Edr_Obj_releaseHandle(doc_, wrapper);
  Edr_Obj_releaseHandle(doc_, table);
  Edr_Obj_releaseHandle(doc_, paragraph);
}

TEST_F(TableTest, TheCellRule) {
  Hangul_TableAttr t{};
  Hangul_CellAttr c{};
  c.borderFillId = 1;
  c.margins[0] = c.margins[1] = c.margins[2] = c.margins[3] = 510;
  c.columnSpan = 2;
  c.rowSpan = 3;
  // The value 1 from bit 5 up asks for middle alignment, the same place in which the text boxes
  // keep theirs.
  c.listAttributes = 1u << 5;
  Edr_StyleRule *r = cellRule(&t, c);
  EXPECT_EQ(valueOf(r, P::Edr_Style_PropertyType_Display), Edr_Style_PropertyValue_TableCell);
  // The side paddings lose the width of the border line: 0.12 mm is 34 units, and 510 - 34 = 476.
  // Top and bottom keep the full 510.
  EXPECT_EQ(valueOf(r, P::Edr_Style_PropertyType_PaddingLeft), Hangul_Edr_unitsToLength(476));
  EXPECT_EQ(valueOf(r, P::Edr_Style_PropertyType_PaddingRight), Hangul_Edr_unitsToLength(476));
  EXPECT_EQ(valueOf(r, P::Edr_Style_PropertyType_PaddingTop), Hangul_Edr_unitsToLength(510));
  EXPECT_EQ(valueOf(r, P::Edr_Style_PropertyType_PaddingBottom), Hangul_Edr_unitsToLength(510));
  EXPECT_EQ(valueOf(r, P::Edr_Style_PropertyType_WenaxTableColSpan), 2);
  EXPECT_EQ(valueOf(r, P::Edr_Style_PropertyType_WenaxTableRowSpan), 3);
  EXPECT_EQ(valueOf(r, P::Edr_Style_PropertyType_VerticalAlign), Edr_Style_PropertyValue_Middle);
  EXPECT_TRUE(has(r, P::Edr_Style_PropertyType_BorderLeftStyle));
  EXPECT_FALSE(has(r, P::Edr_Style_PropertyType_BackgroundColor));

  // The cell's fill has none: the zone's colour shows.
  t.zoneBorderFillId = 2;
  r = cellRule(&t, c);
  EXPECT_TRUE(has(r, P::Edr_Style_PropertyType_BackgroundColor));

  // A cell fill id out of range only drops the border.
  c.borderFillId = 9;
  r = cellRule(&t, c);
  EXPECT_FALSE(has(r, P::Edr_Style_PropertyType_BorderLeftStyle));
  // With no border line nothing is taken off, so the side padding is back to 510.
  EXPECT_EQ(valueOf(r, P::Edr_Style_PropertyType_PaddingLeft), Hangul_Edr_unitsToLength(510));

  // The cell group: its rule, type and size.
  Edr_Object *table = nullptr, *row = nullptr, *cell = nullptr;
  ASSERT_EQ(Hangul_Edr_Table_createTable(doc_, &page_, builder_->sheet, fills_, 2, root_, &t, 1, nullptr, &table), 0);
  ASSERT_EQ(Hangul_Edr_Table_createRow(doc_, builder_->sheet, table, &row), 0);
  c.width = 7200;
  c.height = 8220;
  ASSERT_EQ(Hangul_Edr_Table_createCell(doc_, builder_->sheet, fills_, 2, row, &t, &c, &cell), 0);
  uint32_t type = 0;
  EXPECT_EQ(Edr_Obj_getGroupType(doc_, cell, &type), 0);
  EXPECT_EQ(type, Hangul_Group_TableCell);
  Edr_StyleRule *size = nullptr;
  ASSERT_EQ(Edr_Obj_getGroupInlineStyleRule(doc_, cell, &size), 0);
  EXPECT_EQ(valueOf(size, P::Edr_Style_PropertyType_Width), 65536);
  // The margins above and below come off the height: 8220 - 2 * 510 = 7200 units. The width keeps
  // its full 7200.
  EXPECT_EQ(valueOf(size, P::Edr_Style_PropertyType_Height), Hangul_Edr_unitsToLength(7200));
  Edr_StyleRule_destroy(size);
  Edr_Obj_releaseHandle(doc_, cell);
  EXPECT_EQ(Hangul_Edr_Table_createCell(doc_, builder_->sheet, fills_, 2, nullptr, &t, &c, &cell),
            Hangul_Err_BadArgument);
  Edr_Obj_releaseHandle(doc_, row);
  Edr_Obj_releaseHandle(doc_, table);
}

TEST_F(TableTest, TextBoxes) {
  // One pair of bits drives both rules, and they differ for one value: 3 is middle for the
  // container but bottom for the cell.
  struct Case {
    uint32_t bits;
    int32_t box;   // the container's alignment
    int32_t cell;  // the text-box table cell's
  } cases[] = {{0, Edr_Style_PropertyValue_Top, Edr_Style_PropertyValue_Top},
               {1, Edr_Style_PropertyValue_Middle, Edr_Style_PropertyValue_Middle},
               {2, Edr_Style_PropertyValue_Bottom, Edr_Style_PropertyValue_Bottom},
               {3, Edr_Style_PropertyValue_Middle, Edr_Style_PropertyValue_Bottom}};
  for (const Case &c : cases) {
    // The container's rule takes raw bytes and finds the alignment in byte 4, where the value 3
    // becomes 0x60. The cell's rule below takes the same bits from a filled Hangul_TextObject.
    uint8_t holder[8] = {0, 0, 0, 0, static_cast<uint8_t>(c.bits << 5), 0, 0, 0};
    Edr_StyleRule *rule = nullptr;
    ASSERT_EQ(Hangul_Edr_createTextBoxStyleRule(nullptr, 7200, 0, holder, &rule), 0);
    EXPECT_EQ(valueOf(rule, P::Edr_Style_PropertyType_WenaxTextBoxVerticalAlignment), c.box);
    EXPECT_EQ(valueOf(rule, P::Edr_Style_PropertyType_Width), 65536);
    // A height of 0 is left out of the rule and not written as 0.
    EXPECT_FALSE(has(rule, P::Edr_Style_PropertyType_Height));
    Edr_StyleRule_destroy(rule);
    Hangul_TextObject o{};
    o.textAttributes = c.bits << 5;
    o.outerMargins[0] = 100;
    o.innerMargins[0] = 44;
    uint32_t name = 0;
    ASSERT_EQ(Hangul_Edr_createTextboxCellStyleRule(doc_, builder_->sheet, &o, &name), 0);
    EXPECT_EQ(valueOf(ruleNamed(name), P::Edr_Style_PropertyType_VerticalAlign), c.cell);
    // The cell's padding is the outer margin plus the inner one: 100 + 44 = 144.
    EXPECT_EQ(valueOf(ruleNamed(name), P::Edr_Style_PropertyType_PaddingLeft), Hangul_Edr_unitsToLength(144));
  }
  uint32_t name = 0;
  EXPECT_EQ(Hangul_Edr_createTextboxRowStyleRule(doc_, nullptr, &name), Hangul_Err_BadArgument);
  Edr_Object *table = nullptr, *cell = nullptr;
  // A null text object is accepted. The call returns the table and the cell but not the row
  // between them, so the test reaches the row as the cell's parent.
  ASSERT_EQ(Hangul_Edr_createTextboxTable(doc_, builder_->sheet, root_, nullptr, &table, &cell), 0);
  Edr_Object *row = nullptr;
  ASSERT_EQ(Edr_Obj_getParent(doc_, cell, &row), 0);
  uint32_t type = 0;
  EXPECT_EQ(Edr_Obj_getGroupType(doc_, row, &type), 0);
  EXPECT_EQ(type, Hangul_Group_TableRow);
  Edr_Obj_releaseHandle(doc_, row);
  Edr_Obj_releaseHandle(doc_, cell);
  Edr_Obj_releaseHandle(doc_, table);
}

TEST_F(TableTest, ZonesAndPosition) {
  // The zone's bounds include their last row and column: 0 to 1 covers two of each, so four of the
  // nine cells give fill 4 and the other five give 0.
  const Hangul_TableZone zones[] = {{{0, 0, 1, 1}, 4}};
  for (uint32_t r = 0; r < 3; r++)
    for (uint32_t k = 0; k < 3; k++) EXPECT_EQ(getCellZoneBorderIndex(zones, 1, k, r), r < 2 && k < 2 ? 4 : 0);
  EXPECT_EQ(getCellZoneBorderIndex(nullptr, 0, 0, 0), 0);

  // A centred 4.5-inch table on an 8.5-inch page with 1-inch margins.
  Hangul_TableAttr t{};
  // Bit 8 makes the text area the frame and not the paper: 8.5 - 2 = 6.5 inches of room, and (6.5
  // - 4.5) / 2 leaves 1 inch on the left.
  t.objectAttributes = 1u << 8 | 1u << 10;
  t.width = 32400;
  int32_t x = -1, y = -1;
  Hangul_Util_getTablePosition(&t, &page_, &x, &y);
  EXPECT_EQ(x, 65536);
  t.objectAttributes = 2u << 10;  // right of the paper
  Hangul_Util_getTablePosition(&t, &page_, &x, &y);
  // Across the whole paper the rest is 8.5 - 4.5 = 4 inches, with no margin taken off.
  EXPECT_EQ(x, 4 * 65536);
}

}  // namespace
