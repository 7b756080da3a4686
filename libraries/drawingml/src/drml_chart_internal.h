// What the chart conversion's sources share: the chart record, the c: and a: tag ids, the chart-type
// groups, the palette, and the helpers that read colours, texts and attributes off the part's node tree.
#pragma once

#include "drawingml/drml_chart.h"

#include "edr/style.h"
#include "edr/stylerule.h"
#include "wasp/types.h"
#include "xml/nodemngr.h"

#include <cstdint>
#include <initializer_list>
#include <string_view>

struct Drawingml_Theme;
struct Edr_StyleRule;
struct Edr_Style_Gradient;
struct Escher_GradientDesc;

// The most value axes one chart records as configured.
constexpr int32_t kChartMaxValueAxes = 16;
// The points (values, the zeros before and between them, and point colours) one chart may write: a fixed
// allowance and so many more per element of the part, so that a small part cannot ask for millions.
constexpr int64_t kChartPointAllowance = 1 << 16;
constexpr int64_t kChartPointsPerElement = 16;

namespace drml_chart {
struct ChartPalette;
}

struct Drawingml_Chart {
  XMLParserData tree;
  Ooxml_Context *context;
  Edr *document;
  Edr_Object *chartGroup;
  char16_t *chartTitle;
  char16_t *categoryTitle;
  char16_t *valueTitle;
  BoundingBox frame;
  BoundingBox plotBox;
  BoundingBox titleBox;
  BoundingBox categoryTitleBox;
  BoundingBox valueTitleBox;
  BoundingBox legendBox;
  const Drawingml_Theme *theme;
  const Drawingml_ChartRules *rules;  // NULL: a package chart's own
  int32_t varyColours;
  const char16_t *partName;
  const char *userShapesId;
  int32_t valueAxisId;
  int32_t emittedAxisCount;
  int32_t emittedAxes[kChartMaxValueAxes];
  int64_t pointBudget;                // points the conversion may still write
  drml_chart::ChartPalette *palette;  // of the chart being built, while it is
  int32_t autoTitleDeleted;           // c:chart/c:autoTitleDeleted is true: no title is made up from the data
};

namespace drml_chart {

// Tag ids of the chart namespace, by the position of the local name in its sorted list.
constexpr uint32_t c(uint32_t index) { return (9u << 24) | index; }
enum : uint32_t {
  area3DChart = c(0),
  areaChart = c(1),
  axId = c(2),
  axPos = c(3),
  backWall = c(4),
  bar3DChart = c(5),
  barChart = c(6),
  barDir = c(7),
  bubbleChart = c(9),
  builtInUnit = c(10),
  cat = c(11),
  catAx = c(12),
  chart = c(13),
  chartSpace = c(14),
  custUnit = c(15),
  dLblPos = c(16),
  dLbls = c(17),
  dPt = c(18),
  deleted = c(19),
  depthPercent = c(20),
  dispUnits = c(21),
  doughnutChart = c(22),
  explosion = c(23),
  f = c(24),
  firstSliceAng = c(25),
  formatCode = c(26),
  gapWidth = c(27),
  grouping = c(29),
  h = c(30),
  hPercent = c(31),
  hiLowLines = c(32),
  idx = c(33),
  layout = c(35),
  legend = c(36),
  legendPos = c(37),
  line3DChart = c(38),
  lineChart = c(39),
  logBase = c(41),
  majorGridlines = c(42),
  majorTickMark = c(43),
  majorUnit = c(44),
  manualLayout = c(45),
  marker = c(46),
  max = c(47),
  min = c(48),
  numCache = c(50),
  numFmt = c(51),
  numLit = c(52),
  numRef = c(53),
  ofPieChart = c(54),
  orientation = c(55),
  overlap = c(56),
  perspective = c(57),
  pie3DChart = c(58),
  pieChart = c(59),
  plotArea = c(60),
  pt = c(61),
  ptCount = c(62),
  rAngAx = c(63),
  radarChart = c(64),
  radarStyle = c(65),
  rotX = c(67),
  rotY = c(68),
  scaling = c(69),
  scatterChart = c(70),
  scatterStyle = c(71),
  ser = c(72),
  shape = c(73),
  showBubbleSize = c(74),
  showCatName = c(75),
  showLeaderLines = c(76),
  showLegendKey = c(77),
  showPercent = c(78),
  showSerName = c(79),
  showVal = c(80),
  spPr = c(81),
  stockChart = c(82),
  strCache = c(83),
  strLit = c(84),
  strRef = c(85),
  style = c(86),
  surface3DChart = c(87),
  surfaceChart = c(88),
  symbol = c(89),
  tickLblPos = c(90),
  title = c(91),
  tx = c(92),
  txPr = c(93),
  upDownBars = c(94),
  userShapes = c(95),
  v = c(96),
  val = c(97),
  valAx = c(98),
  varyColors = c(99),
  view3D = c(100),
  w = c(101),
  x = c(102),
  xMode = c(103),
  xVal = c(104),
  y = c(105),
  yMode = c(106),
  yVal = c(107),
};

// Tag ids of the DrawingML main names the charts read.
struct MainTags {
  uint32_t defRPr, gradFill, ln, noFill, p, pPr, schemeClr, solidFill, t;
};
const MainTags &mainTags();

// Standard colours of the model.
constexpr int kOpaqueBlack = 1;
constexpr int kTransparent = 17;
Edr_Style_Color standardColour(int n);
// Opaque black or white with the given alpha.
Edr_Style_Color rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a);

