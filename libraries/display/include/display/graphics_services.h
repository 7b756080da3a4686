// The document model's graphics services over the graphics library: vector paths, compact paths and
// bitmaps. The engine installs this table at start-up; tests that make paths without the engine install
// the same one.
#pragma once

#include "edr/services.h"

const Edr_GraphicsServices *Display_graphicsServices(void);
