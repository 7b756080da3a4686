// Ordering, equivalence and hash keys of URLs, and the hierarchy test.
#include "url/url.h"
#include "url_internal.h"
#include "url_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace url_test;

// Checks how URLs are ordered and matched, and the hash key that equivalence consults before it
// trusts the segments. Comparison results count only by their sign, so they pass through a helper
// that reduces them to -1, 0 or 1. The key tests pin down its formula, show that equal keys do not
// prove equal URLs while different keys do prove inequality, and check the key after a chain of
// edits to one URL. The last test runs base and target pairs through the hierarchy check.
int sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// The order field is the expected sign of a against b when only the segments in mask are compared.
struct CmpCase {
  const char16_t *a;
  const char16_t *b;
  Url_SegmentMask mask;
  int order;
};

// Rows pin down rules that differ by segment. Scheme, authority and query ignore case, while path
// and fragment do not: "P" (0x50) sorts before "p" (0x70). An empty path equals "/" for http,
// https, dropbox, googledocs and pop, but not for ftp. A missing scheme sorts before a present
// one, and two unknown schemes compare by their text.
const CmpCase kCmpCases[] = {
    {u"http://h", u"http://h/", Url_Segment_Path, 0},
    {u"https://h", u"https://h/", Url_Segment_All, 0},
    {u"dropbox://h", u"dropbox://h/", Url_Segment_All, 0},
    {u"googledocs://h", u"googledocs://h/", Url_Segment_All, 0},
    {u"pop://h", u"pop://h/", Url_Segment_All, 0},
    {u"ftp://h", u"ftp://h/", Url_Segment_Path, -1},
    {u"HTTP://HOST/p?Q#f", u"http://host/p?q#f", Url_Segment_All, 0},
    {u"http://h/P", u"http://h/p", Url_Segment_Path, -1},
    {u"http://h/p#F", u"http://h/p#f", Url_Segment_Fragment, -1},
    {u"http://h/p#F", u"http://h/p#f", 15, 0},
    {u"http://h/p", u"http://h/p?", Url_Segment_Query, -1},  // an absent query sorts before an empty one
    {u"http:x", u"http://h", Url_Segment_Authority, -1},
    {u"about:x", u"file:x", Url_Segment_Scheme, -1},
    {u"pop://x", u"http://x", Url_Segment_Scheme, 1},
    {u"Foo:x", u"foo:y", Url_Segment_Scheme, 0},
    {u"abc:x", u"abd:x", Url_Segment_Scheme, -1},
    {u"zzz:x", u"http://h", Url_Segment_Scheme, 1},
    {u"aaa:x", u"http://h", Url_Segment_Scheme, -1},
    {u"http://h", u"aaa:x", Url_Segment_Scheme, 1},
    {u"x:y", u"y", Url_Segment_Scheme, 1},
    {u"y", u"x:y", Url_Segment_Scheme, -1},
    {u"http://h/a", u"http://h/b", Url_Segment_Scheme | Url_Segment_Authority, 0},
    {u"http://h/\u00c9", u"http://h/\u00e9", Url_Segment_Path, -1},
    {u"http://\u00c9/", u"http://\u00e9/", Url_Segment_Authority, 0},
    {u"http://\u0130/", u"http://i/", Url_Segment_Authority, 0},
    {u"http://\u0410/", u"http://\u0430/", Url_Segment_Authority, -1},  // only units below U+0180 fold
    // A file URL's "localhost" is this machine, as an empty authority is; other schemes keep it apart.
    {u"file://localhost/a/b", u"file:///a/b", Url_Segment_Authority | Url_Segment_Path, 0},
    {u"file://LocalHost/a", u"file:/a", Url_Segment_Authority, 0},
    {u"file://root/a", u"file:///a", Url_Segment_Authority, 1},
    {u"http://localhost/a", u"http:///a", Url_Segment_Authority, 1},
};

