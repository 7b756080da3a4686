// Walks over pages, container trees and static objects.
#include "layoutstore/traverse.h"

#include "display/services.h"
#include "edr/edr-locks.h"
#include "edr/edr.h"
#include "edr/edrinternalapi.h"
#include "edr/sections.h"
#include "layoutstore/visualdata.h"
#include "pal/mem.h"

namespace {

constexpr long kNoMemory = 1;
constexpr long kNullArgument = 16;
// The walk's stack of siblings to come back to grows by this many entries at a time.
constexpr int32_t kStackStep = 4;

// Owns the array but not the containers it points to. Entries may be null: a group that is last in
// its chain pushes a null sibling.
struct Stack {
  DisplayCont **entries = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;
  ~Stack() { Pal_Mem_free(entries); }
  bool push(DisplayCont *c) {
    // Nothing is allocated until the first push, so a walk without groups costs no memory.
    // Capacity goes from 0 to 4 on the first push and to 8 on the fifth.
    if (count == capacity) {
      auto *grown = static_cast<DisplayCont **>(
          Pal_Mem_realloc(entries, static_cast<size_t>(capacity + kStackStep) * sizeof(DisplayCont *)));
      // The new block is tested before entries is overwritten, so after a failure the old array is
      // still there for the destructor.
      if (grown == nullptr) return false;
      entries = grown;
      capacity += kStackStep;
    }
    entries[count++] = c;
    return true;
  }
};

// Carries an object callback through a container walk, as the user pointer of objectsOfContainer.
struct ObjectWalk {
  Edr_Visual_StaticObjectFn callback;
  void *user;
};

// The next pointer is read after the callback returns, so the callback must leave the object and
// its link in place.
long objectsOfContainer(DisplayCont *c, void *user, Edr_Layout_Page *page, uint32_t *flags) {
  auto *w = static_cast<ObjectWalk *>(user);
  for (Edr_Layout_StaticObject *o = c->first.objects; o != nullptr; o = o->next) {
    long err = w->callback(o, w->user, page, c, 0, 0, flags);
    // kObjectGoing is not treated as a failure: the walk goes on to the next object. Other nonzero
    // results end it.
    if (err != 0 && err != edr_walk::kObjectGoing) return err;
    // Stopping returns 0; the container walk sees the same flag and ends too.
    if (*flags & edr_walk::kStop) break;
  }
  return 0;
}

long pageObjects(Edr_Layout_Page *page, Edr_Visual_StaticObjectFn callback, void *user, uint32_t *flags) {
  // A page whose root has panZoom is handed whole to the display services. If they or their slot
  // are missing, no object is visited and the result is 0.
  if (page->root != nullptr && page->root->panZoom != nullptr) {
    const Edr_Layout_DisplayServices *d = Edr_Layout_displayServices();
    if (d == nullptr || d->traverseStaticObjs == nullptr) return 0;
    return d->traverseStaticObjs(page, page->root->panZoom, callback, user, flags);
  }
  // The tree walk leaves out its starting container's siblings, so the root chain is stepped
  // through here.
  for (DisplayCont *c = page->root; c != nullptr && !(*flags & edr_walk::kStop); c = c->next) {
    long err = Edr_Visual_traverseStaticObjsInContainer(page, c, callback, user, flags);
    if (err != 0) return err;
  }
  return 0;
}

// Takes the root chain even when the root has panZoom, unlike pageObjects.
long pageContainers(Edr_Layout_Page *page, Edr_Visual_ContainerFn callback, void *user, uint32_t *flags) {
  for (DisplayCont *c = page->root; c != nullptr && !(*flags & edr_walk::kStop); c = c->next) {
    long err = Edr_Visual_traverseStaticContainerTree(page, c, callback, user, flags);
    if (err != 0) return err;
  }
  return 0;
}

struct ApplyWalk {
  Edr_Object *object;
  Edr_Visual_StaticObjectFn callback;
  void *user;
};

// Lets through only objects whose object pointer is the very one asked for; the others return 0 so
// that the walk goes on.
long applyCb(Edr_Layout_StaticObject *o, void *user, Edr_Layout_Page *page, DisplayCont *c, int32_t x, int32_t y,
             uint32_t *flags) {
  auto *a = static_cast<ApplyWalk *>(user);
  if (o->object != a->object) return 0;
  return a->callback(o, a->user, page, c, x, y, flags);
}

struct FindWalk {
  Edr_Object *object;
  bool found;
};

// Matches through Edr_Layout_representsEdrObject, not by the pointer comparison applyCb uses. A
// match sets kStop to end the walk early, and found tells the caller why it ended.
long findCb(Edr_Layout_StaticObject *o, void *user, Edr_Layout_Page *, DisplayCont *, int32_t, int32_t,
            uint32_t *flags) {
  auto *f = static_cast<FindWalk *>(user);
  if (Edr_Layout_representsEdrObject(o, f->object)) {
    f->found = true;
    *flags |= edr_walk::kStop;
  }
  return 0;
}

Edr_VisualData *visualOf(Edr *doc) {
  Edr_VisualData *v = nullptr;
  Edr_getVisualData(doc, &v);
  return v;
}

}  // namespace

