// A read chart as a tree of chart elements in the document model: the container and chart element, the
// plot area, title, type and 3-D settings, the axes with their patterns, every series with its name,
// marker, values, point patterns and categories, the axis titles and the legend. Positions of the plot
// area and legend are in 1/4000 of the chart; the order of the values appended is what chart layout reads.
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <utility>

#include "chart/references.h"
#include "compacttable/workbook.h"
#include "edr/chart.h"
#include "edr/edr.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/primitives.h"
#include "edr/privdata.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "excel/chart.h"
#include "excel/globals.h"
#include "excel/import.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "ssheet/palette.h"
#include "vml/escher_gradient.h"
#include "wasp/types.h"

namespace {

// Turns a chart record into elements of the document tree, either at once or after the sheets have
// been read. addChart makes the container and chart group, and addChartBody then appends the parts
// in a fixed order, passing a Build with the document, chart and size from step to step. Each step
// carries an error code forward and skips its remaining work once one is set, while Handle and
// Rule release what the step holds. Deferred charts wait in a list on the import context until
// Excel_finishCharts refreshes their data, builds them and frees them.
constexpr int32_t kContent = Edr_Style_PropertyType_Content;
constexpr int32_t kLargeFont = 15000;
// The two limits fit together: half of 30001 rounds down to 15000, so a font size taken as half
// the free space never exceeds kLargeFont.
constexpr int32_t kLargeSpace = 30001;
// The largest finite double marks an axis without a crossing value. It is compared exactly, so it
// must be stored unchanged.
constexpr double kNoCrossing = 1.7976931348623157e308;

// Holds one claimed object handle and releases it when the scope ends, on success or error.
// Releasing the handle does not remove the object from the tree. A copy would release the same
// handle twice, so pass it by reference.
struct Handle {
  Edr *doc;
  Edr_Object *object = nullptr;
  ~Handle() {
    if (object != nullptr) Edr_Obj_releaseHandle(doc, object);
  }
};

// Owns a style rule until setRule hands it to a group and clears the pointer. On every earlier
// exit the destructor still destroys it.
struct Rule {
  Edr_StyleRule *rule = nullptr;
  ~Rule() { Edr_StyleRule_destroy(rule); }
};

// What every step shares: the chart, its size and the document.
struct Build {
  Edr *doc;
  Excel_ImportContext *context;
  Chart *chart;
  Edr_Object *chartGroup;
  int64_t width, height;
  bool wholePlot;  // the plot position was all zero and stands for the whole chart
};

// Saturates instead of wrapping: a size of 3000000000 becomes 2147483647, not a negative number.
int32_t clamp32(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

Edr_Style_Color colourOf(Chart_Rgba c) {
  Edr_Style_Color colour{};
  // Red goes into the top byte and alpha into the lowest, so r 0x12, g 0x34, b 0x56, a 0xFF gives
  // 0x123456FF. The widening to 32 bits keeps the shift by 24 out of the sign bit of an int.
  Edr_Style_Color_setRgba(&colour, (uint32_t{c.r} << 24) | (uint32_t{c.g} << 16) | (uint32_t{c.b} << 8) | c.a);
  return colour;
}

// A line of pattern 5 draws nothing.
Edr_Style_Color lineColour(const Chart_LineFormat &line) {
  if (line.pattern == 5) {
    Edr_Style_Color none{};
    Edr_Style_Color_setRgba(&none, 0);
    return none;
  }
  return colourOf(line.colour);
}

// An area of pattern 0 fills nothing.
Edr_Style_Color fillColour(const Chart_AreaFormat &area) {
  if (area.pattern == 0) {
    Edr_Style_Color none{};
    Edr_Style_Color_setRgba(&none, 0);
    return none;
  }
  return colourOf(area.foreground);
}

// The gradient of a gel fill, as the Office Art fill properties it was read from describe it: false when the
// fill makes none (a solid, pattern, texture or picture fill) or its area fills nothing. The colours stay
// Office Art colour words, resolved against the chart's palette when the gradient is made.
bool gelGradient(const Chart_GelFrame *gel, bool areaFills, Escher_GradientDesc *d) {
  *d = Escher_GradientDesc{};
  // The descriptor is reset before this test, so a caller that reuses one variable for several
  // fills does not see values from the last. The test relies on the shade types lying in one
  // unbroken range of fill type numbers.
  if (gel == nullptr || !areaFills || gel->fillType < Escher_FillType_ShadeCenter ||
      gel->fillType > Escher_FillType_ShadeScale)
    return false;
  d->type = static_cast<int32_t>(gel->fillType);
  d->first.c.color = SSheet_Colour_toStyle(gel->foregroundColour);
  d->shadeType = gel->shadeType;
  // Under one-colour shading the back colour word is the shading's parameter and the back colour only
  // carries the back opacity.
  if ((gel->shadeType & Escher_ShadeType_OneColour) != 0) {
    d->oneColour = gel->backgroundColour;
    d->back.c.color.a = static_cast<uint8_t>(gel->backgroundOpacity);
  } else {
    d->back.c.color = SSheet_Colour_toStyle(gel->backgroundColour);
  }
  d->focus = static_cast<int32_t>(gel->focus);
  // A preset outside the known range is dropped and the descriptor keeps its initial value, so the
  // gradient falls back on its colours.
  if (gel->shadePreset >= Escher_GradientPreset_First && gel->shadePreset <= Escher_GradientPreset_Last)
    d->preset = static_cast<int32_t>(gel->shadePreset);
  if (d->type == Escher_FillType_ShadeCenter) {
    d->fillToRight = static_cast<int32_t>(gel->fillToRight);
    d->fillToBottom = static_cast<int32_t>(gel->fillToBottom);
  }
  // Reduces the angle to one of eight directions: 10 becomes 2.
  d->octant = static_cast<int32_t>(gel->angle % 8);
  return true;
}

long setRule(Build &b, Edr_Object *group, Rule &rule) {
  long err = Edr_Obj_setGroupAttrStyleRule(b.doc, group, rule.rule);
  // On success the group owns the rule, so the pointer is cleared to stop the destructor from
  // destroying it. That also leaves the Rule empty and ready for another create, which
  // addChartBody uses.
  if (err == 0) rule.rule = nullptr;
  return err;
}

long attachSaveData(Edr *doc, Edr_Object *group, int32_t value) {
  Edr_Chart_SaveData *data = Edr_Chart_SaveData_create(0, nullptr, value);
  if (data == nullptr) return Excel_Err_NoMemory;
  long err = Edr_Obj_setPrivData(doc, group, data, nullptr, Edr_Chart_SaveData_dump, Edr_Chart_SaveData_destroy);
  // The document takes over the data only when the call succeeds; otherwise it must be destroyed
  // here.
  if (err != 0) Edr_Chart_SaveData_destroy(data);
  return err;
}

// With a size of 8000, a part of 1000 gives 2000. The product is formed in 64 bits, before the
// division, so small parts are not rounded away and large sizes do not overflow 32 bits.
int32_t scaled(int64_t size, int64_t part) { return clamp32(size * part / 4000); }

// Turns the stored x, y, width and height into corners. In a chart 8000 wide, x 400 and width 3200
// give x0 = 800 and x1 = 800 + 6400 = 7200. Absolute extents keep the second corner from falling
// before the first.
BoundingBox plotBox(const Build &b) {
  const uint32_t *p = b.chart->primary.position;
  BoundingBox box{};
  box.x0 = scaled(b.width, p[0]);
  box.y0 = scaled(b.height, p[1]);
  box.x1 = clamp32(int64_t{box.x0} + std::llabs(scaled(b.width, p[2])));
  box.y1 = clamp32(int64_t{box.y0} + std::llabs(scaled(b.height, p[3])));
  return box;
}

// A text element (title or axis title) of the box, alignment, size, rotation, colour and text.
long addText(Build &b, int32_t type, const BoundingBox &box, uint16_t align, int32_t fontSize, int32_t rotation,
             const Chart_Text &text) {
  Handle element{b.doc};
  long err = Edr_Chart_addObject(b.doc, b.chartGroup, type, &element.object);
  Rule rule;
  if (err == 0) err = Edr_StyleRule_create(&rule.rule);
  const Edr_Style_Color colour = colourOf(text.colour);
  if (err == 0)
    err = Edr_Chart_configureObjectAsText(b.doc, element.object, rule.rule, &box, nullptr, nullptr, nullptr,
                                          b.chart->palette, align, Edr_Style_PropertyValue_Center, fontSize, rotation,
                                          &colour, text.text);
  if (err == 0) err = setRule(b, element.object, rule);
  return err;
}

bool hasText(const Chart_Text *text) { return text != nullptr && text->text != nullptr && text->text[0] != 0; }

long addChartTitle(Build &b) {
  if (!hasText(b.chart->title)) return 0;
  const uint32_t *p = b.chart->primary.position;
  // The free space above the plot sets both sizes: the title box takes a third of it and the font
  // half. A chart 400000 high with the plot at 400 has 40000 above, which makes the box 13333 high
  // and caps the font at 15000.
  const int64_t above = b.height * p[1] / 4000;
  BoundingBox box{};
  box.x0 = scaled(b.width, p[0]);
  box.y0 = 0;
  box.x1 = clamp32(int64_t{box.x0} + scaled(b.width, p[2]));
  box.y1 = clamp32(above / 3);
  int32_t fontSize = above > kLargeSpace ? kLargeFont : clamp32(above / 2);
  long result = 0;
  // With no room above the plot, half the space would be a font size of 0. The title is still
  // added, at the large size, and the structure result is returned for deferred() to record. An
  // error from addText takes precedence over it.
  if (above / 2 == 0) {
    fontSize = kLargeFont;
    result = Excel_Err_Structure;
  }
  long err = addText(b, Edr_Chart_Element_Title, box, Edr_Style_PropertyValue_Left, fontSize, 0, *b.chart->title);
  return err != 0 ? err : result;
}

bool isBarKind(uint32_t kind) { return kind == Chart_Kind_HorizontalBar || kind == Chart_Kind_Column; }
bool isStackable(uint32_t kind) {
  return kind == Chart_Kind_Line || kind == Chart_Kind_Area || isBarKind(kind);
}
// Bar kinds use bit 0 of the flags for their direction, so their stacking bits sit one place
// higher than those of lines and areas. Flags of 2 mean stacked for a column chart but percent
// without stacked for a line chart, so test through these helpers.
bool stacked(const Chart *c) { return (c->kindFlags & (isBarKind(c->kind) ? 2 : 1)) != 0; }
bool percentStacked(const Chart *c) { return (c->kindFlags & (isBarKind(c->kind) ? 4 : 2)) != 0; }

long addChartTypeSpecificConfig(Build &b) {
  const Chart *c = b.chart;
  if (!isStackable(c->kind)) return 0;
  // The base code tells line, area, horizontal bar and column apart; for bars the direction comes
  // from flag bit 0, not from the kind. Stacking adds 256, and percent adds 4096 only on top of
  // that: a column chart with flags 6 gives 1 + 256 + 4096 = 4353.
  int32_t word = c->kind == Chart_Kind_Line ? 4 : c->kind == Chart_Kind_Area ? 5 : (c->kindFlags & 1) != 0 ? 3 : 1;
  if (stacked(c)) {
    word += 256;
    if (percentStacked(c)) word += 4096;
  }
  Handle element{b.doc};
  long err = Edr_Chart_addObject(b.doc, b.chartGroup, Edr_Chart_Element_TypeSpecific, &element.object);
  if (err == 0) err = Edr_Chart_appendObjectLength(b.doc, element.object, kContent, word);
  if (err == 0 && isBarKind(c->kind)) {
    // The second parameter goes first and the first one follows with its sign turned. Values are
    // told apart by their position, so this order must stay.
    err = Edr_Chart_appendObjectNumber(b.doc, element.object, kContent, c->kindParameter2);
    if (err == 0) err = Edr_Chart_appendObjectNumber(b.doc, element.object, kContent, -int32_t{c->kindParameter1});
  }
  return err;
}

long addChart3dSpecificConfig(Build &b) {
  const Chart *c = b.chart;
  Handle element{b.doc};
  long err = Edr_Chart_addObject(b.doc, b.chartGroup, Edr_Chart_Element_3dSpecific, &element.object);
  // These eight numbers are written for flat charts too, with 0 in front, so they keep fixed
  // positions.
  const int32_t numbers[] = {c->is3d != 0 ? 1 : 0, c->rotation, c->elevation, c->distance,
                             c->height,            c->depth,    c->gap,       c->flags3d};
  for (int32_t n : numbers)
    if (err == 0) err = Edr_Chart_appendObjectNumber(b.doc, element.object, kContent, n);
  return err;
}

// A null fill, line or gradient means the pattern does not give one. The index says what the
// pattern is for: -1 is the whole series and other values a point, while under an axis 0 to 3
// select its parts.
long addPattern(Build &b, Edr_Object *parent, int32_t index, const Edr_Style_Color *fill, const Edr_Style_Color *line,
                const Escher_GradientDesc *gradient = nullptr) {
  Handle pattern{b.doc};
  long err = Edr_Chart_addObject(b.doc, parent, Edr_Chart_Element_Pattern, &pattern.object);
  Rule rule;
  if (err == 0) err = Edr_StyleRule_create(&rule.rule);
  if (err == 0) err = Edr_Chart_configureObjectAsPattern(rule.rule, index, fill, gradient, line, b.chart->palette);
  if (err == 0) err = setRule(b, pattern.object, rule);
  return err;
}

long addChartAxisLinePatterns(Build &b, Edr_Object *element, const Chart_Axis &axis) {
  const Edr_Style_Color label = colourOf(axis.labelColour);
  Edr_Style_Color line{};
  if (axis.axisLine != nullptr) line = lineColour(*axis.axisLine);
  // Pattern 0 is added even without an axis line, because its fill carries the colour of the
  // labels.
  long err = addPattern(b, element, 0, &label, axis.axisLine != nullptr ? &line : nullptr);
  const Chart_LineFormat *more[] = {axis.majorGridlines, axis.minorGridlines, axis.wallsOrFloor};
  for (int32_t i = 0; i < 3 && err == 0; i++) {
    // A missing line leaves its number unused instead of moving the others up: an axis with minor
    // gridlines only gets patterns 0 and 2.
    if (more[i] == nullptr) continue;
    const Edr_Style_Color colour = lineColour(*more[i]);
    err = addPattern(b, element, i + 1, nullptr, &colour);
  }
  return err;
}

// Gives each type a bit of its own, though not in numeric order: with first = 20, type 2 sets bit
// 20, type 1 bit 21 and type 3 bit 22. Other types set none. The highest use, first = 28, reaches
// bit 30 and so leaves the sign bit of the flags word clear.
uint32_t tickBits(uint32_t type, int first) {
  switch (type) {
    case 2: return 1u << first;
    case 1: return 1u << (first + 1);
    case 3: return 1u << (first + 2);
    default: return 0;
  }
}

// One axisconfig element: its flags word and the number format, then the scale values of a value scale.
long addChartAxisObject(Build &b, const Chart_Axis &axis, bool valueScale, bool scatterCategory, int32_t formatIndex,
                        const char16_t *formatText) {
  const Chart_ValueRange *range = axis.valueRange;
  // A value scale cannot be described without its range, so the axis gets no element and the chart
  // goes on. The later uses of range depend on this check.
  if (valueScale && range == nullptr) return 0;
  // The flags word goes first and announces which optional values follow. Each bit set here must
  // match an append below, in the same order, or a reader would take one value for another.
  uint32_t flags = valueScale ? 0 : 1;
  if (formatIndex >= 0) flags |= 2;
  if (formatText != nullptr) flags |= 4;
  if (valueScale) {
    if ((range->flags & 0x40) != 0) flags |= 8;
    // A set range bit means that the value is left out. Range flags of 5 put 0x50 into the word,
    // and only the maximum is appended, since bits 0 and 2 hold back the minimum and the major
    // unit.
    flags |= (range->flags & 7u) << 4;
    if ((range->flags & 0x20) != 0) flags |= 0x100;
  } else if ((axis.categoryFlags & 4) != 0) {
    flags |= 8;
  }
  const bool crossing = axis.crossingValue != kNoCrossing;
  if (crossing) flags |= 0x200;
  if (scatterCategory) flags |= 0x400;
  flags |= tickBits(axis.majorTickType, 20) | tickBits(axis.labelPosition, 28);
  Handle element{b.doc};
  long err = Edr_Chart_addObject(b.doc, b.chartGroup, Edr_Chart_Element_AxisConfig, &element.object);
  Rule rule;
  if (err == 0) err = Edr_StyleRule_create(&rule.rule);
  if (err == 0)
    err = Edr_Chart_configureLength(rule.rule, Edr_Style_PropertyType_FontSize,
                                    clamp32(int64_t{axis.fontHeight} * 65536 / 1440));
  if (err == 0) err = setRule(b, element.object, rule);
  Edr_Object *e = element.object;
  if (err == 0) err = Edr_Chart_appendObjectLength(b.doc, e, kContent, static_cast<int32_t>(flags));
  if (err == 0 && (flags & 2) != 0) err = Edr_Chart_appendObjectNumber(b.doc, e, kContent, formatIndex);
  if (err == 0 && (flags & 4) != 0) err = Edr_Chart_appendObjectString(b.doc, e, kContent, formatText);
  if (err == 0 && (flags & 0x100) != 0) err = Edr_Chart_appendObjectDouble(b.doc, e, kContent, 10.0);
  if (valueScale) {
    if (err == 0 && (range->flags & 1) == 0) err = Edr_Chart_appendObjectDouble(b.doc, e, kContent, range->minimum);
    if (err == 0 && (range->flags & 2) == 0) err = Edr_Chart_appendObjectDouble(b.doc, e, kContent, range->maximum);
    if (err == 0 && (range->flags & 4) == 0) err = Edr_Chart_appendObjectDouble(b.doc, e, kContent, range->majorUnit);
  }
  if (err == 0 && crossing) err = Edr_Chart_appendObjectDouble(b.doc, e, kContent, axis.crossingValue);
  if (err == 0) err = addChartAxisLinePatterns(b, e, axis);
  return err;
}

// The first series stands for the whole chart when an axis needs a number format. Null is returned
// when there is no such series.
const Chart_Link *firstLink(const Chart *c, bool category) {
  if (c->seriesCount == 0 || c->series == nullptr || c->series[0] == nullptr) return nullptr;
  return category ? c->series[0]->categoryLink : c->series[0]->valueLink;
}

long addChartValueAxisConfig(Build &b) {
  const Chart_Axis *axis = b.chart->primary.valueAxis;
  if (axis == nullptr || axis->valueRange == nullptr) return 0;
  int32_t index = -1;
  const char16_t *text = nullptr;
  // The format is chosen in order: the axis's own, then 0% for a percent-stacked chart, then that
  // of the first series' values. If none applies, index -1 and a null text keep both format flags
  // clear.
  if (axis->numberFormatGiven != 0) {
    // The text is looked up from the index and may be missing; the axis then carries the index
    // alone.
    index = axis->numberFormatIndex;
    text = CompactTable_Workbook_getFormatStringByIndex(b.context->workbook, index);
  } else if (isStackable(b.chart->kind) && stacked(b.chart) && percentStacked(b.chart)) {
    index = 0;
    text = u"0%";
  } else if (const Chart_Link *link = firstLink(b.chart, false); link != nullptr) {
    index = link->numberFormatIndex;
    text = link->numberFormat;
  }
  return addChartAxisObject(b, *axis, true, false, index, text);
}

long addChartCategoryAxisConfig(Build &b) {
  const Chart_Axis *axis = b.chart->primary.categoryAxis;
  if (axis == nullptr) return 0;
  int32_t index = axis->numberFormatIndex;
  const char16_t *text = nullptr;
  if (const Chart_Link *link = firstLink(b.chart, true); link != nullptr) {
    // An axis index of 0 counts as not set here, so the format of the first series' categories is
    // used.
    if (index == 0) index = link->numberFormatIndex;
    text = link->numberFormat;
  }
  // A scatter chart has values on both axes, so its category axis is written as a value scale with
  // minimum, maximum and major unit. Without a value range it gets no element.
  const bool scatter = b.chart->kind == Chart_Kind_Scatter;
  return addChartAxisObject(b, *axis, scatter, scatter, index, text);
}

// The code goes into the low part of the series word, below the 256 and 512 that addChartSeries
// adds. Surface and area share 5, and an unknown kind gives 0 without an error.
uint32_t seriesTypeCode(uint32_t kind) {
  switch (kind) {
    case Chart_Kind_Line: return 4;
    case Chart_Kind_HorizontalBar: return 3;
    case Chart_Kind_Pie: return 6;
    case Chart_Kind_Radar: return 10;
    case Chart_Kind_Surface: return 5;
    case Chart_Kind_Scatter: return 8;
    case Chart_Kind_Doughnut: return 7;
    case Chart_Kind_Area: return 5;
    case Chart_Kind_Column: return 1;
    case Chart_Kind_Bubble: return 9;
    case Chart_Kind_FilledRadar: return 11;
    default: return 0;
  }
}

// The sheet name in quotes with its apostrophes doubled; a new text.
char16_t *quotedName(const char16_t *name) {
  const size_t length = ustrlen(name);
  // The worst case is a name made of apostrophes alone: each character twice, two quotes and the
  // terminator. It's has 4 characters, so 11 are allocated and 8 used.
  auto *out = static_cast<char16_t *>(Pal_Mem_malloc((2 * length + 3) * sizeof(char16_t)));
  if (out == nullptr) return nullptr;
  size_t n = 0;
  out[n++] = u'\'';
  for (size_t i = 0; i < length; i++) {
    out[n++] = name[i];
    if (name[i] == u'\'') out[n++] = u'\'';
  }
  out[n++] = u'\'';
  out[n] = 0;
  return out;
}

// The name of the workbook sheet a link table entry names, or none.
const char16_t *sheetNameOf(Build &b, uint16_t entry) {
  uint16_t position = 0;
  int external = 0;
  if (CompactTable_Linked_getWorksheetIndex(b.context->workbook, entry, &position, &external) != 0) return nullptr;
  // Only a sheet of this workbook has a name in the list below. An external entry or a position
  // with the top bit set gives null, which the caller treats as no reference.
  if (external != 0 || (position & 0x8000) != 0) return nullptr;
  const Excel_BoundSheet *sheet = b.context->sheets;
  // The position counts from 0, so 0 is the head of the list. A position past the end leaves sheet
  // null. The name returned still belongs to the list.
  for (uint32_t i = 0; sheet != nullptr && i < position; i++) sheet = sheet->next;
  return sheet != nullptr ? sheet->name : nullptr;
}

// A reference element holding the link's formula as "=" text, with the AI record's position as save data.
long addCellReference(Build &b, Edr_Object *parent, const Chart_Link *link) {
  // Other links, and workbooks before BIFF8, simply get no reference element: returning 0 lets the
  // parent go on with its values alone.
  if (link == nullptr || link->referenceType != 2 || b.context->biffVersion != Excel_Biff8) return 0;
  if (link->formula == nullptr) return Excel_Err_MissingArgument;
  Excel_ChartFormula formula{};
  long err = Excel_Chart_parseFormula(link->formula, link->formulaLength, &formula);
  if (err != 0 || formula.type == 0) return err;
  const char16_t *name = sheetNameOf(b, formula.sheet);
  if (name == nullptr) return 0;
  Edr_Chart_Reference reference;
  Edr_Chart_Reference_initialise(&reference);
  reference.sheet = quotedName(name);
  if (reference.sheet == nullptr) return Excel_Err_NoMemory;
  // Gives the quoted name to the reference, so the finalise call below frees it.
  reference.sheetOwned = Edr_Chart_Reference_OwnsSheet;
  reference.kind = formula.type;
  // The last row and column of a BIFF8 sheet, counted from 0: 65536 rows and 256 columns.
  reference.maxRow = 65535;
  reference.maxColumn = 255;
  int32_t *c = reference.coordinates;
  // Types 1 and 3 name a single cell and fill four coordinates; the others name a range and fill
  // eight. In both layouts each relative flag comes just before its row or column, and rows come
  // before columns.
  if (formula.type == 1 || formula.type == 3) {
    c[0] = formula.firstRowRelative;
    c[1] = formula.firstRow;
    c[2] = formula.firstColumnRelative;
    c[3] = formula.firstColumn;
  } else {
    c[0] = formula.firstRowRelative;
    c[1] = formula.firstRow;
    c[2] = formula.lastRowRelative;
    c[3] = formula.lastRow;
    c[4] = formula.firstColumnRelative;
    c[5] = formula.firstColumn;
    c[6] = formula.lastColumnRelative;
    c[7] = formula.lastColumn;
  }
  char16_t *text = nullptr;
  err = Edr_Chart_Reference_convertToString(&reference, &text);
  // Runs before the result is looked at, so the sheet name is freed whether or not the conversion
  // worked.
  Edr_Chart_Reference_finalise(&reference);
  // A reference beyond the sheet limits is no reference.
  if (err == Excel_Err_BadArgument) return 0;
  if (err != 0) return err;
  Handle element{b.doc};
  err = Edr_Chart_addObject(b.doc, parent, Edr_Chart_Element_Reference, &element.object);
  if (err == 0)
    err = Edr_Primitive_text(b.doc, element.object, Edr_InsertPosition_LastChild, nullptr, text, ustrlen(text));
  // The text is freed whatever the result of the two calls above, so the error is tested only
  // afterwards.
  Pal_Mem_free(text);
  if (err == 0) err = attachSaveData(b.doc, element.object, link->recordPosition);
  return err;
}

long addChartSeriesName(Build &b, Edr_Object *series, const Chart_Series &s, int32_t number) {
  char16_t fallback[24];
  const char16_t *name = s.name;
  if (name == nullptr) {
    char ascii[24];
    const int n = std::snprintf(ascii, sizeof ascii, "Series%d", number);
    // Widens the ASCII name, with the terminator included because i runs up to n. The third series
    // without a name becomes Series3. The buffer belongs to this call and outlives the use of name
    // below.
    for (int i = 0; i <= n; i++) fallback[i] = static_cast<char16_t>(ascii[i]);
    name = fallback;
  }
  Handle element{b.doc};
  long err = Edr_Chart_addObject(b.doc, series, Edr_Chart_Element_SeriesName, &element.object);
  if (err == 0) err = Edr_Obj_setGroupIdString(b.doc, element.object, name, ustrlen(name));
  if (err == 0) err = addCellReference(b, element.object, s.nameLink);
  return err;
}

long addMarker(Build &b, Edr_Object *series, const Chart_MarkerFormat *marker) {
  static constexpr int32_t kStyles[] = {512, 256, 768, 1024, 1280, 2048, 2304, 1536, 1792};
  // Type 0 draws no marker and is not an error, whereas a type above 9 stops the whole chart. The
  // table is read at type - 1, so both tests are needed; type 3 gives 768.
  if (marker == nullptr || marker->type == 0) return 0;
  if (marker->type > 9) return Excel_Err_BadArgument;
  Handle element{b.doc};
  long err = Edr_Chart_addObject(b.doc, series, Edr_Chart_Element_Marker, &element.object);
  Rule rule;
  if (err == 0) err = Edr_StyleRule_create(&rule.rule);
  const Edr_Style_Color colour = colourOf(marker->background);
  if (err == 0) err = Edr_Chart_configureObjectAsMarker(rule.rule, kStyles[marker->type - 1], &colour);
  if (err == 0) err = setRule(b, element.object, rule);
  return err;
}

// The pattern of a data format: its line (pattern 5 none), its area unless automatic, the gel fill's
// foreground colour standing for a BIFF8 area's when the gel is a plain fill. False when it has none.
bool formatColours(Build &b, const Chart_DataFormat &f, Edr_Style_Color *fill, bool *hasFill, Edr_Style_Color *line,
                   bool *hasLine) {
  *hasLine = f.lineFormat != nullptr;
  if (*hasLine) *line = lineColour(*f.lineFormat);
  *hasFill = f.areaFormat != nullptr && f.areaFormat->flags == 0;
  if (*hasFill) {
    // Works on a copy, so the chart record keeps its own colour. Red is the lowest byte of the
    // word: 0x000080FF gives r 255, g 128 and b 0. The alpha stays that of the area.
    Chart_AreaFormat area = *f.areaFormat;
    if (b.context->biffVersion == Excel_Biff8 && f.gel != nullptr && f.gel->fillType == 0) {
      const uint32_t word = f.gel->foregroundColour;
      area.foreground.r = static_cast<uint8_t>(word);
      area.foreground.g = static_cast<uint8_t>(word >> 8);
      area.foreground.b = static_cast<uint8_t>(word >> 16);
    }
    *fill = fillColour(area);
  }
  // A gel alone is enough for a pattern, as it may hold a gradient even where no plain fill or
  // line is given.
  return *hasLine || *hasFill || f.gel != nullptr;
}

long addFormatPattern(Build &b, Edr_Object *series, const Chart_DataFormat &f, int32_t index) {
  Edr_Style_Color fill{}, line{};
  bool hasFill = false, hasLine = false;
  if (!formatColours(b, f, &fill, &hasFill, &line, &hasLine)) return 0;
  Escher_GradientDesc gradient;
  // Without an area format nothing says the area is empty, so the gradient is allowed; pattern 0
  // suppresses it.
  const bool shaded = gelGradient(f.gel, f.areaFormat == nullptr || f.areaFormat->pattern != 0, &gradient);
  return addPattern(b, series, index, hasFill ? &fill : nullptr, hasLine ? &line : nullptr,
                    shaded ? &gradient : nullptr);
}

long addChartCategoryConfig(Build &b, Edr_Object *series, const Chart_Series &s) {
  const Chart_Link *link = s.categoryLink;
  // Automatic categories hold the series' own values: without a category the points are numbered.
  if (link == nullptr || link->recordPosition == 0 || link->referenceType == 0) return 0;
  if (s.categoryType != 1 && s.categoryType != 3) return Excel_Err_BadArgument;
  Handle element{b.doc};
  long err = Edr_Chart_addObject(b.doc, series, Edr_Chart_Element_Category, &element.object);
  if (err == 0) err = addCellReference(b, element.object, link);
  const Chart_Values *values = link->values;
  const uint32_t count = Chart_Values_getCount(values);
  const uint32_t wanted = s.categoryType == 3 ? Chart_Value_Text : Chart_Value_Number;
  uint32_t end = 0;
  // Finds the end of the last entry of the wanted kind, so the empty tail is dropped but gaps
  // inside are kept. Numbers 2, empty, 5, empty, empty give end = 3 and append 2, 0 and 5. Text
  // categories fill gaps with an empty string, which keeps each category beside its point.
  for (uint32_t i = 0; i < count; i++)
    if (values->entries[i].kind == wanted) end = i + 1;
  for (uint32_t i = 0; i < end && err == 0; i++) {
    const Chart_Value &v = values->entries[i];
    if (wanted == Chart_Value_Text)
      err = Edr_Chart_appendObjectString(b.doc, element.object, kContent, v.kind == wanted ? v.payload.text : u"");
    else
      err = Edr_Chart_appendObjectDouble(b.doc, element.object, kContent, v.kind == wanted ? v.payload.number : 0.0);
  }
  return err;
}

long addChartSeries(Build &b, uint16_t index) {
  const Chart_Series *s = b.chart->series != nullptr ? b.chart->series[index] : nullptr;
  if (s == nullptr) return Excel_Err_BadArgument;
  // A series that only describes error bars gets no element. It still uses up its index, so the
  // numbers in fallback names may skip one.
  if (s->errorBar != nullptr) return 0;
  const Chart_DataFormat *whole = nullptr;
  // Point index 0xFFFF marks the format of the whole series. The first one found is used, and the
  // loop over the points below passes over them all.
  for (const Chart_DataFormat *f = s->dataFormats; f != nullptr && whole == nullptr; f = f->next)
    if (f->pointIndex == 0xFFFF) whole = f;
  Handle series{b.doc};
  long err = Edr_Chart_addObject(b.doc, b.chartGroup, Edr_Chart_Element_Series, &series.object);
  if (err == 0) err = attachSaveData(b.doc, series.object, s->recordPosition);
  if (err == 0 && whole != nullptr) err = addFormatPattern(b, series.object, *whole, -1);
  if (err == 0) err = addChartSeriesName(b, series.object, *s, index + 1);
  uint32_t word = seriesTypeCode(b.chart->kind);
  // Type 3 marks text: it adds 256 for the values and 512 for the categories. A column series with
  // text categories gets 1 + 512 = 513.
  if (s->valueType == 3) word += 256;
  if (s->categoryType == 3) word += 512;
  if (err == 0) err = Edr_Chart_appendObjectNumber(b.doc, series.object, kContent, static_cast<int32_t>(word));
  if (err == 0 && whole != nullptr) err = addMarker(b, series.object, whole->markerFormat);
  if (err == 0) err = addCellReference(b, series.object, s->valueLink);
  const Chart_Values *values = s->valueLink != nullptr ? s->valueLink->values : nullptr;
  const uint32_t count = Chart_Values_getCount(values);
  uint32_t end = 0;
  // Trailing entries that are not numbers are dropped, and those between numbers are written as
  // 0.0 so that later values keep their point.
  for (uint32_t i = 0; i < count; i++)
    if (values->entries[i].kind == Chart_Value_Number) end = i + 1;
  for (uint32_t i = 0; i < end && err == 0; i++) {
    const Chart_Value &v = values->entries[i];
    err = Edr_Chart_appendObjectDouble(b.doc, series.object, kContent,
                                       v.kind == Chart_Value_Number ? v.payload.number : 0.0);
  }
  for (const Chart_DataFormat *f = s->dataFormats; f != nullptr && err == 0; f = f->next)
    if (f->pointIndex != 0xFFFF) err = addFormatPattern(b, series.object, *f, f->pointIndex);
  if (err == 0) err = addChartCategoryConfig(b, series.object, *s);
  return err;
}

// Turns 0 to 90 stay as they are, and larger ones count downwards from 0: 91 becomes -1 and 180
// becomes -90.
int32_t titleRotation(uint16_t r) { return r <= 90 ? r : 90 - r; }

long addChartAxisTitles(Build &b) {
  const BoundingBox plot = plotBox(b);
  const int64_t below = b.height - plot.y1;
  // The same sizing as for the chart title, but from the space below the plot, and the result
  // serves both axis titles.
  int32_t fontSize = below > kLargeSpace || below / 2 == 0 ? kLargeFont : clamp32(below / 2);
  // A plot that covers the whole chart leaves nothing below it, so the structure result goes back
  // to be recorded while the titles are still added.
  long result = b.wholePlot && below / 2 == 0 ? Excel_Err_Structure : 0;
  const Chart_Axis *category = b.chart->primary.categoryAxis;
  const Chart_Axis *value = b.chart->primary.valueAxis;
  long err = 0;
  if (category != nullptr && hasText(category->title)) {
    const BoundingBox box{plot.x0, plot.y1, plot.x1, clamp32(b.height)};
    err = addText(b, Edr_Chart_Element_AxisTitle, box, Edr_Style_PropertyValue_Center, fontSize,
                  titleRotation(category->title->rotation), *category->title);
  }
  if (err == 0 && value != nullptr && hasText(value->title)) {
    // The value axis title fills the strip between the left edge of the chart and the plot, at the
    // height of the plot; the category title above takes the strip under it.
    const BoundingBox box{0, plot.y0, plot.x0, plot.y1};
    err = addText(b, Edr_Chart_Element_AxisTitle, box, Edr_Style_PropertyValue_Left, fontSize,
                  titleRotation(value->title->rotation), *value->title);
  }
  return err != 0 ? err : result;
}

long addChartLegend(Build &b) {
  const Chart_Legend *legend = b.chart->legend;
  if (legend == nullptr) return 0;
  const uint32_t *p = legend->position;
  // An all-zero position stands for the whole chart, as it does for the plot area.
  BoundingBox box{0, 0, clamp32(b.width), clamp32(b.height)};
  if ((p[0] | p[1] | p[2] | p[3]) != 0)
    box = BoundingBox{scaled(b.width, p[0]), scaled(b.height, p[1]), scaled(b.width, int64_t{p[0]} + p[2]),
                      scaled(b.height, int64_t{p[1]} + p[3])};
  Handle element{b.doc};
  long err = Edr_Chart_addObject(b.doc, b.chartGroup, Edr_Chart_Element_Legend, &element.object);
  Rule rule;
  if (err == 0) err = Edr_StyleRule_create(&rule.rule);
  const Edr_Style_Color line = lineColour(legend->frame.line), fill = fillColour(legend->frame.fill);
  Escher_GradientDesc gradient;
  const bool shaded = gelGradient(legend->frame.gel, legend->frame.fill.pattern != 0, &gradient);
  if (err == 0)
    err = Edr_Chart_configureObjectAsBox(rule.rule, &box, &line, &fill, shaded ? &gradient : nullptr, b.chart->palette);
  if (err == 0) err = setRule(b, element.object, rule);
  // Appends bit 4 of the legend flags as 0 or 1.
  if (err == 0) err = Edr_Chart_appendObjectLength(b.doc, element.object, kContent, (legend->flags >> 4) & 1);
  return err;
}

// A step's result: 0x3200 of a title is kept once as the import's deferred result and the chart goes on.
long deferred(Excel_ImportContext *context, long err) {
  if (err != Excel_Err_Structure) return err;
  // The first result recorded is kept, so a later title cannot replace it.
  if (context->deferredResult == 0) context->deferredResult = err;
  return 0;
}

long addChartBody(Build &b) {
  Chart *c = b.chart;
  Rule rule;
  long err = Edr_StyleRule_create(&rule.rule);
  const BoundingBox size{0, 0, clamp32(b.width), clamp32(b.height)};
  const Edr_Style_Color line = lineColour(c->chartArea.line), fill = fillColour(c->chartArea.fill);
  if (err == 0) err = Edr_Chart_configureObjectVisibility(rule.rule, 1);
  if (err == 0) err = Edr_Chart_configureObjectWidthAndHeight(rule.rule, &size);
  Escher_GradientDesc gradient;
  bool shaded = gelGradient(c->chartArea.gel, c->chartArea.fill.pattern != 0, &gradient);
  if (err == 0)
    err = Edr_Chart_configureObjectStrokeAndFill(rule.rule, &line, &fill, shaded ? &gradient : nullptr, nullptr,
                                                 c->palette);
  if (err == 0) err = setRule(b, b.chartGroup, rule);
  if (err == 0) err = attachSaveData(b.doc, b.chartGroup, static_cast<int32_t>(c->substreamStart));
  uint32_t *p = c->primary.position;
  // Remembered before the position is filled in, because addChartAxisTitles can no longer tell the
  // difference from the position itself.
  b.wholePlot = (p[0] | p[1] | p[2] | p[3]) == 0;
  if (b.wholePlot) {
    // This changes the chart record, so the title, plot box and axis titles all work from the full
    // 4000 by 4000 extent. It must come before plotBox is called.
    p[2] = 4000;
    p[3] = 4000;
  }
  Handle plot{b.doc};
  if (err == 0) err = Edr_Chart_addObject(b.doc, b.chartGroup, Edr_Chart_Element_PlotArea, &plot.object);
  // Reuses the rule variable, which the successful setRule above has left empty.
  if (err == 0) err = Edr_StyleRule_create(&rule.rule);
  const BoundingBox box = plotBox(b);
  const Edr_Style_Color plotLine = lineColour(c->plotArea.line), plotFill = fillColour(c->plotArea.fill);
  shaded = gelGradient(c->plotArea.gel, c->plotArea.fill.pattern != 0, &gradient);
  if (err == 0)
    err = Edr_Chart_configureObjectAsBox(rule.rule, &box, &plotLine, &plotFill, shaded ? &gradient : nullptr,
                                         c->palette);
  if (err == 0) err = setRule(b, plot.object, rule);
  // Only the two title steps pass through deferred(). The same code from any other step ends the
  // chart.
  if (err == 0) err = deferred(b.context, addChartTitle(b));
  if (err == 0) err = addChartTypeSpecificConfig(b);
  if (err == 0) err = addChart3dSpecificConfig(b);
  if (err == 0) err = addChartValueAxisConfig(b);
  if (err == 0) err = addChartCategoryAxisConfig(b);
  for (uint16_t i = 0; i < c->seriesCount && err == 0; i++) err = addChartSeries(b, i);
  if (err == 0) err = deferred(b.context, addChartAxisTitles(b));
  if (err == 0) err = addChartLegend(b);
  return err;
}

// The chart's elements under a container of the box (16.16 inches) as group's last child.
long addChart(Edr *document, Edr_Object *group, Chart *chart, Excel_ImportContext *context, const BoundingBox &box) {
  if (document == nullptr || group == nullptr || chart == nullptr || context == nullptr)
    return Excel_Err_MissingArgument;
  Edr_Object *container = nullptr;
  long err = Edr_Chart_emitContainer(&container, document, group, &box, 1);
  if (err != 0) return err;
  // Width and height are taken in 64 bits, since the difference of two 32-bit corners may not fit
  // in 32. The chart group stays null until the next call fills it.
  Build b{document, context, chart, nullptr, int64_t{box.x1} - box.x0, int64_t{box.y1} - box.y0, false};
  err = Edr_Chart_addObject(document, container, Edr_Chart_Element_Chart, &b.chartGroup);
  if (err == 0) err = addChartBody(b);
  // Build does not release its group by itself, so it is done here, on failure too if the element
  // was made.
  if (b.chartGroup != nullptr) Edr_Obj_releaseHandle(document, b.chartGroup);
  Edr_Obj_releaseHandle(document, container);
  return err;
}

BoundingBox boundsOf(const Chart *chart) {
  return BoundingBox{static_cast<int32_t>(chart->bounds[0]), static_cast<int32_t>(chart->bounds[1]),
                     static_cast<int32_t>(chart->bounds[2]), static_cast<int32_t>(chart->bounds[3])};
}

}  // namespace

long addChartToEdr(Edr *document, Edr_Object *group, Chart *chart, Excel_ImportContext *context) {
  // The chart is tested here because boundsOf reads it before addChart makes its own checks.
  if (chart == nullptr) return Excel_Err_MissingArgument;
  return addChart(document, group, chart, context, boundsOf(chart));
}

long Excel_insertChartEmbedded(Edr *document, Edr_Object *group, Chart *chart, Excel_ImportContext *context) {
  return addChartToEdr(document, group, chart, context);
}

namespace {

// The chart sheet's workbook entry and its page group, the parent's last child (claimed into *group).
long addChartSheetGroup(Edr *document, Edr_Object *parent, const Chart *chart, Excel_ImportContext *context,
                        const char16_t *name, uint32_t visibility, Edr_Object **group) {
  *group = nullptr;
  if (document == nullptr || parent == nullptr || chart == nullptr || context == nullptr || name == nullptr ||
      context->workbook == nullptr)
    return Excel_Err_MissingArgument;
  // The input runs from 0 to 2 and the worksheet entry stores it one higher, as 1 to 3. Only 0
  // makes the page group visible.
  if (visibility > 2) return Excel_Err_BadArgument;
  CompactTable_Worksheet *entry = nullptr;
  long err = CompactTable_Workbook_addChart(context->workbook, name, &entry);
  if (err == 0) err = CompactTable_Worksheet_setVisibility(entry, static_cast<int32_t>(visibility) + 1);
  if (err != 0) return err;
  Handle sheet{document};
  err = Edr_Primitive_group(document, parent, Edr_InsertPosition_LastChild, 0, &sheet.object);
  const BoundingBox bounds = boundsOf(chart);
  Rule rule;
  if (err == 0) err = Edr_StyleRule_create(&rule.rule);
  if (err == 0) err = Edr_Chart_configureObjectVisibility(rule.rule, visibility == 0);
  if (err == 0) err = Edr_Chart_configureObjectWidthAndHeight(rule.rule, &bounds);
  if (err == 0) err = Excel_addPalette(context, rule.rule);
  if (err == 0) {
    err = Edr_Obj_setGroupAttrStyleRule(document, sheet.object, rule.rule);
    if (err == 0) rule.rule = nullptr;
  }
  // Hands the handle to the caller: *group is null at this point, so after the swap the destructor
  // has nothing to release. After an error *group stays null and the handle is released here.
  if (err == 0) std::swap(*group, sheet.object);
  return err;
}

// The last two numbers are a size, not a corner: {100, 200, 50, 60} becomes the corners 100, 200
// and 150, 260.
BoundingBox rectBox(const int32_t rect[4]) {
  return BoundingBox{rect[0], rect[1], clamp32(int64_t{rect[0]} + rect[2]), clamp32(int64_t{rect[1]} + rect[3])};
}

// Keeps the chart (which passes to the list, also on failure) until the last sheet is read.
long deferChart(Excel_ImportContext *context, Chart *chart, Edr_Object *group, const int32_t *rect) {
  auto *pending = static_cast<Excel_PendingChart *>(Pal_Mem_calloc(1, sizeof(Excel_PendingChart)));
  // The list claims a handle of its own, because the caller's may be released as soon as this
  // returns.
  long err = pending == nullptr ? Excel_Err_NoMemory : Edr_Obj_claimHandle(context->document, group, &pending->group);
  if (err != 0) {
    Pal_Mem_free(pending);
    Chart_destroy(chart);
    return err;
  }
  pending->chart = chart;
  // The sheet is kept with the chart, since the context will have moved on to others by the time
  // the chart is built.
  pending->sheet = context->currentWorksheet != nullptr ? context->currentWorksheet : context->currentSheet;
  pending->embedded = rect != nullptr;
  // Copied by value, so the caller's rectangle need not outlive the call.
  if (rect != nullptr) std::memcpy(pending->rect, rect, sizeof pending->rect);
  // Appending at the tail keeps the charts in the order in which they were read.
  if (context->lastPendingChart != nullptr) context->lastPendingChart->next = pending;
  else context->pendingCharts = pending;
  context->lastPendingChart = pending;
  return 0;
}

// A chart that waited: its links' formats and data from the cells as they are now, then its elements.
long buildPendingChart(Excel_ImportContext *context, Excel_PendingChart &p) {
  Excel_BoundSheet *sheet = context->currentSheet, *worksheet = context->currentWorksheet;
  // The chart's own sheet is made current for the refresh and the build. The old values are put
  // back below on failure too, as there is no early return in between.
  context->currentSheet = context->currentWorksheet = p.sheet;
  long err = Excel_Chart_refreshLinkFormats(context, p.chart);
  if (err == 0) err = refreshChartValues(context, p.chart);
  if (err == 0)
    err = p.embedded ? addChart(context->document, p.group, p.chart, context, rectBox(p.rect))
                     : addChartToEdr(context->document, p.group, p.chart, context);
  context->currentSheet = sheet;
  context->currentWorksheet = worksheet;
  // An embedded chart that cannot be drawn leaves the others standing, as every shape of a drawing does.
  constexpr long kShutdown = 51;
  // Lack of memory and shutdown still stop the import, and so does any failure of a chart sheet.
  if (p.embedded && err != Excel_Err_NoMemory && err != kShutdown) err = 0;
  return err;
}

}  // namespace

// Builds at once, and the chart remains the caller's, unlike Excel_insertChartSheetLater, which
// takes it over on every path.
long Excel_insertChartSheet(Edr *document, Edr_Object *parent, Chart *chart, Excel_ImportContext *context,
                            const char16_t *name, uint32_t visibility) {
  Handle sheet{document};
  long err = addChartSheetGroup(document, parent, chart, context, name, visibility, &sheet.object);
  if (err == 0) err = addChartToEdr(document, sheet.object, chart, context);
  return err;
}

long Excel_insertChartSheetLater(Excel_ImportContext *context, Chart *chart, const char16_t *name,
                                 uint32_t visibility) {
  if (context == nullptr || chart == nullptr) {
    Chart_destroy(chart);
    return Excel_Err_MissingArgument;
  }
  Handle sheet{context->document};
  // The workbook entry and page group are made now, so the chart sheet keeps its place among the
  // sheets being read; only the content waits.
  long err = addChartSheetGroup(context->document, context->root, chart, context, name, visibility, &sheet.object);
  if (err != 0) {
    Chart_destroy(chart);
    return err;
  }
  // The chart must not be touched after this call: it is in the list or, after an error,
  // destroyed.
  return deferChart(context, chart, sheet.object, nullptr);
}

long Excel_finishCharts(Excel_ImportContext *context, int build) {
  if (context == nullptr) return Excel_Err_MissingArgument;
  long err = 0;
  // The list is emptied in every case. With build 0, or once a chart has failed, the rest are only
  // released, and the first error is returned.
  while (context->pendingCharts != nullptr) {
    Excel_PendingChart *p = context->pendingCharts;
    // The node is unlinked before it is built and freed, so the list head does not point at freed
    // memory.
    context->pendingCharts = p->next;
    if (build != 0 && err == 0) err = buildPendingChart(context, *p);
    Edr_Obj_releaseHandle(context->document, p->group);
    Chart_destroy(p->chart);
    Pal_Mem_free(p);
  }
  // Without this the next deferred chart would be linked to a freed node.
  context->lastPendingChart = nullptr;
  return err;
}

// The drawing code's entry: the chart fills the anchor's rectangle {x, y, width, height}. While the sheets
// are read the chart's content moves to a chart of the import's own, built once the last sheet is read;
// the caller's record is left empty.
long Excel_insertChartEmbeddedHook(Excel_ImportContext *context, Edr_Object *group, void *chart, const int32_t rect[4]) {
  if (context == nullptr || chart == nullptr || rect == nullptr) return Excel_Err_MissingArgument;
  auto *given = static_cast<Chart *>(chart);
  // Without deferral the chart is drawn straight away and its content stays with the caller.
  if (context->deferCharts == 0) return addChart(context->document, group, given, context, rectBox(rect));
  // Tested before the content is moved, so these early errors leave the caller's record complete.
  if (group == nullptr) return Excel_Err_MissingArgument;
  Chart *own = Chart_create();
  if (own == nullptr) return Excel_Err_NoMemory;
  *own = *given;
  // The copy above is shallow, so both records point at the same parts. Zeroing the caller's
  // leaves one owner, and destroying that record later frees none of them. From here on a failure
  // in deferChart destroys the content.
  std::memset(given, 0, sizeof *given);
  return deferChart(context, own, group, rect);
}
