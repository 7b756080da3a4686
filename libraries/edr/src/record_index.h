// An index from a key to the first record of a list that has it, so that a document of many annotations
// or notes finds one in constant time while the list keeps the order the records were added in.
#pragma once

#include <functional>
#include <new>
#include <unordered_map>

#include "pal/arraylist.h"
#include "pal/mem.h"

template <class Key, class Record>
class Edr_RecordIndex {
 public:
  Record *find(const Key &key) const {
    auto it = map_.find(key);
    return it != map_.end() ? it->second : nullptr;
  }
  // Indexes the record unless an earlier one has the key; 1 when memory runs out.
  long add(const Key &key, Record *record) {
    try {
      map_.emplace(key, record);
    } catch (const std::bad_alloc &) {
      return 1;
    }
    return 0;
  }
  // Before the record leaves the list: the key then names the next record in the list that has it, if any.
  template <class KeyOf>
  void remove(const Key &key, const Record *record, const ArrayListPtr *list, KeyOf keyOf) {
    auto it = map_.find(key);
    if (it == map_.end() || it->second != record) return;
    for (int32_t i = 0; list != nullptr && i < list->count; i++) {
      auto *r = static_cast<Record *>(list->items[i]);
      if (r != record && r != nullptr && keyOf(r) == key) {
        it->second = r;
        return;
      }
    }
    map_.erase(it);
  }

 private:
  std::unordered_map<Key, Record *, std::hash<Key>, std::equal_to<Key>, pal::Allocator<std::pair<const Key, Record *>>>
      map_;
};
