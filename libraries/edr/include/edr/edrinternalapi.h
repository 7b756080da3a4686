// The caller-locked layer of the document model: object records, payload accessors and tree operations
// that take no lock and check nothing. The caller holds the tree lock (read for queries, write for changes)
// and passes valid objects.
#pragma once

#include <cstddef>
#include <cstdint>

#include "edr/edr.h"

struct Image;
struct CompactTable;
struct Wasp_Bitmap;
struct Widget;
struct Edr_StyleRule;
struct Edr_StyleSheet;
struct Edr_Style_Property;
struct Edr_VisualData;
struct Layout_Context;
struct Edr_StyleData;
struct List;
struct Pal_Mutex;

// The common head of every object; the payload follows it.
struct Edr_Object {
  uint32_t header;
  Edr_Object *parent;
  Edr_Object *next;  // next sibling, or the next entry of the unattached list for a detached object
  int32_t privDataIndex;
};

// The rarer data of a group, made the first time one of its fields is set.
struct Edr_GroupOptional {
  uint32_t name;
  uint32_t nameSpace;
  uint16_t reserved;
  int32_t hyperlinkFlags;  // bit 0: visited
  uint32_t id;             // atom of the id string with its leading "#"
  Edr_StyleRule *attributeRule;
  Edr_StyleRule *attributeStyleRule;
  Edr_StyleRule *inlineStyleRule;
  char16_t *altText;
  Url *hyperlink;  // packed
  uint32_t target;
  void *eventHandlers;
  List *customAttributes;
  List *fullPropertyList;
};

struct Edr_GroupData {
  uint32_t groupType;
  uint32_t *styleNames;
  Edr_Object *firstChild;
  Edr_Object *lastChild;
  void *managerData;
  void *layoutData;
  int32_t onDemandState;
  Edr_GroupOptional *extras;
};

// The manager record of a Link group.
struct Edr_LinkRecord {
  int32_t linkType;
  uint32_t title;
  Edr_StyleSheet *sheet;
};

// A script handler of a DOM event, in the list a group's extras hold (eventHandlers), in the order added.
struct Edr_EventHandlerNode {
  int32_t type;
  int32_t capture;     // 1 capture phase, 0 target and bubble phases
  int32_t listenerId;  // 0 for handlers from markup attributes
  char16_t *text;      // owned, may be NULL
  int32_t dynamicId;   // non-zero for handlers added by scripts
  Edr_EventHandlerNode *next;
};
// Frees a handler list.
void Edr_Internal_freeEventHandlers(Edr_EventHandlerNode *list);

// An item of a group's custom attributes.
struct Edr_AttributeItem {
  int32_t kind;  // 0: the value is a string
  char16_t *name;
  void *value;
};

struct Edr_TextData {
  char16_t *characters;  // the storage inside the object unless replaced
  int64_t count;
};

struct Edr_ViewData {
  Edr *document;
  int32_t transform[6];  // 16.16 affine matrix
  int32_t section;
  int32_t page;
  // followed by the nested document's source URL as zero-terminated UTF-16
};

// The ImageUrl status word: the status in the low 3 bits and the object's flags above them.
namespace edr_image {
constexpr int32_t kStatusMask = 0x7;
constexpr int32_t kStatusNone = 0;
constexpr int32_t kStatusDone = 1;  // also a load that failed
constexpr int32_t kStatusAnimating = 2;
constexpr int32_t kStatusLoading = 4;
// Flags bit 0 of the primitive: the image counts as done at once and its status is never reset.
constexpr int32_t kFlagDoneAtOnce = 0x8;
// The object is not to be loaded.
constexpr int32_t kFlagNoLoad = 0x10;
}  // namespace edr_image

// The payload of an ImageUrl object: status word, document, image handle, a reserved word, source URL,
// the display resolution, the two decoding parameters, width, height and one more decoding parameter.
struct Edr_ImageUrlData {
  int32_t status;  // edr_image: the status and the flags
  Edr *document;
  Image *image;
  void *reserved;
  Url *source;
  int32_t attribute;
  int64_t wide1;
  int64_t wide2;
  int32_t attribute2;
  int32_t attribute3;
  int32_t attribute4;
  // followed by the URL as zero-terminated UTF-16
};

// The status word moves under the document manager's mutex while other threads read it, so it is read
// atomically (relaxed: the locks order everything else).
inline int32_t Edr_ImageUrl_loadStatus(const Edr_ImageUrlData *iu) {
  return __atomic_load_n(&iu->status, __ATOMIC_RELAXED);
}

