// The in-memory form of one XLS chart: the chart records close to their file form (colours as RGBA plus
// BIFF colour indices, positions in 1/4000 of the chart, formulas as BIFF8 bytecode) with every series'
// data values, and the reader that fills it from a chart substream.
#pragma once

#include <cstddef>
#include <cstdint>

struct WenaxContext;
struct Excel_ImportContext;
struct Excel_BoundSheet;

// A series data type other than numbers or text, and faults of BIFF5 external sheets.
constexpr long Chart_Err_Format = 17;

struct Chart_Rgba {
  uint8_t r, g, b, a;
};

struct Chart_GelFrame {
  uint32_t fillType;
  uint32_t foregroundOpacity;
  uint32_t foregroundColour;
  uint32_t backgroundOpacity;
  uint32_t backgroundColour;
  uint32_t focus;
  uint32_t shadeColours;
  uint32_t shadePreset;
  uint32_t shadeType;
  uint32_t fillToRight;
  uint32_t fillToBottom;
  uint32_t angle;  // whole 45-degree steps
};

struct Chart_LineFormat {
  Chart_Rgba colour;
  uint32_t pattern;
  uint32_t weight;
  uint16_t flags;
  uint16_t colourIndex;
};

struct Chart_AreaFormat {
  Chart_Rgba foreground;
  Chart_Rgba background;
  uint16_t pattern;
  uint16_t flags;  // bit 0 automatic
  uint16_t foregroundIndex;
  uint16_t backgroundIndex;
};

// Border and fill of a chart area, plot area or legend.
struct Chart_Frame {
  Chart_LineFormat line;
  Chart_AreaFormat fill;
  Chart_GelFrame *gel;  // owned, or none
};

struct Chart_MarkerFormat {
  Chart_Rgba foreground;
  Chart_Rgba background;
  uint32_t type;
  uint16_t foregroundIndex;
  uint16_t backgroundIndex;
  uint32_t size;
};

struct Chart_ValueRange {
  double minimum, maximum, majorUnit, minorUnit, crossing;
  uint16_t flags;
};
// Every scaling value of a value range automatic.
constexpr uint16_t Chart_ValueRange_AllAutomatic = 31;

struct Chart_Text {
  char16_t *text;  // owned, or none
  uint32_t horizontalAlignment;
  uint32_t verticalAlignment;
  Chart_Rgba colour;
  int32_t x, y, width, height;
  uint16_t rotation;
  uint16_t colourIndex;
};

struct Chart_Axis {
  Chart_ValueRange *valueRange;
  uint16_t categoryCrossing;
  uint16_t categoryLabelFrequency;
  uint16_t tickMarkFrequency;
  uint8_t categoryFlags;  // low three bits
  uint16_t *extension;    // eight values, or none
  uint32_t majorTickType;
  uint32_t minorTickType;
  uint32_t labelPosition;
  Chart_Rgba labelColour;
  uint16_t labelColourIndex;
  Chart_LineFormat *axisLine;
  Chart_LineFormat *majorGridlines;
  Chart_LineFormat *minorGridlines;
  Chart_LineFormat *wallsOrFloor;
  double crossingValue;  // the largest finite double: not given
  Chart_Text *title;
  uint32_t numberFormatGiven;
  uint16_t numberFormatIndex;
  uint16_t fontHeight;  // twips
};

struct Chart_AxisGroup {
  Chart_Axis *categoryAxis;
  Chart_Axis *valueAxis;
  Chart_Axis *seriesAxis;
  uint32_t position[4];
};

struct Chart_Legend {
  uint32_t position[4];
  Chart_Frame frame;
  uint32_t frameType;
  uint32_t legendType;
  uint32_t spacing;
  uint16_t flags;
};

enum Chart_ValueKind : uint32_t { Chart_Value_Empty = 0, Chart_Value_Number = 1, Chart_Value_Text = 2 };

struct Chart_Value {
  uint32_t kind;
  union {
    double number;
    char16_t *text;  // owned
  } payload;
};

struct Chart_Values {
  uint32_t count;
  Chart_Value *entries;  // none for a count of 0
};

struct Chart_Link {
  int32_t recordPosition;
  uint16_t numberFormatIndex;
  const char16_t *numberFormat;  // borrowed from the workbook's formats
  uint16_t formulaLength;
  uint8_t *formula;       // BIFF8 bytecode, or none
  uint8_t referenceType;  // 0 automatic, 1 literal text, 2 worksheet reference, 3 error
  Chart_Values *values;   // may be shared with another link of the series
};

