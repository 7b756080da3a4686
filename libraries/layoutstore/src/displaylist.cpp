// Display lists: layers by z-order, pushes of clips, group alpha and soft masks, moves, mobility, mapping,
// queries and joins.
#include "layoutstore/displaylist.h"

#include <algorithm>
#include <climits>

#include "layers.h"
#include "layoutstore/container.h"
#include "pal/mem.h"
#include "wasp/bbox.h"
#include "wasp/transform.h"

namespace {

// Maintains a display list as a singly linked chain of layers with pointers to the first, last and
// current one; new objects go into the current layer. While the list is not pushed the chain
// ascends by z-order, and setZorder or useBase picks or inserts the layer to fill next. The push
// functions instead append a layer that inherits clips, alpha and soft mask from the current one,
// and its pushedFrom link tells pop where to return. A list starts with one layer and must keep at
// least one, because first and current are read here without a null check.
constexpr long kNoMemory = 1;
// Images, image fills and boxes narrower than this (3 points) do not count as content.
constexpr int32_t kRelevantWidth = 2730;

// The sum is formed in unsigned arithmetic because signed overflow is undefined; INT_MAX plus 1
// wraps to INT_MIN here.
int32_t wrapAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// Links a new layer after prev (at the front for none), keeping last up to date.
void linkAfter(Edr_Layout_List *list, Edr_Layout_SubList *prev, Edr_Layout_SubList *l) {
  if (prev == nullptr) {
    l->next = list->first;
    list->first = l;
  } else {
    l->next = prev->next;
    prev->next = l;
  }
  // A null next means the layer became the tail, whichever branch linked it; this also covers the
  // first layer of an empty chain.
  if (l->next == nullptr) list->last = l;
}

void appendLayer(Edr_Layout_List *list, Edr_Layout_SubList *l) { linkAfter(list, list->last, l); }

// A new layer for a push from the current one, carrying its clip list (plus the entry), alpha and soft mask.
long pushedLayer(Edr_Layout_List *list, const Edr_Layout_Clip *entry, Edr_Layout_SubList **out) {
  *out = nullptr;
  Edr_Layout_SubList *cur = list->current;
  Edr_Layout_SubList *l = layers::create();
  if (l == nullptr) return kNoMemory;
  // The new layer gets a clip list of its own, since layers are later destroyed one by one
  // together with their lists. A null entry means a plain copy.
  long err = Edr_Layout_Clip_copyAndUpdateList(&l->clipList, cur->clipList, entry);
  if (err != 0) {
    // The layer is not linked yet, so a failure leaves the list as it was. On success the caller
    // has to link it.
    layers::free(l);
    return err;
  }
  l->alpha = cur->alpha;
  l->softMask = cur->softMask;
  *out = l;
  return 0;
}

// Tab to carriage return, space and no-break space. Other Unicode spaces, such as U+3000, count as
// visible text.
bool isWhite(char16_t c) { return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xA0; }

// Decides whether an object shows something worth keeping. Text needs one character that is not
// white, images need width, boxes need a fill or a border, and the kinds not tested here count at
// once.
bool relevant(const Edr_Layout_StaticObject *o) {
  const LayoutObject *k = o->kind;
  if (k == LayoutObject_Text) {
    for (uint32_t i = 0; i < o->u.text.count; i++)
      if (!isWhite(o->u.text.characters[i])) return true;
    return false;
  }
  if (k == LayoutObject_Image || k == LayoutObject_ImageUrl)
    return int64_t{o->box.x1} - o->box.x0 >= kRelevantWidth;
  if (k == LayoutObject_Box) {
    const Edr_Layout_BoxAttrs &b = o->u.box;
    const Edr_Layout_Fill &f = b.fill;
    if (f.kind == edr_layout_fill::kGradient) return true;
    // A tile that is too narrow does not settle the matter: the box can still qualify through its
    // borders below. A plain colour fill without borders does not qualify.
    if ((f.kind == edr_layout_fill::kTileImageUrl || f.kind == edr_layout_fill::kTileImage) && f.value.tile != nullptr &&
        int64_t{f.value.tile->tileBox.x1} - f.value.tile->tileBox.x0 >= kRelevantWidth)
      return true;
    if (f.kind == edr_layout_fill::kImage) return true;
    return b.left.style != 0 || b.top.style != 0 || b.bottom.style != 0 || b.right.style != 0;
  }
  return true;
}

void setFixed(Edr_Layout_StaticObject *o, int32_t m) {
  // Both flags are cleared first, so m is the complete new setting and not an addition: 0 releases
  // the object, 1 fixes x, 2 fixes y, 3 fixes both. The objects inside a box follow it.
  o->flags &= ~(edr_layout_flag::kFixedX | edr_layout_flag::kFixedY);
  if (m & 1) o->flags |= edr_layout_flag::kFixedX;
  if (m & 2) o->flags |= edr_layout_flag::kFixedY;
  if (o->kind == LayoutObject_Box && o->u.box.subContainer != nullptr &&
      o->u.box.subContainer->kind == display_cont::kObjects)
    for (Edr_Layout_StaticObject *c = o->u.box.subContainer->first.objects; c != nullptr; c = c->next) setFixed(c, m);
}

bool fixed(const Edr_Layout_StaticObject *o) {
  return (o->flags & (edr_layout_flag::kFixedX | edr_layout_flag::kFixedY)) != 0;
}

// (p - origin) through the transform, + origin.
void mapAbout(int32_t *x, int32_t *y, Wasp_Point origin, const Wasp_Transform *t) {
  // The transform works about zero, so the point is made relative to the origin and moved back
  // afterwards. With origin x 100 and a transform that doubles, x = 110 becomes 10, then 20, then
  // 120.
  Wasp_Point p = {wrapAdd(*x, -origin.x), wrapAdd(*y, -origin.y)};
  Wasp_Transform_transformPoint(&p, t);
  *x = wrapAdd(p.x, origin.x);
  *y = wrapAdd(p.y, origin.y);
}

}  // namespace

