// Structure repair: implied end tags from the tag-group matrix, inline elements closed around blocks and
// reopened inside them, implied rows, raw text and conditional comments.
#include "html_fixture.h"

namespace html_test {
namespace {

using Repair = HtmlTest;

TEST_F(Repair, Outlines) {
  struct Case {
    const char *markup;
    const char *outline;
  } cases[] = {
      {"<p>a<p>b", "HTML(BODY(P('a') P('b')))"},
      {"<ul><li><p>a<li>b</ul>", "HTML(BODY(UL(LI(P('a')) LI('b'))))"},
      {"a</p>b", "HTML(BODY('a' 'b'))"},
      {"<h1>a</h2>b", "HTML(BODY(H1('a') 'b'))"},
      {"<body><b>x<div>y</div>z</b>", "HTML(BODY(B('x') DIV(B('y')) B('z')))"},
      {"<table><td>c</table>", "HTML(BODY(TABLE(TR(TD('c')))))"},
      {"a</br>b", "HTML(BODY('a' BR 'b'))"},
      {"a</img>b", "HTML(BODY('a' 'b'))"},
      {"<script><b>x</b></script>after", "HTML(HEAD(SCRIPT) BODY('after'))"},
      {"<title>one</title><title>two</title>", "HTML(HEAD(TITLE TITLE))"},
      {"<![CDATA[ dropped ]]>x", "HTML(BODY(![CDATA 'x'))"},
      {"<p>a<!--[if IE]><b>ie</b><![endif]-->z", "HTML(BODY(P('a' !--[IF B('ie') 'z')))"},
      {"<p>a<!--[if gt IE 5]><b>ie</b><![endif]-->z", "HTML(BODY(P('a' !--[IF 'z')))"},
      {"<p>a<!--[if lt IE 6]><b>ie</b><![endif]-->z", "HTML(BODY(P('a' !--[IF B('ie') 'z')))"},
      {"<p>a<noscript><i>n</i></noscript>z", "HTML(BODY(P('a' NOSCRIPT I('n') 'z')))"},
      {"<table><tr><td>a<table><td>b</table>c</td></tr></table>",
       "HTML(BODY(TABLE(TR(TD('a' TABLE(TR(TD('b'))) 'c')))))"},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(import(c.markup), 0) << c.markup;
    EXPECT_EQ(outline(), c.outline) << c.markup;
  }
  ASSERT_EQ(import("<title>one</title><title>two</title>"), 0);
  EXPECT_EQ(title(), "one");
}

// Each block closes every inline element above it and reopens them inside itself: without a bound the
// elements reopened would grow with every level.
TEST_F(Repair, ReopenedElementsAreBounded) {
  std::string markup = "<body>";
  for (int i = 0; i < 3000; i++) markup += "<b><div>";
  ASSERT_EQ(import(markup + "end"), 0);
  EXPECT_EQ(text(), "end");
  std::string o = outline();
  size_t groups = 0;
  for (size_t i = 0; (i = o.find("B(", i)) != std::string::npos; i++) groups++;
  EXPECT_LT(groups, 3000u * (kHtmlMostReopened + 1));
}

}  // namespace
}  // namespace html_test
