// DOM references and the queries that produce them: elements by name or id, link targets, frame references,
// the next link, all elements of a type and the box of an anchor.
#include "edr/dom.h"

#include <cstring>

#include "document_internal.h"
#include "dom_internal.h"
#include "edr/docprops.h"
#include "edr/domevents.h"
#include "edr/edrinternalapi.h"
#include "edr/groupdata.h"
#include "edr/notes.h"
#include "edr/traverse.h"
#include "edr/views.h"
#include "pal/mem.h"
#include "services_internal.h"

namespace {

constexpr uint32_t kFrameAtom = edr_element::kFrame;
constexpr uint32_t kIframeAtom = edr_element::kIframe;

// Entry 0 is the invalid reference and entry 1 the new root. Both carry a null document, so
// Edr_Dom_getDocHandle answers either with kDeadHandle. They own nothing and can be copied freely.
const Edr_DomRef kConstRefs[2] = {{edr_domref::kInvalid, nullptr, nullptr}, {edr_domref::kTopLevel, nullptr, nullptr}};

size_t length16(const char16_t *s) {
  size_t n = 0;
  while (s[n] != 0) n++;
  return n;
}

// Only s is folded, and only for A to Z, so name must be given in lower case: "_TOP" matches
// "_top". The length test comes first, so a mere prefix such as "_to" fails and the loop stays
// inside both strings.
bool isName(const char16_t *s, const char *name) {
  size_t n = std::strlen(name);
  if (length16(s) != n) return false;
  for (size_t i = 0; i < n; i++) {
    char16_t c = s[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c != static_cast<unsigned char>(name[i])) return false;
  }
  return true;
}

// What one element search looks for and what it found. An atom of 0 switches its test off; found
// is a bare pointer, on which searchByString takes a claim before it drops the tree lock.
struct Search {
  uint32_t nameAtom;
  uint32_t idAtom;
  uint32_t typeAtom;
  Edr_Object *found;
};

long domSearchCallback(Edr *, Edr_Object *obj, int *stop, int *, void *data) {
  auto *s = static_cast<Search *>(data);
  if (!edrIsGroup(obj)) return 0;
  const Edr_GroupData *g = edrGroupData(obj);
  if (s->typeAtom != 0 && g->groupType != s->typeAtom) return 0;
  const Edr_GroupOptional *x = g->extras;
  if (x == nullptr) return 0;
  // An atom of 0 means the dictionary doesn't hold the string. Without the non-zero tests it would
  // match each element whose own name or id is unset.
  if ((s->nameAtom != 0 && x->name == s->nameAtom) || (s->idAtom != 0 && x->id == s->idAtom)) {
    s->found = obj;
    *stop = 1;
  }
  return 0;
}

struct NoteSearch {
  Search *search;
  Edr *doc;
};

// Runs the same search over one note's content, which the walk from the document root is not
// relied on to reach. A record without a group is passed over with 0, so the enumeration goes on
// to the next note.
long searchNote(Edr_NoteRecord *record, int *stop, void *data) {
  auto *n = static_cast<NoteSearch *>(data);
  Edr_Object *group = nullptr;
  long err = Edr_Note_getGroupHandleFromRecord(record, &group);
  if (err != 0 || group == nullptr) return err;
  err = Edr_Internal_iterate(n->doc, domSearchCallback, nullptr, 1, 0, n->search, nullptr, group);
  Edr_Object_releaseReference(n->doc, group);
  if (n->search->found != nullptr) *stop = 1;
  return err;
}

// Gives the next sibling, or failing that the next sibling of the nearest ancestor that has one.
// Children of obj are not entered; null means that nothing follows up to the root.
Edr_Object *nextForward(Edr_Object *obj) {
  for (Edr_Object *o = obj; o != nullptr; o = o->parent)
    if (o->next != nullptr) return o->next;
  return nullptr;
}

// Siblings are linked forwards only, so the predecessor is found by scanning from the parent's
// first child. The result is null for a first child and for an object whose parent is null or no
// group.
Edr_Object *previousSibling(Edr_Object *obj) {
  Edr_Object *parent = obj->parent;
  if (!edrIsGroup(parent)) return nullptr;
  Edr_Object *prev = nullptr;
  for (Edr_Object *c = edrGroupData(parent)->firstChild; c != nullptr && c != obj; c = c->next) prev = c;
  return prev;
}

Edr_Object *nextBackward(Edr_Object *obj) {
  for (Edr_Object *o = obj; o != nullptr; o = o->parent)
    if (Edr_Object *p = previousSibling(o)) return p;
  return nullptr;
}

// Both extents must be above zero, so the all-zero box that edrDomObjBox starts from counts as no
// box.
bool positive(const int32_t box[4]) { return box[2] > box[0] && box[3] > box[1]; }

// Walks from the anchor in one direction until an object has a laid-out box; the locks are taken step by step
// because the box look-up takes them itself.
bool walkForBox(Edr *doc, Edr_Object *anchor, bool forward, int32_t box[4], int32_t *page) {
  Edr_Object *cur = anchor;
  // The loop holds one reference on cur at a time. The anchor gets one of its own here, because
  // the first pass releases cur while the caller still uses its claim.
  Edr_Object_claimReference(doc, cur);
  for (;;) {
    Edr_Object *next = nullptr;
    {
      DocReadLock lock(doc);
      next = forward ? nextForward(cur) : nextBackward(cur);
      // The claim is made under the read lock, so the neighbour can't leave the tree between being
      // found and being held. A failed claim ends the walk as if nothing followed.
      if (next != nullptr && Edr_Object_claimReference(doc, next) != 0) next = nullptr;
    }
    // cur is released only after next has been found and claimed, since the search starts from
    // cur's own links.
    Edr_Obj_releaseHandle(doc, cur);
    if (next == nullptr) return false;
    cur = next;
    long err = edrDomObjBox(doc, cur, box, page);
    // An object whose look-up fails is stepped over like one without a box; the error is not
    // passed on.
    if (err == 0 && positive(box)) {
      Edr_Obj_releaseHandle(doc, cur);
      return true;
    }
  }
}

struct Collect {
  Edr *doc;
  Edr_HandleArray *groups;
  long err;
};

long nextLinkDisplayListCB(Edr *doc, Edr_Object *object, const int32_t *, void *data, int *stop) {
  auto *c = static_cast<Collect *>(data);
  // The walk also passes the areas of the documents that frames show: those are their own documents' links.
  if (doc != c->doc) return 0;
  Edr_Object *g = object != nullptr ? Edr_findFocusableGroup(doc, object) : nullptr;
  // One group may own several areas, for instance a link broken over two lines. It is collected
  // once, so that a step doesn't land on the same link twice.
  if (g == nullptr || Edr_HandleArray_isIn(c->groups, g)) return 0;
  // The callback itself returns 0 and only stops the walk; the error travels in c->err, which
  // Edr_Dom_nextLink reads afterwards.
  c->err = Edr_HandleArray_addItem(c->doc, c->groups, g);
  if (c->err != 0) *stop = 1;
  return 0;
}

struct Order {
  Edr_HandleArray *groups;
  Edr_Object **ordered;
  size_t count;
  Edr_Object *current;
  long currentPosition;  // the collected group that is or holds the current object
  long currentBefore;    // how many collected groups precede a current object that is none of them
};

// Puts the collected groups into tree order, as the display walk may deliver them in another one,
// and notes on the way where the current object lies among them.
long nextLinkCallback(Edr *, Edr_Object *obj, int *, int *skip, void *data) {
  auto *o = static_cast<Order *>(data);
  if (!Edr_HandleArray_isIn(o->groups, obj)) {
    // An object that is no link, such as the frame a step climbs back to from its nested document, lies
    // between the links before and after it.
    if (obj == o->current) o->currentBefore = static_cast<long>(o->count);
    return 0;
  }
  // The focus may sit on an object inside its link, such as the link's text.
  if (o->current != nullptr && (obj == o->current || Edr_Object_isAncestor(o->current, obj)))
    o->currentPosition = static_cast<long>(o->count);
  // ordered has room for groups.count entries, enough because an entry is written only for a
  // collected group. Skipping the group's content means that a collected group nested in another
  // is not listed separately.
  o->ordered[o->count++] = obj;
  *skip = 1;
  return 0;
}

struct GlobalSearch {
  uint32_t typeAtom;
  const char16_t *string;
  size_t length;
  Edr_DomRef *reference;
};

// Tries one document and stops the traversal at the first match. The claim made by the search
// passes into the reference; if the reference can't be built, it is released here.
long globalSearchCallback(Edr *doc, void *data, int *stop) {
  auto *g = static_cast<GlobalSearch *>(data);
  Edr_Object *found = nullptr;
  long err = Edr_Dom_searchByString(doc, &found, g->typeAtom, g->string, g->length);
  if (err != 0 || found == nullptr) return err;
  *stop = 1;
  err = Edr_setDomRef(g->reference, doc, found);
  if (err != 0) Edr_Obj_releaseHandle(doc, found);
  return err;
}

}  // namespace

