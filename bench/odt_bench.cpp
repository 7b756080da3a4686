// ODT import: the corpus's largest text (about 10 MB of content and styles XML) imported into a document by
// the ODT importer, beside expat parsing the same two parts with empty handlers in the same run; the
// counter over_expat gives the import's time over expat's.
#include <benchmark/benchmark.h>
#include <expat.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "exercise/exercise.h"

namespace {

// Import reads the package into memory and extracts its two XML parts before timing starts. Each
// iteration then opens the bytes as a file and runs the importer on it, and afterwards has expat
// parse the extracted parts as a yardstick. The two times are summed separately, and only the
// import's is reported as the benchmark's own.
const std::string kDocument = std::string(QZ_CORPUS_DIR) + "/doc/lo--poi--test-data_document_bug65649.odt";

// The steady clock has no meaningful zero, so only the difference between two calls is of use.
double wallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A file that can't be opened gives an empty string, which Import tests for.
std::string readAll(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A member of the package as the unzip tool extracts it.
std::string member(const std::string &package, const char *name) {
  std::string out;
  FILE *pipe = popen(("unzip -p '" + package + "' " + name).c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[1 << 16];
  size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

void XMLCALL noStart(void *, const XML_Char *, const XML_Char **) {}
void XMLCALL noEnd(void *, const XML_Char *) {}
void XMLCALL noText(void *, const XML_Char *, int) {}

double expatSeconds(const std::vector<std::string> &parts) {
  double start = wallSeconds();
  for (const std::string &part : parts) {
    // A parser handles one document, so each part gets its own. This variant also resolves
    // namespaces, joining the URI and local name with a space, so that work is included in expat's
    // time.
    XML_Parser parser = XML_ParserCreateNS(nullptr, ' ');
    XML_SetElementHandler(parser, noStart, noEnd);
    XML_SetCharacterDataHandler(parser, noText);
    // The final 1 says that this is the whole document, so expat finishes the parse within this
    // one call.
    XML_Parse(parser, part.data(), static_cast<int>(part.size()), 1);
    XML_ParserFree(parser);
  }
  return wallSeconds() - start;
}

void Import(benchmark::State &state) {
  WenaxContext *ctx = QzExercise_engine();
  std::string bytes = readAll(kDocument);
  std::vector<std::string> parts = {member(kDocument, "content.xml"), member(kDocument, "styles.xml")};
  if (ctx == nullptr || bytes.empty() || parts[0].empty()) {
    state.SkipWithError("no engine or no document");
    return;
  }
  double ours = 0, floor = 0;
  for (auto _ : state) {
    File *file = nullptr;
    Url *url = nullptr;
    double start = wallSeconds();
    long err = QzExercise_openBytes(ctx, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), ".odt", &file,
                                    &url);
    if (err == 0) err = QzExercise_odt(ctx, file);
    // The clock stops before the file is closed, so the reported time covers opening and importing
    // but no clean-up.
    double seconds = wallSeconds() - start;
    QzExercise_closeBytes(ctx, nullptr, url);
    if (err != 0) {
      state.SkipWithError(("import failed with error " + std::to_string(err)).c_str());
      return;
    }
    state.SetIterationTime(seconds);
    ours += seconds;
    // Expat runs in every iteration beside the import, so a change in the machine's load tends to
    // touch both sides of the ratio.
    floor += expatSeconds(parts);
  }
  auto n = static_cast<double>(state.iterations());
  state.counters["import_s"] = ours / n;
  state.counters["expat_s"] = floor / n;
  if (floor > 0) state.counters["over_expat"] = ours / floor;
}
// Manual time makes the benchmark report what SetIterationTime was given, leaving expat's share
// out.
BENCHMARK(Import)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
