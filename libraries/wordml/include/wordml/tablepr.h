// The property records of tables: the borders of a table or cell, the column grid, and the properties of a
// table (w:tblPr, w:tblPrEx), a row (w:trPr) and a cell (w:tcPr). Every property has a presence bit, so
// that records merge layer over layer, property by property.
#pragma once

#include <cstdint>

// Border bits; the entries are kept in the order top, bottom, left, right, insideV, insideH, tl2br, tr2bl.
enum TblBorders_Bit : int32_t {
  TblBorders_Top = 2,
  TblBorders_Bottom = 4,
  TblBorders_Left = 8,
  TblBorders_Right = 16,
  TblBorders_InsideH = 32,
  TblBorders_InsideV = 64,
  TblBorders_Tl2br = 128,
  TblBorders_Tr2bl = 256,
};
constexpr int32_t TblBorders_Count = 8;

struct TblBorder {
  int32_t style;  // code of Schema_ParseSt_borderStyle; 26 no style set
  int32_t colourIsAuto;
  uint32_t colour;  // 0xRRGGBB
  int32_t width;    // eighth-points, as written
};

struct TblBorders {
  TblBorder entries[TblBorders_Count];
  uint32_t flags;  // the bits of the borders that were set
};

void TblBorders_initialise(TblBorders *b);
void TblBorders_finalise(TblBorders *b);
void TblBorders_setStyle(TblBorders *b, int32_t bit, int32_t style);
void TblBorders_setWidth(TblBorders *b, int32_t bit, int32_t eighthPoints);
// A colour alone does not make a border present.
void TblBorders_setColour(TblBorders *b, int32_t bit, int32_t isAuto, uint32_t rgb);
void TblBorders_setBorders(TblBorders *b, int32_t bit, int32_t width, int32_t isAuto, uint32_t rgb, int32_t style);
int32_t TblBorders_getStyle(const TblBorders *b, int32_t bit);
int32_t TblBorders_getWidth(const TblBorders *b, int32_t bit);
void TblBorders_getColour(const TblBorders *b, int32_t bit, int32_t *isAuto, uint32_t *rgb);
// The style; non-zero without writing anything when a pointer is NULL.
int32_t TblBorders_getBorders(const TblBorders *b, int32_t bit, int32_t *width, int32_t *isAuto, uint32_t *rgb,
                              int32_t *style);
// Entry srcBit of src becomes entry dstBit of dst.
void TblBorders_applyTo(const TblBorders *src, int32_t srcBit, TblBorders *dst, int32_t dstBit);

// The column widths of a table, with a column style name per column for the OpenDocument importer; both
// arrays grow in blocks of 8.
struct TableGrid {
  int32_t *widths;
  char **names;  // may be NULL, and each name too
  int32_t count;
  int32_t nameRoom;  // entries of the name array; columns added without a name may lie beyond it
};
constexpr int32_t TableGrid_Block = 8;

constexpr long Table_Err_NoMemory = 1;
constexpr long Table_Err_BadIndex = 8;
constexpr long Table_Err_Missing = 16;

void TableGrid_initialise(TableGrid *g);
void TableGrid_finalise(TableGrid *g);
long TableGrid_add(TableGrid *g, int32_t width);
long TableGrid_addColStyleName(TableGrid *g, const char *name);
long TableGrid_insertAt(TableGrid *g, int32_t width, int32_t index);
long TableGrid_removeAt(TableGrid *g, int32_t index);
int32_t TableGrid_getColByIndex(const TableGrid *g, int32_t index);
const char *TableGrid_getColStyleNameByIndex(const TableGrid *g, int32_t index);
int32_t TableGrid_getColNum(const TableGrid *g);
// 8 for an index outside the grid.
long TableGrid_setColWidthByIndex(TableGrid *g, int32_t index, int32_t width);
// The stored copy; NULL for an index outside the grid, a grid without names or a failed copy.
const char *TableGrid_setColStyleNameByIndex(TableGrid *g, int32_t index, const char *name);
long TableGrid_applyTo(const TableGrid *src, TableGrid *dst);

// Width types (Schema_ParseSt_tableWidth).
enum Table_WidthType : int32_t {
  Table_Width_Auto = 0,
  Table_Width_Dxa = 1,
  Table_Width_Nil = 2,
  Table_Width_Pct = 3,
  Table_Width_Unset = 4,
};

// Margin kinds of the margin accessors.
enum Table_MarginKind : int32_t { Table_Margin_Left = 0, Table_Margin_Right = 1, Table_Margin_Top = 2, Table_Margin_Bottom = 3 };

