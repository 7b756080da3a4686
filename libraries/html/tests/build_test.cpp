// Document building: structure made where the markup leaves it out, head elements in HEAD, repeated
// structure tags, controls, quotes and the DOCTYPE rule.
#include "html_fixture.h"

namespace html_test {
namespace {

using Build = HtmlTest;

// HTML and BODY appear even when the markup has neither, but HEAD only when a head tag or a head
// element asks for it. A late TITLE still lands in a HEAD before BODY, and a stray OPTION or TD
// loses its element but keeps its text.
TEST_F(Build, OutlinesOfSmallDocuments) {
  struct Case {
    const char *markup;
    // Children stand in brackets and text in quotes; the texts of TITLE and OPTION are not listed.
    const char *outline;
  } cases[] = {
      {"Just a line", "HTML(BODY('Just a line'))"},
      {"<html><head><title>T</title></head><body><p>x</p></body></html>", "HTML(HEAD(TITLE) BODY(P('x')))"},
      {"<body>a</body><title>late</title>", "HTML(HEAD(TITLE) BODY('a'))"},
      {"<head><p>in head</p></head>", "HTML(HEAD BODY(P('in head')))"},
      {"<p>one<p>two", "HTML(BODY(P('one') P('two')))"},
      {"<ul><li>a<li>b</ul>", "HTML(BODY(UL(LI('a') LI('b'))))"},
      {"<option>text</option><p>kept", "HTML(BODY('text' P('kept')))"},
      {"<q>said</q>", "HTML(BODY(Q('\"' 'said' '\"')))"},
      {"<td>cell</td>", "HTML(BODY('cell'))"},
      {"<table><td>c</td></table>", "HTML(BODY(TABLE(TR(TD('c')))))"},
      {"<form><form>x</form></form>", "HTML(BODY(FORM('x')))"},
      {"<select><option>a<select>b", "HTML(BODY(SELECT(OPTION) 'b'))"},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(import(c.markup), 0) << c.markup;
    EXPECT_EQ(outline(), c.outline) << c.markup;
  }
}

// HEAD comes first in the outline although its tag is the last to arrive.
TEST_F(Build, RepeatedStructureTagsMergeIntoTheFirst) {
  ASSERT_EQ(import("<html><body>a<html><body>b<head></head></body>"), 0);
  EXPECT_EQ(outline(), "HTML(HEAD BODY('a' 'b'))");
}

TEST_F(Build, DoctypeDecidesTheLayoutPolicy) {
  struct Case {
    const char *doctype;
    // Policy 0 needs a DOCTYPE ahead of the content. One that follows "<p>x" leaves 1, even though
    // it names the strict DTD.
    int32_t policy;
  } cases[] = {
      {"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"http://www.w3.org/TR/html4/strict.dtd\">", 0},
      {"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Strict//EN\">", 0},
      {"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">", 1},
      {"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Frameset//EN\">", 1},
      {"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 3.2 Final//EN\">", 1},
      {"<!DOCTYPE html>", 1},
      {"<!DOCTYPE html >", 0},
      {"<!DOCTYPE html SYSTEM 'about:legacy-compat'>", 0},
      {"<p>x<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Strict//EN\">", 1},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(import(std::string(c.doctype) + "<p>text"), 0) << c.doctype;
    EXPECT_EQ(policy(), c.policy) << c.doctype;
  }
}

TEST_F(Build, TextDecodesReferencesAndDropsNuls) {
  // The length is given because the literal contains a NUL, which would otherwise cut the string
  // after 22 characters.
  ASSERT_EQ(import(std::string("<p>a&nbsp;b&lt;c&#x41;\0d", 24)), 0);
  // The no-break space is C2 A0 in UTF-8. The literal is split there because "b" would be read as
  // another hexadecimal digit of the escape.
  EXPECT_EQ(text(),
            "a\xC2\xA0"
            "b<cAd");
}

// Outer blanks are trimmed, the line break and its neighbouring blank become one space, and the
// second TITLE is ignored.
TEST_F(Build, TitleIsTheFirstTitlesText) {
  ASSERT_EQ(import("<title>  First &amp;\n title </title><title>Second</title><p>x"), 0);
  EXPECT_EQ(title(), "First & title");
}

}  // namespace
}  // namespace html_test
