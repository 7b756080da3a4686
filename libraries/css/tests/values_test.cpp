// The value stage: declarations given as term lists, checked by the properties they leave in the rule.
#include "css/css_tables.h"
#include "css/css_values.h"
#include "css_test_util.h"
#include "pal/context.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace csstest;

// Runs single CSS declarations through Css_processValue and checks the properties they leave in a
// style rule. Each test starts from a fresh context, parser data and rule; run feeds in one term
// list, and describe turns the rule into text that is compared exactly. The rule accumulates
// across calls within a test, so a test that needs an empty one clears it. ValidationTable
// bypasses this path and queries Css_isValueAllowedForProperty directly.
class CssValues : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx_ = Wenax_newContext();
    ASSERT_NE(ctx_, nullptr);
    // The shorthand maps live in this data: without it margin fails while width still works, as
    // ShorthandNeedsItsMaps shows.
    ctx_->cssData = Css_initialiseParserData();
    ASSERT_NE(ctx_->cssData, nullptr);
    ASSERT_EQ(Edr_StyleRule_create(&rule_), 0);
  }
  void TearDown() override {
    Edr_StyleRule_destroy(rule_);
    // The parser data is reached through the context, so it has to be finalised before the context
    // is freed.
    Css_finaliseParserData(ctx_->cssData);
    Pal_Mem_free(ctx_);
  }
  // Takes the term list by value because Css_processValue wants a mutable pointer; the caller's
  // CssExprData, such as a const table row, is not the object passed on. The result is the error
  // code, and 0 does not mean that anything was stored: a rejected value also gives 0 unless the
  // state is strict. The changed flag is discarded, and produced is handed on without being reset,
  // so a caller that reuses its variable clears it first.
  long run(int32_t index, CssExprData d, int important = 0, CssParseParams *state = nullptr, int *produced = nullptr) {
    int localProduced = 0;
    int changed = 0;
    return Css_processValue(state, ctx_, &d, index, important, rule_, produced ? produced : &localProduced, &changed);
  }
  WenaxContext *ctx_ = nullptr;
  Edr_StyleRule *rule_ = nullptr;
};

// One row of the declaration table. The index is a CssProp number, which may name a shorthand that
// expands to several properties.
struct Declaration {
  const char *label;
  int32_t index;
  CssExprData terms;
  // Compared as a whole string, so property order and spacing count. Empty means that the
  // declaration left nothing in the rule.
  const char *expected;
};