// Presence bits of TablePr, TableRowPr and TableCellPr.
enum TablePr_Bit : uint32_t {
  TablePr_BidiVisual = 0x04,
  TablePr_Jc = 0x08,
  TablePr_Shade = 0x10,
  TablePr_Borders = 0x20,
  TablePr_MarginTop = 0x40,
  TablePr_MarginLeft = 0x80,
  TablePr_MarginBottom = 0x100,
  TablePr_MarginRight = 0x200,
  TablePr_CellSpacing = 0x400,
  TablePr_Ind = 0x800,
  TablePr_Layout = 0x1000,
  TablePr_Look = 0x2000,
  TablePr_TblpPr = 0x8000,
  TablePr_Style = 0x10000,
  TablePr_ColBandSize = 0x20000,
  TablePr_RowBandSize = 0x40000,
  TablePr_W = 0x80000,
};
constexpr uint32_t Table_MarginBits = 0x40 | 0x80 | 0x100 | 0x200;

// Table look bits.
enum TablePr_Look : uint32_t {
  TablePr_Look_FirstRow = 0x20,
  TablePr_Look_LastRow = 0x40,
  TablePr_Look_FirstColumn = 0x80,
  TablePr_Look_LastColumn = 0x100,
  TablePr_Look_NoHBand = 0x200,
  TablePr_Look_NoVBand = 0x400,
};

struct TablePr {
  int32_t rowBandSize, colBandSize;
  int32_t fillIsAuto;
  uint32_t fill;
  int32_t jc;
  char *style;
  uint32_t look;
  int32_t ind;
  int32_t layout;
  int32_t bidiVisual;
  int32_t margins[4];  // by margin kind
  TblBorders borders;
  int32_t tblpXSpec, tblpYSpec, tblpX, tblpY, horzAnchor, vertAnchor;
  int32_t wValue, wType;
  int32_t cellSpacingValue, cellSpacingType;
  uint32_t flags;
};

void TablePr_initialise(TablePr *t);
void TablePr_finalise(TablePr *t);
void TablePr_setShade(TablePr *t, int32_t fillIsAuto, uint32_t fill);
void TablePr_setRowBandSize(TablePr *t, int32_t n);
void TablePr_setColBandSize(TablePr *t, int32_t n);
void TablePr_setJc(TablePr *t, int32_t code);
void TablePr_setTblLook(TablePr *t, uint32_t bits);
void TablePr_setTblLayout(TablePr *t, int32_t code);
void TablePr_setTblInd(TablePr *t, int32_t length);
void TablePr_setBidiVisual(TablePr *t, int32_t on);
void TablePr_setTblpPr(TablePr *t, int32_t xSpec, int32_t ySpec, int32_t x, int32_t y, int32_t horzAnchor,
                       int32_t vertAnchor);
void TablePr_setTblW(TablePr *t, int32_t value, int32_t type);
void TablePr_setTblCellSpacing(TablePr *t, int32_t value, int32_t type);
void TablePr_setTblCellMar(TablePr *t, int32_t length, int32_t kind);
long TablePr_setStyle(TablePr *t, const char *id);
void TablePr_getShade(const TablePr *t, int32_t *fillIsAuto, uint32_t *fill);
int32_t TablePr_getRowBandSize(const TablePr *t);
int32_t TablePr_getColBandSize(const TablePr *t);
int32_t TablePr_getJc(const TablePr *t);
const char *TablePr_getStyle(const TablePr *t);
uint32_t TablePr_getTblLook(const TablePr *t);
int32_t TablePr_getTblLayout(const TablePr *t);
int32_t TablePr_getTblInd(const TablePr *t);
int32_t TablePr_getBidiVisual(const TablePr *t);
void TablePr_getTblW(const TablePr *t, int32_t *value, int32_t *type);
void TablePr_getTblCellSpacing(const TablePr *t, int32_t *value, int32_t *type);
int32_t TablePr_getTblCellMar(const TablePr *t, int32_t kind);
int32_t TablePr_TblpPr_getTblpXSpec(const TablePr *t);
int32_t TablePr_TblpPr_getTblpYSpec(const TablePr *t);
int32_t TablePr_TblpPr_getTblpX(const TablePr *t);
int32_t TablePr_TblpPr_getTblpY(const TablePr *t);
int32_t TablePr_TblpPr_getHorzAnchor(const TablePr *t);
int32_t TablePr_TblpPr_getVertAnchor(const TablePr *t);
long TablePr_applyTo(const TablePr *src, TablePr *dst);

enum TableRowPr_Bit : uint32_t {
  TableRowPr_CnfStyle = 0x04,
  TableRowPr_Jc = 0x08,
  TableRowPr_Indent = 0x10,
  TableRowPr_Height = 0x20,
  TableRowPr_GridBefore = 0x40,
  TableRowPr_GridAfter = 0x80,
  TableRowPr_Hidden = 0x100,
  TableRowPr_CellSpacing = 0x200,
};

