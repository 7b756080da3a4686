// Hangul paragraphs: the paragraph rule's properties and its sharing, numbering counters and the number or
// bullet text, indent queries and shifts, the last paragraph of a subtree, and empty sections.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "edr/edr.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/primitives.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "edr/stylesheet.h"
#include "edr/text.h"
#include "hangul/builder.h"
#include "hangul/import.h"
#include "hangul/paragraph.h"
#include "hangul/records.h"
#include "hangul_fixture.h"
#include "pal/mem.h"

namespace {

// Checks how Hangul paragraph shapes become style rules, numbering or bullet text and section
// structure in an Edr document. The fixture makes one builder per test, and its style sheet and
// the tables in info_ are the state that the calls under test share. Tests fill info_ with shapes,
// tab stops, numberings or bullets, call the Hangul_Edr functions, then read back rule properties,
// group styles or text. Tables that live on a test's stack are only lent to info_, while the
// numbering blocks are owned by it and freed on teardown. Handles obtained from the tree are
// released by the test that obtained them.
class ParagraphTest : public hangul_test::HangulTest {
 protected:
  // The base class goes first because the builder is made from its context, document and root.
  // info_ borrows the builder's sheet, so it is usable only while builder_ lives.
  void SetUp() override {
    HangulTest::SetUp();
    ASSERT_EQ(Hangul_Edr_Document_create(ctx_, nullptr, doc_, root_, &builder_), 0);
    info_.document = doc_;
    info_.sheet = builder_->sheet;
  }
  // Undoes SetUp in reverse: the builder goes before the base class takes down the document it was
  // built on.
  void TearDown() override {
    // Each level's token bytes came from Pal_Mem_malloc and the block array from new[], so they
    // are released by different means, the tokens first while the blocks can still be read.
    for (uint32_t i = 0; i < info_.tables.numberingCount; i++)
      for (Hangul_NumberingLevel &l : info_.tables.numberings[i].levels) Pal_Mem_free(l.tokens);
    delete[] info_.tables.numberings;
    Hangul_Edr_Document_destroy(&builder_);
    HangulTest::TearDown();
  }

