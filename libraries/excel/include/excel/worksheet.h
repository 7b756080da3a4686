// The worksheet substream of an XLS workbook read into its sheet's build state: cells with their values and
// XF indexes, rows, column information, extents, margins, header and footer, window and pane, merged
// areas, pivot areas and the records kept for the writer; the formula records with their shared, array and
// table formulas; notes, text objects and hyperlinks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "excel/import.h"

struct Ole_stream;
struct CompactTable_XF;
struct CompactTable_CellFormula;
struct CompactTable_AttachedObject;

// Reads one worksheet substream from behind its BOF to its EOF; sheet numbers count from 1.
long readWrksheetSubstream(Excel_ImportContext *context, Excel_BoundSheet *sheet, int32_t sheetNumber);

// Stores a cell: widens the extents and puts it into its row, or among the pending cells when the row has
// no record yet. 0 or 1. Cells beyond BIFF's last column are dropped.
long addCell(Excel_BoundSheet *sheet, const Excel_CellValue *value, uint32_t row, uint32_t column,
             Excel_ImportContext *context);
// A zeroed row record of the sheet, or null when memory runs out. The sheet's rows are made in runs, heap
// blocks of many rows that Excel_freeRowRuns frees at once.
Excel_Row *Excel_newRow(Excel_BoundSheet *sheet);
// Frees the cells of the row; its record stays in its run.
void Excel_freeRowCells(Excel_Row *row);
// Frees the runs of the sheet's rows, whose cells are freed already.
void Excel_freeRowRuns(Excel_BoundSheet *sheet);
// Inserts the row (one of Excel_newRow) in row order; when one of that number exists the new record's cells
// are freed and *row cleared.
long addRowToWrksheet(Excel_BoundSheet *sheet, Excel_Row **row);
long addCellToExistingRow(Excel_BoundSheet *sheet, Excel_Row *row, const Excel_CellValue *value, uint32_t column,
                          Excel_ImportContext *context);
// Decodes an RK number into a value of kind 2 (integer) or 3 (double).
void setValueFromRK(uint32_t rk, Excel_CellValue *value);
// The workbook's XF record, or null when the index is not below the XF count.
const CompactTable_XF *Excel_getXF(const Excel_ImportContext *context, uint32_t index);
// The row record by binary search, or null.
Excel_Row *Excel_getRow(Excel_Row *const *rows, uint32_t count, int32_t row);

// Fixed fields of the records, from bodies the caller has checked to be long enough.
void Excel_readRow(const uint8_t *body, Excel_Row *row);
void Excel_readColinfo(const uint8_t *body, Excel_ColInfo *info);
void Excel_readWindow2(const uint8_t *body, Excel_Window *window);
struct Excel_Extents {
  uint32_t firstRow;
  uint32_t rowEnd;
  uint32_t firstColumn;
  uint32_t columnEnd;
};
// The extents of a DIMENSION body (one past the largest row and column): 0, or 17 for a body shorter than
// its layout, which leaves the extents alone.
long Excel_readDimension(const uint8_t *body, size_t length, Excel_Extents *extents, uint32_t version);

// The column XF that a placeholder at the column takes: the first column info covering it, else 15.
uint16_t Excel_columnXf(const Excel_BoundSheet *sheet, uint32_t column);

// Reads a FORMULA record whose header has been read: the cached result into the value with its row and
// column, and in BIFF8 the formula into the sheet's formula list (formula, when given, receives it).
long Excel_readFormula(Excel_ImportContext *context, Excel_CellValue *value, uint16_t length, uint32_t *row,
                       uint32_t *column, Excel_BoundSheet *sheet, CompactTable_CellFormula **formula);
// Frees the sheet's formula list and the formula reader's buffer.
void Excel_cleanupFormulaData(Excel_BoundSheet *sheet);

// A text object (TXO) with its text and runs.
struct Excel_TxoRun {
  int32_t firstCharacter;
  uint16_t font;
};
struct Excel_Txo {
  uint16_t textLength;
  char16_t *text;  // owned, or none
  uint16_t runCount;
  Excel_TxoRun *runs;  // owned, or none
  uint16_t rotation;
  uint16_t options;
  uint32_t recordPosition;
  uint32_t endPosition;
};
// Reads a TXO whose body the stream stands at, and its CONTINUE records.
long Excel_readTxo(Ole_stream *stream, uint16_t length, Excel_Txo *txo);
void Excel_Txo_finalise(Excel_Txo *txo);
// The cell area and target of an HLINK body: 0, or 1 out of memory.
long Excel_readHlink(const uint8_t *body, size_t length, Excel_Hlink *hlink);

// The 16 bytes attached to a note's cell range by the compact-table builder.
struct Excel_NoteData {
  uint32_t objectId;
  uint32_t position;
  void *drawing;  // the sheet's Office Art drawing
};
// The note kind of an object's client data, and the shape flag that takes a shape out of the drawing.
constexpr uint32_t Excel_Object_Note = 25;
constexpr uint32_t Excel_Shape_Deleted = 0x0008;
// The grid's destructor of an attached note (its data follows the object): the note's shape, found through
// the installed lookup, is marked deleted. The grid frees the object.
void Excel_Note_destructor(CompactTable_AttachedObject *attached);
// How the destructor finds the shape of a note: the drawing's first shape whose client data is an object
// of kind 25 with the object id; null when none. Installed by the drawing reader.
typedef uint16_t *(*Excel_NoteShapeFlagsFn)(void *drawing, uint32_t objectId);
void Excel_installNoteShapeLookup(Excel_NoteShapeFlagsFn lookup);
