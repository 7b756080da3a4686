// The resource limits of the Office Art layer, in one place.
#pragma once

#include <cstdint>

// The most container iterations that may run on one record stream at once. Readers follow nested
// containers by iterating them from inside a callback, so each level costs a few stack frames; a hostile
// stream of nothing but container headers nests one level per 8 bytes and would otherwise run the thread
// out of stack. Real drawings nest groups a few levels deep, and the deepest presentation record trees
// stay below twenty.
constexpr int32_t Escher_MaxIteratorNesting = 256;

// The deepest group of a drawing that is read, the drawing's top group being at depth 0; deeper groups are
// dropped with their shapes. Each level costs the reader a nested iteration, so a hostile drawing of nested
// groups would otherwise recurse as deep as its bytes allow. Real drawings nest groups a few levels deep.
constexpr int32_t Escher_MaxGroupDepth = 64;

// The deepest VML group nesting that is read and drawn, counted below the drawing's own group. Drawing and
// freeing follow groups recursively, and a hostile part nests one level per few bytes; deeper drawing
// elements are balanced on the reader's stacks but not made. Real drawings nest a few levels deep.
constexpr int32_t Vml_MaxGroupDepth = 64;