Edr_Layout_List *Edr_Layout_List_create(void) {
  auto *list = static_cast<Edr_Layout_List *>(Pal_Mem_calloc(1, sizeof(Edr_Layout_List)));
  if (list == nullptr) return nullptr;
  Edr_Layout_SubList *l = layers::create();
  // The list is useless without its first layer, so it is given back and the caller sees a single
  // null result for either failed allocation.
  if (l == nullptr) {
    Pal_Mem_free(list);
    return nullptr;
  }
  list->first = list->last = list->current = l;
  return list;
}

void Edr_Layout_List_destroy(Edr_Layout_List *list) {
  if (list == nullptr) return;
  Edr_Layout_SubList *l = list->first;
  while (l != nullptr) {
    // The link is read before the layer that holds it is freed.
    Edr_Layout_SubList *next = l->next;
    layers::free(l);
    l = next;
  }
  Pal_Mem_free(list);
}

void Edr_Layout_List_destroyContent(Edr_Layout_List *list) {
  if (list == nullptr) return;
  for (Edr_Layout_SubList *l = list->first; l != nullptr; l = l->next) {
    layers::destroyObjects(l);
    Edr_Layout_Clip_destroyList(l->clipList);
    // The layer stays in the list after its content has gone, so it must not keep a pointer to the
    // freed entries.
    l->clipList = nullptr;
  }
}

void Edr_Layout_List_clear(Edr_Layout_List *list) {
  if (list == nullptr) return;
  // One layer is reused instead of created afresh, so clearing needs no memory and cannot fail.
  // Its links are reset below because the layers they may point to have been freed.
  Edr_Layout_SubList *keep = list->last;
  Edr_Layout_SubList *l = list->first;
  while (l != keep) {
    Edr_Layout_SubList *next = l->next;
    layers::free(l);
    l = next;
  }
  Edr_Layout_Clip_destroyList(keep->clipList);
  keep->clipList = nullptr;
  layers::reset(keep);
  keep->mobility = 0;
  keep->pushedFrom = nullptr;
  keep->next = nullptr;
  list->first = list->last = list->current = keep;
}

