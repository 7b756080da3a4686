// The style readers of layout: percentages and reference sentinels, colours, margins, borders, padding,
// reflow clamping, widths and heights under both box models, strokes and keywords.
#include <gtest/gtest.h>

#include "edr/sections.h"
#include "layout/style.h"
#include "layout_fixture.h"
#include "wasp/stroke.h"

namespace {

using edr_ctx_flag::kPanorel;
using edr_ctx_flag::kReflow;
using edr_ctx_flag::kShrinkMargin;

// Half of the whole percentage constant, so expected values can be written as plain halves of a
// reference without depending on the scale of kLayout_Percent100.
constexpr int32_t kHalf = kLayout_Percent100 / 2;

TEST(Percentage, WorksOnMagnitudesRoundingHalfUp) {
  // The odd values fix the rounding: 3 at a half is 1.5 and gives 2, and -3 gives -2, because the
  // magnitude is rounded and the sign put back afterwards. Rounding the signed value half up would
  // give -1 instead. INT32_MIN at the whole percentage must come back unchanged although its
  // magnitude, 2^31, does not fit in an int32_t, so the arithmetic has to be wider than the
  // operands.
  const struct {
    int32_t value, percent, expected;
  } cases[] = {
      {-200, kHalf, -100},
      {3, kHalf, 2},
      {-3, kHalf, -2},
      {200, -kHalf, -100},
      {-200, -kHalf, 100},
      {12345, kLayout_Percent100, 12345},
      {INT32_MIN, kLayout_Percent100, INT32_MIN},
      {7, 0, 0},
      {0x7FFFFFFF, 2 * kLayout_Percent100, 0x7FFFFFFF},  // saturates rather than wrapping
      {6 * kInch, kLayout_Percent100 / 4, 6 * kInch / 4},
  };
  // The value and the percentage are streamed into the message because the rows have no names, and
  // a bare mismatch would not say which one failed.
  for (const auto &c : cases) EXPECT_EQ(percentage(c.value, c.percent), c.expected) << c.value << " " << c.percent;
}

using StyleReaders = StyleTest;

TEST_F(StyleReaders, ReferenceSentinelsOfWidths) {
  Edr_Style_Context *s = style({percent(Edr_Style_PropertyType_Width, kHalf)});
  // One style, width 50%, is read against four references. The two "no reference" sentinels report
  // not found and leave the target alone, the "keep" sentinel reports found with a width of 0, and
  // a real reference of 4 inches gives 2 inches.
  const struct {
    int32_t reference;
    int found;
    int32_t width;
  } cases[] = {{kLayout_NoReferenceMax, 0, -1},
               {kLayout_NoReference, 0, -1},
               {kLayout_KeepTarget, 1, 0},
               {4 * kInch, 1, 2 * kInch}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.reference);
    // Set again on each pass to a value no row expects from a successful read. A leftover -1
    // therefore proves that nothing was stored, and the 0 of the "keep" row proves that something
    // was.
    int32_t w = -1;
    EXPECT_EQ(Layout_Style_getWidth(s, &w, 1, c.reference), c.found);
    EXPECT_EQ(w, c.width);
  }
  // Against the "keep" reference the length reader reports found but writes nothing.
  int32_t l = -7;
  // The two readers differ here: for the same style and reference Layout_Style_getWidth stored 0
  // in the loop above, while this one keeps the -7. A caller of the length reader must give its
  // target a meaningful value beforehand.
  EXPECT_EQ(Layout_Style_getRelOrAbsLength(s, Edr_Style_PropertyType_Width, &l, kLayout_KeepTarget), 1);
  EXPECT_EQ(l, -7);
  EXPECT_EQ(Layout_Style_getRelOrAbsLength(s, Edr_Style_PropertyType_Width, &l, kLayout_NoReferenceMax), 0);
  EXPECT_EQ(Layout_Style_getRelOrAbsLength(s, Edr_Style_PropertyType_Width, &l, 3 * kInch), 1);
  EXPECT_EQ(l, 3 * kInch / 2);
  // Pan-and-zoom widths take the reference whole.
  Edr_Style_Context *panorel = style({percent(Edr_Style_PropertyType_Width, kHalf)}, kPanorel);
  // The 50% is ignored under this flag: 3 inches of reference give 3 inches, where the unflagged
  // style above gave 1.5.
  EXPECT_EQ(Layout_Style_getRelOrAbsLength(panorel, Edr_Style_PropertyType_Width, &l, 3 * kInch), 1);
  EXPECT_EQ(l, 3 * kInch);
}

