// Resolving references: the reference tables of the URI standard, the engine's own examples, opaque
// bases, what travels with the result, and references that try to climb out of their base.
#include "url/url.h"
#include "url_internal.h"
#include "url_test_support.h"

#include "pal/mem.h"
#include "pal/ustr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using namespace url_test;

// One row of a table. DotSegmentRemovalRules uses the same type with a bare path in place of the
// reference.
struct ResolveCase {
  const char16_t *reference;
  const char16_t *result;
};

// Parses both texts, resolves them and returns the composed result. The text is built before the
// URLs are freed on return, and a failed resolution reads as "(null)" so that a table can report
// it.
std::u16string resolve(const char16_t *base, const char16_t *reference) {
  UrlPtr b = make(base);
  UrlPtr r = make(reference);
  UrlPtr out(Url_resolve(b.get(), r.get()));
  return out != nullptr ? text(out.get()) : u"(null)";
}

// Resolves the rows against one base. The count is passed separately because the array arrives as
// a pointer, and the trace names the reference that failed.
void checkTable(const char16_t *base, const ResolveCase *cases, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    SCOPED_TRACE(show(cases[i].reference));
    EXPECT_EQ(show(resolve(base, cases[i].reference)), show(cases[i].result));
  }
}

TEST(Resolve, NormalExamples) {
  // The last segment "d;p" is dropped before a relative path is appended: "../../g" starts from
  // "/b/c/", climbs to "/" and gives "/g". A reference with just a query keeps the full base path,
  // and one with just a fragment keeps the base's query too.
  const ResolveCase cases[] = {
      {u"g:h", u"g:h"},
      {u"g", u"http://a/b/c/g"},
      {u"./g", u"http://a/b/c/g"},
      {u"g/", u"http://a/b/c/g/"},
      {u"/g", u"http://a/g"},
      {u"//g", u"http://g"},
      {u"?y", u"http://a/b/c/d;p?y"},
      {u"g?y", u"http://a/b/c/g?y"},
      {u"#s", u"http://a/b/c/d;p?q#s"},
      {u"g#s", u"http://a/b/c/g#s"},
      {u"g?y#s", u"http://a/b/c/g?y#s"},
      {u";x", u"http://a/b/c/;x"},
      {u"g;x", u"http://a/b/c/g;x"},
      {u"g;x?y#s", u"http://a/b/c/g;x?y#s"},
      {u"", u"http://a/b/c/d;p?q"},
      {u".", u"http://a/b/c/"},
      {u"./", u"http://a/b/c/"},
      {u"..", u"http://a/b/"},
      {u"../", u"http://a/b/"},
      {u"../g", u"http://a/b/g"},
      {u"../..", u"http://a/"},
      {u"../../", u"http://a/"},
      {u"../../g", u"http://a/g"},
  };
  checkTable(u"http://a/b/c/d;p?q", cases, std::size(cases));
}

TEST(Resolve, AbnormalExamples) {
  // Surplus ".." segments stop at the root. Dots count only as a complete path segment, so "g.."
  // and "..g" are ordinary names. Dots in a query or fragment are left alone. A parameter is part
  // of its segment, so "g;x=1/../y" loses "g;x=1" altogether.
  const ResolveCase cases[] = {
      {u"../../../g", u"http://a/g"},
      {u"../../../../g", u"http://a/g"},
      {u"/./g", u"http://a/g"},
      {u"/../g", u"http://a/g"},
      {u"g.", u"http://a/b/c/g."},
      {u".g", u"http://a/b/c/.g"},
      {u"g..", u"http://a/b/c/g.."},
      {u"..g", u"http://a/b/c/..g"},
      {u"./../g", u"http://a/b/g"},
      {u"./g/.", u"http://a/b/c/g/"},
      {u"g/./h", u"http://a/b/c/g/h"},
      {u"g/../h", u"http://a/b/c/h"},
      {u"g;x=1/./y", u"http://a/b/c/g;x=1/y"},
      {u"g;x=1/../y", u"http://a/b/c/y"},
      {u"g?y/./x", u"http://a/b/c/g?y/./x"},
      {u"g?y/../x", u"http://a/b/c/g?y/../x"},
      {u"g#s/./x", u"http://a/b/c/g#s/./x"},
      {u"g#s/../x", u"http://a/b/c/g#s/../x"},
      // A reference with the base's own scheme is resolved as if it had none.
      {u"http:g", u"http://a/b/c/g"},
  };
  checkTable(u"http://a/b/c/d;p?q", cases, std::size(cases));
}

