// The default rules of the tags: one rule per tag the first time it occurs, the shared control rule, the
// link rules and the generated tables.
#include "edr/stylerule.h"
#include "edr/stylesheet.h"
#include "html/styles.h"
#include "html_fixture.h"

namespace html_test {
namespace {

// Checks which default style rules an import leaves in the document's sheet, and that the tables
// behind them are well formed. A Count carries the tag and pseudo-class to look for through a walk
// of the sheet, and countRule adds up the matches for rulesFor. The set of tags already handled,
// kept as the agent's context, is the second witness, read by added. The table tests need no
// document.
struct Count {
  uint32_t atom;
  uint32_t pseudo;
  int n;
};

long countRule(Edr_StyleRule *rule, int *, void *data) {
  auto *c = static_cast<Count *>(data);
  if (Edr_StyleRule_matchSelector(rule, c->atom, c->pseudo)) c->n++;
  return 0;
}

class RulesTest : public HtmlTest {
 protected:
  int rulesFor(int32_t tag, uint32_t pseudo = 0) {
    Edr_StyleSheet *sheet = nullptr;
    EXPECT_EQ(Edr_getStyleSheet(doc_, nullptr, &sheet), 0);
    // -1 cannot be mistaken for a count, so a missing sheet also fails the tests that expect 0.
    if (sheet == nullptr) return -1;
    Count c{static_cast<uint32_t>(tag), pseudo, 0};
    EXPECT_EQ(Edr_StyleSheet_traverse(doc_, countRule, &c, sheet), 0);
    Edr_StyleSheet_destroy(sheet);  // the reference the look-up gave
    return c.n;
  }
  // Without an agent context no tag counts as added.
  bool added(int32_t tag) {
    auto *set = static_cast<const uint8_t *>(Edr_getAgentContext(doc_));
    return set != nullptr && Html_TagSet_has(set, tag);
  }
};

TEST_F(RulesTest, FirstOccurrenceAddsTheRule) {
  ASSERT_EQ(import("<p>a<p>b<p>c"), 0);
  EXPECT_EQ(rulesFor(Html_Tag_P), 1);
  EXPECT_TRUE(added(Html_Tag_P));
}

TEST_F(RulesTest, ControlsShareOneRule) {
  ASSERT_EQ(import("<input type=text><select><option>a</select>"), 0);
  // One shared rule matches all three tags, so each count is 1 although the page has no Widget
  // element.
  EXPECT_EQ(rulesFor(Html_Tag_Input), 1);
  EXPECT_EQ(rulesFor(Html_Tag_Select), 1);
  EXPECT_EQ(rulesFor(Html_Tag_Widget), 1);
}

TEST_F(RulesTest, TagsWithoutARowAddNone) {
  ASSERT_EQ(import("<title>t</title><a href=x>a</a><font>f</font>"), 0);
  // Anchors have no rule for their plain state. The two link rules match only together with their
  // pseudo-class bit, as the last two checks show.
  for (int32_t tag : {Html_Tag_A, Html_Tag_Font, Html_Tag_Title}) {
    EXPECT_FALSE(added(tag)) << tag;
    EXPECT_EQ(rulesFor(tag), 0) << tag;
  }
  // The two link rules are there from the start.
  EXPECT_EQ(rulesFor(Html_Tag_A, 0x8), 1);
  EXPECT_EQ(rulesFor(Html_Tag_A, 0x10), 1);
}

TEST_F(RulesTest, RuleHoldsTheFirstSettingOfEachProperty) {
  ASSERT_EQ(import("<fieldset>x</fieldset>"), 0);
  Edr_StyleRule *rule = nullptr;
  ASSERT_EQ(Html_Styles_getStyleRule(doc_, Html_Tag_Fieldset, 0, &rule), 0);
  ASSERT_NE(rule, nullptr);
  struct Find {
    int32_t id;
    int32_t value;
    uint16_t kind;
  } find{Edr_Style_PropertyType_MarginTop, 0, 0};
  Edr_StyleRule_foreachProperty(
      rule,
      [](Edr_Style_Property *p, int, void *d, int *) -> long {
        auto *f = static_cast<Find *>(d);
        if (p->id == f->id) {
          f->value = p->data.number;
          f->kind = p->value;
        }
        return 0;
      },
      &find);
  EXPECT_EQ(find.kind, Edr_Style_PropertyValue_Kind_LengthRelEm);
  // Em lengths are in 1/65536 em: 87381 / 65536 is 1.333 em.
  EXPECT_EQ(find.value, 87381);
  Edr_StyleRule_destroy(rule);
}

// A row starts with its own tag number, followed by indexes into the property table up to an 0xFF.
// The end must come before position 23, which also bounds the scan. A row with nothing before its
// end stands for a tag without a rule and is left out of the count.
TEST(RuleTables, EveryRowEndsAndNamesItsTag) {
  int withRule = 0;
  for (int32_t t = 0; t < Html_TagRows; t++) {
    const uint8_t *row = Html_CssQuickSelectors[t];
    EXPECT_EQ(row[0], t);
    int i = 1;
    while (i < 23 && row[i] != 0xFF) {
      EXPECT_LT(row[i], Html_CssPropertyCount);
      i++;
    }
    EXPECT_LT(i, 23) << t;
    if (i > 1) withRule++;
  }
  EXPECT_EQ(withRule, Html_CssRuleCount);
  for (int32_t s = 0; s < Html_CssPropertyCount; s++) {
    EXPECT_GE(Html_CssProperties[s].kind, 1);
    EXPECT_LE(Html_CssProperties[s].kind, 6);
  }
}

TEST(RuleTables, BadKindIsRefused) {
  Edr_StyleRule *rule = nullptr;
  ASSERT_EQ(Edr_StyleRule_create(&rule), 0);
  // The two indexes lie just outside the table, one before its first entry and one past its last.
  EXPECT_EQ(addPropertyToRule(-1, rule, nullptr), Html_Err_BadSettingKind);
  EXPECT_EQ(addPropertyToRule(Html_CssPropertyCount, rule, nullptr), Html_Err_BadSettingKind);
  Edr_StyleRule_destroy(rule);
}

}  // namespace
}  // namespace html_test
