// Node lists: the objects of a subtree that pass a chain of filters, found lazily and found again after
// every structural change of the tree.
#include <climits>

#include "document_internal.h"
#include "edr/groupdata.h"
#include "edr/nodelist.h"
#include "edr/traverse.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "services_internal.h"

// Answers searches over a document's object tree with lists that are filled only as far as a
// caller asks. Edr_searchMultiple creates a list and adds a filter; the reading calls then go
// through locked, which holds the document's read lock, and fill, which walks on from the last
// item held and keeps objects that pass every filter. A structural change, noticed through the
// list's stamp, or a new filter empties the items. A length of -1 means the end is not known yet.
// After NodeList_clearEdr the reading calls answer kDocumentGone.
struct NodeList_Filter {
  NodeList_Filter *next;
  int32_t kind;
  uint32_t id;
  uint32_t name;  // or the tag
  uint32_t nameSpace;
};

namespace {

namespace f = nodelist_filter;
namespace el = edr_element;

constexpr uint16_t kImageInput = 144;

uint32_t groupType(const Edr_Object *obj) { return edrIsGroup(obj) ? edrGroupData(obj)->groupType : 0; }
// 0 stands for no name, also for objects that are not groups or have no extras.
uint32_t groupName(const Edr_Object *obj) {
  const Edr_GroupOptional *x = edrIsGroup(obj) ? edrGroupData(obj)->extras : nullptr;
  return x != nullptr ? x->name : 0;
}
uint32_t groupId(const Edr_Object *obj) {
  const Edr_GroupOptional *x = edrIsGroup(obj) ? edrGroupData(obj)->extras : nullptr;
  return x != nullptr ? x->id : 0;
}
bool hasLink(const Edr_Object *obj) {
  const Edr_GroupOptional *x = edrIsGroup(obj) ? edrGroupData(obj)->extras : nullptr;
  return x != nullptr && x->hyperlink != nullptr;
}
bool mayCarryName(uint32_t type) {
  return type == el::kApplet || type == el::kEmbed || type == el::kForm || type == el::kFrame || type == el::kIframe ||
         type == el::kImg || type == el::kObject;
}

// An input whose widget is an image button.
bool isImageInput(Edr_Object *obj) {
  if (!Edr_Object_isWidget(obj)) return false;
  const Edr_WidgetServices *w = EDR_SERVICE(widget);
  const Widget *widget = static_cast<const Widget *>(edrGroupData(obj)->managerData);
  uint16_t type = 0;
  // Any gap, be it no widget data, no service or a failing query, answers false, so such an input
  // still counts as a form control.
  return widget != nullptr && w != nullptr && w->getUserType != nullptr && w->getUserType(widget, &type) == 0 &&
         type == kImageInput;
}

// The form a control belongs to: the nearest ancestor of manager kind Form.
Edr_Object *containingForm(Edr_Object *obj) {
  // Starts at the parent, so a form is not its own containing form, and with nested forms the
  // inner one wins.
  for (Edr_Object *a = obj->parent; a != nullptr; a = a->parent)
    if (edrIsGroup(a) && Edr_getManagerType(a) == Edr_ManagerType_Form) return a;
  return nullptr;
}

// nodelistSearchCallback asks only for kYes, so kEnd drops the object just as kNo does and does
// not end the walk.
enum class Verdict { kNo, kYes, kEnd };

// Whether the object passes the filter; a frame filter hands its first child out in its place.
Verdict passes(const NodeList_Filter *filter, Edr_Object *root, Edr_Object *obj, Edr_Object **candidate) {
  const uint32_t type = groupType(obj);
  const bool group = edrIsGroup(obj);
  switch (filter->kind) {
    case f::kAll:
      return obj != root ? Verdict::kYes : Verdict::kNo;
    case f::kFormControls: {
      const bool control = group && (type == el::kButton || type == el::kFieldset || type == el::kSelect ||
                                     type == el::kTextarea || (type == el::kInput && !isImageInput(obj)));
      if (!control) return Verdict::kEnd;
      return containingForm(obj) == root ? Verdict::kYes : Verdict::kEnd;
    }
    case f::kImages:
      return group && (type == el::kImage || type == el::kImg) ? Verdict::kYes : Verdict::kNo;
    case f::kOptions:
      return group && type == el::kOption ? Verdict::kYes : Verdict::kNo;
    case f::kAnchors:
      return group && type == el::kA && groupName(obj) != 0 ? Verdict::kYes : Verdict::kNo;
    case f::kLinks:
      return group && (type == el::kA || type == el::kArea) && hasLink(obj) ? Verdict::kYes : Verdict::kNo;
    case f::kFrames: {
      if (!group || (type != el::kFrame && type != el::kIframe)) return Verdict::kNo;
      Edr_Object *first = edrGroupData(obj)->firstChild;
      // A frame without a child has nothing to hand out and is skipped. Further filters in the
      // chain still test the frame itself, not the child.
      if (first == nullptr) return Verdict::kNo;
      *candidate = first;
      return Verdict::kYes;
    }
    case f::kChildren:
      return obj->parent == root ? Verdict::kYes : Verdict::kNo;
    case f::kChildElements:
      return obj->parent == root && edrTypeOf(obj) != Edr_ObjectType_Text ? Verdict::kYes : Verdict::kNo;
    case f::kByName:
      // A filter whose name is 0 matches nothing; without that test it would match every object
      // that has no name.
      return filter->name != 0 && groupName(obj) == filter->name ? Verdict::kYes : Verdict::kNo;
    case f::kById:
      return filter->id != 0 && groupId(obj) == filter->id ? Verdict::kYes : Verdict::kNo;
    case f::kByNameOrId:
      return (filter->name != 0 && groupName(obj) == filter->name) || (filter->id != 0 && groupId(obj) == filter->id)
                 ? Verdict::kYes
                 : Verdict::kNo;
    case f::kNamed:
      // Narrower than kByName, which takes any group with the name: a named kA, for example, is
      // left out here.
      return group && groupName(obj) != 0 && mayCarryName(type) ? Verdict::kYes : Verdict::kNo;
    case f::kWithId:
      return group && groupId(obj) != 0 ? Verdict::kYes : Verdict::kNo;
    case f::kWithIdOrName:
      return group && (groupId(obj) != 0 || (groupName(obj) != 0 && mayCarryName(type))) ? Verdict::kYes : Verdict::kNo;
    case f::kByTag:
      // The tag's dictionary id is compared with the group type, so both have to share one
      // numbering.
      return obj != root && group && filter->name != 0 && type == filter->name ? Verdict::kYes : Verdict::kNo;
    case f::kByTagAndNamespace:
      return obj != root && group && filter->name != 0 && type == filter->name &&
                     Edr_Internal_Obj_getNamespace(nullptr, obj) == filter->nameSpace
                 ? Verdict::kYes
                 : Verdict::kNo;
    default:
      return Verdict::kYes;
  }
}

bool anyFilterOf(const NodeList *list, int32_t a, int32_t b = -1, int32_t c = -1) {
  for (const NodeList_Filter *x = list->filters; x != nullptr; x = x->next)
    if (x->kind == a || x->kind == b || x->kind == c) return true;
  return false;
}

struct Fill {
  NodeList *list;
  Edr_Object *root;  // the list's root, or the document's
  Edr_Object *last;  // the last item already held; the walk considers only what follows it
  uint64_t bound;
  long err;
};

long nodelistSearchCallback(Edr *doc, Edr_Object *obj, int *stop, int *, void *data) {
  auto *w = static_cast<Fill *>(data);
  // Objects up to and including the last item were judged by an earlier walk. Meeting that item
  // clears last, and judging begins with the object after it.
  if (w->last != nullptr) {
    if (obj == w->last) w->last = nullptr;
    return 0;
  }
  if (!Edr_Internal_isDomObject(obj)) return 0;
  Edr_Object *candidate = obj;
  for (const NodeList_Filter *x = w->list->filters; x != nullptr; x = x->next)
    if (passes(x, w->root, obj, &candidate) != Verdict::kYes) return 0;
  // The walk is ended through *stop and a return of 0; an error from adding the item reaches fill
  // in w->err.
  if ((w->err = Edr_HandleArray_addItem(doc, &w->list->items, candidate)) != 0 || w->list->items.count >= w->bound)
    *stop = 1;
  return 0;
}

void dropItems(NodeList *list) {
  Edr_HandleArray_finalise(list->document, &list->items);
  // Without this, fill would take the old length as final and leave the list empty.
  list->length = -1;
}

// Fills the items up to the bound; the caller holds the read lock.
long fill(NodeList *list, uint64_t bound) {
  Edr *doc = list->document;
  // Comes before the other tests, because after a structural change neither the count nor the last
  // item can be relied on.
  if (Edr_getSynch_structure(doc, &list->stamp)) dropItems(list);
  if (list->length >= 0 || list->items.count >= bound) return 0;
  Edr_Object *start = list->root != nullptr ? list->root : doc->root;
  // For the controls of a form the walk covers the whole document, and containingForm decides
  // which controls belong to the root.
  if (list->root != nullptr && anyFilterOf(list, f::kFormControls) && groupType(list->root) == el::kForm)
    start = doc->root;
  // These filters can put objects that are not groups into the list. For frames the item held is
  // the frame's first child; a walk that passed over it would never find the place to resume.
  const int groupsOnly = anyFilterOf(list, f::kFrames, f::kChildren, f::kChildElements) ? 0 : 1;
  Fill w = {list, list->root != nullptr ? list->root : doc->root,
            list->items.count > 0 ? list->items.items[list->items.count - 1] : nullptr, bound, 0};
  long err = Edr_traverse(doc, nodelistSearchCallback, nullptr, &w, groupsOnly, start);
  if (err == 0) err = w.err;
  if (err != 0) return err;
  // Fewer items than asked for means the walk came to its end. With 3 matches, a bound of 3 stops
  // at the third and leaves length at -1; a later bound of UINT64_MAX walks on, finds no more and
  // sets length to 3.
  if (list->items.count < bound)
    list->length = list->items.count > INT32_MAX ? INT32_MAX : static_cast<int32_t>(list->items.count);
  return 0;
}

long makeFilter(Edr *doc, const NodeList_Request *request, NodeList_Filter **out) {
  *out = nullptr;
  // Zeroed, so a name or id that is not filled in below stays 0 and matches nothing in passes.
  auto *x = static_cast<NodeList_Filter *>(Pal_Mem_calloc(1, sizeof(NodeList_Filter)));
  if (x == nullptr) return edr_err::kNoMemory;
  x->kind = request->kind;
  const char16_t *first = request->first;
  if ((x->kind == f::kByName || x->kind == f::kByNameOrId || x->kind == f::kByTag ||
       x->kind == f::kByTagAndNamespace) &&
      first != nullptr)
    Edr_Dict_findString(doc, first, &x->name);
  if (x->kind == f::kByTagAndNamespace && request->second != nullptr)
    Edr_Dict_findString(doc, request->second, &x->nameSpace);
  if ((x->kind == f::kById || x->kind == f::kByNameOrId) && first != nullptr) {
    size_t length = ustrlen(first);
    // Ids are looked up with a leading '#', hence two extra units, one for it and one for the
    // terminator. For u"top" the length is 3 and the 5 units hold #top and the final 0, which the
    // loop copies too as it runs to i == length.
    auto *hashed = static_cast<char16_t *>(Pal_Mem_malloc((length + 2) * sizeof(char16_t)));
    if (hashed == nullptr) {
      Pal_Mem_free(x);
      return edr_err::kNoMemory;
    }
    hashed[0] = u'#';
    for (size_t i = 0; i <= length; i++) hashed[i + 1] = first[i];
    Edr_Dict_findString(doc, hashed, &x->id);
    Pal_Mem_free(hashed);
  }
  *out = x;
  return 0;
}

void freeFilters(NodeList_Filter *x) {
  while (x != nullptr) {
    NodeList_Filter *next = x->next;
    Pal_Mem_free(x);
    x = next;
  }
}

// Runs the body under the list's read lock; 0x600 once the document is gone.
template <class Fn>
long locked(NodeList *list, Fn &&body) {
  if (list == nullptr) return edr_err::kBadArgument;
  if (list->document == nullptr) return edr_err::kDocumentGone;
  // The lock guards the document's tree and is shared among readers; it does not guard the list,
  // so two threads must not use the same list at once.
  DocReadLock lock(list->document);
  return body();
}

}  // namespace