  // Builds the rule of one shape alone; the rule made.
  Edr_StyleRule *ruleOf(Hangul_ParaShape shape) {
    // The shape is stored because createStyleRule writes the name of its rule into styleName,
    // which is then used to find the rule in the sheet. Failures are reported with EXPECT, since
    // ASSERT cannot be used in a function that returns a value, so callers may get nullptr.
    shapes_.push_back(shape);
    Hangul_ParaShape &s = shapes_.back();  // the rule is looked up before the next shape is added
    EXPECT_EQ(Hangul_Edr_Paragraph_Std_createStyleRule(doc_, &s, &info_, fills_, 1,
                                                       Hangul_Edr_getLastBaseSelectorId(builder_->sheet),
                                                       builder_->sheet),
              0);
    return ruleNamed(s.styleName);
  }
  // Walks the sheet's linked list and returns the first rule whose simple selector equals the
  // name, or nullptr when there is none.
  Edr_StyleRule *ruleNamed(uint32_t name) {
    for (Edr_StyleRule *r = builder_->sheet->firstRule; r != nullptr; r = r->next)
      if (Edr_StyleRule_getSimpleSelector(r) == name) return r;
    return nullptr;
  }
  // Every length of the property id in the rule, in order.
  static std::vector<int32_t> lengths(const Edr_StyleRule *r, int32_t id) {
    // A rule may hold the same property more than once, as the hanging indent case does with its
    // left margin, so all entries are collected instead of just one. An empty result means the
    // property is absent.
    std::vector<int32_t> out;
    for (const Edr_StylePropertyNode *n = r->first; n != nullptr; n = n->next)
      if (n->property.id == id) out.push_back(n->property.data.number);
    return out;
  }
  // The numbering tables: blocks whose level k reads "^1.^2...^(k+1)".
  void numberings(uint32_t count) {
    // The braces zero the blocks, so counters start at 0 and unfilled levels have no tokens.
    // TearDown frees only the array stored last, so call this at most once in a test.
    info_.tables.numberings = new Hangul_NumberingBlock[count]{};
    info_.tables.numberingCount = count;
    for (uint32_t b = 0; b < count; b++)
      for (uint32_t level = 0; level < 3; level++) {
        Hangul_NumberingLevel &l = info_.tables.numberings[b].levels[level];
        // Two bytes per number: the index of the level to print and a full stop. Level 1 gets 0,
        // stop, 1, stop, and with a tokenCount of 3 it reads "^1.^2", for example "1.1".
        l.tokens = static_cast<uint8_t *>(Pal_Mem_malloc(2 * (level + 1)));
        for (uint32_t k = 0; k <= level; k++) {
          l.tokens[2 * k] = static_cast<uint8_t>(k);
          l.tokens[2 * k + 1] = Hangul_Token_FullStop;
        }
        l.tokenCount = 2 * level + 1;  // no full stop after the last number
      }
  }
  // The text comes back as an allocated, zero-terminated string that the caller must free. A null
  // result is turned into an empty string, because building a u16string from null is undefined.
  std::u16string textOf(Edr_Object *object) {
    char16_t *chars = nullptr;
    EXPECT_EQ(Edr_Obj_getText(doc_, object, &chars), 0);
    std::u16string out = chars != nullptr ? chars : u"";
    Pal_Mem_free(chars);
    return out;
  }
  // The texts of the groups under a paragraph, joined.
  std::u16string prefixOf(Edr_Object *paragraph) {
    // Only the first child group is read. Each text in it is followed by a bar, so a number text
    // "1" and a separate space text give "1| |", which shows where one text ends and the next
    // begins.
    std::u16string out;
    Edr_Object *group = nullptr;
    EXPECT_EQ(Edr_Obj_getFirstChild(doc_, paragraph, &group), 0);
    // A marker that no real prefix yields, so a missing group differs from a group without texts.
    if (group == nullptr) return u"<none>";
    Edr_Object *text = nullptr;
    EXPECT_EQ(Edr_Obj_getFirstChild(doc_, group, &text), 0);
    while (text != nullptr) {
      out += textOf(text) + u"|";
      // The next sibling is fetched before the current handle is released, since the walk needs
      // the current one to move on.
      Edr_Object *next = nullptr;
      EXPECT_EQ(Edr_Obj_getNextSibling(doc_, text, &next), 0);
      Edr_Obj_releaseHandle(doc_, text);
      text = next;
    }
    Edr_Obj_releaseHandle(doc_, group);
    return out;
  }

