// Style properties: text forms, colour transforms, payload records, copies, comparisons and the defaults.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "edr/style.h"
#include "edr/stylerule.h"
#include "pal/mem.h"
#include "pal/ustr.h"

namespace {

// Checks style properties without a document: how they are written as text, how colour transforms
// work out, and how properties with allocated payloads are created, copied, compared and
// destroyed. A setter that is given a payload makes the property its owner, so the tests release
// it through Edr_Style_destroyProperty, and a copied property has a payload of its own. narrow()
// turns the engine's UTF-16 texts into std::string and frees them, so a text passed to it must not
// be used again. The last tests check the name tables and the defaults, which a fixture creates
// and releases.
std::string narrow(char16_t *s) {
  std::string out;
  if (s == nullptr) return "(null)";
  for (const char16_t *p = s; *p; p++) out += static_cast<char>(*p);
  Pal_Mem_free(s);
  return out;
}

Edr_Style_Color rgba(uint32_t v) {
  Edr_Style_Color c;
  Edr_Style_Color_setRgba(&c, v);
  return c;
}

// The unit depends on the property as well as on the kind: a length of 65536 is one inch and
// prints as 96px for a margin, while font sizes print in points, 10923 * 72 / 65536 = 12. Points
// are rounded, since 9557 is 10.4996pt and gives 10.5pt. Percentages and em values are 16.16, so
// 0x328000 is 50.5%.
TEST(StyleText, ValueFromProperty) {
  struct Case {
    int32_t id;
    uint16_t kind;
    int32_t value;
    const char *text;
  } cases[] = {
      {Edr_Style_PropertyType_FontSize, Edr_Style_PropertyValue_Kind_Length, 10923, "12pt"},
      {Edr_Style_PropertyType_FontSize, Edr_Style_PropertyValue_Kind_Length, 9557, "10.5pt"},
      {Edr_Style_PropertyType_MarginLeft, Edr_Style_PropertyValue_Kind_Length, 65536, "96px"},
      {Edr_Style_PropertyType_MarginLeft, Edr_Style_PropertyValue_Kind_Length, -65536, "-96px"},
      {Edr_Style_PropertyType_MarginLeft, Edr_Style_PropertyValue_Kind_Length, 0, "0px"},
      {Edr_Style_PropertyType_Width, Edr_Style_PropertyValue_Kind_Percent, 0x500000, "80%"},
      {Edr_Style_PropertyType_Width, Edr_Style_PropertyValue_Kind_Percent, 0x328000, "50.5%"},
      {Edr_Style_PropertyType_MarginTop, Edr_Style_PropertyValue_Kind_LengthRelEm, 0x18000, "1.5Em"},
      {Edr_Style_PropertyType_MarginTop, Edr_Style_PropertyValue_Kind_LengthRelEx, 0x20000, "2Ex"},
      {Edr_Style_PropertyType_MarginTop, Edr_Style_PropertyValue_Kind_LengthRelLength, 0x10000, "1in"},
      {Edr_Style_PropertyType_Orphans, Edr_Style_PropertyValue_Kind_Number, -42, "-42"},
  };
  for (const Case &c : cases) {
    Edr_Style_Property p;
    // setPropertyRelLen can fill in the plain lengths and the number too, because it stores the
    // kind and the value it is given.
    Edr_Style_setPropertyRelLen(&p, c.id, c.kind, c.value);
    EXPECT_EQ(narrow(Edr_Style_valueFromProperty(&p)), c.text) << c.value;
  }
  Edr_Style_Property p;
  Edr_Style_Color orange = rgba(0xFF8000FF);
  Edr_Style_setPropertyColor(&p, Edr_Style_PropertyType_Color, &orange);
  EXPECT_EQ(narrow(Edr_Style_valueFromProperty(&p)), "#ff8000");
  Edr_Style_setPropertyType(&p, Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_Block);
  EXPECT_EQ(Edr_Style_valueFromProperty(&p), nullptr);
  Edr_Style_setPropertyString(&p, Edr_Style_PropertyType_FontFamily, ustrdupchar("Arial"), 5);
  EXPECT_EQ(narrow(Edr_Style_valueFromProperty(&p)), "Arial");
  Edr_Style_destroyProperty(&p);
}

// At low precision the extra digits are cut off, not rounded: -1.5 without decimals is -1 and
// -0.25 with one is -0.2. Trailing zeros and a bare point are left out, so 1.0 with three decimals
// is 1. 0x7FFFFFFF is just below 32768, and asking for 40 decimals still gives a text with twelve.
TEST(StyleText, Fix1616ToString) {
  struct Case {
    int32_t value;
    int precision;
    const char *text;
  } cases[] = {
      {0x18000, 2, "1.5"}, {0x10000, 3, "1"},   {-0x18000, 0, "-1"},  {0x18000, 0, "1"},
      {0, 2, "0"},         {0x4000, 2, "0.25"}, {-0x4000, 1, "-0.2"}, {0x7FFFFFFF, 40, "32767.999984741211"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(narrow(Edr_Style_fix1616ToString(c.value, c.precision)), c.text) << c.value << " " << c.precision;
}

// Channels below 16 keep their leading zero, so 0x0A becomes 0a, and alpha is left out of the
// text.
TEST(StyleText, ColorToString) {
  Edr_Style_Color c = rgba(0x0A0B0CFF);
  EXPECT_EQ(narrow(Edr_Style_colorToString(&c)), "#0a0b0c");
}

// For 0x0AC83C, with channels 10, 200 and 60, the complement subtracts each channel from the
// largest and gives 190, 0 and 140; gray is the mean, 90; the inverse subtracts from 255 and gives
// 245, 55 and 195. Tint moves towards white and shade towards black, with fractions cut: black
// tinted by half is 127.5, hence 0x7F.
TEST(StyleColor, Transforms) {
  struct Case {
    uint32_t in;
    int32_t kind;
    // Amounts are in 1/100000, so 50000 is half, but hue angles have another scale: 7200000 is a
    // third of a turn and 21600000 would be a full one. Results are held to 0..255, which is why
    // RedMod gives 0xFF at 400000 and 0 at -100000.
    int32_t parameter;
    uint32_t out;
  } cases[] = {
      {0x0AC83CFF, Edr_Style_ColorTransform_Complement, 0, 0xBE008CFF},
      {0x0AC83CFF, Edr_Style_ColorTransform_Gray, 0, 0x5A5A5AFF},
      {0x000000FF, Edr_Style_ColorTransform_Tint, 50000, 0x7F7F7FFF},
      {0xFFFFFFFF, Edr_Style_ColorTransform_Tint, 100000, 0xFFFFFFFF},
      {0xC8C8C8FF, Edr_Style_ColorTransform_Shade, 50000, 0x646464FF},
      {0x0AC83CFF, Edr_Style_ColorTransform_Inverse, 0, 0xF537C3FF},
      {0x102030FF, Edr_Style_ColorTransform_Red, 100000, 0xFF2030FF},
      {0x102030FF, Edr_Style_ColorTransform_Alpha, 50000, 0x1020307F},
      {0x102030FF, Edr_Style_ColorTransform_GreenOff, 100000, 0x10FF30FF},
      {0x102030FF, Edr_Style_ColorTransform_BlueOff, -100000, 0x102000FF},
      {0x802030FF, Edr_Style_ColorTransform_RedMod, 50000, 0x402030FF},
      {0x802030FF, Edr_Style_ColorTransform_RedMod, 400000, 0xFF2030FF},
      {0x802030FF, Edr_Style_ColorTransform_RedMod, -100000, 0x002030FF},
      {0x802030FF, Edr_Style_ColorTransform_Gamma, 100000, 0x802030FF},
      {0x802030FF, Edr_Style_ColorTransform_InverseGamma, 100000, 0x802030FF},
      // Lightness and saturation: white halved is mid grey; white stays white whatever its saturation.
      {0xFFFFFFFF, Edr_Style_ColorTransform_LumMod, 50000, 0x7F7F7FFF},
      {0x000000FF, Edr_Style_ColorTransform_Lum, 100000, 0xFFFFFFFF},
      {0xFFFFFFFF, Edr_Style_ColorTransform_SatOff, 50000, 0xFFFFFFFF},
      {0xFF0000FF, Edr_Style_ColorTransform_Sat, 0, 0x7F7F7FFF},
      // Hue: red turned by a third of a turn is green, by two thirds blue.
      {0xFF0000FF, Edr_Style_ColorTransform_HueOff, 7200000, 0x00FF00FF},
      {0xFF0000FF, Edr_Style_ColorTransform_Hue, 14400000, 0x0000FFFF},
      {0x00FF00FF, Edr_Style_ColorTransform_HueMod, 0, 0xFF0000FF},
  };
  for (const Case &c : cases) {
    Edr_Style_Color color = rgba(c.in);
    Edr_Style_Color_transform(&color, c.kind, c.parameter);
    EXPECT_EQ(Edr_Style_Color_getRgba(&color), c.out) << std::hex << c.in << " kind " << std::dec << c.kind;
  }
  Edr_Style_Color_transform(nullptr, Edr_Style_ColorTransform_Gray, 0);
}

TEST(StyleColor, LightnessOffsetZeroKeepsSaturatedColours) {
  // The 16.16 round trip through hue, saturation and lightness may lose one step of a channel.
  for (uint32_t v : {0xFF0000FFu, 0x00FF00FFu, 0x0000FFFFu, 0xFFFF00FFu, 0x00FFFFFFu, 0xFF00FFFFu, 0x336699FFu}) {
    Edr_Style_Color color = rgba(v), before = color;
    Edr_Style_Color_transform(&color, Edr_Style_ColorTransform_LumOff, 0);
    EXPECT_NEAR(color.r, before.r, 1) << std::hex << v;
    EXPECT_NEAR(color.g, before.g, 1) << std::hex << v;
    EXPECT_NEAR(color.b, before.b, 1) << std::hex << v;
    // Alpha takes no part in the conversion, so it has to match exactly, without the tolerance of
    // one.
    EXPECT_EQ(color.a, before.a);
  }
}

// 17 also serves as the answer for "not a standard colour": looking up an unlisted colour or a
// null pointer returns it. Setting index 17, or 20 beyond it, returns 0.
TEST(StyleColor, StandardColors) {
  Edr_Style_Color c;
  EXPECT_EQ(Edr_Style_setStandardColor(&c, 10), 0xFFA500FFu);
  EXPECT_EQ(Edr_Style_getStandardColor(&c), 10);
  EXPECT_EQ(Edr_Style_setStandardColor(&c, 17), 0u);
  // The colour set just before had alpha 255, so this shows that c was overwritten and not left as
  // it was.
  EXPECT_EQ(c.a, 0);
  Edr_Style_Color odd = rgba(0x12345678);
  EXPECT_EQ(Edr_Style_getStandardColor(&odd), 17);
  EXPECT_EQ(Edr_Style_getStandardColor(nullptr), 17);
  EXPECT_EQ(Edr_Style_setStandardColor(&c, 20), 0u);
}

// An indexed colour has no channels to change yet, so its transforms are kept as a list in the
// order they were added, and the comparison takes in that list. A direct colour is transformed at
// once. A property that holds a keyword, and a null pointer, are refused with 8.
TEST(StyleColor, ColorIndexTransformsAndCompare) {
  Edr_Style_Property a, b, c;
  Edr_Style_setPropertyColorIndex(&a, Edr_Style_PropertyType_Color, 3, 255);
  EXPECT_EQ(Edr_Style_addColorTransform(&a, Edr_Style_ColorTransform_LumMod, 75000), 0);
  EXPECT_EQ(Edr_Style_addColorTransform(&a, Edr_Style_ColorTransform_Tint, 20000), 0);
  ASSERT_EQ(Edr_Style_copyProperty(&b, &a), 0);
  // The copy needs list nodes of its own, because both properties are destroyed below and would
  // otherwise free the same nodes.
  EXPECT_NE(b.data.colorIndex.transforms, a.data.colorIndex.transforms);
  EXPECT_EQ(Edr_Style_compareProperties(&a, &b), 0);
  Edr_Style_setPropertyColorIndex(&c, Edr_Style_PropertyType_Color, 3, 255);
  EXPECT_EQ(Edr_Style_addColorTransform(&c, Edr_Style_ColorTransform_LumMod, 75000), 0);
  EXPECT_LT(Edr_Style_compareProperties(&c, &a), 0);  // the shorter list orders first
  EXPECT_EQ(b.data.colorIndex.transforms->next->kind, Edr_Style_ColorTransform_Tint);
  Edr_Style_destroyProperty(&a);
  Edr_Style_destroyProperty(&b);
  Edr_Style_destroyProperty(&c);

  Edr_Style_Property colour;
  Edr_Style_Color black = rgba(0x000000FF);
  Edr_Style_setPropertyColor(&colour, Edr_Style_PropertyType_Color, &black);
  EXPECT_EQ(Edr_Style_addColorTransform(&colour, Edr_Style_ColorTransform_Tint, 50000), 0);
  EXPECT_EQ(Edr_Style_Color_getRgba(&colour.data.color), 0x7F7F7FFFu);
  Edr_Style_Property keyword;
  Edr_Style_setPropertyType(&keyword, Edr_Style_PropertyType_Color, Edr_Style_PropertyValue_Inherit);
  EXPECT_EQ(Edr_Style_addColorTransform(&keyword, Edr_Style_ColorTransform_Tint, 1), 8);
  EXPECT_EQ(Edr_Style_addColorTransform(nullptr, Edr_Style_ColorTransform_Tint, 1), 8);
}

TEST(StylePayload, Palettes) {
  Edr_Style_Palette *a, *b;
  ASSERT_EQ(Edr_Style_Palette_create(&a, 3), 0);
  ASSERT_EQ(Edr_Style_Palette_create(&b, 3), 0);
  Edr_Style_Color half = rgba(0x11223344);
  for (int i = 0; i < 3; i++) {
    Edr_Style_Palette_fill(a, i, &half);
    Edr_Style_Palette_fill(b, i, &half);
  }
  // Filling makes the entry opaque: the source's alpha of 0x44 becomes 255.
  EXPECT_EQ(Edr_Style_Palette_colors(a)[1].a, 255);
  Edr_Style_Palette_fill(a, 3, &half);  // outside: ignored
  EXPECT_EQ(Edr_Style_Palette_SetName(a, "Office"), 0);
  EXPECT_NE(Edr_Style_Palette_compare(a, b), 0);  // a name against none
  EXPECT_EQ(Edr_Style_Palette_SetName(b, "Office"), 0);
  // A null name leaves the present one in place; the equality check that follows relies on b still
  // being called Office.
  EXPECT_EQ(Edr_Style_Palette_SetName(b, nullptr), 0);
  EXPECT_TRUE(Edr_Style_Palette_equal(a, b));
  Edr_Style_Palette *c;
  ASSERT_EQ(Edr_Style_Palette_copy(&c, a), 0);
  EXPECT_NE(c->name, a->name);
  EXPECT_TRUE(Edr_Style_Palette_equal(a, c));
  Edr_Style_Palette_destroy(a);
  Edr_Style_Palette_destroy(b);
  Edr_Style_Palette_destroy(c);
  Edr_Style_Palette *bad = nullptr;
  EXPECT_EQ(Edr_Style_Palette_create(&bad, -1), 1);
  EXPECT_EQ(Edr_Style_Palette_create(&bad, INT32_MAX), 1);
}

// A gradient takes 2 to 20 stops. The counts 1 and 21, just outside, fail with 0x1403, and the
// pointer is still null after the first failure.
TEST(StylePayload, Gradients) {
  Edr_Style_Gradient *g = nullptr;
  EXPECT_EQ(Edr_Style_Gradient_create(&g, 1), 0x1403);
  EXPECT_EQ(g, nullptr);
  EXPECT_EQ(Edr_Style_Gradient_create(&g, 21), 0x1403);
  ASSERT_EQ(Edr_Style_Gradient_create(&g, 20), 0);
  Edr_Style_Gradient_destroy(g);
  ASSERT_EQ(Edr_Style_Gradient_create(&g, 2), 0);
  Edr_Style_GradientStop stop{};
  // Stop positions are 16.16 and are clamped to 0..0x10000 when filled in: 0x20000 becomes 0x10000
  // here, and -5 becomes 0 in the second stop.
  stop.position = 0x20000;
  stop.c.color = rgba(0xFF0000FF);
  EXPECT_EQ(Edr_Style_GradientStops_fill(g, 0, &stop), 0);
  EXPECT_EQ(Edr_Style_Gradient_stops(g)[0].position, 0x10000);
  // With two stops the valid indexes are 0 and 1, so 2 and -1 are refused with 0x1404.
  EXPECT_EQ(Edr_Style_GradientStops_fill(g, 2, &stop), 0x1404);
  EXPECT_EQ(Edr_Style_GradientStops_fill(g, -1, &stop), 0x1404);
  Edr_Style_GradientStop index{};
  index.isIndex = 1;
  index.position = -5;
  index.c.colorIndex.index = 4;
  // holder is just a way to get a transform list allocated. Once the stop has taken the list over,
  // holder must not be destroyed, or the list would be freed a second time together with the
  // gradient.
  Edr_Style_Property holder;
  Edr_Style_setPropertyColorIndex(&holder, 0, 4, 255);
  ASSERT_EQ(Edr_Style_addColorTransform(&holder, Edr_Style_ColorTransform_Shade, 1), 0);
  index.c.colorIndex.transforms = holder.data.colorIndex.transforms;  // taken over by the stop
  EXPECT_EQ(Edr_Style_GradientStops_fill(g, 1, &index), 0);
  EXPECT_EQ(Edr_Style_Gradient_stops(g)[1].position, 0);

  Edr_Style_Property p, q;
  Edr_Style_setPropertyGradient(&p, g);
  ASSERT_EQ(Edr_Style_copyProperty(&q, &p), 0);
  EXPECT_EQ(Edr_Style_compareProperties(&p, &q), 0);
  // The copy's shape is changed through its own gradient. If p and q shared one, both would change
  // and still compare equal.
  Edr_Style_getPropertyGradient(&q)->shape = Edr_Style_GradientShape_Radial;
  EXPECT_NE(Edr_Style_compareProperties(&p, &q), 0);
  Edr_Style_destroyProperty(&p);
  Edr_Style_destroyProperty(&q);
}

// A text holding a NUL (a family name from a damaged page) is copied up to the NUL, and the copy says so:
// a reader of the copy's length stays inside it.
TEST(StylePayload, ACopiedTextHoldingANulKeepsItsOwnLength) {
  const char16_t source[] = u"Arial\0 and a long tail after the NUL";
  // The length leaves out the closing NUL but counts the one inside: 5 + 1 + 30 = 36 units. The
  // copy ends at the inner NUL, so its length has to drop to 5 as well; 36 would send a reader
  // past the end of the copied text.
  const auto length = static_cast<int64_t>(std::size(source) - 1);
  auto *text = static_cast<char16_t *>(Pal_Mem_malloc(sizeof source));
  ASSERT_NE(text, nullptr);
  std::memcpy(text, source, sizeof source);
  Edr_Style_Property p, q;
  Edr_Style_setPropertyString(&p, Edr_Style_PropertyType_FontFamily, text, length);
  ASSERT_EQ(Edr_Style_copyProperty(&q, &p), 0);
  EXPECT_EQ(q.data.string.length, 5);
  EXPECT_EQ(std::u16string(q.data.string.text, static_cast<size_t>(q.data.string.length)), u"Arial");
  Edr_Style_destroyProperty(&p);
  Edr_Style_destroyProperty(&q);
}

TEST(StylePayload, TabstopsColumnsLineHeightsMarquees) {
  Edr_Style_Tabstops *t;
  ASSERT_EQ(Edr_Style_Tabstops_create(&t, 2), 0);
  Edr_Style_Tabstop stop{0x8000, 0xFF};
  Edr_Style_Tabstops_fill(t, 1, &stop);
  // Just the low six flag bits are kept, so 0xFF is stored as 0x3F.
  EXPECT_EQ(Edr_Style_Tabstops_stops(t)[1].flags, 0x3F);
  // Stop 0 was not filled in, so this relies on create clearing the stops.
  EXPECT_EQ(Edr_Style_Tabstops_stops(t)[0].position, 0);
  Edr_Style_Columns *c;
  ASSERT_EQ(Edr_Style_Columns_create(&c, 2, edr_style_columns::kLineBetween, 0x20000), 0);
  Edr_Style_ColumnPair pair{0x10000, 0x4000}, out{};
  Edr_Style_Columns_fill(c, 0, &pair);
  EXPECT_EQ(Edr_Style_Columns_getColumn(c, 0, &out), 0);
  EXPECT_EQ(out.space, 0x4000);
  // With two columns, index 2 is one past the end and is refused with 8.
  EXPECT_EQ(Edr_Style_Columns_getColumn(c, 2, &out), 8);
  int32_t count = 0, width = 0;
  // An output the caller does not need may be passed as null.
  Edr_Style_Columns_getParams(c, &count, nullptr, &width);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(width, 0x20000);
  Edr_Style_LineHeight *l;
  ASSERT_EQ(Edr_Style_LineHeight_create(&l, Edr_Style_LineHeight_AtLeast, 0x10000, 0), 0);
  Edr_Style_Marquee *m;
  ASSERT_EQ(Edr_Style_Marquee_create(&m), 0);
  EXPECT_EQ(m->amount, 6);
  EXPECT_EQ(m->delay, 85);

  Edr_Style_Property props[4], copies[4];
  Edr_Style_setPropertyTabstops(&props[0], t);
  Edr_Style_setPropertyColumns(&props[1], c);
  Edr_Style_setPropertyLineHeight(&props[2], Edr_Style_PropertyType_LineHeight, l);
  Edr_Style_setPropertyMarquee(&props[3], m);
  // The pointers differ while the properties are equal, so the copies are deep. The edits to
  // copies 1 and 2 below depend on this: with a shared payload they would alter the originals too,
  // and the comparisons would still find no difference.
  for (int i = 0; i < 4; i++) {
    ASSERT_EQ(Edr_Style_copyProperty(&copies[i], &props[i]), 0);
    EXPECT_NE(copies[i].data.pointer, props[i].data.pointer);
    EXPECT_TRUE(Edr_Style_arePropertiesEqual(&copies[i], &props[i]));
  }
  Edr_Style_getPropertyColumns(&copies[1])->flags = 0;
  Edr_Style_getPropertyLineHeight(&copies[2])->leading = 1;
  EXPECT_FALSE(Edr_Style_arePropertiesEqual(&copies[1], &props[1]));
  EXPECT_FALSE(Edr_Style_arePropertiesEqual(&copies[2], &props[2]));
  for (int i = 0; i < 4; i++) {
    Edr_Style_destroyProperty(&props[i]);
    Edr_Style_destroyProperty(&copies[i]);
    // Destroying a property also resets its id to 0, the id named None.
    EXPECT_EQ(props[i].id, 0);
  }
  Edr_Style_Tabstops *none = nullptr;
  EXPECT_EQ(Edr_Style_Tabstops_create(&none, -3), 1);
}

TEST(StyleProperty, DoublesCompareWithTolerance) {
  Edr_Style_Property a, b, nullA, nullB;
  auto *x = static_cast<double *>(Pal_Mem_malloc(sizeof(double)));
  auto *y = static_cast<double *>(Pal_Mem_malloc(sizeof(double)));
  *x = 1.0;
  *y = 1.0 + 1e-320;
  Edr_Style_setPropertyDouble(&a, 5, x);
  // The property keeps the pointer itself and not a copy of the number, so the later write through
  // y changes b. x and y are freed when a and b are destroyed.
  Edr_Style_setPropertyDouble(&b, 5, y);
  EXPECT_EQ(Edr_Style_compareProperties(&a, &b), 0);
  *y = 2.0;
  EXPECT_LT(Edr_Style_compareProperties(&a, &b), 0);
  // A double property may hold no number. It stays null when copied, equals another null one,
  // orders before a real number and reads as 0.0.
  Edr_Style_setPropertyDouble(&nullA, 5, nullptr);
  ASSERT_EQ(Edr_Style_copyProperty(&nullB, &nullA), 0);
  EXPECT_EQ(nullB.data.dbl, nullptr);
  EXPECT_EQ(Edr_Style_compareProperties(&nullA, &nullB), 0);
  EXPECT_LT(Edr_Style_compareProperties(&nullA, &a), 0);
  EXPECT_EQ(Edr_Style_getPropertyDouble(&nullA), 0.0);
  Edr_Style_destroyProperty(&a);
  Edr_Style_destroyProperty(&b);
  Edr_Style_destroyProperty(&nullB);
}

// The number of a LengthRelPixels value is not treated as data, so 7 and 9 compare equal. The copy
// is checked for its id, kind and flags but not for its number, which it need not carry.
TEST(StyleProperty, KindsWithoutDataCopyOnlyTheirHead) {
  Edr_Style_Property a, b, c;
  Edr_Style_setPropertyRelLen(&a, Edr_Style_PropertyType_Width, Edr_Style_PropertyValue_Kind_LengthRelPixels, 7);
  a.flags = edr_style_flag::kImportant;
  Edr_Style_setPropertyRelLen(&b, Edr_Style_PropertyType_Width, Edr_Style_PropertyValue_Kind_LengthRelPixels, 9);
  EXPECT_EQ(Edr_Style_compareProperties(&a, &b), 0);
  ASSERT_EQ(Edr_Style_copyProperty(&c, &a), 0);
  EXPECT_EQ(c.id, Edr_Style_PropertyType_Width);
  EXPECT_EQ(c.value, Edr_Style_PropertyValue_Kind_LengthRelPixels);
  EXPECT_EQ(c.flags, edr_style_flag::kImportant);
}

// The id decides first, then the kind, then the data: id 5 with 10 comes before id 6 with 1, and
// under the same id a number comes before a length even when both hold 10.
TEST(StyleProperty, ComparisonOrdersByIdValueAndData) {
  Edr_Style_Property a, b;
  Edr_Style_setPropertyLength(&a, 5, 10);
  Edr_Style_setPropertyLength(&b, 6, 1);
  EXPECT_LT(Edr_Style_compareProperties(&a, &b), 0);
  Edr_Style_setPropertyNumber(&b, 5, 10);
  EXPECT_LT(Edr_Style_compareProperties(&b, &a), 0);  // _Number (1) before _Length (2)
  // INT32_MIN catches a comparison done by subtraction: 10 - INT32_MIN does not fit in 32 bits and
  // would wrap to a negative result, which would wrongly put 10 first.
  Edr_Style_setPropertyLength(&b, 5, INT32_MIN);
  EXPECT_GT(Edr_Style_compareProperties(&a, &b), 0);
  Edr_Style_setPropertyPosition(&a, 7, Edr_Style_PropertyValue_Kind_PositionedOrigins, 1, 2);
  Edr_Style_setPropertyPosition(&b, 7, Edr_Style_PropertyValue_Kind_PositionedOrigins, 1, 3);
  EXPECT_LT(Edr_Style_compareProperties(&a, &b), 0);
  Edr_Style_setPropertyString(&a, 7, ustrdupchar("abc"), 3);
  Edr_Style_setPropertyString(&b, 7, ustrdupchar("abd"), 3);
  EXPECT_LT(Edr_Style_compareProperties(&a, &b), 0);
  // b gets another text below, so the one it owns is released first; a keeps "abc" for the next
  // comparison.
  Edr_Style_destroyProperty(&b);
  Edr_Style_setPropertyString(&b, 7, ustrdupchar("ab"), 2);
  EXPECT_GT(Edr_Style_compareProperties(&a, &b), 0);  // by length first
  Edr_Style_destroyProperty(&a);
  Edr_Style_destroyProperty(&b);
  Edr_Style_setPropertyString(&a, 7, nullptr, 0);
  Edr_Style_setPropertyString(&b, 7, nullptr, 0);
  EXPECT_EQ(Edr_Style_compareProperties(&a, &b), 0);
  // A null text comes back as an allocated empty string, which the caller has to free like any
  // other result.
  char16_t *s = Edr_Style_getPropertyString(&a);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s[0], 0);
  Pal_Mem_free(s);
}

TEST(StyleProperty, ArraysCheckTheirSize) {
  Edr_Style_Property p;
  Edr_Style_setPropertyNumber(&p, 3, 77);
  // A count from a file whose product with the size wraps or is absurd leaves the property as it was.
  EXPECT_EQ(Edr_Style_setPropertyArray(&p, 366, INT64_MAX / 2, 4), nullptr);
  // Multiplied by 4 in 64 bits, this count wraps round to 4, so an unchecked product would
  // allocate four bytes for an enormous array.
  EXPECT_EQ(Edr_Style_setPropertyArray(&p, 366, 0x4000000000000001ll, 4), nullptr);
  EXPECT_EQ(Edr_Style_setPropertyArray(&p, 366, -1, 4), nullptr);
  EXPECT_EQ(Edr_Style_setPropertyArray(&p, 366, 1, -4), nullptr);
  EXPECT_EQ(p.value, Edr_Style_PropertyValue_Kind_Number);
  EXPECT_EQ(p.data.number, 77);

  auto *e = static_cast<int32_t *>(Edr_Style_setPropertyArray(&p, 366, 3, 4));
  ASSERT_NE(e, nullptr);
  // Elements start at zero, which is seen here before e[2] is written and again in all[3] for the
  // added part.
  EXPECT_EQ(e[2], 0);
  e[0] = 1;
  e[2] = 3;
  EXPECT_EQ(Edr_Style_extendPropertyArray(&p, 1, 8), nullptr);  // another element size
  // Added to the three elements already there, this count would overflow 64 bits.
  EXPECT_EQ(Edr_Style_extendPropertyArray(&p, INT64_MAX, 4), nullptr);
  // The result points at the first added element, so more[1] is element 3 + 1 = 4 of the whole
  // array. Growing may move the block, so from here on the array is read through getPropertyArray
  // and no longer through e.
  auto *more = static_cast<int32_t *>(Edr_Style_extendPropertyArray(&p, 2, 4));
  ASSERT_NE(more, nullptr);
  more[1] = 5;
  int64_t count, size;
  auto *all = static_cast<int32_t *>(Edr_Style_getPropertyArray(&p, &count, &size));
  EXPECT_EQ(count, 5);
  EXPECT_EQ(size, 4);
  EXPECT_EQ(all[0], 1);
  EXPECT_EQ(all[2], 3);
  EXPECT_EQ(all[3], 0);
  EXPECT_EQ(all[4], 5);
  Edr_Style_Property q;
  ASSERT_EQ(Edr_Style_copyProperty(&q, &p), 0);
  EXPECT_EQ(Edr_Style_compareProperties(&p, &q), 0);
  static_cast<int32_t *>(Edr_Style_getPropertyArray(&q, nullptr, nullptr))[4] = 6;
  EXPECT_LT(Edr_Style_compareProperties(&p, &q), 0);
  Edr_Style_destroyProperty(&p);
  Edr_Style_destroyProperty(&q);
  Edr_Style_Property n;
  Edr_Style_setPropertyNumber(&n, 3, 1);
  // For a property that is not an array the result is null and the count is reset to 0, so the 5
  // from the earlier call does not linger.
  EXPECT_EQ(Edr_Style_getPropertyArray(&n, &count, nullptr), nullptr);
  EXPECT_EQ(count, 0);
}

// A rule or matrix inside a property is copied along with it: the pointers differ, the contents
// compare equal, and a change to the copy's matrix leaves the original alone.
TEST(StyleProperty, RulesAndTransformsCopyDeeply) {
  Edr_StyleRule *rule;
  ASSERT_EQ(Edr_StyleRule_create(&rule), 0);
  Edr_Style_Property inner;
  Edr_Style_setPropertyLength(&inner, Edr_Style_PropertyType_MarginTop, 100);
  ASSERT_EQ(Edr_StyleRule_addProperty(rule, &inner), 0);
  Edr_Style_Property p, q;
  Edr_Style_setPropertyRule(&p, Edr_Style_PropertyType_WenaxDrawingTheme, rule);
  ASSERT_EQ(Edr_Style_copyProperty(&q, &p), 0);
  EXPECT_NE(q.data.pointer, p.data.pointer);
  EXPECT_EQ(Edr_Style_compareProperties(&p, &q), 0);
  Edr_StyleRule *out;
  ASSERT_EQ(Edr_Style_getPropertyRule(&q, &out), 0);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(Edr_StyleRule_getProperty(out, Edr_Style_PropertyType_MarginTop)->data.number, 100);
  // The rule handed out belongs to the caller, who destroys it separately from the one q still
  // holds.
  Edr_StyleRule_destroy(out);
  // Asking a length for a rule is not an error. The call returns 0 and sets out to null, which
  // also replaces the pointer to the rule just destroyed.
  ASSERT_EQ(Edr_Style_getPropertyRule(&inner, &out), 0);
  EXPECT_EQ(out, nullptr);
  Edr_Style_destroyProperty(&p);
  Edr_Style_destroyProperty(&q);

  auto *m = static_cast<Edr_Style_Matrix *>(Pal_Mem_malloc(sizeof(Edr_Style_Matrix)));
  *m = {0x10000, 0, 0, 0x10000, 5, 6};
  Edr_Style_setPropertyTransform(&p, Edr_Style_PropertyType_WenaxTransform, m);
  ASSERT_EQ(Edr_Style_copyProperty(&q, &p), 0);
  EXPECT_EQ(Edr_Style_compareProperties(&p, &q), 0);
  static_cast<Edr_Style_Matrix *>(q.data.pointer)->y = 7;
  EXPECT_LT(Edr_Style_compareProperties(&p, &q), 0);
  Edr_Style_destroyProperty(&p);
  Edr_Style_destroyProperty(&q);
}

TEST(StyleProperty, Flags) {
  Edr_Style_Property p;
  Edr_Style_setPropertyNumber(&p, 1, 1);
  p.flags = 0x3;
  // The call returns the flags from before the change and replaces the bits under the mask: 0x3
  // loses 0x2, gains 0x8 and becomes 0x9. Bit 0x1 lies outside the class mask, so the important
  // flag survives.
  EXPECT_EQ(Edr_Style_changePropertyFlags(&p, edr_style_flag::kClassAuthor, edr_style_flag::kClassMask), 0x3);
  EXPECT_EQ(p.flags, 0x9);
  EXPECT_TRUE(Edr_Style_checkPropertyFlags(&p, edr_style_flag::kImportant));
  EXPECT_FALSE(Edr_Style_checkPropertyFlags(&p, edr_style_flag::kClassUser));
}

// The tables cover 0 to 878 and 0 to 354, with Unknown for indexes outside them. Looking a name up
// by its enumerator, as for Drawing_themeLineStyle1, catches a row missing earlier in the table,
// which would shift the names after it.
TEST(StyleNames, TablesAreCompleteAndUnique) {
  EXPECT_STREQ(Edr_Style_typeString(878), "Drawing_Last");
  EXPECT_STREQ(Edr_Style_typeString(879), "Unknown");
  EXPECT_STREQ(Edr_Style_typeString(-1), "Unknown");
  EXPECT_STREQ(Edr_Style_typeString(0), "None");
  EXPECT_STREQ(Edr_Style_typeString(173), "Color");
  EXPECT_STREQ(Edr_Style_typeString(530), "Drawing_3DObjProps");
  EXPECT_STREQ(Edr_Style_typeString(Edr_Style_PropertyType_Drawing_themeLineStyle1), "Drawing_themeLineStyle1");
  EXPECT_STREQ(Edr_Style_valueString(354), "_Last");
  EXPECT_STREQ(Edr_Style_valueString(355), "Unknown");
  EXPECT_STREQ(Edr_Style_valueString(31), "400");
  EXPECT_STREQ(Edr_Style_valueString(Edr_Style_PropertyValue_Hwpx), "Hwpx");
  // insert reports false for a name already in the set, so a repeated row fails the test, and so
  // would a second entry that reads as Unknown.
  std::set<std::string> props, values;
  for (int32_t i = 0; i <= 878; i++) EXPECT_TRUE(props.insert(Edr_Style_typeString(i)).second) << i;
  for (int32_t i = 0; i <= 354; i++) EXPECT_TRUE(values.insert(Edr_Style_valueString(i)).second) << i;
}

class StyleDefaults : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(Edr_Style_initialise(nullptr, &defaults_), 0); }
  void TearDown() override { Edr_Style_finalise(nullptr, &defaults_); }
  // The slots are pointers indexed by property id, so id has to stay below kEdrStyle_SlotCount.
  const Edr_Style_Property &at(int32_t id) const { return *defaults_.slots[id]; }
  Edr_StyleDefaults defaults_{};
};

