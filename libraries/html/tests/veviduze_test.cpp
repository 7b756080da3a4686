// The mail-composition callbacks, through the mail-composition agent's translate over the HTML importer.
#include <gtest/gtest.h>

#include <string>

#include "edr/groupstyle.h"
#include "edr/stylesheet.h"
#include "html/veviduze.h"
#include "html_group_fixture.h"

namespace html_test {
namespace {

// Runs small HTML strings through the importer with the mail agent installed, then compares the
// resulting tree and style sheets with expected values. SetUp swaps the base fixture's agent for
// the mail one, so it has to come before any import. After an import, links() flattens the body
// into one string and ruleCount() totals the rules of the document's sheets. Two of the tests call
// the agent's colour and URL functions directly and import nothing.
class MailTest : public GroupTest {
 protected:
  void SetUp() override {
    GroupTest::SetUp();
    // The base fixture's agent is finalised and its record cleared before the mail agent fills the
    // same record, so nothing of the old agent carries over.
    agent_.finalise(ctx_, &agent_);
    agent_ = DocumentAgent{};
    ASSERT_EQ(DA_Veviduze_initialise(ctx_, &agent_), 0);
  }
  // The body's outline with each A's link: A[url](...).
  std::string links() {
    std::string out;
    Edr_Object *body = find(Html_Tag_Body);
    // This text matches no expected outline, so a missing body shows up as a readable mismatch.
    if (body == nullptr) return "<no body>";
    write(body, &out);
    Edr_Obj_releaseHandle(doc_, body);
    return out;
  }
  int32_t ruleCount() {
    int32_t n = 0;
    Edr_StyleSheet *sheet = nullptr;
    for (;;) {
      // The previous sheet is the cursor for the next one, so it is destroyed only after that
      // call. An error counts as the end of the list, and the last sheet is still released.
      Edr_StyleSheet *next = nullptr;
      // Each sheet handed out carries a reference of its own.
      if (Edr_getStyleSheet(doc_, sheet, &next) != 0) next = nullptr;
      if (sheet != nullptr) Edr_StyleSheet_destroy(sheet);
      sheet = next;
      if (sheet == nullptr) return n;
      for (int32_t k = 0; Edr_StyleSheet_getRuleAt(sheet, k) != nullptr; k++) n++;
    }
  }

