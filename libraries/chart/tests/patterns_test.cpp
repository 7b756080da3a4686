// The stroke and fill an element's path style draws, patterns captured from elements, pattern lists and
// the default pattern of an element without one.
#include "chart/errors.h"
#include "chart/properties.h"
#include "chart/records.h"
#include "chart_fixture.h"

namespace {

using namespace chart_test;

// Checks what the chart library draws for an element, from the style rule set on it to the fill,
// gradient and stroke read back. Edr_Chart_getPropertyStrokeAndFill hands these out as separate
// results, and Edr_Chart_Pattern_captureFromEdr puts them in a pattern record together with an
// index. The last two tests need no elements: they link records made by hand into lists and ask
// for default patterns by index. Results belong to the test, which must finish comparing them
// before it releases them.
constexpr Edr_Style_Color kRed{255, 0, 0, 255};
constexpr Edr_Style_Color kBlue{0, 0, 255, 255};

class Patterns : public ChartTest {
 protected:
  // The three drawn items of the element as text, or the error.
  std::string drawn(Edr_Object *element) {
    // These start as null because an item that is not drawn leaves its pointer null, which hex
    // writes as "none".
    Edr_Style_Color *fill = nullptr, *stroke = nullptr;
    Edr_Style_Gradient *gradient = nullptr;
    long err = Edr_Chart_getPropertyStrokeAndFill(doc_, element, &fill, &gradient, &stroke);
    std::string text = err != 0 ? "error " + std::to_string(err)
                                : "fill " + hex(fill) + " stroke " + hex(stroke) + (gradient ? " gradient" : "");
    // The text is complete before these calls, since building it reads the colours they free. They
    // also run after an error or for items not drawn, so they must accept null.
    Pal_Mem_free(fill);
    Pal_Mem_free(stroke);
    Edr_Style_Gradient_destroy(gradient);
    return text;
  }
  // A two-stop gradient from red to blue.
  static Edr_Style_Gradient *redToBlue() {
    Edr_Style_Gradient *g = nullptr;
    // An EXPECT, since an ASSERT cannot be used in a function that returns a value. The caller
    // owns the gradient and has to destroy it.
    EXPECT_EQ(Edr_Style_Gradient_create(&g, 2), 0);
    Edr_Style_GradientStop *stops = Edr_Style_Gradient_stops(g);
    stops[0].c.color = kRed;
    stops[1].c.color = kBlue;
    stops[1].position = 0x10000;
    return g;
  }
};

// The expected text is compared with the whole result of drawn(), so one string covers fill,
// stroke and gradient together, or the error that replaces them.
struct DrawnCase {
  const char *name;
  std::vector<Prop> props;
  std::string expected;
};

TEST_F(Patterns, PathStylesDrawTheirStrokeAndFill) {
  const Prop none = value(Edr_Style_PropertyType_WenaxPathStyle, Edr_Style_PropertyValue_None);
  auto style = [](uint16_t word) { return value(Edr_Style_PropertyType_WenaxPathStyle, word); };
  auto stroke = [](Edr_Style_Color c) { return colour(Edr_Style_PropertyType_WenaxStrokeColor, c); };
  auto background = [](Edr_Style_Color c) { return colour(Edr_Style_PropertyType_BackgroundColor, c); };
  // The gradient cases give no gradient, so the background colour stands in for it. If it equals
  // the stroke colour, alpha included, its colour parts are inverted: 10, 20, 30 become 245, 235,
  // 225, written F5EBE1, and alpha 128 stays 80. With a stroke alpha of 255 the two differ, and
  // the background is kept as 0A141E80.
  const std::vector<DrawnCase> cases = {
      {"nothing drawn", {none, stroke(kRed), background(kBlue)}, "fill none stroke none"},
      {"stroke defaults to black", {style(Edr_Style_PropertyValue_Stroked)}, "fill none stroke #000000FF"},
      {"stroke colour", {style(Edr_Style_PropertyValue_Stroked), stroke(kRed)}, "fill none stroke #FF0000FF"},
      {"fill defaults to white", {style(Edr_Style_PropertyValue_Filled)}, "fill #FFFFFFFF stroke none"},
      {"both",
       {style(Edr_Style_PropertyValue_FilledAndStroked), stroke(kRed), background(kBlue)},
       "fill #0000FFFF stroke #FF0000FF"},
      // A gradient fill without its gradient keeps apart from a stroke of its own colour.
      {"gradient fill of the stroke's colour",
       {style(Edr_Style_PropertyValue_GradientFilled), stroke(kBlack), background(kBlack)},
       "fill #FFFFFFFF stroke none"},
      {"gradient fill of another colour",
       {style(Edr_Style_PropertyValue_GradientFilledAndStroked), stroke(kBlue), background(kRed)},
       "fill #FF0000FF stroke #0000FFFF"},
      {"inverted fill keeps its alpha",
       {style(Edr_Style_PropertyValue_GradientFilled), stroke({10, 20, 30, 128}), background({10, 20, 30, 128})},
       "fill #F5EBE180 stroke none"},
      {"colours equal but for alpha",
       {style(Edr_Style_PropertyValue_GradientFilled), stroke({10, 20, 30, 255}), background({10, 20, 30, 128})},
       "fill #0A141E80 stroke none"},
      {"no path style", {stroke(kRed), background(kBlue)}, "error 8"},
  };
  for (const DrawnCase &c : cases) {
    // A new element for each case keeps the properties of an earlier case out of the result.
    Edr_Object *pattern = add(chart_, Edr_Chart_Element_Pattern);
    setMergedRule(pattern, c.props);
    EXPECT_EQ(drawn(pattern), c.expected) << c.name;
  }
}

TEST_F(Patterns, AGradientIsCopiedAndTheRuleMadeByTheBuilderReadsBack) {
  Edr_Object *pattern = add(chart_, Edr_Chart_Element_Pattern);
  Edr_StyleRule *rule = nullptr;
  ASSERT_EQ(Edr_StyleRule_create(&rule), 0);
  Edr_Style_Gradient *given = redToBlue();
  // The stroke colour comes straight after the rule here, and the gradient is the fifth argument.
  // Edr_Chart_configureObjectAsPattern takes its fill before its stroke, so the colours must not
  // be carried over by position.
  ASSERT_EQ(Edr_Chart_configureObjectStrokeAndFill(rule, &kRed, nullptr, nullptr, given, nullptr), 0);
  ASSERT_EQ(Edr_Obj_setGroupAttrStyleRule(doc_, pattern, rule), 0);
  Edr_Style_Color *fill = nullptr, *stroke = nullptr;
  Edr_Style_Gradient *gradient = nullptr;
  ASSERT_EQ(Edr_Chart_getPropertyStrokeAndFill(doc_, pattern, &fill, &gradient, &stroke), 0);
  EXPECT_EQ(fill, nullptr);
  ASSERT_NE(stroke, nullptr);
  EXPECT_EQ(*stroke, kRed);
  ASSERT_NE(gradient, nullptr);
  // The result must be a separate gradient with equal content. Both are destroyed below, so a
  // shared pointer would be freed twice.
  EXPECT_NE(gradient, given);
  EXPECT_EQ(Edr_Style_Gradient_compare(gradient, given), 0);
  Pal_Mem_free(stroke);
  Edr_Style_Gradient_destroy(gradient);
  Edr_Style_Gradient_destroy(given);
}

TEST_F(Patterns, ElementsWithoutARuleDrawNothingAndBadArgumentsAreRefused) {
  Edr_Object *bare = add(chart_, Edr_Chart_Element_Pattern);
  // The number becomes a child of the chart that is not a pattern element, and it is fetched as
  // the last child to show that it draws nothing either. An element without a rule succeeds this
  // way, while a rule without a path style is an error.
  appendNumber(chart_, 3);
  Edr_Object *style = nullptr;
  ASSERT_EQ(Edr_Obj_getLastChild(doc_, chart_, &style), 0);
  for (Edr_Object *element : {bare, style}) EXPECT_EQ(drawn(element), "fill none stroke none");
  Edr_Style_Color *fill = nullptr, *stroke = nullptr;
  Edr_Style_Gradient *gradient = nullptr;
  EXPECT_EQ(Edr_Chart_getPropertyStrokeAndFill(nullptr, bare, &fill, &gradient, &stroke), chart_err::kNullArgument);
  EXPECT_EQ(Edr_Chart_getPropertyStrokeAndFill(doc_, bare, nullptr, &gradient, &stroke), chart_err::kNullArgument);
  // The element without a rule still captures, as a pattern of no index that draws nothing.
  Edr_Chart_Pattern *entry = nullptr;
  ASSERT_EQ(Edr_Chart_Pattern_captureFromEdr(doc_, bare, &entry), 0);
  EXPECT_EQ(entry->index, Edr_Chart_Pattern_NoIndex);
  EXPECT_EQ(entry->fill, nullptr);
  EXPECT_EQ(entry->stroke, nullptr);
  Edr_Chart_Pattern_destroy(entry);
  // The handle came from Edr_Obj_getLastChild and is released here, after its last use.
  Edr_Obj_releaseHandle(doc_, style);
}

TEST_F(Patterns, CaptureTakesTheIndexAndAFailureLeavesTheOutputAlone) {
  Edr_Object *numbered = add(chart_, Edr_Chart_Element_Pattern);
  Edr_StyleRule *rule = nullptr;
  ASSERT_EQ(Edr_StyleRule_create(&rule), 0);
  // Index 4, a blue fill and a red stroke. The two colours differ, so a swap of fill and stroke on
  // the way through the rule would show below.
  ASSERT_EQ(Edr_Chart_configureObjectAsPattern(rule, 4, &kBlue, nullptr, &kRed, nullptr), 0);
  ASSERT_EQ(Edr_Obj_setGroupAttrStyleRule(doc_, numbered, rule), 0);
  Edr_Chart_Pattern *entry = nullptr;
  ASSERT_EQ(Edr_Chart_Pattern_captureFromEdr(doc_, numbered, &entry), 0);
  EXPECT_EQ(entry->index, 4);
  EXPECT_EQ(hex(entry->fill), "#0000FFFF");
  EXPECT_EQ(hex(entry->stroke), "#FF0000FF");
  EXPECT_EQ(entry->gradient, nullptr);
  EXPECT_EQ(entry->next, nullptr);
  Edr_Chart_Pattern_destroy(entry);

  Edr_Object *unstyled = add(chart_, Edr_Chart_Element_Pattern);
  // The rule carries an index but no path style, so capture is refused even though part of a
  // pattern could be read.
  setRule(unstyled, {number(Edr_Style_PropertyType_Content, 2)});
  // A marker that is never dereferenced. A null here could not show whether the failing call had
  // written null to the output.
  Edr_Chart_Pattern *untouched = reinterpret_cast<Edr_Chart_Pattern *>(0x1);
  EXPECT_EQ(Edr_Chart_Pattern_captureFromEdr(doc_, unstyled, &untouched), chart_err::kRefused);
  EXPECT_EQ(untouched, reinterpret_cast<Edr_Chart_Pattern *>(0x1));
  EXPECT_EQ(Edr_Chart_Pattern_captureFromEdr(doc_, nullptr, &entry), chart_err::kNullArgument);
}

TEST_F(Patterns, ListsGrowAtEitherEndAndSearchSkipsNegativeIndexes) {
  auto entry = [](int32_t index) {
    // Zeroed memory leaves the colours, gradient and next pointer null, so an entry can be linked
    // and destroyed without further setup.
    auto *e = static_cast<Edr_Chart_Pattern *>(Pal_Mem_calloc(1, sizeof(Edr_Chart_Pattern)));
    e->index = index;
    return e;
  };
  Edr_Chart_Pattern *list = nullptr;
  ASSERT_EQ(Edr_Chart_Pattern_addToList(entry(1), &list), 0);
  ASSERT_EQ(Edr_Chart_Pattern_addToList(entry(-1), &list), 0);
  ASSERT_EQ(Edr_Chart_Pattern_addToListEnd(entry(2), &list), 0);
  // A second entry of index 1 goes to the end, so that the search below has a duplicate to choose
  // from.
  Edr_Chart_Pattern *second = entry(1);
  ASSERT_EQ(Edr_Chart_Pattern_addToListEnd(second, &list), 0);
  std::vector<int32_t> order;
  for (Edr_Chart_Pattern *p = list; p != nullptr; p = p->next) order.push_back(p->index);
  // Adding 1 and then -1 at the front gives -1, 1. Adding 2 and 1 at the end gives -1, 1, 2, 1.
  EXPECT_EQ(order, (std::vector<int32_t>{-1, 1, 2, 1}));
  // The first match wins: this is the entry after the head, not the later duplicate.
  EXPECT_EQ(Edr_Chart_Pattern_search(list, 1), list->next);
  EXPECT_EQ(Edr_Chart_Pattern_search(list, 2), list->next->next);
  // An entry of index -1 heads the list, yet a search for it finds nothing.
  EXPECT_EQ(Edr_Chart_Pattern_search(list, -1), nullptr);
  EXPECT_EQ(Edr_Chart_Pattern_search(list, 3), nullptr);
  EXPECT_EQ(Edr_Chart_Pattern_addToList(nullptr, &list), chart_err::kRefused);
  EXPECT_EQ(Edr_Chart_Pattern_addToListEnd(second, nullptr), chart_err::kRefused);
  // This one call releases the list with the later entry of index 1, so the refused calls above
  // must not have taken or freed that entry.
  Edr_Chart_Pattern_destroy(list);
}

TEST_F(Patterns, DefaultPatternsTakeThePaletteOrAGrey) {
  Edr_Style_Palette *palette = nullptr;
  ASSERT_EQ(Edr_Style_Palette_create(&palette, 56), 0);
  for (int32_t n = 0; n < 56; n++) {
    // The red part holds the entry's number, so the first two digits of an expected fill tell
    // which palette entry was taken.
    const Edr_Style_Color c{static_cast<uint8_t>(n), 100, 200, 255};
    Edr_Style_Palette_fill(palette, n, &c);
  }
  Edr_Style_Palette *empty = nullptr;
  ASSERT_EQ(Edr_Style_Palette_create(&empty, 0), 0);
  struct Case {
    int32_t index;
    const Edr_Style_Palette *palette;
    std::string fill;
  };
  // With the palette the expected entry is (index + 16) mod 56: 0 gives 16, written 10, 40 gives 0
  // and 45 gives 5. Without one, or with an empty one, the grey is (index mod 6) times 33 hex: 7
  // gives 33, 8 gives 66 and 5 gives FF.
  const Case cases[] = {
      {7, nullptr, "#333333FF"},  {0, nullptr, "#000000FF"}, {5, nullptr, "#FFFFFFFF"}, {45, palette, "#0564C8FF"},
      {40, palette, "#0064C8FF"}, {0, palette, "#1064C8FF"}, {8, empty, "#666666FF"},
  };
  for (const Case &c : cases) {
    Edr_Chart_Pattern *p = Edr_Chart_Pattern_default(c.index, c.palette);
    ASSERT_NE(p, nullptr) << c.index;
    EXPECT_EQ(hex(p->fill), c.fill) << c.index;
    EXPECT_EQ(hex(p->stroke), "#000000FF");
    // The index asked for picks the colour but is not stored in the pattern.
    EXPECT_EQ(p->index, Edr_Chart_Pattern_NoIndex);
    EXPECT_EQ(p->gradient, nullptr);
    Edr_Chart_Pattern_destroy(p);
  }
  EXPECT_EQ(Edr_Chart_Pattern_default(-1, palette), nullptr);
  Edr_Style_Palette_destroy(palette);
  Edr_Style_Palette_destroy(empty);
}

}  // namespace
