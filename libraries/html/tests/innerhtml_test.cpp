// The inner-HTML and inner-text writer over imported documents, reached through the HTML agent's slots.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "edr/groupdata.h"
#include "edr/primitives.h"
#include "html/innerhtml.h"
#include "html_group_fixture.h"

namespace html_test {
namespace {

// Imports pages and compares the text that the agent's inner-HTML and inner-text slots give for a
// chosen element. Some tests compare with fixed strings; others feed the written markup back
// through the importer and check that text and formatting survive. A single helper finds the
// element, picks the slot and frees the buffer, so the tests only handle strings. A second import
// replaces the document, so whatever is needed from the first must be taken before it.
class InnerHtmlTest : public GroupTest {
 protected:
  // The inner HTML (or text) of the first group of the tag; "<none>" when there is no such group.
  std::string inner(int32_t tag, bool markup = true) {
    Edr_Object *group = find(tag);
    if (group == nullptr) return "<none>";
    char16_t *text = nullptr;
    auto get = markup ? agent_.getInnerHtml : agent_.getInnerText;
    EXPECT_NE(get, nullptr);
    // The buffer is separate from the tree, so the group's handle can be released before the text
    // is read.
    long err = get != nullptr ? get(ctx_, &agent_, doc_, group, &text) : -1;
    Edr_Obj_releaseHandle(doc_, group);
    EXPECT_EQ(err, 0);
    // Null is kept apart from an empty string, so a test for "" fails if the slot leaves the
    // result unset.
    std::string out = text != nullptr ? qz_test::utf8(text) : "<null>";
    Pal_Mem_free(text);
    return out;
  }
};

// The element's own tag is not part of the result. Styles come from the stored properties, not
// from the source: red turns into #ff0000, font-weight comes before color although written after
// it, and valign returns as vertical-align. An apostrophe inside a single-quoted value must be
// written as &#39;, or it would end the value.
TEST_F(InnerHtmlTest, WritesMarkupOfTheContent) {
  struct Case {
    const char *html;
    int32_t tag;
    const char *expected;
  };
  const Case cases[] = {
      {"<p>a<b>b</b></p>", Html_Tag_P, "a<B>b</B>"},
      {"<p><img src='x.png' alt='a picture'></p>", Html_Tag_P, "<IMG src='x.png' alt='a picture' />"},
      {"<p><a href='http://example.com/x'>go</a></p>", Html_Tag_P, "<A href=\"http://example.com/x\">go</A>"},
      {"<p>x<br>y</p>", Html_Tag_P, "x<BR />y"},
      {"<p>1 &lt; 2 &amp;&amp; 3 &gt; 2</p>", Html_Tag_P, "1 &lt; 2 &amp;&amp; 3 &gt; 2"},
      {"<div><p id='k' class='c'>t</p></div>", Html_Tag_Div, "<P id='k' class='c'>t</P>"},
      {"<div><span style='color: red; font-weight: bold'>r</span></div>", Html_Tag_Div,
       "<SPAN style='font-weight:bold; color:#ff0000'>r</SPAN>"},
      {"<table><tr><td valign='bottom' style='color: red'>c</td></tr></table>", Html_Tag_Tr,
       "<TD style='vertical-align:bottom; color:#ff0000'>c</TD>"},
      {"<div><span style='color: red'>r</span></div>", Html_Tag_Div, "<SPAN style='color:#ff0000'>r</SPAN>"},
      {"<p><img alt=\"it's\" src='q.png'></p>", Html_Tag_P, "<IMG src='q.png' alt='it&#39;s' />"},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(import(c.html), 0) << c.html;
    EXPECT_EQ(inner(c.tag), c.expected) << c.html;
  }
}

// Inner text is not escaped: the stored "<" comes back as itself, where inner HTML gives "&lt;".
TEST_F(InnerHtmlTest, InnerTextIsTheStoredText) {
  ASSERT_EQ(import("<p>a<b>b</b></p>"), 0);
  EXPECT_EQ(inner(Html_Tag_P, false), "ab");
  ASSERT_EQ(import("<p>1 &lt; 2</p>"), 0);
  EXPECT_EQ(inner(Html_Tag_P, false), "1 < 2");
}

TEST_F(InnerHtmlTest, EmptyElementGivesEmptyText) {
  ASSERT_EQ(import("<p>a</p><div></div>"), 0);
  EXPECT_EQ(inner(Html_Tag_Div), "");
  EXPECT_EQ(inner(Html_Tag_Div, false), "");
}

// Markup written by the writer reads back to the same text, whatever characters the document holds.
TEST_F(InnerHtmlTest, WrittenMarkupReadsBackToTheSameText) {
  // The stored text is "<b>not bold</b> &amp;". If the writer left the ampersand as it is, reading
  // back would turn "&amp;" into "&" and the texts would differ.
  ASSERT_EQ(import("<div><p>&lt;b&gt;not bold&lt;/b&gt; &amp;amp;</p></div>"), 0);
  std::string first = inner(Html_Tag_Div, false);
  std::string markup = inner(Html_Tag_Div);
  ASSERT_EQ(import("<div>" + markup + "</div>"), 0);
  EXPECT_EQ(inner(Html_Tag_Div, false), first);
  // An unescaped "<b>" would come back as an element, so there must be no bold group.
  Edr_Object *b = find(Html_Tag_B);
  EXPECT_EQ(b, nullptr);
  if (b != nullptr) Edr_Obj_releaseHandle(doc_, b);
}

// Gives an empty list when no corpus is set up or its directory cannot be opened, and the caller
// then skips its test.
std::vector<std::string> corpusPages() {
  std::vector<std::string> out;
  if (qz_test::corpusDir().empty()) return out;
  std::string dir = qz_test::corpusPath("other/html");
  DIR *d = opendir(dir.c_str());
  if (d == nullptr) return out;
  while (dirent *e = readdir(d)) {
    std::string name = e->d_name;
    // The length test keeps the subtraction from wrapping and leaves out a file called just
    // ".html".
    if (name.size() > 5 && name.substr(name.size() - 5) == ".html") out.push_back(dir + "/" + name);
  }
  closedir(d);
  // The order of readdir is not defined; sorting keeps runs comparable.
  std::sort(out.begin(), out.end());
  return out;
}

// Line breaks and spaces may fall differently after a round trip, so whitespace is left out of the
// comparison.
std::string squeezed(const std::string &s) {
  std::string out;
  for (char c : s)
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') out += c;
  return out;
}

// The body's inner HTML of each page of the corpus, read as a page of its own, holds the same text.
TEST_F(InnerHtmlTest, CorpusBodiesReadBackToTheirText) {
  std::vector<std::string> files = corpusPages();
  if (files.empty()) GTEST_SKIP() << "no corpus";
  for (const std::string &f : files) {
    ASSERT_EQ(importPath(f), 0) << f;
    // Has to be taken now, since the next import drops this document.
    std::string before = squeezed(text());
    std::string markup = inner(Html_Tag_Body);
    ASSERT_NE(markup, "<none>") << f;
    // The markup has been converted to UTF-8, whatever the charset of the original page, so the
    // new page must declare that.
    ASSERT_EQ(import("<html><head><meta charset='utf-8'></head><body>" + markup + "</body></html>"), 0) << f;
    EXPECT_EQ(squeezed(text()), before) << f;
  }
}

// Presentational attributes come back as the same formatting when the markup is read again.
TEST_F(InnerHtmlTest, FormattingSurvivesReading) {
  ASSERT_EQ(import("<table><tr><td valign='bottom' width='40' style='color: red'>c</td></tr></table>"), 0);
  std::string first = inner(Html_Tag_Tr);
  EXPECT_NE(first.find("vertical-align:bottom"), std::string::npos) << first;
  // The written cell needs a table and a row around it to be read as a cell again.
  ASSERT_EQ(import("<table><tr>" + first + "</tr></table>"), 0);
  std::string second = inner(Html_Tag_Tr);
  // The width started as the attribute width='40' and must now be in the style as 40px, so the
  // check covers attributes turned into styles as well as real ones.
  for (const char *property : {"vertical-align:bottom", "width:40px", "color:#ff0000"})
    EXPECT_NE(second.find(property), std::string::npos) << property << " in " << second;
}

TEST_F(InnerHtmlTest, PropertyWriterSkipsPropertiesWithoutText) {
  UnicodeSink b{};
  ASSERT_EQ(UnicodeSink_initialise(&b, 4), 0);
  // A null property counts as success and adds nothing, not even the name or the separator, so the
  // sink stays at length 0.
  EXPECT_EQ(Html_translateProperty(&b, nullptr, "=", u'\'', 0, 1), 0);
  EXPECT_EQ(b.length, 0u);
  UnicodeSink_finalise(&b);
}

}  // namespace
}  // namespace html_test
