// The spreadsheet engine's start and stop, which the engine's start-up and tear-down call once per context.
#pragma once

struct WenaxContext;

// Installs the English function names and boolean words in the context and gives the compact-table grid
// model the engine's operations (compacttable/services.h): 0, 16 for no context, 1 when memory runs out.
long SSheet_initialise(WenaxContext *ctx);
// Frees the context's names; nothing for a context without them.
void SSheet_finalise(WenaxContext *ctx);
