// What the workbook's source files share.
#pragma once

struct CompactTable_Workbook;
struct Edr;
struct CompactTable_SharedStrings;

namespace compacttable_internal {

// Frees the shared-string table with every entry.
void destroySharedStrings(CompactTable_SharedStrings *table);
// Puts the text at the end of the workbook's released-text list; frees it when no node can be had.
void appendReleasedText(CompactTable_Workbook *workbook, char16_t *text);

// The document's workbook, for callers holding the document's write lock; null when it has none.
CompactTable_Workbook *workbookOfLocked(Edr *doc);

}  // namespace compacttable_internal
