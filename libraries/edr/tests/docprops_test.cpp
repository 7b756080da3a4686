// Document properties: the edited flag and its events, passwords, title, MIME type, the referrer decision,
// embedded fonts, the z-index, and dependent URLs kept inside the document's own directory or package.
#include <cstring>
#include <string>

#include "edr/docprops.h"
#include "edr_record.h"
#include "engine_fixture.h"
#include "package/opc.h"
#include "pal/mem.h"
#include "pal/ustr.h"
#include "url/url.h"

namespace {

using edrtest::EngineTest;

// Gives each test a new document in a running engine and checks what the property calls store,
// return and announce. The document is destroyed before the engine that it was created in. Tests
// that need several documents, or a particular starting state, create their own beside it. The URL
// tests first set a source URL, since what a document may reach is judged from there, and then try
// addresses inside and outside it.
class DocPropsTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_EQ(Edr_create(ctx_, &doc_, nullptr), 0);
  }
  void TearDown() override {
    Edr_destroy(doc_);
    EngineTest::TearDown();
  }
  // Counts the codes recorded for this test's document only, so events about other documents don't
  // disturb the result.
  int count(int32_t code) {
    int n = 0;
    for (int32_t c : infoCodesFor(Edr_getId(doc_))) n += c == code;
    return n;
  }
  Edr *doc_ = nullptr;
};

// Each value is set twice, yet codes 43 and 44 are each counted once: setting the flag to the
// value it already has announces nothing.
TEST_F(DocPropsTest, TheEditedFlagSendsEditedAndCleanOnceEach) {
  Edr_setEditedFlag(doc_, 1);
  Edr_setEditedFlag(doc_, 1);
  EXPECT_EQ(Edr_getEditedFlag(doc_), 1);
  Edr_setEditedFlag(doc_, 0);
  Edr_setEditedFlag(doc_, 0);
  EXPECT_EQ(Edr_getEditedFlag(doc_), 0);
  EXPECT_EQ(count(43), 1);
  EXPECT_EQ(count(44), 1);
  Edr_setEditedFlag(nullptr, 1);  // nothing happens
}

// A missing password is a value of its own here: going from none to "new", or from "secret" to
// none, marks the document edited, while none on both sides does not. Each case takes a new
// document, because the flag would carry over from the one before.
TEST_F(DocPropsTest, ADestinationPasswordThatDiffersFromTheSourceMarksTheDocumentEdited) {
  struct Case {
    const char *source;
    const char *destination;
    int edited;
  };
  const Case cases[] = {{"secret", "secret", 0},
                        {"secret", "other", 1},
                        {nullptr, "new", 1},
                        {"secret", nullptr, 1},
                        {nullptr, nullptr, 0}};
  for (const Case &c : cases) {
    Edr *doc = nullptr;
    ASSERT_EQ(Edr_create(ctx_, &doc, nullptr), 0);
    ASSERT_EQ(Edr_setSourcePassword(doc, c.source), 0);
    ASSERT_EQ(Edr_setDestPassword(doc, c.destination), 0);
    EXPECT_EQ(Edr_getEditedFlag(doc), c.edited)
        << (c.source ? c.source : "-") << " / " << (c.destination ? c.destination : "-");
    // The getter hands out a copy that the caller releases with Edr_Password_destroy, or null when
    // no password is set.
    char *copy = nullptr;
    ASSERT_EQ(Edr_getDestPassword(doc, &copy), 0);
    EXPECT_EQ(copy == nullptr, c.destination == nullptr);
    if (copy != nullptr) {
      EXPECT_STREQ(copy, c.destination);
    }
    Edr_Password_destroy(copy);
    Edr_destroy(doc);
  }
}

