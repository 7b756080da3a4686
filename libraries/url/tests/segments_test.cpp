// Extracting and editing segments, presence, the authority's parts and the path's name and extension.
#include "url/url.h"
#include "url_internal.h"
#include "url_test_support.h"

#include "pal/mem.h"
#include "pal/ustr.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace url_test;

// Exercises the URL library's segment calls: reading parts, editing them, testing presence,
// splitting and rebuilding the authority, and working on the path's name and extension. Tests get
// a Url from make, whose handle destroys it, and pass returned strings through take, which frees
// them and turns null into "(null)". The extract helpers add "(failed)" for a call that returned
// 0, so a missing segment and a refused request stay distinguishable. Many tests edit one Url step
// by step, so each expectation depends on the statements before it and their order matters.
std::u16string extract(const Url *url, Url_SegmentMask bit) {
  char16_t *out = nullptr;
  int ok = Url_extractSegment(url, bit, &out);
  return ok ? take(out) : u"(failed)";
}

// The narrow-string twin of extract. The string is taken only on success, so after a failure
// nothing is read or freed.
std::string extract8(const Url *url, Url_SegmentMask bit) {
  char *out = nullptr;
  int ok = Url_extractSegmentStr(url, bit, &out);
  return ok ? take(out) : "(failed)";
}

TEST(Segments, Extract) {
  // The upper-case scheme comes back as "http" because a recognised scheme loses its spelling,
  // while the unknown "Zed" below keeps its capital.
  UrlPtr url = make(u"HTTP://u@h/a%20b%2Fc?q#f");
  EXPECT_EQ(extract(url.get(), Url_Segment_Scheme), u"http");
  EXPECT_EQ(extract(url.get(), Url_Segment_Authority), u"u@h");
  EXPECT_EQ(extract(url.get(), Url_Segment_Path), u"/a%20b%2Fc");
  // Decoding turns %2F into a plain slash, so the decoded path no longer shows which slashes were
  // separators.
  EXPECT_EQ(extract(url.get(), Url_Segment_DecodedPath), u"/a b/c");
  EXPECT_EQ(extract(url.get(), Url_Segment_Query), u"q");
  EXPECT_EQ(extract(url.get(), Url_Segment_Fragment), u"f");
  EXPECT_EQ(extract(url.get(), Url_Segment_RequestBody), u"(failed)");
  // 3 is the scheme and authority bits together (1 + 2); extraction wants exactly one segment.
  EXPECT_EQ(extract(url.get(), 3), u"(failed)");

  UrlPtr file = make(u"file://root/a%20b/c%C3%A9");
  EXPECT_EQ(extract(file.get(), Url_Segment_Path), u"/a b/c\u00e9");  // file paths come decoded

  UrlPtr bare = make(u"x");
  // A missing segment is a success with a null string, not a failure.
  EXPECT_EQ(extract(bare.get(), Url_Segment_Scheme), u"(null)");
  EXPECT_EQ(extract(bare.get(), Url_Segment_Authority), u"(null)");
  EXPECT_EQ(extract(bare.get(), Url_Segment_Query), u"(null)");
  UrlPtr other = make(u"Zed:x");
  EXPECT_EQ(extract(other.get(), Url_Segment_Scheme), u"Zed");

  // The narrow form keeps the low byte of each UTF-16 unit: 0x4E2D becomes 0x2D, and the escapes
  // stay until the decoded path is asked for.
  UrlPtr wide = make(u"http://h/\u4e2d%41%42");
  EXPECT_EQ(extract8(wide.get(), Url_Segment_Path), std::string("/\x2d%41%42"));  // low bytes
  // The literal is split because a hex escape takes every hex digit after it: joined up, A and B
  // would become part of \x2d.
  EXPECT_EQ(extract8(wide.get(), Url_Segment_DecodedPath), std::string("/\x2d"
                                                                       "AB"));
  EXPECT_EQ(extract8(file.get(), Url_Segment_Path), "/a%20b/c%C3%A9");  // no file special case
  EXPECT_EQ(extract8(url.get(), Url_Segment_Scheme), "http");
  EXPECT_EQ(extract8(bare.get(), Url_Segment_Fragment), "(null)");
  EXPECT_EQ(extract8(url.get(), 64), "(failed)");

  // Starts at a non-null dummy, so the check below proves that a refused call writes null. The
  // pointer is never dereferenced.
  char16_t *out = reinterpret_cast<char16_t *>(1);
  EXPECT_EQ(Url_extractSegment(nullptr, Url_Segment_Path, &out), 0);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(Url_extractSegment(url.get(), Url_Segment_Path, nullptr), 0);
}

