// The workbook's equal-entry searches as importers and editing drive them: shared strings added with half of
// them repeats, and XF records found or appended, each beside std::unordered_map doing the same work.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "compacttable/sharedstrings.h"
#include "compacttable/workbook.h"
#include "pal/mem.h"
#include "pal/ustr.h"

namespace {

// Two shuffled inputs, in which each distinct value occurs twice, go first through a new workbook
// and then through plain hash maps that give out indexes the same way. The seconds of each side
// add up in ours and floor over the iterations, and their ratio is reported as x_floor. Both sides
// must end with exactly half as many entries as inputs, or the benchmark is marked as failed.
constexpr size_t kStrings = 200000;
constexpr size_t kXfLookUps = 60000;

// Cell texts of the kinds a sheet holds: names, codes and numbers, each distinct one twice, shuffled.
std::vector<std::u16string> texts() {
  static const char16_t *const stems[] = {u"Item ", u"Q", u"North region ", u"INV-", u"Total for ", u""};
  std::vector<std::u16string> out;
  for (size_t i = 0; i < kStrings / 2; ++i) {
    std::u16string s = stems[i % 6];
    // The digits go in lowest first: i = 123 takes stem 3 and gives "INV-321". The last digit
    // written is never zero, so no two values of i give the same text; i = 0 gives the bare stem
    // "Item ".
    for (size_t v = i; v != 0; v /= 10) s += static_cast<char16_t>(u'0' + v % 10);
    out.push_back(s);
    out.push_back(s);
  }
  // The fixed seed repeats the same order in each run of one build, and shuffling parts the two
  // copies that were pushed side by side.
  std::shuffle(out.begin(), out.end(), std::mt19937(7));
  return out;
}

// XF records differing in fonts, formats, alignment and borders, each distinct one twice, shuffled.
std::vector<CompactTable_XF> xfs() {
  std::vector<CompactTable_XF> out;
  for (size_t i = 0; i < kXfLookUps / 2; ++i) {
    CompactTable_XF x = {};
    x.font = static_cast<uint16_t>(i % 40);
    x.ifmt = static_cast<uint16_t>(164 + i % 50);
    x.grbit2 = static_cast<uint16_t>(i / 2000);
    x.icvBack = CompactTable_ColourIndex_Direct;
    // The multiplier is odd, so the product cut to 32 bits differs for each i here. The colour
    // alone thus keeps the records distinct although the other fields repeat: i = 4321 gives font
    // 1, format 185, grbit2 2 and border style 9.
    x.rgbBack = static_cast<uint32_t>(i * 2654435761u);
    x.borderStyle[0] = static_cast<int32_t>(i % 14);
    out.push_back(x);
    out.push_back(x);
  }
  std::shuffle(out.begin(), out.end(), std::mt19937(11));
  return out;
}

// Equality covers the fields that xfs() sets and three it leaves zero. A field newly varied there
// must be added here too, or different records would merge.
struct XfKey {
  CompactTable_XF xf;
  bool operator==(const XfKey &o) const {
    const CompactTable_XF &a = xf, &b = o.xf;
    return a.font == b.font && a.ifmt == b.ifmt && a.grbit2 == b.grbit2 && a.icvBack == b.icvBack &&
           a.rgbBack == b.rgbBack && a.borderStyle[0] == b.borderStyle[0] && a.parent == b.parent &&
           a.fontRecord == b.fontRecord && a.formatString == b.formatString;
  }
};
// Each field hashed here is also compared by XfKey, so equal keys hash alike.
struct XfKeyHash {
  size_t operator()(const XfKey &k) const {
    size_t h = k.xf.font;
    for (uint64_t v : {uint64_t{k.xf.ifmt}, uint64_t{k.xf.grbit2}, uint64_t{k.xf.rgbBack},
                       static_cast<uint64_t>(k.xf.borderStyle[0])})
      h = h * 1000003u ^ v;
    return h;
  }
};

template <class Fn>
double secondsOf(Fn &&fn) {
  auto start = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void workbookSearches(benchmark::State &state) {
  const std::vector<std::u16string> strings = texts();
  const std::vector<CompactTable_XF> records = xfs();
  double ours = 0, floor = 0;
  bool ok = true;
  for (auto _ : state) {
    CompactTable_Workbook *wb = nullptr;
    // The call stands before "&& ok" so that it still runs after an earlier failure.
    ok = CompactTable_Workbook_create(0, &wb) == 0 && ok;
    ours += secondsOf([&] {
      for (const std::u16string &s : strings) {
        CompactTable_SharedString e = {};
        e.text = ustrdup(s.c_str());
        int32_t index = 0;
        ok = CompactTable_SharedStrings_addString(wb, &e, &index) == 0 && ok;
      }
      for (const CompactTable_XF &x : records) ok = CompactTable_Workbook_XF_getIndex(wb, &x, 1) != 0xFFFF && ok;
    });
    ok = ok && CompactTable_SharedString_getNumber(wb) == kStrings / 2 && wb->xfCount == kXfLookUps / 2;
    state.PauseTiming();
    CompactTable_Workbook_destroy(wb);
    state.ResumeTiming();
    floor += secondsOf([&] {
      std::unordered_map<std::u16string, int32_t> table;
      std::vector<int32_t> references;
      for (const std::u16string &s : strings) {
        // The table's size is read before the insertion, so a new text gets the index at which its
        // count is then pushed.
        auto [it, added] = table.try_emplace(s, static_cast<int32_t>(table.size()));
        if (added)
          references.push_back(1);
        else
          references[it->second]++;
      }
      std::unordered_map<XfKey, uint16_t, XfKeyHash> xfIndex;
      std::vector<CompactTable_XF> array;
      for (const CompactTable_XF &x : records) {
        auto [it, added] = xfIndex.try_emplace(XfKey{x}, static_cast<uint16_t>(array.size()));
        if (added) array.push_back(x);
        benchmark::DoNotOptimize(it->second);
      }
      ok = ok && table.size() == kStrings / 2 && array.size() == kXfLookUps / 2;
    });
  }
  // ok gathers failures over all iterations, so one bad result anywhere is enough.
  if (!ok) state.SkipWithError("a search gave a wrong result");
  state.counters["ours_ms"] = benchmark::Counter(ours * 1e3, benchmark::Counter::kAvgIterations);
  state.counters["floor_ms"] = benchmark::Counter(floor * 1e3, benchmark::Counter::kAvgIterations);
  state.counters["x_floor"] = floor > 0 ? ours / floor : 0;
}
BENCHMARK(workbookSearches)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace

BENCHMARK_MAIN();
