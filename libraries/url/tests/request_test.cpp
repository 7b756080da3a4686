// Request data: header merging, the body, the method, the referer, file data and the attributes.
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

struct MergeCase {
  const char *existing;
  const char *add;
  const char *merged;
};

TEST(Request, HeaderMerge) {
  // An added header removes the existing ones of the same name, and the additions then follow what
  // is left, unchanged: "A: 1", "A: 2", "C: 4" plus "A: 3" gives "C: 4", "A: 3". Names are
  // compared with case, so "host" and "Host" both stay. Leading blanks in the addition are ignored
  // for the match but kept in the output, and a last existing line without CRLF is still matched.
  const MergeCase cases[] = {
      {nullptr, "A: 1\r\n", "A: 1\r\n"},
      {"A: 1\r\n", nullptr, "A: 1\r\n"},
      {"A: 1\r\nB: 2\r\n", "A: 3\r\n", "B: 2\r\nA: 3\r\n"},
      {"A: 1\r\nA: 2\r\nC: 4\r\n", "A: 3\r\n", "C: 4\r\nA: 3\r\n"},
      {"A: 1\r\nB: 2\r\n", "B: x\r\nA: y\r\n", "B: x\r\nA: y\r\n"},
      {"A: 1\r\n", "  A: 3\r\n", "  A: 3\r\n"},
      {"host: a\r\n", "Host: z\r\n", "host: a\r\nHost: z\r\n"},
      {"A: 1", "A: 2\r\n", "A: 2\r\n"},
      {"AB: 1\r\n", "A: 2\r\n", "AB: 1\r\nA: 2\r\n"},
      {"A: 1\r\n", "", "A: 1\r\n"},
      {"", "A: 1\r\n", "A: 1\r\n"},
      {"A: 1\r\n", "\r\n", "A: 1\r\n\r\n"},
      // A name inside another header's name or value leaves that header whole.
      {"X-Host: a\r\nB: c\r\n", "Host: z\r\n", "X-Host: a\r\nB: c\r\nHost: z\r\n"},
      {"HHost: a\r\nHost: b\r\n", "Host: z\r\n", "HHost: a\r\nHost: z\r\n"},
      {"V: Host: b\r\n", "Host: z\r\n", "V: Host: b\r\nHost: z\r\n"},
  };
  for (const MergeCase &c : cases) {
    // A std::string must not be built from a null pointer, so null operands are given a readable
    // name first.
    SCOPED_TRACE(std::string(c.existing ? c.existing : "(null)") + " + " + (c.add ? c.add : "(null)"));
    char *out = nullptr;
    ASSERT_EQ(url_internal::do_merge_headers(c.existing, c.add, &out), 0);
    EXPECT_EQ(take(out), c.merged);
  }
}

TEST(Request, AddHeaders) {
  UrlPtr url = make(u"http://h/");
  EXPECT_EQ(Url_getHeader(url.get()), nullptr);
  ASSERT_EQ(Url_addHeaders(url.get(), "A: 1\r\nB: 2\r\n"), 0);
  ASSERT_EQ(Url_addHeaders(url.get(), "A: 3\r\n"), 0);
  EXPECT_STREQ(Url_getHeader(url.get()), "B: 2\r\nA: 3\r\n");
  // With low priority the headers already present win: "A: 9" is dropped and "C: 4" goes in front.
  // The result is that of a merge with the two operands exchanged.
  ASSERT_EQ(Url_addHeadersLowPriority(url.get(), "A: 9\r\nC: 4\r\n"), 0);
  EXPECT_STREQ(Url_getHeader(url.get()), "C: 4\r\nB: 2\r\nA: 3\r\n");
  // Adding null headers succeeds and changes nothing, while a null URL is an error.
  EXPECT_EQ(Url_addHeaders(url.get(), nullptr), 0);
  EXPECT_EQ(Url_addHeaders(nullptr, "A: 1\r\n"), Url_Err_BadArgument);
  UrlPtr fresh = make(u"http://h/");
  ASSERT_EQ(Url_addHeadersLowPriority(fresh.get(), "A: 9\r\n"), 0);
  EXPECT_STREQ(Url_getHeader(fresh.get()), "A: 9\r\n");
}