// The returned layer is the one that took the object.
Edr_Layout_SubList *Edr_Layout_List_addToEnd(Edr_Layout_List *list, Edr_Layout_StaticObject *object) {
  layers::append(list->current, object);
  return list->current;
}

Edr_Layout_SubList *Edr_Layout_List_addToBeginning(Edr_Layout_List *list, Edr_Layout_StaticObject *object) {
  layers::prepend(list->current, object);
  return list->current;
}

void Edr_Layout_storeObject(Layout_State *, Edr_Layout_List *list, Edr_Layout_StaticObject *object, uint32_t flags) {
  // Bit value 2 puts the object in front of the current layer's objects, so it comes earlier in
  // the chain; otherwise it goes behind them.
  if (flags & 2u)
    Edr_Layout_List_addToBeginning(list, object);
  else
    Edr_Layout_List_addToEnd(list, object);
}

Edr_Layout_StaticObject *Edr_Layout_List_getStart(const Edr_Layout_List *list) {
  // In a pushed list just the current layer is looked at, so the result can be null although other
  // layers hold objects.
  if (list->pushed) return list->current->first;
  for (const Edr_Layout_SubList *l = list->first; l != nullptr; l = l->next)
    if (l->first != nullptr) return l->first;
  return nullptr;
}

int Edr_Layout_List_hasContent(const Edr_Layout_List *list) {
  if (list == nullptr) return 0;
  for (const Edr_Layout_SubList *l = list->first; l != nullptr; l = l->next)
    if (l->first != nullptr) return 1;
  return 0;
}

// Stricter than hasContent: a list holding nothing but blank text has content, but no relevant
// content.
int Edr_Layout_List_hasRelevantContent(const Edr_Layout_List *list) {
  if (list == nullptr) return 0;
  for (const Edr_Layout_SubList *l = list->first; l != nullptr; l = l->next)
    for (const Edr_Layout_StaticObject *o = l->first; o != nullptr; o = o->next)
      if (relevant(o)) return 1;
  return 0;
}

int Edr_Layout_List_hasContainers(const Edr_Layout_List *list) {
  if (list->pushed) return 1;
  for (const Edr_Layout_SubList *l = list->first; l != nullptr; l = l->next)
    if (l->alpha != 255 || l->softMask != 0) return 1;
  return 0;
}

void Edr_Layout_List_setZorder(Edr_Layout_List *list, int32_t z) {
  Edr_Layout_SubList *cur = list->current;
  // The layers of a pushed list are in push order, so a z-order search would make no sense and the
  // request is ignored.
  if (list->pushed || cur->zOrder == z) return;
  // A lone empty layer is renumbered instead of being left behind empty. INT_MIN is excluded, so a
  // request for the base gets a layer of its own in front.
  if (z != INT_MIN && list->first == list->last && layers::empty(cur)) {
    cur->zOrder = z;
    return;
  }
  // Searching on from the current layer is enough when it lies below z: the layers are in z-order.
  Edr_Layout_SubList *prev = nullptr;
  Edr_Layout_SubList *l = list->first;
  if (cur->zOrder < z) {
    prev = cur;
    l = cur->next;
  }
  while (l != nullptr && l->zOrder < z) {
    prev = l;
    l = l->next;
  }
  // With layers 0, 2 and 5, the current one 2 and z = 4, the search stops at 5 with prev at 2; no
  // layer matches, so a new one is linked between them.
  if (l != nullptr && l->zOrder == z) {
    list->current = l;
    return;
  }
  Edr_Layout_SubList *n = layers::create();
  // Without memory the current layer stays selected, and later objects go there; the caller is not
  // told.
  if (n == nullptr) return;
  n->zOrder = z;
  linkAfter(list, prev, n);
  list->current = n;
}

