// HTML import figures over the corpus's 6 MB contract: a whole import through the agent's translate (MB/s
// and peak engine memory), and the same file read by libxml2's HTML parser in the same run, with the ratio
// of the two times (the import is to stay within four times the parser's).
#include <benchmark/benchmark.h>
#include <libxml/HTMLparser.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "agents/agent_list.h"
#include "api/engine.h"
#include "bench_engine.h"
#include "docagents/agents.h"
#include "edr/edr.h"
#include "fs/file.h"
#include "fs/filepath.h"
#include "pal/context.h"
#include "pal/heap.h"
#include "url/url.h"

namespace {

const std::string kFile = std::string(QZ_CORPUS_DIR) + "/other/html/poi--test-data_document_bug65649.html";

using qz_bench::engine;

DocumentAgent *agent(WenaxContext *ctx) {
  static DocumentAgent a{};
  static const bool ready = DA_Html_initialise(ctx, &a) == 0;
  return ready ? &a : nullptr;
}

const std::string &bytes() {
  static const std::string b = [] {
    std::ifstream in(kFile, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }();
  return b;
}

// Imports the file into a new document and drops it again; 0 on success.
long importOnce(WenaxContext *ctx, DocumentAgent *a) {
  Edr *doc = nullptr;
  Edr_Object *root = nullptr;
  long err = Edr_create(ctx, &doc, &root);
  if (err != 0) return err;
  Url *url = nullptr;
  File *file = nullptr;
  err = Url_fromFilename(kFile.c_str(), &url, 0);
  if (err == 0) err = File_open(url, File_Flag_Read, &file, nullptr, ctx);
  Url_destroy(url);
  if (err == 0) err = a->translate(ctx, a, nullptr, file, doc, root);
  if (a->finaliseContext != nullptr) a->finaliseContext(doc);
  Edr_Obj_releaseHandle(doc, root);
  Edr_destroy(doc);
  return err;
}

double libxml2Once() {
  auto begin = std::chrono::steady_clock::now();
  htmlDocPtr d = htmlReadMemory(bytes().data(), static_cast<int>(bytes().size()), kFile.c_str(), nullptr,
                                HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
  xmlFreeDoc(d);
  return ms;
}

void BM_HtmlImport(benchmark::State &state) {
  WenaxContext *ctx = engine();
  DocumentAgent *a = ctx != nullptr ? agent(ctx) : nullptr;
  if (a == nullptr || bytes().empty()) return state.SkipWithError("no engine or no corpus file");
  uint64_t peak = 0;
  double importMs = 0, parserMs = 0;
  for (auto _ : state) {
    Heap_resetPeakAlloc();
    uint64_t before = Heap_getAllocCount();
    auto begin = std::chrono::steady_clock::now();
    if (importOnce(ctx, a) != 0) return state.SkipWithError("import failed");
    importMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
    peak = std::max(peak, Heap_getPeakAlloc() - before);
    parserMs += libxml2Once();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes().size()));
  state.counters["peak_MB"] = static_cast<double>(peak) / (1 << 20);
  state.counters["import_ms"] = importMs / static_cast<double>(state.iterations());
  state.counters["libxml2_ms"] = parserMs / static_cast<double>(state.iterations());
  state.counters["ratio"] = parserMs > 0 ? importMs / parserMs : 0;
}
BENCHMARK(BM_HtmlImport)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
