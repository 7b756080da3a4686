// Computed values: font sizes, em lengths, weights, theme fonts, border keywords, blockification, theme line
// styles and tracked-change colours.
#include <cstring>
#include <string>

#include "edr/trackchanges.h"
#include "pal/ustr.h"
#include "style_fixture.h"

namespace {

// Checks how a group's style context turns the values of its rules into computed ones: relative
// and keyword sizes become lengths, theme references become real fonts and line colours, and
// display and float are made to agree. The tests build rules, hand them to styled(), which hangs
// them on a fresh pair of nested groups and creates the parent's context before the child's, and
// then read the child back through the getters. The parent's context stays in parent_ because the
// child's is built on it; the tests destroy the child first, and the parent goes later.
class StyleCompute : public StyleDocTest {
 protected:
  // The context of a group with the rule under a parent group with its own rule (NULL for none).
  Edr_Style_Context *styled(Edr_StyleRule *own, Edr_StyleRule *parentRule = nullptr, bool withParent = true) {
    Edr_Object *p = group(root_, "div");
    if (parentRule != nullptr) setGroupRule(p, parentRule);
    Edr_Object *g = group(p, "p");
    setGroupRule(g, own);
    // The group still sits under p in the document; what makes it a root for the computation is
    // the null parent context. parent_ is left alone, so one from an earlier call lives on.
    if (!withParent) return context(nullptr, g);
    // The parent context of the previous call ends here, so the child built on it has to be
    // destroyed before styled() is called again.
    Edr_Style_Context_destroy(parent_);
    parent_ = context(nullptr, p);
    return context(parent_, g);
  }
  void TearDown() override {
    Edr_Style_Context_destroy(parent_);
    StyleDocTest::TearDown();
  }
  static Edr_Style_Property string(int32_t id, const char *text) {
    Edr_Style_Property p;
    // The property takes over the UTF-16 copy of the text, so the caller has to destroy the
    // property. strlen counts bytes, which matches the number of units for ASCII texts.
    Edr_Style_setPropertyString(&p, id, ustrdupchar(text), static_cast<int64_t>(std::strlen(text)));
    return p;
  }
  static std::string stringOf(const Edr_Style_Context *c, int32_t id) {
    Edr_Style_Property p;
    if (Edr_Style_getProperty(c, id, nullptr, p.data.bytes) != Edr_Style_PropertyValue_Kind_String) return "(none)";
    std::string out;
    for (int64_t i = 0; i < p.data.string.length; i++) out += static_cast<char>(p.data.string.text[i]);
    return out;
  }
  Edr_Style_Context *parent_ = nullptr;
};

// Lengths are in 1/65536 inch, so the default size of 12pt is 10923, and a parent without a rule
// passes that on. 2em is 0x20000, which is 2.0 in 16.16, and gives 21846. From 12pt, larger steps
// to 14pt (12743) and smaller to 10pt (9102); xx-large and x-small are 24pt and 8pt.
TEST_F(StyleCompute, FontSizes) {
  struct Case {
    const char *name;
    Edr_Style_Property own;
    // False leaves out the parent context, so a percentage has to resolve against the default
    // size: 150% of 10923 is 16384.5, which rounds up to 16385.
    bool withParent;
    int32_t expected;
  } cases[] = {
      {"2em", relative(Edr_Style_PropertyType_FontSize, Edr_Style_PropertyValue_Kind_LengthRelEm, 0x20000), true,
       21846},
      {"larger", keyword(Edr_Style_PropertyType_FontSize, Edr_Style_PropertyValue_Larger), true, 12743},
      {"smaller", keyword(Edr_Style_PropertyType_FontSize, Edr_Style_PropertyValue_Smaller), true, 9102},
      {"xx-large", keyword(Edr_Style_PropertyType_FontSize, Edr_Style_PropertyValue_XXLarge), true, 21845},
      {"x-small", keyword(Edr_Style_PropertyType_FontSize, Edr_Style_PropertyValue_XSmall), true, 7282},
      {"150% at the root", relative(Edr_Style_PropertyType_FontSize, Edr_Style_PropertyValue_Kind_Percent, 150 << 16),
       false, 16385},
      {"a length stays", length(Edr_Style_PropertyType_FontSize, 5000), true, 5000},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Edr_Style_Context *ctx = styled(rule({c.own}), nullptr, c.withParent);
    // The kind is checked as well as the number, because a size left as a percentage or em value
    // would also have a number in its data.
    EXPECT_EQ(valueOf(ctx, Edr_Style_PropertyType_FontSize), Edr_Style_PropertyValue_Kind_Length);
    EXPECT_EQ(numberOf(ctx, Edr_Style_PropertyType_FontSize), c.expected);
    Edr_Style_Context_destroy(ctx);
  }
}

// The ladder of sizes runs from 6372 (7pt) to 21845 (24pt), and a step never moves a size further
// out than its ends. 6000 lies below the first rung, so smaller leaves it and larger lifts it to
// 6372; 30000 lies above the last, so larger leaves it and smaller drops it to 21845. The end
// rungs themselves stay put when stepped outwards.
TEST_F(StyleCompute, LargerAndSmallerAtTheEndsOfTheLadder) {
  struct Case {
    int32_t parentSize;
    uint16_t step;
    int32_t expected;
  } cases[] = {
      {6000, Edr_Style_PropertyValue_Smaller, 6000},   {6000, Edr_Style_PropertyValue_Larger, 6372},
      {30000, Edr_Style_PropertyValue_Smaller, 21845}, {30000, Edr_Style_PropertyValue_Larger, 30000},
      {21845, Edr_Style_PropertyValue_Larger, 21845},  {6372, Edr_Style_PropertyValue_Smaller, 6372},
  };
  for (const Case &c : cases) {
    Edr_Style_Context *ctx = styled(rule({keyword(Edr_Style_PropertyType_FontSize, c.step)}),
                                    rule({length(Edr_Style_PropertyType_FontSize, c.parentSize)}));
    EXPECT_EQ(numberOf(ctx, Edr_Style_PropertyType_FontSize), c.expected) << c.parentSize << " " << c.step;
    Edr_Style_Context_destroy(ctx);
    Edr_Style_Context_destroy(parent_);
    // styled() destroys parent_ on its next call, as TearDown does at the end, so the pointer is
    // cleared to keep the context from being destroyed twice.
    parent_ = nullptr;
  }
}

// With the default font size of 10923, a margin of 1.5em (0x18000) is 16384.5 and rounds up to
// 16385, and a line height of 200% is twice the font size, 21846.
TEST_F(StyleCompute, EmLengthsFollowTheFontSize) {
  Edr_Style_Context *c =
      styled(rule({relative(Edr_Style_PropertyType_MarginLeft, Edr_Style_PropertyValue_Kind_LengthRelEm, 0x18000),
                   relative(Edr_Style_PropertyType_WenaxLineHeight, Edr_Style_PropertyValue_Kind_LengthRelEm, 0x10000),
                   relative(Edr_Style_PropertyType_LineHeight, Edr_Style_PropertyValue_Kind_Percent, 200 << 16)}));
  EXPECT_EQ(valueOf(c, Edr_Style_PropertyType_MarginLeft), Edr_Style_PropertyValue_Kind_Length);
  EXPECT_EQ(numberOf(c, Edr_Style_PropertyType_MarginLeft), 16385);
  // An em value where none is meaningful falls back to the engine default.
  EXPECT_EQ(valueOf(c, Edr_Style_PropertyType_WenaxLineHeight), Edr_Style_PropertyValue_None);
  EXPECT_EQ(numberOf(c, Edr_Style_PropertyType_LineHeight), 21846);
  EXPECT_EQ(c->emCount, 0u);
  Edr_Style_Context_destroy(c);
}

// bolder and lighter work from the parent's weight, and their steps are uneven: bolder goes from
// 400 straight to 700 and then by hundreds, while lighter goes from 600 to 400 but from 400 to
// 300. bold and normal do not look at the parent, so under 900 they give 700 and 400.
TEST_F(StyleCompute, Weights) {
  struct Case {
    uint16_t parent, own, expected;
  } cases[] = {
      {Edr_Style_PropertyValue_400, Edr_Style_PropertyValue_Bolder, Edr_Style_PropertyValue_700},
      {Edr_Style_PropertyValue_700, Edr_Style_PropertyValue_Bolder, Edr_Style_PropertyValue_800},
      {Edr_Style_PropertyValue_800, Edr_Style_PropertyValue_Bolder, Edr_Style_PropertyValue_900},
      {Edr_Style_PropertyValue_400, Edr_Style_PropertyValue_Lighter, Edr_Style_PropertyValue_300},
      {Edr_Style_PropertyValue_200, Edr_Style_PropertyValue_Lighter, Edr_Style_PropertyValue_100},
      {Edr_Style_PropertyValue_600, Edr_Style_PropertyValue_Lighter, Edr_Style_PropertyValue_400},
      {Edr_Style_PropertyValue_900, Edr_Style_PropertyValue_Bold, Edr_Style_PropertyValue_700},
      {Edr_Style_PropertyValue_900, Edr_Style_PropertyValue_Normal, Edr_Style_PropertyValue_400},
  };
  for (const Case &c : cases) {
    Edr_Style_Context *ctx = styled(rule({keyword(Edr_Style_PropertyType_FontWeight, c.own)}),
                                    rule({keyword(Edr_Style_PropertyType_FontWeight, c.parent)}));
    EXPECT_EQ(valueOf(ctx, Edr_Style_PropertyType_FontWeight), c.expected) << c.parent << " " << c.own;
    Edr_Style_Context_destroy(ctx);
    Edr_Style_Context_destroy(parent_);
    parent_ = nullptr;
  }
}

// A left float or an absolute position turns an inline-level display into its block-level match:
// inline to block, inline-table to table. Absolute positioning also cancels the float, so the
// second case expects None although its rule says right. A float of center counts as none, so it
// is dropped and the display stays inline.
TEST_F(StyleCompute, Blockification) {
  struct Case {
    const char *name;
    Edr_StyleRule *own;
    uint16_t display, floating;
  } cases[] = {
      {"a left float is a block",
       rule({keyword(Edr_Style_PropertyType_Float, Edr_Style_PropertyValue_Left),
             keyword(Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_Inline)}),
       Edr_Style_PropertyValue_Block, Edr_Style_PropertyValue_Left},
      {"an absolute inline table is a table",
       rule({keyword(Edr_Style_PropertyType_Position, Edr_Style_PropertyValue_Absolute),
             keyword(Edr_Style_PropertyType_Float, Edr_Style_PropertyValue_Right),
             keyword(Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_InlineTable)}),
       Edr_Style_PropertyValue_Table, Edr_Style_PropertyValue_None},
      {"a centred float is no float",
       rule({keyword(Edr_Style_PropertyType_Float, Edr_Style_PropertyValue_Center),
             keyword(Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_Inline)}),
       Edr_Style_PropertyValue_Inline, Edr_Style_PropertyValue_None},
      {"an inline in flow stays inline",
       rule({keyword(Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_Inline)}), Edr_Style_PropertyValue_Inline,
       Edr_Style_PropertyValue_None},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Edr_Style_Context *ctx = styled(c.own);
    EXPECT_EQ(valueOf(ctx, Edr_Style_PropertyType_Display), c.display);
    EXPECT_EQ(valueOf(ctx, Edr_Style_PropertyType_Float), c.floating);
    Edr_Style_Context_destroy(ctx);
  }
  // Without a parent the display is blockified even in flow.
  Edr_Style_Context *root =
      styled(rule({keyword(Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_ListItem)}), nullptr, false);
  EXPECT_EQ(valueOf(root, Edr_Style_PropertyType_Display), Edr_Style_PropertyValue_Block);
  Edr_Style_Context_destroy(root);
}

// Thin, medium and thick are 1pt, 2pt and 4pt; a point is 65536 / 72 = 910.2 units, hence 910,
// 1820 and 3641. The percentage height is taken from the parent's height, so 50% of 0x40000 (four
// inches) is 0x20000.
TEST_F(StyleCompute, BorderKeywordsReflowAndPercentHeights) {
  Edr_Style_Context *c =
      styled(rule({keyword(Edr_Style_PropertyType_BorderTopWidth, Edr_Style_PropertyValue_Thin),
                   keyword(Edr_Style_PropertyType_BorderLeftWidth, Edr_Style_PropertyValue_Thick),
                   keyword(Edr_Style_PropertyType_OutlineWidth, Edr_Style_PropertyValue_Medium),
                   relative(Edr_Style_PropertyType_Height, Edr_Style_PropertyValue_Kind_Percent, 50 << 16)}),
             rule({length(Edr_Style_PropertyType_Height, 0x40000)}));
  EXPECT_EQ(numberOf(c, Edr_Style_PropertyType_BorderTopWidth), 910);
  EXPECT_EQ(numberOf(c, Edr_Style_PropertyType_BorderLeftWidth), 3641);
  EXPECT_EQ(numberOf(c, Edr_Style_PropertyType_OutlineWidth), 1820);
  EXPECT_EQ(numberOf(c, Edr_Style_PropertyType_Height), 0x20000);
  Edr_Style_Context_destroy(c);

  // White space in a reflowed context.
  Edr_Object *g = group(root_, "pre");
  setGroupRule(g, rule({keyword(Edr_Style_PropertyType_WhiteSpace, Edr_Style_PropertyValue_Pre)}));
  Edr_Style_Context *top = context(nullptr, root_);
  // The flag has to be on the parent before the child is created, since the child picks it up then
  // and computes its white space accordingly.
  Edr_Style_Context_setFlags(top, edr_ctx_flag::kReflow);
  Edr_Style_Context *pre = context(top, g);
  EXPECT_TRUE(Edr_Style_Context_isReflow(pre));
  EXPECT_EQ(valueOf(pre, Edr_Style_PropertyType_WhiteSpace), Edr_Style_PropertyValue_Wrap);
  Edr_Style_Context_destroy(pre);
  Edr_Style_Context_destroy(top);
}

// Font references resolve in steps. "-lt" leads to the latin font property, which holds "+mn-lt";
// that names an entry in the theme's scheme, which gives Calibri. "+mj-lt" goes to the scheme
// directly and gives Cambria. The scheme is a string of comma-separated name:font pairs inside the
// theme's rule.
TEST_F(StyleCompute, ThemeFonts) {
  Edr_Style_Property scheme = string(Edr_Style_PropertyType_WenaxFontScheme, "+mj-lt:Cambria,+mn-lt:Calibri");
  Edr_StyleRule *theme = rule({scheme});
  // The rule has its own copy of the text, so the local property can be destroyed before the rule
  // is used.
  Edr_Style_destroyProperty(&scheme);
  Edr_Style_Property themeProperty;
  Edr_Style_setPropertyRule(&themeProperty, Edr_Style_PropertyType_WenaxDrawingTheme, theme);
  Edr_Style_Property own[] = {string(Edr_Style_PropertyType_FontFamily, "-lt"),
                              string(Edr_Style_PropertyType_WenaxLatinFont, "+mn-lt"),
                              string(Edr_Style_PropertyType_FontFamily, "+mj-lt")};
  Edr_Style_Context *c = styled(rule({own[0], own[1], themeProperty}));
  EXPECT_EQ(stringOf(c, Edr_Style_PropertyType_FontFamily), "Calibri");
  Edr_Style_Context_destroy(c);
  Edr_Style_Context_destroy(parent_);
  parent_ = nullptr;
  // Without a theme the reference stays as it was.
  c = styled(rule({own[0], own[1]}));
  EXPECT_EQ(stringOf(c, Edr_Style_PropertyType_FontFamily), "-lt");
  Edr_Style_Context_destroy(c);
  // A major font through the plus form directly.
  Edr_Style_Context_destroy(parent_);
  parent_ = nullptr;
  c = styled(rule({own[2], themeProperty}));
  EXPECT_EQ(stringOf(c, Edr_Style_PropertyType_FontFamily), "Cambria");
  Edr_Style_Context_destroy(c);
  for (Edr_Style_Property &p : own) Edr_Style_destroyProperty(&p);
  Edr_Style_destroyProperty(&themeProperty);
}

TEST_F(StyleCompute, ThemeLineStyles) {
  // Line style 2 of the theme has a line colour; a border that names line style 2 takes it, and the palette's
  // placeholder colour 24 becomes the group's line colour.
  Edr_Style_Property styleColour = color(0x123456FF);
  styleColour.id = Edr_Style_PropertyType_Drawing_lineColor;
  Edr_Style_Property width;
  Edr_Style_setPropertyNumber(&width, Edr_Style_PropertyType_Drawing_lineWidth, 12700);  // one point in EMU
  Edr_Style_Property style2;
  Edr_Style_setPropertyRule(&style2, Edr_Style_PropertyType_Drawing_themeLineStyle2, rule({styleColour, width}));
  Edr_Style_Property themeProperty;
  Edr_Style_setPropertyRule(&themeProperty, Edr_Style_PropertyType_WenaxDrawingTheme, rule({style2}));
  Edr_Style_destroyProperty(&style2);
  Edr_Style_Palette *palette = nullptr;
  // Entry 24 has to exist for the placeholder to be replaced, and 25 entries make it the last
  // valid index.
  ASSERT_EQ(Edr_Style_Palette_create(&palette, 25), 0);
  Edr_Style_Property paletteProperty;
  // The palette belongs to paletteProperty from here on. The checks that use the raw pointer
  // therefore come before that property is destroyed.
  Edr_Style_setPropertyPalette(&paletteProperty, palette);
  Edr_Style_Property lineColour = color(0xABCDEFFF);
  lineColour.id = Edr_Style_PropertyType_Drawing_lineColor;
  Edr_Style_Property reference;
  Edr_Style_setPropertyNumber(&reference, Edr_Style_PropertyType_BorderTopLnRef, 2);

  Edr_Style_Context *c = styled(rule({themeProperty, paletteProperty, lineColour, reference}));
  Edr_Style_Property data;
  ASSERT_EQ(Edr_Style_getProperty(c, Edr_Style_PropertyType_BorderTopColor, nullptr, data.data.bytes),
            Edr_Style_PropertyValue_Kind_Color);
  EXPECT_EQ(Edr_Style_Color_getRgba(&data.data.color), 0x123456FFu);
  EXPECT_EQ(numberOf(c, Edr_Style_PropertyType_BorderTopWidth), 910);  // 12700 EMU is 1/72 inch
  // The context needs a palette of its own, because writing the line colour into entry 24 of the
  // rule's palette would change the rule itself.
  const Edr_Style_Palette *own = Edr_Style_getPropertyPalette(c->slots[Edr_Style_PropertyType_WenaxPalette]);
  ASSERT_NE(own, nullptr);
  EXPECT_NE(own, palette);
  EXPECT_EQ(Edr_Style_Color_getRgba(&Edr_Style_Palette_colors(own)[24]), 0xABCDEFFFu);
  EXPECT_EQ(Edr_Style_Color_getRgba(&Edr_Style_Palette_colors(palette)[24]), 0u);  // the group's rule is untouched
  // A side without a reference keeps its default.
  EXPECT_EQ(numberOf(c, Edr_Style_PropertyType_BorderLeftWidth), 1820);
  Edr_Style_Context_destroy(c);
  Edr_Style_destroyProperty(&themeProperty);
  Edr_Style_destroyProperty(&paletteProperty);
}

// The cascade shows a tracked change only while the feature is on and the document shows its revisions;
// the change style then comes from the tracked-change module with the group's author and change id.
TEST_F(StyleCompute, TrackedChangesShowTheirAuthorsStyle) {
  struct Case {
    const char *name;
    bool feature;
    int32_t shown;
    // 5 differs from the document's current change id and 0 equals it, which decides whether the
    // highlight background is added to the marking.
    int32_t changeId;
    // Marking needs the feature and the display state together, so the first two cases each switch
    // off one of them.
    bool marked;
    bool highlighted;
  } cases[] = {
      {"feature off", false, 1, 5, false, false},
      {"revisions hidden", true, 0, 5, false, false},
      {"shown", true, 1, 5, true, false},
      // Without a current change the document's current id is 0.
      {"current change", true, 1, 0, true, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Both switches are set before styled(), because the change style is worked out while the
    // context is created.
    TrackChanges_enableFeature(ctx_, c.feature ? 1 : 0);
    doc_->trackDisplayState = c.shown;
    Edr_Style_Property author, id;
    Edr_Style_setPropertyNumber(&author, Edr_Style_PropertyType_WenaxAuthorId, 2);
    Edr_Style_setPropertyNumber(&id, Edr_Style_PropertyType_WenaxChangeId, c.changeId);
    Edr_Style_Context *ctx =
        styled(rule({keyword(Edr_Style_PropertyType_WenaxTrackChange, Edr_Style_PropertyValue_Delete), author, id}));
    if (c.marked) {
      EXPECT_EQ(colorOf(ctx), 0x800080FFu);  // the second author's purple
      EXPECT_EQ(valueOf(ctx, Edr_Style_PropertyType_TextDecoration), Edr_Style_PropertyValue_LineThrough);
    } else {
      EXPECT_NE(colorOf(ctx), 0x800080FFu);
      EXPECT_NE(valueOf(ctx, Edr_Style_PropertyType_TextDecoration), Edr_Style_PropertyValue_LineThrough);
    }
    Edr_Style_Property background;
    uint16_t kind = Edr_Style_getProperty(ctx, Edr_Style_PropertyType_BackgroundColor, nullptr, background.data.bytes);
    bool highlighted = kind == Edr_Style_PropertyValue_Kind_Color &&
                       Edr_Style_Color_getRgba(&background.data.color) == 0x6F8FAFFFu;
    EXPECT_EQ(highlighted, c.highlighted);
    Edr_Style_Context_destroy(ctx);
  }
  // The last case leaves the feature on, so it is switched off again for whatever uses ctx_ next.
  TrackChanges_enableFeature(ctx_, 0);
}

}  // namespace