// Without the service the call still succeeds, with a zero box and page -1. Callers therefore have
// to test the box as well as the error.
long edrDomObjBox(Edr *doc, Edr_Object *object, int32_t box[4], int32_t *page) {
  box[0] = box[1] = box[2] = box[3] = 0;
  *page = -1;
  const Edr_DomServices *d = Edr_Services_dom();
  if (d == nullptr || d->getObjBox == nullptr) return 0;
  return d->getObjBox(doc, object, box, page);
}

// ---------------------------------------------------------------------------------------------------------
// References.

void Edr_setInvalidDomRef(Edr_DomRef *reference) {
  if (reference != nullptr) *reference = kConstRefs[0];
}

void Edr_setNewRootDomRef(Edr_DomRef *reference) {
  if (reference != nullptr) *reference = kConstRefs[1];
}

// On success the reference takes over the caller's claim on object; no further one is made here.
// On failure the claim stays with the caller, who must release it, as globalSearchCallback and
// Edr_Dom_getFrameRef do. Whatever the reference held before is overwritten without being
// released.
long Edr_setDomRef(Edr_DomRef *reference, Edr *doc, Edr_Object *object) {
  if (reference == nullptr || doc == nullptr) return edr_err::kBadArgument;
  Edr_WeakRef *weak = nullptr;
  long err = Edr_WeakRef_create(&weak, doc);
  // A null weak reference without an error is treated as lack of memory, so a reference made here
  // has a document whenever the call returns 0.
  if (err == 0 && weak == nullptr) err = edr_err::kNoMemory;
  if (err != 0) {
    *reference = kConstRefs[0];
    return err;
  }
  *reference = {Edr_isTop(doc) ? edr_domref::kTopLevel : edr_domref::kFrame, weak, object};
  return 0;
}

