// Layout figures: interning text attributes in a cache of 500 records, and placing 1,000 floats with the
// packer (time and the number of free areas left).
#include <benchmark/benchmark.h>

#include <vector>

#include "layout/packer.h"
#include "layout/textattrs.h"

namespace {

// The two benchmarks share nothing. The first fills a cache with distinct attribute records, then
// times a lookup and its release as a pair. The second builds a new packer in each iteration,
// walks its free areas for every float and places the float in the first area wide enough.
void BM_TextAttrsGetCached(benchmark::State &state) {
  constexpr int kRecords = 500;
  Layout_TextAttrsCache cache;
  Layout_TextAttrs_initialise(&cache);
  std::vector<Layout_TextAttrs> records(kRecords);
  for (int i = 0; i < kRecords; i++) {
    Layout_TextAttrs &r = records[i];
    r = {};
    r.textFlags = layout_text::kInitial | (i % 2 ? layout_text::kUnderline : 0);
    // Size and letter spacing together make each record distinct: i = 83 gives size 8 + 3 = 11
    // (shifted left by 16) and spacing 2, a pair no other i below 500 produces.
    r.size = (8 + i % 40) << 16;
    r.letterSpacing = i / 40;
    r.underlineCount = 1;
    r.underlineSpaces = 1;
    Layout_TextAttrs *shared = nullptr;
    if (Layout_TextAttrs_getCached(&cache, &r, &shared) != 0) state.SkipWithError("out of memory");
  }
  // Text is uneven: a few records carry most runs, as in a real document.
  size_t i = 0;
  for (auto _ : state) {
    size_t k = (i * 2654435761u) % kRecords;
    // Three lookups in four fold onto the first 20 records: i = 1 scatters to 261 and folds to 1,
    // while i = 4 scatters to 44 and stays there.
    if (i % 4 != 0) k %= 20;
    Layout_TextAttrs *shared = nullptr;
    benchmark::DoNotOptimize(Layout_TextAttrs_getCached(&cache, &records[k], &shared));
    Layout_TextAttrs_releaseCached(shared);
    i++;
  }
  Layout_TextAttrs_finalise(&cache);
}
BENCHMARK(BM_TextAttrsGetCached);

void BM_PlaceFloats(benchmark::State &state) {
  constexpr int32_t kIn = 0x10000;
  const BoundingBox page = {0, -INT32_MAX / 4, 8 * kIn, 0};  // a tall page that never runs out
  int32_t areas = 0;
  for (auto _ : state) {
    Packer *p = nullptr;
    if (Packer_create(&page, &p) != 0) {
      state.SkipWithError("out of memory");
      break;
    }
    // Reseeding in every iteration gives each packer the same 1,000 floats, so the iterations are
    // comparable.
    uint32_t seed = 12345;
    for (int n = 0; n < 1000; n++) {
      seed = seed * 1103515245u + 12345u;
      // Widths run from half a kIn to just under 2.5, and heights from a quarter to just under
      // 1.25, so even 1,000 floats stacked singly fit the page's height.
      int32_t w = static_cast<int32_t>(kIn / 2 + (seed >> 8) % (2 * kIn));
      int32_t h = static_cast<int32_t>(kIn / 4 + (seed >> 12) % kIn);
      int32_t mode = (seed >> 20) & 1 ? kPacker_TopLeft : kPacker_TopRight;
      BoundingBox *a = nullptr;
      for (Packer_firstFreeArea(p, &a, mode); a != nullptr; Packer_nextFreeArea(p, &a)) {
        if (a->x1 - a->x0 < w) continue;
        // The box hangs from the area's top edge, against the left or right side according to the
        // mode. The break below ends the walk once a box has been placed.
        BoundingBox box = mode == kPacker_TopLeft ? BoundingBox{a->x0, a->y1 - h, a->x0 + w, a->y1}
                                                  : BoundingBox{a->x1 - w, a->y1 - h, a->x1, a->y1};
        if (Packer_place(p, &box) != 0) state.SkipWithError("out of memory");
        break;
      }
    }
    areas = p->count;
    Packer_destroy(p);
  }
  state.counters["freeAreas"] = areas;
}
BENCHMARK(BM_PlaceFloats)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