// Makes a body that can be handed over to a URL, which later frees it. There is no terminator, so
// the length has to be passed along. Empty text still allocates one byte, to get a real pointer
// for the cases of zero length.
uint8_t *bytes(const char *s) {
  size_t n = std::strlen(s);
  auto *p = static_cast<uint8_t *>(Pal_Mem_malloc(n == 0 ? 1 : n));
  std::memcpy(p, s, n);
  return p;
}

TEST(Request, PostBufferAndBody) {
  UrlPtr url = make(u"http://h/form");
  const char *headers = nullptr;
  const uint8_t *body = nullptr;
  // The start value of 9 shows that the getter writes a zero length for a URL without a body.
  uint32_t length = 9;
  EXPECT_EQ(Url_getPostBuffer(url.get(), nullptr, &headers, &body, &length), 0);
  EXPECT_EQ(body, nullptr);
  EXPECT_EQ(length, 0u);

  // The headers and the body are handed over here, so the test keeps no pointer to free.
  Url_setPostBuffer(url.get(), nullptr, Ustring_strdup("H: 1\r\n"), bytes("abc"), 3);
  Url_setMethod(url.get(), Url_Method_Post);
  EXPECT_EQ(Url_getPostBuffer(url.get(), nullptr, &headers, &body, &length), 1);
  EXPECT_STREQ(headers, "H: 1\r\n");
  // The length is asserted first, because comparing three bytes of a shorter or null body would
  // read out of bounds.
  ASSERT_EQ(length, 3u);
  EXPECT_EQ(std::memcmp(body, "abc", 3), 0);

  // New headers without a body keep the body.
  Url_setPostBuffer(url.get(), nullptr, Ustring_strdup("H: 2\r\n"), nullptr, 0);
  Url_getPostBuffer(url.get(), nullptr, &headers, &body, &length);
  EXPECT_STREQ(headers, "H: 2\r\n");
  EXPECT_EQ(length, 3u);
  // A body handed over with a zero length is freed and the URL has no body.
  Url_setPostBuffer(url.get(), nullptr, Ustring_strdup("H: 3\r\n"), bytes("zz"), 0);
  Url_getPostBuffer(url.get(), nullptr, &headers, &body, &length);
  EXPECT_EQ(body, nullptr);
  EXPECT_EQ(length, 0u);
  // A length without a body leaves no stale length behind.
  Url_setPostBuffer(url.get(), nullptr, nullptr, nullptr, 5);
  Url_getPostBuffer(url.get(), nullptr, &headers, &body, &length);
  EXPECT_EQ(headers, nullptr);
  EXPECT_EQ(length, 0u);

  Url_setRequestBody(url.get(), bytes("12345"), 5);
  EXPECT_EQ(url->requestBodyLength, 5u);
  Url_setRequestBody(url.get(), nullptr, 0);
  EXPECT_EQ(url->requestBody, nullptr);
  EXPECT_EQ(url->requestBodyLength, 0u);
  // A body with zero length is still taken over, but the URL ends up with a null body.
  Url_setRequestBody(url.get(), bytes("x"), 0);
  EXPECT_EQ(url->requestBody, nullptr);
  Url_setRequestBody(nullptr, bytes("x"), 1);  // handed over and freed
  Url_setPostBuffer(nullptr, nullptr, Ustring_strdup("x"), bytes("y"), 1);
}

TEST(Request, Method) {
  UrlPtr url = make(u"http://h/");
  EXPECT_EQ(Url_getMethod(url.get()), Url_Method_Get);
  Url_setMethod(url.get(), Url_Method_Post);
  EXPECT_EQ(Url_getMethod(url.get()), Url_Method_Post);
  // The method occupies the two bits of mask 0xC000 in flags: Get is 0, Post is 0x8000 and Other
  // sets both.
  EXPECT_EQ(url->flags & 0xC000u, 0x8000u);
  Url_setMethod(url.get(), Url_Method_Other);
  EXPECT_EQ(Url_getMethod(url.get()), Url_Method_Other);
  EXPECT_EQ(url->flags & 0xC000u, 0xC000u);
  // An unknown value leaves the earlier method in place, so Other is still read back below.
  Url_setMethod(url.get(), 7);  // not a method
  EXPECT_EQ(Url_getMethod(url.get()), Url_Method_Other);
  Url_setMethod(url.get(), Url_Method_Get);
  EXPECT_EQ(url->flags & 0xC000u, 0u);
  EXPECT_EQ(Url_getMethod(nullptr), Url_Method_Get);
}

