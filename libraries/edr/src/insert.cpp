// Linking, moving and unlinking runs of objects, and the unattached list.
#include "edr/changeset.h"
#include "document_internal.h"
#include "edr/primitives.h"
#include "edr/sections.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "services_internal.h"

namespace {

bool validPosition(int32_t position) {
  switch (position) {
    case Edr_InsertPosition_Unattached:
    case Edr_InsertPosition_FirstChild:
    case Edr_InsertPosition_LastChild:
    case Edr_InsertPosition_Before:
    case Edr_InsertPosition_After:
    case Edr_InsertPosition_Replace:
      return true;
    default:
      return false;
  }
}

// Visits the siblings from first to last, both included, or to the end of the chain when last is
// not met. An insertion keeps the first hook error and still visits the remaining widgets; a
// removal reports none.
void forEachWidgetRoot(Edr *doc, Edr_Object *first, Edr_Object *last, bool insert, long *firstError) {
  const Edr_WidgetServices *w = EDR_SERVICE(widget);
  if (w == nullptr) return;
  for (Edr_Object *o = first; o != nullptr; o = o->next) {
    if (Edr_Object_isWidget(o)) {
      if (insert) {
        if (w->widgetInsert) {
          long err = w->widgetInsert(doc, o);
          if (err != 0 && firstError != nullptr && *firstError == 0) *firstError = err;
        }
      } else if (w->widgetRemove) {
        w->widgetRemove(doc, o);
      }
    }
    if (o == last) break;
  }
}

// Unlinks a run that starts somewhere on the unattached list; false when it is not there.
bool unlinkFromUnattached(Edr *doc, Edr_Object *first, Edr_Object *end) {
  for (Edr_Object **link = &doc->unattached; *link != nullptr; link = &(*link)->next) {
    if (*link == first) {
      *link = end->next;
      end->next = nullptr;
      return true;
    }
  }
  return false;
}

bool onUnattachedList(Edr *doc, Edr_Object *obj) {
  for (Edr_Object *o = doc->unattached; o != nullptr; o = o->next)
    if (o == obj) return true;
  return false;
}

// Overwrites end's next pointer, so the run must already be cut from whatever followed it;
// otherwise those objects would drop out of their old chain.
void pushUnattached(Edr *doc, Edr_Object *first, Edr_Object *end) {
  end->next = doc->unattached;
  doc->unattached = first;
}

void selectionOutOfSection(Edr *doc, Edr_Object *obj) {
  if (!Edr_Obj_Internal_isSection(doc, obj)) return;
  const Edr_DocumentServices *d = EDR_SERVICE(document);
  if (d && d->selectionRemoveFromSection) d->selectionRemoveFromSection(doc, obj);
}

void markLaterSections(Edr *doc, Edr_Object *obj) {
  if (!Edr_Obj_Internal_isSection(doc, obj)) return;
  Edr_markSubsequentSectionsAsChanged(doc, obj, nullptr);
}

// Locks, checks both handles and inserts. With alone set, the object is also the last of its run;
// without it the last is null, and Edr_insertObjectInternal lets the siblings that follow come
// along.
long relink(Edr *doc, Edr_Object *target, int32_t position, Edr_Object *object, Edr_Object **out, bool alone) {
  if (out != nullptr) *out = nullptr;
  if (doc == nullptr) return edr_err::kBadArgument;
  long err = Edr_writeLockDocument(doc);
  if (err != 0) return err;
  err = Edr_Obj_handleValid(doc, target);
  if (err == 0) err = object != nullptr ? Edr_Obj_handleValid(doc, object) : edr_err::kDeadHandle;
  bool section = false;
  if (err == 0) {
    section = Edr_Obj_Internal_isSection(doc, object);
    err = Edr_insertObjectInternal(doc, target, position, object, alone ? object : nullptr, 0, out);
  }
  // A section that moved shifts every section after its new place.
  if (err == 0 && section) markLaterSections(doc, object);
  Edr_writeUnlockDocument(doc);
  return err;
}

}  // namespace

