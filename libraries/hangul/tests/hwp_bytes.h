// Bytes of HWP records for the Hangul tests: little-endian fields, UTF-16 strings and whole records.
#pragma once

#include <cstdint>
#include <string>

namespace hangul_test {

using Bytes = std::string;

inline Bytes le16(uint32_t v) { return Bytes{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }

inline Bytes le32(uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); }

// A u16 length and the UTF-16 units of the text.
inline Bytes hwpString(const std::u16string &s) {
  Bytes out = le16(static_cast<uint32_t>(s.size()));
  for (char16_t c : s) out += le16(c);
  return out;
}

// One record: the 12-bit size when it fits, else 0xFFF and the size after the header.
inline Bytes record(uint16_t tag, uint16_t level, const Bytes &body) {
  uint32_t size = static_cast<uint32_t>(body.size());
  uint32_t word = tag | static_cast<uint32_t>(level) << 10;
  if (size < 0xFFF) return le32(word | size << 20) + body;
  return le32(word | 0xFFFu << 20) + le32(size) + body;
}

}  // namespace hangul_test
