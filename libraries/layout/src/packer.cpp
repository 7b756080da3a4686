// The packer: placing boxes into maximal free rectangles, the ordered walk over them, clearance, the chain
// of layout areas and the twin mirroring.
#include "layout/packer.h"

#include <algorithm>
#include <climits>

#include "layout/errors.h"
#include "layout/limits.h"
#include "pal/mem.h"
#include "pal/saturate.h"
#include "pal/veneers.h"

namespace {

// The y axis points up: y1 is the top edge and y0 the bottom. The all-zero box that doPlace leaves
// in a used slot counts as empty too.
bool isEmpty(const BoundingBox &b) { return b.x0 >= b.x1 || b.y0 >= b.y1; }

// A content box is never empty: a collapsed edge becomes one unit past its opposite edge.
void makeNonEmpty(BoundingBox *b) {
  if (b->x1 <= b->x0) b->x1 = pal::saturate32(static_cast<int64_t>(b->x0) + 1);
  if (b->y1 <= b->y0) b->y1 = pal::saturate32(static_cast<int64_t>(b->y0) + 1);
}

// Three-way comparisons: the edges span ±0x55555554, whose differences do not fit 32 bits.
int cmp(int32_t a, int32_t b) { return a < b ? -1 : a > b ? 1 : 0; }

// Orders free areas by highest top, then leftmost, then widest. Zero-width areas sort last
// whatever their height, which lets Packer_firstFreeArea trim them by lowering the count.
int compare_box_pointer_top_left(const void *pa, const void *pb) {
  const auto *a = static_cast<const BoundingBox *>(pa);
  const auto *b = static_cast<const BoundingBox *>(pb);
  bool deadA = a->x0 == a->x1, deadB = b->x0 == b->x1;
  if (deadA != deadB) return deadA ? 1 : -1;
  if (int c = cmp(b->y1, a->y1)) return c;
  if (int c = cmp(a->x0, b->x0)) return c;
  return cmp(b->x1, a->x1);
}

// The mirror of the order above: on equal tops the rightmost area leads, then the widest.
int compare_box_pointer_top_right(const void *pa, const void *pb) {
  const auto *a = static_cast<const BoundingBox *>(pa);
  const auto *b = static_cast<const BoundingBox *>(pb);
  bool deadA = a->x0 == a->x1, deadB = b->x0 == b->x1;
  if (deadA != deadB) return deadA ? 1 : -1;
  if (int c = cmp(b->y1, a->y1)) return c;
  if (int c = cmp(b->x1, a->x1)) return c;
  return cmp(a->x0, b->x0);
}

// Skips an area already contained in a listed one and still reports success. It may move the
// array, so no reference into freeAreas may be held across a call.
long add_free_area(Packer *p, const BoundingBox &r) {
  for (int32_t i = 0; i < p->count; i++) {
    const BoundingBox &e = p->freeAreas[i];
    if (isEmpty(e)) continue;
    if (e.x0 <= r.x0 && r.x1 <= e.x1 && e.y0 <= r.y0 && r.y1 <= e.y1) return 0;
  }
  if (p->count >= Layout_getMaxFreeAreas()) return layout_err::kNoMemory;
  if (p->count == p->capacity) {
    if (p->capacity > INT32_MAX / 2) return layout_err::kNoMemory;
    int32_t capacity = p->capacity * 2;
    // The result goes into a separate pointer so that, on failure, the packer still owns its old
    // array.
    auto *grown =
        static_cast<BoundingBox *>(Pal_Mem_realloc(p->freeAreas, static_cast<size_t>(capacity) * sizeof(BoundingBox)));
    if (grown == nullptr) return layout_err::kNoMemory;
    p->freeAreas = grown;
    p->capacity = capacity;
  }
  p->freeAreas[p->count++] = r;
  return 0;
}

// Counts the leading areas that reach the content top, which works only while the list is sorted
// by descending top. A single such area needs no ordering across the line, so it is stored as 0
// and the plain walk takes it.
void countTopCandidates(Packer *p) {
  int32_t n = 0;
  while (n < p->count && p->freeAreas[n].y1 >= p->contentBox.y1) n++;
  p->topCandidates = n == 1 ? 0 : n;
  p->lastCandidate = -1;
}

// Makes a chain node the current area and prepares the walk over it. For the node already current
// it only refreshes the candidate count, and only if that was marked stale with -1; the walk
// position then stays as it is.
void setCurrentLayoutArea(Packer *p, Packer_LayoutAreaNode *node) {
  if (node == p->chainCurrent) {
    if (p->topCandidates != -1) return;
    countTopCandidates(p);
    return;
  }
  p->chainCurrent = node;
  if (node != nullptr) {
    // The margins are measured from the old pair of boxes, so this must come before layoutArea is
    // replaced. If content began 10 right of the old area, a new area at x 200 gets content from
    // 210. The top margin and clearance are not carried over.
    int64_t left = static_cast<int64_t>(p->contentBox.x0) - p->layoutArea.x0;
    int64_t right = static_cast<int64_t>(p->layoutArea.x1) - p->contentBox.x1;
    int64_t bottom = static_cast<int64_t>(p->contentBox.y0) - p->layoutArea.y0;
    p->layoutArea = node->box;
    p->contentBox = {pal::saturate32(p->layoutArea.x0 + left), pal::saturate32(p->layoutArea.y0 + bottom),
                     pal::saturate32(p->layoutArea.x1 - right), p->layoutArea.y1};
    p->topMargin = 0;
    p->clearance = 0;
    makeNonEmpty(&p->contentBox);
  }
  p->walkPosition = 0;
  p->topCandidates = -1;
  countTopCandidates(p);
}

// A smaller key comes earlier in reading order. From the right, the right edge is negated, in 64
// bits, so one comparison serves both modes.
int64_t walkKey(const Packer *p, int32_t i) {
  const BoundingBox &e = p->freeAreas[i];
  return p->sortMode == kPacker_TopRight ? -static_cast<int64_t>(e.x1) : e.x0;
}

// The top phase takes the areas that reach the content top across the line in reading order.
int32_t nextTopCandidate(const Packer *p) {
  // Finds the successor of lastCandidate by key, with the index breaking ties, so no second sorted
  // list is needed. Keys 30, 10, 10 are visited at indexes 1, 2, 0.
  int32_t best = -1;
  int64_t bestKey = 0;
  int64_t lastKey = p->lastCandidate >= 0 ? walkKey(p, p->lastCandidate) : 0;
  for (int32_t i = 0; i < p->topCandidates && i < p->count; i++) {
    int64_t k = walkKey(p, i);
    if (p->lastCandidate >= 0) {
      bool after = i > p->lastCandidate ? k >= lastKey : k > lastKey;
      if (!after) continue;
    }
    if (best < 0 || k < bestKey) {
      best = i;
      bestKey = k;
    }
  }
  return best;
}

// Steps through the top candidates first, then the rest by index. The candidates fill the first
// topCandidates slots, so the switch to plain indexing neither repeats nor skips an area. When the
// list is used up, the walk moves on to the next layout area in the chain.
BoundingBox *nextFreeArea(Packer *p) {
  for (;;) {
    int32_t chosen = -1;
    if (p->walkPosition < p->topCandidates) {
      chosen = nextTopCandidate(p);
      if (chosen >= 0) p->lastCandidate = chosen;
    } else if (p->walkPosition < p->count) {
      chosen = p->walkPosition;
    }
    // Advanced before the emptiness tests, since their continue would otherwise try the same
    // position again.
    p->walkPosition++;
    if (chosen >= 0) {
      const BoundingBox &e = p->freeAreas[chosen];
      if (isEmpty(e)) continue;
      // Free areas can extend far outside the page, so callers get only the part inside the
      // content box.
      BoundingBox r = {std::max(e.x0, p->contentBox.x0), std::max(e.y0, p->contentBox.y0),
                       std::min(e.x1, p->contentBox.x1), std::min(e.y1, p->contentBox.y1)};
      if (isEmpty(r)) continue;
      // The result lives in the packer and is overwritten by the next step of the walk, including
      // the look-ahead in Packer_moreSpaceOnLine. Copy it to keep it.
      p->walkResult = r;
      return &p->walkResult;
    }
    if (p->chainCurrent == nullptr) return nullptr;
    Packer_LayoutAreaNode *next = p->chainCurrent->next;
    if (next == nullptr) {
      p->chainCurrent = nullptr;
      return nullptr;
    }
    // Resets the walk position, so the same free list is walked again, clipped to the new content
    // box.
    setCurrentLayoutArea(p, next);
  }
}

void freeChain(Packer *p) {
  for (Packer_LayoutAreaNode *n = p->chainHead; n != nullptr;) {
    Packer_LayoutAreaNode *next = n->next;
    Pal_Mem_free(n);
    n = next;
  }
  p->chainHead = nullptr;
  p->chainCurrent = nullptr;
}

// Replaces each free area the box overlaps by up to four strips, each spanning the full extent of
// the old area, so strips may overlap one another. Placing x 20..60, y 50..100 in a 100 by 100
// area at the origin leaves x 0..20 and x 60..100 at full height and y 0..50 at full width.
long doPlace(Packer *p, const BoundingBox &box, bool propagate) {
  // Strips are appended behind this bound; they lie outside the box and need no visit.
  int32_t existing = p->count;
  for (int32_t i = 0; i < existing; i++) {
    // A copy, as the slot is cleared and the array may move while strips are added.
    BoundingBox a = p->freeAreas[i];
    if (isEmpty(a)) continue;
    if (box.x0 >= a.x1 || a.x0 >= box.x1 || box.y0 >= a.y1 || a.y0 >= box.y1) continue;
    // Cleared before the strips are added; otherwise add_free_area would find each strip inside
    // the old area and drop it.
    p->freeAreas[i] = {0, 0, 0, 0};
    p->sorted = 0;
    if (a.x0 < box.x0 && add_free_area(p, {a.x0, a.y0, box.x0, a.y1}) != 0) return layout_err::kNoMemory;
    if (box.x1 < a.x1 && add_free_area(p, {box.x1, a.y0, a.x1, a.y1}) != 0) return layout_err::kNoMemory;
    if (a.y0 < box.y0 && add_free_area(p, {a.x0, a.y0, a.x1, box.y0}) != 0) return layout_err::kNoMemory;
    if (box.y1 < a.y1 && add_free_area(p, {a.x0, box.y1, a.x1, a.y1}) != 0) return layout_err::kNoMemory;
  }

  if (p->chainHead != nullptr) {
    bool dropped = false;
    // A placement commits the walk to the current area, so the nodes before it are freed.
    // Packer_hasStartedNewLayoutArea reports this once.
    while (p->chainHead != nullptr && p->chainHead != p->chainCurrent) {
      Packer_LayoutAreaNode *n = p->chainHead;
      p->chainHead = n->next;
      Pal_Mem_free(n);
      dropped = true;
    }
    if (dropped) p->startedNewLayoutArea = 1;
  }

  const BoundingBox &l = p->layoutArea;
  BoundingBox clipped = {std::max(box.x0, l.x0), std::max(box.y0, l.y0), std::min(box.x1, l.x1),
                         std::min(box.y1, l.y1)};
  BoundingBox &u = p->usedArea;
  // The initial all-zero box must be replaced rather than united, or the used area would stretch
  // to the origin.
  if (isEmpty(u)) {
    u = clipped;
  } else {
    u = {std::min(u.x0, clipped.x0), std::min(u.y0, clipped.y0), std::max(u.x1, clipped.x1),
         std::max(u.y1, clipped.y1)};
  }
  p->overrunAllowed = 0;

  // Reserves the same space in the twin, reflected about the middle of its body. With a body of
  // 0..100, a box at y 0..20 has centre 10, so dy is 80 and the copy lies at 80..100. Passing
  // false for propagate stops two linked packers from mirroring back and forth.
  if (propagate && p->twin != nullptr) {
    Packer *t = p->twin;
    int64_t middle = (static_cast<int64_t>(t->bodyTop) + t->bodyBottom) / 2;
    int64_t centre = (static_cast<int64_t>(box.y0) + box.y1) / 2;
    int64_t dy = 2 * (middle - centre);
    BoundingBox m = {box.x0, pal::saturate32(box.y0 + dy), box.x1, pal::saturate32(box.y1 + dy)};
    (void)doPlace(t, m, false);
    // The twin's mark rises to the highest mirrored top within its content, while this packer's
    // contentBottom sinks to the lowest box bottom within its own.
    if (m.y1 > t->twinTop && m.y1 <= t->contentBox.y1) t->twinTop = m.y1;
    if (box.y0 < p->contentBottom && box.y0 >= p->contentBox.y0) p->contentBottom = box.y0;
  }
  return 0;
}

}  // namespace

