// Chart axes and categories: the value and category axes captured from "axisconfig" elements, and the
// category labels of a series captured from its "category" element.
#pragma once

#include <cstdint>

#include "chart/records.h"
#include "chart/values.h"

struct CompactTable_Workbook;
struct WenaxContext;

// The axis flags word, an "axisconfig" element's first value. The values that follow it come in the order
// of the bits that announce them: format id, format code, log base, minimum, maximum, major unit, divisor.
constexpr uint32_t Edr_Chart_Axis_Category = 0x1;
constexpr uint32_t Edr_Chart_Axis_FormatId = 0x2;
constexpr uint32_t Edr_Chart_Axis_FormatCode = 0x4;
constexpr uint32_t Edr_Chart_Axis_Reversed = 0x8;
constexpr uint32_t Edr_Chart_Axis_AutoMinimum = 0x10;
constexpr uint32_t Edr_Chart_Axis_AutoMaximum = 0x20;
constexpr uint32_t Edr_Chart_Axis_AutoMajorUnit = 0x40;
constexpr uint32_t Edr_Chart_Axis_Logarithmic = 0x100;
constexpr uint32_t Edr_Chart_Axis_DisplayUnits = 0x200;
constexpr uint32_t Edr_Chart_Axis_ValueAsCategory = 0x400;  // the X axis of a scatter chart
constexpr uint32_t Edr_Chart_Axis_PieLabels = 0x800;
constexpr uint32_t Edr_Chart_Axis_TicksOutside = 0x100000;  // with pie labels: show value
constexpr uint32_t Edr_Chart_Axis_TicksInside = 0x200000;   // with pie labels: show category name
constexpr uint32_t Edr_Chart_Axis_TicksCross = 0x400000;    // with pie labels: show percent
constexpr uint32_t Edr_Chart_Axis_Ticks = 0x700000;
constexpr uint32_t Edr_Chart_Axis_PieBestFit = 0x800000;
constexpr uint32_t Edr_Chart_Axis_PieCentre = 0x1000000;
constexpr uint32_t Edr_Chart_Axis_PieOutsideEnd = 0x2000000;
constexpr uint32_t Edr_Chart_Axis_PieInsideEnd = 0x4000000;
constexpr uint32_t Edr_Chart_Axis_LabelsHigh = 0x10000000;
constexpr uint32_t Edr_Chart_Axis_LabelsLow = 0x20000000;
constexpr uint32_t Edr_Chart_Axis_LabelsNextTo = 0x40000000;
constexpr uint32_t Edr_Chart_Axis_Labels = 0x70000000;
constexpr uint32_t Edr_Chart_Axis_Opposite = 0x80000000;

struct Edr_Chart_ValueAxis {
  int32_t pending;  // 1 until chart layout has scaled the axis; a pending axis is not drawn
  int32_t autoMinimum;
  double minimum;
  int32_t autoMaximum;
  double maximum;
  int32_t reversed;
  int32_t opposite;
  int32_t autoMajorUnit;
  double majorUnit;
  double layoutValue;  // chart layout's
  // Chart layout's, 16.16 inches relative to the chart box: how many major units fit along the axis, where
  // the other axis crosses it and how long its ticks are.
  int32_t stepCount;
  int32_t crossing;
  int32_t tickLength;
  int32_t labelsShown;
  int32_t displayUnits;
  double divisor;
  Edr_Chart_TextProperties *properties;
  uint16_t formatId;
  char16_t *formatCode;  // owned, or NULL
  int32_t tickMarks;
  int32_t logarithmic;
  double logBase;     // 1.0 when not logarithmic
  int32_t layoutInt;  // chart layout's
  Edr_Chart_Pattern *patterns;
};

