// UTF-16 strings: the ustr family, the 8-bit Ustring helpers and the formatted-output entry points.
#include "pal/ustr.h"

#include <algorithm>
#include <cstring>

#include "pal/debug.h"
#include "pal/mem.h"
#include "pal/veneers.h"

namespace {

constexpr char16_t kCaseLimit = 0x180;  // units from here up have no case mapping
constexpr size_t kPrintBuffer = 512;    // 511 bytes and a terminator
// The longest result is the most negative int in base 2: a sign, 32 digits and a terminator, 34 in
// all. Both sizes must cover that.
constexpr size_t kItoaScratch = 40;
constexpr size_t kItoaUnits = 34;

// Room for n units and a terminator, or NULL.
char16_t *allocUnits(size_t n) {
  // Keeps (n + 1) * 2 from wrapping to a small size, which would give a block too short for the
  // copy that follows.
  if (n >= SIZE_MAX / sizeof(char16_t)) return nullptr;
  return static_cast<char16_t *>(Pal_Mem_malloc((n + 1) * sizeof(char16_t)));
}

char *allocBytes(size_t n) {
  // SIZE_MAX is the one length for which n + 1 wraps to 0.
  if (n == SIZE_MAX) return nullptr;
  return static_cast<char *>(Pal_Mem_malloc(n + 1));
}

unsigned fold(char16_t u) { return u < kCaseLimit ? Pal_tolower(u) : u; }
// The cast keeps a byte such as 0xE9 at its Latin-1 code point instead of sign-extending it to a
// huge value.
unsigned foldByte(char b) { return Pal_tolower(static_cast<unsigned char>(b)); }

bool sameIgnoringCase(char16_t u, char b) {
  char16_t v = static_cast<unsigned char>(b);
  return u == v || (u < kCaseLimit && Pal_tolower(u) == Pal_tolower(v));
}

// Tests the count before reading, so s needs no terminator if it holds at least n units.
size_t unitsUpTo(const char16_t *s, size_t n) {
  size_t len = 0;
  while (len < n && s[len] != 0) ++len;
  return len;
}

bool isAsciiAlnum(char16_t u) { return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z'); }

// UTF-16 consults the class table for the ASCII range only.
bool isUnitSpace(char16_t u) { return u < 0x7F && pal_ctype::is(u, pal_ctype::kSpace); }

template <class C>
void reverse(C *s, size_t n) {
  // With n of 0, j wraps to SIZE_MAX; the n > 1 test stops the loop before that index is used.
  for (size_t i = 0, j = n - 1; n > 1 && i < j; ++i, --j) {
    C t = s[i];
    s[i] = s[j];
    s[j] = t;
  }
}

// Output of the fprintf family: a window of 511 bytes written out whenever it fills.
struct FilePrinter {
  // Must stay the first member: flushFn receives a pointer to the cursor and casts it back to the
  // whole FilePrinter.
  str_cursor cursor;
  FILE *file;
  char buffer[kPrintBuffer];
};

// Serves both as the cursor's flush callback and as the last step of uvfprintfchar. A null file
// sends the text to the debug output.
int flushFn(str_cursor *cursor) {
  FilePrinter *p = reinterpret_cast<FilePrinter *>(cursor);
  *cursor->cur = '\0';
  if (p->file == nullptr)
    Pal_Debug_puts(p->buffer);
  else
    Pal_fputs(p->buffer, p->file);
  // Rewinds to an empty window so that formatting can go on. The end stops one byte short of the
  // buffer to leave room for the terminator written above.
  cursor->cur = p->buffer;
  cursor->end = p->buffer + kPrintBuffer - 1;
  return 0;
}

}  // namespace

// Null counts as an empty string; Ustring_append and Ustring_concatStrings rely on this.
size_t ustrlen(const char16_t *s) {
  if (s == nullptr) return 0;
  size_t n = 0;
  while (s[n] != 0) ++n;
  return n;
}

// There is no bound, so dst must have room for all of src and its terminator.
char16_t *ustrcpy(char16_t *dst, const char16_t *src) {
  char16_t *d = dst;
  while ((*d++ = *src++) != 0) {
  }
  return dst;
}

// Unlike strncpy this does not pad, and it adds no terminator when src has n or more units: "abc"
// with n of 3 ends up unterminated, with n of 4 terminated.
char16_t *ustrncpy(char16_t *dst, const char16_t *src, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if ((dst[i] = src[i]) == 0) break;
  return dst;
}

// Follows the same termination rule as ustrncpy while widening each byte as Latin-1, so 0xE9
// becomes U+00E9.
char16_t *ustrncpychar(char16_t *dst, const char *src, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if ((dst[i] = static_cast<unsigned char>(src[i])) == 0) break;
  return dst;
}

// A null on either side returns null rather than dst, so the result should not replace the only
// pointer to dst unchecked.
char16_t *ustrcat(char16_t *dst, const char16_t *src) {
  if (dst == nullptr || src == nullptr) return nullptr;
  ustrcpy(dst + ustrlen(dst), src);
  return dst;
}

// Here n limits the units taken from src, not the size of dst, which needs room for its own text,
// up to n more units and a terminator. The result is terminated in every case that copies.
char16_t *ustrncat(char16_t *dst, const char16_t *src, size_t n) {
  // Comes before the null checks, so with n of 0 even a null dst is simply returned.
  if (n == 0) return dst;
  if (dst == nullptr || src == nullptr) return nullptr;
  char16_t *d = dst + ustrlen(dst);
  size_t len = unitsUpTo(src, n);
  std::memcpy(d, src, len * sizeof(char16_t));
  d[len] = 0;
  return dst;
}

char16_t *ustrdup(const char16_t *s) {
  if (s == nullptr) return nullptr;
  size_t len = ustrlen(s);
  char16_t *out = allocUnits(len);
  if (out != nullptr) std::memcpy(out, s, (len + 1) * sizeof(char16_t));
  return out;
}

// A zero or negative n gives an allocated empty string, not null. Null means that s was null or
// the allocation failed.
char16_t *ustrndup(const char16_t *s, int n) {
  if (s == nullptr) return nullptr;
  size_t len = n <= 0 ? 0 : unitsUpTo(s, static_cast<size_t>(n));
  char16_t *out = allocUnits(len);
  if (out == nullptr) return nullptr;
  std::memcpy(out, s, len * sizeof(char16_t));
  out[len] = 0;
  return out;
}

char16_t *ustrdupchar(const char *s) {
  if (s == nullptr) return nullptr;
  // SIZE_MAX stands for no limit, so strnlen runs to the terminator.
  return ustrndupchar(s, SIZE_MAX);
}

char16_t *ustrndupchar(const char *s, size_t n) {
  if (s == nullptr) return nullptr;
  size_t len = strnlen(s, n);
  char16_t *out = allocUnits(len);
  if (out == nullptr) return nullptr;
  for (size_t i = 0; i < len; ++i) out[i] = static_cast<unsigned char>(s[i]);
  out[len] = 0;
  return out;
}

// The arguments must be char16_t pointers ending with a null one, which stops both passes. The
// first pass adds up the lengths and the second copies, so the block is allocated once at its
// exact size.
char16_t *ustrconcat(const char16_t *s, ...) {
  if (s == nullptr) return nullptr;
  va_list args;
  va_start(args, s);
  size_t total = ustrlen(s);
  while (const char16_t *next = va_arg(args, const char16_t *)) total += ustrlen(next);
  va_end(args);
  char16_t *out = allocUnits(total);
  if (out == nullptr) return nullptr;
  size_t at = ustrlen(s);
  std::memcpy(out, s, at * sizeof(char16_t));
  // A va_list cannot be rewound, so the second pass starts a new one.
  va_start(args, s);
  while (const char16_t *next = va_arg(args, const char16_t *)) {
    size_t len = ustrlen(next);
    std::memcpy(out + at, next, len * sizeof(char16_t));
    at += len;
  }
  va_end(args);
  out[at] = 0;
  return out;
}

// Any null gives -1, even when both are null, so null has no consistent place in an ordering.
// Otherwise the sign comes from the first differing unit, compared by value.
int ustrcmp(const char16_t *a, const char16_t *b) {
  if (a == nullptr || b == nullptr) return -1;
  for (;; ++a, ++b) {
    if (*a != *b) return static_cast<int>(*a) - static_cast<int>(*b);
    if (*a == 0) return 0;
  }
}

int ustrncmp(const char16_t *a, const char16_t *b, size_t n) {
  // Comes before the null check: comparing no units is a match even for null pointers.
  if (n == 0) return 0;
  if (a == nullptr || b == nullptr) return -1;
  for (size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return static_cast<int>(a[i]) - static_cast<int>(b[i]);
    if (a[i] == 0) return 0;
  }
  return 0;
}

int ustrcmpchar(const char16_t *a, const char *b) { return ustrncmpchar(a, b, SIZE_MAX); }

// Each byte is taken as a Latin-1 code point, so a unit of 0x100 or more never matches.
int ustrncmpchar(const char16_t *a, const char *b, size_t n) {
  if (n == 0) return 0;
  if (a == nullptr || b == nullptr) return -1;
  for (size_t i = 0; i < n; ++i) {
    int ub = static_cast<unsigned char>(b[i]);
    if (a[i] != ub) return static_cast<int>(a[i]) - ub;
    if (a[i] == 0) return 0;
  }
  return 0;
}

int ustrcasecmp(const char16_t *a, const char16_t *b) { return ustrncasecmp(a, b, SIZE_MAX); }

// The difference is taken after folding to lower case: "B" against "a" gives 98 - 97 = 1. There is
// no null check, unlike in ustrncmp.
int ustrncasecmp(const char16_t *a, const char16_t *b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    unsigned fa = fold(a[i]), fb = fold(b[i]);
    if (fa != fb) return static_cast<int>(fa) - static_cast<int>(fb);
    if (a[i] == 0) return 0;
  }
  return 0;
}

