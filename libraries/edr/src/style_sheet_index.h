// The index inside each style sheet: its rules by simple selector and, for the unique additions, by content.
#pragma once

#include <cstdint>

struct Edr_StyleSheet;
struct Edr_StyleRule;

namespace edrstyle {

// The first rule of the sheet, in sheet order, whose simple selector is atom (0 never matches), or NULL;
// *indexed false when the index could not be had (no memory), the caller then walks the rules itself.
Edr_StyleRule *indexedBySelector(Edr_StyleSheet *sheet, uint32_t atom, bool *indexed);
// The first rule of the sheet, in sheet order, that has a simple selector and properties equal to rule's.
Edr_StyleRule *indexedEqualRule(Edr_StyleSheet *sheet, const Edr_StyleRule *rule, bool *indexed);

// What may have changed in place in rules already in the sheet: their selectors (and so anything), or their
// properties only. The index takes the sheet in again on its next use.
void selectorsChanged(Edr_StyleSheet *sheet);
void contentChanged(Edr_StyleSheet *sheet);

void destroyIndex(Edr_StyleSheet *sheet);

}  // namespace edrstyle
