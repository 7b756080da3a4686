// Veneers over the system library, the character-class table, Latin case mapping and the error helpers.
#include "pal/veneers.h"

#include "pal/format.h"

#include <locale.h>
#include <stdlib.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "../data/latin_extended_a.inc"

namespace {

using namespace pal_ctype;

// Classes of the unsigned byte b under Latin-1.
constexpr uint8_t latin1Classes(unsigned b) {
  uint8_t bits = 0;
  // 0xD7 and 0xF7 are the multiplication and division signs in the midst of the letters; both are
  // classed as punctuation below.
  if ((b >= 'A' && b <= 'Z') || (b >= 0xC0 && b <= 0xDE && b != 0xD7)) bits |= kUpper;
  if ((b >= 'a' && b <= 'z') || (b >= 0xDF && b != 0xF7)) bits |= kLower;
  if (b >= '0' && b <= '9') bits |= kDigit | kHex;
  if ((b >= 'A' && b <= 'F') || (b >= 'a' && b <= 'f')) bits |= kHex;
  // Takes whatever visible ASCII is not yet a letter or digit, so it must come after those bits
  // are set.
  bool asciiPunct = b > 0x20 && b < 0x7F && !(bits & (kUpper | kLower | kDigit));
  if (asciiPunct || (b >= 0xA1 && b <= 0xBF) || b == 0xD7 || b == 0xF7) bits |= kPunct;
  // Space and no-break space are both blank and space, while 0x09 to 0x0D count as space only and
  // are left out of the control class.
  if (b == 0x20 || b == 0xA0) bits |= kBlank | kSpace;
  if (b >= 0x09 && b <= 0x0D) bits |= kSpace;
  if ((b < 0x20 && !(b >= 0x09 && b <= 0x0D)) || (b >= 0x7F && b <= 0x9F)) bits |= kControl;
  return bits;
}

constexpr std::array<uint8_t, 384> makeCTypeTab() {
  std::array<uint8_t, 384> t{};
  // Index c + 128 serves c from -128 to 255, so a signed char and its unsigned byte find the same
  // classes: -1 and 255 both give those of 0xFF.
  for (int i = 0; i < 384; ++i) t[i] = latin1Classes(static_cast<unsigned>((i - 128) & 0xFF));
  return t;
}

}  // namespace

// Being built at compile time, the table is ready for code that runs in static constructors.
constinit const std::array<uint8_t, 384> CTypeTab = makeCTypeTab();
static_assert(makeCTypeTab()['A' + 128] == (kUpper | kHex));
static_assert(makeCTypeTab()[0xA0 + 128] == (kBlank | kSpace));

// Strings and memory.
char *Pal_strcpy(char *dst, const char *src) { return std::strcpy(dst, src); }
char *Pal_strncpy(char *dst, const char *src, size_t n) { return std::strncpy(dst, src, n); }
char *Pal_strcat(char *dst, const char *src) { return std::strcat(dst, src); }
char *Pal_strncat(char *dst, const char *src, size_t n) { return std::strncat(dst, src, n); }
int Pal_strcmp(const char *a, const char *b) { return std::strcmp(a, b); }
int Pal_strncmp(const char *a, const char *b, size_t n) { return std::strncmp(a, b, n); }
const char *Pal_strchr(const char *s, int c) { return std::strchr(s, c); }
const char *Pal_strrchr(const char *s, int c) { return std::strrchr(s, c); }
const char *Pal_strstr(const char *haystack, const char *needle) { return std::strstr(haystack, needle); }
// Each thread has its own position, but a thread can split only one string at a time: starting a
// second one loses the place in the first.
char *Pal_strtok(char *s, const char *delimiters) {
  thread_local char *position = nullptr;
  return strtok_r(s, delimiters, &position);
}
size_t Pal_strlen(const char *s) { return std::strlen(s); }
const char *Pal_strerror(int error) { return std::strerror(error); }
const void *Pal_memchr(const void *s, int c, size_t n) { return std::memchr(s, c, n); }
int Pal_memcmp(const void *a, const void *b, size_t n) { return std::memcmp(a, b, n); }

