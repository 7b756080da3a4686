// The readers of an element's rule, text properties, titles, the legend and markers.
#include "chart/errors.h"
#include "chart/properties.h"
#include "chart/records.h"
#include "chart_fixture.h"
#include "wasp/types.h"

namespace {

using namespace chart_test;

// Puts style rules and child values on chart elements in a real document, then checks what the
// chart readers make of them. The tests begin with single properties and go on to the records
// built from them: text properties, titles, legends and markers. Each follows the same path: add
// an element, attach a rule, append any children, capture, compare, then destroy the captured
// record. The tests also keep apart the ways a read can fail: a null argument, an element without
// a rule, and an element or child that is refused.
constexpr Edr_Style_Color kGreen{0, 128, 0, 255};

class Texts : public ChartTest {
 protected:
  // A title element as the importers make it: box, no stroke or fill, centred, with its text.
  Edr_Object *title(int32_t type, const std::u16string &text, int32_t fontSize = 15000) {
    // The rule is filled in before it is attached to the element, and the same call also gives the
    // element its text. The checks are EXPECTs because an ASSERT cannot be used in a function that
    // returns a value.
    Edr_Object *element = add(chart_, type);
    Edr_StyleRule *rule = nullptr;
    EXPECT_EQ(Edr_StyleRule_create(&rule), 0);
    const BoundingBox box{100, 200, 1100, 2200};
    EXPECT_EQ(Edr_Chart_configureObjectAsText(doc_, element, rule, &box, nullptr, nullptr, nullptr, nullptr,
                                              Edr_Style_PropertyValue_Center, Edr_Style_PropertyValue_Center, fontSize,
                                              90, &kGreen, text.c_str()),
              0);
    EXPECT_EQ(Edr_Obj_setGroupAttrStyleRule(doc_, element, rule), 0);
    return element;
  }
};

TEST_F(Texts, ReadersOfTheRule) {
  Edr_Object *e = add(chart_, Edr_Chart_Element_PlotArea);
  // Height and Content are deliberately plain numbers while the others are lengths, so the readers
  // have to tell the two kinds apart.
  setRule(e, {length(Edr_Style_PropertyType_Left, 10), length(Edr_Style_PropertyType_Top, 20),
              length(Edr_Style_PropertyType_Width, 300), number(Edr_Style_PropertyType_Height, 99),
              number(Edr_Style_PropertyType_Content, 7), length(Edr_Style_PropertyType_FontSize, 4000),
              string(Edr_Style_PropertyType_FontFamily, u"Arial")});
  BoundingBox box{};
  ASSERT_EQ(Edr_Chart_getPropertyPosition(doc_, e, &box), 0);
  // A height that is no length counts as absent.
  EXPECT_EQ((std::vector<int32_t>{box.x0, box.y0, box.x1, box.y1}), (std::vector<int32_t>{10, 20, 310, 20}));
  int32_t width = -1, height = -1;
  // The same rule applies to the size: the width is 300 and the height, not being a length, reads
  // as 0 with no error.
  ASSERT_EQ(Edr_Chart_getPropertyWidthAndHeight(doc_, e, &width, &height), 0);
  EXPECT_EQ(width, 300);
  EXPECT_EQ(height, 0);
  int32_t n = 0;
  // This reader answers 1 for found and 0 for not found, not an error code. Width is present but
  // is a length, so it counts as not found.
  EXPECT_EQ(Edr_Chart_getPropertyNumber(doc_, e, Edr_Style_PropertyType_Content, &n), 1);
  EXPECT_EQ(n, 7);
  EXPECT_EQ(Edr_Chart_getPropertyNumber(doc_, e, Edr_Style_PropertyType_Width, &n), 0);
  int32_t size = 0;
  ASSERT_EQ(Edr_Chart_getPropertyFontSize(doc_, e, &size), 0);
  EXPECT_EQ(size, 4000);
  // The string returned belongs to the caller and is freed with the library's allocator. The null
  // check matters because building a std::u16string from a null pointer is undefined.
  char16_t *family = Edr_Chart_getPropertyString(doc_, e, Edr_Style_PropertyType_FontFamily);
  EXPECT_EQ(std::u16string(family != nullptr ? family : u""), u"Arial");
  Pal_Mem_free(family);

  // Sums past the 32-bit range are held to it.
  Edr_Object *far = add(chart_, Edr_Chart_Element_Title);
  // Left plus width would pass INT32_MAX by 95, so the right edge stops at INT32_MAX instead of
  // wrapping round to a negative number.
  setRule(far, {length(Edr_Style_PropertyType_Left, INT32_MAX - 5), length(Edr_Style_PropertyType_Width, 100)});
  ASSERT_EQ(Edr_Chart_getPropertyPosition(doc_, far, &box), 0);
  EXPECT_EQ(box.x1, INT32_MAX);

  Edr_Object *bare = add(chart_, Edr_Chart_Element_Legend);
  // The box, size, font size and marker readers report a missing rule as kNoRule. The number
  // reader has no error to give and answers 0, the same as for a missing property.
  EXPECT_EQ(Edr_Chart_getPropertyPosition(doc_, bare, &box), chart_err::kNoRule);
  EXPECT_EQ(Edr_Chart_getPropertyWidthAndHeight(doc_, bare, &width, &height), chart_err::kNoRule);
  EXPECT_EQ(Edr_Chart_getPropertyFontSize(doc_, bare, &size), chart_err::kNoRule);
  EXPECT_EQ(Edr_Chart_getPropertyNumber(doc_, bare, Edr_Style_PropertyType_Content, &n), 0);
  int32_t marker = 0;
  Edr_Style_Color c{};
  EXPECT_EQ(Edr_Chart_getPropertyMarker(doc_, bare, &marker, &c), chart_err::kNoRule);
  EXPECT_EQ(Edr_Chart_getPropertyPosition(doc_, nullptr, &box), chart_err::kNullArgument);
  EXPECT_EQ(Edr_Chart_getPropertyFontSize(doc_, e, nullptr), chart_err::kNullArgument);
  EXPECT_EQ(Edr_Chart_getPropertyString(nullptr, e, Edr_Style_PropertyType_FontFamily), nullptr);
}

// Each case gives a different set of properties. Whatever the rule lacks must come back as a
// default with its flag clear: centred both ways, rotation 0, size 0, normal weight and style,
// black.
TEST_F(Texts, TextFormattingGivesDefaultsAndFlagsWhatTheRuleHolds) {
  struct Case {
    const char *name;
    std::vector<Prop> props;
    uint32_t given;
  };
  const std::vector<Case> cases = {
      {"nothing", {}, 0},
      {"size", {length(Edr_Style_PropertyType_FontSize, 5000)}, Edr_Chart_Given_FontSize},
      {"size that is no length", {number(Edr_Style_PropertyType_FontSize, 5000)}, 0},
      {"colour and weight",
       {colour(Edr_Style_PropertyType_Color, kGreen),
        value(Edr_Style_PropertyType_FontWeight, Edr_Style_PropertyValue_Bold)},
       Edr_Chart_Given_Colour | Edr_Chart_Given_FontWeight},
      {"style, rotation and alignments",
       {value(Edr_Style_PropertyType_FontStyle, Edr_Style_PropertyValue_Italic),
        number(Edr_Style_PropertyType_WenaxCellRotation, 45),
        value(Edr_Style_PropertyType_TextAlign, Edr_Style_PropertyValue_Left),
        value(Edr_Style_PropertyType_VerticalAlign, Edr_Style_PropertyValue_Top)},
       Edr_Chart_Given_FontStyle | Edr_Chart_Given_Rotation | Edr_Chart_Given_TextAlign |
           Edr_Chart_Given_VerticalAlign},
  };
  for (const Case &c : cases) {
    Edr_Object *e = add(chart_, Edr_Chart_Element_AxisConfig);
    setMergedRule(e, c.props);
    uint16_t align = 0, vertical = 0, weight = 0, style = 0;
    // Rotation and size start at -1, which no case expects, so a default of 0 has to be written by
    // the reader.
    int32_t rotation = -1, size = -1;
    Edr_Style_Color textColour{};
    // The flags start with bits set, so the first case, which expects 0, fails if the reader
    // merely adds flags to what was there.
    uint32_t given = 0xFFFF;
    ASSERT_EQ(Edr_Chart_getPropertyTextFormatting(doc_, e, &align, &vertical, &rotation, &size, &weight, &style,
                                                  &textColour, &given),
              0)
        << c.name;
    // This check comes first because the lines below pick their expected values from the flags
    // read back; they mean something only if the flags themselves are right.
    EXPECT_EQ(given, c.given) << c.name;
    EXPECT_EQ(align,
              (given & Edr_Chart_Given_TextAlign) ? Edr_Style_PropertyValue_Left : Edr_Style_PropertyValue_Center);
    EXPECT_EQ(vertical,
              (given & Edr_Chart_Given_VerticalAlign) ? Edr_Style_PropertyValue_Top : Edr_Style_PropertyValue_Center);
    EXPECT_EQ(rotation, (given & Edr_Chart_Given_Rotation) ? 45 : 0);
    // The plain number 5000 is not taken as a size: that case gives 0 with no flag, while the
    // length 5000 gives both.
    EXPECT_EQ(size, (given & Edr_Chart_Given_FontSize) ? 5000 : 0);
    EXPECT_EQ(weight,
              (given & Edr_Chart_Given_FontWeight) ? Edr_Style_PropertyValue_Bold : Edr_Style_PropertyValue_Normal);
    EXPECT_EQ(style,
              (given & Edr_Chart_Given_FontStyle) ? Edr_Style_PropertyValue_Italic : Edr_Style_PropertyValue_Normal);
    EXPECT_EQ(textColour, (given & Edr_Chart_Given_Colour) ? kGreen : kBlack) << c.name;
  }
}

TEST_F(Texts, TextPropertiesTakeFamilyDirectionAndAMissingSizeFromTheComputedStyle) {
  Edr_Object *own = add(chart_, Edr_Chart_Element_Title);
  setRule(own, {length(Edr_Style_PropertyType_FontSize, 9000), string(Edr_Style_PropertyType_FontFamily, u"Gulim"),
                value(Edr_Style_PropertyType_Direction, Edr_Style_PropertyValue_Rtl)});
  // The computed style also reads the inline rule; the element's own size still wins.
  setInlineRule(own, {length(Edr_Style_PropertyType_FontSize, 20000)});
  // This element's rule has a colour but no size, so the size has to come from the inline rule by
  // way of the computed style.
  Edr_Object *computed = add(chart_, Edr_Chart_Element_AxisTitle);
  setRule(computed, {colour(Edr_Style_PropertyType_Color, kGreen)});
  setInlineRule(computed, {length(Edr_Style_PropertyType_FontSize, 20000)});

  Edr_Chart_TextProperties *p = nullptr;
  ASSERT_EQ(Edr_Chart_TextProperties_captureFromEdr(doc_, own, &p), 0);
  EXPECT_EQ(p->fontSize, 9000);
  EXPECT_EQ(std::u16string(p->fontFamily), u"Gulim");
  EXPECT_EQ(p->rightToLeft, 1);
  // Family and direction were both read, yet only the size is flagged: values taken from the
  // computed style set no flag.
  EXPECT_EQ(p->given, Edr_Chart_Given_FontSize);
  Edr_Chart_TextProperties *copy = nullptr;
  ASSERT_EQ(Edr_Chart_TextProperties_duplicate(p, &copy), 0);
  // The copy has its own family string, so the two records can be destroyed separately, in either
  // order.
  EXPECT_NE(copy->fontFamily, p->fontFamily);
  EXPECT_EQ(std::u16string(copy->fontFamily), u"Gulim");
  EXPECT_EQ(copy->fontSize, 9000);
  Edr_Chart_TextProperties_destroy(copy);
  Edr_Chart_TextProperties_destroy(p);

  ASSERT_EQ(Edr_Chart_TextProperties_captureFromEdr(doc_, computed, &p), 0);
  EXPECT_EQ(p->fontSize, 20000);
  // The size of 20000 was found through the computed style, so its flag stays clear. A caller can
  // therefore tell a size set on the element from an inherited one.
  EXPECT_EQ(p->given, Edr_Chart_Given_Colour);
  EXPECT_EQ(p->colour, kGreen);
  EXPECT_EQ(p->rightToLeft, 0);
  Edr_Chart_TextProperties_destroy(p);
  EXPECT_EQ(Edr_Chart_TextProperties_captureFromEdr(doc_, computed, nullptr), chart_err::kNullArgument);
  EXPECT_EQ(Edr_Chart_TextProperties_duplicate(nullptr, &copy), chart_err::kNullArgument);
}

// Three titles are captured into one list, and each joins at the end, so the list keeps the order
// of the calls. The first has one text, the second has two, and the third has a number in place of
// a text and no size of its own.
TEST_F(Texts, TitlesJoinTheListWithTheirTexts) {
  Edr_Object *main = title(Edr_Chart_Element_Title, u"Sales by month");
  Edr_Object *axis = title(Edr_Chart_Element_AxisTitle, u"Month");
  appendText(axis, u"second line");
  // The importers' titles carry a size; one without takes the computed size of the engine's defaults.
  Edr_Object *unsized = add(chart_, Edr_Chart_Element_AxisTitle);
  // The element needs some rule, since a title without one answers kNoRule, as the bare element
  // further down does.
  setRule(unsized, {value(Edr_Style_PropertyType_WenaxPathStyle, Edr_Style_PropertyValue_None)});
  // The child is a number, so the title is still captured but its text stays null.
  appendNumber(unsized, 1);
  Edr_Chart_Text *list = nullptr;
  for (Edr_Object *e : {main, axis, unsized}) ASSERT_EQ(Edr_Chart_Text_captureFromEdr(doc_, e, &list), 0);

  ASSERT_NE(list, nullptr);
  EXPECT_EQ(std::u16string(list->text), u"Sales by month");
  EXPECT_EQ(list->secondText, nullptr);
  EXPECT_EQ((std::vector<int32_t>{list->box.x0, list->box.y0, list->box.x1, list->box.y1}),
            (std::vector<int32_t>{100, 200, 1100, 2200}));
  // A title without stroke or fill still gets a patterns record; it is the fill inside it that is
  // null.
  ASSERT_NE(list->patterns, nullptr);
  EXPECT_EQ(list->patterns->fill, nullptr);
  EXPECT_EQ(list->properties->fontSize, 15000);
  EXPECT_EQ(list->properties->rotation, 90);
  EXPECT_EQ(list->properties->colour, kGreen);
  Edr_Chart_Text *second = list->next;
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(std::u16string(second->text), u"Month");
  EXPECT_EQ(std::u16string(second->secondText), u"second line");
  Edr_Chart_Text *third = second->next;
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(third->text, nullptr);
  EXPECT_EQ(third->properties->fontSize, 10923);
  // The size above was filled in from the defaults, so the flag must stay clear.
  EXPECT_EQ(third->properties->given & Edr_Chart_Given_FontSize, 0u);
  EXPECT_EQ(third->next, nullptr);

  // Failures leave the list as it was.
  Edr_Object *bare = add(add(root_, Edr_Chart_Element_Chart), Edr_Chart_Element_AxisTitle);
  EXPECT_EQ(Edr_Chart_Text_captureFromEdr(doc_, bare, &list), chart_err::kNoRule);
  Edr_Object *unstyled = add(add(chart_, Edr_Chart_Element_Series), Edr_Chart_Element_SeriesName);
  setRule(unstyled, {length(Edr_Style_PropertyType_Left, 5)});
  // This element does have a rule, which holds nothing but Left, so the answer is kRefused and not
  // kNoRule.
  EXPECT_EQ(Edr_Chart_Text_captureFromEdr(doc_, unstyled, &list), chart_err::kRefused);
  EXPECT_EQ(third->next, nullptr);
  EXPECT_EQ(Edr_Chart_Text_captureFromEdr(doc_, main, nullptr), chart_err::kNullArgument);
  // The three records are linked through next, so the head is passed once and the later ones are
  // not destroyed separately.
  Edr_Chart_Text_destroy(list);
}

// A length of 1 as the first child means a column and a length of 0 a row; with no child at all
// the legend is a row. A child of another kind makes the capture fail, even the plain number 1.
TEST_F(Texts, LegendArrangementComesFromItsFirstValue) {
  struct Case {
    const char *name;
    std::function<void(ChartTest *, Edr_Object *)> values;
    long err;
    int32_t arrangement;
  };
  const std::vector<Case> cases = {
      {"no children", [](ChartTest *, Edr_Object *) {}, 0, Edr_Chart_Legend_Row},
      {"a column", [](ChartTest *t, Edr_Object *e) { t->appendLength(e, 1); }, 0, Edr_Chart_Legend_Column},
      {"a row", [](ChartTest *t, Edr_Object *e) { t->appendLength(e, 0); }, 0, Edr_Chart_Legend_Row},
      {"a number", [](ChartTest *t, Edr_Object *e) { t->appendNumber(e, 1); }, chart_err::kRefused, 0},
      {"a text", [](ChartTest *t, Edr_Object *e) { t->appendText(e, u"x"); }, chart_err::kRefused, 0},
  };
  for (const Case &c : cases) {
    // Each legend has a chart of its own: a chart holds one.
    Edr_Object *chart = add(root_, Edr_Chart_Element_Chart);
    Edr_Object *legend = add(chart, Edr_Chart_Element_Legend);
    Edr_StyleRule *rule = nullptr;
    ASSERT_EQ(Edr_StyleRule_create(&rule), 0);
    const BoundingBox box{1, 2, 3, 4};
    // The black is the stroke and the white the fill, as the colours read back below confirm.
    ASSERT_EQ(Edr_Chart_configureObjectAsBox(rule, &box, &kBlack, &kWhite, nullptr, nullptr), 0);
    ASSERT_EQ(Edr_Obj_setGroupAttrStyleRule(doc_, legend, rule), 0);
    c.values(this, legend);
    Edr_Chart_Legend *out = nullptr;
    EXPECT_EQ(Edr_Chart_Legend_captureFromEdr(doc_, legend, &out), c.err) << c.name;
    // A refused capture must leave the pointer null, so there is no record to destroy. The
    // arrangement listed for such a case is not compared.
    if (c.err != 0) {
      EXPECT_EQ(out, nullptr);
      continue;
    }
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->arrangement, c.arrangement) << c.name;
    EXPECT_EQ((std::vector<int32_t>{out->box.x0, out->box.y0, out->box.x1, out->box.y1}),
              (std::vector<int32_t>{1, 2, 3, 4}));
    EXPECT_EQ(hex(out->patterns->fill), "#FFFFFFFF");
    EXPECT_EQ(hex(out->patterns->stroke), "#000000FF");
    ASSERT_NE(out->properties, nullptr);
    // A second legend for the same chart is refused and the first stays.
    Edr_Chart_Legend *first = out;
    // The element is the one that has just been captured successfully; the difference is that the
    // pointer already holds a legend. It must be left alone, or the first record would be lost.
    EXPECT_EQ(Edr_Chart_Legend_captureFromEdr(doc_, legend, &out), chart_err::kRefused);
    EXPECT_EQ(out, first);
    Edr_Chart_Legend_destroy(out);
  }
}

