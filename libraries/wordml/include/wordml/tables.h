// Tables of the document body: the table state kept while a w:tbl is open, the handlers of tables, rows,
// cells and their property elements and tracked changes, the table-derived and conditional properties of
// rows, cells, paragraphs and runs, and the conversion of table, row and cell properties into style rules.
#pragma once

#include <cstdint>

#include "ooxml/drml_parser.h"
#include "wordml/tablepr.h"

struct Edr;
struct Edr_Object;
struct Edr_StyleRule;
struct WordmlInfo;
struct WordmlGlobalUserData;
struct Styles;
struct StyleDefinition;
struct ParagraphPr;
struct RunPr;
struct Block;

// Grid columns whose vertical merges are followed, and cells of a row.
constexpr int32_t Table_RowSpanSlots = 256;
constexpr int32_t Table_MaxCells = 64;
// Content-control blocks lifted off the block stack while a row or table ends.
constexpr int32_t Table_MaxLiftedBlocks = 256;
// The left and right cell margins of a table that gives none: 0.08 inch.
constexpr int32_t Table_DefaultCellMargin = 5233;

struct Table_RowSpan {
  Edr_Object *cell;  // claimed: the cell that starts the merge
  int32_t rows;
};

struct Table {
  // Set around the resolution of a change group's old properties.
  int32_t useOldTablePr, useOldRowPr, useOldCellPr;
  TablePr oldTablePr;
  TableRowPr oldRowPr;
  TableCellPr oldCellPr;
  TableGrid oldGrid;
  TablePr tablePr;
  TablePr exceptions;  // of the current row
  TableRowPr rowPr;
  TableCellPr cellPr;
  TableGrid grid;  // lengths
  int32_t column, row, lastCell, lastRow;
  int32_t gridCursor;
  int32_t firstCellLeftMargin;
  WordmlInfo *info;
  Table_RowSpan rowSpans[Table_RowSpanSlots];
  // Set while the last row is styled a second time: its vertical merges were counted the first time.
  int32_t restyling;
};

void Table_initialise(Table *t);
void Table_finalise(Table *t);

// What a table block holds besides its row group and row (Block_Table_Payload::table).
struct TableState {
  Edr *document;
  Table table;
  Edr_Object *cell;            // claimed, also the block's object while a cell is open
  Edr_Object *contentControl;  // the object of a content control closed inside the table
  TableCellPr cells[Table_MaxCells];
  TableRowPr lastRowPr;
  Edr_Object *rowRevision, *tablePrChange, *gridChange, *rowPrChange, *cellPrChange;  // claimed
  TableCellPr oldCells[Table_MaxCells];
  int32_t cellCount, rowCount;
};

long TableState_create(Edr *document, TableState **state);
void TableState_destroy(TableState *state);
TableState *Block_tableState(Block *block);

// Element handlers of tables, rows and cells.
void Document_tbl(Drml_Parser *frame, const char **attributes);
void Document_tblEnd(Drml_Parser *frame);
void Document_tr(Drml_Parser *frame, const char **attributes);
void Document_trEnd(Drml_Parser *frame);
void Document_tc(Drml_Parser *frame, const char **attributes);
void Document_tcEnd(Drml_Parser *frame);
long Document_handleLastRow(WordmlInfo *info, Block *tableBlock, Edr_Object *tableObject);

// Property elements and tracked changes.
void Document_tblPr(Drml_Parser *frame, const char **attributes);
void Document_tblPrEnd(Drml_Parser *frame);
void Document_tblPrEx(Drml_Parser *frame, const char **attributes);
void Document_tblPrExEnd(Drml_Parser *frame);
void Document_trPr(Drml_Parser *frame, const char **attributes);
void Document_trPrEnd(Drml_Parser *frame);
void Document_tcPr(Drml_Parser *frame, const char **attributes);
void Document_tcPrEnd(Drml_Parser *frame);
void Document_tblGridEnd(Drml_Parser *frame);
void Document_tblPrChange(Drml_Parser *frame, const char **attributes);
void Document_tblPrChangeEnd(Drml_Parser *frame);
void Document_trPrChange(Drml_Parser *frame, const char **attributes);
void Document_trPrChangeEnd(Drml_Parser *frame);
void Document_tcPrChange(Drml_Parser *frame, const char **attributes);
void Document_tcPrChangeEnd(Drml_Parser *frame);
void Document_tblGridChange(Drml_Parser *frame, const char **attributes);
void Document_tblGridChangeEnd(Drml_Parser *frame);

