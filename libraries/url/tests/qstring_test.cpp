// Query strings decoded into pairs and encoded back, the element codecs and form escaping.
#include "url/url_qstring.h"

#include "pal/mem.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Frees through the library's own destroy function, so that a query string held by QStringPtr is
// released even when an assertion ends a test early.
struct QStringDeleter {
  void operator()(Url_QString *qs) const { Url_QString_destroy(qs); }
};
using QStringPtr = std::unique_ptr<Url_QString, QStringDeleter>;

// The length is passed explicitly, and a failed creation is recorded without stopping: the caller
// then gets whatever the call left in qs, which starts as null.
QStringPtr make(const std::string &text) {
  Url_QString *qs = nullptr;
  EXPECT_EQ(Url_QString_create(text.data(), text.size(), &qs), 0);
  return QStringPtr(qs);
}

// Decodes and flattens the list; a NULL value shows as "(null)".
Pairs decode(const std::string &text) {
  QStringPtr qs = make(text);
  // Text without pairs gives a null list. The loop is then skipped, and destroying null is
  // permitted.
  Url_QString_NameValue *list = Url_QString_decode(qs.get());
  Pairs out;
  for (Url_QString_NameValue *n = list; n != nullptr; n = n->next)
    out.emplace_back(n->name, n->value != nullptr ? n->value : "(null)");
  // The names and values were copied into out above, so the list can go before the result is
  // returned.
  Url_QString_NameValue_destroy(list);
  return out;
}

// Takes over a string from the library: its content is copied before the memory is freed. Null
// reads as "(null)", which keeps it apart from an empty string.
std::string take(char *s) {
  std::string out = s != nullptr ? s : "(null)";
  Pal_Mem_free(s);
  return out;
}

