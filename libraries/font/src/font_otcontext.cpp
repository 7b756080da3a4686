// The OpenType run context: joining flags, the lookup driver, glyph navigation, replacement, counts and the
// intervening width of mark attachment. The glyph run is the caller's arrays, changed in place; deleted
// glyphs become 0xFFFF and the arrays never grow.
#include <cstring>

#include "font/font_opentype.h"
#include "font/font_errors.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "text/bidiclass.h"
#include "text/utf8.h"

namespace {

bool deleted(const Font_OpenType_Context *c, int64_t i) { return c->glyphs[i] == Font_OpenType_Deleted; }
bool isMark(const Font_OpenType_Context *c, int64_t i) { return (c->joinFlags[i] & Font_OpenType_Mark) != 0; }
// A deleted slot counts in no mode, while a mark counts as long as ignoreMarks is 0. With base,
// mark, base, the run has three countable glyphs normally and two while marks are ignored.
bool countable(const Font_OpenType_Context *c, int64_t i) {
  return !deleted(c, i) && !(c->ignoreMarks && isMark(c, i));
}
// Whether a walk may leave position i: the glyph is this font's and outside no excluded bit.
bool mayLeave(const Font_OpenType_Context *c, int64_t i) {
  // The low byte of the word is the font index. The exclusion mask is tested against the whole
  // word, and one shared bit is enough to stop a walk.
  uint16_t w = c->fontIndices[i];
  return (w & 0xFF) == c->fontIndex && (w & c->exclusionMask) == 0;
}

// The range is half open, so position to is not counted, and from >= to gives 0.
int32_t countBetween(const Font_OpenType_Context *c, int64_t from, int64_t to) {
  int32_t n = 0;
  for (int64_t i = from; i < to; i++) n += countable(c, i) ? 1 : 0;
  return n;
}

// The joining walk: the nearest glyph in direction step that is neither deleted nor a mark.
bool joinWalk(Font_OpenType_Context *c, int64_t from, int step, int64_t *at) {
  // findPosition takes its start and its treatment of marks from the context, so both are set for
  // this walk and put back whether or not it finds anything. Without that, the driver's position
  // would be lost.
  int64_t saved = c->current;
  uint32_t savedIgnore = c->ignoreMarks;
  c->current = from;
  c->ignoreMarks = 1;
  bool found = Font_OpenType_findPosition(c, step, at) != 0;
  c->current = saved;
  c->ignoreMarks = savedIgnore;
  return found;
}

}  // namespace

// Picks one of four bits of positionMask: 0 joins only after, 1 joins on both sides, 2 joins only
// before, 3 joins on neither. With positionMask 4, a glyph that joins before but not after selects
// bit 2 and the result is 1.
int Font_OpenType_evalFeatureFlags(uint8_t positionMask, int noJoinBefore, int noJoinAfter) {
  int bit;
  if (noJoinBefore && !noJoinAfter) bit = 0;
  else if (!noJoinBefore && !noJoinAfter) bit = 1;
  else if (!noJoinBefore) bit = 2;
  else bit = 3;
  return (positionMask >> bit) & 1;
}

