// Deep and shallow copies of objects within a document or into another, the copy of a group's own data,
// the normalisation of neighbouring runs and the list-item marker of a group's inline rule.
#include "edr/clone.h"

#include <cstring>

#include "document_internal.h"
#include "edr/groupdata.h"
#include "edr/groupstyle.h"
#include "edr/imageurl.h"
#include "edr/primitives.h"
#include "edr/privdata.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "edr/stylesheet.h"
#include "edr/text.h"
#include "edr/traverse.h"
#include "pal/list.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "services_internal.h"
#include "url/url.h"

namespace {

// Texts shorter than this many code units take their next neighbour's text.
constexpr int64_t kShortText = 512;
constexpr char16_t kParagraphSeparator = 0x2029;

struct CloneState {
  Edr_CloneCallback callback;
  void *data;
  // The claimed copy of the starting object. It is recorded even when a later step fails, so that
  // Edr_Obj_cloneCreate can give its handle back.
  Edr_Object *top;
};

// One object of the subtree being cloned, in walk order.
struct CloneEntry {
  // Holds a reference from the preparing walk until the end of deepClone, because the source's
  // lock is released in between.
  Edr_Object *source;
  size_t parent;  // the entry of the nearest enclosing group; the top entry names itself
  // Null until the entry's turn comes, and still null afterwards for a kind that is not cloned.
  Edr_Object *clone;
};

// Filled by one walk under the read lock and then worked through without it. The stack of open
// groups needs no capacity of its own, since a walk cannot be inside more groups than it has
// entries.
struct Preparation {
  CloneEntry *entries;
  size_t capacity;
  size_t count;
  size_t *open;  // entries of the groups whose subtrees the walk is in
  size_t depth;
};

// Lock order across two documents: the lower id first, the record's address breaking a tie.
bool locksFirst(const Edr *a, const Edr *b) {
  // A fixed order keeps two threads that clone in opposite directions between the same documents
  // from each holding the lock the other waits for.
  uint32_t ia = Edr_getId(a), ib = Edr_getId(b);
  if (ia != ib) return ia < ib;
  return reinterpret_cast<uintptr_t>(a) < reinterpret_cast<uintptr_t>(b);
}

// The target's write lock and the source's read lock (one write lock for one document), taken in document
// order and given back in reverse.
class CloneLocks {
 public:
  CloneLocks(Edr *source, Edr *target) : source_(source), target_(target) {
    // One document gets a single write lock, which covers reading too; taking its read lock as
    // well could make the thread wait for itself.
    if (source == target) {
      err_ = Edr_writeLockDocument(target);
      held_ = err_ == 0;
      return;
    }
    if (locksFirst(source, target)) {
      Edr_readLockDocument(source);
      err_ = Edr_writeLockDocument(target);
      // Only the write lock can report failure. The read lock already taken has to go back here,
      // because the destructor does nothing when held_ is false.
      if (err_ != 0) Edr_readUnlockDocument(source);
    } else {
      err_ = Edr_writeLockDocument(target);
      if (err_ == 0) Edr_readLockDocument(source);
    }
    held_ = err_ == 0;
  }
  ~CloneLocks() {
    // After a failed lock there is nothing to give back. Otherwise the order is worked out again
    // from the ids, which must not change while the locks are held.
    if (!held_) return;
    if (source_ == target_) {
      Edr_writeUnlockDocument(target_);
    } else if (locksFirst(source_, target_)) {
      Edr_writeUnlockDocument(target_);
      Edr_readUnlockDocument(source_);
    } else {
      Edr_readUnlockDocument(source_);
      Edr_writeUnlockDocument(target_);
    }
  }
  // A copy would release the same locks a second time.
  CloneLocks(const CloneLocks &) = delete;
  CloneLocks &operator=(const CloneLocks &) = delete;
  // Must be checked before either document is touched; the constructor has no other way to report
  // a lock it did not get.
  long error() const { return err_; }

