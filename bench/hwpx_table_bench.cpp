// HWPX tables: a generated package whose one section holds a table of 2,000 or 20,000 cells (rows of ten),
// imported into a fresh document and converted to PDF through the library API as a host converts it (load,
// layout, export), each beside expat parsing the same section part with empty handlers. At 20,000 cells the
// import should stay within eight times expat's time, and both should stay within twelve times their
// 2,000-cell run.
#include <benchmark/benchmark.h>
#include <expat.h>
#include <zlib.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "api/tavelo.h"
#include "convert_road.h"
#include "edr/cde.h"
#include "edr/edr.h"
#include "edr/style.h"
#include "fs/file.h"
#include "fs/filepath.h"
#include "fs/fss.h"
#include "hangul/hwpx.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "url/url.h"

namespace {

const std::string kMaker = Owpml_MakerUriPrefix;

std::string section(int cells) {
  std::string s = "<hs:sec xmlns:hs=\"" + kMaker + "/hwpml/2011/section\" xmlns:hp=\"" + kMaker +
                  "/hwpml/2011/paragraph\"><hp:p paraPrIDRef=\"0\"><hp:run charPrIDRef=\"0\"><hp:tbl rowCnt=\"" +
                  std::to_string(cells / 10) +
                  "\" colCnt=\"10\" cellSpacing=\"0\" borderFillIDRef=\"1\"><hp:sz width=\"42520\" height=\"0\"/>"
                  "<hp:pos treatAsChar=\"0\" horzAlign=\"LEFT\"/>";
  for (int i = 0; i < cells; i++) {
    if (i % 10 == 0) s += "<hp:tr>";
    s += "<hp:tc borderFillIDRef=\"1\"><hp:subList vertAlign=\"CENTER\"><hp:p paraPrIDRef=\"0\"><hp:run "
         "charPrIDRef=\"0\"><hp:t>cell " +
         std::to_string(i) + "</hp:t></hp:run></hp:p></hp:subList><hp:cellAddr colAddr=\"" + std::to_string(i % 10) +
         "\" rowAddr=\"" + std::to_string(i / 10) +
         "\"/><hp:cellSpan colSpan=\"1\" rowSpan=\"1\"/><hp:cellSz width=\"4252\" height=\"1000\"/><hp:cellMargin "
         "left=\"510\" right=\"510\" top=\"141\" bottom=\"141\"/></hp:tc>";
    if (i % 10 == 9) s += "</hp:tr>";
  }
  return s + "</hp:tbl></hp:run></hp:p></hs:sec>";
}

std::string header() {
  return "<hh:head xmlns:hh=\"" + kMaker + "/hwpml/2011/head\" xmlns:hc=\"" + kMaker +
         "/hwpml/2011/core\"><hh:refList><hh:fontfaces itemCnt=\"1\"><hh:fontface lang=\"HANGUL\" fontCnt=\"1\">"
         "<hh:font id=\"0\" face=\"F\"/></hh:fontface></hh:fontfaces><hh:borderFills itemCnt=\"1\"><hh:borderFill "
         "id=\"1\"><hh:leftBorder type=\"SOLID\" width=\"0.12 mm\" color=\"#000000\"/></hh:borderFill>"
         "</hh:borderFills><hh:charProperties itemCnt=\"1\"><hh:charPr id=\"0\" height=\"1000\"/></hh:charProperties>"
         "<hh:paraProperties itemCnt=\"1\"><hh:paraPr id=\"0\"/></hh:paraProperties></hh:refList></hh:head>";
}

void put(std::string &out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; i++) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A ZIP archive of stored members.
std::string zipOf(const std::vector<std::pair<std::string, std::string>> &members) {
  std::string out, central;
  for (const auto &[name, data] : members) {
    uint32_t offset = static_cast<uint32_t>(out.size());
    uint32_t crc =
        static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef *>(data.data()), static_cast<uInt>(data.size())));
    auto size = static_cast<uint32_t>(data.size());
    auto nameSize = static_cast<uint32_t>(name.size());
    put(out, 0x04034b50, 4), put(out, 20, 2), put(out, 0, 2), put(out, 0, 2), put(out, 0, 4), put(out, crc, 4);
    put(out, size, 4), put(out, size, 4), put(out, nameSize, 2), put(out, 0, 2);
    out += name + data;
    put(central, 0x02014b50, 4), put(central, 20, 2), put(central, 20, 2), put(central, 0, 2), put(central, 0, 2);
    put(central, 0, 4), put(central, crc, 4), put(central, size, 4), put(central, size, 4);
    put(central, nameSize, 2), put(central, 0, 2), put(central, 0, 2), put(central, 0, 2), put(central, 0, 2);
    put(central, 0, 4), put(central, offset, 4);
    central += name;
  }
  uint32_t at = static_cast<uint32_t>(out.size());
  out += central;
  put(out, 0x06054b50, 4), put(out, 0, 2), put(out, 0, 2), put(out, static_cast<uint32_t>(members.size()), 2);
  put(out, static_cast<uint32_t>(members.size()), 2), put(out, static_cast<uint32_t>(central.size()), 4),
      put(out, at, 4);
  put(out, 0, 2);
  return out;
}

