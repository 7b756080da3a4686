// The timing tree's descriptors, the walker (paths, skip and stop codes, growth failure, threads) and the
// release of hand-built trees.
#include "animtiming/timing_tree.h"

#include "pal/mem.h"
#include "pal/memfault.h"
#include "pal/ustr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Checks the descriptor tables, the walker and the release against a small tree built by hand. The
// helpers allocate zeroed nodes, append list items and set the mask bits that make members visible
// to the walker; buildTree combines them into the tree that the TimingTree fixture creates and
// destroys for each test. Walk tests pass a Recorder through the callbacks, which logs the events
// and can answer one chosen event with a code. Release tests log the order of frees or compare the
// live byte count before and after.
template <typename T>
T *make() {
  return static_cast<T *>(Pal_Mem_calloc(1, sizeof(T)));
}

// Appends one item to a list, the array reallocated to exactly count + 1 items.
template <typename T>
T *append(Pptx_List *list, uint64_t *listMask) {
  // The walker steps through items by this stride, so it has to match the element type.
  list->stride = sizeof(T);
  // The array may move here, so an item pointer from an earlier append to the same list is no
  // longer valid.
  void *grown = Pal_Mem_realloc(list->items, (list->count + 1) * sizeof(T));
  list->items = grown;
  // The count is raised after use, so the new item sits at the old count: the first append writes
  // index 0 and leaves a count of 1.
  T *item = static_cast<T *>(grown) + list->count++;
  // Memory gained through realloc is not cleared, and a stray mask would make the walker follow
  // garbage pointers.
  std::memset(item, 0, sizeof(T));
  *listMask |= 1;
  return item;
}

// The mask bit for the member at index i of a descriptor table.
uint64_t bit(int i) { return uint64_t{1} << i; }

// A time-node list item holding a new par node with the given id.
Pptx_CT_TLTimeNodeParallel *appendPar(Pptx_CT_TimeNodeList *list, uint32_t id) {
  auto *item = append<Pptx_CT_TimeNodeList_Choice>(&list->num_choice, &list->mask);
  // Bit 0 selects the par alternative. The alternatives share one pointer slot, so the bit is what
  // tells the walker the type of the child.
  item->mask = bit(0);
  item->data.par = make<Pptx_CT_TLTimeNodeParallel>();
  item->data.par->mask = bit(0);
  // Bit 6 marks the id as present in the common time node, which is embedded in the par and needs
  // no allocation.
  item->data.par->cTn.mask = bit(6);
  item->data.par->cTn.id = id;
  // The par is a block of its own, so this pointer stays valid when the list array moves later.
  return item->data.par;
}

// Bit 1 selects the seq alternative. The seq comes back with an empty mask, so the caller must set
// bits before the walker reports anything inside it.
Pptx_CT_TLTimeNodeSequence *appendSeq(Pptx_CT_TimeNodeList *list) {
  auto *item = append<Pptx_CT_TimeNodeList_Choice>(&list->num_choice, &list->mask);
  item->mask = bit(1);
  item->data.seq = make<Pptx_CT_TLTimeNodeSequence>();
  return item->data.seq;
}

// A child list of a common time node, allocated.
Pptx_CT_TimeNodeList *childList(Pptx_CT_TLCommonTimeNodeData *cTn) {
  // Added with an or, because the node may already have its id bit set. An assignment to the mask
  // after this call would hide the list again.
  cTn->mask |= bit(4);
  cTn->childTnLst = make<Pptx_CT_TimeNodeList>();
  return cTn->childTnLst;
}