// Walks depth first without recursion. For a group G holding A and B, with S after G, it pushes S,
// visits A and B, then pops S; the stack is now empty, so it returns without visiting S. Empty
// groups and other kinds, such as views and masks, are passed over. A callback error is returned
// as it is, while kStop gives 0.
long Edr_Visual_traverseStaticContainerTree(Edr_Layout_Page *page, DisplayCont *container,
                                            Edr_Visual_ContainerFn callback, void *user, uint32_t *flags) {
  Stack stack;
  DisplayCont *c = container;
  while (c != nullptr) {
    if (*flags & edr_walk::kStop) return 0;
    if (c->kind == display_cont::kObjects) {
      long err = callback(c, user, page, flags);
      if (err != 0) return err;
      if (*flags & edr_walk::kStop) return 0;
    } else if (c->kind == display_cont::kGroup && c->first.children != nullptr) {
      // Pushed even when null, so that the count equals the number of groups entered.
      if (!stack.push(c->next)) return kNoMemory;
      c = c->first.children;
      continue;
    }
    // The starting container's level is left when the stack is empty: its siblings are not walked.
    if (stack.count == 0) return 0;
    c = c->next;
    // Loops because several groups can end at once, each one leaving a null sibling to climb past.
    while (c == nullptr) {
      c = stack.entries[--stack.count];
      // The entry just popped was the starting container's own sibling, which is outside this
      // walk.
      if (stack.count == 0) return 0;
    }
  }
  return 0;
}

long Edr_Visual_traverseStaticObjsInContainer(Edr_Layout_Page *page, DisplayCont *container,
                                              Edr_Visual_StaticObjectFn callback, void *user, uint32_t *flags) {
  ObjectWalk w = {callback, user};
  return Edr_Visual_traverseStaticContainerTree(page, container, objectsOfContainer, &w, flags);
}

long Edr_Visual_traverseStaticObjsInSinglePage(Edr_Layout_Page *page, Edr_Visual_StaticObjectFn callback, void *user,
                                               uint32_t *flags) {
  return pageObjects(page, callback, user, flags);
}

// Flags must not be null, and kStop already set on entry means no page is visited. Errors come
// back as they are; a stop gives 0.
long Edr_Visual_traverseStaticObjsInPageList(Edr_Layout_Page *page, Edr_Visual_StaticObjectFn callback, void *user,
                                             uint32_t *flags) {
  for (; page != nullptr && !(*flags & edr_walk::kStop); page = page->next) {
    long err = pageObjects(page, callback, user, flags);
    if (err != 0) return err;
  }
  return 0;
}

long Edr_Visual_traverseContainersInSinglePage(Edr_Layout_Page *page, Edr_Visual_ContainerFn callback, void *user,
                                               uint32_t *flags) {
  return pageContainers(page, callback, user, flags);
}

long Edr_Visual_traverseContainersInPageList(Edr_Layout_Page *page, Edr_Visual_ContainerFn callback, void *user,
                                             uint32_t *flags) {
  for (; page != nullptr && !(*flags & edr_walk::kStop); page = page->next) {
    long err = pageContainers(page, callback, user, flags);
    if (err != 0) return err;
  }
  return 0;
}

