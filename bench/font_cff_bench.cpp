// CFF outlines: 5,000 glyphs of Noto Sans CJK JP outlined by the engine (the charstring run and a walk of
// the outline's elements) beside FreeType's unscaled, unhinted load and decomposition of the same glyphs.
#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cstring>

#include "font/font_local.h"
#include "font/font_object.h"
#include "font/font_outline.h"
#include "font_bench_engine.h"
#include "fs/filepath.h"

namespace {

// A collection of several fonts. Both benchmarks take its member 0, which keeps the glyph numbers
// comparable.
constexpr const char *kNoto = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
constexpr int kGlyphs = 5000;

// The glyphs measured: spread over the font, the same for both.
uint16_t glyphAt(int i, int32_t count) {
  // Gives numbers from 1 to count - 1, so glyph 0 is left out, and count must be at least 2. In a
  // font of 65,535 glyphs the last step, 4999, gives 1 + 64,987 = 64,988, with no glyph taken
  // twice.
  return static_cast<uint16_t>(1 + (static_cast<int64_t>(i) * 13) % (count - 1));
}

struct Engine : FontBenchEngine {
  Engine() : FontBenchEngine(u"QZFontCffBench") {}
};

void BM_EngineCffOutlines(benchmark::State &state) {
  Engine engine;
  Url *url = nullptr;
  Url_fromFilename(kNoto, &url, 0);
  // loadFont fills one entry for each member of the file and sets count, so the array has room for
  // the largest file allowed.
  Font_Object *fonts[Font_Local_MaxFontsPerFile];
  int32_t count = 0;
  long err = Font_Object_loadFont(engine.ctx, url, fonts, &count);
  Url_destroy(url);
  if (err != 0 || count == 0) {
    state.SkipWithError("Noto Sans CJK is not installed");
    return;
  }
  Font_Object *font = fonts[0];  // the JP member
  int32_t glyphs = Font_Object_getNumberOfGlyphs(font);
  int64_t sum = 0;
  for (auto _ : state) {
    for (int i = 0; i < kGlyphs; i++) {
      Font_Outline *o = nullptr;
      // Each outline belongs to the caller and is destroyed within the same step, so its
      // allocation and release are part of the engine's time.
      if (font->methods.getOutline(font, glyphAt(i, glyphs), &o) != 0) {
        state.SkipWithError("outline failed");
        break;
      }
      Font_Outline_Info info{};
      Font_Outline_getInfo(o, &info);
      sum += info.count;
      Font_Outline_destroy(o);
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * kGlyphs);
  // Every member loaded must be released, not just the one measured, and before the engine goes
  // out of scope.
  for (int32_t i = 0; i < count; i++) Font_Object_destroy(fonts[i]);
}
BENCHMARK(BM_EngineCffOutlines)->Unit(benchmark::kMillisecond);

// The four callbacks count one segment each in the int64_t passed as user. Returning 0 lets
// FreeType go on; another value would stop the decomposition.
int moveTo(const FT_Vector *, void *user) {
  ++*static_cast<int64_t *>(user);
  return 0;
}
int lineTo(const FT_Vector *, void *user) {
  ++*static_cast<int64_t *>(user);
  return 0;
}
int conicTo(const FT_Vector *, const FT_Vector *, void *user) {
  ++*static_cast<int64_t *>(user);
  return 0;
}
int cubicTo(const FT_Vector *, const FT_Vector *, const FT_Vector *, void *user) {
  ++*static_cast<int64_t *>(user);
  return 0;
}

void BM_FreeTypeCffOutlines(benchmark::State &state) {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  // The face is opened only if the library started, so a null library below means there is nothing
  // to shut down.
  if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, kNoto, 0, &face) != 0) {
    state.SkipWithError("Noto Sans CJK is not installed");
    if (library != nullptr) FT_Done_FreeType(library);
    return;
  }
  auto glyphs = static_cast<int32_t>(face->num_glyphs);
  // The two zeros are shift and delta, so coordinates arrive unchanged.
  FT_Outline_Funcs funcs{moveTo, lineTo, conicTo, cubicTo, 0, 0};
  int64_t sum = 0;
  for (auto _ : state) {
    for (int i = 0; i < kGlyphs; i++) {
      // FT_LOAD_NO_SCALE loads in font units, so no character size has to be set on the face
      // first.
      if (FT_Load_Glyph(face, glyphAt(i, glyphs), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) != 0) {
        state.SkipWithError("load failed");
        break;
      }
      // The glyph slot belongs to the face and is overwritten by the next load, so the outline is
      // walked at once and not freed here.
      FT_Outline_Decompose(&face->glyph->outline, &funcs, &sum);
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * kGlyphs);
  // The face goes before the library that owns it.
  FT_Done_Face(face);
  FT_Done_FreeType(library);
}
BENCHMARK(BM_FreeTypeCffOutlines)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