// Slot index and stored id have to agree, because a default is found by its index alone. Slots
// from PropertyType_Last upwards carry no real default and hold None.
TEST_F(StyleDefaults, Table) {
  for (int32_t id = 0; id < kEdrStyle_SlotCount; id++) {
    EXPECT_EQ(at(id).id, id);
    EXPECT_EQ(at(id).flags, 0);
    if (id >= Edr_Style_PropertyType_Last) {
      EXPECT_EQ(at(id).value, Edr_Style_PropertyValue_None) << id;
    }
  }
  EXPECT_EQ(Edr_Style_Color_getRgba(&at(Edr_Style_PropertyType_Color).data.color), 0x000000FFu);
  EXPECT_EQ(at(Edr_Style_PropertyType_Color).value, Edr_Style_PropertyValue_Kind_Color);
  EXPECT_EQ(at(Edr_Style_PropertyType_FontSize).value, Edr_Style_PropertyValue_Kind_Length);
  EXPECT_EQ(at(Edr_Style_PropertyType_FontSize).data.number, 10923);
  EXPECT_EQ(at(Edr_Style_PropertyType_FontWeight).value, Edr_Style_PropertyValue_400);
  EXPECT_EQ(at(Edr_Style_PropertyType_BorderLeftWidth).data.number, 1820);
  EXPECT_EQ(at(Edr_Style_PropertyType_OutlineWidth).data.number, 1820);
  EXPECT_EQ(at(Edr_Style_PropertyType_BorderTopColor).value, Edr_Style_PropertyValue_SameAsColor);
  EXPECT_EQ(at(Edr_Style_PropertyType_WenaxFootnoteReferenceId).data.number, INT32_MIN);
  EXPECT_EQ(at(Edr_Style_PropertyType_WenaxContrast).data.number, 65536);
  EXPECT_EQ(at(Edr_Style_PropertyType_WenaxFontScale).value, Edr_Style_PropertyValue_Kind_Percent);
  // 0x640000 is 100 in 16.16, so the default scale is 100%.
  EXPECT_EQ(at(Edr_Style_PropertyType_WenaxFontScale).data.number, 0x640000);
  EXPECT_EQ(at(Edr_Style_PropertyType_Display).value, Edr_Style_PropertyValue_Inline);
  EXPECT_EQ(at(Edr_Style_PropertyType_Visibility).value, Edr_Style_PropertyValue_Inherit);
  EXPECT_EQ(at(Edr_Style_PropertyType_Float).value, Edr_Style_PropertyValue_None);
  EXPECT_EQ(at(Edr_Style_PropertyType_WenaxStrokeColor).data.color.a, 0);
  EXPECT_EQ(at(Edr_Style_PropertyType_WapInputFormat).value, Edr_Style_PropertyValue_Kind_String);
  // A default may be of the string kind and still have a null text, so code that reads the pointer
  // directly has to allow for that.
  EXPECT_EQ(at(Edr_Style_PropertyType_WapInputFormat).data.string.text, nullptr);
  EXPECT_EQ(narrow(Edr_Style_getPropertyString(&at(Edr_Style_PropertyType_FontFamily))), "sans-serif");
  EXPECT_EQ(narrow(Edr_Style_getPropertyString(&at(Edr_Style_PropertyType_Quotes))), "\"\"''");
  EXPECT_EQ(at(Edr_Style_PropertyType_Quotes).data.string.length, 4);
}

}  // namespace
