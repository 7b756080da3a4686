// The vertical alignment of inline objects.
#include <gtest/gtest.h>

#include "font/font_measure.h"
#include "font_fixture.h"
#include "layout/dispatch.h"
#include "display/staticobject.h"
#include "layout/services.h"
#include "layout/valign.h"

namespace {

// The alignment arrives through the accessors of laid-out objects that layout installs.
class VerticalAlignment : public FontStyleTest {
 protected:
  void SetUp() override {
    FontStyleTest::SetUp();
    Layout_installServices();
  }
  // Offset 99 and code 5 are seeded on purpose. The rows of the test expect codes 0 to 4, so a
  // call that left the old alignment in place would show up as a mismatch.
  static Edr_Layout_StaticObject object(bool text, Layout_TextAttrs *attrs) {
    Edr_Layout_StaticObject o;
    Edr_Layout_StaticObject_initialise(&o, text ? LayoutObject_Text : LayoutObject_Box);
    // Only the pointer is stored, so the caller's attributes must outlive the returned object. A
    // box leaves this union member alone.
    if (text) o.u.text.attrs = attrs;
    // The height of a quarter inch enters the expected offsets of the middle and text top rows.
    o.box = {0, 0, kInch, kInch / 4};
    o.offsetY = 99;
    o.flags |= 5u << edr_layout_flag::kVAlignShift;
    return o;
  }
  // Masks the alignment bits out and shifts them down, so the seeded flags read back as 5.
  static int32_t code(const Edr_Layout_StaticObject &o) {
    return static_cast<int32_t>((o.flags & edr_layout_flag::kVAlignMask) >> edr_layout_flag::kVAlignShift);
  }
};

TEST_F(VerticalAlignment, ByKeyword) {
  // The inline styles below are created under this parent, and its font gives the ascent and
  // descent that the middle, text top and text bottom rows expect.
  Edr_Style_Context *parent =
      style({string(Edr_Style_PropertyType_FontFamily, u"Arial"), length(Edr_Style_PropertyType_FontSize, kInch / 6)});
  Layout_TextAttrs attrs{};
  ASSERT_EQ(Layout_getTextAttrs(state_, parent, &attrs), 0);
  int32_t ascent = 0, descent = 0;
  ASSERT_EQ(Font_getVerticalExtent(attrs.font, attrs.size, attrs.textFlags, &ascent, &descent), 0);
  // Goes into the run's attributes as well as the expected sub and super offsets, so both sides
  // use one size.
  const int32_t size = 12 << 16;

  // A row expects either an offset or a code, with the other 0. Sub and super depend on the
  // object: text is shifted by a font size, while a box gets the code of bottom (2) or top (1).
  // For middle, an ascent of 10, a descent of -2 and a height of 4 would give (10 - 2 - 4) / 2 =
  // 2.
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
    // Guards the premise of the loop: a block style would clear top to code 0 instead of giving 1.
    ASSERT_FALSE(Layout_isDisplayBlock(s));
    Layout_TextAttrs run = attrs;
    run.size = size;
    Edr_Layout_StaticObject o = object(c.text, &run);
    Layout_getVerticalAlignment(state_, s, &o);
    EXPECT_EQ(o.offsetY, c.offset);
    EXPECT_EQ(code(o), c.code);
  }
  // Blocks honour bounding-box alignment only; without a style everything is cleared.
  Edr_Style_Context *block = style({keyword(Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_Block),
                                    keyword(Edr_Style_PropertyType_VerticalAlign, Edr_Style_PropertyValue_Top)},
                                   0, parent);
  Edr_Layout_StaticObject o = object(false, nullptr);
  Layout_getVerticalAlignment(state_, block, &o);
  EXPECT_EQ(code(o), 0);
  EXPECT_EQ(o.offsetY, 0);
  // The call before left the code at 0, so it is seeded again; otherwise the check after the null
  // style would pass even if nothing were cleared.
  o.flags |= 5u << edr_layout_flag::kVAlignShift;
  Layout_getVerticalAlignment(state_, nullptr, &o);
  EXPECT_EQ(code(o), 0);
}

}  // namespace