// The tree: root tnLst {par id 1 {childTnLst {seq {cTn id 2, a string, nextCondLst of two conditions,
// childTnLst {set with attrNameLst {"style.visibility", null}, to strVal "visible"}}}, par id 3}}.
PptxAnimationTimingTree *buildTree() {
  // The root is allocated on its own because PptxAnimationTimingTree_destroy frees it as a block.
  auto *root = make<PptxAnimationTimingTree>();
  root->mask = bit(0);
  Pptx_CT_TLTimeNodeParallel *par = appendPar(&root->tnLst, 1);
  Pptx_CT_TLTimeNodeSequence *seq = appendSeq(childList(&par->cTn));
  // Bits 0, 2 and 3 are cTn, nextCondLst and concurrent. Bit 1, the prevCondLst, stays clear, so
  // the walk passes over it.
  seq->mask = bit(0) | bit(2) | bit(3);
  seq->concurrent = 1;
  // This assignment has to come before childList below, which adds bit 4 to the same mask.
  seq->cTn.mask = bit(6) | bit(20);
  seq->cTn.id = 2;
  // The strings are allocated copies, because the destroy callback frees each one.
  seq->cTn.tmFilter = Ustring_strdup("0,0; 1,1");
  for (int i = 0; i < 2; i++) {
    auto *cond = append<Pptx_CT_TLTimeCondition>(&seq->nextCondLst.num_cond, &seq->nextCondLst.mask);
    cond->mask = bit(3);
    // The two conditions get events 0 and 1, so the second has to be found exactly one stride
    // after the first.
    cond->evt = static_cast<uint32_t>(i);
  }
  Pptx_CT_TimeNodeList *seqChildren = childList(&seq->cTn);
  auto *item = append<Pptx_CT_TimeNodeList_Choice>(&seqChildren->num_choice, &seqChildren->mask);
  // Bit 10 selects the set alternative of the same shared pointer slot.
  item->mask = bit(10);
  item->data.set = make<Pptx_CT_TLSetBehavior>();
  Pptx_CT_TLSetBehavior *set = item->data.set;
  set->mask = bit(0) | bit(1);
  set->cBhvr.mask = bit(0) | bit(2);
  // This common time node is reached through a pointer, unlike those inside par and seq, so it is
  // freed as a node of its own.
  set->cBhvr.cTn = make<Pptx_CT_TLCommonTimeNodeData>();
  // The id, dur and fill are present. The id is never assigned and stays 0, but its bit is set, so
  // the walk still reports it.
  set->cBhvr.cTn->mask = bit(6) | bit(10) | bit(18);
  // State 1 is what the parsers store for "indefinite".
  set->cBhvr.cTn->dur = Pptx_Time{1, 0};
  set->cBhvr.cTn->fill = 2;
  *append<char *>(&set->cBhvr.attrNameLst.num_attrName, &set->cBhvr.attrNameLst.mask) =
      Ustring_strdup("style.visibility");
  append<char *>(&set->cBhvr.attrNameLst.num_attrName, &set->cBhvr.attrNameLst.mask);  // an empty p:attrName
  set->to.mask = bit(3);
  set->to.data.strVal.mask = bit(0);
  set->to.data.strVal.val = Ustring_strdup("visible");
  appendPar(&root->tnLst, 3);
  return root;
}

// One callback as it was seen. The value pointer refers into the tree, so it is usable only while
// the tree lives.
struct Event {
  std::string what;  // "pre", "post" or "attr"
  std::string name;  // the member's name
  uint64_t depth;
  const void *type;
  void *value;
};

// Entry i of paths belongs to entry i of events. Without answerWhat set, each callback is answered
// with 0 and the walk runs to its end.
struct Recorder {
  std::vector<Event> events;
  std::vector<std::vector<Xsdr_Walk_PathEntry>> paths;
  // The code answered for an event: what and member name to match, and at which occurrence.
  std::string answerWhat;
  std::string answerName;
  long answer = 0;
  int answerAt = 0;
  // Counts only events that match both strings, starting at 0, so an answerAt of 1 picks the
  // second match.
  int seen = 0;
};

