// Glyph substitution: the driver that becomes a font's glyphSubst slot, and the GSUB lookup types, each a
// loader that reads its subtable into the subtable record and an apply operation on the run context.
#include <cstring>

#include "font/font_errors.h"
#include "font/font_opentype.h"
#include "font/font_state.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "text/bidiclass.h"

namespace {

using Ctx = Font_OpenType_Context;
using Sub = Font_OpenType_SubTable;

// --- Reading.

// Reads the coverage at position (0 leaves it empty).
long readCoverage(Font_Object *font, uint64_t position, Font_OpenType_Coverage *coverage) {
  // The coverage is set up before the offset is looked at, so an absent one still holds a valid
  // record. Its position stays 0, which Font_OpenType_chainCovered tests for.
  Font_OpenType_initCoverage(coverage);
  coverage->position = position;
  return position != 0 ? Font_OpenType_loadCoverage(font, coverage) : 0;
}

// Reads count coverages from the offsets (relative to base).
long readCoverages(Font_Object *font, uint64_t base, const uint16_t *offsets, uint16_t count,
                   Font_OpenType_Coverage **out, uint16_t *outCount) {
  *out = nullptr;
  *outCount = 0;
  // Zero coverages is a success with a null array, so callers must go by outCount and not by the
  // pointer.
  if (count == 0) return 0;
  auto *c = static_cast<Font_OpenType_Coverage *>(Pal_Mem_calloc(count, sizeof(Font_OpenType_Coverage)));
  if (c == nullptr) return Font_Err_NoMemory;
  // Every entry is set up, and the array handed to the caller, before the first read. If a later
  // read fails, Font_OpenType_freeSubTable can then walk all count entries, including those never
  // reached.
  for (uint32_t i = 0; i < count; i++) Font_OpenType_initCoverage(&c[i]);
  *out = c;
  *outCount = count;
  for (uint32_t i = 0; i < count; i++) {
    // A zero offset has to be turned into position 0 here, because base + 0 would be the address
    // of the enclosing table and would be read as a coverage.
    long err = readCoverage(font, offsets[i] != 0 ? base + offsets[i] : 0, &c[i]);
    if (err != 0) return err;
  }
  return 0;
}

// A u16 count at position and that many u16 values after it.
long readCounted(Font_Object *font, uint64_t position, uint16_t *count, uint16_t **values) {
  *count = 0;
  *values = nullptr;
  uint16_t n = 0;
  long err = Font_OpenType_readUint16s(font, position, 1, &n);
  if (err == 0) err = Font_OpenType_loadUint16s(font, position + 2, n, values);
  // The count is published only once the values are loaded, so a failure leaves it at 0 and no
  // caller indexes an array that is not there.
  if (err == 0) *count = n;
  return err;
}

// Glyph sets (Sequence, AlternateSet) from offsets relative to base.
long readGlyphSets(Font_Object *font, uint64_t base, const uint16_t *offsets, uint16_t count, Sub *s) {
  if (count == 0) return 0;
  s->sets = static_cast<Font_OpenType_GlyphSet *>(Pal_Mem_calloc(count, sizeof(Font_OpenType_GlyphSet)));
  if (s->sets == nullptr) return Font_Err_NoMemory;
  // setCount is set before the loop. The array is zeroed, so after a failed read the sets not yet
  // filled have null glyph pointers and the subtable's free covers the whole array.
  s->setCount = count;
  for (uint32_t i = 0; i < count; i++) {
    long err = readCounted(font, base + offsets[i], &s->sets[i].count, &s->sets[i].glyphs);
    if (err != 0) return err;
  }
  return 0;
}

// One context rule: GlyphCount, SubstCount, input - 1 values, records.
long readContextRule(Font_Object *font, uint64_t position, Font_OpenType_Rule *r) {
  // h[0] counts the input glyphs including the first, h[1] the substitution records. With h = {3,
  // 1}, two input values sit at position + 4 and the single record at position + 8.
  uint16_t h[2];
  long err = Font_OpenType_readUint16s(font, position, 2, h);
  if (err != 0) return err;
  if (h[0] == 0) return 0;  // a rule of no glyphs never matches
  r->inputCount = h[0];
  // The first glyph is not stored in the rule: it was already matched when the coverage or its
  // class picked the rule set. Hence h[0] - 1 values, which cannot underflow after the zero test
  // above.
  err = Font_OpenType_loadUint16s(font, position + 4, h[0] - 1u, &r->input);
  if (err == 0)
    err = Font_OpenType_loadUint16s(font, position + 4 + 2ull * (h[0] - 1u), 2u * h[1],
                                    reinterpret_cast<uint16_t **>(&r->records));
  // A record is two 16-bit words, so 2 * h[1] words were loaded. substCount is set last and never
  // promises records that failed to load.
  if (err == 0) r->substCount = h[1];
  return err;
}

// One chaining rule: backtrack, input (after the first), lookahead, records, each counted.
long readChainRule(Font_Object *font, uint64_t position, Font_OpenType_Rule *r) {
  // The parts have variable length, so the position of each follows from the counts before it.
  // With 1 backtrack, 3 input and 2 lookahead glyphs, the input count is at position + 4, the
  // lookahead count at + 10, the record count at + 16 and the records at + 18.
  uint64_t at = position;
  long err = readCounted(font, at, &r->backtrackCount, &r->backtrack);
  if (err != 0) return err;
  at += 2 + 2ull * r->backtrackCount;
  uint16_t inputCount = 0;
  err = Font_OpenType_readUint16s(font, at, 1, &inputCount);
  if (err != 0) return err;
  // Reading stops here and leaves inputCount at 0, which applyRules takes as the sign to skip the
  // rule.
  if (inputCount == 0) return 0;  // never matches
  err = Font_OpenType_loadUint16s(font, at + 2, inputCount - 1u, &r->input);
  if (err != 0) return err;
  // Set only after the input values are loaded, because matchSequence reads inputCount - 1 of
  // them.
  r->inputCount = inputCount;
  at += 2 + 2ull * (inputCount - 1u);
  err = readCounted(font, at, &r->lookaheadCount, &r->lookahead);
  if (err != 0) return err;
  at += 2 + 2ull * r->lookaheadCount;
  uint16_t substCount = 0;
  err = Font_OpenType_readUint16s(font, at, 1, &substCount);
  if (err == 0) err = Font_OpenType_loadUint16s(font, at + 2, 2u * substCount, reinterpret_cast<uint16_t **>(&r->records));
  if (err == 0) r->substCount = substCount;
  return err;
}

// Reads one rule at a position. It lets readRuleSets serve both the plain and the chaining tables,
// whose rules differ only in layout.
typedef long (*RuleReadFn)(Font_Object *font, uint64_t position, Font_OpenType_Rule *rule);

// Rule sets from offsets relative to base; an offset of 0 leaves the set absent.
long readRuleSets(Font_Object *font, uint64_t base, const uint16_t *offsets, uint16_t count, Sub *s, RuleReadFn read) {
  if (count == 0) return 0;
  s->ruleSets = static_cast<Font_OpenType_RuleSet *>(Pal_Mem_calloc(count, sizeof(Font_OpenType_RuleSet)));
  if (s->ruleSets == nullptr) return Font_Err_NoMemory;
  // Set before the sets are filled, so that freeRules sees the zeroed array in full if a later
  // read fails.
  s->ruleSetCount = count;
  for (uint32_t i = 0; i < count; i++) {
    // The slot is kept, not closed up: the array is indexed by coverage index or class value, so
    // each set has to stay at its own place.
    if (offsets[i] == 0) continue;
    Font_OpenType_RuleSet &set = s->ruleSets[i];
    uint64_t at = base + offsets[i];
    uint16_t n = 0;
    uint16_t *ruleOffsets = nullptr;
    long err = readCounted(font, at, &n, &ruleOffsets);
    if (err != 0) return err;
    // A set that exists but has no rules is still present; only a zero offset leaves the flag
    // clear.
    set.present = 1;
    if (n > 0) {
      set.rules = static_cast<Font_OpenType_Rule *>(Pal_Mem_calloc(n, sizeof(Font_OpenType_Rule)));
      if (set.rules == nullptr) {
        // ruleOffsets is a local scratch array that the subtable never owns, so each way out has
        // to free it. set.rules, in contrast, belongs to the subtable from the moment it is
        // stored.
        Pal_Mem_free(ruleOffsets);
        return Font_Err_NoMemory;
      }
      set.count = n;
    }
    // Rule offsets count from the start of their set, not from the subtable. set.count already
    // covers all n rules, so a failure part way leaves zeroed rules that are still freed
    // correctly.
    for (uint32_t k = 0; k < n && err == 0; k++) err = read(font, at + ruleOffsets[k], &set.rules[k]);
    Pal_Mem_free(ruleOffsets);
    if (err != 0) return err;
  }
  return 0;
}

// --- Matching helpers.

// The current glyph, when it is available and covered: its coverage index, else -1.
int32_t coveredCurrent(Ctx *c, const Font_OpenType_Coverage *coverage, uint16_t *glyph) {
  // The glyph is also handed back, since some callers need its value as well as the index:
  // applySingle1 adds a delta to it and applyContext2 looks up its class.
  if (!Font_OpenType_findGlyph(c, 0, glyph)) return -1;
  return coverage->find(coverage, *glyph);
}

// Looking up a class takes the font and can fail, unlike a coverage lookup, so the class comes
// back through cls and callers must check the error first.
long classOf(Ctx *c, Font_OpenType_ClassDef *cd, uint16_t glyph, uint16_t *cls) {
  return cd->find(c->font, cd, glyph, cls);
}

// Whether the values (glyphs or classes) match the glyphs at n = start, start + step, ... .
long matchSequence(Ctx *c, const uint16_t *values, uint16_t count, int64_t start, int step, Font_OpenType_ClassDef *cd,
                   bool *matched) {
  *matched = false;
  // An empty sequence matches at once. With start -1 and step -1 the glyphs compared are -1, -2,
  // -3, so backtrack values are expected nearest first.
  for (uint32_t k = 0; k < count; k++) {
    uint16_t g = 0;
    // Running out of glyphs is a plain mismatch and not an error; matched stays false.
    if (!Font_OpenType_findGlyph(c, start + step * static_cast<int64_t>(k), &g)) return 0;
    if (cd != nullptr) {
      uint16_t cls = 0;
      long err = classOf(c, cd, g, &cls);
      if (err != 0) return err;
      // From here on the class stands in for the glyph, so one comparison serves both kinds of
      // rule.
      g = cls;
    }
    if (g != values[k]) return 0;
  }
  *matched = true;
  return 0;
}

// Tries the rules of a set in order; the first that matches runs its records. classDefs NULL compares glyphs.
long applyRules(Ctx *c, const Font_OpenType_RuleSet *set, Font_OpenType_ClassDef *const classDefs[3], int *applied) {
  for (uint32_t i = 0; i < set->count; i++) {
    const Font_OpenType_Rule &r = set->rules[i];
    // Covers rules that the readers left empty, and keeps inputCount - 1 below from going under
    // zero.
    if (r.inputCount == 0) continue;
    Font_OpenType_updateFit(c);
    // A cheap rejection before any glyph is compared. glyphsFromHere includes the current glyph: a
    // rule with 1 backtrack, 2 input and 1 lookahead glyph needs 1 before and 3 from here.
    if (c->glyphsBefore < r.backtrackCount || c->glyphsFromHere < r.inputCount + r.lookaheadCount) continue;
    bool ok = false;
    // Matching starts at 1 because choosing the set has already settled glyph 0. Each later
    // sequence is tried only if the one before it matched, and each uses its own class definition,
    // where null means glyphs are compared directly.
    long err = matchSequence(c, r.input, r.inputCount - 1, 1, 1, classDefs[Font_OpenType_Input], &ok);
    if (err == 0 && ok) err = matchSequence(c, r.backtrack, r.backtrackCount, -1, -1, classDefs[Font_OpenType_Backtrack], &ok);
    if (err == 0 && ok)
      err = matchSequence(c, r.lookahead, r.lookaheadCount, r.inputCount, 1, classDefs[Font_OpenType_Lookahead], &ok);
    if (err != 0) return err;
    if (!ok) continue;
    *applied = 1;
    // The first match ends the search. The rule counts as applied even if its records change
    // nothing, so later rules of the set are not tried.
    return Font_OpenType_performSubstLookupRecord(c, r.records, r.substCount, r.inputCount);
  }
  return 0;
}

// --- Single.
long applySingle1(Ctx *c, Sub *s, int *applied) {
  uint16_t g = 0;
  if (coveredCurrent(c, &s->coverage, &g) < 0) return 0;
  // The sum wraps at 16 bits: glyph 65530 with delta 10 gives 65540, which becomes 4. A negative
  // delta works the same way, 100 with -3 giving 97.
  uint16_t out = static_cast<uint16_t>(g + s->delta);
  if (Font_OpenType_putGlyphs(c, 1, &out, 1)) {
    // Stepping past the result keeps this lookup from substituting its own output. If the glyph
    // could not be put, neither the position nor applied changes.
    c->current++;
    *applied = 1;
  }
  return 0;
}
long applySingle2(Ctx *c, Sub *s, int *applied) {
  uint16_t g = 0;
  int32_t index = coveredCurrent(c, &s->coverage, &g);
  // The coverage and the substitute array are separate data in the font, so a covered glyph may
  // have an index beyond the array. Such a glyph is left alone.
  if (index < 0 || index >= s->glyphCount) return 0;
  if (Font_OpenType_putGlyphs(c, 1, &s->glyphs[index], 1)) {
    c->current++;
    *applied = 1;
  }
  return 0;
}

// --- Multiple and alternate.
long applyMultiple(Ctx *c, Sub *s, int *applied) {
  uint16_t g = 0;
  int32_t index = coveredCurrent(c, &s->coverage, &g);
  if (index < 0 || index >= s->setCount) return 0;
  const Font_OpenType_GlyphSet &seq = s->sets[index];
  if (Font_OpenType_putGlyphs(c, 1, seq.glyphs, seq.count)) {
    // Moves past the whole sequence that replaced the glyph: one glyph that becomes three moves
    // the position by 3, so none of the new glyphs is fed to this lookup again.
    c->current += seq.count;
    *applied = 1;
  }
  return 0;
}
long applyAlternate(Ctx *c, Sub *s, int *applied) {
  uint16_t g = 0;
  int32_t index = coveredCurrent(c, &s->coverage, &g);
  // An empty set has no first alternate to take, so the glyph is left as it is.
  if (index < 0 || index >= s->setCount || s->sets[index].count == 0) return 0;
  (void)Font_OpenType_putGlyphs(c, 1, &s->sets[index].glyphs[0], 1);
  // The first alternate is always the one used, and the position moves on whatever putGlyphs
  // returned.
  c->current++;
  *applied = 1;
  return 0;
}

// --- Ligature.
long applyLigature(Ctx *c, Sub *s, int *applied) {
  uint16_t g = 0;
  int32_t index = coveredCurrent(c, &s->coverage, &g);
  if (index < 0 || index >= s->ligSetCount) return 0;
  const Font_OpenType_LigatureSet &set = s->ligSets[index];
  // Ligatures are tried in table order and the first match wins, so a short ligature listed before
  // a longer one with the same start hides it.
  for (uint32_t i = 0; i < set.count; i++) {
    const Font_OpenType_Ligature &lig = set.ligatures[i];
    // compCount includes the first component, so at position 5 a ligature of 3 needs a count of at
    // least 8. Absent entries and those with no components are passed over.
    if (!lig.present || lig.compCount == 0 || c->current + lig.compCount > c->count) continue;
    // The error of the match can be ignored: without a class definition matchSequence has no
    // failing step. Only components after the first are compared, the coverage having matched that
    // one.
    bool ok = false;
    (void)matchSequence(c, lig.components, lig.compCount - 1, 1, 1, nullptr, &ok);
    if (!ok) continue;
    // All matched components are replaced by the one ligature glyph.
    if (Font_OpenType_putGlyphs(c, lig.compCount, &lig.glyph, 1)) {
      c->current++;
      *applied = 1;
    }
    // Reached whether or not the glyphs could be put: once a ligature matches, no later one is
    // tried.
    return 0;
  }
  return 0;
}

// --- Context.
long applyContext1(Ctx *c, Sub *s, int *applied) {
  uint16_t g = 0;
  int32_t index = coveredCurrent(c, &s->coverage, &g);
  if (index < 0 || index >= s->ruleSetCount || !s->ruleSets[index].present) return 0;
  // With no class definitions applyRules compares glyph values themselves.
  Font_OpenType_ClassDef *none[3] = {nullptr, nullptr, nullptr};
  return applyRules(c, &s->ruleSets[index], none, applied);
}
long applyContext2(Ctx *c, Sub *s, int *applied) {
  uint16_t g = 0;
  if (coveredCurrent(c, &s->coverage, &g) < 0) return 0;
  uint16_t cls = 0;
  // The coverage only decides whether the subtable applies at all; the rule set is chosen by the
  // class of the current glyph, not by its coverage index.
  long err = classOf(c, &s->classDefs[Font_OpenType_Input], g, &cls);
  if (err != 0) return err;
  if (cls >= s->ruleSetCount || !s->ruleSets[cls].present) return 0;
  // In backtrack, input, lookahead order. Only the input has classes here, since plain context
  // rules carry no backtrack or lookahead values.
  Font_OpenType_ClassDef *defs[3] = {nullptr, &s->classDefs[Font_OpenType_Input], nullptr};
  return applyRules(c, &s->ruleSets[cls], defs, applied);
}
long applyContext3(Ctx *c, Sub *s, int *applied) {
  uint16_t n = s->coverageCount[Font_OpenType_Input];
  // Without this a subtable with no input coverages would match everywhere, as the loop below
  // would have nothing to reject.
  if (n == 0) return 0;
  Font_OpenType_updateFit(c);
  if (c->glyphsFromHere < n) return 0;
  // There is one rule and one coverage per input position. The loop starts at 0, so it tests the
  // current glyph too; this format has no separate subtable coverage.
  for (uint32_t i = 0; i < n; i++) {
    uint16_t g = 0;
    if (!Font_OpenType_findGlyph(c, i, &g)) return 0;
    const Font_OpenType_Coverage &cov = s->coverages[Font_OpenType_Input][i];
    if (cov.find(&cov, g) < 0) return 0;
  }
  *applied = 1;
  return Font_OpenType_performSubstLookupRecord(c, s->records, s->substCount, n);
}

// --- Chaining context.
long applyChain1(Ctx *c, Sub *s, int *applied) { return applyContext1(c, s, applied); }
// Same selection as applyContext2, but the backtrack and lookahead are also compared by class,
// each through its own class definition.
long applyChain2(Ctx *c, Sub *s, int *applied) {
  uint16_t g = 0;
  if (coveredCurrent(c, &s->coverage, &g) < 0) return 0;
  uint16_t cls = 0;
  long err = classOf(c, &s->classDefs[Font_OpenType_Input], g, &cls);
  if (err != 0) return err;
  if (cls >= s->ruleSetCount || !s->ruleSets[cls].present) return 0;
  Font_OpenType_ClassDef *defs[3] = {&s->classDefs[0], &s->classDefs[1], &s->classDefs[2]};
  return applyRules(c, &s->ruleSets[cls], defs, applied);
}

// One step of the format-3 walk from pos: over deleted glyphs and skippable marks, each position stepped
// onto being this font's and outside the exclusion mask.
bool chainStep(const Ctx *c, int64_t *pos, int step) {
  // pos is written only on success, so a failed step leaves the caller's position where it was.
  for (int64_t p = *pos + step;; p += step) {
    if (p < 0 || p >= c->count) return false;
    // The low byte of the word is the font index; the whole word is tested against the exclusion
    // mask. A glyph that fails either test ends the walk, whereas deleted glyphs and ignored marks
    // are merely stepped over.
    uint16_t w = c->fontIndices[p];
    if ((w & 0xFF) != c->fontIndex || (w & c->exclusionMask) != 0) return false;
    if (c->glyphs[p] == Font_OpenType_Deleted || (c->ignoreMarks && (c->joinFlags[p] & Font_OpenType_Mark))) continue;
    *pos = p;
    return true;
  }
}

// Unlike the direct find calls of applyContext3 and applyReverse, this accepts every glyph for a
// coverage whose offset was 0.
bool chainCovered(const Font_OpenType_Coverage &cov, uint16_t glyph) { return Font_OpenType_chainCovered(&cov, glyph); }

long applyChain3(Ctx *c, Sub *s, int *applied) {
  uint16_t nb = s->coverageCount[Font_OpenType_Backtrack], ni = s->coverageCount[Font_OpenType_Input],
           nl = s->coverageCount[Font_OpenType_Lookahead];
  Font_OpenType_updateFit(c);
  // The glyphs needed are checked as a whole first: nb before, and ni + nl from the current one
  // on. This only rejects early; chainStep still checks the bounds on each step.
  if (c->glyphsBefore < nb || c->glyphsFromHere < ni + nl) return 0;
  int64_t cur = c->current;
  uint16_t w = c->fontIndices[cur];
  // chainStep tests only positions it steps onto, so the starting glyph has to pass the same tests
  // here.
  if ((w & 0xFF) != c->fontIndex || (w & c->exclusionMask) != 0) return 0;
  if (c->glyphs[cur] == Font_OpenType_Deleted || (c->ignoreMarks && (c->joinFlags[cur] & Font_OpenType_Mark))) return 0;
  int64_t pos = cur;
  for (uint32_t i = 0; i < ni; i++) {
    // The first input coverage is tested on the current glyph itself; only later ones take a step.
    if (i > 0 && !chainStep(c, &pos, 1)) return 0;
    if (!chainCovered(s->coverages[Font_OpenType_Input][i], c->glyphs[pos])) return 0;
  }
  // pos is not reset: the lookahead goes on from the last input glyph, wherever skipped glyphs
  // have put it.
  for (uint32_t k = 0; k < nl; k++) {
    if (!chainStep(c, &pos, 1)) return 0;
    if (!chainCovered(s->coverages[Font_OpenType_Lookahead][k], c->glyphs[pos])) return 0;
  }
  // The backtrack is walked outwards from the current glyph, so its first coverage belongs to the
  // nearest glyph before it.
  pos = cur;
  for (uint32_t k = 0; k < nb; k++) {
    if (!chainStep(c, &pos, -1)) return 0;
    if (!chainCovered(s->coverages[Font_OpenType_Backtrack][k], c->glyphs[pos])) return 0;
  }
  *applied = 1;
  return Font_OpenType_performSubstLookupRecord(c, s->records, s->substCount, ni);
}

// --- Reverse chaining single.
long applyReverse(Ctx *c, Sub *s, int *applied) {
  uint16_t nb = s->coverageCount[Font_OpenType_Backtrack], nl = s->coverageCount[Font_OpenType_Lookahead];
  Font_OpenType_updateFit(c);
  // The same as asking for nl + 1 glyphs from here: the current glyph and the lookahead after it.
  // With two lookahead coverages, three glyphs are needed.
  if (c->glyphsBefore < nb || nl >= c->glyphsFromHere) return 0;
  uint16_t g = 0;
  int32_t index = coveredCurrent(c, &s->coverage, &g);
  // The coverage index also picks the substitute, so it must lie within the glyph array.
  if (index < 0 || index >= s->glyphCount) return 0;
  for (uint32_t k = 0; k < nl; k++) {
    uint16_t x = 0;
    const Font_OpenType_Coverage &cov = s->coverages[Font_OpenType_Lookahead][k];
    // Lookahead k is the glyph k + 1 after the current one; in the backtrack loop it is k + 1
    // before it.
    if (!Font_OpenType_findGlyph(c, k + 1, &x) || cov.find(&cov, x) < 0) return 0;
  }
  for (uint32_t k = 0; k < nb; k++) {
    uint16_t x = 0;
    const Font_OpenType_Coverage &cov = s->coverages[Font_OpenType_Backtrack][k];
    if (!Font_OpenType_findGlyph(c, -static_cast<int64_t>(k) - 1, &x) || cov.find(&cov, x) < 0) return 0;
  }
  (void)Font_OpenType_putGlyphs(c, 1, &s->glyphs[index], 1);
  *applied = 1;
  // The position is left unchanged, unlike in the other single substitutions, so whoever runs this
  // lookup has to move it.
  return 0;
}

// --- Loaders. Each reads its format's fields in table order, then the coverages, the subtable's own last.
long loadSingle(Font_Object *font, Font_Stream *, Sub *s) {
  // Set before anything can fail, so a subtable that is only partly loaded can still be released
  // through it.
  s->free = Font_OpenType_freeSubTable;
  uint16_t h[2];
  if (s->format != 1 && s->format != 2) return Font_Err_LayoutFormat;
  // The format word at position has already been read into s->format, so the fields start 2 bytes
  // in. h[0] is the coverage offset; h[1] is the delta in format 1 and the number of substitutes
  // in format 2.
  long err = Font_OpenType_readUint16s(font, s->position + 2, 2, h);
  if (err != 0) return err;
  if (s->format == 1) {
    // The cast brings back the sign: the stored word 0xFFFD is a delta of -3.
    s->delta = static_cast<int16_t>(h[1]);
    s->apply = applySingle1;
    s->entry = Font_OpenType_EntryCoverage;
  } else {
    err = Font_OpenType_loadUint16s(font, s->position + 6, h[1], &s->glyphs);
    if (err != 0) return err;
    s->glyphCount = h[1];
    s->apply = applySingle2;
    s->entry = Font_OpenType_EntryCoverage;
  }
  return readCoverage(font, s->position + h[0], &s->coverage);
}

// Multiple and alternate substitution share one layout, a coverage offset and counted offsets to
// glyph lists. They differ only in the apply function passed in.
long loadSets(Font_Object *font, Sub *s, Font_OpenType_ApplyFn apply) {
  s->free = Font_OpenType_freeSubTable;
  uint16_t h[2];
  long err = Font_OpenType_readUint16s(font, s->position + 2, 2, h);
  uint16_t *offsets = nullptr;
  if (err == 0) err = Font_OpenType_loadUint16s(font, s->position + 6, h[1], &offsets);
  if (err == 0) err = readGlyphSets(font, s->position, offsets, h[1], s);
  // The offsets are needed only while the sets are read, so they are freed before the error is
  // looked at, on success and failure alike.
  Pal_Mem_free(offsets);
  if (err != 0) return err;
  s->apply = apply;
  s->entry = Font_OpenType_EntryCoverage;
  return readCoverage(font, s->position + h[0], &s->coverage);
}

long loadMultiple(Font_Object *font, Font_Stream *, Sub *s) {
  if (s->format != 1) return Font_Err_LayoutFormat;
  return loadSets(font, s, applyMultiple);
}

long loadAlternate(Font_Object *font, Font_Stream *, Sub *s) { return loadSets(font, s, applyAlternate); }

long loadLigature(Font_Object *font, Font_Stream *, Sub *s) {
  s->free = Font_OpenType_freeSubTable;
  if (s->format != 1) return Font_Err_LayoutFormat;
  uint16_t h[2];
  long err = Font_OpenType_readUint16s(font, s->position + 2, 2, h);
  uint16_t *offsets = nullptr;
  if (err == 0) err = Font_OpenType_loadUint16s(font, s->position + 6, h[1], &offsets);
  if (err != 0) return err;
  if (h[1] > 0) {
    s->ligSets = static_cast<Font_OpenType_LigatureSet *>(Pal_Mem_calloc(h[1], sizeof(Font_OpenType_LigatureSet)));
    // ligSetCount grows only with a real array behind it, which is what Font_OpenType_freeSubTable
    // relies on.
    if (s->ligSets == nullptr) err = Font_Err_NoMemory;
    else s->ligSetCount = h[1];
  }
  for (uint32_t i = 0; err == 0 && i < h[1]; i++) {
    // Offsets nest: a set's offset counts from the subtable, and a ligature's offset from its set.
    uint64_t at = s->position + offsets[i];
    uint16_t n = 0;
    uint16_t *ligOffsets = nullptr;
    err = readCounted(font, at, &n, &ligOffsets);
    // Leaves the loop instead of returning, so that the set offsets are still freed below.
    if (err != 0) break;
    Font_OpenType_LigatureSet &set = s->ligSets[i];
    if (n > 0) {
      set.ligatures = static_cast<Font_OpenType_Ligature *>(Pal_Mem_calloc(n, sizeof(Font_OpenType_Ligature)));
      if (set.ligatures == nullptr) err = Font_Err_NoMemory;
      else set.count = n;
    }
    // Bounded by set.count, which stays 0 if the allocation failed.
    for (uint32_t k = 0; err == 0 && k < set.count; k++) {
      // The slot stays zeroed and so not present, and applyLigature passes over it.
      if (ligOffsets[k] == 0) continue;
      Font_OpenType_Ligature &lig = set.ligatures[k];
      uint16_t lh[2];
      err = Font_OpenType_readUint16s(font, at + ligOffsets[k], 2, lh);
      // lh[0] is the ligature glyph and lh[1] its component count with the first included. A count
      // of 3 loads two components; a count of 1 has none stored.
      if (err == 0 && lh[1] > 1) err = Font_OpenType_loadUint16s(font, at + ligOffsets[k] + 4, lh[1] - 1u, &lig.components);
      // An entry with no components is left absent, since nothing could match it.
      if (err == 0 && lh[1] > 0) {
        lig.present = 1;
        lig.glyph = lh[0];
        lig.compCount = lh[1];
      }
    }
    Pal_Mem_free(ligOffsets);
  }
  Pal_Mem_free(offsets);
  if (err != 0) return err;
  s->apply = applyLigature;
  s->entry = Font_OpenType_EntryCoverage;
  return readCoverage(font, s->position + h[0], &s->coverage);
}

// Format 3 of context: counts and coverage offsets then records.
long loadContext3(Font_Object *font, Sub *s) {
  uint16_t h[2];
  long err = Font_OpenType_readUint16s(font, s->position + 2, 2, h);
  uint16_t *offsets = nullptr;
  if (err == 0) err = Font_OpenType_loadUint16s(font, s->position + 6, h[0], &offsets);
  // The records follow the coverage offsets directly: with two coverages the offsets take bytes 6
  // to 9 and the records start at byte 10.
  if (err == 0)
    err = Font_OpenType_loadUint16s(font, s->position + 6 + 2ull * h[0], 2u * h[1],
                                    reinterpret_cast<uint16_t **>(&s->records));
  if (err == 0) s->substCount = h[1];
  if (err == 0)
    err = readCoverages(font, s->position, offsets, h[0], &s->coverages[Font_OpenType_Input],
                        &s->coverageCount[Font_OpenType_Input]);
  Pal_Mem_free(offsets);
  if (err == 0) {
    s->apply = applyContext3;
    // No subtable coverage is read in this format, so the entry kind names the first input
    // coverage instead.
    s->entry = Font_OpenType_EntryFirstInput;
  }
  return err;
}

// The head of a format 1 or 2 (chaining) context table, whose last word counts the rule-set offsets after
// it, and the rule sets those offsets name.
long readHeadAndRuleSets(Font_Object *font, Sub *s, uint32_t headCount, uint16_t *h, RuleReadFn read) {
  long err = Font_OpenType_readUint16s(font, s->position + 2, headCount, h);
  if (err != 0) return err;
  uint16_t setCount = h[headCount - 1];
  uint16_t *offsets = nullptr;
  // The offsets start right after the head: at byte 6 for a head of 2 words, 8 for 3 and 12 for 5.
  err = Font_OpenType_loadUint16s(font, s->position + 2 + 2ull * headCount, setCount, &offsets);
  if (err == 0) err = readRuleSets(font, s->position, offsets, setCount, s, read);
  Pal_Mem_free(offsets);
  return err;
}

long loadContext(Font_Object *font, Font_Stream *, Sub *s) {
  s->free = Font_OpenType_freeSubTable;
  // Done before the format is checked, so every later way out leaves class definitions that
  // freeSubTable can go through.
  for (auto &cd : s->classDefs) Font_OpenType_Gdef_init(&cd);
  if (s->format == 3) return loadContext3(font, s);
  if (s->format != 1 && s->format != 2) return Font_Err_LayoutFormat;
  // Sized for the longer head of format 2: coverage, class definition and set count. Format 1 has
  // no class word and fills only two.
  uint16_t h[3];
  if (long err = readHeadAndRuleSets(font, s, s->format == 1 ? 2 : 3, h, readContextRule); err != 0) return err;
  // Only the position is recorded here; no class data is read. An offset of 0 leaves the
  // definition without a position.
  if (s->format == 2 && h[1] != 0) s->classDefs[Font_OpenType_Input].position = s->position + h[1];
  s->apply = s->format == 1 ? applyContext1 : applyContext2;
  s->entry = Font_OpenType_EntryCoverage;
  return readCoverage(font, s->position + h[0], &s->coverage);
}

// Format 3 of chaining context: three counted coverage arrays, then the records.
long loadChain3(Font_Object *font, Sub *s) {
  uint64_t at = s->position + 2;
  long err = 0;
  uint16_t *offsets[3] = {nullptr, nullptr, nullptr};
  uint16_t counts[3] = {0, 0, 0};
  // The arrays come in backtrack, input, lookahead order, the same order as the indices into
  // s->coverages, so k serves for both.
  for (int k = 0; k < 3 && err == 0; k++) {
    err = readCounted(font, at, &counts[k], &offsets[k]);
    at += 2 + 2ull * counts[k];
  }
  uint16_t substCount = 0;
  if (err == 0) err = Font_OpenType_readUint16s(font, at, 1, &substCount);
  if (err == 0) err = Font_OpenType_loadUint16s(font, at + 2, 2u * substCount, reinterpret_cast<uint16_t **>(&s->records));
  if (err == 0) s->substCount = substCount;
  // Coverage offsets count from the start of the subtable, not from the array that holds them.
  for (int k = 0; k < 3 && err == 0; k++)
    err = readCoverages(font, s->position, offsets[k], counts[k], &s->coverages[k], &s->coverageCount[k]);
  // Frees all three on every path; after an early failure some of them are still null.
  for (auto *o : offsets) Pal_Mem_free(o);
  if (err == 0) {
    s->apply = applyChain3;
    s->entry = Font_OpenType_EntryFirstInput;
  }
  return err;
}

long loadChainContext(Font_Object *font, Font_Stream *, Sub *s) {
  s->free = Font_OpenType_freeSubTable;
  for (auto &cd : s->classDefs) Font_OpenType_Gdef_init(&cd);
  if (s->format == 3) return loadChain3(font, s);
  if (s->format != 1 && s->format != 2) return Font_Err_LayoutFormat;
  // Format 2 has a coverage offset, three class definition offsets and the set count; format 1
  // uses only the first two entries.
  uint16_t h[5];
  if (long err = readHeadAndRuleSets(font, s, s->format == 1 ? 2 : 5, h, readChainRule); err != 0) return err;
  // h[1] to h[3] are the backtrack, input and lookahead class definitions, in the order of
  // s->classDefs.
  if (s->format == 2)
    for (int k = 0; k < 3; k++)
      if (h[1 + k] != 0) s->classDefs[k].position = s->position + h[1 + k];
  s->apply = s->format == 1 ? applyChain1 : applyChain2;
  s->entry = Font_OpenType_EntryCoverage;
  return readCoverage(font, s->position + h[0], &s->coverage);
}

long loadReverse(Font_Object *font, Font_Stream *, Sub *s) {
  s->free = Font_OpenType_freeSubTable;
  if (s->format != 1) return Font_Err_LayoutFormat;
  uint16_t coverageOffset = 0;
  long err = Font_OpenType_readUint16s(font, s->position + 2, 1, &coverageOffset);
  uint64_t at = s->position + 4;
  uint16_t *offsets[2] = {nullptr, nullptr};
  uint16_t counts[2] = {0, 0};
  // Two counted arrays, backtrack then lookahead, with no input array between them. Index 1 here
  // is therefore the lookahead, and the two are stored by name below.
  for (int k = 0; k < 2 && err == 0; k++) {
    err = readCounted(font, at, &counts[k], &offsets[k]);
    at += 2 + 2ull * counts[k];
  }
  // The substitutes follow both arrays: with 1 backtrack and 2 lookahead coverages their count is
  // at byte 14. They are indexed by the coverage index of the current glyph.
  if (err == 0) err = readCounted(font, at, &s->glyphCount, &s->glyphs);
  if (err == 0)
    err = readCoverages(font, s->position, offsets[0], counts[0], &s->coverages[Font_OpenType_Backtrack],
                        &s->coverageCount[Font_OpenType_Backtrack]);
  if (err == 0)
    err = readCoverages(font, s->position, offsets[1], counts[1], &s->coverages[Font_OpenType_Lookahead],
                        &s->coverageCount[Font_OpenType_Lookahead]);
  for (auto *o : offsets) Pal_Mem_free(o);
  if (err != 0) return err;
  s->apply = applyReverse;
  s->entry = Font_OpenType_EntryCoverage;
  return readCoverage(font, s->position + coverageOffset, &s->coverage);
}

// Folds a null argument and a null registry into one case, so each register function needs a
// single test.
Font_Opentype_Registry *table(Font_Opentype_Registry **registry) {
  return registry != nullptr ? *registry : nullptr;
}

// Relies on count being 0 whenever sets is null. Rules that were never read are zeroed, so they
// hold only null pointers.
void freeRules(Font_OpenType_RuleSet *sets, uint16_t count) {
  for (uint32_t i = 0; i < count; i++) {
    for (uint32_t k = 0; k < sets[i].count; k++) {
      Font_OpenType_Rule &r = sets[i].rules[k];
      Pal_Mem_free(r.backtrack);
      Pal_Mem_free(r.input);
      Pal_Mem_free(r.lookahead);
      Pal_Mem_free(r.records);
    }
    Pal_Mem_free(sets[i].rules);
  }
  Pal_Mem_free(sets);
}

}  // namespace