// On failure after the argument check, *packer is null and nothing stays allocated.
long Packer_create(const BoundingBox *box, Packer **packer) {
  if (packer == nullptr || box == nullptr) return layout_err::kBadArgument;
  *packer = nullptr;
  // The zeroed memory supplies the empty chain, the missing twin, and the zero margins and
  // clearance.
  auto *p = static_cast<Packer *>(Pal_Mem_calloc(1, sizeof(Packer)));
  if (p == nullptr) return layout_err::kNoMemory;
  p->freeAreas = static_cast<BoundingBox *>(Pal_Mem_malloc(kPacker_InitialCapacity * sizeof(BoundingBox)));
  if (p->freeAreas == nullptr) {
    Pal_Mem_free(p);
    return layout_err::kNoMemory;
  }
  p->layoutArea = *box;
  p->contentBox = *box;
  p->usedArea = {0, 0, 0, 0};
  // The whole plane starts free, not just the box. Layout area and margins can therefore change
  // later without rebuilding the list, since the walk clips to the content box.
  p->freeAreas[0] = {-kPacker_PlaneEdge, -kPacker_PlaneEdge, kPacker_PlaneEdge, kPacker_PlaneEdge};
  p->capacity = kPacker_InitialCapacity;
  p->count = 1;
  p->sorted = 1;
  p->sortMode = kPacker_TopLeft;
  p->lastCandidate = -1;
  p->overrunAllowed = 1;
  p->bodyTop = box->y1;
  p->bodyBottom = box->y0;
  p->twinTop = INT32_MIN;
  *packer = p;
  return 0;
}