 private:
  Edr *source_;
  Edr *target_;
  long err_ = 0;
  bool held_ = false;
};

long cloneGroup(Edr *sourceDoc, Edr_Object *obj, Edr_Object *parent, int32_t position, Edr *targetDoc,
                Edr_Object **out) {
  uint32_t type = 0;
  {
    // The lock covers only the read of the type. It is gone before the primitive runs, because the
    // primitive takes the target's lock itself and the target may be this same document.
    DocReadLock lock(sourceDoc);
    type = edrGroupData(obj)->groupType;
  }
  long err = Edr_Primitive_group(targetDoc, parent, position, type, out);
  if (err != 0) return err;
  // Edr_Internal_Obj_clone takes no locks, so both documents are held for it here. If it fails,
  // the new group is already in out and the caller still has to release it.
  CloneLocks locks(sourceDoc, targetDoc);
  if ((err = locks.error()) != 0) return err;
  return Edr_Internal_Obj_clone(sourceDoc, obj, targetDoc, *out);
}

long clonePath(Edr *sourceDoc, Edr_Object *obj, Edr_Object *parent, int32_t position, Edr *targetDoc,
               Edr_Object **out) {
  const Edr_GraphicsServices *g = EDR_SERVICE(graphics);
  // Paths can be copied only through the graphics service, so without it the clone fails instead
  // of leaving the shape out.
  if (g == nullptr || g->pathCopy == nullptr) return edr_err::kBadState;
  Wasp_Path *copy = nullptr;
  {
    DocReadLock lock(sourceDoc);
    // The path is copied under the source's lock and inserted after that lock is released, the
    // same two stages the other kinds use.
    copy = g->pathCopy(static_cast<const Wasp_Path *>(Edr_getPathData(obj)));
  }
  // A shape that cannot be copied fails the clone rather than vanishing from it.
  if (copy == nullptr) return edr_err::kNoMemory;
  return Edr_Primitive_path(targetDoc, parent, position, out, copy);
}

long cloneText(Edr *sourceDoc, Edr_Object *obj, Edr_Object *parent, int32_t position, Edr *targetDoc,
               Edr_Object **out) {
  pal::MemPtr<char16_t> copy;
  size_t count = 0;
  {
    DocReadLock lock(sourceDoc);
    const Edr_TextData *t = Edr_getTextData(obj);
    // A negative count is treated as an empty text.
    count = t->count > 0 ? static_cast<size_t>(t->count) : 0;
    // One extra unit holds the terminator: five characters need six units, or 12 bytes. The extra
    // unit also keeps an empty text from asking for zero bytes.
    copy.reset(static_cast<char16_t *>(Pal_Mem_malloc((count + 1) * sizeof(char16_t))));
    if (!copy) return edr_err::kNoMemory;
    if (count > 0) std::memcpy(copy.get(), t->characters, count * sizeof(char16_t));
    copy.get()[count] = 0;
  }
  // The terminator is not part of the count. The local copy is freed on return, so the primitive
  // works from it only during the call.
  return Edr_Primitive_text(targetDoc, parent, position, out, copy.get(), count);
}

long cloneStyle(Edr *sourceDoc, Edr_Object *obj, Edr_Object *parent, int32_t position, Edr *targetDoc,
                Edr_Object **out) {
  Edr_Style_Property property;
  Edr_Style_initialiseProperty(&property);
  {
    DocReadLock lock(sourceDoc);
    if (long err = Edr_Style_copyProperty(&property, Edr_getStyleData(obj)); err != 0) return err;
  }
  long err = Edr_Primitive_style(targetDoc, parent, position, out, &property);
  // The primitive does not take the property over, so it is destroyed here whether the insertion
  // worked or not.
  Edr_Style_destroyProperty(&property);
  return err;
}

long cloneImageUrl(Edr *sourceDoc, Edr_Object *obj, Edr_Object *parent, int32_t position, Edr *targetDoc,
                   Edr_Object **out) {
  bool hasSource = false;
  int64_t wide1 = 0, wide2 = 0;
  Image *image = nullptr;
  long err = 0;
  {
    DocReadLock lock(sourceDoc);
    Edr_ImageUrlData *iu = Edr_getImageUrlData(obj);
    // Decides between two ways of cloning: an image with a source is inserted again by its URL,
    // one without gets a new image made from the existing one.
    hasSource = iu->source != nullptr;
    wide1 = iu->wide1;
    wide2 = iu->wide2;
    if (!hasSource) {
      const Edr_ImageServices *img = EDR_SERVICE(image);
      if (img == nullptr || img->createFromImage == nullptr) return edr_err::kBadState;
      err = img->createFromImage(iu->image, &image);
    }
  }
  if (err != 0) return err;
  if (!hasSource) return Edr_Primitive_imageHandle(targetDoc, parent, position, out, image);
  Url *url = nullptr;
  int32_t resolution = 0, width = 0, height = 0, flags = 0;
  // Runs after the lock is released, like the primitives. The two wide values do not come from
  // this call but were read from the record above.
  err = Edr_Obj_getImageUrlAttrs(sourceDoc, nullptr, obj, &url, nullptr, &resolution, &width, &height, &flags, nullptr);
  // Success without a URL is reported as lack of memory, so that the primitive is not called with
  // null.
  if (err == 0 && url == nullptr) err = edr_err::kNoMemory;
  if (err == 0)
    err = Edr_Primitive_imageUrl(targetDoc, parent, position, out, url, resolution, wide1, wide2, width, height, flags);
  // Reached with and without an error; the URL obtained above remains this method's to destroy.
  Url_destroy(url);
  return err;
}

long cloneCompactPath(Edr *sourceDoc, Edr_Object *obj, Edr_Object *parent, int32_t position, Edr *targetDoc,
                      Edr_Object **out) {
  pal::MemPtr<uint32_t> words;
  int32_t count = 0;
  {
    DocReadLock lock(sourceDoc);
    Edr_CompactPathShared *shared = Edr_getCompactPathData(obj)->shared;
    // A missing shared path and one with no words both become a count of 0, and the primitive is
    // then called with null words.
    count = shared != nullptr && shared->wordCount > 0 ? shared->wordCount : 0;
    if (count > 0) {
      words.reset(static_cast<uint32_t *>(Pal_Mem_malloc(static_cast<size_t>(count) * sizeof(uint32_t))));
      if (!words) return edr_err::kNoMemory;
      // A private copy of the words lets the source's lock go before the target is changed.
      std::memcpy(words.get(), Edr_CompactPath_words(shared), static_cast<size_t>(count) * sizeof(uint32_t));
    }
  }
  long err = Edr_Primitive_compactPath(targetDoc, parent, position, out, words.get(), count);
  // The clone owns its shared path alone; the extra use handed out with it goes back at once.
  if (err == 0 && *out != nullptr) Edr_compactPath_refChange(targetDoc, *out, -1);
  return err;
}

// Clones one object as the last child of the parent (unattached without one) and runs the callback, also
// for the kinds that are not cloned. The clone comes back claimed, also when the callback fails.
long cloneNode(Edr *sourceDoc, Edr_Object *obj, Edr_Object *parent, CloneState *state, Edr *targetDoc,
               Edr_Object **out) {
  *out = nullptr;
  // Without a parent the copy hangs nowhere in the tree, and its handle is what the caller of the
  // clone receives.
  int32_t position = parent != nullptr ? Edr_InsertPosition_LastChild : Edr_InsertPosition_Unattached;
  long err = 0;
  switch (edrTypeOf(obj)) {
    case Edr_ObjectType_Group:
      err = cloneGroup(sourceDoc, obj, parent, position, targetDoc, out);
      break;
    case Edr_ObjectType_Path:
      err = clonePath(sourceDoc, obj, parent, position, targetDoc, out);
      break;
    case Edr_ObjectType_Text:
      err = cloneText(sourceDoc, obj, parent, position, targetDoc, out);
      break;
    case Edr_ObjectType_Style:
      err = cloneStyle(sourceDoc, obj, parent, position, targetDoc, out);
      break;
    case Edr_ObjectType_ImageUrl:
      err = cloneImageUrl(sourceDoc, obj, parent, position, targetDoc, out);
      break;
    case Edr_ObjectType_CompactPath:
      err = cloneCompactPath(sourceDoc, obj, parent, position, targetDoc, out);
      break;
    default:
      // Views, compact texts, compact tables and bitmaps hold what a copy cannot share.
      break;
  }
  // A top copy made before a failure is the caller's to give back like any other.
  if (parent == nullptr && *out != nullptr) state->top = *out;
  if (err != 0) return err;
  // The callback may get a null clone, for a kind that is not copied, and must allow for it. Its
  // error ends the whole clone, although the object was copied.
  if (state->callback != nullptr) err = state->callback(sourceDoc, obj, targetDoc, *out, state->data);
  return err;
}

// Counts the objects so that the arrays can be allocated once; the second walk must visit the same
// ones under the same lock.
long countClonesPreCallback(Edr *, Edr_Object *, int *, int *, void *data) {
  ++*static_cast<size_t *>(data);
  return 0;
}

long clonePreparePreCallback(Edr *doc, Edr_Object *obj, int *stop, int *, void *data) {
  auto *p = static_cast<Preparation *>(data);
  // The tree cannot change under the read lock; a count that disagrees ends the walk all the same.
  if (p->count >= p->capacity) {
    *stop = 1;
    return 0;
  }
  // Keeps the object alive after the read lock is released. The entry is counted only once the
  // claim succeeded, so the clean-up releases exactly what was claimed.
  if (long err = Edr_Object_claimReference(doc, obj); err != 0) return err;
  size_t index = p->count++;
  // The parent is read before the group itself is pushed. For group A holding text B and group C,
  // with D inside C, the entries are A, B, C, D and their parents 0, 0, 0 and 2.
  p->entries[index] = CloneEntry{obj, p->depth > 0 ? p->open[p->depth - 1] : index, nullptr};
  if (edrIsGroup(obj)) p->open[p->depth++] = index;
  return 0;
}

long clonePreparePostCallback(Edr *, Edr_Object *obj, int *, void *data) {
  auto *p = static_cast<Preparation *>(data);
  // Only groups were pushed, so only groups are popped. The depth test covers a group the first
  // callback did not enter.
  if (edrIsGroup(obj) && p->depth > 0) p->depth--;
  return 0;
}

// Works in three stages: count and record the subtree under the source's read lock, clone entry by
// entry without it, then release the references. Cloning during the walk would mean changing a
// document that is locked for reading.
long deepClone(Edr *sourceDoc, Edr_Object *obj, CloneState *state, Edr *targetDoc) {
  Preparation p{};
  long err = 0;
  {
    DocReadLock lock(sourceDoc);
    if ((err = Edr_Obj_handleValid(sourceDoc, obj)) != 0) return err;
    size_t count = 0;
    err = Edr_Internal_iterate(sourceDoc, countClonesPreCallback, nullptr, 0, 0, &count, nullptr, obj);
    if (err != 0) return err;
    // Checks the product before it can wrap around. An entry is larger than an index, so the limit
    // also covers the second array.
    if (count == 0 || count > SIZE_MAX / sizeof(CloneEntry)) return edr_err::kNoMemory;
    p.entries = static_cast<CloneEntry *>(Pal_Mem_malloc(count * sizeof(CloneEntry)));
    p.open = static_cast<size_t *>(Pal_Mem_malloc(count * sizeof(size_t)));
    p.capacity = count;
    if (p.entries == nullptr || p.open == nullptr) {
      err = edr_err::kNoMemory;
    } else {
      err = Edr_Internal_iterate(sourceDoc, clonePreparePreCallback, clonePreparePostCallback, 0, 0, &p, nullptr, obj);
    }
  }
  // Without the lock: each clone takes the locks its primitive and the group copy need.
  for (size_t i = 0; i < p.count && err == 0; i++) {
    // The walk records a group before its contents, so a parent's clone is already in its entry
    // when the child needs it.
    CloneEntry &e = p.entries[i];
    Edr_Object *parent = e.parent == i ? nullptr : p.entries[e.parent].clone;
    // Objects below something that was not cloned are passed over, without the callback. Their own
    // clone stays null, which carries the skip down to whatever lies under them.
    if (e.parent != i && parent == nullptr) continue;
    err = cloneNode(sourceDoc, e.source, parent, state, targetDoc, &e.clone);
  }
  // Runs after errors too and goes up to count, not capacity: the entries past count were never
  // filled in.
  for (size_t i = 0; i < p.count; i++) {
    Edr_Object_releaseReference(sourceDoc, p.entries[i].source);
    // The children live in their parents now; only the top clone's handle goes to the caller.
    if (i != 0 && p.entries[i].clone != nullptr) Edr_Obj_releaseHandle(targetDoc, p.entries[i].clone);
  }
  Pal_Mem_free(p.entries);
  Pal_Mem_free(p.open);
  return err;
}

// ---- The group's own data ----

long cloneCustomProperties(Edr *targetDoc, Edr_Object *target, const List *list) {
  if (list == nullptr) return 0;
  for (List_Item *i = list->head; i != nullptr; i = List_getNext(list, i)) {
    const auto *item = static_cast<const Edr_AttributeItem *>(List_getData(i));
    // Only named items of kind 0 are carried over; the others are skipped without an error.
    if (item == nullptr || item->kind != 0 || item->name == nullptr) continue;
    if (long err = Edr_setPropertyValueXInternal(targetDoc, target, item); err != 0) return err;
  }
  return 0;
}

long cloneRules(Edr *targetDoc, Edr_Object *target, const Edr_GroupOptional *from) {
  // Stops early only if neither side has optional data. If just the target has some, the method
  // goes on with three null rules, which clears the target's.
  if (from == nullptr && edrGroupData(target)->extras == nullptr) return 0;
  if (long err = Edr_Object_createGroupOptional(target); err != 0) return err;
  Edr_StyleRule *copies[3] = {};
  const Edr_StyleRule *rules[3] = {from ? from->attributeRule : nullptr, from ? from->attributeStyleRule : nullptr,
                                   from ? from->inlineStyleRule : nullptr};
  // All copies are made before the target's rules are touched, so running out of memory here
  // leaves them as they were.
  for (int k = 0; k < 3; k++) {
    if (rules[k] == nullptr) continue;
    if (long err = Edr_StyleRule_copy(&copies[k], rules[k]); err != 0) {
      for (Edr_StyleRule *c : copies) Edr_StyleRule_destroy(c);
      return err;
    }
  }
  Edr_GroupOptional *x = edrGroupData(target)->extras;
  // This rule is replaced by hand, so the old one has to be destroyed and the change marked in the
  // header. The other two go through the setter.
  Edr_StyleRule_destroy(x->attributeRule);
  x->attributeRule = copies[0];
  Edr_Object_setHeaderBits(target, edr_hdr::kChanged);
  long err = Edr_Internal_Obj_setGroupStyleRule(targetDoc, target, edr_groupstyle::kAttributeStyleRule, copies[1]);
  if (err != 0) {
    // The third copy has not been handed to the setter yet, so it is still to be destroyed here.
    Edr_StyleRule_destroy(copies[2]);
    return err;
  }
  return Edr_Internal_Obj_setGroupStyleRule(targetDoc, target, edr_groupstyle::kInlineStyleRule, copies[2]);
}

long cloneStyleNames(Edr *sourceDoc, Edr_Object *source, Edr *targetDoc, Edr_Object *target) {
  uint32_t *atoms = nullptr;
  size_t count = 0;
  long err = Edr_Internal_Obj_getGroupStyles(sourceDoc, source, &atoms, &count);
  if (err != 0) return err;
  pal::MemPtr<uint32_t> owned(atoms);
  // With no names on either side there is nothing to do. If only the target has names, the call at
  // the end replaces them with none.
  if (atoms == nullptr && edrGroupData(target)->styleNames == nullptr) return 0;
  // Within one document the names already refer to the right rules, so only a copy across
  // documents has to bring them along.
  if (atoms != nullptr && sourceDoc != targetDoc) {
    // The rules that give the names their meaning go with them.
    for (size_t i = 0; i < count && atoms[i] != 0; i++) {
      Edr_StyleRule *found = nullptr;
      if ((err = Edr_StyleSheet_Internal_findBySelector(sourceDoc, atoms[i], nullptr, &found)) != 0) return err;
      // A name without a rule keeps its atom and stays in the list.
      if (found == nullptr) continue;
      Edr_StyleRule *copy = nullptr;
      if ((err = Edr_StyleRule_copy(&copy, found)) != 0) return err;
      uint32_t atom = atoms[i];
      if ((err = Edr_StyleSheet_addRuleUnique(targetDoc, &copy, &atom)) != 0) return err;
      // The target may file the rule under another name, and the group must then use that one.
      // This changes only the local list, not the source's.
      if (atom != 0) atoms[i] = atom;
    }
  }
  return Edr_Internal_Obj_setGroupStyles(targetDoc, target, atoms, count);
}

long cloneHandlers(Edr_Object *target, const Edr_GroupOptional *from) {
  const auto *list = from != nullptr ? static_cast<const Edr_EventHandlerNode *>(from->eventHandlers) : nullptr;
  // A source without handlers leaves those of the target in place; they are replaced only when the
  // source has a list.
  if (list == nullptr) return 0;
  Edr_EventHandlerNode *head = nullptr;
  // Points at the link to fill next, so nodes are appended in source order with no special case
  // for the first.
  Edr_EventHandlerNode **tail = &head;
  for (const Edr_EventHandlerNode *h = list; h != nullptr; h = h->next) {
    if (h->text == nullptr) continue;
    auto *node = static_cast<Edr_EventHandlerNode *>(Pal_Mem_calloc(1, sizeof(Edr_EventHandlerNode)));
    if (node != nullptr) node->text = ustrdup(h->text);
    if (node == nullptr || node->text == nullptr) {
      // The failed node is not linked yet and has no text, so it is freed separately from the
      // nodes already in the list.
      Pal_Mem_free(node);
      Edr_Internal_freeEventHandlers(head);
      return edr_err::kNoMemory;
    }
    node->type = h->type;
    node->capture = h->capture;
    node->listenerId = h->listenerId;
    node->dynamicId = h->dynamicId;
    *tail = node;
    tail = &node->next;
  }
  // The new list is complete before the target is changed, so a failure up to here leaves the old
  // handlers in force.
  if (long err = Edr_Object_createGroupOptional(target); err != 0) {
    Edr_Internal_freeEventHandlers(head);
    return err;
  }
  Edr_GroupOptional *x = edrGroupData(target)->extras;
  Edr_Internal_freeEventHandlers(static_cast<Edr_EventHandlerNode *>(x->eventHandlers));
  x->eventHandlers = head;
  return 0;
}

// ---- Normalising ----

bool blocksMerge(Edr_Object *first) {
  if (first == nullptr) return false;
  switch (edrTypeOf(first)) {
    case Edr_ObjectType_Group:
    case Edr_ObjectType_Style:
      return true;
    case Edr_ObjectType_Text: {
      const Edr_TextData *t = Edr_getTextData(first);
      return t->count == 1 && t->characters[0] == kParagraphSeparator;
    }
    default:
      return false;
  }
}

bool sameStyleNames(const uint32_t *a, const uint32_t *b) {
  // Two missing lists are the same, but a missing list and a present one are not, even if the
  // latter is empty.
  if (a == nullptr || b == nullptr) return a == b;
  size_t i = 0;
  for (; a[i] != 0 && b[i] != 0; i++)
    if (a[i] != b[i]) return false;
  // The loop ends at the shorter list's terminator. Comparing {5, 7, 0} with {5, 0} stops at index
  // 1, where 7 against 0 tells them apart.
  return a[i] == b[i];
}

// The result of the lookup is ignored and the atom starts at 0, so a group without the string
// compares equal to another without it.
uint32_t groupString(Edr *doc, Edr_Object *group, int which) {
  uint32_t atom = 0;
  Edr_Internal_Obj_getGroupString(doc, group, which, &atom);
  return atom;
}

// Claims the object and destroys it: it goes to the unattached list for the purge.
long destroyMerged(Edr *doc, Edr_Object *obj) {
  if (long err = Edr_Object_claimReference(doc, obj); err != 0) return err;
  return Edr_Obj_destroyInternal(doc, obj, 0);
}

// Compares each child with its next sibling. After a merge the same child is compared again with
// its new neighbour, so a whole run collapses into its first member. The caller must hold the
// write lock.
long normaliseInternal(Edr *doc, Edr_Object *group) {
  Edr_Object *q = Edr_Internal_Obj_getFirstChild(group);
  while (q != nullptr) {
    Edr_Object *n = Edr_Internal_Obj_getNextSibling(q);
    if (n == nullptr) return 0;
    uint32_t qt = edrTypeOf(q), nt = edrTypeOf(n);
    if (qt == Edr_ObjectType_Text && nt == Edr_ObjectType_Text) {
      // Bounds how much one text gathers. Lengths 300, 300 and 10 become 600 and 10: the first two
      // join, and at 600 the text takes no more.
      if (Edr_getTextData(q)->count >= kShortText) {
        q = n;
        continue;
      }
      const Edr_TextData *t = Edr_getTextData(n);
      long err = Edr_Obj_Internal_editText(doc, q, -1, 0, t->characters, static_cast<size_t>(t->count));
      // The neighbour goes only after its characters are in the first text; the other order would
      // read from a destroyed object.
      if (err == 0) err = destroyMerged(doc, n);
      if (err != 0) return err;
      continue;
    }
    if (qt != Edr_ObjectType_Group || nt != Edr_ObjectType_Group) {
      q = n;
      continue;
    }
    Edr_GroupData *qg = edrGroupData(q);
    Edr_GroupData *ng = edrGroupData(n);
    bool alike = qg->groupType == ng->groupType && groupString(doc, q, 0) == groupString(doc, n, 0) &&
                 groupString(doc, q, 1) == groupString(doc, n, 1);
    if (alike && !blocksMerge(Edr_Internal_Obj_getFirstChild(q)) && !blocksMerge(Edr_Internal_Obj_getFirstChild(n))) {
      // Inline rules are compared by address, not by content, so two equal but separate rules keep
      // the groups apart. So does optional data on only one side.
      bool sameInline = (qg->extras == nullptr && ng->extras == nullptr) ||
                        (qg->extras != nullptr && ng->extras != nullptr &&
                         qg->extras->inlineStyleRule == ng->extras->inlineStyleRule);
      if (sameInline && sameStyleNames(qg->styleNames, ng->styleNames)) {
        long err = 0;
        Edr_Object *first = Edr_Internal_Obj_getFirstChild(n);
        if (first != nullptr)
          err = Edr_insertObjectInternal(doc, q, Edr_InsertPosition_LastChild, first, ng->lastChild, 0, nullptr);
        if (err == 0) err = destroyMerged(doc, n);
        // Joining puts the old last child next to the first one moved in, and these may now merge
        // in turn.
        if (err == 0) err = normaliseInternal(doc, q);
        if (err != 0) return err;
        continue;
      }
    }
    // A group that is not merged with its neighbour has its own children normalised before the
    // walk moves on.
    if (long err = normaliseInternal(doc, q); err != 0) return err;
    q = n;
  }
  return 0;
}

// ---- List markers ----

long removeProperty(Edr_StyleRule *rule, int32_t id) {
  // A group may have no inline rule, so null counts as having nothing to remove. This is what lets
  // dropListItem be called without a test.
  if (rule == nullptr) return 0;
  int removed = 0;
  return Edr_StyleRule_removeProperty(rule, id, &removed);
}

// Replaces the rule's string property with a copy of the text.
long setString(Edr_StyleRule *rule, int32_t id, const char16_t *text) {
  if (long err = removeProperty(rule, id); err != 0) return err;
  Edr_Style_Property p;
  Edr_Style_initialiseProperty(&p);
  // The property only borrows the caller's text for the call, hence the cast and the missing
  // destroy: destroying it would free text that belongs to the caller.
  Edr_Style_setPropertyString(&p, id, const_cast<char16_t *>(text), static_cast<int64_t>(ustrlen(text)));
  return Edr_StyleRule_addProperty(rule, &p);
}

// The two properties make a list item together, so they are removed together. Display goes
// whatever its value is.
long dropListItem(Edr_StyleRule *rule) {
  long err = removeProperty(rule, Edr_Style_PropertyType_Display);
  if (err == 0) err = removeProperty(rule, Edr_Style_PropertyType_ListStyleType);
  return err;
}

long buildMarker(Edr_StyleRule **inlineRule, Edr_StyleRule *marker, const char16_t *content,
                 const char16_t *fontFamily) {
  // A null argument means the property is to go, not that it is to stay as it is.
  long err = content != nullptr ? setString(marker, Edr_Style_PropertyType_Content, content)
                                : removeProperty(marker, Edr_Style_PropertyType_Content);
  if (err == 0)
    err = fontFamily != nullptr ? setString(marker, Edr_Style_PropertyType_FontFamily, fontFamily)
                                : removeProperty(marker, Edr_Style_PropertyType_FontFamily);
  if (err != 0) return err;
  // A marker with nothing left in it means the group is no longer a list item, and no inline rule
  // is created just to say so.
  if (Edr_StyleRule_isEmpty(marker)) return dropListItem(*inlineRule);
  if (*inlineRule == nullptr && (err = Edr_StyleRule_create(inlineRule)) != 0) return err;
  Edr_Style_Property display;
  Edr_Style_initialiseProperty(&display);
  Edr_Style_setPropertyType(&display, Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_ListItem);
  Edr_Style_Property type;
  Edr_Style_initialiseProperty(&type);
  Edr_Style_setPropertyRule(&type, Edr_Style_PropertyType_ListStyleType, marker);
  // The old pair is removed before the new one is added, so the rule does not end up with two of
  // either.
  err = dropListItem(*inlineRule);
  // Both copy what they are given.
  if (err == 0) err = Edr_StyleRule_addProperty(*inlineRule, &display);
  if (err == 0) err = Edr_StyleRule_addProperty(*inlineRule, &type);
  return err;
}

}  // namespace

