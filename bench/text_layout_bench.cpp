// Text layout through the library: the lines of a real text file as the paragraphs of a word-processing
// document in Liberation Serif 12 pt on the default page, repeated until it fills about 200 pages, loaded and
// laid out; reports pages per second.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "../fuzz/support/stored_zip.h"
#include "../fuzz/support/word_package.h"
#include "api/tavelo.h"

namespace {

constexpr int kTargetPages = 200;

std::string escaped(const std::string &line) {
  std::string out;
  for (char c : line) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c != '\r') out += c;
  }
  return out;
}

// The document file of the paragraphs repeated the given number of times.
std::string writeDocument(const std::string &paragraphs, int repeats) {
  std::string path = (std::filesystem::temp_directory_path() /
                      ("qz-text-bench-" + std::to_string(getpid()) + "-" + std::to_string(repeats) + ".docx"))
                         .string();
  std::string body;
  for (int i = 0; i < repeats; i++) body += paragraphs;
  std::string document =
      "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>" + body +
      "</w:body></w:document>";
  std::vector<std::pair<std::string, std::string>> members = qz_fuzz::wordPackageStart();
  members.emplace_back("word/document.xml", document);
  std::string package = qz_fuzz::storedZip(members);
  std::ofstream out(path, std::ios::binary);
  out << package;
  return path;
}

// Loads and lays out the file; the page count, or -1 on failure.
int layOut(TaveloLib *lib, const std::string &path) {
  TaveloDoc *doc = nullptr;
  if (TaveloLib_loadDocument(lib, path.c_str(), TaveloDocType_Unknown, nullptr, nullptr, nullptr, &doc) != 0) return -1;
  int count = -1;
  if (TaveloDoc_getNumPages(doc, &count) != 0) count = -1;
  TaveloDoc_destroy(doc);
  return count;
}

void BM_TextPages(benchmark::State &state) {
  std::ifstream in(std::string(QZ_CORPUS_DIR) + "/other/poi--test-data_spreadsheet_54686_fraction_formats.txt");
  if (!in) {
    state.SkipWithError("no corpus");
    return;
  }
  std::string paragraphs, line;
  // Tabs stay in the text as the file has them.
  while (std::getline(in, line))
    paragraphs += "<w:p><w:r><w:rPr><w:rFonts w:ascii=\"Liberation Serif\" w:hAnsi=\"Liberation Serif\"/>"
                  "<w:sz w:val=\"24\"/></w:rPr><w:t xml:space=\"preserve\">" +
                  escaped(line) + "</w:t></w:r></w:p>";
  TaveloLib *lib = nullptr;
  if (TaveloLib_create(&lib, nullptr) != 0) {
    state.SkipWithError("library did not start");
    return;
  }
  // One copy tells how many copies fill the target.
  std::string one = writeDocument(paragraphs, 1);
  int onePage = layOut(lib, one);
  std::filesystem::remove(one);
  if (onePage <= 0) {
    TaveloLib_destroy(lib);
    state.SkipWithError("the document was not laid out");
    return;
  }
  int repeats = (kTargetPages + onePage - 1) / onePage;
  std::string path = writeDocument(paragraphs, repeats);
  int64_t pages = 0;
  for (auto _ : state) {
    int n = layOut(lib, path);
    if (n <= 0) {
      state.SkipWithError("the document was not laid out");
      break;
    }
    pages += n;
  }
  std::filesystem::remove(path);
  TaveloLib_destroy(lib);
  state.counters["pages"] = static_cast<double>(pages) / static_cast<double>(state.iterations() ? state.iterations() : 1);
  state.counters["pagesPerSecond"] = benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TextPages)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
