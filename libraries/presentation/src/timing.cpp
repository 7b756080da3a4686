// The slide timing parser: p:timing and the elements below it read into the slide's animation timing tree
// on a stack of fixed-size entries, and the tree hung on a new group of the slide's drawing.
#include "timing.h"

#include "presentation/ppml_translate.h"

#include "animtiming/timing_values.h"
#include "edr/edr.h"
#include "edr/groupdata.h"
#include "edr/primitives.h"
#include "ooxml/ooxml_context.h"
#include "pal/debug.h"
#include "pal/mem.h"
#include "xml/ooxml_tags.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <span>

// ---- The stack ------------------------------------------------------------------------------------------------

namespace {

// Builds a slide's animation tree from parser events, using a stack that mirrors the open
// elements. A start handler checks the kind on top of the stack, fills a zeroed entry from the
// attributes and pushes it; the end handler pops it and moves its node into the parent, inline, by
// pointer or as a list item. Because copies are shallow, ownership moves with the bytes, and each
// failure path must release exactly one holder. Errors other than lack of memory are kept in the
// section context, silence the remaining handlers and cost the slide just its animation.
// timingStart pushes the root and timingEnd turns it into a tree on a new group; the table
// builders wire elements to handlers.
constexpr uint32_t kFirstCapacity = 4;

}  // namespace

// Both blocks are allocated or neither: when the entry array cannot be had, the header is freed
// and null is returned. The entries are left uninitialised, as a push overwrites the whole slot.
Pptx_AnimationStack *Pptx_AnimationStack_create(void) {
  auto *stack = static_cast<Pptx_AnimationStack *>(Pal_Mem_malloc(sizeof(Pptx_AnimationStack)));
  if (stack == nullptr) return nullptr;
  stack->first =
      static_cast<Pptx_AnimationStackEntry *>(Pal_Mem_malloc(kFirstCapacity * sizeof(Pptx_AnimationStackEntry)));
  if (stack->first == nullptr) {
    Pal_Mem_free(stack);
    return nullptr;
  }
  stack->end = stack->first;
  stack->capacity = kFirstCapacity;
  return stack;
}

// Frees the stack's own memory and nothing the entries point to. Use Pptx_AnimationStack_release
// while entries may still own strings, lists or nodes.
void Pptx_AnimationStack_destroy(Pptx_AnimationStack *stack) {
  if (stack == nullptr) return;
  Pal_Mem_free(stack->first);
  Pal_Mem_free(stack);
}

bool Pptx_AnimationStack_empty(const Pptx_AnimationStack *stack) { return stack->end == stack->first; }

// Copies the entry onto the stack and returns 0, or 1 when the array cannot grow. On failure the
// stack is unchanged and the caller still owns what the entry holds.
long Pptx_AnimationStack_push(Pptx_AnimationStack *stack, const Pptx_AnimationStackEntry *entry) {
  size_t used = static_cast<size_t>(stack->end - stack->first);
  // The array doubles when full: the first four pushes fit, and the fifth grows it from 4 to 8.
  if (used == stack->capacity) {
    uint32_t capacity = stack->capacity * 2;
    auto *grown = static_cast<Pptx_AnimationStackEntry *>(
        Pal_Mem_realloc(stack->first, static_cast<size_t>(capacity) * sizeof(Pptx_AnimationStackEntry)));
    if (grown == nullptr) return 1;
    stack->first = grown;
    // The array may have moved, so end is rebuilt from the count taken before the realloc.
    // Pointers from an earlier peek are stale from here on.
    stack->end = grown + used;
    stack->capacity = capacity;
  }
  std::memcpy(stack->end++, entry, sizeof *entry);
  return 0;
}

// Moves the top entry into the caller's storage, which then owns its contents. The stack must not
// be empty: there is no check, so callers test the depth first.
Pptx_AnimationStackEntry *Pptx_AnimationStack_pop(Pptx_AnimationStackEntry *destination, Pptx_AnimationStack *stack) {
  std::memcpy(destination, --stack->end, sizeof *destination);
  return destination;
}

// Discards the top entry without releasing what its node holds; on an empty stack it does nothing.
void Pptx_AnimationStack_drop(Pptx_AnimationStack *stack) {
  if (!Pptx_AnimationStack_empty(stack)) stack->end--;
}

// The pointer leads into the array itself, so writes through it change the entry in place. It
// holds until the next push, which may move the array.
Pptx_AnimationStackEntry *Pptx_AnimationStack_peek(Pptx_AnimationStack *stack) {
  return Pptx_AnimationStack_empty(stack) ? nullptr : stack->end - 1;
}

// Zeroing matters beyond tidiness: a clear mask means no member is present, and null pointers and
// zero counts are what the release walk and the list growth start from.
void Pptx_AnimationStackEntry_reset(Pptx_AnimationStackEntry *entry) { std::memset(entry, 0, sizeof *entry); }

// A shallow copy: pointers inside the block are shared with the source, so after a success just
// one of the two may be released. Returns null when out of memory.
void *Pptx_memdup(const void *source, size_t length) {
  void *copy = Pal_Mem_malloc(length);
  if (copy != nullptr) std::memcpy(copy, source, length);
  return copy;
}

namespace {

// The callbacks of a releasing walk: it frees what a node's present members own, while the memory
// of the outermost node stays with the caller.
const Xsdr_Walk_Callbacks kRelease = {nullptr, destroy_cb_elem_post, destroy_cb_attr};

// The node type an entry holds; p:to is a variant in p:set, a point in p:animMotion and p:animScale and a bare
// colour word in p:animClr. NULL for entries that own nothing a walk can find.
const Pptx_ElemType *entryType(uint32_t kind, uint32_t parentKind) {
  // The result must match what the start and end handlers store for the kind, since the release
  // walk reads the node's mask and offsets through it. A new kind that owns memory needs a case
  // here.
  switch (kind) {
    case Pptx_Anim_anim:
      return &Pptx_ElemType_CT_TLAnimateBehavior;
    case Pptx_Anim_animClr:
      return &Pptx_ElemType_CT_TLAnimateColorBehavior;
    case Pptx_Anim_animEffect:
      return &Pptx_ElemType_CT_TLAnimateEffectBehavior;
    case Pptx_Anim_animMotion:
      return &Pptx_ElemType_CT_TLAnimateMotionBehavior;
    case Pptx_Anim_animRot:
      return &Pptx_ElemType_CT_TLAnimateRotationBehavior;
    case Pptx_Anim_animScale:
      return &Pptx_ElemType_CT_TLAnimateScaleBehavior;
    case Pptx_Anim_attrNameLst:
      return &Pptx_ElemType_CT_TLBehaviorAttributeNameList;
    case Pptx_Anim_bldLst:
      return &Pptx_ElemType_CT_BuildList;
    case Pptx_Anim_bldP:
      return &Pptx_ElemType_CT_TLBuildParagraph;
    // By and from entries are pushed just for p:animMotion and p:animScale, where they are points,
    // so the parent need not be asked.
    case Pptx_Anim_by:
    case Pptx_Anim_from:
      return &Pptx_ElemType_CT_TLPoint;
    case Pptx_Anim_cBhvr:
      return &Pptx_ElemType_CT_TLCommonBehaviorData;
    case Pptx_Anim_cTn:
      return &Pptx_ElemType_CT_TLCommonTimeNodeData;
    case Pptx_Anim_childTnLst:
    case Pptx_Anim_subTnLst:
    case Pptx_Anim_tnLst:
      return &Pptx_ElemType_CT_TimeNodeList;
    case Pptx_Anim_cond:
      // p:endSync is pushed under this kind as well, so both elements are released as a time
      // condition.
      return &Pptx_ElemType_CT_TLTimeCondition;
    case Pptx_Anim_endCondLst:
    case Pptx_Anim_nextCondLst:
    case Pptx_Anim_prevCondLst:
    case Pptx_Anim_stCondLst:
      return &Pptx_ElemType_CT_TLTimeConditionList;
    case Pptx_Anim_excl:
      return &Pptx_ElemType_CT_TLTimeNodeExclusive;
    case Pptx_Anim_iterate:
      return &Pptx_ElemType_CT_TLIterateData;
    case Pptx_Anim_par:
      return &Pptx_ElemType_CT_TLTimeNodeParallel;
    case Pptx_Anim_progress:
    case Pptx_Anim_val:
      return &Pptx_ElemType_CT_TLAnimVariant;
    case Pptx_Anim_pRg:
      return &Pptx_ElemType_CT_IndexRange;
    case Pptx_Anim_rtn:
      return &Pptx_ElemType_CT_TLTriggerRuntimeNode;
    case Pptx_Anim_seq:
      return &Pptx_ElemType_CT_TLTimeNodeSequence;
    case Pptx_Anim_set:
      return &Pptx_ElemType_CT_TLSetBehavior;
    case Pptx_Anim_sldTgt:
      return &Pptx_ElemType_CT_Empty;
    case Pptx_Anim_spTgt:
      return &Pptx_ElemType_CT_TLShapeTargetElement;
    case Pptx_Anim_strVal:
      return &Pptx_ElemType_CT_TLAnimVariantStringVal;
    case Pptx_Anim_tav:
      return &Pptx_ElemType_CT_TLTimeAnimateValue;
    case Pptx_Anim_tavLst:
      return &Pptx_ElemType_CT_TLTimeAnimateValueList;
    case Pptx_Anim_tgtEl:
      return &Pptx_ElemType_CT_TLTimeTargetElement;
    case Pptx_Anim_timing:
      return &Pptx_ElemType_CT_SlideTiming;
    case Pptx_Anim_tmpl:
      return &Pptx_ElemType_CT_TLTemplate;
    case Pptx_Anim_tmplLst:
      return &Pptx_ElemType_CT_TLTemplateList;
    case Pptx_Anim_tmPct:
      return &Pptx_ElemType_CT_TLIterateIntervalPercentage;
    case Pptx_Anim_txEl:
      return &Pptx_ElemType_CT_TLTextTargetElement;
    case Pptx_Anim_to:
      if (parentKind == Pptx_Anim_set) return &Pptx_ElemType_CT_TLAnimVariant;
      return parentKind == Pptx_Anim_animClr ? nullptr : &Pptx_ElemType_CT_TLPoint;
    // An attribute name ends up here too, but releaseEntry deals with it before asking for a type.
    default:
      return nullptr;
  }
}

// Gives back what an entry's node holds (not the entry itself).
void releaseEntry(Pptx_AnimationStackEntry *entry, uint32_t parentKind) {
  // This entry's node is no typed record: its first bytes are a pointer to the text collected so
  // far, or null when no text came. It is read with memcpy because the node area is raw bytes.
  if (entry->kind == Pptx_Anim_attrName) {
    char *name = nullptr;
    std::memcpy(&name, entry->node, sizeof name);
    Pal_Mem_free(name);
    return;
  }
  // Kinds without a type have nothing to free and are passed over.
  if (const Pptx_ElemType *type = entryType(entry->kind, parentKind))
    (void)Xsdr_Walk_free(entry->node, type, &kRelease, nullptr);
}

// For a node that was copied to the heap: first what it owns, then its own block. releaseEntry
// does the first half alone, as an entry's node lies inside the entry.
void destroyNode(void *node, const Pptx_ElemType *type) {
  if (node == nullptr) return;
  (void)Xsdr_Walk_free(node, type, &kRelease, nullptr);
  Pal_Mem_free(node);
}

}  // namespace

// Gives up a stack in any state, for instance one left half filled by an error: the contents of
// all entries are released, then the memory. Null is accepted.
void Pptx_AnimationStack_release(Pptx_AnimationStack *stack) {
  if (stack == nullptr) return;
  for (Pptx_AnimationStackEntry *e = stack->end; e != stack->first;) {
    --e;
    // The entry below is the parent, which decides how a p:to node is read; the bottom entry has
    // none and passes 0.
    releaseEntry(e, e != stack->first ? e[-1].kind : 0);
  }
  stack->end = stack->first;
  Pptx_AnimationStack_destroy(stack);
}

// ---- Handlers -------------------------------------------------------------------------------------------------