// INT_MIN is the lowest possible z-order, so the base layer can only be first in an unpushed list.
// In a pushed list the first layer serves as the base. Null means out of memory, with current
// unchanged.
Edr_Layout_SubList *Edr_Layout_List_useBase(Edr_Layout_List *list) {
  if (list->pushed) return list->current = list->first;
  if (list->current->zOrder == INT_MIN) return list->current;
  if (list->first->zOrder == INT_MIN) return list->current = list->first;
  Edr_Layout_SubList *n = layers::create();
  if (n == nullptr) return nullptr;
  n->zOrder = INT_MIN;
  linkAfter(list, nullptr, n);
  return list->current = n;
}

long Edr_Layout_List_push(Edr_Layout_List *list, const Edr_Layout_Clip *entry) {
  // The z-ordered layers are folded before the first push, because from here on the order in the
  // chain decides and not the z-order.
  if (!list->pushed) layers::fold(list);
  Edr_Layout_SubList *l = nullptr;
  long err = pushedLayer(list, entry, &l);
  if (err != 0) return err;
  l->pushedFrom = list->current;
  appendLayer(list, l);
  list->current = l;
  return 0;
}

// Returning does not reopen the old layer, since later objects must follow those of the layer
// being left. A new layer with the old one's clips, alpha and soft mask is appended instead.
// Popping with nothing pushed succeeds without effect.
long Edr_Layout_List_pop(Edr_Layout_List *list) {
  Edr_Layout_SubList *p = list->current->pushedFrom;
  if (p == nullptr) return 0;
  list->current = p;
  long err = Edr_Layout_List_push(list, nullptr);
  if (err != 0) return err;
  // The push has just recorded p as the layer to return to. The copy stands for p itself, so it
  // takes p's own link; otherwise the next pop would stay on the same level.
  list->current->pushedFrom = p->pushedFrom;
  return 0;
}

long Edr_Layout_List_pushGroupAlpha(Edr_Layout_List *list, int32_t alpha) {
  uint32_t a = static_cast<uint32_t>(std::clamp(alpha, 0, 255));
  Edr_Layout_SubList *cur = list->current;
  Edr_Layout_SubList *l = nullptr;
  long err = pushedLayer(list, nullptr, &l);
  if (err != 0) return err;
  // Adding a >> 7 turns 255 into 256, so full alpha leaves the current value intact: 256 * 200 >>
  // 8 = 200. An alpha of 128 gives 129 * 200 >> 8 = 100.
  l->alpha = static_cast<uint8_t>(((a + (a >> 7)) * cur->alpha) >> 8);
  // An alpha change is not a level of its own: the surrounding push's return link is passed on, so
  // one pop leaves both. Outside any push the current layer becomes the one to return to.
  l->pushedFrom = cur->pushedFrom != nullptr ? cur->pushedFrom : cur;
  appendLayer(list, l);
  list->current = l;
  return 0;
}

long Edr_Layout_List_pushSoftMask(Edr_Layout_List *list, int32_t kind) {
  if (!list->pushed) layers::fold(list);
  Edr_Layout_SubList *cur = list->current;
  // The code holds two bits for each nested mask, the innermost lowest. Kinds 1 and 2 open a
  // level, 3 turns the innermost pair into 3, and anything else drops it. Starting from 0, kinds
  // 2, 3, 0 give 2, 3, 0; kind 1 on top of 3 gives 13.
  uint32_t code = cur->softMask;
  if (kind == 1 || kind == 2)
    code = (code << 2) | static_cast<uint32_t>(kind);
  else if (kind == 3)
    code |= 3;
  else
    code >>= 2;
  Edr_Layout_SubList *l = nullptr;
  long err = pushedLayer(list, nullptr, &l);
  if (err != 0) return err;
  // Eight bits have room for four levels; a fifth pushes the outermost pair out.
  l->softMask = static_cast<uint8_t>(code);
  l->pushedFrom = cur->pushedFrom != nullptr ? cur->pushedFrom : cur;
  appendLayer(list, l);
  list->current = l;
  return 0;
}

