// The engine's formatted output: the format parser, the conversions, the sinks and the digit generator.
#include "pal/format.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>

#include "pal/mem.h"
#include "pal/growth.h"
#include "pal/veneers.h"

namespace {

// A double's exact decimal expansion has at most 1074 places after the point and 767 significant digits;
// past those every digit is zero, so the generator is asked for no more and the rest is written as zeros.
constexpr int kMaxFixedPlaces = 1074;
constexpr int kMaxSignificant = 770;
// 309 integer digits, a point, kMaxFixedPlaces places and room for the terminator.
constexpr size_t kCvtScratch = 1400;
// Limits of the public digit generator, whose callers supply 310 bytes.
constexpr int kCvtMaxDigits = 307;
constexpr int kCvtMaxText = 308;
constexpr int kAnnotationMax = 19;
constexpr size_t kHookWork = 512;
constexpr uint32_t kCountWindow = 19;

// The registered letters, in registration order.
struct HandlerEntry {
  char letter;
  str_formatHandler handler;
};
struct HandlerTable {
  HandlerEntry *entries;
  int32_t count;
};
HandlerTable *nodeHead = nullptr;

str_formatHandler findHandler(char letter) {
  if (nodeHead == nullptr) return nullptr;
  for (int32_t i = 0; i < nodeHead->count; ++i)
    if (nodeHead->entries[i].letter == letter) return nodeHead->entries[i].handler;
  return nullptr;
}

// Digits of a finite v >= 0 into out (kCvtScratch bytes): n significant digits in exponent form, n places
// after the point in fixed form, rounded to nearest with ties to even as the C library does. Returns the
// number of digits; *decpt is where the point goes. Zero gives n zeros with the point at 0.
int cvtDigits(double v, int n, bool expform, char *out, int *decpt) {
  if (n < 0) n = 0;
  *decpt = 0;
  if (v == 0) {
    std::memset(out, '0', static_cast<size_t>(n));
    out[n] = '\0';
    return n;
  }
  if (expform) {
    std::to_chars_result r =
        std::to_chars(out, out + kCvtScratch - 1, v, std::chars_format::scientific, n > 0 ? n - 1 : 0);
    *r.ptr = '\0';
    char *e = std::strchr(out, 'e');
    *decpt = std::atoi(e + 1) + 1;
    if (n == 0) {
      out[0] = '\0';
      return 0;
    }
    // "d.ddd" becomes "dddd".
    int len = 0;
    for (char *p = out; p < e; ++p)
      if (*p != '.') out[len++] = *p;
    out[len] = '\0';
    return len;
  }
  std::to_chars_result r = std::to_chars(out, out + kCvtScratch - 1, v, std::chars_format::fixed, n);
  *r.ptr = '\0';
  int total = static_cast<int>(r.ptr - out);
  char *point = static_cast<char *>(std::memchr(out, '.', static_cast<size_t>(total)));
  int intDigits = point != nullptr ? static_cast<int>(point - out) : total;
  if (point != nullptr) std::memmove(point, point + 1, static_cast<size_t>(out + total - point));
  int len = total - (point != nullptr ? 1 : 0);
  if (intDigits == 1 && out[0] == '0') {
    // A pure fraction: leading zeros only move the point.
    int zeros = 1;
    while (zeros < len && out[zeros] == '0') ++zeros;
    std::memmove(out, out + zeros, static_cast<size_t>(len - zeros + 1));
    len -= zeros;
    *decpt = len == 0 ? -n : 1 - zeros;
    return len;
  }
  *decpt = intDigits;
  return len;
}

struct Spec {
  bool left = false, plus = false, space = false, alt = false, zero = false;
  bool hasWidth = false, hasPrecision = false;
  int64_t width = 0;
  int64_t precision = 0;
  int length = 32;  // 16, 32 or 64 bits
  char annotation[kAnnotationMax + 1] = {};
};

// A piece of a converted field: a run of text, or a character repeated.
struct Piece {
  const char *text;
  int64_t count;
  char fill;
};

struct Field {
  char sign = 0;
  const char *prefix = "";
  Piece pieces[6];
  int n = 0;
  void text(const char *p, size_t len) {
    if (len > 0) pieces[n++] = {p, static_cast<int64_t>(len), 0};
  }
  void text(const char *p) { text(p, std::strlen(p)); }
  void repeat(char c, int64_t count) {
    if (count > 0) pieces[n++] = {nullptr, count, c};
  }
};

struct Writer {
  str_sink *sink;
  int64_t count = 0;
  bool stopped = false;

