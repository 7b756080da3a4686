// Loose comparison folding, kana sound marks, line-end normalisation and Arabic joining types.
#include "text/utf8.h"

#include "pal/mem.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One row of the folding table: the input unit and its settings, then the unit returned and the
// second unit written through the pointer. An extra of 0 means that the character did not split.
struct Fold {
  char16_t in;
  // Nonzero keeps more than Latin case: small kana stay small too, so U+3041 remains itself
  // instead of becoming U+3042. Width folding and the splitting of sound marks still happen.
  int keepCase;
  // In these rows the locale matters only for the yen signs, which fold to a backslash under
  // "ja-jp". Null is accepted and leaves U+00A5 alone, as "en-gb" does.
  const char *locale;
  char16_t out;
  char16_t extra;
};

TEST(ComparisonForms, FoldsOneUnit) {
  const Fold cases[] = {
      {0xFF21, 0, "en-gb", u'A', 0},
      {u'a', 0, "en-gb", u'A', 0},
      {u'a', 1, "en-gb", u'a', 0},
      {0xFF41, 1, "en-gb", u'a', 0},
      {0xFF41, 0, "en-gb", u'A', 0},
      {0x00A5, 0, "ja-jp", u'\\', 0},
      {0xFFE5, 0, "ja-jp", u'\\', 0},
      {0x00A5, 0, "en-gb", 0x00A5, 0},
      {0xFFE5, 0, "en-gb", 0x00A5, 0},
      {0x00E9, 0, "en-gb", 0x00C9, 0},
      {0x00FF, 0, "en-gb", 0x0178, 0},
      {0xFFE0, 0, "", 0x00A2, 0},
      {0xFFE6, 0, "", 0x20A9, 0},
      {0x3000, 0, "", u' ', 0},
      {0x2019, 0, "", u'\'', 0},
      {0x201C, 0, "", u'"', 0},
      {0x301C, 0, "", u'~', 0},
      {0x2212, 0, "", u'-', 0},
      {0xFF62, 0, "", 0x300C, 0},
      {0x304C, 0, "", 0x304B, 0x3099},
      {0x304C, 1, "", 0x304B, 0x3099},
      {0x3071, 0, "", 0x306F, 0x309A},
      {0xFF76, 0, "", 0x30AB, 0},
      {0x3041, 0, "", 0x3042, 0},
      {0x3041, 1, "", 0x3041, 0},
      {0x30F4, 0, "", 0x30A6, 0x3099},
      {0x30C3, 0, "", 0x30C4, 0},
      {0x30F5, 0, "", 0x30AB, 0},
      {0x30F6, 0, "", 0x30B1, 0},
      {0x309E, 0, "", 0x309D, 0x3099},
      {0x30FE, 0, "", 0x30FD, 0x3099},
      {0x30F7, 0, "", 0x30EF, 0x3099},
      {0x30FA, 0, "", 0x30F2, 0x3099},
      {0xFF9E, 0, "", 0x3099, 0},
      {0x4E00, 0, "", 0x4E00, 0},
      {0x0391, 0, "", 0x0391, 0},
      // The combining marks themselves are no kana to take apart.
      {0x3099, 0, "", 0x3099, 0},
      {0x309A, 0, "", 0x309A, 0},
      {0x3097, 0, "", 0x3097, 0},
      {0x00A5, 0, nullptr, 0x00A5, 0},
  };
  for (const Fold &c : cases) {
    // Starts at a value that no row expects, so a call that leaves the second unit unwritten fails
    // even where 0 is wanted.
    char16_t extra = 0xFFFF;
    EXPECT_EQ(Ustring_convertForComparison(c.in, &extra, c.keepCase, c.locale), c.out) << std::hex << int(c.in);
    EXPECT_EQ(extra, c.extra) << std::hex << int(c.in);
  }
}

