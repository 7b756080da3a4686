// The layout results store trims and widens laid-out text through layout's measuring and text attributes.
#include <gtest/gtest.h>

#include "display/staticobject.h"
#include "font/font_measure.h"
#include "font_fixture.h"
#include "layout/services.h"
#include "layout/textattrs.h"
#include "layoutstore/displaylist.h"

namespace {

// Runs the results store's crop and widen operations on text objects, with layout's real services
// installed for measuring and for text attributes. Setup makes one cached set of attributes,
// shared_, and an empty list; run() adds a text object with its own use of those attributes, and
// width() supplies the measured figures that the tests expect. Teardown destroys the list's
// content before the list, then gives back shared_, and leaves the base fixture with its cache
// until last.
class StoreThroughLayout : public FontStyleTest {
 protected:
  void SetUp() override {
    FontStyleTest::SetUp();
    Layout_installServices();
    Edr_Style_Context *s = style({string(Edr_Style_PropertyType_FontFamily, u"Arial"),
                                  length(Edr_Style_PropertyType_FontSize, kInch / 6)});
    Layout_TextAttrs attrs{};
    ASSERT_EQ(Layout_getTextAttrs(state_, s, &attrs), 0);
    ASSERT_EQ(Layout_TextAttrs_getCached(&layout_->textAttrs, &attrs, &shared_), 0);
    list_ = Edr_Layout_List_create();
    ASSERT_NE(list_, nullptr);
  }
  void TearDown() override {
    Edr_Layout_List_destroyContent(list_);
    Edr_Layout_List_destroy(list_);
    Layout_TextAttrs_releaseCached(shared_);
    FontStyleTest::TearDown();
  }
  // INT32_MAX as the available width lets the whole text fit, so box.x1 is the full width of the
  // first count characters.
  int32_t width(const char16_t *text, int32_t count) {
    int32_t n = 0;
    Font_Box box{};
    EXPECT_EQ(Layout_measureText(shared_, INT32_MAX, text, count, &n, &box), 0);
    return box.x1;
  }
  // A text run at x 0 on the baseline, holding one use of the attributes.
  Edr_Layout_StaticObject *run(const char16_t *text, int32_t count) {
    Edr_Layout_StaticObject *o = Edr_Layout_StaticObject_create(nullptr, LayoutObject_Text, nullptr, nullptr, 0);
    EXPECT_NE(o, nullptr);
    Layout_TextAttrs *use = nullptr;
    EXPECT_EQ(Layout_TextAttrs_getCached(&layout_->textAttrs, shared_, &use), 0);
    o->u.text.attrs = use;
    // The object points at the caller's text without copying it here, so the tests pass static
    // arrays that outlive the list.
    o->u.text.characters = const_cast<char16_t *>(text);
    o->u.text.count = static_cast<uint32_t>(count);
    o->box = {0, -kInch / 24, width(text, count), kInch / 6};
    Edr_Layout_List_addToEnd(list_, o);
    return o;
  }

  Layout_TextAttrs *shared_ = nullptr;
  Edr_Layout_List *list_ = nullptr;
};

TEST_F(StoreThroughLayout, ACropKeepsTheCharactersThatFitByTheirMeasuredWidths) {
  static const char16_t kText[] = u"Hello world, cropped";
  Edr_Layout_StaticObject *o = run(kText, 20);
  // The right edge of the crop is built from measured widths, so the test does not depend on one
  // font's figures. The other three edges lie well outside the run and cut nothing.
  int32_t five = width(kText, 5);
  // Half of the sixth character still fits: the nearest half character keeps it.
  BoundingBox crop = {-kInch, -kInch, five + (width(kText, 6) - five) / 4, kInch};
  int cut = 0;
  ASSERT_EQ(Edr_Layout_List_cropToBox(list_, &crop, 0, 0, &cut), 0);
  EXPECT_EQ(cut, 1);
  EXPECT_EQ(o->u.text.count, 5u) << "a quarter of the space is not half of it";
  // The box shrinks to the end of the fifth character, not to the crop edge a quarter of a space
  // further on.
  EXPECT_EQ(o->box.x1, five);
}

TEST_F(StoreThroughLayout, WideningGivesTheRunWiderWordSpacing) {
  static const char16_t kText[] = u"a b c";
  Edr_Layout_StaticObject *o = run(kText, 5);
  Layout_TextAttrs *before = o->u.text.attrs;
  int32_t x1 = o->box.x1;
  // A copy of the pointer is passed by address, so list_ still names the list for TearDown
  // whatever the call does to the copy.
  Edr_Layout_List *line = list_;
  EXPECT_EQ(Edr_Layout_List_widen(&line, 2 * kInch / 10, Edr_Style_PropertyValue_Ltr, &layout_->textAttrs), 1);
  ASSERT_NE(o->u.text.attrs, before) << "new interned attributes";
  // The text has two spaces, so each takes half of the 2/10 inch. The old attributes can still be
  // read because shared_ keeps a use of them.
  EXPECT_EQ(o->u.text.attrs->wordSpacing, before->wordSpacing + kInch / 10);
  // Each space grows by a whole kInch / 10, so the total is written as twice that share; 2 * kInch
  // / 10 could round to one unit more.
  EXPECT_EQ(o->box.x1, x1 + 2 * (kInch / 10));
}

}  // namespace
