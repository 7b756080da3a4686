// Presentation animation: while a slide's drawing is laid out the ids of its shapes are recorded; when the page
// is finished the slide's timing tree is walked, each effect is recognised, its target is located among the
// page's containers and the effect becomes animation commands for the host's player.
#include "layout/pptxanimation.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "display/displaycont.h"
#include "display/staticobject.h"
#include "edr/edr.h"
#include "edr/edrinternalapi.h"
#include "layout/drawing.h"
#include "layout/hooks.h"
#include "layout/state.h"
#include "layoutstore/pagestore.h"
#include "pal/mem.h"
#include "wasp/bbox.h"

namespace {

// Result for a growing array that cannot take another item, whether the allocation failed or the
// size limit was reached. Zero means success.
constexpr long kNoMemory = 1;
// A container walk that found what it searched for.
constexpr long kFound = 58;
constexpr double kPi = 3.14159265358979323846;

// One drawn shape. Entries are appended as the shapes are reported, so an entry's place in the
// array doubles as its drawing position; group is normalised to 1 or 0.
struct ShapeIdEntry {
  int32_t shapeId;
  int32_t group;
};

// State of the page being laid out, hung on the shared layout state from prepare until endCapture.
// It owns the ids array but not the tree, so the slide group has to outlive it.
struct Capture {
  PptxAnimationTimingTree *tree;  // borrowed from the slide group
  ShapeIdEntry *ids;
  int32_t count;
  int32_t capacity;
};

// The smallest power of two above max(count, floor).
int32_t grownCapacity(int32_t count, int32_t floor) {
  // The floor sets the first allocation: count 0 with floor 3 gives 4, and a full array of 4 grows
  // to 8. Growth stops at 2^29, after which the result no longer exceeds count and appendItem
  // reports failure.
  int32_t n = count > floor ? count : floor;
  int32_t c = 1;
  while (c <= n && c < (1 << 29)) c <<= 1;
  return c;
}

// Null means that no animated slide is being captured; the callers treat that as nothing to do
// rather than as an error.
Capture *captureOf(Layout_State *state) {
  if (state == nullptr || state->shared == nullptr) return nullptr;
  return static_cast<Capture *>(state->shared->animationCapture);
}

// ---- Presence of members in node records --------------------------------------------------------------

// The alternatives of a choice are named after the union that holds them.
const char *plainName(const char *name) { return std::strncmp(name, "data.", 5) == 0 ? name + 5 : name; }

// The index found here is also the member's bit number in the presence mask, which is why the
// search stops at 64 members. An unknown name gives -1.
int memberIndex(const Pptx_ElemType *type, const char *name) {
  for (uint64_t i = 0; i < type->count && i < 64; i++)
    if (std::strcmp(plainName(type->members[i].name), name) == 0) return static_cast<int>(i);
  return -1;
}

// A node record starts with a 64-bit mask in which bit i says that member i of its type was
// present. A member at index 3 is tested with the value 8. Fields must be asked for here before
// they are read, since an absent one carries no meaning.
bool has(const void *node, const Pptx_ElemType *type, const char *name) {
  if (node == nullptr) return false;
  int i = memberIndex(type, name);
  if (i < 0) return false;
  uint64_t mask;
  std::memcpy(&mask, node, sizeof mask);
  return (mask & (uint64_t{1} << i)) != 0;
}

// State 1 is a time without a usable number and becomes kind 1. Other times become kind 0 in
// milliseconds, clamped so that a large unsigned value cannot turn negative.
Layout_AnimationTime timeOf(const Pptx_Time &t) {
  if (t.state == 1) return {1, 0};
  return {0, t.number > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int32_t>(t.number)};
}

// Kind 1 becomes the marker -1 and kind 2, a time that was not given, becomes 0. Kind 0 is
// converted, so 1500 milliseconds give 1.5.
float seconds(Layout_AnimationTime t) {
  if (t.kind == 1) return -1.0f;
  if (t.kind == 2) return 0.0f;
  return static_cast<float>(t.milliseconds) / 1000.0f;
}

// ---- Finding the effects ------------------------------------------------------------------------------

struct FoundEffect {
  // Points into the timing tree, which keeps ownership.
  Pptx_CT_TLCommonTimeNodeData *node;
  int32_t inMainSequence;
};

// Filled by the find callbacks during one walk of the timing tree. Both arrays belong to the
// caller of the walk, which frees them even when the walk stops with an error.
struct FindState {
  FoundEffect *effects;
  int32_t count;
  int32_t capacity;
  uint32_t *paragraphBuilds;
  int32_t buildCount;
  int32_t buildCapacity;
};

// Items are moved by realloc, so T has to be copyable as plain bytes, and item must not refer to
// an element of the same array, because growing may move it before it is copied. On failure the
// pointer, count and capacity keep their values, so the owner can still free what it has.
template <typename T>
bool appendItem(T **items, int32_t *count, int32_t *capacity, const T &item, int32_t floor) {
  if (*count >= *capacity) {
    int32_t c = grownCapacity(*count, floor);
    // Reached at the growth limit: no larger capacity is available, so the append fails instead of
    // writing past the end.
    if (c <= *count) return false;
    auto *grown = static_cast<T *>(Pal_Mem_realloc(*items, sizeof(T) * static_cast<size_t>(c)));
    if (grown == nullptr) return false;
    *items = grown;
    *capacity = c;
  }
  (*items)[(*count)++] = item;
  return true;
}

// Looks through the ancestors on the path for a sequence whose own time node has node type 3.
// Nesting depth does not matter, and sequences of another type are passed over.
bool inMainSequence(const Xsdr_Walk_PathEntry *path, uint64_t depth) {
  for (uint64_t i = 0; i < depth; i++) {
    if (path[i].member == nullptr || path[i].member->type != &Pptx_ElemType_CT_TLTimeNodeSequence) continue;
    auto *seq = static_cast<Pptx_CT_TLTimeNodeSequence *>(path[i].node);
    if (seq != nullptr && has(seq, &Pptx_ElemType_CT_TLTimeNodeSequence, "cTn") &&
        has(&seq->cTn, &Pptx_ElemType_CT_TLCommonTimeNodeData, "nodeType") && seq->cTn.nodeType == 3)
      return true;
  }
  return false;
}

// A time node counts as an effect when it has a preset id or a preset class. Returning 0 lets the
// walk go on below it, so effects nested inside an effect are collected as well, after the one
// that holds them.
long find_cb_elem_pre(const Xsdr_Walk_PathEntry *path, uint64_t depth, const void *type, const Pptx_ElemChild *,
                      void *value, void *userData) {
  auto *s = static_cast<FindState *>(userData);
  if (type != &Pptx_ElemType_CT_TLCommonTimeNodeData || value == nullptr) return 0;
  auto *node = static_cast<Pptx_CT_TLCommonTimeNodeData *>(value);
  const Pptx_ElemType *t = &Pptx_ElemType_CT_TLCommonTimeNodeData;
  if (!has(node, t, "presetID") && !has(node, t, "presetClass")) return 0;
  FoundEffect e{node, inMainSequence(path, depth) ? 1 : 0};
  return appendItem(&s->effects, &s->count, &s->capacity, e, 3) ? 0 : kNoMemory;
}

long find_cb_elem_post(const Xsdr_Walk_PathEntry *, uint64_t, const void *, const Pptx_ElemChild *, void *, void *) {
  return 0;
}

long find_cb_attr(const Xsdr_Walk_PathEntry *path, uint64_t depth, const void *, const Pptx_ElemChild *member,
                  void *value, void *userData) {
  auto *s = static_cast<FindState *>(userData);
  if (depth == 0 || std::strcmp(member->name, "spid") != 0) return 0;
  // A paragraph build is an item of the build list: the list's entry is the last of the path.
  const Xsdr_Walk_PathEntry &top = path[depth - 1];
  if (top.member == nullptr || top.member->type != &Pptx_ElemType_CT_TLBuildParagraph) return 0;
  // The name alone is not enough: the offset confirms that the value is the field of the paragraph
  // build record before it is read as a 32-bit id.
  if (member->offset != offsetof(Pptx_CT_TLBuildParagraph, spid)) return 0;
  uint32_t spid;
  std::memcpy(&spid, value, sizeof spid);
  return appendItem(&s->paragraphBuilds, &s->buildCount, &s->buildCapacity, spid, 3) ? 0 : kNoMemory;
}

const Xsdr_Walk_Callbacks kFindCallbacks = {find_cb_elem_pre, find_cb_elem_post, find_cb_attr};

// ---- Recognising an effect ----------------------------------------------------------------------------

struct RecogniseState {
  // Borrowed from the caller and filled in as the walk reports elements and attributes.
  Layout_AnimationEffect *effect;
  // Set by the first start condition that has a delay, so that later conditions cannot replace it.
  int32_t delaySeen;
};

int32_t filterCode(const char *filter, int32_t *image) {
  *image = 0;
  // Code 0 stands for no filter, for exactly "fade", for image filters (told apart by the image
  // flag) and for unknown names.
  if (filter == nullptr) return 0;
  if (std::strcmp(filter, "fade") == 0) return 0;
  if (std::strncmp(filter, "image", 5) == 0) {
    *image = 1;
    return 0;
  }
  // The order is part of the result, because the code is the table index plus one. Names match as
  // prefixes so that arguments may follow: "wipe(up)" matches the last entry and gives 13,
  // "blinds(horizontal)" gives 1.
  static const char *const kNames[] = {"blinds", "checkerboard", "dissolve", "randombar", "circle", "box", "diamond",
                                       "plus",   "barn",         "strips",   "wedge",     "wheel",  "wipe"};
  for (int32_t i = 0; i < 13; i++)
    if (std::strncmp(filter, kNames[i], std::strlen(kNames[i])) == 0) return i + 1;
  return 0;
}

// Reads the number straight after "opacity:", so "opacity:0.5" gives 0.5. A missing list, a
// missing key and text that is not a number all give 0.
float opacityOf(const char *properties) {
  if (properties == nullptr) return 0.0f;
  const char *p = std::strstr(properties, "opacity:");
  if (p == nullptr) return 0.0f;
  return std::strtof(p + 8, nullptr);
}

void takeTarget(Layout_AnimationEffect *e, const Pptx_CT_TLCommonBehaviorData *c) {
  // The first behaviour that names a shape decides the target of the whole effect; later
  // behaviours do not change it.
  if (e->targetShapeId != kLayout_AnimationNoShape) return;
  if (!has(c, &Pptx_ElemType_CT_TLCommonBehaviorData, "tgtEl")) return;
  const Pptx_CT_TLTimeTargetElement &t = c->tgtEl;
  if (!has(&t, &Pptx_ElemType_CT_TLTimeTargetElement, "spTgt")) return;
  const Pptx_CT_TLShapeTargetElement &sp = t.data.spTgt;
  if (!has(&sp, &Pptx_ElemType_CT_TLShapeTargetElement, "spid")) return;
  e->targetShapeId = static_cast<int32_t>(sp.spid);
  if (has(&sp, &Pptx_ElemType_CT_TLShapeTargetElement, "txEl") &&
      has(&sp.data.txEl, &Pptx_ElemType_CT_TLTextTargetElement, "pRg")) {
    // Only a range of a single paragraph is kept as a paragraph target. With st 2 and end 2 the
    // result is 2, and a missing end counts as equal to the start; st 1 and end 3 give -1, which
    // locate takes as the whole shape.
    const Pptx_CT_IndexRange &r = sp.data.txEl.data.pRg;
    bool st = has(&r, &Pptx_ElemType_CT_IndexRange, "st");
    bool end = has(&r, &Pptx_ElemType_CT_IndexRange, "end");
    uint32_t first = st ? r.st : 0;
    uint32_t last = end ? r.end : first;
    e->targetParagraph = first == last && first <= 0x7FFFFFFFu ? static_cast<int32_t>(first) : -1;
  }
}

// Duration, delay, target, attribute name and "to" value of a behaviour's common data.
void takeCommon(Layout_AnimationEffect *e, Layout_AnimationBehaviour *b, const Pptx_CT_TLCommonBehaviorData *c) {
  // Runs for each behaviour, but has an effect only until a target is known.
  takeTarget(e, c);
  const Pptx_ElemType *ct = &Pptx_ElemType_CT_TLCommonBehaviorData;
  if (has(c, ct, "cTn") && c->cTn != nullptr) {
    const Pptx_CT_TLCommonTimeNodeData *n = c->cTn;
    const Pptx_ElemType *nt = &Pptx_ElemType_CT_TLCommonTimeNodeData;
    if (has(n, nt, "dur")) b->duration = timeOf(n->dur);
    // Only the first start condition supplies the behaviour's delay. Without one the delay stays
    // kind 2, which counts as zero seconds.
    if (has(n, nt, "stCondLst") && n->stCondLst.num_cond.count > 0 &&
        has(&n->stCondLst, &Pptx_ElemType_CT_TLTimeConditionList, "num_cond")) {
      auto *cond = static_cast<const Pptx_CT_TLTimeCondition *>(n->stCondLst.num_cond.items);
      if (has(cond, &Pptx_ElemType_CT_TLTimeCondition, "delay")) b->delay = timeOf(cond->delay);
    }
  }
  if (has(c, ct, "attrNameLst") &&
      has(&c->attrNameLst, &Pptx_ElemType_CT_TLBehaviorAttributeNameList, "num_attrName") &&
      c->attrNameLst.num_attrName.count > 0) {
    // The list holds string pointers, and just the first name is used. The string stays owned by
    // the timing tree, so the tree has to live as long as the effect.
    char *first;
    std::memcpy(&first, c->attrNameLst.num_attrName.items, sizeof first);
    b->attribute = first;
  }
  if (has(c, ct, "to")) b->to = c->to;
}

// Each coordinate falls back on its own, so a point with only x given keeps x and takes the
// fallback for y.
Layout_AnimationPoint pointOf(const Pptx_CT_TLPoint &p, int32_t fallback) {
  return {has(&p, &Pptx_ElemType_CT_TLPoint, "x") ? p.x : fallback,
          has(&p, &Pptx_ElemType_CT_TLPoint, "y") ? p.y : fallback};
}

// Turns one child of the effect's child list into a behaviour record, choosing the record type by
// the member's name. Kinds 1 to 6 stand for set, anim, animEffect, animScale, animRot and animClr,
// and the command functions branch on these numbers. Other children are skipped without error, so
// an index into behaviours is not an index into the child list.
long addBehaviour(RecogniseState *s, const Pptx_ElemChild *member, void *value) {
  Layout_AnimationEffect *e = s->effect;
  Layout_AnimationBehaviour b{};
  // Kind 2 marks times that were not given, which flyCommands relies on when it looks for the
  // first real duration. The points start at 100000, which is a scale factor of 1 once divided by
  // 100000.
  b.duration = {2, 0};
  b.delay = {2, 0};
  b.from = {100000, 100000};
  b.toPoint = {100000, 100000};
  const char *name = plainName(member->name);
  if (std::strcmp(name, "set") == 0) {
    auto *n = static_cast<Pptx_CT_TLSetBehavior *>(value);
    b.kind = 1;
    takeCommon(e, &b, &n->cBhvr);
    // Recognises the step that makes a shape appear. effectCommands tests this flag on the first
    // behaviour to choose between an appear command and a plain start.
    if (b.attribute != nullptr && std::strcmp(b.attribute, "style.visibility") == 0 &&
        has(n, &Pptx_ElemType_CT_TLSetBehavior, "to") && has(&n->to, &Pptx_ElemType_CT_TLAnimVariant, "strVal") &&
        n->to.data.strVal.val != nullptr && std::strcmp(n->to.data.strVal.val, "visible") == 0)
      b.makesVisible = 1;
  } else if (std::strcmp(name, "anim") == 0) {
    auto *n = static_cast<Pptx_CT_TLAnimateBehavior *>(value);
    b.kind = 2;
    takeCommon(e, &b, &n->cBhvr);
    // The value on the behaviour itself takes precedence over the one found in its common data.
    if (has(n, &Pptx_ElemType_CT_TLAnimateBehavior, "to")) b.to = n->to;
  } else if (std::strcmp(name, "animEffect") == 0) {
    auto *n = static_cast<Pptx_CT_TLAnimateEffectBehavior *>(value);
    const Pptx_ElemType *t = &Pptx_ElemType_CT_TLAnimateEffectBehavior;
    b.kind = 3;
    takeCommon(e, &b, &n->cBhvr);
    b.filter = filterCode(has(n, t, "filter") ? n->filter : nullptr, &b.image);
    // Direction of the filter: 0 runs from nothing to fully shown, 1 the other way round.
    b.transition = has(n, t, "transition") && n->transition == 1 ? 1 : 0;
    b.opacity = opacityOf(has(n, t, "prLst") ? n->prLst : nullptr);
  } else if (std::strcmp(name, "animScale") == 0) {
    auto *n = static_cast<Pptx_CT_TLAnimateScaleBehavior *>(value);
    const Pptx_ElemType *t = &Pptx_ElemType_CT_TLAnimateScaleBehavior;
    b.kind = 4;
    takeCommon(e, &b, &n->cBhvr);
    if (has(n, t, "by")) {
      // Remembers that by was present, because a relative scale is worked out differently from an
      // absolute one.
      b.hasBy = 1;
      b.by = pointOf(n->by, 100000);
    }
    if (has(n, t, "from")) b.from = pointOf(n->from, 100000);
    if (has(n, t, "to")) b.toPoint = pointOf(n->to, 100000);
  } else if (std::strcmp(name, "animRot") == 0) {
    auto *n = static_cast<Pptx_CT_TLAnimateRotationBehavior *>(value);
    const Pptx_ElemType *t = &Pptx_ElemType_CT_TLAnimateRotationBehavior;
    b.kind = 5;
    takeCommon(e, &b, &n->cBhvr);
    if (has(n, t, "by")) {
      b.hasRotationBy = 1;
      b.rotationBy = n->by;
    }
    if (has(n, t, "from")) b.rotationFrom = n->from;
    if (has(n, t, "to")) b.rotationTo = n->to;
  } else if (std::strcmp(name, "animClr") == 0) {
    auto *n = static_cast<Pptx_CT_TLAnimateColorBehavior *>(value);
    b.kind = 6;
    takeCommon(e, &b, &n->cBhvr);
  } else {
    return 0;
  }
  return appendItem(&e->behaviours, &e->behaviourCount, &e->behaviourCapacity, b, 3) ? 0 : kNoMemory;
}

// The effect's own node is the first entry of the path; its child list and the list record follow.
long rcg_cb_elem_pre(const Xsdr_Walk_PathEntry *path, uint64_t depth, const void *, const Pptx_ElemChild *member,
                     void *value, void *userData) {
  auto *s = static_cast<RecogniseState *>(userData);
  if (value == nullptr) return 0;
  // At depth 3 the path holds the effect node, its child list and the list record, so the reported
  // element is a direct child of the effect. addBehaviour reads what it needs straight from the
  // record, hence the skip of its children.
  if (depth == 3 && path[1].member != nullptr && std::strcmp(path[1].member->name, "childTnLst") == 0) {
    if (long err = addBehaviour(s, member, value); err != 0) return err;
    return Xsdr_Walk_SkipChildren;
  }
  // Nested time nodes belong to their own effects.
  if (depth >= 3) return Xsdr_Walk_SkipChildren;
  return 0;
}

long rcg_cb_elem_post(const Xsdr_Walk_PathEntry *, uint64_t, const void *, const Pptx_ElemChild *, void *, void *) {
  return 0;
}

// The depth tells which element owns the attribute: 1 is the effect's own node, 2 a direct child
// such as iterate, 3 an item inside a child list such as a start condition. The same names occur
// deeper down, so the depth test must stay together with the name test.
long rcg_cb_attr(const Xsdr_Walk_PathEntry *path, uint64_t depth, const void *, const Pptx_ElemChild *member,
                 void *value, void *userData) {
  auto *s = static_cast<RecogniseState *>(userData);
  Layout_AnimationEffect *e = s->effect;
  const char *name = member->name;
  auto i32 = [value] {
    int32_t v;
    std::memcpy(&v, value, sizeof v);
    return v;
  };
  if (depth == 1) {
    if (std::strcmp(name, "presetID") == 0)
      e->presetId = i32();
    else if (std::strcmp(name, "presetClass") == 0)
      e->presetClass = i32();
    else if (std::strcmp(name, "presetSubtype") == 0)
      e->presetSubtype = i32();
    else if (std::strcmp(name, "nodeType") == 0)
      e->nodeType = i32();
    else if (std::strcmp(name, "autoRev") == 0)
      e->autoReverse = i32();
    else if (std::strcmp(name, "accel") == 0)
      e->acceleration = i32();
    else if (std::strcmp(name, "decel") == 0)
      e->deceleration = i32();
    else if (std::strcmp(name, "repeatCount") == 0) {
      // The count is stored as a time value in thousandths: 3000 means three runs, which repeatOf
      // later divides out.
      Pptx_Time t;
      std::memcpy(&t, value, sizeof t);
      e->repeatCount = timeOf(t);
    }
    return 0;
  }
  if (depth == 3 && !s->delaySeen && std::strcmp(name, "delay") == 0 && path[1].member != nullptr &&
      std::strcmp(path[1].member->name, "stCondLst") == 0) {
    Pptx_Time t;
    std::memcpy(&t, value, sizeof t);
    e->delay = timeOf(t);
    s->delaySeen = 1;
    return 0;
  }
  if (depth == 2 && std::strcmp(name, "type") == 0 && path[1].member != nullptr &&
      std::strcmp(path[1].member->name, "iterate") == 0)
    e->iterateType = i32();
  return 0;
}

const Xsdr_Walk_Callbacks kRecogniseCallbacks = {rcg_cb_elem_pre, rcg_cb_elem_post, rcg_cb_attr};

void initialiseEffect(Layout_AnimationEffect *e) {
  *e = Layout_AnimationEffect{};
  // The defaults are chosen to fall outside the values tested later, so an attribute that was
  // absent selects no special handling.
  e->presetId = -1;
  // None of the handled classes 0 (entrance), 1 (exit) and 2 (emphasis), so an effect without a
  // class gets no commands.
  e->presetClass = 6;
  e->presetSubtype = -1;
  e->delay = {2, 0};
  e->iterateType = 3;
  // Outside the node types 0, 1 and 2 that wait handles, so no wait command is made for it.
  e->nodeType = 9;
  // Thousandths again: 1000 is a single run.
  e->repeatCount = {0, 1000};
  e->targetShapeId = kLayout_AnimationNoShape;
  e->targetParagraph = -1;
}

// ---- Render table and commands --------------------------------------------------------------------------

struct RenderEntry {
  // An entry is one distinct pair of shape and box, and its index in the table is the render id
  // used in the commands. A shape can have several entries, for instance one for the whole shape
  // and one for each animated paragraph.
  int32_t shapeId;
  int32_t zero;
  float box[6];  // x0, top, x1, bottom, width, height in 1/90 inch, y growing downwards
  // Set once the initial state command for this id has been made, so that it is made a single
  // time.
  int32_t emitted;
};

struct CommandList {
  Layout_AnimationCommand *items;
  int32_t count;
  int32_t capacity;
};

// Working state of one build, shared by the command functions below. The effects have to be
// processed in tree order, because previous and rotationEnd carry over from one effect to the
// next.
struct Builder {
  Layout_State *state;
  Edr *document;
  Capture *capture;
  RenderEntry *entries;
  int32_t entryCount;
  int32_t entryCapacity;
  // Kept apart from commands because it goes in front of them in the final list: a state created
  // while a late effect is handled still precedes the first effect's commands.
  CommandList initial;
  CommandList commands;
  int32_t previous;  // render id of the previous effect, -1 none
  // Shapes with at least one entrance effect; initialStates does not show them at the start.
  int32_t *entranceTargets;
  int32_t entranceCount;
  int32_t entranceCapacity;
  int32_t significant;  // a wait, move, filter, scale or rotation was made
  float pageWidth;
  float pageHeight;
  float rotationEnd;  // where the last rotation ended, in radians
};

// Layout coordinates have 65536 units to the inch and the player's have 90, so 32768 becomes 45.
// The 64-bit argument lets callers negate or subtract 32-bit coordinates without overflow.
float toUnits(int64_t v) { return static_cast<float>(static_cast<double>(v) * 90.0 / 65536.0); }

// Offsets count from the start of the command, whose parameters begin at 8, so offset 20 writes
// parameter bytes 12 to 15. The argument's type picks the overload and with it the stored bit
// pattern, so an integer literal where a float is expected would write the wrong bytes.
void put(Layout_AnimationCommand &c, int offset, int32_t v) { std::memcpy(c.parameters + (offset - 8), &v, 4); }
void put(Layout_AnimationCommand &c, int offset, float v) { std::memcpy(c.parameters + (offset - 8), &v, 4); }

bool addCommand(Builder *b, CommandList *list, const Layout_AnimationCommand &c) {
  // The kinds listed here make the result worth keeping. Appear, visibility, opacity and kind 14
  // commands do not count, and a page with nothing else gets no animation list from build.
  if (c.kind == 2 || c.kind == 3 || c.kind == 4 || (c.kind >= 10 && c.kind <= 13)) b->significant = 1;
  return appendItem(&list->items, &list->count, &list->capacity, c, 7);
}

// The record is zeroed first, so parameters that a caller does not write are sent as 0.
Layout_AnimationCommand command(int32_t renderId, int32_t kind) {
  Layout_AnimationCommand c{};
  c.renderId = renderId;
  c.kind = kind;
  return c;
}

// Whole runs only: 3000 gives 3, 2500 gives 2, and 500 is raised to 1, as is a count without a
// number. Auto reverse counts the way back as a run of its own, so 3 becomes 6.
int32_t repeatOf(const Layout_AnimationEffect &e) {
  int32_t r = e.repeatCount.kind == 0 ? e.repeatCount.milliseconds / 1000 : 1;
  if (r < 1) r = 1;
  if (e.autoReverse && r <= 0x3FFFFFFF) r *= 2;
  return r;
}

// Only the presence of acceleration and deceleration matters here, not their size.
int32_t easingOf(const Layout_AnimationEffect &e) {
  if (e.acceleration > 0 && e.deceleration > 0) return 6;
  if (e.acceleration > 0) return 4;
  if (e.deceleration > 0) return 5;
  return 0;
}

// Repeat count, 0 and auto reverse at 8 to 16.
Layout_AnimationCommand timed(int32_t renderId, int32_t kind, const Layout_AnimationEffect &e) {
  Layout_AnimationCommand c = command(renderId, kind);
  put(c, 8, repeatOf(e));
  put(c, 12, int32_t{0});
  put(c, 16, e.autoReverse != 0 ? int32_t{1} : int32_t{0});
  return c;
}

// Finds or creates the render id for a shape at a given box. Layout y grows upwards and the
// player's downwards, so y is negated and top comes from y1: y1 = -65536 and y0 = -131072 give top
// 90, bottom 180 and height 90.
long renderEntryFor(Builder *b, int32_t shapeId, const BoundingBox &box, int32_t *id) {
  RenderEntry r{};
  r.shapeId = shapeId;
  r.box[0] = toUnits(box.x0);
  r.box[1] = toUnits(-int64_t{box.y1});
  r.box[2] = toUnits(box.x1);
  r.box[3] = toUnits(-int64_t{box.y0});
  r.box[4] = toUnits(int64_t{box.x1} - box.x0);
  r.box[5] = toUnits(int64_t{box.y1} - box.y0);
  // The boxes can be compared byte for byte because equal layout coordinates convert to identical
  // floats.
  for (int32_t i = 0; i < b->entryCount; i++)
    if (b->entries[i].shapeId == shapeId && std::memcmp(b->entries[i].box, r.box, sizeof r.box) == 0) {
      *id = i;
      return 0;
    }
  // May move the table, so references to entries must not be held across a call to this function.
  if (!appendItem(&b->entries, &b->entryCount, &b->entryCapacity, r, 3)) return kNoMemory;
  *id = b->entryCount - 1;
  return 0;
}

// Introduces a render id to the player with its shape id and box. The command goes to the initial
// list whoever asks for it, and repeated calls for the same id do nothing.
long initialState(Builder *b, int32_t id) {
  RenderEntry &r = b->entries[id];
  if (r.emitted) return 0;
  r.emitted = 1;
  Layout_AnimationCommand c = command(id, 0);
  put(c, 8, r.shapeId);
  put(c, 12, 1.0f);
  for (int i = 0; i < 6; i++) put(c, 16 + 4 * i, r.box[i]);
  return addCommand(b, &b->initial, c) ? 0 : kNoMemory;
}

// One-based position among the recorded shapes; 0 means that the shape was not recorded.
int32_t drawingPosition(const Builder *b, int32_t shapeId) {
  const Capture *k = b->capture;
  for (int32_t i = 0; i < k->count; i++)
    if (k->ids[i].shapeId == shapeId) return i + 1;
  return 0;
}

// Shows the shape at its resting position at the given time. The list is a parameter because
// shapes visible from the start belong to the initial list and entrances to the effect commands.
long appear(Builder *b, CommandList *list, int32_t id, float time) {
  const RenderEntry &r = b->entries[id];
  Layout_AnimationCommand c = command(id, 5);
  put(c, 8, time);
  put(c, 12, r.box[0]);
  put(c, 16, r.box[1]);
  put(c, 20, drawingPosition(b, r.shapeId));
  return addCommand(b, list, c) ? 0 : kNoMemory;
}

long visibility(Builder *b, int32_t id, float time, int32_t visible) {
  Layout_AnimationCommand c = command(id, 6);
  put(c, 8, time);
  put(c, 12, visible);
  return addCommand(b, &b->commands, c) ? 0 : kNoMemory;
}

long opacity(Builder *b, int32_t id, float time, float value) {
  Layout_AnimationCommand c = command(id, 8);
  put(c, 8, time);
  put(c, 12, value);
  return addCommand(b, &b->commands, c) ? 0 : kNoMemory;
}

// Ties the start of an effect to what precedes it. In the main sequence, node types 1 and 2 refer
// to the previous effect's render id, with flag 1 for type 2, or use a kind 4 command with 0 when
// there is none. Node type 0 gives a kind 4 command with 1, inside the main sequence or outside
// it. Call it once per effect and before the effect's other timed commands.
long wait(Builder *b, const Layout_AnimationEffect &e, int32_t id, int32_t inMain) {
  long err = 0;
  if (inMain) {
    if (e.nodeType == 1 || e.nodeType == 2) {
      if (b->previous >= 0) {
        Layout_AnimationCommand c = command(id, 3);
        put(c, 8, b->previous);
        put(c, 12, e.nodeType == 2 ? int32_t{1} : int32_t{0});
        if (!addCommand(b, &b->commands, c)) err = kNoMemory;
      } else {
        Layout_AnimationCommand c = command(id, 4);
        put(c, 8, int32_t{0});
        if (!addCommand(b, &b->commands, c)) err = kNoMemory;
      }
    } else if (e.nodeType == 0) {
      Layout_AnimationCommand c = command(id, 4);
      put(c, 8, int32_t{1});
      if (!addCommand(b, &b->commands, c)) err = kNoMemory;
    }
  } else if (e.nodeType == 0) {
    Layout_AnimationCommand c = command(id, 4);
    put(c, 8, int32_t{1});
    if (!addCommand(b, &b->commands, c)) err = kNoMemory;
  }
  // Updated even when no command was made, so the next effect follows this one.
  b->previous = id;
  return err;
}

// Moves between two absolute positions of the shape's top left corner, in the player's units.
long move(Builder *b, const Layout_AnimationEffect &e, int32_t id, float fx, float fy, float tx, float ty, float start,
          float duration) {
  Layout_AnimationCommand c = timed(id, 10, e);
  put(c, 20, fx);
  put(c, 24, fy);
  put(c, 28, tx);
  put(c, 32, ty);
  put(c, 36, start);
  put(c, 40, duration);
  put(c, 44, easingOf(e));
  return addCommand(b, &b->commands, c) ? 0 : kNoMemory;
}

long scale(Builder *b, const Layout_AnimationEffect &e, int32_t id, float fx, float fy, float tx, float ty, float start,
           float duration) {
  const RenderEntry &r = b->entries[id];
  Layout_AnimationCommand c = timed(id, 12, e);
  put(c, 20, fx);
  put(c, 24, fy);
  put(c, 28, tx);
  put(c, 32, ty);
  // Scaling is done about the middle of the box: left 90 and width 180 give 180.
  put(c, 36, r.box[0] + r.box[4] / 2);
  put(c, 40, r.box[1] + r.box[5] / 2);
  put(c, 44, start);
  put(c, 48, duration);
  put(c, 52, easingOf(e));
  return addCommand(b, &b->commands, c) ? 0 : kNoMemory;
}

long filterTransition(Builder *b, const Layout_AnimationEffect &e, const Layout_AnimationBehaviour &h, int32_t id,
                      float start) {
  int32_t subtype = e.presetSubtype;
  // For entrances of preset 12 the direction is mirrored: 1 and 4 change places, and so do 2 and
  // 8. Subtype 4, which offsetPosition starts below the shape, is therefore sent as 1. Exits keep
  // their subtype.
  if (e.presetClass == 0 && e.presetId == 12) {
    switch (subtype) {
      case 1:
        subtype = 4;
        break;
      case 2:
        subtype = 8;
        break;
      case 4:
        subtype = 1;
        break;
      case 8:
        subtype = 2;
        break;
      default:
        break;
    }
  }
  Layout_AnimationCommand c = timed(id, 11, e);
  put(c, 20, h.filter);
  put(c, 24, subtype);
  // Start and end of the visible share: an "in" filter goes from 0 to 1, an "out" filter from 1 to
  // 0.
  put(c, 28, h.transition == 0 ? 0.0f : 1.0f);
  put(c, 32, h.transition == 0 ? 1.0f : 0.0f);
  put(c, 36, start);
  put(c, 40, seconds(h.duration));
  put(c, 44, easingOf(e));
  return addCommand(b, &b->commands, c) ? 0 : kNoMemory;
}

// Entrance and exit presets that yield commands. Preset 2 is missing because effectCommands sends
// it to flyCommands; the remaining ids are ignored.
bool played(int32_t id) {
  if (id == 1 || (id >= 3 && id <= 31) || id == 34 || id == 35 || (id >= 37 && id <= 43) || id == 45 ||
      (id >= 47 && id <= 56) || id == 58)
    return true;
  return false;
}

bool isEntranceTarget(const Builder *b, int32_t shapeId) {
  for (int32_t i = 0; i < b->entranceCount; i++)
    if (b->entranceTargets[i] == shapeId) return true;
  return false;
}

void zoomPair(const Layout_AnimationEffect &e, float *from, float *to) {
  // An entrance ends at full size and an exit starts there; the subtype gives the other end.
  // Entrance subtype 32 shrinks from 4 to 1, exit subtype 16 grows from 1 to 4, and subtypes not
  // listed for the class use 0.
  int32_t s = e.presetSubtype;
  if (e.presetClass == 0) {
    *to = 1.0f;
    *from = s == 32 ? 4.0f : s == 36 ? 2.0f : s == 272 ? 2.0f / 3.0f : s == 288 ? 4.0f / 3.0f : 0.0f;
  } else if (e.presetClass == 1) {
    *from = 1.0f;
    *to = s == 16 ? 4.0f : s == 20 ? 2.0f : s == 272 ? 4.0f / 3.0f : s == 288 ? 2.0f / 3.0f : 0.0f;
  } else {
    *from = 0.0f;
    *to = 1.0f;
  }
}

// The position an entrance of presets 12, 28, 37, 42 and 47 comes from (an exit goes to), for the
// behaviour's attribute.
void offsetPosition(const Builder *b, const Layout_AnimationEffect &e, const RenderEntry &r, bool afterMove, float *x,
                    float *y) {
  const bool entrance = e.presetClass == 0;
  float h = b->pageHeight;
  *x = r.box[0];
  *y = r.box[1];
  // y grows downwards, so adding moves the shape down. Preset 12 with subtype 4, top 100 and
  // height 80 gives 100 + 1.25 * 80 = 200. An unlisted subtype leaves the resting position.
  switch (e.presetId) {
    case 12:
      if (e.presetSubtype == 4)
        *y += 1.25f * r.box[5];
      else if (e.presetSubtype == 1)
        *y -= 1.25f * r.box[5];
      else if (e.presetSubtype == 8)
        *x -= 1.25f * r.box[4];
      else if (e.presetSubtype == 2)
        *x += 1.25f * r.box[4];
      break;
    case 28:
      *y += h;
      break;
    // The first move of the effect uses a full page height below the shape; once a move has been
    // made, the offset is 3 percent of the page height above it.
    case 37:
      *y += afterMove ? -0.03f * h : h;
      break;
    case 42:
      *y += entrance ? h / 10 : -h / 10;
      break;
    case 47:
      *y += entrance ? -h / 10 : h / 10;
      break;
    default:
      break;
  }
}

// Makes the commands for one behaviour of an entrance or exit other than preset 2. afterMove is
// shared by the calls for one effect and has to be false before its first behaviour.
long behaviourCommands(Builder *b, const Layout_AnimationEffect &e, const Layout_AnimationBehaviour &h, int32_t id,
                       bool *afterMove) {
  const RenderEntry r = b->entries[id];
  // The behaviour's delay counts from the start of its effect: 500 and 250 milliseconds give 0.75
  // seconds.
  float start = seconds(e.delay) + seconds(h.delay);
  float duration = seconds(h.duration);
  const bool entrance = e.presetClass == 0;
  switch (h.kind) {
    case 1:
      if (!h.makesVisible) return visibility(b, id, start, 0);
      return 0;
    case 2: {
      const char *a = h.attribute != nullptr ? h.attribute : "";
      int32_t p = e.presetId;
      if (p == 12 || p == 28 || p == 37 || p == 42 || p == 47) {
        float ox = r.box[0], oy = r.box[1];
        // Each attribute animates one axis, so the other coordinate is put back to its resting
        // value. With a different attribute both ends are the resting position and the move leaves
        // the shape in place.
        if (std::strcmp(a, "ppt_x") == 0 || std::strcmp(a, "ppt_y") == 0) {
          offsetPosition(b, e, r, *afterMove, &ox, &oy);
          if (std::strcmp(a, "ppt_x") == 0)
            oy = r.box[1];
          else
            ox = r.box[0];
        }
        float tx = r.box[0], ty = r.box[1];
        // The second move of preset 37 settles from the overshoot onto the shape.
        if (p == 37 && *afterMove && std::strcmp(a, "ppt_y") == 0) ty = r.box[1];
        *afterMove = true;
        // An exit takes the same path backwards, from the shape's place to the offset position.
        return entrance ? move(b, e, id, ox, oy, tx, ty, start, duration)
                        : move(b, e, id, tx, ty, ox, oy, start, duration);
      }
      if (p == 23 || p == 53) {
        // One scale command covers both axes, so the width behaviour stands for the height as well
        // and a height behaviour adds nothing.
        if (std::strcmp(a, "ppt_w") == 0) {
          float f, t;
          zoomPair(e, &f, &t);
          return scale(b, e, id, f, f, t, t, start, duration);
        }
        if (std::strcmp(a, "ppt_y") == 0)
          return move(b, e, id, r.box[0], r.box[1], r.box[0], r.box[1], start, duration);
      }
      return 0;
    }
    case 3:
      return filterTransition(b, e, h, id, start);
    default:
      return 0;
  }
}

long flyCommands(Builder *b, const Layout_AnimationEffect &e, int32_t id, int32_t inMain, int32_t firstDone) {
  const RenderEntry r = b->entries[id];
  float x = r.box[0], y = r.box[1], w = r.box[4], hh = r.box[5];
  float W = b->pageWidth, H = b->pageHeight;
  float cx, cy;
  // Picks the point just outside the page. The subtype adds up sides: 1 top, 2 right, 4 bottom, 8
  // left, so 3 is the top right corner and 9 the top left. At the left and top the shape's own
  // size is subtracted: a width of 200 gives x = -200, which leaves its right edge on the page
  // edge. Other values, 12 among them, use the bottom left.
  switch (e.presetSubtype) {
    case 1:
      cx = x;
      cy = -hh;
      break;
    case 2:
      cx = W;
      cy = y;
      break;
    case 3:
      cx = W;
      cy = -hh;
      break;
    case 4:
      cx = x;
      cy = H;
      break;
    case 6:
      cx = W;
      cy = H;
      break;
    case 8:
      cx = -w;
      cy = y;
      break;
    case 9:
      cx = -w;
      cy = -hh;
      break;
    default:
      cx = -w;
      cy = H;
      break;
  }
  if (e.presetClass == 0) {
    float duration = 0.0f;
    // The move takes the first duration that was actually given. Starting at firstDone leaves out
    // the step that made the shape visible, whose duration is not that of the flight.
    for (int32_t i = firstDone; i < e.behaviourCount; i++)
      if (e.behaviours[i].duration.kind != 2) {
        duration = seconds(e.behaviours[i].duration);
        break;
      }
    // When the appear command was already made, the caller has issued the wait too; a second one
    // would make the effect refer to itself as its predecessor.
    if (!firstDone) {
      if (long err = wait(b, e, id, inMain); err != 0) return err;
    }
    return move(b, e, id, cx, cy, x, y, seconds(e.delay), duration);
  }
  if (long err = wait(b, e, id, inMain); err != 0) return err;
  // The off-page point covers both axes, so just the first anim behaviour becomes a move; one for
  // the second axis would repeat it.
  bool moved = false;
  for (int32_t i = 0; i < e.behaviourCount; i++) {
    const Layout_AnimationBehaviour &h = e.behaviours[i];
    float start = seconds(e.delay) + seconds(h.delay);
    if (h.kind == 1 && !h.makesVisible) {
      if (long err = visibility(b, id, start, 0); err != 0) return err;
    } else if (h.kind == 2 && !moved) {
      moved = true;
      if (long err = move(b, e, id, x, y, cx, cy, start, seconds(h.duration)); err != 0) return err;
    }
  }
  return 0;
}

long emphasisCommands(Builder *b, const Layout_AnimationEffect &e, int32_t id, int32_t inMain) {
  // Presets without a loop of their own take their timing from the last behaviour; with no
  // behaviours, start is the effect's delay and the duration is 0.
  const Layout_AnimationBehaviour *last = e.behaviourCount > 0 ? &e.behaviours[e.behaviourCount - 1] : nullptr;
  float start = seconds(e.delay) + (last != nullptr ? seconds(last->delay) : 0.0f);
  float lastDuration = last != nullptr ? seconds(last->duration) : 0.0f;
  int32_t p = e.presetId;
  // These returns come before the wait on purpose of order: an effect that plays nothing must not
  // become the previous effect that the next one waits for.
  if ((p >= 11 && p <= 13) || p == 17 || p == 29) return 0;
  if (p == 35 && (last == nullptr || last->kind != 2)) return 0;
  if (long err = wait(b, e, id, inMain); err != 0) return err;
  if (p == 6) {
    for (int32_t i = 0; i < e.behaviourCount; i++) {
      const Layout_AnimationBehaviour &h = e.behaviours[i];
      if (h.kind != 4) continue;
      float fx = h.from.x / 100000.0f, fy = h.from.y / 100000.0f;
      // by is relative to the starting scale and to is absolute. From 50000 with by 150000 gives
      // 0.5 * 1.5 = 0.75, while to 150000 gives 1.5 whatever the start.
      float tx = h.hasBy ? h.by.x / 100000.0f * fx : h.toPoint.x / 100000.0f;
      float ty = h.hasBy ? h.by.y / 100000.0f * fy : h.toPoint.y / 100000.0f;
      if (long err = scale(b, e, id, fx, fy, tx, ty, seconds(e.delay) + seconds(h.delay), seconds(h.duration));
          err != 0)
        return err;
    }
    return 0;
  }
  if (p == 8 || p == 32) {
    for (int32_t i = 0; i < e.behaviourCount; i++) {
      const Layout_AnimationBehaviour &h = e.behaviours[i];
      if (h.kind != 5) continue;
      double from, to;
      // Angles are in 60000ths of a degree, so 10800000 is half a turn and a by of 5400000 adds pi
      // / 2. A relative rotation starts where the last one ended, which joins the successive small
      // turns of one effect.
      if (h.hasRotationBy) {
        from = b->rotationEnd;
        to = from + h.rotationBy * kPi / 10800000.0;
      } else {
        from = h.rotationFrom * kPi / 10800000.0;
        to = h.rotationTo * kPi / 10800000.0;
      }
      b->rotationEnd = static_cast<float>(to);
      Layout_AnimationCommand c = timed(id, 13, e);
      put(c, 28, static_cast<float>(from));
      put(c, 32, static_cast<float>(to));
      put(c, 36, seconds(e.delay) + seconds(h.delay));
      put(c, 40, seconds(h.duration));
      if (!addCommand(b, &b->commands, c)) return kNoMemory;
    }
    return 0;
  }
  if (p == 9) {
    float value = 0.0f;
    // The last filter behaviour decides the opacity.
    for (int32_t i = 0; i < e.behaviourCount; i++)
      if (e.behaviours[i].kind == 3) value = e.behaviours[i].opacity;
    if (long err = opacity(b, id, start, value); err != 0) return err;
    // Full opacity returns when the effect ends: start 1 and duration 2 change the opacity at 1
    // and restore it at 3. Without a positive duration the new value stays.
    if (lastDuration > 0) return opacity(b, id, start + lastDuration, 1.0f);
    return 0;
  }
  if ((p >= 21 && p <= 25) || p == 30) {
    Layout_AnimationCommand c = timed(id, 14, e);
    // Presets 21 to 25 become codes 0 to 4, and preset 30 becomes 5.
    put(c, 20, p == 30 ? int32_t{5} : p - 21);
    put(c, 24, start);
    put(c, 28, lastDuration);
    return addCommand(b, &b->commands, c) ? 0 : kNoMemory;
  }
  // The remaining emphasis presets are played as a blink: hidden at the start and shown again
  // halfway, so a duration of 2 seconds brings the shape back after 1.
  if (long err = visibility(b, id, start, 0); err != 0) return err;
  float half = lastDuration < 0 ? -0.5f : lastDuration / 2;
  return visibility(b, id, start + half, 1);
}

// ---- Locating targets --------------------------------------------------------------------------------

DisplayCont *findContainer(DisplayCont *chain, int32_t atom, int depth) {
  // Depth-first search through a chain and what is nested in it, returning the first match. The
  // limit bounds the recursion on very deep nesting, beyond which nothing is found.
  if (depth > 256) return nullptr;
  for (DisplayCont *c = chain; c != nullptr; c = c->next) {
    // Atom 0 means no id and must not match, or a failed lookup would pick a container that has
    // none.
    if (atom != 0 && c->shapeId == atom) return c;
    DisplayCont *found = nullptr;
    // The kind decides what first holds, so children may be followed only for groups and masks;
    // object containers keep a list of objects there.
    if (c->kind == display_cont::kGroup || c->kind == display_cont::kAlphaMask ||
        c->kind == display_cont::kLuminosityMask)
      found = findContainer(c->first.children, atom, depth + 1);
    if (found == nullptr && (c->kind == display_cont::kAlphaMask || c->kind == display_cont::kLuminosityMask))
      found = findContainer(c->maskContent, atom, depth + 1);
    if (found != nullptr) return found;
  }
  return nullptr;
}

// Running state of a search for one paragraph, numbered from 0. box belongs to the open paragraph,
// previous to the one closed last, and any says whether previous is filled in. The state passes
// through nested containers, so a paragraph may be spread over several.
struct ParagraphScan {
  int32_t wanted;
  int32_t index;
  bool open;
  bool any;
  BoundingBox box;
  BoundingBox previous;
  bool found;
};

// An object's box is relative to its offset; adding the offset gives page coordinates, which boxes
// from different objects need before they can be joined.
BoundingBox pageBoxOf(const Edr_Layout_StaticObject *o) {
  BoundingBox b = o->box;
  BoundingBox_moveOrigin(&b, o->offsetX, o->offsetY);
  return b;
}

void scanObjects(DisplayCont *chain, ParagraphScan *s, int depth) {
  if (depth > 256) return;
  for (DisplayCont *c = chain; c != nullptr && !s->found; c = c->next) {
    if (c->kind == display_cont::kObjects) {
      for (Edr_Layout_StaticObject *o = c->first.objects; o != nullptr && !s->found; o = o->next) {
        if (o->kind != LayoutObject_Text) continue;
        // Hidden text consisting of the single character 182, the paragraph mark, closes a
        // paragraph; other hidden text is ignored. With wanted 1, the first mark raises index to
        // 1, the text after it opens a new box, and the second mark ends the search with that box.
        if ((o->flags & edr_layout_flag::kHidden) != 0) {
          if (o->u.text.count == 1 && o->u.text.characters != nullptr && o->u.text.characters[0] == 182) {
            // An empty paragraph is where its mark is.
            if (!s->open) s->box = pageBoxOf(o);
            if (s->index == s->wanted) {
              s->found = true;
              return;
            }
            s->previous = s->box;
            s->any = true;
            s->open = false;
            s->index++;
          }
          continue;
        }
        BoundingBox b = pageBoxOf(o);
        // The overlap is strict: after a paragraph spanning y 100 to 120, an object from 110 to
        // 125 still belongs to it, while one starting at 120 opens the next paragraph. The index
        // steps back because the next mark will count this paragraph again.
        if (!s->open && s->any && b.y0 < s->previous.y1 && b.y1 > s->previous.y0 && s->index > 0) {
          // Still the line of the paragraph just closed: it joins that box.
          s->index--;
          s->box = s->previous;
          BoundingBox_join(&s->box, &b);
          s->open = true;
          continue;
        }
        if (!s->open) {
          s->box = b;
          s->open = true;
        } else {
          BoundingBox_join(&s->box, &b);
        }
      }
    } else if (c->kind != display_cont::kView) {
      // Views are not entered. Masks have a second chain, which is scanned after the first and
      // continues the same paragraph count.
      scanObjects(c->first.children, s, depth + 1);
      if (c->kind != display_cont::kGroup) scanObjects(c->maskContent, s, depth + 1);
    }
  }
}

// The box of the effect's target on the page; 0 with *found false when it is not there.
long locate(Builder *b, int32_t shapeId, int32_t paragraph, BoundingBox *box, bool *found) {
  *found = false;
  // Containers carry the dictionary atom of the id's decimal text rather than the number itself.
  // 16 bytes hold the longest 32-bit value with its sign and terminator.
  char text[16];
  std::snprintf(text, sizeof text, "%d", shapeId);
  uint32_t atom = 0;
  // A failed lookup is not passed on as an error: the target is merely absent from this page, and
  // its effect is left out.
  if (Edr_Dict_findCharString(b->document, text, &atom) != 0 || atom == 0) return 0;
  DisplayCont *c = findContainer(b->state->rootContainer, static_cast<int32_t>(atom), 0);
  if (c == nullptr) return 0;
  if (paragraph < 0) {
    *box = c->box;
    *found = true;
    return 0;
  }
  ParagraphScan s{};
  s.wanted = paragraph;
  // The search runs on a copy with next cleared, because scanObjects follows the chain and would
  // otherwise count the paragraphs of the shapes that come after this one.
  DisplayCont saved = *c;
  saved.next = nullptr;
  scanObjects(&saved, &s, 0);
  // The last paragraph may have no closing mark, so one still open at the end counts when its
  // number is the wanted one.
  if (!s.found && s.open && s.index == paragraph) s.found = true;
  if (!s.found) return 0;
  *box = s.box;
  *found = true;
  return 0;
}

// Turns one recognised effect into commands. An effect whose target is not on the page is passed
// over successfully, so it does not stop the ones after it.
long effectCommands(Builder *b, Layout_AnimationEffect &e, int32_t inMain) {
  BoundingBox box{};
  bool found = false;
  if (long err = locate(b, e.targetShapeId, e.targetParagraph, &box, &found); err != 0) return err;
  if (!found) return 0;
  int32_t id = 0;
  // The entry is made before the preset is checked, so even an effect that yields no commands
  // marks its shape as animated, which keeps it from being dropped with its group in
  // initialStates.
  if (long err = renderEntryFor(b, e.targetShapeId, box, &id); err != 0) return err;
  if (e.presetClass == 0 || e.presetClass == 1) {
    if (e.presetId != 2 && !played(e.presetId)) return 0;
    int32_t first = 0;
    if (e.presetClass == 0) {
      // Each shape is noted once, however many entrances it has. The note is made even if no
      // appear command follows.
      if (!isEntranceTarget(b, e.targetShapeId) &&
          !appendItem(&b->entranceTargets, &b->entranceCount, &b->entranceCapacity, e.targetShapeId, 3))
        return kNoMemory;
      // The order matters: the player first learns the id, then what to wait for, then when to
      // show the shape. Setting first to 1 keeps the loop from handling this behaviour again and
      // prevents a second wait.
      if (e.behaviourCount > 0 && e.behaviours[0].kind == 1 && e.behaviours[0].makesVisible) {
        if (long err = initialState(b, id); err != 0) return err;
        if (long err = wait(b, e, id, inMain); err != 0) return err;
        if (long err = appear(b, &b->commands, id, seconds(e.delay) + seconds(e.behaviours[0].delay)); err != 0)
          return err;
        first = 1;
      }
    }
    if (e.presetId == 2) return flyCommands(b, e, id, inMain, first);
    if (!first) {
      if (long err = wait(b, e, id, inMain); err != 0) return err;
    }
    bool afterMove = false;
    for (int32_t i = first; i < e.behaviourCount; i++)
      if (long err = behaviourCommands(b, e, e.behaviours[i], id, &afterMove); err != 0) return err;
    return 0;
  }
  if (e.presetClass == 2) return emphasisCommands(b, e, id, inMain);
  return 0;
}

bool animated(const Builder *b, int32_t shapeId) {
  for (int32_t i = 0; i < b->entryCount; i++)
    if (b->entries[i].shapeId == shapeId) return true;
  return false;
}

// A recorded shape's container id atom, 0 when it has none.
int32_t atomOf(Edr *document, int32_t shapeId) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", shapeId);
  uint32_t atom = 0;
  if (Edr_Dict_findCharString(document, text, &atom) != 0) return 0;
  return static_cast<int32_t>(atom);
}

