// Image claims of a 2000 × 2000 BMP picture: a claim served from the cached basic bitmaps against a fresh
// image decoded for each claim, and a half-size request scaled from the cached decode.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "api/engine.h"
#include "fs/filepath.h"
#include "image/cache.h"
#include "image/claim.h"
#include "image/decoder.h"
#include "image/subsystem.h"
#include "pal/context.h"
#include "pal/mem.h"
#include "properties/properties.h"
#include "url/url.h"
#include "wasp/bitmap.h"

namespace {

// Times Image_claim over one shared fixture, which starts the engine, writes the picture to a
// temporary file and keeps its URL. Each benchmark opens an image from that URL and claims it
// through claimOnce, which releases a successful claim at once. Two benchmarks make one untimed
// claim first, so that their loops measure repeat claims; the third creates, claims and destroys
// an image inside the timed loop.
constexpr int32_t kSide = 2000;

struct Fixture {
  WenaxContext *ctx = nullptr;
  Url *url = nullptr;
  std::string path;

  Fixture() {
    if (Wenax_createEngine(&ctx) != 0 || Wenax_startEngine(&ctx) != 0) return;
    Pal_Properties_setInt(ctx, ctx->properties, ImageCache_CapacityKey, 32u << 20, 0);
    // The image subsystem is set up here only if starting the engine left none. An early return
    // leaves the path empty and the URL null.
    if (ctx->image == nullptr && (Image_initialise(ctx, nullptr, Image_Start_NoWorkers, 5) != 0 ||
                                  Image_Formats_initialise(ctx) != 0))
      return;
    path = (std::filesystem::temp_directory_path() / ("claim_bench." + std::to_string(getpid()) + ".bmp")).string();
    std::ofstream f(path, std::ios::binary);
    // A row is 2000 × 3 = 6,000 bytes, a multiple of four, so the BMP needs no row padding;
    // another side length might. The 54 bytes are the 14-byte file header and the 40-byte info
    // header.
    const uint32_t stride = kSide * 3, size = 54 + stride * kSide;
    auto put32 = [&](uint32_t v) { f.write(reinterpret_cast<const char *>(&v), 4); };
    auto put16 = [&](uint16_t v) { f.write(reinterpret_cast<const char *>(&v), 2); };
    f.write("BM", 2);
    put32(size), put32(0), put32(54), put32(40), put32(kSide), put32(kSide), put16(1), put16(24);
    for (int i = 0; i < 6; ++i) put32(0);
    std::string row(stride, '\0');
    for (int32_t y = 0; y < kSide; ++y) {
      for (int32_t x = 0; x < kSide; ++x) {
        // BMP stores blue, green, red, and the casts keep the low eight bits: x = 300, y = 2 gives
        // 44, 2 and 46.
        row[3 * x] = static_cast<char>(x);
        row[3 * x + 1] = static_cast<char>(y);
        row[3 * x + 2] = static_cast<char>(x ^ y);
      }
      f.write(row.data(), stride);
    }
    f.close();
    Url_fromFilename(path.c_str(), &url, 0);
  }
  ~Fixture() { std::remove(path.c_str()); }

  Image *open(uint32_t flags) {
    Image *image = nullptr;
    Image_create(ctx, url, nullptr, 0, nullptr, nullptr, 0, 0, Image_Flag_Synchronous | Image_Flag_Recognise | flags,
                 &image);
    return image;
  }
};

Fixture &fixture() {
  static Fixture f;
  return f;
}

long claimOnce(Image *image, const Image_Request *request) {
  Wasp_Bitmap *colour = nullptr, *alpha = nullptr;
  Image_Claim *claim = nullptr;
  long err = Image_claim(image, Wasp_Format_B5G6R5, Wasp_Format_G8, nullptr, nullptr, 0, request, &colour, &alpha,
                         nullptr, &claim);
  if (err == 0) Image_release(nullptr, claim);
  // Success without a colour bitmap is turned into an error, so callers need only test for
  // non-zero.
  return err == 0 && colour == nullptr ? 7174 : err;
}

void BM_ClaimCached(benchmark::State &state) {
  Fixture &f = fixture();
  Image *image = f.open(0);
  if (image == nullptr || claimOnce(image, nullptr) != 0) {
    state.SkipWithError("no image");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(claimOnce(image, nullptr));
  Image_destroy(image);
}
BENCHMARK(BM_ClaimCached);

void BM_ClaimFreshDecode(benchmark::State &state) {
  Fixture &f = fixture();
  for (auto _ : state) {
    Image *image = f.open(Image_Flag_NoShare);
    if (image == nullptr || claimOnce(image, nullptr) != 0) {
      state.SkipWithError("no image");
      break;
    }
    Image_destroy(image);
  }
  state.SetItemsProcessed(state.iterations() * int64_t{kSide} * kSide);
}
BENCHMARK(BM_ClaimFreshDecode)->Unit(benchmark::kMillisecond);

void BM_ClaimHalfSizeRequest(benchmark::State &state) {
  Fixture &f = fixture();
  Image *image = f.open(0);
  // The box is in the scaled picture's coordinates: 0,0 to 1000,1000 of 1000 × 1000 is the whole
  // picture.
  const Image_Request half{kSide / 2, kSide / 2, 0, {0, 0, kSide / 2, kSide / 2}};
  if (image == nullptr || claimOnce(image, nullptr) != 0) {
    state.SkipWithError("no image");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(claimOnce(image, &half));
  Image_destroy(image);
}
BENCHMARK(BM_ClaimHalfSizeRequest)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
