// The most engine memory a piece of a test holds at once, from the heap's own statistics. The sanitizer
// builds hand engine memory straight to the system allocator, where the figure stays 0 and only the
// sanitizers' own checks apply.
#pragma once

#include <cstdint>

#include "pal/heap.h"

namespace package_test {

class PeakMemory {
 public:
  PeakMemory() : base_(Heap_getAllocCount()) { Heap_resetPeakAlloc(); }
  uint64_t bytes() const { return Heap_getPeakAlloc() - base_; }

 private:
  uint64_t base_;
};

constexpr uint64_t kPeakBudget = uint64_t{64} << 20;

}  // namespace package_test
