// Text attributes from styles, the attribute cache, the layout font list and measuring, over the
// compiled-in font library.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>

#include "font/font_measure.h"
#include "font/font_object.h"
#include "font_fixture.h"
#include "layout/limits.h"
#include "layout/textattrs.h"
#include "pal/fixedmath.h"

namespace {

constexpr int32_t kPt = 0x10000;  // sizes are 16.16 points

using TextAttrs = FontStyleTest;

// The fallback and floor are told apart here: a size that is not a length gives 16 points, while
// zero and negative lengths are lengths and are raised to 8. Half an inch at 72 points to the inch
// gives 36.
TEST_F(TextAttrs, Sizes) {
  const struct {
    const char *name;
    std::vector<Edr_Style_Property> props;
    int32_t size;
  } cases[] = {
      {"not a length", {keyword(Edr_Style_PropertyType_FontSize, Edr_Style_PropertyValue_Auto)}, 16 * kPt},
      {"zero", {length(Edr_Style_PropertyType_FontSize, 0)}, 8 * kPt},
      {"negative", {length(Edr_Style_PropertyType_FontSize, -kInch)}, 8 * kPt},
      {"half an inch", {length(Edr_Style_PropertyType_FontSize, kInch / 2)}, 36 * kPt},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Edr_Style_Context *s = style({});
    for (const Edr_Style_Property &p : c.props) ASSERT_EQ(Edr_Style_applyProperty(s, &p), 0);
    // The result starts zeroed, so the font, flags and underline values checked below must have
    // been written by the call.
    Layout_TextAttrs t{};
    ASSERT_EQ(Layout_getTextAttrs(state_, s, &t), 0);
    EXPECT_EQ(t.size, c.size);
    EXPECT_NE(t.font, nullptr);
    EXPECT_EQ(t.textFlags & layout_text::kInitial, layout_text::kInitial);
    // One line drawn across spaces too is the default even though these styles ask for no
    // underline; the underline flag, not the count, says whether there is one.
    EXPECT_EQ(t.underlineCount, 1);
    EXPECT_EQ(t.underlineSpaces, 1);
  }
}

// In flow mode a size above the loader's font size is compressed, not used as it is. With a base
// of 12 points, a style of 18 has an excess of 6, and the result is 12 points plus logTwo of that
// excess and one more point. The added one keeps the logarithm from going below zero for a small
// excess.
TEST_F(TextAttrs, ReflowSizesGrowLogarithmically) {
  loader_->fontSize = 12 * kPt;
  state_->flowMode = 1;
  Layout_TextAttrs t{};
  ASSERT_EQ(Layout_getTextAttrs(state_, style({length(Edr_Style_PropertyType_FontSize, kInch * 18 / 72)}), &t), 0);
  EXPECT_EQ(t.size, 12 * kPt + logTwo(6 * kPt + 0x10000));
  ASSERT_EQ(Layout_getTextAttrs(state_, style({length(Edr_Style_PropertyType_FontSize, kInch / 8)}), &t), 0);
  EXPECT_EQ(t.size, 9 * kPt);  // below the reflow size: unchanged
  // The same 18 points come back whole once flow mode is off, although the loader's font size is
  // still 12: the mode decides, not the base size.
  state_->flowMode = 0;
  ASSERT_EQ(Layout_getTextAttrs(state_, style({length(Edr_Style_PropertyType_FontSize, kInch * 18 / 72)}), &t), 0);
  EXPECT_EQ(t.size, 18 * kPt);
}

// One property is applied to a fresh style per case, so a bit that shows up beyond the expected
// ones comes from that property or from a default.
TEST_F(TextAttrs, FontAttributesAndFlags) {
  const struct {
    const char *name;
    Edr_Style_Property prop;
    // The attributes are compared in their low 16 bits. The flags are compared after the initial
    // and document type bits are taken out.
    uint32_t attributes, flags;
  } cases[] = {
      {"weight 100", keyword(Edr_Style_PropertyType_FontWeight, Edr_Style_PropertyValue_100), 0, 0},
      {"bold", keyword(Edr_Style_PropertyType_FontWeight, Edr_Style_PropertyValue_Bold), 6, 0},
      {"weight 200", keyword(Edr_Style_PropertyType_FontWeight, Edr_Style_PropertyValue_200), 1, 0},
      {"italic", keyword(Edr_Style_PropertyType_FontStyle, Edr_Style_PropertyValue_Italic), 0x100, 0},
      {"small caps", keyword(Edr_Style_PropertyType_FontVariant, Edr_Style_PropertyValue_SmallCaps), 0x30, 0},
      {"metrics", keyword(Edr_Style_PropertyType_WenaxFontMetrics, Edr_Style_PropertyValue_Adobe), 0x3000, 0},
      {"underline", keyword(Edr_Style_PropertyType_TextDecoration, Edr_Style_PropertyValue_Underline), 0, 0x1},
      {"strike twice", keyword(Edr_Style_PropertyType_TextDecoration, Edr_Style_PropertyValue_DoubleLineThrough), 0,
       0x200},
      {"rtl", keyword(Edr_Style_PropertyType_Direction, Edr_Style_PropertyValue_Rtl), 0, 0x20},
      {"no substitution", keyword(Edr_Style_PropertyType_WenaxGlyphSubstitution, Edr_Style_PropertyValue_False), 0,
       0x4000},
      {"all rotate right", keyword(Edr_Style_PropertyType_WenaxAllGlyphsRotate, Edr_Style_PropertyValue_Right), 0,
       0x40000},
      {"fixed spaces", keyword(Edr_Style_PropertyType_WenaxFixedWidthSpace, Edr_Style_PropertyValue_On), 0, 0x400000},
      {"japanese", string(Edr_Style_PropertyType_WenaxLanguage, u"ja-JP"), 0, 0x80000},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Edr_Style_Context *s = style({});
    ASSERT_EQ(Edr_Style_applyProperty(s, &c.prop), 0);
    Layout_TextAttrs t{};
    ASSERT_EQ(Layout_getTextAttrs(state_, s, &t), 0);
    // The engine's default weight is Normal (3) where the case sets no weight.
    bool weight = c.prop.id == Edr_Style_PropertyType_FontWeight;
    // A weight case replaces the default weight, so weight 100 gives plain 0. The others keep it
    // beside their own bits: italic is 0x100 | 3 = 0x103 and small caps 0x30 | 3 = 0x33.
    EXPECT_EQ(t.fontAttributes & 0xFFFFu, weight ? c.attributes : (c.attributes | 3u));
    // The document type bits come from the document and not from the style, so they are masked out
    // along with the initial bits.
    EXPECT_EQ(t.textFlags & ~layout_text::kInitial & ~(layout_text::kHangulDocument | layout_text::kWordDocument),
              c.flags);
  }
}

// The underline type alone turns the underline on; no text decoration is set in these styles.
TEST_F(TextAttrs, UnderlineKinds) {
  const struct {
    uint16_t kind;
    // Thickness follows the font size, which is why the style fixes it at an eighth of an inch, 9
    // points. For the thick wave 9 * 0x10000 / 704 truncates to 837 in 16.16 points; the other
    // kinds leave it at 0.
    int32_t count, thickness, spaces;
  } cases[] = {{Edr_Style_PropertyValue_Dashed, 1, 0, 1},
               {Edr_Style_PropertyValue_DoubleAccounting, 2, 0, 1},
               {Edr_Style_PropertyValue_WaveThick, 1, 9 * kPt / 704, 1},
               {Edr_Style_PropertyValue_ByWord, 1, 0, 0}};
  for (const auto &c : cases) {
    Layout_TextAttrs t{};
    ASSERT_EQ(Layout_getTextAttrs(state_,
                                  style({keyword(Edr_Style_PropertyType_WenaxUnderlineType, c.kind),
                                         length(Edr_Style_PropertyType_FontSize, kInch / 8)}),
                                  &t),
              0);
    EXPECT_TRUE(t.textFlags & layout_text::kUnderline) << c.kind;
    EXPECT_EQ(t.underlineCount, c.count) << c.kind;
    EXPECT_EQ(t.underlineThickness, c.thickness) << c.kind;
    EXPECT_EQ(t.underlineSpaces, c.spaces) << c.kind;
  }
}

// Both type bits are masked in together, so a type that raised the wrong one, or both, would fail.
// Type 332 comes last and must raise neither, although the same document had the other types
// before it.
TEST_F(TextAttrs, DocumentTypeFlags) {
  const struct {
    int32_t type;
    uint32_t flag;
  } cases[] = {{330, layout_text::kWordDocument},
               {322, layout_text::kWordDocument},
               {329, layout_text::kHangulDocument},
               {333, layout_text::kHangulDocument},
               {332, 0}};
  for (const auto &c : cases) {
    ASSERT_EQ(Edr_setDocType(doc_, c.type), 0);
    Layout_TextAttrs t{};
    ASSERT_EQ(Layout_getTextAttrs(state_, style({}), &t), 0);
    EXPECT_EQ(t.textFlags & (layout_text::kWordDocument | layout_text::kHangulDocument), c.flag) << c.type;
  }
}

TEST_F(TextAttrs, FamilyListsAndUsageMasks) {
  // One family and a Far East family: ";Arial;Times New Roman" puts them in the second and third groups.
  Layout_TextAttrs t{};
  ASSERT_EQ(Layout_getTextAttrs(state_,
                                style({string(Edr_Style_PropertyType_FontFamily, u"Arial"),
                                       string(Edr_Style_PropertyType_WenaxWordFEFontFamily, u"Times New Roman")}),
                                &t),
            0);
  // A newly opened entry goes to the head of the list, which is how the family string built from
  // the style can be read back here and further down.
  ASSERT_NE(layout_->fonts, nullptr);
  EXPECT_EQ(std::u16string(layout_->fonts->family), u";Arial;Times New Roman");
  // The handle may hold more fonts than the list names, so a minimum is asked for and the leading
  // fonts alone are compared.
  ASSERT_GE(t.font->count, 2);
  // The mask comes from the position between the semicolons: the first group gets 0x0F, the second
  // 0x0D, the third 0x02 and the fourth 0x04. An empty group still takes its position, so Arial
  // after a leading semicolon is in the second group and has 0x0D, and Times New Roman in the
  // third has 0x02.
  EXPECT_EQ(t.font->fontFlags[0] & 0x0F, 0x0D);
  EXPECT_EQ(t.font->fontFlags[1] & 0x0F, 0x02);

  const struct {
    const char16_t *family;
    std::vector<uint16_t> flags;  // of the leading fonts of the handle
  } cases[] = {
      {u"Arial, Times New Roman", {0, 0}},  // no ";": no masks
      {u"Arial;Times New Roman", {0x0F, 0x0D}},
      {u";Arial;Times New Roman;Courier New", {0x0D, 0x02, 0x04}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.family, c.family + std::char_traits<char16_t>::length(c.family)));
    Font_Handle *h = nullptr;
    // The list is passed as it stands, without a style in between. Attribute 3 is the normal
    // weight, the same value a style without a weight gives.
    ASSERT_EQ(Layout_Font_get(ctx_, &layout_->fonts, c.family, 3, nullptr, &h), 0);
    ASSERT_GE(h->count, static_cast<int32_t>(c.flags.size()));
    // The low four bits hold the usage mask; other bits of the font flags are left out of the
    // comparison.
    for (size_t i = 0; i < c.flags.size(); i++) EXPECT_EQ(h->fontFlags[i] & 0x0F, c.flags[i]) << i;
  }

