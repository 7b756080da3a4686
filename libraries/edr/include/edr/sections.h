// Sections: the children of the root group, their numbers and the marking of the sections that changed
// since the last layout pass.
#pragma once

#include <cstdint>

#include "edr/edr.h"

// The position of the object's section among the root's children. 16 for null arguments, 8 for the root.
long Edr_Obj_getSectionNumber(Edr *document, Edr_Object *object, int32_t *index);
// The detection pass the document manager runs before each full layout pass; always 0.
long Edr_detectChangedSections(Edr *document);