// Frees the chain and the free list but leaves the twin alone. Null is accepted.
void Packer_destroy(Packer *packer) {
  if (packer == nullptr) return;
  freeChain(packer);
  Pal_Mem_free(packer->freeAreas);
  Pal_Mem_free(packer);
}

// Any output may be null. The top is the stored margin, because the content box's top edge may
// reflect the clearance instead.
void Packer_getMargins(const Packer *p, int32_t *left, int32_t *right, int32_t *top, int32_t *bottom) {
  if (left) *left = pal::saturate32(static_cast<int64_t>(p->contentBox.x0) - p->layoutArea.x0);
  if (right) *right = pal::saturate32(static_cast<int64_t>(p->layoutArea.x1) - p->contentBox.x1);
  if (top) *top = p->topMargin;
  if (bottom) *bottom = pal::saturate32(static_cast<int64_t>(p->contentBox.y0) - p->layoutArea.y0);
}

// Margin and clearance at the top overlap instead of adding up: a margin of 10 with a clearance of
// 30 lowers the content top by 30.
void Packer_setMargins(Packer *p, int32_t left, int32_t right, int32_t top, int32_t bottom) {
  p->topMargin = top;
  const BoundingBox &a = p->layoutArea;
  p->contentBox = {pal::saturate32(static_cast<int64_t>(a.x0) + left),
                   pal::saturate32(static_cast<int64_t>(a.y0) + bottom),
                   pal::saturate32(static_cast<int64_t>(a.x1) - right),
                   pal::saturate32(static_cast<int64_t>(a.y1) - std::max(top, p->clearance))};
  makeNonEmpty(&p->contentBox);
  // The count depends on the content top, so it is marked stale here.
  p->topCandidates = -1;
}

