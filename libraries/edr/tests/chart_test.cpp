// Chart element groups: where each element may go, classifying and indexing them, the container, the rule
// builders, the value appenders, the save data and the chart type word's predicates.
#include <cstring>
#include <string>

#include "edr/chart.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "pal/ustr.h"
#include "style_fixture.h"
#include "wasp/types.h"

namespace {

// Builds small chart trees in a scratch document and checks the error codes, child lists, style
// properties and atoms that the chart calls leave behind. Tests that need a tree start from a
// plain group under the root, add elements beneath it and read the result back through group data,
// style data or a style rule. Handles made by the fixture's helpers gather in one list, which is
// released before the base teardown runs. A test therefore frees by itself only what comes another
// way, such as rules, gradients, caches, index lists and property copies.
class ChartTest : public StyleDocTest {
 protected:
  // Uses EXPECT_EQ because gtest's ASSERT macros return without a value and so can't stand in a
  // function that returns a pointer.
  Edr_Object *plainGroup(Edr_Object *parent) {
    Edr_Object *g = nullptr;
    EXPECT_EQ(Edr_Primitive_group(doc_, parent, Edr_InsertPosition_LastChild, 0, &g), 0);
    held_.push_back(g);
    return g;
  }
  // Walks the sibling links from firstChild, so the result is in document order. The pointers are
  // borrowed: no handle is taken, and they must not go into held_.
  static std::vector<Edr_Object *> children(Edr_Object *g) {
    std::vector<Edr_Object *> out;
    for (Edr_Object *c = Edr_getGroupData(g)->firstChild; c != nullptr; c = c->next) out.push_back(c);
    return out;
  }
  // A refused element is reported with its type number and gives null, which is kept out of held_.
  // In a nested add(add(...)) that null becomes the parent of the outer call, which then fails
  // with 16.
  Edr_Object *add(Edr_Object *parent, int32_t type) {
    Edr_Object *out = nullptr;
    EXPECT_EQ(Edr_Chart_addObject(doc_, parent, type, &out), 0) << "type " << type;
    if (out != nullptr) held_.push_back(out);
    return out;
  }
  void TearDown() override {
    for (Edr_Object *o : held_) Edr_Obj_releaseHandle(doc_, o);
    StyleDocTest::TearDown();
  }
  Edr_Object *section() { return plainGroup(root_); }
  // One release is owed for each entry. A handle that a test releases itself, like the
  // container's, must not be put here as well.
  std::vector<Edr_Object *> held_;
};

TEST_F(ChartTest, ElementsTakeOnlyTheirPlacesAndCounts) {
  Edr_Object *chart = add(section(), Edr_Chart_Element_Chart);
  ASSERT_NE(chart, nullptr);
  add(chart, Edr_Chart_Element_PlotArea);
  // A chart takes one plot area. The second is refused with 8, and the child count of 1 shows that
  // the refusal left no group behind.
  EXPECT_EQ(Edr_Chart_addObject(doc_, chart, Edr_Chart_Element_PlotArea, nullptr), 8);
  EXPECT_EQ(children(chart).size(), 1u);
  add(chart, Edr_Chart_Element_AxisTitle);
  add(chart, Edr_Chart_Element_AxisTitle);
  // Two axis titles fit in a chart and the third does not, so the limit depends on the element
  // type.
  EXPECT_EQ(Edr_Chart_addObject(doc_, chart, Edr_Chart_Element_AxisTitle, nullptr), 8);
  Edr_Object *series = add(chart, Edr_Chart_Element_Series);
  // A colour is refused directly in a series but accepted in a colour list, and there more than
  // once.
  EXPECT_EQ(Edr_Chart_addObject(doc_, series, Edr_Chart_Element_Colour, nullptr), 8);
  Edr_Object *list = add(series, Edr_Chart_Element_ColourList);
  add(list, Edr_Chart_Element_Colour);
  add(list, Edr_Chart_Element_Colour);
  // Nothing goes inside an element of its own type, at any depth.
  EXPECT_EQ(Edr_Chart_addObject(doc_, series, Edr_Chart_Element_Chart, nullptr), 8);
  Edr_Object *name = add(series, Edr_Chart_Element_SeriesName);
  Edr_Object *reference = add(name, Edr_Chart_Element_Reference);
  // The same element type can have several places: a reference fits under a series name and under
  // a category. The refusal on the next line thus comes from nesting a reference in a reference.
  add(add(series, Edr_Chart_Element_Category), Edr_Chart_Element_Reference);
  EXPECT_EQ(Edr_Chart_addObject(doc_, reference, Edr_Chart_Element_Reference, nullptr), 8);
  EXPECT_EQ(Edr_Chart_addObject(doc_, chart, Edr_Chart_Element_SeriesName, nullptr), 8);
  EXPECT_EQ(Edr_Chart_addObject(doc_, series, Edr_Chart_Element_Legend, nullptr), 8);
  add(series, Edr_Chart_Element_DataLabels);
  EXPECT_EQ(Edr_Chart_addObject(doc_, series, Edr_Chart_Element_DataLabels, nullptr), 8);
  EXPECT_EQ(Edr_Chart_addObject(doc_, chart, 20, nullptr), 8);
  // A null document or parent gives 16, which sets a bad call apart from the 8 for an element in
  // the wrong place.
  EXPECT_EQ(Edr_Chart_addObject(nullptr, chart, 0, nullptr), 16);
  EXPECT_EQ(Edr_Chart_addObject(doc_, nullptr, 0, nullptr), 16);
}

TEST_F(ChartTest, ABadTypeLeavesTheDictionaryAlone) {
  EXPECT_EQ(Edr_Chart_addObject(doc_, section(), 25, nullptr), 8);
  // Starts at 7 so that the 0 checked below must have been written by the lookup. Finding no
  // string still returns success, and atom 0 is the sign that "chart" was not added by the refused
  // call.
  uint32_t atom = 7;
  ASSERT_EQ(Edr_Dict_findString(doc_, u"chart", &atom), 0);
  EXPECT_EQ(atom, 0u);
}

TEST_F(ChartTest, GroupsAreClassifiedWithAndWithoutCache) {
  Edr_Object *plain = section();
  // The cache pointer starts null and is filled by the classifying calls. Passing null in place of
  // its address, as done once below, classifies without a cache and gives the same answer.
  Edr_Chart_TypeCache *cache = nullptr;
  EXPECT_EQ(Edr_Chart_getObjectType(doc_, plain, &cache), Edr_Chart_NotAnElement);
  Edr_Object *chart = add(plain, Edr_Chart_Element_Chart);
  Edr_Object *legend = add(chart, Edr_Chart_Element_Legend);
  EXPECT_EQ(Edr_Chart_getObjectType(doc_, legend, nullptr), Edr_Chart_Element_Legend);
  EXPECT_EQ(Edr_Chart_getObjectType(doc_, legend, &cache), Edr_Chart_Element_Legend);
  ASSERT_NE(cache, nullptr);
  // No series was added to this document, so its slot stays 0. A plain group must still not be
  // taken for a series, which the last lookup checks with the filled cache.
  EXPECT_EQ(cache->atoms[Edr_Chart_Element_Series], 0u);
  EXPECT_EQ(Edr_Chart_getObjectType(doc_, chart, &cache), Edr_Chart_Element_Chart);
  EXPECT_EQ(Edr_Chart_getObjectType(doc_, plain, &cache), Edr_Chart_NotAnElement);
  Edr_Chart_destroyTypeCache(cache);
}

TEST_F(ChartTest, IndexListsGroupsInReverseDocumentOrder) {
  Edr_Chart_Index *list = nullptr;
  // Finding no group is a success with a null list, not an error.
  ASSERT_EQ(Edr_Chart_indexGroups(doc_, &list, Edr_Chart_Element_Reference), 0);
  EXPECT_EQ(list, nullptr);
  Edr_Object *chart = add(section(), Edr_Chart_Element_Chart);
  Edr_Object *first = add(chart, Edr_Chart_Element_Reference);
  // This reference sits one level deeper, inside a series that follows the first reference. It
  // comes later in the document, so it heads the list whatever its depth.
  Edr_Object *second = add(add(chart, Edr_Chart_Element_Series), Edr_Chart_Element_Reference);
  ASSERT_EQ(Edr_Chart_indexGroups(doc_, &list, Edr_Chart_Element_Reference), 0);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->group, second);
  ASSERT_NE(list->next, nullptr);
  EXPECT_EQ(list->next->group, first);
  EXPECT_EQ(list->next->next, nullptr);
  // Takes the address of the list so that it can also reset the caller's pointer to null.
  Edr_Chart_destroyIndex(&list);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(Edr_Chart_indexGroups(doc_, &list, 20), 8);
}

