// Veneers over the system library, the character-class table, Latin case mapping and the error helpers.
// Engine code calls these, never the C library directly.
#pragma once

#include <array>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

// ---------------------------------------------------------------------------------------------
// Character classes: one byte of class bits for every value from -128 to 255, at index value + 128,
// so a byte gives the same classes whether it was read as signed or unsigned. Latin-1 classes.
// ---------------------------------------------------------------------------------------------

extern const std::array<uint8_t, 384> CTypeTab;

namespace pal_ctype {
constexpr uint8_t kUpper = 0x01;
constexpr uint8_t kLower = 0x02;
constexpr uint8_t kLetter = 0x03;
constexpr uint8_t kDigit = 0x04;
constexpr uint8_t kAlnum = 0x07;
constexpr uint8_t kHex = 0x08;
constexpr uint8_t kPunct = 0x10;
constexpr uint8_t kBlank = 0x20;
constexpr uint8_t kSpace = 0x40;
constexpr uint8_t kPrint = 0x37;
constexpr uint8_t kControl = 0x80;

// The class bits of c, which must lie in -128 to 255 (a char, signed or not, always does).
inline uint8_t of(int c) { return CTypeTab[c + 128]; }
inline bool is(int c, uint8_t mask) { return (CTypeTab[c + 128] & mask) != 0; }
}  // namespace pal_ctype

// Simple case mappings of U+0130 to U+0149 and U+0178 to U+017F, indexed from the range's start.
extern const uint16_t LatinExtendedA_toLower1[26];
extern const uint16_t LatinExtendedA_toLower2[8];
extern const uint16_t LatinExtendedA_toUpper1[26];
extern const uint16_t LatinExtendedA_toUpper2[8];

// ---------------------------------------------------------------------------------------------
// Strings and memory: the system functions of the same names.
// ---------------------------------------------------------------------------------------------

char *Pal_strcpy(char *dst, const char *src);
char *Pal_strncpy(char *dst, const char *src, size_t n);
char *Pal_strcat(char *dst, const char *src);
char *Pal_strncat(char *dst, const char *src, size_t n);
int Pal_strcmp(const char *a, const char *b);
int Pal_strncmp(const char *a, const char *b, size_t n);
const char *Pal_strchr(const char *s, int c);
const char *Pal_strrchr(const char *s, int c);
const char *Pal_strstr(const char *haystack, const char *needle);
inline char *Pal_strchr(char *s, int c) { return const_cast<char *>(Pal_strchr(const_cast<const char *>(s), c)); }
inline char *Pal_strrchr(char *s, int c) { return const_cast<char *>(Pal_strrchr(const_cast<const char *>(s), c)); }
inline char *Pal_strstr(char *haystack, const char *needle) {
  return const_cast<char *>(Pal_strstr(const_cast<const char *>(haystack), needle));
}
// As the system's strtok, but each thread keeps its own position, so workers cannot disturb each other.
char *Pal_strtok(char *s, const char *delimiters);
size_t Pal_strlen(const char *s);
const char *Pal_strerror(int error);
const void *Pal_memchr(const void *s, int c, size_t n);
inline void *Pal_memchr(void *s, int c, size_t n) {
  return const_cast<void *>(Pal_memchr(const_cast<const void *>(s), c, n));
}
int Pal_memcmp(const void *a, const void *b, size_t n);

// Conversion. Pal_atof and Pal_strtod read numbers as the C locale does, whatever LC_NUMERIC the host set.
double Pal_atof(const char *s);
int Pal_atoi(const char *s);
long Pal_atol(const char *s);
long Pal_strtol(const char *s, char **end, int base);
double Pal_strtod(const char *s, char **end);
unsigned long Pal_strtoul(const char *s, char **end, int base);

// Maths, in double precision.
double Pal_exp(double x);
double Pal_log(double x);
double Pal_log10(double x);
double Pal_pow(double x, double y);
double Pal_sqrt(double x);
double Pal_ceil(double x);
double Pal_floor(double x);
double Pal_modf(double x, double *integral);
double Pal_fmod(double x, double y);
double Pal_sin(double x);
double Pal_cos(double x);
double Pal_tan(double x);
double Pal_asin(double x);
double Pal_acos(double x);
double Pal_atan(double x);
double Pal_atan2(double y, double x);