TEST_F(CssValues, Declarations) {
  // Lengths are 16.16 inches at 96 px or 72 pt to the inch, cut to whole units: 1 px is 65536 / 96
  // = 682, 2 px is 1365, and 12 pt is 12 × 65536 / 72 = 10922. A bare 100 for width counts as
  // pixels and gives 68266. Percentages are 16.16 too, so 50% is 3276800. The third argument of
  // num is a fraction in 65536ths: 1 with 32768 is 1.5, stored as 98304 for line-height.
  const Declaration cases[] = {
      {"margin 1", CssProp_Margin, terms({px(1)}),
       "MarginTop=len:682 MarginRight=len:682 MarginBottom=len:682 MarginLeft=len:682"},
      {"margin 2", CssProp_Margin, terms({px(1), px(2)}),
       "MarginTop=len:682 MarginRight=len:1365 MarginBottom=len:682 MarginLeft=len:1365"},
      {"margin 3", CssProp_Margin, terms({px(1), px(2), px(3)}),
       "MarginTop=len:682 MarginRight=len:1365 MarginBottom=len:2048 MarginLeft=len:1365"},
      {"margin 4", CssProp_Margin, terms({px(1), px(2), px(3), px(4)}),
       "MarginTop=len:682 MarginRight=len:1365 MarginBottom=len:2048 MarginLeft=len:2730"},
      {"margin 5", CssProp_Margin, terms({px(1), px(2), px(3), px(4), px(5)}),
       "MarginTop=len:682 MarginRight=len:1365 MarginBottom=len:2048 MarginLeft=len:2730"},
      {"margin comma", CssProp_Margin, terms({px(1), comma(px(2))}), ""},
      {"bare width", CssProp_Width, terms({num(CssToken_Number, 100)}), "Width=len:68266"},
      {"z-index", CssProp_ZIndex, terms({num(CssToken_Number, 5)}), "Zindex=num:5"},
      {"line-height", CssProp_LineHeight, terms({num(CssToken_Number, 1, 32768)}), "LineHeight=num:98304"},
      {"opacity", CssProp_Opacity, terms({num(CssToken_Number, 0, 32768)}), "WenaxOpacity=num:32768"},
      {"negative width", CssProp_Width, terms({neg(px(10))}), ""},
      {"height auto", CssProp_Height, terms({ident(u"auto")}), "Height=Auto"},
      {"weight 700", CssProp_FontWeight, terms({num(CssToken_Number, 700)}), "FontWeight=700"},
      {"weight 650", CssProp_FontWeight, terms({num(CssToken_Number, 650)}), ""},
      {"cm clipped", CssProp_Width, terms({num(CssToken_Cm, 100000)}), "Width=len:8437114"},
      {"font full", CssProp_Font,
       terms({ident(u"bold"), pt(12), slash(pt(14)), ident(u"Arial"), comma(ident(u"sans-serif"))}),
       "FontStyle=Default FontVariant=Default FontWeight=Bold FontSize=len:10922 LineHeight=len:12743 "
       "FontFamily='Arial,sans-serif'"},
      {"font normal", CssProp_Font, terms({ident(u"normal"), pt(12), ident(u"serif")}),
       "FontStyle=Default FontVariant=Default FontWeight=Default FontSize=len:10922 LineHeight=Default "
       "FontFamily='serif'"},
      {"font without size", CssProp_Font, terms({ident(u"bold"), ident(u"Arial")}), ""},
      {"font without family", CssProp_Font, terms({pt(12), slash(pt(14))}), ""},
      {"font out of order", CssProp_Font, terms({pt(12), ident(u"bold"), ident(u"Arial")}), ""},
      {"family join", CssProp_FontFamily,
       terms({ident(u"Times"), ident(u"New"), ident(u"Roman"), comma(str(u"Arial Black")), comma(ident(u"serif"))}),
       "FontFamily='Times New Roman,'Arial Black',serif'"},
      {"family of a colour", CssProp_FontFamily, terms({ident(u"red")}), ""},
      {"position top", CssProp_BackgroundPosition, terms({ident(u"top")}),
       "BackgroundPositionX=pc:3276800 BackgroundPositionY=pc:0"},
      {"position length", CssProp_BackgroundPosition, terms({px(10)}),
       "BackgroundPositionX=len:6826 BackgroundPositionY=pc:3276800"},
      {"position left right", CssProp_BackgroundPosition, terms({ident(u"left"), ident(u"right")}),
       "BackgroundPositionX=pc:6553600 BackgroundPositionY=pc:3276800"},
      {"position centre centre", CssProp_BackgroundPosition, terms({ident(u"center"), ident(u"bottom")}),
       "BackgroundPositionX=pc:3276800 BackgroundPositionY=pc:6553600"},
      {"position three", CssProp_BackgroundPosition, terms({px(1), px(2), px(3)}), ""},
      {"background colour", CssProp_Background, terms({hash(u"#fff")}),
       "BackgroundColor=#ffffff BackgroundImage=Default BackgroundRepeat=Default BackgroundAttachment=Default "
       "BackgroundPositionX=pc:0 BackgroundPositionY=pc:0"},
      {"border", CssProp_Border, terms({px(1), ident(u"solid"), ident(u"red")}),
       "BorderTopWidth=len:682 BorderTopStyle=Solid BorderTopColor=#ff0000 BorderBottomWidth=len:682 "
       "BorderBottomStyle=Solid BorderBottomColor=#ff0000 BorderLeftWidth=len:682 BorderLeftStyle=Solid "
       "BorderLeftColor=#ff0000 BorderRightWidth=len:682 BorderRightStyle=Solid BorderRightColor=#ff0000"},
      {"border-top inherit", CssProp_BorderTop, terms({ident(u"inherit")}),
       "BorderTopWidth=Inherit BorderTopStyle=Inherit BorderTopColor=Inherit"},
      {"underline", CssProp_TextDecoration, terms({ident(u"underline")}),
       "WenaxUnderlineType=Underline TextDecoration=Default"},
      {"table cell", CssProp_Display, terms({ident(u"table-cell")}), "Display=WenaxNewContextBlock"},
      {"table column", CssProp_Display, terms({ident(u"table-column")}), "Display=Block"},
      {"clip", CssProp_Clip, terms({fn(u"rect"), px(1), comma(px(2)), comma(px(3)), comma(px(4))}),
       "ClipTop=len:682 ClipRight=len:1365 ClipBottom=len:2048 ClipLeft=len:2730"},
      {"clip short", CssProp_Clip, terms({fn(u"rect"), px(1), px(2), px(3)}), ""},
      {"colour name", CssProp_Color, terms({ident(u"red")}), "Color=#ff0000"},
      {"colour string", CssProp_Color, terms({str(u"#f00")}), "Color=#ff0000"},
      {"colour digits", CssProp_Color, terms({hash(u"00ff00")}), "Color=#00ff00"},
      {"colour ident digits", CssProp_Color, terms({ident(u"ff0000")}), "Color=#ff0000"},
      {"colour rgb", CssProp_Color, terms({num(CssToken_Rgb, 0x102030)}), "Color=#102030"},
      {"marquee speed", CssProp_WapMarqueeSpeed, terms({ident(u"fast")}), "WenaxMarquee=marquee(0,0,9,85,0)"},
      {"marquee loop", CssProp_WapMarqueeLoop, terms({num(CssToken_Number, 3, 40000)}),
       "WenaxMarquee=marquee(0,0,6,85,3)"},
      {"marquee dir", CssProp_WapMarqueeDir, terms({ident(u"ltr")}), "WenaxMarquee=marquee(0,1,6,85,0)"},
      {"image", CssProp_BackgroundImage, terms({uri(u"a.png")}), "BackgroundImage='a.png'"},
      {"image none", CssProp_BackgroundImage, terms({uri(nullptr)}), "BackgroundImage=None"},
      {"string elsewhere", CssProp_Color, terms({str(u"nonsense")}), ""},
      {"unknown unit", CssProp_FontSize, terms({Term{CssToken_Dimension, u"rem", 1}}), ""},
      {"angle unit", CssProp_TextIndent, terms({num(CssToken_Deg, 30)}), "TextIndent=len:0"},
      {"ignored property", CssProp_Azimuth, terms({ident(u"left")}), ""},
      {"spacing", CssProp_BorderSpacing, terms({px(1), px(2)}), "BorderSpacingX=len:682 BorderSpacingY=len:1365"},
      {"list style", CssProp_ListStyle, terms({ident(u"square"), ident(u"inside")}),
       "ListStyleType=Square ListStylePosition=Inside ListStyleImage=Default"},
  };
  for (const Declaration &c : cases) {
    // Without the clear, properties of earlier rows would show up in this row's description, and
    // rows that expect an empty string would fail.
    Edr_StyleRule_clear(rule_);
    // Rows with rejected values expect 0 here as well, because run passes no state and so no
    // strict option.
    EXPECT_EQ(run(c.index, c.terms), 0) << c.label;
    EXPECT_EQ(describe(rule_), c.expected) << c.label;
  }
}

