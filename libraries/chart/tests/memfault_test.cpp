// Every capture and copy with each of its allocations failing in turn: it answers 1 and hands nothing out
// (or succeeds where the model does without the allocation), and gives back all it took.
#include "pal/memfault.h"
#include "chart/chart.h"
#include "chart/errors.h"
#include "chart/properties.h"
#include "chart/records.h"
#include "chart_fixture.h"
#include "edr/groupdata.h"
#include "wasp/types.h"

namespace {

using namespace chart_test;

constexpr Edr_Style_Color kRed{255, 0, 0, 255};

// Every round replaces the document and its elements, so an op must read doc_ and the element
// members when it runs. A pointer copied before the call would refer to a dropped document.
class MemFault : public ChartTest {
 protected:
  // Runs op on a fresh document with its first, second, ... allocation failing until it no longer reaches
  // the failure; op frees what a success hands out and reports whether its output stayed as it was. The
  // document goes before the bytes are counted again: its style data keeps caches and spare texts that a
  // capture's contexts leave for later cascades.
  template <class Op>
  void everyFailure(const char *name, Op op) {
    // n is the one-based number of the allocation that fails in this round; failed counts the
    // rounds in which op reported the failure.
    uint64_t n = 1, failed = 0;
    // The loop ends by itself once n passes what op asks for. With five allocations, rounds 1 to 5
    // each fail one, and round 6 sees asked == 5, checks the undisturbed run and stops; n - 1 is
    // then the 5 printed.
    for (;; n++) {
      // The old document goes before the first count, so both counts are taken with no document
      // alive and can be compared for equality.
      dropElements();
      const uint64_t before = Pal_MemFault_liveBytes();
      // Building comes before arming, so that only the allocations of op are numbered and made to
      // fail.
      ASSERT_NO_FATAL_FAILURE(build());
      bool untouched = true;
      Pal_MemFault_arm(n);
      long err = op(&untouched);
      // Disarming comes before the document is dropped, so the teardown runs without failures and
      // its allocations are not counted in asked.
      const uint64_t asked = Pal_MemFault_disarm();
      dropElements();
      const uint64_t after = Pal_MemFault_liveBytes();
      // Fewer requests than n mean that the failure was never reached, so op must have succeeded.
      if (asked < n) {
        EXPECT_EQ(err, 0) << name;
        EXPECT_EQ(after, before) << name << " keeps memory after its result is freed";
        break;
      }
      // The model's own bookkeeping may do without an allocation (a context cache's free list): the capture
      // then succeeds, and its result was freed by op.
      if (err != 0) {
        EXPECT_EQ(err, chart_err::kNoMemory) << name << ", allocation " << n;
        EXPECT_TRUE(untouched) << name << ", allocation " << n;
        failed++;
      }
      EXPECT_EQ(after, before) << name << ", allocation " << n;
    }
    // Without this check, an op that never met a failing allocation would pass without testing
    // anything.
    EXPECT_GT(failed, 0u) << name << " never failed";
    std::printf("%s: %llu allocations failed in turn, %llu answered 1\n", name, static_cast<unsigned long long>(n - 1),
                static_cast<unsigned long long>(failed));
    // The loop ends with the document dropped, but the test goes on to use title_ and the other
    // elements, so a new one is made.
    ASSERT_NO_FATAL_FAILURE(build());
  }

  // Only the elements are added here, on the chart the base class has set up; build() makes the
  // document and the chart as well.
  void SetUp() override {
    ChartTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(addElements());
  }

  // Drops the document with the elements, and makes them again in a new one.
  void dropElements() {
    // The handles are released while doc_ still exists, since the release needs it, and the list
    // is cleared so that none is released again. The element members are stale from here until
    // build() sets them.
    for (Edr_Object *o : held_) Edr_Obj_releaseHandle(doc_, o);
    held_.clear();
    qz_test::dropDocument(&doc_, &root_);
  }
  void build() {
    qz_test::makeDocument(ctx_, &doc_, &root_);
    // The dictionary is set before any element is added, because the series name below puts a
    // string into it.
    ASSERT_EQ(Edr_setStringDictionary(doc_, Ustrdict_create(nullptr)), 0);
    chart_ = add(root_, Edr_Chart_Element_Chart);
    ASSERT_NO_FATAL_FAILURE(addElements());
  }

