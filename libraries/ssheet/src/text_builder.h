// A UTF-16 text grown piece by piece in engine memory, for the function results that are built up.
#pragma once

#include <cstddef>
#include <cstring>
#include <utility>

#include "pal/mem.h"
#include "ssheet/value.h"

namespace ssheet_text {

class Builder {
 public:
  Builder() = default;
  Builder(const Builder &) = delete;
  Builder &operator=(const Builder &) = delete;
  ~Builder() { Pal_Mem_free(data_); }

  // False once memory ran out; later appends then do nothing.
  bool append(const char16_t *s, size_t n) {
    if (failed_ || !reserve(n)) return false;
    if (n != 0) std::memcpy(data_ + length_, s, n * sizeof(char16_t));
    length_ += n;
    return true;
  }
  bool append(char16_t c) { return append(&c, 1); }
  void swap(Builder &other) {
    std::swap(data_, other.data_);
    std::swap(length_, other.length_);
    std::swap(capacity_, other.capacity_);
    std::swap(failed_, other.failed_);
  }
  size_t length() const { return length_; }
  const char16_t *data() const { return data_ != nullptr ? data_ : u""; }

  // Hands the terminated text over as the result string: 0, or 1 when memory ran out (nothing is stored).
  long store(SSheet_Value *result) {
    if (failed_ || !reserve(0)) return 1;
    data_[length_] = 0;
    result->kind = SSheet_ValueKind_String;
    result->pointer.text = data_;
    data_ = nullptr;
    length_ = capacity_ = 0;
    return 0;
  }

 private:
  // Room for n more units and the terminator.
  bool reserve(size_t n) {
    if (length_ + n + 1 <= capacity_) return true;
    size_t capacity = capacity_ < 16 ? 16 : capacity_;
    while (capacity < length_ + n + 1) capacity *= 2;
    auto *grown = static_cast<char16_t *>(Pal_Mem_realloc(data_, capacity * sizeof(char16_t)));
    if (grown == nullptr) {
      failed_ = true;
      return false;
    }
    data_ = grown;
    capacity_ = capacity;
    return true;
  }

  char16_t *data_ = nullptr;
  size_t length_ = 0;
  size_t capacity_ = 0;
  bool failed_ = false;
};

// Stores a copy of the n units as the result string: 0, or 1 when memory runs out.
inline long storeText(SSheet_Value *result, const char16_t *s, size_t n) {
  Builder b;
  b.append(s, n);
  return b.store(result);
}

// Every occurrence of what, left to right, replaced by with in the text of the builder; occurrences do not
// overlap. False when memory ran out.
inline bool replaceAll(Builder *text, const char16_t *what, size_t whatLength, const char16_t *with,
                       size_t withLength) {
  if (whatLength == 0) return true;
  Builder out;
  const char16_t *s = text->data();
  const size_t n = text->length();
  size_t i = 0;
  while (i < n) {
    if (i + whatLength <= n && std::memcmp(s + i, what, whatLength * sizeof(char16_t)) == 0) {
      out.append(with, withLength);
      i += whatLength;
    } else {
      out.append(s[i++]);
    }
  }
  if (!out.append(nullptr, 0)) return false;
  text->swap(out);
  return true;
}

}  // namespace ssheet_text
