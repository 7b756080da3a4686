// Engine heap against the system allocator: allocation and release throughput on 1 and 8 threads, and the
// churn of each beside the other in one run on one and on eight threads.
#include "pal/heap.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>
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

// One-thread churn of the engine heap and of the system allocator in turn, each round the same sequence of
// releases and requests on each; the time shown is the engine's per call pair, the counters give the
// system allocator's and the ratio.
template <class H>
double churnRound(std::vector<void *> &live, const std::vector<uint32_t> &slots, const std::vector<size_t> &sizes) {
  auto start = std::chrono::steady_clock::now();
  for (size_t i = 0; i < slots.size(); ++i) {
    H::release(live[slots[i]]);
    live[slots[i]] = H::alloc(sizes[i]);
    benchmark::DoNotOptimize(live[slots[i]]);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void churnBesideSystem(benchmark::State &state) {
  constexpr size_t kLive = 4096;
  constexpr size_t kRound = 1 << 18;
  std::mt19937 rng(1);
  std::vector<uint32_t> slots(kRound);
  std::vector<size_t> sizes(kRound);
  for (size_t i = 0; i < kRound; ++i) {
    slots[i] = rng() % kLive;
    sizes[i] = 8 + rng() % (rng() % 16 == 0 ? 4000 : 200);
  }
  std::vector<void *> engine(kLive, nullptr), system(kLive, nullptr);
  // A first round of each fills the working set.
  churnRound<EngineHeap>(engine, slots, sizes);
  churnRound<SystemHeap>(system, slots, sizes);
  double ours = 0, peer = 0;
  for (auto _ : state) {
    double t = churnRound<EngineHeap>(engine, slots, sizes);
    double g = churnRound<SystemHeap>(system, slots, sizes);
    state.SetIterationTime(t / kRound);
    ours += t;
    peer += g;
  }
  for (void *p : engine) EngineHeap::release(p);
  for (void *p : system) SystemHeap::release(p);
  double rounds = double(state.iterations()) * kRound;
  state.counters["system_ns"] = peer / rounds * 1e9;
  state.counters["x_system"] = peer > 0 ? ours / peer : 0;
}

BENCHMARK(churnBesideSystem)->UseManualTime()->Unit(benchmark::kNanosecond)->Iterations(20);

// The same churn on eight threads at once, each with a working set of its own, the engine heap and the
// system allocator in turn; the time shown is the engine's per call pair and thread, the counters give the
// system allocator's and the ratio.
struct ChurnPlan {
  std::vector<uint32_t> slots;
  std::vector<size_t> sizes;
};

template <class H>
double churnOnThreads(std::vector<std::vector<void *>> &live, const std::vector<ChurnPlan> &plans) {
  std::vector<std::thread> threads;
  std::atomic<unsigned> ready{0};
  std::atomic<bool> go{false};
  for (size_t t = 0; t < live.size(); ++t)
    threads.emplace_back([&, t] {
      ready++;
      while (!go.load()) std::this_thread::yield();
      churnRound<H>(live[t], plans[t].slots, plans[t].sizes);
    });
  while (ready.load() < live.size()) std::this_thread::yield();
  auto start = std::chrono::steady_clock::now();
  go = true;
  for (std::thread &t : threads) t.join();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void churnBesideSystemOnEightThreads(benchmark::State &state) {
  constexpr size_t kThreads = 8;
  constexpr size_t kLive = 4096;
  constexpr size_t kRound = 1 << 17;
  std::vector<ChurnPlan> plans(kThreads);
  for (size_t t = 0; t < kThreads; ++t) {
    std::mt19937 rng(static_cast<unsigned>(t + 2));
    plans[t].slots.resize(kRound);
    plans[t].sizes.resize(kRound);
    for (size_t i = 0; i < kRound; ++i) {
      plans[t].slots[i] = rng() % kLive;
      plans[t].sizes[i] = 8 + rng() % (rng() % 16 == 0 ? 4000 : 200);
    }
  }
  std::vector<std::vector<void *>> engine(kThreads, std::vector<void *>(kLive, nullptr));
  std::vector<std::vector<void *>> system(kThreads, std::vector<void *>(kLive, nullptr));
  churnOnThreads<EngineHeap>(engine, plans);
  churnOnThreads<SystemHeap>(system, plans);
  double ours = 0, peer = 0;
  for (auto _ : state) {
    double t = churnOnThreads<EngineHeap>(engine, plans);
    double g = churnOnThreads<SystemHeap>(system, plans);
    state.SetIterationTime(t / kRound);
    ours += t;
    peer += g;
  }
  for (auto &set : engine)
    for (void *p : set) EngineHeap::release(p);
  for (auto &set : system)
    for (void *p : set) SystemHeap::release(p);
  double rounds = double(state.iterations()) * kRound;
  state.counters["system_ns"] = peer / rounds * 1e9;
  state.counters["x_system"] = peer > 0 ? ours / peer : 0;
}

BENCHMARK(churnBesideSystemOnEightThreads)->UseManualTime()->Unit(benchmark::kNanosecond)->Iterations(10);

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