// One chart-type group of the plot area and what its family converts.
struct ChartSpecificData;
using AxisFn = long (*)(Drawingml_Chart *chart, NodeMngr_Node *firstSeries, NodeMngr_Node *plotArea, int32_t chartType);
struct ChartSpecificData {
  int32_t family;
  uint32_t tagId;
  int32_t chartType;
  NodeMngr_Node *element;
  bool typeConfiguration;
  AxisFn valueAxis;     // NULL for none
  AxisFn categoryAxis;  // NULL for none
  bool palette;
  int32_t valueAxisId;
};
// Fills data for a chart-type element; false when the element is none of the sixteen.
bool describeChartType(NodeMngr_Node *element, ChartSpecificData *data);

// The series colours of a chart: one per series, or per point and twice over for pies and doughnuts.
struct ChartPalette {
  int32_t count;
  Edr_Style_Color *colours;
};

// Gives the chart group a style palette whose entries from 16 on are the palette's colours.
long applyPalette(Drawingml_Chart *chart, const ChartPalette &palette);

// Node helpers.
const char *attr(const NodeMngr_Node *node, const char *name);
// The val attribute of node's first child with the tag, or NULL.
const char *childVal(NodeMngr_Node *node, uint32_t tag);
// The chain of first children with the given tags, NULL as soon as one is missing.
NodeMngr_Node *path(NodeMngr_Node *node, std::initializer_list<uint32_t> tags);
// Integer and decimal values of text; fallback for NULL or text that is no number.
int32_t intOf(const char *text, int32_t fallback);
double doubleOf(const char *text, double fallback);
// The boolean meaning of a val: 1 for "1", "true" and "on", 0 otherwise.
bool trueText(const char *text);

// 1 and the attribute of node's first tag child, else 0.
int getStrAttr(const char **out, NodeMngr_Node *node, uint32_t tag, const char *name);
// 0 when node has no tag child (out untouched); else 1 with out from its val, default for other values.
int getBoolAttr(int *out, NodeMngr_Node *node, uint32_t tag, int fallback);
// A new UTF-16 copy of UTF-8 text; NULL for NULL or out of memory.
char16_t *utf8ToUnicode(const char *text);
// An element's own text: the tree also gives an element the indentation that follows its end tag, a run of
// white space with a line break, which is left off. Empty for NULL.
std::string_view ownText(const NodeMngr_Node *node);
// ownText as UTF-16; NULL out of memory.
char16_t *ownTextUnicode(const NodeMngr_Node *node);

// Colours: see the conversion's description of each. Every out may be NULL.
long getColourProperties(Edr_Style_Color *line, Edr_Style_Color *fill, Escher_GradientDesc **gradient,
                         NodeMngr_Node *node, Drawingml_Chart *chart, int32_t style);
