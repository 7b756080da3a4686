// The document model's public interface: documents, their references, and the self-locking object calls.
#pragma once

#include <cstddef>
#include <cstdint>

#include "edr/edr-locks.h"

struct WenaxContext;
struct Edr;
struct Edr_Object;
struct Edr_WeakRef;  // a document pointer counted in the weak count; never dereferenced by callers
struct Ustrdict;
struct Url;

// A handle is an object pointer whose reference count the holder raised.
using Edr_Handle = Edr_Object *;

// Object types, header bits 0-3.
enum Edr_ObjectType : uint32_t {
  Edr_ObjectType_Null = 0,
  Edr_ObjectType_Group = 1,
  Edr_ObjectType_Path = 2,
  Edr_ObjectType_Text = 3,
  Edr_ObjectType_View = 4,
  Edr_ObjectType_Style = 5,
  Edr_ObjectType_ImageUrl = 6,
  Edr_ObjectType_CompactText = 7,
  Edr_ObjectType_CompactPath = 8,
  Edr_ObjectType_CompactTable = 9,
  Edr_ObjectType_Bitmap = 10,
  Edr_ObjectType_Count = 11,
};

// Manager kinds of a group, header bits 23-26.
enum Edr_ManagerType : uint32_t {
  Edr_ManagerType_None = 0,
  Edr_ManagerType_Widget = 1,
  Edr_ManagerType_Fieldset = 2,
  Edr_ManagerType_BrowserPlugin = 3,
  Edr_ManagerType_Form = 4,
  Edr_ManagerType_Script = 5,
  Edr_ManagerType_TOCEntry = 6,
  Edr_ManagerType_Annotation = 7,
  Edr_ManagerType_AnnotationPopup = 8,
  Edr_ManagerType_Link = 9,
  Edr_ManagerType_Drawing = 10,
  Edr_ManagerType_NoteReference = 11,
  Edr_ManagerType_PptxAnimation = 12,
};

// Where a primitive or a move puts its object relative to the target.
enum Edr_InsertPosition : int32_t {
  Edr_InsertPosition_Unattached = 0,
  Edr_InsertPosition_FirstChild = 1,
  Edr_InsertPosition_LastChild = 2,
  Edr_InsertPosition_Before = 4,
  Edr_InsertPosition_After = 5,
  Edr_InsertPosition_Replace = 6,
};

// The 32-bit object header.
namespace edr_hdr {
constexpr uint32_t kTypeMask = 0x0000000Fu;
constexpr uint32_t kCountShift = 4;
constexpr uint32_t kCountMask = 0x000FFFF0u;
constexpr uint32_t kCountOne = 0x00000010u;
constexpr uint32_t kCountMax = 0xFFFFu;
constexpr uint32_t kChanged = 1u << 20;
constexpr uint32_t kSectionCompleted = 1u << 21;
constexpr uint32_t kPlaceholder = 1u << 22;
constexpr uint32_t kManagerShift = 23;
constexpr uint32_t kManagerMask = 0x07800000u;
constexpr uint32_t kLayoutUpdatePending = 1u << 27;
constexpr uint32_t kHasPrivData = 1u << 28;
constexpr uint32_t kBeingDestroyed = 1u << 29;
constexpr uint32_t kDomMember = 1u << 30;
constexpr uint32_t kExcludedFromSearch = 1u << 31;
// A new object: changed and DOM member, count 0.
constexpr uint32_t kNewObject = kChanged | kDomMember;
// Type and manager kind together, for recognising widget roots and link groups.
constexpr uint32_t kTypeAndManagerMask = 0x0780000Fu;
constexpr uint32_t kWidgetRoot = (Edr_ManagerType_Widget << kManagerShift) | Edr_ObjectType_Group;
constexpr uint32_t kLinkGroup = (Edr_ManagerType_Link << kManagerShift) | Edr_ObjectType_Group;
}  // namespace edr_hdr