 private:
  // Recurses depth first. Each text node gets its own quotes, so 'a''b' means two neighbouring
  // nodes, and a group without brackets has no link. Nodes that are neither text nor group are
  // left out.
  void write(Edr_Object *group, std::string *out) {
    Edr_Object *child = nullptr;
    Edr_Obj_getFirstChild(doc_, group, &child);
    while (child != nullptr) {
      if (Edr_Obj_isText(doc_, child)) {
        char16_t *t = nullptr;
        Edr_Obj_getText(doc_, child, &t);
        *out += "'" + qz_test::utf8(t) + "'";
        Pal_Mem_free(t);
      } else if (Edr_Obj_isGroup(doc_, child)) {
        uint32_t type = 0;
        Edr_Obj_getGroupType(doc_, child, &type);
        *out += Html_tagName(static_cast<int32_t>(type));
        Url *url = nullptr;
        Edr_Obj_getHyperlink(doc_, child, &url, nullptr);
        if (url != nullptr) {
          char16_t *t = Url_toString(url, Url_Segment_All);
          *out += "[" + qz_test::utf8(t) + "]";
          Pal_Mem_free(t);
          Url_destroy(url);
        }
        *out += "(";
        write(child, out);
        *out += ")";
      }
      Edr_Object *next = nullptr;
      // The sibling is fetched while the child's handle is still held.
      Edr_Obj_getNextSibling(doc_, child, &next);
      Edr_Obj_releaseHandle(doc_, child);
      child = next;
    }
  }
};

TEST_F(MailTest, TextGetsLinks) {
  struct Case {
    const char *body;
    const char *expected;
  };
  // A number links only as a whole word, so 123a and word2 stay plain, but it may end the text. A
  // URL at the very end stays plain and needs white space after it. A tab does not end a URL: it
  // stays in the shown text and is dropped from the target, giving /ab. In 03, tab, 12 it prevents
  // the number link.
  const Case cases[] = {
      {"call 03-1234-5678 now", "'call 'A[tel:03-1234-5678]('03-1234-5678')' now'"},
      {"7 x", "A[tel:7]('7')' x'"},
      {"at 7", "'at 'A[tel:7]('7')"},
      {"123a b", "'123a b'"},
      {"word2 x", "'word2 x'"},
      {"tel:+81 x", "A[tel:+81]('tel:+81')' x'"},
      {"tel:x", "'tel:x'"},
      {"mail mailto:a@b.example", "'mail mailto:a@b.example'"},
      {"see http://e.example/", "'see http://e.example/'"},
      {"see http://e.example/ ok", "'see 'A[http://e.example/]('http://e.example/')' ok'"},
      {"HTTPS://e.example/a\n", "A[https://e.example/a]('HTTPS://e.example/a')'\n'"},
      {"mailto:a@b.example x", "A[mailto:a@b.example]('mailto:a@b.example')' x'"},
      {"http://e.example/a\tb c", "A[http://e.example/ab]('http://e.example/a\tb')' c'"},
      {"03\t12 x", "'03\t12 x'"},
      {"the hat", "'the hat'"},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(import(std::string("<html><body>") + c.body + "</body></html>"), 0) << c.body;
    EXPECT_EQ(links(), c.expected) << c.body;
  }
}

TEST_F(MailTest, EmojiAreColouredAlsoInsideLinks) {
  // U+E63E (red) inside an A, after a number that stays plain there.
  ASSERT_EQ(import("<html><body><a href='mailto:q@r.example'>123 \xee\x98\xbe</a></body></html>"), 0);
  EXPECT_EQ(links(), "A[mailto:q@r.example]('123 'SPAN('\xee\x98\xbe'))");
  Edr_Object *span = find(Html_Tag_Span);
  ASSERT_NE(span, nullptr);
  uint32_t *atoms = nullptr;
  // The outline shows only that a SPAN exists; its group styles show that it was given a style.
  // The caller frees the returned array.
  ASSERT_EQ(Edr_Internal_Obj_getGroupStyles(doc_, span, &atoms, nullptr), 0);
  ASSERT_NE(atoms, nullptr);
  EXPECT_NE(atoms[0], 0u);
  Pal_Mem_free(atoms);
  Edr_Obj_releaseHandle(doc_, span);
}

TEST_F(MailTest, TheFirstColouredEmojiAddsTheColourRules) {
  ASSERT_EQ(import("<html><body>a</body></html>"), 0);
  const int32_t plain = ruleCount();
  // U+E643 stays plain: one text of its own and no rules.
  ASSERT_EQ(import("<html><body>a\xee\x99\x83" "b</body></html>"), 0);
  EXPECT_EQ(links(), "'a''\xee\x99\x83''b'");
  EXPECT_EQ(ruleCount(), plain);
  ASSERT_EQ(import("<html><body>\xee\x98\xbe</body></html>"), 0);
  EXPECT_EQ(ruleCount(), plain + 19);
  // U+E63E red and U+E63F blue share the rules.
  ASSERT_EQ(import("<html><body>\xee\x98\xbe x \xee\x98\xbf</body></html>"), 0);
  EXPECT_EQ(links(), "SPAN('\xee\x98\xbe')' x 'SPAN('\xee\x98\xbf')");
  // Two colours in one document still add 19 rules, not 38, so the set is added once per document.
  EXPECT_EQ(ruleCount(), plain + 19);
}

TEST_F(MailTest, EmojiColours) {
  EXPECT_EQ(Veviduze_emojiColour(0xE63E), 12);
  EXPECT_EQ(Veviduze_emojiColour(0xE640), 2);
  EXPECT_EQ(Veviduze_emojiColour(0xE642), 10);
  EXPECT_EQ(Veviduze_emojiColour(0xE715), 18);
  EXPECT_EQ(Veviduze_emojiColour(0xE6A6), 0);
  EXPECT_EQ(Veviduze_emojiColour(0xE758), 0);
  int emoji = 0;
  // Covers the 512 code units from E600 to E7FF and adds 1 for each with a non-zero colour; 0
  // means no colour.
  for (char16_t c = 0xE600; c < 0xE800; c++) emoji += Veviduze_emojiColour(c) != 0;
  EXPECT_EQ(emoji, 252);
}

TEST_F(MailTest, AcceptedUrls) {
  struct Case {
    const char16_t *url;
    int link;
    int image;
  };
  // No URL here passes both checks: cid and file serve images only, the others links only. http
  // needs its two slashes, so http:a/b fails, while a bare host passes.
  const Case cases[] = {
      {u"cid:part1@mail", 0, 1},
      {u"file:///tmp/a.png", 0, 1},
      {u"http://e.example/a.png", 1, 0},
      {u"http://e.example", 1, 0},
      {u"https://e.example/x", 1, 0},
      {u"http:a/b", 0, 0},
      {u"mailto:a@b.example", 1, 0},
      {u"tel:123", 1, 0},
      {u"ftp://e.example/", 0, 0},
      {u"javascript:go()", 0, 0},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(Veviduze_Edr_isValidUrl(nullptr, c.url), c.link) << qz_test::utf8(c.url);
    EXPECT_EQ(Veviduze_Edr_isValidImgUrl(nullptr, c.url), c.image) << qz_test::utf8(c.url);
  }
  EXPECT_EQ(std::u16string(Veviduze_Edr_getCharsetOverride(nullptr)), u"Shift_JIS");
}

TEST_F(MailTest, LinksOfTheMarkupFollowTheMailPolicy) {
  ASSERT_EQ(import("<html><body><a href='ftp://e.example/'>f</a><a href='http://e.example/'>h</a></body></html>"), 0);
  // A refused target removes only the link: the A element and its text stay.
  EXPECT_EQ(links(), "A('f')A[http://e.example/]('h')");
}

}  // namespace
}  // namespace html_test