  // Makes room for one byte; false once a flush has stopped the output.
  bool room(int pending) {
    if (sink->cur < sink->end) return true;
    // A flush that reports success without giving room would never let the output end.
    if (sink->flush(sink, pending) != 0 || sink->cur >= sink->end) stopped = true;
    return !stopped;
  }
  void write(const char *p, size_t len, bool literal = false) {
    while (len > 0 && room(literal ? static_cast<unsigned char>(*p) : -1)) {
      size_t k = std::min(len, static_cast<size_t>(sink->end - sink->cur));
      std::memcpy(sink->cur, p, k);
      sink->cur += k;
      count += static_cast<int64_t>(k);
      p += k;
      len -= k;
    }
  }
  void repeat(char c, int64_t len) {
    while (len > 0 && room(-1)) {
      int64_t k = std::min(len, static_cast<int64_t>(sink->end - sink->cur));
      std::memset(sink->cur, c, static_cast<size_t>(k));
      sink->cur += k;
      count += k;
      len -= k;
    }
  }
  void put(char c) { write(&c, 1); }

  // Writes the field padded to the width: zeros go after the sign and prefix, spaces before or after.
  void field(const Spec &spec, const Field &f, char pad) {
    int64_t length = (f.sign != 0 ? 1 : 0) + static_cast<int64_t>(std::strlen(f.prefix));
    for (int i = 0; i < f.n; ++i) length += f.pieces[i].count;
    int64_t padding = spec.hasWidth && spec.width > length ? spec.width - length : 0;
    bool zeros = pad == '0' && !spec.left;
    if (!spec.left && !zeros) repeat(pad, padding);
    if (f.sign != 0) put(f.sign);
    write(f.prefix, std::strlen(f.prefix));
    if (zeros) repeat('0', padding);
    for (int i = 0; i < f.n && !stopped; ++i) {
      if (f.pieces[i].text != nullptr)
        write(f.pieces[i].text, static_cast<size_t>(f.pieces[i].count));
      else
        repeat(f.pieces[i].fill, f.pieces[i].count);
    }
    // Zeros never go to the right of a number: left-justified text pads with spaces then, as in C.
    if (spec.left) repeat(pad == '0' ? ' ' : pad, padding);
  }