// The text of a URL under a mask: the double slash stands in for an authority the text does not hold.
TEST(Segments, ToStringUnderMasks) {
  struct {
    const char16_t *url;
    Url_SegmentMask mask;
    const char16_t *text;
  } const cases[] = {
      {u"http://a.b/c", Url_Segment_All, u"http://a.b/c"},
      {u"http://a.b/c", 0xFFFF, u"http://a.b/c"},
      {u"http://a.b/c", Url_Segment_Scheme | Url_Segment_DoubleSlash | Url_Segment_Path, u"http:///c"},
      {u"file:///tmp/x", 0xFFFF, u"file:///tmp/x"},
      {u"x/y", Url_Segment_DoubleSlash | Url_Segment_Path, u"//x/y"},
      {u"http://a.b/c?q#f", Url_Segment_Path | Url_Segment_Query, u"/c?q"},
  };
  for (const auto &c : cases) {
    UrlPtr url = make(c.url);
    EXPECT_EQ(take(Url_toString(url.get(), c.mask)), c.text) << "case " << (&c - cases) << " mask " << c.mask;
  }
}

// The scheme is held as an id plus schemeText. A recognised name, matched without regard to case,
// sets the id and leaves schemeText null; another name gives Url_Scheme_Other and keeps its text.
TEST(Segments, AlterScheme) {
  UrlPtr url = make(u"http://h/p");
  EXPECT_EQ(Url_alterSegment(url.get(), Url_Segment_Scheme, u"HTTPS"), 1);
  EXPECT_EQ(Url_getScheme(url.get()), Url_Scheme_Https);
  EXPECT_EQ(url->schemeText, nullptr);
  EXPECT_EQ(Url_alterSegment(url.get(), Url_Segment_Scheme, u"zz"), 1);
  EXPECT_EQ(Url_getScheme(url.get()), Url_Scheme_Other);
  EXPECT_EQ(orNull(url->schemeText), u"zz");
  EXPECT_EQ(text(url.get()), u"zz://h/p");
  EXPECT_EQ(Url_alterSegment(url.get(), Url_Segment_Scheme, u"http"), 1);
  EXPECT_EQ(url->schemeText, nullptr);
  // An empty scheme is not a missing one: it counts as Other with empty text, whereas null further
  // down gives Url_Scheme_None.
  EXPECT_EQ(Url_alterSegment(url.get(), Url_Segment_Scheme, u""), 1);
  EXPECT_EQ(Url_getScheme(url.get()), Url_Scheme_Other);
  EXPECT_EQ(orNull(url->schemeText), u"");
  // A mere prefix of a known name must not match it.
  EXPECT_EQ(Url_alterSegment(url.get(), Url_Segment_Scheme, u"htt"), 1);
  EXPECT_EQ(Url_getScheme(url.get()), Url_Scheme_Other);
  EXPECT_EQ(Url_alterSegment(url.get(), Url_Segment_Scheme, nullptr), 1);
  EXPECT_EQ(Url_getScheme(url.get()), Url_Scheme_None);
  // Without a scheme the authority still brings its double slash.
  EXPECT_EQ(text(url.get()), u"//h/p");
}

