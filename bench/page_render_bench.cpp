// Real pages drawn through the library API: page 1 of a text-heavy corpus DOCX rendered into a b5g6r5 bitmap
// by the render queue, at the library's own 90 dots per inch and at 180, and the same page written as a PDF
// for comparison. The time per iteration is the time per page, from queueing to completion.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <cstdio>
#include <string>
#include <vector>

#include "api/tavelo.h"

namespace {

const char *const kDocument = "/doc/poi--test-data_document_61787.docx";

struct Loaded {
  TaveloLib *lib = nullptr;
  TaveloDoc *doc = nullptr;
  TaveloPage *page = nullptr;
  Loaded() {
    std::string path = std::string(QZ_CORPUS_DIR) + kDocument;
    if (TaveloLib_create(&lib, nullptr) != 0) return;
    if (TaveloLib_loadDocument(lib, path.c_str(), TaveloDocType_Unknown, nullptr, nullptr, nullptr, &doc) != 0) return;
    int count = 0;
    TaveloDoc_getNumPages(doc, &count);
    if (count > 0) TaveloDoc_getPage(doc, 0, nullptr, nullptr, &page);
  }
  ~Loaded() {
    TaveloPage_destroy(page);
    TaveloDoc_destroy(doc);
    TaveloLib_destroy(lib);
  }
};

void BM_RenderPageOne(benchmark::State &state) {
  Loaded l;
  if (l.page == nullptr) {
    state.SkipWithError("the corpus document did not load");
    return;
  }
  const float zoom = static_cast<float>(state.range(0)) / 90.0f;
  int w = 0, h = 0;
  TaveloPage_getSizeForZoom(l.page, &w, &h, zoom);
  std::vector<uint16_t> pixels(static_cast<size_t>(w) * h);
  TaveloBitmap bitmap = {pixels.data(), w, h, w * 2, 2};
  TaveloArea area = {0, 0, 0, 0, static_cast<float>(w), static_cast<float>(h)};
  for (auto _ : state) {
    TaveloRender *r = nullptr;
    if (TaveloPage_render(l.page, &bitmap, &area, nullptr, nullptr, &r, zoom) != 0 ||
        TaveloRender_waitUntilComplete(r) != 0) {
      TaveloRender_destroy(r);
      state.SkipWithError("rendering failed");
      return;
    }
    TaveloRender_destroy(r);
  }
  state.counters["pixels"] = static_cast<double>(w) * h;
}
BENCHMARK(BM_RenderPageOne)->Arg(90)->Arg(180)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExportPageOneAsPdf(benchmark::State &state) {
  Loaded l;
  if (l.page == nullptr) {
    state.SkipWithError("the corpus document did not load");
    return;
  }
  std::string out = "/tmp/page_render_bench." + std::to_string(getpid()) + ".pdf";
  int pages[1] = {1};
  for (auto _ : state) {
    int done = -1;
    if (TaveloDoc_exportPagesAsPDFSync(l.doc, out.c_str(), kTaveloSaveDirect, pages, 1, &done) != 0) {
      state.SkipWithError("the export failed");
      break;
    }
  }
  std::remove(out.c_str());
}
BENCHMARK(BM_ExportPageOneAsPdf)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
