// Bytes of HWP records for the Hangul tests: little-endian fields, UTF-16 strings, whole records and the
// document-information records that most tests need.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hangul/records.h"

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

// ID mappings with the given counts, padded with zeros to n counts.
inline Bytes idMappings(std::vector<uint32_t> counts, size_t n = 18) {
  counts.resize(n, 0);
  Bytes b;
  for (uint32_t c : counts) b += le32(c);
  return record(Hangul_Tag_IdMappings, 0, b);
}

inline Bytes face(const std::u16string &name) {
  return record(Hangul_Tag_FaceName, 0, Bytes(1, '\0') + hwpString(name));
}

struct ShapeFields {
  uint16_t hangulFace = 0, latinFace = 0, symbolFace = 0;
  uint8_t widthRatio = 100;
  int8_t spacing = 0;
  uint32_t baseSize = 1000;
  uint32_t attributes = 0;
  uint32_t textColour = 0, shadeColour = 0xFFFFFFFFu;
  size_t bodySize = 72;
};

inline Bytes charShapeBody(const ShapeFields &f) {
  Bytes b;
  for (uint32_t k = 0; k < 7; k++) b += le16(k == 0 ? f.hangulFace : k == 1 ? f.latinFace : k == 5 ? f.symbolFace : 0);
  b += Bytes(7, static_cast<char>(f.widthRatio));
  b += Bytes(7, static_cast<char>(f.spacing));
  b += Bytes(7, 100);
  b += Bytes(7, 0);
  b += le32(f.baseSize) + le32(f.attributes) + Bytes(2, '\0') + le32(f.textColour) + le32(0) + le32(f.shadeColour) +
       le32(0);
  b += le16(3) + le32(0x00123456);  // border fill 3, strike-out colour
  b.resize(f.bodySize, '\0');
  return b;
}

inline Bytes charShape(const ShapeFields &f) { return record(Hangul_Tag_CharShape, 0, charShapeBody(f)); }

}  // namespace hangul_test
