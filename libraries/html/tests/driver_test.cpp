// The parse driver: byte-order marks, the rebuild after a META charset, the Latin-1 fall-back, and the end
// of the input inside a comment or a raw-text element; fetched style sheets and scripts.
#include <cstring>

#include "edr/modelhooks.h"
#include "edr/stylesheet.h"
#include "html_fixture.h"

namespace html_test {
namespace {

using Driver = HtmlTest;

TEST_F(Driver, Utf8MarkIsNotText) {
  ASSERT_EQ(import("\xEF\xBB\xBFhello"), 0);
  EXPECT_EQ(text(), "hello");
}

TEST_F(Driver, Utf16MarkIsNotText) {
  ASSERT_EQ(import(std::string("\xFF\xFE<\0p\0>\0h\0i\0", 12)), 0);
  EXPECT_EQ(outline(), "HTML(BODY(P('hi')))");
}

TEST_F(Driver, MetaCharsetRebuildsTheDocumentFromTheRawBytes) {
  Pal_Properties_setInt(ctx_, ctx_->properties, "EnableAutoDetect", 0, 0);
  ASSERT_EQ(import("<html><head><title>T\xC3\xA9</title><meta charset=\"utf-8\"><meta charset=\"koi8-r\"></head>"
                   "<body><p>caf\xC3\xA9</p></body></html>"),
            0);
  // The first pass read the title and the text as Latin-1; the rebuild reads them again as UTF-8, once.
  EXPECT_EQ(title(), "T\xC3\xA9");
  EXPECT_EQ(outline(), "HTML(HEAD(TITLE META META) BODY(P('caf\xC3\xA9')))");
  int32_t encoding = -1;
  ASSERT_EQ(Edr_getEncoding(doc_, &encoding), 0);
  EXPECT_EQ(encoding, static_cast<int32_t>(Uconv_Utf8));
}

TEST_F(Driver, MetaCharsetAfterTheHeadChangesNothing) {
  Pal_Properties_setInt(ctx_, ctx_->properties, "EnableAutoDetect", 0, 0);
  ASSERT_EQ(import("<head></head><body>caf\xC3\xA9<meta charset=\"utf-8\">"), 0);
  EXPECT_EQ(text(), "caf\xC3\x83\xC2\xA9");
}

TEST_F(Driver, UnknownDefaultCharsetReadsLatin1) {
  Pal_Properties_setInt(ctx_, ctx_->properties, "EnableAutoDetect", 0, 0);
  setString("DefaultCharacterSet", "no-such-charset");
  ASSERT_EQ(import("caf\xE9"), 0);
  EXPECT_EQ(text(), "caf\xC3\xA9");
}

TEST_F(Driver, EndOfInputInsideAComment) {
  struct Case {
    const char *markup;
    const char *text;
  } cases[] = {
      {"<p>a<!-- b > c", "a c"},
      {"<p>a<!-- b c", "a"},
      {"<p>a<!-- b --> c", "a c"},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(import(c.markup), 0) << c.markup;
    EXPECT_EQ(text(), c.text) << c.markup;
  }
}

TEST_F(Driver, EndOfInputInsideAnOpenTitle) {
  ASSERT_EQ(import("<title>never <b>closed"), 0);
  EXPECT_EQ(outline(), "HTML(HEAD(TITLE) BODY('never ' B('closed')))");
  EXPECT_EQ(title(), "");
}

TEST_F(Driver, RawTextKeepsItsTags) {
  ASSERT_EQ(import("<p>a<script>x = '<b>'; y = '</b>';</script>b<style>p { color: red }</style>"), 0);
  EXPECT_EQ(outline(), "HTML(HEAD(STYLE) BODY(P('a' SCRIPT 'b')))");
}

TEST_F(Driver, TextLongerThanTheFirstBuffer) {
  std::string big(50000, 'x');
  ASSERT_EQ(import("<p>" + big + "</p><p>end"), 0);
  EXPECT_EQ(text(), big + "end");
}

TEST_F(Driver, TagLongerThanTheFirstBuffer) {
  std::string value(30000, 'v');
  ASSERT_EQ(import("<p title=\"" + value + "\">after"), 0);
  EXPECT_EQ(outline(), "HTML(BODY(P('after')))");
}

}  // namespace
}  // namespace html_test

namespace html_test {
namespace {

TEST_F(Driver, FetchedStyleSheetJoinsTheDocument) {
  ASSERT_EQ(import("<p>x"), 0);
  qz_test::writeFile(path("linked.css"), "p { color: red }");
  auto count = [this] {
    int n = 0;
    Edr_StyleSheet *s = nullptr;
    EXPECT_EQ(Edr_getStyleSheet(doc_, nullptr, &s), 0);
    while (s != nullptr) {
      n++;
      Edr_StyleSheet *next = nullptr;
      EXPECT_EQ(Edr_getStyleSheet(doc_, s, &next), 0);
      Edr_StyleSheet_destroy(s);
      s = next;
    }
    return n;
  };
  int before = count();
  EXPECT_EQ(
      HtmlParse_fetchStyleSheet(nullptr, ctx_, urlOf(path("linked.css")), Edr_StyleSheet_Origin_Author, doc_, nullptr),
      0);
  EXPECT_EQ(count(), before + 1);
  EXPECT_NE(
      HtmlParse_fetchStyleSheet(nullptr, ctx_, urlOf(path("missing.css")), Edr_StyleSheet_Origin_Author, doc_, nullptr),
      0);
  EXPECT_EQ(count(), before + 1);
}

}  // namespace
}  // namespace html_test