  void plain(const Spec &spec, const char *text, size_t len) {
    Field f;
    f.text(text, len);
    field(spec, f, ' ');
  }
};

char signOf(const Spec &spec, bool negative) {
  if (negative) return '-';
  if (spec.plus) return '+';
  if (spec.space) return ' ';
  return 0;
}

void formatInteger(Writer &w, const Spec &spec, char conv, va_list *ap) {
  bool isSigned = conv == 'd' || conv == 'i';
  bool negative = false;
  uint64_t magnitude;
  if (isSigned) {
    int64_t v;
    if (spec.length == 64)
      v = va_arg(*ap, int64_t);
    else if (spec.length == 16)
      v = static_cast<int16_t>(va_arg(*ap, int));
    else
      v = va_arg(*ap, int);
    negative = v < 0;
    magnitude = negative ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  } else if (spec.length == 64) {
    magnitude = va_arg(*ap, uint64_t);
  } else if (spec.length == 16) {
    magnitude = static_cast<uint16_t>(va_arg(*ap, unsigned));
  } else {
    magnitude = va_arg(*ap, unsigned);
  }

  unsigned base = conv == 'o' ? 8 : (conv == 'x' || conv == 'X') ? 16 : 10;
  const char *alphabet = conv == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
  char digits[24];
  char *end = digits + sizeof digits, *p = end;
  // As in C, precision 0 prints no digit for the value 0.
  if (!(spec.hasPrecision && spec.precision == 0 && magnitude == 0)) {
    uint64_t m = magnitude;
    do {
      *--p = alphabet[m % base];
      m /= base;
    } while (m != 0);
  }
  int64_t ndigits = end - p;
  int64_t leadingZeros = spec.hasPrecision && spec.precision > ndigits ? spec.precision - ndigits : 0;
  Field f;
  if (conv == 'o' && spec.alt && leadingZeros == 0 && (ndigits == 0 || *p != '0')) leadingZeros = 1;
  if ((conv == 'x' || conv == 'X') && spec.alt && magnitude != 0) f.prefix = conv == 'x' ? "0x" : "0X";
  if (isSigned) f.sign = signOf(spec, negative);
  f.repeat('0', leadingZeros);
  f.text(p, static_cast<size_t>(ndigits));
  // A precision sets the digits itself, so the zero flag no longer pads.
  w.field(spec, f, spec.zero && !spec.hasPrecision ? '0' : ' ');
}

void appendExponent(char *out, char letter, int exponent) {
  *out++ = letter;
  *out++ = exponent < 0 ? '-' : '+';
  unsigned e = exponent < 0 ? static_cast<unsigned>(-exponent) : static_cast<unsigned>(exponent);
  if (e < 10) *out++ = '0';
  std::to_chars_result r = std::to_chars(out, out + 4, e);
  *r.ptr = '\0';
}

// Kept out of line so that only floating conversions pay for the digit buffer on the stack.
[[gnu::noinline]] void formatFloat(Writer &w, const Spec &spec, char conv, double value) {
  bool upper = conv == 'E' || conv == 'G';
  Field f;
  f.sign = signOf(spec, std::signbit(value));
  if (!std::isfinite(value)) {
    f.text(std::isnan(value) ? (upper ? "NAN" : "nan") : (upper ? "INF" : "inf"));
    w.field(spec, f, ' ');
    return;
  }
  double v = std::fabs(value);
  int64_t precision = spec.hasPrecision ? spec.precision : 6;
  char digits[kCvtScratch];
  char exponent[8] = "";
  int decpt;

  if (conv == 'f') {
    int n = static_cast<int>(std::min<int64_t>(precision, kMaxFixedPlaces));
    int len = cvtDigits(v, n, false, digits, &decpt);
    bool point = precision > 0 || spec.alt;
    if (decpt >= 1) {
      f.text(digits, static_cast<size_t>(decpt));
      if (point) f.text(".", 1);
      f.text(digits + decpt, static_cast<size_t>(len - decpt));
    } else {
      f.text("0", 1);
      if (point) f.text(".", 1);
      f.repeat('0', std::min<int64_t>(-decpt, n));
      f.text(digits, static_cast<size_t>(len));
    }
    f.repeat('0', precision - n);
    w.field(spec, f, spec.zero ? '0' : ' ');
    return;
  }

  bool general = conv == 'g' || conv == 'G';
  int64_t significant = general ? std::max<int64_t>(precision, 1) : precision + 1;
  int n = static_cast<int>(std::min<int64_t>(significant, kMaxSignificant));
  int len = cvtDigits(v, n, true, digits, &decpt);
  int x = v == 0 ? 0 : decpt - 1;
  int64_t missing = significant - n;  // zeros past the last digit the generator gives
  bool fixedStyle = general && significant > x && x >= -4;
  const char *rest = digits + 1;
  size_t restLen = static_cast<size_t>(len - 1);
  int64_t leadZeros = 0;
  const char *head = digits;
  size_t headLen = 1;
  if (fixedStyle) {
    if (x >= 0) {
      headLen = static_cast<size_t>(x + 1);
      rest = digits + x + 1;
      restLen = static_cast<size_t>(len - x - 1);
    } else {
      head = "0";
      rest = digits;
      restLen = static_cast<size_t>(len);
      leadZeros = -x - 1;
    }
  } else {
    appendExponent(exponent, upper ? 'E' : 'e', x);
  }
  if (general && !spec.alt) {
    // %g drops the zeros at the end of the fraction, and the point when nothing follows it.
    missing = 0;
    while (restLen > 0 && rest[restLen - 1] == '0') --restLen;
    if (restLen == 0) leadZeros = 0;
  }
  bool point = spec.alt || restLen > 0 || missing > 0;
  f.text(head, headLen);
  if (point) f.text(".", 1);
  f.repeat('0', leadZeros);
  f.text(rest, restLen);
  f.repeat('0', missing);
  f.text(exponent);
  w.field(spec, f, spec.zero ? '0' : ' ');
}

// The UTF-16 string of %S narrowed to bytes, in heap memory: code points below 256 as that byte, others "?".
char *narrowUtf16(const char16_t *s, const Spec &spec) {
  int64_t limit = spec.hasPrecision ? spec.precision : INT64_MAX;
  int64_t points = 0;
  for (const char16_t *p = s; *p != 0 && points < limit; ++p, ++points)
    if (*p >= 0xD800 && *p <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) ++p;
  char *out = static_cast<char *>(Pal_Mem_malloc(static_cast<size_t>(points) + 1));
  if (out == nullptr) return nullptr;
  const char16_t *p = s;
  for (int64_t i = 0; i < points; ++i, ++p) {
    bool pair = *p >= 0xD800 && *p <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF;
    out[i] = pair || *p > 0xFF ? '?' : static_cast<char>(*p);
    if (pair) ++p;
  }
  out[points] = '\0';
  return out;
}

void formatText(Writer &w, const Spec &spec, const char *s) {
  if (s == nullptr) {
    w.plain(spec, "(NULL)", 6);
    return;
  }
  size_t len = spec.hasPrecision ? strnlen(s, static_cast<size_t>(std::min<int64_t>(spec.precision, SIZE_MAX >> 1)))
                                 : std::strlen(s);
  w.plain(spec, s, len);
}

// Letters the engine does not know: the sink's hook, then a registered handler, else the letter itself.
[[gnu::noinline]] void formatOther(Writer &w, const Spec &spec, char conv, va_list *ap) {
  if (w.sink->hook != nullptr) {
    char sign = 0, pad = ' ';
    int length = -1;
    char work[kHookWork];
    const char *text = w.sink->hook(w.sink, &sign, &pad, &length, work, sizeof work, spec.annotation, conv, ap);
    if (text != nullptr) {
      Field f;
      f.sign = sign;
      f.text(text, length >= 0 ? static_cast<size_t>(length) : std::strlen(text));
      w.field(spec, f, pad);
      return;
    }
  }
  if (str_formatHandler handler = findHandler(conv)) {
    char *text = handler(va_arg(*ap, const void *));
    formatText(w, spec, text);
    Pal_Mem_free(text);
    return;
  }
  char text[2] = {'%', conv};
  w.plain(spec, text, 2);
}

// Reads a decimal number, saturating rather than overflowing.
int64_t readNumber(const char *&p) {
  int64_t v = 0;
  while (*p >= '0' && *p <= '9') {
    v = std::min<int64_t>(v * 10 + (*p - '0'), INT_MAX);
    ++p;
  }
  return v;
}

}  // namespace

