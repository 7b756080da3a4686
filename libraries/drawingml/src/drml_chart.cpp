// Chart parts: reading the part into a node tree, choosing the chart-type groups of the plot area, and the
// conversion into chart elements in its order (background, titles and boxes, type settings, axes, data
// labels, palette, series, legend, 3-D view and pie settings), with the helpers the chart sources share.
#include "drml_chart_internal.h"

#include "drawingml/drml_chart_gradients.h"
#include "drawingml/drml_color.h"
#include "drawingml/drml_common.h"
#include "drawingml/drml_theme.h"

#include "edr/chart.h"
#include "edr/docprops.h"
#include "edr/groupstyle.h"
#include "edr/privdata.h"
#include "edr/stylerule.h"
#include "ooxml/ooxml_context.h"
#include "ooxml/ooxml_parser.h"
#include "ooxml/ooxml_util.h"
#include "pal/fixedmath.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "text/utf8.h"
#include "xml/limits.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

using namespace drml_chart;

namespace {

// Results this file returns itself. Zero is success, and the steps below are chained on err == 0,
// so the first non-zero result stops the work and is handed up.
constexpr long kNoMemory = 1;
constexpr long kBadState = 8;
constexpr long kNullArgument = 16;
constexpr int32_t kContent = Edr_Style_PropertyType_Content;
// Stands in for a c:style that is missing, unreadable or outside 1 to 48, so the style arithmetic
// below can rely on a value in that range.
constexpr int32_t kDefaultStyle = 2;
constexpr int32_t kPptxDocument = 332;
// The palette's own entries start after the sixteen of the standard colours and one more.
constexpr int32_t kPaletteFirstEntry = 16;
// The palette is created with this many entries more than it has series colours. Three colours
// give a palette of 20, of which entries 16, 17 and 18 are filled.
constexpr int32_t kPaletteExtraEntries = 17;

// The chart-type elements in the order they are looked for, with their families.
struct ChartTypeRow {
  uint32_t tag;
  // An index into the table of familyOf, so the numbers here and the order of the rows there must
  // change together.
  int32_t family;
};
// Row order decides which group leads the chart: chartTypeGroups takes the first row whose element
// exists in the plot area. With a c:lineChart written before a c:barChart, the bar group still
// comes first and supplies the type settings, the titles' family and the palette size. No row uses
// family 7; a filled radar is found from its c:radarStyle during conversion instead.
constexpr ChartTypeRow kChartSpecificLUT[] = {
    {barChart, 0},     {bar3DChart, 0}, {lineChart, 1},      {line3DChart, 1},   {pieChart, 2},   {pie3DChart, 2},
    {area3DChart, 5},  {areaChart, 5},  {bubbleChart, 4},    {doughnutChart, 8}, {ofPieChart, 2}, {radarChart, 6},
    {scatterChart, 3}, {stockChart, 9}, {surface3DChart, 5}, {surfaceChart, 5},
};

// What a family converts: its model chart type and which operations it has.
struct Family {
  int32_t chartType;
  // Whether convert writes a type-specific element for the leading group. It is false for pies and
  // doughnuts, which have no gap, overlap or grouping to record.
  bool typeConfiguration;
  // Null where the family has no value axis; callers test it before the call.
  AxisFn valueAxis;
  // Called once per chart, just before the first series, because it is given that series' node.
  AxisFn categoryAxis;
  // Consulted by setsPalette when the chart has conversion rules; without rules the palette is set
  // whatever this says.
  bool palette;
};
// The row position is the family number, and anything outside 0 to 10 falls to the last row, which
// has no type and no operations. A new family needs its row before that last one and both tens in
// the return moved up.
const Family &familyOf(int32_t family) {
  static const Family kFamilies[] = {
      {Edr_Chart_Type_Column, true, addChartValueAxisConfig, addChartCategoryAxisConfig, false},
      {Edr_Chart_Type_Line, true, addChartValueAxisConfig, addChartCategoryAxisConfig, false},
      {Edr_Chart_Type_Pie, false, nullptr, addChartCategoryAxisConfig, true},
      {Edr_Chart_Type_Scatter, true, addChartValueAxisConfig, addScatterCategoryAxisConfig, false},
      {Edr_Chart_Type_Bubble, true, addChartValueAxisConfig, addChartCategoryAxisConfig, false},
      {Edr_Chart_Type_Area, true, addChartValueAxisConfig, addChartCategoryAxisConfig, false},
      {Edr_Chart_Type_Radar, true, addChartValueAxisConfig, addChartCategoryAxisConfig, false},
      {Edr_Chart_Type_FilledRadar, true, addChartValueAxisConfig, addChartCategoryAxisConfig, false},
      {Edr_Chart_Type_Doughnut, false, nullptr, addChartCategoryAxisConfig, true},
      {Edr_Chart_Type_Stock, true, addChartValueAxisConfig, addChartCategoryAxisConfig, false},
      {Edr_Chart_Type_None, false, nullptr, nullptr, false},
  };
  return kFamilies[family >= 0 && family <= 10 ? family : 10];
}

bool isPieFamily(int32_t family) { return family == 2 || family == 8; }

// Element handlers return nothing, so an error met while building the tree is left in the parser
// data. The parse call is handed this function to read it from there.
long treeError(void *data) { return static_cast<XMLParserData *>(data)->error; }


// One set of gradient functions shared by all charts, empty until Drawingml_installChartGradients
// fills it. Each pointer is tested before use, so charts converted earlier simply come out without
// gradients.
Drawingml_ChartGradients gradientServices{};

// Both conversions initialise by position, so they depend on the two colour types keeping their
// members in red, green, blue, alpha order.
Edr_Style_Color fromOoxml(const Ooxml_Colour &colour) {
  return Edr_Style_Color{colour.red, colour.green, colour.blue, colour.alpha};
}
Ooxml_Colour toOoxml(const Edr_Style_Color &colour) { return Ooxml_Colour{colour.r, colour.g, colour.b, colour.a}; }

// Applies a tint text to a colour; a failing tint leaves it as it was.
Edr_Style_Color tinted(Edr_Style_Color colour, const char *tint) {
  Ooxml_Colour o = toOoxml(colour);
  if (Ooxml_Util_Colour_addTint(&o, tint) != 0) return colour;
  return fromOoxml(o);
}

// The fill of a plot area under the chart styles above 32.
void styledPlotArea(Edr_Style_Color *line, Edr_Style_Color *fill, bool pie, int32_t style,
                    const Drawingml_Chart *chart) {
  // Pies in styles 41 and up are handled apart: the line is tinted from the colour it came with,
  // while the fill is replaced by a tinted dk1. Returning here keeps the general fill below from
  // overwriting it.
  if (pie && style >= 41) {
    if (line != nullptr) *line = tinted(*line, "-1");
    Edr_Style_Color dark{};
    if (fill != nullptr && themeColourByName(chart, "dk1", &dark) == 0) *fill = tinted(dark, "-1");
    return;
  }
  // Pies reaching this line have styles 33 to 40 and use one tint; other charts change tint
  // between style 40 and 41.
  const char *tint = pie ? "1" : (style <= 40 ? "0.92" : "0.3");
  char name[16] = "dk1";
  // Styles 35 to 40 walk through the six accents: 35 gives (34 % 8) - 1 = 1, so accent1, and 40
  // gives (39 % 8) - 1 = 6, so accent6. The remaining styles keep dk1. If the theme cannot supply
  // the colour, the fill stays as it was passed in.
  if (style >= 35 && style <= 40) std::snprintf(name, sizeof name, "accent%d", ((style - 1) % 8) - 1);
  Edr_Style_Color colour{};
  if (fill != nullptr && themeColourByName(chart, name, &colour) == 0) *fill = tinted(colour, tint);
}

// The value-axis id of a chart-type group: its second c:axId's val, 0 with fewer than two.
int32_t groupValueAxisId(NodeMngr_Node *element) {
  // Counts the c:axId children alone, so other elements between them do not matter. Ids 10 and 20
  // give 20; a single id gives 0, as does a second one whose val is missing or unreadable.
  int n = 0;
  for (uint32_t i = 0; i < element->childCount; i++) {
    NodeMngr_Node *child = element->children[i];
    if (child->tagId != axId) continue;
    if (++n == 2) return intOf(attr(child, "val"), 0);
  }
  return 0;
}

// The chart-type groups of a plot area, in the order they are converted.
struct GroupList {
  // Allocated by chartTypeGroups and freed by Drawingml_Chart_emitEdr. The element pointers inside
  // belong to the part's tree and must not be freed with it.
  ChartSpecificData *items;
  uint32_t count;
};

// The first group by table order, the groups after it in the part, then those before it. 1 out of memory.
long chartTypeGroups(NodeMngr_Node *plotArea, GroupList *groups) {
  *groups = GroupList{};
  NodeMngr_Node *first = nullptr;
  for (const ChartTypeRow &row : kChartSpecificLUT)
    if ((first = NodeMngr_findChildNode(plotArea, row.tag)) != nullptr) break;
  // No chart type is not an error here: the list stays empty with result 0, and the caller turns a
  // zero count into its own error.
  if (first == nullptr) return 0;
  // One slot per child of the plot area is enough, since each child is described at most once: the
  // leading group here, and the passes below leave out its position.
  auto *items = static_cast<ChartSpecificData *>(Pal_Mem_calloc(plotArea->childCount, sizeof(ChartSpecificData)));
  if (items == nullptr) return kNoMemory;
  uint32_t count = 0;
  describeChartType(first, &items[count++]);
  // The search has no bound of its own; it ends because first was found among these same children.
  uint32_t start = 0;
  while (plotArea->children[start] != first) start++;
  // Pass 0 covers the children after the leading group and pass 1 those before it. For the
  // children line, bar, catAx, area the leader is bar at position 1, so pass 0 adds area and pass
  // 1 adds line, giving bar, area, line. Axes and other elements are refused by describeChartType
  // and use no slot.
  for (uint32_t pass = 0; pass < 2; pass++) {
    const uint32_t from = pass == 0 ? start + 1 : 0;
    const uint32_t to = pass == 0 ? plotArea->childCount : start;
    for (uint32_t i = from; i < to; i++)
      if (describeChartType(plotArea->children[i], &items[count])) count++;
  }
  groups->items = items;
  groups->count = count;
  return 0;
}

// The type settings of a chart-type group.
long addChartSpecificConfig(Drawingml_Chart *chart, NodeMngr_Node *group, int32_t chartType) {
  Edr *document = chart->document;
  const char *barDirection = childVal(group, barDir);
  // The base value is a chart type and the option bits are or'd onto it. A bar direction of "bar"
  // replaces the family's type, so the type and options travel as one number.
  uint32_t flags =
      static_cast<uint32_t>(barDirection != nullptr && std::strcmp(barDirection, "bar") == 0 ? 3 : chartType);
  if (NodeMngr_findChildNode(group, hiLowLines) != nullptr) flags |= Edr_Chart_Flag_HiLowLines;
  if (NodeMngr_findChildNode(group, upDownBars) != nullptr) flags |= Edr_Chart_Flag_UpDownBars;
  const char *radar = childVal(group, radarStyle);
  // This assigns rather than or's, so a filled radar drops the high-low and up-down bits gathered
  // above. The tests after it can still add theirs.
  if (radar != nullptr && std::strcmp(radar, "filled") == 0) flags = Edr_Chart_Type_FilledRadar;
  if (const char *scatter = childVal(group, scatterStyle); scatter != nullptr) {
    // The first series speaks for the whole group: if its outline is a:noFill, a lineMarker
    // scatter gets no straight-line flag and shows markers without lines. A group without series
    // is fine, because path returns null for a null node.
    NodeMngr_Node *firstSeries = NodeMngr_findChildNode(group, ser);
    const MainTags &a = mainTags();
    bool noLine = path(firstSeries, {spPr, a.ln, a.noFill}) != nullptr;
    if (std::strcmp(scatter, "smoothMarker") == 0) flags |= Edr_Chart_Flag_Smooth;
    if (std::strcmp(scatter, "lineMarker") == 0 && !noLine) flags |= Edr_Chart_Flag_Straight;
  }
  if (const char *grouped = childVal(group, grouping); grouped != nullptr) {
    if (std::strcmp(grouped, "stacked") == 0) flags |= Edr_Chart_Flag_Stacked;
    if (std::strcmp(grouped, "percentStacked") == 0) flags |= Edr_Chart_Flag_PercentStacked;
  }
  // Cone and pyramid reuse the bits that mean smooth and straight for a scatter chart, so a reader
  // of the flags must look at the chart type first.
  if (const char *form = childVal(group, shape); form != nullptr) {
    if (std::strcmp(form, "cone") == 0) flags |= Edr_Chart_Flag_Smooth;
    if (std::strcmp(form, "pyramid") == 0) flags |= Edr_Chart_Flag_Straight;
    if (std::strcmp(form, "cylinder") == 0) flags |= Edr_Chart_Flag_Cylinder;
  }
  const int32_t gap = intOf(childVal(group, gapWidth), 100);
  // The default overlap depends on the stacked bit, so this has to come after c:grouping was read.
  // Stacked columns without a c:overlap get 100 and lie on top of each other, where clustered ones
  // get 0.
  const int32_t overlapping = intOf(childVal(group, overlap), (flags & Edr_Chart_Flag_Stacked) != 0 ? 100 : 0);
  Edr_Object *element = nullptr;
  long err = addElement(document, chart->chartGroup, Edr_Chart_Element_TypeSpecific, &element);
  if (err != 0) return err;
  // All three values are appended to the same content property, so their order is part of the
  // format: the flags as a length, then gap and overlap as numbers.
  err = Edr_Chart_appendObjectLength(document, element, kContent, static_cast<int32_t>(flags));
  if (err == 0) err = Edr_Chart_appendObjectNumber(document, element, kContent, gap);
  if (err == 0) err = Edr_Chart_appendObjectNumber(document, element, kContent, overlapping);
  Edr_Obj_releaseHandle(document, element);
  return err;
}

// The series colours: theme accents or grey levels by style, shaded and tinted by a running amount.
long createPalette(ChartPalette *palette, Drawingml_Chart *chart, int32_t count, int32_t style) {
  *palette = ChartPalette{};
  // An empty palette counts as success, and applyPalette does nothing with it.
  if (count <= 0) return 0;
  auto *colours = static_cast<Edr_Style_Color *>(Pal_Mem_calloc(static_cast<size_t>(count), sizeof(Edr_Style_Color)));
  if (colours == nullptr) return kNoMemory;
  static constexpr uint8_t kGreys[6] = {85, 158, 112, 70, 131, 193};
  static constexpr uint8_t kGreys41[6] = {215, 158, 116, 203, 135, 223};
  // The style's column, 0 to 7: 0 means greys, 1 the six accents in turn, and 2 to 7 one accent
  // throughout. Style 2 gives 1, and style 3 gives 2, which is accent1 for every colour.
  const int32_t base = (style - 1) % 8;
  int32_t amount = 0;
  int32_t step = 0;
  // With a single accent the colours can differ only in brightness, so the amount moves at every
  // colour. Five colours give a step of 21000 and the amounts -30000, -9000, 12000, 33000 and
  // 54000.
  if (base >= 2) {
    amount = -30000;
    step = 105000 / count;
  } else {
    // With six base colours the amount moves once per round of six. Twelve colours start at -30000
    // with a step of 65000 / 2 = 32500, so the second round has 2500; eight start at 0 and use
    // 35000 for the second round. Below six, count / 6 is 0, and the test avoids dividing by it.
    amount = count < 12 ? 0 : -30000;
    step = count >= 6 ? (35000 - amount) / (count / 6) : 0;
  }
  // A lone colour of a single-accent style would get the starting -30000 and come out darkened; it
  // is left as the plain accent.
  const bool shaded = !(count == 1 && base >= 2);
  for (int32_t n = 0; n < count; n++) {
    const int32_t i = n % 6;
    Edr_Style_Color colour{};
    if (base == 0) {
      uint8_t grey = style == 41 ? kGreys41[i] : kGreys[i];
      colour = rgba(grey, grey, grey, 255);
    } else {
      char name[16];
      // For base 1 the accent follows the position within the round; otherwise base 2 to 7 maps to
      // accent1 to accent6 for all colours.
      std::snprintf(name, sizeof name, "accent%d", base == 1 ? i + 1 : base - 1);
      long err = themeColourByName(chart, name, &colour);
      if (err != 0) {
        Pal_Mem_free(colours);
        return err;
      }
    }
    if (shaded) {
      // The transforms take what remains of the colour, in thousandths of a percent: an amount of
      // 33000 becomes a tint of 67000, and -30000 a shade of 70000.
      if (amount > 0)
        Edr_Style_Color_transform(&colour, Edr_Style_ColorTransform_Tint, 100000 - amount);
      else
        Edr_Style_Color_transform(&colour, Edr_Style_ColorTransform_Shade, 100000 + amount);
    }
    colours[n] = colour;
    if (base >= 2)
      amount += step;
    else if (n % 6 == 5)
      amount += step;
  }
  // Ownership of the array passes to the caller's palette here. On the failure path above it was
  // freed and the palette left empty, so the caller may free its pointer in either case.
  palette->count = count;
  palette->colours = colours;
  return 0;
}

}  // namespace

