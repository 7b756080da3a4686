// Chart axes and series: the value, category and scatter axes as axis configurations, and each c:ser as a
// series element with its pattern, name, point colours, marker, data labels, values, categories and cell
// references.
#include "drml_chart_internal.h"

#include "edr/chart.h"
#include "edr/groupdata.h"
#include "edr/primitives.h"
#include "edr/stylerule.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "text/ustrutil.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

using namespace drml_chart;

namespace {

constexpr long kNoMemory = 1;
// Returned when no value axis can be found for a group that needs one.
constexpr long kNoAxis = 8;
constexpr int32_t kContent = Edr_Style_PropertyType_Content;
// The most points one series holds, as a worksheet has rows: positions past it are not read.
constexpr uint32_t kMaxChartPoints = 1u << 20;

// Axis flags.
constexpr uint32_t kCategoryAxis = 0x1;
// The flags are the first content of an axis element and tell which items follow. This bit,
// kLogarithmic and kDisplayUnits announce a format, a base and a divisor.
constexpr uint32_t kHasFormat = 0x4;
constexpr uint32_t kReversed = 0x8;
// The three automatic bits work the other way round: a set bit means that the minimum, maximum or
// unit is not written.
constexpr uint32_t kAutoMin = 0x10;
constexpr uint32_t kAutoMax = 0x20;
constexpr uint32_t kAutoUnit = 0x40;
constexpr uint32_t kLogarithmic = 0x100;
constexpr uint32_t kDisplayUnits = 0x200;
constexpr uint32_t kScatterX = 0x400;
// Marks a flags word whose bits under kPieLabelBits describe pie labels. Those bits overlap the
// tick bits, 0x100000 being both kTicksOutside and kPieShowValues, so this bit decides how they
// are read.
constexpr uint32_t kPieLabels = 0x800;
constexpr uint32_t kTicksOutside = 0x100000;
constexpr uint32_t kTicksInside = 0x200000;
constexpr uint32_t kTicksCrossing = 0x400000;
constexpr uint32_t kLabelsHigh = 0x10000000;
constexpr uint32_t kLabelsLow = 0x20000000;
constexpr uint32_t kLabelsNextToAxis = 0x40000000;
constexpr uint32_t kAxisAtTopOrRight = 0x80000000;
// The same flags that an axis element naming neither label position nor tick marks would get.
constexpr uint32_t kMissingAxis = kLabelsNextToAxis | kTicksOutside;
// In a pie's label configuration.
constexpr uint32_t kPieShowValues = 0x100000;
constexpr uint32_t kPieShowCategories = 0x200000;
constexpr uint32_t kPieShowPercent = 0x400000;
// Covers the three kPieShow bits and the four position bits 0x800000 to 0x4000000 set in
// getPieChartLabelConfig.
constexpr uint32_t kPieLabelBits = 0x7F00000;

bool is(const char *text, const char *expected) { return text != nullptr && std::strcmp(text, expected) == 0; }

// Looks among the value axes that addChartValueAxisConfig has already written for this chart.
bool hasId(const Drawingml_Chart *chart, int32_t id) {
  for (int32_t i = 0; i < chart->emittedAxisCount; i++)
    if (chart->emittedAxes[i] == id) return true;
  return false;
}

// Accepts a null node, so lookups can be chained without a test after each step.
NodeMngr_Node *firstChild(NodeMngr_Node *node, uint32_t tag) {
  return node != nullptr ? NodeMngr_findChildNode(node, tag) : nullptr;
}

// The first node of the tag inside node, in document order.
NodeMngr_Node *firstCache(NodeMngr_Node *node) {
  if (node == nullptr) return nullptr;
  // Accepts cached and literal data, numbers and strings alike, at any depth below node, and stops
  // once the walk leaves node's subtree.
  for (NodeMngr_Node *n = node->next; n != nullptr && NodeMngr_isDescendantNode(node, n); n = n->next)
    if (n->tagId == numCache || n->tagId == numLit || n->tagId == strCache || n->tagId == strLit) return n;
  return nullptr;
}

uint32_t getTickAndLabelConfig(NodeMngr_Node *axis) {
  if (axis == nullptr) return kMissingAxis;
  int deleted = 0;
  // The tag is written with its namespace because the local variable hides it. A deleted axis
  // shows neither labels nor ticks, hence 0.
  if (getBoolAttr(&deleted, axis, drml_chart::deleted, 1) && deleted) return 0;
  uint32_t flags = kLabelsNextToAxis;
  const char *labels = childVal(axis, tickLblPos);
  if (is(labels, "high"))
    flags = kLabelsHigh;
  else if (is(labels, "low"))
    flags = kLabelsLow;
  else if (is(labels, "none"))
    flags = 0;
  // Missing or unknown tick marks count as outside; only "none" leaves all three tick bits clear.
  const char *ticks = childVal(axis, majorTickMark);
  if (is(ticks, "in"))
    flags |= kTicksInside;
  else if (is(ticks, "cross"))
    flags |= kTicksCrossing;
  else if (!is(ticks, "none"))
    flags |= kTicksOutside;
  return flags;
}

long addChartAxisLinePatterns(Drawingml_Chart *chart, Edr_Object *axisconfig, NodeMngr_Node *axis) {
  // Pattern 0 is the axis line and pattern 1 the major gridlines; an axis without gridlines gets
  // pattern 0 alone.
  NodeMngr_Node *lines[2] = {axis, firstChild(axis, majorGridlines)};
  for (int32_t index = 0; index < 2; index++) {
    if (index == 1 && lines[1] == nullptr) break;
    // Set afresh on each turn, so a colour read for the axis line does not carry over to the
    // gridlines.
    Edr_Style_Color line = standardColour(kOpaqueBlack);
    Edr_Style_Color fill = standardColour(kOpaqueBlack);
    Escher_GradientDesc *gradient = nullptr;
    long err = getColourProperties(&line, &fill, &gradient, lines[index], chart, 0);
    if (err == 0) err = addPattern(chart->document, axisconfig, index, &fill, gradient, &line);
    freeGradient(gradient);
    if (err != 0) return err;
  }
  return 0;
}

// An axis configuration element under the chart group whose rule holds the text defaults of node.
long addAxisElement(Drawingml_Chart *chart, NodeMngr_Node *textNode, Edr_Object **element) {
  // When the rule fails, *element is already set, so callers release the handle on failure too.
  long err = addElement(chart->document, chart->chartGroup, Edr_Chart_Element_AxisConfig, element);
  if (err != 0) return err;
  return setNewRule(chart->document, *element,
                    [&](Edr_StyleRule *rule) { return getDefRprAttributes(rule, textDefaults(textNode)); });
}

double displayUnitDivisor(NodeMngr_Node *units, bool *present) {
  struct Unit {
    const char *name;
    double divisor;
  };
  static constexpr Unit kUnits[] = {{"trillions", 1e12},   {"billions", 1e9},   {"hundredMillions", 1e8},
                                    {"tenMillions", 1e7},  {"millions", 1e6},   {"hundredThousands", 1e5},
                                    {"tenThousands", 1e4}, {"thousands", 1000}, {"hundreds", 100}};
  *present = false;
  if (units == nullptr) return 0;
  // A built-in unit wins over a custom one. "millions" gives 1e6, and an element without a name
  // counts as thousands.
  if (NodeMngr_Node *builtIn = NodeMngr_findChildNode(units, builtInUnit); builtIn != nullptr) {
    const char *name = attr(builtIn, "val");
    if (name == nullptr) {
      *present = true;
      return 1000;
    }
    for (const Unit &unit : kUnits)
      if (std::strcmp(unit.name, name) == 0) {
        *present = true;
        return unit.divisor;
      }
    // An unknown name leaves *present false, so the caller writes no divisor and the values stay
    // undivided.
    return 0;
  }
  if (const char *custom = childVal(units, custUnit); custom != nullptr) {
    *present = true;
    return doubleOf(custom, 0);
  }
  return 0;
}

// Writes flags, format, base, minimum, maximum, unit and divisor in that order, leaving out those
// that do not apply. The items carry no names, so the order must match the flags.
long addChartStandardAxisConfig(Drawingml_Chart *chart, NodeMngr_Node *axis, int isX) {
  Edr *document = chart->document;
  uint32_t flags = getTickAndLabelConfig(axis);
  if (isX) {
    flags |= kScatterX;
  } else {
    const char *position = childVal(axis, axPos);
    // The first letter is enough to tell the sides apart; left and bottom are the unmarked case.
    if (position != nullptr && (position[0] == 't' || position[0] == 'r')) flags |= kAxisAtTopOrRight;
    // An axis shared with an earlier group keeps its scale alone.
    if (hasId(chart, chart->valueAxisId)) flags = 0;
  }
  NodeMngr_Node *scale = firstChild(axis, scaling);
  double base = 10;
  bool logarithmic = false;
  if (NodeMngr_Node *logNode = firstChild(scale, logBase); logNode != nullptr) {
    base = doubleOf(attr(logNode, "val"), 10);
    // A base below 2 leaves the axis linear. That also keeps log(base) above 0 in the division
    // further down.
    logarithmic = base >= 2;
  }
  if (logarithmic) flags |= kLogarithmic;
  auto limit = [&](NodeMngr_Node *node, uint32_t automatic, double *value) {
    const char *text = attr(node, "val");
    *value = doubleOf(text, 0);
    // A limit that is missing becomes automatic. So does one of 0 or less on a logarithmic axis,
    // since it has no logarithm.
    if (node == nullptr || (logarithmic && *value <= 0)) flags |= automatic;
  };
  double minimum = 0, maximum = 0, unit = 0;
  limit(firstChild(scale, min), kAutoMin, &minimum);
  limit(firstChild(scale, max), kAutoMax, &maximum);
  if (is(childVal(scale, orientation), "maxMin")) flags |= kReversed;
  limit(firstChild(axis, majorUnit), kAutoUnit, &unit);
  bool divided = false;
  const double divisor = displayUnitDivisor(firstChild(axis, dispUnits), &divided);
  if (divided) flags |= kDisplayUnits;
  char16_t *format = nullptr;
  const char *code = nullptr;
  // The flag is set only once the conversion has worked, so a failed one gives an axis without a
  // format rather than a flag with no string behind it.
  if (getStrAttr(&code, axis, numFmt, "formatCode") && (format = utf8ToUnicode(code)) != nullptr) flags |= kHasFormat;
  Edr_Object *element = nullptr;
  long err = addAxisElement(chart, axis, &element);
  // The flags are complete by now and go first. kAxisAtTopOrRight is the top bit, so the number
  // may turn negative, but the bits are kept.
  if (err == 0) err = Edr_Chart_appendObjectLength(document, element, kContent, static_cast<int32_t>(flags));
  if (err == 0 && format != nullptr) err = Edr_Chart_appendObjectString(document, element, kContent, format);
  // On a logarithmic axis limits and unit are stored as exponents: with base 10, a maximum of 1000
  // becomes 3 and a unit of 10 becomes 1. The limits that reach this are above 0, because limit
  // marked the others automatic.
  auto scaled = [&](double value) { return logarithmic ? std::log(value) / std::log(base) : value; };
  if (err == 0 && logarithmic) err = Edr_Chart_appendObjectDouble(document, element, kContent, base);
  if (err == 0 && (flags & kAutoMin) == 0)
    err = Edr_Chart_appendObjectDouble(document, element, kContent, scaled(minimum));
  if (err == 0 && (flags & kAutoMax) == 0)
    err = Edr_Chart_appendObjectDouble(document, element, kContent, scaled(maximum));
  if (err == 0 && (flags & kAutoUnit) == 0)
    err = Edr_Chart_appendObjectDouble(document, element, kContent, scaled(unit));
  if (err == 0 && divided) err = Edr_Chart_appendObjectDouble(document, element, kContent, divisor);
  if (err == 0) err = addChartAxisLinePatterns(chart, element, axis);
  Pal_Mem_free(format);
  if (element != nullptr) Edr_Obj_releaseHandle(document, element);
  return err;
}

// The value or X axis of the plot area's first scatter chart: only the first two c:valAx are tried.
NodeMngr_Node *GetValueCatAxisNode(NodeMngr_Node *plotAreaNode, int second) {
  NodeMngr_Node *scatter = firstChild(plotAreaNode, scatterChart);
  if (scatter == nullptr) return nullptr;
  NodeMngr_Node *ids[2] = {nullptr, nullptr};
  int found = 0;
  // The first c:axId names the X axis and the second the Y axis; with fewer than two there is no
  // telling which is which.
  for (uint32_t i = 0; i < scatter->childCount && found < 2; i++)
    if (scatter->children[i]->tagId == axId) ids[found++] = scatter->children[i];
  if (found < 2) return nullptr;
  const char *idText = attr(ids[second ? 1 : 0], "val");
  if (idText == nullptr) return nullptr;
  const int32_t id = intOf(idText, 0);
  NodeMngr_Node *axes[2] = {nullptr, nullptr};
  found = 0;
  for (uint32_t i = 0; i < plotAreaNode->childCount && found < 2; i++)
    if (plotAreaNode->children[i]->tagId == valAx) axes[found++] = plotAreaNode->children[i];
  if (axes[0] == nullptr) return nullptr;
  const char *firstId = childVal(axes[0], axId);
  if (firstId == nullptr) return nullptr;
  if (intOf(firstId, 0) == id) return axes[0];
  const char *secondId = childVal(axes[1], axId);
  return secondId != nullptr && intOf(secondId, 0) == id ? axes[1] : nullptr;
}

// Changes *flags in place, so it must run before the flags are appended to the element. Clearing
// the label bits first also removes the tick flags that share them.
long getPieChartLabelConfig(Drawingml_Chart *chart, NodeMngr_Node *pie, Edr_Object *axisconfig, uint32_t *flags) {
  *flags = (*flags & ~(kPieLabels | kPieLabelBits)) | kPieLabels;
  NodeMngr_Node *firstSeries = firstChild(pie, ser);
  // When the pie has a series, that series' labels alone count; the labels of the chart group are
  // used only if there is no series.
  NodeMngr_Node *labels = firstSeries != nullptr ? firstChild(firstSeries, dLbls) : firstChild(pie, dLbls);
  if (labels == nullptr) return 0;
  struct Shown {
    uint32_t tag, bit;
  };
  // With values and percentages shown, 0x100000 and 0x400000 join 0x800 to make 0x500800, before
  // any position bit.
  for (Shown shown :
       {Shown{showCatName, kPieShowCategories}, Shown{showVal, kPieShowValues}, Shown{showPercent, kPieShowPercent}}) {
    int on = 0;
    if (getBoolAttr(&on, labels, shown.tag, 0) && on) *flags |= shown.bit;
  }
  const char *position = childVal(labels, dLblPos);
  if (is(position, "bestFit")) *flags |= 0x800000;
  if (is(position, "ctr")) *flags |= 0x1000000;
  if (is(position, "outEnd")) *flags |= 0x2000000;
  if (is(position, "inEnd")) *flags |= 0x4000000;
  Edr_StyleRule *rule = nullptr;
  long err = Edr_StyleRule_create(&rule);
  if (err == 0) err = getDefRprAttributes(rule, textDefaults(labels));
  // An empty rule would add nothing, so it is destroyed and err, here 0, is returned. A rule with
  // content is handed to setRule and not touched again.
  if (err != 0 || Edr_StyleRule_isEmpty(rule)) {
    Edr_StyleRule_destroy(rule);
    return err;
  }
  return setRule(chart->document, axisconfig, rule);
}

// -------------------------------------------------------------------------------------------------------
// Series.

// A copy of the formula node's text with "=" in front and doubled apostrophes made single, as a reference
// element.
long addCellReference(Edr *document, Edr_Object *parent, const NodeMngr_Node *formula) {
  char16_t *text = ownTextUnicode(formula);
  if (text == nullptr) return kNoMemory;
  if (text[0] != u'=') {
    const size_t length = ustrlen(text);
    // Two units more than the text, for "=" and the terminator. "Sheet1!$A$1" has 11, so 13 are
    // allocated and the 12 copied below include its terminator.
    auto *prefixed = static_cast<char16_t *>(Pal_Mem_malloc((length + 2) * sizeof(char16_t)));
    if (prefixed == nullptr) {
      Pal_Mem_free(text);
      return kNoMemory;
    }
    prefixed[0] = u'=';
    std::memcpy(prefixed + 1, text, (length + 1) * sizeof(char16_t));
    Pal_Mem_free(text);
    text = prefixed;
  }
  // A sheet name such as 'It''s' is quoted with its apostrophe doubled; this turns it into 'It's'.
  // The result is a new string, so the old one is freed at once.
  char16_t *single = Ustring_replace(text, u"''", u"'");
  Pal_Mem_free(text);
  if (single == nullptr) return kNoMemory;
  Edr_Object *reference = nullptr;
  long err = addElement(document, parent, Edr_Chart_Element_Reference, &reference);
  if (err == 0)
    err = Edr_Primitive_text(document, reference, Edr_InsertPosition_LastChild, nullptr, single, ustrlen(single));
  Pal_Mem_free(single);
  if (reference != nullptr) Edr_Obj_releaseHandle(document, reference);
  return err;
}

// The series' c:idx, with -1 as fallback; it goes along with the save data of the series, its name
// and its categories.
int32_t seriesIndex(NodeMngr_Node *series) { return intOf(childVal(series, idx), -1); }

long addChartSeriesName(const Drawingml_Chart *chart, Edr *document, Edr_Object *series, NodeMngr_Node *ser,
                        int32_t number) {
  Edr_Object *name = nullptr;
  long err = addElement(document, series, Edr_Chart_Element_SeriesName, &name);
  if (err != 0) return err;
  NodeMngr_Node *text = firstChild(ser, tx);
  NodeMngr_Node *literal = nullptr;
  // The name is looked for in the first cached or literal point, then in a c:v directly under
  // c:tx, and last made up from the number.
  if (NodeMngr_Node *cache = firstCache(text); cache != nullptr) {
    NodeMngr_Node *value = path(cache, {pt, v});
    if (value != nullptr && value->text != nullptr) literal = value;
  }
  if (literal == nullptr) {
    NodeMngr_Node *value = firstChild(text, v);
    if (value != nullptr && value->text != nullptr) literal = value;
  }
  uint32_t atom = 0;
  // An empty name counts as none. number is the position plus one, so the first unnamed series is
  // called "Series1".
  if (literal != nullptr && !ownText(literal).empty()) {
    char16_t *wide = ownTextUnicode(literal);
    err = wide == nullptr ? kNoMemory : Edr_Dict_addString(document, wide, &atom);
    Pal_Mem_free(wide);
  } else {
    char numbered[32];
    std::snprintf(numbered, sizeof numbered, "Series%d", number);
    err = Edr_Dict_addCharString(document, numbered, &atom);
  }
  // The text is not stored on the element itself: it sits in the document's dictionary, and the
  // element carries its id as group id.
  if (err == 0) err = Edr_Obj_setGroupId(document, name, atom);
  if (err == 0 && keepsSaveData(chart)) err = attachSaveData(document, name, nullptr, seriesIndex(ser));
  if (NodeMngr_Node *formula = path(text, {strRef, f});
      err == 0 && keepsSaveData(chart) && formula != nullptr && formula->text != nullptr)
    err = addCellReference(document, name, formula);
  Edr_Obj_releaseHandle(document, name);
  return err;
}

// Reads an unsigned decimal index.
bool readIndex(const char *text, uint32_t *out) {
  // A leading digit is required, which turns away a missing or empty text, signs and leading
  // spaces. Reading then ends at the first character that is not a digit.
  if (text == nullptr || *text < '0' || *text > '9') return false;
  uint64_t value = 0;
  for (const char *p = text; *p >= '0' && *p <= '9'; p++) {
    value = value * 10 + static_cast<uint64_t>(*p - '0');
    // Tested after each digit, so value stays below ten times UINT32_MAX plus ten and cannot
    // overflow its 64 bits.
    if (value > UINT32_MAX) return false;
  }
  *out = static_cast<uint32_t>(value);
  return true;
}

// The values of the first cache, each at its position: positions no point names hold 0.0. A point that
// cannot be read, goes back or lies past the most points ends the values; the chart keeps those read.
long addSeriesValues(Drawingml_Chart *chart, Edr_Object *series, NodeMngr_Node *ser) {
  Edr *document = chart->document;
  // Scatter and bubble series keep their values in c:yVal instead of c:val.
  NodeMngr_Node *values = firstChild(ser, val);
  if (values == nullptr) values = firstChild(ser, yVal);
  long err = 0;
  if (NodeMngr_Node *cache = firstCache(values); cache != nullptr) {
    // Positions stop at the cache's point count when it gives one, else at the most points a series holds.
    const int32_t declared = intOf(childVal(cache, ptCount), 0);
    const uint32_t end = declared > 0 && static_cast<uint32_t>(declared) < kMaxChartPoints
                             ? static_cast<uint32_t>(declared)
                             : kMaxChartPoints;
    // The next position to write. Points 0 and 3 produce a value, two zeros and a value, and leave
    // this at 4; a repeated index falls below it and ends the loop.
    uint32_t expected = 0;
    for (uint32_t i = 0; i < cache->childCount && err == 0; i++) {
      NodeMngr_Node *point = cache->children[i];
      if (point->tagId != pt) continue;
      NodeMngr_Node *value = firstChild(point, v);
      uint32_t position = 0;
      if (value == nullptr || value->text == nullptr || !readIndex(attr(point, "idx"), &position) ||
          position < expected || position >= end)
        break;
      // A point costs its gap as well as itself: with expected at 1, position 3 costs 3. The whole
      // cost is checked before anything is written, so a far index cannot fill the document with
      // zeros beyond the budget.
      if (chart->pointBudget < static_cast<int64_t>(position - expected) + 1) break;
      chart->pointBudget -= static_cast<int64_t>(position - expected) + 1;
      for (; expected < position && err == 0; expected++)
        err = Edr_Chart_appendObjectDouble(document, series, kContent, 0.0);
      if (err == 0) err = Edr_Chart_appendObjectDouble(document, series, kContent, doubleOf(value->text, 0));
      expected = position + 1;
    }
  }
  if (err == 0 && keepsSaveData(chart)) err = attachSaveData(document, series, nullptr, seriesIndex(ser));
  if (NodeMngr_Node *formula = path(values, {numRef, f});
      err == 0 && keepsSaveData(chart) && formula != nullptr && formula->text != nullptr)
    err = addCellReference(document, series, formula);
  return err;
}

long addChartCategoryValues(Drawingml_Chart *chart, Edr_Object *series, NodeMngr_Node *ser) {
  Edr *document = chart->document;
  NodeMngr_Node *categories = firstChild(ser, cat);
  // Scatter and bubble series keep their categories in c:xVal.
  if (categories == nullptr) categories = firstChild(ser, xVal);
  if (categories == nullptr) return 0;
  char16_t *format = nullptr;
  // A format comes back only when the cache has a c:formatCode, and it is what later decides
  // between numbers and text. Both results belong to this function and are released at its end.
  NodeMngr_ChildIterator *points = getPtIterator(categories, &format);
  Edr_Object *element = nullptr;
  long err = addElement(document, series, Edr_Chart_Element_Category, &element);
  if (err == 0 && keepsSaveData(chart)) err = attachSaveData(document, element, nullptr, seriesIndex(ser));
  NodeMngr_Node *reference = firstChild(categories, strRef);
  if (reference == nullptr) reference = firstChild(categories, numRef);
  NodeMngr_Node *formula = firstChild(reference, f);
  const bool referenced = formula != nullptr && formula->text != nullptr;
  const bool textlessEnds = chart->rules != nullptr && chart->rules->textlessCategoryEnds != 0;
  // Categories written as literals are taken over only under the rule for them. Without a
  // reference or that rule, the category element is still created but receives no points.
  if (err == 0 && (referenced || (chart->rules != nullptr && chart->rules->literalCategories != 0))) {
    if (referenced && keepsSaveData(chart)) err = addCellReference(document, element, formula);
    for (NodeMngr_Node *point = points != nullptr ? NodeMngr_getNext(points) : nullptr; point != nullptr && err == 0;
         point = NodeMngr_getNext(points)) {
      NodeMngr_Node *value = firstChild(point, v);
      // A point without c:v ends the list. An empty c:v ends it only under the rule
      // textlessCategoryEnds.
      if (value == nullptr || (value->text == nullptr && textlessEnds)) break;
      if (format != nullptr) {
        err = Edr_Chart_appendObjectDouble(document, element, kContent, doubleOf(value->text, 0));
      } else {
        char16_t *wide = ownTextUnicode(value);
        err = wide == nullptr ? kNoMemory : Edr_Chart_appendObjectString(document, element, kContent, wide);
        Pal_Mem_free(wide);
      }
    }
  }
  NodeMngr_destroyChildIterator(points);
  Pal_Mem_free(format);
  if (element != nullptr) Edr_Obj_releaseHandle(document, element);
  return err;
}

// True when at least one c:dPt has shape properties; addChartSeries then writes a colour list even
// for a series without colours of its own.
bool checkPointColor(NodeMngr_Node *ser) {
  for (uint32_t i = 0; i < ser->childCount; i++)
    if (ser->children[i]->tagId == dPt && NodeMngr_findChildNode(ser->children[i], spPr) != nullptr) return true;
  return false;
}

// Under the rules that say so, a point's own fill becomes its palette colour and the palette is set on the
// chart again; that setting is not checked, as the point keeps its colour all the same.
void takeIntoPalette(Drawingml_Chart *chart, uint32_t n, const Edr_Style_Color &fill) {
  ChartPalette *palette = chart->palette;
  if (chart->rules == nullptr || chart->rules->pointColoursInPalette == 0 || palette == nullptr) return;
  // Points past the end of the palette have no entry to replace, and the palette is not extended
  // for them.
  if (n >= static_cast<uint32_t>(palette->count)) return;
  Edr_Style_Color &entry = palette->colours[n];
  // An equal colour returns early, which spares setting the whole palette again for each such
  // point.
  if (entry.r == fill.r && entry.g == fill.g && entry.b == fill.b && entry.a == fill.a) return;
  entry = fill;
  (void)applyPalette(chart, *palette);
}

// What a c:dPt says of one point's colours.
struct PointRecord {
  // These point into the parsed tree and are not owned. Null means that the point does not set
  // that part.
  NodeMngr_Node *fill;
  NodeMngr_Node *line;
  // Holds the shape properties around the gradient, not the gradient node, because readGradient is
  // given the properties.
  NodeMngr_Node *gradient;
};

// Works in two passes. The c:dPt elements may be sparse and in any order, so they are first sorted
// into an array by index; then one colour element is written for each point from 0 up, as the
// position in the list is what ties a colour to its point.
long addPointColors(Edr *document, NodeMngr_Node *ser, Drawingml_Chart *chart, Edr_Object *colourList,
                    const Edr_Style_Color *seriesLine, const Edr_Style_Color *seriesFill,
                    const Escher_GradientDesc *seriesGradient) {
  const MainTags &a = mainTags();
  // Built once from the series' gradient and used for each point that has neither a fill nor a
  // gradient of its own.
  Edr_Style_Gradient *shared = nullptr;
  long err = makeGradient(seriesGradient, &shared);
  if (err != 0) return err;
  int64_t wanted = getSeriesLen(ser);
  // Held to the remaining budget before the array is allocated, so the series length alone does
  // not set its size.
  const uint32_t count = static_cast<uint32_t>(wanted < chart->pointBudget ? wanted : chart->pointBudget);
  // Zeroed memory makes each record start out empty. At least one record is asked for, so that a
  // null result means a lack of memory and not an empty series.
  auto *points = static_cast<PointRecord *>(Pal_Mem_calloc(count > 0 ? count : 1, sizeof(PointRecord)));
  if (points == nullptr) {
    Edr_Style_Gradient_destroy(shared);
    return kNoMemory;
  }
  for (uint32_t i = 0; i < ser->childCount; i++) {
    NodeMngr_Node *point = ser->children[i];
    NodeMngr_Node *properties = point->tagId == dPt ? NodeMngr_findChildNode(point, spPr) : nullptr;
    const char *index = childVal(point, idx);
    if (properties == nullptr || index == nullptr) continue;
    const int32_t n = intOf(index, -1);
    if (n < 0 || static_cast<uint32_t>(n) >= count) continue;
    PointRecord &record = points[static_cast<uint32_t>(n)];
    // When two c:dPt name the same index, the later one replaces only the parts it gives itself.
    if (NodeMngr_Node *fill = NodeMngr_findChildNode(properties, a.solidFill); fill != nullptr) record.fill = fill;
    if (NodeMngr_Node *line = path(properties, {a.ln, a.solidFill}); line != nullptr) record.line = line;
    if (NodeMngr_Node *gradient = NodeMngr_findChildNode(properties, a.gradFill); gradient != nullptr)
      record.gradient = properties;
  }
  // Each colour element spends one point of the budget that addSeriesValues draws on afterwards.
  // err is tested first, so a failure spends nothing more.
  for (uint32_t n = 0; n < count && err == 0 && spendPoint(chart); n++) {
    const PointRecord &record = points[n];
    Edr_Object *colour = nullptr;
    err = addElement(document, colourList, Edr_Chart_Element_Colour, &colour);
    if (err != 0) break;
    Edr_Style_Color *fill = nullptr;
    Edr_Style_Color *line = nullptr;
    Escher_GradientDesc *gradient = nullptr;
    // Every point starts with the colours of the series and swaps in what its record gives.
    const Edr_Style_Color *useFill = seriesFill;
    const Edr_Style_Color *useLine = seriesLine;
    const Escher_GradientDesc *useGradient = seriesGradient;
    const Edr_Style_Gradient *model = shared;
    if (record.fill != nullptr) {
      err = getOptionalColour(&fill, record.fill, chart);
      useFill = fill;
      // The shared gradient belongs to the series' fill and would compete with the point's own
      // colour.
      model = nullptr;
      if (err == 0 && fill != nullptr) takeIntoPalette(chart, n, *fill);
    }
    if (err == 0 && record.line != nullptr) {
      err = getOptionalColour(&line, record.line, chart);
      useLine = line;
    }
    if (err == 0 && record.gradient != nullptr) {
      err = readGradient(chart, record.gradient, &gradient);
      useGradient = gradient;
      model = nullptr;
    }
    if (err == 0)
      err = setNewRule(document, colour, [&](Edr_StyleRule *rule) {
        return Edr_Chart_configureObjectStrokeAndFill(rule, useLine, useFill, useGradient, model, nullptr);
      });
    Pal_Mem_free(fill);
    Pal_Mem_free(line);
    freeGradient(gradient);
    Edr_Obj_releaseHandle(document, colour);
  }
  Pal_Mem_free(points);
  Edr_Style_Gradient_destroy(shared);
  return err;
}

// 1 and the marker kind of a symbol, else 0.
int getMarkerType(int32_t *kind, const char *symbol) {
  struct Symbol {
    const char *name;
    int32_t kind;
  };
  static constexpr Symbol kSymbols[] = {{"diamond", Edr_Chart_Marker_Diamond},   {"square", Edr_Chart_Marker_Square},
                                        {"triangle", Edr_Chart_Marker_Triangle}, {"x", Edr_Chart_Marker_X},
                                        {"picture", Edr_Chart_Marker_X},         {"star", Edr_Chart_Marker_Star},
                                        {"circle", Edr_Chart_Marker_Circle},     {"plus", Edr_Chart_Marker_Plus},
                                        {"dot", Edr_Chart_Marker_Dot},           {"dash", Edr_Chart_Marker_Dash},
                                        {"auto", Edr_Chart_Marker_Automatic}};
  // No symbol at all means an automatic marker. A name missing from the table, such as "none",
  // returns 0, and addMarker then writes no marker.
  if (symbol == nullptr) {
    *kind = Edr_Chart_Marker_Automatic;
    return 1;
  }
  for (const Symbol &s : kSymbols)
    if (std::strcmp(s.name, symbol) == 0) {
      *kind = s.kind;
      return 1;
    }
  return 0;
}

long addMarker(Edr *document, Edr_Object *series, NodeMngr_Node *ser, const Edr_Style_Color &defaultColour,
               Drawingml_Chart *chart, int32_t style) {
  NodeMngr_Node *markerNode = firstChild(ser, marker);
  int32_t kind = 0;
  if (!getMarkerType(&kind, childVal(markerNode, symbol))) return 0;
  Edr_Style_Color colour = defaultColour;
  // Without a solid fill on the marker itself, the colour passed in by addChartSeries stands.
  if (path(markerNode, {spPr, mainTags().solidFill}) != nullptr) {
    long err = getColourProperties(nullptr, &colour, nullptr, markerNode, chart, style);
    if (err != 0) return err;
  }
  Edr_Object *element = nullptr;
  long err = addElement(document, series, Edr_Chart_Element_Marker, &element);
  if (err != 0) return err;
  err = setNewRule(document, element,
                   [&](Edr_StyleRule *rule) { return Edr_Chart_configureObjectAsMarker(rule, kind, &colour); });
  Edr_Obj_releaseHandle(document, element);
  return err;
}

}  // namespace

