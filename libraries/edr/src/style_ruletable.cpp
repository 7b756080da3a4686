// The document's shared rule table: identical attribute and inline rules of groups become one counted
// object, which lets the cascade compare them by identity.
//
// The table keeps to the document mutex, not the tree lock: the manager destroys purged groups, which give
// their rules back, without the tree lock while the loader goes on sharing rules under it.
#include <cstring>

#include "document_internal.h"
#include "edr/stylerule.h"
#include "edr_record.h"
#include "pal/growth.h"
#include "pal/mem.h"

namespace {

// Entries hold the use count in their key.
int32_t findEntry(const Edr *doc, const Edr_StyleRule *rule) {
  for (int32_t i = doc->sharedRuleCount - 1; i >= 0; i--)
    if (doc->sharedRules[i].rule == rule) return i;
  return -1;
}

void removeEntry(Edr *doc, int32_t i) {
  std::memmove(&doc->sharedRules[i], &doc->sharedRules[i + 1],
               static_cast<size_t>(doc->sharedRuleCount - i - 1) * sizeof(Edr_SharedRule));
  doc->sharedRuleCount--;
}

}  // namespace

long Edr_Internal_StyleRule_add(Edr *doc, Edr_StyleRule *rule, Edr_StyleRule **shared) {
  *shared = nullptr;
  if (rule == nullptr) return 0;
  Edr_StyleRule_removeAllSelectors(rule);
  Edr_StyleRule_sortProperties(rule);

  Edr_StyleRule *duplicate = nullptr;
  {
    DocMutex lock(doc);
    int32_t lo = -1, hi = doc->sharedRuleCount, found = -1;
    while (hi - lo >= 2) {
      int32_t mid = (lo + hi) / 2;
      int c = Edr_StyleRule_compare(rule, doc->sharedRules[mid].rule);
      if (c == 0) {
        found = mid;
        break;
      }
      if (c < 0)
        hi = mid;
      else
        lo = mid;
    }

    if (found < 0) {
      if (doc->sharedRuleCount == doc->sharedRuleCapacity) {
        int64_t capacity = static_cast<int64_t>(Pal_grownCapacity(static_cast<uint64_t>(doc->sharedRuleCapacity), 8));
        if (capacity > INT32_MAX) return 1;
        void *grown = Pal_Mem_realloc(doc->sharedRules, static_cast<size_t>(capacity) * sizeof(Edr_SharedRule));
        if (grown == nullptr) return 1;
        doc->sharedRules = static_cast<Edr_SharedRule *>(grown);
        doc->sharedRuleCapacity = static_cast<int32_t>(capacity);
      }
      std::memmove(&doc->sharedRules[hi + 1], &doc->sharedRules[hi],
                   static_cast<size_t>(doc->sharedRuleCount - hi) * sizeof(Edr_SharedRule));
      doc->sharedRules[hi] = {0, rule};
      doc->sharedRuleCount++;
      found = hi;
    } else if (doc->sharedRules[found].rule != rule) {
      duplicate = rule;
    }
    doc->sharedRules[found].key++;
    *shared = doc->sharedRules[found].rule;
  }
  Edr_StyleRule_destroy(duplicate);
  return 0;
}

void Edr_Internal_StyleRule_release(Edr *doc, Edr_StyleRule *rule) {
  if (rule == nullptr) return;
  {
    DocMutex lock(doc);
    // The teardown frees what the table holds.
    if (doc->beingDestroyed) return;
    int32_t i = findEntry(doc, rule);
    if (i >= 0) {
      if (--doc->sharedRules[i].key > 0) return;
      removeEntry(doc, i);
    }
  }
  Edr_StyleRule_destroy(rule);
}

long Edr_Internal_StyleRule_makeUnique(Edr *doc, Edr_StyleRule **rule) {
  if (*rule == nullptr) return 0;
  DocMutex lock(doc);
  int32_t i = findEntry(doc, *rule);
  if (i < 0) return 0;
  if (doc->sharedRules[i].key <= 1) {
    removeEntry(doc, i);
    return 0;
  }
  Edr_StyleRule *copy;
  if (Edr_StyleRule_copy(&copy, *rule) != 0) return 1;
  doc->sharedRules[i].key--;
  *rule = copy;
  return 0;
}