// Cuts the run from first to last out of its parent and returns the sibling before it, or null
// when there is none or first has no parent. A null last means through the last child. The run
// stays chained inside, ends in null and is on no list afterwards, so the caller must place it.
Edr_Object *Edr_Obj_removeFromParent(Edr *doc, Edr_Object *first, Edr_Object *last) {
  Edr_Object *parent = first->parent;
  if (parent == nullptr) return nullptr;
  Edr_GroupData *g = edrGroupData(parent);
  if (last == nullptr) last = g->lastChild;
  // The hooks run before the links are cut, while each widget still has its parent.
  forEachWidgetRoot(doc, first, last, false, nullptr);
  for (Edr_Object *o = first;; o = o->next) {
    o->parent = nullptr;
    if (o == last || o->next == nullptr) {
      last = o;
      break;
    }
  }
  Edr_Object *predecessor = nullptr;
  // Siblings are linked forwards only, so the predecessor has to be searched for. With children A
  // B C D, removing C to D finds B, ends B's chain and makes B the last child; removing all four
  // leaves both ends of the group null.
  for (Edr_Object *c = g->firstChild; c != nullptr && c != first; c = c->next) predecessor = c;
  if (predecessor == nullptr) {
    g->firstChild = last->next;
  } else {
    predecessor->next = last->next;
  }
  if (g->lastChild == last) g->lastChild = predecessor;
  Edr_Object_setHeaderBits(parent, edr_hdr::kChanged);
  last->next = nullptr;
  doc->treeChangeCounter++;
  return predecessor;
}

void Edr_moveToUnattached(Edr *doc, Edr_Object *first, Edr_Object *last) {
  if (first == nullptr) return;
  // Pushing an object that is already on the list would link the list into a cycle.
  if (first->parent == nullptr && onUnattachedList(doc, first)) return;
  if (first->parent != nullptr) {
    selectionOutOfSection(doc, first);
    Edr_Obj_removeFromParent(doc, first, last);
  }
  // After the removal the run ends in null, so this walk finds its end even when last is null.
  Edr_Object *end = first;
  while (end != last && end->next != nullptr) end = end->next;
  pushUnattached(doc, first, end);
}

