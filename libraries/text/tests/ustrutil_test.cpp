// The string utilities: lists, extraction, CSS values, e-mail addresses, replacing, white space
// and offset maps, decimal parsing, escapes, dumps and marker texts.
#include "text/ustrutil.h"

#include "pal/mem.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Takes a new string from a utility and frees it.
std::u16string take(char16_t *s) {
  // The text is copied out before the buffer is freed. A null becomes the text "(null)", so an
  // unexpected null shows up as a readable mismatch instead of being passed to the string
  // constructor.
  std::u16string out = s != nullptr ? std::u16string(s) : u"(null)";
  Pal_Mem_free(s);
  return out;
}

std::string take(char *s) {
  std::string out = s != nullptr ? std::string(s) : "(null)";
  Pal_Mem_free(s);
  return out;
}

TEST(ElementLists, CountAddressAndEdit) {
  EXPECT_EQ(Ustring_elements(u"a,,b", u","), 3);
  // The count is one more than the number of separators, so even the empty text has one element,
  // an empty one. An empty separator or a null text gives 0 instead.
  EXPECT_EQ(Ustring_elements(u"", u","), 1);
  EXPECT_EQ(Ustring_elements(u"a,b", u""), 0);
  EXPECT_EQ(Ustring_elements(nullptr, u","), 0);
  EXPECT_EQ(Ustring_elements(u"a::b::c", u"::"), 3);
  EXPECT_EQ(Ustring_strElements("a,,b", ","), 3);
  EXPECT_EQ(Ustring_strElements("a", ""), 0);

  // An index outside the list is clamped: 5 reads the last of three elements and -1 the first. An
  // empty element comes back as a new empty string, while null is kept for the empty separator.
  EXPECT_EQ(take(Ustring_elementAt(u"a,b,c", u",", 5)), u"c");
  EXPECT_EQ(take(Ustring_elementAt(u"a,b,c", u",", -1)), u"a");
  EXPECT_EQ(take(Ustring_elementAt(u"a,,c", u",", 1)), u"");
  EXPECT_EQ(Ustring_elementAt(u"a", u"", 0), nullptr);

  EXPECT_EQ(take(Ustring_replaceAt(u"a,b,c", u"xy", u",", 1)), u"a,xy,c");
  // Replacing clamps in the same way, so index 9 hits the last element, "c".
  EXPECT_EQ(take(Ustring_replaceAt(u"a,b,c", u"z", u",", 9)), u"a,b,z");

  EXPECT_EQ(take(Ustring_insertAt(u"a", u"x", u",", 0)), u"x,a");
  // Index 1 equals the element count here, so the new element goes to the end, and larger indexes
  // do the same.
  EXPECT_EQ(take(Ustring_insertAt(u"a", u"x", u",", 1)), u"a,x");
  EXPECT_EQ(take(Ustring_insertAt(u"a", u"x", u",", 7)), u"a,x");
  // The empty text counts as one element above, yet inserting into it adds no separator: the
  // result is "x", not ",x".
  EXPECT_EQ(take(Ustring_insertAt(u"", u"x", u",", 3)), u"x");
  EXPECT_EQ(take(Ustring_insertAt(u"a,b", u"x", u",", 1)), u"a,x,b");

  // One neighbouring separator goes with the element, so neither end keeps a stray comma. Removing
  // the sole element leaves an empty string, and null comes back for a null list.
  EXPECT_EQ(take(Ustring_removeAt(u"a,b,c", u",", 1)), u"a,c");
  EXPECT_EQ(take(Ustring_removeAt(u"a,b,c", u",", 0)), u"b,c");
  EXPECT_EQ(take(Ustring_removeAt(u"a,b,c", u",", 2)), u"a,b");
  EXPECT_EQ(take(Ustring_removeAt(u"a", u",", 0)), u"");
  EXPECT_EQ(Ustring_removeAt(nullptr, u",", 0), nullptr);
}