void Edr_Layout_List_moveByOffset(Edr_Layout_List *list, int32_t dx, int32_t dy) {
  for (Edr_Layout_SubList *l = list->first; l != nullptr; l = l->next) {
    for (Edr_Layout_StaticObject *o = l->first; o != nullptr; o = o->next) Edr_Layout_StaticObject_moveByOffset(o, dx, dy);
    // Clip offsets move with the objects, so the same part of the content stays visible.
    for (Edr_Layout_Clip *c = l->clipList; c != nullptr; c = c->next) {
      c->offsetX = wrapAdd(c->offsetX, dx);
      c->offsetY = wrapAdd(c->offsetY, dy);
    }
  }
}

void Edr_Layout_List_setMobility(Edr_Layout_List *list, int32_t mobility) {
  if (list == nullptr) return;
  for (Edr_Layout_SubList *l = list->first; l != nullptr; l = l->next) {
    // A layer whose mobility is unset has nothing to release, so its objects need not be walked.
    // Otherwise the two low bits of mobility go to the objects, while the layer just remembers
    // whether mobility was nonzero.
    if (!l->mobility && mobility == 0) continue;
    for (Edr_Layout_StaticObject *o = l->first; o != nullptr; o = o->next) setFixed(o, mobility & 3);
    l->mobility = mobility != 0;
  }
}

long Edr_Layout_List_transform(WenaxContext *ctx, Edr_Layout_List *list, Wasp_Point origin,
                               const Wasp_Transform *transform) {
  for (Edr_Layout_SubList *l = list->first; l != nullptr; l = l->next) {
    for (Edr_Layout_StaticObject *o = l->first; o != nullptr; o = o->next) {
      // Objects fixed on either axis keep their place and shape.
      if (fixed(o)) continue;
      mapAbout(&o->offsetX, &o->offsetY, origin, transform);
      long err = Layout_copyTransform(ctx, o, transform);
      // Stopping here leaves the objects and layers already visited transformed, so a failed call
      // must not simply be repeated on the same list.
      if (err != 0) return err;
    }
    Edr_Layout_Clip *c = l->clipList;
    if (c == nullptr) continue;
    // The head entry alone takes the transform, either merged into the one it has or as a
    // duplicate.
    mapAbout(&c->offsetX, &c->offsetY, origin, transform);
    if (c->transform != nullptr)
      Wasp_Transform_update(c->transform, transform);
    else if (Edr_Layout_Clip_dupTransform(c, transform) != 0)
      return kNoMemory;
  }
  return 0;
}

void Edr_Layout_List_getBoundingBox(const Edr_Layout_List *list, BoundingBox *box) {
  // The box starts invalid and stays so when no object with an area and without fixing is found.
  Layout_Box_invalidate(box);
  for (const Edr_Layout_SubList *l = list->first; l != nullptr; l = l->next)
    for (const Edr_Layout_StaticObject *o = l->first; o != nullptr; o = o->next)
      if (o->box.x0 < o->box.x1 && o->box.y0 < o->box.y1 && !fixed(o)) Layout_Box_joinObject(box, o, nullptr, nullptr);
}

Edr_Layout_StaticObject *Edr_Layout_List_getExtreme(const Edr_Layout_List *list, int right) {
  Edr_Layout_StaticObject *best = nullptr;
  int64_t edge = 0;
  const Edr_Layout_SubList *l = list->pushed ? list->current : list->first;
  for (; l != nullptr; l = list->pushed ? nullptr : l->next)
    for (Edr_Layout_StaticObject *o = l->first; o != nullptr; o = o->next) {
      // Edges are compared in 64 bits because offset plus box edge may exceed 32. An object at
      // offset 100 with box 0 to 50 has edges 100 and 150. On equal edges the earlier object wins.
      int64_t e = right ? int64_t{o->offsetX} + o->box.x1 : int64_t{o->offsetX} + o->box.x0;
      if (best == nullptr || (right ? e > edge : e < edge)) {
        best = o;
        edge = e;
      }
    }
  return best;
}