long NodeList_create(Edr *doc, Edr_Object *root, NodeList **out) {
  if (out == nullptr) return edr_err::kBadArgument;
  *out = nullptr;
  if (doc == nullptr) return edr_err::kDocumentGone;
  auto *list = static_cast<NodeList *>(Pal_Mem_calloc(1, sizeof(NodeList)));
  if (list == nullptr) return edr_err::kNoMemory;
  list->document = doc;
  list->length = -1;
  // Held over both the claim and the stamp, so the tree cannot change between them. The claim on
  // the root lasts until NodeList_destroy.
  DocReadLock lock(doc);
  if (root != nullptr) {
    if (long err = Edr_Object_claimReference(doc, root); err != 0) {
      Pal_Mem_free(list);
      return err;
    }
    list->root = root;
  }
  Edr_initSynch_structure(doc, &list->stamp);
  *out = list;
  return 0;
}

long NodeList_addFilter(NodeList *list, const NodeList_Request *request) {
  if (request == nullptr) return edr_err::kBadArgument;
  return locked(list, [&]() -> long {
    NodeList_Filter *x = nullptr;
    if (long err = makeFilter(list->document, request, &x); err != 0) return err;
    // New filters go to the front. As an object has to pass them all, the order does not change
    // which objects are found.
    x->next = list->filters;
    list->filters = x;
    // Items found under fewer filters may fail the new one, so the search starts over.
    dropItems(list);
    return 0;
  });
}