long initialStates(Builder *b) {
  // Has to run after the effects, since it relies on the render table and the entrance targets
  // they leave behind.
  Capture *k = b->capture;
  // A group drops its descendants that no effect animates: they appear with it.
  for (int32_t i = 0; i < k->count; i++) {
    if (!k->ids[i].group) continue;
    DisplayCont *g = findContainer(b->state->rootContainer, atomOf(b->document, k->ids[i].shapeId), 0);
    if (g == nullptr || (g->kind != display_cont::kGroup)) continue;
    int32_t kept = 0, self = i;
    for (int32_t j = 0; j < k->count; j++) {
      // Dropped are entries inside the group's container that have no render entry. The group
      // itself is kept, as is a shape with no container, because its atom of 0 is never found.
      bool drop = j != i && !animated(b, k->ids[j].shapeId) &&
                  findContainer(g->first.children, atomOf(b->document, k->ids[j].shapeId), 0) != nullptr;
      // Compacting can shift the group itself, so its new index is kept for the outer loop. With
      // the group at 2 and entry 0 dropped, self becomes 1 and the loop goes on at 2, the entry
      // that followed the group.
      if (j == i) self = kept;
      if (!drop) k->ids[kept++] = k->ids[j];
    }
    k->count = kept;
    i = self;
  }
  for (int32_t i = 0; i < k->count; i++) {
    int32_t shapeId = k->ids[i].shapeId;
    // A shape with an entrance must stay unseen until its effect runs, so nothing is shown for it
    // here.
    if (isEntranceTarget(b, shapeId)) continue;
    bool any = false;
    for (int32_t r = 0; r < b->entryCount; r++) {
      if (b->entries[r].shapeId != shapeId) continue;
      any = true;
      if (b->entries[r].emitted) continue;
      // The state comes first because the appear command refers to the id it introduces. Time 0
      // shows the shape from the start.
      if (long err = initialState(b, r); err != 0) return err;
      if (long err = appear(b, &b->initial, r, 0.0f); err != 0) return err;
    }
    if (any) continue;
    BoundingBox box{};
    bool found = false;
    // No effect uses this shape, so it is shown whole; paragraph -1 asks for the container's box.
    if (long err = locate(b, shapeId, -1, &box, &found); err != 0) return err;
    if (!found) continue;
    int32_t r = 0;
    if (long err = renderEntryFor(b, shapeId, box, &r); err != 0) return err;
    if (long err = initialState(b, r); err != 0) return err;
    if (long err = appear(b, &b->initial, r, 0.0f); err != 0) return err;
  }
  return 0;
}