struct TableRowPr {
  uint32_t cnfStyle;
  int32_t jc;
  int32_t indent;
  int32_t height;  // twips, as written
  int32_t gridBefore, gridAfter;
  int32_t hidden;
  int32_t cellSpacingValue, cellSpacingType;
  char *rowStyleName;
  uint32_t flags;
};

void TableRowPr_initialise(TableRowPr *r);
void TableRowPr_finalise(TableRowPr *r);
void TableRowPr_setCnfStyle(TableRowPr *r, uint32_t bits);
void TableRowPr_setJc(TableRowPr *r, int32_t code);
void TableRowPr_setIndent(TableRowPr *r, int32_t length);
void TableRowPr_setHeight(TableRowPr *r, int32_t twips);
void TableRowPr_setHidden(TableRowPr *r, int32_t on);
void TableRowPr_setTblCellSpacing(TableRowPr *r, int32_t value, int32_t type);
// which 0 gridBefore, 1 gridAfter.
void TableRowPr_setGrid(TableRowPr *r, int32_t which, int32_t n);
// Takes the string over.
void TableRowPr_setRowStyleName(TableRowPr *r, char *name);
uint32_t TableRowPr_getCnfStyle(const TableRowPr *r);
int32_t TableRowPr_getJc(const TableRowPr *r);
int32_t TableRowPr_getIndent(const TableRowPr *r);
int32_t TableRowPr_getHeight(const TableRowPr *r);
int32_t TableRowPr_getGrid(const TableRowPr *r, int32_t which);
int32_t TableRowPr_getTblCellSpacing(const TableRowPr *r, int32_t *value, int32_t *type);
const char *TableRowPr_getRowStyleName(const TableRowPr *r);
long TableRowPr_applyTo(const TableRowPr *src, TableRowPr *dst);

enum TableCellPr_Bit : uint32_t {
  TableCellPr_CnfStyle = 0x04,
  TableCellPr_Shade = 0x08,
  TableCellPr_W = 0x10,
  TableCellPr_Borders = 0x20,
  TableCellPr_MarginTop = 0x40,
  TableCellPr_MarginLeft = 0x80,
  TableCellPr_MarginBottom = 0x100,
  TableCellPr_MarginRight = 0x200,
  TableCellPr_HMerge = 0x400,
  TableCellPr_VMerge = 0x800,
  TableCellPr_GridSpan = 0x1000,
  TableCellPr_VAlign = 0x2000,
  TableCellPr_TextDirection = 0x4000,
  // The record holds the old properties of a tracked change while they are converted.
  TableCellPr_OldProperties = 0x8000,
};

struct TableCellPr {
  uint32_t cnfStyle;
  int32_t wValue, wType;
  int32_t margins[4];  // by margin kind
  int32_t gridSpan;
  int32_t fillIsAuto;
  uint32_t fill;
  int32_t colourIsAuto;
  uint32_t colour;
  int32_t pattern;
  TblBorders borders;
  int32_t hMerge, vMerge;
  int32_t vAlign;
  int32_t textDirection;
  char *cellStyleName;
  uint32_t flags;
};

void TableCellPr_initialise(TableCellPr *c);
void TableCellPr_finalise(TableCellPr *c);
void TableCellPr_setCnfStyle(TableCellPr *c, uint32_t bits);
void TableCellPr_setTcW(TableCellPr *c, int32_t value, int32_t type);
void TableCellPr_setTcMar(TableCellPr *c, int32_t length, int32_t kind);
void TableCellPr_setGridSpan(TableCellPr *c, int32_t n);
void TableCellPr_setShades(TableCellPr *c, int32_t fillIsAuto, uint32_t fill, int32_t colourIsAuto, uint32_t colour,
                           int32_t pattern);
void TableCellPr_setHMerge(TableCellPr *c, int32_t code);
void TableCellPr_setVMerge(TableCellPr *c, int32_t code);
void TableCellPr_setVAlign(TableCellPr *c, int32_t code);
void TableCellPr_setTextDirection(TableCellPr *c, int32_t code);
// Takes the string over.
void TableCellPr_setCellStyleName(TableCellPr *c, char *name);
uint32_t TableCellPr_getCnfStyle(const TableCellPr *c);
int32_t TableCellPr_getTcW(const TableCellPr *c, int32_t *value, int32_t *type);
int32_t TableCellPr_getTcMar(const TableCellPr *c, int32_t kind);
int32_t TableCellPr_getGridSpan(const TableCellPr *c);
int32_t TableCellPr_getShades(const TableCellPr *c, int32_t *fillIsAuto, uint32_t *fill, int32_t *colourIsAuto,
                              uint32_t *colour, int32_t *pattern);
const char *TableCellPr_getCellStyleName(const TableCellPr *c);
long TableCellPr_applyNonBorderProp(const TableCellPr *src, TableCellPr *dst);
long TableCellPr_applyTo(const TableCellPr *src, TableCellPr *dst);
