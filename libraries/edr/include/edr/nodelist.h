// Small containers of object references: handle arrays (growable arrays of claimed handles), node lists
// (live, lazily filled lists of the objects of a subtree that pass a chain of filters) and node trails (the
// path of child indexes from a document's root to an object, across nested documents).
#pragma once

#include <cstddef>
#include <cstdint>

#include "edr/edr.h"

// Element atoms of the HTML element dictionary that the filters test; the HTML importer's tag ids equal them.
namespace edr_element {
constexpr uint32_t kA = 11;
constexpr uint32_t kApplet = 15;
constexpr uint32_t kArea = 16;
constexpr uint32_t kButton = 26;
constexpr uint32_t kEmbed = 41;
constexpr uint32_t kFieldset = 45;
constexpr uint32_t kForm = 47;
constexpr uint32_t kFrame = 48;
constexpr uint32_t kIframe = 60;
constexpr uint32_t kImage = 62;
constexpr uint32_t kImg = 63;
constexpr uint32_t kInput = 64;
constexpr uint32_t kObject = 84;
constexpr uint32_t kOption = 87;
constexpr uint32_t kSelect = 96;
constexpr uint32_t kTextarea = 107;
}  // namespace edr_element

// ---------------------------------------------------------------------------------------------------------
// Handle arrays. Each item holds one claimed reference; the document argument is used for claims and
// releases. The capacity starts at 16 and doubles when full.

struct Edr_HandleArray {
  Edr_Object **items;
  uint64_t count;
  uint64_t capacity;
};

void Edr_HandleArray_initialise(Edr_HandleArray *array);
// Releases every handle, last first, when a document is given; frees the storage and empties the array.
void Edr_HandleArray_finalise(Edr *document, Edr_HandleArray *array);
// Claims the object and appends it: 1 when memory runs out, 8 for null, 0x610 for an object being destroyed.
long Edr_HandleArray_addItem(Edr *document, Edr_HandleArray *array, Edr_Object *object);
// The same, inserting at the index (held to the count) and moving the later items up.
long Edr_HandleArray_addItemAtPos(Edr *document, Edr_HandleArray *array, Edr_Object *object, uint64_t index);
// Remove and return the last item, or the item at the index (null when empty or out of range); the handle
// passes to the caller.
Edr_Object *Edr_HandleArray_popItem(Edr *document, Edr_HandleArray *array);
Edr_Object *Edr_HandleArray_removeItem(Edr *document, Edr_HandleArray *array, uint64_t index);
// A new array of the same objects, each claimed again under the read lock; on a failed claim the copy is
// undone and the error returned.
long Edr_HandleArray_copy(Edr *document, const Edr_HandleArray *from, Edr_HandleArray *to);
int Edr_HandleArray_isIn(const Edr_HandleArray *array, const Edr_Object *object);
// Swaps the last occurrence of the object with the item at the position (held to the last index).
void Edr_HandleArray_bringToPos(Edr_HandleArray *array, const Edr_Object *object, uint64_t position);
void Edr_HandleArray_reverse(Edr_HandleArray *array);

// ---------------------------------------------------------------------------------------------------------
// The tree-structure stamp: a reader notes the document's tree-structure counter and later asks whether a
// link or unlink happened since. The caller holds the tree lock.

void Edr_initSynch_structure(Edr *document, uint16_t *stamp);
// True when the counter moved since the stamp was taken; the stamp is brought up to date.
int Edr_getSynch_structure(Edr *document, uint16_t *stamp);

// ---------------------------------------------------------------------------------------------------------
// Node lists. Every function takes the document's read lock itself; 0x600 once the list's document is gone.

// Filter kinds.
namespace nodelist_filter {
constexpr int32_t kAll = 0;
constexpr int32_t kFormControls = 1;
constexpr int32_t kImages = 2;
constexpr int32_t kOptions = 3;
constexpr int32_t kAnchors = 4;
constexpr int32_t kLinks = 5;
constexpr int32_t kFrames = 6;
constexpr int32_t kChildren = 7;
constexpr int32_t kChildElements = 8;
constexpr int32_t kByName = 9;
constexpr int32_t kById = 10;
constexpr int32_t kByNameOrId = 11;
constexpr int32_t kNamed = 12;
constexpr int32_t kWithId = 13;
constexpr int32_t kWithIdOrName = 14;
constexpr int32_t kByTag = 15;
constexpr int32_t kByTagAndNamespace = 16;
}  // namespace nodelist_filter

