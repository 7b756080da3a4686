// The Hangul builder's rule sharing at 2,000 and 20,000 rules, half of them equal to earlier ones (the
// index keeps the larger run near ten times the smaller), one paragraph of 1,000 to 30,000 character runs
// turned into span groups, an HWP file of one such paragraph converted to PDF through the library API as a
// host converts it (load, layout, export; the larger within twelve times the smaller), and the section
// streams of the corpus's HWP files read record by record beside a plain zlib inflate of the same streams.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "api/tavelo.h"
#include "convert_road.h"

#include "edr/cde.h"
#include "edr/edr.h"
#include "edr/primitives.h"
#include "edr/style.h"
#include "edr/stylerule.h"
#include "edr/stylesheet.h"
#include "fs/file.h"
#include "fs/filepath.h"
#include "fs/fss.h"
#include "hangul/builder.h"
#include "hangul/import.h"
#include "hangul/records.h"
#include "hangul/text.h"
#include "hwp_file.h"
#include "package/ole.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "url/url.h"

namespace {

struct Model {
  WenaxContext *ctx = nullptr;
  Cde_State *loader = nullptr;
  Edr_StyleDefaults *defaults = nullptr;
  Edr *doc = nullptr;
  Edr_Object *root = nullptr;

  Model() {
    ctx = Wenax_newContext();
    loader = static_cast<Cde_State *>(Pal_Mem_calloc(1, sizeof(Cde_State)));
    defaults = static_cast<Edr_StyleDefaults *>(Pal_Mem_calloc(1, sizeof(Edr_StyleDefaults)));
    loader->styleDefaults = defaults;
    ctx->loader = loader;
    Edr_Style_initialise(ctx, defaults);
    Edr_create(ctx, &doc, &root);
  }
  ~Model() {
    Edr_Obj_releaseHandle(doc, root);
    Edr_destroy(doc);
    Edr_Style_finalise(ctx, defaults);
    Pal_Mem_free(defaults);
    Pal_Mem_free(loader);
    Pal_Mem_free(ctx);
  }
};

// Rule i of a run: odd rules repeat the properties of rule i / 2, in another order.
Edr_StyleRule *makeRule(int i) {
  int k = i % 2 == 1 ? i / 2 : i;
  Edr_StyleRule *r = nullptr;
  Edr_StyleRule_create(&r);
  Edr_Style_Property p;
  if (i % 2 == 1) {
    Hangul_Edr_addPropertyColor(r, &p, Edr_Style_PropertyType_Color, static_cast<uint32_t>(k * 37) & 0xFFFFFF);
    Hangul_Edr_addSizeStyle(r, k + 1, k % 7 + 1);
  } else {
    Hangul_Edr_addSizeStyle(r, k + 1, k % 7 + 1);
    Hangul_Edr_addPropertyColor(r, &p, Edr_Style_PropertyType_Color, static_cast<uint32_t>(k * 37) & 0xFFFFFF);
  }
  return r;
}

void BM_AddStyleRules(benchmark::State &state) {
  int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    Model *m = new Model;
    Edr_StyleSheet *sheet = nullptr;
    Edr_StyleSheet_create(m->doc, Edr_StyleSheet_Origin_Author, &sheet);
    state.ResumeTiming();
    for (int i = 0; i < n; i++) {
      Edr_StyleRule *r = makeRule(i);
      uint32_t name = 0;
      Hangul_Edr_addStyleRule(m->doc, &r, &name, sheet);
      Edr_StyleRule_destroy(r);
    }
    state.PauseTiming();
    Edr_StyleSheet_destroy(sheet);
    delete m;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_AddStyleRules)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

// The records of a paragraph of n letters, each letter a run of its own in one of two character shapes.
std::string paragraphOfRuns(uint32_t n) {
  auto le32 = [](uint32_t v) {
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
  };
  auto record = [&](uint32_t tag, uint32_t level, const std::string &body) {
    return le32(tag | level << 10 | 0xFFFu << 20) + le32(static_cast<uint32_t>(body.size())) + body;
  };
  std::string text, runs;
  for (uint32_t i = 0; i < n; i++) {
    text += static_cast<char>('a' + i % 26);
    text += '\0';
    runs += le32(i) + le32(i % 2);
  }
  return record(Hangul_Tag_ParaHeader, 0, std::string(22, '\0')) + record(Hangul_Tag_ParaText, 1, text) +
         record(Hangul_Tag_ParaCharShape, 1, runs);
}

void BM_ParagraphOfManyRuns(benchmark::State &state) {
  uint32_t n = static_cast<uint32_t>(state.range(0));
  std::string bytes = paragraphOfRuns(n);
  Hangul_SectionContent content{};
  content.data = reinterpret_cast<const uint8_t *>(bytes.data());
  content.length = static_cast<uint32_t>(bytes.size());
  content.header = 0;
  content.text = 8 + 22;
  content.charShapes = content.text + 8 + 2 * n;
  Hangul_CharShape shapes[2]{};
  shapes[0].styleName = 100;
  shapes[1].styleName = 101;
  for (auto _ : state) {
    // Each paragraph goes into a document of its own, so that no run inherits the last one's objects.
    state.PauseTiming();
    Model *m = new Model;
    Hangul_Edr_Document *builder = nullptr;
    Hangul_Edr_Document_create(m->ctx, nullptr, m->doc, m->root, &builder);
    Hangul_DocInfo info{};
    info.document = m->doc;
    info.sheet = builder->sheet;
    info.tables.charShapes = shapes;
    info.tables.charShapeCount = 2;
    Edr_Object *paragraph = nullptr;
    Hangul_Edr_createGroup(m->doc, m->root, &paragraph, Hangul_Group_Paragraph, 0);
    state.ResumeTiming();
    long err = Hangul_Text_Std_parse(paragraph, &content, 1, &info, Hangul_Text_Std_chopText,
                                     Hangul_Text_Std_convertSpanToEdr);
    state.PauseTiming();
    if (err != 0) state.SkipWithError("the paragraph was not built");
    Edr_Obj_releaseHandle(m->doc, paragraph);
    Hangul_Edr_Document_destroy(&builder);
    delete m;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
// 3,000 and 30,000 beside the two sizes asked for: a small paragraph's objects fit in memory the engine heap
// has touched already, a larger one's pay for fresh pages.
BENCHMARK(BM_ParagraphOfManyRuns)->Arg(1000)->Arg(3000)->Arg(10000)->Arg(30000)->Unit(benchmark::kMillisecond);

// The section streams of the corpus: each file's path, compressed flag and raw stream bytes.
struct Section {
  std::string path;
  std::u16string name;
  uint32_t compressed;
  std::string raw;
};

struct Corpus {
  WenaxContext *ctx = nullptr;
  std::vector<Section> sections;
  std::vector<File *> files;
  std::vector<Ole_docFile *> docs;
  std::vector<int32_t> bodies;

  Corpus() {
    ctx = Wenax_newContext();
    Pal_Thread_initialise(ctx);
    Fs_initialise(ctx, Fs_Systems_registerLegacy);
    std::string dir = std::string(QZ_CORPUS_DIR) + "/hangul";
    if (!std::filesystem::is_directory(dir)) return;
    for (const auto &entry : std::filesystem::directory_iterator(dir)) {
      if (entry.path().extension() != ".hwp") continue;
      Url *url = nullptr;
      if (Url_fromFilename(entry.path().c_str(), &url, 0) != 0) continue;
      File *file = nullptr;
      uint32_t granted = 0;
      long err = File_open(url, File_Flag_Read, &file, &granted, ctx);
      Url_destroy(url);
      if (err != 0) continue;
      Ole_docFile *doc = nullptr;
      if (Ole_docFile_openByFileHandle(file, &doc) != 0) {
        File_close(file);
        continue;
      }
      Ole_stream *header = nullptr;
      uint8_t flags[4] = {};
      uint32_t n = 0;
      if (Ole_stream_openByName(doc, &header, 0, u"FileHeader") == 0)
        Ole_stream_readBlockFrom(header, 36, 4, &n, flags);
      Ole_stream_close(&header);
      int32_t body = 0;
      if ((flags[0] & 2) != 0 || Ole_entry_find(doc, 0, &body, u"BodyText") != 0) {
        Ole_docFile_close(&doc);
        File_close(file);
        continue;
      }
      for (uint32_t i = 0;; i++) {
        std::u16string name = u"Section";
        for (char c : std::to_string(i)) name += static_cast<char16_t>(c);
        Ole_stream *s = nullptr;
        if (Ole_stream_openByName(doc, &s, body, name.c_str()) != 0) break;
        std::string raw(Ole_stream_size(s), '\0');
        uint32_t got = 0;
        Ole_stream_readBlock(s, static_cast<uint32_t>(raw.size()), &got, raw.data());
        Ole_stream_close(&s);
        sections.push_back({entry.path().string(), name, flags[0] & 1u, raw});
        docs.push_back(doc);
        bodies.push_back(body);
      }
      files.push_back(file);
      if (docs.empty() || docs.back() != doc) {
        Ole_docFile_close(&doc);
        File_close(file);
        files.pop_back();
      }
    }
  }
};

Corpus &corpus() {
  static Corpus *c = new Corpus;
  return *c;
}

void BM_ReadCorpusSectionRecords(benchmark::State &state) {
  Corpus &c = corpus();
  if (c.sections.empty()) {
    state.SkipWithError("no corpus");
    return;
  }
  int64_t bytes = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < c.sections.size(); i++) {
      Hangul_Blockread *r = nullptr;
      uint32_t has = 0;
      long err = Hangul_Blockread_getFirstBlock(&has, &r, c.sections[i].name.c_str(), c.docs[i], c.bodies[i],
                                                c.sections[i].compressed);
      while (err == 0 && has != 0) {
        bytes += r->length;
        err = Hangul_Blockread_getNextBlock(&has, r);
      }
      Hangul_Blockread_closeHandle(&r);
    }
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_ReadCorpusSectionRecords)->Unit(benchmark::kMillisecond);

// The same streams read from the compound file and inflated with zlib alone into one buffer.
void BM_PlainInflateOfCorpusSections(benchmark::State &state) {
  Corpus &c = corpus();
  if (c.sections.empty()) {
    state.SkipWithError("no corpus");
    return;
  }
  std::vector<unsigned char> out(1 << 16);
  std::vector<unsigned char> raw;
  int64_t bytes = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < c.sections.size(); i++) {
      Ole_stream *s = nullptr;
      if (Ole_stream_openByName(c.docs[i], &s, c.bodies[i], c.sections[i].name.c_str()) != 0) continue;
      raw.resize(Ole_stream_size(s));
      uint32_t got = 0;
      Ole_stream_readBlock(s, static_cast<uint32_t>(raw.size()), &got, raw.data());
      Ole_stream_close(&s);
      if (c.sections[i].compressed == 0) {
        bytes += got;
        continue;
      }
      z_stream z{};
      inflateInit2(&z, -15);
      z.next_in = raw.data();
      z.avail_in = got;
      int rc = Z_OK;
      while (rc == Z_OK) {
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        rc = inflate(&z, Z_NO_FLUSH);
        bytes += static_cast<int64_t>(out.size() - z.avail_out);
        if (z.avail_out == out.size()) break;
      }
      inflateEnd(&z);
    }
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_PlainInflateOfCorpusSections)->Unit(benchmark::kMillisecond);

std::string gDirectory;
TaveloLib *gLibrary = nullptr;
// The 1,000-run conversion's mean wall and CPU seconds.
double gConvert1000 = 0, gConvertCpu1000 = 0;

// The library starts with the first conversion, so that the benchmarks before it run in a process of one
// thread, as they did on their own.
bool libraryStarted() {
  static bool started = bench_road::startLibrary("hangul-bench", &gDirectory, &gLibrary);
  return started;
}

// An HWP file of A4 pages whose one paragraph, after its section definition, holds n units, each a run of
// its own in one of two character shapes (the second bold); every sixth unit is a space, so that the
// paragraph breaks into lines of words and the lines into pages.
bool writeParagraphOfRuns(WenaxContext *ctx, const std::string &path, uint32_t n) {
  std::u16string text;
  for (uint32_t i = 0; i < n; i++) text += i % 6 == 5 ? u' ' : static_cast<char16_t>(u'a' + i % 26);
  text += u'\r';
  hangul_test::HwpParagraph p =
      hangul_test::sectionDefinition(text, {59528, 84188, 8504, 8504, 5668, 4252, 4252, 4252, 0, 0});
  // The section definition's control block comes first, in the first run.
  auto block = static_cast<uint32_t>(p.text.size() - text.size());
  for (uint32_t i = 0; i < n; i++) p.runs.emplace_back(block + i, i % 2);
  hangul_test::Bytes info = hangul_test::docInfoStream({{}, {.attributes = 2}});
  return hangul_test::createHwp(ctx, path, info, {hangul_test::sectionStream({p})}) == 0;
}

// The whole conversion of the file of range(0) runs per iteration, timed by wall clock beside the process's
// CPU time (which other work on the machine disturbs less); the larger paragraph reports both over the
// 1,000-run one's. It comes last, as the library's threads stay.
void BM_ConvertParagraphOfManyRuns(benchmark::State &state) {
  auto n = static_cast<uint32_t>(state.range(0));
  if (!libraryStarted()) {
    state.SkipWithError("the library did not start");
    return;
  }
  std::string input = gDirectory + "/runs" + std::to_string(n) + ".hwp";
  if (!writeParagraphOfRuns(corpus().ctx, input, n)) {
    state.SkipWithError("the HWP file could not be written");
    return;
  }
  double total = 0, cpu = 0;
  int pages = 0;
  for (auto _ : state)
    if (!bench_road::timeConversion(state, gLibrary, input, gDirectory + "/runs.pdf", &pages, &total, &cpu)) return;
  double mean = total / static_cast<double>(state.iterations());
  double cpuMean = cpu / static_cast<double>(state.iterations());
  state.counters["cpu_ms"] = 1000.0 * cpuMean;
  if (n == 1000) gConvert1000 = mean, gConvertCpu1000 = cpuMean;
  if (n != 1000 && gConvert1000 > 0) state.counters["over_1000_runs"] = mean / gConvert1000;
  if (n != 1000 && gConvertCpu1000 > 0) state.counters["cpu_over_1000_runs"] = cpuMean / gConvertCpu1000;
  state.counters["pages"] = pages;
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ConvertParagraphOfManyRuns)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->MinTime(1.0);

}  // namespace

int main(int argc, char **argv) { return bench_road::runThenStop(argc, argv, gDirectory, gLibrary); }
