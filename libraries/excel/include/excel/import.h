// The XLS importer's shared records: the import context of one workbook, the sheet entries with their
// worksheet build state, the cell, row and column records the worksheet reader collects, the error codes,
// and the hook table through which the readers of later work (compact tables, charts, drawings, editing and
// saving) join the import.
#pragma once

#include <cstddef>
#include <cstdint>

#include "compacttable/records.h"
#include "compacttable/sharedstrings.h"
#include "edr/events.h"

struct WenaxContext;
struct Edr;
struct Edr_Object;
struct Edr_StyleSheet;
struct Edr_StyleRule;
struct Ole_docFile;
struct Ole_stream;
struct ArrayListPtr;
struct CompactTable_Workbook;
struct CompactTable_Worksheet;
struct CompactTable_CellFormula;
struct CompactTable_FormatClass;
struct Excel_RowRun;
struct Excel_Font;
struct Excel_PendingChart;

// Error codes of the XLS import.
constexpr long Excel_Err_NoMemory = 1;
constexpr long Excel_Err_BadArgument = 8;
constexpr long Excel_Err_MissingArgument = 16;
constexpr long Excel_Err_BufferEnd = 17;             // a bounded read past the end of a record body
constexpr long Excel_Err_ShortFont = 20;             // a FONT body too short for its fixed part
constexpr long Excel_Err_Structure = 0x3200;         // records out of their order, or a length that does not fit
constexpr long Excel_Err_NoWorkbookStream = 0x3201;  // neither "Workbook" nor "Book"
constexpr long Excel_Err_Version = 0x3206;           // a BOF version this reader does not know
constexpr long Excel_Err_Encrypted = 0x3208;         // FILEPASS: the workbook is encrypted
constexpr long Excel_Err_Version680 = 0x320C;        // BOF version 0x0680
constexpr long Excel_Err_NoFormatArrays = 0x3212;    // font and format association without its arrays
constexpr long Excel_Err_NoFont = 0x3213;            // an XF whose font cannot be had
constexpr long Excel_Err_InvalidRecord = 0x3215;     // a record body longer than 8,224 bytes or failing validation
// The information code of a formula that could not be kept (the cell keeps its cached value).
constexpr int32_t Excel_Info_FormulaDropped = 48;
// The code an invalid record that the import skips reports as information.
constexpr int32_t Excel_Info_InvalidRecordSkipped = 0x3215;

// BIFF versions and substream types of the BOF record.
constexpr uint16_t Excel_Biff5 = 0x0500;
constexpr uint16_t Excel_Biff8 = 0x0600;
constexpr uint16_t Excel_Substream_Globals = 0x0005;
constexpr uint16_t Excel_Substream_VBModule = 0x0006;
constexpr uint16_t Excel_Substream_Worksheet = 0x0010;
constexpr uint16_t Excel_Substream_Chart = 0x0020;
constexpr uint16_t Excel_Substream_Macro = 0x0040;
constexpr uint16_t Excel_Substream_Workspace = 0x0100;

// The largest record body and the inline room of the temporary buffer.
constexpr uint16_t Excel_MaxRecordBody = 8224;
constexpr size_t Excel_TempBufferInline = 48;
// BIFF's last column is IV: cells beyond it are dropped and column ends are capped at this count.
constexpr uint32_t Excel_ColumnLimit = 256;
// The default cell XF of a BIFF workbook.
constexpr uint16_t Excel_DefaultXf = 15;

// Kinds of a cell value.
enum Excel_CellKind : uint32_t {
  Excel_Cell_Blank = 0,
  Excel_Cell_Boolean = 1,
  Excel_Cell_Integer = 2,
  Excel_Cell_Double = 3,
  Excel_Cell_Error = 4,
  Excel_Cell_String = 5,
  Excel_Cell_Placeholder = 8,  // no cell in the file; carries a column XF
};