const Edr_DomRef *Edr_getDomRef(int32_t index) { return &kConstRefs[index == edr_domref::kConstNewRoot ? 1 : 0]; }

// Two null pointers are equal, and one null equals nothing else. Document and object count only
// for the top-level and frame kinds, so the constant new root differs from a top-level reference
// to an actual document.
int Edr_areDomRefsEqual(const Edr_DomRef *a, const Edr_DomRef *b) {
  if (a == nullptr || b == nullptr) return a == b;
  if (a->kind != b->kind) return 0;
  if (a->kind == edr_domref::kTopLevel || a->kind == edr_domref::kFrame)
    return a->document == b->document && a->object == b->object;
  return 1;
}

int Edr_isDomRef(const Edr_DomRef *reference, int32_t kind) { return reference != nullptr && reference->kind == kind; }

// On success the caller owns a reference on the document and, if the reference names an object, a
// claim on that too. On failure both outputs stay null and nothing is left to release.
long Edr_Dom_getDocHandle(const Edr_DomRef *reference, Edr **document, Edr_Object **object) {
  if (reference == nullptr || document == nullptr || object == nullptr) return edr_err::kBadArgument;
  *document = nullptr;
  *object = nullptr;
  Edr *doc = nullptr;
  if (reference->document != nullptr) Edr_WeakRef_getEdr(reference->document, &doc);
  if (doc == nullptr) return edr_err::kDeadHandle;
  long err = reference->object != nullptr ? Edr_Obj_claimHandle(doc, reference->object, object) : 0;
  if (err != 0) {
    Edr_destroy(doc);
    return err;
  }
  *document = doc;
  return 0;
}

Edr_WeakRef *Edr_Dom_getWeakRef(const Edr_DomRef *reference) {
  return reference != nullptr ? reference->document : nullptr;
}

// ---------------------------------------------------------------------------------------------------------
// Searches.

