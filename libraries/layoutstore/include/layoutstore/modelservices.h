// The page store's side of the document model's visual services: the table that lets the model create and
// destroy each document's visual data, register its display callbacks and ask about its laid-out pages.
#pragma once

#include "edr/services.h"

// A table of the page store's functions for Edr_Services_installVisual; the entries of other subsystems
// (drawings, which the engine's start-up adds from the drawing library, image objects, focus) are null;
// the search entries are the page store's search wrappers. The table is constant and outlives every engine.
const Edr_VisualServices *Edr_Layout_visualServices(void);
