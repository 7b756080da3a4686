// Series captured from "series" elements, the collection a chart holds, and the values chart layout plots.
#include "chart/series.h"

#include <cfloat>
#include <cmath>
#include <utility>

#include "chart/errors.h"
#include "chart/references.h"
#include "chart_internal.h"
#include "edr/groupdata.h"
#include "pal/mem.h"
#include "pal/ustr.h"

using namespace chart_internal;

namespace {

// Layout of the number style on a series: the low byte is the chart type and the next two bits are
// flag1 and flag2. For example 0x103 gives type 3 with flag1 set and flag2 clear.
constexpr uint32_t kTypeMask = 0xFF;
constexpr uint32_t kSeriesFlag1 = 0x100;
constexpr uint32_t kSeriesFlag2 = 0x200;

// The number of _Double Style children, the room the series' values take.
int32_t countDoubles(Edr *document, Edr_Object *group, long *err) {
  // A first pass that lets the caller size the values container before the children are captured.
  // On failure it returns 0 with *err set, so the caller has to test *err before it trusts the
  // count.
  int32_t count = 0;
  Children children(document, group);
  for (; children.current() != nullptr; children.next()) {
    if (!Edr_Obj_isStyle(document, children.current())) continue;
    Edr_Style_Property p;
    if ((*err = styleProperty(document, children.current(), &p)) != 0) return 0;
    if (p.value == Edr_Style_PropertyValue_Kind_Double && count < INT32_MAX) count++;
    // A property read from a style is released once per child, whatever its kind, before the loop
    // moves on.
    Edr_Style_destroyProperty(&p);
  }
  *err = children.error();
  // The walk ends with a null child both at the end and on an error, so the iterator's own error
  // has to be read after the loop.
  return count;
}

// The series name: the "seriesname" group's id, and the formula of its first child's cell.
long captureName(Edr *document, Edr_Object *element, Edr_Chart_Series *series) {
  // A name goes into the names container whether or not the element has a child, so a literal name
  // and a cell reference can both be present. Just the first child is looked at as a reference.
  char16_t *name = nullptr;
  if (long err = Edr_Obj_getGroupIdString(document, element, &name); err != 0) return err;
  if (name != nullptr) {
    Edr_Chart_Value entry{Edr_Chart_Value_Text, 0.0, name, 1};
    if (long err = Edr_Chart_ValuesContainer_appendValue(&entry, &series->names); err != 0) {
      // When the append fails the string still belongs to this function. After a successful append
      // it belongs to the container and is released when the series is finalised.
      Pal_Mem_free(name);
      return err;
    }
  }
  Children children(document, element);
  if (children.current() == nullptr) return children.error();
  // A second reference is refused, since storing it would overwrite the pointer that finalise has
  // to free.
  if (series->nameReference != nullptr) return chart_err::kRefused;
  Edr_Chart_SaveData *saveData = nullptr;
  long err = Edr_Chart_Reference_captureFromEdr(document, children.current(), &series->nameReference,
                                                &series->nameReferenceLength, &saveData);
  if (err == 0) series->nameSaveData = saveData;
  return err;
}

// The "colour" children, each a point's pattern at the end of the list; only the last one's failure counts.
long captureColours(Edr *document, Edr_Object *element, Edr_Chart_TypeCache **cache, Edr_Chart_Series *series) {
  // A colour that fails to capture does not stop the walk, and a later success resets this to 0.
  // Entries are added at the end so that the list keeps document order, which is how a colour
  // finds its point.
  long last = 0;
  Children children(document, element);
  for (; children.current() != nullptr; children.next()) {
    if (Edr_Chart_getObjectType(document, children.current(), cache) != Edr_Chart_Element_Colour) continue;
    Edr_Chart_Pattern *entry = nullptr;
    last = Edr_Chart_Pattern_captureFromEdr(document, children.current(), &entry);
    if (last == 0) Edr_Chart_Pattern_addToListEnd(entry, &series->pointColours);
  }
  return children.error() != 0 ? children.error() : last;
}

// Routes one child of the series into its field. Style children carry the values and the packed
// type word, group children carry the parts. A part that the series can hold once is refused when
// it appears again, because the existing pointer would be lost. Whatever was stored before a
// failure stays in the series for the caller to finalise.
long capturePart(Edr *document, Edr_Object *child, Edr_Chart_TypeCache **cache, const Edr_Chart_DataLabels *chartLabels,
                 const Edr_Chart_TextProperties *chartProperties, Edr_Chart_Series *series) {
  if (!Edr_Obj_isGroup(document, child)) {
    if (!Edr_Obj_isStyle(document, child)) return chart_err::kRefused;
    Edr_Style_Property p;
    if (long err = styleProperty(document, child, &p); err != 0) return err;
    long err = 0;
    Edr_Chart_Value entry{Edr_Chart_Value_Number, 0.0, nullptr, 0};
    // Values are appended in document order, so the position among the double styles is the point
    // index used by the rest of the code. A double with no data falls through to the refusal
    // below.
    if (p.value == Edr_Style_PropertyValue_Kind_Double && p.data.dbl != nullptr) {
      entry.number = *p.data.dbl;
      err = Edr_Chart_ValuesContainer_appendValue(&entry, &series->values);
    } else if (p.value == Edr_Style_PropertyValue_Kind_Number) {
      const auto word = static_cast<uint32_t>(p.data.number);
      // The mask keeps the type within 0 to 255, which can still lie beyond Edr_Chart_TypeCount.
      // Code that indexes a table by type therefore checks the range first.
      series->chartType = static_cast<int32_t>(word & kTypeMask);
      series->flag1 = (word & kSeriesFlag1) != 0 ? 1 : 0;
      series->flag2 = (word & kSeriesFlag2) != 0 ? 1 : 0;
      // The binary workbook's series word marks text categories with this bit.
      series->textCategories = series->flag2;
    } else {
      err = chart_err::kRefused;
    }
    Edr_Style_destroyProperty(&p);
    return err;
  }
  switch (Edr_Chart_getObjectType(document, child, cache)) {
    case Edr_Chart_Element_SeriesName:
      if (cache == nullptr) return chart_err::kNullArgument;
      return captureName(document, child, series);
    case Edr_Chart_Element_Category:
      if (series->category != nullptr) return chart_err::kRefused;
      return Edr_Chart_Category_captureFromEdr(document, child, &series->category);
    // A colour directly under the series is accepted and ignored; point colours are read from a
    // colour list.
    case Edr_Chart_Element_Colour:
      return 0;
    case Edr_Chart_Element_ColourList:
      return captureColours(document, child, cache, series);
    case Edr_Chart_Element_Marker:
      if (series->marker != nullptr) return chart_err::kRefused;
      return Edr_Chart_Marker_captureFromEdr(document, child, &series->marker, cache);
    case Edr_Chart_Element_Reference: {
      if (series->valuesReference != nullptr) return chart_err::kRefused;
      Edr_Chart_SaveData *saveData = nullptr;
      long err = Edr_Chart_Reference_captureFromEdr(document, child, &series->valuesReference,
                                                    &series->valuesReferenceLength, &saveData);
      // The save data is recorded only once the reference has been captured, so a failed capture
      // leaves valuesSaveData as it was.
      if (err == 0) series->valuesSaveData = saveData;
      return err;
    }
    case Edr_Chart_Element_Pattern: {
      Edr_Chart_Pattern *entry = nullptr;
      if (long err = Edr_Chart_Pattern_captureFromEdr(document, child, &entry); err != 0) return err;
      // A pattern with no index applies to the series as a whole, one with an index to a single
      // point, and the two kinds are kept in separate lists.
      return Edr_Chart_Pattern_addToList(
          entry, entry->index == Edr_Chart_Pattern_NoIndex ? &series->seriesPatterns : &series->pointPatterns);
    }
    case Edr_Chart_Element_DataLabels:
      if (series->labels != nullptr) return chart_err::kRefused;
      return Edr_Chart_DataLabels_captureFromEdr(document, child, &series->labels, chartLabels, chartProperties);
    default:
      return chart_err::kRefused;
  }
}

// The value of series s at point p for stacking: its value, or with the category flag its category's
// number (the position from 1 when the stacked series' categories are not all numbers).
double stackValue(const Edr_Chart_Series &s, int32_t p, bool categories, bool numbered) {
  // A point beyond the end of a shorter series counts as 0, so it adds nothing to the stack of the
  // series above it. Positions count from 1, so without numeric categories point 0 gives 1.0.
  if (!categories) return p < s.values.count ? s.values.entries[p].number : 0.0;
  return numbered ? Edr_Chart_Category_getCatVal(s.category, p) : p + 1.0;
}

// Zero, negative numbers, NaN and values too small to be normal doubles all fail this test. That
// makes it usable as the guard before taking a logarithm.
bool positive(double v) { return v >= DBL_MIN; }

// The stacked value of series s at point p and where its stack starts.
double stacked(const Edr_Chart_SeriesCollection &c, int32_t s, int32_t p, int32_t mode, bool categories, double *base) {
  *base = 0.0;
  const Edr_Chart_Series &own = c.series[s];
  if (p < 0 || p >= own.values.count) return 0.0;
  // Decided once from this series' own category and then applied to the series below it, so that
  // one stack does not mix category numbers with positions.
  const bool numbered = Edr_Chart_Category_isAllDoubles(own.category) != 0;
  double up = 0.0, down = 0.0;
  for (int32_t i = 0; i < s; i++) {
    // Series of another chart type are passed over: a column stacks on the earlier columns and not
    // on a line that happens to lie between them in the collection.
    if (c.series[i].chartType != own.chartType) continue;
    const double v = stackValue(c.series[i], p, categories, numbered);
    (positive(v) ? up : down) += v;
  }
  const double v = stackValue(own, p, categories, numbered);
  // Together piles all values on one running sum, Separate grows positive values upward and
  // negative ones downward from zero. With 3, -2 and 4 in one type, the third value starts at 1
  // and ends at 5 when together, and starts at 3 and ends at 7 when separate.
  if (mode == Edr_Chart_Stacking_Together) {
    *base = up + down;
  } else if (mode == Edr_Chart_Stacking_Separate) {
    *base = v <= -DBL_MIN ? down : up;
  } else {
    return 0.0;
  }
  // The result is the far end of the segment, not its length; the length is the result minus
  // *base.
  return *base + v;
}

// The stacked value and its base as fractions of the point's total over every series that has the point.
double percentStacked(const Edr_Chart_SeriesCollection &c, int32_t s, int32_t p, int32_t mode, bool categories,
                      double *base) {
  *base = 0.0;
  const bool numbered = Edr_Chart_Category_isAllDoubles(c.series[s].category) != 0;
  double up = 0.0, down = 0.0;
  for (int32_t i = 0; i < c.count; i++) {
    if (p >= c.series[i].values.count) continue;
    const double v = stackValue(c.series[i], p, categories, numbered);
    (positive(v) ? up : down) += v;
  }
  // Negative values count by their size, so they enlarge the total instead of cancelling positive
  // ones. With 3, -2 and 4 the total is 9, and in separate mode the third series runs from 3/9 to
  // 7/9.
  const double total = std::fabs(down) + up;
  // A point whose values are all zero has no shares to work out; leaving here avoids a division by
  // zero and keeps *base at 0.
  if (std::fabs(total) < DBL_MIN) return 0.0;
  double from = 0.0;
  const double value = stacked(c, s, p, mode, categories, &from);
  if (std::fabs(value < 0 ? down : up) < DBL_MIN) return 0.0;
  *base = from / total;
  return value / total;
}

// On a log axis of the base a value that is not above zero plots at 0.
double onLogAxis(double v, double logBase) { return positive(v) ? std::log(v) / std::log(logBase) : 0.0; }

// Shared path behind both getPlottable functions. It picks the type's settings, stacks the value
// if they ask for it, then applies the log scale. The base may be null when the caller does not
// want it; otherwise it is cleared first, so each early return leaves it at 0.
double plottable(const Edr_Chart_SeriesCollection *c, int32_t s, int32_t p, const Edr_Chart_TypeSettings *settings,
                 double *base, double logBase, bool categories) {
  double from = 0.0;
  if (base != nullptr) *base = 0.0;
  if (c == nullptr || s < 0 || s >= c->count || p < 0 || p >= c->series[s].values.count) return 0.0;
  const Edr_Chart_Series &own = c->series[s];
  // The settings array is indexed by chart type, so a type outside the table, or a null array,
  // gives no entry. The word is then 0 and the stacking mode counts as not laid out.
  const Edr_Chart_TypeSettings *entry = settings != nullptr && own.chartType >= 0 && own.chartType < Edr_Chart_TypeCount
                                            ? &settings[own.chartType]
                                            : nullptr;
  const auto word = entry != nullptr ? static_cast<uint32_t>(entry->word) : 0u;
  const int32_t mode = entry != nullptr ? entry->stacking : Edr_Chart_Stacking_NotLaidOut;
  double v = 0.0;
  if (Edr_Chart_isPercentStacked(word)) {
    // Without a stacking mode there is nothing to say where a segment starts, so a stacked type
    // yields 0 rather than its raw value.
    if (mode == Edr_Chart_Stacking_NotLaidOut) return 0.0;
    v = percentStacked(*c, s, p, mode, categories, &from);
  } else if (Edr_Chart_isStacked(word)) {
    if (mode == Edr_Chart_Stacking_NotLaidOut) return 0.0;
    v = stacked(*c, s, p, mode, categories, &from);
  } else if (categories) {
    v = stackValue(own, p, true, Edr_Chart_Category_isAllDoubles(own.category) != 0);
  } else {
    v = own.values.entries[p].number;
  }
  // A base the file makes unusable (not above zero, or 1 itself) leaves the values linear.
  if (logBase != 1.0 && positive(logBase) && std::isfinite(logBase)) {
    if (!positive(v)) return 0.0;
    v = onLogAxis(v, logBase);
    from = onLogAxis(from, logBase);
  }
  if (base != nullptr) *base = from;
  return v;
}

}  // namespace

