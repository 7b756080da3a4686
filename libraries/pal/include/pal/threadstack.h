// The stacks of the engine's threads, in one place.
#pragma once

#include <cstddef>

// The least stack an engine thread gets, whatever its job asks for (worker::kSlotStack records what the
// pool's jobs may ask) and however small the system's default: the stack the deepest recursion of the engine
// is measured against (layout's nesting limit, Layout_NestingDepthLimit). A thread gets more when its
// caller or the system's default asks for more. Only what is used of it is ever committed.
constexpr size_t Pal_Thread_LeastStackBytes = size_t{8} << 20;