struct Edr_Chart_CategoryAxis {
  int32_t pending;  // 1 until chart layout has measured the axis
  int32_t reversed;
  int32_t tickMarks;
  int32_t labelsShown;
  Edr_Chart_TextProperties *properties;
  uint16_t formatId;
  char16_t *formatCode;  // owned, or NULL
  Edr_Chart_Pattern *patterns;
  int32_t pointCount;  // chart layout's: the most points of a series, the width of one and the tick length
  int32_t categoryWidth;
  int32_t tickLength;
  // A numeric category axis (scatter charts): owned, sharing the category axis' text properties and format
  // code.
  Edr_Chart_ValueAxis *valueAxis;
  int32_t pieShowCategory;
  int32_t pieShowValue;
  int32_t pieShowPercent;
  uint32_t piePosition;  // one of the Edr_Chart_Axis_Pie position bits
};

// A pending value axis of the defaults (automatic minimum, maximum and major unit, log base 1.0), NULL out of
// memory.
Edr_Chart_ValueAxis *Edr_Chart_ValueAxis_create(void);
void Edr_Chart_ValueAxis_destroy(Edr_Chart_ValueAxis *axis);
Edr_Chart_CategoryAxis *Edr_Chart_CategoryAxis_create(void);
// Frees the axis with its numeric value axis, each shared item once.
void Edr_Chart_CategoryAxis_destroy(Edr_Chart_CategoryAxis *axis);
// Captures an "axisconfig" element into the empty value axis slot or, for a category axis (also the numeric
// one of scatter charts), into the empty category axis slot. An element without children, or whose format
// values run out, captures nothing. 16 for a NULL argument, 8 for a flags word that is no _Length or a slot
// already filled, 1 out of memory; the slots stay as they were on failure.
long Edr_Chart_Axis_captureFromEdr(Edr *document, Edr_Object *element, Edr_Chart_ValueAxis **valueAxis,
                                   Edr_Chart_CategoryAxis **categoryAxis);

// The category labels of a series and the reference they come from.
struct Edr_Chart_Category {
  char16_t *reference;  // owned copy of the formula text of the element's "reference" child, or NULL
  int32_t referenceLength;
  Edr_Chart_ValuesContainer labels;  // numbers and texts, the texts owned
  int32_t allNumbers;                // 1 while every label is a number
};

// 16 for a NULL argument, 1 out of memory, and the errors of the reference; *out is NULL on failure.
long Edr_Chart_Category_captureFromEdr(Edr *document, Edr_Object *element, Edr_Chart_Category **out);
void Edr_Chart_Category_destroy(Edr_Chart_Category *category);
// NULL for NULL.
Edr_Chart_ValuesContainer *Edr_Chart_Category_getLabels(Edr_Chart_Category *category);
// 0 for NULL.
int32_t Edr_Chart_Category_isAllDoubles(const Edr_Chart_Category *category);
// The number of label index; 0 when there is no such label or it holds a text.
double Edr_Chart_Category_getCatVal(const Edr_Chart_Category *category, int32_t index);
const char16_t *Edr_Chart_Category_getRefString(const Edr_Chart_Category *category);
// The span of the reference's range, or the number of labels when the category has no reference; 0 for
// NULL or a reference that does not parse.
int32_t Edr_Chart_Category_getCount(const Edr_Chart_Category *category);
// Refills the labels from the reference's cells. 0 for NULL.
long Edr_Chart_Category_modifyValues(Edr_Chart_Category *category, CompactTable_Workbook *workbook);
// The General width, in 1/256 of a character, that chart labels are formatted to.
constexpr uint32_t Edr_Chart_LabelGeneralWidth = 2048;
// The text of label index: a text label's copy, or a number label formatted by the format id and code within
// the chart's label limit; without a category the number index + 1. A new text, or NULL past the labels,
// without an engine context and when formatting fails.
char16_t *Edr_Chart_Category_getLabel(const Edr_Chart_Category *category, uint16_t formatId, const char16_t *formatCode,
                                      int32_t labelLimit, WenaxContext *context, int32_t index);