// One cell as every reader delivers it.
struct Excel_CellValue {
  uint16_t xf;
  uint32_t kind;         // Excel_CellKind
  int32_t sharedString;  // index into the workbook's shared strings, or -1
  union {
    int32_t integer;  // booleans too
    double number;
    const char *error;                 // the BIFF error text
    CompactTable_SharedString string;  // with index -1 the text and runs are the cell's own
    uint8_t bytes[48];
  } payload;
};
static_assert(sizeof(Excel_CellValue) == 64, "a cell value is 64 bytes");

struct Excel_Row {
  int32_t row;
  int32_t firstColumn;  // the first column holding a cell
  int32_t cellCount;    // slots in the cell array, from column 0
  uint16_t height;      // twips; bit 15 set: the default height
  uint16_t xf;
  uint16_t options;        // bit 5 hidden, bit 7 formatted, bit 8 always set in BIFF8
  Excel_CellValue *cells;  // owned, or none yet
};

struct Excel_ColInfo {
  uint16_t firstColumn;
  uint16_t lastColumn;
  uint16_t width;  // 1/256 of a character
  uint16_t xf;
  uint16_t options;  // bit 0 hidden
};

struct Excel_PendingCell {
  uint16_t row;
  uint16_t column;
  Excel_CellValue value;
  Excel_PendingCell *next;
};

struct Excel_PivotArea {
  int32_t firstRow;
  int32_t firstColumn;
  int32_t lastRow;
  int32_t lastColumn;
  Excel_PivotArea *next;
};

struct Excel_Note {
  int32_t row;
  int32_t column;
  uint32_t position;  // of the NOTE record header
  uint16_t objectId;
};

struct Excel_Hlink {
  uint16_t firstRow;
  uint16_t lastRow;
  uint16_t firstColumn;
  uint16_t lastColumn;
  char16_t *target;   // owned, or none
  uint32_t position;  // of the HLINK record header
};

struct Excel_MergedArea {
  uint16_t firstRow;
  uint16_t lastRow;
  uint16_t firstColumn;
  uint16_t lastColumn;
};

struct Excel_Window {
  uint16_t topRow;
  uint16_t leftColumn;
  uint16_t gridColour;
  uint16_t options;
};
// The window options of a sheet without WINDOW2: grid lines and zero values shown among them.
constexpr uint16_t Excel_Window_DefaultOptions = 0x13;

// One BOUNDSHEET entry with the worksheet build state that its substream fills.
struct Excel_BoundSheet {
  uint32_t bofPosition;
  int32_t kind;         // dt & 0x0F: 0 worksheet, 1 macro sheet, 2 chart, 6 VB module; -1 once read
  uint32_t visibility;  // hsState & 3: 0 visible, 1 hidden, 2 very hidden
  // The worksheet build state.
  char16_t *header;  // owned, or none
  char16_t *footer;
  double leftMargin;
  double rightMargin;
  double topMargin;
  double bottomMargin;
  uint32_t firstRow;
  uint32_t rowEnd;
  uint32_t firstColumn;
  uint32_t columnEnd;
  uint32_t defaultRowHeight;  // twips << 16
  uint16_t defaultRowFlags;
  uint32_t *rowHeights;  // owned; one per row below the row end, built at the EOF
  uint16_t defaultColumnWidth;
  Excel_Row **rows;       // owned, sorted by row
  Excel_RowRun *rowRuns;  // the heap blocks the rows are made in; owned
  uint32_t rowCapacity;
  uint32_t rowTableCount;  // rows held in the table
  uint32_t rowCount;       // the count after trimming
  Excel_Row *lastRow;
  Excel_PendingCell *pending;
  Excel_Hlink *hlinks;
  uint16_t hlinkCount;
  Excel_Note *notes;
  uint16_t noteCount;
  Excel_MergedArea *merged;
  uint16_t mergedCount;
  Excel_ColInfo *colInfos;  // owned, in file order: one array, as every cell's column XF looks through them
  uint32_t colInfoCount;
  uint32_t colInfoCapacity;
  Excel_Window window;
  ArrayListPtr *formulas;   // of CompactTable_CellFormula
  uint8_t *pendingFormula;  // the formula reader's buffer; owned
  uint32_t pendingFormulaCount;
  CompactTable_CellFormula **sharedMasters;  // not owned: the formula list holds them
  uint16_t sharedMasterCount;
  uint16_t sharedMasterCapacity;
  void *cellFormats;  // filled by the compact-table builder
  CompactTable_Record *drawingHead;
  CompactTable_Record *drawingTail;
  CompactTable_Record *recordHead;
  CompactTable_Record *recordTail;
  Excel_PivotArea *pivotAreas;
  uint32_t widestRow;
  uint64_t placeholderCells;  // the row slots no cell record paid for, against placeholderLimit
  uint64_t placeholderLimit;
  uint32_t cutRow;  // the first row cut at the limit, when cut is set
  bool cut;
  bool filling;  // while a formatted row's blanks are added
  uint32_t isProtected;
  // An empty worksheet's entry in the workbook, which a blank grid made for it later replaces.
  CompactTable_Worksheet *keptEntry;
  uint8_t paneFlags[4];
  uint32_t frozen;
  uint32_t verticalSplit;
  uint32_t horizontalSplit;
  uint32_t paneTopRow;
  uint32_t paneLeftColumn;
  void *objects;  // OBJ records, read by the drawing reader
  uint16_t objectCount;
  Excel_BoundSheet *next;
  char16_t name[256];  // up to 255 characters, zero-terminated
};