struct Chart_DataFormat {
  uint16_t pointIndex;  // 0xFFFF: the whole series
  uint16_t seriesIndex;
  uint16_t seriesNumber;
  Chart_LineFormat *lineFormat;
  Chart_AreaFormat *areaFormat;
  Chart_MarkerFormat *markerFormat;
  Chart_GelFrame *gel;
  uint16_t explosion;
  Chart_DataFormat *next;
};

struct Chart_ErrorBar {
  uint32_t type;
  uint32_t source;
  double value;
  uint16_t count;
};

struct Chart_Series {
  int32_t recordPosition;
  uint32_t categoryType;  // 1 numbers, 3 text
  uint32_t valueType;
  Chart_Link *nameLink;
  Chart_Link *valueLink;
  Chart_Link *categoryLink;
  Chart_DataFormat *dataFormats;
  Chart_ErrorBar *errorBar;
  int16_t parentSeries;
  char16_t *name;
};

struct Chart_ExternSheet {
  int32_t recordPosition;
  uint32_t kind;  // 1 a sheet of this workbook, 2 no name, 3 an encoded external reference, 4 another
  uint8_t *firstName;
  uint8_t *secondName;
};

enum Chart_Kind : uint32_t {
  Chart_Kind_None = 0,
  Chart_Kind_Line = 1,
  Chart_Kind_HorizontalBar = 2,
  Chart_Kind_Pie = 3,
  Chart_Kind_Radar = 4,
  Chart_Kind_Surface = 5,
  Chart_Kind_Scatter = 6,
  Chart_Kind_Doughnut = 7,
  Chart_Kind_Area = 8,
  Chart_Kind_Column = 9,
  Chart_Kind_Bubble = 10,
  Chart_Kind_FilledRadar = 11,
};

struct Chart {
  uint32_t substreamStart;
  uint32_t substreamLength;
  uint32_t bounds[4];  // 16.16 inches
  Chart_Text *title;
  Chart_Frame chartArea;
  uint32_t chartAreaFrameType;
  Chart_Frame plotArea;
  uint32_t plotAreaFrameType;
  Chart_AxisGroup primary;
  Chart_AxisGroup *secondary;
  Chart_Legend *legend;
  uint32_t kind;  // Chart_Kind
  int16_t kindParameter1;
  uint16_t kindParameter2;
  Chart_DataFormat *groupDataFormats;
  uint16_t kindFlags;
  Chart_Series **series;
  uint16_t seriesCount;
  uint16_t dataIndexKind;  // 1 series values, 2 categories, 3 bubble sizes
  double leftMargin;
  double topMargin;
  uint32_t dates1904;
  WenaxContext *ctx;
  const uint32_t *palette;  // borrowed workbook palette, or none
  uint32_t is3d;
  uint16_t rotation, elevation, distance, height, depth, gap;
  uint16_t flags3d;
  Chart_ExternSheet *externSheets;
  uint16_t externSheetCount;
  int32_t externCountPosition;
};

Chart *Chart_create(void);
void Chart_destroy(Chart *chart);
void destroyAxis(Chart_Axis *axis);
Chart_Series *Chart_createSeries(void);
void Chart_destroySeries(Chart_Series *series);
long Chart_createSeriesValues(Chart_Series *series, uint16_t categoryCount, uint16_t valueCount);
long Chart_addSeriesToArray(Chart_Series ***array, uint16_t *count, Chart_Series *series);
uint32_t Chart_getSeriesValueCount(const Chart_Series *series);
uint32_t Chart_getSeriesCategoryCount(const Chart_Series *series);
void Chart_destroyDataFormat(Chart_DataFormat *first);

Chart_Values *Chart_Values_create(uint32_t count);
void Chart_Values_destroy(Chart_Values *values);
long Chart_Values_setNumeric(Chart_Values *values, uint32_t index, double number);
// The text passes to the values on success; on failure the caller keeps it.
long Chart_Values_setText(char16_t *text, Chart_Values *values, uint32_t index);
double Chart_Values_getNumeric(const Chart_Values *values, uint32_t index, int *isNumber);
// A new copy owned by the caller, or none.
char16_t *Chart_Values_getText(const Chart_Values *values, uint32_t index, int *isText);
uint32_t Chart_Values_getCount(const Chart_Values *values);

// A series formula's 3-D reference: type 1 a cell, 2 an area, 3 a deleted cell, 4 a deleted area (0 none);
// the sheet is an EXTERNSHEET index. A cell uses the first row and column only.
struct Excel_ChartFormula {
  int32_t type;
  uint16_t sheet;
  uint16_t firstRow, lastRow;
  uint16_t firstColumn, lastColumn;  // bits 0 to 13
  uint8_t firstRowRelative, lastRowRelative, firstColumnRelative, lastColumnRelative;
};
// Parses the leading 3-D reference token of a chart link's formula; other tokens leave the reference empty.
// 8 for a null reference.
long Excel_Chart_parseFormula(const uint8_t *formula, uint32_t length, Excel_ChartFormula *reference);
// Writes the 3-D reference token (7 or 11 bytes) into the buffer of at least 11 bytes. 16 for null
// arguments, 8 for a type that names no cells.
long Excel_Chart_writeFormula(const Excel_ChartFormula *reference, uint8_t *buffer, uint32_t *written);

