// What the PPT and PPTX editing share.
#pragma once

#include "edr/edr.h"

// Destroys the object and then each ancestor that its removal leaves without children, stopping below the
// stop group (which stays, as does any ancestor still holding other content).
long Presentation_Edit_destroyEmptied(Edr *doc, Edr_Object *object, Edr_Object *stop);
