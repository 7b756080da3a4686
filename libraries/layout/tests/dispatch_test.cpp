// The block dispatch by display kind, list counters, table fall-back, cancellation; and the page flow's
// container helpers.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "layout/counter.h"
#include "layout/errors.h"
#include "layout/pageflow.h"
#include "walk_fixture.h"

namespace {

using walktest::keyword;
using walktest::kInch;
using walktest::WalkTest;

// What the block placement was handed, and the list counter it saw.
struct Seen {
  // Kept in the order of the calls, with repeats, so a test can count how often a group was handed
  // over.
  std::vector<Edr_Object *> blocks;
  // Holds one value per group, so a second hand-over overwrites the first. Reading a group that
  // was never handed over gives 0, as std::map adds a zero entry for it.
  std::map<Edr_Object *, int32_t> counters;
  int tables = 0;
};
// The hooks are plain functions with no pointer to the test, so they and the tests meet in this
// one static record. It outlives a test, which is why beforeDocument resets it.
Seen &seen() {
  static Seen s;
  return s;
}

// The counter is read before the box is placed, so it is the value the block itself starts with.
// The real work goes on to placeFixedBox, whose result is returned unchanged so that the walk
// carries on as usual.
long recordBlock(Layout_State **state, Edr_Object *group, Layout_Iter *iter, Edr_Style_Context *style, Margin *margins) {
  seen().blocks.push_back(group);
  seen().counters[group] = Layout_Counter_getCounter(*state);
  return walktest::placeFixedBox(state, group, iter, style, margins);
}

// Answering that the table does not fit makes the dispatch fall back to block layout, so a table
// shows up both in this count and among the blocks.
long noTableLayout(Layout_State **, const ObjInfo *, Margin *) {
  seen().tables++;
  return kLayout_DoesNotFit;
}

class DispatchTest : public WalkTest {
 protected:
  // The base runs first so that the two hooks set here are the ones in force, whatever the base
  // installs.
  void beforeDocument() override {
    WalkTest::beforeDocument();
    seen() = Seen{};
    Layout_getHooks()->placeBlock = recordBlock;
    Layout_getHooks()->processTable = noTableLayout;
  }
  // Makes a group whose inline rule holds the display value first and then the extra properties.
  // The checks are EXPECTs because gtest's ASSERTs can't be used in a function that returns a
  // value.
  Edr_Object *display(Edr_Object *parent, uint16_t value, std::initializer_list<Edr_Style_Property> more = {}) {
    Edr_Object *g = group(parent, {});
    std::vector<Edr_Style_Property> props{keyword(Edr_Style_PropertyType_Display, value)};
    props.insert(props.end(), more.begin(), more.end());
    Edr_StyleRule *rule = nullptr;
    EXPECT_EQ(Edr_StyleRule_create(&rule), 0);
    for (const Edr_Style_Property &p : props) EXPECT_EQ(Edr_StyleRule_addProperty(rule, &p), 0);
    EXPECT_EQ(Edr_Obj_setGroupInlineStyleRule(doc_, g, rule), 0);
    return g;
  }
  // Tells whether the group was handed over at least once; a test that needs the number of times
  // counts the entries itself.
  bool handed(Edr_Object *g) {
    for (Edr_Object *b : seen().blocks)
      if (b == g) return true;
    return false;
  }
};

TEST_F(DispatchTest, EachDisplayKindGoesWhereItBelongs) {
  Edr_Object *s = group(root_, {});
  Edr_Object *none = display(s, Edr_Style_PropertyValue_None);
  Edr_Object *scale = display(s, Edr_Style_PropertyValue_WenaxInlineScale);
  Edr_Object *cell = display(s, Edr_Style_PropertyValue_TableCell);
  Edr_Object *table = display(s, Edr_Style_PropertyValue_Table);
  Edr_Object *plain = display(s, Edr_Style_PropertyValue_Block);
  ASSERT_EQ(walk(), 0);
  EXPECT_FALSE(handed(none));
  EXPECT_FALSE(handed(scale));
  EXPECT_TRUE(handed(cell)) << "a cell outside any table is an ordinary block";
  EXPECT_TRUE(handed(plain));
  // The one call comes from the table: the stray cell doesn't start table layout.
  EXPECT_EQ(seen().tables, 1);
  EXPECT_TRUE(handed(table)) << "without table layout the table falls back to block layout";
}

// The reset starts the list at 0. The first decimal item raises it to 1, the bullet still sees 1,
// and the next decimal item sees 2; had the bullet counted, the last item would see 3.
TEST_F(DispatchTest, BulletedListItemsDoNotAdvanceTheCounter) {
  Edr_Object *s = group(root_, {});
  Edr_Object *list = display(s, Edr_Style_PropertyValue_Block,
                             {keyword(Edr_Style_PropertyType_CounterReset, Edr_Style_PropertyValue_ListItem)});
  Edr_Object *d1 = display(list, Edr_Style_PropertyValue_ListItem,
                           {keyword(Edr_Style_PropertyType_ListStyleType, Edr_Style_PropertyValue_Decimal)});
  Edr_Object *bullet = display(list, Edr_Style_PropertyValue_ListItem,
                               {keyword(Edr_Style_PropertyType_ListStyleType, Edr_Style_PropertyValue_Disc)});
  Edr_Object *d2 = display(list, Edr_Style_PropertyValue_ListItem,
                           {keyword(Edr_Style_PropertyType_ListStyleType, Edr_Style_PropertyValue_Decimal)});
  ASSERT_EQ(walk(), 0);
  EXPECT_EQ(seen().counters[d1], 1);
  EXPECT_EQ(seen().counters[bullet], 1);
  EXPECT_EQ(seen().counters[d2], 2);
}

TEST_F(DispatchTest, AnHtmlTableIsDispatchedTwice) {
  ASSERT_EQ(Edr_setDocType(doc_, edr_doctype::kHtml), 0);
  Edr_Object *s = group(root_, {});
  Edr_Object *table = display(s, Edr_Style_PropertyValue_Table);
  ASSERT_EQ(walk(), 0);
  int times = 0;
  // Each comparison adds 0 or 1, which gives the number of times the table was handed over.
  for (Edr_Object *b : seen().blocks) times += b == table;
  EXPECT_EQ(times, 2) << "once with the in-table flag, once falling back from table layout";
  // Two hand-overs but one call of the table hook: the pass with the in-table flag doesn't go
  // through table layout.
  EXPECT_EQ(seen().tables, 1);
}

TEST_F(DispatchTest, CancellationIsTestedOncePerBlockObject) {
  Edr_Object *s = group(root_, {});
  // Gives the dispatch a child block it could place, so that an empty record afterwards shows that
  // it stopped before placing anything.
  Edr_Object *b = display(s, Edr_Style_PropertyValue_Block);
  (void)b;
  Layout_State *state = Layout_State_createFirstState(doc_);
  ASSERT_NE(state, nullptr);
  ObjInfo item{};
  item.object = s;
  // The thread function is a lambda without captures, as a plain function pointer requires, so its
  // input and result travel through this struct.
  struct Arg {
    Layout_State *state;
    ObjInfo *item;
    long result;
  } arg{state, &item, -1};
  Pal_Thread *thread = nullptr;
  ASSERT_EQ(Pal_Thread_create(
                ctx_, &thread, 0,
                [](void *p) {
                  auto *a = static_cast<Arg *>(p);
                  // The worker marks itself for shutdown before it dispatches, so the request is
                  // already pending at the first test for it. Using a separate thread keeps the
                  // test's own thread out of the shutdown.
                  Pal_Thread_shutdown(Pal_Thread_self());
                  a->result = Layout_processBlockObject(&a->state, a->item, 0, 0, nullptr, 0);
                },
                &arg, "cancel", 0),
            0);
  // The struct lives on this stack and the worker writes to it, so the join must come before the
  // result is read and before the function returns.
  ASSERT_EQ(Pal_Thread_join(thread), 0);
  EXPECT_EQ(arg.result, layout_err::kStopped);
  EXPECT_TRUE(seen().blocks.empty());
  // This state was made by hand, so the test releases it. The counters go first because they are
  // reached through the state.
  Layout_Counter_popAll(state);
  Layout_State_destroy(state);
}

// The page flow's containers.
class ContainerTest : public storetest::StoreTest {};

// The root's chain starts as x, y, z. The boxes name z and then y, so x, which no box names, stays
// in front and the other two follow in box order: x, z, y.
TEST_F(ContainerTest, SortingMovesBoxSubContainersBehindInBoxOrder) {
  DisplayCont *r = root(0, 0);
  DisplayCont *x = root(0, 0), *y = root(0, 0), *z = root(0, 0);
  for (DisplayCont *c : {x, y, z}) Layout_Container_add(r, c);
  Edr_Layout_StaticObject *first = Edr_Layout_StaticObject_create(nullptr, LayoutObject_Box, nullptr, nullptr, 0);
  Edr_Layout_StaticObject *second = Edr_Layout_StaticObject_create(nullptr, LayoutObject_Box, nullptr, nullptr, 0);
  first->u.box.subContainer = z;
  second->u.box.subContainer = y;
  first->next = second;
  r->first.objects = first;
  Layout_Container_sort(r);
  std::vector<DisplayCont *> order;
  for (DisplayCont *c = r->next; c != nullptr; c = c->next) order.push_back(c);
  EXPECT_EQ(order, (std::vector<DisplayCont *>{x, z, y}));
  DisplayCont_destroy(r);
}

// The expected box is the object's box moved by its offset and widened by 2048 on each side. In x,
// 0 to 1 inch moved by 1 gives 1 to 2 inches; in y, -1 to 0 moved by -1 gives -2 to -1.
TEST_F(ContainerTest, ShrinkingKeepsTheContentWithItsMargin) {
  DisplayCont *c = root(0, 0);
  Edr_Layout_StaticObject *o = Edr_Layout_StaticObject_create(nullptr, LayoutObject_Box, nullptr, nullptr, 0);
  o->box = {0, -kInch, kInch, 0};
  o->offsetX = kInch;
  o->offsetY = -kInch;
  c->first.objects = o;
  BoundingBox b{};
  Layout_Container_shrinkAroundChildren(c, &b);
  EXPECT_EQ(b.x0, kInch - 2048);
  EXPECT_EQ(b.x1, 2 * kInch + 2048);
  EXPECT_EQ(b.y0, -2 * kInch - 2048);
  EXPECT_EQ(b.y1, 2048 - kInch);
  EXPECT_EQ(c->box.x0, b.x0) << "the container's box is replaced";
  DisplayCont_destroy(c);
}

TEST(PageFlow, AnUnboundedPageNeverBreaks) {
  // Starts at a value other than 0, so the check below shows that the call really wrote to it.
  int created = 7;
  Layout_State *state = nullptr;
  EXPECT_EQ(Layout_Page_neverBreak(&state, 0, &created, nullptr), 0);
  EXPECT_EQ(created, 0);
}

}  // namespace