// A list of information events collected while a worksheet is read.
struct Excel_InfoEvents {
  Edr_Event_Information *events;
  uint32_t count;
};

struct Excel_ImportContext {
  WenaxContext *ctx;
  void *agentData;
  Edr *document;
  Edr_Object *root;
  Edr_StyleSheet *styleSheet;
  uint32_t ruleCounter;
  uint32_t dates1904;
  Ole_stream *stream;
  Ole_docFile *compound;
  uint32_t biffVersion;
  Excel_BoundSheet *sheets;
  Excel_BoundSheet *currentSheet;
  Excel_Font **fonts;
  uint16_t fontCount;
  uint16_t fontCapacity;
  CompactTable_Workbook *workbook;
  void *drawingGroup;
  void *drawingRecords;
  void *drawingGroupData;
  void *sheetDrawing;
  uint32_t ownsSheetDrawing;
  Excel_BoundSheet *currentWorksheet;
  Edr_StyleRule **fontRules;
  uint32_t *fontRuleAtoms;
  CompactTable_Record *globalsHead;
  CompactTable_Record *globalsTail;
  Excel_InfoEvents info;
  uint32_t editable;
  uint32_t readOnlyRecommended;
  int64_t deferredResult;
  // The CODEPAGE of the workbook (0 without one): BIFF5 8-bit text is decoded with it.
  uint16_t codePage;
  // The first worksheet read and its sheet number; a workbook none of whose sheets gave a grid shows it as
  // an empty grid.
  Excel_BoundSheet *firstWorksheet;
  int32_t firstWorksheetNumber;
  // The class of each XF's format string, worked out at the first cell that uses it (one per XF, null
  // until a cell is formatted); owned.
  CompactTable_FormatClass *formatClasses;
  uint32_t formatClassCount;
  // While the sheets are read, charts wait for the last of them: a series may name cells of a sheet further
  // on. Their data is then refreshed from the cells and they are built into the groups kept for them.
  uint32_t deferCharts;
  // Set when the workbook holds a chart: read worksheets keep their cells until the charts are built.
  uint32_t keepCells;
  Excel_PendingChart *pendingCharts;  // in the order read; owned
  Excel_PendingChart *lastPendingChart;
};

