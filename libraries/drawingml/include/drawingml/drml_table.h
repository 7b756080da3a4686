// DrawingML tables in graphic frames: the table record that a:tbl keeps while its grid, rows and cells are
// read, the callbacks of the table rows of the group node and of the cell and cell-property nodes, the
// document style sheet that shows the groups as a table, the conversion of a cell's DrawingML properties
// into table-cell properties, and the fix-up of every cell at the table's end by the table's style.
#pragma once

#include <cstdint>

#include "ooxml/drml_parser.h"

struct ArrayListPtr;
struct ArrayListStruct;
struct Drml_CellRecord;
struct Drml_ShapeRecord;
struct Drml_TableStyle;
struct Edr;
struct Edr_Object;
struct Edr_StyleRule;

// A table border line without colour, which the line conversion meets.
constexpr long Drml_Err_BorderWithoutColour = 32780;

// The most rows a cell may span, as many as layout lays out; a larger span counts as this many.
constexpr int32_t Drml_Table_MaxRowSpan = 65534;

// The cell margins of a:tcPr, in their order.
enum Drml_Table_Margin : int32_t {
  Drml_Table_MarginLeft = 0,
  Drml_Table_MarginRight = 1,
  Drml_Table_MarginTop = 2,
  Drml_Table_MarginBottom = 3,
};

// What a cell leaves for the table's end, filed under the row on which its row span ends; all lengths EMU.
struct Drml_TableFixup {
  Edr *document;
  Edr_Object *cell;  // claimed, released with the record
  int32_t y;
  int32_t x;
  int32_t width;
  int32_t rowHeight;
  int32_t row;
  int32_t column;
  int32_t rowSpan;
  int32_t gridSpan;
};

// The table being read, from a:tbl's start to its end (the table field of the table's shape record).
struct Drml_Table {
  Edr *document;
  int32_t row;                    // the current row, counting completed rows
  int32_t column;                 // the current column within the row
  ArrayListStruct *columnWidths;  // int32_t EMU, one per a:gridCol
  ArrayListStruct *rowHeights;    // int32_t EMU, one per a:tr
  int32_t rowHeight;
  int32_t tableWidth;
  int32_t x;  // left edge of the current cell
  int32_t y;  // top edge of the current row
  int32_t tableX;
  int32_t tableY;
  int32_t rowSpan;
  int32_t gridSpan;
  int32_t hMerge;
  int32_t vMerge;
  int32_t firstRow;
  int32_t firstCol;
  int32_t lastRow;
  int32_t lastCol;
  int32_t bandRow;
  int32_t bandCol;
  struct {
    int32_t set;
    int32_t value;  // EMU
  } margins[4];
  // Per row, an ArrayListStruct of Drml_TableFixup (NULL for a row no cell was filed under).
  ArrayListPtr *fixups;
  Drml_TableStyle *style;
  uint32_t ownsStyle;  // set for a built-in style made for this table
  Edr_Object *cell;    // claimed: the cell being read
};

// Row callbacks of the gSp node.
void Drml_tblStart(Drml_Parser *frame, const char **attributes);
void Drml_tblEnd(Drml_Parser *frame);
void Drml_tblPrStart(Drml_Parser *frame, const char **attributes);
void Drml_gridColStart(Drml_Parser *frame, const char **attributes);
void Drml_trStart(Drml_Parser *frame, const char **attributes);
void Drml_trEnd(Drml_Parser *frame);
void Drml_tcStart(Drml_Parser *frame, const char **attributes);
void Drml_tcEnd(Drml_Parser *frame);
// The spPr node's a:tableStyleId: the table's style from the element's text.
void Drml_tableStyleIdStart(Drml_Parser *frame, const char **attributes);
void Drml_tableStyleIdEnd(Drml_Parser *frame);
void Drml_tableStyleIdText(Drml_Parser *frame, const char *text, int32_t length);

// Row callbacks of the tcPr node; its fills are those of shape properties, its text body a shape's.
void Drml_tcPrStart(Drml_Parser *frame, const char **attributes);
void Drml_tcPrLineStart(Drml_Parser *frame, const char **attributes);  // a:lnL ... a:lnBlToTr

// The steps of the table's style around rows and cells. The table is the table frame's record, the row or
// cell its own frame's record.
long Drml_Table_createStylesheet(Drml_Table *table);
long Drml_TableStyles_New_trStart(Drml_Table *table, Drml_ShapeRecord *row);
long Drml_TableStyles_trEnd(Drml_Table *table, Drml_ShapeRecord *row);
// width: EMU, the sum of the cell's spanned column widths.
long Drml_TableStyles_tcEnd(Drml_Table *table, Drml_CellRecord *cell, int32_t width);
// Once per row at the table's end, with the table's row index and y set to that row (y its bottom edge).
long Drml_TableStyles_fixupTc(Drml_Table *table, ArrayListStruct *fixups);
// Converts the border rule of one side (0 top, 1 left, 2 right, 3 bottom, 4 diagonal down, 5 diagonal up) of
// the rules into the side's border properties of the target rule.
long Drml_TableStyles_convertLine(Edr_StyleRule *target, int32_t side, Edr_StyleRule *const *borderRules);
