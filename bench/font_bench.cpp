// The font engine as start-up and layout drive it: installing every font directory of the system and
// measuring lines of text against a width limit.
#include <benchmark/benchmark.h>

#include "font_bench_engine.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "font/font_handle.h"
#include "font/font_local.h"
#include "font/font_measure.h"
#include "font/font_state.h"
#include "fs/filepath.h"
#include "fs/fss.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "properties/properties.h"
#include "properties/property_callbacks.h"
#include "text/uconv.h"
#include "url/url.h"

namespace {

struct Engine : FontBenchEngine {
  Engine() : FontBenchEngine(u"QZFontBench") {}
};

// Every directory below /usr/share/fonts that holds font files, and how many files they hold.
std::vector<std::string> fontDirectories(size_t *files) {
  std::set<std::string> dirs;
  *files = 0;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator("/usr/share/fonts", ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    std::string ext = it->path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ext != ".ttf" && ext != ".otf" && ext != ".ttc") continue;
    dirs.insert(it->path().parent_path().string());
    ++*files;
  }
  return {dirs.begin(), dirs.end()};
}

// Installs every font directory of the system into a freshly started engine; reports the time per file.
void BM_InstallSystemFonts(benchmark::State &state) {
  size_t files = 0;
  std::vector<std::string> dirs = fontDirectories(&files);
  for (auto _ : state) {
    state.PauseTiming();
    auto *engine = new Engine();
    state.ResumeTiming();
    for (const std::string &d : dirs) {
      Url *url = nullptr;
      Url_fromFilename(d.c_str(), &url, 0);
      Font_installFonts(engine->ctx, url);
      Url_destroy(url);
    }
    state.PauseTiming();
    delete engine;
    state.ResumeTiming();
  }
  state.counters["files"] = static_cast<double>(files);
  state.counters["ms_per_file"] = benchmark::Counter(static_cast<double>(files) * state.iterations() / 1000,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_InstallSystemFonts)->Unit(benchmark::kMillisecond)->Iterations(3);

// Measures paragraphs line by line as layout does: each call fits what it can within a six-inch line.
void BM_MeasureLines(benchmark::State &state) {
  Engine engine;
  const char *names[] = {"Arial"};
  Font_Handle *h = nullptr;
  if (Font_open(engine.ctx, names, nullptr, 1, 3, nullptr, &h) != 0) abort();
  std::u16string text;
  const std::u16string words[] = {u"engine ", u"measures ", u"every ", u"character ", u"that ", u"layout ",
                                  u"places, ", u"quickly. "};
  for (int i = 0; text.size() < 20000; i++) text += words[i % 8];
  int64_t measured = 0;
  for (auto _ : state) {
    for (size_t at = 0; at < text.size();) {
      int32_t fit = 0;
      Font_Box box{};
      Font_measureText(h, 11 << 16, Font_Flag_Kerning, nullptr, 6 << 16, text.data() + at,
                       static_cast<int32_t>(text.size() - at), 0, 0, &fit, &box);
      if (fit <= 0) fit = 1;
      at += static_cast<size_t>(fit);
      measured += fit;
    }
  }
  Font_close(h);
  state.counters["chars_per_second"] = benchmark::Counter(static_cast<double>(measured), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MeasureLines)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
