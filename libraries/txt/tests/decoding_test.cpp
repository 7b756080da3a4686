// The decoder chosen once from the first block: byte-order marks, detection, the configured default and the
// windows-1252 fallback, characters cut by a block boundary, and tails that cannot be finished.
#include <gtest/gtest.h>

#include <string>

#include "txt_fixture.h"

namespace {

using txt_test::TxtTest;

// The em dash and the euro sign are bytes 0x97 and 0x80 in windows-1252. ISO-8859-1 has control
// codes there, so this text tells the two character sets apart.
const std::u16string kLatin = u"Caf\u00e9 cr\u00e8me, na\u00efve Stra\u00dfe \u2014 \u20ac5\n";
const std::u16string kJapanese =
    u"\u65e5\u672c\u8a9e\u306e\u30c6\u30ad\u30b9\u30c8\u3067\u3059\u3002\u3053\u308c\u306f\u6587\u5b57\u30b3\u30fc"
    u"\u30c9\u306e\u8a66\u9a13\u3067\u3059\u3002\n";
const std::u16string kKorean =
    u"\ud55c\uad6d\uc5b4 \ud14d\uc2a4\ud2b8\uc785\ub2c8\ub2e4. \ubb38\uc790 \uc778\ucf54\ub529 \uc2dc\ud5d8\uc785"
    u"\ub2c8\ub2e4.\n";

// The same text as kLatin, spelled out byte by byte, so the expected result does not rest on a
// converter. The Shift_JIS and EUC-KR strings below pair with kJapanese and kKorean in the same
// way.
const std::string kLatin1252 =
    "\x43\x61\x66\xE9\x20\x63\x72\xE8\x6D\x65\x2C\x20\x6E\x61\xEF\x76\x65\x20\x53\x74\x72\x61\xDF\x65\x20\x97\x20\x80"
    "\x35\x0A";
const std::string kShiftJis =
    "\x93\xFA\x96\x7B\x8C\xEA\x82\xCC\x83\x65\x83\x4C\x83\x58\x83\x67\x82\xC5\x82\xB7\x81\x42\x82\xB1\x82\xEA\x82\xCD"
    "\x95\xB6\x8E\x9A\x83\x52\x81\x5B\x83\x68\x82\xCC\x8E\x8E\x8C\xB1\x82\xC5\x82\xB7\x81\x42\x0A";
const std::string kEucKr =
    "\xC7\xD1\xB1\xB9\xBE\xEE\x20\xC5\xD8\xBD\xBA\xC6\xAE\xC0\xD4\xB4\xCF\xB4\xD9\x2E\x20\xB9\xAE\xC0\xDA\x20\xC0\xCE"
    "\xC4\xDA\xB5\xF9\x20\xBD\xC3\xC7\xE8\xC0\xD4\xB4\xCF\xB4\xD9\x2E\x0A";

// Writes each UTF-16 code unit as two bytes and adds no mark of its own. A caller that wants one
// puts U+FEFF in front of the text: it comes out as FF FE in little-endian order and as FE FF in
// big-endian order.
std::string utf16(const std::u16string &text, bool bigEndian) {
  std::string out;
  for (char16_t c : text) {
    char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
    // The braces matter: they make a string of these two characters, where parentheses would ask
    // for a count and a fill character.
    out += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
  }
  return out;
}

// Only a pointer is passed on, so the text must not hold U+0000, which would end it early.
std::string utf8(const std::u16string &text) { return qz_test::utf8(text.c_str()); }

class Decoding : public TxtTest {
 protected:
  // Imports the bytes as a whole file and answers the first section's text. ASSERT macros need a
  // void function, so a failed import is only recorded here; at(0) then throws if there is no
  // section, instead of reading past the vector.
  std::u16string textOf(const std::string &bytes) {
    EXPECT_EQ(import(bytes), 0);
    return sections().at(0).text;
  }
};

// The marks are in the input but not in the expected text, so each case also checks that a mark is
// dropped. The two short lines give detection far fewer bytes than the doubled strings above them.
TEST_F(Decoding, EachEncodingGivesTheSameText) {
  struct Case {
    const char *name;
    std::string bytes;
    std::u16string text;
  } cases[] = {
      {"UTF-8", utf8(kLatin), kLatin},
      {"UTF-8 with a mark", "\xEF\xBB\xBF" + utf8(kLatin), kLatin},
      {"UTF-16LE with a mark", utf16(u"\uFEFF" + kLatin, false), kLatin},
      {"UTF-16BE with a mark", utf16(u"\uFEFF" + kLatin, true), kLatin},
      {"windows-1252", kLatin1252, kLatin},
      // Lone high bytes before ASCII would pass as double-byte characters.
      {"windows-1252 with lone high bytes", "Manchester City,G\xF3rnik Zabrze,h\nMunich,Saint-\xC9tienne,h\n",
       u"Manchester City,G\u00f3rnik Zabrze,h\nMunich,Saint-\u00c9tienne,h\n"},
      {"Shift_JIS", kShiftJis + kShiftJis, kJapanese + kJapanese},
      {"EUC-KR", kEucKr + kEucKr, kKorean + kKorean},
      {"a short Shift_JIS line", "\x93\xFA\x96\x7B\x8C\xEA\x82\xCC\x83\x65\x83\x4C\x83\x58\x83\x67\n",
       u"\u65e5\u672c\u8a9e\u306e\u30c6\u30ad\u30b9\u30c8\n"},
      {"a short EUC-KR line", "\xC7\xD1\xB1\xB9\xBE\xEE\x20\xC5\xD8\xBD\xBA\xC6\xAE\n", u"\ud55c\uad6d\uc5b4 \ud14d\uc2a4\ud2b8\n"},
  };
  for (const Case &c : cases) EXPECT_EQ(textOf(c.bytes), c.text) << c.name;
}

TEST_F(Decoding, TheDefaultCharacterSetIsTheHintAndTheFallback) {
  setInt(Txt_AutoDetectKey, 0);
  struct Case {
    const char *charset;
    std::string bytes;
    std::u16string text;
  } cases[] = {
      {nullptr, "\xE9\x80", u"\u00e9\u20ac"},                  // unset: windows-1252
      {"no-such-charset", "\xE9\x80", u"\u00e9\u20ac"},        // unknown: windows-1252
      {"windows-1251", "\xC0\xE1", u"\u0410\u0431"},           // without detection the default decodes
      {"UTF-8", "caf\xC3\xA9", u"caf\u00e9"},
  };
  // The order of the cases counts: nothing in the loop clears the character set again, so the
  // unset case has to come first.
  for (const Case &c : cases) {
    if (c.charset != nullptr) setString(Txt_DefaultCharsetKey, c.charset);
    EXPECT_EQ(textOf(c.bytes), c.text) << (c.charset != nullptr ? c.charset : "unset");
  }
}

// The first block tells nothing when it is plain ASCII: the choice waits for the first block that does.
TEST_F(Decoding, AnAsciiFirstBlockLeavesTheChoiceToTheBlocksAfterIt) {
  // Two full blocks and 100 bytes more, so the first byte above 0x7F lies in the third block. On
  // one line the 8,292 letters take 97 lines of 86 characters, more than the 66 of a page, which
  // gives the on-demand load below a second page.
  const std::string ascii(2 * Txt_BlockSize + 100, 'a');
  struct Case {
    const char *name;
    std::string prefix;
    std::string encoded;
    std::u16string tail;
  } cases[] = {
      {"UTF-8", ascii, utf8(kLatin), kLatin},
      {"UTF-8 cut by a block boundary", std::string(3 * Txt_BlockSize - 1, 'a'), utf8(kLatin), kLatin},
      {"windows-1252", ascii, kLatin1252, kLatin},
      {"Shift_JIS", ascii, kShiftJis + kShiftJis, kJapanese + kJapanese},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = c.prefix + c.encoded;
    const std::u16string text = textOf(bytes);
    // Each prefix byte becomes one UTF-16 unit, so the prefix's byte count is also the index where
    // the tail starts. The size is asserted first because substr throws when its start lies past
    // the end.
    ASSERT_EQ(text.size(), c.prefix.size() + c.tail.size());
    EXPECT_EQ(text.find_first_not_of(u'a'), c.prefix.size());
    EXPECT_EQ(text.substr(c.prefix.size()), c.tail);
    // Pages built on demand decode the same way.
    ASSERT_EQ(import(bytes, true), 0);
    ASSERT_GT(parseContext()->pageCount, 1u);
    // The import has already built page 0; the loop builds the placeholders after it.
    for (int32_t p = 1; p < static_cast<int32_t>(parseContext()->pageCount); p++) ASSERT_EQ(translatePage(p), 0);
    std::u16string joined;
    for (const txt_test::Section &s : sections()) joined += s.text;
    // Compared inside EXPECT_TRUE, so a failure prints the short message and not two texts of
    // thousands of characters.
    EXPECT_TRUE(joined == text) << "the pages differ from the whole text";
  }
}

TEST_F(Decoding, ACharacterCutByTheBlockBoundaryDecodesWhole) {
  // The euro sign is three bytes. After 4,094 letters two of them end the first block and one
  // starts the second; after 4,095 the split is one and two.
  for (size_t before : {4094u, 4095u}) {
    std::string bytes = std::string(before, 'a') + "\xE2\x82\xAC" + "b";
    std::u16string text = textOf(bytes);
    EXPECT_EQ(text.size(), before + 2) << before;
    EXPECT_EQ(text.substr(before), u"\u20acb") << before;
  }
  // UTF-16 keeps its byte order over the boundary.
  std::u16string long16(3000, u'\u00e9');
  // The mark and 3,000 units make 6,002 bytes, so the second block has no mark to go by. Read in
  // the other order, its E9 00 pairs would become U+E900.
  EXPECT_EQ(textOf(utf16(u"\uFEFF" + long16, false)), long16);
}

// In the first case the mark and 2,100 units fill 4,202 bytes, and the added "c" is half a unit in
// the second block. In the other, C3 opens a two-byte character that never ends. That literal is
// written in two pieces because the "ca" would otherwise be read as more digits of the escape
// \xBF.
TEST_F(Decoding, ATailThatCannotBeFinishedEndsInOneReplacement) {
  struct Case {
    const char *name;
    std::string bytes;
    std::u16string text;
  } cases[] = {
      {"odd UTF-16 past a block", utf16(u"\uFEFF" + std::u16string(2100, u'x'), false) + "c",
       std::u16string(2100, u'x') + u"\uFFFD"},
      {"cut UTF-8", "\xEF\xBB\xBF" "caf\xC3", u"caf\uFFFD"},
  };
  for (const Case &c : cases) EXPECT_EQ(textOf(c.bytes), c.text) << c.name;
  // Too short for the detector to take it as UTF-16, an odd file still converts.
  EXPECT_EQ(import(utf16(u"\uFEFFab", false) + "c"), 0);
}

}  // namespace