// The link to the next page is read after the callback, so the callback must not free the page it
// is given.
long Edr_Visual_traversePagesInPageList(Edr_Layout_Page *page, Edr_Visual_PageFn callback, void *user,
                                        uint32_t *flags) {
  for (; page != nullptr && !(*flags & edr_walk::kStop); page = page->next) {
    long err = callback(page, user, flags);
    if (err != 0) return err;
  }
  return 0;
}

// A callback must set kStop to report success. If it returns 0 each time without stopping, the
// result is kNotFound, just as when no object matched. Callbacks run under the visual data read
// lock taken here.
long Edr_Visual_apply(Edr *document, Edr_Object *object, Edr_Visual_StaticObjectFn callback, void *user) {
  if (document == nullptr || object == nullptr || callback == nullptr) return kNullArgument;
  int32_t section = -1;
  long err = Edr_Obj_getSectionNumber(document, object, &section);
  // An object with no section of its own is looked for on all pages; other lookup errors are
  // returned before the lock is taken.
  bool every = err == edr_walk::kNotFound;
  if (err != 0 && !every) return err;
  err = Edr_readLockVisualData(document);
  if (err != 0) return err;
  Edr_VisualData *v = visualOf(document);
  Edr_Layout_Page *p = v != nullptr ? v->pages : nullptr;
  while (p != nullptr && !every && p->section != section) p = p->next;
  long result = edr_walk::kNotFound;
  ApplyWalk a = {object, callback, user};
  uint32_t flags = 0;
  // Ends at the first page of another section, so it relies on a section's pages being
  // consecutive. With page sections 0, 1, 1, 2 and section 1 wanted, it walks the second and third
  // pages and stops at the fourth.
  for (; p != nullptr && (every || p->section == section); p = p->next) {
    long e = pageObjects(p, applyCb, &a, &flags);
    if (e != 0) {
      result = e;
      break;
    }
    if (flags & edr_walk::kStop) {
      result = 0;
      break;
    }
  }
  Edr_readUnlockVisualData(document);
  return result;
}

