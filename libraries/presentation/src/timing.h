// The slide timing parser: the tables that read p:timing into a slide's animation timing tree, the handlers
// behind them and the stack of fixed-size entries the tree is built on; shared by the section translation and
// its tests.
#pragma once

#include <cstddef>
#include <cstdint>

#include "animtiming/timing_tree.h"
#include "ooxml/drml_parser.h"

// One element being read: its kind and its node record, built in place.
struct Pptx_AnimationStackEntry {
  uint32_t kind;
  alignas(8) unsigned char node[sizeof(Pptx_CT_TLTimeNodeSequence)];
};

struct Pptx_AnimationStack {
  Pptx_AnimationStackEntry *first;
  Pptx_AnimationStackEntry *end;  // past the last entry
  uint32_t capacity;
};

// The entry kinds: one per element that keeps content.
enum : uint32_t {
  Pptx_Anim_anim = 1,
  Pptx_Anim_animClr = 2,
  Pptx_Anim_animEffect = 3,
  Pptx_Anim_animMotion = 4,
  Pptx_Anim_animRot = 5,
  Pptx_Anim_animScale = 6,
  Pptx_Anim_attrName = 7,
  Pptx_Anim_attrNameLst = 8,
  Pptx_Anim_bldLst = 9,
  Pptx_Anim_bldP = 10,
  Pptx_Anim_by = 11,
  Pptx_Anim_cBhvr = 12,
  Pptx_Anim_cTn = 13,
  Pptx_Anim_childTnLst = 14,
  Pptx_Anim_cond = 16,  // p:cond and p:endSync
  Pptx_Anim_endCondLst = 17,
  Pptx_Anim_excl = 18,
  Pptx_Anim_from = 19,
  Pptx_Anim_iterate = 20,
  Pptx_Anim_nextCondLst = 21,
  Pptx_Anim_par = 22,
  Pptx_Anim_prevCondLst = 23,
  Pptx_Anim_progress = 24,
  Pptx_Anim_pRg = 25,
  Pptx_Anim_rtn = 27,
  Pptx_Anim_seq = 28,
  Pptx_Anim_set = 29,
  Pptx_Anim_sldTgt = 30,
  Pptx_Anim_spTgt = 31,
  Pptx_Anim_stCondLst = 32,
  Pptx_Anim_strVal = 33,
  Pptx_Anim_subTnLst = 34,
  Pptx_Anim_tav = 35,
  Pptx_Anim_tavLst = 36,
  Pptx_Anim_tgtEl = 37,
  Pptx_Anim_timing = 38,
  Pptx_Anim_tmpl = 40,
  Pptx_Anim_tmplLst = 41,
  Pptx_Anim_tmPct = 42,
  Pptx_Anim_tnLst = 44,
  Pptx_Anim_to = 45,  // all three forms
  Pptx_Anim_txEl = 46,
  Pptx_Anim_val = 47,
};

Pptx_AnimationStack *Pptx_AnimationStack_create(void);
// Frees the entry array and the stack, not what the entries hold; NULL is ignored.
void Pptx_AnimationStack_destroy(Pptx_AnimationStack *stack);
bool Pptx_AnimationStack_empty(const Pptx_AnimationStack *stack);
// 0, or 1 when the stack cannot grow. The entry is copied whole.
long Pptx_AnimationStack_push(Pptx_AnimationStack *stack, const Pptx_AnimationStackEntry *entry);
// Copies the top entry out and removes it; the stack must not be empty.
Pptx_AnimationStackEntry *Pptx_AnimationStack_pop(Pptx_AnimationStackEntry *destination, Pptx_AnimationStack *stack);
void Pptx_AnimationStack_drop(Pptx_AnimationStack *stack);
Pptx_AnimationStackEntry *Pptx_AnimationStack_peek(Pptx_AnimationStack *stack);
void Pptx_AnimationStackEntry_reset(Pptx_AnimationStackEntry *entry);
void *Pptx_memdup(const void *source, size_t length);
// Releases what every entry still holds (copied nodes, list arrays, strings), then destroys the stack.
void Pptx_AnimationStack_release(Pptx_AnimationStack *stack);

