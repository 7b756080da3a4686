// Chart capture: the walk over a chart group's elements into one record, its background and plot area, the
// 3-D settings and the settings of the column, line and area families.
#include "chart/chart.h"

#include <algorithm>

#include "chart/errors.h"
#include "chart_internal.h"
#include "compacttable/workbook.h"
#include "pal/mem.h"

using namespace chart_internal;

namespace {

// The low byte of a type word picks the chart type. The whole word is still stored in the entry,
// so the upper bits are not lost.
constexpr uint32_t kTypeMask = 0xFF;

// Which settings record a chart type uses. Several types share one record, and None marks a type
// that has no record at all.
enum class Family { None, Column, Line, Area };

// The single mapping from type to record. Capture and destruction both go through it, so a type
// moved to another family is allocated and freed as the same record.
Family familyOf(int32_t type) {
  switch (type) {
    case Edr_Chart_Type_Column:
    case Edr_Chart_Type_Stock:
    case Edr_Chart_Type_Bar:
      return Family::Column;
    case Edr_Chart_Type_Line:
    case Edr_Chart_Type_Scatter:
    case Edr_Chart_Type_Bubble:
    case Edr_Chart_Type_Radar:
    case Edr_Chart_Type_FilledRadar:
      return Family::Line;
    case Edr_Chart_Type_Area:
      return Family::Area;
    default:
      return Family::None;
  }
}

// Frees an entry's settings through the destroy function of the family its index belongs to. The
// settings pointer is untyped, so the index is the only guide to what it points at.
void destroySettings(int32_t type, Edr_Chart_TypeSettings *entry) {
  switch (familyOf(type)) {
    case Family::Column:
      Edr_Chart_Column_destroy(static_cast<Edr_Chart_Column *>(entry->settings));
      break;
    case Family::Line:
      Edr_Chart_Line_destroy(static_cast<Edr_Chart_Line *>(entry->settings));
      break;
    case Family::Area:
      Edr_Chart_Area_destroy(static_cast<Edr_Chart_Area *>(entry->settings));
      break;
    case Family::None:
      break;
  }
  // Cleared so that the entry never holds a freed pointer and a second call finds nothing to free.
  entry->settings = nullptr;
}

// Attaches a new zeroed record of the size with the word; settings the entry held already go first, so that
// a type described twice keeps the last description.
template <class Settings>
Settings *attach(Edr_Chart_TypeSettings *entry, int32_t word, void (*destroy)(Settings *)) {
  // Allocated before the old settings are freed, so running out of memory leaves the entry as it
  // was.
  auto *settings = static_cast<Settings *>(Pal_Mem_calloc(1, sizeof(Settings)));
  if (settings == nullptr) return nullptr;
  // The cast relies on the entry always being used with the same family. For an entry still empty,
  // destroy is handed NULL.
  destroy(static_cast<Settings *>(entry->settings));
  entry->settings = settings;
  entry->word = word;
  return settings;
}

// The next sibling of a value, claimed; NULL at the end.
long nextValue(Edr *document, Edr_Object *value, Edr_Object **next) {
  *next = nullptr;
  return Edr_Obj_getNextSibling(document, value, next);
}

// The number of the child after *at, which moves on to it. 8 when there is none.
long followingNumber(Edr *document, Edr_Object **at, int32_t *number) {
  // A missing sibling counts as an error here, unlike in nextValue, because the callers need a
  // number.
  Edr_Object *next = nullptr;
  long err = nextValue(document, *at, &next);
  if (err == 0 && next == nullptr) err = chart_err::kRefused;
  if (err == 0) err = styleNumber(document, next, number);
  // The old claim is dropped on success and on failure alike, after the sibling has been looked up
  // from it. The caller then owns at most one claim, the one left in *at, and must release it even
  // when an error comes back.
  if (*at != nullptr) Edr_Obj_releaseHandle(document, *at);
  *at = next;
  return err;
}

// Up to count numbers of the element's first children; *read tells how many there were.
long leadingNumbers(Edr *document, Edr_Object *element, int32_t *numbers, int32_t count, int32_t *read) {
  *read = 0;
  // Fewer children than count is no error; the caller compares *read with what it needs. The walk
  // steps once past each number it reads, so a failure in moving on from the last wanted child is
  // reported as well.
  Children children(document, element);
  for (; *read < count && children.current() != nullptr; children.next()) {
    if (long err = styleNumber(document, children.current(), &numbers[*read]); err != 0) return err;
    (*read)++;
  }
  // The loop also ends when the walk fails, since current() is then NULL; this return tells that
  // case from a plain end.
  return children.error();
}

// A depth percent from the file as a length, held to the 32-bit range.
int32_t depthOf(int32_t percent) {
  // The product is formed in 64 bits, because a large percent times the scale could overflow 32
  // bits before the clamp saw it.
  const int64_t depth = int64_t{percent} * Edr_Chart_3d_DepthScale;
  return static_cast<int32_t>(std::clamp<int64_t>(depth, INT32_MIN, INT32_MAX));
}

// Fills chart->settings3d all or nothing. An element without children leaves an array of zeros, or
// the values of an earlier element, while one with some but too few numbers is refused.
long capture3d(Edr *document, Edr_Object *element, Edr_Chart *chart) {
  if (chart->settings3d == nullptr) {
    chart->settings3d = static_cast<int32_t *>(Pal_Mem_calloc(Edr_Chart_3dSettingCount, sizeof(*chart->settings3d)));
    if (chart->settings3d == nullptr) return chart_err::kNoMemory;
  }
  // The numbers are gathered here first, so a refused or failing element never leaves the chart's
  // array half written.
  int32_t values[Edr_Chart_3dSettingCount] = {};
  int32_t read = 0;
  if (long err = leadingNumbers(document, element, values, Edr_Chart_3dSettingCount, &read); err != 0) return err;
  if (read == 0) return 0;
  if (read < Edr_Chart_3dSettingCount) return chart_err::kRefused;
  values[Edr_Chart_3d_Depth] = depthOf(values[Edr_Chart_3d_Depth]);
  std::copy(values, values + Edr_Chart_3dSettingCount, chart->settings3d);
  return 0;
}

// Reads the type word from the first child and hands over to the capture of that type's family,
// which walks any further children itself. An element with no children is accepted and sets
// nothing.
long captureTypeSpecific(Edr *document, Edr_Object *element, Edr_Chart *chart) {
  Children children(document, element);
  if (children.current() == nullptr) return children.error();
  Edr_Style_Property p;
  if (long err = styleProperty(document, children.current(), &p); err != 0) return err;
  const bool length = p.value == Edr_Style_PropertyValue_Kind_Length;
  // Taken out before the property is destroyed. The number only counts if the kind check below
  // passes.
  const int32_t word = p.data.number;
  Edr_Style_destroyProperty(&p);
  if (!length) return chart_err::kRefused;
  // Masking as unsigned gives 0 to 255, so a negative word cannot produce a negative index. For
  // example, 0x00010203 gives type 3.
  const auto type = static_cast<int32_t>(static_cast<uint32_t>(word) & kTypeMask);
  // An unknown type is skipped and does not fail the chart. This check also guards the index into
  // chart->types.
  if (type >= Edr_Chart_TypeCount) return 0;
  Edr_Chart_TypeSettings *entry = &chart->types[type];
  switch (familyOf(type)) {
    case Family::Column:
      // The child stays claimed by the walk until this function returns, so the callee borrows it
      // and must not release it.
      return Edr_Chart_Column_captureFromEdr(document, children.current(), word, entry);
    case Family::Line:
      return Edr_Chart_Line_captureFromEdr(document, children.current(), word, entry);
    case Family::Area:
      return Edr_Chart_Area_captureFromEdr(document, children.current(), word, entry);
    case Family::None:
      return 0;
  }
  return 0;
}

// Captures an axis element into the next free slot or into the chart's category axis. *slot counts
// the value axes stored so far and moves on only when one was really produced.
long captureAxis(Edr *document, Edr_Object *element, Edr_Chart *chart, int32_t *slot) {
  Edr_Chart_ValueAxis *spare = nullptr;
  // With all slots taken, the result goes to a local that is destroyed straight after, so the
  // array is never overrun.
  Edr_Chart_ValueAxis **target = *slot < chart->valueAxisCount ? &chart->valueAxes[*slot] : &spare;
  long err = Edr_Chart_Axis_captureFromEdr(document, element, target, &chart->categoryAxis);
  // The slots are as many as the "axisconfig" children, so none is left over; one spare axis is no leak.
  Edr_Chart_ValueAxis_destroy(spare);
  // A NULL target after success means the element gave no value axis; the slot stays free for the
  // next one.
  if (err != 0 || *slot >= chart->valueAxisCount || *target == nullptr) return err;
  // An alias for the first stored axis. The array owns it, which Edr_Chart_destroy takes into
  // account.
  if (chart->firstValueAxis == nullptr) chart->firstValueAxis = *target;
  (*slot)++;
  return 0;
}

// The first child's value as the first series' start angle or explosion, when there is a series.
long firstSeriesNumber(Edr *document, Edr_Object *element, Edr_Chart *chart, int32_t Edr_Chart_Series::*field) {
  // Without a series there is nowhere to put the value, so the element is ignored and its content
  // is not even checked. The element therefore has to follow the first series to have an effect.
  if (chart->series.count == 0) return 0;
  int32_t value = 0, read = 0;
  if (long err = leadingNumbers(document, element, &value, 1, &read); err != 0 || read == 0) return err;
  chart->series.series[0].*field = value;
  return 0;
}

// Adds a point to the first series from two numbers, both required. As with the start angle, an
// element that comes before any series is ignored.
long captureDataPoint(Edr *document, Edr_Object *element, Edr_Chart *chart) {
  if (chart->series.count == 0) return 0;
  int32_t values[2] = {};
  int32_t read = 0;
  if (long err = leadingNumbers(document, element, values, 2, &read); err != 0) return err;
  if (read < 2) return chart_err::kRefused;
  auto *point = static_cast<Edr_Chart_Point *>(Pal_Mem_malloc(sizeof(Edr_Chart_Point)));
  if (point == nullptr) return chart_err::kNoMemory;
  Edr_Chart_Series &first = chart->series.series[0];
  *point = Edr_Chart_Point{values[0], values[1], first.points};
  // Points are pushed at the head, so the list runs backwards: points read as A, B, C are found as
  // C, B, A.
  first.points = point;
  return 0;
}

// Sends one child to its reader. The order of the children matters, because series, points and
// axes refer to what was captured before them. An element type not listed is ignored, and an error
// from a reader stops the whole capture.
long captureChild(Edr *document, Edr_Object *child, Edr_Chart *chart, int32_t *slot) {
  switch (Edr_Chart_getObjectType(document, child, &chart->typeCache)) {
    case Edr_Chart_Element_PlotArea:
      return Edr_Chart_PlotArea_captureFromEdr(document, child, &chart->plotArea);
    case Edr_Chart_Element_Title:
    case Edr_Chart_Element_AxisTitle:
      return Edr_Chart_Text_captureFromEdr(document, child, &chart->texts);
    case Edr_Chart_Element_AxisConfig:
      return captureAxis(document, child, chart, slot);
    case Edr_Chart_Element_TypeSpecific:
      return captureTypeSpecific(document, child, chart);
    case Edr_Chart_Element_Series: {
      // The labels pointer is passed as it stands now, so a series gets the chart's labels only if
      // their element came earlier.
      long err = Edr_Chart_Series_captureFromEdr(document, child, &chart->series, &chart->typeCache, chart->labels,
                                                 chart->properties);
      // Ties the series just added to the value axis stored last. With children axis, series,
      // axis, series, the slot is 1 and then 2, so the series get valueAxes[0] and valueAxes[1]. A
      // series ahead of any value axis is left as its reader made it. The pointer is borrowed from
      // the array.
      if (err == 0 && *slot > 0) chart->series.series[chart->series.count - 1].valueAxis = chart->valueAxes[*slot - 1];
      return err;
    }
    case Edr_Chart_Element_Legend:
      return Edr_Chart_Legend_captureFromEdr(document, child, &chart->legend);
    case Edr_Chart_Element_3dSpecific:
      return capture3d(document, child, chart);
    case Edr_Chart_Element_StartAngle:
      return firstSeriesNumber(document, child, chart, &Edr_Chart_Series::startAngle);
    case Edr_Chart_Element_Explosion:
      return firstSeriesNumber(document, child, chart, &Edr_Chart_Series::explosion);
    case Edr_Chart_Element_DataPoint:
      return captureDataPoint(document, child, chart);
    case Edr_Chart_Element_DataLabels:
      // One set of labels for the chart: the element tree holds no second.
      if (chart->labels != nullptr) return chart_err::kRefused;
      return Edr_Chart_DataLabels_captureFromEdr(document, child, &chart->labels, nullptr, chart->properties);
    default:
      return 0;
  }
}

// Counts the axis elements so that the slot array can be allocated once, before the walk. Category
// axes are counted too, which makes the result an upper bound: with three axis elements of which
// one is the category axis, the last slot stays NULL.
int32_t countAxes(Edr *document, Edr_Object *group, Edr_Chart_TypeCache **cache, long *err) {
  int32_t count = 0;
  Children children(document, group);
  for (; children.current() != nullptr; children.next())
    if (Edr_Chart_getObjectType(document, children.current(), cache) == Edr_Chart_Element_AxisConfig &&
        count < INT32_MAX)
      count++;
  *err = children.error();
  return count;
}

// Fills a zeroed chart in two passes over the children, one to count axes and one to read
// everything. On error it returns at once and leaves what it has built in the chart for the caller
// to destroy.
long capture(Edr *document, Edr_Object *group, Edr_Chart *chart) {
  long err = Edr_Chart_Background_captureFromEdr(document, group, chart);
  if (err == 0) err = Edr_Chart_TextProperties_captureFromEdr(document, group, &chart->properties);
  // countAxes writes err through the pointer, so the next test sees a failed walk even though a
  // count was returned.
  if (err == 0) chart->valueAxisCount = countAxes(document, group, &chart->typeCache, &err);
  if (err == 0 && chart->valueAxisCount > 0) {
    chart->valueAxes = static_cast<Edr_Chart_ValueAxis **>(
        Pal_Mem_calloc(static_cast<size_t>(chart->valueAxisCount), sizeof(Edr_Chart_ValueAxis *)));
    if (chart->valueAxes == nullptr) err = chart_err::kNoMemory;
  }
  if (err != 0) return err;
  int32_t slot = 0;
  Children children(document, group);
  for (; children.current() != nullptr; children.next())
    if ((err = captureChild(document, children.current(), chart, &slot)) != 0) return err;
  if ((err = children.error()) != 0) return err;

  // The workbook step comes after the walk because it works on the complete series collection. A
  // document without a workbook is valid: the default label limit applies and the series values
  // stay as captured.
  CompactTable_Workbook *workbook = CompactTable_Workbook_retrieveFromEdr(document);
  chart->labelLimit = workbook != nullptr ? workbook->textBufferSize : Edr_Chart_DefaultLabelLimit;
  chart->saveData = saveDataOf(document, group);
  return workbook != nullptr ? Edr_Chart_SeriesCollection_modifyValues(&chart->series, workbook) : 0;
}

// Gives an entry a settings record with the defaults and a type word of 0, replacing any record it
// held. The entry must belong to the family of Settings, since the old record is freed as that
// type.
template <class Settings>
long attachDefault(Edr_Chart_TypeSettings *entry, void (*destroy)(Settings *), Settings defaults) {
  if (entry == nullptr) return chart_err::kNullArgument;
  Settings *settings = attach(entry, 0, destroy);
  if (settings == nullptr) return chart_err::kNoMemory;
  *settings = defaults;
  return 0;
}

}  // namespace

