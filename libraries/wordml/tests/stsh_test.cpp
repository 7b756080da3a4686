// The word-processing style sheet: generated class names, equal rules shared, use counts, type-selector
// rules, in-place changes, the value getters and the group-type dictionary.
#include "wordml_fixture.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "edr/style.h"
#include "edr/stylerule.h"
#include "edr/stylesheet.h"
#include "text/ustrdict.h"

namespace {

using wordml_test::WordmlTest;

// Tests of the style sheet on a document that already has the group-type dictionary. Class names
// become atoms of that dictionary, and type-selector rules use the group-type atoms as their keys,
// so both kinds of rule are looked up by atom in one sheet.
class Stsh : public WordmlTest {
 protected:
  // The dictionary goes into the document before the sheet is created, so the group-type names
  // hold their fixed atoms before any class name is added.
  void SetUp() override {
    WordmlTest::SetUp();
    ASSERT_EQ(Edr_setStringDictionary(doc_, Word_createGroupTypeDictionary()), 0);
    ASSERT_EQ(Wordml_Stsh_create(ctx_, doc_, &stsh_), 0);
  }
  // The sheet was created on the document, so it goes first and the base fixture tears down the
  // rest.
  void TearDown() override {
    Wordml_Stsh_destroy(stsh_);
    WordmlTest::TearDown();
  }

  // A rule with a font size in points.
  static Edr_StyleRule *sizeRule(int32_t points) {
    Edr_StyleRule *rule = nullptr;
    EXPECT_EQ(Edr_StyleRule_create(&rule), 0);
    Edr_Style_Property p;
    Edr_Style_initialiseProperty(&p);
    // Points become a fraction of 72 in 16.16 fixed point: 12 points give 12 * 65536 / 72 = 10922,
    // the rest cut off by the integer division. The caller owns the rule until a sheet takes it.
    Edr_Style_setPropertyLength(&p, Edr_Style_PropertyType_FontSize, points * 65536 / 72);
    EXPECT_EQ(Edr_StyleRule_addProperty(rule, &p), 0);
    return rule;
  }
  std::string nameOf(uint32_t atom) {
    char *s = nullptr;
    EXPECT_EQ(Edr_Dict_getCharString(doc_, atom, &s), 0);
    std::string out = s != nullptr ? s : "<none>";
    Pal_Mem_free(s);
    return out;
  }

