// Script shapers: the block registry, the Devanagari syllable reorder with its marks, the Hebrew point
// ligatures and the yen sign of the Japanese locale.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "font/font_shaper.h"
#include "pal/locale.h"

namespace {

// What one reorder call gave back, copied out by run() so that a test can compare text, marks and
// glyph slots separately. The text and marks stop at the last written position, while the glyph
// slots cover the whole input, even when the capacity cut the output short.
struct Shaped {
  std::u16string out;
  std::vector<uint16_t> marks;   // high bytes of the font-index words, per written position
  std::vector<uint16_t> glyphs;  // glyph slots, per input position
  int32_t glyphCount;
  // The return value of reorder, which may exceed the capacity: the case with capacity 3 for 7
  // characters still answers 7.
  int32_t answer;
};

// A negative capacity stands for twice the text length. The buffers take the larger of capacity
// and text length, because the shaper may be told of a small capacity while it still marks one
// glyph slot per input character.
Shaped run(const Shaper_Block *block, const std::u16string &text, int32_t capacity = -1) {
  auto n = static_cast<int32_t>(text.size());
  if (capacity < 0) capacity = n * 2;
  // Unwritten positions keep the '?'.
  std::u16string out(static_cast<size_t>(capacity > n ? capacity : n), u'?');
  // Every index word starts as 0x0003 so that a shaper which touches the low byte is noticed. The
  // glyph slots start at 0, so a 0xFFFF found later was put there by the shaper.
  std::vector<uint16_t> indices(out.size(), 0x0003), glyphs(out.size(), 0);
  Shaped s{};
  s.glyphCount = n;
  s.answer = block->reorder(block, text.data(), out.data(), glyphs.data(), n, &s.glyphCount, indices.data(), capacity);
  // The answer has to be clamped before it is used as a length: with answer 7 and capacity 3, only
  // three positions are compared.
  int32_t written = s.answer < capacity ? s.answer : capacity;
  s.out = out.substr(0, static_cast<size_t>(written));
  for (int32_t i = 0; i < written; i++) {
    EXPECT_EQ(indices[i] & 0xFF, 0x03) << "the low byte is measuring's";
    s.marks.push_back(indices[i] & 0xFF00);
  }
  s.glyphs.assign(glyphs.begin(), glyphs.begin() + n);
  return s;
}

// Each test gets a fresh registry with the Hebrew and Devanagari blocks. The Japanese block is
// left to its own test, since whether it is added depends on the current locale.
class Shapers : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Shaper_register(&registry_), 1);
    ASSERT_EQ(Shaper_Hebr_register(registry_), 1);
    ASSERT_EQ(Shaper_Deva_register(registry_), 1);
  }
  void TearDown() override {
    Shaper_deregister(&registry_);
    // The locale is set without any context or registry, so it would otherwise outlast the test
    // that changed it.
    Pal_setLocale("en-GB");
  }
  // The result points into the registry's sorted array. Adding or removing a block can put another
  // block in the same slot, so look it up again after such a change.
  const Shaper_Block *block(uint32_t id) const {
    for (int32_t i = 0; i < registry_->count; i++)
      if (registry_->blocks[i].id == id) return &registry_->blocks[i];
    return nullptr;
  }
  Shaper_Registry *registry_ = nullptr;
};

// One-letter names let the marks be read beside the output text: {K, R, R} is a base followed by
// two characters marked as reph.
constexpr uint16_t R = Shaper_Mark_Reph, B = Shaper_Mark_Below, P = Shaper_Mark_PreBase, S = Shaper_Mark_PostBase,
                   K = Shaper_Mark_Base;

// The marks follow the order of the output, not of the input. A capacity of -1 leaves the choice
// to run().
struct Case {
  const char *what;
  std::u16string in;
  std::u16string out;
  std::vector<uint16_t> marks;
  int32_t glyphCount;
  int32_t capacity;
};