void Edr_Internal_freeEventHandlers(Edr_EventHandlerNode *list) {
  while (list != nullptr) {
    // Read before the node is freed, since the link lies inside it.
    Edr_EventHandlerNode *next = list->next;
    Pal_Mem_free(list->text);
    Pal_Mem_free(list);
    list = next;
  }
}

long Edr_Obj_cloneCreate(Edr *sourceDoc, Edr_Object *object, int deep, Edr_CloneCallback callback, void *callbackData,
                         Edr *targetDoc, Edr_Object **clone) {
  if (clone != nullptr) *clone = nullptr;
  if (sourceDoc == nullptr || targetDoc == nullptr || clone == nullptr) return edr_err::kBadArgument;
  if (object == nullptr) return edr_err::kDeadHandle;
  CloneState state{callback, callbackData, nullptr};
  long err = 0;
  if (deep) {
    err = deepClone(sourceDoc, object, &state, targetDoc);
  } else {
    {
      DocReadLock lock(sourceDoc);
      // Cloning takes and releases locks several times, so the reference, not a lock, keeps the
      // source alive throughout.
      err = Edr_Object_claimReference(sourceDoc, object);
    }
    if (err != 0) return err;
    Edr_Object *made = nullptr;
    err = cloneNode(sourceDoc, object, nullptr, &state, targetDoc, &made);
    // A copy made without a parent is normally the recorded top, whose handle goes to the caller.
    // Only a different one would be released here.
    if (made != nullptr && made != state.top) Edr_Obj_releaseHandle(targetDoc, made);
    Edr_Object_releaseReference(sourceDoc, object);
  }
  if (err != 0) {
    // Unattached and unheld, the partial copy goes with the next purge.
    if (state.top != nullptr) Edr_Obj_releaseHandle(targetDoc, state.top);
    return err;
  }
  // Kinds that cloneNode does not copy end without an error and without a clone; this code tells
  // the caller so instead of a success with null.
  if (state.top == nullptr) return edr_err::kNothingCloned;
  *clone = state.top;
  return 0;
}

