// Block placement through the walk: a scripted line filler puts fixed boxes into each line and answers the
// stop codes a test chooses, and the laid-out boxes are checked where they ended up.
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "display/staticobject.h"
#include "layout/floats.h"
#include "layout/linespace.h"
#include "layout/margin.h"
#include "layout/placeblock.h"
#include "walk_fixture.h"

namespace {

using walktest::kInch;
using walktest::keyword;
using walktest::length;

struct Step {
  int32_t width;
  int32_t ascent;
  int32_t descent;
  long code;
};

struct Placed {
  Edr_Layout_StaticObject *object;
  int32_t page;
};

std::deque<Step> &script() {
  static std::deque<Step> s;
  return s;
}
std::vector<Placed> &placed() {
  static std::vector<Placed> p;
  return p;
}
std::vector<int32_t> &lineStarts() {
  static std::vector<int32_t> v;
  return v;
}

// Takes the inline items up to the next block-level one and puts the script's next box on the line.
long scriptedSegment(Layout_State *state, Layout_LineTabs *, Layout_Iter *iter, int32_t *lineStart, int32_t *lineEnd,
                     int32_t, int *, int32_t) {
  // One inline item per line: the block ends when they are used up.
  ObjInfo item{};
  if (long err = Layout_Iter_getNextObj(iter, &item); err != 0) return err;
  if (item.object != nullptr && (Layout_isBlockLevel(item.style, item.object) || Layout_isLineBreak(item.style, item.object)))
    Layout_Iter_requeueFrom(iter, &item);
  if (script().empty()) return kLayout_LineBlockEnd;
  Step step = script().front();
  script().pop_front();
  lineStarts().push_back(*lineStart);
  if (step.width > 0) {
    Edr_Layout_StaticObject *o = Edr_Layout_StaticObject_create(state, LayoutObject_Box, nullptr, nullptr, 0);
    if (o == nullptr) return 1;
    o->box = {0, -step.descent, step.width, step.ascent};
    int32_t start = *lineStart, end = *lineEnd;
    Layout_Utils_placeInlineObject(o, 0, &start, &end, 0, 0);
    *lineStart = start;
    Edr_Layout_List_addToEnd(state->inlineList, o);
    placed().push_back({o, state->pageDesc != nullptr ? state->pageDesc->page : -1});
  }
  return step.code;
}

class PlaceBlockTest : public walktest::WalkTest {
 protected:
  void beforeDocument() override {
    walktest::WalkTest::beforeDocument();
    Layout_getHooks()->placeBlock = Layout_placeBlock;
    Layout_getHooks()->placeLineSegment = scriptedSegment;
    script().clear();
    placed().clear();
    lineStarts().clear();
  }
  Edr_Object *section(int32_t height) {
    return group(root_, {length(Edr_Style_PropertyType_Height, height)});
  }
  Edr_Object *paragraph(Edr_Object *parent, std::initializer_list<Edr_Style_Property> more = {}) {
    Edr_Object *g = group(parent, more);
    std::vector<Edr_Style_Property> props = {keyword(Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_Block)};
    props.insert(props.end(), more.begin(), more.end());
    Edr_StyleRule *rule = nullptr;
    EXPECT_EQ(Edr_StyleRule_create(&rule), 0);
    for (const Edr_Style_Property &p : props) EXPECT_EQ(Edr_StyleRule_addProperty(rule, &p), 0);
    EXPECT_EQ(Edr_Obj_setGroupInlineStyleRule(doc_, g, rule), 0);
    return g;
  }
  // A paragraph with n inline items, one for each line of the script.
  Edr_Object *lines(Edr_Object *parent, int n, std::initializer_list<Edr_Style_Property> more = {}) {
    Edr_Object *p = paragraph(parent, more);
    for (int i = 0; i < n; i++) group(p, {keyword(Edr_Style_PropertyType_Display, Edr_Style_PropertyValue_Inline)});
    return p;
  }
  // The top of a placed object on its page.
  static int32_t top(const Placed &p) { return p.object->box.y1 + p.object->offsetY; }
  static int32_t left(const Placed &p) { return p.object->box.x0 + p.object->offsetX; }
};

TEST_F(PlaceBlockTest, LinesStackDownThePageAndATallOneMovesToTheNext) {
  Edr_Object *s = section(3 * kInch);
  lines(s, 4);
  // Two lines of one inch, then one of 1.5 inches that no longer fits, then another.
  script() = {{kInch, kInch / 2, kInch / 2, 0}, {kInch, kInch / 2, kInch / 2, 0},
              {kInch, 3 * kInch / 4, 3 * kInch / 4, 0}, {kInch, 3 * kInch / 4, 3 * kInch / 4, 0},
              {kInch, kInch / 2, kInch / 2, kLayout_LineBlockEnd}};
  ASSERT_EQ(walk(), 0);
  ASSERT_EQ(placed().size(), 5u) << "the thrown-away line is filled again on the next page";
  EXPECT_EQ(top(placed()[0]), 0);
  EXPECT_EQ(placed()[0].page, 0);
  EXPECT_EQ(top(placed()[1]), -kInch);
  EXPECT_EQ(placed()[3].page, 1) << "the line too tall for the rest of the page goes to the next";
  EXPECT_EQ(top(placed()[3]), 0);
  EXPECT_EQ(top(placed()[4]), -3 * kInch / 2);
  EXPECT_EQ(pages().size(), 2u);
}

}  // namespace