// The property parsers and their nodes (24, 11 and 20 rows).
constexpr int64_t Wpml_TblPrRowCount = 24;
constexpr int64_t Wpml_TrPrRowCount = 11;
constexpr int64_t Wpml_TcPrRowCount = 20;
long Wpml_Parser_Tables_tblPr_create(void *drmlTables, Drml_Parser_TableNode *nodes, Drml_Parser_TableRow **rowCursor,
                                     WordmlGlobalUserData *global);
long Wpml_Parser_Tables_trPr_create(void *drmlTables, Drml_Parser_TableNode *nodes, Drml_Parser_TableRow **rowCursor,
                                    WordmlGlobalUserData *global);
long Wpml_Parser_Tables_tcPr_create(void *drmlTables, Drml_Parser_TableNode *nodes, Drml_Parser_TableRow **rowCursor,
                                    WordmlGlobalUserData *global);
void TablePr_Ml_parseShd(Drml_Parser *frame, const char **attributes);
void TablePr_Ml_parseJc(Drml_Parser *frame, const char **attributes);
void TablePr_Ml_parseTblStyleRowBandSize(Drml_Parser *frame, const char **attributes);
void TablePr_Ml_parseTblStyle(Drml_Parser *frame, const char **attributes);
void TablePr_Ml_parseTblLook(Drml_Parser *frame, const char **attributes);
void TablePr_Ml_parseTblLayout(Drml_Parser *frame, const char **attributes);
void TablePr_Ml_parseTblStyleColBandSize(Drml_Parser *frame, const char **attributes);
void TablePr_Ml_parseTblInd(Drml_Parser *frame, const char **attributes);
void TablePr_Ml_parseBidiVisual(Drml_Parser *frame, const char **attributes);
void TablePr_Ml_parseTblpPr(Drml_Parser *frame, const char **attributes);
void TablePr_Ml_parseTblCellSpacing(Drml_Parser *frame, const char **attributes);
void TablePr_Ml_parseTblW(Drml_Parser *frame, const char **attributes);
void TablePr_Ml_parseTop(Drml_Parser *frame, const char **attributes);
void TablePr_Ml_parseLeft(Drml_Parser *frame, const char **attributes);
void TablePr_Ml_parseRight(Drml_Parser *frame, const char **attributes);
void TablePr_Ml_parseBottom(Drml_Parser *frame, const char **attributes);
void TablePr_Ml_parseInsideH(Drml_Parser *frame, const char **attributes);
void TablePr_Ml_parseInsideV(Drml_Parser *frame, const char **attributes);
void TablePr_Ml_parseTl2br(Drml_Parser *frame, const char **attributes);
void TablePr_Ml_parseTr2bl(Drml_Parser *frame, const char **attributes);
void TableRowPr_Ml_parseCnfStyle(Drml_Parser *frame, const char **attributes);
void TableRowPr_Ml_parseGridAfter(Drml_Parser *frame, const char **attributes);
void TableRowPr_Ml_parseGridBefore(Drml_Parser *frame, const char **attributes);
void TableRowPr_Ml_parseTrHeight(Drml_Parser *frame, const char **attributes);
void TableRowPr_Ml_parseTblCellSpacing(Drml_Parser *frame, const char **attributes);
void TableRowPr_Ml_parseHidden(Drml_Parser *frame, const char **attributes);
void TableRowPr_Ml_parseJc(Drml_Parser *frame, const char **attributes);
void TableCellPr_Ml_parseCnfStyle(Drml_Parser *frame, const char **attributes);
void TableCellPr_Ml_parseGridSpan(Drml_Parser *frame, const char **attributes);
void TableCellPr_Ml_parseVMerge(Drml_Parser *frame, const char **attributes);
void TableCellPr_Ml_parseHMerge(Drml_Parser *frame, const char **attributes);
void TableCellPr_Ml_parseVAlign(Drml_Parser *frame, const char **attributes);
void TableCellPr_Ml_parseShd(Drml_Parser *frame, const char **attributes);
void TableCellPr_Ml_parse_TcW(Drml_Parser *frame, const char **attributes);
void TableCellPr_Ml_parseTop(Drml_Parser *frame, const char **attributes);
void TableCellPr_Ml_parseLeft(Drml_Parser *frame, const char **attributes);
void TableCellPr_Ml_parseRight(Drml_Parser *frame, const char **attributes);
void TableCellPr_Ml_parseBottom(Drml_Parser *frame, const char **attributes);
void TableCellPr_Ml_parseInsideH(Drml_Parser *frame, const char **attributes);
void TableCellPr_Ml_parseInsideV(Drml_Parser *frame, const char **attributes);
void TableCellPr_Ml_parseTl2br(Drml_Parser *frame, const char **attributes);
void TableCellPr_Ml_parseTr2bl(Drml_Parser *frame, const char **attributes);
void TableCellPr_Ml_parseTextDirection(Drml_Parser *frame, const char **attributes);

