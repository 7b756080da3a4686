// The UTF-16 and byte string builders and the unit collector.
#include "text/ustrbuffer.h"

#include "pal/mem.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Copies the text and frees the original, so a result can be compared inside one expression
// without leaking. A null pointer becomes "(null)", which fails a comparison instead of crashing
// it.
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

TEST(Ustrbuffer, StaysInlineUpToThirtyOneUnitsThenMovesToTheHeap) {
  Ustrbuffer b;
  Ustrbuffer_initialise(&b);
  EXPECT_EQ(b.text, nullptr);
  std::u16string units(31, u'x');
  // A count of -1 takes everything up to the terminator. The 31 units and the terminator fill the
  // inline store exactly.
  ASSERT_EQ(Ustrbuffer_append(&b, units.c_str(), -1), 0);
  EXPECT_EQ(b.text, b.inlineStore);
  EXPECT_EQ(b.heapBlock, nullptr);
  EXPECT_EQ(Ustrbuffer_length(&b), 31u);

  ASSERT_EQ(Ustrbuffer_append(&b, u"y", -1), 0);
  EXPECT_NE(b.heapBlock, nullptr);
  // The text pointer must follow the move. Code that kept the old value of b.text across an append
  // would be looking at the inline store.
  EXPECT_EQ(b.text, b.heapBlock);
  EXPECT_EQ(std::u16string(b.text), units + u"y");

  ASSERT_EQ(Ustrbuffer_append(&b, u"z", -1), 0);  // grows again on the heap
  EXPECT_EQ(Ustrbuffer_length(&b), 33u);
  Ustrbuffer_finalise(&b);
  EXPECT_EQ(b.text, nullptr);
  EXPECT_EQ(b.heapBlock, nullptr);
}

TEST(Ustrbuffer, AppendsCountsAndArgumentErrors) {
  Ustrbuffer b;
  Ustrbuffer_initialise(&b);
  // A null unit string is accepted and adds nothing, while a null byte string is an argument error
  // with code 16.
  EXPECT_EQ(Ustrbuffer_append(&b, nullptr, -1), 0);
  EXPECT_EQ(b.text, nullptr);
  EXPECT_EQ(Ustrbuffer_append(nullptr, u"a", -1), 16);
  EXPECT_EQ(Ustrbuffer_appendChar(&b, nullptr, -1), 16);
  EXPECT_EQ(Ustrbuffer_appendChar(nullptr, "a", -1), 16);

  EXPECT_EQ(Ustrbuffer_append(&b, u"abcdef", 3), 0);
  EXPECT_EQ(Ustrbuffer_append(&b, u"gh", 10), 0);  // stops at the terminator
  // Bytes are widened one to one, so E9 becomes U+00E9. UTF-8 input would not be decoded here.
  EXPECT_EQ(Ustrbuffer_appendChar(&b, "\xE9z", -1), 0);
  EXPECT_EQ(Ustrbuffer_appendChar(&b, "12345", 2), 0);
  EXPECT_EQ(std::u16string(b.text), u"abcgh\u00E9z12");
  EXPECT_EQ(Ustrbuffer_length(nullptr), 0u);
  // asString returns a separate copy and leaves the builder filled, which is why it still needs
  // finalising.
  EXPECT_EQ(take(Ustrbuffer_asString(&b)), u"abcgh\u00E9z12");
  Ustrbuffer_finalise(&b);
}

TEST(Ustrbuffer, ToStringHandsOverAndEmpties) {
  Ustrbuffer b;
  Ustrbuffer_initialise(&b);
  // A builder that was never written to gives null. After an append of an empty string it gives an
  // allocated empty text instead.
  EXPECT_EQ(Ustrbuffer_toString(&b), nullptr);
  EXPECT_EQ(Ustrbuffer_asString(&b), nullptr);

  ASSERT_EQ(Ustrbuffer_append(&b, u"", -1), 0);
  EXPECT_EQ(take(Ustrbuffer_toString(&b)), u"");
  EXPECT_EQ(b.text, nullptr);

  std::u16string longText(40, u'q');
  ASSERT_EQ(Ustrbuffer_append(&b, longText.c_str(), -1), 0);
  EXPECT_EQ(take(Ustrbuffer_toString(&b)), longText);
  EXPECT_EQ(b.text, nullptr);
  // The block now belongs to the caller. Clearing the pointer keeps a later finalise from freeing
  // it a second time.
  EXPECT_EQ(b.heapBlock, nullptr);
  // The builder is usable again after handing its text over.
  ASSERT_EQ(Ustrbuffer_append(&b, u"again", -1), 0);
  EXPECT_EQ(b.text, b.inlineStore);
  Ustrbuffer_finalise(&b);
}

TEST(Ustrbuffer, SetSizeGivesRoomToWriteInto) {
  Ustrbuffer b;
  Ustrbuffer_initialise(&b);
  // The size counts units with the terminator included: 10 stays inline, and 100 leaves room for
  // 99 units of text.
  ASSERT_EQ(Ustrbuffer_setSize(&b, 10), 0);
  EXPECT_EQ(b.text, b.inlineStore);
  EXPECT_EQ(Ustrbuffer_length(&b), 0u);

  ASSERT_EQ(Ustrbuffer_append(&b, u"ab", -1), 0);
  ASSERT_EQ(Ustrbuffer_setSize(&b, 100), 0);  // the inline text moves along
  EXPECT_EQ(b.text, b.heapBlock);
  EXPECT_EQ(std::u16string(b.text), u"ab");
  for (int i = 2; i < 99; ++i) b.text[i] = u'c';
  // Whoever writes into the buffer directly must end the text, since the length is found from the
  // terminator and not from a stored count.
  b.text[99] = 0;
  EXPECT_EQ(Ustrbuffer_length(&b), 99u);
  EXPECT_EQ(Ustrbuffer_setSize(nullptr, 4), 16);
  Ustrbuffer_finalise(&b);
}