void Edr_Chart_Point_destroy(Edr_Chart_Point *list) {
  while (list != nullptr) {
    // The link is read before the node is freed, as it cannot be read afterwards.
    Edr_Chart_Point *next = list->next;
    Pal_Mem_free(list);
    list = next;
  }
}

// Releases what the series holds and resets it to empty, so a second call finds nothing left to
// free. This also makes it harmless on a series whose content was moved into a collection. The
// save data pointers are dropped without being freed here.
void Edr_Chart_Series_finalise(Edr_Chart_Series *series) {
  if (series == nullptr) return;
  Edr_Chart_ValuesContainer_finalise(&series->names);
  Edr_Chart_ValuesContainer_finalise(&series->values);
  Pal_Mem_free(series->nameReference);
  Pal_Mem_free(series->valuesReference);
  Edr_Chart_Marker_destroy(series->marker);
  Edr_Chart_Pattern_destroy(series->pointColours);
  Edr_Chart_Pattern_destroy(series->seriesPatterns);
  Edr_Chart_Pattern_destroy(series->pointPatterns);
  Edr_Chart_Category_destroy(series->category);
  Edr_Chart_Point_destroy(series->points);
  Edr_Chart_DataLabels_destroy(series->labels);
  *series = Edr_Chart_Series{};
}