  // A Far East family without a family of its own opens the default font alone, without masks.
  ASSERT_EQ(Layout_getTextAttrs(state_,
                                style({keyword(Edr_Style_PropertyType_FontFamily, Edr_Style_PropertyValue_Auto),
                                       string(Edr_Style_PropertyType_WenaxWordFEFontFamily, u"Arial")}),
                                &t),
            0);
  // The entry's string is the bare separator: the Far East family is dropped from it too, not
  // moved into another group.
  EXPECT_EQ(std::u16string(layout_->fonts->family), u";");
  EXPECT_EQ(t.font->fontFlags[0] & 0x0F, 0);

  // A list longer than most is kept whole.
  std::u16string longName(300, u'N');
  ASSERT_EQ(Layout_getTextAttrs(state_,
                                style({string(Edr_Style_PropertyType_FontFamily, longName.c_str()),
                                       string(Edr_Style_PropertyType_WenaxSymbolFontFamily, u"Courier New")}),
                                &t),
            0);
  // The string is 1 + 300 + 12 = 313 units long. Without a Far East family the symbol family
  // follows the main one directly, with no empty group kept between them.
  EXPECT_EQ(std::u16string(layout_->fonts->family), u";" + longName + u";Courier New");
}

// Tells fonts apart by a part of the name of the first font in the handle. A handle whose first
// font has no name counts as no match, so it is false and not a crash.
bool firstIs(const Font_Handle *h, const char *name) {
  const char *n = Font_getDefaultName(h, 0);
  return n != nullptr && std::strstr(n, name) != nullptr;
}

