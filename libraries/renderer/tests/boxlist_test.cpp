// Box lists: list operations, connection to an owner and the outline trace.
#include <gtest/gtest.h>

#include <vector>

#include "renderer/boxlist.h"
#include "wasp/path.h"

namespace {

// Builds box lists from literal coordinates and compares traced outlines, bounds, links and owners
// with values worked out by hand. The perimeter tests go from listOf to perimeter, which hands the
// traced path to elements and gets back Element records that == can compare. A list belongs to the
// test that made it until BoxList_destroyList or BoxList_concatenate takes it and clears the
// caller's pointer.
struct Element {
  char kind;  // 'M' move, 'L' line, 'Z' close
  int32_t x, y;
  bool operator==(const Element &o) const { return kind == o.kind && x == o.x && y == o.y; }
};
std::ostream &operator<<(std::ostream &os, const Element &e) {
  return os << e.kind << "(" << e.x << "," << e.y << ")";
}

// The callbacks capture nothing, so they convert to plain function pointers and reach out through
// the user pointer. Kinds other than move, line and close keep a null entry.
std::vector<Element> elements(const Wasp_Path *p) {
  std::vector<Element> out;
  Wasp_Path_ElementFns fns = {};
  fns.fns[Wasp_Path_Move] = [](const int32_t *pt, void *u, const int32_t *, const int32_t *) -> long {
    static_cast<std::vector<Element> *>(u)->push_back({'M', pt[0], pt[1]});
    return 0;
  };
  fns.fns[Wasp_Path_Line] = [](const int32_t *pt, void *u, const int32_t *, const int32_t *) -> long {
    static_cast<std::vector<Element> *>(u)->push_back({'L', pt[0], pt[1]});
    return 0;
  };
  // A close has no point of its own, so zeros are stored and the expected outlines end in {'Z', 0,
  // 0}.
  fns.fns[Wasp_Path_Close] = [](const int32_t *, void *u, const int32_t *, const int32_t *) -> long {
    static_cast<std::vector<Element> *>(u)->push_back({'Z', 0, 0});
    return 0;
  };
  EXPECT_EQ(Wasp_Path_processElements(p, &fns, &out), 0);
  return out;
}

struct Box {
  int32_t x0, y0, x1, y1;
};

// ASSERT macros need a function returning void, hence EXPECT here. Boxes share the one owner and
// get direction 0; with no boxes the result is a list whose head is still unused.
BoxList *listOf(std::initializer_list<Box> boxes, void *owner = nullptr) {
  BoxList *l = nullptr;
  EXPECT_EQ(BoxList_createList(&l), 0);
  for (const Box &b : boxes) EXPECT_EQ(BoxList_addBoxWithDirection(l, owner, b.x0, b.y0, b.x1, b.y1, 0), 0);
  return l;
}

std::vector<Element> perimeter(BoxList *l) {
  Wasp_Path *p = nullptr;
  EXPECT_EQ(BoxList_findPerimeter(l, &p), 0);
  std::vector<Element> e;
  if (p != nullptr) e = elements(p);
  Wasp_Path_destroy(p);
  return e;
}

TEST(BoxListPerimeter, TracesOneOutlineAroundTheUnion) {
  // In the two-line case the boxes share the edge y = 10 from x = 50 to 70, which the trace leaves
  // out: it goes from (100,10) back to 70, round the lower box to (0,10), then to (50,10), where
  // the close returns to (50,0).
  struct Case {
    const char *name;
    std::initializer_list<Box> boxes;
    std::vector<Element> expected;
  } cases[] = {
      {"one box, clockwise from the top-left corner",
       {{10, 20, 30, 40}},
       {{'M', 10, 20}, {'L', 30, 20}, {'L', 30, 40}, {'L', 10, 40}, {'Z', 0, 0}}},
      {"two lines of a selection",
       {{50, 0, 100, 10}, {0, 10, 70, 20}},
       {{'M', 50, 0}, {'L', 100, 0}, {'L', 100, 10}, {'L', 70, 10}, {'L', 70, 20}, {'L', 0, 20}, {'L', 0, 10},
        {'L', 50, 10}, {'Z', 0, 0}}},
      {"a box inside another adds nothing",
       {{0, 0, 100, 50}, {10, 10, 20, 20}},
       {{'M', 0, 0}, {'L', 100, 0}, {'L', 100, 50}, {'L', 0, 50}, {'Z', 0, 0}}},
      {"two boxes apart give two outlines",
       {{0, 0, 10, 10}, {20, 0, 30, 10}},
       {{'M', 0, 0}, {'L', 10, 0}, {'L', 10, 10}, {'L', 0, 10}, {'Z', 0, 0}, {'M', 20, 0}, {'L', 30, 0},
        {'L', 30, 10}, {'L', 20, 10}, {'Z', 0, 0}}},
  };
  for (const Case &c : cases) {
    BoxList *l = listOf(c.boxes);
    EXPECT_EQ(perimeter(l), c.expected) << c.name;
    BoxList_destroyList(&l);
  }
}

TEST(BoxListPerimeter, AnEmptyListGivesNoPath) {
  BoxList *l = listOf({});
  // Starts as a non-null dummy address, so the null check below proves that the call wrote the
  // pointer.
  Wasp_Path *p = reinterpret_cast<Wasp_Path *>(1);
  EXPECT_EQ(BoxList_findPerimeter(l, &p), 0);
  EXPECT_EQ(p, nullptr);
  BoxList_destroyList(&l);
  EXPECT_EQ(l, nullptr);
}

TEST(BoxListPerimeter, MoreThan500OutlinesGiveTheBoundingRectangle) {
  BoxList *l = listOf({});
  // Boxes are 10 wide and start 20 apart, so the gaps keep them as separate outlines. The last
  // one, i = 500, spans 10000 to 10010, which gives the x1 expected below.
  for (int i = 0; i < 501; ++i) ASSERT_EQ(BoxList_addBoxWithDirection(l, nullptr, i * 20, 5, i * 20 + 10, 15, 0), 0);
  Wasp_Path *p = nullptr;
  ASSERT_EQ(BoxList_findPerimeter(l, &p), 0);
  ASSERT_NE(p, nullptr);
  BoundingBox rect;
  ASSERT_EQ(Wasp_Path_testRect(nullptr, p, &rect), 1);
  EXPECT_EQ(rect.x0, 0);
  EXPECT_EQ(rect.y0, 5);
  EXPECT_EQ(rect.x1, 10010);
  EXPECT_EQ(rect.y1, 15);
  Wasp_Path_destroy(p);
  BoxList_destroyList(&l);

  // 500 outlines are still traced.
  l = listOf({});
  for (int i = 0; i < 500; ++i) ASSERT_EQ(BoxList_addBoxWithDirection(l, nullptr, i * 20, 5, i * 20 + 10, 15, 0), 0);
  EXPECT_EQ(perimeter(l).size(), 500u * 5);
  BoxList_destroyList(&l);
}

TEST(BoxListOperations, AddBoundsIterateEmptyAndConcatenate) {
  int owner = 0;
  BoxList *l = listOf({{5, 6, 7, 8}}, &owner);
  EXPECT_EQ(l->next, nullptr) << "an empty list's head takes the first box";
  ASSERT_EQ(BoxList_addBoxWithDirection(l, nullptr, -3, 10, 4, 20, 1), 0);
  BoundingBox b;
  // (5,6,7,8) joined with (-3,10,4,20) gives (-3,6,7,20): x0 and y1 come from the second box, y0
  // and x1 from the first.
  BoxList_getBounds(l, &b);
  EXPECT_EQ(b.x0, -3);
  EXPECT_EQ(b.y0, 6);
  EXPECT_EQ(b.x1, 7);
  EXPECT_EQ(b.y1, 20);
  int32_t dir = -1;
  EXPECT_EQ(BoxList_getFirstBox(l, &b, &dir), 0);
  EXPECT_EQ(b.x0, 5);
  // The return value is the box's direction, the same number that is written to dir.
  EXPECT_EQ(BoxList_getLastBox(l, &b, &dir), 1);
  EXPECT_EQ(dir, 1);
  EXPECT_EQ(b.x0, -3);

  std::vector<void *> owners;
  EXPECT_EQ(BoxList_iterate(l,
                            [](const BoundingBox *, void *o, void *u) -> long {
                              static_cast<std::vector<void *> *>(u)->push_back(o);
                              return 0;
                            },
                            &owners),
            0);
  EXPECT_EQ(owners, (std::vector<void *>{&owner, nullptr}));
  EXPECT_EQ(BoxList_iterate(l, [](const BoundingBox *, void *, void *) -> long { return 7; }, nullptr), 7);

  BoxList *other = listOf({{100, 100, 110, 110}});
  BoxList_concatenate(&l, &other);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(BoxList_getLastBox(l, &b, &dir), 0);
  EXPECT_EQ(b.x0, 100);
  EXPECT_EQ(l->next->next->prev, l->next);
  BoxList *empty = listOf({});
  BoxList_concatenate(&l, &empty);  // an empty other list is freed
  EXPECT_EQ(empty, nullptr);
  BoxList *none = listOf({});
  BoxList *taken = listOf({{1, 1, 2, 2}});
  BoxList_concatenate(&none, &taken);  // an empty list is replaced by the other
  EXPECT_EQ(none->x0, 1);
  BoxList_destroyList(&none);

  // Emptying keeps the head allocated, so l still needs its destroy call. The OR of the bounds is
  // 0 only when the four of them are 0.
  BoxList_emptyList(l);
  EXPECT_EQ(l->next, nullptr);
  EXPECT_EQ(l->used, 0);
  BoxList_getBounds(l, &b);
  EXPECT_EQ(b.x0 | b.y0 | b.x1 | b.y1, 0);
  BoxList_destroyList(&l);
  BoxList_destroyList(nullptr);
}

TEST(BoxListOperations, EnsureConnectedKeepsChainsTouchingTheOwner) {
  int a = 0, b = 0;
  BoxList *l = listOf({});
  ASSERT_EQ(BoxList_addBoxWithDirection(l, nullptr, 100, 0, 110, 10, 0), 0);  // apart: goes
  ASSERT_EQ(BoxList_addBoxWithDirection(l, &a, 0, 0, 10, 10, 0), 0);
  ASSERT_EQ(BoxList_addBoxWithDirection(l, nullptr, 10, 0, 20, 10, 0), 0);  // touches a's box
  ASSERT_EQ(BoxList_addBoxWithDirection(l, nullptr, 20, 10, 30, 20, 0), 0);  // touches only the one before
  ASSERT_EQ(BoxList_addBoxWithDirection(l, nullptr, 31, 21, 40, 30, 0), 0);  // one unit away: goes
  BoxList_ensureConnected(&l, &b);  // no box of b's: unchanged
  int n = 0;
  for (BoxList *k = l; k != nullptr; k = k->next) ++n;
  EXPECT_EQ(n, 5);
  // The first box is dropped, so the head changes and the list goes in by address. The box at 20
  // stays although it meets its neighbour just at the corner (20,10); (31,21) misses the corner
  // (30,20) by one unit.
  BoxList_ensureConnected(&l, &a);
  std::vector<int32_t> kept;
  for (BoxList *k = l; k != nullptr; k = k->next) kept.push_back(k->x0);
  EXPECT_EQ(kept, (std::vector<int32_t>{0, 10, 20}));
  EXPECT_EQ(l->prev, nullptr);
  EXPECT_EQ(l->owner, &a);
  BoxList_destroyList(&l);
}

}  // namespace