long getOptionalColour(Edr_Style_Color **out, NodeMngr_Node *colourParent, const Drawingml_Chart *chart);
// A theme colour by name: the rules' table, else the chart's theme.
long themeColourByName(const Drawingml_Chart *chart, const char *name, Edr_Style_Color *colour);
// Whether save data and cell references are written.
bool keepsSaveData(const Drawingml_Chart *chart);
// The gradient description of a c:spPr's a:gradFill through the installed reader; NULL when it has none
// or no reader is installed.
long readGradient(const Drawingml_Chart *chart, NodeMngr_Node *spPr, Escher_GradientDesc **gradient);
void freeGradient(Escher_GradientDesc *gradient);
// The model gradient of a description through the installed services; NULL with 0 without them.
long makeGradient(const Escher_GradientDesc *description, Edr_Style_Gradient **gradient);
// The colour of a description's first stop.
Edr_Style_Color firstStopColour(const Escher_GradientDesc *gradient);
long getDefRprAttributes(Edr_StyleRule *rule, NodeMngr_Node *defRPr);
// The first a:p/a:pPr/a:defRPr of node's c:txPr, or NULL.
NodeMngr_Node *textDefaults(NodeMngr_Node *node);
long addTextProps(Edr *document, Drawingml_Chart *chart, Edr_Object *group, NodeMngr_Node *node);
long addPattern(Edr *document, Edr_Object *parent, int32_t index, const Edr_Style_Color *fill,
                const Escher_GradientDesc *gradient, const Edr_Style_Color *line);
// Attaches a {kind 1, text, value} save-data record; the text passes to the record.
long attachSaveData(Edr *document, Edr_Object *group, char16_t *text, int32_t value);
// Adds an element under parent, its claimed handle in *out.
long addElement(Edr *document, Edr_Object *parent, int32_t type, Edr_Object **out);
// Sets rule as group's attribute rule, taking it.
long setRule(Edr *document, Edr_Object *group, Edr_StyleRule *rule);
// Gives group a new attribute rule that fill(rule) builds; the rule is freed when fill fails.
template <class Fill>
long setNewRule(Edr *document, Edr_Object *group, Fill fill) {
  Edr_StyleRule *rule = nullptr;
  long err = Edr_StyleRule_create(&rule);
  if (err == 0) err = fill(rule);
  if (err == 0) return setRule(document, group, rule);
  Edr_StyleRule_destroy(rule);
  return err;
}

// Axes (see the axes' source).
long addChartValueAxisConfig(Drawingml_Chart *chart, NodeMngr_Node *firstSeries, NodeMngr_Node *plotArea,
                             int32_t chartType);
long addChartCategoryAxisConfig(Drawingml_Chart *chart, NodeMngr_Node *firstSeries, NodeMngr_Node *plotArea,
                                int32_t chartType);
long addScatterCategoryAxisConfig(Drawingml_Chart *chart, NodeMngr_Node *firstSeries, NodeMngr_Node *plotArea,
                                  int32_t chartType);
// The first cache inside node, optionally with a copy of its format code; an iterator over its c:pt.
NodeMngr_ChildIterator *getPtIterator(NodeMngr_Node *node, char16_t **format);

// Series.
long addChartSeries(Drawingml_Chart *chart, NodeMngr_Node *ser, int32_t index, int32_t chartType,
                    const ChartPalette &palette, int32_t style);
long addDataLabels(Edr *document, Drawingml_Chart *chart, Edr_Object *parent, NodeMngr_Node *node,
                   const char16_t *defaultFormat);
int32_t getSeriesLen(NodeMngr_Node *ser);
// Takes one point from the chart's budget; false when it is spent.
bool spendPoint(Drawingml_Chart *chart);

// Titles and boxes.
long getTitles(Drawingml_Chart *chart, NodeMngr_Node *chartElement, NodeMngr_Node *plotArea, int32_t family,
               uint32_t chartTypeTag);
int getBoundingBoxes(Drawingml_Chart *chart, NodeMngr_Node *chartElement, NodeMngr_Node *plotArea,
                     NodeMngr_Node *legend, int32_t family);
int adjustAxisTitlePosition(Drawingml_Chart *chart, NodeMngr_Node *chartElement, NodeMngr_Node *plotArea,
                            NodeMngr_Node *legend);
int parseLayoutTag(BoundingBox *box, int32_t width, int32_t height, NodeMngr_Node *node);
long addChartTitle(Drawingml_Chart *chart, NodeMngr_Node *title);
long addChartPlotArea(Drawingml_Chart *chart, NodeMngr_Node *chartElement, NodeMngr_Node *plotArea, int32_t style);
long addChartAxisTitles(Drawingml_Chart *chart, int horizontal);
long addChartLegend(Drawingml_Chart *chart, NodeMngr_Node *legend, int32_t style);

}  // namespace drml_chart