namespace drml_chart {

// Puts the series colours on the chart group as a palette property. The group already has a rule
// from addChartElement, so that rule is fetched and extended; a fresh one would lose the size,
// stroke and fill set there.
long applyPalette(Drawingml_Chart *chart, const ChartPalette &palette) {
  if (palette.count <= 0) return 0;
  Edr_Style_Palette *styles = nullptr;
  long err = Edr_Style_Palette_create(&styles, palette.count + kPaletteExtraEntries);
  if (err != 0) return err;
  for (int32_t n = 0; n < palette.count; n++)
    Edr_Style_Palette_fill(styles, kPaletteFirstEntry + n, &palette.colours[n]);
  Edr_Style_Property property;
  Edr_Style_initialiseProperty(&property);
  Edr_Style_setPropertyPalette(&property, styles);
  Edr_StyleRule *rule = nullptr;
  err = Edr_Obj_getGroupAttrStyleRule(chart->document, chart->chartGroup, &rule);
  if (err == 0 && rule == nullptr) err = Edr_StyleRule_create(&rule);
  if (err == 0) err = Edr_StyleRule_addPropertyUnique(rule, &property, nullptr);
  Edr_Style_destroyProperty(&property);
  // Until it is given to the chart group the rule is still this function's to destroy.
  if (err != 0) {
    Edr_StyleRule_destroy(rule);
    return err;
  }
  return Edr_Obj_setGroupAttrStyleRule(chart->document, chart->chartGroup, rule);
}

}  // namespace drml_chart

