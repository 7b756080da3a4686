// Paragraph and run properties as style rules: the conversions of each unit, the choices between
// properties, the effect table's drop rules, theme fonts and colours, highlights and shading.
#include "wordml/colors.h"
#include "wordml/hooks.h"
#include "wordml/ppr.h"
#include "wordml/ppr_edr.h"
#include "wordml/rpr.h"
#include "wordml/rpr_edr.h"

#include "edr/style.h"
#include "edr/stylerule.h"
#include "pal/mem.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// Turns paragraph and run records into style rules and checks the properties that come out.
// RuleHolder owns the rule, which the transform creates when the pointer is null and otherwise
// adds to. The table tests share one path: build a record, transform it, then read the rule by
// property type. Lengths are in 1/65536 inch, cut toward zero, so 240 twips is 240 / 1440 * 65536
// = 10922. Theme and settings answers come through installed hooks, which a test has to take out
// again. The two spacing tests instead change neighbouring paragraph records in place.
struct RuleHolder {
  ~RuleHolder() { Edr_StyleRule_destroy(rule); }
  Edr_StyleRule *rule = nullptr;
  // Gives null when the rule lacks the property, which is how the cases tell "adds nothing" from a
  // property with a neutral value.
  const Edr_Style_Property *get(int32_t id) const { return Edr_StyleRule_getProperty(rule, id); }
  uint16_t keyword(int32_t id) const { return Edr_Style_getPropertyValue(get(id)); }
  int32_t length(int32_t id) const { return Edr_Style_getPropertyLength(get(id)); }
  Edr_Style_Color colour(int32_t id) const { return Edr_Style_getPropertyColor(get(id)); }
  // The property hands out a copy that the caller must free, so the text moves into a
  // std::u16string before the release. A null copy reads as empty text.
  std::u16string text(int32_t id) const {
    char16_t *copy = Edr_Style_getPropertyString(get(id));
    std::u16string result = copy != nullptr ? copy : u"";
    Pal_Mem_free(copy);
    return result;
  }
  // Walks the rule's list because get() returns one property and would hide a second of the same
  // type. The strike cases need that difference.
  int count(int32_t id) const {
    int n = 0;
    for (Edr_StylePropertyNode *node = rule->first; node != nullptr; node = node->next)
      if (node->property.id == id) n++;
    return n;
  }
};

// Has no owner document, unlike the Para of props_record_test.cpp. The unnamed namespace keeps the
// two types apart when both files are linked into one test program.
struct Para {
  Para() { ParagraphPr_initialise(nullptr, &p); }
  ~Para() { ParagraphPr_finalise(&p); }
  // Sets the presence bit and the value together, as the transform looks at presence first.
  // Nothing ties the id to the field, so a case must name a matching pair. Returning the object
  // lets calls be chained.
  Para &set(int32_t id, int32_t ParagraphPr::*field, int32_t value) {
    ParagraphPr_set(&p, id);
    p.*field = value;
    return *this;
  }
  // Uses the id itself as the bit in toggles, so it suits Bidi and ContextualSpacing but not a
  // property whose value lives in secondToggles.
  Para &toggle(int32_t id) {
    ParagraphPr_set(&p, id);
    p.toggles |= static_cast<uint32_t>(id);
    return *this;
  }
  ParagraphPr p;
};

// One table row: build fills a fresh record, check reads the rule made from it, and name labels a
// failure through SCOPED_TRACE.
struct PCase {
  const char *name;
  std::function<void(Para &)> build;
  std::function<void(const RuleHolder &)> check;
};