// Builds the series in a local and adds it to the collection only when every part was captured, so
// a failure leaves the collection unchanged. The first error stops the later steps, but the
// finalise at the end runs in either case.
long Edr_Chart_Series_captureFromEdr(Edr *document, Edr_Object *group, Edr_Chart_SeriesCollection *collection,
                                     Edr_Chart_TypeCache **cache, const Edr_Chart_DataLabels *chartLabels,
                                     const Edr_Chart_TextProperties *chartProperties) {
  if (document == nullptr || group == nullptr || collection == nullptr) return chart_err::kNullArgument;
  if (Edr_Chart_getObjectType(document, group, cache) != Edr_Chart_Element_Series) return chart_err::kRefused;
  Edr_Chart_Series series{};
  long err = Edr_Chart_ValuesContainer_setSize(&series.names, 1);
  if (err == 0) {
    const int32_t points = countDoubles(document, group, &err);
    if (err == 0) err = Edr_Chart_ValuesContainer_setSize(&series.values, points);
  }
  series.saveData = saveDataOf(document, group);
  if (err == 0) {
    Children children(document, group);
    for (; err == 0 && children.current() != nullptr; children.next())
      err = capturePart(document, children.current(), cache, chartLabels, chartProperties, &series);
    if (err == 0) err = children.error();
  }
  // A series without labels of its own gets its own copy of the chart's labels, because finalising
  // a series destroys its labels and must not touch the chart's.
  if (err == 0 && chartLabels != nullptr && series.labels == nullptr)
    err = Edr_Chart_DataLabels_duplicate(chartLabels, &series.labels);
  if (err == 0) err = Edr_Chart_SeriesCollection_appendSeries(collection, &series);
  // After a successful append the local is already empty and this does nothing; after a failure it
  // frees the parts captured so far.
  Edr_Chart_Series_finalise(&series);
  return err;
}

