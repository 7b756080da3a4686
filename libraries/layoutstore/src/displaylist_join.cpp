// Joining display lists, the vertical extents and decimal width of a line, dissolving Clip objects and
// turning a pushed list into display containers.
#include <algorithm>
#include <climits>

#include "display/services.h"
#include "layers.h"
#include "layoutstore/container.h"
#include "layoutstore/displaylist.h"
#include "pal/mem.h"
#include "wasp/bbox.h"
#include "wasp/path.h"

namespace {

// Combines display lists and converts them to other forms, moving objects between owners instead
// of copying them. Two lists are joined by z-order unless one is pushed, in which case the layers
// follow one another. A line's extents are measured in one walk, and a second walk then places the
// objects whose vertical position depends on them. Clip objects are dissolved into the layers they
// hold, which makes the list a pushed one. Finally a recursive walk over the soft-mask codes turns
// layers into containers and frees them as it goes.
constexpr long kNoMemory = 1;

int32_t wrapAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// Limits a 64-bit result to the 32-bit range, so that an extreme position sticks at the edge
// instead of changing sign.
int32_t clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT_MIN, INT_MAX)); }

// Unlinks layer l (after prev in list) and frees it, pointing layers pushed from it at none.
void dropLayer(Edr_Layout_List *list, Edr_Layout_SubList *prev, Edr_Layout_SubList *l) {
  // The list's current pointer is not adjusted, so callers must not drop the current layer.
  if (prev == nullptr)
    list->first = l->next;
  else
    prev->next = l->next;
  if (list->last == l) list->last = prev;
  layers::redirectPushedFrom(list, l, nullptr);
  layers::free(l);
}

// Joins by z-order: each non-empty layer of the second list goes to the first list's layer of the same
// z-order, or is linked in where its z-order belongs.
long joinByZorder(Edr_Layout_List *list, Edr_Layout_List *second) {
  Edr_Layout_SubList *mf = second->first;
  // The second list's base content goes in front of its next layer, so it stays with its own
  // content instead of sinking into the first list's base. With no next layer it is joined as it
  // is.
  if (mf->zOrder == INT_MIN && mf->first != nullptr && mf->next != nullptr) layers::takeFront(mf->next, mf);
  Edr_Layout_SubList *prevL = nullptr;
  Edr_Layout_SubList *atL = list->first;
  Edr_Layout_SubList *prevM = nullptr;
  Edr_Layout_SubList *s = second->first;
  while (s != nullptr) {
    Edr_Layout_SubList *nextM = s->next;
    if (layers::empty(s)) {
      // The current layer is kept even when empty, so the second list still has a valid layer to
      // work with after the join.
      if (s == second->current) {
        prevM = s;
      } else {
        dropLayer(second, prevM, s);
      }
      s = nextM;
      continue;
    }
    // Both chains ascend, so the position in the first list just moves forward. Joining 0 and 3 to
    // 0 and 5 merges the two layers 0 and places 3 before 5.
    while (atL != nullptr && atL->zOrder < s->zOrder) {
      prevL = atL;
      atL = atL->next;
    }
    if (atL != nullptr && atL->zOrder == s->zOrder) {
      // The objects change owner while the emptied layer stays in the second list.
      layers::take(atL, s);
      atL->mobility |= s->mobility;
      prevM = s;
      s = nextM;
      continue;
    }
    Edr_Layout_SubList *moved = s;
    if (s == second->current) {
      // The second list keeps its current layer; a new layer carries the objects over.
      moved = layers::create();
      if (moved == nullptr) {
        // What has not been joined is destroyed, while earlier layers stay joined. The caller must
        // not expect the second list's objects to survive a failure.
        for (Edr_Layout_SubList *rest = s; rest != nullptr; rest = rest->next) layers::destroyObjects(rest);
        return kNoMemory;
      }
      moved->alpha = s->alpha;
      moved->softMask = s->softMask;
      moved->zOrder = s->zOrder;
      moved->mobility = s->mobility;
      layers::take(moved, s);
      prevM = s;
    } else {
      if (prevM == nullptr)
        second->first = nextM;
      else
        prevM->next = nextM;
      if (second->last == s) second->last = prevM;
      // The layer leaves the second list, so no link may cross between the two lists: links to it
      // are cleared here and its own link below.
      layers::redirectPushedFrom(second, s, nullptr);
      moved->pushedFrom = nullptr;
    }
    moved->next = atL;
    if (prevL == nullptr)
      list->first = moved;
    else
      prevL->next = moved;
    if (atL == nullptr) list->last = moved;
    // The new layer becomes the predecessor, so the next one is linked behind it while atL stays
    // the candidate for comparison.
    prevL = moved;
    s = nextM;
  }
  return 0;
}

