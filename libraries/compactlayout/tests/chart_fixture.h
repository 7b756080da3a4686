// A layout state over the compiled-in fonts with an empty display list that chart layout draws into, and
// readers of what it drew; a hand-built chart record drawn into it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "../../layout/tests/font_fixture.h"
#include "chart/axes.h"
#include "chart/chart.h"
#include "chart/records.h"
#include "chart/series.h"
#include "display/staticobject.h"
#include "layout/box.h"
#include "layout/services.h"
#include "layoutstore/displaylist.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "compactlayout/chartlayout.h"
#include "edr/chart.h"

// Appends a series of the chart type with the values and, when given, text category labels.
inline void addChartSeries(Edr_Chart_SeriesCollection *collection, int32_t type, const std::vector<double> &values,
                           const std::vector<const char16_t *> &categories = {}) {
  // Zero-initialised, so labels, marker, patterns and category stay null until a test or the code
  // below sets them.
  Edr_Chart_Series s{};
  s.chartType = type;
  Edr_Chart_ValuesContainer_initialise(&s.names);
  Edr_Chart_ValuesContainer_initialise(&s.values);
  EXPECT_EQ(Edr_Chart_ValuesContainer_setSize(&s.values, static_cast<int32_t>(values.size())), 0);
  for (double v : values) {
    Edr_Chart_Value value{Edr_Chart_Value_Number, v, nullptr, 0};
    EXPECT_EQ(Edr_Chart_ValuesContainer_appendValue(&value, &s.values), 0);
  }
  // Without categories the series has no category record at all, rather than an empty one. The
  // label count is independent of the value count and may exceed it.
  if (!categories.empty()) {
    s.category = static_cast<Edr_Chart_Category *>(Pal_Mem_calloc(1, sizeof(Edr_Chart_Category)));
    Edr_Chart_ValuesContainer_initialise(&s.category->labels);
    EXPECT_EQ(Edr_Chart_ValuesContainer_setSize(&s.category->labels, static_cast<int32_t>(categories.size())), 0);
    for (const char16_t *c : categories) {
      // The text is a heap copy, so the label doesn't depend on the caller's array staying alive.
      Edr_Chart_Value label{Edr_Chart_Value_Text, 0, ustrdup(c), 1};
      EXPECT_EQ(Edr_Chart_ValuesContainer_appendValue(&label, &s.category->labels), 0);
    }
  }
  // The containers inside s are not finalised here: their heap memory goes on with the record in
  // the collection and is released through that.
  EXPECT_EQ(Edr_Chart_SeriesCollection_appendSeries(collection, &s), 0);
}

// The list belongs to the fixture and the state only borrows it. A test draws through state_, then
// reads the objects back with objects(), ofKind() and the static readers, and may call clear() to
// draw again.
class ChartDraw : public FontStyleTest {
 protected:
  void SetUp() override {
    // The base comes first because it provides state_, which the lines below fill in.
    FontStyleTest::SetUp();
    // Layout's measuring and text boxes.
    Layout_installServices();
    list_ = Edr_Layout_List_create();
    ASSERT_NE(list_, nullptr);
    state_->list = list_;
    Layout_Box_invalidate(&state_->extentBox);
  }
  void TearDown() override {
    // Unhooked before the list is destroyed, so the base TearDown doesn't find a dangling pointer
    // in the state.
    state_->list = nullptr;
    // Destroying the content leaves the list itself alive, as clear() relies on, so the list needs
    // its own call afterwards.
    Edr_Layout_List_destroyContent(list_);
    Edr_Layout_List_destroy(list_);
    FontStyleTest::TearDown();
  }