// Builds the complete chart or nothing: *out is NULL after every failure past the argument check.
// The caller frees the result with Edr_Chart_destroy. The palette is kept as a borrowed pointer
// and has to outlive the chart.
long Edr_Chart_captureFromEdr(Edr *document, Edr_Object *group, const Edr_Style_Palette *palette, Edr_Chart **out) {
  if (document == nullptr || group == nullptr || out == nullptr) return chart_err::kNullArgument;
  *out = nullptr;
  if (Edr_Chart_getObjectType(document, group, nullptr) != Edr_Chart_Element_Chart) return chart_err::kRefused;
  auto *chart = static_cast<Edr_Chart *>(Pal_Mem_calloc(1, sizeof(Edr_Chart)));
  if (chart == nullptr) return chart_err::kNoMemory;
  // Done before any step that can fail, because Edr_Chart_destroy finalises the collection even
  // for a chart that is only partly captured.
  Edr_Chart_SeriesCollection_initialise(&chart->series);
  chart->palette = palette;
  if (long err = capture(document, group, chart); err != 0) {
    Edr_Chart_destroy(chart);
    return err;
  }
  *out = chart;
  return 0;
}

// Also takes the partly filled charts that a failed capture leaves, so each member has to be
// either zero or valid at any time during capture.
void Edr_Chart_destroy(Edr_Chart *chart) {
  if (chart == nullptr) return;
  Edr_Chart_Background_destroy(chart->background);
  Edr_Chart_PlotArea_destroy(chart->plotArea);
  Edr_Chart_SeriesCollection_finalise(&chart->series);
  // When the array exists, firstValueAxis points to one of its axes, and freeing both would free
  // that axis twice. Only without an array is firstValueAxis owned by itself.
  if (chart->valueAxes != nullptr) {
    for (int32_t i = 0; i < chart->valueAxisCount; i++) Edr_Chart_ValueAxis_destroy(chart->valueAxes[i]);
    Pal_Mem_free(chart->valueAxes);
  } else {
    Edr_Chart_ValueAxis_destroy(chart->firstValueAxis);
  }
  Edr_Chart_CategoryAxis_destroy(chart->categoryAxis);
  Edr_Chart_Text_destroy(chart->texts);
  Edr_Chart_Legend_destroy(chart->legend);
  Edr_Chart_destroyTypeCache(chart->typeCache);
  Edr_Chart_TextProperties_destroy(chart->properties);
  Edr_Chart_DataLabels_destroy(chart->labels);
  Pal_Mem_free(chart->settings3d);
  // The entries lie inside the chart, so only the settings they point to are freed, and this must
  // happen before the chart itself goes.
  for (int32_t type = 0; type < Edr_Chart_TypeCount; type++) destroySettings(type, &chart->types[type]);
  Pal_Mem_free(chart);
}