TEST_F(ChartTest, ChartSheetIsFoundBehindItsStyleAndBlock) {
  Edr_Object *sheet = section();
  // Puts a style object in front of the block, so the search has to pass over a child that is no
  // group and then look inside the block to reach the chart.
  ASSERT_EQ(Edr_Chart_appendObjectNumber(doc_, sheet, Edr_Style_PropertyType_Content, 1), 0);
  Edr_Object *block = plainGroup(sheet);
  Edr_Object *chart = add(block, Edr_Chart_Element_Chart);
  EXPECT_EQ(Edr_Chart_findSheetAtIndex(doc_, 0), chart);
  EXPECT_EQ(Edr_Chart_findSheetAtIndex(doc_, 1), nullptr);
}

TEST_F(ChartTest, ContainerIsABlockPositionedOnRequest) {
  Edr_Object *parent = section();
  // The order is left, top, right, bottom, so the position expected below is the first two values,
  // 0x10000 and 0x20000.
  BoundingBox box{0x10000, 0x20000, 0x50000, 0x60000};
  Edr_Object *container = nullptr;
  ASSERT_EQ(Edr_Chart_emitContainer(&container, doc_, parent, &box, 1), 0);
  auto kids = children(parent);
  // With the last argument 1 the position becomes a style object of its own, placed ahead of the
  // container, while display and alignment go into the container's inline rule.
  ASSERT_EQ(kids.size(), 2u);
  EXPECT_TRUE(Edr_Obj_isStyle(doc_, kids[0]));
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  ASSERT_EQ(Edr_Style_copyProperty(&p, Edr_getStyleData(kids[0])), 0);
  EXPECT_EQ(Edr_Style_getPropertyType(&p), Edr_Style_PropertyType_Position);
  EXPECT_EQ(p.data.position[0], 0x10000);
  EXPECT_EQ(p.data.position[1], 0x20000);
  Edr_Style_destroyProperty(&p);
  EXPECT_EQ(kids[1], container);
  Edr_StyleRule *rule = nullptr;
  ASSERT_EQ(Edr_Obj_getGroupInlineStyleRule(doc_, container, &rule), 0);
  EXPECT_EQ(Edr_StyleRule_getPropertyValue(rule, Edr_Style_PropertyType_Display), Edr_Style_PropertyValue_Block);
  EXPECT_EQ(Edr_StyleRule_getPropertyValue(rule, Edr_Style_PropertyType_WenaxTextBoxVerticalAlignment),
            Edr_Style_PropertyValue_Top);
  Edr_StyleRule_destroy(rule);
  // This handle came from emitContainer and is not in held_, so it is released here, before the
  // variable is used again.
  Edr_Obj_releaseHandle(doc_, container);
  EXPECT_EQ(Edr_Chart_emitContainer(&container, doc_, nullptr, &box, 0), 8);
  // The box is required even when the last argument is 0 and no position is asked for.
  EXPECT_EQ(Edr_Chart_emitContainer(&container, doc_, parent, nullptr, 0), 16);
}

