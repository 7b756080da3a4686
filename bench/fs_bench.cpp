// Opening and reading disk files through the File API: the open and close of every document, windowed
// reads against the whole-file read, an open confined below the directory variable, and the
// extension lookup.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "fs/file.h"
#include "fs/filepath.h"
#include "fs/filetype.h"
#include "fs/fss.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "url/url.h"

namespace {

// A context with the base file systems and one scratch file of the given size.
struct Fixture {
  explicit Fixture(size_t size) {
    ctx = Wenax_newContext();
    Pal_Thread_initialise(ctx);
    Fs_initialise(ctx, Fs_Systems_registerLegacy);
    // mkdtemp replaces the six X characters in place, so the pattern has to be a writable string
    // and not a literal.
    std::string pattern = (std::filesystem::temp_directory_path() / "qzfsbench.XXXXXX").string();
    dir = mkdtemp(pattern.data());
    path = dir + "/data.bin";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before any benchmark opens it.
    std::ofstream(path, std::ios::binary) << std::string(size, 'x');
    Url_fromFilename(path.c_str(), &url, 0);
  }
  // The URL and the file systems are released while the context still exists; the scratch
  // directory goes last, when nothing has its file open.
  ~Fixture() {
    Url_destroy(url);
    Fs_finalise(ctx, Fs_Systems_registerLegacy);
    Pal_Thread_finalise(ctx);
    Pal_Mem_free(ctx);
    std::filesystem::remove_all(dir);
  }
  WenaxContext *ctx = nullptr;
  std::string dir, path;
  Url *url = nullptr;
};

void openClose(benchmark::State &state) {
  Fixture fx(1000);
  for (auto _ : state) {
    File *f = nullptr;
    File_open(fx.url, File_Flag_Read, &f, nullptr, fx.ctx);
    File_close(f);
  }
}

void openCloseConfined(benchmark::State &state) {
  Fixture fx(1000);
  // The URL below names only /data.bin, which is the scratch file only when taken relative to this
  // directory. The variable must therefore be set before the first open.
  setenv("WENAX_DIRECTORY", fx.dir.c_str(), 1);
  Url *url = Url_createFromUtf8("file://localhost/data.bin");
  for (auto _ : state) {
    File *f = nullptr;
    File_open(url, File_Flag_Read, &f, nullptr, fx.ctx);
    File_close(f);
  }
  Url_destroy(url);
  // The environment belongs to the whole process, so the variable is cleared for the benchmarks
  // that open their files by full path.
  unsetenv("WENAX_DIRECTORY");
}

void readWindows(benchmark::State &state) {
  Fixture fx(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    File *f = nullptr;
    File_open(fx.url, File_Flag_Read, &f, nullptr, fx.ctx);
    uint64_t total = 0;
    for (;;) {
      const uint8_t *w = nullptr;
      size_t got = 0;
      if (File_read(f, 4096, &w, &got) != 0) break;
      total += got;
      // Each window is handed back with its full length before the next read, the empty one at the
      // end of the file included. With full windows, 64 KiB takes 16 reads and then one that
      // returns 0 bytes.
      File_readDone(f, got);
      if (got == 0) break;
    }
    benchmark::DoNotOptimize(total);
    File_close(f);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void readAll(benchmark::State &state) {
  Fixture fx(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    File *f = nullptr;
    File_open(fx.url, File_Flag_Read, &f, nullptr, fx.ctx);
    const uint8_t *data = nullptr;
    uint32_t size = 0;
    File_readAll(f, &data, &size);
    uint64_t sum = 0;
    // Touching one byte in every 64 makes a mapped file's pages really load; without it, mapping
    // would look almost free beside reading. A 64 KiB file gives 1,024 additions.
    for (uint32_t i = 0; i < size; i += 64) sum += data[i];
    benchmark::DoNotOptimize(sum);
    File_close(f);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void typeFromExtension(benchmark::State &state) {
  const char16_t *names[] = {u"/docs/report.docx", u"/docs/sheet.xlsm", u"/docs/image.tiff", u"/docs/unknown.zz"};
  for (auto _ : state) {
    // One iteration looks up all four names, so the reported time is for four look-ups.
    for (const char16_t *n : names) benchmark::DoNotOptimize(File_getTypeFromFileExtension(n, nullptr));
  }
}

BENCHMARK(openClose);
BENCHMARK(openCloseConfined);
BENCHMARK(readWindows)->Arg(64 * 1024)->Arg(8 * 1024 * 1024);
// Both sides of the size at which whole-file reads switch from reading to mapping.
BENCHMARK(readAll)->Arg(64 * 1024)->Arg(512 * 1024)->Arg(2 * 1024 * 1024)->Arg(8 * 1024 * 1024);
BENCHMARK(typeFromExtension);

}  // namespace

BENCHMARK_MAIN();
