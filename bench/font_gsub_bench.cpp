// OpenType shaping beside HarfBuzz: 100,000 characters of Arabic words in Noto Naskh Arabic and of Latin
// words in Carlito, mapped and substituted as measuring does; and of Devanagari in Noto Sans Devanagari and
// pointed Arabic in Noto Naskh Arabic, also through the script shaper and positioning; each shaped by
// hb_shape in the same run.
#include <benchmark/benchmark.h>
#include <hb.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "font/font_object.h"
#include "font/font_shaper.h"
#include "font/font_state.h"
#include "font/font_truetype.h"
#include "font_bench_engine.h"

namespace {

constexpr const char *kNaskh = "/usr/share/fonts/truetype/noto/NotoNaskhArabic-Regular.ttf";
constexpr const char *kCarlito = "/usr/share/fonts/truetype/crosextra/Carlito-Regular.ttf";
constexpr const char *kDevanagari = "/usr/share/fonts/truetype/noto/NotoSansDevanagari-Regular.ttf";

// Chooses the sample text and also the road: the last two values go through the script shaper and
// positioning as well.
enum class Text { Latin, Arabic, Devanagari, PointedArabic };
constexpr size_t kCharacters = 100000;

// A file that can't be opened gives an empty string, which engine() tests for.
std::string readFile(const char *path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::u16string text(Text which) {
  static const std::u16string latin = u"office affluent difficult fjord waffle flat final shuffle efficient ";
  static const std::u16string words = u"\u0628\u0633\u0645 \u0627\u0644\u0644\u0647 \u0627\u0644\u0631\u062D\u0645\u0646 "
                                      u"\u0643\u062A\u0627\u0628 \u0645\u062F\u0631\u0633\u0629 \u0633\u0644\u0627\u0645 ";
  static const std::u16string hindi = u"\u0939\u093F\u0928\u094D\u0926\u0940 \u092D\u093E\u0937\u093E "
                                      u"\u0915\u094D\u0937\u0924\u094D\u0930\u093F\u092F \u092A\u094D\u0930\u0947\u092E "
                                      u"\u0930\u094D\u0915 \u0935\u093F\u0926\u094D\u092F\u093E\u0932\u092F ";
  static const std::u16string pointed = u"\u0628\u0650\u0633\u0652\u0645\u0650 \u0627\u0644\u0644\u0651\u064E\u0647\u0650 "
                                        u"\u0627\u0644\u0631\u0651\u064E\u062D\u0652\u0645\u064E\u0646\u0650 "
                                        u"\u0643\u0650\u062A\u064E\u0627\u0628\u064C ";
  const std::u16string &unit = which == Text::Latin ? latin : which == Text::Arabic ? words
                               : which == Text::Devanagari ? hindi : pointed;
  std::u16string out;
  while (out.size() < kCharacters) out += unit;
  // The loop adds whole units and may overshoot, so the text is cut to exactly 100,000 UTF-16
  // units. Each script then has the same length, even if the last word is broken off.
  out.resize(kCharacters);
  return out;
}

void engine(benchmark::State &state, const char *path, Text which) {
  // One engine serves all four engine benchmarks: it is made on the first call and kept, so its
  // start-up is never timed. Each call loads its own font and destroys it at the end.
  static FontBenchEngine e(u"QZFontGsubBench");
  std::string bytes = readFile(path);
  if (bytes.empty()) {
    state.SkipWithError("font missing");
    return;
  }
  // The loader gets a block from Pal_Mem_malloc rather than the string's storage, which only the
  // string may free.
  auto *copy = static_cast<uint8_t *>(Pal_Mem_malloc(bytes.size()));
  memcpy(copy, bytes.data(), bytes.size());
  Font_Object *font = nullptr;
  if (Font_Embedded_TrueType_interpret(copy, bytes.size(), e.ctx, 0, &font, 0, Font_Prefer_Unicode) != 0) {
    state.SkipWithError("font not loaded");
    return;
  }
  std::u16string source = text(which);
  // Latin and unpointed Arabic measure substitution alone, as before; the others the whole road.
  bool whole = which == Text::Devanagari || which == Text::PointedArabic;
  // The shaper is chosen from the text itself, once, before timing. A null shaper sends the loop
  // down the plain branch.
  const Shaper_Block *shaper =
      whole ? Shaper_getBlock(e.ctx->font->shaperRegistry, source.data(), static_cast<int32_t>(source.size())) : nullptr;
  auto n = static_cast<int32_t>(source.size());
  // A working copy, because reorder is given chars to write to while source must stay the same for
  // the next pass.
  std::u16string chars(source);
  // All of these have n entries, so no call in the loop may be given a count above n.
  std::vector<uint16_t> glyphs(n), cells(n), advances(n);
  std::vector<int16_t> x(n), y(n);
  for (auto _ : state) {
    // Cells and glyphs are both input and output of the calls below, so what the last pass left in
    // them is cleared first.
    std::fill(cells.begin(), cells.end(), 0);
    std::fill(glyphs.begin(), glyphs.end(), 0);
    int32_t count = n;
    if (shaper != nullptr) {
      int32_t glyphCount = n;
      count = shaper->reorder(shaper, source.data(), chars.data(), glyphs.data(), n, &glyphCount, cells.data(), n);
      // Keeps the count within the n entries of the arrays, since the calls below take it as their
      // length.
      if (count > n) count = n;
    } else {
      // Starts from fresh characters on each pass. The lengths are equal, so the copy needs no new
      // allocation.
      chars = source;
    }
    int32_t remaining = count;
    // Mapping must come before substitution, which replaces the glyph numbers written here.
    // remaining is passed by address, so it is set again on each pass.
    font->methods.mapCharsToGlyphs(font, chars.data(), count, 0, glyphs.data(), cells.data(), &remaining);
    font->methods.glyphSubst(font, 0, chars.data(), glyphs.data(), cells.data(), count);
    // A font may have no positioning method, so the pointer is tested before the call.
    if (whole && font->methods.glyphPosition != nullptr) {
      // Advances and offsets are set back to the same start on each pass, so adjustments don't
      // pile up from one pass to the next.
      std::fill(advances.begin(), advances.end(), 8192);
      std::fill(x.begin(), x.end(), 0);
      std::fill(y.begin(), y.end(), 0);
      font->methods.glyphPosition(font, 0, which == Text::PointedArabic, chars.data(), glyphs.data(), cells.data(),
                                  advances.data(), x.data(), y.data(), count);
    }
    benchmark::DoNotOptimize(glyphs.data());
    benchmark::DoNotOptimize(x.data());
  }
  Font_Embedded_destroy(e.ctx, font);
}

void harfbuzz(benchmark::State &state, const char *path, Text which) {
  hb_blob_t *blob = hb_blob_create_from_file(path);
  hb_face_t *face = hb_face_create(blob, 0);
  hb_font_t *font = hb_font_create(face);
  std::u16string source = text(which);
  hb_buffer_t *buffer = hb_buffer_create();
  hb_feature_t noCalt{};
  // Turns contextual alternates off, and is the only feature handed to hb_shape. The -1 says that
  // the string ends at its zero byte.
  hb_feature_from_string("-calt", -1, &noCalt);
  for (auto _ : state) {
    // Shaping replaces the characters in the buffer with glyphs, so each pass must empty it and
    // add the text again. Clearing also drops script and direction, but the buffer's memory is
    // reused.
    hb_buffer_clear_contents(buffer);
    hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t *>(source.data()), static_cast<int>(source.size()), 0,
                        static_cast<int>(source.size()));
    // hb_shape needs a direction. This sets script and direction from the text, and it works only
    // once the text has been added.
    hb_buffer_guess_segment_properties(buffer);
    // One call maps, substitutes and positions. The engine leaves positioning out for Latin and
    // unpointed Arabic, so for those two the pairs don't cover quite the same work.
    hb_shape(font, buffer, &noCalt, 1);
    benchmark::DoNotOptimize(hb_buffer_get_length(buffer));
  }
  // HarfBuzz objects are reference counted: the font holds the face and the face holds the blob,
  // so each destroy here only gives up this function's own reference.
  hb_buffer_destroy(buffer);
  hb_font_destroy(font);
  hb_face_destroy(face);
  hb_blob_destroy(blob);
}

// Each engine and HarfBuzz pair must name the same font and the same Text, or their figures can't
// be compared.
void BM_Gsub_Arabic_Engine(benchmark::State &s) { engine(s, kNaskh, Text::Arabic); }
void BM_Gsub_Arabic_HarfBuzz(benchmark::State &s) { harfbuzz(s, kNaskh, Text::Arabic); }
void BM_Gsub_Latin_Engine(benchmark::State &s) { engine(s, kCarlito, Text::Latin); }
void BM_Gsub_Latin_HarfBuzz(benchmark::State &s) { harfbuzz(s, kCarlito, Text::Latin); }
void BM_Shape_Devanagari_Engine(benchmark::State &s) { engine(s, kDevanagari, Text::Devanagari); }
void BM_Shape_Devanagari_HarfBuzz(benchmark::State &s) { harfbuzz(s, kDevanagari, Text::Devanagari); }
void BM_Shape_PointedArabic_Engine(benchmark::State &s) { engine(s, kNaskh, Text::PointedArabic); }
void BM_Shape_PointedArabic_HarfBuzz(benchmark::State &s) { harfbuzz(s, kNaskh, Text::PointedArabic); }
BENCHMARK(BM_Gsub_Arabic_Engine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gsub_Arabic_HarfBuzz)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gsub_Latin_Engine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gsub_Latin_HarfBuzz)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Shape_Devanagari_Engine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Shape_Devanagari_HarfBuzz)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Shape_PointedArabic_Engine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Shape_PointedArabic_HarfBuzz)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