bool Font_OpenType_chainCovered(const Font_OpenType_Coverage *cov, uint16_t glyph) {
  // A coverage that was never read accepts every glyph.
  return cov->position == 0 || cov->find(cov, glyph) >= 0;
}

// Releases everything the loaders allocated, from a full or a partial load, and leaves the record
// empty but still knowing its place in the font.
void Font_OpenType_freeSubTable(Font_OpenType_SubTable *s) {
  Font_OpenType_freeCoverage(&s->coverage);
  Pal_Mem_free(s->glyphs);
  for (uint32_t i = 0; i < s->setCount; i++) Pal_Mem_free(s->sets[i].glyphs);
  Pal_Mem_free(s->sets);
  for (uint32_t i = 0; i < s->ligSetCount; i++) {
    for (uint32_t k = 0; k < s->ligSets[i].count; k++) Pal_Mem_free(s->ligSets[i].ligatures[k].components);
    Pal_Mem_free(s->ligSets[i].ligatures);
  }
  Pal_Mem_free(s->ligSets);
  freeRules(s->ruleSets, s->ruleSetCount);
  for (auto &cd : s->classDefs)
    if (cd.free != nullptr) cd.free(&cd);
  for (int k = 0; k < 3; k++) {
    for (uint32_t i = 0; i < s->coverageCount[k]; i++) Font_OpenType_freeCoverage(&s->coverages[k][i]);
    Pal_Mem_free(s->coverages[k]);
  }
  Pal_Mem_free(s->records);
  // Position, format and apply outlive the reset; everything else, the counts and entry kind
  // included, goes back to zero.
  Font_OpenType_ApplyFn apply = s->apply;
  uint64_t position = s->position;
  uint16_t format = s->format;
  // With all pointers and counts cleared, a second call finds none of these arrays to free again.
  memset(s, 0, sizeof(*s));
  s->position = position;
  s->format = format;
  s->apply = apply;
  s->free = Font_OpenType_freeSubTable;
  // The zeroing also wiped the coverage record, so it is set up again.
  Font_OpenType_initCoverage(&s->coverage);
}