// Joins in push order: the second list's layers follow the first list's last layer.
long joinPushed(Edr_Layout_List *list, Edr_Layout_List *second) {
  // Both lists must be in push order before their layers are strung together, as z-orders are not
  // compared here.
  if (!list->pushed) layers::fold(list);
  if (!second->pushed) layers::fold(second);
  for (Edr_Layout_SubList *s = second->first; s != nullptr; s = s->next) {
    if (layers::empty(s)) {
      Edr_Layout_Clip_destroyList(s->clipList);
      s->clipList = nullptr;
      continue;
    }
    Edr_Layout_SubList *to = list->last;
    // Without clips on either side the objects can go straight into the last layer. Otherwise a
    // new layer is needed so that a clip does not reach objects of the other list.
    if (to->clipList != nullptr || s->clipList != nullptr) {
      to = layers::create();
      if (to == nullptr) {
        for (Edr_Layout_SubList *rest = s; rest != nullptr; rest = rest->next) layers::destroyObjects(rest);
        return kNoMemory;
      }
      to->alpha = s->alpha;
      to->softMask = s->softMask;
      to->clipList = s->clipList;
      // The clip list was handed over by pointer; clearing it here leaves a single owner.
      s->clipList = nullptr;
      list->last->next = to;
      list->last = to;
    }
    layers::take(to, s);
    to->mobility |= s->mobility;
  }
  return 0;
}

// Measures relative to the line's zero: a is the greatest distance towards negative y, d towards
// positive y. INT_MIN means nothing was measured yet. Aligned objects and formatting glyphs are
// collected separately, because they count just under certain conditions.
struct Extent {
  int64_t a = INT_MIN;
  int64_t d = INT_MIN;
  int64_t alignedA = INT_MIN;
  int64_t alignedD = INT_MIN;
  int64_t markerA = 0;
  int64_t markerD = 0;
  bool aligned = false;
  bool text = false;
  bool walked = false;
  uint32_t bits = 0;
};

uint32_t kindBit(const LayoutObject *k) {
  if (k == LayoutObject_Box) return edr_layout_kindbit::kBox;
  if (k == LayoutObject_CompactPath) return edr_layout_kindbit::kCompactPath;
  if (k == LayoutObject_CompactTable) return edr_layout_kindbit::kCompactTable;
  if (k == LayoutObject_Image) return edr_layout_kindbit::kImage;
  if (k == LayoutObject_ImageUrl) return edr_layout_kindbit::kImageUrl;
  if (k == LayoutObject_Path) return edr_layout_kindbit::kPath;
  if (k == LayoutObject_Text) return edr_layout_kindbit::kText;
  if (k == LayoutObject_UI) return edr_layout_kindbit::kUi;
  return 0;
}

bool skipped(const Edr_Layout_StaticObject *o) {
  // The comparison is strict, so boxes without width or height still take part; inverted ones and
  // fixed objects do not.
  return o->box.x1 < o->box.x0 || o->box.y1 < o->box.y0 ||
         (o->flags & (edr_layout_flag::kFixedX | edr_layout_flag::kFixedY)) != 0;
}

// Classes 1 to 3 are placed once the line is measured, 4 has its own rule for d, and the others
// count where they stand.
int alignClass(const Edr_Layout_StaticObject *o) {
  return static_cast<int>((o->flags & edr_layout_flag::kVAlignMask) >> edr_layout_flag::kVAlignShift);
}

// The clip region's box of a layer: the intersection of its entries' raw path boxes moved by their offsets.
bool clipBox(const Edr_Layout_Clip *clips, WenaxContext *ctx, BoundingBox *out) {
  bool any = false;
  for (const Edr_Layout_Clip *c = clips; c != nullptr; c = c->next) {
    BoundingBox b;
    // Entries without a usable box are passed over and do not empty the region. If none is usable,
    // the result is false and out is not written.
    if (c->path == nullptr || Wasp_Path_getRawBoundingBox(ctx, c->path, &b) != 0 || b.x0 > b.x1 || b.y0 > b.y1) continue;
    BoundingBox_offset2(&b, c->offsetX, c->offsetY, &b);
    if (!any)
      *out = b;
    else
      BoundingBox_intersect(out, &b);
    any = true;
  }
  return any;
}