void Edr_Chart_SeriesCollection_initialise(Edr_Chart_SeriesCollection *collection) {
  if (collection != nullptr) *collection = Edr_Chart_SeriesCollection{};
}

void Edr_Chart_SeriesCollection_finalise(Edr_Chart_SeriesCollection *collection) {
  if (collection == nullptr) return;
  for (int32_t i = 0; i < collection->count; i++) Edr_Chart_Series_finalise(&collection->series[i]);
  Pal_Mem_free(collection->series);
  *collection = Edr_Chart_SeriesCollection{};
}

// Moves the series in: on success the caller's struct is left empty and the collection owns the
// content, on failure the caller still owns it. Growing may move the array, so pointers obtained
// from getSeries do not stay valid across an append.
long Edr_Chart_SeriesCollection_appendSeries(Edr_Chart_SeriesCollection *collection, Edr_Chart_Series *series) {
  if (collection == nullptr || series == nullptr) return chart_err::kNullArgument;
  if (collection->count == collection->capacity) {
    // Checked before the addition, because signed overflow is undefined.
    if (collection->capacity > INT32_MAX - Edr_Chart_SeriesCollection_Step) return chart_err::kNoMemory;
    const int32_t capacity = collection->capacity + Edr_Chart_SeriesCollection_Step;
    // The result goes into its own variable so that the old array is still reachable if the
    // allocation fails. Reallocation copies raw bytes, so Edr_Chart_Series has to remain a plain
    // struct without a constructor or destructor of its own.
    auto *grown = static_cast<Edr_Chart_Series *>(
        Pal_Mem_realloc(collection->series, static_cast<size_t>(capacity) * sizeof(Edr_Chart_Series)));
    if (grown == nullptr) return chart_err::kNoMemory;
    collection->series = grown;
    collection->capacity = capacity;
  }
  collection->series[collection->count++] = std::exchange(*series, Edr_Chart_Series{});
  const int32_t type = collection->series[collection->count - 1].chartType;
  // Types outside the table are stored but not counted. isXyCollection relies on these counts, so
  // changing chartType on a series already in the collection would leave them out of step.
  if (type >= 0 && type < Edr_Chart_TypeCount) collection->typeCounts[type]++;
  return 0;
}

