// XLS workbooks through the library API: text-mode loads (the sheets built into compact tables, each cell
// formatted and exported as text, the layout waited for) of the corpus's conditional-formatting samples and
// of its 3,563-style workbook, beside an independent reader (python3-xlrd with its formatting information)
// opening the same file and reading every cell of every sheet. The reader times itself inside its process,
// so its interpreter's start-up is not counted; the counter gives the load over the reader's time. The reader
// runs with the system interpreter, where the Debian package is installed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "convert_road.h"

namespace {

std::string gDirectory;
TaveloLib *gLib = nullptr;

std::string corpus(const char *name) { return std::string(QZ_CORPUS_DIR) + "/sheet/" + name; }

constexpr const char *kReader =
    "import sys, time, xlrd\n"
    "start = time.perf_counter()\n"
    "book = xlrd.open_workbook(sys.argv[1], formatting_info=True)\n"
    "for sheet in book.sheets():\n"
    "    for r in range(sheet.nrows):\n"
    "        for c in range(sheet.ncols):\n"
    "            cell = sheet.cell(r, c)\n"
    "            book.xf_list[cell.xf_index]\n"
    "print(time.perf_counter() - start)\n";

// The reader's own time for the file in seconds, or a negative value when it cannot run.
double readerSeconds(const std::string &path) {
  std::string script = gDirectory + "/read_xls.py";
  if (FILE *f = std::fopen(script.c_str(), "w")) {
    std::fputs(kReader, f);
    std::fclose(f);
  } else {
    return -1;
  }
  std::string command = "/usr/bin/python3 '" + script + "' '" + path + "' 2>/dev/null";
  FILE *pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  double seconds = -1;
  if (std::fscanf(pipe, "%lf", &seconds) != 1) seconds = -1;
  return pclose(pipe) == 0 ? seconds : -1;
}

void textLoad(benchmark::State &state, const std::string &path) {
  double ours = 0, oursCpu = 0, reader = 0;
  for (auto _ : state) {
    if (!bench_road::timeTextLoad(state, gLib, path, &ours, &oursCpu)) return;
    double theirs = readerSeconds(path);
    if (theirs < 0) {
      state.SkipWithError("python3-xlrd could not read the file");
      return;
    }
    reader += theirs;
  }
  auto n = static_cast<double>(state.iterations());
  state.counters["load_s"] = ours / n;
  // The CPU time of every thread of the load, beside its wall time.
  state.counters["load_cpu_s"] = oursCpu / n;
  state.counters["xlrd_s"] = reader / n;
  if (reader > 0) state.counters["over_xlrd"] = ours / reader;
}

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (!bench_road::startLibrary("xls", &gDirectory, &gLib)) return 1;
  // Nine repetitions: a median of three rests on two loads beside the first after the library's start (which
  // sets up fonts and its first large read buffer), and the reader's own time swings by half from one run to
  // the next.
  constexpr int kRepetitions = 9;
  bench_road::registerConversion("TextLoad/ConditionalFormattingSamples", textLoad,
                                 corpus("poi--test-data_spreadsheet_ConditionalFormattingSamples.xls"), kRepetitions);
  bench_road::registerConversion("TextLoad/styles-3563", textLoad, corpus("poi--test-data_spreadsheet_styles-3563.xls"),
                                 kRepetitions);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  bench_road::stopLibrary(gDirectory, gLib);
  return 0;
}
