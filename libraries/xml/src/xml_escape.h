// Escaping shared by the two writers: the text is cut into units (one byte, or one UTF-8 sequence), and
// each unit is either copied or replaced by an entity, a character reference or U+FFFD.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace xml_escape {

// What a run of text is written as.
enum class Mode {
  Raw,        // markup already: only what XML cannot carry is replaced
  Text,       // character data: '"', '&', '<', '>' and carriage return (which a reader would turn into a line feed)
  Attribute,  // a double-quoted value: as text, and tab and line feed, which a reader would turn into spaces
  Markup,     // the markup writer's names and values: as an attribute, and the apostrophe
};

inline constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

struct Unit {
  size_t length;                 // source bytes the unit spans
  std::string_view replacement;  // empty: the unit is copied unchanged
};

namespace detail {

inline bool inRange(unsigned char c, unsigned char lo, unsigned char hi) { return c >= lo && c <= hi; }

// Length of the well-formed UTF-8 sequence of an XML character starting at s, or 0.
inline size_t sequenceLength(const unsigned char *s, size_t n) {
  unsigned char b = s[0];
  if (b >= 0xC2 && b <= 0xDF) return n >= 2 && inRange(s[1], 0x80, 0xBF) ? 2 : 0;
  if (b >= 0xE0 && b <= 0xEF) {
    if (n < 3) return 0;
    unsigned char lo = b == 0xE0 ? 0xA0 : 0x80;
    unsigned char hi = b == 0xED ? 0x9F : 0xBF;  // no surrogates
    if (!inRange(s[1], lo, hi) || !inRange(s[2], 0x80, 0xBF)) return 0;
    if (b == 0xEF && s[1] == 0xBF && (s[2] == 0xBE || s[2] == 0xBF)) return 0;  // U+FFFE and U+FFFF
    return 3;
  }
  if (b >= 0xF0 && b <= 0xF4) {
    if (n < 4) return 0;
    unsigned char lo = b == 0xF0 ? 0x90 : 0x80;
    unsigned char hi = b == 0xF4 ? 0x8F : 0xBF;  // nothing beyond U+10FFFF
    if (!inRange(s[1], lo, hi) || !inRange(s[2], 0x80, 0xBF) || !inRange(s[3], 0x80, 0xBF)) return 0;
    return 4;
  }
  return 0;
}

}  // namespace detail

// The unit at s; n > 0 and s[0] is not NUL.
inline Unit nextUnit(const unsigned char *s, size_t n, Mode mode) {
  unsigned char b = s[0];
  if (b >= 0x80) {
    size_t len = detail::sequenceLength(s, n);
    return len != 0 ? Unit{len, {}} : Unit{1, kReplacement};
  }
  if (mode != Mode::Raw) {
    switch (b) {
      case '"':
        return {1, "&quot;"};
      case '&':
        return {1, "&amp;"};
      case '<':
        return {1, "&lt;"};
      case '>':
        return {1, "&gt;"};
      case '\r':
        return {1, "&#13;"};
      default:
        break;
    }
    if (mode != Mode::Text) {
      if (b == '\t') return {1, "&#9;"};
      if (b == '\n') return {1, "&#10;"};
      if (mode == Mode::Markup && b == '\'') return {1, "&apos;"};
    }
  }
  if (b < 0x20 && b != '\t' && b != '\n' && b != '\r') return {1, kReplacement};
  return {1, {}};
}

// Hands the escaped form of up to n bytes of s (a NUL byte ends them) to sink(const char *, size_t) as
// runs of unchanged bytes and replacements; returns the first non-zero result of the sink, or 0.
template <typename Sink>
long escape(const char *text, size_t n, Mode mode, Sink &&sink) {
  const auto *s = reinterpret_cast<const unsigned char *>(text);
  size_t runStart = 0;
  size_t i = 0;
  while (i < n && s[i] != 0) {
    Unit u = nextUnit(s + i, n - i, mode);
    if (!u.replacement.empty()) {
      if (i > runStart) {
        if (long err = sink(text + runStart, i - runStart)) return err;
      }
      if (long err = sink(u.replacement.data(), u.replacement.size())) return err;
      runStart = i + u.length;
    }
    i += u.length;
  }
  if (i > runStart) return sink(text + runStart, i - runStart);
  return 0;
}

}  // namespace xml_escape