  Hangul_Edr_Document *builder_ = nullptr;
  // Holds the tables and heading kind passed to the calls. Tests that point it at local arrays set
  // those pointers back to null before they return.
  Hangul_DocInfo info_{};
  // Border fill ids count from 1, so with this single entry id 1 is valid and id 2 is out of
  // range.
  Hangul_BorderFill fills_[1]{};
  std::vector<Hangul_ParaShape> shapes_;
};

// The alignment field starts at bit 2 of the attributes, above the two bits for the line spacing
// kind. A zero field means justified.
constexpr uint32_t kLeft = 1 << 2, kRight = 2 << 2, kCentre = 3 << 2;

TEST_F(ParagraphTest, MarginsIndentsAndAlignment) {
  // An empty vector expects the property to be absent, and an align of 0 expects no alignment
  // property or one without a value.
  struct Case {
    const char *what;
    Hangul_ParaShape shape;
    std::vector<int32_t> marginLeft, textIndent, hanging;
    uint16_t align;
  };
  // Lengths are scaled so that 7200 units give 65536, and even margins are halved first: 2000
  // becomes 1000 units, or 9102. Odd 2001 gives 45511, which is 5000 units. With a margin of 4000
  // and an indent of -2000, the rule holds 18204 and then 27306, the margin plus the 9102 of hang.
  // Right alignment turns a negative indent into a positive one, and centring drops it.
  Case cases[] = {
      {"margin 2000", {.attributes = kLeft, .marginLeft = 2000}, {9102}, {}, {}, Edr_Style_PropertyValue_Left},
      {"margin 2001", {.attributes = kLeft, .marginLeft = 2001}, {45511}, {}, {}, Edr_Style_PropertyValue_Left},
      {"hanging indent", {.attributes = kLeft, .marginLeft = 4000, .indent = -2000}, {18204, 27306}, {-9102}, {9102},
       Edr_Style_PropertyValue_Left},
      {"first-line indent", {.attributes = kRight, .indent = 2000}, {0}, {9102}, {}, Edr_Style_PropertyValue_Right},
      {"right aligned, negative indent", {.attributes = kRight, .indent = -2000}, {0}, {9102}, {},
       Edr_Style_PropertyValue_Right},
      {"centred, negative indent", {.attributes = kCentre, .indent = -2000}, {0}, {}, {}, Edr_Style_PropertyValue_Center},
      {"justified without bit 7", {.attributes = 0}, {0}, {}, {}, 0},
      {"justified", {.attributes = 0x80}, {0}, {}, {}, Edr_Style_PropertyValue_Justify},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Edr_StyleRule *r = ruleOf(c.shape);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(lengths(r, Edr_Style_PropertyType_MarginLeft), c.marginLeft);
    EXPECT_EQ(lengths(r, Edr_Style_PropertyType_TextIndent), c.textIndent);
    EXPECT_EQ(lengths(r, Edr_Style_PropertyType_HangingIndent), c.hanging);
    Edr_Style_Property *align = Edr_StyleRule_getProperty(r, Edr_Style_PropertyType_TextAlign);
    EXPECT_EQ(align != nullptr ? align->value : 0, c.align);
    // Over a copy of the base paragraph rule.
    EXPECT_NE(Edr_StyleRule_getProperty(r, Edr_Style_PropertyType_WenaxTabstopWidth), nullptr);
    EXPECT_EQ(Edr_StyleRule_getProperty(r, Edr_Style_PropertyType_WhiteSpace)->value, Edr_Style_PropertyValue_Wrap);
  }
  // Spacing: halved when even, 3/2 when odd, absent when 0.
  Edr_StyleRule *r = ruleOf({.spaceAbove = 2000, .spaceBelow = 1001});
  EXPECT_EQ(lengths(r, Edr_Style_PropertyType_MarginTop), std::vector<int32_t>{9102});
  // 1001 is odd, so it becomes 1001 * 3 / 2 = 1501 units after integer division.
  EXPECT_EQ(lengths(r, Edr_Style_PropertyType_MarginBottom), std::vector<int32_t>{Hangul_Edr_unitsToLength(1501)});
  EXPECT_TRUE(lengths(ruleOf({.attributes = kRight}), Edr_Style_PropertyType_MarginTop).empty());
}

TEST_F(ParagraphTest, LineHeightsVerticalAlignmentBordersAndTabStops) {
  struct Case {
    uint32_t kind;
    int32_t d;
    Edr_Style_LineHeight height;
  };
  // Kind 0 is a percentage kept in 16.16 fixed point, so 160 becomes 160 * 65536. Kind 1 keeps an
  // even 1000 as 1000 units, or 9102, but takes an odd 1001 five times, as 5005. Kinds 2 and 3
  // halve 2000 to the same 9102. The kinds stored in the property are 1, 0, 3 and 2 in turn, not
  // the input's own numbers.
  for (Case c : {Case{0, 160, {1, 160 * 65536, 0x640000}}, Case{1, 1000, {0, 9102, 0x640000}},
                 Case{1, 1001, {0, Hangul_Edr_unitsToLength(5005), 0x640000}},
                 Case{2, 2000, {3, 9102, 0x640000}}, Case{3, 2000, {2, 9102, 0x640000}}}) {
    SCOPED_TRACE(c.kind);
    SCOPED_TRACE(c.d);
    // The low two bits carry the line spacing kind, and a 1 at bit 20 selects the top vertical
    // alignment checked below.
    Edr_StyleRule *r = ruleOf({.attributes = c.kind | 1u << 20, .lineSpacing = c.d});
    Edr_Style_LineHeight *h =
        Edr_Style_getPropertyLineHeight(Edr_StyleRule_getProperty(r, Edr_Style_PropertyType_WenaxLineHeight));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->kind, c.height.kind);
    EXPECT_EQ(h->value, c.height.value);
    EXPECT_EQ(h->leading, c.height.leading);
    EXPECT_EQ(Edr_StyleRule_getProperty(r, Edr_Style_PropertyType_VerticalAlign)->value, Edr_Style_PropertyValue_Top);
  }
  // A border fill: its sides; one beyond the table is refused.
  fills_[0].left = {1, 3, 0x0000FF};
  Edr_StyleRule *r = ruleOf({.attributes = 0x7, .borderFill = 1});
  EXPECT_NE(Edr_StyleRule_getProperty(r, Edr_Style_PropertyType_BorderLeftStyle), nullptr);
  // Id 2 with a table of one fill must fail before a name is given, so styleName stays 0 and the
  // shape is not mistaken for one that has a rule.
  Hangul_ParaShape bad{.borderFill = 2};
  EXPECT_EQ(Hangul_Edr_Paragraph_Std_createStyleRule(doc_, &bad, &info_, fills_, 1, 13, builder_->sheet),
            Hangul_Err_Malformed);
  EXPECT_EQ(bad.styleName, 0u);
  // Three stops with a bad second: the first, the third and a zero entry.
  Hangul_TabItem items[3] = {{14400, 1, 3, 0}, {28800, 5, 0, 0}, {43200, 2, 0, 0}};
  // The first item is right aligned with a dotted leader, the second has the unknown kind 5, and
  // the third is centred.
  Hangul_TabDef def{0, 3, items};
  info_.tables.tabDefs = &def;
  info_.tables.tabDefCount = 1;
  r = ruleOf({.attributes = 0x8, .tabDef = 0});
  Edr_Style_Tabstops *tabs =
      Edr_Style_getPropertyTabstops(Edr_StyleRule_getProperty(r, Edr_Style_PropertyType_WenaxTabstopArray));
  ASSERT_NE(tabs, nullptr);
  // The count stays at the three items of the definition although one is dropped: valid stops move
  // up and the tail is left zeroed.
  ASSERT_EQ(tabs->count, 3);
  const Edr_Style_Tabstop *stops = Edr_Style_Tabstops_stops(tabs);
  // Positions are halved like even margins: 14400 becomes 7200 units, or 65536, and 43200 becomes
  // 21600 units, or 3 * 65536. The flags hold the alignment in the low bits and the leader from
  // bit 3.
  EXPECT_EQ(stops[0].position, 65536);
  EXPECT_EQ(stops[0].flags, Edr_Style_TabAlignment_Right | Edr_Style_TabLeader_Dotted << 3);
  EXPECT_EQ(stops[1].position, 3 * 65536);
  EXPECT_EQ(stops[1].flags, Edr_Style_TabAlignment_Centered);
  EXPECT_EQ(stops[2].position, 0);
  EXPECT_EQ(stops[2].flags, 0);
  // def and items are locals, so info_ must not keep pointing at them.
  info_.tables.tabDefs = nullptr;
  info_.tables.tabDefCount = 0;
}

