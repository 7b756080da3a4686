// The worksheet part of an XLSX package: the pre-pass that finds the sheet's drawing, legacy drawing and table
// relationships and where trailing empty rows begin, and the main pass that reads rows, columns, merged
// ranges, cells with their values and formulas, the first sheet view, the pane, page margins, protection,
// headers, footers and hyperlinks into the translate context and the sheet entry.
#pragma once

#include <cstdint>

#include "ooxml/drml_parser.h"

struct Ssml_Translate_Context;
struct CompactTable_RowColInfo;
struct CompactTable_CellData;
struct CompactTable_CellFormula;
struct CompactTable_SharedString;
struct CompactTable_XF;
struct Edr_StyleRule;
struct Edr_Style_Property;

// The sheet's row and column information block, which becomes the grid's.
typedef CompactTable_RowColInfo Ssml_SheetSize;

// Rows of the size block at creation, and the rows a cell beyond them adds.
constexpr int32_t Ssml_SheetSize_InitialRows = 30;
// The 16.16 default row height (a quarter inch) and the default column width in characters.
constexpr int32_t Ssml_SheetSize_DefaultRowHeight = 0x4000;
constexpr int32_t Ssml_SheetSize_DefaultColumnChars = 8;
// A column record's width before its width attribute: 8 characters in 1/256 character widths.
constexpr uint16_t Ssml_ColInfo_DefaultWidth = 2048;
// The empty row from which a run of empty rows ends the sheet, and the rows read past that run's start.
constexpr uint32_t Ssml_TrailingRows_From = 29;
constexpr uint32_t Ssml_TrailingRows_Kept = 31;
// The limits formulas are compiled with.
constexpr int32_t Ssml_Formula_MaxColumn = 16383;
constexpr int32_t Ssml_Formula_MaxRow = 1048575;

// Formula work fields of the open f element.
struct Ssml_FormulaWork {
  int32_t kind;  // CompactTable_FormulaKind
  uint32_t range[4];  // first column, first row, last column, last row
  int32_t hasRange;
  int32_t sharedIndex;  // -1 for none
  int32_t flags;
  uint32_t r1[2];  // row, column
  uint32_t r2[2];
  int32_t hasR1;
  int32_t hasR2;
};

// The worksheet node's rows (every element of the main-pass table and the catch-all) and the pre-pass's.
constexpr int64_t Ssml_Worksheet_RowCount = 39;
constexpr int64_t Ssml_PreProcess_RowCount = 7;
long Ssml_Parser_Tables_worksheet_create(Drml_Parser_TableNode *node, Drml_Parser_TableRow **cursor,
                                         Ssml_Translate_Context *ctx);
long Ssml_Parser_Tables_worksheetPrePass_create(Drml_Parser_TableNode *node, Drml_Parser_TableRow **cursor,
                                                Ssml_Translate_Context *ctx);
// Whether the pre-pass of the current worksheet met its root element.
int Ssml_Worksheet_prePassRootSeen(Ssml_Translate_Context *ctx);

// The worksheet node's handlers of cells, values, formulas, inline rich text, views, panes, page margins,
// protection, headers, footers and hyperlinks.
void Ssml_Worksheet_cStart(Drml_Parser *frame, const char **attributes);
void Ssml_Worksheet_cEnd(Drml_Parser *frame);
void Ssml_Worksheet_vStart(Drml_Parser *frame, const char **attributes);
void Ssml_Worksheet_vEnd(Drml_Parser *frame);
void Ssml_Worksheet_isStart(Drml_Parser *frame, const char **attributes);
void Ssml_Worksheet_isEnd(Drml_Parser *frame);
void Ssml_Worksheet_fStart(Drml_Parser *frame, const char **attributes);
void Ssml_Worksheet_fEnd(Drml_Parser *frame);
void Ssml_Worksheet_rStart(Drml_Parser *frame, const char **attributes);
void Ssml_Worksheet_rEnd(Drml_Parser *frame);
void Ssml_Worksheet_tStart(Drml_Parser *frame, const char **attributes);
void Ssml_Worksheet_tEnd(Drml_Parser *frame);
void Ssml_Worksheet_rPrStart(Drml_Parser *frame, const char **attributes);
void Ssml_Worksheet_rPrEnd(Drml_Parser *frame);
void Ssml_Worksheet_rFontStart(Drml_Parser *frame, const char **attributes);
void Ssml_Worksheet_szStart(Drml_Parser *frame, const char **attributes);
void Ssml_Worksheet_bStart(Drml_Parser *frame, const char **attributes);
void Ssml_Worksheet_iStart(Drml_Parser *frame, const char **attributes);
void Ssml_Worksheet_strikeStart(Drml_Parser *frame, const char **attributes);
void Ssml_Worksheet_outlineStart(Drml_Parser *frame, const char **attributes);
void Ssml_Worksheet_shadowStart(Drml_Parser *frame, const char **attributes);
void Ssml_Worksheet_uStart(Drml_Parser *frame, const char **attributes);
void Ssml_Worksheet_colorStart(Drml_Parser *frame, const char **attributes);
void Ssml_Worksheet_vertAlignStart(Drml_Parser *frame, const char **attributes);

