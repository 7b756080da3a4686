// Saving an imported XLS workbook: a new compound file in which every storage and stream of the source is
// copied as it is except the workbook stream, which is written anew as "Workbook". Its records come from
// the records the importer remembered, copied from the source stream, and from writers that serialise what
// the workbook model owns (fonts, formats, XFs, styles, palette, sheet list, external references, shared
// strings). The positions of the records in the new file are noted during the save and applied by the
// completion callback, which makes the new file the source of the next save.
#pragma once

#include <cstddef>
#include <cstdint>

#include "compacttable/address.h"
#include "compacttable/records.h"

struct WenaxContext;
struct Edr;
struct Edr_Object;
struct Url;
struct File;
struct Ole_docFile;
struct Ole_stream;
struct CompactTable;
struct CompactTable_Workbook;
struct CompactTable_Worksheet;

// Error codes of the save besides those of the import, the file layer and the compound files.
constexpr long Excel_Save_Err_TooLong = 14;   // a record that does not fit the 8,224-byte buffer
constexpr long Excel_Save_Err_TooMany = 17;   // more formatting runs, or a larger phonetic block, than a record holds
constexpr long Excel_Save_Err_NotFound = 19;  // no workbook, or a chart sheet without its chart
constexpr long Excel_Save_Err_File = 2;       // the file written beside the source could not be made or put in place
constexpr long Excel_Save_Err_NoBegin = 17;   // a chart's rewritten SERIES not followed by BEGIN
constexpr long Excel_Err_FormulaResult = 12804;   // a formula's cached result of a kind a record cannot carry
constexpr long Excel_Err_FormulaNoTokens = 12806;  // a formula without tokens

// One noted position (the workbook's fix-up entry): its kinds.
using Excel_SaveOffset = CompactTable_FixUp;
constexpr uint32_t Excel_SaveOffset_Record = 0;       // a remembered record's body position
constexpr uint32_t Excel_SaveOffset_RecordBlock = 1;  // the start of a remembered record's block
constexpr uint32_t Excel_SaveOffset_SheetBlock = 2;   // the start of a whole sheet's remembered block
constexpr uint32_t Excel_SaveOffset_Value = 3;        // a u32 position stored elsewhere

// The sheet types of BOUNDSHEET.
constexpr uint32_t Excel_SaveSheet_Worksheet = 0;
constexpr uint32_t Excel_SaveSheet_Macro = 1;
constexpr uint32_t Excel_SaveSheet_Chart = 2;
constexpr uint32_t Excel_SaveSheet_Module = 6;

// One sheet that is written, in workbook order.
struct Excel_SaveSheet {
  uint32_t boundsheetPosition;      // of its BOUNDSHEET record header, once written
  uint32_t visibility;              // 0 visible, 1 hidden, 2 very hidden
  uint32_t selected;                // 1 for the first worksheet or chart sheet
  uint32_t type;                    // Excel_SaveSheet_*
  CompactTable *table;              // a worksheet's grid; none for a worksheet kept without one
  Edr_Object *chart;                // a chart sheet's chart group (borrowed)
  CompactTable_RecordBlock *block;  // any other sheet's whole substream
  const char16_t *name;             // none when unnamed
  CompactTable_Record *records;     // remembered records
  CompactTable_Record *drawings;    // remembered drawing records
  CompactTable_Worksheet *entry;
  Excel_SaveSheet *next;
};

// The INDEX record of the worksheet being written.
struct Excel_SaveRowIndex {
  uint32_t position;
  uint32_t length;
  uint8_t *buffer;
  uint32_t cursor;
};

struct Excel_SaveContext {
  Edr *document;
  WenaxContext *ctx;
  Ole_docFile *newFile;
  Ole_stream *workbookStream;
  CompactTable_Workbook *workbook;
  Excel_SaveSheet *sheets;
  int fontsWritten;
  int keepPositions;
  uint8_t *buffer;  // Excel_MaxRecordBody bytes
  Excel_SaveRowIndex rowIndex;
  File *sourceFile;
  Ole_docFile *sourceCompound;
  Ole_stream *sourceStream;
  Excel_SaveOffset *offsets;  // newest first
  int chartDataWritten;       // the cached data of the chart being written is out
};

// What a worksheet writer is given: the sheet and the record id of its action.
struct Excel_SaveAction {
  Excel_SaveSheet *sheet;
  uint16_t id;
};

// The save-as callback of XLS documents and its completion callback.
long Excel_saveAsCallback(WenaxContext *ctx, Edr *document, const Url *url);
long Excel_saveFile(Edr *document, WenaxContext *ctx, const Url *url);
// Applies the noted positions when the save succeeded and frees them in every case; 8 without document or
// workbook.
long Excel_saveCompleteCallback(Edr *document, int32_t success);

