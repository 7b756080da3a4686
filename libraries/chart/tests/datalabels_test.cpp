// Data labels: the values a "datalabels" element holds, what it takes from the parent labels and the
// chart's text properties, copies, and the display items chart layout collects.
#include "chart/errors.h"
#include "chart/records.h"
#include "chart_fixture.h"

namespace {

using namespace chart_test;

constexpr Edr_Style_Color kRed{255, 0, 0, 255};
constexpr Edr_Style_Color kGreen{0, 128, 0, 255};

// One child of a "datalabels" element.
struct Value {
  // The kind says which member counts: number for Number, text for String and Text. The last two
  // differ only in the helper that appends them, so the same characters can be held either as a
  // string value or as a text.
  enum { Number, String, Text } kind;
  int32_t number;
  const char16_t *text;
};
Value num(int32_t n) { return {Value::Number, n, nullptr}; }
Value str(const char16_t *t) { return {Value::String, 0, t}; }
Value txt(const char16_t *t) { return {Value::Text, 0, t}; }

class DataLabels : public ChartTest {
 protected:
  // Each call adds a new series with its own element, so no case sees the values of another. The
  // values are appended in the order given, and that order matters: the capture takes the first as
  // flags saying which values follow.
  Edr_Object *labels(const std::vector<Value> &values, std::initializer_list<Prop> rule = {}) {
    Edr_Object *series = add(chart_, Edr_Chart_Element_Series);
    Edr_Object *element = add(series, Edr_Chart_Element_DataLabels);
    // An empty rule is not set at all, so the element then has no style of its own.
    if (rule.size() > 0) setRule(element, rule);
    for (const Value &v : values) {
      if (v.kind == Value::Number) appendNumber(element, v.number);
      if (v.kind == Value::String) appendString(element, v.text);
      if (v.kind == Value::Text) appendText(element, v.text);
    }
    return element;
  }
  // The record is allocated with Pal_Mem_calloc because the engine's destroy functions free it,
  // either alone or as part of the labels it is put into. Alignment is fixed at left and top, so a
  // capture that wrongly inherited it would show.
  static Edr_Chart_TextProperties *properties(int32_t size, Edr_Style_Color colour, uint16_t weight, uint16_t style,
                                              int32_t rotation) {
    auto *p = static_cast<Edr_Chart_TextProperties *>(Pal_Mem_calloc(1, sizeof(Edr_Chart_TextProperties)));
    *p = Edr_Chart_TextProperties{
        nullptr, size, colour, weight, style, rotation, Edr_Style_PropertyValue_Left, Edr_Style_PropertyValue_Top,
        0,       0};
    return p;
  }
};

// The first number of an element is a set of bits: 0x01 announces the deleted value, 0x02 the show
// flags, 0x04 the position and 0x08 the format code. The announced values follow in that order.
// What is not announced comes from the parent, or is zero or null without one.
TEST_F(DataLabels, ValuesComeFromTheElementAndWhatItLacksFromTheParent) {
  Edr_Chart_DataLabels *parent = nullptr;
  ASSERT_EQ(Edr_Chart_DataLabels_create(&parent), 0);
  // These two flags make 0x11, which no case gives itself, so finding 0x11 in a result proves that
  // it came from the parent.
  parent->show = Edr_Chart_Show_BubbleSize | Edr_Chart_Show_SeriesName;
  parent->position = Edr_Chart_LabelPosition_OutsideEnd;
  // The record owns its format code and frees it on destroy, so it gets a heap copy and not the
  // literal.
  parent->formatCode = ustrdup(u"#,##0");
  struct Case {
    const char *name;
    std::vector<Value> values;
    bool underParent;
    long err;
    int32_t deleted, show, position;
    const char16_t *format;
  };
  // For example, 0x0A is 0x02 + 0x08: a show value and a format code follow, and the position is
  // the parent's. 0x06 announces show flags and a position, but only one number follows, so the
  // capture is refused. Flags of 0 mean deleted, and then nothing is inherited even under a
  // parent.
  const std::vector<Case> cases = {
      {"nothing held: deleted", {num(0)}, true, 0, 1, 0, 0, nullptr},
      {"show flags and format under a parent",
       {num(0x0A), num(Edr_Chart_Show_Value), str(u"0.0%")},
       true,
       0,
       0,
       Edr_Chart_Show_Value,
       Edr_Chart_LabelPosition_OutsideEnd,
       u"0.0%"},
      {"position under a parent", {num(0x04), num(3)}, true, 0, 0, 0x11, 3, u"#,##0"},
      {"deleted alone", {num(0x01), num(1)}, false, 0, 1, 0, 0, nullptr},
      {"every value", {num(0x0F), num(0), num(0x22), num(9), str(u"0")}, true, 0, 0, 0x22, 9, u"0"},
      {"show flags without a parent", {num(0x02), num(Edr_Chart_Show_Value)}, false, 0, 0, 0x20, 0, nullptr},
      {"a held value missing", {num(0x06), num(Edr_Chart_Show_Value)}, true, chart_err::kRefused, 0, 0, 0, nullptr},
      {"a format code that is a number", {num(0x08), num(5)}, true, chart_err::kRefused, 0, 0, 0, nullptr},
      {"a show value that is a string", {num(0x02), str(u"x")}, false, chart_err::kRefused, 0, 0, 0, nullptr},
      {"content flags that are a text", {txt(u"3")}, true, chart_err::kRefused, 0, 0, 0, nullptr},
  };
  for (const Case &c : cases) {
    Edr_Object *element = labels(c.values);
    Edr_Chart_DataLabels *out = nullptr;
    EXPECT_EQ(Edr_Chart_DataLabels_captureFromEdr(doc_, element, &out, c.underParent ? parent : nullptr, nullptr),
              c.err)
        << c.name;
    // A refused capture must leave out null, so there is nothing to free before the next case.
    if (c.err != 0) {
      EXPECT_EQ(out, nullptr) << c.name;
      continue;
    }
    ASSERT_NE(out, nullptr) << c.name;
    EXPECT_EQ(out->deleted, c.deleted) << c.name;
    EXPECT_EQ(out->show, c.show) << c.name;
    EXPECT_EQ(out->position, c.position) << c.name;
    // A string cannot be built from a null pointer, so "(none)" takes its place on both sides;
    // this also keeps a missing code distinct from an empty one.
    EXPECT_EQ(std::u16string(out->formatCode != nullptr ? out->formatCode : u"(none)"),
              std::u16string(c.format != nullptr ? c.format : u"(none)"))
        << c.name;
    // An inherited code has to be a copy: the result and the parent are both destroyed, and a
    // shared pointer would be freed twice.
    if (out->formatCode != nullptr) {
      EXPECT_NE(out->formatCode, parent->formatCode);
    }
    EXPECT_EQ(out->items, nullptr);
    Edr_Chart_DataLabels_destroy(out);
  }
  Edr_Chart_DataLabels_destroy(parent);
}

TEST_F(DataLabels, AnEmptyElementGivesNothingAndBadArgumentsAreRefusedWithEight) {
  Edr_Object *empty = labels({});
  // The pointer is a marker that is only compared, never followed. It shows that an element
  // without children answers 0 and does not write the output, so a caller must set its pointer to
  // null beforehand to tell that nothing was captured.
  Edr_Chart_DataLabels *untouched = reinterpret_cast<Edr_Chart_DataLabels *>(0x1);
  EXPECT_EQ(Edr_Chart_DataLabels_captureFromEdr(doc_, empty, &untouched, nullptr, nullptr), 0);
  EXPECT_EQ(untouched, reinterpret_cast<Edr_Chart_DataLabels *>(0x1));
  Edr_Chart_DataLabels *out = nullptr;
  EXPECT_EQ(Edr_Chart_DataLabels_captureFromEdr(nullptr, empty, &out, nullptr, nullptr), chart_err::kRefused);
  EXPECT_EQ(Edr_Chart_DataLabels_captureFromEdr(doc_, nullptr, &out, nullptr, nullptr), chart_err::kRefused);
  EXPECT_EQ(Edr_Chart_DataLabels_captureFromEdr(doc_, empty, nullptr, nullptr, nullptr), chart_err::kRefused);
  EXPECT_EQ(Edr_Chart_DataLabels_create(nullptr), chart_err::kNullArgument);
  EXPECT_EQ(Edr_Chart_DataLabels_duplicate(nullptr, &out), chart_err::kNullArgument);
}

TEST_F(DataLabels, TextTheElementLacksComesFromTheParentElseTheChart) {
  // The chart's text and the parent's differ in size, weight and style, so each result shows its
  // source. Both have red, a rotation other than 0 and left/top alignment, none of which may reach
  // the result.
  Edr_Chart_TextProperties *chartText =
      properties(9000, kRed, Edr_Style_PropertyValue_Normal, Edr_Style_PropertyValue_Oblique, 30);
  Edr_Chart_DataLabels *parent = nullptr;
  ASSERT_EQ(Edr_Chart_DataLabels_create(&parent), 0);
  parent->properties = properties(7000, kRed, Edr_Style_PropertyValue_Bold, Edr_Style_PropertyValue_Italic, 45);
  // This parent exists but has no text properties, which must lead to the chart's text just as
  // having no parent does.
  Edr_Chart_DataLabels *bare = nullptr;
  ASSERT_EQ(Edr_Chart_DataLabels_create(&bare), 0);
  struct Case {
    const char *name;
    const Edr_Chart_DataLabels *parent;
    int32_t size;
    uint16_t weight, style;
  };
  const Case cases[] = {
      {"from the parent", parent, 7000, Edr_Style_PropertyValue_Bold, Edr_Style_PropertyValue_Italic},
      {"a parent without text", bare, 9000, Edr_Style_PropertyValue_Normal, Edr_Style_PropertyValue_Oblique},
      {"no parent", nullptr, 9000, Edr_Style_PropertyValue_Normal, Edr_Style_PropertyValue_Oblique},
  };
  for (const Case &c : cases) {
    // The rule gives only colour and horizontal alignment, leaving size, weight and style to be
    // filled in from elsewhere.
    Edr_Object *element = labels({num(0x02), num(Edr_Chart_Show_Value)},
                                 {colour(Edr_Style_PropertyType_Color, kGreen),
                                  value(Edr_Style_PropertyType_TextAlign, Edr_Style_PropertyValue_Right)});
    Edr_Chart_DataLabels *out = nullptr;
    ASSERT_EQ(Edr_Chart_DataLabels_captureFromEdr(doc_, element, &out, c.parent, chartText), 0) << c.name;
    ASSERT_NE(out->properties, nullptr);
    EXPECT_EQ(out->properties->fontSize, c.size) << c.name;
    EXPECT_EQ(out->properties->fontWeight, c.weight) << c.name;
    EXPECT_EQ(out->properties->fontStyle, c.style) << c.name;
    // Its own colour and alignment stand; rotation and alignments are not inherited.
    EXPECT_EQ(out->properties->colour, kGreen) << c.name;
    EXPECT_EQ(out->properties->textAlign, Edr_Style_PropertyValue_Right) << c.name;
    EXPECT_EQ(out->properties->verticalAlign, Edr_Style_PropertyValue_Center) << c.name;
    EXPECT_EQ(out->properties->rotation, 0) << c.name;
    Edr_Chart_DataLabels_destroy(out);
  }
  // The captures only read the parents and the chart's text; all three still belong to the test.
  Edr_Chart_DataLabels_destroy(parent);
  Edr_Chart_DataLabels_destroy(bare);
  Edr_Chart_TextProperties_destroy(chartText);
}

TEST_F(DataLabels, ADuplicateCopiesAllButTheDisplayItems) {
  Edr_Chart_DataLabels *labels = nullptr;
  ASSERT_EQ(Edr_Chart_DataLabels_create(&labels), 0);
  labels->deleted = 1;
  labels->show = 0x24;
  labels->position = 5;
  labels->formatCode = ustrdup(u"0.00");
  labels->properties = properties(8000, kGreen, Edr_Style_PropertyValue_Bold, Edr_Style_PropertyValue_Normal, 0);
  // The source gets a real item, so that null items in the copy mean they were left out and not
  // that there were none.
  ASSERT_EQ(Edr_Chart_DataLabels_DispItemCollection_create(&labels->items), 0);
  const Edr_Chart_DataLabels_DispItem item{{1, 2, 3, 4}, 0};
  ASSERT_EQ(Edr_Chart_DataLabels_DispItemCollection_append(labels->items, &item), 0);
  Edr_Chart_DataLabels *copy = nullptr;
  ASSERT_EQ(Edr_Chart_DataLabels_duplicate(labels, &copy), 0);
  EXPECT_EQ(copy->deleted, 1);
  EXPECT_EQ(copy->show, 0x24);
  EXPECT_EQ(copy->position, 5);
  // Both records are destroyed below, so the format code and the properties must be separate
  // allocations.
  ASSERT_NE(copy->formatCode, labels->formatCode);
  EXPECT_EQ(std::u16string(copy->formatCode), u"0.00");
  ASSERT_NE(copy->properties, labels->properties);
  EXPECT_EQ(copy->properties->fontSize, 8000);
  EXPECT_EQ(copy->items, nullptr);
  Edr_Chart_DataLabels_destroy(copy);
  Edr_Chart_DataLabels_destroy(labels);
}

// Capacity grows a whole step at a time. 130 items end at three steps only if a step is between 44
// and 64 items, so a change of the step may need another number of items here.
TEST(DataLabelsDisplayItems, GrowByStepsAndAnswerInRange) {
  Edr_Chart_DataLabels_DispItemCollection *items = nullptr;
  ASSERT_EQ(Edr_Chart_DataLabels_DispItemCollection_create(&items), 0);
  EXPECT_EQ(Edr_Chart_DataLabels_DispItemCollection_getCount(items), 0);
  for (int32_t n = 0; n < 130; n++) {
    // Each field depends on n, so a mixed-up item or field shows: item 129 has the anchor 129,
    // -129, 139, 149 and the point 129.
    const Edr_Chart_DataLabels_DispItem item{{n, -n, n + 10, n + 20}, n};
    ASSERT_EQ(Edr_Chart_DataLabels_DispItemCollection_append(items, &item), 0);
  }
  EXPECT_EQ(Edr_Chart_DataLabels_DispItemCollection_getCount(items), 130);
  EXPECT_EQ(items->capacity, 3 * Edr_Chart_DataLabels_DispItemStep);
  const Edr_Chart_DataLabels_DispItem *last = Edr_Chart_DataLabels_DispItemCollection_get(items, 129);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->point, 129);
  EXPECT_EQ(last->anchor.y0, -129);
  EXPECT_EQ(last->anchor.y1, 149);
  // Valid indexes run from 0 to the count less one, here 129; an index on either side, or a null
  // collection, gives null.
  EXPECT_EQ(Edr_Chart_DataLabels_DispItemCollection_get(items, 130), nullptr);
  EXPECT_EQ(Edr_Chart_DataLabels_DispItemCollection_get(items, -1), nullptr);
  EXPECT_EQ(Edr_Chart_DataLabels_DispItemCollection_get(nullptr, 0), nullptr);
  EXPECT_EQ(Edr_Chart_DataLabels_DispItemCollection_getCount(nullptr), 0);
  EXPECT_EQ(Edr_Chart_DataLabels_DispItemCollection_append(items, nullptr), chart_err::kNullArgument);
  EXPECT_EQ(Edr_Chart_DataLabels_DispItemCollection_append(nullptr, last), chart_err::kNullArgument);
  EXPECT_EQ(Edr_Chart_DataLabels_DispItemCollection_create(nullptr), chart_err::kNullArgument);
  Edr_Chart_DataLabels_DispItemCollection_destroy(items);
}

}  // namespace
