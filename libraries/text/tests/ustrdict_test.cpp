// The string dictionary: ids, equality and order across both kinds of entry, seeding, joins, splits and copies.
#include "text/ustrdict.h"

#include "pal/heap.h"
#include "pal/mem.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// Lets a unique_ptr release the dictionary through its own destroy function, also when an
// assertion leaves a test early.
struct DictDeleter {
  void operator()(Ustrdict *d) const { Ustrdict_destroy(d); }
};
using DictPtr = std::unique_ptr<Ustrdict, DictDeleter>;

// Without arguments the dictionary starts empty and ignores case, the setting that most tests here
// use.
DictPtr make(const char *seed = nullptr, int caseSensitive = 0) {
  return DictPtr(Ustrdict_createExt(seed, caseSensitive));
}

// Copies and frees a returned string, so the getters can be used inside comparisons. Null turns
// into "(null)", which keeps it apart from an empty text.
std::u16string take(char16_t *s) {
  std::u16string out = s != nullptr ? std::u16string(s) : u"(null)";
  Pal_Mem_free(s);
  return out;
}

std::string take(char *s) {
  std::string out = s != nullptr ? std::string(s) : "(null)";
  Pal_Mem_free(s);
  return out;
}

// The entries' texts in sorted order, widened.
std::vector<std::u16string> sortedTexts(const Ustrdict *d) {
  std::vector<std::u16string> out;
  // Both kinds of entry share one sorted array, so its used part is as long as the two counts
  // together. The array holds ids, which start at 1, not positions.
  for (uint32_t i = 0; i < d->byteEntries + d->unitEntries; ++i)
    out.push_back(take(Ustrdict_getString(d, d->sortedIds[i])));
  return out;
}

TEST(Ustrdict, CaseInsensitiveKeepsTheFirstSpelling) {
  DictPtr d(Ustrdict_create(nullptr));
  ASSERT_TRUE(d);
  uint32_t id = Ustrdict_addString(d.get(), u"Table");
  EXPECT_EQ(id, 1u);
  // A text that is already there returns the existing id, whatever its case or width. Nothing is
  // stored, so the counts at the end show one unit entry and no byte entry.
  EXPECT_EQ(Ustrdict_addString(d.get(), u"table"), id);
  EXPECT_EQ(Ustrdict_addCharString(d.get(), "TABLE"), id);
  EXPECT_EQ(take(Ustrdict_getString(d.get(), id)), u"Table");
  EXPECT_EQ(d->unitEntries, 1u);
  EXPECT_EQ(d->byteEntries, 0u);
}

TEST(Ustrdict, CaseSensitiveGivesTwoIds) {
  DictPtr d = make(nullptr, 1);
  ASSERT_TRUE(d);
  EXPECT_EQ(Ustrdict_addString(d.get(), u"Table"), 1u);
  EXPECT_EQ(Ustrdict_addString(d.get(), u"table"), 2u);
  EXPECT_EQ(Ustrdict_findCharString(d.get(), "table"), 2u);
  EXPECT_EQ(Ustrdict_findCharString(d.get(), "TABLE"), 0u);
  // 'T' is 54 and 't' is 74, so the capitalised spelling sorts first when case counts.
  EXPECT_EQ(sortedTexts(d.get()), (std::vector<std::u16string>{u"Table", u"table"}));
}

TEST(Ustrdict, ByteAndUnitTextsShareEntries) {
  DictPtr d = make();
  uint32_t id = Ustrdict_addCharString(d.get(), "abc");
  EXPECT_EQ(Ustrdict_addString(d.get(), u"abc"), id);
  EXPECT_EQ(Ustrdict_findString(d.get(), u"ABC"), id);
  uint32_t wide = Ustrdict_addString(d.get(), u"abd");
  EXPECT_EQ(Ustrdict_findCharString(d.get(), "abd"), wide);
  // Both kinds sort together, whichever kind is stored and whichever is looked up.
  EXPECT_EQ(Ustrdict_addCharString(d.get(), "abe"), 3u);
  // This is the fourth entry but sorts to the front: a text comes before the longer ones that
  // begin with it. Its id keeps the order of adding, not of sorting.
  EXPECT_EQ(Ustrdict_addString(d.get(), u"ab"), 4u);
  EXPECT_EQ(Ustrdict_addCharString(d.get(), "abcd"), 5u);
  EXPECT_EQ(sortedTexts(d.get()), (std::vector<std::u16string>{u"ab", u"abc", u"abcd", u"abd", u"abe"}));
  EXPECT_EQ(d->byteEntries, 3u);
  EXPECT_EQ(d->unitEntries, 2u);
  for (const char *s : {"ab", "abc", "abcd", "abd", "abe"}) EXPECT_NE(Ustrdict_findCharString(d.get(), s), 0u) << s;
  // The start of a stored text is not a match. Lookups compare up to the end of both.
  EXPECT_EQ(Ustrdict_findCharString(d.get(), "a"), 0u);
  EXPECT_EQ(Ustrdict_findString(d.get(), u"abf"), 0u);
}

