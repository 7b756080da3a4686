// Building the XML agent's DOM from the largest XML parts of the corpus, beside two peers measured in the
// same run on the same bytes: libxml2's xmlReadMemory (a whole tree) and expat with empty handlers (the
// parse's own floor). Each iteration times the three in turn; the counters give each figure and the ratios.
#include <benchmark/benchmark.h>
#include <expat.h>
#include <libxml/parser.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "edr/edr.h"
#include "fs/file.h"
#include "fs/filepath.h"
#include "fs/fss.h"
#include "package/zip.h"
#include "pal/context.h"
#include "pal/heap.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "pal/ustr.h"
#include "text/ustrdict.h"
#include "url/url.h"
#include "xmldoc/xml_agent.h"

namespace {

// The package is a path below QZ_CORPUS_DIR, and the name is the member's path inside that ZIP.
struct Member {
  const char *package;
  const char *name;
};

// The thirty largest XML members of the corpus packages (51 MB), largest first.
const Member kMembers[] = {
    {"doc/poi--test-data_document_bug65649.docx", "word/document.xml"},
    {"sheet/poi--test-data_spreadsheet_57893-many-merges.xlsx", "xl/worksheets/sheet1.xml"},
    {"doc/lo--poi--test-data_document_bug65649.odt", "content.xml"},
    {"doc/lo--poi--test-data_document_bug65649.odt", "styles.xml"},
    {"doc/poi--test-data_document_bug65649.docx", "word/styles.xml"},
    {"doc/poi--test-data_integration_stress004.docx", "word/document.xml"},
    {"doc/poi--test-data_integration_stress010.docx", "word/document.xml"},
    {"slides/poi--test-data_slideshow_ca.ubc.cs.people_~emhill_presentations_HowWeRefactor.pptx",
     "ppt/slides/slide24.xml"},
    {"doc/poi--test-data_document_bug59058.docx", "word/document.xml"},
    {"doc/lo--poi--test-data_integration_stress010.odt", "content.xml"},
    {"hangul/hwpxlib--testFile_error_20230728_test.hwpx", "Contents/section1.xml"},
    {"doc/poi--test-data_document_bug57031.docx", "word/document.xml"},
    {"slides/poi--test-data_slideshow_ca.ubc.cs.people_~emhill_presentations_HowWeRefactor.pptx",
     "ppt/slides/slide6.xml"},
    {"slides/poi--test-data_slideshow_ca.ubc.cs.people_~emhill_presentations_HowWeRefactor.pptx",
     "ppt/slides/slide12.xml"},
    {"slides/poi--test-data_slideshow_ca.ubc.cs.people_~emhill_presentations_HowWeRefactor.pptx",
     "ppt/slides/slide18.xml"},
    {"slides/poi--test-data_slideshow_ca.ubc.cs.people_~emhill_presentations_HowWeRefactor.pptx",
     "ppt/slides/slide26.xml"},
    {"slides/poi--test-data_slideshow_ca.ubc.cs.people_~emhill_presentations_HowWeRefactor.pptx",
     "ppt/slides/slide16.xml"},
    {"hangul/hwpxlib--testFile_error_20230728_test.hwpx", "Contents/header.xml"},
    {"slides/poi--test-data_slideshow_ca.ubc.cs.people_~emhill_presentations_HowWeRefactor.pptx",
     "ppt/slides/slide22.xml"},
    {"sheet/poi--test-data_spreadsheet_53568.xlsx", "xl/styles.xml"},
    {"sheet/poi--test-data_spreadsheet_conditional_formatting_cell_is.xlsx", "customXml/item4.xml"},
    {"sheet/poi--test-data_spreadsheet_58896.xlsx", "xl/worksheets/sheet1.xml"},
    {"sheet/poi--test-data_integration_stress024.xlsx", "xl/externalLinks/externalLink1.xml"},
    {"sheet/poi--test-data_spreadsheet_53105.xlsx", "xl/worksheets/sheet1.xml"},
    {"doc/poi--test-data_integration_stress019.docx", "word/document.xml"},
    {"sheet/poi--test-data_integration_stress002.xlsx", "xl/worksheets/sheet4.xml"},
    {"doc/poi--test-data_integration_stress003.docx", "word/document.xml"},
    {"doc/poi--test-data_document_bug59058.docx", "word/stylesWithEffects.xml"},
    {"doc/poi--test-data_document_bug59058.docx", "word/styles.xml"},
    {"doc/poi--test-data_integration_stress018.docx", "word/document.xml"},
};

struct Engine {
  Engine() {
    ctx = Wenax_newContext();
    Pal_Thread_initialise(ctx);
    Fs_initialise(ctx, Fs_Systems_registerLegacy);
    Edr_create(ctx, &doc, &root);
    // The dictionary is set once, before any parse, and the one document then serves every
    // buildDom call made with this engine.
    Edr_setStringDictionary(doc, Ustrdict_create(nullptr));
  }
  ~Engine() {
    // The root's handle is released before its document is destroyed, and the context, which every
    // other call here needs, is freed last.
    Edr_Obj_releaseHandle(doc, root);
    Edr_destroy(doc);
    Fs_finalise(ctx, Fs_Systems_registerLegacy);
    Pal_Thread_finalise(ctx);
    Pal_Mem_free(ctx);
  }
  WenaxContext *ctx = nullptr;
  Edr *doc = nullptr;
  Edr_Object *root = nullptr;
};

// The member's bytes, read through the engine's ZIP layer; empty when it cannot be read.
std::string readMember(Engine &engine, const Member &m) {
  std::string path = std::string(QZ_CORPUS_DIR) + "/" + m.package;
  Url *url = nullptr;
  File *file = nullptr;
  Zip_File *zip = nullptr;
  std::string out;
  // The conditions run left to right and stop at the first failure, so a step that was not reached
  // leaves its pointer null. Every path still goes through the three closes at the end.
  if (Url_fromFilename(path.c_str(), &url, 0) == 0 && File_open(url, File_Flag_Read, &file, nullptr, engine.ctx) == 0 &&
      Zip_File_open(engine.ctx, file, &zip) == 0) {
    // The ZIP layer takes member names as 16-bit characters, so the name is widened into an
    // allocated copy, which is freed below whether or not the member opened.
    char16_t *name = ustrdupchar(m.name);
    Zip_Zipped_File *member = nullptr;
    if (name != nullptr && Zip_Zipped_File_open(zip, name, &member) == 0) {
      // Members are gathered in pieces of at most 65,536 bytes; a read that succeeds with no bytes
      // marks the end.
      char buffer[1 << 16];
      size_t got = 0;
      while (Zip_Zipped_File_read(member, buffer, sizeof buffer, &got) == 0 && got != 0) out.append(buffer, got);
      Zip_Zipped_File_close(member);
    }
    Pal_Mem_free(name);
  }
  // Closed from the inside out: the archive before the file it was opened on, and the URL last.
  Zip_File_close(zip);
  File_close(file);
  Url_destroy(url);
  return out;
}

const std::vector<std::string> &parts() {
  // A static local, so the corpus is read once, on the first call, and both benchmark ranges share
  // the strings. The engine used for reading is destroyed when the lambda returns, before domBuild
  // makes its own.
  static std::vector<std::string> loaded = [] {
    Engine engine;
    std::vector<std::string> v;
    // A member that could not be read still takes its place as an empty string. That keeps the
    // order of kMembers, with the largest part first, and lets domBuild notice the gap.
    for (const Member &m : kMembers) v.push_back(readMember(engine, m));
    return v;
  }();
  return loaded;
}

// Our parse into the DOM and its destruction; false when it fails.
bool buildDom(Engine &engine, const std::string &bytes) {
  Xml_Context state{};
  if (Xml_Context_create(engine.ctx, &state, engine.doc, engine.root) != 0) return false;
  File *file = nullptr;
  // The file is opened over the string's own bytes, so the string has to outlive the parse.
  long err = File_openMemFss(bytes.data(), bytes.size(), 0, File_Flag_Read, &file, nullptr, engine.ctx);
  if (err == 0) err = Xml_parse(engine.ctx, &state, file);
  // Past the context's creation there is a single way out, so a failed open or parse also reaches
  // the close and the destroy.
  File_close(file);
  Xml_Context_destroy(&state);
  return err == 0;
}

// The tree is freed inside the timed work, as buildDom destroys its own result, so both figures
// cover building and releasing. The size is passed as an int, which limits a part to less than 2
// GB.
bool buildLibxml2(const std::string &bytes) {
  xmlDocPtr d = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr, XML_PARSE_NONET);
  if (d == nullptr) return false;
  xmlFreeDoc(d);
  return true;
}

