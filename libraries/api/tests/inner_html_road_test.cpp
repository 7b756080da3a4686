// An HTML page loaded by the library answers the model's inner-HTML and inner-text requests through its
// agent.
#include <gtest/gtest.h>

#include <string>

#include "api/tavelo.h"
#include "edr/edr.h"
#include "edr/edrinternalapi.h"
#include "edr/groupdata.h"
#include "edr/primitives.h"
#include "edr/traverse.h"
#include "html/tags.h"
#include "pal/mem.h"
#include "tavelo_fixture.h"
#include "tavelo_internal.h"
#include "testsupport/testsupport.h"

namespace {

// The test writes a one-paragraph page, loads it, waits for the page count, and walks the tree
// with findType to get the paragraph's group. This struct takes the wanted type into the walk and
// brings the claimed handle out. The two strings asked of that group are compared as UTF-8, then
// freed before the handle and the document go.
struct Find {
  uint32_t type;
  Edr_Object *found;
};

long findType(Edr *doc, Edr_Object *obj, int *stop, int *, void *data) {
  auto *f = static_cast<Find *>(data);
  uint32_t type = 0;
  if (Edr_Obj_isGroup(doc, obj) && Edr_Obj_getGroupType(doc, obj, &type) == 0 && type == f->type) {
    // The claimed handle outlives the walk, so the test has to release it before it destroys the
    // document.
    Edr_Obj_claimHandle(doc, obj, &f->found);
    *stop = 1;
  }
  return 0;
}

using InnerHtmlRoad = tavelotest::Library;

TEST_F(InnerHtmlRoad, ThePageAnswersThroughItsAgent) {
  std::string page = tempFile("inner.html", "<html><body><p>a<b>b</b> &lt;c&gt;</p></body></html>");
  TaveloDoc *doc = nullptr;
  ASSERT_EQ(TaveloLib_loadDocument(lib_, page.c_str(), TaveloDocType_Unknown, nullptr, nullptr, nullptr, &doc), 0);
  ASSERT_NE(doc, nullptr);
  int pages = -1;
  {
    tavelotest::Watchdog watchdog("inner html page");
    EXPECT_EQ(TaveloDoc_getNumPages(doc, &pages), 0);
  }
  Find find{static_cast<uint32_t>(Html_Tag_P), nullptr};
  ASSERT_EQ(Edr_traverseHandle(doc->edr, findType, nullptr, &find, 1, Edr_getRootGroup(doc->edr)), 0);
  ASSERT_NE(find.found, nullptr);
  void *html = nullptr;
  void *text = nullptr;
  EXPECT_EQ(Edr_Obj_getInnerHtml(doc->edr, find.found, &html), 0);
  EXPECT_EQ(Edr_Obj_getInnerText(doc->edr, find.found, &text), 0);
  ASSERT_NE(html, nullptr);
  ASSERT_NE(text, nullptr);
  // The tag comes back in upper case although the page wrote it in lower case, and the angle
  // brackets stay escaped here, while the inner text gives them as plain characters.
  EXPECT_EQ(qz_test::utf8(static_cast<char16_t *>(html)), "a<B>b</B> &lt;c&gt;");
  EXPECT_EQ(qz_test::utf8(static_cast<char16_t *>(text)), "ab <c>");
  Pal_Mem_free(html);
  Pal_Mem_free(text);
  Edr_Obj_releaseHandle(doc->edr, find.found);
  TaveloDoc_destroy(doc);
}

}  // namespace
