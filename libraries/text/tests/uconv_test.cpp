// Encoding names, the Unicode and 8-bit conversion steps, the one-shot conversions and the
// filter table.
#include "text/uconv.h"
#include "uconv_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace qztest;

namespace {

// Looks names up in both character widths, then checks the two id-to-name functions, which use
// different spellings: id 33 is "windows-932" in one and "Shift_JIS" in the other.
TEST(UconvNames, CharsetLookups) {
  struct Case {
    const char *name;
    long status;
    Uconv_Encoding id;
  } cases[] = {
      {"shift_jis", 0, 33}, {"UTF-16LE", 0, 4},        {"iso-8859-8-i", 0, 22}, {"latin1", Uconv_Err_Unsupported, 0},
      {"GB2312", 0, 37},    {"ks_c_5601-1987", 0, 32}, {"x-euc-jp", 0, 35},     {"WINDOWS-1252", 0, 11},
  };
  for (const Case &c : cases) {
    // 99 is none of the expected ids, so a lookup that reports success without writing its result
    // is noticed. For a refused name the id is left unchecked.
    Uconv_Encoding id = 99;
    EXPECT_EQ(Uconv_checkEncodingChar(c.name, &id), c.status) << c.name;
    if (c.status == 0) {
      EXPECT_EQ(id, c.id) << c.name;
    }
    // Widening char by char is enough because the names are plain ASCII.
    std::u16string wide(c.name, c.name + std::char_traits<char>::length(c.name));
    id = 99;
    EXPECT_EQ(Uconv_checkEncoding(wide.c_str(), &id), c.status) << c.name;
    if (c.status == 0) {
      EXPECT_EQ(id, c.id) << c.name;
    }
  }
  EXPECT_STREQ(Uconv_getEncodingName(33), "windows-932");
  EXPECT_STREQ(Uconv_getEncodingName(22), "ISO-8859-8");
  EXPECT_STREQ(Uconv_getEncodingName(0), "ISO-8859-1");
  // Id 29 has no name here although the filter table does have a Macintosh decoder for it.
  EXPECT_STREQ(Uconv_getEncodingName(29), "unknown");
  EXPECT_STREQ(Uconv_getEncodingName(38), "unknown");
  EXPECT_EQ(std::u16string(Uconv_convertLocaleEncodingToString(36)), u"Big5");
  EXPECT_EQ(std::u16string(Uconv_convertLocaleEncodingToString(32)), u"WINDOWS-949");
  EXPECT_EQ(std::u16string(Uconv_convertLocaleEncodingToString(1)), u"WINDOWS-1252");
  EXPECT_EQ(std::u16string(Uconv_convertLocaleEncodingToString(33)), u"Shift_JIS");
  EXPECT_EQ(std::u16string(Uconv_convertLocaleEncodingToString(10)), u"WINDOWS-1251");
  // Ids 1, 11 and 29 cannot be told apart by this string: 1 and 29 give WINDOWS-1252, while
  // looking that name up gives 11.
  EXPECT_EQ(std::u16string(Uconv_convertLocaleEncodingToString(29)), u"WINDOWS-1252");
}

TEST(UconvOneShot, RefusesWhatHasNoConverter) {
  for (Uconv_Encoding id : {5u, 31u, 38u, 40u}) {
    // The address 1 is never read. It is there so that the check for null proves the refused call
    // cleared the caller's pointer.
    char16_t *out = reinterpret_cast<char16_t *>(1);
    EXPECT_EQ(Uconv_toUnicode("a", &out, id, nullptr), Uconv_Err_Unsupported) << id;
    EXPECT_EQ(out, nullptr);
  }
  char *bytes = reinterpret_cast<char *>(1);
  EXPECT_EQ(Uconv_fromUnicode(u"a", &bytes, 38, nullptr), Uconv_Err_Unsupported);
  EXPECT_EQ(bytes, nullptr);
  // Null sources are handled differently by direction: encoding and changing encodings report an
  // error, while decoding null succeeds with an allocated empty string that must be freed.
  EXPECT_EQ(Uconv_fromUnicode(nullptr, &bytes, 1, nullptr), Uconv_Err_NullUnicode);
  EXPECT_EQ(Uconv_changeEncoding(nullptr, 1, &bytes, 2, nullptr), Uconv_Err_NullSource);
  char16_t *out = nullptr;
  ASSERT_EQ(Uconv_toUnicode(nullptr, &out, 1, nullptr), 0);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out[0], 0);
  Pal_Mem_free(out);
}