TEST_F(DocPropsTest, ClearedPasswordsAreGoneFromTheDocument) {
  ASSERT_EQ(Edr_setSourcePassword(doc_, "secret"), 0);
  ASSERT_EQ(Edr_setDestPassword(doc_, "secret"), 0);
  char *stored = doc_->sourcePassword;
  ASSERT_NE(stored, nullptr);
  Edr_clearPasswords(doc_);
  // Starts as a pointer that is not null, so a getter that succeeds without writing its result
  // fails the next check.
  char *copy = reinterpret_cast<char *>(1);
  ASSERT_EQ(Edr_getSourcePassword(doc_, &copy), 0);
  EXPECT_EQ(copy, nullptr);
  ASSERT_EQ(Edr_getDestPassword(doc_, &copy), 0);
  EXPECT_EQ(copy, nullptr);
}

TEST_F(DocPropsTest, APasswordIsWipedBeforeItsMemoryIsFreed) {
  // An array and not a pointer to a literal, since the wipe writes in place. The loop below covers
  // all seven bytes, the terminator included.
  char password[] = "secret";
  Edr_Password_wipe(password);
  for (char c : password) EXPECT_EQ(c, '\0');
  Edr_Password_wipe(nullptr);
  Edr_Password_destroy(nullptr);
}

TEST_F(DocPropsTest, TitleAndMimeAreCopiedAndAnnounced) {
  ASSERT_EQ(Edr_setTitle(doc_, u"Report", 6), 0);
  char16_t *title = nullptr;
  ASSERT_EQ(Edr_getTitle(doc_, &title), 0);
  EXPECT_EQ(std::u16string(title), u"Report");
  Pal_Mem_free(title);
  // A length of 0 clears the title whatever the text says, and the getter then gives null, not an
  // empty string.
  ASSERT_EQ(Edr_setTitle(doc_, u"ignored", 0), 0);
  ASSERT_EQ(Edr_getTitle(doc_, &title), 0);
  EXPECT_EQ(title, nullptr);

  ASSERT_EQ(Edr_setMime(doc_, u"text/csv", 5), 0);
  char16_t *mime = nullptr;
  int32_t type = 0;
  ASSERT_EQ(Edr_getMime(doc_, &mime, &type), 0);
  EXPECT_EQ(std::u16string(mime), u"text/csv");
  EXPECT_EQ(type, 5);
  Pal_Mem_free(mime);
  // Clearing the title is announced like setting it, hence two events of code 41 for the two
  // Edr_setTitle calls.
  EXPECT_EQ(count(41), 2);
  EXPECT_EQ(count(40), 1);
}

// Setting a lower value is not an error: the call with 3 returns 0 and leaves the 5 in place.
TEST_F(DocPropsTest, TheHighestZIndexOnlyRises) {
  ASSERT_EQ(Edr_setHighestZIndex(doc_, 5), 0);
  ASSERT_EQ(Edr_setHighestZIndex(doc_, 3), 0);
  EXPECT_EQ(Edr_getHighestZIndex(doc_), 5);
}

TEST_F(DocPropsTest, NineEmbeddedFontsGrowTheArrayOnceAndUndeclaringKeepsTheOrder) {
  Font_Embedded *fonts[9];
  for (int i = 0; i < 9; i++) {
    // Made-up addresses serve as fonts: declaring and undeclaring only have to store and compare
    // the pointers, so nothing may read through them.
    fonts[i] = reinterpret_cast<Font_Embedded *>(static_cast<intptr_t>(0x100 + i));
    ASSERT_EQ(Edr_declareEmbeddedFont(doc_, fonts[i]), 0);
  }
  EXPECT_EQ(doc_->embeddedFontCapacity, 16);
  ASSERT_EQ(Edr_undeclareEmbeddedFont(doc_, fonts[2]), 0);
  ASSERT_EQ(doc_->embeddedFontCount, 8);
  // i follows the order of declaration and j the array after the removal. With fonts[2] gone, slot
  // 2 has to hold fonts[3] and slot 7 fonts[8].
  for (int i = 0, j = 0; i < 9; i++) {
    if (i == 2) continue;
    EXPECT_EQ(doc_->embeddedFonts[j++], fonts[i]);
  }
  // The fonts are not real: teardown must not hand them to a font destroyer that is not installed.
  doc_->embeddedFontCount = 0;
}