// Expat skips the preparation of callbacks that are not set. Installing empty ones keeps the cost
// of gathering names, attributes and text in the measurement.
void XMLCALL noStart(void *, const XML_Char *, const XML_Char **) {}
void XMLCALL noEnd(void *, const XML_Char *) {}
void XMLCALL noText(void *, const XML_Char *, int) {}

// Expat set up as the agent sets it up (namespace processing), with handlers that do nothing.
bool parseExpat(const std::string &bytes) {
  // With namespace processing, expat reports a name as its namespace URI, this separator and the
  // local name.
  XML_Parser p = XML_ParserCreateNS(nullptr, ':');
  XML_SetElementHandler(p, noStart, noEnd);
  XML_SetCharacterDataHandler(p, noText);
  // The whole part goes in as one final buffer, so a document that stops short is reported as an
  // error by this same call.
  bool ok = XML_Parse(p, bytes.data(), static_cast<int>(bytes.size()), 1) == XML_STATUS_OK;
  XML_ParserFree(p);
  return ok;
}

// Each timed run follows an untimed one of the same work, so that no run pays for what the one before it
// left in the allocators' bins.
double secondsOf(auto &&fn) {
  // The warm-up is a full run with the same side effects: a failure in either run clears the
  // caller's ok flag, and an iteration costs about twice the time it reports.
  fn();
  auto start = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Range 0: all thirty parts; 1: the largest alone.
void domBuild(benchmark::State &state) {
  const auto &all = parts();
  std::vector<const std::string *> chosen;
  for (const std::string &p : all) {
    // The check comes before the break, so range 1 needs only the first part to be present, while
    // range 0 gives up at the first empty one.
    if (p.empty()) {
      state.SkipWithError("corpus part missing");
      return;
    }
    // Pointers are enough, because the strings belong to the static vector in parts(), which does
    // not change after it is loaded.
    chosen.push_back(&p);
    if (state.range(0) == 1) break;
  }
  Engine engine;
  // Sets up libxml2's global state ahead of the loop, outside every measurement.
  xmlInitParser();
  int64_t bytes = 0;
  double ours = 0, libxml2 = 0, expat = 0;
  uint64_t peak = 0;
  for (auto _ : state) {
    bool ok = true;
    Heap_resetPeakAlloc();
    // The baseline is what the engine already holds. If that is 5 MB and the peak reaches 45 MB,
    // this iteration records 40 MB.
    uint64_t before = Heap_getAllocCount();
    double t = secondsOf([&] {
      // The build stands to the left of && so that it runs even after an earlier part has failed;
      // the other order would skip the remaining parts and shorten the time.
      for (const std::string *p : chosen) ok = buildDom(engine, *p) && ok;
    });
    // Taken before the peers run, so it covers only our two runs. Parts are built and destroyed
    // one at a time, so the figure follows the most demanding part and not the sum of them.
    peak = std::max(peak, Heap_getPeakAlloc() - before);
    double l = secondsOf([&] {
      for (const std::string *p : chosen) ok = buildLibxml2(*p) && ok;
    });
    double e = secondsOf([&] {
      for (const std::string *p : chosen) ok = parseExpat(*p) && ok;
    });
    if (!ok) {
      state.SkipWithError("a part did not parse");
      break;
    }
    // Only our time drives the benchmark, as UseManualTime below requires; the peers' times appear
    // just in the counters.
    state.SetIterationTime(t);
    ours += t;
    libxml2 += l;
    expat += e;
    // Counted once per iteration although each part is parsed twice, since only the second run is
    // timed.
    for (const std::string *p : chosen) bytes += static_cast<int64_t>(p->size());
  }
  state.SetBytesProcessed(bytes);
  state.SetLabel(state.range(0) == 1 ? kMembers[0].name : "30 largest parts");
  // The sums are in seconds over all iterations: 1e3 turns them into milliseconds and
  // kAvgIterations divides by the iteration count. A total of 0.5 s over 10 iterations shows as
  // 50.
  state.counters["libxml2_ms"] = benchmark::Counter(libxml2 * 1e3, benchmark::Counter::kAvgIterations);
  state.counters["expat_ms"] = benchmark::Counter(expat * 1e3, benchmark::Counter::kAvgIterations);
  // A ratio of totals: 0.6 s of ours against 0.4 s gives 1.5, and above 1 means we are slower. The
  // guard gives 0 when the loop ended before any time was added.
  state.counters["x_libxml2"] = libxml2 > 0 ? ours / libxml2 : 0;
  state.counters["x_expat"] = expat > 0 ? ours / expat : 0;
  state.counters["peak_MB"] = static_cast<double>(peak) / (1 << 20);
}
// The minimum of three seconds is measured in the manual time, so the real run lasts longer by the
// warm-ups and both peers.
BENCHMARK(domBuild)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3);

}  // namespace

BENCHMARK_MAIN();
