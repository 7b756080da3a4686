// Compound files: opening a document and reading every stream of it (large streams through regular
// sectors, small ones through the mini stream), and writing a document of the same shape.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fs/file.h"
#include "fs/filepath.h"
#include "fs/fss.h"
#include "package/ole.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "url/url.h"

namespace {

// The shape of a word-processing document: one large stream, a table stream and a few small ones.
const std::vector<std::pair<std::u16string, size_t>> kStreams = {{u"WordDocument", 4 << 20},
                                                                 {u"1Table", 300000},
                                                                 {u"Data", 50000},
                                                                 {u"\x05SummaryInformation", 4000},
                                                                 {u"\x05DocumentSummaryInformation", 500},
                                                                 {u"\x01CompObj", 120}};

struct Fixture {
  Fixture() {
    ctx = Wenax_newContext();
    Pal_Thread_initialise(ctx);
    Fs_initialise(ctx, Fs_Systems_registerLegacy);
    std::string pattern = (std::filesystem::temp_directory_path() / "qzolebench.XXXXXX").string();
    dir = mkdtemp(pattern.data());
    path = dir + "/doc.doc";
    Url_fromFilename(path.c_str(), &url, 0);
    data.resize(4 << 20);
    for (size_t i = 0; i < data.size(); ++i) data[i] = char(i * 131 + (i >> 9));
  }
  ~Fixture() {
    Url_destroy(url);
    Fs_finalise(ctx, Fs_Systems_registerLegacy);
    Pal_Thread_finalise(ctx);
    Pal_Mem_free(ctx);
    std::filesystem::remove_all(dir);
  }
  void write() {
    Ole_docFile *doc = nullptr;
    Ole_docFile_create(url, &doc, ctx);
    for (const auto &[name, size] : kStreams) {
      Ole_stream *s = nullptr;
      Ole_stream_createByName(doc, &s, 0, name.c_str());
      for (size_t at = 0; at < size; at += 8192)
        Ole_stream_writeGeneric(s, data.data() + at, uint32_t(std::min<size_t>(8192, size - at)));
      Ole_stream_close(&s);
    }
    Ole_docFile_sync(doc);
    Ole_docFile_close(&doc);
  }
  WenaxContext *ctx = nullptr;
  std::string dir, path, data;
  Url *url = nullptr;
};

int64_t totalBytes() {
  int64_t n = 0;
  for (const auto &s : kStreams) n += int64_t(s.second);
  return n;
}

void writeDocument(benchmark::State &state) {
  Fixture fx;
  for (auto _ : state) fx.write();
  state.SetBytesProcessed(int64_t(state.iterations()) * totalBytes());
}

// Reads every stream in pieces of the given size, as importers do.
void readDocument(benchmark::State &state) {
  Fixture fx;
  fx.write();
  std::vector<char> buffer(size_t(state.range(0)));
  for (auto _ : state) {
    Ole_docFile *doc = nullptr;
    Ole_docFile_open(fx.url, &doc, fx.ctx);
    for (const auto &s : kStreams) {
      Ole_stream *stream = nullptr;
      Ole_stream_openByName(doc, &stream, 0, s.first.c_str());
      uint32_t got = 0;
      while (Ole_stream_readBlock(stream, uint32_t(buffer.size()), &got, buffer.data()) == 0 && got != 0) {
      }
      Ole_stream_close(&stream);
    }
    Ole_docFile_close(&doc);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * totalBytes());
}

// The typed reads record parsers make, one value at a time.
void readUInt16s(benchmark::State &state) {
  Fixture fx;
  fx.write();
  Ole_docFile *doc = nullptr;
  Ole_docFile_open(fx.url, &doc, fx.ctx);
  Ole_stream *stream = nullptr;
  Ole_stream_openByName(doc, &stream, 0, u"1Table");
  for (auto _ : state) {
    Ole_stream_rewind(stream);
    uint16_t v = 0;
    while (Ole_stream_readUInt16(stream, &v) == 0) benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 300000);
  Ole_docFile_close(&doc);
}

BENCHMARK(writeDocument)->Unit(benchmark::kMillisecond);
BENCHMARK(readDocument)->Arg(512)->Arg(65536)->Unit(benchmark::kMillisecond);
BENCHMARK(readUInt16s)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