TEST_F(ParagraphTest, ParagraphsShareTheRulesOfEqualShapes) {
  // The first two shapes are equal but separate entries, so sharing has to come from comparing
  // their contents and not their index.
  Hangul_ParaShape shapes[3] = {{.attributes = kLeft, .marginLeft = 2000},
                                {.attributes = kLeft, .marginLeft = 2000},
                                {.attributes = kRight}};
  info_.tables.paraShapes = shapes;
  info_.tables.paraShapeCount = 3;
  std::vector<Edr_Object *> made;
  // Shape 0 is used again at the end, so made[0] and made[3] share one rule, which the indent
  // shift below depends on.
  for (uint32_t i : {0u, 1u, 2u, 0u}) {
    Edr_Object *p = nullptr;
    ASSERT_EQ(Hangul_Edr_Paragraph_Std_create(doc_, root_, builder_->sheet, fills_, 1, &info_, i, &p), 0);
    uint32_t type = 0;
    EXPECT_EQ(Edr_Obj_getGroupType(doc_, p, &type), 0);
    EXPECT_EQ(type, Hangul_Group_Paragraph);
    made.push_back(p);
  }
  // Each new paragraph rule is numbered from the first free name: 13 gives 14, then 15 gives 16.
  EXPECT_EQ(shapes[0].styleName, 14u);
  EXPECT_EQ(shapes[1].styleName, 14u);
  EXPECT_EQ(shapes[2].styleName, 16u);
  Edr_Object *p = nullptr;
  // Index 3 equals the count, the first value out of range. The call must fail and leave the
  // output null.
  EXPECT_EQ(Hangul_Edr_Paragraph_Std_create(doc_, root_, builder_->sheet, fills_, 1, &info_, 3, &p),
            Hangul_Err_Malformed);
  EXPECT_EQ(p, nullptr);
  // Indent queries and the shift of the first line into a new rule.
  int32_t length = -1;
  EXPECT_EQ(Hangul_Edr_Paragraph_getMarginLeft(doc_, made[0], &length), 0);
  EXPECT_EQ(length, 9102);
  // Shape 0 has no indent, so its rule has no hanging indent and the query reports 0 with success.
  EXPECT_EQ(Hangul_Edr_Paragraph_getHangingIndent(doc_, made[0], &length), 0);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(Hangul_Edr_Paragraph_getMarginLeft(nullptr, made[0], &length), Hangul_Err_NoDocument);
  EXPECT_EQ(Hangul_Edr_Paragraph_getMarginLeft(doc_, nullptr, &length), Hangul_Err_NoGroup);
  // Shifting by 1000 takes that much off the left margin, 9102 - 1000 = 8102, and adds it as a
  // text indent. The first line therefore still starts at 8102 + 1000 = 9102, and the other lines
  // move left.
  ASSERT_EQ(Hangul_Edr_Paragraph_adjustIndent(doc_, builder_->sheet, made[0], 1000), 0);
  uint32_t name = 0;
  ASSERT_EQ(Edr_Obj_getGroupStyleByIndex(doc_, made[0], 0, &name), 0);
  EXPECT_EQ(name, 17u);  // the first free name, taken as it is
  Edr_StyleRule *shifted = ruleNamed(name);
  ASSERT_NE(shifted, nullptr);
  EXPECT_EQ(lengths(shifted, Edr_Style_PropertyType_MarginLeft), std::vector<int32_t>{8102});
  EXPECT_EQ(lengths(shifted, Edr_Style_PropertyType_TextIndent), std::vector<int32_t>{1000});
  // The other paragraph of the shared rule keeps it.
  ASSERT_EQ(Edr_Obj_getGroupStyleByIndex(doc_, made[3], 0, &name), 0);
  EXPECT_EQ(name, 14u);
  EXPECT_EQ(Hangul_Edr_Paragraph_adjustIndent(nullptr, builder_->sheet, made[0], 1), Hangul_Err_NoDocument);
  EXPECT_EQ(Hangul_Edr_Paragraph_adjustIndent(doc_, builder_->sheet, nullptr, 1), Hangul_Err_NoGroup);
  // The last paragraph of the tree.
  Edr_Object *last = nullptr;
  ASSERT_EQ(Hangul_Edr_getLastParagraph(doc_, root_, &last), 0);
  // The paragraphs were added to the root in order, so the last is the fourth one made. The call
  // hands out its own handle, released separately from the one in made.
  EXPECT_EQ(last, made[3]);
  if (last != nullptr) Edr_Obj_releaseHandle(doc_, last);
  for (Edr_Object *m : made) Edr_Obj_releaseHandle(doc_, m);
  info_.tables.paraShapes = nullptr;
  info_.tables.paraShapeCount = 0;
}

