// The PDF writer's object table: entries added per second when one in ten equals an earlier entry, as the
// graphics states that many shapes share do.
#include <benchmark/benchmark.h>

#include <vector>

#include "pdfexport/contents.h"
#include "pdfexport/context.h"

namespace {

constexpr int kEntries = 100000;

// Entry i's values: every tenth repeats one made five steps before.
struct Values {
  uint32_t fill, stroke, blend;
};
Values valuesOf(int i) {
  int k = i % 10 == 9 ? i - 5 : i;
  return {static_cast<uint32_t>(k & 255), static_cast<uint32_t>((k >> 8) & 255), static_cast<uint32_t>(k >> 16)};
}

void addEntries(benchmark::State &state) {
  for (auto _ : state) {
    PdfExportContext *ctx = PdfExportContext_create(nullptr);
    for (int i = 0; i < kEntries; ++i) {
      PdfExportEntry *e = nullptr;
      PdfExportContext_createEntry(ctx, PdfExportKind_ExtGState, &e);
      Values v = valuesOf(i);
      PdfExportExtGState_setFillAlpha(ctx, e, v.fill);
      PdfExportExtGState_setStrokeAlpha(ctx, e, v.stroke);
      PdfExportExtGState_setFillBlendMode(ctx, e, v.blend);
      uint32_t n = 0;
      if (PdfExportContext_addEntry(ctx, e, &n) != 0) {
        state.SkipWithError("add failed");
        break;
      }
      benchmark::DoNotOptimize(n);
    }
    if (ctx->entryCount != 5 + kEntries - kEntries / 10) state.SkipWithError("wrong number of objects");
    PdfExportContext_destroy(ctx);
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(addEntries)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