TEST(Segments, AlterOthers) {
  UrlPtr url = make(u"http://h/p?q#f");
  EXPECT_EQ(Url_alterSegment(url.get(), Url_Segment_Authority, u"g:1"), 1);
  // An empty query stays in the text as a bare '?', while a null fragment goes together with its
  // '#'.
  EXPECT_EQ(Url_alterSegment(url.get(), Url_Segment_Query, u""), 1);
  EXPECT_EQ(Url_alterSegment(url.get(), Url_Segment_Fragment, nullptr), 1);
  EXPECT_EQ(text(url.get()), u"http://g:1/p?");
  // The path is the exception to null meaning removal: it becomes an empty string, so url->path
  // can still be read.
  EXPECT_EQ(Url_alterSegment(url.get(), Url_Segment_Path, nullptr), 1);
  ASSERT_NE(url->path, nullptr);
  EXPECT_EQ(orNull(url->path), u"");
  EXPECT_EQ(Url_alterSegment(url.get(), Url_Segment_Authority, nullptr), 1);
  EXPECT_EQ(text(url.get()), u"http:?");
  // The decoded path can be extracted but not set.
  EXPECT_EQ(Url_alterSegment(url.get(), Url_Segment_DecodedPath, u"x"), 0);
  EXPECT_EQ(Url_alterSegment(nullptr, Url_Segment_Path, u"x"), 0);
}

TEST(Segments, SetScheme) {
  // The path here is "//h/p", so changing the scheme yields text that looks like an FTP URL with a
  // host, though authority stays null.
  UrlPtr url = make(u"Zed://h/p");
  EXPECT_EQ(Url_setScheme(url.get(), Url_Scheme_Ftp), 0);
  EXPECT_EQ(text(url.get()), u"ftp://h/p");  // the whole rest of an opaque scheme was its path
  EXPECT_EQ(url->authority, nullptr);
  UrlPtr raw(Url_createInternal(u"Zed://h/p", 0, 0));
  EXPECT_EQ(Url_setScheme(raw.get(), Url_Scheme_Ftp), 0);
  EXPECT_EQ(text(raw.get()), u"ftp://h/p");
  EXPECT_NE(raw->schemeText, nullptr);  // left in place and ignored
  // Neither None nor Other can be set by id; Url_alterSegment reaches those states, with null or
  // with an unknown name.
  EXPECT_EQ(Url_setScheme(raw.get(), Url_Scheme_None), Url_Err_BadArgument);
  EXPECT_EQ(Url_setScheme(raw.get(), Url_Scheme_Other), Url_Err_BadArgument);
  EXPECT_EQ(Url_setScheme(raw.get(), 99), Url_Err_BadArgument);
  EXPECT_EQ(Url_setScheme(nullptr, Url_Scheme_Ftp), Url_Err_BadArgument);
  EXPECT_EQ(Url_getScheme(nullptr), Url_Scheme_None);
}

TEST(Segments, Present) {
  struct Case {
    const char16_t *text;
    Url_SegmentMask mask;
  };
  const Case cases[] = {
      {u"", 0}, {u"http://h/p?q#f", 31}, {u"http://", 1}, {u"file://", 3}, {u"http://h?#", 3}, {u"x", 4}, {u"?q", 8},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(show(c.text));
    UrlPtr url = make(c.text);
    EXPECT_EQ(Url_getSegmentsPresent(url.get()), c.mask);
  }
  UrlPtr url = make(u"http://h/");
  auto *body = static_cast<uint8_t *>(Pal_Mem_malloc(1));
  *body = 'x';
  Url_setRequestBody(url.get(), body, 1);
  EXPECT_EQ(Url_getSegmentsPresent(url.get()), 1u | 2u | 4u | 32u);
  EXPECT_EQ(Url_getSegmentsPresent(nullptr), 0u);
}