// Counterpart of the "table cell" row in Declarations: with no state the same term becomes
// WenaxNewContextBlock, while here, with a hook that sets keep to 1, it stays TableCell.
TEST_F(CssValues, DisplayKeepsTableWithAHook) {
  CssParseParams state{};
  state.hasOptions = 1;
  // The lambda captures nothing, which is what lets it convert to a plain function pointer; data
  // for a hook has to travel through userData instead.
  state.options.valueHook = [](int32_t *, uint16_t *, void *, void *, int *keep) -> long {
    *keep = 1;
    return 0;
  };
  EXPECT_EQ(run(CssProp_Display, terms({ident(u"table-cell")}), 0, &state), 0);
  EXPECT_EQ(describe(rule_), "Display=TableCell");
}

TEST_F(CssValues, Importance) {
  ASSERT_EQ(run(CssProp_Color, terms({ident(u"red")}), 1), 0);
  // Losing to an important value is not an error: the call returns 0 and red stays. The
  // exclamation mark in the description shows importance.
  EXPECT_EQ(run(CssProp_Color, terms({ident(u"blue")})), 0);
  EXPECT_EQ(describe(rule_), "Color=#ff0000!");
  // Between two important values the later one wins.
  EXPECT_EQ(run(CssProp_Color, terms({ident(u"lime")}), 1), 0);
  EXPECT_EQ(describe(rule_), "Color=#00ff00!");
}

