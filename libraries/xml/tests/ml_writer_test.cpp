// The markup writer: held-back start tags, empty tags for childless elements, long tags written whole,
// the output function's errors, and Ml_escape's escapes and cut-off.
#include "xml/ml_writer.h"

#include "pal/heap.h"
#include "writer_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Records each output call as a separate entry, so the tests can check how the writer divides its
// output as well as the bytes themselves.
struct Sink {
  std::vector<std::string> tags;
  // The call to refuse, given as the number of entries already collected. At -1 it never matches,
  // because a size is not negative.
  long failAtCall = -1;
  int64_t error = 0;
};

// A refusal happens once: it resets failAtCall and stores nothing, so the next call is accepted
// although the number of entries is unchanged.
int64_t collect(Ml_Writer *, const char *bytes, size_t length, void *data) {
  auto *sink = static_cast<Sink *>(data);
  if (static_cast<long>(sink->tags.size()) == sink->failAtCall) {
    sink->failAtCall = -1;
    return sink->error;
  }
  sink->tags.emplace_back(bytes, length);
  return 0;
}

struct MlDeleter {
  void operator()(Ml_Writer *w) const { Ml_Writer_destroy(w); }
};
using MlPtr = std::unique_ptr<Ml_Writer, MlDeleter>;

// The writer gets a pointer to the sink, so the sink is declared first in each test and outlives
// it. The check is an EXPECT because a GoogleTest ASSERT cannot be used in a function that returns
// a value.
MlPtr make(Sink *sink) {
  Ml_Writer *w = nullptr;
  EXPECT_EQ(Ml_Writer_create(sink, collect, &w), 0);
  return MlPtr(w);
}

std::string joined(const Sink &sink) {
  std::string s;
  for (const std::string &t : sink.tags) s += t;
  return s;
}

TEST(MlWriter, ChildlessElementsAreOneTagAndParentsAreOutputWhenTheirFirstChildStarts) {
  Sink sink;
  MlPtr w = make(&sink);
  const char *types[] = {"xmlns", "http://schemas.example.org/content-types", nullptr};
  const char *def[] = {"Extension", "rels", "ContentType", "application/x-rels+xml", nullptr};
  ASSERT_EQ(Ml_Writer_startElement(w.get(), "Types", types), 0);
  EXPECT_TRUE(sink.tags.empty());  // held back until it is known whether it gets a child
  ASSERT_EQ(Ml_Writer_startElement(w.get(), "Default", def), 0);
  // Starting the child proves that Types is not empty, so its start tag goes out now while Default
  // is held back in turn.
  ASSERT_EQ(sink.tags.size(), 1u);
  EXPECT_EQ(sink.tags[0], "<Types xmlns=\"http://schemas.example.org/content-types\">");
  ASSERT_EQ(Ml_Writer_endElement(w.get()), 0);
  ASSERT_EQ(Ml_Writer_startElement(w.get(), "Override", nullptr), 0);
  ASSERT_EQ(Ml_Writer_endElement(w.get()), 0);
  // Types has had children, so it gets a separate end tag instead of the short form used for the
  // other two.
  ASSERT_EQ(Ml_Writer_endElement(w.get()), 0);
  std::vector<std::string> expected = {"<Types xmlns=\"http://schemas.example.org/content-types\">",
                                       "<Default Extension=\"rels\" ContentType=\"application/x-rels+xml\"/>",
                                       "<Override/>", "</Types>"};
  EXPECT_EQ(sink.tags, expected);
  EXPECT_WELL_FORMED(joined(sink));
  // All elements are closed by now, so one more end is an error and not a silent success.
  EXPECT_EQ(Ml_Writer_endElement(w.get()), Ml_Writer_Err_NoOpenElement);
}