// Error codes of the document model (besides 0, 1 out of memory, 8 and 16 bad argument, 19 not found).
namespace edr_err {
constexpr long kNoMemory = 1;
constexpr long kBadState = 8;
constexpr long kBadArgument = 16;
constexpr long kNotFound = 19;
constexpr long kDocumentGone = 0x600;
constexpr long kDeadHandle = 0x601;
constexpr long kNotGroup = 0x604;
constexpr long kNotText = 0x605;
constexpr long kNotImageUrl = 0x606;
constexpr long kNoParent = 0x608;
constexpr long kClosed = 0x60A;
constexpr long kNoSuchChild = 0x60B;
constexpr long kNotUnitPath = 0x60D;
// A claim would raise an object's 16-bit reference count past its largest value.
constexpr long kTooManyHandles = 0x60E;
constexpr long kTooDeep = 0x60F;
constexpr long kBeingDestroyed = 0x610;
constexpr long kNothingCloned = 0x618;
constexpr long kLastSection = 0x627;
constexpr long kNoGroupForIdString = 1547;
constexpr long kTrackerFull = 27651;
}  // namespace edr_err

// Document class bits set by the translators.
namespace edr_class {
constexpr int32_t kNotSet = 0x7FFFFFE0;
constexpr int32_t kFlowDocument = 1;
constexpr int32_t kPaged = 4;
constexpr int32_t kMarkup = 8;
constexpr int32_t kEditableText = 16;
}  // namespace edr_class

// Nesting depth at which a view primitive is refused.
constexpr int32_t kEdrMaxNestedDepth = 7;

// ---------------------------------------------------------------------------------------------------------
// Documents, their references and the engine's list of documents.

long Edr_initialise(void);
void Edr_finalise(void);
long Edr_create(WenaxContext *ctx, Edr **document, Edr_Object **rootGroup);
long Edr_destroy(Edr *document);
// Completion function of detached document jobs: drops the job's reference and counts the job as ended.
void destroyDoc(void *document);
void Edr_createReference(Edr *document);
int Edr_removeReferenceFL(Edr *document);
void Edr_assertHasRefs(Edr *document);

long Edr_WeakRef_create(Edr_WeakRef **weak, Edr *document);
void Edr_WeakRef_createReference(Edr *document);
long Edr_WeakRef_getEdr(Edr_WeakRef *weak, Edr **document);
void Edr_WeakRef_destroy(Edr_WeakRef *weak);
int Edr_WeakRef_compareEdr(const Edr_WeakRef *weak, const Edr *document);
int Edr_WeakRef_compareParent(Edr *document, const Edr_WeakRef *weak);
long Edr_WeakRef_createForParent(Edr_WeakRef **weak, Edr *document);

long Edr_getParent(Edr *document, Edr **parent);
long Edr_getTop(Edr *document, Edr **top);
int Edr_isTop(Edr *document);
uint32_t Edr_getId(const Edr *document);
uint32_t Edr_getIdWeak(const Edr_WeakRef *weak);

int Edr_incFramesRefCount(Edr *document);
int Edr_decFramesRefCount(Edr *document);
void checkFramesFinished(Edr *document);
// Reaction of a document to an event of the engine's main queue, given decoded: the event type (0 error,
// 1 information), its code, its error level and the document it names.
void edrEventHandler(Edr *document, int32_t eventType, int32_t code, int32_t level, const Edr_WeakRef *subject);

void Edr_DocList_insert(Edr *document);
void Edr_DocList_remove(Edr *document);
typedef long (*Edr_DocList_Callback)(Edr *document, void *data, int *stop);
long Edr_DocList_traverse(WenaxContext *contextHolder, Edr_DocList_Callback callback, void *data);
void Edr_listDocs(void);

// The plugin record that a registered document plugin stores begins with its destroy function.
typedef void (*Edr_PluginDestroyFn)(void *plugin);
typedef long (*Edr_PluginHook)(WenaxContext *ctx, Edr *document, void **pluginSlot);
void *Edr_getPlugin(Edr *document, Edr_PluginDestroyFn destroyFunction);

WenaxContext *Edr_getWenaxContext(const Edr *document);

// ---------------------------------------------------------------------------------------------------------
// Handles, neighbours and predicates; each takes the tree lock itself.