// Builds the background from the group's size and patterns, with the box starting at 0, 0. The
// chart's old background is replaced only once the new one is complete, so a failure keeps it.
long Edr_Chart_Background_captureFromEdr(Edr *document, Edr_Object *group, Edr_Chart *chart) {
  if (document == nullptr || group == nullptr || chart == nullptr) return chart_err::kNullArgument;
  int32_t width = 0, height = 0;
  if (long err = Edr_Chart_getPropertyWidthAndHeight(document, group, &width, &height); err != 0) return err;
  Edr_Chart_Pattern *patterns = nullptr;
  if (long err = Edr_Chart_Pattern_captureFromEdr(document, group, &patterns); err != 0) return err;
  auto *background = static_cast<Edr_Chart_Background *>(Pal_Mem_malloc(sizeof(Edr_Chart_Background)));
  if (background == nullptr) {
    // Nothing owns the patterns until the record exists, so they have to be freed here.
    Edr_Chart_Pattern_destroy(patterns);
    return chart_err::kNoMemory;
  }
  *background = Edr_Chart_Background{BoundingBox{0, 0, width, height}, patterns};
  Edr_Chart_Background_destroy(chart->background);
  chart->background = background;
  return 0;
}

// The box lies inside the background and lives only as long as it does; the caller must not free
// it.
BoundingBox *Edr_Chart_Background_getBox(Edr_Chart_Background *background) {
  return background != nullptr ? &background->box : nullptr;
}

