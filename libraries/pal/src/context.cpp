// The engine context record.
#include "pal/context.h"

#include "pal/mem.h"

WenaxContext *Wenax_newContext(void) { return static_cast<WenaxContext *>(Pal_Mem_calloc(1, sizeof(WenaxContext))); }