namespace html_test {
namespace {

// External scripts are read into the parse context, never run; the context is the one a parse of the
// imported page would have.
class ScriptFetch : public HtmlTest {
 protected:
  void SetUp() override {
    HtmlTest::SetUp();
    ASSERT_EQ(import("<p>page"), 0);
    pc_.ctx = ctx_;
    pc_.document = doc_;
    pc_.scriptLanguage = 1;
    pc_.encoding = Uconv_Utf8;
    pc_.filter = Uconv_filterUtf8ToUnicode;
    ASSERT_NO_FATAL_FAILURE(setSource(urlOf(path("page.html"))));
  }
  void TearDown() override {
    Pal_Mem_free(pc_.scriptText);
    Url_destroy(pc_.scriptUrl);
    HtmlTest::TearDown();
  }
  // The page the script is fetched for; a secure page may load insecure scripts only when the host agrees,
  // and there is no host to ask here.
  void setSource(Url *url) {
    ASSERT_NE(url, nullptr);
    ASSERT_EQ(Edr_setSourceUrl(doc_, url), 0);
    Url_destroy(url);
  }
  long fetch(const std::string &fullPath) { return HtmlParse_fetchScript(&pc_, ctx_, urlOf(fullPath)); }
  std::u16string script() const {
    return pc_.scriptText != nullptr ? std::u16string(pc_.scriptText, pc_.scriptLength) : u"<none>";
  }
  std::string scriptPath() {
    char *p = nullptr;
    if (pc_.scriptUrl == nullptr || !Url_extractSegmentStr(pc_.scriptUrl, Url_Segment_DecodedPath, &p)) return "";
    std::string s = p != nullptr ? p : "";
    Pal_Mem_free(p);
    return s;
  }

  Html_ImportContext pc_{};
};

TEST_F(ScriptFetch, ALocalScriptIsDecodedAndKeptWithItsUrl) {
  qz_test::writeFile(path("a.js"), "var s = 'caf\xC3\xA9';");
  ASSERT_EQ(fetch(path("a.js")), 0);
  EXPECT_EQ(script(), u"var s = 'caf\u00E9';");
  EXPECT_EQ(pc_.scriptText[pc_.scriptLength], 0);
  EXPECT_EQ(scriptPath(), path("a.js"));
  // A second fetch replaces the first one's text and URL.
  qz_test::writeFile(path("b.js"), "");
  ASSERT_EQ(fetch(path("b.js")), 0);
  EXPECT_EQ(script(), u"");
  EXPECT_EQ(scriptPath(), path("b.js"));
}

TEST_F(ScriptFetch, AScriptThatCannotBeReadOrMayNotBeLoadedLeavesTheLastOne) {
  qz_test::writeFile(path("a.js"), "first();");
  ASSERT_EQ(fetch(path("a.js")), 0);
  EXPECT_NE(fetch(path("missing.js")), 0);
  EXPECT_EQ(script(), u"first();");

  qz_test::writeFile(path("b.js"), "second();");
  ASSERT_NO_FATAL_FAILURE(setSource(Url_create(u"https://example.com/page.html")));
  EXPECT_EQ(fetch(path("b.js")), 0);
  EXPECT_EQ(script(), u"first();");
  ASSERT_NO_FATAL_FAILURE(setSource(urlOf(path("page.html"))));
  EXPECT_EQ(fetch(path("b.js")), 0);
  EXPECT_EQ(script(), u"second();");
}

TEST_F(ScriptFetch, FilesOutsideThePagesTreeAndDevicesAreNotRead) {
  ASSERT_EQ(fetch("/dev/zero"), 0);
  EXPECT_EQ(script(), u"<none>");
  qz_test::writeFile(path("a.js"), "x();");
  ASSERT_EQ(fetch(path("a.js")), 0);
  ASSERT_EQ(fetch("/etc/hostname"), 0);
  EXPECT_EQ(scriptPath(), path("a.js"));
}

TEST_F(ScriptFetch, TheEnginesOwnScriptLanguageKeepsItsBytesAsTheyAre) {
  qz_test::writeFile(path("own.js"), "ABCD");
  pc_.scriptLanguage = 12;
  ASSERT_EQ(fetch(path("own.js")), 0);
  char16_t units[2];
  std::memcpy(units, "ABCD", sizeof units);  // UTF-16 in machine order
  EXPECT_EQ(script(), std::u16string(units, 2));
  // Any other language decodes the same bytes.
  pc_.scriptLanguage = 1;
  ASSERT_EQ(fetch(path("own.js")), 0);
  EXPECT_EQ(script(), u"ABCD");
  // Half a UTF-16 unit at the end cannot be kept.
  qz_test::writeFile(path("odd.js"), "abc");
  pc_.scriptLanguage = 12;
  EXPECT_EQ(fetch(path("odd.js")), Html_Err_OddOutput);
}

TEST_F(ScriptFetch, AScriptOfManyBlocksKeepsTheCharactersCutBetweenThem) {
  // One ASCII byte first puts a two-byte character across every block boundary of 4,096 bytes.
  std::string bytes = "x";
  std::u16string wanted = u"x";
  for (int i = 0; i < 6000; i++) {
    bytes += "\xC3\xA9";
    wanted += u'\u00E9';
  }
  qz_test::writeFile(path("long.js"), bytes);
  ASSERT_EQ(fetch(path("long.js")), 0);
  EXPECT_EQ(script().size(), wanted.size());
  EXPECT_EQ(script(), wanted);
}

}  // namespace
}  // namespace html_test