// Runs without a context, as none of these ids needs a two-byte table. The UTF-16 rows show how
// broken pairs count: D83D followed by 0041 gives a single U+FFFD for both units, while a lone low
// surrogate DC00 gives U+FFFD and the 'A' after it is kept.
TEST(UconvOneShot, DecodingVectors) {
  struct Case {
    Uconv_Encoding id;
    // Inputs with 0 bytes need the explicit length, or the string would end at the first one. Some
    // literals are split in two so that a hex escape does not swallow the letter after it: "\xFEa"
    // would read as one escape.
    std::string bytes;
    std::u16string text;
  } cases[] = {
      {1,
       "\xEF\xBB\xBF"
       "A",
       u"\uFEFFA"},
      {1, "\xE2\x82\xAC", u"\u20AC"},
      {1, "\xF0\x9F\x98\x80", u"\U0001F600"},
      {1,
       "a\xC3"
       "Ab",
       u"a\uFFFDAb"},                      // a broken sequence gives way to the byte that broke it
      {1, "\xC0\xAF", u"\uFFFD"},          // overlong
      {1, "\xED\xA0\x80", u"\uFFFD"},      // surrogate
      {1, "\xF4\x90\x80\x80", u"\uFFFD"},  // above U+10FFFF
      {1, "\xF8\x88\x80\x80\x80", u"\uFFFD"},
      {1,
       "\x80\xFE"
       "a",
       u"\uFFFD\uFFFDa"},
      {1, "ab\xE2\x82", u"ab"},  // cut off by the end of the input: dropped
      {1,
       "\xE2"
       "A",
       u"\uFFFDA"},  // the byte that breaks a sequence is never lost
      {3, std::string("\xFE\xFF\x00\x41", 4), u"A"},
      {3, std::string("\xFE\xFF\xFE\xFF\x00\x41", 6), u"\uFEFFA"},
      {3, std::string("\xD8\x3D\xDE\x00", 4), u"\xD83D\xDE00"},
      {3, std::string("\xD8\x3D\x00\x41", 4), u"\uFFFD"},
      {3, std::string("\x00\x41\x00", 3), u"A"},
      {3, std::string("\xDC\x00\x00\x41", 4), u"\uFFFDA"},
      {4, std::string("\xFF\xFE\x41\x00", 4), u"A"},
      {4, std::string("\x3D\xD8\x00\xDE", 4), u"\xD83D\xDE00"},
      {0, "\xE9", u"\u00E9"},
      {11, "\x80\x81", u"\u20AC\uFFFD"},
  };
  for (const Case &c : cases) {
    long status = -1;
    std::u16string text = toUnicode(nullptr, c.id, c.bytes, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(hex(text), hex(c.text)) << "id " << c.id << " bytes " << hex(c.bytes);
  }
  // UTF-16 in machine order is copied unit for unit.
  char16_t units[] = {u'A', 0xD800, 0};
  // The length is 4 bytes, so the terminator is not part of the input, and the unpaired D800 comes
  // through unchanged instead of becoming U+FFFD.
  EXPECT_EQ(toUnicode(nullptr, 2, std::string(reinterpret_cast<char *>(units), 4)), std::u16string(u"A\xD800"));
}

// Compares the allocating call with the one that fills a caller's buffer. A character the target
// lacks becomes '?', and a lone surrogate depends on the target: '?' in the 8-bit sets, EF BF BD
// in UTF-8, and nothing when it ends a Shift_JIS text. The context supplies the tables for ids 33,
// 34 and 37.
TEST(UconvOneShot, EncodingVectors) {
  UconvContext ctx;
  struct Case {
    Uconv_Encoding id;
    std::u16string text;
    std::string bytes;
  } cases[] = {
      {11, u"\u20AC", "\x80"},
      {0, u"\u20AC", "?"},
      {0, u"\U0001F600x", "?x"},  // a pair is one character
      {0, u"a\xD800", "a?"},      // a high surrogate as the last unit
      {11, u"\uFFFD", "?"},       // the undefined bytes never stand for U+FFFD
      {9, u"\uFFFD\u0104", "?\xA5"},
      {1,
       u"\u00E9\xD800"
       u"b",
       "\xC3\xA9\xEF\xBF\xBD"
       "b"},
      {33, u"\u3042", "\x82\xA0"},
      {34, u"\u3042", "\x1B$B$\"\x1B(B"},
      {37, u"\U0001F600", "\x94\x39\xFC\x36"},
      {33, u"a\xD83D", "a"},  // the cut-off pair is left out
  };
  for (const Case &c : cases) {
    long status = -1;
    std::string bytes = fromUnicode(ctx.get(), c.id, c.text, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(hex(bytes), hex(c.bytes)) << "id " << c.id << " text " << hex(c.text);
    // Into a caller's buffer the same bytes, or nothing when it is smaller than the most the text can take.
    char buffer[64];
    // The fill is not 0, so the strlen below finds a terminator that the call itself wrote.
    std::memset(buffer, 0x55, sizeof buffer);
    ASSERT_EQ(Uconv_fromUnicodeNBuf(c.text.data(), c.text.size(), buffer, sizeof buffer, c.id, ctx.get()), 0);
    EXPECT_EQ(hex(std::string(buffer, std::strlen(buffer))), hex(c.bytes)) << "id " << c.id;
    std::memset(buffer, 0x55, sizeof buffer);
    // The capacity equals the number of units, which is too small even where the result would fit.
    // For id 33 and the text 'a' plus D83D the output is one byte and a terminator, exactly the 2
    // bytes offered, and it is still refused.
    EXPECT_EQ(Uconv_fromUnicodeNBuf(c.text.data(), c.text.size(), buffer, c.text.size(), c.id, ctx.get()),
              Uconv_Err_OutputFull);
    // The first byte is still the fill, so the size is checked before anything is written.
    EXPECT_EQ(static_cast<unsigned char>(buffer[0]), 0x55u);
  }
  char one[8];
  EXPECT_EQ(Uconv_fromUnicodeNBuf(nullptr, 0, one, sizeof one, 1, nullptr), Uconv_Err_NullUnicode);
  EXPECT_EQ(Uconv_fromUnicodeNBuf(u"a", 1, one, sizeof one, 38, nullptr), Uconv_Err_Unsupported);
  // The UTF-16 forms end with two 0 bytes.
  char *out = nullptr;
  ASSERT_EQ(Uconv_fromUnicode(u"A", &out, 3, nullptr), 0);
  // The length of 4 is given because the text begins with a 0 byte and the two terminating zeros
  // are to be compared as well.
  EXPECT_EQ(std::string(out, 4), std::string("\x00\x41\x00\x00", 4));
  Pal_Mem_free(out);
  // Id 5 works as a target and writes the low byte first, like id 4, though decoding from it is
  // refused.
  ASSERT_EQ(Uconv_fromUnicode(u"A", &out, 5, nullptr), 0);
  EXPECT_EQ(std::string(out, 4), std::string("\x41\x00\x00\x00", 4));
  Pal_Mem_free(out);
  ASSERT_EQ(Uconv_fromUnicode(u"A", &out, 4, nullptr), 0);
  EXPECT_EQ(std::string(out, 4), std::string("\x41\x00\x00\x00", 4));
  Pal_Mem_free(out);
}

TEST(UconvOneShot, ChangeEncoding) {
  UconvContext ctx;
  char *out = nullptr;
  // UTF-8 and UTF-16LE need no table, so a null context will do. The Shift_JIS source in the next
  // call does need one.
  ASSERT_EQ(Uconv_changeEncoding("\xC3\xA9", 1, &out, 4, nullptr), 0);
  EXPECT_EQ(std::string(out, 4), std::string("\xE9\x00\x00\x00", 4));
  Pal_Mem_free(out);
  ASSERT_EQ(Uconv_changeEncoding("\x82\xA0"
                                 "A",
                                 33, &out, 1, ctx.get()),
            0);
  EXPECT_STREQ(out,
               "\xE3\x81\x82"
               "A");
  Pal_Mem_free(out);
  // A UTF-16 source is measured in units.
  ASSERT_EQ(Uconv_changeEncoding(u"\u00E9", 2, &out, 11, nullptr), 0);
  EXPECT_STREQ(out, "\xE9");
  Pal_Mem_free(out);
  // The first number is the source length: two of the three bytes are read, with no need for a
  // terminator after them.
  ASSERT_EQ(Uconv_changeEncodingN("abc", 2, 0, &out, 1, nullptr), 0);
  EXPECT_STREQ(out, "ab");
  Pal_Mem_free(out);
}

// The buffer holds 4 units and its size is passed as 8 bytes. What happens to a text that is too
// long depends on the encoding: UTF-8 and UTF-16 are cut to 3 units and a terminator with status
// 0, while Shift_JIS reports a full output.
TEST(UconvOneShot, IntoACallersBuffer) {
  UconvContext ctx;
  char16_t buf[4];
  ASSERT_EQ(Uconv_toUnicodeNBuf("abcdef", 6, buf, sizeof buf, 1, nullptr), 0);
  EXPECT_EQ(std::u16string(buf), u"abc");  // terminated in the last unit
  ASSERT_EQ(Uconv_toUnicodeNBuf("ab\xE2\x82", 4, buf, sizeof buf, 1, nullptr), 0);
  EXPECT_EQ(std::u16string(buf), u"ab");
  // A length of 0 means an empty text, not one measured up to its terminator, and the buffer is
  // still terminated.
  ASSERT_EQ(Uconv_toUnicodeNBuf("ab", 0, buf, sizeof buf, 1, nullptr), 0);
  EXPECT_EQ(buf[0], 0);
  ASSERT_EQ(Uconv_toUnicodeNBuf("\x82\xA0", 2, buf, sizeof buf, 33, ctx.get()), 0);
  EXPECT_EQ(std::u16string(buf), u"\u3042");
  // Five characters of two bytes each need five units and a terminator, and there is room for
  // four.
  EXPECT_EQ(Uconv_toUnicodeNBuf("\x82\xA0\x82\xA0\x82\xA0\x82\xA0\x82\xA0", 10, buf, sizeof buf, 33, ctx.get()),
            Uconv_Err_OutputFull);
  // The bytes are a two-byte character, but the call has no context to take a table from.
  EXPECT_EQ(Uconv_toUnicodeNBuf("\xA4\x40", 2, buf, sizeof buf, 36, nullptr), Uconv_Err_Unsupported);
  EXPECT_EQ(Uconv_toUnicodeNBuf("a", 1, buf, sizeof buf, 31, nullptr), Uconv_Err_Unsupported);
  char16_t units[] = {u'x', u'y', u'z', u'w', u'v'};
  // The source size counts bytes here: 10 for five units, of which three fit in front of the
  // terminator.
  ASSERT_EQ(Uconv_toUnicodeNBuf(units, sizeof units, buf, sizeof buf, 2, nullptr), 0);
  EXPECT_EQ(std::u16string(buf), u"xyz");
}

TEST(UconvSteps, Utf8StepWaitsForTheRestOfASequence) {
  char16_t out[8];
  // Both counters start at 99 to show that the step writes them even when it converts nothing.
  size_t consumed = 99;
  size_t produced = 99;
  EXPECT_EQ(Uconv_convertUtf8ToUnicode("\xE2\x82", 2, out, sizeof out, &consumed, &produced), Uconv_Err_Incomplete);
  EXPECT_EQ(consumed, 0u);
  EXPECT_EQ(produced, 0u);
  EXPECT_EQ(Uconv_convertUtf8ToUnicode("\xE2\x82\xAC", 3, out, sizeof out, &consumed, &produced), 0);
  EXPECT_EQ(consumed, 3u);
  EXPECT_EQ(produced, 2u);
  EXPECT_EQ(out[0], 0x20AC);
  // A pair needs room for both units.
  EXPECT_EQ(Uconv_convertUtf8ToUnicode("a\xF0\x9F\x98\x80", 5, out, 4, &consumed, &produced), Uconv_Err_OutputFull);
  // 'a' fills 2 of the 4 bytes, which leaves 2 where the pair needs 4. The four source bytes stay
  // unread, so a retry with more room loses nothing.
  EXPECT_EQ(consumed, 1u);
  EXPECT_EQ(produced, 2u);
}

TEST(UconvSteps, Utf16StepsKeepPairsWhole) {
  char16_t out[8];
  size_t consumed = 0;
  size_t produced = 0;
  EXPECT_EQ(Uconv_convertUtf16beToUnicode("\x00\x41\xD8\x3D", 4, out, sizeof out, &consumed, &produced),
            Uconv_Err_Incomplete);
  // Only 'A' is taken. The high surrogate stays with the caller until its partner arrives, because
  // its value cannot be worked out alone.
  EXPECT_EQ(consumed, 2u);
  EXPECT_EQ(Uconv_convertUtf16leToUnicode("\x41\x00\x3D\xD8\x00\xDE", 6, out, 4, &consumed, &produced),
            Uconv_Err_OutputFull);
  EXPECT_EQ(consumed, 2u);
  EXPECT_EQ(produced, 2u);
}

// The sizes are in bytes on the UTF-16 side too, so the two units count as 4. A trailing high
// surrogate is left unread, where the one-shot calls have to settle it at once.
TEST(UconvSteps, EncodingStepsWaitForALowSurrogate) {
  char out[8];
  size_t consumed = 0;
  size_t produced = 0;
  const char16_t text[] = {u'a', 0xD83D};
  EXPECT_EQ(Uconv_convertUnicodeToUtf8(text, 4, out, sizeof out, &consumed, &produced), Uconv_Err_Incomplete);
  EXPECT_EQ(consumed, 2u);
  EXPECT_EQ(produced, 1u);
  EXPECT_EQ(Uconv_convertUnicodeToLatin1(text, 4, out, sizeof out, &consumed, &produced), Uconv_Err_Incomplete);
  EXPECT_EQ(consumed, 2u);
  const char16_t euro[] = {0x20AC, 0x20AC};
  EXPECT_EQ(Uconv_convertUnicodeToUtf8(euro, 4, out, 5, &consumed, &produced), Uconv_Err_OutputFull);
  // The first euro sign takes 3 of the 5 bytes. The second needs 3 more and finds 2, so its unit
  // stays unread.
  EXPECT_EQ(consumed, 2u);
  EXPECT_EQ(produced, 3u);
}

TEST(UconvFilters, Selection) {
  // Starts with values other than 0, so that a reset can be told from a state that was left alone.
  Uconv_FilterState state{2, 1};
  EXPECT_EQ(Uconv_getFilter(1, 1, &state, nullptr), Uconv_filterIdentity);
  EXPECT_EQ(state.mode, 2);  // the identity leaves the state alone
  // UTF-16 to an 8-bit set and an 8-bit set straight to UTF-8 have no filter. A caller must be
  // ready for a null result.
  EXPECT_EQ(Uconv_getFilter(2, 11, &state, nullptr), nullptr);
  EXPECT_EQ(Uconv_getFilter(11, 1, nullptr, nullptr), nullptr);
  // The last argument is the filter in use so far. It differs from the one chosen, so the old mode
  // and flush flag are cleared before they can reach a filter they do not belong to.
  EXPECT_EQ(Uconv_getFilter(33, 2, &state, Uconv_filterUtf8ToUnicode), Uconv_filterShiftJisToUnicode);
  EXPECT_EQ(state.mode, 0);
  EXPECT_EQ(state.flush, 0);
  state = {2, 1};
  EXPECT_EQ(Uconv_getFilter(34, 2, &state, Uconv_filterIso2022JpToUnicode), Uconv_filterIso2022JpToUnicode);
  EXPECT_EQ(state.mode, 2);  // the same filter keeps its state
  Uconv_resetFilter(&state, Uconv_filterIso2022JpToUnicode);
  EXPECT_EQ(state.mode, 0);
  Uconv_resetFilter(nullptr, nullptr);
  EXPECT_EQ(Uconv_getFilter(2, 37, nullptr, nullptr), Uconv_filterUnicodeToGb);
  EXPECT_EQ(Uconv_getFilter(29, 2, nullptr, nullptr), Uconv_filterMacintoshToUnicode);
  EXPECT_EQ(Uconv_getFilter(2, 3, nullptr, nullptr), nullptr);
  // Every 8-bit id decodes through a filter of its own.
  for (Uconv_Encoding id = 6; id <= 29; ++id) EXPECT_NE(Uconv_getFilter(id, 2, nullptr, nullptr), nullptr) << id;
}

TEST(UconvFilters, IdentityCopiesWhatFits) {
  char src[10] = "abcdefghi";
  char dst[10];
  size_t consumed = 0;
  size_t produced = 0;
  // An exact fit counts as full: all 10 bytes are copied and the status still asks for more room.
  // A caller that loops on this status makes one more call, with nothing left to copy.
  EXPECT_EQ(Uconv_filterIdentity(src, 10, dst, 10, &consumed, &produced, nullptr, nullptr), Uconv_Err_OutputFull);
  EXPECT_EQ(consumed, 10u);
  EXPECT_EQ(produced, 10u);
  EXPECT_EQ(Uconv_filterIdentity(src, 4, dst, 10, &consumed, &produced, nullptr, nullptr), 0);
  EXPECT_EQ(consumed, 4u);
  EXPECT_EQ(Uconv_filterIdentity(src, 10, dst, 3, &consumed, &produced, nullptr, nullptr), Uconv_Err_OutputFull);
  EXPECT_EQ(produced, 3u);
}

TEST(UconvLifecycle, InitialiseRegistersEveryTable) {
  UconvContext ctx;
  ASSERT_EQ(ctx.status(), 0);
  const Uconv_State *st = ctx.get()->uconv;
  ASSERT_NE(st, nullptr);
  EXPECT_NE(st->japanese, nullptr);
  EXPECT_NE(st->korean, nullptr);
  EXPECT_NE(st->big5, nullptr);
  EXPECT_NE(st->gb, nullptr);
  EXPECT_NE(st->toUnicode, nullptr);
  EXPECT_NE(st->fromUnicode, nullptr);
  // The answer is 1 for ids 5 and 31 as well, which the one-shot decoder refuses when it gets no
  // context.
  for (Uconv_Encoding id = 0; id <= 37; ++id) EXPECT_EQ(Uconv_isEncodingSupported(id, ctx.get()), 1) << id;
}

}  // namespace