long NodeList_getLength(NodeList *list, int32_t *count) {
  if (count == nullptr) return edr_err::kBadArgument;
  *count = 0;
  return locked(list, [&]() -> long {
    // With this bound the walk goes to the end, so length is set whenever fill succeeds.
    if (long err = fill(list, UINT64_MAX); err != 0) return err;
    *count = list->length;
    return 0;
  });
}

long NodeList_getQuickLengthToCompare(NodeList *list, int32_t *count) {
  if (count == nullptr) return edr_err::kBadArgument;
  *count = 0;
  return locked(list, [&]() -> long {
    // Two matches are enough to tell none, one and several apart, so the walk stops there. The
    // result is 0, 1 or 2, where 2 means two or more, even if the list already holds 10.
    if (long err = fill(list, 2); err != 0) return err;
    *count = static_cast<int32_t>(list->items.count < 2 ? list->items.count : 2);
    return 0;
  });
}

long NodeList_getNodeAtIdx(NodeList *list, int32_t index, Edr_Object **object) {
  if (object == nullptr) return edr_err::kBadArgument;
  *object = nullptr;
  // A negative index gives null and no error, like one past the end, but a missing list or
  // document is still reported.
  if (index < 0) return locked(list, [] { return 0L; });
  return locked(list, [&]() -> long {
    const uint64_t wanted = static_cast<uint64_t>(index);
    // The bound is a count, not an index: index 0 needs 1 item, so the walk stops as soon as the
    // wanted one is found.
    if (long err = fill(list, wanted + 1); err != 0) return err;
    if (wanted >= list->items.count) return 0;
    Edr_Object *item = list->items.items[wanted];
    // The reference is the caller's to release and keeps the object usable apart from the list.
    if (long err = Edr_Object_claimReference(list->document, item); err != 0) return err;
    *object = item;
    return 0;
  });
}