  void addElements() {
    const BoundingBox box{0, 0, 1000, 500};
    Edr_StyleRule *rule = nullptr;
    // The same variable serves for one rule after another: each is created, filled and set on its
    // element, and is not freed here after that.
    ASSERT_EQ(Edr_StyleRule_create(&rule), 0);
    ASSERT_EQ(Edr_Chart_configureObjectAsText(doc_, (title_ = add(chart_, Edr_Chart_Element_Title)), rule, &box, &kRed,
                                              &kWhite, nullptr, nullptr, Edr_Style_PropertyValue_Center,
                                              Edr_Style_PropertyValue_Center, 15000, 0, &kBlack, u"Title"),
              0);
    ASSERT_EQ(Edr_Obj_setGroupAttrStyleRule(doc_, title_, rule), 0);
    // With "Title" already set, this second text makes the capture deal with more than one.
    appendText(title_, u"second");
    setInlineRule(title_, {string(Edr_Style_PropertyType_FontFamily, u"Arial")});

    legend_ = add(chart_, Edr_Chart_Element_Legend);
    ASSERT_EQ(Edr_StyleRule_create(&rule), 0);
    ASSERT_EQ(Edr_Chart_configureObjectAsBox(rule, &box, &kBlack, &kRed, nullptr, nullptr), 0);
    ASSERT_EQ(Edr_Obj_setGroupAttrStyleRule(doc_, legend_, rule), 0);
    appendLength(legend_, 1);

    Edr_Object *series = add(chart_, Edr_Chart_Element_Series);
    marker_ = add(series, Edr_Chart_Element_Marker);
    ASSERT_EQ(Edr_StyleRule_create(&rule), 0);
    ASSERT_EQ(Edr_Chart_configureObjectAsMarker(rule, Edr_Chart_Marker_Circle, &kRed), 0);
    ASSERT_EQ(Edr_Obj_setGroupAttrStyleRule(doc_, marker_, rule), 0);

    // 0x0E is 0x02 + 0x04 + 0x08, so show flags, a position and a format code must follow in
    // exactly this order. The element's own rule gives only the font size, which leaves the rest
    // of the text to the parent labels.
    labels_ = add(series, Edr_Chart_Element_DataLabels);
    setRule(labels_, {length(Edr_Style_PropertyType_FontSize, 8000)});
    appendNumber(labels_, 0x0E);
    appendNumber(labels_, Edr_Chart_Show_Value);
    appendNumber(labels_, Edr_Chart_LabelPosition_Centre);
    appendString(labels_, u"0.0");
    ASSERT_NO_FATAL_FAILURE(addChartParts(series));
  }

