// Whole conversions through the library API as a host makes them (load, layout, PDF export): every DOCX and
// TXT document of the corpus's doc and other folders in one process, the engine's start-up with and without
// the machine's fonts, eight documents at once on eight threads against one after another, and, when
// QZ_LONG_DOCX names one (bench/make_long_docx.py writes it), a long document with its cost per page.
//
// Each conversion reports its wall time, the CPU time of the whole process (the engine works on its own
// threads) and the peak of the engine heap; --no-system-fonts leaves the machine's font directories out.
// QZ_PARALLEL_DOC names the document that the eight-at-once case converts (default below).
#include <benchmark/benchmark.h>
#include <fontconfig/fontconfig.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "api/tavelo.h"
#include "convert_road.h"
#include "pal/heap.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRepetitions = 5;
constexpr int kAtOnce = 8;
constexpr const char *kDefaultParallelDocument = "doc/poi--test-data_integration_stress018.docx";

bool gSystemFonts = true;
std::vector<std::string> gFontDirectories;
std::string gOutputDirectory;
TaveloLib *gLibrary = nullptr;

double processCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double wallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The directories of the fonts that the system's font configuration lists, in its order, as the host finds
// them.
std::vector<std::string> systemFontDirectories() {
  std::vector<std::string> out;
  FcPattern *pattern = FcPatternCreate();
  FcObjectSet *objects = FcObjectSetBuild(FC_FILE, static_cast<char *>(nullptr));
  FcFontSet *fonts = pattern != nullptr && objects != nullptr ? FcFontList(nullptr, pattern, objects) : nullptr;
  if (fonts != nullptr) {
    for (int i = 0; i < fonts->nfont; i++) {
      FcChar8 *file = nullptr;
      if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) != FcResultMatch || file == nullptr) continue;
      std::string name(reinterpret_cast<const char *>(file));
      size_t slash = name.rfind('/');
      if (slash == std::string::npos) continue;
      std::string directory = slash == 0 ? "/" : name.substr(0, slash);
      if (std::find(out.begin(), out.end(), directory) == out.end()) out.push_back(directory);
    }
    FcFontSetDestroy(fonts);
  }
  if (objects != nullptr) FcObjectSetDestroy(objects);
  if (pattern != nullptr) FcPatternDestroy(pattern);
  return out;
}

long startLibrary(bool systemFonts, TaveloLib **out) {
  *out = nullptr;
  TaveloLib *lib = nullptr;
  long err = TaveloLib_create(&lib, nullptr);
  if (err != 0) return err;
  err = TaveloLib_setTempPath(lib, gOutputDirectory.c_str());
  if (systemFonts)
    for (size_t i = 0; err == 0 && i < gFontDirectories.size(); i++)
      err = TaveloLib_installFonts(lib, gFontDirectories[i].c_str());
  if (err != 0) {
    TaveloLib_destroy(lib);
    return err;
  }
  *out = lib;
  return 0;
}

// Loads the document, waits for its layout and exports it as PDF, which is removed again; 0 or the first
// error, with the page count.
long convert(TaveloLib *lib, const std::string &input, const std::string &output, int *pages) {
  long err = bench_road::convert(lib, input, output, pages);
  std::remove(output.c_str());
  return err;
}

std::string outputFor(const std::string &input, int slot) {
  return gOutputDirectory + "/" + std::to_string(slot) + "-" + fs::path(input).filename().string() + ".pdf";
}

// One conversion per iteration, timed by wall clock and process CPU, with the heap's peak over it.
void convertDocument(benchmark::State &state, const std::string &path) {
  int pages = 0;
  double peak = 0;
  for (auto _ : state) {
    Heap_resetPeakAlloc();
    uint64_t before = Heap_getAllocCount();
    long err = convert(gLibrary, path, outputFor(path, 0), &pages);
    if (err != 0) {
      state.SkipWithError(("conversion failed with error " + std::to_string(err)).c_str());
      break;
    }
    peak = std::max(peak, static_cast<double>(Heap_getPeakAlloc() - before));
  }
  state.counters["pages"] = pages;
  state.counters["peak_MiB"] = peak / (1024.0 * 1024.0);
}

// The engine's start-up to the point where it can take a document, with the machine's fonts or without.
void startUp(benchmark::State &state) {
  bool fonts = state.range(0) != 0;
  for (auto _ : state) {
    TaveloLib *lib = nullptr;
    long err = startLibrary(fonts, &lib);
    state.PauseTiming();
    TaveloLib_destroy(lib);
    state.ResumeTiming();
    if (err != 0) {
      state.SkipWithError(("start-up failed with error " + std::to_string(err)).c_str());
      break;
    }
  }
  state.counters["font_directories"] = fonts ? static_cast<double>(gFontDirectories.size()) : 0;
}

