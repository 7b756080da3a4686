// Layout boxes: the invalid box (all four members INT_MIN) to which nothing has been joined yet, and joins.
// They are defined once, with layout's side of display containers in the results store.
#pragma once

#include "wasp/types.h"

int Layout_Box_valid(const BoundingBox *box);
void Layout_Box_invalidate(BoundingBox *box);
// other invalid: nothing; box invalid: box becomes other; else the union.
void Layout_Box_join(BoundingBox *box, const BoundingBox *other);
