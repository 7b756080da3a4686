// Finding, finalising and freeing objects that nothing holds any more.
#include "document_internal.h"
#include "edr/annotations.h"
#include "edr/notes.h"
#include "edr/toc.h"
#include "edr/privdata.h"
#include "pal/list.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "edr/imageurl.h"
#include "services_internal.h"
#include "url/url.h"

namespace {

// Long walks give the platform a chance to yield this often.
constexpr uint32_t kYieldInterval = 1024;
// Null and anything from Count upwards are rejected. edrDeleteSubtree uses the answer only to
// choose its error code; the block is freed either way.
bool validType(uint32_t type) { return type != Edr_ObjectType_Null && type < Edr_ObjectType_Count; }

// The bit is set under the document mutex, the same one Edr_getPurgeableObjects holds while it
// reads a count and sets this bit.
void markBeingDestroyed(Edr *doc, Edr_Object *obj) {
  DocMutex lock(doc);
  Edr_Object_setHeaderBits(obj, edr_hdr::kBeingDestroyed);
}

// A reference that goes takes the note it names with it.
void removeReferencedNotes(Edr *doc, Edr_Object *group) {
  // A removal needs both a positive answer and a real id, so a reference that names no note
  // removes nothing.
  int32_t id = Edr_Note_NoId;
  if (Edr_Obj_isEndnoteReference(doc, group, &id) && id != Edr_Note_NoId) Edr_Note_removeEndnoteById(doc, id);
  if (Edr_Obj_isFootnoteReference(doc, group, &id) && id != Edr_Note_NoId) Edr_Note_removeFootnoteById(doc, id);
}

// Releases what the manager type put in managerData first, then what every kind of group can own.
// A service table or its function may be absent, so both are tested before a call. Pointers are
// nulled once dealt with, so finalising the group again does not free them twice.
void finaliseGroup(Edr *doc, Edr_Object *obj) {
  Edr_GroupData *g = edrGroupData(obj);
  const Edr_WidgetServices *w = EDR_SERVICE(widget);
  const Edr_DocumentServices *d = EDR_SERVICE(document);
  const Edr_StyleServices *s = EDR_SERVICE(style);
  const Edr_VisualServices *v = EDR_SERVICE(visual);
  const Edr_LayoutServices *l = EDR_SERVICE(layout);
  switch (Edr_getManagerType(obj)) {
    case Edr_ManagerType_Widget:
      // The form drops the control while managerData still points at the widget tree; the tree is
      // destroyed after that.
      if (w && w->formRemoveControl) w->formRemoveControl(doc, obj);
      if (g->managerData != nullptr && w && w->destroyTree) w->destroyTree(static_cast<Widget *>(g->managerData));
      g->managerData = nullptr;
      break;
    case Edr_ManagerType_Form:
      if (g->managerData != nullptr && w && w->formDestroy) w->formDestroy(g->managerData);
      g->managerData = nullptr;
      break;
    case Edr_ManagerType_Script:
      Url_destroy(static_cast<Url *>(g->managerData));
      g->managerData = nullptr;
      break;
    case Edr_ManagerType_TOCEntry:
      Edr_finaliseTOCEntry(obj);
      break;
    case Edr_ManagerType_Annotation:
      // Skipped when the whole document is going down; the annotation is taken out only of a
      // document that lives on. Note references below follow the same rule.
      if (!doc->beingDestroyed) Edr_Annotation_remove(doc, obj);
      break;
    case Edr_ManagerType_Link:
      if (Edr_LinkRecord *link = static_cast<Edr_LinkRecord *>(g->managerData)) {
        // The sheet pointer lives inside the record, so the sheet has to go before the record is
        // freed.
        if (link->sheet != nullptr && s && s->sheetDestroy) s->sheetDestroy(link->sheet);
        Pal_Mem_free(link);
      }
      g->managerData = nullptr;
      break;
    case Edr_ManagerType_Drawing:
      if (v && v->drawingFinaliseObj) v->drawingFinaliseObj(doc, obj);
      break;
    case Edr_ManagerType_NoteReference:
      if (!doc->beingDestroyed) removeReferencedNotes(doc, obj);
      break;
    case Edr_ManagerType_PptxAnimation:
      if (g->managerData != nullptr && d && d->pptxTimingTreeDestroy) d->pptxTimingTreeDestroy(g->managerData);
      g->managerData = nullptr;
      break;
    default:
      break;
  }
  // This has to run before the extras block is freed further down, because the handler list hangs
  // from it.
  if (d && d->removeAllEventHandlers) {
    d->removeAllEventHandlers(doc, obj);
  } else if (g->extras != nullptr) {
    // Without the event subsystem the list holds only the copies that cloning made.
    Edr_Internal_freeEventHandlers(static_cast<Edr_EventHandlerNode *>(g->extras->eventHandlers));
    g->extras->eventHandlers = nullptr;
  }
  Pal_Mem_free(g->styleNames);
  g->styleNames = nullptr;
  if (g->layoutData != nullptr && l && l->objDataDestroy) l->objDataDestroy(g->layoutData);
  g->layoutData = nullptr;
  // The members go before the block that holds them. The attribute rule is destroyed outright,
  // while the two style rules are released through the document.
  if (Edr_GroupOptional *x = g->extras) {
    Url_destroy(x->hyperlink);
    if (x->attributeRule != nullptr && s && s->ruleDestroy) s->ruleDestroy(x->attributeRule);
    if (x->attributeStyleRule != nullptr && s && s->ruleRelease) s->ruleRelease(doc, x->attributeStyleRule);
    if (x->inlineStyleRule != nullptr && s && s->ruleRelease) s->ruleRelease(doc, x->inlineStyleRule);
    List_destroy(&x->customAttributes);
    List_destroy(&x->fullPropertyList);
    Pal_Mem_free(x->altText);
    Pal_Mem_free(x);
    g->extras = nullptr;
  }
}

// Runs the payload's finaliser; the object stays allocated. 16 for a header with no known type.
long finaliseOne(Edr *doc, Edr_Object *obj) {
  // Marked before any payload is released, so the header already shows the state while the pieces
  // go.
  markBeingDestroyed(doc, obj);
  if (Edr_Object_loadHeader(obj) & edr_hdr::kHasPrivData) Edr_Obj_clearPrivData(doc, obj);
  const Edr_StyleServices *s = EDR_SERVICE(style);
  const Edr_ImageServices *img = EDR_SERVICE(image);
  switch (edrTypeOf(obj)) {
    case Edr_ObjectType_Group:
      finaliseGroup(doc, obj);
      break;
    case Edr_ObjectType_Text: {
      Edr_TextData *t = Edr_getTextData(obj);
      // Characters may be stored in the same allocation, right behind the Edr_TextData. Such a
      // pointer must not be freed on its own; only a separate buffer is. Pointing back at the
      // inline place makes a second run find them equal and free nothing.
      char16_t *inside = reinterpret_cast<char16_t *>(t + 1);
      if (t->characters != inside) Pal_Mem_free(t->characters);
      t->characters = inside;
      break;
    }
    case Edr_ObjectType_View: {
      Edr_ViewData *view = Edr_getViewData(obj);
      if (Edr *nested = view->document) {
        // Only the nested document's links to its parent are cut here, under its own write lock.
        // The view's hold on it is dropped later, in edrDeleteSubtree.
        Edr_writeLockDocumentNonInterruptible(nested);
        nested->parent = nullptr;
        nested->parentView = nullptr;
        Edr_writeUnlockDocument(nested);
      }
      break;
    }
    case Edr_ObjectType_Style:
      if (s && s->destroyProperty) s->destroyProperty(Edr_getStyleData(obj));
      break;
    case Edr_ObjectType_ImageUrl: {
      Edr_ImageUrlData *iu = Edr_getImageUrlData(obj);
      // The image is halted before its source URL is destroyed, and the status says done before
      // the image itself goes.
      if (iu->image != nullptr && img && img->halt) img->halt(iu->image);
      Url_destroy(iu->source);
      iu->source = nullptr;
      Edr_ImageUrl_status(obj, edr_image::kStatusDone);
      if (iu->image != nullptr && img && img->destroy) img->destroy(iu->image);
      iu->image = nullptr;
      break;
    }
    case Edr_ObjectType_CompactPath: {
      Edr_CompactPathData *cp = Edr_getCompactPathData(obj);
      Edr_CompactPathShared *freed = nullptr;
      if (cp->shared != nullptr) {
        // Several objects can share one path block, so the count drops under the write lock and
        // the last user frees it. With a count of 2 the first object leaves 1 and frees nothing;
        // the second reaches 0 and frees the block, after the lock is released.
        Edr_writeLockDocumentNonInterruptible(doc);
        if (--cp->shared->referenceCount <= 0) freed = cp->shared;
        Edr_writeUnlockDocument(doc);
      }
      cp->shared = nullptr;
      Pal_Mem_free(freed);
      break;
    }
    case Edr_ObjectType_CompactTable: {
      const Edr_CompactTableServices *ct = EDR_SERVICE(compactTable);
      Edr_CompactTableData *t = Edr_getCompactTableData(obj);
      if (t->table != nullptr && ct && ct->destroy) ct->destroy(t->table);
      t->table = nullptr;
      break;
    }
    case Edr_ObjectType_Bitmap: {
      const Edr_GraphicsServices *gr = EDR_SERVICE(graphics);
      Edr_BitmapData *b = Edr_getBitmapData(obj);
      // The loop variable refers to the slot itself, so that nulling it clears the array entry and
      // not a copy.
      for (Wasp_Bitmap *&bitmap : b->bitmaps) {
        if (bitmap != nullptr && gr && gr->bitmapFree) gr->bitmapFree(bitmap);
        bitmap = nullptr;
      }
      break;
    }
    case Edr_ObjectType_Path:
    // These two types have nothing to release here; their block is freed by edrDeleteSubtree.
    case Edr_ObjectType_CompactText:
      break;
    default:
      return edr_err::kBadArgument;
  }
  return 0;
}

}  // namespace

