// The style sheet of a page reaches its elements through each combinator its selectors use, as the model's
// computed style answers for them.
#include "edr/groupstyle.h"
#include "edr/stylecontext.h"
#include "html_fixture.h"

namespace html_test {
namespace {

class Selectors : public HtmlTest {
 protected:
  // The first text object that reads the text, searched depth first (a claimed handle, or NULL).
  Edr_Object *findText(Edr_Object *group, const std::string &wanted) {
    Edr_Object *child = nullptr;
    Edr_Obj_getFirstChild(doc_, group, &child);
    while (child != nullptr) {
      Edr_Object *found = nullptr;
      if (Edr_Obj_isText(doc_, child)) {
        char16_t *t = nullptr;
        EXPECT_EQ(Edr_Obj_getText(doc_, child, &t), 0);
        if (t != nullptr && qz_test::utf8(t) == wanted) found = child;
        Pal_Mem_free(t);
      } else if (Edr_Obj_isGroup(doc_, child)) {
        found = findText(child, wanted);
      }
      if (found == child) return child;
      Edr_Object *next = nullptr;
      Edr_Obj_getNextSibling(doc_, child, &next);
      Edr_Obj_releaseHandle(doc_, child);
      if (found != nullptr) {
        Edr_Obj_releaseHandle(doc_, next);
        return found;
      }
      child = next;
    }
    return nullptr;
  }

  struct Look {
    uint32_t rgba = 0;
    int32_t fontSize = 0;
  };
  // The colour and font size the computed style gives the text.
  Look lookOf(const std::string &text) {
    Look look;
    Edr_Object *object = findText(root_, text);
    EXPECT_NE(object, nullptr) << text;
    if (object == nullptr) return look;
    int changed = 0;
    EXPECT_EQ(Edr_readLockDocument(doc_), 0);
    EXPECT_EQ(Edr_StyleSheets_lock(doc_, &changed), 0);
    Edr_Style_Context *c = nullptr;
    EXPECT_EQ(Edr_Obj_getComputedStyle(doc_, object, nullptr, &c), 0);
    if (c != nullptr) {
      Edr_Style_Property p;
      if (Edr_Style_getProperty(c, Edr_Style_PropertyType_Color, nullptr, p.data.bytes) ==
          Edr_Style_PropertyValue_Kind_Color)
        look.rgba = Edr_Style_Color_getRgba(&p.data.color);
      Edr_Style_getProperty(c, Edr_Style_PropertyType_FontSize, nullptr, p.data.bytes);
      look.fontSize = p.data.number;
    }
    Edr_Style_Context_destroy(c);
    Edr_StyleSheets_unlock(doc_);
    Edr_readUnlockDocument(doc_);
    Edr_Obj_releaseHandle(doc_, object);
    return look;
  }
};

TEST_F(Selectors, EachCombinatorReachesTheElementsItNames) {
  ASSERT_EQ(import("<html><head><style>"
                   "div p { color: #ff0000 }"
                   "div > p { color: #00ff00; font-size: 40pt }"
                   "h1 + p { color: #0000ff }"
                   "h2 + h3 + p { color: #0000ff }"
                   "h4 ~ p { color: #ff00ff } em { color: #ff0000 }"
                   "</style></head><body>"
                   "<div><p>child</p><span><p>grandchild</p></span></div>"
                   "<h1>head</h1><p>adjacent</p><p>after adjacent</p>"
                   "<h2>two</h2><h3>three</h3><p>end of a run</p>"
                   "<h4>four</h4><p>general sibling</p><em>emphasis</em>"
                   "</body></html>"),
            0);
  const Look plain = lookOf("after adjacent");
  EXPECT_EQ(plain.rgba, 0x000000FFu);
  const struct {
    const char *text;
    uint32_t rgba;
    bool large;
  } cases[] = {
      {"child", 0x00FF00FF, true},
      {"grandchild", 0xFF0000FF, false},  // a descendant, not a child
      {"adjacent", 0x0000FFFF, false},
      {"end of a run", 0x0000FFFF, false},
      // The general sibling combinator is not one the engine matches: the ruleset goes, the next one stays.
      {"general sibling", plain.rgba, false},
      {"emphasis", 0xFF0000FF, false},
  };
  for (const auto &c : cases) {
    Look look = lookOf(c.text);
    EXPECT_EQ(look.rgba, c.rgba) << c.text;
    if (c.large)
      EXPECT_GT(look.fontSize, plain.fontSize) << c.text;
    else
      EXPECT_EQ(look.fontSize, plain.fontSize) << c.text;
  }
}

}  // namespace
}  // namespace html_test