long NodeList_getIndexForNode(NodeList *list, Edr_Object *object, int32_t *index) {
  if (index == nullptr) return edr_err::kBadArgument;
  *index = -1;
  return locked(list, [&]() -> long {
    // Done here as well as in fill, because an object found among the held items skips fill, and
    // stale items would give a wrong index.
    if (Edr_getSynch_structure(list->document, &list->stamp)) dropItems(list);
    // If the object is not held yet, the rest of the list is found; one that is still missing
    // leaves *index at -1 with no error.
    if (!Edr_HandleArray_isIn(&list->items, object))
      if (long err = fill(list, UINT64_MAX); err != 0) return err;
    for (uint64_t i = 0; i < list->items.count && i <= INT32_MAX; i++)
      if (list->items.items[i] == object) {
        *index = static_cast<int32_t>(i);
        break;
      }
    return 0;
  });
}

long NodeList_copy(NodeList *list, NodeList **copy) {
  if (copy == nullptr) return edr_err::kBadArgument;
  *copy = nullptr;
  return locked(list, [&]() -> long {
    NodeList *c = nullptr;
    // Takes the read lock again inside the one held by locked, so the lock has to admit nested
    // readers. The copy gets its own claim on the root.
    if (long err = NodeList_create(list->document, list->root, &c); err != 0) return err;
    // The copied items are as old as the original's stamp. With the fresh stamp from
    // NodeList_create, a change made since they were found would go unnoticed.
    c->stamp = list->stamp;
    c->length = list->length;
    NodeList_Filter **tail = &c->filters;
    for (const NodeList_Filter *x = list->filters; x != nullptr; x = x->next) {
      auto *dup = static_cast<NodeList_Filter *>(Pal_Mem_malloc(sizeof(NodeList_Filter)));
      if (dup == nullptr) {
        NodeList_destroy(c);
        return edr_err::kNoMemory;
      }
      *dup = *x;
      // Ended before it is linked in, so the chain can be freed by NodeList_destroy at any point
      // of the loop.
      dup->next = nullptr;
      *tail = dup;
      tail = &dup->next;
    }
    if (long err = Edr_HandleArray_copy(list->document, &list->items, &c->items); err != 0) {
      NodeList_destroy(c);
      return err;
    }
    *copy = c;
    return 0;
  });
}

