// Readable dumps of a grid for debugging, and the check of a grid's cells against its cell-format entries.
#pragma once

#include <cstdio>

#include "compacttable/compacttable.h"

// Writes the grid to the file (a null or standard stream goes to the debug channel), each line indented.
void CompactTable_dump(FILE *file, CompactTable *table, int indent);
// Writes the grid's table records and table styles.
void CompactTable_Tbl_dump(FILE *file, int indent, CompactTable *table);
// Writes the cell-format entries and the cells to the debug channel.
void CompactTable_dumpTableStructure(CompactTable *table);
// Dumps the structure with the offending cell and entry marked when a cell-format entry disagrees with its
// cell (XF, format index, shared-string index or text); always 0.
long CompactTable_validateTableStructure(CompactTable *table);