// Shared by the three callbacks, which differ only in the word they pass for what.
long record(const char *what, const Xsdr_Walk_PathEntry *path, uint64_t depth, const void *type,
            const Pptx_ElemChild *member, void *value, void *data) {
  auto *r = static_cast<Recorder *>(data);
  r->events.push_back(Event{what, member->name != nullptr ? member->name : "", depth, type, value});
  // Copied because the walker moves the array when it grows and frees it when the walk returns.
  r->paths.emplace_back(path, path + depth);
  // The event is logged before the answer is given, so the event that ends a walk is the last one
  // in the log. The increment comes last in the condition and runs only for matches.
  if (r->answerWhat == what && r->answerName == member->name && r->seen++ == r->answerAt) return r->answer;
  return 0;
}

long recPre(const Xsdr_Walk_PathEntry *p, uint64_t d, const void *t, const Pptx_ElemChild *m, void *v, void *u) {
  return record("pre", p, d, t, m, v, u);
}
long recPost(const Xsdr_Walk_PathEntry *p, uint64_t d, const void *t, const Pptx_ElemChild *m, void *v, void *u) {
  return record("post", p, d, t, m, v, u);
}
long recAttr(const Xsdr_Walk_PathEntry *p, uint64_t d, const void *t, const Pptx_ElemChild *m, void *v, void *u) {
  return record("attr", p, d, t, m, v, u);
}

// The order of the fields is elem_pre, elem_post, attr.
const Xsdr_Walk_Callbacks kRecord = {recPre, recPost, recAttr};

int count(const Recorder &r, const std::string &what, const std::string &name) {
  int n = 0;
  // The comparison yields 0 or 1, which is added to the total.
  for (const Event &e : r.events) n += e.what == what && e.name == name;
  return n;
}

// Each test gets a fresh tree. A test that releases the tree itself must set the pointer to null,
// which the destroy call in TearDown accepts.
class TimingTree : public ::testing::Test {
 protected:
  void SetUp() override { tree = buildTree(); }
  void TearDown() override { PptxAnimationTimingTree_destroy(tree); }
  PptxAnimationTimingTree *tree = nullptr;
};

TEST(TimingDescriptors, CommonTimeNodeDataHas31SlotsWithTwoEmpty) {
  const Pptx_ElemType &t = Pptx_ElemType_CT_TLCommonTimeNodeData;
  ASSERT_EQ(t.count, 31u);
  EXPECT_EQ(t.members, Pptx_ElemChild_CT_TLCommonTimeNodeData);
  EXPECT_STREQ(t.members[28].name, "nodePh");
  // The unused slots still count towards the 31, and they have to be fully zero.
  for (int i : {29, 30}) {
    EXPECT_EQ(t.members[i].name, nullptr);
    EXPECT_EQ(t.members[i].kind, 0u);
    EXPECT_EQ(t.members[i].type, nullptr);
    EXPECT_EQ(t.members[i].offset, 0u);
  }
}

