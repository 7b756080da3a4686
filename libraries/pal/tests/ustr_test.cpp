// UTF-16 strings: copies, comparisons, searches, case, numbers, formatted output and the 8-bit helpers.
#include "pal/ustr.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "debug_internal.h"
#include "pal/mem.h"

namespace {

// Owns a string the module returned.
template <class C>
struct Owned {
  // The destructor hands this to Pal_Mem_free, so it must come from that allocator and must not be
  // freed by the test as well.
  C *p;
  explicit Owned(C *q) : p(q) {}
  ~Owned() { Pal_Mem_free(p); }
  // A copy would free the same pointer a second time.
  Owned(const Owned &) = delete;
  Owned &operator=(const Owned &) = delete;
  // Null and the empty string read the same here, so a test that must tell them apart looks at p,
  // as ConcatStrings does. The text is returned as a copy and stays valid after the owner is gone.
  std::basic_string<C> str() const { return p == nullptr ? std::basic_string<C>() : std::basic_string<C>(p); }
};

TEST(Ustr, LengthsAndCopies) {
  EXPECT_EQ(ustrlen(nullptr), 0u);
  EXPECT_EQ(ustrlen(u""), 0u);
  EXPECT_EQ(ustrlen(u"abc"), 3u);
  char16_t buf[8];
  EXPECT_EQ(ustrcpy(buf, u"xyz"), buf);
  EXPECT_EQ(std::u16string(buf), u"xyz");
  // n units copied first: no terminator and no padding.
  std::fill(std::begin(buf), std::end(buf), u'#');
  // Fills three places only; the # in the fourth shows that nothing was written past n.
  ustrncpy(buf, u"abcdef", 3);
  EXPECT_EQ(std::u16string(buf, 4), u"abc#");
  // The source ends before n: its terminator is written, but the # after it stays, so the rest is
  // not filled with zeros as strncpy would do. The explicit length 4 is needed to compare past the
  // 0.
  ustrncpy(buf, u"ab", 6);
  EXPECT_EQ(std::u16string(buf, 4), std::u16string(u"ab\0#", 4));
  std::fill(std::begin(buf), std::end(buf), u'#');
  // The byte 0xE9 must widen to U+00E9. Read as a signed char and widened with its sign it would
  // become 0xFFE9.
  ustrncpychar(buf, "\xE9z", 5);
  EXPECT_EQ(std::u16string(buf, 3), std::u16string(u"\u00E9z\0", 3));
}

TEST(Ustr, Appending) {
  char16_t buf[16] = u"ab";
  EXPECT_EQ(ustrcat(buf, u"cd"), buf);
  EXPECT_EQ(std::u16string(buf), u"abcd");
  EXPECT_EQ(ustrcat(nullptr, u"x"), nullptr);
  EXPECT_EQ(ustrcat(buf, nullptr), nullptr);
  EXPECT_EQ(ustrncat(buf, u"efgh", 2), buf);
  EXPECT_EQ(std::u16string(buf), u"abcdef");
  EXPECT_EQ(ustrncat(nullptr, u"x", 0), nullptr);  // n = 0 returns dst as it is
  EXPECT_EQ(ustrncat(buf, nullptr, 0), buf);
  // A null source matters only when there is something to copy, hence null here and dst for n = 0
  // above.
  EXPECT_EQ(ustrncat(buf, nullptr, 1), nullptr);
  EXPECT_EQ(ustrncat(buf, u"z", 9), buf);
  EXPECT_EQ(std::u16string(buf), u"abcdefz");
}

TEST(Ustr, Duplicates) {
  EXPECT_EQ(ustrdup(nullptr), nullptr);
  // The temporary Owned lives until the whole statement ends, so the string is freed only after
  // the comparison.
  EXPECT_EQ(Owned<char16_t>(ustrdup(u"hi")).str(), u"hi");
  EXPECT_EQ(ustrndup(nullptr, 3), nullptr);
  EXPECT_EQ(Owned<char16_t>(ustrndup(u"hello", 3)).str(), u"hel");
  EXPECT_EQ(Owned<char16_t>(ustrndup(u"hi", 9)).str(), u"hi");
  EXPECT_EQ(Owned<char16_t>(ustrndup(u"hi", 0)).str(), u"");
  // A negative count behaves like 0 and still gives a string, not null.
  EXPECT_EQ(Owned<char16_t>(ustrndup(u"hi", -4)).str(), u"");
  EXPECT_EQ(ustrdupchar(nullptr), nullptr);
  EXPECT_EQ(Owned<char16_t>(ustrdupchar("\xE9t\xE9")).str(), u"\u00E9t\u00E9");
  EXPECT_EQ(Owned<char16_t>(ustrndupchar("abcdef", 2)).str(), u"ab");
  EXPECT_EQ(ustrndupchar(nullptr, 2), nullptr);
  // The closing null ends the list, and the cast gives it the pointer type of the other arguments.
  // An empty argument adds nothing but does not end the list, so d still arrives.
  EXPECT_EQ(Owned<char16_t>(ustrconcat(u"a", u"bc", u"", u"d", static_cast<char16_t *>(nullptr))).str(), u"abcd");
  EXPECT_EQ(Owned<char16_t>(ustrconcat(u"only", static_cast<char16_t *>(nullptr))).str(), u"only");
  EXPECT_EQ(ustrconcat(nullptr, u"x", static_cast<char16_t *>(nullptr)), nullptr);
}

TEST(Ustr, Comparisons) {
  // Null on either side gives -1, so the sign is no ordering: swapping the arguments does not flip
  // it. Code that sorts must keep nulls out.
  EXPECT_EQ(ustrcmp(nullptr, u"a"), -1);
  EXPECT_EQ(ustrcmp(u"a", nullptr), -1);
  EXPECT_EQ(ustrcmp(u"abc", u"abc"), 0);
  EXPECT_LT(ustrcmp(u"ab", u"abc"), 0);
  // The result is the plain difference, 65535 - 97 = 65438. Read as signed 16-bit units it would
  // be -1 - 97 = -98 and reverse the order.
  EXPECT_EQ(ustrcmp(u"\uFFFF", u"a"), 0xFFFF - 'a');  // units compare unsigned
  // A count of 0 is decided before the null check; with a count of 1 the same null gives -1.
  EXPECT_EQ(ustrncmp(nullptr, nullptr, 0), 0);
  EXPECT_EQ(ustrncmp(nullptr, u"a", 1), -1);
  EXPECT_EQ(ustrncmp(u"abcx", u"abcy", 3), 0);
  EXPECT_EQ(ustrcmpchar(u"\u00E9", "\xE9"), 0);
  // 0x100 is compared whole, 256 against 255. Cut to eight bits it would be 0 and rank below.
  EXPECT_GT(ustrcmpchar(u"\u0100", "\xFF"), 0);
  EXPECT_EQ(ustrcmpchar(nullptr, "a"), -1);
  EXPECT_EQ(ustrncmpchar(u"abX", "abY", 2), 0);
  EXPECT_LT(ustrncmpchar(u"abX", "abY", 3), 0);
}

TEST(Ustr, CaseInsensitiveComparisons) {
  EXPECT_EQ(ustrcasecmp(u"\u00C9", u"\u00E9"), 0);
  EXPECT_EQ(ustrcasecmp(u"\u0100", u"\u0101"), 0);
  // Folding covers Latin letters such as U+0100 but not Greek, so capital and small alpha stay
  // different.
  EXPECT_NE(ustrcasecmp(u"\u0391", u"\u03B1"), 0);
  EXPECT_EQ(ustrcasecmp(u"Hello", u"hELLO"), 0);
  // The difference is taken after folding: 98 - 99 = -1. Unfolded it would be 98 - 67 = 31, with
  // the opposite sign.
  EXPECT_EQ(ustrcasecmp(u"ab", u"AC"), 'b' - 'c');
  EXPECT_EQ(ustrncasecmp(nullptr, nullptr, 0), 0);
  EXPECT_EQ(ustrncasecmp(u"abX", u"ABy", 2), 0);
  // Against bytes: the result is unfolded, and a unit from U+0180 up decides at once.
  EXPECT_EQ(ustrcasecmpchar(u"\u00C9T\u00C9", "\xE9t\xE9"), 0);
  // Gives 66 - 99 = -33, whereas the counted variant below returns the folded 98 - 99 = -1. Only
  // the sign can be compared between the two.
  EXPECT_EQ(ustrcasecmpchar(u"B", "c"), 'B' - 'c');
  EXPECT_EQ(ustrcasecmpchar(u"\u0391", "a"), 0x391 - 'a');
  EXPECT_LT(ustrcasecmpchar(u"ab", "abc"), 0);
  EXPECT_EQ(ustrncasecmpchar(u"B", "c", 1), 'b' - 'c');
  EXPECT_EQ(ustrncasecmpchar(u"ABz", "abq", 2), 0);
  // U+0178 is the capital of the byte 0xFF although it lies outside Latin-1, so the unit has to be
  // folded before it is compared with a byte.
  EXPECT_EQ(ustrncasecmpchar(u"\u0178", "\xFF", 1), 0);
}

TEST(Ustr, Searching) {
  const char16_t *s = u"banana";
  EXPECT_EQ(ustrchr(s, u'n'), s + 2);
  EXPECT_EQ(ustrrchr(s, u'n'), s + 4);
  // The terminator is not searched for, unlike in strchr, so this is no way to find the end of a
  // string.
  EXPECT_EQ(ustrchr(s, 0), nullptr);
  EXPECT_EQ(ustrrchr(s, 0), nullptr);
  EXPECT_EQ(ustrchr(s, u'z'), nullptr);
  EXPECT_EQ(ustrnchr(s, u'n', 3), s + 2);
  // The window of two units holds only b and a; the first n is at index 2, just outside.
  EXPECT_EQ(ustrnchr(s, u'n', 2), nullptr);
  EXPECT_EQ(ustrnchr(s, u'b', 0), nullptr);
  EXPECT_EQ(ustrnchr(u"ab", u'z', 50), nullptr);  // stops at the terminator
  EXPECT_EQ(ustrstr(s, u""), s);
  EXPECT_EQ(ustrstr(u"", u"a"), nullptr);
  EXPECT_EQ(ustrstr(s, u"nan"), s + 2);
  EXPECT_EQ(ustrstr(s, u"nab"), nullptr);
  // The text runs out before the pattern does, so the search has to stop at the terminator and not
  // match on the common start.
  EXPECT_EQ(ustrstr(s, u"bananas"), nullptr);
  const char16_t *e = u"caf\u00E9 au lait";
  EXPECT_EQ(ustrstrchar(e, "\xE9 a"), e + 3);
  EXPECT_EQ(ustrstrchar(e, ""), e);
  EXPECT_EQ(ustrstrchar(e, "lait!"), nullptr);
  EXPECT_EQ(ustrcasestrchar(e, "\xC9 AU"), e + 3);
  EXPECT_EQ(ustrcasestrchar(e, "LAIT"), e + 8);
  EXPECT_EQ(ustrcasestrchar(e, "laits"), nullptr);
  // The position in the text decides, not the order of the set.
  EXPECT_EQ(ustrpbrkchar(e, "x\xE9"), e + 3);
  EXPECT_EQ(ustrpbrkchar(e, "xyz"), nullptr);
  char16_t mutableText[] = u"abc";
  // Compiles only if searching writable text gives a writable pointer; the store below then
  // changes the array itself.
  char16_t *found = ustrchr(mutableText, u'b');
  *found = u'B';
  EXPECT_EQ(std::u16string(mutableText), u"aBc");
}

TEST(Ustr, CaseInPlace) {
  // Lowering and raising again does not restore this text. U+0178 lowers to U+00FF, and both come
  // back as U+0178; U+0130 lowers to a plain i and comes back as a plain I. The Greek U+0391 is
  // untouched both ways.
  char16_t s[] = u"Ab\u00C9\u00FF\u0178\u0130\u0391z";
  EXPECT_EQ(ustrtolower(s), 0);
  EXPECT_EQ(std::u16string(s), u"ab\u00E9\u00FF\u00FFi\u0391z");
  EXPECT_EQ(ustrtoupper(s), 0);
  EXPECT_EQ(std::u16string(s), u"AB\u00C9\u0178\u0178I\u0391Z");
  EXPECT_EQ(utolower(u'Q'), u'q');
  // The single-unit functions handle ASCII only: U+00C9 stays as it is here, though ustrtolower
  // changes it.
  EXPECT_EQ(utolower(0xC9), 0xC9);
  EXPECT_EQ(utoupper(u'q'), u'Q');
  EXPECT_EQ(utoupper(0xE9), 0xE9);
  EXPECT_EQ(uisupper(u'A'), 1);
  EXPECT_EQ(uisupper(u'a'), 0);
  EXPECT_EQ(uisupper(0xC9), 0);
  EXPECT_EQ(uislower(u'a'), 1);
  EXPECT_EQ(uislower(0xE9), 0);
}

TEST(Ustr, Capitalize) {
  struct Case {
    const char16_t *in, *out;
  };
  // A letter is raised at the start and after a space or hyphen, but not after an ASCII letter, a
  // digit or either kind of apostrophe. A letter outside ASCII does not count as part of a word
  // for the one that follows: in the second row t comes after U+00E9 and is raised.
  const Case cases[] = {
      {u"o'neil's dog", u"O'neil's Dog"},
      {u"l\u2019\u00E9t\u00E9", u"L\u2019\u00E9T\u00E9"},
      {u"\u00E9lan", u"\u00C9Lan"},
      {u"a1b c-d", u"A1b C-D"},
      {u"", u""},
      {u" x\u0391y", u" X\u0391Y"},
  };
  for (const Case &c : cases) {
    // The function writes in place, so it gets a copy and not the literal.
    std::u16string s(c.in);
    EXPECT_EQ(ustrtocapitalize(s.data()), 0);
    EXPECT_EQ(s, c.out);
  }
}

TEST(Ustr, ReverseAndNumbers) {
  char16_t s[] = u"abcd";
  // Only the first three units turn round: abc becomes cba and d keeps its place. The counts 1 and
  // -3 below change nothing.
  ustrnreverse(s, 3);
  EXPECT_EQ(std::u16string(s), u"cbad");
  ustrnreverse(s, 1);
  ustrnreverse(s, -3);
  EXPECT_EQ(std::u16string(s), u"cbad");
  EXPECT_EQ(utol(u"  +17x"), 17);
  EXPECT_EQ(utol(u"abc"), 0);
  EXPECT_EQ(utol(u"\t\n-42"), -42);
  EXPECT_EQ(utol(u"4294967297"), 1);  // wraps modulo 2^32
  EXPECT_EQ(utol(u"\u00A0"
                 u"5"),
            0);  // no-break space is not white space in UTF-16
  // One sign is accepted; the second ends the number before a digit is seen.
  EXPECT_EQ(utol(u"+-3"), 0);
  // Room for the longest result: a minus sign, 32 binary digits for INT_MIN and the terminator.
  char16_t buf[34];
  EXPECT_EQ(uitoa(-255, buf, 16), buf);
  EXPECT_EQ(std::u16string(buf), u"-ff");
  uitoa(INT_MIN, buf, 2);
  EXPECT_EQ(std::u16string(buf, 33), u"-10000000000000000000000000000000");
}

// The observer is a plain function that receives only the text, so it collects into a variable
// outside the test.
std::string seen;
void record(const char *text) { seen += text; }

TEST(UstrPrint, FormattedOutput) {
  char buf[8];
  // %S takes UTF-16 text and writes it as Latin-1, one byte per unit here: k, 0xE9, =, 4 and 2
  // make 5.
  EXPECT_EQ(usnprintfchar(buf, sizeof buf, "%S=%d", u"k\u00E9", 42), 5);
  EXPECT_STREQ(buf, "k\xE9=42");
  // With no buffer the text is only measured.
  EXPECT_EQ(usnprintfchar(nullptr, 1, "%s", "measured"), 8);
  // Cut text returns the buffer size 4, not the full length 8 that snprintf would report. Three
  // characters and the terminator are stored.
  EXPECT_EQ(usnprintfchar(buf, 4, "%s", "cut here"), 4);
  EXPECT_STREQ(buf, "cut");

  seen.clear();
  pal_debug::setObserver(record);
  EXPECT_EQ(uprintfchar("to the %s %d", "channel", 1), 16);
  EXPECT_EQ(ufprintfchar(stdout, "|out"), 4);
  EXPECT_EQ(ufprintfchar(stderr, "|err"), 4);
  // Without a file the text still reaches the observer and is still counted.
  EXPECT_EQ(ufprintfchar(nullptr, "|none"), 5);
  pal_debug::setObserver(nullptr);
  EXPECT_EQ(seen, "to the channel 1|out|err|none");
}

TEST(UstrPrint, FilesGetEveryWindow) {
  FILE *file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  std::string text(1300, 'q');
  EXPECT_EQ(ufprintfchar(file, "%s.", text.c_str()), 1301);
  std::rewind(file);
  // Larger than the 1301 bytes expected, so surplus output would be read too and fail the
  // comparison.
  std::string back(2000, '\0');
  back.resize(std::fread(back.data(), 1, back.size(), file));
  std::fclose(file);
  EXPECT_EQ(back, text + ".");
}

// Ignores its argument, which lets the test pass null. The two bytes hold the star and its
// terminator.
char *star(const void *) {
  char *out = static_cast<char *>(Pal_Mem_malloc(2));
  if (out != nullptr) std::memcpy(out, "*", 2);
  return out;
}

TEST(UstrPrint, FormatHandlers) {
  ASSERT_EQ(Ustring_addFormatHandler('Z', star), 1);
  EXPECT_EQ(Ustring_addFormatHandler('Z', star), 0);
  char buf[16];
  usnprintfchar(buf, sizeof buf, "[%Z]", static_cast<void *>(nullptr));
  EXPECT_STREQ(buf, "[*]");
  // Registration lasts beyond a single print call, so it is undone here. After that an unknown
  // conversion is copied as written, and the call below passes no argument for it.
  Ustring_removeFormatHandler('Z', star);
  usnprintfchar(buf, sizeof buf, "[%Z]");
  EXPECT_STREQ(buf, "[%Z]");
}

TEST(Ustring, EightBitCopies) {
  EXPECT_EQ(Ustring_strdup(nullptr), nullptr);
  EXPECT_EQ(Owned<char>(Ustring_strdup("abc")).str(), "abc");
  EXPECT_EQ(Owned<char>(Ustring_strndup("abcdef", 4)).str(), "abcd");
  EXPECT_EQ(Owned<char>(Ustring_strndup("ab", 10)).str(), "ab");
  EXPECT_EQ(Owned<char>(Ustring_strndup("ab", -1)).str(), "");
  // Exactly n units, through a 0 unit.
  const char16_t units[] = {u'a', 0, 0x1E9, u'b', 0};
  Owned<char> low(Ustring_strndup_u(units, 4));
  // Five bytes are compared: the four units and an added terminator. 0x1E9 is cut to its low byte
  // 0xE9. The literal is split because b is a hex digit and would otherwise join the escape.
  EXPECT_EQ(std::string(low.p, 5), std::string("a\0\xE9"
                                               "b\0",
                                               5));
  // Here a unit above 0xFF becomes a question mark, whereas Ustring_strndup_u keeps its low byte.
  EXPECT_EQ(Owned<char>(Ustring_dupUnicodeToLatin1(u"\u00E9\u0100z")).str(), "\xE9?z");
  EXPECT_EQ(Owned<char16_t>(Ustring_dupLatin1ToUnicode("\xE9t\xE9")).str(), u"\u00E9t\u00E9");
  EXPECT_EQ(Owned<char>(Ustring_strconcat("a", "", "bc", static_cast<char *>(nullptr))).str(), "abc");
  EXPECT_EQ(Ustring_strconcat(nullptr, "x", static_cast<char *>(nullptr)), nullptr);
}

TEST(Ustring, AppendGrowsTheHeapString) {
  char16_t *s = Ustring_append(nullptr, u"ab");
  ASSERT_NE(s, nullptr);
  // The returned pointer replaces the old one; after a successful append only the new value is
  // used.
  s = Ustring_append(s, u"cd");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(Ustring_append(s, nullptr), nullptr);  // s stays the caller's, unchanged
  EXPECT_EQ(std::u16string(s), u"abcd");
  // A null byte string leaves s in place and returns it, whereas Ustring_append answers a null
  // with null.
  EXPECT_EQ(Ustring_appendChar(s, nullptr), s);
  s = Ustring_appendChar(s, "\xE9!");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(std::u16string(s), u"abcd\u00E9!");
  Pal_Mem_free(s);
}

TEST(Ustring, ConcatStrings) {
  const char16_t *parts[] = {u"a", nullptr, u"bc"};
  // A null part counts as empty but keeps its separators, which gives two in a row.
  EXPECT_EQ(Owned<char16_t>(Ustring_concatStrings(parts, u", ", 3)).str(), u"a, , bc");
  EXPECT_EQ(Owned<char16_t>(Ustring_concatStrings(parts, nullptr, 3)).str(), u"abc");
  EXPECT_EQ(Owned<char16_t>(Ustring_concatStrings(parts, u"-", 1)).str(), u"a");
  Owned<char16_t> empty(Ustring_concatStrings(parts, u"-", 0));
  ASSERT_NE(empty.p, nullptr);
  EXPECT_EQ(empty.p[0], 0);
  EXPECT_EQ(Owned<char16_t>(Ustring_concatStrings(nullptr, u"-", -2)).str(), u"");
}

TEST(Ustring, EightBitComparisonAndSearch) {
  // Counts the leading units both strings share: a and b agree, c and x do not.
  EXPECT_EQ(Ustring_cmpHead(u"abcd", u"abxy"), 2u);
  EXPECT_EQ(Ustring_cmpHead(u"ab", u"ab"), 2u);
  EXPECT_EQ(Ustring_cmpHead(u"", u"ab"), 0u);
  EXPECT_EQ(Ustring_strcasecmp("abc", "ABC"), 0);
  EXPECT_EQ(Ustring_strcasecmp("\xC9t\xC9", "\xE9T\xE9"), 0);  // Latin-1 folds here
  EXPECT_EQ(Ustring_strcasecmp("zz", "aaa"), -1);              // shorter first, whatever the letters
  // The difference in length, 4 - 1, comes back before any letter is compared, so this order is
  // not alphabetical.
  EXPECT_EQ(Ustring_strcasecmp("aaaa", "b"), 3);
  EXPECT_LT(Ustring_strcasecmp("abc", "abd"), 0);
  EXPECT_EQ(Ustring_strncasecmp("ABCx", "abcy", 3), 0);
  // The ended string counts as a 0 byte, so the result is 0 - 98.
  EXPECT_EQ(Ustring_strncasecmp("a", "ab", 5), -'b');
  EXPECT_EQ(Ustring_strncasecmp("\xFF", "a", 1), 0xFF - 'a');  // unsigned bytes
  const char *s = "hello";
  // l at index 2 comes before o at index 4, although o stands first in the set.
  EXPECT_EQ(Ustring_strpbrk(s, "ol"), s + 2);
  EXPECT_EQ(Ustring_strpbrk(s, "xyz"), nullptr);
  EXPECT_EQ(Ustring_strpbrk(s, ""), nullptr);
  EXPECT_EQ(Ustring_strpbrk("", "a"), nullptr);
}

TEST(Ustring, ReverseAndStrip) {
  char s[] = "abcde";
  Ustring_strreverse(s);
  EXPECT_STREQ(s, "edcba");
  Ustring_strnreverse(s, 2);
  EXPECT_STREQ(s, "decba");
  Ustring_strnreverse(s, 1);
  EXPECT_STREQ(s, "decba");
  char empty[] = "";
  Ustring_strreverse(empty);
  char16_t buf[] = u"a-b--c-";
  // Only the first six units are read: a, b and c move to the front and 3 is the new length. The
  // caller has to cut the text itself, because units 3 to 6 keep their old contents.
  EXPECT_EQ(Ustring_stripChar(buf, 6, u'-'), 3u);
  EXPECT_EQ(std::u16string(buf, 7), u"abc--c-");  // no terminator written; the rest stays
}

}  // namespace