// Sort and search.
typedef int (*Pal_CompareFn)(const void *a, const void *b);
void Pal_qsort(void *base, size_t count, size_t size, Pal_CompareFn compare);
void *Pal_bsearch(const void *key, const void *base, size_t count, size_t size, Pal_CompareFn compare);

// Random numbers.
int Pal_rand(void);
void Pal_srand(unsigned seed);

// Process.
int Pal_atexit(void (*function)(void));
[[noreturn]] void Pal_exit(int status);
[[noreturn]] void Pal_abort(void);

// Standard streams and files.
FILE *Pal_fopen(const char *path, const char *mode);
int Pal_fclose(FILE *file);
int Pal_fflush(FILE *file);
size_t Pal_fread(void *buffer, size_t size, size_t count, FILE *file);
size_t Pal_fwrite(const void *buffer, size_t size, size_t count, FILE *file);
int Pal_fseek(FILE *file, long offset, int whence);
long Pal_ftell(FILE *file);
int Pal_fputc(int c, FILE *file);
int Pal_fputs(const char *text, FILE *file);
char *Pal_fgets(char *buffer, int size, FILE *file);
int Pal_puts(const char *text);
int Pal_getc(FILE *file);
int Pal_putc(int c, FILE *file);
int Pal_putchar(int c);
int Pal_ferror(FILE *file);
int Pal_setvbuf(FILE *file, char *buffer, int mode, size_t size);
int Pal_remove(const char *path);
int Pal_rename(const char *from, const char *to);

// The system's own formatter and scanner (not the engine's; see pal/format.h for that one). The scanner
// reads numbers in the C locale, whatever the host's.
int Pal_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
int Pal_sscanf(const char *text, const char *format, ...) __attribute__((format(scanf, 2, 3)));

// ---------------------------------------------------------------------------------------------
// The engine's own veneers.
// ---------------------------------------------------------------------------------------------

// Formatting with the engine's formatter (pal/format.h) into a buffer of the given size: at most size - 1
// bytes and a terminator; the length, or size when the text was cut; a NULL buffer only measures.
int Pal_vsnprintf(char *buffer, size_t size, const char *format, va_list args);
int Pal_snprintf(char *buffer, size_t size, const char *format, ...);

// The same into a character array, whose own size bounds the text; a pointer does not compile here, so
// buffers whose size the compiler cannot see go through Pal_snprintf.
template <size_t N>
int Pal_sprintf(char (&buffer)[N], const char *format, ...) {
  va_list args;
  va_start(args, format);
  int n = Pal_vsnprintf(buffer, N, format, args);
  va_end(args);
  return n;
}
// With no buffer at all: the length the text would have.
int Pal_sprintf(decltype(nullptr), const char *format, ...);

// Absolute values; the most negative value comes back unchanged.
int Pal_abs(int value);
long Pal_labs(long value);
// The value with its sign bit cleared.
double Pal_fabs(double value);
// 1 when value is a NaN, else 0.
int Pal_isNan(double value);
// The quiet NaN 0x7FF8000000000000.
double Pal_Nan(void);
// Runs nothing: the engine starts no commands. Always -1.
int Pal_system(const char *command);
// The system's getenv; an unset "WENAX_DIRECTORY_RO" falls back to "WENAX_DIRECTORY".
const char *Pal_getenv(const char *name);
// value as text in base 2 to 36 (any other base is 10), lower-case digits, "-" for negatives.
// The buffer needs 34 bytes for the most negative int in base 2, 33 for every other value.
char *Pal_itoa(int value, char *buffer, int base);
// Case-insensitive over ASCII letters; bytes above 0x7F are read as signed and order below ASCII.
int Pal_strcasecmp(const char *a, const char *b);
// Case mapping of ASCII, Latin-1 and Latin Extended-A; other code points come back unchanged.
unsigned int Pal_tolower(unsigned int c);
unsigned int Pal_toupper(unsigned int c);
// 1 when every byte of text is a hexadecimal digit (an empty text included), else 0.
int Pal_isHexString(const char *text);

// ---------------------------------------------------------------------------------------------
// Error helpers.
// ---------------------------------------------------------------------------------------------

// Ends the process on a nonzero error: for steps whose failure the caller cannot survive.
void Error_fatalNoDebug(long error);
// Out-of-memory needs no signal of its own here; kept so that callers read the same everywhere.
void Error_signalOomIfOom(long error);
// The message template of an error code: the same UTF-16 text "Unknown error (%1,%2,%3)" for every code.
const char16_t *Error_format(long error);
