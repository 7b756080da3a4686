// TIFF decoding through the image framework beside libtiff's TIFFReadRGBAImage, which reads the same files
// into RGBA pixels: the corpus's group 4 fax page and a generated 4000 × 3000 LZW RGB picture, written at
// the start of the run. Bytes processed are the decoded RGBA bytes (width × height × 4); the counter
// "file_MB/s" gives the encoded bytes read.
#include <benchmark/benchmark.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "api/engine.h"
#include "image_decode.h"

namespace {

// Each case hands a path to one of two loops: decodeEngine, which uses the shared framework
// helper, or decodeLibtiff, which opens, reads and closes the file afresh in each iteration. The
// fixture supplies the engine's context and the path of the generated picture, so both loops are
// given the same file. Without a corpus directory the corpus path is an empty string, which
// decodeLibtiff turns into a skipped run.
constexpr uint32_t kWidth = 4000, kHeight = 3000;

// An RGB picture of soft gradients with some noise, LZW-coded in libtiff's default strips.
bool writeGenerated(const std::string &path) {
  TIFF *tif = TIFFOpen(path.c_str(), "w");
  if (tif == nullptr) return false;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kWidth);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kHeight);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  // Asking with 0 lets libtiff choose the rows per strip from the size of a scanline, so the
  // width, sample and compression fields have to be set first.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
  std::vector<uint8_t> row(size_t{kWidth} * 3);
  uint32_t noise = 12345;
  bool ok = true;
  for (uint32_t y = 0; ok && y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      // The unsigned product wraps modulo 2^32, and the fixed seed makes the same picture on every
      // run.
      noise = noise * 1103515245u + 12345u;
      uint8_t *p = &row[size_t{x} * 3];
      // The gradient runs from 0 to 254 and the top three bits of the noise add 0 to 7. The cast
      // keeps the low byte, so 254 + 7 = 261 is stored as 5.
      p[0] = static_cast<uint8_t>(x * 255 / kWidth + (noise >> 29));
      p[1] = static_cast<uint8_t>(y * 255 / kHeight);
      p[2] = static_cast<uint8_t>((x + y) / 16);
    }
    // libtiff returns 1 for a written row; anything else ends the outer loop and becomes the
    // function's result.
    ok = TIFFWriteScanline(tif, row.data(), y, 0) == 1;
  }
  TIFFClose(tif);
  return ok;
}

qz_bench::GeneratedPictureFixture &fixture() {
  static qz_bench::GeneratedPictureFixture f("tiff_bench", ".tif", writeGenerated);
  return f;
}

std::string corpusFile() {
  std::string dir = QZ_CORPUS_DIR;
  return dir.empty() ? std::string() : dir + "/image/python-docx--tests_test_files_little-endian.tif";
}

void decodeEngine(benchmark::State &state, const std::string &path) {
  qz_bench::decodeThroughFramework(state, fixture().ctx, path, 4);
}

void decodeLibtiff(benchmark::State &state, const std::string &path) {
  if (path.empty()) {
    state.SkipWithError("no file");
    return;
  }
  // The null handler silences libtiff's warnings for the whole process, so printing them takes no
  // part in the timing.
  TIFFSetWarningHandler(nullptr);
  int64_t decoded = 0;
  for (auto _ : state) {
    TIFF *tif = TIFFOpen(path.c_str(), "r");
    uint32_t width = 0, height = 0;
    if (tif == nullptr || TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) != 1 ||
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height) != 1) {
      // The file may have opened and only lack a size field, in which case it still has to be
      // closed.
      if (tif != nullptr) TIFFClose(tif);
      state.SkipWithError("libtiff failed");
      break;
    }
    std::vector<uint32_t> raster(size_t{width} * height);
    // The last argument, 0, tells libtiff to carry on past read errors instead of stopping at the
    // first.
    const int ok = TIFFReadRGBAImage(tif, width, height, raster.data(), 0);
    TIFFClose(tif);
    if (ok != 1) {
      state.SkipWithError("libtiff failed");
      break;
    }
    benchmark::DoNotOptimize(raster.data());
    // Widening first keeps the product in 64 bits; the generated picture adds 4000 × 3000 × 4 =
    // 48,000,000 bytes per iteration.
    decoded += int64_t{width} * height * 4;
  }
  state.SetBytesProcessed(decoded);
}

void BM_TiffCorpusGroup4(benchmark::State &state) { decodeEngine(state, corpusFile()); }
BENCHMARK(BM_TiffCorpusGroup4)->Unit(benchmark::kMillisecond);
void BM_LibtiffCorpusGroup4(benchmark::State &state) { decodeLibtiff(state, corpusFile()); }
BENCHMARK(BM_LibtiffCorpusGroup4)->Unit(benchmark::kMillisecond);

void BM_TiffGeneratedLzw4000x3000(benchmark::State &state) { decodeEngine(state, fixture().generated); }
BENCHMARK(BM_TiffGeneratedLzw4000x3000)->Unit(benchmark::kMillisecond);
void BM_LibtiffGeneratedLzw4000x3000(benchmark::State &state) { decodeLibtiff(state, fixture().generated); }
BENCHMARK(BM_LibtiffGeneratedLzw4000x3000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