// What a filter is built from: kinds 9, 11 and 15 look the first string up as the name or tag, kind 16 the
// first as the tag and the second as the namespace, kinds 10 and 11 "#" and the first string as the id.
struct NodeList_Request {
  int32_t kind;
  const char16_t *first;
  const char16_t *second;
};

struct NodeList_Filter;

struct NodeList {
  Edr *document;             // null once the document is gone
  Edr_Object *root;          // claimed; null means the document's root
  NodeList_Filter *filters;  // newest first
  uint16_t stamp;            // the tree-structure counter when the items were last valid
  int32_t length;            // the complete length, -1 while unknown
  Edr_HandleArray items;
};

long NodeList_create(Edr *document, Edr_Object *root, NodeList **list);
long NodeList_addFilter(NodeList *list, const NodeList_Request *request);
long NodeList_getLength(NodeList *list, int32_t *count);
// Fills at most two items: exact below 2, else 2.
long NodeList_getQuickLengthToCompare(NodeList *list, int32_t *count);
// The item at the index, claimed, or null when the list is shorter.
long NodeList_getNodeAtIdx(NodeList *list, int32_t index, Edr_Object **object);
// The object's position, -1 when absent.
long NodeList_getIndexForNode(NodeList *list, Edr_Object *object, int32_t *index);
long NodeList_copy(NodeList *list, NodeList **copy);
// Copies the list and adds the request's filter. Mode 0 hands out the new list; mode 1 hands out nothing for
// no match, the one object (claimed) for one match, else the new list.
long NodeList_search(NodeList *list, const NodeList_Request *request, int32_t mode, Edr_Object **object,
                     NodeList **result);
void NodeList_destroy(NodeList *list);
// Forgets the document, which is going away.
void NodeList_clearEdr(NodeList *list);
void NodeList_ensureObjectIsLinkedIntoCdeLibrary(void);

// The first object of the subtree (null root: the document's) that passes the request's filter, claimed.
long Edr_searchSingle(Edr *document, Edr_Object *root, const NodeList_Request *request, Edr_Object **object);
// A new list of the subtree filtered by the request.
long Edr_searchMultiple(Edr *document, Edr_Object *root, const NodeList_Request *request, NodeList **list);

// ---------------------------------------------------------------------------------------------------------
// Node trails: the child indexes from a document's root (its first entry, 0) to an object, each the index
// among the parent's children; crossing into a nested document, the entry after a View's index is 0 again
// (the nested root). At most 63 levels. The string form is the entries in decimal joined by commas.

struct Edr_NodeTrail {
  int32_t count;
  // followed by count entries and a closing -1
};

constexpr int32_t kEdrNodeTrailMaxLevels = 63;

inline int32_t *Edr_NodeTrail_entries(Edr_NodeTrail *trail) { return reinterpret_cast<int32_t *>(trail + 1); }
inline const int32_t *Edr_NodeTrail_entries(const Edr_NodeTrail *trail) {
  return reinterpret_cast<const int32_t *>(trail + 1);
}

// The trail of the object. With crossDocuments set, a nested document continues from its View in the parent,
// and so on up. The out document (may be null) is where the trail starts, handed out with a strong reference.
// 16 for null arguments, 0x60B when the object is not in a tree reaching a root, 0x60F for more than 63
// levels, 1 when memory runs out.
long Edr_NodeTrail_createFromHandle(Edr *document, Edr_Object *object, Edr_NodeTrail **trail, Edr **start,
                                    int crossDocuments);
// Follows the trail from the document's root, through Views into nested documents: the object reached,
// claimed, and its document (may be null) with a strong reference. 16 for null arguments, 0x60B when a step
// leads nowhere.
long Edr_NodeTrail_getHandle(Edr *document, const Edr_NodeTrail *trail, Edr_Object **object, Edr **reached);
// The UTF-16 string form (empty for an empty trail), freed with Pal_Mem_free.
long Edr_NodeTrail_toString(Edr *document, const Edr_NodeTrail *trail, char16_t **string);
// Parses Latin-1 comma-separated decimal integers: 2 for a non-number, text after a number or a missing
// number after a comma; the empty string gives the empty trail.
long Edr_NodeTrail_createFromString(Edr *document, const char *string, Edr_NodeTrail **trail);
Edr_NodeTrail *Edr_NodeTrail_copy(const Edr_NodeTrail *trail);
void Edr_NodeTrail_destroy(Edr_NodeTrail *trail);
