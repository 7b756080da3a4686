// Stream filters: decoded bytes a second of LZW (PDF form) and inflate over an in-memory source, and of
// deflate, read through their windows as their users read them.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <string>
#include <unordered_map>

#include "fs/estream.h"
#include "fs/estream_filters.h"

namespace {

// Text of a document part: repeats that compress about tenfold.
std::string sample(size_t n) {
  std::string s;
  // The two moduli make the cells differ while still repeating: cell 28 holds 28 * 37 % 1009 = 27,
  // and cell 1037 holds 27 again.
  for (int i = 0; s.size() < n; ++i)
    s += "<c r=\"A" + std::to_string(i % 5000) + "\" t=\"s\"><v>" + std::to_string(i * 37 % 1009) + "</v></c>";
  // Cuts the last cell so that the text is exactly n bytes.
  s.resize(n);
  return s;
}

// LZW with early change and a clear whenever the table is nearly full, most significant bit first.
std::string lzwEncode(const std::string &data) {
  std::string out;
  uint64_t acc = 0;
  int bits = 0;
  // Codes 256 and 257 are clear and end, so strings start at 258. encNext is the next code given
  // out here; decNext follows the decoder's table, which runs one entry behind, and it alone sets
  // the code width.
  uint32_t encNext = 258, decNext = 258;
  bool first = true;
  auto put = [&](uint32_t code) {
    // With early change the width grows one code sooner than the table needs: at decNext 511 the
    // test 512 >= 512 already gives 10 bits. It stops at 12.
    int width = 9;
    while (width < 12 && decNext + 1 >= (1u << width)) ++width;
    acc = acc << width | code;
    bits += width;
    // The low bits of acc are those not yet written. The first clear code, 256 in 9 bits, writes
    // byte 0x80 and leaves one bit waiting.
    while (bits >= 8) {
      out.push_back(static_cast<char>(acc >> (bits - 8)));
      bits -= 8;
    }
  };
  std::unordered_map<uint32_t, uint32_t> dict;
  auto clear = [&] {
    // The clear code must go out before the reset, as the decoder still reads it at the old width.
    put(256);
    dict.clear();
    encNext = decNext = 258;
    first = true;
  };
  auto emit = [&](uint32_t code) {
    put(code);
    // The first code after a clear has no string before it, so the decoder adds no entry for it;
    // each later code adds one.
    if (first)
      first = false;
    else if (decNext < 4096)
      ++decNext;
  };
  clear();
  int64_t prefix = -1;
  for (unsigned char ch : data) {
    if (prefix < 0) {
      prefix = ch;
      continue;
    }
    // A prefix code has at most 12 bits, so shifting it by 8 leaves room for the byte and each
    // pair gets its own key.
    uint32_t key = static_cast<uint32_t>(prefix) << 8 | ch;
    auto it = dict.find(key);
    if (it != dict.end()) {
      prefix = it->second;
      continue;
    }
    emit(static_cast<uint32_t>(prefix));
    if (encNext < 4096) dict[key] = encNext++;
    // Comes after the emit, whose code belongs to the old table. The next string starts from the
    // single byte ch, which is valid in an empty table.
    if (encNext >= 4093) clear();
    prefix = ch;
  }
  if (prefix >= 0) emit(static_cast<uint32_t>(prefix));
  put(257);
  // Pads the last byte with zero bits on the right.
  if (bits > 0) out.push_back(static_cast<char>(acc << (8 - bits)));
  return out;
}

std::string zlibCompress(const std::string &data) {
  // compressBound gives the worst case to allocate; compress2 then puts the real length in size,
  // and the string is cut to it.
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef *>(out.data()), &size, reinterpret_cast<const Bytef *>(data.data()),
            static_cast<uLong>(data.size()), 6);
  out.resize(size);
  return out;
}

// Reads the filter to its end a window at a time; the bytes it gave.
int64_t drain(EStream *s) {
  int64_t total = 0;
  for (;;) {
    if (s->cur < s->end) {
      total += s->end - s->cur;
      s->cur = s->end;
    }
    int c = s->fill(s);
    if (c < 0) break;
    // fill returns one byte itself, counted by the 1, and leaves the rest between cur and end. A
    // fill that leaves 5 bytes there adds 6.
    total += 1 + (s->end - s->cur);
    s->cur = s->end;
  }
  return total;
}

constexpr size_t kSize = 8 << 20;

template <long (*Make)(EStream *, EStream **)>
void decode(benchmark::State &state, const std::string &encoded) {
  int64_t bytes = 0;
  for (auto _ : state) {
    EStream *src = EStream_fromMemory(encoded.data(), encoded.size());
    EStream *s = nullptr;
    if (Make(src, &s) != 0) {
      state.SkipWithError("no filter");
      EStream_destroy(src);
      return;
    }
    bytes += drain(s);
    EStream_destroy(s);
    EStream_destroy(src);
  }
  state.SetBytesProcessed(bytes);
}

// Fixes the third argument so that the function fits the two-argument form decode takes as Make.
long makeLzw(EStream *src, EStream **s) { return EStream_createLZWDecode(src, s, 1); }

void lzwDecode(benchmark::State &state) {
  static const std::string encoded = lzwEncode(sample(kSize));
  decode<makeLzw>(state, encoded);
}

void inflate(benchmark::State &state) {
  static const std::string encoded = zlibCompress(sample(kSize));
  decode<EStream_createInflate>(state, encoded);
}

void deflate(benchmark::State &state) {
  static const std::string plain = sample(kSize);
  int64_t bytes = 0;
  for (auto _ : state) {
    EStream *src = EStream_fromMemory(plain.data(), plain.size());
    EStream *s = nullptr;
    EStream_createDeflate(src, &s);
    benchmark::DoNotOptimize(drain(s));
    // Counts the plain bytes read, not the compressed bytes drained, so the rate is on the same
    // side of the compression as for inflate.
    bytes += static_cast<int64_t>(plain.size());
    EStream_destroy(s);
    EStream_destroy(src);
  }
  state.SetBytesProcessed(bytes);
}

}  // namespace

BENCHMARK(lzwDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(inflate)->Unit(benchmark::kMillisecond);
BENCHMARK(deflate)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
