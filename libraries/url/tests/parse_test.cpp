// Parsing text into segments: strict, raw and typed input, local file names and percent-encoding.
#include "url/url.h"
#include "url_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace url_test;

// Strict rows go through Url_create and Raw rows through Url_createInternal. The two differ on
// text such as "mailto:a@b?s": strict parsing leaves "?s" in the path, while raw parsing makes "s"
// the query.
enum Mode { Strict, Raw };

struct ParseCase {
  const char16_t *input;
  Mode mode;
  uint32_t scheme;
  const char16_t *schemeText;  // only checked for index 23
  const char16_t *authority;
  const char16_t *path;
  const char16_t *query;
  const char16_t *fragment;
};

// Two tests walk this table, so a new row must also compose back to its input or meet an exception
// in FullTextComposesBack. A colon ends a scheme only if the characters before it qualify: "a
// b:c", "x=y:z" and "a;b:c" are plain paths, as is U+4E2D before a colon, while U+00FF is
// accepted. "C:\dir\x.doc" becomes a file URL under "root", but "C:/" has the scheme "C".
const ParseCase kParseCases[] = {
    {u"HTTP://Host/Path", Strict, Url_Scheme_Http, nullptr, u"Host", u"/Path", nullptr, nullptr},
    {u"Foo:bar", Strict, Url_Scheme_Other, u"Foo", nullptr, u"bar", nullptr, nullptr},
    {u"a b:c", Strict, Url_Scheme_None, nullptr, nullptr, u"a b:c", nullptr, nullptr},
    {u":x", Strict, Url_Scheme_Other, u"", nullptr, u"x", nullptr, nullptr},
    {u"mailto:a@b?s", Strict, Url_Scheme_Mailto, nullptr, nullptr, u"a@b?s", nullptr, nullptr},
    {u"mailto:a@b?s", Raw, Url_Scheme_Mailto, nullptr, nullptr, u"a@b", u"s", nullptr},
    {u"Foo://h/p?q#f", Strict, Url_Scheme_Other, u"Foo", nullptr, u"//h/p?q#f", nullptr, nullptr},
    {u"Foo://h/p?q#f", Raw, Url_Scheme_Other, u"Foo", u"h", u"/p", u"q", u"f"},
    {u"about:blank#top", Strict, Url_Scheme_About, nullptr, nullptr, u"blank#top", nullptr, nullptr},
    {u"C:\\dir\\x.doc", Strict, Url_Scheme_File, nullptr, u"root", u"/C:\\dir\\x.doc", nullptr, nullptr},
    {u"C:/", Strict, Url_Scheme_Other, u"C", nullptr, u"/", nullptr, nullptr},
    {u"file://C:/a b?#", Strict, Url_Scheme_File, nullptr, u"root", u"/C:/a b?#", nullptr, nullptr},
    {u"fs:/x/y", Strict, Url_Scheme_File, nullptr, u"root", u"/fs:/x/y", nullptr, nullptr},
    {u"file://root/home/x.doc", Strict, Url_Scheme_File, nullptr, u"root", u"/home/x.doc", nullptr, nullptr},
    {u"http://h:80/p?q=1#frag", Strict, Url_Scheme_Http, nullptr, u"h:80", u"/p", u"q=1", u"frag"},
    {u"http://h", Strict, Url_Scheme_Http, nullptr, u"h", u"", nullptr, nullptr},
    {u"http://", Strict, Url_Scheme_Http, nullptr, u"", u"", nullptr, nullptr},
    {u"http://h?#", Strict, Url_Scheme_Http, nullptr, u"h", u"", u"", u""},
    {u"http://h#a?b", Strict, Url_Scheme_Http, nullptr, u"h", u"", nullptr, u"a?b"},
    {u"https://h\u00e9\u4e2d/x", Strict, Url_Scheme_Https, nullptr, u"h\u00e9\u4e2d", u"/x", nullptr, nullptr},
    {u"//h/p", Strict, Url_Scheme_None, nullptr, u"h", u"/p", nullptr, nullptr},
    {u"?q", Strict, Url_Scheme_None, nullptr, nullptr, u"", u"q", nullptr},
    {u"#f", Strict, Url_Scheme_None, nullptr, nullptr, u"", nullptr, u"f"},
    {u"a/b?c#d", Strict, Url_Scheme_None, nullptr, nullptr, u"a/b", u"c", u"d"},
    {u"x=y:z", Strict, Url_Scheme_None, nullptr, nullptr, u"x=y:z", nullptr, nullptr},
    {u"f(x):y", Strict, Url_Scheme_None, nullptr, nullptr, u"f(x):y", nullptr, nullptr},
    {u"a;b:c", Strict, Url_Scheme_None, nullptr, nullptr, u"a;b:c", nullptr, nullptr},
    {u"\u4e2d:x", Strict, Url_Scheme_None, nullptr, nullptr, u"\u4e2d:x", nullptr, nullptr},
    {u"\u00ff:x", Strict, Url_Scheme_Other, u"\u00ff", nullptr, u"x", nullptr, nullptr},
    {u"rom:/libraries/font/library/", Strict, Url_Scheme_Rom, nullptr, nullptr, u"/libraries/font/library/", nullptr,
     nullptr},
    {u"pack://a/b", Strict, Url_Scheme_Pack, nullptr, u"a", u"/b", nullptr, nullptr},
    {u"Pop://m/1", Strict, Url_Scheme_Pop, nullptr, u"m", u"/1", nullptr, nullptr},
    {u"ram:1234", Strict, Url_Scheme_Ram, nullptr, nullptr, u"1234", nullptr, nullptr},
    {u"javascript:a()#x", Strict, Url_Scheme_JavaScript, nullptr, nullptr, u"a()#x", nullptr, nullptr},
    {u"googledocs://d", Strict, Url_Scheme_GoogleDocs, nullptr, u"d", u"", nullptr, nullptr},
    {u"tolvarin://d/x", Strict, Url_Scheme_Tolvarin, nullptr, u"d", u"/x", nullptr, nullptr},
    {u"", Strict, Url_Scheme_None, nullptr, nullptr, u"", nullptr, nullptr},
};