TEST_F(StyleReaders, WidthLimitsAndTheBoxModel) {
  // The border needs its style keyword as well as its width, since a side that is not drawn counts
  // as 0. With it, the left edge adds 1/4 inch of padding and 1/8 inch of border to the sums
  // below.
  Edr_Style_Context *s =
      style({length(Edr_Style_PropertyType_Width, 4 * kInch), length(Edr_Style_PropertyType_MaxWidth, 3 * kInch),
             length(Edr_Style_PropertyType_PaddingLeft, kInch / 4),
             keyword(Edr_Style_PropertyType_BorderLeftStyle, Edr_Style_PropertyValue_Solid),
             length(Edr_Style_PropertyType_BorderLeftWidth, kInch / 8)});
  int32_t w = 0;
  // Compliant layout: a stated width is the content width; the whole box adds borders and padding.
  ASSERT_EQ(Layout_Style_getWidth(s, &w, 1, 8 * kInch), 1);
  EXPECT_EQ(w, 3 * kInch);
  ASSERT_EQ(Layout_Style_getWidth(s, &w, 0, 8 * kInch), 1);
  // The maximum is applied before the box is added up: 4 inches are limited to 3, then 1/4 and 1/8
  // are added for 3.375. A limit on the finished box would have stopped at 3.
  EXPECT_EQ(w, 3 * kInch + kInch / 4 + kInch / 8);
  // Without it a stated width includes them; the content width subtracts them.
  ASSERT_EQ(Edr_setLayoutPolicy(doc_, 1), 0);
  ASSERT_EQ(Layout_Style_getWidth(s, &w, 0, 8 * kInch), 1);
  EXPECT_EQ(w, 3 * kInch);
  ASSERT_EQ(Layout_Style_getWidth(s, &w, 1, 8 * kInch), 1);
  // Limited first here too: 4 inches become 3, and taking away 1/4 and 1/8 leaves 2.625 inches of
  // content.
  EXPECT_EQ(w, 3 * kInch - kInch / 4 - kInch / 8);

  // A minimum alone settles a width against the reference.
  Edr_Style_Context *min = style({length(Edr_Style_PropertyType_MinWidth, 9 * kInch)});
  // No width is stated, and the 9 inch minimum is above the 8 inch reference, so the minimum is
  // the result. This style has no padding or borders, so the policy set above does not affect the
  // number.
  ASSERT_EQ(Layout_Style_getWidth(min, &w, 1, 8 * kInch), 1);
  EXPECT_EQ(w, 9 * kInch);
  Edr_Style_Context *none = style({});
  EXPECT_EQ(Layout_Style_getWidth(none, &w, 1, 8 * kInch), 0);
}