void measureLayers(Edr_Layout_SubList *l, WenaxContext *ctx, Extent *e) {
  for (; l != nullptr; l = l->next) {
    if (l->clipList != nullptr) {
      BoundingBox b;
      if (clipBox(l->clipList, ctx, &b)) {
        e->d = std::max<int64_t>(e->d, b.y1);
        e->a = std::max<int64_t>(e->a, -int64_t{b.y0});
      }
      // A clipped layer counts by its clip region alone; its objects may reach beyond what is
      // visible.
      continue;
    }
    for (Edr_Layout_StaticObject *o = l->first; o != nullptr; o = o->next) {
      if (skipped(o)) continue;
      if (o->kind == LayoutObject_Clip) {
        measureLayers(o->u.clip.subList, ctx, e);
        continue;
      }
      // An object at offset -10 with a box from -20 to 5 gives -5 for d and 30 for a.
      int64_t top = int64_t{o->offsetY} + o->box.y1;
      int64_t bottom = -(int64_t{o->offsetY} + o->box.y0);
      if (o->flags & edr_layout_flag::kFormattingGlyph) {
        // A later glyph replaces the marker values of an earlier one; break glyphs leave no trace.
        if (!(o->flags & edr_layout_flag::kBreakGlyph)) {
          e->markerD = top;
          e->markerA = bottom;
        }
        continue;
      }
      int cls = alignClass(o);
      if (cls >= 1 && cls <= 3) {
        e->alignedD = std::max(e->alignedD, top);
        e->alignedA = std::max(e->alignedA, bottom);
        e->aligned = true;
      } else {
        // For class 4 the part of the box past its offset does not count towards d.
        e->d = std::max(e->d, cls == 4 ? int64_t{o->offsetY} : top);
        e->a = std::max(e->a, bottom);
      }
      e->bits |= kindBit(o->kind);
      e->walked = true;
      if (o->kind == LayoutObject_Text) e->text = true;
    }
  }
}

void placeAligned(Edr_Layout_SubList *l, Extent *e) {
  for (; l != nullptr; l = l->next) {
    if (l->clipList != nullptr) continue;
    for (Edr_Layout_StaticObject *o = l->first; o != nullptr; o = o->next) {
      if (skipped(o) || (o->flags & edr_layout_flag::kFormattingGlyph)) continue;
      if (o->kind == LayoutObject_Clip) {
        placeAligned(o->u.clip.subList, e);
        continue;
      }
      int cls = alignClass(o);
      int64_t y0 = o->box.y0;
      int64_t y1 = o->box.y1;
      if (cls == 1) {
        // Class 1 puts the box's y1 edge on d.
        o->offsetY = clamp32(e->d - y1);
      } else if (cls == 2) {
        o->offsetY = clamp32(-e->a - y0);
        // Class 2 puts y0 on the -a edge. If the box is taller than the line, it reaches past d,
        // which then grows for the objects that follow.
        e->d = std::max(e->d, y1 - e->a - y0);
      } else if (cls == 3) {
        // Class 3 centres the box. With a = 30, d = 10 and a box from 0 to 20, this step gives -10
        // and the offset -20, so the object spans -20 to 0 in a line from -30 to 10. A box of
        // height 60 gives +10, and both extents grow.
        int64_t d = -(y0 + e->a + e->d - y1) / 2;
        o->offsetY = clamp32(e->d - y1 + d);
        e->d = std::max(e->d, e->d + d);
      } else {
        continue;
      }
      e->a = std::max(e->a, -(int64_t{o->offsetY} + y0));
    }
  }
}

// Moves a dissolved Clip object's layers and their first clip entries by its offset.
void shiftLayers(Edr_Layout_SubList *l, int32_t dx, int32_t dy) {
  for (; l != nullptr; l = l->next) {
    if (l->clipList != nullptr) {
      l->clipList->offsetX = wrapAdd(l->clipList->offsetX, dx);
      l->clipList->offsetY = wrapAdd(l->clipList->offsetY, dy);
    }
    for (Edr_Layout_StaticObject *o = l->first; o != nullptr; o = o->next) {
      o->offsetX = wrapAdd(o->offsetX, dx);
      o->offsetY = wrapAdd(o->offsetY, dy);
    }
  }
}

