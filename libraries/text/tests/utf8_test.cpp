// UTF-8 and UTF-16 code points, the conversions between them and comparison with UTF-8.
#include "text/utf8.h"

#include "pal/mem.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One reader case: the input bytes, the code point expected from them and the number of bytes the
// reader has to step over.
struct Utf8Read {
  const char *bytes;
  uint32_t cp;
  size_t used;
};

TEST(Utf8Reader, ReadsOneCodePoint) {
  // A broken sequence uses up one byte, so the "A" after a lone 0xC3 is still there to read, while
  // a complete sequence with a forbidden value is skipped whole. Stray bytes such as 0x80 and 0xFF
  // read as their own value. Some literals are split because "A" is a hex digit and would
  // otherwise join the escape before it.
  const Utf8Read cases[] = {
      {"\xC3\xA9", 0xE9, 2},
      {"\xC3"
       "A",
       0xFFFD, 1},
      {"\xE9"
       "A",
       0xFFFD, 1},
      {"\x80", 0x80, 1},
      {"\xFF", 0xFF, 1},
      {"\xED\xA0\x80", 0xFFFD, 3},
      {"\xF4\x90\x80\x80", 0xFFFD, 4},
      {"\xF0\x9F\x98\x80", 0x1F600, 4},
      {"", 0, 1},
      // Overlong forms are invalid, whatever value they spell.
      {"\xC0\x80", 0xFFFD, 2},
      {"\xC0\xAF", 0xFFFD, 2},
      {"\xC1\xBF", 0xFFFD, 2},
      {"\xE0\x80\x80", 0xFFFD, 3},
      {"\xE0\x9F\xBF", 0xFFFD, 3},
      {"\xF0\x80\x80\x80", 0xFFFD, 4},
      {"\xF0\x8F\xBF\xBF", 0xFFFD, 4},
      {"\xC2\x80", 0x80, 2},
      {"\xE0\xA0\x80", 0x800, 3},
      {"\xF0\x90\x80\x80", 0x10000, 4},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
      {"\xF5\x80\x80\x80", 0xFFFD, 4},
      {"\xED\xBF\xBF", 0xFFFD, 3},
      {"\xE2\x82", 0xFFFD, 1},
      {"A", 0x41, 1},
  };
  for (const Utf8Read &c : cases) {
    // No case expects 12345, so an output that was never written shows up.
    uint32_t cp = 12345;
    const char *next = Ustring_getUtf32FromUtf8(c.bytes, &cp);
    EXPECT_EQ(cp, c.cp) << c.bytes;
    // For the empty string this is 1: the reader steps over the terminator, so a loop has to stop
    // on code point 0.
    EXPECT_EQ(static_cast<size_t>(next - c.bytes), c.used) << c.bytes;
  }
}

TEST(Utf16Reader, PairsAndRangeEnds) {
  const char16_t text[] = {u'a', 0xD83D, 0xDE00, 0xDC00, 0xD800, u'b', 0xD83D, 0};
  const char16_t *p = text;
  uint32_t cp = 0;
  const char16_t *end = text + 7;
  // The five reads use six units: 0xD83D and 0xDE00 combine to 0x1F600, and the high surrogate
  // before "b" gives U+FFFD without swallowing the "b".
  uint32_t want[] = {u'a', 0x1F600, 0xFFFD, 0xFFFD, u'b'};
  for (uint32_t w : want) {
    // Here 0 means success and 1 that nothing could be read, the reverse of the decimal parsers'
    // results.
    ASSERT_EQ(Ustring_getUtf32(&p, &cp, end), 0);
    EXPECT_EQ(cp, w);
  }
  // A high surrogate as the last unit of the range is not read.
  EXPECT_EQ(Ustring_getUtf32(&p, &cp, end), 1);
  // A failed read leaves the cursor where it was, on the unpaired surrogate.
  EXPECT_EQ(p, text + 6);
  // Without an end it pairs with the terminator and reads as U+FFFD.
  EXPECT_EQ(Ustring_getUtf32(&p, &cp, nullptr), 0);
  EXPECT_EQ(cp, 0xFFFDu);
  p = text + 7;
  EXPECT_EQ(Ustring_getUtf32(&p, &cp, end), 1);
}

