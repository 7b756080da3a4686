// The inner-HTML and inner-text writer over imported documents, reached through the HTML agent's slots.
#include <gtest/gtest.h>

#include <string>

#include "edr/groupdata.h"
#include "edr/primitives.h"
#include "html/innerhtml.h"
#include "html_group_fixture.h"

namespace html_test {
namespace {

class InnerHtmlTest : public GroupTest {
 protected:
  // The inner HTML (or text) of the first group of the tag; "<none>" when there is no such group.
  std::string inner(int32_t tag, bool markup = true) {
    Edr_Object *group = find(tag);
    if (group == nullptr) return "<none>";
    char16_t *text = nullptr;
    auto get = markup ? agent_.getInnerHtml : agent_.getInnerText;
    EXPECT_NE(get, nullptr);
    long err = get != nullptr ? get(ctx_, &agent_, doc_, group, &text) : -1;
    Edr_Obj_releaseHandle(doc_, group);
    EXPECT_EQ(err, 0);
    std::string out = text != nullptr ? qz_test::utf8(text) : "<null>";
    Pal_Mem_free(text);
    return out;
  }
};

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
      {"<div><span style='color: red'>r</span></div>", Html_Tag_Div, "<SPAN style='color:#ff0000'>r</SPAN>"},
      {"<p><img alt=\"it's\" src='q.png'></p>", Html_Tag_P, "<IMG src='q.png' alt='it&#39;s' />"},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(import(c.html), 0) << c.html;
    EXPECT_EQ(inner(c.tag), c.expected) << c.html;
  }
}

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
  ASSERT_EQ(import("<div><p>&lt;b&gt;not bold&lt;/b&gt; &amp;amp;</p></div>"), 0);
  std::string first = inner(Html_Tag_Div, false);
  std::string markup = inner(Html_Tag_Div);
  ASSERT_EQ(import("<div>" + markup + "</div>"), 0);
  EXPECT_EQ(inner(Html_Tag_Div, false), first);
  Edr_Object *b = find(Html_Tag_B);
  EXPECT_EQ(b, nullptr);
  if (b != nullptr) Edr_Obj_releaseHandle(doc_, b);
}

TEST_F(InnerHtmlTest, PropertyWriterSkipsPropertiesWithoutText) {
  Ustrbuffer b;
  Ustrbuffer_initialise(&b);
  EXPECT_EQ(Html_translateProperty(&b, nullptr, "=", u'\'', 0, 1), 0);
  EXPECT_EQ(Ustrbuffer_length(&b), 0u);
  Ustrbuffer_finalise(&b);
}

}  // namespace
}  // namespace html_test
