// Chart references: the link from a series name, its values or its category labels to worksheet cells,
// held by a "reference" element as a formula text such as =Sheet1!$A$1:$A$5, parsed into a record and
// refreshed from the workbook's cells.
#pragma once

#include <cstdint>

#include "chart/values.h"
#include "edr/chart.h"
#include "edr/edr.h"

struct CompactTable_Workbook;

enum Edr_Chart_ReferenceKind : int32_t {
  Edr_Chart_Reference_None = 0,
  Edr_Chart_Reference_Cell = 1,
  Edr_Chart_Reference_Range = 2,
  Edr_Chart_Reference_DeletedCell = 3,  // written with "#" after the "!"
  Edr_Chart_Reference_DeletedRange = 4,
};

// The largest sheet a formula may name: rows and columns beyond it are refused.
constexpr int32_t Edr_Chart_Reference_MaxRow = 1048575;
constexpr int32_t Edr_Chart_Reference_MaxColumn = 16383;
// A refresh of a range of more cells than this leaves the values as they are.
constexpr int64_t Edr_Chart_Reference_MaxRefreshCells = 1048576;

struct Edr_Chart_Reference {
  int32_t sheetOwned;  // Edr_Chart_Reference_OwnsSheet when the record owns the sheet name, else 0
  char16_t *sheet;     // as written between "=" and "!", quotes included
  int32_t kind;        // an Edr_Chart_ReferenceKind
  // A cell: row-relative flag, row, column-relative flag, column. A range: the first and last row, each
  // after its relative flag, then the first and last column the same way. Rows and columns count from 0; a
  // relative flag is 1, an absolute ("$") part 0.
  int32_t coordinates[8];
  int32_t maxRow;  // the sheet limits a written reference keeps to
  int32_t maxColumn;
};
constexpr int32_t Edr_Chart_Reference_OwnsSheet = 2;

// An empty record: no sheet name, kind none, the limits of the largest sheet.
void Edr_Chart_Reference_initialise(Edr_Chart_Reference *reference);
// Frees an owned sheet name and empties the record.
void Edr_Chart_Reference_finalise(Edr_Chart_Reference *reference);
// Parses "=" sheet "!" ["#"] address [":" address], an address being ["$"] one to three capital letters
// ["$"] digits. 16 for a NULL argument, 8 for a text that does not parse or names a cell beyond the
// largest sheet (the record emptied), 1 out of memory.
long Edr_Chart_Reference_createFromString(const char16_t *text, int32_t length, Edr_Chart_Reference *reference);
// The formula text of a "reference" element (a new copy the caller frees), its length and the element's
// save data when asked for. An element without children gives 0 and leaves the outputs alone. 16 for a NULL
// argument or a *text that is not NULL, 8 when the first child is no Text primitive, 1 out of memory.
long Edr_Chart_Reference_captureFromEdr(Edr *document, Edr_Object *group, char16_t **text, int32_t *length,
                                        Edr_Chart_SaveData **saveData);
// Refills the container from the cells the formula names, row by row and left to right: numbers carry
// their formatted texts, strings and unformatted cells give texts, a deleted reference one entry 1.0 with
// the text "#REF". A NULL text, a text that does not parse, a sheet the workbook lacks or a range of more
// than Edr_Chart_Reference_MaxRefreshCells cells change nothing and give 0. 16 for a NULL workbook or
// container, 8 for a sheet that is no grid, 1 out of memory; the container keeps its values on failure.
long Edr_Chart_Reference_modifyValues(const char16_t *text, int32_t length, CompactTable_Workbook *workbook,
                                      Edr_Chart_ValuesContainer *container);
// The formula text of the record, a new text the caller frees: "=" sheet "!" ["#"] address [":" address]. 16
// for a NULL argument, 8 for a kind that names no cells or a row or column below 0 or beyond the record's
// limits, 1 out of memory.
long Edr_Chart_Reference_convertToString(const Edr_Chart_Reference *reference, char16_t **text);
// Moves the record's cells for count rows or columns of the sheet inserted or deleted at index (kind as in
// CompactTable_CellAddress_adjustRange); cells that disappear mark the reference deleted. A reference to
// another sheet (the name as written, or in quotes) or one marked deleted is left as it is. 8 for a NULL
// argument or a record that names no cells, and the errors of the adjustment.
long Edr_Chart_Reference_updateTableStructure(Edr_Chart_Reference *reference, const char16_t *sheet,
                                              const CompactTable_Workbook *workbook, int32_t kind, int32_t index,
                                              int32_t count);
// Rewrites the formula of every "reference" element of the document that names the sheet after a row or
// column change, within the workbook's limits. Each new text replaces the old one as a change recorded in
// the open change set, so undoing the edit restores it. Formulas that name no cells are left alone. 16 for a
// NULL argument; the first other error stops the walk and is returned.
long Edr_Chart_updateTableStructure(Edr *document, const char16_t *sheet, const CompactTable_Workbook *workbook,
                                    int32_t kind, int32_t index, int32_t count);
