// Opaque XML trees: replay order of text runs, clones, misuse and deep trees.
#include "xml/xmltree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Events = std::vector<std::string>;

// Builds trees from start, text and end calls, replays them through XmlTree_iterate and compares
// the callbacks, recorded as strings, with the sequence put in. The record functions append to an
// Events list passed as user data; returning 0 lets the replay go on. replay() wraps one full
// pass, and TreeGuard frees each tree when its test ends. Further tests cover clones, stopping
// early, refused calls and very deep nesting.
int64_t recordStart(void *ud, const char *parent, const char *name, const char **attrs) {
  std::string e = std::string("start ") + name + " in " + (parent != nullptr ? parent : "(none)");
  // Attributes come as name and value pairs ended by a null name; the array itself may also be
  // null. The step of two keeps a[0] on a name.
  for (const char **a = attrs; a != nullptr && *a != nullptr; a += 2) e += std::string(" ") + a[0] + "=" + a[1];
  static_cast<Events *>(ud)->push_back(e);
  return 0;
}
int64_t recordEnd(void *ud) {
  static_cast<Events *>(ud)->push_back("end");
  return 0;
}
int64_t recordText(void *ud, const char *bytes, int32_t length) {
  // Builds the string from the length given and does not look for a terminating NUL.
  static_cast<Events *>(ud)->push_back("text " + std::string(bytes, static_cast<size_t>(length)));
  return 0;
}

// A failed iteration is reported here, but the events gathered so far are still returned, so the
// caller's comparison shows how far it got.
Events replay(XmlTree *tree) {
  Events events;
  EXPECT_EQ(XmlTree_iterate(tree, recordStart, recordEnd, recordText, &events), 0);
  return events;
}

// Destroy accepts null, so the guard also works when creating or cloning fails and leaves the
// pointer unset.
struct TreeGuard {
  XmlTree *tree = nullptr;
  ~TreeGuard() { XmlTree_destroy(tree); }
};

TEST(XmlTree, ReplaysTheInputSequence) {
  TreeGuard g;
  ASSERT_EQ(XmlTree_create(&g.tree), 0);
  const char *attrs[] = {"w:val", "1", "r:id", "rId7", nullptr};
  ASSERT_EQ(XmlTree_startElement(g.tree, nullptr, "a", attrs), 0);
  ASSERT_EQ(XmlTree_charData(g.tree, "one", 3), 0);
  ASSERT_EQ(XmlTree_startElement(g.tree, "a", "b", nullptr), 0);
  ASSERT_EQ(XmlTree_endElement(g.tree), 0);
  // Two runs in a row with no element between them must come back as two events and not be joined
  // into "twothree".
  ASSERT_EQ(XmlTree_charData(g.tree, "two", 3), 0);
  ASSERT_EQ(XmlTree_charData(g.tree, "three", 5), 0);
  ASSERT_EQ(XmlTree_startElement(g.tree, "a", "c", nullptr), 0);
  ASSERT_EQ(XmlTree_charData(g.tree, "in c", 4), 0);
  ASSERT_EQ(XmlTree_startElement(g.tree, "c", "d", nullptr), 0);
  ASSERT_EQ(XmlTree_endElement(g.tree), 0);
  // Text after a child belongs to the element still open, here c, and must replay after d's end
  // and not beside "in c".
  ASSERT_EQ(XmlTree_charData(g.tree, "after d", 7), 0);
  ASSERT_EQ(XmlTree_endElement(g.tree), 0);
  ASSERT_EQ(XmlTree_charData(g.tree, "tail", 4), 0);
  ASSERT_EQ(XmlTree_endElement(g.tree), 0);
  const Events expected = {"start a in (none) w:val=1 r:id=rId7",
                           "text one",
                           "start b in a",
                           "end",
                           "text two",
                           "text three",
                           "start c in a",
                           "text in c",
                           "start d in c",
                           "end",
                           "text after d",
                           "end",
                           "text tail",
                           "end"};
  EXPECT_EQ(replay(g.tree), expected);
  // Marks belong to one replay: a second one delivers every run again.
  EXPECT_EQ(replay(g.tree), expected);

  TreeGuard copy;
  ASSERT_EQ(XmlTree_clone(g.tree, &copy.tree), 0);
  EXPECT_EQ(replay(copy.tree), expected);
  // Cloning the tree and replaying the copy must leave the original's order and text runs
  // unchanged.
  EXPECT_EQ(replay(g.tree), expected);
}