// Walks without recursion or a stack, using only the next and parent links. For a group G with
// children A and B, where B holds C, the order is A, C, B, G. An error does not end the walk; the
// first one is returned.
long edrFinaliseSubtree(Edr *doc, Edr_Object *top) {
  if (top == nullptr) return 0;
  long first = 0;
  uint32_t counter = 0;
  // Post-order: every descendant before its group, the object itself last; its own next link is not followed.
  Edr_Object *cur = top;
  while (edrIsGroup(cur) && edrGroupData(cur)->firstChild != nullptr) cur = edrGroupData(cur)->firstChild;
  for (;;) {
    // The successor is worked out before the object is finalised, so the step does not depend on
    // what the finaliser leaves behind.
    Edr_Object *following = nullptr;
    if (cur != top) {
      following = cur->next;
      if (following != nullptr) {
        while (edrIsGroup(following) && edrGroupData(following)->firstChild != nullptr)
          following = edrGroupData(following)->firstChild;
      } else {
        following = cur->parent;
      }
    }
    long err = finaliseOne(doc, cur);
    if (first == 0) first = err;
    if (++counter % kYieldInterval == 0) Pal_Thread_allowYield();
    if (cur == top) break;
    cur = following;
  }
  return first;
}

// Frees blocks only, so the payloads must have been finalised before. The tree is flattened into
// one work list: a group's children are put in front of the remaining work, and the group waits on
// a second list.
long edrDeleteSubtree(Edr *, Edr_Object *top) {
  if (top == nullptr) return 0;
  long first = 0;
  uint32_t counter = 0;
  Edr_Object *groups = nullptr;  // chained through their parent links, freed after the walk
  // Cuts the top off from its siblings, which would otherwise be freed too. A caller that walks a
  // list must therefore read the next link beforehand, as Edr_destroyObjectList does.
  top->next = nullptr;
  Edr_Object *work = top;
  while (work != nullptr) {
    Edr_Object *obj = work;
    work = obj->next;
    uint32_t type = edrTypeOf(obj);
    if (type == Edr_ObjectType_Group) {
      Edr_GroupData *g = edrGroupData(obj);
      if (g->firstChild != nullptr) {
        // The last child now leads to the remaining work, so the sibling chain joins the list in
        // one step, however long it is.
        g->lastChild->next = work;
        work = g->firstChild;
      }
      obj->parent = groups;
      groups = obj;
    } else {
      if (type == Edr_ObjectType_View) Edr_destroy(Edr_getViewData(obj)->document);
      if (!validType(type) && first == 0) first = edr_err::kBadArgument;
      Pal_Mem_free(obj);
    }
    if (++counter % kYieldInterval == 0) Pal_Thread_allowYield();
  }
  while (groups != nullptr) {
    // The parent link serves as the chain here and must be read before its block is freed.
    Edr_Object *next = groups->parent;
    Pal_Mem_free(groups);
    groups = next;
  }
  return first;
}

