// Plays truncated and bit-flipped copies of metafiles through the player's two bindings and checks every
// answer: a code the player owns (0, 1, 13315 to 13323) within a second. scripts/metafile-mutate runs it
// under the sanitizer build: qz_metafile_mutate COUNT SEED FILE...
#include "exercise/exercise.h"
#include "metafile/wmf.h"
#include "pal/mem.h"
#include "wasp/compact_path.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

namespace {

// One Sink serves the whole run. ctx stays the same throughout, while main initialises list before
// each parse and finalises it after, so no path carries over to the next parse.
struct Sink {
  WenaxContext *ctx;
  CompactPath list;
};
Sink *of(void *u) { return static_cast<Sink *>(u); }
long target(void *u, WenaxContext **c) {
  *c = of(u)->ctx;
  return 0;
}
// The callback owns the pending path. Clearing the caller's pointer after the destroy keeps the
// same path from being freed twice.
long drop(void *, Wasp_Path **pending, WMF_Style *) {
  if (*pending != nullptr) Wasp_Path_destroy(*pending);
  *pending = nullptr;
  return 0;
}
long file(void *u, Wasp_Path **pending, WMF_Style *s) {
  if (*pending == nullptr) return 0;
  CompactPath_Attrs a = CompactPath_defaultAttrs;
  // Mode 0 fills and strokes, 1 only strokes, 2 only fills, and a higher mode leaves both colours
  // 0.
  a.fillColour = s->mode == 0 || s->mode == 2 ? 0xFF000000u : 0;
  a.strokeColour = s->mode <= 1 ? 0xFF000000u : 0;
  a.stroke.width = s->penWidth;
  long err = CompactPath_addPath(&of(u)->list, *pending, &a);
  // The path is destroyed even when adding it failed; err is kept and returned afterwards.
  Wasp_Path_destroy(*pending);
  *pending = nullptr;
  return err;
}
// Inside a bracket the path is left pending, so it can go on growing; outside one it is filed at
// once.
long compactStyle(void *u, Wasp_Path **pending, int32_t inBracket, WMF_Style *s, int32_t) {
  return inBracket ? 0 : file(u, pending, s);
}
long style(void *, WMF_Style *) { return 0; }
long bitmap(void *, WMF_Style *, int32_t, int32_t, uint8_t **bmp, int32_t, int32_t *, const Wasp_Transform *) {
  Pal_Mem_free(*bmp);
  *bmp = nullptr;
  return 0;
}

// The hexadecimal bounds are 13315 and 13323.
bool owned(long err) { return err == 0 || err == 1 || (err >= 0x3403 && err <= 0x340B); }

}  // namespace

int main(int argc, char **argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s COUNT SEED FILE...\n", argv[0]);
    return 2;
  }
  long count = std::atol(argv[1]);
  std::mt19937 rng(static_cast<uint32_t>(std::atol(argv[2])));
  std::vector<std::vector<uint8_t>> files;
  for (int i = 3; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    // A file that cannot be opened becomes an empty entry, which the loop below skips.
    files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  Sink sink = {QzExercise_engine(), {}};
  const WMF_Callbacks layout = {target, style, nullptr, drop, style, nullptr, bitmap, nullptr, nullptr, nullptr, nullptr};
  const WMF_Callbacks model = {target, nullptr, compactStyle, file, style, nullptr, bitmap, nullptr, nullptr, nullptr,
                               nullptr};
  static const int32_t box[4] = {0, 0, 0x100000, 0x100000};
  long bad = 0, slow = 0;
  double slowest = 0;
  for (long n = 0; n < count; ++n) {
    size_t which = rng() % files.size();
    std::vector<uint8_t> b = files[which];
    // Both branches below take a remainder by b.size(), so an empty input would divide by zero.
    // Skipped inputs still count towards the printed total.
    if (b.empty()) continue;
    if (rng() % 2 == 0) {
      // The new length is below the old one and may be 0: 100 bytes become 0 to 99.
      b.resize(rng() % b.size());
    } else {
      // One to eight single-bit flips; two that hit the same bit cancel out.
      for (uint32_t k = 1 + rng() % 8; k > 0; --k) b[rng() % b.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
    }
    for (const WMF_Callbacks *cb : {&layout, &model}) {
      CompactPath_initialise(&sink.list);
      auto start = std::chrono::steady_clock::now();
      // The two low bits of n give the last arguments, so n = 0 to 3 passes (0,0), (1,0), (0,2)
      // and (1,2).
      long err = WMF_Core_Parse(b.data(), b.size(), &sink, cb, box, nullptr, static_cast<int32_t>(n & 1),
                                static_cast<int32_t>(n & 2));
      double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      CompactPath_finalise(&sink.list);
      if (s > slowest) slowest = s;
      if (!owned(err)) {
        // Counted per parse, so one input can add two.
        ++bad;
        std::printf("input %ld: result %ld\n", n, err);
      }
      if (s > 1.0) ++slow;
      if (s > 0.25) std::printf("input %ld (file %zu, %zu bytes): %.3f s\n", n, which, b.size(), s);
    }
  }
  std::printf("%ld inputs, %ld foreign results, %ld over a second, slowest %.3f s\n", count, bad, slow, slowest);
  return bad != 0 || slow != 0;
}