TEST(TimingDescriptors, MembersNameTheirTypesByIdentityAndPlaceTheirFields) {
  struct Case {
    const Pptx_ElemType *type;
    int index;
    const char *name;
    uint32_t kind;
    const void *memberType;
    uint64_t offset;
  };
  // The kinds are written as numbers: 0 is an attribute, 1 an attribute list, 2 an inline child, 3
  // a pointer and 4 an element list. Types are compared by address, as destroy_cb_attr does.
  const Case cases[] = {
      {&Pptx_ElemType_CT_SlideTiming, 0, "tnLst", 2, &Pptx_ElemType_CT_TimeNodeList,
       offsetof(Pptx_CT_SlideTiming, tnLst)},
      {&Pptx_ElemType_CT_TimeNodeList, 0, "num_choice", 4, &Pptx_ElemType_CT_TimeNodeList_Choice, 8},
      {&Pptx_ElemType_CT_TimeNodeList_Choice, 12, "data.video", 3, &Pptx_ElemType_CT_TLMediaNodeVideo, 8},
      {&Pptx_ElemType_CT_TLCommonTimeNodeData, 4, "childTnLst", 3, &Pptx_ElemType_CT_TimeNodeList,
       offsetof(Pptx_CT_TLCommonTimeNodeData, childTnLst)},
      {&Pptx_ElemType_CT_TLCommonTimeNodeData, 10, "dur", 0, &Pptx_AttrType_ST_TLTime,
       offsetof(Pptx_CT_TLCommonTimeNodeData, dur)},
      {&Pptx_ElemType_CT_TLCommonTimeNodeData, 18, "fill", 0, &Pptx_AttrType_ST_TLTimeNodeFillType,
       offsetof(Pptx_CT_TLCommonTimeNodeData, fill)},
      {&Pptx_ElemType_CT_TLBehaviorAttributeNameList, 0, "num_attrName", 1, &Pptx_AttrType_string, 8},
      {&Pptx_ElemType_CT_TLShapeTargetElement, 5, "spid", 0, &Pptx_AttrType_ST_ShapeID, 8},
      {&Pptx_ElemType_CT_TLShapeTargetElement, 4, "data.txEl", 2, &Pptx_ElemType_CT_TLTextTargetElement,
       offsetof(Pptx_CT_TLShapeTargetElement, data)},
      {&Pptx_ElemType_CT_TLIterateIntervalTime, 0, "val", 0, &Pptx_AttrType_ST_TLTime, 0},
      {&Pptx_ElemType_CT_TLAnimVariantFloatVal, 0, "val", 0, &Pptx_AttrType_float, 0},
      {&Pptx_ElemType_AG_TLBuild, 2, "uiExpand", 0, &Pptx_AttrType_boolean, 8},
      {&Pptx_ElemType_CT_TLBuildDiagram, 1, "bld", 0, &Pptx_AttrType_ST_TLDiagramBuildType, 12},
      {&Pptx_ElemType_CT_TLOleBuildChart, 2, "animBg", 0, &Pptx_AttrType_boolean, 16},
      {&Pptx_ElemType_CT_TLAnimateColorBehavior, 3, "to", 0, &Pptx_AttrType_CT_Color,
       offsetof(Pptx_CT_TLAnimateColorBehavior, to)},
      {&Pptx_ElemType_CT_BuildList_Choice, 0, "data.bldP", 2, &Pptx_ElemType_CT_TLBuildParagraph, 8},
      {&Pptx_ElemType_CT_TLGraphicalObjectBuild, 1, "data.bldSub", 0,
       &Pptx_AttrType_CT_AnimationGraphicalObjectBuildProperties, 8},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.type->name) + "." + c.name);
    const Pptx_ElemChild &m = c.type->members[c.index];
    EXPECT_STREQ(m.name, c.name);
    EXPECT_EQ(m.kind, c.kind);
    EXPECT_EQ(m.type, c.memberType);
    EXPECT_EQ(m.offset, c.offset);
  }
  EXPECT_STREQ(Pptx_ElemType_CT_SlideTiming.name, "CT_SlideTiming");
  EXPECT_STREQ(Pptx_AttrType_string.name, "string");
  // All thirteen pointer alternatives share the one slot after the mask.
  for (uint64_t i = 0; i < Pptx_ElemType_CT_TimeNodeList_Choice.count; i++)
    EXPECT_EQ(Pptx_ElemType_CT_TimeNodeList_Choice.members[i].offset, 8u);
}

TEST(TimingWalk, NullNodeEmptyMaskOrTypeWithoutMembersCallsNothing) {
  Recorder r;
  EXPECT_EQ(Xsdr_Walk_from(nullptr, &Pptx_ElemType_CT_SlideTiming, &kRecord, &r), 0);
  // The set bit in tnLst must have no effect, because the walk ends at the zero mask of the root.
  PptxAnimationTimingTree empty{};
  empty.tnLst.mask = 1;  // below a root whose own mask is 0
  EXPECT_EQ(Xsdr_Walk_from(&empty, &Pptx_ElemType_CT_SlideTiming, &kRecord, &r), 0);
  const Pptx_ElemType memberless = {"memberless", nullptr, 0};
  // A mask with all bits set shows that the member count of 0 alone stops the walk.
  uint64_t node = ~uint64_t{0};
  EXPECT_EQ(Xsdr_Walk_from(&node, &memberless, &kRecord, &r), 0);
  EXPECT_TRUE(r.events.empty());
}

