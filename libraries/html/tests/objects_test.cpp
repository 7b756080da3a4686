// OBJECT, EMBED and APPLET: the record a nest keeps and the content it gets, and the parameters of records.
#include "edr/edrinternalapi.h"
#include "edr/stylerule.h"
#include "html/attributes.h"
#include "html/objects.h"
#include "html_group_fixture.h"

namespace html_test {
namespace {

using P = Edr_Style_PropertyType;

// Imports pages with OBJECT and EMBED elements and reads back, through contentOf, whether a group
// got a child document, a placeholder picture or nothing, and at what size. Nested elements show
// which of several candidates is filled. The last test needs no document: it drives the record
// stack directly, from construction and push through parameters and sizes to destruction. Absolute
// sizes are in 1/65536 inch throughout.
class Objects : public GroupTest {
 protected:
  // The type of the first object inside the first group of the tag (0 for none), and the group's size.
  struct Content {
    // 0 means no child, and -1 means that the group's style sets no such size, which differs from
    // a size set to 0.
    uint32_t firstChild = 0;
    int32_t width = -1, height = -1;
    bool inlineScale = false;
  };
  // A tag without a group gives the defaults, the same answer as an empty group without a style
  // rule.
  Content contentOf(int32_t tag) {
    Content c;
    Edr_Object *group = find(tag);
    if (group == nullptr) return c;
    Edr_Object *first = Edr_getGroupData(group)->firstChild;
    if (first != nullptr) c.firstChild = Edr_getObjectType(first);
    Edr_StyleRule *rule = nullptr;
    EXPECT_EQ(Edr_Obj_getGroupAttrStyleRule(doc_, group, &rule), 0);
    if (rule != nullptr) {
      if (auto *w = Edr_StyleRule_getProperty(rule, P::Edr_Style_PropertyType_Width)) c.width = w->data.number;
      if (auto *h = Edr_StyleRule_getProperty(rule, P::Edr_Style_PropertyType_Height)) c.height = h->data.number;
      auto *d = Edr_StyleRule_getProperty(rule, P::Edr_Style_PropertyType_Display);
      // Tests take this display value as the sign that the element was given content to show.
      c.inlineScale = d != nullptr && d->value == Edr_Style_PropertyValue_WenaxInlineScale;
      Edr_StyleRule_destroy(rule);
    }
    Edr_Obj_releaseHandle(doc_, group);
    return c;
  }

};

constexpr uint32_t kView = Edr_ObjectType_View, kImage = Edr_ObjectType_ImageUrl;

TEST_F(Objects, PictureIsEmbeddedAsAChildDocumentAtItsSize) {
  ASSERT_EQ(import("<body><object type=\"image/png\" data=\"pic.png\" width=100 height=50></object>"), 0);
  Content c = contentOf(Html_Tag_Object);
  EXPECT_EQ(c.firstChild, kView);
  // A pixel is 1/96 inch, so 100 pixels are 68266 units and 50 are 34133, with the fraction cut.
  EXPECT_EQ(c.width, 100 * 65536 / 96);
  EXPECT_EQ(c.height, 50 * 65536 / 96);
  EXPECT_TRUE(c.inlineScale);
}

TEST_F(Objects, FlashMovieWithoutDataGetsADefaultPlaceholder) {
  // The class id alone marks the movie: there is no type, no data and no size. The movie parameter
  // does not count as data, so a picture object stands in for a child document.
  ASSERT_EQ(import("<body><object classid=\"CLSID:D27CDB6E-AE6D-11CF-96B8-444553540000\">"
                   "<param name=movie value=\"intro.swf\"></object>"),
            0);
  Content c = contentOf(Html_Tag_Object);
  EXPECT_EQ(c.firstChild, kImage);
  EXPECT_EQ(c.width, Html_FlashDefaultSize);  // 143.25 pt
  EXPECT_EQ(c.height, Html_FlashDefaultSize);
}

TEST_F(Objects, OnlyTheOuterOfTwoShowableObjectsGetsContent) {
  // An OBJECT start tag right inside an OBJECT closes it; inside other content of the outer one it nests.
  ASSERT_EQ(import("<body><object data=\"a.gif\"><div><object data=\"b.gif\"></object></div></object>"), 0);
  // The look-up finds the first group of the tag, here the outer OBJECT. The inner one has to be
  // reached through the DIV.
  EXPECT_EQ(contentOf(Html_Tag_Object).firstChild, kView);
  Edr_Object *div = find(Html_Tag_Div);
  ASSERT_NE(div, nullptr);
  Edr_Object *inner = Edr_getGroupData(div)->firstChild;
  ASSERT_NE(inner, nullptr);
  // The inner group exists but is empty: the element stays in the tree and just its content is
  // withheld.
  EXPECT_EQ(Edr_getGroupData(inner)->firstChild, nullptr) << outline();
  Edr_Obj_releaseHandle(doc_, div);
  // The usual movie markup: the EMBED inside is the OBJECT's fallback.
  ASSERT_EQ(import("<body><object data=\"a.gif\"><embed src=\"b.gif\"></object>"), 0);
  EXPECT_EQ(contentOf(Html_Tag_Object).firstChild, kView);
  EXPECT_FALSE(contentOf(Html_Tag_Embed).inlineScale);
}

TEST_F(Objects, RefusedRecordsGiveWayToTheirFallback) {
  // A declared outer record and an unknown type without a host handler are passed over.
  ASSERT_EQ(import("<body><object declare data=\"a.gif\"><embed src=\"b.gif\"></object>"), 0);
  EXPECT_FALSE(contentOf(Html_Tag_Object).inlineScale);
  EXPECT_EQ(contentOf(Html_Tag_Embed).firstChild, kView);
  ASSERT_EQ(import("<body><object type=\"application/x-unknown\" data=\"a.bin\"><img src=b.gif></object>"), 0);
  EXPECT_FALSE(contentOf(Html_Tag_Object).inlineScale);
  EXPECT_NE(find(Html_Tag_Img), nullptr);
}

TEST_F(Objects, DeclaredObjectGetsNoContent) {
  ASSERT_EQ(import("<body><object declare type=\"image/png\" data=\"pic.png\"></object>"), 0);
  Content c = contentOf(Html_Tag_Object);
  EXPECT_EQ(c.firstChild, 0u);
  EXPECT_FALSE(c.inlineScale);
}

TEST_F(Objects, AbsoluteSizesAreAtLeastOnePixel) {
  ASSERT_EQ(import("<body><object type=\"image/gif\" data=\"a.gif\" width=\"0.5pt\" height=\"2in\"></object>"), 0);
  Content c = contentOf(Html_Tag_Object);
  // 0.5 pt is 455 units, less than the 682 of one pixel, and is raised. Two inches are far above
  // the limit and stay exact.
  EXPECT_EQ(c.width, Html_ObjectSmallestSize);  // 0.75 pt
  EXPECT_EQ(c.height, 2 * 65536);
}

TEST_F(Objects, EmbedTakesItsSourceAsData) {
  ASSERT_EQ(import("<body><embed src=\"clip.gif\" width=20>"), 0);
  Content c = contentOf(Html_Tag_Embed);
  EXPECT_EQ(c.firstChild, kView);
  EXPECT_EQ(c.width, 20 * 65536 / 96);
  // The markup gives no height, yet one is set: 0 here, not the -1 of a missing property.
  EXPECT_EQ(c.height, 0);
}

TEST(ObjectRecords, ParametersJoinByKey) {
  Html_Objects stack;
  Html_Objects_construct(nullptr, &stack);
  // The calls below act on the current record, so one has to be pushed first.
  ASSERT_EQ(Html_Objects_push(&stack, nullptr), 0);
  // Names are matched without regard to case and by their beginning: SRC and srcset share one key
  // and join in order as "a&b". "mov" is too short for movie, and "other" fits no key; both are
  // accepted without effect.
  struct {
    const char16_t *name, *value;
  } params[] = {{u"SRC", u"a"}, {u"movie", u"m"}, {u"srcset", u"b"}, {u"other", u"x"}, {u"mov", u"y"}};
  for (const auto &p : params)
    ASSERT_EQ(Html_Objects_processParam(&stack, p.name, std::char_traits<char16_t>::length(p.name), p.value,
                                        std::char_traits<char16_t>::length(p.value)),
              0);
  ASSERT_EQ(Html_Objects_setFlashvars(&stack, u"v=1", 3), 0);
  Html_Object *o = Html_Objects_current(&stack);
  ASSERT_NE(o, nullptr);
  // Each string handed out belongs to the caller. A key that got no value gives null, as Wmode
  // does below.
  char16_t *src = Html_Object_getParam(o, Html_Param_Src);
  char16_t *movie = Html_Object_getParam(o, Html_Param_Movie);
  char16_t *vars = Html_Object_getParam(o, Html_Param_Flashvars);
  EXPECT_EQ(qz_test::utf8(src), "a&b");
  EXPECT_EQ(qz_test::utf8(movie), "m");
  EXPECT_EQ(qz_test::utf8(vars), "v=1");
  EXPECT_EQ(Html_Object_getParam(o, Html_Param_Wmode), nullptr);
  Pal_Mem_free(src);
  Pal_Mem_free(movie);
  Pal_Mem_free(vars);
  // Sizes: an absolute one below a pixel is raised, relative ones are kept.
  Html_Objects_setWidth(&stack, 100, Html_Unit_Length);
  // 5 would be far below the smallest size as a length, but a percentage is not measured against
  // it.
  Html_Objects_setHeight(&stack, 5, Html_Unit_Percent);
  EXPECT_EQ(o->width, Html_ObjectSmallestSize);
  EXPECT_EQ(o->height, 5);
  // The record is still open here, so destruction also clears what was never popped, and the stack
  // then reads as empty.
  ASSERT_EQ(Html_Objects_destruct(&stack, nullptr, nullptr), 0);
  EXPECT_EQ(Html_Objects_current(&stack), nullptr);
}

}  // namespace
}  // namespace html_test
