// Objects, their headers and handles: creation, reference counts, neighbours, predicates and the class word.
#include "document_internal.h"
#include "edr/cde.h"
#include "pal/mem.h"
#include "services_internal.h"

namespace {


// Raises a count the caller may raise; refuses at the 16-bit limit instead of wrapping to 0.
long raiseCount(Edr_Object *obj) {
  // The test and the add are two separate header operations, so callers hold DocMutex around both.
  // Without it, two threads could each find the count one below the limit, both pass, and push it
  // beyond the limit.
  if (edrCountOf(obj) >= edr_hdr::kCountMax) return edr_err::kTooManyHandles;
  // The count shares one header word with the type, manager and flag bits, and kCountOne is a
  // single step of the count field.
  Edr_Object_addHeader(obj, edr_hdr::kCountOne);
  return 0;
}

// Stops at zero, so a surplus release changes nothing instead of borrowing from the rest of the
// header word. The caller holds DocMutex, as for raiseCount.
void lowerCount(Edr_Object *obj) {
  if (edrCountOf(obj) > 0) Edr_Object_subHeader(obj, edr_hdr::kCountOne);
}

// Hands out a tree neighbour with its count raised under the document mutex.
long handOut(Edr *doc, Edr_Object *obj, Edr_Object **out) {
  *out = nullptr;
  // A missing neighbour is not an error: the caller gets 0 and a null result, so it has to test
  // the pointer as well as the return value.
  if (obj == nullptr) return 0;
  DocMutex lock(doc);
  long err = raiseCount(obj);
  if (err == 0) *out = obj;
  return err;
}

// Compares the exact kind under the read lock; compact kinds are kinds of their own, so a
// CompactText object answers 1 to Edr_Obj_isCompactText and 0 to Edr_Obj_isText. A null document
// or object answers 0.
int predicate(Edr *doc, Edr_Object *obj, uint32_t type) {
  if (doc == nullptr || obj == nullptr) return 0;
  DocReadLock lock(doc);
  return edrTypeOf(obj) == type;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Creation and counts.

long Edr_Object_createObject(Edr *, Edr_Object **out, uint32_t type, size_t payloadLength) {
  // Object and payload share one allocation, with the payload directly sized by the caller. Only
  // the header, the links and privDataIndex are set here; the payload bytes stay uninitialised, so
  // the caller must fill them before anything reads them, as Edr_Object_createGroup does.
  if (out == nullptr) return edr_err::kBadArgument;
  *out = nullptr;
  // Only the ten real kinds are ever made, so no walk meets an unknown one.
  if (type == Edr_ObjectType_Null || type >= Edr_ObjectType_Count) return edr_err::kBadArgument;
  // Without this test a huge payloadLength would wrap the sum below, and a block smaller than the
  // object itself would be allocated and then written to.
  if (payloadLength > SIZE_MAX - sizeof(Edr_Object)) return edr_err::kNoMemory;
  Edr_Object *obj = static_cast<Edr_Object *>(Pal_Mem_malloc(sizeof(Edr_Object) + payloadLength));
  if (obj == nullptr) return edr_err::kNoMemory;
  Edr_Object_storeHeader(obj, edr_hdr::kNewObject | type);
  obj->parent = nullptr;
  obj->next = nullptr;
  obj->privDataIndex = -1;
  *out = obj;
  return 0;
}

// A null out is refused inside Edr_Object_createObject, so *out can be dereferenced once the error
// check has passed. The whole group payload is reset before the type is stored, which leaves the
// child links empty.
long Edr_Object_createGroup(Edr *doc, Edr_Object **out, uint32_t groupType) {
  long err = Edr_Object_createObject(doc, out, Edr_ObjectType_Group, sizeof(Edr_GroupData));
  if (err != 0) return err;
  Edr_GroupData *g = edrGroupData(*out);
  *g = Edr_GroupData{};
  g->groupType = groupType;
  return 0;
}

// Raises the count even from 0, so this is the way to take a first reference on an object nobody
// holds a handle to. Only an object marked as being destroyed, or a full count, is refused.
long Edr_Object_claimReference(Edr *doc, Edr_Object *obj) {
  if (doc == nullptr || obj == nullptr) return edr_err::kBadState;
  DocMutex lock(doc);
  if (Edr_Object_loadHeader(obj) & edr_hdr::kBeingDestroyed) return edr_err::kBeingDestroyed;
  return raiseCount(obj);
}

// Stricter than Edr_Object_claimReference: it adds a handle only where one already exists, so a
// count of 0 answers kDeadHandle and cannot be brought back to life through here.
long Edr_Handle_claimReference(Edr *doc, Edr_Object *obj) {
  if (doc == nullptr || obj == nullptr) return edr_err::kBadState;
  DocMutex lock(doc);
  // A purged object's count is always 0, so its bit is looked at first: it answers "being destroyed".
  if (Edr_Object_loadHeader(obj) & edr_hdr::kBeingDestroyed) return edr_err::kBeingDestroyed;
  if (edrCountOf(obj) == 0) return edr_err::kDeadHandle;
  return raiseCount(obj);
}

// Reaching 0 frees nothing here; from then on Edr_Obj_handleValid reports the object as a dead
// handle. Null arguments are ignored.
void Edr_Object_releaseReference(Edr *doc, Edr_Object *obj) {
  if (doc == nullptr || obj == nullptr) return;
  DocMutex lock(doc);
  lowerCount(obj);
}

void Edr_Handle_releaseReference(Edr *doc, Edr_Object *obj) { Edr_Object_releaseReference(doc, obj); }

// The document read lock is taken first and DocMutex second, inside Edr_Handle_claimReference; the
// other handle functions here nest them in the same order, which must be kept to avoid a deadlock.
// On failure *out is left as it was, so callers go by the return value.
long Edr_Obj_claimHandle(Edr *doc, Edr_Object *obj, Edr_Object **out) {
  if (doc == nullptr || obj == nullptr) return edr_err::kBadState;
  DocReadLock lock(doc);
  long err = Edr_Handle_claimReference(doc, obj);
  if (err == 0 && out != nullptr) *out = obj;
  return err;
}

void Edr_Obj_releaseHandle(Edr *doc, Edr_Object *obj) {
  if (doc == nullptr || obj == nullptr) return;
  DocReadLock lock(doc);
  Edr_Object_releaseReference(doc, obj);
}

// Succeeds with a null *out when the document has no root yet. A root that is returned carries a
// raised count, which the caller gives back with Edr_Obj_releaseHandle.
long Edr_getRoot(Edr *doc, Edr_Object **out) {
  if (out == nullptr) return edr_err::kBadArgument;
  *out = nullptr;
  if (doc == nullptr) return edr_err::kBadArgument;
  DocReadLock lock(doc);
  return handOut(doc, doc->root, out);
}

// ---------------------------------------------------------------------------------------------------------
// Validity and neighbours.

long Edr_Obj_handleValid(Edr *doc, Edr_Object *obj) {
  // A null object passes as valid, so the neighbour functions test for null again after this call
  // and then return 0 with an empty result.
  if (obj == nullptr) return 0;
  DocMutex lock(doc);
  return edrCountOf(obj) > 0 ? 0 : edr_err::kDeadHandle;
}

long Edr_Obj_groupValid(Edr *doc, Edr_Object *obj) {
  long err = Edr_Obj_handleValid(doc, obj);
  if (err != 0) return err;
  return edrIsGroup(obj) ? 0 : edr_err::kNotGroup;
}

// The object passed in must be a live handle, otherwise kDeadHandle comes back. The parent is
// returned with its count raised and has to be released by the caller.
long Edr_Obj_getParent(Edr *doc, Edr_Object *obj, Edr_Object **out) {
  if (out == nullptr || doc == nullptr) return edr_err::kBadArgument;
  *out = nullptr;
  // Edr_Obj_handleValid and handOut each take and drop DocMutex by themselves. The read lock spans
  // both calls, so the parent link read between them cannot be changed by a writer.
  DocReadLock lock(doc);
  long err = Edr_Obj_handleValid(doc, obj);
  if (err != 0 || obj == nullptr) return err;
  return handOut(doc, obj->parent, out);
}

// Skips children that are not DOM objects, so a group whose children are all hidden in this way
// gives 0 and null, just like an empty one.
long Edr_Obj_getFirstChild(Edr *doc, Edr_Object *obj, Edr_Object **out) {
  if (out == nullptr || doc == nullptr) return edr_err::kBadArgument;
  *out = nullptr;
  DocReadLock lock(doc);
  long err = Edr_Obj_handleValid(doc, obj);
  if (err != 0 || obj == nullptr) return err;
  return handOut(doc, Edr_Internal_Obj_getFirstChild(obj), out);
}

long Edr_Obj_getLastChild(Edr *doc, Edr_Object *obj, Edr_Object **out) {
  if (out == nullptr || doc == nullptr) return edr_err::kBadArgument;
  *out = nullptr;
  DocReadLock lock(doc);
  long err = Edr_Obj_handleValid(doc, obj);
  // An object that is not a group has no children, which counts as success with a null result and
  // not as kNotGroup.
  if (err != 0 || obj == nullptr || !edrIsGroup(obj)) return err;
  Edr_Object *last = edrGroupData(obj)->lastChild;
  // The lastChild link answers at once when it is a DOM object. Otherwise the singly linked list
  // is scanned from the front and the last match kept: with A and B in the DOM and C outside it,
  // lastChild is C and the scan ends with B.
  if (last != nullptr && !Edr_Internal_isDomObject(last)) {
    last = nullptr;
    for (Edr_Object *c = edrGroupData(obj)->firstChild; c != nullptr; c = c->next)
      if (Edr_Internal_isDomObject(c)) last = c;
  }
  return handOut(doc, last, out);
}

long Edr_Obj_getNextSibling(Edr *doc, Edr_Object *obj, Edr_Object **out) {
  if (out == nullptr || doc == nullptr) return edr_err::kBadArgument;
  *out = nullptr;
  DocReadLock lock(doc);
  long err = Edr_Obj_handleValid(doc, obj);
  if (err != 0 || obj == nullptr) return err;
  return handOut(doc, Edr_Internal_Obj_getNextSibling(obj), out);
}

long Edr_Obj_getPreviousSibling(Edr *doc, Edr_Object *obj, Edr_Object **out) {
  if (out == nullptr || doc == nullptr) return edr_err::kBadArgument;
  *out = nullptr;
  DocReadLock lock(doc);
  long err = Edr_Obj_handleValid(doc, obj);
  if (err != 0 || obj == nullptr || obj->parent == nullptr) return err;
  Edr_Object *previous = nullptr;
  // There is no backward link, so the parent's list is walked up to obj, remembering the latest
  // DOM object. The cost grows with the position of obj, and a first child yields null.
  for (Edr_Object *c = edrGroupData(obj->parent)->firstChild; c != nullptr && c != obj; c = c->next)
    if (Edr_Internal_isDomObject(c)) previous = c;
  return handOut(doc, previous, out);
}

void Edr_Obj_getAncestorOfType(Edr *doc, Edr_Object *obj, uint32_t typeAtom, Edr_Object **out) {
  if (out == nullptr) return;
  *out = nullptr;
  if (doc == nullptr || obj == nullptr) return;
  DocReadLock lock(doc);
  // The error from handOut is dropped because the function returns nothing; a full count therefore
  // looks the same to the caller as no matching ancestor.
  handOut(doc, Edr_Object_getAncestorOfType(obj, typeAtom), out);
}

void Edr_Obj_getManagerOfType(Edr *doc, Edr_Object *obj, Edr_ManagerType kind, Edr_Object **out) {
  if (out == nullptr) return;
  *out = nullptr;
  if (doc == nullptr || obj == nullptr) return;
  DocReadLock lock(doc);
  handOut(doc, Edr_Object_getManagerOfType(obj, kind), out);
}

// ---------------------------------------------------------------------------------------------------------
// Predicates.

int Edr_Obj_isGroup(Edr *doc, Edr_Object *obj) { return predicate(doc, obj, Edr_ObjectType_Group); }
int Edr_Obj_isPath(Edr *doc, Edr_Object *obj) { return predicate(doc, obj, Edr_ObjectType_Path); }
int Edr_Obj_isText(Edr *doc, Edr_Object *obj) { return predicate(doc, obj, Edr_ObjectType_Text); }
int Edr_Obj_isView(Edr *doc, Edr_Object *obj) { return predicate(doc, obj, Edr_ObjectType_View); }
int Edr_Obj_isStyle(Edr *doc, Edr_Object *obj) { return predicate(doc, obj, Edr_ObjectType_Style); }
int Edr_Obj_isImage(Edr *doc, Edr_Object *obj) { return predicate(doc, obj, Edr_ObjectType_ImageUrl); }
int Edr_Obj_isCompactText(Edr *doc, Edr_Object *obj) { return predicate(doc, obj, Edr_ObjectType_CompactText); }
int Edr_Obj_isCompactPath(Edr *doc, Edr_Object *obj) { return predicate(doc, obj, Edr_ObjectType_CompactPath); }
int Edr_Obj_isCompactTable(Edr *doc, Edr_Object *obj) { return predicate(doc, obj, Edr_ObjectType_CompactTable); }
int Edr_Obj_isBitmap(Edr *doc, Edr_Object *obj) { return predicate(doc, obj, Edr_ObjectType_Bitmap); }

int Edr_Obj_isImageGroup(Edr *doc, Edr_Object *obj) {
  if (doc == nullptr || obj == nullptr) return 0;
  DocReadLock lock(doc);
  return Edr_Object_isImageGroup(obj);
}

// Counts any child, also one outside the DOM, so this can answer 1 for a group where
// Edr_Obj_getFirstChild finds nothing. Edr_Obj_countChildren counts the same way.
int Edr_Obj_isParent(Edr *doc, Edr_Object *obj) {
  if (doc == nullptr || obj == nullptr) return 0;
  DocReadLock lock(doc);
  return Edr_isParentObject(obj);
}

int Edr_Obj_countChildren(Edr *doc, Edr_Object *obj) {
  if (doc == nullptr || obj == nullptr) return 0;
  DocReadLock lock(doc);
  return Edr_Object_countChildren(obj);
}

int Edr_Obj_isAncestor(Edr *doc, Edr_Object *obj, Edr_Object *ancestor) {
  if (doc == nullptr || obj == nullptr) return 0;
  DocReadLock lock(doc);
  return Edr_Object_isAncestor(obj, ancestor);
}

// The root belongs to its own tree, because Edr_Object_isAncestor starts its comparison at the
// object itself. A document without a root answers 0.
int Edr_Obj_isInDocumentTree(Edr *doc, Edr_Object *obj) {
  if (doc == nullptr || obj == nullptr) return 0;
  DocReadLock lock(doc);
  return doc->root != nullptr && Edr_Object_isAncestor(obj, doc->root);
}

int Edr_Obj_hasParent(Edr *doc, Edr_Object *obj) {
  if (doc == nullptr || obj == nullptr) return 0;
  DocReadLock lock(doc);
  return obj->parent != nullptr;
}

// Only bit 0 of flag counts: 1 and 3 set the membership bit, 0 and 2 clear it. For a widget root
// Edr_Internal_isDomObject does not look at this bit but asks the widget service, so the call has
// no effect on that answer.
long Edr_Obj_setDomStatus(Edr *doc, Edr_Object *group, int flag) {
  if (doc == nullptr || group == nullptr) return edr_err::kBadArgument;
  long err = Edr_writeLockDocument(doc);
  if (err != 0) return err;
  if (edrIsGroup(group)) {
    if (flag & 1) {
      Edr_Object_setHeaderBits(group, edr_hdr::kDomMember);
    } else {
      Edr_Object_clearHeaderBits(group, edr_hdr::kDomMember);
    }
  } else {
    err = edr_err::kNotGroup;
  }
  Edr_writeUnlockDocument(doc);
  return err;
}

// Marks the objects that are in the subtree at the time of the call; one attached later does not
// inherit the bit from here. The write lock is held throughout, since the walk relies on links
// that must not move.
long Edr_Obj_excludeFromSearch(Edr *doc, Edr_Object *obj) {
  if (doc == nullptr || obj == nullptr) return edr_err::kBadArgument;
  long err = Edr_writeLockDocument(doc);
  if (err != 0) return err;
  // Preorder walk of the subtree without recursion; the object's own next link is not followed.
  Edr_Object *cur = obj;
  // Going down takes the first child; from a leaf the walk climbs until some object has a next
  // sibling. For obj with children A and B, and A1 below A, the order is obj, A, A1, then up to A
  // and across to B, then up to obj, where it ends. A childless obj ends after one round.
  while (cur != nullptr) {
    Edr_Object_setHeaderBits(cur, edr_hdr::kExcludedFromSearch);
    if (edrIsGroup(cur) && edrGroupData(cur)->firstChild != nullptr) {
      cur = edrGroupData(cur)->firstChild;
      continue;
    }
    while (cur != obj && cur->next == nullptr) cur = cur->parent;
    cur = cur == obj ? nullptr : cur->next;
  }
  Edr_writeUnlockDocument(doc);
  return 0;
}

int Edr_Obj_isExcludedFromSearch(Edr *doc, Edr_Object *obj) {
  if (doc == nullptr || obj == nullptr) return 0;
  DocReadLock lock(doc);
  return (Edr_Object_loadHeader(obj) & edr_hdr::kExcludedFromSearch) != 0;
}

// ---------------------------------------------------------------------------------------------------------
// The class word.

long Edr_Class_set(Edr *doc, int32_t bits) {
  if (doc == nullptr) return 0;
  long err = Edr_writeLockDocument(doc);
  if (err != 0) return err;
  Edr_Internal_Class_set(doc, bits);
  Edr_writeUnlockDocument(doc);
  return 0;
}

int Edr_Class_test(Edr *doc, int32_t bits) {
  if (doc == nullptr) return 0;
  DocReadLock lock(doc);
  return Edr_Internal_Class_test(doc, bits);
}

// The caller holds the write lock, as this is a plain read followed by a write. The first call
// replaces the kNotSet marker, since merging into it would mix the marker's own bits into the
// class; later calls only add, so a word of 1 given 4 becomes 5.
int32_t Edr_Internal_Class_set(Edr *doc, int32_t bits) {
  int32_t previous = doc->classWord;
  doc->classWord = previous == edr_class::kNotSet ? bits : (previous | bits);
  return previous;
}

// Asks for all the given bits together: with a word of 5, testing 4 answers 1, but testing 6
// answers 0 because bit 2 is missing. Testing 0 is always true.
int Edr_Internal_Class_test(const Edr *doc, int32_t bits) { return (doc->classWord & bits) == bits; }

// ---------------------------------------------------------------------------------------------------------
// Caller-locked accessors.

uint32_t Edr_getObjectType(const Edr_Object *obj) { return edrTypeOf(obj); }
uint32_t Edr_getManagerType(const Edr_Object *obj) {
  return (Edr_Object_loadHeader(obj) & edr_hdr::kManagerMask) >> edr_hdr::kManagerShift;
}
int Edr_isObjectChanged(const Edr_Object *obj) { return (Edr_Object_loadHeader(obj) & edr_hdr::kChanged) != 0; }
// The link readers dereference their argument directly, take no lock and raise no count, so the
// pointer they return may be used only while the caller keeps the tree locked.
Edr_Object *Edr_getParentObject(Edr_Object *obj) { return obj->parent; }
const Edr_Object *Edr_getConstParentObject(const Edr_Object *obj) { return obj->parent; }
Edr_Object *Edr_getNextObjectInGroup(Edr_Object *obj) { return obj->next; }
// The caller must already know that the object is a group; the payload is read as group data
// without a check, and the same holds for the last child.
Edr_Object *Edr_getFirstObjectInGroup(Edr_Object *group) { return edrGroupData(group)->firstChild; }
Edr_Object *Edr_getLastObjectInGroup(Edr_Object *group) { return edrGroupData(group)->lastChild; }

// Unlike Edr_Obj_getPreviousSibling this includes children outside the DOM. For a list A, B, C
// asked about C, the walk remembers A, then B, and stops; asked about A it returns null.
Edr_Object *Edr_getPreviousObjectInGroup(Edr_Object *obj) {
  if (obj->parent == nullptr) return nullptr;
  Edr_Object *previous = nullptr;
  for (Edr_Object *c = edrGroupData(obj->parent)->firstChild; c != nullptr && c != obj; c = c->next) previous = c;
  return previous;
}

int Edr_isParentObject(const Edr_Object *obj) { return edrIsGroup(obj) && edrGroupData(obj)->firstChild != nullptr; }

int Edr_Object_countChildren(const Edr_Object *obj) {
  if (!edrIsGroup(obj)) return 0;
  int n = 0;
  for (const Edr_Object *c = edrGroupData(obj)->firstChild; c != nullptr; c = c->next) n++;
  return n;
}

int Edr_Object_hasParent(const Edr_Object *obj) { return obj->parent != nullptr; }
int Edr_Object_isFirstChild(const Edr_Object *obj) {
  return obj->parent != nullptr && edrGroupData(obj->parent)->firstChild == obj;
}

// An object counts as its own ancestor here, so equal arguments give 1. A null ancestor gives 0.
int Edr_Object_isAncestor(const Edr_Object *obj, const Edr_Object *ancestor) {
  if (ancestor == nullptr) return 0;
  for (const Edr_Object *o = obj; o != nullptr; o = o->parent)
    if (o == ancestor) return 1;
  return 0;
}

// Starts at the parent, so the object's own group type is not considered. Each parent is read as
// group data without a check, which rests on the rule that only groups have children.
Edr_Object *Edr_Object_getAncestorOfType(Edr_Object *obj, uint32_t typeAtom) {
  for (Edr_Object *o = obj->parent; o != nullptr; o = o->parent)
    if (edrGroupData(o)->groupType == typeAtom) return o;
  return nullptr;
}

Edr_Object *Edr_Object_getManagerOfType(Edr_Object *obj, uint32_t kind) {
  // A group may be its own manager, so the search begins with the group itself; for any other kind
  // it begins at the parent.
  Edr_Object *o = edrIsGroup(obj) ? obj : obj->parent;
  for (; o != nullptr; o = o->parent)
    if (Edr_getManagerType(o) == kind) return o;
  return nullptr;
}

// Looks at the first child alone; an image further along the list does not make the group an image
// group.
int Edr_Object_isImageGroup(const Edr_Object *obj) {
  if (!edrIsGroup(obj)) return 0;
  const Edr_Object *first = edrGroupData(obj)->firstChild;
  return first != nullptr && edrTypeOf(first) == Edr_ObjectType_ImageUrl;
}

// Type and manager bits are compared in one step, so both must fit: a group with another manager
// fails, and so does an object of another type. Null answers 0.
int Edr_Object_isWidget(const Edr_Object *obj) {
  return obj != nullptr && (Edr_Object_loadHeader(obj) & edr_hdr::kTypeAndManagerMask) == edr_hdr::kWidgetRoot;
}

// Checks that each object on the way up to ancestor is the first child of its parent. Nothing is
// tested for visibility or for being a leaf. If the top of the tree comes before ancestor is met,
// the answer is 0; an object that is itself the ancestor answers 1.
int Edr_Object_isFirstVisibleLeaf(const Edr_Object *obj, const Edr_Object *ancestor) {
  for (const Edr_Object *o = obj; o != nullptr && o != ancestor; o = o->parent)
    if (o->parent == nullptr || edrGroupData(o->parent)->firstChild != o) return 0;
  return 1;
}

Edr_GroupData *Edr_getGroupData(Edr_Object *obj) { return obj != nullptr ? edrGroupData(obj) : nullptr; }
// The typed payload getters only cast the pointer and do not look at the object's kind, so the
// caller checks Edr_getObjectType or a predicate first.
Edr_TextData *Edr_getTextData(Edr_Object *obj) { return static_cast<Edr_TextData *>(Edr_Object_payload(obj)); }
void *Edr_getPathData(Edr_Object *obj) { return Edr_Object_payload(obj); }
Edr_ViewData *Edr_getViewData(Edr_Object *obj) { return static_cast<Edr_ViewData *>(Edr_Object_payload(obj)); }
Edr_Style_Property *Edr_getStyleData(Edr_Object *obj) {
  return static_cast<Edr_Style_Property *>(Edr_Object_payload(obj));
}
Edr_ImageUrlData *Edr_getImageUrlData(Edr_Object *obj) {
  return static_cast<Edr_ImageUrlData *>(Edr_Object_payload(obj));
}
Edr_CompactTextData *Edr_getCompactTextData(Edr_Object *obj) {
  return static_cast<Edr_CompactTextData *>(Edr_Object_payload(obj));
}
Edr_CompactPathData *Edr_getCompactPathData(Edr_Object *obj) {
  return static_cast<Edr_CompactPathData *>(Edr_Object_payload(obj));
}
Edr_CompactTableData *Edr_getCompactTableData(Edr_Object *obj) {
  return static_cast<Edr_CompactTableData *>(Edr_Object_payload(obj));
}
Edr_BitmapData *Edr_getBitmapData(Edr_Object *obj) { return static_cast<Edr_BitmapData *>(Edr_Object_payload(obj)); }

void *Edr_getObjectLayoutData(Edr *, Edr_Object *obj) { return edrIsGroup(obj) ? edrGroupData(obj)->layoutData : nullptr; }
// Silently ignored for anything but a group. The former pointer is overwritten and not freed, so
// whoever replaces it has to deal with the old data.
void Edr_setObjectLayoutData(Edr *, Edr_Object *obj, void *data) {
  if (edrIsGroup(obj)) edrGroupData(obj)->layoutData = data;
}

// Decides which objects the handle functions show as children and siblings. Widget roots are
// decided by the widget service, everything else by the kDomMember bit.
int Edr_Internal_isDomObject(const Edr_Object *obj) {
  if (Edr_Object_isWidget(obj)) {
    const Edr_WidgetServices *w = EDR_SERVICE(widget);
    const Widget *widget = static_cast<const Widget *>(edrGroupData(obj)->managerData);
    // Without widget data, or without a service able to answer, the widget is treated as outside
    // the DOM.
    return widget != nullptr && w != nullptr && w->isRoot != nullptr && w->isRoot(widget) != 0;
  }
  return (Edr_Object_loadHeader(obj) & edr_hdr::kDomMember) != 0;
}

Edr_Object *Edr_Internal_Obj_getFirstChild(Edr_Object *obj) {
  if (!edrIsGroup(obj)) return nullptr;
  Edr_Object *c = edrGroupData(obj)->firstChild;
  while (c != nullptr && !Edr_Internal_isDomObject(c)) c = c->next;
  return c;
}

// An object without a parent has no siblings, even when its next link is set, so that link is not
// followed.
Edr_Object *Edr_Internal_Obj_getNextSibling(Edr_Object *obj) {
  if (obj->parent == nullptr) return nullptr;
  Edr_Object *c = obj->next;
  while (c != nullptr && !Edr_Internal_isDomObject(c)) c = c->next;
  return c;
}

// ---------------------------------------------------------------------------------------------------------
// Document-level accessors.

Edr_Object *Edr_getRootGroup(Edr *doc) { return doc->root; }
int Edr_hasUnattachedObjects(Edr *doc) { return doc->unattached != nullptr; }
// A section is a direct child of the root. The separate test for a null parent matters when the
// document has no root: otherwise an unparented object would compare equal to it.
int Edr_Obj_Internal_isSection(Edr *doc, const Edr_Object *obj) {
  return obj != nullptr && obj->parent != nullptr && obj->parent == doc->root;
}
int Edr_Internal_isRootDocument(Edr *doc) { return doc->parent == nullptr; }
int32_t Edr_Internal_docType(Edr *doc) { return doc->docType; }
int Edr_Internal_isAutoDisplay(Edr *doc) { return doc->autoDisplay; }
// The flag is guarded by the manager's own mutex and not by the document lock.
void Edr_setDispmanRunning(Edr *doc, int flag) {
  Pal_Thread_doMutexLock(&doc->manager.mutex);
  doc->manager.displayRunning = flag;
  Pal_Thread_doMutexUnlock(&doc->manager.mutex);
}
Edr_StyleData *Edr_getDocStyleData(Edr *doc) { return doc->styleData; }
Ustrdict *Edr_Internal_getStringDictionary(Edr *doc) { return doc->dictionary; }
void *Edr_Internal_getDrawingInfo(Edr *doc) { return doc->drawingInfo; }
void Edr_Internal_setDrawingInfo(Edr *doc, void *drawingInfo) { doc->drawingInfo = drawingInfo; }
// Visits the group of one kind in each master page entry, skipping entries that have none, until
// the visitor returns non-zero. The kind indexes pageGroups directly, hence the limit to 0 through
// 3.
void Edr_Internal_forEachMasterPageGroup(Edr *doc, int32_t kind, Edr_MasterPageVisitFn visit, void *data) {
  if (kind < 0 || kind > 3 || visit == nullptr) return;
  for (Edr_MasterPageEntry *e = doc->masterPages; e != nullptr; e = e->next)
    if (e->pageGroups[kind] != nullptr && visit(e->pageGroups[kind], data) != 0) return;
}
// The first entry with this key decides; if it has no group of the wanted kind the result is null
// and the search does not go on.
Edr_Object *Edr_Internal_findMasterPageGroup(Edr *doc, uint32_t number, int32_t kind) {
  if (doc == nullptr || kind < 0 || kind > 3) return nullptr;
  for (Edr_MasterPageEntry *e = doc->masterPages; e != nullptr; e = e->next)
    if (e->key == number) return e->pageGroups[kind];
  return nullptr;
}
// Returns 0 even when there is no document or no visual part; the caller recognises that by a null
// *out.
long Edr_getVisualData(Edr *doc, Edr_VisualData **out) {
  if (out == nullptr) return edr_err::kBadArgument;
  *out = doc != nullptr && doc->visual != nullptr ? doc->visual->visualData : nullptr;
  return 0;
}
Layout_Context *Edr_getLayoutContext(Edr *doc) { return doc->visual != nullptr ? doc->visual->layoutContext : nullptr; }
int Edr_isWordmlDrmlDirect(Edr *doc) { return doc->wordmlDrmlDirect; }
void Edr_setWordmlDrmlDirect(Edr *doc, int flag) { doc->wordmlDrmlDirect = flag; }
int Edr_isOdt(Edr *doc) { return doc->isOdt; }
void Edr_setIsOdt(Edr *doc, int flag) { doc->isOdt = flag; }
int Edr_isCompliantLayout(Edr *doc) { return doc->layoutPolicy != 1; }
// Both conditions are needed: the paged bit in the class word and the document's own on-demand
// setting.
int Edr_Internal_getOnDemandLoading(Edr *doc) {
  return Edr_Internal_Class_test(doc, edr_class::kPaged) && doc->onDemandLoading != 0;
}
uint16_t Edr_Internal_treeChangeCounter(Edr *doc) { return doc->treeChangeCounter; }

Pal_Mutex *Edr_Internal_displayMutex(Edr *doc) { return &doc->displayMutex; }
// Gives out the address of the list head, not a copy, so the caller holds the mutex from
// Edr_Internal_displayMutex while reading or changing it.
void **Edr_Internal_displayUpdates(Edr *doc) { return &doc->displayUpdates; }

// A document without a parent always needs a display list. An embedded one needs it when display
// updates are registered, or else when it has a parent view and is not temporary.
int Edr_requiresDisplayList(Edr *doc) {
  if (doc->parent == nullptr) return 1;
  // The mutex covers only the look at displayUpdates; the result is kept in a local so the lock is
  // already dropped when the decision is made.
  Pal_Thread_doMutexLock(&doc->displayMutex);
  bool listeners = doc->displayUpdates != nullptr;
  Pal_Thread_doMutexUnlock(&doc->displayMutex);
  if (listeners) return 1;
  return doc->parentView != nullptr && doc->temporary == 0;
}

void Edr_notifyParentLayout(Edr *doc) {
  Edr *parent = nullptr;
  // The parent obtained here is given back through Edr_destroy at the end, so the notification has
  // to come before that call. Without a parent there is nothing to notify or give back.
  Edr_getParent(doc, &parent);
  if (parent == nullptr) return;
  edrNotifyManager(parent);
  Edr_destroy(parent);
}