TEST(Ustrdict, EmptyAndMissingStrings) {
  DictPtr d = make();
  Ustrdict_addString(d.get(), u"x");
  // The empty text has a reserved id that does not depend on what was added, and adding it stores
  // nothing, so the entry count below stays 1.
  EXPECT_EQ(Ustrdict_findString(d.get(), u""), Ustrdict_emptyId);
  EXPECT_EQ(Ustrdict_findCharString(d.get(), ""), Ustrdict_emptyId);
  EXPECT_EQ(Ustrdict_addString(d.get(), u""), Ustrdict_emptyId);
  EXPECT_EQ(Ustrdict_addCharStringLen(d.get(), "abc", 0), Ustrdict_emptyId);
  EXPECT_EQ(Ustrdict_findString(d.get(), u"missing"), 0u);
  EXPECT_EQ(d->unitEntries, 1u);

  EXPECT_EQ(take(Ustrdict_getString(d.get(), Ustrdict_emptyId)), u"");
  EXPECT_EQ(Ustrdict_getString(d.get(), 0), nullptr);
  // Id 2 is the next one to be given out, the nearest value past the valid range.
  EXPECT_EQ(Ustrdict_getString(d.get(), 2), nullptr);
  EXPECT_EQ(take(Ustrdict_getStringChar(d.get(), Ustrdict_emptyId)), "");
  EXPECT_EQ(Ustrdict_getStringChar(d.get(), 0), nullptr);
  EXPECT_EQ(Ustrdict_getStringChar(d.get(), 9), nullptr);

  char16_t sentinel[] = u"sentinel";
  // Starts as a pointer to a real string so that the null check proves the call wrote it. An
  // unknown id is not an error here: the status is 0 and the result is null.
  char16_t *s = sentinel;
  EXPECT_EQ(Ustrdict_getStringE(d.get(), 5, &s), 0);
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(Ustrdict_getStringE(d.get(), 1, &s), 0);
  EXPECT_EQ(take(s), u"x");
  char *s8 = nullptr;
  EXPECT_EQ(Ustrdict_getStringCharE(d.get(), 1, &s8), 0);
  EXPECT_EQ(take(s8), "x");
}

TEST(Ustrdict, LengthsCutTheKey) {
  DictPtr d = make();
  // Only the first unit of "w:body" is stored, so callers can look up part of a longer text
  // without copying it.
  uint32_t w = Ustrdict_addStringLen(d.get(), u"w:body", 1);
  EXPECT_EQ(take(Ustrdict_getString(d.get(), w)), u"w");
  EXPECT_EQ(Ustrdict_findStringLen(d.get(), u"wxyz", 1), w);
  EXPECT_EQ(Ustrdict_findCharStringLen(d.get(), "w:", 1), w);
  // A text never reaches past its own terminator, whatever length is given.
  const char16_t withNul[] = {u'w', 0, u'z', 0};
  // The given length is 3, but the text ends at its 0 after one unit, so this finds the existing
  // "w".
  EXPECT_EQ(Ustrdict_addStringLen(d.get(), withNul, 3), w);
  EXPECT_EQ(d->unitEntries, 1u);
}