TEST_F(StyleReaders, Heights) {
  int32_t h = 0;
  EXPECT_EQ(Layout_Style_getHeight(style({}), &h, 1, 0), 0);
  // Each row is read as a whole box against a reference of 0, which is enough because the heights
  // are absolute lengths. A maximum alone counts as found but gives 0: it can lower a height, not
  // supply one. The last row adds 1/2 inch of top padding to 1 inch of content.
  const struct {
    const char *name;
    std::vector<Edr_Style_Property> props;
    int32_t height;
  } cases[] = {
      {"height", {length(Edr_Style_PropertyType_Height, 2 * kInch)}, 2 * kInch},
      {"raised by the minimum",
       {length(Edr_Style_PropertyType_Height, 2 * kInch), length(Edr_Style_PropertyType_MinHeight, 3 * kInch)},
       3 * kInch},
      {"lowered by the maximum",
       {length(Edr_Style_PropertyType_Height, 2 * kInch), length(Edr_Style_PropertyType_MaxHeight, kInch)},
       kInch},
      {"a maximum alone", {length(Edr_Style_PropertyType_MaxHeight, kInch)}, 0},
      {"content plus padding",
       {length(Edr_Style_PropertyType_Height, kInch), length(Edr_Style_PropertyType_PaddingTop, kInch / 2)},
       kInch + kInch / 2},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Edr_Style_Context *s = nullptr;
    // A row must carry one or two properties. The other branch reads exactly the first two, so a
    // longer row would lose the rest without any failure, and an empty one would index past the
    // end of the vector.
    if (c.props.size() == 1)
      s = style({c.props[0]});
    else
      s = style({c.props[0], c.props[1]});
    // Starting from -1 makes the expected 0 of "a maximum alone" evidence that the reader stored
    // it.
    h = -1;
    EXPECT_EQ(Layout_Style_getHeight(s, &h, 0, 0), 1);
    EXPECT_EQ(h, c.height);
  }
}

TEST_F(StyleReaders, MarginsBordersAndPadding) {
  Edr_Style_Context *s =
      style({length(Edr_Style_PropertyType_MarginLeft, kInch), percent(Edr_Style_PropertyType_MarginRight, kHalf),
             length(Edr_Style_PropertyType_PaddingTop, kInch / 2),
             keyword(Edr_Style_PropertyType_BorderTopStyle, Edr_Style_PropertyValue_Solid),
             length(Edr_Style_PropertyType_BorderTopWidth, kInch / 8),
             keyword(Edr_Style_PropertyType_BorderBottomStyle, Edr_Style_PropertyValue_None),
             length(Edr_Style_PropertyType_BorderBottomWidth, kInch / 8),
             keyword(Edr_Style_PropertyType_WenaxNoCollapse, Edr_Style_PropertyValue_On)});
  Layout_Edges m{}, b{}, p{};
  // The last argument is the reference for percentages: the right margin of 50% against 4 inches
  // gives 2 inches, while the left margin is absolute and ignores it. One call fills margins,
  // borders and padding together.
  Layout_Style_getMargins(s, &m, &b, &p, 4 * kInch);
  EXPECT_EQ(m.left, kInch);
  EXPECT_EQ(m.right, 2 * kInch);
  EXPECT_EQ(m.noCollapse, 1);
  EXPECT_EQ(p.top, kInch / 2);
  EXPECT_EQ(b.top, kInch / 8);
  EXPECT_EQ(b.bottom, 0);  // a side that is not drawn has no width
  // The "keep" reference leaves a percentage's field as it was; no usable reference gives 0.
  m.right = 77;
  // Null may be passed for the sets of edges that are not wanted. The 77 put in m.right beforehand
  // tells a field left alone from one computed again, which would not be 77.
  Layout_Style_getMargins(s, &m, nullptr, nullptr, kLayout_KeepTarget);
  EXPECT_EQ(m.right, 77);
  Layout_Style_getMargins(s, &m, nullptr, nullptr, kLayout_NoReferenceMax);
  EXPECT_EQ(m.right, 0);

  // Borders not visible: every width 0 though the sides are drawn.
  Edr_Style_Context *hidden = style({keyword(Edr_Style_PropertyType_BorderTopStyle, Edr_Style_PropertyValue_Solid),
                                     length(Edr_Style_PropertyType_BorderTopWidth, kInch / 8),
                                     keyword(Edr_Style_PropertyType_BorderVisible, Edr_Style_PropertyValue_Off)});
  // b still holds the 1/8 inch top border from the first call, since the calls in between passed
  // null for the borders. The 0 below must therefore have been written by this call.
  Layout_Style_getMargins(hidden, nullptr, &b, nullptr, 4 * kInch);
  EXPECT_EQ(b.top, 0);
}

