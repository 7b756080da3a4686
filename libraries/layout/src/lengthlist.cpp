// Length lists of table columns and rows, and the resolution of their span constraints.
#include "layout/lengthlist.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "layout/errors.h"
#include "pal/growth.h"
#include "pal/mem.h"

namespace {

int32_t clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// The span of the chain's head at the column; none counts as the largest span, which no node can have.
int32_t headSpan(const Layout_LengthList *list, int32_t column) {
  if (column >= list->capacity) return INT32_MAX;
  const Layout_LengthConstraint *c = list->entries[column].constraints;
  return c != nullptr ? c->span : INT32_MAX;
}

// The entry of a column the list may not cover; an empty one stands in past its end.
const Layout_LengthEntry &entryAt(const Layout_LengthList *list, int32_t column) {
  static const Layout_LengthEntry kEmpty{};
  return column < list->capacity ? list->entries[column] : kEmpty;
}

// Resolves one constraint of the chosen list ending at column i into the columns it spans.
void applyConstraint(Layout_LengthList *minimum, Layout_LengthList *maximum, Layout_LengthList *specified,
                     Layout_LengthList *chosen, const Layout_LengthConstraint &node, int32_t i) {
  int32_t first = std::max(0, i - node.span + 1);
  int32_t span = i - first + 1;
  Layout_LengthEntry *l = chosen->entries;
  // a(k): what the column holds already; b(k): its weight when a surplus is shared out. The weights are
  // those before any column changes, so they are kept (computed again only when no memory holds them).
  auto a = [&](int32_t k) { return std::max<int64_t>(l[k].length, entryAt(specified, k).length); };
  auto weight = [&](int32_t k) { return std::max<int64_t>(entryAt(specified, k).length, entryAt(maximum, k).length); };
  constexpr int32_t kKept = 64;
  int64_t kept[kKept];
  int64_t *weights = span <= kKept ? kept : static_cast<int64_t *>(Pal_Mem_malloc(sizeof(int64_t) * span));
  auto b = [&](int32_t k) { return weights != nullptr ? weights[k - first] : weight(k); };
  int64_t sumA = 0, sumB = 0, sumBn = 0, percents = 0;
  int32_t n = 0, zeros = 0;
  for (int32_t k = first; k <= i; k++) {
    int64_t wk = weight(k);
    if (weights != nullptr) weights[k - first] = wk;
    sumA += a(k);
    sumB += wk;
    if (l[k].percent < 1) {
      n++;
      if (a(k) == 0) zeros++;
      sumBn += wk;
    } else {
      percents += l[k].percent;
    }
  }
  if (node.length > sumA) {
    int64_t surplus = node.length - sumA;
    for (int32_t k = first; k <= i; k++) {
      if (zeros > 0) {
        if (a(k) == 0 && l[k].percent < 1) l[k].length = clamp32(surplus / zeros);
      } else if (sumA < 1) {
        l[k].length = clamp32(surplus / span + 1);
      } else {
        int64_t share = sumB > 0 ? b(k) * surplus / sumB : 0;
        l[k].length = clamp32(a(k) + share);
      }
    }
    // Rounding down leaves part of the length uncovered: the first column takes it.
    int64_t covered = 0;
    for (int32_t k = first; k <= i; k++) covered += l[k].length;
    if (node.length > covered) l[first].length = clamp32(l[first].length + (node.length - covered));
    // A column's maximum never stays below the minimum it was given.
    if (chosen == minimum)
      for (int32_t k = first; k <= i && k < maximum->capacity; k++)
        maximum->entries[k].length = std::max(maximum->entries[k].length, minimum->entries[k].length);
  }
  if (node.percent > percents && n > 0) {
    int64_t surplus = node.percent - percents;
    for (int32_t k = first; k <= i; k++) {
      if (l[k].percent >= 1) continue;
      l[k].percent = clamp32(sumBn == 0 ? surplus / n : b(k) * surplus / sumBn);
    }
  }
  if (weights != kept) Pal_Mem_free(weights);
}

void freeChain(Layout_LengthConstraint *c) {
  while (c != nullptr) {
    Layout_LengthConstraint *next = c->next;
    Pal_Mem_free(c);
    c = next;
  }
}

}  // namespace

Layout_LengthList *Layout_LengthList_create(void) {
  return static_cast<Layout_LengthList *>(Pal_Mem_calloc(1, sizeof(Layout_LengthList)));
}