// Frees the recorded ids and the capture, but not the borrowed tree. Clearing the pointer makes a
// repeated call do nothing.
void endCapture(Layout_StateShared *shared) {
  auto *k = static_cast<Capture *>(shared->animationCapture);
  if (k == nullptr) return;
  Pal_Mem_free(k->ids);
  Pal_Mem_free(k);
  shared->animationCapture = nullptr;
}

}  // namespace

// Drops the capture without building anything from it.
void Layout_PptxAnimation_discard(Layout_StateShared *shared) {
  if (shared != nullptr) endCapture(shared);
}

long Layout_PptxAnimation_prepare(Layout_State *state, Edr_Object *child) {
  if (state == nullptr || state->shared == nullptr) return 0;
  // Comes before the checks, so ids recorded for an earlier slide are gone even when this one has
  // no animation.
  endCapture(state->shared);
  const Edr_GroupData *g = child != nullptr ? Edr_getGroupData(child) : nullptr;
  // The manager type has to match before managerData may be read as a timing tree. A child without
  // one is no error; it leaves no capture, and the later calls then do nothing.
  if (g == nullptr || g->managerData == nullptr || Edr_getManagerType(child) != Edr_ManagerType_PptxAnimation) return 0;
  auto *k = static_cast<Capture *>(Pal_Mem_calloc(1, sizeof(Capture)));
  if (k == nullptr) return kNoMemory;
  k->tree = static_cast<PptxAnimationTimingTree *>(g->managerData);
  state->shared->animationCapture = k;
  return 0;
}

