// Hostile input: very long URLs, bad escapes, odd schemes, embedded NULs and random text through every
// operation. Each answer is a result or an error code, never a crash, a hang or a leak.
#include "url/url.h"
#include "url_internal.h"
#include "url_test_support.h"

#include "pal/mem.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace url_test;

// Feeds oversized, malformed and random text to the parser, then sends the resulting URLs through
// packing, copying, resolving, splitting and extraction. Most checks ask for a non-null result or
// agreement between two forms of one URL rather than for a particular text. Exact answers are
// given where the rules settle them, as for dot segments, port limits and embedded NULs. The
// random test at the end combines these operations on generated strings from a fixed seed, so a
// failing round can be repeated.
TEST(Hostile, VeryLongUrls) {
  std::u16string longPath = u"http://h/" + std::u16string(1 << 20, u'a') + u"?" + std::u16string(1000, u'q');
  UrlPtr url = make(longPath.c_str());
  ASSERT_NE(url, nullptr);
  EXPECT_EQ(text(url.get()), longPath);
  UrlPtr packed(Url_copyPacked(url.get()));
  ASSERT_NE(packed, nullptr);
  EXPECT_TRUE(Url_cmpEquivalent(url.get(), packed.get()));
  // The base path is a single segment of over a million units, so its directory is already "/";
  // ".." cannot climb higher and the result is "/x".
  UrlPtr rel = make(u"../x");
  UrlPtr out(Url_resolve(url.get(), rel.get()));
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(text(out.get()), u"http://h/x");

  // Many dot segments cost linear time.
  std::u16string climb;
  for (int i = 0; i < 200000; ++i) climb += u"../";
  climb += u"x";
  UrlPtr climbing = make(climb.c_str());
  UrlPtr climbed(Url_resolve(url.get(), climbing.get()));
  EXPECT_EQ(text(climbed.get()), u"http://h/x");
  std::u16string dots;
  // The 200000 "./" segments vanish, and the escaped "%2e%2e/" at the end must still act as "..",
  // leaving just the root.
  for (int i = 0; i < 200000; ++i) dots += u"./";
  dots += u"%2e%2e/";
  UrlPtr dotted = make(dots.c_str());
  UrlPtr resolved(Url_resolve(url.get(), dotted.get()));
  EXPECT_EQ(text(resolved.get()), u"http://h/");
  std::u16string deep = u"http://h";
  for (int i = 0; i < 100000; ++i) deep += u"/a";
  // Each "/.." cancels one earlier "/a", so the base path shrinks to "/". Resolving "?q" keeps the
  // base path, which shows that the base's own dot segments are removed as well.
  for (int i = 0; i < 100000; ++i) deep += u"/..";
  UrlPtr deepBase = make(deep.c_str());
  UrlPtr here = make(u"?q");
  UrlPtr top(Url_resolve(deepBase.get(), here.get()));
  EXPECT_EQ(text(top.get()), u"http://h/?q");

  // A port of many digits is refused without overflow.
  std::u16string port = u"http://h:" + std::u16string(100000, u'9') + u"/";
  UrlPtr ported = make(port.c_str());
  // Starts at a nonzero value so that the check for 0 proves the failing call wrote to it.
  uint16_t number = 1;
  EXPECT_EQ(Url_splitAuthority(ported.get(), nullptr, nullptr, nullptr, &number), Url_Err_BadPort);
  EXPECT_EQ(number, 0);
}

TEST(Hostile, TextBeyondTheLimitGivesNoUrl) {
  std::u16string huge(url_internal::kMaxTextUnits + 1, u'a');
  EXPECT_EQ(Url_create(huge.c_str()), nullptr);
  EXPECT_EQ(Url_createFromUserInput(huge.c_str()), nullptr);
  // Dropping one unit lands exactly on the limit, which is inclusive.
  huge.pop_back();
  UrlPtr fits = make(huge.c_str());
  EXPECT_NE(fits, nullptr);
}