TEST(ParagraphStyle, TransformCases) {
  const PCase cases[] = {
      {"line 240 auto", [](Para &a) { a.set(ParagraphPr_Line, &ParagraphPr::line, 240).set(ParagraphPr_LineRule, &ParagraphPr::lineRule, 1); },
       [](const RuleHolder &r) {
         const Edr_Style_LineHeight *h = Edr_Style_getPropertyLineHeight(r.get(Edr_Style_PropertyType_WenaxLineHeight));
         ASSERT_NE(h, nullptr);
         EXPECT_EQ(h->kind, 1);
         // Under the automatic rule the line counts in 240ths of a normal line: 240 is 100
         // percent, stored as 100 * 65536 = 6553600 with kind 1.
         EXPECT_EQ(h->value, 6553600);
       }},
      {"line -240 auto", [](Para &a) { a.set(ParagraphPr_Line, &ParagraphPr::line, -240).set(ParagraphPr_LineRule, &ParagraphPr::lineRule, 1); },
       [](const RuleHolder &r) {
         const Edr_Style_LineHeight *h = Edr_Style_getPropertyLineHeight(r.get(Edr_Style_PropertyType_WenaxLineHeight));
         ASSERT_NE(h, nullptr);
         // A negative line is an exact height even under the automatic rule. The sign is dropped
         // and 240 twips become 10922 with kind 0, not a percentage.
         EXPECT_EQ(h->kind, 0);
         EXPECT_EQ(h->value, 10922);
       }},
      {"line -300 at least becomes exact", [](Para &a) { a.set(ParagraphPr_Line, &ParagraphPr::line, -300).set(ParagraphPr_LineRule, &ParagraphPr::lineRule, 0); },
       [](const RuleHolder &r) {
         const Edr_Style_LineHeight *h = Edr_Style_getPropertyLineHeight(r.get(Edr_Style_PropertyType_WenaxLineHeight));
         ASSERT_NE(h, nullptr);
         EXPECT_EQ(h->kind, 0);
         // 300 / 1440 * 65536 = 13653.3, cut to 13653. The sign overrides the "at least" rule,
         // which gives kind 2 for the positive value in the next case.
         EXPECT_EQ(h->value, 13653);
       }},
      {"line 360 at least", [](Para &a) { a.set(ParagraphPr_Line, &ParagraphPr::line, 360).set(ParagraphPr_LineRule, &ParagraphPr::lineRule, 0); },
       [](const RuleHolder &r) {
         const Edr_Style_LineHeight *h = Edr_Style_getPropertyLineHeight(r.get(Edr_Style_PropertyType_WenaxLineHeight));
         ASSERT_NE(h, nullptr);
         EXPECT_EQ(h->kind, 2);
         EXPECT_EQ(h->value, 16384);
       }},
      {"before 240 in twips", [](Para &a) { a.set(ParagraphPr_Before, &ParagraphPr::before, 240); },
       [](const RuleHolder &r) { EXPECT_EQ(r.length(Edr_Style_PropertyType_MarginTop), 10922); }},
      {"beforeLines 100 wins over before",
       [](Para &a) { a.set(ParagraphPr_Before, &ParagraphPr::before, 240).set(ParagraphPr_BeforeLines, &ParagraphPr::beforeLines, 100); },
       [](const RuleHolder &r) { EXPECT_EQ(r.length(Edr_Style_PropertyType_MarginTop), 10922); }},
      {"automatic spacing wins over both",
       [](Para &a) {
         a.set(ParagraphPr_Before, &ParagraphPr::before, 1).set(ParagraphPr_BeforeAutospacing, &ParagraphPr::beforeAutospacing, 1);
         a.set(ParagraphPr_After, &ParagraphPr::after, 480);
       },
       [](const RuleHolder &r) {
         // The stated 1 twip would give 45. Automatic spacing gives 12743 instead, which is 280
         // twips or 14 points.
         EXPECT_EQ(r.length(Edr_Style_PropertyType_MarginTop), 12743);
         // After has no automatic flag, so its own 480 twips are converted: 480 / 1440 * 65536 =
         // 21845.
         EXPECT_EQ(r.length(Edr_Style_PropertyType_MarginBottom), 21845);
         EXPECT_EQ(r.get(Edr_Style_PropertyType_WenaxNoCollapse), nullptr);
       }},
      {"leftChars with hanging",
       [](Para &a) { a.set(ParagraphPr_LeftChars, &ParagraphPr::leftChars, 200).set(ParagraphPr_Hanging, &ParagraphPr::hanging, 360); },
       [](const RuleHolder &r) {
         // 200 hundredths of a character count as 440 twips here and the hanging 360 is added: 800
         // / 1440 * 65536 = 36408. The negative text indent then takes those 360 twips back on the
         // first line.
         EXPECT_EQ(r.length(Edr_Style_PropertyType_MarginLeft), 36408);
         EXPECT_EQ(r.length(Edr_Style_PropertyType_TextIndent), -16384);
       }},
      {"hanging wins over first line",
       [](Para &a) {
         a.set(ParagraphPr_Left, &ParagraphPr::left, 720).set(ParagraphPr_FirstLine, &ParagraphPr::firstLine, 360);
         a.set(ParagraphPr_Hanging, &ParagraphPr::hanging, 360);
       },
       [](const RuleHolder &r) {
         // With left in twips the hanging indent is not added, so 720 twips stay 32768, unlike the
         // leftChars case. The sign of the text indent shows which property won: first line would
         // give +16384.
         EXPECT_EQ(r.length(Edr_Style_PropertyType_MarginLeft), 32768);
         EXPECT_EQ(r.length(Edr_Style_PropertyType_TextIndent), -16384);
       }},
      {"right to left swaps the indents and the alignment",
       [](Para &a) {
         a.toggle(ParagraphPr_Bidi).set(ParagraphPr_Jc, &ParagraphPr::jc, 1);
         a.set(ParagraphPr_Left, &ParagraphPr::left, 1440).set(ParagraphPr_RightChars, &ParagraphPr::rightChars, 100);
       },
       [](const RuleHolder &r) {
         // In a right-to-left paragraph jc 1 comes out as right, and the margins change sides as
         // well. Left 1440 becomes the right margin, 65536, and rightChars 100 becomes the left
         // one: 220 twips, or 10012.
         EXPECT_EQ(r.keyword(Edr_Style_PropertyType_TextAlign), Edr_Style_PropertyValue_Right);
         EXPECT_EQ(r.length(Edr_Style_PropertyType_MarginRight), 65536);
         EXPECT_EQ(r.length(Edr_Style_PropertyType_MarginLeft), 10012);
         EXPECT_EQ(r.keyword(Edr_Style_PropertyType_WenaxBidi), Edr_Style_PropertyValue_On);
         EXPECT_EQ(r.keyword(Edr_Style_PropertyType_Direction), Edr_Style_PropertyValue_Rtl);
       }},
      {"justified and unknown alignments",
       [](Para &a) { a.set(ParagraphPr_Jc, &ParagraphPr::jc, 3); },
       [](const RuleHolder &r) { EXPECT_EQ(r.keyword(Edr_Style_PropertyType_TextAlign), Edr_Style_PropertyValue_Justify); }},
      {"an alignment the table does not know", [](Para &a) { a.set(ParagraphPr_Jc, &ParagraphPr::jc, 4); },
       [](const RuleHolder &r) {
         // Presence is checked first because the expected result is a property holding None, not a
         // missing property. Compare the empty record below, which has no alignment at all.
         ASSERT_NE(r.get(Edr_Style_PropertyType_TextAlign), nullptr);
         EXPECT_EQ(r.keyword(Edr_Style_PropertyType_TextAlign), Edr_Style_PropertyValue_None);
       }},
      {"nothing still gives the direction", [](Para &) {},
       [](const RuleHolder &r) {
         // Direction is written even for a record that does not mention it, whereas alignment and
         // tab stops appear only when the record gives them.
         EXPECT_EQ(r.keyword(Edr_Style_PropertyType_WenaxBidi), Edr_Style_PropertyValue_Off);
         EXPECT_EQ(r.keyword(Edr_Style_PropertyType_Direction), Edr_Style_PropertyValue_Ltr);
         EXPECT_EQ(r.get(Edr_Style_PropertyType_TextAlign), nullptr);
         EXPECT_EQ(r.get(Edr_Style_PropertyType_WenaxTabstopArray), nullptr);
       }},
      {"tab stops without the cleared ones",
       [](Para &a) {
         ParagraphPr_addTab(&a.p, 720, 1, 2);
         // Alignment 6 marks a cleared stop. It is left out of the rule, so three stops in the
         // record give a count of 2.
         ParagraphPr_addTab(&a.p, 1440, 5, 6);
         ParagraphPr_addTab(&a.p, 2880, 4, 7);
       },
       [](const RuleHolder &r) {
         const Edr_Style_Tabstops *t = Edr_Style_getPropertyTabstops(r.get(Edr_Style_PropertyType_WenaxTabstopArray));
         ASSERT_NE(t, nullptr);
         ASSERT_EQ(t->count, 2);
         EXPECT_EQ(Edr_Style_Tabstops_stops(t)[0].position, 32768);
         // The alignment sits in the low three bits and the leader above them: alignment 2 with
         // leader 1 is 2 | 8 = 10.
         EXPECT_EQ(Edr_Style_Tabstops_stops(t)[0].flags, 2 | (1 << 3));
         EXPECT_EQ(Edr_Style_Tabstops_stops(t)[1].position, 131072);
         // Alignment 7 is not passed on but written as 0, while leader 4 is kept, so the flags are
         // 32.
         EXPECT_EQ(Edr_Style_Tabstops_stops(t)[1].flags, 0 | (4 << 3));
       }},
      {"only cleared stops add nothing", [](Para &a) { ParagraphPr_addTab(&a.p, 720, 0, 6); },
       [](const RuleHolder &r) { EXPECT_EQ(r.get(Edr_Style_PropertyType_WenaxTabstopArray), nullptr); }},
      {"pct25 black on white", [](Para &a) { a.p.shading = {0, 0xFFFFFF, 0, 0x000000, 11}; ParagraphPr_set(&a.p, ParagraphPr_Shading); },
       [](const RuleHolder &r) {
         Edr_Style_Color c = r.colour(Edr_Style_PropertyType_BackgroundShadingColor);
         // A quarter of black over white leaves three quarters of 255, which is 191.25, cut to
         // 191.
         EXPECT_EQ(c.r, 191);
         EXPECT_EQ(c.g, 191);
         EXPECT_EQ(c.b, 191);
         EXPECT_EQ(c.a, 255);
       }},
      {"solid automatic pattern on a paragraph is grey",
       [](Para &a) { a.p.shading = {1, 0, 1, 0, 29}; ParagraphPr_set(&a.p, ParagraphPr_Shading); },
       [](const RuleHolder &r) {
         // The same shading values on a run come out black, as the run table shows. The default
         // for an automatic pattern colour depends on the kind of record, so the two must not be
         // merged into one.
         Edr_Style_Color c = r.colour(Edr_Style_PropertyType_BackgroundShadingColor);
         EXPECT_EQ(c.r, 128);
         EXPECT_EQ(c.g, 128);
       }},
      {"vertical alignment", [](Para &a) { a.set(ParagraphPr_VerticalAlign, &ParagraphPr::verticalAlign, 4); },
       [](const RuleHolder &r) { EXPECT_EQ(r.keyword(Edr_Style_PropertyType_VerticalAlign), Edr_Style_PropertyValue_Center); }},
  };
  for (const PCase &c : cases) {
    SCOPED_TRACE(c.name);
    Para a;
    c.build(a);
    RuleHolder r;
    // The rule pointer is null here, so the transform has to create the rule. No settings are
    // passed, which leaves the compatibility options out of these cases.
    ASSERT_EQ(ParagraphPr_Edr_transformToStyleRule(nullptr, &a.p, &r.rule), 0);
    ASSERT_NE(r.rule, nullptr);
    // An ASSERT inside check returns from that lambda alone, so the loop goes on to the next case.
    // The ASSERTs above end the whole test.
    c.check(r);
  }
}