TEST_F(ParagraphTest, NumberingCountersAndTheirText) {
  numberings(3);
  Hangul_ParaShape shapes[8];
  // The level sits in the attributes from bit 25, so these two shapes number at levels 0 and 1 of
  // the same block.
  for (uint32_t level = 0; level < 2; level++) shapes[level] = {.attributes = level << 25, .numbering = 1};
  // Numbering ids count from 1: id 2 uses block 1. Id 0 falls back to block 0, and id 4 lies
  // beyond the three blocks.
  shapes[2] = {.numbering = 2};
  shapes[3] = {.numbering = 0};
  shapes[4] = {.numbering = 4};
  shapes[5] = {.numbering = 1};
  info_.tables.paraShapes = shapes;
  info_.tables.paraShapeCount = 6;
  Hangul_CharShape charShape{};
  charShape.styleName = 13;
  // The heading kind decides how a shape's numbering id is read: 2 looks it up in the numberings,
  // 3 in the bullets, and 0 ignores it.
  info_.headingKind = 2;
  std::vector<std::u16string> texts;
  for (uint32_t shape : {0u, 1u, 1u, 0u, 1u}) {
    // This call advances the counter of the shape's level, and addTabStopArray below only prints
    // the current counters. It must therefore run first, once for each paragraph.
    ASSERT_EQ(Hangul_Edr_Paragraph_Build_tabStopArray(&info_, shape), 0);
    Edr_Object *p = nullptr;
    ASSERT_EQ(Hangul_Edr_createGroup(doc_, root_, &p, Hangul_Group_Paragraph, 0), 0);
    ASSERT_EQ(Hangul_Edr_Paragraph_Std_addTabStopArray(doc_, &charShape, 1, 0, p, &info_, shape), 0);
    texts.push_back(prefixOf(p));
    Edr_Obj_releaseHandle(doc_, p);
  }
  // A step at level 0 restarts level 1: after "1.2" the next level 0 paragraph gives "2", and the
  // one below it "2.1" instead of "2.3".
  EXPECT_EQ(texts, (std::vector<std::u16string>{u"1| |", u"1.1| |", u"1.2| |", u"2| |", u"2.1| |"}));
  // Ids 1 and 2 count in blocks of their own; id 0 (outline) counts in block 0 with id 1.
  ASSERT_EQ(Hangul_Edr_Paragraph_Build_tabStopArray(&info_, 2), 0);
  EXPECT_EQ(info_.tables.numberings[1].counters[0], 1);
  // The loop used level 0 twice, so block 0 stands at 2, untouched by the count in block 1. The
  // outline shape then takes it to 3.
  EXPECT_EQ(info_.tables.numberings[0].counters[0], 2);
  ASSERT_EQ(Hangul_Edr_Paragraph_Build_tabStopArray(&info_, 3), 0);
  EXPECT_EQ(info_.tables.numberings[0].counters[0], 3);
  EXPECT_EQ(Hangul_Edr_Paragraph_Build_tabStopArray(&info_, 4), Hangul_Err_Malformed);
  Edr_Object *p = nullptr;
  // This paragraph is used for all the remaining calls, so a refused call that left a group behind
  // would show in the later text and child count.
  ASSERT_EQ(Hangul_Edr_createGroup(doc_, root_, &p, Hangul_Group_Paragraph, 0), 0);
  EXPECT_EQ(Hangul_Edr_Paragraph_Std_addTabStopArray(doc_, &charShape, 1, 0, p, &info_, 4), Hangul_Err_Malformed);
  // A character shape beyond the table.
  EXPECT_EQ(Hangul_Edr_Paragraph_Std_addTabStopArray(doc_, &charShape, 1, 1, p, &info_, 0), Hangul_Err_Malformed);
  // Bullets: the character and a space; an id outside the bullets is refused.
  char16_t bullets[1] = {0x25AA};
  info_.tables.bullets = bullets;
  info_.tables.bulletCount = 1;
  // From here the ids refer to the bullets: shape 5 with id 1 picks the only character, and shape
  // 2 with id 2 is out of range.
  info_.headingKind = 3;
  EXPECT_EQ(Hangul_Edr_Paragraph_Std_addTabStopArray(doc_, &charShape, 1, 0, p, &info_, 5), 0);
  EXPECT_EQ(prefixOf(p), u"\u25AA| |");
  EXPECT_EQ(Hangul_Edr_Paragraph_Std_addTabStopArray(doc_, &charShape, 1, 0, p, &info_, 2), Hangul_Err_Malformed);
  // No heading: nothing.
  info_.headingKind = 0;
  // The same shape 2 that was just refused now succeeds, because without a heading its id is not
  // looked up.
  EXPECT_EQ(Hangul_Edr_Paragraph_Std_addTabStopArray(doc_, &charShape, 1, 0, p, &info_, 2), 0);
  // The single child is the bullet group, so neither the refused calls nor the one without a
  // heading added anything.
  EXPECT_EQ(Edr_Obj_countChildren(doc_, p), 1);
  Edr_Obj_releaseHandle(doc_, p);
  info_.tables.bullets = nullptr;
  info_.tables.bulletCount = 0;
  info_.tables.paraShapes = nullptr;
  info_.tables.paraShapeCount = 0;
}

