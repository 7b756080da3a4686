// The interpreter's evaluation state: the operand stack, the areas walked, the texts and blocks made for
// one formula, and the memory-area groups, all in engine memory and freed with the state.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "pal/growth.h"
#include "pal/mem.h"
#include "ssheet/interpreter.h"

namespace ssheet_interp {

// A growing array of plain records in engine memory.
template <typename T>
class Vec {
  static_assert(std::is_trivially_copyable_v<T>, "records are moved as bytes");

 public:
  Vec() = default;
  Vec(const Vec &) = delete;
  Vec &operator=(const Vec &) = delete;
  ~Vec() { Pal_Mem_free(items_); }

  // Makes room for one more with the growth of capacity (the next capacity from the current one).
  template <typename Grow>
  bool reserveOne(Grow grow) {
    if (count_ < capacity_) return true;
    uint64_t capacity = grow(capacity_);
    if (capacity <= capacity_ || capacity > UINT32_MAX / sizeof(T)) return false;
    auto *grown = static_cast<T *>(Pal_Mem_realloc(items_, static_cast<size_t>(capacity) * sizeof(T)));
    if (grown == nullptr) return false;
    items_ = grown;
    capacity_ = static_cast<uint32_t>(capacity);
    return true;
  }
  bool push(const T &item) {
    if (!reserveOne([](uint64_t c) { return Pal_grownCapacity(c, 3); })) return false;
    items_[count_++] = item;
    return true;
  }
  void pop(uint32_t n = 1) { count_ = n > count_ ? 0 : count_ - n; }
  void erase(uint32_t index) {
    if (index >= count_) return;
    std::memmove(items_ + index, items_ + index + 1, (count_ - index - 1) * sizeof(T));
    count_--;
  }
  T &operator[](uint32_t i) { return items_[i]; }
  const T &operator[](uint32_t i) const { return items_[i]; }
  T &back() { return items_[count_ - 1]; }
  uint32_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  T *data() { return items_; }
  void clear() { count_ = 0; }
  void append(T item) { items_[count_++] = item; }  // after reserveOne

 private:
  T *items_ = nullptr;
  uint32_t count_ = 0;
  uint32_t capacity_ = 0;
};

// Blocks of engine memory the state frees at its end.
class Blocks {
 public:
  Blocks() = default;
  Blocks(const Blocks &) = delete;
  Blocks &operator=(const Blocks &) = delete;
  ~Blocks() {
    for (uint32_t i = 0; i < list_.size(); i++) Pal_Mem_free(list_[i]);
  }
  // Takes the block over; frees it and fails when the list cannot grow.
  bool add(void *block) {
    if (block == nullptr) return true;
    if (list_.push(block)) return true;
    Pal_Mem_free(block);
    return false;
  }
  // Gives the block back to the caller: it is no longer freed here.
  void release(const void *block) {
    for (uint32_t i = list_.size(); i-- > 0;)
      if (list_[i] == block) {
        list_[i] = nullptr;
        return;
      }
  }

 private:
  Vec<void *> list_;
};

// One operand: its value, the area it is a cell of (-1 for none) and its place in that area's walk.
struct Entry {
  SSheet_Value value;
  int32_t area;
  int32_t position;
};

// A rectangle of a memory area, with its sheet link (-1 for the formula's own sheet).
struct Rect {
  int32_t link;
  int32_t firstRow;
  int32_t firstColumn;
  int32_t lastRow;
  int32_t lastColumn;
};

// A group of a memory area: its rectangles are those from start to the next group's start. Only the last
// two groups change, so the rectangles of all groups share one array.
struct Group {
  uint32_t start;
  bool closed;
};

}  // namespace ssheet_interp