Edr_Chart_Series *Edr_Chart_SeriesCollection_getSeries(Edr_Chart_SeriesCollection *collection, int32_t n) {
  if (collection == nullptr || n < 0 || n >= collection->count) return nullptr;
  // The pointer refers into the collection's array, which keeps ownership.
  return &collection->series[n];
}

int32_t Edr_Chart_SeriesCollection_getSeriesCount(const Edr_Chart_SeriesCollection *collection) {
  return collection != nullptr ? collection->count : 0;
}

long Edr_Chart_SeriesCollection_getType(const Edr_Chart_SeriesCollection *collection, int32_t n, int32_t *type) {
  if (collection == nullptr || type == nullptr) return chart_err::kNullArgument;
  if (n < 0 || n >= collection->count) return chart_err::kRefused;
  *type = collection->series[n].chartType;
  return 0;
}

double Edr_Chart_SeriesCollection_getValue(const Edr_Chart_SeriesCollection *collection, int32_t series,
                                           int32_t point) {
  // A missing series or point gives 0.0, which the caller cannot tell from a stored zero.
  if (collection == nullptr || series < 0 || series >= collection->count) return 0.0;
  const Edr_Chart_ValuesContainer &values = collection->series[series].values;
  return point >= 0 && point < values.count ? values.entries[point].number : 0.0;
}

