// Chart titles and the five boxes of a chart (plot area, chart title, the two axis titles and the legend),
// placed from the part's manual layouts or around the plot area, and the elements written from them.
#include "drml_chart_internal.h"

#include "edr/chart.h"
#include "edr/docprops.h"
#include "edr/stylerule.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "text/ustrbuffer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

using namespace drml_chart;

namespace {

constexpr long kNoMemory = 1;
constexpr int32_t kPptxDocument = 332;
// Lengths count 65536 to the inch, so an eighth is 65536 / 8 = 0x2000 and an inch and an eighth is
// 0x10000 + 0x2000 = 0x12000.
constexpr int32_t kEighth = 0x2000;
constexpr int32_t kThreeEighths = 0x6000;
constexpr int32_t kHalf = 0x8000;
constexpr int32_t kInch = 0x10000;
constexpr int32_t kInchAndEighth = 0x12000;
constexpr int32_t kInchAndHalf = 0x18000;
constexpr int32_t kTitleFontSize = 15000;

// Declared ahead because parseLayoutTag calls it before its definition further down.
int readLayout(BoundingBox *box, int32_t width, int32_t height, NodeMngr_Node *node);

// The text of every a:t from the title's c:tx onward inside the title, joined; NULL when there is none.
long getTitle(char16_t **out, NodeMngr_Node *titleNode) {
  *out = nullptr;
  // The walk starts at c:tx rather than at the title, so text standing before it is not picked up.
  NodeMngr_Node *text = NodeMngr_findChildNode(titleNode, tx);
  if (text == nullptr) return 0;
  const uint32_t t = mainTags().t;
  Utf8buffer joined;
  Utf8buffer_initialise(&joined);
  long err = 0;
  // Follows next in document order and stops at the first node outside the title. The test for the
  // start node spares it the descendant check, and the break on a failed append leaves the whole
  // loop with err set.
  for (NodeMngr_Node *n = text; n != nullptr && (n == text || NodeMngr_isDescendantNode(titleNode, n)); n = n->next)
    if (std::string_view part = n->tagId == t ? ownText(n) : std::string_view(); !part.empty())
      if ((err = Utf8buffer_append(&joined, part.data(), static_cast<int32_t>(part.size()))) != 0) break;
  // A title without text leaves *out null and err 0, which lets getTitles try the series name and
  // then a placeholder.
  if (err == 0 && Utf8buffer_length(&joined) > 0) {
    char *whole = Utf8buffer_toString(&joined);
    *out = utf8ToUnicode(whole);
    Pal_Mem_free(whole);
    if (*out == nullptr) err = kNoMemory;
  }
  // Reached after a failed append as well, so the buffer is released on every path past its
  // initialisation.
  Utf8buffer_finalise(&joined);
  return err;
}

// The chart title taken from the first series' cached name, when that series names the whole chart.
long getDefaultChartTextFromSeries(char16_t **out, NodeMngr_Node *plotAreaNode, uint32_t chartTypeTag, int32_t family) {
  *out = nullptr;
  NodeMngr_Node *series = path(plotAreaNode, {chartTypeTag, ser});
  if (series == nullptr) return 0;
  // Families 2 and 8 take the first series' name however many series follow. In the others a
  // second c:ser means that no single series speaks for the chart, and the title stays null.
  if (family != 2 && family != 8 && NodeMngr_findSiblingNode(series, ser) != nullptr) return 0;
  // Only a name cached from a cell reference qualifies; one written straight into c:tx as c:v
  // gives no chart title.
  NodeMngr_Node *value = path(series, {tx, strRef, strCache, pt, v});
  if (value == nullptr || value->text == nullptr) return 0;
  *out = ownTextUnicode(value);
  return *out == nullptr ? kNoMemory : 0;
}

// Treats null and "" alike. The old string is freed here, so *title must be null or owned by the
// caller, and after a failed copy it is null rather than dangling.
long replaceEmpty(char16_t **title, const char16_t *text) {
  if (*title != nullptr && (*title)[0] != 0) return 0;
  Pal_Mem_free(*title);
  *title = ustrdup(text);
  return *title == nullptr ? kNoMemory : 0;
}

// A plot area without a category axis (scatter and bubble charts) plots against two value axes: the first c:axId
// of its first chart-type group names the X axis, the second the Y axis, in whatever order the c:valAx stand.
// Null when the plot area has a category axis or the ids name no value axis.
NodeMngr_Node *xyAxis(NodeMngr_Node *plotAreaNode, int second) {
  if (plotAreaNode == nullptr || NodeMngr_findChildNode(plotAreaNode, catAx) != nullptr) return nullptr;
  // The first child with two c:axId elements is taken as the chart group. An axis has a single
  // c:axId of its own, so it leaves found at 1 and is passed over.
  for (uint32_t i = 0; i < plotAreaNode->childCount; i++) {
    NodeMngr_Node *group = plotAreaNode->children[i];
    const char *ids[2] = {nullptr, nullptr};
    int found = 0;
    for (uint32_t k = 0; k < group->childCount && found < 2; k++)
      if (group->children[k]->tagId == axId) ids[found++] = attr(group->children[k], "val");
    if (found < 2) continue;
    // A missing val on the wanted id ends the search; later groups are not tried in its place.
    if (ids[second ? 1 : 0] == nullptr) return nullptr;
    const int32_t id = intOf(ids[second ? 1 : 0], 0);
    // Searches all children of the plot area, because the axes may stand in another order than the
    // ids. With ids 1, 2 and axes standing as 2, 1, the X axis is the second c:valAx.
    for (uint32_t k = 0; k < plotAreaNode->childCount; k++) {
      NodeMngr_Node *axis = plotAreaNode->children[k];
      const char *own = axis->tagId == valAx ? childVal(axis, axId) : nullptr;
      if (own != nullptr && intOf(own, 0) == id) return axis;
    }
    return nullptr;
  }
  return nullptr;
}

// The category title is the category axis's, or the X axis's of a chart plotted on two value axes; the value
// title that of the first value axis, or of the Y axis of such a chart.
NodeMngr_Node *categoryTitleNode(NodeMngr_Node *plotAreaNode) {
  // Both axes must resolve before the chart counts as plotted on two value axes; if one is
  // missing, the lookup goes back to the c:catAx title.
  if (NodeMngr_Node *x = xyAxis(plotAreaNode, 0); x != nullptr && xyAxis(plotAreaNode, 1) != nullptr)
    return NodeMngr_findChildNode(x, title);
  return path(plotAreaNode, {catAx, title});
}
// Mirrors categoryTitleNode with the Y axis, so the two functions agree on which kind of chart
// they see and do not both claim the same axis of a scatter chart.
NodeMngr_Node *valueTitleNode(NodeMngr_Node *plotAreaNode) {
  if (NodeMngr_Node *y = xyAxis(plotAreaNode, 1); y != nullptr && xyAxis(plotAreaNode, 0) != nullptr)
    return NodeMngr_findChildNode(y, title);
  return path(plotAreaNode, {valAx, title});
}

// Only the first letter counts, so "tr" is handled as 't'. The result is 0 when the legend gives
// no position.
char legendPosition(NodeMngr_Node *legendNode) {
  const char *position = childVal(legendNode, legendPos);
  return position != nullptr ? position[0] : 0;
}

// Equal edges pass, so a box left at all zeros counts as ordered and an element that is absent
// does not fail the layout.
bool ordered(const BoundingBox &box) { return box.x0 <= box.x1 && box.y0 <= box.y1; }

// Shrinks a box by a sixteenth of its width on the left and right and of its height above and below.
void inset(BoundingBox *box) {
  // Both steps are taken from the original size before any edge moves. A width of 1600 loses 100
  // on each side and keeps 1400; a side shorter than 16 stays as it is.
  const int32_t dx = (box->x1 - box->x0) / 16;
  const int32_t dy = (box->y1 - box->y0) / 16;
  box->x0 += dx;
  box->x1 -= dx;
  box->y0 += dy;
  box->y1 -= dy;
}

// Cuts the longer side of the box to the shorter, keeping it centred.
void makeSquare(BoundingBox *box) {
  const int32_t width = box->x1 - box->x0;
  const int32_t height = box->y1 - box->y0;
  // For a box 400 wide and 300 high, x0 moves right by 50 and x1 becomes x0 + 300. The far edge is
  // set from the near one, so an odd difference still gives an exact square.
  if (width > height) {
    box->x0 += (width - height) / 2;
    box->x1 = box->x0 + height;
  } else if (height > width) {
    box->y0 += (height - width) / 2;
    box->y1 = box->y0 + width;
  }
}

// The alpha of the plot area's default white fill: clear in a document of type kPptxDocument,
// opaque in others. The type starts at 0, so a query that sets nothing gives the opaque fill.
uint8_t documentAlpha(Edr *document) {
  int32_t type = 0;
  Edr_getDocType(document, &type);
  return type == kPptxDocument ? 0 : 255;
}

// A text element over the box.
long addText(Drawingml_Chart *chart, int32_t type, const BoundingBox &box, const Edr_Style_Color *line,
             const Edr_Style_Color *fill, const Escher_GradientDesc *gradient, uint16_t textAlign, int32_t rotation,
             const char16_t *text) {
  Edr *document = chart->document;
  Edr_Object *element = nullptr;
  long err = addElement(document, chart->chartGroup, type, &element);
  if (err != 0) return err;
  const Edr_Style_Color black = standardColour(kOpaqueBlack);
  // The new rule is filled inside the callback, so box, colours and text need to live only until
  // setNewRule returns.
  err = setNewRule(document, element, [&](Edr_StyleRule *rule) {
    return Edr_Chart_configureObjectAsText(document, element, rule, &box, line, fill, gradient, nullptr, textAlign,
                                           Edr_Style_PropertyValue_Center, kTitleFontSize, rotation, &black, text);
  });
  Edr_Obj_releaseHandle(document, element);
  return err;
}

// A boxed element with colours read from node.
long addBoxed(Drawingml_Chart *chart, int32_t type, const BoundingBox &box, NodeMngr_Node *node, Edr_Style_Color line,
              Edr_Style_Color fill, int32_t style, Edr_Object **out) {
  Edr *document = chart->document;
  Escher_GradientDesc *gradient = nullptr;
  // line and fill come in as defaults and are passed by address, so that colours found on node can
  // replace them.
  long err = getColourProperties(&line, &fill, &gradient, node, chart, style);
  Edr_Object *element = nullptr;
  if (err == 0) err = addElement(document, chart->chartGroup, type, &element);
  if (err == 0)
    err = setNewRule(document, element, [&](Edr_StyleRule *rule) {
      return Edr_Chart_configureObjectAsBox(rule, &box, &line, &fill, gradient, nullptr);
    });
  // The gradient is read by the callback above and can go only once setNewRule has returned;
  // failed paths pass here too.
  freeGradient(gradient);
  // The handle goes to the caller only on success and when out is given, and the caller must then
  // release it. Otherwise it is released here and *out stays untouched.
  if (err == 0 && out != nullptr)
    *out = element;
  else if (element != nullptr)
    Edr_Obj_releaseHandle(document, element);
  return err;
}

}  // namespace

