// The packed form: exact size, layout choices, round trips, comparison against the unpacked form, and
// the data that travels with it.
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

// Checks that a URL packed into one block keeps its text, key, segments and attached data, and
// that copying it back gives an ordinary URL equal to the first. Sample URLs go from unpacked to
// packed, back again, and from packed to packed, with one helper comparing each result to the
// source. Other tests fix the byte count and flag bits of the block, follow request data and
// archive references through copies, and confirm that a packed URL refuses edits.
const char16_t *const kUrls[] = {
    u"",
    u"http://h/p",
    u"http://h",
    u"HTTP://Host/Path?Query#Frag",
    u"Foo:bar",
    u":x",
    u"mailto:a@b?s",
    u"file://root/C:/dir/x.doc",
    u"http://h/\u4e2d\u6587?\u00e9#\u00e0",
    u"https://u:p@h:8080/a/b/c.d?x=1&y=2#z",
    u"//h/p",
    u"?q",
    u"#f",
    u"http://h?#",
    u"pack://p/word/document.xml",
    u"http://h/\U0001F600",
};

// Treats two URLs as the same only if printed text, order in both directions, key, scheme and
// present segments agree, so a mistake in one form's accessors shows up even when the others
// match.
void expectSameUrl(const Url *a, const Url *b) {
  EXPECT_EQ(show(text(a)), show(text(b)));
  EXPECT_EQ(Url_cmp(a, b, Url_Segment_All), 0);
  EXPECT_EQ(Url_cmp(b, a, Url_Segment_All), 0);
  EXPECT_EQ(a->hashKey, b->hashKey);
  EXPECT_TRUE(Url_cmpEquivalent(a, b));
  EXPECT_EQ(Url_getScheme(a), Url_getScheme(b));
  EXPECT_EQ(Url_getSegmentsPresent(a), Url_getSegmentsPresent(b));
  // Extracts five segments one bit at a time. Each call must return 1 even when the URL lacks that
  // segment, as the empty URL in the table does, so absence is not an error.
  for (Url_SegmentMask bit : {1u, 2u, 4u, 8u, 16u}) {
    char16_t *x = nullptr, *y = nullptr;
    EXPECT_EQ(Url_extractSegment(a, bit, &x), 1);
    EXPECT_EQ(Url_extractSegment(b, bit, &y), 1);
    EXPECT_EQ(take(x), take(y)) << "segment " << bit;
  }
}

TEST(Packed, RoundTripsAndComparesEqual) {
  for (const char16_t *s : kUrls) {
    SCOPED_TRACE(show(s));
    UrlPtr url = make(s);
    Url_setCacheRule(url.get(), 9);
    size_t size = Url_getPackedSize(url.get());
    UrlPtr packed(Url_copyPacked(url.get()));
    ASSERT_NE(packed, nullptr);
    EXPECT_TRUE(packed->flags & Url_Flag_Packed);
    // The size worked out beforehand from the unpacked URL must match what the finished block
    // reports; the unpacked copy made later must predict the same number.
    EXPECT_EQ(Url_getPackedSize(packed.get()), size);
    EXPECT_EQ(Url_getMemoryUsed(packed.get()), size);
    EXPECT_EQ(Url_getCacheRule(packed.get()), 9u);
    expectSameUrl(url.get(), packed.get());

    UrlPtr back(Url_copy(packed.get()));
    ASSERT_NE(back, nullptr);
    EXPECT_FALSE(back->flags & Url_Flag_Packed);
    expectSameUrl(url.get(), back.get());
    EXPECT_EQ(Url_getCacheRule(back.get()), 9u);
    EXPECT_EQ(Url_getPackedSize(back.get()), size);

    // Packing a packed URL gives the same block contents.
    UrlPtr again(Url_copyPacked(packed.get()));
    ASSERT_NE(again, nullptr);
    expectSameUrl(url.get(), again.get());
    EXPECT_EQ(Url_getPackedSize(again.get()), size);
  }
}