long Edr_finaliseObject(Edr *doc, Edr_Object *obj) { return edrFinaliseSubtree(doc, obj); }

// Both passes run even when the first reports an error, and the finalising error wins over the
// deleting one.
long Edr_destroyObject(Edr *doc, Edr_Object *obj) {
  if (obj == nullptr) return 0;
  long err = edrFinaliseSubtree(doc, obj);
  long err2 = edrDeleteSubtree(doc, obj);
  return err != 0 ? err : err2;
}

// Second half of Edr_destroyObject, for an object that Edr_finaliseObject has already emptied.
long Edr_deleteObject(Edr *doc, Edr_Object *obj) { return edrDeleteSubtree(doc, obj); }

// Moves every unheld object of the unattached list to a list of its own, linked by next, which the
// caller then destroys or gives back with Edr_restorePurgeableObjects.
long Edr_getPurgeableObjects(Edr *doc, Edr_Object **list) {
  if (list == nullptr) return edr_err::kBadArgument;
  *list = nullptr;
  long err = Edr_writeLockDocument(doc);
  if (err != 0) return err;
  Edr_Object *taken = nullptr;
  // Holding the address of the link lets the head and a middle entry be unlinked the same way.
  Edr_Object **link = &doc->unattached;
  while (*link != nullptr) {
    Edr_Object *obj = *link;
    uint32_t count;
    {
      // Reading the count and setting the bit under one hold of the mutex makes them a single step
      // for others that take it.
      DocMutex lock(doc);
      count = edrCountOf(obj);
      if (count == 0) Edr_Object_setHeaderBits(obj, edr_hdr::kBeingDestroyed);
    }
    if (count > 0) {
      link = &obj->next;
      continue;
    }
    Edr_Object *rest = obj->next;
    *link = rest;
    if (edrIsGroup(obj) && edrGroupData(obj)->firstChild != nullptr) {
      // The children are judged one by one in the group's place: a held child survives its parent.
      Edr_Object *firstChild = edrGroupData(obj)->firstChild;
      Edr_Object *lastChild = edrGroupData(obj)->lastChild;
      Edr_Obj_removeFromParent(doc, firstChild, nullptr);
      // The link is not advanced, so the next round looks at the first child. With G(A, B)
      // followed by R, and only A held, the list becomes A, B, R after G is taken; A stays, and
      // the result is R, B, G.
      lastChild->next = rest;
      *link = firstChild;
    }
    obj->next = taken;
    taken = obj;
  }
  Edr_writeUnlockDocument(doc);
  *list = taken;
  return 0;
}