// This and the six functions after it give the loaders above external linkage; their addresses are
// what the register functions store.
long loadSingleSubstFormat(Font_Object *font, Font_Stream *stream, Font_OpenType_SubTable *subtable) {
  return loadSingle(font, stream, subtable);
}
long loadMultipleSubstFormat(Font_Object *font, Font_Stream *stream, Font_OpenType_SubTable *subtable) {
  return loadMultiple(font, stream, subtable);
}
long loadAlternateSubstFormat(Font_Object *font, Font_Stream *stream, Font_OpenType_SubTable *subtable) {
  return loadAlternate(font, stream, subtable);
}
long loadLigatureSubstFormat(Font_Object *font, Font_Stream *stream, Font_OpenType_SubTable *subtable) {
  return loadLigature(font, stream, subtable);
}
long loadContextSubstFormat(Font_Object *font, Font_Stream *stream, Font_OpenType_SubTable *subtable) {
  return loadContext(font, stream, subtable);
}
long loadChainContextSubstFormat(Font_Object *font, Font_Stream *stream, Font_OpenType_SubTable *subtable) {
  return loadChainContext(font, stream, subtable);
}
long loadReverseChainSingleSubstFormat(Font_Object *font, Font_Stream *stream, Font_OpenType_SubTable *subtable) {
  return loadReverse(font, stream, subtable);
}