TEST(Compare, OrderBySegment) {
  for (const CmpCase &c : kCmpCases) {
    SCOPED_TRACE(show(c.a) + " vs " + show(c.b));
    UrlPtr a = make(c.a), b = make(c.b);
    EXPECT_EQ(sign(Url_cmp(a.get(), b.get(), c.mask)), c.order);
    // Swapping the arguments must flip the sign, or sorting would depend on which URL came first.
    EXPECT_EQ(sign(Url_cmp(b.get(), a.get(), c.mask)), -c.order);
    // Equality under a narrower mask says nothing about the key: "Foo:x" and "foo:y" tie on scheme
    // but differ in path. Mask 15 leaves out the fragment, as equivalence does, so a tie on all
    // four of its bits must also mean equal keys.
    if (c.order == 0 && (c.mask & 15) == 15) {
      EXPECT_EQ(a->hashKey, b->hashKey);
      EXPECT_TRUE(Url_cmpEquivalent(a.get(), b.get()));
    }
  }
}

TEST(Compare, NullsSortFirst) {
  UrlPtr a = make(u"http://h/");
  EXPECT_LT(Url_cmp(nullptr, a.get(), Url_Segment_All), 0);
  EXPECT_GT(Url_cmp(a.get(), nullptr, Url_Segment_All), 0);
  EXPECT_EQ(Url_cmp(nullptr, nullptr, Url_Segment_All), 0);
  EXPECT_EQ(Url_cmp(a.get(), a.get(), Url_Segment_All), 0);
  EXPECT_TRUE(Url_cmpEquivalent(nullptr, nullptr));
  EXPECT_FALSE(Url_cmpEquivalent(a.get(), nullptr));
}

TEST(Compare, HashKeyFormula) {
  UrlPtr a = make(u"http://ab/c?d#e");
  // The key is a plain sum of the scheme number and the code units of authority, path and query.
  // Here 97 + 98 + 47 + 99 + 100 adds 441 to the scheme number; the "?" separator and the fragment
  // add nothing.
  EXPECT_EQ(a->hashKey, static_cast<uint32_t>(Url_Scheme_Http + u'a' + u'b' + u'/' + u'c' + u'd'));
  UrlPtr root = make(u"http://h");
  EXPECT_EQ(root->hashKey, static_cast<uint32_t>(Url_Scheme_Http + u'h' + u'/'));
  UrlPtr ftp = make(u"ftp://h");
  EXPECT_EQ(ftp->hashKey, static_cast<uint32_t>(Url_Scheme_Ftp + u'h'));
  UrlPtr upper = make(u"http://AB/c?D");
  EXPECT_EQ(upper->hashKey, a->hashKey);
  UrlPtr none = make(nullptr);
  EXPECT_EQ(none->hashKey, 0u);
}

TEST(Compare, HashCountsOnlyTheFirst127Units) {
  std::u16string pathA = u"http://h/" + std::u16string(200, u'a');
  std::u16string pathB = pathA;
  // The changed unit is the 201st of the path, past the counted range, so the keys collide and
  // only the segment comparison can tell the two URLs apart.
  pathB.back() = u'b';
  UrlPtr a = make(pathA.c_str()), b = make(pathB.c_str());
  EXPECT_EQ(a->hashKey, b->hashKey);
  EXPECT_NE(Url_cmp(a.get(), b.get(), Url_Segment_All), 0);
  EXPECT_FALSE(Url_cmpEquivalent(a.get(), b.get()));
  // A difference within the counted units shows in the key.
  std::u16string early = pathA;
  // Index 20 of the whole text is the 13th unit of the path, well inside the counted range; "b"
  // for "a" raises the sum by one.
  early[20] = u'b';
  UrlPtr c = make(early.c_str());
  EXPECT_NE(a->hashKey, c->hashKey);
}

TEST(Compare, EquivalenceIgnoresFragmentOnly) {
  UrlPtr a = make(u"http://h/p?q#x"), b = make(u"http://h/p?q#y"), c = make(u"http://h/p?r#x");
  EXPECT_TRUE(Url_cmpEquivalent(a.get(), b.get()));
  EXPECT_FALSE(Url_cmpEquivalent(a.get(), c.get()));
  // A stale key proves inequality even when the segments agree.
  UrlPtr d = make(u"http://h/p?q");
  // Without this flip d would be equivalent to a, since it lacks only the ignored fragment. The
  // changed bit alone must produce the false result.
  d->hashKey ^= 1;
  EXPECT_FALSE(Url_cmpEquivalent(a.get(), d.get()));
}

