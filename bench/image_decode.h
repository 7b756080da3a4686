// Decoding a picture file through the image framework, as the image benches time it: each iteration makes
// an instance of the file, claims its bitmaps in 5-6-5 with an 8-bit alpha and lets it go. Bytes processed
// are width × height × bytesPerPixel; the counter "file_MB/s" gives the encoded bytes read.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "api/engine.h"
#include "fs/filepath.h"
#include "image/claim.h"
#include "image/decoder.h"
#include "image/subsystem.h"
#include "pal/context.h"
#include "url/url.h"
#include "wasp/bitmap.h"

namespace qz_bench {

// A started engine and a large picture the bench writes with its peer library, removed at exit; the
// picture's path is empty when it could not be written.
struct GeneratedPictureFixture {
  WenaxContext *ctx = nullptr;
  std::string generated;

  // `write` makes the picture at the path it is given; `name` and `extension` name the temporary file.
  GeneratedPictureFixture(const char *name, const char *extension, bool (*write)(const std::string &)) {
    if (Wenax_createEngine(&ctx) != 0 || Wenax_startEngine(&ctx) != 0) {
      ctx = nullptr;
      return;
    }
    generated = (std::filesystem::temp_directory_path() /
                 (std::string(name) + "." + std::to_string(getpid()) + extension))
                    .string();
    if (!write(generated)) generated.clear();
  }
  ~GeneratedPictureFixture() {
    if (!generated.empty()) std::remove(generated.c_str());
  }
};

inline void decodeThroughFramework(benchmark::State &state, WenaxContext *ctx, const std::string &path,
                                   int64_t bytesPerPixel) {
  Url *url = nullptr;
  if (ctx == nullptr || path.empty() || Url_fromFilename(path.c_str(), &url, 0) != 0) {
    state.SkipWithError("no engine or no file");
    return;
  }
  const auto fileBytes = static_cast<double>(std::filesystem::file_size(path));
  int64_t decoded = 0;
  for (auto _ : state) {
    Image *image = nullptr;
    if (Image_create(ctx, url, nullptr, 0, nullptr, nullptr, 0, 0,
                     Image_Flag_Synchronous | Image_Flag_Recognise | Image_Flag_NoShare, &image) != 0) {
      state.SkipWithError("no image");
      break;
    }
    Image_Info info{};
    Image_getInfo(image, &info, nullptr, nullptr);
    Wasp_Bitmap *colour = nullptr, *alpha = nullptr;
    Image_Claim *claim = nullptr;
    long err = Image_claim(image, Wasp_Format_B5G6R5, Wasp_Format_G8, nullptr, nullptr, 0, nullptr, &colour, &alpha,
                           nullptr, &claim);
    if (err == 0) Image_release(nullptr, claim);
    Image_destroy(image);
    if (err != 0 || colour == nullptr) {
      state.SkipWithError("decode failed");
      break;
    }
    decoded += int64_t{info.width} * info.height * bytesPerPixel;
  }
  state.SetBytesProcessed(decoded);
  state.counters["file_MB/s"] =
      benchmark::Counter(fileBytes * static_cast<double>(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
  Url_destroy(url);
}

}  // namespace qz_bench