int32_t Packer_getClearance(const Packer *p) { return p->clearance; }

void Packer_setClearance(Packer *p, int32_t clearance) {
  p->clearance = clearance;
  p->contentBox.y1 = pal::saturate32(static_cast<int64_t>(p->layoutArea.y1) - std::max(clearance, p->topMargin));
  p->topCandidates = -1;
}

// Lowers the content top to the highest place where the requested side is free up to the layout
// area's edge; modes other than the two one-sided ones need both sides. With the area's top at 100
// and a left box reaching down to 60, clearing left gives a clearance of 40. The walk is used up
// by this, so begin a new one afterwards.
long Packer_clear(Packer *p, int32_t mode) {
  BoundingBox savedContent = p->contentBox;
  int32_t savedTop = p->topMargin;
  p->topMargin = 0;
  p->contentBox = p->layoutArea;
  // Margins are set aside so that edges compare against the layout area itself. Starting below the
  // present clearance keeps the search from moving back up.
  p->contentBox.y1 = pal::saturate32(static_cast<int64_t>(p->layoutArea.y1) - std::max(p->clearance, 0));
  makeNonEmpty(&p->contentBox);
  p->topCandidates = -1;

  bool needLeft = mode != kPacker_ClearRight;
  bool needRight = mode != kPacker_ClearLeft;
  // The clearance belongs to the current layout area: the walk must neither restart at the chain's head
  // nor pass on into the next area, either of which would switch the layout area under the saved content.
  Packer_LayoutAreaNode *head = p->chainHead, *current = p->chainCurrent;
  p->chainHead = nullptr;
  p->chainCurrent = nullptr;
  BoundingBox *a = nullptr;
  for (Packer_firstFreeArea(p, &a, kPacker_TopLeft); a != nullptr; Packer_nextFreeArea(p, &a)) {
    if (needLeft && a->x0 > p->layoutArea.x0) continue;
    if (needRight && a->x1 < p->layoutArea.x1) continue;
    // Areas come highest first, so the first match needs the least clearance. Without a match the
    // old value stays.
    p->clearance = pal::saturate32(static_cast<int64_t>(p->layoutArea.y1) - a->y1);
    break;
  }
  p->chainHead = head;
  p->chainCurrent = current;

  p->topMargin = savedTop;
  p->contentBox = savedContent;
  int64_t top = static_cast<int64_t>(p->layoutArea.y1) - p->clearance;
  if (top < p->contentBox.y1) {
    p->contentBox.y1 = pal::saturate32(top);
    p->topCandidates = -1;
  }
  return 0;
}