long Edr_Dom_searchByString(Edr *doc, Edr_Object **object, uint32_t typeAtom, const char16_t *string, size_t length) {
  // The result is cleared before the other arguments are checked and set only after a successful
  // claim, so a failed or fruitless search leaves it null. No match is not an error.
  if (object == nullptr) return edr_err::kBadArgument;
  *object = nullptr;
  if (doc == nullptr || string == nullptr) return edr_err::kBadArgument;
  // A length of 0 means that the string is zero-terminated and is measured here; an empty one then
  // finds nothing.
  if (length == 0) length = length16(string);
  if (length == 0) return 0;
  Search s{0, 0, typeAtom, nullptr};
  long err = Edr_Dict_findStringLen(doc, string, length, &s.nameAtom);
  // Ids are looked up with a leading '#', names without. For "intro" the buffer takes 7 units: the
  // '#', 5 characters and the terminator, and the look-up is given length 6.
  auto *id = static_cast<char16_t *>(Pal_Mem_malloc((length + 2) * sizeof(char16_t)));
  if (id == nullptr) return edr_err::kNoMemory;
  id[0] = u'#';
  std::memcpy(id + 1, string, length * sizeof(char16_t));
  id[length + 1] = 0;
  if (err == 0) err = Edr_Dict_findStringLen(doc, id, length + 1, &s.idAtom);
  Pal_Mem_free(id);
  // If the dictionary knows neither form, no element can carry it, and the tree walk is saved.
  if (err != 0 || (s.nameAtom == 0 && s.idAtom == 0)) return err;
  DocReadLock lock(doc);
  err = Edr_Internal_iterate(doc, domSearchCallback, nullptr, 1, 0, &s, nullptr, doc->root);
  NoteSearch notes{&s, doc};
  // Notes are searched only when the main tree has no match, endnotes before footnotes, so an
  // element in the body wins over one of the same name in a note.
  if (err == 0 && s.found == nullptr) err = Edr_Note_endnoteEnumerate(doc, searchNote, &notes);
  if (err == 0 && s.found == nullptr) err = Edr_Note_footnoteEnumerate(doc, searchNote, &notes);
  if (err == 0 && s.found != nullptr) {
    // Claimed while the read lock is still held; the caller must release the handle.
    err = Edr_Object_claimReference(doc, s.found);
    if (err == 0) *object = s.found;
  }
  return err;
}

long Edr_Dom_searchGlobally(WenaxContext *ctx, Edr_DomRef *reference, uint32_t typeAtom, const char16_t *string,
                            size_t length) {
  if (reference == nullptr) return edr_err::kBadArgument;
  *reference = kConstRefs[0];
  if (ctx == nullptr || string == nullptr) return edr_err::kBadArgument;
  GlobalSearch g{typeAtom, string, length, reference};
  return Edr_DocList_traverse(ctx, globalSearchCallback, &g);
}

// A top document has no frame around it and gives the constant new root. Otherwise the reference
// names the frame element within the parent document, not the document shown in it.
long Edr_Dom_getFrameRef(Edr *doc, Edr_DomRef *reference) {
  if (reference == nullptr || doc == nullptr) return edr_err::kBadArgument;
  *reference = kConstRefs[0];
  if (Edr_isTop(doc)) {
    *reference = kConstRefs[1];
    return 0;
  }
  Edr *parent = nullptr;
  Edr_Object *frame = nullptr;
  long err = Edr_getFrameFromDoc(doc, &parent, &frame);
  if (err != 0) return err;
  err = Edr_setDomRef(reference, parent, frame);
  if (err != 0) Edr_Obj_releaseHandle(parent, frame);
  // The reference keeps only a weak hold on the parent, so the strong one from Edr_getFrameFromDoc
  // is dropped on success and failure alike.
  Edr_destroy(parent);
  return err;
}

