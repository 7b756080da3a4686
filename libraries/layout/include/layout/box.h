// Layout boxes: the invalid box (all four members INT_MIN) and joins, defined with the layout results
// store's containers (layoutstore/container.h); declared here so that layout's headers need not meet the
// display records.
#pragma once

#include "wasp/types.h"

int Layout_Box_valid(const BoundingBox *box);
void Layout_Box_invalidate(BoundingBox *box);
void Layout_Box_join(BoundingBox *box, const BoundingBox *other);