  Wordml_Stsh *stsh_ = nullptr;
};

TEST_F(Stsh, GeneratedNamesCountFromOne) {
  for (int i = 1; i <= 3; i++) {
    Edr_StyleRule *rule = sizeRule(10 + i);
    uint32_t atom = 0;
    // On success the sheet owns the rule and clears the caller's pointer, so there is nothing left
    // to destroy here. The new entry starts with no uses.
    ASSERT_EQ(Wordml_Stsh_addRule(stsh_, &rule, &atom), 0);
    EXPECT_EQ(rule, nullptr);  // the sheet took it
    EXPECT_EQ(nameOf(atom), ".class" + std::to_string(i));
    EXPECT_EQ(Wordml_Stsh_getRefCount(stsh_, atom), 0);
  }
  EXPECT_EQ(stsh_->entryCount, 3);
  // The largest 32-bit number gives the longest name for a positive counter: 6 characters, 10
  // digits and the terminator, 17 units in all.
  pal::MemPtr<char16_t> name(Wordml_genStyleName(2147483647));
  EXPECT_EQ(qz_test::utf8(name.get()), ".class2147483647");
}

TEST_F(Stsh, AnEqualRuleReturnsTheExistingAtom) {
  Edr_StyleRule *first = sizeRule(12);
  uint32_t atom = 0;
  ASSERT_EQ(Wordml_Stsh_addRuleUnique(stsh_, &first, &atom), 0);
  EXPECT_EQ(first, nullptr);
  Edr_StyleRule *again = sizeRule(12);
  uint32_t same = 0;
  // When an equal rule is found, the sheet does not take the new one: the pointer stays set and
  // the caller must destroy the rule. A caller can tell the two outcomes apart by looking at the
  // pointer.
  ASSERT_EQ(Wordml_Stsh_addRuleUnique(stsh_, &again, &same), 0);
  EXPECT_EQ(same, atom);
  ASSERT_NE(again, nullptr);  // still the caller's
  Edr_StyleRule_destroy(again);
  EXPECT_EQ(stsh_->entryCount, 1);
  Edr_StyleRule *other = sizeRule(14);
  uint32_t third = 0;
  ASSERT_EQ(Wordml_Stsh_addRuleUnique(stsh_, &other, &third), 0);
  EXPECT_NE(third, atom);
  EXPECT_EQ(stsh_->entryCount, 2);
}

// Among many rules the equal one is found whatever the order of its properties, also when it came to the
// sheet another way than the search; one that differs in any value is not.
TEST_F(Stsh, AnEqualRuleIsFoundAmongManyInAnyPropertyOrder) {
  // Builds a rule with its properties added in the order given, so that two rules can hold the
  // same values in a different order.
  auto rule = [](std::initializer_list<std::pair<int32_t, int32_t>> lengths) {
    Edr_StyleRule *r = nullptr;
    EXPECT_EQ(Edr_StyleRule_create(&r), 0);
    for (auto [id, value] : lengths) {
      Edr_Style_Property p;
      Edr_Style_initialiseProperty(&p);
      Edr_Style_setPropertyLength(&p, id, value);
      EXPECT_EQ(Edr_StyleRule_addProperty(r, &p), 0);
    }
    return r;
  };
  constexpr int32_t kSize = Edr_Style_PropertyType_FontSize, kIndent = Edr_Style_PropertyType_TextIndent;
  std::vector<uint32_t> atoms;
  // Size i and indent 2 * i make each of the 2000 rules different, so none is merged and atoms[i]
  // belongs to the rule of size i.
  for (int32_t i = 0; i < 2000; i++) {
    Edr_StyleRule *r = rule({{kSize, i}, {kIndent, 2 * i}});
    uint32_t atom = 0;
    ASSERT_EQ(Wordml_Stsh_addRuleUnique(stsh_, &r, &atom), 0);
    atoms.push_back(atom);
  }
  // This rule enters by the selector call and not by the search for equal rules, which must find
  // it all the same. Its size of -5 lies outside 0 to 1999, so no other rule equals it.
  Edr_StyleRule *typed = rule({{kSize, -5}});
  ASSERT_EQ(WordMl_Stst_addRuleWithSelector(stsh_, &typed, Wordml_Group_textBox), 0);
  // The first rule has the properties of number 1234 in reverse order and must still match. The
  // fourth has an indent of 2469 where the sheet has 2468, and the fifth lacks the indent; both
  // must get an entry of their own.
  struct Case {
    Edr_StyleRule *rule;
    uint32_t atom;  // 0: a new one
  } cases[] = {
      {rule({{kIndent, 2 * 1234}, {kSize, 1234}}), atoms[1234]},
      {rule({{kSize, 1999}, {kIndent, 3998}}), atoms[1999]},
      {rule({{kSize, -5}}), Wordml_Group_textBox},
      {rule({{kSize, 1234}, {kIndent, 2 * 1234 + 1}}), 0},
      {rule({{kSize, 1234}}), 0},
  };
  for (Case &c : cases) {
    uint32_t atom = 0;
    Edr_StyleRule *r = c.rule;
    ASSERT_EQ(Wordml_Stsh_addRuleUnique(stsh_, &r, &atom), 0);
    if (c.atom != 0) {
      EXPECT_EQ(atom, c.atom);
      ASSERT_NE(r, nullptr);  // still the caller's
      Edr_StyleRule_destroy(r);
    } else {
      EXPECT_EQ(r, nullptr) << "a rule of its own";
      // The new atom must not be one of the 2000 given out before, or two different rules would
      // share a class name.
      EXPECT_EQ(std::count(atoms.begin(), atoms.end(), atom), 0);
    }
  }
}

TEST_F(Stsh, ANameTheDictionaryHoldsMovesTheCounterOn) {
  uint32_t taken = 0;
  // Puts the second generated name into the dictionary beforehand, without a rule. The first rule
  // still gets ".class1"; for the second the counter reaches 2, finds the name taken and goes on
  // to 3.
  ASSERT_EQ(Edr_Dict_addCharString(doc_, ".class2", &taken), 0);
  std::vector<std::string> names;
  for (int i = 0; i < 2; i++) {
    Edr_StyleRule *rule = sizeRule(10 + i);
    uint32_t atom = 0;
    ASSERT_EQ(Wordml_Stsh_addRule(stsh_, &rule, &atom), 0);
    ASSERT_NE(atom, 0u);
    EXPECT_NE(atom, taken);
    names.push_back(nameOf(atom));
  }
  EXPECT_EQ(names, (std::vector<std::string>{".class1", ".class3"}));
}

TEST_F(Stsh, UseCountsAndTypeSelectorEntries) {
  // Type atoms come in any order; the look-ups still find each one.
  for (uint32_t type : {Wordml_Group_pageBreak, Wordml_Group_columnBreak, Wordml_Group_textBox}) {
    Edr_StyleRule *rule = sizeRule(9);
    // The three rules are equal, yet each type keeps an entry of its own: this call does not
    // merge.
    ASSERT_EQ(WordMl_Stst_addRuleWithSelector(stsh_, &rule, type), 0);
  }
  Edr_StyleRule *rule = sizeRule(11);
  uint32_t atom = 0;
  ASSERT_EQ(Wordml_Stsh_addRule(stsh_, &rule, &atom), 0);
  // The casts give the list one element type, as the group constants and the atom differ in
  // theirs.
  for (uint32_t a : {static_cast<uint32_t>(Wordml_Group_pageBreak), static_cast<uint32_t>(Wordml_Group_columnBreak),
                     static_cast<uint32_t>(Wordml_Group_textBox), atom}) {
    // The call returns the count from before the increase: 0, then 1, after which the stored count
    // is 2.
    EXPECT_EQ(Wordml_Stsh_incRefCount(stsh_, a), 0) << a;
    EXPECT_EQ(Wordml_Stsh_incRefCount(stsh_, a), 1) << a;
    EXPECT_EQ(Wordml_Stsh_getRefCount(stsh_, a), 2) << a;
  }
  // An atom without an entry, the atom 0 and a missing sheet all answer -1, which no real count
  // can be.
  EXPECT_EQ(Wordml_Stsh_incRefCount(stsh_, Wordml_Group_table), -1);
  EXPECT_EQ(Wordml_Stsh_incRefCount(stsh_, 0), -1);
  EXPECT_EQ(Wordml_Stsh_incRefCount(nullptr, atom), -1);

  Edr_StyleRule *untyped = sizeRule(9);
  // Type 0 names no group. The refused rule stays with the caller, who destroys it.
  EXPECT_EQ(WordMl_Stst_addRuleWithSelector(stsh_, &untyped, 0), Wordml_Stsh_Err_BadArgument);
  Edr_StyleRule_destroy(untyped);
  Edr_StyleRule *none = nullptr;
  uint32_t out = 0;
  EXPECT_EQ(Wordml_Stsh_addRule(stsh_, &none, &out), Wordml_Stsh_Err_BadArgument);
  EXPECT_EQ(Wordml_Stsh_create(ctx_, nullptr, nullptr), Wordml_Stsh_Err_BadArgument);
}

TEST_F(Stsh, RulesChangeInPlaceAndGiveTheirValues) {
  Edr_StyleRule *rule = sizeRule(12);
  Edr_Style_Property border;
  Edr_Style_initialiseProperty(&border);
  Edr_Style_setPropertyType(&border, Edr_Style_PropertyType_BorderTopStyle, Edr_Style_PropertyValue_None);
  ASSERT_EQ(Edr_StyleRule_addProperty(rule, &border), 0);
  uint32_t atom = 0;
  ASSERT_EQ(Wordml_Stsh_addRule(stsh_, &rule, &atom), 0);

  // Starts at -1, so a later 0 must have been written by the getter.
  int32_t type = -1;
  Word_Style_Value value{};
  ASSERT_EQ(Word_Style_getStyleValue(doc_, atom, Edr_Style_PropertyType_FontSize, &type, &value), 0);
  EXPECT_EQ(type, Word_Style_ValueLength);
  EXPECT_EQ(value.number, 12 * 65536 / 72);
  // A border style of none is in the rule but is reported as type 0, the same as a property that
  // the rule lacks.
  ASSERT_EQ(Word_Style_getNthStyleValue(doc_, atom, Edr_Style_PropertyType_BorderTopStyle, 1, &type, &value), 0);
  EXPECT_EQ(type, 0);
  ASSERT_EQ(Word_Style_getStyleValue(doc_, atom, Edr_Style_PropertyType_Color, &type, &value), 0);
  EXPECT_EQ(type, 0);
  // No rule has this atom. That is not an error either: the call returns 0 and the type says that
  // there is no value.
  ASSERT_EQ(Word_Style_getStyleValue(doc_, atom + 100, Edr_Style_PropertyType_FontSize, &type, &value), 0);
  EXPECT_EQ(type, 0);

  Edr_Style_Property family;
  Edr_Style_initialiseProperty(&family);
  std::u16string arial = u"Arial";
  // The text is allocated with Pal_Mem_malloc because the property takes it over; destroying the
  // property is the only release below. The buffer holds 6 units with the terminator, 12 bytes,
  // while the length passed on is 5.
  auto *text = static_cast<char16_t *>(Pal_Mem_malloc((arial.size() + 1) * 2));
  std::copy(arial.c_str(), arial.c_str() + arial.size() + 1, text);
  Edr_Style_setPropertyString(&family, Edr_Style_PropertyType_FontFamily, text, static_cast<int64_t>(arial.size()));
  // The callback adds the font family to the stored rule, which keeps its atom. The property is
  // destroyed right after, and the value is still there below, so the rule does not lean on the
  // caller's property.
  EXPECT_EQ(Wordml_Stsh_searchRuleWithCallback(doc_, stsh_, atom, Wordml_addPropertyToStyleRule, &family), 0);
  Edr_Style_destroyProperty(&family);
  ASSERT_EQ(Word_Style_getStyleValue(doc_, atom, Edr_Style_PropertyType_FontFamily, &type, &value), 0);
  EXPECT_EQ(type, Word_Style_ValueString);
  EXPECT_EQ(qz_test::utf8(value.string), "Arial");
  // A string value is a copy for the caller, unlike the length read above, and has to be freed.
  Pal_Mem_free(value.string);
  EXPECT_EQ(Wordml_Stsh_searchRuleWithCallback(doc_, stsh_, atom, nullptr, nullptr), Wordml_Stsh_Err_BadArgument);
}

TEST(GroupTypeDictionary, NamesTheGroupTypesFromOne) {
  // This dictionary is not handed to a document, so the test destroys it itself.
  Ustrdict *dict = Word_createGroupTypeDictionary();
  ASSERT_NE(dict, nullptr);
  struct {
    const char *name;
    uint32_t atom;
  } const cases[] = {{"anchorGroup", Wordml_Group_anchorGroup}, {"document", Wordml_Group_document},
                     {"ins", Wordml_Group_ins},                 {"insParagraph", Wordml_Group_insParagraph},
                     {"paragraph", Wordml_Group_paragraph},     {"section", Wordml_Group_section},
                     {"textBox", Wordml_Group_textBox},         {"textGroup", 47}};
  // The names must keep the order of the Wordml_Group constants: a name added in the middle would
  // shift every atom after it. The literal 47 pins one position without help from a constant.
  for (const auto &c : cases) EXPECT_EQ(Ustrdict_findCharString(dict, c.name), c.atom) << c.name;
  // 0 means not found, which is why the atoms begin at 1.
  EXPECT_EQ(Ustrdict_findCharString(dict, "Drawing"), 0u);
  Ustrdict_destroy(dict);
}

}  // namespace