// Copies a group's own data but not its children. It takes no locks: the caller holds the write
// lock of the target and at least the read lock of the source. A failure part of the way leaves
// what was already copied.
long Edr_Internal_Obj_clone(Edr *sourceDoc, Edr_Object *source, Edr *targetDoc, Edr_Object *target) {
  if (source == nullptr || target == nullptr) return edr_err::kDeadHandle;
  long err = Edr_Obj_groupValid(sourceDoc, source);
  if (err == 0) err = Edr_Obj_groupValid(targetDoc, target);
  if (err != 0) return err;

  // The kind only: a manager's record belongs to the group that made it, and a widget to its own tree.
  uint32_t kind = Edr_getManagerType(source);
  if (kind == Edr_ManagerType_Widget) kind = Edr_ManagerType_None;
  // Only the manager bits are replaced; the rest of the target's header describes the target
  // itself and must stay.
  Edr_Object_storeHeader(target, (Edr_Object_loadHeader(target) & ~edr_hdr::kManagerMask) |
                                     ((kind << edr_hdr::kManagerShift) & edr_hdr::kManagerMask));

  if ((err = Edr_Obj_clonePrivData(sourceDoc, source, targetDoc, target)) != 0) return err;
  const Edr_GroupOptional *from = edrGroupData(source)->extras;
  if (from != nullptr) {
    if ((err = cloneCustomProperties(targetDoc, target, from->customAttributes)) != 0) return err;
    if ((err = cloneCustomProperties(targetDoc, target, from->fullPropertyList)) != 0) return err;
  }
  if ((err = cloneRules(targetDoc, target, from)) != 0) return err;
  if ((err = cloneStyleNames(sourceDoc, source, targetDoc, target)) != 0) return err;
  // Both strings are set even when the source has none, so an atom of 0 replaces whatever the
  // target had.
  for (int which = 0; which < 2; which++) {
    uint32_t atom = 0;
    Edr_Internal_Obj_getGroupString(sourceDoc, source, which, &atom);
    if ((err = Edr_Internal_Obj_setGroupString(targetDoc, target, which, atom)) != 0) return err;
  }
  // Read only now, because cloneRules may have just created the target's optional data.
  const Edr_GroupOptional *to = edrGroupData(target)->extras;
  // Besides copying a link, this passes on a null one if the target has a link to lose. With a
  // link on neither side the call is skipped.
  if (from != nullptr && (from->hyperlink != nullptr || (to != nullptr && to->hyperlink != nullptr))) {
    if ((err = Edr_Internal_Obj_setHyperlink(targetDoc, target, from->hyperlink, from->hyperlinkFlags)) != 0)
      return err;
  }
  if (from != nullptr && from->target != 0 &&
      (err = Edr_Internal_Obj_setGroupTarget(targetDoc, target, from->target)) != 0)
    return err;
  return cloneHandlers(target, from);
}

