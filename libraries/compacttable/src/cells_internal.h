// What the cell-value, cell-format, geometry and fill sources share.
#pragma once

#include <cstdint>

#include "compacttable/cellformat.h"
#include "compacttable/grid.h"
#include "compacttable/workbook.h"

struct WenaxContext;
struct Edr_StyleRule;

namespace compacttable_internal {

// The XF array holds at most this many records once a cell change looks one up.
constexpr uint32_t kMaxCellXfs = 65534;

// The index of the first XF equal to the record (the importer's font record and format string pointers not
// compared), else of a copy appended. 14 when the array holds kMaxCellXfs records, 1 when memory runs out,
// 16 for no workbook.
long getOrCreateXFi(CompactTable_Workbook *workbook, const CompactTable_XF *xf, uint16_t *index);
// Gives up the texts of the cell and its chained pieces: shared strings are released, own texts go on the
// released-text list. The cell becomes empty (type 4, index -1, no text) and its pieces are freed.
void releaseCellTexts(CompactTable_Workbook *workbook, CompactTable_CellData *cell);

// The workbook's style rule of the position, or null.
const Edr_StyleRule *styleRuleAt(const CompactTable_Workbook *workbook, int32_t position);
// The workbook's font rule of a font index as XF records store it (XLS numbering skips font 4), or null.
const Edr_StyleRule *fontRuleOfXfFont(const CompactTable_Workbook *workbook, uint16_t font);

// The font a cell's text is measured in, read from the properties of style rules.
struct MeasureFont {
  const char16_t *family;  // the rule's own text; null for the default
  int32_t size;            // 16.16 points
  int32_t attributes;      // Font_Attr_*
  int32_t underline;       // 0 none, 1 single, 2 double
};
// Folds the rule's font properties into the record.
void readRuleFont(const Edr_StyleRule *rule, MeasureFont *font);

// Formats one cell-format entry into its cell (creating the cell when create is set) and brings the cell's
// XF in step with the entry's number format.
long formatCell(WenaxContext *ctx, CompactTable_CellFormat *entry, CompactTable *table, int create);
// Formats again the entries of the column that do not show a shared string; the first error is returned.
long formatCellCol(WenaxContext *ctx, CompactTable *table, int32_t column);
// Removes and frees the entry at the address.
void removeCellFormat(CompactTable *table, const CompactTable_CellAddress &address);

// The engine's colour of a palette index with a direct colour (index 240) beside it.
uint32_t resolveColour(const CompactTable_Workbook *workbook, uint32_t index, uint32_t direct);

}  // namespace compacttable_internal