long NodeList_search(NodeList *list, const NodeList_Request *request, int32_t mode, Edr_Object **object,
                     NodeList **result) {
  if (object != nullptr) *object = nullptr;
  if (result != nullptr) *result = nullptr;
  if (list == nullptr || request == nullptr) return edr_err::kBadArgument;
  // Mode 0 returns the narrowed list without searching. Other modes need both outputs, because the
  // number of matches decides which is set: none leaves both null, one sets object, several set
  // result.
  if ((mode == 0 && result == nullptr) || (mode != 0 && (object == nullptr || result == nullptr)))
    return edr_err::kBadArgument;
  NodeList *copy = nullptr;
  long err = NodeList_copy(list, &copy);
  // Works on the copy, so the caller's list keeps its filters and items.
  if (err == 0) err = NodeList_addFilter(copy, request);
  if (err == 0 && mode == 0) {
    *result = copy;
    return 0;
  }
  int32_t quick = 0;
  if (err == 0) err = NodeList_getQuickLengthToCompare(copy, &quick);
  if (err == 0 && quick == 1) err = NodeList_getNodeAtIdx(copy, 0, object);
  if (err == 0 && quick > 1) {
    *result = copy;
    return 0;
  }
  // Reached on an error, with no match, or with a single one; that object has its own claimed
  // reference and outlives the copy. copy is null if the copying failed, which NodeList_destroy
  // accepts.
  NodeList_destroy(copy);
  return err;
}

void NodeList_destroy(NodeList *list) {
  if (list == nullptr) return;
  // Once the document is gone there is no lock to take and no root reference to give back; only
  // the items, the filters and the list itself are released.
  if (list->document != nullptr) {
    DocReadLock lock(list->document);
    Edr_HandleArray_finalise(list->document, &list->items);
    Edr_Object_releaseReference(list->document, list->root);
  } else {
    Edr_HandleArray_finalise(nullptr, &list->items);
  }
  freeFilters(list->filters);
  Pal_Mem_free(list);
}

void NodeList_clearEdr(NodeList *list) {
  // To be called while the document still exists, since the list would otherwise go on locking it
  // through a dangling pointer.
  if (list != nullptr) list->document = nullptr;
}

void NodeList_ensureObjectIsLinkedIntoCdeLibrary(void) {}

long Edr_searchSingle(Edr *doc, Edr_Object *root, const NodeList_Request *request, Edr_Object **object) {
  if (object == nullptr || request == nullptr) return edr_err::kBadArgument;
  *object = nullptr;
  NodeList *list = nullptr;
  long err = Edr_searchMultiple(doc, root, request, &list);
  // The object's reference is claimed before the list is destroyed, so the result stays valid for
  // the caller. No match gives null with a result of 0.
  if (err == 0) err = NodeList_getNodeAtIdx(list, 0, object);
  NodeList_destroy(list);
  return err;
}

long Edr_searchMultiple(Edr *doc, Edr_Object *root, const NodeList_Request *request, NodeList **out) {
  if (out == nullptr || request == nullptr) return edr_err::kBadArgument;
  *out = nullptr;
  NodeList *list = nullptr;
  long err = NodeList_create(doc, root, &list);
  if (err == 0) err = NodeList_addFilter(list, request);
  if (err != 0) {
    // list is null if the creation failed, and holds no filter if adding it failed;
    // NodeList_destroy copes with both.
    NodeList_destroy(list);
    return err;
  }
  *out = list;
  return 0;
}