TEST(Segments, TrailingSlashAndBackslashes) {
  UrlPtr url = make(u"http://h");
  EXPECT_EQ(Url_ensureTrailingSlash(url.get()), 0);
  EXPECT_EQ(orNull(url->path), u"/");
  // A second call must not add another slash.
  EXPECT_EQ(Url_ensureTrailingSlash(url.get()), 0);
  EXPECT_EQ(orNull(url->path), u"/");
  // The slash goes at the end of the path, ahead of the query, not at the end of the text.
  UrlPtr dir = make(u"file://root/a/b?x");
  EXPECT_EQ(Url_ensureTrailingSlash(dir.get()), 0);
  EXPECT_EQ(text(dir.get()), u"file://root/a/b/?x");
  EXPECT_EQ(Url_ensureTrailingSlash(nullptr), Url_Err_BadArgument);

  // An array rather than a literal pointer, since the text is changed in place. Each backslash
  // becomes one slash, so a double one stays double.
  char16_t s[] = u"a\\b\\\\c/";
  Url_replaceSlashes(s);
  EXPECT_EQ(std::u16string(s), u"a/b//c/");
  Url_replaceSlashes(nullptr);
}

// One row of the split test. A null part is absent and an empty one is present without text: "@h"
// has an empty user, "h" has none. With a non-zero result the remaining fields are not compared.
struct AuthorityCase {
  const char16_t *authority;
  long result;
  const char16_t *user;
  const char16_t *password;
  const char16_t *host;
  uint16_t port;
};

TEST(Segments, SplitAuthority) {
  // The first '@' ends the user part and the first ':' in it starts the password, so "a@b@c" has
  // host "b@c" and "u:p:q@h" has password "p:q". An absent or empty port reads as 0, but a written
  // one must lie in 1 to 65535. A user part holding U+4E2D is not split off and stays in the host.
  const AuthorityCase cases[] = {
      {u"u:p@h:80", 0, u"u", u"p", u"h", 80},
      {u"h", 0, nullptr, nullptr, u"h", 0},
      {u"@h", 0, u"", nullptr, u"h", 0},
      {u"u@h:65535", 0, u"u", nullptr, u"h", 65535},
      {u"u:p:q@h", 0, u"u", u"p:q", u"h", 0},
      {u"a@b@c", 0, u"a", nullptr, u"b@c", 0},
      {u"h:", 0, nullptr, nullptr, u"h", 0},
      {u"", 0, nullptr, nullptr, u"", 0},
      {u"\u4e2d@h", 0, nullptr, nullptr, u"\u4e2d@h", 0},
      {u"h:0", Url_Err_BadPort, nullptr, nullptr, nullptr, 0},
      {u"h:65536", Url_Err_BadPort, nullptr, nullptr, nullptr, 0},
      {u"h:8a", Url_Err_BadPort, nullptr, nullptr, nullptr, 0},
      {u"h:-1", Url_Err_BadPort, nullptr, nullptr, nullptr, 0},
      {u"h:1:2", Url_Err_BadPort, nullptr, nullptr, nullptr, 0},
      {u"h:99999999999999999999999", Url_Err_BadPort, nullptr, nullptr, nullptr, 0},
  };
  for (const AuthorityCase &c : cases) {
    SCOPED_TRACE(show(c.authority));
    UrlPtr url = make((u"http://" + std::u16string(c.authority) + u"/p").c_str());
    char16_t *user = nullptr, *password = nullptr, *host = nullptr;
    // Starts at 1, so a reported 0 must have been written by the call.
    uint16_t port = 1;
    EXPECT_EQ(Url_splitAuthority(url.get(), &user, &password, &host, &port), c.result);
    if (c.result != 0) {
      EXPECT_EQ(user, nullptr);
      EXPECT_EQ(host, nullptr);
      continue;
    }
    EXPECT_EQ(take(user), orNull(c.user));
    EXPECT_EQ(take(password), orNull(c.password));
    EXPECT_EQ(take(host), orNull(c.host));
    EXPECT_EQ(port, c.port);
  }
  // No authority at all is a success: the dummy host and port are reset to null and 0, and outputs
  // the caller doesn't want may be null.
  UrlPtr none = make(u"mailto:x");
  char16_t *host = reinterpret_cast<char16_t *>(1);
  uint16_t port = 9;
  EXPECT_EQ(Url_splitAuthority(none.get(), nullptr, nullptr, &host, &port), 0);
  EXPECT_EQ(host, nullptr);
  EXPECT_EQ(port, 0);
}