// Conversion.
// The C locale, whatever the host set: numbers in files and formulas always use "." as their decimal point.
// glibc hands out its static C locale here, so nothing is allocated.
namespace {
// Created on the first call and kept for the life of the process. It can be null if newlocale
// fails, so callers test it.
locale_t cNumericLocale() {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return c;
}
}  // namespace

// Goes through Pal_strtod to get its fixed decimal point; std::atof would follow the host locale.
double Pal_atof(const char *s) { return Pal_strtod(s, nullptr); }
int Pal_atoi(const char *s) { return std::atoi(s); }
long Pal_atol(const char *s) { return std::atol(s); }
long Pal_strtol(const char *s, char **end, int base) { return std::strtol(s, end, base); }
// "1.5" reads as 1.5 even where the host locale uses a decimal comma. Only if no C locale could be
// made does the host locale apply.
double Pal_strtod(const char *s, char **end) {
  locale_t c = cNumericLocale();
  return c != static_cast<locale_t>(0) ? strtod_l(s, end, c) : std::strtod(s, end);
}
unsigned long Pal_strtoul(const char *s, char **end, int base) { return std::strtoul(s, end, base); }

// Maths.
double Pal_exp(double x) { return std::exp(x); }
double Pal_log(double x) { return std::log(x); }
double Pal_log10(double x) { return std::log10(x); }
double Pal_pow(double x, double y) { return std::pow(x, y); }
double Pal_sqrt(double x) { return std::sqrt(x); }
double Pal_ceil(double x) { return std::ceil(x); }
double Pal_floor(double x) { return std::floor(x); }
double Pal_modf(double x, double *integral) { return std::modf(x, integral); }
double Pal_fmod(double x, double y) { return std::fmod(x, y); }
double Pal_sin(double x) { return std::sin(x); }
double Pal_cos(double x) { return std::cos(x); }
double Pal_tan(double x) { return std::tan(x); }
double Pal_asin(double x) { return std::asin(x); }
double Pal_acos(double x) { return std::acos(x); }
double Pal_atan(double x) { return std::atan(x); }
double Pal_atan2(double y, double x) { return std::atan2(y, x); }

// Sort and search.
void Pal_qsort(void *base, size_t count, size_t size, Pal_CompareFn compare) { std::qsort(base, count, size, compare); }
void *Pal_bsearch(const void *key, const void *base, size_t count, size_t size, Pal_CompareFn compare) {
  return std::bsearch(key, base, count, size, compare);
}

// Random numbers.
int Pal_rand(void) { return std::rand(); }
void Pal_srand(unsigned seed) { std::srand(seed); }

// Process.
int Pal_atexit(void (*function)(void)) { return std::atexit(function); }
void Pal_exit(int status) { std::exit(status); }
void Pal_abort(void) { std::abort(); }

// Standard streams and files.
FILE *Pal_fopen(const char *path, const char *mode) { return std::fopen(path, mode); }
int Pal_fclose(FILE *file) { return std::fclose(file); }
int Pal_fflush(FILE *file) { return std::fflush(file); }
size_t Pal_fread(void *buffer, size_t size, size_t count, FILE *file) { return std::fread(buffer, size, count, file); }
size_t Pal_fwrite(const void *buffer, size_t size, size_t count, FILE *file) {
  return std::fwrite(buffer, size, count, file);
}
int Pal_fseek(FILE *file, long offset, int whence) { return std::fseek(file, offset, whence); }
long Pal_ftell(FILE *file) { return std::ftell(file); }
int Pal_fputc(int c, FILE *file) { return std::fputc(c, file); }
int Pal_fputs(const char *text, FILE *file) { return std::fputs(text, file); }
char *Pal_fgets(char *buffer, int size, FILE *file) { return std::fgets(buffer, size, file); }
int Pal_puts(const char *text) { return std::puts(text); }
int Pal_getc(FILE *file) { return std::getc(file); }
int Pal_putc(int c, FILE *file) { return std::putc(c, file); }
int Pal_putchar(int c) { return std::putchar(c); }
int Pal_ferror(FILE *file) { return std::ferror(file); }
int Pal_setvbuf(FILE *file, char *buffer, int mode, size_t size) { return std::setvbuf(file, buffer, mode, size); }
int Pal_remove(const char *path) { return std::remove(path); }
int Pal_rename(const char *from, const char *to) { return std::rename(from, to); }