namespace {

// Appends in the order given and stops at the first failure. The numbers carry no names, so their
// position tells what they are.
long appendNumbers(Edr *document, Edr_Object *element, std::initializer_list<int32_t> numbers) {
  for (int32_t number : numbers)
    if (long err = Edr_Chart_appendObjectNumber(document, element, kContent, number); err != 0) return err;
  return 0;
}

// Writes eight numbers whose positions are fixed: a leading 1, the two rotations, perspective,
// height and depth percentages, the right-angle setting, and a closing 0. A value the part omits
// must still be written as its default, or those after it would shift.
long add3dSpecificData(Drawingml_Chart *chart, NodeMngr_Node *view) {
  Edr_Object *element = nullptr;
  long err = addElement(chart->document, chart->chartGroup, Edr_Chart_Element_3dSpecific, &element);
  if (err != 0) return err;
  err = appendNumbers(chart->document, element,
                      {1, intOf(childVal(view, rotX), 10), intOf(childVal(view, rotY), 15),
                       intOf(childVal(view, perspective), 0), intOf(childVal(view, hPercent), 0),
                       intOf(childVal(view, depthPercent), 100), intOf(childVal(view, rAngAx), 0), 0});
  Edr_Obj_releaseHandle(chart->document, element);
  return err;
}

// Numbered elements with the given numbers under the chart group.
long addNumbered(Drawingml_Chart *chart, int32_t type, std::initializer_list<int32_t> numbers) {
  // The element's handle is released whether or not the numbers could be appended; the element
  // itself stays under the chart group.
  Edr_Object *element = nullptr;
  long err = addElement(chart->document, chart->chartGroup, type, &element);
  if (err != 0) return err;
  err = appendNumbers(chart->document, element, numbers);
  Edr_Obj_releaseHandle(chart->document, element);
  return err;
}

// Called for the whole pie family, but it writes something only when the plot area holds a
// c:pieChart; doughnuts and 3-D pies leave at the null test.
long addPieChartSpecificData(Drawingml_Chart *chart, NodeMngr_Node *plotAreaNode) {
  NodeMngr_Node *pie = NodeMngr_findChildNode(plotAreaNode, pieChart);
  if (pie == nullptr) return 0;
  // Under the carrying rules a value the part leaves out is the last explosion written, and a point's
  // missing explosion its index.
  const bool carry = chart->rules != nullptr && chart->rules->carryExplosion != 0;
  // Runs through the function as the most recent explosion written. With the carrying rules, a
  // series explosion of 25 followed by a point with idx 2 and an explosion without val gives the
  // pair 2, 2; a c:firstSliceAng without val then becomes 2. Without those rules each of these
  // gaps is 0.
  int32_t last = 0;
  NodeMngr_Node *firstSeries = NodeMngr_findChildNode(pie, ser);
  // Point explosions are looked at only when the first series has an explosion of its own; the
  // start angle below is written either way.
  if (NodeMngr_Node *exploded = NodeMngr_findChildNode(firstSeries, explosion); exploded != nullptr) {
    last = intOf(attr(exploded, "val"), 0);
    long err = addNumbered(chart, Edr_Chart_Element_Explosion, {last});
    if (err != 0) return err;
    for (uint32_t i = 0; i < firstSeries->childCount; i++) {
      NodeMngr_Node *point = firstSeries->children[i];
      if (point->tagId != dPt) continue;
      NodeMngr_Node *index = NodeMngr_findChildNode(point, idx);
      NodeMngr_Node *pointExplosion = NodeMngr_findChildNode(point, explosion);
      // A data point that merely changes colours has no c:explosion and is passed over, leaving
      // last unchanged.
      if (index == nullptr || pointExplosion == nullptr) continue;
      const int32_t n = intOf(attr(index, "val"), carry ? last : 0);
      const int32_t e = intOf(attr(pointExplosion, "val"), carry ? n : 0);
      err = addNumbered(chart, Edr_Chart_Element_DataPoint, {n, e});
      if (err != 0) return err;
      last = e;
    }
  }
  if (NodeMngr_Node *angle = NodeMngr_findChildNode(pie, firstSliceAng); angle != nullptr)
    return addNumbered(chart, Edr_Chart_Element_StartAngle, {intOf(attr(angle, "val"), carry ? last : 0)});
  return 0;
}

int32_t chartStyle(NodeMngr_Node *space) {
  // Missing and unreadable values become 0, which fails the range test and so shares the default
  // with values above 48.
  int32_t style = intOf(childVal(space, drml_chart::style), 0);
  return style >= 1 && style <= 48 ? style : kDefaultStyle;
}

// The palette's size: the series of the group, or for pies and doughnuts so many colours per point of the
// first series.
int32_t paletteSize(const Drawingml_Chart *chart, const ChartSpecificData &group) {
  if (isPieFamily(group.family)) {
    const int32_t perPoint = chart->rules != nullptr ? chart->rules->pieColoursPerPoint : 2;
    // The product is taken in 64 bits, as the series length comes from the document and could
    // overflow 32. Five points at the default two colours each give 10; a size that is not
    // positive or does not fit gives 0, and so an empty palette.
    const int64_t size = static_cast<int64_t>(perPoint) * getSeriesLen(NodeMngr_findChildNode(group.element, ser));
    return size > 0 && size <= INT32_MAX ? static_cast<int32_t>(size) : 0;
  }
  // Counts the series of this one group. convert passes the leading group, so series of further
  // groups do not enlarge the palette.
  int32_t series = 0;
  for (uint32_t i = 0; i < group.element->childCount; i++)
    if (group.element->children[i]->tagId == ser) series++;
  return series;
}

// The chart element with its background, text properties and save data.
long addChartElement(Drawingml_Chart *chart, Edr_Object *container, NodeMngr_Node *space, int32_t style) {
  Edr *document = chart->document;
  int32_t documentType = 0;
  Edr_getDocType(document, &documentType);
  // In this document type the default background and outline are fully transparent, letting what
  // lies behind the chart show through; elsewhere they are opaque. An explicit colour of the chart
  // space replaces either default in the next call.
  const uint8_t alpha = documentType == kPptxDocument ? 0 : 255;
  Edr_Style_Color line = rgba(0, 0, 0, alpha);
  Edr_Style_Color fill = rgba(255, 255, 255, alpha);
  Escher_GradientDesc *gradient = nullptr;
  long err = getColourProperties(&line, &fill, &gradient, space, chart, style);
  Edr_StyleRule *rule = nullptr;
  if (err == 0) err = Edr_StyleRule_create(&rule);
  if (err == 0) err = Edr_Chart_configureObjectVisibility(rule, 1);
  if (err == 0) err = Edr_Chart_configureObjectWidthAndHeight(rule, &chart->frame);
  if (err == 0) err = Edr_Chart_configureObjectStrokeAndFill(rule, &line, &fill, gradient, nullptr, nullptr);
  // The description is needed only while the rule is being configured, and is freed here whether
  // or not that worked.
  freeGradient(gradient);
  if (err == 0) err = addElement(document, container, Edr_Chart_Element_Chart, &chart->chartGroup);
  // The rule has not been attached yet, so it is destroyed here. After this point
  // chart->chartGroup is set, and Drawingml_Chart_emitEdr cleans it up if a later step fails.
  if (err != 0) {
    Edr_StyleRule_destroy(rule);
    return err;
  }
  err = setRule(document, chart->chartGroup, rule);
  if (err == 0) err = addTextProps(document, chart, chart->chartGroup, space);
  if (err == 0 && keepsSaveData(chart)) {
    // attachSaveData takes over the text it is given, so it gets a copy; the chart's own part name
    // is borrowed from the caller.
    char16_t *name = ustrdup(chart->partName);
    err = name == nullptr ? kNoMemory : attachSaveData(document, chart->chartGroup, name, 0);
  }
  return err;
}

// Whether a group sets the chart's palette before its first series: pies and doughnuts, and bars and columns
// under the rules that say so. A package's chart always carries its palette: its colours follow the chart's
// style and the chart's own theme, where the theme of the drawing holding it may lack an accent (white) or
// be another theme altogether.
bool setsPalette(const Drawingml_Chart *chart, const ChartSpecificData &group) {
  if (chart->rules == nullptr) return true;
  return group.palette || (group.family == 0 && chart->rules->barPalette != 0);
}

// The series of every chart-type group in conversion order.
long addAllSeries(Drawingml_Chart *chart, GroupList &groups, NodeMngr_Node *plotAreaNode, const ChartPalette &palette,
                  int32_t style) {
  // Numbers the series through all groups without restarting. It also marks the one-time steps:
  // palette and category axis belong to index 0.
  int32_t index = 0;
  for (uint32_t g = 0; g < groups.count; g++) {
    ChartSpecificData &group = groups.items[g];
    // A group without series ends the loop, so the groups listed after it are not converted
    // either.
    if (NodeMngr_findChildNode(group.element, ser) == nullptr) break;
    // The leading group's id was set before the conversion began; each further group switches to
    // its own axis before its value axis and series are written.
    if (g > 0) chart->valueAxisId = group.valueAxisId;
    bool firstOfGroup = true;
    for (uint32_t i = 0; i < group.element->childCount; i++) {
      NodeMngr_Node *series = group.element->children[i];
      if (series->tagId != ser) continue;
      long err = 0;
      // Order per series is palette, axis, then the series. For a bar group with two series and a
      // line group with one, this writes the palette, the category axis, series 0 and 1, the line
      // group's value axis, and series 2. The leading group's value axis is missing from that list
      // because convert has already written it.
      if (index == 0 && setsPalette(chart, group)) err = applyPalette(chart, palette);
      if (err == 0 && index == 0 && group.categoryAxis != nullptr)
        err = group.categoryAxis(chart, series, plotAreaNode, group.chartType);
      else if (err == 0 && firstOfGroup && g > 0 && group.valueAxis != nullptr)
        err = group.valueAxis(chart, series, plotAreaNode, group.chartType);
      if (err == 0) err = addChartSeries(chart, series, index, group.chartType, palette, style);
      if (err != 0) return err;
      index++;
      firstOfGroup = false;
    }
  }
  return 0;
}

// Steps of the conversion after the container exists; 0 also when the boxes do not fit.
long convert(Drawingml_Chart *chart, Edr_Object *container, NodeMngr_Node *space, NodeMngr_Node *chartNode,
             NodeMngr_Node *plotAreaNode, GroupList &groups, int32_t style, ChartPalette *palette) {
  NodeMngr_Node *view = NodeMngr_findChildNode(chartNode, view3D);
  NodeMngr_Node *legendNode = NodeMngr_findChildNode(chartNode, legend);
  // The caller has refused an empty list, so the first entry exists. It is a reference on purpose:
  // the chart type corrected below is the one addAllSeries later reads from the list.
  ChartSpecificData &first = groups.items[0];
  long err = addChartElement(chart, container, space, style);
  if (err == 0) err = getTitles(chart, chartNode, plotAreaNode, first.family, first.tagId);
  if (err != 0) return err;
  // When the boxes do not fit, the chart element with its background stays in the document and
  // nothing more is added to it.
  if (!getBoundingBoxes(chart, chartNode, plotAreaNode, legendNode, first.family)) return 0;
  err = addChartTitle(chart, NodeMngr_findChildNode(chartNode, title));
  if (err == 0) err = addChartPlotArea(chart, chartNode, plotAreaNode, style);
  if (err == 0 && first.typeConfiguration) {
    err = addChartSpecificConfig(chart, first.element, first.chartType);
    const char *radar = childVal(first.element, radarStyle);
    // Changed after the type settings were written, so that the axes and series below see the
    // filled type.
    if (first.family == 6 && radar != nullptr && std::strcmp(radar, "filled") == 0)
      first.chartType = Edr_Chart_Type_FilledRadar;
    const char *direction = childVal(first.element, barDir);
    if (err == 0 && first.family == 0 && direction != nullptr && std::strcmp(direction, "bar") == 0) {
      first.chartType = Edr_Chart_Type_Bar;
      // Bars lying down swap the sides of the two axes, so the axis titles have to be placed again
      // before addChartAxisTitles writes them. No room for them ends the conversion without an
      // error, as above.
      if (!adjustAxisTitlePosition(chart, chartNode, plotAreaNode, legendNode)) return 0;
    }
  }
  if (err == 0) err = addChartAxisTitles(chart, first.chartType == Edr_Chart_Type_Bar);
  // Starts again at zero for each conversion, as one chart record can be converted more than once.
  chart->emittedAxisCount = 0;
  if (err == 0 && first.valueAxis != nullptr)
    err = first.valueAxis(chart, NodeMngr_findChildNode(first.element, ser), plotAreaNode, first.chartType);
  if (err == 0) err = addDataLabels(chart->document, chart, chart->chartGroup, first.element, nullptr);
  if (err == 0) err = createPalette(palette, chart, paletteSize(chart, first), style);
  // Points at the caller's local palette for the steps that follow; Drawingml_Chart_emitEdr clears
  // the pointer before that palette goes out of scope.
  chart->palette = palette;
  if (err == 0) err = addAllSeries(chart, groups, plotAreaNode, *palette, style);
  if (err == 0 && legendNode != nullptr) err = addChartLegend(chart, legendNode, style);
  if (err == 0 && view != nullptr) err = add3dSpecificData(chart, view);
  if (err == 0 && isPieFamily(first.family)) err = addPieChartSpecificData(chart, plotAreaNode);
  return err;
}

}  // namespace