TEST(MlWriter, NamesAndValuesAreEscapedAndLongTagsWrittenWhole) {
  Sink sink;
  MlPtr w = make(&sink);
  // Puts markup characters, both quotes, a tab, a newline and control character 1 before 3,000
  // plain bytes, so escaping and length are tested in the same tag.
  std::string target = "a<b>&\"c'\td\n\x01" + std::string(3000, 'x');
  const char *attrs[] = {"Target", target.c_str(), "Id", "rId1", nullptr};
  ASSERT_EQ(Ml_Writer_startElement(w.get(), "Relationship", attrs), 0);
  // Overwrites the buffer that attrs still points to. A writer that had kept only the pointer
  // would output the question mark.
  target.assign(1, '?');  // the writer keeps its own copy
  ASSERT_EQ(Ml_Writer_endElement(w.get()), 0);
  // A single entry means the tag was passed on in one call, although it is over 3,000 bytes long.
  ASSERT_EQ(sink.tags.size(), 1u);
  EXPECT_EQ(sink.tags[0], "<Relationship Target=\"a&lt;b&gt;&amp;&quot;c&apos;&#9;d&#10;\xEF\xBF\xBD" +
                              std::string(3000, 'x') + "\" Id=\"rId1\"/>");
  EXPECT_WELL_FORMED(sink.tags[0]);
  // Tab and newline survive because they were written as character references; raw ones in an
  // attribute would be read back as spaces. Control character 1 does not return: it was replaced
  // by U+FFFD, the bytes EF BF BD.
  std::vector<std::string> back = writer_test::readBack(sink.tags[0]);
  ASSERT_FALSE(back.empty());
  EXPECT_EQ(back[0], "<Relationship Target=a<b>&\"c'\td\n\xEF\xBF\xBD" + std::string(3000, 'x') + " Id=rId1");
}

TEST(MlWriter, OutputErrorsAreReturned) {
  Sink sink;
  // No entry has been collected yet, so the first output call, the one for a's start tag, is
  // refused.
  sink.failAtCall = 0;
  sink.error = 0x7A05;
  MlPtr w = make(&sink);
  ASSERT_EQ(Ml_Writer_startElement(w.get(), "a", nullptr), 0);
  // The parent's start tag is refused: the child is not recorded, and the parent is still held back.
  EXPECT_EQ(Ml_Writer_startElement(w.get(), "b", nullptr), 0x7A05);
  ASSERT_EQ(Ml_Writer_startElement(w.get(), "c", nullptr), 0);
  sink.failAtCall = 1;
  // The tag for c is refused, yet c is closed all the same: the next end closes a, and the output
  // has no trace of c.
  EXPECT_EQ(Ml_Writer_endElement(w.get()), 0x7A05);
  EXPECT_EQ(Ml_Writer_endElement(w.get()), 0);
  EXPECT_EQ(joined(sink), "<a></a>");
  // Elements still recorded are freed with the writer.
  ASSERT_EQ(Ml_Writer_startElement(w.get(), "d", nullptr), 0);
  // Starting e outputs d's tag and holds e back, so the writer is destroyed with one element of
  // each kind still open.
  ASSERT_EQ(Ml_Writer_startElement(w.get(), "e", nullptr), 0);
}

TEST(MlWriter, BadArgumentsAreRefused) {
  Sink sink;
  Ml_Writer *out = nullptr;
  EXPECT_EQ(Ml_Writer_create(&sink, nullptr, &out), Ml_Writer_Err_BadArgument);
  EXPECT_EQ(Ml_Writer_create(&sink, collect, nullptr), Ml_Writer_Err_BadArgument);
  MlPtr w = make(&sink);
  EXPECT_EQ(Ml_Writer_startElement(nullptr, "a", nullptr), Ml_Writer_Err_BadArgument);
  EXPECT_EQ(Ml_Writer_startElement(w.get(), nullptr, nullptr), Ml_Writer_Err_BadArgument);
  // The list ends after a name, so the pair has no value and the call is refused.
  const char *odd[] = {"a", nullptr, nullptr};
  EXPECT_EQ(Ml_Writer_startElement(w.get(), "a", odd), Ml_Writer_Err_BadArgument);
  EXPECT_EQ(Ml_Writer_endElement(nullptr), Ml_Writer_Err_BadArgument);
  // None of the refused starts left an element behind, so there is nothing to end.
  EXPECT_EQ(Ml_Writer_endElement(w.get()), Ml_Writer_Err_NoOpenElement);
  Ml_Writer_destroy(nullptr);
}

