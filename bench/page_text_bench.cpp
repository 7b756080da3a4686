// The text of every laid-out page of a long document, extracted from its runs, beside pdftotext reading the
// engine's PDF of it in the same run: extraction is to take at most half pdftotext's time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "api/tavelo.h"
#include "convert_road.h"
#include "page_text.h"
#include "tavelo_internal.h"

namespace {

namespace fs = std::filesystem;

// Loads one corpus document, exports it once as a PDF outside the timed loop, then in each
// iteration extracts the page text from the loaded document and runs pdftotext on that PDF. Only
// the extraction is reported as iteration time; the pdftotext time appears in the counters. The
// document must stay loaded through the loop, since extraction reads its internal state.
const std::string kDocument = std::string(QZ_CORPUS_DIR) + "/doc/poi--test-data_document_bug65649.docx";

void extractBesidePdftotext(benchmark::State &state) {
  // The empty check matters because an empty corpus folder would turn the path into /doc/..., at
  // the root of the file system.
  if (std::string(QZ_CORPUS_DIR).empty() || !fs::exists(kDocument)) {
    state.SkipWithError("no corpus");
    return;
  }
  TaveloLib *lib = nullptr;
  if (TaveloLib_create(&lib, nullptr) != 0) {
    state.SkipWithError("no library");
    return;
  }
  const std::string pdf = (fs::temp_directory_path() / ("qz-page-text-bench-" + std::to_string(getpid()) + ".pdf")).string();
  TaveloDoc *doc = nullptr;
  // Starts at -1 so that a failed load, which never reaches the export, also ends as not
  // converted.
  int pdfState = -1, pages = 0;
  if (TaveloLib_loadDocument(lib, kDocument.c_str(), TaveloDocType_Unknown, nullptr, nullptr, nullptr, &doc) == 0) {
    TaveloDoc_getNumPages(doc, &pages);
    TaveloDoc_exportAsPDFSync(doc, pdf.c_str(), kTaveloSaveDirect, &pdfState);
  }
  if (pdfState != 0) {
    state.SkipWithError("not converted");
  } else {
    double extractSeconds = 0, pdftotextSeconds = 0;
    size_t bytes = 0;
    for (auto _ : state) {
      auto t0 = std::chrono::steady_clock::now();
      for (const std::string &page : page_text::extractedPages(doc->edr)) bytes += page.size();
      auto t1 = std::chrono::steady_clock::now();
      // This span includes starting the shell and the process as well as parsing the PDF.
      const int status = std::system(("pdftotext -q -enc UTF-8 '" + pdf + "' /dev/null").c_str());
      auto t2 = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(status);
      extractSeconds += std::chrono::duration<double>(t1 - t0).count();
      pdftotextSeconds += std::chrono::duration<double>(t2 - t1).count();
      state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["pages"] = pages;
    state.counters["extract_ms"] = 1000 * extractSeconds / n;
    state.counters["pdftotext_ms"] = 1000 * pdftotextSeconds / n;
    // The ratio to hold at or below 0.5: 40 ms against 100 ms gives 0.4. It is -1 when no
    // pdftotext time was measured.
    state.counters["of_pdftotext"] = pdftotextSeconds > 0 ? extractSeconds / pdftotextSeconds : -1;
    state.counters["bytes"] = static_cast<double>(bytes) / n;
  }
  if (doc != nullptr) TaveloDoc_destroy(doc);
  TaveloLib_destroy(lib);
  // Removing a file that does not exist is no error here, so the path without an export can share
  // this cleanup.
  fs::remove(pdf);
}

BENCHMARK(extractBesidePdftotext)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
