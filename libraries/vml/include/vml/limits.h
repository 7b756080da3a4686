// The resource limits of the Office Art layer, in one place.
#pragma once

#include <cstdint>

// The most container iterations that may run on one record stream at once. Readers follow nested
// containers by iterating them from inside a callback, so each level costs a few stack frames; a hostile
// stream of nothing but container headers nests one level per 8 bytes and would otherwise run the thread
// out of stack. Real drawings nest groups a few levels deep, and the deepest presentation record trees
// stay below twenty.
constexpr int32_t Escher_MaxIteratorNesting = 256;
