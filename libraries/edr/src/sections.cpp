// Sections: finding, adding, moving and deleting them, marking and detecting changed sections before a
// layout pass, on-demand states and placeholders, the layout policy and recalculation.
#include "edr/fillgroups.h"
#include "edr/sections.h"
#include "edr/annotations.h"
#include "edr/notes.h"

#include "document_internal.h"
#include "edr/docmanager.h"
#include "edr/docprops.h"
#include "edr/text.h"
#include "edr/traverse.h"
#include "pal/mem.h"
#include "services_internal.h"

namespace {

// Treats the children of the document root as sections: finds them by index, inserts, moves and
// deletes them, and keeps lists of master page and fill groups beside them. An edit runs under the
// write lock and marks the sections it shifts by setting the changed bit on a leaf.
// Edr_detectChangedSections later gathers and clears those bits and turns them into one changed
// bit on each affected section. On-demand loading feeds the same pass through the completed bit,
// and placeholder changes do so through both bits.
constexpr long kBadState = 8;
constexpr long kBadArgument = 16;
constexpr int32_t kDocTypeExcel = 324;
constexpr int32_t kDocTypeSsml = 331;

// The DOM-visible child of the root at the index, or null.
Edr_Object *visibleSection(Edr *doc, int32_t index) {
  if (index < 0) return nullptr;
  int32_t n = 0;
  // Counts DOM-visible children, whereas Edr_Object_getSectionGroup counts raw ones, so the same
  // index can name different sections in the two.
  for (Edr_Object *c = Edr_Internal_Obj_getFirstChild(doc->root); c != nullptr; c = Edr_Internal_Obj_getNextSibling(c))
    if (n++ == index) return c;
  return nullptr;
}

// Marks the section with the marking walk: its first leaf in pre-order gets the changed bit.
long markSection(Edr *doc, Edr_Object *section) {
  // A section without any leaf ends up unmarked, since the callback passes over groups.
  return Edr_Internal_iterate(doc, Edr_setChangedPreCallback, nullptr, 0, 0, nullptr, nullptr, section);
}

// Edr_setOnDemandLoadingState writes this field under the shared read lock, hence the atomic load.
// The section must be a group.
int32_t loadingState(Edr_Object *section) {
  return __atomic_load_n(&edrGroupData(section)->onDemandState, __ATOMIC_RELAXED);
}

// Nodes other than compact tables, objects without a table and a missing service all count as
// success.
long recalcCallback(Edr *, Edr_Object *obj, int *, int *, void *) {
  if (edrTypeOf(obj) != Edr_ObjectType_CompactTable) return 0;
  const Edr_CompactTableServices *c = EDR_SERVICE(compactTable);
  CompactTable *table = Edr_getCompactTableData(obj)->table;
  if (table == nullptr || c == nullptr || c->recalculate == nullptr) return 0;
  return c->recalculate(table);
}

// Claims a section twice: the destruction consumes one claim, the other keeps the object while it is off
// the tree.
long claimTwice(Edr *doc, Edr_Object *section) {
  long err = Edr_Object_claimReference(doc, section);
  if (err != 0) return err;
  err = Edr_Object_claimReference(doc, section);
  // Gives the first claim back, so the caller holds either both claims or none.
  if (err != 0) Edr_Object_releaseReference(doc, section);
  return err;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Finding sections.

Edr_Object *Edr_Object_getSectionGroup(Edr *doc, int32_t index) {
  // Takes no lock and makes no claim: the result is good only while the caller holds the document
  // lock.
  if (doc == nullptr || index < 0) return nullptr;
  int32_t n = 0;
  for (Edr_Object *c = edrGroupData(doc->root)->firstChild; c != nullptr; c = c->next)
    if (n++ == index) return c;
  return nullptr;
}

// The claim is made before the read lock ends, so the section cannot be freed on its way to the
// caller, who has to release it. Null also means that the claim failed.
Edr_Object *Edr_getSectionGroup(Edr *doc, int32_t index) {
  if (doc == nullptr) return nullptr;
  DocReadLock lock(doc);
  Edr_Object *section = Edr_Object_getSectionGroup(doc, index);
  return section != nullptr && Edr_Object_claimReference(doc, section) == 0 ? section : nullptr;
}

// Climbs until a node sits directly under the root. An object in a detached tree runs out of
// parents and yields null.
Edr_Object *Edr_Obj_getSectionForObject(Edr *doc, Edr_Object *obj) {
  if (doc == nullptr || obj == nullptr) return nullptr;
  for (Edr_Object *o = obj; o != nullptr; o = o->parent)
    if (o->parent == doc->root) return o;
  return nullptr;
}

// Tries three places in turn: the tree under the root, the note records, then the annotations. On
// failure the index stays -1.
long Edr_Obj_getSectionNumber(Edr *doc, Edr_Object *obj, int32_t *index) {
  if (doc == nullptr || obj == nullptr || index == nullptr) return kBadArgument;
  *index = -1;
  DocReadLock lock(doc);
  Edr_Object *root = doc->root;
  if (obj == root) return kBadState;
  Edr_Object *top = obj;
  while (top->parent != nullptr && top->parent != root) top = top->parent;
  if (top->parent == root) {
    // Counts the raw siblings before the section, so the third child gives 2, the index
    // Edr_Object_getSectionGroup expects.
    int32_t n = 0;
    for (Edr_Object *c = edrGroupData(root)->firstChild; c != nullptr && c != top; c = c->next) n++;
    *index = n;
    return 0;
  }
  // A detached tree: a note's section is kept with its record, an annotation's by the annotations.
  int32_t id = Edr_Note_NoId;
  int32_t section = -1;
  bool endnote = Edr_Object_isEndnote(doc, top, &id) != 0;
  if (endnote || Edr_Object_isFootnote(doc, top, &id)) {
    const Edr_NoteRecord *record =
        endnote ? Edr_Internal_endnoteRecordFromID(doc, id) : Edr_Internal_footnoteRecordFromID(doc, id);
    // A note without a record belongs after the last section.
    if (id == Edr_Note_NoId || record == nullptr || Edr_Note_getSectionFromRecord(record, &section) != 0)
      section = Edr_Object_countChildren(root);
    *index = section;
    return 0;
  }
  long err = Edr_Obj_getAnnotationSectionNumber(doc, obj, &section);
  if (err == 0) *index = section;
  return err;
}

// ---------------------------------------------------------------------------------------------------------
// Master pages.

namespace {

// Returns null when no entry has the key. The caller holds the document lock.
Edr_MasterPageEntry *findMasterPage(Edr *doc, uint32_t key) {
  Edr_MasterPageEntry *entry = doc->masterPages;
  while (entry != nullptr && entry->key != key) entry = entry->next;
  return entry;
}

// A new entry at the head of the list; the caller holds the write lock.
Edr_MasterPageEntry *addMasterPage(Edr *doc, uint32_t key) {
  // Zeroed memory means no page groups and no type flags yet; masterPageGroup makes the groups on
  // demand.
  auto *entry = static_cast<Edr_MasterPageEntry *>(Pal_Mem_calloc(1, sizeof(Edr_MasterPageEntry)));
  if (entry == nullptr) return nullptr;
  entry->key = key;
  entry->next = doc->masterPages;
  doc->masterPages = entry;
  // Raised only, so that one more than this value is free for Edr_createMasterPageGroup.
  if (key > doc->masterPageHighestKey) doc->masterPageHighestKey = key;
  return entry;
}

// The entry's group of the kind (1 to 3, anything else 0), made when absent, claimed for the caller.
long masterPageGroup(Edr *doc, Edr_MasterPageEntry *entry, int32_t kind, Edr_Object **out) {
  // Kind 2 uses slot 2, while 0, 7 or -1 all use slot 0.
  int32_t slot = kind >= 1 && kind <= 3 ? kind : 0;
  if (entry->pageGroups[slot] == nullptr) {
    Edr_Object *made = nullptr;
    if (long err = Edr_Object_createGroup(doc, &made, 0); err != 0) return err;
    entry->pageGroups[slot] = made;
  }
  // If the claim fails, the new group stays in its entry and the next call finds it there.
  long err = Edr_Object_claimReference(doc, entry->pageGroups[slot]);
  if (err == 0) *out = entry->pageGroups[slot];
  return err;
}

}  // namespace

long Edr_getMasterPageGroup(Edr *doc, uint32_t number, int32_t kind, Edr_Object **out) {
  if (out != nullptr) *out = nullptr;
  if (doc == nullptr || out == nullptr) return kBadArgument;
  // Even a plain lookup takes the write lock, because a missing entry or group is made on the
  // spot.
  DocWriteLock lock(doc);
  if (long err = lock.error(); err != 0) return err;
  Edr_MasterPageEntry *entry = findMasterPage(doc, number);
  if (entry == nullptr && (entry = addMasterPage(doc, number)) == nullptr) return edr_err::kNoMemory;
  return masterPageGroup(doc, entry, kind, out);
}

long Edr_createMasterPageGroup(Edr *doc, uint32_t number, int32_t kind, Edr_Object **out) {
  if (out != nullptr) *out = nullptr;
  if (doc == nullptr || out == nullptr) return kBadArgument;
  DocWriteLock lock(doc);
  if (long err = lock.error(); err != 0) return err;
  // A key in use gives way to a fresh one; the new entry raises the highest key, so the next clash cannot
  // land on it again.
  if (findMasterPage(doc, number) != nullptr) number = doc->masterPageHighestKey + 1;
  Edr_MasterPageEntry *entry = addMasterPage(doc, number);
  if (entry == nullptr) return edr_err::kNoMemory;
  return masterPageGroup(doc, entry, kind, out);
}

long Edr_addMasterPageType(Edr *doc, uint32_t number, int32_t flags) {
  if (doc == nullptr) return kBadArgument;
  DocWriteLock lock(doc);
  if (long err = lock.error(); err != 0) return err;
  // Flags add up over calls and are not removed here. A number without an entry changes nothing
  // and still returns 0.
  for (Edr_MasterPageEntry *e = doc->masterPages; e != nullptr; e = e->next)
    if (e->key == number) {
      e->types |= flags;
      break;
    }
  return 0;
}

// A result of 0 can mean either that the entry has no flags or that there is no such entry.
long Edr_getMasterPageType(Edr *doc, uint32_t number, int32_t *flags) {
  if (doc == nullptr || flags == nullptr) return kBadArgument;
  *flags = 0;
  DocReadLock lock(doc);
  for (const Edr_MasterPageEntry *e = doc->masterPages; e != nullptr; e = e->next)
    if (e->key == number) {
      *flags = e->types;
      break;
    }
  return 0;
}

// Visits the page groups of each entry by kind, 0 to 3, skipping those not made yet. An entry that
// addMasterPage adds during a callback goes to the head of the list and is not visited.
long Edr_iterateMasterPages(Edr *doc, Edr_MasterPageCallback callback, void *data) {
  if (doc == nullptr || callback == nullptr) return kBadArgument;
  DocReadLock lock(doc);
  int stop = 0;
  for (Edr_MasterPageEntry *e = doc->masterPages; e != nullptr && !stop; e = e->next) {
    for (int32_t kind = 0; kind < 4 && !stop; kind++) {
      Edr_Object *group = e->pageGroups[kind];
      if (group == nullptr) continue;
      // The claim keeps the group alive while the lock is given up for the callback.
      if (long err = Edr_Object_claimReference(doc, group); err != 0) return err;
      // The callback may lay the group out or edit the document: it runs without our share of the lock.
      Edr_readUnlockDocument(doc);
      long err = callback(doc, group, e->key, kind, &stop, data);
      // The lock is taken again before the claim is released and before the walk reads the next
      // link.
      Edr_readLockDocument(doc);
      Edr_Object_releaseReference(doc, group);
      if (err != 0) return err;
    }
  }
  return 0;
}

// Finds or makes the fill group with the given id. The id is both input and output, and is written
// back only when everything succeeded.
long Edr_getFillGroup(Edr *doc, int32_t *id, Edr_Object **out) {
  if (out != nullptr) *out = nullptr;
  if (doc == nullptr || id == nullptr || out == nullptr) return kBadArgument;
  DocWriteLock lock(doc);
  if (long err = lock.error(); err != 0) return err;
  int32_t wanted = *id;
  // An id of 0 asks for one more than the id at the head of the list: 1 when the list is empty, 5
  // when the head has 4.
  if (wanted == 0) wanted = doc->fillGroups != nullptr ? doc->fillGroups->id + 1 : 1;
  Edr_FillGroupEntry *entry = doc->fillGroups;
  while (entry != nullptr && entry->id != wanted) entry = entry->next;
  if (entry == nullptr) {
    entry = static_cast<Edr_FillGroupEntry *>(Pal_Mem_calloc(1, sizeof(Edr_FillGroupEntry)));
    if (entry == nullptr) return edr_err::kNoMemory;
    entry->id = wanted;
    entry->next = doc->fillGroups;
    doc->fillGroups = entry;
  }
  // Tested apart from the entry, so an entry left without a group by an earlier failure gets one
  // now.
  if (entry->group == nullptr) {
    Edr_Object *made = nullptr;
    if (long err = Edr_Object_createGroup(doc, &made, 0); err != 0) return err;
    entry->group = made;
  }
  long err = Edr_Object_claimReference(doc, entry->group);
  if (err != 0) return err;
  *out = entry->group;
  *id = wanted;
  return 0;
}

// Hands out the pointer without a claim or a lock; the caller must hold the document lock while
// using it. Null means no entry or an entry without a group.
Edr_Object *Edr_Internal_findFillGroup(Edr *doc, int32_t id) {
  if (doc == nullptr) return nullptr;
  for (Edr_FillGroupEntry *e = doc->fillGroups; e != nullptr; e = e->next)
    if (e->id == id) return e->group;
  return nullptr;
}

// ---------------------------------------------------------------------------------------------------------
// Editing sections.

long Edr_addSection(Edr *doc, int32_t index, Edr_Object **out) {
  if (out != nullptr) *out = nullptr;
  if (doc == nullptr) return kBadArgument;
  Edr_Object *made = nullptr;
  // Made before the lock is taken, so each failing path from here on has to destroy the group
  // itself.
  long err = Edr_Object_createGroup(doc, &made, 0);
  if (err != 0) return err;
  DocWriteLock lock(doc);
  if ((err = lock.error()) != 0) {
    Edr_destroyObject(doc, made);
    return err;
  }
  Edr_Object *handle = nullptr;
  // With three sections, index 1 inserts before the second and index 3 or more appends. A negative
  // index gets here too, finds no section and ends in kNotFound.
  if (index < Edr_Internal_getSectionCount(doc)) {
    Edr_Object *before = visibleSection(doc, index);
    err = before != nullptr ? Edr_Object_claimReference(doc, before) : edr_err::kNotFound;
    if (err != 0) {
      // The lock is let go before the destruction, which does its own locking.
      lock.unlock();
      Edr_destroyObject(doc, made);
      return edr_err::kNotFound;
    }
    err = Edr_insertObjectInternal(doc, before, Edr_InsertPosition_Before, made, made, 1, &handle);
    Edr_Object_releaseReference(doc, before);
  } else {
    err = Edr_insertObjectInternal(doc, doc->root, Edr_InsertPosition_LastChild, made, made, 1, &handle);
  }
  if (err != 0) {
    lock.unlock();
    Edr_destroyObject(doc, made);
    return err;
  }
  // The sections behind the new one have all moved up by one index. If marking fails, the section
  // stays in the tree and the handle is still delivered along with the error.
  err = Edr_markSubsequentSectionsAsChanged(doc, made, nullptr);
  lock.unlock();
  if (out != nullptr) {
    *out = handle;
  } else {
    // Nobody wants the handle, so it is released here instead of being left held.
    Edr_Obj_releaseHandle(doc, handle);
  }
  return err;
}

long Edr_moveSection(Edr *doc, int32_t from, int32_t to) {
  if (doc == nullptr) return kBadArgument;
  if (from == to) return 0;
  DocWriteLock lock(doc);
  long err = lock.error();
  if (err != 0) return err;
  Edr_Object *section = visibleSection(doc, from);
  Edr_Object *target = visibleSection(doc, to);
  if (section == nullptr || target == nullptr) return kBadState;
  // The moved section is marked as well, while it is still in its old place.
  if ((err = markSection(doc, section)) != 0) return err;
  bool down = from < to;
  if (down) {
    // The sections from the one after the moved section through the target shift up.
    Edr_Object *stop = target->next;
    err = Edr_markSubsequentSectionsAsChanged(doc, section, stop);
    if (err != 0) return err;
  }
  // The section's own claim lasts from its removal to its reinsertion, so that nothing frees it between.
  if ((err = claimTwice(doc, section)) != 0) return err;
  // On success this uses up one of the two claims. On failure that claim is given back below, and
  // the last release drops the other in either case.
  err = Edr_Obj_destroyInternal(doc, section, 0);
  if (err == 0) {
    // Removal shifts a later target down by one, so inserting after it lands on the wanted index:
    // in A B C D, moving 0 to 2 gives B C A D. Going up the target does not shift, and moving 3 to
    // 1 gives A D B C.
    err = Edr_insertObjectInternal(doc, target, down ? Edr_InsertPosition_After : Edr_InsertPosition_Before, section,
                                   section, 0, nullptr);
  } else {
    Edr_Object_releaseReference(doc, section);
  }
  if (err == 0 && !down) {
    // Moving up shifts every section between the new place and the old one.
    Edr_Object *oldNext = visibleSection(doc, from + 1);
    err = Edr_markSubsequentSectionsAsChanged(doc, section, oldNext);
  }
  Edr_Object_releaseReference(doc, section);
  return err;
}

long Edr_deleteSection(Edr *doc, int32_t index) {
  if (doc == nullptr) return kBadArgument;
  DocWriteLock lock(doc);
  long err = lock.error();
  if (err != 0) return err;
  // A document keeps at least one section.
  if (Edr_Internal_getSectionCount(doc) < 2) return edr_err::kLastSection;
  Edr_Object *section = visibleSection(doc, index);
  if (section == nullptr) return edr_err::kNotFound;
  int32_t type = Edr_Internal_docType(doc);
  // Every sheet after the first may show formulas that name the deleted one.
  Edr_Object *from = type == kDocTypeExcel || type == kDocTypeSsml ? edrGroupData(doc->root)->firstChild : section;
  // Done before the removal, while the section's next link still leads to its followers. The
  // starting section itself is not marked.
  if ((err = Edr_markSubsequentSectionsAsChanged(doc, from, nullptr)) != 0) return err;
  // The destruction uses up this claim, so it is released by hand only when the destruction fails.
  if ((err = Edr_Object_claimReference(doc, section)) != 0) return err;
  err = Edr_Obj_destroyInternal(doc, section, 0);
  if (err != 0) Edr_Object_releaseReference(doc, section);
  return err;
}

// ---------------------------------------------------------------------------------------------------------
// Marking and detecting changes.

long Edr_setChangedPreCallback(Edr *, Edr_Object *obj, int *stop, int *, void *) {
  // One marked leaf is enough, because Edr_detectChangedGroups looks through the whole subtree;
  // the walk stops at the first.
  if (edrIsGroup(obj)) return 0;
  Edr_Object_setHeaderBits(obj, edr_hdr::kChanged);
  *stop = 1;
  return 0;
}

// Starts after the given section and ends before the stop section; a null stop runs to the last
// one. It takes no lock, so the caller holds it.
long Edr_markSubsequentSectionsAsChanged(Edr *doc, Edr_Object *section, Edr_Object *stop) {
  if (doc == nullptr || section == nullptr) return kBadArgument;
  for (Edr_Object *s = section->next; s != nullptr && s != stop; s = s->next) {
    long err = markSection(doc, s);
    if (err != 0) return err;
  }
  return 0;
}

long Edr_markAllSectionsAsChanged(Edr *doc) {
  if (doc == nullptr) return kBadArgument;
  DocWriteLock lock(doc);
  long err = lock.error();
  // A failed lock leaves err set, so the loop does not start.
  for (Edr_Object *s = edrGroupData(doc->root)->firstChild; err == 0 && s != nullptr; s = s->next)
    err = markSection(doc, s);
  return err;
}

long Edr_detectChangedPreCallback(Edr *, Edr_Object *obj, int *, int *, void *data) {
  // Groups are left to the post callback. Each bit is cleared as it is found, so one change is
  // reported once.
  if (edrIsGroup(obj) || !(Edr_Object_loadHeader(obj) & edr_hdr::kChanged)) return 0;
  Edr_Object_clearHeaderBits(obj, edr_hdr::kChanged);
  *static_cast<int *>(data) = 1;
  return 0;
}

long Edr_detectChangedPostCallback(Edr *, Edr_Object *obj, int *, void *data) {
  if (!edrIsGroup(obj) || !(Edr_Object_loadHeader(obj) & edr_hdr::kChanged)) return 0;
  Edr_Object_clearHeaderBits(obj, edr_hdr::kChanged);
  *static_cast<int *>(data) = 1;
  return 0;
}

int Edr_detectChangedGroups(Edr_Object *group) {
  if (group == nullptr) return 0;
  int found = 0;
  // No document is passed, and both callbacks ignore theirs. Neither sets the stop flag, so the
  // walk clears bits throughout the subtree instead of ending at the first change.
  Edr_Internal_iterate(nullptr, Edr_detectChangedPreCallback, Edr_detectChangedPostCallback, 0, 0, &found, nullptr,
                       group);
  return found;
}

long Edr_detectChangedSections(Edr *doc) {
  if (doc == nullptr) return 0;
  DocWriteLock lock(doc);
  if (lock.error() != 0) return 0;
  bool onDemand = Edr_Internal_getOnDemandLoading(doc) != 0;
  Edr_Object_clearHeaderBits(doc->root, edr_hdr::kChanged);
  // A change of a fill group or of a master page shows on every section.
  bool extras = false;
  // The |= evaluates its right side each time, so the bits in every group are cleared even after a
  // change was found.
  for (Edr_FillGroupEntry *e = doc->fillGroups; e != nullptr; e = e->next) extras |= Edr_detectChangedGroups(e->group);
  for (Edr_MasterPageEntry *e = doc->masterPages; e != nullptr; e = e->next)
    for (Edr_Object *g : e->pageGroups) extras |= Edr_detectChangedGroups(g);
  bool any = false;
  for (Edr_Object *s = edrGroupData(doc->root)->firstChild; s != nullptr; s = s->next) {
    // The call stands before extras on purpose: the other way round, a changed master page would
    // skip the walk and leave old bits in the section.
    bool changed = Edr_detectChangedGroups(s) || extras;
    if (onDemand) {
      // With on-demand loading, a section whose content was completed since the last pass counts
      // as changed. The bit is consumed here.
      changed = changed || (Edr_Object_loadHeader(s) & edr_hdr::kSectionCompleted) != 0;
      Edr_Object_clearHeaderBits(s, edr_hdr::kSectionCompleted);
    }
    if (changed) Edr_Object_setHeaderBits(s, edr_hdr::kChanged);
    any = any || changed;
  }
  // Annotations and notes are checked whatever the sections gave. A change found only there marks
  // no section here, but it does keep the fallback below from marking them all.
  bool annotations = Edr_Internal_detectChangedAnnotations(doc, doc->annotations) != 0;
  bool notes = Edr_Internal_detectChangedNotes(doc) != 0;
  // A pass that found nothing lays everything out again.
  if (!any && !annotations && !notes)
    for (Edr_Object *s = edrGroupData(doc->root)->firstChild; s != nullptr; s = s->next)
      if (!onDemand || !Edr_Obj_isPlaceHolder(doc, s)) Edr_Object_setHeaderBits(s, edr_hdr::kChanged);
  return 0;
}

// ---------------------------------------------------------------------------------------------------------
// On-demand states and placeholders.

long Edr_setOnDemandLoadingState(Edr *doc, int32_t index, int32_t state) {
  if (doc == nullptr) return kBadArgument;
  bool changed = false;
  {
    DocReadLock lock(doc);
    Edr_Object *section = Edr_Object_getSectionGroup(doc, index);
    // Setting the state a section already has changes nothing and sends no update.
    if (section != nullptr && edrIsGroup(section) && loadingState(section) != state) {
      // Readers share the lock, so the state is written atomically.
      __atomic_store_n(&edrGroupData(section)->onDemandState, state, __ATOMIC_RELAXED);
      changed = true;
    }
  }
  const Edr_VisualServices *v = EDR_SERVICE(visual);
  // Called after the read lock has ended, so the visual service does not run under it.
  if (changed && v != nullptr && v->onDemandLoadingStateUpdate != nullptr) v->onDemandLoadingStateUpdate(doc, index, state);
  return 0;
}

int32_t Edr_getOnDemandLoadingState(Edr *doc, int32_t index) {
  if (doc == nullptr) return edr_section::kNotLoaded;
  DocReadLock lock(doc);
  Edr_Object *section = Edr_Object_getSectionGroup(doc, index);
  // A missing section, or one that is not a group, reads as not loaded.
  return section != nullptr && edrIsGroup(section) ? loadingState(section) : edr_section::kNotLoaded;
}

// Only the lowest bit of the flag counts. Setting and clearing both mark the group as changed, and
// the resulting header is returned; an object that is not a group is left as it is.
uint32_t Edr_Obj_setPlaceHolderState(Edr *, Edr_Object *group, int flag) {
  if (group == nullptr) return 0;
  if (!edrIsGroup(group)) return Edr_Object_loadHeader(group);
  if (flag & 1) {
    Edr_Object_setHeaderBits(group, edr_hdr::kPlaceholder | edr_hdr::kChanged);
  } else {
    Edr_Object_clearHeaderBits(group, edr_hdr::kPlaceholder);
    Edr_Object_setHeaderBits(group, edr_hdr::kChanged);
  }
  return Edr_Object_loadHeader(group);
}

int Edr_Obj_isPlaceHolder(Edr *, Edr_Object *obj) {
  return edrIsGroup(obj) && (Edr_Object_loadHeader(obj) & edr_hdr::kPlaceholder) != 0;
}

long Edr_setPlaceHolderState(Edr *doc, int32_t index, int flag) {
  if (doc == nullptr) return kBadArgument;
  DocWriteLock lock(doc);
  long err = lock.error();
  if (err != 0) return err;
  Edr_Object *section = Edr_Object_getSectionGroup(doc, index);
  if (section == nullptr) return 0;
  // The content is moved out only when turning the placeholder on, and only when the document is
  // not its own agent context.
  if ((flag & 1) && doc->agentContext != doc && edrIsGroup(section)) {
    Edr_GroupData *g = edrGroupData(section);
    if (g->firstChild != nullptr) {
      // A placeholder holds nothing: its content goes where the next purge finds it.
      Edr_moveToUnattached(doc, g->firstChild, nullptr);
      doc->treeChangeCounter++;
    }
  }
  Edr_Obj_setPlaceHolderState(doc, section, flag);
  // Set for either flag value, so that with on-demand loading the next Edr_detectChangedSections
  // counts the section as changed.
  Edr_Object_setHeaderBits(section, edr_hdr::kSectionCompleted);
  // The manager is notified without the lock, so it can lock the document itself.
  lock.unlock();
  Edr_notifyDocManager(doc);
  return 0;
}

int Edr_getPlaceHolderState(Edr *doc, int32_t index) {
  if (doc == nullptr) return 0;
  DocReadLock lock(doc);
  return Edr_Obj_isPlaceHolder(doc, Edr_Object_getSectionGroup(doc, index));
}

long Edr_setPageFullyTranslated(Edr *doc, int32_t index) {
  if (doc == nullptr) return kBadArgument;
  DocWriteLock lock(doc);
  long err = lock.error();
  if (err != 0) return err;
  Edr_Object *section = Edr_Object_getSectionGroup(doc, index);
  // Leaves the rest to Edr_detectChangedSections, which consumes the bit when on-demand loading is
  // on. An index without a section is not an error.
  if (section != nullptr) Edr_Object_setHeaderBits(section, edr_hdr::kSectionCompleted);
  return 0;
}

// ---------------------------------------------------------------------------------------------------------
// Policy and hooks.

long Edr_setLayoutPolicy(Edr *doc, int32_t policy) {
  if (doc == nullptr) return kBadArgument;
  DocWriteLock lock(doc);
  long err = lock.error();
  if (err == 0) doc->layoutPolicy = policy;
  return err;
}

long Edr_getLayoutPolicy(Edr *doc, int32_t *policy) {
  if (doc == nullptr || policy == nullptr) return kBadArgument;
  DocReadLock lock(doc);
  *policy = doc->layoutPolicy;
  return 0;
}

void Edr_recalculateNeeded(Edr *doc) {
  if (doc == nullptr) return;
  // An atomic store needs no document lock, so this can be called with or without one held.
  __atomic_store_n(&doc->recalculationNeeded, 1, __ATOMIC_RELAXED);
}

long Edr_recalculate(Edr *doc) {
  if (doc == nullptr) return kBadArgument;
  // Without a request nothing is walked. The flag is only read here, not reset.
  if (!__atomic_load_n(&doc->recalculationNeeded, __ATOMIC_RELAXED)) return 0;
  return Edr_Internal_iterate(doc, recalcCallback, nullptr, 0, 0, nullptr, nullptr, doc->root);
}

// The pointer still belongs to the document; no lock is taken and no claim is made.
Font_Lang *Edr_Internal_getFontLang(Edr *doc) { return doc != nullptr ? doc->fontLanguage : nullptr; }
