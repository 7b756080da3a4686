// PNG decoding through the image framework: a fresh image decoded and claimed for each iteration, for the
// corpus's 901 × 1350 RGBA files and a generated 4000 × 3000 RGBA picture. Bytes processed are the decoded
// RGBA bytes (width × height × 4); the counter "file_MB/s" gives the encoded bytes read.
#include <benchmark/benchmark.h>
#include <png.h>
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

constexpr uint32_t kWidth = 4000, kHeight = 3000;

// Writes an RGBA picture of soft gradients with some detail, which compresses about as photographs and
// drawings mixed do.
bool writeGenerated(const std::string &path) {
  FILE *f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::vector<png_byte> row(size_t{kWidth} * 4);
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  uint32_t noise = 12345;
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      noise = noise * 1103515245u + 12345u;
      png_byte *p = &row[size_t{x} * 4];
      p[0] = static_cast<png_byte>(x * 255 / kWidth + (noise >> 29));
      p[1] = static_cast<png_byte>(y * 255 / kHeight);
      p[2] = static_cast<png_byte>((x + y) / 16);
      p[3] = static_cast<png_byte>(x < kWidth / 2 ? 255 : (noise >> 24) | 0x80);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
  return true;
}

qz_bench::GeneratedPictureFixture &fixture() {
  static qz_bench::GeneratedPictureFixture f("png_bench", ".png", writeGenerated);
  return f;
}

void decodeFile(benchmark::State &state, const std::string &path) {
  qz_bench::decodeThroughFramework(state, fixture().ctx, path, 4);
}

void BM_PngCorpus901x1350(benchmark::State &state) {
  std::string dir = QZ_CORPUS_DIR;
  const char *names[] = {"python-docx--tests_test_files_150-dpi.png", "python-docx--features_steps_test_files_test.png"};
  decodeFile(state, dir.empty() ? std::string() : dir + "/image/" + names[state.range(0)]);
}
BENCHMARK(BM_PngCorpus901x1350)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_PngGenerated4000x3000(benchmark::State &state) { decodeFile(state, fixture().generated); }
BENCHMARK(BM_PngGenerated4000x3000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
