// Chart series: the series record captured from a "series" element, the collection a captured chart holds,
// and the queries chart layout and the workbook writers ask of it: counts and types, raw values, the value
// to plot for stacked, percent-stacked and logarithmic charts, the limits of an axis and the longest name.
#pragma once

#include <cstdint>

#include "chart/axes.h"
#include "chart/records.h"
#include "chart/values.h"
#include "edr/chart.h"

struct CompactTable_Workbook;

// The chart type numbers 0 to 11 have settings entries and counters of their own.
constexpr int32_t Edr_Chart_TypeCount = 12;

// Stacking modes of a chart type, set by chart layout when it lays the type out.
enum Edr_Chart_Stacking : int32_t {
  Edr_Chart_Stacking_NotLaidOut = 0,
  Edr_Chart_Stacking_Separate = 1,  // positive and negative values stack apart (column family)
  Edr_Chart_Stacking_Together = 2,  // all values stack together (line and area families)
};

// The settings entry of one chart type in a captured chart.
struct Edr_Chart_TypeSettings {
  void *settings;  // the family's record (Edr_Chart_Column, _Line or _Area), or NULL
  int32_t word;    // the chart type word of the type's "typespecific" element
  int32_t stacking;
};

// An exploded point of the first series, from a "datapoint" element.
struct Edr_Chart_Point {
  int32_t index;
  int32_t explosion;  // percent
  Edr_Chart_Point *next;
};
// Frees the whole list; NULL is ignored.
void Edr_Chart_Point_destroy(Edr_Chart_Point *list);

struct Edr_Chart_Series {
  int32_t chartType;                // the low byte of the series type word
  int32_t flag1;                    // bit 8 of the series type word
  int32_t flag2;                    // bit 9
  int32_t startAngle;               // degrees (first series only)
  int32_t explosion;                // percent (first series only)
  Edr_Chart_Point *points;          // newest first
  Edr_Chart_ValuesContainer names;  // at most one text, the literal name
  char16_t *nameReference;          // owned copy of the formula of the name's cell, or NULL
  int32_t nameReferenceLength;
  Edr_Chart_ValuesContainer values;  // one number per point
  Edr_Chart_ValueAxis *valueAxis;    // borrowed from the chart, or NULL
  char16_t *valuesReference;         // owned copy of the formula of the values' cells, or NULL
  int32_t valuesReferenceLength;
  Edr_Chart_Marker *marker;
  Edr_Chart_Pattern *pointColours;    // from the "colourlist", in point order
  Edr_Chart_Pattern *seriesPatterns;  // patterns of index -1
  Edr_Chart_Pattern *pointPatterns;   // patterns of a point index
  Edr_Chart_Category *category;
  Edr_Chart_DataLabels *labels;
  // Set by an importer whose categories are known to be texts (the binary workbook's charts); long
  // category labels of such a first series are turned rather than shrunk.
  int32_t textCategories;
  // Borrowed from the model: of the series group and of the name's and the values' reference groups.
  Edr_Chart_SaveData *saveData;
  Edr_Chart_SaveData *nameSaveData;
  Edr_Chart_SaveData *valuesSaveData;
};

struct Edr_Chart_SeriesCollection {
  int32_t count;
  int32_t capacity;  // grows by Edr_Chart_SeriesCollection_Step series
  Edr_Chart_Series *series;
  int32_t typeCounts[Edr_Chart_TypeCount];
};
constexpr int32_t Edr_Chart_SeriesCollection_Step = 20;

// Appends the series of a "series" element to the collection, its data labels those of the element or a
// copy of the chart's. 16 for a NULL document, group or collection (and for a series name without a type
// cache), 8 for an element that is no series or holds a child a series does not, 1 out of memory; the
// errors of the parts' captures. The collection stays as it was on failure.
long Edr_Chart_Series_captureFromEdr(Edr *document, Edr_Object *group, Edr_Chart_SeriesCollection *collection,
                                     Edr_Chart_TypeCache **cache, const Edr_Chart_DataLabels *chartLabels,
                                     const Edr_Chart_TextProperties *chartProperties);
// Frees what the series owns and clears it; NULL is ignored.
void Edr_Chart_Series_finalise(Edr_Chart_Series *series);