TEST(ParagraphStyle, MergesIntoAGivenRuleAndRefusesNulls) {
  Para a;
  a.set(ParagraphPr_Before, &ParagraphPr::before, 240);
  RuleHolder r;
  ASSERT_EQ(Edr_StyleRule_create(&r.rule), 0);
  Edr_StyleRule *given = r.rule;
  ASSERT_EQ(ParagraphPr_Edr_transformToStyleRule(nullptr, &a.p, &r.rule), 0);
  // The transform must add to the caller's rule and leave the pointer as it was; replacing it
  // would lose properties already collected there.
  EXPECT_EQ(r.rule, given);
  EXPECT_EQ(r.length(Edr_Style_PropertyType_MarginTop), 10922);
  EXPECT_EQ(ParagraphPr_Edr_transformToStyleRule(nullptr, nullptr, &r.rule), 16);
  EXPECT_EQ(ParagraphPr_Edr_transformToStyleRule(nullptr, &a.p, nullptr), 16);
}

// Answers with the four lowest option bits set and does not look at its argument, which is why the
// test can pass a dummy as settings.
uint32_t compatibilityAll(const Settings *) { return 0xF; }

TEST(ParagraphStyle, TheCompatibilityOptionKeepsSpacingFromCollapsing) {
  Wordml_Hooks hooks{};
  // Starts from the built-in hooks and changes one entry, so the other hooks keep their normal
  // behaviour.
  Wordml_getBuiltInHooks(&hooks);
  hooks.settingsCompatibility = compatibilityAll;
  Wordml_installHooks(&hooks);
  Para a;
  a.set(ParagraphPr_Before, &ParagraphPr::before, 240).set(ParagraphPr_After, &ParagraphPr::after, 240);
  RuleHolder r;
  // Supplies a non-null address for the settings; compatibilityAll does not read it.
  int settings = 0;
  ASSERT_EQ(ParagraphPr_Edr_transformToStyleRule(reinterpret_cast<const Settings *>(&settings), &a.p, &r.rule), 0);
  EXPECT_EQ(r.keyword(Edr_Style_PropertyType_WenaxNoCollapse), Edr_Style_PropertyValue_On);
  // Takes the test's hook out again, so that later tests do not run with these options.
  Wordml_installHooks(nullptr);
}

