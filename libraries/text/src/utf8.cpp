// UTF-8 and UTF-16 code points, conversions between the two and comparison with UTF-8.
#include "text/utf8.h"

#include "pal/mem.h"
#include "pal/ustr.h"

namespace {

constexpr uint32_t kReplacement = 0xFFFD;

bool isHigh(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLow(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
bool isContinuation(uint8_t b) { return (b & 0xC0) == 0x80; }

size_t utf8Length(uint32_t cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4; }

// Writes the shortest UTF-8 form of cp; returns the bytes written.
size_t putUtf8(char *p, uint32_t cp) {
  auto *q = reinterpret_cast<uint8_t *>(p);
  if (cp < 0x80) {
    q[0] = static_cast<uint8_t>(cp);
    return 1;
  }
  if (cp < 0x800) {
    q[0] = static_cast<uint8_t>(0xC0 | (cp >> 6));
    q[1] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    q[0] = static_cast<uint8_t>(0xE0 | (cp >> 12));
    q[1] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
    q[2] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
    return 3;
  }
  q[0] = static_cast<uint8_t>(0xF0 | (cp >> 18));
  q[1] = static_cast<uint8_t>(0x80 | ((cp >> 12) & 0x3F));
  q[2] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
  q[3] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
  return 4;
}

// Reads the next code point to encode from [*cursor, end): an early end (a high surrogate as
// the last unit) reads as U+FFFD and consumes that unit.
uint32_t nextForUtf8(const char16_t **cursor, const char16_t *end) {
  uint32_t cp;
  if (Ustring_getUtf32(cursor, &cp, end) != 0) {
    ++*cursor;
    return kReplacement;
  }
  return cp;
}

}  // namespace

int Ustring_getUtf32(const char16_t **cursor, uint32_t *cp, const char16_t *end) {
  const char16_t *p = *cursor;
  if (end != nullptr && p >= end) return 1;
  uint32_t u = p[0];
  if (isHigh(u)) {
    if (end != nullptr && p + 1 >= end) return 1;
    uint32_t v = p[1];
    if (isLow(v)) {
      *cp = 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00);
      *cursor = p + 2;
      return 0;
    }
    *cp = kReplacement;
  } else if (isLow(u)) {
    *cp = kReplacement;
  } else {
    *cp = u;
  }
  *cursor = p + 1;
  return 0;
}

const char *Ustring_getUtf32FromUtf8(const char *p8, uint32_t *cp) {
  const auto *p = reinterpret_cast<const uint8_t *>(p8);
  uint32_t lead = p[0];
  int trail;
  uint32_t value;
  if (lead >= 0xF0 && lead <= 0xF7) {
    trail = 3;
    value = lead & 0x07;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    trail = 2;
    value = lead & 0x0F;
  } else if (lead >= 0xC0 && lead <= 0xDF) {
    trail = 1;
    value = lead & 0x1F;
  } else {
    // 0 and stray bytes stand for themselves.
    *cp = lead;
    return p8 + 1;
  }
  for (int i = 1; i <= trail; ++i) {
    // A terminator is no continuation byte, so this never reads past the string.
    if (!isContinuation(p[i])) {
      *cp = kReplacement;
      return p8 + 1;
    }
    value = (value << 6) | (p[i] & 0x3F);
  }
  // An overlong form would let a 0 or a separator hide behind a longer spelling: it is no character.
  static constexpr uint32_t kShortest[4] = {0, 0x80, 0x800, 0x10000};
  if (value < kShortest[trail] || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) value = kReplacement;
  *cp = value;
  return p8 + 1 + trail;
}

int Ustring_putUtf32(char16_t **cursor, uint32_t cp, const char16_t *end) {
  char16_t *p = *cursor;
  if (end != nullptr && p >= end) return 1;
  if (cp >= 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
  if (cp > 0xFFFF) {
    if (end != nullptr && p + 1 >= end) return 1;
    cp -= 0x10000;
    p[0] = static_cast<char16_t>(0xD800 | (cp >> 10));
    p[1] = static_cast<char16_t>(0xDC00 | (cp & 0x3FF));
    *cursor = p + 2;
    return 0;
  }
  p[0] = static_cast<char16_t>(cp);
  *cursor = p + 1;
  return 0;
}

int ustrncmputf8(const char16_t *s, const char *p8, size_t n) {
  if (s == nullptr || p8 == nullptr) return -1;
  size_t count = 0;
  for (;;) {
    uint32_t a = 0;
    uint32_t b = 0;
    bool ended = *s == 0;
    if (!ended) Ustring_getUtf32(&s, &a, nullptr);
    p8 = Ustring_getUtf32FromUtf8(p8, &b);
    if (a != b) return static_cast<int>(a) - static_cast<int>(b);
    if (ended) return 0;
    if (n != 0 && ++count >= n) return 0;
  }
}

int ustrcmputf8(const char16_t *s, const char *p8) { return ustrncmputf8(s, p8, 0); }

void Ustring_calculateUtf8AndUnicodeSizes(const char16_t *s, size_t *utf8Bytes, size_t *utf16Bytes) {
  size_t units = ustrlen(s);
  if (utf8Bytes != nullptr) *utf8Bytes = Ustring_calculateUtf8Size(s, units);
  if (utf16Bytes != nullptr) *utf16Bytes = 2 * units + 2;
}

size_t Ustring_calculateUtf8Size(const char16_t *s, size_t n) {
  size_t bytes = 1;
  const char16_t *end = s + n;
  while (s < end) bytes += utf8Length(nextForUtf8(&s, end));
  return bytes;
}

char *Ustring_copyUnicodeToUtf8(char *dst8, const char16_t *s) {
  const char16_t *end = s + ustrlen(s);
  while (s < end) dst8 += putUtf8(dst8, nextForUtf8(&s, end));
  *dst8 = 0;
  return dst8 + 1;
}

char *Ustring_copyUnicodeToUtf8N(char *dst8, int32_t size, const char16_t **cursor, const char16_t *end) {
  if (size <= 0) return dst8;
  const char16_t *s = *cursor;
  if (end == nullptr) end = s + ustrlen(s);
  size_t room = static_cast<size_t>(size) - 1;  // the terminator always fits
  while (s < end) {
    const char16_t *next = s;
    uint32_t cp = nextForUtf8(&next, end);
    size_t len = utf8Length(cp);
    if (len > room) break;
    dst8 += putUtf8(dst8, cp);
    room -= len;
    s = next;
  }
  *cursor = s;
  *dst8 = 0;
  return dst8 + 1;
}

char *Ustring_unicodeNToUtf8(const char16_t *s, size_t n) {
  if (s == nullptr) return nullptr;
  // Plain ASCII, the common case of names and paths, is a unit for a byte.
  size_t ascii = 0;
  while (ascii < n && s[ascii] < 0x80) ascii++;
  if (ascii == n) {
    auto *out = static_cast<char *>(Pal_Mem_malloc(n + 1));
    if (out == nullptr) return nullptr;
    for (size_t i = 0; i < n; i++) out[i] = static_cast<char>(s[i]);
    out[n] = 0;
    return out;
  }
  size_t bytes = Ustring_calculateUtf8Size(s, n);
  auto *out = static_cast<char *>(Pal_Mem_malloc(bytes));
  if (out == nullptr) return nullptr;
  const char16_t *cursor = s;
  char *p = out;
  const char16_t *end = s + n;
  while (cursor < end) p += putUtf8(p, nextForUtf8(&cursor, end));
  *p = 0;
  return out;
}

char *Ustring_unicodeToUtf8(const char16_t *s) {
  if (s == nullptr) return nullptr;
  return Ustring_unicodeNToUtf8(s, ustrlen(s));
}

// Decoding goes on past invalid sequences: they read as U+FFFD, and only code point 0 ends
// the text, so one bad byte cannot hide the rest of a name or a document.
size_t Ustring_getLengthOfUtf8AsUnicode(const char *p8) {
  size_t units = 1;
  for (;;) {
    uint32_t cp;
    p8 = Ustring_getUtf32FromUtf8(p8, &cp);
    if (cp == 0) return units;
    units += cp > 0xFFFF ? 2 : 1;
  }
}

char16_t *Ustring_copyUtf8ToUnicode(char16_t *dst, const char *p8) {
  for (;;) {
    uint32_t cp;
    p8 = Ustring_getUtf32FromUtf8(p8, &cp);
    if (cp == 0) break;
    Ustring_putUtf32(&dst, cp, nullptr);
  }
  *dst = 0;
  return dst + 1;
}

char16_t *Ustring_utf8ToUnicode(const char *p8) {
  if (p8 == nullptr) return nullptr;
  size_t units = Ustring_getLengthOfUtf8AsUnicode(p8);
  auto *out = static_cast<char16_t *>(Pal_Mem_malloc(units * sizeof(char16_t)));
  if (out == nullptr) return nullptr;
  Ustring_copyUtf8ToUnicode(out, p8);
  return out;
}