// The names are kept in one string, each followed by a comma. The seven successful calls leave
// five names, since the second "Arial" and the second "Symbol" add nothing. A search for a name
// has to match a whole entry: "Aria" also occurs at the start of "Arial" and must still be added.
TEST_F(DocPropsTest, EachDeclaredFontNameIsKeptOnceExactly) {
  ASSERT_EQ(Edr_declareFont(doc_, u"Arial", nullptr), 0);
  ASSERT_EQ(Edr_declareFont(doc_, u"Times New Roman", nullptr), 0);
  ASSERT_EQ(Edr_declareFont(doc_, u"Arial", nullptr), 0);
  ASSERT_EQ(Edr_declareFont(doc_, u"arial", nullptr), 0) << "names differing in case are two";
  ASSERT_EQ(Edr_declareFont(doc_, u"Aria", nullptr), 0) << "a prefix of a name is another name";
  ASSERT_EQ(Edr_declareFont(doc_, nullptr, "Symbol"), 0) << "the UTF-8 name when there is no UTF-16 one";
  ASSERT_EQ(Edr_declareFont(doc_, nullptr, "Symbol"), 0);
  EXPECT_EQ(std::u16string(doc_->fontList.text), u"Arial,Times New Roman,arial,Aria,Symbol,");
  EXPECT_EQ(Edr_declareFont(doc_, nullptr, nullptr), 16);
  EXPECT_EQ(Edr_declareFont(nullptr, u"Arial", nullptr), 16);
}

TEST_F(DocPropsTest, ReferrersFollowThePolicyAndTheCacheRule) {
  Url *target = Url_create(u"http://example.org/a/page.html");
  Url *referrer = Url_create(u"http://example.com/index.html");
  ASSERT_NE(target, nullptr);
  ASSERT_NE(referrer, nullptr);
  // Local URLs never carry a referrer.
  Url *local = Url_create(u"file:///tmp/x.html");
  EXPECT_EQ(Edr_checkSendHttpReferrer(doc_, local, referrer), 0);
  Url_destroy(local);
  // Without a remote file system the http target does not count as remote, and the checks below
  // would say nothing about the policy. GTEST_SKIP returns from the test, so both URLs are
  // released before it.
  if (!File_isRemoteUrl(ctx_, target)) {
    Url_destroy(target);
    Url_destroy(referrer);
    GTEST_SKIP() << "no remote file system in this build";
  }
  Url_setCacheRule(target, 5);
  EXPECT_EQ(Edr_checkSendHttpReferrer(doc_, target, referrer), 0);
  Url_setCacheRule(target, 0);
  Pal_Properties_setInt(ctx_, ctx_->properties, "Vorlix_httpReferrerPolicy", 1, 0);
  EXPECT_EQ(Edr_checkSendHttpReferrer(doc_, target, referrer), 0);
  Pal_Properties_setInt(ctx_, ctx_->properties, "Vorlix_httpReferrerPolicy", 0, 0);
  EXPECT_EQ(Edr_checkSendHttpReferrer(doc_, target, referrer), 0);  // decided once for the document
  Url_destroy(target);
  Url_destroy(referrer);
}