// The three entries are the start node, the tnLst member and the list inside it. The item itself
// adds none.
TEST_F(TimingTree, ItemsOfATimeNodeListSeeAPathOfDepthThree) {
  Recorder r;
  ASSERT_EQ(Xsdr_Walk_from(tree, &Pptx_ElemType_CT_SlideTiming, &kRecord, &r), 0);
  int items = 0;
  for (size_t i = 0; i < r.events.size(); i++) {
    const Event &e = r.events[i];
    if (e.what != "pre" || e.name != "data.par" || e.depth != 3) continue;
    const std::vector<Xsdr_Walk_PathEntry> &path = r.paths[i];
    EXPECT_EQ(path[0].member, nullptr);
    EXPECT_EQ(path[0].node, tree);
    EXPECT_EQ(path[1].member, &Pptx_ElemChild_CT_SlideTiming[0]);
    EXPECT_EQ(path[1].node, &tree->tnLst);
    EXPECT_EQ(path[2].member, &Pptx_ElemChild_CT_TimeNodeList[0]);
    EXPECT_EQ(path[2].node, &tree->tnLst.num_choice);
    EXPECT_EQ(e.type, &Pptx_ElemType_CT_TLTimeNodeParallel);
    // The counter doubles as the index into the list, so this also checks that the items come in
    // order.
    EXPECT_EQ(e.value, static_cast<Pptx_CT_TimeNodeList_Choice *>(tree->tnLst.num_choice.items)[items].data.par);
    items++;
  }
  EXPECT_EQ(items, 2);
  // The element callbacks of the root's own member see only the start entry.
  ASSERT_FALSE(r.events.empty());
  EXPECT_EQ(r.events.front().what, "pre");
  EXPECT_EQ(r.events.front().name, "tnLst");
  EXPECT_EQ(r.events.front().depth, 1u);
}

// Counts come from the shape of buildTree: four common time nodes, each with an id bit, two
// conditions and two attribute names.
TEST_F(TimingTree, WalkReportsEveryPresentMemberOnceInTableOrder) {
  Recorder r;
  ASSERT_EQ(Xsdr_Walk_from(tree, &Pptx_ElemType_CT_SlideTiming, &kRecord, &r), 0);
  // Two par and the seq embed their cTn; the set's behaviour points at one.
  EXPECT_EQ(count(r, "pre", "cTn"), 4);
  EXPECT_EQ(count(r, "post", "cTn"), 4);
  EXPECT_EQ(count(r, "attr", "id"), 4);
  EXPECT_EQ(count(r, "attr", "evt"), 2);  // two conditions one stride apart
  EXPECT_EQ(count(r, "attr", "num_attrName"), 2);
  // A member whose bit is clear must not be reported, although its descriptor exists.
  EXPECT_EQ(count(r, "attr", "nodePh"), 0);
  // The null item of the name list is handed over as a pointer to a null pointer.
  int nulls = 0;
  for (const Event &e : r.events)
    if (e.name == "num_attrName" && *static_cast<char **>(e.value) == nullptr) nulls++;
  EXPECT_EQ(nulls, 1);
  for (const Event &e : r.events) {
    if (e.name == "dur") {
      EXPECT_EQ(static_cast<Pptx_Time *>(e.value)->state, 1u);
    }
    if (e.name == "val" && e.type == &Pptx_AttrType_string) {
      EXPECT_STREQ(*static_cast<char **>(e.value), "visible");
    }
  }
  // Members come in table order: within the seq, its cTn before nextCondLst before concurrent.
  std::vector<std::string> seqOrder;
  bool inSeq = false;
  for (const Event &e : r.events) {
    if (e.what == "pre" && e.name == "data.seq") inSeq = true;
    if (e.what == "post" && e.name == "data.seq") inSeq = false;
    // Members of the seq see depth 8: start, tnLst, its list, par, cTn, childTnLst, its list and
    // seq. Deeper events are left out by this test, and the post events would only repeat the
    // names.
    if (inSeq && e.depth == 8 && e.what != "post") seqOrder.push_back(e.what + ":" + e.name);
  }
  EXPECT_EQ(seqOrder, (std::vector<std::string>{"pre:cTn", "pre:nextCondLst", "attr:concurrent"}));
}