namespace drml_chart {

const MainTags &mainTags() {
  // Looked up once, on first use, and then shared. The ids are placed by position, so their order
  // must match the members of MainTags.
  static const MainTags tags = [] {
    auto a = [](const char *local) { return Ooxml_getBuiltInTagId(Ooxml_Ns_DrawingMain, local); };
    return MainTags{a("defRPr"), a("gradFill"),  a("ln"),        a("noFill"), a("p"),
                    a("pPr"),    a("schemeClr"), a("solidFill"), a("t")};
  }();
  return tags;
}

Edr_Style_Color standardColour(int n) {
  Edr_Style_Color colour{};
  Edr_Style_setStandardColor(&colour, n);
  return colour;
}

Edr_Style_Color rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a) { return Edr_Style_Color{r, g, b, a}; }

// Returns false and leaves data untouched for a null node or an element that is no chart type.
// chartTypeGroups relies on this to walk all children of a plot area and keep just the groups.
bool describeChartType(NodeMngr_Node *element, ChartSpecificData *data) {
  if (element == nullptr) return false;
  for (const ChartTypeRow &row : kChartSpecificLUT) {
    if (row.tag != element->tagId) continue;
    const Family &family = familyOf(row.family);
    *data = ChartSpecificData{row.family,
                              row.tag,
                              family.chartType,
                              element,
                              family.typeConfiguration,
                              family.valueAxis,
                              family.categoryAxis,
                              family.palette,
                              groupValueAxisId(element)};
    // Bars lie or stand by their own group's direction, whichever group the chart's settings come from.
    const char *direction = row.family == 0 ? childVal(element, barDir) : nullptr;
    if (direction != nullptr && std::strcmp(direction, "bar") == 0) data->chartType = Edr_Chart_Type_Bar;
    return true;
  }
  return false;
}

