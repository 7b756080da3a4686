// Clip paths held by style properties, through the graphics service.
#include "services_internal.h"
#include "style_internal.h"

// Copies and frees clip paths through the graphics service table; without the table or the needed
// entry, copying gives NULL and destroying does nothing. Completion is skipped when the copy
// failed.
Wasp_Path *edrStylePathCopy(const Wasp_Path *path) {
  const Edr_GraphicsServices *g = EDR_SERVICE(graphics);
  if (path == nullptr || g == nullptr || g->pathCopy == nullptr) return nullptr;
  Wasp_Path *copy = g->pathCopy(path);
  if (copy != nullptr && g->pathComplete != nullptr) g->pathComplete(copy);
  return copy;
}

void edrStylePathDestroy(Wasp_Path *path) {
  const Edr_GraphicsServices *g = EDR_SERVICE(graphics);
  if (path != nullptr && g != nullptr && g->pathDestroy != nullptr) g->pathDestroy(path);
}
