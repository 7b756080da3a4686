// The engine's formatter: conversions, padding, sinks, cursors, registered letters, hooks and the digit generator.
#include "pal/format.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <string>

#include "pal/heap.h"
#include "pal/mem.h"
#include "pal/veneers.h"

namespace {

// Formats into a local buffer and checks that the count equals the text's length. A text cut at
// 2048 bytes returns 2048 but holds 2047, so the check also catches a case that outgrows the
// buffer.
std::string fmt(const char *format, ...) {
  char buffer[2048];
  va_list args;
  va_start(args, format);
  int n = str_format_va(buffer, sizeof buffer, format, args);
  va_end(args);
  EXPECT_EQ(n, static_cast<int>(std::strlen(buffer))) << format;
  return buffer;
}

// Gives the tests a variadic way into str_vformat with a sink of their own. Nothing terminates the
// text here; a test that wants a C string writes the zero itself.
int vformatInto(str_sink *sink, const char *format, ...) {
  va_list args;
  va_start(args, format);
  int n = str_vformat(sink, format, args);
  va_end(args);
  return n;
}

struct IntCase {
  const char *format;
  int value;
  const char *text;
};

TEST(Format, Integers) {
  // An "h" keeps the low 16 bits: 0x12345 becomes 0x2345, which is 9029. With "%#.3o" the
  // precision already supplies a leading zero, so "#" adds no second one.
  const IntCase cases[] = {
      {"%d", 0, "0"},
      {"%5d", 42, "   42"},
      {"%-5d|", 42, "42   |"},
      {"%05d", -42, "-0042"},
      {"%-05d|", 2, "2    |"},  // the "-" flag wins over "0", as in C
      {"% 05d", 42, " 0042"},
      {"%+05d", 42, "+0042"},
      {"%+ d", 42, "+42"},
      {"% d", -42, "-42"},
      {"%+u", 5, "5"},
      {"%.0d", 0, ""},  // precision 0 prints no digit for zero, as in C
      {"%5.0d|", 0, "     |"},
      {"%.0d", 3, "3"},
      {"%.3x", 10, "00a"},
      {"%05.3d", 7, "  007"},  // a precision turns the zero flag off, as in C
      {"%#o", 0, "0"},
      {"%#o", 8, "010"},
      {"%#.3o", 8, "010"},
      {"%#.0o", 0, "0"},
      {"%#x", 0, "0"},
      {"%#x", 255, "0xff"},
      {"%#X", 255, "0XFF"},
      {"%#05x", 255, "0x0ff"},  // zeros go after the prefix, as in C
      {"%#8.4x", 255, "  0x00ff"},
      {"%x", -1, "ffffffff"},
      {"%u", -1, "4294967295"},
      {"%o", 8, "10"},
      {"%hd", 0x8000, "-32768"},
      {"%hu", 0x12345, "9029"},
      {"%hx", -1, "ffff"},
      {"%i", INT_MIN, "-2147483648"},
      {"%*d", 5, "    5"},  // width from the argument list below
      {"%1d", 123, "123"},
  };
  for (const IntCase &c : cases) {
    // A star takes its width from the list before the value, so the star row needs an additional
    // leading argument; the other rows would misread it as their value.
    if (std::strchr(c.format, '*') != nullptr)
      EXPECT_EQ(fmt(c.format, 5, c.value), c.text) << c.format;
    else
      EXPECT_EQ(fmt(c.format, c.value), c.text) << c.format;
  }
}

TEST(Format, LengthsAndStarArguments) {
  EXPECT_EQ(fmt("%lx", -1L), "ffffffffffffffff");
  EXPECT_EQ(fmt("%lld", LLONG_MIN), "-9223372036854775808");
  // "q" is read as a 64-bit length, like "ll".
  EXPECT_EQ(fmt("%qu", ULLONG_MAX), "18446744073709551615");
  EXPECT_EQ(fmt("%ld", 1L << 40), "1099511627776");
  EXPECT_EQ(fmt("%-*d|", -4, 7), "7   |");
  EXPECT_EQ(fmt("%*d|", -4, 7), "7   |");  // a negative width left-justifies
  EXPECT_EQ(fmt("%.*d", 3, 7), "007");
  EXPECT_EQ(fmt("%.*d", -1, 0), "0");        // a negative precision counts as none, as in C
  // The unknown letter takes no argument, so the 5 is still there for the "%d" that follows, and
  // the 6 goes unused.
  EXPECT_EQ(fmt("%hhd|%d", 5, 6), "%hd|5");  // no "hh": the second h is an unknown letter
  EXPECT_EQ(fmt("%zu|", 5), "%zu|");
}

TEST(Format, CharactersTextsAndPointers) {
  // Only the low byte of the argument counts, so 'A' + 256 prints as A.
  EXPECT_EQ(fmt("%c%c", 'A' + 256, 'b'), "Ab");
  EXPECT_EQ(fmt("%3c|%-3c|", 'x', 'y'), "  x|y  |");
  EXPECT_EQ(fmt("%03c", 'x'), "  x");
  // "%C" takes a code point. Up to 0xFF it becomes the single byte of that value; 0x101 does not
  // fit a byte and becomes "?".
  EXPECT_EQ(fmt("%C%C", 0xE9, 0x101), "\xE9?");
  EXPECT_EQ(fmt("%s", "hello"), "hello");
  EXPECT_EQ(fmt("%.2s|%5s|%-5s|", "abc", "ab", "ab"), "ab|   ab|ab   |");
  // The replacement for a null text ignores the precision, so it is never cut to "(", but the
  // width still pads it, as the next line shows.
  EXPECT_EQ(fmt("%.1s", static_cast<const char *>(nullptr)), "(NULL)");
  EXPECT_EQ(fmt("%8s", static_cast<const char *>(nullptr)), "  (NULL)");
  EXPECT_EQ(fmt("%.*s", -1, "whole"), "whole");  // a negative precision counts as none, as in C
  EXPECT_EQ(fmt("%.*s", 0, "none"), "");
  EXPECT_EQ(fmt("%p", static_cast<void *>(nullptr)), "0");
  EXPECT_EQ(fmt("%p", reinterpret_cast<void *>(0xABCDEF)), "abcdef");
  // Pointers print in hex without a prefix, and the zero flag pads with spaces.
  EXPECT_EQ(fmt("%08p", reinterpret_cast<void *>(0xABC)), "     abc");
  EXPECT_EQ(fmt("%y"), "%y");
  EXPECT_EQ(fmt("%5%"), "    %");
  EXPECT_EQ(fmt("100%%"), "100%");
  // An annotation in braces is skipped when no hook reads it. Its length must not matter to the
  // conversion that follows.
  EXPECT_EQ(fmt("%{note}d", 5), "5");
  EXPECT_EQ(fmt("%{an annotation far too long to keep}d", 5), "5");
  // A format that ends inside a specification prints nothing for the unfinished part.
  EXPECT_EQ(fmt("tail %"), "tail ");
  EXPECT_EQ(fmt("%-"), "");
}

TEST(Format, PrecisionBoundsTheTextRead) {
  // With a precision the text need not be terminated.
  const char unterminated[3] = {'a', 'b', 'c'};
  // The precision equals the array's length, so looking for a terminator at a fourth byte would
  // already read past the end.
  EXPECT_EQ(fmt("%.3s", unterminated), "abc");
}

TEST(Format, CountConversionWritesNothing) {
  int count = 77;
  // "%n" must still consume its pointer. If it did not, "%d" would print part of the address
  // instead of 5.
  EXPECT_EQ(fmt("ab%ncd%d", &count, 5), "abcd5");
  EXPECT_EQ(count, 77);
  long wide = 9;
  EXPECT_EQ(fmt("%ln%d", &wide, 6), "6");
  EXPECT_EQ(wide, 9);
}

TEST(Format, Utf16Strings) {
  // 0xD83D and 0xDE00 form one surrogate pair. Code points up to 0xFF come out as single bytes,
  // and the pair as one "?".
  const char16_t text[] = {0xE9, 0xFF, 0xD83D, 0xDE00, 'a', 0};
  EXPECT_EQ(fmt("%S", text), "\xE9\xFF?a");
  EXPECT_EQ(fmt("%.3S", text), "\xE9\xFF?");  // the pair is one code point
  EXPECT_EQ(fmt("%.0S|", text), "|");
  EXPECT_EQ(fmt("%6S|", u"ab"), "    ab|");
  EXPECT_EQ(fmt("%S", static_cast<const char16_t *>(nullptr)), "(NULL)");
  // A low surrogate without a high one and a high one before the terminator each give one "?". The
  // second must not swallow the terminator as its partner.
  const char16_t lone[] = {'x', 0xDC00, 0xD800, 0};
  EXPECT_EQ(fmt("%S", lone), "x??");
}

#ifndef QZ_SANITIZE_BUILD
TEST(Format, Utf16StringWithoutMemory) {
  // The engine heap cannot grow while the limit holds, so a large conversion has no room.
  std::u16string big(1 << 20, u'a');
  // The text is built before the limit is set, and the limit is lifted before the check, so only
  // the conversion runs short of memory.
  Heap_setLimit(1);
  std::string text = fmt("%S", big.c_str());
  Heap_setLimit(0);
  EXPECT_EQ(text, "(*error*)");
}
#endif

struct FloatCase {
  const char *format;
  double value;
  const char *text;
};

TEST(Format, Floats) {
  // Rounding looks at the stored binary value. 0.125 is an exact tie and goes to the even 0.12,
  // while the double nearest 0.0005 lies slightly above it and gives 0.001. "%g" changes to an
  // exponent when that is below -4 or reaches the precision: 100000 has exponent 5 and stays
  // plain, 1000000 has 6 and becomes 1e+06. Infinities ignore the zero flag.
  const FloatCase cases[] = {
      {"%.0f", 2.5, "2"},  // ties go to even, as the C library rounds
      {"%.0f", 3.5, "4"},
      {"%.2f", 0.125, "0.12"},
      {"%.1f", 9.96, "10.0"},
      {"%f", -1e-20, "-0.000000"},
      {"%f", 0.0, "0.000000"},
      {"%f", -0.0, "-0.000000"},
      {"%#.0f", 1.0, "1."},
      {"%.3f", 0.0005, "0.001"},
      {"%.3f", 0.0004, "0.000"},
      {"%010.2f", -3.14159, "-000003.14"},
      {"%-10.2f|", 3.14159, "3.14      |"},
      {"%+.1f", 2.0, "+2.0"},
      {"% .1f", 2.0, " 2.0"},
      {"%f", 1e20, "100000000000000000000.000000"},
      {"%.20f", 0.1, "0.10000000000000000555"},
      {"%e", 0.0, "0.000000e+00"},
      {"%e", 1e100, "1.000000e+100"},
      {"%E", 12345.678, "1.234568E+04"},
      {"%.0e", 5.0, "5e+00"},
      {"%#.0e", 5.0, "5.e+00"},
      {"%.3e", 9.9996, "1.000e+01"},
      {"%e", 4.9406564584124654e-324, "4.940656e-324"},
      {"%g", 100000.0, "100000"},
      {"%g", 1000000.0, "1e+06"},
      {"%g", 1500000.0, "1.5e+06"},
      {"%g", 0.0001, "0.0001"},
      {"%g", 0.00001, "1e-05"},
      {"%g", 0.0, "0"},
      {"%g", 123456789.0, "1.23457e+08"},
      {"%.0g", 2.5, "2"},
      {"%G", 1e-10, "1E-10"},
      {"%#g", 1.0, "1.00000"},
      {"%#g", 0.00001, "1.00000e-05"},
      {"%#.1g", 1.0, "1."},
      {"%#g", 0.0, "0.00000"},
      {"%.15g", 0.1, "0.1"},
      {"%.17g", 0.1, "0.10000000000000001"},
      {"%08.3g", -1.5, "-00001.5"},
      {"%f", INFINITY, "inf"},
      {"%05f", -INFINITY, " -inf"},
      {"%E", NAN, "NAN"},
      {"%+g", NAN, "+nan"},
      {"%lf", 1.5, "1.500000"},
  };
  for (const FloatCase &c : cases) EXPECT_EQ(fmt(c.format, c.value), c.text) << c.format;
}

TEST(Format, VeryLongFractionsAreExact) {
  // The value is about 4.94 * 10^-324, so its first digit is decimal 324. Two characters, "0.",
  // come before the decimals, which puts it at index 325. The exact digits end at decimal 1074,
  // and zeros fill the rest up to 1100.
  std::string tiny = fmt("%.1100f", 4.9406564584124654e-324);
  EXPECT_EQ(tiny.size(), 1102u);
  EXPECT_EQ(tiny.substr(0, 7), "0.00000");
  EXPECT_EQ(tiny.substr(325, 10), "4940656458");
  EXPECT_EQ(tiny.back(), '0');
  // A null buffer only counts: "1." is 2, the decimals 3000 and "e+00" 4, together 3006.
  EXPECT_EQ(str_format(nullptr, 1, "%.3000e", 1.0), 3006);
}

TEST(FormatVa, BufferSizes) {
  char buffer[32];
  std::memset(buffer, 'x', sizeof buffer);
  // When the text is cut, the result is the buffer size and not the full length as with snprintf.
  // A result below the size means that the text fitted.
  EXPECT_EQ(str_format(buffer, 5, "hello world"), 5);
  EXPECT_STREQ(buffer, "hell");
  EXPECT_EQ(buffer[5], 'x');
  EXPECT_EQ(str_format(buffer, 12, "hello world"), 11);
  EXPECT_STREQ(buffer, "hello world");
  // Eleven characters need twelve bytes. The result 11 equals the size, which marks the cut even
  // though it is also the full length.
  EXPECT_EQ(str_format(buffer, 11, "hello world"), 11);
  EXPECT_STREQ(buffer, "hello worl");
  // A null buffer returns the full length, although the size given is 1. A real buffer of size 1,
  // further down, returns 1.
  EXPECT_EQ(str_format(nullptr, 1, "hello world"), 11);
  EXPECT_EQ(str_format(nullptr, 1, "%200d", 1), 200);
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(str_format(buffer, 0, "hello"), 0);
  EXPECT_EQ(buffer[0], 'x');
  EXPECT_EQ(str_format(buffer, 1, "hello"), 1);
  EXPECT_STREQ(buffer, "");
  // A cut in the middle of a conversion still leaves a terminated prefix.
  EXPECT_EQ(str_format(buffer, 6, "ab%10dcd", 42), 6);
  EXPECT_STREQ(buffer, "ab   ");
}

TEST(FormatVa, SizePastTheAddressSpaceIsCut) {
  char buffer[16];
  // buffer + SIZE_MAX would wrap around to an address below the buffer, and an end pointer there
  // would leave no room. The text must still come out whole.
  EXPECT_EQ(str_format(buffer, SIZE_MAX, "%d-%s", 12, "ab"), 5);
  EXPECT_STREQ(buffer, "12-ab");
}

TEST(Veneers, BoundedSprintf) {
  char small[6];
  EXPECT_EQ(Pal_sprintf(small, "%d", 12345), 5);
  EXPECT_STREQ(small, "12345");
  // Six digits and the terminator need seven bytes, so the result is the array size, 6, by the
  // same rule as for str_format.
  EXPECT_EQ(Pal_sprintf(small, "%d", 123456), 6);  // cut to the array
  EXPECT_STREQ(small, "12345");
  EXPECT_EQ(Pal_sprintf(nullptr, "%08x", 1), 8);
  char *heap = static_cast<char *>(Pal_Mem_malloc(4));
  ASSERT_NE(heap, nullptr);
  EXPECT_EQ(Pal_snprintf(heap, 4, "%s", "abcdef"), 4);
  EXPECT_STREQ(heap, "abc");
  Pal_Mem_free(heap);
}

// A sink that stops after its first window.
int stopAtOnce(str_sink *, int) { return 1; }

TEST(Sink, AFlushThatStopsEndsFormatting) {
  char window[4];
  str_sink sink{};
  sink.cur = window;
  sink.end = window + sizeof window;
  sink.flush = stopAtOnce;
  // "abc" and the first letter of "def" fill the window. The next letter calls the flush, whose
  // nonzero answer ends formatting with -1 in the middle of the second conversion.
  EXPECT_EQ(vformatInto(&sink, "%s%S", "abc", u"def"), -1);
  EXPECT_EQ(std::string(window, 4), "abcd");
}

// Records the bytes a literal flush was given.
struct Recorder {
  std::string out;
  std::string pending;
  char window[3];
};

// Takes the filled part of the window, notes the byte that is waiting (a negative value is noted
// as "-") and resets the window. The waiting byte is not stored here; it lands in the fresh window
// after this returns 0, so storing it as well would double it.
int recordFlush(str_sink *sink, int pending) {
  Recorder *r = static_cast<Recorder *>(sink->user);
  r->out.append(r->window, static_cast<size_t>(sink->cur - r->window));
  r->pending += pending < 0 ? '-' : static_cast<char>(pending);
  sink->cur = r->window;
  sink->end = r->window + sizeof r->window;
  return 0;
}

TEST(Sink, FlushComesOnlyWhenAnotherByteArrives) {
  Recorder r;
  str_sink sink{};
  sink.cur = r.window;
  sink.end = r.window + sizeof r.window;
  sink.user = &r;
  sink.flush = recordFlush;
  // The windows fill as "abc", "d56" and "789", and the flushes come when "d", "7" and "x" arrive.
  // Only "d" and "x" are literal, which gives "d-x".
  EXPECT_EQ(vformatInto(&sink, "abcd%dxy", 56789), 11);
  // The last window, "xy", is never flushed, so the test has to fetch it itself.
  r.out.append(r.window, static_cast<size_t>(sink.cur - r.window));
  EXPECT_EQ(r.out, "abcd56789xy");
  // Literal bytes are named to the flush; converted ones are not.
  EXPECT_EQ(r.pending, "d-x");
  // Exactly a window's worth needs no flush.
  Recorder exact;
  sink.cur = exact.window;
  sink.end = exact.window + sizeof exact.window;
  sink.user = &exact;
  EXPECT_EQ(vformatInto(&sink, "abc"), 3);
  EXPECT_EQ(exact.pending, "");
}

TEST(Sink, CountingSinkAddsWholeWindows) {
  char window[20];
  str_sink sink{};
  sink.cur = window;
  // The usable window is 19 bytes and chunk must say the same, since the counting flush adds chunk
  // for each full window. 50 characters make two full windows, 38, and leave 12 in the third. The
  // full length is total plus what lies between the window's start and cur.
  sink.end = window + 19;
  sink.user = window;
  sink.chunk = 19;
  sink.flush = str_flush_fake;
  EXPECT_EQ(vformatInto(&sink, "%50s", "x"), 50);
  EXPECT_EQ(sink.total, 38u);
  EXPECT_EQ(sink.cur - window, 12);
}

// A cursor that collects everything it is given, a few bytes at a time.
struct Collector {
  // Has to stay the first member, because collect casts the cursor's address back to the
  // Collector.
  str_cursor cursor;
  char window[5];
  std::string text;
  int flushes = 0;
};

int collect(str_cursor *cursor) {
  Collector *c = reinterpret_cast<Collector *>(cursor);
  c->text.append(c->window, static_cast<size_t>(cursor->cur - c->window));
  ++c->flushes;
  // Both pointers are set again so that formatting can go on in an empty window.
  cursor->cur = c->window;
  cursor->end = c->window + sizeof c->window;
  return 0;
}

TEST(Cursor, FormatStringHandsOverEachWindow) {
  Collector c;
  c.cursor = {c.window, c.window + sizeof c.window, collect};
  // The eleven characters split as "width", "=1234" and ";". That makes two flushes, and the last
  // piece stays in the window for the test to append.
  EXPECT_EQ(Ustring_formatString(&c.cursor, "%s=%d;", "width", 1234), 11);
  EXPECT_EQ(c.flushes, 2);
  c.text.append(c.window, static_cast<size_t>(c.cursor.cur - c.window));
  EXPECT_EQ(c.text, "width=1234;");
}

// A handler turns its argument into a new text in an engine heap block. The size is n + 3: two
// brackets and the terminator. A null result, here for a null argument, is printed as "(NULL)".
char *bracket(const void *argument) {
  const char *s = static_cast<const char *>(argument);
  if (s == nullptr) return nullptr;
  size_t n = std::strlen(s);
  char *out = static_cast<char *>(Pal_Mem_malloc(n + 3));
  if (out == nullptr) return nullptr;
  out[0] = '<';
  std::memcpy(out + 1, s, n);
  out[n + 1] = '>';
  out[n + 2] = '\0';
  return out;
}

char *other(const void *) { return nullptr; }

TEST(Handlers, RegisteredLettersPrintLikeTexts) {
  // A letter holds one handler, and a second registration for it is refused with 0. Registrations
  // outlive the call and affect later formatting, so the test has to remove each one before it
  // ends.
  ASSERT_EQ(str_format_addhandler('W', bracket), 1);
  EXPECT_EQ(str_format_addhandler('W', other), 0);  // the first stays
  // Width and precision apply to the handler's result, not to its argument: "<xyz>" cut to three
  // is "<xy".
  EXPECT_EQ(fmt("%W|%6W|%.3W|%-5W|", "a", "bc", "xyz", "q"), "<a>|  <bc>|<xy|<q>  |");
  EXPECT_EQ(fmt("%W", static_cast<const char *>(nullptr)), "(NULL)");
  ASSERT_EQ(str_format_addhandler('V', other), 1);
  ASSERT_EQ(str_format_addhandler('Q', bracket), 1);
  str_format_removehandler('W', other);  // not that pair: nothing happens
  EXPECT_EQ(fmt("%W", "k"), "<k>");
  str_format_removehandler('V', other);  // the middle one goes, the others keep working
  // Without its handler "V" is an unknown letter again. It prints as written and takes no
  // argument, so "Q" gets "m" and "W" gets "n".
  EXPECT_EQ(fmt("%V%Q%W", "m", "n"), "%V<m><n>");
  str_format_removehandler('W', bracket);
  str_format_removehandler('Q', bracket);
  EXPECT_EQ(fmt("%W%d", 3), "%W3");
  EXPECT_EQ(str_format_addhandler('W', bracket), 1);  // the table is made again after it emptied
  str_format_removehandler('W', bracket);
}

// Prints its annotation, padded with stars; takes an int argument for the letter 'k' only.
const char *annotate(str_sink *, char *sign, char *pad, int *length, char *work, size_t workSize,
                     const char *annotation, char letter, va_list *args) {
  // A null answer hands the letter back to the formatter. It has to come before va_arg, or the
  // argument would be gone: the final "%d" still needs its 9.
  if (letter != 'k') return nullptr;
  int n = va_arg(*args, int);
  *pad = '*';
  *sign = n < 0 ? '-' : 0;
  *length = std::snprintf(work, workSize, "%s%d", annotation, n < 0 ? -n : n);
  // The text is written without the sign, which goes back through its own pointer, as do the pad
  // character and the length.
  return work;
}

TEST(Handlers, ASinkHookComesFirst) {
  char buffer[64];
  str_sink sink{};
  sink.cur = buffer;
  // One byte is held back for the terminator that the test writes at cur.
  sink.end = buffer + sizeof buffer - 1;
  sink.flush = str_flush_real;
  sink.hook = annotate;
  // "%{id}8k" with 42 gives "id42", padded to eight with stars. "%-6k" with -3 gives the sign, "3"
  // and four stars on the right. "%j" is refused by the hook and prints as it stands. The parts
  // have 10, 8, 4 and 1 characters, 23 in all.
  int n = vformatInto(&sink, "[%{id}8k][%-6k][%j]%d", 42, -3, 9);
  *sink.cur = '\0';
  EXPECT_STREQ(buffer, "[****id42][-3****][%j]9");
  EXPECT_EQ(n, 23);
}

struct CvtCase {
  int digits;
  int expform;
  double value;
  const char *text;
  int decpt;
  int sign;
};

TEST(Cvt, DigitsAndPoint) {
  // With expform 1, digits counts significant digits; with 0 it counts decimals. The value reads
  // as 0.text times 10 to the decpt: "123" with 4 is 1230, "12" with -1 is 0.012. Rounding can add
  // a place, as 9.996 with two decimals becomes "1000" with 2, which is 10.00. If nothing is left
  // after rounding, the text is empty and decpt is minus the decimals asked for.
  const CvtCase cases[] = {
      {3, 1, 1234.5678, "123", 4, 0},
      {2, 0, 3.14159, "314", 1, 0},
      {2, 0, 9.996, "1000", 2, 0},
      {2, 0, 0.004, "", -2, 0},
      {3, 0, 0.0123, "12", -1, 0},
      {6, 1, 0.0, "000000", 0, 0},
      {3, 1, -0.000123456, "123", -3, 1},
      {1, 1, 9.5, "1", 2, 0},  // ties go to even: 9.5 becomes 10
      {1, 1, 8.5, "8", 1, 0},
      {5, 1, 4.9406564584124654e-324, "49407", -323, 0},
      {0, 0, 0.7, "1", 1, 0},
  };
  for (const CvtCase &c : cases) {
    char buffer[310];
    // No case expects 99, so an output left unwritten shows up.
    int decpt = 99, sign = 99;
    EXPECT_EQ(str_cvt(c.digits, &decpt, &sign, c.expform, buffer, c.value), buffer);
    EXPECT_STREQ(buffer, c.text) << c.value;
    EXPECT_EQ(decpt, c.decpt) << c.value;
    EXPECT_EQ(sign, c.sign) << c.value;
  }
}

TEST(Cvt, LimitsOfTheBuffer) {
  char buffer[310];
  int decpt, sign;
  // A request for more digits than the buffer holds is cut short: 400 significant digits become
  // 307.
  str_cvt(400, &decpt, &sign, 1, buffer, 1.0 / 3.0);
  EXPECT_EQ(std::strlen(buffer), 307u);
  EXPECT_EQ(decpt, 0);
  // 1e300 has 301 digits before the point, so 300 decimals would make 601. The text stops at 308,
  // while decpt still gives the true place of the point.
  str_cvt(300, &decpt, &sign, 0, buffer, 1e300);
  EXPECT_EQ(std::strlen(buffer), 308u);
  EXPECT_EQ(decpt, 301);
  // Infinity has no digits, so the text is empty; naming it is left to the caller.
  str_cvt(6, &decpt, &sign, 1, buffer, INFINITY);
  EXPECT_STREQ(buffer, "");
}

}  // namespace
