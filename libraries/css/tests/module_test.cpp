// The CSS module in the engine context: start and stop, the six installed functions, and the rules that
// importers make from CSS text through the style model.
#include "css/css.h"
#include "css/css_tables.h"
#include "css/css_values.h"
#include "css_test_util.h"
#include "edr/style_css.h"
#include "pal/context.h"
#include "pal/thread.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace csstest;

// Gives each test a context of its own with the thread and CSS modules started, and one empty
// rule. TearDown undoes the steps in reverse order, because the modules hang off the context that
// is freed last.
class CssModule : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx_ = Wenax_newContext();
    ASSERT_NE(ctx_, nullptr);
    ASSERT_EQ(Pal_Thread_initialise(ctx_), 0);
    ASSERT_EQ(Css_initialise(ctx_), 0);
    ASSERT_EQ(Edr_StyleRule_create(&rule_), 0);
  }
  void TearDown() override {
    Edr_StyleRule_destroy(rule_);
    // Also runs after a test that has already stopped the module, so finalising twice must do no
    // harm.
    Css_finalise(ctx_);
    Pal_Thread_finalise(ctx_);
    Pal_Mem_free(ctx_);
  }
  WenaxContext *ctx_ = nullptr;
  Edr_StyleRule *rule_ = nullptr;
};

TEST_F(CssModule, StartsOnceAndStops) {
  // Both pointers are kept so that the second start can be shown to leave the very same objects in
  // place, not just equal ones.
  Dom_Style_CssParserFuncs *table = ctx_->cssParser;
  Css_State *data = ctx_->cssData;
  ASSERT_NE(table, nullptr);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(Css_initialise(ctx_), 0);
  EXPECT_EQ(ctx_->cssParser, table);
  EXPECT_EQ(ctx_->cssData, data);
  EXPECT_EQ(data->mapCount, 17);
  // The border-left map has no rows of its own: it points into the rows of the border map,
  // starting at the seventh. Reordering the border rows would change border-left too.
  EXPECT_EQ(Css_getShortcutMap(ctx_, CssProp_BorderLeft)->rows, Css_getShortcutMap(ctx_, CssProp_Border)->rows + 6);
  Css_finalise(ctx_);
  EXPECT_EQ(ctx_->cssParser, nullptr);
  EXPECT_EQ(ctx_->cssData, nullptr);
  // With both pointers already null, a second stop has nothing left to release.
  Css_finalise(ctx_);
  // A second table replaces the first, which is freed.
  auto *other = static_cast<Dom_Style_CssParserFuncs *>(Pal_Mem_calloc(1, sizeof(Dom_Style_CssParserFuncs)));
  // The module is stopped at this point, so the slot is empty and this table becomes the
  // registered one until the next start puts the module's own in its place.
  Dom_Style_registerCssParserFuncs(ctx_, other);
  EXPECT_EQ(Css_initialise(ctx_), 0);
  EXPECT_NE(ctx_->cssParser, other);
}

// One rule is carried through the whole test, so the expected text of a step depends on the steps
// before it.
TEST_F(CssModule, InstalledFunctions) {
  const Dom_Style_CssParserFuncs *f = ctx_->cssParser;
  Edr_Style_Property p;
  // 12pt in model units: 12 * 65536 / 72 = 10922.67, cut to the 10922 seen below.
  Edr_Style_setPropertyLength(&p, Edr_Style_PropertyType_FontSize, 12 * 65536 / 72);
  ASSERT_EQ(Edr_StyleRule_addProperty(rule_, &p), 0);
  // Mode 2 adds to the rule: the font size set by hand stays, and the colour follows it.
  EXPECT_EQ(f->setRule(ctx_, rule_, 2, u"color: red"), 0);
  EXPECT_EQ(describe(rule_), "FontSize=len:10922 Color=#ff0000");
  // Mode 1 replaces the content, so the font size goes as well as the old colour.
  EXPECT_EQ(f->setRule(ctx_, rule_, 1, u"color: blue"), 0);
  EXPECT_EQ(describe(rule_), "Color=#0000ff");
  // Mode 3 answers 0 yet leaves the rule as it was; the return value alone does not tell that the
  // text was used.
  EXPECT_EQ(f->setRule(ctx_, rule_, 3, u"width: 1px"), 0);
  EXPECT_EQ(describe(rule_), "Color=#0000ff");
  EXPECT_EQ(take(f->getRule(rule_, 1)), "color:#0000ff");
  EXPECT_EQ(take(f->getRule(rule_, 2)), "(null)");
  // Starts at 0 so that the 1 checked below can only have come from setProp.
  int changed = 0;
  EXPECT_EQ(f->setProp(rule_, u"margin", u"1px 2px", nullptr, ctx_, &changed), 0);
  EXPECT_EQ(changed, 1);
  // The shorthand is stored as four sides and read back as four, in the order top, right, bottom,
  // left, so "1px 2px" does not return in its short form.
  EXPECT_EQ(take(f->getProp(rule_, u"margin")), "1px 2px 1px 2px");
  // A leading blank and a colour without its "#" are both accepted.
  EXPECT_EQ(f->setProp(rule_, u"color", u" 00ff00", nullptr, ctx_, &changed), 0);
  EXPECT_EQ(take(f->getProp(rule_, u"color")), "#00ff00");
  // An empty value removes the property, so reading it back gives null.
  EXPECT_EQ(f->setProp(rule_, u"color", u"", nullptr, ctx_, &changed), 0);
  EXPECT_EQ(take(f->getProp(rule_, u"color")), "(null)");
  // An unknown property name is reported as 8, unlike an unknown name inside a parsed sheet, which
  // is skipped.
  EXPECT_EQ(f->setProp(rule_, u"nonsense", u"1", nullptr, ctx_, &changed), 8);
  EXPECT_EQ(f->propToEdrStyle(u"z-index"), Edr_Style_PropertyType_Zindex);
  // The 10 is the count of UTF-16 units in "width: 3px".
  EXPECT_EQ(f->parseLine(ctx_, u"width: 3px", 10, nullptr, rule_), 0);
  EXPECT_EQ(take(f->getProp(rule_, u"width")), "3px");
}