// The readers and builders of later work; an absent entry keeps the reader's own behaviour (a substream is
// skipped to its EOF, a drawing record read and validated, no compact table built, no callbacks installed).
struct Excel_Hooks {
  // The workbook's font style rules, one per font, into *rules.
  long (*tableFonts)(Excel_ImportContext *context, Edr_StyleRule ***rules);
  // Turns a read worksheet into its compact table and section.
  long (*tableInsert)(Excel_ImportContext *context, Excel_BoundSheet *sheet, int32_t sheetNumber, uint32_t visibility);
  // Shows a read worksheet as an empty grid: for a workbook none of whose sheets gave a grid.
  long (*tableInsertBlank)(Excel_ImportContext *context, Excel_BoundSheet *sheet, int32_t sheetNumber);
  // The grid size of a read worksheet: rows from the row end, columns from the widest row.
  void (*estimateTableSize)(Excel_BoundSheet *sheet, Excel_ImportContext *context, uint32_t *rows, uint32_t *columns);
  // Reads a chart substream (the stream behind its BOF) and inserts the chart sheet.
  long (*readChartSheet)(Excel_ImportContext *context, Excel_BoundSheet *sheet);
  // The drawing group (MSODRAWINGGROUP) and a sheet's drawing (MSODRAWING); the stream stands at the body.
  long (*readDgg)(Excel_ImportContext *context, uint16_t length);
  long (*readDg)(Excel_ImportContext *context, uint16_t length);
  // One OBJ record; the stream stands at the body.
  long (*readObj)(Excel_ImportContext *context, Excel_BoundSheet *sheet, uint16_t length);
  // Frees a sheet's objects.
  void (*deleteObjs)(void *objects, uint16_t count);
  // Releases the drawing reader state, the drawing group and the context's sheet drawing.
  void (*releaseDrawings)(Excel_ImportContext *context, int sheetOnly);
  // An embedded chart of a drawing: makes a chart and reads the chart substream behind its BOF into it;
  // absent, the substream is passed over to its EOF.
  long (*readChart)(Excel_ImportContext *context, void **chart);
  // Destroys a chart that readChart made.
  void (*destroyChart)(void *chart);
  // Inserts a chart into a sheet's drawing group at the rectangle {x, y, width, height} (16.16 inches); the
  // chart stays the caller's.
  long (*insertChartEmbedded)(Excel_ImportContext *context, Edr_Object *group, void *chart, const int32_t rect[4]);
  // Builds the charts that waited for the last sheet (build 0: only frees them) and empties the list.
  long (*finishCharts)(Excel_ImportContext *context, int build);
  // Installs the edit callbacks and the save-as and save-complete callbacks of an editable workbook.
  long (*installCallbacks)(Excel_ImportContext *context);
};

// Installs the hook table; none restores the built-in one (the compact-table builder, its table size and
// the font rules).
void Excel_installHooks(const Excel_Hooks *hooks);
const Excel_Hooks *Excel_getHooks(void);

// Imports the workbook of the compound file into the document.
long Excel_translateFile(WenaxContext *ctx, void *agentData, void *ignored, Ole_docFile *compound, Edr *document,
                         Edr_Object *root);
// Reads the workbook stream: the globals, then every sheet.
long translateWbStream(Excel_ImportContext *context);
// Frees a sheet's build state (rows with their cells, texts, tables, links, notes, column infos, the
// remembered records and the pivot areas); the entry itself stays.
void destroyWorkSheet(Excel_BoundSheet *sheet);
// The same but for the rows with their cells, which stay.
void releaseBuildState(Excel_BoundSheet *sheet);
// Frees one cell value's own text and runs.
void Excel_CellValue_free(Excel_CellValue *value);
// Records an information event once per list.
long addInformationEvent(Excel_ImportContext *context, int32_t code);
// Dispatches the collected information events to the document's event queue and empties the list.
void Excel_dispatchInformationEvents(Excel_ImportContext *context);
// Decodes 8-bit text of the workbook into a new zero-terminated UTF-16 string: BIFF5 through its CODEPAGE
// (Latin-1 without one), BIFF8 as Latin-1. Null when memory runs out.
char16_t *Excel_decode8(const Excel_ImportContext *context, const uint8_t *bytes, size_t count);