  // The rest of a chart with every kind of element: its rule, plot area, axis title, both axes, type and 3-D
  // settings, labels of its own, and a series with a name, values, categories, point colours, patterns
  // and references, then the pie settings of the first series.
  void addChartParts(Edr_Object *series) {
    const BoundingBox box{0, 0, 4000, 3000};
    Edr_StyleRule *rule = nullptr;
    ASSERT_EQ(Edr_StyleRule_create(&rule), 0);
    ASSERT_EQ(Edr_Chart_configureObjectWidthAndHeight(rule, &box), 0);
    ASSERT_EQ(Edr_Chart_configureObjectStrokeAndFill(rule, &kBlack, &kWhite, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(Edr_Obj_setGroupAttrStyleRule(doc_, chart_, rule), 0);
    ASSERT_EQ(Edr_StyleRule_create(&rule), 0);
    ASSERT_EQ(Edr_Chart_configureObjectAsBox(rule, &box, &kBlack, &kRed, nullptr, nullptr), 0);
    ASSERT_EQ(Edr_Obj_setGroupAttrStyleRule(doc_, add(chart_, Edr_Chart_Element_PlotArea), rule), 0);
    Edr_Object *axisTitle = add(chart_, Edr_Chart_Element_AxisTitle);
    setRule(axisTitle, {value(Edr_Style_PropertyType_WenaxPathStyle, Edr_Style_PropertyValue_None)});
    appendText(axisTitle, u"Month");
    Edr_Object *category = add(chart_, Edr_Chart_Element_AxisConfig);
    appendLength(category, 0x40100005);
    appendString(category, u"General");
    Edr_Object *values = add(chart_, Edr_Chart_Element_AxisConfig);
    appendLength(values, 0x40100344);
    appendString(values, u"0.0");
    for (double d : {10.0, 0.0, 3.0, 1000.0})
      ASSERT_EQ(Edr_Chart_appendObjectDouble(doc_, values, Edr_Style_PropertyType_Content, d), 0);
    Edr_Object *line = add(values, Edr_Chart_Element_Pattern);
    setRule(line, {number(Edr_Style_PropertyType_Content, 0),
                   value(Edr_Style_PropertyType_WenaxPathStyle, Edr_Style_PropertyValue_Stroked)});
    Edr_Object *types = add(chart_, Edr_Chart_Element_TypeSpecific);
    appendLength(types, 0x101);
    appendNumber(types, 150);
    appendNumber(types, 100);
    Edr_Object *threeD = add(chart_, Edr_Chart_Element_3dSpecific);
    for (int32_t v : {1, 10, 15, 0, 0, 100, 0, 0}) appendNumber(threeD, v);
    // These labels are a child of the chart and not of a series. 0x02 announces show flags alone,
    // so a single number follows.
    Edr_Object *chartLabels = add(chart_, Edr_Chart_Element_DataLabels);
    appendNumber(chartLabels, 0x02);
    appendNumber(chartLabels, Edr_Chart_Show_Value);

    setRule(series, {value(Edr_Style_PropertyType_WenaxPathStyle, Edr_Style_PropertyValue_Filled)});
    appendNumber(series, 0x101);
    for (double d : {1.5, -2.0, 4.0})
      ASSERT_EQ(Edr_Chart_appendObjectDouble(doc_, series, Edr_Style_PropertyType_Content, d), 0);
    // The name's text is held as the element's group id, an atom of the document's dictionary, and
    // not as a child value.
    Edr_Object *name = add(series, Edr_Chart_Element_SeriesName);
    uint32_t atom = 0;
    ASSERT_EQ(Edr_Dict_addString(doc_, u"Sales", &atom), 0);
    ASSERT_EQ(Edr_Obj_setGroupId(doc_, name, atom), 0);
    // What a reference belongs to follows from its parent: this one to the name, the next to the
    // series itself and the last to the categories. The ranges match the data: B2:B4 covers the
    // three values and A2:A4 the three months.
    appendText(add(name, Edr_Chart_Element_Reference), u"=Sheet1!$B$1");
    appendText(add(series, Edr_Chart_Element_Reference), u"=Sheet1!$B$2:$B$4");
    Edr_Object *labels = add(series, Edr_Chart_Element_Category);
    appendText(add(labels, Edr_Chart_Element_Reference), u"=Sheet1!$A$2:$A$4");
    for (const char16_t *t : {u"Jan", u"Feb", u"Mar"}) appendString(labels, t);
    Edr_Object *colours = add(series, Edr_Chart_Element_ColourList);
    for (int32_t i = 0; i < 2; i++)
      setRule(add(colours, Edr_Chart_Element_Colour),
              {number(Edr_Style_PropertyType_Content, i),
               value(Edr_Style_PropertyType_WenaxPathStyle, Edr_Style_PropertyValue_Filled),
               colour(Edr_Style_PropertyType_BackgroundColor, kRed)});
    for (int32_t index : {-1, 2})
      setRule(add(series, Edr_Chart_Element_Pattern),
              {number(Edr_Style_PropertyType_Content, index),
               value(Edr_Style_PropertyType_WenaxPathStyle, Edr_Style_PropertyValue_GradientFilled)});
    // The pie settings are children of the chart, beside the series and not under it.
    appendNumber(add(chart_, Edr_Chart_Element_StartAngle), 30);
    appendNumber(add(chart_, Edr_Chart_Element_Explosion), 10);
    Edr_Object *point = add(chart_, Edr_Chart_Element_DataPoint);
    appendNumber(point, 1);
    appendNumber(point, 25);
  }

  // The elements the ops capture from; addElements() sets them anew for every document.
  Edr_Object *title_ = nullptr;
  Edr_Object *legend_ = nullptr;
  Edr_Object *marker_ = nullptr;
  Edr_Object *labels_ = nullptr;
};

// Each op works out untouched before it destroys the output, and calls destroy even after a
// failure, when the pointer should still be null.
TEST_F(MemFault, CapturesAnswerOneAndLeakNothing) {
  everyFailure("pattern", [&](bool *untouched) {
    Edr_Chart_Pattern *out = nullptr;
    long err = Edr_Chart_Pattern_captureFromEdr(doc_, title_, &out);
    *untouched = err == 0 || out == nullptr;
    Edr_Chart_Pattern_destroy(out);
    return err;
  });
  everyFailure("text properties", [&](bool *untouched) {
    Edr_Chart_TextProperties *out = nullptr;
    long err = Edr_Chart_TextProperties_captureFromEdr(doc_, title_, &out);
    *untouched = err == 0 || out == nullptr;
    Edr_Chart_TextProperties_destroy(out);
    return err;
  });
  everyFailure("text", [&](bool *untouched) {
    Edr_Chart_Text *list = nullptr;
    long err = Edr_Chart_Text_captureFromEdr(doc_, title_, &list);
    *untouched = err == 0 || list == nullptr;
    Edr_Chart_Text_destroy(list);
    return err;
  });
  everyFailure("legend", [&](bool *untouched) {
    Edr_Chart_Legend *out = nullptr;
    long err = Edr_Chart_Legend_captureFromEdr(doc_, legend_, &out);
    *untouched = err == 0 || out == nullptr;
    Edr_Chart_Legend_destroy(out);
    return err;
  });
  everyFailure("marker", [&](bool *untouched) {
    Edr_Chart_Marker *out = nullptr;
    long err = Edr_Chart_Marker_captureFromEdr(doc_, marker_, &out, nullptr);
    *untouched = err == 0 || out == nullptr;
    Edr_Chart_Marker_destroy(out);
    return err;
  });
  // The parent is made once, outside the rounds, so its memory is in both counts and cancels out.
  // It outlives the document its text was captured from, so it must not depend on that document.
  Edr_Chart_DataLabels *parent = nullptr;
  ASSERT_EQ(Edr_Chart_DataLabels_create(&parent), 0);
  // The labels element has a format code of its own, so this one matters mainly to the copy below,
  // which has to duplicate it.
  parent->formatCode = ustrdup(u"General");
  ASSERT_EQ(Edr_Chart_TextProperties_captureFromEdr(doc_, title_, &parent->properties), 0);
  everyFailure("data labels", [&](bool *untouched) {
    Edr_Chart_DataLabels *out = nullptr;
    long err = Edr_Chart_DataLabels_captureFromEdr(doc_, labels_, &out, parent, nullptr);
    *untouched = err == 0 || out == nullptr;
    Edr_Chart_DataLabels_destroy(out);
    return err;
  });
  everyFailure("data labels copy", [&](bool *untouched) {
    Edr_Chart_DataLabels *out = nullptr;
    long err = Edr_Chart_DataLabels_duplicate(parent, &out);
    *untouched = err == 0 || out == nullptr;
    Edr_Chart_DataLabels_destroy(out);
    return err;
  });
  // The parent is the input of both runs above and can only be freed after the second.
  Edr_Chart_DataLabels_destroy(parent);
  everyFailure("stroke and fill", [&](bool *untouched) {
    Edr_Style_Color *fill = nullptr, *stroke = nullptr;
    Edr_Style_Gradient *gradient = nullptr;
    // The two colours are separate results that the caller frees. If the second allocation fails,
    // the first colour must be taken back too, which is why all the outputs are checked together.
    long err = Edr_Chart_getPropertyStrokeAndFill(doc_, title_, &fill, &gradient, &stroke);
    *untouched = err == 0 || (fill == nullptr && stroke == nullptr && gradient == nullptr);
    Pal_Mem_free(fill);
    Pal_Mem_free(stroke);
    return err;
  });
  everyFailure("display items", [&](bool *untouched) {
    Edr_Chart_DataLabels_DispItemCollection *items = nullptr;
    long err = Edr_Chart_DataLabels_DispItemCollection_create(&items);
    const Edr_Chart_DataLabels_DispItem item{};
    // Either call can be the one that fails. After a failed append the collection exists, so
    // untouched then asks for a count of 0 and not for a null pointer.
    if (err == 0) err = Edr_Chart_DataLabels_DispItemCollection_append(items, &item);
    *untouched = err == 0 || items == nullptr || items->count == 0;
    Edr_Chart_DataLabels_DispItemCollection_destroy(items);
    return err;
  });
}

TEST_F(MemFault, AChartWithEveryKindOfElementCapturesAndIsFreedWhole) {
  everyFailure("chart", [&](bool *untouched) {
    Edr_Chart *out = nullptr;
    long err = Edr_Chart_captureFromEdr(doc_, chart_, nullptr, &out);
    *untouched = err == 0 || out == nullptr;
    // This also runs in rounds where a failed allocation was absorbed, so a capture that answers 0
    // must be complete and may not silently lack a part.
    if (err == 0) {
      // Every part was captured.
      EXPECT_NE(out->plotArea, nullptr);
      EXPECT_NE(out->categoryAxis, nullptr);
      EXPECT_NE(out->firstValueAxis, nullptr);
      EXPECT_NE(out->legend, nullptr);
      EXPECT_NE(out->settings3d, nullptr);
      EXPECT_NE(out->labels, nullptr);
      EXPECT_NE(out->types[1].settings, nullptr);
      EXPECT_EQ(out->series.count, 1);
    }
    Edr_Chart_destroy(out);
    return err;
  });
}

}  // namespace
