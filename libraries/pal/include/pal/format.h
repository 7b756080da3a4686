// The engine's formatted output: printf over sinks and cursors, UTF-16 conversions, pluggable letters, digits.
//
// Conversions: d i u o x X c s f e E g G % as in C (lengths h for 16-bit, l, ll and q for 64-bit; there is no
// hh, z, j, t or L), p as lower-case hexadecimal without prefix, C for one UTF-16 code unit and S for a UTF-16
// string (code points below 256 as that byte, others as "?"). The flag "{text}" annotates a conversion for a
// sink's hook. Other letters go to the sink's hook, then to the registered handlers, else print themselves.
// %n writes nothing anywhere: its pointer argument is skipped. Formats are the engine's own strings, never
// text taken from a document.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

struct str_sink;
struct str_cursor;

// Called before a byte is stored into a full window; pending is that byte when it is a literal byte of the
// format, else -1. Returns 0 once cur and end frame a fresh window, nonzero to stop formatting.
typedef int (*str_flushFn)(str_sink *sink, int pending);

// A sink's own conversion for letters the engine does not know. It may change the sign character (0 for
// none) and the pad character, sets *length to the length of the text it returns (or leaves it negative to
// have it measured), may use the work buffer, and takes its arguments from *args. NULL declines the letter.
typedef const char *(*str_hookFn)(str_sink *sink, char *sign, char *pad, int *length, char *work, size_t workSize,
                                  const char *annotation, char letter, va_list *args);

// An output window with the function that empties it.
struct str_sink {
  char *cur;
  char *end;
  void *user;  // the flush function's own data
  uint32_t total;
  uint32_t chunk;
  str_flushFn flush;
  str_hookFn hook;  // NULL in every sink the engine builds
};

// A caller-managed output window: flush writes out what lies between the window's start and cur, then sets
// cur and end to a fresh window. Its result is ignored.
typedef int (*str_cursorFlushFn)(str_cursor *cursor);

struct str_cursor {
  char *cur;
  char *end;
  str_cursorFlushFn flush;
};

// A registered conversion: takes the next argument (a pointer) and returns a NUL-terminated text from the
// engine heap, which the formatter frees, or NULL (printed as "(NULL)").
typedef char *(*str_formatHandler)(const void *argument);

// Formats into the sink; the number of bytes produced, or -1 when a flush stopped it.
int str_vformat(str_sink *sink, const char *format, va_list args);
// Size 0 writes nothing and returns 0; a NULL buffer only counts and returns the full length. Otherwise at
// most size - 1 bytes and a terminator are written; the result is the length, or size when the text was cut.
int str_format_va(char *buffer, size_t size, const char *format, va_list args);
int str_format(char *buffer, size_t size, const char *format, ...);

// Formats into the caller's cursor without a terminator; returns the count.
int Ustring_vFormatString(str_cursor *cursor, const char *format, va_list args);
int Ustring_formatString(str_cursor *cursor, const char *format, ...);

// Registration of further letters, process-wide and unlocked: done at start-up and shut-down only.
// Adding returns 1, or 0 when the letter already has a handler or memory ran out.
int str_format_addhandler(char letter, str_formatHandler handler);
void str_format_removehandler(char letter, str_formatHandler handler);
// Forgets every registration without freeing (for a process that starts over).
void str_format_coldInitialise(void);

// The digit generator: digits significant digits (exponent form) or digits places after the point (fixed
// form), correctly rounded, as a NUL-terminated text in buffer (at least 310 bytes), with the position of the
// point in *decpt and 1 in *sign for a negative value. At most 307 digits are asked for and at most 308 are
// written. Zero gives zeros with *decpt 0; infinities and NaNs give an empty text.
char *str_cvt(int digits, int *decpt, int *sign, int expform, char *buffer, double value);

// The flush functions of the engine's own sinks: a fixed buffer (stops), counting (discards the window held
// in user, chunk bytes at a time) and a cursor held in user (hands the window over).
int str_flush_real(str_sink *sink, int pending);
int str_flush_fake(str_sink *sink, int pending);
int str_flush_user(str_sink *sink, int pending);
