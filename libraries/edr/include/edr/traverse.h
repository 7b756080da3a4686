// Traversal: the pre-order walk with pre and post callbacks and its locked forms, the walk that changes the
// tree afterwards, the walk up the ancestors, the style-aware iterator over inline content, the nearest
// selectable objects, searches by type, focusable and linked objects, blocks and lineages.
#pragma once

#include <cstdint>

#include "edr/edr.h"

struct Edr_Style_Context;
struct Url;

// pre: setting *stop ends the walk with 0, setting *skip skips the object's children (its post still runs).
typedef long (*Edr_TraversePreFn)(Edr *document, Edr_Object *object, int *stop, int *skip, void *data);
typedef long (*Edr_TraversePostFn)(Edr *document, Edr_Object *object, int *stop, void *data);
// The writable walk's filter: a pre callback that may clear *include (1 on entry).
typedef long (*Edr_TraverseFilterFn)(Edr *document, Edr_Object *object, int *stop, int *skip, int *include,
                                     void *data);
typedef long (*Edr_TraverseCallbackFn)(Edr *document, Edr_Object *object, void *data);
// Sets *found to end the walk up with that object.
typedef long (*Edr_AncestorFn)(Edr *document, Edr_Object *object, int *found, void *data);

// The caller holds the read (or write) lock; claim raises each object's count around its callbacks.
long Edr_Internal_iterate(Edr *document, Edr_TraversePreFn pre, Edr_TraversePostFn post, int groupsOnly, int claim,
                          void *data, int *stop, Edr_Object *start);
long Edr_traverse(Edr *document, Edr_TraversePreFn pre, Edr_TraversePostFn post, void *data, int groupsOnly,
                  Edr_Object *start);
long Edr_traverseHandle(Edr *document, Edr_TraversePreFn pre, Edr_TraversePostFn post, void *data, int groupsOnly,
                        Edr_Object *start);
// Collects the included objects under the read lock, then calls the callback for each without a lock.
long Edr_traverseHandleWriteable(Edr *document, Edr_TraverseFilterFn filter, Edr_TraverseCallbackFn callback,
                                 void *data, int groupsOnly, Edr_Object *start);
long Edr_iterateAncestors(Edr *document, Edr_Object *start, void *data, Edr_AncestorFn callback, Edr_Object **found);

// The lineage of an object: one allocation, freed with Pal_Mem_free.
struct Edr_Lineage {
  int64_t levels;
  Edr_Object *block;       // the nearest block-display ancestor, or NULL
  Edr_Object *objects[1];  // from the root down to the object, then NULL
};

// The style-aware iterator: the inline content of a group, each item with its computed style.
struct Edr_IteratorItem {
  Edr_Object *object;
  Edr_Style_Context *context;  // a reference, valid until the next call
};
struct Edr_IteratorEntry {
  Edr_Object *object;
  Edr_Style_Context *context;
  // The nearest annotation group around the object's parent, kept so that no step walks the ancestors.
  Edr_Object *parentAnnotation;
};
struct Edr_Iterator {
  Edr *document;
  Edr_Style_Context *base;
  Edr_IteratorItem item;
  int32_t capacity;
  Edr_IteratorEntry *stack;
  int32_t depth;
  int32_t wrapping;  // the wrapping counter
  uint32_t enter : 1;
  uint32_t skip : 1;
  uint32_t styleApplied : 1;
  uint32_t wrappingMode : 1;
  uint32_t syntheticPending : 1;
  uint32_t endWrapPending : 1;
  uint32_t lineage : 1;
  // The item handed out last is a group whose content follows as further items.
  uint32_t itemEntered : 1;
  // Block-level and positioned groups are passed through like inline groups (Edr_IteratorLimits).
  uint32_t flattenBlocks : 1;
  int32_t styledDepth;  // 0: every level has a style of its own
};

// What an iterator may cost a deeply nested document: groups more than styledDepth levels below the
// iterated group (0: no limit) take their parent's style and are passed through, their content handed out
// as if it were the parent's; with flattenBlocks, block-level and positioned groups are passed through as
// well, so that their content flows in the iterated block.
struct Edr_IteratorLimits {
  int32_t styledDepth;
  int flattenBlocks;
};