// Places a run of objects; the callers hold the write lock. The checks come first, and the links
// change only after the last refusal. An error from a widget hook is different: it is returned
// with the run already linked, and then no handle is given out.
long Edr_insertObjectInternal(Edr *doc, Edr_Object *target, int32_t position, Edr_Object *first, Edr_Object *last,
                              int fresh, Edr_Object **out) {
  if (out != nullptr) *out = nullptr;
  if (first == nullptr) return edr_err::kDeadHandle;
  if (doc->noMoreInsertions) return edr_err::kClosed;
  // Codes that name no place are refused, so that success always means the object is somewhere.
  if (!validPosition(position)) return edr_err::kBadArgument;

  Edr_Object *parent = nullptr;
  switch (position) {
    case Edr_InsertPosition_FirstChild:
    case Edr_InsertPosition_LastChild:
      if (!edrIsGroup(target)) return edr_err::kNotGroup;
      parent = target;
      break;
    // These positions name a sibling, so the parent is taken from the target; a root or an
    // unattached object has none and is refused.
    case Edr_InsertPosition_Before:
    case Edr_InsertPosition_After:
    case Edr_InsertPosition_Replace:
      if (target == nullptr || target->parent == nullptr) return edr_err::kNoParent;
      parent = target->parent;
      break;
    // An unattached placement leaves the parent null and does not use the target.
    default:
      break;
  }
  // Finds where the run ends. An object without a parent goes alone, since its next pointer may
  // lead to unrelated entries of the unattached list. With a null last, the run takes the
  // following siblings but stops short of the target: among A B C, inserting A before C takes A
  // and B.
  Edr_Object *end = first;
  while (end->next != nullptr && end->parent != nullptr && end->next != parent && end->next != target && end != last)
    end = end->next;

  // A run is never linked into itself or beside itself: that would make a cycle. Only an object with children
  // can be above the parent, so the walk up the parent's chain, as long as the tree is deep, is spared for
  // the childless objects that importers append one by one.
  for (Edr_Object *o = first;; o = o->next) {
    if (parent != nullptr && (o == target || o == parent)) return edr_err::kBadArgument;
    bool hasChildren = edrIsGroup(o) && edrGroupData(o)->firstChild != nullptr;
    if (parent != nullptr && hasChildren && Edr_Object_isAncestor(parent, o)) return edr_err::kBadArgument;
    if (o == end) break;
  }

  // Reserve the caller's handle first, so that a refusal leaves the tree untouched.
  if (out != nullptr) {
    // The count is only tested here; it is raised at the end, once the run is linked.
    DocMutex lock(doc);
    if (edrCountOf(first) >= edr_hdr::kCountMax) return edr_err::kTooManyHandles;
  }

  // The mutation goes ahead whatever the recorder answers.
  Edr_ChangeSet_Tree_insertObject(doc, target, position, first, end, fresh);

  long err = 0;
  if (position == Edr_InsertPosition_Unattached) {
    // A fresh object is on no list yet and can be pushed directly.
    if (fresh) {
      pushUnattached(doc, first, end);
    } else {
      Edr_moveToUnattached(doc, first, end);
    }
  } else {
    // The run must leave its old place before the target's neighbours are read. Moving B after A
    // in A B C first gives A C, then B points to C and A to B. Without the removal, B would take
    // A's next pointer, which is B itself, and form a loop.
    if (!fresh) {
      if (first->parent != nullptr) {
        Edr_Obj_removeFromParent(doc, first, end);
      } else {
        unlinkFromUnattached(doc, first, end);
      }
    }
    for (Edr_Object *o = first;; o = o->next) {
      o->parent = parent;
      if (o == end) break;
    }
    // Ends the chain for a run placed last; the other positions set this pointer again below.
    end->next = nullptr;
    Edr_GroupData *g = edrGroupData(parent);
    switch (position) {
      case Edr_InsertPosition_FirstChild:
        end->next = g->firstChild;
        g->firstChild = first;
        if (g->lastChild == nullptr) g->lastChild = end;
        break;
      case Edr_InsertPosition_LastChild:
        if (g->lastChild == nullptr) {
          g->firstChild = first;
        } else {
          g->lastChild->next = first;
        }
        g->lastChild = end;
        break;
      // Both positions link the run in front of the target. A replacement then takes the target
      // out: X for T in A T B gives A X T B first, and A X B once T is on the unattached list.
      case Edr_InsertPosition_Before:
      case Edr_InsertPosition_Replace: {
        Edr_Object *predecessor = nullptr;
        Edr_Object *c = g->firstChild;
        while (c != nullptr && c != target) {
          predecessor = c;
          c = c->next;
        }
        if (c == nullptr) {
          // The target is not in its parent's chain: the run ends the chain.
          if (g->lastChild == nullptr) {
            g->firstChild = first;
          } else {
            g->lastChild->next = first;
          }
          g->lastChild = end;
        } else {
          end->next = target;
          if (predecessor == nullptr) {
            g->firstChild = first;
          } else {
            predecessor->next = first;
          }
        }
        if (position == Edr_InsertPosition_Replace && c != nullptr) Edr_moveToUnattached(doc, target, target);
        break;
      }
      case Edr_InsertPosition_After:
        end->next = target->next;
        target->next = first;
        if (g->lastChild == target) g->lastChild = end;
        break;
      default:
        break;
    }
    if (position != Edr_InsertPosition_After) Edr_Object_setHeaderBits(parent, edr_hdr::kChanged);
    // The hooks run after linking, so each widget already has its parent and siblings.
    forEachWidgetRoot(doc, first, end, true, &err);
    doc->treeChangeCounter++;
  }

  if (err == 0 && out != nullptr) {
    DocMutex lock(doc);
    Edr_Object_addHeader(first, edr_hdr::kCountOne);
    *out = first;
  }
  if (position != Edr_InsertPosition_Unattached) edrNotifyManager(doc);
  return err;
}

