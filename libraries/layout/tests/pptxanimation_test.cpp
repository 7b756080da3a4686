// Slide animations as command lists: small timing trees over a page of shape containers, built the way the
// importer leaves them, turned into the page's commands.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "display/displaycont.h"
#include "edr/groupdata.h"
#include "edr/primitives.h"
#include "layout/pptxanimation.h"
#include "layout/state.h"
#include "layout_fixture.h"
#include "layoutstore/container.h"
#include "layoutstore/pagestore.h"
#include "text/ustrdict.h"

namespace {

// The tests describe effects in small structs, turn them into the timing tree an importer would
// leave, lay the slide out and check the resulting page commands. mainSequence() calls
// effectNode() for an effect, which calls behaviourNode() and common() for its parts, and mark()
// records on the way which members are present. run() then attaches the tree to a group and calls
// prepare, recordShapeId and build in that order. The commands are read back by byte offset with
// i32() and f32(), since their contents differ by kind. The tree belongs to the fixture once it is
// passed to run().
constexpr double kPi = 3.14159265358979323846;

// Sets the presence bit of a named member. A node begins with a 64-bit mask in which bit i stands
// for entry i of the type's member table, so a value stored without its bit would not count as
// given. The mask is copied in and out because the node's type is not known here. An unknown name
// fails the test, which keeps a misspelling from passing as an absent member.
void mark(void *node, const Pptx_ElemType *type, const char *name) {
  for (uint64_t i = 0; i < type->count; i++) {
    const char *n = type->members[i].name;
    // Members of a choice are listed with a "data." prefix, which is dropped so that "set" finds
    // "data.set".
    if (std::strncmp(n, "data.", 5) == 0) n += 5;
    if (std::strcmp(n, name) != 0) continue;
    uint64_t m;
    std::memcpy(&m, node, sizeof m);
    // Bits set earlier are kept, so several members can be marked one after another.
    m |= uint64_t{1} << i;
    std::memcpy(node, &m, sizeof m);
    return;
  }
  ADD_FAILURE() << "no member " << name << " in " << type->name;
}

// Zeroed memory gives a node with no member marked and null pointers. It comes from Pal_Mem
// because the tree takes the node over and PptxAnimationTimingTree_destroy is its release. No
// constructor runs, so T has to be plain data.
template <typename T>
T *make() {
  return static_cast<T *>(Pal_Mem_calloc(1, sizeof(T)));
}

// The tree owns its strings, so a literal has to be copied to the heap before it is stored in a
// node.
char *copyText(const char *s) {
  auto *p = static_cast<char *>(Pal_Mem_malloc(std::strlen(s) + 1));
  std::strcpy(p, s);
  return p;
}

// Copies the items byte by byte into a new array, so the vector may go out of scope afterwards.
// Pointers inside the items are copied as they are and from then on belong to the list.
template <typename T>
void setList(Pptx_List &list, const std::vector<T> &items) {
  list.count = static_cast<uint32_t>(items.size());
  list.stride = sizeof(T);
  list.items = Pal_Mem_calloc(static_cast<uint32_t>(items.size()), sizeof(T));
  std::memcpy(list.items, items.data(), sizeof(T) * items.size());
}

const Pptx_ElemType *const kCtn = &Pptx_ElemType_CT_TLCommonTimeNodeData;

// Gives a time node a single start condition with a delay in milliseconds. Presence is marked at
// three levels: the list in the node, the array in the list and the delay in the condition.
void startDelay(Pptx_CT_TLCommonTimeNodeData *n, int32_t ms) {
  mark(n, kCtn, "stCondLst");
  mark(&n->stCondLst, &Pptx_ElemType_CT_TLTimeConditionList, "num_cond");
  Pptx_CT_TLTimeCondition c{};
  mark(&c, &Pptx_ElemType_CT_TLTimeCondition, "delay");
  // The first field is the state and the second the value; state 0 stands for a plain number.
  c.delay = {0, static_cast<uint32_t>(ms)};
  setList(n->stCondLst.num_cond, std::vector<Pptx_CT_TLTimeCondition>{c});
}

// One behaviour inside an effect. A negative duration or delay, or a null attribute, leaves that
// member out of the tree, while 0 is written as a real value. The rotation is read for "animRot"
// alone, and the filter and transition for "animEffect" alone.
struct Behaviour {
  const char *kind;  // "set", "animEffect", "animRot", "anim"
  int32_t duration = -1;
  int32_t delay = -1;
  const char *attribute = nullptr;
  int32_t rotationBy = INT_MIN;
  const char *filter = "fade";
  uint32_t transition = 0;
};

// One effect of the main sequence, with the behaviours it runs on its shape. The tests fill it by
// position, so the order of the fields matters. A delay or subtype of -1, or a repeat in state 2,
// leaves the attribute out.
struct Effect {
  int32_t preset;
  uint32_t presetClass;  // 0 entrance, 1 exit, 2 emphasis
  uint32_t nodeType;     // 0 click, 1 with, 2 after
  int32_t shape;
  std::vector<Behaviour> behaviours;
  int32_t delay = -1;
  int32_t subtype = -1;
  // State 0 carries a count in thousandths, so {0, 3000} is three times; {1, 0} is indefinite.
  Pptx_Time repeat{2, 0};  // state 2: none
  int32_t autoReverse = 0;
};

void common(Pptx_CT_TLCommonBehaviorData &c, int32_t shape, const Behaviour &b) {
  const Pptx_ElemType *t = &Pptx_ElemType_CT_TLCommonBehaviorData;
  mark(&c, t, "cTn");
  // The time node is created even when there is neither duration nor delay, so a behaviour without
  // timing still has one, with nothing marked in it.
  c.cTn = make<Pptx_CT_TLCommonTimeNodeData>();
  if (b.duration >= 0) {
    mark(c.cTn, kCtn, "dur");
    c.cTn->dur = {0, static_cast<uint32_t>(b.duration)};
  }
  if (b.delay >= 0) startDelay(c.cTn, b.delay);
  // The target is a chain of nested choices, and its mark is needed at each step down to the shape
  // id.
  mark(&c, t, "tgtEl");
  mark(&c.tgtEl, &Pptx_ElemType_CT_TLTimeTargetElement, "spTgt");
  mark(&c.tgtEl.data.spTgt, &Pptx_ElemType_CT_TLShapeTargetElement, "spid");
  c.tgtEl.data.spTgt.spid = static_cast<uint32_t>(shape);
  if (b.attribute != nullptr) {
    mark(&c, t, "attrNameLst");
    mark(&c.attrNameLst, &Pptx_ElemType_CT_TLBehaviorAttributeNameList, "num_attrName");
    setList(c.attrNameLst.num_attrName, std::vector<char *>{copyText(b.attribute)});
  }
}

// Builds the node for the behaviour's kind and wraps it in a choice. The bit marked in the choice
// names the pointer of the union that is in use, so it has to agree with the field assigned next
// to it. A kind that matches none of the names becomes an "anim".
Pptx_CT_TimeNodeList_Choice behaviourNode(int32_t shape, const Behaviour &b) {
  Pptx_CT_TimeNodeList_Choice ch{};
  const Pptx_ElemType *ct = &Pptx_ElemType_CT_TimeNodeList_Choice;
  if (std::strcmp(b.kind, "set") == 0) {
    auto *n = make<Pptx_CT_TLSetBehavior>();
    mark(n, &Pptx_ElemType_CT_TLSetBehavior, "cBhvr");
    // The description is const, so a copy takes the attribute: a "set" here makes the shape
    // visible, whatever attribute the caller gave.
    Behaviour v = b;
    v.attribute = "style.visibility";
    common(n->cBhvr, shape, v);
    mark(n, &Pptx_ElemType_CT_TLSetBehavior, "to");
    mark(&n->to, &Pptx_ElemType_CT_TLAnimVariant, "strVal");
    mark(&n->to.data.strVal, &Pptx_ElemType_CT_TLAnimVariantStringVal, "val");
    n->to.data.strVal.val = copyText("visible");
    mark(&ch, ct, "set");
    ch.data.set = n;
  } else if (std::strcmp(b.kind, "animEffect") == 0) {
    auto *n = make<Pptx_CT_TLAnimateEffectBehavior>();
    const Pptx_ElemType *t = &Pptx_ElemType_CT_TLAnimateEffectBehavior;
    mark(n, t, "cBhvr");
    common(n->cBhvr, shape, b);
    mark(n, t, "transition");
    n->transition = b.transition;
    mark(n, t, "filter");
    n->filter = copyText(b.filter);
    mark(&ch, ct, "animEffect");
    ch.data.animEffect = n;
  } else if (std::strcmp(b.kind, "animRot") == 0) {
    auto *n = make<Pptx_CT_TLAnimateRotationBehavior>();
    mark(n, &Pptx_ElemType_CT_TLAnimateRotationBehavior, "cBhvr");
    common(n->cBhvr, shape, b);
    mark(n, &Pptx_ElemType_CT_TLAnimateRotationBehavior, "by");
    n->by = b.rotationBy;
    mark(&ch, ct, "animRot");
    ch.data.animRot = n;
  } else {
    auto *n = make<Pptx_CT_TLAnimateBehavior>();
    mark(n, &Pptx_ElemType_CT_TLAnimateBehavior, "cBhvr");
    common(n->cBhvr, shape, b);
    mark(&ch, ct, "anim");
    ch.data.anim = n;
  }
  return ch;
}

// Wraps an effect in a parallel node: the preset, its class and its trigger go on the node's own
// timing, and the behaviours become its children. Delays of the effect and of a behaviour are thus
// stored on different nodes.
Pptx_CT_TimeNodeList_Choice effectNode(const Effect &e) {
  auto *par = make<Pptx_CT_TLTimeNodeParallel>();
  mark(par, &Pptx_ElemType_CT_TLTimeNodeParallel, "cTn");
  Pptx_CT_TLCommonTimeNodeData &n = par->cTn;
  mark(&n, kCtn, "presetID");
  n.presetID = e.preset;
  mark(&n, kCtn, "presetClass");
  n.presetClass = e.presetClass;
  mark(&n, kCtn, "nodeType");
  n.nodeType = e.nodeType;
  if (e.subtype >= 0) {
    mark(&n, kCtn, "presetSubtype");
    n.presetSubtype = e.subtype;
  }
  if (e.delay >= 0) startDelay(&n, e.delay);
  // An unmarked repeat count differs from one that is marked and holds a value, so state 2 writes
  // nothing.
  if (e.repeat.state != 2) {
    mark(&n, kCtn, "repeatCount");
    n.repeatCount = e.repeat;
  }
  if (e.autoReverse) {
    mark(&n, kCtn, "autoRev");
    n.autoRev = 1;
  }
  std::vector<Pptx_CT_TimeNodeList_Choice> children;
  // The children are gathered in a vector first, as setList() needs the final count to allocate.
  for (const Behaviour &b : e.behaviours) children.push_back(behaviourNode(e.shape, b));
  mark(&n, kCtn, "childTnLst");
  n.childTnLst = make<Pptx_CT_TimeNodeList>();
  mark(n.childTnLst, &Pptx_ElemType_CT_TimeNodeList, "num_choice");
  setList(n.childTnLst->num_choice, children);
  Pptx_CT_TimeNodeList_Choice ch{};
  mark(&ch, &Pptx_ElemType_CT_TimeNodeList_Choice, "par");
  ch.data.par = par;
  return ch;
}

// A slide timing whose main sequence holds the effects.
PptxAnimationTimingTree *mainSequence(const std::vector<Effect> &effects) {
  auto *seq = make<Pptx_CT_TLTimeNodeSequence>();
  mark(seq, &Pptx_ElemType_CT_TLTimeNodeSequence, "cTn");
  mark(&seq->cTn, kCtn, "nodeType");
  seq->cTn.nodeType = 3;
  std::vector<Pptx_CT_TimeNodeList_Choice> items;
  // The order of the effects is kept, because the waits and render ids depend on it.
  for (const Effect &e : effects) items.push_back(effectNode(e));
  mark(&seq->cTn, kCtn, "childTnLst");
  seq->cTn.childTnLst = make<Pptx_CT_TimeNodeList>();
  mark(seq->cTn.childTnLst, &Pptx_ElemType_CT_TimeNodeList, "num_choice");
  setList(seq->cTn.childTnLst->num_choice, items);
  auto *tree = make<PptxAnimationTimingTree>();
  mark(tree, &Pptx_ElemType_CT_SlideTiming, "tnLst");
  mark(&tree->tnLst, &Pptx_ElemType_CT_TimeNodeList, "num_choice");
  Pptx_CT_TimeNodeList_Choice ch{};
  mark(&ch, &Pptx_ElemType_CT_TimeNodeList_Choice, "seq");
  ch.data.seq = seq;
  setList(tree->tnLst.num_choice, std::vector<Pptx_CT_TimeNodeList_Choice>{ch});
  return tree;
}

// Reads four bytes at a byte offset from the start of the command. The same offset can hold
// different types: 12 is an integer in a command of kind 3 and a float in one of kind 5. The
// caller has to know the kind first.
int32_t i32(const Layout_AnimationCommand &c, int offset) {
  int32_t v;
  std::memcpy(&v, reinterpret_cast<const uint8_t *>(&c) + offset, 4);
  return v;
}
float f32(const Layout_AnimationCommand &c, int offset) {
  float v;
  std::memcpy(&v, reinterpret_cast<const uint8_t *>(&c) + offset, 4);
  return v;
}

// A slide of 10 by 7 inches with five shape containers and the state the animation code works on.
// TearDown detaches the group's manager before it destroys the tree, because the manager points to
// that tree.
class PptxAnimation : public StyleTest {
 protected:
  void SetUp() override {
    StyleTest::SetUp();
    Layout_installPptxAnimation();
    if (!Edr_hasStringDictionary(doc_)) {
      ASSERT_EQ(Edr_setStringDictionary(doc_, Ustrdict_create(nullptr)), 0);
    }
    state_.document = doc_;
    state_.shared = &shared_;
    state_.pageDesc = &page_;
    state_.pageBox = {0, -7 * kInch, 10 * kInch, 0};
    DisplayCont_Header h{};
    h.document = doc_;
    h.box = state_.pageBox;
    ASSERT_EQ(Layout_Container_create(&state_.rootContainer, &h, nullptr), 0);
    // Shapes 2 to 6 side by side, an inch square each.
    for (int32_t id = 2; id <= 6; id++) {
      DisplayCont_Header s = h;
      // Shape 2 covers 2 to 3 inches across and 1 to 2 inches down; y is negative because the page
      // grows upwards from -7 to 0.
      s.box = {id * kInch, -2 * kInch, (id + 1) * kInch, -kInch};
      DisplayCont *c = nullptr;
      ASSERT_EQ(Layout_Container_create(&c, &s, nullptr), 0);
      uint32_t atom = 0;
      // A container stores the dictionary's atom for the id's text, not the number itself. run()
      // records the same decimal text, which is how the two are matched.
      ASSERT_EQ(Edr_Dict_addCharString(doc_, std::to_string(id).c_str(), &atom), 0);
      c->shapeId = static_cast<int32_t>(atom);
      // Containers become children of the root, and TearDown destroys just the root.
      Layout_Container_add(state_.rootContainer, c);
    }
  }
  void TearDown() override {
    Layout_PptxAnimation_discard(&shared_);
    Edr_Layout_destroyAnimations(static_cast<Edr_Layout_AnimationCommands *>(page_.animationCommands));
    DisplayCont_destroy(state_.rootContainer);
    if (group_ != nullptr) {
      Edr_Obj_unsetGroupManager(doc_, group_);
      Edr_Obj_releaseHandle(doc_, group_);
    }
    PptxAnimationTimingTree_destroy(tree_);
    StyleTest::TearDown();
  }