TEST(Packed, ExactSizeAndFormChoice) {
  UrlPtr url = make(u"http://h/p");
  // Flag word and key, then authority "h" and path "/p" as UTF-8 with their slots.
  EXPECT_EQ(Url_getPackedSize(url.get()), 8 + (sizeof(void *) + 2) + (sizeof(void *) + 3));
  UrlPtr packed(Url_copyPacked(url.get()));
  uint32_t flags = packed->flags;
  // The low ten flag bits carry over unchanged; the higher bits tested below describe the block's
  // layout. In these checks the UTF-8 bit of a segment sits nine below its presence bit: 28 and 19
  // for the authority, 27 and 18 for the path.
  EXPECT_EQ(flags & 0x3FFu, url->flags & 0x3FFu);
  EXPECT_TRUE(flags & (1u << 28));   // authority
  EXPECT_TRUE(flags & (1u << 27));   // path
  EXPECT_FALSE(flags & (1u << 29));  // no scheme text for a known scheme
  EXPECT_FALSE(flags & (1u << 26));
  EXPECT_TRUE(flags & (1u << 19));  // authority as UTF-8
  EXPECT_TRUE(flags & (1u << 18));  // path as UTF-8

  // Three-byte characters are smaller in UTF-16.
  UrlPtr cjk = make(u"http://h/\u4e2d\u6587\u5b57");
  UrlPtr packedCjk(Url_copyPacked(cjk.get()));
  EXPECT_TRUE(packedCjk->flags & (1u << 27));
  EXPECT_FALSE(packedCjk->flags & (1u << 18));
  // The path is "/" plus three characters. UTF-8 would need 1 + 9 + 1 = 11 bytes with the
  // terminator, while UTF-16 needs five units, or 10 bytes, so UTF-16 wins by one byte.
  EXPECT_EQ(Url_getPackedSize(cjk.get()), 8 + (sizeof(void *) + 2) + (sizeof(void *) + 2 * 5));

  // An empty path is not stored; an empty query is.
  UrlPtr empty = make(u"http://h?");
  UrlPtr packedEmpty(Url_copyPacked(empty.get()));
  EXPECT_FALSE(packedEmpty->flags & (1u << 27));
  // Bit 26 records that a query exists although it has no characters; without it the "?" would be
  // lost when the block is printed.
  EXPECT_TRUE(packedEmpty->flags & (1u << 26));
  EXPECT_EQ(orNull(take(Url_toString(packedEmpty.get(), Url_Segment_All)).c_str()), u"http://h?");

  EXPECT_EQ(Url_getPackedSize(nullptr), 0u);
  EXPECT_EQ(Url_copyPacked(nullptr), nullptr);
}

TEST(Packed, UnpairedSurrogatesSurvive) {
  // Apart from one lone surrogate the path is ASCII, so size alone would favour UTF-8. Strict
  // UTF-8 cannot represent that unit, so packing must choose a form that brings it back unchanged.
  const char16_t path[] = {'h', 't', 't', 'p', ':', '/', '/', 'h', '/', 'a', 'b', 'c', 'd', 'e', 0xD800, 'x', 0};
  UrlPtr url = make(path);
  UrlPtr packed(Url_copyPacked(url.get()));
  EXPECT_EQ(text(packed.get()), std::u16string(path));
  UrlPtr back(Url_copy(packed.get()));
  EXPECT_EQ(text(back.get()), std::u16string(path));
  EXPECT_EQ(back->hashKey, url->hashKey);
}