// Accepts a null node and answers null, as do childVal and path. Lookups can therefore be nested
// without a test at each level, with intOf supplying the default at the end.
const char *attr(const NodeMngr_Node *node, const char *name) {
  return node != nullptr ? NodeMngr_findXmlAttrValue(name, node) : nullptr;
}

const char *childVal(NodeMngr_Node *node, uint32_t tag) {
  return node != nullptr ? attr(NodeMngr_findChildNode(node, tag), "val") : nullptr;
}

// Follows the tags one level at a time, taking the first matching child at each. Any missing step
// gives null.
NodeMngr_Node *path(NodeMngr_Node *node, std::initializer_list<uint32_t> tags) {
  for (uint32_t tag : tags) {
    if (node == nullptr) return nullptr;
    node = NodeMngr_findChildNode(node, tag);
  }
  return node;
}

int32_t intOf(const char *text, int32_t fallback) {
  if (text == nullptr) return fallback;
  char *end = nullptr;
  errno = 0;
  long value = std::strtol(text, &end, 10);
  // Text after the number is ignored, so "45.7" reads as 45, while "abc" or an empty text gives
  // the fallback. The range test matters where long is 64 bits wide, since a larger value would
  // otherwise be cut down by the cast.
  if (end == text || errno != 0 || value < INT32_MIN || value > INT32_MAX) return fallback;
  return static_cast<int32_t>(value);
}

double doubleOf(const char *text, double fallback) {
  if (text == nullptr) return fallback;
  char *end = nullptr;
  double value = std::strtod(text, &end);
  // Unlike intOf this has no range test, so a number too large for a double comes back as
  // infinity, not as the fallback.
  return end == text ? fallback : value;
}

bool trueText(const char *text) {
  return text != nullptr &&
         (std::strcmp(text, "1") == 0 || std::strcmp(text, "true") == 0 || std::strcmp(text, "on") == 0);
}

// Returns 1 when the child has the attribute. Otherwise it returns 0 and leaves *out alone, so
// callers can preset a default. The text is not copied and still belongs to the tree.
int getStrAttr(const char **out, NodeMngr_Node *node, uint32_t tag, const char *name) {
  NodeMngr_Node *child = node != nullptr ? NodeMngr_findChildNode(node, tag) : nullptr;
  const char *value = attr(child, name);
  if (value == nullptr) return 0;
  *out = value;
  return 1;
}

// Tells three cases apart: without the child it returns 0 and *out keeps its value; with a
// recognised val it stores 1 or 0; and with a missing or unknown val it stores the fallback. The
// last two return 1.
int getBoolAttr(int *out, NodeMngr_Node *node, uint32_t tag, int fallback) {
  NodeMngr_Node *child = node != nullptr ? NodeMngr_findChildNode(node, tag) : nullptr;
  if (child == nullptr) return 0;
  const char *value = attr(child, "val");
  if (trueText(value))
    *out = 1;
  else if (value != nullptr &&
           (std::strcmp(value, "0") == 0 || std::strcmp(value, "false") == 0 || std::strcmp(value, "off") == 0))
    *out = 0;
  else
    *out = fallback;
  return 1;
}

char16_t *utf8ToUnicode(const char *text) { return text != nullptr ? Ustring_utf8ToUnicode(text) : nullptr; }

std::string_view ownText(const NodeMngr_Node *node) {
  if (node == nullptr || node->text == nullptr) return {};
  std::string_view text(node->text, node->textLength);
  // Trailing white space is dropped only when it contains a line break, which marks it as
  // indentation of the XML. "Sales\n  " becomes "Sales", but "Sales  " keeps its two spaces. Text
  // of blanks alone follows the same rule: spaces stay, and a run with a line break becomes empty.
  // The result is a view into the node and lasts no longer than it.
  const size_t end = text.find_last_not_of(" \t\r\n");
  const size_t run = end == std::string_view::npos ? 0 : end + 1;
  if (text.find_first_of("\r\n", run) != std::string_view::npos) text = text.substr(0, run);
  return text;
}

char16_t *ownTextUnicode(const NodeMngr_Node *node) {
  const std::string_view text = ownText(node);
  // The view is not zero-terminated where the converter expects it, hence the temporary copy. The
  // wide string returned belongs to the caller.
  auto *copy = static_cast<char *>(Pal_Mem_malloc(text.size() + 1));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = 0;
  char16_t *wide = utf8ToUnicode(copy);
  Pal_Mem_free(copy);
  return wide;
}

long themeColourByName(const Drawingml_Chart *chart, const char *name, Edr_Style_Color *colour) {
  // A colour function in the rules takes the place of the theme entirely; a name it does not know
  // is not looked up in the theme afterwards.
  if (chart->rules != nullptr && chart->rules->themeColour != nullptr) return chart->rules->themeColour(name, colour);
  return Drawingml_Theme_getColourByName(chart->theme, name, colour);
}

bool keepsSaveData(const Drawingml_Chart *chart) { return chart->rules == nullptr || chart->rules->keepSaveData != 0; }