int ustrcasecmpchar(const char16_t *a, const char *b) {
  for (;; ++a, ++b) {
    int ub = static_cast<unsigned char>(*b);
    // The result is the difference of the characters as stored, not folded: "B" against "a" gives
    // 66 - 97 = -31.
    if (!sameIgnoringCase(*a, *b)) return static_cast<int>(*a) - ub;
    if (*a == 0) return 0;
  }
}

int ustrncasecmpchar(const char16_t *a, const char *b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    unsigned fa = fold(a[i]), fb = foldByte(b[i]);
    if (fa != fb) return static_cast<int>(fa) - static_cast<int>(fb);
    if (a[i] == 0) return 0;
  }
  return 0;
}

// The search ends before the terminator is compared, so looking for 0 gives null, where strchr
// would return the end of the string.
const char16_t *ustrchr(const char16_t *s, char16_t c) {
  for (; *s != 0; ++s)
    if (*s == c) return s;
  return nullptr;
}

const char16_t *ustrrchr(const char16_t *s, char16_t c) {
  const char16_t *found = nullptr;
  for (; *s != 0; ++s)
    if (*s == c) found = s;
  return found;
}

// Stops at n units or at the terminator, whichever comes first; a zero or negative n finds
// nothing.
const char16_t *ustrnchr(const char16_t *s, char16_t c, int n) {
  for (int i = 0; i < n && s[i] != 0; ++i)
    if (s[i] == c) return s + i;
  return nullptr;
}

