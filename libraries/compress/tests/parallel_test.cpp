// Parallel deflate: round trips for many ways of cutting the input and every number of threads, the same
// bytes whatever the threads, a stream of one piece as a serial stream makes it, misuse, running out of
// memory and streams dropped mid-way.
#include "compress/zlib_glue.h"
#include "compress_test_support.h"

#include "pal/mem.h"
#include "pal/memfault.h"

#include <gtest/gtest.h>

namespace {

using namespace compress_test;

constexpr size_t kPiece = 32767;

struct ParallelDeleter {
  void operator()(ZLib_ParallelDeflate *s) const { ZLib_ParallelDeflate_destroy(s); }
};
using ParallelPtr = std::unique_ptr<ZLib_ParallelDeflate, ParallelDeleter>;

// Takes one output into out; the result of the take.
long takeInto(ZLib_ParallelDeflate *s, int wait, Bytes *out, int *ended) {
  const unsigned char *bytes = nullptr;
  size_t length = 0;
  long err = ZLib_ParallelDeflate_take(s, wait, &bytes, &length, ended);
  if (err == 0 && length > 0) out->insert(out->end(), bytes, bytes + length);
  return err;
}

// Deflates data cut at the given piece lengths (the rest, possibly empty, goes as the last piece), taking
// outputs whenever they are ready and waiting only for room; the first error, if any, in *err.
Bytes deflateParallel(ZLib_ParallelDeflate *s, const Bytes &data, const std::vector<size_t> &cuts, long *err) {
  Bytes out;
  int ended = 0;
  *err = 0;
  size_t at = 0;
  for (size_t i = 0; i <= cuts.size() && *err == 0; ++i) {
    bool last = i == cuts.size();
    size_t n = last ? data.size() - at : cuts[i];
    while (*err == 0 && !ZLib_ParallelDeflate_hasRoom(s)) *err = takeInto(s, 1, &out, &ended);
    if (*err == 0) *err = ZLib_ParallelDeflate_queue(s, data.data() + at, n, last ? 1 : 0);
    at += n;
    if (*err == 0) *err = takeInto(s, 0, &out, &ended);
  }
  for (int guard = 0; *err == 0 && !ended && guard < 100000; ++guard) *err = takeInto(s, 1, &out, &ended);
  if (*err == 0) {
    EXPECT_EQ(ended, 1);
  }
  return out;
}

std::vector<size_t> evenCuts(size_t total, size_t piece) {
  std::vector<size_t> cuts;
  for (size_t at = 0; at + piece <= total; at += piece) cuts.push_back(piece);
  return cuts;
}

// zlib's own inflate, which checks the header and the Adler-32; false unless the stream ends where the
// input does.
bool inflatesTo(const Bytes &packed, const Bytes &data) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  Bytes check(data.size() + 1);
  z.next_in = const_cast<Bytef *>(packed.data());
  z.avail_in = static_cast<uInt>(packed.size());
  z.next_out = check.data();
  z.avail_out = static_cast<uInt>(check.size());
  int rc = inflate(&z, Z_FINISH);
  bool whole = rc == Z_STREAM_END && z.avail_in == 0 && z.total_out == data.size();
  inflateEnd(&z);
  return whole && std::equal(data.begin(), data.end(), check.begin());
}

Bytes noise(size_t size) {
  Bytes b(size);
  uint32_t x = 987654321;
  for (auto &c : b) c = static_cast<unsigned char>((x = x * 1103515245u + 12345u) >> 24);
  return b;
}