// Borrowed: the patterns are freed together with the background.
Edr_Chart_Pattern *Edr_Chart_Background_getPattern(Edr_Chart_Background *background) {
  return background != nullptr ? background->patterns : nullptr;
}

void Edr_Chart_Background_destroy(Edr_Chart_Background *background) {
  if (background == nullptr) return;
  Edr_Chart_Pattern_destroy(background->patterns);
  Pal_Mem_free(background);
}

// Unlike the background, an existing plot area is not replaced but refused, so a second plot area
// element makes the chart's capture fail. *out is set only on success.
long Edr_Chart_PlotArea_captureFromEdr(Edr *document, Edr_Object *group, Edr_Chart_PlotArea **out) {
  if (document == nullptr || group == nullptr || out == nullptr) return chart_err::kNullArgument;
  if (*out != nullptr) return chart_err::kRefused;
  BoundingBox box{};
  if (long err = Edr_Chart_getPropertyPosition(document, group, &box); err != 0) return err;
  Edr_Chart_Pattern *patterns = nullptr;
  if (long err = Edr_Chart_Pattern_captureFromEdr(document, group, &patterns); err != 0) return err;
  auto *plotArea = static_cast<Edr_Chart_PlotArea *>(Pal_Mem_malloc(sizeof(Edr_Chart_PlotArea)));
  if (plotArea == nullptr) {
    Edr_Chart_Pattern_destroy(patterns);
    return chart_err::kNoMemory;
  }
  *plotArea = Edr_Chart_PlotArea{box, patterns};
  *out = plotArea;
  return 0;
}

