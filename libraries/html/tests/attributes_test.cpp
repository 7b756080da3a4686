// The attribute tables and their services: names, bare attributes, the honouring matrix, lengths, and the
// generic storage in the group's attribute rule.
#include "html/attributes.h"
#include "edr/groupstyle.h"
#include "edr/stylerule.h"
#include "html_group_fixture.h"

namespace html_test {
namespace {

// An attribute list for the tag text, as the tokeniser builds it (names and values found by hand).
struct Tag {
  // The offsets in list count from the start of this copy, so it must not change after
  // construction.
  std::u16string text;
  std::vector<Html_Attribute> list;
  explicit Tag(const std::u16string &t) : text(t) {
    // The entry in front of the attributes, pointing just after "<". A value offset of -1 means
    // that there is no value.
    list.push_back({1, 0, -1, 0});
    size_t i = text.find(u' ');
    // A tag without a space has no attributes and keeps just the first and last entries.
    while (i != std::u16string::npos && i < text.size()) {
      while (i < text.size() && text[i] == u' ') i++;
      if (i >= text.size() || text[i] == u'>') break;
      size_t name = i;
      while (i < text.size() && text[i] != u'=' && text[i] != u' ' && text[i] != u'>') i++;
      // In "<td nowrap alt checked noshade title=x>" nowrap gets name offset 4 and length 6 with
      // no value, and title gets offset 31 and length 5 with its value at 37.
      Html_Attribute a{static_cast<int32_t>(name), static_cast<int64_t>(i - name), -1, 0};
      if (i < text.size() && text[i] == u'=') {
        i++;
        // Reading at i is valid even when "=" is the last character, because a string gives NUL at
        // its own size.
        bool quoted = text[i] == u'"';
        // A quoted value runs to the next quote and may hold spaces; an unquoted one ends at a
        // space or ">".
        size_t value = quoted ? ++i : i;
        while (i < text.size() && (quoted ? text[i] != u'"' : (text[i] != u' ' && text[i] != u'>'))) i++;
        a.valueOffset = static_cast<int32_t>(value);
        a.valueLength = static_cast<int64_t>(i - value);
        // Steps over the closing quote, which would otherwise be read as the name of another
        // attribute.
        if (quoted) i++;
      }
      list.push_back(a);
    }
    // The name offset of -1 marks the end of the list.
    list.push_back({-1, 0, -1, 0});
  }
  // Returns an empty string both for a missing attribute and for an empty value; found tells the
  // two apart.
  std::u16string find(int32_t id, bool *found) const {
    size_t n = 0;
    const char16_t *v = Html_findAttribute(text.data(), list.data(), id, &n);
    *found = v != nullptr;
    return v != nullptr ? std::u16string(v, n) : u"";
  }
};

// Matching ignores case and needs the whole name: "hre" and "hrefs" both give 0, as do names that
// belong to no attribute.
TEST(Attributes, NamesFindTheirIds) {
  struct Case {
    const char16_t *name;
    int32_t id;
  } cases[] = {{u"HREF", 65}, {u"href", 65}, {u"hre", 0},      {u"hrefs", 0},          {u"None", 0},
               {u"_last", 0}, {u"abbr", 1},  {u"zindex", 159}, {u"accept-charset", 4}, {u"n", 88}};
  for (const Case &c : cases)
    EXPECT_EQ(Html_propTypeFromString(c.name, std::char_traits<char16_t>::length(c.name)), c.id)
        << qz_test::utf8(c.name);
}

TEST(Attributes, BareBooleansReadAsTheirNames) {
  Tag td(u"<td nowrap alt checked noshade title=x>");
  bool found = false;
  EXPECT_EQ(td.find(94, &found), u"nowrap");
  EXPECT_EQ(td.find(27, &found), u"checked");
  EXPECT_EQ(td.find(92, &found), u"noshade");
  // A bare alt is not a boolean: it reads as empty but counts as found, unlike the absent
  // attribute 65 below.
  EXPECT_EQ(td.find(9, &found), u"");
  EXPECT_TRUE(found);
  EXPECT_EQ(td.find(144, &found), u"x");
  EXPECT_EQ(td.find(65, &found), u"");
  EXPECT_FALSE(found);
  // Neither 0 nor 160, one past the id of zindex, may be taken for an attribute of the tag.
  EXPECT_FALSE(Html_hasAttr(td.text.data(), td.list.data(), 0));
  EXPECT_FALSE(Html_hasAttr(td.text.data(), td.list.data(), 160));
}

TEST(Attributes, RepeatedAttributeCountsOnce) {
  Tag t(u"<p title=first title=second>");
  bool found = false;
  EXPECT_EQ(t.find(144, &found), u"first");
}

// A sign is dropped outside FONT, so "-5" measures like "5", and text without a number gives 0.
// Too many digits stop at INT32_MAX before the unit is applied, which is why the bare number is
// then divided by 96 while the one in inches is not.
TEST(Attributes, Lengths) {
  struct Case {
    const char16_t *text;
    // On FONT the number is a size step, not a length: "+1" counts from the usual 3 and gives step
    // 4, or 18 pixels, and "9" is held to the 48 pixels of step 7.
    int32_t tag;
    // Fixed point with 65536 for one inch, one em or one per cent. A pixel is 1/96 inch, so
    // "100px" is 100 * 65536 / 96 = 68266, rounded down; one decimal place counts 6554.
    int32_t value;
    int32_t unit;
  } cases[] = {
      {u"12.5%", Html_Tag_Td, 12 * 65536 + 5 * 6554, Html_Unit_Percent},
      {u"100px", Html_Tag_Td, 68266, Html_Unit_Length},
      {u" 1in ", Html_Tag_Td, 65536, Html_Unit_Length},
      {u"-5", Html_Tag_Td, 5 * 65536 / 96, Html_Unit_Length},
      {u"abc", Html_Tag_Td, 0, Html_Unit_Length},
      {u"12 pt", Html_Tag_Td, 12 * 65536 / 72, Html_Unit_Length},
      {u"3pts", Html_Tag_Td, 3 * 65536 / 72, Html_Unit_Length},
      {u"2em", Html_Tag_Td, 2 * 65536, Html_Unit_Em},
      {u"25.4mm", Html_Tag_Td, (25 * 65536 + 4 * 6554) * 10 / 254, Html_Unit_Length},
      {u"99999999999999999999", Html_Tag_Td, INT32_MAX / 96, Html_Unit_Length},
      {u"99999999999999999999in", Html_Tag_Td, INT32_MAX, Html_Unit_Length},
      {u"+1", Html_Tag_Font, 18 * 65536 / 96, Html_Unit_Length},
      {u"-1", Html_Tag_Font, 13 * 65536 / 96, Html_Unit_Length},
      {u"7", Html_Tag_Font, 48 * 65536 / 96, Html_Unit_Length},
      {u"9", Html_Tag_Font, 48 * 65536 / 96, Html_Unit_Length},
      {u"0", Html_Tag_Font, 10 * 65536 / 96, Html_Unit_Length},
      {u"3.5", Html_Tag_Font, 18 * 65536 / 96, Html_Unit_Length},
  };
  for (const Case &c : cases) {
    // Starts at a value that none of the cases expects, so a call that left the unit unset would
    // fail.
    int32_t unit = -1;
    EXPECT_EQ(getLength(c.text, std::char_traits<char16_t>::length(c.text), &unit, c.tag), c.value)
        << qz_test::utf8(c.text);
    EXPECT_EQ(unit, c.unit) << qz_test::utf8(c.text);
  }
}

// Blanks around the number are accepted. The result is -1 for 40000, for text that is no number
// and for an attribute the tag lacks; 40000 * 65536 would not fit in 32 bits.
TEST(Attributes, WholePixels) {
  Tag t(u"<body marginwidth=\" 20 \" marginheight=40000 leftmargin=x>");
  EXPECT_EQ(getMarginWidthHeight(t.text.data(), t.list.data(), 82), 20 * 65536 / 96);
  EXPECT_EQ(getMarginWidthHeight(t.text.data(), t.list.data(), 81), -1);
  EXPECT_EQ(getMarginWidthHeight(t.text.data(), t.list.data(), 76), -1);
  EXPECT_EQ(getMarginWidthHeight(t.text.data(), t.list.data(), 13), -1);
}

TEST(Attributes, MatrixHonoursAttributesOnTheirTags) {
  uint8_t *m = nullptr;
  ASSERT_EQ(Html_createAttributeLookUp(&m), 0);
  EXPECT_TRUE(Html_attributeHonoured(m, 16, Html_Tag_Body));  // bgcolor
  EXPECT_FALSE(Html_attributeHonoured(m, 16, Html_Tag_Div));
  EXPECT_TRUE(Html_attributeHonoured(m, 47, Html_Tag_P));       // dir on an EV tag
  EXPECT_FALSE(Html_attributeHonoured(m, 47, Html_Tag_Form));   // but not on FORM
  EXPECT_FALSE(Html_attributeHonoured(m, 157, Html_Tag_Span));  // width
  // The total guards the whole matrix: a changed table row shows up here even when the samples
  // above still pass. A deliberate change to the table needs a new total.
  int bits = 0;
  for (int32_t a = 0; a < Html_AttributeCount; a++)
    for (int32_t t = 0; t < 120; t++) bits += Html_attributeHonoured(m, a, t);
  EXPECT_EQ(bits, 1681);
  Html_destroyAttributeLookUp(m);
}

using AttributeRules = GroupTest;

// The second markup reverses the order and repeats title. The comparison is of attribute ids only,
// so it does not show which title value was kept.
TEST_F(AttributeRules, OrderOfAttributesDoesNotMatter) {
  std::string seen[2];
  const char *markup[2] = {"<body><p title=t id=i class=c dir=ltr>x",
                           "<body><p dir=ltr class=c id=i title=t title=u>x"};
  for (int k = 0; k < 2; k++) {
    ASSERT_EQ(import(markup[k]), 0);
    // The fourth level down is section, HTML, BODY and then P.
    Edr_Object *p = firstDescendant(doc_, root_, 4);
    ASSERT_NE(p, nullptr);
    seen[k] = attributeIds(doc_, p);
    Edr_Obj_releaseHandle(doc_, p);
  }
  // Only the title stays an attribute: id, class and dir have handlers of their own.
  EXPECT_EQ(seen[0], "144 ");
  EXPECT_EQ(seen[1], seen[0]);
}

// The matrix does not honour bgcolor on DIV, so the group must end up with no attribute at all.
TEST_F(AttributeRules, UnhonouredAttributeLeavesNoTrace) {
  ASSERT_EQ(import("<body><div bgcolor=red>x"), 0);
  Edr_Object *div = firstDescendant(doc_, root_, 4);
  ASSERT_NE(div, nullptr);
  EXPECT_EQ(attributeIds(doc_, div), "none");
  Edr_Obj_releaseHandle(doc_, div);
}

TEST_F(AttributeRules, RepeatedBodyMergesItsAttributesIntoTheFirst) {
  ASSERT_EQ(import("<body>x<body bgcolor=red>"), 0);
  // This handle only proves that the BODY is there; the merged colour is read from the attribute
  // rule for its tag.
  Edr_Object *body = firstDescendant(doc_, root_, 3);  // section, HTML, BODY
  ASSERT_NE(body, nullptr);
  Edr_Obj_releaseHandle(doc_, body);
  Edr_StyleRule *rule = attributeStyleRule(Html_Tag_Body);
  ASSERT_NE(rule, nullptr);
  Edr_Style_Property *colour = Edr_StyleRule_getProperty(rule, Edr_Style_PropertyType_BackgroundColor);
  ASSERT_NE(colour, nullptr);
  EXPECT_EQ(colour->data.color.r, 255);
  EXPECT_EQ(colour->data.color.g, 0);
  // The rule handed out by attributeStyleRule is the test's to destroy, as the group handles are
  // its to release.
  Edr_StyleRule_destroy(rule);
}

TEST_F(AttributeRules, RebuiltMetaKeepsItsAttributesOnce) {
  // With detection off the META charset decides the encoding, which brings about the rebuild this
  // test is about.
  Pal_Properties_setInt(ctx_, ctx_->properties, "EnableAutoDetect", 0, 0);
  ASSERT_EQ(import("<head><meta charset=utf-8 name=n content=c></head><body>x"), 0);
  Edr_Object *meta = firstDescendant(doc_, root_, 4);  // section, HTML, HEAD, META after the rebuild
  ASSERT_NE(meta, nullptr);
  // The rebuild made the META again, with its rules; the first pass's group is gone with its rules.
  EXPECT_EQ(attributeIds(doc_, meta), "26 40 ");
  Edr_Obj_releaseHandle(doc_, meta);
}

}  // namespace
}  // namespace html_test