// A null argument keeps the current part and an empty port removes it, so each step builds on the
// authority left by the one before.
TEST(Segments, AlterAuthority) {
  UrlPtr url = make(u"http://u:p@h:80/x");
  EXPECT_EQ(Url_alterAuthority(url.get(), nullptr, nullptr, u"g", nullptr), 0);
  EXPECT_EQ(orNull(url->authority), u"u:p@g:80");
  EXPECT_EQ(Url_alterAuthority(url.get(), nullptr, nullptr, nullptr, u""), 0);
  EXPECT_EQ(orNull(url->authority), u"u:p@g");
  EXPECT_EQ(Url_alterAuthority(url.get(), u"v", nullptr, nullptr, u"8080"), 0);
  EXPECT_EQ(orNull(url->authority), u"v:p@g:8080");
  // A rejected port leaves the old authority whole.
  EXPECT_EQ(Url_alterAuthority(url.get(), nullptr, nullptr, nullptr, u"99999"), Url_Err_BadPort);
  EXPECT_EQ(orNull(url->authority), u"v:p@g:8080");
  EXPECT_EQ(text(url.get()), u"http://v:p@g:8080/x");

  UrlPtr bare = make(u"x/y");
  EXPECT_EQ(Url_alterAuthority(bare.get(), nullptr, nullptr, u"h", nullptr), 0);
  // The host is put straight before the path with no slash between, so "x/y" reads as "//hx/y".
  EXPECT_EQ(text(bare.get()), u"//hx/y");
  UrlPtr bad = make(u"http://h:0/");
  // Keeping any part means splitting the old authority first, so its bad port 0 fails a call that
  // changes only the host.
  EXPECT_EQ(Url_alterAuthority(bad.get(), nullptr, nullptr, u"g", nullptr), Url_Err_BadPort);
  EXPECT_EQ(Url_alterAuthority(bad.get(), u"a", u"b", u"g", u"1"), 0);  // nothing kept, nothing split
  EXPECT_EQ(orNull(bad->authority), u"a:b@g:1");
  EXPECT_EQ(Url_alterAuthority(nullptr, nullptr, nullptr, nullptr, nullptr), Url_Err_BadArgument);
}