// An empty sub matches at the start, even in an empty s.
const char16_t *ustrstr(const char16_t *s, const char16_t *sub) {
  if (*sub == 0) return s;
  for (; *s != 0; ++s) {
    if (*s != *sub) continue;
    // The first unit has already matched, so the comparison starts at 1. The terminator of s
    // cannot equal a nonzero unit of sub, which keeps the scan inside s.
    size_t i = 1;
    while (sub[i] != 0 && s[i] == sub[i]) ++i;
    if (sub[i] == 0) return s;
  }
  return nullptr;
}

const char16_t *ustrstrchar(const char16_t *s, const char *sub) {
  if (*sub == '\0') return s;
  for (; *s != 0; ++s) {
    size_t i = 0;
    while (sub[i] != '\0' && s[i] == static_cast<unsigned char>(sub[i])) ++i;
    if (sub[i] == '\0') return s;
  }
  return nullptr;
}

const char16_t *ustrcasestrchar(const char16_t *s, const char *sub) {
  if (*sub == '\0') return s;
  for (; *s != 0; ++s) {
    size_t i = 0;
    while (sub[i] != '\0' && s[i] != 0 && sameIgnoringCase(s[i], sub[i])) ++i;
    if (sub[i] == '\0') return s;
  }
  return nullptr;
}

