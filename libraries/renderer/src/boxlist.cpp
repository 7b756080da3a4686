// Box lists and the trace of their outline.
#include "renderer/boxlist.h"

#include <climits>

#include "pal/mem.h"
#include "renderer/renderer.h"
#include "wasp/bbox.h"
#include "wasp/path.h"

namespace {

BoxList *lastNode(BoxList *n) {
  while (n->next != nullptr) n = n->next;
  return n;
}

// Comparisons are inclusive, so boxes that share only an edge or a single corner count as
// touching: x ranges 0 to 10 and 10 to 20 meet at 10.
bool touches(const BoxList *m, const BoxList *n) {
  return m->x1 >= n->x0 && n->x1 >= m->x0 && m->y1 >= n->y0 && n->y1 >= m->y0;
}

// Inclusive as well, so two equal boxes each lie inside the other.
bool inside(const BoxList *inner, const BoxList *outer) {
  return outer->y0 <= inner->y0 && outer->x0 <= inner->x0 && inner->y1 <= outer->y1 && inner->x1 <= outer->x1;
}

// Corners are numbered in walking order, so edge d runs from corner d to corner d + 1: 0 goes
// towards larger x along y0, 1 towards larger y along x1, 2 back along y1 and 3 back along x0. The
// mask lets callers pass d + 1 without wrapping it.
Wasp_Point corner(const BoxList *b, int32_t d) {
  switch (d & 3) {
    case 0: return {b->x0, b->y0};
    case 1: return {b->x1, b->y0};
    case 2: return {b->x1, b->y1};
    default: return {b->x0, b->y1};
  }
}

bool same(Wasp_Point a, Wasp_Point b) { return a.x == b.x && a.y == b.y; }

// The nearest other used box whose boundary lies across the edge from c to e walked in direction d.
BoxList *crossing(BoxList *list, const BoxList *current, int32_t d, Wasp_Point c, Wasp_Point e, Wasp_Point *at) {
  BoxList *best = nullptr;
  for (BoxList *n = list; n != nullptr; n = n->next) {
    if (n == current || !n->used) continue;
    // Each case looks for the side of n that faces the walk: x0 when x grows, y0 when y grows, and
    // x1 or y1 on the way back. A hit at either end of the edge counts, and on equal distance the
    // earlier box in the list wins.
    switch (d) {
      case 0:
        if (c.x <= n->x0 && n->x0 <= e.x && n->y0 <= c.y && c.y <= n->y1 && (best == nullptr || n->x0 < best->x0)) {
          best = n;
          *at = {n->x0, c.y};
        }
        break;
      case 1:
        if (c.y <= n->y0 && n->y0 <= e.y && n->x0 <= c.x && c.x <= n->x1 && (best == nullptr || n->y0 < best->y0)) {
          best = n;
          *at = {c.x, n->y0};
        }
        break;
      case 2:
        if (e.x <= n->x1 && n->x1 <= c.x && n->y0 <= c.y && c.y <= n->y1 && (best == nullptr || n->x1 > best->x1)) {
          best = n;
          *at = {n->x1, c.y};
        }
        break;
      default:
        if (e.y <= n->y1 && n->y1 <= c.y && n->x0 <= e.x && e.x <= n->x1 && (best == nullptr || n->y1 > best->y1)) {
          best = n;
          *at = {e.x, n->y1};
        }
        break;
    }
  }
  return best;
}

// Prepares the boxes for tracing by dropping those covered by another one and separating pairs
// that share their x0, y0 corner. It rewrites used flags and coordinates in the caller's list.
void prune(BoxList *list) {
  for (BoxList *r = list; r != nullptr; r = r->next) {
    if (!r->used) continue;
    for (BoxList *s = r->next; s != nullptr; s = s->next) {
      if (!s->used) continue;
      // Of two equal boxes the earlier is dropped here; the break is needed because r no longer
      // takes part.
      if (inside(r, s)) {
        r->used = 0;
        break;
      }
      if (s->y0 >= r->y0 && inside(s, r)) {
        s->used = 0;
      } else if (s->x0 == r->x0 && s->y0 == r->y0) {
        // Neither box contains the other here, so the narrower is the taller one and is cut to
        // start where the wider ends. With r = (0, 0, 10, 20) and s = (0, 0, 20, 10), r becomes
        // (0, 10, 10, 20) and the area covered stays the same.
        if (s->x1 <= r->x1) s->y0 = r->y1;
        else r->y0 = s->y1;
      }
    }
  }
}

// After an outline: boxes joined to what was traced belong to it.
void absorb(BoxList *list) {
  int32_t visited = 0;
  for (BoxList *n = list; n != nullptr; n = n->next) visited += n->visited != 0;
  // The count covers all outlines traced so far. Below four visited boxes nothing is absorbed, and
  // an untraced box can still start an outline of its own.
  if (visited < 4) return;
  // Repeats until a pass adds nothing, since a newly absorbed box may touch others that stand
  // earlier in the list. Clearing used also hides the box from later crossing searches.
  for (bool changed = true; changed;) {
    changed = false;
    for (BoxList *n = list; n != nullptr; n = n->next) {
      if (!n->used || n->visited) continue;
      for (BoxList *m = list; m != nullptr; m = m->next)
        if (m->visited && touches(m, n)) {
          n->visited = 1;
          n->used = 0;
          changed = true;
          break;
        }
    }
  }
}

enum class Trace { Done, GiveUp };

// Traces every outline; path errors come back through err.
Trace traceAll(BoxList *list, Wasp_Path *path, long *err) {
  int32_t d = 0;
  int32_t outlines = 0;
  int32_t lastSteps = 0;
  for (;;) {
    BoxList *start = nullptr;
    // The start is the unvisited box with the smallest y0, then the smallest x0.
    for (BoxList *n = list; n != nullptr; n = n->next)
      if (n->used && !n->visited &&
          (start == nullptr || n->y0 < start->y0 || (n->y0 == start->y0 && n->x0 < start->x0)))
        start = n;
    if (start == nullptr) break;
    if (++outlines > BoxList_MaxOutlines) return Trace::GiveUp;
    BoxList *b = start;
    Wasp_Point p = corner(b, d), c = p, e = corner(b, d + 1);
    bool haveCrossing = false;
    Wasp_Point lastCrossing = {0, 0};
    if ((*err = Wasp_Path_moveTo(path, p.x, p.y)) != 0) return Trace::Done;
    int32_t steps = 0;
    // Walks until it is back at p. For (0, 0, 10, 10) and (5, 5, 15, 15) the path runs (0, 0),
    // (10, 0), (10, 5), (15, 5), (15, 15), (5, 15), (5, 10), (0, 10) and closes after 8 steps, two
    // of them crossings.
    for (;;) {
      Wasp_Point at;
      BoxList *n = crossing(list, b, d, c, e, &at);
      if (n != nullptr) {
        if (!same(at, c) && (*err = Wasp_Path_lineTo(path, at.x, at.y)) != 0) return Trace::Done;
        b = n;
        // The walk moves onto the side of n it has hit and turns back one direction. The new edge
        // ends at corner d of n, so e must be taken before d changes.
        e = corner(n, d);
        d = (d + 3) & 3;
        c = at;
        haveCrossing = true;
        lastCrossing = at;
      } else {
        d = (d + 1) & 3;
        Wasp_Point q = corner(b, d);
        // A crossing that fell exactly on this corner has already put the point in the path, and
        // the start point is left to the close.
        if (!(haveCrossing && same(q, lastCrossing)) && !same(q, p) &&
            (*err = Wasp_Path_lineTo(path, q.x, q.y)) != 0)
          return Trace::Done;
        e = corner(b, d + 1);
        c = q;
      }
      b->visited = 1;
      ++steps;
      if (same(c, p)) {
        if (steps >= BoxList_MaxSteps + 2) return Trace::GiveUp;
        if ((*err = Wasp_Path_close(path)) != 0) return Trace::Done;
        break;
      }
      // Bounds a walk that never comes back to its start point.
      if (steps >= BoxList_MaxSteps + 2) return Trace::GiveUp;
    }
    lastSteps = steps;
    b->visited = 1;
    absorb(list);
  }
  return lastSteps > BoxList_MaxSteps ? Trace::GiveUp : Trace::Done;
}

}  // namespace