// The objects come back as separate entries: a group whose children were split off is not put
// together again. The bits are cleared before the objects rejoin the unattached list.
void Edr_restorePurgeableObjects(Edr *doc, Edr_Object *list) {
  if (list == nullptr) return;
  Edr_writeLockDocumentNonInterruptible(doc);
  {
    DocMutex lock(doc);
    for (Edr_Object *o = list; o != nullptr; o = o->next) Edr_Object_clearHeaderBits(o, edr_hdr::kBeingDestroyed);
  }
  Edr_moveToUnattached(doc, list, nullptr);
  Edr_writeUnlockDocument(doc);
}

long Edr_destroyPurgeableObject(Edr *doc, Edr_Object *obj) {
  if (obj == nullptr) return 0;
  long err = Edr_writeLockDocument(doc);
  if (err != 0) return err;
  // An object found on the list is counted again, since it may have been claimed in the meantime;
  // if so it stays and the call succeeds. One that is not on the list is destroyed without that
  // check.
  for (Edr_Object **link = &doc->unattached; *link != nullptr; link = &(*link)->next) {
    if (*link != obj) continue;
    uint32_t count;
    {
      DocMutex lock(doc);
      count = edrCountOf(obj);
    }
    if (count > 0) {
      Edr_writeUnlockDocument(doc);
      return 0;
    }
    *link = obj->next;
    obj->next = nullptr;
    break;
  }
  // Released before the destruction, which takes the document mutex and, for compact paths, the
  // write lock itself.
  Edr_writeUnlockDocument(doc);
  return Edr_destroyObject(doc, obj);
}

long Edr_destroyObjectList(Edr *doc, Edr_Object *list) {
  long first = 0;
  while (list != nullptr) {
    // Read first, because destroying the object clears its next link and frees it.
    Edr_Object *next = list->next;
    long err = Edr_destroyObject(doc, list);
    if (first == 0) first = err;
    list = next;
  }
  return first;
}
