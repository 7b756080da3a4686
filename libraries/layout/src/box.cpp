// Layout boxes and their joins.
#include "layout/box.h"

#include <algorithm>
#include <climits>

// A box is invalid only when all four edges are INT_MIN. A join skips such a box or replaces it,
// so the marker never stretches a real extent.
int Layout_Box_valid(const BoundingBox *b) {
  return !(b->x0 == INT_MIN && b->y0 == INT_MIN && b->x1 == INT_MIN && b->y1 == INT_MIN);
}

void Layout_Box_invalidate(BoundingBox *b) { *b = {INT_MIN, INT_MIN, INT_MIN, INT_MIN}; }

void Layout_Box_join(BoundingBox *b, const BoundingBox *other) {
  if (!Layout_Box_valid(other)) return;
  if (!Layout_Box_valid(b)) {
    *b = *other;
    return;
  }
  *b = {std::min(b->x0, other->x0), std::min(b->y0, other->y0), std::max(b->x1, other->x1), std::max(b->y1, other->y1)};
}