double Edr_Chart_SeriesCollection_getPlottableValue(const Edr_Chart_SeriesCollection *collection, int32_t series,
                                                    int32_t point, const Edr_Chart_TypeSettings *settings, double *base,
                                                    double logBase) {
  return plottable(collection, series, point, settings, base, logBase, false);
}

double Edr_Chart_SeriesCollection_getPlottableCatVal(const Edr_Chart_SeriesCollection *collection, int32_t series,
                                                     int32_t point, const Edr_Chart_TypeSettings *settings,
                                                     double *base, double logBase) {
  return plottable(collection, series, point, settings, base, logBase, true);
}

// Finds the range one series needs on an axis, from the same plottable values that layout draws,
// so stacking and the log base are already included. With *indexed set, the range counts label
// positions instead of values.
long Edr_Chart_SeriesCollection_getLimits(const Edr_Chart_SeriesCollection *collection, int32_t series,
                                          const Edr_Chart_TypeSettings *settings, int categoryAxis, double *minimum,
                                          double *maximum, double logBase, int32_t *indexed) {
  if (collection == nullptr || minimum == nullptr || maximum == nullptr || indexed == nullptr)
    return chart_err::kNullArgument;
  if (series < 0 || series >= collection->count) return chart_err::kRefused;
  *indexed = 0;
  const Edr_Chart_Series &s = collection->series[series];
  // Starting from reversed extremes lets the first point set both ends. Values 2, 7 and 5 on an
  // unstacked linear axis give 2 to 7.
  double low = DBL_MAX, high = -DBL_MAX;
  if (categoryAxis != 0) {
    const int32_t labels = s.category != nullptr ? s.category->labels.count : 0;
    if (labels == 0) {
      low = high = 0.0;
    } else if (Edr_Chart_Category_isAllDoubles(s.category) == 0) {
      // Text labels have no numeric size, so they are spread over positions from 1: four labels
      // give 1 to 4, whatever the log base.
      low = 1.0;
      high = labels;
      *indexed = 1;
    } else {
      for (int32_t p = 0; p < s.values.count; p++) {
        const double v =
            Edr_Chart_SeriesCollection_getPlottableCatVal(collection, series, p, settings, nullptr, logBase);
        low = std::fmin(low, v);
        high = std::fmax(high, v);
      }
    }
  } else if (s.values.count == 0) {
    low = high = 0.0;
  } else {
    for (int32_t p = 0; p < s.values.count; p++) {
      const double v = Edr_Chart_SeriesCollection_getPlottableValue(collection, series, p, settings, nullptr, logBase);
      // fmin and fmax ignore a NaN operand, so one such point does not spoil the range.
      low = std::fmin(low, v);
      high = std::fmax(high, v);
    }
  }
  *minimum = low;
  *maximum = high;
  return 0;
}

long Edr_Chart_SeriesCollection_getLongestName(const Edr_Chart_SeriesCollection *collection, const char16_t **text,
                                               int32_t *length) {
  if (collection == nullptr || text == nullptr || length == nullptr) return chart_err::kNullArgument;
  *text = nullptr;
  *length = 0;
  for (int32_t i = 0; i < collection->count; i++) {
    const char16_t *name = Edr_Chart_Series_getName(&collection->series[i]);
    const size_t n = ustrlen(name);
    // The first name is taken even when it is empty, and a later one has to be strictly longer, so
    // the earlier of two equal lengths wins: "Costs" followed by "Sales" gives "Costs". The text
    // returned still belongs to its series.
    if (name == nullptr || n > INT32_MAX || (*text != nullptr && static_cast<int32_t>(n) <= *length)) continue;
    *text = name;
    *length = static_cast<int32_t>(n);
  }
  return 0;
}

