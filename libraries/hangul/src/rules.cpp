// Style rules under plain numeric style names: the first free number, and the de-duplication that gives
// equal formatting anywhere in a document one shared rule. Equal rules are found through an index of the
// sheet's rules by a hash of their property sets, which still answers the first equal rule in sheet order.
#include <cstdint>

#include "edr/style.h"
#include "edr/stylerule.h"
#include "edr/stylesheet.h"
#include "hangul/builder.h"
#include "hangul/records.h"
#include "hangul_builder_internal.h"
#include "pal/mem.h"

namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint32_t kFirstBuckets = 256;

uint64_t mix(uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  return x ^ (x >> 33);
}

// A hash equal properties share: the id, the value kind and the plain data of the kinds that carry one.
uint64_t propertyHash(const Edr_Style_Property &p) {
  uint64_t h = static_cast<uint64_t>(static_cast<uint32_t>(p.id)) << 16 | p.value;
  switch (p.value) {
    case Edr_Style_PropertyValue_Kind_Number:
    case Edr_Style_PropertyValue_Kind_Length:
    case Edr_Style_PropertyValue_Kind_Percent:
      h ^= static_cast<uint64_t>(static_cast<uint32_t>(p.data.number)) << 32;
      break;
    case Edr_Style_PropertyValue_Kind_Color:
      h ^= static_cast<uint64_t>(p.data.color.r | p.data.color.g << 8 | p.data.color.b << 16 |
                                 static_cast<uint32_t>(p.data.color.a) << 24)
           << 32;
      break;
    default:
      break;
  }
  return mix(h);
}

// Order-blind, as rule equality is.
uint64_t ruleHash(const Edr_StyleRule *rule) {
  uint64_t sum = 0, count = 0;
  for (const Edr_StylePropertyNode *n = rule->first; n != nullptr; n = n->next, count++) sum += propertyHash(n->property);
  return mix(sum ^ mix(count));
}

struct Entry {
  uint64_t hash;
  const Edr_StyleRule *rule;
  uint32_t next;  // the next entry of the bucket, later in sheet order
};

}  // namespace

// The index of one sheet: its rules in sheet order, chained by bucket, up to the last rule it has seen.
struct Hangul_RuleIndex {
  const Edr_StyleSheet *sheet;
  const Edr_StyleRule *first;  // the sheet's first rule when the index was begun
  const Edr_StyleRule *last;   // the last rule taken in
  uint32_t maxName;            // the largest style name seen
  Entry *entries;
  uint32_t count, capacity;
  uint32_t *heads, *tails;
  uint32_t buckets;
};

namespace {

// One index per loading thread: a thread builds one document at a time.
thread_local Hangul_RuleIndex tIndex;

void clearIndex(Hangul_RuleIndex *x) {
  Pal_Mem_free(x->entries);
  Pal_Mem_free(x->heads);
  Pal_Mem_free(x->tails);
  *x = {};
}

long rehash(Hangul_RuleIndex *x, uint32_t buckets) {
  auto *heads = static_cast<uint32_t *>(Pal_Mem_malloc(buckets * sizeof(uint32_t)));
  auto *tails = static_cast<uint32_t *>(Pal_Mem_malloc(buckets * sizeof(uint32_t)));
  if (heads == nullptr || tails == nullptr) {
    Pal_Mem_free(heads);
    Pal_Mem_free(tails);
    return Hangul_Err_NoMemory;
  }
  for (uint32_t i = 0; i < buckets; i++) heads[i] = tails[i] = kNone;
  for (uint32_t i = 0; i < x->count; i++) {
    uint32_t b = static_cast<uint32_t>(x->entries[i].hash) & (buckets - 1);
    x->entries[i].next = kNone;
    if (tails[b] == kNone) heads[b] = i;
    else x->entries[tails[b]].next = i;
    tails[b] = i;
  }
  Pal_Mem_free(x->heads);
  Pal_Mem_free(x->tails);
  x->heads = heads;
  x->tails = tails;
  x->buckets = buckets;
  return 0;
}

long takeIn(Hangul_RuleIndex *x, const Edr_StyleRule *rule) {
  uint32_t name = Edr_StyleRule_getSimpleSelector(rule);
  if (name > x->maxName) x->maxName = name;
  x->last = rule;
  if (x->count == x->capacity) {
    uint32_t grown = x->capacity == 0 ? kFirstBuckets : x->capacity * 2;
    auto *entries = static_cast<Entry *>(Pal_Mem_realloc(x->entries, grown * sizeof(Entry)));
    if (entries == nullptr) return Hangul_Err_NoMemory;
    x->entries = entries;
    x->capacity = grown;
  }
  if (x->buckets == 0 || x->count >= x->buckets) {
    if (long err = rehash(x, x->buckets == 0 ? kFirstBuckets : x->buckets * 2); err != 0) return err;
  }
  uint32_t i = x->count++;
  x->entries[i] = {ruleHash(rule), rule, kNone};
  uint32_t b = static_cast<uint32_t>(x->entries[i].hash) & (x->buckets - 1);
  if (x->tails[b] == kNone) x->heads[b] = i;
  else x->entries[x->tails[b]].next = i;
  x->tails[b] = i;
  return 0;
}

// Brings the index up to the sheet's end; a different sheet, or one whose start changed, is indexed anew.
long syncIndex(Hangul_RuleIndex *x, const Edr_StyleSheet *sheet) {
  if (x->sheet != sheet || x->first != sheet->firstRule || (x->last == nullptr && x->count != 0)) {
    clearIndex(x);
    x->sheet = sheet;
    x->first = sheet->firstRule;
  }
  const Edr_StyleRule *r = x->last != nullptr ? x->last->next : sheet->firstRule;
  for (; r != nullptr; r = r->next)
    if (long err = takeIn(x, r); err != 0) {
      clearIndex(x);
      return err;
    }
  return 0;
}

}  // namespace