// Must be called in drawing order, since the position in the list is later sent to the player. The
// id is parsed as decimal, and text that does not start with a number is recorded as 0.
long Layout_PptxAnimation_recordShapeId(Layout_State *state, const char *shapeId, int group) {
  Capture *k = captureOf(state);
  if (k == nullptr || shapeId == nullptr) return 0;
  ShapeIdEntry e{static_cast<int32_t>(std::strtol(shapeId, nullptr, 10)), group != 0 ? 1 : 0};
  return appendItem(&k->ids, &k->count, &k->capacity, e, 7) ? 0 : kNoMemory;
}

// Overwrites the effect without freeing it, so an effect used before has to go through freeEffect
// first. After an error the behaviours gathered so far are still allocated and need freeEffect as
// well.
long Layout_PptxAnimation_recogniseEffect(Pptx_CT_TLCommonTimeNodeData *node, Layout_AnimationEffect *effect) {
  initialiseEffect(effect);
  RecogniseState s{effect, 0};
  return Xsdr_Walk_from(node, &Pptx_ElemType_CT_TLCommonTimeNodeData, &kRecogniseCallbacks, &s);
}

void Layout_PptxAnimation_freeEffect(Layout_AnimationEffect *effect) {
  if (effect == nullptr) return;
  // The strings inside the behaviours belong to the timing tree and are not freed here.
  Pal_Mem_free(effect->behaviours);
  effect->behaviours = nullptr;
  effect->behaviourCount = effect->behaviourCapacity = 0;
}

