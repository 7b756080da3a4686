// Style rules: property lists, canonical order, equality, selectors and rules made from CSS declarations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "edr/style_css.h"
#include "edr/stylerule.h"
#include "pal/context.h"
#include "pal/mem.h"

namespace {

// These tests drive the style rule functions through their C interface, checking results both
// through return values and by reading the rule's linked list directly. RuleGuard owns one rule
// for the length of a scope, so a failed assertion that leaves a test early still destroys it.
// Tests fill rules through addNumber or their own property builders and compare list order through
// ids. The last test shares parserLog with fakeParseLine: the test sets the answer, the parser
// records its input, and the test reads it back after the call.
struct RuleGuard {
  Edr_StyleRule *rule = nullptr;
  RuleGuard() { EXPECT_EQ(Edr_StyleRule_create(&rule), 0); }
  ~RuleGuard() { Edr_StyleRule_destroy(rule); }
};

// Appends without looking for an existing id, so calling it twice with one id builds a duplicate.
// The flags are written after the setter, so whatever the setter leaves there does not win.
// ASSERT_EQ leaves only this helper; the calling test goes on.
void addNumber(Edr_StyleRule *rule, int32_t id, int32_t value, uint16_t flags = 0) {
  Edr_Style_Property p;
  Edr_Style_setPropertyNumber(&p, id, value);
  p.flags = flags;
  ASSERT_EQ(Edr_StyleRule_addProperty(rule, &p), 0);
}

// Follows next from first, so the result shows list order, duplicates included. It says nothing
// about the last pointer, which is why tests check that separately.
std::vector<int32_t> ids(const Edr_StyleRule *rule) {
  std::vector<int32_t> out;
  for (const Edr_StylePropertyNode *n = rule->first; n != nullptr; n = n->next) out.push_back(n->property.id);
  return out;
}

TEST(StyleRule, AddPropertyUniqueKeepsImportantValues) {
  RuleGuard r;
  addNumber(r.rule, 5, 1, edr_style_flag::kImportant);
  addNumber(r.rule, 6, 1);
  Edr_Style_Property p;
  Edr_Style_setPropertyNumber(&p, 5, 2);
  // Starting at -1 proves that the call writes 0 itself when it refuses the plain value.
  int changed = -1;
  EXPECT_EQ(Edr_StyleRule_addPropertyUnique(r.rule, &p, &changed), 0);
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(Edr_StyleRule_getProperty(r.rule, 5)->data.number, 1);
  // An important value replaces a plain one where it stood.
  Edr_Style_setPropertyNumber(&p, 6, 9);
  p.flags = edr_style_flag::kImportant;
  EXPECT_EQ(Edr_StyleRule_addPropertyUnique(r.rule, &p, &changed), 0);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(ids(r.rule), (std::vector<int32_t>{5, 6}));
  // Id 6 was the tail, so last must still lead to the entry that now holds 9.
  EXPECT_EQ(r.rule->last->property.data.number, 9);
  // An equal value is no change; a new id is appended.
  EXPECT_EQ(Edr_StyleRule_addPropertyUnique(r.rule, &p, &changed), 0);
  EXPECT_EQ(changed, 0);
  // The value 0 is a real value here: adding it under a new id counts as a change.
  Edr_Style_setPropertyNumber(&p, 7, 0);
  EXPECT_EQ(Edr_StyleRule_addPropertyUnique(r.rule, &p, &changed), 0);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(ids(r.rule), (std::vector<int32_t>{5, 6, 7}));
}

TEST(StyleRule, SortIsDescendingAndDropsLaterDuplicates) {
  RuleGuard r;
  addNumber(r.rule, 5, 1);
  addNumber(r.rule, 2, 1);
  // The second 5 carries a larger value, yet the entry added first, with value 1, is the one that
  // stays. Adding order decides between duplicates, not value.
  addNumber(r.rule, 5, 99);
  addNumber(r.rule, 9, 1);
  Edr_StyleRule_sortProperties(r.rule);
  EXPECT_EQ(ids(r.rule), (std::vector<int32_t>{9, 5, 2}));
  EXPECT_EQ(Edr_StyleRule_getProperty(r.rule, 5)->data.number, 1);
  // Sorting reorders the list, so last must be brought up to date; a stale one would send a later
  // append to the wrong place.
  EXPECT_EQ(r.rule->last->property.id, 2);
  // A duplicate that orders below the earlier one goes too.
  RuleGuard s;
  addNumber(s.rule, 5, 99);
  addNumber(s.rule, 5, 1);
  addNumber(s.rule, 5, 50);
  Edr_StyleRule_sortProperties(s.rule);
  EXPECT_EQ(ids(s.rule), (std::vector<int32_t>{5}));
  EXPECT_EQ(s.rule->first->property.data.number, 99);
  // With two of three entries dropped, the survivor must be both ends of the list.
  EXPECT_EQ(s.rule->last, s.rule->first);
}

TEST(StyleRule, EqualityAndOrder) {
  RuleGuard a, b, c;
  addNumber(a.rule, 1, 1);
  addNumber(a.rule, 2, 2);
  // The same two properties as in a, added the other way round: equality ignores list order.
  addNumber(b.rule, 2, 2);
  addNumber(b.rule, 1, 1);
  EXPECT_TRUE(Edr_StyleRule_areRulesEqual(a.rule, b.rule));
  addNumber(b.rule, 3, 3);
  EXPECT_FALSE(Edr_StyleRule_areRulesEqual(a.rule, b.rule));
  EXPECT_FALSE(Edr_StyleRule_areRulesEqual(a.rule, nullptr));
  addNumber(c.rule, 1, 1);
  EXPECT_LT(Edr_StyleRule_compare(c.rule, a.rule), 0);  // a prefix orders first
  EXPECT_GT(Edr_StyleRule_compare(a.rule, c.rule), 0);
  // A null rule is a valid argument: it orders before a rule with properties and equal to another
  // null.
  EXPECT_LT(Edr_StyleRule_compare(nullptr, a.rule), 0);
  EXPECT_EQ(Edr_StyleRule_compare(nullptr, nullptr), 0);
}

// The digest finds equal rules in a table: rules equal in any order share it, and a rule that differs in one
// property's id, kind or value (a number, a colour, a string's text or length), or in their count, has
// another.
TEST(StyleRule, DigestFollowsEquality) {
  auto number = [](int32_t id, int32_t value) {
    Edr_Style_Property p;
    Edr_Style_setPropertyNumber(&p, id, value);
    return p;
  };
  auto length = [](int32_t id, int32_t value) {
    Edr_Style_Property p;
    Edr_Style_setPropertyLength(&p, id, value);
    return p;
  };
  auto colour = [](int32_t id, uint32_t rgba) {
    Edr_Style_Color c{};
    Edr_Style_Color_setRgba(&c, rgba);
    Edr_Style_Property p;
    Edr_Style_setPropertyColor(&p, id, &c);
    return p;
  };
  // Each array holds seven units before its closing NUL: five letters, a NUL at index 5, then x or
  // y at index 6. The two differ only at index 6, which a length of 5 does not reach and a length
  // of 7 does.
  static char16_t text[] = u"Arial\0x";
  static char16_t other[] = u"Arial\0y";
  auto string = [](int32_t id, char16_t *t, int64_t n) {
    Edr_Style_Property p;
    Edr_Style_setPropertyString(&p, id, t, n);
    return p;
  };
  const std::vector<Edr_Style_Property> base = {number(1, 7), colour(2, 0x336699FFu), string(3, text, 5)};
  struct Case {
    const char *what;
    std::vector<Edr_Style_Property> properties;
    bool equal;
  };
  // Each unequal case departs from base in one respect, so a failure names the part of a property
  // that was ignored. The colours differ in a single bit, and other + 1 with length 5 starts at
  // the r, so it differs from the first unit.
  const Case cases[] = {
      {"the same properties", base, true},
      {"in another order", {base[2], base[0], base[1]}, true},
      {"another number", {number(1, 8), base[1], base[2]}, false},
      {"a length for the number", {length(1, 7), base[1], base[2]}, false},
      {"the number under another id", {number(4, 7), base[1], base[2]}, false},
      {"another colour", {base[0], colour(2, 0x336698FFu), base[2]}, false},
      {"a shorter string", {base[0], base[1], string(3, text, 4)}, false},
      {"another string", {base[0], base[1], string(3, other + 1, 5)}, false},
      {"one property fewer", {base[0], base[1]}, false},
      {"one property more", {base[0], base[1], base[2], number(9, 0)}, false},
  };
  RuleGuard reference;
  for (const Edr_Style_Property &p : base) ASSERT_EQ(Edr_StyleRule_addProperty(reference.rule, &p), 0);
  for (const Case &c : cases) {
    RuleGuard r;
    for (const Edr_Style_Property &p : c.properties) ASSERT_EQ(Edr_StyleRule_addProperty(r.rule, &p), 0);
    // Equality is asserted first because the digest check means something only if the rules really
    // compare as the table says.
    ASSERT_EQ(Edr_StyleRule_areRulesEqual(reference.rule, r.rule) != 0, c.equal) << c.what;
    EXPECT_EQ(Edr_StyleRule_digest(reference.rule) == Edr_StyleRule_digest(r.rule), c.equal) << c.what;
  }
  // Strings compare up to a NUL within their length, and so do their digests.
  RuleGuard x, y;
  // Length 7 takes in the NUL and the differing x or y behind it. Comparison stops at the NUL, so
  // a digest that ran over the full length would separate two equal rules.
  Edr_Style_Property p = string(3, text, 7), q = string(3, other, 7);
  ASSERT_EQ(Edr_StyleRule_addProperty(x.rule, &p), 0);
  ASSERT_EQ(Edr_StyleRule_addProperty(y.rule, &q), 0);
  ASSERT_TRUE(Edr_StyleRule_areRulesEqual(x.rule, y.rule));
  EXPECT_EQ(Edr_StyleRule_digest(x.rule), Edr_StyleRule_digest(y.rule));
  RuleGuard empty;
  // A null rule and an empty one share a digest.
  EXPECT_EQ(Edr_StyleRule_digest(empty.rule), Edr_StyleRule_digest(nullptr));
  EXPECT_NE(Edr_StyleRule_digest(empty.rule), Edr_StyleRule_digest(reference.rule));
}

TEST(StyleRule, MergeRemoveAndCopy) {
  RuleGuard a, b;
  addNumber(a.rule, 1, 1);
  addNumber(a.rule, 2, 2);
  addNumber(b.rule, 2, 20, edr_style_flag::kImportant);
  addNumber(b.rule, 3, 3);
  int changed = 0;
  // With 1 as the third argument the merge only updates ids that the target already has: 2 becomes
  // 20, while 3 is left out. The next merge passes 0, which lets 3 in.
  EXPECT_EQ(Edr_StyleRule_mergeRule(a.rule, b.rule, 1, &changed), 0);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(ids(a.rule), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(Edr_StyleRule_getProperty(a.rule, 2)->data.number, 20);
  EXPECT_EQ(Edr_StyleRule_mergeRule(a.rule, b.rule, 0, &changed), 0);
  EXPECT_EQ(ids(a.rule), (std::vector<int32_t>{1, 2, 3}));
  // Repeating the merge finds equal values throughout, so changed must be reset to 0 by the call.
  EXPECT_EQ(Edr_StyleRule_mergeRule(a.rule, b.rule, 0, &changed), 0);
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(Edr_StyleRule_mergeRule(a.rule, nullptr, 0, &changed), 8);

  int removed = 0;
  EXPECT_EQ(Edr_StyleRule_removeProperty(a.rule, 3, &removed), 0);
  EXPECT_EQ(removed, 1);
  // Removing the tail has to move last back to the entry before it.
  EXPECT_EQ(a.rule->last->property.id, 2);
  // Removing an absent id is not an error; only removed tells the two outcomes apart.
  EXPECT_EQ(Edr_StyleRule_removeProperty(a.rule, 3, &removed), 0);
  EXPECT_EQ(removed, 0);

  ASSERT_EQ(Edr_StyleRule_setTypeSelector(a.rule, 40), 0);
  ASSERT_EQ(Edr_StyleRule_setStyleNameSelector(a.rule, 41), 0);
  Edr_StyleRule *copy;
  ASSERT_EQ(Edr_StyleRule_copy(&copy, a.rule), 0);
  EXPECT_EQ(copy->specificity, 11);
  EXPECT_EQ(ids(copy), ids(a.rule));
  EXPECT_EQ(Edr_StyleRule_getSimpleSelector(copy), 40u);
  EXPECT_TRUE(Edr_StyleRule_matchSelector(copy, 41, 0));
  EXPECT_EQ(Edr_StyleRule_compare(copy, a.rule), 0);
  Edr_StyleRule_destroy(copy);
  // A non-null marker, not to be dereferenced, which shows that copying a null rule succeeds and
  // writes null to the output.
  Edr_StyleRule *none = reinterpret_cast<Edr_StyleRule *>(1);
  EXPECT_EQ(Edr_StyleRule_copy(&none, nullptr), 0);
  EXPECT_EQ(none, nullptr);

  Edr_StyleRule_clear(a.rule);
  EXPECT_TRUE(Edr_StyleRule_isEmpty(a.rule));
  // Clearing drops the properties but leaves the specificity gained from the two selectors.
  EXPECT_EQ(a.rule->specificity, 11);
  EXPECT_EQ(Edr_StyleRule_getPropertyValue(a.rule, 1), 0);
  EXPECT_TRUE(Edr_StyleRule_isEmpty(nullptr));
}

TEST(StyleRule, ManyPropertiesComeAndGoInAnyOrder) {
  // More properties than a rule makes room for with itself, strings among them, taken out from the middle
  // and the ends, added again, sorted with duplicates and cleared; every value stays its own.
  RuleGuard r;
  // Callers pass temporary strings that die at the end of their statement, yet textOf reads the
  // text much later. The checks therefore hold only if the text has been copied by the time this
  // returns.
  auto addText = [&](int32_t id, const std::u16string &text) {
    Edr_Style_Property p;
    Edr_Style_setPropertyString(&p, id, const_cast<char16_t *>(text.c_str()), static_cast<int64_t>(text.size()));
    ASSERT_EQ(Edr_StyleRule_addProperty(r.rule, &p), 0);
  };
  // A missing id yields a marker text, so the comparison fails readably instead of following a
  // null pointer.
  auto textOf = [&](int32_t id) {
    Edr_Style_Property *p = Edr_StyleRule_getProperty(r.rule, id);
    return p != nullptr ? std::u16string(p->data.string.text, static_cast<size_t>(p->data.string.length))
                        : std::u16string(u"(none)");
  };
  // The letter is 'a' + id, so id 1 ends in b, id 3 in d and id 7 in h.
  for (int32_t id = 1; id <= 12; id++) addText(id, u"value " + std::u16string(1, static_cast<char16_t>(u'a' + id)));
  int removed = 0;
  // Takes out the head (1), the tail (12) and two from the middle, the cases that relink the list
  // differently.
  for (int32_t id : {1, 4, 9, 12}) {
    ASSERT_EQ(Edr_StyleRule_removeProperty(r.rule, id, &removed), 0);
    EXPECT_EQ(removed, 1) << id;
  }
  EXPECT_EQ(ids(r.rule), (std::vector<int32_t>{2, 3, 5, 6, 7, 8, 10, 11}));
  addText(20, u"twenty");
  addText(4, u"four again");
  addNumber(r.rule, 3, 33);  // a duplicate id, which sorting drops
  addText(21, u"twenty-one");
  EXPECT_EQ(textOf(4), u"four again");
  EXPECT_EQ(textOf(7), u"value h");
  Edr_StyleRule_sortProperties(r.rule);
  // Eight entries were left and four were added, making twelve; the second 3 goes, leaving eleven.
  EXPECT_EQ(ids(r.rule).size(), 11u);
  EXPECT_EQ(textOf(3), u"value d");
  EXPECT_EQ(textOf(20), u"twenty");
  Edr_StyleRule *copy = nullptr;
  ASSERT_EQ(Edr_StyleRule_copy(&copy, r.rule), 0);
  EXPECT_EQ(ids(copy), ids(r.rule));
  Edr_StyleRule_clear(r.rule);
  EXPECT_TRUE(Edr_StyleRule_isEmpty(r.rule));
  for (int32_t id = 30; id < 40; id++) addText(id, u"after clearing");
  EXPECT_EQ(textOf(35), u"after clearing");
  // The source was cleared and refilled after copying, so the copy must hold its own properties.
  EXPECT_EQ(Edr_StyleRule_getProperty(copy, 21) != nullptr, true);
  Edr_StyleRule_destroy(copy);
}

TEST(StyleRule, Selectors) {
  RuleGuard r;
  ASSERT_EQ(Edr_StyleRule_addSelector(r.rule, 7, 0, 1), 0);
  ASSERT_EQ(Edr_StyleRule_addSelector(r.rule, kEdrStyle_ChildCombinator, 0, 0), 0);
  // Specificity adds up over the calls: 1 + 0 + 11 = 12. The match looks at this last selector,
  // not at 7 before the combinator, and the pseudo-class has to agree too.
  ASSERT_EQ(Edr_StyleRule_addSelector(r.rule, 8, edr_pseudo::kFirstChild, 11), 0);
  EXPECT_EQ(r.rule->specificity, 12);
  EXPECT_TRUE(Edr_StyleRule_matchSelector(r.rule, 8, edr_pseudo::kFirstChild));
  EXPECT_FALSE(Edr_StyleRule_matchSelector(r.rule, 8, 0));
  EXPECT_FALSE(Edr_StyleRule_matchSelector(r.rule, 7, 0));
  Edr_StyleSelector *s = Edr_StyleRule_replaceSelector(&r.rule->selectors, 8, 9);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->atom, 9u);
  // The first call already turned 8 into 9, so nothing is found and null comes back.
  EXPECT_EQ(Edr_StyleRule_replaceSelector(&r.rule->selectors, 8, 9), nullptr);
  Edr_StyleRule_setSpecificity(r.rule, 3);
  Edr_StyleRule_removeAllSelectors(r.rule);
  EXPECT_EQ(Edr_StyleRule_getSimpleSelector(r.rule), 0u);
  // Removing selectors does not reset the specificity that was set explicitly.
  EXPECT_EQ(r.rule->specificity, 3);
}

TEST(StyleRule, ForeachMarqueeAndAddOnce) {
  RuleGuard r;
  addNumber(r.rule, 1, 1);
  addNumber(r.rule, 2, 2);
  Edr_Style_Property p;
  // Id 1 is already present, so adding it once must not create a second entry.
  Edr_Style_setPropertyNumber(&p, 1, 5);
  ASSERT_EQ(Edr_StyleRule_addPropertyOnce(r.rule, &p), 0);
  EXPECT_EQ(ids(r.rule), (std::vector<int32_t>{1, 2}));
  struct Seen {
    std::vector<int> lastFlags;
  } seen;
  // The callback is a plain function pointer, so the lambda cannot capture and reaches its state
  // through data.
  auto visit = [](Edr_Style_Property *, int isLast, void *data, int *) -> long {
    static_cast<Seen *>(data)->lastFlags.push_back(isLast);
    return 0;
  };
  EXPECT_EQ(Edr_StyleRule_foreachProperty(r.rule, visit, &seen), 0);
  EXPECT_EQ(seen.lastFlags, (std::vector<int>{0, 1}));
  auto stopper = [](Edr_Style_Property *, int, void *data, int *stop) -> long {
    ++*static_cast<int *>(data);
    *stop = 1;
    return 0;
  };
  int calls = 0;
  // Stopping early counts as success: one of two properties is visited and the result is 0. A
  // non-zero return from the callback is instead passed on to the caller.
  EXPECT_EQ(Edr_StyleRule_foreachProperty(r.rule, stopper, &calls), 0);
  EXPECT_EQ(calls, 1);
  auto failer = [](Edr_Style_Property *, int, void *, int *) -> long { return 19; };
  EXPECT_EQ(Edr_StyleRule_foreachProperty(r.rule, failer, nullptr), 19);

  Edr_StylePropertyNode *node = nullptr;
  ASSERT_EQ(Edr_StyleRule_ensureMarqueeProperty(r.rule, &node), 0);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->property.id, Edr_Style_PropertyType_WenaxMarquee);
  EXPECT_EQ(static_cast<Edr_Style_Marquee *>(node->property.data.pointer)->delay, 85);
  Edr_StylePropertyNode *again = nullptr;
  ASSERT_EQ(Edr_StyleRule_ensureMarqueeProperty(r.rule, &again), 0);
  // A second call must return the existing node rather than add another marquee.
  EXPECT_EQ(again, node);
}