  // Lays out the slide: prepare with the timing holder, record shapes 2 to 6, build.
  long run(PptxAnimationTimingTree *tree) {
    // The tree is stored before anything else, so TearDown releases it even when a later step
    // fails.
    tree_ = tree;
    EXPECT_EQ(Edr_Primitive_group(doc_, root_, Edr_InsertPosition_LastChild, 0, &group_), 0);
    if (tree != nullptr) {
      EXPECT_EQ(Edr_Obj_setGroupManager(doc_, group_, Edr_ManagerType_PptxAnimation, tree), 0);
    }
    EXPECT_EQ(Layout_PptxAnimation_prepare(&state_, group_), 0);
    // The order of recording gives the drawing positions: shape 2 gets 1 and shape 6 gets 5.
    for (int32_t id = 2; id <= 6; id++)
      EXPECT_EQ(Layout_PptxAnimation_recordShapeId(&state_, std::to_string(id).c_str(), 0), 0);
    long err = Layout_PptxAnimation_build(&state_);
    // After the build no capture may remain, whatever the build returned.
    EXPECT_EQ(shared_.animationCapture, nullptr);
    return err;
  }
  std::vector<Layout_AnimationCommand> commands() const {
    // The commands are copied, so the result stays valid after the page's list is destroyed. A
    // page without a list gives an empty vector.
    auto *list = static_cast<Edr_Layout_AnimationCommands *>(page_.animationCommands);
    if (list == nullptr) return {};
    return {list->commands, list->commands + list->count};
  }
  bool hasList() const { return page_.animationCommands != nullptr; }
  // The commands of a kind, in order.
  std::vector<Layout_AnimationCommand> ofKind(int32_t kind) const {
    std::vector<Layout_AnimationCommand> out;
    for (const Layout_AnimationCommand &c : commands())
      if (c.kind == kind) out.push_back(c);
    return out;
  }

