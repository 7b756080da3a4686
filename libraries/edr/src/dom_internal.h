// What the DOM events and the DOM queries share inside the model.
#pragma once

#include <cstdint>

#include "edr/domevents.h"

// The installed DOM services, or none.
const Edr_DomServices *Edr_Services_dom(void);
// The laid-out box of the object through the DOM services: a zero box and page -1 without them.
long edrDomObjBox(Edr *doc, Edr_Object *object, int32_t box[4], int32_t *page);
