// The cascade: specificity and origins, importance classes, combinators, pseudo-classes, the display lock,
// inheritance, the group's own rules, the context cache and sibling reuse.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "edr/edr-locks.h"
#include "style_fixture.h"
#include "url/url.h"

namespace {

// The colours are packed with red in the top byte and alpha in the lowest, so 0xFF0000FF is opaque
// red. kBlack doubles as the "no rule applied" answer, because that is what colorOf reads when
// nothing sets a colour.
constexpr uint32_t kRed = 0xFF0000FF, kGreen = 0x00FF00FF, kBlue = 0x0000FFFF, kBlack = 0x000000FF;
constexpr uint16_t kImportant = edr_style_flag::kImportant;

class StyleCascade : public StyleDocTest {
 protected:
  // The colour of a group styled under a chain of contexts made for its ancestors below the root.
  uint32_t colourAt(Edr_Object *g) {
    // Walking up the parents and inserting at the front leaves the outermost ancestor first. For
    // root, div, p the chain is {div, p}; the root is left out because its own context is made
    // separately as the start.
    std::vector<Edr_Object *> chain;
    for (Edr_Object *o = g; o != nullptr && o != root_; o = o->parent) chain.insert(chain.begin(), o);
    Edr_Style_Context *c = context(nullptr, root_);
    for (Edr_Object *o : chain) {
      Edr_Style_Context *child = context(c, o);
      // The parent can be released as soon as the child exists, since the child holds its own
      // reference on it. Only the innermost context is then left to release at the end.
      Edr_Style_Context_destroy(c);
      c = child;
    }
    // The colour is read before the release, because a released context may be recycled for
    // another group.
    uint32_t colour = colorOf(c);
    Edr_Style_Context_destroy(c);
    return colour;
  }
};

TEST_F(StyleCascade, SpecificityOriginsAndImportance) {
  // Origins are 0 for local, 1 for user and 2 for author, and they index the sheets array below.
  // The type rule gives red, the style-name rule green and the group's own rule blue, so the
  // colour that comes out names the winner.
  struct Case {
    const char *name;
    int32_t typeOrigin;  // sheet of the type rule
    uint16_t typeFlags;
    int32_t nameOrigin;  // sheet of the style-name rule
    uint16_t nameFlags;
    bool inlineRule;
    uint16_t inlineFlags;
    uint32_t expected;
    bool asAttributeRule = false;  // the group's own value comes from its attribute style rule instead
  } cases[] = {
      {"inline beats both sheets", 0, 0, 0, 0, true, 0, kBlue},
      {"important style name beats plain inline", 0, 0, 0, kImportant, true, 0, kGreen},
      {"style name beats type", 0, 0, 0, 0, false, 0, kGreen},
      {"important type beats style name", 0, kImportant, 0, 0, false, 0, kRed},
      {"author beats local", 2, 0, 0, 0, false, 0, kRed},
      {"user important survives author important", 1, kImportant, 2, kImportant, false, 0, kRed},
      {"author important replaces local important", 0, kImportant, 2, kImportant, false, 0, kGreen},
      {"important inline beats important author", 2, kImportant, 2, kImportant, true, kImportant, kBlue},
      {"user important survives important inline", 1, kImportant, 0, 0, true, kImportant, kRed},
      {"user important survives an important attribute rule", 1, kImportant, 0, 0, true, kImportant, kRed, true},
      {"important inline beats a plain user value", 1, 0, 0, 0, true, kImportant, kBlue},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs an empty document, or the sheets of the case before would still take part.
    // Tearing down first and setting up after keeps the calls paired with the ones the test
    // framework makes around the body.
    TearDown();
    SetUp();
    Edr_StyleSheet *sheets[3] = {nullptr, nullptr, nullptr};
    // When both rules have the same origin they share one sheet, and the weight alone separates
    // them. With different origins each gets its own sheet.
    for (int32_t origin : {c.typeOrigin, c.nameOrigin})
      if (sheets[origin] == nullptr) sheets[origin] = attachSheet(origin);
    // The type rule weighs 1 and the style-name rule 11, so within one origin green wins. In
    // "author beats local" the red rule of weight 1 sits in sheet 2 and the green one of weight 11
    // in sheet 0, yet red wins: origin is decided before specificity.
    addSheetRule(sheets[c.typeOrigin], {"p"}, 1, {color(kRed, c.typeFlags)});
    addSheetRule(sheets[c.nameOrigin], {"p.a"}, 11, {color(kGreen, c.nameFlags)});
    Edr_Object *parent = group(root_, "div");
    Edr_Object *p = group(parent, "p", {".a"});
    // The last argument is true for the inline rule and false for the attribute style rule, hence
    // the negation.
    if (c.inlineRule) setGroupRule(p, rule({color(kBlue, c.inlineFlags)}), !c.asAttributeRule);
    EXPECT_EQ(colourAt(p), c.expected);
  }
}

TEST_F(StyleCascade, SingleStyleNameAndIdSelectors) {
  Edr_StyleSheet *s = attachSheet(0);
  addSheetRule(s, {".note"}, 10, {color(kGreen)});
  addSheetRule(s, {"#a1"}, 100, {length(Edr_Style_PropertyType_MarginTop, 7)});
  Edr_Object *p = group(root_, "p", {".note"}, "a1");
  Edr_Style_Context *c = context(nullptr, p);
  EXPECT_EQ(colorOf(c), kGreen);
  EXPECT_EQ(numberOf(c, Edr_Style_PropertyType_MarginTop), 7);
  EXPECT_TRUE(Edr_Style_isExplicitProperty(c, Edr_Style_PropertyType_MarginTop) == 0);  // a class-2 value
  // The value is held by the context even though it does not count as explicit. A value from the
  // group's attribute rule does count, as GroupRulesApplyWithoutAnySheet checks.
  EXPECT_TRUE(Edr_Style_Context_hasAllocatedProperty(c, Edr_Style_PropertyType_MarginTop));
  Edr_Style_Context_destroy(c);
}

// Names that follow each other in a selector list mean "descendant of"; ">" and "+" are entries of
// their own between two names.
TEST_F(StyleCascade, Combinators) {
  Edr_StyleSheet *s = attachSheet(0);
  addSheetRule(s, {"div", "p"}, 2, {color(kRed)});
  addSheetRule(s, {"ul", ">", "li"}, 2, {color(kGreen)});
  addSheetRule(s, {"h1", "+", "h2"}, 2, {color(kBlue)});
  Edr_Object *div = group(root_, "div");
  Edr_Object *span = group(div, "span");
  // This p is a grandchild of the div, with a span between, so it shows that the descendant rule
  // survives a level that matches nothing.
  Edr_Object *deep = group(span, "p");
  Edr_Object *near = group(div, "p");
  Edr_Object *outside = group(root_, "p");
  EXPECT_EQ(colourAt(deep), kRed);
  EXPECT_EQ(colourAt(near), kRed);
  EXPECT_EQ(colourAt(outside), kBlack);

  Edr_Object *ul = group(root_, "ul");
  Edr_Object *li = group(ul, "li");
  // The parent of this li is the ol. The ul is still an ancestor, so a child rule wrongly treated
  // as a descendant rule would turn it green.
  Edr_Object *inner = group(group(ul, "ol"), "li");
  EXPECT_EQ(colourAt(li), kGreen);
  EXPECT_EQ(colourAt(inner), kBlack);

  // Siblings are styled in order under one parent context, as layout does.
  Edr_Object *sec = group(root_, "section");
  Edr_Object *h1 = group(sec, "h1");
  Edr_Object *first = group(sec, "h2");
  Edr_Object *second = group(sec, "h2");
  // colourAt makes contexts for ancestors alone and would never style the h1, so the "+" rule is
  // tested with contexts made by hand. The first h2 follows the h1 and turns blue; the second
  // follows an h2 and stays black.
  Edr_Style_Context *pc = context(nullptr, root_);
  Edr_Style_Context *sc = context(pc, sec);
  Edr_Style_Context *c1 = context(sc, h1);
  Edr_Style_Context *c2 = context(sc, first);
  Edr_Style_Context *c3 = context(sc, second);
  EXPECT_EQ(colorOf(c1), kBlack);
  EXPECT_EQ(colorOf(c2), kBlue);
  EXPECT_EQ(colorOf(c3), kBlack);
  for (Edr_Style_Context *c : {c1, c2, c3, sc, pc}) Edr_Style_Context_destroy(c);
}

TEST_F(StyleCascade, ALargeDictionaryHandsOutNoAtomThatReadsAsACombinator) {
  // A document with a hundred thousand names: the subject's type gets the atom right after them.
  for (uint32_t subject : {100000u, 100001u}) {
    SCOPED_TRACE(subject);
    TearDown();
    SetUp();
    std::string seed;
    char name[16];
    // Filling the dictionary with subject - 1 names uses up atoms 1 to subject - 1. For 100000 the
    // names run from a0000001 to a0099999, each eight characters, so they fit the buffer with
    // their terminator.
    for (uint32_t i = 1; i < subject; i++) {
      std::snprintf(name, sizeof name, "a%07u", i);
      // The length is one more than strlen so that the terminating NUL is copied too; it separates
      // the names in the seed.
      seed.append(name, std::strlen(name) + 1);
    }
    // One more NUL after the last name's own makes an empty entry, which ends the list.
    seed.push_back('\0');
    ASSERT_EQ(Edr_setStringDictionary(doc_, Ustrdict_create(seed.data())), 0);
    // This lookup has to come before any other new name is used. If the rule below were added
    // first, its "div" could take the atom that is meant for "b".
    ASSERT_EQ(atom("b"), subject);
    addSheetRule(attachSheet(0), {"div", "b"}, 2, {color(kGreen)});
    Edr_Object *div = group(root_, "div");
    Edr_Object *span = group(div, "span");
    Edr_Object *b = group(span, "b");
    // The span is under the div but is not the subject, so it must stay black. The b lies one
    // level deeper, so it turns green only if the rule is read as a plain descendant rule.
    EXPECT_EQ(colourAt(span), kBlack);
    EXPECT_EQ(colourAt(b), kGreen);
  }
}

TEST_F(StyleCascade, ChildCombinatorUnderNestedGroupsOfTheSameType) {
  // The outer div's child rule is dropped by the inner div, which must start it again for its own child.
  Edr_StyleSheet *s = attachSheet(0);
  addSheetRule(s, {"div", ">", "p"}, 2, {color(kGreen)});
  Edr_Object *inner = group(group(root_, "div"), "div");
  EXPECT_EQ(colourAt(group(inner, "p")), kGreen);
}

TEST_F(StyleCascade, FirstChild) {
  Edr_StyleSheet *s = attachSheet(0);
  addSheetRule(s, {"li"}, 2, {color(kRed)}, edr_pseudo::kFirstChild);
  // There is no em in this tree, so the rule must colour neither li. Matching its first part alone
  // gives no value.
  addSheetRule(s, {"li", "em"}, 2, {color(kGreen)});
  Edr_Object *ul = group(root_, "ul");
  Edr_Object *a = group(ul, "li"), *b = group(ul, "li");
  Edr_Style_Context *root = context(nullptr, root_);
  Edr_Style_Context *list = context(root, ul);
  Edr_Style_Context *ca = context(list, a);
  Edr_Style_Context *cb = context(list, b);
  EXPECT_EQ(colorOf(ca), kRed);
  EXPECT_EQ(colorOf(cb), kBlack);
  for (Edr_Style_Context *c : {ca, cb, list, root}) Edr_Style_Context_destroy(c);
}

TEST_F(StyleCascade, PseudoClassOnAnAncestorNode) {
  Edr_StyleSheet *s = attachSheet(0);
  Edr_StyleRule *r = rule({color(kGreen)});
  // The rule is put together selector by selector so that the pseudo-class belongs to the li and
  // not to the em, which is the subject.
  ASSERT_EQ(Edr_StyleRule_addSelector(r, atom("li"), edr_pseudo::kFirstChild, 1), 0);
  ASSERT_EQ(Edr_StyleRule_addSelector(r, atom("em"), 0, 1), 0);
  ASSERT_EQ(Edr_StyleSheet_addRule(s, &r), 0);
  Edr_Object *ul = group(root_, "ul");
  Edr_Object *a = group(ul, "li"), *b = group(ul, "li");
  Edr_Object *ea = group(a, "em"), *eb = group(b, "em");
  Edr_Style_Context *root = context(nullptr, root_);
  Edr_Style_Context *list = context(root, ul);
  Edr_Style_Context *ca = context(list, a);
  Edr_Style_Context *cea = context(ca, ea);
  Edr_Style_Context *cb = context(list, b);
  // This em is itself the first child of its li, but that li is the second in the list. Black here
  // shows that the pseudo-class is tested on the li.
  Edr_Style_Context *ceb = context(cb, eb);
  EXPECT_EQ(colorOf(cea), kGreen);
  EXPECT_EQ(colorOf(ceb), kBlack);
  for (Edr_Style_Context *c : {cea, ceb, ca, cb, list, root}) Edr_Style_Context_destroy(c);
}

TEST_F(StyleCascade, TableCellDisplayIsLocked) {
  Edr_StyleSheet *local = attachSheet(0);
  Edr_StyleSheet *author = attachSheet(2);
  // By origin alone the author's Block would replace this local value, so the cell display
  // survives because of the lock and not through the order of the cascade.
  addSheetRule(local, {"td"}, 1, {keyword(Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_TableCell)});
  addSheetRule(author, {"td"}, 1, {keyword(Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_Block)});
  Edr_Object *td = group(group(root_, "tr"), "td");
  Edr_Style_Context *root = context(nullptr, root_);
  Edr_Style_Context *tr = context(root, td->parent);
  Edr_Style_Context *c = context(tr, td);
  EXPECT_EQ(valueOf(c, Edr_Style_PropertyType_Display), Edr_Style_PropertyValue_TableCell);
  for (Edr_Style_Context *x : {c, tr, root}) Edr_Style_Context_destroy(x);
  // None still hides the cell.
  addSheetRule(author, {"td"}, 2, {keyword(Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_None)});
  // The contexts are made afresh so that the cascade runs with the added rule. Its weight of 2
  // puts it above the author's Block rule of weight 1.
  root = context(nullptr, root_);
  tr = context(root, td->parent);
  c = context(tr, td);
  EXPECT_EQ(valueOf(c, Edr_Style_PropertyType_Display), Edr_Style_PropertyValue_None);
  for (Edr_Style_Context *x : {c, tr, root}) Edr_Style_Context_destroy(x);
}

TEST_F(StyleCascade, InheritTakesTheParentsValueAndBlackAtTheRoot) {
  attachSheet(0);
  Edr_Object *top = group(root_, "div");
  setGroupRule(top, rule({color(kRed)}));
  Edr_Object *child = group(top, "p");
  setGroupRule(child, rule({keyword(Edr_Style_PropertyType_Color, Edr_Style_PropertyValue_Inherit),
                            keyword(Edr_Style_PropertyType_MarginTop, Edr_Style_PropertyValue_Inherit)}));
  Edr_Style_Context *ct = context(nullptr, top);
  Edr_Style_Context *cc = context(ct, child);
  EXPECT_EQ(colorOf(cc), kRed);
  // The same group is styled without a parent context. Inheritance follows the context passed in
  // and not the tree, so the red of the div is out of reach and colour falls back to black.
  Edr_Style_Context *alone = context(nullptr, child);
  EXPECT_EQ(colorOf(alone), kBlack);
  // The Inherit keyword must not be left standing when there is no parent: the margin reads as a
  // length.
  EXPECT_EQ(valueOf(alone, Edr_Style_PropertyType_MarginTop), Edr_Style_PropertyValue_Kind_Length);
  for (Edr_Style_Context *c : {alone, cc, ct}) Edr_Style_Context_destroy(c);
}

TEST_F(StyleCascade, GroupRulesApplyWithoutAnySheet) {
  // Direct formatting is never lost, whether or not the document has a sheet.
  Edr_Object *p = group(root_, "p");
  setGroupRule(p, rule({color(kGreen)}));
  Edr_Object *q = group(root_, "");
  setGroupRule(q, rule({length(Edr_Style_PropertyType_MarginLeft, 99)}), false);
  Edr_Style_Context *cp = context(nullptr, p);
  Edr_Style_Context *cq = context(nullptr, q);
  EXPECT_EQ(colorOf(cp), kGreen);
  EXPECT_EQ(numberOf(cq, Edr_Style_PropertyType_MarginLeft), 99);
  // A value from the attribute rule is explicit, unlike the sheet value checked in
  // SingleStyleNameAndIdSelectors.
  EXPECT_TRUE(Edr_Style_isExplicitProperty(cq, Edr_Style_PropertyType_MarginLeft));
  Edr_Style_Context_destroy(cp);
  Edr_Style_Context_destroy(cq);
}

TEST_F(StyleCascade, AttributeRuleSitsBetweenUserAndAuthorSheets) {
  Edr_StyleSheet *user = attachSheet(1);
  Edr_StyleSheet *author = attachSheet(2);
  addSheetRule(user, {"p"}, 1, {color(kRed), length(Edr_Style_PropertyType_MarginTop, 1)});
  addSheetRule(author, {"p"}, 1, {length(Edr_Style_PropertyType_MarginTop, 3)});
  Edr_Object *p = group(root_, "p");
  // Margin-top is 1 in the user sheet, 2 here and 3 in the author sheet, so 3 shows that the
  // author sheet comes after this rule. Colour is set by the user sheet and here, and blue shows
  // that this rule comes after the user sheet.
  setGroupRule(p, rule({color(kBlue), length(Edr_Style_PropertyType_MarginTop, 2)}), false);
  Edr_Style_Context *c = context(nullptr, p);
  EXPECT_EQ(colorOf(c), kBlue);
  EXPECT_EQ(numberOf(c, Edr_Style_PropertyType_MarginTop), 3);
  Edr_Style_Context_destroy(c);
}

TEST_F(StyleCascade, ReadingResolvesSameAsColorAndDefault) {
  Edr_Object *p = group(root_, "p");
  setGroupRule(p, rule({color(kGreen), keyword(Edr_Style_PropertyType_MarginTop, Edr_Style_PropertyValue_Default)}));
  Edr_Style_Context *c = context(nullptr, p);
  Edr_Style_Property data;
  // Nothing sets a border colour on this group. Reading it yields the group's own colour, already
  // resolved to a colour value.
  EXPECT_EQ(Edr_Style_getProperty(c, Edr_Style_PropertyType_BorderTopColor, nullptr, data.data.bytes),
            Edr_Style_PropertyValue_Kind_Color);
  EXPECT_EQ(Edr_Style_Color_getRgba(&data.data.color), kGreen);
  EXPECT_EQ(valueOf(c, Edr_Style_PropertyType_MarginTop), Edr_Style_PropertyValue_Kind_Length);
  EXPECT_EQ(Edr_Style_getProperty(c, kEdrStyle_SlotCount, nullptr, nullptr), 0);
  Edr_StyleRule *single = rule({color(kRed)});
  // From here reads are answered by this one rule. Margin-top, which the rule lacks, therefore
  // reads as 0 instead of the length seen above.
  Edr_Style_Context_useSingleRule(c, single);
  EXPECT_EQ(colorOf(c), kRed);
  EXPECT_EQ(valueOf(c, Edr_Style_PropertyType_MarginTop), 0);
  // Passing null ends the single-rule reading, and that is done before the rule is destroyed. The
  // green found by getProperties below shows that the context's own values are back.
  Edr_Style_Context_useSingleRule(c, nullptr);
  Edr_StyleRule_destroy(single);
  int32_t ids[] = {Edr_Style_PropertyType_Color, Edr_Style_PropertyType_FontFamily};
  Edr_StyleRule *got = nullptr;
  ASSERT_EQ(Edr_Style_getProperties(c, ids, 2, &got), 0);
  EXPECT_EQ(Edr_Style_Color_getRgba(&Edr_StyleRule_getProperty(got, Edr_Style_PropertyType_Color)->data.color), kGreen);
  // No rule here sets a family, so the ten characters are those of the default family name:
  // getProperties also fills in values the group does not set.
  EXPECT_EQ(Edr_StyleRule_getProperty(got, Edr_Style_PropertyType_FontFamily)->data.string.length, 10);
  Edr_StyleRule_destroy(got);
  Edr_Style_Context_destroy(c);
}

TEST_F(StyleCascade, CacheRecyclesReleasedContexts) {
  Edr_Object *p = group(root_, "p");
  setGroupRule(p, rule({color(kGreen)}));
  Edr_Style_Context *c = context(nullptr, p);
  // One reference belongs to the caller and one to the cache. That second one keeps c readable
  // after the release below.
  EXPECT_EQ(c->referenceCount, 2);
  Edr_Style_Context_destroy(c);
  EXPECT_EQ(c->referenceCount, 1);
  Edr_Style_Context *again = context(nullptr, nullptr);
  // The cache hands out the context that was just released instead of making a new one. The checks
  // that follow make sure nothing of the earlier group is left in it.
  EXPECT_EQ(again, c);
  EXPECT_EQ(again->ownCount, 0u);
  EXPECT_EQ(again->object, nullptr);
  EXPECT_EQ(colorOf(again), kBlack);
  Edr_Style_Context_destroy(again);
  Edr_StyleData_destroyCache(doc_->styleData);
  EXPECT_EQ(doc_->styleData->cache, nullptr);
}

TEST_F(StyleCascade, AChildHoldsOneReferenceOnItsParentWhetherOrNotItIsMatched) {
  Edr_Object *p = group(root_, "p");
  Edr_Object *named = group(p, "span");
  Edr_Object *plain = group(p, "");
  Edr_Object *ruled = group(p, "");
  setGroupRule(ruled, rule({color(kGreen)}));
  Edr_Style_Context *parent = context(nullptr, p);
  // The children are held, so that none is recycled (letting its parent go) for the next.
  std::vector<Edr_Style_Context *> held;
  // The cast gives all four entries one type, without which the braced list could not be deduced.
  // The null entry stands for a context that has a parent but no group.
  for (Edr_Object *child : {named, plain, ruled, static_cast<Edr_Object *>(nullptr)}) {
    SCOPED_TRACE(child == named ? "named" : child == plain ? "plain" : child == ruled ? "ruled" : "no group");
    int32_t before = parent->referenceCount;
    Edr_Style_Context *c = context(parent, child);
    ASSERT_NE(c, nullptr);
    held.push_back(c);
    EXPECT_EQ(c->parent, parent);
    EXPECT_EQ(parent->referenceCount, before + 1);
  }
  // Two references are the caller's and the cache's, and four come from the held children.
  EXPECT_EQ(parent->referenceCount, 2 + 4);
  for (Edr_Style_Context *c : held) Edr_Style_Context_destroy(c);
  Edr_Style_Context_destroy(parent);
  Edr_StyleData_destroyCache(doc_->styleData);
}

TEST_F(StyleCascade, RecycledContextsGiveEveryGroupItsOwnText) {
  // Contexts are taken again from the cache and the texts of their strings go to later copies: groups whose
  // family names are longer, shorter and equal, several times over and with a sheet rule overridden, each read
  // their own.
  const std::u16string names[] = {u"A", u"Liberation Sans Narrow", u"Carlito", u"Carlito", u"",
                                  u"A much longer family name than any before it", u"Mono"};
  Edr_StyleSheet *sheet = attachSheet(0);
  auto family = [](const std::u16string &name) {
    Edr_Style_Property p;
    Edr_Style_initialiseProperty(&p);
    Edr_Style_setPropertyString(&p, Edr_Style_PropertyType_FontFamily, const_cast<char16_t *>(name.c_str()),
                                static_cast<int64_t>(name.size()));
    return p;
  };
  addSheetRule(sheet, {"p"}, 1, {family(u"From the sheet")});
  auto familyOf = [](Edr_Style_Context *c) {
    Edr_Style_Property p;
    Edr_Style_getProperty(c, Edr_Style_PropertyType_FontFamily, nullptr, p.data.bytes);
    // The text is taken by its stored length and does not rely on a terminator.
    return std::u16string(p.data.string.text, static_cast<size_t>(p.data.string.length));
  };
  // Later rounds draw on contexts released in the earlier ones, so leftover text from another
  // group would show up here.
  for (int round = 0; round < 3; round++) {
    std::vector<Edr_Style_Context *> held;
    for (const std::u16string &name : names) {
      Edr_Object *p = group(root_, "p");
      setGroupRule(p, rule({family(name)}));
      Edr_Style_Context *c = context(nullptr, p);
      EXPECT_EQ(familyOf(c), name) << round;
      // Every other context stays while the next ones are made.
      if (held.size() % 2 == 0) {
        // Indices 0, 2, 4 and 6 are kept and 1, 3 and 5 released. The null stored for a released
        // one keeps held[i] in step with names[i] for the second check.
        held.push_back(c);
      } else {
        Edr_Style_Context_destroy(c);
        held.push_back(nullptr);
      }
    }
    for (size_t i = 0; i < held.size(); i++) {
      if (held[i] == nullptr) continue;
      // The held contexts are read again after all the later ones were made, which catches a
      // recycled text being overwritten while still in use.
      EXPECT_EQ(familyOf(held[i]), names[i]) << round;
      Edr_Style_Context_destroy(held[i]);
    }
  }
}

TEST_F(StyleCascade, NonGroupsAreRefused) {
  Edr_Object *text = nullptr;
  ASSERT_EQ(Edr_Primitive_text(doc_, root_, Edr_InsertPosition_LastChild, &text, u"x", 1), 0);
  // The pointer starts as a non-null dummy so that the null check below proves the failing call
  // clears it.
  Edr_Style_Context *c = reinterpret_cast<Edr_Style_Context *>(1);
  EXPECT_EQ(Edr_Style_Context_create(doc_, &c, nullptr, text), 0x1402);
  EXPECT_EQ(c, nullptr);
  Edr_Obj_releaseHandle(doc_, text);
}

TEST_F(StyleCascade, TheRootStartsNoCompoundRule) {
  Edr_StyleSheet *s = attachSheet(0);
  addSheetRule(s, {"html", "p"}, 2, {color(kRed)});
  Edr_Object *html = group(root_, "html");
  Edr_Object *p = group(html, "p");
  // The html group is styled with no parent context, which makes it the root of the chain, and
  // there it does not start the "html p" rule. This is why the tests of compound rules begin with
  // a context for root_ and hang the other contexts below it.
  Edr_Style_Context *ch = context(nullptr, html);
  Edr_Style_Context *cp = context(ch, p);
  EXPECT_EQ(colorOf(cp), kBlack);
  Edr_Style_Context_destroy(cp);
  Edr_Style_Context_destroy(ch);
}

TEST_F(StyleCascade, SiblingReuse) {
  Edr_Object *div = group(root_, "div");
  Edr_Object *a = group(div, "p", {".x"});
  Edr_Object *b = group(div, "p", {".x"});
  Edr_Object *c = group(div, "p", {".y"});
  setGroupRule(a, rule({color(kRed)}));
  setGroupRule(b, rule({color(kRed)}));
  Edr_Style_Context *parent = context(nullptr, div);
  Edr_Style_Context *ca = context(parent, a);
  // The call takes over the reference in prev and clears the pointer, so an extra one is made here
  // to keep ca valid for the comparisons.
  Edr_Style_Context *prev = Edr_Style_Context_newRef(ca);
  Edr_Style_Context *cb = nullptr;
  ASSERT_EQ(Edr_Style_Context_createReuse(doc_, &cb, parent, b, &prev, a), 0);
  EXPECT_EQ(cb, ca);
  EXPECT_EQ(prev, nullptr);
  // The reference in cb moves on as the next prev, which is why cb is not destroyed before it is
  // overwritten further down.
  prev = cb;
  Edr_Style_Context *cc = nullptr;
  // The third group differs in its style name and has no rule of its own. Reusing the sibling's
  // context would wrongly give it red.
  ASSERT_EQ(Edr_Style_Context_createReuse(doc_, &cc, parent, c, &prev, b), 0);
  EXPECT_NE(cc, ca);
  EXPECT_EQ(colorOf(cc), kBlack);
  Edr_Style_Context_destroy(cc);
  doc_->docType = Edr_Style_PropertyValue_Html;  // markup documents restyle every sibling
  prev = Edr_Style_Context_newRef(ca);
  ASSERT_EQ(Edr_Style_Context_createReuse(doc_, &cb, parent, b, &prev, a), 0);
  EXPECT_NE(cb, ca);
  Edr_Style_Context_destroy(cb);
  Edr_Style_Context_destroy(ca);
  Edr_Style_Context_destroy(parent);
}

TEST_F(StyleCascade, UniversalSelectorForDomGroups) {
  Edr_StyleSheet *s = attachSheet(2);
  addSheetRule(s, {"*"}, 0, {length(Edr_Style_PropertyType_PaddingTop, 4)});
  Edr_Object *p = group(root_, "p");
  Edr_Style_Context *c = context(nullptr, p);
  EXPECT_EQ(numberOf(c, Edr_Style_PropertyType_PaddingTop), 4);
  Edr_Style_Context_destroy(c);
}

TEST_F(StyleCascade, AfterContent) {
  Edr_StyleSheet *s = attachSheet(2);
  addSheetRule(s, {"q"}, 1, {color(kRed)}, edr_pseudo::kAfter);
  Edr_Object *q = group(root_, "q");
  Edr_Style_Context *root = context(nullptr, root_);
  Edr_Style_Context *c = context(root, q);
  EXPECT_TRUE(Edr_Style_Context_hasAfterPseudoElem(c));
  // The rule is meant for the generated content, so the q itself must not take its colour.
  EXPECT_EQ(colorOf(c), kBlack);
  Edr_Style_Context *after = nullptr;
  ASSERT_EQ(Edr_Style_Context_createAfterPseudo(doc_, c, q, &after), 0);
  // There is a single reference, the caller's, where a context from the ordinary path has a second
  // one held by the cache.
  EXPECT_EQ(after->referenceCount, 1);
  EXPECT_EQ(colorOf(after), kRed);
  for (Edr_Style_Context *x : {after, c, root}) Edr_Style_Context_destroy(x);
}

TEST_F(StyleCascade, LimitedContextsComputeOneProperty) {
  Edr_Object *p = group(root_, "p");
  setGroupRule(p, rule({color(kRed), length(Edr_Style_PropertyType_MarginTop, 9)}));
  int32_t filter = Edr_Style_PropertyType_MarginTop;
  Edr_Style_Context *c = nullptr;
  ASSERT_EQ(Edr_Style_Context_createLimited(doc_, &filter, &c, nullptr, p), 0);
  EXPECT_EQ(numberOf(c, Edr_Style_PropertyType_MarginTop), 9);
  // The group's rule does set red, but colour is outside the filter and reads as if it were unset.
  EXPECT_EQ(colorOf(c), kBlack);
  Edr_Style_Context_destroy(c);
}

TEST_F(StyleCascade, CopyOnWriteOrphanMergeAndFromObject) {
  Edr_Object *div = group(root_, "div");
  setGroupRule(div, rule({color(kRed), length(Edr_Style_PropertyType_LetterSpacing, 3)}));
  Edr_Object *p = group(div, "p");
  setGroupRule(p, rule({length(Edr_Style_PropertyType_MarginTop, 5)}));
  Edr_Style_Context *cd = context(nullptr, div);
  Edr_Style_Context *cp = context(cd, p);

  Edr_Style_Context *mine = Edr_Style_Context_newRef(cp);  // three references: copy on write copies
  // The copy replaces mine and the extra reference on cp is given up, so cp and mine can be
  // changed and released independently.
  ASSERT_EQ(Edr_Style_Context_copyAndRelease(&mine), 0);
  EXPECT_NE(mine, cp);
  EXPECT_EQ(numberOf(mine, Edr_Style_PropertyType_MarginTop), 5);
  // The copy must have its own property storage. With a shared slot, the 50 applied below would
  // also change the 5 that cp reads.
  EXPECT_NE(mine->slots[Edr_Style_PropertyType_MarginTop], cp->slots[Edr_Style_PropertyType_MarginTop]);
  Edr_Style_Property big = length(Edr_Style_PropertyType_MarginTop, 50);
  ASSERT_EQ(Edr_Style_applyProperty(mine, &big), 0);
  EXPECT_EQ(numberOf(mine, Edr_Style_PropertyType_MarginTop), 50);
  EXPECT_EQ(numberOf(cp, Edr_Style_PropertyType_MarginTop), 5);

  // Detaching must not lose what came through the parent: red and the letter spacing of 3 were set
  // on the div alone and have to be carried into mine.
  ASSERT_EQ(Edr_Style_Context_orphan(mine, nullptr), 0);
  EXPECT_EQ(mine->parent, nullptr);
  EXPECT_EQ(colorOf(mine), kRed);
  EXPECT_EQ(numberOf(mine, Edr_Style_PropertyType_LetterSpacing), 3);

  Edr_Style_Context *blank = context(nullptr, nullptr);
  ASSERT_EQ(Edr_Style_Context_merge(blank, cd), 0);
  EXPECT_EQ(colorOf(blank), kRed);
  Edr_Style_Context_destroy(blank);

  Edr_Style_Context *plain = nullptr;
  ASSERT_EQ(Edr_Style_Context_createFromObject(doc_, &plain, p), 0);
  EXPECT_EQ(numberOf(plain, Edr_Style_PropertyType_MarginTop), 5);
  EXPECT_EQ(colorOf(plain), kBlack);  // no parent, no sheets
  for (Edr_Style_Context *x : {plain, mine, cp, cd}) Edr_Style_Context_destroy(x);
}

TEST_F(StyleCascade, LinksAndVisitedLinks) {
  Edr_StyleSheet *s = attachSheet(2);
  addSheetRule(s, {"a"}, 1, {color(kBlue)}, edr_pseudo::kLink);
  addSheetRule(s, {"a"}, 1, {color(kRed)}, edr_pseudo::kVisited);
  Edr_Object *a = group(root_, "a");
  Url *url = Url_createFromUtf8("http://example.com/");
  ASSERT_EQ(Edr_Obj_setHyperlink(doc_, a, url, 0), 0);
  Edr_Object *b = group(root_, "a");
  ASSERT_EQ(Edr_Obj_setHyperlink(doc_, b, url, 1), 0);
  // The url is released before any styling, so the colours below depend on what the two groups
  // keep for themselves.
  Url_destroy(url);
  Edr_Object *plain = group(root_, "a");
  EXPECT_EQ(colourAt(a), kBlue);
  EXPECT_EQ(colourAt(b), kRed);
  // An a without a hyperlink is neither a link nor a visited link, so neither rule applies.
  EXPECT_EQ(colourAt(plain), kBlack);
}

TEST_F(StyleCascade, SheetChangesRebuildTheSortedRules) {
  Edr_StyleSheet *s = attachSheet(0);
  Edr_Object *p = group(root_, "p");
  // Styling once before the rule exists makes the document sort its rules early. The next check
  // then fails if adding a rule does not cause a new sort.
  EXPECT_EQ(colourAt(p), kBlack);
  addSheetRule(s, {"p"}, 1, {color(kGreen)});
  EXPECT_EQ(colourAt(p), kGreen);
  Edr_StyleSheet_setDisabled(s, 1);
  EXPECT_EQ(colourAt(p), kBlack);
}

}  // namespace