TEST_F(StyleReaders, ReflowClamping) {
  // Rows are read against a 6 inch reference, and 6 * kInch / 128 is that reference over 128. The
  // flag lowers the point at which a left margin is cut: 2 inches shrink with kShrinkMargin, while
  // without it 1 inch stays and 4 inches shrink. Negative margins of 1 inch become 0, but -11
  // inches passes through unchanged. The last row repeats the 4 inch margin without reflow to show
  // that the flag is what causes the clamping.
  const struct {
    const char *name;
    uint16_t flags;
    Edr_Style_Property prop;
    // A pointer to the member to check, so that one loop can test left, right and top edges
    // without a branch for each.
    int32_t Layout_Edges::*field;
    bool border;
    int32_t expected;
  } cases[] = {
      {"shrinking left margin", kReflow | kShrinkMargin, length(Edr_Style_PropertyType_MarginLeft, 2 * kInch),
       &Layout_Edges::left, false, 6 * kInch / 128},
      {"wide left margin", kReflow, length(Edr_Style_PropertyType_MarginLeft, 4 * kInch), &Layout_Edges::left, false,
       6 * kInch / 128},
      {"narrow left margin stays", kReflow, length(Edr_Style_PropertyType_MarginLeft, kInch), &Layout_Edges::left,
       false, kInch},
      {"small negative left margin", kReflow, length(Edr_Style_PropertyType_MarginLeft, -kInch), &Layout_Edges::left,
       false, 0},
      {"large negative left margin", kReflow, length(Edr_Style_PropertyType_MarginLeft, -11 * kInch),
       &Layout_Edges::left, false, -11 * kInch},
      {"negative right margin", kReflow, length(Edr_Style_PropertyType_MarginRight, -kInch), &Layout_Edges::right,
       false, 0},
      {"top padding", kReflow, length(Edr_Style_PropertyType_PaddingTop, 2 * kInch), &Layout_Edges::top, false,
       kLayout_ReflowVerticalShrunk},
      {"not in reflow", 0, length(Edr_Style_PropertyType_MarginLeft, 4 * kInch), &Layout_Edges::left, false, 4 * kInch},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Edr_Style_Context *s = style({c.prop}, c.flags);
    Layout_Edges m{}, b{}, p{};
    Layout_Style_getMargins(s, &m, &b, &p, 6 * kInch);
    // Top padding and the margins land in different structures, so the property's id picks the one
    // to inspect. A new row for another padding side would need this condition widened, or it
    // would look in the margins.
    const Layout_Edges &e = c.prop.id == Edr_Style_PropertyType_PaddingTop ? p : m;
    EXPECT_EQ(e.*c.field, c.expected) << m.left << " " << m.right << " " << m.top << " " << m.bottom;
  }
  // Borders are not clamped vertically.
  Edr_Style_Context *s = style({keyword(Edr_Style_PropertyType_BorderBottomStyle, Edr_Style_PropertyValue_Solid),
                                length(Edr_Style_PropertyType_BorderBottomWidth, 2 * kInch)},
                               kReflow);
  Layout_Edges b{};
  // The same 2 inches that shrink as top padding in the table above must come through whole as a
  // bottom border.
  Layout_Style_getMargins(s, nullptr, &b, nullptr, 6 * kInch);
  EXPECT_EQ(b.bottom, 2 * kInch);
}