// An empty list is one zeroed head node with used 0, not a null pointer.
long BoxList_createList(BoxList **out) {
  *out = static_cast<BoxList *>(Pal_Mem_calloc(1, sizeof(BoxList)));
  return *out == nullptr ? Renderer_Err_NoMemory : 0;
}

// The first box fills the unused head, so the caller's list pointer stays valid; later boxes get a
// node at the tail. The owner is stored as a bare pointer and is not freed with the list. When
// memory runs out the list is unchanged.
long BoxList_addBoxWithDirection(BoxList *list, void *owner, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                                 int32_t direction) {
  BoxList *n = list;
  if (list->used) {
    n = static_cast<BoxList *>(Pal_Mem_calloc(1, sizeof(BoxList)));
    if (n == nullptr) return Renderer_Err_NoMemory;
    BoxList *last = lastNode(list);
    last->next = n;
    n->prev = last;
  }
  n->x0 = x0;
  n->y0 = y0;
  n->x1 = x1;
  n->y1 = y1;
  n->used = 1;
  n->visited = 0;
  n->direction = direction;
  n->owner = owner;
  return 0;
}

// Reads every node whatever its used flag, so boxes dropped by prune still count; an empty list
// gives its zeroed head box.
void BoxList_getBounds(const BoxList *list, BoundingBox *box) {
  *box = {list->x0, list->y0, list->x1, list->y1};
  for (const BoxList *n = list->next; n != nullptr; n = n->next) {
    if (n->x0 < box->x0) box->x0 = n->x0;
    if (n->y0 < box->y0) box->y0 = n->y0;
    if (n->x1 > box->x1) box->x1 = n->x1;
    if (n->y1 > box->y1) box->y1 = n->y1;
  }
}