TEST(ZLibParallelDeflate, EveryCutAndThreadCountInflatesBackToTheSameBytes) {
  struct Case {
    const char *name;
    Bytes data;
    std::vector<size_t> cuts;
  };
  Bytes text = sampleText(400000);
  Bytes mixed = noise(200000);
  Bytes more = sampleText(200000);
  mixed.insert(mixed.end(), more.begin(), more.end());
  const Case cases[] = {
      {"empty", {}, {}},
      {"one byte", bytesOf("a"), {}},
      {"one whole piece as the last", sampleText(kPiece), {}},
      {"one whole piece, then an empty last", sampleText(kPiece), {kPiece}},
      {"pieces and a partial last", text, evenCuts(text.size(), kPiece)},
      {"a multiple of the piece", Bytes(text.begin(), text.begin() + 9 * kPiece), evenCuts(9 * kPiece, kPiece)},
      // Stored blocks, where the output is longer than the piece.
      {"noise, then text", mixed, evenCuts(mixed.size(), kPiece)},
      // Dictionaries shorter than the window, and pieces longer than it.
      {"uneven pieces", sampleText(1200000), {1, 5000, 70000, 3, ZLib_ParallelDeflate_MaxPiece - 80000}},
      // Far more pieces than are in flight at once.
      {"small pieces", sampleText(100000), evenCuts(100000, 997)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Bytes first;
    for (int threads : {0, 1, 4}) {
      SCOPED_TRACE(threads);
      ZLib_ParallelDeflate *raw = nullptr;
      ASSERT_EQ(ZLib_ParallelDeflate_createWithThreads(&raw, threads), 0);
      ParallelPtr s(raw);
      long err = 0;
      Bytes packed = deflateParallel(s.get(), c.data, c.cuts, &err);
      ASSERT_EQ(err, 0);
      EXPECT_TRUE(inflatesTo(packed, c.data));
      if (threads == 0) first = packed;
      EXPECT_TRUE(packed == first) << "the bytes do not depend on the threads";
    }
    if (c.data.size() > 100000) {
      EXPECT_LT(first.size(), c.data.size() * 3 / 4 + 1000);
    }
  }
}

// What a serial deflate stream gives for data handed over in one sync-flushed step and then finished.
Bytes serialOnePiece(const Bytes &data) {
  ZLib *raw = nullptr;
  EXPECT_EQ(ZLib_deflateInit(&raw), 0);
  DeflatePtr s(raw);
  Bytes out;
  for (int finish : {0, 1}) {
    if (finish == 0 && data.empty()) continue;
    size_t left = finish == 0 ? data.size() : 0;
    unsigned char *block = nullptr;
    size_t produced = 0;
    EXPECT_EQ(ZLib_deflateStep(finish == 0 ? data.data() : nullptr, &left, &block, &produced, finish, s.get()), 0);
    if (block != nullptr) out.insert(out.end(), block, block + produced);
    Pal_Mem_free(block);
  }
  return out;
}

TEST(ZLibParallelDeflate, AStreamOfOnePieceIsTheSerialStream) {
  for (const Bytes &data : {Bytes{}, bytesOf("a"), sampleText(20000), sampleText(kPiece)}) {
    SCOPED_TRACE(data.size());
    ZLib_ParallelDeflate *raw = nullptr;
    ASSERT_EQ(ZLib_ParallelDeflate_createWithThreads(&raw, 4), 0);
    ParallelPtr s(raw);
    long err = 0;
    Bytes packed = deflateParallel(s.get(), data, {}, &err);
    ASSERT_EQ(err, 0);
    EXPECT_TRUE(packed == serialOnePiece(data));
  }
}

// The small streams that a lighter state deflates are the bytes of the usual one: text, runs of one byte,
// short repeats that make long chains, and noise, up to the largest such stream and just past it, on a
// compressor that has threads running and one without.
TEST(ZLibParallelDeflate, SmallStreamsAreTheSerialStream) {
  std::vector<Bytes> inputs;
  for (size_t n : {2u, 3u, 64u, 300u, 1000u, 1023u, 1024u, 1025u, 4096u}) {
    inputs.push_back(sampleText(n));
    inputs.push_back(Bytes(n, 'x'));
    Bytes repeats(n), noise(n);
    uint32_t seed = static_cast<uint32_t>(n) * 2654435761u;
    for (size_t i = 0; i < n; ++i) {
      repeats[i] = static_cast<unsigned char>("abcab"[i % 5] + (i % 97 == 0));
      seed = seed * 1103515245u + 12345u;
      noise[i] = static_cast<unsigned char>(seed >> 24);
    }
    inputs.push_back(repeats);
    inputs.push_back(noise);
  }
  Bytes large = sampleText(3 * kPiece);
  for (int threads : {0, 3}) {
    ZLib_ParallelDeflate *raw = nullptr;
    ASSERT_EQ(ZLib_ParallelDeflate_createWithThreads(&raw, threads), 0);
    ParallelPtr s(raw);
    long err = 0;
    // A stream of several pieces first, so that the threads are running when the small ones come.
    Bytes first = deflateParallel(s.get(), large, evenCuts(large.size(), kPiece), &err);
    ASSERT_EQ(err, 0);
    ASSERT_EQ(ZLib_ParallelDeflate_restart(s.get()), 0);
    for (const Bytes &data : inputs) {
      SCOPED_TRACE(testing::Message() << data.size() << " bytes, " << threads << " threads");
      Bytes packed = deflateParallel(s.get(), data, {}, &err);
      ASSERT_EQ(err, 0);
      EXPECT_TRUE(packed == serialOnePiece(data));
      ASSERT_EQ(ZLib_ParallelDeflate_restart(s.get()), 0);
    }
  }
}

// A restarted stream makes the bytes a new one makes, whether its first stream started threads or not and
// whatever the next holds; a stream that has not ended, or failed, cannot be restarted.
TEST(ZLibParallelDeflate, ARestartedStreamMakesTheBytesOfANewOne) {
  Bytes text = sampleText(5 * kPiece + 1000);
  Bytes small = sampleText(2000);
  const std::pair<const Bytes *, std::vector<size_t>> runs[] = {
      {&small, {}}, {&text, evenCuts(text.size(), kPiece)}, {&small, {}}, {&text, evenCuts(text.size(), kPiece)}};
  for (int threads : {0, 3}) {
    SCOPED_TRACE(threads);
    ZLib_ParallelDeflate *raw = nullptr;
    ASSERT_EQ(ZLib_ParallelDeflate_createWithThreads(&raw, threads), 0);
    ParallelPtr kept(raw);
    for (const auto &[data, cuts] : runs) {
      ZLib_ParallelDeflate *fresh = nullptr;
      ASSERT_EQ(ZLib_ParallelDeflate_createWithThreads(&fresh, threads), 0);
      ParallelPtr expected(fresh);
      long err = 0, freshErr = 0;
      Bytes got = deflateParallel(kept.get(), *data, cuts, &err);
      Bytes want = deflateParallel(expected.get(), *data, cuts, &freshErr);
      ASSERT_EQ(err, 0);
      ASSERT_EQ(freshErr, 0);
      EXPECT_EQ(got, want);
      EXPECT_TRUE(inflatesTo(got, *data));
      ASSERT_EQ(ZLib_ParallelDeflate_restart(kept.get()), 0);
    }
    // Restarting again before anything was queued is refused: the stream has not ended.
    EXPECT_EQ(ZLib_ParallelDeflate_restart(kept.get()), 16);
    ASSERT_EQ(ZLib_ParallelDeflate_queue(kept.get(), text.data(), kPiece, 0), 0);
    EXPECT_EQ(ZLib_ParallelDeflate_restart(kept.get()), 16) << "mid-way";
  }
  EXPECT_EQ(ZLib_ParallelDeflate_restart(nullptr), 16);
}

TEST(ZLibParallelDeflate, TheFirstPieceWaitsForASecondAndOutputsComeInOrder) {
  ZLib_ParallelDeflate *raw = nullptr;
  ASSERT_EQ(ZLib_ParallelDeflate_createWithThreads(&raw, 4), 0);
  ParallelPtr s(raw);
  Bytes data = sampleText(3 * kPiece);
  Bytes out;
  int ended = 0;
  ASSERT_EQ(ZLib_ParallelDeflate_queue(s.get(), data.data(), kPiece, 0), 0);
  ASSERT_EQ(takeInto(s.get(), 0, &out, &ended), 0);
  EXPECT_TRUE(out.empty()) << "a piece that may be the only one is held";
  ASSERT_EQ(ZLib_ParallelDeflate_queue(s.get(), data.data() + kPiece, kPiece, 0), 0);
  ASSERT_EQ(ZLib_ParallelDeflate_queue(s.get(), data.data() + 2 * kPiece, kPiece, 1), 0);
  EXPECT_FALSE(ZLib_ParallelDeflate_hasRoom(s.get())) << "nothing goes after the last";
  for (int i = 0; i < 3; ++i) {
    size_t before = out.size();
    ASSERT_EQ(takeInto(s.get(), 1, &out, &ended), 0);
    EXPECT_GT(out.size(), before);
    EXPECT_EQ(ended, i == 2 ? 1 : 0);
  }
  ASSERT_GE(out.size(), 2u);
  EXPECT_EQ(out[0], 0x78);
  EXPECT_EQ(out[1], 0xDA);
  size_t size = out.size();
  ASSERT_EQ(takeInto(s.get(), 1, &out, &ended), 0);
  EXPECT_EQ(out.size(), size);
  EXPECT_EQ(ended, 1);
  EXPECT_TRUE(inflatesTo(out, data));
}

TEST(ZLibParallelDeflate, MisuseIsRefused) {
  ZLib_ParallelDeflate *raw = nullptr;
  EXPECT_EQ(ZLib_ParallelDeflate_create(nullptr), 16);
  ASSERT_EQ(ZLib_ParallelDeflate_createWithThreads(&raw, 0), 0);
  ParallelPtr s(raw);
  Bytes data = sampleText(kPiece);
  const unsigned char *out = nullptr;
  size_t length = 0;
  int ended = 0;
  EXPECT_EQ(ZLib_ParallelDeflate_queue(nullptr, data.data(), 10, 0), 16);
  EXPECT_EQ(ZLib_ParallelDeflate_queue(s.get(), nullptr, 10, 0), 16);
  EXPECT_EQ(ZLib_ParallelDeflate_queue(s.get(), data.data(), 0, 0), 16) << "only the last may be empty";
  EXPECT_EQ(ZLib_ParallelDeflate_queue(s.get(), data.data(), ZLib_ParallelDeflate_MaxPiece + 1, 0), 16);
  EXPECT_EQ(ZLib_ParallelDeflate_take(nullptr, 0, &out, &length, &ended), 16);
  EXPECT_EQ(ZLib_ParallelDeflate_take(s.get(), 0, nullptr, &length, &ended), 16);
  EXPECT_EQ(ZLib_ParallelDeflate_hasRoom(nullptr), 0);
  // Without taking, the pieces in flight fill every slot.
  int queued = 0;
  while (ZLib_ParallelDeflate_hasRoom(s.get()) && queued < 100) {
    ASSERT_EQ(ZLib_ParallelDeflate_queue(s.get(), data.data(), 100, 0), 0);
    ++queued;
  }
  EXPECT_LT(queued, 100);
  EXPECT_EQ(ZLib_ParallelDeflate_queue(s.get(), data.data(), 100, 0), 16);
  // A slot is free again once the output handed from it has been let go by the next take.
  ASSERT_EQ(ZLib_ParallelDeflate_take(s.get(), 1, &out, &length, &ended), 0);
  EXPECT_GT(length, 0u);
  EXPECT_FALSE(ZLib_ParallelDeflate_hasRoom(s.get()));
  ASSERT_EQ(ZLib_ParallelDeflate_take(s.get(), 0, &out, &length, &ended), 0);
  ASSERT_EQ(ZLib_ParallelDeflate_queue(s.get(), data.data(), 100, 1), 0);
  EXPECT_EQ(ZLib_ParallelDeflate_queue(s.get(), data.data(), 100, 1), 16) << "nothing after the last";
  ZLib_ParallelDeflate_destroy(nullptr);
}

TEST(ZLibParallelDeflate, RunningOutOfMemoryAnywhereIsReportedAndLeaksNothing) {
  Bytes data = sampleText(5 * kPiece + 100);
  std::vector<size_t> cuts = evenCuts(data.size(), kPiece);
  for (int threads : {0, 4}) {
    SCOPED_TRACE(threads);
    bool reachedEnd = false;
    for (uint64_t n = 1; n < 200 && !reachedEnd; ++n) {
      SCOPED_TRACE(n);
      uint64_t before = Pal_MemFault_liveBytes();
      {
        Pal_MemFault_arm(n);
        ZLib_ParallelDeflate *raw = nullptr;
        long err = ZLib_ParallelDeflate_createWithThreads(&raw, threads);
        Bytes packed;
        if (err == 0) packed = deflateParallel(raw, data, cuts, &err);
        reachedEnd = Pal_MemFault_disarm() < n;
        ZLib_ParallelDeflate_destroy(raw);
        // A thread that cannot be made leaves its pieces to the others or to the caller: no error then.
        if (reachedEnd || err == 0) {
          EXPECT_EQ(err, 0);
          EXPECT_TRUE(inflatesTo(packed, data));
        } else {
          EXPECT_EQ(err, ZLib_Err_NoMemory);
        }
      }
#ifdef QZ_SANITIZE_BUILD
      // There the count is of every allocation in the process, and the C library keeps a record with each
      // thread stack it caches for reuse, so a run that made threads on fresh stacks shows more; the leak
      // check at exit still sees anything of ours left behind.
      if (threads == 0) {
        EXPECT_EQ(Pal_MemFault_liveBytes(), before);
      }
#else
      EXPECT_EQ(Pal_MemFault_liveBytes(), before);
#endif
    }
    EXPECT_TRUE(reachedEnd);
  }
}

TEST(ZLibParallelDeflate, AStreamDroppedMidWayStopsItsThreads) {
  Bytes data = sampleText(20 * kPiece);
  for (int taken : {0, 1, 3}) {
    SCOPED_TRACE(taken);
    ZLib_ParallelDeflate *s = nullptr;
    ASSERT_EQ(ZLib_ParallelDeflate_createWithThreads(&s, 4), 0);
    size_t at = 0;
    while (ZLib_ParallelDeflate_hasRoom(s)) {
      ASSERT_EQ(ZLib_ParallelDeflate_queue(s, data.data() + at, kPiece, 0), 0);
      at += kPiece;
    }
    Bytes out;
    int ended = 0;
    for (int i = 0; i < taken; ++i) ASSERT_EQ(takeInto(s, 1, &out, &ended), 0);
    ZLib_ParallelDeflate_destroy(s);
  }
}

}  // namespace
