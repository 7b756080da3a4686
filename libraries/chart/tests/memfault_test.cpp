// Every capture and copy with each of its allocations failing in turn: it answers 1 and hands nothing out
// (or succeeds where the model does without the allocation), and gives back all it took.
#include "pal/memfault.h"
#include "chart/errors.h"
#include "chart/properties.h"
#include "chart/records.h"
#include "chart_fixture.h"
#include "wasp/types.h"

namespace {

using namespace chart_test;

constexpr Edr_Style_Color kRed{255, 0, 0, 255};

class MemFault : public ChartTest {
 protected:
  // Runs op on a fresh document with its first, second, ... allocation failing until it no longer reaches
  // the failure; op frees what a success hands out and reports whether its output stayed as it was. The
  // document goes before the bytes are counted again: its style data keeps caches and spare texts that a
  // capture's contexts leave for later cascades.
  template <class Op>
  void everyFailure(const char *name, Op op) {
    uint64_t n = 1, failed = 0;
    for (;; n++) {
      dropElements();
      const uint64_t before = Pal_MemFault_liveBytes();
      ASSERT_NO_FATAL_FAILURE(build());
      bool untouched = true;
      Pal_MemFault_arm(n);
      long err = op(&untouched);
      const uint64_t asked = Pal_MemFault_disarm();
      dropElements();
      const uint64_t after = Pal_MemFault_liveBytes();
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
    EXPECT_GT(failed, 0u) << name << " never failed";
    std::printf("%s: %llu allocations failed in turn, %llu answered 1\n", name, static_cast<unsigned long long>(n - 1),
                static_cast<unsigned long long>(failed));
    ASSERT_NO_FATAL_FAILURE(build());
  }

  void SetUp() override {
    ChartTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(addElements());
  }

  // Drops the document with the elements, and makes them again in a new one.
  void dropElements() {
    for (Edr_Object *o : held_) Edr_Obj_releaseHandle(doc_, o);
    held_.clear();
    qz_test::dropDocument(&doc_, &root_);
  }
  void build() {
    qz_test::makeDocument(ctx_, &doc_, &root_);
    ASSERT_EQ(Edr_setStringDictionary(doc_, Ustrdict_create(nullptr)), 0);
    chart_ = add(root_, Edr_Chart_Element_Chart);
    ASSERT_NO_FATAL_FAILURE(addElements());
  }

  void addElements() {
    const BoundingBox box{0, 0, 1000, 500};
    Edr_StyleRule *rule = nullptr;
    ASSERT_EQ(Edr_StyleRule_create(&rule), 0);
    ASSERT_EQ(Edr_Chart_configureObjectAsText(doc_, (title_ = add(chart_, Edr_Chart_Element_Title)), rule, &box, &kRed,
                                              &kWhite, nullptr, nullptr, Edr_Style_PropertyValue_Center,
                                              Edr_Style_PropertyValue_Center, 15000, 0, &kBlack, u"Title"),
              0);
    ASSERT_EQ(Edr_Obj_setGroupAttrStyleRule(doc_, title_, rule), 0);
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

    labels_ = add(series, Edr_Chart_Element_DataLabels);
    setRule(labels_, {length(Edr_Style_PropertyType_FontSize, 8000)});
    appendNumber(labels_, 0x0E);
    appendNumber(labels_, Edr_Chart_Show_Value);
    appendNumber(labels_, Edr_Chart_LabelPosition_Centre);
    appendString(labels_, u"0.0");
  }

  Edr_Object *title_ = nullptr;
  Edr_Object *legend_ = nullptr;
  Edr_Object *marker_ = nullptr;
  Edr_Object *labels_ = nullptr;
};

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
  Edr_Chart_DataLabels *parent = nullptr;
  ASSERT_EQ(Edr_Chart_DataLabels_create(&parent), 0);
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
  Edr_Chart_DataLabels_destroy(parent);
  everyFailure("stroke and fill", [&](bool *untouched) {
    Edr_Style_Color *fill = nullptr, *stroke = nullptr;
    Edr_Style_Gradient *gradient = nullptr;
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
    if (err == 0) err = Edr_Chart_DataLabels_DispItemCollection_append(items, &item);
    *untouched = err == 0 || items == nullptr || items->count == 0;
    Edr_Chart_DataLabels_DispItemCollection_destroy(items);
    return err;
  });
}

}  // namespace