TEST_F(TimingTree, SkippingACommonTimeNodeReportsNoneOfItsMembersButItsPost) {
  Recorder r;
  r.answerWhat = "pre";
  r.answerName = "cTn";
  r.answer = Xsdr_Walk_SkipChildren;
  r.answerAt = 1;  // the seq's
  ASSERT_EQ(Xsdr_Walk_from(tree, &Pptx_ElemType_CT_SlideTiming, &kRecord, &r), 0);
  // The ids of the two par remain. The seq's own id is skipped, and so is that of the set below
  // it.
  EXPECT_EQ(count(r, "attr", "id"), 2);
  EXPECT_EQ(count(r, "attr", "tmFilter"), 0);
  EXPECT_EQ(count(r, "pre", "data.set"), 0);
  // The skipped node still gets its post; the fourth one, inside the set, is never reached.
  EXPECT_EQ(count(r, "post", "cTn"), 3);
  // The walk goes on with the next member of the seq and then the second par.
  EXPECT_EQ(count(r, "attr", "evt"), 2);
  EXPECT_EQ(count(r, "attr", "concurrent"), 1);
  EXPECT_EQ(r.events.back().what, "post");
  EXPECT_EQ(r.events.back().name, "tnLst");
}

TEST_F(TimingTree, StopAtAnyDepthEndsTheWalkWithSuccess) {
  struct Case {
    const char *what;
    const char *name;
    int at;
  };
  // The cases cover the three callbacks and list items past the first. The fourth post of cTn
  // belongs to the last par, as inner nodes finish before outer ones.
  for (Case c : {Case{"pre", "tnLst", 0}, Case{"pre", "data.seq", 0}, Case{"attr", "evt", 1},
                 Case{"attr", "num_attrName", 1}, Case{"post", "cTn", 3}}) {
    SCOPED_TRACE(std::string(c.what) + " " + c.name);
    Recorder r;
    r.answerWhat = c.what;
    r.answerName = c.name;
    r.answer = Xsdr_Walk_Stop;
    r.answerAt = c.at;
    EXPECT_EQ(Xsdr_Walk_from(tree, &Pptx_ElemType_CT_SlideTiming, &kRecord, &r), 0);
    // No event may follow the one that answered with the stop code.
    EXPECT_EQ(r.events.back().what, c.what);
    EXPECT_EQ(r.events.back().name, c.name);
  }
}

TEST_F(TimingTree, OtherCodesEndTheWalkAndComeBack) {
  struct Case {
    const char *what;
    const char *name;
    long code;
  };
  // A skip answered by elem_post or attr is such another code.
  for (Case c : {Case{"pre", "cTn", 7}, Case{"attr", "evt", Xsdr_Walk_SkipChildren},
                 Case{"post", "data.par", Xsdr_Walk_SkipChildren}}) {
    SCOPED_TRACE(std::string(c.what) + " " + c.name);
    Recorder r;
    r.answerWhat = c.what;
    r.answerName = c.name;
    r.answer = c.code;
    // Unlike the stop code, these are not turned into 0.
    EXPECT_EQ(Xsdr_Walk_from(tree, &Pptx_ElemType_CT_SlideTiming, &kRecord, &r), c.code);
    EXPECT_EQ(r.events.back().name, c.name);
  }
}