void Ssml_Worksheet_sheetViewStart(Drml_Parser *frame, const char **attributes);
void Ssml_Worksheet_paneStart(Drml_Parser *frame, const char **attributes);
void Ssml_Worksheet_pageMarginsStart(Drml_Parser *frame, const char **attributes);
void Ssml_Worksheet_sheetProtectionStart(Drml_Parser *frame, const char **attributes);
void Ssml_Worksheet_headerFooterStart(Drml_Parser *frame, const char **attributes);
void Ssml_Worksheet_headerFooterEnd(Drml_Parser *frame);
void Ssml_Worksheet_oddHeaderStart(Drml_Parser *frame, const char **attributes);
void Ssml_Worksheet_oddHeaderEnd(Drml_Parser *frame);
void Ssml_Worksheet_oddFooterStart(Drml_Parser *frame, const char **attributes);
void Ssml_Worksheet_oddFooterEnd(Drml_Parser *frame);
void Ssml_Worksheet_evenHeaderStart(Drml_Parser *frame, const char **attributes);
void Ssml_Worksheet_evenHeaderEnd(Drml_Parser *frame);
void Ssml_Worksheet_evenFooterStart(Drml_Parser *frame, const char **attributes);
void Ssml_Worksheet_evenFooterEnd(Drml_Parser *frame);
void Ssml_Worksheet_firstHeaderStart(Drml_Parser *frame, const char **attributes);
void Ssml_Worksheet_firstHeaderEnd(Drml_Parser *frame);
void Ssml_Worksheet_firstFooterStart(Drml_Parser *frame, const char **attributes);
void Ssml_Worksheet_firstFooterEnd(Drml_Parser *frame);
void Ssml_Worksheet_customSheetViewsStart(Drml_Parser *frame, const char **attributes);
void Ssml_Worksheet_customSheetViewsEnd(Drml_Parser *frame);
void Ssml_Worksheet_hyperlinkStart(Drml_Parser *frame, const char **attributes);

// Makes the context's size block: 1 out of memory or the character-width error.
long createCtSize(Ssml_Translate_Context *ctx);
// Raises the size block's counts and the sheet's last row and column to hold columns and rows; 16 for a null
// context.
long Ssml_Worksheet_updateSheetSize(Ssml_Translate_Context *ctx, uint32_t columns, uint32_t rows);
// Ends the pre-pass: the row limit takes the rows drawings asked for, the block is freed, the row counter 0.
void Ssml_Worksheet_PreProcess_finalise(Ssml_Translate_Context *ctx);
// The worksheet character-data rule, taking the context directly.
void Ssml_Worksheet_characterDataHandler(Ssml_Translate_Context *ctx, const char *text, int32_t length);
// The r:id of a drawing or legacy drawing, stored with its relationship type.
void Ssml_Worksheet_drawingRel(Ssml_Translate_Context *ctx, const char **attributes);
void Ssml_Worksheet_vmlRel(Ssml_Translate_Context *ctx, const char **attributes);

// Stores the open formula; record (optional) receives the stored formula. The import's error, or 0.
long storeFormula(Ssml_Translate_Context *ctx, CompactTable_CellFormula **record);
// Fills the cell from a shared-string entry or an inline item; 1 out of memory.
long handleRichTextC(Ssml_Translate_Context *ctx, const CompactTable_SharedString *entry, CompactTable_CellData *cell);
// Derives the style rule of the cell for the XF with the alignment code (or the rule the cell uses with the
// property added) and stores its index in the cell's rule.
long getStyleRuleIndex(Ssml_Translate_Context *ctx, const CompactTable_XF *xf, const Edr_Style_Property *property,
                       uint8_t alignment, CompactTable_CellData *cell);

// Shared with chart sheets.
void Ssml_Worksheet_setHeader(Ssml_Translate_Context *ctx);
void Ssml_Worksheet_setFooter(Ssml_Translate_Context *ctx);
void Ssml_Worksheet_endHeader(Ssml_Translate_Context *ctx);
void Ssml_Worksheet_endFooter(Ssml_Translate_Context *ctx);
void Ssml_Worksheet_endHeaderFooter(Ssml_Translate_Context *ctx);
void Ssml_Worksheet_addCustomSheetViews(Ssml_Translate_Context *ctx);
void Ssml_Worksheet_endCustomSheetViews(Ssml_Translate_Context *ctx);

// Frees what the context holds of the sheet being read: size block, cells, merges, formulas, masters.
void Ssml_Worksheet_freeSheetState(Ssml_Translate_Context *ctx);