TEST(QStringDecode, Cases) {
  struct Case {
    std::string text;
    Pairs pairs;
  };
  const Case cases[] = {
      {"?a=1&&b=x%41+y&c", {{"a", "1"}, {"b", "xA y"}, {"c", ""}}},
      {"a", {{"a", ""}}},
      {"a=", {{"a", ""}}},
      {"=x", {{"x", ""}}},
      {"%4a=%4A", {{"J", "J"}}},
      {"x=%4", {{"x", "%4"}}},
      {"x=%", {{"x", "%"}}},
      {"a+b=c+d", {{"a b", "c d"}}},
      {"a=b=c", {{"a", "b=c"}}},
      {"a=1?b=2", {{"a", "1"}, {"b", "2"}}},
      // An escaped delimiter belongs to its field, and so do the two bytes after any '%'.
      {"k%26=v%3D1&n", {{"k&", "v=1"}, {"n", ""}}},
      {"&&?"
       "?==",
       {}},
      {"", {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(decode(c.text), c.pairs);
  }
  EXPECT_EQ(Url_QString_decode(nullptr), nullptr);
}

TEST(QStringDecode, EscapeDigitsAreNotValidated) {
  // "%&=" is one byte whatever its value, so the '=' inside it does not start a value.
  Pairs pairs = decode("k%&=v");
  ASSERT_EQ(pairs.size(), 1u);
  // The three bytes are 'k', the one decoded from "%&=", and 'v'. The middle one is left
  // unchecked.
  EXPECT_EQ(pairs[0].first.size(), 3u);
  EXPECT_EQ(pairs[0].first.front(), 'k');
  EXPECT_EQ(pairs[0].first.back(), 'v');
  EXPECT_EQ(pairs[0].second, "");
  char dst[4];
  // "%zz" shrinks to one byte and '1' follows, which makes two characters and a terminator in the
  // four-byte buffer.
  Url_QString_doDecoding_N(dst, "%zz1", 4);
  EXPECT_EQ(strlen(dst), 2u);
  EXPECT_EQ(dst[1], '1');
}

// "%00" decodes to a terminator, so the name reads as empty and decoding stops there. The
// well-formed "b=3" behind it is lost too.
TEST(QStringDecode, ANameThatDecodesToNothingEndsTheList) { EXPECT_EQ(decode("a=1&%00=2&b=3"), (Pairs{{"a", "1"}})); }

TEST(QStringDecode, TextsBeyondSixtyFourKilobytesAreReadToTheEnd) {
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "k" + std::to_string(i) + "=v&";
  text += "last=1";
  // Guards the premise of the test: the text must not fit a 16-bit length or position. The 20000
  // numbered fields and "last=1" then make 20001 pairs.
  ASSERT_GT(text.size(), 65535u);
  Pairs pairs = decode(text);
  ASSERT_EQ(pairs.size(), 20001u);
  EXPECT_EQ(pairs.back(), (std::pair<std::string, std::string>{"last", "1"}));
}

TEST(QStringCreate, CopiesUpToTheLengthOrANul) {
  Url_QString *qs = nullptr;
  ASSERT_EQ(Url_QString_create("a=1&b=2", 3, &qs), 0);
  EXPECT_EQ(qs->length, 3u);
  EXPECT_STREQ(qs->text, "a=1");
  EXPECT_EQ(qs->position, 0u);
  Url_QString_destroy(qs);
  const char embedded[] = "a=1\0b=2";
  // sizeof counts the inner NUL and the closing one, 8 bytes in all, yet the copy stops at the
  // first NUL after "a=1".
  ASSERT_EQ(Url_QString_create(embedded, sizeof embedded, &qs), 0);
  EXPECT_EQ(qs->length, 3u);
  Url_QString_destroy(qs);
  // With null text the given length of 10 is ignored and the query string is empty.
  ASSERT_EQ(Url_QString_create(nullptr, 10, &qs), 0);
  EXPECT_EQ(qs->length, 0u);
  EXPECT_EQ(Url_QString_decode(qs), nullptr);
  Url_QString_destroy(qs);
  EXPECT_EQ(Url_QString_create("x", 1, nullptr), 16);
  Url_QString_destroy(nullptr);
}

TEST(QStringEncode, JoinsEncodedPairs) {
  Url_QString_NameValue *a = Url_QString_NameValue_createConst("a b", "c&d");
  ASSERT_NE(a, nullptr);
  // Encoding leaves the list untouched, so the same nodes are extended and encoded again below.
  // The length is 3 for "a+b", 1 for '=' and 5 for "c%26d", 9 in total.
  Url_QString *qs = Url_QString_encode(a);
  ASSERT_NE(qs, nullptr);
  EXPECT_STREQ(qs->text, "a+b=c%26d");
  EXPECT_EQ(qs->length, 9u);
  Url_QString_destroy(qs);

  // A null value is written as "x=", the same as an empty one, so it comes back as "" after
  // decoding.
  a->next = Url_QString_NameValue_createConst("x", nullptr);
  a->next->next = Url_QString_NameValue_createConst("*-._~", "\xC3\xA9");
  qs = Url_QString_encode(a);
  // This codec escapes '*', '-', '.' and '_' as well as '~'; Url_escape_chars keeps the first
  // four.
  EXPECT_STREQ(qs->text, "a+b=c%26d&x=&%2A%2D%2E%5F%7E=%C3%A9");
  // What was encoded decodes to the same pairs.
  Pairs pairs = decode(qs->text);
  EXPECT_EQ(pairs, (Pairs{{"a b", "c&d"}, {"x", ""}, {"*-._~", "\xC3\xA9"}}));
  Url_QString_destroy(qs);
  Url_QString_NameValue_destroy(a);
  EXPECT_EQ(Url_QString_encode(nullptr), nullptr);

  // Texts past the first buffer sizes.
  std::string longValue(1000, ' ');
  Url_QString_NameValue *big = Url_QString_NameValue_createConst("n", longValue.c_str());
  qs = Url_QString_encode(big);
  // A space takes one character as '+', so the 1000 spaces and "n=" give 1002.
  EXPECT_EQ(qs->length, 1002u);
  EXPECT_EQ(std::string(qs->text), "n=" + std::string(1000, '+'));
  Url_QString_destroy(qs);
  Url_QString_NameValue_destroy(big);
}

TEST(QStringNameValue, CreateRules) {
  // Taking over: a NULL or empty name frees both strings (the leak checker sees it if not).
  auto heapString = [](const char *s) {
    // The node takes over these strings and frees them, so they must come from the library's
    // allocator and not be literals.
    char *p = static_cast<char *>(Pal_Mem_malloc(strlen(s) + 1));
    strcpy(p, s);
    return p;
  };
  EXPECT_EQ(Url_QString_NameValue_create(nullptr, heapString("v")), nullptr);
  EXPECT_EQ(Url_QString_NameValue_create(heapString(""), heapString("v")), nullptr);
  Url_QString_NameValue *n = Url_QString_NameValue_create(heapString("n"), heapString("v"));
  ASSERT_NE(n, nullptr);
  EXPECT_STREQ(n->name, "n");
  EXPECT_STREQ(n->value, "v");
  EXPECT_EQ(n->next, nullptr);
  Url_QString_NameValue_destroy(n);

  EXPECT_EQ(Url_QString_NameValue_createConst(nullptr, "v"), nullptr);
  EXPECT_EQ(Url_QString_NameValue_createConst("", "v"), nullptr);
  char name[] = "n";
  n = Url_QString_NameValue_createConst(name, nullptr);
  ASSERT_NE(n, nullptr);
  // The const form copies its strings, so the node must not point at the caller's array.
  EXPECT_NE(n->name, name);
  // A missing value stays null in the node and is not turned into "".
  EXPECT_EQ(n->value, nullptr);
  Url_QString_NameValue_destroy(n);
  Url_QString_NameValue_destroy(nullptr);
}

TEST(QStringElementCodecs, DecodeAndEncodeN) {
  struct Case {
    std::string src, decoded;
  };
  const Case decodes[] = {{"a+b", "a b"}, {"%4a%4A", "JJ"}, {"%4", "%4"}, {"%41%", "A%"}, {"", ""}};
  for (const Case &c : decodes) {
    SCOPED_TRACE(c.src);
    // Decoding does not lengthen text, so the source size plus a terminator is enough. The 'X'
    // filling exposes a terminator that was not written.
    std::vector<char> dst(c.src.size() + 1, 'X');
    Url_QString_doDecoding_N(dst.data(), c.src.data(), c.src.size());
    EXPECT_EQ(std::string(dst.data()), c.decoded);
  }
  // Only n bytes are read, even when the text goes on.
  char dst[8];
  // Five bytes cover "%41%4": the first escape becomes 'A', and the second lacks a digit within
  // the limit and is copied as it stands.
  Url_QString_doDecoding_N(dst, "%41%42", 5);
  EXPECT_STREQ(dst, "A%4");

  const Case encodes[] = {{"a b", "a+b"}, {"Az09", "Az09"}, {"&=%+", "%26%3D%25%2B"}, {"\xFF\x01", "%FF%01"}, {"", ""}};
  for (const Case &c : encodes) {
    SCOPED_TRACE(c.src);
    // A byte can grow to three characters, so two bytes such as "\xFF\x01" need 6 and a
    // terminator.
    std::vector<char> out(3 * c.src.size() + 1, 'X');
    Url_QString_doEncoding_N(out.data(), c.src.data(), c.src.size());
    EXPECT_EQ(std::string(out.data()), c.decoded);
  }
  Url_QString_doDecoding_N(nullptr, "a", 1);
  Url_QString_doEncoding_N(dst, nullptr, 1);
}

TEST(QStringHostile, AnyBytesRoundTripAndRandomTextDecodes) {
  // The fixed seed makes a failing trial repeat on the next run. The shift drops the low bits,
  // which are the least random in such a generator.
  uint32_t x = 99;
  auto next = [&x] { return (x = x * 1103515245u + 12345u) >> 16; };
  for (int trial = 0; trial < 200; ++trial) {
    Pairs pairs;
    Url_QString_NameValue *list = nullptr, **tail = &list;
    for (int k = 0, count = 1 + next() % 5; k < count; ++k) {
      std::string name, value;
      // Names have 1 to 12 bytes, and none is zero. An empty name would give a null node, which
      // the next line that moves tail would dereference, and a zero byte would cut the C string
      // short.
      for (int i = 0, n = 1 + next() % 12; i < n; ++i) name += static_cast<char>(1 + next() % 255);
      for (int i = 0, n = next() % 12; i < n; ++i) value += static_cast<char>(1 + next() % 255);
      *tail = Url_QString_NameValue_createConst(name.c_str(), value.c_str());
      tail = &(*tail)->next;
      pairs.emplace_back(name, value);
    }
    QStringPtr encoded(Url_QString_encode(list));
    Url_QString_NameValue_destroy(list);
    ASSERT_NE(encoded, nullptr);
    EXPECT_EQ(decode(encoded->text), pairs);

    std::string noise;
    // The literal has seven characters, so the index 0 to 6 does not reach its terminator.
    for (int i = 0, n = next() % 40; i < n; ++i) noise += "%&=?+a\xFF"[next() % 7];
    Pairs decoded = decode(noise);
    // Random text has no expected pairs, but a name that decodes to nothing ends the list, so no
    // empty name may appear in it.
    for (const auto &pair : decoded) EXPECT_FALSE(pair.first.empty());
  }
}

TEST(FormEscape, KeepsTheFormSafeCharacters) {
  struct Case {
    std::string src, escaped;
  };
  // The source is given with its length, so a zero byte is escaped as "%00" instead of ending the
  // text. The std::string needs its explicit length of 3 for the same reason.
  const Case cases[] = {{"a*b~", "a*b%7E"},
                        {"x-y.z_w", "x-y.z_w"},
                        {"a b", "a+b"},
                        {"caf\xC3\xA9", "caf%C3%A9"},
                        {std::string("n\0l", 3), "n%00l"},
                        {"&=+%/", "%26%3D%2B%25%2F"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.src);
    EXPECT_EQ(take(Url_escape_chars(c.src.data(), static_cast<int64_t>(c.src.size()))), c.escaped);
  }
  EXPECT_EQ(take(Url_escape_chars("abc", 0)), "");
  // A length of zero or less gives an empty string even for null text; null with a positive length
  // gives null.
  EXPECT_EQ(take(Url_escape_chars(nullptr, -5)), "");
  EXPECT_EQ(Url_escape_chars(nullptr, 3), nullptr);
}

}  // namespace