std::string package(const std::string &sectionPart) {
  return zipOf({{"mimetype", "application/hwp+zip"},
                {"META-INF/container.xml",
                 "<ocf:container xmlns:ocf=\"urn:oasis:names:tc:opendocument:xmlns:container\"><ocf:rootfiles>"
                 "<ocf:rootfile full-path=\"Contents/content.hpf\" media-type=\"application/hwpml-package+xml\"/>"
                 "</ocf:rootfiles></ocf:container>"},
                {"version.xml", "<hv:HCFVersion xmlns:hv=\"" + kMaker +
                                    "/hwpml/2011/version\" major=\"5\" minor=\"1\" micro=\"1\" appVersion=\"bench\"/>"},
                {"settings.xml", "<ha:HWPApplicationSetting xmlns:ha=\"" + kMaker + "/hwpml/2011/app\"/>"},
                {"Contents/content.hpf",
                 "<opf:package xmlns:opf=\"http://www.idpf.org/2007/opf/\"><opf:manifest><opf:item id=\"header\" "
                 "href=\"Contents/header.xml\" media-type=\"application/xml\"/><opf:item id=\"section0\" "
                 "href=\"Contents/section0.xml\" media-type=\"application/xml\"/></opf:manifest><opf:spine>"
                 "<opf:itemref idref=\"header\"/><opf:itemref idref=\"section0\"/></opf:spine></opf:package>"},
                {"Contents/header.xml", header()},
                {"Contents/section0.xml", sectionPart}});
}

struct Engine {
  WenaxContext *ctx = nullptr;
  Cde_State *loader = nullptr;
  Edr_StyleDefaults *defaults = nullptr;
  Engine() {
    ctx = Wenax_newContext();
    Pal_Thread_initialise(ctx);
    Fs_initialise(ctx, Fs_Systems_registerLegacy);
    loader = static_cast<Cde_State *>(Pal_Mem_calloc(1, sizeof(Cde_State)));
    defaults = static_cast<Edr_StyleDefaults *>(Pal_Mem_calloc(1, sizeof(Edr_StyleDefaults)));
    loader->styleDefaults = defaults;
    ctx->loader = loader;
    Edr_Style_initialise(ctx, defaults);
  }
};

Engine &engine() {
  static Engine *e = new Engine;
  return *e;
}

// The generated package of the cells, written where the library's temporary files go.
std::string writePackage(const std::string &directory, int cells) {
  std::string path = directory + "/qz_hwpx_table_" + std::to_string(cells) + ".hwpx";
  FILE *f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return {};
  std::string bytes = package(section(cells));
  bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && written ? path : std::string{};
}

void XMLCALL noStart(void *, const XML_Char *, const XML_Char **) {}
void XMLCALL noEnd(void *, const XML_Char *) {}
void XMLCALL noText(void *, const XML_Char *, int) {}

// Expat over the section part with empty handlers, in the blocks the import reads.
void expatParse(const std::string &part) {
  XML_Parser p = XML_ParserCreate(nullptr);
  XML_SetElementHandler(p, noStart, noEnd);
  XML_SetCharacterDataHandler(p, noText);
  // The import reads its parts in blocks of 1,024 bytes.
  for (size_t at = 0; at < part.size(); at += 1024) {
    size_t n = std::min<size_t>(1024, part.size() - at);
    XML_Parse(p, part.data() + at, static_cast<int>(n), at + n == part.size());
  }
  XML_ParserFree(p);
}

double expatSeconds(const std::string &part) {
  double start = bench_road::wallSeconds();
  expatParse(part);
  return bench_road::wallSeconds() - start;
}

std::string gDirectory;
TaveloLib *gLibrary = nullptr;

// The library starts with the first conversion, so that the import and expat runs before it have the
// process to themselves, without the library's threads.
bool libraryStarted() {
  static bool started = bench_road::startLibrary("hwpx-table-bench", &gDirectory, &gLibrary);
  return started;
}

