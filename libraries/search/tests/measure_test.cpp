// The boxes of substrings of laid-out runs, measured in the run's own font: a match inside a word is as wide
// as the matched characters and ends where they end.
#include <gtest/gtest.h>

#include "display/staticobject.h"
#include "font/font_measure.h"
#include "font_fixture.h"
#include "layout/services.h"
#include "layout/textattrs.h"
#include "search/extract.h"
#include "search/marks.h"

namespace {

class SubstringBoxes : public FontStyleTest {
 protected:
  void SetUp() override {
    FontStyleTest::SetUp();
    Layout_installServices();
    Edr_Style_Context *s = style({string(Edr_Style_PropertyType_FontFamily, u"Arial"),
                                  length(Edr_Style_PropertyType_FontSize, kInch / 6)});
    Layout_TextAttrs attrs{};
    ASSERT_EQ(Layout_getTextAttrs(state_, s, &attrs), 0);
    ASSERT_EQ(Layout_TextAttrs_getCached(&layout_->textAttrs, &attrs, &shared_), 0);
  }
  void TearDown() override {
    Layout_TextAttrs_releaseCached(shared_);
    FontStyleTest::TearDown();
  }
  int32_t width(const char16_t *text, int32_t count) {
    int32_t n = 0;
    Font_Box box{};
    EXPECT_EQ(Layout_measureText(shared_, INT32_MAX, text, count, &n, &box), 0);
    return box.x1;
  }
  Layout_TextAttrs *shared_ = nullptr;
};

TEST_F(SubstringBoxes, AMatchInsideAWordIsAsWideAsItsCharacters) {
  static const char16_t kText[] = u"Hello searching world";
  Edr_Layout_StaticObject *o = Edr_Layout_StaticObject_create(nullptr, LayoutObject_Text, nullptr, nullptr, 0);
  o->u.text.characters = const_cast<char16_t *>(kText);
  o->u.text.count = 21;
  o->u.text.attrs = shared_;
  o->box = {0, 0, width(kText, 21), kInch / 6};
  o->offsetX = kInch;
  o->offsetY = -kInch;
  Layout_ExtractState *s = nullptr;
  ASSERT_EQ(Layout_extractStart(&s, o), 0);
  ASSERT_EQ(Layout_extractText(s, nullptr, 0), 0);
  // "arch" of "searching": characters 8 to 11.
  BoundingBox box{};
  Wasp_Point offset{};
  int32_t spacing = -1;
  int rtl = -1;
  ASSERT_EQ(getUntransformedSubstringBox(s, 8, 11, &box, &offset, &spacing, &rtl), 0);
  EXPECT_EQ(box.x1 - box.x0, width(kText + 8, 4));
  EXPECT_EQ(box.x1, width(kText, 12));
  EXPECT_EQ(offset.x, kInch);
  EXPECT_EQ(spacing, 0);
  EXPECT_EQ(rtl, 0);
  BoundingBox onPage{};
  ASSERT_EQ(Layout_getSubstringBox(s, 8, 11, &onPage), 0);
  EXPECT_EQ(onPage.x0, kInch + box.x0);
  EXPECT_EQ(onPage.x1, kInch + box.x1);
  // From the first character, the box starts at the run's left edge.
  ASSERT_EQ(getUntransformedSubstringBox(s, 0, 4, &box, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(box.x0, 0);
  EXPECT_EQ(box.x1, width(kText, 5));
  Layout_extractFinish(s);
  o->u.text.attrs = nullptr;
  Edr_Layout_StaticObject_destroy(o);
}

}  // namespace