TEST(Request, CacheAndPrivacyRules) {
  UrlPtr url = make(u"http://h/");
  uint32_t scheme = Url_getScheme(url.get());
  // The cache rule has the low four bits of its value, so 0x1F is stored as 0xF. The bit 0x10 is
  // the privacy rule's and must stay clear, as the next checks show.
  Url_setCacheRule(url.get(), 0x1F);
  EXPECT_EQ(Url_getCacheRule(url.get()), 0xFu);
  EXPECT_EQ(Url_getPrivacyRule(url.get()), 0u);
  // The opposite case: 0x0F has no bit in the privacy mask, so the rule stays 0 and the cache rule
  // is not touched.
  Url_setPrivacyRule(url.get(), 0x0F);
  EXPECT_EQ(Url_getPrivacyRule(url.get()), 0u);
  Url_setPrivacyRule(url.get(), 0x10);
  EXPECT_EQ(Url_getPrivacyRule(url.get()), 0x10u);
  EXPECT_EQ(Url_getCacheRule(url.get()), 0xFu);
  EXPECT_EQ(Url_getScheme(url.get()), scheme);
  // Without a URL the cache rule reads as 1, not 0.
  EXPECT_EQ(Url_getCacheRule(nullptr), 1u);
  EXPECT_EQ(Url_getPrivacyRule(nullptr), 0u);
  Url_setCacheRule(nullptr, 3);
  Url_setPrivacyRule(nullptr, 0x10);
}

TEST(Request, Referer) {
  UrlPtr url = make(u"http://h/");
  UrlPtr source = make(u"http://s/caf\u00e9/\u4e2d?q#f");
  ASSERT_EQ(Url_setRefererFromUrl(url.get(), source.get(), nullptr), 0);
  // The referer has one byte per character: U+00E9 becomes the byte E9, and U+4E2D, which does not
  // fit, becomes '?'. The second question mark is the one that starts the query.
  EXPECT_STREQ(Url_getReferer(url.get()), "http://s/caf\xE9/?\?q#f");
  UrlPtr copy = make(u"http://c/");
  ASSERT_EQ(Url_copyReferer(copy.get(), url.get()), 0);
  EXPECT_STREQ(Url_getReferer(copy.get()), Url_getReferer(url.get()));
  ASSERT_EQ(Url_copyReferer(copy.get(), source.get()), 0);  // a NULL referer copies as NULL
  EXPECT_EQ(Url_getReferer(copy.get()), nullptr);
  EXPECT_EQ(Url_copyReferer(nullptr, url.get()), Url_Err_BadArgument);
  EXPECT_EQ(Url_copyReferer(copy.get(), nullptr), Url_Err_BadArgument);
  EXPECT_EQ(Url_setRefererFromUrl(url.get(), nullptr, nullptr), Url_Err_BadArgument);
  // The setter takes over the string, which is why a heap copy is passed.
  Url_setReferer(url.get(), Ustring_strdup("r2"));
  EXPECT_STREQ(Url_getReferer(url.get()), "r2");
  Url_setReferer(url.get(), nullptr);
  EXPECT_EQ(Url_getReferer(url.get()), nullptr);
}