// A stand-in for the CSS module's declaration parser that records what it was given.
struct ParserLog {
  std::u16string text;
  // A member-wise copy: any pointers inside still refer to the caller's data, which the test reads
  // after the call has returned.
  CssParseOptions options{};
  long answer = 0;
} parserLog;

// The property is added before the answer is returned, so a failing answer leaves a rule that is
// already partly filled. EXPECT_EQ is used because ASSERT_EQ needs a function returning void.
long fakeParseLine(WenaxContext *, const char16_t *text, size_t length, const CssParseOptions *options,
                   Edr_StyleRule *rule) {
  parserLog.text.assign(text, length);
  parserLog.options = *options;
  Edr_Style_Property p;
  Edr_Style_setPropertyNumber(&p, Edr_Style_PropertyType_Zindex, 3);
  EXPECT_EQ(Edr_StyleRule_addProperty(rule, &p), 0);
  return parserLog.answer;
}

TEST(StyleRule, CreateFromCss) {
  WenaxContext *ctx = Wenax_newContext();
  ASSERT_NE(ctx, nullptr);
  Edr_StyleRule *rule = reinterpret_cast<Edr_StyleRule *>(1);
  EXPECT_EQ(Edr_StyleRule_createFromCss(ctx, "z-index: 3", &rule), 19);  // no CSS module
  EXPECT_EQ(rule, nullptr);
  Dom_Style_CssParserFuncs funcs{};
  funcs.parseLine = fakeParseLine;
  // The context keeps the address of a local, so funcs must outlive each call made with ctx.
  ctx->cssParser = &funcs;
  ASSERT_EQ(Edr_StyleRule_createFromCss(ctx, "z-index: 3; font-family: \xc3\xa9t\xc3\xa9", &rule), 0);
  ASSERT_NE(rule, nullptr);
  EXPECT_EQ(Edr_StyleRule_getProperty(rule, Edr_Style_PropertyType_Zindex)->data.number, 3);
  Edr_StyleRule_destroy(rule);
  EXPECT_EQ(parserLog.text, u"z-index: 3; font-family: \u00e9t\u00e9");
  EXPECT_EQ(parserLog.options.strict, 1);
  ASSERT_EQ(parserLog.options.propertyCount, 7);
  ASSERT_EQ(parserLog.options.valueCount, 20);
  EXPECT_STREQ(parserLog.options.properties[2].name, "-wenax-track-change");
  EXPECT_EQ(parserLog.options.properties[2].id, Edr_Style_PropertyType_WenaxTrackChange);
  // The count of 7 includes this closing entry with an empty name.
  EXPECT_EQ(parserLog.options.properties[6].name[0], 0);
  EXPECT_EQ(parserLog.options.values[18].id, Edr_Style_PropertyValue_ChangeTableCellProperties);
  EXPECT_EQ(parserLog.options.values[18].length, 28);
  // Recomputes the stored lengths of entries 0 to 18 from their names, so editing a name without
  // its length fails here.
  for (int i = 0; i < 19; i++)
    EXPECT_EQ(parserLog.options.values[i].length,
              static_cast<int32_t>(std::string(parserLog.options.values[i].name).size()));
  int keep = 0;
  int32_t id = 1;
  uint16_t value = 2;
  EXPECT_EQ(parserLog.options.valueHook(&id, &value, nullptr, nullptr, &keep), 0);
  EXPECT_EQ(keep, 1);

  parserLog.answer = 19;
  // rule still holds the address destroyed above, so the null check shows that a failed parse
  // overwrites the output instead of leaving it dangling.
  EXPECT_EQ(Edr_StyleRule_createFromCss(ctx, "color: nonsense", &rule), 19);
  EXPECT_EQ(rule, nullptr);
  Pal_Mem_free(ctx);
}

}  // namespace
