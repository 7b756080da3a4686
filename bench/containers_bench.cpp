// Containers in their inner loops: table search, indexed list scans, stack churn, tree and sorted-list lookups.
#include "pal/arraylist.h"
#include "pal/bsearch.h"
#include "pal/list.h"
#include "pal/redblack.h"
#include "pal/stack.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace {

// A character-to-glyph style table: {code, glyph} records searched by code.
void BM_BsearchUint(benchmark::State &state) {
  const auto n = static_cast<int32_t>(state.range(0));
  // Two 32-bit words make one record, which is the 8-byte size passed to bsearch_uint.
  std::vector<uint32_t> records(2 * static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) records[2 * i] = static_cast<uint32_t>(i * 3), records[2 * i + 1] = i;
  std::mt19937 rng(1);
  uint32_t found = 0;
  for (auto _ : state) {
    // Keys run from 0 to 3n - 1 but only multiples of 3 are stored, so about one search in three
    // hits.
    uint32_t key = rng() % static_cast<uint32_t>(3 * n);
    found += bsearch_uint(records.data(), n, 8, key) >= 0;
  }
  benchmark::DoNotOptimize(found);
}
BENCHMARK(BM_BsearchUint)->Arg(64)->Arg(4096)->Arg(65536);

// The same seed and key range as in BM_BsearchUint give the same sequence of searches, here over
// bare keys without the glyph word between them.
void BM_StdLowerBound(benchmark::State &state) {
  const auto n = static_cast<int32_t>(state.range(0));
  std::vector<uint32_t> keys(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) keys[i] = static_cast<uint32_t>(i * 3);
  std::mt19937 rng(1);
  uint32_t found = 0;
  for (auto _ : state) {
    uint32_t key = rng() % static_cast<uint32_t>(3 * n);
    auto it = std::lower_bound(keys.begin(), keys.end(), key);
    // The end is tested before the dereference: with n = 64 the last key is 189, so 190 finds
    // nothing. Key 4 lands on 6 and counts as a miss.
    found += it != keys.end() && *it == key;
  }
  benchmark::DoNotOptimize(found);
}
BENCHMARK(BM_StdLowerBound)->Arg(64)->Arg(4096)->Arg(65536);

// Reading a list by increasing index costs one step per read thanks to the index cache.
void BM_ListIndexedScan(benchmark::State &state) {
  List *list = nullptr;
  List_create(&list, nullptr, 0, 0);
  for (int64_t i = 0; i < state.range(0); ++i) List_add(list, &list, nullptr, kListAddAtTail);
  for (auto _ : state) {
    for (int32_t i = 0; i < static_cast<int32_t>(state.range(0)); ++i)
      benchmark::DoNotOptimize(List_getByIndex(list, i));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  List_destroy(&list);
}
BENCHMARK(BM_ListIndexedScan)->Arg(100)->Arg(10000);

// Nested parse blocks: the pool keeps steady-state pushes and pops off the heap.
void BM_StackChurn(benchmark::State &state) {
  Stack *stack = Stack_create();
  int data = 0;
  for (auto _ : state) {
    // Eight pushes are matched by eight pops, so each iteration leaves the stack as deep as it
    // found it.
    for (int i = 0; i < 8; ++i) Stack_push(stack, &data);
    for (int i = 0; i < 8; ++i) benchmark::DoNotOptimize(Stack_pop(stack));
  }
  Stack_destroy(stack);
}
BENCHMARK(BM_StackChurn);

// The pointers carry the numbers themselves and are never dereferenced. Comparing instead of
// subtracting avoids a difference too wide for the 32-bit result.
int32_t compareInts(const void *a, const void *b) {
  auto x = reinterpret_cast<intptr_t>(a), y = reinterpret_cast<intptr_t>(b);
  return x > y ? 1 : (x < y ? -1 : 0);
}
// The tree's keys are numbers, not allocations, so there is nothing to release.
void ignore(void *) {}

void BM_RedBlackAddGet(benchmark::State &state) {
  std::mt19937 rng(3);
  for (auto _ : state) {
    RedBlack *tree = nullptr;
    RedBlack_createTree(compareInts, nullptr, ignore, static_cast<int32_t>(state.range(1)), nullptr, &tree);
    // Adding 1 keeps keys within 1 to 100000, so none is a null pointer; repeats can occur.
    for (int64_t i = 0; i < state.range(0); ++i)
      RedBlack_add(tree, reinterpret_cast<void *>(1 + rng() % 100000), nullptr);
    void *value;
    // The lookups draw new numbers instead of reusing the added ones. With 1000 adds among 100000
    // possible keys, about one in a hundred finds its key, so this chiefly times misses.
    for (int64_t i = 0; i < state.range(0); ++i)
      RedBlack_get(tree, reinterpret_cast<void *>(1 + rng() % 100000), &value);
    RedBlack_destroyTree(tree);
  }
  // One item stands for an add and a lookup together, with a share of creating and destroying the
  // tree.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RedBlackAddGet)->Args({1000, 0})->Args({1000, 1});

void BM_ArrayListSortedAdd(benchmark::State &state) {
  std::mt19937 rng(4);
  for (auto _ : state) {
    ArrayListPtr *list = nullptr;
    ArrayListPtr_create(0, 64, nullptr, &list);
    // Each value is placed by compareInts into a list that the earlier adds left sorted. The
    // generator lives outside the timing loop, so each iteration sorts different numbers.
    for (int64_t i = 0; i < state.range(0); ++i)
      ArrayListPtr_addSorted(list, compareInts, 0, reinterpret_cast<void *>(1 + rng() % 100000));
    ArrayListPtr_destroy(&list);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ArrayListSortedAdd)->Arg(1000);

}  // namespace

BENCHMARK_MAIN();