// Each lookup goes over the whole run before the next starts, so later lookups see the glyphs that
// earlier ones put in. A list that is not loaded counts as success with nothing done, and the
// first error ends the work with earlier replacements kept.
long Font_OpenType_processLookups(Font_OpenType_LookupList *list, Font_OpenType_Context *c) {
  if (list == nullptr || list->loaded != 1) return 0;
  for (uint32_t i = 0; i < list->count; i++) {
    Font_OpenType_Lookup &lk = list->lookups[i];
    // The mask moves to the context, where findPosition checks it, and the lookup's own is set
    // back at once. This comes before the positionMask test so that a skipped lookup is set back
    // too.
    c->exclusionMask = lk.exclusionMask;
    lk.exclusionMask = Font_OpenType_ExclusionStart;
    // A lookup no feature of the run names applies nowhere; it is not even read.
    if (lk.positionMask == 0) continue;
    long err = list->applyRules(list, static_cast<uint16_t>(i), c);
    if (err != 0) return err;
    // The loop header has no step because substitute may move current itself past what it handled.
    for (c->current = 0; c->current < c->count;) {
      int64_t at = c->current;
      uint32_t cls = c->classes[at];
      int noBefore = 0, noAfter = 0;
      if (cls == kBidi_S || cls == kBidi_WS) {
        c->current++;
        continue;
      }
      // Joining flags matter only for classes 1 to 5. Other classes keep both values at 0, which
      // makes evalFeatureFlags test bit 1.
      if (cls >= 1 && cls <= 5) {
        noBefore = (c->joinFlags[at] & Font_OpenType_JoinsPrevious) == 0;
        noAfter = (c->joinFlags[at] & Font_OpenType_JoinsNext) == 0;
      }
      // A lookup none of whose subtables can act at this glyph leaves it as it is.
      if (Font_OpenType_evalFeatureFlags(lk.positionMask, noBefore, noAfter) &&
          Font_OpenType_mayReach(&lk, c->glyphs[at])) {
        err = list->substitute(list, static_cast<uint16_t>(i), c);
        if (err != 0) return err;
      }
      // Steps on only when nothing moved current. Without this a glyph that no rule touches would
      // hold the loop forever.
      if (c->current == at) c->current++;
    }
    c->exclusionMask = 0;
    Pal_Thread_allowYield();
  }
  return 0;
}

// Fills joinFlags in two passes. The marks of the whole run must be known before the second pass,
// because joinWalk looks both ways and steps over marks. Clearing the exclusion mask first keeps
// an old lookup's mask from stopping those walks.
void Font_OpenType_buildFindCharTable(Font_OpenType_Context *c) {
  c->exclusionMask = 0;
  // The font's own glyph classes, when they are what it answers with, are read once into a set of marks.
  const uint64_t *marks = c->font->methods.findGlyphClass == Font_OpenType_Gdef_glyphClassDef
                              ? Font_OpenType_Gdef_markBits(c->font)
                              : nullptr;
  for (int64_t i = 0; i < c->count; i++) {
    int32_t glyphClass = 0;
    uint8_t f = 0;
    uint16_t g = c->glyphs[i];
    if (marks != nullptr && g < Font_OpenType_ReachGlyphs) {
      // One bit per glyph in 64-bit words: glyph 130 is bit 2 of word 2. Glyphs past the set's
      // range fall through to the query below.
      c->joinFlags[i] = (marks[g >> 6] >> (g & 63) & 1) != 0 ? Font_OpenType_Mark : 0;
      continue;
    }
    // A font without the method, or a query that fails, leaves the glyph a non-mark.
    if (c->font->methods.findGlyphClass != nullptr &&
        c->font->methods.findGlyphClass(c->font, c->glyphs[i], &glyphClass) == 0 &&
        glyphClass == Font_OpenType_ClassMark)
      f = Font_OpenType_Mark;
    c->joinFlags[i] = f;
  }
  for (int64_t i = 0; i < c->count; i++) {
    int type = Unicode_getArabicJoinType(c->chars[i]);
    int64_t at = 0;
    // Both neighbours must agree to join. For the types Dual, Dual, Right in one font, the first
    // gets JoinsNext, the second both flags and the third JoinsPrevious. The flags are or-ed in,
    // so the mark bit of the first pass stays.
    if ((type == Unicode_ArabicJoin_Right || type == Unicode_ArabicJoin_Dual) && joinWalk(c, i, -1, &at) &&
        Unicode_getArabicJoinType(c->chars[at]) == Unicode_ArabicJoin_Dual)
      c->joinFlags[i] |= Font_OpenType_JoinsPrevious;
    if (type == Unicode_ArabicJoin_Dual && joinWalk(c, i, 1, &at)) {
      int next = Unicode_getArabicJoinType(c->chars[at]);
      if (next == Unicode_ArabicJoin_Right || next == Unicode_ArabicJoin_Dual) c->joinFlags[i] |= Font_OpenType_JoinsNext;
    }
  }
}