TEST_F(TimingTree, FailedPathAllocationOrGrowthGivesOne) {
  // The walk's allocations: its state, the path of four entries, then the doublings to 8 and 16 entries (the
  // tree is 14 entries deep).
  for (uint64_t n = 1; n <= 4; n++) {
    SCOPED_TRACE(n);
    Recorder r;
    Pal_MemFault_arm(n);
    long err = Xsdr_Walk_from(tree, &Pptx_ElemType_CT_SlideTiming, &kRecord, &r);
    uint64_t made = Pal_MemFault_disarm();
    // Confirms that the walk got as far as the allocation meant to fail; otherwise the round would
    // test nothing.
    ASSERT_GE(made, n);
    EXPECT_EQ(err, 1);
  }
  Recorder r;
  // One more than the walk needs, so nothing fails, and the count of 4 confirms the list of
  // allocations above.
  Pal_MemFault_arm(5);
  EXPECT_EQ(Xsdr_Walk_from(tree, &Pptx_ElemType_CT_SlideTiming, &kRecord, &r), 0);
  EXPECT_EQ(Pal_MemFault_disarm(), 4u);
}

TEST_F(TimingTree, WalksOfOneTreeRunOnSeveralThreadsAtOnce) {
  Recorder alone;
  // A walk on a single thread supplies the expected number of events.
  ASSERT_EQ(Xsdr_Walk_from(tree, &Pptx_ElemType_CT_SlideTiming, &kRecord, &alone), 0);
  std::atomic<int> differing{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; t++) {
    threads.emplace_back([&] {
      for (int i = 0; i < 50; i++) {
        // Each walk has its own recorder, and the tree is only read, so the threads need no lock.
        // Only the atomic counter is shared for writing.
        Recorder r;
        if (Xsdr_Walk_from(tree, &Pptx_ElemType_CT_SlideTiming, &kRecord, &r) != 0 ||
            r.events.size() != alone.events.size())
          differing++;
      }
    });
  }
  // The threads capture locals by reference, so all must finish before those go out of scope.
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(differing.load(), 0);
}

// Release order: what elem_post receives, with the attributes the release reports.
struct ReleaseLog {
  std::vector<std::string> events;
};

long logPost(const Xsdr_Walk_PathEntry *path, uint64_t depth, const void *, const Pptx_ElemChild *member, void *value,
             void *data) {
  // A release keeps no path, so the callbacks must cope with a null pointer and a depth of 0.
  EXPECT_EQ(path, nullptr);
  EXPECT_EQ(depth, 0u);
  static_cast<ReleaseLog *>(data)->events.push_back(std::string("post:") + member->name);
  // The real callback still does the freeing, so the log observes an actual release. The name is
  // recorded first.
  return destroy_cb_elem_post(path, depth, nullptr, member, value, nullptr);
}

long logAttr(const Xsdr_Walk_PathEntry *path, uint64_t depth, const void *type, const Pptx_ElemChild *member,
             void *value, void *data) {
  static_cast<ReleaseLog *>(data)->events.push_back(std::string("attr:") + member->name);
  return destroy_cb_attr(path, depth, type, member, value, nullptr);
}