BoundingBox *Edr_Chart_PlotArea_getBox(Edr_Chart_PlotArea *plotArea) {
  return plotArea != nullptr ? &plotArea->box : nullptr;
}

Edr_Chart_Pattern *Edr_Chart_PlotArea_getPattern(Edr_Chart_PlotArea *plotArea) {
  return plotArea != nullptr ? plotArea->patterns : nullptr;
}

void Edr_Chart_PlotArea_destroy(Edr_Chart_PlotArea *plotArea) {
  if (plotArea == nullptr) return;
  Edr_Chart_Pattern_destroy(plotArea->patterns);
  Pal_Mem_free(plotArea);
}

// Reads the gap width and overlap from the two siblings after the type word; both are required.
// Children of word, 150, 20 give gapWidth 150 and overlap 20. The record is attached before the
// values are read, so after an error the entry still owns it and frees it with the chart.
long Edr_Chart_Column_captureFromEdr(Edr *document, Edr_Object *first, int32_t word, Edr_Chart_TypeSettings *entry) {
  if (document == nullptr || first == nullptr || entry == nullptr) return chart_err::kNullArgument;
  Edr_Chart_Column *column = attach(entry, word, Edr_Chart_Column_destroy);
  if (column == nullptr) return chart_err::kNoMemory;
  column->gapWidth = Edr_Chart_Column_DefaultGapWidth;
  // The walk claims each sibling in turn; the first value stays the caller's.
  Edr_Object *at = nullptr;
  // Looked up from the borrowed first value without releasing it; followingNumber then releases
  // only the claims made here.
  long err = nextValue(document, first, &at);
  if (err == 0 && at == nullptr) err = chart_err::kRefused;
  if (err == 0) err = styleNumber(document, at, &column->gapWidth);
  if (err == 0) err = followingNumber(document, &at, &column->overlap);
  // Whichever sibling was reached last is still claimed, on success and after an error.
  if (at != nullptr) Edr_Obj_releaseHandle(document, at);
  return err;
}