int str_vformat(str_sink *sink, const char *format, va_list args) {
  va_list ap;
  va_copy(ap, args);
  Writer w{sink};
  const char *p = format;
  while (*p != '\0' && !w.stopped) {
    if (*p != '%') {
      const char *run = p;
      while (*p != '\0' && *p != '%') ++p;
      w.write(run, static_cast<size_t>(p - run), true);
      continue;
    }
    ++p;
    Spec spec;
    // Flags, width and precision never begin with a lower-case letter, so none are read before one.
    if (!pal_ctype::is(static_cast<unsigned char>(*p), pal_ctype::kLower)) {
      for (bool more = true; more;) {
        switch (*p) {
          case ' ':
            spec.space = true;
            ++p;
            break;
          case '#':
            spec.alt = true;
            ++p;
            break;
          case '+':
            spec.plus = true;
            ++p;
            break;
          case '-':
            spec.left = true;
            ++p;
            break;
          case '0':
            spec.zero = true;
            ++p;
            break;
          case '{': {
            ++p;
            int n = 0;
            while (*p != '\0' && *p != '}') {
              if (n < kAnnotationMax) spec.annotation[n++] = *p;
              ++p;
            }
            spec.annotation[n] = '\0';
            if (*p == '}') ++p;
            break;
          }
          default:
            more = false;
            break;
        }
      }
      if (*p == '*') {
        ++p;
        int64_t width = va_arg(ap, int);
        if (width < 0) {
          spec.left = true;
          width = -width;
        }
        spec.hasWidth = true;
        spec.width = width;
      } else if (*p >= '0' && *p <= '9') {
        spec.hasWidth = true;
        spec.width = readNumber(p);
      }
      if (*p == '.') {
        ++p;
        spec.hasPrecision = true;
        if (*p == '*') {
          ++p;
          int precision = va_arg(ap, int);
          // As in C, a negative precision argument counts as none given.
          if (precision < 0)
            spec.hasPrecision = false;
          else
            spec.precision = precision;
        } else {
          spec.precision = readNumber(p);
        }
      }
    }
    if (*p == 'h') {
      spec.length = 16;
      ++p;
    } else if (*p == 'l') {
      spec.length = 64;
      ++p;
      if (*p == 'l') ++p;
    } else if (*p == 'q') {
      spec.length = 64;
      ++p;
    }
    char conv = *p;
    if (conv == '\0') break;
    ++p;
    switch (conv) {
      case 'd':
      case 'i':
      case 'u':
      case 'o':
      case 'x':
      case 'X':
        formatInteger(w, spec, conv, &ap);
        break;
      case 'p': {
        char digits[20];
        std::to_chars_result r =
            std::to_chars(digits, digits + sizeof digits, reinterpret_cast<uintptr_t>(va_arg(ap, void *)), 16);
        w.plain(spec, digits, static_cast<size_t>(r.ptr - digits));
        break;
      }
      case 'c': {
        char c = static_cast<char>(va_arg(ap, int));
        w.plain(spec, &c, 1);
        break;
      }
      case 'C': {
        unsigned unit = static_cast<unsigned>(va_arg(ap, int));
        char c = (unit & 0xFF00) == 0 ? static_cast<char>(unit) : '?';
        w.plain(spec, &c, 1);
        break;
      }
      case 's':
        formatText(w, spec, va_arg(ap, const char *));
        break;
      case 'S': {
        const char16_t *s = va_arg(ap, const char16_t *);
        if (s == nullptr) {
          w.plain(spec, "(NULL)", 6);
          break;
        }
        char *text = narrowUtf16(s, spec);
        if (text == nullptr) {
          w.plain(spec, "(*error*)", 9);
          break;
        }
        w.plain(spec, text, std::strlen(text));
        Pal_Mem_free(text);
        break;
      }
      case 'n':
        // Writing a count through a pointer from the argument list is refused; the pointer is skipped.
        (void)va_arg(ap, void *);
        w.plain(spec, "", 0);
        break;
      case 'f':
      case 'e':
      case 'E':
      case 'g':
      case 'G':
        formatFloat(w, spec, conv, va_arg(ap, double));
        break;
      case '%':
        w.plain(spec, "%", 1);
        break;
      default:
        formatOther(w, spec, conv, &ap);
        break;
    }
  }
  va_end(ap);
  if (w.stopped || w.count > INT_MAX) return -1;
  return static_cast<int>(w.count);
}