TEST(ComparisonForms, FoldsAString) {
  // Five units become six: U+304C splits in two, while the half-width pair becomes a full-width
  // kana and a combining mark. The result can therefore be longer than its source.
  char16_t *folded = Ustring_convertStringForComparison(u"\uFF21b\u304C\uFF8A\uFF9F", 0, "ja-jp");
  ASSERT_NE(folded, nullptr);
  EXPECT_EQ(std::u16string(folded), u"AB\u304B\u3099\u30CF\u309A");
  // The folded string belongs to the caller and goes back through Pal_Mem_free.
  Pal_Mem_free(folded);
  // Empty input still gives an allocated string holding just the terminator, so null is not the
  // sign of an empty result and the string must be freed as well.
  folded = Ustring_convertStringForComparison(u"", 1, "en-gb");
  ASSERT_NE(folded, nullptr);
  EXPECT_EQ(folded[0], 0);
  Pal_Mem_free(folded);
}

TEST(ComparisonForms, SoundMarks) {
  EXPECT_EQ(Ustring_isAccent(0x3099), 1);
  EXPECT_EQ(Ustring_isAccent(0xFF9F), 1);
  EXPECT_EQ(Ustring_isAccent(0x309B), 0);
  EXPECT_EQ(Ustring_accentMayFollow(0x304B), 1);  // か
  EXPECT_EQ(Ustring_accentMayFollow(0x3042), 0);  // あ
  EXPECT_EQ(Ustring_accentMayFollow(0xFF8A), 1);  // half-width ハ
  EXPECT_EQ(Ustring_accentMayFollow(0x30A6), 1);  // ウ
  EXPECT_EQ(Ustring_accentMayFollow(0x30EF), 1);  // ワ
  EXPECT_EQ(Ustring_accentMayFollow(0x309D), 1);  // ゝ
  EXPECT_EQ(Ustring_accentMayFollow(0xFF9E), 0);
  EXPECT_EQ(Ustring_accentMayFollow(u'A'), 0);
}

TEST(LineEnds, Normalise) {
  // The zero in the middle is data, since the length is passed in: it becomes U+FFFD and the text
  // goes on after it. Each CR LF pair shrinks to one unit, so 8 units become 6.
  const char16_t src[] = {u'a', u'\r', u'\n', u'\r', u'\r', u'\n', 0, u'b'};
  // One unit more than the source length, to leave room for the terminator, which is written even
  // for a length of 0.
  char16_t dst[9];
  EXPECT_EQ(Ustring_normalise(dst, src, 8), 6u);
  EXPECT_EQ(std::u16string(dst), u"a\n\n\n\uFFFDb");
  EXPECT_EQ(Ustring_normalise(dst, src, 0), 0u);
  EXPECT_EQ(dst[0], 0);
  char dst8[16];
  // This form takes no length and ends at the terminator. The lone CR before "\rb" counts as a
  // line end of its own, so 7 bytes become 6.
  EXPECT_EQ(Ustring_normaliseChar(dst8, "a\r\n\r\rb\n"), 6u);
  EXPECT_STREQ(dst8, "a\n\n\nb\n");
}

TEST(ArabicJoining, Types) {
  struct Case {
    uint32_t cp;
    int type;
  } cases[] = {
      {0x0628, 2}, {0x0627, 1}, {0x064E, 3}, {0x200D, 4}, {0x0041, 0}, {0x0620, 0}, {0x0621, 0}, {0x0622, 1},
      {0x0626, 2}, {0x063F, 0}, {0x0640, 2}, {0x0659, 0}, {0x066A, 3}, {0x0670, 3}, {0x0674, 0}, {0x06C1, 2},
      {0x06D4, 3}, {0x06D5, 0}, {0x06ED, 3}, {0x06EE, 0}, {0x06FC, 2}, {0x06FF, 0}, {0x0700, 0}, {0x061F, 0},
  };
  for (const Case &c : cases) EXPECT_EQ(Unicode_getArabicJoinType(c.cp), c.type) << std::hex << c.cp;
}

}  // namespace