TEST(Parse, SegmentsOfEachForm) {
  for (const ParseCase &c : kParseCases) {
    SCOPED_TRACE(show(c.input) + (c.mode == Raw ? " (raw)" : ""));
    // UrlPtr takes ownership at once, so the assertion below can leave the test early without a
    // leak.
    UrlPtr url(c.mode == Strict ? Url_create(c.input) : Url_createInternal(c.input, 0, 0));
    ASSERT_NE(url, nullptr);
    EXPECT_FALSE(url->flags & Url_Flag_Packed);
    EXPECT_EQ(Url_getScheme(url.get()), c.scheme);
    // Rows with a listed scheme are checked by its number and carry no text. An unlisted scheme
    // keeps its spelling: "Foo:bar" gives "Foo", and ":x" gives an empty name.
    if (c.scheme == Url_Scheme_Other) {
      EXPECT_EQ(orNull(url->schemeText), orNull(c.schemeText));
    }
    EXPECT_EQ(orNull(url->authority), orNull(c.authority));
    EXPECT_EQ(orNull(url->path), orNull(c.path));
    EXPECT_EQ(orNull(url->query), orNull(c.query));
    EXPECT_EQ(orNull(url->fragment), orNull(c.fragment));
  }
}

TEST(Parse, FullTextComposesBack) {
  for (const ParseCase &c : kParseCases) {
    if (c.scheme == Url_Scheme_File && c.authority != nullptr && std::u16string(c.input).rfind(u"file://", 0) != 0) {
      continue;  // drive and "fs:" paths gain their scheme and authority
    }
    SCOPED_TRACE(show(c.input));
    UrlPtr url(c.mode == Strict ? Url_create(c.input) : Url_createInternal(c.input, 0, 0));
    ASSERT_NE(url, nullptr);
    std::u16string expected = c.input;
    if (expected.rfind(u"file://C:", 0) == 0) expected = u"file://root/" + expected.substr(7);
    std::u16string composed = text(url.get());
    // Scheme names come back from the table in lower case.
    if (c.scheme != Url_Scheme_Other && c.scheme != Url_Scheme_None) {
      // The name stands at the start of the input and differs from the table's at most in case, so
      // it is replaced length for length: "HTTP" becomes "http" over four characters. An unlisted
      // scheme keeps its case, and without a scheme there is nothing to replace.
      size_t n = Url_knownSchemes[c.scheme].length;
      expected.replace(0, n, Url_knownSchemes[c.scheme].name);
    }
    EXPECT_EQ(show(composed), show(expected));
  }
}