TEST_F(StyleReaders, Colours) {
  Edr_Style_Palette *palette = nullptr;
  ASSERT_EQ(Edr_Style_Palette_create(&palette, 2), 0);
  Edr_Style_Color red = {255, 0, 0, 255}, green = {0, 255, 0, 255};
  Edr_Style_Palette_fill(palette, 0, &red);
  Edr_Style_Palette_fill(palette, 1, &green);
  Edr_Style_Property pal;
  Edr_Style_clearProperty(&pal);
  Edr_Style_setPropertyPalette(&pal, palette);
  // The property carrying the palette goes on the fixture's owned_ list, and the rows below use
  // copies of that property.
  owned_.push_back(pal);
  // Builds a colour given as a palette index with an alpha of its own. The alpha comes from here
  // and not from the palette: entry 1 is opaque green, yet index(1, 200) is expected as
  // 0x00FF00C8, 200 being 0xC8.
  auto index = [](uint16_t i, uint8_t alpha) {
    Edr_Style_Property p;
    Edr_Style_clearProperty(&p);
    Edr_Style_setPropertyColorIndex(&p, Edr_Style_PropertyType_Color, i, alpha);
    return p;
  };

  // Opacity is fixed point with 0x10000 as one, so 0x8000 is a half: 255 becomes 127.5 and is cut
  // to 127, or 0x7F. It applies only to the opaque colour here; alpha 0x80 stays as it is. Values
  // past either end act as one or zero, and zero clears the alpha but keeps red, green and blue.
  // An index with no entry behind it gives black, still with its own alpha.
  const struct {
    const char *name;
    std::vector<Edr_Style_Property> props;
    uint32_t rgba;
  } cases[] = {
      {"plain", {color(Edr_Style_PropertyType_Color, 0x11223344)}, 0x11223344},
      {"opacity halves an opaque colour",
       {color(Edr_Style_PropertyType_Color, 0x102030FF), number(Edr_Style_PropertyType_WenaxOpacity, 0x8000)},
       0x1020307F},
      {"opacity leaves a translucent colour",
       {color(Edr_Style_PropertyType_Color, 0x10203080), number(Edr_Style_PropertyType_WenaxOpacity, 0x8000)},
       0x10203080},
      {"opacity at or above one",
       {color(Edr_Style_PropertyType_Color, 0x102030FF), number(Edr_Style_PropertyType_WenaxOpacity, 0x20000)},
       0x102030FF},
      {"opacity at or below zero",
       {color(Edr_Style_PropertyType_Color, 0x102030FF), number(Edr_Style_PropertyType_WenaxOpacity, -1)},
       0x10203000},
      {"the alternative colour wins",
       {color(Edr_Style_PropertyType_Color, 0x102030FF), color(Edr_Style_PropertyType_WenaxAltColor, 0x0A0B0CFF)},
       0x0A0B0CFF},
      {"transparent", {keyword(Edr_Style_PropertyType_Color, Edr_Style_PropertyValue_Transparent)}, 0},
      {"palette index", {pal, index(1, 200)}, 0x00FF00C8},
      {"palette index past the count", {pal, index(2, 200)}, 0x000000C8},
      {"index without a palette", {index(0, 255)}, 0x000000FF},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Edr_Style_Context *s = c.props.size() == 1 ? style({c.props[0]}) : style({c.props[0], c.props[1]});
    Edr_Style_Color out{};
    Layout_Style_getColor(s, Edr_Style_PropertyType_Color, &out, 1);
    EXPECT_EQ(Edr_Style_Color_getRgba(&out), c.rgba);
  }

  // Any other value gives the caller's standard colour.
  Edr_Style_Color out{}, standard{};
  Edr_Style_setStandardColor(&standard, 3);
  // The last argument is the number of the standard colour to fall back on. It must match the 3
  // given to Edr_Style_setStandardColor, as the two results are compared with each other and not
  // with a fixed value.
  Layout_Style_getColor(style({keyword(Edr_Style_PropertyType_BorderTopColor, Edr_Style_PropertyValue_Auto)}),
                        Edr_Style_PropertyType_BorderTopColor, &out, 3);
  EXPECT_EQ(Edr_Style_Color_getRgba(&out), Edr_Style_Color_getRgba(&standard));
}

