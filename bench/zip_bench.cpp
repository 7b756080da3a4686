// Reading ZIP packages of the document corpus: every member of a package inflated and checked, in bytes of
// output a second, and opening a package with a lookup of each of its members by name.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "fs/file.h"
#include "fs/filepath.h"
#include "fs/fss.h"
#include "package/zip.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "pal/ustr.h"
#include "text/uconv.h"
#include "url/url.h"

namespace {

// Large packages: a workbook of large sheets, mostly XML that inflates twenty-fold, a presentation of many
// members with pictures, and one of very many small members.
const char *const kPackages[] = {
    "sheet/poi--test-data_spreadsheet_58325_db.xlsx",
    "doc/poi--test-data_document_bug65649.docx",
    "slides/poi--test-data_slideshow_ca.ubc.cs.people_~emhill_presentations_HowWeRefactor.pptx",
    "slides/poi--test-data_integration_stress022.pptx",
};

struct Fixture {
  Fixture() {
    ctx = Wenax_newContext();
    Pal_Thread_initialise(ctx);
    Fs_initialise(ctx, Fs_Systems_registerLegacy);
    Uconv_initialise(ctx);
  }
  ~Fixture() {
    Uconv_finalise(ctx);
    Fs_finalise(ctx, Fs_Systems_registerLegacy);
    Pal_Thread_finalise(ctx);
    Pal_Mem_free(ctx);
  }
  File *open(const std::string &path) {
    Url *url = nullptr;
    Url_fromFilename(path.c_str(), &url, 0);
    File *f = nullptr;
    File_open(url, File_Flag_Read, &f, nullptr, ctx);
    Url_destroy(url);
    return f;
  }
  WenaxContext *ctx = nullptr;
};

std::string packagePath(int64_t index) { return std::string(QZ_CORPUS_DIR) + "/" + kPackages[index]; }

// The member names of a package, in directory order.
std::vector<std::u16string> memberNames(Zip_File *zf) {
  std::vector<std::u16string> names;
  Zip_File_rewindDir(zf);
  const Zip_Entry *e = nullptr;
  while (Zip_File_readDir(zf, &e) == 0 && e != nullptr) names.emplace_back(Zip_File_getEntryName(e));
  return names;
}

void readEveryMember(benchmark::State &state) {
  Fixture fx;
  std::string path = packagePath(state.range(0));
  state.SetLabel(kPackages[state.range(0)]);
  File *probe = fx.open(path);
  if (probe == nullptr) {
    state.SkipWithError("package not found");
    return;
  }
  File_close(probe);
  std::vector<unsigned char> buffer(64 * 1024);
  int64_t bytes = 0;
  for (auto _ : state) {
    File *f = fx.open(path);
    Zip_File *zf = nullptr;
    if (Zip_File_open(fx.ctx, f, &zf) != 0) {
      state.SkipWithError("the package does not open");
      File_close(f);
      return;
    }
    for (const std::u16string &name : memberNames(zf)) {
      Zip_Zipped_File *m = nullptr;
      if (Zip_Zipped_File_open(zf, name.c_str(), &m) != 0) continue;
      for (;;) {
        size_t got = 0;
        if (Zip_Zipped_File_read(m, buffer.data(), buffer.size(), &got) != 0 || got == 0) break;
        bytes += static_cast<int64_t>(got);
      }
      Zip_Zipped_File_close(m);
    }
    Zip_File_close(zf);
    File_close(f);
  }
  state.SetBytesProcessed(bytes);
}

void openAndLookUpEveryMember(benchmark::State &state) {
  Fixture fx;
  std::string path = packagePath(state.range(0));
  state.SetLabel(kPackages[state.range(0)]);
  File *f = fx.open(path);
  Zip_File *zf = nullptr;
  if (f == nullptr || Zip_File_open(fx.ctx, f, &zf) != 0) {
    state.SkipWithError("package not found");
    File_close(f);
    return;
  }
  std::vector<std::u16string> names = memberNames(zf);
  Zip_File_close(zf);
  File_close(f);
  for (auto _ : state) {
    f = fx.open(path);
    Zip_File_open(fx.ctx, f, &zf);
    Zip_Archive *archive = Zip_File_getArchive(zf);
    for (const std::u16string &name : names) {
      Zip_Entry entry{};
      Zip_Archive_getEntryByName(archive, name.c_str(), &entry);
      Pal_Mem_free(entry.name);
    }
    Zip_File_close(zf);
    File_close(f);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * names.size()));
}

}  // namespace

BENCHMARK(readEveryMember)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(openAndLookUpEveryMember)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