// Negative z-indexes are kept as they are, and those from 0 up are moved above the z-orders below
// kFirstCss. INT_MIN is set aside for the background.
int32_t Edr_Layout_ZOrderFromCssZIndex(int32_t zIndex) {
  if (zIndex == INT_MIN) return edr_zorder::kBackground;
  if (zIndex < 0) return zIndex;
  // Document-given z-indexes close to INT_MAX keep their order instead of wrapping below the flow.
  return zIndex > INT_MAX - edr_zorder::kFirstCss ? INT_MAX : zIndex + edr_zorder::kFirstCss;
}

void Edr_Layout_List_foldZordering(Edr_Layout_List *list, int32_t z, int keepOthers) {
  if (list->pushed) return;
  Edr_Layout_SubList *target = nullptr;
  Edr_Layout_SubList *l = list->first;
  if (l->zOrder == INT_MIN) l = l->next;
  // A layer is kept apart if others are to be kept, its z-order lies outside 0 to 3 and it is not
  // z itself. With layers -1, 0, 2, 5 and z = 0, layer 0 becomes the target, 2 merges into it, and
  // -1 and 5 stay.
  auto separate = [&](const Edr_Layout_SubList *s) {
    return keepOthers && (s->zOrder < 0 || s->zOrder > 3) && s->zOrder != z;
  };
  for (; l != nullptr; l = l->next)
    if (!separate(l)) {
      target = l;
      break;
    }
  if (target == nullptr) {
    Edr_Layout_List_setZorder(list, edr_zorder::kFlow);
    return;
  }
  // Layers after the target merge into it one by one; a layer kept apart stays in place.
  Edr_Layout_SubList *prev = target;
  while (prev->next != nullptr) {
    Edr_Layout_SubList *n = prev->next;
    if (separate(n)) {
      prev = n;
      continue;
    }
    prev->next = n->next;
    if (list->last == n) list->last = prev;
    if (list->current == n) list->current = target;
    layers::take(target, n);
    target->mobility |= n->mobility;
    // Return links to n must be redirected before n is freed, or a later pop would follow a
    // dangling pointer.
    layers::redirectPushedFrom(list, n, target);
    layers::free(n);
  }
  target->zOrder = z;
  list->current = target;
}

void Edr_Layout_List_moveBehind(Edr_Layout_List *list, int32_t z) {
  // Layers above z are moved down to z, keeping their distance from the base of their group. With
  // z = -5 and base 4, a layer at 7 lands at -2.
  for (Edr_Layout_SubList *l = list->first; l != nullptr; l = l->next) {
    int32_t zo = l->zOrder;
    if (zo <= z) continue;
    int64_t base;
    if (zo == edr_zorder::kBackground)
      base = edr_zorder::kBackground;
    else if (zo < 2)
      base = edr_zorder::kBehindText;
    else if (zo == 2)
      base = 2;
    else if (zo == 3)
      base = 3;
    else
      base = 4;
    l->zOrder = static_cast<int32_t>(std::clamp<int64_t>(int64_t{z} + zo - base, INT_MIN, INT_MAX));
  }
  // The move can give neighbours the same z-order. They are merged to keep one layer for each
  // value, and l stays put after a merge since the next one may match too.
  for (Edr_Layout_SubList *l = list->first; l != nullptr && l->next != nullptr;) {
    if (l->next->zOrder == l->zOrder)
      layers::mergeNext(list, l);
    else
      l = l->next;
  }
}

Edr_Layout_SubList *Edr_Layout_List_aggregateZordered(Edr_Layout_List *list, DisplayCont *container) {
  Edr_Layout_SubList *f = list->first;
  while (f->next != nullptr) layers::mergeNext(list, f);
  if (f->first != nullptr) {
    Edr_Layout_StaticObject **tail = &container->first.objects;
    while (*tail != nullptr) tail = &(*tail)->next;
    *tail = f->first;
  }
  // The objects now hang in the container's chain, so the layer must forget them, or both would
  // refer to the same objects.
  layers::reset(f);
  list->current = f;
  return f;
}