// Formats with the system's printf, unlike Pal_snprintf, which uses the engine's str_format_va, so
// a format is not necessarily interchangeable between them.
int Pal_printf(const char *format, ...) {
  va_list args;
  va_start(args, format);
  int n = std::vprintf(format, args);
  va_end(args);
  return n;
}

int Pal_sscanf(const char *text, const char *format, ...) {
  // Numbers read alike in every host locale: the scan runs in the C locale on this thread alone.
  locale_t c = cNumericLocale();
  // uselocale returns the thread's previous locale. A null here means no switch was made, and then
  // nothing is restored below.
  locale_t before = c != static_cast<locale_t>(0) ? uselocale(c) : static_cast<locale_t>(0);
  va_list args;
  va_start(args, format);
  int n = std::vsscanf(text, format, args);
  va_end(args);
  // Must run on every path out, or later calls on this thread would stay in the C locale.
  if (before != static_cast<locale_t>(0)) uselocale(before);
  return n;
}

// The engine's own veneers.
int Pal_vsnprintf(char *buffer, size_t size, const char *format, va_list args) {
  return str_format_va(buffer, size, format, args);
}

int Pal_snprintf(char *buffer, size_t size, const char *format, ...) {
  va_list args;
  va_start(args, format);
  int n = str_format_va(buffer, size, format, args);
  va_end(args);
  return n;
}

// The parameter type admits only a null pointer, so no caller can pass a real buffer; the returned
// number is all a caller gets.
int Pal_sprintf(decltype(nullptr), const char *format, ...) {
  va_list args;
  va_start(args, format);
  int n = str_format_va(nullptr, 1, format, args);
  va_end(args);
  return n;
}

// Magnitudes go through unsigned arithmetic so the most negative value is no overflow.
int Pal_abs(int value) { return value < 0 ? static_cast<int>(0u - static_cast<unsigned>(value)) : value; }
// The most negative value has no positive counterpart and comes back unchanged, still negative.
long Pal_labs(long value) { return value < 0 ? static_cast<long>(0ul - static_cast<unsigned long>(value)) : value; }
// Clears only the sign bit, so -0.0 becomes 0.0 and a NaN remains a NaN.
double Pal_fabs(double value) { return std::bit_cast<double>(std::bit_cast<uint64_t>(value) & ~(uint64_t{1} << 63)); }
// NaN is the only value unequal to itself; this relies on the compiler keeping IEEE comparisons.
int Pal_isNan(double value) { return value != value ? 1 : 0; }
// All exponent bits and the top fraction bit are set, which makes a quiet NaN.
double Pal_Nan(void) { return std::bit_cast<double>(uint64_t{0x7FF8000000000000}); }
int Pal_system(const char *) { return -1; }

// The read-only directory falls back to WENAX_DIRECTORY only when its own variable is unset; one
// set to an empty value is returned as it is. The name must not be null, since it goes to strcmp.
const char *Pal_getenv(const char *name) {
  const char *value = std::getenv(name);
  if (value == nullptr && std::strcmp(name, "WENAX_DIRECTORY_RO") == 0) value = std::getenv("WENAX_DIRECTORY");
  return value;
}