TEST(Utf16Writer, ReplacesWhatIsNotACharacterAndChecksRoom) {
  char16_t buf[4] = {};
  char16_t *p = buf;
  // U+10FFFF is a noncharacter, so the writer replaces it, although the UTF-8 reader returns it
  // unchanged.
  ASSERT_EQ(Ustring_putUtf32(&p, 0x10FFFF, buf + 4), 0);
  EXPECT_EQ(buf[0], 0xFFFD);
  ASSERT_EQ(Ustring_putUtf32(&p, 0xDC00, buf + 4), 0);
  EXPECT_EQ(buf[1], 0xFFFD);
  ASSERT_EQ(Ustring_putUtf32(&p, 0x1F600, buf + 4), 0);
  EXPECT_EQ(buf[2], 0xD83D);
  EXPECT_EQ(buf[3], 0xDE00);
  // Two replacements and one pair have filled all four units.
  EXPECT_EQ(Ustring_putUtf32(&p, u'a', buf + 4), 1);
  p = buf + 3;
  // One unit is free but a pair needs two, so the write is refused and the cursor stays put.
  EXPECT_EQ(Ustring_putUtf32(&p, 0x1F600, buf + 4), 1);
  EXPECT_EQ(p, buf + 3);
}

TEST(Utf8Compare, CodePointByCodePoint) {
  EXPECT_EQ(ustrcmputf8(u"caf\u00E9", "caf\xC3\xA9"), 0);
  EXPECT_LT(ustrcmputf8(u"abc", "abd"), 0);
  // By UTF-16 units 0xD83D would sort below 0xFFFD; by code points 0x1F600 is the greater.
  EXPECT_GT(ustrcmputf8(u"\U0001F600", "\xEF\xBF\xBD"), 0);
  EXPECT_EQ(ustrncmputf8(u"abc", "abd", 2), 0);
  // A limit of 0 doesn't make the texts equal: the difference at the third character is still
  // reported.
  EXPECT_LT(ustrncmputf8(u"abc", "abd", 0), 0);
  EXPECT_LT(ustrcmputf8(u"ab", "abc"), 0);
  EXPECT_GT(ustrcmputf8(u"abc", "ab"), 0);
  // A null on either side gives -1, so swapping the arguments doesn't flip the sign.
  EXPECT_EQ(ustrcmputf8(nullptr, "a"), -1);
  EXPECT_EQ(ustrcmputf8(u"a", nullptr), -1);
}

std::string toUtf8(const std::u16string &s) {
  // The length is passed explicitly, so the conversion covers exactly the units of the string.
  char *p = Ustring_unicodeNToUtf8(s.data(), s.size());
  std::string out = p != nullptr ? p : "(null)";
  Pal_Mem_free(p);
  return out;
}

// Text that is plain ASCII throughout and text that leaves it at its start, middle or end encode alike.
TEST(Utf8Encode, EncodesPlainAsciiAndTextThatLeavesItAnywhere) {
  // 0x7F is the last code point that takes one byte and 0x80 the first that takes two. The literal
  // before "cd" is split because both letters are hex digits.
  const struct {
    std::u16string text;
    const char *utf8;
  } cases[] = {
      {u"", ""},
      {u"a", "a"},
      {u"/usr/share/fonts/DejaVuSans.ttf", "/usr/share/fonts/DejaVuSans.ttf"},
      {u"\x7F~", "\x7F~"},
      {u"\u0080", "\xC2\x80"},
      {u"\u00E9t\u00E9", "\xC3\xA9t\xC3\xA9"},
      {u"caf\u00E9", "caf\xC3\xA9"},
      {u"ab\u20ACcd", "ab\xE2\x82\xAC" "cd"},
  };
  for (const auto &c : cases) EXPECT_EQ(toUtf8(c.text), c.utf8) << c.utf8;
  const char16_t cut[] = u"abc\u00E9";
  char *prefix = Ustring_unicodeNToUtf8(cut, 2);  // only the first units count
  EXPECT_STREQ(prefix, "ab");
  Pal_Mem_free(prefix);
}