TEST(ParagraphStyle, BordersBySide) {
  Para a;
  // After the side come style, width, space, colour, shadow and frame. Style 2 gives a double
  // line, and 0xFF0000 has red in its highest byte.
  ParagraphPr_addBorder(&a.p, ParagraphPr_Side_Left, 2, 12, 4, 0xFF0000, 1, 0);
  ParagraphPr_addBorder(&a.p, ParagraphPr_Side_Bottom, 0, 4, 0, 0x0000FF, 0, 1);
  ParagraphPr_addBorder(&a.p, ParagraphPr_Side_Top, 25, 4, 0, 0, 0, 0);      // none
  ParagraphPr_addBorder(&a.p, ParagraphPr_Side_Between, 0, 4, 0, 0, 0, 0);  // between paragraphs
  RuleHolder r;
  ASSERT_EQ(Edr_StyleRule_create(&r.rule), 0);
  ASSERT_EQ(ParagraphPr_Edr_addBorder(&a.p, r.rule), 0);
  EXPECT_EQ(r.keyword(Edr_Style_PropertyType_BorderLeftStyle), Edr_Style_PropertyValue_Double);
  Edr_Style_Color c = r.colour(Edr_Style_PropertyType_BorderLeftColor);
  EXPECT_EQ(c.r, 255);
  EXPECT_EQ(c.a, 255);
  // Width counts in eighths of a point: 12 is 1.5 points or 30 twips, which gives 1365. Space
  // counts in whole points, so 4 is 80 twips and gives 3640.
  EXPECT_EQ(r.length(Edr_Style_PropertyType_BorderLeftWidth), 1365);
  EXPECT_EQ(r.length(Edr_Style_PropertyType_BorderLeftSpace), 3640);
  EXPECT_EQ(r.keyword(Edr_Style_PropertyType_BorderLeftShadow), Edr_Style_PropertyValue_On);
  EXPECT_EQ(r.get(Edr_Style_PropertyType_BorderLeftFrame), nullptr);
  EXPECT_EQ(r.keyword(Edr_Style_PropertyType_BorderBottomStyle), Edr_Style_PropertyValue_Solid);
  // A zero space or an unset frame or shadow adds no property at all, so code reading the rule has
  // to expect them to be missing.
  EXPECT_EQ(r.get(Edr_Style_PropertyType_BorderBottomSpace), nullptr);
  EXPECT_EQ(r.keyword(Edr_Style_PropertyType_BorderBottomFrame), Edr_Style_PropertyValue_On);
  // Style 25 means no border and adds nothing for the top. The border between paragraphs belongs
  // to no edge of the box, so it does not turn up as a right border either.
  EXPECT_EQ(r.get(Edr_Style_PropertyType_BorderTopStyle), nullptr);
  EXPECT_EQ(r.get(Edr_Style_PropertyType_BorderRightStyle), nullptr);

  // The record itself starts with snapToGrid 1, yet the result is off: the last argument decides
  // here.
  ASSERT_EQ(ParagraphPr_Edr_addSnapToGrid(&a.p, r.rule, 1), 0);
  EXPECT_EQ(r.keyword(Edr_Style_PropertyType_WenaxSnapToGrid), Edr_Style_PropertyValue_Off);
}

