// A bounds-checked cursor over bytes read from outside: little- or big-endian values, skips, sub-spans and
// positions, each failing with the reader's own error code past the end instead of reading beyond it.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace pal {

enum class Endian { Little, Big };

class Cursor {
 public:
  Cursor() = default;
  // `error` is what every operation returns when it would pass the end (the reader's "truncated" code).
  Cursor(std::span<const uint8_t> data, long error, Endian endian = Endian::Little)
      : data_(data), error_(error), endian_(endian) {}
  Cursor(const void *data, size_t size, long error, Endian endian = Endian::Little)
      : Cursor(std::span<const uint8_t>(static_cast<const uint8_t *>(data), size), error, endian) {}

  size_t position() const { return at_; }
  size_t size() const { return data_.size(); }
  size_t remaining() const { return data_.size() - at_; }
  bool atEnd() const { return at_ == data_.size(); }
  long error() const { return error_; }
  Endian endian() const { return endian_; }
  // What is left, from the position to the end.
  std::span<const uint8_t> rest() const { return data_.subspan(at_); }
  std::span<const uint8_t> whole() const { return data_; }

  // Moves to an absolute position; the end itself is a valid position.
  long seek(size_t position) {
    if (position > data_.size()) return error_;
    at_ = position;
    return 0;
  }
  long skip(size_t n) {
    if (n > remaining()) return error_;
    at_ += n;
    return 0;
  }
  // Whether n more bytes are there, without moving.
  long need(size_t n) const { return n > remaining() ? error_ : 0; }

  // One unsigned or signed integer of its type's width in the cursor's byte order.
  template <std::integral T>
  long read(T *value) {
    if (sizeof(T) > remaining()) return error_;
    *value = decode<T>(data_.data() + at_, endian_);
    at_ += sizeof(T);
    return 0;
  }
  // Several fields in a row, each of its own width; nothing is read unless all of them are there.
  template <std::integral... T>
    requires(sizeof...(T) > 1)
  long read(T *...values) {
    if ((sizeof(T) + ...) > remaining()) return error_;
    (readUnchecked(values), ...);
    return 0;
  }
  long u8(uint8_t *v) { return read(v); }
  long u16(uint16_t *v) { return read(v); }
  long u32(uint32_t *v) { return read(v); }
  long u64(uint64_t *v) { return read(v); }

  // A value at an absolute offset, the position left where it was.
  template <std::integral T>
  long peekAt(size_t offset, T *value) const {
    if (offset > data_.size() || sizeof(T) > data_.size() - offset) return error_;
    *value = decode<T>(data_.data() + offset, endian_);
    return 0;
  }

  // Lends the next n bytes and moves past them.
  long bytes(size_t n, std::span<const uint8_t> *out) {
    if (n > remaining()) return error_;
    *out = data_.subspan(at_, n);
    at_ += n;
    return 0;
  }
  // Copies the next n bytes out and moves past them.
  long copy(void *out, size_t n) {
    if (n > remaining()) return error_;
    if (n != 0) std::memcpy(out, data_.data() + at_, n);
    at_ += n;
    return 0;
  }
  // The next n bytes as a cursor of their own (same error and byte order); this one moves past them.
  long sub(size_t n, Cursor *out) {
    if (n > remaining()) return error_;
    *out = Cursor(data_.subspan(at_, n), error_, endian_);
    at_ += n;
    return 0;
  }
  // n bytes at an absolute offset as a cursor of their own; this one does not move.
  long window(size_t offset, size_t n, Cursor *out) const {
    if (offset > data_.size() || n > data_.size() - offset) return error_;
    *out = Cursor(data_.subspan(offset, n), error_, endian_);
    return 0;
  }

  template <std::integral T>
  static T decode(const uint8_t *p, Endian endian) {
    using U = std::make_unsigned_t<T>;
    U v = 0;
    if (endian == Endian::Little) {
      for (size_t i = sizeof(T); i-- > 0;) v = static_cast<U>((v << 8) | p[i]);
    } else {
      for (size_t i = 0; i < sizeof(T); ++i) v = static_cast<U>((v << 8) | p[i]);
    }
    return static_cast<T>(v);
  }

 private:
  template <std::integral T>
  void readUnchecked(T *value) {
    *value = decode<T>(data_.data() + at_, endian_);
    at_ += sizeof(T);
  }

  std::span<const uint8_t> data_;
  size_t at_ = 0;
  long error_ = 0;
  Endian endian_ = Endian::Little;
};

}  // namespace pal