// Replaces an extension subtable by the one it points to: position and format are rewritten in
// place, then the loader of the real type runs. It serves both GSUB and GPOS, told apart by the
// lookup's kind.
long Font_OpenType_extendTable(Font_Object *font, Font_Stream *stream, Font_OpenType_Lookup *lookup,
                               Font_OpenType_SubTable *subtable) {
  // loadingExtension is set while a wrapped loader runs, so an extension inside an extension is
  // refused.
  if (subtable->format != 1 || lookup->loadingExtension) return Font_Err_LayoutFormat;
  uint16_t h[3];
  long err = Font_OpenType_readUint16s(font, subtable->position + 2, 3, h);
  if (err != 0) return err;
  uint16_t type = h[0];
  bool gsub = lookup->kind == Font_OpenType_KindGsub;
  // Type 0 would index before the start of the loader array, and 7 for GSUB or 9 for GPOS is the
  // extension type itself.
  if (type == 0 || type == (gsub ? 7 : 9)) return Font_Err_LayoutFormat;
  // The first subtable fixes the type for the whole lookup, and all later ones must agree with it.
  if (lookup->extensionType == 0) lookup->extensionType = type;
  else if (lookup->extensionType != type) return Font_Err_LayoutFormat;
  // The 32-bit offset comes as high word, then low word: 1 and 0x0020 give 0x10020. It counts from
  // the extension subtable, so it is added to that position.
  subtable->position += static_cast<uint32_t>(h[1]) << 16 | h[2];
  const Font_Opentype_Registry *reg = Font_OpenType_registry(font);
  if (reg == nullptr) return Font_Err_Unregistered;
  // The wrapped table's own format has to replace the extension's before the loader runs, because
  // the loaders branch on it.
  err = Font_OpenType_readUint16s(font, subtable->position, 1, &subtable->format);
  if (err != 0) return err;
  Font_OpenType_SubTableLoadFn loader = nullptr;
  // GSUB types 1 to 6 use slots 0 to 5. Type 7 is the extension and has no slot in the array, so
  // type 8 takes slot 6. GPOS types 1 to 8 map straight to slots 0 to 7.
  if (gsub) loader = type <= 6 ? reg->gsub[type - 1] : type == 8 ? reg->gsub[6] : nullptr;
  else loader = type <= 8 ? reg->gpos[type - 1] : nullptr;
  // A type that has no registered loader is not an error; the subtable is just not loaded.
  if (loader == nullptr) return 0;
  lookup->loadingExtension = 1;
  err = loader(font, stream, subtable);
  // Cleared whether or not the loader failed, or the lookup's next subtable would be refused.
  lookup->loadingExtension = 0;
  return err;
}