TEST(Compare, EveryEditKeepsTheKeyCurrent) {
  UrlPtr url = make(u"http://h/a.docx?q");
  // Compares the stored key with one worked out from the URL as it stands at the moment of the
  // call, so an edit that left the old key behind would fail at the next check.
  auto current = [&] { return url->hashKey == url_internal::hashKeyOf(url.get()); };
  ASSERT_TRUE(current());
  Url_alterSegment(url.get(), Url_Segment_Path, u"/b");
  EXPECT_TRUE(current());
  Url_alterSegment(url.get(), Url_Segment_Query, nullptr);
  EXPECT_TRUE(current());
  Url_alterSegment(url.get(), Url_Segment_Authority, u"g");
  EXPECT_TRUE(current());
  Url_alterSegment(url.get(), Url_Segment_Scheme, u"ftp");
  EXPECT_TRUE(current());
  Url_setScheme(url.get(), Url_Scheme_Https);
  EXPECT_TRUE(current());
  Url_ensureTrailingSlash(url.get());
  EXPECT_TRUE(current());
  Url_alterAuthority(url.get(), u"u", nullptr, nullptr, u"81");
  EXPECT_TRUE(current());
  // Gives the extension edit a path that ends in an extension to replace.
  Url_alterSegment(url.get(), Url_Segment_Path, u"/x.docx");
  Url_setPathExtension(url.get(), u"doc");
  EXPECT_TRUE(current());
  UrlPtr other = make(u"ftp://z/y?w");
  Url_copyLocationFromUrl(url.get(), other.get());
  EXPECT_TRUE(current());
  EXPECT_TRUE(Url_cmpEquivalent(url.get(), other.get()));
}

struct WithinCase {
  const char16_t *base;
  const char16_t *url;
  bool within;
};

// Paths are compared after escapes are decoded and dot segments removed. "/a/../b" becomes "/b"
// and falls outside "/a/", and "%2e%2e" climbs just as ".." does. Scheme and authority must match
// too, with "localhost" equal to an empty authority in file URLs.
TEST(Compare, WithinHierarchy) {
  const WithinCase cases[] = {
      {u"file://root/a/b/", u"file://root/a/b/c.doc", true},
      {u"file://root/a/b/", u"file://root/a/%62/c.doc", true},
      {u"file://root/a/%62/", u"file://root/a/b/c.doc", true},
      {u"file://root/a/b/", u"file://root/a/c/d", false},
      {u"file://root/a/b/", u"file://other/a/b/c", false},
      {u"http://h/a/", u"http://h/a/x", true},
      {u"http://h/a/", u"HTTP://H/a/x", true},
      {u"http://h/a/", u"ftp://h/a/x", false},
      {u"http://h/a/", u"http://h/a/../b", false},
      {u"file://root/a/", u"file://root/a/%2e%2e/b", false},
      {u"http://h/a/", u"http://h/a/./x", true},
      {u"file://localhost/doc/", u"file:///doc/pic.png", true},
      {u"file:///doc/", u"file://localhost/doc/pic.png", true},
      {u"file://localhost/doc/", u"file://elsewhere/doc/pic.png", false},
  };
  for (const WithinCase &c : cases) {
    SCOPED_TRACE(show(c.base) + " / " + show(c.url));
    UrlPtr base = make(c.base), url = make(c.url);
    EXPECT_EQ(Url_isWithinHierarchy(base.get(), url.get()) != 0, c.within);
  }
  UrlPtr base = make(u"http://h/");
  EXPECT_FALSE(Url_isWithinHierarchy(nullptr, base.get()));
  EXPECT_FALSE(Url_isWithinHierarchy(base.get(), nullptr));
}

}  // namespace
