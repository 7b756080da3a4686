// Fill groups: content drawn as a fill, kept detached from the tree and found by number.
#pragma once

#include <cstdint>

struct Edr;
struct Edr_Object;

// An id of 0 asks for a new group (one above the newest, 1 for the first); the group of the id is made empty
// when missing and comes back claimed, and the id is written back. 1 when out of memory.
long Edr_getFillGroup(Edr *document, int32_t *id, Edr_Object **group);
// The group of an id that exists, for a caller that already holds the tree lock (layout reads fill groups
// while the document is read-locked, where the claiming form above would wait for a write lock): not
// claimed, and null when no entry has the id.
Edr_Object *Edr_Internal_findFillGroup(Edr *document, int32_t id);