  // Every object of the list, layer by layer.
  std::vector<Edr_Layout_StaticObject *> objects() const {
    std::vector<Edr_Layout_StaticObject *> out;
    // Follows the list's own order, which tests rely on when they index the result to check what
    // was painted first.
    for (Edr_Layout_SubList *l = list_->first; l != nullptr; l = l->next)
      for (Edr_Layout_StaticObject *o = l->first; o != nullptr; o = o->next) out.push_back(o);
    return out;
  }
  std::vector<Edr_Layout_StaticObject *> ofKind(const LayoutObject *kind) const {
    std::vector<Edr_Layout_StaticObject *> out;
    // Kinds are compared by address. The order of objects() is kept.
    for (Edr_Layout_StaticObject *o : objects())
      if (o->kind == kind) out.push_back(o);
    return out;
  }
  // The page box of an object: its box moved by its offset.
  static BoundingBox pageBox(const Edr_Layout_StaticObject *o) {
    // Page y keeps its sign here: what lies 200000 below the top of the chart box has a page y of
    // about -200000, so tests negate it to compare with chart boxes.
    return {o->box.x0 + o->offsetX, o->box.y0 + o->offsetY, o->box.x1 + o->offsetX, o->box.y1 + o->offsetY};
  }
  static std::u16string textOf(const Edr_Layout_StaticObject *o) {
    // Built from pointer and count, so no terminator is needed. Only meaningful for objects of the
    // text kind.
    return std::u16string(o->u.text.characters, o->u.text.count);
  }
  // The list stays in place and state_->list remains valid, so a second drawing can follow at once
  // without the first one's objects being counted.
  void clear() { Edr_Layout_List_destroyContent(list_); }

  // Ten-point black text centred both ways.
  static Edr_Chart_TextProperties properties(int32_t size = 10 * 65536 / 72) {
    // The default size is in units of 65536 to the inch: 10 * 65536 / 72 gives 9102 after integer
    // division.
    Edr_Chart_TextProperties p{};
    p.fontSize = size;
    p.colour = {0, 0, 0, 255};
    p.fontWeight = Edr_Style_PropertyValue_Normal;
    p.textAlign = Edr_Style_PropertyValue_Center;
    p.verticalAlign = Edr_Style_PropertyValue_Center;
    return p;
  }

  Edr_Layout_List *list_ = nullptr;
};

// A hand-built chart record of a 400000 by 300000 chart box with its plot inset, freed with the test.
class ChartOnPage : public ChartDraw {
 protected:
  void SetUp() override {
    ChartDraw::SetUp();
    // Zeroed memory matters: the helpers below and some tests take a null settings or axis pointer
    // to mean that it has yet to be created.
    chart_ = static_cast<Edr_Chart *>(Pal_Mem_calloc(1, sizeof(Edr_Chart)));
    ASSERT_NE(chart_, nullptr);
    chart_->background = static_cast<Edr_Chart_Background *>(Pal_Mem_calloc(1, sizeof(Edr_Chart_Background)));
    chart_->plotArea = static_cast<Edr_Chart_PlotArea *>(Pal_Mem_calloc(1, sizeof(Edr_Chart_PlotArea)));
    chart_->background->box = {0, 0, 400000, 300000};
    // The plot is 320000 wide and 240000 high, with margins of 40000 left, right and below and
    // 20000 above. Tests work out expected positions from these numbers.
    chart_->plotArea->box = {40000, 20000, 360000, 260000};
    chart_->labelLimit = Edr_Chart_DefaultLabelLimit;
    Edr_Chart_SeriesCollection_initialise(&chart_->series);
  }
  void TearDown() override {
    // Series, settings, patterns and markers that a test hangs on the chart go with it, so tests
    // don't free them.
    Edr_Chart_destroy(chart_);
    ChartDraw::TearDown();
  }
  Edr_Chart_Column *columns(int32_t type = 1) {
    // Created on the first call and returned unchanged later, so a test can set fields before
    // drawing. EXPECT is used because ASSERT cannot stand in a function that returns a value.
    if (chart_->types[type].settings == nullptr) EXPECT_EQ(Edr_Chart_Column_createConfig(&chart_->types[type]), 0);
    return static_cast<Edr_Chart_Column *>(chart_->types[type].settings);
  }
  void labelsOn(int32_t series) {
    Edr_Chart_Series *s = Edr_Chart_SeriesCollection_getSeries(&chart_->series, series);
    ASSERT_EQ(Edr_Chart_DataLabels_create(&s->labels), 0);
  }
  int32_t items(int32_t series) {
    Edr_Chart_Series *s = Edr_Chart_SeriesCollection_getSeries(&chart_->series, series);
    // A series without a labels record counts as 0, the same as one whose labels left no items.
    return s->labels != nullptr ? Edr_Chart_DataLabels_DispItemCollection_getCount(s->labels->items) : 0;
  }
  Edr_Chart *chart_ = nullptr;
};