namespace {

class StyleCascadeThreads : public StyleDocTest {};

TEST_F(StyleCascadeThreads, ReadersStyleOneDocumentAtOnce) {
  // Layout and readers of computed styles make and release contexts of one document on several threads.
  Edr_StyleSheet *s = attachSheet(0);
  addSheetRule(s, {"div", "p"}, 2, {color(0xFF0000FF)});
  addSheetRule(s, {"div", ">", "span"}, 2, {color(0x00FF00FF)});
  Edr_Object *div = group(root_, "div");
  std::vector<Edr_Object *> paras, spans;
  for (int i = 0; i < 20; i++) {
    paras.push_back(group(div, "p"));
    spans.push_back(group(div, "span"));
  }
  int changed = 0;
  // The sheets stay locked from before the first thread starts until after the last has ended, so
  // the readers need to take nothing but the document's read lock.
  ASSERT_EQ(Edr_StyleSheets_lock(doc_, &changed), 0);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; t++)
    threads.emplace_back([&] {
      for (int round = 0; round < 50; round++) {
        ASSERT_EQ(Edr_readLockDocument(doc_), 0);
        Edr_Style_Context *top = nullptr, *dc = nullptr;
        ASSERT_EQ(Edr_Style_Context_create(doc_, &top, nullptr, root_), 0);
        ASSERT_EQ(Edr_Style_Context_create(doc_, &dc, top, div), 0);
        for (size_t i = 0; i < paras.size(); i++) {
          Edr_Style_Context *pc = nullptr, *sc = nullptr;
          ASSERT_EQ(Edr_Style_Context_create(doc_, &pc, dc, paras[i]), 0);
          ASSERT_EQ(Edr_Style_Context_create(doc_, &sc, dc, spans[i]), 0);
          // A mismatch adds 1 and a match 0. Four threads, 50 rounds and 40 groups make 8000
          // comparisons, and wrong must still be 0 after them.
          wrong += colorOf(pc) != 0xFF0000FFu;
          wrong += colorOf(sc) != 0x00FF00FFu;
          // Releasing inside the loop makes contexts available for recycling while other threads
          // are asking for theirs, which is the contention this test is after.
          Edr_Style_Context_destroy(pc);
          Edr_Style_Context_destroy(sc);
        }
        Edr_Style_Context_destroy(dc);
        Edr_Style_Context_destroy(top);
        ASSERT_EQ(Edr_readUnlockDocument(doc_), 0);
      }
    });
  // The threads use locals of this function by reference and rely on the sheet lock, so they must
  // be joined before the unlock and the final check.
  for (std::thread &t : threads) t.join();
  Edr_StyleSheets_unlock(doc_);
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