TEST_F(StyleReaders, GradientFilledTakesTheFirstStop) {
  Edr_Style_Gradient *g = nullptr;
  ASSERT_EQ(Edr_Style_Gradient_create(&g, 2), 0);
  Edr_Style_GradientStop stop{};
  stop.c.color = {1, 2, 3, 255};
  ASSERT_EQ(Edr_Style_GradientStops_fill(g, 0, &stop), 0);
  // The second stop gets a different colour so that taking the last stop, or a blend of both,
  // could not pass for taking the first.
  stop.c.color = {9, 9, 9, 255};
  stop.position = 0x10000;
  ASSERT_EQ(Edr_Style_GradientStops_fill(g, 1, &stop), 0);
  Edr_Style_Property gp;
  Edr_Style_clearProperty(&gp);
  Edr_Style_setPropertyGradient(&gp, g);
  owned_.push_back(gp);
  // The parent holds only the gradient and the child only the keyword, so the expected colour can
  // be reached only by looking upwards.
  Edr_Style_Context *parent = style({gp});
  // Taken from the parent when the style itself has none.
  Edr_Style_Context *s =
      style({keyword(Edr_Style_PropertyType_WenaxStrokeColor, Edr_Style_PropertyValue_GradientFilled)}, 0, parent);
  Edr_Style_Color out{};
  Layout_Style_getColor(s, Edr_Style_PropertyType_WenaxStrokeColor, &out, 1);
  EXPECT_EQ(Edr_Style_Color_getRgba(&out), 0x010203FFu);
  Edr_Style_Context *plain =
      style({keyword(Edr_Style_PropertyType_WenaxStrokeColor, Edr_Style_PropertyValue_GradientFilled)});
  // With no gradient on the style and no parent given, the result is opaque white. The colour from
  // the read above is still in out, so the white has to be written, not left over.
  Layout_Style_getColor(plain, Edr_Style_PropertyType_WenaxStrokeColor, &out, 1);
  EXPECT_EQ(Edr_Style_Color_getRgba(&out), 0xFFFFFFFFu);
}

TEST_F(StyleReaders, BorderSides) {
  Edr_Style_Context *s = style(
      {keyword(Edr_Style_PropertyType_BorderTopStyle, Edr_Style_PropertyValue_Dotted),
       length(Edr_Style_PropertyType_BorderTopWidth, kPoint), color(Edr_Style_PropertyType_BorderTopColor, 0x112233FF),
       keyword(Edr_Style_PropertyType_BorderTopExpandingDirection, Edr_Style_PropertyValue_Inward),
       keyword(Edr_Style_PropertyType_BorderLeftStyle, Edr_Style_PropertyValue_Solid),
       length(Edr_Style_PropertyType_BorderLeftWidth, kPoint),
       color(Edr_Style_PropertyType_BorderLeftColor, 0x11223300)});
  Layout_BorderSide side{};
  // The side is named by its style property, and the width, colour and direction that belong to it
  // are found from that one id. The result says whether the side is to be drawn, which is separate
  // from whether the structure was filled in.
  EXPECT_TRUE(Layout_setOneBorder(&side, s, Edr_Style_PropertyType_BorderTopStyle));
  EXPECT_EQ(side.style, layout_border::kDotted);
  EXPECT_EQ(side.width, kPoint);
  EXPECT_EQ(Edr_Style_Color_getRgba(&side.colour), 0x112233FFu);
  EXPECT_EQ(side.expand, kLayout_ExpandInward);
  // Solid, 1 pt, alpha 0: filled in but not drawn.
  side = {};
  EXPECT_FALSE(Layout_setOneBorder(&side, s, Edr_Style_PropertyType_BorderLeftStyle));
  EXPECT_EQ(side.style, layout_border::kSolid);
  EXPECT_EQ(side.width, kPoint);
  // Not drawn: no width read.
  side = {};
  EXPECT_FALSE(Layout_setOneBorder(&side, s, Edr_Style_PropertyType_BorderBottomStyle));
  EXPECT_EQ(side.width, 0);

  // Pairs of style keyword and stroke number, written as plain numbers so that a renumbering shows
  // up here. Hidden gives 0, the same number a zeroed side starts with.
  const struct {
    uint16_t value;
    int32_t code;
  } codes[] = {{Edr_Style_PropertyValue_DotDotDash, 2}, {Edr_Style_PropertyValue_DotDash, 3},
               {Edr_Style_PropertyValue_WaveDouble, 5}, {Edr_Style_PropertyValue_Groove, 6},
               {Edr_Style_PropertyValue_Ridge, 7},      {Edr_Style_PropertyValue_Inset, 8},
               {Edr_Style_PropertyValue_Outset, 9},     {Edr_Style_PropertyValue_Hidden, 0}};
  for (const auto &c : codes)
    EXPECT_EQ(Layout_Style_getStroke(style({keyword(Edr_Style_PropertyType_BorderTopStyle, c.value)}),
                                     Edr_Style_PropertyType_BorderTopStyle),
              c.code);
}