namespace {

// The scheme colour of node's a:schemeClr from the rules' table, with the colour transforms of its children
// (elements that are no transform are passed over). A node without a:schemeClr leaves the property without
// a colour.
long getSchemeColor(Edr_Style_Property *property, NodeMngr_Node *node, const Drawingml_Chart *chart) {
  if (property == nullptr) return Drml_Err_BadArgument;
  NodeMngr_Node *scheme = NodeMngr_findChildNode(node, mainTags().schemeClr);
  if (scheme == nullptr) return 0;
  const char *name = attr(scheme, "val");
  if (name == nullptr) return Drml_Err_Malformed;
  Edr_Style_Color colour{};
  long err = themeColourByName(chart, name, &colour);
  if (err != 0) return err;
  // The property arrives initialised, so it is emptied and set up afresh before it takes the
  // colour.
  Edr_Style_destroyProperty(property);
  Edr_Style_initialiseProperty(property);
  Edr_Style_setPropertyColor(property, Edr_Style_PropertyType_Color, &colour);
  for (uint32_t i = 0; i < scheme->childCount && err == 0; i++) {
    NodeMngr_Node *transform = scheme->children[i];
    const int32_t number = Drawingml_Color_getTransformOp(transform->tagId);
    if (number == Drml_Color_NotATransform) continue;
    // Transforms are added in the order they stand in the part, since for example a tint after a
    // shade differs from the reverse. A transform without a readable val counts as 0.
    err = Edr_Style_addColorTransform(property, number, intOf(attr(transform, "val"), 0));
  }
  return err;
}

}  // namespace

long getOptionalColour(Edr_Style_Color **out, NodeMngr_Node *colourParent, const Drawingml_Chart *chart) {
  *out = nullptr;
  // A null *out with result 0 means that no colour was given, and callers then keep the colour
  // they had. A colour returned through *out is a copy the caller must release with Pal_Mem_free.
  if (colourParent == nullptr) return 0;
  Edr_Style_Property property;
  Edr_Style_initialiseProperty(&property);
  // The rules' own colour table replaces the theme just for a:schemeClr; other kinds of colour go
  // through the shared reader even when rules are present.
  const bool tableScheme = chart->rules != nullptr && chart->rules->themeColour != nullptr &&
                           NodeMngr_findChildNode(colourParent, mainTags().schemeClr) != nullptr;
  long err = tableScheme
                 ? getSchemeColor(&property, colourParent, chart)
                 : Drawingml_Color_getColor(&property, colourParent, Edr_Style_PropertyType_Color, chart->theme);
  if (err != 0) {
    Edr_Style_destroyProperty(&property);
    return err;
  }
  Edr_Style_Color colour{};
  long resolved = Drawingml_Color_getColorFromProp(&colour, &property, chart->theme);
  Edr_Style_destroyProperty(&property);
  // A property that yields no colour, such as one from a node without a colour child, is treated
  // as no colour rather than as a failure of the chart.
  if (resolved != 0) return 0;
  auto *copy = static_cast<Edr_Style_Color *>(Pal_Mem_malloc(sizeof(Edr_Style_Color)));
  if (copy == nullptr) return kNoMemory;
  *copy = colour;
  *out = copy;
  return 0;
}

// Shape-property gradients of charts are read by the autoshape layer; without its reader no description
// is made and every chart element is filled plainly.
long readGradient(const Drawingml_Chart *chart, NodeMngr_Node *spPr, Escher_GradientDesc **gradient) {
  *gradient = nullptr;
  // Leaving with a null description and result 0 makes the element fall back to its plain fill.
  // The rules can switch gradients off in the same way, even with a reader installed.
  if (gradientServices.readGradient == nullptr || spPr == nullptr) return 0;
  if (chart->rules != nullptr && chart->rules->readGradients == 0) return 0;
  return gradientServices.readGradient(gradient, chart->context, spPr, chart->theme);
}

void freeGradient(Escher_GradientDesc *gradient) {
  if (gradient != nullptr && gradientServices.destroyDescription != nullptr)
    gradientServices.destroyDescription(gradient);
}

long makeGradient(const Escher_GradientDesc *description, Edr_Style_Gradient **gradient) {
  *gradient = nullptr;
  if (description == nullptr || gradientServices.makeGradient == nullptr) return 0;
  return gradientServices.makeGradient(description, gradient);
}

Edr_Style_Color firstStopColour(const Escher_GradientDesc *gradient) {
  // Black remains the answer when no gradient functions are installed.
  Edr_Style_Color colour = standardColour(kOpaqueBlack);
  if (gradientServices.firstColour != nullptr) gradientServices.firstColour(gradient, &colour);
  return colour;
}

long getColourProperties(Edr_Style_Color *line, Edr_Style_Color *fill, Escher_GradientDesc **gradient,
                         NodeMngr_Node *node, Drawingml_Chart *chart, int32_t style) {
  // Cleared before anything can fail, so callers may pass it to freeGradient after any result.
  // line, fill and gradient may each be null when the caller has no use for them.
  if (gradient != nullptr) *gradient = nullptr;
  if (node == nullptr) return 0;
  const MainTags &a = mainTags();
  NodeMngr_Node *pie = NodeMngr_findChildNode(node, pieChart);
  if (pie == nullptr) pie = NodeMngr_findChildNode(node, pie3DChart);
  if (pie != nullptr) {
    // A side effect on the chart: the vary-colours setting is picked up here, when the node passed
    // in holds a pie, and is kept for later steps. Without c:varyColors the earlier value stands.
    if (const char *vary = childVal(pie, varyColors); vary != nullptr) chart->varyColours = trueText(vary) ? 1 : 0;
  }
  // The chart style's colours come first, so that an explicit outline or fill in the element's own
  // shape properties overrides them.
  if (style > 32 && node->tagId == plotArea) styledPlotArea(line, fill, pie != nullptr, style, chart);
  NodeMngr_Node *shapeProperties = NodeMngr_findChildNode(node, spPr);
  NodeMngr_Node *lineElement = NodeMngr_findChildNode(shapeProperties, a.ln);
  if (line != nullptr && lineElement != nullptr) {
    // a:noFill is tested first and wins over an a:solidFill beside it. It has to give a
    // transparent colour, since leaving the line untouched would draw it in the default one.
    if (NodeMngr_findChildNode(lineElement, a.noFill) != nullptr) {
      *line = standardColour(kTransparent);
    } else {
      Edr_Style_Color *colour = nullptr;
      long err = getOptionalColour(&colour, NodeMngr_findChildNode(lineElement, a.solidFill), chart);
      if (err != 0) return err;
      if (colour != nullptr) *line = *colour;
      Pal_Mem_free(colour);
    }
  }
  if (fill != nullptr && shapeProperties != nullptr) {
    Edr_Style_Color *colour = nullptr;
    long err = getOptionalColour(&colour, NodeMngr_findChildNode(shapeProperties, a.solidFill), chart);
    if (err != 0) return err;
    // Without a readable a:solidFill the fill stays as the caller or the chart style set it.
    if (colour != nullptr) *fill = *colour;
    Pal_Mem_free(colour);
  }
  if (gradient != nullptr && shapeProperties != nullptr) return readGradient(chart, shapeProperties, gradient);
  return 0;
}