int32_t BoxList_getFirstBox(const BoxList *list, BoundingBox *box, int32_t *direction) {
  *box = {list->x0, list->y0, list->x1, list->y1};
  *direction = list->direction;
  return list->direction;
}

int32_t BoxList_getLastBox(const BoxList *list, BoundingBox *box, int32_t *direction) {
  const BoxList *n = list;
  while (n->next != nullptr) n = n->next;
  return BoxList_getFirstBox(n, box, direction);
}

// Stops at the first non-zero answer and returns it. The callback gets a local copy of the box,
// valid only during the call, so changing it does not alter the list.
long BoxList_iterate(const BoxList *list, BoxList_Callback callback, void *user) {
  for (const BoxList *n = list; n != nullptr; n = n->next) {
    if (!n->used) continue;
    BoundingBox b = {n->x0, n->y0, n->x1, n->y1};
    if (long r = callback(&b, n->owner, user)) return r;
  }
  return 0;
}

// Keeps the head node, so pointers to the list stay valid and it can be filled again.
void BoxList_emptyList(BoxList *list) {
  for (BoxList *n = list->next; n != nullptr;) {
    BoxList *next = n->next;
    Pal_Mem_free(n);
    n = next;
  }
  list->x0 = list->y0 = list->x1 = list->y1 = 0;
  list->next = nullptr;
  list->used = 0;
  list->direction = 0;
}

void BoxList_destroyList(BoxList **list) {
  if (list == nullptr || *list == nullptr) return;
  for (BoxList *n = *list; n != nullptr;) {
    BoxList *next = n->next;
    Pal_Mem_free(n);
    n = next;
  }
  *list = nullptr;
}

// Takes the other list over in every case and sets the caller's pointer to null. An empty one is
// freed, and an empty or null target is replaced by it, so an unused head never ends up in the
// middle of a chain.
void BoxList_concatenate(BoxList **list, BoxList **other) {
  BoxList *o = *other;
  *other = nullptr;
  if (o == nullptr) return;
  if (!o->used) {
    BoxList_destroyList(&o);
    return;
  }
  if (*list == nullptr || !(*list)->used) {
    BoxList_destroyList(list);
    *list = o;
    return;
  }
  BoxList *last = lastNode(*list);
  last->next = o;
  o->prev = last;
}

// Keeps the boxes of the owner and those connected to them through a chain of touching boxes, and
// frees the rest. When no box has that owner the list is left as it is.
void BoxList_ensureConnected(BoxList **list, void *owner) {
  if (list == nullptr || *list == nullptr) return;
  bool any = false;
  for (BoxList *n = *list; n != nullptr; n = n->next) {
    n->visited = n->owner == owner;
    any = any || n->visited;
  }
  if (!any) return;
  for (bool changed = true; changed;) {
    changed = false;
    for (BoxList *n = *list; n != nullptr; n = n->next) {
      if (n->visited) continue;
      for (BoxList *m = *list; m != nullptr; m = m->next)
        if (m->visited && touches(m, n)) {
          n->visited = 1;
          changed = true;
          break;
        }
    }
  }
  for (BoxList *n = *list; n != nullptr;) {
    BoxList *next = n->next;
    if (!n->visited) {
      // The head itself may be freed, which is why the list comes in by address.
      if (n->prev != nullptr) n->prev->next = next;
      else *list = next;
      if (next != nullptr) next->prev = n->prev;
      Pal_Mem_free(n);
    }
    n = next;
  }
}

// A null list or a single all-zero box gives no path and returns 0, so callers must expect a null
// result without an error. The path belongs to the caller on success.
long BoxList_findPerimeter(BoxList *list, Wasp_Path **out) {
  *out = nullptr;
  if (list == nullptr) return 0;
  if (list->next == nullptr && list->x0 == 0 && list->y0 == 0 && list->x1 == 0 && list->y1 == 0) return 0;
  Wasp_Path *path = nullptr;
  if (long err = Wasp_Path_create(&path, 0x10000)) return err;
  // Brings back boxes that an earlier call dropped, but coordinates it trimmed stay trimmed.
  for (BoxList *n = list; n != nullptr; n = n->next) {
    n->used = 1;
    n->visited = 0;
  }
  prune(list);
  long err = 0;
  if (traceAll(list, path, &err) == Trace::GiveUp && err == 0) {
    // When tracing gives up, the partial outlines are discarded and the bounding box of the whole
    // list stands in for them; bounds without area leave the path empty.
    Wasp_Path_clear(path);
    BoundingBox b;
    BoxList_getBounds(list, &b);
    if (b.x0 < b.x1 && b.y0 < b.y1) err = Wasp_Path_box(path, &b);
  }
  if (err != 0) {
    Wasp_Path_destroy(path);
    return err;
  }
  *out = path;
  return 0;
}