TEST(Packed, RequestDataTravelsButMethodAndIdentifierDoNot) {
  UrlPtr url = make(u"http://h/form");
  ASSERT_EQ(Url_addHeaders(url.get(), "Content-Type: x\r\n"), 0);
  Url_setReferer(url.get(), Ustring_strdup("http://r/"));
  Url_setMethod(url.get(), Url_Method_Post);
  int tag;
  // Only the address of tag matters; its value is never read.
  Url_setIdentifier(url.get(), &tag);
  {
    // Headers without a body come back without a body.
    UrlPtr packed(Url_copyPacked(url.get()));
    EXPECT_EQ(Url_getMethod(packed.get()), Url_Method_Get);
    EXPECT_EQ(Url_getIdentifier(packed.get()), nullptr);
    EXPECT_STREQ(Url_getHeader(packed.get()), "Content-Type: x\r\n");
    EXPECT_STREQ(Url_getReferer(packed.get()), "http://r/");
    UrlPtr back(Url_copy(packed.get()));
    EXPECT_STREQ(Url_getHeader(back.get()), "Content-Type: x\r\n");
    EXPECT_STREQ(Url_getReferer(back.get()), "http://r/");
    EXPECT_EQ(back->requestBody, nullptr);
    EXPECT_EQ(back->requestBodyLength, 0u);
    EXPECT_EQ(Url_getMethod(back.get()), Url_Method_Get);
    // The body bit must stay clear as well, so that headers alone do not make the copy look as if
    // it carried a body.
    EXPECT_EQ(Url_getSegmentsPresent(back.get()) & Url_Segment_RequestBody, 0u);
  }
  auto *body = static_cast<uint8_t *>(Pal_Mem_malloc(5));
  // The body contains NUL bytes, so its length has to travel with it; treating it as a string
  // would stop after "a".
  std::memcpy(body, "a\0b\0c", 5);
  Url_setRequestBody(url.get(), body, 5);
  // Nodes are built from the tail forwards, and the zeroed allocation leaves the last node's next
  // pointer null, which ends the list.
  auto *second = static_cast<Url_FileData *>(Pal_Mem_calloc(1, sizeof(Url_FileData)));
  second->name = ustrdup(u"two.bin");
  second->offset = 7;
  auto *first = static_cast<Url_FileData *>(Pal_Mem_calloc(1, sizeof(Url_FileData)));
  first->name = ustrdup(u"x");
  first->offset = 3;
  first->next = second;
  Url_setFileData(url.get(), first);

  size_t size = Url_getPackedSize(url.get());
  // The terms after the 8-byte head are authority (2 bytes), path "/form" (6), referer (10),
  // headers (18), the body with two pointer-sized slots and 5 bytes, and the two file entries.
  // File names are counted as UTF-16 with a terminator: 4 bytes for "x" and 16 for "two.bin".
  size_t expected = 8 + (sizeof(void *) + 2) + (sizeof(void *) + 6) + (sizeof(void *) + 10) + (sizeof(void *) + 18) +
                    (2 * sizeof(void *) + 5) + (sizeof(Url_FileData) + 4) + (sizeof(Url_FileData) + 16);
  EXPECT_EQ(size, expected);
  UrlPtr packed(Url_copyPacked(url.get()));
  const char *headers;
  const uint8_t *b;
  uint32_t length;
  EXPECT_EQ(Url_getPostBuffer(packed.get(), nullptr, &headers, &b, &length), 0);
  ASSERT_EQ(length, 5u);
  EXPECT_EQ(std::memcmp(b, "a\0b\0c", 5), 0);
  EXPECT_EQ(Url_getSegmentsPresent(packed.get()) & Url_Segment_RequestBody, Url_Segment_RequestBody);
  // Copying from the packed and the unpacked URL must give the same list, in the same order and
  // properly ended.
  for (const Url *u : {static_cast<const Url *>(packed.get()), static_cast<const Url *>(url.get())}) {
    UrlPtr back(Url_copy(u));
    const Url_FileData *f = Url_getFileData(back.get());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(orNull(f->name), u"x");
    EXPECT_EQ(f->offset, 3);
    ASSERT_NE(f->next, nullptr);
    EXPECT_EQ(orNull(f->next->name), u"two.bin");
    EXPECT_EQ(f->next->offset, 7);
    EXPECT_EQ(f->next->next, nullptr);
    EXPECT_EQ(back->requestBodyLength, 5u);
    EXPECT_STREQ(back->headers, "Content-Type: x\r\n");
  }
  // Reads the list straight from the block, whose links and names must be usable without unpacking
  // it first.
  const Url_FileData *inBlock = Url_getFileData(packed.get());
  ASSERT_NE(inBlock, nullptr);
  EXPECT_EQ(orNull(inBlock->next->name), u"two.bin");
}

