// A grid's cell-format entries: the raw value and number format of each cell, in a list sorted by address
// that importers, the formula engine and editing append to and the grid owns.
#pragma once

#include <cstdint>

#include "compacttable/compacttable.h"
#include "compacttable/sharedstrings.h"

struct ArrayListPtr;
struct WenaxContext;
struct CompactTable;

// Kinds of value, shared with the number formatter's requests; an entry holds kinds 0 to 5.
enum CompactTable_ValueKind : uint32_t {
  CompactTable_Value_Empty = 0,
  CompactTable_Value_Boolean = 1,
  CompactTable_Value_Integer = 2,
  CompactTable_Value_Double = 3,
  CompactTable_Value_Text = 4,        // 8-bit text, such as an error's "#DIV/0!"
  CompactTable_Value_RichString = 5,  // a shared-string record
  CompactTable_Value_Unsupported = 6,
  CompactTable_Value_Array = 7,
  CompactTable_Value_None = 8,
};
constexpr uint32_t CompactTable_Value_LastStored = CompactTable_Value_RichString;

// One cell-format entry. It owns the text of a kind 4 value, and the text, runs and phonetic data of a kind 5
// value whose shared-string index is -1; a kind 5 value with a shared-string index only shows the workbook's
// entry and owns nothing.
struct CompactTable_CellFormat {
  uint16_t formatIndex;  // a built-in XLS id or the index of a workbook format string
  uint16_t xfIndex;      // the cell's XF record
  uint32_t row;
  uint32_t column;
  uint32_t kind;         // CompactTable_ValueKind
  int32_t sharedString;  // -1 when the text is the cell's own
  union {
    int32_t integer;                       // kinds 1 and 2
    double number;                         // kind 3
    char *text;                            // kind 4
    CompactTable_SharedString richString;  // kind 5
  } value;
};

// Frees what the entry owns and the entry; null does nothing.
void CompactTable_CellFormat_destroy(CompactTable_CellFormat *entry);
// The entry at the address, or null (also for a null list or address).
CompactTable_CellFormat *CompactTable_findCellFormat(ArrayListPtr *list, const CompactTable_CellAddress *address);
// Sorts the list by row, then column, for importers that appended out of order.
void CompactTable_sortFormats(ArrayListPtr *list);
// Takes over the entry and stores it in the list, made when missing. When an entry is stored at the address
// and both show a shared string, the new one is copied over it unless the two are equal, and changed says
// which; otherwise the new entry replaces the stored one, or is inserted in order, and changed is 1. 16 for a
// null argument, 1 when memory runs out; the entry is freed on failure.
long CompactTable_appendFormat(ArrayListPtr **list, CompactTable_CellFormat *entry, int *changed);
// Makes the missing list with room for count entries, so that appending that many regrows nothing; a list
// that exists stays as it is. 1 when memory runs out (the list stays missing).
long CompactTable_reserveFormats(ArrayListPtr **list, int32_t count);
// Frees a list with its entries and clears the pointer.
void CompactTable_cleanupCellFormat(ArrayListPtr **list);

// How CompactTable_setCellFormat treats the format of an entry stored at the address before.
constexpr int32_t CompactTable_SetFormat_New = 0;        // the new entry's format and XF
constexpr int32_t CompactTable_SetFormat_KeepCustom = 1;  // the stored ones unless its format index is 0
constexpr int32_t CompactTable_SetFormat_Keep = 2;        // the stored ones

// Stores the entry (taken over; freed on failure) for its cell, formats it into the cell's text and XF,
// widens a number's column with refit set, and applies its format's colour. changed (optional) is 1 when
// the list or the cell's colour changed. 16 for a null grid or entry, else the first error of the steps.
long CompactTable_setCellFormat(WenaxContext *ctx, CompactTable *table, CompactTable_CellFormat *entry, int32_t mode,
                                int *changed, int refit);
// The entry at the address (optional output), and the text (the covering cell's own, not a copy) and XF of
// the cell covering it; without a cell no text and the workbook's default XF. 16 for a null grid or when
// every output is null.
long CompactTable_getFormattedCellValue(CompactTable *table, int32_t row, int32_t column, CompactTable_CellFormat **entry,
                                        const char16_t **text, uint16_t *xf);
// The entry at the address with its format index and a copy of that format string, else the format of the
// XF of a cell standing exactly there. 0 with cleared outputs without grid, workbook or format strings; 1
// when the copy fails or the workbook has no string for the index.
long CompactTable_findFormat(void *unused, CompactTable *table, const CompactTable_CellAddress *address,
                             CompactTable_CellFormat **entry, char16_t **formatString, uint32_t *formatIndex);
// A new copy of the format string of the XF that covers the address; 1 when there is none or the copy fails.
long CompactTable_getCellFormatString(void *unused, CompactTable *table, const CompactTable_CellAddress *address,
                                      char16_t **out);
// The text an editor shows for the cell (a formula with "=", a date in an editable form, the display text
// with "'" for a quote-prefixed one), newly allocated, or null.
long CompactTable_getCellContent(WenaxContext *ctx, CompactTable *table, const CompactTable_CellAddress *address,
                                 char16_t **out);
// Sets or removes the cell's WenaxAltColor after the colour token of the section its value selects; changed
// (optional) is 1 when the cell's rule changed.
long CompactTable_updateCellColor(WenaxContext *ctx, CompactTable *table, const CompactTable_CellAddress *address,
                                  int *changed);