// The room is counted in output bytes after escaping, not in source characters.
struct EscapeCase {
  std::string source;
  size_t room;
  std::string expected;
};

TEST(MlEscape, EscapesAndNeverCutsAnEntityOrACharacter) {
  // A lone E9 byte is not complete UTF-8 and becomes U+FFFD. For the cut-off, "ab&cd" needs 2 + 5
  // bytes to get past the ampersand: with room for 7 it fits exactly, and with 5 the output stops
  // at "ab".
  const EscapeCase cases[] = {
      {"plain", 100, "plain"},
      {"a\"b&c<d>e'f", 100, "a&quot;b&amp;c&lt;d&gt;e&apos;f"},
      {"\t\n\r", 100, "&#9;&#10;&#13;"},
      {std::string("a\x02"
                   "b",
                   3),
       100,
       "a\xEF\xBF\xBD"
       "b"},
      {"\xC3\xA9t\xE9", 100, "\xC3\xA9t\xEF\xBF\xBD"},
      {"abcdef", 4, "abcd"},
      {"ab&cd", 5, "ab"},  // "&amp;" does not fit after "ab"
      {"ab&cd", 7, "ab&amp;"},
      {"a\xE4\xB8\xAD", 3, "a"},  // a character is never split
      {"a\xE4\xB8\xAD", 4, "a\xE4\xB8\xAD"},
      {"&", 0, ""},
  };
  for (const EscapeCase &c : cases) {
    // Eight bytes beyond the allowed room are filled with a marker, so that writing too far shows
    // up without leaving the buffer.
    std::string dest(c.room + 8, '#');
    size_t n = Ml_escape(c.source.data(), c.source.size(), dest.data(), c.room);
    EXPECT_EQ(dest.substr(0, n), c.expected) << c.source << " in " << c.room;
    // Everything after the returned length must still be the marker, which also rules out a
    // terminator or a half-written entity. For "ab&cd" with room for 5, n is 2 and 11 markers
    // remain.
    EXPECT_EQ(dest.substr(n), std::string(c.room + 8 - n, '#')) << "wrote past what it produced";
  }
  char dest[16];
  EXPECT_EQ(Ml_escape("ab\0cd", 5, dest, sizeof dest), 2u);  // a NUL byte ends the source
  EXPECT_EQ(Ml_escape("abc", 2, dest, sizeof dest), 2u);
  // A null source gives no output even when the length says 3.
  EXPECT_EQ(Ml_escape(nullptr, 3, dest, sizeof dest), 0u);
}

}  // namespace

#ifndef QZ_SANITIZE_BUILD
namespace {

TEST(MlWriter, RunningOutOfMemoryRecordsNothing) {
  // An 8 MiB value, built before the limit is set so that only the writer's own copy has to fail.
  std::string huge(8 << 20, 'v');
  Sink sink;
  MlPtr w = make(&sink);
  ASSERT_EQ(Ml_Writer_startElement(w.get(), "a", nullptr), 0);
  const char *attrs[] = {"Target", huge.c_str(), nullptr};
  Heap_setLimit(1);
  long err = Ml_Writer_startElement(w.get(), "b", attrs);
  // The limit is lifted before the first check, so the test's own work does not run under it.
  Heap_setLimit(0);
  EXPECT_EQ(err, Ml_Writer_Err_NoMemory);
  ASSERT_EQ(Ml_Writer_endElement(w.get()), 0);
  // The short form shows that b was not recorded as a child, and that the failed start did not
  // send out a's held-back tag.
  EXPECT_EQ(joined(sink), "<a/>");
}

}  // namespace
#endif
