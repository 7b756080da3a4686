// Plain-text import figures over a generated text of 100 MB: a whole import (MB/s and peak engine memory),
// the first pass of an on-demand load with the time to its first page, a page built later, and one address
// as long as the file.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "bench_engine.h"
#include "agents/agent_list.h"
#include "api/engine.h"
#include "docagents/agents.h"
#include "edr/docprops.h"
#include "edr/edr.h"
#include "edr/sections.h"
#include "fs/file.h"
#include "fs/filepath.h"
#include "pal/context.h"
#include "pal/heap.h"
#include "properties/properties.h"
#include "txt/txt.h"
#include "url/url.h"

namespace {

constexpr size_t kTextBytes = 100u << 20;

using qz_bench::engine;

// Lines of varied length with an address now and then, or (address) one address filling the file.
std::string generated(bool address) {
  std::string path = "/tmp/qz_txt_bench_" + std::to_string(getpid()) + (address ? "_address" : "_text") + ".txt";
  FILE *f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return "";
  std::string chunk;
  if (address) {
    chunk = "http://example.com/" + std::string((1 << 20) - 19, 'p');
  } else {
    for (int i = 0; chunk.size() < (1 << 20); i++) {
      chunk += std::string(static_cast<size_t>(i * 37 % 150), static_cast<char>('a' + i % 26));
      if (i % 50 == 0) chunk += " see https://example.org/page" + std::to_string(i) + " for more";
      chunk += "\n";
    }
    chunk.resize(1 << 20);
  }
  for (size_t written = 0; written < kTextBytes; written += chunk.size()) std::fwrite(chunk.data(), 1, chunk.size(), f);
  std::fclose(f);
  return path;
}

const std::string &textFile() {
  static const std::string path = generated(false);
  return path;
}

struct Document {
  Edr *doc = nullptr;
  Edr_Object *root = nullptr;
  ~Document() {
    if (doc == nullptr) return;
    DA_Txt_finaliseContext(doc);
    Edr_Obj_releaseHandle(doc, root);
    Edr_destroy(doc);
  }
};

// Imports the file into a new document; 0 on success.
long import(WenaxContext *ctx, const std::string &path, bool onDemand, Document *d) {
  Pal_Properties_setInt(ctx, ctx->properties, "page.on.demand", onDemand ? 1 : 0, 0);
  long err = Edr_create(ctx, &d->doc, &d->root);
  if (err != 0) return err;
  Url *url = nullptr;
  if (Url_fromFilename(path.c_str(), &url, 0) != 0) return 1;
  File *file = nullptr;
  err = File_open(url, File_Flag_Read, &file, nullptr, ctx);
  Url_destroy(url);
  if (err != 0) return err;
  DocumentAgent agent{};
  DA_Txt_initialise(ctx, &agent);
  return DA_Txt_translate(ctx, &agent, nullptr, file, d->doc, d->root);
}

void BM_TxtImportWhole(benchmark::State &state) {
  WenaxContext *ctx = engine();
  if (ctx == nullptr || textFile().empty()) return state.SkipWithError("no engine or no text");
  uint64_t peak = 0;
  for (auto _ : state) {
    Heap_resetPeakAlloc();
    uint64_t before = Heap_getAllocCount();
    Document d;
    if (import(ctx, textFile(), false, &d) != 0) return state.SkipWithError("import failed");
    peak = std::max(peak, Heap_getPeakAlloc() - before);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTextBytes));
  state.counters["peak_MB"] = static_cast<double>(peak) / (1 << 20);
}
BENCHMARK(BM_TxtImportWhole)->Unit(benchmark::kMillisecond)->Iterations(2);

// The first pass finds every page start (first_pass_ms, the load's own time; the iteration also holds the
// document's teardown, whose manager lays out every placeholder page) and a page in the middle is built.
void BM_TxtOnDemandFirstPass(benchmark::State &state) {
  WenaxContext *ctx = engine();
  if (ctx == nullptr || textFile().empty()) return state.SkipWithError("no engine or no text");
  double pages = 0, middleMs = 0, passMs = 0;
  for (auto _ : state) {
    Document d;
    auto begin = std::chrono::steady_clock::now();
    if (import(ctx, textFile(), true, &d) != 0) return state.SkipWithError("import failed");
    passMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
    auto *pc = static_cast<Txt_ParseContext *>(Edr_getAgentContext(d.doc));
    pages = pc->pageCount;
    auto start = std::chrono::steady_clock::now();
    if (Txt_Parse_translatePage(pc, pc->pageCount / 2) != 0) return state.SkipWithError("page failed");
    middleMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTextBytes));
  state.counters["pages"] = pages;
  state.counters["middle_page_ms"] = middleMs;
  state.counters["first_pass_ms"] = passMs;
}
BENCHMARK(BM_TxtOnDemandFirstPass)->Unit(benchmark::kMillisecond)->Iterations(2);

// Time to the first page on demand: a file of the first page's length and a little more loads as fast as
// the first page is ready in a long one, since the first page is built as its blocks are read.
void BM_TxtOnDemandFirstPage(benchmark::State &state) {
  WenaxContext *ctx = engine();
  if (ctx == nullptr) return state.SkipWithError("no engine");
  static const std::string path = [] {
    std::string p = "/tmp/qz_txt_bench_" + std::to_string(getpid()) + "_page.txt";
    FILE *f = std::fopen(p.c_str(), "wb");
    for (int i = 0; f != nullptr && i < 70; i++) std::fprintf(f, "%s\n", std::string(80, 'a' + i % 26).c_str());
    if (f != nullptr) std::fclose(f);
    return p;
  }();
  for (auto _ : state) {
    Document d;
    if (import(ctx, path, true, &d) != 0) return state.SkipWithError("import failed");
  }
}
BENCHMARK(BM_TxtOnDemandFirstPage)->Unit(benchmark::kMicrosecond);

void BM_TxtOneLongAddress(benchmark::State &state) {
  WenaxContext *ctx = engine();
  static const std::string path = generated(true);
  if (ctx == nullptr || path.empty()) return state.SkipWithError("no engine or no text");
  for (auto _ : state) {
    Document d;
    if (import(ctx, path, false, &d) != 0) return state.SkipWithError("import failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTextBytes));
}
BENCHMARK(BM_TxtOneLongAddress)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const char *kind : {"_text", "_address", "_page"})
    std::remove(("/tmp/qz_txt_bench_" + std::to_string(getpid()) + kind + ".txt").c_str());
  return 0;
}