TEST_F(TextAttrs, FontListEntries) {
  Font_Handle *a = nullptr, *b = nullptr;
  // Leading commas and blanks are skipped; the same list finds the same entry.
  ASSERT_EQ(Layout_Font_get(ctx_, &layout_->fonts, u", Times New Roman", 3, nullptr, &a), 0);
  // The compiled-in library answers to Times New Roman with this face, so its name shows that the
  // requested family was found and not a fallback.
  EXPECT_TRUE(firstIs(a, "LiberationSerif-Regular")) << Font_getDefaultName(a, 0);
  ASSERT_EQ(Layout_Font_get(ctx_, &layout_->fonts, u", Times New Roman", 3, nullptr, &b), 0);
  EXPECT_EQ(a, b);
  // Attribute 6 is what a bold style gives. The key of an entry is the family list together with
  // the attributes, so equal text is not enough for a hit.
  ASSERT_EQ(Layout_Font_get(ctx_, &layout_->fonts, u", Times New Roman", 6, nullptr, &b), 0);
  EXPECT_NE(a, b);  // other attributes, another entry

  // At most eight names: the ninth is never tried.
  std::u16string eight, nine;
  // Seven names that match no font, NonesuchA to NonesuchG, each with its comma.
  for (int i = 0; i < 7; i++) eight += u"Nonesuch" + std::u16string(1, u'A' + i) + u",";
  // The copy has to be taken before the real family is appended. It puts Times New Roman in ninth
  // place, while the other string has it in eighth, the last place that is tried.
  nine = eight + u"NonesuchZ,";
  eight += u"Times New Roman";
  nine += u"Times New Roman";
  ASSERT_EQ(Layout_Font_get(ctx_, &layout_->fonts, eight.c_str(), 3, nullptr, &a), 0);
  EXPECT_TRUE(firstIs(a, "LiberationSerif-Regular"));
  // A list without a usable name is no error: the call still succeeds and gives a handle, with
  // some other font in first place.
  ASSERT_EQ(Layout_Font_get(ctx_, &layout_->fonts, nine.c_str(), 3, nullptr, &b), 0);
  EXPECT_FALSE(firstIs(b, "LiberationSerif-Regular"));

  // Quotes around names are stripped.
  ASSERT_EQ(Layout_Font_get(ctx_, &layout_->fonts, u"'Times New Roman'", 3, nullptr, &a), 0);
  EXPECT_TRUE(firstIs(a, "LiberationSerif-Regular"));

  // Withdrawing a font closes every entry that uses it.
  Font_Object *serif = a->fonts[0]->font;
  // The entries are counted on both sides of the removal, because the check on the survivors alone
  // would also pass for a list that had never held the font.
  int before = 0, after = 0;
  for (Layout_FontEntry *e = layout_->fonts; e != nullptr; e = e->next) before++;
  // The list goes in by address because the head itself may be among the entries taken out. The
  // handle last returned belongs to such an entry, so it is not used after this call.
  Layout_Font_removeFont(&layout_->fonts, serif);
  for (Layout_FontEntry *e = layout_->fonts; e != nullptr; e = e->next) {
    after++;
    EXPECT_FALSE(Font_handleContainsObject(e->font, serif));
  }
  EXPECT_LT(after, before);

  // This walks the entries the removal left; the start of a layout has to put their used field
  // back to 0, whatever the requests above made of it.
  Layout_Font_layoutStarting(&layout_->fonts);
  for (Layout_FontEntry *e = layout_->fonts; e != nullptr; e = e->next) EXPECT_EQ(e->used, 0);
}

