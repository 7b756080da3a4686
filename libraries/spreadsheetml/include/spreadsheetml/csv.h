// The CSV importer: a comma-separated text file as one plain table of text cells, a row group per record
// and a cell group per field holding the field's characters. Nothing is interpreted as a number or formula.
#pragma once

#include <cstddef>
#include <cstdint>

struct WenaxContext;
struct File;
struct Edr;
struct Edr_Object;

// Error codes besides those of the file, the decoder and the document model.
constexpr long CSV_Err_NoMemory = 1;
constexpr long CSV_Err_BadState = 0x3000;  // the scanner left its states 0 to 4
constexpr long CSV_Err_TooManyFields = 0x3001;  // the file holds more fields than CSV_FieldLimit allows

// The style names of the groups, atoms 1 to 4 of the document's dictionary.
constexpr uint32_t CSV_Style_BackgroundColor = 1;
constexpr uint32_t CSV_Style_Table = 2;
constexpr uint32_t CSV_Style_TableCell = 3;
constexpr uint32_t CSV_Style_TableRow = 4;

// Bytes asked of the file per read, and the code units the decoded buffer holds.
constexpr size_t CSV_ReadBytes = 1024;
constexpr size_t CSV_BufferUnits = 1024;

// Builds the style dictionary and sheet, then the table under the parent group, reading the whole file.
// The caller keeps the file and closes it; groups already inserted stay in the document on failure.
long CSV_Parse(WenaxContext *ctx, File *file, Edr *document, Edr_Object *parent);
