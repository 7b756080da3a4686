// CSV import figures over a generated file of 16 MB: records of short unquoted fields, quoted fields with
// commas and doubled quotes, and UTF-8 text; MB/s and peak engine memory of the import (the document tree,
// not its layout); import_ms is the import alone, the iteration also holds the document's teardown.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "bench_engine.h"
#include "api/engine.h"
#include "docagents/agents.h"
#include "edr/edr.h"
#include "fs/file.h"
#include "fs/filepath.h"
#include "pal/context.h"
#include "pal/heap.h"
#include "url/url.h"

namespace {

constexpr size_t kCsvBytes = 16u << 20;

using qz_bench::engine;

// The file is written once, on the first call, and later calls return the same path. An empty path
// means it could not be created, which the benchmark checks. The process id in the name keeps
// concurrent runs apart.
const std::string &csvFile() {
  static const std::string path = [] {
    std::string p = "/tmp/qz_csv_bench_" + std::to_string(getpid()) + ".csv";
    FILE *f = std::fopen(p.c_str(), "wb");
    if (f == nullptr) return std::string();
    std::string chunk;
    // Builds at least 1 MB of whole records that vary with i: 150 gives the amount 50.25 and a
    // note of 30 x characters.
    for (int i = 0; chunk.size() < (1 << 20); i++)
      chunk += std::to_string(i) + ",G\xC3\xB3rnik Zabrze,\"Smith, \"\"J\"\"\"," + std::to_string(i * 7 % 1000) +
               ".25,\tnote " + std::string(static_cast<size_t>(i % 40), 'x') + "\r\n";
    // The whole chunk is written each time, so no record is cut. As a chunk is slightly over 1 MB,
    // 16 writes reach the limit and the file ends a little above it.
    for (size_t written = 0; written < kCsvBytes; written += chunk.size())
      std::fwrite(chunk.data(), 1, chunk.size(), f);
    std::fclose(f);
    return p;
  }();
  return path;
}

void BM_CsvImport(benchmark::State &state) {
  WenaxContext *ctx = engine();
  if (ctx == nullptr || csvFile().empty()) return state.SkipWithError("no engine or no file");
  uint64_t peak = 0;
  double importMs = 0;
  for (auto _ : state) {
    Heap_resetPeakAlloc();
    // Taken right after the peak is reset, so the later subtraction leaves out what the engine
    // already held; the new document and the opened file do count.
    uint64_t before = Heap_getAllocCount();
    Edr *doc = nullptr;
    Edr_Object *root = nullptr;
    if (Edr_create(ctx, &doc, &root) != 0) return state.SkipWithError("no document");
    Url *url = nullptr;
    File *file = nullptr;
    long err = Url_fromFilename(csvFile().c_str(), &url, 0);
    if (err == 0) err = File_open(url, File_Flag_Read, &file, nullptr, ctx);
    Url_destroy(url);
    DocumentAgent agent{};
    if (err == 0) err = DA_Csv_initialise(ctx, &agent);
    // The clock starts after the file is open and the agent initialised, so it covers the
    // translation alone.
    auto begin = std::chrono::steady_clock::now();
    if (err == 0) err = DA_Csv_translate(ctx, &agent, nullptr, file, doc, root);
    // Overwritten by each iteration, so the counter shows the last import, whereas the peak keeps
    // the largest.
    importMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
    peak = std::max(peak, Heap_getPeakAlloc() - before);
    Edr_Obj_releaseHandle(doc, root);
    Edr_destroy(doc);
    // Tested only after the document is released, so a failed import frees it too.
    if (err != 0) return state.SkipWithError("import failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kCsvBytes));
  state.counters["peak_MB"] = static_cast<double>(peak) / (1 << 20);
  state.counters["import_ms"] = importMs;
}
BENCHMARK(BM_CsvImport)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Rebuilds the name that csvFile made, which matches because the process id is the same. If no
  // benchmark created the file, the removal just fails and its result is ignored.
  std::remove(("/tmp/qz_csv_bench_" + std::to_string(getpid()) + ".csv").c_str());
  return 0;
}
