// Glyph substitution beside HarfBuzz: 100,000 characters of Arabic words in Noto Naskh Arabic and of Latin
// words in Carlito, mapped and substituted as measuring does, and shaped by hb_shape in the same run.
#include <benchmark/benchmark.h>
#include <hb.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "font/font_object.h"
#include "font/font_truetype.h"
#include "font_bench_engine.h"

namespace {

constexpr const char *kNaskh = "/usr/share/fonts/truetype/noto/NotoNaskhArabic-Regular.ttf";
constexpr const char *kCarlito = "/usr/share/fonts/truetype/crosextra/Carlito-Regular.ttf";
constexpr size_t kCharacters = 100000;

std::string readFile(const char *path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::u16string text(bool arabic) {
  static const std::u16string latin = u"office affluent difficult fjord waffle flat final shuffle efficient ";
  static const std::u16string words = u"\u0628\u0633\u0645 \u0627\u0644\u0644\u0647 \u0627\u0644\u0631\u062D\u0645\u0646 "
                                      u"\u0643\u062A\u0627\u0628 \u0645\u062F\u0631\u0633\u0629 \u0633\u0644\u0627\u0645 ";
  const std::u16string &unit = arabic ? words : latin;
  std::u16string out;
  while (out.size() < kCharacters) out += unit;
  out.resize(kCharacters);
  return out;
}

void engine(benchmark::State &state, const char *path, bool arabic) {
  static FontBenchEngine e(u"QZFontGsubBench");
  std::string bytes = readFile(path);
  if (bytes.empty()) {
    state.SkipWithError("font missing");
    return;
  }
  auto *copy = static_cast<uint8_t *>(Pal_Mem_malloc(bytes.size()));
  memcpy(copy, bytes.data(), bytes.size());
  Font_Object *font = nullptr;
  if (Font_Embedded_TrueType_interpret(copy, bytes.size(), e.ctx, 0, &font, 0, Font_Prefer_Unicode) != 0) {
    state.SkipWithError("font not loaded");
    return;
  }
  std::u16string source = text(arabic);
  auto n = static_cast<int32_t>(source.size());
  std::u16string chars(source);
  std::vector<uint16_t> glyphs(n), cells(n);
  for (auto _ : state) {
    chars = source;
    std::fill(cells.begin(), cells.end(), 0);
    int32_t remaining = n;
    font->methods.mapCharsToGlyphs(font, chars.data(), n, 0, glyphs.data(), cells.data(), &remaining);
    font->methods.glyphSubst(font, 0, chars.data(), glyphs.data(), cells.data(), n);
    benchmark::DoNotOptimize(glyphs.data());
  }
  Font_Embedded_destroy(e.ctx, font);
}

void harfbuzz(benchmark::State &state, const char *path, bool arabic) {
  hb_blob_t *blob = hb_blob_create_from_file(path);
  hb_face_t *face = hb_face_create(blob, 0);
  hb_font_t *font = hb_font_create(face);
  std::u16string source = text(arabic);
  hb_buffer_t *buffer = hb_buffer_create();
  hb_feature_t noCalt{};
  hb_feature_from_string("-calt", -1, &noCalt);
  for (auto _ : state) {
    hb_buffer_clear_contents(buffer);
    hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t *>(source.data()), static_cast<int>(source.size()), 0,
                        static_cast<int>(source.size()));
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(font, buffer, &noCalt, 1);
    benchmark::DoNotOptimize(hb_buffer_get_length(buffer));
  }
  hb_buffer_destroy(buffer);
  hb_font_destroy(font);
  hb_face_destroy(face);
  hb_blob_destroy(blob);
}

void BM_Gsub_Arabic_Engine(benchmark::State &s) { engine(s, kNaskh, true); }
void BM_Gsub_Arabic_HarfBuzz(benchmark::State &s) { harfbuzz(s, kNaskh, true); }
void BM_Gsub_Latin_Engine(benchmark::State &s) { engine(s, kCarlito, false); }
void BM_Gsub_Latin_HarfBuzz(benchmark::State &s) { harfbuzz(s, kCarlito, false); }
BENCHMARK(BM_Gsub_Arabic_Engine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gsub_Arabic_HarfBuzz)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gsub_Latin_Engine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gsub_Latin_HarfBuzz)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
