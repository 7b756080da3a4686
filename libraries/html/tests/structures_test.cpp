// The container tree, the open-table stack, the tag vocabulary and the tag-group matrix.
#include <gtest/gtest.h>

#include <vector>

#include "html/container.h"
#include "html/html.h"
#include "html/tables.h"
#include "html/tags.h"
#include "pal/mem.h"
#include "text/ustrdict.h"

namespace {

// Tests the plain structures under the importer: the container tree, the stack of open tables, the
// tag names and the matrix of which tag closes which. For the tree, the visitors write into a
// Walk: a node's number when it is entered, the negated number when it is left. One list therefore
// shows both the order and the nesting of a walk.
struct Walk {
  std::vector<intptr_t> order;
  // Node numbers start at 1, so -1 lets no visit fail.
  intptr_t failAt = -1;
};

long pre(Container_Node **node, void *user) {
  auto *w = static_cast<Walk *>(user);
  intptr_t id = reinterpret_cast<intptr_t>(Container_getData(*node));
  w->order.push_back(id);
  // The number is noted before the failure, so the failing node is the last in the list. 7 is an
  // arbitrary value that the walk has to hand back unchanged.
  return id == w->failAt ? 7 : 0;
}

long postDestroy(Container_Node **node, void *user) {
  // The number is read first, since the node is gone after the next line.
  static_cast<Walk *>(user)->order.push_back(-reinterpret_cast<intptr_t>(Container_getData(*node)));
  return Container_destruct(node);
}

long post(Container_Node **node, void *user) {
  static_cast<Walk *>(user)->order.push_back(-reinterpret_cast<intptr_t>(Container_getData(*node)));
  return 0;
}

// 1(2(4) 3)
Container_Node *tree(Container_Node **nodes) {
  // The number itself is stored as the data pointer, so there is no data to free. Slot 0 stays
  // unused to keep slot and number equal.
  for (intptr_t i = 1; i <= 4; i++) EXPECT_EQ(Container_construct(&nodes[i], reinterpret_cast<void *>(i)), 0);
  Container_appendChild(nodes[1], nodes[2]);
  Container_appendChild(nodes[1], nodes[3]);
  Container_appendChild(nodes[2], nodes[4]);
  return nodes[1];
}

TEST(ContainerTree, PostVisitCanFreeTheWholeTree) {
  Container_Node *n[5] = {};
  Container_Node *root = tree(n);
  Walk w;
  EXPECT_EQ(Container_visit(&root, pre, postDestroy, &w), 0);
  EXPECT_EQ(root, nullptr);
  // Each node is left only after its children, so freeing on leaving never takes a parent from
  // under them. The walk has to know the next sibling before it leaves a node.
  EXPECT_EQ(w.order, (std::vector<intptr_t>{1, 2, 4, -4, -2, 3, -3, -1}));
}

TEST(ContainerTree, ReverseVisitTakesTheLastChildFirst) {
  Container_Node *n[5] = {};
  Container_Node *root = tree(n);
  Walk w;
  EXPECT_EQ(Container_reversevisit(&root, pre, postDestroy, &w), 0);
  // Only the order among siblings turns round, 3 before 2; a parent is still entered before its
  // children and left after them.
  EXPECT_EQ(w.order, (std::vector<intptr_t>{1, 3, -3, 2, 4, -4, -2, -1}));
}

TEST(ContainerTree, FailingPreVisitStopsTheWalk) {
  Container_Node *n[5] = {};
  Container_Node *root = tree(n);
  Walk w;
  w.failAt = 2;
  EXPECT_EQ(Container_visit(&root, pre, post, &w), 7);
  // The failure in 2 ends everything at once: 4 and 3 are not entered, and neither 2 nor 1 is
  // left.
  EXPECT_EQ(w.order, (std::vector<intptr_t>{1, 2}));
  Walk all;
  // The stopped walk freed nothing, so a second one without an entering visitor clears the tree.
  EXPECT_EQ(Container_visit(&root, nullptr, postDestroy, &all), 0);
}

TEST(ContainerTree, DestroyingAParentLeavesItsChildrenAsASiblingChain) {
  Container_Node *n[5] = {};
  tree(n);
  // Destruction clears the pointer it is given, here the copy. n[1] keeps the old address and must
  // not be used again.
  Container_Node *parent = n[1];
  EXPECT_EQ(Container_destruct(&parent), 0);
  EXPECT_EQ(parent, nullptr);
  EXPECT_EQ(Container_getParent(n[2]), nullptr);
  EXPECT_EQ(Container_getParent(n[3]), nullptr);
  EXPECT_EQ(Container_getNextSibling(n[2]), n[3]);
  EXPECT_EQ(Container_getFirstChild(n[2]), n[4]);
  // Removal also works without a parent: it takes the node out of the sibling chain.
  Container_removeChild(n[3]);
  EXPECT_EQ(Container_getNextSibling(n[2]), nullptr);
  for (int i : {4, 2, 3}) Container_destruct(&n[i]);
}

TEST(TableStack, NestedTablesPopInnermostFirst) {
  Html_TableStack s;
  ASSERT_EQ(Html_Tables_construct(&s), 0);
  EXPECT_FALSE(Html_Tables_inTable(&s));
  EXPECT_EQ(Html_Tables_popTable(&s), 0);  // nothing open
  ASSERT_EQ(Html_Tables_pushTable(&s), 0);
  ASSERT_EQ(Html_Tables_pushTable(&s), 0);
  EXPECT_EQ(Html_Tables_popTable(&s), 0);
  EXPECT_TRUE(Html_Tables_inTable(&s));
  EXPECT_EQ(Html_Tables_popTable(&s), 0);
  EXPECT_FALSE(Html_Tables_inTable(&s));
  // Destruction has to release all these levels by itself, as none is popped first.
  for (int i = 0; i < 100000; i++) ASSERT_EQ(Html_Tables_pushTable(&s), 0);
  EXPECT_EQ(Html_Tables_destruct(&s), 0);
  EXPECT_FALSE(Html_Tables_inTable(&s));
}

TEST(TagVocabulary, NamesAndIds) {
  EXPECT_EQ(Html_tagFromName(u"!--[if", 6), Html_Tag_CondComment);
  EXPECT_EQ(Html_tagFromName(u"![endif", 7), Html_Tag_EndIf);
  EXPECT_EQ(Html_tagFromName(u"![endif]--", 10), Html_Tag_EndIfComment);
  EXPECT_EQ(Html_tagFromName(u"a", 1), Html_Tag_A);
  EXPECT_EQ(Html_tagFromName(u"WenaxSection", 12), Html_Tag_Section);
  EXPECT_EQ(Html_tagFromName(u"xmp", 3), Html_Tag_Xmp);
  // A name has to match as a whole: xmpp is not xmp with something left over. 0 means no tag.
  EXPECT_EQ(Html_tagFromName(u"xmpp", 4), 0);
  EXPECT_EQ(Html_tagFromName(u"", 0), 0);
  EXPECT_STREQ(Html_tagName(Html_Tag_Html), "HTML");
  EXPECT_EQ(Html_tagName(0), nullptr);
  EXPECT_EQ(Html_tagName(118), nullptr);
  Ustrdict *dict = Html_createTagDictionary();
  ASSERT_NE(dict, nullptr);
  for (int32_t t = 1; t <= Html_TagCount; t++) EXPECT_EQ(Ustrdict_findCharString(dict, Html_tagName(t)), uint32_t(t));
  // Look-up ignores case: the entries come from names such as "HTML", and "body" is still found.
  EXPECT_EQ(Ustrdict_findCharString(dict, "body"), uint32_t(Html_Tag_Body));
  Ustrdict_destroy(dict);
}

TEST(TagVocabulary, SetSizes) {
  struct Case {
    bool (*test)(int32_t);
    int size;
  } cases[] = {{isCDATA, 18},      {Html_isBlockGroup, 10}, {Html_isInlineStyle, 15},   {Html_endTagIsForbidden, 17},
               {Html_isEmpty, 17}, {Html_Edr_isWidget, 6},  {Html_isUnRepeatableTag, 1}};
  for (const Case &c : cases) {
    int n = 0;
    // The size of each set is pinned, so a tag added or lost by accident shows up here.
    for (int32_t t = 0; t < Html_TagRows; t++) n += c.test(t);
    EXPECT_EQ(n, c.size);
  }
}

TEST(TagGroupMatrix, BitsOfSomeRows) {
  uint8_t *m = nullptr;
  ASSERT_EQ(Html_createTagGroupLookUp(&m), 0);
  // Counts the tags that one start or end tag closes; end picks between the two halves of the
  // matrix.
  auto bits = [m](bool end, int32_t row) {
    int n = 0;
    for (int32_t c = 0; c < 120; c++) n += Html_TagGroup_closes(m, end, row, c);
    return n;
  };
  EXPECT_EQ(bits(false, Html_Tag_Td), 27);
  EXPECT_EQ(bits(false, Html_Tag_Tr), 29);
  EXPECT_EQ(bits(true, Html_Tag_Td), 43);
  EXPECT_EQ(bits(false, Html_Tag_B), 0);
  EXPECT_TRUE(Html_TagGroup_closes(m, false, Html_Tag_P, Html_Tag_P));
  EXPECT_FALSE(Html_TagGroup_closes(m, true, Html_Tag_P, Html_Tag_Div));
  // An end tag of one heading level closes a heading of another, while the end of a P leaves an
  // open DIV alone.
  EXPECT_TRUE(Html_TagGroup_closes(m, true, Html_Tag_H2, Html_Tag_H1));
  EXPECT_TRUE(Html_TagGroup_closes(m, true, Html_Tag_FramesRow + 7, Html_Tag_FramesRow));  // FRAMESET
  int total = 0;
  for (int32_t r = 0; r < Html_TagRows; r++) total += bits(false, r) + bits(true, r);
  // Each pair sets a bit of its own, so a pair that was lost or fell on another's bit would lower
  // the sum.
  EXPECT_EQ(total, 160 + 470);  // every pair of the two tables, none lost
  Html_destroyTagGroupLookUp(m);
}

}  // namespace