TEST(ParagraphStyle, ContextualSpacingBetweenParagraphsOfOneStyle) {
  Para prev, cur;
  ParagraphPr_setPStyle(&prev.p, "A");
  ParagraphPr_setPStyle(&cur.p, "A");
  // The previous paragraph alone carries the contextual toggle, and that is enough for both sides
  // of the gap to be adjusted.
  prev.set(ParagraphPr_After, &ParagraphPr::after, 200).toggle(ParagraphPr_ContextualSpacing);
  prev.set(ParagraphPr_AfterLines, &ParagraphPr::afterLines, 0);
  cur.set(ParagraphPr_Before, &ParagraphPr::before, 300);
  Edr_Style_Property prop;
  Edr_Style_initialiseProperty(&prop);
  // afterLines 0 is present and wins over after: prev's after is 0 twips and stays, so nothing changes
  // for it; cur's before drops by that 0.
  ParagraphPr_Edr_updateSpacing(&cur.p, &prev.p, &prop);
  // 300 less an after of 0 is still 300. The stored after of 200 is not used while AfterLines is
  // present.
  EXPECT_EQ(cur.p.before, 300);
  ParagraphPr_unset(&prev.p, ParagraphPr_AfterLines);
  ParagraphPr_Edr_updateSpacing(&cur.p, &prev.p, &prop);
  // With AfterLines gone the after of 200 counts. It is set to 0 but stays present, and the
  // current before drops by the same amount, 300 - 200 = 100. The property reports the new bottom
  // margin of the previous paragraph to the caller.
  EXPECT_EQ(prev.p.after, 0);
  EXPECT_TRUE(ParagraphPr_isSet(&prev.p, ParagraphPr_After));
  EXPECT_EQ(Edr_Style_getPropertyType(&prop), Edr_Style_PropertyType_MarginBottom);
  EXPECT_EQ(Edr_Style_getPropertyLength(&prop), 0);
  EXPECT_EQ(cur.p.before, 100);

  // Different styles leave both alone.
  Para other;
  ParagraphPr_setPStyle(&other.p, "B");
  other.set(ParagraphPr_Before, &ParagraphPr::before, 300);
  // The call above left after at 0, so it is set to 200 again; otherwise an unchanged value would
  // prove nothing.
  prev.set(ParagraphPr_After, &ParagraphPr::after, 200);
  ParagraphPr_Edr_updateSpacing(&other.p, &prev.p, &prop);
  EXPECT_EQ(other.p.before, 300);
  EXPECT_EQ(prev.p.after, 200);
}

TEST(ParagraphStyle, ListSpacingDropsAutomaticSpacingInsideOneList) {
  Para prev, cur;
  ParagraphPr_setNumPr(&prev.p, 4, 0);
  // The same list id at another level: the id decides whether two paragraphs belong together, not
  // the level.
  ParagraphPr_setNumPr(&cur.p, 4, 1);
  prev.set(ParagraphPr_AfterAutospacing, &ParagraphPr::afterAutospacing, 1);
  cur.set(ParagraphPr_BeforeAutospacing, &ParagraphPr::beforeAutospacing, 1).set(ParagraphPr_Before, &ParagraphPr::before, 5);
  Edr_Style_Property prop;
  Edr_Style_initialiseProperty(&prop);
  ParagraphPr_Edr_updateListSpacing(&cur.p, &prev.p, &prop);
  // The automatic spacing is removed by clearing its presence bit, and the property again carries
  // a bottom margin for the previous paragraph.
  EXPECT_FALSE(ParagraphPr_isSet(&prev.p, ParagraphPr_AfterAutospacing));
  EXPECT_EQ(Edr_Style_getPropertyType(&prop), Edr_Style_PropertyType_MarginBottom);
  EXPECT_FALSE(ParagraphPr_isSet(&cur.p, ParagraphPr_BeforeAutospacing));
  // The explicit before goes too. If it stayed, its 5 twips would take effect as soon as the
  // automatic flag was gone.
  EXPECT_FALSE(ParagraphPr_isSet(&cur.p, ParagraphPr_Before));
  // Another list changes nothing.
  Para third;
  ParagraphPr_setNumPr(&third.p, 5, 0);
  third.set(ParagraphPr_BeforeAutospacing, &ParagraphPr::beforeAutospacing, 1);
  ParagraphPr_Edr_updateListSpacing(&third.p, &cur.p, &prop);
  EXPECT_TRUE(ParagraphPr_isSet(&third.p, ParagraphPr_BeforeAutospacing));
}

// ---- Runs -----------------------------------------------------------------------------------------------------

struct RunRec {
  RunRec() { RunPr_initialise(&r); }
  ~RunRec() { RunPr_finalise(&r); }
  // Marks the toggle present and then sets its value, so on(id, false) means "stated as off". That
  // differs from not calling it, as the strike and italic cases show.
  RunRec &on(int32_t id, bool value = true) {
    RunPr_set(&r, id);
    RunPr_setToggle(&r, id, value);
    return *this;
  }
  RunPr r;
};

struct RCase {
  const char *name;
  std::function<void(RunRec &)> build;
  std::function<void(const RuleHolder &)> check;
};