TEST(Resolve, EngineExamples) {
  const ResolveCase cases[] = {
      {u"d", u"http://h/a/b/d"},           {u"../d", u"http://h/a/d"},     {u"./", u"http://h/a/b/"},
      {u"/x/../y", u"http://h/y"},         {u"?q", u"http://h/a/b/c?q"},   {u"#f", u"http://h/a/b/c#f"},
      {u"//g/p/../q", u"http://g/p/../q"}, {u"http:d", u"http://h/a/b/d"}, {u"ftp://g/x", u"ftp://g/x"},
      {u"HTTP://g/x", u"http://g/x"},
  };
  checkTable(u"http://h/a/b/c", cases, std::size(cases));
  // The empty reference copies the base, fragment included; a fragment keeps the base's query.
  EXPECT_EQ(resolve(u"http://h/a?x#f", u""), u"http://h/a?x#f");
  EXPECT_EQ(resolve(u"http://h/a?x#f", u"#g"), u"http://h/a?x#g");
  // An empty query is still a query: it replaces "x", and the base's fragment goes as well, which
  // leaves the bare "?".
  EXPECT_EQ(resolve(u"http://h/a?x#f", u"?"), u"http://h/a?");
  // A base without a path merges below the root.
  EXPECT_EQ(resolve(u"http://h", u"x"), u"http://h/x");
  // With just a query no merge takes place, so no slash is put between the host and the query.
  EXPECT_EQ(resolve(u"http://h", u"?q"), u"http://h?q");
  // Relative bases still resolve.
  EXPECT_EQ(resolve(u"a/b", u"c"), u"a/c");
  // Schemes are compared without regard to case, and the result keeps the base's spelling.
  EXPECT_EQ(resolve(u"Foo:x", u"foo:y"), u"Foo:y");
}

TEST(Resolve, OpaqueBases) {
  // A mailto path has no segments to merge, so the reference replaces it whole.
  EXPECT_EQ(resolve(u"mailto:a@b", u"c@d"), u"mailto:c@d");
  UrlPtr b = make(u"about:blank");
  // The reference is parsed into path, query and fragment, but the result must hold them joined
  // again as a single path, since about URLs have no separate query or fragment.
  UrlPtr r(Url_createInternal(u"x?y#z", 0, 0));
  UrlPtr out(Url_resolve(b.get(), r.get()));
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(orNull(out->path), u"x?y#z");
  EXPECT_EQ(out->query, nullptr);
  EXPECT_EQ(out->fragment, nullptr);
  // An authority in the reference is accepted even though the base has none, and the opaque path
  // "top" is dropped.
  EXPECT_EQ(resolve(u"zz:top", u"//h/p"), u"zz://h/p");
}

TEST(Resolve, NullArguments) {
  UrlPtr b = make(u"http://h/");
  EXPECT_EQ(Url_resolve(nullptr, b.get()), nullptr);
  EXPECT_EQ(Url_resolve(b.get(), nullptr), nullptr);
  EXPECT_EQ(Url_resolveDependent(nullptr, u"x", nullptr), nullptr);
}

// Percent-encoded dots are dot segments too: they are decoded before the segments are removed, so they
// cannot be carried past resolution and climb out of the base once the file layer decodes the path.
TEST(Resolve, EncodedDotSegmentsAreRemoved) {
  // Decoding happens once: "%252e" stands for the text "%2e", so "%252e%252e" stays an ordinary
  // name. From "/a/b/", three encoded ".." segments climb past the root and stop there, which
  // gives "/x".
  const ResolveCase web[] = {
      {u"%2e%2e/d", u"http://h/a/d"},
      {u"%2E%2e/%2e%2E/%2e%2e/x", u"http://h/x"},
      {u"%2e/d", u"http://h/a/b/d"},
      {u"d/%2e%2e", u"http://h/a/b/"},
      {u".%2e/d", u"http://h/a/d"},
      {u"%2f..", u"http://h/a/b/%2f.."},  // an encoded slash is a character of a web path
      {u"%252e%252e/d", u"http://h/a/b/%252e%252e/d"},
  };
  checkTable(u"http://h/a/b/c", web, std::size(web));
  // In a file path an encoded slash separates segments, unlike in the web table above, so
  // "..%2f..%2f..%2f..%2fx" climbs to the root and gives "/x". In "sub/../../n.doc" the first ".."
  // cancels "sub" and the second leaves "u", which gives "/home/n.doc".
  const ResolveCase file[] = {
      {u"../../../../etc/passwd", u"file://root/etc/passwd"},
      {u"%2e%2e/%2e%2e/%2e%2e/%2e%2e/x", u"file://root/x"},
      {u"..%2f..%2f..%2f..%2fx", u"file://root/x"},
      {u"/../../x", u"file://root/x"},
      {u"//root/../../x", u"file://root/x"},
      {u"../../../..", u"file://root/"},
      {u"sub/../../n.doc", u"file://root/home/n.doc"},
      {u"%252e%252e/x", u"file://root/home/u/%252e%252e/x"},
  };
  checkTable(u"file://root/home/u/doc.docx", file, std::size(file));
}

