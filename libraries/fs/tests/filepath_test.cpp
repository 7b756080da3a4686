// Paths turned into file URLs, and the 8-bit path helpers.
#include <cstring>
#include <string>

#include "fs/filepath.h"
#include "fs_test_support.h"

namespace {

using fs_test::UrlPtr;
using fs_test::utf8;

// Gives a null result a printable form, since building a std::string from a null pointer is
// undefined. A missing result then shows up as an ordinary text mismatch.
std::string text(const char *p) { return p != nullptr ? p : "<null>"; }
// For helpers that hand over allocated memory: the text is copied first, then the buffer is freed.
// Pointers into an argument, such as those from FilePath_getName, must go through text() instead.
std::string owned(char *p) {
  std::string s = text(p);
  Pal_Mem_free(p);
  return s;
}
std::string urlText(const Url *u) {
  char *s = Url_toUtf8String(u, Url_Segment_All);
  return owned(s);
}
// The extracted segment belongs to the caller, so it is converted to UTF-8 and then freed here.
std::string urlPath(const Url *u) {
  char16_t *p = nullptr;
  Url_extractSegment(u, Url_Segment_Path, &p);
  std::string s = utf8(p);
  Pal_Mem_free(p);
  return s;
}

TEST(UrlFromFilename, PathsBecomeEscapedFileUrls) {
  struct Case {
    const char *path;
    int allowSchemes, root;
    const char *url;
  };
  const Case cases[] = {
      {"/home/a.doc", 0, 0, "file://localhost/home/a.doc"},
      {"/tmp/a b#1.doc", 0, 0, "file://localhost/tmp/a%20b%231.doc"},
      {"rel/x?y%z", 0, 0, "file://localhost/rel/x%3Fy%25z"},
      {"/home/a.doc", 0, 1, "file://root/home/a.doc"},
      {"http:x", 1, 0, "http:x"},
      {"HTTPS://host/p", 1, 0, "https://host/p"},
      {"http:x", 0, 0, "file://localhost/http:x"},
      {"c:\\x", 1, 0, "file://localhost/c:\\x"},
  };
  for (const Case &c : cases) {
    UrlPtr u;
    // An assertion rather than an expectation, so u is not read after a failed conversion.
    ASSERT_EQ(Url_fromFilenameRoot(c.path, u.out(), c.allowSchemes, c.root), 0) << c.path;
    EXPECT_EQ(urlText(u.get()), c.url) << c.path;
  }
  UrlPtr u;
  ASSERT_EQ(Url_fromFilename("/tmp/a b#1.doc", u.out(), 0), 0);
  EXPECT_EQ(utf8(u.get()->path), "/tmp/a%20b%231.doc");  // stored escaped
  // Extraction undoes the escaping, so one Url gives "%20" through its path field and a space
  // through this call.
  EXPECT_EQ(urlPath(u.get()), "/tmp/a b#1.doc");
  ASSERT_EQ(Url_fromUtf16Filename(u"/caf\u00e9.doc", u.out(), 0), 0);
  // Characters beyond ASCII stay as raw UTF-8 bytes here, unlike the space and '#' above.
  EXPECT_EQ(urlText(u.get()), "file://localhost/caf\xc3\xa9.doc");
}

TEST(FilePath, ExtensionsNamesAndAuthorities) {
  // Starts at a value no case returns, so the zero below proves that the length is written even
  // when the result is null.
  size_t n = 99;
  EXPECT_EQ(FilePath_getExtension("a.b/c", &n), nullptr);
  EXPECT_EQ(n, 0u);
  // The length counts the dot, and a name that is nothing but a dot part still has an extension.
  EXPECT_EQ(text(FilePath_getExtension("a/.b", &n)), ".b");
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(text(FilePath_getExtension("x.tar.gz", nullptr)), ".gz");
  EXPECT_EQ(FilePath_getExtension("a.b\\c", nullptr), nullptr);
  // In an http address the name starts after the '=', giving "1". The same query without a scheme,
  // further down, stays whole as "p?x=1".
  EXPECT_EQ(text(FilePath_getName("http://h/p?x=1", &n)), "1");
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(FilePath_getName("dir/", &n), nullptr);
  EXPECT_EQ(text(FilePath_getName("a\\b/c.doc", nullptr)), "c.doc");
  EXPECT_EQ(text(FilePath_getName("plain", nullptr)), "plain");
  EXPECT_EQ(text(FilePath_getName("/p?x=1", nullptr)), "p?x=1");
  EXPECT_TRUE(FilePath_isHttp("https://x"));
  EXPECT_TRUE(FilePath_isHttp("tolvarin:y"));
  EXPECT_FALSE(FilePath_isHttp("HTTP://x"));
  EXPECT_FALSE(FilePath_isHttp(nullptr));
  // The pointer runs on to the end of the input; only the length marks where the authority stops,
  // here 4 for "host".
  EXPECT_EQ(text(FilePath_getAuthority("http://host/path", &n)), "host/path");
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(text(FilePath_getAuthority("//host", &n)), "host");
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(FilePath_getAuthority("http://", &n), nullptr);
  EXPECT_EQ(FilePath_getAuthority("no/authority", &n), nullptr);
}

TEST(FilePath, ThePathPartOfUrlLikeNames) {
  struct Case {
    const char *name;
    const char *path;
    size_t offset;
  };
  const Case cases[] = {
      {"http://host/a/b", "/a/b", 11},   {"file:///c:/x", "c:/x", 8}, {"a/b", "/b", 1}, {"scheme:x/y", "/y", 8},
      {"http://host", "http://host", 0}, {"nothing", "nothing", 0},   {"/x", "/x", 0},  {"/c:", "c:", 1},
  };
  for (const Case &c : cases) {
    size_t offset = 99;
    EXPECT_EQ(text(FilePath_getPath(c.name, &offset)), c.path) << c.name;
    EXPECT_EQ(offset, c.offset) << c.name;
  }
  EXPECT_EQ(text(FilePath_getPath(nullptr, nullptr)), "/");
}

// The text a helper points at, for the length it gave.
template <class Fn>
std::string span(Fn fn) {
  size_t n = 0;
  // The result points into a longer string, so it has to be cut at n; printed whole, the first
  // case below would read "c/" and not "c".
  const char *p = fn(&n);
  return p != nullptr ? std::string(p, n) : "<null>";
}

TEST(FilePath, DirectoriesAndGoingUp) {
  size_t n = 0;
  // The answer is the component just before the last slash: "c" when the path ends in a slash, "b"
  // for "/a/b/c". With nothing before that slash, as in "/c", the result is null.
  EXPECT_EQ(span([](size_t *k) { return FilePath_getDirectory("/a/b/c/", 0, k); }), "c");
  EXPECT_EQ(span([](size_t *k) { return FilePath_getDirectory("/a/b/c", 1, k); }), "b");
  EXPECT_EQ(span([](size_t *k) { return FilePath_getDirectory("a\\b", 1, k); }), "a");
  EXPECT_EQ(FilePath_getDirectory("c", 1, &n), nullptr);
  EXPECT_EQ(FilePath_getDirectory("/c", 1, &n), nullptr);
  EXPECT_EQ(FilePath_getDirectory("", 0, &n), nullptr);
  struct Up {
    const char *path;
    int levels;
    const char *result;
    size_t offset;
  };
  const Up ups[] = {
      {"/a/b/c", 1, "c", 5},       {"/a/b/c", 2, "b/c", 3},         {"/a/b/c", 3, "a/b/c", 1},
      {"/a/b/c", 4, nullptr, 0},   {"/a/b/c/", 1, "c/", 5},         {"/a/b/c", 0, "", 6},
      {"file:///x/y", 1, "y", 10}, {"http://host/a/b", 1, "b", 14}, {"http://host/a/b", 3, nullptr, 0},
      {"http://", 1, nullptr, 0},  {"a://", 1, nullptr, 0},         {"", 1, nullptr, 0},
  };
  for (const Up &u : ups) {
    size_t offset = 99;
    const char *r = FilePath_upDirectory(u.path, u.levels, &offset);
    EXPECT_EQ(text(r), text(u.result)) << u.path << " " << u.levels;
    // The offset is checked only alongside a result; nothing is required of it when the result is
    // null.
    if (u.result != nullptr) {
      EXPECT_EQ(offset, u.offset) << u.path << " " << u.levels;
    }
  }
  EXPECT_EQ(span([](size_t *k) { return FilePath_getEnumeration("/x/y", k); }), "/");
  // The piece takes in the whole run of slashes after it, so moving on by its length lands on the
  // next component.
  EXPECT_EQ(span([](size_t *k) { return FilePath_getEnumeration("ab//cd", k); }), "ab//");
  EXPECT_EQ(FilePath_getEnumeration("", &n), nullptr);
}

TEST(FilePath, NameValidity) {
  struct Case {
    const char *name;
    bool valid;
  };
  // A leading space or dot is refused, but a space inside, a dot at the end and bytes beyond ASCII
  // pass.
  const Case cases[] = {{"report.doc", true}, {"", false},     {" lead", false}, {".hidden", false},
                        {"a b", true},        {"a#b", false},  {"a*b", false},   {"a/b", false},
                        {"a:b", false},       {"a<b", false},  {"a>b", false},   {"a?b", false},
                        {"a\\b", false},      {"a\"b", false}, {"a.b.", true},   {"caf\xc3\xa9", true}};
  for (const Case &c : cases) EXPECT_EQ(FilePath_isFilenameValid(c.name) != 0, c.valid) << c.name;
}

TEST(FilePath, ComparingAndParents) {
  EXPECT_TRUE(FilePath_compare("file://localhost/a/b/", "a/b"));
  EXPECT_TRUE(FilePath_compare(nullptr, nullptr));
  EXPECT_FALSE(FilePath_compare("a", nullptr));
  EXPECT_FALSE(FilePath_compare("/a/b", "a/b"));
  EXPECT_FALSE(FilePath_compare("a/b//", "a/b"));
  const char *rest = nullptr;
  EXPECT_TRUE(FilePath_isParent("/a/bc", "/a/b", &rest));  // by text only
  EXPECT_EQ(text(rest), "c");
  EXPECT_TRUE(FilePath_isParent("file://localhost/a/b/c", "a/b/", &rest));
  // The parent's own trailing slash is dropped before matching, so the rest begins with the slash.
  EXPECT_EQ(text(rest), "/c");
  EXPECT_FALSE(FilePath_isParent("/x/y", "/a", &rest));
  EXPECT_FALSE(FilePath_isParent("", "/a", &rest));
  EXPECT_FALSE(FilePath_isParent("/a", nullptr, &rest));
}

TEST(FilePath, SlashesInPlace) {
  char a[] = "\\a\\b\\c";
  FilePath_normaliseSlash(a);
  // A backslash in first position is kept; the later ones are turned.
  EXPECT_STREQ(a, "\\a/b/c");
  struct Case {
    const char *in;
    int add;
    const char *out;
  };
  // A run of trailing slashes shrinks to one or none, depending on add. The slash that is the
  // root, or that directly follows the host, stays even when add is 0.
  const Case cases[] = {
      {"/a/b", 1, "/a/b/"},
      {"/a/b///", 1, "/a/b/"},
      {"/a/b///", 0, "/a/b"},
      {"/", 0, "/"},
      {"http://host", 1, "http://host/"},
      {"http://host/", 0, "http://host/"},
      {"http://host/a//", 0, "http://host/a"},
      {"x:", 1, "x:/"},
      {"rel", 1, "rel/"},
  };
  for (const Case &c : cases) {
    // The edit happens in place and may lengthen the text by a slash, so the buffer needs spare
    // room.
    char buffer[64];
    std::strcpy(buffer, c.in);
    char *end = FilePath_terminalSlash(buffer, c.add);
    EXPECT_STREQ(buffer, c.out) << c.in << " " << c.add;
    // The returned pointer is the new terminator, so more text can be appended there.
    EXPECT_EQ(end, buffer + std::strlen(buffer));
  }
}

TEST(FilePath, Joining) {
  // The pieces run up to a null, cast so that it has the same type as they do. Slashes meeting at
  // a joint become one, and an empty later piece adds nothing.
  EXPECT_EQ(owned(FilePath_concat("a/", "/b", "", static_cast<const char *>(nullptr))), "a/b");
  EXPECT_EQ(owned(FilePath_concat("a", "b", static_cast<const char *>(nullptr))), "a/b");
  EXPECT_EQ(owned(FilePath_concat("/r", "//x", "y/", "z", static_cast<const char *>(nullptr))), "/r/x/y/z");
  // An empty first piece still gets a joint after it, which makes the result start with a slash.
  EXPECT_EQ(owned(FilePath_concat("", "b", static_cast<const char *>(nullptr))), "/b");
  EXPECT_EQ(owned(FilePath_concat("a", static_cast<const char *>(nullptr))), "a");
  EXPECT_EQ(FilePath_concat(nullptr, "b", static_cast<const char *>(nullptr)), nullptr);
}

TEST(FilePath, PercentEncodingBothWays) {
  // Only the path part is encoded, so the scheme and host keep their ':' and slashes. '~' is
  // escaped too, with upper-case digits.
  EXPECT_EQ(owned(FilePath_percentEncode("http://h/a b/\xc3\xa9~x.doc")), "http://h/a%20b/%C3%A9%7Ex.doc");
  EXPECT_EQ(owned(FilePath_percentEncode("a b")), "a%20b");
  EXPECT_EQ(owned(FilePath_percentEncode("x:y z")), "x%3Ay%20z");  // no path part: the whole name
  EXPECT_EQ(owned(FilePath_percentUnencode("a%20b%2fc%41")), "a b/cA");
  EXPECT_EQ(owned(FilePath_percentUnencode("%4a%4A%a1")), "JJ\xa1");
  // G counts as 16, so the value is 16 * 16 + 1 = 257, of which a byte keeps 1.
  EXPECT_EQ(owned(FilePath_percentUnencode("%G1")), "\x01");  // letters past F are not refused
  EXPECT_EQ(owned(FilePath_percentUnencode("end%4")), "end%4");
  // A '%' without two digits after it is copied as it stands, and scanning resumes at the next
  // character, which here starts a real escape.
  EXPECT_EQ(owned(FilePath_percentUnencode("%%41")), "%A");
  // Escaped bytes are read together as UTF-8, so C3 A9 becomes one character.
  char16_t *u = FilePath_percentUnencodeUnicode(u"caf%C3%A9 %20x", nullptr);
  EXPECT_EQ(utf8(u), "caf\xc3\xa9  x");
  Pal_Mem_free(u);
  EXPECT_EQ(FilePath_percentUnencodeUnicode(nullptr, nullptr), nullptr);
}

TEST(FilePath, ExportPathsOfTheFilesInterface) {
  const char *base = "https://www.googleapis.com/drive/v2/files/abc";
  EXPECT_EQ(owned(FilePath_googleDocsStandardPath(base, "document", "My doc.txt", "id1")),
            std::string(base) + "?exportFormat=doc&export=doc&resourceId=id1&name=My%20doc.txt");
  // A base that already has a query is continued with '&' instead of '?'.
  EXPECT_EQ(owned(FilePath_googleDocsStandardPath((std::string(base) + "?a=1").c_str(), "spreadsheet", "s", "i")),
            std::string(base) + "?a=1&exportFormat=xls&resourceId=i&name=s");
  // An unlisted type falls back to the doc format but lacks the extra export=doc that "document"
  // gets. The name is escaped with lower-case digits, unlike FilePath_percentEncode.
  EXPECT_EQ(owned(FilePath_googleDocsStandardPath(base, "other", "\xc3\xa9", "i")),
            std::string(base) + "?exportFormat=doc&resourceId=i&name=%c3%a9");
  EXPECT_EQ(owned(FilePath_googleDocsStandardPath(base, "drawing", "d", "i")),
            std::string(base) + "?exportFormat=jpg&resourceId=i&name=d");
  EXPECT_EQ(FilePath_googleDocsStandardPath("https://example.org/drive/v2/", "pdf", "n", "i"), nullptr);
  EXPECT_EQ(FilePath_googleDocsStandardPath(base, nullptr, "n", "i"), nullptr);
  // Both the type prefix and a long enough id are needed: the next two cases each lack one of
  // them.
  EXPECT_TRUE(FilePath_isGoogledocsResourceId("spreadsheet:0123456789abcdef0123456789"));
  EXPECT_FALSE(FilePath_isGoogledocsResourceId("spreadsheet:0123"));
  EXPECT_FALSE(FilePath_isGoogledocsResourceId("0123456789abcdef0123456789abcdef"));
}

TEST(FilePath, MailAndCloudNames) {
  // A nonzero start shows that the call itself stores the 0.
  int flag = 7;
  EXPECT_TRUE(FilePath_isPop("http://x/pop://box", &flag));
  EXPECT_EQ(flag, 0);
  EXPECT_FALSE(FilePath_isPop("pop://box", &flag));
  EXPECT_TRUE(FilePath_isImap("https://imap://box", &flag));
  EXPECT_FALSE(FilePath_isImap("", &flag));
  EXPECT_FALSE(FilePath_isImap(nullptr, &flag));
  EXPECT_FALSE(FilePath_isDropbox("dropbox://x"));
  EXPECT_FALSE(FilePath_isGoogledocs("googledocs://x"));
  EXPECT_FALSE(FilePath_isBoxdotnet("boxdotnet://x"));
  EXPECT_FALSE(FilePath_isOfficeTolvarin("tolvarin://x"));
  EXPECT_EQ(FilePath_getPathLevel("/a/b/c"), 1);
}

TEST(FilePath, ColoursPerDocumentType) {
  const std::pair<int, uint32_t> cases[] = {{4, 0xA0248E},  {68, 0xA0248E}, {5, 0xF9EC32},  {31, 0xF9EC32},
                                            {47, 0x287ABE}, {26, 0xE53125}, {39, 0xE53125}, {56, 0xF47742},
                                            {58, 0x009852}, {3, 0xBFBEBE},  {69, 0xBFBEBE}, {11, 0xBFBEBE}};
  for (auto [type, colour] : cases) EXPECT_EQ(FilePath_fileColourCode(type), colour) << type;
}

TEST(FilePath, FileSizesInTheirUnits) {
  struct Case {
    uint64_t bytes;
    const char *text;
  };
  // Units step by 1024, with no decimals for bytes, one for KB and two from MB up: 1536 / 1024
  // gives "1.5 KB".
  const Case cases[] = {{0, "0 B"},           {1023, "1023 B"},        {1024, "1.0 KB"},       {1536, "1.5 KB"},
                        {1048576, "1.00 MB"}, {1073741824, "1.00 GB"}, {3221225472, "3.00 GB"}};
  for (const Case &c : cases) {
    char buffer[32];
    // The 32-bit form is tried only with sizes that fit, as the cast would otherwise wrap them.
    if (c.bytes <= UINT32_MAX) {
      FilePath_formatFileSize(buffer, sizeof buffer, static_cast<uint32_t>(c.bytes));
      EXPECT_STREQ(buffer, c.text) << c.bytes;
    }
    FilePath_formatFileSize64(buffer, sizeof buffer, c.bytes);
    EXPECT_STREQ(buffer, c.text) << c.bytes;
  }
  char buffer[32];
  // GB is the largest unit, so 5 * 1024 GB is written out as 5120. The ull suffix is needed
  // because shifting a 32-bit int by 40 is undefined.
  FilePath_formatFileSize64(buffer, sizeof buffer, 5ull << 40);
  EXPECT_STREQ(buffer, "5120.00 GB");
}

}  // namespace