// Finds the effects, converts each in tree order, adds the initial states and hands the joined
// list to the page. Errors skip the remaining steps but still reach the cleanup at the end.
long Layout_PptxAnimation_build(Layout_State *state) {
  Capture *k = captureOf(state);
  if (k == nullptr) return 0;
  Builder b{};
  b.state = state;
  b.document = state->document;
  b.capture = k;
  b.previous = -1;
  b.pageWidth = toUnits(int64_t{state->pageBox.x1} - state->pageBox.x0);
  b.pageHeight = toUnits(int64_t{state->pageBox.y1} - state->pageBox.y0);
  FindState f{};
  long err = Xsdr_Walk_from(k->tree, &Pptx_ElemType_CT_SlideTiming, &kFindCallbacks, &f);
  for (int32_t i = 0; err == 0 && i < f.count; i++) {
    Layout_AnimationEffect e;
    err = Layout_PptxAnimation_recogniseEffect(f.effects[i].node, &e);
    if (err == 0 && e.targetShapeId != kLayout_AnimationNoShape)
      err = effectCommands(&b, e, f.effects[i].inMainSequence);
    // Also needed when recognition or command building failed, because the behaviours may be
    // partly filled.
    Layout_PptxAnimation_freeEffect(&e);
  }
  if (err == 0) err = initialStates(&b);
  // Without a significant command the page's existing animation list is left untouched and the
  // collected commands are thrown away.
  if (err == 0 && b.significant && state->pageDesc != nullptr) {
    int64_t total = int64_t{b.initial.count} + b.commands.count;
    auto *list = static_cast<Edr_Layout_AnimationCommands *>(Pal_Mem_calloc(1, sizeof(Edr_Layout_AnimationCommands)));
    // The limit of 2^24 commands bounds the size computation; reaching it is reported like a
    // failed allocation.
    auto *items = total > 0 && total < (1 << 24) ? static_cast<Layout_AnimationCommand *>(Pal_Mem_malloc(
                                                       static_cast<size_t>(total) * sizeof(Layout_AnimationCommand)))
                                                 : nullptr;
    if (list == nullptr || items == nullptr) {
      Pal_Mem_free(list);
      Pal_Mem_free(items);
      err = kNoMemory;
    } else {
      // Initial commands go first, so each render id is introduced before an effect refers to it.
      // An empty list has no storage, hence the count checks before copying.
      if (b.initial.count > 0)
        std::memcpy(items, b.initial.items, sizeof(Layout_AnimationCommand) * static_cast<size_t>(b.initial.count));
      if (b.commands.count > 0)
        std::memcpy(items + b.initial.count, b.commands.items,
                    sizeof(Layout_AnimationCommand) * static_cast<size_t>(b.commands.count));
      list->commands = items;
      list->count = static_cast<int32_t>(total);
      // The page takes ownership of the new list. The old one is destroyed only now, when nothing
      // can fail any more, so an error above leaves it in place.
      Edr_Layout_destroyAnimations(static_cast<Edr_Layout_AnimationCommands *>(state->pageDesc->animationCommands));
      state->pageDesc->animationCommands = list;
    }
  }
  Pal_Mem_free(f.effects);
  Pal_Mem_free(f.paragraphBuilds);
  Pal_Mem_free(b.entries);
  Pal_Mem_free(b.initial.items);
  Pal_Mem_free(b.commands.items);
  Pal_Mem_free(b.entranceTargets);
  // The capture serves one build; another needs prepare and the shape ids again.
  endCapture(state->shared);
  return err;
}

// Connects the three stages to the layout: prepare starts a capture, the recorder is called for
// shapes as they are drawn, and build runs on the finished page. Recording or building without a
// prepared capture does nothing.
void Layout_installPptxAnimation(void) {
  Layout_getDrawingHooks()->pptxAnimationPrepare = Layout_PptxAnimation_prepare;
  Layout_getDrawingHooks()->pptxAnimationRecordShapeId = Layout_PptxAnimation_recordShapeId;
  Layout_getHooks()->buildAnimations = Layout_PptxAnimation_build;
}