// Whatever the reference, the decoded path of a result against a file base never holds a ".." segment.
TEST(Resolve, FileReferencesStayBelowTheRoot) {
  // The pieces mix plain, encoded and doubly encoded dots with slashes in both directions. Two of
  // them may be joined without a slash, so "." and "%2e" can also form a ".." together.
  const char16_t *pieces[] = {u"..", u"%2e%2e", u"%2E.", u".", u"%2e", u"x", u"%2f", u"/", u"%252e", u"\\"};
  UrlPtr base = make(u"file://root/srv/docs/a.doc");
  // A fixed seed keeps the 3000 references the same on each run, and the trace prints the one that
  // failed.
  uint32_t seed = 12345;
  for (int round = 0; round < 3000; ++round) {
    std::u16string ref;
    int parts = 1 + round % 9;
    for (int i = 0; i < parts; ++i) {
      // The index and the slash below use the high half of the seed, because the low bits of such
      // a generator repeat after short cycles.
      seed = seed * 1103515245u + 12345u;
      ref += pieces[(seed >> 16) % std::size(pieces)];
      seed = seed * 1103515245u + 12345u;
      if ((seed >> 16) % 2) ref += u'/';
    }
    SCOPED_TRACE(show(ref));
    UrlPtr r = make(ref.c_str());
    UrlPtr out(Url_resolve(base.get(), r.get()));
    ASSERT_NE(out, nullptr);
    char16_t *decoded = nullptr;
    // The check has to run on the decoded path, since that is where an escaped ".." would turn
    // into a real one.
    ASSERT_EQ(Url_extractSegment(out.get(), Url_Segment_Path, &decoded), 1);
    std::u16string path = take(decoded);
    if (!path.empty()) {
      // With the leading slash established, a ".." segment can only appear as "/../" inside the
      // path or "/.." at its end, the two forms tested below.
      EXPECT_EQ(path[0], u'/');
    }
    EXPECT_EQ(path.find(u"/../"), std::u16string::npos);
    // The size is tested first because size() - 3 would wrap around for a shorter path and compare
    // would then throw.
    EXPECT_FALSE(path.size() >= 3 && path.compare(path.size() - 3, 3, u"/..") == 0);
  }
}

TEST(Resolve, DotSegmentRemovalRules) {
  // A ".." removes the segment before it, and at the root it removes nothing. A dot segment at the
  // end leaves a slash, so "/a/b/.." gives "/a/". Text without a leading slash is a case of its
  // own: "a/../b" gives "/b", but a lone ".." stays as it is.
  const ResolveCase cases[] = {
      {u"", u""},
      {u"/", u"/"},
      {u"/.", u"/"},
      {u"/..", u"/"},
      {u"/a/./b", u"/a/b"},
      {u"/a/././b/./", u"/a/b/"},
      {u"/a/b/../c", u"/a/c"},
      {u"/a/b/../../c", u"/c"},
      {u"/a/../../../c", u"/c"},
      {u"/a/b/..", u"/a/"},
      {u"/a/..", u"/"},
      {u"/a/b/c/../../..", u"/"},
      {u"/./../x", u"/x"},
      {u"/a/.b/..c/", u"/a/.b/..c/"},
      {u"a/../b", u"/b"},
      {u"..", u".."},
  };
  for (const ResolveCase &c : cases) {
    SCOPED_TRACE(show(c.reference));
    std::u16string buf = c.reference;
    // The function works in place and returns the new length, so it needs a writable copy, and
    // only the first n characters of the buffer count afterwards.
    size_t n = url_internal::removeDotSegments(buf.data(), buf.size());
    EXPECT_EQ(show(std::u16string(buf.data(), n)), show(c.result));
  }
}

