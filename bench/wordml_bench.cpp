// The word-processing import over large corpus packages: the whole import of a DOCX into a fresh document
// (parts, paragraphs, runs, sections, headers, footers and tables), with the peak engine memory of one
// import in a counter.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <string>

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

}  // namespace

BENCHMARK_MAIN();
