// Group styling: style names, the inline merge, attribute strings up the ancestors, W3C property strings,
// Style objects, the computed style of an object and the agent's properties.
#include "edr/groupstyle.h"

#include <functional>
#include <string>

#include "agents/agent_list.h"
#include "edr/docprops.h"
#include "pal/ustr.h"
#include "style_fixture.h"

namespace {

// Colours are packed as red, green, blue, alpha from the top byte down, so 0xFF0000FF is opaque
// red.
constexpr uint32_t kRed = 0xFF0000FF;
constexpr uint32_t kBlue = 0x0000FFFF;
// Also the colour the tests expect where no colour rule or Style object applies.
constexpr uint32_t kBlack = 0x000000FF;

// Wraps the calls that hand out memory, so tests compare plain values and have nothing to free.
// Objects made here go into handles_, and the tests do not release them.
class GroupStyleTest : public StyleDocTest {
 public:
  // The case tables reach the fixture through a pointer.
  using StyleDocTest::atom;
  using StyleDocTest::doc_;

  std::vector<uint32_t> styles(Edr_Object *g) {
    uint32_t *atoms = nullptr;
    EXPECT_EQ(Edr_Obj_getGroupStyles(doc_, g, &atoms), 0);
    std::vector<uint32_t> out;
    // The array ends with atom 0, and a group without names may give a null pointer, so both are
    // checked.
    for (uint32_t *a = atoms; a != nullptr && *a != 0; a++) out.push_back(*a);
    Pal_Mem_free(atoms);
    return out;
  }
  std::u16string styleString(Edr_Object *g) {
    char16_t *text = nullptr;
    EXPECT_EQ(Edr_Obj_getGroupStyleString(doc_, g, &text), 0);
    // Stands for a null result, which is how a group without style names reads.
    std::u16string s = text != nullptr ? text : u"<none>";
    Pal_Mem_free(text);
    return s;
  }
  Edr_Object *text(Edr_Object *parent, const std::u16string &s) {
    Edr_Object *t = nullptr;
    EXPECT_EQ(Edr_Primitive_text(doc_, parent, Edr_InsertPosition_LastChild, &t, s.data(), s.size()), 0);
    handles_.push_back(t);
    return t;
  }
  Edr_Object *styleObject(Edr_Object *parent, const Edr_Style_Property &p) {
    Edr_Object *s = nullptr;
    EXPECT_EQ(Edr_Primitive_style(doc_, parent, Edr_InsertPosition_LastChild, &s, &p), 0);
    handles_.push_back(s);
    return s;
  }
  // The colour the object's computed style gives it.
  uint32_t computedColor(Edr_Object *obj) {
    int changed = 0;
    // The document's read lock is taken first, then the style sheets' lock. The context is
    // destroyed while both are held, and they are released in reverse order.
    EXPECT_EQ(Edr_readLockDocument(doc_), 0);
    EXPECT_EQ(Edr_StyleSheets_lock(doc_, &changed), 0);
    Edr_Style_Context *c = nullptr;
    EXPECT_EQ(Edr_Obj_getComputedStyle(doc_, obj, nullptr, &c), 0);
    // 0 is fully transparent and equals none of the three colour constants, so a missing context
    // cannot pass for black.
    uint32_t rgba = c != nullptr ? colorOf(c) : 0;
    Edr_Style_Context_destroy(c);
    Edr_StyleSheets_unlock(doc_);
    Edr_readUnlockDocument(doc_);
    return rgba;
  }
};

TEST_F(GroupStyleTest, StyleNames) {
  // One row of the table. The steps run on a new group, then the style string and the number of
  // names are checked.
  struct Case {
    const char *name;
    // Takes the fixture as an argument because the lambdas capture nothing.
    std::function<void(GroupStyleTest *, Edr_Object *)> steps;
    std::u16string read;  // empty: the names are not dictionary strings
    size_t count;
  };
  const Case cases[] = {
      {"atoms 7, 3, 5 are kept ascending",
       [](GroupStyleTest *t, Edr_Object *g) {
         // Added as 7, 3, 5 and listed as 3, 5, 7: the order of the calls is not kept.
         for (uint32_t a : {7u, 3u, 5u}) EXPECT_EQ(Edr_Obj_setGroupStyle(t->doc_, g, a), 0);
         EXPECT_EQ(t->styles(g), (std::vector<uint32_t>{3, 5, 7}));
         // Atom 0 ends the list, so it cannot be a name. The call returns 0 but adds nothing, and
         // the count stays 3.
         EXPECT_EQ(Edr_Obj_setGroupStyle(t->doc_, g, 0), 0);
       },
       u"", 3},
      {"a repeated atom is listed twice",
       [](GroupStyleTest *t, Edr_Object *g) {
         uint32_t a = t->atom(".x");
         EXPECT_EQ(Edr_Obj_setGroupStyle(t->doc_, g, a), 0);
         // Adding does not look for the name first, so two calls with one atom give two entries.
         EXPECT_EQ(Edr_Obj_setGroupStyle(t->doc_, g, a), 0);
       },
       u"x x", 2},
      {"words are split at white space and read back with single spaces",
       [](GroupStyleTest *t, Edr_Object *g) {
         // The leading, doubled and trailing spaces make no empty names. The words are stored as
         // ".a" and ".b", and the full stops are left out when read back.
         const std::u16string s = u"  a  b ";
         EXPECT_EQ(Edr_Obj_setGroupStyleString(t->doc_, g, s.data(), s.size()), 0);
         EXPECT_EQ(t->styles(g), (std::vector<uint32_t>{t->atom(".a"), t->atom(".b")}));
       },
       u"a b", 2},
      {"only white space leaves no names",
       [](GroupStyleTest *t, Edr_Object *g) {
         EXPECT_EQ(Edr_Obj_setGroupStyleString(t->doc_, g, u"   ", 3), 0);
       },
       u"<none>", 0},
      {"a name given as text is interned with its full stop",
       [](GroupStyleTest *t, Edr_Object *g) {
         EXPECT_EQ(Edr_Obj_setGroupStyleChar(t->doc_, g, ".Background"), 0);
         int is = 0;
         EXPECT_EQ(Edr_Obj_hasStyle(t->doc_, g, ".Background", &is), 0);
         EXPECT_EQ(is, 1);
         EXPECT_EQ(Edr_Obj_isBackground(t->doc_, g, &is), 0);
         EXPECT_EQ(is, 0);  // "Background" without the full stop is another atom
       },
       u"Background", 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own group, so names from one case cannot reach the next.
    Edr_Object *g = group(root_, "p");
    c.steps(this, g);
    if (!c.read.empty()) {
      EXPECT_EQ(styleString(g), c.read);
    }
    EXPECT_EQ(styles(g).size(), c.count);
    uint32_t atom = 1;
    // Valid indexes run from 0 to count - 1. The index just past them is no error and gives atom
    // 0, which lets a caller loop until it sees 0.
    EXPECT_EQ(Edr_Obj_getGroupStyleByIndex(doc_, g, static_cast<int32_t>(c.count), &atom), 0);
    EXPECT_EQ(atom, 0u);
  }
  Edr_Object *t = text(root_, u"x");
  EXPECT_EQ(Edr_Obj_setGroupStyle(doc_, t, 3), edr_groupstyle::kNotGroup);
  // The object is a text here too, but it is the missing output that gets reported, with 16.
  EXPECT_EQ(Edr_Obj_getGroupStyleByIndex(doc_, t, 0, nullptr), 16);
  char16_t *none = nullptr;
  EXPECT_EQ(Edr_Obj_getGroupStyleString(doc_, group(root_, "p"), &none), 0);
  EXPECT_EQ(none, nullptr);
}

TEST_F(GroupStyleTest, AnInlineUpdateKeepsTheCurrentValuesAndAddsTheNewOnes) {
  Edr_Object *g = group(root_, "p");
  ASSERT_EQ(Edr_Obj_setGroupInlineStyleRule(
                doc_, g, rule({color(kBlue), length(Edr_Style_PropertyType_FontSize, 12 << 16)})),
            0);
  Edr_StyleRule *update = rule({color(kRed)});
  // The update is passed by address and used up: the pointer comes back null, so the caller has
  // nothing left to destroy.
  ASSERT_EQ(Edr_Obj_updateGroupInlineStyleRule(doc_, g, &update), 0);
  EXPECT_EQ(update, nullptr);
  Edr_StyleRule *now = nullptr;
  ASSERT_EQ(Edr_Obj_getGroupInlineStyleRule(doc_, g, &now), 0);
  ASSERT_NE(now, nullptr);
  // Both rules set a colour and the one already on the group wins: blue stays and the red from the
  // update is dropped.
  EXPECT_EQ(Edr_Style_Color_getRgba(&Edr_StyleRule_getProperty(now, Edr_Style_PropertyType_Color)->data.color), kBlue);
  EXPECT_EQ(Edr_StyleRule_getProperty(now, Edr_Style_PropertyType_FontSize)->data.number, 12 << 16);
  EXPECT_EQ(Edr_StyleRule_getProperty(now, Edr_Style_PropertyType_TextAlign), nullptr);
  // The getter's rule is the caller's to destroy, and now is reused for the next read.
  Edr_StyleRule_destroy(now);

  // The group has no alignment yet, so this time the value is added, beside the colour kept from
  // before.
  update = rule({keyword(Edr_Style_PropertyType_TextAlign, Edr_Style_PropertyValue_Center)});
  ASSERT_EQ(Edr_Obj_updateGroupInlineStyleRule(doc_, g, &update), 0);
  ASSERT_EQ(Edr_Obj_getGroupInlineStyleRule(doc_, g, &now), 0);
  EXPECT_EQ(Edr_StyleRule_getPropertyValue(now, Edr_Style_PropertyType_TextAlign), Edr_Style_PropertyValue_Center);
  EXPECT_NE(Edr_StyleRule_getProperty(now, Edr_Style_PropertyType_Color), nullptr);
  Edr_StyleRule_destroy(now);

  // Starts at 1, so the 0 shows that the getter wrote its result for a plain group.
  int visible = 1;
  EXPECT_EQ(Edr_Obj_Internal_getVisibility(doc_, group(root_, "p"), &visible), 0);
  EXPECT_EQ(visible, 0);
  Edr_Object *t = text(root_, u"x");
  EXPECT_EQ(Edr_Obj_setGroupInlineStyleRule(doc_, t, rule({color(kRed)})), edr_groupstyle::kNotGroup);
}

TEST_F(GroupStyleTest, AttributeStringsAreFoundUpTheAncestors) {
  Edr_Object *grand = group(root_, "table");
  Edr_Object *parent = group(grand, "tr");
  Edr_Object *leaf = text(parent, u"cell");
  ASSERT_EQ(Edr_Obj_setPropertyString(doc_, grand, Edr_Style_PropertyType_Content, u"summary"), 0);
  // The search starts at the text, finds nothing on the tr and takes the value from the table two
  // levels up. The string returned is the caller's to free.
  char16_t *found = Edr_Obj_getPropertyString(doc_, leaf, Edr_Style_PropertyType_Content);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(std::u16string(found), u"summary");
  Pal_Mem_free(found);
  EXPECT_EQ(Edr_Obj_getPropertyString(doc_, leaf, Edr_Style_PropertyType_Color), nullptr);
  // A text can be asked for an inherited string but cannot hold one of its own.
  EXPECT_EQ(Edr_Obj_setPropertyString(doc_, leaf, Edr_Style_PropertyType_Content, u"x"), edr_groupstyle::kNotGroup);
}

TEST_F(GroupStyleTest, W3CPropertyStrings) {
  Edr_Object *g = group(root_, "div");
  char16_t *value = reinterpret_cast<char16_t *>(0x1);
  // A group without a single attribute gives kNoAttributes. Once it has one, asking for another
  // name gives kAttributeAbsent instead, so callers must expect both. The output is cleared as
  // well.
  EXPECT_EQ(Edr_Obj_getW3CPropertyString(doc_, g, u"title", &value), edr_groupstyle::kNoAttributes);
  EXPECT_EQ(value, nullptr);
  ASSERT_EQ(Edr_Obj_setW3CPropertyString(doc_, g, u"Title", u"first"), 0);
  // Names match whatever their case, so this replaces the value set under "Title", and the
  // lower-case lookup below finds "second".
  ASSERT_EQ(Edr_Obj_setW3CPropertyString(doc_, g, u"TITLE", u"second"), 0);
  EXPECT_EQ(Edr_Obj_getW3CPropertyString(doc_, g, u"lang", &value), edr_groupstyle::kAttributeAbsent);
  ASSERT_EQ(Edr_Obj_getW3CPropertyString(doc_, g, u"title", &value), 0);
  EXPECT_EQ(std::u16string(value), u"second");
  Pal_Mem_free(value);
  int items = 0;
  // The lambda captures nothing so that it can be passed as a plain callback. The counter reaches
  // it through the data pointer.
  auto count = [](void *data, const char16_t *, const void *) {
    ++*static_cast<int *>(data);
    return 0;
  };
  EXPECT_EQ(Edr_Obj_enumerateW3CPropertyStrings(doc_, g, count, &items), 0);
  // One item after two sets: the second spelling made no second entry.
  EXPECT_EQ(items, 1);
  EXPECT_EQ(Edr_Obj_setW3CPropertyString(doc_, g, nullptr, u"x"), 8);
  EXPECT_EQ(Edr_Obj_setW3CPropertyStringNS(doc_, g, u"ns", u"a", u"b"), edr_groupstyle::kUnsupported);
  EXPECT_EQ(Edr_Obj_getW3CPropertyNode(doc_, g, u"a", nullptr), edr_groupstyle::kUnsupported);
}

TEST_F(GroupStyleTest, TheComputedStyleFollowsTheAncestorChain) {
  Edr_StyleSheet *s = attachSheet(0);
  // Reads as li:first-child with specificity 2. The first li turns red, while the second matches
  // nothing and stays black.
  addSheetRule(s, {"li"}, 2, {color(kRed)}, edr_pseudo::kFirstChild);
  Edr_Object *list = group(root_, "ul");
  Edr_Object *first = group(list, "li");
  Edr_Object *second = group(list, "li");
  EXPECT_EQ(computedColor(first), kRed);
  EXPECT_EQ(computedColor(second), kBlack);

  // A Color Style object changes what follows it, not what comes before.
  Edr_Object *paragraph = group(root_, "p");
  Edr_Object *before = text(paragraph, u"before");
  Edr_Object *blue = styleObject(paragraph, color(kBlue));
  Edr_Object *after = text(paragraph, u"after");
  EXPECT_EQ(computedColor(before), kBlack);
  EXPECT_EQ(computedColor(after), kBlue);

  // The self-locking getters read the same computed values.
  uint16_t display = 0;
  // For a colour the 16-bit value is only a marker for the kind of value. The colour itself does
  // not come through this getter.
  EXPECT_EQ(Edr_Obj_getStyleValue(doc_, after, Edr_Style_PropertyType_Color, &display), 0);
  EXPECT_EQ(display, Edr_Style_PropertyValue_Kind_Color);
  Edr_Style_Property p;
  // Asks the Style object for the property it carries, not for a computed value. The result is the
  // caller's to destroy.
  ASSERT_EQ(Edr_Obj_getStyleProperty(doc_, blue, &p), 0);
  EXPECT_EQ(p.id, Edr_Style_PropertyType_Color);
  Edr_Style_destroyProperty(&p);
}

TEST_F(GroupStyleTest, TheComputedStyleMatchesEveryCombinatorAsLayoutDoes) {
  Edr_StyleSheet *s = attachSheet(0);
  // Names side by side mean descendant, ">" means child and "+" means the sibling right after. The
  // first two rules give red and the others blue, so a result also tells which set matched.
  addSheetRule(s, {"div", "em"}, 2, {color(kRed)});
  addSheetRule(s, {"ul", ">", "li"}, 2, {color(kRed)});
  addSheetRule(s, {"h1", "+", "p"}, 2, {color(kBlue)});
  addSheetRule(s, {"h2", "+", "h3", "+", "h4"}, 3, {color(kBlue)});
  addSheetRule(s, {"h5", "+", "div", "b"}, 3, {color(kBlue)});
  addSheetRule(s, {"td", "+", "th"}, 2, {color(kBlue)});
  // Built step by step so that first-child goes with the h6 and not with the q.
  Edr_StyleRule *firstSibling = rule({color(kBlue)});  // h6:first-child + q
  ASSERT_EQ(Edr_StyleRule_addSelector(firstSibling, atom("h6"), edr_pseudo::kFirstChild, 0), 0);
  // The combinator is an entry of its own between the two names, so the order of these calls is
  // the order of the selector.
  ASSERT_EQ(Edr_StyleRule_addSelector(firstSibling, kEdrStyle_AdjacentCombinator, 0, 0), 0);
  ASSERT_EQ(Edr_StyleRule_addSelector(firstSibling, atom("q"), 0, 0), 0);
  Edr_StyleRule_setSpecificity(firstSibling, 2);
  // The sheet gets the rule by address, and the test does not destroy it afterwards.
  ASSERT_EQ(Edr_StyleSheet_addRule(s, &firstSibling), 0);

  Edr_Object *div = group(root_, "div");
  Edr_Object *deep = group(group(div, "span"), "em");
  Edr_Object *ul = group(root_, "ul");
  Edr_Object *li = group(ul, "li");
  // Its parent is the ol, so "ul > li" fails even though the ul is further up.
  Edr_Object *nested = group(group(ul, "ol"), "li");

  Edr_Object *section = group(root_, "section");
  group(section, "h1");
  // Adjacency looks at groups only: with this text between them, the p still counts as right after
  // the h1.
  text(section, u"between");
  Edr_Object *next = group(section, "p");
  // The group before this one is a p, not the h1, so it stays black.
  Edr_Object *later = group(section, "p");
  group(section, "h2");
  group(section, "h3");
  // Matched backwards from here: h3 right before it, and h2 right before that.
  Edr_Object *third = group(section, "h4");
  // The group before this one is the other h4, so neither step of the run fits.
  Edr_Object *h3Only = group(section, "h4");
  group(section, "h5");
  // Mixes both relations: the b is a descendant of the div, and the div comes right after an h5.
  Edr_Object *inside = group(group(section, "div"), "b");

  Edr_Object *row = group(root_, "tr");
  group(row, "h6");
  Edr_Object *afterFirst = group(row, "q");
  // This h6 is the third child of the row, so the q after it is not matched, unlike the one after
  // the first h6.
  group(row, "h6");
  Edr_Object *afterSecond = group(row, "q");
  // Preceded by a q where the rule wants a td.
  Edr_Object *firstCell = group(row, "th");

  const struct {
    const char *what;
    Edr_Object *object;
    uint32_t expected;
  } cases[] = {
      {"a descendant two levels down", deep, kRed},
      {"a child", li, kRed},
      {"a grandchild of the child rule's parent", nested, kBlack},
      {"the next sibling group, text between", next, kBlue},
      {"the sibling after the next", later, kBlack},
      {"the end of a run of two adjacent steps", third, kBlue},
      {"a run whose first step is missing", h3Only, kBlack},
      {"a descendant of a matched sibling", inside, kBlue},
      {"the sibling of a first child", afterFirst, kBlue},
      {"the sibling of a later child", afterSecond, kBlack},
      {"a group with no matching sibling before it", firstCell, kBlack},
  };
  for (const auto &c : cases) EXPECT_EQ(computedColor(c.object), c.expected) << c.what;
}

// Goes by the length and the first character: "href" with length 4 gives "answer", anything else
// "other". The text is allocated because the caller frees it.
long agentProperty(Edr *, Edr_Object *, const char16_t *name, int32_t length, char16_t **value) {
  *value = ustrdup(length == 4 && name[0] == u'h' ? u"answer" : u"other");
  return 0;
}

TEST_F(GroupStyleTest, PropertiesGoToTheMatchedAgent) {
  Edr_Object *g = group(root_, "p");
  char16_t *value = nullptr;
  // Without an agent the call succeeds and leaves the value null, so a return of 0 alone does not
  // mean there is a value.
  EXPECT_EQ(Edr_Obj_getPropertyValue(doc_, g, u"href", 4, &value), 0);
  EXPECT_EQ(value, nullptr);  // no agent: nothing answers
  // The document is given the agent's address, and static storage keeps it valid beyond this
  // scope. The callbacks that are not set stay null.
  static DocumentAgent agent{};
  agent.getPropertyValue = agentProperty;
  ASSERT_EQ(Edr_setMatchedAgent(doc_, &agent), 0);
  ASSERT_EQ(Edr_Obj_getPropertyValue(doc_, g, u"href", 4, &value), 0);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(std::u16string(value), u"answer");
  Pal_Mem_free(value);
  // A missing name, or a missing value when setting, gives 8. The setter returns this even though
  // the agent has no function for setting.
  EXPECT_EQ(Edr_Obj_getPropertyValue(doc_, g, nullptr, 0, &value), 8);
  EXPECT_EQ(Edr_Obj_setPropertyValue(doc_, g, u"href", 4, nullptr), 8);
  // Takes the agent off again, so the document is not torn down with the test's agent attached.
  ASSERT_EQ(Edr_setMatchedAgent(doc_, nullptr), 0);
}

}  // namespace