// Writes the digits from the lowest up, then the sign, and reverses the whole: -255 in base 16 is
// built as "ff-" and becomes "-ff". The buffer size is not checked; base 2 can need 34 bytes.
char *Pal_itoa(int value, char *buffer, int base) {
  // An unusable base falls back to 10, which also prevents a division by zero below.
  if (base < 2 || base > 36) base = 10;
  // Negating as unsigned gives the most negative int its true magnitude, 2147483648.
  unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
  char *p = buffer;
  // The body runs at least once, so 0 yields "0" instead of an empty string.
  do {
    unsigned digit = magnitude % static_cast<unsigned>(base);
    *p++ = static_cast<char>(digit < 10 ? '0' + digit : 'a' + digit - 10);
    magnitude /= static_cast<unsigned>(base);
  } while (magnitude != 0);
  if (value < 0) *p++ = '-';
  *p = '\0';
  for (char *a = buffer, *b = p - 1; a < b; ++a, --b) {
    char t = *a;
    *a = *b;
    *b = t;
  }
  return buffer;
}

// Only ASCII letters fold here, unlike in Ustring_strncasecmp. High bytes also sort before ASCII:
// 0xE9 ends up as -23.
int Pal_strcasecmp(const char *a, const char *b) {
  for (;; ++a, ++b) {
    // Read as signed, a high byte becomes a huge code point that no case mapping touches.
    int fa = static_cast<int>(Pal_tolower(static_cast<unsigned>(static_cast<signed char>(*a))));
    int fb = static_cast<int>(Pal_tolower(static_cast<unsigned>(static_cast<signed char>(*b))));
    if (fa != fb) return fa - fb;
    if (*a == '\0') return 0;
  }
}

unsigned int Pal_tolower(unsigned int c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 0x20 : c;
  // Latin-1 capitals lie 0x20 below their small letters, so 0xC9 becomes 0xE9; 0xD7 is a sign, not
  // a letter.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c | 0x20;
  if (c < 0x100) return c;
  // In these ranges capitals are even and their small letters the next odd code, so setting the
  // low bit lowers 0x100 to 0x101 and leaves 0x101 alone.
  if (c <= 0x12F || (c >= 0x14A && c <= 0x177)) return c | 1;
  // From 0x130 to 0x149 the even-odd pairing does not hold throughout, so a table gives the
  // answer. The tests above leave indexes 0 to 0x19 here.
  if (c <= 0x149) return LatinExtendedA_toLower1[c - 0x130];
  if (c <= 0x17F) return LatinExtendedA_toLower2[c - 0x178];
  return c;
}

unsigned int Pal_toupper(unsigned int c) {
  if (c < 0x80) return c >= 'a' && c <= 'z' ? c - 0x20 : c;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c & ~0x20u;
  // The capital of 0xFF lies outside Latin-1, so a result can exceed a byte even when the input
  // fits in one.
  if (c == 0xFF) return 0x178;
  // Among others this returns 0xDF unchanged, as it has no single Latin-1 capital.
  if (c < 0x100) return c;
  // The reverse of the pairing in Pal_tolower: clearing the low bit raises 0x101 to 0x100.
  if (c <= 0x12F || (c >= 0x14A && c <= 0x177)) return c & ~1u;
  if (c <= 0x149) return LatinExtendedA_toUpper1[c - 0x130];
  if (c <= 0x17F) return LatinExtendedA_toUpper2[c - 0x178];
  return c;
}

// An empty string passes, so callers that need digits must check for that. A "0x" prefix fails,
// because "x" is not a hex digit.
int Pal_isHexString(const char *text) {
  for (; *text != '\0'; ++text)
    if (!pal_ctype::is(static_cast<unsigned char>(*text), kHex)) return 0;
  return 1;
}

// Error helpers.
void Error_fatalNoDebug(long error) {
  // Zero means no error and returns normally; any other value ends the process.
  if (error != 0) Pal_abort();
}

void Error_signalOomIfOom(long) {}

// The text is a static literal, the same for every error, so it must not be freed or changed. Its
// %1 to %3 markers are returned unfilled.
const char16_t *Error_format(long) { return u"Unknown error (%1,%2,%3)"; }