// Starts a walk, sorting only if the mode changed or a placement altered the list. It goes back to
// the head of the chain, which can switch the layout area and content box. Null means no free
// space.
BoundingBox *Packer_firstFreeArea(Packer *p, BoundingBox **area, int32_t mode) {
  if (mode != p->sortMode) {
    p->sortMode = mode;
    p->sorted = 0;
  }
  if (!p->sorted) {
    Pal_qsort(p->freeAreas, static_cast<size_t>(p->count), sizeof(BoundingBox),
              p->sortMode == kPacker_TopRight ? compare_box_pointer_top_right : compare_box_pointer_top_left);
    while (p->count > 0 && isEmpty(p->freeAreas[p->count - 1])) p->count--;
    p->sorted = 1;
    p->topCandidates = -1;
  }
  // Reset here because setCurrentLayoutArea leaves the position alone when the head is already
  // current.
  p->walkPosition = 0;
  p->lastCandidate = -1;
  setCurrentLayoutArea(p, p->chainHead);
  BoundingBox *r = nextFreeArea(p);
  if (area != nullptr) *area = r;
  return r;
}

// Continues from the state Packer_firstFreeArea set up. A placement leaves the list unsorted, so
// start a new walk after one.
BoundingBox *Packer_nextFreeArea(Packer *p, BoundingBox **area) {
  BoundingBox *r = nextFreeArea(p);
  if (area != nullptr) *area = r;
  return r;
}

