// Chart capture: the element tree of one chart group read into a self-contained record that chart layout
// lays out and the workbook writers save: background, plot area, titles, axes, series, legend, 3-D settings,
// the settings of each chart type and the chart's data labels. The record owns all it points to but the
// palette and the save data, which it borrows from the model.
#pragma once

#include <cstdint>

#include "chart/axes.h"
#include "chart/records.h"
#include "chart/series.h"
#include "edr/chart.h"
#include "wasp/types.h"

struct Edr_Chart_Background {
  BoundingBox box;  // {0, 0, chart width, chart height}
  Edr_Chart_Pattern *patterns;
};

struct Edr_Chart_PlotArea {
  BoundingBox box;  // {Left, Top, Left + Width, Top + Height}
  Edr_Chart_Pattern *patterns;
};

// The "3dspecific" values in their order; the depth is the element's depth percent times
// Edr_Chart_3d_DepthScale.
enum Edr_Chart_3dSetting : int32_t {
  Edr_Chart_3d_Flag = 0,
  Edr_Chart_3d_RotationX = 1,
  Edr_Chart_3d_RotationY = 2,
  Edr_Chart_3d_Perspective = 3,
  Edr_Chart_3d_HeightPercent = 4,
  Edr_Chart_3d_Depth = 5,
  Edr_Chart_3d_RightAngleAxes = 6,
  Edr_Chart_3d_Last = 7,
};
constexpr int32_t Edr_Chart_3dSettingCount = 8;
constexpr int32_t Edr_Chart_3d_DepthScale = 128;

// The settings of the column family (types 1 to 3); the last four are chart layout's, 16.16 inches.
struct Edr_Chart_Column {
  int32_t gapWidth;  // percent of a column's width
  int32_t overlap;   // percent; negative leaves gaps
  int32_t columnWidth;
  int32_t categoryWidth;
  int32_t categorySpacing;
  int32_t columnOffset;
};
constexpr int32_t Edr_Chart_Column_DefaultGapWidth = 100;
// The line family (types 4 and 8 to 11) and the area family (type 5): chart layout's category width.
struct Edr_Chart_Line {
  int32_t categoryWidth;
};
struct Edr_Chart_Area {
  int32_t categoryWidth;
};

// The text a formatted label may hold when the document has no workbook to say.
constexpr int32_t Edr_Chart_DefaultLabelLimit = 32768;

struct Edr_Chart {
  Edr_Chart_Background *background;
  int32_t *settings3d;  // Edr_Chart_3dSettingCount values, or NULL
  Edr_Chart_PlotArea *plotArea;
  Edr_Chart_Text *texts;                // the title and the axis titles in document order
  Edr_Chart_ValueAxis *firstValueAxis;  // borrowed from valueAxes
  Edr_Chart_CategoryAxis *categoryAxis;
  Edr_Chart_ValueAxis **valueAxes;  // one slot per "axisconfig" child
  int32_t valueAxisCount;
  Edr_Chart_SeriesCollection series;
  Edr_Chart_Legend *legend;
  Edr_Chart_TypeCache *typeCache;
  Edr_Chart_TypeSettings types[Edr_Chart_TypeCount];
  const Edr_Style_Palette *palette;  // borrowed, or NULL
  int32_t labelLimit;
  Edr_Chart_TextProperties *properties;
  Edr_Chart_DataLabels *labels;  // the chart's own, or NULL
  Edr_Chart_SaveData *saveData;  // borrowed, or NULL
};

// Captures the chart group into a new record; with a workbook in the document the series are refreshed from
// its cells. 16 for a NULL argument, 8 for a group that is no chart, a second plot area or legend or a
// malformed element, 19 for a chart without an attribute rule, 1 out of memory, and the errors of the parts'
// captures and of the refresh; *out is NULL on failure.
long Edr_Chart_captureFromEdr(Edr *document, Edr_Object *group, const Edr_Style_Palette *palette, Edr_Chart **out);
// Frees the record with all it owns; NULL is ignored.
void Edr_Chart_destroy(Edr_Chart *chart);

// The background from the chart group's rule into chart->background. 16 for NULL, 19 without a rule, 8 for a
// rule without path style, 1 out of memory.
long Edr_Chart_Background_captureFromEdr(Edr *document, Edr_Object *group, Edr_Chart *chart);
// The background's box (NULL for NULL), its patterns (NULL for NULL).
BoundingBox *Edr_Chart_Background_getBox(Edr_Chart_Background *background);
Edr_Chart_Pattern *Edr_Chart_Background_getPattern(Edr_Chart_Background *background);
void Edr_Chart_Background_destroy(Edr_Chart_Background *background);

// 16 for NULL, 8 when *out already holds a plot area, 19 without a rule, 1 out of memory.
long Edr_Chart_PlotArea_captureFromEdr(Edr *document, Edr_Object *group, Edr_Chart_PlotArea **out);
BoundingBox *Edr_Chart_PlotArea_getBox(Edr_Chart_PlotArea *plotArea);
Edr_Chart_Pattern *Edr_Chart_PlotArea_getPattern(Edr_Chart_PlotArea *plotArea);
void Edr_Chart_PlotArea_destroy(Edr_Chart_PlotArea *plotArea);

// The settings of a "typespecific" element whose first value is first, attached to the entry with the
// chart type word; columns read the gap width and overlap from the two values after it (8 when one is
// missing; the settings stay attached). 16 for NULL, 1 out of memory.
long Edr_Chart_Column_captureFromEdr(Edr *document, Edr_Object *first, int32_t word, Edr_Chart_TypeSettings *entry);
long Edr_Chart_Line_captureFromEdr(Edr *document, Edr_Object *first, int32_t word, Edr_Chart_TypeSettings *entry);
long Edr_Chart_Area_captureFromEdr(Edr *document, Edr_Object *first, int32_t word, Edr_Chart_TypeSettings *entry);
// Default settings for a type without a "typespecific" element; the entry's word becomes 0. 16 for NULL, 1
// out of memory.
long Edr_Chart_Column_createConfig(Edr_Chart_TypeSettings *entry);
long Edr_Chart_Line_createConfig(Edr_Chart_TypeSettings *entry);
long Edr_Chart_Area_createConfig(Edr_Chart_TypeSettings *entry);
// Chart layout's values; 0 for NULL.
int32_t Edr_Chart_Column_getColumnWidth(const Edr_Chart_Column *column);
int32_t Edr_Chart_Column_getCategoryWidth(const Edr_Chart_Column *column);
int32_t Edr_Chart_Column_getCategorySpacing(const Edr_Chart_Column *column);
int32_t Edr_Chart_Column_getColumnOffset(const Edr_Chart_Column *column);
int32_t Edr_Chart_Line_getCategoryWidth(const Edr_Chart_Line *line);
void Edr_Chart_Column_destroy(Edr_Chart_Column *column);
void Edr_Chart_Line_destroy(Edr_Chart_Line *line);
void Edr_Chart_Area_destroy(Edr_Chart_Area *area);