struct Edr_CompactTextData {
  int32_t attribute;
  int64_t byteLength;
  // followed by the bytes
};

// A compact path shared between CompactPath objects; the object that owns it holds it inline.
struct Edr_CompactPathShared {
  int32_t box[4];
  int32_t wordCount;
  int32_t referenceCount;
  // followed by the path words
};

struct Edr_CompactPathData {
  Edr_CompactPathShared *shared;
};

struct Edr_CompactTableData {
  CompactTable *table;
};

struct Edr_BitmapData {
  Wasp_Bitmap *bitmaps[2];
};

// The header word is read by readers while other readers change its count under the document mutex, so
// every access is atomic (relaxed: the locks order everything else).
inline uint32_t Edr_Object_loadHeader(const Edr_Object *obj) { return __atomic_load_n(&obj->header, __ATOMIC_RELAXED); }
inline void Edr_Object_storeHeader(Edr_Object *obj, uint32_t value) {
  __atomic_store_n(&obj->header, value, __ATOMIC_RELAXED);
}
inline void Edr_Object_addHeader(Edr_Object *obj, uint32_t value) {
  __atomic_fetch_add(&obj->header, value, __ATOMIC_RELAXED);
}
inline void Edr_Object_subHeader(Edr_Object *obj, uint32_t value) {
  __atomic_fetch_sub(&obj->header, value, __ATOMIC_RELAXED);
}
inline void Edr_Object_setHeaderBits(Edr_Object *obj, uint32_t bits) {
  __atomic_fetch_or(&obj->header, bits, __ATOMIC_RELAXED);
}
inline void Edr_Object_clearHeaderBits(Edr_Object *obj, uint32_t bits) {
  __atomic_fetch_and(&obj->header, ~bits, __ATOMIC_RELAXED);
}

inline void *Edr_Object_payload(Edr_Object *obj) { return reinterpret_cast<char *>(obj) + sizeof(Edr_Object); }
inline uint32_t *Edr_CompactPath_words(Edr_CompactPathShared *shared) {
  return reinterpret_cast<uint32_t *>(reinterpret_cast<char *>(shared) + sizeof(Edr_CompactPathShared));
}

// Creation and reference counts.
long Edr_Object_createObject(Edr *doc, Edr_Object **out, uint32_t type, size_t payloadLength);
long Edr_Object_createGroup(Edr *doc, Edr_Object **out, uint32_t groupType);
long Edr_Object_claimReference(Edr *doc, Edr_Object *obj);
long Edr_Handle_claimReference(Edr *doc, Edr_Object *obj);
void Edr_Object_releaseReference(Edr *doc, Edr_Object *obj);
void Edr_Handle_releaseReference(Edr *doc, Edr_Object *obj);

// Header and links.
uint32_t Edr_getObjectType(const Edr_Object *obj);
uint32_t Edr_getManagerType(const Edr_Object *obj);
int Edr_isObjectChanged(const Edr_Object *obj);
Edr_Object *Edr_getParentObject(Edr_Object *obj);
const Edr_Object *Edr_getConstParentObject(const Edr_Object *obj);
Edr_Object *Edr_getNextObjectInGroup(Edr_Object *obj);
Edr_Object *Edr_getFirstObjectInGroup(Edr_Object *group);
Edr_Object *Edr_getLastObjectInGroup(Edr_Object *group);
Edr_Object *Edr_getPreviousObjectInGroup(Edr_Object *obj);
int Edr_isParentObject(const Edr_Object *obj);
int Edr_Object_countChildren(const Edr_Object *obj);
int Edr_Object_hasParent(const Edr_Object *obj);
int Edr_Object_isFirstChild(const Edr_Object *obj);
int Edr_Object_isAncestor(const Edr_Object *obj, const Edr_Object *ancestor);
Edr_Object *Edr_Object_getAncestorOfType(Edr_Object *obj, uint32_t typeAtom);
Edr_Object *Edr_Object_getManagerOfType(Edr_Object *obj, uint32_t kind);
int Edr_Object_isImageGroup(const Edr_Object *obj);
int Edr_Object_isWidget(const Edr_Object *obj);
int Edr_Object_isFirstVisibleLeaf(const Edr_Object *obj, const Edr_Object *ancestor);