TEST_F(CssValues, EmptyValueRemoves) {
  int produced = 0;
  ASSERT_EQ(run(CssProp_Color, terms({}), 0, nullptr, &produced), 0);
  EXPECT_EQ(produced, 0);  // nothing to remove
  ASSERT_EQ(run(CssProp_Color, terms({ident(u"red")})), 0);
  // An empty term list now finds the colour set by the call before, removes it and reports that
  // through produced.
  ASSERT_EQ(run(CssProp_Color, terms({}), 0, nullptr, &produced), 0);
  EXPECT_EQ(produced, 1);
  EXPECT_EQ(describe(rule_), "");
  // The removal above left 1 here, which would otherwise survive if the next call did not write
  // the variable.
  produced = 0;
  ASSERT_EQ(run(CssProp_Font, terms({ident(u"bold")}), 0, nullptr, &produced), 0);
  EXPECT_EQ(produced, 0);  // a shorthand that applied nothing
}

TEST_F(CssValues, StrictModeAndHooks) {
  ASSERT_EQ(run(CssProp_Color, terms({ident(u"red")})), 0);
  CssParseParams state{};
  state.hasOptions = 1;
  state.options.strict = 1;
  // The same rem term gives 0 and an empty rule in Declarations; strict mode turns the silent
  // rejection into an error.
  EXPECT_EQ(run(CssProp_FontSize, terms({Term{CssToken_Dimension, u"rem", 1}}), 0, &state), kCssErr_Unusable);
  // The first term alone would be a valid colour. The unusable second term fails the whole
  // declaration, so the red set earlier must survive rather than turn blue.
  EXPECT_EQ(run(CssProp_Color, terms({ident(u"blue"), neg(Term{CssToken_Dimension, u"vh", 50})}), 0, &state),
            kCssErr_Unusable);
  EXPECT_EQ(describe(rule_), "Color=#ff0000");

  // Filled by the hook through userData. It lives on the test's stack, so it must outlive every
  // run that uses the state.
  struct HookLog {
    int32_t id;
    uint16_t value;
  } log{};
  // Strict mode goes off so that the results below come from the hooks alone.
  state.options.strict = 0;
  state.options.userData = &log;
  // The hook sees the resolved style property and value word, not the CssProp index or the terms.
  // Clearing keep drops the value, yet the call still returns 0.
  state.options.valueHook = [](int32_t *id, uint16_t *value, void *, void *data, int *keep) -> long {
    auto *l = static_cast<HookLog *>(data);
    l->id = *id;
    l->value = *value;
    *keep = 0;
    return 0;
  };
  EXPECT_EQ(run(CssProp_Width, terms({px(5)}), 0, &state), 0);
  EXPECT_EQ(log.id, Edr_Style_PropertyType_Width);
  EXPECT_EQ(log.value, Edr_Style_PropertyValue_Kind_Length);
  // No Width appears, because the hook refused it.
  EXPECT_EQ(describe(rule_), "Color=#ff0000");
  // A nonzero hook result ends the call and comes back to the caller unchanged.
  state.options.valueHook = [](int32_t *, uint16_t *, void *, void *, int *) -> long { return 4242; };
  EXPECT_EQ(run(CssProp_Width, terms({px(5)}), 0, &state), 4242);
  // A hook may retarget the value: any word is taken without the validation table.
  state.options.valueHook = [](int32_t *id, uint16_t *, void *payload, void *, int *) -> long {
    *id = Edr_Style_PropertyType_Height;
    *static_cast<int32_t *>(payload) = -7;
    return 0;
  };
  // This hook leaves keep unwritten and the value is still stored. The 5 px width arrives as a
  // length, so writing the property and the number is enough to turn it into a height of -7.
  EXPECT_EQ(run(CssProp_Width, terms({px(5)}), 0, &state), 0);
  EXPECT_EQ(describe(rule_), "Color=#ff0000 Height=len:-7");
}