// Font sizes are half-points: sz 24 is 12 points or 240 twips, hence 10922. Scale is a percentage
// in 1/65536 steps, so 150 gives 98304. Values too large for a signed 32-bit result are held at
// 2147483647. A case without a theme passes null, and a theme font then adds no family, even with
// a font name stored beside it.
TEST(RunStyle, TransformCases) {
  const RCase cases[] = {
      {"sz 24", [](RunRec &a) { RunPr_set(&a.r, RunPr_Sz); a.r.sz = 24; },
       [](const RuleHolder &r) { EXPECT_EQ(r.length(Edr_Style_PropertyType_FontSize), 10922); }},
      {"a huge size stays in range instead of wrapping", [](RunRec &a) { RunPr_set(&a.r, RunPr_Sz); a.r.sz = 0xFFFFFFFFu; },
       [](const RuleHolder &r) { EXPECT_EQ(r.length(Edr_Style_PropertyType_FontSize), 2147483647); }},
      {"a right-to-left run with only sz gets no size",
       [](RunRec &a) { RunPr_set(&a.r, RunPr_Sz); a.r.sz = 24; a.on(RunPr_Rtl); },
       [](const RuleHolder &r) { EXPECT_EQ(r.get(Edr_Style_PropertyType_FontSize), nullptr); }},
      {"a right-to-left run takes szCs",
       [](RunRec &a) { RunPr_set(&a.r, RunPr_Sz); a.r.sz = 24; RunPr_set(&a.r, RunPr_SzCs); a.r.szCs = 28; a.on(RunPr_Rtl); },
       [](const RuleHolder &r) {
         // A right-to-left run takes its size from szCs: 28 half-points are 280 twips, or 12743.
         // The sz of 24 is ignored, and the case above shows that it is no fallback either.
         EXPECT_EQ(r.length(Edr_Style_PropertyType_FontSize), 12743);
         EXPECT_EQ(r.keyword(Edr_Style_PropertyType_Direction), Edr_Style_PropertyValue_Rtl);
       }},
      {"scale 150", [](RunRec &a) { RunPr_set(&a.r, RunPr_Scale); a.r.scale = 150; },
       [](const RuleHolder &r) { EXPECT_EQ(r.length(Edr_Style_PropertyType_WenaxGlyphScaleX), 98304); }},
      {"a huge scale stays in range", [](RunRec &a) { RunPr_set(&a.r, RunPr_Scale); a.r.scale = 2000000000; },
       [](const RuleHolder &r) { EXPECT_EQ(r.length(Edr_Style_PropertyType_WenaxGlyphScaleX), 2147483647); }},
      {"strike wins over dstrike", [](RunRec &a) { a.on(RunPr_Strike).on(RunPr_DStrike); },
       [](const RuleHolder &r) {
         // Both strikes share one property type, so the count shows that the losing one was
         // dropped and not just hidden behind the winner.
         EXPECT_EQ(r.count(Edr_Style_PropertyType_TextDecoration), 1);
         EXPECT_EQ(r.keyword(Edr_Style_PropertyType_TextDecoration), Edr_Style_PropertyValue_LineThrough);
       }},
      {"dstrike wins over a strike that is off", [](RunRec &a) { a.on(RunPr_Strike, false).on(RunPr_DStrike); },
       [](const RuleHolder &r) {
         // A strike that is off must not block the double strike. Left alone, as in the next case,
         // it still writes Normal.
         EXPECT_EQ(r.count(Edr_Style_PropertyType_TextDecoration), 1);
         EXPECT_EQ(r.keyword(Edr_Style_PropertyType_TextDecoration), Edr_Style_PropertyValue_DoubleLineThrough);
       }},
      {"strike off alone", [](RunRec &a) { a.on(RunPr_Strike, false); },
       [](const RuleHolder &r) { EXPECT_EQ(r.keyword(Edr_Style_PropertyType_TextDecoration), Edr_Style_PropertyValue_Normal); }},
      {"bold in a complex-script run needs bCs", [](RunRec &a) { a.on(RunPr_B).on(RunPr_Cs); },
       [](const RuleHolder &r) { EXPECT_EQ(r.get(Edr_Style_PropertyType_FontWeight), nullptr); }},
      {"bCs in a complex-script run", [](RunRec &a) { a.on(RunPr_B).on(RunPr_Cs).on(RunPr_BCs); },
       [](const RuleHolder &r) { EXPECT_EQ(r.keyword(Edr_Style_PropertyType_FontWeight), Edr_Style_PropertyValue_Bold); }},
      {"bCs alone in a plain run says nothing", [](RunRec &a) { a.on(RunPr_BCs).on(RunPr_I, false); },
       [](const RuleHolder &r) {
         // bCs matters only in a complex-script run, so here it adds no weight. Italic is stated
         // as off and does add a value, Normal.
         EXPECT_EQ(r.get(Edr_Style_PropertyType_FontWeight), nullptr);
         EXPECT_EQ(r.keyword(Edr_Style_PropertyType_FontStyle), Edr_Style_PropertyValue_Normal);
       }},
      {"hidden, caps and small caps", [](RunRec &a) { a.on(RunPr_Vanish).on(RunPr_Caps).on(RunPr_SmallCaps); },
       [](const RuleHolder &r) {
         // Hidden text is a Display property that holds None, so the property has to exist before
         // its keyword means anything.
         ASSERT_NE(r.get(Edr_Style_PropertyType_Display), nullptr);
         EXPECT_EQ(r.keyword(Edr_Style_PropertyType_Display), Edr_Style_PropertyValue_None);
         EXPECT_EQ(r.keyword(Edr_Style_PropertyType_TextTransform), Edr_Style_PropertyValue_Uppercase);
         EXPECT_EQ(r.keyword(Edr_Style_PropertyType_FontVariant), Edr_Style_PropertyValue_SmallCaps);
       }},
      {"an automatic colour adds none", [](RunRec &a) { RunPr_set(&a.r, RunPr_Color); a.r.color.isAuto = 1; },
       [](const RuleHolder &r) { EXPECT_EQ(r.get(Edr_Style_PropertyType_Color), nullptr); }},
      {"a red colour", [](RunRec &a) { RunPr_set(&a.r, RunPr_Color); a.r.color.rgb = 0xFF0000; },
       [](const RuleHolder &r) {
         Edr_Style_Color c = r.colour(Edr_Style_PropertyType_Color);
         EXPECT_EQ(c.r, 255);
         EXPECT_EQ(c.g, 0);
         EXPECT_EQ(c.b, 0);
         EXPECT_EQ(c.a, 255);
       }},
      {"a highlight hides the shading",
       [](RunRec &a) {
         RunPr_set(&a.r, RunPr_Highlight);
         // Index 16 is yellow, which the check expects as 255, 255, 0. The green shading must
         // leave no trace in the rule.
         a.r.highlight.index = 16;
         RunPr_set(&a.r, RunPr_Shading);
         a.r.shading = {0, 0x00FF00, 1, 0, 0};
       },
       [](const RuleHolder &r) {
         Edr_Style_Color c = r.colour(Edr_Style_PropertyType_BackgroundColor);
         EXPECT_EQ(c.r, 255);
         EXPECT_EQ(c.g, 255);
         EXPECT_EQ(c.b, 0);
         EXPECT_EQ(r.get(Edr_Style_PropertyType_BackgroundShadingColor), nullptr);
       }},
      {"solid automatic pattern on a run is black",
       [](RunRec &a) { RunPr_set(&a.r, RunPr_Shading); a.r.shading = {1, 0, 1, 0, 29}; },
       [](const RuleHolder &r) {
         Edr_Style_Color c = r.colour(Edr_Style_PropertyType_BackgroundShadingColor);
         EXPECT_EQ(c.r, 0);
         EXPECT_EQ(c.a, 255);
       }},
      {"underline, superscript, spacing and soft hyphen",
       [](RunRec &a) {
         RunPr_set(&a.r, RunPr_Underline);
         // 17 is a real underline type, by word; the unset code is 18, right next to it.
         a.r.underline = 17;
         RunPr_set(&a.r, RunPr_VertAlign);
         a.r.vertAlign = 1;
         RunPr_set(&a.r, RunPr_Spacing);
         a.r.spacing = -20;
         RunPr_set(&a.r, RunPr_SoftHyphen);
       },
       [](const RuleHolder &r) {
         EXPECT_EQ(r.keyword(Edr_Style_PropertyType_WenaxUnderlineType), Edr_Style_PropertyValue_ByWord);
         EXPECT_EQ(r.keyword(Edr_Style_PropertyType_VerticalAlign), Edr_Style_PropertyValue_Super);
         // Spacing is in twips and may be negative: -20 / 1440 * 65536 = -910.2, cut toward zero
         // to -910.
         EXPECT_EQ(r.length(Edr_Style_PropertyType_LetterSpacing), -910);
         EXPECT_EQ(r.keyword(Edr_Style_PropertyType_WenaxSoftHyphen), Edr_Style_PropertyValue_On);
       }},
      {"fonts by name", [](RunRec &a) { RunPr_setFontAscii(&a.r, "Arial"); RunPr_setFontEastAsia(&a.r, "SimSun"); },
       [](const RuleHolder &r) {
         EXPECT_EQ(r.text(Edr_Style_PropertyType_FontFamily), u"Arial");
         EXPECT_EQ(r.text(Edr_Style_PropertyType_WenaxWordFEFontFamily),
                   u"SimSun");
       }},
      {"a theme font without a theme adds nothing",
       [](RunRec &a) { RunPr_setFontAscii(&a.r, "Arial"); RunPr_set(&a.r, RunPr_AsciiTheme); a.r.asciiTheme = 129; },
       [](const RuleHolder &r) { EXPECT_EQ(r.get(Edr_Style_PropertyType_FontFamily), nullptr); }},
  };
  for (const RCase &c : cases) {
    SCOPED_TRACE(c.name);
    RunRec a;
    c.build(a);
    RuleHolder r;
    ASSERT_EQ(RunPr_Edr_transformToStyleRule(nullptr, &a.r, &r.rule), 0);
    ASSERT_NE(r.rule, nullptr);
    c.check(r);
  }
}

