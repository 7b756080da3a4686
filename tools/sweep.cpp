// Opens files as documents the way the engine opens them today and prints one line per file:
//   qz_sweep [--convert] [--fonts DIRS] [--passwords TSV] [--time-limit SECONDS] [--memory-limit MB] FILE...
// A line reads "<ms>\t<file>\t<MIME type>\t<container>\t<recognition error>\t<read error>"; errors are the
// readers' answers, not faults. With --convert each file goes the whole road of qzconvert instead
// (recognition, load, layout, PDF export; fonts from the ":"-separated directories) and a line reads
// "<ms>\t<file>\t<type>\t<outcome>\t<pages>\t<load error>\t<engine code>\t<export error>\t<PDF bytes>", the
// outcome "converted" or the step that refused it. A file that runs past the time limit, or makes the
// process grow past the memory limit, ends the process with status 3 and a "LIMIT" line on standard error.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "exercise/exercise.h"
#include "fs/file.h"
#include "fs/filepath.h"
#include "url/url.h"

namespace {

std::atomic<const char *> gCurrent{nullptr};
std::atomic<int64_t> gStartedMs{0};

int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The resident size of this process in MB, from /proc.
long residentMb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  if (!(statm >> pages >> resident)) return 0;
  return resident * (sysconf(_SC_PAGESIZE) / 1024) / 1024;
}

// Watches the file being opened; the process ends as soon as one limit is passed.
void watch(long seconds, long megabytes) {
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const char *file = gCurrent.load();
    if (file == nullptr) continue;
    int64_t elapsed = nowMs() - gStartedMs.load();
    long resident = residentMb();
    if (seconds > 0 && elapsed > seconds * 1000) {
      std::fprintf(stderr, "LIMIT time %lds\t%s\n", seconds, file);
      std::_Exit(3);
    }
    if (megabytes > 0 && resident > megabytes) {
      std::fprintf(stderr, "LIMIT memory %ld MB\t%s\n", resident, file);
      std::_Exit(3);
    }
  }
}

// Every password of the list (a header line, then "path<TAB>password" lines).
std::vector<std::string> readPasswords(const char *path) {
  std::vector<std::string> out;
  std::ifstream in(path);
  std::string line;
  bool header = true;
  while (std::getline(in, line)) {
    if (header) {
      header = false;
      continue;
    }
    size_t tab = line.find('\t');
    if (tab != std::string::npos) out.push_back(line.substr(tab + 1));
  }
  return out;
}

int usage() {
  std::fprintf(stderr,
               "usage: qz_sweep [--convert | --doc-text] [--fonts DIRS] [--passwords TSV] [--time-limit SECONDS] "
               "[--memory-limit MB] FILE...\n");
  return 2;
}

// The step of the road that refused the file, or "converted".
const char *outcomeOf(const QzExercise_Conversion &c) {
  if (c.startError != 0) return "refused-start";
  if (c.loadError != 0) return "refused-load";
  if (c.exportError != 0 || c.exportState != 0) return "refused-export";
  return "converted";
}

// The main text of each Word document as the DOC reader reads it; the reader's error, if any, on standard
// error.
int printDocTexts(WenaxContext *ctx, const std::vector<const char *> &files) {
  for (const char *path : files) {
    gStartedMs = nowMs();
    gCurrent = path;
    std::string text;
    Url *url = nullptr;
    File *file = nullptr;
    uint32_t granted = 0;
    long err = Url_fromFilename(path, &url, 0);
    if (err == 0) err = File_open(url, File_Flag_Read, &file, &granted, ctx);
    if (err == 0) err = QzExercise_wordDocument(ctx, file, &text);
    File_close(file);
    Url_destroy(url);
    gCurrent = nullptr;
    if (err != 0) std::fprintf(stderr, "error %ld\t%s\n", err, path);
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<std::string> passwords;
  long seconds = 60, megabytes = 4096;
  std::vector<const char *> files;
  bool convert = false;
  bool docText = false;
  const char *fonts = "";
  for (int i = 1; i < argc; ++i) {
    bool hasValue = i + 1 < argc;
    if (std::strcmp(argv[i], "--convert") == 0) {
      convert = true;
    } else if (std::strcmp(argv[i], "--doc-text") == 0) {
      docText = true;
    } else if (std::strcmp(argv[i], "--fonts") == 0 && hasValue) {
      fonts = argv[++i];
    } else if (std::strcmp(argv[i], "--passwords") == 0 && hasValue) {
      passwords = readPasswords(argv[++i]);
    } else if (std::strcmp(argv[i], "--time-limit") == 0 && hasValue) {
      seconds = std::atol(argv[++i]);
    } else if (std::strcmp(argv[i], "--memory-limit") == 0 && hasValue) {
      megabytes = std::atol(argv[++i]);
    } else if (argv[i][0] == '-') {
      return usage();
    } else {
      files.push_back(argv[i]);
    }
  }
  if (files.empty()) return usage();
  if (convert) {
    // The library brings up its own engine: the readers' engine is not started beside it.
    std::thread(watch, seconds, megabytes).detach();
    TaveloLib *lib = QzExercise_library(fonts);
    if (lib == nullptr) {
      std::fprintf(stderr, "the library did not start\n");
      return 1;
    }
    for (const char *file : files) {
      gStartedMs = nowMs();
      gCurrent = file;
      QzExercise_Conversion c;
      long err = QzExercise_convert(lib, file, passwords, &c);
      int64_t elapsed = nowMs() - gStartedMs.load();
      gCurrent = nullptr;
      if (err != 0) {
        std::fprintf(stderr, "the road could not be run (error %ld)\t%s\n", err, file);
        return 1;
      }
      std::printf("%lld\t%s\t%s\t%s\t%d\t%d\t%d\t%ld\t%ld\n", static_cast<long long>(elapsed), file, c.type.c_str(),
                  outcomeOf(c), c.pages, c.loadError, c.engineCode, c.exportError != 0 ? c.exportError : c.exportState,
                  c.pdfBytes);
      std::fflush(stdout);
    }
    return 0;
  }
  WenaxContext *ctx = QzExercise_engine();
  if (ctx == nullptr) {
    std::fprintf(stderr, "the engine did not start\n");
    return 1;
  }
  std::thread(watch, seconds, megabytes).detach();
  if (docText) return printDocTexts(ctx, files);
  for (const char *file : files) {
    gStartedMs = nowMs();
    gCurrent = file;
    QzExercise_Report report;
    long err = QzExercise_document(ctx, file, passwords, &report);
    int64_t elapsed = nowMs() - gStartedMs.load();
    gCurrent = nullptr;
    std::printf("%lld\t%s\t%s\t%s\t%ld\t%ld\n", static_cast<long long>(elapsed), file,
                report.agent.empty() ? "-" : report.agent.c_str(),
                report.container.empty() ? "-" : report.container.c_str(), report.recognitionError,
                err != 0 ? err : report.readError);
    std::fflush(stdout);
  }
  return 0;
}
