// Framesets: frames stacked or side by side, their reported extent, scaling to the page width outside paged
// layout, border boxes only in nested documents, and deep nests skipped with event 36.
#include <gtest/gtest.h>

#include <pthread.h>

#include <vector>

#include "edr/primitives.h"
#include "edr/stylesheet.h"
#include "layout/counter.h"
#include "layout/errors.h"
#include "layout/frames.h"
#include "layout/walk.h"
#include "layoutstore/container.h"
#include "layoutstore/displaylist.h"
#include "layoutstore/pagestore.h"
#include "walk_fixture.h"

namespace {

using walktest::keyword;
using walktest::kInch;
using walktest::WalkTest;

// Builds small trees of framesets whose frames show documents of a known size, lays them out and
// compares the extent, view containers and border boxes with sums worked out by hand. Most tests
// go through lay(), which calls the frame layout directly on a state of its own and copies the
// outcome into a Result before freeing everything. One test walks the whole document instead, and
// one runs lay() on a thread with a small stack. Handles collected while building are given back
// by releaseHandles(), which has to run before TearDown destroys the nested documents.
constexpr int32_t kBorder = kInch / 72;

// Sets the top width alone, yet the tests expect that width on all four sides of a frame: a view 3
// inches wide gives a frame of 3 inches plus two borders.
Edr_Style_Property border(int32_t width) {
  Edr_Style_Property p = walktest::length(Edr_Style_PropertyType_BorderTopWidth, width);
  return p;
}

class FramesTest : public WalkTest {
 protected:
  // The nested documents were created on the fixture's context, so they go before the base class
  // takes its part down; each root handle is released before its document is destroyed.
  void TearDown() override {
    for (auto &[d, r] : nested_) {
      Edr_Obj_releaseHandle(d, r);
      Edr_destroy(d);
    }
    nested_.clear();
    WalkTest::TearDown();
  }
  // A document whose one stored page is w by h.
  Edr *nestedOfSize(int32_t w, int32_t h) {
    Edr *d = nullptr;
    Edr_Object *r = nullptr;
    EXPECT_EQ(Edr_create(ctx_, &d, &r), 0);
    nested_.push_back({d, r});
    // The top edge of a page is at y 0 and y falls going down, so a page of height h spans -h to
    // 0.
    DisplayCont_Header hd = {d, 0, 0, {0, -h, w, 0}, 0};
    DisplayCont *c = nullptr;
    EXPECT_EQ(Layout_Container_create(&c, &hd, nullptr), 0);
    Edr_Layout_PageInfo info = {};
    EXPECT_EQ(Edr_Layout_addPage(d, c, &info), 0);
    return d;
  }
  // The direction of a set is nothing but the display value of its group.
  Edr_Object *frameset(Edr *d, Edr_Object *parent, uint16_t display) {
    return groupIn(d, parent, {keyword(Edr_Style_PropertyType_Display, display)});
  }
  // A frame showing a document of w by h, with a solid top border of the width.
  Edr_Object *frame(Edr *d, Edr_Object *set, int32_t w, int32_t h, int32_t borderWidth) {
    Edr_Object *f = groupIn(d, set,
                            {keyword(Edr_Style_PropertyType_BorderTopStyle, Edr_Style_PropertyValue_Solid),
                             border(borderWidth)});
    Edr_Object *v = nullptr;
    // The frame is the group with the border; the view inside it is what makes the group count as
    // a frame. The view's handle is kept with its document for releaseHandles().
    EXPECT_EQ(Edr_Primitive_view(d, f, Edr_InsertPosition_LastChild, &v, nestedOfSize(w, h), 0, nullptr, 0), 0);
    if (v != nullptr) viewHandles_.push_back({d, v});
    return f;
  }
  Edr_Object *groupIn(Edr *d, Edr_Object *parent, std::initializer_list<Edr_Style_Property> props) {
    // group() of the base class works on the test's own document. For another document the same
    // steps are done here: make the group, fill a style rule, and set the rule inline.
    if (d == doc_) return group(parent, props);
    Edr_Object *g = nullptr;
    EXPECT_EQ(Edr_Primitive_group(d, parent, Edr_InsertPosition_LastChild, 0, &g), 0);
    Edr_StyleRule *rule = nullptr;
    EXPECT_EQ(Edr_StyleRule_create(&rule), 0);
    for (const Edr_Style_Property &p : props) EXPECT_EQ(Edr_StyleRule_addProperty(rule, &p), 0);
    EXPECT_EQ(Edr_Obj_setGroupInlineStyleRule(d, g, rule), 0);
    otherHandles_.push_back({d, g});
    return g;
  }