long Edr_Iterator_create(Edr *document, Edr_Object *group, Edr_Style_Context *context, Edr_Iterator **iterator);
long Edr_Iterator_createLimited(Edr *document, Edr_Object *group, Edr_Style_Context *context,
                                const Edr_IteratorLimits *limits, Edr_Iterator **iterator);
// The next item; *boundary tells whether a word boundary lies between it and the following one, *end that
// no item follows. Past the end the item is empty.
long Edr_Iterator_next(Edr_Iterator *iterator, Edr_IteratorItem *item, int *boundary, int *end);
long Edr_Iterator_advanceToObjectLineage(Edr_Iterator *iterator, const Edr_Lineage *lineage);
void Edr_Iterator_destroy(Edr_Iterator *iterator);
// The object handed out in place of a group that opens a wrapped region.
Edr_Object *Edr_Iterator_wrappingPlaceholder(void);

// Selectable objects. The stop filter clears *carryOn to end the search; the test names the candidate an
// object stands for and whether it is selectable.
typedef long (*Edr_StopFilterFn)(Edr *document, Edr_Object *object, int *carryOn);
typedef long (*Edr_SelectableFn)(Edr *document, Edr_Object *object, Edr_Object **candidate, int *selectable);
long Edr_Obj_getNextObj(Edr *document, Edr_StopFilterFn filter, Edr_SelectableFn test, Edr_Object *start,
                        Edr_Object **out, int32_t *levels, int *clean);
long Edr_Obj_getPrevObj(Edr *document, Edr_StopFilterFn filter, Edr_SelectableFn test, Edr_Object *start,
                        Edr_Object **out, int32_t *levels, int *clean);

// Searches by type in post order; no lock, no claims.
long Edr_Obj_findNextOfSameType(Edr_Object *start, Edr_Object *after, uint32_t type, Edr_Object **out);
long Edr_Obj_findPreviousOfSameType(Edr_Object *start, Edr_Object *object, Edr_Object **out);

// Focus and links.
Edr_Object *Edr_findFocusableGroup(Edr *document, Edr_Object *object);
long Edr_Obj_findFocusableGroup(Edr *document, Edr_Object *object, Edr_Object **out);
int Edr_isFocusableObject(Edr *document, Edr_Object *object);
// From the object upwards, the first tracked-change group (its claimed handle when asked, and its type atom),
// through the installed selection services; false when there is none or no selection services.
int Edr_Sel_Internal_isInTrackedGroup(Edr *document, Edr_Object *object, Edr_Object **group, uint32_t *type);
// 1 when the document's selection is a caret (collapsed), also when there is none or no selection services.
int Edr_Sel_Internal_isCaret(Edr *document);
int Edr_Object_canHaveStrongFocus(Edr_Object *object);
Edr_Object *Edr_Obj_findObjectById(Edr *document, int32_t index);
long Edr_Internal_countFocusableObjects(Edr *document, Edr_Object *object, int *stop, void *data);
long Edr_Obj_getInfo(Edr *document, Edr_Object *object, Url **link, uint32_t *managerKind, int32_t *focusIndex,
                     int32_t *widgetFlags);
long Edr_Obj_getActiveLink(Edr *document, Edr_Object *object, Url **link);
long Edr_hasLink(Edr *document, int *flag);

// Blocks and lineages.
long Edr_Internal_Obj_isBlockObject(Edr *document, Edr_Object *object, int *flag);
long Edr_Obj_isBlockObject(Edr *document, Edr_Object *object, int *flag);
long Edr_Internal_Obj_isTrackingObject(Edr *document, Edr_Object *object, int *flag, uint32_t *type);
long Edr_Internal_Obj_findAncestorBlock(Edr *document, Edr_Object *object, Edr_Object **block);
long Edr_Obj_findAncestorBlock(Edr *document, Edr_Object *object, Edr_Object **block);
long Edr_Obj_findLineage(Edr *document, Edr_Object *object, Edr_Lineage **lineage);
int Edr_Obj_objectInLineage(const Edr_Lineage *lineage, const Edr_Object *object);
int Edr_isWrappingGroup(Edr_Object *group);
long Edr_isWrappingGroupCallback(Edr *document, Edr_Object *object, int *stop, int *skip, void *data);