// Zero asks about the previous side, any other value about the next. It reads the flags at
// current, so it is valid only while runScripts has them set up and current is inside the run.
int Font_OpenType_findChar(const Font_OpenType_Context *c, int which) {
  uint8_t f = c->joinFlags[c->current];
  return (which == 0 ? f & Font_OpenType_JoinsPrevious : f & Font_OpenType_JoinsNext) != 0;
}

long Font_OpenType_initFit(Font_OpenType_Context *c) {
  // -1 marks the counts as stale, and the next updateFit then counts the whole run again.
  c->countedTo = -1;
  return 0;
}

// Keeps the countable glyphs before current and from current on, counting only the span moved over
// since the last call. The two add up to countableTotal. With ten slots, slot 1 deleted, a move
// from 0 to 3 gives 2 before and 7 from here. The step is right only while the same slots stay
// countable, so putGlyphs marks the counts stale when it deletes.
long Font_OpenType_updateFit(Font_OpenType_Context *c) {
  if (c->countedTo == -1) {
    c->countableTotal = countBetween(c, 0, c->count);
    c->glyphsFromHere = c->countableTotal;
    c->glyphsBefore = 0;
    c->countedTo = 0;
  }
  if (c->current == 0) {
    c->glyphsBefore = 0;
    c->glyphsFromHere = c->countableTotal;
  } else if (c->current > c->countedTo) {
    int32_t n = countBetween(c, c->countedTo, c->current);
    c->glyphsBefore += n;
    c->glyphsFromHere -= n;
  } else if (c->current < c->countedTo) {
    int32_t n = countBetween(c, c->current, c->countedTo);
    c->glyphsBefore -= n;
    c->glyphsFromHere += n;
  }
  c->countedTo = static_cast<int32_t>(c->current);
  return 0;
}

// Finds the n-th countable glyph from current, backwards for negative n. With marks ignored, base,
// mark, base and n = 1 lead from 0 to 2. Running off either end gives 0.
int Font_OpenType_findPosition(const Font_OpenType_Context *c, int64_t n, int64_t *position) {
  int64_t pos = c->current;
  if (pos < 0 || pos >= c->count) return 0;
  if (n == 0) {
    // The position is written even when the glyph there is not countable and the result is 0;
    // findGlyph relies on this to hand out the glyph anyway.
    if (!mayLeave(c, pos)) return 0;
    *position = pos;
    return countable(c, pos) ? 1 : 0;
  }
  int step = n > 0 ? 1 : -1;
  int64_t want = n > 0 ? n : -n;
  for (int64_t counted = 0;;) {
    // Tested on each position left, including marks and deleted slots that are stepped over, but
    // not on the one finally reached.
    if (!mayLeave(c, pos)) return 0;
    pos += step;
    if (pos < 0 || pos >= c->count) return 0;
    if (!countable(c, pos)) continue;
    if (++counted == want) {
      *position = pos;
      return 1;
    }
  }
}

int Font_OpenType_findGlyph(Font_OpenType_Context *c, int64_t n, uint16_t *glyph) {
  // Stays -1 when findPosition wrote nothing, and then the caller's glyph is left alone.
  int64_t pos = -1;
  int found = Font_OpenType_findPosition(c, n, &pos);
  if (pos >= 0) *glyph = c->glyphs[pos];
  return found;
}

// Writes the outputs from current on and deletes the inputs left over. Three inputs and one output
// put the output at current and delete the next two countable glyphs. More outputs than inputs are
// refused before anything changes, and current itself is not moved.
int Font_OpenType_putGlyphs(Font_OpenType_Context *c, int32_t inputCount, const uint16_t *outputs, int32_t outputCount) {
  if (outputCount > inputCount) return 0;
  int64_t w = c->current;
  int32_t written = 0;
  for (int32_t k = 0; k < outputCount; k++) {
    while (w < c->count && (deleted(c, w) || (c->ignoreMarks && isMark(c, w)))) {
      if (!deleted(c, w)) {
        // An ignored mark in front of an output's slot is removed, which changes what is
        // countable, so the counts go stale.
        c->glyphs[w] = Font_OpenType_Deleted;
        c->countedTo = -1;
      }
      w++;
    }
    if (w >= c->count) break;
    c->glyphs[w++] = outputs[k];
    written++;
  }
  if (written == inputCount) return 1;
  c->countedTo = -1;
  // The inputs left are the glyphs the lookup matched: while marks are ignored they were matched over the
  // marks, so the marks between them stay.
  for (int32_t left = inputCount - written; left > 0; w++) {
    // The run ended before all inputs were found. The result is 0, but the glyphs already written
    // or deleted stay so.
    if (w >= c->count) return 0;
    if (countable(c, w)) {
      c->glyphs[w] = Font_OpenType_Deleted;
      left--;
    }
  }
  return 1;
}

