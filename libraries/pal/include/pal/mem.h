// The engine's memory entry points; all engine memory comes through these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

void *Pal_Mem_malloc(size_t size);
void *Pal_Mem_calloc(uint32_t count, size_t size);
void *Pal_Mem_realloc(void *pointer, size_t size);
void Pal_Mem_free(void *pointer);
uint64_t Pal_Mem_getFreeSpace(int kind);

namespace pal {

// Standard-library allocator over the engine memory, for the places where a
// standard container is the clearest tool. Engine chunks are 8-byte aligned.
// It throws std::bad_alloc as containers require: code that uses such a
// container catches it and returns 1 before leaving its module.
template <class T>
struct Allocator {
  using value_type = T;
  static_assert(alignof(T) <= 8, "engine memory is 8-byte aligned");

  Allocator() noexcept = default;
  template <class U>
  Allocator(const Allocator<U> &) noexcept {}

  T *allocate(size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    void *p = Pal_Mem_malloc(n * sizeof(T));
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<T *>(p);
  }
  void deallocate(T *p, size_t) noexcept { Pal_Mem_free(p); }

  template <class U>
  bool operator==(const Allocator<U> &) const noexcept {
    return true;
  }
};

// Owns one block of engine memory; frees it unless released.
template <class T>
class MemPtr {
 public:
  MemPtr() = default;
  explicit MemPtr(T *p) : p_(p) {}
  ~MemPtr() { Pal_Mem_free(p_); }
  MemPtr(const MemPtr &) = delete;
  MemPtr &operator=(const MemPtr &) = delete;
  MemPtr(MemPtr &&o) noexcept : p_(o.release()) {}
  MemPtr &operator=(MemPtr &&o) noexcept {
    reset(o.release());
    return *this;
  }
  T *get() const { return p_; }
  T *operator->() const { return p_; }
  T &operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }
  T *release() {
    T *p = p_;
    p_ = nullptr;
    return p;
  }
  void reset(T *p = nullptr) {
    Pal_Mem_free(p_);
    p_ = p;
  }

 private:
  T *p_ = nullptr;
};

}  // namespace pal
