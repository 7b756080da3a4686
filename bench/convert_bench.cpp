// Whole conversions through the library API as a host makes them (load, layout, PDF export): every DOCX and
// TXT document of the corpus's doc and other folders in one process, the engine's start-up with and without
// the machine's fonts, eight documents at once on eight threads against one after another, and, when
// QZ_LONG_DOCX names one (bench/make_long_docx.py writes it), a long document with its cost per page.
//
// Each conversion reports its wall time, the CPU time of the whole process (the engine works on its own
// threads) and the peak of the engine heap; --no-system-fonts leaves the machine's font directories out.
// QZ_PARALLEL_DOC names one document for the eight-at-once case to convert eight times instead of the
// eight different documents below.
//
// The figures that the engine's parallel, start-up and style work is judged by come each with the figure
// measured before that work as a baseline_ counter beside it:
//  - eight_at_once: the speedup of eight different documents at once over one after another, with the
//    instructions retired in each way (the cost of contention, stable under a loaded machine), through the
//    bench's one library and through a library per thread;
//  - convert/examples/hello.docx: the single-thread conversion of the example document;
//  - installing_fonts: the instructions of installing the machine's font directories in a started engine,
//    second run onwards (the font catalogue kept between runs), with the host's FcFontList beside it, and
//    the read calls of a whole start-up and conversion of the example document;
//  - sections/N: a DOCX of N one-paragraph sections, each with its page settings, written at start; the
//    8000-section one reports the 32768-section one's time over its own (4.1 if the cost is linear).
// Instruction counts need the kernel's performance counters; where they are unavailable they read -1.
#include <benchmark/benchmark.h>
#include <fontconfig/fontconfig.h>
#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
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
// Eight documents of the corpus of different kinds, each converting in a few tenths of a second.
constexpr const char *kParallelDocuments[kAtOnce] = {
    "doc/poi--test-data_integration_stress011.docx",     "doc/poi--test-data_integration_stress018.docx",
    "sheet/poi--test-data_spreadsheet_58896.xlsx",       "sheet/poi--test-data_integration_stress002.xlsx",
    "slides/poi--test-data_slideshow_tika-2605.pptx",    "slides/poi--test-data_slideshow_bug60345_paperfigures.ppt",
    "hangul/hwpxlib--testFile_error_20230728_test.hwpx", "doc/poi--test-data_document_Bug53380_3.doc",
};
constexpr const char *kExampleDocument = QZ_EXAMPLES_DIR "/hello.docx";
constexpr int kLongSections = 32768;
constexpr int kShortSections = 8000;

// The figures measured before the per-thread heap caches, the font catalogue and the style sheet index.
constexpr double kBaselineSpeedup = 1.6;                // eight at once over one after another: 1.4 to 1.8
constexpr double kBaselineExampleMs = 6.5;              // examples/hello.docx, one conversion
constexpr double kBaselineInstallInstructions = 39.5e6;  // installing the machine's fonts (callgrind)
constexpr double kBaselineLongSectionsS = 14.9;         // the 32768-section DOCX

// The seconds of the last 32768-section conversion, for the 8000-section case's ratio.
double gLongSectionsSeconds = 0;

bool gSystemFonts = true;
std::vector<std::string> gFontDirectories;
std::string gOutputDirectory;
TaveloLib *gLibrary = nullptr;