// An object that is not found gives 0 with page left at -1, so check page as well as the result.
// Unlike Edr_Visual_apply, this takes no lock itself.
long Edr_Visual_pageOfObject(Edr *document, int32_t section, Edr_Object *object, int32_t *page) {
  *page = -1;
  Edr_VisualData *v = document != nullptr ? visualOf(document) : nullptr;
  for (Edr_Layout_Page *p = v != nullptr ? v->pages : nullptr; p != nullptr; p = p->next) {
    // Checks every page of the list, so the section's pages need not be consecutive here.
    if (p->section != section) continue;
    FindWalk f = {object, false};
    uint32_t flags = 0;
    long err = pageObjects(p, findCb, &f, &flags);
    if (err != 0) return err;
    if (f.found) {
      *page = p->page;
      return 0;
    }
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------------------
// The documents of a family: a document and those its pages show through views.

namespace {

// Deeper nesting than a view primitive accepts cannot be laid out; the bound also ends a cycle of views.
constexpr int32_t kMaxFamilyDepth = 8;

// One instance serves the whole recursion, so a stop or a document seen in one branch counts in
// the others. The seen array has room for 8 * 8 = 64 documents.
struct DocWalk {
  Edr_Layout_DocFn callback;
  void *user;
  uint32_t *flags;
  Edr *seen[kMaxFamilyDepth * 8];
  int32_t seenCount;
};

// Tests and records in one step, so a document's first query answers false and later ones true.
// Once the array is full, new documents are no longer recorded, and the depth bound is what ends a
// cycle among them.
bool alreadySeen(DocWalk *w, Edr *doc) {
  for (int32_t i = 0; i < w->seenCount; i++)
    if (w->seen[i] == doc) return true;
  if (w->seenCount < static_cast<int32_t>(sizeof w->seen / sizeof w->seen[0])) w->seen[w->seenCount++] = doc;
  return false;
}

// Declared ahead because walkViews and walkDoc call each other.
long walkDoc(DocWalk *w, Edr *doc, int32_t depth);

// The views of a container chain, through groups and both chains of soft masks.
long walkViews(DocWalk *w, DisplayCont *chain, int32_t depth) {
  for (DisplayCont *c = chain; c != nullptr && !(*w->flags & edr_walk::kStop); c = c->next) {
    long err = 0;
    if (c->kind == display_cont::kView) {
      Edr_ViewData *view = c->first.view != nullptr ? Edr_getViewData(c->first.view) : nullptr;
      Edr *nested = view != nullptr ? view->document : nullptr;
      // The top document has depth 0, so nested ones get 1 to 7. Depth is tested before
      // alreadySeen so that a document cut off here is not recorded and can still be reached by a
      // shorter path.
      if (nested != nullptr && depth + 1 < kMaxFamilyDepth && !alreadySeen(w, nested)) {
        // The document lock is taken before the visual data lock and released after it. Both stay
        // held while everything nested below is walked.
        err = Edr_readLockDocument(nested);
        if (err == 0) {
          err = Edr_readLockVisualData(nested);
          if (err == 0) {
            err = walkDoc(w, nested, depth + 1);
            Edr_readUnlockVisualData(nested);
          }
          Edr_readUnlockDocument(nested);
        }
      }
    } else if (c->kind == display_cont::kGroup || c->kind == display_cont::kAlphaMask ||
               c->kind == display_cont::kLuminosityMask) {
      // Depth is passed unchanged, since it counts documents and not containers.
      err = walkViews(w, c->first.children, depth);
      if (err == 0 && c->kind != display_cont::kGroup) err = walkViews(w, c->maskContent, depth);
    }
    if (err != 0) return err;
  }
  return 0;
}

// The callback gets a document before those its pages show, and setting kStop there keeps them
// from being walked.
long walkDoc(DocWalk *w, Edr *doc, int32_t depth) {
  long err = w->callback(doc, w->user, depth, w->flags);
  if (err != 0 || (*w->flags & edr_walk::kStop)) return err;
  Edr_VisualData *v = visualOf(doc);
  for (Edr_Layout_Page *p = v != nullptr ? v->pages : nullptr; p != nullptr && !(*w->flags & edr_walk::kStop);
       p = p->next)
    if ((err = walkViews(w, p->root, depth)) != 0) return err;
  return 0;
}

// The pageFrom value applies to top alone; nested documents start at their first page.
struct FamilyObjects {
  Edr *top;
  int32_t pageFrom;
  Edr_Visual_StaticObjectFn callback;
  void *user;
};

long familyDocObjects(Edr *doc, void *user, int32_t, uint32_t *flags) {
  auto *f = static_cast<FamilyObjects *>(user);
  Edr_VisualData *v = visualOf(doc);
  Edr_Layout_Page *p = v != nullptr ? v->pages : nullptr;
  // Counts positions in the list, not page numbers: a pageFrom of 2 starts at the third page. Past
  // the end, the top document gives no objects, but its views are still followed.
  if (doc == f->top && f->pageFrom > 0)
    for (int32_t i = 0; p != nullptr && i < f->pageFrom; i++) p = p->next;
  return p != nullptr ? Edr_Visual_traverseStaticObjsInPageList(p, f->callback, f->user, flags) : 0;
}

}  // namespace

// The top document is not locked here, unlike nested ones, so its locks are left to the caller.
long Edr_Layout_traverseDocs(Edr *document, Edr_Layout_DocFn callback, void *user, uint32_t *flags) {
  if (document == nullptr || callback == nullptr) return kNullArgument;
  uint32_t own = 0;
  // With null flags a local word stands in, so a callback can still stop the walk.
  DocWalk w = {callback, user, flags != nullptr ? flags : &own, {}, 0};
  // Recorded first, so a view leading back to the top document does not walk it again.
  alreadySeen(&w, document);
  return walkDoc(&w, document, 0);
}

// Each document's objects come before those of the documents nested in it. Flags may be null here,
// since Edr_Layout_traverseDocs supplies its own.
long Edr_Visual_traverseStaticObjsInDocFamily(Edr *document, Edr_Visual_StaticObjectFn callback, void *user,
                                              int32_t pageFrom, uint32_t *flags) {
  if (document == nullptr || callback == nullptr) return kNullArgument;
  FamilyObjects f = {document, pageFrom, callback, user};
  return Edr_Layout_traverseDocs(document, familyDocObjects, &f, flags);
}