// In the seven-character case the matra moves to the front with no mark, the half form gets P and
// B, the base gets K, the leading RA and virama move behind the base as R and R, and the bindu
// ends the syllable with B.
TEST_F(Shapers, DevanagariSyllables) {
  const Case cases[] = {
      {"pre-base matra", u"\u0915\u093F", u"\u093F\u0915", {0, K}, 2, -1},
      {"reph", u"\u0930\u094D\u0915", u"\u0915\u0930\u094D", {K, R, R}, 3, -1},
      {"below-base RA", u"\u0915\u094D\u0930", u"\u0915\u0930\u094D", {K, B, B}, 3, -1},
      {"half form", u"\u0915\u094D\u0937", u"\u0915\u094D\u0937", {P, B, K}, 3, -1},
      {"lone virama", u"\u094D", u"\u094D", {B}, 1, -1},
      {"lone nukta", u"\u093C", u"\u093C", {B}, 1, -1},
      {"lone bindu", u"\u0902", u"\u0902", {B}, 1, -1},
      {"reph, half form, matra and bindu", u"\u0930\u094D\u0915\u094D\u0937\u093F\u0902",
       u"\u093F\u0915\u094D\u0937\u0930\u094D\u0902", {0, P, B, K, R, R, B}, 7, -1},
      {"explicit half RA", u"\u0930\u094D\u200D\u0915", u"\u0930\u094D\u200D\u0915", {P, P, P, K}, 4, -1},
      {"RA, virama and joiner alone", u"\u0930\u094D\u200D", u"\u0930\u094D\u200D", {K, B, K}, 3, -1},
      {"matras by position", u"\u0915\u0947\u0941\u093E\u0902\u0903", u"\u0915\u0941\u0947\u093E\u0902\u0903",
       {K, 0, 0, 0, B, B}, 6, -1},
      // The nukta after the below-base RA stays with it: no character is lost.
      {"nukta after a below-base consonant", u"\u0915\u094D\u0930\u093C", u"\u0915\u0930\u093C\u094D", {K, B, B, B}, 4, -1},
      {"Latin beside Devanagari", u"A B", u"A B", {B, B, B}, 3, -1},
      {"final virama", u"\u0915\u094D\u0930\u094D", u"\u0915\u0930\u094D\u094D", {K, B, B, K}, 4, -1},
      {"nukta of the base", u"\u0915\u093C\u093F", u"\u093F\u0915\u093C", {0, K, K}, 3, -1},
      {"two syllables", u"\u0939\u093F\u0928\u094D\u0926\u0940", u"\u093F\u0939\u0928\u094D\u0926\u0940",
       {0, K, P, B, K, 0}, 6, -1},
      // A syllable that does not fit is not written: its positions lose their glyphs.
      {"capacity 3 for 7", u"\u0930\u094D\u0915\u094D\u0937\u093F\u0902", u"???", {0, 0, 0}, 0, 3},
  };
  const Shaper_Block *deva = block(Shaper_Id_Devanagari);
  ASSERT_NE(deva, nullptr);
  for (const Case &c : cases) {
    Shaped s = run(deva, c.in, c.capacity);
    auto n = static_cast<int32_t>(c.in.size());
    // The full input length is expected even when nothing fitted, so the answer alone does not
    // tell a caller that the text was written.
    EXPECT_EQ(s.answer, n) << c.what;
    EXPECT_EQ(s.out, c.out) << c.what;
    EXPECT_EQ(s.marks, c.marks) << c.what;
    EXPECT_EQ(s.glyphCount, c.glyphCount) << c.what;
    // This works because each case keeps either all its glyphs or none: the count is the input
    // length, or 0 when the capacity is too small.
    for (int32_t i = 0; i < n; i++)
      EXPECT_EQ(s.glyphs[i], i < c.glyphCount ? 0 : 0xFFFF) << c.what << " at " << i;
  }
}

TEST_F(Shapers, ZeroCharactersAreNeverCopied) {
  // The explicit length 3 is needed, as a string built from the bare pointer would end at the
  // zero.
  Shaped s = run(block(Shaper_Id_Devanagari), std::u16string(u"\u0915\0\u0915", 3));
  EXPECT_EQ(s.answer, 3);
  EXPECT_EQ(s.out.substr(0, 1), u"\u0915");
  // The syllable of the zero wrote nothing: its position goes.
  EXPECT_EQ(s.glyphs, (std::vector<uint16_t>{0, 0xFFFF, 0}));
  EXPECT_EQ(s.glyphCount, 2);
}

// A ligature replaces the letter in place and the point stays in the text, so the output keeps its
// length. Only the glyph slot of the second character becomes 0xFFFF, which removes it from the
// glyph count: two characters with one dropped leave 1.
TEST_F(Shapers, HebrewLigatures) {
  struct HebrewCase {
    std::u16string in, out;
    std::vector<uint16_t> glyphs;
  };
  const HebrewCase cases[] = {
      {u"\u05D1\u05BC", u"\uFB31\u05BC", {0, 0xFFFF}},
      // The BET follows a held letter and is not held itself.
      {u"\u05D0\u05D1\u05BC", u"\u05D0\u05D1\u05BC", {0, 0, 0}},
      {u"\u05D1\u05B0\u05BC", u"\u05D1\u05B0\u05BC", {0, 0, 0}},
      {u"\u05D0\u05DC", u"\uFB4F\u05DC", {0, 0xFFFF}},
      {u"\uFB49\u05C1", u"\uFB2C\u05C1", {0, 0xFFFF}},
      {u"\u05E9\u05C2", u"\uFB2B\u05C2", {0, 0xFFFF}},
      // A letter with no pair for the point, and a letter held at the end.
      {u"\u05D2\u05B7\u05D3", u"\u05D2\u05B7\u05D3", {0, 0, 0}},
  };
  const Shaper_Block *hebr = block(Shaper_Id_Hebrew);
  ASSERT_NE(hebr, nullptr);
  for (const HebrewCase &c : cases) {
    Shaped s = run(hebr, c.in);
    EXPECT_EQ(s.answer, static_cast<int32_t>(c.in.size()));
    EXPECT_EQ(s.out, c.out);
    EXPECT_EQ(s.glyphs, c.glyphs);
    int32_t dropped = 0;
    for (uint16_t g : c.glyphs) dropped += g == 0xFFFF;
    EXPECT_EQ(s.glyphCount, static_cast<int32_t>(c.in.size()) - dropped);
  }
}