namespace {

// The same value that a failed push returns, and the one code that fail treats as ending the whole
// parse.
constexpr long kErrNoMemory = 1;
// The two parent errors tell whether a misplaced element was noticed at its end or at its start.
// Both cost the slide its animation and nothing else.
constexpr long kErrEndParent = 0x8105;
constexpr long kErrStartParent = 0x8106;

// Every node record the entries hold fits the node area.
static_assert(
    sizeof(Pptx_CT_TLTimeNodeSequence) >=
    std::max({sizeof(Pptx_CT_SlideTiming), sizeof(Pptx_CT_TLCommonTimeNodeData), sizeof(Pptx_CT_TLCommonBehaviorData),
              sizeof(Pptx_CT_TLAnimateBehavior), sizeof(Pptx_CT_TLAnimateColorBehavior),
              sizeof(Pptx_CT_TLAnimateEffectBehavior), sizeof(Pptx_CT_TLAnimateMotionBehavior),
              sizeof(Pptx_CT_TLAnimateRotationBehavior), sizeof(Pptx_CT_TLAnimateScaleBehavior),
              sizeof(Pptx_CT_TLSetBehavior), sizeof(Pptx_CT_TLTimeNodeParallel), sizeof(Pptx_CT_TLTimeNodeExclusive),
              sizeof(Pptx_CT_TLBuildParagraph), sizeof(Pptx_CT_TLTimeCondition), sizeof(Pptx_CT_TLTimeTargetElement),
              sizeof(Pptx_CT_TLTimeAnimateValue), sizeof(Pptx_CT_TLTemplate), sizeof(Pptx_CT_TLIterateData)}));

// Valid for indices 0 to 63. It serves both for presence bits in a node's mask and for sets of
// element kinds.
constexpr uint64_t bit(uint32_t i) { return uint64_t{1} << i; }

// Packs element kinds into one word, so a handler can state all its permitted parents as a
// constant and test them with a single mask.
constexpr uint64_t kinds(std::initializer_list<uint32_t> list) {
  uint64_t set = 0;
  for (uint32_t k : list) set |= bit(k);
  return set;
}

// The containers that may hold a time node; appendTimeNode and the start handlers of the time
// nodes use the same set, so both ends of an element agree.
constexpr uint64_t kTimeNodeLists = kinds({Pptx_Anim_childTnLst, Pptx_Anim_subTnLst, Pptx_Anim_tnLst});
constexpr uint64_t kBehaviours = kinds({Pptx_Anim_anim, Pptx_Anim_animClr, Pptx_Anim_animEffect, Pptx_Anim_animMotion,
                                        Pptx_Anim_animRot, Pptx_Anim_animScale, Pptx_Anim_set});
constexpr uint64_t kConditionLists =
    kinds({Pptx_Anim_endCondLst, Pptx_Anim_nextCondLst, Pptx_Anim_prevCondLst, Pptx_Anim_stCondLst});
// The elements whose node is a variant. p:to belongs here for p:set; the element tables offer
// p:strVal below that p:to and not below the point or colour forms.
constexpr uint64_t kVariants = kinds({Pptx_Anim_progress, Pptx_Anim_to, Pptx_Anim_val});
constexpr uint64_t kMotionOrScale = kinds({Pptx_Anim_animMotion, Pptx_Anim_animScale});

// The range test comes first, because shifting a 64-bit value by 64 or more is undefined.
bool allowed(uint64_t parents, uint32_t kind) { return kind < 64 && (parents & bit(kind)) != 0; }

Pptx_SectionContext *sectionOf(Drml_Parser *frame) {
  return static_cast<Pptx_SectionContext *>(Drml_Parser_globalUserData(frame));
}

// May be null outside a p:timing element or after its start ran out of memory; handlers call
// failed first, which covers that.
Pptx_AnimationStack *stackOf(Drml_Parser *frame) {
  return static_cast<Pptx_AnimationStack *>(sectionOf(frame)->animationStack);
}

// Whether the parse or this slide's timing already holds an error: the handlers then do nothing.
bool failed(Drml_Parser *frame) {
  // Passing 0 asks for the parser's state without reporting anything new.
  if (Drml_Parser_checkError(frame, 0)) return true;
  const Pptx_SectionContext *section = sectionOf(frame);
  // A missing stack counts as failure, so elements met without a started p:timing are passed over
  // quietly.
  return section->timingError != 0 || section->animationStack == nullptr;
}

// Out of memory ends the parse; any other error drops only the slide's tree, at the end of p:timing.
void fail(Drml_Parser *frame, long code) {
  if (code == kErrNoMemory) {
    Drml_Parser_checkError(frame, code);
    return;
  }
  Pptx_SectionContext *section = sectionOf(frame);
  // The first error is kept, as later ones are likely to be its consequences.
  if (section->timingError == 0) section->timingError = code;
}

// An attribute row: the presence bit of the member and where its field lies in the entry's node.
struct AttrDef {
  // The attribute's name as it stands in the XML; the ROW macro takes it from the field's name, so
  // the two must be spelled alike.
  const char *name;
  // The same numbering as the members of the node's type description, which lets a release walk
  // see that the field is set.
  uint64_t bit;
  size_t offset;
  // Converts the text into the field and returns 0 or an error code. The field's type has to fit
  // the parser, as the pointer is untyped.
  long (*parse)(void *field, const char *text);
};

// Builds a row from a record's field, so name and offset cannot drift apart; the index still has
// to match the record's type description.
#define ROW(type, name, index, parser) \
  { #name, bit(index), offsetof(type, name), parser }

// Shared by the by, from and to points of motion and scale, which have the same two coordinates.
constexpr AttrDef to_defs[] = {
    ROW(Pptx_CT_TLPoint, x, 0, Pptx_vParseStPercentage),
    ROW(Pptx_CT_TLPoint, y, 1, Pptx_vParseStPercentage),
};
// Bits 0 to 2 belong to the child elements p:cTn, p:tgtEl and p:attrNameLst, so the attributes
// begin at 3.
constexpr AttrDef cBhvr_defs[] = {
    ROW(Pptx_CT_TLCommonBehaviorData, additive, 3, Pptx_vParseStTlBehaviorAdditiveType),
    ROW(Pptx_CT_TLCommonBehaviorData, accumulate, 4, Pptx_vParseStTlBehaviorAccumulateType),
    ROW(Pptx_CT_TLCommonBehaviorData, xfrmType, 5, Pptx_vParseStTlBehaviorTransformType),
    ROW(Pptx_CT_TLCommonBehaviorData, from, 6, Pptx_vParseString),
    ROW(Pptx_CT_TLCommonBehaviorData, to, 7, Pptx_vParseString),
    ROW(Pptx_CT_TLCommonBehaviorData, by, 8, Pptx_vParseString),
    ROW(Pptx_CT_TLCommonBehaviorData, rctx, 9, Pptx_vParseString),
    ROW(Pptx_CT_TLCommonBehaviorData, override, 10, Pptx_vParseStTlBehaviorOverrideType),
};
// Bits 0 to 5 are set by the end handlers of the child elements: start and end conditions,
// p:endSync, p:iterate and the two child lists. The attributes therefore start at 6.
constexpr AttrDef cTn_defs[] = {
    ROW(Pptx_CT_TLCommonTimeNodeData, id, 6, Pptx_vParseStTlTimeNodeId),
    ROW(Pptx_CT_TLCommonTimeNodeData, presetID, 7, Pptx_vParseInt),
    ROW(Pptx_CT_TLCommonTimeNodeData, presetClass, 8, Pptx_vParseStTlTimeNodePresetClassType),
    ROW(Pptx_CT_TLCommonTimeNodeData, presetSubtype, 9, Pptx_vParseInt),
    ROW(Pptx_CT_TLCommonTimeNodeData, dur, 10, Pptx_vParseStTlTime),
    ROW(Pptx_CT_TLCommonTimeNodeData, repeatCount, 11, Pptx_vParseStTlTime),
    ROW(Pptx_CT_TLCommonTimeNodeData, repeatDur, 12, Pptx_vParseStTlTime),
    ROW(Pptx_CT_TLCommonTimeNodeData, spd, 13, Pptx_vParseStPercentage),
    ROW(Pptx_CT_TLCommonTimeNodeData, accel, 14, Pptx_vParseStPositiveFixedPercentage),
    ROW(Pptx_CT_TLCommonTimeNodeData, decel, 15, Pptx_vParseStPositiveFixedPercentage),
    ROW(Pptx_CT_TLCommonTimeNodeData, autoRev, 16, Pptx_vParseBoolean),
    ROW(Pptx_CT_TLCommonTimeNodeData, restart, 17, Pptx_vParseStTlTimeNodeRestartType),
    ROW(Pptx_CT_TLCommonTimeNodeData, fill, 18, Pptx_vParseStTlTimeNodeFillType),
    ROW(Pptx_CT_TLCommonTimeNodeData, syncBehavior, 19, Pptx_vParseStTlTimeNodeSyncType),
    ROW(Pptx_CT_TLCommonTimeNodeData, tmFilter, 20, Pptx_vParseString),
    ROW(Pptx_CT_TLCommonTimeNodeData, evtFilter, 21, Pptx_vParseString),
    ROW(Pptx_CT_TLCommonTimeNodeData, display, 22, Pptx_vParseBoolean),
    ROW(Pptx_CT_TLCommonTimeNodeData, masterRel, 23, Pptx_vParseStTlTimeNodeMasterRelation),
    ROW(Pptx_CT_TLCommonTimeNodeData, bldLvl, 24, Pptx_vParseInt),
    ROW(Pptx_CT_TLCommonTimeNodeData, grpId, 25, Pptx_vParseUnsignedInt),
    ROW(Pptx_CT_TLCommonTimeNodeData, afterEffect, 26, Pptx_vParseBoolean),
    ROW(Pptx_CT_TLCommonTimeNodeData, nodeType, 27, Pptx_vParseStTlTimeNodeType),
    ROW(Pptx_CT_TLCommonTimeNodeData, nodePh, 28, Pptx_vParseBoolean),
};
// Bit 0 is the p:val child.
constexpr AttrDef tav_defs[] = {
    ROW(Pptx_CT_TLTimeAnimateValue, tm, 1, Pptx_vParseStTlTimeAnimateValueTime),
    ROW(Pptx_CT_TLTimeAnimateValue, fmla, 2, Pptx_vParseString),
};
// Bit 0 is the p:tmplLst child, stored by tmplLstEnd.
constexpr AttrDef buildP_defs[] = {
    ROW(Pptx_CT_TLBuildParagraph, build, 2, Pptx_vParseStTlParaBuildType),
    ROW(Pptx_CT_TLBuildParagraph, bldLvl, 3, Pptx_vParseUnsignedInt),
    ROW(Pptx_CT_TLBuildParagraph, animBg, 4, Pptx_vParseBoolean),
    ROW(Pptx_CT_TLBuildParagraph, autoUpdateAnimBg, 5, Pptx_vParseBoolean),
    ROW(Pptx_CT_TLBuildParagraph, rev, 6, Pptx_vParseBoolean),
    ROW(Pptx_CT_TLBuildParagraph, advAuto, 7, Pptx_vParseStTlTime),
    ROW(Pptx_CT_TLBuildParagraph, grpId, 8, Pptx_vParseUnsignedInt),
    ROW(Pptx_CT_TLBuildParagraph, spid, 9, Pptx_vParseStShapeId),
    ROW(Pptx_CT_TLBuildParagraph, uiExpand, 10, Pptx_vParseBoolean),
};
// Serves p:cond and p:endSync, which share one record. Bits 0 and 2 are the target and the
// run-time node read from child elements.
constexpr AttrDef endSync_defs[] = {
    ROW(Pptx_CT_TLTimeCondition, evt, 3, Pptx_vParseStTlTriggerEvent),
    ROW(Pptx_CT_TLTimeCondition, delay, 4, Pptx_vParseStTlTime),
};
// Bit 1 is the p:tmPct child, stored by tmPctEnd.
constexpr AttrDef iterate_defs[] = {
    ROW(Pptx_CT_TLIterateData, type, 2, Pptx_vParseStIterateType),
    ROW(Pptx_CT_TLIterateData, backwards, 3, Pptx_vParseBoolean),
};
constexpr AttrDef pRg_defs[] = {
    ROW(Pptx_CT_IndexRange, st, 0, Pptx_vParseStIndex),
    ROW(Pptx_CT_IndexRange, end, 1, Pptx_vParseStIndex),
};
// Here by, from and to are plain strings from attributes; in p:animMotion and p:animScale the same
// names are child elements holding points.
constexpr AttrDef anim_defs[] = {
    ROW(Pptx_CT_TLAnimateBehavior, by, 2, Pptx_vParseString),
    ROW(Pptx_CT_TLAnimateBehavior, from, 3, Pptx_vParseString),
    ROW(Pptx_CT_TLAnimateBehavior, to, 4, Pptx_vParseString),
    ROW(Pptx_CT_TLAnimateBehavior, calcmode, 5, Pptx_vParseStTlAnimateBehaviorCalcMode),
    ROW(Pptx_CT_TLAnimateBehavior, valueType, 6, Pptx_vParseStTlAnimateBehaviorValueType),
};
// Bit 0 is the common behaviour data and bit 3 the target colour, which animClrToEnd sets by hand.
constexpr AttrDef animClr_defs[] = {
    ROW(Pptx_CT_TLAnimateColorBehavior, clrSpc, 4, Pptx_vParseStTlAnimateColorSpace),
    ROW(Pptx_CT_TLAnimateColorBehavior, dir, 5, Pptx_vParseStTlAnimateColorDirection),
};
constexpr AttrDef animEffect_defs[] = {
    ROW(Pptx_CT_TLAnimateEffectBehavior, transition, 2, Pptx_vParseStTlAnimateEffectTransition),
    ROW(Pptx_CT_TLAnimateEffectBehavior, filter, 3, Pptx_vParseString),
    ROW(Pptx_CT_TLAnimateEffectBehavior, prLst, 4, Pptx_vParseString),
};
// Bits 0 to 3 are the common data and the three points, which come from child elements.
constexpr AttrDef animMotion_defs[] = {
    ROW(Pptx_CT_TLAnimateMotionBehavior, origin, 5, Pptx_vParseStTlAnimateMotionBehaviorOrigin),
    ROW(Pptx_CT_TLAnimateMotionBehavior, path, 6, Pptx_vParseString),
    ROW(Pptx_CT_TLAnimateMotionBehavior, pathEditMode, 7, Pptx_vParseStTlAnimateMotionPathEditMode),
    ROW(Pptx_CT_TLAnimateMotionBehavior, rAng, 8, Pptx_vParseStAngle),
    ROW(Pptx_CT_TLAnimateMotionBehavior, ptsTypes, 9, Pptx_vParseString),
};
// A rotation has its by, from and to as angles in attributes, so just the common data at bit 0
// comes from a child.
constexpr AttrDef animRot_defs[] = {
    ROW(Pptx_CT_TLAnimateRotationBehavior, by, 1, Pptx_vParseStAngle),
    ROW(Pptx_CT_TLAnimateRotationBehavior, from, 2, Pptx_vParseStAngle),
    ROW(Pptx_CT_TLAnimateRotationBehavior, to, 3, Pptx_vParseStAngle),
};
constexpr AttrDef animScale_defs[] = {
    ROW(Pptx_CT_TLAnimateScaleBehavior, zoomContents, 4, Pptx_vParseBoolean),
    ROW(Pptx_CT_TLAnimateScaleBehavior, bounceEnd, 5, Pptx_vParseStPositiveFixedPercentage),
};
// Bits 0, 1 and 2 are the time node and the previous and next condition lists.
constexpr AttrDef seq_defs[] = {
    ROW(Pptx_CT_TLTimeNodeSequence, concurrent, 3, Pptx_vParseBoolean),
    ROW(Pptx_CT_TLTimeNodeSequence, prevAc, 4, Pptx_vParseStTlPreviousActionType),
    ROW(Pptx_CT_TLTimeNodeSequence, nextAc, 5, Pptx_vParseStTlNextActionType),
};
// The elements with a single attribute.
constexpr AttrDef rtn_def[] = {ROW(Pptx_CT_TLTriggerRuntimeNode, val, 0, Pptx_vParseStTlTriggerRuntimeNode)};
// Bit 4 is the p:txEl child, so the shape id follows at 5.
constexpr AttrDef spTgt_def[] = {ROW(Pptx_CT_TLShapeTargetElement, spid, 5, Pptx_vParseStShapeId)};
constexpr AttrDef tmPct_def[] = {ROW(Pptx_CT_TLIterateIntervalPercentage, val, 0, Pptx_vParseStPercentage)};
constexpr AttrDef strVal_def[] = {ROW(Pptx_CT_TLAnimVariantStringVal, val, 0, Pptx_vParseString)};
constexpr AttrDef tmpl_def[] = {ROW(Pptx_CT_TLTemplate, lvl, 1, Pptx_vParseUnsignedInt)};

#undef ROW

// The list record of a list element's node: after its mask.
Pptx_List *listOf(void *node) { return reinterpret_cast<Pptx_List *>(static_cast<char *>(node) + sizeof(uint64_t)); }

// Node records begin with a 64-bit presence mask; the code here reads and writes it without
// knowing the record's type.
uint64_t &maskOf(void *node) { return *static_cast<uint64_t *>(node); }

// Start of an element that keeps content: the parent check, a zeroed entry of its kind with the list's stride,
// its attributes, the push.
void startElement(Drml_Parser *frame, const char **attributes, uint32_t kind, uint64_t parents,
                  std::span<const AttrDef> defs = {}, uint64_t stride = 0) {
  // After an error nothing more is pushed. End handlers make the same test and pop nothing, so the
  // stack stays frozen until timingEnd releases it.
  if (failed(frame)) return;
  Pptx_AnimationStack *stack = stackOf(frame);
  Pptx_AnimationStackEntry *top = Pptx_AnimationStack_peek(stack);
  // The entry on top belongs to the nearest open element that keeps content. Elements that are
  // passed over push nothing and so are invisible to this test.
  if (top == nullptr || !allowed(parents, top->kind)) {
    fail(frame, kErrStartParent);
    return;
  }
  // Bounds nesting, with the root counted as one entry. A file nested too deeply loses its
  // animation instead of growing the stack without limit.
  if (static_cast<size_t>(stack->end - stack->first) >= Pptx_AnimationMaxDepth) {
    fail(frame, Drml_Parser_Err_Nesting);
    return;
  }
  // Copied out because the push below may move the array and leave top dangling, while the error
  // path after it still needs the kind.
  uint32_t parentKind = top->kind;
  Pptx_AnimationStackEntry entry;
  Pptx_AnimationStackEntry_reset(&entry);
  entry.kind = kind;
  // A list records the size of its items at the start, and append later refuses an item of another
  // size. Elements that are no lists pass 0 and keep these bytes for their own fields.
  if (stride != 0) listOf(entry.node)->stride = stride;
  // Attributes come as name and value pairs ended by a null name. A name without a row is ignored,
  // so unknown attributes do no harm.
  for (const char **a = attributes; a != nullptr && a[0] != nullptr; a += 2) {
    for (const AttrDef &def : defs) {
      if (std::strcmp(def.name, a[0]) != 0) continue;
      // Set before the conversion, so that the release after a refused value also covers this
      // field; the entry was zeroed, so an untouched field reads as empty.
      maskOf(entry.node) |= def.bit;
      if (long err = def.parse(entry.node + def.offset, a[1]); err != 0) {
        // What earlier attributes copied goes with the refused element.
        releaseEntry(&entry, parentKind);
        fail(frame, err);
        return;
      }
      break;
    }
  }
  if (Pptx_AnimationStack_push(stack, &entry) != 0) {
    // The entry did not reach the stack, so the strings its attributes may hold would have no
    // owner left.
    releaseEntry(&entry, parentKind);
    fail(frame, kErrNoMemory);
  }
}

// End of such an element: its entry popped and the parent checked; false when nothing is to be stored.
bool endElement(Drml_Parser *frame, uint64_t parents, Pptx_AnimationStackEntry *entry,
                Pptx_AnimationStackEntry **parent) {
  // The entry stays on the stack in this case and is released with it at the end of p:timing.
  if (failed(frame)) return false;
  Pptx_AnimationStack *stack = stackOf(frame);
  // Two entries are needed, the element and its parent. The test also makes sure that the peek
  // after the pop cannot give null and that the root is not popped here.
  if (static_cast<size_t>(stack->end - stack->first) < 2) {
    fail(frame, kErrEndParent);
    return false;
  }
  // From here the caller's local entry owns the contents and must either store them in the parent
  // or release them.
  Pptx_AnimationStack_pop(entry, stack);
  *parent = Pptx_AnimationStack_peek(stack);
  if (!allowed(parents, (*parent)->kind)) {
    releaseEntry(entry, (*parent)->kind);
    fail(frame, kErrEndParent);
    return false;
  }
  return true;
}

// Makes room for a member of the parent's node: what an earlier element of the same member, or another
// alternative of the same choice, left there is released and its bits cleared. A repeated element thus
// replaces the first instead of leaking it or leaving two alternatives in one slot.
void clearMember(void *node, const Pptx_ElemType *type, uint32_t index) {
  // Index is the member's place in the type description and also the number of its presence bit.
  const Pptx_ElemChild *member = &type->members[index];
  uint64_t clear = bit(index);
  // Members whose names begin with "data." are alternatives sharing one slot, so storing any of
  // them must clear them all. Other members clear just themselves.
  if (member->name != nullptr && std::strncmp(member->name, "data.", 5) == 0) {
    for (uint32_t i = 0; i < type->count && i < 64; i++) {
      const char *name = type->members[i].name;
      if (name != nullptr && std::strncmp(name, "data.", 5) == 0) clear |= bit(i);
    }
  }
  uint64_t mask = maskOf(node);
  uint64_t present = mask & clear;
  // The usual case of a first occurrence: nothing is there to release.
  if (present == 0) return;
  // The walk frees members whose bits are set, so the mask is narrowed for its duration. With mask
  // 1001 in binary, alternatives 0 to 2 and index 2, clear is 0111 and present 0001; just member 0
  // is freed, and the mask ends as 1000.
  maskOf(node) = present;
  (void)Xsdr_Walk_free(node, type, &kRelease, nullptr);
  maskOf(node) = mask & ~present;
}

// Inline: the child's node copied into the parent's field.
void storeInline(Pptx_AnimationStackEntry *parent, const Pptx_ElemType *parentType, uint32_t index,
                 const Pptx_AnimationStackEntry *child, size_t size) {
  // The clearing has to come before the copy: afterwards the old pointers would be overwritten and
  // could no longer be freed.
  clearMember(parent->node, parentType, index);
  // The bytes move with all pointers in them, so the parent becomes the owner and the child entry
  // must simply be forgotten, not released.
  std::memcpy(parent->node + parentType->members[index].offset, child->node, size);
  maskOf(parent->node) |= bit(index);
}

// Allocated: a copy of the child's node, its pointer stored in the parent's field.
void storeAllocated(Drml_Parser *frame, Pptx_AnimationStackEntry *parent, const Pptx_ElemType *parentType,
                    uint32_t index, Pptx_AnimationStackEntry *child, const Pptx_ElemType *childType, size_t size) {
  // Copied before the parent is touched, so that running out of memory leaves its earlier member
  // intact.
  void *copy = Pptx_memdup(child->node, size);
  if (copy == nullptr) {
    (void)Xsdr_Walk_free(child->node, childType, &kRelease, nullptr);
    fail(frame, kErrNoMemory);
    return;
  }
  clearMember(parent->node, parentType, index);
  // The field receives the pointer and not the node. The copy now owns what the child entry
  // pointed to.
  std::memcpy(parent->node + parentType->members[index].offset, &copy, sizeof copy);
  maskOf(parent->node) |= bit(index);
}

// Appended: the list's array grown to exactly count + 1 items and the item written at its end.
bool append(Drml_Parser *frame, Pptx_AnimationStackEntry *listEntry, const void *item, size_t size) {
  Pptx_List *list = listOf(listEntry->node);
  // Guards the pointer arithmetic below: an item of another size would misplace all that follow
  // it.
  if (list->stride != size) {
    fail(frame, kErrEndParent);
    return false;
  }
  // With two items present, room for three is asked for and the new one lands at offset 2 *
  // stride. On failure the old array remains valid and still belongs to the list.
  void *grown = Pal_Mem_realloc(list->items, (static_cast<size_t>(list->count) + 1) * list->stride);
  if (grown == nullptr) {
    fail(frame, kErrNoMemory);
    return false;
  }
  list->items = grown;
  std::memcpy(static_cast<char *>(grown) + static_cast<size_t>(list->count) * list->stride, item, size);
  list->count++;
  // Bit 0 marks the items as present, so a list without any keeps an empty mask even though its
  // parent's bit is set when it ends.
  maskOf(listEntry->node) |= 1;
  return true;
}

// A time node ends: a list item {alternative bit, pointer to a copy of its node}.
void appendTimeNode(Drml_Parser *frame, uint32_t alternative, const Pptx_ElemType *type, size_t size) {
  // Used by the time containers and the behaviours. The alternative number tells readers of the
  // list which record type the item's pointer leads to, so it must agree with the type given.
  Pptx_AnimationStackEntry entry, *parent = nullptr;
  if (!endElement(frame, kTimeNodeLists, &entry, &parent)) return;
  void *copy = Pptx_memdup(entry.node, size);
  if (copy == nullptr) {
    // No copy exists yet, so the popped entry is still the owner.
    releaseEntry(&entry, parent->kind);
    fail(frame, kErrNoMemory);
    return;
  }
  Pptx_CT_TimeNodeList_Choice item{};
  // The containers use 0, 1 and 2 and the behaviours 3 to 8 and 10; p:par gives mask 1, p:seq 2
  // and p:set 1024.
  item.mask = bit(alternative);
  // The alternatives are all pointers in one slot, so the pointer is written through the first
  // whatever the node's type.
  item.data.par = static_cast<Pptx_CT_TLTimeNodeParallel *>(copy);
  // If the list refuses the item, the copy is destroyed together with what it owns. The popped
  // entry shares those pointers and must not be released as well.
  if (!append(frame, parent, &item, sizeof item)) destroyNode(copy, type);
}

// An element stored inline into a member of its parent, whose type the parent's kind tells.
void endInline(Drml_Parser *frame, uint64_t parents, const Pptx_ElemType *parentType, uint32_t index, size_t size) {
  // The parent set must contain just kinds whose nodes have the given type, because the member's
  // offset is taken from it without a further look at the parent.
  Pptx_AnimationStackEntry entry, *parent = nullptr;
  if (!endElement(frame, parents, &entry, &parent)) return;
  storeInline(parent, parentType, index, &entry, size);
}

// An element appended to its parent's list as a whole node.
void endAppended(Drml_Parser *frame, uint64_t parents, size_t size) {
  Pptx_AnimationStackEntry entry, *parent = nullptr;
  if (!endElement(frame, parents, &entry, &parent)) return;
  // The list holds the node's bytes themselves, so on failure the local entry is the sole owner
  // and is released here.
  if (!append(frame, parent, entry.node, size)) releaseEntry(&entry, parent->kind);
}

// ---- The elements ----

void tnLstStart(Drml_Parser *f, const char **a) {
  // Comes directly under p:timing or inside a build template; the items are choices of bit and
  // pointer, hence the stride.
  startElement(f, a, Pptx_Anim_tnLst, kinds({Pptx_Anim_timing, Pptx_Anim_tmpl}), {},
               sizeof(Pptx_CT_TimeNodeList_Choice));
}
void tnLstEnd(Drml_Parser *f) {
  Pptx_AnimationStackEntry entry, *parent = nullptr;
  if (!endElement(f, kinds({Pptx_Anim_timing, Pptx_Anim_tmpl}), &entry, &parent)) return;
  // The list is member 0 in both possible parents, but their records differ, so the type has to be
  // chosen by the parent's kind.
  const Pptx_ElemType *type =
      parent->kind == Pptx_Anim_timing ? &Pptx_ElemType_CT_SlideTiming : &Pptx_ElemType_CT_TLTemplate;
  storeInline(parent, type, 0, &entry, sizeof(Pptx_CT_TimeNodeList));
}

// The items are build choices holding a whole paragraph build, unlike the time-node lists, whose
// items hold pointers.
void bldLstStart(Drml_Parser *f, const char **a) {
  startElement(f, a, Pptx_Anim_bldLst, kinds({Pptx_Anim_timing}), {}, sizeof(Pptx_CT_BuildList_Choice));
}
void bldLstEnd(Drml_Parser *f) {
  endInline(f, kinds({Pptx_Anim_timing}), &Pptx_ElemType_CT_SlideTiming, 1, sizeof(Pptx_CT_BuildList));
}

// Has no attributes of its own; its timing comes from the p:cTn child.
void parStart(Drml_Parser *f, const char **a) { startElement(f, a, Pptx_Anim_par, kTimeNodeLists); }
void parEnd(Drml_Parser *f) {
  appendTimeNode(f, 0, &Pptx_ElemType_CT_TLTimeNodeParallel, sizeof(Pptx_CT_TLTimeNodeParallel));
}
void seqStart(Drml_Parser *f, const char **a) { startElement(f, a, Pptx_Anim_seq, kTimeNodeLists, seq_defs); }
void seqEnd(Drml_Parser *f) {
  appendTimeNode(f, 1, &Pptx_ElemType_CT_TLTimeNodeSequence, sizeof(Pptx_CT_TLTimeNodeSequence));
}
void exclStart(Drml_Parser *f, const char **a) { startElement(f, a, Pptx_Anim_excl, kTimeNodeLists); }
void exclEnd(Drml_Parser *f) {
  appendTimeNode(f, 2, &Pptx_ElemType_CT_TLTimeNodeExclusive, sizeof(Pptx_CT_TLTimeNodeExclusive));
}
void animStart(Drml_Parser *f, const char **a) { startElement(f, a, Pptx_Anim_anim, kTimeNodeLists, anim_defs); }
void animEnd(Drml_Parser *f) {
  appendTimeNode(f, 3, &Pptx_ElemType_CT_TLAnimateBehavior, sizeof(Pptx_CT_TLAnimateBehavior));
}
void animClrStart(Drml_Parser *f, const char **a) {
  startElement(f, a, Pptx_Anim_animClr, kTimeNodeLists, animClr_defs);
}
void animClrEnd(Drml_Parser *f) {
  appendTimeNode(f, 4, &Pptx_ElemType_CT_TLAnimateColorBehavior, sizeof(Pptx_CT_TLAnimateColorBehavior));
}
void animEffectStart(Drml_Parser *f, const char **a) {
  startElement(f, a, Pptx_Anim_animEffect, kTimeNodeLists, animEffect_defs);
}
void animEffectEnd(Drml_Parser *f) {
  appendTimeNode(f, 5, &Pptx_ElemType_CT_TLAnimateEffectBehavior, sizeof(Pptx_CT_TLAnimateEffectBehavior));
}
void animMotionStart(Drml_Parser *f, const char **a) {
  startElement(f, a, Pptx_Anim_animMotion, kTimeNodeLists, animMotion_defs);
}
void animMotionEnd(Drml_Parser *f) {
  appendTimeNode(f, 6, &Pptx_ElemType_CT_TLAnimateMotionBehavior, sizeof(Pptx_CT_TLAnimateMotionBehavior));
}
void animRotStart(Drml_Parser *f, const char **a) {
  startElement(f, a, Pptx_Anim_animRot, kTimeNodeLists, animRot_defs);
}
void animRotEnd(Drml_Parser *f) {
  appendTimeNode(f, 7, &Pptx_ElemType_CT_TLAnimateRotationBehavior, sizeof(Pptx_CT_TLAnimateRotationBehavior));
}
void animScaleStart(Drml_Parser *f, const char **a) {
  startElement(f, a, Pptx_Anim_animScale, kTimeNodeLists, animScale_defs);
}
void animScaleEnd(Drml_Parser *f) {
  appendTimeNode(f, 8, &Pptx_ElemType_CT_TLAnimateScaleBehavior, sizeof(Pptx_CT_TLAnimateScaleBehavior));
}
// The value to set arrives in a p:to child and the target in p:cBhvr, so no attributes are read
// here.
void setStart(Drml_Parser *f, const char **a) { startElement(f, a, Pptx_Anim_set, kTimeNodeLists); }
void setEnd(Drml_Parser *f) { appendTimeNode(f, 10, &Pptx_ElemType_CT_TLSetBehavior, sizeof(Pptx_CT_TLSetBehavior)); }

// The seven behaviours are not listed, because their time node sits one level down in p:cBhvr.
constexpr uint64_t kCTnParents = kinds({Pptx_Anim_cBhvr, Pptx_Anim_excl, Pptx_Anim_par, Pptx_Anim_seq});

void Pptx_cTnStart(Drml_Parser *f, const char **a) { startElement(f, a, Pptx_Anim_cTn, kCTnParents, cTn_defs); }
void Pptx_cTnEnd(Drml_Parser *f) {
  Pptx_AnimationStackEntry entry, *parent = nullptr;
  if (!endElement(f, kCTnParents, &entry, &parent)) return;
  // The behaviour holds its time node by pointer; the time-node containers embed theirs.
  switch (parent->kind) {
    // The pointer form goes through a heap copy; the three containers below get the record's bytes
    // directly.
    case Pptx_Anim_cBhvr:
      storeAllocated(f, parent, &Pptx_ElemType_CT_TLCommonBehaviorData, 0, &entry,
                     &Pptx_ElemType_CT_TLCommonTimeNodeData, sizeof(Pptx_CT_TLCommonTimeNodeData));
      break;
    case Pptx_Anim_excl:
      storeInline(parent, &Pptx_ElemType_CT_TLTimeNodeExclusive, 0, &entry, sizeof(Pptx_CT_TLCommonTimeNodeData));
      break;
    case Pptx_Anim_par:
      storeInline(parent, &Pptx_ElemType_CT_TLTimeNodeParallel, 0, &entry, sizeof(Pptx_CT_TLCommonTimeNodeData));
      break;
    // Stands for p:seq, the one permitted parent left after the cases above.
    default:
      storeInline(parent, &Pptx_ElemType_CT_TLTimeNodeSequence, 0, &entry, sizeof(Pptx_CT_TLCommonTimeNodeData));
      break;
  }
}

// Opens the recursion of the tree: a time node holds a list of time nodes, each with its own
// p:cTn. The depth limit in startElement is what bounds it.
void childTnLstStart(Drml_Parser *f, const char **a) {
  startElement(f, a, Pptx_Anim_childTnLst, kinds({Pptx_Anim_cTn}), {}, sizeof(Pptx_CT_TimeNodeList_Choice));
}
void childTnLstEnd(Drml_Parser *f) {
  Pptx_AnimationStackEntry entry, *parent = nullptr;
  if (!endElement(f, kinds({Pptx_Anim_cTn}), &entry, &parent)) return;
  // Stored by pointer as member 4, with a copy of the list header that takes over the item array.
  storeAllocated(f, parent, &Pptx_ElemType_CT_TLCommonTimeNodeData, 4, &entry, &Pptx_ElemType_CT_TimeNodeList,
                 sizeof(Pptx_CT_TimeNodeList));
}
void subTnLstStart(Drml_Parser *f, const char **a) {
  startElement(f, a, Pptx_Anim_subTnLst, kinds({Pptx_Anim_cTn}), {}, sizeof(Pptx_CT_TimeNodeList_Choice));
}
void subTnLstEnd(Drml_Parser *f) {
  Pptx_AnimationStackEntry entry, *parent = nullptr;
  if (!endElement(f, kinds({Pptx_Anim_cTn}), &entry, &parent)) return;
  // Like the child list but in member 5, so one time node can hold both.
  storeAllocated(f, parent, &Pptx_ElemType_CT_TLCommonTimeNodeData, 5, &entry, &Pptx_ElemType_CT_TimeNodeList,
                 sizeof(Pptx_CT_TimeNodeList));
}

// The condition lists of a time node (st, end) and of a sequence (prev, next).
void conditionListStart(Drml_Parser *f, const char **a, uint32_t kind, uint32_t parentKind) {
  // The one parent is passed in, so a list of a sequence is refused in a time node and the other
  // way round. Items are whole conditions, as the stride says.
  startElement(f, a, kind, kinds({parentKind}), {}, sizeof(Pptx_CT_TLTimeCondition));
}
void stCondLstStart(Drml_Parser *f, const char **a) { conditionListStart(f, a, Pptx_Anim_stCondLst, Pptx_Anim_cTn); }
void stCondLstEnd(Drml_Parser *f) {
  // Members 0 and 1 of the time node are the start and end lists; the header is copied inline and
  // the item array goes with it.
  endInline(f, kinds({Pptx_Anim_cTn}), &Pptx_ElemType_CT_TLCommonTimeNodeData, 0, sizeof(Pptx_CT_TLTimeConditionList));
}
void endCondLstStart(Drml_Parser *f, const char **a) { conditionListStart(f, a, Pptx_Anim_endCondLst, Pptx_Anim_cTn); }
void endCondLstEnd(Drml_Parser *f) {
  endInline(f, kinds({Pptx_Anim_cTn}), &Pptx_ElemType_CT_TLCommonTimeNodeData, 1, sizeof(Pptx_CT_TLTimeConditionList));
}
void prevCondLstStart(Drml_Parser *f, const char **a) {
  conditionListStart(f, a, Pptx_Anim_prevCondLst, Pptx_Anim_seq);
}
void prevCondLstEnd(Drml_Parser *f) {
  // In a sequence the previous list is member 1 and the next list member 2, after the time node at
  // 0.
  endInline(f, kinds({Pptx_Anim_seq}), &Pptx_ElemType_CT_TLTimeNodeSequence, 1, sizeof(Pptx_CT_TLTimeConditionList));
}
void nextCondLstStart(Drml_Parser *f, const char **a) {
  conditionListStart(f, a, Pptx_Anim_nextCondLst, Pptx_Anim_seq);
}
void nextCondLstEnd(Drml_Parser *f) {
  endInline(f, kinds({Pptx_Anim_seq}), &Pptx_ElemType_CT_TLTimeNodeSequence, 2, sizeof(Pptx_CT_TLTimeConditionList));
}

void endSyncStart(Drml_Parser *f, const char **a) {
  // Reuses the kind and record of a condition, so p:rtn and p:tgtEl inside it pass the same parent
  // checks as inside p:cond.
  startElement(f, a, Pptx_Anim_cond, kinds({Pptx_Anim_cTn}), endSync_defs);
}
void endSyncEnd(Drml_Parser *f) {
  // Stored as a single member of the time node, where p:cond is appended to a list.
  endInline(f, kinds({Pptx_Anim_cTn}), &Pptx_ElemType_CT_TLCommonTimeNodeData, 2, sizeof(Pptx_CT_TLTimeCondition));
}
void condStart(Drml_Parser *f, const char **a) { startElement(f, a, Pptx_Anim_cond, kConditionLists, endSync_defs); }
void condEnd(Drml_Parser *f) { endAppended(f, kConditionLists, sizeof(Pptx_CT_TLTimeCondition)); }

void iterateStart(Drml_Parser *f, const char **a) {
  startElement(f, a, Pptx_Anim_iterate, kinds({Pptx_Anim_cTn}), iterate_defs);
}
void iterateEnd(Drml_Parser *f) {
  endInline(f, kinds({Pptx_Anim_cTn}), &Pptx_ElemType_CT_TLCommonTimeNodeData, 3, sizeof(Pptx_CT_TLIterateData));
}
void tmPctStart(Drml_Parser *f, const char **a) {
  startElement(f, a, Pptx_Anim_tmPct, kinds({Pptx_Anim_iterate}), tmPct_def);
}
void tmPctEnd(Drml_Parser *f) {
  // Of the iteration's interval forms, the percentage is the one kept; p:tmAbs is passed over by
  // the table.
  endInline(f, kinds({Pptx_Anim_iterate}), &Pptx_ElemType_CT_TLIterateData, 1,
            sizeof(Pptx_CT_TLIterateIntervalPercentage));
}

void rtnStart(Drml_Parser *f, const char **a) { startElement(f, a, Pptx_Anim_rtn, kinds({Pptx_Anim_cond}), rtn_def); }
void rtnEnd(Drml_Parser *f) {
  endInline(f, kinds({Pptx_Anim_cond}), &Pptx_ElemType_CT_TLTimeCondition, 2, sizeof(Pptx_CT_TLTriggerRuntimeNode));
}

// One handler pair serves the target of a behaviour and the target of a condition.
constexpr uint64_t kTgtElParents = kinds({Pptx_Anim_cBhvr, Pptx_Anim_cond});

void Pptx_tgtElStart(Drml_Parser *f, const char **a) { startElement(f, a, Pptx_Anim_tgtEl, kTgtElParents); }
void Pptx_tgtElEnd(Drml_Parser *f) {
  Pptx_AnimationStackEntry entry, *parent = nullptr;
  if (!endElement(f, kTgtElParents, &entry, &parent)) return;
  // The target is member 1 of the behaviour data but member 0 of a condition, so type and index
  // change together.
  if (parent->kind == Pptx_Anim_cBhvr)
    storeInline(parent, &Pptx_ElemType_CT_TLCommonBehaviorData, 1, &entry, sizeof(Pptx_CT_TLTimeTargetElement));
  else
    storeInline(parent, &Pptx_ElemType_CT_TLTimeCondition, 0, &entry, sizeof(Pptx_CT_TLTimeTargetElement));
}
// The slide as a target has no content; the presence bit set in the parent at its end is the
// information.
void sldTgtStart(Drml_Parser *f, const char **a) { startElement(f, a, Pptx_Anim_sldTgt, kinds({Pptx_Anim_tgtEl})); }
void sldTgtEnd(Drml_Parser *f) {
  endInline(f, kinds({Pptx_Anim_tgtEl}), &Pptx_ElemType_CT_TLTimeTargetElement, 0, sizeof(Pptx_CT_Empty));
}
void spTgtStart(Drml_Parser *f, const char **a) {
  startElement(f, a, Pptx_Anim_spTgt, kinds({Pptx_Anim_tgtEl}), spTgt_def);
}
void spTgtEnd(Drml_Parser *f) {
  endInline(f, kinds({Pptx_Anim_tgtEl}), &Pptx_ElemType_CT_TLTimeTargetElement, 2,
            sizeof(Pptx_CT_TLShapeTargetElement));
}
void txElStart(Drml_Parser *f, const char **a) { startElement(f, a, Pptx_Anim_txEl, kinds({Pptx_Anim_spTgt})); }
void txElEnd(Drml_Parser *f) {
  // Narrows a shape target to its text, as member 4 of the shape's record.
  endInline(f, kinds({Pptx_Anim_spTgt}), &Pptx_ElemType_CT_TLShapeTargetElement, 4,
            sizeof(Pptx_CT_TLTextTargetElement));
}
void pRgStart(Drml_Parser *f, const char **a) { startElement(f, a, Pptx_Anim_pRg, kinds({Pptx_Anim_txEl}), pRg_defs); }
void pRgEnd(Drml_Parser *f) {
  // The paragraph range is member 1 of the text target; the character range beside it is passed
  // over by the table.
  endInline(f, kinds({Pptx_Anim_txEl}), &Pptx_ElemType_CT_TLTextTargetElement, 1, sizeof(Pptx_CT_IndexRange));
}

// The part common to the seven behaviours: the time node, the target and the names of the
// attributes to animate.
void Pptx_cBhvrStart(Drml_Parser *f, const char **a) { startElement(f, a, Pptx_Anim_cBhvr, kBehaviours, cBhvr_defs); }
void Pptx_cBhvrEnd(Drml_Parser *f) {
  Pptx_AnimationStackEntry entry, *parent = nullptr;
  if (!endElement(f, kBehaviours, &entry, &parent)) return;
  // Every behaviour holds its common data as member 0.
  const Pptx_ElemType *type = entryType(parent->kind, 0);
  // Passing 0 as the parent's kind is enough, because the type of a behaviour does not depend on
  // where it stands.
  storeInline(parent, type, 0, &entry, sizeof(Pptx_CT_TLCommonBehaviorData));
}
void attrNameLstStart(Drml_Parser *f, const char **a) {
  // The items are bare pointers to strings, so the stride is the size of a pointer.
  startElement(f, a, Pptx_Anim_attrNameLst, kinds({Pptx_Anim_cBhvr}), {}, sizeof(char *));
}
void attrNameLstEnd(Drml_Parser *f) {
  endInline(f, kinds({Pptx_Anim_cBhvr}), &Pptx_ElemType_CT_TLCommonBehaviorData, 2,
            sizeof(Pptx_CT_TLBehaviorAttributeNameList));
}
void attrNameStart(Drml_Parser *f, const char **a) {
  // Pushes an empty entry whose first bytes will become the text pointer; attrNameText fills it as
  // text arrives.
  startElement(f, a, Pptx_Anim_attrName, kinds({Pptx_Anim_attrNameLst}));
}
void attrNameEnd(Drml_Parser *f) {
  Pptx_AnimationStackEntry entry, *parent = nullptr;
  if (!endElement(f, kinds({Pptx_Anim_attrNameLst}), &entry, &parent)) return;
  char *name = nullptr;
  std::memcpy(&name, entry.node, sizeof name);
  // On success the list owns the string; otherwise it is freed here, as the entry is already off
  // the stack. An element without text gives a null pointer as its item.
  if (!append(f, parent, &name, sizeof name)) Pal_Mem_free(name);
}

// The text of p:attrName, which the XML parser may hand over in pieces: they are joined.
void attrNameText(Drml_Parser *f, const char *text, int32_t length) {
  // Empty pieces are skipped, so an element without text keeps its null pointer.
  if (failed(f) || length <= 0) return;
  Pptx_AnimationStackEntry *top = Pptx_AnimationStack_peek(stackOf(f));
  if (top == nullptr || top->kind != Pptx_Anim_attrName) return;
  char *held = nullptr;
  std::memcpy(&held, top->node, sizeof held);
  size_t kept = held != nullptr ? std::strlen(held) : 0;
  // Room for old text, new piece and terminator: "ppt_" followed by "x" asks for 4 + 1 + 1 = 6
  // bytes. The first piece starts from null, which the realloc treats as a fresh allocation.
  auto *joined = static_cast<char *>(Pal_Mem_realloc(held, kept + static_cast<size_t>(length) + 1));
  if (joined == nullptr) {
    // The old text is still valid and still held by the entry, so it goes when the stack is
    // released.
    fail(f, kErrNoMemory);
    return;
  }
  std::memcpy(joined + kept, text, static_cast<size_t>(length));
  joined[kept + static_cast<size_t>(length)] = '\0';
  // Stored back at once, since the realloc may have moved the text and freed the block the entry
  // pointed to.
  std::memcpy(top->node, &joined, sizeof joined);
}

void tavLstStart(Drml_Parser *f, const char **a) {
  // Holds the key points of an animation as whole records, in document order, since append adds at
  // the end.
  startElement(f, a, Pptx_Anim_tavLst, kinds({Pptx_Anim_anim}), {}, sizeof(Pptx_CT_TLTimeAnimateValue));
}
void tavLstEnd(Drml_Parser *f) {
  endInline(f, kinds({Pptx_Anim_anim}), &Pptx_ElemType_CT_TLAnimateBehavior, 1, sizeof(Pptx_CT_TLTimeAnimateValueList));
}
void tavStart(Drml_Parser *f, const char **a) {
  startElement(f, a, Pptx_Anim_tav, kinds({Pptx_Anim_tavLst}), tav_defs);
}
void tavEnd(Drml_Parser *f) { endAppended(f, kinds({Pptx_Anim_tavLst}), sizeof(Pptx_CT_TLTimeAnimateValue)); }
void valStart(Drml_Parser *f, const char **a) { startElement(f, a, Pptx_Anim_val, kinds({Pptx_Anim_tav})); }
void valEnd(Drml_Parser *f) {
  // The variant becomes member 0 of the key point; the string inside it moves along with the
  // bytes.
  endInline(f, kinds({Pptx_Anim_tav}), &Pptx_ElemType_CT_TLTimeAnimateValue, 0, sizeof(Pptx_CT_TLAnimVariant));
}
void progressStart(Drml_Parser *f, const char **a) {
  startElement(f, a, Pptx_Anim_progress, kinds({Pptx_Anim_animEffect}));
}
void progressEnd(Drml_Parser *f) {
  endInline(f, kinds({Pptx_Anim_animEffect}), &Pptx_ElemType_CT_TLAnimateEffectBehavior, 1,
            sizeof(Pptx_CT_TLAnimVariant));
}
// p:to of p:set: a variant.
void toStart(Drml_Parser *f, const char **a) { startElement(f, a, Pptx_Anim_to, kinds({Pptx_Anim_set})); }
void toEnd(Drml_Parser *f) {
  endInline(f, kinds({Pptx_Anim_set}), &Pptx_ElemType_CT_TLSetBehavior, 1, sizeof(Pptx_CT_TLAnimVariant));
}
// The one form of value that is kept, allowed in the three elements whose node is a variant.
void strValStart(Drml_Parser *f, const char **a) { startElement(f, a, Pptx_Anim_strVal, kVariants, strVal_def); }
void strValEnd(Drml_Parser *f) {
  // Alternative 3 of the variant. When one of the other forms is used instead, nothing is stored
  // and the variant keeps an empty mask.
  endInline(f, kVariants, &Pptx_ElemType_CT_TLAnimVariant, 3, sizeof(Pptx_CT_TLAnimVariantStringVal));
}

// The points of p:animMotion and p:animScale: by, from and to are members 1, 2 and 3 of both.
void pointEnd(Drml_Parser *f, uint32_t index) {
  Pptx_AnimationStackEntry entry, *parent = nullptr;
  if (!endElement(f, kMotionOrScale, &entry, &parent)) return;
  // The two parents have different records, so the offset is looked up by the parent's kind while
  // the index is the same in both.
  storeInline(parent, entryType(parent->kind, 0), index, &entry, sizeof(Pptx_CT_TLPoint));
}
void Pptx_AnimPoint_byStart(Drml_Parser *f, const char **a) {
  startElement(f, a, Pptx_Anim_by, kMotionOrScale, to_defs);
}
void Pptx_AnimPoint_byEnd(Drml_Parser *f) { pointEnd(f, 1); }
void Pptx_AnimPoint_fromStart(Drml_Parser *f, const char **a) {
  startElement(f, a, Pptx_Anim_from, kMotionOrScale, to_defs);
}
void Pptx_AnimPoint_fromEnd(Drml_Parser *f) { pointEnd(f, 2); }
// Pushes the same kind as the p:to of a set or a colour animation. The parent's kind is what tells
// the three apart, in entryType as well.
void Pptx_AnimPoint_toStart(Drml_Parser *f, const char **a) {
  startElement(f, a, Pptx_Anim_to, kMotionOrScale, to_defs);
}
void Pptx_AnimPoint_toEnd(Drml_Parser *f) { pointEnd(f, 3); }

// p:to of p:animClr: its colour children are passed over, so the colour word stays 0; only the start parent
// is checked.
void animClrToStart(Drml_Parser *f, const char **a) { startElement(f, a, Pptx_Anim_to, kinds({Pptx_Anim_animClr})); }
void animClrToEnd(Drml_Parser *f) {
  // Written out instead of calling endElement, because the node is a bare word with no type
  // description to store it through.
  if (failed(f)) return;
  Pptx_AnimationStack *stack = stackOf(f);
  if (static_cast<size_t>(stack->end - stack->first) < 2) {
    fail(f, kErrEndParent);
    return;
  }
  Pptx_AnimationStackEntry entry;
  Pptx_AnimationStack_pop(&entry, stack);
  Pptx_AnimationStackEntry *parent = Pptx_AnimationStack_peek(stack);
  // The popped entry owns no memory, so it can be dropped without a release.
  if (parent->kind != Pptx_Anim_animClr) return;
  uint32_t colour = 0;
  std::memcpy(&colour, entry.node, sizeof colour);
  auto *node = reinterpret_cast<Pptx_CT_TLAnimateColorBehavior *>(parent->node);
  node->to = colour;
  // Marks the colour as present even though its value is 0, so a reader can tell a p:to that was
  // there from one that was not.
  node->mask |= bit(3);
}

void bldPStart(Drml_Parser *f, const char **a) {
  startElement(f, a, Pptx_Anim_bldP, kinds({Pptx_Anim_bldLst}), buildP_defs);
}
void bldPEnd(Drml_Parser *f) {
  Pptx_AnimationStackEntry entry, *parent = nullptr;
  if (!endElement(f, kinds({Pptx_Anim_bldLst}), &entry, &parent)) return;
  Pptx_CT_BuildList_Choice item{};
  // A paragraph build is alternative 0 of the build list and the one alternative made here.
  item.mask = bit(0);
  std::memcpy(&item.data.bldP, entry.node, sizeof item.data.bldP);
  // The item is a copy on the local stack sharing the entry's pointers, so releasing the entry
  // frees them once; there is no heap copy to destroy as in appendTimeNode.
  if (!append(f, parent, &item, sizeof item)) releaseEntry(&entry, parent->kind);
}
void tmplLstStart(Drml_Parser *f, const char **a) {
  // Each template in the list is a whole record with its own time-node list inside.
  startElement(f, a, Pptx_Anim_tmplLst, kinds({Pptx_Anim_bldP}), {}, sizeof(Pptx_CT_TLTemplate));
}
void tmplLstEnd(Drml_Parser *f) {
  endInline(f, kinds({Pptx_Anim_bldP}), &Pptx_ElemType_CT_TLBuildParagraph, 0, sizeof(Pptx_CT_TLTemplateList));
}
void tmplStart(Drml_Parser *f, const char **a) {
  startElement(f, a, Pptx_Anim_tmpl, kinds({Pptx_Anim_tmplLst}), tmpl_def);
}
void tmplEnd(Drml_Parser *f) { endAppended(f, kinds({Pptx_Anim_tmplLst}), sizeof(Pptx_CT_TLTemplate)); }

// ---- Tables ----

Ooxml_TagId pTag(const char *local) { return Ooxml_getBuiltInTagId(Ooxml_Ns_PresentationMain, local); }
Ooxml_TagId aTag(const char *local) { return Ooxml_getBuiltInTagId(Ooxml_Ns_DrawingMain, local); }

// Writes one table: the node is pointed at the first free row, the rows are copied in behind it,
// and the next free row is returned for the following builder. The caller must provide enough
// room, as nothing here checks it.
Drml_Parser_TableRow *fill(Drml_Parser_TableNode *node, Drml_Parser_TableRow *rows,
                           std::initializer_list<Drml_Parser_TableRow> list,
                           Drml_Parser_CharDataFn charData = nullptr) {
  *node = Drml_Parser_TableNode{0, charData, static_cast<int64_t>(list.size()), rows};
  for (const Drml_Parser_TableRow &row : list) *rows++ = row;
  return rows;
}

// A row whose element is accepted and passed over; its children go to the child table, or this one.
Drml_Parser_TableRow ignored(Ooxml_TagId tag, Drml_Parser_TableNode *child = nullptr) {
  // Having no handlers, the element pushes no entry, so a kept element below it sees the nearest
  // kept ancestor as its parent.
  return Drml_Parser_TableRow{tag, nullptr, nullptr, child};
}

// The one set of rows behind p:tnLst, p:childTnLst and p:subTnLst. Child nodes are given by
// address, which is how the tables can refer to each other in a circle.
Drml_Parser_TableRow *timeNodeRows(Ppml_TimingTables *t, Drml_Parser_TableNode *node, Drml_Parser_TableRow *rows) {
  return fill(node, rows,
              {{pTag("anim"), animStart, animEnd, &t->anim},
               {pTag("animClr"), animClrStart, animClrEnd, &t->animClr},
               {pTag("animEffect"), animEffectStart, animEffectEnd, &t->animEffect},
               {pTag("animMotion"), animMotionStart, animMotionEnd, &t->animMotion},
               {pTag("animRot"), animRotStart, animRotEnd, &t->animRot},
               {pTag("animScale"), animScaleStart, animScaleEnd, &t->animScale},
               ignored(pTag("audio")),
               ignored(pTag("cmd")),
               {pTag("excl"), exclStart, exclEnd, &t->excl},
               {pTag("par"), parStart, parEnd, &t->par},
               {pTag("seq"), seqStart, seqEnd, &t->seq},
               {pTag("set"), setStart, setEnd, &t->set},
               ignored(pTag("video"))});
}

// The 28 colour transforms, all passed over.
Drml_Parser_TableRow *colourTransformRows(Drml_Parser_TableNode *node, Drml_Parser_TableRow *rows) {
  return fill(
      node, rows,
      {ignored(aTag("alpha")),    ignored(aTag("alphaMod")), ignored(aTag("alphaOff")), ignored(aTag("blue")),
       ignored(aTag("blueMod")),  ignored(aTag("blueOff")),  ignored(aTag("comp")),     ignored(aTag("gamma")),
       ignored(aTag("gray")),     ignored(aTag("green")),    ignored(aTag("greenMod")), ignored(aTag("greenOff")),
       ignored(aTag("hue")),      ignored(aTag("hueMod")),   ignored(aTag("hueOff")),   ignored(aTag("inv")),
       ignored(aTag("invGamma")), ignored(aTag("lum")),      ignored(aTag("lumMod")),   ignored(aTag("lumOff")),
       ignored(aTag("red")),      ignored(aTag("redMod")),   ignored(aTag("redOff")),   ignored(aTag("sat")),
       ignored(aTag("satMod")),   ignored(aTag("satOff")),   ignored(aTag("shade")),    ignored(aTag("tint"))});
}

// A colour: its six element forms, passed over with their transforms.
Drml_Parser_TableRow *colourRows(Ppml_TimingTables *t, Drml_Parser_TableNode *node, Drml_Parser_TableRow *rows) {
  // The elements are listed so that their children are known too; none has a handler, so a colour
  // leaves nothing in the tree.
  return fill(node, rows,
              {ignored(aTag("hslClr"), &t->hslClr), ignored(aTag("prstClr"), &t->prstClr),
               ignored(aTag("schemeClr"), &t->schemeClr), ignored(aTag("scrgbClr"), &t->scrgbClr),
               ignored(aTag("srgbClr"), &t->srgbClr), ignored(aTag("sysClr"), &t->sysClr)});
}

// A variant: only its string value is kept.
Drml_Parser_TableRow *variantRows(Ppml_TimingTables *t, Drml_Parser_TableNode *node, Drml_Parser_TableRow *rows) {
  return fill(node, rows,
              {ignored(pTag("boolVal")),
               ignored(pTag("clrVal"), &t->clrVal),
               ignored(pTag("fltVal")),
               ignored(pTag("intVal")),
               {pTag("strVal"), strValStart, strValEnd, nullptr}});
}

// Shared by p:cond and p:endSync, which also share an entry kind. A reference to another time node
// (p:tn) is passed over.
Drml_Parser_TableRow *conditionRows(Ppml_TimingTables *t, Drml_Parser_TableNode *node, Drml_Parser_TableRow *rows) {
  return fill(node, rows,
              {{pTag("rtn"), rtnStart, rtnEnd, nullptr},
               {pTag("tgtEl"), Pptx_tgtElStart, Pptx_tgtElEnd, &t->tgtEl},
               ignored(pTag("tn"))});
}

Drml_Parser_TableRow *conditionListRows(Ppml_TimingTables *t, Drml_Parser_TableNode *node, Drml_Parser_TableRow *rows) {
  return fill(node, rows, {{pTag("cond"), condStart, condEnd, &t->cond}});
}

}  // namespace

// The four kinds of build; the three without handlers leave no item in the list, so it holds
// paragraph builds.
Drml_Parser_TableRow *Ppml_Parser_Tables_build_create(Ppml_TimingTables *t, Drml_Parser_TableRow *rows) {
  return fill(&t->build, rows,
              {ignored(pTag("bldDgm")),
               ignored(pTag("bldGraphic"), &t->bldGraphic),
               ignored(pTag("bldOleChart")),
               {pTag("bldP"), bldPStart, bldPEnd, &t->bldP}});
}
// The children of p:timing itself. Its own start and end are timingStart and timingEnd, which are
// not among these rows.
Drml_Parser_TableRow *Ppml_Parser_Tables_timing_create(Ppml_TimingTables *t, Drml_Parser_TableRow *rows) {
  return fill(&t->timing, rows,
              {{pTag("bldLst"), bldLstStart, bldLstEnd, &t->build},
               ignored(pTag("extLst")),
               {pTag("tnLst"), tnLstStart, tnLstEnd, &t->tnLst}});
}
// p:attrNameLst has no table of its own, so its p:attrName children are looked up here. A
// p:attrName standing directly under p:cBhvr would match too, but startElement refuses it for its
// parent.
Drml_Parser_TableRow *Ppml_Parser_Tables_cBhvr_create(Ppml_TimingTables *t, Drml_Parser_TableRow *rows) {
  return fill(&t->cBhvr, rows,
              {{pTag("attrNameLst"), attrNameLstStart, attrNameLstEnd, nullptr},
               {pTag("attrName"), attrNameStart, attrNameEnd, &t->attrName},
               {pTag("cTn"), Pptx_cTnStart, Pptx_cTnEnd, &t->cTn},
               {pTag("tgtEl"), Pptx_tgtElStart, Pptx_tgtElEnd, &t->tgtEl}});
}
// No child rows at all, just the handler for character data.
Drml_Parser_TableRow *Ppml_Parser_Tables_attrName_create(Ppml_TimingTables *t, Drml_Parser_TableRow *rows) {
  return fill(&t->attrName, rows, {}, attrNameText);
}
Drml_Parser_TableRow *Ppml_Parser_Tables_cTn_create(Ppml_TimingTables *t, Drml_Parser_TableRow *rows) {
  return fill(&t->cTn, rows,
              {{pTag("childTnLst"), childTnLstStart, childTnLstEnd, &t->childTnLst},
               {pTag("endCondLst"), endCondLstStart, endCondLstEnd, &t->endCondLst},
               {pTag("endSync"), endSyncStart, endSyncEnd, &t->endSync},
               {pTag("iterate"), iterateStart, iterateEnd, &t->iterate},
               {pTag("stCondLst"), stCondLstStart, stCondLstEnd, &t->stCondLst},
               {pTag("subTnLst"), subTnLstStart, subTnLstEnd, &t->subTnLst}});
}
// This and the next two builders give the same rows to three separate nodes.
Drml_Parser_TableRow *Ppml_Parser_Tables_tnLst_create(Ppml_TimingTables *t, Drml_Parser_TableRow *rows) {
  return timeNodeRows(t, &t->tnLst, rows);
}
Drml_Parser_TableRow *Ppml_Parser_Tables_subTnLst_create(Ppml_TimingTables *t, Drml_Parser_TableRow *rows) {
  return timeNodeRows(t, &t->subTnLst, rows);
}
Drml_Parser_TableRow *Ppml_Parser_Tables_childTnLst_create(Ppml_TimingTables *t, Drml_Parser_TableRow *rows) {
  return timeNodeRows(t, &t->childTnLst, rows);
}
// The table reads just the time node; children of the container are reached through the lists
// inside it.
Drml_Parser_TableRow *Ppml_Parser_Tables_excl_create(Ppml_TimingTables *t, Drml_Parser_TableRow *rows) {
  return fill(&t->excl, rows, {{pTag("cTn"), Pptx_cTnStart, Pptx_cTnEnd, &t->cTn}});
}
Drml_Parser_TableRow *Ppml_Parser_Tables_par_create(Ppml_TimingTables *t, Drml_Parser_TableRow *rows) {
  return fill(&t->par, rows, {{pTag("cTn"), Pptx_cTnStart, Pptx_cTnEnd, &t->cTn}});
}
Drml_Parser_TableRow *Ppml_Parser_Tables_seq_create(Ppml_TimingTables *t, Drml_Parser_TableRow *rows) {
  return fill(&t->seq, rows,
              {{pTag("cTn"), Pptx_cTnStart, Pptx_cTnEnd, &t->cTn},
               {pTag("nextCondLst"), nextCondLstStart, nextCondLstEnd, &t->nextCondLst},
               {pTag("prevCondLst"), prevCondLstStart, prevCondLstEnd, &t->prevCondLst}});
}
// Its p:to leads to the variant table, unlike the colour and point forms of the same element.
Drml_Parser_TableRow *Ppml_Parser_Tables_set_create(Ppml_TimingTables *t, Drml_Parser_TableRow *rows) {
  return fill(&t->set, rows,
              {{pTag("cBhvr"), Pptx_cBhvrStart, Pptx_cBhvrEnd, &t->cBhvr}, {pTag("to"), toStart, toEnd, &t->to}});
}
Drml_Parser_TableRow *Ppml_Parser_Tables_anim_create(Ppml_TimingTables *t, Drml_Parser_TableRow *rows) {
  return fill(&t->anim, rows,
              {{pTag("cBhvr"), Pptx_cBhvrStart, Pptx_cBhvrEnd, &t->cBhvr},
               {pTag("tavLst"), tavLstStart, tavLstEnd, &t->tavLst}});
}
// p:by and p:from are passed over with their children, so of the colours just p:to leaves a mark
// in the record.
Drml_Parser_TableRow *Ppml_Parser_Tables_animClr_create(Ppml_TimingTables *t, Drml_Parser_TableRow *rows) {
  return fill(&t->animClr, rows,
              {{pTag("cBhvr"), Pptx_cBhvrStart, Pptx_cBhvrEnd, &t->cBhvr},
               ignored(pTag("by"), &t->by),
               ignored(pTag("from"), &t->from),
               {pTag("to"), animClrToStart, animClrToEnd, &t->toClr}});
}
// The six colour forms allow the same transforms but have a node each, so the 28 rows are written
// six times, 168 in all.
Drml_Parser_TableRow *Ppml_Parser_Tables_hslClr_create(Ppml_TimingTables *t, Drml_Parser_TableRow *rows) {
  return colourTransformRows(&t->hslClr, rows);
}
Drml_Parser_TableRow *Ppml_Parser_Tables_prstClr_create(Ppml_TimingTables *t, Drml_Parser_TableRow *rows) {
  return colourTransformRows(&t->prstClr, rows);
}
Drml_Parser_TableRow *Ppml_Parser_Tables_schemeClr_create(Ppml_TimingTables *t, Drml_Parser_TableRow *rows) {
  return colourTransformRows(&t->schemeClr, rows);
}
Drml_Parser_TableRow *Ppml_Parser_Tables_scrgbClr_create(Ppml_TimingTables *t, Drml_Parser_TableRow *rows) {
  return colourTransformRows(&t->scrgbClr, rows);
}
Drml_Parser_TableRow *Ppml_Parser_Tables_srgbClr_create(Ppml_TimingTables *t, Drml_Parser_TableRow *rows) {
  return colourTransformRows(&t->srgbClr, rows);
}
Drml_Parser_TableRow *Ppml_Parser_Tables_sysClr_create(Ppml_TimingTables *t, Drml_Parser_TableRow *rows) {
  return colourTransformRows(&t->sysClr, rows);
}
Drml_Parser_TableRow *Ppml_Parser_Tables_animEffect_create(Ppml_TimingTables *t, Drml_Parser_TableRow *rows) {
  return fill(&t->animEffect, rows,
              {{pTag("cBhvr"), Pptx_cBhvrStart, Pptx_cBhvrEnd, &t->cBhvr},
               {pTag("progress"), progressStart, progressEnd, &t->progress}});
}
// The points have attributes and no children of interest, so they need no tables. The rotation
// centre p:rCtr is passed over.
Drml_Parser_TableRow *Ppml_Parser_Tables_animMotion_create(Ppml_TimingTables *t, Drml_Parser_TableRow *rows) {
  return fill(&t->animMotion, rows,
              {{pTag("cBhvr"), Pptx_cBhvrStart, Pptx_cBhvrEnd, &t->cBhvr},
               {pTag("by"), Pptx_AnimPoint_byStart, Pptx_AnimPoint_byEnd, nullptr},
               {pTag("from"), Pptx_AnimPoint_fromStart, Pptx_AnimPoint_fromEnd, nullptr},
               ignored(pTag("rCtr")),
               {pTag("to"), Pptx_AnimPoint_toStart, Pptx_AnimPoint_toEnd, nullptr}});
}
// No rows for by, from and to: a rotation carries them as attributes, read through animRot_defs.
Drml_Parser_TableRow *Ppml_Parser_Tables_animRot_create(Ppml_TimingTables *t, Drml_Parser_TableRow *rows) {
  return fill(&t->animRot, rows, {{pTag("cBhvr"), Pptx_cBhvrStart, Pptx_cBhvrEnd, &t->cBhvr}});
}
Drml_Parser_TableRow *Ppml_Parser_Tables_animScale_create(Ppml_TimingTables *t, Drml_Parser_TableRow *rows) {
  return fill(&t->animScale, rows,
              {{pTag("by"), Pptx_AnimPoint_byStart, Pptx_AnimPoint_byEnd, nullptr},
               {pTag("cBhvr"), Pptx_cBhvrStart, Pptx_cBhvrEnd, &t->cBhvr},
               {pTag("from"), Pptx_AnimPoint_fromStart, Pptx_AnimPoint_fromEnd, nullptr},
               {pTag("to"), Pptx_AnimPoint_toStart, Pptx_AnimPoint_toEnd, nullptr}});
}
// The progress of an effect is a variant, like the value of a key point and the p:to of a set.
Drml_Parser_TableRow *Ppml_Parser_Tables_progress_create(Ppml_TimingTables *t, Drml_Parser_TableRow *rows) {
  return variantRows(t, &t->progress, rows);
}
Drml_Parser_TableRow *Ppml_Parser_Tables_clrVal_create(Ppml_TimingTables *t, Drml_Parser_TableRow *rows) {
  return colourRows(t, &t->clrVal, rows);
}
// The four condition lists differ in where their end handlers store them; their rows are the same.
Drml_Parser_TableRow *Ppml_Parser_Tables_stCondLst_create(Ppml_TimingTables *t, Drml_Parser_TableRow *rows) {
  return conditionListRows(t, &t->stCondLst, rows);
}
Drml_Parser_TableRow *Ppml_Parser_Tables_endCondLst_create(Ppml_TimingTables *t, Drml_Parser_TableRow *rows) {
  return conditionListRows(t, &t->endCondLst, rows);
}
Drml_Parser_TableRow *Ppml_Parser_Tables_prevCondLst_create(Ppml_TimingTables *t, Drml_Parser_TableRow *rows) {
  return conditionListRows(t, &t->prevCondLst, rows);
}
Drml_Parser_TableRow *Ppml_Parser_Tables_nextCondLst_create(Ppml_TimingTables *t, Drml_Parser_TableRow *rows) {
  return conditionListRows(t, &t->nextCondLst, rows);
}
Drml_Parser_TableRow *Ppml_Parser_Tables_endSync_create(Ppml_TimingTables *t, Drml_Parser_TableRow *rows) {
  return conditionRows(t, &t->endSync, rows);
}
Drml_Parser_TableRow *Ppml_Parser_Tables_cond_create(Ppml_TimingTables *t, Drml_Parser_TableRow *rows) {
  return conditionRows(t, &t->cond, rows);
}
// An absolute interval is passed over, so the iteration then ends without an interval member.
Drml_Parser_TableRow *Ppml_Parser_Tables_iterate_create(Ppml_TimingTables *t, Drml_Parser_TableRow *rows) {
  return fill(&t->iterate, rows, {ignored(pTag("tmAbs")), {pTag("tmPct"), tmPctStart, tmPctEnd, nullptr}});
}
// A shape target is kept with its id and, where given, its text part; the other refinements are
// passed over and leave the shape as a whole.
Drml_Parser_TableRow *Ppml_Parser_Tables_spTgt_create(Ppml_TimingTables *t, Drml_Parser_TableRow *rows) {
  return fill(&t->spTgt, rows,
              {ignored(pTag("bg")),
               ignored(pTag("graphicEl"), &t->graphicEl),
               ignored(pTag("oleChartEl")),
               ignored(pTag("subSp")),
               {pTag("txEl"), txElStart, txElEnd, &t->txEl}});
}
Drml_Parser_TableRow *Ppml_Parser_Tables_graphicEl_create(Ppml_TimingTables *t, Drml_Parser_TableRow *rows) {
  return fill(&t->graphicEl, rows, {ignored(aTag("chart")), ignored(aTag("dgm"))});
}
Drml_Parser_TableRow *Ppml_Parser_Tables_txEl_create(Ppml_TimingTables *t, Drml_Parser_TableRow *rows) {
  return fill(&t->txEl, rows, {ignored(pTag("charRg")), {pTag("pRg"), pRgStart, pRgEnd, nullptr}});
}
Drml_Parser_TableRow *Ppml_Parser_Tables_tav_create(Ppml_TimingTables *t, Drml_Parser_TableRow *rows) {
  return fill(&t->tav, rows, {{pTag("val"), valStart, valEnd, &t->val}});
}
Drml_Parser_TableRow *Ppml_Parser_Tables_tavLst_create(Ppml_TimingTables *t, Drml_Parser_TableRow *rows) {
  return fill(&t->tavLst, rows, {{pTag("tav"), tavStart, tavEnd, &t->tav}});
}
// Slide and shape targets are kept. For an ink or sound target nothing is stored, and the target
// record keeps an empty mask.
Drml_Parser_TableRow *Ppml_Parser_Tables_tgtEl_create(Ppml_TimingTables *t, Drml_Parser_TableRow *rows) {
  return fill(&t->tgtEl, rows,
              {ignored(pTag("inkTgt")),
               {pTag("sldTgt"), sldTgtStart, sldTgtEnd, nullptr},
               ignored(pTag("sndTgt")),
               {pTag("spTgt"), spTgtStart, spTgtEnd, &t->spTgt}});
}
// Serves the colour animation alone; the p:by points of motion and scale have no table.
Drml_Parser_TableRow *Ppml_Parser_Tables_by_create(Ppml_TimingTables *t, Drml_Parser_TableRow *rows) {
  return fill(&t->by, rows, {ignored(pTag("hsl")), ignored(pTag("rgb"))});
}
Drml_Parser_TableRow *Ppml_Parser_Tables_from_create(Ppml_TimingTables *t, Drml_Parser_TableRow *rows) {
  return colourRows(t, &t->from, rows);
}
Drml_Parser_TableRow *Ppml_Parser_Tables_val_create(Ppml_TimingTables *t, Drml_Parser_TableRow *rows) {
  return variantRows(t, &t->val, rows);
}
Drml_Parser_TableRow *Ppml_Parser_Tables_to_create(Ppml_TimingTables *t, Drml_Parser_TableRow *rows) {
  return variantRows(t, &t->to, rows);
}
// Separate from the variant table of the same element, because here the children are colours.
Drml_Parser_TableRow *Ppml_Parser_Tables_toClr_create(Ppml_TimingTables *t, Drml_Parser_TableRow *rows) {
  return colourRows(t, &t->toClr, rows);
}
// Three levels share this table: p:tmplLst and p:tmpl both lead back to it. The stack's parent
// checks keep the order, so p:tnLst is accepted inside p:tmpl and refused directly under p:bldP.
Drml_Parser_TableRow *Ppml_Parser_Tables_bldP_create(Ppml_TimingTables *t, Drml_Parser_TableRow *rows) {
  return fill(&t->bldP, rows,
              {{pTag("tmplLst"), tmplLstStart, tmplLstEnd, &t->bldP},
               {pTag("tmpl"), tmplStart, tmplEnd, &t->bldP},
               {pTag("tnLst"), tnLstStart, tnLstEnd, &t->tnLst}});
}
Drml_Parser_TableRow *Ppml_Parser_Tables_bldGraphic_create(Ppml_TimingTables *t, Drml_Parser_TableRow *rows) {
  return fill(&t->bldGraphic, rows, {ignored(pTag("bldAsOne")), ignored(pTag("bldSub"), &t->bldSub)});
}
Drml_Parser_TableRow *Ppml_Parser_Tables_bldSub_create(Ppml_TimingTables *t, Drml_Parser_TableRow *rows) {
  return fill(&t->bldSub, rows, {ignored(aTag("bldChart")), ignored(aTag("bldDgm"))});
}

// Builds all tables into one row array, each builder starting where the last one stopped. The
// nodes refer to one another by address inside the struct, so the struct and the rows must stay in
// place while the tables are used.
Drml_Parser_TableRow *Ppml_Parser_Tables_timingAll_create(Ppml_TimingTables *t, Drml_Parser_TableRow *rows) {
  using Builder = Drml_Parser_TableRow *(*)(Ppml_TimingTables *, Drml_Parser_TableRow *);
  // The order decides where rows lie and nothing else, since links go to nodes whose addresses are
  // known beforehand. A table left out would leave its node unfilled while others point to it.
  static constexpr Builder kOrder[] = {
      Ppml_Parser_Tables_build_create,       Ppml_Parser_Tables_timing_create,
      Ppml_Parser_Tables_cBhvr_create,       Ppml_Parser_Tables_attrName_create,
      Ppml_Parser_Tables_cTn_create,         Ppml_Parser_Tables_tnLst_create,
      Ppml_Parser_Tables_subTnLst_create,    Ppml_Parser_Tables_childTnLst_create,
      Ppml_Parser_Tables_excl_create,        Ppml_Parser_Tables_par_create,
      Ppml_Parser_Tables_seq_create,         Ppml_Parser_Tables_set_create,
      Ppml_Parser_Tables_anim_create,        Ppml_Parser_Tables_animClr_create,
      Ppml_Parser_Tables_hslClr_create,      Ppml_Parser_Tables_prstClr_create,
      Ppml_Parser_Tables_schemeClr_create,   Ppml_Parser_Tables_scrgbClr_create,
      Ppml_Parser_Tables_srgbClr_create,     Ppml_Parser_Tables_sysClr_create,
      Ppml_Parser_Tables_animEffect_create,  Ppml_Parser_Tables_animMotion_create,
      Ppml_Parser_Tables_animRot_create,     Ppml_Parser_Tables_animScale_create,
      Ppml_Parser_Tables_progress_create,    Ppml_Parser_Tables_clrVal_create,
      Ppml_Parser_Tables_stCondLst_create,   Ppml_Parser_Tables_endCondLst_create,
      Ppml_Parser_Tables_prevCondLst_create, Ppml_Parser_Tables_nextCondLst_create,
      Ppml_Parser_Tables_endSync_create,     Ppml_Parser_Tables_cond_create,
      Ppml_Parser_Tables_iterate_create,     Ppml_Parser_Tables_spTgt_create,
      Ppml_Parser_Tables_graphicEl_create,   Ppml_Parser_Tables_txEl_create,
      Ppml_Parser_Tables_tav_create,         Ppml_Parser_Tables_tavLst_create,
      Ppml_Parser_Tables_tgtEl_create,       Ppml_Parser_Tables_by_create,
      Ppml_Parser_Tables_from_create,        Ppml_Parser_Tables_val_create,
      Ppml_Parser_Tables_to_create,          Ppml_Parser_Tables_toClr_create,
      Ppml_Parser_Tables_bldP_create,        Ppml_Parser_Tables_bldGraphic_create,
      Ppml_Parser_Tables_bldSub_create,
  };
  // Catches a builder added or lost without thought for the count. Together the 47 builders write
  // 318 rows, which the caller's array has to hold.
  static_assert(std::size(kOrder) == 47);
  for (Builder build : kOrder) rows = build(t, rows);
  return rows;
}

// ---- p:timing ----------------------------------------------------------------------------------------------------

void timingStart(Drml_Parser *frame, const char **) {
  if (Drml_Parser_checkError(frame, 0)) return;
  Pptx_SectionContext *section = sectionOf(frame);
  // A stack may still be there if an earlier p:timing was not ended properly; it is released with
  // its contents before a new one starts.
  Pptx_AnimationStack_release(static_cast<Pptx_AnimationStack *>(section->animationStack));
  section->animationStack = nullptr;
  // Cleared so that an error in one timing does not silence the handlers of the next.
  section->timingError = 0;
  Pptx_AnimationStack *stack = Pptx_AnimationStack_create();
  Pptx_AnimationStackEntry root;
  Pptx_AnimationStackEntry_reset(&root);
  root.kind = Pptx_Anim_timing;
  if (stack == nullptr || Pptx_AnimationStack_push(stack, &root) != 0) {
    // The root owns nothing yet, so freeing the bare stack is enough.
    Pptx_AnimationStack_destroy(stack);
    Drml_Parser_checkError(frame, kErrNoMemory);
    return;
  }
  // Published once the root is in place, so handlers see either no stack or one with at least the
  // root.
  section->animationStack = stack;
}

void timingEnd(Drml_Parser *frame) {
  Pptx_SectionContext *section = sectionOf(frame);
  auto *stack = static_cast<Pptx_AnimationStack *>(section->animationStack);
  // Taken out of the section before any return, so no path leaves a pointer to a released stack
  // behind.
  section->animationStack = nullptr;
  // After a parser error the tree is incomplete, so what was collected is released and nothing is
  // attached.
  if (Drml_Parser_checkError(frame, 0) || stack == nullptr) {
    Pptx_AnimationStack_release(stack);
    return;
  }
  if (section->timingError != 0) {
    // The slide keeps everything else it holds; only its animation is lost.
    Debug_printf("PPTX: the timing of a slide is dropped (error 0x%lx)\n",
                 static_cast<unsigned long>(section->timingError));
    section->timingError = 0;
    Pptx_AnimationStack_release(stack);
    return;
  }
  // An entry is there to pop: timingStart pushed the root, and the end handlers refuse to pop with
  // fewer than two entries.
  Pptx_AnimationStackEntry root;
  Pptx_AnimationStack_pop(&root, stack);
  // Every element that pushed has popped: only the root can remain.
  bool whole = root.kind == Pptx_Anim_timing && Pptx_AnimationStack_empty(stack);
  Pptx_AnimationStack_release(stack);
  if (!whole) {
    // The popped root is no longer covered by the release of the stack, so it is released by
    // itself.
    releaseEntry(&root, 0);
    return;
  }
  // The root node's bytes become the tree, which takes over the pointers in them; the local root
  // is released only if the copy could not be made.
  auto *tree = static_cast<PptxAnimationTimingTree *>(Pptx_memdup(root.node, sizeof(PptxAnimationTimingTree)));
  if (tree == nullptr) {
    releaseEntry(&root, 0);
    Drml_Parser_checkError(frame, kErrNoMemory);
    return;
  }
  Edr *doc = section->ooxml->document;
  Edr_Object *group = nullptr;
  // The group goes in as the drawing's first child and carries the animation atom, which marks it
  // apart from the shapes.
  long err = Edr_Primitive_group(doc, section->drawing, Edr_InsertPosition_FirstChild, Ppml_Atom_Animation, &group);
  // With this call the group takes charge of the tree, so it is not freed here on success.
  if (err == 0) err = Edr_Obj_setGroupManager(doc, group, Edr_ManagerType_PptxAnimation, tree);
  Edr_Obj_releaseHandle(doc, group);
  if (err != 0) {
    // Reached when the group could not be made or did not accept the tree, which then still
    // belongs to this function.
    PptxAnimationTimingTree_destroy(tree);
    Drml_Parser_checkError(frame, err);
  }
}