TEST(Resolve, CarriesRequestDataAndAttributes) {
  // Both archives start without references and are declared before the URLs, so they outlive the
  // URLs that refer to them.
  CountedArchive baseArchive = newArchive(4), refArchive = newArchive(5);
  UrlPtr base = make(u"http://h/a/b");
  // The attributes set on the base and the request data set on the reference are kept apart, so
  // that the checks below show which side the result takes each from.
  Url_setCacheRule(base.get(), 7);
  Url_setPrivacyRule(base.get(), Url_Flag_Private);
  Url_setIdentifier(base.get(), &baseArchive);
  UrlPtr ref = make(u"c?x#y");
  Url_setMethod(ref.get(), Url_Method_Post);
  ASSERT_EQ(Url_addHeaders(ref.get(), "A: 1\r\n"), 0);
  auto *body = static_cast<uint8_t *>(Pal_Mem_malloc(3));
  std::memcpy(body, "abc", 3);
  Url_setRequestBody(ref.get(), body, 3);
  Url_setReferer(ref.get(), Ustring_strdup("http://r/"));
  Url_setArchiveInfo(ref.get(), &refArchive.info);

  {
    // The inner block frees the result before the count is checked again: the reference and the
    // result hold 2, and after the block 1 is left.
    UrlPtr out(Url_resolve(base.get(), ref.get()));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(text(out.get()), u"http://h/a/c?x#y");
    EXPECT_EQ(Url_getCacheRule(out.get()), 7u);
    EXPECT_EQ(Url_getPrivacyRule(out.get()), Url_Flag_Private);
    EXPECT_EQ(Url_getIdentifier(out.get()), &baseArchive);
    EXPECT_EQ(Url_getMethod(out.get()), Url_Method_Post);
    EXPECT_STREQ(Url_getHeader(out.get()), "A: 1\r\n");
    EXPECT_STREQ(Url_getReferer(out.get()), "http://r/");
    const char *headers;
    const uint8_t *b;
    uint32_t length;
    EXPECT_EQ(Url_getPostBuffer(out.get(), nullptr, &headers, &b, &length), 1);
    ASSERT_EQ(length, 3u);
    EXPECT_EQ(std::memcmp(b, "abc", 3), 0);
    Url_ArchiveInfo *archive = nullptr;
    ASSERT_EQ(Url_getArchiveInfo(out.get(), &archive), 0);
    EXPECT_EQ(archive, &refArchive.info);  // the base has none
    EXPECT_EQ(refArchive.references, 2);
    // The stored key is compared with one computed afresh, because a key left over from either
    // operand would make equal URLs look different.
    EXPECT_EQ(out->hashKey, url_internal::hashKeyOf(out.get()));
  }
  EXPECT_EQ(refArchive.references, 1);

  // Now both sides have an archive, and the base's takes precedence over the reference's.
  Url_setArchiveInfo(base.get(), &baseArchive.info);
  {
    UrlPtr out(Url_resolve(base.get(), ref.get()));
    Url_ArchiveInfo *archive = nullptr;
    Url_getArchiveInfo(out.get(), &archive);
    EXPECT_EQ(archive, &baseArchive.info);
    EXPECT_EQ(baseArchive.references, 2);
    // A reference with another scheme is copied, with the base's cache rule, identifier and archive.
    UrlPtr other = make(u"ftp://g/x");
    UrlPtr copied(Url_resolve(base.get(), other.get()));
    EXPECT_EQ(text(copied.get()), u"ftp://g/x");
    EXPECT_EQ(Url_getCacheRule(copied.get()), 7u);
    EXPECT_EQ(Url_getIdentifier(copied.get()), &baseArchive);
    Url_getArchiveInfo(copied.get(), &archive);
    EXPECT_EQ(archive, &baseArchive.info);
    // The base, the first result and the copied one hold one reference each.
    EXPECT_EQ(baseArchive.references, 3);
  }
  // The URLs are still alive here, so their archives are detached explicitly before the counts are
  // expected to be zero.
  Url_setArchiveInfo(base.get(), nullptr);
  Url_setArchiveInfo(ref.get(), nullptr);
  EXPECT_EQ(baseArchive.references, 0);
  EXPECT_EQ(refArchive.references, 0);
}