TEST(Parse, NullAndPrivateForms) {
  // Null text parses like the empty string: a URL comes back with no scheme, an empty path and no
  // authority.
  UrlPtr empty(Url_create(nullptr));
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(Url_getScheme(empty.get()), Url_Scheme_None);
  EXPECT_EQ(orNull(empty->path), u"");
  EXPECT_EQ(empty->authority, nullptr);

  UrlPtr priv(Url_createPrivate(u"mailto:a@b?s"));
  EXPECT_EQ(Url_getPrivacyRule(priv.get()), Url_Flag_Private);
  EXPECT_EQ(orNull(priv->path), u"a@b?s");
  // The private forms split text the way their strict and raw counterparts do, so here "s" is the
  // query, where the strict form above kept it in the path.
  UrlPtr raw(Url_createPrivateRaw(u"mailto:a@b?s"));
  EXPECT_EQ(Url_getPrivacyRule(raw.get()), Url_Flag_Private);
  EXPECT_EQ(orNull(raw->query), u"s");
  UrlPtr plain(Url_create(u"http://h/"));
  EXPECT_EQ(Url_getPrivacyRule(plain.get()), 0u);
}

TEST(Parse, FromUtf8) {
  // The bytes C3 A9 become U+00E9 and E4 B8 AD become U+4E2D. The last check turns them back into
  // the same bytes, with no percent-encoding added.
  UrlPtr url(Url_createFromUtf8("http://h/caf\xC3\xA9?\xE4\xB8\xAD"));
  ASSERT_NE(url, nullptr);
  EXPECT_EQ(orNull(url->path), u"/caf\u00e9");
  EXPECT_EQ(orNull(url->query), u"\u4e2d");
  UrlPtr none(Url_createFromUtf8(nullptr));
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(orNull(none->path), u"");
  EXPECT_EQ(take(Url_toUtf8String(url.get(), Url_Segment_All)), "http://h/caf\xC3\xA9?\xE4\xB8\xAD");
}

struct TypedCase {
  const char16_t *input;
  const char16_t *full;
  const char16_t *authority;
  const char16_t *path;
};