// Eight conversions of one document, one after another and then all at once on eight threads; the time
// reported is the one at once, the counters give both and their ratio.
void eightAtOnce(benchmark::State &state, const std::string &path) {
  double serialTotal = 0, parallelTotal = 0, parallelCpu = 0;
  for (auto _ : state) {
    int pages = 0;
    double start = wallSeconds();
    long err = 0;
    for (int i = 0; i < kAtOnce && err == 0; i++) err = convert(gLibrary, path, outputFor(path, i), &pages);
    double serial = wallSeconds() - start;
    std::atomic<long> firstError{0};
    std::vector<std::thread> threads;
    double cpu = processCpuSeconds();
    start = wallSeconds();
    for (int i = 0; i < kAtOnce; i++)
      threads.emplace_back([&, i] {
        int n = 0;
        long e = convert(gLibrary, path, outputFor(path, i), &n);
        long none = 0;
        if (e != 0) firstError.compare_exchange_strong(none, e);
      });
    for (std::thread &t : threads) t.join();
    double parallel = wallSeconds() - start;
    cpu = processCpuSeconds() - cpu;
    if (err == 0) err = firstError;
    if (err != 0) {
      state.SkipWithError(("conversion failed with error " + std::to_string(err)).c_str());
      break;
    }
    state.SetIterationTime(parallel);
    serialTotal += serial;
    parallelTotal += parallel;
    parallelCpu += cpu;
  }
  auto n = static_cast<double>(state.iterations());
  if (n > 0 && parallelTotal > 0) {
    state.counters["one_after_another_s"] = serialTotal / n;
    state.counters["at_once_s"] = parallelTotal / n;
    state.counters["speedup"] = serialTotal / parallelTotal;
    // How many cores the conversions at once kept busy on average.
    state.counters["busy_cores"] = parallelCpu / parallelTotal;
  }
}

// The long document: its conversion and the share of each page in it.
void longDocument(benchmark::State &state, const std::string &path) {
  int pages = 0;
  double wall = 0;
  for (auto _ : state) {
    double start = wallSeconds();
    long err = convert(gLibrary, path, outputFor(path, 0), &pages);
    wall += wallSeconds() - start;
    if (err != 0) {
      state.SkipWithError(("conversion failed with error " + std::to_string(err)).c_str());
      break;
    }
  }
  state.counters["pages"] = pages;
  if (pages > 0 && state.iterations() > 0)
    state.counters["ms_per_page"] = 1000.0 * wall / static_cast<double>(state.iterations()) / pages;
}

bool wanted(const fs::path &path) {
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext == ".docx" || ext == ".txt";
}

std::vector<std::string> corpusDocuments() {
  std::vector<std::string> out;
  for (const char *folder : {"doc", "other"}) {
    fs::path root = fs::path(QZ_CORPUS_DIR) / folder;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
      if (it->is_regular_file(ec) && wanted(it->path())) out.push_back(it->path().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::string makeOutputDirectory() {
  // Export into memory where the system has a memory file system for it.
  std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : fs::temp_directory_path().string();
  std::string pattern = base + "/qz-convert-bench-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  return mkdtemp(name.data()) != nullptr ? std::string(name.data()) : std::string();
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<char *> args;
  for (int i = 0; i < argc; i++) {
    if (std::strcmp(argv[i], "--no-system-fonts") == 0) {
      gSystemFonts = false;
    } else {
      args.push_back(argv[i]);
    }
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;

  gOutputDirectory = makeOutputDirectory();
  if (gOutputDirectory.empty()) {
    std::fprintf(stderr, "convert_bench: no directory for the PDF files\n");
    return 1;
  }
  TaveloLib_setLocale("en-gb");
  gFontDirectories = systemFontDirectories();
  if (long err = startLibrary(gSystemFonts, &gLibrary); err != 0) {
    std::fprintf(stderr, "convert_bench: the library did not start (error %ld)\n", err);
    return 1;
  }

  benchmark::RegisterBenchmark("startup/system_fonts", startUp)
      ->Arg(0)
      ->Arg(1)
      ->Unit(benchmark::kMillisecond)
      ->MeasureProcessCPUTime()
      ->UseRealTime()
      ->Repetitions(kRepetitions)
      ->ReportAggregatesOnly(true);
  for (const std::string &path : corpusDocuments()) {
    std::string name = "convert/" + fs::relative(path, QZ_CORPUS_DIR).string();
    benchmark::RegisterBenchmark(name.c_str(), convertDocument, path)
        ->Unit(benchmark::kMillisecond)
        ->MeasureProcessCPUTime()
        ->UseRealTime()
        ->Iterations(1)
        ->Repetitions(kRepetitions)
        ->ReportAggregatesOnly(true);
  }
  const char *parallel = std::getenv("QZ_PARALLEL_DOC");
  std::string parallelPath = parallel != nullptr ? parallel : (fs::path(QZ_CORPUS_DIR) / kDefaultParallelDocument).string();
  benchmark::RegisterBenchmark(("eight_at_once/" + fs::path(parallelPath).filename().string()).c_str(), eightAtOnce,
                               parallelPath)
      ->Unit(benchmark::kMillisecond)
      ->UseManualTime()
      ->Iterations(1)
      ->Repetitions(3)
      ->ReportAggregatesOnly(true);
  if (const char *longDocx = std::getenv("QZ_LONG_DOCX"); longDocx != nullptr) {
    benchmark::RegisterBenchmark(("long_document/" + fs::path(longDocx).filename().string()).c_str(), longDocument,
                                 std::string(longDocx))
        ->Unit(benchmark::kMillisecond)
        ->MeasureProcessCPUTime()
        ->UseRealTime()
        ->Iterations(1)
        ->Repetitions(3)
        ->ReportAggregatesOnly(true);
  }

  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  TaveloLib_destroy(gLibrary);
  std::error_code ec;
  fs::remove_all(gOutputDirectory, ec);
  return 0;
}
