// The cascade: the matching of a group against the sorted rules of the document's sheets, compound selectors
// carried down the tree as context rules, and the application of the matched rules and the group's own rules
// by specificity, class and importance.
#include <algorithm>
#include <cstring>

#include "edr_record.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "properties/properties.h"
#include "style_context_internal.h"
#include "text/ustrdict.h"

namespace {

// Bounds the work in addToRefList, which tries every combination of a group's atoms: 8 atoms give
// 255 non-empty subsets.
constexpr int kMaxGroupAtoms = 8;
constexpr int32_t kListStart = 16;
constexpr int kMaxRecentAtoms = 5;

// A descendant step has no node of its own: two simple nodes in a row mean "descendant", so only
// the child and adjacent steps show up here.
bool isCombinator(uint32_t atom) { return atom == kEdrStyle_ChildCombinator || atom == kEdrStyle_AdjacentCombinator; }

// A node matches a group's pseudo-class mask: a node without bits matches outside after content, one with
// bits when they share one with the mask.
bool matchesMask(uint32_t bits, uint32_t mask) {
  // The bits of a node are alternatives, so sharing one is enough. With kAfter in the mask a node
  // without bits fails, which keeps plain rules off after content.
  return (bits == 0 && (mask & edr_pseudo::kAfter) == 0) || (bits & mask) != 0;
}

// Ancestors in a compound selector need no after content to match.
bool ancestorMatches(uint32_t bits, uint32_t mask) { return bits == 0 || (bits & mask) != 0; }

// The list ends at the first zero, so it must be non-null and atom 0 is never found.
bool contains(const uint32_t *list, uint32_t atom) {
  for (; *list != 0; list++)
    if (*list == atom) return true;
  return false;
}

// Doubles the capacity until it suffices: a list of capacity 0 that needs 1 gets 16, and one of 16
// that needs 17 gets 32. On failure the old array and capacity stay as they were. Elements are
// moved as raw bytes, so T must be trivially copyable.
template <class T>
bool grow(T **array, int32_t *capacity, int32_t needed) {
  if (needed <= *capacity) return true;
  int64_t n = *capacity < kListStart ? kListStart : static_cast<int64_t>(*capacity) * 2;
  while (n < needed) n *= 2;
  // Counting up from 16, the largest capacity accepted is 2^29, as 2^30 is one more than INT32_MAX
  // / 2. The 64-bit n keeps the doubling itself from overflowing.
  if (n > INT32_MAX / 2) return false;
  void *grown = Pal_Mem_realloc(*array, static_cast<size_t>(n) * sizeof(T));
  if (grown == nullptr) return false;
  *array = static_cast<T *>(grown);
  *capacity = static_cast<int32_t>(n);
  return true;
}

// The node an entry is waiting at: a sorted rule's first node, a context rule's waiting node.
const Edr_StyleSelector *nodeOf(const Edr_Style_MatchEntry &e) { return e.rule->selectors; }
// A null record marks an adjacent-sibling rule that has been used up. It has no node, so it sorts
// to the front, out of reach of a search by atom; ruleOf must not be called on it.
const Edr_StyleSelector *nodeOf(const Edr_Style_ContextRuleEntry &e) {
  return e.record != nullptr ? e.record->node : nullptr;
}
Edr_StyleRule *ruleOf(const Edr_Style_MatchEntry &e) { return e.rule; }
Edr_StyleRule *ruleOf(const Edr_Style_ContextRuleEntry &e) { return e.record->rule; }

// Sort key of an entry: entries without a node first, then by the node's atom.
template <class E>
uint64_t keyOf(const E &e) {
  // The 64-bit key leaves 0 free for entries without a node and lets the largest 32-bit atom be
  // incremented without wrapping.
  const Edr_StyleSelector *n = nodeOf(e);
  return n != nullptr ? static_cast<uint64_t>(n->atom) + 1 : 0;
}

// The first entry whose node has the atom, or count when none.
template <class E>
int32_t lowerBound(const E *entries, int32_t count, uint32_t atom) {
  // The result is the first entry whose key is not smaller, so an absent atom can land on another
  // atom's entry and callers must compare the atom themselves. With atoms 3, 7, 7 a search for 7
  // gives 1, for 5 also 1, and for 9 gives 3.
  uint64_t key = static_cast<uint64_t>(atom) + 1;
  int32_t lo = 0, hi = count;
  while (lo < hi) {
    int32_t mid = lo + (hi - lo) / 2;
    if (keyOf(entries[mid]) < key)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

// Stable, because only strictly greater keys are shifted: entries with equal atoms keep the order
// in which they were appended. It is cheap for lists that are already nearly sorted, such as a
// parent's list with a few new entries at its end.
template <class E>
void insertionSort(E *entries, int32_t count) {
  for (int32_t i = 1; i < count; i++) {
    E e = entries[i];
    uint64_t k = keyOf(e);
    int32_t j = i;
    while (j > 0 && keyOf(entries[j - 1]) > k) {
      entries[j] = entries[j - 1];
      j--;
    }
    entries[j] = e;
  }
}

// The working state for styling one group. The style data may be null, in which case only the
// group's own rules are applied.
struct Cascade {
  Edr *doc;
  Edr_StyleData *data;
  Edr_Style_Context *ctx;
  Edr_Style_Context *parent;
  // Null applies all properties; otherwise it points to the one property id that counted() lets
  // through.
  const int32_t *filter;
  // Borrowed from data->references and set only once that list is complete, since growing the list
  // can move it.
  uint32_t *refs;
  uint32_t mask;
  int after;
};

// The matched list belongs to the style data and is reused from group to group, so the style
// data's mutex must be held.
long appendMatch(Edr_StyleData *data, Edr_StyleRule *rule, int32_t order) {
  if (!grow(&data->matched.entries, &data->matched.capacity, data->matched.count + 1)) return edr_style_err::kNoMemory;
  data->matched.entries[data->matched.count++] = {rule, order};
  return 0;
}

// Appends every entry whose current node has the atom and matches (Edr_Style_searchRule).
template <class E>
long searchRule(Cascade &c, uint32_t atom, const uint32_t *references, const E *entries, int32_t count, int *after) {
  if (count <= 0) return 0;
  for (int32_t i = lowerBound(entries, count, atom); i < count; i++) {
    const Edr_StyleSelector *node = nodeOf(entries[i]);
    // Equal atoms are adjacent in the sorted list, so the first different one ends the run.
    if (node == nullptr || node->atom != atom) break;
    const Edr_StyleSelector *tested = node;
    // Only a selector that ends at this group counts as a match. A simple node must be the last
    // one; a combinator must be followed by exactly one node, whose atom is looked up in the
    // references. Waiting at the combinator, "a > b" can match here, while "a > b c" is left for
    // createContextRules to advance.
    if (node->next != nullptr) {
      if (references == nullptr || node->next->next != nullptr || !contains(references, node->next->atom)) continue;
      tested = node->next;
    } else if (after != nullptr && (node->pseudo & edr_pseudo::kAfter) != 0) {
      *after = 1;
    }
    // The after flag is set ahead of this test, so a rule for after content is reported even when
    // the group's own mask rejects it.
    if (!matchesMask(tested->pseudo, c.mask)) continue;
    long err = appendMatch(c.data, ruleOf(entries[i]), entries[i].order);
    if (err != 0) return err;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------------------
// Sorted rules.

// The longest run of adjacent-sibling combinators in the selectors: "a + b + c" chains two, "a + b c + d"
// one, since a descendant or child step leaves the row of siblings.
int32_t siblingRun(const Edr_StyleSelector *node) {
  int32_t run = 0, most = 0;
  bool simpleBefore = false;
  for (; node != nullptr; node = node->next) {
    bool adjacent = node->atom == kEdrStyle_AdjacentCombinator;
    if (adjacent)
      most = std::max(most, ++run);
    else if (node->atom == kEdrStyle_ChildCombinator || simpleBefore)
      run = 0;
    // Tells a descendant step from the operand of a combinator: in "a + b c" the b follows a
    // combinator and keeps the run, while the c follows a simple node and resets it to 0.
    simpleBefore = !isCombinator(node->atom);
  }
  return most;
}

// The first pass counts and the second fills, so both must skip and split the rules by the same
// tests or the fill would overrun the arrays. Callers hold the style data's mutex. The table is
// published only when complete, and since it is built only while data->sortedRules is null, later
// changes to the sheets have no effect until it is dropped.
long buildSortedRules(Edr_StyleData *data) {
  int32_t single = 0, compound = 0;
  for (int32_t s = 0; s < data->sheetCount; s++) {
    if (data->sheets[s]->disabled) continue;
    for (const Edr_StyleRule *r = data->sheets[s]->firstRule; r != nullptr; r = r->next) {
      if (r->selectors != nullptr && r->selectors->next != nullptr)
        compound++;
      else
        single++;
    }
  }
  // Zeroed memory gives null arrays and zero counts, so the fill can use the counts as indexes and
  // a half-allocated table can go to Edr_Style_destroySortedRules.
  auto *sorted = static_cast<Edr_Style_SortedRules *>(Pal_Mem_calloc(1, sizeof(Edr_Style_SortedRules)));
  if (sorted == nullptr) return edr_style_err::kNoMemory;
  if (single > 0)
    sorted->single = static_cast<Edr_Style_MatchEntry *>(Pal_Mem_malloc(single * sizeof(Edr_Style_MatchEntry)));
  if (compound > 0)
    sorted->compound = static_cast<Edr_Style_MatchEntry *>(Pal_Mem_malloc(compound * sizeof(Edr_Style_MatchEntry)));
  if ((single > 0 && sorted->single == nullptr) || (compound > 0 && sorted->compound == nullptr)) {
    Edr_Style_destroySortedRules(sorted);
    return edr_style_err::kNoMemory;
  }
  // One numbering runs through both arrays, so matches from either can be compared later. If the
  // first sheet has 3 rules they get 0 to 2; a disabled sheet uses no numbers and the next enabled
  // one starts at 3.
  int32_t order = 0;
  for (int32_t s = 0; s < data->sheetCount; s++) {
    if (data->sheets[s]->disabled) continue;
    for (Edr_StyleRule *r = data->sheets[s]->firstRule; r != nullptr; r = r->next, order++) {
      if (r->selectors != nullptr && r->selectors->next != nullptr) {
        sorted->compound[sorted->compoundCount++] = {r, order};
        sorted->siblingReach = std::max(sorted->siblingReach, siblingRun(r->selectors));
      } else {
        sorted->single[sorted->singleCount++] = {r, order};
      }
    }
  }
  // Orders are unique and ascending in each array, so sorting on (atom, order) keeps equal atoms in order.
  auto less = [](const Edr_Style_MatchEntry &a, const Edr_Style_MatchEntry &b) {
    uint64_t x = keyOf(a), y = keyOf(b);
    return x != y ? x < y : a.order < b.order;
  };
  std::sort(sorted->single, sorted->single + sorted->singleCount, less);
  std::sort(sorted->compound, sorted->compound + sorted->compoundCount, less);
  data->sortedRules = sorted;
  return 0;
}

// ---------------------------------------------------------------------------------------------------------
// The atoms a group answers to.

long appendReference(Edr_StyleData *data, int32_t *count, uint32_t atom) {
  // Room for two: the atom and the zero behind it, so the list is terminated after each append.
  if (!grow(&data->references, &data->referenceCapacity, *count + 2)) return edr_style_err::kNoMemory;
  data->references[(*count)++] = atom;
  data->references[*count] = 0;
  return 0;
}

// Each value of bits selects a subset of the atoms, the highest bit standing for the first atom.
// With atoms P, x, y the values 1 to 7 give y, x, xy, P, Py, Px, Pxy. A single atom is added as it
// is; a combination is added only if the dictionary has an atom for it. The caller must pass at
// most kMaxGroupAtoms atoms.
long addToRefList(Cascade &c, const uint32_t *atoms, int n, bool domObject) {
  // Makes room for the terminator even when the group has no atoms, since the loops over the list
  // read its first element unconditionally.
  if (!grow(&c.data->references, &c.data->referenceCapacity, 1)) return edr_style_err::kNoMemory;
  int32_t count = 0;
  c.data->references[0] = 0;
  long err = 0;
  const Ustrdict *dict = c.doc->dictionary;
  for (uint32_t bits = 1; bits < (1u << n); bits++) {
    uint32_t atom;
    if ((bits & (bits - 1)) == 0) {
      atom = atoms[n - 1 - __builtin_ctz(bits)];
    } else {
      if (dict == nullptr) continue;
      uint32_t subset[kMaxGroupAtoms + 1];
      int k = 0;
      for (int i = 0; i < n; i++)
        if (bits & (1u << (n - 1 - i))) subset[k++] = atoms[i];
      subset[k] = 0;
      atom = Ustrdict_findStringList(dict, subset);
      if (atom == 0) continue;
    }
    if ((err = appendReference(c.data, &count, atom)) != 0) return err;
  }
  // A zero atom must not be appended, as it would read as the end of the list.
  if (domObject && c.data->universalAtom != 0 && c.data->universalAtom != Ustrdict_emptyId)
    err = appendReference(c.data, &count, c.data->universalAtom);
  return err;
}

// ---------------------------------------------------------------------------------------------------------
// Context rules (Edr_Style_createContextRules).

struct ListRef {
  // Pointers to the list's fields, so that growing through them updates the context itself, be it
  // the group's or its parent's.
  Edr_Style_ContextRuleEntry **entries;
  int32_t *count;
  int32_t *capacity;
};

ListRef listOf(Edr_Style_Context *ctx) { return {&ctx->rules.entries, &ctx->rules.count, &ctx->rules.capacity}; }

// Adds a context rule waiting at the node: the same record when it already waits there, else a new one.
long addContextRule(Edr_Style_Context *ctx, Edr_Style_Context *parent, Edr_StyleRule *rule,
                    Edr_Style_ContextRuleRecord *record, int32_t order, const Edr_StyleSelector *node,
                    bool *parentChanged) {
  // useCount counts the list entries that share a record. Reusing the record saves an allocation
  // for each level that a waiting rule is merely passed down.
  if (record != nullptr && record->node == node) {
    record->useCount++;
  } else {
    Edr_Style_ContextRuleRecord *r = edrStyleRecordNew(ctx->styleData);
    if (r == nullptr) return edr_style_err::kNoMemory;
    *r = {record != nullptr ? record->rule : rule, node, 1, nullptr};
    record = r;
  }
  // The next sibling looks for waiting rules in the parent's list, so a rule waiting at an
  // adjacent combinator goes there; in this group's list only its children would see it.
  bool toParent = node->atom == kEdrStyle_AdjacentCombinator && parent != nullptr;
  ListRef list = listOf(toParent ? parent : ctx);
  if (!grow(list.entries, list.capacity, *list.count + 1)) {
    // Gives back the use taken above, as no list entry came to hold it.
    edrStyleRecordRelease(ctx->styleData, record);
    return edr_style_err::kNoMemory;
  }
  (*list.entries)[(*list.count)++] = {record, order};
  if (toParent) *parentChanged = true;
  return 0;
}

// Needs a parent and the finished reference list. Rules left in ctx are for this group's children,
// those added to the parent for its next sibling.
long createContextRules(Cascade &c, const Edr_Style_SortedRules *sorted) {
  if (sorted->compoundCount == 0) return 0;
  Edr_Style_Context *ctx = c.ctx, *parent = c.parent;
  bool parentChanged = false;
  long err = 0;

  // Step the parent's waiting rules over this group.
  int32_t inherited = parent->rules.count;
  for (int32_t i = 0; i < inherited && err == 0; i++) {
    // Copied because addContextRule may append to this very list and move it. The loop stops at
    // the count taken beforehand, so entries added for the next sibling are not stepped over this
    // group.
    Edr_Style_ContextRuleEntry e = parent->rules.entries[i];
    if (e.record == nullptr) continue;
    const Edr_StyleSelector *d = e.record->node;
    // The last node of a descendant rule goes on waiting at every level below; searchRule makes
    // the actual matches.
    if (d->next == nullptr) {
      err = addContextRule(ctx, parent, nullptr, e.record, e.order, d, &parentChanged);
      continue;
    }
    const Edr_StyleSelector *tested = isCombinator(d->atom) ? d->next : d;
    // For "a b c" waiting at b, a group answering to b passes c on to its children and any other
    // group passes b on. A rule at a combinator that fails is dropped, as it concerns this one
    // group only. When nothing follows the tested node the rule ended here and searchRule has
    // already dealt with it.
    if (contains(c.refs, tested->atom) && ancestorMatches(tested->pseudo, c.mask)) {
      if (tested->next != nullptr)
        err = addContextRule(ctx, parent, nullptr, e.record, e.order, tested->next, &parentChanged);
    } else if (!isCombinator(d->atom)) {
      err = addContextRule(ctx, parent, nullptr, e.record, e.order, d, &parentChanged);
    }
  }
  // An adjacent-sibling rule serves the very next sibling only.
  for (int32_t i = 0; i < inherited && err == 0; i++) {
    // Only the entries present at the start are retired; those just added beyond that count serve
    // the next sibling. The emptied entry keeps its place in the list and is passed over.
    Edr_Style_ContextRuleEntry &e = parent->rules.entries[i];
    if (e.record != nullptr && e.record->node->atom == kEdrStyle_AdjacentCombinator) {
      edrStyleRecordRelease(parent->styleData, e.record);
      e.record = nullptr;
      parentChanged = true;
    }
  }

  // Start the compound rules whose first node this group matches.
  std::memcpy(ctx->recentAtoms, parent->recentAtoms, sizeof(ctx->recentAtoms));
  ctx->recentCount = parent->recentCount;
  // A copy with one extra element, which stays zero and ends the list for contains().
  uint32_t recent[kMaxRecentAtoms + 1] = {};
  for (int i = 0; i < ctx->recentCount; i++) recent[i] = ctx->recentAtoms[i];
  for (const uint32_t *ref = c.refs; *ref != 0 && err == 0; ref++) {
    // Read before the atom is recorded below, so it speaks of ancestors. With an a inside an a, "a
    // b" is already waiting at b and is not started twice, while "a > b" is started again for the
    // inner a.
    bool seen = contains(recent, *ref);
    for (int32_t i = lowerBound(sorted->compound, sorted->compoundCount, *ref); i < sorted->compoundCount && err == 0;
         i++) {
      Edr_StyleRule *rule = sorted->compound[i].rule;
      const Edr_StyleSelector *first = rule->selectors;
      if (first->atom != *ref) break;
      // A rule an ancestor of the same kind started is still carried down unless it waits at a combinator,
      // which the groups in between have already dropped.
      if (seen && !isCombinator(first->next->atom)) continue;
      if (!ancestorMatches(first->pseudo, c.mask)) continue;
      err = addContextRule(ctx, parent, rule, nullptr, sorted->compound[i].order, first->next, &parentChanged);
    }
    // Once the list is full, further atoms are never seen and their rules start again at each
    // level, which can duplicate entries but loses no rule.
    if (!seen && ctx->recentCount < kMaxRecentAtoms) {
      ctx->recentAtoms[ctx->recentCount] = *ref;
      recent[ctx->recentCount++] = *ref;
    }
  }
  // Searches use lowerBound, so both lists must be in order again before the next group is
  // matched. This runs after an error too.
  if (parentChanged) insertionSort(parent->rules.entries, parent->rules.count);
  insertionSort(ctx->rules.entries, ctx->rules.count);
  return err;
}

// ---------------------------------------------------------------------------------------------------------
// Own values and their application.

bool counted(const Cascade &c, const Edr_Style_Property &p) {
  // Counting, assigning and applying all use this test, and they must agree: a property that is
  // applied without having been counted would have no entry of its own to write to.
  if (p.id <= 0 || p.id >= kEdrStyle_SlotCount) return false;
  return c.filter == nullptr || *c.filter == p.id;
}

bool isLockedDisplay(uint16_t v) {
  return v == Edr_Style_PropertyValue_Table || v == Edr_Style_PropertyValue_TableCell ||
         v == Edr_Style_PropertyValue_TableRow || v == Edr_Style_PropertyValue_WenaxGUI;
}

// A copy of the value into a slot of the context's own, its text in one of the style data's spare buffers
// when one is large enough (under the style data's mutex).
long copyIntoContext(Edr_StyleData *data, Edr_Style_Property *slot, const Edr_Style_Property *src) {
  if (data != nullptr && src->value == Edr_Style_PropertyValue_Kind_String && src->data.string.text != nullptr &&
      src->data.string.length >= 0 && data->spareTextCount > 0) {
    const char16_t *text = src->data.string.text;
    // The text may end at a zero before its stated length. Only n units are copied, and the buffer
    // must have room for the terminator as well, while the stated length is carried over
    // unchanged.
    int64_t n = 0;
    while (n < src->data.string.length && text[n] != 0) n++;
    if (char16_t *buffer = edrStyleTakeSpareText(data, n)) {
      std::memcpy(buffer, text, static_cast<size_t>(n) * sizeof(char16_t));
      buffer[n] = 0;
      Edr_Style_Property d;
      d.id = src->id;
      d.value = src->value;
      d.flags = src->flags;
      std::memset(d.data.bytes, 0, sizeof(d.data.bytes));
      d.data.string.text = buffer;
      d.data.string.length = src->data.string.length;
      *slot = d;
      return 0;
    }
  }
  // Reached for values other than text, for text that is null or has a negative length, and when
  // no spare buffer fits.
  return Edr_Style_copyProperty(slot, src);
}

// Applies one property of a matched or own rule with its class.
long applySpecificityHelper(Cascade &c, const Edr_Style_Property *p, uint16_t cls) {
  if (!counted(c, *p)) return 0;
  Edr_Style_Context *ctx = c.ctx;
  int32_t id = p->id;
  const Edr_Style_Property *src = p;
  if (p->value == Edr_Style_PropertyValue_Inherit) {
    // An inherited value comes from the parent's slot if that is filled for this id, otherwise
    // from the defaults.
    const Edr_Style_Property *rec = c.parent != nullptr ? c.parent->slots[id] : nullptr;
    src = rec != nullptr && rec->id == id ? rec : ctx->defaults->slots[id];
  }
  // createExplicitProperties has already pointed this slot at an entry of the context's own, so
  // writing here does not touch the value shared with the parent.
  Edr_Style_Property *slot = ctx->slots[id];
  if (slot->id == id) {
    // An important value yields only to another important one. One from a rule of specificity 500
    // is replaced by an important one from a rule of 2500, but one from a rule of 1500 is of user
    // class and stays.
    if ((slot->flags & edr_style_flag::kImportant) != 0) {
      bool important = (src->flags & edr_style_flag::kImportant) != 0;
      uint16_t oldClass = slot->flags & edr_style_flag::kClassMask;
      // An important user value yields to no author value, be it from a sheet or the group's own rules.
      if (!important || (oldClass == edr_style_flag::kClassUser && cls != edr_style_flag::kClassUser)) return 0;
    }
    if (id == Edr_Style_PropertyType_Display) {
      // A later rule cannot turn a table cell into a block, but it can still hide it with none.
      if (isLockedDisplay(slot->value) && src->value != Edr_Style_PropertyValue_None) return 0;
      if (slot->value == Edr_Style_PropertyValue_WenaxInlineScale && src->value == Edr_Style_PropertyValue_Inline)
        return 0;
    }
    // emCount tracks how many of the context's own values are relative to em, so the old value is
    // uncounted before it is released and the new one counted after the copy.
    if (slot->value == Edr_Style_PropertyValue_Kind_LengthRelEm) ctx->emCount--;
    if (slot->value == Edr_Style_PropertyValue_Kind_String && c.data != nullptr)
      edrStyleKeepSpareText(c.data, slot);
    else
      Edr_Style_destroyProperty(slot);
  }
  long err = copyIntoContext(c.data, slot, src);
  if (err != 0) {
    // The old value has already been released, so the slot is emptied rather than left pointing at
    // it.
    Edr_Style_clearProperty(slot);
    return err;
  }
  // Of the source's flags only importance survives. The class is that of the rule being applied,
  // which the importance test above reads when a later rule sets the same property.
  slot->flags = static_cast<uint16_t>((slot->flags & edr_style_flag::kImportant) | cls);
  if (slot->value == Edr_Style_PropertyValue_Kind_LengthRelEm) ctx->emCount++;
  return 0;
}

long applyRule(Cascade &c, const Edr_StyleRule *rule, uint16_t cls) {
  for (const Edr_StylePropertyNode *n = rule != nullptr ? rule->first : nullptr; n != nullptr; n = n->next) {
    long err = applySpecificityHelper(c, &n->property, cls);
    if (err != 0) return err;
  }
  return 0;
}

// The own values of the matched rules and the group's rules, applied in class order.
long createExplicitProperties(Cascade &c, const Edr_Style_MatchEntry *matched, int32_t matchedCount,
                              const Edr_StyleRule *attributeRule, const Edr_StyleRule *inlineRule) {
  // Works in three passes: count the properties, point their slots at reserved entries, then apply
  // the rules. All slots must be assigned before any value is written, because assigning a slot
  // again would lose a value already stored.
  Edr_Style_Context *ctx = c.ctx;
  const Edr_StyleRule *own[2] = {attributeRule, inlineRule};
  // An upper bound, not the number of distinct properties: an id set by three rules counts three
  // times. The 64-bit sum lets an excess over the 32-bit ownCount be detected.
  uint64_t count = 0;
  for (int32_t i = 0; i < matchedCount; i++)
    for (const Edr_StylePropertyNode *n = matched[i].rule->first; n != nullptr; n = n->next)
      count += counted(c, n->property);
  for (const Edr_StyleRule *r : own)
    for (const Edr_StylePropertyNode *n = r != nullptr ? r->first : nullptr; n != nullptr; n = n->next)
      count += counted(c, n->property);
  if (count == 0) return 0;
  if (count > UINT32_MAX) return edr_style_err::kNoMemory;
  long reserved = edrStyleReserveOwn(ctx, static_cast<uint32_t>(count));
  if (reserved != 0) return reserved;
  ctx->ownCount = static_cast<uint32_t>(count);
  uint32_t next = 0;
  auto assign = [&](const Edr_StyleRule *r) {
    // When several rules set the same id the last assignment wins, so they all write to one entry
    // and the earlier ones stay unused.
    for (const Edr_StylePropertyNode *n = r != nullptr ? r->first : nullptr; n != nullptr; n = n->next)
      if (counted(c, n->property)) ctx->slots[n->property.id] = &ctx->own[next++];
  };
  for (int32_t i = 0; i < matchedCount; i++) assign(matched[i].rule);
  for (const Edr_StyleRule *r : own) assign(r);

  // The matches are sorted by specificity, so i moves through the bands once. With 10, 1500 and
  // 2100 the order is 10, 1500, the attribute rule, 2100, the inline rule. Attribute formatting
  // thus overrides user rules but yields to author rules, and inline formatting comes last,
  // importance aside.
  int32_t i = 0;
  long err = 0;
  for (; i < matchedCount && matched[i].rule->specificity <= 999 && err == 0; i++)
    err = applyRule(c, matched[i].rule, edr_style_flag::kClassLocal);
  for (; i < matchedCount && matched[i].rule->specificity <= 1999 && err == 0; i++)
    err = applyRule(c, matched[i].rule, edr_style_flag::kClassUser);
  if (err == 0) err = applyRule(c, attributeRule, 0);
  for (; i < matchedCount && err == 0; i++) err = applyRule(c, matched[i].rule, edr_style_flag::kClassAuthor);
  if (err == 0) err = applyRule(c, inlineRule, 0);
  return err;
}

// Under the style-data mutex: matches the sheets and applies the rules.
long matchAndApply(Cascade &c, const uint32_t *atoms, int atomCount, bool domObject, const Edr_StyleRule *attributeRule,
                   const Edr_StyleRule *inlineRule) {
  Edr_StyleData *data = c.data;
  Edr_Style_Context *ctx = c.ctx, *parent = c.parent;
  // Cleared even without sheets, since the list is passed on below and may still hold the previous
  // group's matches.
  data->matched.count = 0;
  long err = 0;
  if (data->sheetCount > 0) {
    if (data->sortedRules == nullptr && (err = buildSortedRules(data)) != 0) return err;
    if ((err = addToRefList(c, atoms, atomCount, domObject)) != 0) return err;
    c.refs = data->references;
    const Edr_Style_SortedRules *sorted = data->sortedRules;
    int after = 0;
    // The rules waiting for this group are in the parent's list; those in its own list are for its
    // children.
    for (const uint32_t *ref = c.refs; *ref != 0 && err == 0; ref++) {
      err = searchRule(c, *ref, nullptr, sorted->single, sorted->singleCount, &after);
      if (err == 0 && parent != nullptr)
        err = searchRule(c, *ref, nullptr, parent->rules.entries, parent->rules.count, nullptr);
    }
    if (err == 0 && parent != nullptr) {
      // Rules at a combinator are filed under the combinator's atom, so one search for each kind
      // is enough, with the following node checked against all references.
      err = searchRule(c, kEdrStyle_ChildCombinator, c.refs, parent->rules.entries, parent->rules.count, nullptr);
      if (err == 0)
        err = searchRule(c, kEdrStyle_AdjacentCombinator, c.refs, parent->rules.entries, parent->rules.count, nullptr);
    }
    if (err == 0 && after && (ctx->flags & edr_ctx_flag::kPanorel) == 0) ctx->flags |= edr_ctx_flag::kHasAfterContent;
    // Must follow the searches above, because it retires the parent's adjacent-sibling rules that
    // this group may just have matched.
    if (err == 0 && parent != nullptr) err = createContextRules(c, sorted);
    if (err != 0) return err;
    // By specificity, then by order; orders are unique, so the sort is stable where it matters.
    std::sort(data->matched.entries, data->matched.entries + data->matched.count,
              [](const Edr_Style_MatchEntry &a, const Edr_Style_MatchEntry &b) {
                return a.rule->specificity != b.rule->specificity ? a.rule->specificity < b.rule->specificity
                                                                  : a.order < b.order;
              });
  }
  return createExplicitProperties(c, data->matched.entries, data->matched.count, attributeRule, inlineRule);
}

// A context with a single rule is answered from that rule, not from its slots. A property that is
// not found counts as not having the value.
bool resolvesTo(const Edr_Style_Context *ctx, int32_t id, uint16_t value) {
  if (ctx->singleRule != nullptr) {
    const Edr_Style_Property *p = Edr_StyleRule_getProperty(ctx->singleRule, id);
    return p != nullptr && p->value == value;
  }
  const Edr_Style_Property *p = edrStyleResolve(ctx, id);
  return p != nullptr && p->value == value;
}

}  // namespace

// Frees the table and its arrays but not the rules, which the entries only point to. The caller
// must see to it that data->sortedRules no longer refers to the table.
void Edr_Style_destroySortedRules(Edr_Style_SortedRules *sorted) {
  if (sorted == nullptr) return;
  Pal_Mem_free(sorted->single);
  Pal_Mem_free(sorted->compound);
  Pal_Mem_free(sorted);
}

// Gives the longest chain of adjacent siblings in the enabled sheets, for example 2 for "a + b +
// c". The result is 0 without style data, without sheets and on failure.
long edrStyleSiblingReach(Edr *doc, int32_t *reach) {
  *reach = 0;
  Edr_StyleData *data = doc->styleData;
  if (data == nullptr) return 0;
  pal::MutexGuard guard(&data->mutex);
  if (!guard.locked()) return guard.error();
  if (data->sheetCount == 0) return 0;
  if (data->sortedRules == nullptr)
    if (long err = buildSortedRules(data); err != 0) return err;
  *reach = data->sortedRules->siblingReach;
  return 0;
}

// Fills ctx for one object: shares the parent's inherited values, applies the matched and own
// rules over them, computes the final values and sets the flags. Children must be cascaded in
// document order, as each call changes the parent's first-child flag and its waiting sibling
// rules.
long edrStyleCascade(Edr *doc, Edr_Style_Context *ctx, Edr_Style_Context *parent, const int32_t *filter,
                     Edr_Object *object) {
  if (object != nullptr && Edr_getObjectType(object) != Edr_ObjectType_Group) return edr_style_err::kNotGroup;
  ctx->object = object;
  if (parent != nullptr) {
    ctx->parent = Edr_Style_Context_newRef(parent);
    uint16_t inherited = __atomic_load_n(&parent->flags, __ATOMIC_RELAXED);
    // The parent's after-content flag is masked out, but one already set on ctx itself is kept.
    ctx->flags = static_cast<uint16_t>((inherited & ~edr_ctx_flag::kAfterContent) | ctx->flags |
                                       edr_ctx_flag::kNextIsFirstChild);
    // Only pointers are shared, not values; the reference taken on the parent above keeps them
    // valid.
    for (int32_t id = kEdrStyle_FirstInherited; id <= kEdrStyle_LastInherited; id++) ctx->slots[id] = parent->slots[id];
    WenaxContext *engine = doc->context;
    ctx->engine = engine;
    if (ctx->defaults->enableBidiMapped)
      ctx->enableBidi = ctx->defaults->enableBidi;
    else
      ctx->enableBidi = engine != nullptr
                            ? static_cast<int32_t>(Pal_Properties_getInt(engine, engine->properties, "EnableBidi", 1))
                            : 1;
  } else {
    ctx->flags |= edr_ctx_flag::kNextIsFirstChild;
  }

  long err = 0;
  if (object != nullptr) {
    const Edr_GroupData *g = Edr_getGroupData(object);
    const Edr_GroupOptional *x = g->extras;
    const Edr_StyleRule *attributeRule = x != nullptr ? x->attributeStyleRule : nullptr;
    const Edr_StyleRule *inlineRule = x != nullptr ? x->inlineStyleRule : nullptr;
    uint32_t atoms[kMaxGroupAtoms];
    int n = 0;
    // The order is type, style names, id, and combinations are looked up in that order. A group
    // with 8 or more atoms before the id loses the id, and surplus names are dropped.
    if (g->groupType != 0) atoms[n++] = g->groupType;
    for (const uint32_t *s = g->styleNames; s != nullptr && *s != 0 && n < kMaxGroupAtoms; s++) atoms[n++] = *s;
    if (x != nullptr && x->id != 0 && n < kMaxGroupAtoms) atoms[n++] = x->id;
    // The group's own rules apply whether or not the document has a sheet: direct formatting is never lost.
    if (n > 0 || attributeRule != nullptr || inlineRule != nullptr) {
      Cascade c{doc, doc->styleData, ctx, parent, filter, nullptr, 0, 0};
      if (parent != nullptr && (__atomic_load_n(&parent->flags, __ATOMIC_RELAXED) & edr_ctx_flag::kNextIsFirstChild))
        c.mask |= edr_pseudo::kFirstChild;
      if (x != nullptr && x->hyperlink != nullptr)
        c.mask |= (x->hyperlinkFlags & 1) ? edr_pseudo::kVisited : edr_pseudo::kLink;
      if (ctx->flags & edr_ctx_flag::kAfterContent) c.mask |= edr_pseudo::kAfter;
      if (c.data != nullptr) {
        // The guard covers the sorted rules, the reference and match lists and the spare text
        // buffers, which are shared by all cascades on this style data.
        pal::MutexGuard guard(&c.data->mutex);
        err = guard.locked() ? matchAndApply(c, atoms, n, Edr_Internal_isDomObject(object), attributeRule, inlineRule)
                             : guard.error();
      } else {
        err = createExplicitProperties(c, nullptr, 0, attributeRule, inlineRule);
      }
    }
  }
  if (err != 0) return err;

  Edr_Style_computeValues(ctx, filter);
  edrStyleApplyThemeStyles(ctx, filter);

  if (parent != nullptr) {
    // Cleared atomically and only after the mask was built, so this group could still match as
    // first child and the next one will not.
    __atomic_fetch_and(&parent->flags, static_cast<uint16_t>(~edr_ctx_flag::kNextIsFirstChild), __ATOMIC_RELAXED);
    if (resolvesTo(ctx, Edr_Style_PropertyType_Position, Edr_Style_PropertyValue_Static))
      ctx->flags &= ~edr_ctx_flag::kShrinkMargin;
    else
      ctx->flags |= edr_ctx_flag::kShrinkMargin;
  } else {
    ctx->flags |= edr_ctx_flag::kShrinkMargin;
  }
  bool background;
  // Tested separately because a single rule without the property means no background, whereas
  // negating resolvesTo would report one.
  if (ctx->singleRule != nullptr) {
    const Edr_Style_Property *p = Edr_StyleRule_getProperty(ctx->singleRule, Edr_Style_PropertyType_BackgroundImage);
    background = p != nullptr && p->value != Edr_Style_PropertyValue_None;
  } else {
    background = !resolvesTo(ctx, Edr_Style_PropertyType_BackgroundImage, Edr_Style_PropertyValue_None);
  }
  // Comes last, so a background image clears the flag whatever the position decided.
  if (background) ctx->flags &= ~edr_ctx_flag::kShrinkMargin;
  return 0;
}