// The size is applied when measuring, not when the font is opened: both attribute records share
// one font handle and differ in the size field alone.
TEST_F(TextAttrs, MeasuringScalesWithSize) {
  const std::u16string text = u"Hello, layout";
  Layout_TextAttrs small{}, big{};
  ASSERT_EQ(Layout_getTextAttrs(state_,
                                style({string(Edr_Style_PropertyType_FontFamily, u"Arial"),
                                       length(Edr_Style_PropertyType_FontSize, kInch / 6)}),
                                &small),
            0);
  // The style gave a sixth of an inch, 12 points, so 24 is exactly twice that.
  big = small;
  big.size = 24 * kPt;
  int32_t n1 = 0, n2 = 0;
  Font_Box b1{}, b2{};
  ASSERT_EQ(Layout_measureText(&small, Font_NoLimit, text.data(), static_cast<int32_t>(text.size()), &n1, &b1), 0);
  ASSERT_EQ(Layout_measureText(&big, Font_NoLimit, text.data(), static_cast<int32_t>(text.size()), &n2, &b2), 0);
  EXPECT_EQ(n1, static_cast<int32_t>(text.size()));
  EXPECT_EQ(n2, n1);
  int32_t w1 = b1.x1 - b1.x0, w2 = b2.x1 - b2.x0;
  EXPECT_GT(w1, 0);
  // Advances are rounded, so the doubled width may differ by one unit a character, 13 for this
  // text.
  EXPECT_NEAR(w2, 2 * w1, static_cast<int32_t>(text.size()));

  // A horizontal glyph scale applies for the call only.
  Wasp_Transform before = *Font_getTransformPtr(small.font);
  // The copy shares its font handle with the small attributes. A scale left behind in the handle
  // would therefore change later measuring through either record, and the byte comparison of the
  // transform below would show it.
  Layout_TextAttrs scaled = small;
  scaled.glyphScaleX = 0x8000;
  Font_Box b3{};
  ASSERT_EQ(Layout_measureText(&scaled, Font_NoLimit, text.data(), static_cast<int32_t>(text.size()), &n1, &b3), 0);
  EXPECT_EQ(std::memcmp(&before, Font_getTransformPtr(small.font), sizeof(before)), 0);

  // A limit stops the run where it no longer fits.
  ASSERT_EQ(Layout_measureText(&small, w1 / 2, text.data(), static_cast<int32_t>(text.size()), &n1, &b3), 0);
  EXPECT_LT(n1, static_cast<int32_t>(text.size()));
  // Missing attributes are reported as an error, unlike a run that does not fit.
  EXPECT_NE(Layout_measureText(nullptr, Font_NoLimit, text.data(), 1, &n1, &b3), 0);
}