namespace drml_chart {

// Settles which titles the chart shows. A title that is non-null afterwards gets room in
// getBoundingBoxes and an element in addChartTitle or addChartAxisTitles, so this has to run
// before them.
long getTitles(Drawingml_Chart *chart, NodeMngr_Node *chartElement, NodeMngr_Node *plotAreaNode, int32_t family,
               uint32_t chartTypeTag) {
  NodeMngr_Node *categoryNode = categoryTitleNode(plotAreaNode);
  NodeMngr_Node *valueNode = valueTitleNode(plotAreaNode);
  NodeMngr_Node *chartNode = NodeMngr_findChildNode(chartElement, title);
  long err = getTitle(&chart->categoryTitle, categoryNode);
  if (err == 0) err = getTitle(&chart->valueTitle, valueNode);
  if (err == 0) err = getTitle(&chart->chartTitle, chartNode);
  // With this rule set, the series name can stand in only where a c:title element exists. Without
  // it, a chart lacking c:title takes the name too, unless its automatic title was deleted.
  const bool needsTitle = chart->rules != nullptr && chart->rules->seriesTitleNeedsTitle != 0;
  // A chart whose automatic title was deleted shows none unless it has a title element of its own.
  if (err == 0 && chart->chartTitle == nullptr &&
      (chartNode != nullptr || (!needsTitle && chart->autoTitleDeleted == 0)))
    err = getDefaultChartTextFromSeries(&chart->chartTitle, plotAreaNode, chartTypeTag, family);
  // Placeholders come last, so "Chart Title" appears only when neither the title's own text nor
  // the series name gave anything. An axis without a title element keeps null and shows no title.
  if (err == 0 && categoryNode != nullptr) err = replaceEmpty(&chart->categoryTitle, u"Axis Title");
  if (err == 0 && valueNode != nullptr) err = replaceEmpty(&chart->valueTitle, u"Axis Title");
  if (err == 0 && chartNode != nullptr) err = replaceEmpty(&chart->chartTitle, u"Chart Title");
  return err;
}

// Reads into a copy because readLayout may stop halfway. With xMode "edge" but no yMode it has
// already written x0, x1 and y0; the copy is then dropped and *box keeps its old value.
int parseLayoutTag(BoundingBox *box, int32_t width, int32_t height, NodeMngr_Node *node) {
  BoundingBox placed = *box;
  if (!readLayout(&placed, width, height, node)) return 0;
  *box = placed;
  return 1;
}

}  // namespace drml_chart