TEST(Resolve, Dependent) {
  UrlPtr base = make(u"http://h/a/b");
  Url_setCacheRule(base.get(), 3);
  int tag;
  Url_setIdentifier(base.get(), &tag);
  // Takes the reference as text: "b" is dropped, ".." leaves "a", and "x" lands below the root.
  UrlPtr out(Url_resolveDependent(nullptr, u"../x", base.get()));
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(text(out.get()), u"http://h/x");
  EXPECT_EQ(Url_getCacheRule(out.get()), 3u);
  EXPECT_EQ(Url_getIdentifier(out.get()), &tag);
  // Empty text amounts to a copy of the base, which must carry the identifier as well.
  UrlPtr copied(Url_resolveDependent(nullptr, u"", base.get()));
  EXPECT_EQ(Url_getIdentifier(copied.get()), &tag);
}

// Resolving a text gives what resolving the reference made of it gives, whichever way the text is taken:
// every segment, the key that equivalence compares by, and what travels with the base.
TEST(Resolve, DependentMatchesAMadeReference) {
  const char16_t *bases[] = {u"http://h/a/b", u"file:///usr/share/fonts/", u"file://root/c/d/", u"rom:/lib/font/",
                             u"http://h",     u"file:///a%2Eb/./c/",       u"http://h/a?q#f",   u"mailto:x@y"};
  // These include plain names after "./", names with a space, a backslash, an escape or a leading
  // dot, and forms with their own scheme, authority, query or fragment. The result must not depend
  // on which of them is given.
  const char16_t *references[] = {u"g",
                                  u"./NotoSans-Regular.ttf",
                                  u"./a b.ttf",
                                  u"./.hidden.ttf",
                                  u"a/../b",
                                  u"./%2e%2E/x",
                                  u"g%2Fh",
                                  u"..",
                                  u".",
                                  u"./\\x",
                                  u"g?y",
                                  u"g#s",
                                  u"g:h",
                                  u"/abs",
                                  u"//host/p",
                                  u"",
                                  u"\u00e9t\u00e9.ttf"};
  for (int packed = 0; packed < 2; packed++) {
    for (const char16_t *baseText : bases) {
      UrlPtr base = make(baseText);
      ASSERT_NE(base, nullptr);
      Url_setCacheRule(base.get(), 2);
      // The cache rule is set beforehand, so the packed copy has to carry it. The copy is made
      // before reset frees the old base.
      if (packed) base.reset(Url_copyPacked(base.get()));
      for (const char16_t *reference : references) {
        SCOPED_TRACE(show(std::u16string(baseText) + u" + " + reference) + (packed ? " (packed)" : ""));
        UrlPtr made = make(reference);
        // The reference is parsed first for this result, which serves as the measure for the one
        // made straight from text below.
        UrlPtr expected(Url_resolve(base.get(), made.get()));
        UrlPtr got(Url_resolveDependent(nullptr, reference, base.get()));
        ASSERT_NE(expected, nullptr);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(show(text(got.get())), show(text(expected.get())));
        // Equal text is not enough: a wrong stored key would go unnoticed in the composed form.
        // The key is checked again on a copy, which has to be consistent with its own segments
        // too.
        EXPECT_EQ(got->hashKey, url_internal::hashKeyOf(got.get()));
        EXPECT_EQ(Url_cmp(got.get(), expected.get(), Url_Segment_All), 0);
        EXPECT_EQ(Url_getCacheRule(got.get()), 2u);
        UrlPtr copy(Url_copy(got.get()));
        EXPECT_EQ(copy->hashKey, url_internal::hashKeyOf(copy.get()));
      }
    }
  }
}

TEST(Resolve, PackedOperands) {
  UrlPtr base = make(u"http://h/a/b/c");
  UrlPtr ref = make(u"../d?q#f");
  UrlPtr packedBase(Url_copyPacked(base.get()));
  UrlPtr packedRef(Url_copyPacked(ref.get()));
  UrlPtr out(Url_resolve(packedBase.get(), packedRef.get()));
  ASSERT_NE(out, nullptr);
  // Packed operands are accepted, but the result is an ordinary unpacked URL. Its path comes from
  // "/a/b/c" with "../d", which gives "/a/d".
  EXPECT_FALSE(out->flags & Url_Flag_Packed);
  EXPECT_EQ(text(out.get()), u"http://h/a/d?q#f");
}

}  // namespace