long getDefRprAttributes(Edr_StyleRule *rule, NodeMngr_Node *defRPr) {
  if (defRPr == nullptr) return 0;
  Edr_Style_Property property;
  long err = 0;
  if (const char *size = attr(defRPr, "sz"); size != nullptr) {
    Edr_Style_initialiseProperty(&property);
    // Sizes are in hundredths of a point, 7200 to the inch, and the rule wants fixed-point inches:
    // sz="1800" is 18 points, or a quarter of an inch.
    Edr_Style_setPropertyLength(&property, Edr_Style_PropertyType_FontSize, FixedMath_divRounded(intOf(size, 0), 7200));
    err = Edr_StyleRule_addProperty(rule, &property);
  }
  // Bold and italic are written only when the attribute is present, so that a missing one leaves
  // the inherited weight or style in force, while b="0" switches it off.
  if (const char *bold = attr(defRPr, "b"); err == 0 && bold != nullptr) {
    Edr_Style_initialiseProperty(&property);
    Edr_Style_setPropertyType(&property, Edr_Style_PropertyType_FontWeight,
                              intOf(bold, 0) != 0 ? Edr_Style_PropertyValue_Bold : Edr_Style_PropertyValue_Normal);
    err = Edr_StyleRule_addProperty(rule, &property);
  }
  if (const char *italic = attr(defRPr, "i"); err == 0 && italic != nullptr) {
    Edr_Style_initialiseProperty(&property);
    Edr_Style_setPropertyType(&property, Edr_Style_PropertyType_FontStyle,
                              intOf(italic, 0) != 0 ? Edr_Style_PropertyValue_Italic : Edr_Style_PropertyValue_Normal);
    err = Edr_StyleRule_addProperty(rule, &property);
  }
  return err;
}

NodeMngr_Node *textDefaults(NodeMngr_Node *node) {
  const MainTags &a = mainTags();
  // Reads the defaults from the first paragraph of c:txPr. If any step on the way is missing the
  // result is null, which the callers' lookups accept.
  return path(node, {txPr, a.p, a.pPr, a.defRPr});
}

long addTextProps(Edr *document, Drawingml_Chart *chart, Edr_Object *group, NodeMngr_Node *node) {
  if (node == nullptr || NodeMngr_findChildNode(node, txPr) == nullptr) return 0;
  NodeMngr_Node *defaults = textDefaults(node);
  Edr_Style_Color *colour = nullptr;
  long err = getOptionalColour(&colour, NodeMngr_findChildNode(defaults, mainTags().solidFill), chart);
  if (err != 0) return err;
  Edr_StyleRule *rule = nullptr;
  // The group may already have a rule, as the chart element does from addChartElement, so the text
  // properties are added to it and it is set again below.
  err = Edr_Obj_getGroupAttrStyleRule(document, group, &rule);
  if (err == 0 && rule == nullptr) err = Edr_StyleRule_create(&rule);
  if (err == 0 && colour != nullptr) {
    Edr_Style_Property property;
    Edr_Style_initialiseProperty(&property);
    Edr_Style_setPropertyColor(&property, Edr_Style_PropertyType_Color, colour);
    err = Edr_StyleRule_addProperty(rule, &property);
  }
  Pal_Mem_free(colour);
  if (err == 0) err = getDefRprAttributes(rule, defaults);
  // A c:txPr without any property used here leaves a new rule empty, and it is dropped instead of
  // being attached.
  if (err != 0 || Edr_StyleRule_isEmpty(rule)) {
    Edr_StyleRule_destroy(rule);
    return err;
  }
  return Edr_Obj_setGroupAttrStyleRule(document, group, rule);
}

long addElement(Edr *document, Edr_Object *parent, int32_t type, Edr_Object **out) {
  // The caller gets a handle to the new element and must release it, including when a later step
  // on the element fails.
  return Edr_Chart_addObject(document, parent, type, out);
}

long setRule(Edr *document, Edr_Object *group, Edr_StyleRule *rule) {
  return Edr_Obj_setGroupAttrStyleRule(document, group, rule);
}

long addPattern(Edr *document, Edr_Object *parent, int32_t index, const Edr_Style_Color *fill,
                const Escher_GradientDesc *gradient, const Edr_Style_Color *line) {
  Edr_Object *pattern = nullptr;
  long err = addElement(document, parent, Edr_Chart_Element_Pattern, &pattern);
  if (err != 0) return err;
  // The rule is filled in by the callback and belongs to the pattern element; the handle is
  // released below whether or not that worked.
  err = setNewRule(document, pattern, [&](Edr_StyleRule *rule) {
    return Edr_Chart_configureObjectAsPattern(rule, index, fill, gradient, line, nullptr);
  });
  Edr_Obj_releaseHandle(document, pattern);
  return err;
}

long attachSaveData(Edr *document, Edr_Object *group, char16_t *text, int32_t value) {
  // Takes ownership of text on every path: it is freed here when the record cannot be made,
  // destroyed with the record when attaching fails, and otherwise kept by the group.
  Edr_Chart_SaveData *data = Edr_Chart_SaveData_create(1, text, value);
  if (data == nullptr) {
    Pal_Mem_free(text);
    return kNoMemory;
  }
  long err = Edr_Obj_setPrivData(document, group, data, nullptr, Edr_Chart_SaveData_dump, Edr_Chart_SaveData_destroy);
  if (err != 0) Edr_Chart_SaveData_destroy(data);
  return err;
}

}  // namespace drml_chart

namespace {

constexpr uint32_t kChartNamespace = 9;

// The open element at the given depth: the ancestor of the node made last that lies so deep.
NodeMngr_Node *openAtDepth(const XMLParserData *data, int32_t depth) {
  // The last node made may lie deeper than the open element, if its siblings or children are
  // already closed. With the last node at level 4 and depth 2, two steps up give the open one. If
  // the last node lies higher than depth, an open element was left out of the tree, and the answer
  // is null.
  int32_t levels = 0;
  for (NodeMngr_Node *n = data->nodeManager.last; n != nullptr; n = n->parent) levels++;
  NodeMngr_Node *n = data->nodeManager.last;
  for (; n != nullptr && levels > depth; levels--) n = n->parent;
  return levels == depth ? n : nullptr;
}

// The tree keeps only the elements its dictionary names. Two more of the chart namespace are read on the way
// past: whether the automatic title was deleted, from the c:autoTitleDeleted child of c:chart (its val
// defaults to true), and a date axis of the plot area, which is the category axis of its chart and goes
// into the tree as one.
void chartElementStart(void *userData, const char *name, const char **attributes) {
  auto *data = static_cast<XMLParserData *>(userData);
  // Everything outside the two depths of interest goes straight to the ordinary handler, as do
  // elements after an error or inside a skipped part. Depth 2 is directly inside c:chart and depth
  // 3 directly inside c:plotArea; the parent's tag is checked below because other elements share
  // those depths.
  if (data == nullptr || name == nullptr || data->error != 0 || data->skipDepth != 0 ||
      (data->depth != 2 && data->depth != 3)) {
    XmlParser_parserElementStart(userData, name, attributes);
    return;
  }
  const char *colon = std::strchr(name, ':');
  const char *local = colon != nullptr ? colon + 1 : name;
  const bool titleDeleted = data->depth == 2 && std::strcmp(local, "autoTitleDeleted") == 0;
  const bool dateAxis = data->depth == 3 && std::strcmp(local, "dateAx") == 0;
  NodeMngr_Node *parent = (titleDeleted || dateAxis) && Ooxml_getNsId(name, data->prefixTable) == kChartNamespace
                              ? openAtDepth(data, static_cast<int32_t>(data->depth))
                              : nullptr;
  if (parent != nullptr && titleDeleted && parent->tagId == drml_chart::chart) {
    const char *value = nullptr;
    for (const char **a = attributes; a != nullptr && a[0] != nullptr; a += 2)
      if (std::strcmp(a[0], "val") == 0) value = a[1];
    // The record begins with its tree, which the parser is handed as its user data.
    static_assert(std::is_standard_layout_v<Drawingml_Chart>);
    // The cast works because tree is the first member of Drawingml_Chart. The assertion checks the
    // standard layout but not that position, so a member placed before tree would compile and
    // write to the wrong place.
    reinterpret_cast<Drawingml_Chart *>(data)->autoTitleDeleted = value == nullptr || trueText(value) ? 1 : 0;
  } else if (parent != nullptr && dateAxis && parent->tagId == drml_chart::plotArea) {
    const size_t prefix = static_cast<size_t>(local - name);
    // The bound counts the terminating zero, leaving 58 characters for the prefix and its colon.
    // The prefix is kept, so that c:dateAx becomes c:catAx and resolves to the same namespace; a
    // longer prefix passes the element on under its own name.
    if (prefix + sizeof "catAx" <= 64) {
      char renamed[64];
      std::memcpy(renamed, name, prefix);
      std::memcpy(renamed + prefix, "catAx", sizeof "catAx");
      XmlParser_parserElementStart(userData, renamed, attributes);
      return;
    }
  }
  XmlParser_parserElementStart(userData, name, attributes);
}

}  // namespace