// Stores the word with a zeroed record. Nothing past the type word is read from the element, so
// further children have no effect.
long Edr_Chart_Line_captureFromEdr(Edr *document, Edr_Object *first, int32_t word, Edr_Chart_TypeSettings *entry) {
  if (document == nullptr || first == nullptr || entry == nullptr) return chart_err::kNullArgument;
  return attach(entry, word, Edr_Chart_Line_destroy) != nullptr ? 0 : chart_err::kNoMemory;
}

// Works as the line capture does: the word is kept and the record starts zeroed.
long Edr_Chart_Area_captureFromEdr(Edr *document, Edr_Object *first, int32_t word, Edr_Chart_TypeSettings *entry) {
  if (document == nullptr || first == nullptr || entry == nullptr) return chart_err::kNullArgument;
  return attach(entry, word, Edr_Chart_Area_destroy) != nullptr ? 0 : chart_err::kNoMemory;
}

// Makes column settings without a document, with the default gap width and zeros elsewhere.
long Edr_Chart_Column_createConfig(Edr_Chart_TypeSettings *entry) {
  return attachDefault(entry, Edr_Chart_Column_destroy,
                       Edr_Chart_Column{Edr_Chart_Column_DefaultGapWidth, 0, 0, 0, 0, 0});
}

long Edr_Chart_Line_createConfig(Edr_Chart_TypeSettings *entry) {
  return attachDefault(entry, Edr_Chart_Line_destroy, Edr_Chart_Line{0});
}