const TypedCase kTypedCases[] = {
    {u"h:8080/a", u"http://h:8080/a", u"h:8080", u"/a"},
    {u"localhost:8080", u"http://localhost:8080/", u"localhost:8080", u"/"},
    {u"h", u"http://h/", u"h", u"/"},
    {u"h/x", u"http://h/x", u"h", u"/x"},
    {u"ftp.h", u"ftp://ftp.h/", u"ftp.h", u"/"},
    {u"FTP.h/pub", u"ftp://FTP.h/pub", u"FTP.h", u"/pub"},
    {u"www.x.org", u"http://www.x.org/", u"www.x.org", u"/"},
    {u"h/a b", u"http://h/a%20b", u"h", u"/a%20b"},
    {u"a b/x", u"http://a b/x", u"a b", u"/x"},
    {u"http://h", u"http://h/", u"h", u"/"},
    {u"h?a b", u"http://h/?a%20b", u"h", u"/"},
    {u"h/caf\u00e9", u"http://h/caf%C3%A9", u"h", u"/caf%C3%A9"},
    {u"h/%zz%41", u"http://h/%25zz%41", u"h", u"/%25zz%41"},
    {u"h/a\tb\x7f", u"http://h/ab", u"h", u"/ab"},
    {u"h/~{|}", u"http://h/%7E%7B%7C%7D", u"h", u"/%7E%7B%7C%7D"},
    {u"\\\\srv\\share\\f", u"http://srv/share/f", u"srv", u"/share/f"},
    {u"C:\\dir\\a b.doc", u"file://root/C:\\dir\\a b.doc", u"root", u"/C:\\dir\\a b.doc"},
    {u"mailto:a@b", u"mailto:a@b", nullptr, u"a@b"},
    {u"about:blank", u"about:blank", nullptr, u"blank"},
    {u"tel:+1 555", u"tel:+1%20555", nullptr, u"+1%20555"},
    {u"svn://host", u"svn://host", u"host", u""},
    {u"svn:x/y", u"http://svn:x/y", u"svn:x", u"/y"},
};

TEST(Parse, TypedInput) {
  for (const TypedCase &c : kTypedCases) {
    SCOPED_TRACE(show(c.input));
    UrlPtr url(Url_createFromUserInput(c.input));
    ASSERT_NE(url, nullptr);
    EXPECT_EQ(show(text(url.get())), show(c.full));
    EXPECT_EQ(orNull(url->authority), orNull(c.authority));
    EXPECT_EQ(orNull(url->path), orNull(c.path));
    // The key of typed input is that of the same URL parsed from its full text.
    UrlPtr again(Url_createInternal(c.full, 0, 0));
    if (again->authority != nullptr && orNull(again->authority) == orNull(url->authority)) {
      EXPECT_EQ(url->hashKey, again->hashKey);
    }
  }
}

struct EncodeCase {
  const char16_t *input;
  const char16_t *output;
};

TEST(Parse, PercentEncode) {
  // A '%' followed by two hex digits is kept and another one becomes "%25", so "%41%4" gives
  // "%41%254". Control characters are dropped. Other text is escaped as UTF-8: a surrogate pair
  // gives four bytes, and a lone surrogate gives EF BF BD, the replacement character. The literal
  // with \x7f is split because the hex escape would otherwise take in the "b" that follows.
  const EncodeCase cases[] = {
      {u"", u""},
      {u"abc/-_.!*'();:@&=+$,?#", u"abc/-_.!*'();:@&=+$,?#"},
      {u" \"<>[]^{|}~", u"%20%22%3C%3E%5B%5D%5E%7B%7C%7D%7E"},
      {u"%41%4", u"%41%254"},
      {u"%", u"%25"},
      {u"%g0", u"%25g0"},
      {u"a\x01\x1f\x7f"
       u"b",
       u"ab"},
      {u"\u00e9\u4e2d", u"%C3%A9%E4%B8%AD"},
      {u"\U0001F600", u"%F0%9F%98%80"},
      {u"x\xD800y", u"x%EF%BF%BDy"},
  };
  for (const EncodeCase &c : cases) {
    SCOPED_TRACE(show(c.input));
    char16_t *out = nullptr;
    ASSERT_EQ(Url_percentEncode(c.input, &out), 0);
    EXPECT_EQ(show(take(out)), show(c.output));
  }
  // The pointer starts out non-null so that the check below can see it being reset on failure. It
  // must not be read or freed in between.
  char16_t *out = reinterpret_cast<char16_t *>(1);
  EXPECT_EQ(Url_percentEncode(nullptr, &out), Url_Err_BadArgument);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(Url_percentEncode(u"x", nullptr), Url_Err_BadArgument);
}

}  // namespace