// Splits the layer at its first Clip object; false when it has none. The objects after the Clip go into a
// new layer like this one, made before anything changes so that running out of memory leaves all in place.
long splitAtClip(Edr_Layout_List *list, Edr_Layout_SubList *layer, bool *split) {
  *split = false;
  Edr_Layout_StaticObject **link = &layer->first;
  while (*link != nullptr && (*link)->kind != LayoutObject_Clip) link = &(*link)->next;
  if (*link == nullptr) return 0;
  Edr_Layout_StaticObject *clip = *link;
  Edr_Layout_SubList *rest = nullptr;
  // The second layer is needed just when objects follow the Clip; otherwise the split needs no
  // memory.
  if (clip->next != nullptr) {
    rest = layers::create();
    if (rest == nullptr) return kNoMemory;
    if (Edr_Layout_Clip_copyAndUpdateList(&rest->clipList, layer->clipList, nullptr) != 0) {
      layers::free(rest);
      return kNoMemory;
    }
    rest->pushedFrom = layer->pushedFrom;
    rest->mobility = layer->mobility;
    rest->zOrder = layer->zOrder;
    rest->alpha = layer->alpha;
    rest->softMask = layer->softMask;
    rest->first = clip->next;
    // The old tail pointer lies in the last object, which moves to the new layer, so it stays
    // valid there.
    rest->lastNext = layer->lastNext;
  }
  *link = nullptr;
  // The chain now ends where the Clip was, and that is where the next append must go.
  layer->lastNext = link;
  Edr_Layout_SubList *after = layer;
  Edr_Layout_SubList *sub = clip->u.clip.subList;
  if (sub != nullptr) {
    shiftLayers(sub, clip->offsetX, clip->offsetY);
    Edr_Layout_SubList *subLast = sub;
    while (subLast->next != nullptr) subLast = subLast->next;
    // The drawing order is kept by the sequence: objects before the Clip, its own layers, the
    // objects after it, then the layers that followed.
    subLast->next = layer->next;
    layer->next = sub;
    after = subLast;
  }
  if (rest != nullptr) {
    rest->next = after->next;
    after->next = rest;
    after = rest;
  }
  if (after->next == nullptr) list->last = after;
  Pal_Mem_free(clip->transform);
  // Just the shell is freed; its layers live on in the list, so destroying the whole object would
  // be wrong.
  Pal_Mem_free(clip);
  *split = true;
  return 0;
}

// Converts layers into containers under a soft-mask level.
struct Association {
  WenaxContext *ctx;
  DisplayCont *root;  // the container the list is associated with
  Edr_Layout_SubList *cursor;  // the next layer still to convert
};

// Where a walk puts its containers: behind the root container, or in a soft-mask container's chain.
struct Collector {
  DisplayCont *root;
  DisplayCont **head;
  DisplayCont *tail;
  void add(DisplayCont *c) {
    // No head pointer means the top level, where containers are attached to the root.
    if (head == nullptr) {
      Layout_Container_add(root, c);
      return;
    }
    if (tail == nullptr)
      *head = c;
    else
      tail->next = c;
    // The added container may bring a chain of its own, as a box's content container does, so the
    // tail moves to the end of it.
    tail = c;
    while (tail->next != nullptr) tail = tail->next;
  }
};

bool stops(uint32_t level, uint32_t code, bool top) {
  // Says whether a layer's code ends the walk of a level. A definition level such as 2 ends where
  // its content 3 begins; content level 3 ends at 0, but goes on at 13, which opens a nested mask.
  // The top level does not end before the layers do.
  if (top) return false;
  if ((level & 3) != 3) return code == (level | 3);
  return code == (level >> 2) || code < level;
}

// Declared ahead because softMask and walkLevel call each other.
long walkLevel(Association *a, uint32_t level, bool top, Collector *out);