int str_flush_real(str_sink *, int) { return -1; }

int str_flush_fake(str_sink *sink, int) {
  sink->total += sink->chunk;
  sink->cur = static_cast<char *>(sink->user);
  return 0;
}

int str_flush_user(str_sink *sink, int) {
  str_cursor *cursor = static_cast<str_cursor *>(sink->user);
  cursor->cur = sink->cur;
  cursor->end = sink->end;
  cursor->flush(cursor);
  sink->cur = cursor->cur;
  sink->end = cursor->end;
  return 0;
}

int str_format_va(char *buffer, size_t size, const char *format, va_list args) {
  if (size == 0) return 0;
  str_sink sink{};
  if (buffer == nullptr) {
    char window[kCountWindow + 1];
    sink.cur = window;
    sink.end = window + kCountWindow;
    sink.user = window;
    sink.chunk = kCountWindow;
    sink.flush = str_flush_fake;
    return str_vformat(&sink, format, args);
  }
  // A size that would reach past the top of the address space is cut to what remains; the end is found
  // as an address so that the cut itself cannot overflow.
  uintptr_t start = reinterpret_cast<uintptr_t>(buffer);
  if (size > UINTPTR_MAX - start) size = UINTPTR_MAX - start;
  sink.cur = buffer;
  sink.end = reinterpret_cast<char *>(start + size - 1);
  sink.flush = str_flush_real;
  int n = str_vformat(&sink, format, args);
  *sink.cur = '\0';
  if (n < 0) return size > INT_MAX ? INT_MAX : static_cast<int>(size);
  return n;
}