long Edr_Obj_claimHandle(Edr *document, Edr_Object *object, Edr_Object **out);
void Edr_Obj_releaseHandle(Edr *document, Edr_Object *object);
long Edr_getRoot(Edr *document, Edr_Object **out);
long Edr_Obj_getParent(Edr *document, Edr_Object *object, Edr_Object **out);
long Edr_Obj_getFirstChild(Edr *document, Edr_Object *object, Edr_Object **out);
long Edr_Obj_getLastChild(Edr *document, Edr_Object *object, Edr_Object **out);
long Edr_Obj_getNextSibling(Edr *document, Edr_Object *object, Edr_Object **out);
long Edr_Obj_getPreviousSibling(Edr *document, Edr_Object *object, Edr_Object **out);
void Edr_Obj_getAncestorOfType(Edr *document, Edr_Object *object, uint32_t typeAtom, Edr_Object **out);
void Edr_Obj_getManagerOfType(Edr *document, Edr_Object *object, Edr_ManagerType kind, Edr_Object **out);

long Edr_Obj_handleValid(Edr *document, Edr_Object *object);
long Edr_Obj_groupValid(Edr *document, Edr_Object *object);

int Edr_Obj_isGroup(Edr *document, Edr_Object *object);
int Edr_Obj_isPath(Edr *document, Edr_Object *object);
int Edr_Obj_isText(Edr *document, Edr_Object *object);
int Edr_Obj_isView(Edr *document, Edr_Object *object);
int Edr_Obj_isStyle(Edr *document, Edr_Object *object);
int Edr_Obj_isImage(Edr *document, Edr_Object *object);
int Edr_Obj_isCompactText(Edr *document, Edr_Object *object);
int Edr_Obj_isCompactPath(Edr *document, Edr_Object *object);
int Edr_Obj_isCompactTable(Edr *document, Edr_Object *object);
int Edr_Obj_isBitmap(Edr *document, Edr_Object *object);
int Edr_Obj_isImageGroup(Edr *document, Edr_Object *object);
int Edr_Obj_isParent(Edr *document, Edr_Object *object);
int Edr_Obj_countChildren(Edr *document, Edr_Object *object);
int Edr_Obj_isAncestor(Edr *document, Edr_Object *object, Edr_Object *ancestor);
int Edr_Obj_isInDocumentTree(Edr *document, Edr_Object *object);
int Edr_Obj_hasParent(Edr *document, Edr_Object *object);

long Edr_Obj_setDomStatus(Edr *document, Edr_Object *group, int flag);
long Edr_Obj_excludeFromSearch(Edr *document, Edr_Object *object);
int Edr_Obj_isExcludedFromSearch(Edr *document, Edr_Object *object);

long Edr_Class_set(Edr *document, int32_t bits);
int Edr_Class_test(Edr *document, int32_t bits);

// ---------------------------------------------------------------------------------------------------------
// Purging of unreferenced detached objects, run by the document manager around each layout pass.

long Edr_getPurgeableObjects(Edr *document, Edr_Object **list);
void Edr_restorePurgeableObjects(Edr *document, Edr_Object *list);
long Edr_destroyPurgeableObject(Edr *document, Edr_Object *object);
long Edr_destroyObjectList(Edr *document, Edr_Object *list);
long Edr_finaliseObject(Edr *document, Edr_Object *object);
long Edr_destroyObject(Edr *document, Edr_Object *object);
long Edr_deleteObject(Edr *document, Edr_Object *object);

// ---------------------------------------------------------------------------------------------------------
// The document's string dictionary.

long Edr_setStringDictionary(Edr *document, Ustrdict *dictionary);
int Edr_hasStringDictionary(Edr *document);
long Edr_Dict_addString(Edr *document, const char16_t *s, uint32_t *atom);
long Edr_Dict_addStringLen(Edr *document, const char16_t *s, size_t length, uint32_t *atom);
long Edr_Dict_addCharString(Edr *document, const char *s, uint32_t *atom);
long Edr_Dict_addCharStringLen(Edr *document, const char *s, size_t length, uint32_t *atom);
long Edr_Dict_findString(Edr *document, const char16_t *s, uint32_t *atom);
long Edr_Dict_findStringLen(Edr *document, const char16_t *s, size_t length, uint32_t *atom);
long Edr_Dict_findCharString(Edr *document, const char *s, uint32_t *atom);
long Edr_Dict_findCharStringLen(Edr *document, const char *s, size_t length, uint32_t *atom);
long Edr_Dict_getString(Edr *document, uint32_t atom, char16_t **out);
long Edr_Dict_getCharString(Edr *document, uint32_t atom, char **out);