long Edr_Chart_Area_createConfig(Edr_Chart_TypeSettings *entry) {
  return attachDefault(entry, Edr_Chart_Area_destroy, Edr_Chart_Area{0});
}

// Capture does not set this width, so it reads 0 on a freshly captured record, the same as for a
// NULL column.
int32_t Edr_Chart_Column_getColumnWidth(const Edr_Chart_Column *column) {
  return column != nullptr ? column->columnWidth : 0;
}

int32_t Edr_Chart_Column_getCategoryWidth(const Edr_Chart_Column *column) {
  return column != nullptr ? column->categoryWidth : 0;
}

int32_t Edr_Chart_Column_getCategorySpacing(const Edr_Chart_Column *column) {
  return column != nullptr ? column->categorySpacing : 0;
}

int32_t Edr_Chart_Column_getColumnOffset(const Edr_Chart_Column *column) {
  return column != nullptr ? column->columnOffset : 0;
}

// Likewise 0 after capture, which leaves the whole line record zeroed.
int32_t Edr_Chart_Line_getCategoryWidth(const Edr_Chart_Line *line) {
  return line != nullptr ? line->categoryWidth : 0;
}

// The three settings records are freed as single blocks. A member that owns memory would have to
// be released here first, as attach and destroySettings both rely on these functions.
void Edr_Chart_Column_destroy(Edr_Chart_Column *column) { Pal_Mem_free(column); }
void Edr_Chart_Line_destroy(Edr_Chart_Line *line) { Pal_Mem_free(line); }
void Edr_Chart_Area_destroy(Edr_Chart_Area *area) { Pal_Mem_free(area); }