const char16_t *ustrpbrkchar(const char16_t *s, const char *set) {
  for (; *s != 0; ++s)
    for (const char *c = set; *c != '\0'; ++c)
      if (*s == static_cast<unsigned char>(*c)) return s;
  return nullptr;
}

// Works in place, since each unit maps to exactly one unit and the length cannot change. The
// result is always 0.
int ustrtolower(char16_t *s) {
  for (; *s != 0; ++s)
    if (*s < kCaseLimit) *s = static_cast<char16_t>(Pal_tolower(*s));
  return 0;
}

int ustrtoupper(char16_t *s) {
  for (; *s != 0; ++s)
    if (*s < kCaseLimit) *s = static_cast<char16_t>(Pal_toupper(*s));
  return 0;
}

// Raises the first unit of each word and leaves the rest as it is. Both apostrophes count as part
// of a word, so "don't stop" becomes "Don't Stop", not "Don'T Stop".
int ustrtocapitalize(char16_t *s) {
  bool wordStart = true;
  for (; *s != 0; ++s) {
    char16_t u = *s;
    if (wordStart && u < kCaseLimit) *s = static_cast<char16_t>(Pal_toupper(u));
    wordStart = !(isAsciiAlnum(u) || u == u'\'' || u == 0x2019);
  }
  return 0;
}

// These two map ASCII letters only, so U+00C9 stays as it is here, although ustrtolower changes it
// to U+00E9.
char16_t utolower(char16_t c) { return c >= 'A' && c <= 'Z' ? static_cast<char16_t>(c + 0x20) : c; }
char16_t utoupper(char16_t c) { return c >= 'a' && c <= 'z' ? static_cast<char16_t>(c - 0x20) : c; }
// The bound keeps Latin-1 letters out, although the class table marks them too. The result is
// exactly 1 or 0, not the class bit.
int uisupper(char16_t c) { return c < 0x80 && pal_ctype::is(c, pal_ctype::kUpper) ? 1 : 0; }
int uislower(char16_t c) { return c < 0x80 && pal_ctype::is(c, pal_ctype::kLower) ? 1 : 0; }

void ustrnreverse(char16_t *s, int n) {
  // Filters out negative counts before the cast would turn them into huge sizes.
  if (n >= 2) reverse(s, static_cast<size_t>(n));
}

// Takes leading spaces, one optional sign and decimal digits, and stops at the first other unit: "
// -12x" gives -12. Without digits the result is 0.
int32_t utol(const char16_t *s) {
  while (isUnitSpace(*s)) ++s;
  bool negative = *s == '-';
  if (*s == '+' || *s == '-') ++s;
  // Unsigned arithmetic makes overflow wrap modulo 2^32 instead of being undefined: "4294967297"
  // gives 1.
  uint32_t v = 0;
  for (; *s >= '0' && *s <= '9'; ++s) v = v * 10 + (*s - '0');
  if (negative) v = 0 - v;
  return static_cast<int32_t>(v);
}

// Digits are produced as bytes and then widened. The copy ends at the terminator, so buf needs as
// many units as the number takes, up to 34 in base 2.
char16_t *uitoa(int value, char16_t *buf, int radix) {
  char scratch[kItoaScratch];
  Pal_itoa(value, scratch, radix);
  return ustrncpychar(buf, scratch, kItoaUnits);
}

int usnprintfchar(char *buf, size_t size, const char *format, ...) {
  va_list args;
  va_start(args, format);
  int n = str_format_va(buf, size, format, args);
  va_end(args);
  return n;
}