// Payloads.
Edr_GroupData *Edr_getGroupData(Edr_Object *obj);
Edr_TextData *Edr_getTextData(Edr_Object *obj);
void *Edr_getPathData(Edr_Object *obj);
Edr_ViewData *Edr_getViewData(Edr_Object *obj);
Edr_Style_Property *Edr_getStyleData(Edr_Object *obj);
Edr_ImageUrlData *Edr_getImageUrlData(Edr_Object *obj);
Edr_CompactTextData *Edr_getCompactTextData(Edr_Object *obj);
Edr_CompactPathData *Edr_getCompactPathData(Edr_Object *obj);
Edr_CompactTableData *Edr_getCompactTableData(Edr_Object *obj);
Edr_BitmapData *Edr_getBitmapData(Edr_Object *obj);
void *Edr_getObjectLayoutData(Edr *doc, Edr_Object *obj);
void Edr_setObjectLayoutData(Edr *doc, Edr_Object *obj, void *data);

// DOM visibility.
Edr_Object *Edr_Internal_Obj_getFirstChild(Edr_Object *obj);
Edr_Object *Edr_Internal_Obj_getNextSibling(Edr_Object *obj);
int Edr_Internal_isDomObject(const Edr_Object *obj);

// The class word.
int32_t Edr_Internal_Class_set(Edr *doc, int32_t bits);
int Edr_Internal_Class_test(const Edr *doc, int32_t bits);

// Document-level accessors.
Edr_Object *Edr_getRootGroup(Edr *doc);
int Edr_hasUnattachedObjects(Edr *doc);
int Edr_Obj_Internal_isSection(Edr *doc, const Edr_Object *obj);
int Edr_Internal_isRootDocument(Edr *doc);
int32_t Edr_Internal_docType(Edr *doc);
int Edr_Internal_isAutoDisplay(Edr *doc);
void Edr_setDispmanRunning(Edr *doc, int flag);
Edr_StyleData *Edr_getDocStyleData(Edr *doc);
Ustrdict *Edr_Internal_getStringDictionary(Edr *doc);
// The document's drawing registry, which the drawing library keeps; NULL when the document has none. The
// document frees nothing of it: its visual services' drawingInfoDestroy does.
void *Edr_Internal_getDrawingInfo(Edr *doc);
void Edr_Internal_setDrawingInfo(Edr *doc, void *drawingInfo);
// Calls visit with the group of the kind (0 to 3) of every master-page record, in the document's order,
// skipping records without that group, until visit answers non-zero; the caller holds the tree lock.
typedef int (*Edr_MasterPageVisitFn)(Edr_Object *group, void *data);
void Edr_Internal_forEachMasterPageGroup(Edr *doc, int32_t kind, Edr_MasterPageVisitFn visit, void *data);
// The group of the kind (0 to 3) of the master-page record with the number, NULL when the document has no
// such record or the record no such group; nothing is made and nothing claimed.
Edr_Object *Edr_Internal_findMasterPageGroup(Edr *doc, uint32_t number, int32_t kind);
long Edr_getVisualData(Edr *doc, Edr_VisualData **out);
Layout_Context *Edr_getLayoutContext(Edr *doc);
int Edr_isWordmlDrmlDirect(Edr *doc);
void Edr_setWordmlDrmlDirect(Edr *doc, int flag);
int Edr_isOdt(Edr *doc);
void Edr_setIsOdt(Edr *doc, int flag);
int Edr_isCompliantLayout(Edr *doc);
int Edr_Internal_getOnDemandLoading(Edr *doc);
int Edr_requiresDisplayList(Edr *doc);
// The document's list of display-callback sets (kept by the page store) and the mutex that guards it.
Pal_Mutex *Edr_Internal_displayMutex(Edr *doc);
void **Edr_Internal_displayUpdates(Edr *doc);
void Edr_notifyParentLayout(Edr *doc);
uint16_t Edr_Internal_treeChangeCounter(Edr *doc);

// Tree operations under the caller's write lock.
long Edr_insertObjectInternal(Edr *doc, Edr_Object *target, int32_t position, Edr_Object *first, Edr_Object *last,
                              int fresh, Edr_Object **out);
void Edr_moveToUnattached(Edr *doc, Edr_Object *first, Edr_Object *last);
Edr_Object *Edr_Obj_removeFromParent(Edr *doc, Edr_Object *first, Edr_Object *last);
long Edr_Obj_destroyInternal(Edr *doc, Edr_Object *object, int force);

// Dictionary reads under the caller's lock.
long Edr_Internal_Dict_getString(Edr *doc, uint32_t atom, char16_t **out);
long Edr_Internal_Dict_getCharString(Edr *doc, uint32_t atom, char **out);
