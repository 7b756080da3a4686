// Walks over pages, container trees and static objects, and the walk over the objects of one model object.
#include "layoutstore/traverse.h"

#include <string>
#include <vector>

#include "display_fakes.h"
#include "edr/primitives.h"
#include "layoutstore/container.h"
#include "pal/mem.h"
#include "store_fixture.h"

namespace {

using displaytest::counters;
using storetest::StoreTest;

// Checks in which order the walks visit pages, containers and objects, and what ends them. Trees
// are built by hand: plain makes a container whose objects are linked in the order given, group
// nests children under a container and chain joins siblings. The callbacks write what they meet
// into a record passed as user data, and some raise the stop flag or return an error. The Walks
// tests need no document, while the Apply test takes one from the store fixture because it
// searches by model object.
DisplayCont *plain(std::vector<Edr_Layout_StaticObject *> objects) {
  DisplayCont_Header h = {};
  DisplayCont *c = nullptr;
  EXPECT_EQ(Layout_Container_create(&c, &h, nullptr), 0);
  Edr_Layout_StaticObject **tail = &c->first.objects;
  for (Edr_Layout_StaticObject *o : objects) {
    *tail = o;
    tail = &o->next;
  }
  return c;
}

// Returns the first container, or null for an empty list; the next pointer of the last one is left
// alone.
DisplayCont *chain(std::vector<DisplayCont *> containers) {
  for (size_t i = 1; i < containers.size(); i++) containers[i - 1]->next = containers[i];
  return containers.empty() ? nullptr : containers[0];
}

DisplayCont *group(DisplayCont *children, int32_t kind = display_cont::kGroup) {
  DisplayCont *c = plain({});
  c->kind = kind;
  c->first.children = children;
  return c;
}

// The id is kept in box.x0, which is where seeObject finds it.
Edr_Layout_StaticObject *named(int32_t id) {
  Edr_Layout_StaticObject *o = Edr_Layout_StaticObject_create(nullptr, LayoutObject_Box, nullptr, nullptr, 0);
  o->box = {id, 0, id + 1, 1};
  return o;
}

struct Seen {
  std::vector<int32_t> ids;
  int32_t stopAt = -1;
  int32_t failAt = -1;
  long failure = 0;
  std::vector<int32_t> offsets;
};

long seeObject(Edr_Layout_StaticObject *o, void *user, Edr_Layout_Page *, DisplayCont *, int32_t x, int32_t,
               uint32_t *flags) {
  auto *s = static_cast<Seen *>(user);
  // Recorded before the stop and failure checks, so the object that ends a walk is in the list
  // too.
  s->ids.push_back(o->box.x0);
  s->offsets.push_back(x);
  if (o->box.x0 == s->stopAt) *flags |= edr_walk::kStop;
  if (o->box.x0 == s->failAt) return s->failure;
  return 0;
}

long countContainer(DisplayCont *, void *user, Edr_Layout_Page *, uint32_t *) {
  ++*static_cast<int *>(user);
  return 0;
}

long countPage(Edr_Layout_Page *, void *user, uint32_t *flags) {
  if (++*static_cast<int *>(user) == 2) *flags |= edr_walk::kStop;
  return 0;
}

// A page: [1] then a group of {[2], a view, a soft mask holding [9], [3], a group of {[4]}}, then [5].
struct Page {
  Page() {
    DisplayCont *view = plain({});
    view->kind = display_cont::kView;
    view->first.view = nullptr;
    inner = group(plain({named(4)}));
    outer = group(chain({plain({named(2)}), view, group(plain({named(9)}), display_cont::kAlphaMask),
                         plain({named(3)}), inner}));
    page.root = chain({plain({named(1)}), outer, plain({named(5)})});
    // Points into this same object, so a Page must not be copied: the copy would link to the old
    // second page, and both would destroy the same trees.
    page.next = &second;
    second.root = plain({named(6)});
  }
  ~Page() {
    DisplayCont_destroy(page.root);
    DisplayCont_destroy(second.root);
  }
  Edr_Layout_Page page = {};
  Edr_Layout_Page second = {};
  DisplayCont *outer;
  DisplayCont *inner;
};

TEST(Walks, ObjectsAreWalkedDepthFirstThroughGroupsOnly) {
  Page p;
  Seen all;
  uint32_t flags = 0;
  ASSERT_EQ(Edr_Visual_traverseStaticObjsInSinglePage(&p.page, seeObject, &all, &flags), 0);
  EXPECT_EQ(all.ids, (std::vector<int32_t>{1, 2, 3, 4, 5})) << "views and soft masks are passed over";
  Seen list;
  ASSERT_EQ(Edr_Visual_traverseStaticObjsInPageList(&p.page, seeObject, &list, &flags), 0);
  EXPECT_EQ(list.ids, (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(list.offsets, std::vector<int32_t>(6, 0));
  Seen tree;
  ASSERT_EQ(Edr_Visual_traverseStaticObjsInContainer(&p.page, p.outer, seeObject, &tree, &flags), 0);
  EXPECT_EQ(tree.ids, (std::vector<int32_t>{2, 3, 4})) << "the starting container's siblings are not walked";
  Seen nested;
  ASSERT_EQ(Edr_Visual_traverseStaticObjsInContainer(&p.page, p.inner, seeObject, &nested, &flags), 0);
  EXPECT_EQ(nested.ids, (std::vector<int32_t>{4}));
  int containers = 0;
  ASSERT_EQ(Edr_Visual_traverseContainersInSinglePage(&p.page, countContainer, &containers, &flags), 0);
  // Counted are the containers of [1] to [5]; the two groups, the view and the mask with its
  // content are not.
  EXPECT_EQ(containers, 5);
  containers = 0;
  ASSERT_EQ(Edr_Visual_traverseContainersInPageList(&p.page, countContainer, &containers, &flags), 0);
  EXPECT_EQ(containers, 6);
  // Goes last because countPage leaves the stop flag set in the shared flags. The exact comparison
  // also shows that the walks before it left no other flag behind.
  int pages = 0;
  ASSERT_EQ(Edr_Visual_traversePagesInPageList(&p.page, countPage, &pages, &flags), 0);
  EXPECT_EQ(pages, 2);
  EXPECT_EQ(flags, edr_walk::kStop);
}

TEST(Walks, TheStopFlagAndErrorsEndAWalk) {
  Page p;
  struct Case {
    int32_t stopAt, failAt;
    long failure, result;
    std::vector<int32_t> ids;
  };
  // A stop ends the walk as a success, here after 3. An ordinary error such as 7 ends it and is
  // returned. kObjectGoing is the exception: object 2 returns it, yet the walk goes on through the
  // second page to 6 and gives 0.
  const Case cases[] = {
      {3, -1, 0, 0, {1, 2, 3}},
      {-1, 2, 7, 7, {1, 2}},
      {-1, 2, edr_walk::kObjectGoing, 0, {1, 2, 3, 4, 5, 6}},
  };
  for (const Case &c : cases) {
    Seen s;
    s.stopAt = c.stopAt;
    s.failAt = c.failAt;
    s.failure = c.failure;
    // Fresh for each case, since the stop bit of the first would otherwise carry over into the
    // next.
    uint32_t flags = 0;
    EXPECT_EQ(Edr_Visual_traverseStaticObjsInPageList(&p.page, seeObject, &s, &flags), c.result);
    EXPECT_EQ(s.ids, c.ids);
  }
}

// Calls back for the first object only, at offset 70, 80. The ids {1} and offset {70} therefore
// prove that the page went through this service and not the ordinary walk, which would give both
// objects at offset 0.
long panZoomWalk(Edr_Layout_Page *page, PartialLayout *, Edr_Layout_PanZoomObjectFn callback, void *user,
                 uint32_t *flags) {
  return callback(page->root->first.objects, user, page, page->root, 70, 80, flags);
}

TEST(Walks, APanAndZoomPageIsWalkedThroughItsStructure) {
  displaytest::Installed fakes;
  Edr_Layout_DisplayServices services = displaytest::kDisplay;
  services.traverseStaticObjs = panZoomWalk;
  Edr_Layout_installDisplayServices(&services);
  Edr_Layout_Page page = {};
  page.root = plain({named(1), named(2)});
  ASSERT_EQ(Edr_Layout_setTabularStructure(page.root, reinterpret_cast<TabularStructure *>(Pal_Mem_calloc(1, 8))), 0);
  Seen s;
  uint32_t flags = 0;
  ASSERT_EQ(Edr_Visual_traverseStaticObjsInSinglePage(&page, seeObject, &s, &flags), 0);
  EXPECT_EQ(s.ids, (std::vector<int32_t>{1}));
  EXPECT_EQ(s.offsets, (std::vector<int32_t>{70}));
  DisplayCont_destroy(page.root);
  EXPECT_EQ(counters().partials, 1);
}

TEST(Walks, AGroupNestedDeeperThanTheStackStepStillReturns) {
  // Twelve groups one inside the other, each followed by a plain sibling.
  DisplayCont *innermost = plain({named(100)});
  // Each turn wraps all that was built so far, so the variable ends up at the outermost level. The
  // walk goes down to 100 first and then meets one sibling at each level on the way back up: 0, 1
  // and so on to 11.
  for (int i = 0; i < 12; i++) innermost = chain({group(innermost), plain({named(i)})});
  Edr_Layout_Page page = {};
  page.root = innermost;
  Seen s;
  uint32_t flags = 0;
  ASSERT_EQ(Edr_Visual_traverseStaticObjsInSinglePage(&page, seeObject, &s, &flags), 0);
  std::vector<int32_t> expected = {100};
  for (int i = 0; i < 12; i++) expected.push_back(i);
  EXPECT_EQ(s.ids, expected);
  DisplayCont_destroy(page.root);
}

class Apply : public StoreTest {};

struct Found {
  int calls = 0;
  int32_t page = -1;
};

long stopAtFirst(Edr_Layout_StaticObject *, void *user, Edr_Layout_Page *page, DisplayCont *, int32_t, int32_t,
                 uint32_t *flags) {
  auto *f = static_cast<Found *>(user);
  f->calls++;
  // Both pages in the test have page number 0, so the section is what tells them apart.
  f->page = page->section;
  *flags |= edr_walk::kStop;
  return 0;
}

long keepGoing(Edr_Layout_StaticObject *, void *user, Edr_Layout_Page *, DisplayCont *, int32_t, int32_t, uint32_t *) {
  static_cast<Found *>(user)->calls++;
  return 0;
}

TEST_F(Apply, TheObjectsOfAModelObjectOnItsSectionsPagesUntilTheCallbackStops) {
  Edr_Object *s0 = nullptr;
  Edr_Object *s1 = nullptr;
  Edr_Object *item = nullptr;
  // Under the root, s0 becomes section 0 and s1 section 1, so item, inside s1, is looked for on
  // the pages of section 1.
  ASSERT_EQ(Edr_Primitive_group(doc_, root_, Edr_InsertPosition_LastChild, 0, &s0), 0);
  ASSERT_EQ(Edr_Primitive_group(doc_, root_, Edr_InsertPosition_LastChild, 0, &s1), 0);
  ASSERT_EQ(Edr_Primitive_group(doc_, s1, Edr_InsertPosition_LastChild, 0, &item), 0);
  Found none;
  EXPECT_EQ(Edr_Visual_apply(doc_, item, stopAtFirst, &none), edr_walk::kNotFound) << "no pages";
  EXPECT_EQ(Edr_Visual_apply(doc_, nullptr, stopAtFirst, &none), 16);
  EXPECT_EQ(Edr_Visual_apply(nullptr, item, stopAtFirst, &none), 16);
  // An object of the item on a page of another section is not looked at.
  DisplayCont *first = root(0, 0);
  first->first.objects = named(1);
  first->first.objects->object = item;
  ASSERT_EQ(add(0, 0, first), 0);
  EXPECT_EQ(Edr_Visual_apply(doc_, item, stopAtFirst, &none), edr_walk::kNotFound) << "not laid out";
  EXPECT_EQ(none.calls, 0);
  DisplayCont *second = root(1, 0);
  Edr_Layout_StaticObject *a = named(2);
  Edr_Layout_StaticObject *other = named(3);
  Edr_Layout_StaticObject *b = named(4);
  a->object = b->object = item;
  // Belongs to the item's parent and sits between the item's two objects, so it must be passed
  // over without ending the search.
  other->object = s1;
  a->next = other;
  other->next = b;
  second->first.objects = a;
  ASSERT_EQ(add(1, 0, second), 0);
  Found found;
  EXPECT_EQ(Edr_Visual_apply(doc_, item, stopAtFirst, &found), 0);
  EXPECT_EQ(found.calls, 1);
  EXPECT_EQ(found.page, 1);
  Found all;
  // Only a stop counts as found: keepGoing is called for both objects, yet the result is
  // kNotFound.
  EXPECT_EQ(Edr_Visual_apply(doc_, item, keepGoing, &all), edr_walk::kNotFound) << "the section's pages ran out";
  EXPECT_EQ(all.calls, 2);
  for (Edr_Object *o : {item, s1, s0}) Edr_Obj_releaseHandle(doc_, o);
}

}  // namespace