// The deepest nesting of timing elements that keep content; deeper ones drop the slide's tree.
constexpr uint32_t Pptx_AnimationMaxDepth = 256;

// The nodes of the timing tables, in the order they are built.
struct Ppml_TimingTables {
  Drml_Parser_TableNode build, timing, cBhvr, attrName, cTn, tnLst, subTnLst, childTnLst, excl, par, seq, set, anim,
      animClr, hslClr, prstClr, schemeClr, scrgbClr, srgbClr, sysClr, animEffect, animMotion, animRot, animScale,
      progress, clrVal, stCondLst, endCondLst, prevCondLst, nextCondLst, endSync, cond, iterate, spTgt, graphicEl, txEl,
      tav, tavLst, tgtEl, by, from, val, to, toClr, bldP, bldGraphic, bldSub;
};
constexpr int Ppml_TimingRowCount = 318;

// The 47 builders, each filling its node and writing its rows from rows on; the next free row.
#define PPML_TIMING_TABLE(name) \
  Drml_Parser_TableRow *Ppml_Parser_Tables_##name##_create(Ppml_TimingTables *tables, Drml_Parser_TableRow *rows);
PPML_TIMING_TABLE(build)
PPML_TIMING_TABLE(timing)
PPML_TIMING_TABLE(cBhvr)
PPML_TIMING_TABLE(attrName)
PPML_TIMING_TABLE(cTn)
PPML_TIMING_TABLE(tnLst)
PPML_TIMING_TABLE(subTnLst)
PPML_TIMING_TABLE(childTnLst)
PPML_TIMING_TABLE(excl)
PPML_TIMING_TABLE(par)
PPML_TIMING_TABLE(seq)
PPML_TIMING_TABLE(set)
PPML_TIMING_TABLE(anim)
PPML_TIMING_TABLE(animClr)
PPML_TIMING_TABLE(hslClr)
PPML_TIMING_TABLE(prstClr)
PPML_TIMING_TABLE(schemeClr)
PPML_TIMING_TABLE(scrgbClr)
PPML_TIMING_TABLE(srgbClr)
PPML_TIMING_TABLE(sysClr)
PPML_TIMING_TABLE(animEffect)
PPML_TIMING_TABLE(animMotion)
PPML_TIMING_TABLE(animRot)
PPML_TIMING_TABLE(animScale)
PPML_TIMING_TABLE(progress)
PPML_TIMING_TABLE(clrVal)
PPML_TIMING_TABLE(stCondLst)
PPML_TIMING_TABLE(endCondLst)
PPML_TIMING_TABLE(prevCondLst)
PPML_TIMING_TABLE(nextCondLst)
PPML_TIMING_TABLE(endSync)
PPML_TIMING_TABLE(cond)
PPML_TIMING_TABLE(iterate)
PPML_TIMING_TABLE(spTgt)
PPML_TIMING_TABLE(graphicEl)
PPML_TIMING_TABLE(txEl)
PPML_TIMING_TABLE(tav)
PPML_TIMING_TABLE(tavLst)
PPML_TIMING_TABLE(tgtEl)
PPML_TIMING_TABLE(by)
PPML_TIMING_TABLE(from)
PPML_TIMING_TABLE(val)
PPML_TIMING_TABLE(to)
PPML_TIMING_TABLE(toClr)
PPML_TIMING_TABLE(bldP)
PPML_TIMING_TABLE(bldGraphic)
PPML_TIMING_TABLE(bldSub)
#undef PPML_TIMING_TABLE

// All 47 in their order: the next free row.
Drml_Parser_TableRow *Ppml_Parser_Tables_timingAll_create(Ppml_TimingTables *tables, Drml_Parser_TableRow *rows);

// The handlers of the slide table's p:timing row.
void timingStart(Drml_Parser *frame, const char **attributes);
void timingEnd(Drml_Parser *frame);
