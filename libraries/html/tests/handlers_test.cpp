// Presentational and identity attributes: the style properties their handlers put in the attribute style
// rule, and what they set on the group itself.
#include "edr/edrinternalapi.h"
#include "edr/fillgroups.h"
#include "edr/groupstyle.h"
#include "edr/stylerule.h"
#include "edr/stylesheet.h"
#include "html/attributes.h"
#include "html_group_fixture.h"

namespace html_test {
namespace {

using P = Edr_Style_PropertyType;
using V = Edr_Style_PropertyValue;

// Imports small pages and checks what their attributes turn into. Most attributes are checked
// through a table: each row is imported, the attribute style rule for its tag is fetched, and one
// property is compared or must be missing. The other tests look at what lies outside that pattern:
// id, class and inline style, alt text, marquee data, link colours in the document's sheet,
// background pictures, and elements that the parser reopens. Rules, strings and object handles
// that a test obtains are given back by that test. Lengths count 65536 to the inch at 96 pixels,
// rounded down, so px(10) is 6826.
constexpr int32_t px(int32_t n) { return n * 65536 / 96; }

// Selects how a row is compared. Keyword looks at the property's value word alone; Length,
// Percent, Number and Colour expect a marker in that word and the payload in the property's data.
enum class Kind { Keyword, Length, Percent, Number, Colour, Absent };

struct Case {
  const char *markup;
  int32_t tag;
  // The one property this row looks at. Others that the same markup sets go unchecked here, so
  // markup with several effects is repeated in several rows.
  int32_t property;
  Kind kind;
  // Lengths and percents are scaled by 65536, so 50% is 3276800, while a Number such as a column
  // span is stored as it is. Absent rows do not read it.
  int32_t value;  // value word, length, number or 0xRRGGBB
};

// The same word can land in different properties by tag: align=center centres the text of a P,
// sets the vertical alignment of an IMG to middle, gives a TABLE two auto margins and an HR a
// centre float. On a TABLE even middle differs from center, as it sets the text alignment. Values
// a handler does not take, such as centre, a list type of b, or leftmargin=3px with its unit,
// leave the property out and do not set a default. Tag names and keywords match in either case, as
// with LEFT and SQUARE.
const Case kCases[] = {
    // Alignment by tag.
    {"<p align=center>x", Html_Tag_P, P::Edr_Style_PropertyType_TextAlign, Kind::Keyword, V::Edr_Style_PropertyValue_Center},
    {"<img align=center>", Html_Tag_Img, P::Edr_Style_PropertyType_VerticalAlign, Kind::Keyword, V::Edr_Style_PropertyValue_Middle},
    {"<img align=center>", Html_Tag_Img, P::Edr_Style_PropertyType_TextAlign, Kind::Absent, 0},
    {"<img align=bottom>", Html_Tag_Img, P::Edr_Style_PropertyType_VerticalAlign, Kind::Keyword, V::Edr_Style_PropertyValue_Baseline},
    {"<img align=LEFT>", Html_Tag_Img, P::Edr_Style_PropertyType_Float, Kind::Keyword, V::Edr_Style_PropertyValue_Left},
    {"<input type=image align=right>", Html_Tag_Input, P::Edr_Style_PropertyType_Float, Kind::Keyword, V::Edr_Style_PropertyValue_Right},
    {"<input type=text align=right>", Html_Tag_Input, P::Edr_Style_PropertyType_TextAlign, Kind::Keyword, V::Edr_Style_PropertyValue_Right},
    {"<table align=center><tr><td>x</table>", Html_Tag_Table, P::Edr_Style_PropertyType_MarginLeft, Kind::Keyword, V::Edr_Style_PropertyValue_Auto},
    {"<table align=center><tr><td>x</table>", Html_Tag_Table, P::Edr_Style_PropertyType_MarginRight, Kind::Keyword, V::Edr_Style_PropertyValue_Auto},
    {"<table align=middle><tr><td>x</table>", Html_Tag_Table, P::Edr_Style_PropertyType_TextAlign, Kind::Keyword, V::Edr_Style_PropertyValue_Center},
    {"<hr align=center>", Html_Tag_Hr, P::Edr_Style_PropertyType_Float, Kind::Keyword, V::Edr_Style_PropertyValue_Center},
    {"<table><caption align=bottom>c</caption></table>", Html_Tag_Caption, P::Edr_Style_PropertyType_VerticalAlign, Kind::Keyword, V::Edr_Style_PropertyValue_Bottom},
    {"<p align=top>x", Html_Tag_P, P::Edr_Style_PropertyType_VerticalAlign, Kind::Absent, 0},
    {"<div align=justify>x", Html_Tag_Div, P::Edr_Style_PropertyType_TextAlign, Kind::Keyword, V::Edr_Style_PropertyValue_Justify},
    {"<p align=centre>x", Html_Tag_P, P::Edr_Style_PropertyType_TextAlign, Kind::Absent, 0},
    {"<table><tr><td valign=middle>x</table>", Html_Tag_Td, P::Edr_Style_PropertyType_VerticalAlign, Kind::Keyword, V::Edr_Style_PropertyValue_Middle},
    // Lengths with their tag rules.
    {"<img width=0>", Html_Tag_Img, P::Edr_Style_PropertyType_Width, Kind::Length, 682},
    {"<img width=-20>", Html_Tag_Img, P::Edr_Style_PropertyType_Width, Kind::Length, px(20)},
    {"<img height=50%>", Html_Tag_Img, P::Edr_Style_PropertyType_Height, Kind::Percent, 50 * 65536},
    {"<object width=100 hspace=10></object>", Html_Tag_Object, P::Edr_Style_PropertyType_Width, Kind::Absent, 0},
    {"<object width=100 hspace=10></object>", Html_Tag_Object, P::Edr_Style_PropertyType_MarginLeft, Kind::Absent, 0},
    {"<img hspace=10>", Html_Tag_Img, P::Edr_Style_PropertyType_MarginRight, Kind::Length, px(10)},
    {"<input type=text width=10>", Html_Tag_Input, P::Edr_Style_PropertyType_Width, Kind::Absent, 0},
    {"<input type=image width=10>", Html_Tag_Input, P::Edr_Style_PropertyType_Width, Kind::Length, px(10)},
    {"<hr size=10>", Html_Tag_Hr, P::Edr_Style_PropertyType_PaddingTop, Kind::Length, (px(10) - 1364) / 2},
    {"<hr size=10>", Html_Tag_Hr, P::Edr_Style_PropertyType_PaddingBottom, Kind::Length, px(10) - 1364 - (px(10) - 1364) / 2},
    {"<hr size=1>", Html_Tag_Hr, P::Edr_Style_PropertyType_PaddingTop, Kind::Absent, 0},
    {"<table cellpadding=5><tr><td>x</table>", Html_Tag_Table, P::Edr_Style_PropertyType_WenaxCellPadding, Kind::Length, px(5)},
    {"<table cellspacing=4><tr><td>x</table>", Html_Tag_Table, P::Edr_Style_PropertyType_BorderSpacingY, Kind::Length, px(4)},
    {"<body marginwidth=10>x", Html_Tag_Body, P::Edr_Style_PropertyType_MarginLeft, Kind::Length, px(10)},
    {"<body topmargin=3>x", Html_Tag_Body, P::Edr_Style_PropertyType_MarginBottom, Kind::Length, px(3)},
    {"<body leftmargin=3px>x", Html_Tag_Body, P::Edr_Style_PropertyType_MarginLeft, Kind::Absent, 0},
    // Font sizes.
    {"<font size=+2>x</font>", Html_Tag_Font, P::Edr_Style_PropertyType_FontSize, Kind::Length, px(24)},
    {"<basefont size=3>", Html_Tag_Basefont, P::Edr_Style_PropertyType_FontSize, Kind::Length, px(3)},
    // Borders, frames and rules.
    {"<table border=2 frame=hsides><tr><td>x</table>", Html_Tag_Table, P::Edr_Style_PropertyType_WenaxTableCellBorders, Kind::Keyword, V::Edr_Style_PropertyValue_WenaxTableCellBorders},
    {"<table border=2 frame=hsides><tr><td>x</table>", Html_Tag_Table, P::Edr_Style_PropertyType_BorderTopStyle, Kind::Keyword, V::Edr_Style_PropertyValue_Ridge},
    {"<table border=2 frame=hsides><tr><td>x</table>", Html_Tag_Table, P::Edr_Style_PropertyType_BorderBottomWidth, Kind::Length, px(2)},
    {"<table border=2 frame=hsides><tr><td>x</table>", Html_Tag_Table, P::Edr_Style_PropertyType_BorderLeftStyle, Kind::Absent, 0},
    {"<table border=2 frame=hsides><tr><td>x</table>", Html_Tag_Table, P::Edr_Style_PropertyType_BorderRightWidth, Kind::Absent, 0},
    {"<table border><tr><td>x</table>", Html_Tag_Table, P::Edr_Style_PropertyType_WenaxTableCellBorders, Kind::Keyword, V::Edr_Style_PropertyValue_WenaxTableCellBorders},
    {"<table border><tr><td>x</table>", Html_Tag_Table, P::Edr_Style_PropertyType_BorderLeftStyle, Kind::Keyword, V::Edr_Style_PropertyValue_Outset},
    {"<table border><tr><td>x</table>", Html_Tag_Table, P::Edr_Style_PropertyType_BorderBottomWidth, Kind::Length, 0},
    {"<table border=0><tr><td>x</table>", Html_Tag_Table, P::Edr_Style_PropertyType_WenaxTableCellBorders, Kind::Absent, 0},
    {"<table frame=box><tr><td>x</table>", Html_Tag_Table, P::Edr_Style_PropertyType_BorderLeftStyle, Kind::Keyword, V::Edr_Style_PropertyValue_Ridge},
    {"<table frame=box><tr><td>x</table>", Html_Tag_Table, P::Edr_Style_PropertyType_BorderTopWidth, Kind::Keyword, V::Edr_Style_PropertyValue_Medium},
    {"<table frame=box><tr><td>x</table>", Html_Tag_Table, P::Edr_Style_PropertyType_WenaxTableCellBorders, Kind::Absent, 0},
    {"<table frame=void><tr><td>x</table>", Html_Tag_Table, P::Edr_Style_PropertyType_BorderTopStyle, Kind::Absent, 0},
    {"<table rules=rows><tr><td>x</table>", Html_Tag_Table, P::Edr_Style_PropertyType_BorderTopWidth, Kind::Keyword, V::Edr_Style_PropertyValue_Medium},
    {"<table rules=rows><tr><td>x</table>", Html_Tag_Table, P::Edr_Style_PropertyType_BorderLeftWidth, Kind::Keyword, V::Edr_Style_PropertyValue_None},
    {"<img border=3>", Html_Tag_Img, P::Edr_Style_PropertyType_BorderTopStyle, Kind::Keyword, V::Edr_Style_PropertyValue_Solid},
    {"<img border=3>", Html_Tag_Img, P::Edr_Style_PropertyType_BorderTopWidth, Kind::Length, px(3)},
    {"<object border=3></object>", Html_Tag_Object, P::Edr_Style_PropertyType_BorderTopStyle, Kind::Absent, 0},
    // Colours.
    {"<table><tr><td bgcolor=#ff0000>x</table>", Html_Tag_Td, P::Edr_Style_PropertyType_BackgroundColor, Kind::Colour, 0xff0000},
    {"<body text=blue>x", Html_Tag_Body, P::Edr_Style_PropertyType_Color, Kind::Colour, 0x0000ff},
    {"<hr color=red>", Html_Tag_Hr, P::Edr_Style_PropertyType_BackgroundColor, Kind::Colour, 0xff0000},
    {"<font color=red>x</font>", Html_Tag_Font, P::Edr_Style_PropertyType_BackgroundColor, Kind::Absent, 0},
    {"<table bordercolor=lime><tr><td>x</table>", Html_Tag_Table, P::Edr_Style_PropertyType_BorderRightColor, Kind::Colour, 0x00ff00},
    {"<hr noshade>", Html_Tag_Hr, P::Edr_Style_PropertyType_BorderBottomStyle, Kind::Keyword, V::Edr_Style_PropertyValue_Solid},
    {"<hr noshade>", Html_Tag_Hr, P::Edr_Style_PropertyType_Color, Kind::Colour, 0x000000},
    {"<hr noshade color=red>", Html_Tag_Hr, P::Edr_Style_PropertyType_Color, Kind::Colour, 0xff0000},
    // Text, lists and tables.
    {"<table><tr><td nowrap>x</table>", Html_Tag_Td, P::Edr_Style_PropertyType_WhiteSpace, Kind::Keyword, V::Edr_Style_PropertyValue_Nowrap},
    {"x<br clear=all>", Html_Tag_Br, P::Edr_Style_PropertyType_Clear, Kind::Keyword, V::Edr_Style_PropertyValue_Both},
    {"<dl compact><dt>x</dl>", Html_Tag_Dl, P::Edr_Style_PropertyType_LineHeight, Kind::Percent, 80 * 65536},
    {"<ol type=a><li>x</ol>", Html_Tag_Ol, P::Edr_Style_PropertyType_ListStyleType, Kind::Keyword, V::Edr_Style_PropertyValue_LowerAlpha},
    {"<ol type=I><li>x</ol>", Html_Tag_Ol, P::Edr_Style_PropertyType_ListStyleType, Kind::Keyword, V::Edr_Style_PropertyValue_UpperRoman},
    {"<ul type=SQUARE><li>x</ul>", Html_Tag_Ul, P::Edr_Style_PropertyType_ListStyleType, Kind::Keyword, V::Edr_Style_PropertyValue_Square},
    {"<ol type=b><li>x</ol>", Html_Tag_Ol, P::Edr_Style_PropertyType_ListStyleType, Kind::Absent, 0},
    {"<bdo dir=rtl>x</bdo>", Html_Tag_Bdo, P::Edr_Style_PropertyType_UnicodeBidi, Kind::Keyword, V::Edr_Style_PropertyValue_Embed},
    {"<p dir=rtl>x", Html_Tag_P, P::Edr_Style_PropertyType_Direction, Kind::Keyword, V::Edr_Style_PropertyValue_Rtl},
    {"<p dir=rtl>x", Html_Tag_P, P::Edr_Style_PropertyType_UnicodeBidi, Kind::Absent, 0},
    {"<table><tr><td colspan=3>x</table>", Html_Tag_Td, P::Edr_Style_PropertyType_WenaxTableColSpan, Kind::Number, 3},
    {"<table><tr><td rowspan=2>x</table>", Html_Tag_Td, P::Edr_Style_PropertyType_WenaxTableRowSpan, Kind::Number, 2},
    {"<table><tr><td colspan=70000>x</table>", Html_Tag_Td, P::Edr_Style_PropertyType_WenaxTableColSpan, Kind::Absent, 0},
};

// A row sees just its own markup, as each import builds the document anew. To cover a new
// attribute it is enough to add a row, plus an Absent row for a tag that must ignore it.
TEST_F(GroupTest, PresentationalAttributesBecomeStyleProperties) {
  for (const Case &c : kCases) {
    // Names the markup in any failure below, since all rows share the same assertions.
    SCOPED_TRACE(c.markup);
    // Rows that begin with a BODY tag of their own thus hold two. The attributes of the second
    // must still reach the body's rule, as the marginwidth, topmargin and text rows expect.
    ASSERT_EQ(import(std::string("<body>") + c.markup), 0);
    Edr_StyleRule *rule = attributeStyleRule(c.tag);
    // An element may have no attribute rule at all, so the lookup is guarded and both situations
    // end as a null property.
    Edr_Style_Property *p = rule != nullptr ? Edr_StyleRule_getProperty(rule, c.property) : nullptr;
    if (c.kind == Kind::Absent) {
      // Met by a rule that lacks the property as well as by no rule. For example, the table with
      // frame=hsides has a rule with top and bottom borders but no left style.
      EXPECT_EQ(p, nullptr);
    } else if (p == nullptr) {
      // Records the failure without leaving the test, so the rule is still destroyed and the
      // remaining rows still run. It also keeps the null pointer out of the switch.
      ADD_FAILURE() << "no property " << c.property;
    } else {
      switch (c.kind) {
        case Kind::Keyword:
          // The word itself is the whole value here; the data part is not looked at.
          EXPECT_EQ(p->value, c.value);
          break;
        case Kind::Length:
          EXPECT_EQ(p->value, V::Edr_Style_PropertyValue_Kind_Length);
          // A width of 0 is expected as 682, the same as px(1), and -20 loses its sign and becomes
          // 13653. For the HR of size 10, 6826 less 1364 leaves 5462, split into 2731 above and
          // 2731 below; the bottom is worked out as the remainder so that an odd unit would not
          // get lost. A size of 1 is smaller than what is taken off and sets no padding.
          EXPECT_EQ(p->data.number, c.value);
          break;
        case Kind::Percent:
          EXPECT_EQ(p->value, V::Edr_Style_PropertyValue_Kind_Percent);
          // The compact list's line height of 80 percent is expected as 5242880.
          EXPECT_EQ(p->data.number, c.value);
          break;
        case Kind::Number:
          EXPECT_EQ(p->value, V::Edr_Style_PropertyValue_Kind_Number);
          // The spans arrive unscaled, 3 for colspan=3. A colspan of 70000 is not cut down to some
          // limit but leaves the property out, which its Absent row checks.
          EXPECT_EQ(p->data.number, c.value);
          break;
        case Kind::Colour:
          EXPECT_EQ(p->value, V::Edr_Style_PropertyValue_Kind_Color);
          // Packs the three channels into the 0xRRGGBB form of the table: lime has green 255 and
          // nothing else, giving 0x00ff00.
          EXPECT_EQ((p->data.color.r << 16) | (p->data.color.g << 8) | p->data.color.b, c.value);
          break;
        // Absent was dealt with before the switch, so no row gets here.
        default:
          break;
      }
    }
    // The rule is fetched anew for each row and destroyed in the same pass, after the last read of
    // p, which came out of it.
    Edr_StyleRule_destroy(rule);
  }
}

// Unlike the table above, this reads the group itself: its id, its list of styles by index, and
// the inline rule, which is fetched by a call of its own apart from the attribute rule.
TEST_F(GroupTest, IdClassAndInlineStyleReachTheGroup) {
  ASSERT_EQ(import("<body><p id=intro class=\"lead wide\" style=\"color: red; width: 2in\" title=T>x"), 0);
  Edr_Object *p = find(Html_Tag_P);
  ASSERT_NE(p, nullptr);
  char *id = nullptr;
  ASSERT_EQ(Edr_Obj_getGroupIdStringChar(doc_, p, &id), 0);
  EXPECT_STREQ(id, "intro");  // stored behind a hash, read back without it
  Pal_Mem_free(id);
  // Both start at zero, the value the checks below reject, so a call that writes nothing cannot
  // pass.
  uint32_t first = 0, second = 0;
  // The class attribute is split at the space: lead becomes the style at index 0 and wide the one
  // at index 1.
  EXPECT_EQ(Edr_Obj_getGroupStyleByIndex(doc_, p, 0, &first), 0);
  EXPECT_EQ(Edr_Obj_getGroupStyleByIndex(doc_, p, 1, &second), 0);
  EXPECT_NE(first, 0u);
  EXPECT_NE(second, 0u);
  Edr_StyleRule *inline_ = nullptr;
  ASSERT_EQ(Edr_Obj_getGroupInlineStyleRule(doc_, p, &inline_), 0);
  ASSERT_NE(inline_, nullptr);
  Edr_Style_Property *width = Edr_StyleRule_getProperty(inline_, P::Edr_Style_PropertyType_Width);
  ASSERT_NE(width, nullptr);
  // Two inches in the length unit, 131072, with no pixel conversion in between.
  EXPECT_EQ(width->data.number, 2 * 65536);
  EXPECT_NE(Edr_StyleRule_getProperty(inline_, P::Edr_Style_PropertyType_Color), nullptr);
  Edr_StyleRule_destroy(inline_);
  // The title stays an attribute; id and class no longer are.
  EXPECT_EQ(attributeIds(doc_, p), "144 ");
  Edr_Obj_releaseHandle(doc_, p);
}

// Two spaces before and one after the text go, while the space between the words stays.
TEST_F(GroupTest, AltTextIsStripped) {
  ASSERT_EQ(import("<body><img alt=\"  a picture \">"), 0);
  Edr_Object *img = find(Html_Tag_Img);
  ASSERT_NE(img, nullptr);
  char16_t *alt = nullptr;
  ASSERT_EQ(Edr_Obj_getAltData(doc_, img, &alt), 0);
  EXPECT_EQ(qz_test::utf8(alt), "a picture");
  // The alt text is handed over as a string that the caller must free, apart from the handle of
  // the image.
  Pal_Mem_free(alt);
  Edr_Obj_releaseHandle(doc_, img);
}

// A bare marquee must still get the property, filled with the defaults 0, 0, 6, 85 and 0. Given
// values replace them one by one: alt is read as 1, up as 2, and loop=inf as 0, the same as
// without a loop. In the last case bounce, sideways and x are not understood and fall back to
// their defaults, yet loop=5 in the same tag still counts.
TEST_F(GroupTest, MarqueeCarriesItsPropertyWithOrWithoutAttributes) {
  struct {
    const char *markup;
    Edr_Style_Marquee expected;
  } cases[] = {
      {"<marquee>x</marquee>", {0, 0, 6, 85, 0}},
      {"<marquee behavior=alt direction=up scrollamount=3 scrolldelay=60 loop=inf>x</marquee>", {1, 2, 3, 60, 0}},
      {"<marquee behavior=bounce direction=sideways loop=5 scrollamount=x>x</marquee>", {0, 0, 6, 85, 5}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.markup);
    ASSERT_EQ(import(std::string("<body>") + c.markup), 0);
    Edr_StyleRule *rule = attributeStyleRule(Html_Tag_Marquee);
    // Even the case without attributes must have an attribute rule, or there would be nowhere to
    // find the property.
    ASSERT_NE(rule, nullptr);
    Edr_Style_Property *p = Edr_StyleRule_getProperty(rule, P::Edr_Style_PropertyType_WenaxMarquee);
    ASSERT_NE(p, nullptr);
    // The five settings do not fit the number or colour fields, so the property points to a
    // structure. It is read before the rule is destroyed.
    auto *m = static_cast<const Edr_Style_Marquee *>(p->data.pointer);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->behaviour, c.expected.behaviour);
    EXPECT_EQ(m->direction, c.expected.direction);
    EXPECT_EQ(m->amount, c.expected.amount);
    EXPECT_EQ(m->delay, c.expected.delay);
    EXPECT_EQ(m->loop, c.expected.loop);
    Edr_StyleRule_destroy(rule);
  }
}

// The colours of every rule of the document's own sheets whose selector is A with the pseudo-class bits.
struct LinkColours {
  // Set by the caller: the pseudo-class bits a rule's selector must match together with the tag A.
  uint32_t bits;
  // Filled by the callback in the order in which the rules are visited, packed as 0xRRGGBB.
  std::vector<uint32_t> rgb;
};
// Callback for Edr_StyleSheet_findRule that gathers instead of searching: it reports no rule as
// found, so the walk goes on and later matches are collected too. Stopping at the first match
// would show the standard colour and miss the one from the body.
long collectLinkColour(Edr *, Edr_StyleSheet *sheet, Edr_StyleRule *rule, const void *key, int *found, int *) {
  // The key parameter is const but serves as the output here. Writing through it is allowed
  // because the caller passes a LinkColours that is not itself const.
  auto *c = static_cast<LinkColours *>(const_cast<void *>(key));
  *found = 0;
  // Sheets of another origin are passed over, so their link colours cannot mix into the lists
  // compared below.
  if (Edr_StyleSheet_getOrigin(sheet) != Edr_StyleSheet_Origin_Local ||
      !Edr_StyleRule_matchSelector(rule, Html_Tag_A, c->bits))
    return 0;
  // A matching rule that sets no colour adds nothing, and the list holds colours, not rules.
  if (Edr_Style_Property *p = Edr_StyleRule_getProperty(rule, P::Edr_Style_PropertyType_Color))
    c->rgb.push_back((p->data.color.r << 16) | (p->data.color.g << 8) | p->data.color.b);
  return 0;
}

// The three body colours belong to the links inside the page, so they are looked for as rules with
// an A selector and not in the body's own attribute rule.
TEST_F(GroupTest, BodyLinkColoursBecomeRulesOfTheSheet) {
  ASSERT_EQ(import("<body link=red vlink=lime alink=yellow><a href=x>y</a>"), 0);
  // Link and visited follow the standard rules of the import, so that they win the cascade.
  struct {
    // From the expected colours, 0x8 goes with link, 0x10 with vlink and 0x40 with alink. The last
    // has a single colour because no standard rule adds one for it.
    uint32_t bits;
    std::vector<uint32_t> rgb;
  } cases[] = {{0x8, {0x0000ff, 0xff0000}}, {0x10, {0x800080, 0x00ff00}}, {0x40, {0xffff00}}};
  for (const auto &c : cases) {
    // A fresh collector for each state; a shared one would carry the colours of the earlier bits
    // into the next comparison.
    LinkColours seen{c.bits, {}};
    Edr_StyleRule *none = nullptr;
    ASSERT_EQ(Edr_StyleSheet_findRule(doc_, collectLinkColour, &seen, &none), 0);
    Edr_StyleRule_destroy(none);
    // Compares order and number as well as the colours: red ahead of 0x0000ff would fail, since
    // the later of two equal rules wins.
    EXPECT_EQ(seen.rgb, c.rgb) << c.bits;
  }
}

// The picture is reached in two steps: the body's rule holds a number, and that number names the
// fill group whose first child is the image.
TEST_F(GroupTest, BackgroundPictureGoesIntoAFillGroup) {
  ASSERT_EQ(import("<body background=\"pic.png\">x"), 0);
  Edr_StyleRule *rule = attributeStyleRule(Html_Tag_Body);
  ASSERT_NE(rule, nullptr);
  EXPECT_NE(Edr_StyleRule_getProperty(rule, P::Edr_Style_PropertyType_BackgroundImage), nullptr);
  Edr_Style_Property *fill = Edr_StyleRule_getProperty(rule, P::Edr_Style_PropertyType_WenaxFillId);
  ASSERT_NE(fill, nullptr);
  // Copied out before the rule is destroyed, as the property must not be read after that.
  int32_t id = fill->data.number;
  Edr_StyleRule_destroy(rule);
  // The picture is no DOM object: it is read as layout reads fill groups.
  Edr_Object *group = Edr_Internal_findFillGroup(doc_, id);
  ASSERT_NE(group, nullptr);
  Edr_Object *image = Edr_getGroupData(group)->firstChild;
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(Edr_getObjectType(image), static_cast<uint32_t>(Edr_ObjectType_ImageUrl));
}

// The bad URL, the colour and the paragraph are in one page on purpose: the colour shows that the
// other attributes of the same tag are still handled, the text that parsing goes on.
TEST_F(GroupTest, BackgroundThatIsNoUrlLeavesTheRestOfThePage) {
  // A background whose URL cannot be made sets no picture and does not end the import.
  ASSERT_EQ(import("<body background=\"%%\" bgcolor=red><p>after</p>"), 0);
  EXPECT_EQ(text(), "after");
  Edr_StyleRule *rule = attributeStyleRule(Html_Tag_Body);
  ASSERT_NE(rule, nullptr);
  EXPECT_NE(Edr_StyleRule_getProperty(rule, P::Edr_Style_PropertyType_BackgroundColor), nullptr);
  Edr_StyleRule_destroy(rule);
}

// Counterpart of the fill group test with the same markup: the image property remains, but no fill
// id is set, so there is no number that leads to a picture.
TEST_F(GroupTest, ImagesOffLeaveTheBackgroundAsTextOnly) {
  // Has to come before the import, because the background attribute is handled during it.
  Pal_Properties_setInt(ctx_, ctx_->properties, "EnableImages", 0, 0);
  ASSERT_EQ(import("<body background=\"pic.png\">x"), 0);
  Edr_StyleRule *rule = attributeStyleRule(Html_Tag_Body);
  ASSERT_NE(rule, nullptr);
  EXPECT_NE(Edr_StyleRule_getProperty(rule, P::Edr_Style_PropertyType_BackgroundImage), nullptr);
  EXPECT_EQ(Edr_StyleRule_getProperty(rule, P::Edr_Style_PropertyType_WenaxFillId), nullptr);
  Edr_StyleRule_destroy(rule);
}

// The expected tree has two FONT elements, one around a and another inside the DIV around b. The
// second has no tag in the markup, so its attributes can only come from the first.
TEST_F(GroupTest, ReopenedElementsCarryTheirAttributes) {
  // The block closes the FONT and reopens it inside itself, with the colour, size and class of the first.
  ASSERT_EQ(import("<body><font color=red size=5 class=c>a<div>b</div></font>"), 0);
  Edr_Object *div = find(Html_Tag_Div);
  ASSERT_NE(div, nullptr);
  Edr_Object *font = nullptr;
  // The reopened FONT must be the first child of the DIV; text placed there directly would fail
  // the type check below.
  ASSERT_EQ(Edr_Obj_getFirstChild(doc_, div, &font), 0);
  ASSERT_NE(font, nullptr);
  uint32_t type = 0;
  Edr_Obj_getGroupType(doc_, font, &type);
  EXPECT_EQ(type, static_cast<uint32_t>(Html_Tag_Font)) << outline();
  Edr_StyleRule *rule = nullptr;
  // Asks this FONT for its rule and does not look it up by tag, since two elements have that tag
  // and the first one would have the colour in any case.
  ASSERT_EQ(Edr_Obj_getGroupAttrStyleRule(doc_, font, &rule), 0);
  ASSERT_NE(rule, nullptr);
  EXPECT_NE(Edr_StyleRule_getProperty(rule, P::Edr_Style_PropertyType_Color), nullptr);
  EXPECT_NE(Edr_StyleRule_getProperty(rule, P::Edr_Style_PropertyType_FontSize), nullptr);
  Edr_StyleRule_destroy(rule);
  uint32_t style = 0;
  // The class travels apart from the style rule, as a style index on the group, so it needs a
  // check of its own.
  EXPECT_EQ(Edr_Obj_getGroupStyleByIndex(doc_, font, 0, &style), 0);
  EXPECT_NE(style, 0u);
  Edr_Obj_releaseHandle(doc_, font);
  Edr_Obj_releaseHandle(doc_, div);
}

}  // namespace
}  // namespace html_test
