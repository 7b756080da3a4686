// The vertical alignment of inline objects, through a stand-in for the layout results store's objects.
#include <gtest/gtest.h>

#include "font/font_measure.h"
#include "font_fixture.h"
#include "layout/dispatch.h"
#include "layout/hooks.h"
#include "layout/valign.h"

// The test's own laid-out object.
struct Edr_Layout_StaticObject {
  bool text;
  Font_Handle *font;
  int32_t size;
  int32_t y0, y1;
  int32_t offset;
  int32_t code;
};

namespace {

class VerticalAlignment : public FontStyleTest {
 protected:
  void SetUp() override {
    FontStyleTest::SetUp();
    Layout_Hooks *h = Layout_getHooks();
    saved_ = *h;
    h->objectIsText = [](const Edr_Layout_StaticObject *o) -> int { return o->text; };
    h->objectGetBox = [](const Edr_Layout_StaticObject *o, int32_t *y0, int32_t *y1) {
      *y0 = o->y0;
      *y1 = o->y1;
    };
    h->objectGetFont = [](const Edr_Layout_StaticObject *o, Font_Handle **f, int32_t *s) {
      *f = o->font;
      *s = o->size;
    };
    h->objectSetVerticalAlignment = [](Edr_Layout_StaticObject *o, int32_t offset, int32_t code) {
      o->offset = offset;
      o->code = code;
    };
  }
  void TearDown() override {
    *Layout_getHooks() = saved_;
    FontStyleTest::TearDown();
  }
  Layout_Hooks saved_{};
};

TEST_F(VerticalAlignment, ByKeyword) {
  Edr_Style_Context *parent =
      style({string(Edr_Style_PropertyType_FontFamily, u"Arial"), length(Edr_Style_PropertyType_FontSize, kInch / 6)});
  Layout_TextAttrs attrs{};
  ASSERT_EQ(Layout_getTextAttrs(state_, parent, &attrs), 0);
  int32_t ascent = 0, descent = 0;
  ASSERT_EQ(Font_getVerticalExtent(attrs.font, attrs.size, attrs.textFlags, &ascent, &descent), 0);
  const int32_t size = 12 << 16;

  const struct {
    const char *name;
    Edr_Style_Property prop;
    bool text;
    int32_t offset, code;
  } cases[] = {
      {"length", length(Edr_Style_PropertyType_VerticalAlign, kPoint * 3), false, kPoint * 3, 0},
      {"top", keyword(Edr_Style_PropertyType_VerticalAlign, Edr_Style_PropertyValue_Top), false, 0, 1},
      {"bottom", keyword(Edr_Style_PropertyType_VerticalAlign, Edr_Style_PropertyValue_Bottom), false, 0, 2},
      {"centre", keyword(Edr_Style_PropertyType_VerticalAlign, Edr_Style_PropertyValue_Center), false, 0, 3},
      {"box", keyword(Edr_Style_PropertyType_VerticalAlign, Edr_Style_PropertyValue_WenaxBoundingBoxAlign), false, 0,
       4},
      {"sub text", keyword(Edr_Style_PropertyType_VerticalAlign, Edr_Style_PropertyValue_Sub), true,
       -Font_getSize(attrs.font, 1, size), 0},
      {"super text", keyword(Edr_Style_PropertyType_VerticalAlign, Edr_Style_PropertyValue_Super), true,
       Font_getSize(attrs.font, 3, size), 0},
      {"sub object", keyword(Edr_Style_PropertyType_VerticalAlign, Edr_Style_PropertyValue_Sub), false, 0, 2},
      {"super object", keyword(Edr_Style_PropertyType_VerticalAlign, Edr_Style_PropertyValue_Super), false, 0, 1},
      {"middle", keyword(Edr_Style_PropertyType_VerticalAlign, Edr_Style_PropertyValue_Middle), false,
       (ascent + descent - (kInch / 4 + 0)) / 2, 0},
      {"text top", keyword(Edr_Style_PropertyType_VerticalAlign, Edr_Style_PropertyValue_TextTop), false,
       ascent - kInch / 4, 0},
      {"text bottom", keyword(Edr_Style_PropertyType_VerticalAlign, Edr_Style_PropertyValue_TextBottom), false, descent,
       0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Edr_Style_Context *s = style({keyword(Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_Inline),
                                  keyword(Edr_Style_PropertyType_Float, Edr_Style_PropertyValue_None), c.prop},
                                 0, parent);
    ASSERT_FALSE(Layout_isDisplayBlock(s));
    Edr_Layout_StaticObject o = {c.text, attrs.font, size, 0, kInch / 4, 99, 99};
    Layout_getVerticalAlignment(state_, s, &o);
    EXPECT_EQ(o.offset, c.offset);
    EXPECT_EQ(o.code, c.code);
  }
  // Blocks honour bounding-box alignment only; without a style everything is cleared.
  Edr_Style_Context *block = style({keyword(Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_Block),
                                    keyword(Edr_Style_PropertyType_VerticalAlign, Edr_Style_PropertyValue_Top)},
                                   0, parent);
  Edr_Layout_StaticObject o = {false, nullptr, 0, 0, 0, 99, 99};
  Layout_getVerticalAlignment(state_, block, &o);
  EXPECT_EQ(o.code, 0);
  EXPECT_EQ(o.offset, 0);
  o.code = 5;
  Layout_getVerticalAlignment(state_, nullptr, &o);
  EXPECT_EQ(o.code, 0);
}

}  // namespace
