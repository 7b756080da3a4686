// The index inside each style sheet. Rules are only ever appended to a sheet, so the index takes in those
// after the last it saw; a change in place to rules already in the sheet makes it take the sheet in again.
// Lookups run under the document's read lock, which several threads may share, so the index has a mutex
// of its own.
#include "style_sheet_index.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

#include "edr/stylerule.h"
#include "edr/stylesheet.h"
#include "pal/mem.h"

struct Edr_StyleSheet_Index {
  using Rules = std::vector<Edr_StyleRule *, pal::Allocator<Edr_StyleRule *>>;
  template <class Key, class Value>
  using Map = std::unordered_map<Key, Value, std::hash<Key>, std::equal_to<Key>,
                                 pal::Allocator<std::pair<const Key, Value>>>;

  std::mutex mutex;
  // The first rule of each simple selector, and the last rule taken in.
  Map<uint32_t, Edr_StyleRule *> bySelector;
  Edr_StyleRule *lastBySelector = nullptr;
  bool selectorsStale = false;
  // The rules with a simple selector by the digest of their properties, in sheet order; made on first use.
  Map<uint64_t, Rules> byContent;
  Edr_StyleRule *lastByContent = nullptr;
  bool contentStale = false;
};

namespace {

// The index of a sheet, made on first use; NULL when memory runs out.
Edr_StyleSheet_Index *indexOf(Edr_StyleSheet *sheet) {
  Edr_StyleSheet_Index *index = __atomic_load_n(&sheet->index, __ATOMIC_ACQUIRE);
  if (index != nullptr) return index;
  void *room = Pal_Mem_malloc(sizeof(Edr_StyleSheet_Index));
  if (room == nullptr) return nullptr;
  auto *made = new (room) Edr_StyleSheet_Index();
  Edr_StyleSheet_Index *expected = nullptr;
  if (__atomic_compare_exchange_n(&sheet->index, &expected, made, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
    return made;
  made->~Edr_StyleSheet_Index();  // another reader made it first
  Pal_Mem_free(made);
  return expected;
}

// Takes in the rules added since the last look; throws std::bad_alloc when memory runs out.
void catchUpSelectors(Edr_StyleSheet *sheet, Edr_StyleSheet_Index &index) {
  if (index.selectorsStale) {
    index.bySelector.clear();
    index.lastBySelector = nullptr;
    index.selectorsStale = false;
  }
  Edr_StyleRule *r = index.lastBySelector != nullptr ? index.lastBySelector->next : sheet->firstRule;
  for (; r != nullptr; r = r->next) {
    uint32_t atom = Edr_StyleRule_getSimpleSelector(r);
    if (atom != 0) index.bySelector.emplace(atom, r);  // an earlier rule of the selector stays first
    index.lastBySelector = r;
  }
}

void catchUpContent(Edr_StyleSheet *sheet, Edr_StyleSheet_Index &index) {
  if (index.contentStale || index.selectorsStale) {
    index.byContent.clear();
    index.lastByContent = nullptr;
    index.contentStale = false;
  }
  Edr_StyleRule *r = index.lastByContent != nullptr ? index.lastByContent->next : sheet->firstRule;
  for (; r != nullptr; r = r->next) {
    if (Edr_StyleRule_getSimpleSelector(r) != 0) index.byContent[Edr_StyleRule_digest(r)].push_back(r);
    index.lastByContent = r;
  }
}

template <class Step>
Edr_StyleRule *lookUp(Edr_StyleSheet *sheet, bool *indexed, Step step) {
  *indexed = false;
  Edr_StyleSheet_Index *index = indexOf(sheet);
  if (index == nullptr) return nullptr;
  std::lock_guard<std::mutex> lock(index->mutex);
  try {
    Edr_StyleRule *found = step(*index);
    *indexed = true;
    return found;
  } catch (const std::bad_alloc &) {
    // What was half taken in is dropped; the next look starts again.
    index->selectorsStale = true;
    return nullptr;
  }
}

}  // namespace

namespace edrstyle {

Edr_StyleRule *indexedBySelector(Edr_StyleSheet *sheet, uint32_t atom, bool *indexed) {
  return lookUp(sheet, indexed, [&](Edr_StyleSheet_Index &index) -> Edr_StyleRule * {
    catchUpSelectors(sheet, index);
    auto it = index.bySelector.find(atom);
    if (it == index.bySelector.end()) return nullptr;
    if (Edr_StyleRule_getSimpleSelector(it->second) != atom) {
      // A selector changed without the sheet being told: the sheet is taken in again.
      index.selectorsStale = true;
      catchUpSelectors(sheet, index);
      it = index.bySelector.find(atom);
      if (it == index.bySelector.end()) return nullptr;
    }
    return it->second;
  });
}

Edr_StyleRule *indexedEqualRule(Edr_StyleSheet *sheet, const Edr_StyleRule *rule, bool *indexed) {
  return lookUp(sheet, indexed, [&](Edr_StyleSheet_Index &index) -> Edr_StyleRule * {
    catchUpContent(sheet, index);
    auto it = index.byContent.find(Edr_StyleRule_digest(rule));
    if (it == index.byContent.end()) return nullptr;
    for (Edr_StyleRule *r : it->second)
      if (Edr_StyleRule_getSimpleSelector(r) != 0 && Edr_StyleRule_areRulesEqual(r, rule)) return r;
    return nullptr;
  });
}

void selectorsChanged(Edr_StyleSheet *sheet) {
  Edr_StyleSheet_Index *index = __atomic_load_n(&sheet->index, __ATOMIC_ACQUIRE);
  if (index == nullptr) return;
  std::lock_guard<std::mutex> lock(index->mutex);
  index->selectorsStale = true;
  index->contentStale = true;
}

void contentChanged(Edr_StyleSheet *sheet) {
  Edr_StyleSheet_Index *index = __atomic_load_n(&sheet->index, __ATOMIC_ACQUIRE);
  if (index == nullptr) return;
  std::lock_guard<std::mutex> lock(index->mutex);
  index->contentStale = true;
}

void destroyIndex(Edr_StyleSheet *sheet) {
  if (sheet->index == nullptr) return;
  sheet->index->~Edr_StyleSheet_Index();
  Pal_Mem_free(sheet->index);
  sheet->index = nullptr;
}

}  // namespace edrstyle
