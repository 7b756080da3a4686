// The spreadsheet engine's start and stop, which the engine's start-up and tear-down call once per context.
#pragma once

struct WenaxContext;

// Installs the English function names and boolean words in the context and gives the compact-table grid
// model the engine's operations (compacttable/services.h): 0, 16 for no context, 1 when memory runs out.
long SSheet_initialise(WenaxContext *ctx);
// Frees the context's names; nothing for a context without them.
void SSheet_finalise(WenaxContext *ctx);

// The property of the table-validation debug flag (default 0): when it is not 0, a worksheet importer checks
// each grid's cells against their cell formats once it has stored them (CompactTable_validateTableStructure).
// It is read once, by SSheet_initialise, and holds for every grid of the engine.
constexpr const char *SSheet_Key_ValidateTables = "Vorlix_validateCompactTables";
// 1 when the context's flag is on, 0 when it is off or the context was not initialised.
int SSheet_validatesTables(const WenaxContext *ctx);
