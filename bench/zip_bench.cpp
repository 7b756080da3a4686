// Reading ZIP packages of the document corpus: every member of a package inflated and checked, in bytes of
// output a second, and opening a package with a lookup of each of its members by name. The corpus sweep and
// the refusal of a truncated package time libzip beside the engine in the same run on the same files.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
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

// The `count` largest packages of the corpus, largest first: files that begin with a local file header and
// that libzip opens (the corpus holds broken ones too).
std::vector<std::string> largestPackages(size_t count) {
  std::vector<std::pair<uintmax_t, std::string>> found;
  std::error_code ec;
  for (const auto &e : std::filesystem::recursive_directory_iterator(QZ_CORPUS_DIR, ec)) {
    if (!e.is_regular_file(ec)) continue;
    std::ifstream in(e.path(), std::ios::binary);
    char sig[4] = {};
    if (!in.read(sig, 4) || std::string(sig, 4) != std::string("PK\x03\x04", 4)) continue;
    found.emplace_back(e.file_size(ec), e.path().string());
  }
  std::sort(found.begin(), found.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
  std::vector<std::string> paths;
  for (size_t i = 0; i < found.size() && paths.size() < count; ++i) {
    int err = 0;
    zip_t *z = zip_open(found[i].second.c_str(), ZIP_RDONLY, &err);
    if (z == nullptr) continue;
    zip_discard(z);
    paths.push_back(found[i].second);
  }
  return paths;
}

// Every member of the package read through the engine, by name in directory order as importers do; false
// when the package does not open.
bool engineReadAll(Fixture &fx, const std::string &path, std::vector<unsigned char> &buffer, int64_t *bytes) {
  File *f = fx.open(path);
  Zip_File *zf = nullptr;
  if (f == nullptr || Zip_File_open(fx.ctx, f, &zf) != 0) {
    File_close(f);
    return false;
  }
  for (const std::u16string &name : memberNames(zf)) {
    Zip_Zipped_File *m = nullptr;
    if (Zip_Zipped_File_open(zf, name.c_str(), &m) != 0) continue;
    size_t got = 0;
    while (Zip_Zipped_File_read(m, buffer.data(), buffer.size(), &got) == 0 && got != 0) *bytes += int64_t(got);
    Zip_Zipped_File_close(m);
  }
  Zip_File_close(zf);
  File_close(f);
  return true;
}

// The same through libzip: every member by index, read to its end (which checks its CRC).
bool libzipReadAll(const std::string &path, std::vector<unsigned char> &buffer, int64_t *bytes) {
  int err = 0;
  zip_t *z = zip_open(path.c_str(), ZIP_RDONLY, &err);
  if (z == nullptr) return false;
  zip_int64_t n = zip_get_num_entries(z, 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    zip_file_t *m = zip_fopen_index(z, zip_uint64_t(i), 0);
    if (m == nullptr) continue;
    zip_int64_t got;
    while ((got = zip_fread(m, buffer.data(), buffer.size())) > 0) *bytes += got;
    zip_fclose(m);
  }
  zip_discard(z);
  return true;
}

// Each timed run follows an untimed one of the same work, so that both readers find the files in the page
// cache and the allocators warm.
double secondsOf(auto &&fn) {
  fn();
  auto start = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The thirty largest packages of the corpus, every member inflated, the engine and libzip in turn.
void corpusBesideLibzip(benchmark::State &state) {
  Fixture fx;
  std::vector<std::string> paths = largestPackages(30);
  if (paths.size() < 30) {
    state.SkipWithError("corpus not found");
    return;
  }
  std::vector<unsigned char> buffer(64 * 1024);
  double ours = 0, peer = 0;
  int64_t oursBytes = 0, peerBytes = 0;
  for (auto _ : state) {
    std::string failed;
    int64_t b1 = 0, b2 = 0;
    double t = secondsOf([&] {
      b1 = 0;
      for (const std::string &p : paths)
        if (!engineReadAll(fx, p, buffer, &b1)) failed = "the engine refused " + p;
    });
    double l = secondsOf([&] {
      b2 = 0;
      for (const std::string &p : paths)
        if (!libzipReadAll(p, buffer, &b2)) failed = "libzip refused " + p;
    });
    if (!failed.empty()) {
      state.SkipWithError(failed.c_str());
      return;
    }
    state.SetIterationTime(t);
    ours += t;
    peer += l;
    oursBytes += b1;
    peerBytes += b2;
  }
  state.SetBytesProcessed(oursBytes);
  state.SetLabel("30 largest packages");
  state.counters["libzip_ms"] = benchmark::Counter(peer * 1e3, benchmark::Counter::kAvgIterations);
  state.counters["x_libzip"] = peer > 0 ? ours / peer : 0;
  // The two must have read the same bytes for the ratio to mean anything.
  state.counters["same_bytes"] = oursBytes == peerBytes ? 1 : 0;
}

// The largest package cut short in its central directory, so that no end record is left: the time to refuse
// it, a hundred opens a round (the time shown is of the hundred; the counters are per open).
void truncatedBesideLibzip(benchmark::State &state) {
  Fixture fx;
  std::vector<std::string> paths = largestPackages(1);
  if (paths.empty()) {
    state.SkipWithError("corpus not found");
    return;
  }
  std::ifstream in(paths[0], std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  bytes.resize(bytes.size() - 200);
  std::string cut = (std::filesystem::temp_directory_path() / ("qzzipbench-" + std::to_string(getpid()) + ".zip"))
                        .string();
  std::ofstream(cut, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
  constexpr int kOpens = 100;
  double ours = 0, peer = 0;
  bool refused = true;
  for (auto _ : state) {
    double t = secondsOf([&] {
      for (int i = 0; i < kOpens; ++i) {
        File *f = fx.open(cut);
        Zip_File *zf = nullptr;
        if (Zip_File_open(fx.ctx, f, &zf) == 0) {
          refused = false;
          Zip_File_close(zf);
        }
        File_close(f);
      }
    });
    double l = secondsOf([&] {
      for (int i = 0; i < kOpens; ++i) {
        int err = 0;
        zip_t *z = zip_open(cut.c_str(), ZIP_RDONLY, &err);
        if (z != nullptr) {
          refused = false;
          zip_discard(z);
        }
      }
    });
    state.SetIterationTime(t);
    ours += t / kOpens;
    peer += l / kOpens;
  }
  std::remove(cut.c_str());
  if (!refused) state.SkipWithError("the truncated package opened");
  state.counters["ours_us"] = benchmark::Counter(ours * 1e6, benchmark::Counter::kAvgIterations);
  state.counters["libzip_us"] = benchmark::Counter(peer * 1e6, benchmark::Counter::kAvgIterations);
  state.counters["x_libzip"] = peer > 0 ? ours / peer : 0;
}

}  // namespace

BENCHMARK(corpusBesideLibzip)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(truncatedBesideLibzip)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(readEveryMember)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(openAndLookUpEveryMember)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