long extendSubstitutionTable(Font_Object *font, Font_Stream *stream, Font_OpenType_Lookup *lookup,
                             Font_OpenType_SubTable *subtable) {
  return Font_OpenType_extendTable(font, stream, lookup, subtable);
}

// Returns 1 once the loader is stored and 0 if there is no registry, as do the register functions
// below. The slot is the lookup type less one.
int Font_Opentype_GsubSingle_register(Font_Opentype_Registry **registry) {
  return table(registry) != nullptr ? ((*registry)->gsub[0] = loadSingleSubstFormat, 1) : 0;
}
int Font_Opentype_GsubMultiple_register(Font_Opentype_Registry **registry) {
  return table(registry) != nullptr ? ((*registry)->gsub[1] = loadMultipleSubstFormat, 1) : 0;
}
int Font_Opentype_GsubAlternate_register(Font_Opentype_Registry **registry) {
  return table(registry) != nullptr ? ((*registry)->gsub[2] = loadAlternateSubstFormat, 1) : 0;
}
int Font_Opentype_GsubLigature_register(Font_Opentype_Registry **registry) {
  return table(registry) != nullptr ? ((*registry)->gsub[3] = loadLigatureSubstFormat, 1) : 0;
}
int Font_Opentype_GsubContext_register(Font_Opentype_Registry **registry) {
  return table(registry) != nullptr ? ((*registry)->gsub[4] = loadContextSubstFormat, 1) : 0;
}
int Font_Opentype_GsubChainContext_register(Font_Opentype_Registry **registry) {
  return table(registry) != nullptr ? ((*registry)->gsub[5] = loadChainContextSubstFormat, 1) : 0;
}
// Slot 6 belongs to lookup type 8, matching the choice made in Font_OpenType_extendTable.
int Font_Opentype_GsubReverseChainSingle_register(Font_Opentype_Registry **registry) {
  return table(registry) != nullptr ? ((*registry)->gsub[6] = loadReverseChainSingleSubstFormat, 1) : 0;
}
// Extension has a slot of its own outside the gsub array, because its function also needs the
// lookup.
int Font_Opentype_GsubExtend_register(Font_Opentype_Registry **registry) {
  return table(registry) != nullptr ? ((*registry)->extendGsub = extendSubstitutionTable, 1) : 0;
}