// A soft-mask container: its definition walked at the layer's own level, then its content.
long softMask(Association *a, uint32_t outer, Collector *out) {
  uint32_t definition = a->cursor->softMask;
  DisplayCont *m = nullptr;
  if (Layout_Container_create(&m, a->root, nullptr) != 0) return kNoMemory;
  m->kind = (definition & 3) == 2 ? display_cont::kLuminosityMask : display_cont::kAlphaMask;
  m->alpha = 255;
  Collector mask = {a->root, &m->first.children, nullptr};
  Collector content = {a->root, &m->maskContent, nullptr};
  // The definition's layers come first in the list and the content's follow. Both walks advance
  // the shared cursor, so this order is required.
  long err = walkLevel(a, definition, false, &mask);
  // The content code puts a 3 below the outer level: outer 0 gives 3, outer 3 gives 15. The mask
  // keeps it within the eight bits of the layer's field.
  if (err == 0) err = walkLevel(a, ((outer << 2) | 3) & 0xFF, false, &content);
  if (err != 0) {
    // The container is added to its chain after both walks, so on failure it is still unattached
    // and has to be destroyed here.
    DisplayCont_destroy(m);
    return err;
  }
  out->add(m);
  return 0;
}

long plainContainer(Association *a, Edr_Layout_SubList *l, Collector *out) {
  DisplayCont *c = nullptr;
  if (Layout_Container_create(&c, a->root, nullptr) != 0) return kNoMemory;
  c->alpha = l->alpha;
  c->first.objects = l->first;
  c->clipList = l->clipList;
  if (l->clipList != nullptr) Edr_Layout_Clip_getListBBox(a->ctx, l->clipList, &c->box);
  Edr_Layout_StaticObject *head = l->first;
  l->clipList = nullptr;
  // Objects and clips now belong to the container; the layer is cleared because walkLevel frees it
  // next.
  layers::reset(l);
  // A box's content container follows the container of the box.
  if (head != nullptr && head->kind == LayoutObject_Box && head->u.box.subContainer != nullptr &&
      Layout_Container_remove(a->root, head->u.box.subContainer)) {
    // The box's container was taken out of the root's chain and is linked directly behind c, so
    // that add carries both over together.
    head->u.box.subContainer->next = c->next;
    c->next = head->u.box.subContainer;
  }
  out->add(c);
  return 0;
}

long walkLevel(Association *a, uint32_t level, bool top, Collector *out) {
  while (a->cursor != nullptr) {
    Edr_Layout_SubList *l = a->cursor;
    uint32_t code = l->softMask;
    if (code == level) {
      long err = layers::empty(l) ? 0 : plainContainer(a, l, out);
      // The cursor still points at this layer, so the caller can put it and the rest back into the
      // list.
      if (err != 0) return err;
      // The cursor moves on before the layer it points to is freed.
      a->cursor = l->next;
      layers::free(l);
      continue;
    }
    if (stops(level, code, top)) return 0;
    // A code that neither equals the level nor ends it opens a nested mask, which consumes its own
    // layers and leaves the cursor behind them.
    long err = softMask(a, level, out);
    if (err != 0) return err;
  }
  return 0;
}

}  // namespace

long Edr_Layout_List_concatenate(Edr_Layout_List *list, Edr_Layout_List *second) {
  // One pushed list is enough to rule out joining by z-order, since its layers are not sorted by
  // it.
  if (!list->pushed && !second->pushed) return joinByZorder(list, second);
  return joinPushed(list, second);
}

// Besides measuring, this writes new offsets to aligned objects, so it changes the line. The
// result is a bit set of the kinds met.
uint32_t Edr_Layout_List_getMinMaxExtent(Edr_Layout_SubList **firstLayer, WenaxContext *ctx, int32_t *ascent,
                                         int32_t *descent) {
  Extent e;
  measureLayers(*firstLayer, ctx, &e);
  if (e.aligned) {
    // With nothing but aligned objects there is no line to align to, so their own extents make
    // one.
    if (e.a == INT_MIN || e.d == INT_MIN) {
      e.a = e.alignedA;
      e.d = e.alignedD;
    }
    placeAligned(*firstLayer, &e);
  }
  // The marker gives a line without content its height, and is 0 when there is none. Where d was
  // measured, the marker can still raise it unless the line holds text.
  if (e.d == INT_MIN)
    e.d = e.markerD;
  else if (!e.text)
    e.d = std::max(e.d, e.markerD);
  // For a the marker is used more sparingly: once an unclipped object was measured, it no longer
  // counts.
  if (e.a == INT_MIN)
    e.a = e.markerA;
  else if (!e.walked)
    e.a = std::max(e.a, e.markerA);
  *ascent = clamp32(e.a);
  *descent = clamp32(e.d);
  return e.bits;
}