void Edr_Chart_SeriesCollection_initialise(Edr_Chart_SeriesCollection *collection);
void Edr_Chart_SeriesCollection_finalise(Edr_Chart_SeriesCollection *collection);
// Moves the series into the collection, clearing the caller's record. 16 for NULL, 1 out of memory.
long Edr_Chart_SeriesCollection_appendSeries(Edr_Chart_SeriesCollection *collection, Edr_Chart_Series *series);
Edr_Chart_Series *Edr_Chart_SeriesCollection_getSeries(Edr_Chart_SeriesCollection *collection, int32_t n);
int32_t Edr_Chart_SeriesCollection_getSeriesCount(const Edr_Chart_SeriesCollection *collection);
// 16 for NULL, 8 for n out of range.
long Edr_Chart_SeriesCollection_getType(const Edr_Chart_SeriesCollection *collection, int32_t n, int32_t *type);
// The stored value; 0 out of range.
double Edr_Chart_SeriesCollection_getValue(const Edr_Chart_SeriesCollection *collection, int32_t series, int32_t point);
// The value to plot: stacked on the earlier series of the same chart type, as a fraction of the point's
// total when percent-stacked, and on the log axis of logBase (1.0 for a linear axis); 0 for a stacked type
// not yet laid out and out of range. base, when given, receives where the value's bar or band starts.
double Edr_Chart_SeriesCollection_getPlottableValue(const Edr_Chart_SeriesCollection *collection, int32_t series,
                                                    int32_t point, const Edr_Chart_TypeSettings *settings, double *base,
                                                    double logBase);
// The same for the category (X) values: the categories' numbers, or the point's position from 1.
double Edr_Chart_SeriesCollection_getPlottableCatVal(const Edr_Chart_SeriesCollection *collection, int32_t series,
                                                     int32_t point, const Edr_Chart_TypeSettings *settings,
                                                     double *base, double logBase);
// The smallest and largest plottable value of the series (with categoryAxis, of its categories: 1 to the
// label count and *indexed 1 for labels that are not all numbers). 16 for NULL, 8 for a series out of range.
long Edr_Chart_SeriesCollection_getLimits(const Edr_Chart_SeriesCollection *collection, int32_t series,
                                          const Edr_Chart_TypeSettings *settings, int categoryAxis, double *minimum,
                                          double *maximum, double logBase, int32_t *indexed);
// The longest literal series name (borrowed) and its length; the first of equal ones; NULL and 0 when no
// series has one. 16 for NULL.
long Edr_Chart_SeriesCollection_getLongestName(const Edr_Chart_SeriesCollection *collection, const char16_t **text,
                                               int32_t *length);
// The category of series n - 1 for n of 1 or 2 when that series exists, else NULL.
Edr_Chart_Category *Edr_Chart_SeriesCollection_getCategory(Edr_Chart_SeriesCollection *collection, int32_t n);
// The most of the first series' categories and of every series' points.
int32_t Edr_Chart_SeriesCollection_getMaxCategories(const Edr_Chart_SeriesCollection *collection);
// Refills the names, values and categories of every series from the cells their references name; the first
// error stops the walk. 16 for NULL.
long Edr_Chart_SeriesCollection_modifyValues(Edr_Chart_SeriesCollection *collection, CompactTable_Workbook *workbook);
long Edr_Chart_Series_modifyValues(Edr_Chart_Series *series, CompactTable_Workbook *workbook);

// The literal name when the series has exactly one, else NULL.
const char16_t *Edr_Chart_Series_getName(const Edr_Chart_Series *series);
// 1 for the chart types drawn against axes (1 to 5 and 8 to 11), else 0.
int Edr_Chart_Series_isXy(const Edr_Chart_Series *series);
// 1 when every series of the collection is drawn against axes.
int Edr_Chart_Series_isXyCollection(const Edr_Chart_SeriesCollection *collection);
// 1 when the first series is a pie, or a doughnut.
int Edr_Chart_Series_isPieCollection(const Edr_Chart_SeriesCollection *collection);
int Edr_Chart_Series_isDoughnutCollection(const Edr_Chart_SeriesCollection *collection);