void Layout_LengthList_destroy(Layout_LengthList *list) {
  if (list == nullptr) return;
  Pal_Mem_free(list->entries);
  Pal_Mem_free(list);
}

long Layout_LengthList_ensureSafeIndex(Layout_LengthList *list, int32_t index) {
  if (list == nullptr || index < 0) return layout_err::kBadArgument;
  if (index < list->capacity) return 0;
  if (index == INT32_MAX) return layout_err::kNoMemory;
  // A row of cells grows the list a column at a time: by the engine's growth rule, so that it is not copied
  // for every column. The entries past the index are empty, as those past the end read.
  int32_t old = std::max(list->capacity, 0);
  auto capacity = static_cast<int32_t>(std::clamp<uint64_t>(Pal_grownCapacity(static_cast<uint64_t>(old), 1),
                                                            static_cast<uint64_t>(index) + 1, INT32_MAX));
  auto *grown = static_cast<Layout_LengthEntry *>(
      Pal_Mem_realloc(list->entries, static_cast<size_t>(capacity) * sizeof(Layout_LengthEntry)));
  if (grown == nullptr) return layout_err::kNoMemory;
  std::memset(grown + old, 0, static_cast<size_t>(capacity - old) * sizeof(Layout_LengthEntry));
  list->entries = grown;
  list->capacity = capacity;
  return 0;
}

long Layout_LengthList_addConstraint(Layout_LengthList *list, int32_t length, int32_t percent, int32_t first,
                                     int32_t span) {
  if (list == nullptr || first < 0 || span < 1) return layout_err::kBadArgument;
  int64_t last = int64_t{first} + span - 1;
  if (last >= INT32_MAX) return layout_err::kBadArgument;
  long err = Layout_LengthList_ensureSafeIndex(list, static_cast<int32_t>(last));
  if (err != 0) return err;
  Layout_LengthEntry &end = list->entries[last];
  if (span == 1) {
    if (end.length != -1) {
      end.length = std::max(end.length, length);
      end.percent = percent;
    }
    return 0;
  }
  Layout_LengthConstraint **link = &end.constraints;
  while (*link != nullptr && (*link)->span < span) link = &(*link)->next;
  if (*link != nullptr && (*link)->span == span) {
    (*link)->length = std::max((*link)->length, length);
    (*link)->percent = std::max((*link)->percent, percent);
    return 0;
  }
  auto *node = static_cast<Layout_LengthConstraint *>(Pal_Mem_malloc(sizeof(Layout_LengthConstraint)));
  if (node == nullptr) return layout_err::kNoMemory;
  *node = {*link, length, percent, span};
  *link = node;
  return 0;
}

void Layout_LengthList_processConstraints(Layout_LengthList *minimum, Layout_LengthList *maximum,
                                          Layout_LengthList *specified) {
  if (minimum == nullptr || maximum == nullptr || specified == nullptr) return;
  for (int32_t i = 0; i < minimum->count && i < minimum->capacity; i++) {
    for (;;) {
      // The smallest span first; ties keep the minimum list, then the maximum list.
      Layout_LengthList *chosen = nullptr;
      int32_t best = INT32_MAX;
      if (int32_t s = headSpan(minimum, i); s != INT32_MAX) {
        chosen = minimum;
        best = s;
      }
      if (int32_t s = headSpan(maximum, i); s < best) {
        chosen = maximum;
        best = s;
      }
      if (int32_t s = headSpan(specified, i); s < best) {
        chosen = specified;
        best = s;
      }
      if (chosen == nullptr) break;
      Layout_LengthConstraint *node = chosen->entries[i].constraints;
      chosen->entries[i].constraints = node->next;
      applyConstraint(minimum, maximum, specified, chosen, *node, i);
      Pal_Mem_free(node);
    }
  }
}

void Layout_LengthList_deleteConstraints(Layout_LengthList *list) {
  if (list == nullptr) return;
  for (int32_t i = 0; i < list->capacity; i++) {
    freeChain(list->entries[i].constraints);
    list->entries[i].constraints = nullptr;
  }
}

void Layout_LengthList_destroyAll(Layout_LengthList *list) {
  Layout_LengthList_deleteConstraints(list);
  Layout_LengthList_destroy(list);
}
