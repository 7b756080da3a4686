// Reading bytes through pull streams: the memory source, direct and buffered file sources, a substream
// and a bufferable stream's contiguous requests, and a byte queue fed in blocks; every figure is bytes
// per second, so a copy or a fill per byte shows at once.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "fs/estream.h"
#include "fs/file.h"
#include "fs/filepath.h"
#include "fs/fss.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "url/url.h"

namespace {

constexpr size_t kSize = 1 << 20;

// Sums every byte of the stream through the window, as readers do.
uint64_t sumAll(EStream *s) {
  uint64_t sum = 0;
  for (int c; (c = EStream_getByte(s)) >= 0;) sum += static_cast<uint64_t>(c);
  return sum;
}

void memorySource(benchmark::State &state) {
  std::string data(kSize, 'x');
  for (auto _ : state) {
    EStream *s = EStream_fromMemory(data.data(), data.size());
    benchmark::DoNotOptimize(sumAll(s));
    EStream_destroy(s);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

// A context with the base file systems and one scratch file.
struct DiskFixture {
  DiskFixture() {
    ctx = Wenax_newContext();
    Pal_Thread_initialise(ctx);
    Fs_initialise(ctx, Fs_Systems_registerLegacy);
    std::string pattern = (std::filesystem::temp_directory_path() / "qzestreambench.XXXXXX").string();
    dir = mkdtemp(pattern.data());
    std::string path = dir + "/data.bin";
    std::ofstream(path, std::ios::binary) << std::string(kSize, 'y');
    Url_fromFilename(path.c_str(), &url, 0);
  }
  ~DiskFixture() {
    Url_destroy(url);
    Fs_finalise(ctx, Fs_Systems_registerLegacy);
    Pal_Thread_finalise(ctx);
    Pal_Mem_free(ctx);
    std::filesystem::remove_all(dir);
  }
  WenaxContext *ctx = nullptr;
  std::string dir;
  Url *url = nullptr;
};

// state.range(0): 1 a direct stream (random access), 0 a buffered one.
void fileSource(benchmark::State &state) {
  DiskFixture fx;
  const uint32_t flags = state.range(0) != 0 ? File_Flag_Read | File_Flag_RandomAccess : File_Flag_Read;
  for (auto _ : state) {
    File *f = nullptr;
    File_open(fx.url, flags, &f, nullptr, fx.ctx);
    EStream *s = nullptr;
    EStream_createFromFs(f, &s, 1, 1);
    benchmark::DoNotOptimize(sumAll(s));
    EStream_destroy(s);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

void substream(benchmark::State &state) {
  std::string data(kSize, 'z');
  for (auto _ : state) {
    EStream *source = EStream_fromMemory(data.data(), data.size());
    EStream *sub = nullptr;
    EStream_createSubstream(source, kSize - 16, static_cast<int>(state.range(0)), &sub);
    benchmark::DoNotOptimize(sumAll(sub));
    EStream_destroy(sub);
    EStream_destroy(source);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * (kSize - 16)));
}

// Requests of 10 contiguous bytes over a direct file stream: 10 does not divide its 4,096-byte windows, so
// some requests cross a window edge and are copied.
void bufferableRequests(benchmark::State &state) {
  DiskFixture fx;
  for (auto _ : state) {
    File *f = nullptr;
    File_open(fx.url, File_Flag_Read | File_Flag_RandomAccess, &f, nullptr, fx.ctx);
    EStream *file = nullptr;
    EStream_createFromFs(f, &file, 0, 1);
    EStream *s = EStream_createBufferable(file, 1);
    uint64_t sum = 0;
    while (EStream_Bufferable_requestInternal(s, 10) >= 10) {
      sum += s->cur[9];
      s->cur += 10;
    }
    benchmark::DoNotOptimize(sum);
    EStream_destroy(s);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

void byteQueue(benchmark::State &state) {
  WenaxContext *ctx = Wenax_newContext();
  Pal_Thread_initialise(ctx);
  std::string block(4096, 'q');
  constexpr int kBlocks = 256;
  for (auto _ : state) {
    EStream *q = nullptr;
    EStream_createByteQueue(ctx, &q);
    for (int i = 0; i < kBlocks; ++i) ByteQueue_queueBytes(q, block.data(), block.size(), 0);
    benchmark::DoNotOptimize(sumAll(q));
    EStream_destroy(q);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBlocks * block.size()));
  Pal_Thread_finalise(ctx);
  Pal_Mem_free(ctx);
}

}  // namespace

BENCHMARK(memorySource);
BENCHMARK(fileSource)->Arg(1)->Arg(0);
BENCHMARK(substream)->Arg(0)->Arg(1);
BENCHMARK(bufferableRequests);
BENCHMARK(byteQueue);
BENCHMARK_MAIN();