TEST(Hostile, BadEscapes) {
  // The list covers escapes cut short, digits that are not hexadecimal, an escaped NUL, and bytes
  // that are not valid UTF-8: a lead byte alone, continuation bytes without a lead, a four-byte
  // sequence cut in half, and bytes that UTF-8 does not use. Decoding must still succeed on each
  // one.
  const char16_t *paths[] = {u"http://h/%",      u"http://h/%4",     u"http://h/%zz",
                             u"http://h/%00x",   u"http://h/%%%",    u"http://h/%C3",
                             u"http://h/%80%80", u"http://h/%F0%9F", u"http://h/%ff%fe%fd"};
  for (const char16_t *p : paths) {
    SCOPED_TRACE(show(p));
    UrlPtr url = make(p);
    ASSERT_NE(url, nullptr);
    char16_t *decoded = nullptr;
    EXPECT_EQ(Url_extractSegment(url.get(), Url_Segment_DecodedPath, &decoded), 1);
    std::u16string d = take(decoded);
    EXPECT_EQ(d.find(u'\0'), std::u16string::npos);
    char *narrow = nullptr;
    EXPECT_EQ(Url_extractSegmentStr(url.get(), Url_Segment_DecodedPath, &narrow), 1);
    take(narrow);
    UrlPtr typed(Url_createFromUserInput(p));
    ASSERT_NE(typed, nullptr);
    UrlPtr rel = make(p + 9);
    UrlPtr out(Url_resolve(url.get(), rel.get()));
    EXPECT_NE(out, nullptr);
  }
  UrlPtr nul = make(u"http://h/%00");
  char16_t *decoded = nullptr;
  Url_extractSegment(nul.get(), Url_Segment_DecodedPath, &decoded);
  EXPECT_EQ(take(decoded), u"/%00");  // a NUL is never decoded into a path
}

TEST(Hostile, OddSchemes) {
  const char16_t *texts[] = {u":",       u"::::",   u"a:",       u"\x01:x",   u"\x7f\x80:x", u"-+.:x",
                             u"1:/",     u"file:",  u"file:///", u"file://",  u"fs:",        u"fs:/",
                             u"//",      u"///",    u"\\\\",     u"?",        u"#",          u"http:",
                             u"http:?#", u"about:", u"pack:",    u"mailto:?", u"C:",         u"C:\\"};
  for (const char16_t *t : texts) {
    SCOPED_TRACE(show(t));
    // Runs the same text through the strict, raw and user-input constructors, each of which must
    // yield a URL even for a lone ":" or "#".
    for (int mode = 0; mode < 3; ++mode) {
      UrlPtr url(mode == 0 ? Url_create(t) : mode == 1 ? Url_createPrivateRaw(t) : Url_createFromUserInput(t));
      ASSERT_NE(url, nullptr);
      // The printed text need only parse again; equality is asked of the packed copy alone.
      UrlPtr back = make(text(url.get()).c_str());
      ASSERT_NE(back, nullptr);
      UrlPtr packed(Url_copyPacked(url.get()));
      EXPECT_EQ(Url_cmp(url.get(), packed.get(), Url_Segment_All), 0);
    }
  }
  std::u16string longScheme(10000, u'z');
  longScheme += u":x";
  UrlPtr url = make(longScheme.c_str());
  EXPECT_EQ(Url_getScheme(url.get()), Url_Scheme_Other);
  // The scheme segment is printed with its colon, hence 10000 letters plus one.
  EXPECT_EQ(take(url->schemeText ? Url_toString(url.get(), Url_Segment_Scheme) : nullptr).size(), 10001u);
}

