// The workbook part of an XLSX package: the compact-table workbook with XLSX limits, the 1904 date system,
// the sheets in workbook order with their names, relationship ids and visibility, the external-reference
// table of sheet names, the workbook views, and the defined names waiting for the sheets they refer to.
#pragma once

#include <cstdint>

#include "ooxml/drml_parser.h"
#include "spreadsheetml/attached.h"
#include "spreadsheetml/utils.h"

struct Ssml_Translate_Context;

// Visibility of a sheet entry.
constexpr int32_t Ssml_Sheet_Visible = 1;
constexpr int32_t Ssml_Sheet_Hidden = 2;
constexpr int32_t Ssml_Sheet_VeryHidden = 3;
// Kinds of a sheet entry.
constexpr int32_t Ssml_Sheet_Worksheet = 0;
constexpr int32_t Ssml_Sheet_Chartsheet = 1;
constexpr int32_t Ssml_Sheet_Other = 4;

// Bits of the context's sheet flags.
constexpr uint32_t Ssml_SheetFlag_ShowZeros = 1;
constexpr uint32_t Ssml_SheetFlag_Date1904 = 2;

// One sheet element of the workbook part.
struct Ssml_SheetEntry {
  int32_t sheetId;
  char16_t *name;
  char16_t *relId;
  char16_t *vmlPart;
  char16_t *headerText;
  char16_t *footerText;
  int32_t state;  // Ssml_Sheet_Visible, _Hidden, _VeryHidden
  int32_t kind;   // Ssml_Sheet_Worksheet, _Chartsheet, _Other
  double margins[6];
  uint8_t viewFlags;
  uint16_t mergeCount;
  uint32_t lastRow;
  uint32_t lastColumn;
  int32_t rowCount;
  uint32_t rowCapacity;
  uint16_t columnCount;
  uint16_t columnCapacity;
  Ssml_RowInfo **rows;     // sorted by row; owned with the records
  Ssml_ColInfo **columns;  // sorted by first column; owned with the records
  Ssml_SheetEntry *next;
  // The sheet properties over the whole sheet; its data owned until the sheet is completed.
  Ssml_PendingObject properties;
};

// One workbookView element; a present flag is 1 once its attribute was read.
struct Ssml_WorkbookView {
  int32_t visibility;  // 0 unset, or Ssml_Sheet_Visible, _Hidden, _VeryHidden
  int32_t minimized;
  int32_t minimizedPresent;
  int32_t showHorizontalScroll;
  int32_t showHorizontalScrollPresent;
  int32_t showVerticalScroll;
  int32_t showVerticalScrollPresent;
  int32_t showSheetTabs;
  int32_t showSheetTabsPresent;
  uint32_t xWindow;
  uint32_t yWindow;
  uint16_t windowWidth;
  uint16_t windowHeight;
  uint16_t tabRatio;
  uint16_t firstSheet;
  uint16_t activeTab;
  int32_t autoFilterDateGrouping;
  int32_t autoFilterDateGroupingPresent;
  Ssml_WorkbookView *next;
};

// Whether an xsd:boolean attribute value is true: "1" and "true"; "0", "false" and anything else are false.
int Ssml_Utils_isTrue(const char *value);

// A new view with the defaults, or null.
Ssml_WorkbookView *Ssml_Workbook_createWorkbookViewInfo(void);
// Fills the view from workbookView attributes; null arguments are ignored.
void Ssml_Workbook_readWorkbookViewInfo(Ssml_WorkbookView *view, const char **attributes);
// A new sheet entry with its defaults (visible, a worksheet, sheet properties over the whole sheet), or
// null; freed with Ssml_Workbook_destroySheetEntry.
Ssml_SheetEntry *Ssml_Workbook_createSheetEntry(void);
void Ssml_Workbook_destroySheetEntry(Ssml_SheetEntry *entry);

// The workbook node's handlers, and the same operations on the context.
void Ssml_Workbook_workbookStart(Drml_Parser *frame, const char **attributes);
void Ssml_Workbook_workbookPrStart(Drml_Parser *frame, const char **attributes);
void Ssml_Workbook_workbookViewStart(Drml_Parser *frame, const char **attributes);
void Ssml_Workbook_sheetsEnd(Drml_Parser *frame);
void Ssml_Workbook_sheetStart(Drml_Parser *frame, const char **attributes);
void Ssml_Workbook_definedNameStart(Drml_Parser *frame, const char **attributes);
void Ssml_Workbook_definedNameEnd(Drml_Parser *frame);
void Ssml_Workbook_charData(Drml_Parser *frame, const char *text, int32_t length);

void Ssml_Workbook_startWorkbook(Ssml_Translate_Context *ctx);
void Ssml_Workbook_processProperties(Ssml_Translate_Context *ctx, const char **attributes);
void Ssml_Workbook_addWorkbookView(Ssml_Translate_Context *ctx, const char **attributes);
void Ssml_Workbook_addSheet(Ssml_Translate_Context *ctx, const char **attributes);
void Ssml_Workbook_endSheets(Ssml_Translate_Context *ctx);
void Ssml_Workbook_startDefinedName(Ssml_Translate_Context *ctx, const char **attributes);
void Ssml_Workbook_endDefinedName(Ssml_Translate_Context *ctx);
void Ssml_Workbook_characterDataHandler(Ssml_Translate_Context *ctx, const char *text, int32_t length);

// The workbook node's rows: workbook, workbookPr, bookViews, workbookView, sheets, sheet, definedName and the
// catch-all.
constexpr int64_t Ssml_Workbook_RowCount = 8;
// Fills the workbook node and places its rows at the cursor, moving it past them; 16 for null arguments.
long Ssml_Parser_Tables_workbook_create(Drml_Parser_TableNode *node, Drml_Parser_TableRow **cursor,
                                        Ssml_Translate_Context *ctx);