TEST_F(StyleReaders, ADrawnOutlineServesEverySide) {
  Edr_Style_Context *s = style({keyword(Edr_Style_PropertyType_OutlineStyle, Edr_Style_PropertyValue_Double),
                                length(Edr_Style_PropertyType_OutlineWidth, 3 * kPoint),
                                color(Edr_Style_PropertyType_OutlineColor, 0x0000FFFF),
                                keyword(Edr_Style_PropertyType_BorderTopStyle, Edr_Style_PropertyValue_Solid),
                                length(Edr_Style_PropertyType_BorderTopWidth, kPoint)});
  Layout_Edges b{};
  // The top has a solid border of 1 point and the other three sides have none, yet each reads 3
  // points. A drawn outline thus replaces a side's own border as well as supplying missing ones.
  Layout_Style_getMargins(s, nullptr, &b, nullptr, 4 * kInch);
  EXPECT_EQ(b.top, 3 * kPoint);
  EXPECT_EQ(b.bottom, 3 * kPoint);
  EXPECT_EQ(b.left, 3 * kPoint);
  EXPECT_EQ(b.right, 3 * kPoint);
  // One side with a border of its own, one without, and one that has no field in Layout_Edges, so
  // the outline rule is also checked where Layout_Style_getMargins cannot show it.
  for (int32_t side : {Edr_Style_PropertyType_BorderTopStyle, Edr_Style_PropertyType_BorderLeftStyle,
                       Edr_Style_PropertyType_WenaxBorderTl2brStyle}) {
    Layout_BorderSide out{};
    out.expand = 9;
    EXPECT_TRUE(Layout_setOneBorder(&out, s, side));
    EXPECT_EQ(out.style, layout_border::kDouble);
    EXPECT_EQ(out.width, 3 * kPoint);
    EXPECT_EQ(Edr_Style_Color_getRgba(&out.colour), 0x0000FFFFu);
    EXPECT_EQ(out.expand, 9);  // the outline row has no direction
  }
}

TEST_F(StyleReaders, Keywords) {
  // Without a stated alignment the direction decides: right to left gives Right, and an empty
  // style gives Left. A stated alignment is returned as it is.
  EXPECT_EQ(Layout_Style_getTextAlign(style({keyword(Edr_Style_PropertyType_Direction, Edr_Style_PropertyValue_Rtl)})),
            Edr_Style_PropertyValue_Right);
  EXPECT_EQ(Layout_Style_getTextAlign(style({})), Edr_Style_PropertyValue_Left);
  EXPECT_EQ(
      Layout_Style_getTextAlign(style({keyword(Edr_Style_PropertyType_TextAlign, Edr_Style_PropertyValue_Center)})),
      Edr_Style_PropertyValue_Center);

  // Positions are reduced to those layout distinguishes: Fixed is treated as Absolute, and a
  // keyword that is no position, such as Auto, as Static. In reflow an Absolute position becomes
  // Static too.
  const struct {
    uint16_t value;
    uint16_t flags;
    uint16_t expected;
  } positions[] = {{Edr_Style_PropertyValue_Fixed, 0, Edr_Style_PropertyValue_Absolute},
                   {Edr_Style_PropertyValue_Relative, 0, Edr_Style_PropertyValue_Relative},
                   {Edr_Style_PropertyValue_Absolute, kReflow, Edr_Style_PropertyValue_Static},
                   {Edr_Style_PropertyValue_Auto, 0, Edr_Style_PropertyValue_Static}};
  for (const auto &c : positions)
    EXPECT_EQ(Layout_Style_getPosition(style({keyword(Edr_Style_PropertyType_Position, c.value)}, c.flags)),
              c.expected);

  Edr_Style_Context *hidden = style({keyword(Edr_Style_PropertyType_Visibility, Edr_Style_PropertyValue_Collapse)});
  // With a second argument of 1 the style decides, and Collapse counts as hidden. With 0 the third
  // argument comes straight back; 5 is used because it cannot be mistaken for either of the
  // style's own answers, 0 and 1.
  EXPECT_EQ(Layout_Style_isHidden(hidden, 1, 5), 1);
  EXPECT_EQ(Layout_Style_isHidden(hidden, 0, 5), 5);
  EXPECT_EQ(
      Layout_Style_isHidden(style({keyword(Edr_Style_PropertyType_Visibility, Edr_Style_PropertyValue_Visible)}), 1, 5),
      0);
  EXPECT_TRUE(
      Layout_Style_isBlink(style({keyword(Edr_Style_PropertyType_TextDecoration, Edr_Style_PropertyValue_Blink)})));

  // In reflow, a box with a stated width does not report its overflow as hidden, although the
  // keyword says so. The style read after it has neither the flag nor a width, and there the
  // keyword holds.
  Edr_Style_Context *overflow = style({keyword(Edr_Style_PropertyType_Overflow, Edr_Style_PropertyValue_Hidden),
                                       length(Edr_Style_PropertyType_Width, kInch)},
                                      kReflow);
  EXPECT_FALSE(Layout_Style_isOverflowHidden(overflow));
  EXPECT_TRUE(
      Layout_Style_isOverflowHidden(style({keyword(Edr_Style_PropertyType_Overflow, Edr_Style_PropertyValue_Hidden)})));

  int32_t lh = 0;
  // A plain number multiplies the size passed in, both in 16.16 fixed point: 0x18000 is 1.5, and
  // 1.5 times 12 is 18.
  EXPECT_TRUE(Layout_Style_getLineHeight(style({number(Edr_Style_PropertyType_LineHeight, 0x18000)}), 12 << 16, &lh));
  EXPECT_EQ(lh, 18 << 16);
}