// A theme of the test: two typefaces and one colour.
long typeface(const Theme *, int32_t code, const char **name) {
  // Three answers for the tests: code 0 fails with 8, code 129 has a name, and other codes succeed
  // with a null name.
  if (code == 0) return 8;
  *name = code == 129 ? "Calibri" : nullptr;
  return 0;
}
// Returns 1 when the theme has the colour. For an index other than 0 it returns 0 and leaves the
// output untouched, so the caller must go by the result.
int themeColour(const Theme *, int32_t index, uint32_t *rgb) {
  if (index != 0) return 0;
  *rgb = 0x4F81BD;
  return 1;
}

// Installs the two theme functions for one test at a time, on top of the built-in hooks.
class ThemedRun : public ::testing::Test {
 protected:
  void SetUp() override {
    Wordml_Hooks hooks{};
    Wordml_getBuiltInHooks(&hooks);
    hooks.themeFontTypeface = typeface;
    hooks.themeColorRgb = themeColour;
    Wordml_installHooks(&hooks);
  }
  // TearDown runs even after a failed ASSERT, so the theme functions do not stay installed for
  // later tests.
  void TearDown() override { Wordml_installHooks(nullptr); }
  // Gives the transform a non-null theme. Both theme functions ignore the pointer, so the address
  // of an int is enough.
  const Theme *theme() const { return reinterpret_cast<const Theme *>(&dummy_); }
  int dummy_ = 0;
};

