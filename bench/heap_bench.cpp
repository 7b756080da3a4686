// Engine heap against the system allocator: allocation and release throughput on 1 and 8 threads.
#include "pal/heap.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

namespace {

struct EngineHeap {
  static void *alloc(size_t n) { return Heap_malloc(n); }
  static void release(void *p) { Heap_free(p); }
};

struct SystemHeap {
  static void *alloc(size_t n) { return std::malloc(n); }
  static void release(void *p) { std::free(p); }
};

// A working set of live blocks of mixed small sizes, replaced at random: the
// pattern of a document import.
template <class H>
void churn(benchmark::State &state) {
  constexpr size_t kLive = 4096;
  std::vector<void *> live(kLive, nullptr);
  std::mt19937 rng(static_cast<unsigned>(state.thread_index() + 1));
  std::vector<size_t> sizes(1 << 16);
  for (auto &s : sizes) s = 8 + rng() % (rng() % 16 == 0 ? 4000 : 200);
  size_t i = 0;
  for (auto _ : state) {
    size_t slot = rng() % kLive;
    H::release(live[slot]);
    live[slot] = H::alloc(sizes[i++ & (sizes.size() - 1)]);
    benchmark::DoNotOptimize(live[slot]);
  }
  for (void *p : live) H::release(p);
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(churn<EngineHeap>)->Name("EngineHeap/churn")->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(churn<SystemHeap>)->Name("SystemHeap/churn")->Threads(1)->Threads(8)->UseRealTime();

// Allocate a batch, then release it: short-lived temporaries.
template <class H>
void batch(benchmark::State &state) {
  std::vector<void *> ps(256);
  for (auto _ : state) {
    for (size_t k = 0; k < ps.size(); ++k) ps[k] = H::alloc(16 + (k * 37) % 500);
    for (void *p : ps) H::release(p);
  }
  state.SetItemsProcessed(state.iterations() * ps.size());
}

BENCHMARK(batch<EngineHeap>)->Name("EngineHeap/batch")->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(batch<SystemHeap>)->Name("SystemHeap/batch")->Threads(1)->Threads(8)->UseRealTime();

// One chunk taken and released with nothing else live: every round takes a
// host block and gives it back, the worst case of the no-spare-block rule.
template <class H>
void lone(benchmark::State &state) {
  for (auto _ : state) {
    void *p = H::alloc(64);
    benchmark::DoNotOptimize(p);
    H::release(p);
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(lone<EngineHeap>)->Name("EngineHeap/lone");
BENCHMARK(lone<SystemHeap>)->Name("SystemHeap/lone");

}  // namespace

BENCHMARK_MAIN();