void hangulRuleIndexForget(const Edr_StyleSheet *sheet) {
  if (sheet != nullptr && tIndex.sheet == sheet) clearIndex(&tIndex);
}

uint32_t Hangul_Edr_getLastBaseSelectorId(Edr_StyleSheet *sheet) {
  uint32_t largest = 0;
  if (sheet != nullptr)
    for (const Edr_StyleRule *r = sheet->firstRule; r != nullptr; r = r->next) {
      uint32_t name = Edr_StyleRule_getSimpleSelector(r);
      if (name > largest) largest = name;
    }
  return largest + 1;
}

long Hangul_Edr_createStyleRule(Edr_StyleRule **rule, uint32_t *name, Edr_StyleSheet *sheet) {
  if (rule == nullptr || name == nullptr || sheet == nullptr) return Hangul_Err_BadArgument;
  *rule = nullptr;
  Edr_StyleRule *made = nullptr;
  long err = Edr_StyleRule_create(&made);
  if (err != 0) return err;
  *name = Hangul_Edr_getLastBaseSelectorId(sheet);
  if ((err = Edr_StyleRule_setStyleNameSelector(made, *name)) != 0) {
    Edr_StyleRule_destroy(made);
    return err;
  }
  *rule = made;
  return 0;
}

long Hangul_Edr_addStyleRule(Edr *, Edr_StyleRule **rule, uint32_t *name, Edr_StyleSheet *sheet) {
  if (rule == nullptr || *rule == nullptr || name == nullptr || sheet == nullptr) return Hangul_Err_BadArgument;
  Hangul_RuleIndex *x = &tIndex;
  long err = syncIndex(x, sheet);
  if (err != 0) return err;
  uint64_t hash = ruleHash(*rule);
  uint32_t b = static_cast<uint32_t>(hash) & (x->buckets - 1);
  for (uint32_t i = x->buckets != 0 ? x->heads[b] : kNone; i != kNone; i = x->entries[i].next) {
    const Entry &e = x->entries[i];
    if (e.hash == hash && Edr_StyleRule_areRulesEqual(e.rule, *rule)) {
      *name = Edr_StyleRule_getSimpleSelector(e.rule);
      Edr_StyleRule_destroy(*rule);
      *rule = nullptr;
      return 0;
    }
  }
  if (x->maxName > *name) *name = x->maxName;
  uint32_t fresh = *name + 1;
  Edr_StyleRule_removeAllSelectors(*rule);
  if ((err = Edr_StyleRule_setStyleNameSelector(*rule, fresh)) != 0) return err;
  if ((err = Edr_StyleSheet_addRule(sheet, rule)) != 0) return err;
  *name = fresh;
  return syncIndex(x, sheet);
}