TEST_F(ChartTest, StrokeAndFillChoosePathStyle) {
  Edr_Style_Color black{0, 0, 0, 255};
  Edr_Style_Color white{255, 255, 255, 255};
  Edr_Style_Gradient *gradient = nullptr;
  ASSERT_EQ(Edr_Style_Gradient_create(&gradient, 2), 0);
  struct Case {
    const Edr_Style_Color *stroke, *fill;
    const Edr_Style_Gradient *gradient;
    uint16_t style;
  } cases[] = {
      {&black, &white, nullptr, Edr_Style_PropertyValue_FilledAndStroked},
      {&black, nullptr, nullptr, Edr_Style_PropertyValue_Stroked},
      {&black, nullptr, gradient, Edr_Style_PropertyValue_GradientFilledAndStroked},
      {nullptr, &white, nullptr, Edr_Style_PropertyValue_Filled},
      {nullptr, nullptr, gradient, Edr_Style_PropertyValue_GradientFilled},
      {nullptr, nullptr, nullptr, Edr_Style_PropertyValue_None},
  };
  // Each row gets a fresh rule, so a property found in it can only come from that row. In the
  // third row a black stroke with a gradient must give GradientFilledAndStroked, a stroke colour
  // and a gradient, but no background colour.
  for (const Case &c : cases) {
    Edr_StyleRule *rule = nullptr;
    ASSERT_EQ(Edr_StyleRule_create(&rule), 0);
    ASSERT_EQ(Edr_Chart_configureObjectStrokeAndFill(rule, c.stroke, c.fill, nullptr, c.gradient, nullptr), 0);
    EXPECT_EQ(Edr_StyleRule_getPropertyValue(rule, Edr_Style_PropertyType_WenaxPathStyle), c.style);
    EXPECT_EQ(Edr_StyleRule_getProperty(rule, Edr_Style_PropertyType_WenaxStrokeColor) != nullptr, c.stroke != nullptr);
    EXPECT_EQ(Edr_StyleRule_getProperty(rule, Edr_Style_PropertyType_BackgroundColor) != nullptr, c.fill != nullptr);
    EXPECT_EQ(Edr_StyleRule_getProperty(rule, Edr_Style_PropertyType_WenaxGradient) != nullptr, c.gradient != nullptr);
    Edr_StyleRule_destroy(rule);
  }
  // The gradient stays with the test through all the calls and is freed once the last row has used
  // it.
  Edr_Style_Gradient_destroy(gradient);
  EXPECT_EQ(Edr_Chart_configureObjectStrokeAndFill(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 16);
}

TEST_F(ChartTest, TextElementTakesBoxFormattingAndText) {
  Edr_Object *chart = add(section(), Edr_Chart_Element_Chart);
  Edr_Object *title = add(chart, Edr_Chart_Element_Title);
  Edr_StyleRule *rule = nullptr;
  ASSERT_EQ(Edr_StyleRule_create(&rule), 0);
  BoundingBox box{0, 0x2000, 0x40000, 0x8000};
  Edr_Style_Color black{0, 0, 0, 255};
  ASSERT_EQ(Edr_Chart_configureObjectAsText(doc_, title, rule, &box, nullptr, nullptr, nullptr, nullptr,
                                            Edr_Style_PropertyValue_Center, Edr_Style_PropertyValue_Center, 15000, 90,
                                            &black, u"Sales"),
            0);
  // The height comes from bottom minus top: 0x8000 - 0x2000 = 0x6000.
  EXPECT_EQ(Edr_Style_getPropertyLength(Edr_StyleRule_getProperty(rule, Edr_Style_PropertyType_Top)), 0x2000);
  EXPECT_EQ(Edr_Style_getPropertyLength(Edr_StyleRule_getProperty(rule, Edr_Style_PropertyType_Height)), 0x6000);
  EXPECT_EQ(Edr_Style_getPropertyLength(Edr_StyleRule_getProperty(rule, Edr_Style_PropertyType_FontSize)), 15000);
  EXPECT_EQ(Edr_Style_getPropertyNumber(Edr_StyleRule_getProperty(rule, Edr_Style_PropertyType_WenaxCellRotation)), 90);
  Edr_StyleRule_destroy(rule);
  // Box and formatting go into the rule, while the string becomes a single text child of the
  // title.
  auto kids = children(title);
  ASSERT_EQ(kids.size(), 1u);
  EXPECT_TRUE(Edr_Obj_isText(doc_, kids[0]));
  EXPECT_EQ(Edr_Chart_configureObjectAsText(doc_, title, nullptr, &box, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0,
                                            &black, u"x"),
            16);
}

TEST_F(ChartTest, ValuesAreAppendedInOrder) {
  Edr_Object *chart = add(section(), Edr_Chart_Element_Chart);
  Edr_Object *series = add(chart, Edr_Chart_Element_Series);
  const int32_t content = Edr_Style_PropertyType_Content;
  // All five values use the same property type and must still give five separate children, since a
  // later value does not replace an earlier one.
  ASSERT_EQ(Edr_Chart_appendObjectNumber(doc_, series, content, 4), 0);
  ASSERT_EQ(Edr_Chart_appendObjectDouble(doc_, series, content, 2.5), 0);
  ASSERT_EQ(Edr_Chart_appendObjectLength(doc_, series, content, 0x10000), 0);
  // A null string is accepted and stored as an empty one, so reading it back gives a string whose
  // first character is 0.
  ASSERT_EQ(Edr_Chart_appendObjectString(doc_, series, content, nullptr), 0);
  ASSERT_EQ(Edr_Chart_appendObjectEnum(doc_, series, content, Edr_Style_PropertyValue_Block), 0);
  auto kids = children(series);
  ASSERT_EQ(kids.size(), 5u);
  Edr_Style_Property p[5];
  for (int i = 0; i < 5; i++) {
    Edr_Style_initialiseProperty(&p[i]);
    ASSERT_EQ(Edr_Style_copyProperty(&p[i], Edr_getStyleData(kids[i])), 0);
  }
  EXPECT_EQ(Edr_Style_getPropertyNumber(&p[0]), 4);
  EXPECT_EQ(Edr_Style_getPropertyDouble(&p[1]), 2.5);
  EXPECT_EQ(Edr_Style_getPropertyLength(&p[2]), 0x10000);
  char16_t *text = Edr_Style_getPropertyString(&p[3]);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text[0], 0);
  Pal_Mem_free(text);
  EXPECT_EQ(Edr_Style_getPropertyValue(&p[4]), Edr_Style_PropertyValue_Block);
  for (auto &q : p) Edr_Style_destroyProperty(&q);
  // A null parent gives 8 from the string appender but 16 from the double appender, so callers
  // can't test for one common code.
  EXPECT_EQ(Edr_Chart_appendObjectString(doc_, nullptr, content, u"x"), 8);
  EXPECT_EQ(Edr_Chart_appendObjectDouble(doc_, nullptr, content, 1.0), 16);
}

