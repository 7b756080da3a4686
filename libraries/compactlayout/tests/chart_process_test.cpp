// A chart group of the document model laid out through chart layout's entry: captured, drawn into the
// layout state's display list with the palette of the chart's own rule, and gone again.
#include <gtest/gtest.h>

#include <vector>

#include "../../chart/tests/chart_fixture.h"
#include "compactlayout/chartlayout.h"
#include "display/staticobject.h"
#include "edr/stylesheet.h"
#include "layout/counter.h"
#include "layout/iter.h"
#include "layout/state.h"
#include "layoutstore/displaylist.h"

namespace {

using namespace chart_test;

class ChartProcess : public ChartTest {
 protected:
  void SetUp() override {
    ChartTest::SetUp();
    state_ = Layout_State_createFirstState(doc_);
    ASSERT_NE(state_, nullptr);
    list_ = Edr_Layout_List_create();
    ASSERT_NE(list_, nullptr);
    state_->list = list_;
    state_->engine = ctx_;
  }
  void TearDown() override {
    state_->list = nullptr;
    Edr_Layout_List_destroyContent(list_);
    Edr_Layout_List_destroy(list_);
    Layout_Counter_popAll(state_);
    Layout_State_destroy(state_);
    ChartTest::TearDown();
  }
  // A two-inch square chart with its plot, and the palette of its series colours in its rule as the
  // importers give it: the colours from entry 16 on.
  void squareChart(const std::vector<Edr_Style_Color> &seriesColours) {
    const BoundingBox box{0, 0, 2 << 16, 2 << 16};
    Edr_StyleRule *rule = nullptr;
    ASSERT_EQ(Edr_StyleRule_create(&rule), 0);
    ASSERT_EQ(Edr_Chart_configureObjectWidthAndHeight(rule, &box), 0);
    ASSERT_EQ(Edr_Chart_configureObjectStrokeAndFill(rule, &kBlack, &kWhite, nullptr, nullptr, nullptr), 0);
    Edr_Style_Palette *palette = nullptr;
    ASSERT_EQ(Edr_Style_Palette_create(&palette, static_cast<int32_t>(seriesColours.size()) + 17), 0);
    for (size_t i = 0; i < seriesColours.size(); i++)
      Edr_Style_Palette_fill(palette, 16 + static_cast<int32_t>(i), &seriesColours[i]);
    Edr_Style_Property p;
    Edr_Style_initialiseProperty(&p);
    Edr_Style_setPropertyPalette(&p, palette);
    ASSERT_EQ(Edr_StyleRule_addPropertyUnique(rule, &p, nullptr), 0);
    Edr_Style_destroyProperty(&p);
    ASSERT_EQ(Edr_Obj_setGroupAttrStyleRule(doc_, chart_, rule), 0);
    ASSERT_EQ(Edr_StyleRule_create(&rule), 0);
    ASSERT_EQ(Edr_Chart_configureObjectAsBox(rule, &box, nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(Edr_Obj_setGroupAttrStyleRule(doc_, add(chart_, Edr_Chart_Element_PlotArea), rule), 0);
  }
  void series(uint32_t word, std::initializer_list<double> values) {
    Edr_Object *s = add(chart_, Edr_Chart_Element_Series);
    setRule(s, {value(Edr_Style_PropertyType_WenaxPathStyle, Edr_Style_PropertyValue_None)});
    appendNumber(s, static_cast<int32_t>(word));
    for (double v : values) ASSERT_EQ(Edr_Chart_appendObjectDouble(doc_, s, Edr_Style_PropertyType_Content, v), 0);
  }
  std::vector<Edr_Style_Color> fills() const {
    std::vector<Edr_Style_Color> out;
    for (Edr_Layout_SubList *l = list_->first; l != nullptr; l = l->next)
      for (Edr_Layout_StaticObject *o = l->first; o != nullptr; o = o->next)
        if (o->kind == LayoutObject_Path && o->u.path.attrs->stroked == 0) out.push_back(o->u.path.fill.value.colour);
    return out;
  }
  Layout_State *state_ = nullptr;
  Edr_Layout_List *list_ = nullptr;
};

// A chart frame of a drawing hands over the drawing's style, which holds no palette of the chart's: the
// slices still take the colours of the chart's own.
TEST_F(ChartProcess, APieTakesItsSliceColoursFromThePaletteOfTheChartsOwnRule) {
  const Edr_Style_Color red{200, 0, 0, 255}, green{0, 200, 0, 255};
  ASSERT_NO_FATAL_FAILURE(squareChart({red, green}));
  ASSERT_NO_FATAL_FAILURE(series(Edr_Chart_Type_Pie, {1.0, 3.0}));
  ObjInfo item{};
  item.object = chart_;
  ASSERT_EQ(Edr_StyleSheets_lock(doc_, nullptr), 0);
  EXPECT_EQ(Layout_Chart_processAt(state_, &item, 0, 0), 0);
  Edr_StyleSheets_unlock(doc_);
  std::vector<Edr_Style_Color> f = fills();
  // The chart's background and the plot in its colour, then the two slices.
  ASSERT_EQ(f.size(), 4u);
  EXPECT_TRUE(f[2] == red);
  EXPECT_TRUE(f[3] == green);
}

}  // namespace