namespace excel_save {

// Copies a storage with its class id and all it holds under the destination parent.
long copyOleDirectory(Excel_SaveContext *save, int32_t sourceEntry, int32_t destinationParent);
// Copies a stream under the destination parent; the first read or write error is the result.
long copyOleStream(Excel_SaveContext *save, int32_t sourceEntry, int32_t destinationParent);

// Notes position + 4 of the kind for the item while positions are kept: 16 for no context or item, 1 when
// memory runs out.
long addOffset(Excel_SaveContext *save, uint32_t kind, void *item, uint32_t position);
// Copies the remembered record whose body lies at the position of the source stream, validated.
long copyRecord(Excel_SaveContext *save, uint16_t id, uint16_t length, uint32_t bodyPosition);
// Copies bytes of the source stream; nothing for a start or length of 0, 8 without source stream.
long copyBlock(Excel_SaveContext *save, uint32_t start, uint32_t length);
long writeRecord(Excel_SaveContext *save, uint16_t id, const uint8_t *body, uint32_t length);
// A body longer than a record goes on in CONTINUE records.
long writeBigRecord(Excel_SaveContext *save, uint16_t id, const uint8_t *body, size_t length);
// Writes the table's attached objects of one kind in the order they were read (the list holds the newest
// first); the first error ends it, 1 when memory runs out.
long writeAttachedInReadOrder(Excel_SaveContext *save, CompactTable *table, CompactTable_AttachedObjectKey key,
                              long (*write)(Excel_SaveContext *save, CompactTable_AttachedObject *object));
// BOF of the substream type, and EOF.
long bof(Excel_SaveContext *save, uint16_t type);
long eof(Excel_SaveContext *save);

// Writes the string header (option byte, run count when runs is not 0, phonetic size when a slot is
// given, the slot receiving where that size lies) and as many characters as fit before end, one byte each
// unless one of them is above 255; advances the cursor. The characters written; 0 when fewer than 6 bytes
// remain (nothing written then).
uint32_t encodeString(uint8_t **cursor, const uint8_t *end, const char16_t *text, uint32_t count, uint16_t runs,
                      uint8_t **phoneticSlot, uint32_t phoneticSize);

// The globals writers.
long fonts(Excel_SaveContext *save);
long formats(Excel_SaveContext *save);
long xfs(Excel_SaveContext *save);
long builtinStyles(Excel_SaveContext *save);
long palette(Excel_SaveContext *save);
long boundsheets(Excel_SaveContext *save);
long externalbooks(Excel_SaveContext *save);
long externsheets(Excel_SaveContext *save);
long sst(Excel_SaveContext *save);

// The globals substream from the remembered globals through the action table, or made fresh.
long writeStoredGlobalStream(Excel_SaveContext *save);
long writeFreshGlobalStream(Excel_SaveContext *save);

// Copies a remembered record (and its block) with their positions noted.
long copyRemembered(Excel_SaveContext *save, CompactTable_Record *record);

// The worksheet substream, BOF to EOF: the action table over the remembered records, or the records of a
// fresh sheet.
long writeWorksheetRecords(Excel_SaveContext *save, Excel_SaveSheet *sheet);
// Copies a remembered worksheet record with its position noted, then its block, or else the CONTINUE
// records that follow it in the source.
long copyWorksheetRecord(Excel_SaveContext *save, CompactTable_Record *record);
// The INDEX placeholder, and the cell table in blocks of 32 rows with the INDEX written again.
long prepareRowIndex(Excel_SaveContext *save, const Excel_SaveAction *action);
long rows(Excel_SaveContext *save, const Excel_SaveAction *action);
// The sheet's drawing (rebuilt from its shapes, or copied) and its notes at their current cells.
long writeDrawings(Excel_SaveContext *save, const Excel_SaveAction *action);
// Copies the source records in [from, to), each embedded chart that the document still holds written from it.
long copyBiffBlock(Excel_SaveContext *save, uint32_t from, uint32_t to);
// The records of one chart substream between its BOF and EOF, the cached data, series and links rewritten
// from the document's chart.
long writeChart(Excel_SaveContext *save, Edr_Object *chart);
// A claimed handle of the chart whose source substream starts at the position (behind its BOF), or none.
long findChart(Excel_SaveContext *save, uint32_t start, Edr_Object **found);
long writeSiIndexRecord(Excel_SaveContext *save, uint16_t kind);

}  // namespace excel_save
