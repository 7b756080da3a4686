// Text typed into a cell, understood as a spreadsheet understands it (a formula, a number in any of its
// written forms, a date or time, a boolean word, or text) and stored in the grid; and number formats
// applied to a cell by their strings.
#pragma once

#include <cstdint>

#include "compacttable/compacttable.h"

struct WenaxContext;
struct CompactTable_CellFormat;

// The properties key of the currency symbol typed before amounts, and its default.
constexpr const char *CompactTable_CurrencySymbolKey = "CurrencySymbol";
constexpr const char16_t *CompactTable_CurrencySymbolDefault = u"$";

// Stores the text entered at the address (the top-left cell of its merge area): a formula record, a
// cell-format entry with the value, or plain text, adopting the number format the text suggests, and then
// recalculates. a and b pass unchanged to the formula compiler. refit 1 refits the column of a number and
// the row of a text. A cell in a pivot table is left alone (0). 16 for a null grid, address or text; 8 for
// a formula without the engine's compiler, nothing then stored; the compiler's errors but its 0x670A (the
// formula then kept as text) are returned; 1 when memory runs out.
long CompactTable_setCellContent(WenaxContext *ctx, CompactTable *table, const CompactTable_CellAddress *address,
                                 int32_t a, int32_t b, const char16_t *text, int refit);
// Applies the number format of the string to the cell: its index is found or made, and the cell's editing
// text is entered again under it. 8 for a string holding U+FFFD.
long CompactTable_setCellFormatString(WenaxContext *ctx, CompactTable *table, const CompactTable_CellAddress *address,
                                      const char16_t *formatString);
// The entry the same application would store, newly made for the caller (null when the cell would hold
// plain text); nothing is stored in the grid.
long CompactTable_getCellFormatFromString(WenaxContext *ctx, CompactTable *table,
                                          const CompactTable_CellAddress *address, const char16_t *formatString,
                                          CompactTable_CellFormat **out);