// Reads the chart substream behind its BOF into the chart (made by Chart_create); on failure the caller
// destroys the chart. The sheet is the chart sheet's entry, or none for an embedded chart.
long Excel_readChart(Excel_ImportContext *context, Excel_BoundSheet *sheet, Chart *chart);
// Fills every series' values and categories from the worksheets (16 for a null argument).
long refreshChartValues(Excel_ImportContext *context, Chart *chart);
// Fills one link's values of the data type (1 numbers, 3 text) from the cells its formula names.
long refreshVectorValues(Excel_ImportContext *context, Chart_Link *link, uint32_t dataType, uint32_t count);
// The worksheet that a 3-D reference's sheet index names (0xFFFF: the sheet holding the chart), or none.
Excel_BoundSheet *getWrksheet(Excel_ImportContext *context, uint16_t index);
struct Excel_CellValue;
// The text of a cell as the sheet shows it: a new copy, or none for a cell without an XF.
long cellTextualValue(Excel_ImportContext *context, const Excel_CellValue *cell, char16_t **out);

// The block readers of the chart substream; the stream stands behind the record header given.
struct Ole_stream;
struct Excel_RecordHeader;
// Skips a nested BEGIN ... END block up to and including its matching END.
long readUnexBegin(Ole_stream *stream, const Excel_RecordHeader *header);
long readFrameBlock(Ole_stream *stream, Chart_Frame *frame, uint32_t version);
long readDataformat(Ole_stream *stream, const Excel_RecordHeader *header, Chart_DataFormat **list, uint32_t version);
long readSeriesText(Excel_ImportContext *context, Ole_stream *stream, uint32_t version,
                    const Excel_RecordHeader *header, char16_t **out, int seriesFlag);
long readGelframe(Ole_stream *stream, Chart_GelFrame **fill, uint32_t length);

struct Edr;
struct Edr_Object;
// The chart as chart elements in a container, the group's last child, its size from the chart bounds.
long addChartToEdr(Edr *document, Edr_Object *group, Chart *chart, Excel_ImportContext *context);
long Excel_insertChartEmbedded(Edr *document, Edr_Object *group, Chart *chart, Excel_ImportContext *context);
// A chart sheet: the workbook's chart-sheet entry and a page group under the parent holding the chart.
// Visibility 0 visible, 1 hidden, 2 very hidden (8 above); 16 for a null argument or no workbook.
long Excel_insertChartSheet(Edr *document, Edr_Object *parent, Chart *chart, Excel_ImportContext *context,
                            const char16_t *name, uint32_t visibility);
// The drawing code's entry: the chart fills the rectangle {x, y, width, height} (16.16 inches). While the
// import defers its charts, the chart's content moves to a waiting chart and the caller's record is left
// empty.
long Excel_insertChartEmbeddedHook(Excel_ImportContext *context, Edr_Object *group, void *chart,
                                   const int32_t rect[4]);

// A chart waiting for the last sheet of the workbook: the group it is built in (claimed), the sheet that
// holds it (the current sheet of its series formulas) and, for an embedded chart, its rectangle.
struct Excel_BoundSheet;
struct Excel_PendingChart {
  Chart *chart;  // owned
  Edr_Object *group;
  Excel_BoundSheet *sheet;
  int32_t rect[4];
  bool embedded;
  Excel_PendingChart *next;
};
// A chart sheet's workbook entry and page group, the import root's last child, now; the chart (which
// passes to the import, also on failure) is built in it by Excel_finishCharts.
long Excel_insertChartSheetLater(Excel_ImportContext *context, Chart *chart, const char16_t *name,
                                 uint32_t visibility);
// Refreshes every waiting chart from the cells, builds it and frees it (build 0: only frees them); the
// first error of a chart sheet, or memory running out, is returned and ends the building.
long Excel_finishCharts(Excel_ImportContext *context, int build);
// Each link's number format from the first cell its formula names, when that cell is read.
long Excel_Chart_refreshLinkFormats(Excel_ImportContext *context, Chart *chart);

struct Excel_Hooks;
// Fills the chart slots of the import's hook table: embedded charts and chart sheets are read and inserted.
void Excel_installChartHooks(Excel_Hooks *hooks);
