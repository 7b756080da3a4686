// A buffer whose short sizes need no heap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "pal/mem.h"

namespace pal {

// Room for n elements of T: inside the object while n is at most N, else one block of engine memory that the
// buffer frees. get() is null when the block could not be had.
template <class T, size_t N>
class InlineBuffer {
  static_assert(std::is_trivial_v<T>, "the room is left uninitialised");

 public:
  explicit InlineBuffer(size_t n) : data_(n <= N ? local_ : allocate(n)) {}
  ~InlineBuffer() {
    if (data_ != local_) Pal_Mem_free(data_);
  }
  InlineBuffer(const InlineBuffer &) = delete;
  InlineBuffer &operator=(const InlineBuffer &) = delete;
  T *get() const { return data_; }

 private:
  static T *allocate(size_t n) {
    return n > SIZE_MAX / sizeof(T) ? nullptr : static_cast<T *>(Pal_Mem_malloc(n * sizeof(T)));
  }
  T local_[N];
  T *data_;
};

}  // namespace pal