// Names are resolved against /docs/report/ and the result is judged, not the spelling.
// "sub/%2e%2e/%2e%2e/x.css" has no plain dots, but its escapes stand for them: it goes down into
// sub, up twice and ends at /docs/x.css, outside the directory.
TEST_F(DocPropsTest, DependentUrlsStayInsideTheDocumentsDirectoryUnlessTheHostAllowsMore) {
  Url *source = Url_create(u"file:///docs/report/index.html");
  ASSERT_EQ(Edr_setSourceUrl(doc_, source), 0);
  Url_destroy(source);
  struct Case {
    const char16_t *relative;
    bool inside;
  };
  const Case cases[] = {
      {u"style.css", true},
      {u"frames/top.html", true},
      {u"../secret.css", false},
      {u"/etc/passwd", false},
      {u"file:///etc/passwd", false},
      {u"sub/%2e%2e/%2e%2e/x.css", false},
      {u"http://example.org/x.css", false},
  };
  for (const Case &c : cases) {
    Url *resolved = nullptr;
    long err = Edr_resolveDependentUrl(doc_, c.relative, &resolved);
    EXPECT_EQ(err == 0, c.inside) << std::string(c.relative, c.relative + ustrlen(c.relative));
    // A refusal leaves the result null, so a caller has a URL to release only after a success.
    EXPECT_EQ(resolved != nullptr, c.inside);
    Url_destroy(resolved);
  }
  // The same name that was refused above now resolves. The text compared below shows that the ".."
  // has been worked out and is not left in the path.
  Pal_Properties_setInt(ctx_, ctx_->properties, kEdrAllowOutsideDependentUrlsKey, 1, 0);
  Url *resolved = nullptr;
  EXPECT_EQ(Edr_resolveDependentUrl(doc_, u"../secret.css", &resolved), 0);
  ASSERT_NE(resolved, nullptr);
  char16_t *text = Url_toString(resolved, Url_Segment_All);
  EXPECT_EQ(std::u16string(text), u"file:///docs/secret.css");
  Pal_Mem_free(text);
  Url_destroy(resolved);
}

// A document opened by path has a "file://localhost" URL; an absolute "file:///" name of a picture beside it
// is the same machine's file.
TEST_F(DocPropsTest, LocalhostAndAnEmptyAuthorityAreOneMachine) {
  Url *source = Url_create(u"file://localhost/docs/report/index.html");
  ASSERT_EQ(Edr_setSourceUrl(doc_, source), 0);
  Url_destroy(source);
  const struct {
    const char16_t *url;
    bool inside;
  } cases[] = {
      {u"file:///docs/report/pic.png", true},
      {u"file://LOCALHOST/docs/report/pic.png", true},
      {u"file:///docs/pic.png", false},
      {u"file://server/docs/report/pic.png", false},
  };
  // Host names are compared without regard to case, so LOCALHOST matches. The third case is on the
  // same machine but one directory too high; the last has the right path on another host.
  for (const auto &c : cases) {
    Url *url = Url_create(c.url);
    ASSERT_NE(url, nullptr);
    EXPECT_EQ(Edr_isUrlInsideDocument(doc_, url) != 0, c.inside) << std::string(c.url, c.url + ustrlen(c.url));
    Url_destroy(url);
  }
}

TEST_F(DocPropsTest, ADocumentInAPackageReachesEveryPartOfItsOwnPackageOnly) {
  Url *source = Url_create(u"pack://file%3a,,,docs,a.docx/word/document.xml");
  ASSERT_NE(source, nullptr);
  ASSERT_EQ(Edr_setSourceUrl(doc_, source), 0);
  Url_destroy(source);
  struct Case {
    const char16_t *relative;
    bool inside;
  };
  // The limit is the package, not the directory of the part: "../media/frame.html" leaves /word/
  // and is still allowed. The .docx named by its file URL is refused, although it is the very
  // package that holds the document.
  const Case cases[] = {
      {u"styles.css", true},           {u"../media/frame.html", true},
      {u"/customXml/item1.xml", true}, {u"pack://file%3a,,,docs,b.docx/word/document.xml", false},
      {u"file:///docs/a.docx", false},
  };
  for (const Case &c : cases) {
    Url *resolved = nullptr;
    long err = Edr_resolveDependentUrl(doc_, c.relative, &resolved);
    EXPECT_EQ(err == 0, c.inside) << std::string(c.relative, c.relative + ustrlen(c.relative));
    Url_destroy(resolved);
  }
}

