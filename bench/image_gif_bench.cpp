// GIF decoding through the image framework beside giflib's DGifSlurp, which reads the same files into
// palette indices: the corpus's nature1.gif and a generated 4000 × 3000 picture of 256 colours. Bytes
// processed are the decoded pixels (width × height); the counter "file_MB/s" gives the encoded bytes read.
#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "api/engine.h"
#include "image_decode.h"
#include "image/claim.h"
#include "image/decoder.h"
#include "image/subsystem.h"
#include "pal/context.h"
#include "fs/filepath.h"
#include "url/url.h"
#include "wasp/bitmap.h"

namespace {

// Runs two decoders over the same two files: the engine through the shared decodeThroughFramework,
// and giflib through a local loop that opens, slurps and closes the file in each iteration. The
// fixture is built on first use, starting the engine and writing the generated picture, and the
// engine's corpus run triggers it too because it takes its context from there. An empty path marks
// a file that is not available and makes either decoder skip its benchmark.
constexpr int kWidth = 4000, kHeight = 3000;

// Soft gradients with some noise in 256 colours, written with giflib's encoder.
bool writeGenerated(const std::string &path) {
  int err = 0;
  GifFileType *gif = EGifOpenFileName(path.c_str(), false, &err);
  if (gif == nullptr) return false;
  GifColorType colours[256];
  // Entry 100, for example, is (100, 155, 188), as 700 & 255 is 188.
  for (int i = 0; i < 256; ++i)
    colours[i] = GifColorType{static_cast<GifByteType>(i), static_cast<GifByteType>(255 - i),
                              static_cast<GifByteType>((i * 7) & 255)};
  ColorMapObject *map = GifMakeMapObject(256, colours);
  // The image has no colour map of its own (the null), so its indices refer to the screen's map.
  bool ok = map != nullptr && EGifPutScreenDesc(gif, kWidth, kHeight, 8, 0, map) == GIF_OK &&
            EGifPutImageDesc(gif, 0, 0, kWidth, kHeight, false, nullptr) == GIF_OK;
  std::vector<GifPixelType> row(kWidth);
  uint32_t noise = 12345;
  for (int y = 0; ok && y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      noise = noise * 1103515245u + 12345u;
      // The sum can pass 255 and wraps: the bottom right corner gives 254 + 46 plus 0 to 3 of
      // noise, so 300 becomes 44.
      row[static_cast<size_t>(x)] = static_cast<GifPixelType>((x * 255 / kWidth + y / 64 + (noise >> 30)) & 255);
    }
    ok = EGifPutLine(gif, row.data(), kWidth) == GIF_OK;
  }
  GifFreeMapObject(map);
  // The close comes first in the test so that it runs even after a failed write; its own failure
  // also rejects the file.
  return EGifCloseFile(gif, &err) == GIF_OK && ok;
}

qz_bench::GeneratedPictureFixture &fixture() {
  static qz_bench::GeneratedPictureFixture f("gif_bench", ".gif", writeGenerated);
  return f;
}

std::string corpusFile() {
  std::string dir = QZ_CORPUS_DIR;
  return dir.empty() ? std::string() : dir + "/image/poi--test-data_document_nature1.gif";
}

void decodeEngine(benchmark::State &state, const std::string &path) {
  qz_bench::decodeThroughFramework(state, fixture().ctx, path, 1);
}

void decodeGiflib(benchmark::State &state, const std::string &path) {
  if (path.empty()) {
    state.SkipWithError("no file");
    return;
  }
  int64_t decoded = 0;
  for (auto _ : state) {
    int err = 0;
    GifFileType *gif = DGifOpenFileName(path.c_str(), &err);
    if (gif == nullptr || DGifSlurp(gif) != GIF_OK) {
      if (gif != nullptr) DGifCloseFile(gif, &err);
      state.SkipWithError("giflib failed");
      break;
    }
    // Counts the logical screen once per file, 12,000,000 pixels for the generated picture.
    decoded += int64_t{gif->SWidth} * gif->SHeight;
    DGifCloseFile(gif, &err);
  }
  state.SetBytesProcessed(decoded);
}

void BM_GifCorpusNature1(benchmark::State &state) { decodeEngine(state, corpusFile()); }
BENCHMARK(BM_GifCorpusNature1)->Unit(benchmark::kMillisecond);
void BM_GiflibCorpusNature1(benchmark::State &state) { decodeGiflib(state, corpusFile()); }
BENCHMARK(BM_GiflibCorpusNature1)->Unit(benchmark::kMillisecond);

void BM_GifGenerated4000x3000(benchmark::State &state) { decodeEngine(state, fixture().generated); }
BENCHMARK(BM_GifGenerated4000x3000)->Unit(benchmark::kMillisecond);
// If the engine did not start, no picture was generated, so this giflib run is skipped as well.
void BM_GiflibGenerated4000x3000(benchmark::State &state) { decodeGiflib(state, fixture().generated); }
BENCHMARK(BM_GiflibGenerated4000x3000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