TEST(Ustrdict, NarrowedAndWidenedCopies) {
  DictPtr d = make();
  uint32_t wide = Ustrdict_addString(d.get(), u"\u00E9t\u0101");
  uint32_t bytes = Ustrdict_addCharString(d.get(), "caf\xE9");
  // Narrowing keeps units up to FF and replaces the rest with '?': U+00E9 becomes the byte E9, and
  // U+0101 does not fit. The stored entry keeps its full units.
  EXPECT_EQ(take(Ustrdict_getStringChar(d.get(), wide)), "\xE9t?");
  EXPECT_EQ(take(Ustrdict_getString(d.get(), bytes)), u"caf\u00E9");
  EXPECT_EQ(take(Ustrdict_getStringChar(d.get(), bytes)), "caf\xE9");
}

TEST(Ustrdict, ArraysDoubleBeforeTheyFill) {
  DictPtr d = make();
  EXPECT_EQ(d->arrayCapacity, 20u);
  std::vector<std::u16string> words;
  // The last letter differs for each i, so all 19 words are distinct. The middle letter moves in
  // steps of 7, which puts many insertions in the middle of the sorted order.
  for (int i = 0; i < 19; ++i)
    words.push_back(u"w" + std::u16string(1, static_cast<char16_t>(u'a' + (i * 7) % 26)) +
                    std::u16string(1, static_cast<char16_t>(u'a' + i)));
  for (size_t i = 0; i < words.size(); ++i) ASSERT_EQ(Ustrdict_addString(d.get(), words[i].c_str()), i + 1);
  EXPECT_EQ(d->arrayCapacity, 20u);
  words.push_back(u"twentieth");
  ASSERT_EQ(Ustrdict_addString(d.get(), words.back().c_str()), 20u);
  // The 20th entry would have filled the arrays exactly, and they double to 40 at that point, so
  // one place stays free.
  EXPECT_EQ(d->arrayCapacity, 40u);
  for (size_t i = 0; i < words.size(); ++i) {
    EXPECT_EQ(take(Ustrdict_getString(d.get(), static_cast<uint32_t>(i + 1))), words[i]);
    // Run after the growth, this shows that ids given out before the arrays moved still lead to
    // the same texts.
    EXPECT_EQ(Ustrdict_findString(d.get(), words[i].c_str()), i + 1);
  }
}

TEST(Ustrdict, ManyAdditionsStaySortedAndStable) {
  DictPtr d = make();
  std::vector<std::string> words;
  uint32_t x = 12345;
  for (int i = 0; i < 600; ++i) {
    // Unsigned arithmetic wraps, so the words are the same in each run and on each platform.
    x = x * 1103515245u + 12345u;
    std::string w;
    // Words have one to six letters. Short ones may repeat, which is why the ids are recorded as
    // returned and not expected to count up.
    for (int k = 0; k < 1 + static_cast<int>((x >> 8) % 6); ++k) w += static_cast<char>('a' + ((x >> (k * 4)) % 26));
    words.push_back(w);
  }
  std::vector<uint32_t> ids;
  for (size_t i = 0; i < words.size(); ++i) {
    std::u16string wide(words[i].begin(), words[i].end());
    // Odd positions go in as bytes and even ones as units, so both kinds are mixed throughout the
    // sorted order.
    ids.push_back(i % 2 ? Ustrdict_addCharString(d.get(), words[i].c_str())
                        : Ustrdict_addString(d.get(), wide.c_str()));
    ASSERT_NE(ids.back(), 0u);
  }
  for (size_t i = 0; i < words.size(); ++i) {
    EXPECT_EQ(Ustrdict_findCharString(d.get(), words[i].c_str()), ids[i]);
    EXPECT_EQ(take(Ustrdict_getStringChar(d.get(), ids[i])), words[i]);
  }
  std::vector<std::u16string> sorted = sortedTexts(d.get());
  // Strictly less: two equal neighbours would mean that a repeated word had been stored twice.
  for (size_t i = 1; i < sorted.size(); ++i) EXPECT_LT(sorted[i - 1], sorted[i]);
  EXPECT_GT(d->arrayCapacity, d->byteEntries + d->unitEntries);
}