// Gives up one handle and, if the object has a parent or force is set, puts it on the unattached
// list. Nothing is freed here. The root is refused before its count is touched.
long Edr_Obj_destroyInternal(Edr *doc, Edr_Object *obj, int force) {
  if (obj == nullptr) return 0;
  if (obj == doc->root) return edr_err::kNoParent;
  {
    DocMutex lock(doc);
    if (edrCountOf(obj) == 0) return edr_err::kDeadHandle;
    Edr_Object_subHeader(obj, edr_hdr::kCountOne);
  }
  // Without force, an object that has no parent only loses the handle.
  if (obj->parent != nullptr || force) {
    Edr_ChangeSet_Tree_deleteObject(doc, obj);
    // An object already on the list must not be pushed again, so only the change counter moves.
    if (obj->parent == nullptr && onUnattachedList(doc, obj)) {
      doc->treeChangeCounter++;
    } else {
      if (obj->parent != nullptr) {
        selectionOutOfSection(doc, obj);
        Edr_Obj_removeFromParent(doc, obj, obj);
      }
      pushUnattached(doc, obj, obj);
      doc->treeChangeCounter++;
    }
  }
  edrNotifyManager(doc);
  return 0;
}

// Moves the object together with its following siblings: from A B C, inserting A elsewhere takes
// all three, unless the target is one of them and ends the run earlier.
long Edr_insertObject(Edr *doc, Edr_Object *target, int32_t position, Edr_Object *object, Edr_Object **out) {
  return relink(doc, target, position, object, out, false);
}

// Moves the object alone and leaves its following siblings where they are.
long Edr_moveObject(Edr *doc, Edr_Object *target, int32_t position, Edr_Object *object, Edr_Object **out) {
  return relink(doc, target, position, object, out, true);
}

long Edr_Obj_destroy(Edr *doc, Edr_Object *obj) {
  if (obj == nullptr) return 0;
  if (doc == nullptr) return edr_err::kBadArgument;
  long err = Edr_writeLockDocument(doc);
  if (err != 0) return err;
  // Done before the unlinking, which clears the parent and next pointers that give the section its
  // place.
  markLaterSections(doc, obj);
  err = Edr_Obj_destroyInternal(doc, obj, 0);
  Edr_writeUnlockDocument(doc);
  return err;
}

// Moves the group's DOM children to the unattached list in runs and leaves the others in place.
// For D1 D2 N D3, where N is not a DOM object, D1 to D2 go together, N stays and D3 follows.
// Handle counts are unchanged.
long Edr_Obj_destroyGroupContents(Edr *doc, Edr_Object *group) {
  if (doc == nullptr || group == nullptr) return edr_err::kBadArgument;
  long err = Edr_writeLockDocument(doc);
  if (err != 0) return err;
  err = Edr_Obj_groupValid(doc, group);
  if (err == 0) {
    Edr_Object *c = edrGroupData(group)->firstChild;
    while (c != nullptr) {
      if (!Edr_Internal_isDomObject(c)) {
        c = c->next;
        continue;
      }
      Edr_Object *end = c;
      while (end->next != nullptr && Edr_Internal_isDomObject(end->next)) end = end->next;
      // Read before the move, after which end's next pointer leads into the unattached list.
      Edr_Object *after = end->next;
      Edr_moveToUnattached(doc, c, end);
      c = after;
    }
  }
  Edr_writeUnlockDocument(doc);
  if (err == 0) edrNotifyManager(doc);
  return err;
}

namespace {

// The lock is released before returning, so the answer holds for the moment of the check, and the
// service calls that follow run without this lock. A null group is an error here even if the
// validity test accepts it.
long checkGroupRead(Edr *doc, Edr_Object *group) {
  Edr_readLockDocument(doc);
  long err = Edr_Obj_groupValid(doc, group);
  if (err == 0 && group == nullptr) err = edr_err::kDeadHandle;
  Edr_readUnlockDocument(doc);
  return err;
}

}  // namespace