// Reserved names are tested before any search, so a frame that is itself named "_top" can't be
// reached by that name. A name that nothing matches returns 0 with the reference still invalid;
// Edr_Dom_getTransitionDomRef relies on that.
long Edr_Dom_getDomRefFromTarget(WenaxContext *ctx, Edr *doc, const char16_t *target, Edr_DomRef *reference) {
  if (reference == nullptr) return edr_err::kBadArgument;
  *reference = kConstRefs[0];
  if (doc == nullptr || target == nullptr) return edr_err::kBadArgument;
  // Resolves a related document to its frame. The look-up's own return value is not used: a null
  // document decides, and gives the new root.
  auto frameOf = [&](long (*related)(Edr *, Edr **)) {
    Edr *other = nullptr;
    related(doc, &other);
    if (other == nullptr) {
      *reference = kConstRefs[1];
      return 0L;
    }
    long err = Edr_Dom_getFrameRef(other, reference);
    Edr_destroy(other);
    return err;
  };
  if (isName(target, "_top")) return frameOf(Edr_getTop);
  if (isName(target, "_self")) return Edr_Dom_getFrameRef(doc, reference);
  if (isName(target, "_blank")) {
    *reference = kConstRefs[1];
    return 0;
  }
  if (isName(target, "_parent")) return frameOf(Edr_getParent);
  // Frames are looked for in all listed documents before any iframe is, so a frame in a later
  // document wins over an iframe in an earlier one.
  long err = Edr_Dom_searchGlobally(ctx, reference, kFrameAtom, target, 0);
  if (err == 0 && reference->kind == edr_domref::kInvalid)
    err = Edr_Dom_searchGlobally(ctx, reference, kIframeAtom, target, 0);
  return err;
}

// The link's own target comes first, then the page's base target, then "_self". A "_blank" set on
// the link itself is kept; only one from the base target is dropped. The target string is owned
// here and freed on each path.
long Edr_Dom_getTransitionDomRef(WenaxContext *ctx, Edr *doc, Edr_Object *link, Edr_DomRef *reference) {
  if (reference == nullptr) return edr_err::kBadArgument;
  *reference = kConstRefs[0];
  if (doc == nullptr) return edr_err::kBadArgument;
  char16_t *target = nullptr;
  long err = link != nullptr ? Edr_Obj_getGroupTarget(doc, link, &target) : 0;
  if (err == 0 && target == nullptr) {
    err = Edr_getBaseTarget(doc, &target);
    // A page whose base target opens new windows still navigates its own frame from links without a target.
    if (err == 0 && target != nullptr && isName(target, "_blank")) {
      Pal_Mem_free(target);
      target = nullptr;
    }
  }
  if (err != 0) {
    Pal_Mem_free(target);
    return err;
  }
  err = Edr_Dom_getDomRefFromTarget(ctx, doc, target != nullptr ? target : u"_self", reference);
  Pal_Mem_free(target);
  // A target name that no frame bears opens a new root instead of failing.
  if (err == 0 && reference->kind == edr_domref::kInvalid) *reference = kConstRefs[1];
  return err;
}

// The low byte of directionAndCount is the number of steps, with 0 taken as 1, and bits 8 to 11
// are the direction. Collects the focusable groups, sorts them into tree order and steps from
// current. A returned next carries a reference that the caller must release.
long Edr_Dom_nextLink(Edr *doc, Edr_Object *current, Edr_Object **next, uint32_t directionAndCount, int *found) {
  if (next != nullptr) *next = nullptr;
  if (found != nullptr) *found = 0;
  if (doc == nullptr || next == nullptr || found == nullptr) return edr_err::kBadArgument;
  uint32_t direction = (directionAndCount >> 8) & 0xF;
  bool backwards = direction == edr_domref::kBackwards4 || direction == edr_domref::kBackwards8;
  long steps = static_cast<long>(directionAndCount & 0xFF);
  if (steps == 0) steps = 1;
  Edr_HandleArray groups;
  Edr_HandleArray_initialise(&groups);
  const Edr_DomServices *d = Edr_Services_dom();
  Collect c{doc, &groups, 0};
  long err = d != nullptr && d->traverseFocusableAreas != nullptr
                 ? d->traverseFocusableAreas(doc, nextLinkDisplayListCB, -1, &c)
                 : 0;
  if (err == 0) err = c.err;
  if (err == 0 && groups.count > 0) {
    Order o{&groups, nullptr, 0, current, -1, -1};
    o.ordered = static_cast<Edr_Object **>(Pal_Mem_malloc(static_cast<size_t>(groups.count) * sizeof(Edr_Object *)));
    if (o.ordered == nullptr) err = edr_err::kNoMemory;
    DocReadLock lock(doc);
    if (err == 0) err = Edr_Internal_iterate(doc, nextLinkCallback, nullptr, 0, 0, &o, nullptr, doc->root);
    if (err == 0 && o.count > 0) {
      long last = static_cast<long>(o.count) - 1;
      long position;
      // With 5 links and current on index 2, one step gives 3 or, backwards, 1. If current is no
      // link but 3 links precede it, one step forward gives 3 + 1 - 1 = 3, the first link after
      // it, and one back gives 2, the last before it. If current is null or wasn't met, counting
      // starts from the first link, or backwards from the last.
      if (o.currentPosition >= 0)
        position = backwards ? o.currentPosition - steps : o.currentPosition + steps;
      else if (o.currentBefore >= 0)
        position = backwards ? o.currentBefore - steps : o.currentBefore + steps - 1;
      else
        position = backwards ? last - (steps - 1) : steps - 1;
      // Steps don't wrap round: past either end the call returns 0 with next null and found 0.
      if (position >= 0 && position <= last) {
        err = Edr_Object_claimReference(doc, o.ordered[position]);
        if (err == 0) {
          *next = o.ordered[position];
          *found = 1;
        }
      }
    }
    Pal_Mem_free(o.ordered);
  }
  // Comes after the block above, so the read lock has been given up by the time the collected
  // handles are released.
  Edr_HandleArray_finalise(doc, &groups);
  return err;
}