// Instructions retired in user space by every thread of the process, counted from construction; -1 where
// the kernel's counters are unavailable. Threads started afterwards by a counted thread are counted with it.
class Instructions {
 public:
  Instructions() {
    std::error_code ec;
    for (const fs::directory_entry &task : fs::directory_iterator("/proc/self/task", ec)) {
      perf_event_attr attr{};
      attr.type = PERF_TYPE_HARDWARE;
      attr.size = sizeof(attr);
      attr.config = PERF_COUNT_HW_INSTRUCTIONS;
      attr.exclude_kernel = 1;
      attr.exclude_hv = 1;
      attr.inherit = 1;
      long fd = syscall(SYS_perf_event_open, &attr, std::atoi(task.path().filename().c_str()), -1, -1, 0);
      if (fd < 0) {
        failed_ = true;
        continue;
      }
      fds_.push_back(static_cast<int>(fd));
    }
  }
  ~Instructions() {
    for (int fd : fds_) close(fd);
  }
  Instructions(const Instructions &) = delete;
  Instructions &operator=(const Instructions &) = delete;
  double count() const {
    if (failed_ || fds_.empty()) return -1;
    uint64_t total = 0;
    for (int fd : fds_) {
      uint64_t value = 0;
      if (read(fd, &value, sizeof(value)) != static_cast<ssize_t>(sizeof(value))) return -1;
      total += value;
    }
    return static_cast<double>(total);
  }

 private:
  std::vector<int> fds_;
  bool failed_ = false;
};

// The read calls the process has made (read, pread, readv and kin), or -1.
double readCalls() {
  std::ifstream io("/proc/self/io");
  std::string key;
  double value = 0;
  while (io >> key >> value)
    if (key == "syscr:") return value;
  return -1;
}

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

// Eight conversions, one after another and then all at once on eight threads, each of its own document
// (or of the one QZ_PARALLEL_DOC names); the time reported is the one at once, the counters give both, their
// ratio beside the baseline's, and the instructions retired in each way. With perThread each thread
// converts through a library of its own, started before the timing, as a host with one engine per worker
// does; otherwise all eight share the bench's library.
void eightAtOnce(benchmark::State &state, const std::vector<std::string> &paths, bool perThread) {
  std::vector<TaveloLib *> libraries(kAtOnce, gLibrary);
  if (perThread) {
    for (TaveloLib *&lib : libraries) {
      if (long err = startLibrary(gSystemFonts, &lib); err != 0) {
        state.SkipWithError(("start-up failed with error " + std::to_string(err)).c_str());
        lib = nullptr;
      }
    }
  }
  auto stopLibraries = [&] {
    if (perThread)
      for (TaveloLib *lib : libraries)
        if (lib != nullptr) TaveloLib_destroy(lib);
  };
  if (std::find(libraries.begin(), libraries.end(), nullptr) != libraries.end()) {
    stopLibraries();
    return;
  }
  double serialTotal = 0, parallelTotal = 0, parallelCpu = 0, serialInstructions = 0, parallelInstructions = 0;
  for (auto _ : state) {
    int pages = 0;
    long err = 0;
    double start = wallSeconds();
    {
      Instructions counted;
      for (int i = 0; i < kAtOnce && err == 0; i++)
        err = convert(libraries[i], paths[i], outputFor(paths[i], i), &pages);
      serialInstructions += counted.count();
    }
    double serial = wallSeconds() - start;
    std::atomic<long> firstError{0};
    std::vector<std::thread> threads;
    double cpu = processCpuSeconds();
    Instructions counted;
    start = wallSeconds();
    for (int i = 0; i < kAtOnce; i++)
      threads.emplace_back([&, i] {
        int n = 0;
        long e = convert(libraries[i], paths[i], outputFor(paths[i], i), &n);
        long none = 0;
        if (e != 0) firstError.compare_exchange_strong(none, e);
      });
    for (std::thread &t : threads) t.join();
    double parallel = wallSeconds() - start;
    parallelInstructions += counted.count();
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
    state.counters["baseline_speedup"] = kBaselineSpeedup;
    // How many cores the conversions at once kept busy on average.
    state.counters["busy_cores"] = parallelCpu / parallelTotal;
    state.counters["one_after_another_Minstr"] = serialInstructions < 0 ? -1 : serialInstructions / n / 1e6;
    state.counters["at_once_Minstr"] = parallelInstructions < 0 ? -1 : parallelInstructions / n / 1e6;
  }
  stopLibraries();
}