namespace {

// A layout fraction of a size, truncated and held to the coordinate range (the fractions come from the file).
int32_t scaled(double fraction, int32_t size) {
  const double v = std::trunc(fraction * size);
  // Only NaN differs from itself. It has to be caught here, since clamping does not remove it and
  // converting it to an integer is undefined.
  if (!(v == v)) return 0;
  // Clamped while still a double, because converting a double outside the int32_t range is
  // undefined.
  return static_cast<int32_t>(std::clamp(v, static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX)));
}

// Adds in 64 bits so that two large lengths from the file cannot overflow before the clamp.
int32_t offset(int32_t length, int32_t origin) {
  return static_cast<int32_t>(std::clamp(static_cast<int64_t>(length) + origin, static_cast<int64_t>(INT32_MIN),
                                         static_cast<int64_t>(INT32_MAX)));
}

// The box of a manual layout, written as far as it was read.
int readLayout(BoundingBox *box, int32_t width, int32_t height, NodeMngr_Node *node) {
  // An empty c:layout has no c:manualLayout and means automatic placing.
  NodeMngr_Node *manual = path(node, {layout, manualLayout});
  if (manual == nullptr) return 0;
  const double left = doubleOf(childVal(manual, x), 0);
  const double top = doubleOf(childVal(manual, y), 0);
  const double across = doubleOf(childVal(manual, w), 0);
  const double down = doubleOf(childVal(manual, h), 0);
  const char *horizontalMode = childVal(manual, xMode);
  const char *verticalMode = childVal(manual, yMode);
  box->x0 = scaled(left, width);
  // Both modes must be "edge", which measures from the chart's own edge. With another mode, or
  // none, the layout is refused and the caller places the box itself.
  if (horizontalMode == nullptr || std::strcmp(horizontalMode, "edge") != 0) return 0;
  // The width is a size, not a right edge: x 0.25 and w 0.5 in a chart 100000 wide give x0 = 25000
  // and x1 = 25000 + 50000 = 75000.
  box->x1 = offset(scaled(across, width), box->x0);
  box->y0 = scaled(top, height);
  if (verticalMode == nullptr || std::strcmp(verticalMode, "edge") != 0) return 0;
  box->y1 = offset(scaled(down, height), box->y0);
  return 1;
}

}  // namespace