TEST(XmlTree, ReplayWithoutTextCallbackAndStop) {
  TreeGuard g;
  ASSERT_EQ(XmlTree_create(&g.tree), 0);
  ASSERT_EQ(XmlTree_startElement(g.tree, nullptr, "a", nullptr), 0);
  ASSERT_EQ(XmlTree_charData(g.tree, "x", 1), 0);
  // The parent argument is null although a is open, yet the replay reports b as inside a: the
  // parent comes from the nesting and not from this argument.
  ASSERT_EQ(XmlTree_startElement(g.tree, nullptr, "b", nullptr), 0);
  ASSERT_EQ(XmlTree_endElement(g.tree), 0);
  ASSERT_EQ(XmlTree_endElement(g.tree), 0);
  Events events;
  // Without a text callback the runs are skipped and the elements around them still arrive in
  // order.
  EXPECT_EQ(XmlTree_iterate(g.tree, recordStart, recordEnd, nullptr, &events), 0);
  EXPECT_EQ(events, (Events{"start a in (none)", "start b in a", "end", "end"}));
  // A non-zero result stops the replay and becomes the result of XmlTree_iterate, so 42 must come
  // back unchanged.
  auto stopAtB = [](void *, const char *, const char *name, const char **) -> int64_t {
    return std::string(name) == "b" ? 42 : 0;
  };
  EXPECT_EQ(XmlTree_iterate(g.tree, stopAtB, nullptr, nullptr, nullptr), 42);
  // All callbacks may be null; the walk then delivers nothing and still succeeds.
  EXPECT_EQ(XmlTree_iterate(g.tree, nullptr, nullptr, nullptr, nullptr), 0);
}

TEST(XmlTree, RefusesMisuse) {
  EXPECT_EQ(XmlTree_create(nullptr), 16);
  EXPECT_EQ(XmlTree_startElement(nullptr, nullptr, "a", nullptr), 16);
  EXPECT_EQ(XmlTree_endElement(nullptr), 16);
  EXPECT_EQ(XmlTree_charData(nullptr, "x", 1), 16);
  EXPECT_EQ(XmlTree_iterate(nullptr, nullptr, nullptr, nullptr, nullptr), 16);
  // A non-null marker that is never followed. Cloning a null tree must succeed and overwrite it
  // with null, which a pointer that began as null could not show.
  XmlTree *none = reinterpret_cast<XmlTree *>(1);
  EXPECT_EQ(XmlTree_clone(nullptr, &none), 0);
  EXPECT_EQ(none, nullptr);
  XmlTree_destroy(nullptr);

  TreeGuard g;
  ASSERT_EQ(XmlTree_create(&g.tree), 0);
  EXPECT_EQ(XmlTree_startElement(g.tree, nullptr, nullptr, nullptr), 16);
  // The tree is still empty, so there is no element to end and none to hold the text below.
  EXPECT_EQ(XmlTree_endElement(g.tree), 16);
  EXPECT_EQ(XmlTree_charData(g.tree, "x", 1), 16);
  ASSERT_EQ(XmlTree_startElement(g.tree, nullptr, "root", nullptr), 0);
  ASSERT_EQ(XmlTree_endElement(g.tree), 0);
  // One root per tree.
  EXPECT_EQ(XmlTree_startElement(g.tree, nullptr, "second", nullptr), 16);
  // Once the root has ended, text has no element to go into and is refused as it was before the
  // root began.
  EXPECT_EQ(XmlTree_charData(g.tree, "x", 1), 16);
  // The refused calls must have left nothing in the tree.
  EXPECT_EQ(replay(g.tree), (Events{"start root in (none)", "end"}));
}

TEST(XmlTree, DeepTreesReplayCloneAndFreeWithoutRecursion) {
  TreeGuard g;
  ASSERT_EQ(XmlTree_create(&g.tree), 0);
  // Deep enough that a walk using one stack frame per level could exhaust the stack. Replay, clone
  // and both destroys at the end of the test all meet this depth.
  constexpr int kDepth = 100000;
  for (int i = 0; i < kDepth; i++) ASSERT_EQ(XmlTree_startElement(g.tree, nullptr, "e", nullptr), 0);
  ASSERT_EQ(XmlTree_charData(g.tree, "deep", 4), 0);
  for (int i = 0; i < kDepth; i++) ASSERT_EQ(XmlTree_endElement(g.tree), 0);
  TreeGuard copy;
  ASSERT_EQ(XmlTree_clone(g.tree, &copy.tree), 0);
  int64_t count = 0;
  // The lambda captures nothing so that it converts to a plain function pointer; the counter
  // travels through the user data instead.
  auto countStart = [](void *ud, const char *, const char *, const char **) -> int64_t {
    ++*static_cast<int64_t *>(ud);
    return 0;
  };
  // Iterating the clone covers both steps: a count of 100,000 shows that each level was copied and
  // then visited.
  EXPECT_EQ(XmlTree_iterate(copy.tree, countStart, nullptr, nullptr, &count), 0);
  EXPECT_EQ(count, kDepth);
}

}  // namespace