// data is an array of two pointers, first the type atom and then the handle array;
// Edr_Dom_returnAllElements must fill it in that order.
long Edr_Dom_allElementsCallback(Edr *doc, Edr_Object *object, int *stop, int *, void *data) {
  auto **args = static_cast<void **>(data);
  uint32_t atom = *static_cast<uint32_t *>(args[0]);
  if (!edrIsGroup(object) || edrGroupData(object)->groupType != atom) return 0;
  long err = Edr_HandleArray_addItem(doc, static_cast<Edr_HandleArray *>(args[1]), object);
  if (err != 0) *stop = 1;
  return err;
}

long Edr_Dom_returnAllElements(Edr *doc, uint32_t typeAtom, Edr_HandleArray *array) {
  if (array == nullptr) return edr_err::kBadArgument;
  // Initialised before doc is checked, so the array is in a defined state on each return except
  // the one for a null array.
  Edr_HandleArray_initialise(array);
  if (doc == nullptr) return edr_err::kBadArgument;
  void *args[2] = {&typeAtom, array};
  DocReadLock lock(doc);
  return Edr_Internal_iterate(doc, Edr_Dom_allElementsCallback, nullptr, 1, 0, args, nullptr, doc->root);
}

// An empty name means the first page. A named anchor gives its own box or, if that is empty, the
// box of the nearest following object that has one, then of a preceding one. An unknown name
// returns 0 with a zero box and page -1.
long Edr_Dom_getAnchorBox(Edr *doc, const char16_t *name, int32_t box[4], int32_t *page) {
  if (doc == nullptr || name == nullptr || box == nullptr || page == nullptr) return edr_err::kBadArgument;
  box[0] = box[1] = box[2] = box[3] = 0;
  *page = -1;
  auto firstPage = [&]() {
    const Edr_VisualServices *v = EDR_SERVICE(visual);
    *page = 0;
    if (v == nullptr || v->getPageBox == nullptr) return 0L;
    long err = v->getPageBox(doc, 0, 0, box);
    if (err != 0) box[0] = box[1] = box[2] = box[3] = 0;
    return err;
  };
  if (name[0] == 0) return firstPage();
  Edr_Object *anchor = nullptr;
  long err = Edr_Dom_searchByString(doc, &anchor, 0, name, 0);
  if (err != 0) return err;
  // "top" stands for the first page only when no element bears that name, so a real anchor called
  // "top" takes precedence.
  if (anchor == nullptr) return isName(name, "top") ? firstPage() : 0;
  err = edrDomObjBox(doc, anchor, box, page);
  if (err == 0 && !positive(box) && !walkForBox(doc, anchor, true, box, page))
    walkForBox(doc, anchor, false, box, page);
  if (positive(box)) {
    // Limits the box to non-negative x at its left edge and non-positive y at box[3]: {-5, -40,
    // 100, 12} becomes {0, -40, 100, 0}.
    if (box[0] < 0) box[0] = 0;
    if (box[3] > 0) box[3] = 0;
  }
  Edr_Obj_releaseHandle(doc, anchor);
  return err;
}