// The word-processing importer's default rules, made from their CSS texts.
TEST_F(CssModule, WordDefaultRules) {
  struct Case {
    const char *css;
    // Written as describe() prints it. In the long row, 10pt is 10 * 65536 / 72 = 9102 and half an
    // inch is 32768; text-decoration there yields two properties, the underline type first.
    const char *expected;
  } cases[] = {
      {"-wenax-break: -break-column", "WenaxBreak=BreakColumn"},
      {"display: -wenax-multi-column", "Display=WenaxMultiColumn"},
      {"display: block", "Display=Block"},
      {"-wenax-break: -break-page", "WenaxBreak=BreakPage"},
      {"font-size: 10pt; font-weight:normal; font-style: normal; text-decoration: none; font-family: \"Times New "
       "Roman\"; display: block; -wenax-tabstop-width: 0.500000in; white-space: -wrap",
       "FontSize=len:9102 FontWeight=Normal FontStyle=Normal WenaxUnderlineType=None TextDecoration=None "
       "FontFamily='\"Times New Roman\"' Display=Block WenaxTabstopWidth=len:32768 WhiteSpace=Wrap"},
      {"display: block; background-color: white", "Display=Block BackgroundColor=#ffffff"},
      {"display: -table; -table-layout: -wenax-word-table-layout", "Display=Table TableLayout=WenaxWordTableLayout"},
      {"display: none", "Display=None"},
      {"display: -table-row", "Display=TableRow"},
      {"display: -table-row-group", "Display=TableRowGroup"},
      {"-wenax-track-change: -insert-table-cell;", "WenaxTrackChange=InsertTableCell"},
      {"-wenax-track-change: -insert-table-row;", "WenaxTrackChange=InsertTableRow"},
      {"-wenax-track-change: -insert-paragraph;", "WenaxTrackChange=InsertParagraph"},
      {"-wenax-track-change: -change-section-properties;", "WenaxTrackChange=ChangeSectionProperties"},
      {"-wenax-track-change: -change-paragraph-properties;", "WenaxTrackChange=ChangeParagraphProperties"},
      {"-wenax-track-change: -change-run-properties;", "WenaxTrackChange=ChangeRunProperties"},
      {"-wenax-track-change: -change-tablerow-properties;", "WenaxTrackChange=ChangeTableRowProperties"},
      {"-wenax-track-change: -change-tablecell-properties;", "WenaxTrackChange=ChangeTableCellProperties"},
      {"-wenax-track-change: -insert;", "WenaxTrackChange=Insert"},
      {"-wenax-track-change: -delete;", "WenaxTrackChange=Delete"},
      {"overflow: hidden; color: black; display: block;-wenax-textbox-vertical-alignment: top;text-indent: 0",
       "Overflow=Hidden Color=#000000 Display=Block WenaxTextBoxVerticalAlignment=Top TextIndent=len:0"},
      // The back-quote ends the page-number text in a token that is no term, so the declaration is skipped.
      {"-wenax-insert-page-number: -decimal`; ", ""},
      {"-wenax-insert-page-number: -decimal; ", "WenaxInsertPageNumber=Decimal"},
  };
  for (const Case &c : cases) {
    // Null before the call, so the check after it proves that a rule was handed out.
    Edr_StyleRule *rule = nullptr;
    EXPECT_EQ(Edr_StyleRule_createFromCss(ctx_, c.css, &rule), 0) << c.css;
    // Fatal, because describe() reads through the pointer.
    ASSERT_NE(rule, nullptr) << c.css;
    EXPECT_EQ(describe(rule), c.expected) << c.css;
    // The caller owns the rule it was given. A new one per row keeps properties from leaking into
    // the next.
    Edr_StyleRule_destroy(rule);
  }
  Edr_StyleRule *rule = nullptr;
  // A unit the importer route cannot use fails the whole call with 19, and no rule is handed out,
  // so there is nothing to destroy here.
  EXPECT_EQ(Edr_StyleRule_createFromCss(ctx_, "font-size: 1rem", &rule), 19);
  EXPECT_EQ(rule, nullptr);
}

}  // namespace