// Here the source is the package file itself and the parts have pack URLs, so the two have to be
// matched across schemes. A part of inner.docx is refused although inner.docx lies in a.docx: its
// package is the inner one. Both Edr_checkDependentUrl and Edr_isUrlInsideDocument have to give
// the same answer for each case.
TEST_F(DocPropsTest, ADocumentOpenedFromAPackageFileReachesThePartsOfThatPackage) {
  Url *source = Url_create(u"file:///docs/a.docx");
  ASSERT_EQ(Edr_setSourceUrl(doc_, source), 0);
  Url *sibling = Url_create(u"file:///docs/b.docx");
  Url *nested = nullptr;
  ASSERT_EQ(PackUri_create(source, u"/word/embeddings/inner.docx", &nested), 0);
  struct Case {
    const char *name;
    const Url *package;
    const char16_t *part;
    bool inside;
  };
  const Case cases[] = {
      {"a picture of its own package", source, u"/word/media/image1.png", true},
      {"the package's own main part", source, u"/word/document.xml", true},
      {"a part of another package beside it", sibling, u"/word/media/image1.png", false},
      {"a part of a package inside its package", nested, u"/word/media/image1.png", false},
  };
  for (const Case &c : cases) {
    Url *part = nullptr;
    ASSERT_EQ(PackUri_create(c.package, c.part, &part), 0) << c.name;
    EXPECT_EQ(Edr_checkDependentUrl(doc_, part) == 0, c.inside) << c.name;
    EXPECT_EQ(Edr_isUrlInsideDocument(doc_, part) != 0, c.inside) << c.name;
    Url_destroy(part);
  }
  // A package part that names no package at all stays outside.
  Url *bare = Url_create(u"pack:///word/media/image1.png");
  EXPECT_EQ(Edr_checkDependentUrl(doc_, bare), kEdrErrDependentUrlRefused);
  // The property takes effect at the next check, even for a URL that this document has just been
  // refused.
  Pal_Properties_setInt(ctx_, ctx_->properties, kEdrAllowOutsideDependentUrlsKey, 1, 0);
  EXPECT_EQ(Edr_checkDependentUrl(doc_, bare), 0) << "the host may allow any place";
  Url_destroy(bare);
  Url_destroy(nested);
  Url_destroy(sibling);
  Url_destroy(source);
}

TEST_F(DocPropsTest, ABaseUrlSetByTheDocumentDoesNotWidenWhatItMayReach) {
  Url *source = Url_create(u"file:///docs/report/index.html");
  Url *base = Url_create(u"file:///etc/");
  ASSERT_EQ(Edr_setSourceUrl(doc_, source), 0);
  ASSERT_EQ(Edr_setBaseUrl(doc_, base), 0);
  Url *resolved = nullptr;
  EXPECT_NE(Edr_resolveDependentUrl(doc_, u"passwd", &resolved), 0);
  EXPECT_EQ(resolved, nullptr);
  Url_destroy(source);
  Url_destroy(base);
}

}  // namespace

namespace {

// The final place of a save written elsewhere first: a copy kept until cleared.
TEST_F(DocPropsTest, TheSaveTargetIsACopyUntilCleared) {
  // Not null at the start, so the check below proves that the getter writes null when no target is
  // set.
  Url *out = reinterpret_cast<Url *>(1);
  ASSERT_EQ(Edr_getSaveTarget(doc_, &out), 0);
  EXPECT_EQ(out, nullptr);
  Url *target = Url_create(u"file:///docs/final.docx");
  ASSERT_EQ(Edr_setSaveTarget(doc_, target), 0);
  // Released at once: the text read back below can then only come from the document's own copy.
  Url_destroy(target);
  ASSERT_EQ(Edr_getSaveTarget(doc_, &out), 0);
  ASSERT_NE(out, nullptr);
  char16_t *text = Url_toString(out, Url_Segment_All);
  EXPECT_EQ(std::u16string(text), u"file:///docs/final.docx");
  Pal_Mem_free(text);
  Url_destroy(out);
  ASSERT_EQ(Edr_setSaveTarget(doc_, nullptr), 0);
  ASSERT_EQ(Edr_getSaveTarget(doc_, &out), 0);
  EXPECT_EQ(out, nullptr);
  // A missing document and a missing place for the result are both answered with 16.
  EXPECT_EQ(Edr_setSaveTarget(nullptr, nullptr), 16);
  EXPECT_EQ(Edr_getSaveTarget(doc_, nullptr), 16);
}

}  // namespace
