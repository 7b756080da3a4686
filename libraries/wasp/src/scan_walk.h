// The scan converter's edge walker for its own tables: the walk of Wasp_renderLine, with 64-bit device
// coordinates, its sub-scanlines outside the table skipped in closed form rather than stepped through, and
// every list held to the words it was given.
#pragma once

#include <cstdint>

namespace wasp {

// table[k] for k in [0, n) are consecutive lists, the last one ending at listEnd; a list that is full
// takes no more words. x positions are held to 0 to 2^31 - 1.
void walkEdge(int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint32_t **table, int32_t n, int32_t s,
              const uint32_t *listEnd);

}  // namespace wasp