long Packer_place(Packer *p, const BoundingBox *box) { return doPlace(p, *box, true); }

// Shifting the rest down, rather than swapping in the last entry, keeps the sort order.
void Packer_dropFirstFreeArea(Packer *p) {
  if (p->count <= 0) return;
  for (int32_t i = 1; i < p->count; i++) p->freeAreas[i - 1] = p->freeAreas[i];
  p->count--;
}

// The width between the margins, whatever boxes have been placed.
int32_t Packer_maxWidth(const Packer *p) {
  return pal::saturate32(static_cast<int64_t>(p->contentBox.x1) - p->contentBox.x0);
}

// Measures from the leftmost to the rightmost free edge at the highest usable level, clipped to
// the content. Obstacles in between are not deducted: free areas at x 0..30 and 70..100 give 100.
int32_t Packer_topMaxWidth(const Packer *p) {
  const BoundingBox &c = p->contentBox;
  bool reaches = false, any = false;
  int32_t highest = INT32_MIN;
  for (int32_t i = 0; i < p->count; i++) {
    const BoundingBox &e = p->freeAreas[i];
    if (isEmpty(e) || e.x1 <= c.x0 || e.x0 >= c.x1) continue;
    // An area lying wholly above the content top does not count as reaching it.
    if (e.y1 >= c.y1 && e.y0 < c.y1) reaches = true;
    if (e.y1 < c.y1) {
      any = true;
      highest = std::max(highest, e.y1);
    }
  }
  int32_t level;
  if (reaches) {
    level = c.y1;
  } else if (any) {
    level = highest;
  } else {
    return 0;
  }
  bool haveLeft = false, haveRight = false;
  int32_t left = 0, right = 0;
  for (int32_t i = 0; i < p->count; i++) {
    const BoundingBox &e = p->freeAreas[i];
    if (isEmpty(e) || e.y0 > level || e.y1 < level) continue;
    if (e.x1 > c.x0 && (!haveLeft || e.x0 < left)) {
      left = e.x0;
      haveLeft = true;
    }
    if (e.x0 < c.x1 && (!haveRight || e.x1 > right)) {
      right = e.x1;
      haveRight = true;
    }
  }
  int32_t x0 = haveLeft ? std::max(left, c.x0) : c.x0;
  int32_t x1 = haveRight ? std::min(right, c.x1) : c.x1;
  return pal::saturate32(static_cast<int64_t>(x1) - x0);
}

// Tells whether the rest of the walk holds an area at least as high as the line's top and strictly
// past its far edge. For a line ending at x 40, an area from 60 counts and one from 40 does not.
// The walk state is put back, so the caller can carry on.
int Packer_moreSpaceOnLine(Packer *p, const BoundingBox *line) {
  int32_t position = p->walkPosition;
  int32_t last = p->lastCandidate;
  Packer_LayoutAreaNode *current = p->chainCurrent;
  BoundingBox area = p->layoutArea;
  p->chainCurrent = nullptr;  // the look-ahead never passes into the next layout area
  int found = 0;
  for (BoundingBox *a = nextFreeArea(p); a != nullptr; a = nextFreeArea(p)) {
    if (a->y1 < line->y1) continue;
    bool beyond = p->sortMode == kPacker_TopRight ? a->x1 < line->x0 : a->x0 > line->x1;
    if (beyond) {
      found = 1;
      break;
    }
  }
  p->walkPosition = position;
  p->lastCandidate = last;
  p->chainCurrent = current;
  p->layoutArea = area;
  return found;
}