// The example document's single-thread conversion, its time beside the baseline's.
void exampleDocument(benchmark::State &state) {
  int pages = 0;
  double wall = 0;
  for (auto _ : state) {
    double start = wallSeconds();
    long err = convert(gLibrary, kExampleDocument, outputFor(kExampleDocument, 0), &pages);
    wall += wallSeconds() - start;
    if (err != 0) {
      state.SkipWithError(("conversion failed with error " + std::to_string(err)).c_str());
      break;
    }
  }
  state.counters["pages"] = pages;
  state.counters["baseline_ms"] = kBaselineExampleMs;
  if (state.iterations() > 0) state.counters["ms"] = 1000.0 * wall / static_cast<double>(state.iterations());
}

// Installing the machine's font directories in a started engine, after one start-up and tear-down that
// leaves the font catalogue written; the host's FcFontList measured beside it, and the read calls of a
// start-up with the fonts, the example document's conversion and the tear-down.
void installingFonts(benchmark::State &state) {
  if (TaveloLib *warm = nullptr; startLibrary(true, &warm) == 0) TaveloLib_destroy(warm);
  double instructions = 0, listInstructions = 0, reads = 0;
  for (auto _ : state) {
    state.PauseTiming();
    TaveloLib *lib = nullptr;
    long err = TaveloLib_create(&lib, nullptr);
    if (err == 0) err = TaveloLib_setTempPath(lib, gOutputDirectory.c_str());
    state.ResumeTiming();
    {
      Instructions counted;
      for (size_t i = 0; err == 0 && i < gFontDirectories.size(); i++)
        err = TaveloLib_installFonts(lib, gFontDirectories[i].c_str());
      instructions = counted.count();
    }
    state.PauseTiming();
    if (lib != nullptr) TaveloLib_destroy(lib);
    if (err == 0) {
      Instructions counted;
      benchmark::DoNotOptimize(systemFontDirectories());
      listInstructions = counted.count();
      double before = readCalls();
      int pages = 0;
      err = startLibrary(true, &lib);
      if (err == 0) err = convert(lib, kExampleDocument, outputFor(kExampleDocument, 0), &pages);
      if (lib != nullptr) TaveloLib_destroy(lib);
      reads = before < 0 ? -1 : readCalls() - before;
    }
    state.ResumeTiming();
    if (err != 0) {
      state.SkipWithError(("start-up failed with error " + std::to_string(err)).c_str());
      break;
    }
  }
  state.counters["font_directories"] = static_cast<double>(gFontDirectories.size());
  state.counters["install_Minstr"] = instructions < 0 ? -1 : instructions / 1e6;
  state.counters["baseline_install_Minstr"] = kBaselineInstallInstructions / 1e6;
  state.counters["of_baseline"] = instructions < 0 ? -1 : instructions / kBaselineInstallInstructions;
  state.counters["fclist_Minstr"] = listInstructions < 0 ? -1 : listInstructions / 1e6;
  state.counters["example_read_calls"] = reads;
}