TEST_F(CssValues, ShorthandNeedsItsMaps) {
  Css_finaliseParserData(ctx_->cssData);
  // Cleared so that the context does not hold a pointer to finalised data during the two calls
  // below.
  ctx_->cssData = nullptr;
  // Margin has to be expanded into its four sides through the maps, so it fails with 1; width is a
  // single property and needs none.
  EXPECT_EQ(run(CssProp_Margin, terms({px(1)})), 1);
  EXPECT_EQ(run(CssProp_Width, terms({px(1)})), 0);
  // TearDown finalises whatever the context holds, so the data is created again.
  ctx_->cssData = Css_initialiseParserData();
}

TEST_F(CssValues, ValidationTable) {
  struct Case {
    // An Edr_Style property type, unlike the CssProp index that run takes.
    int32_t property;
    CssValue value;
    int allowed;
  };
  // Builds a value that is only a word; the zeroed payload carries nothing. The kind matters
  // separately from the word, so Thin is passed as SizeLike and True as Boolean.
  auto kw = [](uint32_t w, int32_t kind = CssKind_Keyword) {
    CssValue v{};
    v.value = w;
    v.kind = kind;
    return v;
  };
  // The word only says that this is a length; the number sits in the payload. Validation looks at
  // both, so padding accepts 0 but refuses -1.
  auto len = [](int32_t n) {
    CssValue v{};
    v.value = Edr_Style_PropertyValue_Kind_Length;
    v.kind = CssKind_Numeric;
    v.payload.number = n;
    return v;
  };
  CssValue url{};
  url.value = Edr_Style_PropertyValue_Kind_String;
  url.kind = CssKind_Url;
  // The cast is needed because the payload's text pointer is not const. It points at a string
  // literal, so nothing may write through it or free it.
  url.payload.text = const_cast<char16_t *>(u"a");
  const Case cases[] = {
      {Edr_Style_PropertyType_Width, kw(Edr_Style_PropertyValue_Inherit), 1},
      {Edr_Style_PropertyType_BackgroundColor, kw(Edr_Style_PropertyValue_Default), 1},
      {Edr_Style_PropertyType_BackgroundColor, kw(Edr_Style_PropertyValue_Transparent), 1},
      {Edr_Style_PropertyType_BackgroundColor, kw(Edr_Style_PropertyValue_Solid), 0},
      {Edr_Style_PropertyType_PaddingTop, len(0), 1},
      {Edr_Style_PropertyType_PaddingTop, len(-1), 0},
      {Edr_Style_PropertyType_BorderTopWidth, kw(Edr_Style_PropertyValue_Thin, CssKind_SizeLike), 1},
      {Edr_Style_PropertyType_ListStyleImage, url, 1},
      {Edr_Style_PropertyType_FontFamily, url, 0},
      {Edr_Style_PropertyType_WapInputRequired, kw(Edr_Style_PropertyValue_True, CssKind_Boolean), 1},
      {Edr_Style_PropertyType_WapInputRequired, kw(Edr_Style_PropertyValue_Solid), 0},
      {Edr_Style_PropertyType_WenaxUnderlineType, kw(Edr_Style_PropertyValue_ByWord), 1},
      {Edr_Style_PropertyType_TextIndent, kw(Edr_Style_PropertyValue_Solid), 1},
  };
  // A failure prints the property and value names, as these rows have no label.
  for (const Case &c : cases)
    EXPECT_EQ(Css_isValueAllowedForProperty(c.property, c.value), c.allowed)
        << Edr_Style_typeString(c.property) << " " << Edr_Style_valueString(c.value.value);
}

}  // namespace