  // Lays the set out directly on a state over the default page in the flow mode.
  struct Result {
    long err;
    int32_t width, height;
    // One box per container behind the root container, newest first.
    std::vector<BoundingBox> views;
    // The border boxes in page coordinates, with each object's offset added.
    std::vector<BoundingBox> boxes;
    // Runs parallel to views: entry i tells whether container i carries a transform.
    std::vector<bool> scaled;
  };
  Result lay(Edr *d, Edr_Object *set, int32_t flowMode) {
    Result r{};
    Layout_State *s = Layout_State_createFirstState(d);
    EXPECT_NE(s, nullptr);
    s->flowMode = flowMode;
    // The page is 0x84000 wide, which is 8.25 inches at 65536 to the inch; the scaling test relies
    // on this width.
    s->pageBox = {0, -766306, 0x84000, 0};
    DisplayCont_Header hd = {d, 0, 0, s->pageBox, 0};
    EXPECT_EQ(Layout_Container_create(&s->rootContainer, &hd, nullptr), 0);
    s->list = Edr_Layout_List_create();
    // The document is locked before its style sheets, and both stay locked while the style context
    // is in use. They are unlocked in the reverse order once the context is gone.
    Edr_readLockDocument(d);
    EXPECT_EQ(Edr_StyleSheets_lock(d, nullptr), 0);
    Edr_Style_Context *style = nullptr;
    EXPECT_EQ(Edr_Style_Context_create(d, &style, nullptr, set), 0);
    uint16_t display = Edr_Style_getProperty(style, Edr_Style_PropertyType_Display, nullptr, nullptr);
    r.err = Layout_processFrames(s, style, set, display, 0, 0, &r.width, &r.height, 0);
    Edr_Style_Context_destroy(style);
    Edr_StyleSheets_unlock(d);
    Edr_readUnlockDocument(d);
    // Starts behind the root container, which stands for the page itself and would otherwise be
    // counted as a view.
    for (DisplayCont *c = s->rootContainer->next; c != nullptr; c = c->next) {
      r.views.push_back(c->box);
      r.scaled.push_back(c->transform != nullptr);
    }
    for (Edr_Layout_StaticObject *o = Edr_Layout_List_getStart(s->list); o != nullptr; o = o->next)
      if (o->kind == LayoutObject_Box)
        r.boxes.push_back({o->box.x0 + o->offsetX, o->box.y0 + o->offsetY, o->box.x1 + o->offsetX, o->box.y1 + o->offsetY});
    // The container and the list are freed here and their pointers cleared, so that
    // Layout_State_destroy is not handed a state with dangling pointers. The results were copied
    // out above and stay valid.
    DisplayCont_destroy(s->rootContainer);
    Edr_Layout_List_destroyContent(s->list);
    Edr_Layout_List_destroy(s->list);
    s->rootContainer = nullptr;
    s->list = nullptr;
    Layout_Counter_popAll(s);
    Layout_State_destroy(s);
    return r;
  }
  // A document nested in the test's own, so that its frames count as those of a nested document.
  std::pair<Edr *, Edr_Object *> nestedDocument() {
    Edr *d = nullptr;
    Edr_Object *r = nullptr;
    EXPECT_EQ(Edr_create(ctx_, &d, &r), 0);
    nested_.push_back({d, r});
    Edr_Object *v = nullptr;
    // Showing d through a view in the test's document is what makes it a nested one; a document
    // that was merely created would count as a root.
    EXPECT_EQ(Edr_Primitive_view(doc_, root_, Edr_InsertPosition_LastChild, &v, d, 0, nullptr, 0), 0);
    held_.push_back(v);
    return {d, r};
  }
  // Gives back the handles while their documents still exist. The lists are emptied, so a second
  // call does nothing.
  void releaseHandles() {
    for (auto &[d, o] : viewHandles_) Edr_Obj_releaseHandle(d, o);
    for (auto &[d, o] : otherHandles_)
      if (d != doc_) Edr_Obj_releaseHandle(d, o);
    viewHandles_.clear();
    otherHandles_.clear();
  }

  // Documents with their root handles, destroyed in TearDown.
  std::vector<std::pair<Edr *, Edr_Object *>> nested_;
  std::vector<std::pair<Edr *, Edr_Object *>> viewHandles_;

 public:
  // Public because a test body belongs to a class derived from FramesTest, and C++ does not let it
  // call the protected lay() through a plain FramesTest pointer such as Run::self.
  long layPaged(Edr_Object *set) { return lay(doc_, set, kLayout_FlowPaged).err; }