Edr_Chart_Category *Edr_Chart_SeriesCollection_getCategory(Edr_Chart_SeriesCollection *collection, int32_t n) {
  // Here n counts from 1, unlike the index of getSeries, and just the first two series can be
  // asked for: 3 gives null even in a collection of five.
  if (collection == nullptr || (n != 1 && n != 2) || n > collection->count) return nullptr;
  return collection->series[n - 1].category;
}

int32_t Edr_Chart_SeriesCollection_getMaxCategories(const Edr_Chart_SeriesCollection *collection) {
  if (collection == nullptr || collection->count == 0) return 0;
  // Starts from the category count of the first series and raises it to the longest run of values
  // in the collection. Three categories there and five values in the second series give 5.
  int32_t most = Edr_Chart_Category_getCount(collection->series[0].category);
  for (int32_t i = 0; i < collection->count; i++)
    if (collection->series[i].values.count > most) most = collection->series[i].values.count;
  return most;
}

// Refreshes name, values and category from the workbook in that order and stops at the first
// failure. Parts updated before the failure keep their new content.
long Edr_Chart_Series_modifyValues(Edr_Chart_Series *series, CompactTable_Workbook *workbook) {
  if (series == nullptr) return chart_err::kNullArgument;
  long err =
      Edr_Chart_Reference_modifyValues(series->nameReference, series->nameReferenceLength, workbook, &series->names);
  if (err == 0)
    err = Edr_Chart_Reference_modifyValues(series->valuesReference, series->valuesReferenceLength, workbook,
                                           &series->values);
  if (err == 0) err = Edr_Chart_Category_modifyValues(series->category, workbook);
  return err;
}

long Edr_Chart_SeriesCollection_modifyValues(Edr_Chart_SeriesCollection *collection, CompactTable_Workbook *workbook) {
  if (collection == nullptr) return chart_err::kNullArgument;
  // Series before the failing one stay updated, so an error can leave the collection partly
  // refreshed.
  for (int32_t i = 0; i < collection->count; i++)
    if (long err = Edr_Chart_Series_modifyValues(&collection->series[i], workbook); err != 0) return err;
  return 0;
}

const char16_t *Edr_Chart_Series_getName(const Edr_Chart_Series *series) {
  // A name is reported only when there is exactly one entry; with none or several the series
  // counts as unnamed. The text belongs to the series.
  if (series == nullptr || series->names.count != 1) return nullptr;
  return series->names.entries[0].text;
}

int Edr_Chart_Series_isXy(const Edr_Chart_Series *series) {
  if (series == nullptr) return 0;
  const int32_t t = series->chartType;
  // Both tests are ranges over the type enumeration, so they depend on its order. A type added
  // between these bounds would be taken in without any change here.
  return (t >= Edr_Chart_Type_Column && t <= Edr_Chart_Type_Area) ||
                 (t >= Edr_Chart_Type_Scatter && t <= Edr_Chart_Type_FilledRadar)
             ? 1
             : 0;
}

int Edr_Chart_Series_isXyCollection(const Edr_Chart_SeriesCollection *collection) {
  if (collection == nullptr) return 0;
  int32_t drawn = 0;
  for (int32_t t = Edr_Chart_Type_Column; t <= Edr_Chart_Type_Area; t++) drawn += collection->typeCounts[t];
  for (int32_t t = Edr_Chart_Type_Scatter; t <= Edr_Chart_Type_FilledRadar; t++) drawn += collection->typeCounts[t];
  // True when the two type ranges account for all series. An uncounted type keeps the sum below
  // the count and gives 0, while an empty collection gives 1 because 0 equals 0.
  return drawn == collection->count ? 1 : 0;
}

int Edr_Chart_Series_isPieCollection(const Edr_Chart_SeriesCollection *collection) {
  // The first series decides for the whole collection, and an empty collection is not a pie.
  return collection != nullptr && collection->count > 0 && collection->series[0].chartType == Edr_Chart_Type_Pie;
}

int Edr_Chart_Series_isDoughnutCollection(const Edr_Chart_SeriesCollection *collection) {
  return collection != nullptr && collection->count > 0 && collection->series[0].chartType == Edr_Chart_Type_Doughnut;
}