// The packages go where the library's temporary files go once it runs, else into the system's directory.
std::string packageDirectory() {
  return gLibrary != nullptr ? gDirectory : std::filesystem::temp_directory_path().string();
}

// The seconds of a step over a benchmark run: wall clock, the process's CPU time, expat's wall clock.
struct Seconds {
  double wall = 0;
  double cpu = 0;
  double expat = 0;
};

// The mean seconds of each step at 2,000 cells, for the 20,000-cell run's ratios.
Seconds gImportAt2000, gConversionAt2000;

// Puts the counters of a step: its mean CPU time and expat's, its wall time over expat's and, at 20,000
// cells, its wall and CPU times over the 2,000-cell run's.
void report(benchmark::State &state, int cells, const Seconds &total, Seconds *smaller) {
  auto n = static_cast<double>(state.iterations());
  if (n == 0) return;
  Seconds mean{total.wall / n, total.cpu / n, total.expat / n};
  state.counters["cpu_ms"] = 1000.0 * mean.cpu;
  state.counters["expat_ms"] = 1000.0 * mean.expat;
  if (total.expat > 0) state.counters["over_expat"] = total.wall / total.expat;
  if (cells == 2000) *smaller = mean;
  if (cells != 2000 && smaller->wall > 0) state.counters["over_2000_cells"] = mean.wall / smaller->wall;
  if (cells != 2000 && smaller->cpu > 0) state.counters["cpu_over_2000_cells"] = mean.cpu / smaller->cpu;
  state.SetItemsProcessed(state.iterations() * cells);
}

// The import alone into a fresh document, beside expat parsing the section part in the same iteration.
void BM_HwpxTableImport(benchmark::State &state) {
  int cells = static_cast<int>(state.range(0));
  std::string path = writePackage(packageDirectory(), cells);
  if (path.empty()) {
    state.SkipWithError("the package could not be written");
    return;
  }
  std::string part = section(cells);
  Engine &e = engine();
  auto import = [&] {
    Edr *doc = nullptr;
    Edr_Object *root = nullptr;
    long err = Edr_create(e.ctx, &doc, &root);
    if (err != 0) return err;
    Url *url = nullptr;
    Url_fromFilename(path.c_str(), &url, 0);
    File *file = nullptr;
    uint32_t granted = 0;
    File_open(url, File_Flag_Read, &file, &granted, e.ctx);
    Url_destroy(url);
    err = Hwpx_translateFile(e.ctx, &file, doc, root);
    if (file != nullptr) File_close(file);
    Edr_Obj_releaseHandle(doc, root);
    Edr_destroy(doc);
    return err;
  };
  Seconds total;
  for (auto _ : state) {
    if (!bench_road::timeStep(state, "the import", import, &total.wall, &total.cpu)) return;
    total.expat += expatSeconds(part);
  }
  std::filesystem::remove(path);
  report(state, cells, total, &gImportAt2000);
}
// Each size is warmed up before it is measured: the first run at a size is also the process's first use of
// that much memory, whose page faults would otherwise fall into the larger run's measured iteration (its only
// one for the conversion) but not into the smaller run's many.
BENCHMARK(BM_HwpxTableImport)
    ->Arg(2000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->MinWarmUpTime(0.5);

void BM_ExpatSection(benchmark::State &state) {
  int cells = static_cast<int>(state.range(0));
  std::string part = section(cells);
  for (auto _ : state) expatParse(part);
  state.SetItemsProcessed(state.iterations() * cells);
}
BENCHMARK(BM_ExpatSection)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

// The whole conversion through the library API as a host makes it (load, layout, PDF export), beside expat.
// It comes last, as the library's threads stay.
void BM_HwpxTableConversion(benchmark::State &state) {
  int cells = static_cast<int>(state.range(0));
  if (!libraryStarted()) {
    state.SkipWithError("the library did not start");
    return;
  }
  std::string path = writePackage(gDirectory, cells);
  if (path.empty()) {
    state.SkipWithError("the package could not be written");
    return;
  }
  std::string part = section(cells);
  Seconds total;
  int pages = 0;
  for (auto _ : state) {
    if (!bench_road::timeConversion(state, gLibrary, path, gDirectory + "/table.pdf", &pages, &total.wall, &total.cpu))
      return;
    total.expat += expatSeconds(part);
  }
  state.counters["pages"] = pages;
  report(state, cells, total, &gConversionAt2000);
}
BENCHMARK(BM_HwpxTableConversion)
    ->Arg(2000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->MinTime(1.0)
    ->MinWarmUpTime(1.0);

}  // namespace

int main(int argc, char **argv) { return bench_road::runThenStop(argc, argv, gDirectory, gLibrary); }