// Writes a DOCX of the given number of one-paragraph sections, each paragraph with its own page settings;
// false when libzip cannot.
bool writeSectionsDocument(const std::string &path, int sections) {
  static const char kContentTypes[] =
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
      R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
      R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
      R"(<Default Extension="xml" ContentType="application/xml"/>)"
      R"(<Override PartName="/word/document.xml" )"
      R"(ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>)";
  static const char kRelationships[] =
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
      R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
      R"(<Relationship Id="rId1" )"
      R"(Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" )"
      R"(Target="word/document.xml"/></Relationships>)";
  static const char kSection[] =
      R"(<w:sectPr><w:pgSz w:w="11906" w:h="16838"/><w:pgMar w:top="1440" w:right="1440" w:bottom="1440" )"
      R"(w:left="1440" w:header="708" w:footer="708" w:gutter="0"/></w:sectPr>)";
  std::string body =
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
      R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>)";
  for (int i = 1; i < sections; i++)
    body += std::string("<w:p><w:pPr>") + kSection + "</w:pPr><w:r><w:t>Section " + std::to_string(i) +
            "</w:t></w:r></w:p>";
  body += "<w:p><w:r><w:t>Section " + std::to_string(sections) + "</w:t></w:r></w:p>" + kSection +
          "</w:body></w:document>";
  int error = 0;
  zip_t *zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (zip == nullptr) return false;
  const std::pair<const char *, std::string> parts[] = {
      {"[Content_Types].xml", kContentTypes}, {"_rels/.rels", kRelationships}, {"word/document.xml", body}};
  std::vector<std::string> kept;  // libzip reads the buffers when the archive is closed
  kept.reserve(3);
  for (const auto &[name, bytes] : parts) {
    kept.push_back(bytes);
    zip_source_t *source = zip_source_buffer(zip, kept.back().data(), kept.back().size(), 0);
    if (source == nullptr || zip_file_add(zip, name, source, ZIP_FL_ENC_UTF_8) < 0) {
      if (source != nullptr) zip_source_free(source);
      zip_discard(zip);
      return false;
    }
  }
  return zip_close(zip) == 0;
}

// The many-section document: its conversion beside the baseline, and for the shorter one the ratio of the
// longer's time to its own.
void sectionsDocument(benchmark::State &state, int sections) {
  std::string path = gOutputDirectory + "/sections-" + std::to_string(sections) + ".docx";
  if (!writeSectionsDocument(path, sections)) {
    state.SkipWithError("the document could not be written");
    return;
  }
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
  std::remove(path.c_str());
  if (state.iterations() == 0) return;
  double seconds = wall / static_cast<double>(state.iterations());
  state.counters["pages"] = pages;
  state.counters["s"] = seconds;
  if (sections == kLongSections) {
    gLongSectionsSeconds = seconds;
    state.counters["baseline_s"] = kBaselineLongSectionsS;
  } else if (gLongSectionsSeconds > 0) {
    state.counters["longer_over_this"] = gLongSectionsSeconds / seconds;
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
  benchmark::RegisterBenchmark("convert/examples/hello.docx", exampleDocument)
      ->Unit(benchmark::kMillisecond)
      ->MeasureProcessCPUTime()
      ->UseRealTime()
      ->Iterations(20)
      ->Repetitions(kRepetitions)
      ->ReportAggregatesOnly(true);
  if (gSystemFonts && !gFontDirectories.empty())
    benchmark::RegisterBenchmark("installing_fonts", installingFonts)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(3)
        ->ReportAggregatesOnly(true);
  std::vector<std::string> parallelPaths;
  if (const char *parallel = std::getenv("QZ_PARALLEL_DOC"); parallel != nullptr) {
    parallelPaths.assign(kAtOnce, parallel);
  } else {
    for (const char *document : kParallelDocuments) parallelPaths.push_back((fs::path(QZ_CORPUS_DIR) / document).string());
  }
  std::string parallelName = std::getenv("QZ_PARALLEL_DOC") != nullptr
                                 ? "eight_at_once/" + fs::path(parallelPaths[0]).filename().string()
                                 : std::string("eight_at_once/eight_documents");
  for (bool perThread : {false, true})
    benchmark::RegisterBenchmark((parallelName + (perThread ? "/library_per_thread" : "")).c_str(), eightAtOnce,
                                 parallelPaths, perThread)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(1)
        ->Repetitions(3)
        ->ReportAggregatesOnly(true);
  // The longer first: the shorter's ratio needs its time.
  for (int sections : {kLongSections, kShortSections})
    benchmark::RegisterBenchmark(("sections/" + std::to_string(sections)).c_str(), sectionsDocument, sections)
        ->Unit(benchmark::kMillisecond)
        ->MeasureProcessCPUTime()
        ->UseRealTime()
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