TEST(Ustrdict, SeedKeepsItsIdsAndOrder) {
  static const char seed[] = "Block\0Page\0";  // the literal's own NUL ends the block
  DictPtr d(Ustrdict_create(seed));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->byteEntries, 2u);
  // The used size covers the whole block: 6 bytes for "Block", 5 for "Page" and the closing 0, 12
  // in all.
  EXPECT_EQ(d->byteUsed, sizeof(seed));
  EXPECT_EQ(Ustrdict_findString(d.get(), u"page"), 2u);
  EXPECT_EQ(Ustrdict_findCharString(d.get(), "BLOCK"), 1u);
  uint32_t mid = Ustrdict_addString(d.get(), u"Image");
  EXPECT_EQ(mid, 3u);
  // The new entry has the highest id but belongs between the seeds: Block, Image, Page gives the
  // ids 1, 3, 2.
  EXPECT_EQ(d->sortedIds[0], 1u);
  EXPECT_EQ(d->sortedIds[1], 3u);
  EXPECT_EQ(d->sortedIds[2], 2u);
  // An 8-bit addition goes after the seed text.
  EXPECT_EQ(Ustrdict_addCharString(d.get(), "Zone"), 4u);
  EXPECT_EQ(take(Ustrdict_getString(d.get(), 4)), u"Zone");
  EXPECT_EQ(take(Ustrdict_getString(d.get(), 2)), u"Page");
}

TEST(Ustrdict, LargeSeedGrowsTheArrays) {
  std::string seed;
  // Writes 45 texts of three letters in ascending order, from "saa" to "sbs". For i = 44 the
  // letters are 'b' from 44 / 26 = 1 and 's' from 44 % 26 = 18.
  for (int i = 0; i < 45; ++i) {
    seed += "s";
    seed += static_cast<char>('a' + i / 26);
    seed += static_cast<char>('a' + i % 26);
    seed += '\0';
  }
  // Each text carries its own 0. This extra one is an empty text that marks the end of the seed.
  seed += '\0';
  DictPtr d(Ustrdict_create(seed.data()));
  ASSERT_TRUE(d);
  // 45 entries do not fit in 20 or 40 places, so the capacity has doubled twice.
  EXPECT_EQ(d->arrayCapacity, 80u);
  EXPECT_EQ(Ustrdict_findCharString(d.get(), "sbs"), 45u);
  EXPECT_EQ(Ustrdict_addCharString(d.get(), "saa0"), 46u);
  // "saa0" sorts directly behind "saa", so it takes the second place and the other seeds move up
  // by one.
  EXPECT_EQ(d->sortedIds[1], 46u);
}

TEST(Ustrdict, Split) {
  DictPtr d = make();
  uint32_t whole = Ustrdict_addString(d.get(), u"w:body");
  // The outputs start at 99 so that a part reported as 0 was really written.
  uint32_t first = 99, second = 99;
  // Both parts become entries of their own if they are not there yet, so a split can add to the
  // dictionary.
  EXPECT_EQ(Ustrdict_split(d.get(), whole, u':', &first, &second), 0);
  EXPECT_EQ(first, Ustrdict_findString(d.get(), u"w"));
  EXPECT_EQ(second, Ustrdict_findString(d.get(), u"body"));
  EXPECT_NE(first, 0u);
  EXPECT_NE(second, 0u);

  uint32_t lead = Ustrdict_addString(d.get(), u":x");
  EXPECT_EQ(Ustrdict_split(d.get(), lead, u':', &first, &second), 0);
  // A missing part is reported as 0 and not as the id of the empty text.
  EXPECT_EQ(first, 0u);
  EXPECT_EQ(second, Ustrdict_findString(d.get(), u"x"));

  uint32_t trail = Ustrdict_addString(d.get(), u"y:");
  EXPECT_EQ(Ustrdict_split(d.get(), trail, u':', &first, &second), 0);
  EXPECT_EQ(first, Ustrdict_findString(d.get(), u"y"));
  EXPECT_EQ(second, 0u);

  uint32_t plain = Ustrdict_addString(d.get(), u"abc");
  EXPECT_EQ(Ustrdict_split(d.get(), plain, u':', &first, &second), 0);
  // Without a separator the text's own id comes back as the first part, and nothing is added.
  EXPECT_EQ(first, plain);
  EXPECT_EQ(second, 0u);
  EXPECT_EQ(Ustrdict_split(d.get(), 0, u':', &first, &second), 0);
  EXPECT_EQ(first, 0u);
  EXPECT_EQ(Ustrdict_split(d.get(), 500, u':', &first, &second), 0);
  // An id the dictionary does not know is passed through unchanged, so a result from split is not
  // proof that the id exists.
  EXPECT_EQ(first, 500u);
  EXPECT_EQ(second, 0u);

  // An 8-bit entry splits into 8-bit entries; the copy survives the buffer moving under it.
  uint32_t before = d->byteEntries;
  uint32_t tag = Ustrdict_addCharString(d.get(), "mc:AlternateContentWithAFairlyLongName");
  EXPECT_EQ(Ustrdict_split(d.get(), tag, u':', &first, &second), 0);
  // The count was taken before the tag was added, so the three new entries are the tag, "mc" and
  // the long name.
  EXPECT_EQ(d->byteEntries, before + 3);
  EXPECT_EQ(take(Ustrdict_getStringChar(d.get(), first)), "mc");
  EXPECT_EQ(take(Ustrdict_getStringChar(d.get(), second)), "AlternateContentWithAFairlyLongName");
  // The offsets are indexed by id - 1, and the one for this byte entry is not negative.
  EXPECT_EQ(d->idOffsets[first - 1] >= 0, true);
}