TEST_F(Shapers, RegistryKeepsBlocksSortedAndOnePerId) {
  ASSERT_EQ(registry_->count, 2);
  EXPECT_EQ(registry_->blocks[0].id, Shaper_Id_Hebrew);
  EXPECT_EQ(registry_->blocks[1].id, Shaper_Id_Devanagari);
  // Registering an id again succeeds without adding a second entry.
  EXPECT_EQ(Shaper_Deva_register(registry_), 1);
  EXPECT_EQ(registry_->count, 2);
  EXPECT_EQ(Shaper_getBlock(registry_, u"abc", 3), nullptr);
  // A space of the block's range would not count; a letter does.
  EXPECT_EQ(Shaper_getBlock(registry_, u"a \u05D0", 3), block(Shaper_Id_Hebrew));
  EXPECT_EQ(Shaper_getBlock(registry_, u"\u0915", 1), block(Shaper_Id_Devanagari));
  // The filler is a copy with a new id, so every added block shares the Hebrew range. That is why
  // the order check below accepts equal first code points.
  Shaper_Block extra = *block(Shaper_Id_Hebrew);
  // The assertion inside the loop also ends it: if a block were refused, the count would stop
  // growing and the loop would not finish.
  for (uint32_t id = 100; registry_->count < Shaper_MaxBlocks; id++) {
    extra.id = id;
    ASSERT_EQ(Shaper_addBlock(registry_, &extra), 1);
  }
  // The loop began at 100, so 99 is a new id and the refusal comes from the full registry, not
  // from a duplicate.
  extra.id = 99;
  EXPECT_EQ(Shaper_addBlock(registry_, &extra), 0);
  Shaper_removeBlock(registry_, Shaper_Id_Hebrew);
  EXPECT_EQ(registry_->count, Shaper_MaxBlocks - 1);
  for (int32_t i = 1; i < registry_->count; i++) EXPECT_LE(registry_->blocks[i - 1].first, registry_->blocks[i].first);
  // Removing an id that is not there, or removing from a null registry, leaves the count as it
  // was.
  Shaper_removeBlock(registry_, 0);
  Shaper_removeBlock(nullptr, 100);
  EXPECT_EQ(registry_->count, Shaper_MaxBlocks - 1);
}

// The register call follows the locale at the time it is made. It answers 1 in each case, but
// leaves the block in the registry only under ja-JP.
TEST_F(Shapers, JapaneseLocaleTurnsBackslashesIntoYenOnly) {
  Pal_setLocale("en-GB");
  EXPECT_EQ(Shaper_JaJp_register(registry_), 1);
  EXPECT_EQ(block(Shaper_Id_JaJp), nullptr);
  ASSERT_GE(Pal_setLocale("ja-JP"), 0);
  EXPECT_EQ(Shaper_JaJp_register(registry_), 1);
  const Shaper_Block *yen = block(Shaper_Id_JaJp);
  ASSERT_NE(yen, nullptr);
  EXPECT_EQ(registry_->blocks[0].id, Shaper_Id_JaJp);
  // Latin letters alone choose no block, as the registry test shows with "abc"; here the text with
  // a backslash chooses the yen block.
  const Shaper_Block *chosen = Shaper_getBlock(registry_, u"a\\b", 3);
  ASSERT_EQ(chosen, yen);
  EXPECT_EQ(run(chosen, u"a\\b").out, u"a\u00A5b");
  // Hebrew is still shaped as Hebrew.
  chosen = Shaper_getBlock(registry_, u"\u05D1\u05BC", 2);
  // The yen block sorts first, yet it must not take text that belongs to another script.
  ASSERT_EQ(chosen, block(Shaper_Id_Hebrew));
  EXPECT_EQ(run(chosen, u"\u05D1\u05BC").out, u"\uFB31\u05BC");
  Pal_setLocale("en-GB");
  // The same call that added the block takes it out again once the locale has changed.
  EXPECT_EQ(Shaper_JaJp_register(registry_), 1);
  EXPECT_EQ(block(Shaper_Id_JaJp), nullptr);
}

}  // namespace