// Adds up the advances between current and the n-th countable glyph before it, including those of
// slots the search stepped over. On failure sum is not written.
int Font_OpenType_getInterveningWidth(Font_OpenType_Context *c, int64_t n, int32_t *sum) {
  if (n >= 0) {
    *sum = 0;
    return 1;
  }
  int64_t reached = 0;
  if (!Font_OpenType_findPosition(c, n, &reached) || c->advances == nullptr) return 0;
  int32_t s = 0;
  // The direction decides which end is left out. From current 3 back to 1, a right-to-left run
  // adds the advances of 3 and 2, a left-to-right run those of 2 and 1.
  if (c->rightToLeft) {
    for (int64_t i = c->current; i > reached; i--) s += c->advances[i];
  } else {
    for (int64_t i = c->current - 1; i >= reached; i--) s += c->advances[i];
  }
  *sum = s;
  return 1;
}

// Keeps the caller's pointers without copying, so the arrays must outlive the context's use.
// Classes and joining flags are set later, by runScripts.
void Font_OpenType_setUpContext(Font_OpenType_Context *c, Font_Object *font, Font_TrueType_Info_Table *info,
                                uint16_t fontIndex, Font_OpenType_FeatureList *features,
                                Font_OpenType_LookupList *lookups, const char16_t *chars, uint16_t *glyphs,
                                uint16_t *fontIndices, int32_t count) {
  c->font = font;
  c->state = info;
  // Cut to eight bits, to compare with the low byte that mayLeave takes from fontIndices.
  c->fontIndex = static_cast<uint8_t>(fontIndex);
  c->featureList = features;
  c->lookupList = lookups;
  c->chars = chars;
  c->glyphs = glyphs;
  c->fontIndices = fontIndices;
  c->count = count;
}

// Runs of up to this many glyphs, as most are, keep their classes and joining flags on the stack.
constexpr int64_t kStackRunGlyphs = 64;

long Font_OpenType_runScripts(Font_OpenType_Context *c, Font_OpenType_ScriptList *scripts) {
  c->nestedBudget = c->count * Font_OpenType_NestedPerGlyph + Font_OpenType_NestedFloor;
  // Five bytes a glyph: four for its class and one for its flags. The alignment is needed because
  // the front is used as 32-bit classes.
  alignas(uint32_t) uint8_t local[5 * kStackRunGlyphs];
  auto *block =
      c->count <= kStackRunGlyphs ? local : static_cast<uint8_t *>(Pal_Mem_malloc(5u * static_cast<size_t>(c->count)));
  if (block == nullptr) return Font_Err_NoMemory;
  c->classes = reinterpret_cast<uint32_t *>(block);
  // The flags follow all the classes, which keeps the classes aligned; for 10 glyphs they start at
  // byte 40 of 50.
  c->joinFlags = block + 4u * static_cast<size_t>(c->count);
  Bidi_classifyCharacters(c->chars, reinterpret_cast<int32_t *>(c->classes), static_cast<int32_t>(c->count),
                          kBidi_KeepSeparators);
  Font_OpenType_buildFindCharTable(c);
  Font_OpenType_initFit(c);
  long err = scripts->process(scripts, c);
  if (block != local) Pal_Mem_free(block);
  // Both pointers lead into a block that is freed or goes out of scope here, so they must not
  // outlast the call.
  c->classes = nullptr;
  c->joinFlags = nullptr;
  return err;
}