BoundingBox *Packer_getLayoutArea(Packer *p) { return &p->layoutArea; }

// Discards the chain and keeps the free areas. The content box stays at its old place until
// Packer_setMargins derives it from the new area.
void Packer_setLayoutArea(Packer *p, const BoundingBox *box) {
  freeChain(p);
  p->layoutArea = *box;
  p->topCandidates = -1;
}

long Packer_addLayoutArea(Packer *p, const BoundingBox *box) {
  // The first addition also wraps the present area in a node, so the chain starts with the area in
  // use.
  if (p->chainHead == nullptr) {
    auto *head = static_cast<Packer_LayoutAreaNode *>(Pal_Mem_calloc(1, sizeof(Packer_LayoutAreaNode)));
    if (head == nullptr) return layout_err::kNoMemory;
    head->box = p->layoutArea;
    p->chainHead = head;
    p->chainCurrent = head;
  }
  auto *node = static_cast<Packer_LayoutAreaNode *>(Pal_Mem_calloc(1, sizeof(Packer_LayoutAreaNode)));
  if (node == nullptr) return layout_err::kNoMemory;
  node->box = *box;
  Packer_LayoutAreaNode *tail = p->chainHead;
  while (tail->next != nullptr) tail = tail->next;
  tail->next = node;
  return 0;
}

// Moves to the next area without finishing the walk of this one. At the end of the chain it yields
// null and changes nothing else. The returned box belongs to the node and is gone once the node is
// freed.
void Packer_nextLayoutArea(Packer *p, BoundingBox **box) {
  if (p->chainCurrent == nullptr || p->chainCurrent->next == nullptr) {
    *box = nullptr;
    return;
  }
  setCurrentLayoutArea(p, p->chainCurrent->next);
  p->lastCandidate = -1;
  *box = &p->chainCurrent->box;
}

// Reading clears the flag, so each start is reported to one caller only.
int Packer_hasStartedNewLayoutArea(Packer *p) {
  int started = p->startedNewLayoutArea;
  p->startedNewLayoutArea = 0;
  return started;
}

// True once the walk has left the head of the chain but no placement has yet dropped the nodes
// behind it.
int Packer_willStartNewLayoutArea(const Packer *p) {
  return p->chainHead != nullptr && p->chainCurrent != p->chainHead;
}

// Points into the packer, so later placements change what the caller sees.
long Packer_usedArea(Packer *p, BoundingBox **box) {
  *box = &p->usedArea;
  return 0;
}

void Packer_setOverrun(Packer *p, int32_t flag) { p->overrunAllowed = flag; }
int32_t Packer_canOverrun(const Packer *p) { return p->overrunAllowed; }

// The link goes one way and is not owned; mirroring in both directions needs a call on each
// packer.
void Packer_setTwin(Packer *p, Packer *twin) { p->twin = twin; }

// Both marks start at their empty positions: contentBottom at the top, for a height of 0, and
// twinTop at the bottom.
void Packer_setBodyTopAndBottom(Packer *p, int32_t top, int32_t bottom) {
  p->bodyTop = top;
  p->contentBottom = top;
  p->bodyBottom = bottom;
  p->twinTop = bottom;
}

// With the body top at 100 and the lowest box bottom at 70 this is 30. Only placements made while
// a twin is set move contentBottom.
int32_t Packer_getContentHeight(const Packer *p) {
  return pal::saturate32(static_cast<int64_t>(p->bodyTop) - p->contentBottom);
}
int32_t Packer_getTwinTop(const Packer *p) { return p->twinTop; }
