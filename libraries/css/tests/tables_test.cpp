// The CSS vocabulary: table order and counts, look-ups in both directions, and writing rules as CSS.
#include "css/css_tables.h"
#include "css_test_util.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace {

using namespace csstest;

// The names lie in one block of characters, and a row finds its own by offset and length, so no
// terminator is relied on.
std::string rowName(const Css_NameRow *table, const char *names, int i) {
  return std::string(names + table[i].offset, table[i].length);
}

// Widens byte by byte, which is right for ASCII names only.
std::u16string wide(const std::string &s) { return std::u16string(s.begin(), s.end()); }

// Fixes the layout that code relies on when it uses row numbers directly. Adding a name shifts the
// rows after it and the end marker, so the numbers here have to follow.
TEST(CssTables, CountsAndOrder) {
  EXPECT_EQ(rowName(_css_property_table, _css_property_names, 0), "None");
  EXPECT_EQ(rowName(_css_property_table, _css_property_names, 134), "_last");
  EXPECT_EQ(_css_property_table[134].id, Edr_Style_PropertyType_Last);
  EXPECT_EQ(rowName(_css_value_table, _css_value_names, 34), "-wap-marquee");
  EXPECT_EQ(rowName(_css_value_table, _css_value_names, 186), "_last");
  // The first 34 rows share one name, so a look-up by name cannot tell them apart.
  for (int i = 0; i < 34; i++) EXPECT_EQ(rowName(_css_value_table, _css_value_names, i), "none");
  auto lower = [](std::string s) {
    // The cast matters: std::tolower has undefined behaviour for a negative char.
    for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  // Starts by comparing rows 1 and 2, as row 0 is the "None" entry outside the order, and stops
  // before the end marker. The strict comparison rules out duplicates, including names that differ
  // in case alone.
  for (int i = 2; i < 134; i++)
    EXPECT_LT(lower(rowName(_css_property_table, _css_property_names, i - 1)),
              lower(rowName(_css_property_table, _css_property_names, i)));
  // Starts after the run of "none" rows. These names are compared as stored, without folding case.
  for (int i = 35; i < 186; i++)
    EXPECT_LT(rowName(_css_value_table, _css_value_names, i - 1), rowName(_css_value_table, _css_value_names, i));
  // Every name finds its own row.
  for (int i = 1; i < 134; i++) {
    std::u16string n = wide(rowName(_css_property_table, _css_property_names, i));
    EXPECT_EQ(Css_getPropertyIndex(n.data(), n.size()), i);
  }
  // Begins at 34 because the rows below it are all named "none" and would be found as row 0.
  for (int i = 34; i < 186; i++) {
    std::u16string n = wide(rowName(_css_value_table, _css_value_names, i));
    EXPECT_EQ(Css_getProperty(n.data(), n.size()), i);
  }
}

// Property look-ups ignore case and match whole names: neither the shorter "colo" nor the longer
// "colors" finds "color".
TEST(CssTables, Lookups) {
  struct Case {
    std::u16string name;
    // 0 means not found. The table's own first and last names, "None" and "_last", give 0 as well,
    // so they cannot be used as properties from CSS.
    int32_t index;
  } properties[] = {{u"COLOR", CssProp_Color}, {u"color", CssProp_Color}, {u"colo", 0},     {u"colors", 0},
                    {u"None", 0},              {u"_last", 0},            {u"z-index", 133}, {u"", 0}};
  for (const Case &c : properties) EXPECT_EQ(Css_getPropertyIndex(c.name.data(), c.name.size()), c.index);
  EXPECT_EQ(Css_propToEdrStyle(u"z-index"), Edr_Style_PropertyType_Zindex);
  // A shorthand stands for several model properties, so there is no single one to return.
  EXPECT_EQ(Css_propToEdrStyle(u"margin"), 0);
  EXPECT_EQ(Css_propToEdrStyle(u"opacity"), Edr_Style_PropertyType_WenaxOpacity);
  EXPECT_EQ(Css_propToEdrStyle(u"-wenax-underline"), Edr_Style_PropertyType_WenaxUnderlineType);
  EXPECT_EQ(take(Css_propFromEdrStyle(Edr_Style_PropertyType_MarginTop)), "margin-top");
  // The model stores the two halves of the position apart, and CSS as written here has no name for
  // one half.
  EXPECT_EQ(take(Css_propFromEdrStyle(Edr_Style_PropertyType_BackgroundPositionX)), "(null)");
  struct Keyword {
    std::u16string name;
    int32_t value;  // -1: not a keyword (row 186)
  } keywords[] = {{u"NONE", Edr_Style_PropertyValue_None},
                  {u"nonex", -1},
                  {u"-wap-marquee", Edr_Style_PropertyValue_Kind_Wap_Marquee},
                  {u"100", Edr_Style_PropertyValue_100},
                  {u"xx-large", Edr_Style_PropertyValue_XXLarge},
                  {u"No-Repeat", Edr_Style_PropertyValue_NoRepeat},
                  {u"non", -1}};
  for (const Keyword &k : keywords) {
    int32_t row = Css_getProperty(k.name.data(), k.name.size());
    if (k.value < 0) {
      EXPECT_EQ(row, kCssKeywordNotFound);
      // The not-found answer is a real row with class 0, so a caller may index the table with it
      // before testing it.
      EXPECT_EQ(_css_value_table[row].cls, 0);
    } else {
      EXPECT_EQ(_css_value_table[row].id, k.value) << narrow(k.name.c_str());
    }
  }
  // Of the 34 rows of that name, the first is returned.
  EXPECT_EQ(Css_getProperty(u"NONE", 4), 0);
  EXPECT_EQ(_css_value_table[Css_getProperty(u"thin", 4)].cls, kCssClass_SizeLike);
  EXPECT_EQ(_css_value_table[Css_getProperty(u"true", 4)].cls, kCssClass_Boolean);
  // Getting a name back does not prove that the value is a keyword: this length kind gives "none",
  // while Default gives null.
  EXPECT_EQ(take(Css_valueFromEdrStyle(Edr_Style_PropertyValue_Kind_Length)), "none");
  EXPECT_EQ(take(Css_valueFromEdrStyle(Edr_Style_PropertyValue_Kind_Wap_Marquee)), "-wap-marquee");
  EXPECT_EQ(take(Css_valueFromEdrStyle(Edr_Style_PropertyValue_NoRepeat)), "no-repeat");
  EXPECT_EQ(take(Css_valueFromEdrStyle(Edr_Style_PropertyValue_Default)), "(null)");
}

// Builds rules from model properties directly, without the parser, so that a failure here points
// at the writing side.
class CssWriting : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(Edr_StyleRule_create(&rule_), 0); }
  void TearDown() override { Edr_StyleRule_destroy(rule_); }
  // Takes the property by value, so the flag is set on a copy. ASSERT_EQ leaves just this helper
  // on failure; the test itself goes on.
  void add(Edr_Style_Property p, bool important = false) {
    if (important) Edr_Style_changePropertyFlags(&p, 1, 0);
    ASSERT_EQ(Edr_StyleRule_addProperty(rule_, &p), 0);
  }
  // The value is in 65536ths of an inch: 65536 / 96 = 682 is written as 1px.
  void length(int32_t id, int32_t value) {
    Edr_Style_Property p;
    Edr_Style_setPropertyLength(&p, id, value);
    add(p);
  }
  void colour(int32_t id, Edr_Style_Color c, bool important = false) {
    Edr_Style_Property p;
    Edr_Style_setPropertyColor(&p, id, &c);
    add(p, important);
  }
  void keyword(int32_t id, uint16_t value) {
    Edr_Style_Property p;
    Edr_Style_setPropertyType(&p, id, value);
    add(p);
  }
  void string(int32_t id, const char16_t *text) {
    Edr_Style_Property p;
    // The length is passed separately and does not count the terminating zero.
    Edr_Style_setPropertyString(&p, id, const_cast<char16_t *>(text), static_cast<int64_t>(len16(text)));
    add(p);
  }
  std::string get(const char16_t *name) { return take(Css_EdrStyleRule_getProperty(rule_, name, len16(name))); }
  Edr_StyleRule *rule_ = nullptr;
};

