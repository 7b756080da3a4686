// The package layer over large corpus packages: opening a package with its content types and finding
// its main part, and reading a member through its pack URL with a seek back to the start.
#include <benchmark/benchmark.h>

#include <string>

#include "fs/file.h"
#include "fs/filepath.h"
#include "fs/fss.h"
#include "package/opc.h"
#include "package/packfss.h"
#include "package/zip.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "text/uconv.h"
#include "url/url.h"

namespace {

const char *const kPackages[] = {
    "doc/poi--test-data_document_bug65649.docx",
    "slides/poi--test-data_integration_stress022.pptx",
};

struct Fixture {
  Fixture() {
    ctx = Wenax_newContext();
    Pal_Thread_initialise(ctx);
    Fs_initialise(ctx, Fs_Systems_registerLegacy);
    Fs_initialiseMultiple(ctx, Fs_Systems_registerPackFss, Fs_Registrant_Package);
    Uconv_initialise(ctx);
  }
  ~Fixture() {
    Uconv_finalise(ctx);
    Fs_finaliseMultiple(ctx, Fs_Systems_registerPackFss, Fs_Registrant_Package);
    Fs_finalise(ctx, Fs_Systems_registerLegacy);
    Pal_Thread_finalise(ctx);
    Pal_Mem_free(ctx);
  }
  WenaxContext *ctx = nullptr;
};

Url *fileUrl(int64_t index) {
  std::string path = std::string(QZ_CORPUS_DIR) + "/" + kPackages[index];
  Url *url = nullptr;
  Url_fromFilename(path.c_str(), &url, 0);
  return url;
}

void openWithMainPart(benchmark::State &state) {
  Fixture fx;
  Url *url = fileUrl(state.range(0));
  state.SetLabel(kPackages[state.range(0)]);
  for (auto _ : state) {
    File *f = nullptr;
    if (File_open(url, File_Flag_Read, &f, nullptr, fx.ctx) != 0) {
      state.SkipWithError("package not found");
      break;
    }
    Opc *opc = nullptr;
    char16_t *type = nullptr;
    if (Opc_createFromFile(fx.ctx, f, Opc_Flag_Read, &opc) != 0 || Ooxml_Opc_getMainContentType(opc, &type) != 0) {
      state.SkipWithError("no main part");
    }
    benchmark::DoNotOptimize(type);
    Pal_Mem_free(type);
    Opc_destroy(opc);
    File_close(f);
  }
  Url_destroy(url);
}
BENCHMARK(openWithMainPart)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

void readMainPartByPackUrl(benchmark::State &state) {
  Fixture fx;
  Url *url = fileUrl(state.range(0));
  state.SetLabel(kPackages[state.range(0)]);
  File *f = nullptr;
  Opc *opc = nullptr;
  char16_t *name = nullptr;
  if (File_open(url, File_Flag_Read, &f, nullptr, fx.ctx) != 0 || Opc_createFromFile(fx.ctx, f, Opc_Flag_Read, &opc) ||
      Ooxml_Opc_getMainTargetName(opc, "officeDocument", &name) != 0) {
    state.SkipWithError("no main part");
  }
  Url *pack = nullptr;
  PackUri_create(url, name, &pack);
  int64_t bytes = 0;
  for (auto _ : state) {
    File *member = nullptr;
    if (pack == nullptr || File_open(pack, File_Flag_Read, &member, nullptr, fx.ctx) != 0) {
      state.SkipWithError("member does not open");
      break;
    }
    for (int pass = 0; pass < 2; ++pass) {
      for (;;) {
        const uint8_t *w = nullptr;
        size_t got = 0;
        if (File_read(member, 4096, &w, &got) != 0 || got == 0) break;
        bytes += static_cast<int64_t>(got);
        File_readDone(member, got);
      }
      File_setPos(member, 0);
    }
    File_close(member);
  }
  state.SetBytesProcessed(bytes);
  Url_destroy(pack);
  Pal_Mem_free(name);
  Opc_destroy(opc);
  File_close(f);
  Url_destroy(url);
}
BENCHMARK(readMainPartByPackUrl)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
