// Normalising neighbouring runs, and the list marker in a group's inline rule.
#include <string>

#include "edr/clone.h"
#include "edr/groupstyle.h"
#include "edr/text.h"
#include "style_fixture.h"

namespace {

// Walks the sibling chain from firstChild and doesn't descend, so a test sees one level in order.
// The list is a snapshot: merging changes the chain, so it has to be taken after
// Edr_Obj_normalise.
std::vector<Edr_Object *> children(Edr_Object *g) {
  std::vector<Edr_Object *> out;
  for (Edr_Object *c = Edr_getGroupData(g)->firstChild; c != nullptr; c = c->next) out.push_back(c);
  return out;
}

class NormaliseTest : public StyleDocTest {
 protected:
  // Appends as the last child, so the order of calls is the order of siblings. The null check
  // covers a failed insertion, since EXPECT_EQ records the failure and carries on. The handle is
  // released before the return, so the caller gets a plain pointer with nothing to give back.
  Edr_Object *text(Edr_Object *parent, const std::u16string &s) {
    Edr_Object *t = nullptr;
    EXPECT_EQ(Edr_Primitive_text(doc_, parent, Edr_InsertPosition_LastChild, &t, s.data(), s.size()), 0);
    if (t != nullptr) Edr_Obj_releaseHandle(doc_, t);
    return t;
  }
  // Builds the string from the stored count and doesn't look for a terminator.
  static std::u16string textOf(Edr_Object *t) {
    const Edr_TextData *d = Edr_getTextData(t);
    return std::u16string(d->characters, static_cast<size_t>(d->count));
  }
};

TEST_F(NormaliseTest, ShortNeighbouringTextsBecomeOne) {
  Edr_Object *p = group(root_, "p");
  text(p, u"one ");
  text(p, u"two ");
  text(p, u"three");
  ASSERT_EQ(Edr_Obj_normalise(doc_, p), 0);
  std::vector<Edr_Object *> kids = children(p);
  ASSERT_EQ(kids.size(), 1u);
  EXPECT_EQ(textOf(kids[0]), u"one two three");
}

// The 600 characters and the single one stay apart, while the 13 characters of the test above end
// up in one text. The limit lies somewhere between; these tests don't pin it down.
TEST_F(NormaliseTest, ALongTextKeepsItsNeighbour) {
  Edr_Object *p = group(root_, "p");
  text(p, std::u16string(600, u'a'));
  text(p, u"b");
  ASSERT_EQ(Edr_Obj_normalise(doc_, p), 0);
  EXPECT_EQ(children(p).size(), 2u);
}

TEST_F(NormaliseTest, SpanGroupsMergeOnlyWhenTheySayTheSameThing) {
  // Both spans carry rules with equal content in each case, so the second span's style names are
  // the only difference that can decide the outcome.
  struct Case {
    const char *name;
    std::initializer_list<std::string> secondStyles;
    size_t groupsLeft;
  } cases[] = {
      {"same style names", {".k"}, 1},
      {"different style names", {".other"}, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Edr_Object *p = group(root_, "p");
    Edr_Object *a = group(p, "span", {".k"});
    Edr_Object *b = group(p, "span", c.secondStyles);
    Edr_StyleRule *shared = rule({color(0x112233FF)});
    Edr_StyleRule *copy = nullptr;
    // The copy is made before either rule is handed to a group. Each span gets a rule object of
    // its own, so a merge shows that equal content is enough.
    ASSERT_EQ(Edr_StyleRule_copy(&copy, shared), 0);
    setGroupRule(a, shared);
    setGroupRule(b, copy);
    text(a, u"x");
    text(b, u"y");
    ASSERT_EQ(Edr_Obj_normalise(doc_, p), 0);
    std::vector<Edr_Object *> spans = children(p);
    ASSERT_EQ(spans.size(), c.groupsLeft);
    // Merging the spans puts "x" and "y" side by side in one group. Finding a single "xy" there
    // shows that the children brought together are normalised too, not just the groups.
    if (c.groupsLeft == 1) {
      std::vector<Edr_Object *> inside = children(spans[0]);
      ASSERT_EQ(inside.size(), 1u) << "the moved texts merge in turn";
      EXPECT_EQ(textOf(inside[0]), u"xy");
    }
  }
}

TEST_F(NormaliseTest, GroupsOpeningWithAParagraphMarkAreNormalisedInsideOnly) {
  Edr_Object *p = group(root_, "p");
  Edr_Object *a = group(p, "span");
  Edr_Object *b = group(p, "span");
  // U+2029 is the paragraph mark. Without it the two spans would be alike, with no style names and
  // no rules, and could merge.
  text(a, u"\u2029");
  text(b, u"x");
  // "x" and "y" are short enough to merge, so finding both still there shows that b was left as it
  // was.
  text(b, u"y");
  ASSERT_EQ(Edr_Obj_normalise(doc_, p), 0);
  EXPECT_EQ(children(p).size(), 2u);
  EXPECT_EQ(children(b).size(), 2u) << "the walk moved on to the second group without looking into it";
}

class ListMarkerTest : public NormaliseTest {
 protected:
  // Returns null when the group has no inline rule. Otherwise the caller has to destroy the
  // result, and pointers to properties inside it must not be used after that.
  Edr_StyleRule *inlineRule(Edr_Object *g) {
    Edr_StyleRule *r = nullptr;
    EXPECT_EQ(Edr_Obj_getGroupInlineStyleRule(doc_, g, &r), 0);
    return r;
  }
};

TEST_F(ListMarkerTest, AMarkerReachesTheItemsComputedStyle) {
  Edr_Object *item = group(root_, "li");
  setGroupRule(item, rule({color(0x000000FF)}));
  // The call sets two properties: Display becomes ListItem, and ListStyleType holds a nested rule
  // with the marker's Content and FontFamily. The colour set beforehand shows that the existing
  // rule is extended, not replaced.
  ASSERT_EQ(Edr_Obj_modifyList(doc_, item, u"\u2022", u"Symbol", nullptr), 0);
  Edr_StyleRule *r = inlineRule(item);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(Edr_StyleRule_getPropertyValue(r, Edr_Style_PropertyType_Display), Edr_Style_PropertyValue_ListItem);
  EXPECT_NE(Edr_StyleRule_getProperty(r, Edr_Style_PropertyType_Color), nullptr) << "the rest of the rule stays";
  Edr_StyleRule_destroy(r);

  Edr_Style_Context *c = context(nullptr, item);
  ASSERT_NE(c, nullptr);
  Edr_Style_Property p;
  // The return value tells which kind of value was written into p. Only for the Rule kind may
  // data.pointer be read as an Edr_StyleRule.
  ASSERT_EQ(Edr_Style_getProperty(c, Edr_Style_PropertyType_ListStyleType, nullptr, p.data.bytes),
            Edr_Style_PropertyValue_Kind_Rule);
  const auto *marker = static_cast<const Edr_StyleRule *>(p.data.pointer);
  ASSERT_NE(marker, nullptr);
  const Edr_Style_Property *content = Edr_StyleRule_getProperty(marker, Edr_Style_PropertyType_Content);
  const Edr_Style_Property *font = Edr_StyleRule_getProperty(marker, Edr_Style_PropertyType_FontFamily);
  ASSERT_NE(content, nullptr);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(std::u16string(content->data.string.text, static_cast<size_t>(content->data.string.length)), u"\u2022");
  EXPECT_EQ(std::u16string(font->data.string.text, static_cast<size_t>(font->data.string.length)), u"Symbol");
  // The marker was reached through this context and is not destroyed separately, so the context
  // goes only after the last read of its strings.
  Edr_Style_Context_destroy(c);
}

TEST_F(ListMarkerTest, NoMarkerGivenRemovesTheListItem) {
  Edr_Object *item = group(root_, "li");
  // The item has no inline rule yet, so this call has to create one. A null font leaves FontFamily
  // out of the marker instead of storing an empty value.
  ASSERT_EQ(Edr_Obj_modifyList(doc_, item, u"-", nullptr, nullptr), 0);
  Edr_StyleRule *r = inlineRule(item);
  ASSERT_NE(r, nullptr);
  const Edr_Style_Property *type = Edr_StyleRule_getProperty(r, Edr_Style_PropertyType_ListStyleType);
  ASSERT_NE(type, nullptr);
  const auto *marker = static_cast<const Edr_StyleRule *>(type->data.pointer);
  EXPECT_EQ(Edr_StyleRule_getProperty(marker, Edr_Style_PropertyType_FontFamily), nullptr);
  Edr_StyleRule_destroy(r);

  // A new content replaces the old one and keeps the item.
  ASSERT_EQ(Edr_Obj_modifyList(doc_, item, u"*", nullptr, nullptr), 0);
  // The rule is fetched anew after each change, as the earlier one has been destroyed and type
  // pointed into it.
  r = inlineRule(item);
  type = Edr_StyleRule_getProperty(r, Edr_Style_PropertyType_ListStyleType);
  ASSERT_NE(type, nullptr);
  const Edr_Style_Property *content =
      Edr_StyleRule_getProperty(static_cast<const Edr_StyleRule *>(type->data.pointer), Edr_Style_PropertyType_Content);
  ASSERT_NE(content, nullptr);
  EXPECT_EQ(content->data.string.text[0], u'*');
  Edr_StyleRule_destroy(r);

  // Null content is what asks for removal. Display and ListStyleType were the only properties
  // here, so the rule itself disappears and the getter gives null.
  ASSERT_EQ(Edr_Obj_modifyList(doc_, item, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(inlineRule(item), nullptr) << "a rule left empty goes";

  // With other properties in the rule, only the list item's two go.
  setGroupRule(item,
               rule({color(0x000000FF), keyword(Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_ListItem)}));
  // This rule has Display but no ListStyleType, so removal also has to succeed when just one of
  // the two is present.
  ASSERT_EQ(Edr_Obj_modifyList(doc_, item, nullptr, nullptr, nullptr), 0);
  r = inlineRule(item);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(Edr_StyleRule_getProperty(r, Edr_Style_PropertyType_Display), nullptr);
  EXPECT_EQ(Edr_StyleRule_getProperty(r, Edr_Style_PropertyType_ListStyleType), nullptr);
  EXPECT_NE(Edr_StyleRule_getProperty(r, Edr_Style_PropertyType_Color), nullptr);
  Edr_StyleRule_destroy(r);
}

}  // namespace
