// Writing a 4000 × 3000 b5g6r5 bitmap as PNG and JPEG files through the engine's file encoders, beside
// libpng's and libjpeg's own calls at the same settings in the same run (PNG: RGB, 8 bits, level 9, pHYs
// and sBIT; JPEG: quality 50, baseline tables, the fast integer transform), each widening the same
// b5g6r5 rows by bit replication. The engine's time should stay within 1.2 times the library's.
#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <png.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_engine.h"
#include "fs/file.h"
#include "fs/filepath.h"
#include "image/encode.h"
#include "url/url.h"
#include "wasp/bitmap.h"

namespace {

// Pairs each engine encoder with a hand-written loop over the matching library, all four reading
// one bitmap that is built on first use and then shared. The engine benchmarks pass the bitmap
// whole to the encoder, while the library ones widen a row at a time into a buffer and write it
// before the next row replaces it. Opening and closing the output file is inside the timing on the
// library side and for the engine's PNG. After the loop each benchmark removes its own temporary
// file.
constexpr int32_t kWidth = 4000, kHeight = 3000;

// Soft gradients with some noise, which compress about as photographs and drawings mixed do.
Wasp_Bitmap *picture() {
  // The static initialiser runs once, so the cost of building falls before the first timed loop,
  // and a failed creation is not tried again.
  static Wasp_Bitmap *b = [] {
    Wasp_Bitmap *made = nullptr;
    if (Wasp_Bitmap_create(&made, kWidth, kHeight, Wasp_Format_B5G6R5, 96) != 0) return made;
    // A fixed seed gives the same pixels in every run, which keeps compression times comparable
    // between runs.
    uint32_t noise = 12345;
    for (int32_t y = 0; y < kHeight; ++y)
      for (int32_t x = 0; x < kWidth; ++x) {
        noise = noise * 1103515245u + 12345u;
        // The noise adds 0 to 3 to red, and the mask wraps the sum: at x = 3999 the gradient gives
        // 30, and 30 + 3 becomes 1. Green reaches 62 on the last row and needs no mask. Blue steps
        // once every 64 pixels along x + y.
        const uint32_t r = (x * 31 / kWidth + (noise >> 30)) & 31, g = y * 63 / kHeight, b5 = ((x + y) / 64) & 31;
        const auto p = static_cast<uint16_t>(r << 11 | g << 5 | b5);
        std::memcpy(made->pixels + int64_t{y} * made->stride + 2 * x, &p, 2);
      }
    return made;
  }();
  return b;
}

// The process id keeps simultaneous runs from writing over each other's files.
std::string target(const char *name) {
  return (std::filesystem::temp_directory_path() / (std::string("qz_encode_bench.") + std::to_string(getpid()) +
                                                     "." + name))
      .string();
}

// Fills three bytes a pixel, so the row must hold at least width × 3. The top bits of each channel
// are repeated in its empty low bits, so that full scale stays full: red 31 becomes 248 | 7 = 255,
// red 16 becomes 128 | 4 = 132, and green 32 becomes 128 | 2 = 130.
void widen(const Wasp_Bitmap *b, int32_t y, std::vector<uint8_t> &row) {
  const uint8_t *in = b->pixels + int64_t{y} * b->stride;
  for (int32_t x = 0; x < b->width; ++x) {
    uint16_t p;
    std::memcpy(&p, in + 2 * x, 2);
    row[3 * x] = static_cast<uint8_t>((p >> 8 & 0xF8) | (p >> 13));
    row[3 * x + 1] = static_cast<uint8_t>(((p >> 5 & 0x3F) << 2) | (p >> 9 & 3));
    row[3 * x + 2] = static_cast<uint8_t>(((p & 0x1F) << 3) | (p >> 2 & 7));
  }
}

// The URL the engine writes to; null (with the bench marked skipped) when the engine or the picture is missing.
Url *engineTarget(benchmark::State &state, WenaxContext *ctx, const Wasp_Bitmap *b, const std::string &path) {
  Url *url = nullptr;
  if (ctx == nullptr || b == nullptr || Url_fromFilename(path.c_str(), &url, 0) != 0) {
    state.SkipWithError("no engine");
    return nullptr;
  }
  return url;
}

void BM_EnginePngFile(benchmark::State &state) {
  WenaxContext *ctx = qz_bench::engine();
  Wasp_Bitmap *b = picture();
  const std::string path = target("engine.png");
  Url *url = engineTarget(state, ctx, b, path);
  if (url == nullptr) return;
  for (auto _ : state) {
    File *file = nullptr;
    uint32_t granted = 0;
    long err = File_open(url, File_Flag_Truncate, &file, &granted, ctx);
    // Encoding is tried only on a file that opened, and its result replaces the open's, so one
    // test below covers both steps.
    if (err == 0) err = PngCreate_waspBitmapToPngFile(b, nullptr, file, nullptr);
    if (file != nullptr) File_close(file);
    if (err != 0) state.SkipWithError("the PNG was not written");
  }
  Url_destroy(url);
  std::filesystem::remove(path);
}
BENCHMARK(BM_EnginePngFile)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_LibpngFile(benchmark::State &state) {
  Wasp_Bitmap *b = picture();
  const std::string path = target("libpng.png");
  std::vector<uint8_t> row(size_t{kWidth} * 3);
  for (auto _ : state) {
    FILE *f = std::fopen(path.c_str(), "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // With no handlers given, libpng reports errors by jumping back here. The row buffer is made
    // before this point, so a jump skips no destructor.
    if (setjmp(png_jmpbuf(png)) != 0) {
      png_destroy_write_struct(&png, &info);
      std::fclose(f);
      state.SkipWithError("libpng failed");
      return;
    }
    png_init_io(png, f);
    png_set_compression_level(png, 9);
    png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // The engine's own conversion of the bitmap's resolution is used, not a number copied here
    // that could drift from it.
    const uint32_t ppm = PngCreate_pixelsPerMetre(b->resolution);
    png_set_pHYs(png, info, ppm, ppm, PNG_RESOLUTION_METER);
    png_color_8 bits{8, 8, 8, 0, 0};
    png_set_sBIT(png, info, &bits);
    png_write_info(png, info);
    for (int32_t y = 0; y < kHeight; ++y) {
      widen(b, y, row);
      png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
  }
  std::filesystem::remove(path);
}
BENCHMARK(BM_LibpngFile)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_EngineJpegFile(benchmark::State &state) {
  WenaxContext *ctx = qz_bench::engine();
  Wasp_Bitmap *b = picture();
  const std::string path = target("engine.jpg");
  Url *url = engineTarget(state, ctx, b, path);
  if (url == nullptr) return;
  for (auto _ : state)
    if (Jpeg_writeBitmap(b, url, ctx) != 0) state.SkipWithError("the JPEG was not written");
  Url_destroy(url);
  std::filesystem::remove(path);
}
BENCHMARK(BM_EngineJpegFile)->Unit(benchmark::kMillisecond);

void BM_LibjpegFile(benchmark::State &state) {
  Wasp_Bitmap *b = picture();
  const std::string path = target("libjpeg.jpg");
  std::vector<uint8_t> row(size_t{kWidth} * 3);
  for (auto _ : state) {
    FILE *f = std::fopen(path.c_str(), "wb");
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    // The standard error manager ends the process on a fatal error, so this loop has no failure
    // branch like the PNG one.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, f);
    cinfo.image_width = kWidth;
    cinfo.image_height = kHeight;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // The defaults depend on the input colour space, so that is set first. Quality and the
    // transform come after, since this call would overwrite them.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, Jpeg_FileQuality, TRUE);
    cinfo.dct_method = JDCT_IFAST;
    jpeg_start_compress(&cinfo, TRUE);
    for (int32_t y = 0; y < kHeight; ++y) {
      widen(b, y, row);
      JSAMPROW r = row.data();
      jpeg_write_scanlines(&cinfo, &r, 1);
    }
    // Finishing is valid only once all image_height rows have been written, which the loop above
    // ensures.
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::fclose(f);
  }
  std::filesystem::remove(path);
}
BENCHMARK(BM_LibjpegFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