int uvsnprintfchar(char *buf, size_t size, const char *format, va_list args) {
  return str_format_va(buf, size, format, args);
}

int ufprintfchar(FILE *file, const char *format, ...) {
  va_list args;
  va_start(args, format);
  int n = uvfprintfchar(file, format, args);
  va_end(args);
  return n;
}

// Formats through a window on the stack, so output of any length needs no allocation. Both stdout
// and stderr are replaced by a null file, which flushFn routes to the debug output.
int uvfprintfchar(FILE *file, const char *format, va_list args) {
  FilePrinter p;
  p.file = file == stdout || file == stderr ? nullptr : file;
  p.cursor = {p.buffer, p.buffer + kPrintBuffer - 1, flushFn};
  int n = Ustring_vFormatString(&p.cursor, format, args);
  // Writes what is left since the last flush; an empty window causes no write.
  if (p.cursor.cur != p.buffer) flushFn(&p.cursor);
  return n;
}

int uprintfchar(const char *format, ...) {
  va_list args;
  va_start(args, format);
  int n = uvfprintfchar(nullptr, format, args);
  va_end(args);
  return n;
}

int uvprintfchar(const char *format, va_list args) { return uvfprintfchar(nullptr, format, args); }

int Ustring_addFormatHandler(char letter, str_formatHandler handler) { return str_format_addhandler(letter, handler); }

void Ustring_removeFormatHandler(char letter, str_formatHandler handler) { str_format_removehandler(letter, handler); }

char *Ustring_strdup(const char *s) {
  if (s == nullptr) return nullptr;
  size_t len = std::strlen(s);
  char *out = allocBytes(len);
  if (out != nullptr) std::memcpy(out, s, len + 1);
  return out;
}

char *Ustring_strndup(const char *s, int n) {
  size_t len = n <= 0 ? 0 : strnlen(s, static_cast<size_t>(n));
  char *out = allocBytes(len);
  if (out == nullptr) return nullptr;
  std::memcpy(out, s, len);
  out[len] = '\0';
  return out;
}

// Reads exactly n units without looking for a terminator, so s must hold that many. Only the low
// byte is kept: 0x0141 becomes 0x41, "A".
char *Ustring_strndup_u(const char16_t *s, size_t n) {
  char *out = allocBytes(n);
  if (out == nullptr) return nullptr;
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<char>(s[i] & 0xFF);
  out[n] = '\0';
  return out;
}

// Units beyond Latin-1 become "?" rather than losing their high byte as in Ustring_strndup_u. A
// null s gives an allocated empty string.
char *Ustring_dupUnicodeToLatin1(const char16_t *s) {
  size_t len = ustrlen(s);
  char *out = allocBytes(len);
  if (out == nullptr) return nullptr;
  for (size_t i = 0; i < len; ++i) out[i] = s[i] < 0x100 ? static_cast<char>(s[i]) : '?';
  out[len] = '\0';
  return out;
}

char16_t *Ustring_dupLatin1ToUnicode(const char *s) { return ustrdupchar(s); }

// Needs a null char pointer as its last argument, and measures before copying as ustrconcat does.
char *Ustring_strconcat(const char *s, ...) {
  if (s == nullptr) return nullptr;
  va_list args;
  va_start(args, s);
  size_t total = std::strlen(s);
  while (const char *next = va_arg(args, const char *)) total += std::strlen(next);
  va_end(args);
  char *out = allocBytes(total);
  if (out == nullptr) return nullptr;
  size_t at = std::strlen(s);
  std::memcpy(out, s, at);
  va_start(args, s);
  while (const char *next = va_arg(args, const char *)) {
    size_t len = std::strlen(next);
    std::memcpy(out + at, next, len);
    at += len;
  }
  va_end(args);
  out[at] = '\0';
  return out;
}