TEST(KeywordLists, FindAndIndex) {
  const char list[] = "alpha\0beta\0gamma\0";  // the literal's own 0 ends the list
  EXPECT_EQ(Ustring_findString(list, "beta"), 1);
  // Whole entries have to match: "bet" is a mere prefix of "beta". An empty key is not found
  // either, although an empty entry ends the list.
  EXPECT_EQ(Ustring_findString(list, "bet"), -1);
  EXPECT_EQ(Ustring_findString(list, ""), -1);
  EXPECT_EQ(Ustring_findString(nullptr, "a"), -1);
  EXPECT_STREQ(Ustring_nthString(list, 2), "gamma");
  EXPECT_EQ(Ustring_nthString(list, 3), nullptr);
  EXPECT_EQ(Ustring_nthString(list, -1), nullptr);
  // Index 0 of an empty list gives the empty string, not null, so a caller can't take a non-null
  // result as proof that the list has entries.
  EXPECT_STREQ(Ustring_nthString("", 0), "");
  EXPECT_EQ(Ustring_nthString("", 1), nullptr);
}

TEST(Extraction, PieceBetweenMarkers) {
  int first = 0;
  int end = 0;
  char16_t *piece = nullptr;
  // "key=" fills offsets 0 to 3, so the piece starts at 4, and the five units of "value" put the
  // exclusive end at 9. The end marker is a set of characters: ";" alone stops the piece although
  // ";," never occurs in the text.
  ASSERT_EQ(Ustring_extract(u"key=value;rest", u"key=", u";,", &first, &end, &piece), 1);
  EXPECT_EQ(first, 4);
  EXPECT_EQ(end, 9);
  EXPECT_EQ(take(piece), u"value");
  // Null markers stand for the start and the end of the text, and outputs that aren't wanted may
  // be null.
  ASSERT_EQ(Ustring_extract(u"abc", nullptr, nullptr, nullptr, &end, nullptr), 1);
  EXPECT_EQ(end, 3);
  // The earlier piece has been freed by now, so the pointer is stale until this failing call
  // resets it to null and sets the start to -1.
  EXPECT_EQ(Ustring_extract(u"abc", u"x", nullptr, &first, &end, &piece), 0);
  EXPECT_EQ(first, -1);
  EXPECT_EQ(piece, nullptr);
  // The same text and markers succeeded above; with no output requested at all, the result is 0.
  EXPECT_EQ(Ustring_extract(u"abc", nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(Ustring_extract(nullptr, nullptr, nullptr, &first, nullptr, nullptr), 0);
  char *piece8 = nullptr;
  ASSERT_EQ(Ustring_strextract("<a href=x>", "href=", ">", &first, nullptr, &piece8), 1);
  EXPECT_EQ(first, 8);
  EXPECT_EQ(take(piece8), "x");
}

TEST(Extraction, CssPropertyValues) {
  const char *decls = "font-size: 12pt; color :red ;";
  EXPECT_EQ(take(Ustring_cssExtract(decls, "font-size")), "12pt");
  EXPECT_EQ(take(Ustring_cssExtract(decls, "color")), "red");
  // The property name has to match as a whole, so "size" isn't found inside "font-size".
  EXPECT_EQ(Ustring_cssExtract(decls, "size"), nullptr);
  // A value of nothing but blanks counts as absent and gives null, not an empty string.
  EXPECT_EQ(Ustring_cssExtract("color: ;", "color"), nullptr);
  EXPECT_EQ(Ustring_cssExtract("color red", "color"), nullptr);
  EXPECT_EQ(Ustring_cssExtract("color; width: 3px", "color"), nullptr);  // that colon is width's
  EXPECT_EQ(take(Ustring_cssExtract("a:1;b:  two words  ", "b")), "two words");
}

TEST(Extraction, EmailAddresses) {
  const char *s = "\"John Smith\" <john.smith@example.com>";
  const char *addr = nullptr;
  int addrLen = 0;
  const char *name = nullptr;
  int nameLen = 0;
  ASSERT_EQ(Ustring_strGetEmail(s, &addr, &addrLen, &name, &nameLen), 1);
  // Address and name are read by pointer and length, and nothing is freed here, unlike the strings
  // passed to take().
  EXPECT_EQ(std::string(addr, addrLen), "john.smith@example.com");
  EXPECT_EQ(std::string(name, nameLen), "John Smith");
  // Without an address the call returns 0 and clears the address pointer, but the name outputs are
  // still filled, with the whole text.
  EXPECT_EQ(Ustring_strGetEmail("no address here", &addr, &addrLen, &name, &nameLen), 0);
  EXPECT_EQ(addr, nullptr);
  EXPECT_EQ(std::string(name, nameLen), "no address here");
  EXPECT_EQ(Ustring_strGetEmail("@example.com", &addr, &addrLen, nullptr, nullptr), 0);
  EXPECT_EQ(Ustring_strGetEmail("", &addr, &addrLen, nullptr, nullptr), 0);
  // Each output may be left out by itself. With no name length requested, the test supplies 4, the
  // length of "mail".
  ASSERT_EQ(Ustring_strGetEmail("mail:a@b", &addr, &addrLen, &name, nullptr), 1);
  EXPECT_EQ(std::string(addr, addrLen), "a@b");
  EXPECT_EQ(std::string(name, 4), "mail");
}

TEST(Replacing, EveryOccurrence) {
  EXPECT_EQ(take(Ustring_replace(u"aXbXXc", u"X", u"--")), u"a--b----c");
  // Matches don't overlap: "aaaa" holds two of "aa", not three.
  EXPECT_EQ(take(Ustring_replace(u"aaaa", u"aa", u"b")), u"bb");
  // An empty search text matches nowhere, and the result is still a new string for the caller to
  // free.
  EXPECT_EQ(take(Ustring_replace(u"abc", u"", u"x")), u"abc");
  EXPECT_EQ(take(Ustring_replace(u"abc", u"b", u"")), u"ac");
  EXPECT_EQ(take(Ustring_strReplace("a.b.c", ".", "::")), "a::b::c");
  // The 8-bit version matches from the right: in "aaa" the last two letters become "b" and the
  // first stays. Matching from the left would give "ab".
  EXPECT_EQ(take(Ustring_strReplace("aaa", "aa", "b")), "ba");
}

TEST(WhiteSpace, TrimAndCollapse) {
  EXPECT_EQ(take(Ustring_strdupTrimWhitespace(u" \t a b \r\n")), u"a b");
  EXPECT_EQ(take(Ustring_strdupTrimWhitespace(u"\u00A0a")), u"\u00A0a");  // UTF-16: ASCII classes only
  // Here 0xA0 is trimmed as white space, unlike U+00A0 in the UTF-16 version. The text sits in a
  // local array and the result isn't freed.
  char buf[] = "  \xA0 x y \t";
  EXPECT_STREQ(Ustring_charTrimWhitespace(buf), "x y");
  EXPECT_EQ(take(Ustring_charStrdupTrimWhitespace("  z ")), "z");
  // The limit applies before trimming: the first 4 characters are " ab ", which leaves "ab".
  EXPECT_EQ(take(Ustring_charStrndupTrimWhitespace(" ab  cd", 4)), "ab");
  char quoted[] = "  ' quoted ' ";
  // Blanks are trimmed outside the quotes and again inside them once the pair is gone.
  EXPECT_STREQ(Ustring_charTrimQuotePairs(quoted), "quoted");
  char mixed[] = "'mixed\"";
  EXPECT_STREQ(Ustring_charTrimQuotePairs(mixed), "'mixed\"");
  char single[] = "\"";
  // A single quote can't serve as both ends of a pair, so it stays.
  EXPECT_STREQ(Ustring_charTrimQuotePairs(single), "\"");
  // The 12 units cover the whole text. Runs inside it shrink to one space and runs at the ends
  // vanish.
  EXPECT_EQ(take(Ustring_strndupStripWhitespace(u"  a \t b\n\nc  ", 12)), u"a b c");
  EXPECT_EQ(take(Ustring_strndupStripWhitespace(u"a  b", 0)), u"");
  // A limit beyond the text is harmless to the result, because reading ends at the terminator.
  EXPECT_EQ(take(Ustring_strndupStripWhitespace(u"a  b", 99)), u"a b");
  EXPECT_EQ(Ustring_strndupStripWhitespace(nullptr, 3), nullptr);
}

TEST(WhiteSpace, Counting) {
  EXPECT_EQ(Ustring_getSpaceCount("   x"), 3);
  EXPECT_EQ(Ustring_isOnlyWhitespace(" \r\n "), 1);
  EXPECT_EQ(Ustring_isOnlyWhitespace(""), 1);
  // A tab isn't white space for this check, although the trimming functions remove it.
  EXPECT_EQ(Ustring_isOnlyWhitespace(" \t"), 0);
  // Characters are counted, not line breaks, so "\r\n" adds 2 and the next "\n" makes 3.
  EXPECT_EQ(Ustring_getNewLineCount("\r\n\n x"), 3);
  int spaces = 0;
  EXPECT_EQ(Ustring_getWhitespaceCount("\r\n  \n x", &spaces), 6);
  EXPECT_EQ(spaces, 3);
  int skipped = 0;
  // The byte 0xE9 is 233 and comes back as a signed 8-bit value, 233 - 256 = -23, so comparing the
  // result with 0xE9 would fail.
  EXPECT_EQ(Ustring_getNextCharAfterWhitespace("  \xE9", &skipped), -23);
  EXPECT_EQ(skipped, 2);
}

TEST(WhiteSpace, OffsetMaps) {
  const char16_t *text = u"a  b";
  // Collapsed, the text is "a b": the letter b moves from offset 3 to 2, and the next check maps
  // it back.
  EXPECT_EQ(Ustring_getOffsetCompressed(text, 4, 3), 2);
  EXPECT_EQ(Ustring_getOffsetUncompressed(text, 4, 2), 3);
  EXPECT_EQ(Ustring_getOffsetCompressed(text, 4, 0), 0);
  // Just one unit is examined, so no run is collapsed and offset 5 comes back unchanged.
  EXPECT_EQ(Ustring_getOffsetCompressed(text, 1, 5), 5);
  EXPECT_EQ(Ustring_getOffsetUncompressed(text, 4, 1), 1);
  // An offset past the collapsed text is held at the last raw unit, 3; no text or a negative
  // offset gives -1.
  EXPECT_EQ(Ustring_getOffsetUncompressed(text, 4, 9), 3);
  EXPECT_EQ(Ustring_getOffsetUncompressed(text, 0, 1), -1);
  EXPECT_EQ(Ustring_getOffsetUncompressed(text, 4, -1), -1);
  // The maps undo each other on the first unit of every run.
  const char16_t *para = u"x \t\r\ny  z";
  // Collapsed, this is "x y z", so raw 5 maps to 2 and back to 5. Offsets 2, 3, 4 and 7 are left
  // out because they lie inside a run and have no collapsed offset of their own.
  for (int raw : {0, 1, 5, 6, 8}) {
    EXPECT_EQ(Ustring_getOffsetUncompressed(para, 9, Ustring_getOffsetCompressed(para, 9, raw)), raw) << raw;
  }
}

TEST(DecimalParsing, Ranges) {
  uint16_t u16 = 7;
  const char16_t *end = nullptr;
  const char16_t *s = u"65535";
  EXPECT_EQ(Ustring_strToU16(s, nullptr, &end, &u16), 1);
  EXPECT_EQ(u16, 65535);
  EXPECT_EQ(end, s + 5);
  s = u"65536";
  // The preset 7 shows that a failed parse leaves the output alone.
  u16 = 7;
  EXPECT_EQ(Ustring_strToU16(s, nullptr, &end, &u16), 0);
  EXPECT_EQ(u16, 7);
  // "6553" still fits and the last digit would take the value past 65535, so the end pointer stops
  // on that digit.
  EXPECT_EQ(end, s + 4);
  s = u"12a";
  EXPECT_EQ(Ustring_strToU16(s, nullptr, &end, &u16), 0);
  EXPECT_EQ(end, s + 2);
  // The second argument is an exclusive end: limited to two units, "12a" parses as 12, while an
  // empty range fails.
  EXPECT_EQ(Ustring_strToU16(s, s + 2, &end, &u16), 1);
  EXPECT_EQ(u16, 12);
  EXPECT_EQ(Ustring_strToU16(s, s, nullptr, &u16), 0);
  uint32_t u32 = 0;
  // The 32-bit parser wraps instead of rejecting: 4294967297 - 4294967296 = 1. A caller can't rely
  // on it to detect overflow as the 16-bit one does.
  EXPECT_EQ(Ustring_strToU32(u"4294967297", nullptr, nullptr, &u32), 1);
  EXPECT_EQ(u32, 1u);
  int32_t i32 = 0;
  EXPECT_EQ(Ustring_strTo32(u"-42", nullptr, nullptr, &i32), 1);
  EXPECT_EQ(i32, -42);
  EXPECT_EQ(Ustring_strTo32(u"-", nullptr, nullptr, &i32), 0);
  EXPECT_EQ(Ustring_strTo32(u"+1", nullptr, nullptr, &i32), 0);
}

TEST(Escapes, BackslashAndInsertedEscapes) {
  char s[] = "a\\\\b\\nc\\td\\re\\vf\\qg\\";
  Ustring_Backslash_unescape(s);
  // Known escapes are decoded in place. The unknown "\q" and the lone backslash at the end keep
  // their backslash.
  EXPECT_STREQ(s, "a\\b\nc\td\re\vf\\qg\\");
  EXPECT_EQ(take(Ustring_escapeAChar("a'b'", '\\', '\'')), "a\\'b\\'");
  // Null means that nothing needed escaping, so a caller has to go on using its own text.
  EXPECT_EQ(Ustring_escapeAChar("ab", '\\', '\''), nullptr);
  EXPECT_EQ(Ustring_escapeAChar("", '\\', '\''), nullptr);
  const char *text = "a\"b\\c";
  // The set is worked through in order: the backslash is doubled first, then the quote gets its
  // own, which no later step touches.
  EXPECT_EQ(take(Ustring_escapeString(text, '\\', "\\\"")), "a\\\"b\\\\c");
  // Escaping the quote first makes the backslash step escape the inserted backslash too.
  EXPECT_EQ(take(Ustring_escapeString(text, '\\', "\"\\")), "a\\\\\"b\\\\c");
  EXPECT_EQ(Ustring_escapeString("abc", '\\', "\"'"), nullptr);
  EXPECT_EQ(Ustring_escapeString(text, '\\', ""), nullptr);
}

TEST(Escapes, PercentDecoding) {
  struct Case {
    std::u16string in;
    std::u16string out;
  } cases[] = {
      {u"caf%C3%A9", u"caf\u00E9"},
      {u"%E2%82%AC", u"\u20AC"},
      {u"100%", u"100%"},
      {u"%zz", u"%zz"},
      {u"%00", u"%00"},
      {u"a%20b", u"a b"},
      {u"%c3%a9x", u"\u00E9x"},
      {u"x%C3", u"x"},
      {u"%C3y%A9", u"y\u00E9"},  // a literal does not end the sequence
      {u"%A9z", u"z"},           // a stray continuation byte is overwritten
      {u"plain", u"plain"},
      {u"a%F0%9F%98%80b", u"a\U0001F600b"},  // beyond the BMP: a surrogate pair
      {u"%F4%8F%BF%BF", u"\U0010FFFF"},
  };
  for (const Case &c : cases) {
    // Decoding overwrites the buffer, so each decoder starts from a fresh copy of the input.
    std::u16string buf = c.in;
    EXPECT_EQ(std::u16string(Ustring_unEscape(buf.data())), c.out);
    buf = c.in;
    EXPECT_EQ(std::u16string(Ustring_unEscapeLatin(buf.data())), c.out);
  }
  EXPECT_EQ(Ustring_unEscape(nullptr), nullptr);
  char s[] = "a%41%4a%zz%00b";
  // "%00" becomes a real terminator here and hides the "b", whereas the UTF-16 decoders leave
  // "%00" as literal text.
  EXPECT_STREQ(Ustring_strUnEscape(s), "aAJ%zz");
}

TEST(Escapes, PercentEncoding) {
  EXPECT_EQ(take(Ustring_dupEscape(u"a b c", u' ')), u"a%20b%20c");
  EXPECT_EQ(take(Ustring_dupEscape(u"\u0141", 0x0141)), u"%41");  // the low byte
  EXPECT_EQ(take(Ustring_dupEscapeMultiple(u"a/b?c", u"/?")), u"a%2Fb%3Fc");
  EXPECT_EQ(Ustring_dupEscapeMultiple(u"a", nullptr), nullptr);
  char16_t buf[8];
  char16_t *cursor = buf;
  // The cursor advances by the three units written, and the test puts the terminator there itself.
  Ustring_doEscape(&cursor, 0x3A);
  *cursor = 0;
  EXPECT_EQ(std::u16string(buf), u"%3A");
  const uint8_t bytes[] = {0x00, 0xAB, 0x7F};
  // Three bytes become six lowercase digits plus a terminator, 7 of the 8 units; the percent
  // escapes above use uppercase digits.
  Ustring_escapeBytesToUnicode(bytes, buf, 3);
  EXPECT_EQ(std::u16string(buf), u"00ab7f");
}

std::string dumpToString(const char16_t *s, char16_t quote, size_t n = SIZE_MAX) {
  FILE *f = std::tmpfile();
  if (f == nullptr) return "(no file)";
  // SIZE_MAX is the default that selects the dump without a length.
  if (n == SIZE_MAX) {
    Ustring_dump(f, s, quote);
  } else {
    Ustring_dumpN(f, s, n, quote);
  }
  // A stream has to be flushed or repositioned between writing and reading.
  std::fflush(f);
  std::rewind(f);
  std::string out;
  char chunk[256];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) out.append(chunk, got);
  std::fclose(f);
  return out;
}

TEST(Dumps, EscapesWhatIsNotPlainText) {
  // The brace is escaped itself, so a literal one can't be mistaken for the start of an escape.
  EXPECT_EQ(dumpToString(u"a{b", u'"'), "a{7B}b");
  EXPECT_EQ(dumpToString(u"\"x\"\u00E9\n", u'"'), "{22}x{22}{E9}{0A}");
  EXPECT_EQ(dumpToString(u"\u20AC", u'"'), "{20AC}");
  EXPECT_EQ(dumpToString(nullptr, u'"'), "(null)");
  EXPECT_EQ(dumpToString(u"abcdef", u'"', 3), "abc");
}

TEST(DisplayHelpers, MarkersAndTallCharacters) {
  EXPECT_EQ(std::u16string(Ustring_replacementFormattingCharacter(9)), u"\u2192");
  EXPECT_EQ(std::u16string(Ustring_replacementFormattingCharacter(12)).size(), 15u);
  EXPECT_EQ(std::u16string(Ustring_replacementFormattingCharacter(14)).size(), 17u);
  EXPECT_EQ(std::u16string(Ustring_replacementFormattingCharacter(0x2029)), u"\u00B6");
  EXPECT_EQ(Ustring_replacementFormattingCharacter(10), nullptr);
  EXPECT_EQ(Ustring_hasTallCharacters(u"ab\u05D0", 3), 1);
  // The length limits the search: the tall letter at index 2 lies outside the first two units.
  EXPECT_EQ(Ustring_hasTallCharacters(u"ab\u05D0", 2), 0);
  EXPECT_EQ(Ustring_hasTallCharacters(u"\uAC00", 1), 1);
  EXPECT_EQ(Ustring_hasTallCharacters(u"\u0E5C", 1), 0);
  EXPECT_EQ(Ustring_hasTallCharacters(nullptr, 4), 0);
}

}  // namespace
