// The first preset lookup of a document that uses every DrawingML preset (all 187 names interned), beside
// the floor of that work measured in the same run on the same bytes: inflating the compiled-in preset
// document with zlib, 1,024 bytes at a time, and parsing it with expat and empty handlers. The counter
// x_floor is the lookup's time over the floor's.
#include <benchmark/benchmark.h>
#include <expat.h>
#include <zlib.h>

#include <chrono>
#include <string>
#include <vector>

#include "drawing/drawinginfo.h"
#include "drawing/shapedefinitions.h"
#include "edr/docprops.h"
#include "edr/edr.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "text/ustrdict.h"

namespace {

void XMLCALL noStart(void *data, const XML_Char *name, const XML_Char **) {
  auto *depth = static_cast<int *>(data);
  if ((*depth)++ == 1) benchmark::DoNotOptimize(name);
}
void XMLCALL noEnd(void *data, const XML_Char *) { --*static_cast<int *>(data); }

// The floor; also collects the preset names (the root's children) when asked.
bool inflateAndParse(std::vector<std::string> *names) {
  struct Collect {
    int depth = 0;
    std::vector<std::string> *names;
  } collect{0, names};
  XML_Parser parser = XML_ParserCreate(nullptr);
  XML_SetUserData(parser, &collect);
  if (names != nullptr) {
    XML_SetElementHandler(
        parser,
        [](void *d, const XML_Char *name, const XML_Char **) {
          auto *c = static_cast<Collect *>(d);
          if (c->depth++ == 1) c->names->emplace_back(name);
        },
        [](void *d, const XML_Char *) { static_cast<Collect *>(d)->depth--; });
  } else {
    XML_SetElementHandler(parser, noStart, noEnd);
  }
  z_stream z{};
  bool ok = inflateInit2(&z, 16 + MAX_WBITS) == Z_OK;
  z.next_in = const_cast<Bytef *>(Edr_PresetShapes_gzip);
  z.avail_in = static_cast<uInt>(Edr_PresetShapes_gzipLength);
  int status = Z_OK;
  while (ok && status != Z_STREAM_END) {
    unsigned char chunk[1024];
    z.next_out = chunk;
    z.avail_out = sizeof(chunk);
    status = inflate(&z, Z_SYNC_FLUSH);
    ok = status == Z_OK || status == Z_STREAM_END;
    int produced = static_cast<int>(sizeof(chunk) - z.avail_out);
    ok = ok &&
         XML_Parse(parser, reinterpret_cast<const char *>(chunk), produced, status == Z_STREAM_END) == XML_STATUS_OK;
  }
  inflateEnd(&z);
  XML_ParserFree(parser);
  return ok;
}

struct Document {
  explicit Document(WenaxContext *ctx, const std::vector<std::string> &names) {
    Edr_create(ctx, &doc, &root);
    Edr_setStringDictionary(doc, Ustrdict_create(nullptr));
    Edr_setDocType(doc, 332);
    Edr_DrawingInfo_create(doc, nullptr, 0);
    for (const std::string &n : names) Edr_Dict_addCharString(doc, n.c_str(), &first);
    Edr_Dict_findCharString(doc, names.front().c_str(), &first);
  }
  ~Document() {
    // No visual services are installed here, so the registry goes by hand.
    Edr_DrawingInfo_destroy(doc);
    Edr_Obj_releaseHandle(doc, root);
    Edr_destroy(doc);
  }
  Edr *doc = nullptr;
  Edr_Object *root = nullptr;
  uint32_t first = 0;
};

template <class Fn>
double secondsOf(Fn &&fn) {
  auto start = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void firstPresetLookup(benchmark::State &state) {
  std::vector<std::string> names;
  if (!inflateAndParse(&names) || names.size() != 187) {
    state.SkipWithError("the preset document did not parse");
    return;
  }
  WenaxContext *ctx = Wenax_newContext();
  Pal_Thread_initialise(ctx);
  double ours = 0, floor = 0;
  bool ok = true;
  for (auto _ : state) {
    state.PauseTiming();
    {
      Document d(ctx, names);
      state.ResumeTiming();
      const Edr_ShapeDefinition *definition = nullptr;
      double t = secondsOf([&] { ok = Edr_ShapeDefinition_find(d.doc, d.first, &definition) == 0 && ok; });
      ok = ok && definition != nullptr && Edr_DrawingInfo_get(d.doc)->definitionCount == 187;
      state.PauseTiming();
      ours += t;
    }
    floor += secondsOf([&] { ok = inflateAndParse(nullptr) && ok; });
    state.ResumeTiming();
  }
  if (!ok) state.SkipWithError("a lookup failed");
  Pal_Thread_finalise(ctx);
  Pal_Mem_free(ctx);
  state.counters["lookup_ms"] = benchmark::Counter(ours * 1e3, benchmark::Counter::kAvgIterations);
  state.counters["floor_ms"] = benchmark::Counter(floor * 1e3, benchmark::Counter::kAvgIterations);
  state.counters["x_floor"] = floor > 0 ? ours / floor : 0;
}
BENCHMARK(firstPresetLookup)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace

BENCHMARK_MAIN();
