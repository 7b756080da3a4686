// The DOM: tree operations, the three walks (order, pruning, freeing while walking, depth) and the
// concatenating visitor.
#include "xml/xml_dom.h"

#include "pal/mem.h"
#include "pal/ustr.h"

#include <gtest/gtest.h>

#include <cstring>

#include <string>
#include <vector>

namespace {

// Builds small trees by hand and checks their links, the order in which the walks visit them, and
// who frees what. The helpers allocate zeroed nodes with copies of their strings; appending one to
// a tree makes it part of what the destroy walk frees. Dom owns a document and destroys all that
// is still attached to it when it goes out of scope, so a node taken out of the tree must be
// destroyed by the test itself. Trace and its two callbacks record visited names and can return a
// non-zero result at a chosen node. The arena tests put nodes in memory that the arena frees as a
// whole, after the destroy walk has run.
Xml_Dom_Node *element(Xml_Dom_Node *doc, const char16_t *name) {
  auto *e = static_cast<Xml_Dom_Element *>(Pal_Mem_calloc(1, sizeof(Xml_Dom_Element)));
  EXPECT_EQ(Xml_Dom_Element_create(doc, e, ustrdup(name), nullptr, nullptr), 0);
  return &e->node;
}

// Returns the node embedded in the text record. Tests cast that pointer back to Xml_Dom_Text,
// which relies on the node sitting at the very start of the record.
Xml_Dom_Node *text(Xml_Dom_Node *doc, const char16_t *s) {
  auto *t = static_cast<Xml_Dom_Text *>(Pal_Mem_calloc(1, sizeof(Xml_Dom_Text)));
  EXPECT_EQ(Xml_Dom_Text_create(doc, t, ustrdup(s), ustrlen(s)), 0);
  return &t->node;
}

// Keeps the low byte of each unit, so it is right for the ASCII names used here and not for wider
// characters. Null gives an empty string.
std::string narrow(const char16_t *s) {
  std::string out;
  for (; s != nullptr && *s != 0; ++s) out += static_cast<char>(*s);
  return out;
}

struct Dom {
  Xml_Dom_Node *doc;
  Dom() {
    auto *d = static_cast<Xml_Dom_Document *>(Pal_Mem_calloc(1, sizeof(Xml_Dom_Document)));
    Xml_Dom_Document_create(nullptr, d, 1, 1);
    doc = &d->node;
  }
  // The destroy walk sets the pointer it is given to null. A test that has destroyed the document
  // through dom.doc therefore leaves nothing to do here.
  ~Dom() {
    if (doc != nullptr) Xml_Dom_Node_reversevisit(&doc, nullptr, Xml_Dom_Node_Visitor_destroy);
  }
  // doc > r > (a > (a1, a2), b, c > c1)
  Xml_Dom_Node *sample() {
    Xml_Dom_Node *r = element(doc, u"r");
    Xml_Dom_Node_appendChild(doc, r);
    Xml_Dom_Node *a = element(doc, u"a"), *b = element(doc, u"b"), *c = element(doc, u"c");
    Xml_Dom_Node_appendChild(r, a);
    Xml_Dom_Node_appendChild(r, c);
    // c is attached before b, so this inserts between two existing siblings and has to mend the
    // links on both sides.
    Xml_Dom_Node_insertBefore(r, b, c);
    Xml_Dom_Node_appendChild(a, element(doc, u"a1"));
    Xml_Dom_Node_appendChild(a, element(doc, u"a2"));
    Xml_Dom_Node_appendChild(c, element(doc, u"c1"));
    return r;
  }
};

// An empty stopAt or closeFailAt matches no node of the sample, as all of them have names.
struct Trace {
  std::vector<std::string> names;
  std::string stopAt;
  std::string closeFailAt;
};

// The name is logged before it is compared, so the node that stops the walk is still in the trace.
// The 7 is an arbitrary non-zero value that the caller can recognise in the walk's result.
int64_t record(Xml_Dom_Node **slot, void *data) {
  auto *t = static_cast<Trace *>(data);
  std::string n = narrow(Xml_Dom_Node_getNameAsString(*slot));
  t->names.push_back(n);
  return n == t->stopAt ? 7 : 0;
}
// The slash tells closing entries from opening ones, and 9 tells a failure here from the 7 of
// record.
int64_t recordClose(Xml_Dom_Node **slot, void *data) {
  auto *t = static_cast<Trace *>(data);
  std::string n = narrow(Xml_Dom_Node_getNameAsString(*slot));
  t->names.push_back("/" + n);
  return n == t->closeFailAt ? 9 : 0;
}

TEST(XmlDom, WalkOrders) {
  Dom dom;
  Xml_Dom_Node *r = dom.sample();
  Trace pre;
  EXPECT_EQ(Xml_Dom_Node_visit(&r, &pre, record), 0);
  EXPECT_EQ(pre.names, (std::vector<std::string>{"r", "a", "a1", "a2", "b", "c", "c1"}));
  Trace post;
  // The exact mirror of the forward order: last child first, and a parent after all its
  // descendants. That is what lets the destroy visitor free a node without cutting off any still
  // to be visited.
  EXPECT_EQ(Xml_Dom_Node_reversevisit(&r, &post, record), 0);
  EXPECT_EQ(post.names, (std::vector<std::string>{"c1", "c", "b", "a2", "a1", "a", "r"}));
  Trace stopped{{}, "a1", ""};
  // A non-zero result ends the whole walk and is returned as it is; a2, b and c are never reached.
  EXPECT_EQ(Xml_Dom_Node_visit(&r, &stopped, record), 7);
  EXPECT_EQ(stopped.names, (std::vector<std::string>{"r", "a", "a1"}));
  Trace fromA;
  Xml_Dom_Node *a = r->firstChild;
  EXPECT_EQ(Xml_Dom_Node_visit(&a, &fromA, record), 0);
  EXPECT_EQ(fromA.names, (std::vector<std::string>{"a", "a1", "a2"}));  // never the start node's siblings
}

TEST(XmlDom, OpenCloseWalkPrunesButAlwaysCloses) {
  Dom dom;
  Xml_Dom_Node *r = dom.sample();
  Trace all;
  EXPECT_EQ(Xml_Dom_Node_openclosevisit(&r, &all, record, recordClose), 0);
  EXPECT_EQ(all.names, (std::vector<std::string>{"r", "a", "a1", "/a1", "a2", "/a2", "/a", "b", "/b", "c", "c1", "/c1",
                                                 "/c", "/r"}));
  // Opening a returns 7 and closing b returns 9, yet the walk returns 0: neither result travels
  // further than its own level. c is missing because it comes after b among r's children.
  Trace pruned{{}, "a", "b"};
  EXPECT_EQ(Xml_Dom_Node_openclosevisit(&r, &pruned, record, recordClose), 0);
  // a's open result prunes its children; b's close result ends r's children; r still closes.
  EXPECT_EQ(pruned.names, (std::vector<std::string>{"r", "a", "/a", "b", "/b", "/r"}));
  Trace root{{}, "", "r"};
  // The open callback may be null. The close result of the start node itself has no level above to
  // absorb it, so it becomes the result of the walk.
  EXPECT_EQ(Xml_Dom_Node_openclosevisit(&r, &root, nullptr, recordClose), 9);
}

TEST(XmlDom, TreeOperations) {
  Dom dom;
  Xml_Dom_Node *r = dom.sample();
  Xml_Dom_Node *a = r->firstChild, *b = a->nextSibling, *c = r->lastChild;
  EXPECT_EQ(b->previousSibling, a);
  Xml_Dom_Node *x = element(dom.doc, u"x");
  // The new child comes before the old one in the arguments. b is unlinked but not freed, so its
  // parent and sibling links must be null and the test has to destroy it.
  Xml_Dom_Node_replaceChild(r, x, b);
  EXPECT_EQ(a->nextSibling, x);
  EXPECT_EQ(x->nextSibling, c);
  EXPECT_EQ(b->parent, nullptr);
  EXPECT_EQ(b->nextSibling, nullptr);
  // Walking the detached b first shows that it stands as a tree of its own.
  Xml_Dom_Node_visit(&b, nullptr, [](Xml_Dom_Node **, void *) -> int64_t { return 0; });
  Xml_Dom_Node_reversevisit(&b, nullptr, Xml_Dom_Node_Visitor_destroy);
  EXPECT_EQ(b, nullptr);
  // a is taken out and put back before x, which moves the first-child link away and back again.
  Xml_Dom_Node_removeChild(r, a);
  EXPECT_EQ(r->firstChild, x);
  Xml_Dom_Node_insertBefore(r, a, x);
  EXPECT_EQ(r->firstChild, a);
  Xml_Dom_Node_removeChild(r, c);
  EXPECT_EQ(r->lastChild, x);
  // c was removed together with its child c1, so the destructor of Dom no longer reaches them.
  Xml_Dom_Node_reversevisit(&c, nullptr, Xml_Dom_Node_Visitor_destroy);
}

TEST(XmlDom, NamesValuesAndConcatenation) {
  Dom dom;
  Xml_Dom_Node *r = element(dom.doc, u"r");
  Xml_Dom_Node_appendChild(dom.doc, r);
  Xml_Dom_Node_appendChild(r, text(dom.doc, u"one "));
  auto *cm = static_cast<Xml_Dom_Comment *>(Pal_Mem_calloc(1, sizeof(Xml_Dom_Comment)));
  Xml_Dom_Comment_create(dom.doc, cm, ustrdup(u"two "));
  Xml_Dom_Node_appendChild(r, &cm->node);
  auto *pi = static_cast<Xml_Dom_ProcessingInstruction *>(Pal_Mem_calloc(1, sizeof(Xml_Dom_ProcessingInstruction)));
  Xml_Dom_ProcessingInstruction_create(dom.doc, pi, ustrdup(u"target"), ustrdup(u"data"));
  Xml_Dom_Node_appendChild(r, &pi->node);
  Xml_Dom_Node *t = text(dom.doc, u"three");
  ASSERT_EQ(Xml_Dom_Text_append(reinterpret_cast<Xml_Dom_Text *>(t), u"\u00e9\u4e2d", 2), 0);
  Xml_Dom_Node_appendChild(r, t);
  auto *attr = static_cast<Xml_Dom_Attribute *>(Pal_Mem_calloc(1, sizeof(Xml_Dom_Attribute)));
  Xml_Dom_Attribute_create(dom.doc, attr, ustrdup(u"id"), ustrdup(u"v"), 1);
  // Attributes are children of a separate holder node, not of the element, so a walk over the
  // element's children does not meet them.
  Xml_Dom_Node_appendChild(reinterpret_cast<Xml_Dom_Element *>(r)->attributes, &attr->node);

  EXPECT_EQ(narrow(Xml_Dom_Node_getNameAsString(r)), "r");
  EXPECT_EQ(narrow(Xml_Dom_Node_getNameAsString(dom.doc)), "#document");
  EXPECT_EQ(narrow(Xml_Dom_Node_getNameAsString(&cm->node)), "#comment");
  EXPECT_EQ(narrow(Xml_Dom_Node_getNameAsString(&pi->node)), "target");
  EXPECT_EQ(narrow(Xml_Dom_Node_getNameAsString(&attr->node)), "id");
  // The holder is a plain node, and its name reads "node".
  EXPECT_EQ(narrow(Xml_Dom_Node_getNameAsString(reinterpret_cast<Xml_Dom_Element *>(r)->attributes)), "node");
  // A processing instruction gives its target as its name but has no value, although it was
  // created with data.
  EXPECT_EQ(Xml_Dom_Node_getValue(&pi->node), nullptr);
  EXPECT_EQ(narrow(Xml_Dom_Node_getValue(&attr->node)), "v");
  // Five units of "three" and the two appended ones; the length counts UTF-16 units without the
  // terminator.
  EXPECT_EQ(reinterpret_cast<Xml_Dom_Text *>(t)->length, 7u);

  // Must start zeroed: the visitor grows the string from nothing as it goes. The buffer belongs to
  // the caller afterwards.
  Xml_Dom_Accumulator acc = {};
  EXPECT_EQ(Xml_Dom_Node_visit(&r, &acc, Xml_Dom_Node_Visitor_concatenate), 0);
  // The comment's "two " is part of the result. The instruction's "data" and the attribute's "v"
  // are not.
  EXPECT_EQ(std::u16string(acc.string, acc.length), u"one two three\u00e9\u4e2d");
  Pal_Mem_free(acc.string);
}

TEST(XmlDom, DeepTreesWalkAndFreeWithoutRecursion) {
  Dom dom;
  Xml_Dom_Node *parent = dom.doc;
  // Deep enough that a walk using one stack frame per level would risk overflowing the stack. The
  // destructor of Dom then takes the same chain apart with the reverse walk, so freeing is tried
  // at this depth too.
  constexpr int kDepth = 100000;
  for (int i = 0; i < kDepth; i++) {
    Xml_Dom_Node *e = element(dom.doc, u"e");
    Xml_Dom_Node_appendChild(parent, e);
    parent = e;
  }
  int64_t count = 0;
  auto counter = [](Xml_Dom_Node **, void *d) -> int64_t {
    ++*static_cast<int64_t *>(d);
    return 0;
  };
  EXPECT_EQ(Xml_Dom_Node_visit(&dom.doc, &count, counter), 0);
  // The elements and the document itself, 100,001 in all; the open and close walk below counts
  // each of them twice.
  EXPECT_EQ(count, kDepth + 1);
  count = 0;
  EXPECT_EQ(Xml_Dom_Node_openclosevisit(&dom.doc, &count, counter, counter), 0);
  EXPECT_EQ(count, 2 * (kDepth + 1));
}

// Nodes carved from an arena sit in one tree with nodes of their own: the destroy walk frees only what each
// node owns, and the arena frees the rest together (the sanitizer build catches a wrong free or a leak).
TEST(XmlDom, ArenaNodesBesideOwnNodes) {
  // Declared before dom, and finalised by hand after the destroy walk: the walk still reads nodes
  // that lie in the arena's memory.
  Xml_Dom_Arena arena;
  Xml_Dom_Arena_initialise(&arena, 0);
  Dom dom;
  auto *e = static_cast<Xml_Dom_Element *>(Xml_Dom_Arena_alloc(&arena, sizeof(Xml_Dom_Element)));
  auto *holder = static_cast<Xml_Dom_Node *>(Xml_Dom_Arena_alloc(&arena, sizeof(Xml_Dom_Node)));
  auto *name = static_cast<char16_t *>(Xml_Dom_Arena_alloc(&arena, 4 * sizeof(char16_t)));
  auto *t = static_cast<Xml_Dom_Text *>(Xml_Dom_Arena_alloc(&arena, sizeof(Xml_Dom_Text)));
  auto *units = static_cast<char16_t *>(Xml_Dom_Arena_alloc(&arena, 4 * sizeof(char16_t)));
  ASSERT_TRUE(e != nullptr && holder != nullptr && name != nullptr && t != nullptr && units != nullptr);
  // Four units are the three letters and the terminating zero.
  std::memcpy(name, u"arn", 4 * sizeof(char16_t));
  std::memcpy(units, u"abc", 4 * sizeof(char16_t));
  *e = {};
  *holder = {};
  *t = {};
  // Says that the node, its names and its data all belong to the arena. Without these flags the
  // destroy walk would hand arena memory to the ordinary free.
  constexpr uint32_t kAll = Xml_Dom_Storage_ArenaNode | Xml_Dom_Storage_ArenaNames | Xml_Dom_Storage_ArenaData;
  e->node.ownerDocument = dom.doc;
  e->node.kind = Xml_Dom_NodeType_Element;
  e->node.storage = kAll;
  // Both names point at one buffer, which is harmless since the arena owns it and the node frees
  // neither.
  e->node.name = e->node.localName = name;
  holder->kind = Xml_Dom_NodeType_Node;
  holder->storage = kAll;
  // The holder is reached through attributes and is not in the child list, so its parent has to be
  // set by hand.
  holder->parent = &e->node;
  e->attributes = holder;
  t->node.ownerDocument = dom.doc;
  t->node.kind = Xml_Dom_NodeType_Text;
  t->node.storage = kAll;
  t->text = units;
  // The length leaves out the terminator and the capacity includes it, so there is no room for
  // even one more unit.
  t->length = 3;
  t->capacity = 4;
  Xml_Dom_Node_appendChild(dom.doc, &e->node);
  Xml_Dom_Node_appendChild(&e->node, &t->node);
  // An own node under the arena's element, an own attribute in its holder.
  Xml_Dom_Node *own = element(dom.doc, u"own");
  Xml_Dom_Node_appendChild(&e->node, own);
  Xml_Dom_Node_appendChild(own, text(dom.doc, u"x"));
  auto *a = static_cast<Xml_Dom_Attribute *>(Pal_Mem_calloc(1, sizeof(Xml_Dom_Attribute)));
  Xml_Dom_Attribute_create(dom.doc, a, ustrdup(u"k"), ustrdup(u"v"), 0);
  Xml_Dom_Node_appendChild(holder, &a->node);

  // The arena's text cannot grow in place: it moves into a block of the node's own, which the walk frees.
  ASSERT_EQ(Xml_Dom_Text_append(t, u"defghijklmnopqrstuvwxyz", 23), 0);
  EXPECT_EQ(narrow(t->text), "abcdefghijklmnopqrstuvwxyz");
  EXPECT_EQ(t->length, 26u);
  // 3 + 23 units do not fit a capacity of 4, so the text was copied to a new block. The old units
  // are unchanged and still the arena's to free.
  EXPECT_EQ(narrow(units), "abc");
  EXPECT_EQ(narrow(Xml_Dom_Node_getNameAsString(&e->node)), "arn");

  // Has to come before the arena is finalised. It also nulls dom.doc, so the destructor does not
  // walk the tree again.
  Xml_Dom_Node_reversevisit(&dom.doc, nullptr, Xml_Dom_Node_Visitor_destroy);
  EXPECT_EQ(dom.doc, nullptr);
  Xml_Dom_Arena_finalise(&arena);
}

TEST(XmlDom, ArenaBlocksAndLimit) {
  Xml_Dom_Arena arena;
  Xml_Dom_Arena_initialise(&arena, 1 << 20);
  // Small requests share blocks and come back 8-byte aligned; a large one gets a block of its own without
  // losing the room of the current block.
  auto *first = static_cast<char *>(Xml_Dom_Arena_alloc(&arena, 3));
  auto *second = static_cast<char *>(Xml_Dom_Arena_alloc(&arena, 5));
  ASSERT_NE(first, nullptr);
  // The 3 bytes asked for first are rounded up to 8, and so are the 5 of the second request, which
  // puts the next small one at second + 8.
  EXPECT_EQ(second, first + 8);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(second) % 8, 0u);
  ASSERT_NE(Xml_Dom_Arena_alloc(&arena, 100000), nullptr);
  EXPECT_EQ(Xml_Dom_Arena_alloc(&arena, 8), second + 8);
  // Writes the 8 bytes just given out, so that a memory checker would notice if they were not
  // really part of the block.
  std::memset(second + 8, 0xAB, 8);
  // Past the limit nothing more is given, and what was given stays counted.
  uint64_t held = arena.held;
  // 2 << 20 is twice the limit set above. The refused request must leave the count untouched.
  EXPECT_EQ(Xml_Dom_Arena_alloc(&arena, 2 << 20), nullptr);
  EXPECT_EQ(arena.held, held);
  // The limit itself may be reached but not passed: one byte more than what is left is refused,
  // exactly what is left is accepted.
  EXPECT_FALSE(Xml_Dom_Arena_charge(&arena, (1 << 20) - held + 1));
  EXPECT_TRUE(Xml_Dom_Arena_charge(&arena, (1 << 20) - held));
  // Gives the charge back; otherwise the arena would stand at its limit and the small requests
  // below would fail.
  Xml_Dom_Arena_discharge(&arena, (1 << 20) - held);
  EXPECT_EQ(arena.held, held);
  // Many small requests fill many blocks; finalising frees them all and leaves an empty arena.
  for (int i = 0; i < 20000; ++i) ASSERT_NE(Xml_Dom_Arena_alloc(&arena, 24), nullptr);
  // The 20,000 requests of 24 bytes come to 480,000, which fits under the limit of 1,048,576
  // beside what was already held.
  Xml_Dom_Arena_finalise(&arena);
  EXPECT_EQ(arena.held, 0u);
  EXPECT_EQ(arena.blocks, nullptr);
  // A finalised arena can be used again without a new initialise, and then needs finalising again.
  ASSERT_NE(Xml_Dom_Arena_alloc(&arena, 16), nullptr);
  Xml_Dom_Arena_finalise(&arena);
  // Large arenas one after the other (their full-size blocks are kept and taken again), each block
  // written whole, then the kept blocks given back.
  Xml_Dom_Arena_initialise(&arena, 0);
  // 24 * 1024 pieces of 1,024 bytes make 24 MiB a round. Later rounds can get blocks that an
  // earlier one wrote to, and fill them with a different value.
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 24 * 1024; ++i) {
      auto *p = static_cast<char *>(Xml_Dom_Arena_alloc(&arena, 1024));
      ASSERT_NE(p, nullptr);
      std::memset(p, round, 1024);
    }
    Xml_Dom_Arena_finalise(&arena);
  }
  // Takes no arena: the kept blocks belong to none in particular and outlive the finalise, so they
  // need this separate call.
  Xml_Dom_Arena_releaseSpares();
}

TEST(XmlUtils, GetAttribute) {
  // Names and values alternate, and a null in the place of a name ends the list.
  const char *attrs[] = {"a", "1", "b", "2", "B", "3", nullptr};
  EXPECT_STREQ(Xml_Utils_getAttribute(attrs, "b"), "2");
  // Names are compared with regard to case, so "b" and "B" are two attributes. A missing name and
  // a null list both give null.
  EXPECT_STREQ(Xml_Utils_getAttribute(attrs, "B"), "3");
  EXPECT_EQ(Xml_Utils_getAttribute(attrs, "c"), nullptr);
  EXPECT_EQ(Xml_Utils_getAttribute(nullptr, "a"), nullptr);
}

}  // namespace