TEST(Ustrdict, FindStringListJoinsTexts) {
  DictPtr d = make();
  uint32_t w = Ustrdict_addCharString(d.get(), "w");
  uint32_t colon = Ustrdict_addString(d.get(), u":");
  uint32_t body = Ustrdict_addString(d.get(), u"body");
  uint32_t joined = Ustrdict_addCharString(d.get(), "w:BODY");
  // The list ends at the first 0. The empty id adds no text and the unknown 77 is passed over, so
  // the join is "w:body", which matches "w:BODY" because case is ignored.
  const uint32_t list[] = {w, colon, Ustrdict_emptyId, 77, body, 0};
  EXPECT_EQ(Ustrdict_findStringList(d.get(), list), joined);
  const uint32_t missing[] = {body, w, 0};
  // Order matters: this list joins to "bodyw", which was never added. The search only looks and
  // adds nothing.
  EXPECT_EQ(Ustrdict_findStringList(d.get(), missing), 0u);
  const uint32_t empty[] = {Ustrdict_emptyId, 0};
  // A join that comes out empty gives 0, unlike looking up an empty string, which gives the
  // reserved id.
  EXPECT_EQ(Ustrdict_findStringList(d.get(), empty), 0u);
  const uint32_t none[] = {0};
  EXPECT_EQ(Ustrdict_findStringList(d.get(), none), 0u);

  // Past twenty units the join is built on the heap.
  uint32_t longPart = Ustrdict_addString(d.get(), u"AlternateContentChoice");
  // 22 units for the name and 2 for the prefix make 24, which is past the limit of twenty.
  uint32_t longJoined = Ustrdict_addString(d.get(), u"w:AlternateContentChoice");
  const uint32_t longList[] = {w, colon, longPart, 0};
  EXPECT_EQ(Ustrdict_findStringList(d.get(), longList), longJoined);
}

// Sends the output through a temporary file and returns what arrived there. If no file can be
// made, the returned text fails the comparison instead of crashing the test.
std::string printed(const Ustrdict *d, uint32_t id) {
  FILE *f = std::tmpfile();
  if (f == nullptr) return "(no file)";
  Ustrdict_printString(f, d, id);
  // A stream that was written to must be flushed or repositioned before it is read.
  std::fflush(f);
  std::rewind(f);
  std::string out;
  // The character is kept as an int so that EOF differs from a byte of value FF.
  for (int c; (c = std::fgetc(f)) != EOF;) out += static_cast<char>(c);
  std::fclose(f);
  return out;
}