TEST_F(CssWriting, RuleAsDeclarations) {
  // An empty rule gives null, not an empty string, so callers have to handle that case.
  EXPECT_EQ(take(Css_EdrStyleRule_convertAll(rule_)), "(null)");
  length(Edr_Style_PropertyType_MarginTop, 65536 / 96);
  colour(Edr_Style_PropertyType_Color, {255, 0, 0, 255}, true);
  // Declarations are joined with "; " and nothing follows the last one. The important mark is
  // attached without a blank.
  EXPECT_EQ(take(Css_EdrStyleRule_convertAll(rule_)), "margin-top:1px; color:#ff0000!important");
  // A property without CSS name writes nothing, and its pair writes the whole pair.
  keyword(Edr_Style_PropertyType_WenaxSnapToGrid, Edr_Style_PropertyValue_On);
  length(Edr_Style_PropertyType_BackgroundPositionX, 65536 / 96);
  length(Edr_Style_PropertyType_BackgroundPositionY, 2 * 65536 / 96);
  EXPECT_EQ(take(Css_EdrStyleRule_convertAll(rule_)),
            "margin-top:1px; color:#ff0000!important; background-position:1px 2px");
}

// The rule grows through the test, and a shorthand is asked for again at the stages that matter,
// so the order of the steps counts.
TEST_F(CssWriting, ShorthandsReadBack) {
  for (int32_t id : {Edr_Style_PropertyType_BorderTopColor, Edr_Style_PropertyType_BorderRightColor,
                     Edr_Style_PropertyType_BorderBottomColor, Edr_Style_PropertyType_BorderLeftColor})
    colour(id, {255, 0, 0, 255});
  keyword(Edr_Style_PropertyType_BorderTopStyle, Edr_Style_PropertyValue_Solid);
  keyword(Edr_Style_PropertyType_BorderRightStyle, Edr_Style_PropertyValue_Dotted);
  keyword(Edr_Style_PropertyType_BorderBottomStyle, Edr_Style_PropertyValue_Solid);
  keyword(Edr_Style_PropertyType_BorderLeftStyle, Edr_Style_PropertyValue_Solid);
  // A single border value has to hold for all four sides. The colour does; the styles do not, as
  // the right side is dotted, so they are left out.
  EXPECT_EQ(get(u"border"), "#ff0000");
  EXPECT_EQ(get(u"border-color"), "#ff0000 #ff0000 #ff0000 #ff0000");
  EXPECT_EQ(get(u"border-style"), "solid dotted solid solid");
  // For one side the style can be given. The width is not set and is simply missing from the text.
  EXPECT_EQ(get(u"border-right"), "#ff0000 dotted");
  EXPECT_EQ(get(u"clip"), "(null)");
  length(Edr_Style_PropertyType_ClipTop, 65536 / 96);
  // Just the side that is set appears, so the text has one value where CSS itself names four.
  EXPECT_EQ(get(u"clip"), "rect(1px)");
  string(Edr_Style_PropertyType_FontFamily, u"Arial");
  length(Edr_Style_PropertyType_FontSize, 12 * 65536 / 72);
  // The same unit of length is written as points for a font size, 10922 giving 12pt, but as pixels
  // for the margin above.
  EXPECT_EQ(get(u"font"), "12pt Arial");
  EXPECT_EQ(get(u"font-family"), "Arial");
  EXPECT_EQ(get(u"cursor"), "(null)");
  EXPECT_EQ(get(u"nonsense"), "(null)");
  EXPECT_EQ(get(u"margin"), "(null)");
  string(Edr_Style_PropertyType_BackgroundImage, u"a.png");
  EXPECT_EQ(get(u"background-image"), "url(a.png)");
  EXPECT_EQ(get(u"background"), "url(a.png)");
  // A zero length still counts as set, so the null below comes from the missing vertical half.
  length(Edr_Style_PropertyType_BackgroundPositionX, 0);
  EXPECT_EQ(get(u"background-position"), "(null)");  // both halves needed
}

// One property variable serves for all the cases, each setter giving it a new type and value.
TEST_F(CssWriting, SingleProperties) {
  Edr_Style_Property p;
  Edr_Style_setPropertyType(&p, Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_WenaxNewContextBlock);
  // This display value exists in the model alone. With no CSS keyword to write, the whole
  // declaration is dropped, not written with an empty value.
  EXPECT_EQ(take(Css_translateProperty(&p)), "(null)");
  Edr_Style_setPropertyType(&p, Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_TableCell);
  EXPECT_EQ(take(Css_translateProperty(&p)), "display:table-cell");
  // The 5 is the length of "b.gif". The type of the property, not the string kind, is what puts
  // url() around the text; a font family is written bare.
  Edr_Style_setPropertyString(&p, Edr_Style_PropertyType_ListStyleImage, const_cast<char16_t *>(u"b.gif"), 5);
  EXPECT_EQ(take(Css_translateProperty(&p)), "list-style-image:url(b.gif)");
  Edr_Style_setPropertyType(&p, Edr_Style_PropertyType_TextDecoration, Edr_Style_PropertyValue_None);
  EXPECT_EQ(take(Css_translateProperty(&p)), "text-decoration:none");
}

}  // namespace