int str_format(char *buffer, size_t size, const char *format, ...) {
  va_list args;
  va_start(args, format);
  int n = str_format_va(buffer, size, format, args);
  va_end(args);
  return n;
}

int Ustring_vFormatString(str_cursor *cursor, const char *format, va_list args) {
  str_sink sink{};
  sink.cur = cursor->cur;
  sink.end = cursor->end;
  sink.user = cursor;
  sink.flush = str_flush_user;
  int n = str_vformat(&sink, format, args);
  cursor->cur = sink.cur;
  cursor->end = sink.end;
  return n;
}

int Ustring_formatString(str_cursor *cursor, const char *format, ...) {
  va_list args;
  va_start(args, format);
  int n = Ustring_vFormatString(cursor, format, args);
  va_end(args);
  return n;
}

int str_format_addhandler(char letter, str_formatHandler handler) {
  if (findHandler(letter) != nullptr) return 0;
  bool created = false;
  if (nodeHead == nullptr) {
    nodeHead = static_cast<HandlerTable *>(Pal_Mem_calloc(1, sizeof(HandlerTable)));
    if (nodeHead == nullptr) return 0;
    created = true;
  }
  void *grown = nodeHead->entries;
  if (Pal_isRoomFull(nodeHead->count))
    grown = Pal_Mem_realloc(nodeHead->entries, sizeof(HandlerEntry) * static_cast<size_t>(Pal_grownRoom(nodeHead->count)));
  if (grown == nullptr) {
    if (created) {
      Pal_Mem_free(nodeHead);
      nodeHead = nullptr;
    }
    return 0;
  }
  nodeHead->entries = static_cast<HandlerEntry *>(grown);
  nodeHead->entries[nodeHead->count++] = {letter, handler};
  return 1;
}

void str_format_removehandler(char letter, str_formatHandler handler) {
  if (nodeHead == nullptr) return;
  HandlerEntry *entries = nodeHead->entries;
  for (int32_t i = 0; i < nodeHead->count; ++i) {
    if (entries[i].letter != letter || entries[i].handler != handler) continue;
    std::memmove(entries + i, entries + i + 1, sizeof(HandlerEntry) * static_cast<size_t>(nodeHead->count - i - 1));
    if (--nodeHead->count == 0) {
      Pal_Mem_free(entries);
      Pal_Mem_free(nodeHead);
      nodeHead = nullptr;
    }
    return;
  }
}

void str_format_coldInitialise(void) { nodeHead = nullptr; }

char *str_cvt(int digits, int *decpt, int *sign, int expform, char *buffer, double value) {
  *sign = std::signbit(value) ? 1 : 0;
  *decpt = 0;
  buffer[0] = '\0';
  if (!std::isfinite(value)) return buffer;
  char scratch[kCvtScratch];
  int len = cvtDigits(std::fabs(value), std::min(digits, kCvtMaxDigits), expform != 0, scratch, decpt);
  len = std::min(len, kCvtMaxText);
  std::memcpy(buffer, scratch, static_cast<size_t>(len));
  buffer[len] = '\0';
  return buffer;
}
