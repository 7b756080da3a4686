// The word-processing import over large corpus packages: the whole import of a DOCX into a fresh document
// (parts, paragraphs, runs, sections, headers, footers and tables), with the peak engine memory of one
// import in a counter; and the import of generated packages of many footnotes and comments, whose time grows
// with their number and not with its square.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "../fuzz/support/stored_zip.h"
#include "../fuzz/support/word_package.h"

#include "css/css.h"
#include "edr/cde.h"
#include "edr/edr.h"
#include "edr/style.h"
#include "fs/file.h"
#include "fs/filepath.h"
#include "fs/fss.h"
#include "ooxml/ooxml_context.h"
#include "package/zip.h"
#include "pal/context.h"
#include "pal/heap.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "properties/properties.h"
#include "text/uconv.h"
#include "url/url.h"
#include "wordml/wordml.h"

namespace {

const char *const kPackages[] = {
    "doc/poi--test-data_document_bug65649.docx",
    "doc/poi--test-data_integration_stress010.docx",
};

struct Engine {
  Engine() {
    ctx = Wenax_newContext();
    Pal_Thread_initialise(ctx);
    Url_initialise();
    Fs_initialise(ctx, Fs_Systems_registerLegacy);
    ctx->properties = Pal_Properties_initialise(ctx, u"QZWordmlBench");
    Uconv_initialise(ctx);
    Zip_initialise();
    Css_initialise(ctx);
    loader = static_cast<Cde_State *>(Pal_Mem_calloc(1, sizeof(Cde_State)));
    defaults = static_cast<Edr_StyleDefaults *>(Pal_Mem_calloc(1, sizeof(Edr_StyleDefaults)));
    loader->styleDefaults = defaults;
    ctx->loader = loader;
    Edr_Style_initialise(ctx, defaults);
  }
  ~Engine() {
    Edr_Style_finalise(ctx, defaults);
    Pal_Mem_free(defaults);
    ctx->loader = nullptr;
    Pal_Mem_free(loader);
    Css_finalise(ctx);
    Zip_finalise();
    Uconv_finalise(ctx);
    Pal_Properties_finalise(ctx, ctx->properties);
    ctx->properties = nullptr;
    Fs_finalise(ctx, Fs_Systems_registerLegacy);
    Url_finalise();
    Pal_Thread_finalise(ctx);
    Pal_Mem_free(ctx);
  }
  WenaxContext *ctx = nullptr;
  Cde_State *loader = nullptr;
  Edr_StyleDefaults *defaults = nullptr;
};

// One import into a fresh document; the import's error, or the open's.
long importOnce(Engine &engine, Url *url) {
  Edr *doc = nullptr;
  Edr_Object *root = nullptr;
  long err = Edr_create(engine.ctx, &doc, &root);
  if (err != 0) return err;
  File *file = nullptr;
  err = File_open(url, File_Flag_Read, &file, nullptr, engine.ctx);
  Ooxml_Context *context = nullptr;
  if (err == 0) err = Ooxml_Context_create(engine.ctx, &file, doc, nullptr, &context);
  if (err == 0) {
    err = Wordml_translateDoc(context);
    Ooxml_Context_destroy(context);
  }
  if (file != nullptr) File_close(file);
  Edr_Obj_releaseHandle(doc, root);
  Edr_destroy(doc);
  return err;
}

void importPackage(benchmark::State &state) {
  Engine engine;
  const char *name = kPackages[state.range(0)];
  state.SetLabel(name);
  std::string path = std::string(QZ_CORPUS_DIR) + "/" + name;
  Url *url = nullptr;
  if (Url_fromFilename(path.c_str(), &url, 0) != 0 || url == nullptr) {
    state.SkipWithError("no corpus");
    return;
  }
  uint64_t peak = 0;
  for (auto _ : state) {
    Heap_resetPeakAlloc();
    uint64_t before = Heap_getAllocCount();
    long err = importOnce(engine, url);
    if (err != 0) {
      state.SkipWithError(("import failed: " + std::to_string(err)).c_str());
      break;
    }
    peak = std::max(peak, Heap_getPeakAlloc() - before);
  }
  state.counters["peak_MB"] = static_cast<double>(peak) / (1 << 20);
  Url_destroy(url);
}
BENCHMARK(importPackage)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

// A package of one paragraph referring to the footnotes, with the comments beside it, each of its pieces of
// text in a run of its own.
std::string writeNotesPackage(int footnotes, int commentCount, int pieces) {
  constexpr const char *kNs = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";
  std::string body, notes, comments;
  for (int i = 1; i <= footnotes; i++) {
    std::string id = std::to_string(i);
    body += "<w:r><w:t>word</w:t></w:r><w:r><w:footnoteReference w:id=\"" + id + "\"/></w:r>";
    notes += "<w:footnote w:id=\"" + id + "\"><w:p><w:r><w:footnoteRef/></w:r><w:r><w:t> note " + id +
             "</w:t></w:r></w:p></w:footnote>";
  }
  for (int i = 1; i <= commentCount; i++) {
    std::string id = std::to_string(i);
    comments += "<w:comment w:id=\"" + id + "\" w:author=\"a" + std::to_string(i % 5) +
                "\" w:date=\"2016-07-03T15:10:00Z\"><w:p>";
    for (int k = 0; k < pieces; k++) comments += "<w:r><w:t>comment " + id + "</w:t></w:r>";
    comments += "</w:p></w:comment>";
  }
  std::vector<std::pair<std::string, std::string>> members = qz_fuzz::wordPackageStart();
  members.emplace_back("word/document.xml",
                       std::string("<w:document ") + kNs + "><w:body><w:p>" + body + "</w:p></w:body></w:document>");
  members.emplace_back("word/footnotes.xml", std::string("<w:footnotes ") + kNs + ">" + notes + "</w:footnotes>");
  members.emplace_back("word/comments.xml", std::string("<w:comments ") + kNs + ">" + comments + "</w:comments>");
  members.emplace_back("word/_rels/document.xml.rels",
                       std::string("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                                   "relationships\"><Relationship Id=\"rId1\" Type=\"") +
                           qz_fuzz::kRelBase +
                           "footnotes\" Target=\"footnotes.xml\"/><Relationship Id=\"rId2\" Type=\"" +
                           qz_fuzz::kRelBase + "comments\" Target=\"comments.xml\"/></Relationships>");
  std::string path = (std::filesystem::temp_directory_path() /
                      ("qz-notes-bench-" + std::to_string(getpid()) + "-" + std::to_string(footnotes) + "-" +
                       std::to_string(commentCount) + "-" + std::to_string(pieces) + ".docx"))
                         .string();
  std::ofstream(path, std::ios::binary) << qz_fuzz::storedZip(members);
  return path;
}

// Imports the generated package again and again; n is the size the time should grow with.
void importGenerated(benchmark::State &state, const std::string &path, int n) {
  Engine engine;
  Url *url = nullptr;
  if (Url_fromFilename(path.c_str(), &url, 0) != 0 || url == nullptr) {
    state.SkipWithError("no package");
    std::filesystem::remove(path);
    return;
  }
  for (auto _ : state) {
    long err = importOnce(engine, url);
    if (err != 0) {
      state.SkipWithError(("import failed: " + std::to_string(err)).c_str());
      break;
    }
  }
  state.SetComplexityN(n);
  Url_destroy(url);
  std::filesystem::remove(path);
}

// n footnotes with their references, and n comments of two runs each.
void importNotesAndComments(benchmark::State &state) {
  int n = static_cast<int>(state.range(0));
  importGenerated(state, writeNotesPackage(n, n, 2), n);
}
BENCHMARK(importNotesAndComments)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond)->Complexity();

// One comment whose text comes in n runs.
void importLongComment(benchmark::State &state) {
  int n = static_cast<int>(state.range(0));
  importGenerated(state, writeNotesPackage(0, 1, n), n);
}
BENCHMARK(importLongComment)->Arg(25000)->Arg(100000)->Arg(400000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace

BENCHMARK_MAIN();
