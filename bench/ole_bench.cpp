// Compound files: opening a document and reading every stream of it (large streams through regular
// sectors, small ones through the mini stream), and writing a document of the same shape. The corpus sweep
// times one whole-file read() of each file beside the engine's reads of every stream, in the same run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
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

// The `count` largest files of the corpus that begin with the compound-file signature, largest first.
std::vector<std::string> largestCompoundFiles(size_t count) {
  static const char kSignature[8] = {'\xD0', '\xCF', '\x11', '\xE0', '\xA1', '\xB1', '\x1A', '\xE1'};
  std::vector<std::pair<uintmax_t, std::string>> found;
  std::error_code ec;
  for (const auto &e : std::filesystem::recursive_directory_iterator(QZ_CORPUS_DIR, ec)) {
    if (!e.is_regular_file(ec)) continue;
    std::ifstream in(e.path(), std::ios::binary);
    char sig[8] = {};
    if (!in.read(sig, 8) || !std::equal(sig, sig + 8, kSignature)) continue;
    found.emplace_back(e.file_size(ec), e.path().string());
  }
  std::sort(found.begin(), found.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
  std::vector<std::string> paths;
  for (size_t i = 0; i < found.size() && i < count; ++i) paths.push_back(found[i].second);
  return paths;
}

// Reads every stream of every storage below `storage`, in pieces of the buffer's size; adds the bytes read.
void readStorage(Ole_docFile *doc, int32_t storage, std::vector<char> &buffer, int64_t *bytes, int depth) {
  int32_t entry = 0;
  for (long err = Ole_entry_first(doc, storage, &entry); err == 0; err = Ole_entry_next(doc, storage, &entry)) {
    int32_t type = 0;
    if (Ole_entry_readType(doc, entry, &type) != 0) continue;
    if (entry == storage) continue;  // the root lists itself first
    if (type == Ole_Type_Storage) {
      if (depth < 32) readStorage(doc, entry, buffer, bytes, depth + 1);
      continue;
    }
    if (type != Ole_Type_Stream) continue;
    Ole_stream *stream = nullptr;
    if (Ole_stream_open(doc, &stream, entry) != 0) continue;
    uint32_t got = 0;
    while (Ole_stream_readBlock(stream, uint32_t(buffer.size()), &got, buffer.data()) == 0 && got != 0)
      *bytes += got;
    Ole_stream_close(&stream);
  }
}

double secondsOf(auto &&fn) {
  fn();
  auto start = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The thirty largest compound files of the corpus: every stream read through the engine in pieces of the
// given size, against one read() of each whole file into a buffer of its size. Bandwidths are of the bytes
// each delivers: the streams' for the engine, the files' for read().
void corpusBesideRead(benchmark::State &state) {
  Fixture fx;
  std::vector<std::string> paths = largestCompoundFiles(30);
  if (paths.size() < 30) {
    state.SkipWithError("corpus not found");
    return;
  }
  std::vector<Url *> urls;
  for (const std::string &p : paths) {
    Url *u = nullptr;
    Url_fromFilename(p.c_str(), &u, 0);
    urls.push_back(u);
  }
  std::vector<char> buffer(size_t(state.range(0)));
  std::vector<char> whole;
  double ours = 0, peer = 0;
  int64_t streamBytes = 0, fileBytes = 0;
  bool ok = true;
  for (auto _ : state) {
    int64_t s = 0, f = 0;
    double t = secondsOf([&] {
      s = 0;
      for (Url *u : urls) {
        Ole_docFile *doc = nullptr;
        if (Ole_docFile_open(u, &doc, fx.ctx) != 0) {
          ok = false;
          continue;
        }
        readStorage(doc, 0, buffer, &s, 0);
        Ole_docFile_close(&doc);
      }
    });
    double r = secondsOf([&] {
      f = 0;
      for (const std::string &p : paths) {
        int fd = ::open(p.c_str(), O_RDONLY);
        if (fd < 0) {
          ok = false;
          continue;
        }
        off_t size = ::lseek(fd, 0, SEEK_END);
        ::lseek(fd, 0, SEEK_SET);
        whole.resize(size_t(size));
        ssize_t got = ::read(fd, whole.data(), whole.size());
        if (got > 0) f += got;
        ::close(fd);
      }
    });
    state.SetIterationTime(t);
    ours += t;
    peer += r;
    streamBytes += s;
    fileBytes += f;
  }
  for (Url *u : urls) Url_destroy(u);
  if (!ok) state.SkipWithError("a compound file did not open");
  state.SetBytesProcessed(streamBytes);
  state.SetLabel("30 largest compound files");
  double oursRate = ours > 0 ? double(streamBytes) / ours : 0;
  double peerRate = peer > 0 ? double(fileBytes) / peer : 0;
  state.counters["read_MBps"] = peerRate / 1e6;
  state.counters["of_read"] = peerRate > 0 ? oursRate / peerRate : 0;
}

BENCHMARK(corpusBesideRead)->Arg(512)->Arg(65536)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(writeDocument)->Unit(benchmark::kMillisecond);
BENCHMARK(readDocument)->Arg(512)->Arg(65536)->Unit(benchmark::kMillisecond);
BENCHMARK(readUInt16s)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