namespace drml_chart {

// Needs the titles from getTitles. The plot area is placed first because the other boxes are laid
// against its edges; the result is 0 when the plot area or a box tested here has crossed edges.
int getBoundingBoxes(Drawingml_Chart *chart, NodeMngr_Node *chartElement, NodeMngr_Node *plotAreaNode,
                     NodeMngr_Node *legendNode, int32_t family) {
  // The far corner of the frame serves as its size, so the boxes are measured from an origin at 0,
  // 0.
  const int32_t width = chart->frame.x1;
  const int32_t height = chart->frame.y1;
  const char position = legendPosition(legendNode);
  BoundingBox &plot = chart->plotBox;
  BoundingBox &top = chart->titleBox;
  BoundingBox &valueBox = chart->valueTitleBox;
  BoundingBox &categoryBox = chart->categoryTitleBox;
  BoundingBox &legendBox = chart->legendBox;
  // Cleared first, so an element that gets no place keeps an empty box.
  plot = top = valueBox = categoryBox = legendBox = BoundingBox{};
  const bool manualPlot = parseLayoutTag(&plot, width, height, plotAreaNode) != 0;
  if (manualPlot) {
    plot.y0 += kEighth;
  } else {
    // Each side keeps an eighth of an inch, or half an inch where a title stands, plus room for
    // the legend. A chart of 5 by 3 inches with a chart title and a legend at the right gets x0 =
    // 0x2000, y0 = 0x8000, x1 = 0x50000 - 0x12000 = 0x3E000 and y1 = 0x30000 - 0x2000 = 0x2E000.
    plot.x0 = (chart->valueTitle != nullptr ? kHalf : kEighth) + (position == 'l' ? kInch : 0);
    plot.y0 = (chart->chartTitle != nullptr ? kHalf : kEighth) + (position == 't' ? kThreeEighths : 0);
    plot.x1 = width - (position == 'r' ? kInchAndEighth : kEighth);
    plot.y1 = height - (chart->categoryTitle != nullptr ? kHalf : kEighth) - (position == 'b' ? kThreeEighths : 0);
    if (family == 2 || family == 8) makeSquare(&plot);
  }
  // In a chart too small for its margins the edges cross, and nothing sensible can be laid around
  // such a plot area.
  if (!ordered(plot)) return 0;

  if (parseLayoutTag(&top, width, height, NodeMngr_findChildNode(chartElement, title))) {
    if (chart->chartTitle != nullptr) top.y0 += kEighth;
  } else if (chart->chartTitle != nullptr) {
    // Fills the strip from an eighth to half an inch that the automatic plot area left free above
    // itself.
    top = BoundingBox{plot.x0, kEighth, plot.x1, kHalf};
    if (top.x0 > top.x1) return 0;
  }

  // A manual layout fixes the value title's place from left to right only; its height follows the
  // plot area so that the title stays level with the axis.
  if (parseLayoutTag(&valueBox, width, height, valueTitleNode(plotAreaNode))) {
    if (chart->valueTitle != nullptr) {
      valueBox.y0 = plot.y0;
      valueBox.y1 = plot.y1;
    }
  } else if (chart->valueTitle != nullptr) {
    // The strip ends where an automatic plot area begins: at half an inch, or at an inch and a
    // half when a legend at the left takes the first inch.
    valueBox =
        BoundingBox{(position == 'l' ? kInch : 0) + kEighth, plot.y0, position == 'l' ? kInchAndHalf : kHalf, plot.y1};
    if (valueBox.y0 > valueBox.y1) return 0;
  }

  if (parseLayoutTag(&categoryBox, width, height, categoryTitleNode(plotAreaNode))) {
    if (chart->categoryTitle != nullptr) categoryBox.y0 += kEighth;
  } else if (chart->categoryTitle != nullptr) {
    // Below the plot area, whether that was placed by hand or around the titles.
    categoryBox = BoundingBox{plot.x0, plot.y1, plot.x1, plot.y1 + kThreeEighths};
    if (categoryBox.x0 > categoryBox.x1) return 0;
  }

  if (!parseLayoutTag(&legendBox, width, height, legendNode)) {
    switch (position) {
      case 't':
        // With a chart title the automatic plot area starts at 0x8000 + 0x6000 = 0xE000, so this
        // legend runs from 0x8000, just under the title, down to 0xE000.
        legendBox = BoundingBox{plot.x0, plot.y0 - kThreeEighths, plot.x1, plot.y0};
        break;
      case 'r':
        legendBox = BoundingBox{plot.x1, plot.y0, plot.x1 + kInch, plot.y1};
        if (legendBox.y0 > legendBox.y1) return 0;
        break;
      case 'l':
        legendBox = BoundingBox{kEighth, plot.y0, kInchAndEighth, plot.y1};
        break;
      case 'b': {
        // The category title takes the first three eighths below the plot area, so the legend
        // moves down by as much. Around an automatic plot area it then ends an eighth of an inch
        // above the chart's lower edge.
        const int32_t below = plot.y1 + (chart->categoryTitle != nullptr ? kThreeEighths : 0);
        legendBox = BoundingBox{plot.x0, below, plot.x1, below + kThreeEighths};
        break;
      }
      default:
        break;
    }
    if (position != 0) inset(&legendBox);
  }
  // Comes last because the titles and the legend were laid against the full plot area; shrinking
  // it earlier would move them inwards too. A plot area placed by hand keeps its size.
  if (!manualPlot) inset(&plot);
  return ordered(legendBox) && ordered(plot) ? 1 : 0;
}

// For charts with horizontal bars: the category title moves to the left of the plot area and the
// value title below it. It reworks boxes that getBoundingBoxes has set, so it must run after it,
// and it sees an automatic plot area already shrunk.
int adjustAxisTitlePosition(Drawingml_Chart *chart, NodeMngr_Node *, NodeMngr_Node *plotAreaNode,
                            NodeMngr_Node *legendNode) {
  const BoundingBox &plot = chart->plotBox;
  const char position = legendPosition(legendNode);
  const int32_t width = chart->frame.x1;
  const int32_t height = chart->frame.y1;
  BoundingBox ignored{};
  BoundingBox &categoryBox = chart->categoryTitleBox;
  // Only the answer matters here, whether the title has a usable manual layout; the box itself was
  // stored by getBoundingBoxes, so this reading is thrown away.
  if (parseLayoutTag(&ignored, width, height, categoryTitleNode(plotAreaNode))) {
    if (chart->categoryTitle != nullptr) {
      categoryBox.y0 = plot.y0;
      categoryBox.y1 = plot.y1;
    }
  } else if (chart->categoryTitle != nullptr) {
    categoryBox =
        BoundingBox{(position == 'l' ? kInch : 0) + kEighth, plot.y0, position == 'l' ? kInchAndHalf : kHalf, plot.y1};
    if (categoryBox.y0 > categoryBox.y1) return 0;
  }
  BoundingBox &valueBox = chart->valueTitleBox;
  if (!parseLayoutTag(&ignored, width, height, valueTitleNode(plotAreaNode))) {
    if (chart->valueTitle != nullptr) {
      // Below the plot area, as the category title of upright charts.
      valueBox = BoundingBox{plot.x0, plot.y1, plot.x1, plot.y1 + kThreeEighths};
      if (valueBox.x0 > valueBox.x1) return 0;
    }
  } else if (chart->valueTitle != nullptr) {
    valueBox.y0 += kEighth;
  }
  return ordered(chart->legendBox) && ordered(plot) ? 1 : 0;
}

long addChartTitle(Drawingml_Chart *chart, NodeMngr_Node *titleNode) {
  if (chart->chartTitle == nullptr) return 0;
  Edr_Style_Color line = rgba(0, 0, 0, 0);
  Edr_Style_Color fill = rgba(0, 0, 0, 0);
  Escher_GradientDesc *gradient = nullptr;
  long err = getColourProperties(&line, &fill, &gradient, titleNode, chart, 0);
  BoundingBox box = chart->titleBox;
  // Widened to the whole chart in a copy, so the text is centred over the chart and not over the
  // plot area, while titleBox keeps the placed value.
  box.x0 = 0;
  box.x1 = chart->frame.x1;
  if (err == 0)
    err = addText(chart, Edr_Chart_Element_Title, box, &line, &fill, gradient, Edr_Style_PropertyValue_Center, 0,
                  chart->chartTitle);
  freeGradient(gradient);
  return err;
}

long addChartPlotArea(Drawingml_Chart *chart, NodeMngr_Node *chartElement, NodeMngr_Node *plotAreaNode, int32_t style) {
  // The back wall of a 3-D chart, where there is one, supplies the colours in place of the plot
  // area.
  NodeMngr_Node *wall = NodeMngr_findChildNode(chartElement, backWall);
  return addBoxed(chart, Edr_Chart_Element_PlotArea, chart->plotBox, wall != nullptr ? wall : plotAreaNode,
                  rgba(255, 255, 255, 255), rgba(255, 255, 255, documentAlpha(chart->document)), style, nullptr);
}

// The title beside the plot area is turned by 90 and the one below it lies flat. With horizontal
// set, the category title is the one at the side, matching the boxes from adjustAxisTitlePosition.
long addChartAxisTitles(Drawingml_Chart *chart, int horizontal) {
  long err = 0;
  if (chart->categoryTitle != nullptr)
    err = addText(chart, Edr_Chart_Element_AxisTitle, chart->categoryTitleBox, nullptr, nullptr, nullptr,
                  horizontal ? Edr_Style_PropertyValue_Left : Edr_Style_PropertyValue_Center, horizontal ? 90 : 0,
                  chart->categoryTitle);
  if (err == 0 && chart->valueTitle != nullptr)
    err = addText(chart, Edr_Chart_Element_AxisTitle, chart->valueTitleBox, nullptr, nullptr, nullptr,
                  horizontal ? Edr_Style_PropertyValue_Center : Edr_Style_PropertyValue_Left, horizontal ? 0 : 90,
                  chart->valueTitle);
  return err;
}

long addChartLegend(Drawingml_Chart *chart, NodeMngr_Node *legendNode, int32_t style) {
  // A legend without a position is not drawn, even if a manual layout gave it a box.
  if (childVal(legendNode, legendPos) == nullptr) return 0;
  const char position = legendPosition(legendNode);
  Edr_Object *element = nullptr;
  long err = addBoxed(chart, Edr_Chart_Element_Legend, chart->legendBox, legendNode, rgba(0, 0, 0, 0), rgba(0, 0, 0, 0),
                      style, &element);
  if (err != 0) return err;
  // The content is 1 for a legend beside the plot area and 0 for one above or below it.
  err = Edr_Chart_appendObjectLength(chart->document, element, Edr_Style_PropertyType_Content,
                                     position != 't' && position != 'b' ? 1 : 0);
  Edr_Obj_releaseHandle(chart->document, element);
  return err;
}

}  // namespace drml_chart