TEST(Utf8Encode, UnpairedSurrogatesBecomeTheReplacementCharacter) {
  EXPECT_EQ(toUtf8(u"A\xD800"
                   u"B"),
            "A\xEF\xBF\xBD"
            "B");
  EXPECT_EQ(toUtf8(u"\xDC00"), "\xEF\xBF\xBD");
  EXPECT_EQ(toUtf8(u"\U0001F600"), "\xF0\x9F\x98\x80");
  // Cutting a pair leaves its high half unpaired.
  const char16_t pair[] = {0xD83D, 0xDE00, 0};
  char *half = Ustring_unicodeNToUtf8(pair, 1);
  EXPECT_STREQ(half, "\xEF\xBF\xBD");
  Pal_Mem_free(half);
  EXPECT_EQ(Ustring_unicodeToUtf8(nullptr), nullptr);

  size_t utf8 = 0;
  size_t utf16 = 0;
  Ustring_calculateUtf8AndUnicodeSizes(u"a\u00E9\u20AC\U0001F600\xD800", &utf8, &utf16);
  // One to four bytes for the first four characters, 3 for the lone surrogate written as U+FFFD,
  // and 1 for the terminator.
  EXPECT_EQ(utf8, 1u + 2 + 3 + 4 + 3 + 1);
  // This size is in bytes: six units, two of them for the pair, plus a two-byte terminator.
  EXPECT_EQ(utf16, 2u * 6 + 2);
  EXPECT_EQ(Ustring_calculateUtf8Size(u"abc", 0), 1u);
  char buf[32];
  char *after = Ustring_copyUnicodeToUtf8(buf, u"\u00E9x");
  EXPECT_STREQ(buf, "\xC3\xA9x");
  // The returned pointer lies past the terminator: three bytes of text and the 0.
  EXPECT_EQ(after, buf + 4);
}

TEST(Utf8Encode, IntoABoundedBufferWholeCharactersOnly) {
  const char16_t *text = u"a\u00E9";
  char buf[8];
  const char16_t *cursor = text;
  // The whole text needs 1 + 2 bytes and a terminator, 4 in all. With 3, the two-byte character is
  // left out entirely and the cursor stops on it, so a caller can resume there.
  Ustring_copyUnicodeToUtf8N(buf, 3, &cursor, nullptr);
  EXPECT_STREQ(buf, "a");
  EXPECT_EQ(cursor, text + 1);
  cursor = text;
  char *after = Ustring_copyUnicodeToUtf8N(buf, 4, &cursor, nullptr);
  EXPECT_STREQ(buf, "a\xC3\xA9");
  EXPECT_EQ(cursor, text + 2);
  EXPECT_EQ(after, buf + 4);
  cursor = text;
  // Here the source end stops the copy after one unit, although the buffer has room for more.
  Ustring_copyUnicodeToUtf8N(buf, 8, &cursor, text + 1);
  EXPECT_STREQ(buf, "a");
}

std::u16string fromUtf8(const char *p8) {
  char16_t *p = Ustring_utf8ToUnicode(p8);
  std::u16string out = p != nullptr ? std::u16string(p) : u"(null)";
  Pal_Mem_free(p);
  return out;
}

// Invalid sequences and encoded replacement characters do not end the text.
TEST(Utf8Decode, InvalidSequencesBecomeTheReplacementCharacterAndDecodingGoesOn) {
  EXPECT_EQ(fromUtf8("ab\xC3"
                     "Acd"),
            u"ab\uFFFDAcd");
  EXPECT_EQ(fromUtf8("a\xEF\xBF\xBD"
                     "b"),
            u"a\uFFFDb");
  EXPECT_EQ(fromUtf8("\xF0\x9F\x98\x80"), u"\xD83D\xDE00");
  // The cut sequence uses up just 0xE2, and the leftover 0x82 is then read as a stray byte with
  // its own value.
  EXPECT_EQ(fromUtf8("x\xE2\x82"), u"x\uFFFD\u0082");
  // An overlong 0 is an invalid sequence like any other and does not end the text.
  EXPECT_EQ(fromUtf8("a\xC0\x80"
                     "b"),
            u"a\uFFFDb");
  EXPECT_EQ(fromUtf8("\xE0\x80\xAF\xF0\x80\x80\x80z"), u"\uFFFD\uFFFDz");
  // The length includes the terminator: "a", one U+FFFD, "b" and the 0 make 4.
  EXPECT_EQ(Ustring_getLengthOfUtf8AsUnicode("a\xC0\x80"
                                             "b"),
            4u);
  EXPECT_EQ(Ustring_utf8ToUnicode(nullptr), nullptr);
  // One unit for "a", two for the pair, one for the broken byte and one for the terminator.
  EXPECT_EQ(Ustring_getLengthOfUtf8AsUnicode("a\xF0\x9F\x98\x80\xC3"), 5u);
  char16_t buf[8];
  char16_t *after = Ustring_copyUtf8ToUnicode(buf, "\xC3\xA9\xFF");
  EXPECT_EQ(std::u16string(buf), u"\u00E9\u00FF");
  EXPECT_EQ(after, buf + 3);
}

}  // namespace