// The cache needs no document or font, so it is tested without the fixture. The order of the calls
// matters below, since the records are sorted by how often they were requested.
TEST(TextAttrsCache, InterningAndCompaction) {
  Layout_TextAttrsCache cache;
  Layout_TextAttrs_initialise(&cache);
  Layout_TextAttrs a{};
  a.textFlags = layout_text::kInitial;
  a.size = 12 * kPt;
  a.underlineCount = 1;
  a.underlineSpaces = 1;
  Layout_TextAttrs b = a;
  b.underlineSpaces = 5;  // non-zero like a's: the same record
  // Differs from the first record in size alone, which is enough for a record of its own.
  Layout_TextAttrs c = a;
  c.size = 10 * kPt;

  Layout_TextAttrs *ra = nullptr, *rb = nullptr, *rc = nullptr;
  ASSERT_EQ(Layout_TextAttrs_getCached(&cache, &a, &ra), 0);
  ASSERT_EQ(Layout_TextAttrs_getCached(&cache, &b, &rb), 0);
  // The two requests share one record, which now has 2 uses; the exact number of underlined spaces
  // is not part of the comparison.
  EXPECT_EQ(ra, rb);
  ASSERT_EQ(Layout_TextAttrs_getCached(&cache, &c, &rc), 0);
  EXPECT_NE(rc, ra);
  EXPECT_EQ(&cache.head->attrs, rc);  // new records go to the head
  // A hit moves a record one step toward the head past a predecessor used no more.
  ASSERT_EQ(Layout_TextAttrs_getCached(&cache, &c, &rc), 0);
  // This brings the record to 3 uses. It is at the head already, so its own hits have nothing to
  // pass.
  ASSERT_EQ(Layout_TextAttrs_getCached(&cache, &c, &rc), 0);
  EXPECT_EQ(&cache.head->attrs, rc);
  Layout_TextAttrs *again = nullptr;
  // The count from before the hit is what is compared: 2 is less than 3, so the order stays
  // although both records have 3 uses afterwards.
  ASSERT_EQ(Layout_TextAttrs_getCached(&cache, &a, &again), 0);  // a: 2 uses before, c: 3
  EXPECT_EQ(&cache.head->attrs, rc);
  ASSERT_EQ(Layout_TextAttrs_getCached(&cache, &a, &again), 0);  // a: 3 before, c: 3: swap
  EXPECT_EQ(&cache.head->attrs, ra);

  // Released more often than requested: the count stays at 0 and compaction frees it.
  for (int i = 0; i < 10; i++) Layout_TextAttrs_releaseCached(rc);
  Layout_TextAttrs_releaseCached(nullptr);
  // The record with no uses left is freed here, so its pointer must not be used again. The other
  // still has its uses and stays, now alone in the list.
  Layout_TextAttrs_compact(&cache);
  ASSERT_NE(cache.head, nullptr);
  EXPECT_EQ(&cache.head->attrs, ra);
  EXPECT_EQ(cache.head->next, nullptr);
  // Finalising also frees the record that was never released, so the pointers handed out end with
  // the cache.
  Layout_TextAttrs_finalise(&cache);
  EXPECT_EQ(cache.head, nullptr);
}