TEST(Ustrdict, PrintString) {
  DictPtr d = make();
  uint32_t wide = Ustrdict_addString(d.get(), u"na\u00EFve");
  uint32_t bytes = Ustrdict_addCharString(d.get(), "plain");
  EXPECT_EQ(printed(d.get(), 0), "[no string]");
  // Units are printed as single bytes, so U+00EF comes out as EF and not as the two bytes of
  // UTF-8.
  EXPECT_EQ(printed(d.get(), wide), "na\xEFve");
  EXPECT_EQ(printed(d.get(), bytes), "plain");
  // The id is followed by a literal 'd', so id 7 reads "7d".
  EXPECT_EQ(printed(d.get(), 7), "[unknown:7d]");
  EXPECT_EQ(printed(d.get(), Ustrdict_emptyId), "");
}

TEST(Ustrdict, RelocateKeepsEverything) {
  // A plain pointer is used because relocating replaces the dictionary. A smart pointer would
  // still destroy the old address at the end of the test.
  Ustrdict *d = Ustrdict_create(nullptr);
  ASSERT_NE(d, nullptr);
  uint32_t a = Ustrdict_addString(d, u"alpha");
  uint32_t b = Ustrdict_addCharString(d, "beta");
  Ustrdict *moved = Ustrdict_relocate(d);
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(Ustrdict_findCharString(moved, "ALPHA"), a);
  // Finding the byte entry through a unit text shows that the moved dictionary still searches both
  // kinds.
  EXPECT_EQ(Ustrdict_addString(moved, u"beta"), b);
  EXPECT_EQ(Ustrdict_addString(moved, u"gamma"), 3u);
  Ustrdict_destroy(moved);
  Ustrdict_destroy(nullptr);
}

TEST(Ustrdict, DictionaryStringsInSortedOrder) {
  DictPtr d = make();
  for (const char16_t *s : {u"word/document.xml", u"[Content_Types].xml", u"docProps/app.xml", u"Word/Styles.xml"})
    ASSERT_NE(Ustrdict_addString(d.get(), s), 0u);
  Ustrdict_StringArray array;
  ASSERT_EQ(Ustrdict_getDictionaryStrings(d.get(), &array), 0);
  ASSERT_EQ(array.count, 4);
  std::vector<std::u16string> got(array.strings, array.strings + array.count);
  // Letters are compared in lower case: '[' is 5B, which lies below 'd' at 64 but above 'D' at 44,
  // so it could not come first otherwise. The two "word/" paths are then decided by 'd' against
  // 's'.
  EXPECT_EQ(got, (std::vector<std::u16string>{u"[Content_Types].xml", u"docProps/app.xml", u"word/document.xml",
                                              u"Word/Styles.xml"}));
  // The strings were copied into got beforehand, because this call frees them. It also resets the
  // count and pointer, so the array can be filled again.
  Ustrdict_StringArray_clearAndDestroy(&array);
  EXPECT_EQ(array.count, 0);
  EXPECT_EQ(array.strings, nullptr);

  DictPtr empty = make();
  ASSERT_EQ(Ustrdict_getDictionaryStrings(empty.get(), &array), 0);
  EXPECT_EQ(array.count, 0);
  EXPECT_EQ(array.strings, nullptr);
  // Clearing an array that never held strings is allowed.
  Ustrdict_StringArray_clearAndDestroy(&array);
}

#ifndef QZ_SANITIZE_BUILD
TEST(Ustrdict, FailedAdditionLeavesTheIdSpaceUnchanged) {
  DictPtr d = make();
  ASSERT_EQ(Ustrdict_addString(d.get(), u"kept"), 1u);
  // The engine heap cannot grow while the limit holds, so a large text has no room.
  std::u16string big(1 << 22, u'b');
  // The large text is built before the limit is set, so only the dictionary's own allocation is
  // meant to fail.
  Heap_setLimit(1);
  uint32_t id = Ustrdict_addString(d.get(), big.c_str());
  // The limit is lifted before the first check, so the checks and the tests that follow can
  // allocate again.
  Heap_setLimit(0);
  EXPECT_EQ(id, 0u);
  EXPECT_EQ(d->unitEntries, 1u);
  EXPECT_EQ(Ustrdict_findString(d.get(), big.c_str()), 0u);
  // The next text gets id 2, so the failed addition used up no id and left no gap.
  EXPECT_EQ(Ustrdict_addString(d.get(), u"next"), 2u);
  EXPECT_EQ(take(Ustrdict_getString(d.get(), 1)), u"kept");
}
#endif

}  // namespace