TEST_F(ParagraphTest, EmptySectionsFoldIntoThePreviousOne) {
  // Appends a section to the root with one paragraph, text group and text per string. The inner
  // handles are released at once because the tree keeps the objects. The caller owns the returned
  // section handle.
  auto section = [&](const std::vector<std::u16string> &paragraphs) {
    Edr_Object *s = nullptr;
    EXPECT_EQ(Hangul_Edr_createGroup(doc_, root_, &s, Hangul_Group_Section, 0), 0);
    for (const std::u16string &text : paragraphs) {
      Edr_Object *p = nullptr, *g = nullptr, *t = nullptr;
      EXPECT_EQ(Hangul_Edr_createGroup(doc_, s, &p, Hangul_Group_Paragraph, 0), 0);
      EXPECT_EQ(Hangul_Edr_createGroup(doc_, p, &g, Hangul_Group_TextGroup, 0), 0);
      EXPECT_EQ(Edr_Primitive_text(doc_, g, Edr_InsertPosition_LastChild, &t, text.data(), text.size()), 0);
      Edr_Obj_releaseHandle(doc_, t);
      Edr_Obj_releaseHandle(doc_, g);
      Edr_Obj_releaseHandle(doc_, p);
    }
    return s;
  };
  Edr_Object *first = section({u"Text"});
  // Paragraphs holding just a line break count as empty, and so does a section without paragraphs.
  // In the last section, the "x" in the second paragraph is enough to make it not empty.
  Edr_Object *empty = section({u"\n", u"\n"});
  Edr_Object *none = section({});
  Edr_Object *words = section({u"\n", u"x\n"});
  EXPECT_EQ(Hangul_Edr_sectionIsEmpty(doc_, first), 0);
  EXPECT_EQ(Hangul_Edr_sectionIsEmpty(doc_, empty), 1);
  EXPECT_EQ(Hangul_Edr_sectionIsEmpty(doc_, none), 1);
  EXPECT_EQ(Hangul_Edr_sectionIsEmpty(doc_, words), 0);
  // A null document gives 0, the same answer as for a section with content.
  EXPECT_EQ(Hangul_Edr_sectionIsEmpty(nullptr, first), 0);
  // The result is a handle to the section that took the paragraph. It equals first but is released
  // on its own below.
  Edr_Object *merged = Hangul_Edr_mergeSectionWithPrevious(doc_, empty);
  EXPECT_EQ(merged, first);
  // The first paragraph of the empty section moved; the section is gone.
  EXPECT_EQ(Edr_Obj_countChildren(doc_, first), 2);
  Edr_Object *next = nullptr;
  EXPECT_EQ(Edr_Obj_getNextSibling(doc_, first, &next), 0);
  // The section after first is now none, which shows that the merged section has left the tree.
  EXPECT_EQ(next, none);
  if (next != nullptr) Edr_Obj_releaseHandle(doc_, next);
  if (merged != nullptr) Edr_Obj_releaseHandle(doc_, merged);
  // The test still holds its handle to the removed section, so that is released here and the
  // section is left out of the final loop.
  Edr_Obj_releaseHandle(doc_, empty);
  // Without a previous section nothing moves.
  EXPECT_EQ(Hangul_Edr_mergeSectionWithPrevious(doc_, first), nullptr);
  // With a null document the section passed in comes back unchanged, so this result is not
  // released in addition to first.
  EXPECT_EQ(Hangul_Edr_mergeSectionWithPrevious(nullptr, first), first);
  for (Edr_Object *s : {first, none, words}) Edr_Obj_releaseHandle(doc_, s);
}

}  // namespace