TEST(LayoutContext, Lifecycle) {
  Layout_Context *c = nullptr;
  ASSERT_EQ(Layout_initialiseDoc(&c), 0);
  // Opening needs a context and says so with an error, while closing and finalising below take
  // null as nothing to do.
  EXPECT_EQ(Layout_openDoc(nullptr), 16);
  EXPECT_EQ(Layout_openDoc(c), 0);
  Layout_closeDoc(c);
  Layout_closeDoc(nullptr);
  Layout_finaliseDoc(c);
  Layout_finaliseDoc(nullptr);
  // In 16.16 this is 3 times 2.5, which gives 7.5, or 15 halves.
  EXPECT_EQ(ufix16_mul(3u << 16, 5u << 15), 15u << 15);
  // Without an engine context there are no properties to read, and that is not an error.
  EXPECT_EQ(Layout_initialise(nullptr), 0);
}

}  // namespace

namespace {

// The engine's start of layout reads the free-area limit from the properties.
TEST_F(TextAttrs, LimitsComeFromTheProperties) {
  // The properties belong to a context, but the limits are read back without one: they are shared
  // by the whole process. The test therefore ends each part on the default, so that it does not
  // change the limits for the tests after it.
  Pal_Properties_setInt(ctx_, ctx_->properties, Layout_MaxFreeAreasKey, 77, 0);
  EXPECT_EQ(Layout_initialise(ctx_), 0);
  EXPECT_EQ(Layout_getMaxFreeAreas(), 77);
  // Zero stands for no setting here, not for a limit of no areas.
  Pal_Properties_setInt(ctx_, ctx_->properties, Layout_MaxFreeAreasKey, 0, 0);
  EXPECT_EQ(Layout_initialise(ctx_), 0);
  EXPECT_EQ(Layout_getMaxFreeAreas(), Layout_DefaultMaxFreeAreas);
  // The nesting depth, within its range; outside it the default stands.
  const int32_t byDefault = static_cast<int32_t>(Layout_NestingDepthLimit.defaultValue);
  // 12 and 1024 are taken as they are. 0 and 5000 lie outside the range and give the default, not
  // the nearest bound.
  for (auto [value, expected] : {std::pair<uint32_t, int32_t>{12, 12}, {1024, 1024}, {0, byDefault}, {5000, byDefault}}) {
    Pal_Properties_setInt(ctx_, ctx_->properties, Layout_NestingDepthLimit.key, value, 0);
    EXPECT_EQ(Layout_initialise(ctx_), 0);
    EXPECT_EQ(Layout_getMaxNestingDepth(), expected) << value;
  }
  // The setter falls back on the default for 0 just as reading the property does.
  Layout_setMaxNestingDepth(0);
  EXPECT_EQ(Layout_getMaxNestingDepth(), byDefault);
}

}  // namespace