TEST_F(StyleReaders, StrokeAttributes) {
  Wasp_StrokeStyle stroke{};
  // Set beforehand to show that only the join and cap bits are replaced. The caller's other flags
  // must survive, so the structure has to be initialised before it is passed in.
  stroke.flags = Wasp_StrokeStyle_Hairline;
  Layout_getStrokeAttrs(style({}), &stroke);
  EXPECT_EQ(stroke.width, kLayout_DefaultStrokeWidth);
  EXPECT_EQ(stroke.flags, Wasp_StrokeStyle_Hairline);  // mitre join, butt caps, other bits kept
  EXPECT_EQ(stroke.mitreLimit, 0x10000);
  EXPECT_EQ(stroke.dash, nullptr);

  // The same structure goes in again, so this call must overwrite the defaults left by the first
  // one while still keeping the hairline flag.
  Layout_getStrokeAttrs(style({length(Edr_Style_PropertyType_WenaxStrokeWidth, kPoint),
                               keyword(Edr_Style_PropertyType_WenaxJoinStyle, Edr_Style_PropertyValue_Bevel),
                               keyword(Edr_Style_PropertyType_WenaxStartCapStyle, Edr_Style_PropertyValue_Triangle),
                               keyword(Edr_Style_PropertyType_WenaxEndCapStyle, Edr_Style_PropertyValue_Round),
                               length(Edr_Style_PropertyType_WenaxTriangleCapWidth, 2 * kPoint),
                               length(Edr_Style_PropertyType_WenaxTriangleCapLength, 3 * kPoint)}),
                        &stroke);
  // The cap width property is stored unhalved in triangleHalfWidth: 2 points in, 2 points out.
  EXPECT_EQ(stroke.triangleHalfWidth, 2 * kPoint);
  EXPECT_EQ(stroke.triangleLength, 3 * kPoint);
  EXPECT_EQ(stroke.width, kPoint);
  EXPECT_EQ(Wasp_StrokeStyle_join(&stroke), Wasp_Join_Bevel);
  // Compared as a whole rather than bit by bit, so a stray bit left from the earlier join or caps
  // would also fail.
  EXPECT_EQ(stroke.flags,
            Wasp_StrokeStyle_Hairline | Wasp_StrokeStyle_makeFlags(Wasp_Join_Bevel, Wasp_Cap_Triangle, Wasp_Cap_Round));
}

}  // namespace
