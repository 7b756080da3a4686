// Layout search over real documents: forward steps from the top of the first page find the most frequent
// long word of each document as often as pdftotext of the engine's PDF holds it, also through the document
// search driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "api/tavelo.h"
#include "layoutstore/search.h"
#include "pal/mem.h"
#include "search/cdesearch.h"
#include "search/layoutsearch.h"
#include "tavelo_fixture.h"
#include "testsupport/testsupport.h"
#include "text/utf8.h"

namespace {

namespace fs = std::filesystem;

// The most frequent word of five ASCII letters or more, without case.
std::string frequentWord(const std::string &text) {
  std::map<std::string, int> counts;
  std::string w;
  for (size_t i = 0; i <= text.size(); i++) {
    const char c = i < text.size() ? text[i] : ' ';
    if (std::isalpha(static_cast<unsigned char>(c))) {
      w += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      continue;
    }
    if (w.size() >= 5 && (i >= text.size() || static_cast<unsigned char>(c) < 0x80)) counts[w]++;
    w.clear();
  }
  std::string best;
  int most = 0;
  for (const auto &[word, n] : counts)
    if (n > most) best = word, most = n;
  return best;
}

struct Steps {
  std::mutex m;
  std::condition_variable cv;
  std::vector<int32_t> statuses;
  bool reported = false;
};

long onResult(void *user, int32_t, const Layout_SearchReport *r) {
  auto *s = static_cast<Steps *>(user);
  if (r->status == layout_search::kStatusProgress) return 0;
  std::lock_guard<std::mutex> g(s->m);
  s->statuses.push_back(r->status);
  s->reported = true;
  s->cv.notify_all();
  return 0;
}

// Forward steps on the worker until one reports anything but a match; the matches counted.
int countMatches(Edr *edr, const std::string &word, int limit) {
  char16_t *pattern = Ustring_utf8ToUnicode(word.c_str());
  const int32_t top[2] = {INT32_MIN, INT32_MAX};
  const long err = Edr_Layout_searchStart(edr, pattern, 0, top, 0, 0, 0);
  Pal_Mem_free(pattern);
  if (err != 0) {
    if (std::getenv("QZ_SEARCH_DEBUG") != nullptr) std::printf("start %ld\n", err);
    return -1;
  }
  Steps steps;
  int found = 0;
  for (int i = 0; i <= limit; i++) {
    {
      std::lock_guard<std::mutex> g(steps.m);
      steps.reported = false;
    }
    if (Edr_Layout_search(edr, 0, &steps, onResult, nullptr, nullptr) != 0) break;
    std::unique_lock<std::mutex> g(steps.m);
    if (!steps.cv.wait_for(g, std::chrono::seconds(30), [&] { return steps.reported; })) break;
    if (steps.statuses.back() != layout_search::kStatusFound) break;
    found++;
  }
  if (std::getenv("QZ_SEARCH_DEBUG") != nullptr) {
    for (int32_t st : steps.statuses) std::printf("%d ", st);
    std::printf("\n");
  }
  const bool ended = !steps.statuses.empty() && steps.statuses.back() == layout_search::kStatusEndOfDocument;
  Edr_Layout_searchStop(edr);
  Edr_Layout_searchDestroy(edr);
  return ended ? found : -1;
}

class SearchCorpus : public tavelotest::Library {
 protected:
  void SetUp() override {
    tavelotest::Library::SetUp();
    installFonts({"/usr/share/fonts/truetype/dejavu/", "/usr/share/fonts/truetype/liberation2/",
                  "/usr/share/fonts/truetype/crosextra/"});
  }
};

TEST_F(SearchCorpus, ForwardStepsFindTheMostFrequentWordAsOftenAsThePdfHoldsIt) {
  if (qz_test::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  if (!qz_test::haveCommand("pdftotext") || !qz_test::haveCommand("unzip")) GTEST_SKIP() << "no pdftotext or unzip";
  std::vector<fs::path> files;
  for (const auto &e : fs::directory_iterator(fs::path(qz_test::corpusDir()) / "doc")) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  int documents = 0, agreed = 0;
  std::string misses;
  for (const fs::path &file : files) {
    std::string ext = file.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
    if (ext != ".docx" && ext != ".docm" && ext != ".dotx" && ext != ".dotm") continue;
    if (!tavelotest::holdsElement(file.string(), "word/document.xml", "<w:t")) continue;
    if (const char *only = std::getenv("QZ_SEARCH_ONLY");
        only != nullptr && file.string().find(only) == std::string::npos)
      continue;
    documents++;
    TaveloDoc *doc = nullptr;
    if (TaveloLib_loadDocument(lib_, file.c_str(), TaveloDocType_Unknown, nullptr, nullptr, nullptr, &doc) != 0 ||
        doc == nullptr) {
      misses += "\n  " + file.filename().string() + " (not loaded)";
      continue;
    }
    const Exported exported = exportLoaded(doc, "search");
    const std::string &pdf = exported.pdf;
    const int state = exported.state;
    int status = 0;
    const std::string text = qz_test::runCommand("pdftotext -q -enc UTF-8 '" + pdf + "' - 2>/dev/null", &status);
    const std::string word = frequentWord(text);
    int want = -1, got = -2;
    if (state == 0 && !word.empty()) {
      want = std::stoi(
          "0" + qz_test::runCommand(
                    "pdftotext -q -enc UTF-8 '" + pdf + "' - 2>/dev/null | grep -oi '" + word + "' | wc -l", &status));
      tavelotest::Watchdog watchdog("search");
      got = countMatches(doc->edr, word, want + 50);
    }
    if (want >= 0 && got == want)
      agreed++;
    else
      misses +=
          "\n  " + file.filename().string() + " " + word + ": " + std::to_string(got) + " of " + std::to_string(want);
    TaveloDoc_destroy(doc);
  }
  RecordProperty("documents", documents);
  RecordProperty("agreed", agreed);
  std::printf("forward steps found the word as often as pdftotext on %d of %d documents\n", agreed, documents);
  // Of the 97 documents, ten hold no word of five letters for pdftotext, and in seven the word occurs in
  // headers and footers, which the model excludes from search while the PDF shows them on every page; three
  // more differ (text in text boxes and embedded documents): 77 agree.
  EXPECT_GE(agreed, 77) << agreed << " of " << documents << misses;
}

}  // namespace

namespace {

// A cell value of a worksheet is found through the grid's cells.
TEST_F(SearchCorpus, ACellValueOfASheetIsFound) {
  if (qz_test::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  const fs::path file = fs::path(qz_test::corpusDir()) / "sheet" / "poi--test-data_spreadsheet_xlsx-jdbc.xlsx";
  if (!fs::exists(file)) GTEST_SKIP() << "no such sheet";
  TaveloDoc *doc = nullptr;
  ASSERT_EQ(TaveloLib_loadDocument(lib_, file.c_str(), TaveloDocType_Unknown, nullptr, nullptr, nullptr, &doc), 0);
  // Exporting lays out every page.
  const std::string pdf = (fs::temp_directory_path() / ("tavelo-" + std::to_string(getpid()) + "-sheet.pdf")).string();
  files_.push_back(pdf);
  int pages = -1, state = -1;
  TaveloDoc_getNumPages(doc, &pages);
  TaveloDoc_exportAsPDFSync(doc, pdf.c_str(), kTaveloSaveDirect, &state);
  EXPECT_EQ(state, 0);
  // The cells as drawn: "foo" once, and the column names as often as pdftotext reads them.
  int status = 0;
  const int names =
      std::stoi("0" + qz_test::runCommand(
                          "pdftotext -q -enc UTF-8 '" + pdf + "' - 2>/dev/null | grep -oi 'column_' | wc -l", &status));
  EXPECT_GE(names, 3);
  EXPECT_EQ(countMatches(doc->edr, "foo", 10), 1);
  EXPECT_EQ(countMatches(doc->edr, "column_", 50), names);
  TaveloDoc_destroy(doc);
}

// The driver's results: each step's status, as the driver reports them.
struct DriverSteps {
  std::mutex m;
  std::condition_variable cv;
  std::vector<int32_t> statuses;
};

void onDriverResult(void *user, CdeSearch *, int32_t status, int32_t, int32_t, int32_t, int32_t) {
  auto *s = static_cast<DriverSteps *>(user);
  std::lock_guard<std::mutex> g(s->m);
  s->statuses.push_back(status);
  s->cv.notify_all();
}

TEST_F(SearchCorpus, TheSearchDriverFindsTheMostFrequentWordAsOftenAsThePdfHoldsIt) {
  if (qz_test::corpusDir().empty()) GTEST_SKIP() << "no corpus";
  if (!qz_test::haveCommand("pdftotext")) GTEST_SKIP() << "no pdftotext";
  const fs::path file = fs::path(qz_test::corpusDir()) / "doc" / "poi--test-data_document_bug65649.docx";
  if (!fs::exists(file)) GTEST_SKIP() << "no " << file;
  TaveloDoc *doc = nullptr;
  ASSERT_EQ(TaveloLib_loadDocument(lib_, file.c_str(), TaveloDocType_Unknown, nullptr, nullptr, nullptr, &doc), 0);
  const Exported exported = exportLoaded(doc, "driver");
  const std::string &pdf = exported.pdf;
  ASSERT_EQ(exported.state, 0);
  int status = 0;
  const std::string word = frequentWord(qz_test::runCommand("pdftotext -q -enc UTF-8 '" + pdf + "' - 2>/dev/null", &status));
  ASSERT_FALSE(word.empty());
  const int want = std::stoi(
      "0" + qz_test::runCommand("pdftotext -q -enc UTF-8 '" + pdf + "' - 2>/dev/null | grep -oi '" + word + "' | wc -l",
                                &status));
  DriverSteps steps;
  CdeSearch *driver = nullptr;
  ASSERT_EQ(CdeSearch_create(lib_->context, onDriverResult, &steps, &driver), 0);
  char16_t *pattern = Ustring_utf8ToUnicode(word.c_str());
  const int32_t top[2] = {INT32_MIN, INT32_MAX};
  ASSERT_EQ(CdeSearch_setup(driver, doc->edr, pattern, 0, 0, 0, 0, 0, 0, 0, 0, top), 0);
  Pal_Mem_free(pattern);
  EXPECT_EQ(CdeSearch_isUsable(driver), 1);
  int found = 0;
  {
    tavelotest::Watchdog watchdog("search");
    for (int i = 0; i <= want + 50; i++) {
      size_t before = 0;
      {
        std::lock_guard<std::mutex> g(steps.m);
        before = steps.statuses.size();
      }
      if (CdeSearch_search(driver, 0) != 0) break;
      std::unique_lock<std::mutex> g(steps.m);
      // Progress (5) goes on; the step's answer is the first other status.
      auto answered = [&] {
        for (size_t k = before; k < steps.statuses.size(); k++)
          if (steps.statuses[k] != 5) return true;
        return false;
      };
      if (!steps.cv.wait_for(g, std::chrono::seconds(30), answered)) break;
      int32_t last = 5;
      for (size_t k = before; k < steps.statuses.size(); k++)
        if (steps.statuses[k] != 5) last = steps.statuses[k];
      if (last != 0) break;
      found++;
    }
  }
  CdeSearch_destroy(driver);
  TaveloDoc_destroy(doc);
  // Matches split across lines may differ; this document's word stands whole on its lines.
  EXPECT_GT(want, 0) << word;
  EXPECT_EQ(found, want) << word;
}

}  // namespace
