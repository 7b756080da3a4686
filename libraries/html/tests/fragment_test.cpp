// Fragment mode: markup parsed into an element of an existing document through the agent's inner-HTML
// setter, under the element and its ancestors, with the document's own sheet and structure.
#include "html_fixture.h"

namespace html_test {
namespace {

using Fragment = HtmlTest;

TEST_F(Fragment, InnerHtmlReplacesTheElementsContent) {
  ASSERT_EQ(import("<body><div>old</div>"), 0);
  ASSERT_NE(agent_.setInnerHtml, nullptr);
  Edr_Object *div = firstDescendant(doc_, root_, 4);  // section, HTML, BODY, DIV
  ASSERT_NE(div, nullptr);
  std::u16string markup = u"<b>new</b> text <title>no</title>";
  EXPECT_EQ(agent_.setInnerHtml(ctx_, &agent_, doc_, div, markup.data(), static_cast<int32_t>(markup.size())), 0);
  Edr_Obj_releaseHandle(doc_, div);
  EXPECT_EQ(outline(), "HTML(HEAD(TITLE) BODY(DIV(B('new') ' text ')))");
}

TEST_F(Fragment, RepeatedStructureTagsAreIgnored) {
  ASSERT_EQ(import("<body><p>x</p>"), 0);
  Edr_Object *p = firstDescendant(doc_, root_, 4);
  ASSERT_NE(p, nullptr);
  std::u16string markup = u"<html><body>y";
  EXPECT_EQ(agent_.setInnerHtml(ctx_, &agent_, doc_, p, markup.data(), static_cast<int32_t>(markup.size())), 0);
  Edr_Obj_releaseHandle(doc_, p);
  EXPECT_EQ(outline(), "HTML(BODY(P('y')))");
}

}  // namespace
}  // namespace html_test