TEST(Segments, PathNameAndExtension) {
  // The name runs from after the last slash to the last dot, hence "c.tar" for "c.tar.gz" and
  // nothing for ".rc". Only a missing path gives null.
  auto basename = [](const char16_t *s) {
    UrlPtr url = make(s);
    char16_t *out = nullptr;
    EXPECT_EQ(Url_getPathBasename(url.get(), &out), 0);
    return take(out);
  };
  EXPECT_EQ(basename(u"http://h/a/b/c.tar.gz"), u"c.tar");
  EXPECT_EQ(basename(u"http://h/a/b/c"), u"c");
  EXPECT_EQ(basename(u"http://h/a/"), u"");
  EXPECT_EQ(basename(u"http://h/a/.rc"), u"");
  EXPECT_EQ(basename(u"name.doc"), u"name");
  EXPECT_EQ(basename(u"http://h"), u"(null)");

  auto extension = [](const char16_t *s) {
    UrlPtr url = make(s);
    char16_t *out = nullptr;
    EXPECT_EQ(Url_getPathExtension(url.get(), &out), 0);
    return take(out);
  };
  EXPECT_EQ(extension(u"http://h/a/c.tar.gz"), u"gz");
  EXPECT_EQ(extension(u"http://h/a.b/c"), u"b/c");  // the last '.' of the whole path
  EXPECT_EQ(extension(u"http://h/a/c"), u"(null)");
  // A trailing dot gives an empty extension rather than null, and the dot in the query is not
  // considered.
  EXPECT_EQ(extension(u"http://h/a/c.?x.y"), u"");

  UrlPtr url = make(u"http://h/x.docx");
  EXPECT_EQ(Url_setPathExtension(url.get(), u"doc"), 0);
  EXPECT_EQ(orNull(url->path), u"/x.doc");
  EXPECT_EQ(url->hashKey, url_internal::hashKeyOf(url.get()));
  // A new extension may not be longer than the present one. After "docx" shrank to "doc" there is
  // room for three characters, so the four of "docx" no longer fit.
  EXPECT_EQ(Url_setPathExtension(url.get(), u"docx"), Url_Err_TooLong);
  // An empty extension leaves the dot, so the path still has a place for one.
  EXPECT_EQ(Url_setPathExtension(url.get(), u""), 0);
  EXPECT_EQ(orNull(url->path), u"/x.");
  // Without a dot in the path there is nothing to replace, and none is added.
  UrlPtr plain = make(u"http://h/x");
  EXPECT_EQ(Url_setPathExtension(plain.get(), u"a"), Url_Err_BadArgument);
  UrlPtr empty = make(u"http://h");
  EXPECT_EQ(Url_setPathExtension(empty.get(), u"a"), Url_Err_BadArgument);
  EXPECT_EQ(Url_setPathExtension(nullptr, u"a"), Url_Err_BadArgument);
  EXPECT_EQ(Url_setPathExtension(plain.get(), nullptr), Url_Err_BadArgument);

  UrlPtr doc = make(u"http://h/x.doc.bak");
  // The argument includes its dot and must equal everything from the last dot on, case included.
  // Url_pathContainsExtension accepts a match anywhere, so ".ba" is found inside ".bak".
  EXPECT_TRUE(Url_pathHasExtension(doc.get(), u".bak"));
  EXPECT_FALSE(Url_pathHasExtension(doc.get(), u".BAK"));
  EXPECT_FALSE(Url_pathHasExtension(doc.get(), u".ba"));
  EXPECT_FALSE(Url_pathHasExtension(doc.get(), u".doc"));
  EXPECT_TRUE(Url_pathContainsExtension(doc.get(), u".doc"));
  EXPECT_TRUE(Url_pathContainsExtension(doc.get(), u".ba"));
  EXPECT_FALSE(Url_pathContainsExtension(doc.get(), u".docx"));
  EXPECT_FALSE(Url_pathContainsExtension(plain.get(), u"."));
  EXPECT_FALSE(Url_pathHasExtension(nullptr, u".x"));
}

TEST(Segments, CopyLocationKeepsRequestData) {
  // Starts with an unknown scheme so the copy has a schemeText to clear; leftover text would not
  // belong to the new "http".
  UrlPtr dst = make(u"Zed:old");
  Url_setReferer(dst.get(), Ustring_strdup("ref"));
  ASSERT_EQ(Url_addHeaders(dst.get(), "A: 1\r\n"), 0);
  UrlPtr src = make(u"http://h/p?q#f");
  ASSERT_EQ(Url_copyLocationFromUrl(dst.get(), src.get()), 0);
  EXPECT_EQ(text(dst.get()), u"http://h/p?q#f");
  EXPECT_EQ(dst->schemeText, nullptr);
  EXPECT_STREQ(Url_getReferer(dst.get()), "ref");
  EXPECT_STREQ(Url_getHeader(dst.get()), "A: 1\r\n");
  EXPECT_EQ(dst->hashKey, src->hashKey);

  // The unpacked original dies at the end of this statement, so the packed copy must stand on its
  // own.
  UrlPtr packed(Url_copyPacked(make(u"Other:x").get()));
  ASSERT_EQ(Url_copyLocationFromUrl(dst.get(), packed.get()), 0);
  EXPECT_EQ(text(dst.get()), u"Other:x");
  // A packed Url can be the source of a copy but not its target.
  EXPECT_EQ(Url_copyLocationFromUrl(packed.get(), dst.get()), Url_Err_Packed);
  // A null on either side is a quiet no-op returning 0, unlike the setters above, which report
  // Url_Err_BadArgument.
  EXPECT_EQ(Url_copyLocationFromUrl(nullptr, dst.get()), 0);
  EXPECT_EQ(Url_copyLocationFromUrl(dst.get(), nullptr), 0);
}

}  // namespace