long Edr_Obj_getInnerHtml(Edr *doc, Edr_Object *group, void **out) {
  if (doc == nullptr || out == nullptr) return edr_err::kBadArgument;
  *out = nullptr;
  long err = checkGroupRead(doc, group);
  if (err != 0) return err;
  const Edr_DocumentServices *d = EDR_SERVICE(document);
  int supported = 0;
  // Without the service the result is success with a null output, so callers must check the
  // pointer as well as the error.
  if (d == nullptr || d->agentGetInnerHtml == nullptr) return 0;
  return d->agentGetInnerHtml(doc, group, out, &supported);
}

long Edr_Obj_getInnerText(Edr *doc, Edr_Object *group, void **out) {
  if (doc == nullptr || out == nullptr) return edr_err::kBadArgument;
  *out = nullptr;
  long err = checkGroupRead(doc, group);
  if (err != 0) return err;
  const Edr_DocumentServices *d = EDR_SERVICE(document);
  int supported = 0;
  if (d == nullptr || d->agentGetInnerText == nullptr) return 0;
  return d->agentGetInnerText(doc, group, out, &supported);
}

long Edr_Obj_setInnerText(Edr *doc, Edr_Object *group, char16_t *text) {
  // Takes ownership before the first check, so the text is freed on every return, refusals
  // included.
  pal::MemPtr<char16_t> owned(text);
  if (doc == nullptr) return edr_err::kBadArgument;
  long err = checkGroupRead(doc, group);
  if (err != 0) return err;
  const Edr_DocumentServices *d = EDR_SERVICE(document);
  // Tested before the contents are removed, so a missing service leaves the group as it was.
  if (d == nullptr || d->agentSetInnerText == nullptr) return 0;
  err = Edr_Obj_destroyGroupContents(doc, group);
  if (err != 0) return err;
  int supported = 0;
  return d->agentSetInnerText(doc, group, owned.get(), ustrlen(owned.get()), &supported);
}

// Codes 2 and 3 build directly in the target, 3 after emptying it. Any other code builds in a
// temporary unattached group and then moves the result to its place.
long Edr_Obj_insertHtml(Edr *doc, Edr_Object *target, void *data, void *buffer, int32_t position) {
  if (doc == nullptr) return edr_err::kBadArgument;
  long err;
  // Codes 1 to 3 need a group as the target; for the rest a live object is enough here, and
  // Edr_insertObject judges the position later.
  if (position >= 1 && position <= 3) {
    err = checkGroupRead(doc, target);
  } else {
    Edr_readLockDocument(doc);
    err = target == nullptr ? edr_err::kDeadHandle : Edr_Obj_handleValid(doc, target);
    Edr_readUnlockDocument(doc);
  }
  if (err != 0) return err;
  const Edr_DocumentServices *d = EDR_SERVICE(document);
  if (d == nullptr || d->agentSetInnerHtml == nullptr) return 0;
  int supported = 0;
  if (position == 2) return d->agentSetInnerHtml(doc, target, data, buffer, &supported);
  if (position == 3) {
    err = Edr_Obj_destroyGroupContents(doc, target);
    if (err != 0) return err;
    return d->agentSetInnerHtml(doc, target, data, buffer, &supported);
  }
  Edr_Object *temporary = nullptr;
  err = Edr_Primitive_group(doc, nullptr, Edr_InsertPosition_Unattached, 0, &temporary);
  if (err != 0) return err;
  err = d->agentSetInnerHtml(doc, temporary, data, buffer, &supported);
  if (err == 0) {
    Edr_Object *first = nullptr;
    err = Edr_Obj_getFirstChild(doc, temporary, &first);
    if (err == 0 && first != nullptr) {
      // Passing the first child is enough: the siblings after it belong to the same run and move
      // with it. Empty markup gives no first child and inserts nothing.
      err = Edr_insertObject(doc, target, position, first, nullptr);
      Edr_Obj_releaseHandle(doc, first);
    }
  }
  // Gives up the handle from the group's creation, on success and failure alike.
  Edr_Obj_destroy(doc, temporary);
  return err;
}