TEST_F(ThemedRun, ThemeFontsComeFromTheTheme) {
  RunRec a;
  RunPr_setFontAscii(&a.r, "Arial");
  RunPr_set(&a.r, RunPr_AsciiTheme);
  a.r.asciiTheme = 129;
  RunPr_set(&a.r, RunPr_EastAsiaTheme);
  a.r.eastAsiaTheme = 131;  // the theme has no name for it
  RuleHolder r;
  ASSERT_EQ(RunPr_Edr_transformToStyleRule(theme(), &a.r, &r.rule), 0);
  // The theme font beats the stored "Arial". For East Asian text the theme has no name, and the
  // missing name adds no property instead of an empty one.
  EXPECT_EQ(r.text(Edr_Style_PropertyType_FontFamily), u"Calibri");
  EXPECT_EQ(r.get(Edr_Style_PropertyType_WenaxWordFEFontFamily), nullptr);
}

TEST_F(ThemedRun, AnUnknownThemeFontCodeAddsNoFamilyAndKeepsTheRun) {
  RunRec a;
  RunPr_set(&a.r, RunPr_AsciiTheme);
  a.r.asciiTheme = 0;
  RunPr_set(&a.r, RunPr_Sz);
  a.r.sz = 20;
  RuleHolder r;
  // The hook's failure for code 0 must not fail the transform. The run keeps its other properties:
  // 20 half-points are 200 twips, or 9102.
  ASSERT_EQ(RunPr_Edr_transformToStyleRule(theme(), &a.r, &r.rule), 0);
  EXPECT_EQ(r.get(Edr_Style_PropertyType_FontFamily), nullptr);
  EXPECT_EQ(r.length(Edr_Style_PropertyType_FontSize), 9102);
}

TEST_F(ThemedRun, ThemeColoursWithShadeAndTint) {
  const struct {
    const char *name;
    int32_t shade, tint;  // -1 absent
    bool darker, lighter;
  } cases[] = {
      {"plain", -1, -1, false, false},
      {"shaded", 0x80, -1, true, false},
      {"tinted", -1, 0x80, false, true},
      {"shade wins over tint", 0x80, 0x80, true, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    RunRec a;
    RunPr_set(&a.r, RunPr_Color);
    // The run has its own colour, 0x123456, beside theme colour 0. The plain case expects the
    // theme's value, so the theme colour wins when the theme knows it.
    a.r.color = {1, 0x123456, 0, 0, 0};
    if (c.shade >= 0) {
      RunPr_set(&a.r, RunPr_ThemeShade);
      a.r.color.themeShade = static_cast<uint32_t>(c.shade);
    }
    if (c.tint >= 0) {
      RunPr_set(&a.r, RunPr_ThemeTint);
      a.r.color.themeTint = static_cast<uint32_t>(c.tint);
    }
    Edr_Style_Color rgba{};
    // Starts at 1 so that the 0 expected below shows that the call wrote it.
    int32_t isAuto = 1;
    ASSERT_EQ(RunPr_Edr_getColor(&a.r, theme(), &rgba, &isAuto), 0);
    EXPECT_EQ(isAuto, 0);
    // Shade and tint are judged by the sum of the channels, which is 79 + 129 + 189 = 397 for the
    // plain colour: shade must bring it down and tint must raise it. With both present the sum has
    // to fall, since shade wins.
    int sum = rgba.r + rgba.g + rgba.b;
    int base = 0x4F + 0x81 + 0xBD;
    if (!c.darker && !c.lighter) {
      EXPECT_EQ(rgba.r, 0x4F);
      EXPECT_EQ(rgba.b, 0xBD);
    }
    if (c.darker) {
      EXPECT_LT(sum, base);
    }
    if (c.lighter) {
      EXPECT_GT(sum, base);
    }
    EXPECT_EQ(rgba.a, 255);
  }
  // A theme colour the theme lacks keeps the run's own value.
  RunRec other;
  RunPr_set(&other.r, RunPr_Color);
  // The test theme answers 0 for index 5, so the run falls back to its own green and does not
  // count as automatic.
  other.r.color = {0, 0x00FF00, 5, 0, 0};
  Edr_Style_Color rgba{};
  int32_t isAuto = 1;
  ASSERT_EQ(RunPr_Edr_getColor(&other.r, theme(), &rgba, &isAuto), 0);
  EXPECT_EQ(rgba.g, 255);
  EXPECT_EQ(isAuto, 0);
  // No colour writes nothing.
  RunRec none;
  // Recognisable values put in beforehand: the call succeeds with 0 and leaves them alone, so a
  // caller has to give the colour a default first.
  rgba = {1, 2, 3, 4};
  ASSERT_EQ(RunPr_Edr_getColor(&none.r, theme(), &rgba, &isAuto), 0);
  EXPECT_EQ(rgba.r, 1);
}

}  // namespace
