// Glyphs for export and drawing: a NanumGothic subset with its ToUnicode map for 3,000 required glyphs,
// and glyphs drawn per second with a warm mask cache (through a rasteriser stand-in that only records).
#include <benchmark/benchmark.h>

#include "font_bench_engine.h"

#include <cstring>
#include <string>

#include "font/font_cache.h"
#include "font/font_handle.h"
#include "font/font_local.h"
#include "font/font_object.h"
#include "font/font_render.h"
#include "font/font_state.h"
#include "font/font_truetype.h"
#include "fs/filepath.h"
#include "fs/fss.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "pal/thread.h"
#include "properties/properties.h"
#include "properties/property_callbacks.h"
#include "text/uconv.h"
#include "url/url.h"

namespace {

constexpr const char *kNanum = "/usr/share/fonts/truetype/nanum/NanumGothic.ttf";
constexpr int kRequired = 3000;

struct Engine : FontBenchEngine {
  Engine() : FontBenchEngine(u"QZFontGlyphsBench") {}
};

// The sink for both exports: it adds up the length of each piece, drops the data and returns 0 for
// success, so no file writing is timed.
long countBytes(void *user, const void *, size_t length) {
  *static_cast<size_t *>(user) += length;
  return 0;
}

void BM_NanumSubsetAndToUnicode(benchmark::State &state) {
  Engine engine;
  Url *url = nullptr;
  Url_fromFilename(kNanum, &url, 0);
  Font_Object *fonts[Font_Local_MaxFontsPerFile];
  int32_t count = 0;
  // The url is destroyed on both paths, as it is needed only while loading.
  if (Font_Object_loadFont(engine.ctx, url, fonts, &count) != 0 || count == 0) {
    Url_destroy(url);
    state.SkipWithError("NanumGothic is not installed");
    return;
  }
  Url_destroy(url);
  Font_Object *font = fonts[0];
  Font_Export_Options *options = Font_Export_Options_create();
  Font_Export_Options_setFormat(options, Font_Export_TrueType);
  // Hangul syllables in steps, as a document's text reaches them.
  uint16_t glyphs[kRequired];
  for (int i = 0; i < kRequired; i++) {
    // Steps of three stay within the Hangul syllables: the last, 0xAC00 + 2999 * 3, is 0xCF25, and
    // the block ends at 0xD7A3.
    char16_t c = static_cast<char16_t>(0xAC00 + i * 3);
    uint16_t g = 0, cell = 0;
    // Passed by address, so it is set back to 1 for each character. The glyph starts at 0, which
    // is what goes in the list if the call stores nothing.
    int32_t remaining = 1;
    font->methods.mapCharsToGlyphs(font, &c, 1, 0, &g, &cell, &remaining);
    glyphs[i] = g;
  }
  // glyphs is a local array that outlives the options, which are destroyed before the function
  // returns.
  Font_Export_Options_setRequiredGlyphs(options, glyphs, kRequired);
  size_t bytes = 0;
  for (auto _ : state) {
    // Reset on each pass, so the counter shows the font and its ToUnicode map from one pass, not a
    // sum over all of them.
    bytes = 0;
    if (Font_Object_export(font, options, countBytes, &bytes) != 0) state.SkipWithError("export failed");
    if (Font_Object_exportCMap(font, countBytes, &bytes, nullptr, nullptr) != 0) state.SkipWithError("cmap failed");
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  Font_Export_Options_destroy(options);
  for (int32_t i = 0; i < count; i++) Font_Object_destroy(fonts[i]);
}
BENCHMARK(BM_NanumSubsetAndToUnicode)->Unit(benchmark::kMillisecond);

struct Mask {
  int32_t id;
};
// Ignores the request and allocates a block of fixed size, so making a mask costs no rasterising.
// A failed allocation is reported as 1.
long create(void **mask, const Font_RasterMaskRequest *, void *, int32_t) {
  *mask = Pal_Mem_malloc(sizeof(Mask));
  return *mask == nullptr ? 1 : 0;
}
void destroy(void *mask) { Pal_Mem_free(mask); }
size_t packedSize(const void *) { return 256; }  // about what a glyph mask at text sizes takes
// Writes only sizeof(Mask) bytes, well within the 256 that packedSize asks for.
void pack(void *target, const void *mask) { memcpy(target, mask, sizeof(Mask)); }
// Draws nothing and reports success, so the figure is the engine's own work of finding and handing
// over glyphs.
long display(const Font_RasterFigure *, uint32_t, const Font_Box *, void *) { return 0; }
// Filled by position, so the functions must stay in the order of the fields of Font_RasterOps.
const Font_RasterOps kOps = {create, destroy, packedSize, pack, display};

void BM_WarmCacheGlyphs(benchmark::State &state) {
  Engine engine;
  // Set without a context, so it is not tied to this engine; it is taken out again with nullptr at
  // the end.
  Font_installRaster(&kOps);
  Font_Handle *h = nullptr;
  const char *names[] = {"Arial"};
  Font_open(engine.ctx, names, nullptr, 1, 3, nullptr, &h);
  const std::u16string line = u"The quick brown fox jumps over the lazy dog, again and again.";
  Font_RenderTarget target{};
  Wasp_Transform_setId(&target.transform);
  target.resolution = 100;
  auto n = static_cast<int32_t>(line.size());
  // An untimed first call with the same text and size as the loop, so that the masks are in the
  // cache before timing starts.
  Font_renderText(h, 786432, 0, nullptr, line.data(), n, 0, 0, nullptr, nullptr, &target);
  for (auto _ : state) Font_renderText(h, 786432, 0, nullptr, line.data(), n, 0, 0, nullptr, nullptr, &target);
  // Counts one glyph for each character, spaces included: 61 for each pass over the line.
  state.counters["glyphs/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * n, benchmark::Counter::kIsRate);
  Font_close(h);
  Font_installRaster(nullptr);
}
BENCHMARK(BM_WarmCacheGlyphs);

}  // namespace

BENCHMARK_MAIN();
