// Encoding throughput of the multibyte converters: Shift-JIS and Big5 text decoded to UTF-16 and
// UTF-16 encoded back, in MB/s of the byte-encoded text.
#include "pal/context.h"
#include "pal/mem.h"
#include "text/uconv.h"
#include "text/uconv_tables.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

// Running text: kana, common kanji and hanzi, ASCII and punctuation, repeated to about 1 MB.
const char16_t kJapanese[] =
    u"\u65E5\u672C\u8A9E\u306E\u6587\u66F8\u3092\u5909\u63DB\u3057\u307E\u3059\u3002 Document 2024, "
    u"\u30C6\u30AD\u30B9\u30C8\u3068\u8868\u3001\u56F3\u5F62\u3092\u542B\u3080\u5831\u544A\u66F8\u3067\u3059\u3002"
    u"\u6771\u4EAC\u90FD\u5343\u4EE3\u7530\u533A\uFF11\u2212\uFF12\u2212\uFF13\r\n";
const char16_t kChinese[] =
    u"\u7E41\u9AD4\u4E2D\u6587\u7684\u6587\u4EF6\u8F49\u63DB\u6E2C\u8A66\u3002 Report 2024, "
    u"\u8868\u683C\u8207\u5716\u5F62\uFF0C\u81FA\u5317\u5E02\u4FE1\u7FA9\u5340\u5E02\u5E9C\u8DEF\u4E00\u865F\u3002"
    u"\u6211\u5011\u5E0C\u671B\u9019\u500B\u6E2C\u8A66\u80FD\u5920\u53CD\u6620\u771F\u5BE6\u7684\u6587\u5B57\r\n";

// Holds one sample in both forms, UTF-16 and encoded. The encoded form is made by the converter
// itself, so decoding reads exactly what encoding that text yields.
struct Fixture {
  WenaxContext *ctx = nullptr;
  std::u16string text;
  std::string bytes;

  Fixture(Uconv_Encoding id, const char16_t *sample) {
    ctx = Wenax_newContext();
    Uconv_initialise(ctx);
    while (text.size() < 512 * 1024) text += sample;
    // The text holds at least 524,288 UTF-16 units, about 1 MB, in whole copies of the sample.
    // This call takes its length in units, while the converters timed below take theirs in bytes.
    char *out = nullptr;
    Uconv_fromUnicodeN(text.data(), text.size(), &out, id, ctx);
    // The assignment copies up to the first zero byte, after which the converter's own buffer can
    // be freed.
    bytes = out;
    Pal_Mem_free(out);
  }
  ~Fixture() {
    Uconv_finalise(ctx);
    Pal_Mem_free(ctx);
  }
};

void decode(benchmark::State &state, Uconv_Encoding id, const char16_t *sample) {
  Fixture f(id, sample);
  // One unit per byte is enough: an ASCII byte gives one unit, and a two-byte character gives one
  // for its two bytes.
  std::vector<char16_t> out(f.bytes.size() + 1);
  for (auto _ : state) {
    size_t consumed = 0;
    size_t produced = 0;
    // The room is passed in bytes, hence out.size() * 2 for a vector of two-byte units.
    Uconv_convertHardCodedToUnicode(f.bytes.data(), f.bytes.size(), out.data(), out.size() * 2, &consumed, &produced,
                                    id, nullptr, f.ctx);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.bytes.size()));
}

void encode(benchmark::State &state, Uconv_Encoding id, const char16_t *sample) {
  Fixture f(id, sample);
  // A UTF-16 unit becomes at most two bytes in Shift-JIS or Big5, and 16 bytes are spare.
  std::vector<char> out(f.text.size() * 2 + 16);
  for (auto _ : state) {
    size_t consumed = 0;
    size_t produced = 0;
    // The input length is in bytes here as well, two for each unit of text.
    Uconv_convertHardCodedFromUnicode(f.text.data(), f.text.size() * 2, out.data(), out.size(), &consumed, &produced,
                                      id, nullptr, f.ctx);
    benchmark::DoNotOptimize(out.data());
  }
  // Counts the encoded bytes, not the UTF-16 read, so that encoding and decoding figures share one
  // unit.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.bytes.size()));
}

void BM_ShiftJisDecode(benchmark::State &state) { decode(state, Uconv_ShiftJis, kJapanese); }
void BM_ShiftJisEncode(benchmark::State &state) { encode(state, Uconv_ShiftJis, kJapanese); }
void BM_Big5Decode(benchmark::State &state) { decode(state, Uconv_Big5, kChinese); }
void BM_Big5Encode(benchmark::State &state) { encode(state, Uconv_Big5, kChinese); }

BENCHMARK(BM_ShiftJisDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShiftJisEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Big5Decode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Big5Encode)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
