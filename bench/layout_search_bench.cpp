// Listing every match of a word in a long document with the layout search, beside pdftotext of the engine's
// PDF piped to grep -c in the same run: the search is to take at most their time.
#include <benchmark/benchmark.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "api/tavelo.h"
#include "edr/edr-locks.h"
#include "edr/edrinternalapi.h"
#include "layoutstore/visualdata.h"
#include "pal/mem.h"
#include "search/layoutsearch.h"
#include "tavelo_internal.h"
#include "text/utf8.h"

namespace {

namespace fs = std::filesystem;

const std::string kDocument = std::string(QZ_CORPUS_DIR) + "/doc/poi--test-data_document_bug65649.docx";

// Runs a shell command and collects its standard output. A command that can't be started gives an
// empty string.
std::string command(const std::string &cmd) {
  std::string out;
  if (FILE *p = popen(cmd.c_str(), "r"); p != nullptr) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    pclose(p);
  }
  return out;
}

// The most frequent word of five letters or more.
std::string frequentWord(const std::string &text) {
  std::map<std::string, int> counts;
  std::string w;
  // The added space ends the last word, which would otherwise never be counted. The casts to
  // unsigned char matter because the character functions are undefined for negative values, which
  // UTF-8 bytes can be in a plain char.
  for (char c : text + " ") {
    if (std::isalpha(static_cast<unsigned char>(c))) {
      w += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else {
      if (w.size() >= 5) counts[w]++;
      w.clear();
    }
  }
  std::string best;
  int most = 0;
  // The map runs in alphabetical order and the comparison is strict, so the alphabetically first
  // word wins a tie. Text with no long enough word gives an empty string.
  for (const auto &[word, n] : counts)
    if (n > most) best = word, most = n;
  return best;
}

struct Listing {
  int found = 0;
  int32_t last = -1;
};

// Progress reports are passed over, so last holds the status of the latest real outcome; listAll
// decides from it whether to step again.
long onReport(void *user, int32_t, const Layout_SearchReport *r) {
  auto *l = static_cast<Listing *>(user);
  if (r->status == layout_search::kStatusProgress) return 0;
  l->last = r->status;
  if (r->status == layout_search::kStatusFound) l->found++;
  return 0;
}

// Every match into the list, one forward step each, until the end of the document.
int listAll(Edr *edr, const char16_t *word) {
  // The document lock is taken before the visual data lock, and they are released in the opposite
  // order. Both are held through the whole search, including the destruction of its state.
  Edr_readLockDocument(edr);
  Edr_readLockVisualData(edr);
  const int32_t top[2] = {INT32_MIN, INT32_MAX};
  Listing l;
  if (Layout_searchStart(edr, word, 0, top, 0, 0, layout_search::kList) == 0) {
    do {
      // Clearing the status before each step ends the loop if a step reports no outcome; otherwise
      // the previous step's found status would keep it going.
      l.last = -1;
      if (Layout_searchForward(edr, onReport, &l) != 0) break;
    } while (l.last == layout_search::kStatusFound);
  }
  Edr_VisualData *v = nullptr;
  if (Edr_getVisualData(edr, &v) == 0) Layout_searchDestroy(v);
  Edr_readUnlockVisualData(edr);
  Edr_readUnlockDocument(edr);
  return l.found;
}

// Converts the document to PDF once, picks the search word from that PDF's own text, then times
// the search and the pdftotext pipeline one after the other in each iteration. Loading, export and
// the choice of word stay outside the timing.
void listBesidePdftotextGrep(benchmark::State &state) {
  if (std::string(QZ_CORPUS_DIR).empty() || !fs::exists(kDocument)) {
    state.SkipWithError("no corpus");
    return;
  }
  TaveloLib *lib = nullptr;
  if (TaveloLib_create(&lib, nullptr) != 0) {
    state.SkipWithError("no library");
    return;
  }
  const std::string pdf =
      (fs::temp_directory_path() / ("qz-layout-search-bench-" + std::to_string(getpid()) + ".pdf")).string();
  TaveloDoc *doc = nullptr;
  // The -1 stays in place if loading fails, so the single test below covers both a failed load and
  // a failed export.
  int pdfState = -1, pages = 0;
  if (TaveloLib_loadDocument(lib, kDocument.c_str(), TaveloDocType_Unknown, nullptr, nullptr, nullptr, &doc) == 0) {
    TaveloDoc_getNumPages(doc, &pages);
    TaveloDoc_exportAsPDFSync(doc, pdf.c_str(), kTaveloSaveDirect, &pdfState);
  }
  if (pdfState != 0) {
    state.SkipWithError("not converted");
  } else {
    const std::string word = frequentWord(command("pdftotext -q -enc UTF-8 '" + pdf + "' -"));
    char16_t *word16 = Ustring_utf8ToUnicode(word.c_str());
    double searchSeconds = 0, grepSeconds = 0;
    int found = 0, grepped = 0;
    for (auto _ : state) {
      auto t0 = std::chrono::steady_clock::now();
      found = listAll(doc->edr, word16);
      auto t1 = std::chrono::steady_clock::now();
      // grep -c counts matching lines, not matches, so a line holding the word twice adds one to
      // grep_lines. That count is therefore no check on the number of matches.
      grepped = std::atoi(command("pdftotext -q -enc UTF-8 '" + pdf + "' - | grep -ci '" + word + "'").c_str());
      auto t2 = std::chrono::steady_clock::now();
      searchSeconds += std::chrono::duration<double>(t1 - t0).count();
      grepSeconds += std::chrono::duration<double>(t2 - t1).count();
      // Only the search counts as the benchmark's time; the pipeline's time appears in the
      // counters alone.
      state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    Pal_Mem_free(word16);
    const double n = static_cast<double>(state.iterations());
    state.SetLabel(word);
    state.counters["pages"] = pages;
    state.counters["matches"] = found;
    state.counters["grep_lines"] = grepped;
    state.counters["search_ms"] = 1000 * searchSeconds / n;
    state.counters["pdftotext_grep_ms"] = 1000 * grepSeconds / n;
    state.counters["of_pdftotext_grep"] = grepSeconds > 0 ? searchSeconds / grepSeconds : -1;
  }
  // The document is destroyed before the library that loaded it, and it may be null here if
  // loading failed.
  if (doc != nullptr) TaveloDoc_destroy(doc);
  TaveloLib_destroy(lib);
  fs::remove(pdf);
}

BENCHMARK(listBesidePdftotextGrep)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