TEST(Hostile, EmbeddedNulsEndTheText) {
  const char bytes[] = "http://h/a\0b?c";
  // Subtracting one drops the literal's closing NUL but keeps the embedded one. The string holds
  // 14 bytes, of which the parser sees the 10 before the first NUL.
  std::string withNul(bytes, sizeof bytes - 1);
  UrlPtr url(Url_createFromUtf8(withNul.c_str()));
  ASSERT_NE(url, nullptr);
  EXPECT_EQ(text(url.get()), u"http://h/a");
  const char16_t units[] = {'f', 't', 'p', ':', '/', '/', 'h', 0, '/', 'x', 0};
  UrlPtr wide = make(units);
  EXPECT_EQ(text(wide.get()), u"ftp://h");
  // The bytes are one that UTF-8 does not use, a lead byte followed by "(", and a three-byte
  // sequence missing its last byte. The URL must still be created with its scheme recognised.
  UrlPtr broken(Url_createFromUtf8("http://h/\xFF\xC3(\xE4\xB8"));
  ASSERT_NE(broken, nullptr);
  EXPECT_EQ(Url_getScheme(broken.get()), Url_Scheme_Http);
}

// Deterministic random text over the characters that matter to the parser.
TEST(Hostile, RandomTextThroughEveryOperation) {
  // Slash and dot appear twice to double their chance of being drawn. "%", "2" and "e" can combine
  // into an escaped dot, and the two surrogates may turn up alone or as a valid pair.
  const char16_t alphabet[] = {'/', '/', '.', '.', '%', '2', 'e', 'E',  'f',    '?',    '#',    ':',  '@', '\\',
                               'a', 'h', 'C', ' ', '=', ';', '~', 0xE9, 0x4E2D, 0xD800, 0xDC00, 0x7F, 0x01};
  UrlPtr bases[] = {make(u"http://h/a/b/c?q#f"), make(u"file://root/x/y/z.doc"), make(u"mailto:a@b"), make(u"Zed:o"),
                    make(u"rel/path")};
  uint32_t seed = 2024;
  // A linear congruential generator that wraps modulo 2^32. Its low bits repeat with short
  // periods, so the lowest eight are dropped before use.
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  for (int round = 0; round < 1500; ++round) {
    std::u16string s;
    // Lengths run from 0 to 39, so empty text is tried too.
    size_t len = next() % 40;
    for (size_t i = 0; i < len; ++i) s += alphabet[next() % std::size(alphabet)];
    SCOPED_TRACE(show(s));
    UrlPtr strict = make(s.c_str());
    UrlPtr raw(Url_createInternal(s.c_str(), 0, 0));
    UrlPtr typed(Url_createFromUserInput(s.c_str()));
    for (Url *u : {strict.get(), raw.get(), typed.get()}) {
      ASSERT_NE(u, nullptr);
      EXPECT_EQ(u->hashKey, url_internal::hashKeyOf(u));
      EXPECT_EQ(Url_cmp(u, u, Url_Segment_All), 0);
      UrlPtr packed(Url_copyPacked(u));
      ASSERT_NE(packed, nullptr);
      EXPECT_TRUE(Url_cmpEquivalent(u, packed.get()));
      EXPECT_EQ(Url_cmp(u, packed.get(), Url_Segment_All), 0);
      UrlPtr back(Url_copy(packed.get()));
      EXPECT_EQ(text(back.get()), text(u));
      char16_t *user = nullptr, *password = nullptr, *host = nullptr;
      uint16_t port;
      // The result code is ignored because random text may hold a bad port. The pointers start as
      // null so that the frees never receive an indeterminate value.
      Url_splitAuthority(u, &user, &password, &host, &port);
      Pal_Mem_free(user);
      Pal_Mem_free(password);
      Pal_Mem_free(host);
      for (const UrlPtr &b : bases) {
        UrlPtr out(Url_resolve(b.get(), u));
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->hashKey, url_internal::hashKeyOf(out.get()));
        // The answer depends on the random text, so the call is made only to see that it returns.
        Url_isWithinHierarchy(b.get(), out.get());
      }
    }
    char16_t *encoded = nullptr;
    ASSERT_EQ(Url_percentEncode(s.c_str(), &encoded), 0);
    // Spaces, control characters, DEL and units beyond ASCII must all have been escaped, leaving
    // only printable ASCII.
    for (const char16_t *p = encoded; *p != 0; ++p) EXPECT_TRUE(*p > 0x20 && *p < 0x7F);
    Pal_Mem_free(encoded);
  }
}

}  // namespace