// Runs the nested lookups of a matched rule. Each record names a glyph of the input by sequence
// index and the lookup to run there.
long Font_OpenType_performSubstLookupRecord(Font_OpenType_Context *c, const Font_OpenType_SubstLookupRecord *records,
                                            uint16_t recordCount, uint16_t inputCount) {
  int64_t saved = c->current;
  for (uint32_t i = 0; i < recordCount; i++) {
    // Every record counts from the start of the match, so it does not matter where the nested
    // lookup before it left the position.
    c->current = saved;
    uint16_t seq = records[i].sequenceIndex;
    bool reached = true;
    // Only glyphs that are not deleted count. For the glyphs A, deleted, B and index 1, the first
    // step lands on the deleted one and found stays 0; the second reaches B.
    for (uint32_t found = 0; found < seq;) {
      uint16_t w = c->fontIndices[c->current];
      // Tested before each step, so current never moves past the last glyph or beyond one of
      // another font or an excluded one.
      if ((w & 0xFF) != c->fontIndex || (w & c->exclusionMask) != 0 || c->current + 1 >= c->count) {
        reached = false;
        break;
      }
      c->current++;
      if (c->glyphs[c->current] != Font_OpenType_Deleted) found++;
    }
    // A sequence index that cannot be reached ends the whole list: later records are not run and
    // the position goes back to the start of the match.
    if (!reached) {
      c->current = saved;
      return 0;
    }
    Font_OpenType_LookupList *list = c->lookupList;
    // A lookup list that is not loaded, or an index outside it, skips just this record.
    if (list->loaded != 1 || records[i].lookupListIndex >= list->count) continue;
    // Nested lookups are bounded: a rule may name its own lookup.
    if (c->nesting >= Font_OpenType_MaxNesting || c->nestedBudget <= 0) continue;
    // nesting limits the depth and is restored after the call. The budget limits the total number
    // of nested runs and is not given back here, so wide recursion ends as well as deep.
    c->nestedBudget--;
    Font_OpenType_Lookup *lk = &list->lookups[records[i].lookupListIndex];
    // Read on first use; the nested lookup keeps the outer lookup's ignore-marks setting and exclusion mask.
    c->nesting++;
    long err = lk->substitute(lk, c);
    c->nesting--;
    if (err != 0) return err;
  }
  // Moves past the matched input: a match of 3 glyphs at position 4 goes on at 7.
  c->current = saved + inputCount;
  return 0;
}