TEST_F(ChartTest, SaveDataOwnsItsTextAndDumpsItsName) {
  char16_t *text = ustrdup(u"/xl/charts/chart1.xml");
  // The save data takes over the text, so the test must not free it. The dump is a separate string
  // that the caller frees.
  Edr_Chart_SaveData *data = Edr_Chart_SaveData_create(1, text, 0);
  ASSERT_NE(data, nullptr);
  char *dump = Edr_Chart_SaveData_dump(data, nullptr);
  EXPECT_STREQ(dump, "Edr_Chart_SaveData");
  Pal_Mem_free(dump);
  Edr_Chart_SaveData_destroy(data);
  Edr_Chart_SaveData_destroy(nullptr);
}

TEST_F(ChartTest, TypeWordPredicates) {
  struct Case {
    uint32_t word;
    int bar, stacked, percent, smooth, straight, hiLow, upDown;
  } cases[] = {
      {3, 1, 0, 0, 0, 0, 0, 0},      {1, 0, 0, 0, 0, 0, 0, 0},      {0x1000, 0, 0, 0, 0, 0, 0, 0},
      {0x1101, 0, 1, 1, 0, 0, 0, 0}, {0x104, 0, 1, 0, 0, 0, 0, 0},  {0x204, 0, 0, 0, 1, 0, 0, 0},
      {0x408, 0, 0, 0, 0, 1, 0, 0},  {0xC002, 0, 0, 0, 0, 0, 1, 1},
  };
  // Comparing with 1 demands exactly 0 or 1, so a predicate returning the raw masked bits would
  // fail. Words 1 and 0xC002 each share a bit with 3 yet are no bar charts, and 0x1000 alone is
  // not percent stacked while 0x1101 is. Smooth lines and cones give the same answer for each
  // word, as do straight lines and pyramids.
  for (const Case &c : cases) {
    EXPECT_EQ(Edr_Chart_isBarChart(c.word), c.bar) << c.word;
    EXPECT_EQ(Edr_Chart_isStacked(c.word), c.stacked) << c.word;
    EXPECT_EQ(Edr_Chart_isPercentStacked(c.word), c.percent) << c.word;
    EXPECT_EQ(Edr_Chart_hasSmoothLines(c.word), c.smooth) << c.word;
    EXPECT_EQ(Edr_Chart_isConeChart(c.word), c.smooth) << c.word;
    EXPECT_EQ(Edr_Chart_hasStraightLines(c.word), c.straight) << c.word;
    EXPECT_EQ(Edr_Chart_isPyramidChart(c.word), c.straight) << c.word;
    EXPECT_EQ(Edr_Chart_hasHiLowLines(c.word), c.hiLow) << c.word;
    EXPECT_EQ(Edr_Chart_hasUpDownBars(c.word), c.upDown) << c.word;
  }
}

}  // namespace
