// JPEG decoding through the image framework, a fresh image for each iteration: a generated 6000 × 4000
// baseline 4:2:0 file decoded in full, at 1/8 and as a 512 × 512 window at its bottom edge, and a progressive
// file of the same picture in full with the peak resident memory it costs (counter "peak_MB", the growth of
// the process's peak over what it was before; the JPEG library's memory is not on the engine heap). Bytes
// processed are the decoded pixels × 3.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "api/engine.h"
#include "image/claim.h"
#include "image/decoder.h"
#include "image/jpeg_lib.h"
#include "image/subsystem.h"
#include "pal/context.h"
#include "fs/filepath.h"
#include "url/url.h"
#include "wasp/bitmap.h"

namespace {

constexpr uint32_t kWidth = 6000, kHeight = 4000;

struct Writer {
  Jpeg_ErrorMgr err;
  jpeg_compress_struct cinfo;
  FILE *file;
  JSAMPLE *row;  // one row, made before the jump point
};

// A photograph-like picture of gradients with noise, written row by row.
bool writeRows(Writer *w, bool progressive) {
  if (setjmp(w->err.jump) != 0) {
    jpeg_destroy_compress(&w->cinfo);
    return false;
  }
  Jpeg_createCompress(&w->cinfo, &w->err);
  jpeg_stdio_dest(&w->cinfo, w->file);
  w->cinfo.image_width = kWidth;
  w->cinfo.image_height = kHeight;
  w->cinfo.input_components = 3;
  w->cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&w->cinfo);
  jpeg_set_quality(&w->cinfo, 85, TRUE);
  if (progressive) jpeg_simple_progression(&w->cinfo);
  jpeg_start_compress(&w->cinfo, TRUE);
  JSAMPLE *row = w->row;
  uint32_t noise = 12345;
  while (w->cinfo.next_scanline < kHeight) {
    const uint32_t y = w->cinfo.next_scanline;
    for (uint32_t x = 0; x < kWidth; ++x) {
      noise = noise * 1103515245u + 12345u;
      row[size_t{x} * 3] = static_cast<JSAMPLE>(x * 255 / kWidth + (noise >> 28));
      row[size_t{x} * 3 + 1] = static_cast<JSAMPLE>(y * 255 / kHeight);
      row[size_t{x} * 3 + 2] = static_cast<JSAMPLE>(((x / 64 + y / 64) & 1) * 90 + (noise >> 27));
    }
    JSAMPROW p = row;
    jpeg_write_scanlines(&w->cinfo, &p, 1);
  }
  jpeg_finish_compress(&w->cinfo);
  jpeg_destroy_compress(&w->cinfo);
  return true;
}

std::string writeGenerated(const std::string &name, bool progressive) {
  const std::string path =
      (std::filesystem::temp_directory_path() / ("jpeg_bench." + std::to_string(getpid()) + "." + name)).string();
  Writer w{};
  w.file = std::fopen(path.c_str(), "wb");
  if (w.file == nullptr) return std::string();
  std::vector<JSAMPLE> row(size_t{kWidth} * 3);
  w.row = row.data();
  const bool ok = writeRows(&w, progressive);
  std::fclose(w.file);
  if (!ok) {
    std::remove(path.c_str());
    return std::string();
  }
  return path;
}

struct Fixture {
  WenaxContext *ctx = nullptr;
  std::string baseline, progressive;

  Fixture() {
    if (Wenax_createEngine(&ctx) != 0 || Wenax_startEngine(&ctx) != 0) {
      ctx = nullptr;
      return;
    }
    // Requests are decoded for themselves, not scaled from a cached full decode.
    if (ctx->image != nullptr) ctx->image->cachedFullDecodeThreshold = 0;
    baseline = writeGenerated("baseline.jpg", false);
    progressive = writeGenerated("progressive.jpg", true);
  }
  ~Fixture() {
    if (!baseline.empty()) std::remove(baseline.c_str());
    if (!progressive.empty()) std::remove(progressive.c_str());
  }
};

Fixture &fixture() {
  static Fixture f;
  return f;
}

long peakKilobytes() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// Decodes the file for the request and checks the size that comes back.
void decodeFile(benchmark::State &state, const std::string &path, const Image_Request *request, int32_t wantWidth,
                int32_t wantHeight, bool peak = false) {
  Fixture &f = fixture();
  Url *url = nullptr;
  if (f.ctx == nullptr || path.empty() || Url_fromFilename(path.c_str(), &url, 0) != 0) {
    state.SkipWithError("no engine or no file");
    return;
  }
  const long before = peakKilobytes();
  int64_t decoded = 0;
  for (auto _ : state) {
    Image *image = nullptr;
    if (Image_create(f.ctx, url, nullptr, 0, nullptr, nullptr, 0, 0, Image_Flag_Synchronous | Image_Flag_Recognise | Image_Flag_NoShare,
                     &image) != 0) {
      state.SkipWithError("no image");
      break;
    }
    Wasp_Bitmap *colour = nullptr, *alpha = nullptr;
    Image_Claim *claim = nullptr;
    long err = Image_claim(image, Wasp_Format_B5G6R5, Wasp_Format_G8, nullptr, nullptr, 0, request, &colour, &alpha,
                           nullptr, &claim);
    const bool sized = err == 0 && colour != nullptr && colour->width == wantWidth && colour->height == wantHeight;
    if (err == 0) Image_release(nullptr, claim);
    Image_destroy(image);
    if (!sized) {
      const std::string why = "decode failed (" + std::to_string(err) + ") or gave another size (" +
                              std::to_string(colour != nullptr ? colour->width : -1) + ")";
      state.SkipWithError(why.c_str());
      break;
    }
    decoded += int64_t{wantWidth} * wantHeight * 3;
  }
  state.SetBytesProcessed(decoded);
  if (peak) state.counters["peak_MB"] = static_cast<double>(peakKilobytes() - before) / 1024.0;
  Url_destroy(url);
}

// First, so that the peak it reports is its own.
// The whole picture at its own size (a claim without one would let the subsampling threshold reduce it).
const Image_Request kFull{kWidth, kHeight, 0, {0, 0, kWidth, kHeight}};

void BM_JpegProgressive6000x4000(benchmark::State &state) {
  decodeFile(state, fixture().progressive, &kFull, kWidth, kHeight, true);
}
BENCHMARK(BM_JpegProgressive6000x4000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_JpegBaseline6000x4000(benchmark::State &state) {
  decodeFile(state, fixture().baseline, &kFull, kWidth, kHeight);
}
BENCHMARK(BM_JpegBaseline6000x4000)->Unit(benchmark::kMillisecond);

void BM_JpegBaselineEighth(benchmark::State &state) {
  const Image_Request eighth{kWidth / 8, kHeight / 8, 0, {0, 0, kWidth / 8, kHeight / 8}};
  decodeFile(state, fixture().baseline, &eighth, kWidth / 8, kHeight / 8);
}
BENCHMARK(BM_JpegBaselineEighth)->Unit(benchmark::kMillisecond);

void BM_JpegBaselineBottomWindow512(benchmark::State &state) {
  // The box counts rows from the bottom: a window at the bottom edge, across the middle.
  const Image_Request window{kWidth, kHeight, 0, {2744, 0, 2744 + 512, 512}};
  decodeFile(state, fixture().baseline, &window, 512, 512);
}
BENCHMARK(BM_JpegBaselineBottomWindow512)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