namespace drml_chart {

// The iterator must be destroyed and *format freed by the caller. Without cached or literal data
// the iterator is null; *format is null unless the cache gives a format code.
NodeMngr_ChildIterator *getPtIterator(NodeMngr_Node *node, char16_t **format) {
  if (format != nullptr) *format = nullptr;
  NodeMngr_Node *cache = firstCache(node);
  if (cache == nullptr) return nullptr;
  if (format != nullptr) {
    NodeMngr_Node *code = NodeMngr_findChildNode(cache, formatCode);
    if (code != nullptr && code->text != nullptr) *format = ownTextUnicode(code);
  }
  return NodeMngr_createChildIterator(cache, pt);
}

long addChartValueAxisConfig(Drawingml_Chart *chart, NodeMngr_Node *, NodeMngr_Node *plotAreaNode, int32_t chartType) {
  NodeMngr_Node *axis = nullptr;
  const int32_t id = chart->valueAxisId;
  if (chartType == Edr_Chart_Type_Scatter) {
    axis = GetValueCatAxisNode(plotAreaNode, 1);
  } else if (id != 0) {
    // Neighbouring chart groups often share an axis; when the last one written has the same id,
    // there is nothing to add.
    if (chart->emittedAxisCount > 0 && chart->emittedAxes[chart->emittedAxisCount - 1] == id) return 0;
    NodeMngr_Node *found = nullptr;
    for (uint32_t i = 0; i < plotAreaNode->childCount && found == nullptr; i++) {
      NodeMngr_Node *candidate = plotAreaNode->children[i];
      if (candidate->tagId == valAx && intOf(childVal(candidate, axId), 0) == id &&
          childVal(candidate, axId) != nullptr)
        found = candidate;
    }
    // A deleted axis is left out once the chart has a value axis. The chart's first group cannot
    // do without one, so there the first c:valAx is used instead.
    if (found != nullptr && trueText(childVal(found, deleted))) {
      if (chart->emittedAxisCount > 0) return 0;
      found = nullptr;
    }
    axis = found != nullptr ? found : NodeMngr_findChildNode(plotAreaNode, valAx);
  } else {
    axis = NodeMngr_findChildNode(plotAreaNode, valAx);
  }
  if (axis == nullptr) return kNoAxis;
  long err = addChartStandardAxisConfig(chart, axis, 0);
  // Recorded only after the axis is written. addChartStandardAxisConfig asks hasId about the same
  // id, and an earlier entry would make it drop this axis's labels and ticks.
  if (err == 0 && id != 0 && chart->emittedAxisCount < kChartMaxValueAxes)
    chart->emittedAxes[chart->emittedAxisCount++] = id;
  return err;
}

// The X axis of a scatter chart is a value axis too, so it goes through the same writer, told
// apart by kScatterX.
long addScatterCategoryAxisConfig(Drawingml_Chart *chart, NodeMngr_Node *, NodeMngr_Node *plotAreaNode, int32_t) {
  NodeMngr_Node *axis = GetValueCatAxisNode(plotAreaNode, 0);
  if (axis == nullptr) return kNoAxis;
  return addChartStandardAxisConfig(chart, axis, 1);
}

long addChartCategoryAxisConfig(Drawingml_Chart *chart, NodeMngr_Node *firstSeries, NodeMngr_Node *plotAreaNode,
                                int32_t) {
  Edr *document = chart->document;
  NodeMngr_Node *axis = firstChild(plotAreaNode, catAx);
  uint32_t flags = (is(childVal(firstChild(axis, scaling), orientation), "maxMin") ? kReversed : 0) | kCategoryAxis;
  // A plot area without c:catAx, such as a pie's, has a null axis here and gets the flags of
  // kMissingAxis.
  flags |= getTickAndLabelConfig(axis);
  char16_t *format = nullptr;
  // Only the format code of the first series' categories is wanted, so the iterator is destroyed
  // at once.
  NodeMngr_destroyChildIterator(getPtIterator(firstChild(firstSeries, cat), &format));
  if (format != nullptr) flags |= kHasFormat;
  Edr_Object *element = nullptr;
  long err = addAxisElement(chart, axis, &element);
  NodeMngr_Node *pie = firstChild(plotAreaNode, pieChart);
  if (pie == nullptr) pie = firstChild(plotAreaNode, pie3DChart);
  // Must come before the flags are appended, because for a pie it replaces the tick bits with
  // label bits.
  if (err == 0 && pie != nullptr) err = getPieChartLabelConfig(chart, pie, element, &flags);
  if (err == 0) err = Edr_Chart_appendObjectLength(document, element, kContent, static_cast<int32_t>(flags));
  if (err == 0 && format != nullptr) err = Edr_Chart_appendObjectString(document, element, kContent, format);
  if (err == 0) err = addChartAxisLinePatterns(chart, element, axis);
  Pal_Mem_free(format);
  if (element != nullptr) Edr_Obj_releaseHandle(document, element);
  return err;
}

// Takes one point from the budget that all series of the chart share, and returns false once it is
// used up.
bool spendPoint(Drawingml_Chart *chart) {
  if (chart->pointBudget <= 0) return false;
  chart->pointBudget--;
  return true;
}

// The smaller of the declared count and the highest cached index plus one: a count of 1000000 over
// points 0 to 4 gives 5, and a count of 3 over points 0 to 9 gives 3. A series without a number
// cache under c:val has length 0.
int32_t getSeriesLen(NodeMngr_Node *ser) {
  NodeMngr_Node *cache = path(ser, {val, numRef, numCache});
  NodeMngr_Node *count = path(cache, {ptCount});
  const char *text = count != nullptr ? NodeMngr_findXmlAttrValueNoNs("val", count) : nullptr;
  const int32_t n = intOf(text, 0);
  if (n <= 0) return 0;
  // A count past the points the cache holds sizes nothing: lists end after the highest index present.
  uint32_t highest = 0;
  // cache cannot be null here, since a positive count was read from a child of it.
  for (uint32_t i = 0; i < cache->childCount; i++) {
    uint32_t position = 0;
    if (cache->children[i]->tagId == pt && readIndex(attr(cache->children[i], "idx"), &position) &&
        position < kMaxChartPoints && position + 1 > highest)
      highest = position + 1;
  }
  const uint32_t bounded = std::min(static_cast<uint32_t>(n), highest);
  return static_cast<int32_t>(bounded);
}

long addDataLabels(Edr *document, Drawingml_Chart *chart, Edr_Object *parent, NodeMngr_Node *node,
                   const char16_t *defaultFormat) {
  NodeMngr_Node *labels = firstChild(node, dLbls);
  if (labels == nullptr) return 0;
  Edr_Object *element = nullptr;
  long err = addElement(document, parent, Edr_Chart_Element_DataLabels, &element);
  if (err != 0) return err;
  // A failure here is kept in err and stops the appends further down, while the cleanup still
  // runs.
  err = addTextProps(document, chart, element, labels);
  int deleted = 0;
  getBoolAttr(&deleted, labels, drml_chart::deleted, 1);
  struct Bit {
    uint32_t tag, bit;
  };
  // Gathers what the labels show, one bit for each kind: values and series names together give
  // 0x20 + 0x10 = 0x30.
  int32_t content = 0;
  for (Bit b : {Bit{showBubbleSize, 0x1}, Bit{showCatName, 0x2}, Bit{showLegendKey, 0x4}, Bit{showPercent, 0x8},
                Bit{showSerName, 0x10}, Bit{showVal, 0x20}, Bit{showLeaderLines, 0x40}}) {
    int on = 0;
    if (getBoolAttr(&on, labels, b.tag, 1) && on) content |= static_cast<int32_t>(b.bit);
  }
  // The stored position is the place in this table plus one, so "outEnd" is 7 and 0 is left to
  // mean no position.
  static constexpr const char *kPositions[] = {"bestFit", "b", "ctr", "inBase", "inEnd", "l", "outEnd", "r", "t"};
  int32_t position = 0;
  if (const char *where = childVal(labels, dLblPos); where != nullptr)
    for (int32_t i = 0; i < 9; i++)
      if (std::strcmp(where, kPositions[i]) == 0) position = i + 1;
  char16_t *ownFormat = nullptr;
  const char *code = nullptr;
  if (getStrAttr(&code, labels, numFmt, "formatCode")) ownFormat = utf8ToUnicode(code);
  // The labels' own number format goes before the one the caller passes in, which stays the
  // caller's to free.
  const char16_t *format = ownFormat != nullptr ? ownFormat : defaultFormat;
  // The header tells which items follow it. Labels showing values at "outEnd", not deleted and
  // without a format, give 0x2 + 0x4 = 6, followed by 0x20 and 7.
  const int32_t header =
      (deleted ? 0x1 : 0) | (content != 0 ? 0x2 : 0) | (position != 0 ? 0x4 : 0) | (format != nullptr ? 0x8 : 0);
  if (err == 0) err = Edr_Chart_appendObjectNumber(document, element, kContent, header);
  if (err == 0 && deleted) err = Edr_Chart_appendObjectNumber(document, element, kContent, 1);
  if (err == 0 && content != 0) err = Edr_Chart_appendObjectNumber(document, element, kContent, content);
  if (err == 0 && position != 0) err = Edr_Chart_appendObjectNumber(document, element, kContent, position);
  if (err == 0 && format != nullptr) err = Edr_Chart_appendObjectString(document, element, kContent, format);
  Pal_Mem_free(ownFormat);
  Edr_Obj_releaseHandle(document, element);
  return err;
}

// Builds one series element. The order matters in two places: the chart type goes into the content
// before the values, and the colour list draws on the point budget before the values do.
long addChartSeries(Drawingml_Chart *chart, NodeMngr_Node *ser, int32_t index, int32_t chartType,
                    const ChartPalette &palette, int32_t style) {
  Edr *document = chart->document;
  const MainTags &a = mainTags();
  Edr_Object *series = nullptr;
  long err = addElement(document, chart->chartGroup, Edr_Chart_Element_Series, &series);
  if (err != 0) return err;
  NodeMngr_Node *properties = firstChild(ser, spPr);
  Edr_Style_Color *fill = nullptr;
  Edr_Style_Color *line = nullptr;
  Escher_GradientDesc *gradient = nullptr;
  // Each colour stays null when the series does not set it, which is how explicit colours are told
  // from palette ones below.
  err = getOptionalColour(&fill, firstChild(properties, a.solidFill), chart);
  if (err == 0) err = getOptionalColour(&line, path(properties, {a.ln, a.solidFill}), chart);
  if (err == 0 && properties != nullptr) err = readGradient(chart, properties, &gradient);
  const bool coloured = fill != nullptr || line != nullptr || gradient != nullptr;
  // A line series drawn with a gradient alone takes the gradient's first stop as its colour.
  Edr_Style_Color stopColour{};
  const Edr_Style_Color *seriesFill = fill;
  if (chartType == Edr_Chart_Type_Line && fill == nullptr && line == nullptr && gradient != nullptr) {
    stopColour = firstStopColour(gradient);
    seriesFill = &stopColour;
  }
  // With varying colours the pattern of the series is left out, even if it has colours; these
  // still reach the points through the colour list.
  if (err == 0 && coloured && chart->varyColours == 0) {
    // A line chart has nothing to fill, so without an explicit line colour its fill colour, or the
    // gradient's first stop, is passed as the line.
    if (chartType == Edr_Chart_Type_Line && line == nullptr)
      err = addPattern(document, series, -1, nullptr, gradient, seriesFill);
    else
      err = addPattern(document, series, -1, fill, gradient, line);
  } else if (err == 0 && !coloured) {
    switch (chartType) {
      case Edr_Chart_Type_Column:
      case Edr_Chart_Type_Stock:
      case Edr_Chart_Type_Bar:
      case Edr_Chart_Type_Area:
      case Edr_Chart_Type_Pie:
      case Edr_Chart_Type_Doughnut:
      case Edr_Chart_Type_FilledRadar: {
        // Filled shapes without colours of their own get a fully transparent outline; for the
        // remaining chart types no pattern is written.
        const Edr_Style_Color clear = rgba(0, 0, 0, 0);
        err = addPattern(document, series, -1, nullptr, nullptr, &clear);
        break;
      }
      default:
        break;
    }
  }
  Edr_StyleRule *rule = nullptr;
  if (err == 0) err = Edr_StyleRule_create(&rule);
  if (err == 0) err = setRule(document, series, rule);
  if (err == 0) err = addChartSeriesName(chart, document, series, ser, index + 1);
  // First item of the series' content. addSeriesValues appends the values to the same content and
  // so has to run later.
  if (err == 0) err = Edr_Chart_appendObjectNumber(document, series, kContent, chartType);
  char16_t *format = nullptr;
  if (NodeMngr_Node *code = path(ser, {val, numRef, numCache, formatCode}); code != nullptr && code->text != nullptr)
    format = ownTextUnicode(code);
  // The list is needed when a point or the series sets a colour. With a length of 0 it would be
  // empty, so it is left out.
  if (err == 0 && (checkPointColor(ser) || coloured) && getSeriesLen(ser) > 0) {
    Edr_Object *list = nullptr;
    err = addElement(document, series, Edr_Chart_Element_ColourList, &list);
    if (err == 0) err = addPointColors(document, ser, chart, list, line, seriesFill, gradient);
    if (list != nullptr) Edr_Obj_releaseHandle(document, list);
  }
  // Black remains only when the series has no fill and its index lies past the end of the palette.
  Edr_Style_Color markerColour = standardColour(kOpaqueBlack);
  if (seriesFill != nullptr)
    markerColour = *seriesFill;
  else if (index < palette.count)
    markerColour = palette.colours[index];
  if (err == 0) err = addMarker(document, series, ser, markerColour, chart, style);
  if (err == 0) err = addDataLabels(document, chart, series, ser, format);
  if (err == 0) err = addSeriesValues(chart, series, ser);
  if (err == 0) err = addChartCategoryValues(chart, series, ser);
  Pal_Mem_free(format);
  // seriesFill is not freed itself: it points either to this colour or to the local stopColour.
  Pal_Mem_free(fill);
  Pal_Mem_free(line);
  freeGradient(gradient);
  Edr_Obj_releaseHandle(document, series);
  return err;
}

}  // namespace drml_chart