TEST(Ustrbuffer, SetAdoptsTheCallersString) {
  Ustrbuffer b;
  Ustrbuffer_initialise(&b);
  // Gives the builder a heap block of its own first, so that adopting a string also has to replace
  // an existing block.
  ASSERT_EQ(Ustrbuffer_setSize(&b, 64), 0);
  // The string must come from this allocator, because the builder takes it over and the final text
  // is freed with Pal_Mem_free.
  auto *s = static_cast<char16_t *>(Pal_Mem_malloc(4 * sizeof(char16_t)));
  ASSERT_NE(s, nullptr);
  s[0] = u'h', s[1] = u'i', s[2] = u'!', s[3] = 0;
  ASSERT_EQ(UStrbuffer_set(&b, &s), 0);
  // The caller's pointer is cleared to show that ownership has moved.
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(b.text, b.heapBlock);
  // The adopted block has exactly 4 units, all in use with the terminator, so this append needs a
  // fifth and has to grow it.
  ASSERT_EQ(Ustrbuffer_append(&b, u"?", -1), 0);
  EXPECT_EQ(take(Ustrbuffer_toString(&b)), u"hi!?");
}

TEST(Utf8buffer, StaysInlineUpToTwentyThreeBytes) {
  Utf8buffer b;
  Utf8buffer_initialise(&b);
  std::string bytes(23, 'x');
  ASSERT_EQ(Utf8buffer_append(&b, bytes.c_str(), -1), 0);
  EXPECT_EQ(b.text, b.inlineStore);
  // The count is in bytes, so 2 takes both bytes of the accented letter and nothing after it. 23 +
  // 2 is one more than the 24-byte store could hold even without the terminator.
  ASSERT_EQ(Utf8buffer_append(&b, "\xC3\xA9 more", 2), 0);
  EXPECT_EQ(b.text, b.heapBlock);
  EXPECT_EQ(std::string(b.text), bytes + "\xC3\xA9");
  EXPECT_EQ(Utf8buffer_length(&b), 25u);
  EXPECT_EQ(take(Utf8buffer_asString(&b)), bytes + "\xC3\xA9");
  EXPECT_EQ(take(Utf8buffer_toString(&b)), bytes + "\xC3\xA9");
  EXPECT_EQ(b.text, nullptr);
  Utf8buffer_finalise(&b);
}

TEST(Utf8buffer, ArgumentErrorsSetSizeAndHandOver) {
  Utf8buffer b;
  Utf8buffer_initialise(&b);
  // Unlike the unit builder, this one treats a null source as an error.
  EXPECT_EQ(Utf8buffer_append(&b, nullptr, -1), 16);
  EXPECT_EQ(Utf8buffer_append(nullptr, "a", -1), 16);
  EXPECT_EQ(Utf8buffer_toString(&b), nullptr);
  EXPECT_EQ(Utf8buffer_length(&b), 0u);

  ASSERT_EQ(Utf8buffer_append(&b, "ab", -1), 0);
  EXPECT_EQ(take(Utf8buffer_toString(&b)), "ab");  // an inline text is copied out

  // The store has 24 bytes with the terminator, so a size of 24 is the last one to stay inline and
  // 25 the first to move.
  ASSERT_EQ(Utf8buffer_setSize(&b, 24), 0);
  EXPECT_EQ(b.text, b.inlineStore);
  ASSERT_EQ(Utf8buffer_setSize(&b, 25), 0);
  EXPECT_EQ(b.text, b.heapBlock);
  for (int i = 0; i < 24; ++i) b.text[i] = 'k';
  b.text[24] = 0;
  EXPECT_EQ(take(Utf8buffer_toString(&b)), std::string(24, 'k'));
  Utf8buffer_finalise(&b);
}

TEST(UnicodeSink, IgnoresZeroDoublesAndHandsOver) {
  UnicodeSink sink;
  ASSERT_EQ(UnicodeSink_initialise(&sink, 3), 0);
  // The collector was asked for 3 units and holds 4, the extra one being for the terminator.
  EXPECT_EQ(sink.capacity, 4u);
  // Adding 0 succeeds but stores nothing, since a zero inside the buffer would end the string
  // early.
  EXPECT_EQ(UnicodeSink_add(&sink, 0), 0);
  EXPECT_EQ(sink.length, 0u);
  for (char16_t u : {u'a', u'b', u'c'}) ASSERT_EQ(UnicodeSink_add(&sink, u), 0);
  EXPECT_EQ(sink.capacity, 4u);
  // Three units and the place for the terminator fill the capacity of 4, so the fourth unit
  // doubles it to 8.
  ASSERT_EQ(UnicodeSink_add(&sink, u'd'), 0);
  EXPECT_EQ(sink.capacity, 8u);
  EXPECT_EQ(sink.length, 4u);

  EXPECT_EQ(take(UnicodeSink_takeString(&sink)), u"abcd");
  EXPECT_EQ(sink.buffer, nullptr);
  UnicodeSink_finalise(&sink);  // nothing left to free

  ASSERT_EQ(UnicodeSink_initialise(&sink, 0), 0);
  // A collector that was started with no room still hands over an allocated empty string, not
  // null.
  EXPECT_EQ(take(UnicodeSink_takeString(&sink)), u"");
  UnicodeSink_finalise(&sink);
}

}  // namespace