// Children come before the nodes that hold them. The only "post:cTn" comes from the set, because
// the embedded common time nodes get no callback in a release.
TEST_F(TimingTree, ReleaseFreesPointedNodesAfterTheirContents) {
  ReleaseLog log;
  const Xsdr_Walk_Callbacks release = {nullptr, logPost, logAttr};
  ASSERT_EQ(Xsdr_Walk_free(tree, &Pptx_ElemType_CT_SlideTiming, &release, &log), 0);
  std::vector<std::string> pointed;
  for (const std::string &e : log.events)
    if (e.rfind("post:", 0) == 0) pointed.push_back(e);
  EXPECT_EQ(pointed, (std::vector<std::string>{"post:cTn", "post:data.set", "post:childTnLst", "post:data.seq",
                                               "post:childTnLst", "post:data.par", "post:data.par"}));
  // The set's strings went through attr before the set itself was freed.
  auto at = [&](const std::string &s) {
    // A missing event yields the index past the end, so the comparison below also fails when the
    // attribute was never reported.
    return std::find(log.events.begin(), log.events.end(), s) - log.events.begin();
  };
  EXPECT_LT(at("attr:num_attrName"), at("post:data.set"));
  // Xsdr_Walk_free leaves the start node to its caller. The null pointer then keeps TearDown from
  // releasing the tree again.
  Pal_Mem_free(tree);
  tree = nullptr;
}

TEST(TimingRelease, DestroyGivesBackEveryByteOfANestedTree) {
  // Taken before the tree is built, so the final comparison covers nodes, list arrays and strings
  // alike.
  uint64_t before = Pal_MemFault_liveBytes();
  PptxAnimationTimingTree *tree = buildTree();
  // More nesting: the second par holds a seq whose list is allocated but empty.
  auto *second = static_cast<Pptx_CT_TimeNodeList_Choice *>(tree->tnLst.num_choice.items)[1].data.par;
  Pptx_CT_TimeNodeList *list = childList(&second->cTn);
  Pptx_CT_TLTimeNodeSequence *seq = appendSeq(list);
  // Bit 1 is prevCondLst, which buildTree leaves out, so this adds a list the common tree does not
  // cover.
  seq->mask = bit(1);
  seq->prevCondLst.mask = 1;
  seq->prevCondLst.num_cond.stride = sizeof(Pptx_CT_TLTimeCondition);
  seq->prevCondLst.num_cond.items = Pal_Mem_malloc(16);  // a list of count 0 still owns its array
  EXPECT_GT(Pal_MemFault_liveBytes(), before);
  PptxAnimationTimingTree_destroy(tree);
  EXPECT_EQ(Pal_MemFault_liveBytes(), before);
}

// A member hidden by a zero mask is not followed, so what it points to stays with whoever
// allocated it.
TEST(TimingRelease, RootWithEmptyMaskFreesOnlyTheRoot) {
  auto *root = make<PptxAnimationTimingTree>();
  void *block = Pal_Mem_malloc(64);
  root->tnLst.mask = 1;
  root->tnLst.num_choice.items = block;
  uint64_t before = Pal_MemFault_liveBytes();
  PptxAnimationTimingTree_destroy(root);
  uint64_t after = Pal_MemFault_liveBytes();
  EXPECT_LT(after, before);
  Pal_Mem_free(block);
  // The second drop shows that the block was still allocated after the root had gone.
  EXPECT_LT(Pal_MemFault_liveBytes(), after);
  PptxAnimationTimingTree_destroy(nullptr);
}

// The same list is released twice. The first pass has no attr callback and must leave the array in
// place; the second has one, frees the array and clears the pointer.
TEST(TimingRelease, AttributeListsWithoutAttrCallbackAreLeftWhole) {
  Pptx_CT_TLBehaviorAttributeNameList names{};
  *append<char *>(&names.num_attrName, &names.mask) = nullptr;
  const Xsdr_Walk_Callbacks none = {nullptr, nullptr, nullptr};
  EXPECT_EQ(Xsdr_Walk_free(&names, &Pptx_ElemType_CT_TLBehaviorAttributeNameList, &none, nullptr), 0);
  EXPECT_NE(names.num_attrName.items, nullptr);
  const Xsdr_Walk_Callbacks withAttr = {nullptr, nullptr, destroy_cb_attr};
  EXPECT_EQ(Xsdr_Walk_free(&names, &Pptx_ElemType_CT_TLBehaviorAttributeNameList, &withAttr, nullptr), 0);
  EXPECT_EQ(names.num_attrName.items, nullptr);
}

}  // namespace