long Drawingml_Chart_create(Drawingml_Chart **out, const Drawingml_Theme *theme, Ooxml_Context *context,
                            const char16_t *partName) {
  if (out == nullptr || context == nullptr || context->package == nullptr || partName == nullptr)
    return Drml_Err_BadArgument;
  *out = nullptr;
  // Zeroed memory lets Drawingml_Chart_destroy be called on a chart that is only partly set up, as
  // the failure paths below do.
  auto *chart = static_cast<Drawingml_Chart *>(Pal_Mem_calloc(1, sizeof(Drawingml_Chart)));
  if (chart == nullptr) return kNoMemory;
  // Theme, context and part name are borrowed. They have to outlive the chart, and
  // Drawingml_Chart_destroy does not free them.
  chart->theme = theme;
  chart->context = context;
  chart->partName = partName;
  if (!XmlParser_createParserData(&chart->tree, context->dictionaries)) {
    Drawingml_Chart_destroy(chart);
    return kNoMemory;
  }
  // Caps the memory of the tree before parsing starts, so that a huge chart part fails with an
  // error instead of growing without limit.
  NodeMngr_setByteLimit(&chart->tree.nodeManager, Xml_getMaxTreeBytes(context->context));
  XML_Parser parser = nullptr;
  long err = Ooxml_Parser_create(&chart->tree, nullptr, &parser);
  if (err == 0) {
    // Replaces the start handler with the one above, which passes elements on to the standard
    // handler; the end and text handlers are the standard ones.
    XML_SetElementHandler(parser, chartElementStart, XmlParser_parserElementEnd);
    XML_SetCharacterDataHandler(parser, XmlParser_parserCharacterDataHandler);
    err = Ooxml_Parser_parse(context->package, parser, partName, treeError);
    Ooxml_Parser_destroy(parser);
    // The parse itself can succeed although a handler recorded an error, so the tree's own error
    // is checked as well.
    if (err == 0) err = chart->tree.error;
  }
  if (err != 0) {
    Drawingml_Chart_destroy(chart);
    return err;
  }
  *out = chart;
  return 0;
}

long Drawingml_Chart_createForTree(Drawingml_Chart **out, const Ooxml_TagNameList *dictionaries,
                                   const Drawingml_ChartRules *rules, const char16_t *partName) {
  if (out == nullptr || dictionaries == nullptr) return Drml_Err_BadArgument;
  *out = nullptr;
  auto *chart = static_cast<Drawingml_Chart *>(Pal_Mem_calloc(1, sizeof(Drawingml_Chart)));
  if (chart == nullptr) return kNoMemory;
  // No part is parsed here: the caller builds the tree through Drawingml_Chart_tree and then
  // converts it. Theme and context stay null, and the rules, borrowed like the part name, may
  // supply the scheme colours instead.
  chart->rules = rules;
  chart->partName = partName;
  if (!XmlParser_createParserData(&chart->tree, dictionaries)) {
    Drawingml_Chart_destroy(chart);
    return kNoMemory;
  }
  *out = chart;
  return 0;
}

XMLParserData *Drawingml_Chart_tree(Drawingml_Chart *chart) { return chart != nullptr ? &chart->tree : nullptr; }

long Drawingml_Chart_emitEdr(Drawingml_Chart *chart, Edr *document, Edr_Object *parent, const BoundingBox *box,
                             int positioned) {
  if (chart == nullptr || document == nullptr || parent == nullptr || box == nullptr) return kNullArgument;
  chart->document = document;
  chart->chartGroup = nullptr;
  // The chart's frame starts at the origin, because its position is carried by the container. A
  // box from (100, 50) to (500, 350) gives a frame 400 wide and 300 high.
  chart->frame = BoundingBox{0, 0, box->x1 - box->x0, box->y1 - box->y0};
  NodeMngr_Node *space = chart->tree.nodeManager.first;
  if (space == nullptr) return kBadState;
  // Points into the tree, so it is valid until the chart is destroyed. It is reset first because
  // an earlier conversion may have set it.
  chart->userShapesId = nullptr;
  if (NodeMngr_Node *shapes = NodeMngr_findChildNode(space, userShapes); shapes != nullptr)
    chart->userShapesId = attr(shapes, "r:id");
  NodeMngr_Node *chartNode = NodeMngr_findChildNode(space, drml_chart::chart);
  NodeMngr_Node *plotAreaNode = NodeMngr_findChildNode(chartNode, plotArea);
  // All the checks come before the container is made, so a part without a usable chart leaves
  // nothing behind in the document.
  if (chartNode == nullptr || plotAreaNode == nullptr) return Drml_Err_ChartData;
  const int32_t style = chartStyle(space);
  GroupList groups{};
  long err = chartTypeGroups(plotAreaNode, &groups);
  if (err != 0) return err;
  if (groups.count == 0) return Drml_Err_NoChartType;
  chart->valueAxisId = groups.items[0].valueAxisId;
  // The budget grows with the part: a fixed allowance plus a share for each node in the tree's
  // chain. A small part therefore cannot claim a very large number of points.
  chart->pointBudget = kChartPointAllowance;
  for (NodeMngr_Node *node = space; node != nullptr; node = node->next) chart->pointBudget += kChartPointsPerElement;
  Edr_Object *container = nullptr;
  err = Edr_Chart_emitContainer(&container, document, parent, box, positioned);
  if (err != 0) {
    Pal_Mem_free(groups.items);
    return err;
  }
  ChartPalette palette{};
  err = convert(chart, container, space, chartNode, plotAreaNode, groups, style, &palette);
  // Cleared before the colours are freed, as it points at the local palette.
  chart->palette = nullptr;
  Pal_Mem_free(palette.colours);
  Pal_Mem_free(groups.items);
  // A failed conversion removes the half-built chart element, while the container stays in the
  // document. The handle is released in both cases, after the destroy that still needs it.
  if (err != 0 && chart->chartGroup != nullptr) Edr_Obj_destroy(document, chart->chartGroup);
  if (chart->chartGroup != nullptr) Edr_Obj_releaseHandle(document, chart->chartGroup);
  chart->chartGroup = nullptr;
  Edr_Obj_releaseHandle(document, container);
  return err;
}

void Drawingml_installChartGradients(const Drawingml_ChartGradients *services) {
  // The set is copied, so the caller's structure need not stay alive. Null removes the functions
  // again.
  gradientServices = services != nullptr ? *services : Drawingml_ChartGradients{};
}

const char *Drawingml_Chart_getUserShapeRid(const Drawingml_Chart *chart) {
  // Set by Drawingml_Chart_emitEdr, so it is null before the first conversion and for a chart
  // without user shapes. The text belongs to the tree and must not be freed or used after the
  // chart is destroyed.
  return chart != nullptr ? chart->userShapesId : nullptr;
}

void Drawingml_Chart_destroy(Drawingml_Chart *chart) {
  if (chart == nullptr) return;
  // Frees the tree, the three titles and the record itself. Anything that points into the tree,
  // such as the user-shapes id, ends with it.
  XmlParser_destroyXMLParserData(&chart->tree);
  Pal_Mem_free(chart->chartTitle);
  Pal_Mem_free(chart->categoryTitle);
  Pal_Mem_free(chart->valueTitle);
  Pal_Mem_free(chart);
}