  Layout_State state_{};
  Layout_StateShared shared_{};
  Layout_PageDesc page_{};
  Edr_Object *group_ = nullptr;
  PptxAnimationTimingTree *tree_ = nullptr;
};

// An entrance fade as two behaviours: a set that makes the shape visible at once, and an effect of
// 500 ms.
Effect fade(int32_t shape, uint32_t nodeType) {
  return Effect{10, 0, nodeType, shape, {{"set", 1, 0}, {"animEffect", 500}}};
}

TEST_F(PptxAnimation, SlidesWithoutMovingEffectsGetNoList) {
  EXPECT_EQ(run(nullptr), 0);
  EXPECT_FALSE(hasList());
  // A second run in the same test needs the first one's capture and group handle released, as
  // run() overwrites group_. The first group had no manager, so there is none to unset.
  Layout_PptxAnimation_discard(&shared_);
  Edr_Obj_releaseHandle(doc_, group_);
  group_ = nullptr;
  // Emphasis 11 makes no commands, so no wait either.
  EXPECT_EQ(run(mainSequence({Effect{11, 2, 0, 2, {{"anim", 500, -1, "style.color"}}}})), 0);
  EXPECT_FALSE(hasList());
}

TEST_F(PptxAnimation, ClickEntranceFadesWaitAppearAndFadeIn) {
  ASSERT_EQ(run(mainSequence({fade(2, 0), fade(3, 0)})), 0);
  ASSERT_TRUE(hasList());
  // Effects are numbered in sequence order, so render id 0 is shape 2 and render id 1 is shape 3.
  for (int32_t render : {0, 1}) {
    std::vector<int32_t> kinds;
    for (const Layout_AnimationCommand &c : commands())
      if (c.renderId == render) kinds.push_back(c.kind);
    // Shapes 4 to 6 have no effect: their initial states and appearances come first with render ids 2 to 4.
    EXPECT_EQ(kinds, (std::vector<int32_t>{0, 4, 5, 11})) << render;
  }
  std::vector<Layout_AnimationCommand> waits = ofKind(4), fades = ofKind(11), appears = ofKind(5);
  ASSERT_EQ(waits.size(), 2u);
  EXPECT_EQ(i32(waits[0], 8), 1);
  EXPECT_EQ(i32(waits[1], 8), 1);
  ASSERT_EQ(fades.size(), 2u);
  EXPECT_EQ(f32(fades[0], 28), 0.0f);
  EXPECT_EQ(f32(fades[0], 32), 1.0f);
  // Durations are given in seconds: 500 ms becomes 0.5.
  EXPECT_EQ(f32(fades[0], 40), 0.5f);
  // Appearances: the two entrances plus shapes 4, 5 and 6 at time 0 with their drawing positions.
  ASSERT_EQ(appears.size(), 5u);
  std::vector<int32_t> positions;
  for (const Layout_AnimationCommand &c : appears) positions.push_back(i32(c, 20));
  // Shapes 4, 5 and 6 have no effect and appear first, at positions 3, 4 and 5; the two entrances
  // follow with 1 and 2.
  EXPECT_EQ(positions, (std::vector<int32_t>{3, 4, 5, 1, 2}));
  // Boxes in 1/90 inch, y growing downwards: shape 2's corner is (180, 90), an inch = 90 units square.
  const std::vector<Layout_AnimationCommand> all = commands();
  const Layout_AnimationCommand &initial = all[0];
  EXPECT_EQ(initial.kind, 0);
  EXPECT_EQ(f32(initial, 12), 1.0f);
  // Entry 3 is the entrance of shape 2: 2 inches across times 90 is 180, and 1 inch down times 90
  // is 90.
  EXPECT_FLOAT_EQ(f32(appears[3], 12), 180.0f);
  EXPECT_FLOAT_EQ(f32(appears[3], 16), 90.0f);
  // Initial states come before every command.
  size_t lastInitial = 0, firstWait = commands().size();
  for (size_t i = 0; i < commands().size(); i++) {
    if (commands()[i].kind == 0) lastInitial = i;
    if (commands()[i].kind == 4 && firstWait == commands().size()) firstWait = i;
  }
  EXPECT_LT(lastInitial, firstWait);
}

TEST_F(PptxAnimation, WaitsFollowTheMainSequence) {
  Effect with = fade(2, 1);
  Effect after = fade(5, 2);
  ASSERT_EQ(run(mainSequence({with, fade(3, 0), fade(4, 0), after})), 0);
  std::vector<Layout_AnimationCommand> w4 = ofKind(4), w3 = ofKind(3);
  ASSERT_EQ(w4.size(), 3u);
  // A with-effect with nothing before it starts at once.
  EXPECT_EQ(w4[0].renderId, 0);
  EXPECT_EQ(i32(w4[0], 8), 0);
  ASSERT_EQ(w3.size(), 1u);
  EXPECT_EQ(w3[0].renderId, 3);
  // The after-effect has render id 3 and holds 2, the render id of the click effect just before
  // it.
  EXPECT_EQ(i32(w3[0], 8), 2);
  EXPECT_EQ(i32(w3[0], 12), 1);
}

TEST_F(PptxAnimation, RepeatsDelaysAndSubtypes) {
  struct Case {
    const char *name;
    Effect effect;
    int32_t repeat;
    float start;
    int32_t subtype;
  };
  Effect indefinite = Effect{10, 0, 0, 2, {{"animEffect", 500}}};
  indefinite.repeat = {1, 0};
  Effect reversed = Effect{10, 0, 0, 2, {{"animEffect", 500}}};
  // A count of 3000 is three runs, and reversing doubles them to six.
  reversed.repeat = {0, 3000};
  reversed.autoReverse = 1;
  Effect delayed = Effect{10, 0, 0, 2, {{"animEffect", 500, 250}}};
  // The effect's 500 ms and its behaviour's 250 ms add up to a start at 0.75 seconds.
  delayed.delay = 500;
  Effect wipe = Effect{12, 0, 0, 2, {{"animEffect", 500, -1, nullptr, INT_MIN, "wipe(down)"}}};
  wipe.subtype = 1;
  const Case cases[] = {{"indefinite plays once", indefinite, 1, 0.0f, -1},
                        {"3000 auto-reversed", reversed, 6, 0.0f, -1},
                        {"500 and 250 ms", delayed, 1, 0.75f, -1},
                        {"peek subtype 1", wipe, 1, 0.0f, 4}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case releases what the previous one left, in the order TearDown uses. The pointers are
    // set to null as they are released, so that TearDown does not release them again if an
    // assertion ends the test early.
    Layout_PptxAnimation_discard(&shared_);
    Edr_Layout_destroyAnimations(static_cast<Edr_Layout_AnimationCommands *>(page_.animationCommands));
    page_.animationCommands = nullptr;
    if (group_ != nullptr) {
      Edr_Obj_unsetGroupManager(doc_, group_);
      Edr_Obj_releaseHandle(doc_, group_);
      group_ = nullptr;
    }
    PptxAnimationTimingTree_destroy(tree_);
    tree_ = nullptr;
    ASSERT_EQ(run(mainSequence({c.effect})), 0);
    std::vector<Layout_AnimationCommand> f = ofKind(11);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(i32(f[0], 8), c.repeat);
    EXPECT_FLOAT_EQ(f32(f[0], 36), c.start);
    EXPECT_EQ(i32(f[0], 24), c.subtype);
    if (std::strcmp(c.name, "peek subtype 1") == 0) {
      EXPECT_EQ(i32(f[0], 20), 13);
    }
  }
}

TEST_F(PptxAnimation, SpinsContinueFromTheLastAngle) {
  Effect spin{8, 2, 0, 2, {{"animRot", 2000, -1, "r", 21600000}}};
  ASSERT_EQ(run(mainSequence({spin, spin})), 0);
  std::vector<Layout_AnimationCommand> r = ofKind(13);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_FLOAT_EQ(f32(r[0], 28), 0.0f);
  // Rotations are given in 60000ths of a degree, so 21600000 is 360 degrees, or 2 pi. The second
  // spin begins there and ends at 4 pi instead of starting again from 0.
  EXPECT_NEAR(f32(r[0], 32), 2 * kPi, 1e-5);
  EXPECT_NEAR(f32(r[1], 28), 2 * kPi, 1e-5);
  EXPECT_NEAR(f32(r[1], 32), 4 * kPi, 1e-5);
  EXPECT_FLOAT_EQ(f32(r[0], 40), 2.0f);
}

TEST_F(PptxAnimation, AnEffectOnAShapeNotLaidOutIsSkipped) {
  ASSERT_EQ(run(mainSequence({fade(99, 0), fade(2, 0)})), 0);
  std::vector<Layout_AnimationCommand> f = ofKind(11);
  ASSERT_EQ(f.size(), 1u);
  // The skipped effect uses up no render id, so the fade of shape 2 is still number 0.
  EXPECT_EQ(f[0].renderId, 0);
}

TEST_F(PptxAnimation, FlyInComesFromItsOffSlideCorner) {
  // From the bottom (subtype 4): from (x, H) to the shape's corner, over the later behaviour's duration.
  Effect fly{2, 0, 0, 3, {{"set", 1, 0}, {"anim", 500, -1, "ppt_x"}, {"anim", 500, -1, "ppt_y"}}};
  fly.subtype = 4;
  ASSERT_EQ(run(mainSequence({fly})), 0);
  std::vector<Layout_AnimationCommand> m = ofKind(10);
  // The two behaviours, one for x and one for y, are joined into a single move.
  ASSERT_EQ(m.size(), 1u);
  EXPECT_FLOAT_EQ(f32(m[0], 20), 270.0f);
  // The slide is 7 inches high, and 7 times 90 is 630, its lower edge. Shape 3 starts 3 inches
  // across, so x stays at 270 while y goes from 630 to 90.
  EXPECT_FLOAT_EQ(f32(m[0], 24), 630.0f);
  EXPECT_FLOAT_EQ(f32(m[0], 28), 270.0f);
  EXPECT_FLOAT_EQ(f32(m[0], 32), 90.0f);
  EXPECT_FLOAT_EQ(f32(m[0], 40), 0.5f);
}

}  // namespace