TEST(Request, FileDataAndIdentifier) {
  UrlPtr url = make(u"http://h/");
  // The zeroed allocation leaves the remaining members empty, among them those that link or own
  // further data. The URL takes over the node together with its name.
  auto *node = static_cast<Url_FileData *>(Pal_Mem_calloc(1, sizeof(Url_FileData)));
  node->name = ustrdup(u"f.txt");
  Url_setFileData(url.get(), node);
  EXPECT_EQ(Url_getFileData(url.get()), node);
  auto *other = static_cast<Url_FileData *>(Pal_Mem_calloc(1, sizeof(Url_FileData)));
  Url_setFileData(url.get(), other);  // the earlier list is freed
  EXPECT_EQ(Url_getFileData(url.get()), other);
  Url_setFileData(url.get(), nullptr);
  EXPECT_EQ(Url_getFileData(nullptr), nullptr);

  // The address alone serves as the identifier, so tag needs no value. A copy of the URL carries
  // the same pointer.
  int tag;
  Url_setIdentifier(url.get(), &tag);
  EXPECT_EQ(Url_getIdentifier(url.get()), &tag);
  UrlPtr copy(Url_copy(url.get()));
  EXPECT_EQ(Url_getIdentifier(copy.get()), &tag);
  Url_setIdentifier(nullptr, &tag);
  EXPECT_EQ(Url_getIdentifier(nullptr), nullptr);
}

TEST(Request, MemoryUsed) {
  UrlPtr url = make(u"Zz://a/bc?d");  // strict: the path is "//a/bc?d"
  // Strings count two bytes per unit with their terminator: "Zz" takes 3 units and "//a/bc?d"
  // takes 9.
  size_t expected = sizeof(Url) + 2 * 3 + 2 * 9;
  EXPECT_EQ(Url_getMemoryUsed(url.get()), expected);
  Url_setReferer(url.get(), Ustring_strdup("abc"));
  ASSERT_EQ(Url_addHeaders(url.get(), "A: 1\r\n"), 0);
  Url_setRequestBody(url.get(), bytes("12345"), 5);
  auto *node = static_cast<Url_FileData *>(Pal_Mem_calloc(1, sizeof(Url_FileData)));
  node->name = ustrdup(u"nm");
  Url_setFileData(url.get(), node);
  // The referer adds 4 bytes and the headers 7, both with a terminator; the body adds its plain 5.
  // The file node adds its own size and 3 units for "nm".
  expected += 4 + 7 + 5 + sizeof(Url_FileData) + 2 * 3;
  EXPECT_EQ(Url_getMemoryUsed(url.get()), expected);
  EXPECT_EQ(Url_getMemoryUsed(nullptr), 0u);
}

TEST(Request, CopySwapAndClear) {
  // Declared before the URLs so that it is destroyed after them; they hold references to it until
  // they are cleared or destroyed.
  CountedArchive archive = newArchive(2);
  UrlPtr a = make(u"http://a/1?x#y");
  Url_setArchiveInfo(a.get(), &archive.info);
  Url_setReferer(a.get(), Ustring_strdup("r"));
  Url_setMethod(a.get(), Url_Method_Other);
  UrlPtr copy(Url_copy(a.get()));
  EXPECT_EQ(Url_cmp(a.get(), copy.get(), Url_Segment_All), 0);
  EXPECT_EQ(Url_getMethod(copy.get()), Url_Method_Other);
  EXPECT_STREQ(Url_getReferer(copy.get()), "r");
  // The copy has its own strings, whereas the archive is shared and counted: one reference for the
  // URL and one for the copy.
  EXPECT_NE(copy->path, a->path);
  EXPECT_EQ(archive.references, 2);

  UrlPtr b = make(u"ftp://b/2");
  Url_swap(a.get(), b.get());
  EXPECT_EQ(text(a.get()), u"ftp://b/2");
  EXPECT_EQ(text(b.get()), u"http://a/1?x#y");
  Url_swap(a.get(), nullptr);
  Url_swap(nullptr, nullptr);

  // The swap moved the archive reference into b, so clearing b drops the count from 2 to 1.
  // Destroying the copy then releases the last one.
  Url_clearElements(b.get());
  EXPECT_EQ(archive.references, 1);
  EXPECT_EQ(text(b.get()), u"");
  EXPECT_EQ(Url_getScheme(b.get()), Url_Scheme_None);
  EXPECT_EQ(b->referer, nullptr);
  EXPECT_EQ(b->hashKey, 0u);
  Url_clearElements(nullptr);
  copy.reset();
  EXPECT_EQ(archive.references, 0);
  EXPECT_EQ(Url_copy(nullptr), nullptr);
  Url_destroy(nullptr);
}

}  // namespace
