// What the drawing queries and builders share: atoms looked up without adding, style names and the rule
// slots of a group, read under the caller's lock.
#pragma once

#include <cstdint>

struct Edr;
struct Edr_Object;
struct Edr_StyleRule;
struct Drawing_SelectionHooks;

namespace drawing {

// The atom of the name in the document's dictionary, 0 when it holds none.
uint32_t findAtom(Edr *doc, const char *name);
// The group's zero-terminated style-name list, NULL for none or an object that is no group.
const uint32_t *styleNames(Edr_Object *group);
bool hasStyleName(Edr_Object *group, uint32_t atom);
// The group's rule of the kind (edr_groupstyle), not copied; NULL for none.
Edr_StyleRule *groupRule(Edr_Object *group, int32_t kind);
// The selection's installed operations, NULL until the selection installs them (picture_image.cpp).
const Drawing_SelectionHooks *selectionHooks();

}  // namespace drawing