// The block may move, so after success only the returned pointer is valid, and add must not point
// into s. A null add returns null here, while Ustring_appendChar returns s.
char16_t *Ustring_append(char16_t *s, const char16_t *add) {
  if (add == nullptr) return nullptr;
  size_t have = ustrlen(s), more = ustrlen(add);
  if (have + more >= SIZE_MAX / sizeof(char16_t)) return nullptr;
  char16_t *grown = static_cast<char16_t *>(Pal_Mem_realloc(s, (have + more + 1) * sizeof(char16_t)));
  if (grown == nullptr) return nullptr;
  // The extra unit copies the terminator of add, which ends the grown string.
  std::memcpy(grown + have, add, (more + 1) * sizeof(char16_t));
  return grown;
}

char16_t *Ustring_appendChar(char16_t *s, const char *add) {
  if (add == nullptr) return s;
  size_t have = ustrlen(s), more = std::strlen(add);
  if (have + more >= SIZE_MAX / sizeof(char16_t)) return nullptr;
  char16_t *grown = static_cast<char16_t *>(Pal_Mem_realloc(s, (have + more + 1) * sizeof(char16_t)));
  if (grown == nullptr) return nullptr;
  // The limit of more + 1 lets the copy reach the terminator of add and write it too.
  ustrncpychar(grown + have, add, more + 1);
  return grown;
}

// Null entries count as empty but keep their separators: "a", null and "b" joined with "," give
// "a,,b". A count of 0 gives an allocated empty string.
char16_t *Ustring_concatStrings(const char16_t *const *array, const char16_t *sep, int count) {
  size_t sepLen = ustrlen(sep), total = 0;
  for (int i = 0; i < count; ++i) total += ustrlen(array[i]) + (i > 0 ? sepLen : 0);
  char16_t *out = allocUnits(total);
  if (out == nullptr) return nullptr;
  size_t at = 0;
  for (int i = 0; i < count; ++i) {
    // The length test also keeps a null separator away from memcpy.
    if (i > 0 && sepLen > 0) {
      std::memcpy(out + at, sep, sepLen * sizeof(char16_t));
      at += sepLen;
    }
    size_t len = ustrlen(array[i]);
    if (len > 0) std::memcpy(out + at, array[i], len * sizeof(char16_t));
    at += len;
  }
  out[at] = 0;
  return out;
}

// Returns the length of the common prefix: 2 for "abc" and "abd". The end of b needs no test,
// because a zero there cannot equal a nonzero unit of a.
size_t Ustring_cmpHead(const char16_t *a, const char16_t *b) {
  size_t n = 0;
  while (a[n] != 0 && a[n] == b[n]) ++n;
  return n;
}

// Length decides first, so "z" sorts before "ab" with -1, and the text counts only between equal
// lengths. The order is therefore not alphabetical. The cap keeps a huge difference within an int.
int Ustring_strcasecmp(const char *a, const char *b) {
  size_t la = std::strlen(a), lb = std::strlen(b);
  if (la != lb)
    return la < lb ? -static_cast<int>(std::min<size_t>(lb - la, INT32_MAX))
                   : static_cast<int>(std::min<size_t>(la - lb, INT32_MAX));
  return Ustring_strncasecmp(a, b, la);
}

int Ustring_strncasecmp(const char *a, const char *b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    unsigned fa = foldByte(a[i]), fb = foldByte(b[i]);
    if (fa != fb) return static_cast<int>(fa) - static_cast<int>(fb);
    if (a[i] == '\0') return 0;
  }
  return 0;
}

const char *Ustring_strpbrk(const char *s, const char *set) {
  if (*s == '\0' || *set == '\0') return nullptr;
  return std::strpbrk(s, set);
}

void Ustring_strreverse(char *s) { reverse(s, std::strlen(s)); }

void Ustring_strnreverse(char *s, int n) {
  if (n >= 2) reverse(s, static_cast<size_t>(n));
}

// Compacts in place; kept never overtakes i, so no unit is overwritten before it is read. No
// terminator is added: "a-b" stripped of "-" returns 2 and leaves the old "b" in the third unit.
size_t Ustring_stripChar(char16_t *buf, size_t n, char16_t c) {
  size_t kept = 0;
  for (size_t i = 0; i < n; ++i)
    if (buf[i] != c) buf[kept++] = buf[i];
  return kept;
}