long Font_OpenType_Gsub_glyphSubst(Font_Object *font, uint16_t fontIndex, char16_t *chars, uint16_t *glyphs,
                                   uint16_t *fontIndices, int32_t count) {
  if (count <= 0) return 0;
  Font_TrueType_Info_Table *info = Font_TrueType_getInfo(font);
  // A font without this information or without GSUB features has nothing to substitute, which is a
  // success.
  if (info == nullptr || info->layout.gsubFeatures == nullptr) return 0;
  auto *features = static_cast<Font_OpenType_FeatureList *>(info->layout.gsubFeatures);
  int has = 0;
  long err = features->query(font, features, &has);
  // A failed feature query is returned to the caller and leaves the font's glyphSubst slot as it
  // is.
  if (err != 0) return err;
  if (!has) return 0;
  auto *lookups = static_cast<Font_OpenType_LookupList *>(info->layout.gsubLookups);
  // Most runs (digits, plain words) meet no lookup at all: nothing is set up for them.
  if (Font_OpenType_reachesNone(lookups, glyphs, count)) return 0;
  Font_OpenType_Context c{};
  Font_OpenType_setUpContext(&c, font, info, fontIndex, features, lookups, chars, glyphs, fontIndices, count);
  err = Font_OpenType_runScripts(&c, static_cast<Font_OpenType_ScriptList *>(info->layout.gsubScripts));
  // Only the font's own tables switch substitution off for it: running out of memory is the run's failure,
  // and the font is substituted again when memory allows.
  if (err == Font_Err_NoMemory) return err;
  // The slot is pointed at Font_Object_glyphSubst, so later calls through it no longer come here.
  // This run still reports success, so a broken table does not fail the caller.
  if (err != 0) font->methods.glyphSubst = Font_Object_glyphSubst;
  return 0;
}