// Each URL holding the archive owns one reference. The count goes 1 for the original, 2 with the
// packed copy, 3 with the unpacked copy, and back to 0 as they are released.
TEST(Packed, ArchiveReferences) {
  CountedArchive archive = newArchive(11);
  UrlPtr url = make(u"pack://x/y");
  Url_setArchiveInfo(url.get(), &archive.info);
  Url_setArchiveInfo(url.get(), &archive.info);  // already attached: no new reference
  EXPECT_EQ(archive.references, 1);
  EXPECT_EQ(Url_getPackedSize(url.get()), 8 + sizeof(void *) + (sizeof(void *) + 2) + (sizeof(void *) + 3));
  // Held as a raw pointer because the test destroys it by hand between two checks of the count.
  Url *packed = Url_copyPacked(url.get());
  EXPECT_EQ(archive.references, 2);
  Url_ArchiveInfo *got = nullptr;
  ASSERT_EQ(Url_getArchiveInfo(packed, &got), 0);
  EXPECT_EQ(got, &archive.info);
  EXPECT_EQ(got->fileSystemSlot, 11u);
  EXPECT_EQ(archive.references, 2);  // the getter adds none
  Url *back = Url_copy(packed);
  EXPECT_EQ(archive.references, 3);
  Url_destroy(back);
  // Clearing a packed URL releases its archive reference but leaves its text readable. Destroying
  // it afterwards must not release the reference a second time, so the count stays at 1.
  Url_clearElements(packed);
  EXPECT_EQ(archive.references, 1);
  ASSERT_EQ(Url_getArchiveInfo(packed, &got), 0);
  EXPECT_EQ(got, nullptr);
  EXPECT_EQ(text(packed), u"pack://x/y");
  Url_destroy(packed);
  EXPECT_EQ(archive.references, 1);
  url.reset();
  EXPECT_EQ(archive.references, 0);
}

TEST(Packed, EditsAreRefused) {
  UrlPtr url = make(u"http://h/a.doc");
  UrlPtr packed(Url_copyPacked(url.get()));
  Url *p = packed.get();
  // Here 0 means the edit was refused, while the calls below report a refusal as Url_Err_Packed. A
  // caller cannot read the two kinds of result the same way.
  EXPECT_EQ(Url_alterSegment(p, Url_Segment_Path, u"/b"), 0);
  EXPECT_EQ(Url_setScheme(p, Url_Scheme_Ftp), Url_Err_Packed);
  EXPECT_EQ(Url_ensureTrailingSlash(p), Url_Err_Packed);
  EXPECT_EQ(Url_setPathExtension(p, u"x"), Url_Err_Packed);
  EXPECT_EQ(Url_addHeaders(p, "A: b\r\n"), Url_Err_Packed);
  EXPECT_EQ(Url_alterAuthority(p, nullptr, nullptr, u"g", nullptr), Url_Err_Packed);
  // On a packed URL this check answers false even though the path ends in ".doc"; the "contains"
  // variant does read the packed path.
  EXPECT_FALSE(Url_pathHasExtension(p, u".doc"));
  EXPECT_TRUE(Url_pathContainsExtension(p, u".doc"));
  // A non-null starting value shows that the call itself stores null when it has no basename to
  // give.
  char16_t *name = reinterpret_cast<char16_t *>(1);
  EXPECT_EQ(Url_getPathBasename(p, &name), 0);
  EXPECT_EQ(name, nullptr);
  Url_setReferer(p, Ustring_strdup("x"));  // handed over and freed
  Url_setMethod(p, Url_Method_Post);
  EXPECT_EQ(Url_getMethod(p), Url_Method_Get);
  Url_swap(p, url.get());
  // Both URLs have the same text, so the packed flag is what shows that the swap did nothing.
  EXPECT_TRUE(p->flags & Url_Flag_Packed);
  EXPECT_EQ(text(p), u"http://h/a.doc");
  EXPECT_EQ(text(url.get()), u"http://h/a.doc");
}

}  // namespace
