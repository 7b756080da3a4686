// Clip paths held by style properties, through the graphics service.
#include "style_internal.h"

Wasp_Path *edrStylePathCopy(const Wasp_Path *) { return nullptr; }
void edrStylePathDestroy(Wasp_Path *) {}
