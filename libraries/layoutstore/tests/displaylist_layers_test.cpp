// Display-list layers: z-order, the base layer, pushes of clips, group alpha and soft masks, pops, joins,
// folds and renumbering.
#include "layoutstore/displaylist.h"

#include <climits>

#include "list_support.h"

namespace {

using listtest::List;
using listtest::object;
using listtest::objects;
using listtest::Rect;
using listtest::text;
using listtest::zOrders;

// Numbers from 0 up are raised by 4, which leaves 0 to 3 free below them, and stop at INT_MAX
// instead of overflowing: 7 gives 11, and INT_MAX - 4 lands on the limit exactly. Negative ones
// stay, except that INT_MIN becomes INT_MIN + 1, because INT_MIN marks the base layer.
TEST(DisplayList, CssZIndexesMapAboveTheFlow) {
  struct Case {
    int32_t css, z;
  };
  for (const Case &c : {Case{0, 4}, Case{-1, -1}, Case{INT_MIN, INT_MIN + 1}, Case{7, 11}, Case{-500, -500},
                        Case{INT_MAX, INT_MAX}, Case{INT_MAX - 4, INT_MAX}})
    EXPECT_EQ(Edr_Layout_ZOrderFromCssZIndex(c.css), c.z) << c.css;
}

TEST(DisplayList, LayersStayInZOrderAndTheBaseComesFirst) {
  displaytest::Installed fakes;
  List list;
  EXPECT_EQ(list->first, list->current);
  Edr_Layout_List_setZorder(list.l, 7);
  EXPECT_EQ(zOrders(list.l), (std::vector<int32_t>{7})) << "an empty only layer takes the z-order";
  Edr_Layout_List_addToEnd(list.l, text(u"a"));
  // None of these gets any objects, yet the layers stay; the 7 and the second 5 select layers
  // already there instead of adding more.
  for (int32_t z : {5, 9, 2, 7, 5}) Edr_Layout_List_setZorder(list.l, z);
  EXPECT_EQ(zOrders(list.l), (std::vector<int32_t>{2, 5, 7, 9}));
  EXPECT_EQ(list->current->zOrder, 5);
  EXPECT_EQ(list->last->zOrder, 9);
  Edr_Layout_SubList *base = Edr_Layout_List_useBase(list.l);
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(list->first, base);
  EXPECT_EQ(base->zOrder, INT_MIN);
  // Leaves the base first, so the next call has to find it again rather than just return the
  // current layer.
  Edr_Layout_List_setZorder(list.l, 7);
  EXPECT_EQ(Edr_Layout_List_useBase(list.l), base) << "one base layer";
  EXPECT_EQ(zOrders(list.l), (std::vector<int32_t>{INT_MIN, 2, 5, 7, 9}));
  Edr_Layout_List_addToBeginning(list.l, text(u"b"));
  EXPECT_EQ(listtest::chars(Edr_Layout_List_getStart(list.l)), u"b");
}

TEST(DisplayList, PushesFoldTheListAndCarryClipsAlphaAndMasks) {
  displaytest::Installed fakes;
  List list;
  Edr_Layout_List_addToEnd(list.l, text(u"a"));
  Edr_Layout_List_setZorder(list.l, 5);
  Edr_Layout_List_addToEnd(list.l, text(u"b"));
  Rect a({0, 0, 100, 100});
  Rect b({50, 50, 200, 200});
  ASSERT_EQ(Edr_Layout_List_push(list.l, &a.entry), 0);
  EXPECT_EQ(list->pushed, 1);
  // The objects of z-orders 3 and 5 are put together, because a pushed list is ordered by its
  // pushes and no longer by number.
  EXPECT_EQ(objects(list->first).size(), 2u) << "folded into the first layer";
  Edr_Layout_SubList *l1 = list->current;
  EXPECT_EQ(listtest::clipCount(l1->clipList), 1);
  ASSERT_EQ(Edr_Layout_List_push(list.l, &b.entry), 0);
  EXPECT_EQ(listtest::clipCount(list->current->clipList), 2);
  Edr_Layout_List_setZorder(list.l, 99);
  EXPECT_EQ(list->current->zOrder, 3) << "a pushed list ignores z-orders";
  ASSERT_EQ(Edr_Layout_List_pop(list.l), 0);
  EXPECT_EQ(listtest::clipCount(list->current->clipList), 1) << "back to the first clip";
  EXPECT_EQ(list->current->pushedFrom, list->first);
  ASSERT_EQ(Edr_Layout_List_pop(list.l), 0);
  EXPECT_EQ(list->current->clipList, nullptr);
  EXPECT_EQ(list->current->pushedFrom, nullptr);
  int layers = listtest::layerCount(list.l);
  ASSERT_EQ(Edr_Layout_List_pop(list.l), 0);
  EXPECT_EQ(listtest::layerCount(list.l), layers) << "nothing pushed: nothing happens";
  // A clip entry without a path is refused and the list keeps its layers.
  Edr_Layout_Clip bad = {1, nullptr, 0, 0, nullptr, nullptr, 0};
  EXPECT_EQ(Edr_Layout_List_push(list.l, &bad), 16);
  EXPECT_EQ(listtest::layerCount(list.l), layers);
}

TEST(DisplayList, GroupAlphaMultipliesAndSoftMaskCodesNest) {
  List list;
  struct Alpha {
    int32_t alpha;
    uint8_t expected;
  };
  // Each value multiplies the one before, over 255: 128 * 128 / 255 gives 64. 300 counts as 255
  // and leaves 64, and -5 counts as 0.
  for (const Alpha &a : {Alpha{128, 128}, Alpha{128, 64}, Alpha{300, 64}, Alpha{-5, 0}}) {
    ASSERT_EQ(Edr_Layout_List_pushGroupAlpha(list.l, a.alpha), 0);
    EXPECT_EQ(list->current->alpha, a.expected) << a.alpha;
  }
  EXPECT_EQ(list->pushed, 0) << "group alpha does not fold";
  EXPECT_EQ(list->current->pushedFrom, list->first);
  List masks;
  struct Mask {
    int32_t kind;
    uint8_t code;
  };
  // The code holds two bits for each nesting level. 3 replaces the low bits of 1; the 2 then
  // starts a mask inside masked content, 3 * 4 + 2 = 14; 3 turns that into 15; 0 drops a level, 15
  // / 4 = 3; the 9 drops one too, which leaves 0.
  for (const Mask &m : {Mask{1, 1}, Mask{3, 3}, Mask{2, 14}, Mask{3, 15}, Mask{0, 3}, Mask{9, 0}}) {
    ASSERT_EQ(Edr_Layout_List_pushSoftMask(masks.l, m.kind), 0);
    EXPECT_EQ(masks->current->softMask, m.code) << m.kind;
  }
  EXPECT_EQ(masks->pushed, 1);
  EXPECT_EQ(Edr_Layout_List_hasContainers(masks.l), 1);
  List plain;
  EXPECT_EQ(Edr_Layout_List_hasContainers(plain.l), 0);
}

TEST(DisplayList, JoiningUnpushedListsMatchesZOrders) {
  displaytest::Installed fakes;
  List first;
  Edr_Layout_StaticObject *a = text(u"a");
  Edr_Layout_List_addToEnd(first.l, a);
  List second;
  // The list is empty, so its only layer becomes z-order 2, and there is no layer 3 until it is
  // asked for below.
  Edr_Layout_List_setZorder(second.l, 2);
  Edr_Layout_StaticObject *b = text(u"b");
  Edr_Layout_List_addToEnd(second.l, b);
  Edr_Layout_List_setZorder(second.l, 3);
  Edr_Layout_StaticObject *c = text(u"c");
  Edr_Layout_List_addToEnd(second.l, c);
  Edr_Layout_List_setZorder(second.l, 5);
  Edr_Layout_StaticObject *d = text(u"d");
  Edr_Layout_List_addToEnd(second.l, d);
  ASSERT_EQ(Edr_Layout_List_concatenate(first.l, second.l), 0);
  EXPECT_EQ(zOrders(first.l), (std::vector<int32_t>{2, 3, 5}));
  EXPECT_EQ(objects(first->first), (std::vector<Edr_Layout_StaticObject *>{b}));
  EXPECT_EQ(objects(first->first->next), (std::vector<Edr_Layout_StaticObject *>{a, c}))
      << "the second list's z-3 objects come behind the first list's";
  EXPECT_EQ(objects(first->last), (std::vector<Edr_Layout_StaticObject *>{d}));
  EXPECT_EQ(first->last->next, nullptr);
  // The objects have moved over, but the emptied list must stay usable, with at least one layer
  // and a current one.
  EXPECT_EQ(Edr_Layout_List_hasContent(second.l), 0);
  EXPECT_GE(listtest::layerCount(second.l), 1);
  ASSERT_NE(second->current, nullptr);

  // A base layer of the second list goes in front of its next layer's objects.
  List third;
  Edr_Layout_List_useBase(third.l);
  Edr_Layout_StaticObject *e = text(u"e");
  Edr_Layout_List_addToEnd(third.l, e);
  Edr_Layout_List_setZorder(third.l, 3);
  Edr_Layout_StaticObject *f = text(u"f");
  Edr_Layout_List_addToEnd(third.l, f);
  // No base layer appears in the first list: e goes along with f into z-order 3, behind a and c,
  // which were there already.
  ASSERT_EQ(Edr_Layout_List_concatenate(first.l, third.l), 0);
  EXPECT_EQ(objects(first->first->next), (std::vector<Edr_Layout_StaticObject *>{a, c, e, f}));
}

TEST(DisplayList, JoiningAPushedListKeepsPushOrderAndClips) {
  displaytest::Installed fakes;
  List first;
  Rect r({0, 0, 10, 10});
  ASSERT_EQ(Edr_Layout_List_push(first.l, &r.entry), 0);
  Edr_Layout_List_addToEnd(first.l, text(u"a"));
  List second;
  // The objects are added in the order b, c but numbered 8 and 1, so finding c, b below proves
  // that the list was folded by number before it was joined.
  Edr_Layout_List_setZorder(second.l, 8);
  Edr_Layout_StaticObject *b = text(u"b");
  Edr_Layout_List_addToEnd(second.l, b);
  Edr_Layout_List_setZorder(second.l, 1);
  Edr_Layout_StaticObject *c = text(u"c");
  Edr_Layout_List_addToEnd(second.l, c);
  ASSERT_EQ(Edr_Layout_List_concatenate(first.l, second.l), 0);
  EXPECT_EQ(first->last->clipList, nullptr) << "the clipped layer takes no unclipped objects";
  EXPECT_EQ(objects(first->last), (std::vector<Edr_Layout_StaticObject *>{c, b})) << "folded in z-order first";
  EXPECT_EQ(Edr_Layout_List_hasContent(second.l), 0);
}

TEST(DisplayList, FoldingRenumberingAndAggregation) {
  displaytest::Installed fakes;
  List list;
  Edr_Layout_List_useBase(list.l);
  Edr_Layout_List_addToEnd(list.l, text(u"base"));
  for (int32_t z : {1, 3, 10}) {
    Edr_Layout_List_setZorder(list.l, z);
    Edr_Layout_List_addToEnd(list.l, text(u"x"));
  }
  // The last argument limits the fold to 0 to 3, so 1 and 3 meet in 2; with 0, as below, 10 is
  // taken in too. The base layer stays apart both times.
  Edr_Layout_List_foldZordering(list.l, 2, 1);
  EXPECT_EQ(zOrders(list.l), (std::vector<int32_t>{INT_MIN, 2, 10})) << "10 lies outside 0 to 3 and stays apart";
  Edr_Layout_List_foldZordering(list.l, 2, 0);
  EXPECT_EQ(zOrders(list.l), (std::vector<int32_t>{INT_MIN, 2}));
  // The current layer was the one at 10, now folded away, so current must point at the layer that
  // took its objects.
  EXPECT_EQ(list->current->zOrder, 2);

  List behind;
  for (int32_t z : {INT_MIN + 1, 1, 2, 3, 6}) {
    Edr_Layout_List_setZorder(behind.l, z);
    Edr_Layout_List_addToEnd(behind.l, text(u"y"));
  }
  // The layers keep their places in the list, so the new numbers need not rise: INT_MAX stands
  // before 0. INT_MIN + 1 is not above 0 and stays as it is.
  Edr_Layout_List_moveBehind(behind.l, 0);
  // Each layer above 0 lands at 0 plus its distance from its class: 1 - (INT_MIN + 2) clamps, 2 - 2, 3 - 3,
  // 6 - 4; equal neighbours merge.
  EXPECT_EQ(zOrders(behind.l), (std::vector<int32_t>{INT_MIN + 1, INT_MAX, 0, 2}));

  DisplayCont box = {};
  Edr_Layout_SubList *first = Edr_Layout_List_aggregateZordered(behind.l, &box);
  EXPECT_EQ(first, behind->first);
  EXPECT_EQ(behind->first, behind->last);
  EXPECT_EQ(Edr_Layout_List_hasContent(behind.l), 0);
  int n = 0;
  for (Edr_Layout_StaticObject *o = box.first.objects; o != nullptr; o = o->next) n++;
  EXPECT_EQ(n, 5);
  // The container is a plain local and the list has given the objects up, so they are destroyed
  // here, each one after its successor was read.
  Edr_Layout_StaticObject *o = box.first.objects;
  while (o != nullptr) {
    Edr_Layout_StaticObject *next = o->next;
    Edr_Layout_StaticObject_destroy(o);
    o = next;
  }
}

TEST(DisplayList, ClearKeepsTheLastLayerAndDestroyContentKeepsTheLayers) {
  displaytest::Installed fakes;
  List list;
  Edr_Layout_StaticObject *a = text(u"a");
  Edr_Layout_List_addToEnd(list.l, a);
  Edr_Layout_List_setZorder(list.l, 9);
  Edr_Layout_List_addToEnd(list.l, text(u"b"));
  Edr_Layout_List_pushGroupAlpha(list.l, 100);
  // The layer opened by the group alpha is the last one. Clearing has to keep this very layer and
  // its alpha, so both are noted first.
  Edr_Layout_SubList *last = list->last;
  uint8_t alpha = last->alpha;
  Edr_Layout_StaticObject *chain = list->first->first;
  list->first->first = nullptr;  // the test keeps the first layer's object
  Edr_Layout_List_destroyContent(list.l);
  EXPECT_EQ(listtest::layerCount(list.l), 3);
  Edr_Layout_List_clear(list.l);
  EXPECT_EQ(list->first, last);
  EXPECT_EQ(list->current, last);
  EXPECT_EQ(last->alpha, alpha);
  // The layer it was pushed from is gone after the clear, so the pointer must not outlive it.
  EXPECT_EQ(last->pushedFrom, nullptr);
  Edr_Layout_StaticObject_destroy(chain);
  Edr_Layout_List_destroy(nullptr);
  Edr_Layout_List_clear(nullptr);
  EXPECT_EQ(Edr_Layout_List_hasContent(nullptr), 0);
  (void)a;
}

}  // namespace