long Edr_Obj_clone(Edr *doc, Edr_Object *source, Edr_Object *target) {
  if (doc == nullptr) return edr_err::kBadArgument;
  long err = 0;
  {
    DocWriteLock lock(doc);
    if ((err = lock.error()) != 0) return err;
    err = Edr_Internal_Obj_clone(doc, source, doc, target);
  }
  // Sent after the block has released the write lock, and only on success.
  if (err == 0) edrNotifyManager(doc);
  return err;
}

long Edr_Obj_normalise(Edr *doc, Edr_Object *group) {
  if (doc == nullptr) return edr_err::kBadArgument;
  long err = 0;
  {
    DocWriteLock lock(doc);
    if ((err = lock.error()) != 0) return err;
    // Null stands for the whole document. The root is read under the lock so that it cannot change
    // in between.
    if (group == nullptr) group = doc->root;
    err = Edr_Obj_groupValid(doc, group);
    if (err == 0 && group != nullptr) err = normaliseInternal(doc, group);
  }
  if (err == 0) edrNotifyManager(doc);
  return err;
}

long Edr_Obj_modifyList(Edr *doc, Edr_Object *group, const char16_t *content, const char16_t *fontFamily,
                        const void *other) {
  Edr_StyleRule *inlineRule = nullptr;
  // The rule that comes back is this method's own: it is edited freely, destroyed on failure, and
  // reaches the group only through the last call.
  long err = Edr_Obj_getGroupInlineStyleRule(doc, group, &inlineRule);
  if (err != 0) return err;
  Edr_StyleRule *marker = nullptr;
  const Edr_Style_Property *type =
      inlineRule != nullptr ? Edr_StyleRule_getProperty(inlineRule, Edr_Style_PropertyType_ListStyleType) : nullptr;
  // Only a list style that is itself a rule yields a marker to edit; for any other value the
  // marker starts out empty.
  if (type != nullptr && type->value == Edr_Style_PropertyValue_Kind_Rule)
    err = Edr_Style_getPropertyRule(type, &marker);
  // The last argument counts only by being present. If it alone is given and there is no marker,
  // an empty marker is created, buildMarker finds it empty, and the list item is dropped.
  bool given = content != nullptr || fontFamily != nullptr || other != nullptr;
  if (err == 0) {
    if (marker == nullptr && !given) {
      err = dropListItem(inlineRule);
    } else {
      if (marker == nullptr) err = Edr_StyleRule_create(&marker);
      if (err == 0) err = buildMarker(&inlineRule, marker, content, fontFamily);
    }
  }
  // The inline rule holds its own copy of the marker, so this one goes on every path.
  Edr_StyleRule_destroy(marker);
  if (err != 0) {
    Edr_StyleRule_destroy(inlineRule);
    return err;
  }
  // A rule that lost its last property becomes null, so the group ends up with no inline rule
  // instead of an empty one.
  if (inlineRule != nullptr && Edr_StyleRule_isEmpty(inlineRule)) {
    Edr_StyleRule_destroy(inlineRule);
    inlineRule = nullptr;
  }
  return Edr_Obj_setGroupInlineStyleRule(doc, group, inlineRule);
}