int32_t Edr_Layout_List_decimalCharacteristicWidth(Edr_Layout_SubList **firstLayer, int spacesAllowed) {
  Edr_Layout_SubList *l = *firstLayer;
  if (l == nullptr) return 0;
  Edr_Layout_StaticObject *o = l->first;
  while (o != nullptr && (o->flags & edr_layout_flag::kHidden)) o = o->next;
  if (o == nullptr) return 0;
  if (o->kind != LayoutObject_Text) return clamp32(int64_t{o->box.x1} - o->box.x0);
  const Edr_Layout_TextPart &t = o->u.text;
  // In "12.50" this stops at 2, so the width of "12" is returned. Without a point the whole text
  // counts, or the part before the first space if spaces are not allowed. Text starting with the
  // point gives 0.
  uint32_t n = 0;
  while (n < t.count && t.characters[n] != u'.' && (spacesAllowed || t.characters[n] != u' ')) n++;
  const Edr_Layout_LayoutServices *s = Edr_Layout_layoutServices();
  if (n == 0 || s == nullptr || s->measureText == nullptr) return 0;
  int32_t fitted = 0;
  int32_t extent = 0;
  if (s->measureText(t.attrs, t.characters, static_cast<int32_t>(n), INT_MAX, &fitted, &extent) != 0) return 0;
  return extent;
}

long Edr_Layout_List_splitClipObjects(Edr_Layout_List *list) {
  if (list == nullptr) return 0;
  bool any = false;
  // A split inserts the Clip's layers right after l, so the walk reaches them too and dissolves
  // Clips nested inside.
  for (Edr_Layout_SubList *l = list->first; l != nullptr; l = l->next) {
    bool split = true;
    // A layer may hold several Clip objects: each split leaves the rest in a later layer, so one split per
    // visit of a layer dissolves them all.
    long err = splitAtClip(list, l, &split);
    any = any || split;
    if (err != 0) {
      // Earlier splits remain in place after a failure, so the list must already be marked as
      // ordered by sequence.
      if (any) list->pushed = 1;
      return err;
    }
  }
  if (!any) return 0;
  list->pushed = 1;
  for (Edr_Layout_SubList *l = list->first; l != nullptr && l->next != nullptr;) {
    Edr_Layout_SubList *n = l->next;
    // Neighbours without clips and with equal alpha and soft mask need no separation, so the
    // splits do not leave needless layers behind.
    if (l->clipList == nullptr && n->clipList == nullptr && l->alpha == n->alpha && l->softMask == n->softMask)
      layers::mergeNext(list, l);
    else
      l = n;
  }
  return 0;
}

long Edr_Layout_List_associateWithContainers(WenaxContext *ctx, Edr_Layout_List *list, DisplayCont *container) {
  Edr_Layout_SubList *f = list->first;
  Edr_Layout_SubList *rest = f->next;
  if (f->softMask != 0) {
    // The first layer starts a soft mask itself; a fresh empty layer takes its place in the list.
    Edr_Layout_SubList *keep = layers::create();
    if (keep == nullptr) return kNoMemory;
    keep->zOrder = f->zOrder;
    keep->mobility = f->mobility;
    // The original first layer is converted with the others, so the soft mask it starts is not
    // lost.
    rest = f;
    f = keep;
    list->first = f;
  } else {
    Edr_Layout_StaticObject **tail = &container->first.objects;
    while (*tail != nullptr) tail = &(*tail)->next;
    *tail = f->first;
    // The container holds the objects now; the layer is emptied and made opaque to serve as the
    // list's fresh start.
    layers::reset(f);
    f->alpha = 255;
    f->softMask = 0;
  }
  f->next = nullptr;
  f->pushedFrom = nullptr;
  list->last = list->current = f;
  // The walk frees layers one after another, so links between them would soon dangle.
  for (Edr_Layout_SubList *l = rest; l != nullptr; l = l->next) l->pushedFrom = nullptr;
  Association a = {ctx, container, rest};
  Collector top = {container, nullptr, nullptr};
  long err = walkLevel(&a, 0, true, &top);
  // What could not be converted stays in the list.
  f->next = a.cursor;
  if (a.cursor != nullptr) {
    Edr_Layout_SubList *last = a.cursor;
    while (last->next != nullptr) last = last->next;
    list->last = last;
  }
  // The list becomes an ordinary one when all layers were converted; after a failure the leftover
  // layers are still in push order.
  if (err == 0) list->pushed = 0;
  return err;
}