TEST_F(Texts, MarkersAreReadOnlyFromMarkerElements) {
  Edr_Object *series = add(chart_, Edr_Chart_Element_Series);
  Edr_Object *marker = add(series, Edr_Chart_Element_Marker);
  Edr_StyleRule *rule = nullptr;
  ASSERT_EQ(Edr_StyleRule_create(&rule), 0);
  ASSERT_EQ(Edr_Chart_configureObjectAsMarker(rule, Edr_Chart_Marker_Triangle, &kGreen), 0);
  ASSERT_EQ(Edr_Obj_setGroupAttrStyleRule(doc_, marker, rule), 0);
  // The cache starts as null and is passed by address, so the captures below can share it; it is
  // destroyed once, at the end. A null cache argument is accepted too.
  Edr_Chart_TypeCache *cache = nullptr;
  Edr_Chart_Marker *out = nullptr;
  ASSERT_EQ(Edr_Chart_Marker_captureFromEdr(doc_, marker, &out, &cache), 0);
  EXPECT_EQ(out->style, Edr_Chart_Marker_Triangle);
  EXPECT_EQ(out->colour, kGreen);
  Edr_Chart_Marker_destroy(out);
  out = nullptr;

  Edr_Object *plain = add(add(chart_, Edr_Chart_Element_Series), Edr_Chart_Element_Marker);
  setRule(plain, {length(Edr_Style_PropertyType_Left, 0)});
  ASSERT_EQ(Edr_Chart_Marker_captureFromEdr(doc_, plain, &out, nullptr), 0);
  // A rule that says nothing about a marker still gives a record, with style 0 and black, and not
  // an error.
  EXPECT_EQ(out->style, 0);
  EXPECT_EQ(out->colour, kBlack);
  Edr_Chart_Marker_destroy(out);
  // The pointer is cleared after each destroy, so the last check can show that none of the failing
  // captures stored a record.
  out = nullptr;

  // The series is given a marks property of its own, so it is refused for being the wrong kind of
  // element and not for lacking a rule or a mark.
  setRule(series, {value(Edr_Style_PropertyType_Marks, Edr_Chart_Marker_Star)});
  EXPECT_EQ(Edr_Chart_Marker_captureFromEdr(doc_, series, &out, &cache), chart_err::kRefused);
  EXPECT_EQ(Edr_Chart_Marker_captureFromEdr(doc_, add(add(chart_, Edr_Chart_Element_Series), Edr_Chart_Element_Marker),
                                            &out, &cache),
            chart_err::kNoRule);
  EXPECT_EQ(Edr_Chart_Marker_captureFromEdr(doc_, marker, nullptr, &cache), chart_err::kNullArgument);
  EXPECT_EQ(out, nullptr);
  Edr_Chart_destroyTypeCache(cache);
}

}  // namespace