 protected:
  std::vector<std::pair<Edr *, Edr_Object *>> otherHandles_;
};

TEST_F(FramesTest, TwoStackedFramesReportTheirViewsWithBorders) {
  Edr_Object *set = frameset(doc_, root_, Edr_Style_PropertyValue_WenaxFramesVertical);
  frame(doc_, set, 3 * kInch, 2 * kInch, kBorder);
  frame(doc_, set, 3 * kInch, 2 * kInch, kBorder);
  Result r = lay(doc_, set, kLayout_FlowPaged);
  releaseHandles();
  ASSERT_EQ(r.err, 0);
  EXPECT_EQ(r.width, 3 * kInch + 2 * kBorder);
  // Borders of neighbouring frames add up and do not collapse: two frames of 2 inches with a
  // border above and below each give 4 inches and four borders.
  EXPECT_EQ(r.height, 4 * kInch + 4 * kBorder);
  ASSERT_EQ(r.views.size(), 2u);
  // Linked at the head: the second frame comes first; it lies below the first by one frame's height.
  EXPECT_EQ(r.views[1].x0, kBorder);
  EXPECT_EQ(r.views[1].y1, -kBorder);
  // The first frame takes 2 inches and two borders, and the second view starts below its own top
  // border, which makes three: -(131072 + 3 * 910) = -133802.
  EXPECT_EQ(r.views[0].y1, -(2 * kInch + 3 * kBorder));
  EXPECT_TRUE(r.boxes.empty()) << "a root document's frames get containers but no boxes";
}

// Two frames of 2 by 1 inch give 4 by 1 when side by side and 2 by 2 when stacked. In flow mode 1
// the horizontal set is expected to stack like a vertical one.
TEST_F(FramesTest, HorizontalSetsGoSideBySideOnlyInPagedLayout) {
  struct Case {
    int32_t flowMode;
    int32_t width, height;
  } cases[] = {{kLayout_FlowPaged, 4 * kInch, 1 * kInch}, {1, 2 * kInch, 2 * kInch}};
  for (const Case &c : cases) {
    // Each mode gets a fresh set, and lay() is given that set alone, so the one from the earlier
    // turn does not add to the sums.
    Edr_Object *set = frameset(doc_, root_, Edr_Style_PropertyValue_WenaxFramesHorizontal);
    frame(doc_, set, 2 * kInch, kInch, 0);
    frame(doc_, set, 2 * kInch, kInch, 0);
    Result r = lay(doc_, set, c.flowMode);
    ASSERT_EQ(r.err, 0);
    EXPECT_EQ(r.width, c.width) << "flow mode " << c.flowMode;
    EXPECT_EQ(r.height, c.height) << "flow mode " << c.flowMode;
  }
  releaseHandles();
}

// The view is 16 inches wide and the page 8.25, a factor of 0.515625. The 4 inches of height
// shrink with it to 2.0625, which is the 2 and 1/16 inches expected.
TEST_F(FramesTest, AWideViewIsScaledToThePageOutsidePagedLayoutOnly) {
  for (int32_t mode : {kLayout_FlowPaged, 1}) {
    Edr_Object *set = frameset(doc_, root_, Edr_Style_PropertyValue_WenaxFramesVertical);
    frame(doc_, set, 16 * kInch, 4 * kInch, 0);
    Result r = lay(doc_, set, mode);
    ASSERT_EQ(r.err, 0);
    ASSERT_EQ(r.scaled.size(), 1u);
    if (mode == kLayout_FlowPaged) {
      EXPECT_FALSE(r.scaled[0]);
      EXPECT_EQ(r.width, 16 * kInch);
    } else {
      EXPECT_TRUE(r.scaled[0]);
      EXPECT_EQ(r.width, 0x84000) << "the page's width";
      EXPECT_EQ(r.height, 2 * kInch + kInch / 16) << "the height keeps the view's proportions";
    }
  }
  releaseHandles();
}

TEST_F(FramesTest, NestedDocumentsDrawEachFramesBorderBox) {
  auto [d, r] = nestedDocument();
  Edr_Object *set = frameset(d, r, Edr_Style_PropertyValue_WenaxFramesVertical);
  // A set inside a set: the inner row of two frames is one item of the outer column.
  Edr_Object *inner = frameset(d, set, Edr_Style_PropertyValue_WenaxFramesHorizontal);
  frame(d, inner, kInch, kInch, kBorder);
  frame(d, inner, kInch, kInch, kBorder);
  frame(d, set, 2 * kInch, kInch, 2 * kBorder);
  Result res = lay(d, set, kLayout_FlowPaged);
  releaseHandles();
  ASSERT_EQ(res.err, 0);
  EXPECT_EQ(res.views.size(), 3u);
  // Three frames give three boxes, so the two framesets draw none for themselves.
  ASSERT_EQ(res.boxes.size(), 3u);
  // Both candidates come to the same width: two frames of 1 inch with borders of 910 make 134712,
  // and so does one frame of 2 inches with borders twice as thick.
  EXPECT_EQ(res.width, 2 * kInch + 4 * kBorder) << "the wider of the inner row and the last frame";
  EXPECT_EQ(res.height, kInch + 2 * kBorder + kInch + 4 * kBorder);
  // The box encloses the borders, not just the view: the smallest frame is 65536 + 2 * 910 = 67356
  // high.
  for (const BoundingBox &b : res.boxes) EXPECT_EQ(b.y1 - b.y0 >= kInch + 2 * kBorder, true);
}

TEST_F(FramesTest, GroupsWithoutAViewAreNoFrames) {
  Edr_Object *set = frameset(doc_, root_, Edr_Style_PropertyValue_WenaxFramesVertical);
  block(set);
  Result r = lay(doc_, set, kLayout_FlowPaged);
  EXPECT_EQ(r.err, 0);
  EXPECT_EQ(r.width, 0);
  EXPECT_EQ(r.height, 0);
  // The plain block inside the set does not count as frame data.
  EXPECT_FALSE(Layout_hasFrameData(nullptr, set));
  Edr_Object *outer = frameset(doc_, root_, Edr_Style_PropertyValue_WenaxFramesVertical);
  Edr_Object *inner = frameset(doc_, outer, Edr_Style_PropertyValue_WenaxFramesVertical);
  frame(doc_, inner, kInch, kInch, 0);
  // The search goes down through nested sets: outer holds no frame itself, but inner does.
  EXPECT_TRUE(Layout_hasFrameData(nullptr, outer));
  releaseHandles();
}

TEST_F(FramesTest, AFramesetInTheFlowTakesItsBand) {
  Edr_Object *s = group(root_, {});
  Edr_Object *set = frameset(doc_, s, Edr_Style_PropertyValue_WenaxFramesVertical);
  frame(doc_, set, 3 * kInch, 2 * kInch, 0);
  block(s);
  ASSERT_EQ(walk(), 0);
  releaseHandles();
  Edr_Layout_Page *p = nullptr;
  ASSERT_EQ(Edr_Layout_getPage(&p, doc_, 0, 0, Edr_Layout_Access_Read), 0);
  int views = 0;
  int32_t boxTop = 0;
  // This loop includes the root container, so the views are told apart by their kind.
  for (DisplayCont *c = p->root; c != nullptr; c = c->next)
    if (c->kind == display_cont::kView) views++;
  // Keeps the top edge of the last box in the list. With no box at all boxTop stays 0 and the
  // check below fails, so a missing block is noticed too.
  for (Edr_Layout_StaticObject *o = p->root->first.objects; o != nullptr; o = o->next)
    if (o->kind == LayoutObject_Box) boxTop = o->box.y1 + o->offsetY;
  Edr_Layout_releasePage(p, Edr_Layout_Access_Read);
  EXPECT_EQ(views, 1);
  EXPECT_LE(boxTop, -2 * kInch) << "the block after the set starts below it";
}

TEST_F(FramesTest, TenThousandNestedFramesetsAreSkippedWithEvent36) {
  Edr_Object *set = frameset(doc_, root_, Edr_Style_PropertyValue_WenaxFramesVertical);
  Edr_Object *g = set;
  // Each turn nests one set deeper, and the single frame ends up at the very bottom.
  for (int i = 0; i < 10000; i++) g = frameset(doc_, g, Edr_Style_PropertyValue_WenaxFramesVertical);
  frame(doc_, g, kInch, kInch, 0);
  struct Run {
    FramesTest *self;
    Edr_Object *set;
    // Starts at -1, so a run that did not store its result cannot pass for success.
    long err;
  } run{this, set, -1};
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  // 512 KiB over 10000 levels leaves about 52 bytes a level, too little for a recursion that
  // follows the whole nest. Without a depth limit the thread would overflow its stack.
  ASSERT_EQ(pthread_attr_setstacksize(&attr, 512 * 1024), 0);
  pthread_t thread;
  ASSERT_EQ(pthread_create(
                &thread, &attr,
                [](void *p) -> void * {
                  auto *r = static_cast<Run *>(p);
                  r->err = r->self->layPaged(r->set);
                  return nullptr;
                },
                &run),
            0);
  pthread_attr_destroy(&attr);
  // run lives on this function's stack and is written by the thread, so it must be joined before
  // run is read or goes out of scope.
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
  releaseHandles();
  // Giving up on the nest is reported as an event and not as an error: layout still returns 0.
  EXPECT_EQ(run.err, 0);
  EXPECT_FALSE(events(kLayout_InfoBlockSkipped).empty());
}

}  // namespace