// Conditional formatting and derived properties.
enum Table_CondKind : int32_t { Table_Cond_Run = 0, Table_Cond_Cell = 1 };
struct Table_CondTarget {
  int32_t kind;
  void *record;        // RunPr or TableCellPr
  const Table *table;  // the cell position, for cell targets
};
void Table_Cell_setPos(Table *table, int32_t column, int32_t row, int32_t lastCell, int32_t lastRow);
long Table_Cell_applyCondStyle(Table_CondTarget *target, const StyleDefinition *tableStyle, uint32_t bits);
long Table_Cell_applyTblPrToTcPr(const TablePr *tablePr, const Table *position, TableCellPr *cellPr);
long Table_Row_applyTblPrToTrPr(const TablePr *tablePr, TableRowPr *rowPr);
void Table_Row_calculateIndent(const Table *table, int32_t nested, TableRowPr *rowPr);
void Table_Cell_calculateCellWidth(Table *table, TableCellPr *cellPr);
long Table_Cell_applyParagraphPr(const TablePr *tablePr, Styles *styles, ParagraphPr *paragraphPr);
long Table_Cell_applyRunPr(const TablePr *tablePr, const TableRowPr *rowPr, const TableCellPr *cellPr,
                           const ParagraphPr *paragraphPr, Styles *styles, RunPr *runPr);

// The table cascades.
long Styles_Hierarchy_applyTablePr(Styles *styles, TablePr *tblPr);
long Styles_Hierarchy_applyTrPr(Edr *owner, Styles *styles, Table *table, int32_t indentFlag, TableRowPr *trPr);
long Styles_Hierarchy_applyTcPr(Edr *owner, Styles *styles, Table *table, TableCellPr *tcPr);
// The same for a document without a styles part (styles NULL): no table style applies.
long Table_resolveRowPr(Edr *owner, Styles *styles, Table *table, int32_t indentFlag, TableRowPr *trPr);
long Table_resolveCellPr(Edr *owner, Styles *styles, Table *table, TableCellPr *tcPr);

// Style rules.
uint16_t TableCell_Style_getLineStyle(int32_t index);
long Table_Edr_setProperties(WordmlInfo *info, Edr_Object *tableGroup, const TablePr *tablePr);
long TableRow_Edr_setProperties(WordmlInfo *info, Edr_Object *rowGroup, const Table *table, const TableRowPr *rowPr);
long TableCell_Edr_setProperties(WordmlInfo *info, Table *table, Edr_Object *cellGroup, const TableCellPr *cellPr);
long Table_Edr_createStyleRule(const TablePr *tablePr, Edr_StyleRule **rule);
long TableRow_Edr_createStyleRule(const Table *table, const TableRowPr *rowPr, Edr_StyleRule **rule);
long TableCell_Edr_createStyleRule(WordmlInfo *info, Table *table, const TableCellPr *cellPr, Edr_Object *cellGroup,
                                   Edr_StyleRule **rule);
long Table_Edr_addPropertyToStyleRule(const TablePr *tablePr, Edr_StyleRule *rule);
long TableRow_Edr_addPropertyToStyleRule(const Table *table, const TableRowPr *rowPr, Edr_StyleRule *rule);
long TableCell_Edr_addPropertyToStyleRule(WordmlInfo *info, Table *table, const TableCellPr *cellPr,
                                          Edr_Object *cellGroup, Edr_StyleRule *rule);
long Property_TableCell_addBorders(const TableCellPr *cellPr, Edr_StyleRule *rule);
long Property_TableCell_addMerge(WordmlInfo *info, Table *table, const TableCellPr *cellPr, Edr_Object *cellGroup,
                                 Edr_StyleRule *rule);
long Property_TableCell_addGridSpan(const TableCellPr *cellPr, Edr_StyleRule *rule);
long Property_TableCell_addVAlign(const TableCellPr *cellPr, Edr_StyleRule *rule);
long Property_TableCell_addBorderStyle(Edr_StyleRule *rule, int32_t borderStyle, int32_t propertyId);

// Vertical merges.
long Table_RowSpan_start(Table *table, WordmlInfo *info, Edr_Object *cell);
void Table_RowSpan_continue(Table *table);
long Table_RowSpan_end(Table *table);
long setRowSpanRule(Table *table, Edr_Object *cell, int32_t rows);
void Table_RowSpan_initialise(Table *table);
void Table_RowSpan_finalise(Table *table);

void Wordml_Tables_fillHooks(struct Wordml_Hooks *hooks);
