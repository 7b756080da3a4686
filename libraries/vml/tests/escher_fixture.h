// Builders of Office Art bytes for the tests: little-endian numbers, record headers and records, property
// table entries; and a growing buffer for the property writer.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "pal/mem.h"
#include "vml/escher_properties.h"
#include "vml/escher_record.h"

namespace escher_test {

inline std::string le16(uint32_t v) { return std::string{char(v & 0xFF), char((v >> 8) & 0xFF)}; }
inline std::string le32(uint32_t v) { return le16(v) + le16(v >> 16); }

// A record: its header (version, instance, type, length) and body; the length is the body's unless given.
inline std::string record(uint32_t version, uint32_t instance, uint32_t type, const std::string &body,
                          int64_t length = -1) {
  return le16(version | instance << 4) + le16(type) + le32(length < 0 ? uint32_t(body.size()) : uint32_t(length)) +
         body;
}
inline std::string container(uint32_t type, const std::string &children) { return record(0xF, 0, type, children); }

// A property table entry: opid (id with the flag bits) and op.
inline std::string entry(uint32_t opid, uint32_t op) { return le16(opid) + le32(op); }
constexpr uint32_t kBlip = 0x4000;
constexpr uint32_t kComplex = 0x8000;

// UTF-16LE bytes of a text, without terminator.
inline std::string utf16le(const std::u16string &s) {
  std::string out;
  for (char16_t c : s) out += le16(c);
  return out;
}

inline const uint8_t *bytes(const std::string &s) { return reinterpret_cast<const uint8_t *>(s.data()); }

// Owns a parsed or allocated set.
struct SetPtr {
  Escher_Properties *set = nullptr;
  explicit SetPtr(Escher_Properties *s = nullptr) : set(s) {}
  ~SetPtr() { Escher_Properties_destroy(set); }
  SetPtr(const SetPtr &) = delete;
  SetPtr &operator=(const SetPtr &) = delete;
  Escher_Properties *operator->() const { return set; }
  Escher_Properties *get() const { return set; }
};

inline Escher_Properties *parse(const std::string &body, uint32_t n) {
  return Escher_Properties_create(bytes(body), body.size(), n);
}

// The engine buffer the writer fills, grown by its reserve callback; the callback fails once `failAt` bytes
// would be passed.
struct WriteBuffer {
  uint8_t *data = nullptr;
  size_t room = 0;
  size_t failAt = SIZE_MAX;
  int reserves = 0;
  ~WriteBuffer() { Pal_Mem_free(data); }

  static long reserve(void *user, size_t total) {
    auto *b = static_cast<WriteBuffer *>(user);
    ++b->reserves;
    if (total > b->failAt) return 77;
    if (total <= b->room) return 0;
    auto *grown = static_cast<uint8_t *>(Pal_Mem_realloc(b->data, total));
    if (grown == nullptr) return 1;
    b->data = grown;
    b->room = total;
    return 0;
  }
  long write(const Escher_Properties *set, size_t *written, uint32_t *count) {
    return Escher_Properties_write(set, &data, reserve, this, written, count);
  }
  std::string bytes(size_t n) const { return std::string(reinterpret_cast<const char *>(data), n); }
};

// A set's entries in a form that compares and prints: id, flags, kind and the value's bytes.
inline std::string describe(const Escher_PropertyEntry &e) {
  std::string s = std::to_string(e.id) + "/" + std::to_string(e.flags) + "/" + std::to_string(e.kind) + ":";
  switch (e.kind) {
    case Escher_PropKind_Number:
      return s + std::to_string(e.number);
    case Escher_PropKind_Unicode:
      if (e.unicode == nullptr) return s + "null";
      for (const char16_t *p = e.unicode; *p != 0; ++p) s += std::to_string(unsigned(*p)) + ",";
      return s;
    case Escher_PropKind_String:
      return s + (e.string != nullptr ? std::string(e.string) : "null");
    case Escher_PropKind_Array: {
      const Escher_PropertyArray *a = e.array;
      if (a == nullptr) return s + "null";
      s += std::to_string(a->count) + "," + std::to_string(a->allocated) + "," + std::to_string(a->storedSize) + "," +
           std::to_string(a->elementSize) + ":";
      return s + std::string(reinterpret_cast<const char *>(Escher_PropertyArray_elements(a)),
                             size_t(a->count) * size_t(a->elementSize));
    }
    case Escher_PropKind_Data:
      if (e.data == nullptr) return s + "null";
      return s + std::string(reinterpret_cast<const char *>(Escher_PropertyData_bytes(e.data)), e.data->length);
    default:
      return s + "?";
  }
}
inline std::string describe(const Escher_Properties *set) {
  if (set == nullptr) return "no set";
  std::string s;
  for (uint32_t i = 0; i < set->count; ++i) s += describe(set->entries[i]) + "\n";
  return s;
}

}  // namespace escher_test
